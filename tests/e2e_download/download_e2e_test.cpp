// A master clock in its boot loader on lan A announces itself to the update program with
// the download announcement: its programming pair least or most significant byte first,
// unicast to the host's port 6263 or to the programming group 224.0.1.252:6266. No
// discovery runs, so the object that appears in the device list was made from the
// announcement alone; its fields and download state must be the announcement's, and a
// second announcement must wake the announcement's waiters.
//
// The receive pass runs on the test's thread (CV_PollInterfaces): nothing else writes the
// device objects while the test reads them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_support.h"

namespace {

using std::chrono::milliseconds;
using e2e::Env;

// One boot-loader announcement and what its object must hold afterwards.
struct Case {
    const char* label;
    const char* mac;
    const char* ip;         // lan A
    std::array<uint8_t, 4> ipBytes;
    const char* order;      // byte order of the programming pair
    const char* to;         // "host" (192.0.2.1:6263), "group", or "" (the last program that spoke to it)
    bool replyPort;         // byte 40: answers to the source port (the device's 6163)
    std::array<uint8_t, 3> firmware;
    std::array<uint8_t, 3> bootLoader;
    uint8_t aflags;         // bit 0 reaches the object's announcement flags
    uint8_t zilog;          // firmware below 3.1.1 on the first platform
};

const Case kCases[] = {
    {"LeUnicast", "02:51:0a:00:00:31", "192.0.2.31", {192, 0, 2, 31}, "le", "host", false, {4, 3, 1}, {2, 3, 0}, 1, 0},
    {"BeUnicast", "02:51:0a:00:00:32", "192.0.2.32", {192, 0, 2, 32}, "be", "host", true, {3, 0, 9}, {1, 2, 3}, 0, 1},
    {"LeGroup", "02:51:0a:00:00:33", "192.0.2.33", {192, 0, 2, 33}, "le", "group", true, {3, 1, 1}, {2, 4, 0}, 0, 0},
    {"BeGroup", "02:51:0a:00:00:34", "192.0.2.34", {192, 0, 2, 34}, "be", "group", false, {2, 9, 9}, {1, 0, 7}, 1, 1},
    {"BeToLastProgram", "02:51:0a:00:00:35", "192.0.2.35", {192, 0, 2, 35}, "be", "", false, {4, 0, 0}, {3, 0, 1}, 0, 0},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

constexpr uint32_t kFamily = 2048;
constexpr uint32_t kDeviceId = 3;
constexpr uint32_t kDeviceFlags = 0x00010005;
constexpr uint32_t kGateway = 0xC00002FE;  // 192.0.2.254
constexpr uint32_t kDns1 = 0xC0000235;     // 192.0.2.53
constexpr uint32_t kDns2 = 0x08080404;     // 8.8.4.4

uint32_t Dotted(const std::array<uint8_t, 4>& b)
{
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

std::string Version(const std::array<uint8_t, 3>& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string NameOf(const Case& c)
{
    return std::string("bl-") + c.label;
}

class Download : public ::testing::TestWithParam<Case> {
protected:
    static bool InNetwork() { return e2e::InNetwork(); }

    static devsim::Client& Sim()
    {
        static devsim::Client client;
        static bool connected = client.Connect(Env("QV_SIM_A").c_str());
        (void)connected;
        return client;
    }
    static std::string Ok(const std::string& line)
    {
        const std::string r = Sim().Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
        return r;
    }

    static void SetUpTestSuite()
    {
        if (!InNetwork())
            return;
        for (const Case& c : kCases)
            Ok("add mac=" + std::string(c.mac) + " ip=" + c.ip + " family=" + std::to_string(kFamily) +
               " device=" + std::to_string(kDeviceId) + " fw=" + Version(c.firmware) + " bootloader=" +
               Version(c.bootLoader) + " flags=" + std::to_string(kDeviceFlags) + " aflags=" +
               std::to_string(c.aflags) + " serial=1234567 gw=192.0.2.254 dns1=192.0.2.53 dns2=8.8.4.4 dhcp=1" +
               " name=" + NameOf(c));
    }
    static void TearDownTestSuite()
    {
        if (!InNetwork())
            return;
        for (const Case& c : kCases)
            Sim().Command("remove mac=" + std::string(c.mac));
    }

    void SetUp() override
    {
        if (!InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_EQ(CV_Init(true, true), 0);
    }
    void TearDown() override
    {
        if (InNetwork())
            CV_Cleanup();
    }

    // Runs the receive pass until `done` holds or the time is up.
    template <class Done>
    static bool Pump(Done done, milliseconds limit = milliseconds(60000))
    {
        return e2e::PumpUntil(done, limit);
    }

    static std::shared_ptr<CNetAppliance> Find(const Case& c)
    {
        uint8_t mac[6];
        unsigned v[6];
        if (std::sscanf(c.mac, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            return nullptr;
        for (int i = 0; i < 6; ++i)
            mac[i] = static_cast<uint8_t>(v[i]);
        std::shared_ptr<CNetAppliance> device;
        if (CV_FindDevice(mac, device, "test") != 0)
            return nullptr;
        return device;
    }

    // What the device is told to send: to the host's download port, to the group, or (no
    // to=) back to whoever spoke to it last, which a datagram from the host makes us.
    static void Announce(const Case& c)
    {
        std::string line = "bootloader mac=" + std::string(c.mac) + " order=" + c.order +
                           (c.replyPort ? " replyport=1" : "");
        if (std::string(c.to) == "host")
            line += " to=192.0.2.1:6263";
        else if (std::string(c.to) == "group")
            line += " to=group";
        else
            SpeakTo(c);
        Ok(line);
    }

    // Any datagram from the host to the device's address makes the host its last program.
    static void SpeakTo(const Case& c)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(6163);
        to.sin_addr.s_addr = htonl(Dotted(c.ipBytes));
        const char hello[] = "hello";
        EXPECT_EQ(sendto(fd, hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(sizeof hello));
        close(fd);
        // The simulator has taken it once the device lists it among what it received.
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(60000);
        bool taken = false;
        while (!(taken = Sim().Command("received mac=" + std::string(c.mac)).find("from=192.0.2.1:") !=
                         std::string::npos) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_TRUE(taken) << "the device never took the datagram from the host";
    }
};

TEST_P(Download, AnnouncementMakesTheObjectWithItsFieldsAndWakesItsWaiters)
{
    const Case& c = GetParam();
    ASSERT_EQ(Find(c), nullptr) << "no discovery ran: the object must come from the announcement";

    Announce(c);
    std::shared_ptr<CNetAppliance> device;
    ASSERT_TRUE(Pump([&] { return (device = Find(c)) != nullptr; })) << "the announcement made no object";

    auto* clock = dynamic_cast<CTzk1000NetAppliance*>(device.get());
    ASSERT_NE(clock, nullptr) << "a family-2048 device is a master clock";
    {
        std::lock_guard lock(device->Mutex);
        EXPECT_EQ(clock->FamilyId, kFamily);
        EXPECT_EQ(clock->DeviceId, kDeviceId);
        EXPECT_EQ(clock->BootLoaderVersion, c.bootLoader);
        EXPECT_EQ(clock->FirmwareVersion, c.firmware);
        EXPECT_EQ(clock->DeviceFlags, kDeviceFlags);
        EXPECT_EQ(clock->DeviceName, NameOf(c));
        EXPECT_EQ(clock->IpAddress, Dotted(c.ipBytes));
        EXPECT_EQ(clock->Netmask, 0xFFFFFF00u);
        EXPECT_EQ(clock->Gateway, kGateway);
        EXPECT_EQ(clock->PrimaryDns, kDns1);
        EXPECT_EQ(clock->SecondaryDns, kDns2);
        EXPECT_EQ(clock->DhcpEnabled, 1);
        // The device sends from its standard port; without the flag answers go to 6263.
        EXPECT_EQ(clock->DownloadAnnouncePort, c.replyPort ? 6163 : CV_DL_DEFAULT_PORT);
        EXPECT_EQ(clock->ZilogBootLoader, c.zilog);
        EXPECT_EQ(clock->AnnounceFlagsByte, 0xF2 | c.aflags);
        ASSERT_NE(clock->Interface, nullptr);
        EXPECT_EQ(clock->Interface->name, "ethA");
    }

    // A second announcement wakes whoever waits for one.
    const ReplyEvent waiter = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(device->ReplyWaiters[CV_DL_KEY_ANNOUNCE], waiter), 0);
    ASSERT_FALSE(waiter.IsSet());
    Announce(c);
    EXPECT_TRUE(Pump([&] { return waiter.IsSet(); })) << "waiter " << CV_DL_KEY_ANNOUNCE << " was not signalled";
}

INSTANTIATE_TEST_SUITE_P(ByteOrderAndRoute, Download, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

}  // namespace
