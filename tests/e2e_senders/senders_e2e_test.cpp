// The request senders on the private test network: a host with two adapters (ethA
// 192.0.2.1/24, ethB 198.51.100.1/24), simulated devices on both subnets and on subnet C
// behind a router. What each device heard is read back from its simulator.
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/senders.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using e2e::Env;

uint32_t Ip(const std::string& text)
{
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

// The simulator's default MAC of a device: 02:51 and the four address bytes.
corva::MacAddress MacOf(const std::string& ip)
{
    const uint32_t a = Ip(ip);
    return {0x02, 0x51, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
            static_cast<uint8_t>(a)};
}

std::string MacText(const corva::MacAddress& m)
{
    // Six pairs of digits, five colons and the closing NUL make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// An empty text gives no bytes; a pair that does not start like a hex number makes std::stoi
// throw, which fails the test.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty text. A last odd
    // digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One datagram as a simulated device heard it ("received").
struct Heard {
    std::map<std::string, std::string> fields;  // port, from, to, kind, hex, iv, plain, guard
    // A field the simulator did not send reads as an empty text and is not inserted into the map.
    std::string Get(const std::string& k) const
    {
        const auto it = fields.find(k);
        return it == fields.end() ? "" : it->second;
    }
    std::string FromAddress() const { return Get("from").substr(0, Get("from").find(':')); }
    Bytes bytes() const { return FromHex(Get("hex")); }
};

// Splits an entry such as "port=6163,kind=standard" into its fields; if a key comes twice, the
// later value wins.
Heard ParseHeard(const std::string& entry)
{
    Heard h;
    std::istringstream in(entry);
    std::string part;
    while (std::getline(in, part, ',')) {
        // Only the first '=' separates, so a value may contain more of them; a part without one is
        // skipped.
        const size_t eq = part.find('=');
        if (eq != std::string::npos)
            h.fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return h;
}

const char* const kStandardA = "192.0.2.10";
const char* const kNewerA = "192.0.2.11";
const char* const kStandardB = "198.51.100.10";
const char* const kNewerB = "198.51.100.11";
const char* const kStandardC = "203.0.113.10";
// TakeHeard walks this list. A device missing here would be neither reported nor cleared, so its
// stray datagrams would go unnoticed.
const char* const kDevices[] = {kStandardA, kNewerA, kStandardB, kNewerB, kStandardC};
const char* const kPassword = "s3cret";

// The simulated devices are added once for the suite, while the library starts and stops around
// each test. The devices therefore outlive a test, and what they heard has to be emptied between
// tests.
class Senders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Only returns here, since SetUp does the skipping for each test.
        if (!e2e::InNetwork())
            return;
        testlog::Path();
        // The letters name the simulator that gets each device and must agree with LanOf, or
        // Received would ask the wrong one. Only kNewerA is given a password.
        e2e::AddSimDevices({
            {'a', std::string("add ip=") + kStandardA + " family=2048 device=1 burst=off"},
            {'a', std::string("add ip=") + kNewerA + " family=2072 device=7 platform=newer password=" + kPassword},
            {'b', std::string("add ip=") + kStandardB + " family=2048 device=2 burst=off"},
            {'b', std::string("add ip=") + kNewerB + " family=2072 device=8 platform=newer"},
            {'c', std::string("add ip=") + kStandardC + " family=2048 device=3 burst=off"},
        });
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        // These keys are the letters LanOf returns; operator[] creates each client on first use.
        ASSERT_TRUE(sims_["a"].Connect(std::getenv("QV_SIM_A")));
        ASSERT_TRUE(sims_["b"].Connect(std::getenv("QV_SIM_B")));
        ASSERT_TRUE(sims_["c"].Connect(std::getenv("QV_SIM_C")));
        // These are globals that outlive the fixture, so they are set again before each CV_Init.
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_EQ(CV_Init(true, true), 0);
        // Looked up after CV_Init in every test, because TearDown cleans the library up and
        // pointers from an earlier run must not be reused.
        ethA_ = e2e::FindInterface("ethA");
        ethB_ = e2e::FindInterface("ethB");
        ASSERT_NE(ethA_, nullptr);
        ASSERT_NE(ethB_, nullptr);
        // The result is dropped on purpose: it clears whatever was heard during an earlier test or
        // the start-up, so that the test counts from zero.
        TakeHeard();
    }
    // GoogleTest also calls this when SetUp skipped or failed, so the clean-up can run without a
    // completed CV_Init.
    void TearDown() override { CV_Cleanup(); }

    // rfind with position 0 is a prefix test. Any address outside the first two subnets falls
    // through to "c".
    static std::string LanOf(const std::string& ip)
    {
        return ip.rfind("192.0.2.", 0) == 0 ? "a" : ip.rfind("198.51.100.", 0) == 0 ? "b" : "c";
    }

    // With clear false this only looks, so Collect can poll while the list grows; with clear true
    // the entries are taken.
    std::vector<Heard> Received(const std::string& ip, bool clear)
    {
        const std::string r =
            sims_[LanOf(ip)].Command("received mac=" + MacText(MacOf(ip)) + (clear ? " clear" : ""));
        EXPECT_TRUE(devsim::Client::IsOk(r)) << r;
        std::istringstream words(r);
        std::string w;
        // The second read overwrites the first, so both words are dropped; the caller gets the
        // count from the size of the list.
        words >> w >> w;  // "ok" and the count
        std::vector<Heard> heard;
        while (words >> w)
            heard.push_back(ParseHeard(w));
        return heard;
    }

    // Waits until each device of `expected` heard its count, then a little longer for
    // anything that should not come, and takes what every device heard.
    std::map<std::string, std::vector<Heard>> Collect(const std::map<std::string, size_t>& expected)
    {
        // One deadline covers all devices together, so a silent first device uses up the others'
        // time. Running out is not a failure here: the caller sees the short count.
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
        for (const auto& [ip, count] : expected)
            while (Received(ip, false).size() < count && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(20));
        std::this_thread::sleep_for(milliseconds(150));
        // Takes from all devices, not just the expected ones, so that a datagram at the wrong
        // device shows up in the result.
        return TakeHeard();
    }

    std::map<std::string, std::vector<Heard>> TakeHeard()
    {
        std::map<std::string, std::vector<Heard>> heard;
        for (const char* ip : kDevices) {
            std::vector<Heard> h = Received(ip, true);
            // A silent device gets no key, so heard.size() is the number of devices that heard
            // something. The tests rely on this to show that no other device was reached.
            if (!h.empty())
                heard[ip] = std::move(h);
        }
        return heard;
    }

    // One line for each datagram, used as the failure message so that a wrong count shows what
    // arrived and where.
    static std::string Who(const std::map<std::string, std::vector<Heard>>& heard)
    {
        std::string text;
        for (const auto& [ip, list] : heard)
            for (const Heard& h : list)
                text += ip + ": " + h.Get("kind") + " port " + h.Get("port") + " from " + h.Get("from") + " to " +
                        h.Get("to") + "\n";
        return text;
    }

    // A device object for the simulated device at `ip`, as discovery would fill it.
    static void Identify(CNetAppliance& d, const std::string& ip)
    {
        // The MAC and the short id come from the same bytes, so the two always agree with each
        // other and with the simulator's device.
        const corva::MacAddress mac = MacOf(ip);
        d.SetMacAddress(mac.data());
        d.ShortId = CNetAppliance::ShortIdOf(mac.data());
        d.IpAddress = Ip(ip);
    }

    std::map<std::string, devsim::Client> sims_;
    CNetInterface* ethA_ = nullptr;
    CNetInterface* ethB_ = nullptr;
};

// Both requests go out before the one Collect, so each device also proves that it did not hear the
// other's request.
TEST_F(Senders, UnicastRequestReachesOnlyItsDevice)
{
    CNetAppliance standard, newer;
    Identify(standard, kStandardA);
    Identify(newer, kNewerA);
    const Bytes payload = {0x10, 0x20, 0x30};
    ASSERT_EQ(CV_SendRequest(ethA_, TRANSPORT_KIND_SAME_SUBNET, &standard, CV_StandardMagic.word1,
                             CV_StandardMagic.word2, 5, 2048, 1, payload.data(), payload.size()),
              CV_SEND_OK);
    ASSERT_EQ(CV_SendCommand(ethA_, TRANSPORT_KIND_SAME_SUBNET, &newer, 5, nullptr, 0, nullptr), CV_SEND_OK);

    const auto heard = Collect({{kStandardA, 1}, {kNewerA, 1}});
    ASSERT_EQ(heard.size(), 2u) << Who(heard);
    // The at() calls below would throw on a missing key; these checks stop first, with a readable
    // message.
    ASSERT_EQ(heard.count(kStandardA), 1u) << Who(heard);
    ASSERT_EQ(heard.count(kNewerA), 1u) << Who(heard);

    const std::vector<Heard>& s = heard.at(kStandardA);
    ASSERT_EQ(s.size(), 1u) << Who(heard);
    EXPECT_EQ(s[0].Get("port"), "6163");
    EXPECT_EQ(s[0].FromAddress(), "192.0.2.1");
    EXPECT_EQ(s[0].Get("to"), kStandardA);
    EXPECT_EQ(s[0].Get("kind"), "standard");  // arrived scrambled
    const auto h = CV_ReadStandardHeader(s[0].bytes());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->command, 5);
    EXPECT_EQ(h->mac, MacOf(kStandardA));
    // The header names the target by MAC, but the address and netmask are those of the sending
    // adapter.
    EXPECT_EQ(h->interfaceAddress, Ip("192.0.2.1"));
    EXPECT_EQ(h->netmask, Ip("255.255.255.0"));
    // bytes() builds a new vector on each call, so begin and end must come from one kept copy.
    const Bytes datagram = s[0].bytes();
    EXPECT_EQ(Bytes(datagram.begin() + CV_HEADER_LENGTH, datagram.end()), payload);

    const std::vector<Heard>& n = heard.at(kNewerA);
    ASSERT_EQ(n.size(), 1u) << Who(heard);
    EXPECT_EQ(n[0].Get("port"), "6310");
    EXPECT_EQ(n[0].Get("kind"), "newer");
    EXPECT_EQ(CV_ReadTarnholmHeader(n[0].bytes())->mac, MacOf(kNewerA));
}

// With neither an adapter nor a device given, one call has to send a copy on each adapter, and
// each copy's header must carry that adapter's own address.
TEST_F(Senders, BroadcastLeavesOnBothHostAdapters)
{
    ASSERT_EQ(CV_SendRequest(nullptr, CV_TRANSPORT_BROADCAST, nullptr, CV_StandardMagic.word1, CV_StandardMagic.word2,
                             5, 0, 0, nullptr, 0),
              CV_SEND_OK);
    auto heard = Collect({{kStandardA, 1}, {kStandardB, 1}});
    // Exactly two: the newer devices do not hear this kind on their port, and subnet C lies behind
    // the router.
    ASSERT_EQ(heard.size(), 2u) << Who(heard);
    for (const auto& [ip, host] : {std::pair<std::string, std::string>{kStandardA, "192.0.2.1"},
                                   {kStandardB, "198.51.100.1"}}) {
        SCOPED_TRACE(ip);
        ASSERT_EQ(heard[ip].size(), 1u) << Who(heard);
        const Heard& h = heard[ip][0];
        EXPECT_EQ(h.Get("to"), "255.255.255.255");
        EXPECT_EQ(h.Get("port"), "6163");
        EXPECT_EQ(h.FromAddress(), host);
        const auto header = CV_ReadStandardHeader(h.bytes());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->interfaceAddress, Ip(host));
        EXPECT_EQ(header->netmask, Ip("255.255.255.0"));
        // A broadcast addresses no single device, so the MAC field is all zero.
        EXPECT_EQ(header->mac, corva::MacAddress{});
    }

    ASSERT_EQ(CV_SendCommand(nullptr, CV_TRANSPORT_BROADCAST, nullptr, 5, nullptr, 0, nullptr), CV_SEND_OK);
    // The first Collect already took the standard datagrams, so only the second broadcast is
    // counted here.
    heard = Collect({{kNewerA, 1}, {kNewerB, 1}});
    ASSERT_EQ(heard.size(), 2u) << Who(heard);
    EXPECT_EQ(heard[kNewerA].size(), 1u);
    EXPECT_EQ(heard[kNewerB].size(), 1u);
    EXPECT_EQ(heard[kNewerA].at(0).FromAddress(), "192.0.2.1");
    EXPECT_EQ(heard[kNewerB].at(0).FromAddress(), "198.51.100.1");
    EXPECT_EQ(heard[kNewerA].at(0).Get("port"), "6310");
}

TEST_F(Senders, MulticastCopiesCarryTheGroupHeaderFields)
{
    ASSERT_EQ(CV_SendRequest(nullptr, CV_TRANSPORT_MULTICAST, nullptr, CV_StandardMagic.word1, CV_StandardMagic.word2,
                             5, 0, 0, nullptr, 0),
              CV_SEND_OK);
    ASSERT_EQ(CV_SendCommand(nullptr, CV_TRANSPORT_MULTICAST, nullptr, 5, nullptr, 0, nullptr), CV_SEND_OK);
    auto heard = Collect({{kStandardA, 1}, {kStandardB, 1}, {kNewerA, 1}, {kNewerB, 1}});
    ASSERT_EQ(heard.size(), 4u) << Who(heard);
    for (const char* ip : {kStandardA, kStandardB}) {
        SCOPED_TRACE(ip);
        ASSERT_EQ(heard[ip].size(), 1u) << Who(heard);
        EXPECT_EQ(heard[ip][0].Get("to"), "224.0.1.255");
        EXPECT_EQ(heard[ip][0].Get("port"), "6172");
        const auto header = CV_ReadStandardHeader(heard[ip][0].bytes());
        ASSERT_TRUE(header);
        // Unlike in a broadcast, these fields hold fixed values and not the adapter's, so the
        // copies on both subnets carry the same ones.
        EXPECT_EQ(header->interfaceAddress, CV_MULTICAST_HEADER_ADDRESS);
        EXPECT_EQ(header->netmask, CV_MULTICAST_HEADER_NETMASK);
    }
    for (const char* ip : {kNewerA, kNewerB}) {
        SCOPED_TRACE(ip);
        ASSERT_EQ(heard[ip].size(), 1u) << Who(heard);
        // The newer devices use a group and port of their own, so each kind hears just one of the
        // two requests.
        EXPECT_EQ(heard[ip][0].Get("to"), "224.0.1.239");
        EXPECT_EQ(heard[ip][0].Get("port"), "6312");
    }
}

TEST_F(Senders, DirectedBroadcastReachesTheOffLinkSubnetFromEachAdapter)
{
    CNetAppliance subnetC;
    // The subnet's broadcast address stands in the device object; no MAC is set, as no single
    // device is meant.
    subnetC.IpAddress = Ip("203.0.113.255");
    ASSERT_EQ(CV_SendRequest(nullptr, CV_TRANSPORT_SECOND_UNICAST, &subnetC, CV_StandardMagic.word1,
                             CV_StandardMagic.word2, 5, 0, 0, nullptr, 0),
              CV_SEND_OK);
    const auto heard = Collect({{kStandardC, 2}});
    ASSERT_EQ(heard.size(), 1u) << Who(heard);
    const std::vector<Heard>& c = heard.at(kStandardC);
    ASSERT_EQ(c.size(), 2u) << Who(heard);
    // A set, because the two copies may arrive in either order; two from the same adapter would
    // collapse into one entry and fail the comparison.
    std::set<std::string> from;
    for (const Heard& h : c) {
        EXPECT_EQ(h.Get("to"), "203.0.113.255");
        from.insert(h.FromAddress());
    }
    EXPECT_EQ(from, (std::set<std::string>{"192.0.2.1", "198.51.100.1"}));
}

TEST_F(Senders, EncryptedRequestOpensOnTheDeviceWithTheRightPasswordOnly)
{
    CNetAppliance newer;
    Identify(newer, kNewerA);
    // 47 is not a multiple of 16, so the size check below also shows that encryption adds no
    // padding.
    Bytes payload(47, 0);
    // The guard word fills bytes 0 to 3 in little-endian order, and bytes 4 to 11 stay zero. The
    // letters start at byte 12 with 'm' and wrap from 'z' to 'a' at byte 26.
    corva::setLe32(payload, 0, CMD_GUARD_WORD);
    for (size_t i = 12; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>('a' + i % 26);

    ASSERT_EQ(CV_SetDeviceKey(&newer, kPassword), CV_SEND_OK);
    ASSERT_EQ(CV_SendSecureCommand(ethA_, TRANSPORT_KIND_SAME_SUBNET, &newer, 200, payload.data(), payload.size()),
              CV_SEND_OK);
    auto heard = Collect({{kNewerA, 1}});
    ASSERT_EQ(heard.size(), 1u) << Who(heard);
    const Heard& right = heard.at(kNewerA).at(0);
    // 32 hex digits are 16 bytes; the datagram must not go out with an all-zero iv.
    EXPECT_NE(right.Get("iv"), std::string(32, '0'));
    const Bytes datagram = right.bytes();
    ASSERT_EQ(datagram.size(), CV_HEADER_LENGTH + payload.size());
    EXPECT_NE(Bytes(datagram.begin() + CV_HEADER_LENGTH, datagram.end()), payload) << "sent in the clear";
    EXPECT_EQ(FromHex(right.Get("plain")), payload);
    EXPECT_EQ(right.Get("guard"), "1");

    // Only the sender's key changes; the device keeps its password. Sending still succeeds, and
    // the mismatch shows only in what the device decrypts.
    ASSERT_EQ(CV_SetDeviceKey(&newer, "wrong"), CV_SEND_OK);
    ASSERT_EQ(CV_SendSecureCommand(ethA_, TRANSPORT_KIND_SAME_SUBNET, &newer, 200, payload.data(), payload.size()),
              CV_SEND_OK);
    heard = Collect({{kNewerA, 1}});
    const Heard& wrong = heard.at(kNewerA).at(0);
    EXPECT_NE(FromHex(wrong.Get("plain")), payload);
    EXPECT_EQ(wrong.Get("guard"), "0");
}

}  // namespace
