/*
 * Turns the PTP settings block into what people read and type, and back: address texts, profile
 * defaults and the table of what a profile allows. ResetPtpBlockToProfile writes the defaults into
 * a block, and PtpProfileRows describes limits and defaults as text. Both draw on
 * GetPtpParameterRange, but transport, delay mechanism and unicast duration come from profile
 * lists written out in each of them. A change to one of those lists has to be made in both places,
 * or the table and the reset disagree.
 */
#include "trawlmark/ptp/ptpblock.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "corvalink/iplists.h"
#include "trawlmark/netconfig/netcfglogic.h"

namespace reference {


// The block's number has the first octet on top, so 0xE0000181 becomes 224.0.1.129. It goes
// through network order because that is the form IPv4ToText is given.
std::string Ipv4Text(uint32_t address)
{
    return IPv4ToText(trawlmark::NetworkOrderFromDotted(address));
}

// Text that is not a dotted quad gives no value, so a caller can tell it from the address 0.0.0.0.
std::optional<uint32_t> ParseIpv4Text(std::string_view text)
{
    const std::optional<uint32_t> networkOrder = ParseDottedQuad(text);
    if (!networkOrder)
        return std::nullopt;
    return trawlmark::DottedFromNetworkOrder(*networkOrder);
}

std::string L2Text(const corva::MacAddress& octets)
{
    // Six pairs of digits, five colons and the closing null make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", octets[0], octets[1], octets[2], octets[3],
                  octets[4], octets[5]);
    return text;
}

std::optional<corva::MacAddress> ParseL2Text(std::string_view text)
{
    corva::MacAddress octets{};
    for (size_t k = 0; k < octets.size(); ++k) {
        const size_t colon = text.find(':');
        const bool last = k + 1 == octets.size();
        // The first five groups need a colon after them and the sixth must have none. "1:2:3"
        // fails at its third group, and a seventh group fails because the sixth still finds a
        // colon.
        if (last != (colon == std::string_view::npos))
            return std::nullopt;
        const std::string_view group = text.substr(0, colon);
        // One or two digits: a longer group would not fit an octet and is refused, never cut.
        unsigned value = 0;
        // from_chars accepts no sign, blank or 0x prefix, and the end check catches whatever it
        // left unread: "1G" stops at the G and is refused, while "A" gives 0x0A. A trailing colon
        // leaves an empty last group, which is refused too.
        const auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
        if (group.empty() || group.size() > 2 || ec != std::errc() || end != group.data() + group.size())
            return std::nullopt;
        octets[k] = static_cast<uint8_t>(value);
        text = last ? std::string_view{} : text.substr(colon + 1);
    }
    return octets;
}

corva::MacAddress ReversedL2(corva::ConstByteSpan block, size_t offset)
{
    // The octets are kept last first: for 01:80:C2:00:00:0E, corva::mac yields 0E 00 00 C2 80 01,
    // which is turned round here. SetReversedL2 does the opposite, so the two must stay a pair.
    corva::MacAddress stored = corva::mac(block, offset);
    return {stored[5], stored[4], stored[3], stored[2], stored[1], stored[0]};
}

bool SetReversedL2(corva::ByteSpan block, size_t offset, const corva::MacAddress& octets)
{
    const corva::MacAddress stored{octets[5], octets[4], octets[3], octets[2], octets[1], octets[0]};
    return corva::setMac(block, offset, stored);
}

PtpProfileId PtpBlockProfile(corva::ConstByteSpan block)
{
    return corva::u8(block, ptpclock::kProfile);
}

int32_t PtpDefault(PtpProfileId profile, PtpParameterId parameter)
{
    // Only the default is asked for; the minimum and maximum pointers stay null. The value remains
    // 0 if the call sets nothing.
    int32_t value = 0;
    GetPtpParameterRange(profile, parameter, nullptr, nullptr, &value, nullptr);
    return value;
}

void ResetPtpBlockToProfile(corva::ByteSpan block)
{
    using namespace ptpclock;
    // The caller must have put the profile into the block already: it decides the values below,
    // and this function leaves that byte alone.
    const PtpProfileId p = PtpBlockProfile(block);
    const auto def = [p](PtpParameterId parameter) { return PtpDefault(p, parameter); };
    // The narrowing keeps the low bits, so a negative default survives as two's complement: -3 is
    // stored as 0xFD.
    const auto u8of = [](int32_t v) { return static_cast<uint8_t>(v); };
    const auto u16of = [](int32_t v) { return static_cast<uint16_t>(v); };
    const auto u32of = [](int32_t v) { return static_cast<uint32_t>(v); };

    corva::setLe64(block, kStepThreshold, 100000000);
    corva::setU8(block, kVersion, 0);
    corva::setLe32(block, kIpv4Address, 0xE0000181);     // 224.0.1.129
    corva::setLe32(block, kP2pIpv4Address, 0xE000006B);  // 224.0.0.107
    corva::setU8(block, kProfileMarker, 14);
    SetReversedL2(block, kL2Address, {0x01, 0x1B, 0x19, 0x00, 0x00, 0x00});
    SetReversedL2(block, kP2pL2Address, {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E});
    corva::setLe16(block, kSampleCount, 10);
    corva::setLe32(block, kOffsetThreshold, 750000);
    corva::setU8(block, kSmpteSourcePort, 0);
    corva::setU8(block, kDomain, u8of(def(kPtpDomain)));
    corva::setU8(block, kPriority1, u8of(def(kPtpPriority1)));
    corva::setU8(block, kPriority2, u8of(def(kPtpPriority2)));
    corva::setU8(block, kStepMode, kTwoStep);
    corva::setU8(block, kMaxStepsRemoved, u8of(def(kPtpMaxStepsRemoved)));
    corva::setU8(block, kClientOnly, u8of(def(kPtpClientOnly)));
    corva::setU8(block, kDscpGeneral, u8of(def(kPtpDscpGeneral)));
    corva::setU8(block, kDscpEvent, u8of(def(kPtpDscpEvent)));
    corva::setLe16(block, kUtcOffset, u16of(def(kPtpUtcOffset)));
    corva::setU8(block, kTelecomLocalPriority, u8of(def(kPtpLocalPriority)));

    // The sets overlap but are not the same. Profile 3 gets peer-to-peer over IPv4, profile 8 gets
    // end-to-end over layer 2, and 11, 12 and 13 get peer-to-peer over layer 2.
    const bool peerToPeer = IsPtpProfileOneOf(p, {3, 11, 12, 13});
    const bool layer2 = IsPtpProfileOneOf(p, {8, 11, 12, 13});
    const bool noUnicastRequests = IsPtpProfileOneOf(p, {4, 6, 11, 12, 13});
    for (int port = 1; port <= static_cast<int>(kPtpPortCount); ++port) {
        using namespace ptpport;
        // Ports count from 1, and the field offsets below are relative to the start of the port's
        // own section.
        const size_t at = PtpPortOffset(port);
        corva::setU8(block, at + kDelayResponseTimeout, 0);
        corva::setU8(block, at + kDelayMechanism, peerToPeer ? kPeerToPeer : kEndToEnd);
        corva::setU8(block, at + kTransport, layer2 ? kTransportLayer2 : kTransportIpv4);
        corva::setLe16(block, at + kField13, u16of(def(kPtpPort13)));
        corva::setU8(block, at + kAnnounceInterval, u8of(def(kPtpAnnounceInterval)));
        corva::setU8(block, at + kAnnounceReceiptTimeout, u8of(def(kPtpAnnounceReceiptTimeout)));
        corva::setU8(block, at + kLogMinDelayRequestInterval, u8of(def(kPtpLogMinDelayRequestInterval)));
        corva::setU8(block, at + kLogMinPdelayRequestInterval, u8of(def(kPtpLogMinPdelayRequestInterval)));
        corva::setU8(block, at + kSyncInterval, u8of(def(kPtpSyncInterval)));
        corva::setLe64(block, at + kDelayAsymmetry, 0);
        // The qualifier is needed because ptpclock has a kTelecomLocalPriority as well and both
        // namespaces are open here. The clock-wide value set above comes from a different
        // parameter.
        corva::setU8(block, at + ptpport::kTelecomLocalPriority, u8of(def(kPtpTelecomLocalPriority)));
        corva::setU8(block, at + kHybridE2e, u8of(def(kPtpHybridE2e)));
        corva::setU8(block, at + kInhibitMulticast, u8of(def(kPtpInhibitMulticast)));
        corva::setU8(block, at + kUnicastListen, u8of(def(kPtpUnicastListen)));
        corva::setLe32(block, at + kRequestDuration, noUnicastRequests ? 0 : 3600);
        corva::setU8(block, at + kUnicastTable, u8of(def(kPtpUnicastTable)));
        corva::setLe16(block, at + kPowerGrandmasterId, u16of(def(kPtpPowerGrandmasterId)));
        corva::setLe32(block, at + kPowerGrandmasterInaccuracy, u32of(def(kPtpPowerGrandmasterInaccuracy)));
        corva::setLe32(block, at + kPowerNetworkInaccuracy, u32of(def(kPtpPowerNetworkInaccuracy)));
        corva::setLe32(block, at + kPowerTotalInaccuracy, u32of(def(kPtpPowerTotalInaccuracy)));
        corva::setLe16(block, at + kField28, u16of(def(kPtpPort28)));
        corva::setU8(block, at + kField29, u8of(def(kPtpPort29)));
        corva::setU8(block, at + kField26, u8of(def(kPtpPort26)));
        corva::setU8(block, at + kField27, u8of(def(kPtpPort27)));
    }
}

namespace {

struct Bounds {
    int32_t min = 0;
    int32_t max = 0;
    int32_t def = 0;
};

Bounds BoundsOf(PtpProfileId profile, PtpParameterId parameter)
{
    // All three start at 0, so a parameter for which the call sets nothing reads as a fixed 0, or
    // as "Off".
    Bounds b;
    GetPtpParameterRange(profile, parameter, &b.min, &b.max, &b.def, nullptr);
    return b;
}

PtpProfileRow NumericRow(const char* name, PtpProfileId profile, PtpParameterId parameter)
{
    const Bounds b = BoundsOf(profile, parameter);
    // A parameter with no room to vary shows a single number: limits 128 and 128 give "128",
    // limits 0 and 255 give "0 to 255".
    const std::string range =
        b.min == b.max ? std::to_string(b.min) : std::to_string(b.min) + " to " + std::to_string(b.max);
    return {name, range, std::to_string(b.def)};
}

PtpProfileRow OnOffRow(const char* name, PtpProfileId profile, PtpParameterId parameter)
{
    const Bounds b = BoundsOf(profile, parameter);
    // A minimum above 0 leaves only "On". Limits 0 and 1 give "On or Off", and limits 0 and 0 give
    // "Off".
    const char* range = b.min != 0 ? "On" : (b.max != 0 ? "On or Off" : "Off");
    return {name, range, b.def != 0 ? "On" : "Off"};
}

}  // namespace

std::vector<PtpProfileRow> PtpProfileRows(PtpProfileId p)
{
    std::vector<PtpProfileRow> rows;
    rows.push_back(NumericRow("Domain", p, kPtpDomain));
    rows.push_back(NumericRow("Priority 1", p, kPtpPriority1));
    rows.push_back(NumericRow("Priority 2", p, kPtpPriority2));
    rows.push_back({"Synchronization Mode", "1 Step or 2 Step", "2 Step"});
    rows.push_back(NumericRow("Max Steps Removed", p, kPtpMaxStepsRemoved));
    rows.push_back(OnOffRow("Client-Only Clock", p, kPtpClientOnly));
    rows.push_back(NumericRow("DSCP General Messages", p, kPtpDscpGeneral));
    rows.push_back(NumericRow("DSCP Event Messages", p, kPtpDscpEvent));
    const bool layer2 = IsPtpProfileOneOf(p, {8, 11, 12, 13});
    std::string transports;
    // Each of these texts includes the default shown beside it, which is L2 for the layer 2
    // profiles and IPv4 for the rest.
    if (p == 4)
        transports = "IPv4, IPv6";
    else if (IsPtpProfileOneOf(p, {5, 6}))
        transports = "IPv4";
    else if (layer2)
        transports = "L2";
    else
        transports = "IPv4, IPv6, L2";
    rows.push_back({"Network Transport", transports, layer2 ? "L2" : "IPv4"});
    const bool peerToPeer = IsPtpProfileOneOf(p, {3, 11, 12, 13});
    std::string mechanisms;
    // None of these three profiles is in the peer-to-peer set, so the order of the tests does not
    // matter.
    if (IsPtpProfileOneOf(p, {2, 6, 8}))
        mechanisms = "E2E";
    else if (peerToPeer)
        mechanisms = "P2P";
    else
        mechanisms = "E2E, P2P";
    rows.push_back({"Delay Mechanism", mechanisms, peerToPeer ? "P2P" : "E2E"});
    rows.push_back(NumericRow("Announce Receipt Timeout", p, kPtpAnnounceReceiptTimeout));
    rows.push_back(NumericRow("Announce Interval", p, kPtpAnnounceInterval));
    rows.push_back(NumericRow("Sync Interval", p, kPtpSyncInterval));
    rows.push_back({"Delay Asymmetry", "Any", "0"});
    rows.push_back(OnOffRow("Hybrid End-to-End", p, kPtpHybridE2e));
    rows.push_back(OnOffRow("Inhibit Multicast", p, kPtpInhibitMulticast));
    rows.push_back(OnOffRow("Unicast Listen", p, kPtpUnicastListen));
    const bool noUnicastRequests = IsPtpProfileOneOf(p, {4, 6, 11, 12, 13});
    rows.push_back({"Unicast Duration", noUnicastRequests ? "Off" : "Any", noUnicastRequests ? "0" : "3600"});
    const Bounds table = BoundsOf(p, kPtpUnicastTable);
    // "Off" is offered even when the lower limit is above 0: limits 1 and 5 read "Off, 1 to 5".
    const std::string tableRange = table.min == 0 && table.max == 0
                                       ? std::string("Off")
                                       : "Off, " + std::to_string(table.min) + " to " + std::to_string(table.max);
    rows.push_back({"Unicast Table", tableRange, table.def == 0 ? std::string("Off") : std::to_string(table.def)});
    return rows;
}

const std::vector<PtpProfileId>& PtpListedProfiles()
{
    // The ids have gaps at 7, 9 and 10, so a position in this list is not a profile id: position 7
    // holds profile 8 and position 8 holds 11. The list is built once, and the returned reference
    // stays valid between calls.
    static const std::vector<PtpProfileId> profiles = {0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 13};
    return profiles;
}

}  // namespace reference
