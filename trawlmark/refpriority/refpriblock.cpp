/*
 * Lists, flags and reorders reference entries directly inside the caller's block, keeping no copy.
 * RefPriRows comes first: its rows carry the entry numbers that the flag functions take and by
 * which MoveRefPriRow finds the bytes to swap. A move updates the rows together with the block, so
 * the list need not be built again.
 */
#include "trawlmark/refpriority/refpriblock.h"

#include <array>
#include <utility>

namespace reference {

namespace {

constexpr size_t kTypeAt = 0;

size_t EntryAt(size_t entry)
{
    return kRefPriEntryFirst + entry * kRefPriEntrySize;
}

}  // namespace

const char* RefPriTypeName(uint8_t type)
{
    switch (type) {
    case 3:
        return "NTP";
    case 4:
        return "TIMECODE";
    case 5:
        return "GNSS";
    case 6:
        return "NMEA";
    case 7:
        return "PTP";
    case 8:
        return "SYNC IN";
    default:
        return nullptr;
    }
}

std::vector<RefPriRow> RefPriRows(corva::ConstByteSpan block)
{
    std::vector<RefPriRow> rows;
    for (size_t entry = 0; entry < kRefPriEntryCount; ++entry) {
        if (!corva::Fits(block, EntryAt(entry), kRefPriEntrySize))
            break;
        // An entry whose type has no name gets no row but still counts, so row and entry numbers
        // can differ.
        if (const char* name = RefPriTypeName(corva::u8(block, EntryAt(entry) + kTypeAt)))
            rows.push_back({entry, name});
    }
    return rows;
}

bool RefPriIsAllowed(corva::ConstByteSpan block, size_t entry)
{
    return (corva::u8(block, EntryAt(entry) + kRefPriFlagsAt) & kRefPriAllowed) != 0;
}

void SetRefPriAllowed(corva::ByteSpan block, size_t entry, bool allowed)
{
    const size_t at = EntryAt(entry) + kRefPriFlagsAt;
    const uint8_t flags = corva::u8(block, at);
    corva::setU8(block, at, allowed ? flags | kRefPriAllowed : flags & ~kRefPriAllowed);
}

bool MoveRefPriRow(corva::ByteSpan block, std::vector<RefPriRow>& rows, size_t row, int step)
{
    if (row >= rows.size() || step == 0 || (step < 0 && row == 0) || (step > 0 && row + 1 >= rows.size()))
        return false;
    const size_t other = step < 0 ? row - 1 : row + 1;
    const size_t a = EntryAt(rows[row].entry), b = EntryAt(rows[other].entry);
    if (!corva::Fits(block, a, kRefPriEntrySize) || !corva::Fits(block, b, kRefPriEntrySize))
        return false;
    std::array<uint8_t, kRefPriEntrySize> held{};
    corva::getBytes(block, a, held.data(), held.size());
    corva::setBytes(block, a, block.data() + b, kRefPriEntrySize);
    corva::setBytes(block, b, held.data(), held.size());
    // Only the names change places; each row keeps its entry number. With rows for entries 0 and
    // 2, moving row 1 up swaps bytes 28-39 with bytes 4-15 and leaves entry 1 alone.
    std::swap(rows[row].name, rows[other].name);
    return true;
}

}  // namespace reference
