// The discovery workers on the private test network: a host with two adapters (ethA
// 192.0.2.1/24, ethB 198.51.100.1/24), simulated devices on both subnets and on subnet C
// (203.0.113.0/24) behind a router, off-link for the host. A device on C is found only by
// a directed broadcast, a host list or an address range, never by the local-subnet
// discovery. "Found" means its discovery reply reached the host's receive pass.
#include <arpa/inet.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "log_capture.h"

namespace {

using std::chrono::milliseconds;
using e2e::Env;

// Network order, as the lists keep addresses.
uint32_t Net(const char* text)
{
    // Zeroed first because text that does not parse leaves it untouched. The failed expectation
    // does not end the test, so the caller then goes on with 0.
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

const char* const kStandardA = "192.0.2.10";
const char* const kStandardB = "198.51.100.10";
const char* const kStandardC = "203.0.113.10";
const char* const kNewerC = "203.0.113.11";
// TakeHeard asks only the devices listed here, so a device added to the suite must be listed too
// or its traffic goes unseen.
const char* const kDevices[] = {kStandardA, kStandardB, kStandardC, kNewerC};

// One announcement (reply 0x8001) that reached the host.
struct Announcement {
    std::string from;
    bool newer = false;
};

// A test starts one worker from workers_ and judges it from two sides: the announcements the
// receive observer collects, and the datagrams the simulated devices say they heard. The devices
// are added once for the suite; the host side is set up again for each test.
class WorkersOnNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // This runs before SetUp can skip a test, so it needs its own check for the network.
        if (!e2e::InNetwork())
            return;
        testlog::Path();
        e2e::AddSimDevices({
            {'a', std::string("add ip=") + kStandardA + " family=2048 device=1 burst=off"},
            {'b', std::string("add ip=") + kStandardB + " family=2048 device=2 burst=off"},
            {'c', std::string("add ip=") + kStandardC + " family=2048 device=3 burst=off"},
            {'c', std::string("add ip=") + kNewerC + " family=2072 device=9 platform=newer"},
        });
    }

    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip or a fatal assertion here, so TearDown has
        // to cope with a partly built fixture.
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        for (const char* lan : {"a", "b", "c"}) {
            const std::string var = std::string("QV_SIM_") + static_cast<char>(lan[0] - 'a' + 'A');
            ASSERT_TRUE(sims_[lan].Connect(std::getenv(var.c_str())));
        }
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        // The event is shared by the whole program and stops workers, so one left set by an
        // earlier test would end this test's worker early.
        CV_ExitEvent.ResetEvent();
        ASSERT_EQ(CV_Init(true, true), 0);
        // The lambda holds a pointer to this fixture, so TearDown must remove it before the
        // fixture is destroyed.
        CV_ReceivedPacketObserver = [this](const uint8_t* b, size_t n, CNetInterface*, const corva::DatagramSource& s,
                                           int, int packetKind) {
            const corva::ConstByteSpan bytes(b, n);
            const bool newer = packetKind == CV_PACKET_TARNHOLM;
            // Both command offsets lie inside the header, so this check has to come before the
            // read below.
            if (n < CV_HEADER_LENGTH)
                return;
            const uint16_t command = newer ? corva::be16(bytes, 8) : corva::be16(bytes, 10);
            if (command != 0x8001)
                return;
            std::lock_guard lock(mutex_);
            announcements_.push_back({corva::AddressToText(s.address), newer});
        };
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its
        // own terminating zero. Each test gets a fresh folder.
        const std::string base = Env("QV_E2E_DIR") + "/lists.XXXXXX";
        std::vector<char> folder(base.begin(), base.end());
        folder.push_back('\0');
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder.data();
        // The tests save their lists under this same folder and name. If the two differ, a worker
        // starts without the entries the test wrote.
        workers_.SetListLocation(folder_, "Trawlmark");
        // The simulated devices outlive a test, so what they heard earlier is dropped here.
        TakeHeard();
    }

    void TearDown() override
    {
        // The order matters: the event tells workers to end, JoinAll waits for them, and only then
        // go the observer and the interfaces they may still be using. The reset leaves the event
        // clear for the next test.
        CV_ExitEvent.Set();
        workers_.JoinAll();
        CV_ReceivedPacketObserver = nullptr;
        CV_Cleanup();
        CV_ExitEvent.ResetEvent();
    }

    // Receives like the reply thread until `enough` holds or the time is up, then a
    // little longer to catch anything that should not have come.
    void Pump(const std::function<bool()>& enough, milliseconds limit = milliseconds(8000),
              milliseconds settle = milliseconds(200))
    {
        e2e::PumpAndSettle(enough, limit, settle);
    }

    // The addresses whose announcement (of the given kind) reached the host.
    std::set<std::string> Found(bool newer = false)
    {
        std::lock_guard lock(mutex_);
        std::set<std::string> from;
        for (const Announcement& a : announcements_)
            if (a.newer == newer)
                from.insert(a.from);
        return from;
    }
    bool FoundFrom(const char* ip, bool newer = false) { return Found(newer).count(ip) > 0; }
    bool AnyFromSubnetC()
    {
        // Looks at both kinds of announcement, unlike Found. The mutex is not recursive, so Found
        // must not be called while it is held.
        std::lock_guard lock(mutex_);
        for (const Announcement& a : announcements_)
            if (a.from.rfind("203.0.113.", 0) == 0)
                return true;
        return false;
    }

    static std::string LanOf(const std::string& ip)
    {
        return ip.rfind("192.0.2.", 0) == 0 ? "a" : ip.rfind("198.51.100.", 0) == 0 ? "b" : "c";
    }
    static std::string MacOf(const std::string& ip)
    {
        in_addr a{};
        ::inet_pton(AF_INET, ip.c_str(), &a);
        const uint32_t h = ntohl(a.s_addr);
        char text[32];
        std::snprintf(text, sizeof text, "02:51:%02x:%02x:%02x:%02x", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF,
                      h & 0xFF);
        return text;
    }

    // The destination ("to=") of every datagram each device heard since the last call.
    std::map<std::string, std::vector<std::string>> TakeHeard()
    {
        // A device that heard nothing gets no entry at all, which is why the tests ask with
        // count() before using at().
        std::map<std::string, std::vector<std::string>> heard;
        for (const char* ip : kDevices) {
            const std::string r = sims_[LanOf(ip)].Command("received mac=" + MacOf(ip) + " clear");
            EXPECT_TRUE(devsim::Client::IsOk(r)) << r;
            std::istringstream words(r);
            std::string w;
            words >> w >> w;  // "ok" and the count
            while (words >> w) {
                // Takes the text between "to=" and the next comma. With no comma the length is
                // huge and substr stops at the end of the word; with no "to=" the whole word is
                // kept, so a comparison fails visibly.
                const size_t to = w.find("to=");
                heard[ip].push_back(to == std::string::npos ? w : w.substr(to + 3, w.find(',', to) - to - 3));
            }
        }
        return heard;
    }

    static bool Done(const DiscoveryWorker& r) { return r.done.load(); }

    std::map<std::string, devsim::Client> sims_;
    std::mutex mutex_;
    std::vector<Announcement> announcements_;
    std::string folder_;
    DiscoveryWorkers workers_;
};

TEST_F(WorkersOnNetwork, DirectedBroadcastFindsTheDevicesBehindTheRouter)
{
    CIPSubnetList file(folder_, "Trawlmark");
    file.AddSubnet(Net("203.0.113.0"), Net("255.255.255.0"));
    ASSERT_EQ(file.Save(), 0);
    ASSERT_TRUE(StartSubnetBroadcastWorker(workers_.subnets));
    EXPECT_EQ(workers_.subnets.total, 1u);

    // Waiting for the worker alone is not enough, since replies can still be on their way when it
    // has sent its last packet.
    Pump([&] { return Done(workers_.subnets) && FoundFrom(kStandardC) && FoundFrom(kNewerC, true); });
    EXPECT_TRUE(Done(workers_.subnets));
    EXPECT_FALSE(workers_.subnets.stopped);
    EXPECT_TRUE(FoundFrom(kStandardC));
    EXPECT_TRUE(FoundFrom(kNewerC, true));
    const auto heard = TakeHeard();
    ASSERT_TRUE(heard.count(kStandardC));
    for (const std::string& to : heard.at(kStandardC))
        EXPECT_EQ(to, "203.0.113.255");
    // The directed broadcast stays on subnet C.
    EXPECT_FALSE(heard.count(kStandardA));
    EXPECT_FALSE(heard.count(kStandardB));
}

TEST_F(WorkersOnNetwork, HostListFindsTheDevicesBehindTheRouter)
{
    CIPHostList file(folder_, "Trawlmark");
    // This copy of the list only writes the file, so its resolver finds nothing. The worker's own
    // list gets the table below.
    file.SetResolver([](const std::string&) { return std::optional<uint32_t>(); });
    file.AddHost(kStandardC);
    file.AddHost("clock-c.example");
    file.AddHost("nowhere.invalid");
    ASSERT_EQ(file.Save(), 0);
    // No name is looked up on any network: the list's resolver answers from a table.
    workers_.hosts.list.SetResolver([](const std::string& name) {
        return name == "clock-c.example" ? std::optional<uint32_t>(Net(kNewerC)) : std::nullopt;
    });
    ASSERT_TRUE(StartHostListWorker(workers_.hosts));
    EXPECT_EQ(workers_.hosts.total, 3u);

    Pump([&] { return Done(workers_.hosts) && FoundFrom(kStandardC) && FoundFrom(kNewerC, true); });
    EXPECT_TRUE(Done(workers_.hosts));
    // The name that does not resolve still counts as handled, so the count reaches 3 although only
    // two hosts can be reached.
    EXPECT_EQ(workers_.hosts.count, 3u);
    EXPECT_TRUE(FoundFrom(kStandardC));
    EXPECT_TRUE(FoundFrom(kNewerC, true));
    const auto heard = TakeHeard();
    ASSERT_TRUE(heard.count(kStandardC));
    for (const std::string& to : heard.at(kStandardC))
        EXPECT_EQ(to, kStandardC);
    EXPECT_FALSE(heard.count(kStandardA));
    EXPECT_FALSE(heard.count(kStandardB));
}

TEST_F(WorkersOnNetwork, AddressRangeFindsTheDevicesBehindTheRouter)
{
    CIPRangeList file(folder_, "Trawlmark");
    // Both ends belong to the range: .8 to .12 is five addresses, with the two devices at .10 and
    // .11 among them.
    file.AddRange(Net("203.0.113.8"), Net("203.0.113.12"));
    ASSERT_EQ(file.Save(), 0);
    ASSERT_TRUE(StartRangeSweepWorker(workers_.ranges));
    EXPECT_EQ(workers_.ranges.total, 5u);

    Pump([&] { return Done(workers_.ranges) && FoundFrom(kStandardC) && FoundFrom(kNewerC, true); });
    EXPECT_TRUE(Done(workers_.ranges));
    EXPECT_FALSE(workers_.ranges.stopped);
    EXPECT_EQ(workers_.ranges.count, 5u);
    EXPECT_TRUE(FoundFrom(kStandardC));
    EXPECT_TRUE(FoundFrom(kNewerC, true));
}

TEST_F(WorkersOnNetwork, LocalSubnetDiscoveryDoesNotReachSubnetCAndEndsOnExit)
{
    ASSERT_TRUE(StartBroadcastWorker(workers_.broadcast, {}));
    // The full second of settling gives a wrongly forwarded broadcast time to come back from
    // subnet C before its absence is checked.
    Pump([&] { return FoundFrom(kStandardA) && FoundFrom(kStandardB); }, milliseconds(5000), milliseconds(1000));
    EXPECT_TRUE(FoundFrom(kStandardA));
    EXPECT_TRUE(FoundFrom(kStandardB));
    EXPECT_FALSE(AnyFromSubnetC());
    const auto heard = TakeHeard();
    EXPECT_FALSE(heard.count(kStandardC));
    EXPECT_FALSE(heard.count(kNewerC));

    // The program exits while the worker still has most of its 80 rounds to wait.
    ASSERT_FALSE(Done(workers_.broadcast));
    CV_ExitEvent.Set();
    Pump([&] { return Done(workers_.broadcast); }, milliseconds(3000), milliseconds(0));
    EXPECT_TRUE(Done(workers_.broadcast));
    EXPECT_TRUE(workers_.broadcast.stopped);
    EXPECT_LT(workers_.broadcast.count, 80u);
    // TearDown calls JoinAll again, so it has to accept workers that are already joined.
    workers_.JoinAll();
}

TEST_F(WorkersOnNetwork, RangeSweepEndsPromptlyWhenTheProgramExits)
{
    CIPRangeList file(folder_, "Trawlmark");
    file.AddRange(Net("203.0.113.0"), Net("203.0.113.254"));
    ASSERT_EQ(file.Save(), 0);
    ASSERT_TRUE(StartRangeSweepWorker(workers_.ranges));
    EXPECT_EQ(workers_.ranges.total, 255u);

    // No settling time here: the exit event must be set while much of the 255-address sweep is
    // still to come, or the count could reach the total.
    Pump([&] { return FoundFrom(kStandardC); }, milliseconds(8000), milliseconds(0));
    ASSERT_TRUE(FoundFrom(kStandardC));
    CV_ExitEvent.Set();
    Pump([&] { return Done(workers_.ranges); }, milliseconds(3000), milliseconds(0));
    EXPECT_TRUE(Done(workers_.ranges));
    EXPECT_TRUE(workers_.ranges.stopped);
    EXPECT_LT(workers_.ranges.count, workers_.ranges.total);
    workers_.JoinAll();
}

}  // namespace
