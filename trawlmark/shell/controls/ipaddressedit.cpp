#include "trawlmark/shell/controls/ipaddressedit.h"

#include "corvalink/iplists.h"
#include "uikit/messagebox.h"

#include <QPalette>
#include <QRegularExpression>
#include <QStringList>
#include <QValidator>

namespace {

// Up to four groups of at most three digits. Anything else typed (a group above 255, a
// letter, a fifth group) is kept as typed (Intermediate), so the user sees what was typed
// and mends it, rather than a text the field dropped a key of, which may read as another
// valid address (an empty field reads 0.0.0.0).
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        static const QRegularExpression shape(QStringLiteral("^[0-9]{0,3}(?:\\.[0-9]{0,3}){0,3}$"));
        if (!shape.match(input).hasMatch())
            return Intermediate;
        for (const QString& part : input.split(QLatin1Char('.'))) {
            if (!part.isEmpty() && part.toUInt() > 255)
                return Intermediate;
        }
        return Acceptable;
    }
};

}  // namespace

IPv4AddressEdit::IPv4AddressEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new OctetValidator(this));
    setPlaceholderText(QStringLiteral("0.0.0.0"));
    // The longest address is read whole (the frame and the text margins beside it).
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16);
    connect(this, &QLineEdit::textChanged, this, &IPv4AddressEdit::ShowValidity);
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

bool IPv4AddressEdit::IsValid() const
{
    return hasAcceptableInput() || IsBlank();
}

void IPv4AddressEdit::ShowValidity()
{
    const bool valid = IsValid();
    QPalette shown = palette();
    shown.setColor(QPalette::Text, valid ? QPalette().color(QPalette::Text) : QColor(Qt::red));
    setPalette(shown);
    setToolTip(valid ? QString() : QStringLiteral("Four numbers, each between 0 and 255, separated by dots."));
}

bool IPv4AddressEdit::RefuseOutOfRange(QWidget* dialog, const QString& fieldName, const QString& title)
{
    if (!isEnabled() || IsValid())
        return false;
    QString name = fieldName.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    uikit::MessageBox(dialog,
                      QStringLiteral("%1: each of the four numbers must be between 0 and 255 (not %2).").arg(name, text()),
                      title, uikit::MB_OK | uikit::MB_ICONWARNING);
    setFocus();
    selectAll();
    return true;
}

uint32_t IPv4AddressEdit::Address() const
{
    const QStringList parts = text().split(QLatin1Char('.'));
    uint8_t octets[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const unsigned v = parts[i].trimmed().toUInt(&ok);
        octets[i] = ok && v <= 255 ? static_cast<uint8_t>(v) : 0;
    }
    return CV_IPv4(octets[0], octets[1], octets[2], octets[3]);
}
