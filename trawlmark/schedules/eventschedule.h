// The rules of the event schedules of a master clock (brightness, colour and relay
// events), without widgets: the schedule status the device reports, the columns and row
// texts of the event list, how often the events are asked for, the entry checks of the
// event editor, and the schedule status download that the list and the schedule
// administration share.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvalink/schedevents.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/writtenbytes.h"

namespace schedules {

// At most this many events of one type: "Add" stays off from there.
inline constexpr uint16_t kMaxEventsOfType = 32;

// The schedule status (reply 0x806E as the device object keeps it).
struct ScheduleStatus {
    bool enabled = false;    // byte 0 bit 0: the whole schedule
    uint16_t maximum = 0;    // 4-5: events of one type allowed
    uint16_t total = 0;      // 6-7
    std::array<uint16_t, 4> counts{};  // [type]: 8-9 brightness, 10-11 colour, 12-13 relay

    uint16_t CountOf(uint8_t type) const { return type >= 1 && type <= 3 ? counts[type] : 0; }
};
ScheduleStatus ReadScheduleStatus(const std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize>& header);

// The device object's list of events of `type` (1, 2, 3); null for another type. The
// caller holds the object's mutex where the reply thread may write it.
EventList* EventsOfType(CTzk1000NetAppliance& device, uint8_t type);

// Copies every field of `from` into `to` (both of one class), keeping `to`'s id; false,
// nothing copied, for events of different classes.
bool CopyEventKeepingId(CQVEvent& to, const CQVEvent& from);

// The events as the records the device gets (every field, the id included), in list order:
// two lists that give the same records hold the same schedule.
std::vector<std::vector<uint8_t>> EventRecords(const EventList& list);

// The name of the event of `type` at `position` of its schedule (the order the device is sent
// them in) among a device's records, in a window's map of the bytes it writes: "EVENT_3_0".
std::string EventRecordName(uint8_t type, size_t position);
// What adding or deleting an event of `type` may change: every event of a schedule of up
// to `count` events (those behind the act move up or down), whole, and the header's counts
// of all events and of the type.
std::vector<uikit::RecordBytes> ScheduleListBytes(uint8_t type, size_t count);

// "Brightness", "Color", "Relay"; empty for another type.
std::string EventTypeName(uint8_t type);

// One column of the event list: heading and width (96-dpi pixels).
struct EventColumn {
    const char* heading;
    int width;
};
std::vector<EventColumn> EventColumns(uint8_t type);

// The texts of an event's row, one per column of EventColumns(event.Type).
std::vector<std::string> EventRowTexts(const CQVEvent& event);

// The name of a colour code: the ten presets, "Fade", "Custom", else "Code %u".
std::string EventColorName(uint8_t code);

// Event requests (111) in a download: one per announced event when the device reports
// announcement flag 5, else 4.
int EventDownloadTries(bool announceFlag5, uint16_t expected);

// The index of the last event asked for: the whole 16-bit value (a device with more than
// 256 events of a type is asked for all of them).
uint16_t LastEventIndex(uint16_t expected);

// ---- the event editor's checks ----

// The brightness change as typed: `relative` the mode, `text` the edit's text. An empty
// text reads as 0; anything but an optional sign and digits, or a number outside -15..15
// (relative) or 1..15 (fixed), is refused: the whole number is checked, never a part of it.
bool BrightnessValueValid(bool relative, const std::string& text, int& value);
// The refusal's text for the mode.
const char* BrightnessRangeText(bool relative);

// A duration's days go into one byte of the record.
inline constexpr int kMaxDurationDays = 255;

// ---- the status download ----

// Asks the live device for its schedule status (request 110) until it answers
// (RequestUntilAnswered), each request awaited for the span of four looks 250 ms apart,
// the window running meanwhile: three times (kStatusRequests), about 2.25 s for a device
// that answers none. `missedLook` runs four times for every request that found no answer.
// True when the device answered.
bool DownloadScheduleStatus(CTzk1000NetAppliance& live, const std::function<void()>& missedLook = {});

inline constexpr int kStatusTries = 3;
inline constexpr int kStatusLooks = 4;
inline constexpr int kStatusLookSpacingMs = 250;
// The requests a device that never answers is sent.
inline constexpr int kStatusRequests = kStatusTries;

// The spacing of the looks at the event count while the events arrive (250 ms); tests
// shorten it so that a download that fails does not take minutes.
std::chrono::milliseconds EventPollSpacing();
void SetEventPollSpacing(std::chrono::milliseconds spacing);

}  // namespace schedules
