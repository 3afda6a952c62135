// The global password between sessions: kept only through the settings object's
// protected value, never as text in the settings file.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>

#include "sandbox.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/regconfigtrawlmark.h"

namespace {

using namespace trawlmark;

class GlobalPasswordStore : public SettingsSandbox {};

TEST_F(GlobalPasswordStore, SurvivesARestartAndIsNeverInClear)
{
    const std::string secret = "Quartz-Harbor-1987";
    {
        CRegConfigTrawlmark settings;  // start-up: nothing saved yet
        GlobalPassword first;
        first.LoadFrom(settings);
        EXPECT_FALSE(first.Enabled());
        ASSERT_TRUE(first.TakeOver(true, true, secret, &settings));
    }  // the program ends: the settings object saves

    const QByteArray file = ReadFile(SettingsFile());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret))) << "the password is in the file in clear";
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret).toBase64()));
    EXPECT_TRUE(file.contains("intGlobalPasswordSaved=1"));
    ForceReparse(SettingsFile());

    {
        CRegConfigTrawlmark settings;  // the next start
        GlobalPassword second;
        second.LoadFrom(settings);
        EXPECT_TRUE(second.Enabled());
        EXPECT_TRUE(second.Saved());
        EXPECT_EQ(second.Text(), secret);
        // OK with the save box cleared: only the saved flag goes.
        ASSERT_TRUE(second.TakeOver(true, false, secret, &settings));
    }
    ForceReparse(SettingsFile());
    {
        CRegConfigTrawlmark settings;
        GlobalPassword third;
        third.LoadFrom(settings);
        EXPECT_FALSE(third.Enabled()) << "starts disabled when not saved";
        EXPECT_TRUE(third.Empty());
    }
    EXPECT_FALSE(ReadFile(SettingsFile()).contains(QByteArray::fromStdString(secret)));
}

}  // namespace
