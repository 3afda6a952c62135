// The oscillator monitor's record: achievement, fallback, goal states, reference events,
// the log lines they write, the row texts and the goal period fields.
#include "trawlmark/production/oscmonitor.h"

#include <gtest/gtest.h>

#include <array>

#include "case_name.h"

using namespace production;

namespace {

// Times handed to Reset and EvaluateDevice are offsets from this fixed moment, so no result
// depends on the machine's clock.
constexpr std::time_t kStart = 1'700'000'000;

// The default reference stays at 8 from sample to sample, so tests that count log lines get none
// from a reference event.
MonitorSample Sample(int achievement, int reference = 8)
{
    MonitorSample s;
    s.achievement = achievement;
    s.reference = reference;
    s.voltage = 1.25;
    return s;
}

// Reset takes the deadline as an absolute time, hence kStart + period. A goal of 0 keeps goal
// lines out of tests about achievement or reference.
CMonitorStatus Started(unsigned goal, std::time_t period)
{
    CMonitorStatus r;
    r.key = 0x01020304;
    r.name = "Clock A";
    r.Reset(kStart, goal, kStart + period);
    return r;
}

}  // namespace

TEST(MonitorSample, ReadsAchievementVoltageReferenceAndTime)
{
    std::array<uint8_t, 870> record{};
    record[kHsoPresent] = 1;
    record[kHsoAchievement] = 0xFE;  // -2
    // The same raw number is read at two scales: family 2056 has bit 0x800 set (2048 + 8), so it
    // counts as microvolts and gives 2.5 V, while 64 lacks the bit.
    const uint32_t raw = 2'500'000;
    for (int i = 0; i < 4; ++i)
        record[kHsoVoltage + static_cast<size_t>(i)] = static_cast<uint8_t>(raw >> (8 * i));
    record[tzkstatus::kMainBlock + tzkstatus::kReferenceCode] = 13;
    record[tzkstatus::kMainBlock + tzkstatus::kUtcTime] = 0xE8;  // 2024, little-endian
    record[tzkstatus::kMainBlock + tzkstatus::kUtcTime + 1] = 0x07;
    const MonitorSample newer = ReadMonitorSample(record, 2056);
    EXPECT_EQ(newer.achievement, -2);
    EXPECT_DOUBLE_EQ(newer.voltage, 2.5);
    EXPECT_EQ(newer.reference, 13);
    EXPECT_EQ(newer.currentTime.year, 2024u);
    // Without bit 0x800 the voltage is in nanovolts.
    EXPECT_DOUBLE_EQ(ReadMonitorSample(record, 64).voltage, 0.0025);
}

// A record too short for the oscillator fields gives -1 for achievement and voltage, which keeps
// "unknown" apart from a level of 0.
TEST(MonitorSample, ShortRecordLeavesFieldsUnknown)
{
    std::array<uint8_t, 100> shortRecord{};
    const MonitorSample s = ReadMonitorSample(shortRecord, 2056);
    EXPECT_EQ(s.achievement, -1);
    EXPECT_EQ(s.voltage, -1.0);
    EXPECT_EQ(s.reference, 0);
}

TEST(MonitorGoal, ReachedInTimeIsMetWithGoalTime)
{
    CMonitorStatus r = Started(8, 60);
    // The first reading replaces the unknown achievement and is not a change, so it writes no
    // line.
    EXPECT_TRUE(EvaluateDevice(r, Sample(3), kStart + 1, 8).empty());
    const auto lines = EvaluateDevice(r, Sample(8), kStart + 30, 8);
    ASSERT_EQ(lines.size(), 2u);
    // The 30 seconds run from the Reset at kStart; counted from the first sample at kStart + 1
    // they would be 29.
    EXPECT_EQ(lines[0], "[OSCTEST] achievement change 3 -> 8 for Clock A, time elapsed between change - 00:00:30");
    EXPECT_EQ(lines[1], "[OSCTEST] goal met event for Clock A");
    EXPECT_EQ(r.goalState, GOAL_MET);
    EXPECT_EQ(r.goalTime, kStart + 30);
}

TEST(MonitorGoal, LateDeviceFailsAtDeadlineThenSoftFailsWithGoalTime)
{
    CMonitorStatus r = Started(8, 60);
    EXPECT_TRUE(EvaluateDevice(r, Sample(5), kStart + 60, 8).empty()) << "the deadline itself is not past";
    // The achievement is still 5, so the goal line stands alone. The deadline is kStart + 60 and
    // only a later time fails.
    EXPECT_EQ(EvaluateDevice(r, Sample(5), kStart + 61, 8), std::vector<std::string>{"[OSCTEST] goal fail event for Clock A"});
    EXPECT_EQ(r.goalState, GOAL_FAILED);
    // Zero means the goal has not been reached; the soft fail below fills it in when the level
    // finally gets there.
    EXPECT_EQ(r.goalTime, 0);
    const auto lines = EvaluateDevice(r, Sample(8), kStart + 90, 8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[OSCTEST] goal soft fail event for Clock A");
    EXPECT_EQ(r.goalState, GOAL_SOFT_FAIL);
    EXPECT_EQ(r.goalTime, kStart + 90);
}

// With a period of 0 the deadline is kStart itself, so the first evaluation at kStart + 1 fails.
// An achievement of 5 is still below the 8 given to Reset, but it reaches the 5 passed as the last
// argument, and that is enough for the soft fail.
TEST(MonitorGoal, FailedStateComparesWithTheGoalEditAsItReadsNow)
{
    CMonitorStatus r = Started(8, 0);
    EvaluateDevice(r, Sample(5), kStart + 1, 8);
    ASSERT_EQ(r.goalState, GOAL_FAILED);
    EvaluateDevice(r, Sample(5), kStart + 2, 5);
    EXPECT_EQ(r.goalState, GOAL_SOFT_FAIL);
}

// This is the second way into GOAL_SOFT_FAIL: a goal met in time and then lost. One drop from 8 to
// 6 writes the change, the fallback and the goal line in that order, and goalTime keeps the moment
// the goal was first met.
TEST(MonitorGoal, MetThenFallingBelowSoftFailsWithoutNewGoalTime)
{
    CMonitorStatus r = Started(8, 60);
    EvaluateDevice(r, Sample(8), kStart + 10, 8);
    const auto lines = EvaluateDevice(r, Sample(6), kStart + 20, 8);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[OSCTEST] achievement fallback 8 -> 6 for Clock A");
    EXPECT_EQ(lines[2], "[OSCTEST] goal soft fail event for Clock A");
    EXPECT_EQ(r.goalState, GOAL_SOFT_FAIL);
    EXPECT_EQ(r.goalTime, kStart + 10);
    EXPECT_EQ(r.fallbackFrom, 8);
    EXPECT_EQ(r.fallbackTo, 6);
}

// With level 0 neither a passed deadline nor a high achievement moves the state out of pending.
TEST(MonitorGoal, LevelZeroNeverRaisesAGoalEvent)
{
    CMonitorStatus r = Started(0, 0);
    EvaluateDevice(r, Sample(0), kStart + 100, 0);
    EvaluateDevice(r, Sample(9), kStart + 200, 0);
    EXPECT_EQ(r.goalState, GOAL_PENDING);
}

TEST(MonitorAchievement, ChangeAfterMoreThanADayLogsDaysAndRemainder)
{
    CMonitorStatus r = Started(0, 0);
    EvaluateDevice(r, Sample(3), kStart, 0);
    // 25 hours split into 1 day and a remainder of 01:00:00.
    const auto lines = EvaluateDevice(r, Sample(4), kStart + 25 * 3600, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[OSCTEST] achievement change 3 -> 4 for Clock A, time elapsed between change - 1 days, 01:00:00");
}

struct ReferenceCase {
    const char* name;
    int from, to;
    const char* line;  // nullptr: nothing logged
    uint32_t losses, changes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class MonitorReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(MonitorReference, LogsLossesAndChangesBetweenValidReferences)
{
    const ReferenceCase& c = GetParam();
    CMonitorStatus r = Started(0, 0);
    // This sample only sets the starting reference. Achievement stays at 1 and the goal is 0, so a
    // line from the second sample can only be about the reference.
    EvaluateDevice(r, Sample(1, c.from), kStart, 0);
    const auto lines = EvaluateDevice(r, Sample(1, c.to), kStart + 5, 0);
    if (c.line) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    } else {
        EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(r.referenceLosses, c.losses);
    EXPECT_EQ(r.referenceChanges, c.changes);
}

// Moving between two valid references is a change, and leaving a valid one for an invalid one is a
// loss that does not count as a change as well. Regaining a valid reference is neither. Code 1 and
// codes above 14 are invalid here, so 14 -> 15 is a loss.
INSTANTIATE_TEST_SUITE_P(
    Transitions, MonitorReference,
    ::testing::Values(
        ReferenceCase{"GpsToPtpIsAChange", 8, 13, "[OSCTEST] reference change event 8 -> 13 for Clock A", 0, 1},
        ReferenceCase{"GpsToOscIsALoss", 8, 1,
                      "[OSCTEST] reference loss event for Clock A, accumulated reference losses = 1", 1, 0},
        ReferenceCase{"OscToGpsIsNothing", 1, 8, nullptr, 0, 0},
        ReferenceCase{"CodeAbove14IsALoss", 14, 15,
                      "[OSCTEST] reference loss event for Clock A, accumulated reference losses = 1", 1, 0},
        ReferenceCase{"SameReferenceIsNothing", 6, 6, nullptr, 0, 0}),
    testcases::CaseName<ReferenceCase>);

TEST(MonitorRow, ShowsDashesUntilKnownThenTheRecord)
{
    CMonitorStatus r = Started(8, 60);
    std::vector<std::string> texts = DeviceRowTexts(r);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "---");
    EXPECT_EQ(texts[1], "---");
    EXPECT_EQ(texts[3], "---");
    EXPECT_EQ(texts[4], "---");
    EXPECT_EQ(texts[6], "---");
    EXPECT_EQ(texts[7], "---");

    // The three samples fill the row step by step: 9 meets the goal of 8 at once, the next second
    // brings the fallback 9 -> 7 and the change 8 -> 13, and the last one loses the reference.
    // That loss leaves the change text at 8 -> 13.
    EvaluateDevice(r, Sample(9, 8), kStart, 8);
    EvaluateDevice(r, Sample(7, 13), kStart + 1, 8);
    EvaluateDevice(r, Sample(7, 1), kStart + 2, 8);
    texts = DeviceRowTexts(r);
    EXPECT_EQ(texts[0], "7");
    EXPECT_EQ(texts[1], "1.25");
    EXPECT_NE(texts[3], "---");
    EXPECT_EQ(texts[4], "9 -> 7  " + UtcTimeText(kStart + 1));
    EXPECT_EQ(texts[5], "OSC");
    EXPECT_EQ(texts[6], "1  (" + UtcTimeText(kStart + 2) + ")");
    EXPECT_EQ(texts[7], "1  (8 -> 13  " + UtcTimeText(kStart + 1) + ")");
}

TEST(MonitorTexts, ReferenceNamesAndElapsed)
{
    // The number in the unknown texts is not the code: 3 and 200 both give 2, while 12 gives 1.
    const std::pair<int, const char*> names[] = {{0, "FAIL"},    {1, "OSC"},     {2, "HSO"},     {3, "??? (2)"},
                                                 {4, "NTP"},     {6, "TC"},      {8, "GPS"},     {10, "NMEA"},
                                                 {11, "NENA"},   {12, "??? (1)"}, {13, "PTP"},   {14, "EXT-PPS"},
                                                 {200, "??? (2)"}};
    for (const auto& [code, text] : names)
        EXPECT_EQ(MonitorReferenceText(code), text) << code;
    // Hours are padded with spaces to three places here, unlike the two-digit hours in the log
    // lines.
    EXPECT_EQ(ElapsedText(3 * 3600 + 4 * 60 + 5), "  3:04:05");
    EXPECT_EQ(UtcTimeText(0), "00:00:00 01/01/1970");
}

// A correction returns the replacement text, or nullopt when the field may stay as typed. Minutes
// from 60 up keep their last digit behind a zero, so 75 becomes 05 and not 15; hours are capped at
// 999.
TEST(MonitorPeriodFields, CorrectionsAndSeconds)
{
    EXPECT_EQ(CorrectPeriodMinutes("75"), std::optional<std::string>("05"));
    EXPECT_EQ(CorrectPeriodMinutes("60"), std::optional<std::string>("00"));
    EXPECT_EQ(CorrectPeriodMinutes("59"), std::nullopt);
    EXPECT_EQ(CorrectPeriodMinutes("7"), std::nullopt);
    EXPECT_EQ(CorrectPeriodHours("999"), std::nullopt);
    EXPECT_EQ(CorrectPeriodHours("1000"), std::optional<std::string>("999"));
    EXPECT_EQ(GoalPeriodSeconds("1", "02", "03"), 3723);
    // Empty or non-numeric fields count as zero instead of failing.
    EXPECT_EQ(GoalPeriodSeconds("", "", "x"), 0);
}
