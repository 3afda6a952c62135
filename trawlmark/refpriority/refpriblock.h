// The reference priorities of a newer-platform device: the 148-byte block
// `TRHMREFPRI_CFG`, twelve 12-byte entries from byte 4 in priority order (entry 0
// highest). An entry's byte 0 is its reference type, byte 1 its flags (bit 0: allowed);
// bytes 2-11 travel with it when it moves.
//
// Only the six selectable references are listed; oscillators and empty entries are not.
// Each listed row keeps the number of its entry (RefPriRows), and a move swaps the two
// entries the neighbouring rows stand for, so an unlisted entry lying between listed ones
// stays where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"

namespace reference {

constexpr size_t kRefPriBlockSize = 148;
constexpr size_t kRefPriEntryFirst = 4;
constexpr size_t kRefPriEntrySize = 12;
constexpr size_t kRefPriEntryCount = 12;
constexpr size_t kRefPriFlagsAt = 1;  // inside an entry
constexpr uint8_t kRefPriAllowed = 0x01;

// "NTP" (3), "TIMECODE" (4), "GNSS" (5), "NMEA" (6), "PTP" (7), "SYNC IN" (8); null for
// any other type.
const char* RefPriTypeName(uint8_t type);

struct RefPriRow {
    size_t entry;      // the entry the row stands for
    std::string name;  // its reference's name
};
// The listed references, top first.
std::vector<RefPriRow> RefPriRows(corva::ConstByteSpan block);

bool RefPriIsAllowed(corva::ConstByteSpan block, size_t entry);
// Sets or clears the allowed bit; the other flag bits stay.
void SetRefPriAllowed(corva::ByteSpan block, size_t entry, bool allowed);

// Moves row `row` of `rows` one place up (step < 0) or down (step > 0): swaps the two
// entries the rows stand for and the rows' names. False, and nothing changed, at the top
// or the bottom, for a step of 0 or a row out of range.
bool MoveRefPriRow(corva::ByteSpan block, std::vector<RefPriRow>& rows, size_t row, int step);

}  // namespace reference
