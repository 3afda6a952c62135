/*
 * Decides whether a decoded hex file may be used and turns its bytes into one flat image covering
 * a list of address spaces. HexFileUsable only inspects the decoder's findings; LayOutHexImage
 * does not call it, so refusing a faulty file is up to the caller. The layout makes a single pass
 * over the bytes, and its position logic relies on their rising address order.
 */
#include "flashwright/hexlayout.h"

#include "corvalink/debuglog.h"
#include "flashwright/intelhex.h"

bool HexFileUsable(const IntelHexFile& hex, std::string& why)
{
    if (hex.HasErrors()) {
        why = hex.FirstError();
        return false;
    }
    if (!hex.EndOfFileSeen()) {
        why = "no end-of-file record (truncated file?)";
        return false;
    }
    if (hex.IsEmpty()) {
        why = "no data records";
        return false;
    }
    return true;
}

HexLayoutResult LayOutHexImage(const IntelHexFile& hex, const AddressSpaceList& spaces, const std::string& name,
                               const HexLayoutTexts& texts, HexLayout& out)
{
    uint64_t total = 0;
    // Both ends belong to a space, hence the + 1: 0x0000 to 0x7FFF adds 0x8000 bytes. A space with
    // last below first adds nothing.
    for (const AddressSpace& space : spaces)
        total += space.last >= space.first ? static_cast<uint64_t>(space.last - space.first) + 1 : 0;
    const uint32_t lowest = hex.LowestAddress();
    Debug_Print(5, "(%s) hex file starting address=%lx, ending address=%lx, vector storage size=%lu", name.c_str(),
                static_cast<unsigned long>(lowest), static_cast<unsigned long>(hex.HighestAddress()),
                static_cast<unsigned long>(total));
    out.image.assign(static_cast<size_t>(total), 0xFF);
    out.end = 0;
    out.unassignedAddress = 0;
    const std::string prefix = texts.namedSteps ? "(" + name + ") " : std::string();

    // Walk the bytes in address order.
    size_t current = 0;
    uint64_t base = 0;
    uint64_t position = 0;
    uint32_t previous = lowest;
    HexLayoutResult result = HexLayoutResult::LaidOut;
    hex.ForEachByte([&](uint32_t address, uint8_t value) {
        size_t index = spaces.size();
        uint64_t spaceBase = 0;
        // The first matching space wins, and spaceBase ends up as the summed size of the spaces
        // listed before it.
        for (size_t i = 0; i < spaces.size(); ++i) {
            if (address >= spaces[i].first && address <= spaces[i].last) {
                index = i;
                break;
            }
            spaceBase += static_cast<uint64_t>(spaces[i].last - spaces[i].first) + 1;
        }
        if (index == spaces.size()) {
            Debug_Printf(texts.unassignedAddress, static_cast<unsigned long>(address));
            out.unassignedAddress = address;
            result = HexLayoutResult::UnassignedAddress;
            return false;
        }
        if (index != current) {
            Debug_Print(5, "%saddress space jump: lastaddr = %lx, current address = %lx, vector position = %lu",
                        prefix.c_str(), static_cast<unsigned long>(previous), static_cast<unsigned long>(address),
                        static_cast<unsigned long>(spaceBase));
            current = index;
            // Starting at 0 with previous set to this address means the distance from the space's
            // start to its first byte is not counted as a gap.
            position = 0;
            previous = address;
        }
        base = spaceBase;
        if (address - previous > 1) {
            // With previous 0x10F and address 0x120 the gap is 16 bytes, which stay 0xFF in the
            // image.
            const uint32_t gap = address - previous - 1;
            position += gap;
            Debug_Print(5, texts.gap, prefix.c_str(), static_cast<unsigned long>(previous), static_cast<unsigned>(gap),
                        static_cast<unsigned long>(base + position));
        }
        if (base + position >= out.image.size()) {
            // Only a list whose spaces overlap can get here; never write past the image.
            result = HexLayoutResult::Overlap;
            return false;
        }
        out.image[static_cast<size_t>(base + position)] = value;
        ++position;
        previous = address;
        return true;
    });
    out.end = base + position;
    return result;
}
