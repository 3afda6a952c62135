// The module slots of a master clock's CFG_1 (bytes 4-75): six 12-byte slots, each
// starting with a 16-bit little-endian module code whose high byte is the module's type
// and whose low byte is its variant. Read by the device panel, the input and output
// launchers and the module dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvalink/tzk1000.h"

namespace clockconfig {

enum ModuleType : uint8_t {
    MODULE_EMPTY = 0,
    MODULE_TC_GENERATOR = 1,
    MODULE_TC_READER = 2,
    MODULE_GNSS_RECEIVER = 3,
    MODULE_HSO = 4,
    MODULE_PPO = 5,
    MODULE_EMPTY_ERASED = 0xFF,
};

constexpr size_t kModuleSlotCount = 6;
constexpr size_t kModuleTableAt = 4;
constexpr size_t kModuleSlotSize = 12;

using Cfg1Bytes = std::array<uint8_t, CTzk1000NetAppliance::kCfg1Size>;

// The 16-bit module code of `slot` (0-5).
uint16_t ModuleCode(const Cfg1Bytes& cfg1, size_t slot);
// The type (high byte of the code) of `slot`; 0 and 0xFF mean an empty slot.
uint8_t ModuleTypeAt(const Cfg1Bytes& cfg1, size_t slot);
bool IsEmptyModule(uint8_t type);
// The first slot that holds a module of `type`, if any.
std::optional<size_t> FindModule(const Cfg1Bytes& cfg1, uint8_t type);

}  // namespace clockconfig
