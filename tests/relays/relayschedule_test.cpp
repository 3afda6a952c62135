// The relay schedule editor's rules without widgets: slot layout, the list rows made from
// the records and the records rebuilt from the rows, "Add Event" with its refusals, the
// "Clear Relay" question, the save's refusal of a count at "-" with a zero time, and the
// bound on what a controller may report.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay_events.h"
#include "trawlmark/relays/relayschedule.h"

namespace {

using namespace relays;
using relaytest::CountAt;
using relaytest::UtcAt;

// Runs the schedule functions on records built in memory and checks the bytes, rows and texts that
// come out. Records start from ClearedRecord, get their source and then their slots; RecordsToRows
// turns them into list rows, and RowsToRecords writes edited rows back over the same maps. Relays
// count from 0 in records and map keys but from 1 in row and message texts, so index 2 reads as
// relay 3. The parameterised tests feed AddEvent and HasMinusZeroCountEvent one case each, and the
// last test probes the limits of FeatureLimitText.
IXARelayRecord CountRecord(uint8_t relay, std::initializer_list<CountEvent> events)
{
    IXARelayRecord r = ClearedRecord(relay);
    r.SetEventType(kSourceCount);
    size_t slot = 0;
    for (const CountEvent& e : events)
        WriteCountEvent(r, slot++, e);
    return r;
}

TEST(RelaySlots, CountAndUtcSlotsSitWhereTheRecordHasThem)
{
    IXARelayRecord r;
    // Each field has its own value, so two swapped bytes would show. Day 0x0102 also proves the
    // byte order: 0x02 is stored first, then 0x01.
    WriteCountEvent(r, 1, CountAt(0x0102, 3, 4, 5, 6, '-', kActionOff));
    const uint8_t count[] = {1, 1, '-', 0x02, 0x01, 3, 4, 5, 6};
    EXPECT_TRUE(std::equal(std::begin(count), std::end(count), r.bytes.begin() + 11)) << "slot 1 at 2 + 9";

    IXARelayRecord u;
    const UtcEvent e = UtcAt(2026, 12, 15, 12, 0, 0, 250000);
    WriteUtcEvent(u, 4, e);
    // Numbers wider than a byte are stored low byte first: 2026 is 0x07EA, giving EA 07, and
    // 250000 is 0x0003D090, giving 90 D0 03 00. The slot is 13 bytes long, so slot 4 starts at 2 +
    // 4 x 13 = 54.
    const uint8_t utc[] = {2, 1, 0xEA, 0x07, 12, 15, 12, 0, 0, 0x90, 0xD0, 0x03, 0x00};
    EXPECT_TRUE(std::equal(std::begin(utc), std::end(utc), u.bytes.begin() + 54)) << "slot 4 at 2 + 52";
    EXPECT_EQ(ReadUtcEvent(u, 4).microseconds, 250000u);
    // A sixth UTC slot does not fit: nothing is written, nothing read.
    IXARelayRecord before = u;
    WriteUtcEvent(u, 5, e);
    EXPECT_EQ(u, before);
    // Reading past the last slot yields an inactive event, so a caller can tell it from a real one
    // by the active flag.
    EXPECT_EQ(ReadUtcEvent(u, 5).active, 0);
}

TEST(RelayTimeTexts, UtcMillisecondsShowAndEditBackAsMicroseconds)
{
    // 250000 microseconds show as ". 250", and parsing multiplies by 1000 again. The text puts
    // month and day before the year, and the parser fills the date as well as the time.
    const UtcEvent e = UtcAt(2026, 3, 7, 12, 0, 0, 250000);
    EXPECT_EQ(UtcTimeText(e), "03-07-2026 / 12 : 00 : 00 . 250");
    UtcEvent back;
    ParseUtcTime("03-07-2026 / 12 : 00 : 00 . 250", back);
    EXPECT_EQ(back.microseconds, 250000u);
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.day, 7);
    EXPECT_EQ(back.hour, 12);

    // A count's day is padded to three digits and its last part is a single digit of tenths, not
    // milliseconds.
    const CountEvent c = CountAt(12, 1, 2, 3, 4);
    EXPECT_EQ(CountTimeText(c), "012 / 01 : 02 : 03 . 4");
    CountEvent read;
    ParseCountTime(CountTimeText(c), read);
    EXPECT_EQ(read.day, 12);
    EXPECT_EQ(read.tenths, 4);
    EXPECT_EQ(read.second, 3);
}

TEST(RelayRows, RowsFollowRelaysAndSlotsAndRebuildTheRecords)
{
    RelayScheduleMap records;
    records[0] = CountRecord(0, {CountAt(1, 1, 0, 0, 0), CountAt(2, 2, 0, 0, 0, '-', kActionOff)});
    // Index 1 is skipped on purpose: RecordsToRows must fill the gap in the map it is handed, yet
    // make no row for it. That is why the HOLD of relay 3 comes right after relay 1's two rows.
    IXARelayRecord hold = ClearedRecord(2);
    hold.SetEventType(kSourceHold);
    hold.bytes[kHoldActionAt] = kActionOff;
    records[2] = hold;
    RelayDescriptionMap descriptions;
    descriptions[0][1] = "gate";
    const auto rows = RecordsToRows(records, 3, 5, descriptions);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].relay, "1");
    EXPECT_EQ(rows[0].source, "DY-5");
    EXPECT_EQ(rows[0].direction, "  +  ");
    EXPECT_EQ(rows[1].description, "gate");
    EXPECT_EQ(rows[1].action, "OFF");
    EXPECT_EQ(rows[1].direction, "  -  ");
    EXPECT_TRUE(rows[1].countEditor);
    EXPECT_EQ(rows[2].relay, "3");
    EXPECT_EQ(rows[2].time, "---------");
    EXPECT_EQ(rows[2].action, "OFF");
    EXPECT_FALSE(rows[2].countEditor || rows[2].utcEditor || rows[2].hasDirection);
    EXPECT_EQ(records.size(), 3u) << "relay 2 (index 1) got a zeroed record";
    EXPECT_EQ(records[1], ClearedRecord(1));

    // Rebuilding into empty maps shows that the rows alone carry enough to restore these records;
    // nothing can be left over from an earlier state.
    RelayScheduleMap rebuilt;
    RelayDescriptionMap rebuiltDescriptions;
    RowsToRecords(rows, 3, 5, rebuilt, rebuiltDescriptions);
    EXPECT_EQ(rebuilt, records);
    EXPECT_EQ(rebuiltDescriptions[0][1], "gate");
}

TEST(RelayRows, DeletingTheMiddleOfThreeLeavesSlotsZeroAndOne)
{
    RelayScheduleMap records;
    records[0] = CountRecord(0, {CountAt(1, 1, 0, 0, 0), CountAt(2, 2, 0, 0, 0), CountAt(3, 3, 0, 0, 0)});
    RelayDescriptionMap descriptions;
    descriptions[0] = {{0, "a"}, {1, "b"}, {2, "c"}};
    auto rows = RecordsToRows(records, 1, 5, descriptions);
    ASSERT_EQ(rows.size(), 3u);
    // Removes day 2 from slot 1. The rebuild numbers the remaining rows afresh, so day 3 moves
    // from slot 2 to slot 1 and its description "c" moves with it; a description left at its old
    // slot would end up on the wrong event.
    rows.erase(rows.begin() + 1);
    RowsToRecords(rows, 1, 5, records, descriptions);
    const IXARelayRecord& r = records[0];
    EXPECT_EQ(ReadCountEvent(r, 0).day, 1);
    EXPECT_EQ(ReadCountEvent(r, 1).day, 3);
    EXPECT_EQ(ReadCountEvent(r, 2).active, 0);
    EXPECT_EQ(EventCount(r, 5), 2u);
    EXPECT_EQ(descriptions[0][1], "c");
}

// Rows nobody changed give back every record as it was: a source the list cannot show
// (no rows), slots left between events, bytes of inactive slots and beyond the slots.
TEST(RelayRows, UntouchedRowsGiveBackEveryByteTheRecordsHold)
{
    RelayScheduleMap records;
    records[0] = CountRecord(0, {CountAt(1, 1, 0, 0, 0), CountAt(7, 7, 7, 7, 7), CountAt(2, 2, 0, 0, 0)});
    records[0].bytes[2 + 9 + 1] = 0;  // slot 1 inactive, its other bytes kept
    records[0].bytes[60] = 0x5A;      // beyond the five slots
    IXARelayRecord hidden = ClearedRecord(1);
    // The fill starts at 1 to leave byte 0 alone, and gives neighbouring bytes different values so
    // that a shifted or cleared byte shows.
    for (size_t i = 1; i < IXARelayRecord::kSize; ++i)
        hidden.bytes[i] = static_cast<uint8_t>(0x90 + i);
    // Set after the fill, so the source is 7 whatever the loop wrote.
    hidden.SetEventType(7);
    records[1] = hidden;
    IXARelayRecord hold = ClearedRecord(2);
    hold.SetEventType(kSourceHold);
    // 9 is neither on (2) nor off (1), so it survives only if the untouched record is kept instead
    // of being rebuilt from the action text.
    hold.bytes[kHoldActionAt] = 9;
    hold.bytes[40] = 0x33;
    records[2] = hold;
    // A copy is needed because RowsToRecords takes the map both as the earlier state to compare
    // with and as the place for its result.
    const RelayScheduleMap held = records;
    RelayDescriptionMap descriptions;
    const auto rows = RecordsToRows(records, 3, 3, descriptions);
    ASSERT_EQ(rows.size(), 3u) << "two count events and the HOLD";
    RowsToRecords(rows, 3, 3, records, descriptions);
    EXPECT_EQ(records, held);

    // Deleting relay 1's last event rebuilds that relay alone.
    auto fewer = rows;
    // Row 1 is the day 2 event from slot 2, since the inactive slot 1 made no row. Relay 1 keeps
    // only its day 1 event.
    fewer.erase(fewer.begin() + 1);
    RowsToRecords(fewer, 3, 3, records, descriptions);
    EXPECT_EQ(EventCount(records[0], 3), 1u);
    EXPECT_EQ(records[0].bytes[60], 0) << "a rebuilt relay starts cleared";
    EXPECT_EQ(records[1], held.at(1));
    EXPECT_EQ(records[2], held.at(2));
}

TEST(RelayRows, RowsNamingNoRelayOfTheControllerAreLeftOut)
{
    RelayRow row;
    row.source = "HOLD";
    row.action = "ON";
    RelayScheduleMap records;
    RelayDescriptionMap descriptions;
    // With two relays only "1" and "2" name one. The list tries a number below, one above, text
    // that is no number, an empty text and a number too large for a byte. The maps are reused from
    // turn to turn, and both relays must still come out present and without a source.
    for (const char* relay : {"0", "3", "x", "", "300"}) {
        row.relay = relay;
        RowsToRecords({row}, 2, 5, records, descriptions);
        EXPECT_EQ(records.size(), 2u) << relay;
        EXPECT_EQ(records[0].EventType(), kSourceNone) << relay;
        EXPECT_EQ(records[1].EventType(), kSourceNone) << relay;
    }
}

struct AddCase {
    const char* name;
    uint8_t current;    // the relay's source before
    unsigned events;    // its active events before
    uint8_t selected;   // "Time source:"
    AddRefusal expected;
};

class RelayAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(RelayAdd, RefusesOrAddsAsTheRelayAllows)
{
    const AddCase& c = GetParam();
    IXARelayRecord r = ClearedRecord(2);
    r.SetEventType(c.current);
    if (c.current == kSourceHold)
        r.bytes[kHoldActionAt] = kActionOn;
    // A HOLD has its single action byte and no slots, so it is set up above and skipped here.
    for (unsigned i = 0; i < c.events && c.current != kSourceHold; ++i) {
        // The first two bytes of a slot are the action and the active flag. For the fourth UTC
        // event, i = 3, they sit at 2 + 13 x 3 = 41 and at 42.
        r.bytes[2 + IXARelayRecord::EntrySize(c.current) * i] = kActionOn;
        r.bytes[3 + IXARelayRecord::EntrySize(c.current) * i] = 1;
    }
    const IXARelayRecord before = r;
    EXPECT_EQ(AddEvent(r, 2, c.selected, 5, Date{2026, 12, 15}), c.expected);
    if (c.expected != AddRefusal::None)
        EXPECT_EQ(r, before) << "a refused add changes nothing";
    else
        EXPECT_EQ(EventCount(r, 5), EventCount(before, 5) + 1);
}

// The limit is five: a fifth event still goes in, a sixth is Full. A second HOLD has its own
// refusal, distinct from Full and OtherSource. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, RelayAdd,
                         ::testing::Values(AddCase{"FirstCountEvent", kSourceNone, 0, kSourceCount, AddRefusal::None},
                                           AddCase{"FirstHold", kSourceNone, 0, kSourceHold, AddRefusal::None},
                                           AddCase{"FifthUtcEvent", kSourceUtc, 4, kSourceUtc, AddRefusal::None},
                                           AddCase{"SixthCountEvent", kSourceCount, 5, kSourceCount, AddRefusal::Full},
                                           AddCase{"SecondHold", kSourceHold, 1, kSourceHold, AddRefusal::SecondHold},
                                           AddCase{"UtcOnHoldRelay", kSourceHold, 1, kSourceUtc,
                                                   AddRefusal::OtherSource},
                                           AddCase{"CountOnUtcRelay", kSourceUtc, 1, kSourceCount,
                                                   AddRefusal::OtherSource}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RelayAddEvent, NewEventsStartAsThePartsOfTheEditorSay)
{
    IXARelayRecord count = ClearedRecord(1);
    ASSERT_EQ(AddEvent(count, 1, kSourceCount, 5, Date{2026, 12, 15}), AddRefusal::None);
    const CountEvent c = ReadCountEvent(count, 0);
    EXPECT_EQ(count.EventType(), kSourceCount);
    EXPECT_EQ(c.direction, '-');
    EXPECT_EQ(c.action, kActionOn);
    EXPECT_EQ(c.day, 0);
    // The parts are unsigned bytes, so their sum is zero only when each of them is.
    EXPECT_EQ(c.hour + c.minute + c.second + c.tenths, 0);
    RelayScheduleMap records{{1, count}};
    EXPECT_TRUE(HasMinusZeroCountEvent(records, 5)) << "the save refuses it until it is changed";

    IXARelayRecord utc = ClearedRecord(4);
    // The date passed in becomes the event's date, with the time at midnight. A count starts at
    // day 0 instead, and the HOLD below is added with an empty date.
    ASSERT_EQ(AddEvent(utc, 4, kSourceUtc, 5, Date{2026, 12, 15}), AddRefusal::None);
    const UtcEvent u = ReadUtcEvent(utc, 0);
    EXPECT_EQ(u.year, 2026);
    EXPECT_EQ(u.month, 12);
    EXPECT_EQ(u.day, 15);
    EXPECT_EQ(u.hour + u.minute + u.second + u.microseconds, 0u);
    EXPECT_EQ(utc.RelayNumber(), 4);

    IXARelayRecord hold = ClearedRecord(0);
    ASSERT_EQ(AddEvent(hold, 0, kSourceHold, 5, Date{}), AddRefusal::None);
    EXPECT_EQ(hold.bytes[kHoldActionAt], kActionOn);
}

TEST(RelayMessages, TextsNameRelayNumbersAndCounts)
{
    // The count comes first, then the relay's index. One event takes the singular, and index 2 is
    // shown as relay 3.
    EXPECT_EQ(ClearQuestion(1, 2), "You are about to clear 1 event on relay 3.  Are you sure?");
    EXPECT_EQ(ClearQuestion(4, 0), "You are about to clear 4 events on relay 1.  Are you sure?");
    EXPECT_EQ(AddRefusalText(AddRefusal::OtherSource, 2, 5),
              "Relay 3 is configured with an event type different from what is currently selected.");
    EXPECT_EQ(AddRefusalText(AddRefusal::Full, 0, 5), "This device supports up to 5 events per relay.");
    EXPECT_EQ(AddRefusalTitle(AddRefusal::SecondHold), "Event not added");
    EXPECT_EQ(AddRefusalTitle(AddRefusal::NoFreeSlot), "Unexpected Error");
}

struct MinusCase {
    const char* name;
    CountEvent event;
    bool refused;
};

class RelayMinusZero : public ::testing::TestWithParam<MinusCase> {};

TEST_P(RelayMinusZero, OnlyAMinusWithAZeroTimeOfDayIsRefused)
{
    // The case's event goes in slot 1 behind a harmless '+' event, so the check has to look past
    // the first slot.
    RelayScheduleMap records{{0, CountRecord(0, {CountAt(5, 1, 0, 0, 0), GetParam().event})}};
    EXPECT_EQ(HasMinusZeroCountEvent(records, 5), GetParam().refused);
    // What the controller already held goes back as it was; the same event in another relay
    // is the person's.
    EXPECT_FALSE(HasMinusZeroCountEvent(records, 5, records));
    // Relay 1 holding the same event does not excuse relay 0; only what was held for the same
    // relay counts.
    RelayScheduleMap other{{1, CountRecord(1, {GetParam().event})}};
    EXPECT_EQ(HasMinusZeroCountEvent(records, 5, other), GetParam().refused);
}

// The day plays no part: '-' at day 12 with a zero time is refused just like day 0. A single tenth
// or hour is enough to pass, and '+' passes even with a zero time.
INSTANTIATE_TEST_SUITE_P(Cases, RelayMinusZero,
                         ::testing::Values(MinusCase{"MinusDayZero", CountAt(0, 0, 0, 0, 0, '-'), true},
                                           MinusCase{"MinusDayTwelve", CountAt(12, 0, 0, 0, 0, '-'), true},
                                           MinusCase{"PlusDayTwelve", CountAt(12, 0, 0, 0, 0, '+'), false},
                                           MinusCase{"MinusOneTenth", CountAt(0, 0, 0, 0, 1, '-'), false},
                                           MinusCase{"MinusOneHour", CountAt(0, 1, 0, 0, 0, '-'), false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RelayFeatureLimits, MoreRelaysThanARecordCanNameOrMoreThanFiveEventsAreRefused)
{
    // An empty text means the limits are accepted. 256 relays are numbered 0 to 255 and still fit
    // a byte; the 257th would not. Zero relays and events are accepted too.
    EXPECT_TRUE(FeatureLimitText(256, 5).empty());
    EXPECT_TRUE(FeatureLimitText(32, 5).empty());
    EXPECT_TRUE(FeatureLimitText(0, 0).empty());
    EXPECT_NE(FeatureLimitText(257, 5).find("257 relays"), std::string::npos);
    EXPECT_NE(FeatureLimitText(8, 6).find("6 events"), std::string::npos);
}

}  // namespace
