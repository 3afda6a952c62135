// The SYNC_IN pulse settings of a master clock, free of widgets: which time reference is
// aligned to the pulse (CFG_1 byte 182), what the pulse marks (byte 183) and its
// nanosecond offset (bytes 188-191), with the device's feature tests and the rules of the
// "Sync Input" dialog's clicks, all on a copy of the whole CFG_1 section.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"

namespace clockconfig {

using Cfg1Copy = std::array<uint8_t, CTzk1000NetAppliance::kCfg1Size>;

constexpr size_t kSyncFlagsAt = 182;
constexpr size_t kSyncTopOfAt = 183;   // 0 second, 1 minute, 2 hour
constexpr size_t kSyncOffsetAt = 188;  // signed 32-bit nanoseconds

enum SyncFlagBits : uint8_t {
    kSyncNena = 0x01,
    kSyncNmea = 0x02,
    kSyncNtp = 0x08,
    kSyncManualTime = 0x10,
    kSyncFallingEdge = 0x40,
    kSyncPulseNotRequired = 0x80,
};

struct SyncInputCaps {
    bool newer = false;        // the newer platform
    bool offset = false;       // family bit 0x800 and (newer platform or firmware 4.1)
    bool extended = false;     // NTP, manual time, pulse required and the edge: firmware 3.3.7
    bool topOfPeriod = false;  // second, minute or hour: firmware 3.4
};
SyncInputCaps SyncInputCapsOf(const CTzk1000NetAppliance& device);

// NENA, NMEA or NTP (`bit`) checked: that bit alone of the three; unchecked: its bit cleared.
void SetSyncSource(Cfg1Copy& cfg1, uint8_t bit, bool checked);
// Manual time checked: bit 4, the three sources cleared and the pulse required (bit 7
// cleared); the edge stays. Unchecked: bit 4 cleared.
void SetSyncManualTime(Cfg1Copy& cfg1, bool checked);
void SetSyncPulseRequired(Cfg1Copy& cfg1, bool required);
void SetSyncFallingEdge(Cfg1Copy& cfg1, bool falling);
void SetSyncTopOf(Cfg1Copy& cfg1, uint8_t period);

// OK: with the offset feature an offset the person acted on must lie in -1000000000 to
// 1000000000 ("Invalid Nanosecond Offset"), and is stored in bytes 188-191 of `scratch`;
// one nobody touched keeps the bytes the device holds, even a value beyond that range.
std::optional<Refusal> CheckSyncInput(const std::string& offsetText, bool offsetActed, const SyncInputCaps& caps,
                                      Cfg1Copy& scratch);

}  // namespace clockconfig
