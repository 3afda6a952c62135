/*
 * Fetches a relay controller's feature set with one reply event that all attempts share; the
 * caller supplies the sending and learns only whether a reply came.
 */
#include "trawlmark/relays/relayfeatures.h"

#include <chrono>

#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "uikit/uiwait.h"

namespace relays {

bool DownloadRelayFeatures(CTzk1000NetAppliance& device, const std::function<void()>& send, int tries)
{
    ReplyEvent event = ReplyEvent::Create();
    bool arrived = false;
    if (AddReplyWaiter(device.ReplyWaiters[CTzk1000NetAppliance::kKeyRelayFeatures], event) == 0) {
        for (int attempt = 0; attempt < tries && !arrived; ++attempt) {
            send();
            arrived = uikit::UiWaitFor(std::chrono::milliseconds(kFeatureWaitMs), [&event] { return event.IsSet(); });
        }
    } else {
        Debug_Print(3, "%s - reply waiter for the feature set not added", "DownloadRelayFeatures");
    }
    // Reached on both paths, so the event is closed even when no waiter was added and nothing was
    // sent.
    event.Close();
    return arrived;
}

}  // namespace relays
