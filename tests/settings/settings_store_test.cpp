#include "corvalink/platform/settings_store.h"
#include "sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <csignal>
#include <cstdint>
#include <sys/resource.h>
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

}  // namespace
