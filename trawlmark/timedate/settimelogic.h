// The rules of the time-setting dialogs without their widgets: which dialog a device
// gets, the time-code server's reference-ignore mode, the clamps of the time-code dialog's
// fields, and the checks of the clock-hands calibration.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "corvalink/builders.h"

class CNetAppliance;

namespace trawlmark {

// The computer's clock as a UTC time record, to the millisecond.
CV_TimeRecord TimeRecordFromUtc(std::chrono::system_clock::time_point now);

// The time-code NTP server (family 4, device id 2) from firmware 1.2 on gets the time-code
// dialog, which also sends the reference-ignore mode; every other device the plain one.
bool UsesTimeCodeDialog(uint32_t familyId, uint32_t deviceId, uint8_t firmwareMajor, uint8_t firmwareMinor);

// The reference-ignore mode: 0 take date and year from the time reference, 1 ignore the
// date, 2 ignore the year. It is byte 0 of the NTP server's configuration sequence 2.
constexpr int kReferenceIgnoreSequence = 2;
constexpr size_t kReferenceIgnoreByte = 0;
enum : uint8_t { kTakeDateFromReference = 0, kIgnoreDateFromReference = 1, kIgnoreYearFromReference = 2 };

// The fields of the time-code dialog.
enum class TcField { Hours, Minutes, Seconds, Month, Day, Year };

struct TcFieldRange {
    int low, high;
};
// The spin's range while the field is the current one.
TcFieldRange SpinRange(TcField field);

// The range a field's value must lie in: hours 0-23, minutes and seconds 0-59, month 1-12,
// day 1-31, year 1980-2099.
TcFieldRange TypedRange(TcField field);
// While typing: the message that refuses the text when no value in the field's range
// starts with it (hours "24", month "13", year "21"); none while it can still become one.
// A typed value is refused, never replaced by another.
std::optional<std::string> TypingRefusal(TcField field, const std::string& text);
// At OK: the message naming the range when the field's text is empty or its number is
// outside the range (month "0", year "1975"); none when it is within.
std::optional<std::string> RangeError(TcField field, const std::string& text);

// Which date fields show blue text in "Custom": mode 1 all of them and the date's
// background edit, mode 2 only the year; other modes none.
struct DateFieldHighlight {
    bool month = false, day = false, year = false, background = false;
    friend bool operator==(const DateFieldHighlight&, const DateFieldHighlight&) = default;
};
DateFieldHighlight HighlightForMode(uint8_t mode);

// The clock-hands calibration's entry, refused at OK with the range of the first field out
// of range ("The hours must be in the range of 0-23."); none when hours 0-23 and minutes
// and seconds 0-59.
std::optional<std::string> ClockFaceEntryError(unsigned hours, unsigned minutes, unsigned seconds);
// The question that confirms the hands' position.
std::string ClockFaceConfirmation(unsigned hours, unsigned minutes, unsigned seconds);

// The number a field shows (its leading digits; 0 for none).
unsigned FieldNumber(const std::string& text);

}  // namespace trawlmark
