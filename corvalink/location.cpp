#include "corvalink/location.h"

#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/platform/clock.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"

std::atomic<size_t> CV_MaxDevices{CV_DEFAULT_MAX_DEVICES};

namespace {

constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
constexpr uint32_t kCopyLockMs = 1000;
// A full list is reported at most this often, whatever the number of refused senders.
constexpr uint64_t kListFullReportMs = 10000;

enum class DeviceClass { None, NtpDigClock, NtpServer, MasterClock, Tarnholm };

DeviceClass ClassOfFamily(uint32_t familyId, bool newerPlatform)
{
    switch (familyId) {
    case 1:
    case 8:
        return DeviceClass::NtpDigClock;
    case 4:
        return DeviceClass::NtpServer;
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
        return DeviceClass::MasterClock;
    default:
        break;
    }
    if (familyId >= 2048 && familyId <= 2071 && familyId != 2064)
        return DeviceClass::MasterClock;
    return newerPlatform ? DeviceClass::Tarnholm : DeviceClass::None;
}

// Copies `source` into the new object `copy` of the class ClassOfFamily chose. A source of
// another class than its family implies (which the reply thread never creates) gives
// the identity fields only.
bool CopyInto(CNetAppliance& copy, const CNetAppliance& source)
{
    if (auto* ntpClock = dynamic_cast<CNtpDigClock*>(&copy)) {
        if (const auto* src = dynamic_cast<const CNtpDigClock*>(&source)) {
            ntpClock->CopyConfiguration(*src);
            return true;
        }
    } else if (auto* ntpServer = dynamic_cast<CNtpServer*>(&copy)) {
        if (const auto* src = dynamic_cast<const CNtpServer*>(&source)) {
            ntpServer->CopyConfiguration(*src);
            return true;
        }
    } else if (auto* master = dynamic_cast<CTzk1000NetAppliance*>(&copy)) {
        // Virtual: a newer-platform copy also takes the source's blocks.
        if (const auto* src = dynamic_cast<const CTzk1000NetAppliance*>(&source))
            return master->CopyConfiguration(*src);
    }
    copy.CopyFrom(source);
    return true;
}

void ReportListFull(const uint8_t* mac)
{
    static std::atomic<uint64_t> lastReport{0};
    static std::atomic<bool> reported{false};
    const uint64_t now = corva::SteadyMilliseconds();
    if (reported.load() && now - lastReport.load() < kListFullReportMs)
        return;
    reported = true;
    lastReport = now;
    Debug_Printf("%s - device list full (%lu devices), packets from %02x:%02x:%02x:%02x:%02x:%02x and other "
                 "new devices dropped",
                 "CV_LocateDevice", static_cast<unsigned long>(CV_MaxDevices.load()), mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
}

}  // namespace

namespace {

// CV_AllocateDeviceObject; the caller holds the source's mutex when there is a source.
std::unique_ptr<CNetAppliance> Allocate(uint32_t familyId, const CNetAppliance* source, bool newerPlatform)
{
    if (source)
        familyId = source->FamilyId;
    std::unique_ptr<CNetAppliance> device;
    switch (ClassOfFamily(familyId, newerPlatform)) {
    case DeviceClass::NtpDigClock:
        device = std::make_unique<CNtpDigClock>(familyId);
        break;
    case DeviceClass::NtpServer:
        device = std::make_unique<CNtpServer>(familyId);
        break;
    case DeviceClass::MasterClock:
        device = std::make_unique<CTzk1000NetAppliance>(familyId);
        break;
    case DeviceClass::Tarnholm:
        // Keeps 2072 with its name; any other family becomes 0, "Unknown Tarnholm device".
        device = std::make_unique<CTarnholmNetAppliance>(familyId);
        break;
    case DeviceClass::None:
        Debug_Printf("*** WARNING *** unhandled family ID in %s()", "CV_AllocateDeviceObject");
        return nullptr;
    }
    if (source) {
        if (!CopyInto(*device, *source))
            return nullptr;
    } else {
        device->ShortId = 0;
    }
    device->ResetReplyEvents();
    return device;
}

}  // namespace

std::unique_ptr<CNetAppliance> CV_AllocateDeviceObject(uint32_t familyId, uint32_t /*unused*/,
                                                       const CNetAppliance* source, int newerPlatform)
{
    if (!source)
        return Allocate(familyId, nullptr, newerPlatform != 0);
    // The copy is of one state of the live object, which the reply thread may be writing:
    // its mutex is held throughout (re-entrant, so the class's own copy may take it again).
    corva::TimedLock lock(source->Mutex, kCopyLockMs, "%s - failure to obtain device object mutex",
                          "CV_AllocateDeviceObject");
    if (!lock)
        return nullptr;
    return Allocate(familyId, source, newerPlatform != 0);
}

std::shared_ptr<CNetAppliance> CV_LocateDevice(uint32_t familyId, uint32_t deviceId, const uint8_t* mac,
                                               int* result, bool allocate, bool newerPlatform,
                                               std::optional<corva::ConstByteSpan> announcement)
{
    static const char* const kCaller = "CV_LocateDevice";
    const auto setResult = [result](int code) {
        if (result)
            *result = code;
    };
    if (!mac) {
        setResult(CV_LOCATE_INVALID_IDS);
        return nullptr;
    }
    bool full = false;
    // The search under the list mutex; a new device's object is made outside it (the
    // window's walks of the list do not wait for it), then appended under a second hold.
    // Only this thread creates listed objects; a program that lists one of its own
    // meanwhile (CV_InsertItem) keeps it as the only one.
    {
        corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, kCaller);
        if (!lock) {
            setResult(CV_LOCATE_NO_LIST_MUTEX);
            return nullptr;
        }
        if (std::shared_ptr<CNetAppliance> found = CV_FindDeviceLocked(mac)) {
            setResult(CV_LOCATE_OK);
            return found;
        }
        full = CV_DeviceList.size() >= CV_MaxDevices.load();
    }
    if (!allocate) {
        setResult(CV_LOCATE_OK);
        return nullptr;
    }

    // The ids of the new device.
    if (newerPlatform) {
        if (familyId == 0 || deviceId == 0) {
            // Both ids are read only when the announcement reaches them.
            if (!announcement || announcement->size() < CV_ANNOUNCE_IDS_LENGTH) {
                setResult(CV_LOCATE_INVALID_IDS);
                return nullptr;
            }
            if (familyId == 0)
                familyId = corva::be32(*announcement, CV_ANNOUNCE_FAMILY_ID);
            if (deviceId == 0)
                deviceId = corva::be32(*announcement, CV_ANNOUNCE_DEVICE_ID);
        }
    } else if (familyId == 0 || deviceId == 0) {
        setResult(CV_LOCATE_INVALID_IDS);
        return nullptr;
    }
    if (familyId == kInvalidId || deviceId == kInvalidId) {
        setResult(CV_LOCATE_INVALID_IDS);
        return nullptr;
    }
    // A full list makes nothing (a flood of new addresses costs no allocations).
    if (full) {
        ReportListFull(mac);
        setResult(CV_LOCATE_LIST_FULL);
        return nullptr;
    }

    std::shared_ptr<CNetAppliance> device(CV_AllocateDeviceObject(familyId, 0, nullptr, newerPlatform ? 1 : 0));
    if (!device) {
        setResult(CV_LOCATE_NO_CLASS);
        return nullptr;
    }
    device->ShortId = CNetAppliance::ShortIdOf(mac);
    device->DeviceId = deviceId;
    device->SetMacAddress(mac);

    size_t count = 0;
    {
        corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE, kCaller);
        if (!lock) {
            setResult(CV_LOCATE_NO_LIST_MUTEX);
            return nullptr;
        }
        if (std::shared_ptr<CNetAppliance> found = CV_FindDeviceLocked(mac)) {
            setResult(CV_LOCATE_OK);
            return found;
        }
        if (CV_DeviceList.size() >= CV_MaxDevices.load()) {
            lock.unlock();
            ReportListFull(mac);
            setResult(CV_LOCATE_LIST_FULL);
            return nullptr;
        }
        CV_DeviceList.push_back(device);
        count = CV_DeviceList.size();
    }
    if (Debug_WouldPrint(3))
        Debug_Print(3, "Discovered ID=%s - family ID=%08x, device ID=%08x, count=%lu", device->GetDeviceIdText().c_str(),
                    familyId, deviceId, static_cast<unsigned long>(count));
    return device;
}
