#include "corvalink/device_constants.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace corva {
namespace {

ScramblerTableBytes g_scramblerTable = kDefaultScramblerTable;

// Every value a settings file may override, staged before any of it is applied.
struct Overrides {
    std::optional<ScramblerTableBytes> scrambler;
};

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Parses exactly N bytes written as 2*N hexadecimal digits (blanks ignored).
template <size_t N>
bool ParseHexBytes(const QString& text, std::array<uint8_t, N>& out, std::string& why)
{
    std::array<uint8_t, N> bytes{};
    size_t digits = 0;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        const int d = HexDigit(c);
        if (d < 0) {
            why = "contains a character that is not a hexadecimal digit";
            return false;
        }
        if (digits >= 2 * N) {
            why = "has more than " + std::to_string(2 * N) + " hexadecimal digits";
            return false;
        }
        bytes[digits / 2] = static_cast<uint8_t>((bytes[digits / 2] << 4) | d);
        ++digits;
    }
    if (digits != 2 * N) {
        why = "has " + std::to_string(digits) + " hexadecimal digits, " + std::to_string(2 * N) +
              " are needed";
        return false;
    }
    out = bytes;
    return true;
}

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

const ScramblerTableBytes& ScramblerTable()
{
    return g_scramblerTable;
}

void ResetDeviceConstants()
{
    g_scramblerTable = kDefaultScramblerTable;
}

bool LoadDeviceConstants(const std::string& path, std::string* error)
{
    const QString file = QString::fromLocal8Bit(path.c_str());
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return Fail(error, "device constants file '" + path + "' cannot be read");

    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return Fail(error, "device constants file '" + path + "' is not a valid settings file");

    Overrides staged;
    const QString scramblerKey = QStringLiteral("protocol/scrambler");
    if (settings.contains(scramblerKey)) {
        const QVariant v = settings.value(scramblerKey);
        // A value with commas comes back as a list: that is malformed too.
        if (v.typeId() != QMetaType::QString)
            return Fail(error, "[protocol] scrambler in '" + path + "' is not a single text value");
        ScramblerTableBytes table{};
        std::string why;
        if (!ParseHexBytes(v.toString(), table, why))
            return Fail(error, "[protocol] scrambler in '" + path + "' " + why);
        staged.scrambler = table;
    }

    if (staged.scrambler)
        g_scramblerTable = *staged.scrambler;
    if (error)
        error->clear();
    return true;
}

}  // namespace corva
