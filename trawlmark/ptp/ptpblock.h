// The records the newer platform's PTP dialogs edit, kept free of widgets: the 917-byte
// PTP block (`TRHMPTP_CFG`: a clock part and eight 79-byte port records), the eight
// 211-byte unicast tables (`TRHMPTPUNI_1` to `TRHMPTPUNI_8`), the forms in which the
// dialogs show and read their numbers and addresses, and what choosing a profile does to
// the block.
//
// Every record is kept as the device sent it: multi-byte numbers least significant byte
// first; IPv4 addresses as numbers whose most significant byte is the first octet. The
// block's layer-2 addresses stand last octet first, the unicast tables' in written order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvalink/bytefields.h"
#include "trawlmark/ptp/ptpranges.h"
#include "trawlmark/clockconfig/typednumber.h"

namespace reference {

constexpr size_t kPtpBlockSize = 917;
constexpr size_t kPtpUnicastTableSize = 211;
constexpr size_t kPtpUnicastTableCount = 8;
constexpr size_t kIgmpRecordSize = 65;
using PtpBlock = std::array<uint8_t, kPtpBlockSize>;
using PtpUnicastTable = std::array<uint8_t, kPtpUnicastTableSize>;
using PtpUnicastTables = std::array<PtpUnicastTable, kPtpUnicastTableCount>;
using IgmpRecord = std::array<uint8_t, kIgmpRecordSize>;

// ---- the clock part of the block ----
namespace ptpclock {
constexpr size_t kEnabled = 4;
constexpr size_t kPriority1 = 5;
constexpr size_t kPriority2 = 6;
constexpr size_t kDomain = 7;
constexpr size_t kVersion = 8;     // 0 PTP 2.0, 1 PTP 2.1
constexpr size_t kStepMode = 9;    // 1 one step, 2 two step
constexpr size_t kDescription = 10;
constexpr size_t kDescriptionField = 129;  // bytes 10-138
constexpr size_t kDescriptionMaxLength = 128;
constexpr size_t kUtcOffset = 139;  // signed 16-bit
constexpr size_t kProfile = 141;
constexpr size_t kClientOnly = 142;
constexpr size_t kMaxStepsRemoved = 143;
constexpr size_t kDscpEvent = 144;
constexpr size_t kDscpGeneral = 145;
constexpr size_t kTelecomLocalPriority = 146;
constexpr size_t kSmpteSourcePort = 147;  // 0-3: port 1-4
constexpr size_t kIpv4Address = 148;
constexpr size_t kP2pIpv4Address = 152;
constexpr size_t kProfileMarker = 188;  // a profile change sets it to 14
constexpr size_t kL2Address = 189;      // last octet first
constexpr size_t kP2pL2Address = 195;   // last octet first
constexpr size_t kSampleCount = 201;    // unsigned 16-bit
constexpr size_t kOffsetThreshold = 203;  // signed 32-bit, ns
constexpr size_t kStepThreshold = 207;    // signed 64-bit, ns
constexpr uint8_t kOneStep = 1;
constexpr uint8_t kTwoStep = 2;
}  // namespace ptpclock

// ---- the port records ----
constexpr size_t kPtpPortFirst = 285;
constexpr size_t kPtpPortSize = 79;
constexpr size_t kPtpPortCount = 8;
constexpr int kPtpShownPorts = 3;  // "Interface 1" to "Interface 3"
// Where port `port` (1-8) starts in the block.
constexpr size_t PtpPortOffset(int port) { return kPtpPortFirst + kPtpPortSize * static_cast<size_t>(port - 1); }

namespace ptpport {
constexpr size_t kEnabled = 0;
constexpr size_t kAnnounceReceiptTimeout = 1;
constexpr size_t kDelayMechanism = 2;  // 1 end-to-end, 2 peer-to-peer, 3 auto
constexpr size_t kDelayResponseTimeout = 3;
constexpr size_t kLogMinDelayRequestInterval = 4;
constexpr size_t kLogMinPdelayRequestInterval = 5;
constexpr size_t kAnnounceInterval = 6;  // signed
constexpr size_t kSyncInterval = 7;      // signed
constexpr size_t kTransport = 8;         // 1 IPv4/multicast, 3 layer 2
constexpr size_t kDelayAsymmetry = 9;    // signed 64-bit, ns
constexpr size_t kField13 = 17;          // 16-bit
constexpr size_t kHybridE2e = 19;
constexpr size_t kInhibitMulticast = 20;
constexpr size_t kUnicastListen = 21;
constexpr size_t kUnicastTable = 22;     // 0 none, 1-8
constexpr size_t kRequestDuration = 23;  // 32-bit
constexpr size_t kTelecomLocalPriority = 27;
constexpr size_t kPowerGrandmasterId = 28;          // unsigned 16-bit
constexpr size_t kPowerTotalInaccuracy = 30;        // signed 32-bit
constexpr size_t kPowerGrandmasterInaccuracy = 34;  // signed 32-bit
constexpr size_t kPowerNetworkInaccuracy = 38;      // signed 32-bit
constexpr size_t kField28 = 42;                     // 16-bit
constexpr size_t kField29 = 44;
constexpr size_t kField26 = 45;
constexpr size_t kField27 = 46;
constexpr uint8_t kTransportIpv4 = 1;
constexpr uint8_t kTransportLayer2 = 3;
constexpr uint8_t kEndToEnd = 1;
constexpr uint8_t kPeerToPeer = 2;
constexpr uint8_t kAuto = 3;
}  // namespace ptpport

// ---- the unicast tables ----
namespace ptpunicast {
constexpr size_t kIndex = 4;   // 0-7, never edited
constexpr size_t kNumber = 5;  // 1-8 with a name, 0 without
constexpr size_t kName = 6;
constexpr size_t kNameField = 24;  // bytes 6-29
constexpr size_t kNameMaxLength = 23;
constexpr size_t kLogQueryInterval = 30;  // signed
constexpr size_t kPeerEntry = 31;
constexpr size_t kServerFirst = 51;
constexpr size_t kEntrySize = 20;
constexpr size_t kServerCount = 8;
// Inside an address entry.
constexpr size_t kKind = 0;     // 32-bit: 1 IPv4, 3 layer 2, else no address
constexpr size_t kAddress = 4;  // IPv4 number, or six octets in written order
constexpr uint32_t kKindIpv4 = 1;
constexpr uint32_t kKindLayer2 = 3;
// Where server entry `server` (1-8) starts in a table.
constexpr size_t ServerOffset(size_t server) { return kServerFirst + kEntrySize * (server - 1); }
}  // namespace ptpunicast

// ---- numbers as typed ----


// ---- addresses as shown ----

// "a.b.c.d" of an address in the records' form (first octet most significant).
std::string Ipv4Text(uint32_t address);
// The records' form of a dotted-decimal text; nullopt for anything else.
std::optional<uint32_t> ParseIpv4Text(std::string_view text);
// "%02X:%02X:%02X:%02X:%02X:%02X", first octet first.
std::string L2Text(const corva::MacAddress& octets);
// Six hexadecimal numbers of one or two digits separated by colons; nullopt otherwise.
std::optional<corva::MacAddress> ParseL2Text(std::string_view text);
// A layer-2 address of the block, stored last octet first, in written order; and back.
corva::MacAddress ReversedL2(corva::ConstByteSpan block, size_t offset);
bool SetReversedL2(corva::ByteSpan block, size_t offset, const corva::MacAddress& octets);

// ---- profiles ----

PtpProfileId PtpBlockProfile(corva::ConstByteSpan block);
// The default of a parameter under a profile (0 for a number that is no parameter).
int32_t PtpDefault(PtpProfileId profile, PtpParameterId parameter);

// Resets the block for the profile in its byte 141: the clock part's profile-bound
// settings, the fixed defaults (thresholds, PTP version, the multicast addresses) and
// every one of the eight port records. Each port's own on/off byte, the user
// description and every other byte stay.
void ResetPtpBlockToProfile(corva::ByteSpan block);

// One row of the profile overview: the setting's name, its range and its default.
struct PtpProfileRow {
    std::string parameter;
    std::string range;
    std::string defaultValue;
};
std::vector<PtpProfileRow> PtpProfileRows(PtpProfileId profile);

// The profiles the profile list offers, in its order (7, 9 and 10 are not offered).
const std::vector<PtpProfileId>& PtpListedProfiles();

}  // namespace reference
