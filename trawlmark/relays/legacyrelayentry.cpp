#include "trawlmark/relays/legacyrelayentry.h"

#include <algorithm>
#include <limits>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"

namespace relays {

namespace {

constexpr unsigned long kFirstTwelveHour = 1;
constexpr unsigned long kLastTwelveHour = 12;
constexpr unsigned long kMaxSecond = 59;
// More digits than any field's number has: such a text is out of every range.
constexpr size_t kLongestNumber = 9;

bool HourValid(const LegacyEntryForm& form)
{
    if (form.twelveHour)
        return form.hour >= kFirstTwelveHour && form.hour <= kLastTwelveHour;
    return form.hour <= kLegacyMaxHour;
}

std::string LastDigit(const std::string& digits, bool twoDigits)
{
    const std::string last = digits.empty() ? std::string("0") : digits.substr(digits.size() - 1);
    return twoDigits ? "0" + last : last;
}

}  // namespace

bool InTime(size_t at)
{
    return std::any_of(kTimeRuns.begin(), kTimeRuns.end(),
                       [at](const ByteRun& r) { return r.at <= at && at < r.at + r.size; });
}

std::vector<uint8_t> TimeBytes(const LegacyEntry& entry)
{
    std::vector<uint8_t> out;
    for (const ByteRun& r : kTimeRuns)
        out.insert(out.end(), entry.begin() + static_cast<std::ptrdiff_t>(r.at),
                   entry.begin() + static_cast<std::ptrdiff_t>(r.at + r.size));
    return out;
}

bool HasStoredEntry(const LegacyEntry& entry)
{
    return corva::le32(entry, kDurationAt) != 0;
}

LegacyEntryForm FormOf(const LegacyEntry& entry)
{
    LegacyEntryForm form;
    form.active = entry[kActiveAt] != 0;
    form.name = corva::text(entry, kNameAt, kLegacyNameLength);
    form.hour = entry[kHourAt];
    form.minute = entry[kMinuteAt];
    form.second = entry[kSecondAt];
    form.duration = corva::le32(entry, kDurationAt);
    form.twelveHour = entry[kTwelveHourAt] == 1;
    form.pm = !(entry[kHalfDayAt] == 'A' && entry[kHalfDayAt + 1] == 'M');
    return form;
}

bool StoreEntry(const LegacyEntryForm& form, LegacyEntry& entry)
{
    corva::setText(entry, kNameAt, kNameWidth, form.name.substr(0, kLegacyNameLength));
    entry[kActiveAt] = form.active ? 1 : 0;
    // The edits hold no more than their ranges; a larger number is refused below before it
    // could be cut into a byte that the device would take.
    entry[kHourAt] = static_cast<uint8_t>(form.hour);
    entry[kMinuteAt] = static_cast<uint8_t>(form.minute);
    entry[kSecondAt] = static_cast<uint8_t>(form.second);
    const bool durationFits = form.duration <= std::numeric_limits<uint32_t>::max();
    corva::setLe32(entry, kDurationAt, durationFits ? static_cast<uint32_t>(form.duration) : 0);
    entry[kZeroAt] = 0;
    if (form.twelveHour) {
        entry[kTwelveHourAt] = 1;
        entry[kHalfDayAt] = form.pm ? 'P' : 'A';
        entry[kHalfDayAt + 1] = 'M';
        entry[kHalfDayAt + 2] = 0;
    } else {
        entry[kTwelveHourAt] = 0;
        entry[kHalfDayAt] = 0;
        entry[kHalfDayAt + 2] = 0;
    }
    return form.duration != 0 && durationFits && form.second <= kMaxSecond && form.minute <= kLegacyMaxMinute &&
           HourValid(form);
}

bool StoreActedEntry(const LegacyEntryForm& form, const LegacyEntryActs& acts, LegacyEntry& entry)
{
    if (!HasStoredEntry(entry))
        return StoreEntry(form, entry);
    LegacyEntry built = entry;
    StoreEntry(form, built);
    const auto take = [&](size_t at, size_t size) {
        std::copy(built.begin() + static_cast<std::ptrdiff_t>(at), built.begin() + static_cast<std::ptrdiff_t>(at + size),
                  entry.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (acts.active)
        take(kActiveAt, 1);
    if (acts.name)
        take(kNameAt, kNameWidth);
    if (acts.duration)
        take(kDurationAt, 4);
    // The time of day is one value: an act on any part of it (hour, minute, second, form,
    // half of the day) gives the whole time as the window holds it, its form and "AM"/"PM"
    // with it (24-hour form leaves byte 43 as it was).
    if (acts.hour || acts.minute || acts.second || acts.format || acts.halfDay)
        for (const ByteRun& run : kTimeRuns)
            take(run.at, run.size);
    // The rules of "Apply" over the fields given: the hour the entry will hold is checked
    // against the form it will have when either was acted on.
    LegacyEntryForm checked = form;
    checked.hour = acts.hour ? form.hour : entry[kHourAt];
    const bool durationValid = form.duration != 0 && form.duration <= std::numeric_limits<uint32_t>::max();
    return (!acts.duration || durationValid) && (!acts.second || form.second <= kMaxSecond) &&
           (!acts.minute || form.minute <= kLegacyMaxMinute) && (!(acts.hour || acts.format) || HourValid(checked));
}

unsigned long NumberIn(const std::string& digits)
{
    if (digits.size() > kLongestNumber)
        return std::numeric_limits<unsigned long>::max();
    unsigned long value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value;
}

std::optional<std::string> CorrectedText(LegacyField field, const std::string& digits)
{
    const unsigned long value = NumberIn(digits);
    switch (field) {
    case LegacyField::Hour:
        if (value > kLegacyMaxHour)
            return LastDigit(digits, false);
        break;
    case LegacyField::Minute:
    case LegacyField::Second:
        if (value > kLegacyMaxMinute)
            return LastDigit(digits, true);
        break;
    case LegacyField::Duration:
        if (value > kLegacyMaxDuration)
            return LastDigit(digits, false);
        break;
    }
    return std::nullopt;
}

unsigned long UpDownMaximum(LegacyField field)
{
    switch (field) {
    case LegacyField::Hour: return kLegacyMaxHour;
    case LegacyField::Minute:
    case LegacyField::Second: return kLegacyMaxMinute;
    case LegacyField::Duration: return kLegacyMaxDuration;
    }
    return 0;
}

std::string UpDownText(unsigned long position)
{
    return StringPrintf("%02lu", position);
}

}  // namespace relays
