#include "corvalink/platform/settings_store.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <optional>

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

// The bytes of a text value, or none when the value is no text.
std::optional<std::string> TextOf(const QVariant& v)
{
    std::string text;
    if (v.typeId() == QMetaType::QString) {
        text = v.toString().toStdString();
    } else if (v.typeId() == QMetaType::QStringList) {
        const QStringList pair = v.toStringList();
        if (pair.size() != 2 || pair.front() != kBytesMark)
            return std::nullopt;
        for (const QChar c : pair.back())
            if (c.unicode() > 0xFF)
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
    const QVariant v = settings_->value(Key(name));
    if (!v.isValid())
        return SettingType::Missing;
    if (IsIntegerType(v))
        return SettingType::Dword;
    if (TextOf(v))
        return SettingType::String;
    if (v.typeId() == QMetaType::QByteArray)
        return SettingType::Binary;
    return SettingType::Other;
}

bool SettingsStore::ReadDword(const std::string& name, uint32_t& value) const
{
    if (!open_ || !ValidName(name))
        return false;
    const QVariant v = settings_->value(Key(name));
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
    std::optional<std::string> text = TextOf(settings_->value(Key(name)));
    if (!text)
        return false;
    value = std::move(*text);
    return true;
}

bool SettingsStore::ReadBinary(const std::string& name, std::vector<uint8_t>& value) const
{
    if (!open_ || !ValidName(name))
        return false;
    const QVariant v = settings_->value(Key(name));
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
    settings_->setValue(Key(name), QVariant::fromValue(static_cast<uint>(value)));
    return true;
}

bool SettingsStore::WriteString(const std::string& name, const std::string& value)
{
    if (!open_ || !ValidName(name))
        return false;
    settings_->setValue(Key(name), TextValue(value));
    return true;
}

bool SettingsStore::WriteBinary(const std::string& name, const std::vector<uint8_t>& value)
{
    if (!open_ || !ValidName(name))
        return false;
    settings_->setValue(Key(name), QByteArray(reinterpret_cast<const char*>(value.data()),
                                              static_cast<qsizetype>(value.size())));
    return true;
}

bool SettingsStore::Remove(const std::string& name)
{
    if (!open_ || !ValidName(name))
        return false;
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
        return false;
    }
    return true;
}

}  // namespace corva
