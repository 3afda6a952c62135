// Master-clock device objects for the panel and launcher tests: family, device id,
// firmware, announcement flags, the newer platform's options and the CFG_1 module slots
// and serial number, set field by field as the device would report them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/moduletable.h"

namespace paneltest {

struct DeviceSetup {
    uint32_t family = 2063;
    uint32_t deviceId = 0;
    std::array<uint8_t, 3> firmware{5, 11, 58};
    uint8_t announceFlags = 0;
    bool newer = false;
    std::array<uint8_t, 2> options{};
    // (slot, module type); the variant byte is 0.
    std::vector<std::pair<size_t, uint8_t>> modules;
    uint32_t serial = 0;
};

inline std::unique_ptr<CTzk1000NetAppliance> MakeDevice(const DeviceSetup& setup)
{
    std::unique_ptr<CTzk1000NetAppliance> device;
    if (setup.newer) {
        auto newer = std::make_unique<CTarnholmNetAppliance>(2072);
        newer->TarnholmOptions[0] = setup.options[0];
        newer->TarnholmOptions[1] = setup.options[1];
        device = std::move(newer);
    } else {
        device = std::make_unique<CTzk1000NetAppliance>(2063);
    }
    // Set after construction: the panel's family rows include ids the class table maps
    // elsewhere (4) and ids it does not know.
    device->FamilyId = setup.family;
    device->DeviceId = setup.deviceId;
    device->FirmwareVersion = setup.firmware;
    device->AnnounceFlagsByte = setup.announceFlags;
    device->ModelName = "Model";
    device->DeviceName = "yard";
    for (auto [slot, type] : setup.modules)
        corva::setLe16(device->Cfg1, clockconfig::kModuleTableAt + slot * clockconfig::kModuleSlotSize,
                       static_cast<uint16_t>(type << 8));
    corva::setLe32(device->Cfg1, 0, setup.serial);
    return device;
}

}  // namespace paneltest
