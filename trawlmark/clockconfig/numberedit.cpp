/*
 * Builds line edits whose validator limits typing to decimal digits, with a leading minus for
 * signed fields; an empty text or a lone minus still passes.
 */
#include "trawlmark/clockconfig/numberedit.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "uikit/controlid.h"
#include "uikit/form.h"

namespace reference {

namespace {
// The longest 64-bit decimal with its sign.
constexpr int kNumberMaxLength = 20;
}  // namespace

QLineEdit* NewNumberEdit(QWidget* parent, int id, NumberSign sign)
{
    auto* edit = uikit::SetControlId(new QLineEdit(parent), id);
    // Both -9223372036854775808 and 18446744073709551615 take 20 characters; larger 20-digit
    // numbers fit too.
    edit->setMaxLength(kNumberMaxLength);
    const QString pattern = sign == NumberSign::Signed ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*");
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

QLineEdit* AddNumberEdit(uikit::Form& form, int id, NumberSign sign)
{
    return form.Add(NewNumberEdit(form.Host(), -1, sign), id);
}

}  // namespace reference
