// The main window's walks of the device list. Each holds CV_DeviceListMutex (1000 ms)
// only to copy or change the list itself, and locks a device object's own mutex only
// after the list mutex is released, as the library's lock order requires.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "corvalink/netappliance.h"
#include "trawlmark/devicelist/devicetree.h"

// The line logged when the main window cannot obtain the device-list mutex (one %s:
// the operation).
inline constexpr const char kDeviceListMutexFailure[] = "%s - unexpected failure to to obtain global device list mutex";

// Shares of every listed device, in list order. False (logged with `caller` in
// `failureFormat`, `devices` empty) when the mutex could not be had.
bool SnapshotDeviceList(std::vector<std::shared_ptr<CNetAppliance>>& devices, const char* caller,
                        const char* failureFormat = kDeviceListMutexFailure);

// What the tree needs of one device, read under the device's mutex (1000 ms). False when
// that mutex could not be had.
bool SnapshotDevice(CNetAppliance& device, DeviceSnapshot& out);

// Snapshots of every listed device (those whose mutex could not be had are left out).
// False when the list mutex could not be had.
bool SnapshotDevices(std::vector<DeviceSnapshot>& out, const char* caller);

// The snapshots of one tree tick: only the listed devices whose change count moved since
// their last snapshot, so that a tick costs in proportion to what changed, not to how
// many devices are listed, and nothing while no device changed.
class ChangedDeviceSnapshots {
public:
    // Snapshots of the devices that changed since the last call (all of them the first
    // time, and with `all`): those never copied before first, then the others, each in
    // list order (with `all`, every device in list order); a device whose mutex could not
    // be had is tried again next time. False (logged with `caller`, `out` empty) when the list
    // mutex could not be had.
    bool Take(std::vector<DeviceSnapshot>& out, const char* caller, bool all = false);
    // The same, copying at most `limit` devices; `more` tells whether devices were left
    // for the next call (so that one call never holds the window for long).
    bool Take(std::vector<DeviceSnapshot>& out, const char* caller, bool all, size_t limit, bool& more);
    // True when the last call took every change (no device left for later, none busy)
    // and no device has changed since.
    bool UpToDate() const { return upToDate_ && generation_ == CV_DeviceChangeGeneration(); }

private:
    struct Seen {
        std::weak_ptr<CNetAppliance> object;  // tells a new object at a reused address
        uint32_t changeCount = 0;
        uint64_t pass = 0;
    };
    std::unordered_map<const CNetAppliance*, Seen> seen_;
    uint64_t pass_ = 0;
    // The last walk saw every listed device at the change generation below: until it
    // moves, a walk finds nothing (a tick of an idle window costs no walk of the list).
    bool upToDate_ = false;
    uint64_t generation_ = 0;
};

// Follows the device objects' changes on the GUI thread: `update` runs as soon as a
// change comes after a quiet spell, while changes keep coming at most once every
// `minGapMs`, and once they stop (none for kQuietMs) at once, so that the last of a
// burst is not held for the rest of the gap. When it answers true (it left changes for
// later) it runs again as soon as the window's other events are done, or, while changes
// are still coming, kPauseWhileArrivingMs later. Stops following when destroyed. One at
// a time (it owns the library's change notifier).
class DeviceChangeFollower {
public:
    static constexpr int kQuietMs = 3;
    static constexpr int kPauseWhileArrivingMs = 1;

    DeviceChangeFollower(std::function<bool()> update, int minGapMs);
    ~DeviceChangeFollower();
    DeviceChangeFollower(const DeviceChangeFollower&) = delete;
    DeviceChangeFollower& operator=(const DeviceChangeFollower&) = delete;

private:
    void Changed();
    void CheckQuiet();
    void Run();

    std::function<bool()> update_;
    int minGapMs_;
    QObject context_;  // queued calls die with it
    QTimer timer_;
    QTimer quiet_;
    // The reply thread's notice: started by name through the GUI thread's queue, so that
    // nothing the reply thread makes is read by the GUI thread (a queued functor would be).
    QTimer notice_;
    QElapsedTimer lastRun_;
};

// Discover's preparation of every listed device: its reply events re-armed, its
// transport 0 and its interface none. False when the list mutex could not be had.
bool ResetDevicesForDiscover(const char* caller);

// Takes every device that has not announced itself since Discover re-armed its events
// out of the list and returns them (in list order); their objects live on as long as
// anyone holds them. False when the list mutex could not be had (nothing removed).
bool RemoveUnansweredDevices(std::vector<std::shared_ptr<CNetAppliance>>& removed, const char* caller);

// Asks every device known only from a download-protocol announcement for its
// announcement (CV_Discover on its interface and transport). Returns how many such
// devices are listed (one whose mutex could not be had is asked next time), or -1 when
// the list mutex could not be had.
int RediscoverDownloadOnlyDevices(const char* caller);

// The number of listed devices (0 when the mutex could not be had).
unsigned DeviceListCount(const char* caller);
