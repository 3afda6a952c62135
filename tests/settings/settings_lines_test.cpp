// Both programs' settings files damaged by hand or cut short: what one line holds never
// changes what another line reads, a line that does not read (and every setting it hides)
// is named and stays in the file as it stands, and a password is the one stored or named
// and not used, never another value.
//
// The mutation sweep writes a file of each program that holds every setting, both kinds of
// sealed password included, puts every byte value from 0x00 to 0xFF in place of each byte
// and before each byte, cuts it at every length, and adds seeded files with two or three
// bytes changed in different lines and seeded files with a seal damaged in two or three
// places; it checks each variant through a start, the save at exit and another start. The
// test runs a fixed sample of the single changes, every cut, 200 seeded files and 100 seeded
// seals; SETTINGS_MUTATIONS=all runs every single change, SETTINGS_SEEDED=N and
// SETTINGS_SEED=S set the seeded ones (tests/settings/mutation_sweep.sh).
#include "flashwright/regconfigtzkupdate.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "sandbox.h"
#include "told.h"

#include <QDir>
#include <QFileInfo>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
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
    out["strGlobalPasswordRefusedBy"] = s.strGlobalPasswordRefusedBy;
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

// One change of the good file: byte `at` replaced by `by`, `by` inserted before byte `at`,
// or the file cut to `at` bytes.
struct Edit {
    enum Kind { Replace, Insert, Cut } kind;
    qsizetype at;
    char by;
};

// One damaged file: its changes, each in a line of its own (and not in the line after
// another's), in the order of their places.
using Variant = std::vector<Edit>;

// Every byte value in place of every byte and inserted before every byte (and at the end),
// and every cut.
std::vector<Variant> SingleEdits(const QByteArray& good)
{
    std::vector<Variant> all;
    for (qsizetype at = 0; at <= good.size(); ++at)
        for (int by = 0; by < 256; ++by) {
            if (at < good.size() && good.at(at) != static_cast<char>(by))
                all.push_back({{Edit::Replace, at, static_cast<char>(by)}});
            all.push_back({{Edit::Insert, at, static_cast<char>(by)}});
        }
    for (qsizetype at = 0; at < good.size(); ++at)
        all.push_back({{Edit::Cut, at, 0}});
    return all;
}

// A seed's generator: the same changes on any machine.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// `count` files with two or three bytes changed (replaced by any byte, or one inserted), each
// in another line, no two in neighbouring lines, from `seed`.
std::vector<Variant> SeededEdits(const QByteArray& good, uint64_t seed, size_t count)
{
    const std::vector<LineSpan> spans = Spans(good);
    std::vector<Variant> all;
    uint64_t state = seed;
    while (all.size() < count) {
        const size_t edits = 2 + SplitMix(state) % 2;
        std::set<size_t> lines;
        for (int tries = 0; lines.size() < edits && tries < 100; ++tries) {
            const size_t line = SplitMix(state) % spans.size();
            if (!lines.count(line) && !lines.count(line + 1) && (line == 0 || !lines.count(line - 1)))
                lines.insert(line);
        }
        if (lines.size() < edits)
            continue;
        Variant v;
        for (const size_t line : lines) {
            const LineSpan& span = spans[line];
            const qsizetype at = span.begin + static_cast<qsizetype>(SplitMix(state) % (span.end - span.begin));
            const char by = static_cast<char>(SplitMix(state) & 0xFF);
            const bool insert = SplitMix(state) % 2 == 0;
            if (!insert && good.at(at) == by)
                continue;
            v.push_back({insert ? Edit::Insert : Edit::Replace, at, by});
        }
        if (v.size() == edits)
            all.push_back(v);
    }
    return all;
}

// `count` files whose sealed passwords are damaged in two or three places of one seal's line
// (bytes replaced by any byte, or inserted), from `seed`.
std::vector<Variant> SealEdits(const QByteArray& good, const std::vector<std::string>& passwords, uint64_t seed,
                               size_t count)
{
    std::vector<LineSpan> seals;
    for (const LineSpan& span : Spans(good))
        if (std::find(passwords.begin(), passwords.end(), span.name) != passwords.end())
            seals.push_back(span);
    std::vector<Variant> all;
    uint64_t state = seed;
    while (!seals.empty() && all.size() < count) {
        const LineSpan& span = seals[SplitMix(state) % seals.size()];
        const qsizetype value = span.begin + qsizetype(span.name.size()) + 1;  // after its "="
        const size_t edits = 2 + SplitMix(state) % 2;
        std::set<qsizetype> places;
        while (places.size() < edits)
            places.insert(value + static_cast<qsizetype>(SplitMix(state) % (span.end - 1 - value)));
        Variant v;
        for (const qsizetype at : places) {
            const char by = static_cast<char>(SplitMix(state) & 0xFF);
            const bool insert = SplitMix(state) % 2 == 0;
            v.push_back({insert || good.at(at) == by ? Edit::Insert : Edit::Replace, at, by});
        }
        all.push_back(v);
    }
    return all;
}

// `bytes` with the changes made that fall in [from, to) of the good file.
QByteArray Apply(const QByteArray& good, const Variant& v, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = good.size() + 1;
    QByteArray bytes = good.mid(from, std::min(to, good.size()) - from);
    for (auto e = v.rbegin(); e != v.rend(); ++e) {
        if (e->at < from || e->at >= to)
            continue;
        const qsizetype at = e->at - from;
        switch (e->kind) {
        case Edit::Replace:
            bytes[at] = e->by;
            break;
        case Edit::Insert:
            bytes.insert(at, e->by);
            break;
        case Edit::Cut:
            bytes.truncate(at);
            break;
        }
    }
    return bytes;
}

std::string Describe(const Variant& v, const QByteArray& good)
{
    const char* kinds[] = {"byte replaced", "byte inserted", "file cut"};
    std::string text;
    for (const Edit& e : v) {
        text += (text.empty() ? "" : "; ") + std::string(kinds[e.kind]) + " at " + std::to_string(e.at);
        if (e.kind != Edit::Cut)
            text += " by 0x" + QByteArray(1, e.by).toHex().toStdString();
        if (e.at < good.size())
            text += " (was 0x" + QByteArray(1, good.at(e.at)).toHex().toStdString() + ")";
    }
    return text;
}

// The lines of `bytes` with their line ends.
std::vector<QByteArray> LinesOf(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes.at(i) == '\n' || (bytes.at(i) == '\r' && (i + 1 == bytes.size() || bytes.at(i + 1) != '\n'))) {
            lines.push_back(bytes.mid(begin, i + 1 - begin));
            begin = i + 1;
        }
    if (begin < bytes.size())
        lines.push_back(bytes.mid(begin));
    return lines;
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

    // The file the save left: every line of the damaged file as it stood, in its order, and
    // besides them only lines of the program's own settings that the file did not hold (and
    // a header for them).
    void CheckKept(const Program& p, const QByteArray& damaged, const QByteArray& saved)
    {
        EXPECT_FALSE(saved.contains("@Invalid()")) << saved.toStdString();
        const std::vector<QByteArray> before = LinesOf(damaged);
        const std::vector<QByteArray> after = LinesOf(saved);
        size_t b = 0;
        for (const QByteArray& line : after) {
            const bool last = b + 1 == before.size();
            if (b < before.size() && (line == before[b] || (last && line.chopped(1) == before[b]))) {
                ++b;
                continue;
            }
            const qsizetype eq = line.indexOf('=');
            const bool added = line == "[General]\n" ||
                               (eq > 0 && p.defaults.count(line.left(eq).toStdString()) > 0);
            EXPECT_TRUE(added) << "a line the save changed or added: " << line.toStdString();
        }
        EXPECT_EQ(b, before.size()) << "a line of the damaged file is gone from it:\n" << saved.toStdString();
    }

    // The copy kept beside a damaged file: the file as it stood, but for a line that may hold
    // a password in readable text (a password's line that holds no whole seal, a line with a
    // password's name damaged or split), which stands as a comment naming it: by the
    // password's name where that stands whole before its "=", else by the line's number.
    void ExpectCopyOf(const Program& p, const QByteArray& good, const QByteArray& damaged)
    {
        const std::vector<QByteArray> copy = LinesOf(ReadFile(File(p) + QStringLiteral(".damaged")));
        const std::vector<QByteArray> lines = LinesOf(damaged);
        const std::vector<QByteArray> goodLines = LinesOf(good);
        ASSERT_EQ(copy.size(), lines.size()) << "the copy is not the file as it stood";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (copy[i] == lines[i])
                continue;
            bool leftOut = false;
            for (const std::string& name : p.passwords)
                leftOut = leftOut || (copy[i].startsWith("; " + QByteArray::fromStdString(name) +
                                                         ": left out of this copy") &&
                                      lines[i].contains(QByteArray::fromStdString(name)));
            // By number: a line the damage made (none of the good file's) or one that names a
            // password in any case.
            const QByteArray lower = lines[i].toLower();
            const bool damagedLine =
                std::find(goodLines.begin(), goodLines.end(), lines[i]) == goodLines.end();
            leftOut = leftOut || (copy[i].startsWith("; line " + QByteArray::number(qulonglong(i + 1)) +
                                                     ": left out of this copy") &&
                                  (damagedLine || lower.contains("pass") || lower.contains("pwd")));
            EXPECT_TRUE(leftOut) << "line " << i + 1 << " of the copy: " << copy[i].toStdString();
        }
    }

    // Checks one damaged file through a start, the save at exit and another start.
    void Check(const Program& p, const QByteArray& good, const std::map<std::string, std::string>& stored,
               const Variant& v)
    {
        SCOPED_TRACE(std::string(p.app) + ": " + Describe(v, good));
        const QByteArray damaged = Apply(good, v);
        const std::vector<LineSpan> spans = Spans(good);
        // The lines each change touched: the one holding the byte, the next one too when the
        // byte was its line end (the two lines join); every line from the cut on.
        std::set<std::string> touched;
        std::set<std::string> removed;  // cut off whole: missing as if never stored
        bool headerTouched = false;
        QByteArray pieces;   // the touched lines as the damage left them, each on its own
        std::set<int> touchedNumbers;  // in the damaged file: where the message may name them
        int shift = 0;       // lines the changes before added
        for (const Edit& e : v) {
            qsizetype from = -1;
            qsizetype to = 0;
            for (size_t i = 0; i < spans.size(); ++i) {
                const LineSpan& s = spans[i];
                const bool hit = e.kind == Edit::Cut ? s.end > e.at
                                                     : (e.at >= s.begin && e.at < s.end) ||
                                                           (i > 0 && spans[i - 1].end - 1 == e.at);
                if (!hit)
                    continue;
                if (from < 0)
                    from = s.begin;
                to = s.end;
                if (e.kind == Edit::Cut && s.begin >= e.at)
                    removed.insert(s.name);
                if (s.name.empty())
                    headerTouched = headerTouched || good.mid(s.begin, 1) == "[";
                else
                    touched.insert(s.name);
                for (int extra = -1; extra <= 2; ++extra)  // a line end put inside it, or taken out
                    touchedNumbers.insert(static_cast<int>(i) + 1 + shift + extra);
            }
            if (e.kind == Edit::Insert && e.at == good.size())
                from = to = good.size();
            if (from < 0)
                continue;
            QByteArray piece = Apply(good, {e}, from, to);
            if (!piece.endsWith('\n') && !piece.endsWith('\r'))
                piece += '\n';
            pieces += piece;
            if (e.kind == Edit::Insert && (e.by == '\n' || e.by == '\r'))
                ++shift;
            if (e.kind == Edit::Replace && (e.by == '\n' || e.by == '\r') && good.at(e.at) != '\n')
                ++shift;
            if (e.kind == Edit::Replace && good.at(e.at) == '\n' && e.by != '\r')
                --shift;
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
        // A value whose line the file ends inside is named as cut short, not read shortened.
        if (v.size() == 1 && v[0].kind == Edit::Cut)
            for (const LineSpan& s : spans)
                if (!s.name.empty() && s.begin + qsizetype(s.name.size()) < v[0].at && v[0].at < s.end) {
                    EXPECT_TRUE(Has(first.told, s.name + " (line")) << "a value cut short read without a word\n"
                                                                   << first.told;
                }
        // What cannot be read is kept beside as it was.
        if (Has(first.told, ".damaged")) {
            ExpectCopyOf(p, good, damaged);
        }
        CheckKept(p, damaged, ReadFile(File(p)));
        const Start second = p.run();
        EXPECT_FALSE(ReadFile(File(p)).contains("@Invalid()"));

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
            // line reads on its own (a digit changed into another is another number).
            for (const Start* r : {&first, &second}) {
                const std::string& got = r->values.at(name);
                if (got == value || named(r->told, name))
                    continue;
                if (!lineTouched) {
                    ADD_FAILURE() << "a setting below a damaged header read otherwise, unnamed\n" << r->told;
                    continue;
                }
                if (!alone)
                    alone = Alone(p, pieces);
                EXPECT_EQ(got, alone->values.at(name)) << "the touched line read otherwise than on its own\n"
                                                       << r->told;
            }
        }
    }

    // The variants of this run: a fixed sample of each kind, or (SETTINGS_MUTATIONS=all)
    // every one, then SETTINGS_SEEDED seeded ones; SETTINGS_SHARD=k/n takes every n-th from
    // the k-th (so that n processes share a sweep).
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
        ASSERT_EQ(ReadFile(File(p)), good) << "a start and exit that change nothing write nothing";
        const std::map<std::string, std::string> stored = clean.values;
        const char* mode = std::getenv("SETTINGS_MUTATIONS");
        const bool every = mode && std::string(mode) == "all";
        const char* seededText = std::getenv("SETTINGS_SEEDED");
        const char* seedText = std::getenv("SETTINGS_SEED");
        const size_t seeded = seededText ? std::strtoull(seededText, nullptr, 10) : 200;
        const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : 83;
        size_t shard = 0;
        size_t shards = 1;
        if (const char* text = std::getenv("SETTINGS_SHARD")) {
            ASSERT_EQ(std::sscanf(text, "%zu/%zu", &shard, &shards), 2) << text;
        }
        ASSERT_LT(shard, shards);
        std::vector<Variant> all = SingleEdits(good);
        const size_t singles = all.size();
        // The sample: a fixed stride through every kind of change at every part of the file.
        const size_t stride = every ? 1 : 101;
        std::vector<Variant> chosen;
        for (size_t i = 0; i < all.size(); i += stride)
            chosen.push_back(all[i]);
        // Every cut: a file cut inside a line is named, never read as a shorter value.
        if (!every)
            for (qsizetype at = 0; at < good.size(); ++at)
                chosen.push_back({{Edit::Cut, at, 0}});
        for (Variant& v : SeededEdits(good, seed, seeded))
            chosen.push_back(std::move(v));
        for (Variant& v : SealEdits(good, p.passwords, seed, seeded / 2))
            chosen.push_back(std::move(v));
        size_t checked = 0;
        for (size_t i = shard; i < chosen.size(); i += shards) {
            Check(p, good, stored, chosen[i]);
            ++checked;
            if (HasFailure())
                return;
        }
        std::printf("%s: %zu damaged files checked (of %zu single changes and cuts, %zu of seed %llu with two or "
                    "three)\n",
                    p.app, checked, singles, seeded, static_cast<unsigned long long>(seed));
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

// The file cut inside the line of `name`, `keep` bytes of that line left (the lines after
// it are gone with the cut).
QByteArray CutInLineOf(const QByteArray& file, const char* name, qsizetype keep)
{
    const qsizetype start = file.indexOf("\n" + QByteArray(name) + "=") + 1;
    EXPECT_GT(start, 0) << name;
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
        {"the seal's \"@\" lost and a letter of it changed", false,
         [](const QByteArray& f) { return Replaced(f, "strPassword=@ByteArray(", "strPassword=ByteArrey("); },
         {"strPassword (line", "a password is not taken from it"}, {"strPassword"}, true},
        {"the seal's \"@ByteArray(\" and \")\" lost: a bare run of base64", false,
         [](const QByteArray& f) {
             const qsizetype at = f.indexOf("strPassword=@ByteArray(");
             const qsizetype end = f.indexOf(")\n", at);
             return f.left(at) + "strPassword=" + f.mid(at + 23, end - at - 23) + f.mid(end + 1);
         },
         {"strPassword (line", "a password is not taken from it"}, {"strPassword"}, true},
        {"the global password's seal with its \"@\" lost and a letter changed", true,
         [](const QByteArray& f) {
             return Replaced(f, "strGlobalPasswordEnabled=@ByteArray(", "strGlobalPasswordEnabled=BiteArray(");
         },
         {"strGlobalPasswordEnabled (line", "a password is not taken from it"}, {"strGlobalPasswordEnabled"}, true},
        {"an unquoted seal cut short (the configuration program)", true,
         [](const QByteArray& f) { return CutInLineOf(f, "strGlobalPasswordEnabled", 45); },
         {"strGlobalPasswordEnabled (line"},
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
        // Its lines in the order the format sorts them, as the programs' earlier versions
        // wrote the file: the passwords last.
        QByteArray good = ReadFile(File(p));
        QList<QByteArray> lines = good.split('\n');
        lines.removeAll(QByteArray());
        std::sort(lines.begin() + 1, lines.end());
        good = lines.join('\n') + '\n';
        Place(p, good);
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
            ExpectCopyOf(p, good, damaged);
        }
        const Start second = p.run();
        for (const auto& [name, value] : clean.values) {
            const std::string& expected = e.unread.count(name) ? p.defaults.at(name) : value;
            EXPECT_EQ(first.values.at(name), expected) << name;
            EXPECT_EQ(second.values.at(name), expected) << name << " after the save";
        }
        // The lines stay as they stood, and are named again at the next start.
        CheckKept(p, damaged, ReadFile(File(p)));
        for (const std::string& part : e.named)
            EXPECT_TRUE(Has(second.told, part)) << part << "\n" << second.told;
        if (e.named.empty()) {
            EXPECT_EQ(second.told, "");
        }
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

namespace {

// A name or a group header that differs from the program's only as the format would read it
// ("/" a group separator, dropped at either end, "//" folded), and typed values the format
// cannot build or the program does not read: each line is named at every start, the program
// uses its default, and the file keeps every line as it stood, never "@Invalid()" nor a
// default written beside a damaged name.
struct KeptLine {
    const char* what;
    bool trawlmark;
    const char* from;  // the start of a line
    QByteArray to;     // in place of `from`, or of its whole line when `whole`
    std::vector<std::string> named;  // parts of the text told at every start
    std::set<std::string> unread;    // settings that read as their defaults
    bool whole = false;
};

class SettingsKept : public SettingsLines {
protected:
    void Run(const std::vector<KeptLine>& rows)
    {
        const Program flashwright = Flashwright();
        const Program trawlmark = Trawlmark();
        ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
        for (const KeptLine& row : rows) {
            SCOPED_TRACE(row.what);
            const Program& p = row.trawlmark ? trawlmark : flashwright;
            Place(p, QByteArray());
            p.saveGood();
            const QByteArray good = ReadFile(File(p));
            const Start clean = p.run();
            QByteArray damaged = Replaced(good, row.from, row.to);
            if (row.whole) {
                const qsizetype at = good.indexOf(row.from);
                damaged = good.left(at) + row.to + good.mid(good.indexOf('\n', at));
            }
            Place(p, damaged);
            for (int start = 0; start < 2; ++start) {
                SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
                const Start run = p.run();
                for (const std::string& part : row.named)
                    EXPECT_TRUE(Has(run.told, part)) << part << "\n" << run.told;
                for (const auto& [name, value] : clean.values)
                    EXPECT_EQ(run.values.at(name), row.unread.count(name) ? p.defaults.at(name) : value) << name;
                EXPECT_EQ(ReadFile(File(p)), damaged) << "the file as it stood, every line kept";
            }
        }
    }
};

TEST_F(SettingsKept, ANameOrHeaderWithASlashIsNamedAtEveryStartAndEveryLineKept)
{
    const std::set<std::string> flashwrightAll = {
        "intMainDialogWidth", "intMainDialogHeight", "intColumnWidthFamily", "intColumnWidthName",
        "intColumnWidthCPU", "intColumnWidthVersion", "intColumnWidthIP", "intColumnWidthMAC",
        "intColumnWidthStatus", "intColumnWidthProgress", "intMcastOnly", "intEnableDirectBroadcasts",
        "intEnableRangeExam", "intEnableHosts", "intDatabasePort", "strLastFolder", "strPassword",
        "strDatabasePassword", "strDatabaseServer", "strDatabaseAccount", "strDatabaseName"};
    const std::set<std::string> trawlmarkAll = {"strGlobalPasswordEnabled", "intMainDialogWidth",
                                                "intMainDialogHeight", "intMcastOnly", "intEnableDirectBroadcasts",
                                                "intEnableRangeExam", "intEnableHosts", "intGlobalPasswordSaved"};
    Run({
        {"a slash at the header's end", false, "[General]", "[Genera/]",
         {"strPassword (line", "[Genera/], where the program does not look for it"}, flashwrightAll},
        {"a slash before the header's name", true, "[General]", "[/General]",
         {"strGlobalPasswordEnabled (line", "[/General], where the program does not look for it"}, trawlmarkAll},
        {"a slash in the header's name", false, "[General]", "[Gen/eral]", {"intMcastOnly (line"}, flashwrightAll},
        {"a slash at a name's end", false, "intEnableHosts=", "intEnableHost/=",
         {"intEnableHost/ (line", "group separator"}, {"intEnableHosts"}},
        {"a slash inside a password's name", false, "strDatabasePassword=", "strDatabase/Password=",
         {"strDatabase/Password (line", "group separator"}, {"strDatabasePassword"}},
        {"two slashes inside a name", false, "intColumnWidthCPU=", "intColumn//WidthCPU=",
         {"intColumn//WidthCPU (line"}, {"intColumnWidthCPU"}},
        {"a slash before a name", true, "intMcastOnly=", "/intMcastOnly=", {"/intMcastOnly (line"}, {"intMcastOnly"}},
        {"a slash inside the global password's name", true, "strGlobalPasswordEnabled=",
         "strGlobalPass/wordEnabled=", {"strGlobalPass/wordEnabled (line"}, {"strGlobalPasswordEnabled"}},
    });
}

TEST_F(SettingsKept, ATypedValueTheProgramDoesNotReadIsNamedAndKeptByteForByte)
{
    Run({
        {"a date and time of a type the format cannot build", false, "intEnableHosts=3",
         "intEnableHosts=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10QDateTime)", {"intEnableHosts (line", "@Variant"},
         {"intEnableHosts"}, true},
        {"a value of no type at all, for the global password", true, "strGlobalPasswordEnabled=",
         "strGlobalPasswordEnabled=@Variant(\\0\\0\\x10\\0\\0)", {"strGlobalPasswordEnabled (line", "@Variant"},
         {"strGlobalPasswordEnabled"}, true},
        {"a typed number for a text", false, "strDatabaseName=product_test",
         "strDatabaseName=@Variant(\\0\\0\\0\\x0c\\0\\xff\\xff\\xff\\xf0)", {"strDatabaseName (line", "@Variant"},
         {"strDatabaseName"}, true},
        {"a rectangle for a number", true, "intMainDialogWidth=900", "intMainDialogWidth=@Rect(1 2 3 4)",
         {"intMainDialogWidth (line", "@Rect"}, {"intMainDialogWidth"}, true},
    });
}

// Two copies of a program at once: each saves only what it changed, so what the other saved
// in between stays, passwords included.
TEST_F(SettingsLines, TwoCopiesAtOnceEachWriteOnlyWhatTheyChanged)
{
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    const Program p = Trawlmark();
    p.saveGood();
    {
        Told quiet;
        std::optional<CRegConfigTrawlmark> first;
        first.emplace();  // loads
        {
            CRegConfigTrawlmark second;
            second.intMcastOnly = 0;  // "Use multicast only" unticked, OK
            second.strGlobalPasswordEnabled = "Other-pw2";
            second.intEnableHosts = 0;
        }
        first->intMainDialogWidth = 1024;  // the first copy's own change
        first->intEnableHosts = 1;         // unchanged by the first copy
        first.reset();                     // the first copy's exit
        EXPECT_EQ(quiet.All(), "");
    }
    const Start after = p.run();
    EXPECT_EQ(after.values.at("intMcastOnly"), "0");
    EXPECT_EQ(after.values.at("intEnableHosts"), "0");
    EXPECT_EQ(after.values.at("strGlobalPasswordEnabled"), "Other-pw2");
    EXPECT_EQ(after.values.at("intMainDialogWidth"), "1024");
    EXPECT_EQ(after.values.at("intMainDialogHeight"), "640");

    // Both changed the same value: the copy closed last wins, as the person saw it last.
    {
        Told quiet;
        std::optional<CRegConfigTrawlmark> first;
        first.emplace();
        {
            CRegConfigTrawlmark second;
            second.intMainDialogHeight = 500;
        }
        first->intMainDialogHeight = 700;
    }
    EXPECT_EQ(p.run().values.at("intMainDialogHeight"), "700");
}

// A password text longer than can be sealed: the message names its length as the cause and
// says to shorten or remove it; nothing stored is lost.
TEST_F(SettingsLines, APasswordTooLongToSealIsToldByItsLength)
{
    const Program trawlmark = Trawlmark();
    const Program flashwright = Flashwright();
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    const std::string tooLong(70000, 'x');
    // Left as readable text by an earlier installation.
    Place(trawlmark, "[General]\nstrGlobalPasswordEnabled=" + QByteArray::fromStdString(tooLong) + "\n");
    const QByteArray before = ReadFile(File(trawlmark));
    const Start run = trawlmark.run();
    EXPECT_TRUE(Has(run.told, "70000 bytes long, longer than the 65536 bytes")) << run.told.substr(0, 2000);
    EXPECT_TRUE(Has(run.told, "Shorten the password to at most 65536 bytes, or remove it")) << run.told.substr(0, 2000);
    EXPECT_TRUE(Has(run.told, "stays in the file as readable text"));
    EXPECT_FALSE(Has(run.told, "key file"));
    EXPECT_TRUE(ReadFile(File(trawlmark)).startsWith(before));

    // Typed anew in the update program: the sealed one stored before stays.
    Place(flashwright, QByteArray());
    flashwright.saveGood();
    const QByteArray good = ReadFile(File(flashwright));
    Told told;
    {
        CRegConfigTZKUpdate s;
        s.strDatabasePassword = tooLong;
    }
    EXPECT_TRUE(Has(told.All(), "strDatabasePassword could not be stored protected")) << told.All().substr(0, 2000);
    EXPECT_TRUE(Has(told.All(), "70000 bytes long")) << told.All().substr(0, 2000);
    EXPECT_TRUE(Has(told.All(), "The value stored earlier is kept. Shorten the password"));
    EXPECT_FALSE(Has(told.All(), "key file"));
    EXPECT_EQ(ReadFile(File(flashwright)), good);
}

// A file whose last line lost its line end (cut short inside it, or an editor that writes
// none): the value is named as cut, the program uses its default, and the line stays in the
// file as it stands, never replaced by the default nor read shortened.
TEST_F(SettingsLines, ALastLineWithoutItsLineEndIsNamedAsCutAndKept)
{
    struct Row {
        const char* what;
        bool trawlmark;
        QByteArray file;
        const char* name;
        std::function<void()> setAnother;  // a run that sets a value the file does not hold
    };
    const std::vector<Row> rows = {
        {"a text cut short", false, "[General]\nstrLastFolder=/srv\nstrDatabaseAccount=acct-kep", "strDatabaseAccount",
         [] {
             CRegConfigTZKUpdate s;
             s.strDatabaseName = "plant";
         }},
        {"a number cut short", true, "[General]\nintMcastOnly=1\nintMainDialogWidth=90", "intMainDialogWidth",
         [] {
             CRegConfigTrawlmark s;
             s.intEnableRangeExam = 1;
         }},
        {"a number whole, its line end lost", true, "[General]\nintMainDialogWidth=900\nintEnableHosts=1",
         "intEnableHosts",
         [] {
             CRegConfigTrawlmark s;
             s.intEnableRangeExam = 1;
         }},
    };
    const Program flashwright = Flashwright();
    const Program trawlmark = Trawlmark();
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Program& p = row.trawlmark ? trawlmark : flashwright;
        Place(p, row.file);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
            const Start run = p.run();
            EXPECT_TRUE(Has(run.told, std::string(row.name) + " (line 3): the file ends within its line")) << run.told;
            EXPECT_TRUE(Has(run.told, "cut short")) << run.told;
            EXPECT_EQ(run.values.at(row.name), p.defaults.at(row.name));
            EXPECT_TRUE(ReadFile(File(p)).contains(row.file)) << ReadFile(File(p)).toStdString();
            EXPECT_TRUE(ReadFile(File(p)).endsWith(row.file.mid(row.file.lastIndexOf('\n')))) << "kept as it stands";
        }
        // A value the file lacks, set anew, goes before it: the line stays the last, as it stood.
        {
            Told quiet;
            row.setAnother();
        }
        const QByteArray saved = ReadFile(File(p));
        EXPECT_TRUE(saved.endsWith(row.file.mid(row.file.lastIndexOf('\n')))) << saved.toStdString();
        const Start after = p.run();
        EXPECT_TRUE(Has(after.told, std::string(row.name) + " (line 4): the file ends within its line")) << after.told;
        EXPECT_EQ(after.values.at(row.name), p.defaults.at(row.name));
    }
}

// A password an earlier installation left as readable text, in a file with a line that does
// not read: the copy of the file kept beside it holds no readable password (its line left
// out, and the message says so), and while the same lines stay damaged no start makes
// another copy, however the rest of the file changed. Other damage makes a copy of its own.
TEST_F(SettingsLines, ADamagedCopyHoldsNoReadablePasswordAndOneDamageMakesOneCopy)
{
    const Program p = Flashwright();
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    Place(p, "[General]\nstrPassword=Kestrel-44\nbroken=\"open\nstrLastFolder=/srv\n");
    const QString copy = File(p) + QStringLiteral(".damaged");
    const Start first = p.run();
    EXPECT_EQ(first.values.at("strPassword"), "Kestrel-44");
    EXPECT_TRUE(Has(first.told, FileName(p) + ".damaged")) << first.told;
    EXPECT_TRUE(Has(first.told, "strPassword are left out of that copy")) << first.told;
    EXPECT_FALSE(ReadFile(copy).contains("Kestrel-44")) << ReadFile(copy).toStdString();
    EXPECT_TRUE(ReadFile(copy).contains("broken=\"open\n"));
    EXPECT_FALSE(ReadFile(File(p)).contains("Kestrel-44")) << "sealed in the file at the save";
    const QByteArray kept = ReadFile(copy);
    // The next starts, the file changed by the seal and by the person: the one copy.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        {
            Told quiet;
            CRegConfigTZKUpdate s;
            EXPECT_EQ(s.strPassword, "Kestrel-44");
            s.strLastFolder = start == 0 ? "/usr" : "/srv";
            EXPECT_TRUE(Has(quiet.All(), FileName(p) + ".damaged.")) << quiet.All();
        }
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-2")));
        EXPECT_EQ(ReadFile(copy), kept);
    }
    // Another damage: a copy of its own, which shows it.
    QByteArray now = ReadFile(File(p));
    now += "second=\"open\n";
    WriteFile(File(p), now);
    const Start other = p.run();
    EXPECT_TRUE(Has(other.told, FileName(p) + ".damaged-2")) << other.told;
    EXPECT_TRUE(ReadFile(copy + QStringLiteral("-2")).contains("second=\"open"));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-3")));
}

// The inode of `path`, as /proc/locks shows it (":<inode> ").
std::string InodeMark(const QString& path)
{
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return "no such file";
    return ":" + std::to_string(st.st_ino) + " ";
}

// True once a process waits for a lock on the file of `inodeMark` (a "->" line of /proc/locks).
bool SomeoneWaitsFor(const std::string& inodeMark)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains(QByteArray::fromStdString(inodeMark)))
            return true;
    return false;
}

// Two copies of the program that exit at the same moment (a log-out ends both): the save of
// one waits while the other reads its file again and rewrites it, then reads what that one
// saved and keeps it. The other copy is played by the test, holding the lock on the file.
TEST_F(SettingsLines, ASaveWaitsForAnotherCopysSaveAndKeepsWhatItSaved)
{
    ASSERT_TRUE(QDir().mkpath(config_ + QStringLiteral("/Quorvane")));
    const Program p = Trawlmark();
    p.saveGood();
    const QString lockPath = File(p) + QStringLiteral(".save-lock");
    const int lockFd = open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    Told quiet;
    std::thread exiting([] {
        CRegConfigTrawlmark s;
        s.intMainDialogWidth = 1024;
    });
    bool waited = false;
    for (int i = 0; i < 2000 && !(waited = SomeoneWaitsFor(InodeMark(lockPath))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The other copy's save, made while this one waits: "Use multicast only" unticked.
    QByteArray other = ReadFile(File(p));
    other.replace("intMcastOnly=1", "intMcastOnly=0");
    WriteFile(File(p), other);
    flock(lockFd, LOCK_UN);
    close(lockFd);
    exiting.join();
    EXPECT_TRUE(waited) << "the save did not wait for the lock on its file";
    const Start after = p.run();
    EXPECT_EQ(after.values.at("intMainDialogWidth"), "1024");
    EXPECT_EQ(after.values.at("intMcastOnly"), "0") << "the other copy's change was lost";
    EXPECT_EQ(quiet.All(), "");
}

}  // namespace
