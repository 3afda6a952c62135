// Shows a refused entry of a section dialog: its text and title with OK only, topmost
// and system-modal, owned by the dialog.
#pragma once

#include "trawlmark/clockconfig/entrychecks.h"

class QWidget;

namespace clockconfig {

void ShowRefusal(QWidget* dialog, const Refusal& refusal);

}  // namespace clockconfig
