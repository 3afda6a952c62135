// "Apply" of the display properties dialogs: the working copy's section 0 goes to the
// device at once, through the root dialog's section write (password once, one
// verification of CFG_0 queued before the send), while the dialog stays open.
#pragma once

#include <memory>

class CTzk1000NetAppliance;
class QWidget;

namespace displays {

// The verification of a display write: first look after 1 s, then every 2 s, up to 10 s.
// A section 0 that also carries a pending change making the device reset keeps the long
// timing of the root dialog.
constexpr unsigned kDisplayVerifyDelay = 1;
constexpr unsigned kDisplayVerifyInterval = 2;
constexpr unsigned kDisplayVerifyTimeout = 10;

// Sends `working`'s section 0 to `live`'s device; the operator's password is asked for
// first (none given: nothing is sent). `dialog` owns the prompt and the boxes.
void ApplyDisplaySection(QWidget* dialog, CTzk1000NetAppliance& working,
                         const std::shared_ptr<CTzk1000NetAppliance>& live);

}  // namespace displays
