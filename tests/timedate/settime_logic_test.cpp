// The rules of the time-setting dialogs: which dialog a device gets, the PC clock as a UTC
// record, the time-code dialog's clamps and colours, the clock-hands checks.
#include "trawlmark/timedate/settimelogic.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using namespace trawlmark;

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
    const CV_TimeRecord r = TimeRecordFromUtc(t);
    EXPECT_EQ(r.year, 2024);
    EXPECT_EQ(r.month, 2);
    EXPECT_EQ(r.day, 29);
    EXPECT_EQ(r.hour, 23);
    EXPECT_EQ(r.minute, 59);
    EXPECT_EQ(r.second, 58);
    EXPECT_EQ(r.milliseconds, 250);
    EXPECT_EQ(r.dayOfWeek, 4);
}

struct ClampCase {
    const char* name;
    TcField field;
    const char* text;
    const char* typing;   // "" when the text stays
    const char* leaving;  // "" when the text stays
};

class TimeCodeFieldClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(TimeCodeFieldClamps, WhileTypingAndOnLeaving)
{
    const ClampCase& c = GetParam();
    EXPECT_EQ(ClampWhileTyping(c.field, c.text).value_or(""), c.typing);
    EXPECT_EQ(ClampOnLeaving(c.field, c.text).value_or(""), c.leaving);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeCodeFieldClamps,
                         ::testing::Values(ClampCase{"hours_24", TcField::Hours, "24", "4", ""},
                                           ClampCase{"hours_23", TcField::Hours, "23", "", ""},
                                           ClampCase{"minutes_60", TcField::Minutes, "60", "0", ""},
                                           ClampCase{"seconds_59", TcField::Seconds, "59", "", ""},
                                           ClampCase{"month_13", TcField::Month, "13", "3", ""},
                                           ClampCase{"month_0", TcField::Month, "0", "", "1"},
                                           ClampCase{"day_32", TcField::Day, "32", "2", ""},
                                           ClampCase{"day_empty", TcField::Day, "", "", "1"},
                                           ClampCase{"year_2150", TcField::Year, "2150", "2099", ""},
                                           ClampCase{"year_2099", TcField::Year, "2099", "", ""},
                                           ClampCase{"year_1975", TcField::Year, "1975", "", "1980"},
                                           ClampCase{"year_19_while_typing", TcField::Year, "19", "", "1980"}),
                         testcases::CaseName<ClampCase>);

TEST(TimeCodeFieldClamps, SpinRanges)
{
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
    EXPECT_EQ(HighlightForMode(7), DateFieldHighlight{});
}

TEST(ClockFaceEntry, RefusesTheFirstFieldOutOfRange)
{
    EXPECT_EQ(ClockFaceEntryError(24, 0, 0).value_or(""), "The hours cannot exceed 23");
    EXPECT_EQ(ClockFaceEntryError(23, 60, 60).value_or(""), "The minutes cannot exceed 59");
    EXPECT_EQ(ClockFaceEntryError(23, 59, 60).value_or(""), "The seconds cannot exceed 59");
    EXPECT_FALSE(ClockFaceEntryError(23, 59, 59));
    EXPECT_EQ(ClockFaceConfirmation(11, 59, 59),
              "Your entry says the hands are at 11:59:59. If the hands are at this position click 'YES' now, "
              "otherwise click 'NO'");
    EXPECT_EQ(FieldNumber("07"), 7u);
    EXPECT_EQ(FieldNumber(""), 0u);
}

}  // namespace
