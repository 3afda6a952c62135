// The GPS/GNSS receiver settings, free of widgets: the nanosecond offset of the receiver's
// top-of-second pulse (CFG_1 bytes 184-187, an antenna cable delay) and the u-blox
// receiver's UBLOX record (interference detection, jamming thresholds, survey-in, tracked
// constellations and augmentations, the reset-to-defaults flag), with the OK checks of
// both receiver dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trawlmark/clockconfig/entrychecks.h"

class CTzk1000NetAppliance;

namespace clockconfig {

constexpr size_t kGnssOffsetAt = 184;  // CFG_1, signed 32-bit, nanoseconds
constexpr int64_t kGnssOffsetLimit = 1000000000;

constexpr size_t kUbloxRecordSize = 145;
using UbloxRecord = std::array<uint8_t, kUbloxRecordSize>;
constexpr size_t kUbloxInterferenceAt = 12;     // 1 enabled, 0 disabled
constexpr size_t kUbloxBroadbandAt = 13;        // dB, 0-15
constexpr size_t kUbloxContinuousWaveAt = 14;   // dB, 0-31
constexpr size_t kUbloxSurveyInAt = 15;
constexpr size_t kUbloxGnssAt = 16;             // constellation and augmentation bits
constexpr size_t kUbloxResetAt = 17;            // 1: reset the receiver at the next write

// The bits of UBLOX byte 16.
enum UbloxGnssBits : uint8_t {
    kGnssGps = 0x01,
    kGnssGlonass = 0x02,
    kGnssGalileo = 0x04,
    kGnssBeidou = 0x08,
    kGnssSbas = 0x10,
    kGnssQzss = 0x20,
    kGnssImes = 0x40,
    kGnssDgps = 0x80,
};

// The offset text of either receiver dialog (a leading decimal number): nullopt with
// `offset` set when it lies in -1000000000 to 1000000000, else the "Invalid Parameter" box.
// Without the offset feature, or when the person did not act on the offset, nothing is
// read and `offset` stays nullopt: the offset the clock holds stays.
std::optional<Refusal> ReadGnssOffset(const std::string& text, bool supported, bool acted,
                                      std::optional<int32_t>& offset);

// Stores the dialog's offset into CFG_1 bytes 184-187 of `working`; nothing without one.
void StoreGnssOffset(CTzk1000NetAppliance& working, std::optional<int32_t> offset);
int32_t GnssOffsetOf(const CTzk1000NetAppliance& working);

// What the operator set in the u-blox dialog, and which of it they acted on.
struct UbloxEntries {
    bool interferenceEnabled = false;
    bool surveyIn = false;
    std::string broadband;
    std::string continuousWave;
    uint8_t gnss = 0;  // UbloxGnssBits as checked
    bool interferenceActed = false;
    bool surveyInActed = false;
    bool broadbandActed = false;
    bool continuousWaveActed = false;
    uint8_t gnssActed = 0;  // the UbloxGnssBits whose boxes were acted on
};

// The u-blox dialog's OK checks after the offset, in order, into `scratch` (a copy of the
// record that the dialog commits only when every check passed), over the fields acted on:
// a field nobody touched keeps its byte and is not checked (a threshold or a choice of
// systems the device holds stays as it is). A threshold is checked on the whole number
// typed: 256 is refused, never stored as 0; the systems are checked as they will be
// stored, the boxes acted on over the bits held.
std::optional<Refusal> CheckUblox(const UbloxEntries& entries, UbloxRecord& scratch);

UbloxRecord UbloxRecordOf(const CTzk1000NetAppliance& working);
void StoreUbloxRecord(const UbloxRecord& record, CTzk1000NetAppliance& working);

}  // namespace clockconfig
