// The rules behind the network-settings dialogs, kept free of widgets: the fields of the
// newer platform's 902-byte network block, its duplicate-address check, the IPv6
// link-local text of a first-platform device, the master-clock test that decides how many
// DNS servers a dialog offers, and how a network write is verified.
//
// Address forms: the device objects and the network block hold an IPv4 address as a
// number whose most significant byte is the first octet (192.0.2.1 is 0xC0000201), the
// form an address control reads and writes. The block stores each such number least
// significant byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"

namespace trawlmark {

// ---- the newer platform's network block (`TRHMNET_CFG`) ----

constexpr size_t kTrhmNetCfgSize = 902;
constexpr size_t kTrhmNetNameOffset = 4;    // bytes 4-35, zero-padded
constexpr size_t kTrhmNetNameField = 32;
constexpr size_t kTrhmNetNameMaxLength = 31;  // what the dialog stores: a terminator always fits
constexpr size_t kTrhmNetInterfaceCount = 3;  // the third is the SFP port
constexpr size_t kTrhmNetInterfaceOffset = 38;
constexpr size_t kTrhmNetInterfaceSize = 108;
constexpr uint32_t kTrhmNetFlagDhcp = 0x1;    // interface flags, bit 0

// The five addresses of an interface record, in record order.
enum class NetAddress : size_t { Address = 0, Netmask, Gateway, PrimaryDns, SecondaryDns };
constexpr size_t kNetAddressCount = 5;
// Their labels in the network dialogs.
inline constexpr const char* kAddressLabels[kNetAddressCount] = {"IPv4 Address:", "Netmask:", "Gateway:",
                                                                "Primary DNS:", "Secondary DNS:"};

// Where an interface's record (0-2) starts in the block.
constexpr size_t TrhmNetInterfaceOffset(size_t interfaceIndex)
{
    return kTrhmNetInterfaceOffset + interfaceIndex * kTrhmNetInterfaceSize;
}
// Where one of its addresses lies (the flags word comes first).
constexpr size_t TrhmNetAddressOffset(size_t interfaceIndex, NetAddress field)
{
    return TrhmNetInterfaceOffset(interfaceIndex) + 4 + 4 * static_cast<size_t>(field);
}

// Accessors over a block. Every one checks its bounds: out of range (an interface above 2,
// a block shorter than its field) reads 0 or "" and writes nothing (false).
std::string TrhmNetName(corva::ConstByteSpan block);
// Stores at most kTrhmNetNameMaxLength characters, zero-padding the rest of the field.
bool SetTrhmNetName(corva::ByteSpan block, std::string_view name);
uint32_t TrhmNetFlags(corva::ConstByteSpan block, size_t interfaceIndex);
bool TrhmNetDhcp(corva::ConstByteSpan block, size_t interfaceIndex);
// Sets or clears bit 0 of the interface's flags; the other bits stay.
bool SetTrhmNetDhcp(corva::ByteSpan block, size_t interfaceIndex, bool dhcp);
uint32_t TrhmNetAddress(corva::ConstByteSpan block, size_t interfaceIndex, NetAddress field);
bool SetTrhmNetAddress(corva::ByteSpan block, size_t interfaceIndex, NetAddress field, uint32_t address);

// True when the non-zero IPv4 address of an interface `entered` names is also another
// interface's address. Every interface is compared against, whatever its DHCP setting and
// whether the device offers it; zero addresses never count. A dialog names the interfaces
// whose address the person typed: a pair the device already holds is its own.
bool HasDuplicateAddresses(corva::ConstByteSpan block, const std::array<bool, kTrhmNetInterfaceCount>& entered);

inline constexpr const char kDuplicateAddressText[] = "Error: duplicate IP addresses are not allowed.";
inline constexpr const char kNetworkConfigurationErrorTitle[] = "Network Configuration Error";

// ---- first platform ----

// Whether a first-platform device's IPv6 interface identifier is worth showing: neither
// two all-zero nor two all-ones words.
bool HasIpv6InterfaceId(const std::array<uint32_t, 2>& interfaceId);
// The link-local address fe80::/64 with the identifier (first word in the high 32 bits,
// each word most significant byte first) in the standard text form: lower-case hex
// groups without leading zeros, the longest run of two or more zero groups (the first
// of equal runs) written "::".
std::string Ipv6LinkLocalText(const std::array<uint32_t, 2>& interfaceId);

// The master-clock families, which have one DNS server: 64, 128, 256, 512, 1024, and any
// family with bit 0x800.
bool HasSingleDns(uint32_t familyId);

// ---- verification of a network write ----

inline constexpr const char kNetworkFailureFormat[] = "Device %s failed to accept updated network configuration.";
constexpr size_t kNetworkFailureMaxLength = 511;
// The failure text with the device's (new) name, cut to 511 characters.
std::string NetworkFailureText(std::string_view deviceName);

struct NetworkVerificationTiming {
    uint16_t delay;
    uint16_t interval;
    uint16_t timeout;
};
// Master clocks and the newer platform restart their network slowly: 5, 5, 120 s; every
// other device 1, 3, 20 s.
constexpr NetworkVerificationTiming NetworkVerificationTimingFor(bool masterClock)
{
    return masterClock ? NetworkVerificationTiming{5, 5, 120} : NetworkVerificationTiming{1, 3, 20};
}

// Converts between the dotted-form number (first octet most significant) and the network
// order the address controls use (first octet in the lowest-addressed byte).
uint32_t DottedFromNetworkOrder(uint32_t networkOrder);
uint32_t NetworkOrderFromDotted(uint32_t dotted);

}  // namespace trawlmark
