// The newer platform's PTP profiles: for each profile the allowed range and the default
// of every setting the profile binds. The PTP dialogs fill their profile overview from it,
// check the operator's entries against it and load a profile's defaults from it.
//
// A pure function over its arguments (no table in memory, no state): it may be called
// from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace reference {

// A profile number as the PTP block stores it (byte 141). Numbers above 13 are no
// profile and take the generic ranges, as profile 0 does.
using PtpProfileId = uint8_t;
enum : PtpProfileId {
    kPtpNoProfile = 0,
    kPtpIeee1588Defaults = 1,
    kPtpDelayRequestResponse = 2,
    kPtpPeerToPeer = 3,
    kPtpSmpte2059 = 4,
    kPtpAes67 = 5,
    kPtpSmpteAes = 6,
    kPtpTelecomG8265 = 7,
    kPtpTelecomG8275_1 = 8,
    kPtpTelecomG8275_2 = 9,
    kPtpProfile10 = 10,
    kPtpPowerIec61850 = 11,
    kPtpPowerC37_2011 = 12,
    kPtpPowerC37_2017 = 13,
};
constexpr PtpProfileId kPtpLastProfile = 13;

// A profile-bound setting. 3, 4, 7, 12, 19, 25, negative numbers and numbers above 33
// are no parameter.
using PtpParameterId = int32_t;
enum : PtpParameterId {
    kPtpDomain = 0,
    kPtpPriority1 = 1,
    kPtpPriority2 = 2,
    kPtpClientOnly = 5,
    kPtpUtcOffset = 6,
    kPtpLocalPriority = 8,
    kPtpMaxStepsRemoved = 9,
    kPtpDscpGeneral = 10,
    kPtpDscpEvent = 11,
    kPtpPort13 = 13,  // a per-port 16-bit field, written only by a profile change
    kPtpAnnounceInterval = 14,
    kPtpAnnounceReceiptTimeout = 15,
    kPtpLogMinDelayRequestInterval = 16,
    kPtpLogMinPdelayRequestInterval = 17,
    kPtpSyncInterval = 18,
    kPtpTelecomLocalPriority = 20,
    kPtpHybridE2e = 21,
    kPtpInhibitMulticast = 22,
    kPtpUnicastListen = 23,
    kPtpUnicastTable = 24,
    kPtpPort26 = 26,  // per-port on/off fields, written only by a profile change
    kPtpPort27 = 27,
    kPtpPort28 = 28,  // per-port 16-bit field, 0 to 4095
    kPtpPort29 = 29,  // per-port 3-bit field, 0 to 7
    kPtpPowerGrandmasterId = 30,
    kPtpPowerGrandmasterInaccuracy = 31,
    kPtpPowerNetworkInaccuracy = 32,
    kPtpPowerTotalInaccuracy = 33,
};

// Result codes.
enum : int32_t {
    kPtpRangeInside = 1,       // the value lies in the range
    kPtpRangeNoValue = 0,      // no value was given: the range only
    kPtpRangeOutside = -1,     // the value lies outside the range
    kPtpRangeNoParameter = -4, // the number is no parameter; nothing was written
};

// Writes the minimum, maximum and default of `parameter` under `profile` into each
// output that is not null, then, with a `value`, tells whether it lies in the range.
// Two exceptions: every Client-Only Clock value passes, a non-zero one being rewritten
// to 1 through `value`; every Domain passes under profile 13 (the range reported stays
// 0 to 254). For a number that is no parameter: -4 and nothing written.
int32_t GetPtpParameterRange(PtpProfileId profile, PtpParameterId parameter, int32_t* min, int32_t* max,
                             int32_t* defaultValue, int32_t* value);

// Whether `profile` is one of `profiles`: the profile rules name their profiles by number.
constexpr bool IsPtpProfileOneOf(PtpProfileId profile, std::initializer_list<PtpProfileId> profiles)
{
    for (PtpProfileId p : profiles)
        if (p == profile)
            return true;
    return false;
}

// The profile's display name; null for 10 and every number that is no named profile.
const char* PtpProfileName(PtpProfileId profile);

}  // namespace reference
