// The list of device objects heard so far, shared by the reply thread and the programs.
//
// The list holds shared_ptrs, in order of creation, at most one object per MAC address.
// Whoever still uses an object that a discovery run or the shut-down removes from the
// list (a dialog, a worker, the reply thread between locating a device and dispatching
// its packet) holds a share of it and keeps it alive until it lets go; nobody holds a
// raw pointer across a release of CV_DeviceListMutex.
//
// Every user of the list waits at most 1000 ms for CV_DeviceListMutex. The list mutex is
// never held while a device object's mutex is taken: find, release, then lock the object.
#pragma once

#include <memory>
#include <vector>

#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"

extern std::vector<std::shared_ptr<CNetAppliance>> CV_DeviceList;
extern corva::TimedMutex CV_DeviceListMutex;

constexpr uint32_t CV_DEVICE_LIST_WAIT_MS = 1000;

// The line logged when a caller cannot obtain the list mutex (one %s: the caller).
inline constexpr const char CV_DEVICE_LIST_MUTEX_FAILURE[] = "%s - unexpected failure to obtain global device list mutex";

// Empties the list under its mutex (1000 ms). 0, or -1 when the mutex could not be had.
int CV_DestroyList();
// The same for a caller that already holds CV_DeviceListMutex.
void CV_DestroyListLocked();

// Appends a device object under the list mutex (1000 ms). 0, -1 for no object, -2 when
// the mutex could not be had.
int CV_InsertItem(std::shared_ptr<CNetAppliance> device);

// The listed object whose MAC address equals the 6 bytes at `mac`, or none. The caller
// holds CV_DeviceListMutex.
std::shared_ptr<CNetAppliance> CV_FindDeviceLocked(const uint8_t* mac);
// The same under the list mutex (1000 ms): 0 with `device` set to the object or to none;
// -3 when the mutex could not be had (logged with `caller`).
int CV_FindDevice(const uint8_t* mac, std::shared_ptr<CNetAppliance>& device, const char* caller);

// Takes `device` out of the list under its mutex (1000 ms). The object lives on while
// anyone else holds it. 0 removed, 1 not listed, -1 the mutex could not be had (logged
// with `caller`).
int CV_RemoveDevice(const std::shared_ptr<CNetAppliance>& device, const char* caller);

// A copy of the list (shares of every listed object, in list order), for walks that must
// not hold the list mutex while they work on the objects. 0, or -1 when the mutex could
// not be had (logged with `caller`; `devices` is then empty).
int CV_SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller);
