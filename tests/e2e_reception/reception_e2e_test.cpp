// Reception on the private test network: a host with two adapters (ethA 192.0.2.1/24,
// ethB 198.51.100.1/24) and simulated devices of every family on both subnets and on
// subnet C behind a router. One discovery and a bounded run of the receive pass fill the
// device list; the records every device sends arrive in its object byte for byte as the
// simulator holds them; writes arrive at the simulator byte for byte.
//
// The receive pass runs on the test's thread (CV_PollInterfaces), so nothing else writes
// the device objects while a test reads them.
#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/location.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/reception.h"
#include "corvalink/schedevents.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using e2e::Env;
using e2e::FindInterface;

uint32_t Ip(const std::string& text)
{
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

template <class Range>
Bytes B(const Range& r)
{
    return Bytes(std::begin(r), std::end(r));
}

Bytes Slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The wire form of an NTP record with its multi-byte fields turned into host order, as the
// NTP device objects hold them (the offsets are positions within the record).
Bytes ToHost(Bytes wire, std::initializer_list<size_t> at32, std::initializer_list<size_t> at16)
{
    for (size_t o : at32) {
        const uint32_t v = (uint32_t{wire.at(o)} << 24) | (uint32_t{wire.at(o + 1)} << 16) |
                           (uint32_t{wire.at(o + 2)} << 8) | wire.at(o + 3);
        std::memcpy(&wire[o], &v, 4);
    }
    for (size_t o : at16) {
        const uint16_t v = static_cast<uint16_t>((wire.at(o) << 8) | wire.at(o + 1));
        std::memcpy(&wire[o], &v, 2);
    }
    return wire;
}

// A control-line value: blanks as %20.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// One simulated device.
struct SimDevice {
    const char* key;
    const char* lan;  // "a", "b" or "c"
    const char* ip;
    const char* mac;  // null: the simulator's default (02:51 and the address)
    uint32_t family;
    uint32_t device;
    bool newer;
    const char* fw;
    const char* name;
    const char* extra;  // further arguments of `add`
};

const char* const kMasterPassword = "s3cret";
const char* const kNewerPassword = "front desk 7";
const char* const kDualMac = "02:51:aa:bb:cc:01";

// A master clock that asks for its password, a newer-platform device, NTP clocks and an
// NTP server, a relay controller with four relays, a master with schedule events, and one
// device (same MAC) answering on both adapters. The master on C is off-link.
const SimDevice kDevices[] = {
    {"clockA", "a", "192.0.2.20", nullptr, 1, 2, false, "3.2.1", "clock a", ""},
    {"serverA", "a", "192.0.2.21", nullptr, 4, 1, false, "2.0.7", "server a", ""},
    {"masterA", "a", "192.0.2.22", nullptr, 2048, 1, false, "4.3.1", "master a", "password=s3cret serial=0x00C0FFEE"},
    {"newerA", "a", "192.0.2.23", nullptr, 2072, 1, true, "1.4.2", "newer a",
     "password=front%20desk%207 serial=0x12345678 options=0901000000000000aabbccdd"},
    {"dualA", "a", "192.0.2.30", kDualMac, 2048, 3, false, "4.3.0", "both lans", ""},
    {"clockB", "b", "198.51.100.20", nullptr, 8, 1, false, "3.2.1", "clock b", ""},
    {"masterB", "b", "198.51.100.21", nullptr, 2065, 2, false, "5.22.4", "master b", "events=3"},
    {"relayB", "b", "198.51.100.22", nullptr, 2069, 1, false, "5.22.4", "relays b", "relays=4"},
    {"dualB", "b", "198.51.100.30", kDualMac, 2048, 3, false, "4.3.0", "both lans", ""},
    {"masterC", "c", "203.0.113.20", nullptr, 2048, 4, false, "5.22.4", "master c", ""},
};

const SimDevice& Dev(const std::string& key)
{
    for (const auto& d : kDevices)
        if (key == d.key)
            return d;
    throw std::runtime_error("no device " + key);
}

corva::MacAddress MacOf(const SimDevice& d)
{
    corva::MacAddress m{};
    if (d.mac) {
        unsigned v[6] = {};
        std::sscanf(d.mac, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        for (size_t i = 0; i < 6; ++i)
            m[i] = static_cast<uint8_t>(v[i]);
        return m;
    }
    const uint32_t a = Ip(d.ip);
    return {0x02, 0x51, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
            static_cast<uint8_t>(a)};
}

std::string MacText(const SimDevice& d)
{
    const corva::MacAddress m = MacOf(d);
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// The reply ids a device object re-arms on a discovery and the device's burst answers.
std::vector<uint16_t> BurstKeys(const SimDevice& d, bool withKey)
{
    if (d.family == 1 || d.family == 8)
        return {1, 256, 257, 258, 259};
    if (d.family == 4)
        return {1, 256, 257, 258};
    std::vector<uint16_t> keys = {1, 55, 51, 52, 11, 16, 21, 17, 15, 180, 181, 123, 187, 74};
    const std::vector<uint16_t> encryptedOnNewer = {256, 257, 258, 259, 12, 18, 48, 58};
    if (!d.newer || withKey)
        keys.insert(keys.end(), encryptedOnNewer.begin(), encryptedOnNewer.end());
    if (d.newer) {
        keys.insert(keys.end(), {215, 217, 218});
        if (withKey)
            for (uint16_t k : {207, 204, 208, 209, 210, 211, 212, 206, 213, 262, 263, 264, 265, 266, 267, 268, 269})
                keys.push_back(k);
    }
    return keys;
}

bool Arrived(CNetAppliance& d, uint16_t key)
{
    return d.ReplyEvents[key].IsSet();
}

// Junk datagrams from lan A's own address to the host's address `host`, each to the next
// port of `ports` in turn, from `senders` senders, until Stop (or, should a test never
// stop it, for kLongest). Only inside lan A's namespace: each sender is a child process,
// told to stop through memory it shares with the test.
class JunkFlood {
    static_assert(std::atomic<bool>::is_always_lock_free, "shared with child processes");

public:
    static constexpr std::chrono::seconds kLongest{180};

    JunkFlood(uint32_t host, std::vector<uint16_t> ports, int senders)
        : ends_(std::chrono::steady_clock::now() + kLongest), results_(static_cast<size_t>(senders), -1)
    {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("no memory to share with the flood's senders");
        stop_ = new (shared) std::atomic<bool>(false);
        for (int k = 0; k < senders; ++k)
            threads_.emplace_back([this, host, ports, k] {
                results_[static_cast<size_t>(k)] = e2e::InNamespace(Env("QV_NS_LAN_A"), [&] {
                    corva::UdpSocket s;
                    if (!s.Open() || !s.Bind(Ip("192.0.2.2"), 0))
                        return 91;
                    const Bytes junk(40, 0xEE);
                    uint64_t sent = 0;
                    while (!stop_->load() && std::chrono::steady_clock::now() < ends_)
                        for (int i = 0; i < 256; ++i, ++sent)
                            s.SendTo(junk.data(), junk.size(), host, ports[sent % ports.size()]);
                    return 0;
                });
            });
    }
    ~JunkFlood()
    {
        Stop();
        ::munmap(stop_, sizeof(std::atomic<bool>));
    }
    // Ends the flood and waits for the senders: whether every one of them ran, and the
    // flood lasted until now (kLongest was not up).
    bool Stop()
    {
        const bool lasted = std::chrono::steady_clock::now() < ends_;
        stop_->store(true);
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
        return lasted && std::all_of(results_.begin(), results_.end(), [](int rc) { return rc == 0; });
    }

private:
    const std::chrono::steady_clock::time_point ends_;
    std::atomic<bool>* stop_ = nullptr;
    std::vector<int> results_;
    std::vector<std::thread> threads_;
};

// Looks every few milliseconds until `done` holds or `limit` is up: a bound far past
// what the event needs on any machine, reached only when it never comes.
template <class Done>
bool WaitFor(Done done, milliseconds limit = milliseconds(60000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The datagrams the kernel has dropped at `socket` since it was opened, counted as they
// are dropped (nothing needs to read the socket).
uint32_t KernelDrops(corva::UdpSocket& socket)
{
    corva::ReceiveBacklog backlog;
    EXPECT_TRUE(socket.Backlog(backlog)) << std::strerror(socket.LastError());
    return backlog.dropped;
}

// The debug log's lines holding `text`, written since this was made: read a piece at a
// time, as far as the last whole line (with the log on, a flood writes a line per datagram).
class LogLines {
public:
    explicit LogLines(std::string text) : text_(std::move(text)), at_(testlog::Mark()) {}
    const std::vector<std::string>& Read()
    {
        std::ifstream in(testlog::Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at_));
        const std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = piece.rfind('\n');
        if (end == std::string::npos)
            return lines_;
        for (size_t from = 0; from <= end;) {
            const size_t eol = piece.find('\n', from);
            const std::string line = piece.substr(from, eol - from);
            if (line.find(text_) != std::string::npos)
                lines_.push_back(line);
            from = eol + 1;
        }
        at_ += end + 1;
        return lines_;
    }
    size_t Count() { return Read().size(); }

private:
    const std::string text_;
    size_t at_;
    std::vector<std::string> lines_;
};

// The program's reply loop on a thread of its own, until Stop.
class ReplyLoop {
public:
    ReplyLoop()
        : thread_([this] {
              while (!stop_) {
                  CV_PollInterfaces();
                  CV_WaitForTraffic(-1);
              }
          })
    {
    }
    ~ReplyLoop() { Stop(); }
    void Stop()
    {
        stop_ = true;
        CV_WakeReplyThread();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Reception : public ::testing::Test {
protected:
    static bool InNetwork() { return e2e::InNetwork(); }

    static std::map<std::string, std::unique_ptr<devsim::Client>>& Sims()
    {
        static std::map<std::string, std::unique_ptr<devsim::Client>> sims;
        return sims;
    }
    static devsim::Client& Sim(const std::string& lan)
    {
        auto& slot = Sims()[lan];
        if (!slot) {
            slot = std::make_unique<devsim::Client>();
            const std::string env = "QV_SIM_" + std::string(1, static_cast<char>(std::toupper(lan[0])));
            slot->Connect(std::getenv(env.c_str()));
        }
        return *slot;
    }
    static std::string Ok(const std::string& lan, const std::string& line)
    {
        const std::string r = Sim(lan).Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
        return r;
    }

    static void SetUpTestSuite()
    {
        if (!InNetwork())
            return;
        testlog::Path();
        for (const auto& d : kDevices) {
            const std::string line = "add mac=" + MacText(d) + " ip=" + d.ip + " family=" + std::to_string(d.family) +
                                     " device=" + std::to_string(d.device) + " fw=" + d.fw + " name=" + Escape(d.name) +
                                     " burst=full" + (d.newer ? " platform=newer " : " ") + d.extra;
            Ok(d.lan, line);
        }
    }
    static void TearDownTestSuite()
    {
        if (!InNetwork())
            return;
        for (const auto& d : kDevices)
            Sim(d.lan).Command("remove mac=" + MacText(d));
        Sims().clear();
    }

    void SetUp() override
    {
        if (!InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_EQ(CV_Init(true, true), 0);
        ethA_ = FindInterface("ethA");
        ethB_ = FindInterface("ethB");
        ASSERT_NE(ethA_, nullptr);
        ASSERT_NE(ethB_, nullptr);
    }
    void TearDown() override
    {
        if (InNetwork())
            CV_Cleanup();
    }

    // Runs the receive pass until `done` holds or the time is up.
    template <class Done>
    static bool Pump(Done done, milliseconds limit = milliseconds(10000))
    {
        return e2e::PumpUntil(done, limit);
    }

    static std::vector<std::shared_ptr<CNetAppliance>> Listed()
    {
        std::vector<std::shared_ptr<CNetAppliance>> all;
        EXPECT_EQ(CV_SnapshotDeviceList(all, "test"), 0);
        return all;
    }
    static size_t CountListed(const SimDevice& d)
    {
        const auto mac = MacOf(d);
        size_t n = 0;
        for (const auto& p : Listed())
            n += p->MacAddress == mac;
        return n;
    }
    static std::shared_ptr<CNetAppliance> Find(const SimDevice& d)
    {
        const auto mac = MacOf(d);
        for (const auto& p : Listed())
            if (p->MacAddress == mac)
                return p;
        return nullptr;
    }
    template <class T>
    static T* As(const std::shared_ptr<CNetAppliance>& p)
    {
        return dynamic_cast<T*>(p.get());
    }

    // The device has answered everything it sends after a discovery.
    static bool Complete(const SimDevice& d, bool withKey)
    {
        auto p = Find(d);
        if (!p || !p->IsReady())
            return false;
        for (uint16_t k : BurstKeys(d, withKey))
            if (!Arrived(*p, k))
                return false;
        return true;
    }
    static std::vector<const SimDevice*> OnAandB()
    {
        std::vector<const SimDevice*> out;
        for (const auto& d : kDevices)
            if (std::string(d.lan) != "c" && std::string(d.key) != "dualB")
                out.push_back(&d);
        return out;
    }
    static std::string Missing(bool withKey)
    {
        std::string text;
        for (const SimDevice* d : OnAandB()) {
            auto p = Find(*d);
            if (!p) {
                text += std::string(d->key) + " not listed\n";
                continue;
            }
            for (uint16_t k : BurstKeys(*d, withKey))
                if (!Arrived(*p, k))
                    text += std::string(d->key) + " reply " + std::to_string(k) + " missing\n";
        }
        return text;
    }

    // A discovery of both kinds on both adapters, as the main window's Discover runs it
    // (every listed object re-armed first), then the receive pass until every device on A
    // and B has sent all it sends.
    void DiscoverAll(bool withKey = false)
    {
        for (const auto& p : Listed())
            p->ResetReplyEvents();
        ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
        const bool done = Pump([&] {
            for (const SimDevice* d : OnAandB())
                if (!Complete(*d, withKey && d->newer))
                    return false;
            return true;
        });
        ASSERT_TRUE(done) << Missing(withKey);
        Settle();
    }

    // Runs the receive pass until nothing has arrived for a while: the copies of a
    // discovery that went out on several paths are answered more than once, the late ones
    // up to the simulator's largest delay later.
    static void Settle()
    {
        auto received = [] { return CV_UnicastReceiveCount.load() + CV_MulticastReceiveCount.load(); };
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
        auto quietSince = std::chrono::steady_clock::now();
        uint32_t last = received();
        while (std::chrono::steady_clock::now() < deadline) {
            CV_PollInterfaces();
            CV_WaitForTraffic(10);
            if (received() != last) {
                last = received();
                quietSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quietSince > milliseconds(150)) {
                return;
            }
        }
    }

    // Logs in to the newer-platform device the way the program does (its key from the
    // password) and asks it again, so that its encrypted records arrive readable.
    void LogInToNewer()
    {
        const SimDevice& d = Dev("newerA");
        auto p = Find(d);
        ASSERT_TRUE(p);
        ASSERT_EQ(CV_SetDeviceKey(p.get(), kNewerPassword), CV_SEND_OK);
        p->ResetReplyEvents();
        ASSERT_EQ(CV_Discover(p->Interface, CV_TRANSPORT_UNICAST, p.get()), CV_SEND_OK);
        ASSERT_TRUE(Pump([&] { return Complete(d, true); })) << Missing(true);
        Settle();
    }

    static Bytes SimRecord(const SimDevice& d, const std::string& name)
    {
        const std::string r = Ok(d.lan, "section mac=" + MacText(d) + " name=" + name);
        return r.size() > 3 ? FromHex(r.substr(3)) : Bytes{};
    }
    static std::vector<Bytes> SimEvents(const SimDevice& d, int type)
    {
        std::istringstream words(Ok(d.lan, "events mac=" + MacText(d) + " type=" + std::to_string(type)));
        std::string w;
        words >> w >> w;
        std::vector<Bytes> out;
        while (words >> w)
            out.push_back(FromHex(w));
        return out;
    }

    CNetInterface* ethA_ = nullptr;
    CNetInterface* ethB_ = nullptr;
};

TEST_F(Reception, OneDiscoveryListsEveryDeviceOfBothAdaptersOnceAndReady)
{
    DiscoverAll();
    const auto list = Listed();
    EXPECT_EQ(list.size(), OnAandB().size()) << "one object per MAC address, none from subnet C";
    EXPECT_EQ(CountListed(Dev("masterC")), 0u) << "subnet C is off-link for a plain discovery";

    for (const SimDevice* d : OnAandB()) {
        SCOPED_TRACE(d->key);
        ASSERT_EQ(CountListed(*d), 1u);
        auto p = Find(*d);
        EXPECT_TRUE(p->IsReady());
        EXPECT_EQ(p->FamilyId, d->family);
        EXPECT_EQ(p->DeviceId, d->device);
        EXPECT_EQ(p->DeviceName, d->name);
        EXPECT_EQ(p->Netmask, 0xFFFFFF00u);
        char fw[16];
        std::snprintf(fw, sizeof fw, "%u.%u.%u", p->FirmwareVersion[0], p->FirmwareVersion[1], p->FirmwareVersion[2]);
        EXPECT_EQ(std::string(fw), d->fw);
        EXPECT_EQ(p->IsTarnholm(), d->newer);
        if (d->mac) {
            EXPECT_TRUE(p->IpAddress == Ip(Dev("dualA").ip) || p->IpAddress == Ip(Dev("dualB").ip));
        } else {
            EXPECT_EQ(p->IpAddress, Ip(d->ip));
            EXPECT_EQ(p->Interface, std::string(d->lan) == "a" ? ethA_ : ethB_);
        }
        switch (d->family) {
        case 1:
        case 8:
            EXPECT_NE(As<CNtpDigClock>(p), nullptr);
            break;
        case 4:
            EXPECT_NE(As<CNtpServer>(p), nullptr);
            break;
        default:
            EXPECT_NE(As<CTzk1000NetAppliance>(p), nullptr);
        }
    }
    EXPECT_TRUE(Find(Dev("masterA"))->RequiresPassword()) << "device flags bit 0 announced";
    EXPECT_FALSE(Find(Dev("masterB"))->RequiresPassword());
    auto* newer = As<CTarnholmNetAppliance>(Find(Dev("newerA")));
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->SerialNumber, 0x12345678u);
    EXPECT_EQ(newer->TarnholmOptions[0], 0x09);
    EXPECT_EQ(newer->OptionExtension[3], 0xDD);
    EXPECT_EQ(As<CTzk1000NetAppliance>(Find(Dev("masterA")))->SerialNumber, 0x00C0FFEEu) << "from CFG_1";

    // A second discovery finds the same objects and makes no new ones.
    DiscoverAll();
    const auto again = Listed();
    ASSERT_EQ(again.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(again[i].get(), list[i].get()) << "the same object, in the same place";

    // The off-link subnet answers a directed broadcast through the router.
    CNetAppliance probe;
    probe.IpAddress = Ip("203.0.113.255");
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_SECOND_UNICAST, &probe), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Complete(Dev("masterC"), false); })) << "master on C";
    EXPECT_EQ(CountListed(Dev("masterC")), 1u);
    EXPECT_EQ(Find(Dev("masterC"))->IpAddress, Ip(Dev("masterC").ip));
    EXPECT_EQ(Listed().size(), list.size() + 1);
}

// A flood of junk on one adapter's reply port, with the log on (a line for every junk
// datagram), holds no pass on that socket: while the flood lasts, a discovery finds the
// devices of the other adapter, and the datagrams the flooded socket loses are reported
// once a second, not only when the flood is over. The losses come whatever the machine's
// speed: twice the receive pass (the test's own) holds still until the kernel has dropped
// datagrams at the flooded socket. The flood lasts until the test ends it.
TEST_F(Reception, AJunkFloodOnOneReplyPortHoldsNoPassAndItsLossesAreLoggedWhileItLasts)
{
    DiscoverAll();
    for (const auto& p : Listed())
        p->ResetReplyEvents();
    corva::UdpSocket& flooded = ethA_->sockets[CV_SOCKET_V1_UNICAST];
    LogLines losses("datagrams lost, socket receive buffer full, intf=ethA, v1 unicast socket");
    const auto started = std::chrono::steady_clock::now();
    JunkFlood flood(ethA_->address, {CV_PORT_V1_UNICAST}, 3);
    const auto holdUntilDropped = [&] {
        const uint32_t before = KernelDrops(flooded);
        return WaitFor([&] { return KernelDrops(flooded) > before; });
    };
    ASSERT_TRUE(holdUntilDropped()) << "the flooded socket lost nothing: the flood did not come";
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
    const std::vector<const SimDevice*> onB = {&Dev("clockB"), &Dev("masterB"), &Dev("relayB")};
    const auto foundOnB = [&] {
        for (const SimDevice* d : onB)
            if (!Complete(*d, false))
                return false;
        return true;
    };
    Pump([&] { return foundOnB() && losses.Count() >= 1; }, milliseconds(60000));
    const size_t first = losses.Count();
    ASSERT_TRUE(holdUntilDropped()) << "the flooded socket lost nothing the second time";
    const bool loggedAgain = Pump([&] { return losses.Count() > first; }, milliseconds(60000));
    const size_t lines = losses.Count();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(flood.Stop()) << "a sender of the flood failed, or the flood ended before the test did";
    EXPECT_TRUE(foundOnB()) << "the devices of the other adapter, during the flood:\n" << Missing(false);
    EXPECT_GE(first, 1u) << "no loss line during the flood; junk datagrams lost: " << KernelDrops(flooded);
    EXPECT_TRUE(loggedAgain) << "the loss line did not come again while the flood lasted; lines:\n"
                             << ::testing::PrintToString(losses.Read());
    EXPECT_LE(lines, static_cast<size_t>(seconds) + 1) << "more than one loss line a second";
    Pump([] { return false; }, milliseconds(500));  // what is left of the flood
}

// Junk alternating between two reply ports of one adapter (6163 and 6263), with the log
// on: the reply loop, on a thread of its own as in the program, still lets a sender have
// the interface list. A discovery sent from another thread, as the program's workers send
// it, goes out once the loop is reading the flood, and the devices of the other adapter are
// listed while the flood lasts (those of the flooded one may lose their answers to a full
// buffer). The flood lasts until the test ends it.
TEST_F(Reception, AJunkFloodOnTwoReplyPortsHoldsNoPassSoADiscoveryGoesOutDuringIt)
{
    JunkFlood flood(ethA_->address, {CV_PORT_V1_UNICAST, CV_PORT_V1_UNICAST2}, 3);
    const uint32_t readBefore = ethA_->unicastPackets.load();
    ReplyLoop loop;
    const bool underFlood = WaitFor([&] { return ethA_->unicastPackets.load() - readBefore > 5000; });
    const int rc = CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr);
    const std::vector<const SimDevice*> onB = {&Dev("clockB"), &Dev("masterB"), &Dev("relayB")};
    auto notListed = [&] {
        std::string text;
        for (const SimDevice* d : onB)
            if (CountListed(*d) == 0)
                text += std::string(d->key) + " ";
        return text;
    };
    const bool listed = WaitFor([&] { return notListed().empty(); });
    loop.Stop();
    ASSERT_TRUE(flood.Stop()) << "a sender of the flood failed, or the flood ended before the test did";
    EXPECT_TRUE(underFlood) << "the junk on ports 6163 and 6263 was hardly read: the flood did not come";
    EXPECT_EQ(rc, CV_SEND_OK) << "the discovery did not go out";
    EXPECT_TRUE(listed) << "not listed during the flood: " << notListed();
    Pump([] { return false; }, milliseconds(500));  // what is left of the flood
}

// Every record of every family that a device sends after a discovery sits in its object
// as the device holds it.
TEST_F(Reception, RecordsOfEveryFamilyArriveByteForByte)
{
    DiscoverAll();
    LogInToNewer();

    for (const char* key : {"masterA", "dualA", "masterB", "relayB", "newerA"}) {
        const SimDevice& d = Dev(key);
        SCOPED_TRACE(key);
        auto* m = As<CTzk1000NetAppliance>(Find(d));
        ASSERT_NE(m, nullptr);
        const std::vector<std::pair<const char*, Bytes>> records = {
            {"CFG_0", B(m->Cfg0)},
            {"CFG_1", B(m->Cfg1)},
            {"CFG_2", B(m->Cfg2)},
            {"CFG_3", B(m->Cfg3)},
            {"AUTH_KEYS", B(m->AuthKeys)},
            {"AUTH_SERVER", B(m->AuthServer)},
            {"AUTH_CLIENT", B(m->AuthClient)},
            {"TC_READ", B(m->TcRead)},
            {"TC_GEN", B(m->TcGen)},
            {"REC_8010", B(m->Record8010)},
            {"SNMP", B(m->Snmp)},
            {"MISC_CFG", B(m->MiscCfg)},
            {"12ALPHA", B(m->Alpha12)},
            {"PPO_CFG", B(m->PpoCfg)},
            {"UBLOX", B(m->Ublox)},
            {"QV_OJN-UPH_MASTER", B(m->QvOjnUphMaster)},
            {"REF_PRIORITY", B(m->RefPriority)},
            {"REC_80BB", B(m->Record80BB)},
            {"PTP_2059", B(m->Ptp2059)},
            {"IGMP_CFG", B(m->IgmpCfg)},
        };
        for (const auto& [name, held] : records)
            EXPECT_EQ(Hex(held), Hex(SimRecord(d, name))) << name;
        // The one record with converted fields: 2 and 54, big-endian on the wire.
        EXPECT_EQ(Hex(B(m->QvUph)), Hex(ToHost(SimRecord(d, "QV_UPH"), {2, 54}, {}))) << "QV_UPH";
        const Bytes cfg1 = SimRecord(d, "CFG_1");
        if (!d.newer) {
            EXPECT_EQ(m->SerialNumber, corva::le32(cfg1, 0)) << "serial number from CFG_1";
        }
    }
    // The short form of the keys: 314 bytes, the rest of the block clear.
    const Bytes shortKeys = SimRecord(Dev("dualA"), "AUTH_KEYS");
    EXPECT_EQ(Slice(shortKeys, 314, 270), Bytes(270, 0));

    auto* n = As<CTarnholmNetAppliance>(Find(Dev("newerA")));
    ASSERT_NE(n, nullptr);
    const SimDevice& nd = Dev("newerA");
    const std::vector<std::pair<const char*, Bytes>> blocks = {
        {"TRHMNET_CFG", B(n->NetCfg)},
        {"TRHMUSER2_CFG", B(n->User2Cfg)},
        {"TRHMQGATE_CFG", B(n->QgateCfg)},
        {"TRHMNTPCLIENT_CFG", B(n->NtpClientCfg)},
        {"TRHMNTPSERVER_CFG", B(n->NtpServerCfg)},
        {"TRHMNTPAUTH_CLIENT", B(n->NtpAuthClient)},
        {"TRHMNTPAUTH_SERVER", B(n->NtpAuthServer)},
        {"TRHMPTP_CFG", B(n->PtpCfg)},
        {"TRHMREFPRI_CFG", B(n->RefPriCfg)},
    };
    for (const auto& [name, held] : blocks)
        EXPECT_EQ(Hex(held), Hex(SimRecord(nd, name))) << name;
    for (size_t k = 0; k < n->PtpUnicast.size(); ++k)
        EXPECT_EQ(Hex(B(n->PtpUnicast[k])), Hex(SimRecord(nd, "TRHMPTPUNI_" + std::to_string(k + 1)))) << k;
    EXPECT_EQ(Hex(Slice(B(n->Status215), 0, 48)), Hex(Slice(SimRecord(nd, "STATUS_215"), 0, 48)))
        << "status 215: bytes 0-47 as sent";

    // NTP clocks and servers hold their sequences in host order.
    for (const char* key : {"clockA", "clockB"}) {
        SCOPED_TRACE(key);
        auto* c = As<CNtpDigClock>(Find(Dev(key)));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Hex(B(c->Sequence0)), Hex(ToHost(SimRecord(Dev(key), "SEQ_0"), {0, 15, 30, 170},
                                                   {4, 12, 19, 27, 100, 166, 168})));
        EXPECT_EQ(Hex(B(c->Sequence1)),
                  Hex(ToHost(SimRecord(Dev(key), "SEQ_1"), {15}, {1, 3, 5, 7, 9, 11, 13, 19})));
        EXPECT_EQ(Hex(B(c->Sequence2)), Hex(ToHost(SimRecord(Dev(key), "SEQ_2"), {}, {0, 6})));
        EXPECT_EQ(Hex(B(c->Sequence3)), Hex(SimRecord(Dev(key), "SEQ_3")));
    }
    auto* s = As<CNtpServer>(Find(Dev("serverA")));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Hex(B(s->Sequence0)), Hex(ToHost(SimRecord(Dev("serverA"), "SEQ_0"), {}, {0, 3, 5})));
    EXPECT_EQ(Hex(B(s->Sequence1)), Hex(ToHost(SimRecord(Dev("serverA"), "SEQ_1"), {1}, {6})));
    EXPECT_EQ(Hex(B(s->Sequence2)), Hex(SimRecord(Dev("serverA"), "SEQ_2")));
}

// The records that only come when asked: status, the event schedule and its events, the
// relay schedules.
TEST_F(Reception, StatusEventsAndRelaySchedulesArriveWhenAsked)
{
    DiscoverAll();

    for (const char* key : {"masterA", "masterB", "newerA", "clockA", "serverA"}) {
        SCOPED_TRACE(key);
        const SimDevice& d = Dev(key);
        auto p = Find(d);
        ASSERT_TRUE(p);
        p->ArmReplyEvent(5);
        ASSERT_EQ(CV_RequestStatus(p.get()), CV_SEND_OK);
        ASSERT_TRUE(Pump([&] { return Arrived(*p, 5); }));
        const Bytes wire = SimRecord(d, "STATUS");
        if (auto* m = As<CTzk1000NetAppliance>(p)) {
            EXPECT_EQ(Hex(Slice(B(m->StatusRecord), 11, 859)), Hex(Slice(wire, 11, 859)));
        } else if (auto* c = As<CNtpDigClock>(p)) {
            EXPECT_EQ(Hex(Slice(B(c->Status), 0, 49)), Hex(ToHost(wire, {0, 12, 16, 20, 24, 28}, {})));
        } else if (auto* s = As<CNtpServer>(p)) {
            EXPECT_EQ(Hex(Slice(B(s->Status), 0, 183)),
                      Hex(ToHost(wire, {0, 4, 8, 12, 17, 21}, {90, 92, 94, 96, 98, 100})));
        }
    }

    // The event schedule: its header, then each type's events, one reply each.
    const SimDevice& md = Dev("masterB");
    auto* m = As<CTzk1000NetAppliance>(Find(md));
    ASSERT_NE(m, nullptr);
    m->ArmReplyEvent(110);
    ASSERT_EQ(CV_RequestEventSchedule(m), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Arrived(*m, 110); }));
    const Bytes header = SimRecord(md, "EVENT_HEADER");
    EXPECT_EQ(Hex(B(m->EventScheduleHeader)), Hex(header));
    EventList* lists[] = {nullptr, &m->BrightnessEvents, &m->ColorEvents, &m->RelayEvents};
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        const size_t count = corva::le16(header, 6 + 2 * static_cast<size_t>(type));
        ASSERT_EQ(count, 3u);
        ASSERT_EQ(CV_RequestEvent(m, static_cast<uint8_t>(type), static_cast<uint16_t>(count - 1)), CV_SEND_OK);
        ASSERT_TRUE(Pump([&] { return lists[type]->Count() >= count; }));
        EXPECT_EQ(lists[type]->Count(), count);
        const auto sent = SimEvents(md, type);
        for (size_t i = 0; i < count && i < sent.size(); ++i) {
            ScheduleEventRecord rec{};
            lists[type]->At(i)->ToRecord(rec);
            EXPECT_EQ(Hex(B(rec.bytes)), Hex(sent[i])) << "event " << i;
        }
    }

    // The relay schedules, one reply per relay, each confirmed to its waiter when its CRC
    // holds. With the CRC fault the waiters hear nothing and the object keeps what it had.
    const SimDevice& rd = Dev("relayB");
    auto* r = As<CTzk1000NetAppliance>(Find(rd));
    ASSERT_NE(r, nullptr);
    auto askRelays = [&](std::vector<corva::Event>& confirmed) {
        confirmed.clear();
        for (unsigned i = 0; i < 4; ++i)
            confirmed.emplace_back();  // each its own event (copies would share one)
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(r->AddRelayScheduleWaiter(confirmed[i], i), 0);
        r->ArmReplyEvent(191);
        EXPECT_EQ(CV_RequestRelaySchedules(r), CV_SEND_OK);
        return Pump([&] { return Arrived(*r, 191) && std::all_of(confirmed.begin(), confirmed.end(), [](const auto& e) {
                                      return e.IsSet();
                                  }); },
                    milliseconds(3000));
    };
    auto held = [&](unsigned relay) {
        IXARelayRecord rec;
        EXPECT_TRUE(r->GetRelayRecord(relay, rec));
        return B(rec.bytes);
    };
    std::vector<corva::Event> confirmed;
    ASSERT_TRUE(askRelays(confirmed));
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Hex(held(i)), Hex(SimRecord(rd, "RELAY_" + std::to_string(i)))) << "relay " << i;

    const Bytes before = held(2);
    Bytes changed = SimRecord(rd, "RELAY_2");
    for (size_t i = 2; i < changed.size(); ++i)
        changed[i] ^= 0x3C;
    Ok("b", "set-section mac=" + MacText(rd) + " name=RELAY_2 hex=" + Hex(changed));
    Ok("b", "fault mac=" + MacText(rd) + " crc=on");
    EXPECT_FALSE(askRelays(confirmed));
    EXPECT_TRUE(Arrived(*r, 191)) << "the replies came";
    for (const auto& e : confirmed)
        EXPECT_FALSE(e.IsSet()) << "no relay confirmed with a wrong CRC";
    EXPECT_EQ(held(2), before);
    Ok("b", "fault mac=" + MacText(rd) + " crc=off");
    ASSERT_TRUE(askRelays(confirmed));
    EXPECT_EQ(Hex(held(2)), Hex(changed));
}

// A changed section written through a working copy arrives at the device byte for byte,
// and the device's answer brings it into the live object.
TEST_F(Reception, WritesArriveAtTheDeviceByteForByte)
{
    DiscoverAll();
    LogInToNewer();

    // The master clock that asks for its password.
    const SimDevice& md = Dev("masterA");
    auto live = Find(md);
    ASSERT_TRUE(live);
    auto* lm = As<CTzk1000NetAppliance>(live);
    auto copyObject = CV_AllocateDeviceObject(md.family, 0, live.get(), 0);
    auto* cm = dynamic_cast<CTzk1000NetAppliance*>(copyObject.get());
    ASSERT_NE(cm, nullptr);

    struct Section {
        int number;
        uint8_t* copy;
        uint8_t* held;
        size_t size;
    };
    const Section sections[] = {{0, cm->Cfg0.data(), lm->Cfg0.data(), cm->Cfg0.size()},
                                {1, cm->Cfg1.data(), lm->Cfg1.data(), cm->Cfg1.size()},
                                {2, cm->Cfg2.data(), lm->Cfg2.data(), cm->Cfg2.size()},
                                {3, cm->Cfg3.data(), lm->Cfg3.data(), cm->Cfg3.size()}};
    for (const auto& s : sections) {
        SCOPED_TRACE(s.number);
        for (size_t i = 20; i < 60; ++i)
            s.copy[i] ^= 0xA5;
        const uint16_t key = static_cast<uint16_t>(256 + s.number);
        live->ArmReplyEvent(key);
        ASSERT_EQ(CV_SendConfiguration(cm, kMasterPassword, s.number), CV_SEND_OK);
        const Bytes written(s.copy, s.copy + s.size);
        ASSERT_TRUE(Pump([&] { return Arrived(*live, key) && Bytes(s.held, s.held + s.size) == written; }));
        EXPECT_EQ(Hex(SimRecord(md, "CFG_" + std::to_string(s.number))), Hex(written));
        EXPECT_EQ(Hex(Bytes(s.held, s.held + s.size)), Hex(written)) << "the device's answer";
    }

    // A wrong password: refused with acknowledgement key 1, nothing stored.
    const Bytes before = SimRecord(md, "CFG_2");
    cm->Cfg2[5] ^= 0xFF;
    live->LastAckCode = 0;
    ASSERT_EQ(CV_SendConfiguration(cm, "wrong", 2), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return live->LastAckCode == 1; }, milliseconds(5000)));
    EXPECT_EQ(SimRecord(md, "CFG_2"), before);
    cm->Cfg2[5] ^= 0xFF;

    // The NTP keys (long form from 4.3.1), the assignment record and entry, the text table.
    for (size_t i = 12; i < 552; ++i)
        cm->AuthKeys[i] = static_cast<uint8_t>(i * 3);
    live->ArmReplyEvent(55);
    ASSERT_EQ(CV_SendNtpAuthKeys(cm, kMasterPassword), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Arrived(*live, 55) && Slice(B(lm->AuthKeys), 12, 540) == Slice(B(cm->AuthKeys), 12, 540); }));
    EXPECT_EQ(Hex(Slice(SimRecord(md, "AUTH_KEYS"), 12, 540)), Hex(Slice(B(cm->AuthKeys), 12, 540)));
    EXPECT_EQ(Hex(B(lm->AuthKeys)), Hex(SimRecord(md, "AUTH_KEYS")));

    std::array<uint8_t, CV_ASSIGN_RECORD_SIZE> assign{};
    for (size_t i = 0; i < assign.size(); ++i)
        assign[i] = static_cast<uint8_t>(0xF0 - i);
    live->ArmReplyEvent(180);
    ASSERT_EQ(CV_SendAssignRecord(cm, assign, kMasterPassword), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Arrived(*live, 180) && lm->QvOjnUphMaster == assign; }));
    EXPECT_EQ(Hex(SimRecord(md, "QV_OJN-UPH_MASTER")), Hex(B(assign)));
    EXPECT_EQ(Hex(B(lm->QvOjnUphMaster)), Hex(B(assign)));

    std::array<uint8_t, CV_ASSIGN_ENTRY_SIZE> entry{};
    for (size_t i = 0; i < entry.size(); ++i)
        entry[i] = static_cast<uint8_t>(0x10 + i);
    const uint32_t first = 0x11223344, second = 0xA0B0C0D0;
    std::memcpy(&entry[2], &first, 4);
    std::memcpy(&entry[54], &second, 4);
    live->ArmReplyEvent(181);
    ASSERT_EQ(CV_SendAssignEntry(cm, entry, kMasterPassword), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Arrived(*live, 181) && lm->QvUph == entry; }));
    Bytes onWire = B(entry);
    corva::setBe32(onWire, 2, first);
    corva::setBe32(onWire, 54, second);
    EXPECT_EQ(Hex(SimRecord(md, "QV_UPH")), Hex(onWire)) << "fields 2 and 54 big-endian on the wire";
    EXPECT_EQ(Hex(B(lm->QvUph)), Hex(B(entry))) << "and in host order in the object";

    for (size_t i = 0; i < 128; ++i)
        cm->TextTable[i] = static_cast<uint8_t>('A' + i % 26);
    live->ArmReplyEvent(56);
    ASSERT_EQ(CV_SendTextTable(cm), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] { return Arrived(*live, 56) && lm->TextTable == cm->TextTable; }));
    EXPECT_EQ(Hex(SimRecord(md, "TEXT_TABLE")), Hex(B(cm->TextTable)));

    // Network settings: the record as sent, and the device announces its new name.
    for (const char* name : {"renamed master", md.name}) {
        cm->DeviceName = name;
        Bytes record(CV_NETWORK_RECORD_LENGTH, 0);
        ASSERT_TRUE(cm->BuildNetworkRecord(record));
        live->ArmReplyEvent(1);
        ASSERT_EQ(CV_SendNetworkConfig(live.get(), record, kMasterPassword), CV_SEND_OK);
        ASSERT_TRUE(Pump([&] { return Arrived(*live, 1) && live->DeviceName == name; }));
        EXPECT_EQ(Hex(SimRecord(md, "NET_CFG")), Hex(record));
        EXPECT_EQ(live->DeviceName, name);
    }

    // An NTP clock's sequence: host order in the object, big-endian on the wire.
    const SimDevice& cd = Dev("clockA");
    auto liveClock = Find(cd);
    ASSERT_TRUE(liveClock);
    auto clockCopy = CV_AllocateDeviceObject(cd.family, 0, liveClock.get(), 0);
    auto* cc = dynamic_cast<CNtpDigClock*>(clockCopy.get());
    ASSERT_NE(cc, nullptr);
    for (size_t i = 0; i < cc->Sequence1.size(); ++i)
        cc->Sequence1[i] = static_cast<uint8_t>(0x21 + 5 * i);
    liveClock->ArmReplyEvent(257);
    ASSERT_EQ(CV_SendConfiguration(cc, "", 1), CV_SEND_OK);
    ASSERT_TRUE(Pump([&] {
        return Arrived(*liveClock, 257) && As<CNtpDigClock>(liveClock)->Sequence1 == cc->Sequence1;
    }));
    EXPECT_EQ(Hex(ToHost(SimRecord(cd, "SEQ_1"), {15}, {1, 3, 5, 7, 9, 11, 13, 19})), Hex(B(cc->Sequence1)));
    EXPECT_EQ(Hex(B(As<CNtpDigClock>(liveClock)->Sequence1)), Hex(B(cc->Sequence1)));

    // The newer platform: blocks and a section, encrypted with the device key.
    const SimDevice& nd = Dev("newerA");
    auto liveNewer = Find(nd);
    ASSERT_TRUE(liveNewer);
    auto newerCopy = CV_AllocateDeviceObject(nd.family, 0, liveNewer.get(), 1);
    auto* nc = dynamic_cast<CTarnholmNetAppliance*>(newerCopy.get());
    ASSERT_NE(nc, nullptr);
    auto* ln = As<CTarnholmNetAppliance>(liveNewer);
    for (size_t i = 12; i < nc->NetCfg.size(); i += 7)
        nc->NetCfg[i] ^= 0x5A;
    for (size_t i = 12; i < nc->QgateCfg.size(); i += 3)
        nc->QgateCfg[i] ^= 0x77;
    for (size_t i = 12; i < nc->PtpUnicast[2].size(); ++i)
        nc->PtpUnicast[2][i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < nc->Cfg1.size(); i += 2)
        nc->Cfg1[i] ^= 0x0F;
    struct Block {
        const char* name;
        uint16_t key;
        std::function<int()> send;
        Bytes written;
        std::function<Bytes()> held;
    };
    const Block newerWrites[] = {
        {"TRHMNET_CFG", 204, [&] { return CV_SendNetworkBlock(nc); }, B(nc->NetCfg), [&] { return B(ln->NetCfg); }},
        {"TRHMQGATE_CFG", 207, [&] { return CV_SendQuillgateBlock(nc); }, B(nc->QgateCfg),
         [&] { return B(ln->QgateCfg); }},
        {"TRHMPTPUNI_3", 264, [&] { return CV_SendIndexedBlock(nc, 3); }, B(nc->PtpUnicast[2]),
         [&] { return B(ln->PtpUnicast[2]); }},
        {"CFG_1", 257, [&] { return CV_SendConfiguration(nc, "", 1); }, B(nc->Cfg1), [&] { return B(ln->Cfg1); }},
    };
    for (const auto& w : newerWrites) {
        SCOPED_TRACE(w.name);
        liveNewer->ArmReplyEvent(w.key);
        ASSERT_EQ(w.send(), CV_SEND_OK);
        ASSERT_TRUE(Pump([&] { return Arrived(*liveNewer, w.key) && w.held() == w.written; }));
        EXPECT_EQ(Hex(SimRecord(nd, w.name)), Hex(w.written));
        EXPECT_EQ(Hex(w.held()), Hex(w.written)) << "the device's answer, decrypted";
    }
}

}  // namespace
