#include "trawlmark/devicelist/devicesnapshot.h"

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"

#include <algorithm>
#include <cstdint>

namespace {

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

bool SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller,
                        const char* failureFormat)
{
    devices.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, failureFormat, caller);
    if (!lock)
        return false;
    devices = CV_DeviceList;
    return true;
}

bool SnapshotDevice(CNetAppliance& device, DeviceSnapshot& out)
{
    // The count first: a change made while the copy is taken counts again next time.
    out.changeCount = device.ChangeCount.load(std::memory_order_acquire);
    // The events lock themselves; only the fields need the device's mutex.
    out.announced = device.ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT);
    out.downloadAnnounced = device.ReplyEvents.IsSet(CV_DL_KEY_ANNOUNCE);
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
        if (SnapshotDevice(*device, s))
            out.push_back(std::move(s));
    }
    return true;
}

bool ChangedDeviceSnapshots::Take(std::vector<DeviceSnapshot>& out, const char* caller, bool all)
{
    bool more = false;
    return Take(out, caller, all, SIZE_MAX, more);
}

bool ChangedDeviceSnapshots::Take(std::vector<DeviceSnapshot>& out, const char* caller, bool all, size_t limit,
                                  bool& more)
{
    more = false;
    out.clear();
    // Read before the walk: a change during it moves the generation past this one.
    const uint64_t generation = CV_DeviceChangeGeneration();
    if (!all && upToDate_ && generation == generation_)
        return true;  // nothing changed since a walk that saw everything
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return false;
    ++pass_;
    bool busy = false;
    // A device never copied (or a new object at a known address) is shown before the
    // changes of those already shown: while a large site answers, each batch brings its
    // newly answering devices first instead of waiting behind the changes of the earlier
    // ones. Within each group, list order; a full take copies all in list order.
    const auto isNew = [this](const std::shared_ptr<CNetAppliance>& device) {
        const auto it = seen_.find(device.get());
        return it == seen_.end() || it->second.pass == 0 || it->second.object.owner_before(device) ||
               device.owner_before(it->second.object);
    };
    for (const bool newOnes : {true, false}) {
        if (all && newOnes)
            continue;
        for (const auto& device : devices) {
            if (newOnes && !isNew(device))
                continue;
            if (!newOnes)
                if (auto it = seen_.find(device.get()); it != seen_.end() && it->second.pass == pass_)
                    continue;  // taken (or left for later) with the new ones
            if (out.size() >= limit) {
                // The rest keep their entries (marked as seen in this pass) and are looked
                // at again next time.
                more = true;
                if (auto it = seen_.find(device.get()); it != seen_.end())
                    it->second.pass = pass_;
                continue;
            }
            Seen& seen = seen_[device.get()];
            const bool sameObject = !seen.object.owner_before(device) && !device.owner_before(seen.object) &&
                                    seen.pass != 0;
            seen.pass = pass_;
            if (!all && sameObject && seen.changeCount == device->ChangeCount.load(std::memory_order_acquire))
                continue;
            DeviceSnapshot snapshot;
            if (!SnapshotDevice(*device, snapshot)) {
                seen.object.reset();  // busy: taken next time
                busy = true;
                continue;
            }
            seen.object = device;
            seen.changeCount = snapshot.changeCount;
            out.push_back(std::move(snapshot));
        }
    }
    // Forget the devices that left the list.
    if (seen_.size() > devices.size())
        std::erase_if(seen_, [this](const auto& entry) { return entry.second.pass != pass_; });
    upToDate_ = !more && !busy;
    generation_ = generation;
    return true;
}

DeviceChangeFollower::DeviceChangeFollower(std::function<bool()> update, int minGapMs)
    : update_(std::move(update)), minGapMs_(minGapMs)
{
    timer_.setSingleShot(true);
    // Never sooner than the gap (a coarse timer may fire a little early).
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { Run(); });
    quiet_.setInterval(kQuietMs);
    quiet_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&quiet_, &QTimer::timeout, &context_, [this] { CheckQuiet(); });
    notice_.setSingleShot(true);
    notice_.setInterval(0);
    QObject::connect(&notice_, &QTimer::timeout, &context_, [this] { Changed(); });
    CV_SetDeviceChangeNotifier([this] { QMetaObject::invokeMethod(&notice_, "start", Qt::QueuedConnection); });
    // Changes made before the notifier was in place are followed too.
    notice_.start();
}

DeviceChangeFollower::~DeviceChangeFollower()
{
    CV_SetDeviceChangeNotifier({});
}

void DeviceChangeFollower::Changed()
{
    if (timer_.isActive())
        return;  // already due
    const qint64 since = lastRun_.isValid() ? lastRun_.elapsed() : minGapMs_;
    if (since >= minGapMs_) {
        Run();
        return;
    }
    timer_.start(static_cast<int>(minGapMs_ - since));
    quiet_.start();
}

void DeviceChangeFollower::CheckQuiet()
{
    // Taking the batch tells whether anything changed since the last look; what it took
    // is read by the update from the objects' own change counts.
    if (!CV_TakeDeviceChanges())
        Run();
}

void DeviceChangeFollower::Run()
{
    timer_.stop();
    quiet_.stop();
    // Taken first: what changes during the update is followed by the next run. The gap
    // counts from the start of one update to the start of the next.
    const bool arriving = CV_TakeDeviceChanges();
    lastRun_.start();
    const bool more = update_();
    // While answers are still coming in, the rest waits a moment: the reply thread may
    // share this processor, and while this thread works it is kept off until the
    // scheduler's next tick, its sockets filling. Once they stop, the rest follows at once.
    if (more)
        timer_.start(arriving ? kPauseWhileArrivingMs : 0);
}

bool ResetDevicesForDiscover(const char* caller)
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return false;
    for (const auto& device : devices) {
        device->ResetReplyEvents();
        corva::TimedLock lock(device->Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
        if (!lock) {
            Debug_Printf("%s: device %s busy, its transport was not reset", caller, device->GetDeviceIdText().c_str());
            continue;
        }
        device->Transport = TRANSPORT_KIND_NONE;
        device->Interface = nullptr;
        device->MarkChanged();
    }
    return true;
}

bool RemoveUnansweredDevices(std::vector<std::shared_ptr<CNetAppliance>>& removed, const char* caller)
{
    removed.clear();
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    if (!lock)
        return false;
    CV_DeviceList.RemoveIf(
        [](const auto& device) { return device->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT); }, removed);
    return true;
}

int RediscoverDownloadOnlyDevices(const char* caller)
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, caller))
        return -1;
    int found = 0;
    for (const auto& device : devices) {
        if (!device->ReplyEvents.IsSet(CV_DL_KEY_ANNOUNCE) || device->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT))
            continue;
        ++found;
        CNetInterface* intf = nullptr;
        CV_Transport transport = 0;
        {
            corva::TimedLock lock(device->Mutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
            if (!lock)
                continue;
            intf = device->Interface;
            transport = device->Transport;
        }
        CV_Discover(intf, transport, device.get());
    }
    return found;
}

unsigned DeviceListCount(const char* caller)
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, kDeviceListMutexFailure, caller);
    return lock ? static_cast<unsigned>(CV_DeviceList.size()) : 0u;
}
