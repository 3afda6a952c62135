// What a person can change in a window, as text: every editable line edit's text, every
// checkable button's state, every combo box's choice and text, every spin box's and date
// edit's text (but an up-down's, which mirrors its buddy) and every list's rows, in the
// order the controls were made. Two states that
// are equal mean nothing was edited in between (or every edit was undone): a dialog whose
// OK writes to a device takes its state when it has shown the device's values and sends
// nothing when OK finds the same state.
#pragma once

#include <QStringList>

class QWidget;

namespace uikit {

QStringList EditableState(const QWidget& window);

}  // namespace uikit
