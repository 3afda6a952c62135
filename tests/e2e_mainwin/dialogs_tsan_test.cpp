// The configuration and status dialogs under ThreadSanitizer on the private test network,
// while replies keep arriving: the root configuration dialog's change and panel timers,
// the status window's ticks, an event schedule download and the newer platform's log-in
// run on this thread while the reply thread stores what the simulated devices send. A
// discovery thread (as the main window's workers run it) asks every device again and
// again, so that each device's whole configuration keeps coming in while the dialogs read
// it. Any data race ends the run with a report.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "config_on_network.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/status/statuspages.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "uikit_script.h"

namespace {

using e2e::SimDevice;
using std::chrono::milliseconds;
using uitest::ModalScript;

const SimDevice kClock{"192.0.2.180", "02:51:c0:00:02:b4", "family=2048 device=1 name=tsan-clock burst=full"};
const SimDevice kHall{"192.0.2.181", "02:51:c0:00:02:b5", "family=2052 device=1 name=tsan-hall fw=5.20.0 burst=full"};
const SimDevice kColour{"192.0.2.182", "02:51:c0:00:02:b6",
                        "family=2050 device=1 fw=5.16.0 name=tsan-colour events=120 burst=full"};
const SimDevice kNewer{"192.0.2.183", "02:51:c0:00:02:b7",
                       "family=2072 device=1 platform=newer name=tsan-ref password=tsanpass59 burst=full"};
const SimDevice kRelays{"192.0.2.184", "02:51:c0:00:02:b8", "family=2069 device=1 name=tsan-relays fw=5.20.0 relays=9"};
const SimDevice* const kDevices[] = {&kClock, &kHall, &kColour, &kNewer, &kRelays};

// How long each dialog runs among the arriving replies at the least: several ticks of every timer.
constexpr milliseconds kAmongReplies{4500};
// How often the devices are asked again meanwhile at the least, however slow the machine:
// the dialog keeps running until they were.
constexpr int kRoundsAmongReplies = 10;
constexpr milliseconds kRoundsBound{120000};

// Discovery again and again on another thread, as the main window's workers run it: every
// device answers with its whole configuration each time.
class RepliesKeepComing {
public:
    RepliesKeepComing()
        : thread_([this] {
              while (!stop_) {
                  CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr);
                  ++rounds_;
                  std::this_thread::sleep_for(milliseconds(150));
              }
          })
    {
    }
    ~RepliesKeepComing()
    {
        stop_ = true;
        thread_.join();
    }
    int Rounds() const { return rounds_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

class DialogsUnderThreadSanitizer : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(kDevices))
            return;
        InstallStatusPages();
        // The colour clock keeps event schedules.
        SetRecord(kColour, "CFG_1", 192, {1});
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }

    // Serves the window among the arriving replies.
    static void AmongReplies(const RepliesKeepComing& replies)
    {
        QTest::qWait(static_cast<int>(kAmongReplies.count()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return replies.Rounds() >= kRoundsAmongReplies; },
                                    static_cast<int>(kRoundsBound.count())))
            << "the devices were asked again " << kRoundsAmongReplies << " times; asked " << replies.Rounds();
    }

    // A right click on the device and "Status" from its menu; `body` runs inside the open
    // window, which it then closes.
    void WithStatusWindow(const std::shared_ptr<CNetAppliance>& device, const std::function<void(QDialog&)>& body)
    {
        trawlmark::DeviceCommands::PasswordBuffer password{};
        trawlmark::DeviceCommands commands(HostOn(device, password));
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        ASSERT_TRUE(menu);
        int statusId = 0;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Status"))
                statusId = action->data().toInt();
        ASSERT_NE(statusId, 0);
        menu.reset();
        ModalScript script;
        bool ran = false;
        script.Then([&](QDialog& d) {
            ran = true;
            EXPECT_NE(dynamic_cast<CTzkStatusDlg*>(&d), nullptr) << d.metaObject()->className();
            body(d);
            return ModalScript::Accept(d);
        });
        commands.OnCommand(statusId);
        EXPECT_TRUE(ran);
    }
};

TEST_F(DialogsUnderThreadSanitizer, RootDialogTimersReadTheClockWhileItsConfigurationKeepsArriving)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& dlg, ModalScript&) {
        RepliesKeepComing replies;
        AmongReplies(replies);
        EXPECT_EQ(dlg.fnIsConfigurationChanged(), 0u) << "nothing was edited";
        return ModalScript::Reject(dlg);
    }));
}

TEST_F(DialogsUnderThreadSanitizer, StatusWindowTicksWhileRepliesArrive)
{
    for (const SimDevice* d : {&kHall, &kRelays, &kNewer}) {
        SCOPED_TRACE(d->add);
        auto device = Find(*d);
        ASSERT_TRUE(device);
        WithStatusWindow(device, [&](QDialog&) {
            RepliesKeepComing replies;
            AmongReplies(replies);
        });
    }
}

TEST_F(DialogsUnderThreadSanitizer, EventScheduleDownloadsWhileRepliesArrive)
{
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(Find(kColour));
    ASSERT_TRUE(live);
    CTzk1000NetAppliance working(live->FamilyId);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    ModalScript script;
    bool downloaded = false;
    script.Then([&](QDialog& dialog) {
        auto* list = dynamic_cast<TzkSchedBrightness*>(&dialog);
        EXPECT_NE(list, nullptr) << dialog.metaObject()->className();
        downloaded = list && list->Downloaded();
        return ModalScript::Reject(dialog);
    });
    {
        RepliesKeepComing replies;
        schedules::OpenEventSchedule(nullptr, working, live, kEventColor);
    }
    EXPECT_TRUE(downloaded) << "the schedule arrived among the other replies";
}

TEST_F(DialogsUnderThreadSanitizer, NewerPlatformLogsInAndItsRootDialogRunsWhileRepliesArrive)
{
    auto device = Find(kNewer);
    ASSERT_TRUE(device);
    std::unique_ptr<RepliesKeepComing> replies = std::make_unique<RepliesKeepComing>();
    EXPECT_TRUE(InRootDialog(
        device,
        [&](CTzk1000Dlg& dlg, ModalScript&) {
            AmongReplies(*replies);
            return ModalScript::Reject(dlg);
        },
        "tsanpass59"));
    replies.reset();
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    ASSERT_NE(newer, nullptr);
    EXPECT_TRUE(newer->IsAuthenticated());
}

}  // namespace
