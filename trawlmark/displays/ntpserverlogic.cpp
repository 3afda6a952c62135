/*
 * Turns the bytes of an NTP clock or server into the values and texts its windows show, and typed
 * entries back into sequence bytes. For the dialog, CheckStrata judges a pair of levels,
 * StoreStrata and SetReferenceId put accepted values into the working copy, and
 * WriteServerSequences sends that copy to the live server. For the status windows,
 * BuildClockStatus, BuildServerStats and BuildServerStatsTc each read one status record and return
 * a filled struct of strings. The builders keep no state between calls and read fields at fixed
 * offsets, so a record must not change while one runs.
 */
#include "trawlmark/displays/ntpserverlogic.h"

#include <cmath>
#include <cstring>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/shell/controls/daystimemask.h"
#include "trawlmark/status/pagetexts.h"
#include "trawlmark/status/statustexts.h"

namespace displays {

const char kInvalidStratumLevel[] = "Invalid stratum level";
// StrataRefusalText starts from this text and may append a blank line and an explanation to it.
const char kInvalidStratumLevels[] = "Invalid stratum levels";

namespace {

// Clock status record bytes besides the snapshot's.
constexpr size_t kClkActiveServer = 4;
// Five 32-bit fields follow one another from here, at 12, 16, 20, 24 and 28; the network state at
// 32 is a single byte.
constexpr size_t kClkLastAdjustment = 12;
constexpr size_t kClkLargest = 16;
constexpr size_t kClkAverage = 20;
constexpr size_t kClkCeiling = 24;
constexpr size_t kClkUtc = 28;
constexpr size_t kClkNetwork = 32;
constexpr size_t kClkConflict = 33;

// Clamping `from` to the text's length keeps substr from throwing std::out_of_range; a start at or
// past the end passes on an empty text.
std::optional<uint32_t> WholeAfter(const std::string& text, size_t from)
{
    return ReadWholeNumber(text.substr(std::min(from, text.size())));
}

// The four bytes are assembled least significant first and copied into the float, as a cast
// pointer would break the aliasing rules and could be misaligned: the satellite levels start at
// 103, 108 and so on.
float SingleAt(const uint8_t* p, size_t at)
{
    const uint32_t bits = corva::le32(std::span<const uint8_t>(p + at, 4), 0);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Each half of the byte is one decimal digit: 0x29 gives 2 * 10 + 9 = 29.
unsigned Bcd(uint8_t b)
{
    return (b >> 4) * 10u + (b & 0x0F);
}

// Applied to both the reference byte and the GPS detail byte. The reference text is "GPS" for all
// three codes, while the detail byte tells three receiver models apart by them.
bool IsGpsCode(uint8_t code)
{
    return code == 1 || code == 4 || code == 5;
}

}  // namespace

// ---- configuration ----

bool HasStrata(const CNtpServer& server)
{
    return IsFirmwareAtLeast(server, 1, 2, 0);
}

bool HasMulticast(const CNtpServer& server)
{
    return IsFirmwareAtLeast(server, 1, 3, 9);
}

// Outside the oscillator model the internal level may equal the external one but not be below it:
// external 2 with internal 3 passes, 3 with 2 gives Levels and leaves `strata` as it was.
StratumProblem CheckStrata(uint32_t deviceId, Strata& strata)
{
    // The external level plays no part here, so a held external value out of range cannot refuse
    // the oscillator's choice.
    if (deviceId == kServerOscillator) {
        if (strata.internal <= kStratumMax)
            return StratumProblem::None;
        strata = Strata{};
        return StratumProblem::Level;
    }
    if (strata.external <= kStratumMax && strata.internal <= kStratumMax && strata.internal >= strata.external)
        return StratumProblem::None;
    return StratumProblem::Levels;
}

// Explains a refusal by the one box nobody acted on. With external 5 held and internal 3 chosen,
// the added line says the internal level may not be below 5. The caller is expected to have had
// the pair refused already, since nothing here tests whether it is valid.
std::string StrataRefusalText(const Strata& strata, bool externalActed, bool internalActed)
{
    std::string text = kInvalidStratumLevels;
    // With both boxes acted on, or neither, no single held level can be named as the cause.
    if (externalActed == internalActed)
        return text;
    const bool heldExternal = internalActed;
    const unsigned held = heldExternal ? strata.external : strata.internal;
    const unsigned chosen = heldExternal ? strata.internal : strata.external;
    const char* heldName = heldExternal ? "External High Precision" : "Internal Clock";
    // A held level above 15 is reported first, because no choice in the other box could make the
    // pair valid.
    if (held > kStratumMax)
        text += StringPrintf("\n\nThe %s level the server holds, %u, is not a level of 0-15: choose one for it too.",
                             heldName, held);
    else if (chosen <= kStratumMax)
        text += StringPrintf(heldExternal ? "\n\nThe Internal Clock level may not be below the %s level the server "
                                            "holds, %u."
                                          : "\n\nThe External High Precision level may not be above the %s level "
                                            "the server holds, %u.",
                             heldName, held);
    return text;
}

// A level above 15 leaves its byte as it was, so the narrowing to eight bits cannot turn 258 into
// 2. The order of the two levels is not tested here; that is CheckStrata's part.
void StoreStrata(CNtpServer& server, const Strata& strata, bool externalActed, bool internalActed)
{
    auto& c2 = server.Sequence2;
    const bool oscillator = server.DeviceId == kServerOscillator;
    if (externalActed && !oscillator && strata.external <= kStratumMax)
        c2[kSrv2ExternalStratum] = static_cast<uint8_t>(strata.external);
    if (internalActed && strata.internal <= kStratumMax) {
        c2[kSrv2InternalStratum] = static_cast<uint8_t>(strata.internal);
        if (oscillator)
            c2[kSrv2ExternalStratum] = static_cast<uint8_t>(strata.internal);
    }
}

// 7200 reads "2" and 5400 reads "S5400", both of which ParseValidity turns back into the same
// seconds. Zero is a whole number of hours and reads "0".
std::string ValidityText(uint32_t seconds)
{
    if (seconds % 3600 == 0)
        return StringPrintf("%lu", static_cast<unsigned long>(seconds / 3600));
    return StringPrintf("S%lu", static_cast<unsigned long>(seconds));
}

// Blanks before the "S" are skipped, and either case of the letter is taken. "S5400" gives 5400
// and "2" gives 7200.
std::optional<uint32_t> ParseValidity(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && (text[first] == 'S' || text[first] == 's'))
        return WholeAfter(text, first + 1);
    const std::optional<uint32_t> hours = ReadWholeNumber(text);
    // The limit is 1193046 hours, which is 4294965600 seconds; one hour more would wrap round in
    // the 32-bit product below.
    if (!hours || *hours > kValidityHoursMax)
        return std::nullopt;
    return *hours * 3600;
}

std::string ReferenceIdText(const CNtpServer& server)
{
    std::string text;
    // The size test comes first, so an identifier that fills all four bytes without a zero ends
    // there and the byte after it is not read.
    for (size_t i = 0; i < kReferenceIdSize && server.Sequence1[kSrv1ReferenceId + i] != 0; ++i)
        text.push_back(static_cast<char>(server.Sequence1[kSrv1ReferenceId + i]));
    return text;
}

// "GPS" is stored as its three letters and a blank, which ReferenceIdText gives back as "GPS "
// with the blank. Characters past the fourth are dropped.
void SetReferenceId(CNtpServer& server, const std::string& text)
{
    // An empty identifier is no identifier: four zero bytes, not a zero and three blanks.
    for (size_t i = 0; i < kReferenceIdSize; ++i) {
        const uint8_t blank = text.empty() ? 0 : ' ';
        server.Sequence1[kSrv1ReferenceId + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : blank;
    }
}

int ServerSequenceCount(const CNtpServer& server)
{
    return HasStrata(server) ? 3 : 2;
}

// The password is fetched into a local buffer first, then beforeWrite may still call the write
// off, and only then are the sequences sent. An empty result means the sending was not reached; an
// answer from the device, a refusal included, comes back as a value.
std::optional<trawlmark::WriteAnswer> WriteServerSequences(CNtpServer& working, CNtpServer& live,
                                                           const NtpApplyHooks& hooks)
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!hooks.password || !hooks.password(password.data(), static_cast<uint16_t>(password.size())))
        return std::nullopt;
    // Ends the text within the buffer even if the hook filled it to the last byte.
    password.back() = '\0';
    if (hooks.beforeWrite && !hooks.beforeWrite()) {
        CV_WipeSecret("password", password.data(), password.size());
        return std::nullopt;
    }
    // The number of sequences follows the working copy's firmware version, not the live server's.
    // The answer is kept in a local so that the password can be wiped before returning.
    const trawlmark::WriteAnswer answer =
        SendSequences(working, live, ServerSequenceCount(working), kNtpPlainTiming, password.data(), hooks);
    CV_WipeSecret("password", password.data(), password.size());
    return answer;
}

// ---- texts ----

std::string DeviceTimeText(uint32_t seconds)
{
    shellctl::DateTimeFields t;
    shellctl::SecondsToDateTime(seconds, t);
    return StringPrintf("%02u:%02u:%02u %02u/%02u/%04u", t.hour, t.minute, t.second, t.month, t.day, t.year);
}

// Zero stands for "no such time" here, so it is not shown as the first second of 1980.
std::string UtcTimeText(uint32_t seconds, const char* zeroText)
{
    return seconds == 0 ? std::string(zeroText) : DeviceTimeText(seconds) + " (UTC)";
}

std::string ServerCounterText(uint32_t seconds)
{
    shellctl::DateTimeFields t;
    shellctl::SecondsToDateTime(seconds, t);
    return StringPrintf("%02u:%02u:%02u %02u-%02u-%04u", t.hour, t.minute, t.second, t.month, t.day, t.year);
}

// The unsigned field is reinterpreted as signed: 0xFFFFFFFF reads "-1 milliseconds". 1000 still
// reads in milliseconds, 1001 reads "1.001 seconds" and -1500 reads "-1.500 seconds".
std::string AdjustmentText(uint32_t milliseconds)
{
    const int64_t value = static_cast<int32_t>(milliseconds);
    if (value > -1001 && value < 1001)
        return StringPrintf("%ld milliseconds", static_cast<long>(value));
    return StringPrintf("%.3f seconds", static_cast<double>(value) / 1000.0);
}

std::string ActiveServerText(uint8_t code)
{
    switch (code) {
    case 0: return "Primary";
    case 1: return "Secondary";
    default: return "No server defined";
    }
}

ClockStatusTexts BuildClockStatus(const CNtpDigClock& clock)
{
    ClockStatusTexts out;
    const auto& s = clock.Status;
    // Below firmware 1.6.0 the UTC time and the network error stay empty, and utcShown tells the
    // window so.
    out.utcShown = IsFirmwareAtLeast(clock, 1, 6, 0);
    if (out.utcShown) {
        out.utcTime = DeviceTimeText(corva::le32(s, kClkUtc));
        out.error = tzkstatus::NetworkStateText(s[kClkNetwork], s.data() + kClkConflict);
    }
    out.localTime = DeviceTimeText(corva::le32(s, kStatusClockTime));
    out.snapshot = BuildSnapshot(s.data(), s.size(), clock.DeviceId, IsFirmwareAtLeast(clock, 1, 5, 0));
    out.activeServer = ActiveServerText(s[kClkActiveServer]);
    const uint8_t flags = s[kStatusFlags];
    out.ntpStatus = (flags & 1) ? "Synchronized" : "Unsynchronized";
    // Bit 1 of the flags is looked at for analog models only; bit 0, the synchronization, counts
    // for both kinds.
    if (IsAnalogModel(clock.DeviceId)) {
        out.faceMode = (flags & 2) ? "Analog - On time" : "Analog - Correcting, Hand Position Not Available";
        if (clock.DeviceId == kModel24Hour)
            out.faceMode += "\n24-Hour Movement";
    } else {
        out.faceMode = "Digital";
    }
    out.lastAdjustment = UtcTimeText(corva::le32(s, kClkLastAdjustment), "none");
    out.largest = AdjustmentText(corva::le32(s, kClkLargest));
    out.average = AdjustmentText(corva::le32(s, kClkAverage));
    out.ceiling = StringPrintf("%u", corva::le32(s, kClkCeiling));
    return out;
}

// The sign is carried by the degrees when they are not zero: -73.5 gives -73, 30 and 0. Between -1
// and 0 the degrees are 0 and cannot carry it, so the minutes and seconds keep it: -0.5 gives 0,
// -30 and 0.
Angle SplitAngle(double value)
{
    Angle a;
    a.degrees = static_cast<long>(std::trunc(value));
    double minutes = (value - static_cast<double>(a.degrees)) * 60.0;
    if (a.degrees < 0)
        minutes = -minutes;
    a.minutes = minutes;
    double whole;
    a.seconds = std::modf(minutes, &whole) * 60.0;
    // A whole number of minutes below zero leaves no seconds, not "-0.00".
    if (a.seconds == 0.0)
        a.seconds = 0.0;
    return a;
}

std::string AngleText(double value)
{
    const Angle a = SplitAngle(value);
    return StringPrintf("%ld deg %.0f\" %.2f'", a.degrees, a.minutes, a.seconds);
}

namespace {

// Both server builders call this before anything else, so these four texts are filled on each of
// their return paths, the early ones included.
void FillCommon(const CNtpServer& server, ServerStatusTexts& out)
{
    const auto& s = server.Status;
    out.counter = ServerCounterText(corva::le32(s, kSrvStatusTime));
    out.requests = StringPrintf("%lu", static_cast<unsigned long>(corva::le32(s, kSrvStatusRequests)));
    out.loss = UtcTimeText(corva::le32(s, kSrvStatusLoss), "n/a");
    out.error = tzkstatus::NetworkStateText(s[kSrvStatusNetwork], s.data() + kSrvStatusConflict);
}

std::string Firmware(const char* name, const uint8_t* p)
{
    return StringPrintf("%s = %u.%u %02u/%02u/%02u", name, p[0], p[1], p[3], p[2], p[4]);
}

}  // namespace

ServerStatusTexts BuildServerStats(const CNtpServer& server)
{
    ServerStatusTexts out;
    FillCommon(server, out);
    const auto& s = server.Status;
    const uint8_t reference = s[kSrvStatusReference];
    switch (reference) {
    case 0: out.reference = "Unknown"; break;
    case 1: case 4: case 5: out.reference = "GPS"; break;
    case 2: out.reference = "Internal Clock (RTC)"; break;
    case 3: out.reference = "Time Code (TCR)"; break;
    case 6: out.reference = "High Stability Osc. (HSO)"; break;
    case 7: out.reference = "Network Time Protocol (NTP)"; break;
    default: out.reference = "Not Defined"; break;
    }
    // For the other references the field is not read at all; for these, a zero field reads "n/a"
    // as well.
    const bool regainShown = IsGpsCode(reference) || reference == 3 || reference == 7;
    out.regain = regainShown ? UtcTimeText(corva::le32(s, kSrvStatusRegain), "n/a") : "n/a";

    // Just the GPS model goes on to the receiver data; the other ids get one line and return with
    // satellites and position empty.
    switch (server.DeviceId) {
    case kServerGps: break;
    case kServerTimeCode: out.lines.push_back("SVX100 or TZK1000 Time Code"); return out;
    case kServerOscillator: out.lines.push_back("SVX100 or TZK1000 Osc"); return out;
    default: out.lines.push_back("Device: Unknown device"); return out;
    }
    // This byte is separate from the reference byte above: it chooses the "Ref. =" line and
    // decides whether satellites and position are decoded.
    const uint8_t detail = s[kSrvStatusGpsDetail];
    if (!IsGpsCode(detail)) {
        switch (detail) {
        case 0: out.lines.push_back("Ref. = Unknown"); break;
        case 2: out.lines.push_back("Ref. = Real Time Clock"); break;
        case 3: out.lines.push_back("Ref. = Time Code"); break;
        case 6: out.lines.push_back("Ref. = High Stability Osc."); break;
        case 7: out.lines.push_back("Ref. = Network Time Protocol (NTP)"); break;
        default: out.lines.push_back("Ref. = Not Defined"); break;
        }
        return out;
    }
    for (size_t i = 0; i < kSatelliteEntries; ++i) {
        const size_t at = kSrvStatusSatellites + i * kSatelliteEntrySize;
        // An unused entry is skipped, not a stop mark, so used entries after it still appear and
        // the list can have fewer than eight rows.
        if (s[at] == kNoSatellite)
            continue;
        out.satellites.push_back({StringPrintf("%u", s[at]), StringPrintf("%.1f", SingleAt(s.data(), at + 1))});
    }
    out.latitude = AngleText(SingleAt(s.data(), kSrvStatusLatitude));
    out.longitude = AngleText(SingleAt(s.data(), kSrvStatusLongitude));
    out.altitude = StringPrintf("%.2f meters", SingleAt(s.data(), kSrvStatusAltitude));
    out.lines.push_back(detail == 1 ? "Ref. = Trimble Lassen SKII"
                        : detail == 4 ? "Ref. = Trimble Lassen SQ"
                                      : "Ref. = Trimble Lassen IQ");
    const uint8_t flags = s[kSrvStatusReceiverFlags];
    if (flags & 0x01)
        out.lines.push_back("battery backup RAM lost");
    if (flags & 0x10)
        out.lines.push_back("antenna/line fault (short or open)");
    out.lines.push_back(Firmware("ver", s.data() + kSrvStatusReceiverVersion));
    out.lines.push_back(Firmware("rev", s.data() + kSrvStatusReceiverRevision));
    out.lines.push_back(StringPrintf("NTP stratum = %u", s[kSrvStatusStratum]));
    return out;
}

// The SMPTE byte holds the highest frame number, counted from zero, hence the added one: 0x29 is
// frame 29 and reads 30 frames per second. The other types ignore that byte.
std::string TimeCodeReferenceText(uint16_t type, uint8_t smpteFrames)
{
    switch (type) {
    case 0: return "Timecode not locked";
    case 1: return StringPrintf("Timecode: SMPTE  @%2d frames per sec.", static_cast<int>(Bcd(smpteFrames) + 1));
    case 2: return "Timecode: IRIG-B(1)";
    case 3: return "Timecode: IRIG-B";
    default: return StringPrintf("Timecode: unknown type %u", type);
    }
}

ServerStatusTexts BuildServerStatsTc(const CNtpServer& server)
{
    ServerStatusTexts out;
    FillCommon(server, out);
    const auto& s = server.Status;
    const uint8_t reference = s[kSrvStatusReference];
    const uint16_t type = corva::le16(s, kSrvStatusTimeCodeType);
    bool regainShown = false;
    // Codes differ in treatment from BuildServerStats: here 1 alone reads "GPS", and whatever is
    // not 1, 2 or 3 is no valid reference.
    switch (reference) {
    case 1:
        out.reference = "GPS";
        regainShown = true;
        break;
    case 2: out.reference = "Internal RTC/Oscillator"; break;
    case 3:
        out.reference = TimeCodeReferenceText(type, s[kSrvStatusSmpteFrames]);
        // A time code that is not locked (type 0) or of an unknown type has no regain time to
        // show, so it reads "n/a" whatever the field holds.
        regainShown = type >= 1 && type <= 3;
        break;
    default: out.reference = "No valid reference.."; break;
    }
    out.regain = regainShown ? UtcTimeText(corva::le32(s, kSrvStatusRegain), "n/a") : "n/a";
    out.rawCode = tzkstatus::RawCode(s, kSrvStatusRawCode);
    out.ntpStatus = StringPrintf("Stratum level:%2d", s[kSrvStatusStratum]);
    return out;
}

}  // namespace displays
