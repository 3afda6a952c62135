// The entry checks of the section dialogs, free of widgets: how a typed number is read,
// and a table runner that checks numeric fields in a fixed order, stops at the first
// refused entry and stores each accepted value into a scratch copy of the record. The
// dialog shows the refusal (the first failure only) and commits the scratch copy when
// everything passed, so a refused OK changes nothing.
//
// Numbers are read into 64 bits and checked against the field's range before they are
// narrowed to the field's width, so 65537 is refused rather than stored as 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"

namespace clockconfig {

// One refused entry: the box the dialog shows.
struct Refusal {
    std::string text;
    std::string title;
    unsigned flags = 0;  // uikit::MB_... besides OK, topmost and system-modal
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// How a field's text becomes a number.
enum class Reader {
    // Every character a decimal digit; an empty field reads as 0. Anything else is refused
    // with the row's digits text.
    Digits,
    // A leading sign and digits, the rest ignored ("12x" is 12, "" and "x" are 0).
    Leading,
};

// Digits only (empty: 0); nullopt when another character is present. Values too large for
// 64 bits read as INT64_MAX, which no range takes.
std::optional<int64_t> ReadDigits(std::string_view text);
// A leading '+' or '-' and the digits after it; saturates at the 64-bit limits.
int64_t ReadLeadingDecimal(std::string_view text);

// One numeric field: which entered text it is, how it is read, its range, where it is
// stored in the record (little-endian, `width` 1, 2 or 4 bytes; two's complement for
// negative values) and the box of a refusal.
struct NumberField {
    size_t entry;           // index into the texts handed to RunNumberChecks
    Reader reader;
    int64_t minimum;
    int64_t maximum;
    size_t offset;          // in the record
    size_t width;
    const char* title;
    const char* digitsText;  // Reader::Digits: the text for a non-digit
    const char* rangeText;
};

// Checks `fields` in order against `texts` and stores each accepted value into
// `scratch`; the first refused field's box, or nullopt when every field passed. `flags`
// go into the refusal.
std::optional<Refusal> RunNumberChecks(std::span<const NumberField> fields, std::span<const std::string> texts,
                                       corva::ByteSpan scratch, unsigned flags = 0);

// Stores a value that passed its range into `width` little-endian bytes.
bool StoreNumber(corva::ByteSpan record, size_t offset, size_t width, int64_t value);

// The ports the device keeps for its own services: no port setting may take one of them
// (the NTP port, the code-signal repeater's port, a device assignment's port).
bool IsReservedPort(int64_t port);

}  // namespace clockconfig
