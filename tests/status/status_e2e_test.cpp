// The status window on simulated devices in the private test network, as a user meets it:
// a right click on the device, "Status"; the top area follows what the device reports; a
// device that stops answering its status requests shows the offline line within 3 s and
// is asked again every 3 s without the waiter queue growing; answering again clears it.
// A newer-platform device is polled through its status blocks.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/shell/devicecommands.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::ModalScript;

struct SimDevice {
    const char* ip;
    const char* mac;
    const char* add;
};

const SimDevice kClock{"192.0.2.70", "02:51:c0:00:02:46", "family=2052 device=1 name=hall-clock fw=5.20.0"};
const SimDevice kNewer{"192.0.2.71", "02:51:c0:00:02:47", "family=2072 device=1 name=rack-ref platform=newer"};
const SimDevice kNewerTcr{"192.0.2.72", "02:51:c0:00:02:48",
                          "family=2072 device=1 name=rack-tcr platform=newer options=20"};
const SimDevice* const kDevices[] = {&kClock, &kNewer, &kNewerTcr};

// When the device heard the requests of one code (devsim's clock, ms), oldest first.
std::vector<long long> TimesOf(const std::vector<e2e::Heard>& heard, int code)
{
    std::vector<long long> out;
    for (const e2e::Heard& h : heard)
        if (h.Command() == code)
            out.push_back(std::stoll(h.Get("t")));
    return out;
}

std::vector<e2e::Heard> Requests(const SimDevice& d, bool clear = false)
{
    std::vector<e2e::Heard> heard = e2e::ReceivedBy(d.mac);
    if (clear)
        e2e::SimAOk(std::string("received mac=") + d.mac + " clear");
    return heard;
}

// The 11-byte time field, as the bytes of a text for e2e::Hex.
std::string TimeField(unsigned year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    const char bytes[11] = {static_cast<char>(year & 0xFF), static_cast<char>(year >> 8), static_cast<char>(month), 0,
                            static_cast<char>(day), static_cast<char>(hour), static_cast<char>(minute),
                            static_cast<char>(second), 0, 0, 0};
    return std::string(bytes, sizeof bytes);
}

QString Text(QDialog& d, int id) { return uikit::FindControl<QLabel>(&d, id)->text(); }

bool WaitFor(const std::function<bool()>& done, milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout.count())
        QTest::qWait(20);
    return done();
}

class StatusOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite() { AddToLanA(kDevices); }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        StartAndDiscover(replyThread_, kDevices);
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // A right click on the device and "Status" from its menu.
    void RightClickStatus(const std::shared_ptr<CNetAppliance>& device)
    {
        DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.password = &password_;
        host.productionMode = [] { return false; };
        DeviceCommands commands(host);
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        ASSERT_TRUE(menu);
        QAction* status = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Status"))
                status = action;
        ASSERT_NE(status, nullptr);
        const int id = status->data().toInt();
        menu.reset();
        commands.OnCommand(id);
    }

    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(StatusOnNetwork, FirstPlatformFollowsTheDeviceGoesOfflineAndComesBack)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    const std::string mac = kClock.mac;
    // The main block sits at byte 11 of the status reply.
    Ok("set-section mac=" + mac + " name=STATUS at=11 hex=" + e2e::Hex(TimeField(2026, 12, 14, 9, 5, 7)));
    Ok("set-section mac=" + mac + " name=STATUS at=22 hex=" + e2e::Hex(TimeField(2026, 12, 14, 8, 5, 7)));
    Ok("set-section mac=" + mac + " name=STATUS at=55 hex=0801");  // GPS, locked
    // A GPS receiver (type 5) is present.
    Ok("set-section mac=" + mac + " name=STATUS at=165 hex=01" + std::string(44, '0') + "05");

    ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) -> int {
        ran = true;
        EXPECT_NE(dynamic_cast<CTzkStatusDlg*>(&d), nullptr) << d.metaObject()->className();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("hall-clock Status")) << d.windowTitle().toStdString() << " / " << device->DeviceName;
        EXPECT_TRUE(WaitFor([&] { return !Text(d, CTzkStatusDlg::IDC_LOCAL_TIME).isEmpty(); }, milliseconds(2000)));
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME), "09:05:07 12/14/2026");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_UTC_TIME), "08:05:07 12/14/2026");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE), "GPS");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE_STATUS), "Reference Locked");

        // The device's clock moves on; so does the window.
        Ok("set-section mac=" + mac + " name=STATUS at=11 hex=" + e2e::Hex(TimeField(2026, 12, 14, 9, 5, 8)));
        Ok("set-section mac=" + mac + " name=STATUS at=55 hex=01");
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_LOCAL_TIME) == "09:05:08 12/14/2026"; },
                            milliseconds(1000)));
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE), "Internal Osc.");
        // Between a reply and the next tick's send the queue is empty, else it holds one.
        EXPECT_LE(device->ReplyWaiters[5].WaiterCount(), 1u);

        // Silence: the offline line within 2.5-3 s (plus a tick), requests every ~3 s.
        Ok("silence mac=" + mac + " code=5 on");
        Requests(kClock, true);
        QElapsedTimer silent;
        silent.start();
        // The exact tick counts are the window test's; here timers of a busy machine may run
        // late, so only an early offline line or request is a fault.
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_STATUS_LINE) == CTzkStatusDlg::kOfflineText; },
                            milliseconds(8000)));
        const qint64 offlineAfter = silent.elapsed();
        EXPECT_GE(offlineAfter, 2300);
        EXPECT_TRUE(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME).isEmpty());
        QTest::qWait(7500);
        const std::vector<long long> asked = TimesOf(Requests(kClock), 5);
        EXPECT_GE(asked.size(), 3u);
        for (size_t i = 1; i < asked.size(); ++i) {
            const long long gap = asked[i] - asked[i - 1];
            if (i == 1 && gap < 400)
                continue;  // the request of the last answered tick
            EXPECT_GE(gap, 2400) << i;
            EXPECT_LE(gap, 6000) << i;
        }
        EXPECT_EQ(device->ReplyWaiters[5].WaiterCount(), 1u) << "silence does not grow the queue";

        // The device answers again: the line clears.
        Ok("silence mac=" + mac + " code=5 off");
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_STATUS_LINE).isEmpty(); }, milliseconds(4000)));
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME), "09:05:08 12/14/2026");
        EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), &d);
        return ModalScript::Accept(d);
    });
    RightClickStatus(device);
    EXPECT_TRUE(ran);
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), nullptr);
}

TEST_F(StatusOnNetwork, NewerPlatformIsPolledThroughItsStatusBlocks)
{
    for (const SimDevice* sim : {&kNewer, &kNewerTcr}) {
        auto device = Find(*sim);
        ASSERT_TRUE(device);
        const bool tcr = sim == &kNewerTcr;
        ModalScript script;
        script.Then([&](QDialog& d) -> int {
            QTest::qWait(700);  // devsim keeps the last 32 requests
            return ModalScript::Accept(d);
        });
        RightClickStatus(device);
        std::this_thread::sleep_for(milliseconds(200));
        const std::vector<e2e::Heard> heard = Requests(*sim, true);
        const size_t mains = TimesOf(heard, 220).size();
        EXPECT_GE(mains, 2u) << sim->add;
        EXPECT_GE(TimesOf(heard, 221).size(), mains);  // the GNSS kind asks 221 as well
        EXPECT_EQ(TimesOf(heard, 223).size(), mains);
        EXPECT_EQ(TimesOf(heard, 222).size(), tcr ? mains : 0u) << sim->add;
        // Network and NTP with every main reply as well as after their own.
        EXPECT_GE(TimesOf(heard, 215).size(), mains);
        EXPECT_GE(TimesOf(heard, 217).size(), mains);
        EXPECT_GE(TimesOf(heard, 216).size(), 1u);
        EXPECT_TRUE(TimesOf(heard, 5).empty());
        EXPECT_LE(device->ReplyWaiters[220].WaiterCount(), 1u);
        EXPECT_LE(device->ReplyWaiters[215].WaiterCount(), 1u);
    }
}

}  // namespace
