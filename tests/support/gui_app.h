// Include in a widget test: the test binary gets one QApplication (offscreen under CTest,
// Fusion style as in the programs) for the whole run.
#pragma once

#include "uikit/application.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace uitest {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "gui-test";
        static char* argv[] = {name, nullptr};
        m_app = new uikit::Application(argc, argv);
        uikit::ApplyCommonStyle(*m_app);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

inline ::testing::Environment* const g_qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace uitest
