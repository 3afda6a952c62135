// Relay schedule files at the edges: files nested far too deep, files far too large and
// logs of huge values are refused with a bounded message and without a fault; and every
// schedule the editor can hold (its records taken through the editor's own rows, at the
// limits of its time masks, on a controller of 256 relays) exports and imports back
// unchanged. Built also with the sanitizers of the fuzzing build (tests/fuzz).
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay_events.h"
#include "trawlmark/relays/schedulefile.h"

namespace {

using namespace relays;
using relaytest::CountAt;
using relaytest::UtcAt;

// Reserving the full size first lets the largest case, 1,000,000 one-character pieces, be built
// without growing the string again and again.
std::string Repeat(const std::string& piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A file whose first relay's first event carries `event` as its members.
std::string WithEvent(const std::string& event)
{
    // The fixed part ends right after "day": 2 with no comma, so `event` has to bring its own
    // leading comma, as in `, "hour": 25`. Without it the text would not be JSON and the case
    // would end in another status than the one it is after.
    return R"({"title": "t", "relays": [{"id": 0, "event_type": "UTC", "events": [{"action": "ON", "year": 2027, )"
           R"("month": 1, "day": 2)" +
           event + "}]}]}";
}

std::string Nested(size_t depth, const std::string& open, const std::string& close)
{
    // `depth` counts only the added levels. The root object, the relays array, the relay, the
    // events array and the event already make five around the value. `open` may be longer than a
    // bracket, as with `{"a": `, as long as `close` ends exactly one level.
    return R"({"title": "", "relays": [{"id": 0, "event_type": "HOLD", "events": [{"action": "ON", "x": )" +
           Repeat(open, depth) + "0" + Repeat(close, depth) + "}]}]}";
}

// One refused or accepted file. `text` is a function so that a file of up to 30 megabytes is built
// when its own test runs and freed afterwards, not held from the registration of the suite on.
struct EdgeFile {
    const char* name;
    std::function<std::string()> text;
    ImportStatus status;
    const char* logged;  // a fragment of the log, or empty
};

class ScheduleFileEdges : public ::testing::TestWithParam<EdgeFile> {};

TEST_P(ScheduleFileEdges, AreRefusedWithAShortLogOrTakenWhole)
{
    // The sample controller has two relays with five events each. Here and below, failure messages
    // print at most 400 characters of the log, so that a log that did grow without bound does not
    // flood the test output too.
    const ScheduleImport in = ReadScheduleFile(GetParam().text(), 2, 5);
    EXPECT_EQ(in.status, GetParam().status) << in.log.substr(0, 400);
    // Searching for an empty fragment succeeds at position 0 of any string, so the cases with ""
    // check nothing about the wording of the log.
    EXPECT_NE(in.log.find(GetParam().logged), std::string::npos) << in.log.substr(0, 400);
    // What the "Read Error" box shows stays readable whatever the file holds.
    size_t lines = 0;
    // A log that opens with a line feed yields an empty first line here, and that line counts
    // towards the 22. An empty log gives no line at all.
    std::istringstream log(in.log);
    for (std::string line; std::getline(log, line); ++lines)
        EXPECT_LE(line.size(), 200u) << line.substr(0, 200);
    EXPECT_LE(lines, 22u);
    if (in.status != ImportStatus::Ok) {
        // A refused file must not leave some of its relays behind for a caller to take over.
        EXPECT_TRUE(in.records.empty());
    }
}

// 1,048,576 characters. It stands at namespace scope so that the case's lambda can use it without
// a capture.
const std::string kLongName(1u << 20, 'k');

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFileEdges,
    ::testing::Values(
        EdgeFile{"Arrays100000Deep", [] { return Nested(100000, "[", "]"); }, ImportStatus::Invalid,
                 "nested more than 16 levels"},
        EdgeFile{"Arrays1000000Deep", [] { return Nested(1000000, "[", "]"); }, ImportStatus::Invalid,
                 "nested more than 16 levels"},
        EdgeFile{"Objects100000Deep", [] { return Nested(100000, "{\"a\": ", "}"); }, ImportStatus::Invalid,
                 "nested more than 16 levels"},
        EdgeFile{"Arrays1000000DeepNeverClosed", [] { return "{\"relays\": " + Repeat("[", 1000000); },
                 ImportStatus::Invalid, "nested more than 16 levels"},
        // Deep enough for a rule to report the value, shallow enough to be read.
        EdgeFile{"DeepValueWhereAStringBelongs",
                 [] { return WithEvent(", \"description\": " + Repeat("[", 11) + Repeat("]", 11)); },
                 ImportStatus::Invalid, "[[[[[[[[[[[]]]]]]]]]]] is not of type"},
        EdgeFile{"ThirtyMegabytes", [] { return WithEvent(", \"description\": \"" + std::string(30u << 20, 'a') + "\""); },
                 ImportStatus::TooLarge, ""},
        EdgeFile{"OneByteOverTheLimit",
                 [] {
                     // The frame is measured with an empty description, so the padding is what is
                     // still lacking: limit + 1 - frame size characters bring the whole file to
                     // exactly one byte over.
                     const std::string frame = WithEvent(", \"description\": \"\"");
                     return WithEvent(", \"description\": \"" +
                                      std::string(kMaxScheduleFileBytes + 1 - frame.size(), 'a') + "\"");
                 },
                 ImportStatus::TooLarge, ""},
        EdgeFile{"AtTheLimit",
                 [] {
                     // The same sum without the + 1 gives a file of exactly kMaxScheduleFileBytes,
                     // which is still taken: the limit itself is allowed.
                     const std::string frame = WithEvent(", \"description\": \"\"");
                     return WithEvent(", \"description\": \"" +
                                      std::string(kMaxScheduleFileBytes - frame.size(), 'a') + "\"");
                 },
                 ImportStatus::Ok, ""},
        EdgeFile{"MegabyteStringWhereANumberBelongs",
                 [] { return WithEvent(", \"hour\": \"" + std::string(1u << 20, '9') + "\""); }, ImportStatus::Invalid,
                 "/hour: \"9999999999"},
        EdgeFile{"MegabyteMemberName", [] { return WithEvent(", \"" + kLongName + "\": 1"); }, ImportStatus::Invalid,
                 "the member \"kkkkkkkk"},
        EdgeFile{"TenThousandBadEvents",
                 [] {
                     // Each event breaks the hour's range, which gives at least 10,000 problems.
                     // The log has to stop listing them and say so, or the 22 lines allowed above
                     // would be exceeded.
                     std::string events;
                     for (int i = 0; i < 10000; ++i)
                         events += std::string(i ? ", " : "") + "{\"action\": \"ON\", \"hour\": 25}";
                     return "{\"title\": \"\", \"relays\": [{\"id\": 0, \"event_type\": \"DY-5\", \"events\": [" +
                            events + "]}]}";
                 },
                 ImportStatus::Invalid, "(further problems are not listed)"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- every schedule the editor can hold ----

struct HeldSchedule {
    const char* name;
    unsigned relayCount;
    // Gets one cleared record for each relay below relayCount and no descriptions, and sets just
    // what its case is about.
    std::function<void(RelayScheduleMap&, RelayDescriptionMap&)> fill;
};

class ScheduleFileRoundTrip : public ::testing::TestWithParam<HeldSchedule> {};

TEST_P(ScheduleFileRoundTrip, ExportsAndImportsBackUnchanged)
{
    const unsigned relayCount = GetParam().relayCount;
    RelayScheduleMap records;
    RelayDescriptionMap descriptions;
    // The counter is wider than the uint8_t key on purpose: with 256 relays an eight-bit counter
    // would wrap from 255 to 0 and the loop would never end.
    for (unsigned r = 0; r < relayCount; ++r)
        records[static_cast<uint8_t>(r)] = ClearedRecord(static_cast<uint8_t>(r));
    GetParam().fill(records, descriptions);
    // Through the editor's rows and back: what the editor holds, with its masks' limits.
    const std::vector<RelayRow> rows = RecordsToRows(records, relayCount, kMaxEventsPerRelay, descriptions);
    RowsToRecords(rows, relayCount, kMaxEventsPerRelay, records, descriptions);
    // Proves that rows turned into records and back are the same rows. A failure here points to
    // the case or the row conversion, before the file code is involved.
    ASSERT_EQ(RecordsToRows(records, relayCount, kMaxEventsPerRelay, descriptions), rows)
        << "the case holds only what the editor shows";

    const ScheduleExport file = BuildScheduleFile("limits", records, kMaxEventsPerRelay, descriptions);
    ASSERT_TRUE(file.ok) << file.error;
    ScheduleImport in = ReadScheduleFile(file.text, relayCount, kMaxEventsPerRelay);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    // The comparison is with the records as they came back from the rows, not as `fill` wrote
    // them.
    EXPECT_EQ(in.records, records);
    EXPECT_EQ(RecordsToRows(in.records, relayCount, kMaxEventsPerRelay, in.descriptions), rows);
    EXPECT_EQ(BuildScheduleFile("limits", in.records, kMaxEventsPerRelay, in.descriptions).text, file.text);
}

void Utc(RelayScheduleMap& records, uint8_t relay, std::vector<UtcEvent> events)
{
    // The time source goes in before the events. Each event takes the slot of its place in the
    // list, so four events fill slots 0 to 3 without a gap.
    records[relay].SetEventType(kSourceUtc);
    for (size_t slot = 0; slot < events.size(); ++slot)
        WriteUtcEvent(records[relay], slot, events[slot]);
}

void Count(RelayScheduleMap& records, uint8_t relay, std::vector<CountEvent> events)
{
    records[relay].SetEventType(kSourceCount);
    for (size_t slot = 0; slot < events.size(); ++slot)
        WriteCountEvent(records[relay], slot, events[slot]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFileRoundTrip,
    ::testing::Values(
        HeldSchedule{"UtcIn2060", 1, [](auto& r, auto&) { Utc(r, 0, {UtcAt(2060, 6, 15, 12, 30, 0, 500000)}); }},
        HeldSchedule{"UtcAtTheEditorsFirstAndLastMoments", 2,
                     [](auto& r, auto&) {
                         // The years run from 1970 to 2105. 2104 is a leap year and has a February
                         // 29; 2100 is divisible by 100 but not by 400, so its February ends on
                         // the 28th. The last argument before the action is in microseconds:
                         // 999000 is 999 ms.
                         Utc(r, 1, {UtcAt(1970, 1, 1, 0, 0, 0, 0, kActionOff), UtcAt(2105, 12, 31, 23, 59, 59, 999000),
                                    UtcAt(2104, 2, 29, 0, 0, 0, 1000), UtcAt(2100, 2, 28, 6, 0, 0, 0)});
                     }},
        HeldSchedule{"CountAtItsLimitsAndWithoutADirection", 1,
                     [](auto& r, auto&) {
                         // Day 366 with tenth 9 is the upper end, and the third event is zero in
                         // each time field. The fourth has direction 0, meaning neither sign,
                         // which must not come back as a plus or a minus.
                         Count(r, 0,
                               {CountAt(0, 0, 0, 0, 1, '+'), CountAt(366, 23, 59, 59, 9, '-', kActionOff),
                                CountAt(0, 0, 0, 0, 0, '+'), CountAt(17, 1, 2, 3, 4, 0), CountAt(1, 0)});
                     }},
        HeldSchedule{"HoldOnAndOff", 2,
                     [](auto& r, auto& d) {
                         r[0].SetEventType(kSourceHold);
                         r[0].bytes[kHoldActionAt] = kActionOn;
                         r[1].SetEventType(kSourceHold);
                         r[1].bytes[kHoldActionAt] = kActionOff;
                         d[1][0] = "held";
                     }},
        HeldSchedule{"EveryRelayOfAController256WideWithFiveEvents", 256,
                     [](auto& r, auto& d) {
                         for (unsigned relay = 0; relay < 256; ++relay) {
                             // The year is 1970 + relay % 136, so relay 135 gets 2105 and relay
                             // 136 starts again at 1970. Slots 0 to 4 give the months January to
                             // May, and day 28 exists in each of them.
                             std::vector<UtcEvent> events;
                             for (uint8_t slot = 0; slot < 5; ++slot)
                                 events.push_back(UtcAt(static_cast<uint16_t>(1970 + relay % 136), 1 + slot, 28,
                                                        static_cast<uint8_t>(relay % 24)));
                             Utc(r, static_cast<uint8_t>(relay), events);
                             d[relay][4] = "relay " + std::to_string(relay + 1);
                         }
                     }},
        HeldSchedule{"DescriptionsOfAnyText", 1,
                     [](auto& r, auto& d) {
                         Count(r, 0, {CountAt(1, 1), CountAt(2, 2), CountAt(3, 3), CountAt(4, 4)});
                         d[0][0] = "quote \" backslash \\ slash / tab \t line\nfeed";
                         // The length is passed because the literal holds a NUL: built from the
                         // pointer alone, the string would end after "nul ". The 12 counts four
                         // characters, the NUL and seven more.
                         d[0][1] = std::string("nul \0 inside", 12);
                         // UTF-8 sequences of two, three and four bytes.
                         d[0][2] = "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x94\x94";
                         d[0][3] = std::string(2000, 'x');
                     }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
