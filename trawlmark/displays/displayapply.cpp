#include "trawlmark/displays/displayapply.h"

#include <string>
#include <utility>

#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/sectionapply.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/uiwait.h"

namespace displays {

void ApplyDisplaySection(QWidget* dialog, CTzk1000NetAppliance& working,
                         const std::shared_ptr<CTzk1000NetAppliance>& live)
{
    clockconfig::ApplyHooks hooks;
    hooks.password = [dialog, live](char* buffer, uint16_t size) {
        return trawlmark::GetDevicePassword(dialog, live.get(), buffer, size);
    };
    hooks.addValidation = [live](const CTzk1000NetAppliance& expected, uint64_t bit, clockconfig::VerificationTiming t,
                                 std::string text) {
        const bool reset = t.delay == clockconfig::kResetTiming.delay && t.timeout == clockconfig::kResetTiming.timeout;
        if (!reset)
            t = {kDisplayVerifyDelay, kDisplayVerifyInterval, kDisplayVerifyTimeout};
        trawlmark::AddValidation(&expected, live, bit, t.delay, t.interval, t.timeout, std::move(text));
    };
    hooks.pause = [](std::chrono::milliseconds duration) { uikit::UiWait(duration); };
    hooks.wait = [](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
        return uikit::UiWaitFor(timeout, tryTake);
    };
    if (clockconfig::ApplyConfiguration(clockconfig::CHANGE_CFG_0, working, live, hooks))
        Debug_Printf("%s - section 0 of %s makes the device reset", "ApplyDisplaySection", working.DeviceName.c_str());
}

}  // namespace displays
