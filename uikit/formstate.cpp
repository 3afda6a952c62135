#include "uikit/formstate.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

namespace uikit {

QStringList EditableState(const QWidget& window)
{
    QStringList state;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // A combo box's or spin box's own edit is read through its owner.
            const QWidget* owner = edit->parentWidget();
            if (!edit->isReadOnly() && !qobject_cast<const QComboBox*>(owner) &&
                !qobject_cast<const QAbstractSpinBox*>(owner))
                state << QStringLiteral("edit:") + edit->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->isCheckable())
                state << QStringLiteral("button:") + QString::number(button->isChecked());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            state << QStringLiteral("combo:") + QString::number(combo->currentIndex()) + QLatin1Char(':') +
                         combo->currentText();
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
            // One that never takes the focus is the arrows of another control (an up-down
            // beside its buddy edit): it follows the focus, and the buddy holds the value.
            if (spin->focusPolicy() != Qt::NoFocus)
                state << QStringLiteral("spin:") + spin->text();
        } else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
            state << QStringLiteral("list:");
            for (int i = 0; i < list->count(); ++i)
                state << list->item(i)->text();
        }
    }
    return state;
}

}  // namespace uikit
