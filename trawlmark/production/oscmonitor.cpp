/*
 * Turns a series of status replies into the state, log lines and row texts of an oscillator test.
 * ReadMonitorSample takes the fields from one reply, EvaluateDevice compares them with the
 * CMonitorStatus kept from the reply before and returns the lines for what changed, and
 * DeviceRowTexts renders the record as it then stands. Reset must put the start, goal level and
 * deadline into the record before the first sample. For achievement and reference, -1 means not
 * known yet, and a move away from it writes no change line. The rest turns times into texts and
 * goal period fields into seconds.
 */
#include "trawlmark/production/oscmonitor.h"

#include <cstdlib>

#include "corvalink/builders.h"

namespace production {

namespace {

constexpr std::time_t kDay = 86400;

tzkstatus::StatusTime Broken(std::time_t t, bool local)
{
    std::tm parts{};
    if (local)
        localtime_r(&t, &parts);
    else
        gmtime_r(&t, &parts);
    tzkstatus::StatusTime time;
    // The C library counts years from 1900 and months from 0, so a tm_year of 124 and a tm_mon of
    // 0 give January 2024.
    time.year = static_cast<unsigned>(parts.tm_year + 1900);
    time.month = static_cast<unsigned>(parts.tm_mon + 1);
    time.day = static_cast<unsigned>(parts.tm_mday);
    time.hour = static_cast<unsigned>(parts.tm_hour);
    time.minute = static_cast<unsigned>(parts.tm_min);
    time.second = static_cast<unsigned>(parts.tm_sec);
    return time;
}

std::string TimeWithTwoSpaces(const tzkstatus::StatusTime& t)
{
    return StringPrintf("%02u:%02u:%02u  %02u/%02u/%04u", t.hour, t.minute, t.second, t.month, t.day, t.year);
}

}  // namespace

bool IsValidMonitorReference(int code)
{
    // The range test comes first because shifting by a negative number or by 32 and more is
    // undefined, and codes such as -1 and 255 do arrive here.
    return code >= 0 && code <= 14 && ((kValidReferenceBits >> code) & 1u) != 0;
}

std::string MonitorReferenceText(int code)
{
    switch (code) {
    case 0: return "FAIL";
    case 1: return "OSC";
    case 2: return "HSO";
    case 4: return "NTP";
    case 6: return "TC";
    case 8: return "GPS";
    case 10: return "NMEA";
    case 11: return "NENA";
    case 12: return "??? (1)";
    case 13: return "PTP";
    case 14: return "EXT-PPS";
    default: return "??? (2)";
    }
}

MonitorSample ReadMonitorSample(corva::ConstByteSpan statusRecord, uint32_t familyId)
{
    MonitorSample sample;
    constexpr size_t utc = tzkstatus::kMainBlock + tzkstatus::kUtcTime;
    // A record too short for a field leaves that field at its default, so a cut-off reply still
    // gives the fields it does hold.
    if (corva::Fits(statusRecord, utc, 11))
        sample.currentTime = tzkstatus::ReadStatusTime(statusRecord.data() + utc);
    // A raw value of 2500000000 reads as 2.5 without the family bit; with it, 2500000 gives the
    // same 2.5.
    const double divisor = (familyId & 0x800) ? 1000000.0 : 1000000000.0;
    if (const auto raw = corva::tryLe32(statusRecord, kHsoVoltage))
        sample.voltage = static_cast<double>(*raw) / divisor;
    if (const auto raw = corva::tryU8(statusRecord, kHsoAchievement))
        sample.achievement = static_cast<int8_t>(*raw);
    // The reference is a code, not a signed number: 255 is an unknown code ("??? (2)"),
    // never "not known yet".
    if (const auto raw = corva::tryU8(statusRecord, tzkstatus::kMainBlock + tzkstatus::kReferenceCode))
        sample.reference = *raw;
    return sample;
}

void CMonitorStatus::Reset(std::time_t start, unsigned level, std::time_t goalDeadline)
{
    // The assignment below wipes the whole record, so the key and the name, which identify the
    // device and not the test, are carried across it.
    const uint32_t keptKey = key;
    std::string keptName = name;
    *this = CMonitorStatus{};
    key = keptKey;
    name = std::move(keptName);
    // The first achievement change has no earlier one to measure from, so its elapsed time counts
    // from the start of the test.
    lastAchievementChange = start;
    goalLevel = level;
    deadline = goalDeadline;
}

std::vector<std::string> EvaluateDevice(CMonitorStatus& r, const MonitorSample& sample, std::time_t now,
                                        unsigned goalEditLevel)
{
    std::vector<std::string> lines;
    const char* name = r.name.c_str();

    r.currentTime = sample.currentTime;
    r.voltage = sample.voltage;
    // The old value has to be saved before the new one replaces it; the tests below compare the
    // two.
    r.previousAchievement = r.achievement;
    r.achievement = sample.achievement;

    if (r.previousAchievement != -1 && r.previousAchievement != r.achievement) {
        // A wall clock set back between two samples gives 0 here, not a negative time. An elapsed
        // time of 93784 seconds splits into 1 day and 7384 seconds, written as "1 days, 02:03:04".
        const std::time_t elapsed = now > r.lastAchievementChange ? now - r.lastAchievementChange : 0;
        const auto days = static_cast<unsigned>(elapsed / kDay);
        const auto within = static_cast<unsigned>(elapsed % kDay);
        if (days > 0)
            lines.push_back(StringPrintf("[OSCTEST] achievement change %d -> %d for %s, time elapsed between change - "
                                         "%u days, %02u:%02u:%02u",
                                         r.previousAchievement, r.achievement, name, days, within / 3600,
                                         within / 60 % 60, within % 60));
        else
            lines.push_back(StringPrintf("[OSCTEST] achievement change %d -> %d for %s, time elapsed between change - "
                                         "%02u:%02u:%02u",
                                         r.previousAchievement, r.achievement, name, within / 3600, within / 60 % 60,
                                         within % 60));
        r.lastAchievementChange = now;
        if (r.achievement < r.previousAchievement) {
            lines.push_back(
                StringPrintf("[OSCTEST] achievement fallback %d -> %d for %s", r.previousAchievement, r.achievement, name));
            r.fallbackFrom = r.previousAchievement;
            r.fallbackTo = r.achievement;
            r.fallbackTime = now;
        }
    }

    const int goal = static_cast<int>(r.goalLevel);
    // One sample moves the goal by one state at most: a goal met now can soft-fail on a later
    // sample at the earliest.
    switch (r.goalState) {
    case GOAL_PENDING:
        // Level 0 means that no goal is set; the state then stays pending and the deadline is not
        // looked at.
        if (goal == 0)
            break;
        // The level is tested before the deadline, so a sample that comes late but reaches the
        // goal still counts as met. A sample exactly at the deadline does not fail yet.
        if (r.achievement >= goal) {
            lines.push_back(StringPrintf("[OSCTEST] goal met event for %s", name));
            r.goalState = GOAL_MET;
            r.goalTime = now;
        } else if (now > r.deadline) {
            lines.push_back(StringPrintf("[OSCTEST] goal fail event for %s", name));
            r.goalState = GOAL_FAILED;
        }
        break;
    case GOAL_MET:
        // goalTime is left alone here, so the row goes on showing when the goal was met.
        if (r.achievement < goal) {
            lines.push_back(StringPrintf("[OSCTEST] goal soft fail event for %s", name));
            r.goalState = GOAL_SOFT_FAIL;
        }
        break;
    case GOAL_FAILED:
        if (r.achievement >= static_cast<int>(goalEditLevel)) {
            lines.push_back(StringPrintf("[OSCTEST] goal soft fail event for %s", name));
            r.goalState = GOAL_SOFT_FAIL;
            r.goalTime = now;
        }
        break;
    // This state is final until Reset starts another test.
    case GOAL_SOFT_FAIL:
        break;
    }

    r.previousReference = r.reference;
    r.reference = sample.reference;
    if (r.previousReference != -1 && r.previousReference != r.reference) {
        // Going from 8 to 1 counts as a loss and from 8 to 13 as a change. Going from 1 to 8 is a
        // recovery: it raises neither counter and writes no line.
        if (!IsValidMonitorReference(r.reference)) {
            ++r.referenceLosses;
            r.lastLossTime = now;
            lines.push_back(StringPrintf("[OSCTEST] reference loss event for %s, accumulated reference losses = %u",
                                         name, r.referenceLosses));
        } else if (IsValidMonitorReference(r.previousReference)) {
            ++r.referenceChanges;
            r.lastChangeFrom = r.previousReference;
            r.lastChangeTo = r.reference;
            r.lastChangeTime = now;
            lines.push_back(StringPrintf("[OSCTEST] reference change event %d -> %d for %s", r.previousReference,
                                         r.reference, name));
        }
    }
    return lines;
}

std::vector<std::string> DeviceRowTexts(const CMonitorStatus& r)
{
    std::vector<std::string> texts;
    texts.push_back(r.achievement == -1 ? "---" : StringPrintf("%d", r.achievement));
    // Comparing with -1.0 exactly works because the default is stored as just that, and a reading,
    // unsigned before the division, is never negative.
    texts.push_back(r.voltage == -1.0 ? "---" : StringPrintf("%.02f", r.voltage));
    texts.push_back(tzkstatus::StatusTimeText(r.currentTime));
    texts.push_back(r.goalTime == 0 ? "---" : TimeWithTwoSpaces(Broken(r.goalTime, true)));
    // EvaluateDevice stores only a known level in fallbackFrom, so -1 there can only mean that no
    // fallback has happened.
    texts.push_back(r.fallbackFrom == -1 ? "---"
                                         : StringPrintf("%d -> %d  ", r.fallbackFrom, r.fallbackTo) +
                                               UtcTimeText(r.fallbackTime));
    texts.push_back(r.reference == -1 ? "---" : MonitorReferenceText(r.reference));
    texts.push_back(r.referenceLosses == 0
                        ? "---"
                        : StringPrintf("%lu  (%s)", static_cast<unsigned long>(r.referenceLosses),
                                       UtcTimeText(r.lastLossTime).c_str()));
    texts.push_back(r.referenceChanges == 0
                        ? "---"
                        : StringPrintf("%lu  (%d -> %d  %s)", static_cast<unsigned long>(r.referenceChanges),
                                       r.lastChangeFrom, r.lastChangeTo, UtcTimeText(r.lastChangeTime).c_str()));
    return texts;
}

std::string LocalTimeText(std::time_t t)
{
    return tzkstatus::StatusTimeText(Broken(t, true));
}

std::string UtcTimeText(std::time_t t)
{
    return tzkstatus::StatusTimeText(Broken(t, false));
}

std::string ElapsedText(std::time_t seconds)
{
    const auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
    // Hours run on past a day: 90061 seconds give " 25:01:01".
    return StringPrintf("%3u:%02u:%02u", static_cast<unsigned>(s / 3600), static_cast<unsigned>(s / 60 % 60),
                        static_cast<unsigned>(s % 60));
}

unsigned PeriodNumber(const std::string& text)
{
    unsigned value = 0;
    for (char c : text) {
        // One character that is not a digit, a sign or a space included, makes the whole text 0;
        // an empty text also gives 0.
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Stopping here keeps the value from overflowing: it is at most 100000 before a further
        // digit, so it cannot pass 1000009.
        if (value > 100000)
            return value;  // the fields hold at most three digits; nothing larger matters
    }
    return value;
}

std::optional<std::string> CorrectPeriodHours(const std::string& text)
{
    if (PeriodNumber(text) > 999)
        return std::string("999");
    return std::nullopt;
}

std::optional<std::string> CorrectPeriodMinutes(const std::string& text)
{
    const unsigned value = PeriodNumber(text);
    // 75 becomes "05" and 60 becomes "00", while 59 stands as typed.
    if (value > 59)
        return StringPrintf("%02d", static_cast<int>(value % 10));
    return std::nullopt;
}

std::time_t GoalPeriodSeconds(const std::string& hours, const std::string& minutes, const std::string& seconds)
{
    // "2", "30" and "15" give 7200 + 1800 + 15 = 9015 seconds. The limits of the fields are not
    // applied here, so 75 minutes would count as 4500 seconds.
    return static_cast<std::time_t>(PeriodNumber(hours)) * 3600 + static_cast<std::time_t>(PeriodNumber(minutes)) * 60 +
           static_cast<std::time_t>(PeriodNumber(seconds));
}

}  // namespace production
