// The programmable pulse output (PPO_CFG) of a master clock, free of widgets: the output
// modes a device offers, the time unit of its intervals, and how the dialog's entries are
// stored (intervals rounded to the unit) and checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"

namespace clockconfig {

using PpoRecord = std::array<uint8_t, CTzk1000NetAppliance::kPpoCfgSize>;

constexpr size_t kPpoModeAt = 2;
constexpr size_t kPpoInterval1At = 3;
constexpr size_t kPpoInterval2At = 7;
constexpr size_t kPpoCyclesAt = 11;     // 0 = forever
constexpr size_t kPpoStateAt = 15;      // 0 high, 1 low
constexpr size_t kPpoEdgeAt = 16;       // 0 rising, 1 falling, 2 any
constexpr size_t kPpoDebounceAt = 17;   // milliseconds
constexpr uint32_t kPpoMaxCycles = 4000000;
constexpr uint32_t kPpoMaxDebounce = 250;
constexpr uint8_t kPpoModeCount = 7;    // 0-6 have a text; 7 has none

// The text of modes 0-6.
const char* PpoModeText(uint8_t mode);
// The modes the mode list offers on this device, in the order they are added.
std::vector<uint8_t> PpoModesOffered(const CTzk1000NetAppliance& device);
// Seconds per interval count: 0.0005 with family bit 0x800, else 0.00005.
double PpoTimeUnit(uint32_t familyId);
// The count shown as seconds with four decimals ("0.0010").
std::string PpoIntervalText(uint32_t count, double unit);

// The texts of the dialog's controls (a list without selection gives an empty text).
struct PpoEntries {
    std::string mode;
    std::string state;
    std::string interval1;
    std::string interval2;
    std::string cycles;
    std::string edge;
    std::string debounce;
    // Which of them the person acted on (or the dialog set in answer to their act).
    bool stateActed = false;
    bool interval1Acted = false;
    bool interval2Acted = false;
    bool cyclesActed = false;
    bool edgeActed = false;
    bool debounceActed = false;
    bool modeActed = false;
};

// Stores the entries into `record` in order, stopping at the first invalid one (the
// fields before it keep their new values). Every field is read, checked and stored only
// when it was acted on; one nobody touched keeps its bytes, even a value its control
// cannot show (a mode 7 no list names is kept, not refused, until the person chooses). Intervals are rounded to the nearest count of `unit`; one that is negative
// or beyond 32 bits of counts is refused, never wrapped.
std::optional<Refusal> StorePpo(const PpoEntries& entries, double unit, PpoRecord& record);

// OK's interval checks for modes 2-6: a refusal per zero interval (both are checked), for
// the intervals `checked` names (1 and 2: those the person gave, or both after a choice of
// mode).
struct PpoIntervalsChecked {
    bool first = true;
    bool second = true;
};
std::vector<Refusal> CheckPpoIntervals(const PpoRecord& record, bool currentIdScheme,
                                       PpoIntervalsChecked checked = {});

}  // namespace clockconfig
