/*
 * Checks how CRegConfigTZKUpdate fills its fields when constructed and stores them when destroyed.
 * Inner scopes stand for program runs: leaving one triggers the save, and a later object or a
 * SettingsStore on the same key then shows what was kept. Tests that compare two runs call
 * ForceReparse between them, so the second run depends on the file. Numbers and ordinary texts are
 * stored readably, while both passwords are stored as protected binary values whose decryption
 * depends on a separate key file.
 */
#include "corvalink/platform/settings_store.h"
#include "flashwright/regconfigtzkupdate.h"
#include "sandbox.h"

#include <QDir>

#include <filesystem>

using corva::SettingsStore;
using corva::SettingType;
using Result = CRegConfig::ProtectedResult;

namespace {

// The first ten names stand in the same order as the pointers in Numbers(), because the first test
// uses one index for both. The last four are the unsigned switches, which Numbers() does not
// cover.
const char* const kNumberNames[] = {
    "intMainDialogWidth",    "intMainDialogHeight",   "intColumnWidthFamily", "intColumnWidthName",
    "intColumnWidthCPU",     "intColumnWidthVersion", "intColumnWidthIP",     "intColumnWidthMAC",
    "intColumnWidthStatus",  "intColumnWidthProgress", "intMcastOnly",        "intEnableDirectBroadcasts",
    "intEnableRangeExam",    "intEnableHosts",
};

class TZKUpdateSettings : public SettingsSandbox {
protected:
    QString File() const { return SettingsFile("TZKUpdate"); }
    // The folder is created first because a test may call this before any settings object has
    // saved. A failed assertion here leaves only this helper, so the calling test would still run
    // on.
    void WriteRaw(const QByteArray& lines)
    {
        ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
        WriteFile(File(), "[General]\n" + lines);
    }
    // Returns a pointer into the given object, so writing through it changes the setting itself.
    // The index must be 0 to 9, as nothing checks it.
    static int32_t* Numbers(CRegConfigTZKUpdate& s, int i)
    {
        int32_t* fields[] = {&s.intMainDialogWidth,    &s.intMainDialogHeight,  &s.intColumnWidthFamily,
                             &s.intColumnWidthName,    &s.intColumnWidthCPU,    &s.intColumnWidthVersion,
                             &s.intColumnWidthIP,      &s.intColumnWidthMAC,    &s.intColumnWidthStatus,
                             &s.intColumnWidthProgress};
        return fields[i];
    }
};

TEST_F(TZKUpdateSettings, FirstRunDefaultsAndAllValuesStoredAtExit)
{
    {
        CRegConfigTZKUpdate s;
        EXPECT_EQ(CRegConfigTZKUpdate::Instance(), &s);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(*Numbers(s, i), 0) << kNumberNames[i];
        // The OR is zero only if all four switches are zero.
        EXPECT_EQ(s.intMcastOnly | s.intEnableDirectBroadcasts | s.intEnableRangeExam | s.intEnableHosts, 0u);
        EXPECT_EQ(s.strLastFolder, std::filesystem::current_path().string());
        EXPECT_EQ(s.strPassword, kFactoryDevicePassword);
        EXPECT_EQ(s.strDatabasePassword, "");
        EXPECT_EQ(s.PasswordResult(), Result::Missing);
        EXPECT_EQ(s.strDatabaseServer, "");
        EXPECT_EQ(s.intDatabasePort, 3306u);
        EXPECT_EQ(s.strDatabaseAccount, "product_update");
        EXPECT_EQ(s.strDatabaseName, "product");
    }
    // The destructor has both saved the values and withdrawn the instance pointer by now.
    EXPECT_EQ(CRegConfigTZKUpdate::Instance(), nullptr);
    SettingsStore store(CRegConfigTZKUpdate::kKeyPath);
    // A number stands in the file as its digits: it reads back as a number.
    for (const char* name : kNumberNames) {
        // Starts at 1 so that a read leaving the variable untouched cannot pass for a stored 0.
        uint32_t value = 1;
        EXPECT_TRUE(store.ReadDword(name, value)) << name;
        EXPECT_EQ(value, 0u) << name;
    }
    EXPECT_EQ(store.Type("strLastFolder"), SettingType::String);
    EXPECT_EQ(store.Type("strPassword"), SettingType::Binary);
    EXPECT_EQ(store.Type("strDatabasePassword"), SettingType::Binary);
    EXPECT_EQ(store.Type("strDatabaseServer"), SettingType::String);
    uint32_t port = 0;
    EXPECT_TRUE(store.ReadDword("intDatabasePort", port));
    EXPECT_EQ(port, 3306u);
    EXPECT_EQ(store.Type("strDatabaseAccount"), SettingType::String);
    EXPECT_EQ(store.Type("strDatabaseName"), SettingType::String);
}

TEST_F(TZKUpdateSettings, KeptNumbersFolderAndPasswordsComeBackPasswordsNeverInClear)
{
    const std::string device = "Dev1cePwd", database = "DbAccount#Secret";
    {
        CRegConfigTZKUpdate s;
        for (int i = 0; i < 10; ++i)
            *Numbers(s, i) = 100 + i;
        // Replaces the 102 the loop gave index 2, to show that a negative number survives the
        // round trip. Index 9 keeps 100 + 9 = 109, which is checked below.
        s.intColumnWidthFamily = -5;
        s.intMcastOnly = 1;
        s.intEnableHosts = 3;
        s.strLastFolder = "/srv/firmware/release 7";
        s.strPassword = device;
        s.strDatabasePassword = database;
        s.strDatabaseServer = "db.plant.example";
        s.intDatabasePort = 13306;
        s.strDatabaseAccount = "station7";
        s.strDatabaseName = "product_test";
    }
    const QByteArray file = ReadFile(File());
    // Without this, an empty read would let the searches for the passwords below succeed without
    // proving anything.
    ASSERT_FALSE(file.isEmpty());
    for (const std::string& secret : {device, database}) {
        EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret))) << secret;
        // Base64 alone would hide the text from the plain search, so that form is ruled out as
        // well.
        EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret).toBase64())) << secret;
    }
    ForceReparse(File());
    CRegConfigTZKUpdate s;
    EXPECT_EQ(s.intMainDialogWidth, 100);
    EXPECT_EQ(s.intColumnWidthFamily, -5);
    EXPECT_EQ(s.intColumnWidthProgress, 109);
    EXPECT_EQ(s.intMcastOnly, 1u);
    EXPECT_EQ(s.intEnableHosts, 3u);
    EXPECT_EQ(s.strLastFolder, "/srv/firmware/release 7");
    EXPECT_EQ(s.strPassword, device);
    EXPECT_EQ(s.strDatabasePassword, database);
    EXPECT_EQ(s.PasswordResult(), Result::Loaded);
    EXPECT_EQ(s.strDatabaseServer, "db.plant.example");
    EXPECT_EQ(s.intDatabasePort, 13306u);
    EXPECT_EQ(s.strDatabaseAccount, "station7");
    EXPECT_EQ(s.strDatabaseName, "product_test");
}

// Every text setting comes back byte for byte after a restart: the database's account, name
// and password as the "Database" dialog stores them (Latin-1), and a folder whose name is
// not UTF-8, as the file system may hold it.
TEST_F(TZKUpdateSettings, EveryTextSettingComesBackByteForByteAfterARestart)
{
    // Mixes lone E9 bytes, which are invalid UTF-8, with the valid pair C3 A9, so decoding the
    // whole name as UTF-8 would lose bytes. A hex escape runs on through any following hex digits;
    // here a space, a backslash, a "t" or the closing quote ends each one.
    const std::string folder = "/srv/firmware/caf\xE9 \xC3\xA9t\xE9";
    const std::string device = "Ger\xE4t-pw", database = "P\xE4ss-\xDF";
    {
        CRegConfigTZKUpdate s;
        s.strLastFolder = folder;
        s.strPassword = device;
        s.strDatabasePassword = database;
        s.strDatabaseServer = "db.plant.example";
        s.strDatabaseAccount = "station_caf\xE9";
        s.strDatabaseName = "produkt_\xE4";
    }
    ForceReparse(File());
    CRegConfigTZKUpdate s;
    EXPECT_EQ(s.strLastFolder, folder);
    EXPECT_EQ(s.strPassword, device);
    EXPECT_EQ(s.strDatabasePassword, database);
    EXPECT_EQ(s.strDatabaseServer, "db.plant.example");
    EXPECT_EQ(s.strDatabaseAccount, "station_caf\xE9");
    EXPECT_EQ(s.strDatabaseName, "produkt_\xE4");
    SettingsStore store(CRegConfigTZKUpdate::kKeyPath);
    // Bytes outside ASCII must not push these values into the binary type.
    for (const char* name : {"strLastFolder", "strDatabaseServer", "strDatabaseAccount", "strDatabaseName"})
        EXPECT_EQ(store.Type(name), SettingType::String) << name;
}

TEST_F(TZKUpdateSettings, PlainTextPasswordOfAnEarlierInstallIsUsedAndStoredProtected)
{
    WriteRaw("strPassword=oldplain\nstrLastFolder=/old/folder\n");
    {
        CRegConfigTZKUpdate s;
        EXPECT_EQ(s.strPassword, "oldplain");
        // The file holds no strDatabasePassword, yet the result is not Missing: it reports on
        // strPassword.
        EXPECT_EQ(s.PasswordResult(), Result::LoadedPlainText);
        EXPECT_EQ(s.strLastFolder, "/old/folder");
    }
    // Nothing assigned the password in that scope; saving at destruction is enough to replace the
    // readable form.
    EXPECT_FALSE(ReadFile(File()).contains("oldplain"));
    {
        SettingsStore store(CRegConfigTZKUpdate::kKeyPath);
        EXPECT_EQ(store.Type("strPassword"), SettingType::Binary);
    }
    ForceReparse(File());
    CRegConfigTZKUpdate s;
    EXPECT_EQ(s.strPassword, "oldplain");
    EXPECT_EQ(s.PasswordResult(), Result::Loaded);
}

TEST_F(TZKUpdateSettings, UndecryptableValuesLeaveTheDefaults)
{
    {
        CRegConfigTZKUpdate s;
        s.strPassword = "set-by-someone";
        s.strDatabasePassword = "db";
        s.intColumnWidthIP = 42;
    }
    // With the key file gone, the stored passwords can no longer be decrypted, while the
    // unprotected column width still loads as 42.
    ASSERT_TRUE(QFile::remove(KeyFile()));
    ForceReparse(File());
    {
        CRegConfigTZKUpdate s;
        EXPECT_EQ(s.strPassword, kFactoryDevicePassword);
        EXPECT_EQ(s.strDatabasePassword, "");
        // Refused differs from the Missing of a first run: a value was present but could not be
        // used.
        EXPECT_EQ(s.PasswordResult(), Result::Refused);
        EXPECT_EQ(s.intColumnWidthIP, 42);
    }
    // Altered protected data is refused too.
    WriteRaw("strPassword=@ByteArray(AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=)\n");
    CRegConfigTZKUpdate s;
    EXPECT_EQ(s.strPassword, kFactoryDevicePassword);
    EXPECT_EQ(s.PasswordResult(), Result::Refused);
}

}  // namespace
