// "Network Configuration" on simulated devices found by a real discovery in the private
// test network: the dialogs are driven by control id, the message boxes are scripted, the
// verification list runs its pass on a fake clock (one second per tick) while the
// requests and replies travel for real.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "log_capture.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/netconfig/networkconfiguration.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;

using e2e::SimDevice;

// A first-platform master clock with a password, moved to a new address.
const SimDevice kClock{"192.0.2.40", "02:51:c0:00:02:28", "family=2048 device=1 name=hall-clock password=netpw1"};
// A first-platform NTP clock that will ignore the write.
const SimDevice kDeaf{"192.0.2.41", "02:51:c0:00:02:29", "family=1 device=1 name=deaf-clock"};
// A newer-platform master reference with the SFP option; it sends its configuration on
// discovery and after a log-in.
const SimDevice kRef{"192.0.2.45", "02:51:c0:00:02:2d",
                     "family=2072 device=1 platform=newer name=tower-ref password=refpass1 burst=full options=04"};
const SimDevice* const kDevices[] = {&kClock, &kDeaf, &kRef};

constexpr const char* kClockNewIp = "192.0.2.140";
constexpr const char* kRefNewIp = "192.0.2.145";

void Type(QDialog& d, int id, const char* text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromLatin1(text));
}

// Leaves a DHCP box of the newer platform's dialog clear, so its addresses can be typed.
void ClearDhcp(QDialog& d, int id)
{
    auto* box = uikit::FindControl<QCheckBox>(&d, id);
    ASSERT_NE(box, nullptr) << id;
    if (box->isChecked())
        box->click();
}

// OK on a network dialog, which reads the device again before it closes: the replies are
// received meanwhile, as the program's reply thread receives them.
int AcceptReceiving(QDialog& d)
{
    QTimer receive;
    QObject::connect(&receive, &QTimer::timeout, [] { CV_PollInterfaces(); });
    receive.start(5);
    return uitest::ModalScript::Accept(d);
}

bool BlockArrived(const CTarnholmNetAppliance& device)
{
    return std::any_of(device.NetCfg.begin(), device.NetCfg.end(), [](uint8_t b) { return b != 0; });
}

uint32_t Dotted(const char* text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
}

class NetworkConfigurationOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        // Once for both suites (the newer platform's derives from this one).
        static bool added = false;
        if (!e2e::InNetwork() || added)
            return;
        added = true;
        testlog::Path();
        for (const SimDevice* d : kDevices)
            Ok(std::string("add ip=") + d->ip + " mac=" + d->mac + " " + d->add);
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        TheGlobalPassword().SetEnabled(false);
        ASSERT_EQ(e2e::InitLibrary(), 0);
        StartVerification();
        ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
        ASSERT_TRUE(e2e::PumpUntilDiscovered(kDevices)) << "discovery did not find every simulated device";
    }

    // The simulator's view of a device: its `list` entry.
    static std::string ListEntry(const SimDevice& d)
    {
        std::istringstream words(Ok("list"));
        std::string word;
        while (words >> word)
            if (word.find(std::string("mac=") + d.mac) == 0)
                return word;
        return "";
    }

    // The requests of one command the device received (the hex of each, with `,plain=`
    // for an encrypted one), newest last.
    static std::vector<std::string> Received(const SimDevice& d, const char* commandHex, size_t commandAt)
    {
        std::vector<std::string> out;
        std::istringstream words(Ok(std::string("received mac=") + d.mac));
        std::string word;
        while (words >> word) {
            const size_t at = word.find("hex=");
            if (at == std::string::npos)
                continue;
            const std::string hex = word.substr(at + 4, word.find(',', at) - at - 4);
            if (hex.size() >= 2 * (commandAt + 2) && hex.substr(2 * commandAt, 4) == commandHex)
                out.push_back(word);
        }
        return out;
    }

    std::array<char, 12> password_{};
};

TEST_F(NetworkConfigurationOnNetwork, FirstPlatformDeviceMovesAndIsVerifiedWithoutWarning)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device && device->RequiresPassword());
    uitest::MessageBoxRecorder boxes;  // none expected
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr);
        Type(d, CGetPassword::IDC_PASSWORD, "netpw1");
        return uitest::ModalScript::Accept(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CNetCfg*>(&d), nullptr);
        Type(d, CNetCfg::IDC_DEVICE_NAME, "moved-clock");
        Type(d, CNetCfg::IDC_IP_ADDRESS, kClockNewIp);
        return AcceptReceiving(d);
    });
    script.Then([](QDialog& d) {
        // Not remembered: the password is asked again before the write.
        Type(d, CGetPassword::IDC_PASSWORD, "netpw1");
        return uitest::ModalScript::Accept(d);
    });
    ASSERT_EQ(RunNetworkConfiguration(nullptr, device, *list_, password_.data(), 12, {}),
              NetworkConfigurationResult::Sent);
    EXPECT_TRUE(list_->CheckForValidation(device.get()));
    RunVerification(30);
    EXPECT_EQ(list_->Count(), 0u) << "the announcement from the new address confirmed the write";
    EXPECT_TRUE(boxes.Boxes().empty());

    // The simulator moved the device; the program now knows it there and reaches it there.
    EXPECT_NE(ListEntry(kClock).find(std::string("ip=") + kClockNewIp + "/"), std::string::npos) << ListEntry(kClock);
    EXPECT_EQ(device->IpAddress, Dotted(kClockNewIp));
    EXPECT_EQ(device->DeviceName, "moved-clock");
    Ok(std::string("received mac=") + kClock.mac + " clear");
    device->ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
    ASSERT_EQ(CV_Discover(device->Interface, CV_TRANSPORT_UNICAST, device.get()), CV_SEND_OK);
    EXPECT_TRUE(e2e::PumpUntil([&] { return device->IsReady(); }, milliseconds(3000)))
        << "the device answers unicast at its new address";
    EXPECT_NE(Ok(std::string("received mac=") + kClock.mac).find(std::string("to=") + kClockNewIp), std::string::npos);
}

TEST_F(NetworkConfigurationOnNetwork, IgnoredWriteEndsInTheValidationWarning)
{
    auto device = Find(kDeaf);
    ASSERT_TRUE(device);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=on");
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        Type(d, CNetCfg::IDC_IP_ADDRESS, "192.0.2.141");
        Type(d, CNetCfg::IDC_DEVICE_NAME, "deaf-moved");
        return AcceptReceiving(d);
    });
    ASSERT_EQ(RunNetworkConfiguration(nullptr, device, *list_, password_.data(), 12, {}),
              NetworkConfigurationResult::Sent);
    uitest::MessageBoxRecorder boxes;
    RunVerification(20);
    EXPECT_TRUE(boxes.Boxes().empty()) << "no warning before 1 + 20 seconds";
    boxes.Expect(uikit::IDOK);
    RunVerification(5);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Validation Warning");
    EXPECT_EQ(boxes.Boxes()[0].text, "Device deaf-moved failed to accept updated network configuration.");
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_NE(ListEntry(kDeaf).find(std::string("ip=") + kDeaf.ip + "/"), std::string::npos) << "did not move";
}

class NewerPlatformOnNetwork : public NetworkConfigurationOnNetwork {
protected:
    // The newer platform's log-in through the library: the key from the password, the
    // challenge, and the device's answer.
    bool LogIn(CNetAppliance& device, const char* password)
    {
        auto* newer = dynamic_cast<CTarnholmNetAppliance*>(&device);
        if (!newer)
            return false;
        CV_SetDeviceKey(newer, password);
        newer->ArmReplyEvent(CTarnholmNetAppliance::kKeyAuthenticated);
        CV_Authenticate(newer);
        return e2e::PumpUntil([&] { return newer->IsAuthenticated(); }, milliseconds(3000));
    }
};

TEST_F(NewerPlatformOnNetwork, NetworkBlockIsWrittenEncryptedAndVerified)
{
    auto device = Find(kRef);
    ASSERT_TRUE(device && device->IsTarnholm());
    auto* ref = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    ASSERT_TRUE(LogIn(*device, "refpass1"));
    // After the log-in the device sends its configuration again, now readable.
    ASSERT_TRUE(e2e::PumpUntil([&] { return BlockArrived(*ref); }, milliseconds(3000)))
        << "the network block arrived";
    e2e::PumpAndSettle([] { return false; }, milliseconds(0), milliseconds(300));
    const auto before = ref->NetCfg;
    ASSERT_EQ(std::string(Ok(std::string("section mac=") + kRef.mac + " name=TRHMNET_CFG")).size(), 3 + 2 * 902u);

    uitest::MessageBoxRecorder boxes;
    int logins = 0;
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTrhmNetCfgDlg*>(&d), nullptr);
        ClearDhcp(d, CTrhmNetCfgDlg::IDC_DHCP_1);
        Type(d, CTrhmNetCfgDlg::IDC_DEVICE_NAME, "moved-ref");
        Type(d, 1010, kRefNewIp);
        Type(d, 1011, "255.255.255.0");
        // Interface 2 and 3 keep their stored addresses; make sure none equals the new one.
        return AcceptReceiving(d);
    });
    const auto result = RunNetworkConfiguration(nullptr, device, *list_, password_.data(), 12, [&] {
        ++logins;
        return ref->IsAuthenticated();
    });
    if (result != NetworkConfigurationResult::Sent && !boxes.Boxes().empty())
        FAIL() << "refused: " << boxes.Boxes()[0].text.toStdString();
    ASSERT_EQ(result, NetworkConfigurationResult::Sent);
    EXPECT_EQ(logins, 1);

    // What went out: request 204, encrypted, guard word first, the edited block.
    e2e::PumpAndSettle([] { return false; }, milliseconds(0), milliseconds(300));
    const auto writes = Received(kRef, "00cc", 8);
    ASSERT_FALSE(writes.empty()) << "request 204 reached the device";
    EXPECT_NE(writes.back().find("guard=1"), std::string::npos) << writes.back();
    EXPECT_EQ(writes.back().find("iv=00000000000000000000000000000000"), std::string::npos) << "encrypted";

    RunVerification(20);
    EXPECT_EQ(list_->Count(), 0u) << "the block the device sent back matched";
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_NE(ListEntry(kRef).find(std::string("ip=") + kRefNewIp + "/"), std::string::npos) << ListEntry(kRef);
    EXPECT_NE(ListEntry(kRef).find("name=moved-ref"), std::string::npos) << ListEntry(kRef);
    EXPECT_EQ(TrhmNetAddress(ref->NetCfg, 0, NetAddress::Address), Dotted(kRefNewIp));
    EXPECT_EQ(TrhmNetName(ref->NetCfg), "moved-ref");
    // Every byte the dialog does not edit went back unchanged.
    auto expected = before;
    SetTrhmNetName(expected, "moved-ref");
    SetTrhmNetDhcp(expected, 0, false);
    SetTrhmNetAddress(expected, 0, NetAddress::Address, Dotted(kRefNewIp));
    SetTrhmNetAddress(expected, 0, NetAddress::Netmask, Dotted("255.255.255.0"));
    EXPECT_EQ(ref->NetCfg, expected);
    EXPECT_TRUE(e2e::PumpUntil([&] { return device->IpAddress == Dotted(kRefNewIp); }, milliseconds(3000)))
        << "announced from its new address";
}

TEST_F(NewerPlatformOnNetwork, DuplicateAddressIsRefusedWithTheTextAndNothingIsSent)
{
    auto device = Find(kRef);
    ASSERT_TRUE(device);
    auto* ref = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    ASSERT_TRUE(LogIn(*device, "refpass1"));
    ASSERT_TRUE(e2e::PumpUntil([&] { return BlockArrived(*ref); }, milliseconds(3000)));
    e2e::PumpAndSettle([] { return false; }, milliseconds(0), milliseconds(300));
    Ok(std::string("received mac=") + kRef.mac + " clear");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        ClearDhcp(d, CTrhmNetCfgDlg::IDC_DHCP_1);
        ClearDhcp(d, CTrhmNetCfgDlg::IDC_DHCP_2);
        Type(d, 1010, "192.0.2.200");
        Type(d, 1020, "192.0.2.200");
        EXPECT_EQ(uitest::ModalScript::Accept(d), uikit::IDCANCEL) << "the dialog stays open";
        return uitest::ModalScript::Reject(d);
    });
    EXPECT_EQ(RunNetworkConfiguration(nullptr, device, *list_, password_.data(), 12, [] { return true; }),
              NetworkConfigurationResult::Cancelled);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error: duplicate IP addresses are not allowed.");
    EXPECT_EQ(boxes.Boxes()[0].title, "Network Configuration Error");
    e2e::PumpAndSettle([] { return false; }, milliseconds(0), milliseconds(300));
    EXPECT_TRUE(Received(kRef, "00cc", 8).empty()) << "no network block was sent";
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(NewerPlatformOnNetwork, WrongPasswordGetsNoLogIn)
{
    auto device = Find(kRef);
    ASSERT_TRUE(device);
    EXPECT_FALSE(LogIn(*device, "not-the-one"));
}

// A reboot: the device is silent for a while, then announces itself unasked.
TEST_F(NetworkConfigurationOnNetwork, RebootedDeviceAnnouncesItselfAgain)
{
    auto device = Find(kDeaf);
    ASSERT_TRUE(device);
    Ok(std::string("fault mac=") + kDeaf.mac + " reboot-ms=500");
    device->ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
    char none[CV_PASSWORD_FIELD_SIZE] = "";
    const uint64_t reboots = e2e::RebootsOf(kDeaf.mac);
    ASSERT_EQ(CV_SendDeviceAction(device.get(), none, 0), CV_SEND_OK);
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::RebootsOf(kDeaf.mac) > reboots; }, milliseconds(30000)))
        << "the device never rebooted";
    EXPECT_TRUE(e2e::PumpUntil([&] { return device->IsReady(); }, milliseconds(30000)))
        << "the announcement after the reboot";
    EXPECT_NE(Ok(std::string("fault mac=") + kDeaf.mac).find("rebooting=0"), std::string::npos);
    Ok(std::string("fault mac=") + kDeaf.mac + " reboot-ms=2000");
}

}  // namespace
