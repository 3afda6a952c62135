// Whether the person changed anything in a window: an act (uikit/acted.h) on one of its
// controls that hold a value. An act also marks the widgets that hold the control, so the
// window itself and the rows around OK tell nothing; commands (push buttons) are no edit.
#pragma once

class QWidget;

namespace shellctl {

// An act on an edit, a combo box, a spin box or date edit, a slider, a check box or a
// radio button inside `window`.
bool AnyValueActed(const QWidget& window);

}  // namespace shellctl
