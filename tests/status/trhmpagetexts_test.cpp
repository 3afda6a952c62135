// The newer platform's status pages from their records 215-219, without a window.
#include "trawlmark/status/trhmpagetexts.h"

#include <gtest/gtest.h>

#include <optional>

#include "case_name.h"
#include "record_bytes.h"

using namespace tzkstatus;
using namespace tzkstatus::trhmid;
using statustest::Bytes;

namespace {

// ---- Quillgates ----

struct SignalCase {
    const char* name;
    // The bytes at offsets 0, 1, 2 and 4 of a port entry; what they mean depends on `type`.
    uint8_t type, b1, b2, b4;
    // An empty string is not the same as nothing: it is written and blanks the label.
    std::optional<std::string> text;  // nothing: the label keeps its text
};

class QgateSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(QgateSignal, ReadsThePortEntry)
{
    const SignalCase& c = GetParam();
    Bytes e(7);
    e.U8(0, c.type).U8(1, c.b1).U8(2, c.b2).U8(4, c.b4);
    EXPECT_EQ(QgatePortSignalText(e.span()), c.text);
}

// For type 2, byte 1 gives the letter (0 is A, 1 is B), byte 2 gives "00" or "12", and byte 4 adds
// a last digit, its value less 16, when it lies in 16 to 23. So 1, 1, 18 reads B, 12, 2:
// "IRIG-B122". The values 15 and 24 test both sides of that range. With byte 1 at 2 the prefix is
// dropped but the digit stays. In types 3 to 5 an unknown code keeps the label, whereas an unknown
// type writes "None".
INSTANTIATE_TEST_SUITE_P(
    Ports, QgateSignal,
    ::testing::Values(SignalCase{"IrigB12WithDigit2", 2, 1, 1, 18, "IRIG-B122"},
                      SignalCase{"IrigA00", 2, 0, 0, 0, "IRIG-A00"},
                      SignalCase{"IrigA12WithDigit0", 2, 0, 1, 16, "IRIG-A120"},
                      SignalCase{"IrigB00WithDigit7", 2, 1, 0, 23, "IRIG-B007"},
                      SignalCase{"IrigByte1Is2ShowsOnlyTheDigit", 2, 2, 1, 18, "2"},
                      SignalCase{"IrigByte1Is2DigitOutOfRangeShowsNothing", 2, 2, 1, 24, ""},
                      SignalCase{"IrigByte4Is15AddsNoDigit", 2, 1, 1, 15, "IRIG-B12"},
                      SignalCase{"Smpte2997", 3, 0, 29, 0, "SMPTE at 29.97FPS"},
                      SignalCase{"Smpte24", 3, 0, 24, 0, "SMPTE at 24FPS"},
                      SignalCase{"SmpteUnknownKeepsLabel", 3, 0, 26, 0, std::nullopt},
                      SignalCase{"PalVideo", 4, 1, 0, 0, "PAL Video"},
                      SignalCase{"Wordclock48k", 4, 12, 0, 0, "48KHz Wordclock"},
                      SignalCase{"Wordclock128k", 4, 20, 0, 0, "128KHz Wordclock"},
                      SignalCase{"VideoZeroKeepsLabel", 4, 0, 0, 0, std::nullopt},
                      SignalCase{"Video21KeepsLabel", 4, 21, 0, 0, std::nullopt},
                      SignalCase{"SquareWave10Mhz", 5, 0, 0, 0, "10Mhz Square Wave"},
                      SignalCase{"SquareWave1Mhz", 5, 2, 0, 0, "1Mhz Square Wave"},
                      SignalCase{"SquareWaveUnknownKeepsLabel", 5, 3, 0, 0, std::nullopt},
                      SignalCase{"TypeZeroIsNone", 0, 1, 1, 18, "None"},
                      SignalCase{"Type6IsNone", 6, 1, 1, 18, "None"}),
    testcases::CaseName<SignalCase>);

TEST(QgatePage, EachPortGoesToItsLabelAndAnUnknownSignalKeepsIt)
{
    // Four entries of 7 bytes, so port n starts at 7 * (n - 1): the writes at 9 and 15 are byte 2
    // of port 2 and byte 1 of port 3.
    Bytes r(28);
    r.U8(0, 2).U8(1, 1).U8(2, 1).U8(4, 18);  // port 1
    r.U8(7, 3).U8(9, 26);                    // port 2: unknown rate
    r.U8(14, 5).U8(15, 1);                   // port 3
    const PageView v = TrhmQgatePageView(r.span());
    EXPECT_EQ(v.At(QgatePort1), "IRIG-B122");
    EXPECT_FALSE(v.Writes(QgatePort1 + 1));
    EXPECT_EQ(v.At(QgatePort1 + 2), "5Mhz Square Wave");
    EXPECT_EQ(v.At(QgatePort1 + 3), "None");
}

// ---- network ----

Bytes Network()
{
    Bytes r(946);
    // Three MAC addresses of 6 bytes stand back to back, so the third starts at 0xA0 + 12, which
    // is AC.
    for (uint8_t i = 0; i < 18; ++i) r.U8(i, static_cast<uint8_t>(0xA0 + i));
    r.Text(48, "rack-ref");
    for (uint32_t k = 0; k < 3; ++k) {
        // The interface blocks start at 82, 190 and 298. Within a block come the DHCP flag,
        // address, netmask, gateway and DNS server, 4 bytes apart.
        const size_t e = 82 + 108 * k;
        r.U32(e, k == 1 ? 1 : 0);  // interface 2 uses DHCP
        r.U32(e + 4, 0xC0000200u + k + 1);
        r.U32(e + 8, 0xFFFFFF00u);
        r.U32(e + 12, 0xC0000201u);
        r.U32(e + 16, 0x08080808u);
    }
    return r;
}

TEST(TrhmNetworkPage, ShowsTwoInterfacesAndGreysTheThirdWithoutSfp)
{
    // The record is a temporary that ends with this statement, so the view must hold its own texts
    // and not point into the record.
    const PageView v = TrhmNetworkPageView(Network().span(), "HVL6000 Master Reference", false);
    EXPECT_EQ(v.At(NetName), "rack-ref");
    EXPECT_EQ(v.At(NetModel), "HVL6000 Master Reference");
    EXPECT_EQ(v.At(Mac1), "A0:A1:A2:A3:A4:A5");
    EXPECT_EQ(v.At(Mac2), "A6:A7:A8:A9:AA:AB");
    EXPECT_EQ(v.At(Ipv4_1), "192.0.2.1");
    EXPECT_EQ(v.At(Ipv4_2), "192.0.2.2");
    EXPECT_EQ(v.At(Netmask1), "255.255.255.0");
    EXPECT_EQ(v.At(Gateway2), "192.0.2.1");
    EXPECT_EQ(v.At(Dns1), "8.8.8.8");
    EXPECT_EQ(v.At(Dhcp1), "Disabled");
    EXPECT_EQ(v.At(Dhcp2), "Enabled");
    // The record does carry data for interface 3; it is the false SFP argument that keeps it off
    // the page. The IPv6 fields are not written for the first two interfaces either.
    for (int id : {Mac3, Ipv4_3, Netmask3, Gateway3, Dns3, Dhcp3, Ipv6_1, Ipv6_2, Ipv6_3})
        EXPECT_FALSE(v.Writes(id)) << id;
    for (int id : {If3Group, If3MacLabel, If3Ipv6Label, If3Ipv4Label, If3NetmaskLabel, If3GatewayLabel, If3DnsLabel,
                   If3DhcpLabel})
        EXPECT_FALSE(v.enabled.at(id)) << id;
}

TEST(TrhmNetworkPage, SfpShowsTheThirdInterface)
{
    // Same record as in the test above, so the flag alone accounts for the difference.
    const PageView v = TrhmNetworkPageView(Network().span(), "m", true);
    EXPECT_EQ(v.At(Mac3), "AC:AD:AE:AF:B0:B1");
    EXPECT_EQ(v.At(Ipv4_3), "192.0.2.3");
    EXPECT_EQ(v.At(Dhcp3), "Disabled");
    EXPECT_TRUE(v.enabled.at(If3Group));
    EXPECT_TRUE(v.enabled.at(If3DhcpLabel));
}

// ---- oscillator ----

struct HsoCase {
    const char* name;
    uint16_t option;
    uint8_t state;
    const char* type;  // nullptr: left as it was
    const char* stateText;
    // Red is the lowest byte and green the next, as in a Windows COLORREF: 0xC8 is red and 0xC800
    // is green.
    uint32_t colour;
};

class TrhmHso : public ::testing::TestWithParam<HsoCase> {};

TEST_P(TrhmHso, TypeStateAndItsColour)
{
    const HsoCase& c = GetParam();
    Bytes r(27);
    // The fields are packed without padding: the double at 19 ends exactly at 27. Phase goes in as
    // the two's complement of -1234 and has to be read back as signed.
    r.U16(0, c.option).U64(2, static_cast<uint64_t>(-1234)).U64(10, 56).U8(18, c.state).F64(19, 2.5);
    const PageView v = TrhmHsoPageView(r.span());
    if (c.type)
        EXPECT_EQ(v.At(HsoType), c.type);
    else
        EXPECT_FALSE(v.Writes(HsoType));
    EXPECT_EQ(v.At(HsoPhase), "-1234");
    EXPECT_EQ(v.At(HsoDrift), "56");
    EXPECT_EQ(v.At(HsoVoltage), "2.500000");
    EXPECT_EQ(v.At(HsoState), c.stateText);
    // The colour is worked out from the shown text, not from the state byte, so a change to a
    // state's wording can change its colour.
    EXPECT_EQ(TrhmHsoStateColour(v.At(HsoState)), c.colour);
}

// Options 1025 to 1027 have names and 1028 tests the first value past them. A state without a text
// of its own, here 7, falls back to "Not Stable", the same as 0.
INSTANTIATE_TEST_SUITE_P(
    States, TrhmHso,
    ::testing::Values(HsoCase{"TcxoStableGreen", 1025, 1, "HSO1 - TCXO", "Stable", 0x0000C800u},
                      HsoCase{"OcxoHoldoverRed", 1026, 2, "HSO2 - OCXO", "Holdover", 0x000000C8u},
                      HsoCase{"RubidiumNotStableRed", 1027, 0, "HSO3 - Rubidium", "Not Stable", 0x000000C8u},
                      HsoCase{"UnknownTypeKept", 1028, 7, nullptr, "Not Stable", 0x000000C8u}),
    testcases::CaseName<HsoCase>);

// ---- NTP ----

Bytes Ntp()
{
    Bytes r(129);
    // The server's part, up to offset 18. Byte 1 is a bit mask of interfaces, lowest bit first: 7
    // marks all three.
    r.U8(0, 1).U8(1, 7).U8(2, 1).U32(3, 123456).U8(7, 1).U32(8, 0xE0000101u).U16(12, 64).U8(14, 0).U32(15, 0xE0000102u);
    // The client's part, up to offset 86. Its mask 5 sets bits 0 and 2, so interfaces 1 and 3 are
    // marked and 2 is not.
    r.U8(19, 1).U8(20, 5).U8(21, 1).Text(22, "ntp.example.net").U8(86, 2);
    r.F64(87, 0.25).F64(95, 1.5).F64(103, 0.125).F64(111, 3.0);
    // The client's broadcast and manycast flags, with an address after each. One is off and one is
    // on, so swapped offsets would show.
    r.U8(119, 0).U32(120, 0x0A000001u).U8(124, 1).U32(125, 0xEF000001u);
    return r;
}

TEST(TrhmNtpPage, WithoutSfpNoInterface3Mark)
{
    const PageView v = TrhmNtpPageView(Ntp().span(), false);
    EXPECT_EQ(v.At(SrvEnabled), "X");
    EXPECT_EQ(v.At(SrvStratum), "1");
    EXPECT_EQ(v.At(SrvRequests), "123456");
    EXPECT_EQ(v.At(SrvIf1), "X");
    EXPECT_EQ(v.At(SrvIf2), "X");
    // Both masks have the bit for interface 3 set, yet without SFP the mark is written as empty.
    // This differs from the network page, which leaves such fields unwritten.
    EXPECT_EQ(v.At(SrvIf3), "");
    EXPECT_FALSE(v.enabled.at(SrvIf3Label));
    EXPECT_EQ(v.At(SrvBroadcast), "X");
    EXPECT_EQ(v.At(SrvBroadcastAddress), "224.0.1.1");
    EXPECT_EQ(v.At(SrvInterval), "64");
    EXPECT_EQ(v.At(SrvManycast), "");
    // The address is shown even though its manycast flag is 0; the flag controls the mark alone.
    EXPECT_EQ(v.At(SrvManycastAddress), "224.0.1.2");
    EXPECT_EQ(v.At(CliEnabled), "X");
    EXPECT_EQ(v.At(CliLocked), "X");
    EXPECT_EQ(v.At(CliServer), "ntp.example.net");
    EXPECT_EQ(v.At(CliStratum), "2");
    EXPECT_EQ(v.At(CliIf1), "X");
    EXPECT_EQ(v.At(CliIf2), "");
    EXPECT_EQ(v.At(CliIf3), "");
    EXPECT_FALSE(v.enabled.at(CliIf3Label));
    EXPECT_EQ(v.At(CliBroadcast), "");
    EXPECT_EQ(v.At(CliBroadcastAddress), "10.0.0.1");
    EXPECT_EQ(v.At(CliManycast), "X");
    EXPECT_EQ(v.At(CliManycastAddress), "239.0.0.1");
    EXPECT_EQ(v.At(StatOffset), "0.250000");
    EXPECT_EQ(v.At(StatDelay), "1.500000");
    EXPECT_EQ(v.At(StatDispersion), "0.125000");
    EXPECT_EQ(v.At(StatJitter), "3.000000");
}

TEST(TrhmNtpPage, SfpMarksInterface3)
{
    const PageView v = TrhmNtpPageView(Ntp().span(), true);
    EXPECT_EQ(v.At(SrvIf3), "X");
    EXPECT_EQ(v.At(CliIf3), "X");
    EXPECT_TRUE(v.enabled.at(SrvIf3Label));
    EXPECT_TRUE(v.enabled.at(CliIf3Label));
}

TEST(TrhmNtpPage, ServerTextStopsAt64Characters)
{
    Bytes r(129);
    // Fills the whole name field, 22 to 85, leaving no terminating zero. Reading has to stop by
    // length, or the '9' at 86 would become a 65th character.
    for (size_t i = 22; i < 86; ++i) r.U8(i, 'a');
    r.U8(86, '9');  // the client stratum right behind it is no part of the name
    EXPECT_EQ(TrhmNtpPageView(r.span(), false).At(CliServer), std::string(64, 'a'));
}

// ---- PTP ----

struct PortCase {
    const char* name;
    uint8_t state;
    const char* text;  // nullptr: the port's line is hidden
};

class TrhmPtpPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(TrhmPtpPort, StateShowsOrHidesItsLine)
{
    const PortCase& c = GetParam();
    Bytes r(124);
    // Port 2's state byte and its 8-byte fault counter. The offsets fit one state byte per port
    // from 52 and one counter per port from 60.
    r.U8(53, c.state).U64(68, 42);  // port 2
    const PageView v = TrhmPtpPageView(r.span());
    const TrhmPtpPortIds ids = TrhmPtpPortControls(2);
    // The four controls of a port's line have to appear and disappear together.
    for (int id : {ids.label, ids.state, ids.faultLabel, ids.faults}) EXPECT_EQ(v.visible.at(id), c.text != nullptr) << id;
    if (c.text)
        EXPECT_EQ(v.At(ids.state), c.text);
    else
        EXPECT_FALSE(v.Writes(ids.state));
    EXPECT_EQ(v.At(ids.faults), "42");  // written either way
}

// States 0 and 11 lie just outside the range 1 to 10, whose two ends are tested as well.
INSTANTIATE_TEST_SUITE_P(States, TrhmPtpPort,
                         ::testing::Values(PortCase{"Zero", 0, nullptr}, PortCase{"Eleven", 11, nullptr},
                                           PortCase{"Initializing", 1, "Initializing"}, PortCase{"Slave", 9, "Slave"},
                                           PortCase{"Grandmaster", 10, "Grandmaster"}),
                         testcases::CaseName<PortCase>);

TEST(TrhmPtpPage, ValuesAndUnknownCodes)
{
    Bytes r(124);
    // The offset -12.3456 is rounded to three decimals, "-12.346", as are the other doubles, while
    // the float at 4 is shown with six.
    r.U8(0, 2).U16(1, 4).U8(3, 3).F32(4, 1.5f).F64(8, -12.3456).F64(16, 2.0).F64(24, 3.25).F64(32, 0.5);
    r.U64(40, static_cast<uint64_t>(-250)).U32(48, 7);
    PageView v = TrhmPtpPageView(r.span());
    EXPECT_EQ(v.At(PtpStatus), "Running");
    EXPECT_EQ(v.At(PtpClockType), "Boundary");
    EXPECT_EQ(v.At(PtpServo), "Stable Locked");
    EXPECT_EQ(v.At(PtpFrequency), "1.500000");
    EXPECT_EQ(v.At(PtpOffset), "-12.346");
    EXPECT_EQ(v.At(PtpMeanOffset), "2.000");
    EXPECT_EQ(v.At(PtpRmsOffset), "3.250");
    EXPECT_EQ(v.At(PtpDeviation), "0.500");
    EXPECT_EQ(v.At(PtpPathDelay), "-250");
    EXPECT_EQ(v.At(PtpSteps), "7");
    // Status 3 and servo state 4 are unknown and must leave their labels alone, while clock type 6
    // is still a known one. The view is built afresh, so texts from the first pass cannot make
    // `Writes` true.
    r.U8(0, 3).U16(1, 6).U8(3, 4);
    v = TrhmPtpPageView(r.span());
    EXPECT_FALSE(v.Writes(PtpStatus));
    EXPECT_EQ(v.At(PtpClockType), "Initializing");
    EXPECT_FALSE(v.Writes(PtpServo));
}

}  // namespace
