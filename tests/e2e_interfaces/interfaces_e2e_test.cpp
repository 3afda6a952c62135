// Library start-up, sends on every path and the receive pass, on the private test network:
// a host with two adapters (ethA 192.0.2.1/24, ethB 198.51.100.1/24), simulated devices on
// both subnets and on subnet C behind a router.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/adapters.h"
#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "log_capture.h"

namespace {

using std::chrono::milliseconds;
using e2e::Env;
using e2e::FindInterface;
using e2e::SendFromNamespace;

uint32_t Ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

const uint32_t kHostA = Ip("192.0.2.1");
const uint32_t kHostB = Ip("198.51.100.1");

// The listing includes the descriptor that opendir itself holds, so the number is one higher than
// what the rest of the process has open. That extra one is there on each call and cancels out when
// two counts are compared. Returns -1 when the directory cannot be opened.
int OpenFdCount()
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

// The standard discovery request as the library's senders build it.
std::vector<uint8_t> StandardDiscovery(uint32_t interfaceAddress, uint32_t netmask)
{
    // The whole packet is just the header, whose length the send tests see as 44 bytes. Bytes the
    // header writer leaves alone stay zero.
    std::vector<uint8_t> p(CV_HEADER_LENGTH, 0);
    CV_StandardHeader h;
    // Read at call time, so build the packet after CV_Init: the start-up test expects the tag to
    // hold the process id by then.
    h.senderTag = CV_SenderTag;
    h.command = 1;
    h.familyId = 0xFFFFFFFFu;
    h.deviceId = 0xFFFFFFFFu;
    h.interfaceAddress = interfaceAddress;
    h.netmask = netmask;
    EXPECT_TRUE(CV_WriteStandardHeader(h, p));
    return p;
}

// Carries no interface address or netmask, unlike the standard request, so one packet built once
// can be sent from both adapters.
std::vector<uint8_t> TarnholmDiscovery()
{
    std::vector<uint8_t> p(CV_HEADER_LENGTH, 0);
    CV_TarnholmHeader h;
    h.command = 1;
    EXPECT_TRUE(CV_WriteTarnholmHeader(h, p));
    return p;
}

// One packet as the observer saw it, copied out so that a test can check it after the receive
// buffer is gone. The source is in host byte order, like the result of Ip.
struct Reply {
    std::string intf;
    uint32_t source = 0;
    int receiveKind = -1;
    int packetKind = -1;
    uint16_t command = 0;
};

// The library keeps its state in globals, so SetUp and TearDown put the switches and the observer
// back around each test. CV_Init is left to the tests, because they differ in its arguments and in
// what must be in place before it.
class Network : public ::testing::Test {
protected:
    // Runs once for the suite, so the devices and what they have heard carry over from test to
    // test. Outside the network it just returns; the skip itself is reported by SetUp.
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        testlog::Path();
        // Each subnet gets one standard device ending in .10 and one newer-platform device ending
        // in .11. The path test picks its expected device by that pattern, and kDevices must list
        // the same addresses.
        e2e::AddSimDevices({
            {'a', "add ip=192.0.2.10 family=2048 device=1 burst=off"},
            {'a', "add ip=192.0.2.11 family=2072 device=7 platform=newer"},
            {'b', "add ip=198.51.100.10 family=2048 device=2 burst=off"},
            {'b', "add ip=198.51.100.11 family=2072 device=8 platform=newer"},
            {'c', "add ip=203.0.113.10 family=2048 device=3 burst=off"},
            {'c', "add ip=203.0.113.11 family=2072 device=9 platform=newer"},
        });
    }

    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, so CV_Cleanup is
        // also called when CV_Init was not.
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        // CV_Init acts on these switches, so they have to be set before a test calls it.
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_TRUE(sims_["a"].Connect(std::getenv("QV_SIM_A")));
        ASSERT_TRUE(sims_["b"].Connect(std::getenv("QV_SIM_B")));
        ASSERT_TRUE(sims_["c"].Connect(std::getenv("QV_SIM_C")));
        // The lambda holds `this` and appends to replies_ without a lock, so packets have to be
        // received on the test's own thread, through Pump, and the observer must be gone before
        // the fixture is.
        CV_ReceivedPacketObserver = [this](const uint8_t* b, size_t n, CNetInterface* intf,
                                           const corva::DatagramSource& s, int receiveKind, int packetKind) {
            Reply r;
            r.intf = intf ? intf->name : "";
            r.source = s.address;
            r.receiveKind = receiveKind;
            r.packetKind = packetKind;
            const corva::ConstByteSpan bytes(b, n);
            // The command is big-endian at offset 8 in a Tarnholm header and is read at offset 10
            // for every other kind: bytes 80 01 there give 0x8001. The tests do not check this
            // value for the programming packet.
            r.command = packetKind == CV_PACKET_TARNHOLM ? corva::be16(bytes, 8) : corva::be16(bytes, 10);
            replies_.push_back(r);
        };
    }

    void TearDown() override
    {
        // Cleared before the clean-up, so that nothing can call into a fixture that is about to be
        // destroyed.
        CV_ReceivedPacketObserver = nullptr;
        CV_Cleanup();
        CV_EphemeralPorts = false;
    }

    // Receives like the reply thread until `enough` holds or the time is up, then a
    // little longer to catch anything that should not have come.
    void Pump(const std::function<bool()>& enough, milliseconds limit = milliseconds(5000),
              milliseconds settle = milliseconds(150))
    {
        // Running out of time is not reported here, so the caller has to check replies_ or a
        // counter afterwards.
        e2e::PumpAndSettle(enough, limit, settle);
    }

    // What each simulated device heard since the last call ("received ... clear").
    std::map<std::string, std::vector<std::string>> TakeHeard()
    {
        // A device that heard nothing gets no entry, so callers must use find and treat a missing
        // key as zero. As the command also clears the device's record, calling this and ignoring
        // the result is how a test discards earlier traffic.
        std::map<std::string, std::vector<std::string>> heard;
        for (const char* ip : kDevices) {
            const std::string lan = LanOf(ip);
            const std::string r = sims_[lan].Command(std::string("received mac=") + MacOf(ip) + " clear");
            EXPECT_TRUE(devsim::Client::IsOk(r)) << r;
            std::istringstream words(r);
            std::string w;
            words >> w >> w;  // "ok" and the count
            while (words >> w)
                heard[ip].push_back(w);
        }
        return heard;
    }

    static std::string LanOf(const std::string& ip)
    {
        // rfind with position 0 matches only at the start of the text, so it works as a prefix
        // test. An address on neither adapter's subnet counts as lan "c", for instance
        // 203.0.113.10.
        return ip.rfind("192.0.2.", 0) == 0 ? "a" : ip.rfind("198.51.100.", 0) == 0 ? "b" : "c";
    }
    static std::string MacOf(const std::string& ip)
    {
        const uint32_t a = Ip(ip.c_str());
        char text[32];
        std::snprintf(text, sizeof text, "02:51:%02x:%02x:%02x:%02x", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                      a & 0xFF);
        return text;
    }

    static constexpr const char* kDevices[] = {"192.0.2.10", "192.0.2.11", "198.51.100.10",
                                               "198.51.100.11", "203.0.113.10", "203.0.113.11"};

    std::map<std::string, devsim::Client> sims_;
    std::vector<Reply> replies_;
};

TEST_F(Network, InitOpensEverySocketOnBothAdapters)
{
    // Taken before CV_Init, so that a line logged by an earlier test cannot satisfy the checks
    // below.
    const size_t mark = testlog::Mark();
    ASSERT_EQ(CV_Init(true, true), 0);
    ASSERT_EQ(CV_InterfaceList.size(), 2u);
    for (const auto& [name, address] : {std::pair<std::string, uint32_t>{"ethA", kHostA}, {"ethB", kHostB}}) {
        CNetInterface* intf = FindInterface(name);
        ASSERT_NE(intf, nullptr) << name;
        EXPECT_EQ(intf->description, name);
        EXPECT_TRUE(intf->up && intf->enabled && !intf->down);
        EXPECT_EQ(intf->address, address);
        EXPECT_EQ(intf->netmask, 0xFFFFFF00u);
        for (int s = 0; s < CV_SOCKET_COUNT; ++s)
            EXPECT_TRUE(intf->sockets[s].IsOpen()) << name << " socket " << s;
        // The unicast sockets are bound to the adapter's own address, which is what lets ethA and
        // ethB both hold the same fixed port.
        EXPECT_EQ(intf->sockets[CV_SOCKET_V1_UNICAST].LocalAddress(), address);
        EXPECT_EQ(intf->sockets[CV_SOCKET_V1_UNICAST].LocalPort(), CV_PORT_V1_UNICAST);
        EXPECT_EQ(intf->sockets[CV_SOCKET_V1_UNICAST2].LocalPort(), CV_PORT_V1_UNICAST2);
        EXPECT_EQ(intf->sockets[CV_SOCKET_V1_MULTICAST].LocalPort(), CV_PORT_V1_MULTICAST);
        EXPECT_EQ(intf->sockets[CV_SOCKET_V1_MULTICAST2].LocalPort(), CV_PORT_V1_MULTICAST2);
        // This socket has no fixed port to compare with; a non-zero number shows that it was
        // bound.
        EXPECT_NE(intf->sockets[CV_SOCKET_TRH_UNICAST].LocalPort(), 0);
        // Less than asked only where the kernel caps it; never nothing.
        EXPECT_GT(intf->receiveBufferGranted[CV_SOCKET_V1_UNICAST], 0u);
        EXPECT_LE(intf->receiveBufferGranted[CV_SOCKET_V1_UNICAST], CV_SOCKET_BUFFER_SIZE);
        EXPECT_TRUE(testlog::HasLine(mark, "   found network adapter " + name + " (" + name + ")"));
    }
    EXPECT_TRUE(testlog::HasLine(mark, "Windows performance counter frequency = 1000000000"));
    EXPECT_TRUE(testlog::HasLine(mark, "   IPv4 address: 192.0.2.1"));
    EXPECT_TRUE(testlog::HasLine(mark, "   IPv4 address: 198.51.100.1"));
    EXPECT_TRUE(testlog::HasLine(mark, "   Netmask:      255.255.255.0"));
    // Only the low 16 bits of the process id fit: process 70000 (0x11170) gives the tag 0x1170.
    EXPECT_EQ(CV_SenderTag, static_cast<uint16_t>(::getpid() & 0xFFFF));
}

// One discovery per path and adapter: only the devices of that adapter's subnet hear it,
// and their replies come in on that adapter, by the socket the path implies.
TEST_F(Network, DiscoveryOnEveryPathReachesOnlyThatAdaptersSubnet)
{
    ASSERT_EQ(CV_Init(true, true), 0);
    // One way of sending a discovery, with what it should lead to at both ends. The sender gets
    // the interface as an argument, so the same entry serves both adapters.
    struct Path {
        const char* name;
        bool newer;
        uint16_t devicePort;   // where the device heard it
        int receiveKind;       // how the reply arrived
        std::function<int(CNetInterface*)> send;
    };
    // The lambdas below capture this by reference, so it has to outlive the table.
    const std::vector<uint8_t> tarnholm = TarnholmDiscovery();
    const Path paths[] = {
        {"standard multicast 224.0.1.255", false, 6172, CV_RECEIVED_MULTICAST,
         [](CNetInterface* i) {
             // On the multicast path the header carries these fixed values in place of the
             // interface's address and netmask, which the broadcast paths send.
             const auto p = StandardDiscovery(CV_MULTICAST_HEADER_ADDRESS, CV_MULTICAST_HEADER_NETMASK);
             return i->SendMulticast(p.data(), p.size(), true);
         }},
        {"newer-platform multicast 224.0.1.239", true, 6312, CV_RECEIVED_MULTICAST,
         [&](CNetInterface* i) { return i->SendTarnholmMulticast(tarnholm.data(), tarnholm.size()); }},
        {"standard subnet broadcast", false, 6163, CV_RECEIVED_UNICAST,
         [](CNetInterface* i) {
             const auto p = StandardDiscovery(i->address, i->netmask);
             return i->SendTo(p.data(), p.size(), i->address | ~i->netmask, true);
         }},
        {"newer-platform subnet broadcast", true, 6310, CV_RECEIVED_UNICAST,
         [&](CNetInterface* i) {
             return i->SendToTarnholm(tarnholm.data(), tarnholm.size(), i->address | ~i->netmask);
         }},
        {"standard 255.255.255.255", false, 6163, CV_RECEIVED_UNICAST,
         [](CNetInterface* i) {
             const auto p = StandardDiscovery(i->address, i->netmask);
             return i->SendTo(p.data(), p.size(), corva::kLimitedBroadcast, true);
         }},
        {"newer-platform 255.255.255.255", true, 6310, CV_RECEIVED_UNICAST,
         [&](CNetInterface* i) {
             return i->SendToTarnholm(tarnholm.data(), tarnholm.size(), corva::kLimitedBroadcast);
         }},
    };
    // Discards what the devices heard in earlier tests, since the counts below must cover one send
    // only.
    TakeHeard();
    for (const Path& path : paths) {
        for (const std::string name : {"ethA", "ethB"}) {
            SCOPED_TRACE(std::string(path.name) + " on " + name);
            CNetInterface* intf = FindInterface(name);
            ASSERT_NE(intf, nullptr);
            const std::string device = name == "ethA" ? (path.newer ? "192.0.2.11" : "192.0.2.10")
                                                      : (path.newer ? "198.51.100.11" : "198.51.100.10");
            // The interface counters keep growing through all the rounds, so each round compares
            // against its own starting values.
            const uint32_t unicastBefore = intf->unicastPackets;
            const uint32_t multicastBefore = intf->multicastPackets;
            replies_.clear();
            ASSERT_EQ(path.send(intf), 44);
            // Returns after the first reply plus the settle time, which gives a duplicate or a
            // reply from a wrong device the chance to show up and break the count of one.
            Pump([&] { return !replies_.empty(); });

            ASSERT_EQ(replies_.size(), 1u);
            const Reply& r = replies_[0];
            EXPECT_EQ(r.intf, name);
            EXPECT_EQ(corva::AddressToText(r.source), device);
            EXPECT_EQ(r.receiveKind, path.receiveKind);
            EXPECT_EQ(r.packetKind, path.newer ? CV_PACKET_TARNHOLM : CV_PACKET_STANDARD_NETWORK);
            EXPECT_EQ(r.command, 0x8001);  // read after unscrambling
            if (path.receiveKind == CV_RECEIVED_MULTICAST) {
                EXPECT_EQ(intf->multicastPackets - multicastBefore, 1u);
            } else {
                EXPECT_EQ(intf->unicastPackets - unicastBefore, 1u);
            }

            // Checks this round and at the same time empties the records for the next one.
            const auto heard = TakeHeard();
            for (const char* ip : kDevices) {
                const auto it = heard.find(ip);
                const size_t count = it == heard.end() ? 0 : it->second.size();
                if (ip == device) {
                    ASSERT_EQ(count, 1u) << ip;
                    EXPECT_NE(it->second[0].find("port=" + std::to_string(path.devicePort) + ","),
                              std::string::npos)
                        << it->second[0];
                    EXPECT_NE(it->second[0].find(",from=" + corva::AddressToText(intf->address) + ":"),
                              std::string::npos)
                        << it->second[0];
                } else {
                    // Covers the other device on the same subnet too, which speaks the other
                    // protocol, and both devices behind the router.
                    EXPECT_EQ(count, 0u) << ip << " heard it: " << (count ? it->second[0] : "");
                }
            }
        }
    }
}

TEST_F(Network, PortHeldOnTheAddressGivesMinusThreeAndEphemeralPortsGoBesideIt)
{
    corva::UdpSocket holder;
    ASSERT_TRUE(holder.Open());
    // Only ethB's port is taken, yet the whole start-up is expected to fail: -3 is the result of
    // CV_Init, while the -9 for the single interface shows up just in the log.
    ASSERT_TRUE(holder.Bind(kHostB, CV_PORT_V1_UNICAST));
    const size_t mark = testlog::Mark();
    EXPECT_EQ(CV_Init(true, true), -3);
    EXPECT_TRUE(testlog::HasLine(mark, "CV_Init: failure code -9 initializing IPv4 sockets on interface ethB"))
        << testlog::Since(mark);
    // The failed start is cleaned up before the next CV_Init, so the second attempt begins with no
    // sockets left over from the first.
    EXPECT_EQ(CV_Cleanup(), 0);

    CV_EphemeralPorts = true;
    ASSERT_EQ(CV_Init(true, true), 0);
    CNetInterface* intf = FindInterface("ethB");
    ASSERT_NE(intf, nullptr);
    EXPECT_NE(intf->sockets[CV_SOCKET_V1_UNICAST].LocalPort(), CV_PORT_V1_UNICAST);
    // This port was not held by anyone; the switch moves both unicast sockets off their fixed
    // ports, not just the one in conflict. The group port below stays fixed, because group senders
    // address it by number.
    EXPECT_NE(intf->sockets[CV_SOCKET_V1_UNICAST2].LocalPort(), CV_PORT_V1_UNICAST2);
    EXPECT_EQ(intf->sockets[CV_SOCKET_V1_MULTICAST].LocalPort(), CV_PORT_V1_MULTICAST);
}

// A second copy of a program: the fixed unicast ports are taken, the group ports are shared.
TEST_F(Network, SecondProgramCopyGetsMinusThreeUnlessEphemeral)
{
    // One pipe brings the child's CV_Init result to the parent, the other tells the child when to
    // let go of its ports. Without this handshake the parent could try its own start before the
    // child holds them.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it does not go on to run the remaining tests or the
    // parent's exit handlers.
    if (pid == 0) {
        CV_ReceivedPacketObserver = nullptr;
        // One byte is enough for the small results of CV_Init, and the signed type keeps -3 as -3.
        const int8_t rc = static_cast<int8_t>(CV_Init(true, true));
        (void)!::write(toParent[1], &rc, 1);
        char go = 0;
        (void)!::read(toChild[0], &go, 1);
        CV_Cleanup();
        ::_exit(0);
    }
    // Starts as 1 so that a value that was not read cannot pass for the success code 0.
    int8_t first = 1;
    ASSERT_EQ(::read(toParent[0], &first, 1), 1);
    EXPECT_EQ(first, 0);

    EXPECT_EQ(CV_Init(true, true), -3);
    EXPECT_EQ(CV_Cleanup(), 0);
    CV_EphemeralPorts = true;
    // The child is still running with its group sockets open, so success here also shows that the
    // group ports can be shared between processes.
    EXPECT_EQ(CV_Init(true, true), 0);

    const char go = 1;
    (void)!::write(toChild[1], &go, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

TEST_F(Network, LoopbackOnlyMachineHasNoInterface)
{
    // unshare changes the network of the calling process, so it is done in a child and the test
    // program keeps its adapters.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A new network namespace contains nothing but a loopback device. Creating one needs
        // privileges, so exit code 77 tells the parent to skip instead of fail.
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        const int rc = CV_Init(true, true);
        // Looked at before CV_Cleanup, which empties the interface list itself and would make the
        // check meaningless.
        const bool empty = CV_AdapterTable.empty() && CV_InterfaceList.empty();
        CV_Cleanup();
        ::_exit(rc == -1 && empty ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so that case has to fail before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no new network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Network, CleanupClosesEverySocket)
{
    const int before = OpenFdCount();
    ASSERT_EQ(CV_Init(true, true), 0);
    // Two adapters with CV_SOCKET_COUNT sockets each. The sum is exact, so it also fails if
    // CV_Init leaves any other descriptor open.
    EXPECT_EQ(OpenFdCount(), before + 2 * CV_SOCKET_COUNT);
    EXPECT_EQ(CV_Cleanup(), 0);
    EXPECT_EQ(OpenFdCount(), before);
    EXPECT_TRUE(CV_InterfaceList.empty());
}

TEST_F(Network, UnicastOffOpensOnlyTheGroupSockets)
{
    ASSERT_EQ(CV_Init(false, true), 0);
    CNetInterface* intf = FindInterface("ethA");
    ASSERT_NE(intf, nullptr);
    EXPECT_FALSE(intf->sockets[CV_SOCKET_V1_UNICAST].IsOpen());
    EXPECT_FALSE(intf->sockets[CV_SOCKET_V1_UNICAST2].IsOpen());
    EXPECT_FALSE(intf->sockets[CV_SOCKET_TRH_UNICAST].IsOpen());
    EXPECT_TRUE(intf->sockets[CV_SOCKET_V1_MULTICAST].IsOpen());
    EXPECT_TRUE(intf->sockets[CV_SOCKET_V1_MULTICAST2].IsOpen());
    EXPECT_TRUE(intf->sockets[CV_SOCKET_TRH_MULTICAST].IsOpen());
    const auto p = StandardDiscovery(intf->address, intf->netmask);
    // With no unicast socket open, a send to a single device has to report -1.
    EXPECT_EQ(intf->SendTo(p.data(), p.size(), Ip("192.0.2.10"), true), -1);
    // The group path still works.
    const auto m = StandardDiscovery(CV_MULTICAST_HEADER_ADDRESS, CV_MULTICAST_HEADER_NETMASK);
    replies_.clear();
    ASSERT_EQ(intf->SendMulticast(m.data(), m.size(), true), 44);
    Pump([&] { return !replies_.empty(); }, milliseconds(5000), milliseconds(0));
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(corva::AddressToText(replies_[0].source), "192.0.2.10");
    // Drops what the devices heard here, so that it does not stay in their records for a later
    // test.
    TakeHeard();
}

// The interface's own packets are ignored; the same packet from the network is taken.
TEST_F(Network, OwnAddressIsIgnoredOnEveryUnicastSocket)
{
    ASSERT_EQ(CV_Init(true, true), 0);
    CNetInterface* intf = FindInterface("ethA");
    ASSERT_NE(intf, nullptr);
    std::vector<uint8_t> reply(60, 0);
    CV_StandardHeader h;
    h.command = 0x8001;
    h.familyId = 2048;
    h.deviceId = 1;
    ASSERT_TRUE(CV_WriteStandardHeader(h, reply));

    corva::UdpSocket own;
    ASSERT_TRUE(own.Open());
    // Port 0 lets the kernel choose, so the sender has the adapter's address without competing for
    // one of the library's ports.
    ASSERT_TRUE(own.Bind(kHostA, 0));
    for (CV_SocketIndex s : {CV_SOCKET_V1_UNICAST, CV_SOCKET_V1_UNICAST2, CV_SOCKET_TRH_UNICAST})
        ASSERT_EQ(own.SendTo(reply.data(), reply.size(), kHostA, intf->sockets[s].LocalPort()), 60);
    // Ignored packets do not reach replies_, so the wait watches the own-packet counter: one
    // packet for each of the three unicast sockets.
    Pump([] { return CV_OwnPacketCount >= 3; }, milliseconds(5000), milliseconds(50));
    EXPECT_EQ(CV_OwnPacketCount.load(), 3u);
    EXPECT_TRUE(replies_.empty());
    // Ignored packets must not count as traffic of the interface either, which is why the later
    // total is exactly 1.
    EXPECT_EQ(intf->unicastPackets.load(), 0u);

    // From lan A's own address (not the host's), through ethA.
    ASSERT_EQ(SendFromNamespace(Env("QV_NS_LAN_A"), Ip("192.0.2.2"), kHostA, CV_PORT_V1_UNICAST, {reply}), 0);
    Pump([&] { return !replies_.empty(); }, milliseconds(5000), milliseconds(0));
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].intf, "ethA");
    EXPECT_EQ(corva::AddressToText(replies_[0].source), "192.0.2.2");
    EXPECT_EQ(intf->unicastPackets.load(), 1u);
}

// Group traffic from the network: each group socket of the adapter it arrived on takes the
// groups it joined, and only those.
TEST_F(Network, GroupTrafficReachesOnlyTheJoinedSocketsOfThatAdapter)
{
    ASSERT_EQ(CV_Init(true, true), 0);
    std::vector<uint8_t> standard(60, 0);
    CV_StandardHeader h;
    h.command = 0x8001;
    h.familyId = 2048;
    h.deviceId = 4;
    ASSERT_TRUE(CV_WriteStandardHeader(h, standard));
    // ScramblePacket works in place, so it gets a copy. The programming packet below is sent as it
    // was written.
    std::vector<uint8_t> scrambled = standard;
    ScramblePacket(scrambled.data(), scrambled.size());
    std::vector<uint8_t> programming(60, 0);
    CV_ProgrammingHeader ph;
    ph.command = 1;
    ASSERT_TRUE(CV_WriteProgrammingHeader(ph, programming));

    // Another socket on this host joins a group on ethA; the library's sockets, bound to
    // any address on the same port, must still not see that group.
    corva::UdpSocket other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.SetReuseAddress(true));
    ASSERT_TRUE(other.Bind(0, 40123));
    // On Linux a socket bound to any address receives, by default, every group joined by anyone on
    // the host that matches its port. This join creates that situation for the library's sockets;
    // port 40123 itself plays no part in it.
    ASSERT_TRUE(other.JoinGroup(Ip("224.0.1.77"), kHostA, FindInterface("ethA")->ifindex));

    const std::string lanA = Env("QV_NS_LAN_A");
    const uint32_t from = Ip("192.0.2.2");
    // The unjoined group goes first: if it leaked through, it would show up as an extra reply and
    // break the count of two.
    ASSERT_EQ(SendFromNamespace(lanA, from, Ip("224.0.1.77"), CV_PORT_V1_MULTICAST, {scrambled}), 0);
    ASSERT_EQ(SendFromNamespace(lanA, from, Ip("224.0.1.254"), CV_PORT_V1_MULTICAST, {scrambled}), 0);
    ASSERT_EQ(SendFromNamespace(lanA, from, Ip("224.0.1.252"), CV_PORT_V1_MULTICAST2, {programming}), 0);
    Pump([&] { return replies_.size() >= 2; });

    ASSERT_EQ(replies_.size(), 2u);
    EXPECT_EQ(replies_[0].intf, "ethA");
    EXPECT_EQ(replies_[0].receiveKind, CV_RECEIVED_MULTICAST);
    EXPECT_EQ(replies_[0].packetKind, CV_PACKET_STANDARD_NETWORK);  // always unscrambled here
    EXPECT_EQ(replies_[0].command, 0x8001);
    EXPECT_EQ(replies_[1].intf, "ethA");
    // This packet came in through a group socket but is reported as unicast, while
    // multicastPackets below still counts it. The kind given to the observer and the counter
    // therefore do not have to agree.
    EXPECT_EQ(replies_[1].receiveKind, CV_RECEIVED_UNICAST);
    EXPECT_EQ(replies_[1].packetKind, CV_PACKET_PROGRAMMING_NETWORK);  // as received
    EXPECT_EQ(FindInterface("ethA")->multicastPackets.load(), 2u);
    EXPECT_EQ(FindInterface("ethB")->multicastPackets.load(), 0u);
}

TEST_F(Network, GarbageFromTheNetworkIsDroppedWithTheLogLine)
{
    ASSERT_EQ(CV_Init(true, true), 0);
    CNetInterface* intf = FindInterface("ethB");
    ASSERT_NE(intf, nullptr);
    const size_t mark = testlog::Mark();
    // The size is part of the expected log line, so the two have to change together.
    const std::vector<uint8_t> garbage(37, 0x9C);
    std::vector<uint8_t> good(50, 0);
    CV_StandardHeader h;
    h.command = 0x8005;
    ASSERT_TRUE(CV_WriteStandardHeader(h, good));
    ScramblePacket(good.data(), good.size());
    // The garbage ends the read loop of its pass; the good packet behind it comes next pass.
    ASSERT_EQ(SendFromNamespace(Env("QV_NS_LAN_B"), Ip("198.51.100.2"), kHostB, CV_PORT_V1_UNICAST,
                                {garbage, good}),
              0);
    Pump([&] { return !replies_.empty(); }, milliseconds(5000), milliseconds(0));
    EXPECT_TRUE(testlog::HasLine(mark, "[ethB] recvfrom got a non-quorvane packet, size=37")) << testlog::Since(mark);
    EXPECT_EQ(CV_DroppedPacketCount.load(), 1u);
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].command, 0x8005);
    // Only the good packet is counted here; the garbage appears in CV_DroppedPacketCount instead.
    EXPECT_EQ(intf->unicastPackets.load(), 1u);
}

}  // namespace
