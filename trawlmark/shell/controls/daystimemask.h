// The date-time edit without its widget: a value shown through a fixed mask such as
// "JJJ hh:mm:ss.xxx", and what typing and the arrow keys do to the text and the caret.
//
// Mask letters stand for digit positions of one field each (a run of one letter is one
// field, as wide as the run): D day of month, J day of year, M month, Y year, h hour,
// m minute, s second, t tenths of a second, x milliseconds. Every other character is a
// separator, shown unchanged. Fields are clamped to their ranges when formatted and when
// parsed; the edit never inserts or deletes characters, it only overtypes digits.
//
// Separately, SecondsToDateTime turns a device's seconds since 1980-01-01 00:00:00 into a
// calendar date and time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shellctl {

// The value of a date-time edit. A mask shows only some of the fields; the others are
// ignored when formatting and 0 after parsing.
struct DaysTimeValue {
    int32_t month = 0;       // 1-12
    int32_t day = 0;         // 1-31
    int32_t year = 0;
    int32_t dayOfYear = 0;   // 0-366
    int32_t hour = 0;        // 0-23
    int32_t minute = 0;      // 0-59
    int32_t second = 0;      // 0-59
    int32_t millisecond = 0; // 0-999
    friend bool operator==(const DaysTimeValue&, const DaysTimeValue&) = default;
};

inline constexpr const char kDefaultDaysTimeMask[] = "JJJ hh:mm:ss.xxx";

// Days in the month of the Gregorian calendar; 0 for a month outside 1-12.
int MonthLength(int month, int year);
bool IsGregorianLeapYear(int year);

class DaysTimeMask {
public:
    explicit DaysTimeMask(std::string mask = kDefaultDaysTimeMask) : m_mask(std::move(mask)) {}

    const std::string& Mask() const { return m_mask; }
    void SetMask(std::string mask) { m_mask = std::move(mask); }

    // The text for the value, every field clamped and zero-padded to its width; with no
    // value every field position is a blank and the separators stay.
    std::string FormatText(const DaysTimeValue* value) const;

    // Reads the fields of the mask from the text into a zeroed value, clamped. A field
    // whose first character is neither a digit nor a blank, or that the text no longer
    // reaches, ends the reading (it and the later fields stay 0). False when a separator
    // of the text differs from the mask's; the value then holds what was read before it.
    bool ParseText(std::string_view text, DaysTimeValue& value) const;

    // True when the text could have come from FormatText: the mask's length, its
    // separators in place, digits or blanks in every field position. An edit of the text
    // that does not come from typing (a paste, a cut) is kept only when this holds.
    bool FollowsMask(std::string_view text) const;

    // True when every field position of the text holds a digit (nothing left blank).
    bool IsComplete(std::string_view text) const;

    // The letters of the mask's fields, each once, in mask order.
    std::string FieldLetters() const;

    // What a key did to the text: the new text, where the caret goes, and whether the value
    // was set again (which the edit reports to its parent).
    struct Edit {
        std::string text;
        int caret = 0;
        bool valueSet = false;
        bool defaultHandling = false;  // the key also gets the edit box's own handling
        // Not empty when the typed digit was refused (the text is unchanged): the message
        // that names the field's range.
        std::string refusal;
        // The mask letters of the fields the key acted on: a digit typed into a field (even
        // the one it showed), a field a typed digit cleared in a selection, a field stepped.
        // Empty for a key that only moves the caret and for a refused digit.
        std::string fields;
    };

    // A typed character at the caret, with `selectionLength` characters selected from
    // `selectionStart` (0: none). Backspace ('\b') only moves the caret left; a digit
    // overtypes the field position at the caret (on a separator, the next field's first
    // position); anything else only moves the caret on.
    //
    // A typed value is never clamped into another one. The digit is taken when the field's
    // digits up to it can still make a value in the field's range (a day within its month
    // once month and year are whole): the digits after it stay when the value they make is
    // in range, else they become the smallest that is. Otherwise the digit is refused with
    // a message naming the range. A month or year that would leave a whole day outside its
    // month is refused the same way.
    Edit TypeChar(const std::string& text, int caret, int selectionStart, int selectionLength, char ch) const;

    // Where a click at `position` puts the caret before typing: the start of the field
    // under it (the next field's, on a separator); the first field's after the end of the
    // mask or while no field holds a digit.
    int TypingStart(const std::string& text, int position) const;

    // Up (+1) or Down (-1) on the field at the caret (on a separator, the field before it).
    Edit StepField(const std::string& text, int caret, int direction) const;

    // The caret one position to the right and on over separators (at most the mask's end).
    int NextFieldPosition(int caret) const;

private:
    bool IsField(int position) const;

    std::string m_mask;
};

// The message that refuses a typed number outside a field's range, e.g. "The month must
// be in the range of 1-12."
std::string FieldRangeMessage(const std::string& field, int32_t low, int32_t high);

// For a plain number field of at most `length` digits: the message that refuses the text
// typed so far when no value in low..high starts with it (hours "24", a year "21" of
// 1980-2099); none while it can still become one. An empty text is not refused here.
std::optional<std::string> TypedPrefixRefusal(const std::string& field, const std::string& text, size_t length,
                                              int32_t low, int32_t high);

// The calendar fields of a device time.
struct DateTimeFields {
    uint16_t year = 0;
    uint8_t month = 0;       // 1-12
    uint8_t dayOfWeek = 0;   // 0 = Sunday
    uint8_t day = 0;         // 1-31
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t milliseconds = 0;  // always 0
    friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

// Seconds since 1980-01-01 00:00:00 as a Gregorian date and time, over the whole 32-bit
// range (2100, 2200 and 2300 are not leap years).
void SecondsToDateTime(uint32_t seconds, DateTimeFields& out);

}  // namespace shellctl
