// The first platform's PTP settings, kept free of widgets: the bytes of the PTP record
// (MISC_CFG) that the classic PTP dialog edits, the profile a record's identifier names,
// the interval ranges each profile allows, the rule that decides whether the settings may
// be edited, and the state that all classic PTP dialogs of the program share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace reference {

// Offsets within MISC_CFG (the record as the device sends it).
namespace miscptp {
inline constexpr size_t kTwoStep = 20;
inline constexpr size_t kPriority1 = 25;
inline constexpr size_t kPriority2 = 26;
inline constexpr size_t kDomain = 27;
inline constexpr size_t kSlaveOnly = 28;
inline constexpr size_t kTimescale = 76;
inline constexpr size_t kLogMinDelayRequest = 89;
inline constexpr size_t kLogAnnounce = 98;
inline constexpr size_t kAnnounceReceiptTimeout = 99;
inline constexpr size_t kLogSync = 100;
inline constexpr size_t kDelayMechanism = 101;
inline constexpr size_t kLogMinPdelayRequest = 102;
inline constexpr size_t kProfileId = 104;  // 6 bytes
inline constexpr size_t kProfileIdSize = 6;
inline constexpr size_t kMarker = 110;     // 4 bytes E1 CD 56 3E
inline constexpr size_t kEnableState = 117;
inline constexpr size_t kEnableMode = 118;
inline constexpr size_t kTransport = 119;
inline constexpr size_t kOriginTimestamp = 145;
inline constexpr size_t kInterop = 146;
inline constexpr size_t kRecordEnd = 147;  // the record holds at least this many bytes

// Byte 117.
inline constexpr uint8_t kEnableOrdered = 0;
inline constexpr uint8_t kEnabled = 1;
inline constexpr uint8_t kDisabled = 2;
}  // namespace miscptp

// The profile numbers of the first platform.
using ClassicPtpProfile = int;
enum : ClassicPtpProfile {
    kClassicDefaultE2e = 1,
    kClassicDefaultP2p = 2,
    kClassicTelecom = 3,
    kClassicPower = 4,
    kClassicSmpte2059 = 5,
    kClassicAes67 = 6,
    kClassicNoProfile = 10,
    kClassicUnrecognised = 11,
};

// The profile whose identifier the six bytes hold; 11 for any other identifier.
ClassicPtpProfile IdentifyPtpProfile(const uint8_t* identifier);
// The display name; "Unknown Profile" for a number without one (7-9, 11 and others).
const char* ClassicPtpProfileName(ClassicPtpProfile profile);
// The identifier of a named profile (1-6, 10); nullopt for any other number.
std::optional<std::array<uint8_t, miscptp::kProfileIdSize>> ClassicPtpProfileIdentifier(ClassicPtpProfile profile);

// The bounds a profile puts on the settings the dialogs range-check.
struct PtpRangeRestriction {
    int domainMin, domainMax;
    int announceMin, announceMax;
    int syncMin, syncMax;
    int delayRequestMin, delayRequestMax;
    int receiptTimeoutMin, receiptTimeoutMax;
};

// The six restrictions, in the order of the table in ptpclassic.cpp.
enum class RestrictionKind : int { NoneProfile, DefaultE2e, DefaultP2p, Smpte, Aes67, Interop, kCount };

// What every classic PTP dialog of the program shares: the restrictions (the delay-request
// bounds of the last three follow the record's log sync interval), which one is current,
// the interoperability flag and the current profile.
struct ClassicPtpState {
    std::array<PtpRangeRestriction, static_cast<size_t>(RestrictionKind::kCount)> restrictions{};
    std::optional<RestrictionKind> current;  // none: the profile has no restriction
    bool interop = false;
    ClassicPtpProfile profile = kClassicNoProfile;
    std::string profileName;

    // Rebuilds the six records with the delay-request bounds logSync..logSync+5.
    void InitRestrictions(int logSync);
    // Sets the delay-request bounds of the SMPTE, AES67 and interoperability records.
    void SetDelayRequestBounds(int logSync);
    // Makes the restriction of `profile` current; false (none current) when it has none.
    bool ChooseRestriction(ClassicPtpProfile profile);
    const PtpRangeRestriction* Current() const;
    PtpRangeRestriction* Current();
};
// The one instance of the program.
ClassicPtpState& ClassicPtp();

// Whether the settings of a record may be edited and how "PTP Enabled" shows.
struct PtpEnableView {
    bool boxVisible = true;
    bool boxEnabled = true;
    bool boxChecked = false;
    bool settingsEnabled = false;
};
// `misc`: the record (kRecordEnd bytes at least); `atLeast5_6`: the firmware's gate.
PtpEnableView DecidePtpEnable(const uint8_t* misc, bool atLeast5_6);

// A log interval bound as the range box writes it: "1/32" for -5, "1" for 0, "4" for 2.
std::string LogIntervalText(int logInterval);
// "Allowed range is 1/2 to 2".
std::string AllowedRangeText(int minimum, int maximum);

// A typed domain or priority: at most the first 8 characters read as a decimal number;
// nullopt for a negative value or one above `maximum`.
std::optional<uint8_t> ReadPtpByteEntry(const std::string& text, int maximum);

// ---- the profiles dialog ----

// One row of a profile page: parameter, range, default.
struct ProfileRow {
    const char* parameter;
    std::string range;
    std::string defaultValue;
};
// The nine rows of the page of `profile` (10, 1, 2, 5, 6); with interoperability on the
// SMPTE page's domain default is 0 and the AES67 page's announce and sync ranges narrow.
std::array<ProfileRow, 9> ClassicProfileRows(ClassicPtpProfile profile, bool interop);

// Inclusive bounds of the port intervals a profile allows.
struct PortBounds {
    int announceMin, announceMax;
    int syncMin, syncMax;
    int pdelayMin, pdelayMax;
};
// The bounds the profiles dialog checks a newly chosen profile against (S: the record's
// log sync interval); nullopt for a profile it does not check (10 and unknown numbers).
std::optional<PortBounds> ClassicProfileBounds(ClassicPtpProfile profile, bool interop, int logSync);
// The names of the port settings of `misc` outside `bounds`, each followed by " \n", after
// `prefix`: announce (98), sync (100), Pdelay request (102), receipt time-out (99, 2..10).
std::string OutOfRangePortParameters(const uint8_t* misc, const PortBounds& bounds, std::string prefix = {});

// Writes the ten profile-default bytes, then the profile's own values: SMPTE without
// interoperability domain 127, announce -2; SMPTE with it and AES67 domain 0, announce 1;
// both sync -3 and Pdelay request 0. False, nothing written, for a profile without
// defaults (only 1, 2, 5, 6 and 10 have them).
bool LoadClassicProfileDefaults(uint8_t* misc, ClassicPtpProfile profile, bool interop);
// The ten bytes LoadClassicProfileDefaults writes.
inline constexpr std::array<size_t, 10> kProfileDefaultBytes = {
    miscptp::kDomain,   miscptp::kPriority1,         miscptp::kPriority2,   miscptp::kSlaveOnly,
    miscptp::kTimescale, miscptp::kLogMinDelayRequest, miscptp::kLogAnnounce, miscptp::kLogSync,
    miscptp::kLogMinPdelayRequest, miscptp::kAnnounceReceiptTimeout};
bool IsPtpProfileWithDefaults(ClassicPtpProfile profile);

// The 2059 values as entered: a frame rate numerator and denominator (32 bits each), the
// daily jam hour and minute (a byte each). They are not held to the profile's ranges: a
// device that never answered, or answered zeros, must not keep the operator from leaving
// with OK. An empty entry has no value, and the record keeps what it holds; a number is
// stored as typed. Only a text that is no number, or a number its field cannot hold, is
// refused, since storing part of it would change what was typed.
struct Smpte2059Entry {
    std::string numerator, denominator, hour, minute;
};
struct Smpte2059Values {
    std::optional<uint32_t> numerator, denominator;
    std::optional<uint8_t> hour, minute;
};
// The values, or the text of the first refusal.
struct Smpte2059Check {
    std::optional<Smpte2059Values> values;
    std::string refusal;
};
Smpte2059Check CheckSmpte2059Entry(const Smpte2059Entry& entry);

// The IGMPv3 record: eight included, then eight excluded IPv4 sources, each a 32-bit
// value least significant byte first, after the version byte.
inline constexpr size_t kIgmpSourceCount = 8;
inline constexpr size_t kIgmpIncludedAt = 1;
inline constexpr size_t kIgmpExcludedAt = 33;
// Ascending by value, the empty (zero) entries at the end.
std::array<uint32_t, kIgmpSourceCount> SortIgmpSources(std::array<uint32_t, kIgmpSourceCount> sources);

}  // namespace reference
