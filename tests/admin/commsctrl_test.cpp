// The rules of "Communications Control" without widgets: entry numbers, the telnet port's
// range, the SNMP record's OK in its order (and what a refused OK leaves stored), and
// which launchers a device offers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/admin/commsctrl.h"

namespace {

using namespace clockconfig;

// An empty value means the text is refused, which is not the same as reading 0: an empty entry
// gives 0.
struct NumberCase {
    std::string name;
    std::string text;
    std::optional<uint64_t> value;
};

class EntryNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EntryNumber, ReadsDigitsOnly)
{
    EXPECT_EQ(ReadEntryNumber(GetParam().text), GetParam().value);
}

// The twenty-digit text is 2^64, one more than a uint64_t can hold, and has to be refused instead
// of wrapping to 0. The nineteen nines still fit, although they exceed the signed 64-bit range.
// Blanks are skipped at the ends but not between digits.
INSTANTIATE_TEST_SUITE_P(Texts, EntryNumber,
                         ::testing::Values(NumberCase{"empty_is_zero", "", 0}, NumberCase{"digits", "161", 161},
                                           NumberCase{"blanks_around", " 23 ", 23},
                                           NumberCase{"letter_after_digits", "12a", std::nullopt},
                                           NumberCase{"sign", "-1", std::nullopt},
                                           NumberCase{"inner_blank", "1 2", std::nullopt},
                                           NumberCase{"nineteen_digits", "9999999999999999999", 9999999999999999999ull},
                                           NumberCase{"twenty_digits", "18446744073709551616", std::nullopt}),
                         testcases::CaseName<NumberCase>);

struct PortCase {
    std::string name;
    std::string text;
    std::optional<uint16_t> port;
};

class TelnetPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(TelnetPort, OnlyOneTo65535IsTaken)
{
    EXPECT_EQ(ParseTelnetPort(GetParam().text), GetParam().port);
}

// The range is checked on the full number. Cut to sixteen bits, 65559 would become 23, a valid
// port nobody typed, and 65536 would become 0. Empty text is refused here, although as a plain
// entry number it reads as zero.
INSTANTIATE_TEST_SUITE_P(Ports, TelnetPort,
                         ::testing::Values(PortCase{"zero", "0", std::nullopt}, PortCase{"one", "1", 1},
                                           PortCase{"top", "65535", 65535},
                                           PortCase{"one_above_top_not_cut_to_zero", "65536", std::nullopt},
                                           PortCase{"not_cut_to_low_bits", "65559", std::nullopt},
                                           PortCase{"empty", "", std::nullopt}, PortCase{"text", "telnet", std::nullopt}),
                         testcases::CaseName<PortCase>);

TEST(TelnetSettings, ByteFiveIsTheSwitchAndSixSevenThePortLeastSignificantFirst)
{
    // The filler 0xEE makes stray writes visible: bytes 4 and 8, on either side of the settings,
    // must keep it.
    std::vector<uint8_t> cfg0(CTzk1000NetAppliance::kCfg0Size, 0xEE);
    // The last argument says whether the box was clicked. Without a click byte 5 is left alone,
    // but the port is written all the same: 0x1234 goes out as 0x34, then 0x12.
    WriteTelnetSettings(cfg0, {true, 0x1234}, false);
    EXPECT_EQ(cfg0[4], 0xEE);
    EXPECT_EQ(cfg0[5], 0xEE) << "the device's own non-zero switch stays while nobody clicks its box";
    EXPECT_EQ(cfg0[6], 0x34);
    EXPECT_EQ(cfg0[7], 0x12);
    EXPECT_EQ(cfg0[8], 0xEE);
    // Byte 5 still holds 0xEE and reads as allowed, so a switch value other than 1 can also mean
    // on.
    const TelnetSettings read = ReadTelnetSettings(cfg0);
    EXPECT_TRUE(read.allowed);
    EXPECT_EQ(read.port, 0x1234);
    // After a click the switch is normalised to 0 or 1, whatever was there before.
    WriteTelnetSettings(cfg0, {false, 23}, true);
    EXPECT_EQ(cfg0[5], 0);
    WriteTelnetSettings(cfg0, {false, 0x1234}, true);
    EXPECT_EQ(cfg0[5], 0);
    WriteTelnetSettings(cfg0, {true, 0x1234}, true);
    EXPECT_EQ(cfg0[5], 1);
}

// The contact "ops" is a marker: it shows whether a later store reached the contact field or
// stopped before it.
std::vector<uint8_t> SnmpRecord()
{
    std::vector<uint8_t> record(CTzk1000NetAppliance::kSnmpSize, 0);
    corva::setText(record, kSnmpContactAt, kSnmpTextField, "ops");
    return record;
}

// Entries that StoreSnmpEntries accepts as they are with the access switch form; each test changes
// just the fields it is about.
SnmpEntries Entries()
{
    SnmpEntries e;
    e.community = "(not set)";
    e.contact = "noc";
    e.location = "rack 4";
    e.name = "clock";
    e.currentCommunity = "0";
    return e;
}

// The placeholder works in both directions. Storing it empties the field, and SnmpFieldText shows
// an empty field as the placeholder again, so it never ends up in the record as text.
TEST(SnmpOk, EmptyCommunityStaysEmptyAndNotSetClearsAField)
{
    std::vector<uint8_t> record = SnmpRecord();
    SnmpEntries e = Entries();
    e.contact = kSnmpNotSet;
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(corva::text(record, kSnmpCommunityAt, kSnmpTextField), "");
    EXPECT_EQ(corva::text(record, kSnmpContactAt, kSnmpTextField), "");
    EXPECT_EQ(SnmpFieldText(record, kSnmpContactAt), kSnmpNotSet);
    EXPECT_EQ(SnmpFieldText(record, kSnmpLocationAt), "rack 4");
}

// Twelve characters are kept and the byte after them must be zero. The longer name stored first
// makes sure that the field is not empty before the store.
TEST(SnmpOk, TextsAreCutToTwelveCharactersAndTheFieldStaysTerminated)
{
    std::vector<uint8_t> record = SnmpRecord();
    corva::setText(record, kSnmpNameAt, kSnmpTextField, "abcdefghijklm");
    SnmpEntries e = Entries();
    e.name = "0123456789abcdef";
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(corva::text(record, kSnmpNameAt, kSnmpTextField), "0123456789ab");
    EXPECT_EQ(record[kSnmpNameAt + 12], 0);
}

struct AccessCase {
    std::string name;
    SnmpForm form;
    bool box;
    std::string current;
    uint8_t stored;
};

class SnmpAccessByte : public ::testing::TestWithParam<AccessCase> {};

// The byte starts as 0x55, which no row expects, so every row proves that the store wrote it. The
// community is filled in because access number 2 is refused without one.
TEST_P(SnmpAccessByte, FollowsTheFirmwareForm)
{
    std::vector<uint8_t> record = SnmpRecord();
    record[kSnmpAccessAt] = 0x55;
    SnmpEntries e = Entries();
    e.community = "secret";
    e.v1v2Access = GetParam().box;
    e.currentCommunity = GetParam().current;
    ASSERT_FALSE(StoreSnmpEntries(record, GetParam().form, e));
    EXPECT_EQ(record[kSnmpAccessAt], GetParam().stored);
}

// The switch form stores 0 when ticked and 3 when clear, and ignores the typed number: the "9"
// beside the ticked box causes no refusal. The unsecured form stores 3 even with the box ticked.
// Only the number form uses the typed value, with empty text counting as 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, SnmpAccessByte,
    ::testing::Values(AccessCase{"switch_ticked", SnmpForm::AccessSwitch, true, "9", 0},
                      AccessCase{"switch_clear", SnmpForm::AccessSwitch, false, "0", 3},
                      AccessCase{"unsecured_always_disabled", SnmpForm::UnsecuredNote, true, "0", 3},
                      AccessCase{"number_two_with_community", SnmpForm::CommunityNumber, false, "2", 2},
                      AccessCase{"number_empty_is_zero", SnmpForm::CommunityNumber, false, "", 0}),
    testcases::CaseName<AccessCase>);

struct RefusalCase {
    std::string name;
    std::string community;
    std::string current;
    const char* text;
};

class SnmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Below 5.0: the refusal stops OK after the community was stored; contact and the rest
// are not.
TEST_P(SnmpRefusal, StopsAfterTheCommunityWasStored)
{
    // Every field starts with a known value, so the checks can tell how far the store got: "old"
    // must be replaced, while access 1 and contact "ops" must survive.
    std::vector<uint8_t> record = SnmpRecord();
    corva::setText(record, kSnmpCommunityAt, kSnmpTextField, "old");
    record[kSnmpAccessAt] = 1;
    SnmpEntries e = Entries();
    e.community = GetParam().community;
    e.currentCommunity = GetParam().current;
    const std::optional<EntryRefusal> refusal = StoreSnmpEntries(record, SnmpForm::CommunityNumber, e);
    ASSERT_TRUE(refusal);
    EXPECT_STREQ(refusal->text, GetParam().text);
    EXPECT_STREQ(refusal->title, "Invalid Parameter");
    // The placeholder is stored as an empty community, so that row expects empty text and not the
    // placeholder.
    const std::string stored = GetParam().community == kSnmpNotSet ? "" : GetParam().community;
    EXPECT_EQ(corva::text(record, kSnmpCommunityAt, kSnmpTextField), stored) << "stored before the refusal";
    EXPECT_EQ(record[kSnmpAccessAt], 1) << "the refused number is not stored";
    EXPECT_EQ(corva::text(record, kSnmpContactAt, kSnmpTextField), "ops") << "not reached";
}

// The number 2 is refused only because the community is empty; with "abc" it would be in range.
// That is why 258 is a useful row: cut to a byte it would be 2 and would slip through.
INSTANTIATE_TEST_SUITE_P(
    Entries, SnmpRefusal,
    ::testing::Values(RefusalCase{"two_with_empty_community", kSnmpNotSet, "2", kCommunityEmptyRefusal},
                      RefusalCase{"three", "abc", "3", kCommunityRangeRefusal},
                      RefusalCase{"not_a_number", "abc", "x", kCommunityRangeRefusal},
                      RefusalCase{"not_cut_to_a_byte", "abc", "258", kCommunityRangeRefusal}),
    testcases::CaseName<RefusalCase>);

// Each receiver takes four bytes from offset 15 on, so receiver 5 sits at 15 + 5 * 4 = 35. The
// value 0xC0000201 is stored as 01 02 00 C0, the last octet of the address first.
TEST(SnmpOk, TrapReceiversAreLittleEndianWordsWithTheFirstOctetMostSignificant)
{
    std::vector<uint8_t> record = SnmpRecord();
    SnmpEntries e = Entries();
    e.traps[0] = 0xC0000201;  // 192.0.2.1
    e.traps[5] = 0x0A000001;  // 10.0.0.1
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 15, record.begin() + 19), (std::vector<uint8_t>{1, 2, 0, 0xC0}));
    EXPECT_EQ(SnmpTrapAddress(record, 0), 0xC0000201u);
    EXPECT_EQ(SnmpTrapAddress(record, 5), 0x0A000001u);
    EXPECT_EQ(corva::le32(record, 35), 0x0A000001u);
}

// A stored 0 means that the device offers no choice, and the selection is then ignored. Otherwise
// the list index is stored plus one, so index 1 becomes 2 and a stored choice cannot be mistaken
// for "not offered". Index -1, no selection, must not be stored, as plus one would turn it into
// that 0.
TEST(SnmpOk, EncryptionChoiceIsStoredOnlyWhenTheDeviceOffersIt)
{
    std::vector<uint8_t> record = SnmpRecord();
    SnmpEntries e = Entries();
    e.encryptionSelection = 1;
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(record[kSnmpEncryptionAt], 0) << "not offered";
    record[kSnmpEncryptionAt] = 1;
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(record[kSnmpEncryptionAt], 2);
    e.encryptionSelection = -1;
    ASSERT_FALSE(StoreSnmpEntries(record, SnmpForm::AccessSwitch, e));
    EXPECT_EQ(record[kSnmpEncryptionAt], 2) << "no selection changes nothing";
}

TEST(SnmpText, AgentStatus)
{
    EXPECT_STREQ(SnmpAgentStatusText(0), "STOPPED");
    EXPECT_STREQ(SnmpAgentStatusText(1), "RUNNING");
    EXPECT_STREQ(SnmpAgentStatusText(2), "UNKNOWN");
}

struct FormCase {
    std::string name;
    uint8_t major, minor, patch;
    SnmpForm form;
};

class SnmpFirmwareForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(SnmpFirmwareForm, ByFirmware)
{
    CTzk1000NetAppliance device(2063);
    device.FirmwareVersion = {GetParam().major, GetParam().minor, GetParam().patch};
    EXPECT_EQ(SnmpFormOf(device), GetParam().form);
}

// The rows sit at the edges of the three forms: 4.9.99 is the last before 5.0.0, and 5.11.49 the
// last before 5.11.50.
INSTANTIATE_TEST_SUITE_P(Versions, SnmpFirmwareForm,
                         ::testing::Values(FormCase{"v4_9_99", 4, 9, 99, SnmpForm::CommunityNumber},
                                           FormCase{"v5_0_0", 5, 0, 0, SnmpForm::UnsecuredNote},
                                           FormCase{"v5_11_49", 5, 11, 49, SnmpForm::UnsecuredNote},
                                           FormCase{"v5_11_50", 5, 11, 50, SnmpForm::AccessSwitch}),
                         testcases::CaseName<FormCase>);

// By number alone 1.0.0 would fall below 5.0 and get the community number form, so the platform
// has to be decided before the version is compared.
TEST(SnmpFirmwareForm, NewerPlatformHasTheAccessSwitch)
{
    CTarnholmNetAppliance device(2072);
    device.FirmwareVersion = {1, 0, 0};
    EXPECT_EQ(SnmpFormOf(device), SnmpForm::AccessSwitch);
}

TEST(CommsLaunchers, SnmpNeedsAKinetisProcessorAndFirmwareThree)
{
    CTzk1000NetAppliance device(2063);
    device.FirmwareVersion = {3, 0, 0};
    EXPECT_FALSE(CommsLaunchersFor(device).snmpEnabled) << "no processor flag";
    // Only the flag changes here, with the firmware still at 3.0.0, so it alone turns SNMP on. The
    // next step lowers the firmware and keeps the flag, which shows that both are needed.
    device.AnnounceFlagsByte = 0x01;  // K60
    EXPECT_TRUE(CommsLaunchersFor(device).snmpEnabled);
    device.FirmwareVersion = {2, 9, 9};
    EXPECT_FALSE(CommsLaunchersFor(device).snmpEnabled);
    EXPECT_TRUE(CommsLaunchersFor(device).telnetEnabled);
    EXPECT_TRUE(CommsLaunchersFor(device).telnetVisible);
    EXPECT_FALSE(CommsLaunchersFor(device).syslogVisible);
    // The firmware is still 2.9.9, where telnet was enabled a moment ago, so it is this flag that
    // greys telnet.
    device.AnnounceFlagsByte = 0x20;  // K53
    EXPECT_FALSE(CommsLaunchersFor(device).telnetEnabled);
}

// The caption is checked although the launcher is hidden: visibility and caption are set
// independently of each other.
TEST(CommsLaunchers, NewerPlatformHidesTelnetAsSshAndShowsSyslog)
{
    CTarnholmNetAppliance device(2072);
    const CommsLaunchers l = CommsLaunchersFor(device);
    EXPECT_TRUE(l.snmpEnabled);
    EXPECT_FALSE(l.telnetVisible);
    EXPECT_STREQ(l.telnetCaption, "SSH");
    EXPECT_TRUE(l.syslogVisible);
    EXPECT_TRUE(l.syslogEnabled);
}

}  // namespace
