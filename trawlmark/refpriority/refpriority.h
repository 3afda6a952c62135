// The reference priorities of a first-platform master clock, kept free of widgets: the
// 23-byte `REF_PRIORITY` record, its seven priority positions and the rule that reorders
// them, and the texts with which the dialog shows the state the device reported with the
// priorities (lock states, top-of-second and time sources, the sync input, the HSO, the
// 10 MHz source and the holdover).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvalink/bytefields.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/refinputs/syncinput.h"

class CTzk1000NetAppliance;

namespace reference {

// Reference codes.
enum : uint8_t {
    REF_FAILURE = 0,
    REF_OSCILLATOR = 1,
    REF_HSO = 2,
    REF_NTP = 4,
    REF_TIME_CODE = 6,
    REF_GPS = 8,
    REF_NMEA = 10,
    REF_NENA = 11,
    REF_UNKNOWN = 12,
    REF_PTP = 13,
    REF_EXTERNAL_PPS = 14,
};

// ---- the record ----
constexpr size_t kPriorityCount = 7;             // bytes 0-6: positions 1-7, 1 highest
constexpr size_t kLockStateAt = 9;               // bytes 9-15, in the order of LockedSources()
constexpr size_t kTenMhzSelectionAt = 18;        // 0 automatic, 1 internal, 2 external
constexpr size_t kTenMhzDetectedAt = 19;
constexpr size_t kTenMhzActualAt = 20;
constexpr size_t kCurrentReferenceAt = 21;
constexpr size_t kHoldoverAt = 22;
constexpr size_t kGpsLockAt = kLockStateAt;      // GPS is the first lock state
constexpr size_t kExternalPpsLockAt = kLockStateAt + 1;

using PriorityOrder = std::array<uint8_t, kPriorityCount>;

// The sources a position can hold, in the order every position's list offers them; this is
// also the default order ("Set To Defaults").
struct PrioritySource {
    uint8_t code;
    const char* name;
};
const std::array<PrioritySource, kPriorityCount>& PrioritySources();
PriorityOrder DefaultPriorityOrder();
bool MayStandInPosition(uint8_t code);

// Bytes 0-6 as positions. At the first code that may not stand in a position all seven
// take the default order and `reset` is set (the dialog then says so once).
struct LoadedPriorities {
    PriorityOrder order{};
    bool reset = false;
};
LoadedPriorities ReadPriorities(corva::ConstByteSpan record);

// `code` chosen at position `position` (0-6): it moves there from where it stood and the
// sources in between shift by one towards the place it left, so the positions keep seven
// different sources. Nothing changes when it already stands there.
void ChoosePriority(PriorityOrder& order, size_t position, uint8_t code);

// ---- the state the device reported ----

// The sources of the status list, in the order of the lock-state bytes 9-15.
const std::array<const char*, kPriorityCount>& LockedSources();
// "Not Locked" (0), "Locked" (1), "Locked & In Use" (2), "Undefined".
const char* LockStateText(uint8_t state);

// The HSO line from the six module slots of CFG_1: the last slot of an HSO type names it;
// empty when none does.
std::string HsoStatusText(const clockconfig::Cfg1Bytes& cfg1);

// CFG_1 byte 182 (kSyncFlagsAt of the sync input): which client synchronises to the pulse
// input, and whether it needs it.
using clockconfig::kSyncFlagsAt;
constexpr uint8_t kSyncPulseNotRequired = 0x80;
// The sync input line (the client, the pulse rule and the External PPS and GPS states).
std::string SyncInputText(uint8_t syncFlags, uint8_t externalPpsState, uint8_t gpsState);

// The top-of-second source: " GPS", " External PPS", ... or " Invalid".
std::string SourceText(uint8_t code);
// The time source: as SourceText, but for External PPS the client synchronised to it
// (" NENA", ..., " Manual Time") or " Error" when none is.
std::string TimeSourceText(uint8_t code, uint8_t syncFlags);

// The 10 MHz choice exists on family 2063 only.
constexpr uint32_t kTenMhzFamily = 2063;
std::string TenMhzDetectedText(uint8_t detected);
// Empty for an actual source other than 0, 1, 2.
std::string TenMhzActualText(uint8_t actual);

// The holdover line: newer platform or firmware 5.22.6 on.
bool ShowsHoldover(const CTzk1000NetAppliance& device);
std::string HoldoverText(uint8_t active);

// Request 124's reply: three sends, each followed by up to ten looks 100 ms apart.
constexpr int kFetchRounds = 3;
constexpr int kFetchLooks = 10;
constexpr int kFetchLookMs = 100;

}  // namespace reference
