// Both programs' settings files damaged by hand or cut short: what one line holds never
// changes what another line reads, a line that does not read (and every setting it hides)
// is named, and a password is the one stored or named and not used, never another value.
//
// The mutation sweep writes a file of each program that holds every setting, both kinds of
// sealed password included, changes it one byte at a time (a quotation mark, a backslash,
// "[", "]", "=", ";", NUL, CR, LF, a byte above 0x7F, the byte deleted) and cuts it at every
// length, and checks each variant through a start, the save at exit and another start. The
// test runs a fixed sample of the variants; SETTINGS_MUTATIONS=all runs every one
// (tests/settings/mutation_sweep.sh).
#include "flashwright/regconfigtzkupdate.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "sandbox.h"
#include "told.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One start of a program and its save at exit: every setting as text, and what was told.
struct Start {
    std::map<std::string, std::string> values;
    std::string told;
};

// A program's settings as the sweep needs them.
struct Program {
    const char* app;                      // the file's name
    std::function<void()> saveGood;       // a run that sets every setting to a value of its own
    std::function<Start()> run;             // one start and its exit
    std::vector<std::string> passwords;   // the sealed ones
    std::map<std::string, std::string> defaults;
};

const char* const kDevicePassword = "Kestrel-44";   // ten characters: its seal needs no quotation marks
const char* const kDatabasePassword = "Sealed-7";   // its seal ends in "=", so it is quoted
const char* const kGlobalPassword = "Global-pw1";

template <typename Settings>
void Fields(Settings& s, std::map<std::string, std::string>& out);

template <>
void Fields(CRegConfigTZKUpdate& s, std::map<std::string, std::string>& out)
{
    const std::pair<const char*, int32_t*> ints[] = {
        {"intMainDialogWidth", &s.intMainDialogWidth},       {"intMainDialogHeight", &s.intMainDialogHeight},
        {"intColumnWidthFamily", &s.intColumnWidthFamily},   {"intColumnWidthName", &s.intColumnWidthName},
        {"intColumnWidthCPU", &s.intColumnWidthCPU},         {"intColumnWidthVersion", &s.intColumnWidthVersion},
        {"intColumnWidthIP", &s.intColumnWidthIP},           {"intColumnWidthMAC", &s.intColumnWidthMAC},
        {"intColumnWidthStatus", &s.intColumnWidthStatus},   {"intColumnWidthProgress", &s.intColumnWidthProgress},
    };
    for (const auto& [name, field] : ints)
        out[name] = std::to_string(*field);
    const std::pair<const char*, uint32_t*> words[] = {
        {"intMcastOnly", &s.intMcastOnly},     {"intEnableDirectBroadcasts", &s.intEnableDirectBroadcasts},
        {"intEnableRangeExam", &s.intEnableRangeExam}, {"intEnableHosts", &s.intEnableHosts},
        {"intDatabasePort", &s.intDatabasePort},
    };
    for (const auto& [name, field] : words)
        out[name] = std::to_string(*field);
    out["strLastFolder"] = s.strLastFolder;
    out["strPassword"] = s.strPassword;
    out["strDatabasePassword"] = s.strDatabasePassword;
    out["strDatabaseServer"] = s.strDatabaseServer;
    out["strDatabaseAccount"] = s.strDatabaseAccount;
    out["strDatabaseName"] = s.strDatabaseName;
}

template <>
void Fields(CRegConfigTrawlmark& s, std::map<std::string, std::string>& out)
{
    out["strGlobalPasswordEnabled"] = s.strGlobalPasswordEnabled;
    out["intMainDialogWidth"] = std::to_string(s.intMainDialogWidth);
    out["intMainDialogHeight"] = std::to_string(s.intMainDialogHeight);
    out["intMcastOnly"] = std::to_string(s.intMcastOnly);
    out["intEnableDirectBroadcasts"] = std::to_string(s.intEnableDirectBroadcasts);
    out["intEnableRangeExam"] = std::to_string(s.intEnableRangeExam);
    out["intEnableHosts"] = std::to_string(s.intEnableHosts);
    out["intGlobalPasswordSaved"] = std::to_string(s.intGlobalPasswordSaved);
}

template <typename Settings>
Start RunOnce()
{
    Start run;
    Told told;
    {
        Settings settings;
        Fields(settings, run.values);
    }
    run.told = told.All();
    return run;
}

// Every setting's default: what a start from an empty file gives.
template <typename Settings>
std::map<std::string, std::string> DefaultsOf()
{
    Told quiet;
    Settings settings;
    std::map<std::string, std::string> defaults;
    Fields(settings, defaults);
    return defaults;
}

Program Flashwright()
{
    Program p;
    p.app = "TZKUpdate";
    p.saveGood = [] {
        CRegConfigTZKUpdate s;
        int32_t* ints[] = {&s.intMainDialogWidth,   &s.intMainDialogHeight, &s.intColumnWidthFamily,
                           &s.intColumnWidthName,   &s.intColumnWidthCPU,   &s.intColumnWidthVersion,
                           &s.intColumnWidthIP,     &s.intColumnWidthMAC,   &s.intColumnWidthStatus,
                           &s.intColumnWidthProgress};
        int32_t n = 101;
        for (int32_t* field : ints)
            *field = n++;
        s.intMainDialogHeight = -7;
        s.intMcastOnly = 1;
        s.intEnableDirectBroadcasts = 1;
        s.intEnableRangeExam = 2;
        s.intEnableHosts = 3;
        s.intDatabasePort = 3307;
        s.strLastFolder = "/srv/fw";
        s.strPassword = kDevicePassword;
        s.strDatabasePassword = kDatabasePassword;
        s.strDatabaseServer = "db-hall.example";
        s.strDatabaseAccount = "station_caf\xE9";  // Latin-1, as the dialog holds it
        s.strDatabaseName = "product_test";
    };
    p.run = RunOnce<CRegConfigTZKUpdate>;
    p.passwords = {"strPassword", "strDatabasePassword"};
    p.defaults = DefaultsOf<CRegConfigTZKUpdate>();
    return p;
}

Program Trawlmark()
{
    Program p;
    p.app = "Trawlmark";
    p.saveGood = [] {
        CRegConfigTrawlmark s;
        s.strGlobalPasswordEnabled = kGlobalPassword;
        s.intMainDialogWidth = 900;
        s.intMainDialogHeight = 640;
        s.intMcastOnly = 1;
        s.intEnableDirectBroadcasts = 1;
        s.intEnableRangeExam = 1;
        s.intEnableHosts = 1;
        s.intGlobalPasswordSaved = 1;
    };
    p.run = RunOnce<CRegConfigTrawlmark>;
    p.passwords = {"strGlobalPasswordEnabled"};
    p.defaults = DefaultsOf<CRegConfigTrawlmark>();
    return p;
}

// The file's lines as [begin, end) byte ranges, the line end included, and the setting each
// holds ("" for a header or a blank line).
struct LineSpan {
    qsizetype begin;
    qsizetype end;
    std::string name;
};

std::vector<LineSpan> Spans(const QByteArray& file)
{
    std::vector<LineSpan> spans;
    qsizetype begin = 0;
    while (begin < file.size()) {
        qsizetype end = file.indexOf('\n', begin);
        end = end < 0 ? file.size() : end + 1;
        const QByteArray line = file.mid(begin, end - begin);
        const qsizetype eq = line.indexOf('=');
        spans.push_back({begin, end, line.startsWith('[') || eq < 0 ? std::string() : line.left(eq).toStdString()});
        begin = end;
    }
    return spans;
}

// One damaged file: the good one with byte `at` replaced by `by` (or deleted), or cut to
// `at` bytes.
struct Variant {
    enum Kind { Replace, Delete, Cut } kind;
    qsizetype at;
    char by;
};

const char kReplacements[] = {'"', '\\', '[', ']', '=', ';', '\0', '\r', '\n', '\xE5'};

std::vector<Variant> AllVariants(const QByteArray& good)
{
    std::vector<Variant> all;
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (const char by : kReplacements)
            if (good.at(at) != by)
                all.push_back({Variant::Replace, at, by});
        all.push_back({Variant::Delete, at, 0});
    }
    for (qsizetype at = 0; at < good.size(); ++at)
        all.push_back({Variant::Cut, at, 0});
    return all;
}

QByteArray Apply(const QByteArray& good, const Variant& v)
{
    QByteArray bytes = good;
    switch (v.kind) {
    case Variant::Replace:
        bytes[v.at] = v.by;
        break;
    case Variant::Delete:
        bytes.remove(v.at, 1);
        break;
    case Variant::Cut:
        bytes.truncate(v.at);
        break;
    }
    return bytes;
}

std::string Describe(const Variant& v, const QByteArray& good)
{
    const char* kinds[] = {"byte replaced", "byte deleted", "file cut"};
    std::string text = std::string(kinds[v.kind]) + " at " + std::to_string(v.at);
    if (v.kind == Variant::Replace)
        text += " by 0x" + QByteArray(1, v.by).toHex().toStdString();
    if (v.at < good.size())
        text += " (was 0x" + QByteArray(1, good.at(v.at)).toHex().toStdString() + ")";
    return text;
}

class SettingsLines : public SettingsSandbox {
protected:
    QString File(const Program& p) const { return SettingsFile(p.app); }
    std::string FileName(const Program& p) const { return QFile::encodeName(File(p)).toStdString(); }

    // Puts `bytes` in place of the program's settings file, with no copy beside it.
    void Place(const Program& p, const QByteArray& bytes)
    {
        QDir folder(config_ + QStringLiteral("/Quorvane"));
        for (const QString& name : folder.entryList({QLatin1String(p.app) + QStringLiteral(".conf*")}, QDir::Files))
            folder.remove(name);
        WriteFile(File(p), bytes);
    }

    // What the program reads from a file holding only `lines` (in its group).
    Start Alone(const Program& p, const QByteArray& lines)
    {
        Place(p, "[General]\n" + lines);
        return p.run();
    }

    // Checks one damaged file through a start, the save at exit and another start.
    void Check(const Program& p, const QByteArray& good, const std::map<std::string, std::string>& stored,
               const Variant& v)
    {
        SCOPED_TRACE(std::string(p.app) + ": " + Describe(v, good));
        const QByteArray damaged = Apply(good, v);
        const std::vector<LineSpan> spans = Spans(good);
        // The lines the damage touched: the one holding the byte, the next one too when the
        // byte was its line end (the two lines join); every line from the cut on.
        std::set<std::string> touched;
        std::set<std::string> removed;  // cut off whole: missing as if never stored
        bool headerTouched = false;
        qsizetype from = -1;  // the touched lines' bytes, in the good file
        qsizetype to = 0;
        std::set<int> touchedNumbers;  // in the damaged file: where the message may name them
        for (size_t i = 0; i < spans.size(); ++i) {
            const LineSpan& s = spans[i];
            const bool hit = v.kind == Variant::Cut ? s.end > v.at
                                                    : (v.at >= s.begin && v.at < s.end) ||
                                                          (i > 0 && spans[i - 1].end - 1 == v.at);
            if (!hit)
                continue;
            if (from < 0)
                from = s.begin;
            to = s.end;
            if (v.kind == Variant::Cut && s.begin >= v.at)
                removed.insert(s.name);
            if (s.name.empty())
                headerTouched = headerTouched || good.mid(s.begin, 1) == "[";
            else
                touched.insert(s.name);
            touchedNumbers.insert(static_cast<int>(i) + 1);
            touchedNumbers.insert(static_cast<int>(i) + 2);  // a line end put inside it
        }
        // A setting counts as named when the text names it, a touched line, or a setting of a
        // touched line (two lines joined are named as the first one's setting).
        const auto named = [&](const std::string& told, const std::string& name) {
            const auto namesSetting = [&](const std::string& n) {
                return Has(told, n + " (line") || Has(told, n + ":");
            };
            if (namesSetting(name))
                return true;
            for (const std::string& other : touched)
                if (namesSetting(other))
                    return true;
            for (int n : touchedNumbers)
                if (Has(told, "line " + std::to_string(n) + ":") || Has(told, "(line " + std::to_string(n) + ")"))
                    return true;
            return false;
        };

        Place(p, damaged);
        const Start first = p.run();
        EXPECT_EQ(first.told.find('\0'), std::string::npos);
        // What cannot be read is kept beside as it was.
        if (Has(first.told, ".damaged")) {
            EXPECT_EQ(ReadFile(File(p) + QStringLiteral(".damaged")), damaged);
        }
        const Start second = p.run();

        std::optional<Start> alone;
        for (const auto& [name, value] : stored) {
            SCOPED_TRACE(name);
            const bool isPassword = std::find(p.passwords.begin(), p.passwords.end(), name) != p.passwords.end();
            const bool lineTouched = touched.count(name) > 0;
            if (isPassword) {
                // The one stored, or named and not used: never another value.
                for (const Start* r : {&first, &second}) {
                    const std::string& got = r->values.at(name);
                    EXPECT_TRUE(got == value || got == p.defaults.at(name)) << "another password";
                    if (got != value && removed.count(name) == 0) {
                        EXPECT_TRUE(named(first.told, name)) << "a password not used without a word\n" << first.told;
                    }
                }
                continue;
            }
            if (removed.count(name))
                continue;  // cut off whole: missing, as if never stored
            if (!lineTouched && !headerTouched) {
                EXPECT_EQ(first.values.at(name), value) << "an untouched line read otherwise\n" << first.told;
                EXPECT_EQ(second.values.at(name), value) << "an untouched line lost at the save\n" << second.told;
                continue;
            }
            // The touched line (or one below a touched header): as stored, named, or what the
            // line reads on its own.
            const std::string& got = first.values.at(name);
            if (got == value || named(first.told, name))
                continue;
            if (!lineTouched) {
                ADD_FAILURE() << "a setting below a damaged header read otherwise, unnamed\n" << first.told;
                continue;
            }
            if (!alone) {
                // The touched lines as the damage left them.
                const qsizetype end = std::min(damaged.size(), to + damaged.size() - good.size());
                alone = Alone(p, damaged.mid(from, std::max<qsizetype>(0, end - from)));
            }
            EXPECT_EQ(got, alone->values.at(name)) << "the touched line read otherwise than on its own\n"
                                                   << first.told;
        }
    }

    void Sweep(const Program& p)
    {
        ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
        p.saveGood();
        const QByteArray good = ReadFile(File(p));
        ASSERT_FALSE(good.isEmpty());
        const Start clean = p.run();
        ASSERT_EQ(clean.told, "") << "the good file reads cleanly";
        for (const std::string& name : p.passwords)
            ASSERT_NE(clean.values.at(name), p.defaults.at(name));
        const std::map<std::string, std::string> stored = clean.values;
        const std::vector<Variant> all = AllVariants(good);
        const char* mode = std::getenv("SETTINGS_MUTATIONS");
        const bool every = mode && std::string(mode) == "all";
        // The sample: a fixed stride through every kind of change at every part of the file.
        const size_t stride = every ? 1 : 53;
        size_t checked = 0;
        for (size_t i = 0; i < all.size(); i += stride) {
            Check(p, good, stored, all[i]);
            ++checked;
            if (HasFailure())
                return;
        }
        std::printf("%s: %zu of %zu damaged files checked\n", p.app, checked, all.size());
    }
};

TEST_F(SettingsLines, EveryByteChangeAndEveryCutOfTheUpdateProgramsFileStaysInItsLine)
{
    Sweep(Flashwright());
}

TEST_F(SettingsLines, EveryByteChangeAndEveryCutOfTheConfigurationProgramsFileStaysInItsLine)
{
    Sweep(Trawlmark());
}

// The faults found by hand, each in both programs' terms: what the damaged line must not do
// to the others, and that it is named once.
struct HandEdit {
    const char* what;
    bool trawlmark;
    std::function<QByteArray(const QByteArray&)> edit;
    std::vector<std::string> named;    // parts of the one text told; none: nothing is told
    std::set<std::string> unread;      // settings that read as their defaults
    bool copy;                         // the file is kept beside as it was
};

QByteArray Replaced(const QByteArray& file, const char* from, const QByteArray& to)
{
    QByteArray out = file;
    const qsizetype at = out.indexOf(from);
    EXPECT_GE(at, 0) << from;
    return at < 0 ? out : out.replace(at, qsizetype(strlen(from)), to);
}

// The file cut inside its last line, `keep` bytes of that line left.
QByteArray CutInLastLine(const QByteArray& file, qsizetype keep)
{
    const qsizetype start = file.lastIndexOf('\n', file.size() - 2) + 1;
    return file.left(start + keep);
}

TEST_F(SettingsLines, DamageInOneLineIsNamedAndLeavesTheOthersAsStored)
{
    const std::vector<HandEdit> edits = {
        {"a quotation mark in a name", false,
         [](const QByteArray& f) { return Replaced(f, "strDatabaseAccount=", "strDatabase\"Account="); },
         {"strDatabase\"Account (line", "never closes"}, {"strDatabaseAccount"}, true},
        {"a quotation mark before a name", false,
         [](const QByteArray& f) { return Replaced(f, "intColumnWidthCPU=", "\"intColumnWidthCPU="); },
         {"\"intColumnWidthCPU (line"}, {"intColumnWidthCPU"}, true},
        {"a comment line ended by a lone CR before a quotation mark", false,
         [](const QByteArray& f) { return Replaced(f, "[General]\n", "[General]\n; note\r\"y\n"); },
         {"line 3: a quotation mark opens a text that never closes"}, {}, true},
        {"a quotation mark in the group header", false,
         [](const QByteArray& f) { return Replaced(f, "[General]", "[Gen\"eral]"); },
         {"line 1: a quotation mark opens a text that never closes"}, {}, true},
        {"the group header cut", false, [](const QByteArray& f) { return Replaced(f, "[General]", "[Gener"); },
         {"line 1: the group header has no closing \"]\""}, {}, true},
        {"a line's first letter turned into \"[\"", false,
         [](const QByteArray& f) { return Replaced(f, "intColumnWidthIP=", "[ntColumnWidthIP="); },
         {"the group header has no closing \"]\""}, {"intColumnWidthIP"}, true},
        {"a line end deleted after the group header", false,
         [](const QByteArray& f) { return Replaced(f, "[General]\n", "[General]"); },
         {"line 1: the group header holds more after its closing \"]\""}, {"intColumnWidthCPU"}, true},
        {"a quotation mark in a name (the configuration program)", true,
         [](const QByteArray& f) { return Replaced(f, "intMainDialogHeight=", "intMain\"DialogHeight="); },
         {"intMain\"DialogHeight (line"}, {"intMainDialogHeight"}, true},
        {"a byte-order mark before the first line", false, [](const QByteArray& f) { return "\xEF\xBB\xBF" + f; },
         {}, {}, false},
        {"old Mac line ends (CR only)", false,
         [](const QByteArray& f) {
             QByteArray out = f;
             return out.replace('\n', '\r');
         },
         {}, {}, false},
        {"a byte-order mark and CR LF line ends (the configuration program)", true,
         [](const QByteArray& f) {
             QByteArray out = f;
             return "\xEF\xBB\xBF" + out.replace("\n", "\r\n");
         },
         {}, {}, false},
        {"a zero byte in the name of a line that does not read", false,
         [](const QByteArray& f) { return Replaced(f, "[General]\n", QByteArray("[General]\nab\0cd=x\n", 18)); },
         {"ab\\x00cd (line 2): the line holds a zero byte"}, {}, true},
        {"an unquoted seal cut short (the file's last line)", false,
         [](const QByteArray& f) { return CutInLastLine(f, 40); }, {"strPassword (line"}, {"strPassword"}, true},
        {"the last line cut right after its \"(\"", false,
         [](const QByteArray& f) { return CutInLastLine(f, qsizetype(strlen("strPassword=@ByteArray("))); },
         {"strPassword (line"}, {"strPassword"}, true},
        {"the last line cut right after its \"=\"", false,
         [](const QByteArray& f) { return CutInLastLine(f, qsizetype(strlen("strPassword="))); },
         {"strPassword (line", "a password is not taken from it"}, {"strPassword"}, true},
        {"the seal's \"@\" replaced", false,
         [](const QByteArray& f) { return Replaced(f, "strPassword=@", "strPassword=x"); },
         {"strPassword (line", "part of a sealed value"}, {"strPassword"}, true},
        {"the line end before the password turned into \";\" (the configuration program)", true,
         [](const QByteArray& f) { return Replaced(f, "\nstrGlobalPasswordEnabled=", ";strGlobalPasswordEnabled="); },
         {"intMcastOnly (line", "strGlobalPasswordEnabled (line", "its line end before it is missing"},
         {"intMcastOnly", "strGlobalPasswordEnabled"}, true},
        {"an unquoted seal cut short (the configuration program)", true,
         [](const QByteArray& f) { return CutInLastLine(f, 45); }, {"strGlobalPasswordEnabled (line"},
         {"strGlobalPasswordEnabled"}, true},
    };
    const Program flashwright = Flashwright();
    const Program trawlmark = Trawlmark();
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    for (const HandEdit& e : edits) {
        SCOPED_TRACE(e.what);
        const Program& p = e.trawlmark ? trawlmark : flashwright;
        Place(p, QByteArray());
        p.saveGood();
        const QByteArray good = ReadFile(File(p));
        const Start clean = p.run();
        const QByteArray damaged = e.edit(good);
        Place(p, damaged);
        const Start first = p.run();
        if (e.named.empty()) {
            EXPECT_EQ(first.told, "");
        } else {
            EXPECT_TRUE(Has(first.told, FileName(p))) << first.told;
            for (const std::string& part : e.named)
                EXPECT_TRUE(Has(first.told, part)) << part << "\n" << first.told;
            EXPECT_EQ(first.told.find('\0'), std::string::npos);
        }
        EXPECT_EQ(Has(first.told, FileName(p) + ".damaged"), e.copy) << first.told;
        EXPECT_EQ(QFileInfo::exists(File(p) + QStringLiteral(".damaged")), e.copy);
        if (e.copy) {
            EXPECT_EQ(ReadFile(File(p) + QStringLiteral(".damaged")), damaged);
        }
        const Start second = p.run();
        for (const auto& [name, value] : clean.values) {
            const std::string& expected = e.unread.count(name) ? p.defaults.at(name) : value;
            EXPECT_EQ(first.values.at(name), expected) << name;
            EXPECT_EQ(second.values.at(name), expected) << name << " after the save";
        }
        EXPECT_EQ(second.told, "") << "the next start finds a clean file";
    }
}

// A group header that names another group than the program's: every setting below it is
// named, by name, at every start, and none of them is replaced by a default or lost.
TEST_F(SettingsLines, EverySettingBelowAHeaderOfAnotherGroupIsNamedAtEveryStartAndKept)
{
    const char* const headers[] = {"[Genxral]", "[Gen\\ral]"};
    const Program p = Flashwright();
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        Place(p, QByteArray());
        p.saveGood();
        const QByteArray good = ReadFile(File(p));
        const Start clean = p.run();
        Place(p, Replaced(good, "[General]", header));
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
            const Start run = p.run();
            for (const auto& [name, value] : clean.values) {
                EXPECT_TRUE(Has(run.told, name + " (line")) << name << "\n" << run.told;
                EXPECT_EQ(run.values.at(name), p.defaults.at(name)) << name;
            }
            EXPECT_TRUE(Has(run.told, "where the program does not look for it")) << run.told;
        }
        // Nothing the person stored is lost: the sealed passwords are still in the file.
        const QByteArray now = ReadFile(File(p));
        for (const char* sealed : {"strPassword=", "strDatabasePassword="}) {
            const qsizetype at = good.indexOf(sealed);
            const QByteArray line = good.mid(at, good.indexOf('\n', at) - at);
            EXPECT_TRUE(now.contains(line)) << sealed << "\n" << now.toStdString();
        }
    }
}

}  // namespace
