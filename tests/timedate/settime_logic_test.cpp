// The rules of the time-setting dialogs: which dialog a device gets, the PC clock as a UTC
// record, the time-code dialog's clamps and colours, the clock-hands checks.
#include "trawlmark/timedate/settimelogic.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using namespace trawlmark;

// The arguments are the family, the device number and the firmware's major and minor numbers.
// Family and device must both match, and the version counts as a pair of numbers: 1.10 is later
// than 1.2, and 2.0 passes although its minor number is below 2.
TEST(SetTimeRouting, OnlyTheTimeCodeServerFromFirmware12GetsItsDialog)
{
    EXPECT_TRUE(UsesTimeCodeDialog(4, 2, 1, 2));
    EXPECT_TRUE(UsesTimeCodeDialog(4, 2, 1, 10));
    EXPECT_TRUE(UsesTimeCodeDialog(4, 2, 2, 0));
    EXPECT_FALSE(UsesTimeCodeDialog(4, 2, 1, 1));
    EXPECT_FALSE(UsesTimeCodeDialog(4, 1, 1, 2)) << "the GPS model";
    EXPECT_FALSE(UsesTimeCodeDialog(2048, 2, 1, 2)) << "a master clock";
}

TEST(SetTimeRecord, PcClockInUtcToTheMillisecond)
{
    // 2024-02-29 23:59:58.250 UTC
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1709251198)) +
                   std::chrono::milliseconds(250);
    // The input lies two seconds before 1 March of a leap year, so a conversion through local time
    // would show another hour in a zone away from UTC, and one that missed the leap day another
    // date.
    const CV_TimeRecord r = TimeRecordFromUtc(t);
    EXPECT_EQ(r.year, 2024);
    EXPECT_EQ(r.month, 2);
    EXPECT_EQ(r.day, 29);
    EXPECT_EQ(r.hour, 23);
    EXPECT_EQ(r.minute, 59);
    EXPECT_EQ(r.second, 58);
    EXPECT_EQ(r.milliseconds, 250);
    // 29 February 2024 was a Thursday, which is 4 whether the count starts with Sunday as 0 or
    // with Monday as 1.
    EXPECT_EQ(r.dayOfWeek, 4);
}

// Each text is judged twice, because an unfinished one may pass while it is typed and still be
// refused at OK.
struct RangeCase {
    const char* name;
    TcField field;
    const char* text;
    const char* typing;  // the refusal while typing, "" when the text is taken
    const char* atOk;    // the refusal at OK, "" when the value is in range
};

class TimeCodeFieldRanges : public ::testing::TestWithParam<RangeCase> {};

// A typed value is refused with its range, never replaced by its last digit, 2099, 1980 or 1.
TEST_P(TimeCodeFieldRanges, RefusedWhileTypingOrAtOkNeverReplaced)
{
    const RangeCase& c = GetParam();
    // A check that refuses nothing returns an empty optional; value_or turns that into "", so
    // taken and refused texts go through the same comparison.
    EXPECT_EQ(TypingRefusal(c.field, c.text).value_or(""), c.typing);
    EXPECT_EQ(RangeError(c.field, c.text).value_or(""), c.atOk);
}

constexpr char kHours[] = "The hour must be in the range of 0-23.";
constexpr char kMonth[] = "The month must be in the range of 1-12.";
constexpr char kDay[] = "The day must be in the range of 1-31.";
constexpr char kYear[] = "The year must be in the range of 1980-2099.";
// While typing, a text passes if more digits could still bring it into range: "0" may become 09
// and "19" may become 1980, but no year from 1980 to 2099 starts with "21". At OK the text must be
// in range as it stands, so "0", "19" and an empty day are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeCodeFieldRanges,
    ::testing::Values(RangeCase{"hours_24", TcField::Hours, "24", kHours, kHours},
                      RangeCase{"hours_23", TcField::Hours, "23", "", ""},
                      RangeCase{"hours_3_may_be_whole", TcField::Hours, "3", "", ""},
                      RangeCase{"minutes_60", TcField::Minutes, "60", "The minute must be in the range of 0-59.",
                                "The minute must be in the range of 0-59."},
                      RangeCase{"seconds_59", TcField::Seconds, "59", "", ""},
                      RangeCase{"month_13", TcField::Month, "13", kMonth, kMonth},
                      RangeCase{"month_0_may_become_09", TcField::Month, "0", "", kMonth},
                      RangeCase{"day_32", TcField::Day, "32", kDay, kDay},
                      RangeCase{"day_empty", TcField::Day, "", "", kDay},
                      RangeCase{"year_21_starts_no_year", TcField::Year, "21", kYear, kYear},
                      RangeCase{"year_2150", TcField::Year, "2150", kYear, kYear},
                      RangeCase{"year_2099", TcField::Year, "2099", "", ""},
                      RangeCase{"year_1975", TcField::Year, "1975", kYear, kYear},
                      RangeCase{"year_19_while_typing", TcField::Year, "19", "", kYear}),
    testcases::CaseName<RangeCase>);

TEST(TimeCodeFieldClamps, SpinRanges)
{
    // The spin range is separate from the typed one: it starts at 1992, while the refusal text
    // gives 1980 as the lowest year.
    EXPECT_EQ(SpinRange(TcField::Year).low, 1992);
    EXPECT_EQ(SpinRange(TcField::Year).high, 2099);
    EXPECT_EQ(SpinRange(TcField::Hours).high, 23);
    EXPECT_EQ(SpinRange(TcField::Day).low, 1);
}

TEST(TimeCodeColours, ModeChoosesTheBlueDateFields)
{
    EXPECT_EQ(HighlightForMode(1), (DateFieldHighlight{true, true, true, true}));
    EXPECT_EQ(HighlightForMode(2), (DateFieldHighlight{false, false, true, false}));
    EXPECT_EQ(HighlightForMode(0), DateFieldHighlight{});
    // A mode number without a rule of its own gets the same result as mode 0, with no field
    // marked.
    EXPECT_EQ(HighlightForMode(7), DateFieldHighlight{});
}

TEST(ClockFaceEntry, RefusesTheFirstFieldOutOfRange)
{
    EXPECT_EQ(ClockFaceEntryError(24, 0, 0).value_or(""), "The hours cannot exceed 23");
    // Minutes and seconds are both too high here; the fields are judged in the order hours,
    // minutes, seconds, and the first bad one gives the message.
    EXPECT_EQ(ClockFaceEntryError(23, 60, 60).value_or(""), "The minutes cannot exceed 59");
    EXPECT_EQ(ClockFaceEntryError(23, 59, 60).value_or(""), "The seconds cannot exceed 59");
    EXPECT_FALSE(ClockFaceEntryError(23, 59, 59));
    EXPECT_EQ(ClockFaceConfirmation(11, 59, 59),
              "Your entry says the hands are at 11:59:59. If the hands are at this position click 'YES' now, "
              "otherwise click 'NO'");
    EXPECT_EQ(FieldNumber("07"), 7u);
    // An empty field counts as 0 instead of being reported as an error.
    EXPECT_EQ(FieldNumber(""), 0u);
}

}  // namespace
