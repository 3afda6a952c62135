// Edits for decimal numbers in the reference dialogs: digits only, with a leading minus
// where the field is signed, so nothing typed can be read as another number than the one
// shown.
#pragma once

class QLineEdit;
class QWidget;

namespace uikit {
class Form;
}

namespace reference {

enum class NumberSign { Unsigned, Signed };

// An edit for a decimal number of up to 64 bits.
QLineEdit* NewNumberEdit(QWidget* parent, int id, NumberSign sign);
QLineEdit* AddNumberEdit(uikit::Form& form, int id, NumberSign sign);

}  // namespace reference
