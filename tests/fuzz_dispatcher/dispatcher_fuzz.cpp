// The receive side over arbitrary datagrams: classification, unscrambling, device
// location (and creation) and the reply dispatcher, as the reply thread runs them.
//
// Input: one set-up byte, then datagrams, each preceded by its length (16 bits, least
// significant byte first; at most 1024, as the receive buffer holds). Set-up bits:
//   0-1 the receiving interface: a network interface, a USB port, the serial port, a
//       second network interface
//   2-3 the socket it arrived on: 0 as received, 1 unscrambled when it does not classify
//       (the first-generation unicast socket), 2 always unscrambled (its group socket)
//   4   newer-platform devices log in (their key is derived) as soon as they are listed
//   5   datagrams come from the receiving interface's own address
// Every datagram goes through CV_ProcessReplies_Header in turn, so the devices the first
// ones create receive the later ones. The device list is emptied before and after each
// input.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/location.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "fuzz_check.h"
#include "fuzz_records.h"

namespace {

constexpr size_t kMaxDatagram = CV_RECEIVE_BUFFER_SIZE;
constexpr size_t kMaxDevices = 16;
constexpr char kPassword[] = "fuzz-password";

int g_notices = 0;

uint64_t FixedClock()
{
    return 1000;
}

std::unique_ptr<CNetInterface> Interface(int which)
{
    auto intf = std::make_unique<CNetInterface>();
    intf->enabled = true;
    intf->up = true;
    switch (which) {
    case 1:
        intf->isUSB = true;
        intf->name = "/dev/ttyACM0";
        break;
    case 2:
        intf->isSerial = true;
        intf->name = "/dev/ttyS0";
        break;
    default:
        intf->name = which == 3 ? "eth1" : "eth0";
        intf->address = which == 3 ? 0xC6336401u : 0xC0000201u;  // 198.51.100.1, 192.0.2.1
        intf->netmask = 0xFFFFFF00u;
        intf->hasAddress = true;
        break;
    }
    return intf;
}

std::vector<std::shared_ptr<CNetAppliance>> Listed()
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    FUZZ_CHECK(CV_SnapshotDeviceList(devices, "fuzz") == 0);
    return devices;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every log line is formatted (and thrown away), so the formats are exercised too.
    DebugLogLevel = 9;
    Debug_Init("/dev/null", DEBUG_TO_FILE, "Trawlmark");
    CV_MaxDevices = kMaxDevices;
    CV_SetNoticeClock(FixedClock);
    CV_SetNoticeCallback([](const std::string& text, const std::string& title, uint32_t flags) {
        FUZZ_CHECK(!text.empty() && !title.empty());
        FUZZ_CHECK(flags == CV_NOTICE_FLAGS);
        ++g_notices;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t setup = data[0];
    const int socketMode = (setup >> 2) & 0x03;
    const bool logIn = setup & 0x10;
    const auto intf = Interface(setup & 0x03);
    corva::DatagramSource source{0xC0000232u, 6163, 0};  // 192.0.2.50
    if ((setup & 0x20) && !intf->IsPort())
        source.address = intf->address;
    const int receiveKind = intf->isSerial ? CV_RECEIVED_SERIAL : intf->isUSB ? CV_RECEIVED_USB
                            : socketMode == 2                 ? CV_RECEIVED_MULTICAST
                                                              : CV_RECEIVED_UNICAST;

    FUZZ_CHECK(CV_DestroyList() == 0);
    CV_ResetNoticeLimit();
    g_notices = 0;

    fuzz::Records records(data, size, 1, kMaxDatagram);
    std::unique_ptr<uint8_t[]> datagram;
    size_t length = 0;
    while (records.Next(datagram, length)) {

        if (socketMode == 2 || (socketMode == 1 && ClassifyPacket(datagram.get(), length) == CV_PACKET_UNKNOWN))
            ScramblePacket(datagram.get(), length);
        const CV_PacketKind kind = ClassifyPacket(datagram.get(), length);

        // What the list held before, and the MAC address of each object.
        const auto before = Listed();
        std::map<const CNetAppliance*, corva::MacAddress> macs;
        std::map<const CNetAppliance*, const CNetInterface*> bound;
        for (const auto& d : before) {
            macs[d.get()] = d->MacAddress;
            bound[d.get()] = d->Interface;
        }

        const int rc = CV_ProcessReplies_Header(datagram.get(), length, intf.get(), source, receiveKind);
        FUZZ_CHECK(rc == 0 || rc == -1);

        const auto after = Listed();
        FUZZ_CHECK(after.size() <= kMaxDevices);
        // Nothing is ever taken out of the list by a datagram, and nothing is created by
        // one that is not a packet of a locating kind from somebody else.
        FUZZ_CHECK(after.size() >= before.size());
        const bool locating = kind == CV_PACKET_TARNHOLM || CV_IsStandardKind(kind) || CV_IsProgrammingKind(kind);
        if (!locating || source.address == intf->address)
            FUZZ_CHECK(after.size() == before.size());
        std::set<corva::MacAddress> seen;
        for (const auto& d : after) {
            // One object per MAC address; an object keeps its address (the list's key).
            FUZZ_CHECK(seen.insert(d->MacAddress).second);
            const auto old = macs.find(d.get());
            if (old != macs.end()) {
                FUZZ_CHECK(d->MacAddress == old->second);
                // A device reached on the serial port stays bound to it.
                const CNetInterface* was = bound[d.get()];
                if (was && was->isSerial)
                    FUZZ_CHECK(d->Interface == was);
            } else {
                // A new object was created by this datagram, for its sender.
                FUZZ_CHECK(locating);
                FUZZ_CHECK(d->Interface == intf.get());
                if (logIn && d->IsTarnholm())
                    FUZZ_CHECK(CV_SetDeviceKey(d.get(), kPassword) == 0);
            }
        }
        // Each notice at most once within the repetition limit (the clock stands still).
        FUZZ_CHECK(g_notices <= 3);
    }
    FUZZ_CHECK(CV_DestroyList() == 0);
    return 0;
}
