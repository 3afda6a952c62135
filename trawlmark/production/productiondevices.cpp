/*
 * Copies the shared device list under its mutex, so callers can walk the copy unlocked; when the
 * wait fails, the vector stays empty.
 */
#include "trawlmark/production/productiondevices.h"

#include "corvalink/devicelist.h"
#include "corvalink/platform/mutex.h"

namespace production {

bool SnapshotDevices(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller)
{
    devices.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    if (!lock)
        return false;
    devices = CV_DeviceList;
    return true;
}

}  // namespace production
