/*
 * Turns one programming packet from a device into changes of that device's master-clock object,
 * then wakes whoever waits for that message. CV_ProcessProgrammingPacket checks the object and the
 * header and, except for an announcement, also the running exchange, the MAC and the length the
 * code needs, before the body is read. The handlers write their fields first and signal last, so
 * that a woken waiter finds the values that came with the message. What an announcement stores,
 * the boot loader version and the Zilog flag, steers how later requests are read.
 */
#include "corvalink/download.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"

namespace {

// Header positions (device to program; every number little-endian).
constexpr size_t kMac = 22;
constexpr size_t kAddress = 28;
constexpr size_t kNetmask = 32;
constexpr size_t kSerial = 36;
constexpr size_t kReplyPortFlag = 40;

// Body positions, counted from the start of the packet.
constexpr size_t kBody = CV_DL_HEADER_LENGTH;           // 52
constexpr size_t kBootLoaderVersion = 52;               // announcement: 52, 53, 54
constexpr size_t kAppVersion = 55;                      // announcement: 55, 56, 57
constexpr size_t kNetworkBlockFlag = 186;               // announcement
constexpr size_t kDownloadAckCode = 52;                         // big-endian
constexpr size_t kDownloadAckBody = 54;
constexpr size_t kBlockNumber = 52;
// Family and product lie inside the module request that starts at byte 52, so they are bytes 4-5
// and 6-7 of the copy kept in ModuleRequest.
constexpr size_t kModuleFamily = 56;
constexpr size_t kModuleProduct = 58;

// The module that needs the framework when an old boot loader asks for it.
constexpr uint16_t kFrameworkModuleFamily = 256;
constexpr uint16_t kFrameworkModuleProduct = 1;
// Versions compare as arrays, first differing number decides: 2.3.0 and 1.9.9 are below 2.3.1,
// while 2.3.1 itself and 2.10.0 are not.
constexpr std::array<uint8_t, 3> kFrameworkBootLoaderBelow{2, 3, 1};

// The first firmware of the Kinetis-based devices, whose boot loaders send block numbers
// most significant byte first.
constexpr std::array<uint8_t, 3> kKinetisFirmware{3, 1, 1};

std::string MacText(const corva::MacAddress& mac)
{
    // Six pairs of hex digits, five colons and the terminator: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// Returns true when the packet must be dropped, and has then logged why, so a caller just returns.
// A packet of exactly the needed length passes.
bool TooShort(const char* what, size_t length, size_t needed)
{
    if (length >= needed)
        return false;
    Debug_Printf("%s - download message %s too short (%u of %u bytes), dropped", "CV_ProcessProgrammingPacket",
                 what, static_cast<unsigned>(length), static_cast<unsigned>(needed));
    return true;
}

// The port answers go to: the packet's source port when byte 40 asks for it, else 6263.
uint16_t AnswerPort(corva::ConstByteSpan p, const corva::DatagramSource& source)
{
    // Byte 40 lies within the 52 header bytes that were checked before any handler runs.
    return corva::u8(p, kReplyPortFlag) != 0 ? source.port : CV_DL_DEFAULT_PORT;
}

// A Tarnholm device counts whatever its firmware; for others the stored FirmwareVersion decides,
// with 3.1.1 itself included and 3.1.0 not.
bool IsKinetis(const CTzk1000NetAppliance& device)
{
    return device.IsTarnholm() || device.FirmwareVersion >= kKinetisFirmware;
}

// A device without an interface counts as not being on USB.
bool OnUsbPort(const CTzk1000NetAppliance& device)
{
    return device.Interface && device.Interface->isUSB;
}

// Raised once for each announcement that passed the length checks; one dropped as too short is not
// counted.
std::atomic<uint64_t> gAnnouncementsHeard{0};

// Wakes the waiters in ReplyWaiters. Acknowledgements take another path, SignalAcknowledgement.
void Signal(CTzk1000NetAppliance& device, uint16_t key)
{
    SignalReplyWaiters(device.ReplyWaiters, key);
}

// The pointer belongs to DeviceName and holds only until that string changes, so use it within the
// one log call.
const char* NameOf(const CTzk1000NetAppliance& device)
{
    return device.DeviceName.c_str();
}

// ---- code 1 ----

void ProcessAnnouncement(corva::ConstByteSpan p, CTzk1000NetAppliance& device, const corva::DatagramSource& source,
                         int receiveKind)
{
    // Everything the announcement reads is checked before anything changes.
    if (TooShort("D/L ANNOUNCE", p.size(), CV_DL_ANNOUNCE_LENGTH))
        return;
    // The flag may be read because the check above guarantees 187 bytes. A 200-byte announcement
    // passes with the flag zero and is dropped with it set, since 304 bytes are then needed.
    if (p[kNetworkBlockFlag] != 0 && TooShort("D/L ANNOUNCE (network block)", p.size(), CV_DL_ANNOUNCE_NETWORK_LENGTH))
        return;

    // Kept apart from DownloadReplyPort, which the requests of a running exchange set.
    device.DownloadAnnouncePort = AnswerPort(p, source);
    Debug_Print(2, "programming response port for %s now set to %u", NameOf(device),
                static_cast<unsigned>(device.DownloadAnnouncePort));

    // ProcessModuleRequest compares this version later to decide whether the framework is needed.
    device.BootLoaderVersion = {p[kBootLoaderVersion], p[kBootLoaderVersion + 1], p[kBootLoaderVersion + 2]};

    const uint32_t address = corva::le32(p, kAddress);
    const uint32_t netmask = corva::le32(p, kNetmask);
    // Only a different address leads here; a new netmask with the same address does not.
    // CV_SelectTransport gets the object together with the address and netmask from the packet.
    if (device.IpAddress != address) {
        Debug_Print(2, "D/L ANNOUNCE, remote device's IP address changed (%s -> %s)",
                    corva::AddressToText(device.IpAddress).c_str(), corva::AddressToText(address).c_str());
        const TransportKind transport = CV_SelectTransport(receiveKind, &device, address, netmask);
        Debug_Print(2, "D/L ANNOUNCE, new communication method(s) mask = 0x%02x", static_cast<unsigned>(transport));
    }

    // The body span starts at packet byte 52, so positions in it are 52 lower than the constants
    // above: the network-block flag, packet byte 186, is body byte 134.
    device.ParseTarnholmAnnouncement(p.first(CV_DL_HEADER_LENGTH), p.subspan(kBody));

    Debug_Print(2, "D/L ANNOUNCE from %s [%s-%s] announce port=%u, bootldr=%u.%u.%u, app=%u.%u.%u", NameOf(device),
                corva::AddressToText(address).c_str(), MacText(corva::mac(p, kMac)).c_str(),
                static_cast<unsigned>(device.DownloadAnnouncePort), p[kBootLoaderVersion],
                p[kBootLoaderVersion + 1], p[kBootLoaderVersion + 2], p[kAppVersion], p[kAppVersion + 1],
                p[kAppVersion + 2]);

    // Judged again at each announcement, because the result fixes the byte order in which block
    // numbers are read from then on.
    if (IsKinetis(device)) {
        Debug_Print(4,
                    OnUsbPort(device)
                        ? "D/L ANNOUNCE from %s: product is Kinetis-based, assigning update mode as USB"
                        : "D/L ANNOUNCE from %s: product is Kinetis-based, assigning update mode as network interface",
                    NameOf(device));
        // A device that was updated past the Zilog boot loader announces again: its block
        // numbers now come most significant byte first.
        device.ZilogBootLoader = 0;
    } else {
        // VariantOf tests this flag before anything else and then reads block numbers least
        // significant byte first.
        device.ZilogBootLoader = 1;
    }

    // Counted before the waiters wake. Relaxed order is enough for an atomic count, but it orders
    // no other data.
    gAnnouncementsHeard.fetch_add(1, std::memory_order_relaxed);
    Signal(device, CV_DL_KEY_ANNOUNCE);
}

// ---- codes 81 and 82 ----

struct BlockVariant {
    bool bigEndian;
    // Both lines are format strings that take the device name and an unsigned long block number; a
    // new variant must keep these two arguments.
    const char* repeatLine;
    const char* nextLine;
};

// The Zilog flag wins over the firmware version. Without it, a Kinetis-based device is read
// big-endian, on USB or not, and the rest little-endian.
BlockVariant VariantOf(const CTzk1000NetAppliance& device)
{
    if (device.ZilogBootLoader)
        return {false, "D/L from %s: CMD_SERVER_REPEAT_BLOCK (K6x-ZILOG_BTLDR), block #%lu",
                "D/L from %s: CMD_SERVER_DOWNLOAD_NEXT_BLOCK (K6x-ZILOG_BTLDR), block #%lu"};
    if (IsKinetis(device)) {
        if (OnUsbPort(device))
            return {true, "D/L from %s: CMD_SERVER_REPEAT_BLOCK (K6x-USB), block #%lu",
                    "D/L from %s: CMD_SERVER_DOWNLOAD_NEXT_BLOCK (K6x-USB), block #%lu"};
        return {true, "D/L from %s: CMD_SERVER_REPEAT_BLOCK (K6x), block #%lu",
                "D/L from %s: CMD_SERVER_DOWNLOAD_NEXT_BLOCK (K6x), block #%lu"};
    }
    return {false, "D/L from %s: CMD_SERVER_REPEAT_BLOCK (Zil), block #%lu",
            "D/L from %s: CMD_SERVER_DOWNLOAD_NEXT_BLOCK (Zil), block #%lu"};
}

void ProcessBlockRequest(corva::ConstByteSpan p, CTzk1000NetAppliance& device, uint16_t code)
{
    const BlockVariant variant = VariantOf(device);
    // The wrong order gives a wildly wrong number: bytes 00 00 00 05 are block 5 big-endian but
    // 83886080 little-endian.
    const uint32_t block = variant.bigEndian ? corva::be32(p, kBlockNumber) : corva::le32(p, kBlockNumber);
    // A repeat is accepted for whatever block it names, also a lower one. After block 9, a repeat
    // of 7 sets the stored number back to 7, and the next-block request for 8 is then taken again.
    if (code == CMD_SERVER_REPEAT_BLOCK) {
        Debug_Print(4, variant.repeatLine, NameOf(device), static_cast<unsigned long>(block));
    } else {
        Debug_Print(5, variant.nextLine, NameOf(device), static_cast<unsigned long>(block));
        // With 9 stored, requests for 9 or 4 end here without waking anyone, so a datagram that
        // arrives twice does not cause a second answer; 10 goes on.
        if (block <= device.RequestedBlockNumber) {
            Debug_Print(4,
                        "D/L from %s: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: ignoring duplicate request for block %lu "
                        "(device had %lu)",
                        NameOf(device), static_cast<unsigned long>(block),
                        static_cast<unsigned long>(device.RequestedBlockNumber));
            return;
        }
    }
    device.RequestedBlockNumber = block;
    Signal(device, code);
}

// ---- code 83 ----

void ProcessConfigurationRequest(corva::ConstByteSpan p, CTzk1000NetAppliance& device,
                                 const corva::DatagramSource& source)
{
    // The caller let the packet through only because this MAC equals the object's, so the test
    // below in effect judges the address the object already has.
    const corva::MacAddress mac = corva::mac(p, kMac);
    const uint32_t serial = corva::le32(p, kSerial);
    Debug_Print(4,
                "D/L from %s: SERVER_GET_CONFIGURATION from %s, current MAC = %02x:%02x:%02x:%02x:%02x:%02x, "
                "current serial=%lu, replyport=%u",
                NameOf(device), corva::AddressToText(source.address).c_str(), mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5], static_cast<unsigned long>(serial), static_cast<unsigned>(device.DownloadReplyPort));

    if (CV_IsAcceptedMacAddress(mac.data())) {
        device.SetMacAddress(mac.data());
        device.MacInvalid = 0;
    } else {
        device.MacInvalid = 1;
    }
    // 786432 is accepted and 786431 refused; 11223344 is refused although it lies in the range. A
    // refused number leaves the old SerialNumber in place and only sets the flag.
    if (CV_IsPlausibleSerialNumber(serial)) {
        device.SerialNumber = serial;
        device.SerialInvalid = 0;
    } else {
        device.SerialInvalid = 1;
    }
    // Signalled whether or not the values were accepted; the waiter has to look at MacInvalid and
    // SerialInvalid.
    Signal(device, SERVER_GET_CONFIGURATION);
}

// ---- code 98 ----

void ProcessModuleRequest(corva::ConstByteSpan p, CTzk1000NetAppliance& device)
{
    // Cleared first, so that a 1 left by an earlier request does not survive into this one.
    device.FrameworkFlag = 0;
    corva::getBytes(p, kBody, device.ModuleRequest.data(), device.ModuleRequest.size());
    const uint16_t family = corva::le16(p, kModuleFamily);
    const uint16_t product = corva::le16(p, kModuleProduct);
    // Family 256 and product 1 with boot loader 2.3.0 set the flag; the same request with 2.3.1,
    // or another module, leaves it 0.
    if (family == kFrameworkModuleFamily && product == kFrameworkModuleProduct &&
        device.BootLoaderVersion < kFrameworkBootLoaderBelow)
        device.FrameworkFlag = 1;
    Debug_Print(4,
                "D/L from %s: CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS, framework=%s, bv=%u.%u.%u, family=%08x, "
                "product=%08x",
                NameOf(device), device.FrameworkFlag ? "Yes" : "No", device.BootLoaderVersion[0],
                device.BootLoaderVersion[1], device.BootLoaderVersion[2], static_cast<unsigned>(family),
                static_cast<unsigned>(product));
    Signal(device, CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS);
}

// The packet length each code needs; 0 for a code that is not handled.
size_t NeededLength(uint16_t code)
{
    switch (code) {
    case CV_DL_ACKNOWLEDGE:
        return CV_DL_ACKNOWLEDGE_LENGTH;
    case CMD_SERVER_REPEAT_BLOCK:
    case CMD_SERVER_DOWNLOAD_NEXT_BLOCK:
        return CV_DL_BLOCK_REQUEST_LENGTH;
    case CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS:
        return CV_DL_MODULE_REQUEST_LENGTH;
    // These four are read from the header alone, whose length was checked earlier, so the later
    // length test cannot fail for them.
    case CMD_SERVER_DOWNLOAD_REQUEST_START:
    case SERVER_GET_CONFIGURATION:
    case CMD_SERVER_GET_OPTION_CONFIGURATION:
    case CMD_SERVER_DOWNLOAD_COMPLETED:
        return CV_DL_HEADER_LENGTH;
    default:
        return 0;
    }
}

// True for codes 80 to 84 and 98, the requests. An acknowledgement or a completion report leaves
// the port of the last request as it is.
bool SetsReplyPort(uint16_t code)
{
    switch (code) {
    case CMD_SERVER_DOWNLOAD_REQUEST_START:
    case CMD_SERVER_REPEAT_BLOCK:
    case CMD_SERVER_DOWNLOAD_NEXT_BLOCK:
    case SERVER_GET_CONFIGURATION:
    case CMD_SERVER_GET_OPTION_CONFIGURATION:
    case CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool CV_IsAcceptedMacAddress(const uint8_t* mac)
{
    if (!mac)
        return false;
    bool makers = false;
    for (const corva::MacPrefix& prefix : corva::MakerMacPrefixes())
        makers = makers || (mac[0] == prefix[0] && mac[1] == prefix[1] && mac[2] == prefix[2]);
    // Judges the last three bytes alone: a maker's prefix followed by 00:00:00 or ff:ff:ff is
    // refused, one followed by 00:00:01 accepted.
    const bool allZero = mac[3] == 0x00 && mac[4] == 0x00 && mac[5] == 0x00;
    const bool allOnes = mac[3] == 0xFF && mac[4] == 0xFF && mac[5] == 0xFF;
    return makers && !allZero && !allOnes;
}

// Handled and dropped packets both give 0, so the result tells the caller nothing about which it
// was.
int CV_ProcessProgrammingPacket(const uint8_t* packet, size_t length, CNetAppliance& device, uint16_t code,
                                const corva::DatagramSource& source, int receiveKind)
{
    // Only the master clocks (and the newer platform, derived from them) keep download
    // state; other objects' packets go unremarked.
    auto* clock = dynamic_cast<CTzk1000NetAppliance*>(&device);
    if (!clock)
        return 0;
    // A null packet of length 0 is dropped without a log line; a null packet that claims a length
    // is logged.
    if (!packet) {
        if (length)
            Debug_Printf("%s - no packet bytes given, dropped", "CV_ProcessProgrammingPacket");
        return 0;
    }
    const corva::ConstByteSpan p(packet, length);
    if (TooShort("header", length, CV_DL_HEADER_LENGTH))
        return 0;

    // Comes before the tests of the active flag and the MAC, so a device can announce itself while
    // no exchange runs.
    if (code == CV_DL_ANNOUNCE) {
        ProcessAnnouncement(p, *clock, source, receiveKind);
        return 0;
    }

    // Everything else belongs to a running exchange with this very device.
    if (!clock->ProgrammingActive.load())
        return 0;
    if (corva::mac(p, kMac) != clock->MacAddress)
        return 0;
    const size_t needed = NeededLength(code);
    if (needed == 0)
        return 0;
    char what[24];
    std::snprintf(what, sizeof what, "code %u", static_cast<unsigned>(code));
    if (TooShort(what, length, needed))
        return 0;

    // Stored after the length check and before the handler signals, so that the woken waiter
    // already has the port to answer to. A duplicate next-block request still updates it.
    if (SetsReplyPort(code))
        clock->DownloadReplyPort = AnswerPort(p, source);

    switch (code) {
    case CV_DL_ACKNOWLEDGE: {
        // The acknowledged code is read big-endian, unlike the header fields: bytes 00 52 (hex)
        // mean code 82.
        const uint16_t carried = corva::be16(p, kDownloadAckCode);
        clock->LastAckCode = carried;
        corva::getBytes(p, kDownloadAckBody, clock->LastAckBody.data(), clock->LastAckBody.size());
        // Wakes by the code the message carries, not by 7, so that waiters for different commands
        // stay apart.
        clock->SignalAcknowledgement(carried);
        break;
    }
    case CMD_SERVER_DOWNLOAD_REQUEST_START:
        // This request names no module, so the framework flag is set without a test, unlike code
        // 98.
        clock->FrameworkFlag = 1;
        Debug_Print(4, "D/L from %s: CMD_SERVER_DOWNLOAD_REQUEST_START, framework=Yes", NameOf(*clock));
        Signal(*clock, code);
        break;
    case CMD_SERVER_REPEAT_BLOCK:
    case CMD_SERVER_DOWNLOAD_NEXT_BLOCK:
        ProcessBlockRequest(p, *clock, code);
        break;
    case SERVER_GET_CONFIGURATION:
        ProcessConfigurationRequest(p, *clock, source);
        break;
    case CMD_SERVER_GET_OPTION_CONFIGURATION:
        Debug_Print(4, "D/L from %s: CMD_SERVER_GET_OPTION_CONFIGURATION", NameOf(*clock));
        Signal(*clock, code);
        break;
    case CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS:
        ProcessModuleRequest(p, *clock);
        break;
    // Completion only wakes its waiters; ProgrammingActive stays as it is, so packets that follow
    // still pass the gate above.
    case CMD_SERVER_DOWNLOAD_COMPLETED:
        Debug_Print(4, "D/L from %s: got CMD_SERVER_DOWNLOAD_COMPLETED", NameOf(*clock));
        Signal(*clock, code);
        break;
    default:
        break;
    }
    return 0;
}

uint64_t CV_DownloadAnnouncementsHeard()
{
    return gAnnouncementsHeard.load(std::memory_order_relaxed);
}
