/*
 * Translates relay schedules between the controller's fixed-size binary records, one per relay,
 * and the text rows an operator edits, and holds the rules for adding and clearing events.
 * RecordsToRows decodes the shown slots into rows and keeps each decoded event as the row's
 * origin. RowsToRecords parses the cells back but takes unedited fields from that origin, so
 * detail the text cannot express survives a save. ShownSlots decides which slots become rows, and
 * both the way back and UnshownSchedule rely on that same decision. The maps of records and
 * descriptions belong to the caller.
 */
#include "trawlmark/relays/relayschedule.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "trawlmark/shell/controls/daystimemask.h"
#include "uikit/acted.h"

namespace relays {

// The number goes into the name as given, so relay 0 is "RELAY_0", while the rows and messages
// below count relays from 1.
std::string RelayRecordName(unsigned relay)
{
    return "RELAY_" + std::to_string(relay);
}

namespace {

constexpr size_t kCountSize = IXARelayRecord::kEntrySize9;
constexpr size_t kUtcSize = IXARelayRecord::kEntrySize13;

// Slots lie back to back after the record's header, so the same slot number stands at a different
// offset for each event size.
size_t SlotAt(size_t size, size_t slot) { return IXARelayRecord::kEntries + size * slot; }

// The end of the slot is tested, not its start: a slot that begins inside the record but runs past
// its last byte does not fit.
bool SlotFits(size_t size, size_t slot) { return SlotAt(size, slot) + size <= IXARelayRecord::kSize; }

using uikit::KeptUnlessActed;

// True when the row was read from a record and its source cell names `source`. For a row without
// an origin the event is built from the cells alone.
bool HasOrigin(const RelayRow& row, uint8_t source)
{
    return row.origin.known && SourceFromText(row.source) == source;
}

// `timeActed` collects one letter per edited part of the time. Case matters: 'M' is the month and
// 'm' the minute, so the letters must match those the editor of the time cell records.
bool TimeActed(const RelayRow& row, char field)
{
    return row.origin.timeActed.find(field) != std::string::npos;
}

// The events that the cells give (active), with every field the person did not edit as
// the row's origin holds it.
CountEvent CountEventOf(const RelayRow& row)
{
    // The cells are parsed first and give a complete event; the origin then replaces the fields
    // that were not edited. That order lets a row without an origin return early with usable
    // values.
    CountEvent e;
    ParseCountTime(row.time, e);
    e.direction = DirectionFromText(row.direction);
    e.action = ActionFromText(row.action);
    e.active = 1;
    if (!HasOrigin(row, kSourceCount))
        return e;
    const RowOrigin& o = row.origin;
    e.action = KeptUnlessActed(o.count.action, e.action, o.actionActed);
    // No cell shows the active byte, so there is no edit to weigh: the stored value always
    // replaces the 1 set above.
    e.active = o.count.active;
    e.direction = KeptUnlessActed(o.count.direction, e.direction, o.directionActed);
    e.day = KeptUnlessActed(o.count.day, e.day, TimeActed(row, 'J'));
    e.hour = KeptUnlessActed(o.count.hour, e.hour, TimeActed(row, 'h'));
    e.minute = KeptUnlessActed(o.count.minute, e.minute, TimeActed(row, 'm'));
    e.second = KeptUnlessActed(o.count.second, e.second, TimeActed(row, 's'));
    e.tenths = KeptUnlessActed(o.count.tenths, e.tenths, TimeActed(row, 't'));
    return e;
}

// Works as CountEventOf does, with the date in place of day and direction. The two must stay in
// step: a field added to the event but not merged here would lose its stored value on every save.
UtcEvent UtcEventOf(const RelayRow& row)
{
    UtcEvent e;
    ParseUtcTime(row.time, e);
    e.action = ActionFromText(row.action);
    e.active = 1;
    if (!HasOrigin(row, kSourceUtc))
        return e;
    // The cell shows milliseconds: microseconds below them stay until the field is edited.
    const RowOrigin& o = row.origin;
    e.action = KeptUnlessActed(o.utc.action, e.action, o.actionActed);
    e.active = o.utc.active;
    e.year = KeptUnlessActed(o.utc.year, e.year, TimeActed(row, 'Y'));
    e.month = KeptUnlessActed(o.utc.month, e.month, TimeActed(row, 'M'));
    e.day = KeptUnlessActed(o.utc.day, e.day, TimeActed(row, 'D'));
    e.hour = KeptUnlessActed(o.utc.hour, e.hour, TimeActed(row, 'h'));
    e.minute = KeptUnlessActed(o.utc.minute, e.minute, TimeActed(row, 'm'));
    e.second = KeptUnlessActed(o.utc.second, e.second, TimeActed(row, 's'));
    // With 123456 stored, the cell shows 123 milliseconds and parses back to 123000. Unless 'x'
    // was edited the stored 123456 is taken, so a save without edits does not change the event.
    e.microseconds = KeptUnlessActed(o.utc.microseconds, e.microseconds, TimeActed(row, 'x'));
    return e;
}

// Where each field of a slot stands; the field's type gives its width (one byte, or two
// or four bytes least significant first). Reading and writing walk the same list.
struct CountLayout {
    // The fields below fill the slot without a gap: the two-byte day covers offsets 3 and 4, and
    // the tenths at offset 8 are the ninth and last byte.
    static constexpr size_t kSize = kCountSize;
    // `Event` is deduced as const when writing and as non-const when reading, which is how one
    // list serves both directions.
    template <class Event, class Visit>
    static void Fields(Event& e, Visit&& visit)
    {
        visit(e.action, 0);
        visit(e.active, 1);
        visit(e.direction, 2);
        visit(e.day, 3);
        visit(e.hour, 5);
        visit(e.minute, 6);
        visit(e.second, 7);
        visit(e.tenths, 8);
    }
};

struct UtcLayout {
    // The four bytes of the microseconds cover offsets 9 to 12 and end the slot; the year takes 2
    // and 3.
    static constexpr size_t kSize = kUtcSize;
    template <class Event, class Visit>
    static void Fields(Event& e, Visit&& visit)
    {
        visit(e.action, 0);
        visit(e.active, 1);
        visit(e.year, 2);
        visit(e.month, 4);
        visit(e.day, 5);
        visit(e.hour, 6);
        visit(e.minute, 7);
        visit(e.second, 8);
        visit(e.microseconds, 9);
    }
};

// Decodes one slot by walking the layout's list. A slot that does not fit in the record gives a
// default event rather than a read past the end.
template <class Layout, class Event>
Event ReadSlot(const IXARelayRecord& record, size_t slot)
{
    Event e;
    if (!SlotFits(Layout::kSize, slot))
        return e;
    const corva::ConstByteSpan r = record.span();
    const size_t at = SlotAt(Layout::kSize, slot);
    Layout::Fields(e, [&](auto& field, size_t offset) {
        using Field = std::remove_reference_t<decltype(field)>;
        // The width is chosen at compile time from the field's type. Changing a type in the event
        // struct therefore changes how many bytes are read and written, and the offsets in the
        // layout have to follow.
        if constexpr (sizeof(Field) == 1)
            field = corva::u8(r, at + offset);
        else if constexpr (sizeof(Field) == 2)
            field = corva::le16(r, at + offset);
        else
            field = corva::le32(r, at + offset);
    });
    return e;
}

// The counterpart of ReadSlot. A slot that does not fit leaves the record unchanged, and the
// caller is not told, so callers bound the slot beforehand with SlotsOf or ShownSlots.
template <class Layout, class Event>
void WriteSlot(IXARelayRecord& record, size_t slot, const Event& e)
{
    if (!SlotFits(Layout::kSize, slot))
        return;
    const corva::ByteSpan r = record.span();
    const size_t at = SlotAt(Layout::kSize, slot);
    Layout::Fields(e, [&](const auto& field, size_t offset) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (sizeof(Field) == 1)
            corva::setU8(r, at + offset, field);
        else if constexpr (sizeof(Field) == 2)
            corva::setLe16(r, at + offset, field);
        else
            corva::setLe32(r, at + offset, field);
    });
}

}  // namespace

CountEvent ReadCountEvent(const IXARelayRecord& record, size_t slot)
{
    return ReadSlot<CountLayout, CountEvent>(record, slot);
}

void WriteCountEvent(IXARelayRecord& record, size_t slot, const CountEvent& e)
{
    WriteSlot<CountLayout>(record, slot, e);
}

UtcEvent ReadUtcEvent(const IXARelayRecord& record, size_t slot)
{
    return ReadSlot<UtcLayout, UtcEvent>(record, slot);
}

void WriteUtcEvent(IXARelayRecord& record, size_t slot, const UtcEvent& e)
{
    WriteSlot<UtcLayout>(record, slot, e);
}

// The smallest of three limits wins: what the record has room for at this event size, what the
// device reports, and what this program edits. Loops over slots use this bound, so a device that
// reports more events cannot lead them past the record.
size_t SlotsOf(uint8_t source, unsigned eventsPerRelay)
{
    return std::min<size_t>({IXARelayRecord::MaxEntries(source), eventsPerRelay, kMaxEventsPerRelay});
}

// A source byte outside the three known ones gives empty text. RecordsToRows never gets that far
// with one, because ShownSlots returns no slots for it.
std::string SourceText(uint8_t source)
{
    switch (source) {
    case kSourceCount: return kCountText;
    case kSourceHold: return kHoldText;
    case kSourceUtc: return kUtcText;
    default: return {};
    }
}

// Text that matches none of the three names becomes kSourceNone, for which WriteRow writes no
// event.
uint8_t SourceFromText(const std::string& text)
{
    if (text == kCountText)
        return kSourceCount;
    if (text == kUtcText)
        return kSourceUtc;
    if (text == kHoldText)
        return kSourceHold;
    return kSourceNone;
}

// A byte that is neither on nor off shows as blank. It still survives a save, since the origin
// supplies the action until the cell is edited.
std::string ActionText(uint8_t action)
{
    return action == kActionOn ? kOnText : action == kActionOff ? kOffText : "";
}

uint8_t ActionFromText(const std::string& text)
{
    return text == kOnText ? kActionOn : text == kOffText ? kActionOff : kActionNone;
}

// The record holds the direction as the character itself, '+' or '-'; any other byte shows as
// blank and, once edited to unknown text, becomes 0.
std::string DirectionText(uint8_t direction)
{
    return direction == '+' ? kPlusText : direction == '-' ? kMinusText : "";
}

uint8_t DirectionFromText(const std::string& text)
{
    return text == kPlusText ? '+' : text == kMinusText ? '-' : 0;
}

// The mask works in milliseconds, the record in tenths of a second: 7 tenths go in as 700, and
// ParseCountTime divides 700 by 100 to get 7 again.
std::string CountTimeText(const CountEvent& e)
{
    shellctl::DaysTimeValue v;
    v.dayOfYear = e.day;
    v.hour = e.hour;
    v.minute = e.minute;
    v.second = e.second;
    v.millisecond = e.tenths * 100;
    return shellctl::DaysTimeMask(kCountMask).FormatText(&v);
}

std::string UtcTimeText(const UtcEvent& e)
{
    shellctl::DaysTimeValue v;
    v.month = e.month;
    v.day = e.day;
    v.year = e.year;
    v.hour = e.hour;
    v.minute = e.minute;
    v.second = e.second;
    // The division drops what lies below a millisecond: 123456 microseconds show as 123.
    // UtcEventOf makes up for this loss from the row's origin.
    v.millisecond = static_cast<int32_t>(e.microseconds / 1000);
    return shellctl::DaysTimeMask(kUtcMask).FormatText(&v);
}

// Sets only the day and the time of `e`; action, active flag and direction stay as the caller has
// them.
void ParseCountTime(const std::string& text, CountEvent& e)
{
    shellctl::DaysTimeValue v;
    shellctl::DaysTimeMask(kCountMask).ParseText(text, v);
    e.day = static_cast<uint16_t>(v.dayOfYear);
    e.hour = static_cast<uint8_t>(v.hour);
    e.minute = static_cast<uint8_t>(v.minute);
    e.second = static_cast<uint8_t>(v.second);
    e.tenths = static_cast<uint8_t>(v.millisecond / 100);
}

// Microseconds come out as whole thousands, 123 milliseconds as 123000, so an unedited value must
// not be taken from here when an origin exists.
void ParseUtcTime(const std::string& text, UtcEvent& e)
{
    shellctl::DaysTimeValue v;
    shellctl::DaysTimeMask(kUtcMask).ParseText(text, v);
    e.year = static_cast<uint16_t>(v.year);
    e.month = static_cast<uint8_t>(v.month);
    e.day = static_cast<uint8_t>(v.day);
    e.hour = static_cast<uint8_t>(v.hour);
    e.minute = static_cast<uint8_t>(v.minute);
    e.second = static_cast<uint8_t>(v.second);
    e.microseconds = static_cast<uint32_t>(v.millisecond) * 1000u;
}

// Besides building the rows, this fills gaps in `records`: each relay within both limits has a
// record afterwards, a zeroed one if the map had none. Relays are keyed from 0 in the maps and
// numbered from 1 in the rows, so key 2 shows as "3".
std::vector<RelayRow> RecordsToRows(RelayScheduleMap& records, unsigned relayCount, unsigned eventsPerRelay,
                                    RelayDescriptionMap& descriptions)
{
    std::vector<RelayRow> rows;
    for (unsigned relay = 0; relay < relayCount && relay < kMaxRelays; ++relay) {
        const uint8_t index = static_cast<uint8_t>(relay);
        auto found = records.find(index);
        if (found == records.end()) {
            IXARelayRecord zeroed;
            zeroed.SetRelayNumber(index);
            found = records.emplace(index, zeroed).first;
        }
        const IXARelayRecord& record = found->second;
        const uint8_t source = record.EventType();
        if (source == kSourceNone)
            continue;
        RelayRow base;
        base.relay = std::to_string(relay + 1);
        base.source = SourceText(source);
        // A relay whose record shows no slot gives no row, even when its bytes are not empty;
        // UnshownSchedule puts that case into words.
        for (const size_t slot : ShownSlots(record, eventsPerRelay)) {
            RelayRow row = base;
            if (source == kSourceHold) {
                row.time = kHoldTimeText;
                // A hold's action is a single byte of the record at a fixed place, not part of a
                // slot.
                row.action = ActionText(record.bytes[kHoldActionAt]);
                row.origin.holdAction = record.bytes[kHoldActionAt];
            } else if (source == kSourceCount) {
                const CountEvent e = ReadCountEvent(record, slot);
                row.time = CountTimeText(e);
                row.origin.count = e;
                row.direction = DirectionText(e.direction);
                row.action = ActionText(e.action);
                row.countEditor = true;
                row.hasDirection = true;
            } else {
                // Only UTC is left here: ShownSlots returns nothing for a source other than hold,
                // count and UTC.
                const UtcEvent e = ReadUtcEvent(record, slot);
                row.time = UtcTimeText(e);
                row.origin.utc = e;
                row.action = ActionText(e.action);
                row.utcEditor = true;
            }
            // Descriptions are keyed by slot, not by row position. With slots 0 and 3 active, the
            // second row takes the text of slot 3.
            row.description = descriptions[relay][static_cast<unsigned>(slot)];
            row.origin.known = true;
            // RowsToRecords compares this slot with those the record shows to decide whether it
            // can write in place.
            row.origin.slot = slot;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// A hold always counts as one event in slot 0, whatever its bytes say. For count and UTC the
// active slots come in ascending order, the order RowsAsShown expects. An unknown source gives an
// empty list, the same as no source.
std::vector<size_t> ShownSlots(const IXARelayRecord& record, unsigned eventsPerRelay)
{
    const uint8_t source = record.EventType();
    if (source == kSourceHold)
        return {0};
    if (source != kSourceCount && source != kSourceUtc)
        return {};
    std::vector<size_t> shown;
    const size_t size = IXARelayRecord::EntrySize(source);
    const size_t slots = SlotsOf(source, eventsPerRelay);
    for (size_t slot = 0; slot < slots; ++slot)
        if (record.EntryActive(size, slot))
            shown.push_back(slot);
    return shown;
}

namespace {

// The rows of one relay are those its record shows, one to one and in slot order.
bool RowsAsShown(const std::vector<const RelayRow*>& rows, const std::vector<size_t>& shown)
{
    // An added or deleted row usually shows up here already. A changed order is caught below: rows
    // from slots 3 and 0 do not match the shown 0 and 3.
    if (rows.size() != shown.size())
        return false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i]->origin.known || rows[i]->origin.slot != shown[i])
            return false;
    return true;
}

// Writes one row's event into `slot` of its relay's record.
void WriteRow(const RelayRow& row, size_t slot, uint8_t source, IXARelayRecord& record)
{
    // A record has one source for all its slots, and that source fixes the slot size, so it is set
    // together with the event it describes.
    record.SetEventType(source);
    if (source == kSourceCount) {
        WriteCountEvent(record, slot, CountEventOf(row));
    } else if (source == kSourceUtc) {
        WriteUtcEvent(record, slot, UtcEventOf(row));
    } else if (source == kSourceHold) {
        // A stored action byte that the cell could only show as blank is kept until the person
        // edits the action.
        record.bytes[kHoldActionAt] =
            row.origin.known
                ? KeptUnlessActed(row.origin.holdAction, ActionFromText(row.action), row.origin.actionActed)
                : ActionFromText(row.action);
    }
}

}  // namespace

// Each relay takes one of two ways. If its rows are still exactly those its record shows, they are
// written over the record in place, and bytes outside the shown slots stay. Otherwise the record
// is rebuilt from a cleared one and the rows are packed from slot 0.
void RowsToRecords(const std::vector<RelayRow>& rows, unsigned relayCount, unsigned eventsPerRelay,
                   RelayScheduleMap& records, RelayDescriptionMap& descriptions)
{
    const unsigned relays = std::min(relayCount, kMaxRelays);
    std::vector<std::vector<const RelayRow*>> byRelay(relays);
    for (const RelayRow& row : rows) {
        unsigned number = 0;
        const char* end = row.relay.data() + row.relay.size();
        const auto [ptr, ec] = std::from_chars(row.relay.data(), end, number);
        // The whole cell must be a number from 1 to the relay count. An empty cell, "0" or "3a"
        // belongs to no relay, and the row is left out; "3" goes to index 2.
        if (ec != std::errc() || ptr != end || number < 1 || number > relays)
            continue;
        // The pointers refer into `rows`, which this function does not change, so they stay valid
        // to the end.
        byRelay[number - 1].push_back(&row);
    }
    for (unsigned relay = 0; relay < relays; ++relay) {
        const uint8_t index = static_cast<uint8_t>(relay);
        const auto held = records.find(index);
        const std::vector<const RelayRow*>& own = byRelay[relay];
        // Two empty lists match as well. A relay without rows whose record holds an unknown source
        // is therefore left untouched instead of being cleared by a save of other relays.
        if (held != records.end() && RowsAsShown(own, ShownSlots(held->second, eventsPerRelay))) {
            IXARelayRecord& record = held->second;
            for (const RelayRow* row : own) {
                descriptions[relay][static_cast<unsigned>(row->origin.slot)] = row->description;
                WriteRow(*row, row->origin.slot, SourceFromText(row->source), record);
            }
            continue;
        }
        // Rebuilding closes gaps: if slots 0, 2 and 3 were shown and the row of slot 2 was
        // deleted, the remaining two go to slots 0 and 1. Each row still brings its unedited
        // fields along through its origin.
        IXARelayRecord record = ClearedRecord(index);
        size_t slot = 0;
        for (const RelayRow* row : own) {
            const uint8_t source = SourceFromText(row->source);
            // Rows beyond the slots available to their source are dropped, and a hold has room for
            // one row only.
            const size_t slots = source == kSourceHold ? 1 : SlotsOf(source, eventsPerRelay);
            if (source != kSourceNone && slot >= slots)
                continue;
            descriptions[relay][static_cast<unsigned>(slot)] = row->description;
            WriteRow(*row, slot, source, record);
            ++slot;
        }
        records[index] = record;
    }
}

// The limit is clamped as in SlotsOf. A negative count becomes 0, because the cast to unsigned
// would turn it into a huge number and make the relay look full.
unsigned EventCount(const IXARelayRecord& record, unsigned eventsPerRelay)
{
    const int count = ::CountRelayEvents(record, std::min(eventsPerRelay, kMaxEventsPerRelay));
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}

// Refusals come before any write, so a refused add leaves the record as it was. A relay holds one
// kind of event at a time: its first event sets the source, and later ones must match it.
AddRefusal AddEvent(IXARelayRecord& record, uint8_t relay, uint8_t source, unsigned eventsPerRelay,
                    const Date& today)
{
    const uint8_t current = record.EventType();
    if (current != kSourceNone && current != source)
        return AddRefusal::OtherSource;
    if (current == kSourceHold && source == kSourceHold)
        return AddRefusal::SecondHold;
    // Compared with the device's own figure, not the clamped one. A device that reports 0 events
    // per relay refuses here even when the relay is empty.
    if (EventCount(record, eventsPerRelay) >= eventsPerRelay)
        return AddRefusal::Full;
    if (source == kSourceHold) {
        record.SetRelayNumber(relay);
        record.SetEventType(source);
        record.bytes[kHoldActionAt] = kActionOn;
        return AddRefusal::None;
    }
    const size_t slots = SlotsOf(source, eventsPerRelay);
    for (size_t slot = 0; slot < slots; ++slot) {
        // The first inactive slot is taken, so an event may land in a gap between active ones. The
        // write covers all fields of the slot, and nothing of an earlier inactive event remains.
        if (record.EntryActive(IXARelayRecord::EntrySize(source), slot))
            continue;
        record.SetRelayNumber(relay);
        record.SetEventType(source);
        if (source == kSourceCount) {
            CountEvent e;
            e.action = kActionOn;
            e.active = 1;
            e.direction = '-';
            WriteCountEvent(record, slot, e);
        } else {
            UtcEvent e;
            e.action = kActionOn;
            e.active = 1;
            // Only the date comes from the caller; the time of day keeps the defaults of UtcEvent.
            e.year = today.year;
            e.month = today.month;
            e.day = today.day;
            WriteUtcEvent(record, slot, e);
        }
        return AddRefusal::None;
    }
    // Reached when the count is below the device's limit but no slot within SlotsOf is free, as
    // can happen if the device reports more events than the record has slots.
    return AddRefusal::NoFreeSlot;
}

// `relay` counts from 0 and is shown from 1. AddRefusal::None gives empty text, so there is
// nothing to show after a successful add.
std::string AddRefusalText(AddRefusal refusal, unsigned relay, unsigned eventsPerRelay)
{
    switch (refusal) {
    case AddRefusal::OtherSource:
        return StringPrintf("Relay %u is configured with an event type different from what is currently selected.",
                      relay + 1);
    case AddRefusal::SecondHold: return "This device supports only one hold event per relay.";
    case AddRefusal::Full: return StringPrintf("This device supports up to %u events per relay.", eventsPerRelay);
    case AddRefusal::NoFreeSlot: return "Unexpected add error";
    case AddRefusal::None: break;
    }
    return {};
}

std::string AddRefusalTitle(AddRefusal refusal)
{
    return refusal == AddRefusal::NoFreeSlot ? "Unexpected Error" : "Event not added";
}

// A count of 1 on relay index 2 reads "1 event on relay 3"; any other count, 0 included, takes the
// plural.
std::string ClearQuestion(unsigned count, unsigned relay)
{
    return StringPrintf("You are about to clear %u event%s on relay %u.  Are you sure?", count, count == 1 ? "" : "s",
                        relay + 1);
}

// This is also the measure of emptiness in UnshownSchedule: a byte set here counts as empty there.
IXARelayRecord ClearedRecord(uint8_t relay)
{
    IXARelayRecord record;
    record.SetRelayNumber(relay);
    return record;
}

std::string UnshownSchedule(const IXARelayRecord& record, unsigned eventsPerRelay)
{
    // The cleared record is built with the same relay number, so the number alone never makes a
    // record look occupied. Empty text means there is nothing to ask about: either the events are
    // visible as rows or the record is blank.
    if (!ShownSlots(record, eventsPerRelay).empty() || record == ClearedRecord(record.RelayNumber()))
        return {};
    const uint8_t source = record.EventType();
    if (source == kSourceCount || source == kSourceUtc)
        return StringPrintf("time source %s with no active event, and other bytes set", SourceText(source).c_str());
    if (source == kSourceNone)
        return "no time source, with bytes of events set";
    // A hold cannot get here, because ShownSlots always gives it a slot, so what remains is a
    // source byte outside the known set.
    return StringPrintf("time source 0x%02X, which this program does not know", source);
}

// `unshown` is the text from UnshownSchedule and `source` the kind of the event to be added, not
// the one the relay holds.
std::string StartAnewQuestion(unsigned relay, const std::string& unshown, uint8_t source)
{
    return StringPrintf("Relay %u holds a schedule this program cannot show (%s).  Adding the event starts the "
                        "relay anew with %s events and replaces what it holds.  Continue?",
                        relay + 1, unshown.c_str(), SourceText(source).c_str());
}

std::string ClearUnshownQuestion(unsigned relay, const std::string& unshown)
{
    return StringPrintf("Relay %u holds a schedule this program cannot show (%s).  Clear it?", relay + 1,
                        unshown.c_str());
}

namespace {

// The relay of `held` had this count event in one of its slots.
bool HeldCountEvent(const RelayScheduleMap& held, uint8_t relay, const CountEvent& event, size_t slots)
{
    const auto found = held.find(relay);
    if (found == held.end() || found->second.EventType() != kSourceCount)
        return false;
    // All slots are searched, not just the event's own, because RowsToRecords may have moved an
    // unchanged event to a lower slot.
    for (size_t slot = 0; slot < slots; ++slot)
        if (ReadCountEvent(found->second, slot) == event)
            return true;
    return false;
}

}  // namespace

// Looks for an active count event with '-' and a time of exactly zero that was not already in
// `held`. An event the relay had before does not count, so old schedules can be saved again
// without a complaint.
bool HasMinusZeroCountEvent(const RelayScheduleMap& records, unsigned eventsPerRelay, const RelayScheduleMap& held)
{
    const size_t slots = SlotsOf(kSourceCount, eventsPerRelay);
    for (const auto& [relay, record] : records) {
        if (record.EventType() != kSourceCount)
            continue;
        for (size_t slot = 0; slot < slots; ++slot) {
            const CountEvent e = ReadCountEvent(record, slot);
            // The day is left out of the test: '-' on day 12 at 00:00:00.0 matches, while the same
            // event with 1 tenth does not.
            if (e.active && e.direction == '-' && e.hour == 0 && e.minute == 0 && e.second == 0 && e.tenths == 0 &&
                !HeldCountEvent(held, relay, e, slots))
                return true;
        }
    }
    return false;
}

std::string FeatureLimitText(unsigned relayCount, unsigned eventsPerRelay)
{
    // Both limits are inclusive, so a device exactly at them gives no text. Beyond them,
    // RecordsToRows and SlotsOf cut the excess off, which this message tells the operator.
    if (relayCount <= kMaxRelays && eventsPerRelay <= kMaxEventsPerRelay)
        return {};
    return StringPrintf("This QV-IXA device reports %u relays with %u events per relay.  This program edits the "
                        "schedules of at most %u relays with %u events per relay.",
                        relayCount, eventsPerRelay, kMaxRelays, kMaxEventsPerRelay);
}

}  // namespace relays
