// Relay schedule files without widgets: what export writes (member order, 0-based ids,
// "relays" always present, a line feed at the end), its refusal of an event without an
// action or with a value a file cannot hold, and what import takes or refuses with a log
// line naming the problem.
#include <string>

#include <gtest/gtest.h>

#include "relay_events.h"
#include "trawlmark/relays/schedulefile.h"

namespace {

using namespace relays;

// Relay 1 (index 0): a count event "bell" and a UTC event-less HOLD on relay 3 (index 2);
// relay 2 (index 1): a UTC event at 250 ms.
RelayScheduleMap Sample()
{
    RelayScheduleMap records;
    // Four relays are cleared but three are filled below. The last one, index 3, stays without
    // events, and the expected file has no object for it.
    for (uint8_t r = 0; r < 4; ++r)
        records[r] = ClearedRecord(r);
    records[0].SetEventType(kSourceCount);
    WriteCountEvent(records[0], 0, relaytest::CountAt(12, 7, 5, 9, 3, '-'));
    records[1].SetEventType(kSourceUtc);
    // The record holds microseconds and the file milliseconds, so 250000 here is 250 in
    // kSampleFile.
    WriteUtcEvent(records[1], 0, relaytest::UtcAt(2027, 2, 28, 23, 59, 58, 250000, kActionOff));
    records[2].SetEventType(kSourceHold);
    // A HOLD relay has no time to store; its single event is just the action byte at this place.
    records[2].bytes[kHoldActionAt] = kActionOn;
    return records;
}

// Serves two purposes: it is the exact text expected from exporting Sample() with the title
// "Plant" and the description "bell", and it is the base in which the import refusals replace a
// piece. A change to its spacing or order can therefore also break the `from` strings of those
// cases.
constexpr char kSampleFile[] = R"({
    "title": "Plant",
    "relays": [
        {
            "id": 0,
            "event_type": "DY-5",
            "events": [
                {
                    "description": "bell",
                    "action": "ON",
                    "direction": "  -  ",
                    "day": 12,
                    "hour": 7,
                    "minute": 5,
                    "second": 9,
                    "tenth": 3
                }
            ]
        },
        {
            "id": 1,
            "event_type": "UTC",
            "events": [
                {
                    "description": "",
                    "action": "OFF",
                    "year": 2027,
                    "month": 2,
                    "day": 28,
                    "hour": 23,
                    "minute": 59,
                    "second": 58,
                    "millisecond": 250
                }
            ]
        },
        {
            "id": 2,
            "event_type": "HOLD",
            "events": [
                {
                    "description": "",
                    "action": "ON"
                }
            ]
        }
    ]
}
)";

TEST(ScheduleFileExport, WritesMembersInOrderWithZeroBasedIdsAndAFinalLineFeed)
{
    RelayDescriptionMap descriptions;
    // Just one description is given. The other two events must still be written with an empty
    // "description" member.
    descriptions[0][0] = "bell";
    const ScheduleExport file = BuildScheduleFile("Plant", Sample(), 5, descriptions);
    ASSERT_TRUE(file.ok) << file.error;
    // Compares the whole text, so member order, the indent of four spaces, the padded direction
    // and the last line feed are all held fixed.
    EXPECT_EQ(file.text, kSampleFile);
}

TEST(ScheduleFileExport, RoundTripGivesTheSameRecordsAndDescriptions)
{
    RelayDescriptionMap descriptions;
    descriptions[0][0] = "Glocke \xC3\xBC";  // UTF-8 stays UTF-8
    const ScheduleExport file = BuildScheduleFile("t", Sample(), 5, descriptions);
    ASSERT_TRUE(file.ok);
    // The count has to be 4, as in Sample(): the import returns a record for a relay the file does
    // not mention too, and with 3 the maps would differ by the cleared relay.
    const ScheduleImport in = ReadScheduleFile(file.text, 4, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    EXPECT_EQ(in.records, Sample());
    EXPECT_EQ(in.descriptions.at(0).at(0), "Glocke \xC3\xBC");
    // Shows that the way through milliseconds loses nothing here: 250000 microseconds become 250
    // in the file and 250000 again.
    EXPECT_EQ(ReadUtcEvent(in.records.at(1), 0).microseconds, 250000u);
    // Written again, byte for byte the same file.
    EXPECT_EQ(BuildScheduleFile("t", in.records, 5, in.descriptions).text, file.text);
}

TEST(ScheduleFileExport, WithoutEventsRelaysIsAnEmptyArrayAndImports)
{
    // A relay that exists but is cleared, as opposed to an empty map.
    RelayScheduleMap records{{0, ClearedRecord(0)}};
    const ScheduleExport file = BuildScheduleFile("empty", records, 5, {});
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.text, "{\n    \"title\": \"empty\",\n    \"relays\": []\n}\n");
    EXPECT_EQ(ReadScheduleFile(file.text, 1, 5).status, ImportStatus::Ok);
}

TEST(ScheduleFileExport, EventWithoutAnActionIsRefusedNamingItsRelay)
{
    RelayScheduleMap records = Sample();
    // Takes the action away and leaves the HOLD source set, so the relay has a source but an event
    // that says neither ON nor OFF.
    records[2].bytes[kHoldActionAt] = kActionNone;
    const ScheduleExport file = BuildScheduleFile("t", records, 5, {});
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.text.empty());
    // The message counts relays from 1, so index 2 is "Relay 3", while the ids in the file count
    // from 0. The space after the number keeps a "Relay 30" from matching.
    EXPECT_NE(file.error.find("Relay 3 "), std::string::npos) << file.error;
}

// What a controller holds and a file cannot (the editor saves it as held unless edited):
// the export writes nothing and names the value, since its import would refuse the file.
struct UnexportableEvent {
    const char* name;
    void (*hold)(RelayScheduleMap&);
    const char* logged;
};

class ScheduleFileExportRefusal : public ::testing::TestWithParam<UnexportableEvent> {};

TEST_P(ScheduleFileExportRefusal, WritesNothingAndNamesTheValue)
{
    RelayScheduleMap records = Sample();
    GetParam().hold(records);
    const ScheduleExport file = BuildScheduleFile("t", records, 5, {});
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.text.empty());
    // rfind with a start of 0 can match at the beginning alone, so this asserts that the message
    // starts with kUnexportableText.
    EXPECT_EQ(file.error.rfind(kUnexportableText, 0), 0u) << file.error;
    EXPECT_NE(file.error.find(GetParam().logged), std::string::npos) << file.error;
}

// Each case alters one relay of the sample and leaves the rest exportable. Day 500 lies beyond the
// 366 a count may have, and February 2027 has 28 days, so the 30th fails against the month and not
// against a fixed range of days.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFileExportRefusal,
    ::testing::Values(
        UnexportableEvent{"CountDay500",
                          [](RelayScheduleMap& r) { WriteCountEvent(r[0], 0, relaytest::CountAt(500, 7)); },
                          "#/relays/0/events/0/day: 500"},
        UnexportableEvent{"Year0",
                          [](RelayScheduleMap& r) { WriteUtcEvent(r[1], 0, relaytest::UtcAt(0, 2, 28, 23)); },
                          "#/relays/1/events/0/year: 0"},
        UnexportableEvent{"February30",
                          [](RelayScheduleMap& r) { WriteUtcEvent(r[1], 0, relaytest::UtcAt(2027, 2, 30, 23)); },
                          "#/relays/1/events/0/day: 30 is past the end of month 2 of 2027"},
        UnexportableEvent{"TwoSecondsOfMicroseconds",
                          [](RelayScheduleMap& r) {
                              // 2,000,000 microseconds are 2000 ms, more than a millisecond field
                              // of 0 to 999 can express. The export names the value and does not
                              // carry it over into the seconds.
                              WriteUtcEvent(r[1], 0, relaytest::UtcAt(2027, 2, 28, 23, 0, 0, 2000000));
                          },
                          "#/relays/1/events/0/millisecond: 2000"}),
    [](const auto& p) { return std::string(p.param.name); });

// One edit of kSampleFile that makes it invalid. The result has to remain well-formed JSON, or the
// status would be Corrupt; this is why cases that remove a member take its comma along.
struct BadFile {
    const char* name;
    // The first occurrence is the one replaced, so the text must be specific enough to hit the
    // intended relay: `"minute": 5,` is found in the count event, `"minute": 59,` in the UTC
    // event.
    std::string from;  // replaced in the sample file
    std::string to;
    const char* logged;  // the log names it
};

class ScheduleFileImportRefusal : public ::testing::TestWithParam<BadFile> {};

TEST_P(ScheduleFileImportRefusal, IsInvalidWithALogLineNamingTheProblem)
{
    std::string text = kSampleFile;
    const size_t at = text.find(GetParam().from);
    // Stops a case whose text no longer occurs in the sample. Going on would make replace() throw
    // for a position past the end.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, GetParam().from.size(), GetParam().to);
    // Three relays, the same number as the sample has objects, so id 2 is the last valid one and
    // id 3 the first that is refused.
    const ScheduleImport in = ReadScheduleFile(text, 3, 5);
    EXPECT_EQ(in.status, ImportStatus::Invalid);
    // Has to be an ASSERT, because the next check reads the log's first character.
    ASSERT_FALSE(in.log.empty());
    EXPECT_EQ(in.log[0], '\n') << "every line follows a line feed";
    EXPECT_NE(in.log.find(GetParam().logged), std::string::npos) << in.log;
    EXPECT_TRUE(in.records.empty());
}

// A problem with a value is reported under the path of the member, such as
// "#/relays/1/events/0/year"; a missing, repeated or unknown member under the path of the object
// around it. Replacements with line breaks in them depend on the sample's indentation: `"HOLD"`
// followed by `"events"` picks the third relay, where `"events"` alone would hit the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFileImportRefusal,
    ::testing::Values(BadFile{"MissingAction", "\"action\": \"OFF\",", "", "\"action\" is missing"},
                      BadFile{"ExtraRootMember", "\"title\": \"Plant\",", "\"title\": \"Plant\", \"owner\": 1,",
                              "\"owner\" is not allowed"},
                      BadFile{"IdEqualToTheRelayCount", "\"id\": 2,", "\"id\": 3,", "#/relays/2/id: 3"},
                      BadFile{"Hour25", "\"hour\": 23,", "\"hour\": 25,", "#/relays/1/events/0/hour"},
                      BadFile{"StringForANumber", "\"minute\": 5,", "\"minute\": \"5\",",
                              "#/relays/0/events/0/minute: \"5\" is not of type"},
                      BadFile{"TenthOutOfRange", "\"tenth\": 3", "\"tenth\": 10", "#/relays/0/events/0/tenth"},
                      BadFile{"UnknownEventType", "\"HOLD\"", "\"SUN\"", "#/relays/2/event_type"},
                      BadFile{"NegativeId", "\"id\": 0,", "\"id\": -1,", "#/relays/0/id"},
                      BadFile{"IdAbove255", "\"id\": 2,", "\"id\": 256,", "#/relays/2/id"},
                      // A UTC event's date has no value to assume; the controller takes no year or day 0.
                      BadFile{"UtcWithoutYear", "\"year\": 2027,", "",
                              "#/relays/1/events/0: the member \"year\" is missing"},
                      BadFile{"UtcWithoutDay", "\"day\": 28,", "", "#/relays/1/events/0: the member \"day\" is missing"},
                      BadFile{"YearZero", "\"year\": 2027,", "\"year\": 0,", "#/relays/1/events/0/year: 0"},
                      BadFile{"DayZero", "\"day\": 28,", "\"day\": 0,", "#/relays/1/events/0/day: 0"},
                      BadFile{"YearAfterTheEditorsLast", "\"year\": 2027,", "\"year\": 2106,",
                              "#/relays/1/events/0/year: 2106"},
                      BadFile{"February29OfACommonYear", "\"day\": 28,", "\"day\": 29,",
                              "#/relays/1/events/0/day: 29 is past the end of month 2 of 2027"},
                      BadFile{"MisspelledEventsKey", "\"HOLD\",\n            \"events\"", "\"HOLD\",\n            \"evnets\"",
                              "the member \"evnets\" is not allowed"},
                      BadFile{"MisspelledTimeField", "\"minute\": 59,", "\"minutes\": 59,",
                              "#/relays/1/events/0: the member \"minutes\" is not allowed"},
                      BadFile{"DirectionOnAUtcEvent", "\"month\": 2,", "\"month\": 2, \"direction\": \"+\",",
                              "the member \"direction\" is not allowed"},
                      BadFile{"SecondHoldEvent", "\"action\": \"ON\"\n                }",
                              "\"action\": \"ON\"\n                }, {\"action\": \"OFF\", \"description\": \"\"}",
                              "#/relays/2/events: a HOLD relay has one event, not 2"},
                      // A member given twice: the document keeps both, a look-up finds only the first.
                      BadFile{"EventsTwice", "\"HOLD\",\n            \"events\"",
                              "\"HOLD\",\n            \"events\": [],\n            \"events\"",
                              "#/relays/2: the member \"events\" is given more than once"},
                      BadFile{"IdTwice", "\"id\": 2,", "\"id\": 2, \"id\": 1,",
                              "#/relays/2: the member \"id\" is given more than once"},
                      BadFile{"RelaysTwice", "\"title\": \"Plant\",", "\"title\": \"Plant\", \"relays\": [],",
                              "#: the member \"relays\" is given more than once"},
                      BadFile{"MinuteTwiceInAnEvent", "\"minute\": 59,", "\"minute\": 59, \"minute\": 58,",
                              "#/relays/1/events/0: the member \"minute\" is given more than once"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ScheduleFileImport, NoRelaysMemberFailsValidation)
{
    // This file has two faults, an unknown member and no "relays". The second file below has just
    // the missing member, which shows that this alone is enough for a refusal.
    const ScheduleImport in = ReadScheduleFile("{\"title\": \"x\", \"other\": 1}", 3, 5);
    EXPECT_EQ(in.status, ImportStatus::Invalid);
    const ScheduleImport missing = ReadScheduleFile("{\"title\": \"x\"}", 3, 5);
    EXPECT_EQ(missing.status, ImportStatus::Invalid);
}

TEST(ScheduleFileImport, NotJsonOrNotUtf8IsCorrupt)
{
    // Text that cannot be read as JSON at all is Corrupt, in contrast to Invalid for readable JSON
    // that breaks a rule. An empty file belongs to the first kind.
    EXPECT_EQ(ReadScheduleFile("{\"title\": ", 3, 5).status, ImportStatus::Corrupt);
    EXPECT_EQ(ReadScheduleFile("", 3, 5).status, ImportStatus::Corrupt);
    // The byte 0xFF occurs nowhere in valid UTF-8, so the file is refused although its structure
    // is otherwise complete.
    EXPECT_EQ(ReadScheduleFile("{\"title\": \"\xff\", \"relays\": []}", 3, 5).status, ImportStatus::Corrupt);
}

TEST(ScheduleFileImport, SixEventsOnAFivePerRelayControllerImportFive)
{
    std::string events;
    // The hours run from 1 to 6, so that the hour tells which event landed in which slot.
    for (int i = 0; i < 6; ++i)
        events += std::string(i ? "," : "") + "{\"action\": \"ON\", \"direction\": \"+\", \"hour\": " +
                  std::to_string(i + 1) + "}";
    const std::string text =
        "{\"title\": \"\", \"relays\": [{\"id\": 1, \"event_type\": \"DY-5\", \"events\": [" + events + "]}]}";
    const ScheduleImport in = ReadScheduleFile(text, 2, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    EXPECT_EQ(EventCount(in.records.at(1), 5), 5u);
    // Slot 4 holds hour 5: the first five events are kept in order and the sixth is dropped,
    // without the file being refused.
    EXPECT_EQ(ReadCountEvent(in.records.at(1), 4).hour, 5);
    // Relay 0 is not in the file and still gets a record, a cleared one.
    EXPECT_EQ(in.records.at(0), ClearedRecord(0));
}

TEST(ScheduleFileImport, DirectionWithBothSignsImportsAsMinus)
{
    // The four events cover a plus with spaces around it, both signs in either order, and no
    // direction member.
    const std::string text = "{\"title\": \"\", \"relays\": [{\"id\": 0, \"event_type\": \"DY-5\", \"events\": "
                             "[{\"action\": \"OFF\", \"direction\": \" + \", \"hour\": 1}, "
                             "{\"action\": \"ON\", \"direction\": \"+-\", \"hour\": 2}, "
                             "{\"action\": \"ON\", \"direction\": \"- +\", \"hour\": 3}, "
                             "{\"action\": \"ON\", \"hour\": 4}]}]}";
    const ScheduleImport in = ReadScheduleFile(text, 1, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    EXPECT_EQ(ReadCountEvent(in.records.at(0), 0).direction, '+');
    // A minus wins wherever it stands, before or after the plus, so the result does not depend on
    // the order of the signs.
    EXPECT_EQ(ReadCountEvent(in.records.at(0), 1).direction, '-');
    EXPECT_EQ(ReadCountEvent(in.records.at(0), 2).direction, '-');
    EXPECT_EQ(ReadCountEvent(in.records.at(0), 3).direction, 0) << "no sign, no direction";
}

TEST(ScheduleFileImport, MoreRelayObjectsThanRelaysImportOnlyThoseBelowTheCount)
{
    const std::string text =
        "{\"title\": \"\", \"relays\": [{\"id\": 1, \"event_type\": \"HOLD\", \"events\": [{\"action\": \"OFF\", "
        "\"description\": \"x\"}]}, {\"id\": 0, \"event_type\": \"HOLD\", \"events\": [{\"action\": \"ON\", "
        "\"description\": \"y\"}]}, {\"id\": 5, \"event_type\": \"HOLD\"}]}";
    // Three relay objects meet a controller of two relays. The object with id 5 is passed over and
    // the file is taken, whereas the case IdEqualToTheRelayCount, with as many objects as relays,
    // is refused.
    const ScheduleImport in = ReadScheduleFile(text, 2, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    ASSERT_EQ(in.records.size(), 2u);
    // The objects stand in the file as id 1, then id 0. The actions show that the id chooses the
    // record, not the position in the array.
    EXPECT_EQ(in.records.at(1).bytes[kHoldActionAt], kActionOff);
    EXPECT_EQ(in.records.at(0).bytes[kHoldActionAt], kActionOn);
    EXPECT_EQ(in.descriptions.at(0).at(0), "y");
}

// The time fields that have a reading of 0 the editor shows and the controller takes read
// 0 when absent, and come back from the export written out.
TEST(ScheduleFileImport, AbsentTimeOfDayAndCountFieldsReadZeroAndExportWritten)
{
    // The count event gives just an action and a direction, the UTC event just an action and its
    // date; year, month and day are present because a UTC event is refused without them.
    const std::string text =
        "{\"title\": \"\", \"relays\": [{\"id\": 0, \"event_type\": \"DY-5\", \"events\": [{\"action\": \"ON\", "
        "\"direction\": \"+\"}]}, {\"id\": 1, \"event_type\": \"UTC\", \"events\": [{\"action\": \"OFF\", "
        "\"year\": 2030, \"month\": 7, \"day\": 9}]}]}";
    const ScheduleImport in = ReadScheduleFile(text, 2, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    const CountEvent count = ReadCountEvent(in.records.at(0), 0);
    EXPECT_EQ(count.day + count.hour + count.minute + count.second + count.tenths, 0);
    // With each time field at 0 the event still has to be marked active, or it could not be told
    // from an empty slot.
    EXPECT_EQ(count.active, 1);
    const UtcEvent utc = ReadUtcEvent(in.records.at(1), 0);
    EXPECT_EQ(utc.year, 2030);
    EXPECT_EQ(utc.hour + utc.minute + utc.second + utc.microseconds, 0u);
    const ScheduleExport out = BuildScheduleFile("", in.records, 5, in.descriptions);
    ASSERT_TRUE(out.ok) << out.error;
    // The imported file had no "day" in its count event. The export writes the 0 out, so the
    // second file is longer than the first but, as the next check shows, gives the same records.
    EXPECT_NE(out.text.find("\"day\": 0,"), std::string::npos) << out.text;
    EXPECT_EQ(ReadScheduleFile(out.text, 2, 5).records, in.records);
}

// A relay object without events, or with none the controller has room for, sets no time
// source: the editor would show nothing of it, and "Add Event" would refuse other sources.
TEST(ScheduleFileImport, RelayWithoutEventsTakesNoTimeSource)
{
    // Three forms side by side: no "events" member, an empty array, and one event as the
    // counterpart that does set its source.
    const std::string text = "{\"title\": \"\", \"relays\": [{\"id\": 0, \"event_type\": \"HOLD\"}, "
                             "{\"id\": 1, \"event_type\": \"UTC\", \"events\": []}, "
                             "{\"id\": 2, \"event_type\": \"HOLD\", \"events\": [{\"action\": \"ON\", \"description\": \"\"}]}]}";
    const ScheduleImport in = ReadScheduleFile(text, 3, 5);
    ASSERT_EQ(in.status, ImportStatus::Ok) << in.log;
    // The file names HOLD for this relay and UTC for the next, yet both records equal cleared
    // ones, so the named source is not stored.
    EXPECT_EQ(in.records.at(0), ClearedRecord(0));
    EXPECT_EQ(in.records.at(1), ClearedRecord(1));
    EXPECT_EQ(in.records.at(2).EventType(), kSourceHold);
    // No slot for any event: nothing at all.
    const ScheduleImport none = ReadScheduleFile(text, 3, 0);
    // With room for 0 events per relay the file is still valid. Relay 2, which took its HOLD
    // source above, now stays cleared as well, and its description is not kept either.
    ASSERT_EQ(none.status, ImportStatus::Ok) << none.log;
    EXPECT_EQ(none.records.at(2), ClearedRecord(2));
    EXPECT_TRUE(none.descriptions.empty());
}

TEST(ScheduleFileSchema, ParsesAndNamesItsMetaSchema)
{
    // The schema is text built into the program, so a slip in it would show up at run time and not
    // in the build. This check finds it without needing a schedule file.
    EXPECT_TRUE(ScheduleSchemaParses());
    // Searches for the member exactly as written, with one space after the colon, so reformatting
    // the schema text would fail here even if its meaning stayed the same.
    EXPECT_NE(std::string(ScheduleFileSchema).find("\"$schema\": \"http://json-schema.org/draft-04/schema#\""),
              std::string::npos);
}

}  // namespace
