/*
 * Keeps the fields of one flat byte block readable and writable by offset, and turns presets,
 * dialog entries and the computer's zones into such bytes. Every transition goes in and out
 * through ReadTransition and WriteTransition, and the presets and ApplyDstForm fill a rule through
 * the same setters. ApplyActedDstForm builds a complete rule from the form on a copy, then takes
 * over just the fields acted on. The remaining functions move halves of a rule to and from
 * records, or list zones and convert their offsets. Nothing is kept between calls: the caller owns
 * each rule.
 */
#include "trawlmark/timedate/dstrule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QDateTime>
#include <QTimeZone>

#include "corvalink/bytefields.h"
#include "corvalink/netappliance.h"

namespace timedate {

namespace {

constexpr size_t kTransitionSize = 8;
constexpr int32_t kOneHour = 3600;
constexpr uint8_t kMarch = 3, kOctober = 10, kNovember = 11;
constexpr uint8_t kSunday = 0;
constexpr uint32_t kNtpClockFamilyA = 1, kNtpClockFamilyB = 8;

size_t TransitionAt(Transition which)
{
    return which == Transition::End ? kDstEndAt : kDstStartAt;
}

// Bytes 1-10 and the reserved bytes stay as they were, so a preset leaves the zone offset alone.
void ApplyPreset(DstRule& rule, const DstTransition& start, const DstTransition& end, uint8_t utc)
{
    SetDaylightBias(rule, kOneHour);
    WriteTransition(rule, Transition::Start, start);
    WriteTransition(rule, Transition::End, end);
    SetStandardBias(rule, 0);
    rule[kDstUtcFlagAt] = utc;
}

// A transition of `zone` as a week of its month, at the local time just before it.
DstTransition TransitionOf(const QTimeZone& zone, const QDateTime& atUtc)
{
    // The offset one second before the change is the one still in force when the clock jumps. A
    // change at 07:00 UTC in a zone then at -5 h gives 02:00 local, the hour a rule states; the
    // offset after it would give 03:00.
    const int before = zone.offsetFromUtc(atUtc.addSecs(-1));
    const QDateTime local = atUtc.toUTC().addSecs(before);
    const QDate date = local.date();
    const QTime time = local.time();
    DstTransition t;
    t.month = static_cast<uint8_t>(date.month());
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the others.
    t.dayOfWeek = static_cast<uint8_t>(date.dayOfWeek() % 7);
    // If a week later falls outside the month, this is the last such weekday: day 25 of 31 gives
    // 5, since 32 > 31. Otherwise days 1-7 are week 1, 8-14 week 2 and so on, so day 8 gives (8 -
    // 1) / 7 + 1 = 2.
    t.day = date.day() + 7 > date.daysInMonth() ? kLastWeek : static_cast<uint8_t>((date.day() - 1) / 7 + 1);
    t.hour = static_cast<uint8_t>(time.hour());
    t.minute = static_cast<uint8_t>(time.minute());
    t.second = static_cast<uint8_t>(time.second());
    return t;
}

}  // namespace

// Minute, second and the absolute flag keep their zero defaults, which makes this a week rule on
// the full hour.
DstTransition WeekTransition(uint8_t month, uint8_t week, uint8_t hour, uint8_t dayOfWeek)
{
    DstTransition t;
    t.month = month;
    t.dayOfWeek = dayOfWeek;
    t.day = week;
    t.hour = hour;
    return t;
}

DstTransition ReadTransition(const DstRule& rule, Transition which)
{
    const size_t at = TransitionAt(which);
    DstTransition t;
    t.absolute = corva::le16(rule, at);
    t.month = rule[at + 2];
    t.dayOfWeek = rule[at + 3];
    t.day = rule[at + 4];
    t.hour = rule[at + 5];
    t.minute = rule[at + 6];
    t.second = rule[at + 7];
    return t;
}

void WriteTransition(DstRule& rule, Transition which, const DstTransition& t)
{
    const size_t at = TransitionAt(which);
    // The start transition lies behind the end transition in the block, so this one check bounds
    // both.
    static_assert(kDstStartAt + kTransitionSize <= kDstRuleSize);
    corva::setLe16(rule, at, t.absolute);
    rule[at + 2] = t.month;
    rule[at + 3] = t.dayOfWeek;
    rule[at + 4] = t.day;
    rule[at + 5] = t.hour;
    rule[at + 6] = t.minute;
    rule[at + 7] = t.second;
}

int32_t ZoneOffset(const DstRule& rule)
{
    return static_cast<int32_t>(corva::le32(rule, kZoneOffsetAt));
}
// Negative seconds are stored as two's complement: -18000 becomes 0xFFFFB9B0, bytes B0 B9 FF FF,
// and ZoneOffset casts it back. Both bias fields work the same way.
void SetZoneOffset(DstRule& rule, int32_t seconds)
{
    corva::setLe32(rule, kZoneOffsetAt, static_cast<uint32_t>(seconds));
}
int32_t DaylightBias(const DstRule& rule)
{
    return static_cast<int32_t>(corva::le32(rule, kDaylightBiasAt));
}
void SetDaylightBias(DstRule& rule, int32_t seconds)
{
    corva::setLe32(rule, kDaylightBiasAt, static_cast<uint32_t>(seconds));
}
int32_t StandardBias(const DstRule& rule)
{
    return static_cast<int32_t>(corva::le32(rule, kStandardBiasAt));
}
void SetStandardBias(DstRule& rule, int32_t seconds)
{
    corva::setLe32(rule, kStandardBiasAt, static_cast<uint32_t>(seconds));
}

bool DaylightDisabled(const DstRule& rule)
{
    return ReadTransition(rule, Transition::Start).month == 0 || ReadTransition(rule, Transition::End).month == 0;
}

void ApplyUsCanadaPreset(DstRule& rule)
{
    ApplyPreset(rule, WeekTransition(kMarch, 2, 2, kSunday), WeekTransition(kNovember, 1, 2, kSunday), 0);
}

void ApplyEuPreset(DstRule& rule)
{
    // The flag 1 makes both hours UTC, so one rule suits zones with different local times.
    ApplyPreset(rule, WeekTransition(kMarch, kLastWeek, 1, kSunday), WeekTransition(kOctober, kLastWeek, 1, kSunday), 1);
}

// Start and end begin empty and are written in every case, so a zone that yields no pair
// overwrites an older rule with months 0, which DaylightDisabled reads as off.
void ApplyZonePreset(DstRule& rule, const QTimeZone& zone, const QDateTime& now)
{
    rule[kDstUtcFlagAt] = 0;
    rule[19] = 0;
    rule[20] = 0;
    rule[34] = 0;
    DstTransition start, end;
    int32_t shift = 0;
    if (zone.isValid() && zone.hasDaylightTime()) {
        // The year is taken in UTC, to match the UTC bounds of the search.
        const int year = now.toUTC().date().year();
        const QDateTime from(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc());
        const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), QTimeZone::utc());
        bool haveStart = false, haveEnd = false;
        for (const QTimeZone::OffsetData& data : zone.transitions(from, to)) {
            // A non-zero daylight offset marks a change into daylight time, zero a change out of
            // it. The first of each kind counts, whichever comes first, so zones whose daylight
            // time spans the new year work too.
            if (data.daylightTimeOffset != 0 && !haveStart) {
                start = TransitionOf(zone, data.atUtc);
                shift = data.daylightTimeOffset;
                haveStart = true;
            } else if (data.daylightTimeOffset == 0 && !haveEnd) {
                end = TransitionOf(zone, data.atUtc);
                haveEnd = true;
            }
        }
        // A year with only one of the two changes gives no usable pair, so neither is kept.
        if (!haveStart || !haveEnd) {
            start = {};
            end = {};
            shift = 0;
        }
    }
    SetDaylightBias(rule, shift);
    SetStandardBias(rule, 0);
    WriteTransition(rule, Transition::Start, start);
    WriteTransition(rule, Transition::End, end);
}

// Digits count up to the first other character: " 12x" reads as 12, while "-5" reads as 0 because
// no digit comes first.
unsigned ReadNumber(const std::string& text)
{
    size_t i = 0;
    // The cast matters: isspace and isdigit are undefined for negative char values other than EOF.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    unsigned long value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFul)
            return 0;
    }
    return any ? static_cast<unsigned>(value) : 0;
}

// With a week ticked the day field is not used, so whatever it holds passes.
bool DayOfMonthValid(const DstForm::Side& side)
{
    return !side.absolute || (side.dayOfMonth >= kFirstDayOfMonth && side.dayOfMonth <= kLastDayOfMonth);
}

// Day values are narrowed to a byte without a check, so DayOfMonthValid has to pass for both sides
// first.
void ApplyDstForm(DstRule& rule, const DstForm& form)
{
    std::fill(rule.begin() + kDstEditedFirst, rule.begin() + kDstEditedLast + 1, uint8_t{0});
    // The cleared block already means no daylight time, since both months are now 0.
    if (form.disabled)
        return;
    // The fields are magnitudes and the sign is applied afterwards: 1 h 30 min with the negative
    // box ticked gives -5400.
    int32_t bias = static_cast<int32_t>(form.biasHours * 3600 + form.biasMinutes * 60 + form.biasSeconds);
    SetDaylightBias(rule, form.biasNegative ? -bias : bias);
    for (Transition which : {Transition::Start, Transition::End}) {
        const DstForm::Side& side = which == Transition::Start ? form.start : form.end;
        DstTransition t;
        // The list counts from 0, the rule from 1: March is selection 2 and month 3. No selection,
        // -1, becomes 0.
        t.month = static_cast<uint8_t>(side.month + 1);
        if (side.absolute) {
            t.absolute = 1;
            t.day = static_cast<uint8_t>(side.dayOfMonth);
        } else {
            // With no week ticked, the day byte is 0.
            t.day = static_cast<uint8_t>(side.week >= 1 && side.week <= kLastWeek ? side.week : 0);
            t.dayOfWeek = static_cast<uint8_t>(side.dayOfWeek);
        }
        t.hour = static_cast<uint8_t>(side.hour);
        t.minute = static_cast<uint8_t>(side.minute);
        t.second = static_cast<uint8_t>(side.second);
        WriteTransition(rule, which, t);
    }
}

void ApplyActedDstForm(DstRule& rule, const DstForm& form, const DstActs& acts)
{
    // The form is applied to a copy, so the bytes of untouched fields can still be taken from the
    // caller's rule below.
    DstRule built = rule;
    ApplyDstForm(built, form);
    if (acts.whole) {
        rule = built;
        return;
    }
    if (acts.bias)
        SetDaylightBias(rule, DaylightBias(built));
    for (Transition which : {Transition::Start, Transition::End}) {
        const DstActs::Side& acted = which == Transition::Start ? acts.start : acts.end;
        const DstTransition from = ReadTransition(built, which);
        DstTransition t = ReadTransition(rule, which);
        // The mode comes from the controls, not from the stored rule, because it decides what the
        // built day byte means.
        const bool absolute = from.absolute != 0;
        if (acted.form)
            t.absolute = from.absolute;
        // The day byte is the week of the ticked radio, or the day of the month when
        // "Absolute" is ticked; an absolute transition has no day of week.
        if (acted.form || (absolute && acted.dayOfMonth))
            t.day = from.day;
        if ((acted.form && absolute) || (!absolute && acted.dayOfWeek))
            t.dayOfWeek = from.dayOfWeek;
        // The month and time bytes mean the same in both modes, so each depends on its own act
        // alone.
        if (acted.month)
            t.month = from.month;
        if (acted.hour)
            t.hour = from.hour;
        if (acted.minute)
            t.minute = from.minute;
        if (acted.second)
            t.second = from.second;
        WriteTransition(rule, which, t);
    }
}

bool HidesUtcChoice(const CNetAppliance& device)
{
    const bool ntpClock = device.FamilyId == kNtpClockFamilyA || device.FamilyId == kNtpClockFamilyB;
    const std::array<uint8_t, 3> utcFrom{1, 7, 4};
    // Arrays compare element by element, so 1.7.3 is below the limit and 1.10.0 is not, as 10 > 7.
    return ntpClock && !device.IsTarnholm() && device.FirmwareVersion < utcFrom;
}

// ---- CFG_0 ----

namespace {
// Smallest record that holds a whole rule; the functions below leave a shorter one untouched.
constexpr size_t kCfg0RuleEnd = kCfg0RuleAt + kDstRuleSize;  // 49
constexpr size_t kRuleZoneFieldsFirst = 5, kRuleZoneFieldsLast = 10;
}  // namespace

// A null or short record gives an all-zero rule, which reads as daylight time off. Rule bytes 1-4,
// the zone offset, are copied as well, unlike in DstHalfOf.
DstRule DstRuleFromCfg0(const uint8_t* cfg0, size_t size)
{
    DstRule rule{};
    if (!cfg0 || size < kCfg0RuleEnd)
        return rule;
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (i < kRuleZoneFieldsFirst || i > kRuleZoneFieldsLast)
            rule[i] = cfg0[kCfg0RuleAt + i];
    return rule;
}

// The zone offset in bytes 1-4 is written too, so pass a rule that came from DstRuleFromCfg0
// rather than one from DstHalfOf, which would zero it.
void DstRuleToCfg0(const DstRule& rule, uint8_t* cfg0, size_t size)
{
    if (!cfg0 || size < kCfg0RuleEnd)
        return;
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (i < kRuleZoneFieldsFirst || i > kRuleZoneFieldsLast)
            cfg0[kCfg0RuleAt + i] = rule[i];
}

DstRule ZoneRuleFromCfg0(const uint8_t* cfg0, size_t size)
{
    DstRule rule{};
    if (!cfg0 || size < kCfg0RuleEnd)
        return rule;
    // The last index, 10, serves as the length because the half starts at byte 1: ten bytes, CFG_0
    // bytes 9-18.
    std::memcpy(rule.data() + kZoneOffsetAt, cfg0 + kCfg0RuleAt + kZoneOffsetAt, kRuleZoneFieldsLast);
    return rule;
}

void ZoneRuleToCfg0(const DstRule& rule, uint8_t* cfg0, size_t size)
{
    if (!cfg0 || size < kCfg0RuleEnd)
        return;
    std::memcpy(cfg0 + kCfg0RuleAt + kZoneOffsetAt, rule.data() + kZoneOffsetAt, kRuleZoneFieldsLast);
}

namespace {
// Byte 0 lies before this range and so belongs to the daylight-saving half. The four functions
// below share this test, so the halves never overlap and together cover the rule.
bool InZoneHalf(size_t i) { return i >= kZoneOffsetAt && i <= kRuleZoneFieldsLast; }
}  // namespace

DstRule DstHalfOf(const DstRule& rule)
{
    DstRule half{};
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (!InZoneHalf(i))
            half[i] = rule[i];
    return half;
}

void StoreDstHalf(const DstRule& edited, DstRule& rule)
{
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (!InZoneHalf(i))
            rule[i] = edited[i];
}

DstRule ZoneHalfOf(const DstRule& rule)
{
    DstRule half{};
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (InZoneHalf(i))
            half[i] = rule[i];
    return half;
}

void StoreZoneHalf(const DstRule& edited, DstRule& rule)
{
    for (size_t i = 0; i < kDstRuleSize; ++i)
        if (InZoneHalf(i))
            rule[i] = edited[i];
}

// ---- zones ----

std::vector<ZoneEntry> SystemZoneTable(const QDateTime& now)
{
    std::vector<ZoneEntry> table;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        const QTimeZone zone(id);
        if (!zone.isValid())
            continue;
        // The standard offset keeps a zone's place in the list the same in summer and winter.
        const int offset = zone.standardTimeOffset(now);
        const int minutes = offset / 60;
        // Text and bias both come from whole minutes, so they agree. An offset of -18000 s gives
        // "(UTC-05:00)" and bias 300.
        table.push_back({id.toStdString(), "(" + ZoneOffsetText(minutes * 60) + ") " + id.toStdString(), -minutes});
    }
    // Zones of equal bias keep the order in which Qt lists them.
    std::stable_sort(table.begin(), table.end(),
                     [](const ZoneEntry& a, const ZoneEntry& b) { return a.biasMinutes > b.biasMinutes; });
    return table;
}

ZoneFields ZoneFieldsOf(int32_t biasMinutes)
{
    // Widened before negating, since the smallest 32-bit value has no positive counterpart.
    const uint32_t magnitude = biasMinutes < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(biasMinutes))
                                               : static_cast<uint32_t>(biasMinutes);
    // Bias and offset have opposite signs: bias 300 gives 5 h and negative, which OffsetFromFields
    // turns into -18000.
    return {magnitude / 60, magnitude % 60, 0, biasMinutes >= 0};
}

std::string ZoneOffsetText(int32_t seconds)
{
    const int64_t magnitude = seconds < 0 ? -int64_t{seconds} : int64_t{seconds};
    char text[48];
    std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", seconds < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
    std::string out = text;
    // The sign is already in the first part, so -30 gives "UTC-00:00:30".
    if (magnitude % 60 != 0) {
        std::snprintf(text, sizeof text, ":%02lld", static_cast<long long>(magnitude % 60));
        out += text;
    }
    return out;
}

// Not negative, 5 h 45 min gives 20700.
int32_t OffsetFromFields(unsigned hours, unsigned minutes, unsigned seconds, bool negative)
{
    const int64_t value = int64_t{hours} * 3600 + int64_t{minutes} * 60 + int64_t{seconds};
    const int32_t offset = static_cast<int32_t>(value);
    return negative ? -offset : offset;
}

}  // namespace timedate
