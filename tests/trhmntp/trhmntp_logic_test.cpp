// The rules of the newer platform's NTP client, NTP server and key dialogs, without
// widgets: the ordered OK checks with their texts, where each field lands in its block,
// the manycast fields that are never shown passing through unchecked, and the key table.
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "trawlmark/trhmntp/trhmntplogic.h"

namespace {

using namespace reference;

// Blocks whose every byte differs from its neighbours, so a write in the wrong place or of
// the wrong width shows.
template <size_t N>
std::array<uint8_t, N> Patterned()
{
    // Byte i holds 7i + 3 modulo 256, that is 3, 10, 17 and so on. As 7 is odd, no value comes
    // back within 256 bytes, so a byte that moved to another nearby offset cannot pass for the
    // right one.
    std::array<uint8_t, N> b{};
    for (size_t i = 0; i < N; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// A client form that passes every check.
NtpClientForm GoodClientForm()
{
    // Tests start from this form and change the fields they are about, so a refusal points at the
    // changed field. Poll interval 6 lies within 3 to 15, and the timeout of 10 is above 0.
    NtpClientForm f;
    f.enabled = true;
    f.serverList = true;
    // The poll interval is checked for each server on its own, so one entry left empty would read
    // as 0 and get the whole form refused.
    for (auto& s : f.servers) {
        s.name = "ntp.example";
        s.pollInterval = "6";
    }
    f.broadcastTimeout = "10";
    f.offset = "0";
    return f;
}

// The two strata sit on the ends of their range, 1 and 16. Nothing is set in acted here, yet the
// tests expect the checks to run on this form; in a form made by NtpServerFormOf a field is
// checked and stored only once its acted bit is set.
NtpServerForm GoodServerForm()
{
    NtpServerForm f;
    f.enabled = true;
    f.broadcastTtl = "4";
    f.broadcastFrequency = "64";
    f.lockedStratum = "1";
    f.unlockedStratum = "16";
    f.referenceId = "GPS";
    f.offset = "0";
    return f;
}

// ---- typed numbers ----

struct NumberCase {
    // Goes through CaseName into the test's name. gtest takes only letters, digits and underscores
    // there and refuses duplicates, so a new case needs a distinct name of that kind.
    const char* name;
    const char* text;
    int64_t value;
};

class TypedNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumber, ReadsTheWholeText)
{
    // The reader hands back 64 bits, so callers can compare the whole typed value with a range
    // before it is narrowed to a field of one, two or four bytes.
    EXPECT_EQ(ReadTypedNumber(GetParam().text).value, GetParam().value);
}

// Text that is not wholly a number gives 0, so "12x" is 0 and not 12. Numbers too long for 64 bits
// stop at the nearer limit instead of wrapping, which keeps them outside the range of a smaller
// field. Int64Min is its own case because its magnitude, 9223372036854775808, does not fit a
// positive int64_t.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedNumber,
    ::testing::Values(NumberCase{"Empty", "", 0}, NumberCase{"Blanks", "  ", 0}, NumberCase{"Plain", "65536", 65536},
                      NumberCase{"BlanksAround", " 12 ", 12}, NumberCase{"Negative", "-5", -5},
                      NumberCase{"NotANumber", "abc", 0}, NumberCase{"LoneMinus", "-", 0},
                      NumberCase{"DigitsThenLetters", "12x", 0},
                      NumberCase{"Above64Bits", "99999999999999999999", std::numeric_limits<int64_t>::max()},
                      NumberCase{"Below64Bits", "-99999999999999999999", std::numeric_limits<int64_t>::min()},
                      NumberCase{"Int64Min", "-9223372036854775808", std::numeric_limits<int64_t>::min()}),
    testcases::CaseName<NumberCase>);

// ---- client ----

TEST(TrhmNtpClient, PollIntervalTwoIsRefusedForEveryServerEvenWithTheListOff)
{
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        // The check does not depend on the server list being on: with the list off the fields are
        // out of use, but their text would still be stored.
        for (bool listOn : {true, false}) {
            NtpClientForm f = GoodClientForm();
            f.serverList = listOn;
            f.servers[s].pollInterval = "2";
            NtpClientBlock block = Patterned<kNtpClientCfgSize>();
            // The copy is taken before the store, so the comparison at the end also catches fields
            // written ahead of the check that refuses.
            const NtpClientBlock before = block;
            const auto refused = StoreNtpClientForm(f, block);
            // ASSERT rather than EXPECT, because the next line reads the text out of the optional.
            // Messages count servers from 1, the array from 0.
            ASSERT_TRUE(refused) << "server " << s + 1;
            EXPECT_EQ(*refused, "Error: Server " + std::to_string(s + 1) + " Poll Interval must be between 3 and 15.");
            EXPECT_EQ(block, before) << "a refused OK changes nothing";
        }
    }
}

TEST(TrhmNtpClient, PollIntervalBoundsAndWhereTheServerFieldsLand)
{
    NtpClientForm f = GoodClientForm();
    // Both ends of the range are accepted: 3 and 15 are stored as typed, one in the first entry
    // and one in the last used here, which also shows that each entry has its own offset.
    f.servers[0].pollInterval = "3";
    f.servers[3].pollInterval = "15";
    f.servers[2].name = "time.example.org";
    f.servers[2].initialBurst = true;
    NtpClientBlock block = Patterned<kNtpClientCfgSize>();
    // With 0 here first, the 1 expected below can only come from the tick.
    block[ClientServerAt(2) + kServerBurstAt] = 0;  // the box is ticked over "off"
    ASSERT_FALSE(StoreNtpClientForm(f, block));
    EXPECT_EQ(block[ClientServerAt(0) + kServerPollAt], 3);
    EXPECT_EQ(block[ClientServerAt(3) + kServerPollAt], 15);
    EXPECT_EQ(corva::text(block, ClientServerAt(2), kServerNameField), "time.example.org");
    // The name is 16 characters long and fills indexes 0 to 15, so index 16 is the first byte
    // behind it.
    EXPECT_EQ(block[ClientServerAt(2) + 16], 0) << "the name is zero-padded";
    EXPECT_EQ(block[ClientServerAt(2) + kServerBurstAt], 1);
    EXPECT_EQ(block[ClientServerAt(1) + kServerBurstAt], 0);
    // 16 is just above the range, and the empty text reads as 0. 65539 is 65536 + 3, so a value
    // cut to 8 or 16 bits before the check would look like a valid 3.
    for (const char* poll : {"16", "0", "", "65539"}) {
        f.servers[1].pollInterval = poll;
        EXPECT_TRUE(StoreNtpClientForm(f, block)) << poll;
    }
}

TEST(TrhmNtpClient, InterfaceTwoWritesBitOneIntoByteFiveAndEveryServerEntry)
{
    NtpClientBlock block{};
    // The low three bits are the interfaces, one bit each, and the upper five belong to something
    // the form does not show. Choice 2 gives (0xF5 & 0xF8) | 0x02 = 0xF2.
    block[kClientInterfacesAt] = 0xF5;  // bits 0 and 2 set, higher bits to keep
    // Each server starts from a different upper half, 0x85, 0x95 and so on, so copying one
    // finished byte into every entry would fail. Server 1 must end at 0x82 and server 2 at 0x92.
    for (size_t s = 0; s < kNtpServerCount; ++s)
        block[ClientServerAt(s) + kServerInterfacesAt] = static_cast<uint8_t>(0x85 + s * 0x10);
    NtpClientForm f = GoodClientForm();
    f.interfaceChoice = 2;
    ASSERT_FALSE(StoreNtpClientForm(f, block));
    EXPECT_EQ(block[kClientInterfacesAt], 0xF2);
    for (size_t s = 0; s < kNtpServerCount; ++s)
        EXPECT_EQ(block[ClientServerAt(s) + kServerInterfacesAt], static_cast<uint8_t>(((0x85 + s * 0x10) & 0xF8) | 0x02))
            << "server " << s + 1;
}

TEST(TrhmNtpClient, NoInterfaceChosenLeavesTheInterfaceBytes)
{
    NtpClientBlock block = Patterned<kNtpClientCfgSize>();
    const NtpClientBlock before = block;
    NtpClientForm f = GoodClientForm();
    // 0 means that no radio button is chosen. It has to leave the bytes alone, since a stored
    // interface 3 also shows as 0 when the SFP option is absent, and OK would otherwise erase it.
    f.interfaceChoice = 0;
    ASSERT_FALSE(StoreNtpClientForm(f, block));
    EXPECT_EQ(block[kClientInterfacesAt], before[kClientInterfacesAt]);
    for (size_t s = 0; s < kNtpServerCount; ++s)
        EXPECT_EQ(block[ClientServerAt(s) + kServerInterfacesAt], before[ClientServerAt(s) + kServerInterfacesAt]);
}

TEST(TrhmNtpClient, InterfaceThreeIsShownOnlyWithTheSfpOption)
{
    NtpClientBlock block{};
    // 0x04 is bit 2, interface 3. The second argument of NtpClientFormOf and the last one of
    // NtpClientEnablingFor say whether the SFP option is there.
    block[kClientInterfacesAt] = 0x04;
    EXPECT_EQ(NtpClientFormOf(block, false).interfaceChoice, 0);
    EXPECT_EQ(NtpClientFormOf(block, true).interfaceChoice, 3);
    EXPECT_FALSE(NtpClientEnablingFor(true, true, true, false).interface3);
    EXPECT_TRUE(NtpClientEnablingFor(true, true, true, true).interface3);
}

TEST(TrhmNtpClient, EnablingFollowsTheThreeBoxes)
{
    // The first argument is the enable box. With it off, everything else is disabled even though
    // the other three arguments are true.
    const NtpClientEnabling off = NtpClientEnablingFor(false, true, true, true);
    EXPECT_FALSE(off.enableBoxes || off.servers || off.broadcastFields || off.alarmAndOffset || off.interfaces12 ||
                 off.interface3);
    // The enable box alone opens the boxes, the alarm and offset fields and interfaces 1 and 2.
    // The servers, the broadcast fields and interface 3 each wait for a further condition.
    const NtpClientEnabling on = NtpClientEnablingFor(true, false, false, false);
    EXPECT_TRUE(on.enableBoxes && on.alarmAndOffset && on.interfaces12);
    EXPECT_FALSE(on.servers || on.broadcastFields || on.interface3);
    const NtpClientEnabling all = NtpClientEnablingFor(true, true, true, false);
    EXPECT_TRUE(all.servers && all.broadcastFields);
}

TEST(TrhmNtpClient, TimeOutMustBePositiveAndFitItsField)
{
    // The empty text reads as 0. 2147483648 is 2^31, one more than the largest signed 32-bit
    // value, so it is refused although an unsigned field of four bytes could hold it.
    for (const char* timeout : {"0", "-1", "", "2147483648"}) {
        NtpClientForm f = GoodClientForm();
        f.broadcastTimeout = timeout;
        NtpClientBlock block{};
        const auto refused = StoreNtpClientForm(f, block);
        ASSERT_TRUE(refused) << timeout;
        // rfind with position 0 tests for a prefix. Only the common start is compared, because the
        // list mixes values that are too small with one that is too large; the exact text for 0 is
        // checked at the end.
        EXPECT_EQ(refused->rfind("Error: Broadcast/Multicast Timeout must be", 0), 0u) << *refused;
    }
    NtpClientForm f = GoodClientForm();
    f.broadcastTimeout = "2147483647";
    NtpClientBlock block{};
    ASSERT_FALSE(StoreNtpClientForm(f, block));
    EXPECT_EQ(corva::le32(block, kClientBroadcastTimeoutAt), 2147483647u);
    f.broadcastTimeout = "0";
    EXPECT_EQ(*StoreNtpClientForm(f, block), "Error: Broadcast/Multicast Timeout must be greater than 0");
}

TEST(TrhmNtpClient, StoredManycastValuesOutsideTheirRangesNoLongerBlockOk)
{
    NtpClientBlock block = Patterned<kNtpClientCfgSize>();
    // These three values stand for what a device may already hold. The form has no text for them,
    // so a refusal here would leave the user with nothing to correct.
    block[kClientManycastTtlAt] = 0;
    block[kClientManycastPollAt] = 99;
    block[kClientManycastAt] = 7;
    const NtpClientBlock before = block;
    ASSERT_FALSE(StoreNtpClientForm(GoodClientForm(), block));
    // The range stops before the manycast key-required byte. That one belongs to the key dialog
    // and is covered by the key tests.
    for (size_t at = kClientManycastAt; at < kClientManycastKeyRequiredAt; ++at)
        EXPECT_EQ(block[at], before[at]) << "byte " << at << " passes through";
}

TEST(TrhmNtpClient, FlagsAddressAndOffsetLandLeastSignificantByteFirst)
{
    NtpClientForm f = GoodClientForm();
    f.enabled = true;
    f.serverList = false;
    f.dhcpServer = true;
    f.broadcast = true;
    f.ignoreAlarm = true;
    f.broadcastAddress = 0xE0000165;  // 224.0.1.101
    // The offset is signed microseconds, stored as two's complement in four bytes: -2 becomes
    // 0xFFFFFFFE, and reading it back must give "-2" and not 4294967294.
    f.offset = "-2";
    NtpClientBlock block = Patterned<kNtpClientCfgSize>();
    // The ticked boxes over "off", the unticked one over a device's own "on" value.
    for (size_t at : {kClientEnabledAt, kClientDhcpServerAt, kClientBroadcastAt, kClientIgnoreAlarmAt})
        block[at] = 0;
    block[kClientServerListAt] = 0x2C;
    ASSERT_FALSE(StoreNtpClientForm(f, block));
    EXPECT_EQ(block[kClientEnabledAt], 1);
    EXPECT_EQ(block[kClientServerListAt], 0);
    EXPECT_EQ(block[kClientDhcpServerAt], 1);
    EXPECT_EQ(block[kClientBroadcastAt], 1);
    EXPECT_EQ(block[kClientIgnoreAlarmAt], 1);
    // The lowest byte of 0xE0000165 comes first: 0x65 (101) at the field's start and 0xE0 (224)
    // three bytes on.
    EXPECT_EQ(block[kClientBroadcastAddressAt], 0x65);
    EXPECT_EQ(block[kClientBroadcastAddressAt + 3], 0xE0);
    EXPECT_EQ(corva::le32(block, kClientOffsetAt), 0xFFFFFFFEu);
    // And back into a form as the dialog shows it.
    const NtpClientForm shown = NtpClientFormOf(block, false);
    EXPECT_EQ(shown.offset, "-2");
    EXPECT_EQ(shown.broadcastAddress, 0xE0000165u);
    EXPECT_EQ(shown.broadcastTimeout, "10");
    // Stored again as shown, the device's own non-zero flag values and its names stay.
    block[kClientEnabledAt] = 0x1F;
    // "ntp.example" ends at index 11, so index 20 is inside the name field but not part of the
    // text shown. Writing the shown name again with zero padding would wipe this byte; it survives
    // only if an unchanged name is not rewritten.
    block[ClientServerAt(1) + 20] = 0x77;  // past the name's terminator
    const NtpClientBlock held = block;
    // The form is complete before the store begins to write, so the same block can serve as source
    // and target.
    ASSERT_FALSE(StoreNtpClientForm(NtpClientFormOf(block, false), block));
    EXPECT_EQ(block, held);
}

TEST(TrhmNtpClient, AnOffsetBeyondThirtyTwoBitsIsRefusedNotCut)
{
    NtpClientForm f = GoodClientForm();
    f.offset = "4294967297";  // would be 1 in 32 bits
    NtpClientBlock block{};
    EXPECT_EQ(*StoreNtpClientForm(f, block),
              "Error: Signed offset in microseconds must be between -2147483648 and 2147483647.");
}

// ---- server ----

struct StratumCase {
    const char* name;
    const char* locked;
    const char* unlocked;
    const char* refusal;  // null: accepted
};

// Locked and unlocked stratum are typed together, and in the refused cases just one of them is
// bad, so the message has to name the right field.
class TrhmNtpServerStratum : public ::testing::TestWithParam<StratumCase> {};

TEST_P(TrhmNtpServerStratum, OnlyOneToSixteenIsTaken)
{
    NtpServerForm f = GoodServerForm();
    f.lockedStratum = GetParam().locked;
    f.unlockedStratum = GetParam().unlocked;
    NtpServerBlock block{};
    const auto refused = StoreNtpServerForm(f, block);
    if (GetParam().refusal == nullptr) {
        // gtest evaluates the streamed part only when the expectation fails, which here means that
        // a refusal text exists; on success the empty optional is not read.
        EXPECT_FALSE(refused) << *refused;
        // The expected byte comes from the same reader the form uses. That is enough here, as
        // TypedNumber checks the reader itself against fixed values.
        EXPECT_EQ(block[kServerLockedStratumAt], ReadTypedNumber(GetParam().locked).value);
        EXPECT_EQ(block[kServerUnlockedStratumAt], ReadTypedNumber(GetParam().unlocked).value);
    } else {
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, GetParam().refusal);
    }
}

// Both ends, 1 and 16, are accepted. 257 is 256 + 1 and would turn into a valid 1 if it were cut
// to a byte before the check. The empty text reads as 0 and is refused like a typed 0.
INSTANTIATE_TEST_SUITE_P(
    Strata, TrhmNtpServerStratum,
    ::testing::Values(StratumCase{"Sixteen", "16", "16", nullptr}, StratumCase{"One", "1", "1", nullptr},
                      StratumCase{"LockedSeventeen", "17", "1", "Error: Locked stratum must be between 1 and 16."},
                      StratumCase{"LockedZero", "0", "1", "Error: Locked stratum must be between 1 and 16."},
                      StratumCase{"LockedEmpty", "", "1", "Error: Locked stratum must be between 1 and 16."},
                      StratumCase{"LockedByteWrap", "257", "1", "Error: Locked stratum must be between 1 and 16."},
                      StratumCase{"UnlockedSeventeen", "1", "17", "Error: Unlocked stratum must be between 1 and 16."},
                      StratumCase{"UnlockedZero", "1", "0", "Error: Unlocked stratum must be between 1 and 16."}),
    testcases::CaseName<StratumCase>);

TEST(TrhmNtpServer, FourCharacterReferenceIdentifierIsCutToThree)
{
    NtpServerForm f = GoodServerForm();
    // The field has four bytes, 6 to 9, and the last is kept for the terminator, so a fourth
    // character is dropped without a refusal.
    f.referenceId = "ABCD";
    NtpServerBlock block = Patterned<kNtpServerCfgSize>();
    ASSERT_FALSE(StoreNtpServerForm(f, block));
    EXPECT_EQ(block[6], 'A');
    EXPECT_EQ(block[7], 'B');
    EXPECT_EQ(block[8], 'C');
    // The pattern had 9 * 7 + 3 = 66 at this index, so the 0 shows that the store wrote it.
    EXPECT_EQ(block[9], 0) << "bytes 6-9 are cleared first";
}

TEST(TrhmNtpServer, BroadcastTtlAndFrequencyAreCheckedOnTheirWholeValue)
{
    struct Entry {
        const char* ttl;
        const char* frequency;
        const char* refusal;
    };
    // Each entry spoils one of the two values. Cut to its field first, 65536 would become 0 and
    // 70000 would become 4464, both valid frequencies, so only a check of the whole value refuses
    // them.
    for (const Entry& e : {Entry{"0", "64", "Error: Broadcast/Multicast TTL must be between 1 and 255."},
                           Entry{"256", "64", "Error: Broadcast/Multicast TTL must be between 1 and 255."},
                           Entry{"4", "65536", "Error: Broadcast/Multicast Frequency must be between 0 and 65535."},
                           Entry{"4", "70000", "Error: Broadcast/Multicast Frequency must be between 0 and 65535."}}) {
        NtpServerForm f = GoodServerForm();
        f.broadcastTtl = e.ttl;
        f.broadcastFrequency = e.frequency;
        NtpServerBlock block{};
        const auto refused = StoreNtpServerForm(f, block);
        ASSERT_TRUE(refused) << e.ttl << " " << e.frequency;
        EXPECT_EQ(*refused, e.refusal);
    }
    NtpServerForm f = GoodServerForm();
    // The largest values that fit, 255 in one byte and 65535 in two, are stored unchanged.
    f.broadcastTtl = "255";
    f.broadcastFrequency = "65535";
    NtpServerBlock block{};
    ASSERT_FALSE(StoreNtpServerForm(f, block));
    EXPECT_EQ(block[kServerBroadcastTtlAt], 255);
    EXPECT_EQ(corva::le16(block, kServerBroadcastFrequencyAt), 65535);
}

TEST(TrhmNtpServer, StoredManycastTtlOfZeroNoLongerBlocksOk)
{
    NtpServerBlock block = Patterned<kNtpServerCfgSize>();
    block[kServerManycastTtlAt] = 0;
    const NtpServerBlock before = block;
    ASSERT_FALSE(StoreNtpServerForm(GoodServerForm(), block));
    // Unlike the client's loop this one includes the key-required byte: the server dialog must
    // leave the whole manycast group as it was.
    for (size_t at = kServerManycastAt; at <= kServerManycastKeyRequiredAt; ++at)
        EXPECT_EQ(block[at], before[at]) << "byte " << at << " passes through";
}

TEST(TrhmNtpServer, AlarmFlagInterfacesAndOffset)
{
    NtpServerBlock block{};
    // 0xF4 has bit 2 set and bits 0 and 1 clear. Ticking interface 2 adds bit 1, giving 0xF6.
    block[kServedInterfacesAt] = 0xF4;  // interface 3 served, higher bits to keep
    // Without the SFP option the interface-3 box shows unticked and cannot be acted on: bit
    // 2 stays. The TTL and strata the block holds (0) are not the person's and pass
    // unchecked.
    NtpServerForm f = NtpServerFormOf(block, false);
    EXPECT_FALSE(f.interfaces[2]);
    // Changing a value in the form is not enough: the store takes it over only if the field is
    // also marked in acted, as the loop below does for these three.
    f.alarmFlag = false;
    f.interfaces[1] = true;
    f.offset = "-1000";
    // The interface boxes are separate fields, counted on from kServerFieldInterfaces, so + 1 is
    // interface 2. The size_t braces give the list one element type, without which the loop would
    // not compile.
    for (size_t field : {size_t{kServerFieldAlarmFlag}, kServerFieldInterfaces + 1, size_t{kServerFieldOffset}})
        f.acted.set(field);
    ASSERT_FALSE(StoreNtpServerForm(f, block));
    EXPECT_EQ(block[kServedInterfacesAt], 0xF6);
    EXPECT_EQ(block[kServerNoAlarmAt], 1) << "unticked alarm-flag box writes 1";
    EXPECT_EQ(static_cast<int32_t>(corva::le32(block, kServerOffsetAt)), -1000);
    EXPECT_EQ(block[kServerBroadcastTtlAt], 0);
    EXPECT_EQ(block[kServerLockedStratumAt], 0);
    // Read back with the SFP option present, the tick on interface 2 is there as well; the option
    // only affects interface 3.
    EXPECT_TRUE(NtpServerFormOf(block, true).interfaces[1]);
    f.alarmFlag = true;
    // Interface 1 acted on and left unticked: its bit is cleared.
    f.acted.set(kServerFieldInterfaces + 0);
    ASSERT_FALSE(StoreNtpServerForm(f, block));
    EXPECT_EQ(block[kServerNoAlarmAt], 0);
    EXPECT_EQ(block[kServedInterfacesAt], 0xF6);
    // Bit 0 was already clear, so the store above could not show a clearing. With 0xF7 it can: bit
    // 0 goes, while bit 1 (ticked) and bit 2 (hidden) stay, which gives 0xF6.
    block[kServedInterfacesAt] = 0xF7;
    ASSERT_FALSE(StoreNtpServerForm(f, block));
    EXPECT_EQ(block[kServedInterfacesAt], 0xF6);
}

// A block of values no control shows, stored again from the form that shows it with no
// field acted on: every byte stays, no check refuses.
TEST(TrhmNtpForms, UntouchedFormsKeepOddBlocksByteForByte)
{
    NtpClientBlock client = Patterned<kNtpClientCfgSize>();
    client[kClientEnabledAt] = 2;
    client[kClientInterfacesAt] = 0x04;  // interface 3 without the SFP option
    // A timeout of 0 is refused when typed. Here it is only what the device holds, so it must pass
    // and stay 0.
    client[kClientBroadcastTimeoutAt] = 0;
    client[kClientBroadcastTimeoutAt + 1] = client[kClientBroadcastTimeoutAt + 2] = client[kClientBroadcastTimeoutAt + 3] = 0;
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        const size_t at = ClientServerAt(s);
        // The letters are shifted by one per server, so a name taken from the wrong entry would
        // differ. With no terminator, reading has to stop at the field's end.
        for (size_t i = 0; i < kServerNameField; ++i)
            client[at + i] = static_cast<uint8_t>('a' + (i + s) % 26);  // 64 characters, no terminator
        // 0 and 99 lie on either side of the valid 3 to 15, so both bounds would refuse if
        // untouched fields were checked.
        client[at + kServerPollAt] = static_cast<uint8_t>(s == 0 ? 0 : 99);
        client[at + kServerBurstAt] = 0xFF;
    }
    const NtpClientBlock clientHeld = client;
    EXPECT_FALSE(StoreNtpClientForm(NtpClientFormOf(client, false), client));
    EXPECT_EQ(client, clientHeld);

    NtpServerBlock server = Patterned<kNtpServerCfgSize>();
    server[kServerEnabledAt] = 2;
    // All three interfaces are served, but without the SFP option the third shows unticked;
    // storing what is shown would lose bit 2.
    server[kServedInterfacesAt] = 0x07;
    const char refId[] = {'G', 'P', 'S', '\0'};
    std::copy(std::begin(refId), std::end(refId), server.begin() + kServerRefIdAt);
    server[kServerBroadcastTtlAt] = 0;
    // Strata 0 and 200 are outside 1 to 16, and 5 in the no-alarm byte is neither of the values
    // the box writes. Each would change or be refused if the form were stored as shown.
    server[kServerLockedStratumAt] = 0;
    server[kServerUnlockedStratumAt] = 200;
    server[kServerNoAlarmAt] = 5;
    const NtpServerBlock serverHeld = server;
    EXPECT_FALSE(StoreNtpServerForm(NtpServerFormOf(server, false), server));
    EXPECT_EQ(server, serverHeld);

    NtpAuthBlock keys = Patterned<kNtpAuthBlockSize>();
    keys[NtpKeyAt(0) + kKeyTrustedAt] = 2;
    keys[NtpKeyAt(0) + kKeyLengthAt] = 40;  // beyond the 32 bytes a key holds
    keys[NtpKeyAt(1) + kKeyHashAt] = 9;
    keys[NtpKeyAt(2) + kKeyLengthAt] = 3;   // bytes past the length are not zero
    NtpServerBlock ntp = serverHeld;
    // Low byte first, 0x39 and 0x30 make 0x3039, that is 12345. The lookup that refuses an unknown
    // broadcast key must not run for a key field nobody changed.
    ntp[kServerBroadcastKeyAt] = 0x39;      // a key number no entry holds
    ntp[kServerBroadcastKeyAt + 1] = 0x30;
    ntp[kServerClientKeyRequiredAt] = 3;
    const NtpAuthBlock keysHeld = keys;
    // The key dialog writes to two blocks, the key table and the NTP block of its side, so both
    // are compared.
    const NtpServerBlock ntpHeld = ntp;
    EXPECT_FALSE(StoreNtpAuthForm(NtpAuthSide::Server, NtpAuthFormOf(NtpAuthSide::Server, keys, ntp), keys, ntp));
    EXPECT_EQ(keys, keysHeld);
    EXPECT_EQ(ntp, ntpHeld);
}

TEST(TrhmNtpServer, EnablingFollowsTheServerAndBroadcastBoxes)
{
    // As on the client, the first argument overrides the rest: with the server off, neither the
    // broadcast box nor the SFP option enables anything.
    const NtpServerEnabling off = NtpServerEnablingFor(false, true, true);
    EXPECT_FALSE(off.broadcastBox || off.broadcastFields || off.general || off.interfaces12 || off.interface3);
    const NtpServerEnabling on = NtpServerEnablingFor(true, false, false);
    EXPECT_TRUE(on.broadcastBox && on.general && on.interfaces12);
    EXPECT_FALSE(on.broadcastFields || on.interface3);
    EXPECT_TRUE(NtpServerEnablingFor(true, true, true).broadcastFields);
}

// ---- keys ----

NtpAuthForm EmptyKeys()
{
    // The texts of all entries are empty, which counts as key number 0 and as a key of no bytes.
    NtpAuthForm f;
    return f;
}

std::string Digits(size_t count)
{
    // The sixteen hex digits repeat, so each run of 16 gives the bytes 01 23 45 67 89 AB CD EF.
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += "0123456789abcdef"[i % 16];
    return text;
}

TEST(TrhmNtpAuth, KeyOfSixtyFourDigitsIsTakenSixtyFiveIsOddSixtySixTooLarge)
{
    NtpAuthBlock keys{};
    NtpServerBlock server{};
    NtpAuthForm f = EmptyKeys();
    f.keys[2].number = "10";
    // 64 digits make 32 bytes, the most an entry holds. The last byte comes from digits 63 and 64,
    // "ef", hence 0xEF at offset 31.
    f.keys[2].key = Digits(64);
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server));
    EXPECT_EQ(keys[NtpKeyAt(2) + kKeyLengthAt], 32);
    EXPECT_EQ(keys[NtpKeyAt(2) + kKeyBytesAt], 0x01);
    EXPECT_EQ(keys[NtpKeyAt(2) + kKeyBytesAt + 31], 0xEF);
    EXPECT_EQ(keys[NtpKeyAt(3)], 0) << "the next entry is untouched";
    EXPECT_EQ(NtpKeyText(keys, 2), Digits(64));

    // 65 digits are both odd and too many, and the odd length is reported, so that check comes
    // first. It takes the even 66 to reach the size check.
    f.keys[2].key = Digits(65);
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server), "Error: Key 3 is not an even length.");
    f.keys[2].key = Digits(66);
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server), "Error: Key 3 is too large.");
    // Even and short, so it passes both length checks and fails only on the letter g. Entry index
    // 2 is called key 3 in the messages.
    f.keys[2].key = "0g";
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server),
              "Error: Key 3 contains invalid character(s).\nKey must be a hexadecimal string.");
    EXPECT_EQ(keys[NtpKeyAt(2) + kKeyLengthAt], 32) << "refusals change nothing";
}

TEST(TrhmNtpAuth, KeyNumberAbove65535OrNegativeIsRefused)
{
    NtpAuthBlock keys{};
    NtpServerBlock server{};
    NtpAuthForm f = EmptyKeys();
    // Cut to 16 bits, 65536 would be 0, which stands for no key, and -1 would be 65535, a valid
    // number. The check therefore works on the typed value.
    f.keys[4].number = "65536";
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server),
              "Error: Key entry 5 number must not be greater than 65535.");
    f.keys[4].number = "-1";
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server),
              "Error: Key entry 5 number must not be negative.");
    f.keys[4].number = "65535";
    f.keys[4].trusted = true;
    // The choice is stored as a number: SHA2 as 2 here, and SHA1 as 1 in the test of the stored
    // table.
    f.keys[4].hash = "SHA2";
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server));
    EXPECT_EQ(corva::le16(keys, NtpKeyAt(4) + kKeyNumberAt), 65535);
    EXPECT_EQ(keys[NtpKeyAt(4) + kKeyTrustedAt], 1);
    EXPECT_EQ(keys[NtpKeyAt(4) + kKeyHashAt], 2);
}

TEST(TrhmNtpAuth, HashWithoutAChoiceStaysAsStored)
{
    NtpAuthBlock keys{};
    // No choice in the list stands for 7, so the form shows an empty text. Storing that text must
    // keep the byte rather than replace it with some default.
    keys[NtpKeyAt(0) + kKeyHashAt] = 7;
    NtpServerBlock server{};
    NtpAuthForm f = NtpAuthFormOf(NtpAuthSide::Server, keys, server);
    EXPECT_EQ(f.keys[0].hash, "");
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server));
    EXPECT_EQ(keys[NtpKeyAt(0) + kKeyHashAt], 7);
}

TEST(TrhmNtpAuth, ServerFormLooksUpTheBroadcastKeyAmongTheNumbersJustTyped)
{
    NtpAuthBlock keys{};
    NtpServerBlock server = Patterned<kNtpServerCfgSize>();
    NtpAuthForm f = EmptyKeys();
    f.broadcastKey = "7";
    // The entries are all empty, so 7 is found nowhere. The lookup goes through the form's own
    // numbers, not through the stored table.
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server),
              "Error: Broadcast/Multicast Key # not found in key entries");
    // Typed into an entry in the same dialog: found at once (twice is fine too).
    f.keys[6].number = "7";
    f.keys[9].number = "7";
    f.clientRequest = true;
    f.broadcast = false;
    // Remembered before the store, since the form has no box for this byte and must not write it.
    const uint8_t manycast = server[kServerManycastKeyRequiredAt];
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Server, f, keys, server));
    EXPECT_EQ(corva::le16(server, kServerBroadcastKeyAt), 7);
    EXPECT_EQ(server[kServerClientKeyRequiredAt], 1);
    EXPECT_EQ(server[kServerBroadcastKeyRequiredAt], 0);
    EXPECT_EQ(server[kServerManycastKeyRequiredAt], manycast) << "the hidden manycast box passes through";
}

TEST(TrhmNtpAuth, ClientFormChecksEachServersKeyAndNeverMatchesAnEmptyEntry)
{
    NtpAuthBlock keys{};
    NtpClientBlock client{};
    NtpAuthForm f = EmptyKeys();  // every entry number 0
    // Empty entries also have the number 0, so a plain comparison would match them. 0 means that
    // the server uses no key and is accepted without a lookup.
    f.serverKey[1] = "0";
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Client, f, keys, client)) << "0 is no key";
    f.serverKey[1] = "3";
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Client, f, keys, client), "Error: Server 2 Key # not found in key entries");
    // Entry 1 now holds 3, and 65539 cut to 16 bits is 3 as well. The refusal shows that the
    // lookup compares whole values.
    f.serverKey[1] = "65539";  // 3 in 16 bits
    f.keys[0].number = "3";
    EXPECT_EQ(*StoreNtpAuthForm(NtpAuthSide::Client, f, keys, client), "Error: Server 2 Key # not found in key entries");
    f.serverKey[1] = "3";
    f.serverRequired[1] = true;
    f.broadcast = true;
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Client, f, keys, client));
    EXPECT_EQ(client[ClientServerAt(1) + kServerKeyRequiredAt], 1);
    EXPECT_EQ(corva::le16(client, ClientServerAt(1) + kServerKeyAt), 3);
    EXPECT_EQ(client[kClientBroadcastKeyRequiredAt], 1);
}

TEST(TrhmNtpAuth, ClientFormCarriesAStoredManycastKeyThatMatchesNoEntry)
{
    NtpAuthBlock keys{};
    NtpClientBlock client{};
    // The table is all zeros, so no entry has number 999. A typed key like that would be refused,
    // but the manycast key is not shown and is carried along with its required flag.
    corva::setLe16(client, kClientManycastKeyAt, 999);
    client[kClientManycastKeyRequiredAt] = 1;
    ASSERT_FALSE(StoreNtpAuthForm(NtpAuthSide::Client, NtpAuthFormOf(NtpAuthSide::Client, keys, client), keys, client));
    EXPECT_EQ(corva::le16(client, kClientManycastKeyAt), 999);
    EXPECT_EQ(client[kClientManycastKeyRequiredAt], 1);
}

TEST(TrhmNtpAuth, FormShowsTheStoredTable)
{
    NtpAuthBlock keys{};
    const size_t at = NtpKeyAt(14);
    keys[at + kKeyTrustedAt] = 1;
    keys[at + kKeyHashAt] = 1;
    // 0x1234 is 4660 in decimal, the form in which the dialog shows key numbers.
    corva::setLe16(keys, at + kKeyNumberAt, 0x1234);
    keys[at + kKeyLengthAt] = 40;  // more than a key holds: shown as its 32 bytes
    // The bytes run from 0xA0 to 0xBF, so the text starts with "a0a1". It must end after 32 bytes,
    // or 64 digits, despite the stored length of 40.
    for (size_t i = 0; i < kKeyMaxBytes; ++i)
        keys[at + kKeyBytesAt + i] = static_cast<uint8_t>(0xA0 + i);
    NtpClientBlock client{};
    corva::setLe16(client, ClientServerAt(3) + kServerKeyAt, 0x1234);
    const NtpAuthForm f = NtpAuthFormOf(NtpAuthSide::Client, keys, client);
    EXPECT_EQ(f.keys[14].number, "4660");
    EXPECT_TRUE(f.keys[14].trusted);
    EXPECT_EQ(f.keys[14].hash, "SHA1");
    EXPECT_EQ(f.keys[14].key.size(), 64u);
    EXPECT_EQ(f.keys[14].key.substr(0, 4), "a0a1");
    EXPECT_EQ(f.keys[0].number, "") << "0 shows empty";
    EXPECT_EQ(f.keys[0].key, "");
    EXPECT_EQ(f.serverKey[3], "4660");
    EXPECT_EQ(f.serverKey[0], "");
}

TEST(TrhmNtpAuth, GenerateHexStringConvertsTheFirstThirtyTwoCharacters)
{
    EXPECT_EQ(HexOfText(""), "");
    // Each character becomes its two-digit code in lower case: 'A' is 0x41 and 'z' is 0x7a.
    EXPECT_EQ(HexOfText("Az"), "417a");
    std::string forty;
    // Forty characters are eight more than are converted. The alphabet starts over after 26, so
    // the characters at index 30 and 31 are 'E' and 'F', 0x45 and 0x46.
    for (int i = 0; i < 40; ++i)
        forty += static_cast<char>('A' + i % 26);
    const std::string hex = HexOfText(forty);
    ASSERT_EQ(hex.size(), 64u) << "32 characters, two digits each";
    EXPECT_EQ(hex.substr(0, 4), "4142");
    EXPECT_EQ(hex.substr(60), "4546") << "characters 31 and 32 ('E', 'F')";
}

}  // namespace
