/*
 * Turns the raw bytes and event objects of a master clock's schedule into what the windows need: a
 * decoded status, comparable records, column headings with matching row texts, and verdicts on
 * typed values. Most functions are pure; the exceptions are the poll spacing, which is one value
 * shared by the whole process, and the status download, which talks to the device. That download
 * leaves the answered header in the device object, and ReadScheduleStatus then decodes a copy of
 * it.
 */
#include "trawlmark/schedules/eventschedule.h"

#include <charconv>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "trawlmark/displays/customcolors.h"
#include "uikit/uiwait.h"

namespace schedules {

namespace {

// Bit 0 serves two different bytes: the schedule header's first byte (whole schedule on) and an
// event's own Status. The other three masks are used on Status alone.
constexpr uint32_t kEnabledBit = 0x01;
constexpr uint32_t kTimeTriggerBit = 0x02;
constexpr uint32_t kCountTriggerBit = 0x04;
constexpr uint32_t kDurationBit = 0x10;

}  // namespace

ScheduleStatus ReadScheduleStatus(const std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize>& header)
{
    ScheduleStatus s;
    s.enabled = (header[0] & kEnabledBit) != 0;
    s.maximum = corva::le16(header, 4);
    s.total = corva::le16(header, 6);
    // The type counts follow the total at 6-7, so the offset is 6 + 2 * type: type 1 at 8, type 2
    // at 10, type 3 at 12. counts[0] stays 0.
    for (uint8_t type = 1; type <= 3; ++type)
        s.counts[type] = corva::le16(header, 6 + 2 * size_t{type});
    return s;
}

// The pointer leads into the device object itself, so nothing is to be freed and it is valid only
// as long as the device is.
EventList* EventsOfType(CTzk1000NetAppliance& device, uint8_t type)
{
    switch (type) {
    case kEventBrightness: return &device.BrightnessEvents;
    case kEventColor: return &device.ColorEvents;
    case kEventRelay: return &device.RelayEvents;
    default: return nullptr;
    }
}

namespace {

template <class Event>
bool CopyAs(CQVEvent& to, const CQVEvent& from)
{
    auto* t = dynamic_cast<Event*>(&to);
    const auto* f = dynamic_cast<const Event*>(&from);
    if (!t || !f)
        return false;
    // The assignment below overwrites the id along with everything else, so it is set aside first
    // and put back afterwards.
    const uint16_t id = t->Id;
    *t = *f;
    t->Id = id;
    return true;
}

std::chrono::milliseconds g_pollSpacing{250};

}  // namespace

bool CopyEventKeepingId(CQVEvent& to, const CQVEvent& from)
{
    // Each attempt leaves `to` untouched when the classes do not fit, so the chain can simply try
    // one class after the other and stop at the first match.
    return CopyAs<CQVEventBrightness>(to, from) || CopyAs<CQVEventColor>(to, from) ||
           CopyAs<CQVEventRelay>(to, from);
}

std::vector<std::vector<uint8_t>> EventRecords(const EventList& list)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& event : list) {
        ScheduleEventRecord record;
        event->ToRecord(record);
        out.emplace_back(record.bytes.begin(), record.bytes.end());
    }
    return out;
}

std::string EventRecordName(uint8_t type, size_t position)
{
    return "EVENT_" + std::to_string(type) + "_" + std::to_string(position);
}

std::vector<uikit::RecordBytes> ScheduleListBytes(uint8_t type, size_t count)
{
    // The header (reply 0x806E): the count of all events at 6-7, of each type behind it.
    std::vector<uikit::RecordBytes> bytes = {{"EVENT_HEADER", 6, 2}, {"EVENT_HEADER", 6 + 2 * size_t{type}, 2}};
    // For type 2 and a count of 3 this gives the header's bytes 6-7 and 10-11 and the records
    // EVENT_2_0 to EVENT_2_2.
    for (size_t position = 0; position < count; ++position)
        bytes.push_back(uikit::RecordBytes::Whole(EventRecordName(type, position)));
    return bytes;
}

std::chrono::milliseconds EventPollSpacing()
{
    return g_pollSpacing;
}

void SetEventPollSpacing(std::chrono::milliseconds spacing)
{
    g_pollSpacing = spacing;
}

std::string EventTypeName(uint8_t type)
{
    switch (type) {
    case kEventBrightness: return "Brightness";
    case kEventColor: return "Color";
    case kEventRelay: return "Relay";
    default: return {};
    }
}

// The order and number of columns must match EventRowTexts, which fills them by position: nine for
// brightness, eight for colour, seven for relay.
std::vector<EventColumn> EventColumns(uint8_t type)
{
    std::vector<EventColumn> columns = {
        {"#", 40}, {"Start At", 75}, {"Trigger On", 80}, {"Occur Each", 85}, {"Duration", 90}};
    switch (type) {
    case kEventBrightness:
        columns.insert(columns.end(), {{"Change Type", 95}, {"Amount", 85}, {"Status", 75}, {"Note", 200}});
        break;
    case kEventColor:
        columns.insert(columns.end(), {{"Color", 85}, {"Status", 70}, {"Note", 200}});
        break;
    default:
        columns.insert(columns.end(), {{"Status", 70}, {"Note", 200}});
        break;
    }
    return columns;
}

std::string EventColorName(uint8_t code)
{
    if (code < ColorPresetTable.size())
        return ColorPresetTable[code].name;
    if (code == kColorFade)
        return "Fade";
    if (code == kColorCustom)
        return "Custom";
    return "Code " + std::to_string(code);
}

std::vector<std::string> EventRowTexts(const CQVEvent& e)
{
    static const char* const kUnits[] = {"Second", "Minute", "Hour", "Day", "Week", "Month", "Year"};
    std::vector<std::string> row;
    row.push_back(StringPrintf("%02d", static_cast<int>(e.Id)));
    row.push_back(StringPrintf("%02u:%02u:%02u", e.OccursAt.hour, e.OccursAt.minute, e.OccursAt.second));
    row.push_back((e.Status & kTimeTriggerBit) ? "Time" : (e.Status & kCountTriggerBit) ? "Count" : "");
    // Units count from 1, the array from 0: unit 4 shows "Day". A unit outside 1..7 leaves the
    // cell empty instead of reading past the array.
    row.push_back(e.OccurrenceUnit >= 1 && e.OccurrenceUnit <= 7 ? kUnits[e.OccurrenceUnit - 1] : "");
    const auto& d = e.Duration.bytes;
    // Days, hours, minutes and seconds in that order: the bytes 1, 2, 30, 0 read "001 02:30:00".
    row.push_back((e.Status & kDurationBit) ? StringPrintf("%03u %02u:%02u:%02u", d[0], d[1], d[2], d[3]) : "Disabled");
    if (const auto* b = dynamic_cast<const CQVEventBrightness*>(&e)) {
        const bool relative = b->ChangeMode == 1;
        row.push_back(relative ? "Relative" : "Fixed");
        row.push_back(std::to_string(relative ? int{b->RelativeChange} : int{b->FixedLevel}));
    } else if (const auto* c = dynamic_cast<const CQVEventColor*>(&e)) {
        row.push_back(EventColorName(c->ColorBlock[0]));
    }
    row.push_back((e.Status & kEnabledBit) ? "Enabled" : "Disabled");
    row.push_back(e.Note);
    return row;
}

int EventDownloadTries(bool announceFlag5, uint16_t expected)
{
    return announceFlag5 ? expected : 4;
}

uint16_t LastEventIndex(uint16_t expected)
{
    // An expected count of 0 would wrap to 65535, so callers must deal with an empty schedule
    // before they ask.
    return static_cast<uint16_t>(expected - 1);
}

bool BrightnessValueValid(bool relative, const std::string& text, int& value)
{
    long number = 0;
    if (!text.empty()) {
        const char* first = text.data();
        const char* last = first + text.size();
        // std::from_chars takes a leading minus but no plus, so the plus is stepped over here. A
        // lone "+" then has no digits left and is refused.
        if (*first == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, last, number);
        // Both tests are needed: the error code catches missing digits and numbers too large for a
        // long, the end pointer catches trailing text such as "7x".
        if (ec != std::errc() || end != last)
            return false;
    }
    // An empty text, read as 0, therefore passes in relative mode and is refused in fixed mode.
    // `value` is written only on success.
    const long low = relative ? -15 : 1;
    if (number < low || number > 15)
        return false;
    value = static_cast<int>(number);
    return true;
}

const char* BrightnessRangeText(bool relative)
{
    return relative ? "The relative adjustment value range extents are -15 to 15.  Please enter a value within that "
                      "range."
                    : "The fixed adjustment value range extents are 1 to 15.  Please enter a value within that range.";
}

bool DownloadScheduleStatus(CTzk1000NetAppliance& live, const std::function<void()>& missedLook)
{
    // Asked through the device's answer count, as every request that may be answered late:
    // an answer still on its way to one of these requests is owed, and a write's wait
    // after this one does not take it for its own answer.
    ReplyEvent event = ReplyEvent::Create();
    if (AddReplyWaiter(live.ReplyWaiters[CTzk1000NetAppliance::kKeyEventScheduleHeader], *event.Get()) != 0)
        Debug_Printf("%s - the schedule status cannot be awaited", "DownloadScheduleStatus");
    // Four looks have three gaps between them, so each request is awaited for 3 * 250 = 750 ms,
    // and three unanswered requests take 2250 ms. The missed looks are reported in one go after
    // each such request, 12 in all, which is the range the event window gives its progress bar.
    const bool answered = RequestUntilAnswered(
        live, CTzk1000NetAppliance::kKeyEventScheduleHeader, kStatusRequests,
        std::chrono::milliseconds((kStatusLooks - 1) * kStatusLookSpacingMs),
        [&live] { return CV_RequestEventSchedule(&live); }, "DownloadScheduleStatus",
        [&] {
            // The looks of a request that found no answer.
            if (!event.IsSet() && missedLook)
                for (int look = 0; look < kStatusLooks; ++look)
                    missedLook();
        });
    event.Close();
    return answered;
}

}  // namespace schedules
