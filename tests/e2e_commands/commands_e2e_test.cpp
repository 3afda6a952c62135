// The device commands on simulated devices in the private test network, as a user meets
// them: the newer platform's log-in (right password, wrong password, forced change of a
// default password), "Set Password" on both platforms, reset and factory defaults with
// their questions, and the refusal of a device whose write is still being verified.
// The program's reply thread runs as in the program; dialogs are driven by control id and
// message boxes answered from a script. The verification list runs on a fake clock.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "box_clicker.h"
#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "heard_requests.h"
#include "notice_sweep.h"
#include "gui_app.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "uikit/programstart.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

using e2e::SimDevice;

const SimDevice kLogin{"192.0.2.40", "02:51:c0:00:02:28",
                       "family=2072 device=1 platform=newer name=login-ref password=right-pw1"};
const SimDevice kWrong{"192.0.2.41", "02:51:c0:00:02:29",
                       "family=2072 device=1 platform=newer name=wrong-ref password=right-pw2"};
const SimDevice kForced{"192.0.2.42", "02:51:c0:00:02:2a",
                        "family=2072 device=1 platform=newer name=forced-ref password=default1 mustchange=1"};
const SimDevice kVoluntary{"192.0.2.43", "02:51:c0:00:02:2b",
                           "family=2072 device=1 platform=newer name=change-ref password=oldpass-1"};
const SimDevice kNewerReset{"192.0.2.44", "02:51:c0:00:02:2c",
                            "family=2072 device=1 platform=newer name=reset-ref password=reset-pw1"};
const SimDevice kClock{"192.0.2.45", "02:51:c0:00:02:2d", "family=2048 device=1 name=reset-clock"};
const SimDevice kPwClock{"192.0.2.46", "02:51:c0:00:02:2e", "family=2048 device=1 name=pw-clock password=clockpw1"};
const SimDevice kBusy{"192.0.2.47", "02:51:c0:00:02:2f", "family=2048 device=1 name=busy-clock"};
// Sends a notice in the middle of its log-in.
const SimDevice kNoticing{"192.0.2.48", "02:51:c0:00:02:30",
                          "family=2072 device=1 platform=newer name=noticing-ref password=notice-pw1"};
const SimDevice* const kDevices[] = {&kLogin, &kWrong, &kForced, &kVoluntary, &kNewerReset, &kClock, &kPwClock, &kBusy,
                                     &kNoticing};

void Type(QDialog& d, int id, const std::string& text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(QString::fromLatin1(text.c_str()));
    emit e->textEdited(e->text());
}

// The log-in prompt answered with a password.
ModalScript::Step TypeLogin(const std::string& password)
{
    return [password](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTrhmPassword*>(&d), nullptr) << d.metaObject()->className();
        Type(d, CTrhmPassword::IDC_PASSWORD, password);
        return ModalScript::Accept(d);
    };
}

using e2e::Heard;
using e2e::Hex;

class CommandsOnNetwork : public e2e::ShellOnNetwork {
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
        TheGlobalPassword().Clear();
    }

    // The reply thread receives; a tick only gives it the time.
    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(150)); }

    template <class Done>
    static bool WaitFor(Done done, milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return true;
    }

    static std::vector<Heard> ReceivedCommand(const SimDevice& d, int command)
    {
        return e2e::ReceivedCommandBy(d.mac, command);
    }

    // The commands of a main window whose selection is `device`.
    std::unique_ptr<DeviceCommands> CommandsFor(std::shared_ptr<CNetAppliance> device)
    {
        DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.password = &password_;
        host.productionMode = [] { return false; };
        return std::make_unique<DeviceCommands>(host);
    }

    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(CommandsOnNetwork, LogInWithTheRightPasswordAndReuseIt)
{
    auto device = Find(kLogin);
    ASSERT_TRUE(device && device->IsTarnholm());
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    script.Then(TypeLogin("right-pw1"));
    EXPECT_TRUE(AuthenticateDevice(nullptr, device));
    EXPECT_TRUE(static_cast<CTarnholmNetAppliance&>(*device).IsAuthenticated());
    const std::vector<Heard> challenges = ReceivedCommand(kLogin, 200);
    ASSERT_FALSE(challenges.empty());
    EXPECT_EQ(challenges.back().Get("plain").substr(0, 2 * corva::kChallengeTextLength),
              Hex(std::string(corva::ChallengeText().data(), corva::kChallengeTextLength)))
        << "the challenge is encrypted under the key of the password typed";

    // Logged in already: no prompt, the device confirms the same key again.
    EXPECT_TRUE(AuthenticateDevice(nullptr, device));
    EXPECT_EQ(script.DialogsRun(), 1);
}

// The seeded sweep over the log-in's waits: a notice of a random code with the answer to
// the challenge, the debug log's fault at a random moment of the waits. Every log-in ends
// logged in, with one challenge; every box opens after the waits and takes its click.
TEST_F(CommandsOnNetwork, NoticeSweepOverTheLogIn)
{
    auto device = Find(kNoticing);
    ASSERT_TRUE(device && device->IsTarnholm());
    sweep::Sweep sweep(true);
    e2e::ProgramNotices shown;
    // The device answers 200 ms late: the log-in waits that long by construction, and the
    // log's fault comes at the first tick of its waits.
    e2e::SimAOk(std::string("fault mac=") + kNoticing.mac + " delay=200");
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 1, 0);
        SCOPED_TRACE(c.trace);
        e2e::SimAOk(std::string("received mac=") + kNoticing.mac + " clear");
        e2e::SimAOk(c.NoticeLine(kNoticing.mac, 200));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        ModalScript script;
        if (round == 0)
            script.Then(TypeLogin("notice-pw1"));  // later rounds reuse the key
        {
            sweep::LogFaultInWait fault(sweep.LogPath(round), c);
            EXPECT_TRUE(AuthenticateDevice(nullptr, device));
            EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
            EXPECT_TRUE(fault.Failed()) << "the log's fault came inside a wait";
        }
        e2e::SimAOk(std::string("notice mac=") + kNoticing.mac + " code=off");
        sweep::CheckBoxes(boxes, c);
        EXPECT_EQ(script.DialogsRun(), round == 0 ? 1 : 0);
        EXPECT_TRUE(static_cast<CTarnholmNetAppliance&>(*device).IsAuthenticated());
        EXPECT_EQ(ReceivedCommand(kNoticing, 200).size(), 1u) << "one challenge";
    }
    e2e::SimAOk(std::string("fault mac=") + kNoticing.mac + " delay=0");
}

TEST_F(CommandsOnNetwork, WrongPasswordIsRefusedAfterTheTimeOut)
{
    auto device = Find(kWrong);
    ASSERT_TRUE(device);
    {
        MessageBoxRecorder boxes;
        boxes.Expect();
        ModalScript script;
        script.Then(TypeLogin("wrong-pw2"));  // asked once: a typed password gets no second prompt
        EXPECT_FALSE(AuthenticateDevice(nullptr, device));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kLoginTimeout);
        EXPECT_EQ(boxes.Boxes()[0].title, kAuthFailureTitle);
        EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR);
    }
    {
        // A wrong global password gives way to one prompt, where the right one opens it.
        TheGlobalPassword().SetEnabled(true);
        ASSERT_TRUE(TheGlobalPassword().SetText("stale-global"));
        MessageBoxRecorder boxes;  // none
        ModalScript script;
        script.Then(TypeLogin("right-pw2"));
        EXPECT_TRUE(AuthenticateDevice(nullptr, device));
    }
    {
        // Too short: refused before anything is sent.
        Ok(std::string("received mac=") + kWrong.mac + " clear");
        TheGlobalPassword().Clear();
        static_cast<CTarnholmNetAppliance&>(*device).ResetReplyEvents();
        MessageBoxRecorder boxes;
        boxes.Expect();
        ModalScript script;
        script.Then(TypeLogin("abcd"));
        EXPECT_FALSE(AuthenticateDevice(nullptr, device));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kLoginPasswordTooShort);
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_TRUE(ReceivedCommand(kWrong, 200).empty());
    }
}

TEST_F(CommandsOnNetwork, WindowKeepsPaintingWhileTheLogInWaitsForASilentDevice)
{
    auto device = Find(kWrong);
    ASSERT_TRUE(device);
    // A window with a timer that asks it to repaint: both go on only while the thread's
    // events are served.
    struct Canvas : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    } canvas;
    canvas.resize(120, 80);
    canvas.show();
    int ticks = 0;
    QTimer pulse;
    pulse.setInterval(20);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        ++ticks;
        canvas.update();
    });
    pulse.start();

    MessageBoxRecorder boxes;
    boxes.Expect();
    ModalScript script;
    // Counted from the moment the password is typed: the wait for the silent device.
    script.Then([&](QDialog& d) {
        const int typed = TypeLogin("wrong-pw2")(d);
        ticks = 0;
        canvas.paints = 0;
        return typed;
    });
    EXPECT_FALSE(AuthenticateDevice(nullptr, device));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kLoginTimeout);
    // About a second of polling: a frozen window would see no tick and no paint at all.
    EXPECT_GE(ticks, 10);
    EXPECT_GE(canvas.paints, 5);
}

TEST_F(CommandsOnNetwork, DefaultPasswordMustBeChangedFirst)
{
    auto device = Find(kForced);
    ASSERT_TRUE(device);
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    script.Then(TypeLogin("default1"));
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTrhmPasswordChange*>(&d), nullptr) << d.metaObject()->className();
        EXPECT_EQ(uikit::FindControl<QLineEdit>(&d, CTrhmPasswordChange::IDC_OLD_PASSWORD)->text(), "default1")
            << "the password just used is the old one";
        Type(d, CTrhmPasswordChange::IDC_NEW_PASSWORD, "brand-new1");
        Type(d, CTrhmPasswordChange::IDC_CONFIRM_PASSWORD, "brand-new1");
        return ModalScript::Accept(d);
    });
    EXPECT_FALSE(AuthenticateDevice(nullptr, device)) << "the action that asked for the log-in does not go on";
    EXPECT_EQ(script.DialogsRun(), 2);

    ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kForced, 202).empty(); }, milliseconds(3000)));
    const Heard change = ReceivedCommand(kForced, 202).back();
    EXPECT_EQ(change.Get("guard"), "1") << "encrypted under the old key";
    std::string expected = Hex("brand-new1");
    expected.resize(2 * 33, '0');
    EXPECT_EQ(change.Get("plain").substr(8), expected);

    // The repeated action logs in with the new password.
    ModalScript again;
    again.Then(TypeLogin("brand-new1"));
    EXPECT_TRUE(AuthenticateDevice(nullptr, device));
}

TEST_F(CommandsOnNetwork, SetPasswordRoutesByPlatform)
{
    // The newer platform: its log-in, then its own change dialog, without an old password.
    auto newer = Find(kVoluntary);
    ASSERT_TRUE(newer);
    {
        MessageBoxRecorder boxes;  // none
        ModalScript script;
        script.Then(TypeLogin("oldpass-1"));
        script.Then([](QDialog& d) {
            EXPECT_NE(dynamic_cast<CTrhmPasswordChange*>(&d), nullptr) << d.metaObject()->className();
            EXPECT_TRUE(uikit::FindControl<QLineEdit>(&d, CTrhmPasswordChange::IDC_OLD_PASSWORD)->text().isEmpty());
            Type(d, CTrhmPasswordChange::IDC_OLD_PASSWORD, "oldpass-1");
            Type(d, CTrhmPasswordChange::IDC_NEW_PASSWORD, "newpass-2");
            Type(d, CTrhmPasswordChange::IDC_CONFIRM_PASSWORD, "newpass-2");
            return ModalScript::Accept(d);
        });
        CommandsFor(newer)->OnCommand(ID_SET_PASSWORD);
        EXPECT_EQ(script.DialogsRun(), 2);
    }
    ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kVoluntary, 202).empty(); }, milliseconds(3000)));
    {
        // The login is kept and the device now answers under the new key: no prompt.
        MessageBoxRecorder boxes;
        ModalScript none;
        EXPECT_TRUE(AuthenticateDevice(nullptr, newer));
        EXPECT_EQ(none.DialogsRun(), 0);
    }

    // The first platform: its own dialogs, by whether the device has a password.
    const std::pair<const SimDevice*, const char*> firstPlatform[] = {{&kClock, "CPasswdNew"},
                                                                      {&kPwClock, "CPasswdChange"}};
    for (const auto& [sim, dialogClass] : firstPlatform) {
        auto device = Find(*sim);
        ASSERT_TRUE(device);
        ModalScript script;
        std::string opened;
        script.Then([&opened](QDialog& d) {
            opened = d.metaObject()->className();
            return ModalScript::Reject(d);
        });
        CommandsFor(device)->OnCommand(ID_SET_PASSWORD);
        EXPECT_EQ(opened, dialogClass);
    }
}

TEST_F(CommandsOnNetwork, ResetAndFactoryDefaultsReachTheDevice)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    Ok(std::string("fault mac=") + kClock.mac + " reboot-ms=300");
    std::unique_ptr<DeviceCommands> commands = CommandsFor(device);
    {
        // No: nothing is sent.
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDNO);
        commands->OnCommand(ID_REBOOT_DEVICE);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, kResetTitle);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Are you sure you want to reset the device named reset-clock?\n\nNote: a reset does not alter "
                  "current device configuration.");
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_TRUE(ReceivedCommand(kClock, 8).empty());
        EXPECT_EQ(list_->Count(), 0u);
    }
    const struct {
        int command;
        const char* action;  // bytes 12-15 of the payload, hex
        const char* questionStart;
    } steps[] = {
        {ID_REBOOT_DEVICE, "00000000", "Are you sure you want to reset the device named reset-clock?"},
        {ID_SET_TO_DEFAULT_CONFIGURATION, "00000002",
         "Are you sure you want to reset configuration to factory defaults on the device named reset-clock?\n\nNote: "
         "a configuration reset"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        Ok(std::string("received mac=") + kClock.mac + " clear");
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);  // the question; verification shows nothing
        commands->OnCommand(step.command);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(step.questionStart)) << boxes.Boxes()[0].text.toStdString();
        EXPECT_TRUE(CheckForValidation(device.get()));
        ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kClock, 8).empty(); }, milliseconds(3000)));
        EXPECT_EQ(ReceivedCommand(kClock, 8).back().Payload().substr(24, 8), step.action);
        // The device announces itself again when verification asks: the entry ends quietly.
        RunVerification(60);
        EXPECT_EQ(list_->Count(), 0u);
        EXPECT_TRUE(device->IsReady() || step.command == ID_SET_TO_DEFAULT_CONFIGURATION);
    }
}

TEST_F(CommandsOnNetwork, NewerPlatformResetIsSentEncryptedAfterTheLogIn)
{
    auto device = Find(kNewerReset);
    ASSERT_TRUE(device);
    Ok(std::string("fault mac=") + kNewerReset.mac + " reboot-ms=300");
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    ModalScript script;
    script.Then(TypeLogin("reset-pw1"));
    CommandsFor(device)->OnCommand(ID_REBOOT_DEVICE);
    ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kNewerReset, 8).empty(); }, milliseconds(3000)));
    const Heard reset = ReceivedCommand(kNewerReset, 8).back();
    EXPECT_EQ(reset.Get("kind"), "newer");
    EXPECT_EQ(reset.Get("guard"), "1");
    EXPECT_EQ(reset.Get("plain").substr(24, 8), "00000000");
    // Back from its reboot, the device announces itself: the verification ends quietly.
    RunVerification(60);
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(CommandsOnNetwork, ShowMacAddressOnBothPlatforms)
{
    auto clock = Find(kPwClock);
    ASSERT_TRUE(clock);
    {
        // First platform: the password field (prompted for, not remembered) and a zero byte.
        ModalScript script;
        script.Then([](QDialog& d) {
            Type(d, CGetPassword::IDC_PASSWORD, "clockpw1");
            return ModalScript::Accept(d);
        });
        CommandsFor(clock)->OnCommand(ID_SHOW_MAC_ADDRESS);
        ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kPwClock, 70).empty(); }, milliseconds(3000)));
        std::string expected = Hex("clockpw1");
        expected.resize(2 * kShowMacPayloadLength, '0');
        EXPECT_EQ(ReceivedCommand(kPwClock, 70).back().Payload(), expected);
    }
    {
        // Newer platform: after the log-in, encrypted: the guard word, then the operation 2.
        auto newer = Find(kLogin);
        ASSERT_TRUE(newer);
        ModalScript script;
        script.Then(TypeLogin("right-pw1"));
        CommandsFor(newer)->OnCommand(ID_SHOW_MAC_ADDRESS);
        ASSERT_TRUE(WaitFor([] { return !ReceivedCommand(kLogin, 224).empty(); }, milliseconds(3000)));
        const Heard show = ReceivedCommand(kLogin, 224).back();
        EXPECT_EQ(show.Get("guard"), "1");
        char guard[9];
        std::snprintf(guard, sizeof guard, "%08x", corva::CmdGuardWord());  // most significant byte first
        std::string expected = std::string(guard) + "02";
        expected.resize(2 * kProductionTestPayloadLength, '0');
        EXPECT_EQ(show.Get("plain"), expected);
    }
}

TEST_F(CommandsOnNetwork, DeviceWithAPendingVerificationIsNotAccessible)
{
    auto device = Find(kBusy);
    ASSERT_TRUE(device && device->IsReady());
    ASSERT_NE(AddValidation(nullptr, device, VALIDATE_ANNOUNCE, 10, 5, 120, "busy"), nullptr);
    std::unique_ptr<DeviceCommands> commands = CommandsFor(device);
    int opened = 0;
    const DeviceDialogRunner previous = SetDeviceDialogRunner(
        DeviceDialogKind::MasterClock,
        [&opened](QWidget*, CNetAppliance&, const std::shared_ptr<CNetAppliance>&, const char*) { ++opened; });
    {
        MessageBoxRecorder boxes;
        boxes.Expect();
        boxes.Expect();
        commands->OpenSelectedDevice();
        EXPECT_EQ(commands->PrepareContextMenu(), nullptr);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text, kNotAccessibleVerifying);
        EXPECT_EQ(boxes.Boxes()[1].text, kNotAccessibleMenu);
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.title, kNotAccessibleTitle);
        EXPECT_EQ(opened, 0);
    }
    list_->ClearAllValidations();
    {
        MessageBoxRecorder boxes;  // none
        commands->OpenSelectedDevice();
        EXPECT_EQ(opened, 1);
        std::unique_ptr<QMenu> menu = commands->PrepareContextMenu();
        ASSERT_NE(menu, nullptr);
    }
    SetDeviceDialogRunner(DeviceDialogKind::MasterClock, previous);
}

}  // namespace
