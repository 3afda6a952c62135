/*
 * Turns the codes and raw bytes of status replies into display texts, and keeps the table of reply
 * ids and messages for each status kind. The functions hold no state, and codes outside the known
 * sets mostly get a fallback text. The newerPlatform flag selects between two reply ids and two
 * reference code tables, and together with family and firmware it decides which source lines are
 * shown.
 */
#include "trawlmark/status/statustexts.h"

#include <cstdio>

namespace tzkstatus {

namespace {

// KindInfo uses the enum value as index, so the rows must stand in the order of StatusKind. Main
// and Gnss have two different ids; the other rows repeat one, so the platform makes no difference
// to them.
constexpr StatusKindInfo kKinds[kStatusKindCount] = {
    {StatusKind::Main, 5, 220, "status request (main)", "status (main) timeout occured looking for response"},
    {StatusKind::Gnss, 47, 221, "status request (ublox)", "status (ublox) timeout occured looking for response"},
    {StatusKind::Ptp, 73, 73, "status request (ptp)", "status (ptp) timeout occured looking for response"},
    {StatusKind::Relays, 193, 193, "status request (ixa)", "status (ixa) timeout occured looking for response"},
    {StatusKind::TrhmNet, 215, 215, "status request (trhm net)",
     "status (trhm net) timeout occured looking for response"},
    {StatusKind::TrhmHso, 216, 216, "status request (trhm hso)",
     "status (trhm hso) timeout occured looking for response"},
    {StatusKind::TrhmNtp, 217, 217, "status request (trhm ntp)",
     "status (trhm ntp) timeout occured looking for response"},
    {StatusKind::TrhmPtp, 218, 218, "status request (trhm ptp)",
     "status (trhm ptp) timeout occured looking for response"},
    {StatusKind::TrhmQgate, 219, 219, "status request (trhm qgate)",
     "status (trhm qgate) timeout occured looking for response"},
};

// The format must take exactly one unsigned value; a result over 63 characters is cut off.
std::string Format(const char* format, unsigned value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The first part that differs decides. Against 3.3.7, firmware 3.10.0 passes on 10 > 3 without a
// look at the patch, while 3.3.6 fails on the patch.
bool AtLeast(const std::array<uint8_t, 3>& firmware, int major, int minor, int patch)
{
    if (firmware[0] != major)
        return firmware[0] > major;
    if (firmware[1] != minor)
        return firmware[1] > minor;
    return firmware[2] >= patch;
}

// Gates both the pulse and the 10 MHz source, so a family added here gets both, subject to
// firmware.
bool HasSourceLabels(uint32_t familyId)
{
    switch (familyId) {
    case 2051:
    case 2063:
    case 2065:
    case 2067:
    case 2070:
    case 2072:
        return true;
    default:
        return false;
    }
}

// Any type other than 9 and 10, including 0, reads as plain GPS.
std::string GpsText(uint8_t gpsType)
{
    if (gpsType == 9)
        return "GPS+GNSS";
    if (gpsType == 10)
        return "GNSS";
    return "GPS";
}

}  // namespace

const StatusKindInfo& KindInfo(StatusKind kind) { return kKinds[static_cast<int>(kind)]; }

uint16_t ReplyIdOf(StatusKind kind, bool newerPlatform)
{
    const StatusKindInfo& info = KindInfo(kind);
    return newerPlatform ? info.newerReplyId : info.replyId;
}

// Reads up to f[7], so eight bytes must be available; f[3] is skipped and no range is checked.
StatusTime ReadStatusTime(const uint8_t* f)
{
    StatusTime t;
    // Low byte first: 0xE8, 0x07 gives 232 + 1792 = 2024.
    t.year = static_cast<unsigned>(f[0] | (f[1] << 8));
    t.month = f[2];
    t.day = f[4];
    t.hour = f[5];
    t.minute = f[6];
    t.second = f[7];
    return t;
}

std::string StatusTimeText(const StatusTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u %02u/%02u/%04u", t.hour, t.minute, t.second, t.month, t.day,
                  t.year);
    return text;
}

// Only the year is tested, so an all-zero field counts as no time.
bool IsLockTimeShown(const StatusTime& t) { return t.year != 0 && t.year != 1900; }

// The same code differs by platform: 4 is the time code reader on the newer one and NTP on the
// other. gpsType matters just for the GPS code, 5 or 8.
std::string ReferenceText(uint8_t code, bool newerPlatform, uint8_t gpsType)
{
    if (newerPlatform) {
        switch (code) {
        case 0: return "Unknown";
        case 1: return "Internal Osc.";
        case 2: return "High Stability Osc.";
        case 3: return "NTP";
        case 4: return "Time Code Reader";
        case 5: return GpsText(gpsType);
        case 6: return "NMEA 0183";
        case 7: return "IEEE 1588 - PTP";
        case 8: return "External PPS Input";
        case 9: return "Not Allowed";
        default: return Format("Invalid: %u", code);
        }
    }
    switch (code) {
    case 0: return "No Valid Reference";
    case 1: return "Internal Osc.";
    case 2: return "High Stability Osc.";
    case 4: return "NTP";
    case 6: return "Time Code Reader";
    case 8: return GpsText(gpsType);
    case 10: return "NMEA 0183";
    case 11: return "NENA";
    case 12: return "Unknown";
    case 13: return "IEEE 1588 - PTP";
    case 14: return "External PPS Input";
    case 101: return "DY-3";
    case 102: return "DY-5 [RS422]";
    case 103: return "DY-5 [LAN]";
    case 104: return "KQ Count";
    case 105: return "Pseudo IRIG";
    default: return Format("Invalid: %u", code);
    }
}

std::string ReferenceStatusText(uint32_t familyId, uint8_t code)
{
    // This family has its own meanings: code 2 is a failure here but locked elsewhere, and 0 is
    // invalid.
    if (familyId == 2051) {
        switch (code) {
        case 1: return "Decoding/Multicasting OK";
        case 2: return "RS422 Input Failure";
        case 3: return "Multicast Output Failure";
        default: return "Invalid Reference Status";
        }
    }
    switch (code) {
    case 0: return "Reference Not Locked";
    case 1:
    case 2: return "Reference Locked";
    default: return "Invalid Reference Status";
    }
}

// The address bytes are read only in state 2; states other than 1 and 2 give an empty text.
std::string NetworkStateText(uint8_t state, const uint8_t* a)
{
    if (state == 1)
        return "No DHCP Server found.";
    if (state == 2) {
        char text[64];
        std::snprintf(text, sizeof text, "IP address conflict: %d:%d:%d:%d", a[0], a[1], a[2], a[3]);
        return text;
    }
    return {};
}

std::string PulseSourceText(uint8_t code, uint8_t syncPulseKind)
{
    switch (code) {
    case 0: return "Unknown";
    case 1: return "None";
    case 2: return "PPS from internal GPS receiver";
    case 3:
        // Consulted for code 3 alone; every branch returns, so nothing falls through to the outer
        // default.
        switch (syncPulseKind) {
        case 0: return "PPS from SYNC IN";
        case 1: return "PPM from SYNC IN";
        case 2: return "PPH from SYNC IN";
        default: return "Unknown pulse from SYNC IN";
        }
    default: return "Undefined";
    }
}

std::string TenMhzSourceText(uint8_t code)
{
    switch (code) {
    case 0: return "Internal";
    case 1: return "External";
    default: return "Undefined";
    }
}

bool ShowsPulseSource(uint32_t familyId, bool newerPlatform, const std::array<uint8_t, 3>& firmware)
{
    return HasSourceLabels(familyId) && (newerPlatform || AtLeast(firmware, 3, 3, 7));
}

// Needs a later firmware than the pulse source: an older-platform device with 3.3.9 shows that
// line but not this one.
bool ShowsTenMhzSource(uint32_t familyId, bool newerPlatform, const std::array<uint8_t, 3>& firmware)
{
    return HasSourceLabels(familyId) && (newerPlatform || AtLeast(firmware, 3, 4, 0));
}

// The count runs at 96 per second, hence 5760 per minute and 345600 per hour. A count of 1000000
// gives 36 seconds, 53 minutes and hour 2.
Hands AnalogHands(uint32_t count, uint32_t deviceId)
{
    Hands h{};
    h.second = static_cast<int>((count / 96) % 60);
    h.minute = static_cast<int>((count / 5760) % 60);
    h.hour = static_cast<int>((count / 345600) % 60);
    // Without this bit hour 14 becomes 2; with it 14 stays. The earlier remainder by 60 does not
    // disturb this, as 60 is a multiple of 12.
    if (!(deviceId & 0x10000))
        h.hour %= 12;
    return h;
}

bool HasAnalogHands(uint32_t familyId) { return familyId == 2054 || familyId == 2055 || familyId == 2066; }

}  // namespace tzkstatus
