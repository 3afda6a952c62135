// What the newer platform's PTP dialogs share on the widget side: the number edits (digits,
// and a leading minus where the field is signed, so that nothing but a number can be
// typed), filling them and the choice lists without firing a handler, and the refusal box.
#pragma once

#include <QString>

#include "trawlmark/reference/ptpchecks.h"

class QComboBox;
class QLineEdit;
class QWidget;

namespace uikit {
class Form;
}

namespace reference {

enum class NumberSign { Unsigned, Signed };

// An edit for a decimal number of up to 64 bits.
QLineEdit* AddNumberEdit(uikit::Form& form, int id, NumberSign sign);

// Sets an edit's text without firing its handlers.
void SetQuietText(QLineEdit* edit, const QString& text);
// Selects the entry whose item data is `value`, or nothing when none has it, without
// firing a handler.
void SelectByData(QComboBox* combo, int value);
// The item data of the chosen entry; -1 when nothing is chosen.
int ChosenData(QComboBox* combo);
// The edit's text as the Latin-1 bytes the records hold.
std::string EditBytes(const QLineEdit* edit);

// The refusal's message box: OK only, topmost and system-modal, owned by `dialog`.
void ShowPtpRefusal(QWidget* dialog, const PtpRefusal& refusal);

}  // namespace reference
