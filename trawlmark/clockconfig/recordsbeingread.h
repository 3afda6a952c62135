// The records being read into a working copy now, and those a window's working copy holds,
// kept apart from the reading itself so that the change check can ask and tell without the
// windows that do the reading.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

class CTzk1000NetAppliance;

namespace clockconfig {

// By device object and reply id (UI thread only).
using RecordsBeingRead = std::set<std::pair<const CTzk1000NetAppliance*, uint16_t>>;
RecordsBeingRead& RecordsBeingReadNow();

// Whether `replyId` of `live` is being read into a working copy now: until it is copied
// there, the working copy's empty record is no change of the person's.
bool IsBeingRead(const CTzk1000NetAppliance& live, uint16_t replyId);

// The records a registered working copy holds of its device, by reply id (UI thread only).
// A record the device sent after the copy was taken is in the live object but not in the
// copy: a window that shows it must take it first, whatever the live object says. A copy
// no window registered is judged by its live object (what it had received then).
void RegisterWorkingCopy(const CTzk1000NetAppliance& working);
void ForgetWorkingCopy(const CTzk1000NetAppliance& working);
// Nothing for a copy that is not registered.
void MarkHeldBy(const CTzk1000NetAppliance& working, uint16_t replyId);
// Nothing when `working` is not registered.
std::optional<bool> IsHeldBy(const CTzk1000NetAppliance& working, uint16_t replyId);

}  // namespace clockconfig
