// The NTP clock's "User Display Control" with a password the clock refuses, driven as a
// person does against a simulated clock in the private test network: the refusal is told,
// the switch is not shown on, and the refused password is not sent again. (The wrong, then
// the right password on every write road: tests/e2e_passwords/refusal_table_e2e_test.cpp.)
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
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
constexpr int kSequenceWrite = 3, kDeviceAction = 8, kSetTime = 6, kStatusRequest = 5;

const SimDevice kDigits{"192.0.2.73", "02:51:c0:00:02:49",
                        "family=1 device=1 fw=1.9.14 name=digit-clock password=right-pw burst=full"};
// A clock on DHCP and a server, whose refusals come late: they answer nothing until a
// status request arrives (devsim's hold fault).
const SimDevice kDhcpClock{"192.0.2.74", "02:51:c0:00:02:4a",
                           "family=1 device=1 fw=2.4.1 name=dhcp-clock dhcp=1 password=right-pw burst=full"};
const SimDevice kServer{"192.0.2.75", "02:51:c0:00:02:4b",
                        "family=4 device=1 fw=1.3.9 name=gps-server password=right-pw burst=full"};
const SimDevice* const kDevices[] = {&kDigits, &kDhcpClock, &kServer};

// One request a device heard: its command and the password field it carried.
struct Sent {
    int command;
    std::string password;
};
std::vector<Sent> Heard(const SimDevice& d)
{
    std::vector<Sent> out;
    for (const e2e::Heard& h : e2e::ReceivedBy(d.mac))
        out.push_back({h.Command(), h.PasswordField()});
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
        // The clock queries a configured primary server and shows the time.
        for (const SimDevice* d : {&kDigits, &kDhcpClock}) {
            const std::string m = std::string("set-section mac=") + d->mac;
            Ok(m + " name=SEQ_0 at=34 hex=0701" + e2e::Hex("pool.example") + std::string(104, '0'));
            Ok(m + " name=SEQ_0 at=170 hex=00000001");
            Ok(m + " name=SEQ_3 at=0 hex=000100000100000005");
        }
        Ok(std::string("set-section mac=") + kServer.mac + " name=SEQ_2 at=1 hex=0203");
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

// ---- refusals that come late ----

using LateDriver = std::function<void(uitest::UserDriver&, QPushButton* apply)>;

struct LateRoad {
    const char* name;
    const SimDevice* device;
    // Opens the dialog on a working copy of the live device, makes the one change, and
    // hands it and its Apply button to `drive`.
    std::function<void(const LateDriver& drive)> open;
    // What the right password sends, in order.
    std::vector<int> landed;
};

template <class Dialog, class Device>
void OpenLate(const SimDevice& device, const std::function<void(uitest::UserDriver&)>& change,
              const LateDriver& drive)
{
    auto live = std::dynamic_pointer_cast<Device>(e2e::FindByMac(device.mac));
    ASSERT_TRUE(live);
    Device working(live->FamilyId);
    working.CopyConfiguration(*live);
    Dialog dialog(nullptr, working, live, "");
    dialog.EnsureInit();
    uitest::UserDriver user(dialog);
    change(user);
    drive(user, user.Control<QPushButton>(Dialog::IDC_APPLY));
    if (user.IsOpen())
        user.Cancel();
}

// The device answers the refused sequence only behind the next status request, long after
// the spacing between two sequences: still nothing more goes out with the refused password
// (no further sequence, no restart), the refusal is told, and the change stays offered.
// The right password then writes every sequence once, and the clock's restart after them.
TEST_F(RefusalOnNetwork, ARefusalThatComesLateStillStopsTheSequences)
{
    const LateRoad roads[] = {
        {"clock on DHCP",
         &kDhcpClock,
         [](const LateDriver& drive) {
             OpenLate<CNtpDigClkDlg, CNtpDigClock>(
                 kDhcpClock, [](uitest::UserDriver& user) { user.Click(CNtpDigClkDlg::IDC_DHCP_QUERY); }, drive);
         },
         {kSequenceWrite, kSequenceWrite, kSequenceWrite, kSequenceWrite, kDeviceAction}},
        {"server",
         &kServer,
         [](const LateDriver& drive) {
             OpenLate<CNtpServerDlg, CNtpServer>(
                 kServer,
                 [](uitest::UserDriver& user) {
                     user.TypeInto(CNtpServerDlg::IDC_SERVER_PORT, QStringLiteral("1123"));
                 },
                 drive);
         },
         {kSequenceWrite, kSequenceWrite, kSequenceWrite}},
    };
    for (const LateRoad& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string mac = road.device->mac;
        Ok("received mac=" + mac + " clear");
        road.open([&](uitest::UserDriver& user, QPushButton* apply) {
            ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(10000)));
            MessageBoxRecorder boxes;
            boxes.Expect(uikit::IDOK);
            {
                // The hold begins at the prompt: from there the dialog asks for no status
                // of its own until its write is over, so only the write can end the hold.
                ModalScript script;
                script.Then([&](QDialog& prompt) {
                    Ok("fault mac=" + mac + " hold=" + std::to_string(kStatusRequest));
                    return GivePassword(kWrong)(prompt);
                });
                user.Click(apply);
            }
            // Looked at once the click is over, before the verification's own requests.
            const std::vector<Sent> refused = Writes(*road.device);
            Settle();
            ASSERT_EQ(refused.size(), 1u) << "nothing more went out with the refused password";
            EXPECT_EQ(refused[0].command, kSequenceWrite);
            EXPECT_EQ(refused[0].password, kWrong);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
            EXPECT_TRUE(user.IsOpen());
            ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(10000)))
                << "the change stays offered";

            Ok("fault mac=" + mac + " hold=off");
            Ok("received mac=" + mac + " clear");
            MessageBoxRecorder none;
            {
                ModalScript script;
                script.Then(GivePassword(kRight));
                user.Click(apply);
            }
            const std::vector<Sent> given = Writes(*road.device);
            Settle();
            EXPECT_TRUE(none.Boxes().empty());
            std::vector<int> landed;
            for (const Sent& s : given) {
                landed.push_back(s.command);
                EXPECT_EQ(s.password, kRight);
            }
            EXPECT_EQ(landed, road.landed) << "each sequence once, then the restart where one is due";
        });
    }
}

}  // namespace
