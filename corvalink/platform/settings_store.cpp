#include "corvalink/platform/settings_store.h"

#include "corvalink/platform/save_file.h"
#include "corvalink/printable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace corva {

namespace {

// Value names live directly under the key, and stand in the file byte for byte as the
// program asks for them: letters, digits, "_", "-" and ".", which the format reads as they
// stand (it takes a "/" or a backslash as a group separator and "%" as an escape).
bool ValidName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

bool IsIntegerType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The mark of a text whose bytes are not UTF-8 (see the header).
const QLatin1String kBytesMark("latin1");

bool AllLatin1(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// The bytes of a text value, or none when the value is no text. `latin1Line`: the value
// was read from a line of Latin-1 bytes, whose letters are its bytes.
std::optional<std::string> TextOf(const QVariant& v, bool latin1Line = false)
{
    std::string text;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        text = latin1Line && AllLatin1(s) ? s.toLatin1().toStdString() : s.toStdString();
    } else if (v.typeId() == QMetaType::QStringList) {
        const QStringList pair = v.toStringList();
        if (pair.size() != 2 || pair.front() != kBytesMark || !AllLatin1(pair.back()))
            return std::nullopt;
        text = pair.back().toLatin1().toStdString();
    } else {
        return std::nullopt;
    }
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

// How a text is written: as it stands when it is UTF-8, else marked as bytes.
QVariant TextValue(const std::string& value)
{
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    const QString utf8 = QString::fromUtf8(bytes);
    if (utf8.toUtf8() == bytes)
        return utf8;
    return QStringList{kBytesMark, QString::fromLatin1(bytes)};
}

constexpr long long kDwordMin = std::numeric_limits<int32_t>::min();
constexpr long long kDwordMax = std::numeric_limits<uint32_t>::max();

bool FitDword(long long n, uint32_t& out)
{
    if (n < kDwordMin || n > kDwordMax)
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

bool IsUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A line as the file format's reader walks it: a quotation mark opens or closes a quoted
// stretch wherever it stands (in the name too), a backslash takes the next character with
// it, and a ";" outside quotation marks ends what is read (the rest is a comment). Left
// open at the end of the line, the format would run on into the lines below: `fault` says
// so. `end`: where what is read ends; `equals`: the first "=" outside quotation marks, or -1.
struct LineWalk {
    std::string fault;
    qsizetype end = 0;
    qsizetype equals = -1;
};

LineWalk WalkLine(const QByteArray& line)
{
    LineWalk walk;
    walk.end = line.size();
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\') {
            if (i + 1 == line.size()) {
                walk.fault = "the line ends with a backslash, which joins the next line to it";
                return walk;
            }
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '=' && !quoted && walk.equals < 0) {
            walk.equals = i;
        } else if (c == ';' && !quoted) {
            walk.end = i;
            return walk;
        }
    }
    if (quoted)
        walk.fault = "a quotation mark opens a text that never closes";
    return walk;
}

// A name (of a value or a group) that the format cannot read back: empty, or with an empty
// part, as a backslash (the format's "/" between a group and a name) at its start or end,
// or two of them together, leave it.
bool EmptyPart(const QByteArray& name)
{
    return name.isEmpty() || name.startsWith('\\') || name.endsWith('\\') || name.contains("\\\\");
}

// Letters, digits and "_" up to a "=", as a setting's line begins.
bool LooksLikeSetting(const QByteArray& text)
{
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        return false;
    for (qsizetype i = 0; i < eq; ++i) {
        const char c = text.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// A name as it may be shown (see Printable).
std::string Shown(const QString& text)
{
    return Printable(text.toStdString());
}

// The file split into its lines: a line ends at LF, CR LF or a lone CR (as old Mac editors
// write), and a UTF-8 byte-order mark before the first line is no part of it.
struct FileLine {
    QByteArray bytes;
    QByteArray end;  // its line end as it stands: empty for a last line cut short
    bool ended() const { return !end.isEmpty(); }
};

std::vector<FileLine> SplitLines(const QByteArray& file)
{
    std::vector<FileLine> lines;
    qsizetype i = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype start = i;
    while (i < file.size()) {
        const char c = file.at(i);
        if (c == '\n' || c == '\r') {
            const qsizetype endSize = (c == '\r' && i + 1 < file.size() && file.at(i + 1) == '\n') ? 2 : 1;
            lines.push_back({file.mid(start, i - start), file.mid(i, endSize)});
            i += endSize;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < file.size())
        lines.push_back({file.mid(start), QByteArray()});
    return lines;
}

// A value that begins like one of the format's typed values ("@ByteArray(" for binary data,
// as a sealed password is stored): read as a text, it was cut short or altered. The format
// writes a text that begins with "@" as "@@", and one that holds a zero byte as "@String(...)".
bool LooksTyped(const QByteArray& rawValue)
{
    QByteArray v = rawValue.trimmed();
    if (v.startsWith('"') && v.endsWith('"') && v.size() > 1)
        v = v.mid(1, v.size() - 2);
    else if (v.startsWith('"'))
        v = v.mid(1);
    return v.startsWith('@') && !v.startsWith("@@") && !(v.startsWith("@String(") && v.endsWith(')'));
}

}  // namespace

// The value of each line, the file as read: every setting of the store's own group that
// reads, by its name as it stands in its line.
struct SettingsStore::ReadBack {
    struct Taken {
        QVariant value;
        int line = 0;
        bool latin1 = false;  // read from a line of Latin-1 bytes
    };
    std::map<std::string, Taken> own;
    std::vector<StoredValue> stored;  // every value that reads, in every group
};

// What this run writes at the next Flush: a value, or none to remove it; in the order set.
struct SettingsStore::Pending {
    std::vector<std::pair<std::string, std::optional<QVariant>>> values;
    const std::optional<QVariant>* Find(const std::string& name) const
    {
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->first == name)
                return &it->second;
        return nullptr;
    }
};

namespace {

// Every key of the INI file `path` with its value, as the format reads it.
QMap<QString, QVariant> ReadIni(const QString& path)
{
    QMap<QString, QVariant> values;
    QSettings reader(path, QSettings::IniFormat);
    for (const QString& key : reader.allKeys())
        values.insert(key, reader.value(key));
    return values;
}

// The private folders of this library's copies of a settings file are named
// "corvalink-settings-<pid>-XXXXXX" in the temporary folder. A process that was killed
// leaves its folder behind: a process removes, before it makes its first, every such folder
// of the user's whose process no longer runs (its own pid's are a dead one's that had it).
constexpr const char* kPrivatePrefix = "corvalink-settings-";

void RemoveStalePrivateFolders()
{
    const QDir temp(QDir::tempPath());
    const QStringList found = temp.entryList({QString::fromLatin1(kPrivatePrefix) + QStringLiteral("*")},
                                             QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    const pid_t self = ::getpid();
    for (const QString& name : found) {
        const QString rest = name.mid(static_cast<qsizetype>(std::strlen(kPrivatePrefix)));
        bool ok = false;
        const qlonglong pid = rest.left(rest.indexOf(QLatin1Char('-'))).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        struct stat st {};
        const QByteArray path = QFile::encodeName(temp.filePath(name));
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (pid != self && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
            continue;  // its process runs (or is another user's, which we may not signal)
        QDir(temp.filePath(name)).removeRecursively();
    }
}

// A private file for a copy the format's reader reads or writes, in a folder of its own,
// both removed when it goes: a process keeps no folder while it reads or writes no settings,
// so one killed at any other moment leaves none behind.
class PrivateFile {
public:
    PrivateFile()
    {
        static std::once_flag cleaned;
        std::call_once(cleaned, RemoveStalePrivateFolders);
        static std::atomic<unsigned> serial{0};
        folder_.emplace(QDir(QDir::tempPath())
                            .filePath(QString::fromLatin1(kPrivatePrefix) +
                                      QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
        // A new name each time: the format keeps what it read of a file by its name.
        if (folder_->isValid())
            path_ = folder_->filePath(QStringLiteral("%1.conf").arg(serial++));
    }
    ~PrivateFile()
    {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Empty when no private folder could be made.
    const QString& Path() const { return path_; }

private:
    std::optional<QTemporaryDir> folder_;
    QString path_;
};

bool WritePrivate(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           out.write(bytes) == bytes.size() && out.flush();
}

// The group a line opens when it is a group header that reads: the text between its
// brackets as it stands; none for any other line. `why` says why a line that begins with
// "[" does not read (a header that does not read opens no group).
std::optional<QByteArray> HeaderOf(const QByteArray& asRead, const LineWalk& walk, std::string& why)
{
    const QByteArray header = asRead.left(walk.end).trimmed();
    if (why.empty() && !header.contains(']'))
        why = "the group header has no closing \"]\"";
    else if (why.empty() && header.indexOf(']') + 1 < header.size())
        why = "the group header holds more after its closing \"]\"";
    else if (why.empty() && EmptyPart(header.mid(1, header.indexOf(']') - 1)))
        why = "the group's name is empty or has an empty part between backslashes";
    if (!why.empty())
        return std::nullopt;
    return header.mid(1, header.indexOf(']') - 1);
}

// A line as the file's walk sees it: blank or a comment, a group header (that reads or
// not), or a line with a name (before its first "=", trimmed; empty when it has none).
struct LineKind {
    bool skip = false;    // blank, or a comment
    bool header = false;  // begins with "["
    std::optional<QByteArray> group;  // the group a header that reads opens
    QByteArray asRead;    // Latin-1 lines as the UTF-8 the format reads
    LineWalk walk;
    std::string why;      // why the line does not read
    QByteArray name;
    bool utf8 = true;
};

LineKind KindOf(const QByteArray& line)
{
    LineKind k;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';')) {
        k.skip = true;
        return k;
    }
    k.utf8 = IsUtf8(line);
    k.asRead = k.utf8 ? line : QString::fromLatin1(line).toUtf8();
    k.walk = WalkLine(k.asRead);
    k.why = k.walk.fault;
    if (k.why.empty() && line.contains('\0'))
        k.why = "the line holds a zero byte";
    if (trimmed.startsWith('[')) {
        k.header = true;
        k.group = HeaderOf(k.asRead, k.walk, k.why);
        return k;
    }
    const qsizetype anyEquals = k.asRead.indexOf('=');
    if (anyEquals >= 0)
        k.name = k.asRead.left(anyEquals).trimmed();
    return k;
}

// The type a typed value names ("@Variant", "@Rect"...), or empty when it is none the
// program reads: binary data, a text written with a zero byte, a text beginning with "@@".
QByteArray TypedName(const QByteArray& rawValue)
{
    QByteArray v = rawValue.trimmed();
    if (v.startsWith('"'))
        v = v.mid(1);
    if (!v.startsWith('@') || v.startsWith("@@") || v.startsWith("@ByteArray(") || v.startsWith("@String("))
        return QByteArray();
    const qsizetype open = v.indexOf('(');
    return open < 0 ? v.left(16) : v.left(open);
}

// The values as the format writes them, each the text after "=" in its line.
std::optional<std::vector<QByteArray>> Serialised(const std::vector<QVariant>& values)
{
    if (values.empty())
        return std::vector<QByteArray>();
    const PrivateFile file;
    const QString& path = file.Path();
    if (path.isEmpty())
        return std::nullopt;
    {
        QSettings writer(path, QSettings::IniFormat);
        for (size_t i = 0; i < values.size(); ++i)
            writer.setValue(QStringLiteral("v%1").arg(i), values[i]);
        writer.sync();
        if (writer.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<QByteArray> texts(values.size());
    std::vector<bool> found(values.size(), false);
    for (const FileLine& l : SplitLines(in.readAll())) {
        if (!l.bytes.startsWith('v'))
            continue;
        const qsizetype eq = l.bytes.indexOf('=');
        bool ok = false;
        const qulonglong i = l.bytes.mid(1, eq - 1).toULongLong(&ok);
        if (eq < 0 || !ok || i >= values.size())
            continue;
        texts[i] = l.bytes.mid(eq + 1);
        found[i] = true;
    }
    if (std::find(found.begin(), found.end(), false) != found.end())
        return std::nullopt;
    return texts;
}

// Why the file `path`, which exists, is none the program reads or saves over, or empty when
// it may be: a named pipe, a device or a folder (reading one waits for a writer that never
// comes, or reads without end) and a file larger than any settings file (reading one that
// large holds the program's start and exit for many seconds). Checked before it is opened.
std::string NotASettingsFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string();  // gone, or not to be seen: opening it tells
    if (!S_ISREG(st.st_mode))
        return "the settings file " + path + " is not a regular file but " +
               (S_ISFIFO(st.st_mode) ? "a named pipe (FIFO)"
                : S_ISDIR(st.st_mode) ? "a folder"
                : S_ISSOCK(st.st_mode) ? "a socket"
                                       : "a device") +
               "; it is not read and not saved over";
    if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsFileBytes)
        return "the settings file " + path + " holds " + std::to_string(st.st_size) +
               " bytes, more than a settings file of this program ever holds (at most " +
               std::to_string(kMaxSettingsFileBytes / 1024 / 1024) + " MiB); it is not read and not saved over";
    return std::string();
}

// The number of single-byte edits (a byte changed, added or removed) that make `a` into `b`.
size_t EditDistance(const QByteArray& a, const QByteArray& b)
{
    std::vector<size_t> row(static_cast<size_t>(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (qsizetype i = 0; i < a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = static_cast<size_t>(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const size_t above = row[static_cast<size_t>(j) + 1];
            row[static_cast<size_t>(j) + 1] =
                std::min({above + 1, row[static_cast<size_t>(j)] + 1, diagonal + (a[i] == b[j] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// True when `value` (the text after "=") is a sealed value whole, as the program writes
// one: "@ByteArray(" and ")" around base64 of a seal's length, nothing else but quotation
// marks before or after it (the format's own, or one typed by hand, which makes the line
// unreadable but shows no secret). A password typed in readable text never is one.
bool WholeSeal(QByteArray value)
{
    value = value.trimmed();
    while (value.startsWith('"'))
        value = value.mid(1);
    while (value.endsWith('"'))
        value.chop(1);
    static const QByteArray open = "@ByteArray(";
    if (!value.startsWith(open) || !value.endsWith(')'))
        return false;
    const QByteArray inner = value.mid(open.size(), value.size() - open.size() - 1);
    if (inner.size() < 40)  // the shortest seal: 29 bytes
        return false;
    for (const char c : inner)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return false;
    return true;
}

// Whether a line of a settings file may hold a password in readable text, for the copy
// kept of a damaged file, which never holds one: the secret's name when the line is one
// of `secrets` by its exact name, an empty text when it only may be one, nothing when it
// is none. Decided on the safe side: a line (a comment too) that holds "pass" or "pwd" in
// any case, or whose name, trimmed, is one of `secrets` with up to two bytes changed, added
// or removed (a line without "=" is taken as all name), unless its value is empty or a
// whole seal.
std::optional<std::string> PasswordLine(const QByteArray& line, const std::set<std::string>& secrets)
{
    QByteArray text = line.trimmed();
    while (text.startsWith(';'))
        text = text.mid(1).trimmed();
    const qsizetype equals = text.indexOf('=');
    const QByteArray name = (equals < 0 ? text : text.left(equals)).trimmed().toLower();
    if (equals >= 0 && (text.mid(equals + 1).trimmed().isEmpty() || WholeSeal(text.mid(equals + 1))))
        return std::nullopt;
    const QByteArray lower = text.toLower();
    bool may = lower.contains("pass") || lower.contains("pwd");
    for (const std::string& secret : secrets) {
        const QByteArray own = QByteArray::fromStdString(secret).toLower();
        if (equals >= 0 && text.left(equals).trimmed() == QByteArray::fromStdString(secret))
            return secret;
        may = may || lower.contains(own);
        if (equals >= 0) {
            may = may || EditDistance(name, own) <= 2;
        } else {
            // Without "=" the name runs into the value: its beginning is compared.
            for (qsizetype cut = own.size() - 2; cut <= own.size() + 2; ++cut)
                may = may || EditDistance(name.left(cut), own) <= 2;
        }
    }
    if (may)
        return std::string();
    return std::nullopt;
}

constexpr const char* kCutShort =
    "the file ends within its line, without a line end: it may be cut short; it stays in the file as it stands";

}  // namespace

std::string UserSettingsFileName(const std::string& organisation, const std::string& application)
{
    // The format reads the file it is made for as it is made (a pipe there would hold the
    // caller for ever): it is asked for the name of a file of the same folder that nobody
    // keeps, and the application's own name is put in its place.
    static const QString kProbe = QStringLiteral(".corvalink-name-probe");
    const QString probe = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                    QString::fromStdString(organisation), kProbe)
                              .fileName();
    const QFileInfo info(probe);
    return QFile::encodeName(info.dir().filePath(QString::fromStdString(application) + QLatin1Char('.') +
                                                 info.suffix()))
        .toStdString();
}

std::string RefusedSettingsFile(const std::string& path)
{
    return NotASettingsFile(path);
}

bool LooksLikeSeal(const std::string& text)
{
    if (text.find("Array(") != std::string::npos || text.find(')') != std::string::npos)
        return true;
    // A sealed value is base64 of at least 29 bytes (40 letters) of random look: a run of
    // kSealRun of them, capitals, small letters and digits mixed, with no other sign
    // between, is taken as part of one rather than a typed password.
    size_t run = 0;
    int kinds = 0;
    for (const char c : text) {
        const int kind = (c >= 'A' && c <= 'Z') ? 1 : (c >= 'a' && c <= 'z') ? 2 : (c >= '0' && c <= '9') ? 4 : 0;
        if (kind == 0 && c != '+' && c != '/') {
            run = 0;
            kinds = 0;
            continue;
        }
        ++run;
        kinds |= kind;
        if (run >= kSealRun && kinds == 7)
            return true;
    }
    return false;
}

SettingsStore::SettingsStore(const std::string& keyPath)
{
    // "Software\<organisation>\<application>[\<group>...]"
    QStringList parts = QString::fromStdString(keyPath).split(QLatin1Char('\\'));
    bool valid = parts.size() >= 3 &&
                 parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0;
    for (const QString& p : parts)
        valid = valid && !p.isEmpty() && !p.contains(QLatin1Char('/'));
    for (const QString& p : parts.mid(3))
        valid = valid && ValidName(p.toStdString());
    if (!valid) {
        error_ = "malformed settings key path \"" + keyPath + "\"";
        return;
    }
    path_ = UserSettingsFileName(parts.at(1).toStdString(), parts.at(2).toStdString());
    if (parts.size() > 3)
        group_ = parts.mid(3).join(QLatin1Char('/')).toStdString();
    CheckOpened();
}

std::unique_ptr<SettingsStore> SettingsStore::OpenFile(const std::string& filePath)
{
    std::unique_ptr<SettingsStore> store(new SettingsStore());
    if (filePath.empty()) {
        store->error_ = "no settings file given";
        return store;
    }
    store->path_ = filePath;
    store->CheckOpened();
    return store;
}

void SettingsStore::CheckOpened()
{
    // A file that exists but cannot be read is a key that cannot be opened. One that can be
    // read but not written is not: that is the next Flush's to tell.
    pending_ = std::make_unique<Pending>();
    const QString path = QFile::decodeName(path_.c_str());
    const QFileInfo info(path);
    QByteArray bytes;
    if (info.exists()) {
        if (const std::string odd = NotASettingsFile(path_); !odd.empty()) {
            error_ = odd;
            mend_ = "Move it away (the program then starts a new settings file) or put the settings file back in "
                    "its place";
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error_ = "cannot read the settings file " + path_;
            return;
        }
        bytes = file.readAll();
    }
    open_ = true;
    ScanFile(bytes);
}

bool SettingsStore::OwnGroup(const std::optional<std::string>& group) const
{
    // Lines before the first header stand at the top, which the format writes as [General].
    if (!group)
        return group_.empty();
    return *group == (group_.empty() ? std::string("General") : group_);
}

void SettingsStore::ScanFile(const QByteArray& bytes)
{
    damage_.clear();
    auto readBack = std::make_unique<ReadBack>();
    // The lines that may hold a value, each read on its own: the format's reader reads
    // their values from a private copy under names of their own, so that no name (one with
    // a "/" in it, one stored twice) moves a value to another.
    struct Candidate {
        int line;
        QByteArray value;  // from its "=" on, as the format reads it
        std::string name;
        std::optional<std::string> group;
        bool latin1;
        bool ended;
    };
    std::vector<Candidate> candidates;
    const std::vector<FileLine> split = SplitLines(bytes);
    lines_.clear();
    for (const FileLine& l : split)
        lines_.push_back(l.bytes.toStdString());
    std::optional<std::string> group;
    for (size_t n = 0; n < split.size(); ++n) {
        const int number = static_cast<int>(n) + 1;
        const QByteArray& line = split[n].bytes;
        const LineKind k = KindOf(line);
        if (k.skip) {
            // A comment that reads as a setting once its ";" is gone: a setting's first letter
            // replaced, or a setting put aside by hand. Named, as it is not read.
            const QByteArray comment = line.trimmed().mid(1).trimmed();
            if (!line.trimmed().isEmpty() && LooksLikeSetting(comment))
                damage_.push_back({number, Shown(QString::fromLatin1(comment.left(comment.indexOf('=')))),
                                   "the line is a comment (it begins with \";\") that reads like a setting: it is "
                                   "not read"});
            continue;
        }
        std::string why = k.why;
        if (k.header) {
            // One that does not read is named and changes nothing: the lines below it stay in
            // the group above it (a "[" typed over a line's first letter hides nothing).
            if (k.group)
                group = k.group->toStdString();
            else
                damage_.push_back({number, std::string(), why});
            continue;
        }
        const QString name = QString::fromUtf8(k.name);
        if (why.empty() && k.walk.equals < 0)
            why = "the line holds no \"=\" between a name and a value";
        if (why.empty() && name.isEmpty())
            why = "the line holds no name before its \"=\"";
        if (why.empty() && EmptyPart(k.asRead.left(k.walk.equals).trimmed()))
            why = "the name has an empty part between backslashes";
        else if (why.empty() && k.asRead.left(k.walk.equals).contains('\\'))
            why = "the name holds a backslash, which puts it in a group of its own";
        else if (why.empty() && k.name.contains('/'))
            why = "the name holds a \"/\", which the settings format reads as a group separator: it is no "
                  "setting's name";
        // A comment after the value that holds a "=": the next line joined to this one by a
        // ";" in place of its line end.
        if (why.empty() && k.walk.end < k.asRead.size() && k.asRead.indexOf('=', k.walk.end) >= 0)
            why = "the comment after its value (from \";\") holds a \"=\", as a line joined to it would";
        const QByteArray value = k.asRead.mid(k.walk.equals + 1);
        const QByteArray typed = why.empty() ? TypedName(value.left(k.walk.end - k.walk.equals - 1)) : QByteArray();
        if (!typed.isEmpty())
            why = "it holds a typed value (" + Shown(QString::fromUtf8(typed)) +
                  ") that the program does not read; it stays in the file as it is";
        if (!why.empty()) {
            damage_.push_back({number, Shown(name), why});
            continue;
        }
        candidates.push_back({number, value, name.toStdString(), group, !k.utf8, split[n].ended()});
    }

    QByteArray copy = "[General]\n";
    for (size_t i = 0; i < candidates.size(); ++i)
        copy += "v" + QByteArray::number(qulonglong(i)) + "=" + candidates[i].value + "\n";
    QMap<QString, QVariant> values;
    if (!candidates.empty()) {
        const PrivateFile file;
        if (!file.Path().isEmpty() && WritePrivate(file.Path(), copy))
            values = ReadIni(file.Path());
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        const QVariant v = values.value(QStringLiteral("v%1").arg(i));
        const int type = v.typeId();
        if (type != QMetaType::QString && type != QMetaType::QStringList && type != QMetaType::QByteArray) {
            damage_.push_back({c.line, Printable(c.name), "it does not read as a value"});
            continue;
        }
        if (LooksTyped(c.value.left(WalkLine(c.value).end)) && type != QMetaType::QByteArray) {
            damage_.push_back({c.line, Printable(c.name),
                               "it begins like a sealed value (\"@ByteArray(\") but does not read as one: it is cut "
                               "short or altered"});
            continue;
        }
        if (!c.ended) {
            // The file may have been cut inside the value: what is left is no value the
            // person stored.
            damage_.push_back({c.line, Printable(c.name), kCutShort});
            continue;
        }
        const bool own = OwnGroup(c.group);
        if (own && readBack->own.count(c.name)) {
            damage_.push_back({c.line, Printable(c.name),
                               "the setting stands again here; the program reads it from line " +
                                   std::to_string(readBack->own.at(c.name).line)});
            continue;
        }
        if (own)
            readBack->own[c.name] = {v, c.line, c.latin1};
        readBack->stored.push_back({Printable(c.group.value_or(std::string())), Printable(c.name), c.line, own});
    }
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const SettingsDamage& a, const SettingsDamage& b) { return a.line < b.line; });
    readBack_ = std::move(readBack);
}

std::vector<StoredValue> SettingsStore::Stored() const
{
    if (!open_ || !readBack_)
        return {};
    return readBack_->stored;
}

int SettingsStore::JoinedInto(const std::string& name) const
{
    if (!ValidName(name))
        return 0;
    const std::string needle = name + "=";
    for (size_t n = 0; n < lines_.size(); ++n) {
        const std::string& line = lines_[n];
        for (size_t at = line.find(needle, 1); at != std::string::npos; at = line.find(needle, at + 1)) {
            if (line.find_first_not_of(" \t") != at)
                return static_cast<int>(n) + 1;
        }
    }
    return 0;
}

bool SettingsStore::SetAside(const std::string& name, const std::string& why)
{
    if (!open_ || !readBack_ || !ValidName(name))
        return false;
    const auto taken = readBack_->own.find(name);
    if (taken == readBack_->own.end())
        return false;
    damage_.push_back({taken->second.line, name, why});
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const SettingsDamage& a, const SettingsDamage& b) { return a.line < b.line; });
    readBack_->own.erase(taken);
    return true;
}

QVariant SettingsStore::Value(const std::string& name) const
{
    if (const std::optional<QVariant>* pending = pending_->Find(name))
        return pending->value_or(QVariant());
    const auto taken = readBack_->own.find(name);
    return taken == readBack_->own.end() ? QVariant() : taken->second.value;
}

bool SettingsStore::Latin1Line(const std::string& name) const
{
    if (pending_->Find(name))
        return false;
    const auto taken = readBack_->own.find(name);
    return taken != readBack_->own.end() && taken->second.latin1;
}

std::string SettingsStore::KeepDamagedCopy(const std::set<std::string>& secrets, std::vector<std::string>* leftOut,
                                           std::string* error) const
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return std::string();
    };
    if (path_.empty())
        return fail("no settings file");
    const QString path = QFile::decodeName(path_.c_str());
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail("cannot read " + path_);
    const std::vector<FileLine> lines = SplitLines(in.readAll());
    // The file as it is, but for a secret's line that holds no seal (a password in readable
    // text, or what may be one): a comment in its place names it. The lines that do not
    // read, as they stand in the copy, are the damage the copy shows.
    std::set<int> damaged;
    for (const SettingsDamage& d : damage_)
        damaged.insert(d.line);
    QByteArray bytes;
    std::vector<QByteArray> shown;
    std::vector<std::string> omitted;
    for (size_t n = 0; n < lines.size(); ++n) {
        const FileLine& l = lines[n];
        QByteArray line = l.bytes;
        if (const std::optional<std::string> secret = PasswordLine(line, secrets)) {
            // Named by its value's name when that stands as it should, else by its number
            // only: a damaged name may run into the password itself.
            const std::string named = !secret->empty() ? *secret : "line " + std::to_string(n + 1);
            line = "; " + QByteArray::fromStdString(named) +
                   ": left out of this copy, as it may hold a password in readable text";
            omitted.push_back(named);
        }
        bytes += line + (l.ended() ? l.end : QByteArray());
        if (damaged.count(static_cast<int>(n) + 1))
            shown.push_back(line);
    }
    if (leftOut)
        *leftOut = omitted;
    const auto showsThisDamage = [&](const QByteArray& other) {
        if (other == bytes)
            return true;
        if (shown.empty())
            return false;
        std::set<QByteArray> otherLines;
        for (const FileLine& l : SplitLines(other))
            otherLines.insert(l.bytes);
        for (const QByteArray& line : shown)
            if (!otherLines.count(line))
                return false;
        return true;
    };
    for (int n = 1; n < 100; ++n) {
        const QString copy =
            path + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        const std::string copyName = QFile::encodeName(copy).toStdString();
        QFile out(copy);
        if (out.exists() && !NotASettingsFile(copyName).empty())
            continue;  // a pipe (reading it would wait for ever), a folder or a huge file: not ours
        if (out.exists()) {
            // One damaged state makes one copy: a copy that shows every line that does not
            // read now is taken as it is, however the rest of the file changed since.
            if (out.open(QIODevice::ReadOnly) && showsThisDamage(out.readAll()))
                return copyName;
            continue;
        }
        SaveOptions options;
        options.createOnly = true;
        options.newFileMode = 0600;
        options.forceMode = true;
        std::string why;
        const int err = SaveFileWhole(copyName, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                      &why, options);
        if (err == EEXIST)
            continue;  // another copy of the program made it this moment
        if (err != 0)
            return fail(why);
        return copyName;
    }
    return fail("too many earlier copies beside " + path_);
}

std::string SettingsStore::ReadOnlyFolder() const
{
    return readOnlyFolder_;
}

SettingsStore::~SettingsStore()
{
    if (open_ && !pending_->values.empty())
        Flush();
}

std::string SettingsStore::FileName() const
{
    return path_;
}

SettingType SettingsStore::Type(const std::string& name) const
{
    if (!open_ || !ValidName(name))
        return SettingType::Missing;
    const QVariant v = Value(name);
    if (!v.isValid())
        return SettingType::Missing;
    if (IsIntegerType(v))
        return SettingType::Dword;
    if (TextOf(v, Latin1Line(name)))
        return SettingType::String;
    if (v.typeId() == QMetaType::QByteArray)
        return SettingType::Binary;
    return SettingType::Other;
}

bool SettingsStore::ReadDword(const std::string& name, uint32_t& value) const
{
    if (!open_ || !ValidName(name))
        return false;
    const QVariant v = Value(name);
    if (!v.isValid())
        return false;

    if (IsIntegerType(v)) {
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const qulonglong u = v.toULongLong();
            if (u > static_cast<qulonglong>(kDwordMax))
                return false;
            value = static_cast<uint32_t>(u);
            return true;
        }
        return FitDword(v.toLongLong(), value);
    }
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        // Decimal digits with an optional minus sign, nothing else.
        bool digits = !text.isEmpty();
        for (qsizetype i = 0; i < text.size() && digits; ++i) {
            const QChar c = text.at(i);
            digits = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (i == 0 && c == QLatin1Char('-') && text.size() > 1);
        }
        if (!digits)
            return false;
        bool ok = false;
        const long long n = text.toLongLong(&ok, 10);
        return ok && FitDword(n, value);
    }
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        if (b.size() != 4)
            return false;
        value = static_cast<uint32_t>(static_cast<uint8_t>(b[0])) |
                static_cast<uint32_t>(static_cast<uint8_t>(b[1])) << 8 |
                static_cast<uint32_t>(static_cast<uint8_t>(b[2])) << 16 |
                static_cast<uint32_t>(static_cast<uint8_t>(b[3])) << 24;
        return true;
    }
    return false;
}

bool SettingsStore::ReadString(const std::string& name, std::string& value) const
{
    if (!open_ || !ValidName(name))
        return false;
    std::optional<std::string> text = TextOf(Value(name), Latin1Line(name));
    if (!text)
        return false;
    value = std::move(*text);
    return true;
}

bool SettingsStore::ReadBinary(const std::string& name, std::vector<uint8_t>& value) const
{
    if (!open_ || !ValidName(name))
        return false;
    const QVariant v = Value(name);
    if (v.typeId() != QMetaType::QByteArray)
        return false;
    const QByteArray b = v.toByteArray();
    value.assign(reinterpret_cast<const uint8_t*>(b.constData()),
                 reinterpret_cast<const uint8_t*>(b.constData()) + b.size());
    return true;
}

bool SettingsStore::Set(const std::string& name, const std::optional<QVariant>& value)
{
    if (!open_ || !ValidName(name))
        return false;
    pending_->values.emplace_back(name, value);
    return true;
}

bool SettingsStore::WriteDword(const std::string& name, uint32_t value)
{
    return Set(name, QVariant::fromValue(static_cast<uint>(value)));
}

bool SettingsStore::WriteString(const std::string& name, const std::string& value)
{
    return Set(name, TextValue(value));
}

bool SettingsStore::WriteBinary(const std::string& name, const std::vector<uint8_t>& value)
{
    return Set(name, QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size())));
}

bool SettingsStore::Remove(const std::string& name)
{
    return Set(name, std::nullopt);
}

bool SettingsStore::Flush()
{
    if (!open_)
        return false;
    if (pending_->values.empty())
        return true;
    // The file as it is now, which another copy of the program may have saved since this
    // store read it: only the lines of the values written here change. Every other line
    // stays as it stands, whether it reads or not.
    const QString path = QFile::decodeName(path_.c_str());
    const auto fail = [&](const std::string& why) {
        error_ = why;
        const QString folder = QFileInfo(path).absolutePath();
        if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
            // A file is written whole through a new file beside it: a folder that takes no
            // new file stops the write however writable the file is.
            readOnlyFolder_ = QFile::encodeName(folder).toStdString();
            error_ += " (its folder " + readOnlyFolder_ + " takes no new file)";
        }
        return false;
    };
    // The first write makes the file's folder, as the first start finds none.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Two copies of the program that save at the same moment (a log-out ends both) take
    // turns: each reads the file as the other left it.
    const SaveLock lock(path_);
    QByteArray bytes;
    if (QFileInfo::exists(path)) {
        // Made a pipe or grown past any settings file since it was read: never saved over.
        if (const std::string odd = NotASettingsFile(path_); !odd.empty()) {
            error_ = odd;
            return false;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || access(path_.c_str(), W_OK) != 0)
            return fail("cannot write the settings file " + path_);
        bytes = in.readAll();
    }
    // The last value set for each name, in the order first set.
    std::vector<std::string> names;
    std::map<std::string, std::optional<QVariant>> last;
    for (const auto& [name, value] : pending_->values) {
        if (!last.count(name))
            names.push_back(name);
        last[name] = value;
    }
    std::vector<QVariant> toWrite;
    for (const std::string& name : names)
        if (last.at(name))
            toWrite.push_back(*last.at(name));
    const std::optional<std::vector<QByteArray>> texts = Serialised(toWrite);
    if (!texts)
        return fail("cannot write the settings file " + path_ + " (no private folder to prepare its values)");
    std::map<std::string, QByteArray> lineOf;
    for (size_t i = 0, t = 0; i < names.size(); ++i)
        if (last.at(names[i]))
            lineOf[names[i]] = QByteArray::fromStdString(names[i]) + '=' + (*texts)[t++];

    QByteArray out = bytes.startsWith("\xEF\xBB\xBF") ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    std::optional<std::string> group;
    qsizetype ownEnd = -1;  // where the own group's last line ends in `out`
    std::set<std::string> done;
    qsizetype cutStart = -1;  // where a last line without its line end, kept as it stands, begins
    for (const FileLine& l : SplitLines(bytes)) {
        const LineKind k = KindOf(l.bytes);
        if (k.header && k.group)
            group = k.group->toStdString();
        const bool own = OwnGroup(group);
        const std::string name = k.header || k.skip ? std::string() : k.name.toStdString();
        if (own && !name.empty() && last.count(name)) {
            // The value's own line, or one more of the same name: the first takes the value
            // written, the others go (the person set the value anew).
            if (last.at(name) && done.insert(name).second)
                out += lineOf.at(name) + (l.ended() ? l.end : QByteArray("\n"));
        } else {
            if (!l.ended())
                cutStart = out.size();
            out += l.bytes + l.end;
        }
        if (own && !l.bytes.trimmed().isEmpty())
            ownEnd = out.size();
    }
    QByteArray added;
    for (const std::string& name : names)
        if (last.at(name) && !done.count(name))
            added += lineOf.at(name) + '\n';
    if (!added.isEmpty()) {
        if (ownEnd < 0) {
            if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
                out += '\n';
            ownEnd = out.size();
            added = "[" + QByteArray::fromStdString(group_.empty() ? std::string("General") : group_) + "]\n" + added;
        } else if (ownEnd == out.size() && cutStart >= 0) {
            // Before the line the file ends inside: it stays the last, without a line end, as
            // it stands (one given a line end would read as a value, cut short).
            ownEnd = cutStart;
        } else if (ownEnd == out.size() && !out.endsWith('\n') && !out.endsWith('\r')) {
            added.prepend('\n');
        }
        out.insert(ownEnd, added);
    }
    if (const int err = SaveFileWhole(path_, std::string_view(out.constData(), static_cast<size_t>(out.size())));
        err != 0)
        return fail("cannot write the settings file " + path_ + ": " + std::strerror(err));
    // What was written is what the store now reads.
    for (const std::string& name : names) {
        if (last.at(name))
            readBack_->own[name] = {*last.at(name), 0, false};
        else
            readBack_->own.erase(name);
    }
    pending_->values.clear();
    return true;
}

}  // namespace corva
