// The first-platform master clock the classic PTP dialog tests start from: PTP enabled
// under the default E2E profile, as the device object holds it once its PTP record came.
#pragma once

#include <algorithm>
#include <array>
#include <memory>

#include "corvalink/tzk1000.h"
#include "trawlmark/ptp/ptpclassic.h"

namespace ptptest {

inline constexpr std::array<uint8_t, 6> kE2e = {0x00, 0x1B, 0x19, 0x00, 0x01, 0x00};

// An HVL5000 (family 2063; device id 2 is its PTP model) unless another family and
// device id are given.
inline std::shared_ptr<CTzk1000NetAppliance> Clock(std::array<uint8_t, 3> firmware = {5, 22, 4},
                                                   uint32_t family = 2063, uint32_t deviceId = 2)
{
    namespace mp = reference::miscptp;
    auto d = std::make_shared<CTzk1000NetAppliance>(family);
    d->DeviceId = deviceId;
    d->DeviceName = "lab clock";
    d->FirmwareVersion = firmware;
    auto& m = d->MiscCfg;
    m[mp::kTwoStep] = 1;
    m[mp::kPriority1] = 128;
    m[mp::kPriority2] = 129;
    m[mp::kDomain] = 4;
    m[mp::kLogAnnounce] = 1;
    m[mp::kLogSync] = 0;
    m[mp::kAnnounceReceiptTimeout] = 3;
    m[mp::kDelayMechanism] = 1;
    std::copy(kE2e.begin(), kE2e.end(), m.begin() + mp::kProfileId);
    m[mp::kEnableState] = mp::kEnabled;
    m[mp::kEnableMode] = 2;
    m[mp::kTransport] = 1;
    m[mp::kOriginTimestamp] = 3;
    d->IgmpCfg[0] = 3;
    return d;
}

}  // namespace ptptest
