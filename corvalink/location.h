// Device location: finding the object of the device that sent a packet in CV_DeviceList,
// creating it the first time the device is heard, and making device objects of the
// right class for a family (also the working copies with which dialogs edit a device).
//
// Only the reply thread creates listed objects. The list is searched (by a hash of the
// MAC address) under CV_DeviceListMutex; a new object is made outside it and appended
// under a second hold, which keeps an object another thread listed meanwhile as the only
// one.
//
// Lifetime: a located object is handed out as a share of it. Another thread may take
// the object out of the list at any time (a discovery run, the update program's
// Locate); whoever holds the share keeps it alive until it lets go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "corvalink/bytefields.h"
#include "corvalink/netappliance.h"

// Result codes of CV_LocateDevice.
enum : int {
    CV_LOCATE_OK = 0,               // found; or not found and allocation not asked for
    CV_LOCATE_INVALID_IDS = -1,     // the family or device id is not usable
    CV_LOCATE_NO_LIST_MUTEX = -3,   // CV_DeviceListMutex could not be had within 1000 ms
    CV_LOCATE_NO_CLASS = -4,        // the family has no device-object class
    CV_LOCATE_LIST_FULL = -5,       // the list holds CV_MaxDevices objects already (logged)
};

// Newer-platform announcement (reply 0x8001) payload: where a new device's family and
// device ids are read from, and how much of it that needs.
constexpr size_t CV_ANNOUNCE_FAMILY_ID = 14;
constexpr size_t CV_ANNOUNCE_DEVICE_ID = 18;
constexpr size_t CV_ANNOUNCE_IDS_LENGTH = 22;

// The most objects the list takes: any datagram from an unknown MAC address creates
// one, so a sender that invents addresses could otherwise grow the list without end.
// Far above any real site; tests may lower it.
constexpr size_t CV_DEFAULT_MAX_DEVICES = 16384;
extern std::atomic<size_t> CV_MaxDevices;

// The listed object whose MAC address equals the 6 bytes at `mac`. When there is none and
// `allocate` is true, a new object is made for the device (CV_AllocateDeviceObject),
// given the short id (MAC bytes 2-5), `deviceId` and the MAC, appended to the list and
// logged as discovered.
//
// Ids of a new device: with `newerPlatform`, a family or device id of 0 is taken from
// the announcement payload (big-endian at 14 and 18; without an announcement long enough
// to hold them: CV_LOCATE_INVALID_IDS); without it, an id of 0 is refused. An id of
// 0xFFFFFFFF is always refused.
//
// `result` (may be null) receives the CV_LOCATE_... code; when an object is created it is
// left as the caller set it. Returns the object or none.
std::shared_ptr<CNetAppliance> CV_LocateDevice(uint32_t familyId, uint32_t deviceId, const uint8_t* mac,
                                               int* result, bool allocate, bool newerPlatform,
                                               std::optional<corva::ConstByteSpan> announcement = std::nullopt);

// A new device object for `familyId`, owned by the caller:
//   1, 8                                          CNtpDigClock
//   4                                             CNtpServer
//   64, 128, 256, 512, 1024, 2048-2071 but 2064   CTzk1000NetAppliance
//   any other, with `newerPlatform` set           CTarnholmNetAppliance
//   any other                                     none ("*** WARNING *** unhandled family
//                                                 ID in CV_AllocateDeviceObject()" logged)
// The second argument is not used. With a `source`, the source's family id chooses the
// class and the new object is a full copy of the source's configuration (taken under
// the source's mutex; none, logged, when that cannot be had); without one it is empty.
// Either way its reply events are armed (ResetReplyEvents).
std::unique_ptr<CNetAppliance> CV_AllocateDeviceObject(uint32_t familyId, uint32_t unused,
                                                       const CNetAppliance* source, int newerPlatform);
