// "Administrative Functions" on simulated clocks in the private test network, as a user
// meets it from the root dialog: "Reboot Device", Yes and the password send request 8
// with action 0 big-endian, the clock reboots and announces itself and no warning
// follows; "Set To Default Configuration" sends action 2; after "Set Password" the next
// request asks for the password and carries the new one, never the old; the hand
// calibration of an analog clock in mode 2 sends operation 8 at opening, 1, 3 with the
// chosen hands, 2 with 0x9C, and 6 at the end.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/admin/clockhandsdlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using A = CTzk1000AdministrativeDlg;

// One device per test: a reboot of one never meets the next.
const SimDevice kGuarded{"192.0.2.90", "02:51:c0:00:02:5a",
                         "family=2063 device=1 fw=5.11.58 name=guarded password=gate1 burst=full"};
const SimDevice kPlain{"192.0.2.91", "02:51:c0:00:02:5b", "family=2063 device=1 fw=5.11.58 name=plain burst=full"};
const SimDevice kChanging{"192.0.2.92", "02:51:c0:00:02:5c",
                          "family=2063 device=1 fw=5.11.58 name=changing password=oldpw burst=full"};
const SimDevice kAnalog{"192.0.2.93", "02:51:c0:00:02:5d", "family=2054 device=1 fw=5.11.58 name=analog burst=full"};
const SimDevice kVerifying{"192.0.2.89", "02:51:c0:00:02:59",
                           "family=2063 device=1 fw=5.11.58 name=verifying password=gate2 events=2 burst=full"};
// The refusal table's clocks, one per order.
const SimDevice kOrderReboot{"192.0.2.86", "02:51:c0:00:02:56",
                             "family=2063 device=1 fw=5.11.58 name=order-reboot password=gate3 burst=full"};
const SimDevice kOrderDefaults{"192.0.2.87", "02:51:c0:00:02:57",
                               "family=2063 device=1 fw=5.11.58 name=order-defaults password=gate3 burst=full"};
const SimDevice kOrderPassword{"192.0.2.88", "02:51:c0:00:02:58",
                               "family=2063 device=1 fw=5.11.58 name=order-password password=gate3 burst=full"};
const SimDevice* const kDevices[] = {&kGuarded,     &kPlain,         &kChanging,     &kAnalog,
                                     &kVerifying,   &kOrderReboot,   &kOrderDefaults, &kOrderPassword};

// The payloads (hex) of the requests `command` the device heard.
std::vector<std::string> Payloads(const SimDevice& d, int command)
{
    std::vector<std::string> out;
    for (const e2e::Heard& h : e2e::ReceivedCommandBy(d.mac, command))
        out.push_back(h.Payload());
    return out;
}

// The 12-byte password field as hex.
std::string Field(const std::string& password)
{
    return e2e::Hex(password) + std::string(2 * (12 - password.size()), '0');
}

// Answers the password prompt with `password`.
ModalScript::Step TypePassword(const std::string& password)
{
    return [password](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        if (auto* edit = uikit::FindControl<QLineEdit>(&d, CGetPassword::IDC_PASSWORD))
            edit->setText(QString::fromStdString(password));
        return ModalScript::Accept(d);
    };
}

struct RefusedOrderRow;

class AdminOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    // A refusal-table row (below): the order under a wrong password, then the right one.
    void ExpectRefusedThenCarriedOut(const RefusedOrderRow& row);

    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        // The analog clock drives its hands in mode 2.
        Ok(std::string("set-section mac=") + kAnalog.mac + " name=CFG_0 at=70 hex=02");
        // This clock keeps event schedules.
        Ok(std::string("set-section mac=") + kVerifying.mac + " name=CFG_1 at=192 hex=01");
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    }

    // Opens the root dialog of `d`, then "Administrative Functions", and runs `inside` on it.
    void InAdministrative(const SimDevice& d, const std::function<void(A&, ModalScript&)>& inside)
    {
        auto device = Find(d);
        ASSERT_TRUE(device);
        e2e::SimAOk(std::string("received mac=") + d.mac + " clear");
        bool opened = false;
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            script.Then([&](QDialog& dialog) {
                auto* admin = dynamic_cast<A*>(&dialog);
                EXPECT_NE(admin, nullptr) << dialog.metaObject()->className();
                if (!admin)
                    return ModalScript::Reject(dialog);
                opened = true;
                inside(*admin, script);
                return ModalScript::Accept(dialog);
            });
            root.Control<QPushButton>(CTzk1000Dlg::IDC_ADMINISTRATIVE)->click();
            return ModalScript::Reject(root);
        }));
        EXPECT_TRUE(opened);
    }
};

TEST_F(AdminOnNetwork, RebootSendsAction0AndTheAnnouncementClearsTheCheck)
{
    Start({&kGuarded});
    auto live = Find(kGuarded);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kGuarded.mac + " reboot-ms=2000");
    MessageBoxRecorder boxes;
    InAdministrative(kGuarded, [&](A& admin, ModalScript& script) {
        boxes.Expect(uikit::IDYES);
        script.Then(TypePassword("gate1"));
        admin.Control<QPushButton>(A::IDC_REBOOT)->click();
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), clockconfig::RebootQuestion("guarded"));
    EXPECT_EQ(Payloads(kGuarded, 8), std::vector<std::string>{Field("gate1") + "00000000"});
    ASSERT_EQ(list_->Count(), 1u);
    ASSERT_TRUE(WaitFor([&] { return RebootsSinceStart(kGuarded) > 0; }, std::chrono::milliseconds(30000)))
        << "the clock never rebooted";
    RunVerification(60);
    EXPECT_EQ(list_->Count(), 0u) << "the announcement after the reboot confirmed it";
    EXPECT_TRUE(live->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet());
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
}

// A reboot refused while a change the device took is still being verified: the box names
// the refused reboot, and only it; the change's verification goes on to its end.
TEST_F(AdminOnNetwork, RefusedRebootWhileAChangeIsVerifiedNamesTheRebootAndEndsOnlyIt)
{
    Start({&kVerifying});
    MessageBoxRecorder boxes;
    InAdministrative(kVerifying, [&](A& admin, ModalScript& script) {
        script.Then([&](QDialog& d) {
            auto* schedule = dynamic_cast<CScheduleEventsAdminDlg*>(&d);
            EXPECT_NE(schedule, nullptr) << d.metaObject()->className();
            if (!schedule)
                return ModalScript::Reject(d);
            uitest::UserDriver(*schedule).Click(CScheduleEventsAdminDlg::IDC_ENABLE);
            script.Then(TypePassword("gate2"));
            return ModalScript::Accept(d);
        });
        admin.Control<QPushButton>(A::IDC_SCHEDULE)->click();
        ASSERT_EQ(list_->Count(), 1u) << "the schedule state is being verified";
        boxes.Expect(uikit::IDYES);
        script.Then(TypePassword("wrong2"));
        admin.Control<QPushButton>(A::IDC_REBOOT)->click();
    });
    ASSERT_EQ(Payloads(kVerifying, 8).size(), 1u);
    boxes.Expect();
    RunVerification(20);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[1].text.toStdString(),
              "Password authentication error on device verifying\n\nNot carried out: Reboot Device.");
    EXPECT_EQ(list_->Count(), 0u) << "the schedule state was confirmed, not ended";
    const std::string header = Ok(std::string("section mac=") + kVerifying.mac + " name=EVENT_HEADER");
    EXPECT_EQ(header.rfind("ok 00", 0), 0u) << header;
}

// The administrative orders under a wrong password, then the right one: the refused order
// is named in one "Password Error" box and nothing more goes out with that password; the
// order given again with the right password is carried out once and verified.
struct RefusedOrderRow {
    const char* name;
    const SimDevice* clock;
    int button;
    int command;       // the request the order sends
    const char* order;  // as the box names it
    const char* deviceName;
};

const RefusedOrderRow kRefusedOrders[] = {
    {"Reboot", &kOrderReboot, A::IDC_REBOOT, 8, "Reboot Device", "order-reboot"},
    {"Defaults", &kOrderDefaults, A::IDC_SET_DEFAULTS, 8, "Set To Default Configuration", "order-defaults"},
    {"Password", &kOrderPassword, A::IDC_SET_PASSWORD, 4, "Set Password", "order-password"},
};

// (One test over the rows: the suite's devices are added to the simulator once.)
TEST_F(AdminOnNetwork, RefusedOrdersAreNamedOnceThenTheRightPasswordCarriesThemOutOnce)
{
    Start({&kOrderReboot, &kOrderDefaults, &kOrderPassword});
    for (const RefusedOrderRow& row : kRefusedOrders) {
        SCOPED_TRACE(row.name);
        ExpectRefusedThenCarriedOut(row);
    }
}

void AdminOnNetwork::ExpectRefusedThenCarriedOut(const RefusedOrderRow& row)
{
    Ok(std::string("fault mac=") + row.clock->mac + " reboot-ms=1000");
    const bool change = row.command == 4;
    // The order as a person gives it, with `password` where the device judges one.
    const auto give = [&](A& admin, ModalScript& script, const char* password, MessageBoxRecorder& boxes) {
        if (change) {
            script.Then([password](QDialog& d) {
                auto* dialog = dynamic_cast<CPasswdChange*>(&d);
                EXPECT_NE(dialog, nullptr) << d.metaObject()->className();
                if (!dialog)
                    return ModalScript::Reject(d);
                dialog->Control<QLineEdit>(CPasswdChange::IDC_OLD_PASSWORD)->setText(password);
                dialog->Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD)->setText("gate4");
                dialog->Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD)->setText("gate4");
                return ModalScript::Accept(d);
            });
        } else {
            boxes.Expect(uikit::IDYES);
            script.Then(TypePassword(password));
        }
        admin.Control<QPushButton>(row.button)->click();
    };
    MessageBoxRecorder boxes;
    InAdministrative(*row.clock, [&](A& admin, ModalScript& script) {
        give(admin, script, "wrong3", boxes);
        boxes.Expect();
        RunVerification(3);
        EXPECT_EQ(list_->Count(), 0u) << "the refused order's verification ended";
        EXPECT_EQ(Payloads(*row.clock, row.command).size(), 1u) << "nothing more went out";
        give(admin, script, "gate3", boxes);
    });
    const std::vector<uitest::RecordedBox>& shown = boxes.Boxes();
    const auto refusals = std::count_if(shown.begin(), shown.end(),
                                        [](const uitest::RecordedBox& b) { return b.title == "Password Error"; });
    EXPECT_EQ(refusals, 1);
    for (const auto& box : shown) {
        if (box.title == QStringLiteral("Password Error")) {
            EXPECT_EQ(box.text.toStdString(), std::string("Password authentication error on device ") +
                                                  row.deviceName + "\n\nNot carried out: " + row.order + ".");
        }
    }
    const std::vector<std::string> sent = Payloads(*row.clock, row.command);
    ASSERT_EQ(sent.size(), 2u) << "the refused order, then the right one once";
    EXPECT_EQ(sent[1].substr(0, 24), Field("gate3"));
    RunVerification(60);
    EXPECT_EQ(list_->Count(), 0u) << "the order was verified";
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const uitest::RecordedBox& b) { return b.title != "Password Error"; }),
              change ? 0 : 2)
        << "no warning followed (the two reset questions only)";
}



TEST_F(AdminOnNetwork, SetToDefaultConfigurationSendsAction2)
{
    Start({&kPlain});
    Ok(std::string("fault mac=") + kPlain.mac + " reboot-ms=1000");
    MessageBoxRecorder boxes;
    InAdministrative(kPlain, [&](A& admin, ModalScript&) {
        boxes.Expect(uikit::IDYES);
        admin.Control<QPushButton>(A::IDC_SET_DEFAULTS)->click();
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), clockconfig::DefaultsQuestion(false, 2063, "plain"));
    EXPECT_EQ(Payloads(kPlain, 8), std::vector<std::string>{Field("") + "00000002"});
    RunVerification(60);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
}

TEST_F(AdminOnNetwork, AfterSetPasswordTheNextRequestCarriesTheNewPasswordNeverTheOld)
{
    Start({&kChanging});
    auto live = Find(kChanging);
    ASSERT_TRUE(live);
    live->SetPassword("oldpw");  // remembered by the operator earlier in the session
    MessageBoxRecorder boxes;
    InAdministrative(kChanging, [&](A& admin, ModalScript& script) {
        script.Then([](QDialog& d) {
            auto* change = dynamic_cast<CPasswdChange*>(&d);
            EXPECT_NE(change, nullptr) << d.metaObject()->className();
            if (!change)
                return ModalScript::Reject(d);
            change->Control<QLineEdit>(CPasswdChange::IDC_OLD_PASSWORD)->setText("oldpw");
            change->Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD)->setText("newpw");
            change->Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD)->setText("newpw");
            return ModalScript::Accept(d);
        });
        admin.Control<QPushButton>(A::IDC_SET_PASSWORD)->click();
    });
    EXPECT_EQ(Payloads(kChanging, 4), std::vector<std::string>{Field("oldpw") + Field("newpw")});
    EXPECT_EQ(live->GetPassword(), "") << "not the old password from the working copy";
    RunVerification(30);

    // The next request that needs the password asks for it and carries what is typed.
    InAdministrative(kChanging, [&](A& admin, ModalScript& script) {
        boxes.Expect(uikit::IDYES);
        script.Then(TypePassword("newpw"));
        admin.Control<QPushButton>(A::IDC_REBOOT)->click();
    });
    EXPECT_EQ(Payloads(kChanging, 8), std::vector<std::string>{Field("newpw") + "00000000"});
    EXPECT_NE(Ok(std::string("fault mac=") + kChanging.mac).find("refused=0"), std::string::npos)
        << "the device took the new password";
}

TEST_F(AdminOnNetwork, HandCalibrationOfAnAnalogClockInMode2)
{
    Start({&kAnalog});
    MessageBoxRecorder none;
    InAdministrative(kAnalog, [&](A& admin, ModalScript& script) {
        script.Then([](QDialog& d) {
            auto* hands = dynamic_cast<CSetClockFaceKinetisDlg*>(&d);
            EXPECT_NE(hands, nullptr) << d.metaObject()->className();
            if (!hands)
                return ModalScript::Reject(d);
            using H = CSetClockFaceKinetisDlg;
            hands->Control<QPushButton>(H::IDC_STOP_HANDS)->click();
            hands->Control<QComboBox>(H::IDC_HOURS)->setCurrentIndex(0);  // "12"
            hands->Control<QComboBox>(H::IDC_MINUTES)->setCurrentIndex(7);
            hands->Control<QComboBox>(H::IDC_SECONDS)->setCurrentIndex(59);
            hands->Control<QPushButton>(H::IDC_SET_HANDS)->click();
            hands->Control<QSlider>(H::IDC_SLIDER)->setValue(0);
            hands->Control<QPushButton>(H::IDC_SET_ADJUSTMENT)->click();
            return ModalScript::Accept(d);
        });
        ASSERT_FALSE(admin.Control(A::IDC_HAND_CALIBRATION)->isHidden());
        admin.Control<QPushButton>(A::IDC_HAND_CALIBRATION)->click();
    });
    // The root dialog's session notices (4, 5) frame the calibration.
    const std::string pw = Field("");
    const std::vector<std::string> expected = {
        pw + "0400000000", pw + "0800000000", pw + "0100000000", pw + "030c073b00",
        pw + "020c073b9c", pw + "060c073b9c", pw + "0500000000",
    };
    EXPECT_EQ(Payloads(kAnalog, 10), expected);
}

}  // namespace
