#include "trawlmark/relays/relayfeatures.h"

#include <chrono>

#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/uiwait.h"

namespace relays {

bool DownloadRelayFeatures(CTzk1000NetAppliance& device, const std::function<void()>& send)
{
    ReplyEvent event = ReplyEvent::Create();
    bool arrived = false;
    if (AddReplyWaiter(device.ReplyWaiters[CTzk1000NetAppliance::kKeyRelayFeatures], event) == 0) {
        // The event stays armed through every try: a late answer to any of them is the set.
        const std::chrono::milliseconds wait(kFeatureWaitMs);
        const int tries = TriesForLateAnswer(kFeatureTries, wait);
        for (int attempt = 0; attempt < tries && !arrived; ++attempt) {
            send();
            arrived = uikit::UiWaitFor(wait, [&event] { return event.IsSet(); });
        }
    } else {
        Debug_Print(3, "%s - reply waiter for the feature set not added", "DownloadRelayFeatures");
    }
    event.Close();
    return arrived;
}

}  // namespace relays
