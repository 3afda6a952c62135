#include "corvalink/platform/protected_data.h"
#include "corvalink/platform/settings_store.h"
#include "sandbox.h"
#include "test_config.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using corva::SettingsStore;
using corva::SettingType;
using Result = CRegConfig::ProtectedResult;

namespace {

const char* const kKey = "Software\\Quorvane\\Trawlmark";
const char* const kNames[] = {"strPassword", "intWidth", "intHeight", "intFlag", "strLastFolder"};

class RegConfigTest : public SettingsSandbox {
protected:
    void WriteRaw(const QByteArray& lines)
    {
        ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
        WriteFile(SettingsFile(), "[General]\n" + lines);
    }

    // Saves a config with every field changed from its default.
    void SaveChanged(const std::string& password = "s3cret")
    {
        TestConfig config;
        config.intWidth = 1024;
        config.intHeight = -300;
        config.intFlag = 0xFFFFFFFFu;
        config.strLastFolder = "/home/user/Firmware, new";
        config.password = password;
    }

    void ExpectDefaults(const TestConfig& c)
    {
        EXPECT_EQ(c.intWidth, TestConfig::kDefaultWidth);
        EXPECT_EQ(c.intHeight, TestConfig::kDefaultHeight);
        EXPECT_EQ(c.intFlag, 0u);
        EXPECT_EQ(c.strLastFolder, TestConfig::kDefaultFolder);
        EXPECT_EQ(c.password, TestConfig::kDefaultPassword);
    }

    void ExpectEveryValueStored()
    {
        SettingsStore store(kKey);
        for (const char* name : kNames)
            EXPECT_NE(store.Type(name), SettingType::Missing) << name;
        EXPECT_EQ(store.Type("strPassword"), SettingType::Binary);
    }

    std::vector<uint8_t> StoredPassword()
    {
        SettingsStore store(kKey);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(store.ReadBinary("strPassword", bytes));
        return bytes;
    }
    void StorePassword(const std::vector<uint8_t>& bytes)
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.WriteBinary("strPassword", bytes));
        ASSERT_TRUE(store.Flush());
    }
};

TEST_F(RegConfigTest, FirstRunKeepsDefaultsAndTheExitWritesEveryValue)
{
    {
        TestConfig config;
        EXPECT_TRUE(config.loaded);
        ExpectDefaults(config);
        EXPECT_EQ(config.loadResult, Result::Missing);
    }
    ExpectEveryValueStored();
    ForceReparse(SettingsFile());
    TestConfig again;
    ExpectDefaults(again);
    EXPECT_EQ(again.loadResult, Result::Loaded) << again.loadError;
}

TEST_F(RegConfigTest, SavedValuesComeBackFromTheFile)
{
    SaveChanged("pässwörd \xE2\x82\xAC");
    ForceReparse(SettingsFile());
    TestConfig config;
    EXPECT_EQ(config.intWidth, 1024u);
    EXPECT_EQ(config.intHeight, -300);
    EXPECT_EQ(config.intFlag, 0xFFFFFFFFu);
    EXPECT_EQ(config.strLastFolder, "/home/user/Firmware, new");
    EXPECT_EQ(config.password, "pässwörd \xE2\x82\xAC");
    EXPECT_EQ(config.loadResult, Result::Loaded);
}

TEST_F(RegConfigTest, SaveCanRunAgainAtAnyTime)
{
    TestConfig config(kKey, false);
    config.intWidth = 5;
    ASSERT_TRUE(config.Save());
    config.intWidth = 6;
    ASSERT_TRUE(config.Save());
    TestConfig reader(kKey, false);
    EXPECT_EQ(reader.intWidth, 6u);
}

TEST_F(RegConfigTest, ValueDeletedByHandStartsFromItsDefaultAndIsWrittenAgain)
{
    SaveChanged();
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.Remove("intWidth"));
        ASSERT_TRUE(store.Remove("strLastFolder"));
    }
    {
        TestConfig config;
        EXPECT_EQ(config.intWidth, TestConfig::kDefaultWidth);
        EXPECT_EQ(config.strLastFolder, TestConfig::kDefaultFolder);
        EXPECT_EQ(config.intHeight, -300);  // the others still load
        EXPECT_EQ(config.password, "s3cret");
    }
    ExpectEveryValueStored();
    SettingsStore store(kKey);
    uint32_t width = 0;
    ASSERT_TRUE(store.ReadDword("intWidth", width));
    EXPECT_EQ(width, TestConfig::kDefaultWidth);
}

TEST_F(RegConfigTest, ValuesOfTheWrongKindKeepTheirDefaults)
{
    WriteRaw("intWidth=4294967296\n"
             "intHeight=abc\n"
             "intFlag=@ByteArray(12345678)\n"
             "strLastFolder=@ByteArray(/tmp)\n");
    TestConfig config(kKey, false);
    EXPECT_TRUE(config.loaded);
    ExpectDefaults(config);
}

// A file of garbage: every line is named and stays; the save adds what the person set.
TEST_F(RegConfigTest, CorruptFileGivesDefaultsAndTheSaveAddsWhatWasSet)
{
    QByteArray garbage;
    for (int i = 0; i < 2048; ++i)
        garbage.append(static_cast<char>((i * 131 + 7) & 0xFF));
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    WriteFile(SettingsFile(), garbage);
    {
        TestConfig config;
        ExpectDefaults(config);
        config.intWidth = 77;
    }
    QByteArray saved = ReadFile(SettingsFile());
    saved.remove(saved.indexOf("intWidth=77\n"), 12);
    EXPECT_TRUE(saved == garbage || saved == garbage + "\n") << "every line of the garbage kept";
    TestConfig config;
    EXPECT_EQ(config.intWidth, 77u);
    EXPECT_EQ(config.intHeight, TestConfig::kDefaultHeight);
}

TEST_F(RegConfigTest, KeyThatCannotBeOpenedKeepsDefaultsSilently)
{
    {
        TestConfig config("Software");  // malformed: nothing to open
        EXPECT_FALSE(config.loaded);
        ExpectDefaults(config);
        config.intWidth = 1;
        EXPECT_FALSE(config.Save());
    }
    // A config home that cannot be created: load gives defaults, save reports failure.
    WriteFile(dir_.path() + QStringLiteral("/plainfile"), "x");
    PointAt(dir_.path() + QStringLiteral("/plainfile/config"), data_);
    TestConfig config(kKey, false);
    ExpectDefaults(config);
    config.intWidth = 2;
    EXPECT_FALSE(config.Save());
}

TEST_F(RegConfigTest, ExchangeOutsideLoadAndSaveDoesNothing)
{
    struct Probe : TestConfig {
        Probe() : TestConfig(kKey, false) {}
        void Run()
        {
            EXPECT_FALSE(ExchangeDword(true, "intWidth", &intWidth));
            EXPECT_FALSE(ExchangeString(false, "strLastFolder", strLastFolder));
            EXPECT_EQ(ExchangeProtected(true, "strPassword", password), Result::KeyClosed);
            EXPECT_EQ(GetKey(), nullptr);
        }
    } probe;
    probe.Run();
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

// --- the protected secret ---

TEST_F(RegConfigTest, SecretIsNeverStoredInClear)
{
    const std::string secret = "Plain-Secret-4711";
    SaveChanged(secret);
    const QByteArray settings = ReadFile(SettingsFile());
    const QByteArray key = ReadFile(KeyFile());
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_EQ(key.size(), 32);
    EXPECT_FALSE(settings.contains(QByteArray::fromStdString(secret)));
    EXPECT_FALSE(key.contains(QByteArray::fromStdString(secret)));
    EXPECT_FALSE(settings.contains("4711"));

    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RegConfigTest, EmptySecretIsStoredProtectedToo)
{
    SaveChanged("");
    EXPECT_EQ(StoredPassword().empty(), false);
    ForceReparse(SettingsFile());
    TestConfig config;
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "");
}

TEST_F(RegConfigTest, AlteredSecretIsRefusedAndTheDefaultKept)
{
    SaveChanged();
    const std::vector<uint8_t> good = StoredPassword();
    const QByteArray sealed = QByteArray::fromBase64(
        QByteArray(reinterpret_cast<const char*>(good.data()), static_cast<qsizetype>(good.size())));
    ASSERT_GT(sealed.size(), 1 + 12 + 16);

    auto encode = [](QByteArray b) {
        const QByteArray e = b.toBase64();
        return std::vector<uint8_t>(e.begin(), e.end());
    };
    auto flip = [&](qsizetype at) {
        QByteArray b = sealed;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return encode(b);
    };
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"version", flip(0)},
        {"iv", flip(5)},
        {"ciphertext", flip(1 + 12)},
        {"tag", flip(sealed.size() - 1)},
        {"truncated", encode(sealed.left(sealed.size() - 1))},
        {"too short", encode(sealed.left(20))},
        {"not base64", {'#', '#', '#', '#'}},
        {"empty", {}},
    };
    for (const auto& [what, bytes] : cases) {
        StorePassword(bytes);
        TestConfig config(kKey, false);
        EXPECT_EQ(config.loadResult, Result::Refused) << what;
        EXPECT_FALSE(config.loadError.empty()) << what;
        EXPECT_EQ(config.password, TestConfig::kDefaultPassword) << what;
        EXPECT_EQ(config.intWidth, 1024u) << what;  // the other values still load
    }
    StorePassword(good);
    TestConfig config(kKey, false);
    EXPECT_EQ(config.password, "s3cret");
}

TEST_F(RegConfigTest, PlainTextSecretIsTakenAndStoredProtectedNextSave)
{
    WriteRaw("strPassword=legacy-pass-99\nintWidth=12\n");
    {
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::LoadedPlainText);
        EXPECT_EQ(config.password, "legacy-pass-99");
        EXPECT_EQ(config.intWidth, 12u);
        EXPECT_EQ(config.saveResult, Result::KeyClosed);
    }
    EXPECT_FALSE(ReadFile(SettingsFile()).contains("legacy-pass-99"));
    ExpectEveryValueStored();
    ForceReparse(SettingsFile());
    TestConfig config;
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "legacy-pass-99");
}

TEST_F(RegConfigTest, SecretOfAnotherKindIsRefused)
{
    WriteRaw("strPassword=a, b\n");  // a list of texts
    TestConfig config(kKey, false);
    EXPECT_EQ(config.loadResult, Result::Refused);
    EXPECT_EQ(config.password, TestConfig::kDefaultPassword);
}

TEST_F(RegConfigTest, LostKeyKeepsTheStoredValueUntilANewSecretIsSet)
{
    SaveChanged();
    const std::vector<uint8_t> stored = StoredPassword();
    ASSERT_TRUE(QFile::remove(KeyFile()));
    {
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::Refused);
        EXPECT_EQ(config.password, TestConfig::kDefaultPassword);
        EXPECT_FALSE(QFile::exists(KeyFile()));  // reading never creates a key
    }
    // The exit's save left the value that the lost key may still open (a backup).
    EXPECT_EQ(StoredPassword(), stored);
    EXPECT_FALSE(QFile::exists(KeyFile()));
    {
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::Refused);
        config.password = "typed-this-run";  // a secret the user gave: stored under a new key
    }
    EXPECT_NE(StoredPassword(), stored);
    TestConfig config(kKey, false);
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "typed-this-run");
}

TEST_F(RegConfigTest, UnchangedSecretIsNotSealedAgain)
{
    SaveChanged();
    const std::vector<uint8_t> stored = StoredPassword();
    {
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::Loaded);
        config.intWidth = 1;
    }
    EXPECT_EQ(StoredPassword(), stored);  // byte for byte, though every seal differs
    {
        TestConfig config;
        config.password = "changed";
    }
    EXPECT_NE(StoredPassword(), stored);
    TestConfig config(kKey, false);
    EXPECT_EQ(config.password, "changed");
}

// Each fault is told once, with the file and what to do; without a handler nothing is.
TEST_F(RegConfigTest, KeyFaultsAreToldWithWhatToDo)
{
    std::vector<std::string> told;
    CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
    SaveChanged();
    EXPECT_TRUE(told.empty()) << told.front();

    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0644), 0);
    { TestConfig config; }
    ASSERT_EQ(told.size(), 1u);  // at the load; the exit keeps the value without a word
    EXPECT_NE(told[0].find("strPassword"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("chmod 600 " + QFile::encodeName(KeyFile()).toStdString()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("not overwritten"), std::string::npos) << told[0];

    // No stored value yet: nothing to tell at the load, but the exit cannot store the
    // secret it was given.
    told.clear();
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.Remove("strPassword"));
    }
    {
        TestConfig config;
        EXPECT_TRUE(told.empty());
        config.password = "typed";
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("could not be stored protected"), std::string::npos) << told[0];

    // A value that its key cannot open (altered here) is named once, with its value name,
    // and stays stored.
    told.clear();
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0600), 0);
    SaveChanged();
    const std::vector<uint8_t> stored = StoredPassword();
    std::vector<uint8_t> altered = stored;
    altered[altered.size() / 2] ^= 0x01;
    StorePassword(altered);
    { TestConfig config; EXPECT_EQ(config.loadResult, Result::Refused); }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("strPassword"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("cannot be opened"), std::string::npos) << told[0];
    EXPECT_EQ(StoredPassword(), altered);
    CRegConfig::SetFaultHandler({});
}

// A secret an earlier installation left as text, with a key file that cannot be used: the
// exit cannot seal it, and says that the file holds it readable and what to do; whether the
// secret was edited in the run or not, the file holds the old text until the key is mended.
TEST_F(RegConfigTest, SecretLeftInClearThatCannotBeSealedIsToldAsReadable)
{
    SaveChanged();  // makes the key file
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0644), 0);
    const std::string keyFile = QFile::encodeName(KeyFile()).toStdString();
    const std::string settingsFile = QFile::encodeName(SettingsFile()).toStdString();
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "untouched");
        WriteRaw("strPassword=legacy-pass-99\nintWidth=12\n");
        ForceReparse(SettingsFile());
        std::vector<std::string> told;
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        {
            TestConfig config;
            EXPECT_EQ(config.loadResult, Result::LoadedPlainText);
            EXPECT_TRUE(told.empty());
            if (edited)
                config.password = "typed-now";
        }
        CRegConfig::SetFaultHandler({});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("strPassword"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("readable text"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("anyone who can read"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("chmod 600 " + keyFile), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("chmod 600 " + settingsFile), std::string::npos) << told[0];
        EXPECT_EQ(told[0].find("legacy-pass-99"), std::string::npos) << told[0];
        EXPECT_TRUE(ReadFile(SettingsFile()).contains("legacy-pass-99"));
        EXPECT_FALSE(ReadFile(SettingsFile()).contains("typed-now"));
    }

    // Mended, the next exit seals it and the file holds no clear text.
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0600), 0);
    ForceReparse(SettingsFile());
    { TestConfig config; EXPECT_EQ(config.loadResult, Result::LoadedPlainText); }
    EXPECT_FALSE(ReadFile(SettingsFile()).contains("legacy-pass-99"));
    ForceReparse(SettingsFile());
    TestConfig config;
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "legacy-pass-99");
}

// A secret an earlier installation left as text in a settings file that cannot be written:
// the exit cannot store it protected, and says, as for a refused key file, that the file
// still holds it readable and what mends it; once mended, the next exit seals it.
TEST_F(RegConfigTest, ReadOnlySettingsFileHoldingASecretInClearSaysItStaysReadable)
{
    SaveChanged();  // makes a usable key file
    WriteRaw("strPassword=legacy-pass-99\nintWidth=12\n");
    ForceReparse(SettingsFile());
    const std::string settingsFile = QFile::encodeName(SettingsFile()).toStdString();
    std::vector<std::string> told;
    {
        ReadOnlyFile readOnly(SettingsFile());
        if (!readOnly.Made())
            GTEST_SKIP() << "this file system cannot make the settings file read-only";
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::LoadedPlainText);
        EXPECT_EQ(config.password, "legacy-pass-99");
        EXPECT_TRUE(told.empty()) << told.front();
        config.intWidth = 77;
        EXPECT_FALSE(config.Save());
        EXPECT_FALSE(config.Save()) << "a second save in the same run tells it again";
    }
    CRegConfig::SetFaultHandler({});
    ASSERT_EQ(told.size(), 3u);  // two saves and the exit
    EXPECT_EQ(told[0], told[1]);
    const std::string& text = told[0];
    EXPECT_NE(text.find("strPassword"), std::string::npos) << text;
    EXPECT_NE(text.find("readable text"), std::string::npos) << text;
    EXPECT_NE(text.find("anyone who can read"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot write the settings file " + settingsFile), std::string::npos) << text;
    EXPECT_NE(text.find("chmod 600 " + settingsFile), std::string::npos) << text;
    EXPECT_NE(text.find("start and close the program again"), std::string::npos) << text;
    EXPECT_EQ(text.find("legacy-pass-99"), std::string::npos) << text;
    EXPECT_TRUE(ReadFile(SettingsFile()).contains("strPassword=legacy-pass-99"));

    // Mended: the next run's exit seals it, and the file holds no clear text.
    ForceReparse(SettingsFile());
    { TestConfig config; }
    EXPECT_FALSE(ReadFile(SettingsFile()).contains("legacy-pass-99"));
    ForceReparse(SettingsFile());
    TestConfig config(kKey, false);
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "legacy-pass-99");
}

// A password an earlier installation left as text, in a folder that takes no new file (the
// settings file itself writable): neither a key file nor the new settings file can be made
// there, and the text names the folder as what to mend, not the file or the key file.
TEST_F(RegConfigTest, ReadOnlyFolderIsNamedAsWhatToMend)
{
    const std::string folder = QFile::encodeName(config_ + QStringLiteral("/Quorvane")).toStdString();
    for (const bool keyExists : {false, true}) {
        SCOPED_TRACE(keyExists ? "a key file exists" : "no key file yet");
        QDir(config_).removeRecursively();
        if (keyExists)
            SaveChanged();
        WriteRaw("strPassword=legacy-pass-99\nintWidth=12\n");
        ForceReparse(SettingsFile());
        std::vector<std::string> told;
        {
            ReadOnlyFolder readOnly(config_ + QStringLiteral("/Quorvane"));
            if (!readOnly.Made())
                GTEST_SKIP() << "this file system cannot make the folder read-only";
            CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
            TestConfig config;
            EXPECT_EQ(config.loadResult, Result::LoadedPlainText);
            EXPECT_TRUE(told.empty()) << told.front();
        }
        CRegConfig::SetFaultHandler({});
        ASSERT_EQ(told.size(), 1u);
        const std::string& text = told[0];
        EXPECT_NE(text.find("strPassword"), std::string::npos) << text;
        EXPECT_NE(text.find("readable text"), std::string::npos) << text;
        EXPECT_NE(text.find("chmod u+w " + folder), std::string::npos) << text;
        EXPECT_EQ(text.find("make the settings file writable"), std::string::npos) << text;
        EXPECT_EQ(text.find("Make the settings file writable"), std::string::npos) << text;
        EXPECT_EQ(text.find("regular file of yours"), std::string::npos) << text;
        EXPECT_TRUE(ReadFile(SettingsFile()).contains("strPassword=legacy-pass-99"));
    }
}

// A settings file that cannot be written, holding no secret in clear: the plain message.
TEST_F(RegConfigTest, ReadOnlySettingsFileWithoutSecretsInClearSaysTheChangesAreLost)
{
    SaveChanged();
    std::vector<std::string> told;
    {
        ReadOnlyFile readOnly(SettingsFile());
        if (!readOnly.Made())
            GTEST_SKIP() << "this file system cannot make the settings file read-only";
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        TestConfig config(kKey, false);
        EXPECT_EQ(config.loadResult, Result::Loaded);
        config.intWidth = 77;
        EXPECT_FALSE(config.Save());
    }
    CRegConfig::SetFaultHandler({});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The settings cannot be saved"), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("readable text"), std::string::npos) << told[0];
}

// A key file only its owner may read (0400, as well as 0600) is taken: nothing is told,
// the saved secret is read and a new one is stored.
TEST_F(RegConfigTest, KeyFileOnlyItsOwnerMayReadIsTaken)
{
    SaveChanged("s3cret");
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0400), 0);
    std::vector<std::string> told;
    CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
    {
        TestConfig config;
        EXPECT_EQ(config.loadResult, Result::Loaded);
        EXPECT_EQ(config.password, "s3cret");
        config.password = "renewed";
    }
    CRegConfig::SetFaultHandler({});
    EXPECT_TRUE(told.empty()) << told.front();
    ForceReparse(SettingsFile());
    TestConfig config(kKey, false);
    EXPECT_EQ(config.loadResult, Result::Loaded);
    EXPECT_EQ(config.password, "renewed");
}

TEST_F(RegConfigTest, UnreadableSettingsAreToldAndNeverOverwritten)
{
    std::vector<std::string> told;
    CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
    // A folder where the file should be cannot be read as settings (root reads any file).
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));
    {
        TestConfig config;
        EXPECT_FALSE(config.loaded);
        config.intWidth = 5;
    }
    ASSERT_EQ(told.size(), 1u);  // once, at the load
    EXPECT_NE(told[0].find("cannot be read"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(QFile::encodeName(SettingsFile()).toStdString()), std::string::npos) << told[0];
    EXPECT_TRUE(QFileInfo(SettingsFile()).isDir());
    CRegConfig::SetFaultHandler({});
}

TEST_F(RegConfigTest, UnsafeKeyFileIsRefusedAndNothingWritten)
{
    SaveChanged();
    const std::vector<uint8_t> stored = StoredPassword();
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0644), 0);
    TestConfig config;
    EXPECT_EQ(config.loadResult, Result::Refused);
    EXPECT_NE(config.loadError.find("0600"), std::string::npos) << config.loadError;
    EXPECT_EQ(config.password, TestConfig::kDefaultPassword);
    config.password = "new-secret";
    config.intWidth = 99;
    EXPECT_TRUE(config.Save());
    EXPECT_EQ(config.saveResult, Result::NotSaved);
    EXPECT_FALSE(config.saveError.empty());
    EXPECT_EQ(StoredPassword(), stored);  // unchanged, and never in clear
    EXPECT_FALSE(ReadFile(SettingsFile()).contains("new-secret"));
    SettingsStore store(kKey);
    uint32_t width = 0;
    ASSERT_TRUE(store.ReadDword("intWidth", width));
    EXPECT_EQ(width, 99u);
}

// The real life cycle: a global object loaded before main and saved at exit, in a
// process of its own.
TEST_F(RegConfigTest, GlobalObjectSavesWhenTheProcessExits)
{
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(REGCONFIG_EXIT_PROBE), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(run({"print"}), QStringLiteral("loaded=1 width=800 folder=/default/folder secret=factory result=3"));
    run({"set", "1280", "/srv/fw", "exit-secret"});
    EXPECT_FALSE(ReadFile(SettingsFile()).contains("exit-secret"));
    EXPECT_EQ(run({"print"}), QStringLiteral("loaded=1 width=1280 folder=/srv/fw secret=exit-secret result=1"));
}

// The library reads and writes settings through copies in private folders of its own in the
// temporary folder: a program killed at any moment (here while it waits after its start)
// leaves none behind, and the next start removes one that a dead process left (not a running
// process's, nor any other folder).
TEST_F(RegConfigTest, AKilledProgramLeavesNoPrivateFolderAndTheNextStartClearsAStaleOne)
{
    SaveChanged();
    const QString temp = dir_.path() + QStringLiteral("/temp");
    ASSERT_TRUE(QDir().mkpath(temp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    const auto start = [&](QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(REGCONFIG_EXIT_PROBE), args);
        ASSERT_TRUE(p.waitForStarted(30000));
    };
    // A process that has ended: its pid runs nothing now.
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const QString stale = QStringLiteral("corvalink-settings-%1-Ab3dEf").arg(dead);
    const QString running = QStringLiteral("corvalink-settings-%1-Gh4iJk").arg(getpid());
    const QString other = QStringLiteral("corvalink-other-%1-Lm5nOp").arg(dead);
    for (const QString& folder : {stale, running, other}) {
        ASSERT_TRUE(QDir(temp).mkpath(folder));
        WriteFile(temp + QLatin1Char('/') + folder + QStringLiteral("/0.conf"), "[General]\nv0=1\n");
    }
    {
        QProcess p;
        start(p, {QStringLiteral("print")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("width=1024")));
    }
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList({other, running}));
    {
        QProcess p;
        start(p, {QStringLiteral("hold")});
        ASSERT_TRUE(p.waitForReadyRead(30000));
        EXPECT_EQ(p.readAllStandardOutput(), "held\n");
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList({other, running}));
}

}  // namespace
