// A wrong password, then the right one, on each write road of the NTP clocks and servers
// and on "Set Time/Date", driven as a person does against simulated devices in the private
// test network: after the refusal nothing more goes out with that password (no restart
// either), one "Password Error" box names what was not written, the window stays with the
// change offered; with the right password each write lands once, verified, followed by
// its restart where one is due.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalink/devicelist.h"
#include "corvalink/ntpdevices.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/displays/userdisplaydigitcontrol.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/settime.h"
#include "uikit/form.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

constexpr const char* kRight = "right-pw";
constexpr const char* kWrong = "wrong-pw";
constexpr int kSequenceWrite = 3, kDeviceAction = 8, kSetTime = 6;

const SimDevice kClock{"192.0.2.70", "02:51:c0:00:02:46",
                       "family=8 device=1 fw=1.9.14 name=dhcp-clock dhcp=1 password=right-pw burst=full"};
const SimDevice kServer{"192.0.2.71", "02:51:c0:00:02:47",
                        "family=4 device=1 fw=1.3.9 name=gps-server password=right-pw burst=full"};
const SimDevice kTimeCode{"192.0.2.72", "02:51:c0:00:02:48",
                          "family=4 device=2 fw=1.3.9 name=tc-server password=right-pw burst=full"};
const SimDevice kDigits{"192.0.2.73", "02:51:c0:00:02:49",
                        "family=1 device=1 fw=1.9.14 name=digit-clock password=right-pw burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kServer, &kTimeCode, &kDigits};

// One request a device heard: its command and the password field it carried.
struct Sent {
    int command;
    std::string password;
};
std::vector<Sent> Heard(const SimDevice& d)
{
    std::vector<Sent> out;
    for (const e2e::Heard& h : e2e::ReceivedBy(d.mac)) {
        const std::string p = h.Payload();
        std::string password;
        for (size_t i = 0; i + 1 < 24 && i + 1 < p.size() && p.substr(i, 2) != "00"; i += 2)
            password += static_cast<char>(std::stoi(p.substr(i, 2), nullptr, 16));
        out.push_back({h.Command(), password});
    }
    return out;
}
// The writes heard (requests that carry a password: sequences, actions, the time).
std::vector<Sent> Writes(const SimDevice& d)
{
    std::vector<Sent> out;
    for (const Sent& s : Heard(d))
        if (s.command == kSequenceWrite || s.command == kDeviceAction || s.command == kSetTime)
            out.push_back(s);
    return out;
}
std::vector<int> Commands(const std::vector<Sent>& sent)
{
    std::vector<int> out;
    for (const Sent& s : sent)
        out.push_back(s.command);
    return out;
}

class RefusalOnNetwork : public e2e::ShellOnNetwork {
protected:
    // Once for the program, whichever suite comes first.
    static void SetUpTestSuite()
    {
        static bool added = false;
        if (!e2e::InNetwork() || added)
            return;
        added = true;
        TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        // The clocks query a configured primary server and show the time; the DHCP option
        // alone is the change.
        for (const SimDevice* d : {&kClock, &kDigits}) {
            const std::string m = std::string("set-section mac=") + d->mac;
            Ok(m + " name=SEQ_0 at=34 hex=0701" + e2e::Hex("pool.example") + std::string(104, '0'));
            Ok(m + " name=SEQ_0 at=170 hex=00000001");
            Ok(m + " name=SEQ_3 at=0 hex=000100000100000005");
        }
        // The servers' levels the boxes show: external 2, internal 3.
        for (const SimDevice* d : {&kServer, &kTimeCode})
            Ok(std::string("set-section mac=") + d->mac + " name=SEQ_2 at=1 hex=0203");
    }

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

    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(150)); }

    // The verification's passes until its list is empty: the refusal's box, or the
    // confirmations of the writes that landed.
    void Settle()
    {
        RunVerification(60);
        EXPECT_EQ(list_->Count(), 0u);
    }

    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

// ---- the configuration dialogs: one row per device kind ----

struct DialogRow {
    const char* name;
    const SimDevice* device;
    // Opens the kind's dialog on a working copy of `live`, as the main window does with an
    // empty password buffer, and acts on it; the dialog is shown and active.
    std::function<std::unique_ptr<uikit::Dialog>(const std::shared_ptr<CNetAppliance>& live,
                                                 std::unique_ptr<CNetAppliance>& working)>
        open;
    std::function<void(uitest::UserDriver&)> act;
    int applyId;
    // Whether the live object holds the change.
    std::function<bool(const CNetAppliance& live)> holds;
    // What the right password's write sends, in order.
    std::vector<int> landed;
    // What the box names.
    const char* notWritten;
};

template <class Dialog, class Device>
std::unique_ptr<uikit::Dialog> OpenOn(const std::shared_ptr<CNetAppliance>& live,
                                      std::unique_ptr<CNetAppliance>& working)
{
    auto device = std::dynamic_pointer_cast<Device>(live);
    EXPECT_TRUE(device);
    if (!device)
        return nullptr;
    auto copy = std::make_unique<Device>(device->FamilyId);
    copy->CopyConfiguration(*device);
    auto dialog = std::make_unique<Dialog>(nullptr, *copy, device, "");
    working = std::move(copy);
    return dialog;
}

const DialogRow kDialogRows[] = {
    {"NtpClockDhcpServers", &kClock, &OpenOn<CNtpDigClkDlg, CNtpDigClock>,
     [](uitest::UserDriver& user) { user.Click(CNtpDigClkDlg::IDC_DHCP_QUERY); }, CNtpDigClkDlg::IDC_APPLY,
     [](const CNetAppliance& live) {
         return static_cast<const CNtpDigClock&>(live).Sequence3[displays::kCfg3ConfiguredServer] == 0;
     },
     {kSequenceWrite, kSequenceWrite, kSequenceWrite, kSequenceWrite, kDeviceAction},
     "Not written: configuration sequence 0, configuration sequence 1, configuration sequence 2, "
     "configuration sequence 3."},
    {"NtpServerPort", &kServer, &OpenOn<CNtpServerDlg, CNtpServer>,
     [](uitest::UserDriver& user) { user.TypeInto(CNtpServerDlg::IDC_SERVER_PORT, QStringLiteral("1123")); },
     CNtpServerDlg::IDC_APPLY,
     [](const CNetAppliance& live) {
         return corva::le16(static_cast<const CNtpServer&>(live).Sequence0, displays::kSrv0ServerPort) == 1123;
     },
     {kSequenceWrite, kSequenceWrite, kSequenceWrite},
     "Not written: configuration sequence 0, configuration sequence 1, configuration sequence 2."},
};

void PrintTo(const DialogRow& row, std::ostream* os)
{
    *os << row.name;
}

class DialogRefusal : public RefusalOnNetwork, public ::testing::WithParamInterface<DialogRow> {};

TEST_P(DialogRefusal, WrongPasswordStopsKeepsTheChangeThenTheRightOneLandsOnce)
{
    const DialogRow& row = GetParam();
    const std::shared_ptr<CNetAppliance> live = Find(*row.device);
    ASSERT_TRUE(live);
    ASSERT_FALSE(row.holds(*live));
    std::unique_ptr<CNetAppliance> working;
    std::unique_ptr<uikit::Dialog> dialog = row.open(live, working);
    ASSERT_TRUE(dialog);
    dialog->EnsureInit();
    uitest::UserDriver user(*dialog);
    row.act(user);
    auto* applyAndClose = user.Control<QPushButton>(uikit::IDC_OK);
    ASSERT_TRUE(WaitUntil([&] { return applyAndClose->isEnabled(); }, milliseconds(2000))) << "the change offered";

    // "Apply and Close" with a wrong password.
    {
        ModalScript script;
        script.Then(GivePassword(kWrong));
        user.Click(applyAndClose);
    }
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays with the edit";
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    Settle();
    const std::vector<Sent> refused = Writes(*row.device);
    ASSERT_EQ(refused.size(), 1u) << "nothing after the refused sequence, no restart";
    EXPECT_EQ(refused[0].command, kSequenceWrite);
    EXPECT_EQ(refused[0].password, kWrong);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QString::fromStdString("Password authentication error on device " +
                                                            live->DeviceName + "\n\n" + row.notWritten));
    EXPECT_FALSE(row.holds(*live));

    // The change is offered again; Apply with the right password.
    auto* apply = user.Control<QPushButton>(row.applyId);
    ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000))) << "the change offered again";
    Ok(std::string("received mac=") + row.device->mac + " clear");
    {
        ModalScript script;
        script.Then(GivePassword(kRight));
        user.Click(apply);
    }
    MessageBoxRecorder none;
    Settle();
    EXPECT_TRUE(none.Boxes().empty()) << "verified silently";
    const std::vector<Sent> landed = Writes(*row.device);
    EXPECT_EQ(Commands(landed), row.landed) << "each write once, then its restart";
    for (const Sent& s : landed)
        EXPECT_EQ(s.password, kRight);
    EXPECT_TRUE(row.holds(*live));
    user.Cancel();
}

INSTANTIATE_TEST_SUITE_P(Roads, DialogRefusal, ::testing::ValuesIn(kDialogRows),
                         [](const ::testing::TestParamInfo<DialogRow>& run) { return run.param.name; });

// ---- the NTP clock's user digit switch ----

// The main window's buffer holds a mistyped password. "User Display Control", then the
// switch: the clock refuses it; the button still offers to enable, the clock dialog's copy
// is as it was, the verification's box names sequence 3, and the buffer is forgotten: the
// clock dialog's next Apply asks for the password instead of sending the refused one.
TEST_F(RefusalOnNetwork, RefusedUserDigitSwitchIsToldAndNotShownOn)
{
    auto live = std::dynamic_pointer_cast<CNtpDigClock>(Find(kDigits));
    ASSERT_TRUE(live);
    std::snprintf(password_.data(), password_.size(), "%s", kWrong);
    list_->SetPasswordErrorHook([this](CNetAppliance&) { password_.fill(0); });
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    const uint8_t held = working.Sequence3[displays::kCfg3UserDigits];
    ASSERT_EQ(held, 0);
    CNtpDigClkDlg dlg(nullptr, working, live, password_.data());
    dlg.EnsureInit();
    uitest::UserDriver user(dlg);
    QString shown;
    {
        ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& digits) {
            digits.Click(CUserDisplayDigitControl::IDC_SWITCH);
            shown = digits.Control<QPushButton>(CUserDisplayDigitControl::IDC_SWITCH)->text();
            digits.Ok();
        }));
        user.Click(CNtpDigClkDlg::IDC_USER_DISPLAY);
    }
    EXPECT_EQ(shown, QStringLiteral("Enable User Control of Display Digits")) << "not shown enabled";
    EXPECT_EQ(working.Sequence3[displays::kCfg3UserDigits], held);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    Settle();
    const std::vector<Sent> refused = Writes(kDigits);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].password, kWrong);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Password authentication error on device digit-clock\n\n"
                                                    "Not written: configuration sequence 3."));

    // The clock dialog's own change asks for the password.
    Ok(std::string("received mac=") + kDigits.mac + " clear");
    user.Click(CNtpDigClkDlg::IDC_TIME_24);
    auto* apply = user.Control<QPushButton>(CNtpDigClkDlg::IDC_APPLY);
    ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000)));
    bool asked = false;
    {
        ModalScript script;
        script.Then([&](QDialog& d) {
            asked = true;
            return GivePassword(kRight)(d);
        });
        user.Click(apply);
    }
    EXPECT_TRUE(asked) << "the refused password is not sent again";
    MessageBoxRecorder none;
    Settle();
    EXPECT_TRUE(none.Boxes().empty());
    for (const Sent& s : Writes(kDigits))
        EXPECT_EQ(s.password, kRight);
    EXPECT_EQ(Writes(kDigits).size(), 4u);
    EXPECT_EQ(live->Sequence3[displays::kCfg3UserDigits], held);
}

// ---- Set Time/Date from the device's menu ----

struct TimeRow {
    const char* name;
    const SimDevice* device;
    std::vector<int> landed;  // what the right password sends
};

const TimeRow kTimeRows[] = {
    {"PlainDialog", &kDigits, {kSetTime}},
    {"TimeCodeServer", &kTimeCode, {kSequenceWrite, kSetTime}},
};

void PrintTo(const TimeRow& row, std::ostream* os)
{
    *os << row.name;
}

class TimeRefusal : public RefusalOnNetwork, public ::testing::WithParamInterface<TimeRow> {};

// A right click on the device, "Set Time/Date", Yes, a wrong password, "Set Now": the box
// says that the device refused the password and the time was not set, and the dialog
// stays; "Set Now" again asks for the password, and with the right one the time is set.
TEST_P(TimeRefusal, WrongPasswordSaysTheTimeWasNotSetAndTheDialogStays)
{
    const TimeRow& row = GetParam();
    const std::shared_ptr<CNetAppliance> device = Find(*row.device);
    ASSERT_TRUE(device);
    DeviceCommands commands(HostOn(device, password_));
    std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
    ASSERT_TRUE(menu);
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Set Time/Date")
            chosen = a;
    ASSERT_NE(chosen, nullptr);
    const int id = chosen->data().toInt();
    menu.reset();

    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // the question
    boxes.Expect(uikit::IDOK);   // the refusal
    ModalScript script;
    script.Then(GivePassword(kWrong));
    bool stayed = false;
    std::vector<Sent> refused, landed;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        user.Ok();  // "Set Now"
        stayed = user.IsOpen();
        refused = Writes(*row.device);
        if (!stayed)
            return;
        Ok(std::string("received mac=") + row.device->mac + " clear");
        ModalScript again;
        again.Then(GivePassword(kRight));
        user.Ok();
        landed = Writes(*row.device);
    }));
    commands.OnCommand(id);

    EXPECT_TRUE(stayed) << "the dialog stays after the refusal";
    ASSERT_EQ(refused.size(), 1u) << "nothing after the refused request";
    EXPECT_EQ(refused[0].password, kWrong);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[1].text,
              QString::fromStdString("Password authentication error on device " + device->DeviceName +
                                     "\n\nThe device refused the password: the time was not set."));
    EXPECT_EQ(Commands(landed), row.landed) << "once each, with the right password";
    for (const Sent& s : landed)
        EXPECT_EQ(s.password, kRight);
}

INSTANTIATE_TEST_SUITE_P(Roads, TimeRefusal, ::testing::ValuesIn(kTimeRows),
                         [](const ::testing::TestParamInfo<TimeRow>& run) { return run.param.name; });

}  // namespace
