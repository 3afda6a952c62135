// A private home for one test process: the settings and the program folder live in a
// temporary folder (XDG_CONFIG_HOME, XDG_DATA_HOME), removed at the end, so no test reads
// or writes the user's own settings.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace uitest {

class TempHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = new QTemporaryDir;
        ASSERT_TRUE(m_dir->isValid());
        QDir(m_dir->path()).mkpath(QStringLiteral("config"));
        QDir(m_dir->path()).mkpath(QStringLiteral("data"));
        ::setenv("XDG_CONFIG_HOME", (m_dir->path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir->path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
        Root() = m_dir->path().toStdString();
    }
    void TearDown() override
    {
        delete m_dir;
        m_dir = nullptr;
    }
    static std::string& Root()
    {
        static std::string root;
        return root;
    }

private:
    QTemporaryDir* m_dir = nullptr;
};

inline ::testing::Environment* const g_tempHome = ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

}  // namespace uitest
