// Values that the devices themselves define and that the library and the device
// simulator must agree on. The built-in values here are our defaults; a site that
// knows its devices' values overrides them at start-up from a settings file
// (LoadDeviceConstants), without rebuilding.
//
// The simulator uses the defaults straight from this header (it needs no library
// code for that); the library reads the live values through the functions below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corva {

constexpr size_t kScramblerTableSize = 17;
using ScramblerTableBytes = std::array<uint8_t, kScramblerTableSize>;

// The table of the packet scrambler (see ScramblePacket).
inline constexpr ScramblerTableBytes kDefaultScramblerTable = {
    0x3C, 0xA7, 0x51, 0xE9, 0x0D, 0x86, 0x72, 0xBF, 0x14,
    0xD3, 0x68, 0x2E, 0x95, 0xC1, 0x4B, 0xF0, 0x7A,
};

// The guard word at the start of most encrypted newer-platform request payloads. Some
// messages carry it least significant byte first, others most significant first, so
// the value reads the same in either byte order (bytes 5A A5 A5 5A).
inline constexpr uint32_t kDefaultCmdGuardWord = 0x5AA5A55Au;

// The live scrambler table: the default unless a settings file replaced it.
const ScramblerTableBytes& ScramblerTable();

// Reads overrides from an INI file, e.g.
//   [protocol]
//   scrambler=3CA751E90D8672BF14D3682E95C14BF07A
// (34 hexadecimal digits; blanks between digits are allowed). Keys that are absent
// keep their current values. All values are checked before any is applied: on
// failure nothing changes, false is returned and `error` (when given) says why.
// Call it at start-up, before any other thread uses the library.
bool LoadDeviceConstants(const std::string& path, std::string* error = nullptr);

// Back to the built-in values (start-up and tests).
void ResetDeviceConstants();

}  // namespace corva
