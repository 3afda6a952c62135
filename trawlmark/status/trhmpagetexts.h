// What the newer platform's own status pages show (network, oscillator, NTP, PTP and
// Quillgates), as pure functions of the status records 215-219 as the device object keeps
// them: numbers in host order, floating-point values and texts as received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trawlmark/status/pagetexts.h"

namespace tzkstatus {

namespace trhmid {
enum : int {
    // network: name, model, then per interface MAC, IPv4, netmask, gateway, DNS, DHCP
    NetName = 2053, NetModel = 2054,
    Mac1 = 2055, Ipv4_1 = 2057, Netmask1 = 2058, Gateway1 = 2059, Dns1 = 2060, Dhcp1 = 2061,
    Mac2 = 2068, Ipv4_2 = 2062, Netmask2 = 2063, Gateway2 = 2064, Dns2 = 2065, Dhcp2 = 2066,
    Mac3 = 2075, Ipv4_3 = 2069, Netmask3 = 2070, Gateway3 = 2071, Dns3 = 2072, Dhcp3 = 2073,
    Ipv6_1 = 2056, Ipv6_2 = 2067, Ipv6_3 = 2074,
    // the labels of interface 3, greyed without the SFP option
    If3Group = 2162, If3MacLabel = 2163, If3Ipv6Label = 2164, If3Ipv4Label = 2159, If3NetmaskLabel = 2160,
    If3GatewayLabel = 2161, If3DnsLabel = 1286, If3DhcpLabel = 2165,
    // oscillator
    HsoType = 2033, HsoPhase = 2062, HsoDrift = 2063, HsoVoltage = 2064, HsoState = 2065,
    // NTP server
    SrvEnabled = 2132, SrvStratum = 1262, SrvRequests = 1264, SrvIf1 = 2135, SrvIf2 = 2136, SrvIf3 = 2137,
    SrvIf3Label = 2166, SrvBroadcast = 2133, SrvBroadcastAddress = 1265, SrvInterval = 1263, SrvManycast = 2134,
    SrvManycastAddress = 1266,
    // NTP client
    CliEnabled = 2138, CliLocked = 2144, CliServer = 1269, CliStratum = 1270, CliIf1 = 2139, CliIf2 = 2140,
    CliIf3 = 2141, CliIf3Label = 2167, CliBroadcast = 2142, CliBroadcastAddress = 1267, CliManycast = 2143,
    CliManycastAddress = 1268,
    // NTP statistics
    StatOffset = 1272, StatDelay = 1274, StatDispersion = 1275, StatJitter = 1276,
    // PTP
    PtpStatus = 2144, PtpClockType = 2145, PtpServo = 2146, PtpPathDelay = 2147, PtpOffset = 2148,
    PtpFrequency = 2149, PtpSteps = 2150, PtpMeanOffset = 2160, PtpRmsOffset = 2161, PtpDeviation = 2162,
    PtpPortLabel1 = 2154, PtpPortState1 = 2151, PtpFaultLabel1 = 2175, PtpFaults1 = 2157,
    // Quillgate port signals
    QgatePort1 = 2168,
};
}  // namespace trhmid

// The controls of PTP port n (1 to 3): its label, state, fault-count label and count.
struct TrhmPtpPortIds {
    int label, state, faultLabel, faults;
};
TrhmPtpPortIds TrhmPtpPortControls(int port);

// Interface 3 exists only with the SFP option (`TarnholmOptions` first byte bit 2).
PageView TrhmNetworkPageView(Block status215, const std::string& modelText, bool sfp);
PageView TrhmHsoPageView(Block status216);
PageView TrhmNtpPageView(Block status217, bool sfp);
PageView TrhmPtpPageView(Block status218);
PageView TrhmQgatePageView(Block status219);

// The oscillator state's colour (0x00BBGGRR): green while it reads "Stable", else red.
uint32_t TrhmHsoStateColour(const std::string& stateText);

// The signal of one 7-byte Quillgate port entry; nothing where the label stays as it is.
std::optional<std::string> QgatePortSignalText(Block entry);

}  // namespace tzkstatus
