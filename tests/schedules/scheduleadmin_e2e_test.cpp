// "Schedule of Events - Admin" on a simulated clock in the private test network, opened as
// a user opens it (root dialog, "Administrative Functions", "Schedule of Events"): the
// answer to the first request 110 fills the fields within 750 ms; unticking "Enable" and
// OK sends request 115 with 0 and the verification of the schedule state clears without a
// warning; a silent device gets three requests and "Communication Error", and OK then
// sends nothing.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using S = CScheduleEventsAdminDlg;

// The events=2 here goes with the texts the first test expects: 2 brightness, 2 color and 2 relay
// events, 6 in total. Change one and the other must follow.
const SimDevice kScheduler{"192.0.2.95", "02:51:c0:00:02:5f",
                           "family=2063 device=1 fw=5.11.58 name=scheduler events=2 burst=full"};
// The name "guarded" appears word for word in the expected "Password Error" text, and "right1" is
// the password whose bytes the second order must carry.
const SimDevice kLockedScheduler{"192.0.2.94", "02:51:c0:00:02:5e",
                                 "family=2063 device=1 fw=5.11.58 name=guarded events=2 burst=full password=right1"};

class ScheduleAdminOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest calls this once before the first test, ahead of the skip in SetUp, so the
        // network check is needed here as well; otherwise the simulator would be addressed where
        // it does not run.
        if (!e2e::InNetwork())
            return;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(std::vector<const SimDevice*>{&kScheduler, &kLockedScheduler});
        // The clocks keep event schedules.
        for (const SimDevice* d : {&kScheduler, &kLockedScheduler})
            Ok(std::string("set-section mac=") + d->mac + " name=CFG_1 at=192 hex=01");
    }

    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp at once, so Start is not reached and the test body does not run.
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start({&kScheduler, &kLockedScheduler});
    }

    // Opens the schedule administration through the root and administrative dialogs and
    // runs `inside` on it; what `inside` returns ends it.
    void InScheduleAdmin(const std::function<int(S&)>& inside, const SimDevice& clock = kScheduler)
    {
        auto device = Find(clock);
        // A failed ASSERT returns from this helper only, not from the test that called it; the
        // checks after the call still run.
        ASSERT_TRUE(device);
        // Emptying the simulator's record here makes the later counts of 110 and 115 cover this
        // one visit to the dialog, its opening request included.
        e2e::SimAOk(std::string("received mac=") + clock.mac + " clear");
        // The checks in `inside` sit in nested callbacks. If a dialog never opened they would
        // simply not run, and without this flag the test could pass having checked nothing.
        bool ran = false;
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            // The step for the next dialog is registered before the click that opens it, because a
            // modal dialog holds the click until it ends. The same order is kept one level down
            // for the schedule dialog.
            script.Then([&](QDialog& adminDialog) {
                auto* admin = dynamic_cast<CTzk1000AdministrativeDlg*>(&adminDialog);
                EXPECT_NE(admin, nullptr);
                // A step receives whichever dialog came up. If it is the wrong one it is rejected,
                // so that its modal loop ends and the test fails instead of hanging.
                if (!admin)
                    return ModalScript::Reject(adminDialog);
                script.Then([&](QDialog& d) {
                    auto* schedule = dynamic_cast<S*>(&d);
                    EXPECT_NE(schedule, nullptr) << d.metaObject()->className();
                    if (!schedule)
                        return ModalScript::Reject(d);
                    ran = true;
                    return inside(*schedule);
                });
                auto* button = admin->Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_SCHEDULE);
                // click() on a disabled button does nothing, so a disabled button would show up
                // otherwise only as a schedule step that never ran.
                EXPECT_TRUE(button->isEnabled());
                button->click();
                return ModalScript::Accept(adminDialog);
            });
            root.Control<QPushButton>(CTzk1000Dlg::IDC_ADMINISTRATIVE)->click();
            return ModalScript::Reject(root);
        }));
        EXPECT_TRUE(ran);
    }
};

TEST_F(ScheduleAdminOnNetwork, AnswerFillsTheFieldsAndDisablingIsSentAndVerified)
{
    MessageBoxRecorder boxes;
    InScheduleAdmin(
        [&](S& dlg) {
            EXPECT_TRUE(dlg.StatusRead());
            EXPECT_TRUE(dlg.Control<QCheckBox>(S::IDC_ENABLE)->isChecked());
            EXPECT_EQ(dlg.Control<QLineEdit>(S::IDC_MAXIMUM)->text(), QStringLiteral("32"));
            EXPECT_EQ(dlg.Control<QLineEdit>(S::IDC_TOTAL)->text(), QStringLiteral("6"));
            EXPECT_EQ(dlg.Control<QLineEdit>(S::IDC_BRIGHTNESS)->text(), QStringLiteral("2"));
            EXPECT_EQ(dlg.Control<QLineEdit>(S::IDC_COLOR)->text(), QStringLiteral("2"));
            EXPECT_EQ(dlg.Control<QLineEdit>(S::IDC_RELAY)->text(), QStringLiteral("2"));
            // The box was found ticked above, so this one click turns it off; click() toggles, it
            // does not set a state.
            dlg.Control<QCheckBox>(S::IDC_ENABLE)->click();
            return ModalScript::Accept(dlg);
        });
    const auto codes = e2e::ReceivedCodes(kScheduler.mac);
    // Further status requests would mean an answer was missing: the offscreen test, where the
    // order is not acknowledged, sees 110, 115, 110, 110 instead.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 110), 1)
        << "the first request was answered, and so was the order";
    const auto writes = e2e::ReceivedCommandBy(kScheduler.mac, 115);
    ASSERT_EQ(writes.size(), 1u);
    // The payload is 16 bytes in hex: 24 digits for the 12 password bytes, all zero here, then 4
    // bytes of which the first is the enable value.
    EXPECT_EQ(writes[0].Payload(), std::string(24, '0') + "00000000") << "no password, enable byte 0";
    // Checked before the clock is run on, since the count of 0 below would also hold if no
    // verification had been queued at all.
    ASSERT_EQ(list_->Count(), 1u);
    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u) << "the device's next status showed the schedule off";
    EXPECT_TRUE(boxes.Boxes().empty());
    const std::string header = Ok(std::string("section mac=") + kScheduler.mac + " name=EVENT_HEADER");
    // rfind with position 0 is a "starts with" test. It asks for the whole first byte to be 00,
    // which is stricter than bit 0 being clear.
    EXPECT_EQ(header.rfind("ok 00", 0), 0u) << "bit 0 of byte 0 cleared: " << header;
}

// A wrong password: the refused order is named once, the window stays with the box unticked;
// OK with the right password then switches the schedule off, verified.
TEST_F(ScheduleAdminOnNetwork, RefusedDisableKeepsTheWindowAndTheUntickThenTheRightPasswordLands)
{
    // Makes the step that answers one password prompt. The pointer is captured, not the
    // characters, so the text must outlive the step; string literals do.
    const auto typePassword = [](const char* text) {
        return uitest::Driven([text](uitest::UserDriver& prompt) {
            prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(text));
            prompt.Ok();
        });
    };
    MessageBoxRecorder boxes;
    InScheduleAdmin(
        [&](S& dlg) {
            uitest::UserDriver user(dlg);
            auto* enable = dlg.Control<QCheckBox>(S::IDC_ENABLE);
            EXPECT_TRUE(enable->isChecked());
            user.Click(S::IDC_ENABLE);
            {
                // The inner block ends this script before the next one is made, so the wrong
                // password belongs to this OK and the right one to the second.
                ModalScript prompt;
                prompt.Then(typePassword("wrong1"));
                EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "the window stays after the refusal";
            }
            EXPECT_FALSE(enable->isChecked()) << "the untick is kept";
            // Announced after the refused OK and ahead of the verification, because it is the
            // verification that brings up the box.
            boxes.Expect();
            RunVerification(2);
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            // ASSERT macros need a function returning void and this lambda returns int, so a plain
            // check guards the index into the list.
            if (!boxes.Boxes().empty()) {
                EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
                EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                          "Password authentication error on device guarded\n\nNot written: change to event "
                          "schedule management.");
            }
            // Still one order after the verification has run: a refused order is not repeated
            // until OK is pressed again.
            EXPECT_EQ(e2e::ReceivedCommandBy(kLockedScheduler.mac, 115).size(), 1u);
            ModalScript prompt;
            prompt.Then(typePassword("right1"));
            return ModalScript::Accept(dlg);
        },
        kLockedScheduler);
    const auto writes = e2e::ReceivedCommandBy(kLockedScheduler.mac, 115);
    ASSERT_EQ(writes.size(), 2u) << "the refused one, then the right one once";
    // "right1" is 6 bytes, so 12 hex digits; 12 zeros fill the password field to its 12 bytes, and
    // the four bytes with enable 0 follow.
    EXPECT_EQ(writes[1].Payload(), e2e::Hex(std::string("right1")) + std::string(12, '0') + "00000000");
    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    // The count is still the one box from the refusal, so the accepted order added no message.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    const std::string header = Ok(std::string("section mac=") + kLockedScheduler.mac + " name=EVENT_HEADER");
    EXPECT_EQ(header.rfind("ok 00", 0), 0u) << "bit 0 of byte 0 cleared: " << header;
}

// However late the refusal comes, the window stays: devsim holds every answer until it
// hears the status request sent behind the order. The person's click on the box is kept,
// and the verification names the refusal.
TEST_F(ScheduleAdminOnNetwork, ALateRefusalStillKeepsTheWindowWithTheChange)
{
    MessageBoxRecorder boxes;
    InScheduleAdmin(
        [&](S& dlg) {
            uitest::UserDriver user(dlg);
            auto* enable = dlg.Control<QCheckBox>(S::IDC_ENABLE);
            // The starting state is read, not assumed; the checks below ask only that the click
            // reversed it.
            const bool was = enable->isChecked();
            user.Click(S::IDC_ENABLE);
            e2e::SimAOk(std::string("received mac=") + kLockedScheduler.mac + " clear");
            // Set after the window has read its status, so the next request 110 is the one sent
            // behind the order. The refusal of 115 is therefore held back until that request
            // arrives, which is what makes it late.
            e2e::SimAOk(std::string("fault mac=") + kLockedScheduler.mac + " hold=110");
            {
                ModalScript prompt;
                prompt.Then(uitest::Driven([](uitest::UserDriver& p) {
                    p.TypeInto(CGetPassword::IDC_PASSWORD, QStringLiteral("wrong1"));
                    p.Ok();
                }));
                EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "the window stays after the refusal";
            }
            EXPECT_EQ(enable->isChecked(), !was) << "the click is kept";
            EXPECT_EQ(e2e::ReceivedCommandBy(kLockedScheduler.mac, 115).size(), 1u);
            boxes.Expect();
            RunVerification(2);
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            if (!boxes.Boxes().empty()) {
                EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
            }
            // The window is still open with an unsent change. Rejecting it closes it without
            // another order.
            return ModalScript::Reject(dlg);
        },
        kLockedScheduler);
    // The simulator is shared by the suite, so the fault is taken off again here, outside the
    // callback.
    e2e::SimAOk(std::string("fault mac=") + kLockedScheduler.mac + " hold=off");
}

// A device that answers neither the order nor the status request behind it: OK is not
// taken as done. One "Communication Error" box names the change, and the window stays
// with it.
TEST_F(ScheduleAdminOnNetwork, AnOrderTheDeviceNeverAnswersKeepsTheWindow)
{
    MessageBoxRecorder boxes;
    // Without a code= part the silence is not limited to one request, unlike the last test, which
    // silences 110 alone.
    const std::string silence = std::string("silence mac=") + kScheduler.mac;
    InScheduleAdmin(
        [&](S& dlg) {
            uitest::UserDriver user(dlg);
            auto* enable = dlg.Control<QCheckBox>(S::IDC_ENABLE);
            const bool was = enable->isChecked();
            user.Click(S::IDC_ENABLE);
            // Silenced only now, because the opening read has to succeed for the order to be what
            // goes unanswered.
            e2e::SimAOk(silence + " on");
            // Announced before OK, unlike in the refusal tests: here the box comes up while OK is
            // still waiting, with no verification run.
            boxes.Expect();
            EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "the window stays";
            e2e::SimAOk(silence + " off");
            EXPECT_EQ(enable->isChecked(), !was) << "the click is kept";
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            if (!boxes.Boxes().empty()) {
                EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
                EXPECT_NE(boxes.Boxes()[0].text.toStdString().find(
                              "Not confirmed: change to event schedule management."),
                          std::string::npos)
                    << boxes.Boxes()[0].text.toStdString();
            }
            return ModalScript::Reject(dlg);
        });
    e2e::SimAOk(silence + " off");
}

// Three requests, about 2.25 s of asking, then told as not read.
TEST_F(ScheduleAdminOnNetwork, SilentDeviceGetsEveryRequestAndOkSendsNothing)
{
    // Set before the dialog is opened, since the opening read is the one that has to fail. The
    // simulator still records requests it does not answer, which is how three can be counted.
    e2e::SimAOk(std::string("silence mac=") + kScheduler.mac + " code=110 on");
    MessageBoxRecorder boxes;
    boxes.Expect();
    InScheduleAdmin(
        [&](S& dlg) {
            EXPECT_FALSE(dlg.StatusRead());
            EXPECT_TRUE(dlg.Control<QLineEdit>(S::IDC_TOTAL)->text().isEmpty());
            return ModalScript::Accept(dlg);
        });
    // Lifted before the ASSERT below, which could leave the test early and keep the shared clock
    // silent.
    e2e::SimAOk(std::string("silence mac=") + kScheduler.mac + " code=110 off");
    const auto codes = e2e::ReceivedCodes(kScheduler.mac);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 110), 3);
    // The box is unticked because nothing was read, not because someone unticked it, so OK must
    // not turn that into an order to switch off.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 115), 0);
    EXPECT_EQ(list_->Count(), 0u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
}

}  // namespace
