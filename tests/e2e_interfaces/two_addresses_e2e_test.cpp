// One adapter with two addresses on two subnets (netns.sh --two-subnets-a): the host's ethA
// holds 192.0.2.1/24 and then 198.18.0.1/24, so it has two interface records whose group
// sockets share their ports; lan A's devices sit on both subnets and, having no gateway,
// answer only senders of their own subnet (devsim --subnet-bound).
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "devsim_client.h"
#include "e2e_support.h"

namespace {

using std::chrono::milliseconds;
using e2e::Env;

uint32_t Ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

constexpr char kDeviceA1[] = "192.0.2.10";
constexpr char kDeviceA2[] = "198.18.0.10";
constexpr char kMacA1[] = "02:51:c0:00:02:0a";
constexpr char kMacA2[] = "02:51:c6:12:00:0a";

struct Handled {
    CNetInterface* intf = nullptr;
    std::string mac;
    uint16_t command = 0;
};

class TwoAddresses : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork() || Env("QV_HOST_A2").empty())
            return;
        e2e::AddSimDevices({
            {'a', std::string("add ip=") + kDeviceA1 + " family=2048 device=1 burst=off"},
            {'a', std::string("add ip=") + kDeviceA2 + " family=2048 device=2 burst=off"},
        });
    }

    void SetUp() override
    {
        if (!e2e::InNetwork() || Env("QV_HOST_A2").empty())
            GTEST_SKIP() << "runs inside the private test network with --two-subnets-a";
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_EQ(CV_Init(true, true), 0);
        for (const auto& r : CV_InterfaceList)
            if (r->name == "ethA")
                (a1_ ? a2_ : a1_) = r.get();
        ASSERT_NE(a2_, nullptr) << "ethA should have two records";
        ASSERT_EQ(a1_->address, Ip("192.0.2.1"));
        ASSERT_EQ(a2_->address, Ip("198.18.0.1"));
        CV_ReceivedPacketObserver = [this](const uint8_t* b, size_t n, CNetInterface* intf,
                                           const corva::DatagramSource&, int, int packetKind) {
            if (!CV_IsStandardKind(packetKind))
                return;
            const corva::ConstByteSpan bytes(b, n);
            char mac[18];
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", b[20], b[21], b[22], b[23], b[24],
                          b[25]);
            handled_.push_back(Handled{intf, mac, corva::be16(bytes, 10)});
        };
    }

    void TearDown() override
    {
        CV_ReceivedPacketObserver = nullptr;
        CV_Cleanup();
    }

    std::vector<Handled> HandledFrom(const std::string& mac) const
    {
        std::vector<Handled> out;
        for (const Handled& h : handled_)
            if (h.mac == mac)
                out.push_back(h);
        return out;
    }

    // What reached the device since the last call.
    static std::vector<std::string> TakeReceived(const std::string& mac)
    {
        const std::string r = e2e::SimAOk("received mac=" + mac + " clear");
        std::istringstream words(r);
        std::string w;
        words >> w >> w;  // "ok" and the count
        std::vector<std::string> out;
        while (words >> w)
            out.push_back(w);
        return out;
    }

    CNetInterface* a1_ = nullptr;
    CNetInterface* a2_ = nullptr;
    std::vector<Handled> handled_;
};

// Discovery by multicast on every record: each device answers the record of its subnet,
// to that record's address on the group port both records share. Each answer is handled
// once, by that record, and the device's requests then leave from that address.
TEST_F(TwoAddresses, EachDeviceIsFoundOnceOnItsSubnetsRecordAndAskedFromThatAddress)
{
    EXPECT_EQ(a1_->description, a2_->description);
    TakeReceived(kMacA1);
    TakeReceived(kMacA2);
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
    e2e::PumpAndSettle([&] { return !HandledFrom(kMacA1).empty() && !HandledFrom(kMacA2).empty(); },
                       milliseconds(5000), milliseconds(500));

    for (const auto& [mac, record] : {std::pair<std::string, CNetInterface*>{kMacA1, a1_}, {kMacA2, a2_}}) {
        SCOPED_TRACE(mac);
        const std::vector<Handled> seen = HandledFrom(mac);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].intf, record);
        EXPECT_EQ(seen[0].command, 0x8001);
        const auto device = e2e::FindByMac(mac);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Interface, record);
    }
    EXPECT_EQ(a1_->multicastPackets.load(), 1u);
    EXPECT_EQ(a2_->multicastPackets.load(), 1u);

    struct Expected {
        std::string mac;
        std::string host;
        CNetInterface* record;
    };
    for (const Expected& e : {Expected{kMacA1, "192.0.2.1", a1_}, Expected{kMacA2, "198.18.0.1", a2_}}) {
        const std::string& mac = e.mac;
        SCOPED_TRACE(mac);
        TakeReceived(mac);
        handled_.clear();
        ASSERT_EQ(CV_RequestStatus(e2e::FindByMac(mac).get()), CV_SEND_OK);
        // Answered only when it came from the device's own subnet.
        e2e::PumpAndSettle([&] { return !HandledFrom(mac).empty(); }, milliseconds(5000), milliseconds(200));
        for (const Handled& h : HandledFrom(mac))
            EXPECT_EQ(h.intf, e.record);
        EXPECT_FALSE(HandledFrom(mac).empty());
        const std::vector<std::string> received = TakeReceived(mac);
        ASSERT_FALSE(received.empty());
        for (const std::string& r : received)
            EXPECT_NE(r.find(",from=" + e.host + ":"), std::string::npos) << r;
    }
}

// Datagrams from lan A to the group ports both records share: a unicast belongs to the
// record it was sent to (whoever sent it), a multicast or broadcast to the record of the
// sender's subnet, and each is handled exactly once.
TEST_F(TwoAddresses, SharedGroupPortsHandEachDatagramOnceToTheRecordItBelongsTo)
{
    struct Case {
        const char* name;
        const char* from;  // an address of lan A's namespace
        const char* to;
        bool toA1;
    };
    const Case cases[] = {
        {"unicast to the first address from the second subnet", "198.18.0.2", "192.0.2.1", true},
        {"unicast to the second address from the first subnet", "192.0.2.2", "198.18.0.1", false},
        {"multicast from the first subnet", "192.0.2.2", "224.0.1.254", true},
        {"multicast from the second subnet", "198.18.0.2", "224.0.1.254", false},
        {"subnet broadcast of the second subnet", "198.18.0.2", "198.18.0.255", false},
        {"255.255.255.255 from the second subnet", "198.18.0.2", "255.255.255.255", false},
        {"255.255.255.255 from the first subnet", "192.0.2.2", "255.255.255.255", true},
    };
    uint8_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reply(60, 0);
        CV_StandardHeader h;
        h.command = 0x8001;
        h.familyId = 2048;
        h.deviceId = 40u + n;
        h.mac = {0x02, 0x51, 0x7F, 0x00, 0x00, ++n};
        ASSERT_TRUE(CV_WriteStandardHeader(h, reply));
        ScramblePacket(reply.data(), reply.size());
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:51:7f:00:00:%02x", n);
        handled_.clear();
        ASSERT_EQ(e2e::SendFromNamespace(Env("QV_NS_LAN_A"), Ip(c.from), Ip(c.to), CV_PORT_V1_MULTICAST, {reply}),
                  0);
        e2e::PumpAndSettle([&] { return !handled_.empty(); }, milliseconds(5000), milliseconds(200));
        ASSERT_EQ(handled_.size(), 1u);
        EXPECT_EQ(handled_[0].mac, mac);
        EXPECT_EQ(handled_[0].intf, c.toA1 ? a1_ : a2_);
    }
}

}  // namespace
