/*
 * Checks three layers of the schedule code: the 447-byte event record, the event classes behind
 * it, and the list that owns events and gives out their ids. Events travel from a filled object
 * through ToRecord into raw bytes, and back through ParseScheduleEventRecord into a new object of
 * the class that the type byte selects. The layout tests compare those bytes with literal offsets,
 * so a matching mistake in writer and parser cannot cancel out. The table of filled events serves
 * the round trip, the cloning and the list copy alike, which makes its contents and its order
 * shared state between tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvalink/schedevents.h"

namespace {

// Reads the record with literal offsets, independently of the library's accessors.
uint32_t Le32(const ScheduleEventRecord& r, size_t off)
{
    // The cast has to come before the shift: a plain byte is promoted to signed int, and 0xA1 <<
    // 24 would not fit in it.
    return uint32_t(r.bytes[off]) | uint32_t(r.bytes[off + 1]) << 8 | uint32_t(r.bytes[off + 2]) << 16 |
           uint32_t(r.bytes[off + 3]) << 24;
}
uint16_t Le16(const ScheduleEventRecord& r, size_t off)
{
    return static_cast<uint16_t>(r.bytes[off] | r.bytes[off + 1] << 8);
}

// Makes a time whose fields all differ, so that two swapped fields show up. Seed 10 gives hour 10,
// minute 11, second 12, month 13, day 14, weekday 15, value32 0x0A141E28 and value16 0x646E. The
// numbers need not be real clock times (seed 70 gives hour 70).
ScheduleTime Time(uint8_t seed)
{
    ScheduleTime t;
    t.hour = seed;
    t.minute = static_cast<uint8_t>(seed + 1);
    t.second = static_cast<uint8_t>(seed + 2);
    t.value32 = 0x01020304u * seed;
    t.month = static_cast<uint8_t>(seed + 3);
    t.day = static_cast<uint8_t>(seed + 4);
    // The product is cut to its low 16 bits for larger seeds: 0x0A0B * 40 is 0x191B8 and is stored
    // as 0x91B8.
    t.value16 = static_cast<uint16_t>(0x0A0B * seed);
    t.weekday = static_cast<uint8_t>(seed + 5);
    return t;
}

// Distinct, non-default values in every base field.
void FillBase(CQVEvent& e)
{
    e.Id = 0x1234;
    // Four different bytes, so that a wrong byte order cannot go unnoticed.
    e.Status = 0xA1B2C3D4;
    // The seeds 10, 40 and 70 keep the byte fields of the three times apart (10 to 15, 40 to 45,
    // 70 to 75), so a time written at another's offset fails the comparison.
    e.OccursAt = Time(10);
    e.Duration.bytes = {5, 6, 7, 8};
    e.Duration.value = 0x11223344;
    e.OccurrenceUnit = 6;
    e.DateRule = 3;
    e.Beginning = Time(40);
    e.Ending = Time(70);
    e.Note = "ring the bell";
}

// A time takes 12 packed bytes from `off`. The wide values start at off + 3 and off + 9 with no
// padding, which is why they are put together byte by byte and not read through a struct.
void ExpectTimeAt(const ScheduleEventRecord& r, size_t off, const ScheduleTime& t)
{
    EXPECT_EQ(r.bytes[off + 0], t.hour);
    EXPECT_EQ(r.bytes[off + 1], t.minute);
    EXPECT_EQ(r.bytes[off + 2], t.second);
    EXPECT_EQ(Le32(r, off + 3), t.value32);
    EXPECT_EQ(r.bytes[off + 7], t.month);
    EXPECT_EQ(r.bytes[off + 8], t.day);
    EXPECT_EQ(Le16(r, off + 9), t.value16);
    EXPECT_EQ(r.bytes[off + 11], t.weekday);
}

// The base part is packed without gaps: status 0 to 3, id 4 to 5, type 6, occurrence unit 7, date
// rule 8, first time 9 to 20, duration bytes 21 to 24, duration value 25 to 28, beginning 29 to
// 40, ending 41 to 52, note 53 to 76. Moving one field shifts all that follow it.
TEST(ScheduleEventRecord, BaseFieldsStandAtTheirOffsetsLittleEndian)
{
    CQVEventRelay e;
    FillBase(e);
    ScheduleEventRecord r;
    e.ToRecord(r);

    EXPECT_EQ(r.bytes.size(), 447u);
    EXPECT_EQ(r.bytes[0], 0xD4);  // least significant byte first
    EXPECT_EQ(Le32(r, 0), 0xA1B2C3D4u);
    EXPECT_EQ(Le16(r, 4), 0x1234);
    EXPECT_EQ(r.bytes[6], 3);
    EXPECT_EQ(r.bytes[7], 6);
    EXPECT_EQ(r.bytes[8], 3);
    ExpectTimeAt(r, 9, e.OccursAt);
    EXPECT_EQ(r.bytes[21], 5);
    EXPECT_EQ(r.bytes[22], 6);
    EXPECT_EQ(r.bytes[23], 7);
    EXPECT_EQ(r.bytes[24], 8);
    EXPECT_EQ(Le32(r, 25), 0x11223344u);
    ExpectTimeAt(r, 29, e.Beginning);
    ExpectTimeAt(r, 41, e.Ending);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[53]), 13), "ring the bell");
    // The note has 13 characters, so bytes 66 to 76 are the unused rest of its 24-byte field and
    // must be zero.
    for (size_t i = 53 + 13; i < 77; ++i)
        EXPECT_EQ(r.bytes[i], 0) << i;
}

TEST(ScheduleEventRecord, ToRecordZeroesFrom78AndLeavesByte77)
{
    CQVEventRelay e;
    ScheduleEventRecord r;
    // The 0xEE filling tells bytes that ToRecord writes as zero from bytes it does not touch. Byte
    // 77, just behind the note field, is the one that must keep the old value.
    r.bytes.fill(0xEE);
    e.ToRecord(r);
    EXPECT_EQ(r.bytes[77], 0xEE);
    for (size_t i = 78; i < 447; ++i)
        ASSERT_EQ(r.bytes[i], 0) << i;
}

TEST(ScheduleEventRecord, LongNoteIsCutTo24BytesWithoutTerminator)
{
    CQVEventRelay e;
    e.Note = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    ScheduleEventRecord r;
    r.bytes.fill(0xEE);
    e.ToRecord(r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[53]), 24), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(r.bytes[77], 0xEE);  // no terminator written after the 24 bytes

    // Read back: the 24 characters, not running into the following bytes.
    auto back = ParseScheduleEventRecord(r.bytes);
    // With 0xEE right behind the field there is no zero to stop at, so the parser has to limit the
    // note to 24 bytes by itself.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Note, "abcdefghijklmnopqrstuvwx");
}

TEST(ScheduleEventRecord, BrightnessAction)
{
    struct Case {
        uint8_t mode, fixed;
        int8_t relative;
        uint8_t b112, b113;
    };
    // Both values are set in most rows, so writing the one that the mode does not select is
    // noticed. A negative change is stored in two's complement: -3 becomes 256 - 3 = 253, or 0xFD.
    const Case cases[] = {
        {1, 7, -3, 1, 0xFD},  // relative: the change
        {1, 7, 15, 1, 15},
        {0, 9, -3, 0, 9},     // fixed: the level
        {0, 15, 0, 0, 15},
    };
    for (const Case& c : cases) {
        CQVEventBrightness e;
        e.ChangeMode = c.mode;
        e.FixedLevel = c.fixed;
        e.RelativeChange = c.relative;
        ScheduleEventRecord r;
        e.ToRecord(r);
        // Bytes 110 and 111 hold the number of action bytes that follow from 112: here two, the
        // mode and one value.
        EXPECT_EQ(Le16(r, 110), 2);
        EXPECT_EQ(r.bytes[112], c.b112);
        EXPECT_EQ(r.bytes[113], c.b113);
        for (size_t i = 114; i < 447; ++i)
            ASSERT_EQ(r.bytes[i], 0) << i;
    }
}

// The 27 is 16 + 8 + 2 + 1: the block at 112 to 127, the extra bytes at 128 to 135, the 16-bit
// value at 136 and the single byte at 138.
TEST(ScheduleEventRecord, ColorActionCarries27Bytes)
{
    CQVEventColor e;
    for (size_t i = 0; i < 16; ++i)
        e.ColorBlock[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 0; i < 8; ++i)
        e.ColorExtra[i] = static_cast<uint8_t>(0x80 + i);
    e.ColorValue16 = 0xBEEF;
    e.ColorValue8 = 0x5A;
    ScheduleEventRecord r;
    e.ToRecord(r);
    EXPECT_EQ(Le16(r, 110), 27);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(r.bytes[112 + i], 0x40 + i);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(r.bytes[128 + i], 0x80 + i);
    EXPECT_EQ(Le16(r, 136), 0xBEEF);
    EXPECT_EQ(r.bytes[138], 0x5A);
    for (size_t i = 139; i < 447; ++i)
        ASSERT_EQ(r.bytes[i], 0) << i;
}

TEST(ScheduleEventRecord, RelayHasNoAction)
{
    CQVEventRelay e;
    FillBase(e);
    ScheduleEventRecord r;
    r.bytes.fill(0xEE);
    e.ToRecord(r);
    // The range starts at 110, so the action length must be zero too, and the 0xEE filling proves
    // that the zeros are really written.
    for (size_t i = 110; i < 447; ++i)
        ASSERT_EQ(r.bytes[i], 0) << i;
}

// Each event type, filled with non-default values, read back from its record.
struct RoundTripCase {
    const char* name;
    // Builds a new event on every call, so a test can give the result away to a list without
    // affecting the others.
    std::function<std::unique_ptr<CQVEvent>()> make;
};

// The order matters: the CloneFrom test expects the colour event at index 2.
const std::vector<RoundTripCase> kRoundTrips = {
    {"brightness fixed",
     [] {
         auto e = std::make_unique<CQVEventBrightness>();
         FillBase(*e);
         // Only the value that the mode selects may be non-default here. The record has room for
         // just one of the two, while IsEqual compares both, so a relative change set in fixed
         // mode would be lost and the round trip would fail.
         e->ChangeMode = 0;
         e->FixedLevel = 12;
         return std::unique_ptr<CQVEvent>(std::move(e));
     }},
    {"brightness relative",
     [] {
         auto e = std::make_unique<CQVEventBrightness>();
         FillBase(*e);
         e->ChangeMode = 1;
         e->RelativeChange = -15;
         return std::unique_ptr<CQVEvent>(std::move(e));
     }},
    {"colour",
     [] {
         auto e = std::make_unique<CQVEventColor>();
         FillBase(*e);
         // Starts with 65 because 64 is the default of the first byte; a parser that left the
         // block alone would otherwise pass on it.
         e->ColorBlock = {65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         e->ColorExtra = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
         e->ColorValue16 = 400;
         e->ColorValue8 = 0x99;
         return std::unique_ptr<CQVEvent>(std::move(e));
     }},
    {"relay",
     [] {
         auto e = std::make_unique<CQVEventRelay>();
         FillBase(*e);
         // Fills the note field to its last byte. One more character would be cut and the event
         // read back would no longer be equal.
         e->Note = "exactly twenty-four char";
         return std::unique_ptr<CQVEvent>(std::move(e));
     }},
};

TEST(ScheduleEventRecord, EveryEventTypeRoundTrips)
{
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CQVEvent> original = c.make();
        ScheduleEventRecord r;
        original->ToRecord(r);

        const std::unique_ptr<CQVEvent> back = ParseScheduleEventRecord(r.bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Type, original->Type);
        EXPECT_TRUE(back->IsEqual(*original));
        EXPECT_TRUE(original->IsEqual(*back));

        // The record of the event read back is the same record, byte for byte.
        ScheduleEventRecord again;
        back->ToRecord(again);
        // This compares all 447 bytes, including byte 77, which ToRecord leaves as it finds it.
        // Both records must therefore start with the same value there.
        EXPECT_EQ(again.bytes, r.bytes);
    }
}

TEST(ScheduleEventRecord, BrightnessParseInvertsToRecord)
{
    // Relative mode: byte 113 is the change, not the fixed level.
    CQVEventBrightness e;
    e.ChangeMode = 1;
    e.RelativeChange = -3;
    ScheduleEventRecord r;
    e.ToRecord(r);
    auto back = ParseScheduleEventRecord(r.bytes);
    ASSERT_TRUE(back);
    auto* b = dynamic_cast<CQVEventBrightness*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ChangeMode, 1);
    EXPECT_EQ(b->RelativeChange, -3);
    EXPECT_EQ(b->FixedLevel, 1);  // untouched default

    // Fixed mode: byte 113 is the level.
    r.bytes[112] = 0;
    // Replaces the 0xFD left from the relative change; the rest of the record stays valid.
    r.bytes[113] = 11;
    back = ParseScheduleEventRecord(r.bytes);
    // Assigning to `back` destroyed the first event, so `b` has to be fetched again before it is
    // used.
    b = dynamic_cast<CQVEventBrightness*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ChangeMode, 0);
    EXPECT_EQ(b->FixedLevel, 11);
    // The -3 from the first parse is gone, because parsing builds a new event and does not update
    // an old one.
    EXPECT_EQ(b->RelativeChange, 0);
}

TEST(ScheduleEventRecord, ParseRefusesShortPayloadsAndUnknownTypes)
{
    CQVEventColor e;
    ScheduleEventRecord r;
    e.ToRecord(r);
    EXPECT_TRUE(ParseScheduleEventRecord(r.bytes));
    // One byte less than the full 447 is already refused.
    EXPECT_FALSE(ParseScheduleEventRecord(corva::ConstByteSpan(r.bytes.data(), 446)));
    EXPECT_FALSE(ParseScheduleEventRecord(corva::ConstByteSpan()));
    // The known types are 1 to 3, so 0 and 4 are the nearest values outside and 255 is the largest
    // a byte holds. Only byte 6 changes, so the type alone causes the refusal.
    for (uint8_t type : {0, 4, 255}) {
        r.bytes[6] = type;
        EXPECT_FALSE(ParseScheduleEventRecord(r.bytes)) << int(type);
    }
}

// --- classes ---

TEST(CQVEvent, ConstructorDefaults)
{
    CQVEventBrightness b;
    EXPECT_EQ(b.Type, 1);
    EXPECT_EQ(b.Id, 0);
    EXPECT_EQ(b.Status, 3u);
    EXPECT_EQ(b.OccurrenceUnit, 4);
    EXPECT_EQ(b.DateRule, 1);
    EXPECT_EQ(b.Duration, ScheduleDuration{});
    EXPECT_EQ(b.OccursAt, ScheduleTime{});
    EXPECT_TRUE(b.Note.empty());
    EXPECT_EQ(b.ChangeMode, 0);
    EXPECT_EQ(b.FixedLevel, 1);
    EXPECT_EQ(b.RelativeChange, 0);

    CQVEventColor c;
    EXPECT_EQ(c.Type, 2);
    EXPECT_EQ(c.Status, 3u);
    EXPECT_EQ(c.ColorBlock[0], 64);
    for (size_t i = 1; i < 16; ++i)
        EXPECT_EQ(c.ColorBlock[i], 0);
    EXPECT_EQ(c.ColorExtra, (std::array<uint8_t, 8>{}));

    CQVEventRelay r;
    EXPECT_EQ(r.Type, 3);
    // A relay differs from the other two classes in its defaults: the status has 0x10 set on top
    // of 3, and the last duration byte is 1.
    EXPECT_EQ(r.Status, 0x13u);
    EXPECT_EQ(r.Duration.bytes, (std::array<uint8_t, 4>{0, 0, 0, 1}));
    EXPECT_EQ(r.Duration.value, 0u);
}

TEST(CQVEvent, ResetRestoresClassDefaultsAndKeepsType)
{
    CQVEventRelay r;
    FillBase(r);
    // Reset has to bring back the relay's own status and duration, not the values the other
    // classes start with.
    r.Reset();
    EXPECT_EQ(r.Type, 3);
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(r.Status, 0x13u);
    EXPECT_EQ(r.Duration.bytes[3], 1);
    EXPECT_TRUE(r.Note.empty());
    EXPECT_EQ(r.Beginning, ScheduleTime{});

    CQVEventColor c;
    c.ColorBlock[0] = 3;
    c.ColorValue16 = 5;
    c.Reset();
    EXPECT_TRUE(c.IsEqual(CQVEventColor()));
    EXPECT_EQ(c.ColorBlock[0], 64);
    EXPECT_EQ(c.ColorValue16, 0);
}

TEST(CQVEvent, CopyFromCopiesBaseFieldsOnly)
{
    CQVEventBrightness src;
    FillBase(src);
    src.ChangeMode = 1;
    src.RelativeChange = 5;
    CQVEventBrightness dst;
    dst.CopyFrom(src);
    EXPECT_EQ(dst.Id, src.Id);
    EXPECT_EQ(dst.Note, src.Note);
    EXPECT_EQ(dst.Ending, src.Ending);
    EXPECT_EQ(dst.Duration, src.Duration);
    EXPECT_EQ(dst.ChangeMode, 0);       // subclass fields not copied
    EXPECT_EQ(dst.RelativeChange, 0);
    EXPECT_FALSE(dst.IsEqual(src));
}

TEST(CQVEvent, EqualityLooksAtEveryComparedField)
{
    const CQVEventBrightness base = [] {
        CQVEventBrightness b;
        FillBase(b);
        return b;
    }();
    // Each entry must really change the filled event, otherwise the check proves nothing: the mode
    // starts at 0, the level at 1 and the relative change at 0. The last entry also shows that
    // IsEqual compares the relative change in fixed mode, where the record would not carry it.
    const std::vector<std::pair<const char*, std::function<void(CQVEventBrightness&)>>> changes = {
        {"id", [](auto& e) { e.Id++; }},
        {"type", [](auto& e) { e.Type = 3; }},
        {"status", [](auto& e) { e.Status ^= 0x100; }},
        {"occurs at hour", [](auto& e) { e.OccursAt.hour++; }},
        {"occurs at 32-bit", [](auto& e) { e.OccursAt.value32++; }},
        {"occurs at 16-bit", [](auto& e) { e.OccursAt.value16++; }},
        {"occurs at weekday", [](auto& e) { e.OccursAt.weekday++; }},
        {"duration byte", [](auto& e) { e.Duration.bytes[2]++; }},
        {"duration value", [](auto& e) { e.Duration.value++; }},
        {"occurrence unit", [](auto& e) { e.OccurrenceUnit++; }},
        {"date rule", [](auto& e) { e.DateRule++; }},
        {"beginning month", [](auto& e) { e.Beginning.month++; }},
        {"ending day", [](auto& e) { e.Ending.day++; }},
        {"note", [](auto& e) { e.Note += "!"; }},
        {"change mode", [](auto& e) { e.ChangeMode = 1; }},
        {"fixed level", [](auto& e) { e.FixedLevel = 2; }},
        {"relative change", [](auto& e) { e.RelativeChange = 1; }},
    };
    EXPECT_TRUE(base.IsEqual(base));
    EXPECT_FALSE(base.IsDifferent(base));
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh copy each round keeps the changes from adding up, so a failure points to one
        // field.
        CQVEventBrightness other = base;
        change(other);
        EXPECT_FALSE(base.IsEqual(other));
        EXPECT_FALSE(other.IsEqual(base));
        EXPECT_TRUE(base.IsDifferent(other));
    }
}

TEST(CQVEvent, CloneKeepsClassAndOwnFields)
{
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CQVEvent> original = c.make();
        const std::unique_ptr<CQVEvent> copy = original->Clone();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), original.get());
        const CQVEvent& copied = *copy;
        const CQVEvent& source = *original;
        // typeid on a reference to a polymorphic object gives its real class, so a copy reduced to
        // the base class would be caught.
        EXPECT_EQ(typeid(copied), typeid(source));
        ScheduleEventRecord a;
        ScheduleEventRecord b;
        original->ToRecord(a);
        copy->ToRecord(b);
        EXPECT_EQ(a.bytes, b.bytes);  // covers the subclass fields too
    }
}

// Deleting through the base destroys the whole object (the note's storage included);
// run under a sanitizer this catches a non-virtual destructor.
TEST(CQVEvent, DeletedThroughBasePointer)
{
    static_assert(std::has_virtual_destructor_v<CQVEvent>);
    std::unique_ptr<CQVEvent> e = std::make_unique<CQVEventColor>();
    // Long enough that the usual string implementations allocate it on the heap, which gives a
    // leak checker something to find.
    e->Note = std::string(200, 'x');
    e.reset();
    SUCCEED();
}

// --- EventList ---

std::unique_ptr<CQVEvent> Relay(uint16_t id = 999)
{
    auto e = std::make_unique<CQVEventRelay>();
    e->Id = id;
    return e;
}

std::vector<uint16_t> Ids(const EventList& list)
{
    std::vector<uint16_t> ids;
    for (const auto& e : list)
        ids.push_back(e->Id);
    return ids;
}

TEST(EventList, AddEventGivesTheLowestFreeId)
{
    EventList list;
    EXPECT_EQ(list.AddEvent(Relay(77)), 0);
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{0}));  // the carried id is replaced
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{0, 1, 2, 3}));

    // Ids 0, 1 and 3 present: the next is 2, appended at the end.
    ASSERT_TRUE(list.DeleteEvent(list.FindEvent(2)));
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{0, 1, 3, 2}));

    // An id freed at the start is reused first.
    ASSERT_TRUE(list.DeleteEvent(list.FindEvent(0)));
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    // The list keeps the order of adding, not of ids: the reused 0 stands last.
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{1, 3, 2, 0}));
}

TEST(EventList, FullListRefusesWithMinusTwoAndLeavesTheEventWithTheCaller)
{
    // The argument is the highest id, not a count, so 9 makes room for ten events.
    EventList list(9);  // ids 0..9
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(list.AddEvent(Relay()), 0);
    auto extra = Relay(5);
    // std::move alone transfers nothing. AddEvent must take the pointer by reference and move from
    // it only on success; a by-value parameter would leave `extra` empty after the refusal.
    EXPECT_EQ(list.AddEvent(std::move(extra)), -2);
    ASSERT_TRUE(extra);            // not taken over
    EXPECT_EQ(extra->Id, 5);       // nor renumbered
    EXPECT_EQ(list.Count(), 10u);

    // After a removal the freed id is given again.
    ASSERT_TRUE(list.DeleteEvent(list.FindEvent(7)));
    EXPECT_EQ(list.AddEvent(std::move(extra)), 0);
    EXPECT_FALSE(extra);
    EXPECT_EQ(list.At(9)->Id, 7);

    // A null event is not added.
    EXPECT_EQ(list.AddEvent(nullptr), -1);
    EXPECT_EQ(list.Count(), 10u);
}

TEST(EventList, IdsAboveTheLimitAreNeverGiven)
{
    EXPECT_EQ(EventList::kHighestId, 65534);
    EventList list(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(list.AddEvent(Relay()), 0);
    // An id changed outside the list frees its old value.
    list.At(0)->Id = 40000;
    // The ids are now 40000, 1 and 2, so 0 is free and a fourth event fits although the limit is
    // 2: the limit applies to ids, not to the number of events. After that 0, 1 and 2 are all
    // taken and the next call gets -2.
    EXPECT_EQ(list.AddEvent(Relay()), 0);
    EXPECT_EQ(list.At(3)->Id, 0);
    EXPECT_EQ(list.AddEvent(Relay()), -2);
}

TEST(EventList, CloneFromCopiesEveryKindWithOwnFieldsAndIds)
{
    EventList source;
    for (const RoundTripCase& c : kRoundTrips)
        ASSERT_EQ(source.AddEvent(c.make()), 0);
    // An id of 300 would not survive a copy made through AddEvent, which would number the event
    // anew.
    source.At(1)->Id = 300;  // ids are kept as they stand

    // Five events, one more than the source holds, so CloneFrom has to drop the old contents and
    // not just overwrite the first places.
    EventList target;
    target.AddEvent(Relay());
    target.AddEvent(Relay());
    target.AddEvent(Relay());
    target.AddEvent(Relay());
    target.AddEvent(Relay());
    target.CloneFrom(source);

    ASSERT_EQ(target.Count(), source.Count());
    for (size_t i = 0; i < source.Count(); ++i) {
        SCOPED_TRACE(i);
        const CQVEvent* s = source.At(i);
        const CQVEvent* t = target.At(i);
        EXPECT_NE(s, t);
        EXPECT_EQ(typeid(*s), typeid(*t));
        EXPECT_EQ(t->Id, s->Id);
        ScheduleEventRecord a;
        ScheduleEventRecord b;
        s->ToRecord(a);
        t->ToRecord(b);
        EXPECT_EQ(a.bytes, b.bytes);
    }
    EXPECT_EQ(target.At(1)->Id, 300);

    // The copies are independent of the source.
    source.Clear();
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(target.Count(), kRoundTrips.size());
    EXPECT_EQ(dynamic_cast<CQVEventColor*>(target.At(2))->ColorValue16, 400);
}

TEST(EventList, CursorWalksInOrder)
{
    EventList list;
    EXPECT_EQ(list.First(), nullptr);
    for (int i = 0; i < 3; ++i)
        list.AddEvent(Relay());
    std::vector<uint16_t> walked;
    for (CQVEvent* e = list.First(); e; e = list.Next())
        walked.push_back(e->Id);
    EXPECT_EQ(walked, (std::vector<uint16_t>{0, 1, 2}));
    // The loop ended on a null from Next; asking again must stay null and not start over.
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(EventList, FindEventByIdAndType)
{
    EventList list;
    list.AddEvent(std::make_unique<CQVEventBrightness>());
    list.AddEvent(std::make_unique<CQVEventColor>());
    EXPECT_EQ(list.FindEvent(1), list.At(1));
    EXPECT_EQ(list.FindEvent(1, 2), list.At(1));
    // Id 1 exists but belongs to the colour event of type 2, so asking for type 1 must find
    // nothing.
    EXPECT_EQ(list.FindEvent(1, 1), nullptr);
    EXPECT_EQ(list.FindEvent(5), nullptr);
    CQVEventRelay stranger;
    // DeleteEvent goes by the object's address. This relay was never added, so the call must
    // report false and leave both events in place.
    EXPECT_FALSE(list.DeleteEvent(&stranger));
    EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
