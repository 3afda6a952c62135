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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"

// The listed objects in order of creation, with an index by MAC address, so that the
// reply thread finds the sender of each packet in constant time however many devices are
// listed. Read it like a vector; change it only through its members, which keep the
// index. An object is found by the MAC address it was listed under; one that takes
// another address (a new unit on a USB port, given its own by the update program) is
// listed again under that one (Relist).
class CV_DeviceListType {
public:
    using value_type = std::shared_ptr<CNetAppliance>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const value_type& operator[](size_t i) const { return items_[i]; }
    const value_type& front() const { return items_.front(); }
    const value_type& back() const { return items_.back(); }
    operator const std::vector<value_type>&() const { return items_; }

    // Appends `device` (none is ignored) under the MAC address `mac` (by default its
    // own: only for an object no other thread can reach yet). A second object of a listed
    // MAC address is listed too, but Find gives the first one.
    void push_back(value_type device);
    void push_back(value_type device, const corva::MacAddress& mac);
    void clear();
    // Takes `device` out; false when it is not listed.
    bool Remove(const value_type& device);
    // Takes out every object for which `keep` is false and appends it to `removed`; the
    // others keep their order.
    template <class Keep>
    void RemoveIf(Keep keep, std::vector<value_type>& removed)
    {
        std::vector<value_type> kept;
        std::vector<uint64_t> keptKeys;
        kept.reserve(items_.size());
        keptKeys.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            if (keep(items_[i])) {
                kept.push_back(std::move(items_[i]));
                keptKeys.push_back(keys_[i]);
            } else {
                removed.push_back(std::move(items_[i]));
            }
        }
        items_ = std::move(kept);
        keys_ = std::move(keptKeys);
        Reindex();
    }
    // The first listed object whose MAC address is the 6 bytes at `mac`, or none.
    value_type Find(const uint8_t* mac) const;
    // Lists `device` under the MAC address `mac` from now on, in its place; false when it
    // is not listed.
    bool Relist(const value_type& device, const corva::MacAddress& mac);

private:
    static uint64_t KeyOf(const uint8_t* mac);
    void Reindex();

    std::vector<value_type> items_;
    // Each object's MAC address as it was listed: the index never reads a listed object,
    // whose fields the reply thread writes under the object's own mutex.
    std::vector<uint64_t> keys_;
    std::unordered_map<uint64_t, size_t> byMac_;  // MAC -> position of its first object
};

extern CV_DeviceListType CV_DeviceList;
extern corva::TimedMutex CV_DeviceListMutex;

constexpr uint32_t CV_DEVICE_LIST_WAIT_MS = 1000;

// The line logged when a caller cannot obtain the list mutex (one %s: the caller).
inline constexpr const char CV_DEVICE_LIST_MUTEX_FAILURE[] = "%s - unexpected failure to obtain global device list mutex";

// Empties the list under its mutex (1000 ms). 0, or -1 when the mutex could not be had.
int CV_DestroyList();
// The same for a caller that already holds CV_DeviceListMutex.
void CV_DestroyListLocked();

// Appends a device object under the list mutex (1000 ms); its MAC address is read first,
// under the object's own mutex (the reply thread may be storing an announcement in it).
// 0, -1 for no object, -2 when either mutex could not be had.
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

// Lists `device` under the MAC address `mac` from now on, under the list mutex (1000 ms),
// once the caller has given the object that address under the object's own mutex: a
// device that takes a new address is found by it from then on, and by its old one no
// more. 0, 1 when it is not listed, -1 when the mutex could not be had (logged with
// `caller`).
int CV_RelistDevice(const std::shared_ptr<CNetAppliance>& device, const corva::MacAddress& mac, const char* caller);

// A copy of the list (shares of every listed object, in list order), for walks that must
// not hold the list mutex while they work on the objects. 0, or -1 when the mutex could
// not be had (logged with `caller`; `devices` is then empty).
int CV_SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller);
