// The 41-byte local-time rule (`DstRule`) that the daylight-saving and time-zone dialogs
// edit, read and written field by field, and the rules of those dialogs that need no
// window: the presets, the reading of the dialogs' entries into the rule, the time
// fields' entry rule and the computer's zone table.
//
// Layout (multi-byte fields in host byte order, as the records of the devices that carry
// the rule: little-endian):
//   0      transition times are UTC (1) or local time (0)
//   1-4    time-zone offset in seconds, signed, local = UTC + offset
//   5-10   passed through
//   11-18  end transition (back to standard time): absolute-date flag (16 bits), month
//          (0 = no daylight saving time), day of week (Sunday 0), week 1-5 (5 = last) or
//          the day of the month when absolute, hour, minute, second
//   19-21  reserved; 22-25 standard bias in seconds (signed)
//   26-33  start transition (to daylight time), same form
//   34-36  reserved; 37-40 daylight bias in seconds (signed)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uikit/writtenbytes.h"

class CNetAppliance;
class QDateTime;
class QTimeZone;

namespace timedate {

// The largest hour and the largest minute or second a rule's time of day holds.
constexpr int kMaxHour = 23;
constexpr int kMaxMinuteOrSecond = 59;

constexpr size_t kDstRuleSize = 41;
using DstRule = std::array<uint8_t, kDstRuleSize>;

constexpr size_t kDstUtcFlagAt = 0;
constexpr size_t kZoneOffsetAt = 1;
constexpr size_t kDstEndAt = 11;
constexpr size_t kStandardBiasAt = 22;
constexpr size_t kDstStartAt = 26;
constexpr size_t kDaylightBiasAt = 37;
// The bytes the daylight-saving dialog rewrites on OK.
constexpr size_t kDstEditedFirst = 11;
constexpr size_t kDstEditedLast = 40;
constexpr uint8_t kLastWeek = 5;

enum class Transition { End, Start };

struct DstTransition {
    uint16_t absolute = 0;  // non-zero: `day` is a day of the month
    uint8_t month = 0;      // 1-12, 0 = no daylight saving time
    uint8_t dayOfWeek = 0;  // 0-6, Sunday 0
    uint8_t day = 0;        // week 1-5 (5 = last), or the day of the month
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    friend bool operator==(const DstTransition&, const DstTransition&) = default;
};

// A transition on a day of week `week` (1-5, 5 = the last) of `month`, on the hour.
DstTransition WeekTransition(uint8_t month, uint8_t week, uint8_t hour, uint8_t dayOfWeek = 0);

DstTransition ReadTransition(const DstRule& rule, Transition which);
void WriteTransition(DstRule& rule, Transition which, const DstTransition& t);
int32_t ZoneOffset(const DstRule& rule);
void SetZoneOffset(DstRule& rule, int32_t seconds);
int32_t DaylightBias(const DstRule& rule);
void SetDaylightBias(DstRule& rule, int32_t seconds);
int32_t StandardBias(const DstRule& rule);
void SetStandardBias(DstRule& rule, int32_t seconds);

// Daylight saving time is off when either transition has month 0.
bool DaylightDisabled(const DstRule& rule);

// "&US/Canada Standard": second Sunday of March to first Sunday of November, 02:00:00
// local time, one hour.
void ApplyUsCanadaPreset(DstRule& rule);
// "&EU standard": last Sunday of March to last Sunday of October, 01:00:00 UTC, one hour.
void ApplyEuPreset(DstRule& rule);
// "Current &Windows Setting": the rule of `zone` (the computer's zone) in the year of
// `now`, as the transitions that year: each transition's day as a week of its month
// (the last week when no later one fits), its time as the local time just before it; the
// daylight bias is the shift, the standard bias 0; bytes 0, 19-20 and 34 become 0. A zone
// without daylight saving time gives both months 0.
void ApplyZonePreset(DstRule& rule, const QTimeZone& zone, const QDateTime& now);

// Numbers typed into the dialogs: decimal digits, leading blanks allowed; anything else
// reads as 0 (an empty field too).
unsigned ReadNumber(const std::string& text);


// What the daylight-saving dialog holds when OK is pressed.
struct DstForm {
    bool disabled = false;
    unsigned biasHours = 0, biasMinutes = 0, biasSeconds = 0;
    bool biasNegative = false;
    struct Side {
        bool absolute = false;
        int week = 0;            // 1-5 for the ticked week radio, 0 none
        int dayOfWeek = 0;       // list selection
        int month = 0;           // list selection (0 = January; -1 writes month 0)
        unsigned dayOfMonth = 0;
        unsigned hour = 0, minute = 0, second = 0;
        bool operator==(const Side&) const = default;
    } start, end;
    bool operator==(const DstForm&) const = default;
};

// An absolute day of the month outside 1-31 is refused (the dialog says so and stays
// open): it could never come round, and in a byte it would wrap into another valid day.
constexpr unsigned kFirstDayOfMonth = 1;
constexpr unsigned kLastDayOfMonth = 31;
bool DayOfMonthValid(const DstForm::Side& side);

// OK: bytes 11-40 cleared, then (daylight time not disabled) the bias and both
// transitions from the form; bytes 0-10 kept.
void ApplyDstForm(DstRule& rule, const DstForm& form);

// Which fields of the daylight-saving dialog the person acted on.
struct DstActs {
    // A preset, or "Disable daylight time" left ticked by the person: the whole block
    // (bytes 11-40) is theirs, as OK rebuilds it.
    bool whole = false;
    bool bias = false;
    struct Side {
        bool form = false;  // a week radio or "Absolute"
        bool dayOfMonth = false, dayOfWeek = false, month = false;
        bool hour = false, minute = false, second = false;
    } start, end;
};

// OK, confined to the fields acted on: ApplyDstForm's value for each field in `acts`,
// the bytes `rule` holds for every other (the standard bias and the reserved bytes
// included, which no control shows).
void ApplyActedDstForm(DstRule& rule, const DstForm& form, const DstActs& acts);

// The UTC choice (and "&EU standard") is not offered to an NTP clock (families 1 and 8,
// first platform) below firmware 1.7.4.
bool HidesUtcChoice(const CNetAppliance& device);

// ---- the master clock's record: the rule lives in CFG_0 bytes 8-48 ----
constexpr size_t kCfg0RuleAt = 8;
// The daylight-saving dialog gets CFG_0 bytes 8-48 without the time-zone fields 13-18
// (rule bytes 5-10 stay zero) and gives back the same bytes.
DstRule DstRuleFromCfg0(const uint8_t* cfg0, size_t size);
void DstRuleToCfg0(const DstRule& rule, uint8_t* cfg0, size_t size);
// The time-zone dialog gets rule bytes 1-10 = CFG_0 bytes 9-18 and gives back the same.
DstRule ZoneRuleFromCfg0(const uint8_t* cfg0, size_t size);
void ZoneRuleToCfg0(const DstRule& rule, uint8_t* cfg0, size_t size);
// Where the rule's bytes lie in CFG_0, for the dialogs' declared bytes.
inline uikit::Placement Cfg0RulePlacement()
{
    return uikit::Placement::Linear("CFG_0", kCfg0RuleAt, kDstRuleSize);
}

// ---- a rule standing alone (the custom time offsets of time codes and NTP) ----
// The daylight-saving half, byte 0 and bytes 11-40 (bytes 1-10 zero), and the time-zone
// half, bytes 1-10 (the rest zero); each Store writes back only its own half.
DstRule DstHalfOf(const DstRule& rule);
void StoreDstHalf(const DstRule& edited, DstRule& rule);
DstRule ZoneHalfOf(const DstRule& rule);
void StoreZoneHalf(const DstRule& edited, DstRule& rule);

// ---- the computer's time zones ----
struct ZoneEntry {
    std::string key;      // the zone's id
    std::string display;  // "(UTC-05:00) America/New_York"
    int32_t biasMinutes;  // UTC = local + bias, standard time
};
// Every zone the computer knows, sorted by bias, largest (farthest west) first.
std::vector<ZoneEntry> SystemZoneTable(const QDateTime& now);

// A zone chosen in the time-zone dialog: the fields it fills.
struct ZoneFields {
    unsigned hours, minutes, seconds;
    bool negative;
};
ZoneFields ZoneFieldsOf(int32_t biasMinutes);
// The time-zone dialog's offset from its fields.
int32_t OffsetFromFields(unsigned hours, unsigned minutes, unsigned seconds, bool negative);
// A zone's offset from UTC in seconds as the zone list writes it: "UTC-10:00", "UTC+05:45",
// with its seconds where it has any ("UTC+00:00:30").
std::string ZoneOffsetText(int32_t seconds);

}  // namespace timedate
