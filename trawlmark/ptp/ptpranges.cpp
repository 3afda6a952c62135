/*
 * Works out what a PTP setting may hold under a profile, branching first on the parameter and then
 * on the profile. GetPtpParameterRange takes minimum, maximum and default from RangeOf, hands them
 * to the caller and then judges the caller's value against the same figures, apart from two
 * parameters it treats specially. PtpProfileName turns the same profile numbers into display text.
 */
#include "trawlmark/ptp/ptpranges.h"

#include <limits>

namespace reference {

namespace {

// Both bounds are inclusive, and equal bounds pin a setting to one value. The braced lists below
// rely on the member order: {24, 43, 24} means minimum 24, maximum 43, default 24.
struct Range {
    int32_t min;
    int32_t max;
    int32_t def;
};

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// The range of a parameter under a profile; false for a number that is no parameter.
bool RangeOf(PtpProfileId p, PtpParameterId parameter, Range& r)
{
    // Each case fills r before it returns true. A profile that a case does not name takes that
    // case's last branch; 1 and 7 are named nowhere, so they get the generic figures throughout.
    switch (parameter) {
    case kPtpDomain:
        if (IsPtpProfileOneOf(p, {4, 5, 6}))
            r = {0, 127, 127};
        else if (p == 8)
            r = {24, 43, 24};
        else if (p == 11)
            r = {0, 255, 93};
        else if (p == 12)
            r = {0, 254, 93};
        else if (p == 13)
            r = {0, 254, 254};
        else
            r = {0, 127, 0};
        return true;
    case kPtpPriority1:
        // Profile 8 pins the value: 128 passes there, while 127 is reported as outside.
        r = p == 8 ? Range{128, 128, 128} : Range{0, 255, 128};
        return true;
    case kPtpPriority2:
        r = {0, 255, 128};
        return true;
    case kPtpClientOnly:
        r = {0, 1, 0};
        return true;
    case kPtpUtcOffset:
        r = {-32768, 32767, 37};
        return true;
    case kPtpLocalPriority:
    case kPtpTelecomLocalPriority:
        // Outside profiles 8 and 9 the range is 0 to 0, so a 128 carried over from one of them no
        // longer fits after a change of profile.
        r = IsPtpProfileOneOf(p, {8, 9}) ? Range{1, 255, 128} : Range{0, 0, 0};
        return true;
    case kPtpMaxStepsRemoved:
        r = {2, 255, 255};
        return true;
    case kPtpDscpGeneral:
    case kPtpDscpEvent:
        r = p == 5 ? Range{46, 46, 46} : Range{0, 63, 0};
        return true;
    case kPtpPort13:
        r = IsPtpProfileOneOf(p, {2, 3, 8}) ? Range{0, 0, 0} : Range{0, 4095, 0};
        return true;
    case kPtpAnnounceInterval:
        // PTP intervals are base-2 logarithms of seconds: 1 means one message every 2 s, and the
        // -3 fixed for profile 8 means eight per second. A smaller number is therefore a higher
        // message rate.
        if (IsPtpProfileOneOf(p, {2, 3, 5, 10}))
            r = {0, 4, 1};
        else if (p == 4)
            r = {-3, 1, -2};
        else if (p == 6)
            r = {0, 1, 1};
        else if (p == 8)
            r = {-3, -3, -3};
        else if (p == 11)
            r = {0, 0, 0};
        else
            r = {-127, 127, 1};
        return true;
    case kPtpAnnounceReceiptTimeout:
        if (IsPtpProfileOneOf(p, {2, 3, 4, 5, 6, 10}))
            r = {2, 10, 3};
        else if (p == 11)
            r = {3, 3, 3};
        else
            r = {2, 255, 3};
        return true;
    case kPtpLogMinDelayRequestInterval:
        // Profile 11 is not named here and gets the generic range, although the peer delay
        // interval below pins it to 0. For profile 8 it is the other way round: fixed at -4 here,
        // generic below.
        if (IsPtpProfileOneOf(p, {2, 10}))
            r = {0, 5, 0};
        else if (p == 4)
            r = {-7, -1, -3};
        else if (p == 6)
            r = {-3, 5, -3};
        else if (p == 8)
            r = {-4, -4, -4};
        else
            r = {-127, 127, 1};
        return true;
    case kPtpLogMinPdelayRequestInterval:
        if (IsPtpProfileOneOf(p, {3, 5, 10}))
            r = {0, 5, 0};
        else if (p == 4)
            r = {-7, -1, -3};
        else if (p == 11)
            r = {0, 0, 0};
        else
            r = {-127, 127, 1};
        return true;
    case kPtpSyncInterval:
        // Profiles 4, 5 and 6 share the default -3, eight Sync messages per second, but not the
        // bounds: 1 fits profile 5 and lies outside for 4 and 6.
        if (IsPtpProfileOneOf(p, {2, 3, 10}))
            r = {-1, 1, 0};
        else if (p == 4)
            r = {-7, -1, -3};
        else if (p == 5)
            r = {-4, 1, -3};
        else if (p == 6)
            r = {-4, -1, -3};
        else if (p == 8)
            r = {-4, -4, -4};
        else if (p == 11)
            r = {0, 0, 0};
        else
            r = {-127, 127, 1};
        return true;
    case kPtpHybridE2e:
        r = IsPtpProfileOneOf(p, {11, 12, 13}) ? Range{0, 0, 0} : Range{0, 1, 0};
        return true;
    case kPtpInhibitMulticast:
    case kPtpUnicastListen:
        // This list also holds 4 and 6, which the hybrid setting above leaves free, so the two
        // conditions cannot be merged.
        r = IsPtpProfileOneOf(p, {4, 6, 11, 12, 13}) ? Range{0, 0, 0} : Range{0, 1, 0};
        return true;
    case kPtpUnicastTable:
        r = IsPtpProfileOneOf(p, {4, 6, 11, 12, 13}) ? Range{0, 0, 0} : Range{0, 255, 0};
        return true;
    case kPtpPort26:
        r = IsPtpProfileOneOf(p, {12, 13}) ? Range{0, 1, 1} : Range{0, 1, 0};
        return true;
    case kPtpPort27:
        r = IsPtpProfileOneOf(p, {12, 13}) ? Range{0, 0, 0} : Range{0, 1, 0};
        return true;
    case kPtpPort28:
        r = {0, 4095, 0};
        return true;
    case kPtpPort29:
        r = IsPtpProfileOneOf(p, {12, 13}) ? Range{0, 7, 4} : Range{0, 7, 0};
        return true;
    case kPtpPowerGrandmasterId:
        r = {0, 65535, 0};
        return true;
    case kPtpPowerGrandmasterInaccuracy:
    case kPtpPowerNetworkInaccuracy:
    case kPtpPowerTotalInaccuracy:
        // -1 is both the minimum and the default. The maximum is the largest int32_t, so in effect
        // only values below -1 are refused.
        r = {-1, kInt32Max, -1};
        return true;
    default:
        return false;
    }
}

}  // namespace

int32_t GetPtpParameterRange(PtpProfileId profile, PtpParameterId parameter, int32_t* min, int32_t* max,
                             int32_t* defaultValue, int32_t* value)
{
    // The lookup goes into a local first, so an unknown parameter returns before an output is
    // touched.
    Range r{};
    if (!RangeOf(profile, parameter, r))
        return kPtpRangeNoParameter;
    if (min)
        *min = r.min;
    if (max)
        *max = r.max;
    if (defaultValue)
        *defaultValue = r.def;
    if (!value)
        return kPtpRangeNoValue;
    // This has to come before the comparison: a 7 is turned into 1 and accepted, where the range 0
    // to 1 would have refused it.
    if (parameter == kPtpClientOnly) {
        if (*value != 0)
            *value = 1;
        return kPtpRangeInside;
    }
    // A Domain of 255 passes here even though the maximum just written is 254, so a caller must go
    // by the result code and not compare with the reported bounds itself.
    if (parameter == kPtpDomain && profile == kPtpPowerC37_2017)
        return kPtpRangeInside;
    return r.min <= *value && *value <= r.max ? kPtpRangeInside : kPtpRangeOutside;
}

const char* PtpProfileName(PtpProfileId profile)
{
    static const char* const kNames[] = {"No Profile",
                                         "IEEE 1588 Defaults",
                                         "Delay Request-Response",
                                         "Peer-to-Peer",
                                         "SMPTE 2059-2",
                                         "AES67 Media",
                                         "SMPTE/AES Compatibility",
                                         "Telecom G.8265",
                                         "Telecom G.8275.1",
                                         "Telecom G.8275.2",
                                         nullptr,
                                         "Power IEC 61850-9-3",
                                         "Power IEEE C37.238-2011",
                                         "Power IEEE C37.238-2017"};
    // The number is the index, so the table's order must follow the profile numbers, with the null
    // entry holding place 10. Raising kPtpLastProfile without adding a name would let this read
    // past the end of the table.
    return profile <= kPtpLastProfile ? kNames[profile] : nullptr;
}

}  // namespace reference
