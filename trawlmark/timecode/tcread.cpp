#include "trawlmark/timecode/tcread.h"

#include <cstdio>

#include "corvalink/builders.h"

namespace clockconfig {
namespace {

constexpr uint32_t kMultifunctionDisplay = 2048;
constexpr uint32_t kKq1000Controller = 2068;
constexpr char kProgramTitle[] = "Trawlmark";

bool NasaFamily(const TcrDevice& d) { return d.familyId != kMultifunctionDisplay && d.familyId != kKq1000Controller; }

// Each check runs on its own one-text span.
constexpr size_t kOnlyText = 0;
const NumberField kNanoCheck[] = {
    {kOnlyText, Reader::Leading, -999999999, 999999999, kTcrNanoseconds, 4, "Invalid Nanosecond Offset", nullptr,
     "Valid nanosecond offset range: -1000000000 to 1000000000."},
};
const NumberField kSecondsCheck[] = {
    {kOnlyText, Reader::Leading, 1, 86400, kTcrRecalibrateSeconds, 4, kProgramTitle, nullptr,
     "Invalid Seconds Duration, range 1-86400 seconds (1 day)"},
};

}  // namespace

TcrDevice TcrDeviceOf(const CTzk1000NetAppliance& working)
{
    TcrDevice d;
    d.familyId = working.FamilyId;
    d.currentIds = (working.FamilyId & kFamilyIdScheme) != 0;
    d.newer = working.IsTarnholm();
    d.oldFirmware = !d.currentIds && !d.newer && !IsFirmwareAtLeast(working, 2, 7, 0);
    d.fractional = d.currentIds && IsFirmwareAtLeast(working, 4, 1, 0);
    d.fw310 = IsFirmwareAtLeast(working, 3, 1, 0);
    d.fw5110 = IsFirmwareAtLeast(working, 5, 11, 0);
    d.fw5120 = IsFirmwareAtLeast(working, 5, 12, 0);
    return d;
}

bool TcrCalibrationAvailable(const TcrDevice& d, const TcReadBytes& r)
{
    return d.currentIds && r[kTcrInstalled] != 0 && d.fw310;
}

bool TcrDateOffered(const TcrDevice& d) { return d.familyId != kMultifunctionDisplay; }
bool TcrNasaHidden(const TcrDevice& d) { return NasaFamily(d) && d.newer; }
bool TcrNasaEnabled(const TcrDevice& d) { return NasaFamily(d) && !d.newer && d.currentIds && d.fw5110; }
bool TcrNasaStored(const TcrDevice& d) { return NasaFamily(d) && d.fw5120; }

std::vector<std::pair<std::string, uint8_t>> TcrVitcEntries()
{
    std::vector<std::pair<std::string, uint8_t>> entries = {{"AUTO (all lines scanned)", 1}};
    for (int n = 6; n <= 25; ++n) {
        char text[24];
        std::snprintf(text, sizeof text, "Lines %2d/%d", n, n + 2);
        // The first line number is right-aligned in two places: "Lines  6/8", "Lines 10/12".
        entries.emplace_back(text, static_cast<uint8_t>(196 + 2 * n));
    }
    return entries;
}

uint8_t TcrNasaShown(uint8_t stored)
{
    if (stored & 0x04)
        return 4;
    if (stored & 0x02)
        return 2;
    return 0;
}

std::optional<TcrRefusal> StoreTcrRecord(TcReadBytes& r, const TcrDevice& d, const TcrChoices& c)
{
    if (d.fractional && c.nanosecondsActed) {
        const std::string texts[] = {c.nanoseconds.substr(0, 32)};
        if (auto refusal = RunNumberChecks(kNanoCheck, texts, r))
            return TcrRefusal{TcrField::Nanoseconds, *refusal};
    }
    if (r[kTcrVitc] != 0 && c.vitc && c.vitcActed)
        r[kTcrVitc] = *c.vitc;
    if (TcrDateOffered(d) && c.dateActed && c.date >= 0 && c.date <= 3)
        r[kTcrDateDecoding] = static_cast<uint8_t>(c.date);
    // The IRIG flags: bit 0 follows the box only once it is clicked.
    uint8_t& irig = r[kTcrIrigFlags];
    if (c.ignoreIrigDateActed)
        irig = c.ignoreIrigDate ? static_cast<uint8_t>((irig | kTcrIgnoreIrigDate) & ~0x01)
                                : static_cast<uint8_t>((irig & ~kTcrIgnoreIrigDate) | 0x01);
    if (c.timeRefActed)
        r[kTcrTimeRef] = static_cast<uint8_t>(c.timeRef >= 0 && c.timeRef <= 2 ? c.timeRef : 0);
    if (TcrCalibrationAvailable(d, r)) {
        if (c.calibrationModeActed && c.calibrationMode >= 0 && c.calibrationMode <= 2)
            r[kTcrCalibrationMode] = static_cast<uint8_t>(c.calibrationMode);
        if (c.secondsActed) {
            const std::string texts[] = {c.seconds};
            if (auto refusal = RunNumberChecks(kSecondsCheck, texts, r))
                return TcrRefusal{TcrField::Seconds, *refusal};
        }
        if (c.calibrationMode == 2 && (c.manualGainActed || c.calibrationModeActed)) {
            const int64_t gain = ReadLeadingDecimal(c.manualGain);
            if (gain < 1 || gain > 255)
                return TcrRefusal{TcrField::ManualGain, {"Invalid Manual Gain Level, range 1 to 255", kProgramTitle}};
            r[kTcrManualGain] = static_cast<uint8_t>(255 - gain);
        }
    }
    if (TcrNasaStored(d) && c.nasaActed)
        r[kTcrNasa36] = c.nasa == 4 || c.nasa == 2 ? c.nasa : 0;
    return std::nullopt;
}

}  // namespace clockconfig
