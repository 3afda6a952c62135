/*
 * Decodes device blocks into views for the network, NTP, serial, GPS, timecode, pulse output and
 * oscillator pages, and holds the byte readers that these share with other pages. Each page
 * function starts from an empty view and sets just the ids it has something to say about; an id it
 * leaves out keeps its present content on the page. That is why several functions first clear a
 * group of texts and then fill some of them. The oscillator flags are the one thing carried from
 * call to call, and the caller holds them.
 */
#include "trawlmark/status/pagetexts.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/netappliance.h"
#include "trawlmark/shell/controls/daystimemask.h"
#include "trawlmark/status/statustexts.h"

namespace tzkstatus {

namespace {

using namespace pageid;

constexpr const char* kCheck = "X";

// Zero reads "<1 msec"; 0xFFFFFFFB reads "-5 msec", which is why the value passes through int32_t
// before it is widened.
std::string Msec(uint32_t value)
{
    // Adjustments are signed milliseconds on the device.
    return value == 0 ? std::string("<1 msec") : StringPrintf("%ld msec", static_cast<long>(static_cast<int32_t>(value)));
}

const char* const kDcls = " (DCLS) Direct Current Level Shift (pulse width coded)";
const char* const kSine = " Sine wave carrier (amplitude modulated)";

// An IRIG line of the reader or the generator: the kinds both name alike, then the
// device's own `extra` kinds, else "Unknown".
struct ExtraKind {
    uint8_t kind;
    const char* name;
};
// The carrier picks both the digit after the letter and the description: kind 1 with a sine
// carrier gives "IRIG-B1" plus the sine text. The shared kinds are tested first, so an `extra`
// entry for 0, 1 or 3 would have no effect.
std::string IrigText(uint8_t kind, bool sine, std::initializer_list<ExtraKind> extra)
{
    const char* tail = sine ? kSine : kDcls;
    const char* digit = sine ? "1" : "0";
    switch (kind) {
    case 0: return std::string("IRIG-A") + digit + tail;
    case 1: return std::string("IRIG-B") + digit + tail;
    case 3: return std::string("IRIG-E") + digit + tail;
    default: break;
    }
    // Kind 6 has this name with a sine carrier only; with level shift it goes on to the `extra`
    // list and, if not found there, to "Unknown".
    if (sine && kind == 6)
        return std::string("IRIG-DY-3") + tail;
    for (const ExtraKind& e : extra)
        if (e.kind == kind)
            return e.name + std::string(tail);
    return std::string("Unknown") + tail;
}

// Degrees, minutes and seconds of an angle, numbers without sign, then the hemisphere.
// Rounded to the hundredth of a second shown first, so that 29' 60.00" reads 30' 0.00".
std::string Angle(double degrees, const char* positive, const char* negative)
{
    // A degree holds 360000 hundredths of a second and a minute 6000. Deriving all three parts
    // from one rounded integer lets a carry run from seconds up into degrees. For -12.5 the
    // integer is 4500000, giving 12 deg 30' 0.00" and the negative name; the sign shows in that
    // name alone.
    const long long hundredths = std::llround(std::fabs(degrees) * 360000.0);
    const long whole = static_cast<long>(hundredths / 360000);
    const int minutes = static_cast<int>((hundredths / 6000) % 60);
    const double seconds = static_cast<double>(hundredths % 6000) / 100.0;
    return StringPrintf("%ld deg %d' %.2lf\" %s", whole, minutes, seconds, degrees < 0 ? negative : positive);
}

// The value of up to `count` digit characters from `at`.
long Digits(Block b, size_t at, size_t count)
{
    // Stops at the first character that is not a digit, and gives 0 if there is none. A short run
    // is not scaled up: "12" gives 12 whatever `count` is.
    long value = 0;
    for (size_t i = at; i < at + count && i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i)
        value = value * 10 + (b[i] - '0');
    return value;
}

}  // namespace

// Ends at a zero byte, after `count` bytes or at the end of the block, whichever comes first, so
// fixed-width fields need no terminator. An offset past the end gives an empty string.
std::string TextAt(Block b, size_t at, size_t count)
{
    std::string text;
    for (size_t i = at; i < b.size() && i < at + count && b[i] != 0; ++i)
        text.push_back(static_cast<char>(b[i]));
    return text;
}

// Assembles the little-endian word first and then copies its bits, so the result does not depend
// on the host's byte order; memcpy avoids the alignment and aliasing trouble of a pointer cast.
// The bits 0x3F800000 give 1.0.
float FloatAt(Block b, size_t at)
{
    const uint32_t bits = corva::le32(b, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The eight-byte counterpart of FloatAt, with the same reason for the copy.
double DoubleAt(Block b, size_t at)
{
    const uint64_t bits = corva::le64(b, at);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Prints eight bytes in record order, the one at `at` first, as two hex digits each.
std::string RawCode(Block b, size_t at)
{
    return StringPrintf("%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", corva::u8(b, at), corva::u8(b, at + 1),
                        corva::u8(b, at + 2), corva::u8(b, at + 3), corva::u8(b, at + 4), corva::u8(b, at + 5),
                        corva::u8(b, at + 6), corva::u8(b, at + 7));
}

// The "<kept>" marker separates an id that was never set from one set to an empty string. Looking
// up with find leaves the map unchanged, whereas indexing would add an entry and so turn "keep"
// into "blank".
std::string PageView::At(int id) const
{
    const auto it = texts.find(id);
    return it == texts.end() ? std::string("<kept>") : it->second;
}

void PutBlockTime(PageView& view, int id, Block block, size_t offset)
{
    // ReadStatusTime gets a bare pointer without a length, so the 11 bytes must be checked here
    // first. A short block leaves the id unset, as does a time that is not to be shown.
    if (!corva::Fits(block, offset, 11))
        return;
    const StatusTime time = ReadStatusTime(block.data() + offset);
    if (IsLockTimeShown(time))
        view.texts[id] = StatusTimeText(time);
}

PageView NetworkPageView(const CNetAppliance& d)
{
    PageView v;
    v.texts[Name] = d.DeviceName;
    v.texts[Model] = d.ModelName;
    v.texts[Ethernet] = d.GetMacAddressText();
    v.texts[Ipv4] = CV_AddressToText(d.IpAddress);
    const uint32_t w0 = d.Ipv6InterfaceId[0], w1 = d.Ipv6InterfaceId[1];
    // An interface id of all zeros or all ones counts as no address, and the IPv6 text is then
    // left out of the view.
    if (!(w0 == 0 && w1 == 0) && !(w0 == 0xFFFFFFFFu && w1 == 0xFFFFFFFFu)) {
        // The link-local prefix fe80::/64: the initialiser zeroes the remaining bytes, and the
        // interface id fills bytes 8 to 15.
        uint8_t address[16] = {0xFE, 0x80};
        for (int i = 0; i < 4; ++i) {
            // The high byte goes first, as in network order: a first word of 0x021122FF puts 02 11
            // 22 FF into bytes 8 to 11.
            address[8 + i] = static_cast<uint8_t>(w0 >> (24 - 8 * i));
            address[12 + i] = static_cast<uint8_t>(w1 >> (24 - 8 * i));
        }
        char text[INET6_ADDRSTRLEN] = {};
        // inet_ntop returns null on failure, and the text is then not set.
        if (inet_ntop(AF_INET6, address, text, sizeof text))
            v.texts[Ipv6] = text;
    }
    v.texts[Netmask] = CV_AddressToText(d.Netmask);
    v.texts[Gateway] = CV_AddressToText(d.Gateway);
    v.texts[Dns] = CV_AddressToText(d.PrimaryDns);
    v.texts[Dhcp] = d.DhcpEnabled ? "Enabled" : "Disabled";
    return v;
}

PageView NtpPageView(Block ntp, Block auth, uint32_t familyId)
{
    PageView v;
    // Cleared before the enabled test, so a disabled client blanks these fields and does not leave
    // old values standing.
    for (int id : {NtpClientEnabled, ActiveServer, NtpStatus, LastNtpTimeStamp, LargestAdjustment, AverageAdjustment})
        v.texts[id].clear();
    if (corva::u8(ntp, 0) != 0) {
        v.texts[NtpClientEnabled] = kCheck;
        const uint8_t active = corva::u8(ntp, 1);
        switch (active) {
        case 0: v.texts[ActiveServer] = "Primary"; break;
        case 1: v.texts[ActiveServer] = "Secondary"; break;
        case 3: v.texts[ActiveServer] = "Broadcast"; break;
        default: v.texts[ActiveServer] = "Not Defined"; break;
        }
        // Authentication is claimed for the primary or secondary server only, and needs both of
        // that server's bytes to be non-zero. A broadcast source therefore reads as plainly
        // locked.
        bool authenticated = false;
        if (active == 0)
            authenticated = corva::u8(auth, 12) != 0 && corva::u8(auth, 13) != 0;
        else if (active == 1)
            authenticated = corva::u8(auth, 15) != 0 && corva::u8(auth, 16) != 0;
        // Bit 0 alone decides the lock; the other bits of the byte are ignored.
        if (!(corva::u8(ntp, 2) & 1))
            v.texts[NtpStatus] = "Not Locked to NTP Server";
        else
            v.texts[NtpStatus] = authenticated ? "Locked to NTP Server, MD5 authenticated" : "Locked to NTP Server";
        // Zero stands for no time stamp yet and must not reach the conversion, which would show it
        // as a date.
        const uint32_t stamp = corva::le32(ntp, 3);
        if (stamp == 0) {
            v.texts[LastNtpTimeStamp] = "none";
        } else {
            shellctl::DateTimeFields t;
            shellctl::SecondsToDateTime(stamp, t);
            v.texts[LastNtpTimeStamp] = StringPrintf("%02u:%02u:%02u %02u/%02u/%04u (UTC)", t.hour, t.minute, t.second,
                                                     t.month, t.day, t.year);
        }
        v.texts[LargestAdjustment] = Msec(corva::le32(ntp, 7));
        v.texts[AverageAdjustment] = Msec(corva::le32(ntp, 11));
    }
    // Families listed here get blank server fields, ready to be filled below. For the others the
    // fields, their labels and the group box are hidden.
    switch (familyId) {
    case 64:
    case 2052:
    case 2056:
    case 2063:
    case 2064:
    case 2065:
    case 2072:
        for (int id : {ServerEnabled, Requests, Stratum}) v.texts[id].clear();
        break;
    default:
        for (int id : {ServerEnabled, Requests, Stratum, ServerEnabledLabel, RequestsLabel, StratumLabel, ServerGroup})
            v.visible[id] = false;
        break;
    }
    // This test does not look at the family, so texts may be set for hidden controls; visibility
    // is decided by the switch above alone.
    if (corva::u8(ntp, 35) != 0) {
        v.texts[ServerEnabled] = kCheck;
        // A count of requests: never shown below zero.
        v.texts[Requests] = StringPrintf("%lu", static_cast<unsigned long>(corva::le32(ntp, 36)));
        v.texts[Stratum] = StringPrintf("%d", corva::u8(ntp, 40));
    }
    return v;
}

// The NMEA and NENA inputs share one record layout; `nmea` chooses the control ids and the table
// of status names.
PageView SerialPageView(Block b, bool nmea, uint32_t familyId)
{
    PageView v;
    // Ticked without consulting the block, so a caller that uses this view is stating that the
    // input is enabled.
    v.texts[nmea ? NmeaEnabled : NenaEnabled] = kCheck;
    // A state beyond the chosen table leaves "Unknown" in place; the tables differ in length, five
    // names against four.
    const uint8_t state = corva::u8(b, 15);
    std::string status = "Unknown";
    if (nmea) {
        static const char* const kNmea[] = {"NMEA 0183 not locked", "ZDA - No lock indicator", "GGA - No date",
                                            "GLL - No date", "RMC - Locked"};
        if (state < 5)
            status = kNmea[state];
    } else {
        static const char* const kNena[] = {"NENA not locked", "Format 0", "Format 1", "Format 8"};
        if (state < 4)
            status = kNena[state];
    }
    v.texts[nmea ? NmeaStatus : NenaStatus] = status;
    v.texts[nmea ? NmeaBaud : NenaBaud] = StringPrintf("%lu", static_cast<unsigned long>(corva::le32(b, 2)));
    v.texts[nmea ? NmeaDataBits : NenaDataBits] = StringPrintf("%u", corva::u8(b, 6));
    v.texts[nmea ? NmeaStopBits : NenaStopBits] = StringPrintf("%u", corva::u8(b, 7));
    const uint8_t parity = corva::u8(b, 8);
    // Bit 0x800 of the family swaps the meaning of parity codes 0 and 2, while 1 is odd in both.
    // Code 2 reads "Even" for family 2056 (0x808) and "None" for family 64.
    const bool current = (familyId & 0x800) != 0;
    std::string parityText = "Unknown";
    if (parity == 1)
        parityText = "Odd";
    else if (parity == 0)
        parityText = current ? "None" : "Even";
    else if (parity == 2)
        parityText = current ? "Even" : "None";
    v.texts[nmea ? NmeaParity : NenaParity] = parityText;
    v.texts[nmea ? NmeaTimeout : NenaTimeout] = StringPrintf("%lu", static_cast<unsigned long>(corva::le32(b, 9)));
    v.texts[nmea ? NmeaMaxChange : NenaMaxChange] = StringPrintf("%u", corva::le16(b, 13));
    // Printed as the record holds it, with no test for an unset time, unlike the lock times that
    // go through PutBlockTime.
    v.texts[nmea ? NmeaLastTimeStamp : NenaLastTimeStamp] =
        StringPrintf("%02u:%02u:%02u %02u/%02u/%04u (UTC)", corva::u8(b, 16), corva::u8(b, 17), corva::u8(b, 18),
                     corva::u8(b, 19), corva::u8(b, 20), corva::le16(b, 21));
    v.texts[nmea ? NmeaLargestChange : NenaLargestChange] = Msec(corva::le32(b, 23));
    v.texts[nmea ? NmeaAverageChange : NenaAverageChange] = Msec(corva::le32(b, 27));
    v.texts[nmea ? NmeaMaxExceeded : NenaMaxExceeded] =
        StringPrintf("%lu", static_cast<unsigned long>(corva::le32(b, 31)));
    v.texts[nmea ? NmeaLastMessage : NenaLastMessage] = TextAt(b, 35, b.size());
    return v;
}

GpsView GpsPageView(Block b, Block text)
{
    GpsView g;
    PageView& v = g.page;
    // The position is blanked at the start because later code sets it only when a satellite is
    // listed; otherwise an old position would remain.
    for (int id : {pageid::Latitude, pageid::Longitude, pageid::Altitude}) v.texts[id].clear();
    PutBlockTime(v, GpsLockLost, b, 1);
    PutBlockTime(v, GpsLockRestored, b, 12);
    const uint8_t type = corva::u8(b, 23);
    switch (type) {
    case 5: g.receiverLines.push_back("Ref. = Trimble Lassen IQ"); break;
    case 8: g.receiverLines.push_back("Ref. = Trimble Copernicus II"); break;
    case 9: g.receiverLines.push_back("Ref. = Trimble Buffalo"); break;
    // An unknown receiver ends the decoding here, as the offsets below depend on the type. The
    // lock times and the blank position are already in the view.
    default: g.receiverLines.push_back("Unknown receiver type"); return g;
    }
    // Twelve slots of five bytes from offset 67: a satellite number, then its level as a float.
    // The last slot covers bytes 122 to 126.
    for (size_t i = 0; i < 12; ++i) {
        const size_t at = 67 + 5 * i;
        const uint8_t number = corva::u8(b, at);
        // Numbers 0 and 255 mark slots to skip, so the list may be shorter than twelve.
        if (number == 0 || number == 255)
            continue;
        g.satellites.emplace_back(StringPrintf("%u", number), StringPrintf("%.1f", static_cast<double>(FloatAt(b, at + 1))));
    }
    if (!g.satellites.empty()) {
        if (type == 5 || type == 8) {
            // The record gives radians. Here 0.5 becomes 28.6479 degrees, which Angle shows as 28
            // deg 38' 52.40".
            const double latitude = static_cast<double>(FloatAt(b, 55)) * 57.29577951308232;
            const double longitude = static_cast<double>(FloatAt(b, 59)) * (180 / 3.141592653589793);
            v.texts[pageid::Latitude] = Angle(latitude, "North", "South");
            v.texts[pageid::Longitude] = Angle(longitude, "East", "West");
            v.texts[pageid::Altitude] = StringPrintf("%.2f meters", static_cast<double>(FloatAt(b, 63)));
            // Bytes 43 and 42 are printed in exchanged order, as are 48 and 47 in the next line;
            // the type 9 versions further down are printed in stored order.
            g.receiverLines.push_back(StringPrintf("ver = %u.%u %02u/%02u/%02u", corva::u8(b, 40), corva::u8(b, 41),
                                                   corva::u8(b, 43), corva::u8(b, 42), corva::u8(b, 44)));
            g.receiverLines.push_back(StringPrintf("rev = %u.%u %02u/%02u/%02u", corva::u8(b, 45), corva::u8(b, 46),
                                                   corva::u8(b, 48), corva::u8(b, 47), corva::u8(b, 49)));
        } else {
            // Type 9 gives its position as characters in the second block. The five digits after
            // the minutes are a decimal fraction of a minute: 25000 * 60 / 100000 is 15.00
            // seconds.
            v.texts[pageid::Latitude] = StringPrintf("%s deg %s' %.2lf\" %s", TextAt(text, 0, 2).c_str(), TextAt(text, 2, 2).c_str(),
                                             static_cast<double>(Digits(text, 5, 5)) * 60 / 100000,
                                             corva::u8(text, 11) == 'N' ? "North" : "South");
            v.texts[pageid::Longitude] = StringPrintf("%s deg %s' %.2lf\" %s", TextAt(text, 12, 3).c_str(),
                                              TextAt(text, 15, 2).c_str(),
                                              static_cast<double>(Digits(text, 18, 5)) * 60 / 100000,
                                              corva::u8(text, 24) == 'E' ? "East" : "West");
            v.texts[pageid::Altitude] = TextAt(text, 34, 8) + " meters";
        }
    }
    // Tested whether or not satellites are listed; bits 0x01 and 0x10 are independent, so both
    // lines can appear.
    const uint8_t faults = corva::u8(b, 51);
    if (faults & 0x01)
        g.receiverLines.push_back("battery backup RAM lost");
    if (faults & 0x10)
        g.receiverLines.push_back("antenna/line fault (short or open)");
    if (type == 9) {
        g.receiverLines.push_back("Versions:");
        g.receiverLines.push_back(StringPrintf("Nav / GPS  = %u.%u.%u  %02u/%02u/%02u", corva::u8(text, 43),
                                               corva::u8(text, 44), corva::u8(text, 45), corva::u8(text, 46),
                                               corva::u8(text, 47), corva::u8(text, 48)));
        g.receiverLines.push_back(StringPrintf("Application = %u.%u.%u  %02u/%02u/%02u", corva::u8(text, 49),
                                               corva::u8(text, 50), corva::u8(text, 51), corva::u8(text, 52),
                                               corva::u8(text, 53), corva::u8(text, 54)));
    }
    return g;
}

PageView TcrPageView(Block b)
{
    PageView v;
    const uint8_t type = corva::u8(b, 25);
    const uint8_t kind = corva::u8(b, 26);
    std::string line;
    switch (type) {
    case 0: line = "Timecode not locked"; break;
    case 1:
        // The drop-frame byte takes precedence over the rate. The stored rate is one below the
        // real one: 24 is shown as 25 frames per second.
        line = corva::u8(b, 42) != 0 ? std::string("Timecode: SMPTE dropframe 29.97 frames per sec.")
                                     : StringPrintf("Timecode: SMPTE  @%2d frames per sec.", corva::u8(b, 28) + 1);
        break;
    case 2: line = std::string("NASA 36") + kDcls; break;
    case 4: line = std::string("NASA 36") + kSine; break;
    // The level-shift call passes no extra kinds, so 7 and 20 are named only with a sine carrier.
    case 16: line = IrigText(kind, false, {}); break;
    case 32: line = IrigText(kind, true, {{7, "Pseudo IRIG"}, {20, "IRIG-None"}}); break;
    case 64: line = "Timecode: IRIG"; break;
    default: line = "Undefined"; break;
    }
    v.texts[TcrType] = line;
    // With type 0 the raw code is left out of the view, so the last one read stays on the page.
    if (type != 0)
        v.texts[TcrRaw] = RawCode(b, 32);
    PutBlockTime(v, TcrLockLost, b, 2);
    PutBlockTime(v, TcrLockRestored, b, 13);
    // All four combinations set the text. With neither flag it is set to an empty string, which
    // removes an earlier message.
    const bool advanced = corva::u8(b, 40) != 0, enabled = corva::u8(b, 41) != 0;
    if (advanced)
        v.texts[TcrAdvanced] = enabled ? "TCR is Advanced and enabled: it can read IRIG-A and E."
                                       : "TCR is Advanced but not enabled: cannot read IRIG-A or E.";
    else
        v.texts[TcrAdvanced] = enabled ? "Advanced TCR option is installed but TCR is not of Advanced type." : "";
    return v;
}

PageView TcgPageView(Block b)
{
    PageView v;
    // Everything is blanked first, because at most one of the three time-base fields is ticked
    // below and the others must lose their old tick.
    for (int id : {TcgType, TcgRaw, TcgUtc, TcgLocal, TcgCustom, TcgAdvanced}) v.texts[id].clear();
    const uint8_t type = corva::u8(b, 3);
    const uint8_t kind = corva::u8(b, 4);
    std::string line;
    switch (type) {
    case 0: line = "Timecode not locked"; break;
    case 1:
        // A rate code outside this list leaves `line` empty, so the type field goes blank.
        switch (corva::u8(b, 6)) {
        case 10: line = "QHB ASCII  @10 frames per sec, 2400 Baud."; break;
        case 24: line = "SMPTE  @24 frames per sec."; break;
        case 25: line = "SMPTE  @25 frames per sec."; break;
        case 29: line = "SMPTE dropframe @29.97 frames per sec."; break;
        case 30: line = "SMPTE  @30 frames per sec."; break;
        default: break;
        }
        break;
    case 2: line = std::string("NASA 36") + kDcls; break;
    case 4: line = std::string("NASA 36 (AM)") + kSine; break;
    case 16: line = IrigText(kind, false, {{5, "IRIG-H0"}, {11, "Navy BCD"}}); break;
    case 32: line = IrigText(kind, true, {{7, "Pseudo-IRIG"}}); break;
    case 64: line = "IRIG"; break;
    case 128: line = kind == 10 ? "HAVE QUICK" : "Undefined"; break;
    default: line = "Unknown"; break;
    }
    v.texts[TcgType] = line;
    v.texts[TcgRaw] = RawCode(b, 8);
    // Picks which time base gets the tick; a value above 2 leaves all three blank.
    switch (corva::u8(b, 2)) {
    case 0: v.texts[TcgUtc] = kCheck; break;
    case 1: v.texts[TcgLocal] = kCheck; break;
    case 2: v.texts[TcgCustom] = kCheck; break;
    default: break;
    }
    // With neither flag set, the text stays blank from the clearing at the top.
    const bool advanced = corva::u8(b, 17) != 0, enabled = corva::u8(b, 18) != 0;
    if (advanced)
        v.texts[TcgAdvanced] = enabled ? "TCG is Advanced and enabled: it can generate IRIG-A and E."
                                       : "TCG is Advanced but not enabled: cannot generate IRIG-A or E";
    else if (enabled)
        v.texts[TcgAdvanced] = "Advanced TCG option is installed but TCG is not of Advanced type.";
    return v;
}

PageView PpoPageView(Block b)
{
    static const char* const kModes[] = {"Stopped, no output",
                                         "Auto Run",
                                         "Top of Second trigger",
                                         "External Trigger",
                                         "Start/Stop on external trigger",
                                         "Start pulse at top of minute",
                                         "Start pulse at top of hour",
                                         "QHB Synchronous Clock Output"};
    PageView v;
    // The bound must match the table's eight names, since it guards the index.
    const uint8_t mode = corva::u8(b, 2);
    v.texts[PpoMode] = mode < 8 ? kModes[mode] : "unknown mode";
    v.texts[PpoState] = corva::u8(b, 3) != 0 ? "Output is enabled" : "Output is stopped, waiting for trigger";
    v.texts[PpoLevel] =
        corva::u8(b, 4) != 0 ? "At time of sampling - high output" : "At time of sampling - low output";
    return v;
}

// Adds to what was seen before: a flag once set stays set, even if a later block lacks the code.
// The caller must pass the previous result back in. Six entries are read, 12 bytes apart, with the
// first code at byte 4 and the last at 64.
HsoFlags SeenOscillators(HsoFlags seen, Block cfg1)
{
    for (size_t i = 0; i < 6; ++i) {
        const uint16_t code = corva::le16(cfg1, 4 + 12 * i);
        seen.tcxo = seen.tcxo || code == 1025;
        seen.ocxo = seen.ocxo || code == 1026;
        seen.rubidium = seen.rubidium || code == 1027;
    }
    return seen;
}

PageView HsoPageView(Block b, const HsoFlags& f, uint32_t familyId, bool holdoverKnown)
{
    PageView v;
    // If several kinds have been seen, rubidium is named before OCXO, and OCXO before TCXO.
    v.texts[HsoType] = f.rubidium ? "HSO3 - Rubidium" : f.ocxo ? "HSO2 - OCXO" : f.tcxo ? "HSO1 - TCXO" : "No HSO";
    const bool any = f.rubidium || f.ocxo || f.tcxo;
    // Set in both directions, so the adjustment field comes back once an oscillator has been seen.
    v.visible[HsoAdjustLabel] = any;
    v.visible[HsoAdjust] = any;
    if (any)
        v.texts[HsoAdjustLabel] =
            f.rubidium ? kRubidiumAdjustLabel : kVoltageLevelLabel;
    v.texts[HsoCalibration] = StringPrintf("%u", corva::u8(b, 1));
    // The family's bit 0x800 selects the scale of the raw value: 2500000 shows as 2.500000 with
    // the bit and as 0.002500 without it.
    const double divisor = (familyId & 0x800) ? 1000000.0 : 1000000000.0;
    v.texts[HsoAdjust] = StringPrintf("%lf", static_cast<double>(corva::le32(b, 2)) / divisor);
    // Without knowledge of the holdover state, byte 13 is not consulted, so its content cannot
    // pass for a real answer.
    if (!holdoverKnown)
        v.texts[HsoHoldover] = "N/A";
    else
        v.texts[HsoHoldover] = corva::u8(b, 13) != 0 ? "Active" : "Not active";
    return v;
}

}  // namespace tzkstatus
