#include "corvalink/platform/settings_store.h"

#include "corvalink/printable.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>

namespace corva {

namespace {

// Value names live directly under the key: no separators, which QSettings would take
// as sub-keys.
bool ValidName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

QString Key(const std::string& name)
{
    return QString::fromStdString(name);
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
    bool ended = true;  // a line end follows it (false for a last line cut short)
};

std::vector<FileLine> SplitLines(const QByteArray& file)
{
    std::vector<FileLine> lines;
    qsizetype i = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype start = i;
    while (i < file.size()) {
        const char c = file.at(i);
        if (c == '\n' || c == '\r') {
            lines.push_back({file.mid(start, i - start), true});
            i += (c == '\r' && i + 1 < file.size() && file.at(i + 1) == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < file.size())
        lines.push_back({file.mid(start), false});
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

struct SettingsStore::ReadBack {
    QMap<QString, QVariant> values;  // by full key ("group/name" inside a group)
    QMap<QString, int> lines;        // the line each full key was read from
    QSet<QString> latin1;            // the full keys of Latin-1 lines
    QString cutShort;                // the full key read from a last line without a line end
    // The file reads the same line by line as the format reads it whole (no line that does
    // not read, none of Latin-1): values still typed as this process wrote them are used.
    bool faithful = false;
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

bool WritePrivate(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           out.write(bytes) == bytes.size() && out.flush();
}

}  // namespace

SettingsStore::SettingsStore(const std::string& keyPath)
{
    // "Software\<organisation>\<application>[\<group>...]"
    QStringList parts = QString::fromStdString(keyPath).split(QLatin1Char('\\'));
    bool valid = parts.size() >= 3 &&
                 parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0;
    for (const QString& p : parts)
        valid = valid && !p.isEmpty() && !p.contains(QLatin1Char('/'));
    if (!valid) {
        error_ = "malformed settings key path \"" + keyPath + "\"";
        return;
    }
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            parts.at(1), parts.at(2));
    if (parts.size() > 3)
        settings_->beginGroup(parts.mid(3).join(QLatin1Char('/')));
    CheckOpened();
}

std::unique_ptr<SettingsStore> SettingsStore::OpenFile(const std::string& filePath)
{
    std::unique_ptr<SettingsStore> store(new SettingsStore());
    if (filePath.empty()) {
        store->error_ = "no settings file given";
        return store;
    }
    store->settings_ =
        std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::IniFormat);
    store->CheckOpened();
    return store;
}

void SettingsStore::CheckOpened()
{
    settings_->setFallbacksEnabled(false);
    // A file that exists but cannot be read is a key that cannot be opened. A file
    // that does not parse is not: what could be read is used and the next write
    // replaces the rest. Nor is one that can be read but not written: opening also
    // retries what an earlier store of this process could not write, and that failure
    // is the next Flush's to tell.
    const QFileInfo file(settings_->fileName());
    if (settings_->status() == QSettings::AccessError && (!file.isFile() || !file.isReadable())) {
        error_ = "cannot read the settings file " + FileName();
        return;
    }
    open_ = true;
    ScanFile();
}

void SettingsStore::ScanFile()
{
    QFile file(settings_->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();

    // Each line that reads, as the format's reader reads it when nothing runs on: Latin-1
    // lines turned into the UTF-8 the format reads; the lines that do not read left out.
    struct ReadLine {
        int line;
        QByteArray text;     // the line as the format reads it
        qsizetype equals;    // its "=", or -1 for a group header
        QString name;
        bool typed;          // it begins like a typed value (see LooksTyped)
        bool latin1;
        bool ended;
        bool setAside = false;
    };
    std::vector<ReadLine> read;
    const std::vector<FileLine> split = SplitLines(bytes);
    lines_.clear();
    for (const FileLine& l : split)
        lines_.push_back(l.bytes.toStdString());
    for (size_t n = 0; n < split.size(); ++n) {
        const int number = static_cast<int>(n) + 1;
        const QByteArray& line = split[n].bytes;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(';')) {
            // A comment that reads as a setting once its ";" is gone: a setting's first letter
            // replaced, or a setting put aside by hand. Named, as the format drops comments when
            // it writes the file (the copy of the file keeps it).
            if (LooksLikeSetting(trimmed.mid(1).trimmed()))
                damage_.push_back({number, std::string(),
                                   "the comment reads like a setting (a name and \"=\"); the next save drops it"});
            continue;
        }
        const bool utf8 = IsUtf8(line);
        const QByteArray asRead = utf8 ? line : QString::fromLatin1(line).toUtf8();
        const LineWalk walk = WalkLine(asRead);
        std::string why = walk.fault;
        if (why.empty() && line.contains('\0'))
            why = "the line holds a zero byte";
        if (trimmed.startsWith('[')) {
            const QByteArray header = asRead.left(walk.end).trimmed();
            if (why.empty() && !header.contains(']'))
                why = "the group header has no closing \"]\"";
            else if (why.empty() && header.indexOf(']') + 1 < header.size())
                why = "the group header holds more after its closing \"]\"";
            else if (why.empty() && EmptyPart(header.mid(1, header.indexOf(']') - 1)))
                why = "the group's name is empty or has an empty part between backslashes";
            // One that does not read is named and changes nothing: the lines below it stay in
            // the group above it (a "[" typed over a line's first letter hides nothing).
            if (why.empty())
                read.push_back({number, asRead, -1, QString(), false, false, true});
            else
                damage_.push_back({number, std::string(), why});
            continue;
        }
        const qsizetype anyEquals = asRead.indexOf('=');
        const QString name = anyEquals < 0 ? QString() : QString::fromUtf8(asRead.left(anyEquals)).trimmed();
        if (why.empty() && walk.equals < 0)
            why = "the line holds no \"=\" between a name and a value";
        if (why.empty() && name.isEmpty())
            why = "the line holds no name before its \"=\"";
        if (why.empty() && EmptyPart(asRead.left(walk.equals).trimmed()))
            why = "the name has an empty part between backslashes";
        else if (why.empty() && asRead.left(walk.equals).contains('\\'))
            why = "the name holds a backslash, which puts it in a group of its own";
        // A comment after the value that holds a "=": the next line joined to this one by a
        // ";" in place of its line end. The format drops comments when it writes the file.
        if (why.empty() && walk.end < asRead.size() && asRead.indexOf('=', walk.end) >= 0)
            why = "the comment after its value (from \";\") holds a \"=\", as a line joined to it would";
        if (!why.empty()) {
            damage_.push_back({number, Shown(name), why});
            continue;
        }
        read.push_back({number, asRead, walk.equals, name,
                        LooksTyped(asRead.mid(walk.equals + 1, walk.end - walk.equals - 1)), !utf8,
                        split[n].ended});
    }

    // The format's own reader reads those lines from a private copy, and beside it the same
    // names, each with its line's number as its value, so that every value read is known by
    // its line. A value that begins like a typed one but reads as a text is set aside and
    // the lines read again, so that it hides no other line of the same name.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("lines.conf"));
    const QString numbered = dir.filePath(QStringLiteral("numbers.conf"));
    if (!dir.isValid())
        return;
    auto readBack = std::make_unique<ReadBack>();
    for (bool again = true; again;) {
        again = false;
        QByteArray lines;
        QByteArray numbers;
        for (const ReadLine& r : read) {
            if (r.setAside)
                continue;
            lines += r.text + '\n';
            numbers += (r.equals < 0 ? r.text : r.text.left(r.equals) + '=' + QByteArray::number(r.line)) + '\n';
        }
        if (!WritePrivate(copy, lines) || !WritePrivate(numbered, numbers))
            return;
        *readBack = ReadBack();
        readBack->values = ReadIni(copy);
        const QMap<QString, QVariant> lineOf = ReadIni(numbered);
        for (auto it = readBack->values.cbegin(); it != readBack->values.cend(); ++it) {
            const int number = lineOf.value(it.key()).toString().toInt();
            const auto from =
                std::find_if(read.begin(), read.end(), [number](const ReadLine& r) { return r.line == number; });
            if (from == read.end())
                continue;
            const int type = it.value().typeId();
            if (from->typed && (type == QMetaType::QString || type == QMetaType::QStringList)) {
                damage_.push_back({number, Shown(from->name),
                                   "it begins like a sealed value (\"@ByteArray(\") but does not read as one: it "
                                   "is cut short or altered"});
                from->setAside = true;
                again = true;
                continue;
            }
            readBack->lines.insert(it.key(), number);
            if (from->latin1)
                readBack->latin1.insert(it.key());
            if (!from->ended)
                readBack->cutShort = it.key();
        }
    }
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const SettingsDamage& a, const SettingsDamage& b) { return a.line < b.line; });
    const QString group = settings_->group();
    while (!settings_->group().isEmpty())
        settings_->endGroup();
    QStringList keys = settings_->allKeys();
    keys.sort();
    if (!group.isEmpty())
        settings_->beginGroup(group);
    readBack->faithful = damage_.empty() && readBack->latin1.isEmpty() && keys == readBack->values.keys();
    readBack_ = std::move(readBack);
}

QString SettingsStore::FullKey(const std::string& name) const
{
    const QString group = settings_->group();
    return group.isEmpty() ? Key(name) : group + QLatin1Char('/') + Key(name);
}

std::vector<StoredValue> SettingsStore::Stored() const
{
    std::vector<StoredValue> stored;
    if (!open_ || !readBack_)
        return stored;
    const QString own = settings_->group();
    for (auto it = readBack_->lines.cbegin(); it != readBack_->lines.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        stored.push_back({Shown(group), Shown(it.key().mid(slash + 1)), it.value(), group == own});
    }
    return stored;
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

bool SettingsStore::MayBeCutShort(const std::string& name) const
{
    return open_ && readBack_ && ValidName(name) && !readBack_->cutShort.isEmpty() &&
           readBack_->cutShort == FullKey(name);
}

bool SettingsStore::SetAside(const std::string& name, const std::string& why)
{
    if (!open_ || !readBack_ || !ValidName(name))
        return false;
    const QString key = FullKey(name);
    if (!readBack_->values.contains(key))
        return false;
    damage_.push_back({readBack_->lines.value(key), name, why});
    std::stable_sort(damage_.begin(), damage_.end(),
                     [](const SettingsDamage& a, const SettingsDamage& b) { return a.line < b.line; });
    readBack_->values.remove(key);
    readBack_->faithful = false;
    readBack_->lines.remove(key);
    readBack_->latin1.remove(key);
    return true;
}

QVariant SettingsStore::Value(const std::string& name) const
{
    if (!readBack_ || readBack_->faithful)
        return settings_->value(Key(name));
    return readBack_->values.value(FullKey(name));
}

bool SettingsStore::Latin1Line(const std::string& name) const
{
    return readBack_ && readBack_->latin1.contains(FullKey(name));
}

void SettingsStore::Adopt()
{
    // What was read line by line becomes what the file holds, before the first change.
    if (!readBack_)
        return;
    const std::unique_ptr<ReadBack> readBack = std::move(readBack_);
    const QString group = settings_->group();
    while (!settings_->group().isEmpty())
        settings_->endGroup();
    settings_->clear();
    for (auto it = readBack->values.cbegin(); it != readBack->values.cend(); ++it) {
        QVariant value = it.value();
        if (readBack->latin1.contains(it.key()))
            if (const std::optional<std::string> text = TextOf(value, true))
                value = TextValue(*text);
        settings_->setValue(it.key(), value);
    }
    if (!group.isEmpty())
        settings_->beginGroup(group);
}

std::string SettingsStore::KeepDamagedCopy(std::string* error) const
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return std::string();
    };
    if (!settings_)
        return fail("no settings file");
    const QString path = settings_->fileName();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail("cannot read " + path.toStdString());
    const QByteArray bytes = in.readAll();
    for (int n = 1; n < 100; ++n) {
        const QString copy =
            path + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        QFile out(copy);
        if (out.exists()) {
            if (out.open(QIODevice::ReadOnly) && out.readAll() == bytes)
                return QFile::encodeName(copy).toStdString();
            continue;
        }
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail("cannot create " + QFile::encodeName(copy).toStdString() + ": " +
                        out.errorString().toStdString());
        const bool written = out.write(bytes) == bytes.size() && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            // A copy that failed (a full disk) is no copy: none stays behind, half written,
            // to take the name of the next start's copy.
            const std::string why = out.errorString().toStdString();
            QFile::remove(copy);
            return fail("cannot write " + QFile::encodeName(copy).toStdString() + ": " + why);
        }
        return QFile::encodeName(copy).toStdString();
    }
    return fail("too many earlier copies beside " + path.toStdString());
}

std::string SettingsStore::ReadOnlyFolder() const
{
    return readOnlyFolder_;
}

SettingsStore::~SettingsStore()
{
    if (open_)
        settings_->sync();
}

std::string SettingsStore::FileName() const
{
    return settings_ ? settings_->fileName().toStdString() : std::string();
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

bool SettingsStore::WriteDword(const std::string& name, uint32_t value)
{
    if (!open_ || !ValidName(name))
        return false;
    Adopt();
    settings_->setValue(Key(name), QVariant::fromValue(static_cast<uint>(value)));
    return true;
}

bool SettingsStore::WriteString(const std::string& name, const std::string& value)
{
    if (!open_ || !ValidName(name))
        return false;
    Adopt();
    settings_->setValue(Key(name), TextValue(value));
    return true;
}

bool SettingsStore::WriteBinary(const std::string& name, const std::vector<uint8_t>& value)
{
    if (!open_ || !ValidName(name))
        return false;
    Adopt();
    settings_->setValue(Key(name), QByteArray(reinterpret_cast<const char*>(value.data()),
                                              static_cast<qsizetype>(value.size())));
    return true;
}

bool SettingsStore::Remove(const std::string& name)
{
    if (!open_ || !ValidName(name))
        return false;
    Adopt();
    settings_->remove(Key(name));
    return true;
}

bool SettingsStore::Flush()
{
    if (!open_)
        return false;
    settings_->sync();
    // After a sync, FormatError only says that the old contents did not parse; the
    // new ones were written. AccessError means they were not.
    if (settings_->status() == QSettings::AccessError) {
        error_ = "cannot write the settings file " + FileName();
        // A file is written whole through a new file beside it: a folder that takes no new
        // file stops the write however writable the file is.
        const QString folder = QFileInfo(settings_->fileName()).absolutePath();
        if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
            readOnlyFolder_ = QFile::encodeName(folder).toStdString();
            error_ += " (its folder " + readOnlyFolder_ + " takes no new file)";
        }
        return false;
    }
    return true;
}

}  // namespace corva
