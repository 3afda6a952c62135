// The single relay entry of clocks whose firmware predates event schedules: one daily time
// at which the relay is energised for a number of seconds, a name and the "Active" flag
// (45 bytes, exchanged with the device byte for byte, its duration least significant byte
// first). What "Set Relay Schedule" (schedulenew.h) shows of it, the rules its edits
// follow while the operator types, and how "Apply" stores it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/tzk1000.h"

namespace relays {

using LegacyEntry = std::array<uint8_t, CTzk1000NetAppliance::kLegacyRelayEntrySize>;

// The entry as the dialog's controls hold it.
struct LegacyEntryForm {
    bool active = false;
    std::string name;        // Latin-1 bytes
    unsigned long hour = 0;  // 1..12 in 12-hour form, 0..23 in 24-hour form
    unsigned long minute = 0;
    unsigned long second = 0;
    unsigned long duration = 0;  // seconds; 0 means no entry is stored
    bool twelveHour = true;
    bool pm = false;
};

// Where the fields sit in the entry.
constexpr size_t kActiveAt = 0;
constexpr size_t kNameAt = 1;
constexpr size_t kNameWidth = 32;  // 31 characters and a terminator at byte 32
constexpr size_t kHourAt = 33;
constexpr size_t kMinuteAt = 34;
constexpr size_t kSecondAt = 35;
constexpr size_t kDurationAt = 36;
constexpr size_t kTwelveHourAt = 40;
constexpr size_t kZeroAt = 41;
constexpr size_t kHalfDayAt = 42;  // "AM" or "PM" and a zero byte

// The time of day, in either form, is held in three runs of the entry: hour, minute and
// second; the form's flag; and "AM"/"PM" with its zero (byte 41 between them belongs to no
// field). One value: a part of it is never kept from one side beside a part from the
// other, since an hour means another time in the other form or half of the day.
struct ByteRun {
    size_t at;
    size_t size;
};
constexpr std::array<ByteRun, 3> kTimeRuns = {{{kHourAt, 3}, {kTwelveHourAt, 1}, {kHalfDayAt, 3}}};
// Whether `at` lies in one of the time's runs.
bool InTime(size_t at);
// The time's bytes of `entry`, run after run (7 bytes).
std::vector<uint8_t> TimeBytes(const LegacyEntry& entry);

constexpr size_t kLegacyNameLength = 31;
constexpr unsigned long kLegacyMaxHour = 23;
constexpr unsigned long kLegacyMaxMinute = 59;
constexpr unsigned long kLegacyMaxDuration = 86398;

// Whether the device keeps an entry (a non-zero duration).
bool HasStoredEntry(const LegacyEntry& entry);
// The entry's fields as the dialog shows them.
LegacyEntryForm FormOf(const LegacyEntry& entry);

// "Apply": writes the form into `entry` (the name cut to its first 31 characters, byte 32
// and byte 41 zero; in 24-hour form byte 43 is left as it was) and tells whether the entry
// may be stored: false for a duration of 0, a minute or second of 60 or more, or an hour
// outside 1..12 (12-hour form) or 0..23 (24-hour form).
bool StoreEntry(const LegacyEntryForm& form, LegacyEntry& entry);

// Which fields of the entry the person acted on.
struct LegacyEntryActs {
    bool active = false, name = false;
    bool hour = false, minute = false, second = false, duration = false;
    bool format = false;   // "12 Hour" or "24 Hour"
    bool halfDay = false;  // "AM" or "PM"
};

// "Apply" confined to the fields acted on: over a stored entry each field the person did
// not act on keeps its bytes (byte 41 too); the time of day is one field, so an act on any
// part of it (hour, minute, second, form, "AM"/"PM") writes all of kTimeRuns as the form
// holds them. Only what was acted on is checked, and the hour against the form when either
// was; over a device without an entry (duration 0) the entry is new and StoreEntry takes
// every field as the dialog shows it.
bool StoreActedEntry(const LegacyEntryForm& form, const LegacyEntryActs& acts, LegacyEntry& entry);

// The edits while the operator types.
enum class LegacyField { Hour, Minute, Second, Duration };
// The number a digits-only edit holds (an empty edit reads 0); a number too long for any
// field reads as more than every field's maximum.
unsigned long NumberIn(const std::string& digits);
// The text that replaces `digits` after a change: an hour above 23 by its last digit, a
// minute or second of 60 or more by its last digit as two digits, a duration above 86398
// by its last digit. Nothing when the text stands.
std::optional<std::string> CorrectedText(LegacyField field, const std::string& digits);
// The largest value the up-down control gives the field's edit.
unsigned long UpDownMaximum(LegacyField field);
// What a time edit shows for an up-down position.
std::string UpDownText(unsigned long position);

}  // namespace relays
