// What the OK buttons of the newer platform's PTP dialogs check, and how they store what
// passed, kept free of widgets. Each check takes what the operator entered (texts as
// typed, list choices as the byte values they stand for, -1 for no choice), checks it in
// the dialog's order against the ranges of the block's profile, and stores each field
// into the record it is given as soon as that field passed. The first refusal ends the
// check with its message; the dialogs run the check on a scratch copy and keep it only
// when everything passed.
//
// An entry holds only what the person acted on: a field nobody touched (nullopt) is
// neither checked nor stored, so the block keeps what the device holds there, even a value
// its control cannot show or its check would refuse, and can never make OK impossible.
//
// Every number is checked on its whole typed value, including the width of its field: a
// domain of 300 is refused, never stored as 44. A field the dialog does not let the
// operator edit (disabled under the block's profile) is neither checked nor stored: the
// device's value passes through, and can never make OK impossible.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"
#include "trawlmark/ptp/ptpblock.h"

namespace reference {

// A refusal: the message box's text and title.
struct PtpRefusal {
    std::string text;
    std::string title;
};
using PtpCheckResult = std::optional<PtpRefusal>;  // nullopt: everything passed

inline constexpr const char kPtpConfigurationErrorTitle[] = "PTP Configuration Error";
inline constexpr const char kPtpPortErrorTitle[] = "PTP Port Configuration Error";
inline constexpr const char kPtpUnicastErrorTitle[] = "PTP Unicast Table Error";
inline constexpr const char kPtpMiscErrorTitle[] = "PTP Misc Configuration Error";
inline constexpr const char kPtpProfileErrorTitle[] = "PTP Profile Configuration Error";

// ---- the PTP configuration dialog ----

// Stores a byte field's text at once while it is edited, when it is a number that fits
// the byte (0-255); anything else leaves the byte for the OK check to refuse. True when
// stored.
bool StoreTypedByte(corva::ByteSpan block, size_t offset, std::string_view text);

struct PtpBasicsEntry {
    std::optional<std::string> domain;
    std::optional<std::string> priority1;
    std::optional<std::string> priority2;
    bool stepModeActed = true;
};
// Domain, priority 1 and priority 2 against the profile, then the step mode byte (1 or 2)
// where the person chose one.
PtpCheckResult CheckPtpBasics(corva::ByteSpan block, const PtpBasicsEntry& entry);

// ---- the port settings ----

// Which of a page's profile-bound fields the operator may edit under a profile.
struct PtpPortEditable {
    bool telecomLocalPriority = false;  // profile 8
    bool powerGrandmasterId = false;    // profiles 12, 13
    bool powerGrandmasterInaccuracy = false;  // profile 12
    bool powerNetworkInaccuracy = false;      // profile 12
    bool powerTotalInaccuracy = false;        // profile 13
};
PtpPortEditable PtpPortEditableFields(PtpProfileId profile);

struct PtpPortEntry {
    std::optional<int> transport;       // 1 IPv4/multicast, 3 layer 2, -1 none chosen
    std::optional<int> delayMechanism;  // 1, 2, 3, -1 none chosen
    std::optional<std::string> announceReceiptTimeout;
    std::optional<std::string> delayResponseTimeout;
    std::optional<std::string> announceInterval;
    std::optional<std::string> syncInterval;
    std::optional<std::string> delayAsymmetry;
    std::optional<bool> hybridE2e;
    std::optional<bool> inhibitMulticast;
    std::optional<bool> unicastListen;
    std::optional<std::string> requestDuration;
    std::optional<int> unicastTable;  // 0 none, 1-8, -1 nothing chosen (the byte is kept)
    std::optional<std::string> telecomLocalPriority;
    std::optional<std::string> powerGrandmasterId;
    std::optional<std::string> powerGrandmasterInaccuracy;
    std::optional<std::string> powerNetworkInaccuracy;
    std::optional<std::string> powerTotalInaccuracy;
};
// The page of interface `port` (1-3) into its port record of `block`.
PtpCheckResult CheckPtpPort(corva::ByteSpan block, int port, const PtpPortEntry& entry);

// ---- the unicast tables ----

struct PtpUnicastAddressEntry {
    int kind = -1;  // 1 IPv4, 3 layer 2, -1 none chosen (the entry is kept)
    std::string address;
};
struct PtpUnicastEntry {
    std::optional<std::string> name;
    // A server entry whose kind or address the person acted on: both as they stand.
    std::array<std::optional<PtpUnicastAddressEntry>, ptpunicast::kServerCount> servers;
};
// The page of table `number` (1-8) into `table`: the name (and the table number byte),
// then the eight server entries. The log query interval and the peer entry are shown
// only, and pass through. A server entry without a kind is kept as it is; an address typed
// into it is refused, naming the table and the entry.
PtpCheckResult CheckPtpUnicastTable(corva::ByteSpan table, int number, const PtpUnicastEntry& entry);

// ---- the miscellaneous settings ----

struct PtpMiscEntry {
    std::optional<std::string> stepThreshold;
    std::optional<std::string> offsetThreshold;
    std::optional<std::string> sampleCount;
    std::optional<std::string> description;  // Latin-1 bytes
    std::optional<int> version;               // 0 PTP 2.0, 1 PTP 2.1, -1 none chosen (the byte is kept)
    std::optional<std::string> maxStepsRemoved;
    std::optional<bool> clientOnly;
    std::optional<std::string> dscpGeneral;
    std::optional<std::string> dscpEvent;
    std::optional<std::string> ptpIpv4;  // empty: the address is kept
    std::optional<std::string> p2pIpv4;
    std::optional<std::string> ptpL2;
    std::optional<std::string> p2pL2;
};
PtpCheckResult CheckPtpMisc(corva::ByteSpan block, const PtpMiscEntry& entry);

// ---- the profile settings ----

// Under profile 8 the clock's telecom local priority is checked and stored; under every
// other profile the text is not read.
PtpCheckResult CheckPtpLocalPriority(corva::ByteSpan block, const std::optional<std::string>& text);

}  // namespace reference
