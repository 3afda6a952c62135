/*
 * Holds the process-wide list of device objects and finds them by MAC address. The class keeps the
 * objects in order, a parallel array of address keys, and a map from key to position; it takes no
 * lock itself. The free functions wrap it with CV_DeviceListMutex and return a negative code when
 * the lock is not obtained, while the Locked variants expect the caller to hold it.
 */
#include "corvalink/devicelist.h"

#include <algorithm>
#include <cstring>

CV_DeviceListType CV_DeviceList;
corva::TimedMutex CV_DeviceListMutex;

// Packs the six bytes into the low 48 bits, first byte highest: 02:51:56:00:00:01 becomes
// 0x025156000001.
uint64_t CV_DeviceListType::KeyOf(const uint8_t* mac)
{
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | mac[i];
    return key;
}

void CV_DeviceListType::push_back(value_type device)
{
    if (device)
        push_back(device, device->MacAddress);
}

void CV_DeviceListType::push_back(value_type device, const corva::MacAddress& mac)
{
    if (!device)
        return;
    const uint64_t key = KeyOf(mac.data());
    // Runs before the append, so the current size is the new object's position. try_emplace keeps
    // an existing entry: with duplicate addresses both objects are listed, but Find returns the
    // earlier one.
    byMac_.try_emplace(key, items_.size());
    items_.push_back(std::move(device));
    keys_.push_back(key);
}

void CV_DeviceListType::clear()
{
    items_.clear();
    keys_.clear();
    byMac_.clear();
}

bool CV_DeviceListType::Remove(const value_type& device)
{
    const auto it = std::find(items_.begin(), items_.end(), device);
    if (!device || it == items_.end())
        return false;
    // keys_ must lose the same position as items_, and the offset has to be worked out before
    // erasing from items_ invalidates `it`.
    keys_.erase(keys_.begin() + (it - items_.begin()));
    items_.erase(it);
    Reindex();
    return true;
}

// Removal shifts later positions, so the map is rebuilt from keys_. Going from the front lets the
// first of several equal addresses win, and a duplicate becomes findable once the earlier one is
// gone.
void CV_DeviceListType::Reindex()
{
    byMac_.clear();
    byMac_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i)
        byMac_.try_emplace(keys_[i], i);
}

CV_DeviceListType::value_type CV_DeviceListType::Find(const uint8_t* mac) const
{
    if (!mac)
        return nullptr;
    const auto it = byMac_.find(KeyOf(mac));
    return it == byMac_.end() ? nullptr : items_[it->second];
}

// Changes the key the object is found under, not its position or its own MacAddress.
bool CV_DeviceListType::Relist(const value_type& device, const corva::MacAddress& mac)
{
    const auto it = std::find(items_.begin(), items_.end(), device);
    if (!device || it == items_.end())
        return false;
    keys_[static_cast<size_t>(it - items_.begin())] = KeyOf(mac.data());
    Reindex();
    return true;
}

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

// Returns -1 for a null device and -2 when either mutex could not be obtained; in both cases
// nothing is listed.
int CV_InsertItem(std::shared_ptr<CNetAppliance> device)
{
    if (!device)
        return -1;
    corva::MacAddress mac;
    {
        // Taken and let go before the list mutex: the two are never held together.
        corva::TimedLock objectLock(device->Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
        if (!objectLock)
            return -2;
        mac = device->MacAddress;
    }
    // A second reference, because `device` is moved into the list below and MarkChanged is called
    // after the list is unlocked.
    const std::shared_ptr<CNetAppliance> listed = device;
    {
        corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE,
                              "CV_InsertItem");
        if (!lock)
            return -2;
        CV_DeviceList.push_back(std::move(device), mac);
    }
    // A watcher that has seen every listed object looks again: the list has one more.
    listed->MarkChanged();
    return 0;
}

std::shared_ptr<CNetAppliance> CV_FindDeviceLocked(const uint8_t* mac)
{
    return CV_DeviceList.Find(mac);
}

// Returns 0 even when nothing matches, so the caller must test `device` for null; -3 means the
// list could not be locked.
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
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
    if (!lock)
        return -1;
    // The caller still holds `device`, so the object is not destroyed while the list is
    // locked.
    return CV_DeviceList.Remove(device) ? 0 : 1;
}

// Returns 1 when the device is null or not listed.
int CV_RelistDevice(const std::shared_ptr<CNetAppliance>& device, const corva::MacAddress& mac, const char* caller)
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
    if (!lock)
        return -1;
    return CV_DeviceList.Relist(device, mac) ? 0 : 1;
}

int CV_SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller)
{
    // Emptied before locking, so references dropped here are not released under the list mutex,
    // and a failed call leaves the vector empty.
    devices.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, caller);
    if (!lock)
        return -1;
    devices = CV_DeviceList;
    return 0;
}
