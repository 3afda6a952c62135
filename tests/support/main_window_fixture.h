// The main window's offscreen tests: a program folder in the private home, the tree
// expanded two levels, the program's settings loaded, and an empty device list before and
// after each test.
#pragma once

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "temp_home.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkswitches.h"

namespace uitest {

// Empties the program's stored settings, through the settings library itself, which
// caches what it has read (removing the file would not do).
inline void ClearStoredSettings()
{
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                     QStringLiteral("Trawlmark"));
    stored.clear();
    stored.sync();
}

// Runs the window's events until `done` (checked every 10 ms) or a generous bound: whether
// it came.
inline bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QTest::qWait(10);
    return done();
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDataFolder = TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        AutoExpandLevel = 2;
        // Every test starts from the default settings, whatever an earlier test of this
        // process saved (the window's size, the discovery options, a global password).
        ClearStoredSettings();
        settings_ = std::make_unique<CRegConfigTrawlmark>();
        ASSERT_EQ(CV_DestroyList(), 0);
    }
    void TearDown() override
    {
        CV_DestroyList();
        settings_.reset();
        ClearStoredSettings();
        trawlmark::TheGlobalPassword().Clear();
        AutoExpandLevel = 0;
    }

    std::unique_ptr<CRegConfigTrawlmark> settings_;
};

}  // namespace uitest
