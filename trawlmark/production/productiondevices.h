// What the production windows share: a copy of the device list taken under its mutex,
// and the texts they put into widgets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "corvalink/netappliance.h"

namespace production {

// The list mutex wait failed: the caller's name goes into the line.
inline constexpr const char kDeviceListMutexFailure[] = "%s - unexpected failure to obtain device list mutex";

// Shares of every listed device in list order, taken under the device-list mutex (1000 ms);
// false (logged with `caller`, `devices` empty) when the mutex could not be had. The
// objects are read afterwards under their own mutexes, never under the list's.
bool SnapshotDevices(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller);

inline QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace production
