/*
 * Turns a day-and-time value into text laid out by a mask and back, and works out what a typed
 * character, a step or a click does to that text. A run of one field letter in the mask is a
 * field; other characters are separators that stand for themselves. An edit that sets a value
 * parses the text, then formats it again, so the clamping on that path decides what is shown, and
 * the caller receives the outcome as an Edit to apply. The methods defined here are const and
 * share only the mask, whose positions double as text positions. The last part converts a count of
 * seconds from 1980 into calendar fields.
 */
#include "trawlmark/shell/controls/daystimemask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace shellctl {

namespace {

constexpr const char kFieldLetters[] = "DJMYhmstx";
// Letters that typing overtypes only with a different digit, and that Up and Down step.
constexpr const char kTimeLetters[] = "Jhmstx";

bool IsFieldLetter(char ch)
{
    // strchr also matches the terminating zero of the letter list, so '\0' has to be ruled out
    // first.
    return ch != '\0' && std::strchr(kFieldLetters, ch) != nullptr;
}

bool IsTimeLetter(char ch)
{
    // StepField passes '\0' when no field lies at or before the caret, so without the zero test it
    // would take that for a field to step.
    return ch != '\0' && std::strchr(kTimeLetters, ch) != nullptr;
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Below the range gives the lower bound, then above it the upper one (so a range whose
// upper bound is below its lower one gives the upper bound).
int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

// The day of month as formatting clamps it: with the month's length, or 1-31 when the
// month is not 1-12.
int32_t FormatDay(const DaysTimeValue& v)
{
    const int length = MonthLength(v.month, v.year);
    return Clamp(v.day, 1, length ? length : 31);
}

// The number a field shows when formatted.
int32_t FormatField(char letter, const DaysTimeValue& v)
{
    switch (letter) {
    case 'D':
        return FormatDay(v);
    case 'J':
        return Clamp(v.dayOfYear, 0, 366);
    case 'M':
        return Clamp(v.month, 1, 12);
    case 'Y':
        return Clamp(v.year, 1970, 2105);
    case 'h':
        return Clamp(v.hour, 0, 23);
    case 'm':
        return Clamp(v.minute, 0, 59);
    case 's':
        return Clamp(v.second, 0, 59);
    case 't':
        // Whole tenths, cut rather than rounded: 950 to 999 all show 9. A step past the end, such
        // as 1000, gives 10 and is clamped back to 9.
        return Clamp(v.millisecond / 100, 0, 9);
    default:  // 'x'
        return Clamp(v.millisecond, 0, 999);
    }
}

// Stores a parsed number, clamped with the fields read so far.
void StoreField(char letter, int32_t number, DaysTimeValue& v)
{
    switch (letter) {
    case 'D':
        // The upper bound comes from the month and year already stored, so the result depends on
        // the order of the fields in the mask.
        v.day = Clamp(number, 1, MonthLength(v.month, v.year));
        break;
    case 'J':
        v.dayOfYear = Clamp(number, 0, 366);
        break;
    case 'M':
        v.month = Clamp(number, 1, 12);
        break;
    case 'Y':
        // Parsing accepts years from 1, while formatting starts at 1970: a text year of 1950 is
        // stored as 1950 but shown as 1970.
        v.year = Clamp(number, 1, 2105);
        break;
    case 'h':
        v.hour = Clamp(number, 0, 23);
        break;
    case 'm':
        v.minute = Clamp(number, 0, 59);
        break;
    case 's':
        v.second = Clamp(number, 0, 59);
        break;
    case 't':
        // The tenth and the millisecond fields share one member, so in a mask with both, the one
        // further right decides the parsed value.
        v.millisecond = Clamp(number, 0, 9) * 100;
        break;
    default:  // 'x'
        v.millisecond = Clamp(number, 0, 999);
        break;
    }
}

// The end of the run of one letter that starts at `start`.
size_t RunEnd(const std::string& mask, size_t start)
{
    size_t end = start;
    while (end < mask.size() && mask[end] == mask[start])
        ++end;
    return end;
}

// The start of the run of one letter that holds `at`.
size_t RunStart(const std::string& mask, size_t at)
{
    size_t start = at;
    while (start > 0 && mask[start - 1] == mask[at])
        --start;
    return start;
}

// A field of the text as typed, unclamped: its number (a blank adds nothing but takes a
// place) and whether every position holds a digit.
struct RawField {
    int32_t number = 0;
    bool whole = false;
    bool present = false;
};

// Looks only at the first run of the letter. Positions past the end of the text count as blanks,
// so "1" read against hh gives 10 and is not whole. A letter the mask lacks gives 0 with present
// false.
RawField ReadRaw(const std::string& mask, const std::string& text, char letter)
{
    RawField field;
    const size_t start = mask.find(letter);
    if (start == std::string::npos)
        return field;
    const size_t end = RunEnd(mask, start);
    field.present = true;
    field.whole = true;
    for (size_t i = start; i < end; ++i) {
        const char ch = i < text.size() ? text[i] : ' ';
        field.whole = field.whole && IsDigit(ch);
        field.number = field.number * 10 + (IsDigit(ch) ? ch - '0' : 0);
    }
    return field;
}

const char* FieldName(char letter)
{
    switch (letter) {
    case 'D':
        return "day";
    case 'J':
        return "day of the year";
    case 'M':
        return "month";
    case 'Y':
        return "year";
    case 'h':
        return "hour";
    case 'm':
        return "minute";
    case 's':
        return "second";
    case 't':
        return "tenth of a second";
    default:  // 'x'
        return "millisecond";
    }
}

// The range a typed field may take: what formatting shows without clamping.
struct Range {
    int32_t low, high;
};

// These bounds have to match those in FormatField: if they drifted apart, a digit accepted here
// would be shown as another value after the clamping. The day's upper bound is narrowed to the
// month's length in Refusal.
Range FieldRange(char letter)
{
    switch (letter) {
    case 'D':
        return {1, 31};
    case 'J':
        return {0, 366};
    case 'M':
        return {1, 12};
    case 'Y':
        return {1970, 2105};
    case 'h':
        return {0, 23};
    case 'm':
    case 's':
        return {0, 59};
    case 't':
        return {0, 9};
    default:  // 'x'
        return {0, 999};
    }
}

// The days the text's month has: its month and year where they are whole (an unknown
// year counts as a leap year, an unknown month as 31 days).
int32_t DaysInMonthOf(const std::string& mask, const std::string& text)
{
    const RawField month = ReadRaw(mask, text, 'M');
    const RawField year = ReadRaw(mask, text, 'Y');
    // A month still being filled in, such as "1" and a blank, is not whole and so sets no limit
    // below 31 on the day.
    if (!month.whole || month.number < 1 || month.number > 12)
        return 31;
    return MonthLength(month.number, year.whole ? year.number : 2000);
}

// Empty when the text's field of `letter` (whole or not) is acceptable as typed; else the
// message that refuses it.
std::string Refusal(const std::string& mask, const std::string& text, char letter)
{
    const RawField field = ReadRaw(mask, text, letter);
    Range range = FieldRange(letter);
    if (letter == 'D')
        range.high = DaysInMonthOf(mask, text);
    if (field.number < range.low || field.number > range.high)
        return FieldRangeMessage(FieldName(letter), range.low, range.high);
    // A new month or year can make the day already in the text impossible: with day 31, month 11
    // is refused, and the message names the day with the range 1-30. A day that is still partly
    // blank does not block the change.
    if (letter == 'M' || letter == 'Y') {
        const RawField day = ReadRaw(mask, text, 'D');
        const int32_t days = DaysInMonthOf(mask, text);
        if (day.present && day.whole && day.number > days)
            return FieldRangeMessage(FieldName('D'), 1, days);
    }
    return {};
}

}  // namespace

bool IsGregorianLeapYear(int year)
{
    // Year 0, which parsing leaves when the mask has no year, counts as a leap year because 0 %
    // 400 is 0. February then has 29 days, in line with the year 2000 that DaysInMonthOf assumes.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Returns 0 for a month outside 1-12, which FormatDay relies on to fall back to 31 days.
int MonthLength(int month, int year)
{
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsGregorianLeapYear(year) ? 29 : kLengths[month - 1];
}

std::string DaysTimeMask::FormatText(const DaysTimeValue* value) const
{
    std::string text;
    for (size_t i = 0; i < m_mask.size();) {
        const char letter = m_mask[i];
        if (!IsFieldLetter(letter)) {
            text += letter;
            ++i;
            continue;
        }
        const size_t end = RunEnd(m_mask, i);
        const int width = static_cast<int>(end - i);
        // Without a value the fields become blanks and the separators stay, which gives an empty
        // text that still follows the mask.
        if (!value) {
            text.append(end - i, ' ');
        } else {
            char number[32];
            // The width is a minimum, not a limit: 123 in a run of two x comes out as three
            // characters and shifts everything after it. A run needs room for the largest value of
            // its field if text and mask positions are to agree. FormatField never returns a
            // negative number, so no sign appears.
            std::snprintf(number, sizeof number, "%0*d", width, static_cast<int>(FormatField(letter, *value)));
            text += number;
        }
        i = end;
    }
    return text;
}

// Clears the value first, then walks mask and text together. A false result means a separator did
// not match, and the fields before it are already stored. Text that ends early, or a field that
// begins with neither a digit nor a blank, stops the walk with true.
bool DaysTimeMask::ParseText(std::string_view text, DaysTimeValue& value) const
{
    value = DaysTimeValue{};
    size_t at = 0;
    for (size_t i = 0; i < m_mask.size();) {
        const char letter = m_mask[i];
        if (!IsFieldLetter(letter)) {
            if (at >= text.size())
                return true;  // the text ends: the later fields stay 0
            if (text[at] != letter)
                return false;
            ++at;
            ++i;
            continue;
        }
        const size_t end = RunEnd(m_mask, i);
        const std::string_view chars = text.substr(std::min(at, text.size()), end - i);
        if (chars.empty() || !(IsDigit(chars[0]) || chars[0] == ' '))
            return true;
        int32_t number = 0;
        int32_t place = 1;
        // Reads from the right, so a blank adds nothing but still takes a place: "1" and two
        // blanks under JJJ give 100. Text cut off inside a field has no such places, so a lone "5"
        // at the end under hh is 5.
        for (size_t k = chars.size(); k-- > 0;) {
            if (IsDigit(chars[k]))
                number += (chars[k] - '0') * place;
            place *= 10;
        }
        StoreField(letter, number, value);
        at += chars.size();
        i = end;
    }
    return true;
}

// Checks the shape only: blanks pass as digits, and a number outside its range, such as hour 99,
// passes too.
bool DaysTimeMask::FollowsMask(std::string_view text) const
{
    if (text.size() != m_mask.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsFieldLetter(m_mask[i]) ? !(IsDigit(text[i]) || text[i] == ' ') : text[i] != m_mask[i])
            return false;
    }
    return true;
}

bool DaysTimeMask::IsComplete(std::string_view text) const
{
    if (!FollowsMask(text))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (IsFieldLetter(m_mask[i]) && !IsDigit(text[i]))
            return false;
    return true;
}

// Each letter appears once, in mask order, even if the mask holds several runs of it.
std::string DaysTimeMask::FieldLetters() const
{
    std::string letters;
    for (const char ch : m_mask)
        if (IsFieldLetter(ch) && letters.find(ch) == std::string::npos)
            letters += ch;
    return letters;
}

bool DaysTimeMask::IsField(int position) const
{
    // The bounds come before the index, so callers may test position -1 or the mask's length while
    // searching.
    return position >= 0 && position < static_cast<int>(m_mask.size()) && IsFieldLetter(m_mask[position]);
}

int DaysTimeMask::NextFieldPosition(int caret) const
{
    const int length = static_cast<int>(m_mask.size());
    // Starts one past the caret, so a call moves on even from inside a field: in hh:mm, caret 1
    // skips the colon and gives 3. With no field ahead the result is the mask's length, the place
    // after the last character.
    int next = std::min(caret + 1, length);
    while (next < length && !IsField(next))
        ++next;
    return next;
}

// Backspace and characters other than digits only move the caret; the text and value stay. A digit
// overtypes one position, and the result is checked, completed if need be, and reformatted. A
// refusal returns before the fields are handed over, so a refused digit is not reported as an act
// on the field.
DaysTimeMask::Edit DaysTimeMask::TypeChar(const std::string& text, int caret, int selectionStart,
                                          int selectionLength, char ch) const
{
    const int length = static_cast<int>(m_mask.size());
    Edit edit{text, std::clamp(caret, 0, length), false, false};
    if (ch == '\b') {
        edit.caret = std::max(edit.caret - 1, 0);
        return edit;
    }
    if (!IsDigit(ch)) {
        edit.caret = NextFieldPosition(edit.caret);
        return edit;
    }
    std::string working = text;
    // Pads short text with blanks so that every mask position can be indexed below.
    working.resize(std::max(working.size(), m_mask.size()), ' ');
    std::string fields;
    const auto note = [&fields](char letter) {
        if (fields.find(letter) == std::string::npos)
            fields += letter;
    };
    if (selectionLength > 0) {
        const int from = std::clamp(selectionStart, 0, length);
        const int to = std::clamp(selectionStart + selectionLength, 0, length);
        // Of the selected positions only those of time letters are zeroed; day, month and year
        // digits keep their values, and separators are left alone.
        for (int i = from; i < to; ++i)
            if (IsTimeLetter(m_mask[i])) {
                working[i] = '0';
                note(m_mask[i]);
            }
        edit.caret = from;
    }
    // A digit typed on a separator belongs to the field after it.
    while (edit.caret < length && !IsField(edit.caret))
        ++edit.caret;
    if (IsField(edit.caret)) {
        const size_t at = static_cast<size_t>(edit.caret);
        const char letter = m_mask[at];
        note(letter);
        const bool overtypeAlways = !IsTimeLetter(letter);
        // A time digit equal to the one already there sets no value, but its field has been noted
        // above and the caret still moves on. Day, month and year digits go through the full check
        // even when unchanged.
        if (overtypeAlways || working[at] != ch) {
            working[at] = ch;
            const size_t end = RunEnd(m_mask, RunStart(m_mask, at));
            std::string refusal = Refusal(m_mask, working, letter);
            // The digits after the typed one: kept when they make an acceptable value, else
            // the smallest that do; none: the digit is refused.
            const size_t rest = end - at - 1;
            int32_t tail = 0;
            // Tries the digits to the right in ascending order, and only if the kept ones failed.
            // Typing 2 over the first digit of hour 19 gives 29, which is refused, so tail 0 makes
            // it 20. Typing 3 there fails for 30 to 39 and is refused. On the last digit of a
            // field, rest is 0 and nothing is tried.
            for (int32_t limit = rest ? static_cast<int32_t>(std::pow(10, rest)) : 1;
                 !refusal.empty() && rest > 0 && tail < limit; ++tail) {
                std::string candidate = working;
                char digits[16];
                std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(rest), static_cast<int>(tail));
                candidate.replace(at + 1, rest, digits);
                if (Refusal(m_mask, candidate, letter).empty()) {
                    working = candidate;
                    refusal.clear();
                }
            }
            if (!refusal.empty()) {
                // The message is the one from the first attempt, with the digits the text held,
                // not from the last candidate tried. The caret stays on the field the digit was
                // meant for.
                edit.refusal = std::move(refusal);
                return edit;
            }
            DaysTimeValue value;
            // Going through a value also fills the other blank fields with digits, since a blank
            // reads as 0 and is then clamped into its range.
            ParseText(working, value);
            edit.text = FormatText(&value);
            edit.valueSet = true;
        }
    }
    edit.fields = std::move(fields);
    edit.caret = NextFieldPosition(edit.caret);
    return edit;
}

// Gives the first position of the field clicked. A click on a separator goes to the field after
// it; a text without digits, or a click outside the mask or behind its last field, goes to the
// first field.
int DaysTimeMask::TypingStart(const std::string& text, int position) const
{
    const int length = static_cast<int>(m_mask.size());
    int first = 0;
    while (first < length && !IsField(first))
        ++first;
    bool anyDigit = false;
    for (int i = 0; i < length && i < static_cast<int>(text.size()); ++i)
        anyDigit = anyDigit || (IsField(i) && IsDigit(text[static_cast<size_t>(i)]));
    if (!anyDigit || position < 0 || position >= length)
        return first;
    while (position < length && !IsField(position))
        ++position;
    if (position >= length)
        return first;
    return static_cast<int>(RunStart(m_mask, static_cast<size_t>(position)));
}

std::string FieldRangeMessage(const std::string& field, int32_t low, int32_t high)
{
    return "The " + field + " must be in the range of " + std::to_string(low) + "-" + std::to_string(high) + ".";
}

std::optional<std::string> TypedPrefixRefusal(const std::string& field, const std::string& text, size_t length,
                                              int32_t low, int32_t high)
{
    if (text.empty())
        return std::nullopt;
    int64_t from = 0;
    for (const char ch : text) {
        if (!IsDigit(ch) || text.size() > length)
            return FieldRangeMessage(field, low, high);
        from = from * 10 + (ch - '0');
    }
    // The values the text can still become: itself, or followed by more digits.
    int64_t to = from;
    // Each round widens the span by one more digit and accepts once it meets the range. For
    // 1970-2105 with length 4, "2" covers 2, 20-29, 200-299 and then 2000-2999, which meets it;
    // "3" ends at 3000-3999 and is refused.
    for (size_t digits = text.size(); digits <= length; ++digits) {
        if (to >= low && from <= high)
            return std::nullopt;
        from *= 10;
        to = to * 10 + 9;
    }
    return FieldRangeMessage(field, low, high);
}

// Only the field under the caret changes, with no carry: hour 23 stepped up becomes 24 and
// formatting clamps it back to 23. On a day, month or year field the value is not stepped, but the
// text is still reformatted and the edit box's own handling stays requested.
DaysTimeMask::Edit DaysTimeMask::StepField(const std::string& text, int caret, int direction) const
{
    const int length = static_cast<int>(m_mask.size());
    Edit edit{text, caret, false, true};
    if (caret < 0 || caret >= length)
        return edit;  // after the end: only the edit box's own handling
    // On a separator this takes the field before it, whereas a typed digit goes to the field after
    // it.
    int at = caret;
    while (at >= 0 && !IsField(at))
        --at;
    DaysTimeValue value;
    ParseText(text, value);
    const char letter = at >= 0 ? m_mask[at] : '\0';
    if (IsTimeLetter(letter)) {
        edit.defaultHandling = false;
        edit.fields = std::string(1, letter);
        switch (letter) {
        case 'J':
            value.dayOfYear += direction;
            break;
        case 'h':
            value.hour += direction;
            break;
        case 'm':
            value.minute += direction;
            break;
        case 's':
            value.second += direction;
            break;
        case 't':
            value.millisecond += 100 * direction;
            break;
        default:  // 'x'
            value.millisecond += direction;
            break;
        }
    }
    edit.text = FormatText(&value);
    edit.valueSet = true;
    return edit;
}

// ---- device times ----

namespace {

// Days since 1970-01-01 as a Gregorian year, month and day, counted in 400-year eras of
// years that start on 1 March (so a leap day falls at the end of its year).
void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day 0 from 1970-01-01 back to 0000-03-01, where the first era starts.
    z += 719468;
    // Rounds the era down for negative counts as well, since plain division would round toward
    // zero; doe then lies in 0-146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, which gives the year of the era, 0-399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0 to February as 11, and five of them from March span 153 days.
    // For 1980-01-01, doy is 306, so mp is 10, the day is 1 and the month is January.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one added: for
    // 1980-01-01, 379 + 4 * 400 + 1 = 1980.
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Ten years of 365 days plus the leap days of 1972 and 1976.
constexpr int64_t kDays1970To1980 = 3652;

}  // namespace

// Counts from 1980-01-01 00:00:00 with no time zone applied. For example, 90061 is one day and
// 3661 seconds, so 1980-01-02 01:01:01. The largest 32-bit count falls in 2116, so the year fits
// its 16 bits.
void SecondsToDateTime(uint32_t seconds, DateTimeFields& out)
{
    const uint32_t days = seconds / 86400;
    const uint32_t rest = seconds % 86400;
    out.hour = static_cast<uint8_t>(rest / 3600);
    out.minute = static_cast<uint8_t>(rest % 3600 / 60);
    out.second = static_cast<uint8_t>(rest % 60);
    out.milliseconds = 0;
    // Sunday is 0: day 0 gives 2 for Tuesday, and day 5, 1980-01-06, gives 0.
    out.dayOfWeek = static_cast<uint8_t>((days + 2) % 7);  // 1980-01-01 was a Tuesday
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(kDays1970To1980 + days, year, month, day);
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint8_t>(month);
    out.day = static_cast<uint8_t>(day);
}

}  // namespace shellctl
