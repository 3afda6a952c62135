// The production tools on simulated devices in the private test network, as a user on
// the production line meets them: the oscillator monitor judging two units that both
// report serial number 0, the event-clock controller report over three generators, the
// LED production test on both platforms and the echo packet tester against a device that
// drops or alters its echoes.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "box_clicker.h"
#include "corvalink/tzk1000.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "log_capture.h"
#include "notice_sweep.h"
#include "trawlmark/production/monitorcal.h"
#include "trawlmark/production/ojnreportdlg.h"
#include "trawlmark/production/productiontestdlg.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit/color.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

using e2e::SimDevice;

// Two oscillator units fresh from the line: no serial number yet.
const SimDevice kHsoA{"192.0.2.80", "02:51:c0:00:02:50", "family=2056 device=1 name=hso-a fw=5.20.0 serial=0"};
const SimDevice kHsoB{"192.0.2.81", "02:51:c0:00:02:51", "family=2063 device=1 name=hso-b fw=5.20.0 serial=0"};
// Three generators, the first two on one address and port; a UPH slave display.
const SimDevice kGen2051{"192.0.2.82", "02:51:c0:00:02:52", "family=2051 device=1 name=gen-vor fw=5.20.0"};
const SimDevice kGen2067{"192.0.2.83", "02:51:c0:00:02:53", "family=2067 device=1 name=gen-ojn fw=5.20.0"};
const SimDevice kGen2070{"192.0.2.84", "02:51:c0:00:02:54", "family=2070 device=1 name=gen-count fw=5.20.0"};
const SimDevice kSlave{"192.0.2.85", "02:51:c0:00:02:55", "family=2067 device=8 name=uph-slave fw=5.20.0"};
// Displays for the production test.
const SimDevice kDisplay556{"192.0.2.86", "02:51:c0:00:02:56", "family=2049 device=1 name=disp-556 fw=5.5.6"};
const SimDevice kDisplay557{"192.0.2.87", "02:51:c0:00:02:57", "family=2049 device=1 name=disp-557 fw=5.5.7"};
const SimDevice kNewer{"192.0.2.88", "02:51:c0:00:02:58",
                       "family=2072 device=1 name=rack-ref platform=newer password=line-secret"};
const SimDevice* const kDevices[] = {&kHsoA,       &kHsoB,       &kGen2051, &kGen2067, &kGen2070,
                                     &kSlave,      &kDisplay556, &kDisplay557, &kNewer};

bool WaitFor(const std::function<bool()>& done, milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout.count())
        QTest::qWait(20);
    return done();
}

std::string Byte(int value)
{
    char text[3];
    snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

class ProductionOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        AddToLanA(kDevices);
        if (!e2e::InNetwork())
            return;
        for (const SimDevice* d : {&kHsoA, &kHsoB})
            SetHso(*d, 5, 8);
        // The code-signal destination of the family 2051 generator (CFG_0 414-419) and the
        // second destination of the others (427-432): 239.1.2.3:7000 twice, 239.1.2.4:7000.
        Ok(std::string("set-section mac=") + kGen2051.mac + " name=CFG_0 at=414 hex=030201ef581b");
        Ok(std::string("set-section mac=") + kGen2067.mac + " name=CFG_0 at=427 hex=030201ef581b");
        Ok(std::string("set-section mac=") + kGen2070.mac + " name=CFG_0 at=427 hex=040201ef581b");
    }

    // The status the unit reports: its oscillator's achievement and its reference.
    static void SetHso(const SimDevice& d, int achievement, int reference)
    {
        Ok(std::string("set-section mac=") + d.mac + " name=STATUS at=595 hex=01" + Byte(achievement));
        Ok(std::string("set-section mac=") + d.mac + " name=STATUS at=55 hex=" + Byte(reference));
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        testlog::Path();
        StartAndDiscover(replyThread_, kDevices);
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // The monitoring test as the operator runs it in the open window.
    void RunMonitor(CMonitorCal& monitor, const std::shared_ptr<CNetAppliance>& a,
                    const std::shared_ptr<CNetAppliance>& b);

    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(ProductionOnNetwork, MonitorJudgesTwoUnitsSharingSerialZero)
{
    auto a = Find(kHsoA);
    auto b = Find(kHsoB);
    ASSERT_TRUE(a && b);
    // As the operator starts it: the main window of a program started with -production.
    ProductionMode = true;
    CTrawlmarkDlg window;
    window.EnsureInit();
    ProductionMode = false;
    ModalScript outer;
    bool ran = false;
    outer.Then([&](QDialog& d) {
        ran = true;
        auto* opened = dynamic_cast<CMonitorCal*>(&d);
        EXPECT_NE(opened, nullptr) << d.metaObject()->className();
        if (opened) {
            RunMonitor(*opened, a, b);
            if (opened->IsActive())
                opened->OnBnClickedBeginTest();  // a failed step leaves no test to ask about
        }
        return ModalScript::Accept(d);
    });
    window.Control<QPushButton>(CTrawlmarkDlg::IDC_CALIBRATION_TEST)->click();
    EXPECT_TRUE(ran);
}

void ProductionOnNetwork::RunMonitor(CMonitorCal& monitor, const std::shared_ptr<CNetAppliance>& a,
                                     const std::shared_ptr<CNetAppliance>& b)
{
    std::time_t now = std::time(nullptr);
    monitor.SetClock([&] { return now; });
    {
        ModalScript script;
        script.Then([](QDialog& dialog) {
            auto& assign = static_cast<CMonitorCalAssign&>(dialog);
            EXPECT_EQ(assign.List()->GetItemCount(), 2);
            for (int row = 0; row < assign.List()->GetItemCount(); ++row)
                EXPECT_EQ(assign.List()->GetItemText(row, 1), "Yes") << "status fetched while opening";
            assign.List()->selectAll();
            return ModalScript::Accept(dialog);
        });
        monitor.OnBnClickedAssignTestDevices();
    }
    ASSERT_EQ(monitor.List()->GetItemCount(), 2) << "two units with one serial number stay two rows";

    monitor.Control<QLineEdit>(CMonitorCal::IDC_GOAL_LEVEL)->setText("8");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_HOURS)->setText("0");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_MINUTES)->setText("01");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_SECONDS)->setText("00");
    const size_t mark = testlog::Mark();
    const std::time_t start = now;
    monitor.OnBnClickedBeginTest();
    ASSERT_TRUE(monitor.Timer().isActive());
    auto colour = [&](const std::shared_ptr<CNetAppliance>& d) {
        const int row = monitor.List()->FindItemByData(d->ShortId);
        return row < 0 ? 0u : uikit::ToColorRef(monitor.List()->OnGetCellBkColor(row, 1));
    };
    auto goalText = [&](const std::shared_ptr<CNetAppliance>& d) {
        return monitor.List()->GetItemText(monitor.List()->FindItemByData(d->ShortId), 6);
    };
    EXPECT_TRUE(WaitFor([&] { return monitor.List()->GetItemText(0, 3) == "5"; }, milliseconds(30000)));

    SetHso(kHsoA, 8, 13);
    now = start + 20;
    ASSERT_TRUE(WaitFor([&] { return colour(a) == 0x00FF00u; }, milliseconds(30000))) << "A reaches 8 in time";
    EXPECT_NE(goalText(a), "---");
    EXPECT_EQ(colour(b), 0xFFFFFFu);

    SetHso(kHsoB, 5, 1);
    now = start + 61;
    ASSERT_TRUE(WaitFor([&] { return colour(b) == 0x0000FFu; }, milliseconds(30000))) << "B fails at the deadline";
    EXPECT_EQ(goalText(b), "---");
    SetHso(kHsoB, 8, 1);
    now = start + 90;
    ASSERT_TRUE(WaitFor([&] { return colour(b) == 0x00FFFFu; }, milliseconds(30000))) << "B reaches 8 later";
    EXPECT_NE(goalText(b), "---");
    EXPECT_EQ(colour(a), 0x00FF00u);

    monitor.OnBnClickedBeginTest();
    for (const char* line : {"[OSCTEST] test started @ ", "[OSCTEST] goal met event for hso-a",
                             "[OSCTEST] goal fail event for hso-b", "[OSCTEST] goal soft fail event for hso-b",
                             "[OSCTEST] reference change event 8 -> 13 for hso-a",
                             "[OSCTEST] reference loss event for hso-b, accumulated reference losses = 1",
                             "[OSCTEST] test stopped @ "})
        EXPECT_TRUE(testlog::HasText(mark, line)) << line;
}

// The seeded sweep over the monitoring test's scan for units ("Assign Test Devices", which
// asks every unit for its status in paced rounds): a notice of a random code with a unit's
// answer, the debug log's fault at a random moment of the rounds. Every scan ends with both
// units answered, every box opens after the rounds and takes its click. The first unit's
// answers (its notice with them) wait until the fault came, so the rounds last until then
// however slowly the machine runs them.
TEST_F(ProductionOnNetwork, NoticeSweepOverTheMonitorScan)
{
    ASSERT_TRUE(Find(kHsoA) && Find(kHsoB));
    sweep::Sweep sweep(true);  // family 2056 confirms a drop-frame jam
    e2e::ProgramNotices shown;
    const std::string holdA = std::string("fault mac=") + kHsoA.mac;
    const e2e::SimAOnExit release{holdA + " hold=off"};
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 1, 2);
        SCOPED_TRACE(c.trace);
        Ok(c.NoticeLine(kHsoA.mac));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        CMonitorCal monitor;
        uitest::UserDriver user(monitor);
        ModalScript script;
        int answered = -1;
        script.Then([&](QDialog& dialog) {
            auto& assign = static_cast<CMonitorCalAssign&>(dialog);
            answered = 0;
            for (int row = 0; row < assign.List()->GetItemCount(); ++row)
                answered += assign.List()->GetItemText(row, 1) == "Yes" ? 1 : 0;
            return ModalScript::Reject(dialog);
        });
        {
            sweep::LogFaultInWait fault(sweep.LogPath(round), c, testlog::Path());
            // 4000: a request nobody sends; the fault lets the answers go.
            Ok(holdA + " hold=4000");
            fault.AfterFault([&] { Ok(holdA + " hold=off"); });
            user.Click(CMonitorCal::IDC_ASSIGN);
            EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
            EXPECT_TRUE(fault.Failed()) << "the log's fault came inside a wait";
        }
        Ok(holdA + " hold=off");
        Ok(std::string("notice mac=") + kHsoA.mac + " code=off");
        sweep::CheckBoxes(boxes, c);
        EXPECT_EQ(script.DialogsRun(), 1);
        EXPECT_EQ(answered, 2) << "both units answered the scan";
    }
}

TEST_F(ProductionOnNetwork, ReportShowsGeneratorsSharingAddressAndPort)
{
    OJN_Report report;
    report.EnsureInit();
    CSortMFCListCtrl* list = report.Generators();
    ASSERT_EQ(list->GetItemCount(), 3) << "the UPH slave (2067, id 8) is not listed";
    int conflicts = 0;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        EXPECT_NE(list->GetItemText(row, 2), "uph-slave");
        if (list->GetItemText(row, 5) == "YES") {
            ++conflicts;
            EXPECT_EQ(list->GetItemText(row, 1), "239.1.2.3");
            EXPECT_EQ(list->GetItemText(row, 0), "7000");
        }
    }
    EXPECT_EQ(conflicts, 2);
    EXPECT_EQ(report.Control<QLineEdit>(OJN_Report::IDC_RESULT)->text(),
              "WARNING: At least one IP-Port is in use by 2 or more OJNs.");
}

TEST_F(ProductionOnNetwork, LedTestsFollowFirmwareAndApplySendsTheBlock)
{
    auto old = Find(kDisplay556);
    ASSERT_TRUE(old);
    {
        ModalScript script;
        script.Then([](QDialog& d) {
            EXPECT_FALSE(uikit::FindControl<QCheckBox>(&d, CProductionTestDlg::IDC_LED_5)->isEnabled());
            return ModalScript::Reject(d);
        });
        DeviceCommands(HostOn(old, password_)).OnCommand(ID_PRODUCTION_TEST);
    }
    auto current = Find(kDisplay557);
    ASSERT_TRUE(current);
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_TRUE(uikit::FindControl<QCheckBox>(&d, CProductionTestDlg::IDC_LED_5)->isEnabled());
        uikit::FindControl<QCheckBox>(&d, CProductionTestDlg::IDC_LED_2)->click();
        uikit::FindControl<QPushButton>(&d, CProductionTestDlg::IDC_APPLY)->click();
        return ModalScript::Accept(d);
    });
    DeviceCommands(HostOn(current, password_)).OnCommand(ID_PRODUCTION_TEST);
    ASSERT_TRUE(WaitFor(
        [&] {
            int sent = 0;
            for (const e2e::Heard& h : e2e::ReceivedBy(kDisplay557.mac))
                if (h.Command() == 57 && QString::fromStdString(h.Payload()).left(4).toLower() == "0102")
                    ++sent;
            return sent == 2;
        },
        milliseconds(30000)))
        << "Apply and OK each send request 57 with bytes 1, 2";
}

TEST_F(ProductionOnNetwork, NewerPlatformGetsTheProductionRequestAndNoTests3To5)
{
    auto device = Find(kNewer);
    ASSERT_TRUE(device);
    ASSERT_EQ(CV_SetDeviceKey(device.get(), "line-secret"), 0);
    DeviceCommands::Host host = HostOn(device, password_);
    host.authenticate = [] { return true; };  // logged in: the device key is in place
    ModalScript script;
    script.Then([](QDialog& d) {
        for (int id : {CProductionTestDlg::IDC_LED_3, CProductionTestDlg::IDC_LED_4, CProductionTestDlg::IDC_LED_5})
            EXPECT_TRUE(uikit::FindControl<QCheckBox>(&d, id)->isHidden()) << id;
        EXPECT_FALSE(uikit::FindControl<QCheckBox>(&d, CProductionTestDlg::IDC_LED_2)->isHidden());
        return ModalScript::Reject(d);
    });
    DeviceCommands(host).OnCommand(ID_PRODUCTION_TEST);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const e2e::Heard& h : e2e::ReceivedBy(kNewer.mac))
                if (h.Command() == 224)
                    return true;
            return false;
        },
        milliseconds(30000)));
}

// Runs the echo tester on the device until its test has finished; the final figures.
production::EchoTestState::Figures RunEcho(const std::shared_ptr<CTzk1000NetAppliance>& device, const char* packets)
{
    CEchoPacketTest echo(nullptr, device);
    echo.EnsureInit();
    echo.Control<QLineEdit>(CEchoPacketTest::IDC_PACKETS)->setText(packets);
    echo.Control<QLineEdit>(CEchoPacketTest::IDC_PAUSE)->setText("1");
    // Far above any round trip here, loaded machine or not: an echo that came after its
    // packet's wait ended would be taken for a damaged answer to the next packet.
    echo.Control<QLineEdit>(CEchoPacketTest::IDC_TIMEOUT)->setText("500");
    echo.OnBnClickedStart();
    EXPECT_TRUE(WaitFor([&] { return echo.Control<QPushButton>(CEchoPacketTest::IDC_START)->text() == "Start Test"; },
                        milliseconds(120000)));
    const auto figures = echo.State().Read();
    EXPECT_EQ(echo.Control<QLineEdit>(CEchoPacketTest::IDC_TOTAL)->text(), QString::fromLatin1(packets));
    return figures;
}

TEST_F(ProductionOnNetwork, EchoTesterCountsLostAndCorruptedEchoes)
{
    auto device = std::dynamic_pointer_cast<CTzk1000NetAppliance>(Find(kDisplay557));
    ASSERT_TRUE(device);
    Ok(std::string("fault mac=") + kDisplay557.mac + " drop=10");
    auto f = RunEcho(device, "300");
    EXPECT_EQ(f.successful + f.lost, 300u);
    EXPECT_GT(f.lost, 0u);
    EXPECT_GT(f.successful, 200u);
    EXPECT_EQ(f.corrupted, 0u);

    Ok(std::string("fault mac=") + kDisplay557.mac + " drop=0 alter=ECHO:100");
    f = RunEcho(device, "20");
    EXPECT_EQ(f.corrupted, 20u);
    EXPECT_EQ(f.successful, 0u);
    Ok(std::string("fault mac=") + kDisplay557.mac + " alter=off");
}

}  // namespace
