#include "corvalink/devicelist.h"

#include <algorithm>
#include <cstring>

std::vector<std::shared_ptr<CNetAppliance>> CV_DeviceList;
corva::TimedMutex CV_DeviceListMutex;

void CV_DestroyListLocked()
{
    // Objects still held elsewhere live on until their last holder lets go.
    CV_DeviceList.clear();
}

int CV_DestroyList()
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS,
                          "%s: unexpected failure to obtain global device list mutex", "CV_DestroyList");
    if (!lock)
        return -1;
    CV_DestroyListLocked();
    return 0;
}

int CV_InsertItem(std::shared_ptr<CNetAppliance> device)
{
    if (!device)
        return -1;
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, "CV_InsertItem");
    if (!lock)
        return -2;
    CV_DeviceList.push_back(std::move(device));
    return 0;
}

std::shared_ptr<CNetAppliance> CV_FindDeviceLocked(const uint8_t* mac)
{
    if (!mac)
        return nullptr;
    for (const auto& device : CV_DeviceList)
        if (device && std::memcmp(device->MacAddress.data(), mac, device->MacAddress.size()) == 0)
            return device;
    return nullptr;
}

int CV_FindDevice(const uint8_t* mac, std::shared_ptr<CNetAppliance>& device, const char* caller)
{
    device.reset();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
    if (!lock)
        return -3;
    device = CV_FindDeviceLocked(mac);
    return 0;
}

int CV_RemoveDevice(const std::shared_ptr<CNetAppliance>& device, const char* caller)
{
    // The removed share is dropped only after the mutex is released, so that an object
    // destroyed here is not destroyed while the list is locked.
    std::shared_ptr<CNetAppliance> removed;
    {
        corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
        if (!lock)
            return -1;
        const auto it = std::find(CV_DeviceList.begin(), CV_DeviceList.end(), device);
        if (!device || it == CV_DeviceList.end())
            return 1;
        removed = std::move(*it);
        CV_DeviceList.erase(it);
    }
    return 0;
}

int CV_SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller)
{
    devices.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
    if (!lock)
        return -1;
    devices = CV_DeviceList;
    return 0;
}
