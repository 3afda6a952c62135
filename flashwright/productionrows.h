// What the production database's answers mean to the program, kept free of the database
// client so that every answer a server could give can be tried without one: the value of a
// fetched column, and the day's serial number that the record ids of the serial-number
// pool give. The database class runs the statements and reports; these only read.
#pragma once

#include "corvalink/bytefields.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace production {

// Large enough for every column the operations read (MAC text, record ids); a longer
// value arrives cut and its full length is known.
constexpr unsigned long kResultBufferSize = 64;

// One result row: every column as text, NULL as no value.
using DbRow = std::vector<std::optional<std::string>>;

// The value of one fetched column: no value for NULL, else the bytes the buffer of
// `bufferSize` received (a longer value arrives cut to the buffer, whatever its full
// `length`).
std::optional<std::string> FetchedValue(const char* buffer, unsigned long length, bool isNull, size_t bufferSize);

// A record id as the pool holds it: decimal digits only, small enough to go back to the
// server as a signed 64-bit number with the day's block above it. NULL reads as 0.
std::optional<unsigned long long> RecordIdOf(const std::optional<std::string>& value);

// The serial number that the day's record ids give (the select of the ids of today,
// highest first, right after this station inserted its own row, which has the highest id).
struct NextSerial {
    enum Outcome {
        Taken,         // `id` becomes the row's id, `accession` its number
        DayExhausted,  // the day's block of 1000 ids is used up: no number today
        BadId,         // a record id that is no number (`badText`)
        IdTooLarge,    // a record id of digits only, too large to be used (`badText`)
        NoRows,        // nothing came back
    } outcome = NoRows;
    unsigned long long highest = 0;  // the inserted row's id, as the server gave it
    unsigned long long id = 0;       // the id the row is given
    unsigned accession = 0;          // 1-999
    bool purgeNeeded = false;        // the ids ran past what the pool is meant to hold
    std::string badText;
};
NextSerial NextSerialFromIds(const std::vector<DbRow>& rows);

// Six bytes as "XX:XX:XX:XX:XX:XX" (upper case).
std::string MacText(const corva::MacAddress& mac);
// The pool's text of an address: six two-digit hexadecimal numbers joined by colons;
// false (`mac` untouched) for anything else.
bool ParseMacText(const std::string& text, corva::MacAddress& mac);

// The serial number's text YYDDDNNN of two-digit year, three-digit day and accession.
std::string SerialText(int yy, int ddd, unsigned accession);

}  // namespace production
