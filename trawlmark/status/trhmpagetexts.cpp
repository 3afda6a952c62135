/*
 * Turns the status records of the newer platform into texts and flags for its five status pages.
 * Each page function reads fields at fixed byte offsets and enters the results in a PageView under
 * control ids. An id without an entry leaves its control as it was, while an empty text clears it,
 * so the two must not be confused when a code is unknown. Nothing here keeps state or touches a
 * widget: a view depends on its arguments alone.
 */
#include "trawlmark/status/trhmpagetexts.h"


#include "corvalink/builders.h"
#include "corvalink/bytefields.h"

namespace tzkstatus {

namespace {

using namespace trhmid;

constexpr const char* kCheck = "X";
constexpr size_t kEntryOffset = 82;
constexpr size_t kEntrySize = 108;

std::string Address(Block b, size_t at) { return CV_AddressToText(corva::le32(b, at)); }

// A cleared flag gives an empty text and not a missing one, so a cross shown earlier goes away.
std::string Mark(bool set) { return set ? kCheck : ""; }

}  // namespace

// The runs of ids have room for three ports: port 3 has state id 2153, and a port 4 would get
// 2154, which is port 1's label. The argument is not checked, so callers keep to 1 to 3.
TrhmPtpPortIds TrhmPtpPortControls(int port)
{
    const int k = port - 1;
    return {PtpPortLabel1 + k, PtpPortState1 + k, PtpFaultLabel1 + k, PtpFaults1 + k};
}

PageView TrhmNetworkPageView(Block r, const std::string& modelText, bool sfp)
{
    PageView v;
    v.texts[NetName] = TextAt(r, 48, 32);
    v.texts[NetModel] = modelText;
    struct Ids {
        int mac, ipv4, netmask, gateway, dns, dhcp;
    };
    const Ids interfaces[3] = {{Mac1, Ipv4_1, Netmask1, Gateway1, Dns1, Dhcp1},
                               {Mac2, Ipv4_2, Netmask2, Gateway2, Dns2, Dhcp2},
                               {Mac3, Ipv4_3, Netmask3, Gateway3, Dns3, Dhcp3}};
    // Without the SFP option interface 3 gets no texts, only the greyed labels set below.
    for (size_t k = 0; k < (sfp ? 3u : 2u); ++k) {
        const Ids& ids = interfaces[k];
        // The MAC addresses stand together at the start of the record, six bytes each, apart from
        // the entries with the IP data. Interface 3 has its MAC at 12 to 17, its entry at 82 + 2 *
        // 108 = 298 and its IPv4 address at 302.
        const size_t m = 6 * k;
        v.texts[ids.mac] = StringPrintf("%02X:%02X:%02X:%02X:%02X:%02X", corva::u8(r, m), corva::u8(r, m + 1),
                                        corva::u8(r, m + 2), corva::u8(r, m + 3), corva::u8(r, m + 4),
                                        corva::u8(r, m + 5));
        const size_t e = kEntryOffset + k * kEntrySize;
        v.texts[ids.ipv4] = Address(r, e + 4);
        v.texts[ids.netmask] = Address(r, e + 8);
        v.texts[ids.gateway] = Address(r, e + 12);
        v.texts[ids.dns] = Address(r, e + 16);
        v.texts[ids.dhcp] = (corva::le32(r, e) & 1) ? "Enabled" : "Disabled";
    }
    // Set in both cases, so that the labels come back if the option appears while the page is
    // open.
    for (int id : {If3Group, If3MacLabel, If3Ipv6Label, If3Ipv4Label, If3NetmaskLabel, If3GatewayLabel, If3DnsLabel,
                   If3DhcpLabel})
        v.enabled[id] = sfp;
    return v;
}

PageView TrhmHsoPageView(Block r)
{
    PageView v;
    switch (corva::le16(r, 0)) {
    case 1025: v.texts[HsoType] = "HSO1 - TCXO"; break;
    case 1026: v.texts[HsoType] = "HSO2 - OCXO"; break;
    case 1027: v.texts[HsoType] = "HSO3 - Rubidium"; break;
    default: break;  // an unknown code leaves the type as it was
    }
    // The 64-bit values are signed: all bits set shows as -1. The fields are packed, so the state
    // byte at 18 puts the voltage at the odd offset 19.
    v.texts[HsoPhase] = StringPrintf("%lld", static_cast<long long>(corva::le64(r, 2)));
    v.texts[HsoDrift] = StringPrintf("%lld", static_cast<long long>(corva::le64(r, 10)));
    v.texts[HsoVoltage] = StringPrintf("%f", DoubleAt(r, 19));
    const uint8_t state = corva::u8(r, 18);
    // Codes other than 1 and 2 count as not stable, so an unknown state is not mistaken for a good
    // one.
    v.texts[HsoState] = state == 2 ? "Holdover" : state == 1 ? "Stable" : "Not Stable";
    return v;
}

uint32_t TrhmHsoStateColour(const std::string& stateText)
{
    // Tied to the exact wording in TrhmHsoPageView: "Not Stable" is a different string from
    // "Stable" and gives red.
    return stateText == "Stable" ? 0x0000C800u : 0x000000C8u;  // RGB(0, 200, 0) / RGB(200, 0, 0)
}

PageView TrhmNtpPageView(Block r, bool sfp)
{
    PageView v;
    // server
    v.texts[SrvEnabled] = Mark(corva::u8(r, 0) != 0);
    v.texts[SrvStratum] = StringPrintf("%u", corva::u8(r, 2));
    v.texts[SrvRequests] = StringPrintf("%u", corva::le32(r, 3));
    // One bit for each interface: 5 marks interfaces 1 and 3, but only 1 when the SFP option is
    // missing.
    const uint8_t serverIf = corva::u8(r, 1);
    v.texts[SrvIf1] = Mark(serverIf & 1);
    v.texts[SrvIf2] = Mark(serverIf & 2);
    v.texts[SrvIf3] = Mark(sfp && (serverIf & 4));
    v.enabled[SrvIf3Label] = sfp;
    v.texts[SrvBroadcast] = Mark(corva::u8(r, 7) != 0);
    v.texts[SrvBroadcastAddress] = Address(r, 8);
    v.texts[SrvInterval] = StringPrintf("%u", corva::le16(r, 12));
    v.texts[SrvManycast] = Mark(corva::u8(r, 14) != 0);
    v.texts[SrvManycastAddress] = Address(r, 15);
    // client
    v.texts[CliEnabled] = Mark(corva::u8(r, 19) != 0);
    v.texts[CliLocked] = Mark(corva::u8(r, 21) != 0);
    v.texts[CliServer] = TextAt(r, 22, 64);
    v.texts[CliStratum] = StringPrintf("%u", corva::u8(r, 86));
    const uint8_t clientIf = corva::u8(r, 20);
    v.texts[CliIf1] = Mark(clientIf & 1);
    v.texts[CliIf2] = Mark(clientIf & 2);
    v.texts[CliIf3] = Mark(sfp && (clientIf & 4));
    v.enabled[CliIf3Label] = sfp;
    // The rest of the client's fields lies behind the statistics: four doubles fill 87 to 118, and
    // the broadcast flag follows at 119.
    v.texts[CliBroadcast] = Mark(corva::u8(r, 119) != 0);
    v.texts[CliBroadcastAddress] = Address(r, 120);
    v.texts[CliManycast] = Mark(corva::u8(r, 124) != 0);
    v.texts[CliManycastAddress] = Address(r, 125);
    // statistics
    v.texts[StatOffset] = StringPrintf("%f", DoubleAt(r, 87));
    v.texts[StatDelay] = StringPrintf("%f", DoubleAt(r, 95));
    v.texts[StatDispersion] = StringPrintf("%f", DoubleAt(r, 103));
    v.texts[StatJitter] = StringPrintf("%f", DoubleAt(r, 111));
    return v;
}

PageView TrhmPtpPageView(Block r)
{
    PageView v;
    switch (corva::u8(r, 0)) {
    case 0: v.texts[PtpStatus] = "Disabled"; break;
    case 1: v.texts[PtpStatus] = "Stopped"; break;
    case 2: v.texts[PtpStatus] = "Running"; break;
    default: break;
    }
    static const char* const kClockTypes[] = {"Management", "E2E", "P2P", "Boundary", "Ordinary"};
    const uint16_t clockType = corva::le16(r, 1);
    // Codes count from 1, so 1 gives "Management" and 5 "Ordinary"; 0 and anything above 5 read as
    // still initializing.
    v.texts[PtpClockType] = clockType >= 1 && clockType <= 5 ? kClockTypes[clockType - 1] : "Initializing";
    static const char* const kServo[] = {"Unlocked", "Jump", "Locking", "Stable Locked"};
    const uint8_t servo = corva::u8(r, 3);
    if (servo <= 3)
        v.texts[PtpServo] = kServo[servo];
    v.texts[PtpPathDelay] = StringPrintf("%lld", static_cast<long long>(corva::le64(r, 40)));
    v.texts[PtpOffset] = StringPrintf("%.3f", DoubleAt(r, 8));
    v.texts[PtpFrequency] = StringPrintf("%f", static_cast<double>(FloatAt(r, 4)));
    v.texts[PtpSteps] = StringPrintf("%d", static_cast<int>(corva::le32(r, 48)));
    v.texts[PtpMeanOffset] = StringPrintf("%.3f", DoubleAt(r, 16));
    v.texts[PtpRmsOffset] = StringPrintf("%.3f", DoubleAt(r, 24));
    v.texts[PtpDeviation] = StringPrintf("%.3f", DoubleAt(r, 32));
    static const char* const kPortStates[] = {"Initializing", "Faulty",       "Disabled", "Listening",  "Pre-Master",
                                              "Master",       "Passive",      "Uncalibrated", "Slave", "Grandmaster"};
    for (int port = 1; port <= 3; ++port) {
        const TrhmPtpPortIds ids = TrhmPtpPortControls(port);
        const uint8_t state = corva::u8(r, 52 + port - 1);
        // The ten states count from 1: 9 takes entry 8, "Slave". For any other code the port's
        // whole line is hidden, and the same test keeps the table access below in range.
        const bool shown = state >= 1 && state <= 10;
        for (int id : {ids.label, ids.state, ids.faultLabel, ids.faults}) v.visible[id] = shown;
        if (shown)
            v.texts[ids.state] = kPortStates[state - 1];
        v.texts[ids.faults] =
            StringPrintf("%llu", static_cast<unsigned long long>(corva::le64(r, 60 + 8 * static_cast<size_t>(port - 1))));
    }
    return v;
}

// The first byte picks the signal family and later bytes the variant. An unknown family gives the
// text "None", while an unknown variant in families 3, 4 and 5 gives no value and so leaves the
// label alone.
std::optional<std::string> QgatePortSignalText(Block e)
{
    const uint8_t b1 = corva::u8(e, 1), b2 = corva::u8(e, 2);
    switch (corva::u8(e, 0)) {
    case 2: {
        // Built from parts: 1 in bytes 1 and 2 gives "IRIG-B12", and 20 in byte 4 adds the digit
        // 20 - 16 = 4, so the label reads "IRIG-B124".
        std::string text;
        if (b1 <= 1 && b2 <= 1)
            text = std::string("IRIG-") + (b1 == 0 ? "A" : "B") + (b2 == 0 ? "00" : "12");
        const uint8_t b4 = corva::u8(e, 4);
        if (b4 >= 16 && b4 <= 23)
            text.push_back(static_cast<char>('0' + (b4 - 16)));
        return text;
    }
    case 3:
        switch (b2) {
        case 24: return std::string("SMPTE at 24FPS");
        case 25: return std::string("SMPTE at 25FPS");
        case 29: return std::string("SMPTE at 29.97FPS");
        case 30: return std::string("SMPTE at 30FPS");
        default: return std::nullopt;
        }
    case 4: {
        static const char* const kVideo[] = {
            "PAL Video",          "NTSC Video",        "720p@50Hz TLS",      "720p@60Hz TLS",
            "720p@59.94Hz TLS",   "1080p@50Hz TLS",    "1080p@60Hz TLS",     "1080p@59.94Hz TLS",
            "1080i@60Hz TLS",     "1080i@59.94Hz TLS", "1080i@50Hz TLS",     "48KHz Wordclock",
            "96KHz Wordclock",    "192KHz Wordclock",  "44.1KHz Wordclock",  "88.2KHz Wordclock",
            "176.4KHz Wordclock", "32KHz Wordclock",   "64KHz Wordclock",    "128KHz Wordclock"};
        // Numbers count from 1: 12 takes entry 11, "48KHz Wordclock".
        if (b1 >= 1 && b1 <= 20)
            return std::string(kVideo[b1 - 1]);
        return std::nullopt;
    }
    case 5:
        switch (b1) {
        case 0: return std::string("10Mhz Square Wave");
        case 1: return std::string("5Mhz Square Wave");
        case 2: return std::string("1Mhz Square Wave");
        default: return std::nullopt;
        }
    default: return std::string("None");
    }
}

PageView TrhmQgatePageView(Block r)
{
    PageView v;
    // The four entries follow one another without a gap, at 0, 7, 14 and 21.
    for (size_t k = 0; k < 4; ++k)
        if (const auto text = QgatePortSignalText(corva::subBytes(r, 7 * k, 7)))
            v.texts[QgatePort1 + static_cast<int>(k)] = *text;
    return v;
}

}  // namespace tzkstatus
