// The download protocol as devices speak it: the programming-kind packets with which a
// first-platform device that is being reprogrammed announces itself, asks for its
// configuration, options and module, asks for one firmware block after another and
// reports completion.
//
// CV_ProcessProgrammingPacket turns each such packet into the download state of the
// live master-clock object (CTzk1000NetAppliance, and the newer platform's object
// derived from it) and wakes the waiters of the packet's code; the update program's
// state machines poll those waiters and read the state.
//
// Devices write every header field little-endian, whatever byte order their magic pair
// is in:
//   8 code (16 bits), 10 family id, 14 device id, 22-27 MAC (as it stands),
//   28 current IPv4 address, 32 netmask, 36 serial number,
//   40 reply-port flag (non-zero: answer to the source port, zero: port 6263),
//   42 bit 0 a processor flag (the receive side copies it into AnnounceFlags),
//   52 onward the message body of the code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvalink/platform/udp_socket.h"

class CNetAppliance;

// Message codes a device sends.
enum : uint16_t {
    CV_DL_ANNOUNCE = 1,
    CV_DL_ACKNOWLEDGE = 7,
    CMD_SERVER_DOWNLOAD_REQUEST_START = 80,
    CMD_SERVER_REPEAT_BLOCK = 81,
    CMD_SERVER_DOWNLOAD_NEXT_BLOCK = 82,
    SERVER_GET_CONFIGURATION = 83,
    CMD_SERVER_GET_OPTION_CONFIGURATION = 84,
    CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS = 98,
    CMD_SERVER_DOWNLOAD_COMPLETED = 99,
};

// Waiter keys in the device's ReplyWaiters: the announcement wakes 261; codes 80-84, 98
// and 99 wake their own code. An acknowledgement (code 7) wakes the code it carries in
// the device's AckWaiters.
constexpr uint16_t CV_DL_KEY_ANNOUNCE = 261;

// How many download announcements the library has taken in since the program started.
// Only such an announcement sets a device's event 261: while none came, no listed device
// is one known only from it, and nobody need look for one.
uint64_t CV_DownloadAnnouncementsHeard();

// Where answers go when the device does not ask for its source port (byte 40 zero).
constexpr uint16_t CV_DL_DEFAULT_PORT = 6263;

// Serial numbers a device may plausibly carry (both ends included); 11223344 is the
// placeholder of an unprogrammed unit and never plausible.
constexpr uint32_t CV_DL_SERIAL_MIN = 786432;
constexpr uint32_t CV_DL_SERIAL_MAX = 35000000;
constexpr uint32_t CV_DL_SERIAL_PLACEHOLDER = 11223344;

// Packet lengths (header included) below which a message is too short to be read: the
// header alone for messages without a body; the announcement up to its network-block
// flag (byte 186), and up to its DHCP byte (303) when that flag is set.
constexpr size_t CV_DL_HEADER_LENGTH = 52;
constexpr size_t CV_DL_ANNOUNCE_LENGTH = 187;
constexpr size_t CV_DL_ANNOUNCE_NETWORK_LENGTH = 304;
constexpr size_t CV_DL_ACKNOWLEDGE_LENGTH = 310;  // code 52-53, body 54-309
constexpr size_t CV_DL_BLOCK_REQUEST_LENGTH = 56; // block number 52-55
constexpr size_t CV_DL_MODULE_REQUEST_LENGTH = 63; // module request 52-62

// True when `mac` (6 bytes) begins with one of the maker's two address prefixes
// (corva::MakerMacPrefixes) and its last three bytes are neither all 0x00 nor all 0xFF.
// False for a null pointer.
bool CV_IsAcceptedMacAddress(const uint8_t* mac);

// True for a serial number in [CV_DL_SERIAL_MIN, CV_DL_SERIAL_MAX] other than the
// placeholder.
constexpr bool CV_IsPlausibleSerialNumber(uint32_t serial)
{
    return serial >= CV_DL_SERIAL_MIN && serial <= CV_DL_SERIAL_MAX && serial != CV_DL_SERIAL_PLACEHOLDER;
}

// Handles one programming packet of `length` bytes (header and body) from the device
// whose object `device` the receive side located and holds locked; `code` is the
// message code (little-endian at byte 8), `source` where the datagram came from and
// `receiveKind` how it arrived (0 unicast, 4 multicast, 0x10 USB port, 0x30 serial port).
//
// Only master-clock objects keep download state: a packet for any other object is
// dropped without a log line. The announcement is processed at any time; every other
// message only while the object's programming-active flag is set and the packet's MAC
// equals the object's (otherwise dropped silently). A packet too short for what its code
// reads is logged and dropped before anything changes. Returns 0.
int CV_ProcessProgrammingPacket(const uint8_t* packet, size_t length, CNetAppliance& device, uint16_t code,
                                const corva::DatagramSource& source, int receiveKind);
