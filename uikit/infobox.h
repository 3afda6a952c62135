// Parts of the boxes that only inform (the About boxes, read-only lists): the program's
// icon beside a column of text lines, and a lone OK button.
#pragma once

#include "uikit/form.h"

class QDialog;
class QDialogButtonBox;

namespace uikit {

// A row with the program's icon (32 x 32; a standard computer icon while the program has
// none) and beside it a column whose first line is `title`. Returns the column, for the
// box's further lines.
Form IconAndTitle(Form& form, const QString& title);

// A lone OK button (id 1, the default button) at the bottom of `form`, closing `dialog`
// as accepted.
QDialogButtonBox* OkOnly(Form& form, QDialog& dialog);

}  // namespace uikit
