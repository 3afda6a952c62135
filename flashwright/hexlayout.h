// Laying a decoded module file out over the module's address spaces: what both
// platforms' update machines do with a file before they send it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IntelHexFile;

// One address space of a module: first and last address, both included.
struct AddressSpace {
    uint32_t first = 0;
    uint32_t last = 0;
};
using AddressSpaceList = std::vector<AddressSpace>;

// False, with the reason in `why`, when the decoder found fault with the file, it ended
// without an end-of-file record, or it holds no data records: such a file is never
// programmed, since its CRC would match the corrupt (or empty) image and the device would
// accept it in place of its module.
bool HexFileUsable(const IntelHexFile& hex, std::string& why);

// The log lines that differ between the machines.
struct HexLayoutTexts {
    // Debug_Printf form for a byte outside every space; takes the address (%lx).
    const char* unassignedAddress;
    // Debug_Print form for a gap in the file; takes the line prefix (%s), the address
    // before the gap (%lx), its size (%u) and the image position after it (%lu).
    const char* gap;
    // The space-jump and gap lines start with "(device) ".
    bool namedSteps;
};

enum class HexLayoutResult {
    LaidOut,
    UnassignedAddress,  // a decoded address lies in none of the spaces
    Overlap,            // the spaces overlap and a byte would land past the image
};

struct HexLayout {
    std::vector<uint8_t> image;     // the spaces' bytes one after the other, 0xFF where the file has none
    uint64_t end = 0;               // the position after the last byte laid out
    uint32_t unassignedAddress = 0; // with UnassignedAddress: the address
};

// Lays every byte of `hex` out over `spaces`. A byte's position counts from the first
// decoded address inside its space; a gap in the file moves the position on by its size.
HexLayoutResult LayOutHexImage(const IntelHexFile& hex, const AddressSpaceList& spaces, const std::string& name,
                               const HexLayoutTexts& texts, HexLayout& out);
