// How the main window shows the verification list's messages: a warning box, top-most
// and system-modal, owned by the main window.
#pragma once

#include "trawlmark/verification/verification.h"

class QWidget;

namespace trawlmark {

// The ShowMessage for ValidationList: uikit::MessageBox(parent, text, title,
// MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL).
ValidationList::ShowMessage VerificationMessageBox(QWidget* parent);

}  // namespace trawlmark
