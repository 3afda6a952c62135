// The global password between sessions: kept only through the settings object's
// protected value, never as text in the settings file.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QList>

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

// The devices that refused the saved global password stay refused after a restart (the
// password is not sent to them once more), kept as device identities beside it; a changed
// text, or a password no longer saved, takes them away.
TEST_F(GlobalPasswordStore, RefusalsSurviveARestartUntilTheTextChanges)
{
    const std::string secret = "Quartz-Harbor-1987";
    const uint32_t refusing = 0x0A0B0C04;
    const uint32_t other = 0x0A0B0C05;
    {
        CRegConfigTrawlmark settings;
        GlobalPassword global;
        global.LoadFrom(settings);
        ASSERT_TRUE(global.TakeOver(true, true, secret, &settings));
        global.NoteSent(refusing, secret);
        ASSERT_TRUE(global.MarkRefused(refusing));
        global.StoreRefusals(settings);  // as the main window does at the refusal
    }
    const QByteArray file = ReadFile(SettingsFile());
    EXPECT_TRUE(file.contains("0A0B0C04")) << file.toStdString();
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret)));
    ForceReparse(SettingsFile());
    {
        CRegConfigTrawlmark settings;
        GlobalPassword global;
        global.LoadFrom(settings);
        EXPECT_TRUE(global.RefusedBy(refusing)) << "sent once more after the restart";
        EXPECT_FALSE(global.RefusedBy(other));
        // The same text again keeps them.
        ASSERT_TRUE(global.TakeOver(true, true, secret, &settings));
        EXPECT_TRUE(global.RefusedBy(refusing));
    }
    ForceReparse(SettingsFile());
    {
        CRegConfigTrawlmark settings;
        GlobalPassword global;
        global.LoadFrom(settings);
        ASSERT_TRUE(global.RefusedBy(refusing));
        ASSERT_TRUE(global.TakeOver(true, true, secret + "2", &settings));
        EXPECT_FALSE(global.RefusedBy(refusing)) << "another text is tried again";
    }
    ForceReparse(SettingsFile());
    {
        CRegConfigTrawlmark settings;
        EXPECT_TRUE(settings.strGlobalPasswordRefusedBy.empty());
        GlobalPassword global;
        global.LoadFrom(settings);
        EXPECT_FALSE(global.RefusedBy(refusing));
    }
}

// A list someone edited by hand: what reads as a device is kept, the rest skipped.
TEST_F(GlobalPasswordStore, RefusalsThatDoNotReadAreSkipped)
{
    {
        CRegConfigTrawlmark settings;
        settings.strGlobalPasswordEnabled = "glob";
        settings.intGlobalPasswordSaved = 1;
        settings.strGlobalPasswordRefusedBy = "0A0B0C06,,zz,123456789,-1,0a0b0c07";
    }
    ForceReparse(SettingsFile());
    CRegConfigTrawlmark settings;
    GlobalPassword global;
    global.LoadFrom(settings);
    EXPECT_TRUE(global.RefusedBy(0x0A0B0C06));
    EXPECT_TRUE(global.RefusedBy(0x0A0B0C07));
    EXPECT_EQ(global.RefusedList(), "0A0B0C06,0A0B0C07");
}

// A saved global password longer than the 31 characters the global password takes (left as
// text by an earlier installation, or sealed whole): named once, not used, and never cut:
// the exit keeps it whole, sealed.
TEST_F(GlobalPasswordStore, OneLongerThanTheFieldIsNamedAndKeptWhole)
{
    const std::string longPassword(40, 'L');
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "left as text");
        QDir(config_).removeRecursively();
        if (sealed) {
            CRegConfigTrawlmark settings;
            settings.strGlobalPasswordEnabled = longPassword;
            settings.intGlobalPasswordSaved = 1;
        } else {
            ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
            WriteFile(SettingsFile(), QByteArray("[General]\nintGlobalPasswordSaved=1\nstrGlobalPasswordEnabled=") +
                                          QByteArray::fromStdString(longPassword) + '\n');
        }
        ForceReparse(SettingsFile());
        std::vector<std::string> told;
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        {
            CRegConfigTrawlmark settings;
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("strGlobalPasswordEnabled: it holds 40 characters, more than the 31"),
                      std::string::npos)
                << told[0];
            EXPECT_EQ(told[0].find(longPassword), std::string::npos) << "the password is never shown";
            GlobalPassword global;
            global.LoadFrom(settings);
            EXPECT_FALSE(global.Enabled()) << "no other password is made of it";
            EXPECT_TRUE(global.Empty());
        }
        CRegConfig::SetFaultHandler({});
        EXPECT_EQ(told.size(), 1u) << "told once";
        EXPECT_FALSE(ReadFile(SettingsFile()).contains(QByteArray::fromStdString(longPassword)));
        ForceReparse(SettingsFile());
        CRegConfigTrawlmark again;
        EXPECT_EQ(again.PasswordResult(), CRegConfig::ProtectedResult::Loaded);
        EXPECT_TRUE(again.strGlobalPasswordEnabled == longPassword) << "stored cut";
    }
}

// A stray quotation mark typed into the line before the saved password would run on over
// it: the line is named, and the saved password is read and kept.
TEST_F(GlobalPasswordStore, SurvivesALineBeforeItThatDoesNotRead)
{
    const std::string secret = "Quartz-Harbor-1987";
    {
        CRegConfigTrawlmark settings;
        settings.strGlobalPasswordEnabled = secret;
        settings.intGlobalPasswordSaved = 1;
        settings.intMainDialogWidth = 900;
    }
    QList<QByteArray> lines = ReadFile(SettingsFile()).split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith("intMainDialogWidth="))
            line = "intMainDialogWidth=\"900";
    WriteFile(SettingsFile(), lines.join('\n'));
    ForceReparse(SettingsFile());
    std::vector<std::string> told;
    CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
    {
        CRegConfigTrawlmark settings;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("intMainDialogWidth (line"), std::string::npos) << told[0];
        EXPECT_EQ(settings.intMainDialogWidth, 0);
        EXPECT_TRUE(settings.strGlobalPasswordEnabled == secret);
    }
    CRegConfig::SetFaultHandler({});
    EXPECT_TRUE(QFile::exists(SettingsFile() + QStringLiteral(".damaged")));
    ForceReparse(SettingsFile());
    CRegConfigTrawlmark again;
    EXPECT_TRUE(again.strGlobalPasswordEnabled == secret) << "the saved password was lost";
    EXPECT_EQ(again.intGlobalPasswordSaved, 1u);
}

}  // namespace
