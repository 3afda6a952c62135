/*
 * Converts between the bytes of PPO_CFG and the texts of the pulse output dialog. StorePpo turns
 * acted entries into list positions, rounded interval counts or bounded numbers and writes them
 * into the caller's record. CheckPpoIntervals is meant to run on that result, because StorePpo
 * accepts an interval that rounds to zero. PpoIntervalText and StorePpo must be given the same
 * unit from PpoTimeUnit, or a count changes its meaning between showing and storing. Nothing is
 * kept between calls.
 */
#include "trawlmark/refinputs/pulseoutput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"

namespace clockconfig {

namespace {

constexpr char kInvalidEntry[] = "Invalid Entry";
// The index is the stored mode byte, in both directions: PpoModeText reads by it and StorePpo
// finds it again from the text. Reordering the entries would change what is written to the device.
constexpr const char* kModeTexts[kPpoModeCount] = {
    "Stopped",
    "Free Run - Starts Immediately",
    "Start Pulse Output at top of second",
    "Start Pulse Output using external trigger",
    "Start/Stop Pulse Output using external trigger",
    "Start Pulse Output at top of minute",
    "Start Pulse Output at top of hour",
};

// The match is exact and its position is the byte to store, so each caller's list must follow the
// order of the stored values. An empty text, from a list without selection, matches nothing.
std::optional<uint8_t> IndexOf(const std::string& text, std::initializer_list<const char*> texts)
{
    uint8_t i = 0;
    for (const char* t : texts) {
        if (text == t)
            return i;
        ++i;
    }
    return std::nullopt;
}

// A decimal fraction as rounded counts of `unit`; nullopt when it has no count in 32 bits.
std::optional<uint32_t> IntervalCount(const std::string& text, double unit)
{
    // strtod reads a leading number and gives 0 when there is none, so such a text becomes count 0
    // and is left to CheckPpoIntervals.
    const double seconds = std::strtod(text.c_str(), nullptr);
    const double counts = std::floor(seconds / unit + 0.5);
    // Written as a negation so that NaN is refused too. The range has to be tested before the
    // cast, which is undefined for a double outside 32 bits. With the 0.0005 unit, -0.001 gives -2
    // and is refused.
    if (!(counts >= 0.0) || counts > 4294967295.0)
        return std::nullopt;
    return static_cast<uint32_t>(counts);
}

// Sets no upper limit; callers must compare the 64-bit result with theirs before narrowing it.
std::optional<uint64_t> Unsigned(const std::string& text)
{
    const std::optional<int64_t> digits = ReadDigits(text);
    if (!digits)
        return std::nullopt;
    return static_cast<uint64_t>(*digits);
}

std::string IntervalRefusal(int which, bool currentIdScheme)
{
    const char* minimum = currentIdScheme ? "0.0005" : "0.0001";
    return which == 1 ? std::string("Invalid interval #1.   Valid range is >= ") + minimum + ".  Please enter a new value."
                      : std::string("Invalid Interval #2.  Valid range is >= ") + minimum + ".  Please enter a new value.";
}

}  // namespace

// A mode without a text gives an empty string, not null, so the result can go straight into a
// string.
const char* PpoModeText(uint8_t mode) { return mode < kPpoModeCount ? kModeTexts[mode] : ""; }

// Modes 5 and 6 depend on the firmware, 3 and 4 on the absence of the family bit: a device with
// the bit and firmware 4.0.1 gets 0, 1, 2, 5, 6. Mode 7 is never offered.
std::vector<uint8_t> PpoModesOffered(const CTzk1000NetAppliance& device)
{
    std::vector<uint8_t> modes = {0, 1, 2};
    if (IsFirmwareAtLeast(device, 4, 0, 1)) {
        modes.push_back(5);
        modes.push_back(6);
    }
    if (!(device.FamilyId & kFamilyIdScheme)) {
        modes.push_back(3);
        modes.push_back(4);
    }
    return modes;
}

double PpoTimeUnit(uint32_t familyId) { return (familyId & kFamilyIdScheme) ? 0.0005 : 0.00005; }

std::string PpoIntervalText(uint32_t count, double unit)
{
    // The largest count with the larger unit, 4294967295 * 0.0005, prints as 2147483.6475, well
    // within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", count * unit);
    return text;
}

std::optional<Refusal> StorePpo(const PpoEntries& e, double unit, PpoRecord& record)
{
    if (e.modeActed) {
        // All seven texts are accepted here; which of them a device may use is decided only by
        // what PpoModesOffered puts in the list.
        const auto mode = IndexOf(e.mode, {kModeTexts[0], kModeTexts[1], kModeTexts[2], kModeTexts[3], kModeTexts[4],
                                           kModeTexts[5], kModeTexts[6]});
        if (!mode)
            return Refusal{"Invalid output mode selection.  Please select a valid mode.", kInvalidEntry};
        record[kPpoModeAt] = *mode;
    }
    if (e.stateActed) {
        const auto state = IndexOf(e.state, {"High", "Low"});
        if (!state)
            return Refusal{"Invalid initial output state.  Please select a valid state.", kInvalidEntry};
        record[kPpoStateAt] = *state;
    }
    // Recovers the family test from the unit, 0.0005 against 0.00005, to pick the minimum named in
    // the refusal. A further unit would need this threshold looked at again.
    const bool current = unit > 0.0001;
    if (e.interval1Acted) {
        const auto first = IntervalCount(e.interval1, unit);
        if (!first)
            return Refusal{IntervalRefusal(1, current), kInvalidEntry};
        corva::setLe32(record, kPpoInterval1At, *first);
    }
    if (e.interval2Acted) {
        const auto second = IntervalCount(e.interval2, unit);
        if (!second)
            return Refusal{IntervalRefusal(2, current), kInvalidEntry};
        corva::setLe32(record, kPpoInterval2At, *second);
    }
    if (e.cyclesActed) {
        const auto cycles = Unsigned(e.cycles);
        // Compared while still 64 bits wide, so a huge entry cannot wrap into range: 4000000
        // passes, 4000001 does not.
        if (!cycles || *cycles > kPpoMaxCycles)
            return Refusal{"Invalid number of cycles.  Valid range is <= 4,000,000.", kInvalidEntry};
        corva::setLe32(record, kPpoCyclesAt, static_cast<uint32_t>(*cycles));
    }
    if (e.edgeActed) {
        const auto edge = IndexOf(e.edge, {"Rising", "Falling", "Any"});
        if (!edge)
            return Refusal{"Invalid trigger edge selection.  Please select a valid value.", kInvalidEntry};
        record[kPpoEdgeAt] = *edge;
    }
    if (e.debounceActed) {
        const auto debounce = Unsigned(e.debounce);
        if (!debounce || *debounce > kPpoMaxDebounce)
            return Refusal{"Invalid trigger debounce time.  Valid range is 0 - 250.  Please enter a new value.",
                           kInvalidEntry};
        // The limit of 250 is what lets the value fit its single byte.
        record[kPpoDebounceAt] = static_cast<uint8_t>(*debounce);
    }
    return std::nullopt;
}

std::vector<Refusal> CheckPpoIntervals(const PpoRecord& record, bool currentIdScheme, PpoIntervalsChecked checked)
{
    std::vector<Refusal> refusals;
    const uint8_t mode = record[kPpoModeAt];
    // Modes 0, 1 and 7 pass with any intervals, zero included.
    if (mode < 2 || mode > 6)
        return refusals;
    if (checked.first && corva::le32(record, kPpoInterval1At) == 0)
        refusals.push_back(Refusal{IntervalRefusal(1, currentIdScheme), kInvalidEntry});
    if (checked.second && corva::le32(record, kPpoInterval2At) == 0)
        refusals.push_back(Refusal{IntervalRefusal(2, currentIdScheme), "Invalid Interval #2"});
    return refusals;
}

}  // namespace clockconfig
