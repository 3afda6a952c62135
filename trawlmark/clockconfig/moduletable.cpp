/*
 * Decodes the module slot table straight from the CFG_1 bytes on each call and keeps no state.
 */
#include "trawlmark/clockconfig/moduletable.h"

#include "corvalink/bytefields.h"

namespace clockconfig {

uint16_t ModuleCode(const Cfg1Bytes& cfg1, size_t slot)
{
    // Slot 2 is read at 4 + 2 * 12 = 28; a slot past 5 gives 0, the empty code.
    return slot < kModuleSlotCount ? corva::le16(cfg1, kModuleTableAt + slot * kModuleSlotSize) : 0;
}

uint8_t ModuleTypeAt(const Cfg1Bytes& cfg1, size_t slot)
{
    return static_cast<uint8_t>(ModuleCode(cfg1, slot) >> 8);
}

bool IsEmptyModule(uint8_t type)
{
    return type == MODULE_EMPTY || type == MODULE_EMPTY_ERASED;
}

std::optional<size_t> FindModule(const Cfg1Bytes& cfg1, uint8_t type)
{
    for (size_t slot = 0; slot < kModuleSlotCount; ++slot)
        if (ModuleTypeAt(cfg1, slot) == type)
            return slot;
    return std::nullopt;
}

}  // namespace clockconfig
