// The list of device objects heard so far, shared by the reply thread and the programs.
//
// The list holds shared_ptrs: whoever still uses an object that a discovery run or the
// shut-down removes from the list (a dialog, the reply thread) keeps it alive until it
// lets go.
#pragma once

#include <memory>
#include <vector>

#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"

extern std::vector<std::shared_ptr<CNetAppliance>> CV_DeviceList;
extern corva::TimedMutex CV_DeviceListMutex;

constexpr uint32_t CV_DEVICE_LIST_WAIT_MS = 1000;

// Empties the list under its mutex (1000 ms). 0, or -1 when the mutex could not be had.
int CV_DestroyList();
// The same for a caller that already holds CV_DeviceListMutex.
void CV_DestroyListLocked();

// Appends a device object under the list mutex (1000 ms). 0, -1 for no object, -2 when
// the mutex could not be had.
int CV_InsertItem(std::shared_ptr<CNetAppliance> device);
