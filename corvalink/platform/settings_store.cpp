#include "corvalink/platform/settings_store.h"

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

// What is wrong with the value part of a line, as the file format reads it: a quotation
// mark that never closes (the reader would run on into the next lines) or a backslash at
// the end (it joins the next line). Empty when the value reads within its line.
std::string ValueLineFault(const QByteArray& value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\\') {
            if (i + 1 == value.size())
                return "the line ends with a backslash, which joins the next line to it";
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            break;  // a comment runs to the end of the line
        }
    }
    return quoted ? "a quotation mark opens a text that never closes" : std::string();
}

}  // namespace

struct SettingsStore::ReadBack {
    QMap<QString, QVariant> values;  // by full key ("group/name" inside a group)
    QSet<QString> latin1;            // the full keys of Latin-1 lines
};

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

    // The file again, each line read on its own: damaged lines left out, Latin-1 lines
    // turned into the UTF-8 the format reads.
    QByteArray lines;
    QSet<QString> latin1;
    bool readAgain = false;
    QString section;
    int number = 0;
    for (QByteArray line : bytes.split('\n')) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        const bool utf8 = IsUtf8(line);
        const QString text = utf8 ? QString::fromUtf8(line) : QString::fromLatin1(line);
        if (trimmed.isEmpty() || trimmed.startsWith(';')) {
            lines += line + '\n';
            continue;
        }
        if (trimmed.startsWith('[')) {
            // Kept as it stands: the reader takes what follows "[" as the group all the same.
            if (!trimmed.endsWith(']'))
                damage_.push_back({number, std::string(), "the group header has no closing \"]\""});
            const QString header = text.trimmed();
            section = header.mid(1, header.endsWith(QLatin1Char(']')) ? header.size() - 2 : -1);
            lines += text.toUtf8() + '\n';
            readAgain = readAgain || !utf8;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            damage_.push_back({number, std::string(), "the line holds no \"=\" between a name and a value"});
            lines += '\n';
            readAgain = true;
            continue;
        }
        const QString name = text.left(text.indexOf(QLatin1Char('='))).trimmed();
        const std::string fault = ValueLineFault(line.mid(eq + 1));
        if (!fault.empty()) {
            damage_.push_back({number, name.toStdString(), fault});
            lines += '\n';
            readAgain = true;
            continue;
        }
        if (!utf8) {
            latin1.insert(section.isEmpty() || section == QLatin1String("General")
                              ? name
                              : section + QLatin1Char('/') + name);
            readAgain = true;
        }
        lines += text.toUtf8() + '\n';
    }
    if (!readAgain)
        return;

    // The format's own reader reads the lines: a private copy, gone at once.
    QTemporaryDir dir;
    if (!dir.isValid())
        return;
    const QString copy = dir.filePath(QStringLiteral("lines.conf"));
    {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            out.write(lines) != lines.size())
            return;
    }
    auto readBack = std::make_unique<ReadBack>();
    {
        QSettings reader(copy, QSettings::IniFormat);
        for (const QString& key : reader.allKeys())
            readBack->values.insert(key, reader.value(key));
    }
    readBack->latin1 = latin1;
    readBack_ = std::move(readBack);
}

QVariant SettingsStore::Value(const std::string& name) const
{
    if (!readBack_)
        return settings_->value(Key(name));
    const QString group = settings_->group();
    return readBack_->values.value(group.isEmpty() ? Key(name) : group + QLatin1Char('/') + Key(name));
}

bool SettingsStore::Latin1Line(const std::string& name) const
{
    if (!readBack_)
        return false;
    const QString group = settings_->group();
    return readBack_->latin1.contains(group.isEmpty() ? Key(name) : group + QLatin1Char('/') + Key(name));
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
        if (out.write(bytes) != bytes.size() || !out.flush()) {
            out.remove();
            return fail("cannot write " + QFile::encodeName(copy).toStdString());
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
