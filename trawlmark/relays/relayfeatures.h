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

// Registers a waiter for the feature reply, then up to `tries` times sends the request
// through `send` and waits 350 ms for the reply (the window keeps running). The waiter
// stays armed through every try: a late answer to any of them is the set. True when the
// features arrived.
bool DownloadRelayFeatures(CTzk1000NetAppliance& device, const std::function<void()>& send,
                           int tries = kFeatureTries);

}  // namespace relays
