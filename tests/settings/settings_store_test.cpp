#include "corvalink/platform/settings_store.h"
#include "pipe_opener.h"
#include "sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <csignal>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <sys/resource.h>
#include <sys/stat.h>
#include <optional>
#include <vector>

using corva::SettingsStore;
using corva::SettingType;

namespace {

const char* const kKey = "Software\\Quorvane\\Trawlmark";

class SettingsStoreTest : public SettingsSandbox {
protected:
    void WriteRaw(const QByteArray& lines)
    {
        ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
        WriteFile(SettingsFile(), "[General]\n" + lines);
    }
};

struct DwordCase {
    const char* text;  // as it stands in the settings file
    std::optional<uint32_t> expected;
};

// Values as a person or another program may have left them in the file.
TEST_F(SettingsStoreTest, DwordFromTextFoundOnlyWhenItFitsIn32Bits)
{
    const DwordCase cases[] = {
        {"0", 0u},
        {"7", 7u},
        {"4294967295", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"4294967296", std::nullopt},  // an eight-byte quantity
        {"-2147483649", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"1, 2", std::nullopt},                    // a list
        {"@ByteArray(12345678)", std::nullopt},    // eight bytes of binary data
        {"@ByteArray(\\x1\\0\\0\\0)", 1u},         // four bytes: a registry dword's layout
    };
    QByteArray lines;
    for (size_t i = 0; i < std::size(cases); ++i)
        lines += "intCase" + QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    WriteRaw(lines);

    SettingsStore store(kKey);
    ASSERT_TRUE(store.IsOpen()) << store.Error();
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t value = 0xA5A5A5A5u;
        const bool found = store.ReadDword("intCase" + std::to_string(i), value);
        EXPECT_EQ(found, cases[i].expected.has_value()) << "\"" << cases[i].text << "\"";
        EXPECT_EQ(value, cases[i].expected.value_or(0xA5A5A5A5u)) << "\"" << cases[i].text << "\"";
    }
    uint32_t value = 3;
    EXPECT_FALSE(store.ReadDword("intMissing", value));
    EXPECT_EQ(value, 3u);
}

// The same rule for values another program wrote through the format: what the file holds
// is read (a double 2.0 is written as the text "2").
TEST_F(SettingsStoreTest, DwordFromTypedValuesFoundOnlyWhenItFitsIn32Bits)
{
    {
        QSettings s(QStringLiteral("Quorvane"), QStringLiteral("Trawlmark"));
        s.setValue("intQword", qulonglong(4294967296ull));
        s.setValue("intNegativeQword", qlonglong(-4294967296ll));
        s.setValue("intMax", qulonglong(0xFFFFFFFFull));
        s.setValue("intBinary8", QByteArray(8, '\x01'));
        s.setValue("intBinary3", QByteArray(3, '\x01'));
        s.setValue("intDouble", 2.0);
        s.setValue("intList", QStringList{"1", "2"});
    }
    SettingsStore store(kKey);
    uint32_t value = 9;
    for (const char* name : {"intQword", "intNegativeQword", "intBinary8", "intBinary3", "intList"}) {
        EXPECT_FALSE(store.ReadDword(name, value)) << name;
        EXPECT_EQ(value, 9u) << name;
    }
    EXPECT_TRUE(store.ReadDword("intMax", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(store.ReadDword("intDouble", value));
    EXPECT_EQ(value, 2u);
}

// Copying the file to a new name makes the reader parse it from disk.
std::unique_ptr<SettingsStore> FromDisk(const QString& file, const QString& copy)
{
    QFile::remove(copy);
    if (!QFile::copy(file, copy))
        return nullptr;
    return SettingsStore::OpenFile(QFile::encodeName(copy).toStdString());
}

TEST_F(SettingsStoreTest, ValuesKeepTheirKindThroughTheFile)
{
    const std::string texts[] = {"", "plain", "a, b, c", "key=value; [x]", " padded ", "@ByteArray(x)",
                                 "@@", "tab\there", "line\nbreak", "Grüße \xE2\x82\xAC", "\\back\\slash"};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<uint8_t>(i));
    {
        SettingsStore store(kKey);
        for (size_t i = 0; i < std::size(texts); ++i)
            ASSERT_TRUE(store.WriteString("strText" + std::to_string(i), texts[i]));
        ASSERT_TRUE(store.WriteDword("intBig", 0xFFFFFFFFu));
        ASSERT_TRUE(store.WriteDword("intZero", 0));
        ASSERT_TRUE(store.WriteBinary("binAll", bytes));
        ASSERT_TRUE(store.WriteBinary("binEmpty", {}));
        ASSERT_TRUE(store.Flush()) << store.Error();
    }
    auto disk = FromDisk(SettingsFile(), dir_.path() + QStringLiteral("/copy.conf"));
    ASSERT_TRUE(disk && disk->IsOpen());
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string name = "strText" + std::to_string(i);
        std::string read = "unchanged";
        EXPECT_TRUE(disk->ReadString(name, read)) << texts[i];
        EXPECT_EQ(read, texts[i]);
        std::vector<uint8_t> asBinary;
        EXPECT_FALSE(disk->ReadBinary(name, asBinary)) << texts[i];
    }
    uint32_t value = 1;
    EXPECT_TRUE(disk->ReadDword("intBig", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(disk->ReadDword("intZero", value));
    EXPECT_EQ(value, 0u);
    std::vector<uint8_t> read;
    EXPECT_TRUE(disk->ReadBinary("binAll", read));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(disk->Type("binAll"), SettingType::Binary);
    read = {1};
    EXPECT_TRUE(disk->ReadBinary("binEmpty", read));
    EXPECT_TRUE(read.empty());
    std::string text = "unchanged";
    EXPECT_FALSE(disk->ReadString("binAll", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(disk->Type("nothing"), SettingType::Missing);
}

// A text is bytes: whatever they are, the file gives back the same bytes, still as a text.
// Texts that are not UTF-8 (a Latin-1 account, a path in another encoding) among them.
TEST_F(SettingsStoreTest, TextComesBackByteForByteWhateverItsBytes)
{
    std::string every;
    for (int i = 1; i < 256; ++i)
        every.push_back(static_cast<char>(i));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Latin-1 account", "station_caf\xE9"},
        {"Latin-1 database", "produkt_\xE4"},
        {"Latin-1 with signs", "Gr\xFC\xDF" "e, \xA7 1; =x"},
        {"every byte but zero", every},
        {"lone continuation byte", "a\x80" "b"},
        {"cut UTF-8 sequence", "caf\xC3"},
        {"overlong slash", "\xC0\xAF"},
        {"UTF-8 surrogate", "\xED\xA0\x80"},
        {"control bytes 0x80-0x9F", "\x80\x85\x9F"},
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "x"},
        {"looks like the Latin-1 form", "latin1, station_caf\xC3\xA9"},
        {"starts with @", "@ByteArray(x)"},
        {"high bytes that read as UTF-8", "\xC3\xA9"},
    };
    {
        SettingsStore store(kKey);
        for (size_t i = 0; i < std::size(cases); ++i)
            ASSERT_TRUE(store.WriteString("strText" + std::to_string(i), cases[i].bytes));
        ASSERT_TRUE(store.Flush()) << store.Error();
    }
    auto disk = FromDisk(SettingsFile(), dir_.path() + QStringLiteral("/copy.conf"));
    ASSERT_TRUE(disk && disk->IsOpen());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string name = "strText" + std::to_string(i);
        std::string read = "unchanged";
        EXPECT_TRUE(disk->ReadString(name, read));
        EXPECT_EQ(read, cases[i].bytes);
        EXPECT_EQ(disk->Type(name), SettingType::String);
        std::vector<uint8_t> asBinary;
        EXPECT_FALSE(disk->ReadBinary(name, asBinary));
        uint32_t asDword = 5;
        EXPECT_FALSE(disk->ReadDword(name, asDword));
    }
    // A Latin-1 text stays readable in the file, and a UTF-8 one stands as it is.
    const QByteArray file = ReadFile(SettingsFile());
    EXPECT_TRUE(file.contains("strText0=latin1, station_caf\xC3\xA9")) << file.toStdString();
    EXPECT_TRUE(file.contains("strText9=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")) << file.toStdString();
}

// The file's other lists are no text, as before; only the Latin-1 form is.
TEST_F(SettingsStoreTest, OnlyTheLatinOneFormOfAListIsAText)
{
    WriteRaw("strPair=latin1, caf\xC3\xA9\n"
             "strOther=a, b\n"
             "strThree=latin1, a, b\n"
             "strWide=latin1, \xE2\x82\xAC\n"
             "strZero=\"latin1\", \"ab\\0cd\"\n");
    SettingsStore store(kKey);
    std::string read;
    EXPECT_TRUE(store.ReadString("strPair", read));
    EXPECT_EQ(read, "caf\xE9");
    EXPECT_TRUE(store.ReadString("strZero", read));
    EXPECT_EQ(read, "ab") << "cut at its first zero, as any text";
    for (const char* name : {"strOther", "strThree", "strWide"}) {
        read = "unchanged";
        EXPECT_FALSE(store.ReadString(name, read)) << name;
        EXPECT_EQ(read, "unchanged") << name;
        EXPECT_EQ(store.Type(name), SettingType::Other) << name;
    }
}

TEST_F(SettingsStoreTest, TextIsCutAtItsFirstZero)
{
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.WriteString("strZero", std::string("abc\0def", 7)));
    }
    SettingsStore store(kKey);
    std::string read;
    ASSERT_TRUE(store.ReadString("strZero", read));
    EXPECT_EQ(read, "abc");
}

TEST_F(SettingsStoreTest, OnlyTheUsersOwnKeyIsRead)
{
    // An organisation-wide file would be a fallback of QSettings; a registry key has none.
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    WriteFile(config_ + QStringLiteral("/Quorvane.conf"), "[General]\nintWidth=5\n");
    SettingsStore store(kKey);
    uint32_t value = 0;
    EXPECT_FALSE(store.ReadDword("intWidth", value));
}

TEST_F(SettingsStoreTest, MalformedKeyPathIsAKeyThatCannotBeOpened)
{
    for (const char* path : {"", "Software", "Software\\Quorvane", "Hardware\\Quorvane\\Trawlmark",
                             "Software\\\\Trawlmark", "Software\\Quorvane\\", "Software\\Quor/vane\\Trawlmark"}) {
        SettingsStore store(path);
        EXPECT_FALSE(store.IsOpen()) << path;
        EXPECT_FALSE(store.Error().empty()) << path;
        EXPECT_FALSE(store.WriteDword("intWidth", 1)) << path;
        uint32_t value = 4;
        EXPECT_FALSE(store.ReadDword("intWidth", value)) << path;
        EXPECT_FALSE(store.Flush()) << path;
    }
    EXPECT_FALSE(QFile::exists(config_ + QStringLiteral("/Quorvane")));
}

TEST_F(SettingsStoreTest, SubKeysAndCaseOfTheRootName)
{
    {
        SettingsStore sub("SOFTWARE\\Quorvane\\Trawlmark\\Sub");
        ASSERT_TRUE(sub.IsOpen());
        ASSERT_TRUE(sub.WriteDword("intWidth", 11));
    }
    SettingsStore top(kKey);
    uint32_t value = 0;
    EXPECT_FALSE(top.ReadDword("intWidth", value));
    SettingsStore sub("Software\\Quorvane\\Trawlmark\\Sub");
    EXPECT_TRUE(sub.ReadDword("intWidth", value));
    EXPECT_EQ(value, 11u);
}

TEST_F(SettingsStoreTest, ValueNamesWithSeparatorsAreRefused)
{
    SettingsStore store(kKey);
    for (const char* name : {"", "a/b", "a\\b"}) {
        EXPECT_FALSE(store.WriteDword(name, 1)) << name;
        EXPECT_FALSE(store.WriteString(name, "x")) << name;
    }
}

TEST_F(SettingsStoreTest, FileThatCannotBeWrittenIsReported)
{
    WriteFile(dir_.path() + QStringLiteral("/plainfile"), "x");
    auto store = SettingsStore::OpenFile(Path("plainfile/settings.conf"));
    ASSERT_TRUE(store->IsOpen());
    ASSERT_TRUE(store->WriteDword("intWidth", 1));
    EXPECT_FALSE(store->Flush());
    EXPECT_FALSE(store->Error().empty());
}

TEST_F(SettingsStoreTest, GarbageFileReadsAsEmptyAndIsReplacedOnWrite)
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 7919 + 13) & 0xFF));
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    WriteFile(SettingsFile(), garbage);
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.IsOpen());
        uint32_t value = 6;
        EXPECT_FALSE(store.ReadDword("intWidth", value));
        EXPECT_EQ(value, 6u);
        ASSERT_TRUE(store.WriteDword("intWidth", 640));
        EXPECT_TRUE(store.Flush()) << store.Error();
    }
    auto disk = FromDisk(SettingsFile(), dir_.path() + QStringLiteral("/copy.conf"));
    uint32_t value = 0;
    ASSERT_TRUE(disk->ReadDword("intWidth", value));
    EXPECT_EQ(value, 640u);
}

// A file edited by hand, read line by line: a line that does not read is set aside and
// named, the lines below it read as they stand, a raw Latin-1 byte is its letter; a write
// adds its own line and keeps every other as it stood, so the same lines are named again.
TEST_F(SettingsStoreTest, LineThatDoesNotReadIsSetAsideAndTheOthersRead)
{
    WriteRaw("a=\"open\n"
             "b=2\n"
             "c=x\\\n"
             "d=4\n"
             "noequals\n"
             "e=caf\xE9\n"
             "f=5 ; a comment\n");
    {
        SettingsStore store(kKey);
        ASSERT_TRUE(store.IsOpen());
        const std::vector<corva::SettingsDamage>& damage = store.Damage();
        ASSERT_EQ(damage.size(), 3u);
        const struct {
            int line;
            const char* name;
            const char* why;
        } expected[] = {{2, "a", "never closes"}, {4, "c", "backslash"}, {6, "", "no \"=\""}};
        for (size_t i = 0; i < damage.size(); ++i) {
            EXPECT_EQ(damage[i].line, expected[i].line) << i;
            EXPECT_EQ(damage[i].name, expected[i].name) << i;
            EXPECT_NE(damage[i].why.find(expected[i].why), std::string::npos) << damage[i].why;
        }
        EXPECT_EQ(store.Type("a"), SettingType::Missing);
        EXPECT_EQ(store.Type("c"), SettingType::Missing);
        const std::pair<const char*, uint32_t> numbers[] = {{"b", 2u}, {"d", 4u}, {"f", 5u}};
        for (const auto& [name, value] : numbers) {
            uint32_t read = 0;
            EXPECT_TRUE(store.ReadDword(name, read)) << name;
            EXPECT_EQ(read, value) << name;
        }
        std::string text;
        ASSERT_TRUE(store.ReadString("e", text));
        EXPECT_EQ(text, "caf\xE9");
        ASSERT_TRUE(store.WriteDword("g", 7));
        ASSERT_TRUE(store.Flush());
    }
    EXPECT_EQ(ReadFile(SettingsFile()), "[General]\n"
                                        "a=\"open\n"
                                        "b=2\n"
                                        "c=x\\\n"
                                        "d=4\n"
                                        "noequals\n"
                                        "e=caf\xE9\n"
                                        "f=5 ; a comment\n"
                                        "g=7\n");
    SettingsStore store(kKey);
    EXPECT_EQ(store.Damage().size(), 3u);
    std::string text;
    ASSERT_TRUE(store.ReadString("e", text));
    EXPECT_EQ(text, "caf\xE9");
    uint32_t d = 0, g = 0;
    EXPECT_TRUE(store.ReadDword("d", d) && d == 4u);
    EXPECT_TRUE(store.ReadDword("g", g) && g == 7u);
}

// A disk that takes no more (here: a file size limit, which fails writes as a full disk
// does): the copy of a damaged file cannot be made, is named as not made, and none stays
// behind, empty or half written, to push the next start's copy to another name.
TEST_F(SettingsStoreTest, ACopyThatCannotBeWrittenLeavesNoFileBehind)
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "intValue" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
    WriteRaw(lines + "broken=\"open\n");
    const QString copy = SettingsFile() + QStringLiteral(".damaged");
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        SettingsStore store(kKey);
        ASSERT_EQ(store.Damage().size(), 1u);
        struct rlimit small = before;
        small.rlim_cur = 512;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        const std::string kept = store.KeepDamagedCopy({}, nullptr, &error);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(kept, "");
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_FALSE(QFileInfo::exists(copy)) << "a failed copy stayed behind";
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-2")));
    }
    // Room again: the copy takes its own name.
    SettingsStore store(kKey);
    std::string error;
    EXPECT_EQ(store.KeepDamagedCopy({}, nullptr, &error), QFile::encodeName(copy).toStdString()) << error;
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFile(copy), ReadFile(SettingsFile()));
}

// The copy kept of a damaged file never holds a password in readable text: every line that
// may hold one (its name spaced, in another case or damaged, no "=", a comment, a joined
// line, any value but a whole seal) stands as a comment naming it, by the password's name
// where that stands whole, else by the line's number. A whole seal, an empty value and every
// other line stay as they were.
TEST_F(SettingsStoreTest, DamagedCopyHoldsNoPasswordInReadableText)
{
    const QByteArray seal = "@ByteArray(AR4gQ2hhbmdlZCBieSBoYW5kIGFuZCBsZWZ0IGFzIGl0IGlz)";
    const struct {
        QByteArray line;
        const char* leftOutAs;  // nullptr: kept as it stands
    } cases[] = {
        {"strPassword = hunter2", "strPassword"},
        {"strPassword\t=\thunter2", "strPassword"},
        {"strPassword=pa)ss", "strPassword"},
        {"strPassword=ByteArrey(hunter2)", "strPassword"},
        {";strPassword=hunter2", "strPassword"},
        {"strPassw0rd=hunter2", "line 7"},
        {"STRPASSWORD=hunter2", "line 8"},
        {"strPasword=hunter2", "line 9"},
        {"strPasswordhunter2", "line 10"},
        {"intWidth=5strPassword=hunter2", "line 11"},
        {"strDatabasePassword=hunter2", "line 12"},
        {"strPassword=" + seal, nullptr},
        {"strPassword=\"" + seal, nullptr},
        {"strPassw0rd=" + seal, nullptr},
        {"strPassword=", nullptr},
        {"intWidth=800", nullptr},
        {"strLastFolder=/srv/fw", nullptr},
        {"broken=\"open", nullptr},
    };
    QByteArray file = "[General]\n";
    for (const auto& c : cases)
        file += c.line + "\n";
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    WriteFile(SettingsFile(), file);
    SettingsStore store(kKey);
    ASSERT_TRUE(store.IsOpen());
    ASSERT_FALSE(store.Damage().empty());
    std::vector<std::string> leftOut;
    std::string error;
    const std::string copy = store.KeepDamagedCopy({"strPassword"}, &leftOut, &error);
    ASSERT_FALSE(copy.empty()) << error;
    const QByteArray kept = ReadFile(QFile::decodeName(copy.c_str()));
    EXPECT_FALSE(kept.contains("hunter2")) << kept.toStdString();
    EXPECT_FALSE(kept.contains("pa)ss")) << kept.toStdString();
    const QList<QByteArray> lines = kept.split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases)) + 2);  // the header, the last line end
    EXPECT_EQ(lines[0], "[General]");
    std::vector<std::string> expectedLeftOut;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QByteArray expected =
            c.leftOutAs ? "; " + QByteArray(c.leftOutAs) + ": left out of this copy, as it may hold a password in "
                                                           "readable text"
                        : c.line;
        EXPECT_EQ(lines[static_cast<qsizetype>(i) + 1], expected) << c.line.toStdString();
        if (c.leftOutAs)
            expectedLeftOut.push_back(c.leftOutAs);
    }
    EXPECT_EQ(leftOut, expectedLeftOut);
}

// A settings file that is a named pipe, a folder or larger than any settings file is named
// with its kind or size and is neither read (a pipe would hold the start for ever, a huge
// file for many seconds) nor saved over, also when it became so after it was read.
TEST_F(SettingsStoreTest, AFileOfAnotherKindOrSizeIsNamedAndNeverSavedOver)
{
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    const std::string file = QFile::encodeName(SettingsFile()).toStdString();
    const QByteArray huge = "[General]\nintWidth=800\n" + QByteArray(corva::kMaxSettingsFileBytes, ';') + "\n";
    const struct {
        const char* kind;
        std::function<void()> make;
        std::string named;
    } cases[] = {
        {"pipe", [&] { ASSERT_TRUE(uitest::PipeOpener::Make(file)); }, "is not a regular file but a named pipe (FIFO)"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(SettingsFile())); }, "is not a regular file but a folder"},
        {"huge", [&] { WriteFile(SettingsFile(), huge); },
         "holds " + std::to_string(huge.size()) + " bytes, more than a settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string& named = c.named;
        {
            c.make();
            const uitest::PipeOpener opener(file);
            SettingsStore store(kKey);
            EXPECT_FALSE(store.IsOpen());
            EXPECT_NE(store.Error().find(file + " " + named), std::string::npos) << store.Error();
            EXPECT_EQ(store.Mend().find("chmod"), std::string::npos) << store.Mend();
            EXPECT_FALSE(store.WriteDword("intWidth", 1));
            EXPECT_EQ(opener.ReadersLetGo(), 0) << "the pipe was opened";
        }
        {
            // Read while it was a settings file, then made another: the save refuses.
            QDir(SettingsFile()).removeRecursively();
            QFile::remove(SettingsFile());
            WriteFile(SettingsFile(), "[General]\nintWidth=800\n");
            SettingsStore store(kKey);
            ASSERT_TRUE(store.IsOpen());
            ASSERT_TRUE(store.WriteDword("intWidth", 1024));
            QFile::remove(SettingsFile());
            c.make();
            struct stat before {};
            ASSERT_EQ(::stat(file.c_str(), &before), 0);
            const uitest::PipeOpener opener(file);
            EXPECT_FALSE(store.Flush());
            EXPECT_NE(store.Error().find(file + " " + named), std::string::npos) << store.Error();
            EXPECT_EQ(opener.ReadersLetGo(), 0) << "the pipe was opened";
            struct stat after {};
            ASSERT_EQ(::stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(ReadFile(SettingsFile()), huge);
            }
        }
        QDir(SettingsFile()).removeRecursively();
        QFile::remove(SettingsFile());
    }
    // A settings file just within the limit is read.
    WriteFile(SettingsFile(), "[General]\nintWidth=800\n" +
                                  QByteArray(static_cast<qsizetype>(corva::kMaxSettingsFileBytes) - 40, ';') + "\n");
    SettingsStore store(kKey);
    uint32_t width = 0;
    EXPECT_TRUE(store.ReadDword("intWidth", width)) << store.Error();
    EXPECT_EQ(width, 800u);
}

// A name the copy of a damaged file would take that holds a pipe, a folder or a file of
// another size is passed over (reading a pipe holds the program for ever): the copy takes the
// next name.
TEST_F(SettingsStoreTest, DamagedCopyPassesOverANameHoldingAPipe)
{
    WriteRaw("broken=\"open\n");
    const QString copy = SettingsFile() + QStringLiteral(".damaged");
    ASSERT_TRUE(uitest::PipeOpener::Make(QFile::encodeName(copy).toStdString()));
    const uitest::PipeOpener opener(QFile::encodeName(copy).toStdString());
    SettingsStore store(kKey);
    std::string error;
    EXPECT_EQ(store.KeepDamagedCopy({}, nullptr, &error), QFile::encodeName(copy + QStringLiteral("-2")).toStdString())
        << error;
    EXPECT_EQ(opener.ReadersLetGo(), 0) << "the pipe was opened";
    EXPECT_EQ(ReadFile(copy + QStringLiteral("-2")), ReadFile(SettingsFile()));
}

// A settings file that is a symbolic link (kept elsewhere, linked in) stays a link through
// every save: the file it leads to takes the new contents, its folder the new file. Relative
// links, a chain of links and a link whose file does not exist yet alike.
TEST_F(SettingsStoreTest, ASettingsFileThatIsALinkStaysALink)
{
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    ASSERT_TRUE(QDir().mkpath(dir_.path() + QStringLiteral("/kept/deeper")));
    const QString kept = dir_.path() + QStringLiteral("/kept");
    const struct {
        const char* kind;
        std::vector<std::pair<QString, QString>> links;  // link -> what it holds
        QString target;
        bool exists;
    } cases[] = {
        {"absolute", {{SettingsFile(), kept + QStringLiteral("/a.conf")}}, kept + QStringLiteral("/a.conf"), true},
        {"relative", {{SettingsFile(), QStringLiteral("../../kept/b.conf")}}, kept + QStringLiteral("/b.conf"), true},
        {"chain",
         {{SettingsFile(), kept + QStringLiteral("/c-link.conf")}, {kept + QStringLiteral("/c-link.conf"),
                                                                    QStringLiteral("deeper/c.conf")}},
         kept + QStringLiteral("/deeper/c.conf"),
         true},
        {"dangling", {{SettingsFile(), kept + QStringLiteral("/d.conf")}}, kept + QStringLiteral("/d.conf"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.exists)
            WriteFile(c.target, "[General]\nintWidth=800\n");
        for (const auto& [link, to] : c.links) {
            QFile::remove(link);
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()), 0);
        }
        {
            SettingsStore store(kKey);
            ASSERT_TRUE(store.IsOpen()) << store.Error();
            ASSERT_TRUE(store.WriteDword("intHeight", 600));
            ASSERT_TRUE(store.Flush()) << store.Error();
        }
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
            EXPECT_EQ(std::filesystem::read_symlink(QFile::encodeName(link).toStdString()).string(),
                      QFile::encodeName(to).toStdString());
        }
        EXPECT_EQ(ReadFile(c.target), c.exists ? "[General]\nintWidth=800\nintHeight=600\n" : "[General]\nintHeight=600\n");
        EXPECT_TRUE(QDir(QFileInfo(c.target).absolutePath())
                        .entryList({QStringLiteral(".*.new-*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
        QFile::remove(c.target);
    }
}

}  // namespace
