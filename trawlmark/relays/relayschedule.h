// The relay controller's schedules as the editor shows them: the event slots of a relay's
// record, the text rows of the editor's list, and the rules of adding, clearing and saving
// events. No widgets here: the editor (ixarelayschedule.h) and the schedule files call it.
//
// A relay follows one time source (record byte 1): a code-signal generator's count
// ("DY-5", 9-byte slots), UTC date and time ("UTC", 13-byte slots) or a fixed state
// ("HOLD", the held action in byte 2). Slots are counted up to the controller's "events per
// relay", which this program bounds by the record's room (kMaxEventsPerRelay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corvalink/relayrecords.h"
#include "corvalink/tzk1000.h"

namespace relays {

// Time sources (record byte 1).
constexpr uint8_t kSourceNone = IXARelayRecord::kNoSchedule;
constexpr uint8_t kSourceCount = IXARelayRecord::kList9;
constexpr uint8_t kSourceHold = IXARelayRecord::kSingle;
constexpr uint8_t kSourceUtc = IXARelayRecord::kList13;

// Actions (slot byte 0, HOLD record byte 2).
constexpr uint8_t kActionNone = 0;
constexpr uint8_t kActionOff = 1;
constexpr uint8_t kActionOn = 2;

constexpr size_t kHoldActionAt = 2;

// What the editor handles: five slots fit into a record whichever their kind, and a
// record names its relay in one byte, so a controller can have at most 256 relays that its
// records tell apart.
constexpr unsigned kMaxEventsPerRelay = 5;
constexpr unsigned kMaxRelays = 256;

// The name of relay `relay`'s schedule record among a controller's records ("RELAY_0"), in
// a window's map of the bytes it writes.
std::string RelayRecordName(unsigned relay);

// Texts of the list's cells.
inline constexpr char kCountText[] = "DY-5";
inline constexpr char kHoldText[] = "HOLD";
inline constexpr char kUtcText[] = "UTC";
inline constexpr char kOnText[] = "ON";
inline constexpr char kOffText[] = "OFF";
inline constexpr char kPlusText[] = "  +  ";
inline constexpr char kMinusText[] = "  -  ";
inline constexpr char kHoldTimeText[] = "---------";
inline constexpr char kCountMask[] = "JJJ / hh : mm : ss . t";
inline constexpr char kUtcMask[] = "MM-DD-YYYY / hh : mm : ss . xxx";

// relay index -> slot -> description (UTF-8).
using RelayDescriptionMap = std::map<unsigned, std::map<unsigned, std::string>>;

// One count slot (9 bytes at 2 + 9n).
struct CountEvent {
    uint8_t action = 0;
    uint8_t active = 0;
    uint8_t direction = 0;  // '+' or '-'
    uint16_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t tenths = 0;
    friend bool operator==(const CountEvent&, const CountEvent&) = default;
};

// One UTC slot (13 bytes at 2 + 13n).
struct UtcEvent {
    uint8_t action = 0;
    uint8_t active = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t microseconds = 0;
    friend bool operator==(const UtcEvent&, const UtcEvent&) = default;
};

// Slot `slot` of the record; a slot that does not fit reads as zeros and is not written.
CountEvent ReadCountEvent(const IXARelayRecord& record, size_t slot);
void WriteCountEvent(IXARelayRecord& record, size_t slot, const CountEvent& event);
UtcEvent ReadUtcEvent(const IXARelayRecord& record, size_t slot);
void WriteUtcEvent(IXARelayRecord& record, size_t slot, const UtcEvent& event);

// The slots the editor looks at: events per relay, bounded by what fits.
size_t SlotsOf(uint8_t source, unsigned eventsPerRelay);

// Cell texts: "DY-5" / "HOLD" / "UTC" (empty for any other source); "ON" / "OFF" / empty;
// "  +  " / "  -  " / empty. The readers give kSourceNone, kActionNone and 0 for other texts.
std::string SourceText(uint8_t source);
uint8_t SourceFromText(const std::string& text);
std::string ActionText(uint8_t action);
uint8_t ActionFromText(const std::string& text);
std::string DirectionText(uint8_t direction);
uint8_t DirectionFromText(const std::string& text);

// The "Scheduled Time" texts through the two masks, and back (fields outside a mask's
// ranges are shown clamped; the text is read with the mask's ranges).
std::string CountTimeText(const CountEvent& event);
std::string UtcTimeText(const UtcEvent& event);
void ParseCountTime(const std::string& text, CountEvent& event);
void ParseUtcTime(const std::string& text, UtcEvent& event);

// Where a row came from: the event its record held, and which of its cells the person has
// edited since (recorded as the edit is committed, even one that ends on what the cell
// showed). A value the cells cannot show (a day count beyond 366, a year outside
// 1970-2105, an action code no list names) goes back as the record held it unless the
// person edited that cell's field.
struct RowOrigin {
    bool known = false;  // the row was made from a record
    size_t slot = 0;     // the record's slot it shows (0 for a HOLD row)
    CountEvent count;
    UtcEvent utc;
    uint8_t holdAction = 0;
    // The mask letters of the time cell's fields the person edited (kCountMask, kUtcMask).
    std::string timeActed;
    bool directionActed = false;
    bool actionActed = false;
    friend bool operator==(const RowOrigin&, const RowOrigin&) = default;
};

// One row of the editor's list, as its cells hold it.
struct RelayRow {
    std::string relay;  // relay index + 1
    std::string description;
    std::string source;
    std::string time;
    std::string direction;
    std::string action;
    bool countEditor = false;  // the time cell is edited with the count mask
    bool utcEditor = false;    // ... with the UTC mask
    bool hasDirection = false;
    RowOrigin origin;
    friend bool operator==(const RelayRow&, const RelayRow&) = default;
};

// The rows of relays 0 .. relayCount - 1 (a missing record is added, zeroed), relay by
// relay, slot by slot, each with its origin; descriptions missing from the map are added
// empty.
std::vector<RelayRow> RecordsToRows(RelayScheduleMap& records, unsigned relayCount, unsigned eventsPerRelay,
                                    RelayDescriptionMap& descriptions);

// The slots of a record that the list shows as rows: the active slots of a count or UTC
// relay within its events per relay, slot 0 of a HOLD relay, none for any other source.
std::vector<size_t> ShownSlots(const IXARelayRecord& record, unsigned eventsPerRelay);

// Rewrites the records of relays 0 .. relayCount - 1 from the rows, in row order. A relay
// whose rows are still those its record shows (none deleted, none added) keeps its record
// as held: each row writes its own slot, keeping every field the person did not edit (the
// time's fields one by one), and no byte that no row shows changes, even of a relay whose
// source the list cannot show. A relay whose rows changed is rebuilt: its events go into
// slots from 0 in row order and their descriptions with them. A row naming no relay of
// the controller, or one beyond the relay's slots, is left out.
void RowsToRecords(const std::vector<RelayRow>& rows, unsigned relayCount, unsigned eventsPerRelay,
                   RelayScheduleMap& records, RelayDescriptionMap& descriptions);

// The events a relay's record holds (::CountRelayEvents; 0 for an unknown source).
unsigned EventCount(const IXARelayRecord& record, unsigned eventsPerRelay);

// "Add Event" on a relay's record with the selected source.
enum class AddRefusal { None, OtherSource, SecondHold, Full, NoFreeSlot };
struct Date {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
};
// Adds the event (count: ON, "-", day 0, 00:00:00.0; UTC: ON, `today`, 00:00:00.000;
// HOLD: ON) unless refused; a refused add changes nothing.
AddRefusal AddEvent(IXARelayRecord& record, uint8_t relay, uint8_t source, unsigned eventsPerRelay,
                    const Date& today);
// The message and title of a refusal (relay is the index).
std::string AddRefusalText(AddRefusal refusal, unsigned relay, unsigned eventsPerRelay);
std::string AddRefusalTitle(AddRefusal refusal);

// A record that holds bytes while the list shows none of its events: a time source no list
// names (record byte 1 other than 0-3), or one whose slots the list does not show (source 0
// with active flags set, a count or UTC source with no active event). No event could be
// added to such a relay nor cleared from it; the person may start it anew instead. Its
// description for the questions below ("time source 0x9A"), or empty when the list shows
// one of its events or the record holds nothing but its relay number.
std::string UnshownSchedule(const IXARelayRecord& record, unsigned eventsPerRelay);
// "Add Event" on such a relay: whether to start it anew with an event of `source`.
std::string StartAnewQuestion(unsigned relay, const std::string& unshown, uint8_t source);
// "Clear Relay" on such a relay: whether to clear what it holds.
std::string ClearUnshownQuestion(unsigned relay, const std::string& unshown);

// "Clear Relay"'s question for `count` events of relay index `relay`.
std::string ClearQuestion(unsigned count, unsigned relay);
// The record with only its relay number.
IXARelayRecord ClearedRecord(uint8_t relay);

// A count event at "-" whose time of day is zero, which a code-signal count cannot encode
// (whatever its day count). Only what the person entered is refused: an event that the
// same relay of `held` (the controller's schedules when the editor opened) already held,
// in any slot, goes back as it was.
bool HasMinusZeroCountEvent(const RelayScheduleMap& records, unsigned eventsPerRelay,
                            const RelayScheduleMap& held = {});
inline constexpr char kMinusZeroText[] =
    "One or more DY-5 events configured with count @ -00:00:00.00.  DY-5 only encodes +00:00:00.00.\n\n"
    "Please adjust the configuration accordingly prior to saving.";

// Messages of the editor.
inline constexpr char kFirmwareText[] =
    "This version of software requires firmware version of at least 5.14.53 to operate IXA scheduling features.";
inline constexpr char kSchedulesText[] =
    "Unable to download the schedule for all IXA relays.  Check communication and retry the operation.";
inline constexpr char kCommunicationErrorTitle[] = "Communication Error";
inline constexpr char kPasswordRefusedText[] =
    "Password error attempting to communicate with device.  Unable to complete save operation.";
inline constexpr char kNotVerifiedText[] =
    "Unable to verify that the configuration changes were stored and saved correctly.  Check device "
    "communication and retry the save operation.";

// Asked at a save for each relay the person changed and that the controller changed too
// since the editor read it (a second person, or another program): the record travels whole,
// so one of the two is lost. With the relay's number (from 1), twice.
inline constexpr char kChangedUnderneathTitle[] = "Relay Schedule Changed";
inline constexpr char kChangedUnderneathText[] =
    "The schedule of relay %u was changed on the device after this window read it.\n\n"
    "Save your schedule of relay %u over the device's?  (No keeps the device's schedule of this relay.)";

// A controller outside what the editor handles (kMaxRelays, kMaxEventsPerRelay): the
// message, or empty when the features are within them.
std::string FeatureLimitText(unsigned relayCount, unsigned eventsPerRelay);

}  // namespace relays
