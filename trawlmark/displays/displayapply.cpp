/*
 * Offers the display write's own 1, 2 and 10 second timing, with the caller's timing as the
 * alternative.
 */
#include "trawlmark/displays/displayapply.h"

namespace displays {

clockconfig::VerificationTiming DisplayVerificationTiming(clockconfig::VerificationTiming timing)
{
    return clockconfig::OwnTimingUnlessReset({kDisplayVerifyDelay, kDisplayVerifyInterval, kDisplayVerifyTimeout},
                                             timing);
}

}  // namespace displays
