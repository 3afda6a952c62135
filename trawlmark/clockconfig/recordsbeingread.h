// The records being read into a working copy now, kept apart from the reading itself so that
// the change check can ask without the windows that do the reading.
#pragma once

#include <cstdint>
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

}  // namespace clockconfig
