#include "corvalink/platform/settings_store.h"
#include "sandbox.h"
#include "trawlmark/shell/regconfigtrawlmark.h"

#include <QDir>

using corva::SettingsStore;
using corva::SettingType;

namespace {

const char* const kValueNames[] = {
    "strGlobalPasswordEnabled", "intMainDialogWidth", "intMainDialogHeight", "intMcastOnly",
    "intEnableDirectBroadcasts", "intEnableRangeExam", "intEnableHosts",     "intGlobalPasswordSaved",
};

class TrawlmarkSettings : public SettingsSandbox {
protected:
    QString File() const { return SettingsFile("Trawlmark"); }

    void SaveWith(const std::string& password)
    {
        CRegConfigTrawlmark s;
        s.strGlobalPasswordEnabled = password;
        s.intMainDialogWidth = 1024;
        s.intMainDialogHeight = -2;
        s.intMcastOnly = 1;
        s.intEnableDirectBroadcasts = 1;
        s.intEnableRangeExam = 7;  // any non-zero value is on, kept as it is
        s.intEnableHosts = 0;
        s.intGlobalPasswordSaved = 1;
    }
};

TEST_F(TrawlmarkSettings, FirstRunHasDefaultsAndExitStoresAllEightValues)
{
    {
        CRegConfigTrawlmark s;
        EXPECT_EQ(CRegConfigTrawlmark::Instance(), &s);
        EXPECT_EQ(s.strGlobalPasswordEnabled, "");
        EXPECT_EQ(s.intMainDialogWidth, 0);
        EXPECT_EQ(s.intMainDialogHeight, 0);
        EXPECT_EQ(s.intMcastOnly, 0u);
        EXPECT_EQ(s.intEnableDirectBroadcasts, 0u);
        EXPECT_EQ(s.intEnableRangeExam, 0u);
        EXPECT_EQ(s.intEnableHosts, 0u);
        EXPECT_EQ(s.intGlobalPasswordSaved, 0u);
    }
    EXPECT_EQ(CRegConfigTrawlmark::Instance(), nullptr);
    SettingsStore store(CRegConfigTrawlmark::kKeyPath);
    for (const char* name : kValueNames)
        EXPECT_NE(store.Type(name), SettingType::Missing) << name;
    // Even the empty password is stored in protected form.
    EXPECT_EQ(store.Type("strGlobalPasswordEnabled"), SettingType::Binary);
}

TEST_F(TrawlmarkSettings, ValuesComeBackAndThePasswordIsNeverInTheFileInClear)
{
    const std::string password = "Gl0balSecret-42";
    SaveWith(password);
    const QByteArray file = ReadFile(File());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(password)));
    EXPECT_FALSE(file.contains("Gl0bal"));
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(password).toBase64()));

    ForceReparse(File());
    CRegConfigTrawlmark s;
    EXPECT_EQ(s.strGlobalPasswordEnabled, password);
    EXPECT_EQ(s.PasswordResult(), CRegConfig::ProtectedResult::Loaded);
    EXPECT_EQ(s.intMainDialogWidth, 1024);
    EXPECT_EQ(s.intMainDialogHeight, -2);
    EXPECT_EQ(s.intMcastOnly, 1u);
    EXPECT_EQ(s.intEnableDirectBroadcasts, 1u);
    EXPECT_EQ(s.intEnableRangeExam, 7u);
    EXPECT_EQ(s.intEnableHosts, 0u);
    EXPECT_EQ(s.intGlobalPasswordSaved, 1u);
}

TEST_F(TrawlmarkSettings, PasswordThatCannotBeDecryptedCountsAsNone)
{
    SaveWith("secret");
    // Another user's key (or a value copied from elsewhere): this user's key is gone.
    ASSERT_TRUE(QFile::remove(KeyFile()));
    ForceReparse(File());
    CRegConfigTrawlmark s;
    EXPECT_EQ(s.strGlobalPasswordEnabled, "");
    EXPECT_EQ(s.PasswordResult(), CRegConfig::ProtectedResult::Refused);
    EXPECT_EQ(s.intMainDialogWidth, 1024);  // the other values still load
}

// An earlier installation stored the password as text: it is the saved password, and the
// exit stores it protected; the file holds no clear text afterwards.
TEST_F(TrawlmarkSettings, PasswordStoredAsTextIsTakenAndSealedBySave)
{
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    WriteFile(File(), "[General]\nstrGlobalPasswordEnabled=plainsecret\nintMainDialogWidth=640\nintGlobalPasswordSaved=1\n");
    {
        CRegConfigTrawlmark s;
        EXPECT_EQ(s.PasswordResult(), CRegConfig::ProtectedResult::LoadedPlainText);
        EXPECT_EQ(s.strGlobalPasswordEnabled, "plainsecret");
        EXPECT_EQ(s.intMainDialogWidth, 640);
    }
    EXPECT_FALSE(ReadFile(File()).contains("plainsecret"));
    {
        SettingsStore store(CRegConfigTrawlmark::kKeyPath);
        EXPECT_EQ(store.Type("strGlobalPasswordEnabled"), SettingType::Binary);
    }
    CRegConfigTrawlmark s;
    EXPECT_EQ(s.PasswordResult(), CRegConfig::ProtectedResult::Loaded);
    EXPECT_EQ(s.strGlobalPasswordEnabled, "plainsecret");
}

// Longer than the global password takes: kept whole, never cut into another password (the
// main window does not use it; tests/passwords tells the rest).
TEST_F(TrawlmarkSettings, OverlongSavedPasswordIsKeptWholeNotCut)
{
    SaveWith(std::string(40, 'p'));
    ForceReparse(File());
    CRegConfigTrawlmark s;
    EXPECT_EQ(s.strGlobalPasswordEnabled, std::string(40, 'p'));
}

}  // namespace
