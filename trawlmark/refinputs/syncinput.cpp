/*
 * Applies the rules of the "Sync Input" clicks to a caller's copy of CFG_1. The flag setters go
 * through Put, which changes the named bits of byte 182 and keeps the rest. The offset is not a
 * click: CheckSyncInput tests and stores it at OK.
 */
#include "trawlmark/refinputs/syncinput.h"

#include "corvalink/builders.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/refinputs/gnssreceiver.h"

namespace clockconfig {

namespace {

constexpr uint8_t kSources = kSyncNena | kSyncNmea | kSyncNtp;

void Put(Cfg1Copy& cfg1, uint8_t bits, bool on)
{
    // Clearing 0x0B, the three sources, masks with 0xF4.
    if (on)
        cfg1[kSyncFlagsAt] |= bits;
    else
        cfg1[kSyncFlagsAt] &= static_cast<uint8_t>(~bits);
}

}  // namespace

SyncInputCaps SyncInputCapsOf(const CTzk1000NetAppliance& device)
{
    SyncInputCaps caps;
    caps.newer = device.IsTarnholm();
    caps.offset = GnssOffsetSupported(device);
    caps.extended = IsFirmwareAtLeast(device, 3, 3, 7);
    caps.topOfPeriod = IsFirmwareAtLeast(device, 3, 4, 0);
    return caps;
}

void SetSyncSource(Cfg1Copy& cfg1, uint8_t bit, bool checked)
{
    // Clearing comes first, or the new bit would be lost: checking NTP on 0x41 gives 0x40, then
    // 0x48.
    if (checked)
        Put(cfg1, kSources, false);
    Put(cfg1, bit, checked);
}

void SetSyncManualTime(Cfg1Copy& cfg1, bool checked)
{
    // 0xC8 becomes 0x40, then 0x50. Unchecking does not bring the cleared bits back.
    if (checked)
        Put(cfg1, kSources | kSyncPulseNotRequired, false);
    Put(cfg1, kSyncManualTime, checked);
}

void SetSyncPulseRequired(Cfg1Copy& cfg1, bool required) { Put(cfg1, kSyncPulseNotRequired, !required); }

void SetSyncFallingEdge(Cfg1Copy& cfg1, bool falling) { Put(cfg1, kSyncFallingEdge, falling); }

void SetSyncTopOf(Cfg1Copy& cfg1, uint8_t period) { cfg1[kSyncTopOfAt] = period; }

std::optional<Refusal> CheckSyncInput(const std::string& offsetText, bool offsetActed, const SyncInputCaps& caps,
                                      Cfg1Copy& scratch)
{
    if (!caps.offset || !offsetActed)
        return std::nullopt;
    const int64_t value = ReadLeadingDecimal(offsetText);
    // Tested in 64 bits, before the value is cut to four bytes.
    if (value < -kGnssOffsetLimit || value > kGnssOffsetLimit)
        return Refusal{"Valid nanosecond offset range: -1000000000 to 1000000000.", "Invalid Nanosecond Offset"};
    StoreNumber(scratch, kSyncOffsetAt, 4, value);
    return std::nullopt;
}

}  // namespace clockconfig
