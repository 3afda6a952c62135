/*
 * Searches a window's descendants at every depth, not the window itself, and stops at the first
 * value-holding control that uikit::Acted reports.
 */
#include "trawlmark/shell/controls/valueacts.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

#include "uikit/acted.h"

namespace shellctl {

bool AnyValueActed(const QWidget& window)
{
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    return std::any_of(controls.begin(), controls.end(), [](const QWidget* w) {
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        // A button counts only when checkable, so a toggle button counts too, while a plain push
        // button is passed over.
        const bool holdsValue = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                                qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
                                (button != nullptr && button->isCheckable());
        return holdsValue && uikit::Acted(w);
    });
}

}  // namespace shellctl
