// The serial time interfaces without a window: the port-sharing rule as a table of
// interfaces on ports, the refusal each dialog picks, the port settings record's ticks
// and defaults, the Ethernet destination and the repeater numbers read whole, the ASCII
// flow's refusals, the code-signal serial selection and the output port codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/serialtime/codesignal.h"
#include "trawlmark/serialtime/serialports.h"

namespace {

using namespace clockconfig;
using SI = SerialInterface;

// Switches `which` on at `port` in `cfg1`.
void Enable(Cfg1Bytes& cfg1, SI which, uint8_t port)
{
    // Each interface keeps its on state in its own form: a byte set to 1, a flag bit, or a 16-bit
    // word that must carry the right bits. The port byte alone switches nothing on, so every case
    // writes both parts.
    switch (which) {
    case SI::NmeaInput: cfg1[kNmeaInputEnabled] = 1; cfg1[kNmeaInputPort] = port; break;
    // NMEA output has no separate enable byte here. The sentence word does that job: zero is off,
    // and a single sentence bit such as 0x0001 already counts as on.
    case SI::NmeaOutput: corva::setLe16(cfg1, kNmeaOutputSentences, 0x0101); cfg1[kNmeaOutputPort] = port; break;
    case SI::NenaInput: cfg1[kNenaInputFlags] = 0x01; cfg1[kNenaInputPort] = port; break;
    // The bit chosen must not be bit 15. The word 0x8000 alone counts as off, so a row built with
    // it would test nothing.
    case SI::NenaOutput: corva::setLe16(cfg1, kNenaOutputWord, 0x0004); cfg1[kNenaOutputPort] = port; break;
    case SI::Truetime: cfg1[kTruetimeEnabled] = 1; cfg1[kTruetimePort] = port; break;
    }
}

// One row of the table: `asking` wants `port` while every interface in `others` is already on at
// its own port. The asker itself is not switched on in the record.
struct SharingCase {
    const char* what;
    SI asking;
    uint8_t port;
    // The order of this list must not matter. One row lists NENA output before NMEA output and
    // still expects NMEA output as the conflict, because the order of the check decides.
    std::vector<std::pair<SI, uint8_t>> others;
    uint32_t family;
    uint32_t deviceId;
    // The interface the refusal has to name; empty when the port may be used.
    std::optional<SI> conflict;
};

// The rule is not symmetric, so a pair may need a row for each direction. NENA output may join
// Truetime on Ethernet, but Truetime asking for Ethernet beside NENA output is refused. Likewise
// 2065 with device id 5 lets NMEA input share a port with the two outputs, yet still refuses two
// inputs or two outputs together, and with device id 1 NMEA output beside NMEA input is refused.
TEST(PortSharing, TableOfInterfacesOnPorts)
{
    const SharingCase cases[] = {
        {"NMEA input on RS232, Truetime on port 0", SI::NmeaInput, PORT_RS232, {{SI::Truetime, PORT_RS232}}, 2063, 1, SI::Truetime},
        {"NMEA input on RS232, Truetime on USB", SI::NmeaInput, PORT_RS232, {{SI::Truetime, PORT_USB}}, 2063, 1, std::nullopt},
        {"NMEA output on Ethernet, NENA output on Ethernet", SI::NmeaOutput, PORT_ETHERNET, {{SI::NenaOutput, PORT_ETHERNET}}, 2063, 1, std::nullopt},
        {"NMEA output on Ethernet, NENA input on Ethernet", SI::NmeaOutput, PORT_ETHERNET, {{SI::NenaInput, PORT_ETHERNET}}, 2063, 1, std::nullopt},
        {"NMEA output on Ethernet, Truetime on Ethernet", SI::NmeaOutput, PORT_ETHERNET, {{SI::Truetime, PORT_ETHERNET}}, 2063, 1, SI::Truetime},
        {"NENA input on USB, NMEA input on USB", SI::NenaInput, PORT_USB, {{SI::NmeaInput, PORT_USB}}, 64, 0, SI::NmeaInput},
        {"NENA input on RS232, NMEA output on Ethernet", SI::NenaInput, PORT_RS232, {{SI::NmeaOutput, PORT_ETHERNET}}, 64, 0, std::nullopt},
        {"NENA input and output on RS232", SI::NenaInput, PORT_RS232, {{SI::NenaOutput, PORT_RS232}}, 64, 0, SI::NenaOutput},
        {"NENA output and input on RS232", SI::NenaOutput, PORT_RS232, {{SI::NenaInput, PORT_RS232}}, 64, 0, SI::NenaInput},
        {"NENA output on Ethernet beside Truetime on Ethernet", SI::NenaOutput, PORT_ETHERNET, {{SI::Truetime, PORT_ETHERNET}}, 64, 0, std::nullopt},
        {"Truetime on Ethernet beside NENA output on Ethernet", SI::Truetime, PORT_ETHERNET, {{SI::NenaOutput, PORT_ETHERNET}}, 64, 0, SI::NenaOutput},
        {"first in the dialog's order wins", SI::NmeaInput, PORT_USB, {{SI::NenaOutput, PORT_USB}, {SI::NmeaOutput, PORT_USB}}, 64, 0, SI::NmeaOutput},
        {"2065/5: NMEA input beside NMEA and NENA output", SI::NmeaInput, PORT_RS232, {{SI::NmeaOutput, PORT_RS232}, {SI::NenaOutput, PORT_RS232}}, 2065, 5, std::nullopt},
        {"2065/5: NMEA input beside NENA input still refused", SI::NmeaInput, PORT_RS232, {{SI::NenaInput, PORT_RS232}}, 2065, 5, SI::NenaInput},
        {"2065/5: NMEA output beside NENA output still refused", SI::NmeaOutput, PORT_RS232, {{SI::NenaOutput, PORT_RS232}}, 2065, 5, SI::NenaOutput},
        {"2065/1: NMEA output beside NMEA input refused", SI::NmeaOutput, PORT_USB, {{SI::NmeaInput, PORT_USB}}, 2065, 1, SI::NmeaInput},
        {"disabled interfaces share anything", SI::Truetime, PORT_RS232, {}, 64, 0, std::nullopt},
    };
    for (const SharingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A zeroed record has every interface off. Building it anew for each row keeps one row's
        // interfaces out of the next.
        Cfg1Bytes cfg1{};
        for (auto [which, port] : c.others)
            Enable(cfg1, which, port);
        // The wanted port goes in as an argument, so the answer does not depend on what the record
        // holds for the asker.
        EXPECT_EQ(PortConflict(c.asking, c.port, cfg1, c.family, c.deviceId), c.conflict);
    }
}

// A plain test of the word against zero would take 0x8000 as enabled. The enabled test has to look
// past bit 15, and the port rule has to use that same test.
TEST(PortSharing, NenaOutputBitFifteenAloneIsOff)
{
    Cfg1Bytes cfg1{};
    corva::setLe16(cfg1, kNenaOutputWord, 0x8000);
    cfg1[kNenaOutputPort] = PORT_RS232;
    EXPECT_FALSE(InterfaceEnabled(cfg1, SI::NenaOutput));
    // The ports are equal here, so only the off state of NENA output can explain the missing
    // conflict.
    EXPECT_EQ(PortConflict(SI::NmeaInput, PORT_RS232, cfg1, 64, 0), std::nullopt);
}

TEST(PortSharing, EachDialogPicksItsTextAndTitle)
{
    // The first argument is the interface being enabled, the second the one holding the port. No
    // record is needed, so the texts can be checked apart from the sharing rule.
    const Refusal nmeaIn = ConflictRefusal(SI::NmeaInput, SI::Truetime);
    EXPECT_EQ(nmeaIn.title, "Invalid Entry");
    EXPECT_EQ(nmeaIn.text, "NMEA input cannot be enabled. Truetime/Kinemetrics is enabled and using the same port.\r\n\r\n"
                           "Truetime/Kinemetrics must be disabled before NMEA input can be enabled.");
    EXPECT_EQ(ConflictRefusal(SI::NmeaInput, SI::NenaOutput).text,
              "NMEA output cannot be enabled.NENA output is enabled and using the same port.\r\n\r\n"
              "NENA output must be disabled before NMEA input can be enabled.");
    // The texts are compared byte for byte. NMEA output puts one line break between its sentences
    // where NMEA input puts a blank line, so the two cannot be built from one shared pattern.
    const Refusal nmeaOut = ConflictRefusal(SI::NmeaOutput, SI::Truetime);
    EXPECT_EQ(nmeaOut.title, "Configuration Conflict");
    EXPECT_EQ(nmeaOut.text, "NMEA output cannot be enabled. Truetime/Kinemetrics is enabled and using the same port.\r\n"
                            "Truetime/Kinemetrics must be disabled before NMEA output can be enabled.");
    const Refusal nenaIn = ConflictRefusal(SI::NenaInput, SI::NmeaInput);
    EXPECT_EQ(nenaIn.title, "NENA Configuration problem");
    EXPECT_EQ(nenaIn.text, "NENA input cannot be enabled. NMEA input is enabled and using the same port.\r\n"
                           "NMEA input must be disabled before NENA input can be enabled.");
    EXPECT_EQ(ConflictRefusal(SI::NenaOutput, SI::NenaInput).title, "Configuration Conflict");
    // Truetime stops after the first sentence, with no advice on what to disable, and spells the
    // holder "Nena input" unlike the other dialogs.
    EXPECT_EQ(ConflictRefusal(SI::Truetime, SI::NenaInput).text,
              "Truetime/Kinemetrics output cannot be enabled. Nena input is enabled and using the same port.");
    EXPECT_EQ(ConflictRefusal(SI::Truetime, SI::NmeaOutput).title, "Configuration Conflict");
}

// Walks the checks in their order by mending one thing at a time: sentence word, Ethernet address,
// Ethernet port, then port sharing. The Truetime conflict is there from the start but shows only
// once the earlier checks pass.
TEST(PortSharing, AllSentencesOffSkipsEveryCheckOfNmeaOutput)
{
    Cfg1Bytes cfg1{};
    Enable(cfg1, SI::Truetime, PORT_ETHERNET);
    cfg1[kNmeaOutputPort] = PORT_ETHERNET;  // and no destination: not tested either
    EXPECT_EQ(CheckNmeaOutput(cfg1, 2063, 1), std::nullopt);
    corva::setLe16(cfg1, kNmeaOutputSentences, 0x0001);
    // Stops the test here if nothing is refused, since the next lines reach through the optional
    // result.
    ASSERT_TRUE(CheckNmeaOutput(cfg1, 2063, 1));
    EXPECT_EQ(CheckNmeaOutput(cfg1, 2063, 1)->text,
              "Ethernet output was selected. The Ethernet IP address cannot be zero.");
    corva::setLe32(cfg1, kNmeaOutputEthernet, 0xC0000205);
    EXPECT_EQ(CheckNmeaOutput(cfg1, 2063, 1)->text,
              "Ethernet output was selected. The Ethernet port number cannot be zero.");
    // The destination is a 32-bit address followed by a 16-bit port, hence the offset of 4. With
    // both filled in, the conflict with Truetime is all that remains.
    corva::setLe16(cfg1, kNmeaOutputEthernet + 4, 5000);
    EXPECT_EQ(CheckNmeaOutput(cfg1, 2063, 1)->title, "Configuration Conflict");
}

TEST(SerialInputs, NumbersAreCheckedWholeAfterThePortRule)
{
    Cfg1Bytes cfg1{};
    Enable(cfg1, SI::NmeaInput, PORT_RS232);
    // The two numbers have different lower limits: zero is refused as a time-out but allowed as a
    // maximum change.
    EXPECT_EQ(CheckNmeaInput(cfg1, "0", "0", 64, 0)->text,
              "Out of range value entered for input timeout.  Valid range is 1 - 65535.  Please enter a new value.");
    // 65536 is the first value past the limit. Cut to 16 bits it would read as 0, so the range has
    // to be tested on the whole number.
    EXPECT_EQ(CheckNmeaInput(cfg1, "65536", "0", 64, 0)->title, "Invalid Entry");
    // A leading number is not enough: "12a" is refused as text, not read as 12.
    EXPECT_EQ(CheckNmeaInput(cfg1, "12a", "0", 64, 0)->text,
              "Input timeout may contain only numbers.  Please enter a new value.");
    EXPECT_EQ(CheckNmeaInput(cfg1, "30", "65536", 64, 0)->text,
              "Out of range value entered for maximum change.  Valid range is 0 - 65535.  Please enter a new value.");
    // The upper limit itself is accepted, and an empty maximum change is no error.
    EXPECT_EQ(CheckNmeaInput(cfg1, "65535", "", 64, 0), std::nullopt);
    // The accepted text has been written into the record, where the time-out takes 32 bits.
    EXPECT_EQ(corva::le32(cfg1, kNmeaInputTimeout), 65535u);

    Cfg1Bytes nena{};
    Enable(nena, SI::NenaInput, PORT_USB);
    // 70000 cut to 16 bits would be 4464, which lies in the valid range and would pass unnoticed.
    const auto refused = CheckNenaInput(nena, "70000", "0", 64, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, "Error Timeout");
    EXPECT_EQ(refused->text, "Timeout did not validate (valid range 1-65535)! Change not accepted");
    EXPECT_EQ(CheckNenaInput(nena, "10", "x", 64, 0)->title, "Error Max Change");
    // Both NENA sides on Ethernet: the first pass lets it by, the last test does not.
    Cfg1Bytes ethernet{};
    Enable(ethernet, SI::NenaInput, PORT_ETHERNET);
    Enable(ethernet, SI::NenaOutput, PORT_ETHERNET);
    // Both numbers are valid, so the refusal can come only from the port. Its text is the one the
    // ordinary conflict gives.
    EXPECT_EQ(CheckNenaInput(ethernet, "10", "0", 64, 0)->text,
              ConflictRefusal(SI::NenaInput, SI::NenaOutput).text);
}

TEST(SerialInputs, HiddenNumbersAreLeftAsStored)
{
    Cfg1Bytes cfg1{};
    Enable(cfg1, SI::NmeaInput, PORT_RS232);  // time-out 0: outside 1-65535
    // The last argument says whether the numbers are shown. True refuses the zero time-out, just
    // as leaving the argument out does in the test above.
    EXPECT_TRUE(CheckNmeaInput(cfg1, "0", "0", 64, 0, true));
    EXPECT_EQ(CheckNmeaInput(cfg1, "0", "0", 64, 0, false), std::nullopt);
    // NMEA input sits on RS232 and NENA input on USB, so the port rule has no objection and only
    // the hidden numbers are tested.
    Enable(cfg1, SI::NenaInput, PORT_USB);
    EXPECT_EQ(CheckNenaInput(cfg1, "0", "0", 64, 0, false), std::nullopt);
    // The port rule still holds.
    Enable(cfg1, SI::NmeaOutput, PORT_USB);
    EXPECT_TRUE(CheckNenaInput(cfg1, "0", "0", 64, 0, false));
}

TEST(PortSettingsRecord, TicksAndHeldValues)
{
    // 2400 baud ticks no rate; OK without a choice keeps it.
    const PortSettingsRecord slow = MakePortSettings(2400, 8, 0, 1);
    EXPECT_EQ(TicksOf(slow).baud, std::nullopt);
    // Empty ticks mean that no radio was chosen, so the rate comes from the record and not from
    // some default.
    EXPECT_EQ(BaudOf(SettleTicks(slow, PortSettingsTicks{})), 2400u);
    // Parity 3 ticks no parity; OK keeps it, the ticked groups are stored.
    PortSettingsRecord odd = MakePortSettings(9600, 7, 3, 2);
    // A marker in the byte that no group of radios covers, to show that it survives a rewrite.
    odd[7] = 0x5A;
    const PortSettingsTicks ticks = TicksOf(odd);
    EXPECT_EQ(ticks.parity, std::nullopt);
    const PortSettingsRecord settled = SettleTicks(odd, ticks);
    EXPECT_EQ(settled, odd) << "nothing changed, nothing rewritten";
    // A rate ticked over a held parity: the rate changes, the parity stays.
    PortSettingsTicks faster = ticks;
    faster.baud = 19200;
    const PortSettingsRecord changed = SettleTicks(odd, faster);
    EXPECT_EQ(BaudOf(changed), 19200u);
    // Bytes 4, 5 and 6 of the record hold data bits, parity and stop bits. Parity 3 stays although
    // no radio stands for it.
    EXPECT_EQ(changed[5], 3);
    EXPECT_EQ(changed[4], 7);
    EXPECT_EQ(changed[6], 2);
    EXPECT_EQ(changed[7], 0x5A) << "byte 7 passed through";
    // Nothing ticked at all on a record of zeros: the zeros stay.
    EXPECT_EQ(SettleTicks(PortSettingsRecord{}, PortSettingsTicks{}), PortSettingsRecord{});
}

// A line in cfg1 holds a 32-bit rate, then data, stop and parity, while the record has parity
// before stop. A plain copy of the bytes would swap the last two.
TEST(PortSettingsRecord, LineOfCfg1GoesThroughTheRecordInItsOwnOrder)
{
    Cfg1Bytes cfg1{};
    corva::setLe32(cfg1, kTruetimeLine, 19200);
    cfg1[kTruetimeLine + 4] = 7;  // data
    cfg1[kTruetimeLine + 5] = 2;  // stop
    cfg1[kTruetimeLine + 6] = 9;  // parity out of range
    const PortSettingsRecord r = LineToRecord(cfg1, kTruetimeLine);
    // Parity 9 is read as 0, and stop bits 2 land in their own place. Parity and stop differ, so a
    // swap would show.
    EXPECT_EQ(r, MakePortSettings(19200, 7, 0, 2));
    RecordToLine(MakePortSettings(115200, 8, 2, 1), cfg1, kTruetimeLine);
    EXPECT_EQ(corva::le32(cfg1, kTruetimeLine), 115200u);
    EXPECT_EQ(cfg1[kTruetimeLine + 4], 8);
    EXPECT_EQ(cfg1[kTruetimeLine + 5], 1);
    EXPECT_EQ(cfg1[kTruetimeLine + 6], 2);
    // The ASCII line has no parity byte: byte 202 is left alone.
    cfg1[kAsciiLine + 6] = 0x77;
    // The last argument turns off the parity write. Parity 2 is given in the record, yet the
    // marker 0x77 must remain.
    RecordToLine(MakePortSettings(9600, 8, 2, 1), cfg1, kAsciiLine, false);
    EXPECT_EQ(cfg1[kAsciiLine + 6], 0x77);
}

TEST(EthernetDestination, PortIsReadWholeAndNeverCutTo16Bits)
{
    // `stored` counts only in accepted rows; for refused rows the test does not look at it.
    struct Case {
        const char* port;
        uint32_t address;
        const char* refusal;  // null: accepted
        uint16_t stored;
    };
    // 65536 and 65537 would become 0 and 1 if cut to 16 bits, and the second would then pass as a
    // good port. Zero has a text of its own, apart from the range text.
    const Case cases[] = {
        {"5000", 0xC0000201, nullptr, 5000},
        {"65535", 0xC0000201, nullptr, 65535},
        {"65536", 0xC0000201, "Invalid ethernet port number. The valid range is 1 - 65535.", 0},
        {"65537", 0xC0000201, "Invalid ethernet port number. The valid range is 1 - 65535.", 0},
        {"0", 0xC0000201, "Invalid ethernet port number. Cannot be zero", 0},
        {"5000", 0, "Invalid IP address. Cannot be zero", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // The starting port 1234 appears in no row, so finding the row's port afterwards proves
        // that it was written.
        EthernetDestination d{0, 1234, 0, ETHERNET_NMEA};
        // The three flags say which fields were touched: address, port and identifier, in that
        // order. Only touched fields are checked and stored.
        const auto refused = CheckEthernetDestination(c.port, c.address, true, {true, true, true}, d);
        if (!c.refusal) {
            ASSERT_FALSE(refused);
            EXPECT_EQ(d.port, c.stored);
            EXPECT_EQ(d.identifier, 1);
        } else {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->text, c.refusal);
            EXPECT_EQ(refused->title, "Ethernet Configuration problem");
        }
    }
    EXPECT_NE(EthernetHelpText(ETHERNET_NENA).find("placed before the Nena sime stamp"), std::string::npos);
    // Searching backwards from position 0 matches only at the very start, so this tests the
    // beginning of the text given for kind 7.
    EXPECT_EQ(EthernetHelpText(7).rfind("If \"Yes\" is checked, an identifier is placed", 0), 0u);
}

TEST(EthernetDestination, FieldsNobodyTouchedKeepTheDevicesBytes)
{
    EthernetDestination d{0, 0, 0xA6, ETHERNET_NMEA};  // "yes", as this device holds it; no address or port
    const EthernetDestination held = d;
    ASSERT_FALSE(CheckEthernetDestination("0", 0, true, {}, d)) << "untouched zeros are the device's, not refused";
    EXPECT_EQ(d.identifier, 0xA6);
    EXPECT_EQ(d.address, held.address);
    EXPECT_EQ(d.port, held.port);
    // Only the port is marked as touched, so the zero address beside it is not refused.
    ASSERT_FALSE(CheckEthernetDestination("5000", 0, true, {false, true, false}, d));
    EXPECT_EQ(d.port, 5000);
    EXPECT_EQ(d.identifier, 0xA6);
    ASSERT_FALSE(CheckEthernetDestination("5000", 0, true, {false, false, true}, d));
    EXPECT_EQ(d.identifier, 1) << "a click on the radio it showed gives 1";
    ASSERT_FALSE(CheckEthernetDestination("5000", 0, false, {false, false, true}, d));
    EXPECT_EQ(d.identifier, 0);
}

TEST(OutputPorts, RadiosAndCodesByFamilyAndFirmware)
{
    CTzk1000NetAppliance old2063(2063);
    // 5.9 comes before 5.10 only when the parts are compared as numbers; read as decimals the
    // order would turn round.
    old2063.FirmwareVersion = {5, 9, 0};
    const OutputRadioCaps oldCaps = OutputRadioCapsOf(old2063);
    // On the older firmware the combined radio still sends the plain RS232 code. The same radio
    // has a code of its own at 5.10.
    EXPECT_EQ(OutputPortCodeOf(OutputRadio::Rs232Rs422, oldCaps), PORT_RS232) << "2063 at 5.9";
    EXPECT_FALSE(OutputRadioShown(OutputRadio::Rs232, oldCaps));
    EXPECT_FALSE(OutputRadioShown(OutputRadio::Rs422, oldCaps));
    EXPECT_TRUE(OutputRadioShown(OutputRadio::Rs232Rs422, oldCaps));

    CTzk1000NetAppliance new2063(2063);
    new2063.FirmwareVersion = {5, 10, 0};
    const OutputRadioCaps newCaps = OutputRadioCapsOf(new2063);
    EXPECT_EQ(OutputPortCodeOf(OutputRadio::Rs232Rs422, newCaps), PORT_RS232_RS422);
    EXPECT_EQ(OutputPortCodeOf(OutputRadio::Rs422, newCaps), PORT_RS422);
    EXPECT_TRUE(OutputRadioShown(OutputRadio::Rs232, newCaps));

    CTzk1000NetAppliance f2065(2065);
    const OutputRadioCaps caps2065 = OutputRadioCapsOf(f2065);
    EXPECT_FALSE(OutputRadioShown(OutputRadio::Rs422, caps2065));
    EXPECT_FALSE(OutputRadioShown(OutputRadio::Rs232Rs422, caps2065));
    EXPECT_TRUE(OutputRadioShown(OutputRadio::Rs232, caps2065));
    // A code that belongs to no radio leaves the choice empty.
    EXPECT_EQ(OutputRadioOf(7), std::nullopt);
}

TEST(AsciiFlow, RefusalsIgnorePortsAndDisablingIsAlwaysAccepted)
{
    Cfg1Bytes cfg1{};
    Enable(cfg1, SI::NmeaInput, PORT_USB);
    ASSERT_TRUE(CheckAsciiFlow(1, cfg1));
    EXPECT_EQ(CheckAsciiFlow(1, cfg1)->text, "ASCII processing cannot be enabled because NMEA Input is enabled");
    EXPECT_EQ(CheckAsciiFlow(1, cfg1)->title, "Invalid Entry");
    // NMEA input is still on, yet the text now names Truetime, so Truetime is looked at first. The
    // two sit on different ports, and that makes no difference here.
    Enable(cfg1, SI::Truetime, PORT_ETHERNET);
    EXPECT_EQ(CheckAsciiFlow(1, cfg1)->text,
              "ASCII processing cannot be enabled because Truetime/Kinemetrics is enabled.");
    EXPECT_EQ(CheckAsciiFlow(0, cfg1), std::nullopt) << "disabling is always accepted";

    Cfg1Bytes output{};
    // Mode 2 means ASCII runs as output, which blocks switching it to input but not switching it
    // off.
    output[kAsciiMode] = 2;
    EXPECT_EQ(CheckAsciiFlow(1, output)->text, "ASCII cannot be set to input because it is set to output.");
    EXPECT_EQ(CheckAsciiFlow(0, output), std::nullopt);
}

TEST(Dy5Repeater, PortsAndTimeOutsAreReadWhole)
{
    struct Case {
        const char* port;
        const char* timeout;
        const char* refusal;
    };
    // 71699 cut to 16 bits would be 6163 and 70000 would be 4464, both plausible values, so each
    // must be refused by its full size. The reserved ports get a text of their own although they
    // lie in the valid range.
    const Case cases[] = {
        {"6165", "30", nullptr},
        {"6263", "30", "That is a reserved port. Please enter a new value."},
        {"6164", "30", "That is a reserved port. Please enter a new value."},
        {"71699", "30", "Invalid port setting.  The valid range is 0 - 65535.  Please enter a new value."},
        {"6165", "70000", "Invalid timeout setting.  The valid range is 0 - 65535.  Please enter a new value."},
        {"6165", "65535", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + "/" + c.timeout);
        RepeaterArea area{};
        area[23] = 0x42;  // CFG_0 byte 437: not the repeater's
        const RepeaterArea before = area;
        // The second value selects encrypted code, which makes the device id count. The trues at
        // the end mark fields as touched.
        RepeaterEntries e{true, true, "513", 0xEF000001, c.port, c.timeout, false, true, true, true, true, true, true};
        const auto refused = CheckRepeater(e, area);
        if (c.refusal) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->text, c.refusal);
            EXPECT_EQ(refused->title, "Invalid Entry");
            EXPECT_EQ(area, before) << "a refused OK stores nothing";
        } else {
            ASSERT_FALSE(refused);
            // Comparing as text with what was typed shows that the number was stored whole.
            EXPECT_EQ(std::to_string(corva::le16(area, kRepeaterPort)), c.port);
            EXPECT_EQ(std::to_string(corva::le16(area, kRepeaterTimeout)), c.timeout);
            // 513 is 0x0201, so its two bytes differ and a swapped byte order would read back as
            // 258.
            EXPECT_EQ(corva::le16(area, kRepeaterDeviceId), 513);
            EXPECT_EQ(area[kRepeaterKind], kDy5Encrypted);
            EXPECT_EQ(corva::le32(area, kRepeaterAddress), 0xEF000001u);
            EXPECT_EQ(area[kRepeaterEnabled], 1);
            EXPECT_EQ(area[23], 0x42);
        }
    }
    RepeaterArea area{};
    // 99999 does not fit the 16-bit device id and would have to be refused if it were read.
    RepeaterEntries standard{true, false, "99999", 0, "6165", "30", false, true, true, true, true, true, true};
    ASSERT_FALSE(CheckRepeater(standard, area)) << "the device id is not read for standard code";
    EXPECT_EQ(area[kRepeaterKind], kDy5Standard);
    // Fields nobody touched are neither checked nor stored: a reserved port and a flag of
    // 2 the device holds stay.
    RepeaterArea held{};
    held[kRepeaterEnabled] = 2;
    corva::setLe16(held, kRepeaterPort, 6263);
    const RepeaterArea heldBefore = held;
    // The touched marks are left out and so are all false, which is why the reserved port 6263
    // passes.
    RepeaterEntries untouched{true, false, "99999", 0, "6263", "30"};
    ASSERT_FALSE(CheckRepeater(untouched, held));
    EXPECT_EQ(held, heldBefore);
}

// Direction 0 is off, 1 is input and 2 is output. Unchecking the box switches off only the
// dialog's own direction; while the other one is on the result is empty and nothing is to be
// written.
TEST(Dy5Serial, DirectionAndBaud)
{
    // The input dialog while the output is on: unchecked stays open, checked switches.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionInput, false, std::nullopt, {2, 1}), std::nullopt);
    // With no baud chosen the held code 1 is carried over to the new direction.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionInput, true, std::nullopt, {2, 1}), (Dy5Serial{1, 1}));
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionInput, true, 3, {2, 1}), (Dy5Serial{1, 3}));
    // Switching off clears the baud as well, even though 4 was chosen.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionOutput, false, 4, {2, 1}), (Dy5Serial{0, 0}));
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionOutput, false, std::nullopt, {1, 2}), std::nullopt);
    // The box left alone: the direction the device holds stays (even one no box names), a
    // baud chosen is written as chosen, nothing is refused.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionInput, false, 2, {7, 1}, {false, true}), (Dy5Serial{7, 2}));
    // The baud was not touched, so the 2 shown in the dialog is ignored and the held 1 stays.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionInput, false, 2, {2, 1}, {false, false}), (Dy5Serial{2, 1}));
    // Touched but with nothing chosen also keeps the held baud.
    EXPECT_EQ(SettleDy5Serial(kDy5DirectionOutput, false, std::nullopt, {1, 3}, {false, true}), (Dy5Serial{1, 3}));
}

}  // namespace
