// "Apply" of the display properties dialogs writes the working copy's section 0 at once,
// on the root dialog's road (clockconfig::LaunchContext::writeNow), while the dialog stays
// open; its verification keeps a display write's own timing.
#pragma once

#include "trawlmark/clockconfig/sectionapply.h"

namespace displays {

// The verification of a display write: first look after 1 s, then every 2 s, up to 10 s.
// A section 0 that also carries a pending change making the device reset keeps the long
// timing of the root dialog.
constexpr unsigned kDisplayVerifyDelay = 1;
constexpr unsigned kDisplayVerifyInterval = 2;
constexpr unsigned kDisplayVerifyTimeout = 10;

// The timing of the verification of a display write, given the root dialog's `timing`.
clockconfig::VerificationTiming DisplayVerificationTiming(clockconfig::VerificationTiming timing);

}  // namespace displays
