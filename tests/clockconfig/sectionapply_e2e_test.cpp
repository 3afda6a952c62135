// "Apply" of the master-clock dialog on simulated devices in the private test network:
// what reaches the device, in which order and framing, and how the verification of the
// write ends (silently, with "Validation Warning", or with "Password Error"), while the
// replies come in on a reply thread and the verification list runs on a fake clock.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/shell/devicecommands.h"
#include "trawlmark/shell/netcfg.h"
#include "trawlmark/shell/passwords.h"
#include "trawlmark/shell/trhmnetcfgdlg.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using std::chrono::milliseconds;

// One device per test, so that a reboot or a fault of one test never meets the next.
const SimDevice kMover{"192.0.2.70", "02:51:c0:00:02:46", "family=2048 device=1 name=mover burst=full"};
const SimDevice kTower{"192.0.2.71", "02:51:c0:00:02:47", "family=2048 device=1 fw=4.3.1 name=tower burst=full"};
const SimDevice kDeaf{"192.0.2.72", "02:51:c0:00:02:48", "family=2048 device=1 fw=4.3.1 name=deaf burst=full"};
const SimDevice kLocked{"192.0.2.73", "02:51:c0:00:02:49", "family=2048 device=1 name=locked burst=full"};
const SimDevice kRef{"192.0.2.74", "02:51:c0:00:02:4a",
                     "family=2072 device=1 platform=newer name=ref password=refpass1 burst=full"};
const SimDevice kRefMover{"192.0.2.75", "02:51:c0:00:02:4b",
                          "family=2072 device=1 platform=newer name=refmover password=refpass2 burst=full"};
const SimDevice* const kDevices[] = {&kMover, &kTower, &kDeaf, &kLocked, &kRef, &kRefMover};

// The address and netmask fields of the newer platform's interface 1.
constexpr int kAddress1 = 1010;
constexpr int kNetmask1 = 1011;

// One request a simulated device heard, as the checks here read it.
struct Received {
    int command = 0;
    std::string payload;  // hex; for an encrypted request its plaintext
    bool encrypted = false;
    bool guard = false;   // the guard word opened it
};

std::vector<Received> RequestsOf(const SimDevice& d)
{
    std::vector<Received> out;
    for (const e2e::Heard& h : e2e::ReceivedBy(d.mac)) {
        Received r;
        r.command = h.Command();
        const std::string iv = h.Get("iv");
        r.encrypted = !iv.empty() && iv.find_first_not_of('0') != std::string::npos;
        r.payload = r.encrypted ? h.Get("plain") : h.Payload();
        r.guard = h.Get("guard") == "1";
        out.push_back(r);
    }
    return out;
}

std::vector<Received> Writes(const SimDevice& d, int command)
{
    std::vector<Received> all = RequestsOf(d), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Received& r) { return r.command == command; });
    return out;
}

class ApplyOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (e2e::InNetwork())
            TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }

    void Start(std::initializer_list<const SimDevice*> devices)
    {
        clockconfig::InstallConfigurationDialogs();
        std::vector<const SimDevice*> list(devices);
        StartAndDiscover(replyThread_, list);
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        SetDeviceDialogRunner(DeviceDialogKind::MasterClock, nullptr);
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // The replies come in on the reply thread; a tick only lets them arrive.
    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(tickMs_)); }

    // Waits (keeping the window's timers going) until `done` holds or `limit` is up.
    static bool WaitFor(const std::function<bool()>& done, milliseconds limit)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit.count())
            QTest::qWait(20);
        return done();
    }

    // Logs in to a newer-platform device and waits until its configuration came back
    // readable (the record `arrived` says so).
    static bool LogIn(CTarnholmNetAppliance& device, const char* password, const std::function<bool()>& arrived)
    {
        CV_SetDeviceKey(&device, password);
        device.ArmReplyEvent(CTarnholmNetAppliance::kKeyAuthenticated);
        CV_Authenticate(&device);
        return WaitFor([&] { return device.IsAuthenticated() && arrived(); }, milliseconds(3000));
    }

    // The dialog's Apply, once the change timer has enabled it.
    static void PressApply(CTzk1000Dlg& dlg)
    {
        auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, milliseconds(2000))) << "Apply came on";
        apply->click();
    }

    // Runs the verification until the list is empty or `seconds` fake seconds have passed.
    void Verify(int seconds) { RunVerification(seconds); }

    std::thread replyThread_;
    int tickMs_ = 150;
};

template <class T>
std::shared_ptr<T> Live(const SimDevice& d)
{
    return std::dynamic_pointer_cast<T>(e2e::FindByMac(d.mac));
}

// A first-platform clock's network settings changed in the root dialog, as a user does
// it: "Reset Required" shows, the dialog closes, the simulated device moves, stays silent
// for 20 s and announces; the verification (15, 2, 90 s) ends without a warning.
TEST_F(ApplyOnNetwork, NetworkChangeOfAFirstPlatformClockResetsItAndIsVerifiedSilently)
{
    Start({&kMover});
    auto live = Live<CTzk1000NetAppliance>(kMover);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kMover.mac + " resets=on reboot-ms=20000");
    static constexpr const char* kNewIp = "192.0.2.170";

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    int result = 0;
    script.Then([&](QDialog& d) {
        auto* dlg = dynamic_cast<CTzk1000Dlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return static_cast<int>(uikit::IDCANCEL);
        script.Then([](QDialog& net) {
            EXPECT_NE(dynamic_cast<CNetCfg*>(&net), nullptr) << net.metaObject()->className();
            uitest::TypeInto(net, CNetCfg::IDC_IP_ADDRESS, QString::fromLatin1(kNewIp));
            return uitest::ModalScript::Accept(net);
        });
        dlg->Control<QPushButton>(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION)->click();
        PressApply(*dlg);
        result = d.result();
        return result;
    });
    DeviceCommands::PasswordBuffer password{};
    DeviceCommands::Host host;
    host.selectedDevice = [&] { return std::static_pointer_cast<CNetAppliance>(live); };
    host.password = &password;
    host.productionMode = [] { return false; };
    DeviceCommands(host).OpenSelectedDevice();

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Reset Required"));
    EXPECT_EQ(result, uikit::IDOK) << "the dialog closed";
    const auto writes = Writes(kMover, 2);
    ASSERT_EQ(writes.size(), 1u) << "request 2 went out once";
    EXPECT_EQ(writes[0].payload.size(), 2 * 129u);
    EXPECT_EQ(list_->Count(), 1u);

    // The device reboots: silent, then it announces itself again.
    ASSERT_TRUE(WaitFor([&] { return Ok(std::string("fault mac=") + kMover.mac).find("rebooting=1") != std::string::npos; },
                        milliseconds(1000)));
    QElapsedTimer silent;
    silent.start();
    EXPECT_NE(Ok("list").find(std::string("ip=") + kNewIp + "/"), std::string::npos) << "the device moved";
    live->ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
    tickMs_ = 400;  // 20 s of silence are 50 fake seconds, well inside the 15 + 90
    for (int i = 0; i < 105 && (list_->Count() > 0 || !live->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()); ++i) {
        AwaitReplies();
        list_->OnTimer();
        ++now_;
    }
    EXPECT_TRUE(live->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()) << "announced after its reboot";
    EXPECT_GE(silent.elapsed(), 19000) << "silent while it rebooted";
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
    EXPECT_EQ(live->IpAddress, 0xC00002AAu) << "known at its new address";
}

// The same on a newer-platform device writes its network block as encrypted request 204.
TEST_F(ApplyOnNetwork, NetworkBlockOfANewerPlatformDeviceGoesOutEncryptedAndResetsIt)
{
    Start({&kRefMover});
    auto live = Live<CTarnholmNetAppliance>(kRefMover);
    ASSERT_TRUE(live);
    ASSERT_TRUE(LogIn(*live, "refpass2", [&] {
        return std::any_of(live->NetCfg.begin(), live->NetCfg.end(), [](uint8_t b) { return b != 0; });
    }));
    std::this_thread::sleep_for(milliseconds(300));
    Ok(std::string("fault mac=") + kRefMover.mac + " resets=on reboot-ms=3000");
    Ok(std::string("received mac=") + kRefMover.mac + " clear");

    CTarnholmNetAppliance working(2072);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    uitest::ModalScript script;
    script.Then([](QDialog& net) {
        // Interface 1 without DHCP at a new address of the same subnet.
        auto* dhcp = uikit::FindControl<QCheckBox>(&net, CTrhmNetCfgDlg::IDC_DHCP_1);
        if (dhcp->isChecked())
            dhcp->click();
        uitest::TypeInto(net, CTrhmNetCfgDlg::IDC_DEVICE_NAME, QStringLiteral("renamed-ref"));
        uitest::TypeInto(net, kAddress1, QStringLiteral("192.0.2.175"));
        uitest::TypeInto(net, kNetmask1, QStringLiteral("255.255.255.0"));
        return uitest::ModalScript::Accept(net);
    });
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION)->click();
    ASSERT_NE(working.NetCfg, live->NetCfg);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    PressApply(dlg);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Reset Required"));
    EXPECT_EQ(dlg.result(), uikit::IDOK);

    const auto writes = Writes(kRefMover, 204);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].encrypted);
    EXPECT_TRUE(writes[0].guard);
    EXPECT_EQ(writes[0].payload.size(), 2 * 902u);
    EXPECT_TRUE(Writes(kRefMover, 2).empty()) << "the first platform's request 2 is not sent";
    EXPECT_TRUE(WaitFor([&] { return Ok(std::string("fault mac=") + kRefMover.mac).find("rebooting=1") != std::string::npos; },
                        milliseconds(1000)));
    Verify(105);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
}

// CFG_1, TC_GEN and SNMP changed on firmware 4.x: section 1, then 11, then 18, about
// 200 ms apart; three verifications, which end silently.
TEST_F(ApplyOnNetwork, ThreeSectionsGoOutInOrderAndTheirVerificationsEndSilently)
{
    Start({&kTower});
    auto live = Live<CTzk1000NetAppliance>(kTower);
    ASSERT_TRUE(live);
    CTzk1000NetAppliance working(live->FamilyId);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    working.Cfg1[150] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
    working.Snmp[14] ^= 0x5A;
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();

    // When each request reached the device, watched while Apply runs.
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const size_t n = RequestsOf(kTower).size();
        while (arrivals.size() < n)
            arrivals.push_back(clock.elapsed());
    });
    watch.start();
    uitest::MessageBoxRecorder boxes;  // none
    PressApply(dlg);
    watch.stop();

    const auto requests = RequestsOf(kTower);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command, 13);
    EXPECT_EQ(requests[0].payload.substr(24, 2), "01") << "section 1";
    EXPECT_EQ(requests[1].command, 11);
    EXPECT_EQ(requests[2].command, 18);
    ASSERT_EQ(arrivals.size(), 3u);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 150) << "paced: " << arrivals[i - 1] << " then " << arrivals[i];
    EXPECT_EQ(list_->Count(), 3u);
    EXPECT_EQ(dlg.result(), 0) << "not reset-causing: the dialog stays open";

    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->Cfg1[150], working.Cfg1[150]);
    EXPECT_EQ(live->TcGen[20], working.TcGen[20]);
    EXPECT_EQ(live->Snmp[14], working.Snmp[14]);
}

// A device that does not take CFG_1: one "Validation Warning" with the section's text.
TEST_F(ApplyOnNetwork, IgnoredSectionEndsInOneValidationWarning)
{
    Start({&kDeaf});
    auto live = Live<CTzk1000NetAppliance>(kDeaf);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=CFG_1");
    CTzk1000NetAppliance working(live->FamilyId);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    working.Cfg1[150] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    PressApply(dlg);
    EXPECT_EQ(list_->Count(), 2u);
    boxes.Expect(uikit::IDOK);
    Verify(20);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Validation Warning"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device deaf failed to accept updated configuration sequence 1."));
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(live->TcGen[20], working.TcGen[20]) << "the other section was taken";
}

// A device that refuses the password: "Password Error".
TEST_F(ApplyOnNetwork, RefusedPasswordEndsInPasswordError)
{
    Start({&kLocked});
    auto live = Live<CTzk1000NetAppliance>(kLocked);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kLocked.mac + " refuse=on");
    CTzk1000NetAppliance working(live->FamilyId);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    working.Cfg0[30] ^= 0x5A;
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    PressApply(dlg);
    boxes.Expect(uikit::IDOK);
    Verify(5);
    Ok(std::string("fault mac=") + kLocked.mac + " refuse=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Password authentication error on device locked"));
    EXPECT_EQ(list_->Count(), 0u);
}

// The newer platform: the NTP client block goes out as encrypted request 208 and its
// verification ends through the log-in the verification sends; a TC_GEN change goes out
// classic (11), and its verification (which awaits reply 207 on this platform) ends too.
TEST_F(ApplyOnNetwork, NewerPlatformBlockAndClassicTimeCodeWriteAreVerified)
{
    Start({&kRef});
    auto live = Live<CTarnholmNetAppliance>(kRef);
    ASSERT_TRUE(live);
    ASSERT_TRUE(LogIn(*live, "refpass1", [&] {
        return live->ReplyEvents[CTarnholmNetAppliance::kKeyNtpClientCfg].IsSet() &&
               live->ReplyEvents[CTarnholmNetAppliance::kKeyQgateCfg].IsSet();
    }));
    std::this_thread::sleep_for(milliseconds(300));
    Ok(std::string("received mac=") + kRef.mac + " clear");

    CTarnholmNetAppliance working(2072);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    working.NtpClientCfg[100] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;  // none
    PressApply(dlg);
    const auto requests = RequestsOf(kRef);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 11);
    EXPECT_FALSE(requests[0].encrypted) << "TC_GEN is always a classic send";
    EXPECT_EQ(requests[1].command, 208);
    EXPECT_TRUE(requests[1].encrypted);
    EXPECT_TRUE(requests[1].guard);
    EXPECT_EQ(requests[1].payload.size(), 2 * 315u);
    EXPECT_EQ(list_->Count(), 2u);

    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Writes(kRef, 200).empty()) << "the verification logged in again";
    EXPECT_EQ(live->NtpClientCfg, working.NtpClientCfg);
    EXPECT_EQ(live->TcGen[20], working.TcGen[20]);
}

}  // namespace
