#include "trawlmark/displays/displayapply.h"

namespace displays {

clockconfig::VerificationTiming DisplayVerificationTiming(clockconfig::VerificationTiming timing)
{
    const bool reset =
        timing.delay == clockconfig::kResetTiming.delay && timing.timeout == clockconfig::kResetTiming.timeout;
    if (reset)
        return timing;
    return {kDisplayVerifyDelay, kDisplayVerifyInterval, kDisplayVerifyTimeout};
}

}  // namespace displays
