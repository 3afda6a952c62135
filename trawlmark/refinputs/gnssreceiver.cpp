/*
 * Carries the receiver settings between the two dialogs and the clock's working copy, and decides
 * which entries may be stored. A dialog reads its offset with ReadGnssOffset; the u-blox one then
 * passes its entries to CheckUblox with a scratch record. The working copy changes only through
 * the two Store functions, which the caller runs after the dialog is accepted.
 */
#include "trawlmark/refinputs/gnssreceiver.h"

#include <algorithm>
#include <span>

#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "uikit/acted.h"

namespace clockconfig {

namespace {

constexpr char kInvalidParameter[] = "Invalid Parameter";

// The thresholds: read as typed, checked against their ranges before they are stored in
// their byte.
constexpr NumberField kThresholdChecks[] = {
    {0, Reader::Leading, 0, 15, kUbloxBroadbandAt, 1, kInvalidParameter, "",
     "Invalid jamming broadband detection threshold specified.  Valid range: 0 - 15.  Please re-enter the "
     "parameter. "},
    {1, Reader::Leading, 0, 31, kUbloxContinuousWaveAt, 1, kInvalidParameter, "",
     "Invalid jamming continous wave threshold specified.  Valid range: 0 - 31.  Please re-enter the parameter. "},
};

}  // namespace

std::optional<Refusal> ReadGnssOffset(const std::string& text, bool supported, bool acted,
                                      std::optional<int32_t>& offset)
{
    // Cleared first, so that a refused entry leaves no value from an earlier OK behind.
    offset.reset();
    if (!supported || !acted)
        return std::nullopt;
    // Kept in 64 bits until the range check is done: 4294967297 narrowed first would become 1 and
    // pass.
    const int64_t value = ReadLeadingDecimal(text);
    if (value < -kGnssOffsetLimit || value > kGnssOffsetLimit) {
        return Refusal{"Invalid nanosecond offset range specified.  Valid offset range: -1000000000 to 1000000000.  "
                       "Please re-enter the parameter. ",
                       kInvalidParameter};
    }
    offset = static_cast<int32_t>(value);
    return std::nullopt;
}

// The cast keeps the two's complement bits, which GnssOffsetOf turns back: -50 is stored as
// 0xFFFFFFCE, low byte first.
void StoreGnssOffset(CTzk1000NetAppliance& working, std::optional<int32_t> offset)
{
    if (offset)
        corva::setLe32(working.Cfg1, kGnssOffsetAt, static_cast<uint32_t>(*offset));
}

int32_t GnssOffsetOf(const CTzk1000NetAppliance& working)
{
    return static_cast<int32_t>(corva::le32(working.Cfg1, kGnssOffsetAt));
}

// Writes into `scratch` as it goes, so a refusal can leave it partly changed and the caller must
// then drop it.
std::optional<Refusal> CheckUblox(const UbloxEntries& entries, UbloxRecord& scratch)
{
    if (entries.interferenceActed)
        scratch[kUbloxInterferenceAt] = entries.interferenceEnabled ? 1 : 0;
    if (entries.surveyInActed)
        scratch[kUbloxSurveyInAt] = entries.surveyIn ? 1 : 0;
    for (const NumberField& check : kThresholdChecks) {
        const bool acted = check.entry == 0 ? entries.broadbandActed : entries.continuousWaveActed;
        if (!acted)
            continue;
        // Each check's `entry` is an index into this array, so the order here must match
        // kThresholdChecks. The span holds a single check, which lets an untouched threshold be
        // skipped.
        const std::string texts[] = {entries.broadband, entries.continuousWave};
        if (auto refused = RunNumberChecks(std::span<const NumberField>(&check, 1), texts, scratch))
            return refused;
    }
    if (entries.gnssActed == 0)
        return std::nullopt;
    // Held 0x03 (GPS, GLONASS) with Beidou newly checked gives 0x0B, refused below. With GPS
    // cleared as well it gives 0x0A, which passes as long as Galileo is off.
    const uint8_t g = uikit::KeptBitsUnlessActed(scratch[kUbloxGnssAt], entries.gnss, entries.gnssActed);
    const bool glonassAndBeidou = (g & kGnssGlonass) && (g & kGnssBeidou);
    if ((g & kGnssGps) && glonassAndBeidou) {
        return Refusal{"When GPS is selected, can select GLONASS or Beidou but not both.  Please adjust the GNSS "
                       "parameters. ",
                       kInvalidParameter};
    }
    if (!(g & kGnssGps) && glonassAndBeidou && (g & kGnssGalileo)) {
        return Refusal{"When Galileo is selected, can select GLONASS or Beidou but not both.  Please adjust the GNSS "
                       "parameters. ",
                       kInvalidParameter};
    }
    if ((g & kGnssQzss) && !(g & kGnssGps)) {
        return Refusal{"QZSS augmentation requires the GPS constellation to be turned on.  Please adjust the GNSS "
                       "parameters. ",
                       kInvalidParameter};
    }
    scratch[kUbloxGnssAt] = g;
    return std::nullopt;
}

// Copies the whole Ublox field, which must therefore fit in kUbloxRecordSize.
UbloxRecord UbloxRecordOf(const CTzk1000NetAppliance& working)
{
    UbloxRecord record{};
    std::copy(working.Ublox.begin(), working.Ublox.end(), record.begin());
    return record;
}

void StoreUbloxRecord(const UbloxRecord& record, CTzk1000NetAppliance& working)
{
    std::copy(record.begin(), record.end(), working.Ublox.begin());
}

}  // namespace clockconfig
