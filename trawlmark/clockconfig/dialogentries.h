// How the section dialogs take what the operator typed and show what their checks
// refused.
#pragma once

#include <string>

#include "trawlmark/clockconfig/entrychecks.h"

class QString;
class QWidget;

namespace clockconfig {

// Shows a refused entry: its text and title with OK only, topmost and system-modal,
// owned by the dialog.
void ShowRefusal(QWidget* dialog, const Refusal& refusal);

// A field's text as the bytes the device takes (Latin-1). A character outside Latin-1
// becomes 0x7F, which no printable-character check lets through, rather than a '?'
// that would pass as what the operator typed.
std::string EnteredText(const QString& text);

}  // namespace clockconfig
