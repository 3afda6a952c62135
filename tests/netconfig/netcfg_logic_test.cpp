// The rules behind the network-settings dialogs, without widgets.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "trawlmark/netconfig/netcfglogic.h"
#include "case_name.h"

namespace {

using namespace trawlmark;
using Block = std::array<uint8_t, kTrhmNetCfgSize>;

// A block whose every byte differs from its neighbours, so that a write in the wrong place
// or of the wrong width shows.
Block Patterned()
{
    // The pattern steps by 7 modulo 256, starting 3, 10, 17, so it repeats only after 256 bytes
    // and a write shifted by a few bytes cannot go unseen. Byte 36, for example, holds 36 * 7 + 3
    // = 255.
    Block b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

TEST(TrhmNetBlock, FieldsLieAtTheirByteOffsetsLeastSignificantByteFirst)
{
    // The raw byte checks matter more than the round trip at the end: a getter and a setter wrong
    // in the same way would still agree with each other. The calls count interfaces from 0, the
    // comments below from 1. Records lie 108 bytes apart, at 38, 146 and 254, so index 2 starts at
    // 38 + 2 * 108 = 254 and its secondary DNS, 20 bytes in, at 274.
    Block b{};
    ASSERT_TRUE(SetTrhmNetAddress(b, 0, NetAddress::Address, 0xC0000201u));       // 192.0.2.1
    ASSERT_TRUE(SetTrhmNetAddress(b, 1, NetAddress::Netmask, 0xFFFFFF00u));
    ASSERT_TRUE(SetTrhmNetAddress(b, 2, NetAddress::SecondaryDns, 0x0A000001u));  // 10.0.0.1
    ASSERT_TRUE(SetTrhmNetDhcp(b, 1, true));
    // Interface 1 record at 38: flags 38-41, address 42-45.
    EXPECT_EQ(b[42], 0x01);
    EXPECT_EQ(b[43], 0x02);
    EXPECT_EQ(b[44], 0x00);
    EXPECT_EQ(b[45], 0xC0);
    // Interface 2 record at 146: flags 146-149, netmask 154-157.
    EXPECT_EQ(b[146], 0x01);
    EXPECT_EQ(b[154], 0x00);
    EXPECT_EQ(b[157], 0xFF);
    // Interface 3 record at 254: secondary DNS 274-277.
    EXPECT_EQ(b[274], 0x01);
    EXPECT_EQ(b[277], 0x0A);
    EXPECT_EQ(TrhmNetAddress(b, 0, NetAddress::Address), 0xC0000201u);
    EXPECT_EQ(TrhmNetAddress(b, 2, NetAddress::SecondaryDns), 0x0A000001u);
    EXPECT_TRUE(TrhmNetDhcp(b, 1));
    // Interface 0 had only its address written, so its flag must still be clear.
    EXPECT_FALSE(TrhmNetDhcp(b, 0));
}

TEST(TrhmNetBlock, WritesTouchOnlyTheirOwnBytes)
{
    const Block original = Patterned();
    Block b = original;
    const uint32_t flags = TrhmNetFlags(b, 1);
    // Writing the opposite first and the old value second runs both the set and the clear path,
    // whatever bit 0 held. The pattern puts 146 * 7 + 3 = 1025, so 0x01, into byte 146: DHCP
    // starts on, is cleared, then set again.
    SetTrhmNetDhcp(b, 1, !(flags & 1));
    SetTrhmNetDhcp(b, 1, (flags & 1) != 0);
    EXPECT_EQ(b, original) << "toggling DHCP twice restores the flags, other bits untouched";

    SetTrhmNetAddress(b, 1, NetAddress::Gateway, 0x01020304u);
    SetTrhmNetName(b, "clock");
    for (size_t i = 0; i < b.size(); ++i) {
        const bool gateway = i >= 146 + 12 && i < 146 + 16;  // interface 2, bytes 12-15
        const bool name = i >= 4 && i < 36;
        if (!gateway && !name) {
            EXPECT_EQ(b[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(TrhmNetFlags(b, 1), flags);
}

TEST(TrhmNetBlock, NameIsCutTo31CharactersAndZeroPadded)
{
    Block b = Patterned();
    SetTrhmNetName(b, std::string(40, 'x'));
    EXPECT_EQ(TrhmNetName(b), std::string(31, 'x'));
    EXPECT_EQ(b[35], 0) << "the last byte of the field stays a terminator";
    // A short name over a long one: "ab" takes bytes 4 and 5, and the rest of the field up to byte
    // 35 must be zeroed, or the old x characters would stay behind.
    SetTrhmNetName(b, "ab");
    EXPECT_EQ(TrhmNetName(b), "ab");
    for (size_t i = 6; i < 36; ++i)
        EXPECT_EQ(b[i], 0) << "byte " << i;
    // The pattern holds 255 here, so padding that ran one byte too far would show as a 0.
    EXPECT_EQ(b[36], Patterned()[36]) << "the byte after the field is not touched";
}

TEST(TrhmNetBlock, OutOfRangeInterfacesAndShortBlocksAreRefused)
{
    Block b = Patterned();
    // Interface indexes run from 0 to 2. A refused write returns false and leaves the block as it
    // was; a refused read gives 0, which a caller cannot tell from an address that is not set.
    EXPECT_FALSE(SetTrhmNetAddress(b, 3, NetAddress::Address, 1));
    EXPECT_FALSE(SetTrhmNetDhcp(b, 7, true));
    EXPECT_EQ(TrhmNetAddress(b, 3, NetAddress::Address), 0u);
    EXPECT_EQ(b, Patterned());
    // The index is valid here but the block is too short: the address of interface 1 would lie at
    // bytes 150 to 153 of a 100-byte block. The size has to be checked as well as the index.
    std::array<uint8_t, 100> shortBlock{};
    EXPECT_FALSE(SetTrhmNetAddress(shortBlock, 1, NetAddress::Address, 1));
    EXPECT_EQ(TrhmNetAddress(shortBlock, 1, NetAddress::Address), 0u);
}

// One row of the table: three addresses, the DHCP switches of the first two interfaces, and the
// expected answer. `entered` comes last with a default, so rows where all three were typed can
// leave it out.
struct DuplicateCase {
    const char* what;
    uint32_t a1, a2, a3;
    bool dhcp1, dhcp2;
    bool duplicate;
    // The interfaces whose address the person typed.
    std::array<bool, 3> entered = {true, true, true};
};

class DuplicateCheck : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateCheck, ComparesTheStoredAddressesOnly)
{
    const DuplicateCase& c = GetParam();
    Block b{};
    SetTrhmNetAddress(b, 0, NetAddress::Address, c.a1);
    SetTrhmNetAddress(b, 1, NetAddress::Address, c.a2);
    SetTrhmNetAddress(b, 2, NetAddress::Address, c.a3);
    SetTrhmNetDhcp(b, 0, c.dhcp1);
    SetTrhmNetDhcp(b, 1, c.dhcp2);
    // Other fields equal everywhere must not matter.
    for (size_t i = 0; i < 3; ++i)
        SetTrhmNetAddress(b, i, NetAddress::Netmask, 0xFFFFFF00u);
    // The rows pin three rules: zero addresses do not count as equal, a DHCP switch does not
    // exempt an address, and an equal pair counts only if at least one of its two interfaces was
    // typed into.
    EXPECT_EQ(HasDuplicateAddresses(b, c.entered), c.duplicate) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuplicateCheck,
    ::testing::Values(DuplicateCase{"all different", 0xC0000201u, 0xC0000202u, 0xC0000203u, false, false, false},
                      DuplicateCase{"all zero", 0, 0, 0, false, false, false},
                      DuplicateCase{"two zero, one set", 0, 0xC0000202u, 0, false, false, false},
                      DuplicateCase{"1 and 2 equal", 0xC0000201u, 0xC0000201u, 0xC0000203u, false, false, true},
                      DuplicateCase{"1 and 3 equal", 0xC0000201u, 0xC0000202u, 0xC0000201u, false, false, true},
                      DuplicateCase{"2 and 3 equal", 0xC0000209u, 0xC0000202u, 0xC0000202u, false, false, true},
                      DuplicateCase{"equal under DHCP", 0xC0000201u, 0xC0000201u, 0, true, true, true},
                      DuplicateCase{"byte-swapped is not equal", 0xC0000201u, 0x010200C0u, 0, false, false,
                                    false},
                      // A pair the device holds that nobody typed into is the device's own.
                      DuplicateCase{"2 and 3 equal, 1 entered", 0xC0000209u, 0xC0000202u, 0xC0000202u, false, false,
                                    false, {true, false, false}},
                      DuplicateCase{"1 and 2 equal, 2 entered", 0xC0000201u, 0xC0000201u, 0, false, false, true,
                                    {false, true, false}}),
    [](const ::testing::TestParamInfo<DuplicateCase>& p) { return testcases::TestName(p.param.what); });

// `id` holds the 64-bit interface identifier as two halves, high half first. `text` is compared
// only where `shown` is true, so hidden rows leave it empty.
struct Ipv6Case {
    std::array<uint32_t, 2> id;
    bool shown;
    const char* text;
};

class Ipv6Text : public ::testing::TestWithParam<Ipv6Case> {};

TEST_P(Ipv6Text, LinkLocalAddressOfTheInterfaceIdentifier)
{
    const Ipv6Case& c = GetParam();
    EXPECT_EQ(HasIpv6InterfaceId(c.id), c.shown);
    if (c.shown) {
        EXPECT_EQ(Ipv6LinkLocalText(c.id), c.text);
    }
}

// An identifier of all zeros or all ones counts as none. Otherwise it splits into four 16-bit
// groups without leading zeros: 0x020A0BFF, 0xFE0C0D0E gives 20a:bff:fe0c:d0e. The "::" covers the
// zeros after fe80, and just one may appear, so the two zero groups in 1:0:0:2 are written out.
INSTANTIATE_TEST_SUITE_P(
    Table, Ipv6Text,
    ::testing::Values(Ipv6Case{{0, 0}, false, ""}, Ipv6Case{{0xFFFFFFFFu, 0xFFFFFFFFu}, false, ""},
                      Ipv6Case{{0x020A0BFFu, 0xFE0C0D0Eu}, true, "fe80::20a:bff:fe0c:d0e"},
                      Ipv6Case{{0, 1}, true, "fe80::1"},
                      Ipv6Case{{0xFFFFFFFFu, 0}, true, "fe80::ffff:ffff:0:0"},
                      Ipv6Case{{0x12345678u, 0x9ABCDEF0u}, true, "fe80::1234:5678:9abc:def0"},
                      Ipv6Case{{0x00010000u, 0x00000002u}, true, "fe80::1:0:0:2"}),
    [](const ::testing::TestParamInfo<Ipv6Case>& p) {
        // GoogleTest wants unique names of letters, digits and underscores, so the identifier
        // itself in hex serves. The longest name takes 19 characters and a terminator.
        char n[32];
        snprintf(n, sizeof n, "Id%08X_%08X", p.param.id[0], p.param.id[1]);
        return std::string(n);
    });

TEST(NetworkSettings, MasterClockFamiliesHaveOneDnsServer)
{
    // 2063, 2072 and 0x805 are 2048 with lower bits added and still count. 2047 has the bits of 64
    // to 1024 all set and does not, so those smaller families cannot be tested as bits.
    for (uint32_t f : {64u, 128u, 256u, 512u, 1024u, 2048u, 2063u, 2072u, 0x800u | 5u})
        EXPECT_TRUE(HasSingleDns(f)) << f;
    for (uint32_t f : {1u, 4u, 8u, 32u, 2047u, 4096u})
        EXPECT_FALSE(HasSingleDns(f)) << f;
}

TEST(NetworkSettings, FailureTextCarriesTheNameAndIsCut)
{
    EXPECT_EQ(NetworkFailureText("lobby clock"), "Device lobby clock failed to accept updated network configuration.");
    // Uncut, the text would be 7 + 600 + 48 = 655 characters. The cut falls at the end, so the
    // opening words and the start of the name survive.
    const std::string longName(600, 'n');
    const std::string text = NetworkFailureText(longName);
    EXPECT_EQ(text.size(), kNetworkFailureMaxLength);
    EXPECT_EQ(text.rfind("Device nnn", 0), 0u);
}

TEST(NetworkSettings, VerificationTimingByDeviceKind)
{
    const NetworkVerificationTiming master = NetworkVerificationTimingFor(true);
    const NetworkVerificationTiming other = NetworkVerificationTimingFor(false);
    EXPECT_EQ(master.delay, 5);
    EXPECT_EQ(master.interval, 5);
    EXPECT_EQ(master.timeout, 120);
    EXPECT_EQ(other.delay, 1);
    EXPECT_EQ(other.interval, 3);
    EXPECT_EQ(other.timeout, 20);
}

TEST(NetworkSettings, AddressFormsConvertBothWays)
{
    const uint32_t dotted = 0xC0000201u;  // 192.0.2.1
    const uint32_t network = NetworkOrderFromDotted(dotted);
    // Looking at the bytes in memory makes the check independent of the host's byte order: 192
    // must come first, though on a little-endian host the integer then reads 0x010200C0.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&network);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(DottedFromNetworkOrder(network), dotted);
}

}  // namespace
