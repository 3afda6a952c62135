// The time-code reader's settings (TC_READ) without a window: which parts of the dialog a
// device offers, the VITC line pairs, and how the operator's entries are checked and
// stored. Bytes 0-11 are the password field of the write; bytes not named are carried.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"

namespace clockconfig {

using TcReadBytes = std::array<uint8_t, CTzk1000NetAppliance::kTcReadSize>;

constexpr size_t kTcrInstalled = 12;
constexpr size_t kTcrDateDecoding = 13;
constexpr size_t kTcrIrigFlags = 14;
constexpr size_t kTcrTimeRef = 15;
constexpr size_t kTcrCustomOffset = 16;  // 41 bytes, 16-56
constexpr size_t kTcrVitc = 57;
constexpr size_t kTcrCalibrationMode = 61;
constexpr size_t kTcrRecalibrateSeconds = 62;
constexpr size_t kTcrCurrentGain = 66;
constexpr size_t kTcrManualGain = 67;
constexpr size_t kTcrNanoseconds = 68;
constexpr size_t kTcrNasa36 = 72;

constexpr uint8_t kTcrIgnoreIrigDate = 0x08;

// What the reader's rules ask of the device, read once when the dialog opens.
struct TcrDevice {
    uint32_t familyId = 0;
    bool currentIds = false;    // family id with bit 0x800
    bool newer = false;         // the newer platform
    bool oldFirmware = false;   // first id scheme, first platform, firmware below 2.7
    bool fractional = false;    // nanosecond offset: current ids and 4.1.0
    bool fw310 = false;
    bool fw5110 = false;
    bool fw5120 = false;
};
TcrDevice TcrDeviceOf(const CTzk1000NetAppliance& working);

// The calibration group works: current ids, the reader feature installed (byte 12), 3.1.0.
bool TcrCalibrationAvailable(const TcrDevice& device, const TcReadBytes& record);
// The date radio buttons are offered (not family 2048).
bool TcrDateOffered(const TcrDevice& device);
// The NASA 36 buttons: hidden on the newer platform for families other than 2048 and
// 2068; enabled (families other than 2048 and 2068) with current ids and 5.11.0; their
// choice stored and shown with 5.12.0.
bool TcrNasaHidden(const TcrDevice& device);
bool TcrNasaEnabled(const TcrDevice& device);
bool TcrNasaStored(const TcrDevice& device);

// The VITC list: "AUTO (all lines scanned)" (1) and "Lines  6/8" (208) .. "Lines 25/27" (246).
std::vector<std::pair<std::string, uint8_t>> TcrVitcEntries();

// The NASA 36 choice shown for byte 72: 0 OFF, 2 DCLS Only, 4 AM Only.
uint8_t TcrNasaShown(uint8_t stored);

// The operator's entries, as the controls hold them, with which of them the person acted
// on: a field nobody touched keeps the bytes the record holds, even ones its control
// cannot show or would refuse (a re-calibration time of 0, an offset beyond a second).
struct TcrChoices {
    std::string nanoseconds;
    bool nanosecondsActed = false;
    std::optional<uint8_t> vitc;  // the selected entry's code
    bool vitcActed = false;
    int date = -1;                // checked date radio 0-3, -1 none
    bool dateActed = false;       // the person chose a date radio button
    bool ignoreIrigDate = false;
    bool ignoreIrigDateActed = false;  // the person clicked the box
    int timeRef = 0;              // 0 UTC, 1 local, 2 custom
    bool timeRefActed = false;    // the person chose a time radio button
    int calibrationMode = -1;     // 0 Auto, 1 Saved, 2 Manual, -1 none
    bool calibrationModeActed = false;
    std::string seconds;
    bool secondsActed = false;
    std::string manualGain;
    bool manualGainActed = false;
    uint8_t nasa = 0;             // 0 OFF, 2 DCLS only, 4 AM only
    bool nasaActed = false;       // the person chose a NASA 36 radio button
};

// Which entry a refusal names, so the dialog can put the focus there.
enum class TcrField { Nanoseconds, Seconds, ManualGain };
struct TcrRefusal {
    TcrField field;
    Refusal box;
};

// Stores the fields of `choices` the person acted on, in the dialog's order, and stops at
// the first refused entry; what was stored before it stays stored. Only an entry the person
// acted on is checked; the manual gain also when they chose "Manual", which puts it to use.
std::optional<TcrRefusal> StoreTcrRecord(TcReadBytes& record, const TcrDevice& device, const TcrChoices& choices);

}  // namespace clockconfig
