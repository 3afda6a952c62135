// The records of a first-platform master clock that its windows show besides the four
// sections, and how a window that shows one it never received gets it first.
//
// A clock counts as ready once it sent sections 0 and 1; it may send nothing more until
// asked. A window that showed a record the program never received would show zeros, and
// what its untouched fields write back would put those zeros over what the device holds
// (or the edit would be dropped, the record never having counted as received). So the
// road that opens such a window asks the device to send its records again (its
// announcement request; never a write without its record), waits for what the window
// shows and has not received (trawlmark::AwaitRecords: the window says so, a box when it does
// not come), and copies what arrived into the working copy before the window opens.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/clockconfig/recordsbeingread.h"

class CTzk1000NetAppliance;
class QWidget;

namespace clockconfig {

// The reply ids of the records `dialog` (with the windows its buttons open) shows and
// writes back on `live`, besides the four sections (read before the root dialog opened).
std::vector<uint16_t> RecordsShown(SubDialog dialog, const CTzk1000NetAppliance& live);

// The records of `replyIds` that `live` (first platform) has not received are asked for
// and awaited; those that came are copied from `live` into `working`, whose copies of
// them, never received, hold nothing of the person's. So are those a registered working
// copy does not hold (recordsbeingread.h): the device sent them after the copy was made.
// True when all are in; false after the box that says they did not come, or could not be
// taken into `working` (the caller opens nothing). The newer platform reads its
// configuration at its log-in: true at once.
bool ReadRecords(QWidget* parent, CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                 const std::vector<uint16_t>& replyIds);

// ReadRecords, then `run` (which opens the window that shows them) once all are in; its
// result, or IDCANCEL (nothing opened) when they did not come. After a wait the window that
// stood behind it (`parent`'s) takes the keyboard again once `run` is done.
int WithRecords(QWidget* parent, CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                const std::vector<uint16_t>& replyIds, const std::function<int()>& run);

}  // namespace clockconfig
