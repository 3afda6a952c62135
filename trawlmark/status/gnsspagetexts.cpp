/*
 * Turns raw device records into the strings, check states and list rows of the two GNSS pages and
 * the PTP page. Each page function reads fixed byte offsets and fills a fresh view keyed by
 * control id, which the page then applies; nothing is remembered between calls. An id left out of
 * a view means that the control keeps what it shows, while an empty string blanks it, so leaving
 * out and clearing are not interchangeable.
 */
#include "trawlmark/status/gnsspagetexts.h"

#include <cmath>
#include <cstdlib>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "trawlmark/ptp/ptpdatasets.h"
#include "trawlmark/shell/shellhelpers.h"

namespace tzkstatus {

namespace {

using namespace gnssid;

// Three constellation blocks start at bytes 57, 139 and 221 and end at 303, where the interference
// fields begin. Within a block: the id, a count, 16 satellite numbers from +2 and 16 floats from
// +18, which makes 82 bytes.
constexpr size_t kConstellations = 57;
constexpr size_t kConstellationSize = 82;
constexpr size_t kFlags = 326;

// Text without a leading number gives 0, so an empty field is shown as zero and not as an error.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The order of the tests matters: byte 321 gates the rest, and a completed survey (byte 322) wins
// over one in progress (byte 323).
std::string SurveyInText(Block g)
{
    if (corva::u8(g, 321) != 1)
        return "Not enabled";
    if (corva::u8(g, 322) == 1)
        return "Completed, valid";
    if (corva::u8(g, 323) == 1)
        return "In Progress";
    // Reached with byte 321 at 1; combinations not matched here, such as 324 holding something
    // other than 2, end as unknown.
    if (corva::u8(g, 322) == 0 && corva::u8(g, 323) == 0 && corva::u8(g, 324) == 2)
        return "Fixed mode, valid";
    return "Unknown status";
}

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

std::string GnssAngleText(const std::string& degreesText, const std::string& minutesText, uint8_t hemisphere,
                          const char letters[2])
{
    const double degrees = Number(degreesText);
    const double minutes = Number(minutesText);
    // Seconds rounded to the hundredth shown first, so that 59.999" reads as the next minute.
    const long long hundredths = std::llround(std::fabs(minutes) * 6000.0);
    const double whole = static_cast<double>(hundredths / 6000);
    const double seconds = static_cast<double>(hundredths % 6000) / 100.0;
    // Clearing bit 0x20 folds ASCII lower case to upper, so 'n' (0x6E) becomes 'N' (0x4E). A zero
    // byte matches neither letter and shows a blank.
    const char upper = static_cast<char>(hemisphere & ~0x20);
    const char shown = (upper == letters[0] || upper == letters[1]) ? upper : ' ';
    return StringPrintf("%.0f\xB0 %.0f ' %.2f \" %c", degrees, whole, seconds, shown);
}

GnssStatusView GnssStatusPageView(Block gps, Block g)
{
    GnssStatusView v;
    PageView& p = v.page;
    // A time that PutBlockTime rejects stays out of the view, so the page keeps the earlier one.
    // The two fields are 11 bytes each, back to back.
    PutBlockTime(p, LockLost, gps, 1);
    PutBlockTime(p, LockRestored, gps, 12);
    v.receiverLines.push_back("Ref. = U-blox Receiver");
    v.receiverLines.push_back(
        StringPrintf("receiver version = %u.%u", corva::u8(g, 1), corva::u8(g, kGnssVersionMinorByte)));
    // The block's size as the count means "up to the end"; TextAt stops at a zero byte or the
    // block's last byte.
    v.receiverLines.push_back("Model = " + TextAt(g, 327, g.size()));
    // The field counts milliseconds: 26500 reads "26.500 seconds". The division is done in float,
    // so above 16777216 the last digits may be rounded.
    p.texts[FirstFix] = StringPrintf("%.3f seconds", static_cast<double>(static_cast<float>(corva::le32(g, 312)) / 1000.0f));
    p.texts[PpsAccuracy] = StringPrintf("< %lu nanoseconds", static_cast<unsigned long>(corva::le32(g, 316)));
    switch (corva::u8(g, 320)) {
    case 0: p.texts[Raim] = "Not available"; break;
    case 1: p.texts[Raim] = "Not active"; break;
    case 2: p.texts[Raim] = "Active, timing is trusted"; break;
    default: p.texts[Raim] = "Unknown status"; break;
    }
    p.texts[SurveyIn] = SurveyInText(g);
    // Degrees and minutes are adjoining text fields, two and seven characters here; the longitude
    // has three degree characters, which shifts its minutes by one.
    p.texts[Latitude] = GnssAngleText(TextAt(g, 14, 2), TextAt(g, 16, 7), corva::u8(g, 25), "NS");
    p.texts[Longitude] = GnssAngleText(TextAt(g, 26, 3), TextAt(g, 29, 7), corva::u8(g, 38), "EW");
    // The altitude text may run up to byte 56, just before the first constellation block.
    p.texts[Altitude] = StringPrintf("%.3f meters", Number(TextAt(g, 48, kConstellations - 48)));
    p.texts[Interference] = corva::u8(g, 303) != 0 ? "On" : "Off";
    static const char* const kJam[] = {"Unknown", "OK", "Warning (Fix OK)", "Critical (No Fix)"};
    const uint8_t jam = corva::u8(g, 308);
    p.texts[JamState] = jam < 4 ? kJam[jam] : "???";
    p.texts[JamBroadbandThreshold] = StringPrintf("%u dB", corva::u8(g, 304));
    p.texts[JamBroadbandLevel] = StringPrintf("%u dB", corva::u8(g, 305));
    p.texts[JamCwThreshold] = StringPrintf("%u dB", corva::u8(g, 306));
    p.texts[JammingIndicator] = StringPrintf("%u", corva::u8(g, 307));
    static const char* const kSpoof[] = {"Unknown / Deactivated", "No Spoofing", "Spoofing Indicated",
                                         "Multiple Spoofing Indications"};
    const uint8_t spoof = corva::u8(g, 309);
    p.texts[SpoofState] = spoof < 4 ? kSpoof[spoof] : "???";
    p.texts[Noise] = StringPrintf("%u", corva::le16(g, 310));
    return v;
}

// The low four bits of the flag byte enable the lists and the high four name the augmentation
// systems: 0x15 enables GPS and Galileo and gives "SBAS".
GnssSatellitesView GnssSatellitesPageView(Block g)
{
    GnssSatellitesView v;
    const uint8_t flags = corva::u8(g, kFlags);
    for (int i = 0; i < 4; ++i) v.enabled[static_cast<size_t>(i)] = (flags >> i) & 1;
    static const char* const kAugmentations[] = {"SBAS", "QZSS", "IMES", "D-GPS"};
    for (int bit = 4; bit < 8; ++bit)
        if ((flags >> bit) & 1) {
            if (!v.augmentation.empty())
                v.augmentation += ", ";
            v.augmentation += kAugmentations[bit - 4];
        }
    if (v.augmentation.empty())
        v.augmentation = "None";
    for (size_t k = 0; k < 3; ++k) {
        const size_t at = kConstellations + k * kConstellationSize;
        const uint8_t id = corva::u8(g, at);
        // Ids 1 to 4 map to lists 0 to 3. A block with another id is skipped, and a list that no
        // block names stays unset.
        if (id < 1 || id > 4)
            continue;
        const size_t list = id - 1u;
        // Created before the enabled test, so that a disabled constellation yields an empty list,
        // which clears old rows. If two blocks carry the same id, the later one replaces the
        // earlier.
        auto& rows = v.lists[list].emplace();
        if (!v.enabled[list])
            continue;
        // The cap matches the 16 slots; a larger count would read on into the next block.
        const size_t count = std::min<size_t>(corva::u8(g, at + 1), 16);
        for (size_t s = 0; s < count; ++s) {
            const float snr = FloatAt(g, at + 18 + 4 * s);
            // A zero level drops the row, so fewer rows than the count can result.
            if (snr == 0.0f)
                continue;
            rows.emplace_back(StringPrintf("%u", corva::u8(g, at + 2 + s)), StringPrintf("%.1f", static_cast<double>(snr)));
        }
    }
    return v;
}

PageView PtpPageView(Block p, Block misc)
{
    PageView v;
    uint8_t identity[8];
    const auto id = [&](size_t at) {
        for (size_t i = 0; i < 8; ++i) identity[i] = corva::u8(p, at + i);
        return Latin1(PtpClockIdentityText(identity));
    };
    v.texts[ClockId] = id(5);
    v.texts[Domain] = StringPrintf("%u", corva::u8(misc, 27));
    // The local clock's quality is the record's own (bytes 1 and 2), the one the data-set
    // viewer's "Default" page shows: both windows name the same clock, so both read it there.
    v.texts[ClockClass] = Latin1(PtpClockClassText(corva::u8(p, reference::dsstatus::kClockClass)));
    v.texts[ClockAccuracy] = Latin1(PtpClockAccuracyText(corva::u8(p, reference::dsstatus::kClockAccuracy)));
    v.texts[Priority1] = StringPrintf("%u", corva::u8(p, 16));
    v.texts[Priority2] = StringPrintf("%u", corva::u8(p, 21));
    v.texts[Announces] = StringPrintf("%u", corva::u8(p, 15));
    v.texts[GrandmasterId] = id(22);
    v.texts[PortId] = id(94);
    static const char* const kStates[] = {"Initializing", "Faulty",  "Disabled",     "Listening", "Pre-Master",
                                          "Master",       "Passive", "Uncalibrated", "Slave"};
    // Port states count from 1, hence the shift into the table: 9 is "Slave", while 0 and values
    // above 9 are "Unknown".
    const uint8_t state = corva::u8(p, 102);
    v.texts[PortState] = state >= 1 && state <= 9 ? kStates[state - 1] : "Unknown";
    v.texts[GmClockClass] = Latin1(PtpClockClassText(corva::u8(p, 79)));
    v.texts[GmClockAccuracy] = Latin1(PtpClockAccuracyText(corva::u8(p, 80)));
    v.texts[GmPriority1] = StringPrintf("%u", corva::u8(p, 83));
    v.texts[GmPriority2] = StringPrintf("%u", corva::u8(p, 84));
    v.texts[UtcOffset] = StringPrintf("%u", corva::le16(p, 85));
    v.checked[UtcOffsetValid] = corva::u8(p, 87) != 0;
    v.checked[Leap59] = corva::u8(p, 88) != 0;
    v.checked[Leap61] = corva::u8(p, 89) != 0;
    v.texts[Timescale] = corva::u8(p, 92) != 0 ? "PTP (TAI)" : "ARB (UTC)";
    return v;
}

// Indexing the map creates each entry, and it is the empty entry that blanks a control. An id
// added to PtpPageView must be added here too, or its old value would outlive the time-out.
PageView PtpPageEmpty()
{
    PageView v;
    for (int id : {ClockId, Domain, ClockClass, ClockAccuracy, Priority1, Priority2, Announces, GrandmasterId, PortId,
                   PortState, GmClockClass, GmClockAccuracy, GmPriority1, GmPriority2, UtcOffset, Timescale})
        v.texts[id].clear();
    for (int id : {UtcOffsetValid, Leap59, Leap61}) v.checked[id] = false;
    return v;
}

}  // namespace tzkstatus
