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
#include "apply_on_network.h"
#include "box_clicker.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "notice_sweep.h"
#include "choose_entry.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/ptp/trhmptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpunicastdlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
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
// A newer-platform device with the PTP option (options byte 0, bit 0).
const SimDevice kPtpRef{"192.0.2.76", "02:51:c0:00:02:4c",
                        "family=2072 device=1 platform=newer name=ptpref password=refpass3 options=01 burst=full"};
// Newer-platform devices whose configuration comes again after a log-in, and whose first
// one holds no key for it before: one that sends it 700 ms after its answer, one that
// never sends CFG_1.
const SimDevice kSlowRef{"192.0.2.77", "02:51:c0:00:02:4d",
                         "family=2072 device=1 platform=newer name=slowref password=refpass4 burst=full"};
const SimDevice kShortRef{"192.0.2.78", "02:51:c0:00:02:4e",
                          "family=2072 device=1 platform=newer name=shortref password=refpass5 burst=full,-CFG_1"};
// A clock on firmware 5 (an SNMP write makes it reset), for the refusals that come late.
const SimDevice kFar{"192.0.2.79", "02:51:c0:00:02:4f", "family=2063 device=1 fw=5.11.58 name=far burst=full"};
// Sends a notice in the middle of an apply.
const SimDevice kNoticing{"192.0.2.68", "02:51:c0:00:02:44", "family=2048 device=1 fw=4.3.1 name=noticing burst=full"};
// A clock on firmware 4 (an SNMP write does not reset it) whose answers come out of order.
const SimDevice kUnordered{"192.0.2.80", "02:51:c0:00:02:50", "family=2063 device=1 fw=4.3.1 name=unordered burst=full"};
const SimDevice* const kDevices[] = {&kMover,   &kTower,   &kDeaf,     &kLocked, &kRef,      &kRefMover,
                                     &kPtpRef,  &kSlowRef, &kShortRef, &kFar,    &kNoticing, &kUnordered};

// The address and netmask fields of the newer platform's interface 1.
constexpr int kAddress1 = 1010;
constexpr int kNetmask1 = 1011;

using clocktest::Live;
using clocktest::Received;
using clocktest::RequestsOf;
using clocktest::Writes;

class ApplyOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    // Once for the program, whichever suite comes first.
    static void SetUpTestSuite()
    {
        static bool added = false;
        if (added)
            return;
        added = true;
        if (e2e::InNetwork())
            TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }
};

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
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then([](QDialog& net) {
            EXPECT_NE(dynamic_cast<CNetCfg*>(&net), nullptr) << net.metaObject()->className();
            uitest::TypeInto(net, CNetCfg::IDC_IP_ADDRESS, QString::fromLatin1(kNewIp));
            return uitest::ModalScript::Accept(net);
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION)->click();
    });
    ExpectClosedForReset(boxes, result);
    const auto writes = Writes(kMover, 2);
    ASSERT_EQ(writes.size(), 1u) << "request 2 went out once";
    EXPECT_EQ(writes[0].payload.size(), 2 * 129u);
    EXPECT_EQ(list_->Count(), 1u);

    // The device reboots: silent, then it announces itself again. (A far device's answer
    // to the write comes late, so the apply may end well into the reboot: its length is
    // then no measure.)
    const qint64 silentMs = AwaitRebootAndVerify(kMover, *live);
    if (!e2e::FarDevices()) {
        EXPECT_GE(silentMs, 19000) << "silent while it rebooted";
    }
    EXPECT_NE(Ok("list").find(std::string("ip=") + kNewIp + "/"), std::string::npos) << "the device moved";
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
    EXPECT_TRUE(WaitFor([&] { return RebootsSinceStart(kRefMover) > 0; }, milliseconds(30000)))
        << "the clock never rebooted";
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
    CTzk1000Dlg dlg(nullptr, working, live);
    // The windows' edits, in the copy the dialog opened with.
    working.Cfg1[150] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
    working.Snmp[14] ^= 0x5A;
    dlg.EnsureInit();

    // The writes the device heard (a device that answers late is also asked for its
    // announcement behind a write, which is no write).
    const auto writesOf = [] {
        std::vector<Received> out;
        for (const Received& r : RequestsOf(kTower))
            if (r.command != 1)
                out.push_back(r);
        return out;
    };
    // When each write reached the device, watched while Apply runs.
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const size_t n = writesOf().size();
        while (arrivals.size() < n)
            arrivals.push_back(clock.elapsed());
    });
    watch.start();
    uitest::MessageBoxRecorder boxes;  // none
    PressApply(dlg);
    watch.stop();

    const auto requests = writesOf();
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

// The seeded sweep over a master clock's apply of three sections: a notice of a random code
// with the answer to one of the writes, the debug log's fault at a random moment of the
// apply's waits. Every apply ends, every box opens after the waits and takes its click,
// each section goes once and is verified.
TEST_F(ApplyOnNetwork, NoticeSweepOverTheSectionApply)
{
    Start({&kNoticing});
    auto live = Live<CTzk1000NetAppliance>(kNoticing);
    ASSERT_TRUE(live);
    sweep::Sweep sweep(false);
    const int writeCodes[] = {13, 11, 18};
    e2e::ProgramNotices shown;
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 1);
        const int on = writeCodes[sweep.Draw() % 3];
        const auto change = static_cast<uint8_t>(1 + sweep.Draw() % 255);
        SCOPED_TRACE(c.trace + ", with request " + std::to_string(on));
        CTzk1000NetAppliance working(live->FamilyId);
        ASSERT_TRUE(working.CopyConfiguration(*live));
        CTzk1000Dlg dlg(nullptr, working, live);
        // The windows' edits, in the copy the dialog opened with.
        working.Cfg1[150] ^= change;
        working.TcGen[20] ^= change;
        working.Snmp[14] ^= change;
        e2e::SimAOk(std::string("received mac=") + kNoticing.mac + " clear");
        e2e::SimAOk(c.NoticeLine(kNoticing.mac, on));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        {
            uitest::UserDriver user(dlg);
            auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
            ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(5000))) << "Apply came on";
            // From here on: its moment lies in the apply's waits.
            sweep::LogFaultInWait fault(sweep.LogPath(round), c);
            user.Click(apply);
            EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
            EXPECT_TRUE(fault.Failed()) << "the log's fault came inside a wait";
        }
        e2e::SimAOk(std::string("notice mac=") + kNoticing.mac + " code=off");
        sweep::CheckBoxes(boxes, c);
        std::vector<int> written;
        for (const Received& r : RequestsOf(kNoticing))
            if (r.command != 1)
                written.push_back(r.command);
        EXPECT_EQ(written, (std::vector<int>{13, 11, 18})) << "each section once";
        Verify(15);
        EXPECT_EQ(list_->Count(), 0u);
        EXPECT_EQ(live->Cfg1[150], working.Cfg1[150]);
        EXPECT_EQ(live->TcGen[20], working.TcGen[20]);
        EXPECT_EQ(live->Snmp[14], working.Snmp[14]);
    }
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
    CTzk1000Dlg dlg(nullptr, working, live);
    // The windows' edits, in the copy the dialog opened with.
    working.Cfg1[150] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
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
    CTzk1000Dlg dlg(nullptr, working, live);
    // The windows' edits, in the copy the dialog opened with.
    working.Cfg0[30] ^= 0x5A;
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    PressApply(dlg);
    boxes.Expect(uikit::IDOK);
    Verify(5);
    Ok(std::string("fault mac=") + kLocked.mac + " refuse=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Password authentication error on device locked\n\nNot written: configuration sequence 0."));
    EXPECT_EQ(list_->Count(), 0u);
    // Not locked until the next Discover: asked again, the device sends its records, so it
    // is ready and the change that did not go out is offered again.
    EXPECT_TRUE(WaitFor([&] { return live->IsReady(); }, milliseconds(3000))) << "ready again";
    EXPECT_TRUE(WaitFor([&] { return dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled(); },
                        milliseconds(3000)))
        << "Apply came on again";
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
    CTzk1000Dlg dlg(nullptr, working, live);
    // The windows' edits, in the copy the dialog opened with.
    working.NtpClientCfg[100] ^= 0x5A;
    working.TcGen[20] ^= 0x5A;
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;  // none
    PressApply(dlg);
    // The records read again first: the log-in (with an announcement request behind it,
    // which brings the time code's record); then the writes. The time code's record may
    // still be owed, so its answer is confirmed behind a discovery, which is no write.
    std::vector<Received> requests;
    for (const Received& r : RequestsOf(kRef))
        if (r.command != 1)
            requests.push_back(r);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command, 200) << "the log-in that reads the records again";
    EXPECT_TRUE(requests[0].encrypted);
    EXPECT_EQ(requests[1].command, 11);
    EXPECT_FALSE(requests[1].encrypted) << "TC_GEN is always a classic send";
    EXPECT_EQ(requests[2].command, 208);
    EXPECT_TRUE(requests[2].encrypted);
    EXPECT_TRUE(requests[2].guard);
    EXPECT_EQ(requests[2].payload.size(), 2 * 315u);
    EXPECT_EQ(list_->Count(), 2u);

    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Writes(kRef, 200).empty()) << "the verification logged in again";
    EXPECT_EQ(live->NtpClientCfg, working.NtpClientCfg);
    EXPECT_EQ(live->TcGen[20], working.TcGen[20]);
}

// PTP set up as a user does it on a newer-platform device with the PTP option: the root
// dialog's "Precision Time Protocol", the profile "SMPTE 2059-2", then domain 10 and
// priority 1 at 100, and a name for unicast table 3; OK, Apply. The device gets the PTP block (212) with the profile's defaults in
// every port and one table write (214) for table 3 alone, both encrypted behind the guard
// word; the two verifications end through the log-in they send.
TEST_F(ApplyOnNetwork, PtpProfileDomainPriorityAndOneUnicastTableGoOutAndAreVerified)
{
    using namespace reference;
    // The device's unicast tables as a device keeps them before anyone named one.
    for (int k = 1; k <= 8; ++k)
        Ok(std::string("set-section mac=") + kPtpRef.mac + " name=TRHMPTPUNI_" + std::to_string(k) + " at=5 hex=" +
           std::string(2 * (kPtpUnicastTableSize - 5), '0'));
    Start({&kPtpRef});
    auto live = Live<CTarnholmNetAppliance>(kPtpRef);
    ASSERT_TRUE(live);
    ASSERT_TRUE(LogIn(*live, "refpass3", [&] {
        return live->ReplyEvents[CTarnholmNetAppliance::kKeyPtpCfg].IsSet() &&
               live->ReplyEvents[CTarnholmNetAppliance::kKeyPtpUnicastFirst + 7].IsSet();
    }));
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(live->HasPtp());

    // As a user: the device's "Precision Time Protocol" launcher, the PTP dialogs, OK, Apply.
    uitest::MessageBoxRecorder boxes;  // none
    PtpBlock applied{};
    PtpUnicastTables appliedTables{};
    EXPECT_TRUE(InRootDialog(
        live,
        [&](CTzk1000Dlg& root, uitest::ModalScript& script) {
            auto* launcher = root.Control<QPushButton>(CTzk1000Dlg::IDC_PTP);
            EXPECT_FALSE(launcher->isHidden());
            EXPECT_TRUE(launcher->isEnabled());
            script.Then([&script](QDialog& d) {
                auto* ptp = dynamic_cast<CTrhmPtpCfgDlg*>(&d);
                EXPECT_NE(ptp, nullptr) << d.metaObject()->className();
                if (!ptp)
                    return static_cast<int>(uikit::IDCANCEL);
                auto* enabled = ptp->Control<QCheckBox>(CTrhmPtpCfgDlg::IDC_PTP_ENABLED);
                if (!enabled->isChecked())
                    enabled->click();
                script.Then([](QDialog& p) {
                    uitest::Choose(*uikit::FindControl<QComboBox>(&p, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE),
                                   QStringLiteral("SMPTE 2059-2"));
                    return uitest::ModalScript::Accept(p);
                });
                ptp->Control<QPushButton>(CTrhmPtpCfgDlg::IDC_PROFILES)->click();
                uitest::TypeInto(*ptp, CTrhmPtpCfgDlg::IDC_DOMAIN, QStringLiteral("10"));
                uitest::TypeInto(*ptp, CTrhmPtpCfgDlg::IDC_PRIORITY1, QStringLiteral("100"));
                script.Then([](QDialog& u) {
                    auto& unicast = dynamic_cast<CTrhmPtpUnicastDlg&>(u);
                    uitest::TypeInto(*unicast.Page(3), CTrhmPtpUnicastTabDlg::IDC_NAME, QStringLiteral("grandmasters"));
                    return uitest::ModalScript::Accept(u);
                });
                ptp->Control<QPushButton>(CTrhmPtpCfgDlg::IDC_UNICAST)->click();
                return uitest::ModalScript::Accept(d);
            });
            launcher->click();
            Ok(std::string("received mac=") + kPtpRef.mac + " clear");
            PressApply(root);
            auto& working = dynamic_cast<CTarnholmNetAppliance&>(root.WorkingCopy());
            applied = working.PtpCfg;
            appliedTables = working.PtpUnicast;
            return static_cast<int>(uikit::IDOK);
        },
        "refpass3"));

    const auto bytesOf = [](const std::string& hex) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    const auto blocks = e2e::ReceivedCommandBy(kPtpRef.mac, 212);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Get("guard"), "1");
    const std::vector<uint8_t> block = bytesOf(blocks[0].Get("plain"));
    ASSERT_EQ(block.size(), kPtpBlockSize);
    EXPECT_EQ(block[ptpclock::kProfile], kPtpSmpte2059);
    EXPECT_EQ(block[ptpclock::kDomain], 10);
    EXPECT_EQ(block[ptpclock::kPriority1], 100);
    EXPECT_EQ(block[ptpclock::kStepMode], ptpclock::kTwoStep);
    EXPECT_EQ(block[ptpclock::kEnabled], 1);
    for (int port = 1; port <= 8; ++port) {
        const size_t at = PtpPortOffset(port);
        EXPECT_EQ(block[at + ptpport::kTransport], ptpport::kTransportIpv4) << port;
        EXPECT_EQ(block[at + ptpport::kDelayMechanism], ptpport::kEndToEnd) << port;
        EXPECT_EQ(corva::le32(block, at + ptpport::kRequestDuration), 0u) << port;
        EXPECT_EQ(static_cast<int8_t>(block[at + ptpport::kSyncInterval]), -3) << port;
    }
    const auto tables = e2e::ReceivedCommandBy(kPtpRef.mac, 214);
    ASSERT_EQ(tables.size(), 1u) << "table 3 only";
    EXPECT_EQ(tables[0].Get("guard"), "1");
    const std::vector<uint8_t> table = bytesOf(tables[0].Get("plain"));
    ASSERT_EQ(table.size(), kPtpUnicastTableSize);
    EXPECT_EQ(table[ptpunicast::kIndex], 2);
    EXPECT_EQ(table[ptpunicast::kNumber], 3);
    EXPECT_EQ(corva::text(table, ptpunicast::kName, ptpunicast::kNameField), "grandmasters");
    EXPECT_TRUE(e2e::ReceivedCommandBy(kPtpRef.mac, 58).empty()) << "the IGMP record did not change";
    EXPECT_EQ(list_->Count(), 2u);

    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(e2e::ReceivedCommandBy(kPtpRef.mac, 200).empty()) << "the verification logged in again";
    EXPECT_EQ(live->PtpCfg, applied);
    EXPECT_EQ(live->PtpUnicast, appliedTables);
}

// The root dialog opened by a click right after the device's first log-in, while the
// device's records are still on their way (they follow its answer by 700 ms): the dialog
// opens once they are in and works from them. Its copy equals the live device, Apply
// stays off, and nothing is written to the device, even by a press on Apply.
TEST_F(ApplyOnNetwork, DialogOpenedRightAfterTheLogInWaitsForTheRecordsThatFollowIt)
{
    Start({&kSlowRef});
    auto live = Live<CTarnholmNetAppliance>(kSlowRef);
    ASSERT_TRUE(live);
    ASSERT_FALSE(live->ReplyEvents.IsSet(CV_REPLY_SEQUENCE_0)) << "no key before the log-in: CFG_0 was dropped";
    Ok(std::string("fault mac=") + kSlowRef.mac + " resend-ms=700");
    Ok(std::string("received mac=") + kSlowRef.mac + " clear");

    uitest::MessageBoxRecorder boxes;  // none: an Apply's box would be a failure too
    bool copyComplete = false;
    bool applyCameOn = false;
    const bool opened = InRootDialog(
        live,
        [&](CTzk1000Dlg& dlg, uitest::ModalScript&) {
            auto& working = dynamic_cast<CTarnholmNetAppliance&>(dlg.WorkingCopy());
            copyComplete = live->ReplyEvents.IsSet(CV_REPLY_SEQUENCE_0) && live->ReplyEvents.IsSet(CV_REPLY_SEQUENCE_1) &&
                           live->ReplyEvents.IsSet(CTarnholmNetAppliance::kKeyNetCfg) && working.Cfg0 == live->Cfg0 &&
                           working.Cfg1 == live->Cfg1 && working.Cfg2 == live->Cfg2 && working.NetCfg == live->NetCfg;
            // Give every record time to land, then press Apply if it came on.
            auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
            applyCameOn = WaitFor([&] { return apply->isEnabled(); }, milliseconds(1500));
            if (applyCameOn)
                apply->click();
            return static_cast<int>(uikit::IDCANCEL);
        },
        "refpass4");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(copyComplete) << "the dialog's copy holds the records that came after the log-in";
    EXPECT_FALSE(applyCameOn) << "nothing was changed, so nothing may be applied";
    std::this_thread::sleep_for(milliseconds(300));
    for (int command : {13, 204, 207, 208, 212})
        EXPECT_TRUE(Writes(kSlowRef, command).empty()) << "request " << command << " written";
}

// A device whose CFG_1 never comes after the log-in: no dialog on a copy without it, a
// message that says so instead.
TEST_F(ApplyOnNetwork, DialogIsNotOpenedWhenARequiredSectionNeverComesAfterTheLogIn)
{
    Start({&kShortRef});
    auto live = Live<CTarnholmNetAppliance>(kShortRef);
    ASSERT_TRUE(live);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    {
        uitest::ModalScript script;  // no dialog may open
        Click(live, "refpass5");
        EXPECT_EQ(script.DialogsRun(), 0);
    }
    EXPECT_TRUE(live->ReplyEvents.IsSet(CV_REPLY_SEQUENCE_0)) << "the rest did come";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("The configuration of device shortref has not been received yet.  Please try again in one minute."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Device Not Accessible"));
    EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR);
}

// Refusals as a person meets them, with the refusal at once and with the refusal held by
// the device until it hears another request (a device one routed hop away answers late,
// by construction here): two reset-causing changes ("Reset Required" after a taken apply),
// by "Apply" and by "Apply and Close". Either way the one section sent first is the last
// sent, no "Reset Required" is shown, the dialog stays with the edits (offered again once
// the verification told the refusal in one "Password Error" box), and the device opens
// again without a Discover.
struct LateRefusalCase {
    const char* name;
    bool late;      // the refusal held until the device hears a discovery
    bool andClose;  // "Apply and Close" rather than "Apply"
    bool rename;    // the device's name and the time zone; else the SNMP contact and the time zone
    const char* notWritten;
};

void PrintTo(const LateRefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char kSnmpAndZone[] = "configuration sequence 0, SNMP configuration";
constexpr const char kNameAndZone[] = "configuration sequence 0, network configuration";
const LateRefusalCase kLateRefusals[] = {
    {"SnmpAndZoneApplyRefusedAtOnce", false, false, false, kSnmpAndZone},
    {"SnmpAndZoneApplyRefusedLate", true, false, false, kSnmpAndZone},
    {"SnmpAndZoneApplyAndCloseRefusedAtOnce", false, true, false, kSnmpAndZone},
    {"SnmpAndZoneApplyAndCloseRefusedLate", true, true, false, kSnmpAndZone},
    {"NameAndZoneApplyRefusedAtOnce", false, false, true, kNameAndZone},
    {"NameAndZoneApplyRefusedLate", true, false, true, kNameAndZone},
    {"NameAndZoneApplyAndCloseRefusedLate", true, true, true, kNameAndZone},
};

class LateRefusal : public ApplyOnNetwork, public ::testing::WithParamInterface<LateRefusalCase> {};

TEST_P(LateRefusal, StopsAtTheFirstSectionKeepsTheDialogAndTheEditsAndTellsOnce)
{
    const LateRefusalCase& c = GetParam();
    Start({&kFar});
    auto live = Live<CTzk1000NetAppliance>(kFar);
    ASSERT_TRUE(live);
    const std::string fault = std::string("fault mac=") + kFar.mac;
    Ok(fault + " refuse=on resets=on reboot-ms=1000" + (c.late ? " hold=1" : " hold=off"));
    const e2e::SimAOnExit restore{fault + " refuse=off resets=off hold=off"};
    Ok(std::string("received mac=") + kFar.mac + " clear");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // the refusal's box, the only one
    int resultAfterApply = -1;
    bool offeredAgain = false;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript&) {
        CTzk1000NetAppliance& working = dlg.WorkingCopy();
        working.Cfg0[30] ^= 0x5A;  // the time zone's section
        if (c.rename)
            working.DeviceName = "far-renamed";
        else
            working.Snmp[39] ^= 0x5A;  // in the contact's text
        auto* button = dlg.Control<QPushButton>(c.andClose ? static_cast<int>(uikit::IDC_OK)
                                                           : static_cast<int>(CTzk1000Dlg::IDC_APPLY));
        EXPECT_TRUE(WaitFor([&] { return button->isEnabled(); }, milliseconds(2000))) << "the change offered";
        button->click();
        resultAfterApply = dlg.result();
        EXPECT_TRUE(dlg.isVisible() || resultAfterApply == 0) << "the dialog closed";
        // The verification tells the refusal.
        RunVerification(10);
        offeredAgain = WaitFor([&] { return dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled(); },
                               milliseconds(3000));
        return static_cast<int>(uikit::IDCANCEL);
    }));
    EXPECT_EQ(resultAfterApply, 0) << "the dialog ended after the refused apply";
    EXPECT_TRUE(offeredAgain) << "the edits were not offered again";
    const auto requests = RequestsOf(kFar);
    std::vector<int> writes;
    for (const Received& r : requests)
        if (r.command == 13 || r.command == 18 || r.command == 2)
            writes.push_back(r.command);
    EXPECT_EQ(writes, std::vector<int>{13}) << "a section went out after the refused one";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              std::string("Password authentication error on device far\n\nNot written: ") + c.notWritten + ".");
    EXPECT_EQ(RebootsSinceStart(kFar), 0u) << "the device was reset";
    EXPECT_EQ(list_->Count(), 0u);

    // Opened again as a person does, without a Discover.
    EXPECT_TRUE(InRootDialog(live, [](CTzk1000Dlg&, uitest::ModalScript&) { return static_cast<int>(uikit::IDCANCEL); }))
        << "the device could not be opened again";
}

// A refusal that comes after the answers to the requests sent behind the refused write, once
// the apply is over (a device or path that does not keep its answers in order; held back by
// the device here until the test lets it go): it arrives while the section is verified, and
// is told as a refused password naming the section, never as a section the device "failed to
// accept" once the verification timed out; the change is offered again.
TEST_F(ApplyOnNetwork, RefusalAfterTheAnswersBehindTheWriteIsToldAsRefused)
{
    Start({&kUnordered});
    auto live = Live<CTzk1000NetAppliance>(kUnordered);
    ASSERT_TRUE(live);
    const std::string fault = std::string("fault mac=") + kUnordered.mac;
    // 4000: a request nobody sends; the test lets the refusal go.
    Ok(fault + " refuse=on hold=4000 hold-kind=refusals");
    const e2e::SimAOnExit restore{fault + " refuse=off hold=off"};
    const std::string snmpBefore = Ok(std::string("section mac=") + kUnordered.mac + " name=SNMP");

    uitest::MessageBoxRecorder boxes;
    bool offeredAgain = false;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript&) {
        dlg.WorkingCopy().Snmp[39] ^= 0x5A;  // in the contact's text
        auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        EXPECT_TRUE(WaitFor([&] { return apply->isEnabled(); }, milliseconds(2000))) << "the change offered";
        apply->click();
        EXPECT_EQ(dlg.result(), 0) << "not reset-causing: the dialog stays open";
        EXPECT_EQ(list_->Count(), 1u) << "the section is being verified";
        EXPECT_TRUE(boxes.Boxes().empty()) << "the apply ended on the answers behind the write";
        EXPECT_NE(Ok(fault).find(" held=1 "), std::string::npos) << "the refusal is still on its way";
        Ok(fault + " hold=off");
        boxes.Expect(uikit::IDOK);
        RunVerification(30);
        offeredAgain =
            WaitFor([&] { return apply->isEnabled(); }, milliseconds(3000)) && dlg.fnIsConfigurationChanged() != 0;
        return static_cast<int>(uikit::IDCANCEL);
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Password authentication error on device unordered\n\nNot written: SNMP configuration.");
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(offeredAgain) << "the refused change was not offered again";
    EXPECT_EQ(Writes(kUnordered, 18).size(), 1u);
    EXPECT_EQ(Ok(std::string("section mac=") + kUnordered.mac + " name=SNMP"), snmpBefore) << "the device took nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, LateRefusal, ::testing::ValuesIn(kLateRefusals),
                         [](const ::testing::TestParamInfo<LateRefusalCase>& run) { return std::string(run.param.name); });

}  // namespace
