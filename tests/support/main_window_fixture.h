// The main window's offscreen tests: a program folder in the private home, the tree
// expanded two levels, the program's settings loaded, and an empty device list before and
// after each test.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "temp_home.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkswitches.h"

namespace uitest {

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDataFolder = TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        AutoExpandLevel = 2;
        settings_ = std::make_unique<CRegConfigTrawlmark>();
        ASSERT_EQ(CV_DestroyList(), 0);
    }
    void TearDown() override
    {
        CV_DestroyList();
        settings_.reset();
        AutoExpandLevel = 0;
    }
    std::unique_ptr<CRegConfigTrawlmark> settings_;
};

}  // namespace uitest
