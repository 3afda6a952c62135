/*
 * Shows an IPv4 address as dotted text and reads it back as a number. The validator restricts
 * typing to one to four groups, and reading tolerates blank or absent groups, so a partly filled
 * field still yields an address.
 */
#include "trawlmark/shell/ipaddressedit.h"

#include "corvalink/iplists.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace {
// Up to four groups of at most three digits; each group at most 255.
const QString kOctet = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?");
}

IPv4AddressEdit::IPv4AddressEdit(QWidget* parent) : QLineEdit(parent)
{
    const QString pattern = QStringLiteral("^%1(?:\\.%1){0,3}$").arg(kOctet);
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    setPlaceholderText(QStringLiteral("0.0.0.0"));
}

void IPv4AddressEdit::SetAddress(uint32_t address)
{
    setText(QString::fromStdString(IPv4ToText(address)));
}

void IPv4AddressEdit::ClearAddress()
{
    clear();
}

bool IPv4AddressEdit::IsBlank() const
{
    return text().trimmed().isEmpty();
}

uint32_t IPv4AddressEdit::Address() const
{
    const QStringList parts = text().split(QLatin1Char('.'));
    uint8_t octets[4] = {0, 0, 0, 0};
    // Absent groups keep their initial 0, and a blank one fails the conversion and is stored as 0:
    // "10..3" splits into "10", "" and "3" and gives 10.0.3.0.
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const unsigned v = parts[i].trimmed().toUInt(&ok);
        octets[i] = ok && v <= 255 ? static_cast<uint8_t>(v) : 0;
    }
    return CV_IPv4(octets[0], octets[1], octets[2], octets[3]);
}
