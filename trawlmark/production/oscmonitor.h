// The oscillator monitoring test, free of widgets: what one assigned device's record
// holds, how a status reply moves it on (achievement, fallback, goal state, reference),
// the "[OSCTEST]" log lines each step writes, the texts of its list row, and the rules
// of the goal period fields.
//
// Times are passed in by the caller (wall-clock seconds), so the goal deadline and the
// day count of an achievement change are tested without waiting.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "trawlmark/status/statustexts.h"

namespace production {

// HSO block 1 of the status record: byte 0 whether the device has the oscillator,
// byte 1 its achievement (signed), bytes 2-5 the control voltage (u32, least significant
// byte first).
constexpr size_t kHsoPresent = tzkstatus::kHsoBlock1;
constexpr size_t kHsoAchievement = tzkstatus::kHsoBlock1 + 1;
constexpr size_t kHsoVoltage = tzkstatus::kHsoBlock1 + 2;

// Reference codes the monitor counts as valid: GPS-like references 6, 8, 13, 14.
constexpr uint32_t kValidReferenceBits = 0x6140;
bool IsValidMonitorReference(int code);
// 0 "FAIL", 1 "OSC", 2 "HSO", 4 "NTP", 6 "TC", 8 "GPS", 10 "NMEA", 11 "NENA",
// 12 "??? (1)", 13 "PTP", 14 "EXT-PPS", any other "??? (2)".
std::string MonitorReferenceText(int code);

enum GoalState : uint8_t { GOAL_PENDING = 0, GOAL_MET = 1, GOAL_FAILED = 2, GOAL_SOFT_FAIL = 3 };

// What one status reply says, read from the status record.
struct MonitorSample {
    tzkstatus::StatusTime currentTime;  // the main block's UTC time
    double voltage = -1.0;
    int achievement = -1;
    int reference = -1;
};
// The sample of a status record (numbered as the reply payload); the voltage divisor is
// 1000000 for families with bit 0x800, else 1000000000.
MonitorSample ReadMonitorSample(corva::ConstByteSpan statusRecord, uint32_t familyId);

// One assigned device (its live object and reply event stay with the window).
struct CMonitorStatus {
    uint32_t key = 0;          // the device's short id: the row's hidden column
    std::string name;          // for the log lines
    uint16_t ticks = 0;        // ticks since the last request without reply
    tzkstatus::StatusTime currentTime;
    double voltage = -1.0;
    int achievement = -1;
    int previousAchievement = -1;
    std::time_t lastAchievementChange = 0;
    int fallbackFrom = -1;
    int fallbackTo = -1;
    std::time_t fallbackTime = 0;  // shown in UTC
    int reference = -1;
    int previousReference = -1;
    uint32_t referenceLosses = 0;
    std::time_t lastLossTime = 0;
    uint32_t referenceChanges = 0;
    int lastChangeFrom = -1;
    int lastChangeTo = -1;
    std::time_t lastChangeTime = 0;
    GoalState goalState = GOAL_PENDING;
    unsigned goalLevel = 0;
    std::time_t deadline = 0;
    std::time_t goalTime = 0;  // when the goal was met or soft-failed; shown in local time

    // Back to the initial values for a test that starts at `start`.
    void Reset(std::time_t start, unsigned level, std::time_t goalDeadline);
};

// Moves the record on by one sample at `now`; `goalEditLevel` is the goal edit's number
// as it reads now (the failed state compares with it). The "[OSCTEST]" lines to log, in
// order.
std::vector<std::string> EvaluateDevice(CMonitorStatus& record, const MonitorSample& sample, std::time_t now,
                                        unsigned goalEditLevel);

// The texts of the row's columns 3 to 10, in column order.
std::vector<std::string> DeviceRowTexts(const CMonitorStatus& record);

// The monitor's time texts: "%02u:%02u:%02u %02u/%02u/%04u" (hour, minute, second, month,
// day, year) of a time in local time or UTC; the elapsed time "%3u:%02u:%02u".
std::string LocalTimeText(std::time_t t);
std::string UtcTimeText(std::time_t t);
std::string ElapsedText(std::time_t seconds);

// The goal period fields. Hours accept 0-999 (a larger number becomes "999"); minutes and
// seconds 0-59 (a larger number becomes its last digit written with two digits). The
// corrected text, or nullopt when the text stands as typed.
std::optional<std::string> CorrectPeriodHours(const std::string& text);
std::optional<std::string> CorrectPeriodMinutes(const std::string& text);
// A field's number (text that is no number reads 0).
unsigned PeriodNumber(const std::string& text);
// The goal period in seconds from the three fields.
std::time_t GoalPeriodSeconds(const std::string& hours, const std::string& minutes, const std::string& seconds);

}  // namespace production
