/*
 * Copies shared pointers out of the global device list under its mutex, then works on the devices
 * one at a time under their own mutexes. The shares keep each object alive after the list is
 * unlocked, even if another thread delists it meanwhile. Reply events carry the state between the
 * steps: the reset re-arms them, and the later walks read them to tell which devices have
 * answered.
 */
#include "trawlmark/shell/devicesnapshot.h"

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"

#include <algorithm>

namespace {

// USB is tested first, so an interface with both flags set counts as UsbSerial.
DeviceInterfaceKind KindOf(const CNetInterface* intf)
{
    if (!intf)
        return DeviceInterfaceKind::None;
    if (intf->isUSB)
        return DeviceInterfaceKind::UsbSerial;
    if (intf->isSerial)
        return DeviceInterfaceKind::TrueSerial;
    return DeviceInterfaceKind::Network;
}

}  // namespace

bool SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller)
{
    devices.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    if (!lock)
        return false;
    devices = CV_DeviceList;
    return true;
}

// On failure the three event fields are already written and the rest are not, so a caller must
// discard `out`, as SnapshotDevices does.
bool SnapshotDevice(CNetAppliance& device, DeviceSnapshot& out)
{
    // The events lock themselves; only the fields need the device's mutex.
    out.announced = device.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet();
    out.downloadAnnounced = device.ReplyEvents[CV_DL_KEY_ANNOUNCE].IsSet();
    out.ready = device.IsReady();
    corva::TimedLock lock(device.Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
    if (!lock)
        return false;
    out.family = device.FamilyId;
    out.product = device.DeviceId;
    out.shortId = device.ShortId;
    out.familyGroupName = device.FamilyGroupName;
    out.modelDescription = device.ModelDescription;
    out.deviceName = device.DeviceName;
    out.ipAddress = device.IpAddress;
    // The interface is read only while the mutex is held and reduced to a kind, so the tree code
    // needs no pointer to it.
    out.interfaceKind = KindOf(device.Interface);
    out.transport = device.Transport;
    out.firmware = device.FirmwareVersion;
    return true;
}

bool SnapshotDevices(std::vector<DeviceSnapshot>& out, const char* caller)
{
    out.clear();
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return false;
    out.reserve(devices.size());
    for (const auto& device : devices) {
        DeviceSnapshot s;
        // A busy device is skipped without failing the walk, so true does not promise one snapshot
        // per listed device.
        if (SnapshotDevice(*device, s))
            out.push_back(std::move(s));
    }
    return true;
}

bool ResetDevicesForDiscover(const char* caller)
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return false;
    for (const auto& device : devices) {
        // Done before the lock, so a device that turns out busy is still re-armed but keeps its
        // old transport and interface.
        device->ResetReplyEvents();
        corva::TimedLock lock(device->Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
        if (!lock) {
            Debug_Printf("%s: device %s busy, its transport was not reset", caller, device->GetDeviceIdText().c_str());
            continue;
        }
        device->Transport = TRANSPORT_KIND_NONE;
        device->Interface = nullptr;
    }
    return true;
}

bool RemoveUnansweredDevices(std::vector<std::shared_ptr<CNetAppliance>>& removed, const char* caller)
{
    removed.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    if (!lock)
        return false;
    // Both halves keep their order: with A and C announced, A B C D leaves A C listed and returns
    // B D. A download announcement alone does not keep a device listed.
    auto keep = std::stable_partition(CV_DeviceList.begin(), CV_DeviceList.end(), [](const auto& device) {
        return device->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet();
    });
    removed.assign(keep, CV_DeviceList.end());
    CV_DeviceList.erase(keep, CV_DeviceList.end());
    return true;
}

int RediscoverDownloadOnlyDevices(const char* caller)
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return 0;
    int asked = 0;
    for (const auto& device : devices) {
        if (!device->ReplyEvents[CV_DL_KEY_ANNOUNCE].IsSet() || device->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet())
            continue;
        CNetInterface* intf = nullptr;
        CV_Transport transport = 0;
        {
            // The inner scope releases the device's mutex before CV_Discover is called.
            corva::TimedLock lock(device->Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
            if (!lock)
                continue;
            intf = device->Interface;
            transport = device->Transport;
        }
        CV_Discover(intf, transport, device.get());
        ++asked;
    }
    return asked;
}

// A result of 0 can mean an empty list or a lock that was not obtained.
unsigned DeviceListCount(const char* caller)
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    return lock ? static_cast<unsigned>(CV_DeviceList.size()) : 0u;
}
