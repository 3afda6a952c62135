/*
 * Turns a clock reading into a time record and holds the dialogs' checks as plain functions that
 * keep no state, so they can be called in any order. TypingRefusal judges a text still being typed
 * and RangeError the finished one; both work from the same field name and TypedRange limits, so
 * they cannot disagree about a range.
 */
#include "trawlmark/timedate/settimelogic.h"

#include "trawlmark/shell/controls/daystimemask.h"

#include <cstdio>
#include <ctime>

namespace trawlmark {

CV_TimeRecord TimeRecordFromUtc(std::chrono::system_clock::time_point now)
{
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // What remains after the whole seconds: 12.345 s after the epoch gives 345.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - std::chrono::seconds(seconds)).count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    CV_TimeRecord r;
    // gmtime_r counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    r.year = static_cast<uint16_t>(utc.tm_year + 1900);
    r.month = static_cast<uint8_t>(utc.tm_mon + 1);
    r.dayOfWeek = static_cast<uint8_t>(utc.tm_wday);
    r.day = static_cast<uint8_t>(utc.tm_mday);
    r.hour = static_cast<uint8_t>(utc.tm_hour);
    r.minute = static_cast<uint8_t>(utc.tm_min);
    r.second = static_cast<uint8_t>(utc.tm_sec);
    // to_time_t may round up to the next second, which makes the remainder negative; held at 0, it
    // cannot wrap to a large unsigned value.
    r.milliseconds = static_cast<uint16_t>(millis < 0 ? 0 : millis);
    return r;
}

bool UsesTimeCodeDialog(uint32_t familyId, uint32_t deviceId, uint8_t firmwareMajor, uint8_t firmwareMinor)
{
    // The minor number counts only for major 1: 1.2 and 2.0 pass, 1.1 does not.
    return familyId == 4 && deviceId == 2 && (firmwareMajor > 1 || (firmwareMajor == 1 && firmwareMinor >= 2));
}

TcFieldRange SpinRange(TcField field)
{
    switch (field) {
    case TcField::Hours:
        return {0, 23};
    case TcField::Minutes:
    case TcField::Seconds:
        return {0, 59};
    case TcField::Month:
        return {1, 12};
    case TcField::Day:
        return {1, 31};
    case TcField::Year:
        return {1992, 2099};
    }
    return {0, 0};
}

unsigned FieldNumber(const std::string& text)
{
    unsigned number = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        number = number * 10 + static_cast<unsigned>(ch - '0');
        // Stops a long run of digits before the number can overflow; what is returned then is
        // still above every field's range, so RangeError refuses it.
        if (number > 1000000)
            break;
    }
    return number;
}

TcFieldRange TypedRange(TcField field)
{
    // Only the year differs: 1985 may be typed, though the spin starts at 1992.
    return field == TcField::Year ? TcFieldRange{1980, 2099} : SpinRange(field);
}

namespace {

size_t FieldLength(TcField field)
{
    return field == TcField::Year ? 4 : 2;
}

const char* FieldName(TcField field)
{
    switch (field) {
    case TcField::Hours:
        return "hour";
    case TcField::Minutes:
        return "minute";
    case TcField::Seconds:
        return "second";
    case TcField::Month:
        return "month";
    case TcField::Day:
        return "day";
    case TcField::Year:
        return "year";
    }
    return "";
}

std::string RangeMessageOf(TcField field)
{
    const TcFieldRange range = TypedRange(field);
    return shellctl::FieldRangeMessage(FieldName(field), range.low, range.high);
}

}  // namespace

std::optional<std::string> TypingRefusal(TcField field, const std::string& text)
{
    const TcFieldRange range = TypedRange(field);
    return shellctl::TypedPrefixRefusal(FieldName(field), text, FieldLength(field), range.low, range.high);
}

std::optional<std::string> RangeError(TcField field, const std::string& text)
{
    const TcFieldRange range = TypedRange(field);
    const unsigned n = FieldNumber(text);
    // Empty text needs its own test: FieldNumber gives 0 for it, which hours, minutes and seconds
    // would accept.
    if (text.empty() || n < static_cast<unsigned>(range.low) || n > static_cast<unsigned>(range.high))
        return RangeMessageOf(field);
    return std::nullopt;
}

DateFieldHighlight HighlightForMode(uint8_t mode)
{
    if (mode == kIgnoreDateFromReference)
        return {true, true, true, true};
    if (mode == kIgnoreYearFromReference)
        return {false, false, true, false};
    return {};
}

std::optional<std::string> ClockFaceEntryError(unsigned hours, unsigned minutes, unsigned seconds)
{
    // The first field out of range decides the message: 24:60:00 is refused for its hours.
    if (hours >= 24)
        return std::string("The hours cannot exceed 23");
    if (minutes >= 60)
        return std::string("The minutes cannot exceed 59");
    if (seconds >= 60)
        return std::string("The seconds cannot exceed 59");
    return std::nullopt;
}

std::string ClockFaceConfirmation(unsigned hours, unsigned minutes, unsigned seconds)
{
    char text[200];
    // Two digits at least for each number, as in 07:05:00.
    std::snprintf(text, sizeof text,
                  "Your entry says the hands are at %02u:%02u:%02u. If the hands are at this position click 'YES' "
                  "now, otherwise click 'NO'",
                  hours, minutes, seconds);
    return text;
}

}  // namespace trawlmark
