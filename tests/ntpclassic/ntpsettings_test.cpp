// The entry checks of the NTP client, server and authentication dialogs without a window:
// each table's boundaries, the first refusal's text and title, what an accepted entry
// leaves in the record's bytes, the capability gates, the custom offset's millisecond
// mapping and the key table's conversion for devices that keep short keys.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"
#include "trawlmark/ntpclassic/ntpauth.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "uikit/messagebox.h"

namespace {

using namespace clockconfig;

// The firmware version is set after construction, so one call describes the family and version a
// capability gate decides on. The result is owned by the caller; a test that writes `*Device(...)`
// inside one expression uses a temporary that lives until that full expression ends, which is long
// enough for the gate call and the read of its result.
std::unique_ptr<CTzk1000NetAppliance> Device(uint32_t family, uint8_t major, uint8_t minor, uint8_t patch)
{
    auto d = std::make_unique<CTzk1000NetAppliance>(family);
    d->FirmwareVersion = {major, minor, patch};
    return d;
}

// The first refusal against the expected one (none when `text` is empty); true when the
// entries were accepted and the caller goes on to the stored bytes.
bool AcceptedOrRefusedAs(const std::optional<Refusal>& got, const std::optional<std::string>& text,
                         const std::string& title)
{
    // An accepted entry is expected. `got->text` is safe to write here because gtest evaluates the
    // streamed message after a failure, and the check fails precisely when `got` holds a refusal.
    if (!text) {
        EXPECT_FALSE(got) << got->text;
        return !got;
    }
    // EXPECT is used instead of ASSERT because the fatal macros return without a value and so do
    // not compile in a function returning bool. The `if` below then keeps an empty optional from
    // being dereferenced.
    EXPECT_TRUE(got) << "accepted, expected: " << *text;
    if (got) {
        EXPECT_EQ(got->text, *text);
        EXPECT_EQ(got->title, title);
    }
    // An expected refusal gives false whether or not it arrived, so callers skip the stored bytes,
    // which have no expected value in that case.
    return false;
}

// ---- number readers ----

TEST(NtpEntryReaders, DigitsAndLeadingDecimal)
{
    // Empty text is the number 0, not a failure. The range checks decide what that means: an empty
    // maximum time change is accepted as 0, while an empty query interval falls below its minimum
    // of 2 and is refused.
    EXPECT_EQ(ReadDigits(""), 0);
    EXPECT_EQ(ReadDigits("65535"), 65535);
    EXPECT_EQ(ReadDigits("12x"), std::nullopt);
    EXPECT_EQ(ReadDigits("-1"), std::nullopt);
    EXPECT_EQ(ReadDigits("99999999999999999999999"), INT64_MAX) << "saturates, never wraps into range";
    // This reader takes the digits up to the first other character and has no failure result:
    // "12x" gives 12 and "x" gives 0. It accepts a sign, which ReadDigits refuses, and saturates
    // symmetrically, so the lowest result shown is -INT64_MAX and not INT64_MIN.
    EXPECT_EQ(ReadLeadingDecimal("12x"), 12);
    EXPECT_EQ(ReadLeadingDecimal("-999999"), -999999);
    EXPECT_EQ(ReadLeadingDecimal("x"), 0);
    EXPECT_EQ(ReadLeadingDecimal("-99999999999999999999999"), -INT64_MAX);
}

// ---- client ----

// Every entry as typed by the person (names acted on).
struct ClientCase {
    const char* name;
    // The rows fill this by position: offset text, alarm box ticked, primary name, secondary name,
    // then three flags telling whether the person acted on the alarm box, the primary name and the
    // secondary name. Trailing flags left out of a braced list take their defaults, which the
    // tests below rely on as "not acted on".
    NtpClientEntries entries;
    std::optional<std::string> refusal;  // its text
};

class NtpClientChecks : public ::testing::TestWithParam<ClientCase> {};

TEST_P(NtpClientChecks, FirstRefusalOrStored)
{
    const ClientCase& c = GetParam();
    NtpClientArea area{};
    // Both capabilities are on, because without the offset capability the offset text is neither
    // checked nor stored and the offset rows would prove nothing.
    if (!AcceptedOrRefusedAs(CheckNtpClient(c.entries, NtpCaps{true, true}, area), c.refusal, "Invalid Entry"))
        return;
    EXPECT_EQ(corva::text(area, ClientAt(kClientPrimaryName), kClientNameField), c.entries.primaryName);
    // The offset is kept as a 32-bit little-endian two's complement value. The cast back to
    // int32_t is needed for the row with -999999, which would otherwise read as a large unsigned
    // number.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(area, ClientAt(kClientOffset))),
              static_cast<int32_t>(ReadLeadingDecimal(c.entries.offset)));
}

// The two names sit on either side of the 62-character limit: the first is the longest accepted
// and the second is one character too long.
const std::string k62(62, 'n');
const std::string k63(63, 'n');
// The messages are written out here in full and compared character by character, including the two
// spaces between sentences, so any change of wording in the checks fails a test.
constexpr char kPrimaryTooLong[] =
    "Primary NTP server name exceeds allowable length (maximum 62 characters).  Please enter a new value.";
constexpr char kSecondaryTooLong[] =
    "Secondary NTP server name exceeds allowable length (maximum 62 characters).  Please enter a new value.";
constexpr char kOffsetRange[] = "Allowable microsecond offset range is: -999999 to 999999.  Please enter a new value.";

// Each limit appears with its last accepted and first refused value, 999999 against 1000000 for
// example. The last row has both a bad offset and a 63-character name; the offset text is
// expected, which fixes that the offset is checked before the names.
INSTANTIATE_TEST_SUITE_P(
    Table, NtpClientChecks,
    ::testing::Values(ClientCase{"Name62Accepted", {"0", false, k62, "", false, true, true}, std::nullopt},
                      ClientCase{"Name63Refused", {"0", false, k63, "", false, true, true}, kPrimaryTooLong},
                      ClientCase{"Secondary63Refused", {"0", false, "a", k63, false, true, true}, kSecondaryTooLong},
                      ClientCase{"Offset999999Accepted", {"999999", false, "a", "", false, true, true}, std::nullopt},
                      ClientCase{"OffsetMinus999999Accepted", {"-999999", false, "a", "", false, true, true}, std::nullopt},
                      ClientCase{"Offset1000000Refused", {"1000000", false, "a", "", false, true, true}, kOffsetRange},
                      ClientCase{"OffsetMinus1000000Refused", {"-1000000", false, "a", "", false, true, true}, kOffsetRange},
                      ClientCase{"OffsetBeforeNames", {"1000000", false, k63, "", false, true, true}, kOffsetRange}),
    testcases::CaseName<ClientCase>);

TEST(NtpClient, AlarmByteKeptWithoutTheOptionAndOffsetUntouched)
{
    // Without the option the box is never shown ticked: the device's byte stays, whatever
    // it holds.
    for (uint8_t held : {0, 1, 7}) {
        // The held values include 7, which is neither of the two values the dialog writes, so a
        // check that normalised the byte to 0 or 1 would be caught.
        NtpClientArea area{};
        area[ClientAt(kClientAcceptAlarm)] = held;
        corva::setLe32(area, ClientAt(kClientOffset), 77);
        // 5000000 lies outside the allowed range and would be refused if the device offered the
        // offset. Acceptance here, with 77 still in the bytes, shows that the capability gate
        // comes before both the range check and the store.
        ASSERT_FALSE(CheckNtpClient({"5000000", false, "a", ""}, NtpCaps{false, false}, area));
        EXPECT_EQ(area[ClientAt(kClientAcceptAlarm)], held);
        EXPECT_EQ(corva::le32(area, ClientAt(kClientOffset)), 77u) << "not offered: neither checked nor stored";
    }
    // With it, ticking the box over "ignore" stores "accept"; unticking it stores "ignore".
    NtpClientArea area{};
    // The byte has the opposite sense to the box: 0 means the alarm is accepted (ticked) and
    // non-zero means it is ignored (unticked). Starting from 7, a tick must write 0 and an untick
    // must write exactly 1.
    area[ClientAt(kClientAcceptAlarm)] = 7;
    ASSERT_FALSE(CheckNtpClient({"0", true, "a", "", true}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientAcceptAlarm)], 0);
    ASSERT_FALSE(CheckNtpClient({"0", false, "a", "", true}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientAcceptAlarm)], 1);
    // Left untouched, a non-zero byte stays; clicked back to the unticked box it showed,
    // the person's "ignore" is stored.
    area[ClientAt(kClientAcceptAlarm)] = 7;
    // The box is unticked in this call and in the next one; the acted-on flag alone differs.
    // Without it the 7 must stay, with it the byte becomes 1, so the check cannot work by
    // comparing the box with the stored byte alone.
    ASSERT_FALSE(CheckNtpClient({"0", false, "a", ""}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientAcceptAlarm)], 7);
    ASSERT_FALSE(CheckNtpClient({"0", false, "a", "", true}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientAcceptAlarm)], 1);
}

TEST(NtpClient, AServerNameLeftAsShownKeepsTheBytesAfterItsEnd)
{
    NtpClientArea area{};
    corva::setText(area, ClientAt(kClientPrimaryName), kClientNameField, "ntp.example");
    // "ntp.example" takes 11 characters, so byte 40 of the field lies well past its end. It is
    // invisible when the name is read as text, and a needless rewrite of the field would clear it.
    area[ClientAt(kClientPrimaryName) + 40] = 0x5A;  // past the terminator
    ASSERT_FALSE(CheckNtpClient({"0", false, "ntp.example", ""}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientPrimaryName) + 40], 0x5A);
    // The sixth value marks the primary name as typed by the person, which makes the check write
    // the field instead of leaving it.
    ASSERT_FALSE(CheckNtpClient({"0", false, "ntp.other", "", false, true}, NtpCaps{true, true}, area));
    EXPECT_EQ(corva::text(area, ClientAt(kClientPrimaryName), kClientNameField), "ntp.other");
    EXPECT_EQ(area[ClientAt(kClientPrimaryName) + 40], 0) << "a typed name is zero-padded";
    // Typed as it showed, the name is the person's too: written zero-padded.
    area[ClientAt(kClientPrimaryName) + 40] = 0x5A;
    // The text equals what is already stored, so the marker byte can be cleared only if the
    // decision to write follows the acted-on flag and not a comparison of the names.
    ASSERT_FALSE(CheckNtpClient({"0", false, "ntp.other", "", false, true}, NtpCaps{true, true}, area));
    EXPECT_EQ(area[ClientAt(kClientPrimaryName) + 40], 0);
}

TEST(NtpClient, ModeSetsExactlyOneByte)
{
    NtpClientArea area{};
    // Two modes are switched on at once, a state that does not name a single current mode.
    // SetClientMode therefore has to clear both other bytes itself, and clearing just one previous
    // mode would leave the record ambiguous.
    area[ClientAt(kClientQueryMode)] = 1;
    area[ClientAt(kClientBroadcastMode)] = 1;
    SetClientMode(area, ClientMode::Multicast);
    EXPECT_EQ(area[ClientAt(kClientQueryMode)], 0);
    EXPECT_EQ(area[ClientAt(kClientBroadcastMode)], 0);
    EXPECT_EQ(area[ClientAt(kClientMulticastMode)], 1);
}

struct AdvancedCase {
    const char* name;
    // Serves as an index twice in the test body: into the entries and into the table of byte
    // positions. The enumerators must follow the same order as both.
    ClientAdvancedField field;
    const char* text;
    std::optional<std::string> refusal;
    // Refused rows carry 0 here as a filler, since the test returns before comparing it.
    uint32_t stored;  // when accepted
};

class NtpClientAdvancedChecks : public ::testing::TestWithParam<AdvancedCase> {};

TEST_P(NtpClientAdvancedChecks, FieldAgainstItsRange)
{
    const AdvancedCase& c = GetParam();
    // Seven values that pass, in the order port, maximum time change, broadcast timeout, query
    // interval, query timeout, retry interval and timeouts before the switch. One of them is
    // replaced per row, so a refusal can come from that field alone.
    NtpClientAdvancedEntries entries{"123", "0", "0", "64", "5", "10", "3"};
    entries[c.field] = c.text;
    NtpClientArea area{};
    if (!AcceptedOrRefusedAs(CheckNtpClientAdvanced(entries, area), c.refusal, "Invalid Entry"))
        return;
    // Must list the positions in the order of ClientAdvancedField. If an enumerator is moved
    // without moving its position here, the test reads another field's bytes.
    constexpr size_t kBytes[] = {kClientPort,          kClientMaxTimeChange, kClientBroadcastTimeout,
                                 kClientQueryInterval, kClientQueryTimeout,  kClientRetryInterval,
                                 kClientTimeoutsBeforeSwitch};
    const size_t at = ClientAt(kBytes[c.field]);
    // The broadcast timeout occupies four bytes although its range ends at 65535; the other fields
    // occupy two. Reading it as two bytes would miss rubbish left in the upper half.
    EXPECT_EQ(c.field == kAdvBroadcastTimeout ? corva::le32(area, at) : corva::le16(area, at), c.stored);
}

constexpr char kMaxChangeRange[] = "Maximum time change must be a positive number.  Please enter a valid number.";
constexpr char kIntervalRange[] = "Query interval must be in the range of 2 - 65535.  Please enter a valid number.";
constexpr char kPortRange[] = "Port number must be in the range of 1 - 65535.  Please enter a valid number.";

// The rows just above 16 bits check that the range test sees the whole number. Port 65537 cut to
// 16 bits would be 1, a valid port, and a maximum change of 65536 would become 0, also valid. "-5"
// gets the digits message and not the range message, because the minus sign already stops
// ReadDigits.
INSTANTIATE_TEST_SUITE_P(
    Table, NtpClientAdvancedChecks,
    ::testing::Values(
        AdvancedCase{"EmptyMaxChangeIsZero", kAdvMaxTimeChange, "", std::nullopt, 0},
        AdvancedCase{"MaxChange65535", kAdvMaxTimeChange, "65535", std::nullopt, 65535},
        AdvancedCase{"MaxChangeAbove16Bits", kAdvMaxTimeChange, "65536", kMaxChangeRange, 0},
        AdvancedCase{"MaxChangeNonDigit", kAdvMaxTimeChange, "-5",
                     "Maximum time change can contain only numeric digits.  Please enter a valid number.", 0},
        AdvancedCase{"EmptyQueryIntervalRefused", kAdvQueryInterval, "", kIntervalRange, 0},
        AdvancedCase{"Port65537NotCutToOne", kAdvPort, "65537", kPortRange, 0},
        AdvancedCase{"BroadcastTimeout65535", kAdvBroadcastTimeout, "65535", std::nullopt, 65535},
        AdvancedCase{"BroadcastTimeout65536", kAdvBroadcastTimeout, "65536",
                     "Broadcast timeout must be in the range of 0 - 65535).  Please enter a valid number.", 0},
        AdvancedCase{"Timeouts11", kAdvTimeouts, "11",
                     "Maximum client query attempts must be in the range of 1 - 10.  Please enter a valid number.", 0},
        AdvancedCase{"RetryOne", kAdvRetryInterval, "1",
                     "Client retry interval must be in the range of 2 - 65535).  Please enter a valid number.", 0}),
    testcases::CaseName<AdvancedCase>);

TEST(NtpClientAdvanced, ChecksRunInOrderAndStopAtTheFirst)
{
    // Both the port and the attempts are wrong: the port, checked first, is named.
    NtpClientAdvancedEntries entries{"0", "0", "0", "64", "5", "10", "99"};
    NtpClientArea area{};
    // The attempts value 99 exceeds its maximum of 10, so this entry would be refused even with a
    // good port. The port message therefore shows the order of the checks, not just that one of
    // them failed.
    const auto refused = CheckNtpClientAdvanced(entries, area);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, kPortRange);
}

TEST(NtpClient, AuthenticationByFirmwareAndFamily)
{
    // Firmware 1.6.0 is used for three families, and the gate closes for 2048 alone; the same
    // family at 1.7.0 passes. The version limit must therefore be applied after looking at the
    // family, or the 512 and 1024 devices would lose the feature.
    const auto early = Device(2048, 1, 6, 0);
    const auto refused = ClientAuthenticationRefusal(*early);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, "Feature Unavailable");
    EXPECT_EQ(refused->text,
              "This feature is not supported in this device.  Contact technical support for a firmware upgrade.");
    EXPECT_FALSE(ClientAuthenticationRefusal(*Device(512, 1, 6, 0)));
    EXPECT_FALSE(ClientAuthenticationRefusal(*Device(1024, 1, 6, 0)));
    EXPECT_FALSE(ClientAuthenticationRefusal(*Device(2048, 1, 7, 0)));
}

TEST(NtpCaps, FirmwareThresholdsOfClientAndServer)
{
    // The pairs straddle each threshold. A high patch number such as 4.0.9 must not reach 4.1.0,
    // so the version is compared component by component from the major number down. The client
    // gets the offset at 4.1.0 and the alarm at 4.4.0; the server gets them at 4.4.1 and 4.4.4.
    EXPECT_FALSE(ClientCapsOf(*Device(2048, 4, 0, 9)).offset);
    EXPECT_TRUE(ClientCapsOf(*Device(2048, 4, 1, 0)).offset);
    EXPECT_FALSE(ClientCapsOf(*Device(2048, 4, 3, 9)).alarm);
    EXPECT_TRUE(ClientCapsOf(*Device(2048, 4, 4, 0)).alarm);
    EXPECT_FALSE(ClientCapsOf(*Device(512, 9, 0, 0)).offset) << "only the current id scheme";
    EXPECT_FALSE(ServerCapsOf(*Device(2048, 4, 4, 0)).offset);
    EXPECT_TRUE(ServerCapsOf(*Device(2048, 4, 4, 1)).offset);
    EXPECT_FALSE(ServerCapsOf(*Device(2048, 4, 4, 3)).alarm);
    EXPECT_TRUE(ServerCapsOf(*Device(2048, 4, 4, 4)).alarm);
}

// ---- server ----

NtpServerEntries GoodServer()
{
    // An entry that passes every server check, used as the base from which the tests change single
    // fields. It must stay valid: if one of these values were refused, the rows that expect
    // acceptance would fail and others could meet the wrong refusal first. The multicast address
    // is held as a number with its first octet in the top byte.
    NtpServerEntries e;
    e.offset = "0";
    e.port = "123";
    e.period = "64";
    e.highStratum = "1";
    e.lowStratum = "2";
    e.referenceId = "GPS";
    e.multicastAddress = 0xE0000101;
    return e;
}

struct ServerCase {
    const char* name;
    // A pointer to member lets each row name the field it replaces. It can reach the text fields
    // alone; the flags and the numeric multicast address have to be exercised in a test of their
    // own.
    std::string NtpServerEntries::*field;
    const char* text;
    std::optional<std::string> refusal;  // text
    // Server refusals carry a title that depends on the field, unlike the client's fixed one.
    // Accepted rows leave it empty, and it is then not compared.
    const char* title;
};

class NtpServerChecks : public ::testing::TestWithParam<ServerCase> {};

TEST_P(NtpServerChecks, OneFieldChanged)
{
    const ServerCase& c = GetParam();
    NtpServerEntries e = GoodServer();
    e.*c.field = c.text;
    NtpServerArea area{};
    // The returned bool is dropped on purpose of the table's scope: rows settle acceptance, text
    // and title, while the stored bytes are compared in a separate test.
    AcceptedOrRefusedAs(CheckNtpServer(e, NtpCaps{true, true}, area), c.refusal, c.title);
}

constexpr char kReserved[] = "That is a reserved port. Please enter a new value.";
constexpr char kPortRangeText[] = "Server Port did not validate (valid range 1-65535)! Change not accepted";
constexpr char kDigits[] = "Invalid digits (each digit must be 0-9)! Change not accepted";
constexpr char kLowRange[] =
    "Stratum, Low Precision Reference did not validate (valid range 0-255)! Change not accepted";
using E = NtpServerEntries;

// Port 71699 minus 65536 is 6163, a reserved port, so the range message shows that the full number
// is tested before any cut to 16 bits. An empty period reads as 0 and gets the range message, not
// the digits one. The two strata are read differently: "12x" is refused for the high one but
// accepted for the low one, which takes the leading 12, and "-1" there is a readable number that
// fails its range.
INSTANTIATE_TEST_SUITE_P(
    Table, NtpServerChecks,
    ::testing::Values(
        ServerCase{"Port6165Accepted", &E::port, "6165", std::nullopt, ""},
        ServerCase{"Port6163Reserved", &E::port, "6163", kReserved, "Invalid Entry"},
        ServerCase{"Port6164Reserved", &E::port, "6164", kReserved, "Invalid Entry"},
        ServerCase{"Port6172Reserved", &E::port, "6172", kReserved, "Invalid Entry"},
        ServerCase{"Port6173Reserved", &E::port, "6173", kReserved, "Invalid Entry"},
        ServerCase{"Port6263Reserved", &E::port, "6263", kReserved, "Invalid Entry"},
        ServerCase{"Port6266Reserved", &E::port, "6266", kReserved, "Invalid Entry"},
        ServerCase{"Port0", &E::port, "0", kPortRangeText, "Error: Server Port"},
        ServerCase{"Port65536", &E::port, "65536", kPortRangeText, "Error: Server Port"},
        ServerCase{"Port71699NotCutToReserved", &E::port, "71699", kPortRangeText, "Error: Server Port"},
        ServerCase{"PortLetters", &E::port, "12a", kDigits, "Error: Server Port"},
        ServerCase{"PeriodEmpty", &E::period, "",
                   "Broadcast/Multicast Frequency did not validate (valid range 1-65535)! Change not accepted",
                   "Error: Broadcast/Multicast Frequency"},
        ServerCase{"HighStratum12x", &E::highStratum, "12x", kDigits, "Error: Stratum Level"},
        ServerCase{"HighStratum256", &E::highStratum, "256",
                   "Stratum, High Precision Reference did not validate (valid range 0-255)! Change not accepted",
                   "Error: Stratum Level"},
        ServerCase{"LowStratum12x", &E::lowStratum, "12x", std::nullopt, ""},
        ServerCase{"LowStratum256", &E::lowStratum, "256", kLowRange, "Error: Stratum Level"},
        ServerCase{"LowStratumNegative", &E::lowStratum, "-1", kLowRange, "Error: Stratum Level"},
        ServerCase{"ReferenceIdFive", &E::referenceId, "ABCDE",
                   "Reference identifier can be no longer than four characters.  Change not accepted.", "Input Error"},
        ServerCase{"ReferenceIdControl", &E::referenceId, "AB\x7f",
                   "Reference identifier contains unprintable characters.  Change not accepted.", "Input Error"},
        ServerCase{"Offset999999", &E::offset, "999999", std::nullopt, ""},
        ServerCase{"Offset1000000", &E::offset, "1000000", "Valid Microsecond offset range: -1000000 to 1000000.",
                   "Invalid Microsecond Offset"}),
    testcases::CaseName<ServerCase>);

TEST(NtpServer, StoresEachFieldInItsBytes)
{
    NtpServerEntries e = GoodServer();
    e.port = "6165";
    e.lowStratum = "12x";
    e.referenceId = "ABCD";
    e.offset = "-2";
    e.alarmFlagChecked = true;
    e.alarmFlagActed = true;
    NtpServerArea area;
    // The fill makes any byte the check does not write recognisable afterwards, and shows that the
    // fields it does write do not depend on a zeroed record.
    area.fill(0xEE);
    ASSERT_FALSE(CheckNtpServer(e, NtpCaps{true, true}, area));
    EXPECT_EQ(corva::le16(area, ServerAt(kServerPort)), 6165);
    EXPECT_EQ(area[ServerAt(kServerLowStratum)], 12);
    EXPECT_EQ(area[ServerAt(kServerHighStratum)], 1) << "right after the identifier: no terminator ran over it";
    // The identifier field is four bytes without room for a terminator, so "ABCD" fills it
    // completely. Writing it as a zero-terminated string would put a zero into the high stratum
    // that follows it, which is why that byte is compared with 1.
    EXPECT_EQ(corva::text(area, ServerAt(kServerReferenceId), 4), "ABCD");
    EXPECT_EQ(corva::le32(area, ServerAt(kServerMulticastAddress)), 0xE0000101u);
    EXPECT_EQ(area[ServerAt(kServerMulticastAddress)], 0x01) << "least significant byte first";
    EXPECT_EQ(static_cast<int32_t>(corva::le32(area, ServerAt(kServerOffset))), -2);
    // Ticked and acted on stores 0: as with the client's alarm byte, the stored value is the
    // reverse of the box.
    EXPECT_EQ(area[ServerAt(kServerNoAlarmFlag)], 0);
    EXPECT_EQ(area[ServerAt(171)], 0xEE) << "carried through";

    e.referenceId = "AB";
    // This runs on the record left by the first call, so the shorter identifier must overwrite the
    // old "CD" with zeros. The four raw bytes are compared to make that padding visible.
    ASSERT_FALSE(CheckNtpServer(e, NtpCaps{false, false}, area));
    const std::array<uint8_t, 4> two{'A', 'B', 0, 0};
    EXPECT_TRUE(std::equal(two.begin(), two.end(), area.begin() + ServerAt(kServerReferenceId)));
    EXPECT_EQ(static_cast<int32_t>(corva::le32(area, ServerAt(kServerOffset))), -2) << "not offered: kept";
    EXPECT_EQ(area[ServerAt(kServerNoAlarmFlag)], 0) << "not offered: kept";
}

TEST(NtpServer, AuthenticationByFamilyAndFirmware)
{
    // Firmware 5.0.0 is well above the 1.7.0 that family 2048 needs, yet both families are
    // refused. For the server the family alone closes the gate here, whereas the client check lets
    // the same two families through.
    for (uint32_t family : {512u, 1024u})
        EXPECT_TRUE(ServerAuthenticationRefusal(*Device(family, 5, 0, 0))) << family;
    EXPECT_TRUE(ServerAuthenticationRefusal(*Device(2048, 0, 9, 0)));
    EXPECT_TRUE(ServerAuthenticationRefusal(*Device(2048, 1, 6, 0)));
    EXPECT_FALSE(ServerAuthenticationRefusal(*Device(2048, 1, 7, 0)));
    // For this family the text stops after the first sentence and does not suggest a firmware
    // upgrade, unlike the client refusal for an early 2048 device.
    const auto refused = ServerAuthenticationRefusal(*Device(64, 1, 0, 0));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "This feature is not supported in this device.");
    EXPECT_EQ(refused->title, "Feature Unavailable");
}

// ---- the custom offset's millisecond fields ----

TEST(NtpServerTimeScale, MillisecondsShowAsSecondsAndComeBackExact)
{
    TimeScaleArea area{};
    // Neighbouring bytes get different values, so a field copied one position too early or too
    // late shows up in the comparisons.
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(0x30 + i);
    // Both fields hold milliseconds in four bytes. 3600000 is a whole number of seconds, while
    // 3600500 has a half second that the record's 16-bit seconds field cannot carry.
    corva::setLe32(area, TimeScaleAt(372), 3600000);
    corva::setLe32(area, TimeScaleAt(389), 3600500);
    const TimeScaleArea before = area;

    // The record drops two bytes at each converted field, so the distance between the two layouts
    // grows. Record bytes 0 to 18 come from 353 onwards, the seconds at 19 from the four bytes at
    // 372, byte 21 from 376, the seconds at 34 from the four bytes at 389, and bytes 36 to 40 from
    // 393 to 397.
    const CustomOffsetRecord record = CustomOffsetFromTimeScale(area);
    EXPECT_EQ(corva::le16(record, 19), 3600);
    EXPECT_EQ(corva::le16(record, 34), 3600);
    EXPECT_EQ(record[0], before[TimeScaleAt(353)]);
    EXPECT_EQ(record[40], before[TimeScaleAt(397)]);
    EXPECT_EQ(record[13], before[TimeScaleAt(366)]);

    // Both fields show 3600 seconds, and multiplying that by 1000 would turn 3600500 into 3600000.
    // The way back must leave the held milliseconds alone while their whole seconds still equal
    // the record's value.
    CustomOffsetToTimeScale(record, area);
    EXPECT_EQ(area, before) << "untouched: 3600000 and 3600500 come back as they were";

    CustomOffsetRecord edited = record;
    // A changed number of seconds is converted: 7200 becomes 7200000 and the old half second is
    // gone. The other field was not edited, so it keeps its value even though the same call writes
    // both.
    corva::setLe16(edited, 34, 7200);
    edited[21] = 0x99;
    CustomOffsetToTimeScale(edited, area);
    EXPECT_EQ(corva::le32(area, TimeScaleAt(389)), 7200000u);
    EXPECT_EQ(corva::le32(area, TimeScaleAt(372)), 3600000u);
    EXPECT_EQ(area[TimeScaleAt(376)], 0x99);
    EXPECT_EQ(area[TimeScaleAt(398)], before[TimeScaleAt(398)]) << "bytes 398-413 carried through";
}

// ---- keys ----

AuthEntries NoKeys() { return AuthEntries{}; }

struct KeyCase {
    const char* name;
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    AuthSide side;
    std::string key;  // key 3, trusted
    std::optional<std::string> refusal;
    const char* title;
};

class AuthKeyChecks : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AuthKeyChecks, TrustedKeyThree)
{
    const KeyCase& c = GetParam();
    const auto device = Device(c.family, c.firmware[0], c.firmware[1], c.firmware[2]);
    AuthKeyTable table{};
    // Positions in the table count from 0 and key numbers in the messages from 1, so index 2 is
    // key #3. The trusted flag is set in the table itself, while the text arrives through the
    // entries; the check combines the two.
    SetKeyTrusted(table, 2, true);
    AuthEntries entries = NoKeys();
    entries.keys[2] = c.key;
    AuthClientRecord switches{};
    // The side and the device together select the limits: the greatest length, and the wording and
    // title of the refusals. Entries left at their defaults count as acted on, which is why the
    // key is checked at all.
    const auto refused = CheckAuthentication(KeyLimitsOf(c.side, *device), entries, table, switches);
    if (!AcceptedOrRefusedAs(refused, c.refusal, c.title)) {
        if (refused) {
            // The icon bits are masked out first, so other message box flags may be set beside
            // them without failing the test.
            EXPECT_EQ(refused->flags & uikit::MB_ICONERROR, uikit::MB_ICONERROR);
        }
        return;
    }
    std::string stored = c.key;
    // Trailing spaces are not part of the stored key. For text made of spaces alone
    // find_last_not_of returns npos, adding 1 wraps it to 0, and erase(0) leaves an empty string.
    stored.erase(stored.find_last_not_of(' ') + 1);
    EXPECT_EQ(KeyText(table, 2), stored);
}

const std::string k32(32, 'k');
const std::string k16(16, 'k');

// Firmware 4.3.1 takes 32 characters and 4.3.0 takes 15, so 32 characters at 4.3.0 get the message
// about updating, but family 512 at 9.0.0 gets a plain 1-15 limit. Trimming comes before the other
// checks: 15 characters and 5 spaces fit the short limit, and three spaces count as no key. Spaces
// at the start or inside remain and are refused, with positions counted from 1.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthKeyChecks,
    ::testing::Values(
        KeyCase{"Client32At431", 2048, {4, 3, 1}, AuthSide::Client, k32, std::nullopt, ""},
        KeyCase{"Client32At430", 2048, {4, 3, 0}, AuthSide::Client, k32,
                "This release supports a maximum key length of 15 characters. Update the device firwmare to support "
                "up to 32-character keys.\r\n32 characters entered for key #3",
                "Invalid Entry"},
        KeyCase{"Client33At431", 2048, {4, 3, 1}, AuthSide::Client, k32 + "k",
                "Key length must be 1-32 characters.\r\n33 characters entered for key #3", "Invalid Entry"},
        KeyCase{"Client16Family512", 512, {9, 0, 0}, AuthSide::Client, k16,
                "Key length must be 1-15 characters.\r\n16 characters entered for key #3", "Invalid Entry"},
        KeyCase{"Server32At431", 2048, {4, 3, 1}, AuthSide::Server, k32, std::nullopt, ""},
        KeyCase{"Server32At430", 2048, {4, 3, 0}, AuthSide::Server, k32,
                "This release supports a maximum of 15 characters. Update the device to the latest release to support "
                "up to 32 characters.\r\n32 characters entered for key #3",
                "Illegal Key Length"},
        KeyCase{"Server33At431", 2048, {4, 3, 1}, AuthSide::Server, k32 + "k",
                "Must be 1-32 characters.\r\n33 characters entered for key #3", "Illegal Key Length"},
        KeyCase{"SpaceAtFour", 2048, {4, 3, 1}, AuthSide::Client, "abc def",
                "Only printable ASCII characters allowed,\r\nInvalid character at position 4 in key #3",
                "Invalid Entry"},
        KeyCase{"ServerSpaceAtOne", 2048, {4, 3, 1}, AuthSide::Server, " abc",
                "Only printable ASCII characters allowed,\r\nInvalid character at position 1 in key #3",
                "Illegal Key Value"},
        KeyCase{"TrailingSpacesRemovedFirst", 2048, {4, 3, 0}, AuthSide::Client, std::string(15, 'k') + "     ",
                std::nullopt, ""},
        KeyCase{"TrustedEmpty", 2048, {4, 3, 1}, AuthSide::Client, "   ",
                "A trusted key must have at least one character.\r\nNo characters entered for key #3",
                "Invalid Entry"},
        KeyCase{"ServerTrustedEmpty", 2048, {4, 3, 1}, AuthSide::Server, "",
                "A trusted key must have at least one character.\r\nNo characters entered for key #3",
                "Illegal Key Value"}),
    testcases::CaseName<KeyCase>);

TEST(AuthKeys, EveryEntryIsRenumberedAndAnUntrustedKeyMayBeEmpty)
{
    const auto device = Device(2048, 4, 3, 1);
    AuthKeyTable table;
    // The old contents are visible in every byte, so the new key numbers and the cleared last byte
    // must come from the check. The loop below then clears the trusted flags, because a trusted
    // key without text is refused and fourteen of these keys are empty.
    table.fill(0xAB);
    for (size_t k = 0; k < kAuthKeyCount; ++k)
        SetKeyTrusted(table, k, false);
    AuthEntries entries = NoKeys();
    entries.keys[14] = "last";
    AuthClientRecord switches{};
    ASSERT_FALSE(CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, switches));
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        EXPECT_EQ(KeyNumber(table, k), k + 1);
        // A long entry holds its number at byte 0, the trusted flag at 1, the text from 2 and one
        // more byte at 35. That last byte is written as 0 when an entry is rewritten.
        EXPECT_EQ(table[kAuthKeyEntriesAt + k * kLongKeyEntrySize + 35], 0);
    }
    EXPECT_EQ(KeyText(table, 0), "");
    EXPECT_EQ(KeyText(table, 14), "last");
}

// Entries, key numbers and switches nobody acted on are neither rewritten nor checked: a
// key numbered 9 with trailing spaces, a byte after its end and a last byte; a key of 33
// characters; a trusted key without text; an enabled side on an untrusted key number 20.
TEST(AuthKeys, WhatNobodyActedOnStaysWholeAndUnchecked)
{
    const auto device = Device(2048, 4, 3, 1);
    AuthKeyTable table{};
    const size_t first = kAuthKeyEntriesAt;
    table[first] = 9;
    table[first + 1] = 1;
    // A rewrite of this entry would show in four places: the number 9 would become 1, the three
    // trailing spaces would be trimmed, and the bytes set in the next two statements would be
    // cleared.
    corva::setText(table, first + 2, kLongKeyTextSize, "alpha   ");
    table[first + 2 + 20] = 0x77;
    table[first + 35] = 0x42;
    // Fills the whole text field of the second entry, 33 characters with no terminator, one more
    // than the longest key the check accepts.
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(first + kLongKeyEntrySize + 2), kLongKeyTextSize, 'k');
    SetKeyTrusted(table, 2, true);
    AuthClientRecord switches{};
    // In the client record byte 12 switches authentication on for the primary side and byte 14 is
    // its key number. Number 20 is outside 1-15, so this pair would be refused if it were checked.
    switches[12] = 1;
    switches[14] = 20;
    AuthEntries entries = NoKeys();
    entries.keyEdited.fill(false);
    entries.trustActed.fill(false);
    entries.numberEdited.fill(false);
    entries.md5Acted.fill(false);
    // The entries repeat what the table holds, as a dialog would show it, so the cleared flags are
    // the only sign that nobody changed anything.
    for (size_t k = 0; k < kAuthKeyCount; ++k)
        entries.keys[k] = KeyText(table, k);
    entries.keyNumbers = {"20", "", ""};
    const AuthKeyTable tableBefore = table;
    const AuthClientRecord switchesBefore = switches;
    const auto refused = CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, switches);
    EXPECT_FALSE(refused) << refused->text;
    EXPECT_EQ(table, tableBefore);
    EXPECT_EQ(switches, switchesBefore);

    // The primary switch acted on: its key number 20 is checked with it.
    entries.md5Acted[0] = true;
    // The number text itself is still marked as not edited. Acting on the switch is enough to
    // bring its key number into the check, since an enabled side depends on it.
    const auto number = CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, switches);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text, "Illegal key number in Primary Client Settings.\r\n Must be 1-15");
    // Key 3's box acted on: its missing text is refused.
    entries.md5Acted[0] = false;
    entries.trustActed[2] = true;
    // The primary switch is marked as untouched again first, otherwise number 20 would still be
    // subject to refusal. The overlong second key is not reported either, because its own flags
    // remain clear.
    const auto empty = CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, switches);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "A trusted key must have at least one character.\r\nNo characters entered for key #3");
}

// A device that takes only short keys gets back, for an entry nobody changed, its own 18
// bytes (a byte after the text's end among them); a changed entry is written in that form.
TEST(AuthKeys, ShortFormEntriesNobodyChangedKeepTheirBytes)
{
    auto device = Device(2048, 4, 3, 0);
    ASSERT_FALSE(device->UsesLongAuthKeys());
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        const size_t at = kAuthKeyEntriesAt + k * kShortKeyEntrySize;
        device->AuthKeys[at] = static_cast<uint8_t>(k + 1);
        device->AuthKeys[at + 2] = 'a';
        // The text is the single letter "a", so this byte lies behind its terminator and differs
        // per entry. It is lost if an entry is rebuilt from its text instead of being kept.
        device->AuthKeys[at + 2 + 5] = static_cast<uint8_t>(0x60 + k);  // after the terminator
    }
    const auto before = device->AuthKeys;
    AuthKeyTable edited = KeyTableForEditing(*device);
    // The editing table uses the longer entries, so it cannot simply be copied back. StoreKeyTable
    // has to recognise which parts still agree with the device and leave those bytes in place.
    StoreKeyTable(edited, *device);
    EXPECT_EQ(device->AuthKeys, before);

    // The fifth key trusted: its flag alone changes, its text (with the byte after its end)
    // and number stay as the device holds them.
    SetKeyTrusted(edited, 4, true);
    StoreKeyTable(edited, *device);
    // The flag follows the number, so this index minus 1 is the fifth entry's number and plus 1 is
    // the start of its text. The three assertions further down lean on that layout.
    const size_t trusted = kAuthKeyEntriesAt + 4 * kShortKeyEntrySize + 1;
    for (size_t i = 0; i < before.size(); ++i) {
        if (i != trusted) {
            EXPECT_EQ(device->AuthKeys[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(device->AuthKeys[trusted], 1);

    // Its text edited: the text is written in the short form, whole, the number stays.
    corva::setText(edited, kAuthKeyEntriesAt + 4 * kLongKeyEntrySize + 2, kLongKeyTextSize, "bc");
    StoreKeyTable(edited, *device);
    const size_t text = trusted + 1;
    EXPECT_EQ(corva::text(device->AuthKeys, text, kShortKeyTextSize), "bc");
    // This is the byte that held 0x64 for the fifth entry until now. A changed text replaces the
    // whole field, so the old byte behind the terminator must go.
    EXPECT_EQ(device->AuthKeys[text + 5], 0) << "the text is zero-padded";
    EXPECT_EQ(device->AuthKeys[trusted - 1], 5);
}

struct NumberCase {
    const char* name;
    const char* number;
    bool md5;
    bool refused;
    // Compared for accepted rows only; refused rows put 0 here.
    uint8_t stored;
};

class AuthKeyNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(AuthKeyNumbers, PrimarySide)
{
    const NumberCase& c = GetParam();
    const auto device = Device(2048, 4, 3, 1);
    AuthKeyTable table{};
    AuthEntries entries = NoKeys();
    // All keys are trusted and have text, so neither the missing-text refusal nor the
    // untrusted-key refusal can occur. What remains to be refused is the key number.
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        SetKeyTrusted(table, k, true);
        entries.keys[k] = "key" + std::to_string(k + 1);
    }
    entries.keyNumbers[0] = c.number;
    AuthClientRecord switches{};
    switches[12] = c.md5 ? 1 : 0;
    const auto refused = CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, switches);
    if (c.refused) {
        // A fatal check, because the lines after it dereference the optional.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->text, "Illegal key number in Primary Client Settings.\r\n Must be 1-15");
        EXPECT_EQ(refused->title, "Illegal Key Number");
        return;
    }
    ASSERT_FALSE(refused) << refused->text;
    EXPECT_EQ(switches[14], c.stored);
}

// Zero and empty text mean "no key": they are stored as 0 while the switch is off and refused once
// it is on. A number that cannot be used, such as 16 or "1a", is refused even with the switch off.
INSTANTIATE_TEST_SUITE_P(Table, AuthKeyNumbers,
                         ::testing::Values(NumberCase{"ThreeCharacters016", "016", false, true, 0},
                                           NumberCase{"Fifteen", "15", true, false, 15},
                                           NumberCase{"Sixteen", "16", false, true, 0},
                                           NumberCase{"ZeroWithMd5Off", "0", false, false, 0},
                                           NumberCase{"ZeroWithMd5On", "0", true, true, 0},
                                           NumberCase{"EmptyWithMd5Off", "", false, false, 0},
                                           NumberCase{"EmptyWithMd5On", "", true, true, 0},
                                           NumberCase{"LetterIsNoNumber", "1a", false, true, 0}),
                         testcases::CaseName<NumberCase>);

TEST(AuthTrust, AnEnabledSideMustUseATrustedKey)
{
    const auto device = Device(2048, 4, 3, 1);
    AuthEntries entries = NoKeys();
    entries.keyNumbers = {"3", "", ""};
    AuthClientRecord client{};
    client[12] = 1;
    AuthKeyTable table{};
    // Number 3 is within 1-15, so the number check passes and the refusal comes from the later
    // look at the key's trusted flag, which is clear in the zeroed table.
    auto refused = CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, client);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "The Primary client has authentication enabled, but,\r\rkey number 3 is not trusted.  "
                             "Please indicate a trusted key.");
    EXPECT_EQ(refused->title, "Invalid Entry");

    SetKeyTrusted(table, 2, true);
    // Trusting the key is not enough on its own: a trusted key must also have text, or the call
    // would be refused for that reason instead.
    entries.keys[2] = "secret";
    EXPECT_FALSE(CheckAuthentication(KeyLimitsOf(AuthSide::Client, *device), entries, table, client));
    EXPECT_EQ(client[14], 3);

    // The server: broadcast first, then multicast.
    AuthServerRecord server{};
    // In the server record byte 16 enables the multicast side, whose key number is the second
    // entry. The broadcast side stays off with an empty number, which is allowed, so the check
    // moves on to multicast and finds key 4 untrusted.
    server[16] = 1;
    entries.keyNumbers = {"", "4", ""};
    refused = CheckAuthentication(KeyLimitsOf(AuthSide::Server, *device), entries, table, server);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "The Multicast server using authentication enabled, but,\r\rkey number 4 is not trusted.");
    EXPECT_EQ(refused->title, "Key must be trusted");
}

// ---- the short form of older devices ----

TEST(AuthKeyTableForm, ShortKeysSurviveEditingUnchanged)
{
    const auto device = Device(2048, 4, 3, 0);
    ASSERT_FALSE(device->UsesLongAuthKeys());
    // As the library keeps a reply 0x8032: fifteen 18-byte entries, zeros after byte 313.
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        const size_t at = kAuthKeyEntriesAt + k * kShortKeyEntrySize;
        device->AuthKeys[at] = static_cast<uint8_t>(k + 1);
        // Trusts every second entry, beginning with index 1. That is why index 5, key number 6, is
        // expected to be trusted below.
        device->AuthKeys[at + 1] = k % 2;
        corva::setText(device->AuthKeys, at + 2, kShortKeyTextSize, "key-" + std::to_string(k + 1));
    }
    const auto stored = device->AuthKeys;

    const AuthKeyTable edit = KeyTableForEditing(*device);
    // Each accessor is tried on a different entry. Entries are 18 bytes apart on the device and
    // wider in the editing table, so a wrong stride would go unnoticed at index 0 but not at 6, 5
    // or 14.
    EXPECT_EQ(KeyNumber(edit, 6), 7);
    EXPECT_TRUE(KeyTrusted(edit, 5));
    EXPECT_EQ(KeyText(edit, 14), "key-15");
    StoreKeyTable(edit, *device);
    EXPECT_EQ(device->AuthKeys, stored) << "a read and a write leave the device's form as it was";

    AuthKeyTable changed = edit;
    // Fifteen characters are the most a short entry can hold beside its terminator. The edit is
    // made at the long stride and looked up afterwards at the short one.
    corva::setText(changed, kAuthKeyEntriesAt + 2 * kLongKeyEntrySize + 2, kLongKeyTextSize, std::string(15, 'z'));
    StoreKeyTable(changed, *device);
    EXPECT_EQ(corva::text(device->AuthKeys, kAuthKeyEntriesAt + 2 * kShortKeyEntrySize + 2, kShortKeyTextSize),
              std::string(15, 'z'));
    // The fifteen short entries take 270 bytes, far fewer than the long form. From index 282 on
    // the array must remain zero, so none of the wider editing table may spill into the device's
    // copy.
    EXPECT_TRUE(std::all_of(device->AuthKeys.begin() + 282, device->AuthKeys.end(), [](uint8_t b) { return b == 0; }));
}

TEST(AuthKeyTableForm, LongKeysAreTakenAsTheyStand)
{
    const auto device = Device(2048, 4, 3, 1);
    for (size_t i = 0; i < device->AuthKeys.size(); ++i)
        device->AuthKeys[i] = static_cast<uint8_t>(i * 7);
    const auto stored = device->AuthKeys;
    const AuthKeyTable edit = KeyTableForEditing(*device);
    EXPECT_TRUE(std::equal(edit.begin(), edit.end(), stored.begin()));
    StoreKeyTable(edit, *device);
    EXPECT_EQ(device->AuthKeys, stored);
}

}  // namespace
