// The event schedule's rules without widgets: the status record, the row texts of each
// event type, the brightness entry check (the whole number, never a part of it), the
// number of event requests and the index asked for, and the copy of an edited event.
#include <gtest/gtest.h>

#include "case_name.h"

#include <string>
#include <vector>

#include "trawlmark/schedules/eventschedule.h"

namespace {

using namespace schedules;

// Each count is two bytes, low byte first, so a reader that took one byte would still pass for
// small schedules. The total of 302 and the colour count of 300 are there because they need both
// bytes.
TEST(ScheduleStatus, CountsAreLittleEndianByType)
{
    std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize> h{};
    // Byte 0 holds the flags, bytes 4-5 the maximum, 6-7 the total, then one pair per type from
    // byte 8: 0x2E, 0x01 is 0x012E = 302 and 0x2C, 0x01 is 300.
    h = {0x03, 9, 9, 9, 32, 0, 0x2E, 0x01, 2, 0, 0x2C, 0x01, 0, 0};
    const ScheduleStatus s = ReadScheduleStatus(h);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.maximum, 32);
    EXPECT_EQ(s.total, 302);
    EXPECT_EQ(s.CountOf(kEventBrightness), 2);
    EXPECT_EQ(s.CountOf(kEventColor), 300);
    EXPECT_EQ(s.CountOf(kEventRelay), 0);
    // A type without a pair in the record counts as 0.
    EXPECT_EQ(s.CountOf(4), 0);
    // Bit 1 stays set here, so "enabled" has to come from bit 0 and not from the byte being
    // nonzero.
    h[0] = 0x02;
    EXPECT_FALSE(ReadScheduleStatus(h).enabled);
}

TEST(EventDownload, AllEventsAreAskedForWithTheWholeIndex)
{
    EXPECT_EQ(LastEventIndex(1), 0);
    EXPECT_EQ(LastEventIndex(32), 31);
    // 299 is 0x012B; its low byte alone is 0x2B = 43, which would ask for only 44 of the 300
    // events.
    EXPECT_EQ(LastEventIndex(300), 299) << "not cut to 43";
    // With false the number of tries stays 4 however many events there are; with true there is one
    // per event, for a device that answers each request with a single event.
    EXPECT_EQ(EventDownloadTries(false, 300), 4);
    EXPECT_EQ(EventDownloadTries(true, 7), 7);
}

struct LevelCase {
    const char* name;
    bool relative;
    const char* text;
    bool valid;
    // Compared only when the text is valid.
    int value;
};

class BrightnessEntry : public ::testing::TestWithParam<LevelCase> {};

TEST_P(BrightnessEntry, IsCheckedWhole)
{
    const LevelCase& c = GetParam();
    // 99 lies outside both ranges, so an accepted text that left the value unwritten would fail
    // below.
    int value = 99;
    EXPECT_EQ(BrightnessValueValid(c.relative, c.text, value), c.valid);
    if (c.valid) {
        EXPECT_EQ(value, c.value);
    }
}

// The odd numbers catch narrowing to a byte before the range check: 261 - 256 = 5 and 241 - 256 =
// -15 would both pass as levels. Empty text reads as 0, which only the relative range contains.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrightnessEntry,
    ::testing::Values(LevelCase{"fixed_0_refused", false, "0", false, 0}, LevelCase{"fixed_1", false, "1", true, 1},
                      LevelCase{"fixed_15", false, "15", true, 15},
                      LevelCase{"fixed_16_refused", false, "16", false, 0},
                      LevelCase{"fixed_empty_reads_0_refused", false, "", false, 0},
                      LevelCase{"fixed_261_is_not_5", false, "261", false, 0},
                      LevelCase{"fixed_letters_refused", false, "7a", false, 0},
                      LevelCase{"fixed_negative_refused", false, "-1", false, 0},
                      LevelCase{"relative_minus_15", true, "-15", true, -15},
                      LevelCase{"relative_minus_16_refused", true, "-16", false, 0},
                      LevelCase{"relative_plus_3", true, "+3", true, 3},
                      LevelCase{"relative_empty_reads_0", true, "", true, 0},
                      LevelCase{"relative_241_is_not_minus_15", true, "241", false, 0},
                      LevelCase{"relative_huge_refused", true, "99999999999999999999", false, 0}),
    testcases::CaseName<LevelCase>);

TEST(EventRows, BrightnessRowShowsTimesUnitDurationChangeAndNote)
{
    CQVEventBrightness e;
    e.Id = 7;
    e.OccursAt.hour = 7;
    e.OccursAt.minute = 5;
    e.OccursAt.second = 9;
    // 0x01 is enabled, 0x02 time of day and 0x10 duration.
    e.Status = 0x13;  // enabled, time of day, duration
    e.OccurrenceUnit = 3;
    // Days, hours, minutes and seconds, in that order.
    e.Duration.bytes = {1, 2, 3, 4};
    e.ChangeMode = 1;
    e.RelativeChange = -3;
    e.Note = "dim at dusk";
    const std::vector<std::string> expected = {"07",     "07:05:09", "Time",    "Hour",       "001 02:03:04",
                                               "Relative", "-3",     "Enabled", "dim at dusk"};
    EXPECT_EQ(EventRowTexts(e), expected);
    EXPECT_EQ(EventColumns(kEventBrightness).size(), expected.size());

    e.Status = 0x04;  // count, no duration, disabled
    e.ChangeMode = 0;
    e.FixedLevel = 12;
    // No unit has this code, so its cell stays empty.
    e.OccurrenceUnit = 9;
    const auto row = EventRowTexts(e);
    EXPECT_EQ(row[2], "Count");
    EXPECT_EQ(row[3], "");
    // The duration bytes are still set; the cleared status bit alone decides this cell.
    EXPECT_EQ(row[4], "Disabled");
    EXPECT_EQ(row[5], "Fixed");
    EXPECT_EQ(row[6], "12");
    EXPECT_EQ(row[7], "Disabled");
}

TEST(EventRows, ColorNamesAndRelayRows)
{
    // 200 has no name and falls back to its number.
    const std::pair<uint8_t, const char*> names[] = {{0, "Red"},    {3, "Yellow"}, {9, "Amber"},
                                                     {64, "Fade"},  {65, "Custom"}, {200, "Code 200"}};
    for (const auto& [code, name] : names) {
        CQVEventColor e;
        e.ColorBlock[0] = code;
        const auto row = EventRowTexts(e);
        ASSERT_EQ(row.size(), EventColumns(kEventColor).size());
        EXPECT_EQ(row[5], name);
    }
    CQVEventRelay relay;
    relay.Id = 123;
    relay.Note = "bell";
    // Apart from number and note these are the values a new relay event starts with. Two digits
    // are the least width of the number, so 123 is shown whole.
    const std::vector<std::string> expected = {"123", "00:00:00", "Time", "Day", "000 00:00:01", "Enabled", "bell"};
    EXPECT_EQ(EventRowTexts(relay), expected);
    EXPECT_EQ(EventColumns(kEventRelay).size(), expected.size());
}

TEST(EventCopy, KeepsTheIdAndCopiesEveryFieldOfTheSameClass)
{
    CQVEventColor from;
    from.Id = 9;
    from.Note = "new";
    from.ColorBlock[0] = 3;
    from.ColorValue16 = 0xBEEF;
    CQVEventColor to;
    to.Id = 2;
    ASSERT_TRUE(CopyEventKeepingId(to, from));
    EXPECT_EQ(to.Id, 2);
    // With the numbers made equal, a failing comparison can only mean that another field was not
    // copied.
    from.Id = 2;
    EXPECT_TRUE(to.IsEqual(from));
    EXPECT_EQ(to.ColorValue16, 0xBEEF);
    // An event of another class is refused, and the target keeps its own note.
    CQVEventRelay relay;
    EXPECT_FALSE(CopyEventKeepingId(relay, from));
    EXPECT_EQ(relay.Note, "");
}

}  // namespace
