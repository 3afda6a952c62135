// The device object: one per device heard on any interface, kept in CV_DeviceList.
#pragma once

#include <cstdint>

#include "corvalink/bytefields.h"
#include "corvalink/platform/mutex.h"

class CNetAppliance {
public:
    CNetAppliance() = default;
    explicit CNetAppliance(uint32_t familyId) : FamilyId(familyId) {}
    virtual ~CNetAppliance();
    CNetAppliance(const CNetAppliance&) = delete;
    CNetAppliance& operator=(const CNetAppliance&) = delete;

    corva::MacAddress MacAddress{};
    uint32_t FamilyId = 0;
    uint32_t DeviceId = 0;

    // Held by the reply thread while it hands a packet to the object.
    corva::RecursiveTimedMutex Mutex;
};
