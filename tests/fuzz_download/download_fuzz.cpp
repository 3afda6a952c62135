// The handler of the download-protocol packets that devices send, over arbitrary bytes.
//
// Input: one set-up byte, then packets, each preceded by its length (16 bits, least
// significant byte first; at most 1024, as the receive buffer holds). Set-up bits:
//   0 a programming session is running      1 the object's MAC differs from the packets'
//   2 the device was heard on a USB port    3 a newer-platform object
//   4 an NTP clock object (keeps no download state)
//   5-6 the receive kind (0 unicast, 4 multicast, 0x10 USB, 0x30 serial)
// Every packet goes to one device object in turn, as the receive side would hand them
// over, so sequences (announcement, block requests, repeats) are reached. After each one
// the download state must have changed only as the message's code allows.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "fuzz_check.h"
#include "fuzz_records.h"

namespace {

constexpr uint16_t kSourcePort = 40001;
constexpr size_t kMaxPacket = 1024;

struct DownloadState {
    uint16_t announcePort;
    uint16_t replyPort;
    uint8_t macInvalid;
    uint8_t serialInvalid;
    uint8_t framework;
    uint32_t block;
    uint8_t zilog;
    std::array<uint8_t, CTzk1000NetAppliance::kModuleRequestSize> module;
    uint32_t serial;
    uint16_t lastAck;
    std::array<uint8_t, 3> bootLoader;
    std::string name;
};

DownloadState Snapshot(const CTzk1000NetAppliance& d)
{
    return {d.DownloadAnnouncePort, d.DownloadReplyPort, d.MacInvalid,    d.SerialInvalid,
            d.FrameworkFlag,        d.RequestedBlockNumber, d.ZilogBootLoader, d.ModuleRequest,
            d.SerialNumber,         d.LastAckCode,       d.BootLoaderVersion, d.DeviceName};
}

bool Same(const DownloadState& a, const DownloadState& b)
{
    return a.announcePort == b.announcePort && a.replyPort == b.replyPort && a.macInvalid == b.macInvalid &&
           a.serialInvalid == b.serialInvalid && a.framework == b.framework && a.block == b.block &&
           a.zilog == b.zilog && a.module == b.module && a.serial == b.serial && a.lastAck == b.lastAck &&
           a.bootLoader == b.bootLoader && a.name == b.name;
}

bool IsAnswerPort(uint16_t port)
{
    return port == CV_DL_DEFAULT_PORT || port == kSourcePort;
}

void CheckTransition(const DownloadState& before, const DownloadState& after, uint16_t code)
{
    if (code != CV_DL_ANNOUNCE) {
        FUZZ_CHECK(after.announcePort == before.announcePort);
        FUZZ_CHECK(after.zilog == before.zilog);
        FUZZ_CHECK(after.bootLoader == before.bootLoader);
        FUZZ_CHECK(after.name == before.name);
    } else {
        FUZZ_CHECK(after.announcePort == before.announcePort || IsAnswerPort(after.announcePort));
    }
    const bool setsReplyPort = code == 80 || code == 81 || code == 82 || code == 83 || code == 84 || code == 98;
    if (setsReplyPort)
        FUZZ_CHECK(after.replyPort == before.replyPort || IsAnswerPort(after.replyPort));
    else
        FUZZ_CHECK(after.replyPort == before.replyPort);
    if (code != 81 && code != 82)
        FUZZ_CHECK(after.block == before.block);
    if (code == 82)
        FUZZ_CHECK(after.block == before.block || after.block > before.block);
    if (code != 80 && code != 98)
        FUZZ_CHECK(after.framework == before.framework);
    if (code != 98)
        FUZZ_CHECK(after.module == before.module);
    if (code != 83) {
        FUZZ_CHECK(after.macInvalid == before.macInvalid && after.serialInvalid == before.serialInvalid);
        FUZZ_CHECK(after.serial == before.serial);
    } else {
        FUZZ_CHECK(after.macInvalid <= 1 && after.serialInvalid <= 1);
        if (after.serial != before.serial)
            FUZZ_CHECK(CV_IsPlausibleSerialNumber(after.serial) && after.serialInvalid == 0);
    }
    if (code != CV_DL_ACKNOWLEDGE)
        FUZZ_CHECK(after.lastAck == before.lastAck);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every log line is formatted (and thrown away), so the formats are exercised too.
    DebugLogLevel = 9;
    Debug_Init("/dev/null", DEBUG_TO_FILE, "Flashwright");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t setup = data[0];
    const bool active = setup & 0x01;
    const bool otherMac = setup & 0x02;
    static const int kKinds[4] = {0, 4, 0x10, 0x30};
    const int receiveKind = kKinds[(setup >> 5) & 0x03];

    CNetInterface intf;
    intf.isUSB = (setup & 0x04) != 0;
    intf.address = 0xC0000201;
    intf.netmask = 0xFFFFFF00;

    std::unique_ptr<CNetAppliance> object;
    if (setup & 0x10)
        object = std::make_unique<CNtpDigClock>(1);
    else if (setup & 0x08)
        object = std::make_unique<CTarnholmNetAppliance>(2072);
    else
        object = std::make_unique<CTzk1000NetAppliance>(128);
    object->Interface = &intf;
    auto* clock = dynamic_cast<CTzk1000NetAppliance*>(object.get());
    if (clock)
        clock->ProgrammingActive = active ? 1 : 0;

    corva::DatagramSource source;
    source.address = 0xC000024D;
    source.port = kSourcePort;

    bool macSet = false;
    fuzz::Records records(data, size, 1, kMaxPacket);
    std::unique_ptr<uint8_t[]> packet;
    size_t length = 0;
    while (records.Next(packet, length)) {

        const corva::ConstByteSpan p(packet.get(), length);
        if (!macSet && length >= 28) {
            corva::MacAddress mac = corva::mac(p, 22);
            if (otherMac)
                mac[5] ^= 0x01;
            object->SetMacAddress(mac.data());
            macSet = true;
        }
        const uint16_t code = corva::le16(p, 8);

        if (!clock) {
            const std::string name = object->DeviceName;
            FUZZ_CHECK(CV_ProcessProgrammingPacket(packet.get(), length, *object, code, source, receiveKind) == 0);
            FUZZ_CHECK(object->DeviceName == name);
            continue;
        }
        const DownloadState before = Snapshot(*clock);
        const bool mine = corva::mac(p, 22) == clock->MacAddress;
        FUZZ_CHECK(CV_ProcessProgrammingPacket(packet.get(), length, *object, code, source, receiveKind) == 0);
        const DownloadState after = Snapshot(*clock);
        if (length < CV_DL_HEADER_LENGTH || (code != CV_DL_ANNOUNCE && (!active || !mine)))
            FUZZ_CHECK(Same(before, after));
        CheckTransition(before, after, code);
    }
    return 0;
}
