// Packet kinds, the fixed headers, classification of received packets and the byte
// scrambler of standard-kind datagrams.
//
// Every datagram or USB frame begins with a fixed header whose first eight bytes are a
// magic pair (two 32-bit words, sent in network order). The payload follows the header
// directly; the datagram or frame length gives its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvalink/bytefields.h"

struct CV_MagicPair {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    friend constexpr bool operator==(const CV_MagicPair&, const CV_MagicPair&) = default;
};

// First-generation devices and their requests.
inline constexpr CV_MagicPair CV_StandardMagic{0x673FB123u, 0xA121E7D5u};
// The newer platform (accepted in network order only).
inline constexpr CV_MagicPair CV_TarnholmMagic{0x5A837B91u, 0xEE4BAB32u};
// Display digits: command 20 of the standard family, with a pair of its own.
inline constexpr CV_MagicPair CV_DigitControlMagic{0x2381D765u, 0x10B32FE1u};
// The download protocol.
inline constexpr CV_MagicPair CV_ProgrammingMagic{0x32A481C9u, 0x09A51FE2u};

constexpr size_t CV_HEADER_LENGTH = 44;              // standard, display digits, newer platform
constexpr size_t CV_PROGRAMMING_HEADER_LENGTH = 52;  // programming
constexpr size_t CV_RECEIVE_BUFFER_SIZE = 1024;

// Header values of a multicast send (IPv4 values as numbers: 0xE00001FF is 224.0.1.255).
// The netmask field of a multicast send really is 244.0.0.0, not 240.0.0.0.
constexpr uint32_t CV_MULTICAST_HEADER_ADDRESS = 0xE00001FFu;              // 224.0.1.255
constexpr uint32_t CV_PROGRAMMING_MULTICAST_HEADER_ADDRESS = 0xE00001FDu;  // 224.0.1.253
constexpr uint32_t CV_MULTICAST_HEADER_NETMASK = 0xF4000000u;              // 244.0.0.0

// The kind of a received buffer. "Host order" means the words were read
// little-endian, "network order" big-endian.
enum CV_PacketKind : int {
    CV_PACKET_UNKNOWN = 0,
    CV_PACKET_STANDARD_HOST = 1,
    CV_PACKET_STANDARD_NETWORK = 2,
    CV_PACKET_DIGITS_HOST = 3,
    CV_PACKET_DIGITS_NETWORK = 4,
    CV_PACKET_PROGRAMMING_HOST = 5,
    CV_PACKET_PROGRAMMING_NETWORK = 6,
    CV_PACKET_TARNHOLM = 7,
};

constexpr bool CV_IsStandardKind(int kind)
{
    return kind == CV_PACKET_STANDARD_HOST || kind == CV_PACKET_STANDARD_NETWORK;
}
constexpr bool CV_IsDigitKind(int kind)
{
    return kind == CV_PACKET_DIGITS_HOST || kind == CV_PACKET_DIGITS_NETWORK;
}
constexpr bool CV_IsProgrammingKind(int kind)
{
    return kind == CV_PACKET_PROGRAMMING_HOST || kind == CV_PACKET_PROGRAMMING_NETWORK;
}

// The one receive buffer: each received datagram or decoded frame is placed here, one
// at a time, by the reply thread, and CV_ReceiveLength says how many bytes of it hold
// that packet. Only the reply thread touches them.
extern uint8_t CV_ReceiveBuffer[CV_RECEIVE_BUFFER_SIZE];
extern size_t CV_ReceiveLength;

// The low 16 bits of the process id, set once at library start-up and written into
// every standard and display-digit request. Never compared on receipt.
extern uint16_t CV_SenderTag;

// Classifies the packet in CV_ReceiveBuffer (its first CV_ReceiveLength bytes).
CV_PacketKind ClassifyPacket();
// Classifies `length` bytes at `data`. A buffer shorter than its kind's header is no
// packet (0), and nothing past `length` is read.
CV_PacketKind ClassifyPacket(const uint8_t* data, size_t length);

// Scrambles, or unscrambles, `length` bytes in place: running it twice restores them.
void ScramblePacket(uint8_t* bytes, size_t length);

// ---------------------------------------------------------------------------------
// Headers. IPv4 addresses and netmasks are numbers as written in dotted form
// (192.168.1.10 is 0xC0A8010A); the writers put them into the byte order of the field.
// Each writer fills the whole header (unused bytes zero) and returns false, writing
// nothing, when the buffer is shorter than the header. Each reader returns nullopt
// for a buffer shorter than the header.

// The standard header (44 bytes); with CV_DigitControlMagic it is the display-digit
// header. All numbers in network order.
struct CV_StandardHeader {
    CV_MagicPair magic = CV_StandardMagic;
    uint16_t senderTag = 0;
    uint16_t command = 0;    // a reply carries the request's code with bit 15 set
    uint32_t familyId = 0;   // all ones in a discovery request, 0 in other requests
    uint32_t deviceId = 0;   // likewise
    corva::MacAddress mac{}; // the addressed device, zeros when not one device on one interface
    uint32_t interfaceAddress = 0;
    uint32_t netmask = 0;
    uint8_t flags = 0;       // 0 in requests; a reply's announcement flags
};
using CV_DigitControlHeader = CV_StandardHeader;

bool CV_WriteStandardHeader(const CV_StandardHeader& header, corva::ByteSpan out);
std::optional<CV_StandardHeader> CV_ReadStandardHeader(corva::ConstByteSpan in);

// The newer-platform header (44 bytes).
struct CV_TarnholmHeader {
    CV_MagicPair magic = CV_TarnholmMagic;
    uint16_t command = 0;            // network order; bit 15 set in a reply
    corva::MacAddress mac{};
    std::array<uint8_t, 16> iv{};    // of an encrypted payload; zeros for a plain one
};

bool CV_WriteTarnholmHeader(const CV_TarnholmHeader& header, corva::ByteSpan out);
std::optional<CV_TarnholmHeader> CV_ReadTarnholmHeader(corva::ConstByteSpan in);

// Route of one copy of a programming packet (header byte 41).
enum : uint8_t {
    CV_ROUTE_USB = 0,
    CV_ROUTE_UNICAST = 1,
    CV_ROUTE_MULTICAST = 2,
    CV_ROUTE_SUBNET_BROADCAST = 3,
};

// The programming header (52 bytes) as the program sends it to a device.
struct CV_ProgrammingHeader {
    CV_MagicPair magic = CV_ProgrammingMagic;
    uint16_t command = 0;            // network order
    uint32_t familyId = 0;           // network order
    uint32_t deviceId = 0;           // network order
    uint32_t deviceAddress = 0;      // little-endian: the value as the device object holds it
    corva::MacAddress mac{};
    uint32_t interfaceAddress = 0;   // network order; the group address for a multicast send
    uint32_t netmask = 0;            // network order; 244.0.0.0 for a multicast send
    uint32_t serialNumber = 0;       // little-endian: the value as the device object holds it
    uint8_t route = CV_ROUTE_USB;
};

bool CV_WriteProgrammingHeader(const CV_ProgrammingHeader& header, corva::ByteSpan out);
std::optional<CV_ProgrammingHeader> CV_ReadProgrammingHeader(corva::ConstByteSpan in);

// The header fields of a programming packet that a device sent. Devices write their
// fields little-endian, whatever order their magic pair is in.
struct CV_DeviceProgrammingHeader {
    uint16_t command = 0;            // byte 8
    uint32_t familyId = 0;           // byte 10
    uint32_t deviceId = 0;           // byte 14
    corva::MacAddress mac{};         // bytes 22-27, as they stand
    bool flagBit0 = false;           // bit 0 of byte 42, copied into the device's flags
};

std::optional<CV_DeviceProgrammingHeader> CV_ReadDeviceProgrammingHeader(corva::ConstByteSpan in);
