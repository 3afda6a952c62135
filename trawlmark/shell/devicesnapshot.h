// The main window's walks of the device list. Each holds CV_DeviceListMutex (1000 ms)
// only to copy or change the list itself, and locks a device object's own mutex only
// after the list mutex is released, as the library's lock order requires.
#pragma once

#include <memory>
#include <vector>

#include "corvalink/netappliance.h"
#include "trawlmark/shell/devicetree.h"

// The line logged when the main window cannot obtain the device-list mutex (one %s:
// the operation).
inline constexpr const char kDeviceListMutexFailure[] = "%s - unexpected failure to to obtain global device list mutex";

// Shares of every listed device, in list order. False (logged with `caller`, `devices`
// empty) when the mutex could not be had.
bool SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller);

// What the tree needs of one device, read under the device's mutex (1000 ms). False when
// that mutex could not be had.
bool SnapshotDevice(CNetAppliance& device, DeviceSnapshot& out);

// Snapshots of every listed device (those whose mutex could not be had are left out).
// False when the list mutex could not be had.
bool SnapshotDevices(std::vector<DeviceSnapshot>& out, const char* caller);

// Discover's preparation of every listed device: its reply events re-armed, its
// transport 0 and its interface none. False when the list mutex could not be had.
bool ResetDevicesForDiscover(const char* caller);

// Takes every device that has not announced itself since Discover re-armed its events
// out of the list and returns them (in list order); their objects live on as long as
// anyone holds them. False when the list mutex could not be had (nothing removed).
bool RemoveUnansweredDevices(std::vector<std::shared_ptr<CNetAppliance>>& removed, const char* caller);

// Asks every device known only from a download-protocol announcement for its
// announcement (CV_Discover on its interface and transport). Returns how many were asked.
int RediscoverDownloadOnlyDevices(const char* caller);

// The number of listed devices (0 when the mutex could not be had).
unsigned DeviceListCount(const char* caller);
