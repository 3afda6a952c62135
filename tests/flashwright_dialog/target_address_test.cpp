// The production dialog's target address: what parses, and which addresses reach one
// device only.
#include <gtest/gtest.h>

#include "flashwright/targetaddress.h"

namespace {

TEST(ParseDottedAddress, TakesFourDecimalOctetsAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> address;
    };
    // Blanks around the text are accepted, blanks inside are not. Octets are decimal even with
    // leading zeros, up to three digits: "001" is 1 but "0192" is refused.
    const Case cases[] = {
        {"192.0.2.1", 0xC0000201u},
        {" 10.1.2.3\t", 0x0A010203u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"001.002.003.004", 0x01020304u},
        {"0.0.0.0", 0u},
        {"", std::nullopt},
        {"192.0.2", std::nullopt},
        {"192.0.2.", std::nullopt},
        {".192.0.2.1", std::nullopt},
        {"192.0.2.1.5", std::nullopt},
        {"192.0.2.256", std::nullopt},
        {"192.0.2.1000", std::nullopt},
        {"0192.0.2.1", std::nullopt},
        {"192.0..1", std::nullopt},
        {"192.0.2.1x", std::nullopt},
        {"192.0.2.-1", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"192 .0.2.1", std::nullopt},
        {"host.example", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDottedAddress(c.text), c.address);
    }
}

TEST(IsSingleDeviceAddress, RefusesBroadcastsThisHostAndGroups)
{
    // Address and mask. A subnet's broadcast is address | ~mask: 0xC0000201 | 0x000000FF gives
    // 0xC00002FF. For the /31 that sum would yield 0x0A000001 itself, a usable host, hence its
    // exception.
    const std::vector<AdapterSubnet> subnets = {{0xC0000201u, 0xFFFFFF00u},   // 192.0.2.1/24
                                                {0xC6336401u, 0xFFFF0000u},   // 198.51.100.1/16
                                                {0x0A000001u, 0xFFFFFFFEu}};  // 10.0.0.1/31
    struct Case {
        uint32_t address;
        bool single;
    };
    const Case cases[] = {
        {0xC0000232u, true},   // 192.0.2.50
        {0xC00002FFu, false},  // 192.0.2.255, the subnet's broadcast
        {0xC000FFFFu, true},   // 192.0.255.255 is not on a subnet of ours
        {0xC633FFFFu, false},  // 198.51.255.255, the /16's broadcast
        {0xC63364FFu, true},   // 198.51.100.255 is a host of the /16
        {0x0A000001u, true},   // a /31 has no broadcast
        {0xFFFFFFFFu, false},
        {0x00000000u, false},
        {0x00000005u, false},  // 0.0.0.5: "this network"
        {0xE00001EFu, false},  // 224.0.1.239
        {0xF0000001u, false},  // 240.0.0.1, reserved
        {0x7F000001u, true},   // 127.0.0.1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsSingleDeviceAddress(c.address, subnets), c.single);
    }
}

}  // namespace
