// The relay controller's feature set (request 190: relay count, events per relay), which
// both the relay status page and the relay schedule editor download when they open.
#pragma once

#include <functional>

class CTzk1000NetAppliance;

namespace relays {

constexpr int kFeatureTries = 3;
constexpr int kFeatureWaitMs = 350;
inline constexpr char kFeaturesText[] =
    "Unable to download the QV-IXA features set.  Check communication and retry the operation.";

// Registers a waiter for the feature reply, then sends the request through `send` and
// waits 350 ms for the reply (the window keeps running), three times and on, as long as a
// late device may take (TriesForLateAnswer). True when the features arrived.
bool DownloadRelayFeatures(CTzk1000NetAppliance& device, const std::function<void()>& send);

}  // namespace relays
