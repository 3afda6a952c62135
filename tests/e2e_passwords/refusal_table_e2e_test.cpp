// A wrong password, then the right one, on every write road of every device kind, driven
// as a person does against simulated devices in the private test network: the master
// clock's own Apply on both platforms, a display's properties, the code generator's
// assignments, the NTP clock and server dialogs, the relay controller's characters and
// schedules, the event schedules and their administration, and the orders of the device
// menu and of the PTP dialog. After the refusal nothing more goes out with that password;
// one box names what was refused and not written or carried out; the dialog stays with
// the change offered. With the right password each write lands once, with its follow-up
// (the NTP clock's restart), verified without a word.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "choose_entry.h"
#include "config_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/relayrecords.h"
#include "corvalink/schedevents.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/assignments/assigndlgs.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/relays/ixarelayschedule.h"
#include "trawlmark/relays/relayschedule.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/trhmntp/trhmntpserverdlg.h"
#include "trawlmark/verification/verification.h"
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
// The request codes of the writes and orders the rows give.
constexpr int kNetwork = 2, kSetPassword = 4, kSequenceWrite = 3, kSetTime = 6, kDeviceAction = 8, kSection = 13,
              kPtpAction = 72, kScheduleEvent = 112, kRelaySchedule = 192, kScheduleClose = 113, kScheduleState = 115, kRelayConfig = 194,
              kNewerNtpServer = 209;

// ---- the devices: one per road, each with the password "right-pw" ----
const SimDevice kMaster{"192.0.2.150", "02:51:c0:00:0b:50",
                        "family=2063 device=1 fw=5.11.58 name=master password=right-pw burst=full"};
const SimDevice kColour{"192.0.2.151", "02:51:c0:00:0b:51",
                        "family=2050 device=1 name=colour password=right-pw burst=full"};
const SimDevice kGen{"192.0.2.152", "02:51:c0:00:0b:52",
                     "family=2051 device=1 fw=5.11.58 name=gen password=right-pw burst=full"};
// The display the generator is given; it has no password of its own.
const SimDevice kGenDisplay{"192.0.2.153", "02:51:c0:00:0b:53",
                            "family=2048 device=1 fw=5.11.58 name=gen-disp burst=full"};
constexpr uint16_t kGenId = 0x0b52;
const SimDevice kNtpClock{"192.0.2.154", "02:51:c0:00:0b:54",
                          "family=8 device=1 fw=1.9.14 name=dhcp-clock dhcp=1 password=right-pw burst=full"};
const SimDevice kNtpServer{"192.0.2.155", "02:51:c0:00:0b:55",
                           "family=4 device=1 fw=1.3.9 name=gps-server password=right-pw burst=full"};
const SimDevice kTimeCode{"192.0.2.156", "02:51:c0:00:0b:56",
                          "family=4 device=2 fw=1.3.9 name=tc-server password=right-pw burst=full"};
const SimDevice kDigits{"192.0.2.157", "02:51:c0:00:0b:57",
                        "family=1 device=1 fw=1.9.14 name=digit-clock password=right-pw burst=full"};
const SimDevice kReboot{"192.0.2.158", "02:51:c0:00:0b:58",
                        "family=2063 device=1 fw=5.11.58 name=to-reboot password=right-pw burst=full"};
const SimDevice kDefaults{"192.0.2.159", "02:51:c0:00:0b:59",
                          "family=2063 device=1 fw=5.11.58 name=to-defaults password=right-pw burst=full"};
const SimDevice kNewPassword{"192.0.2.160", "02:51:c0:00:0b:5a",
                             "family=2063 device=1 fw=5.11.58 name=new-password password=right-pw burst=full"};
const SimDevice kPtp{"192.0.2.161", "02:51:c0:00:0b:5b",
                     "family=2063 device=1 fw=5.22.4 name=ptp aflags=4 password=right-pw burst=full"};
const SimDevice kNaming{"192.0.2.162", "02:51:c0:00:0b:5c",
                        "family=2063 device=1 fw=5.11.58 name=naming password=right-pw burst=full"};
const SimDevice kRelays{"192.0.2.163", "02:51:c0:00:0b:5d",
                        "family=2069 device=1 fw=5.4.0 name=relaybox password=right-pw burst=full"};
// The newer platform: the person logs in with the password it has at first ("wrong-pw"),
// which is then changed from elsewhere to "right-pw": the key the program holds is the
// wrong password's.
const SimDevice kNewer{"192.0.2.164", "02:51:c0:00:0b:5e",
                       "family=2072 device=1 platform=newer name=newer password=wrong-pw burst=full options=14"};
// Clocks that keep event schedules.
const SimDevice kSchedules{"192.0.2.165", "02:51:c0:00:0b:5f",
                           "family=2050 device=1 fw=5.16.0 name=schedules events=2 password=right-pw burst=full"};
const SimDevice kScheduleAdmin{
    "192.0.2.166", "02:51:c0:00:0b:60",
    "family=2063 device=1 fw=5.11.58 name=schedule-admin events=2 password=right-pw burst=full"};
// Its reboot is refused while it answers no request for its records.
const SimDevice kQuietReboot{"192.0.2.167", "02:51:c0:00:0b:61",
                             "family=2063 device=1 fw=5.11.58 name=quiet-reboot password=right-pw burst=full"};
// A relay controller with two relay schedules.
const SimDevice kRelaySchedules{"192.0.2.168", "02:51:c0:00:0b:62",
                                "family=2069 device=1 fw=5.20.0 name=relay-schedules relays=2 aflags=1 password=right-pw "
                                "burst=full"};
// A relay controller that refuses the global password.
const SimDevice kGlobalRelays{"192.0.2.169", "02:51:c0:00:0b:63",
                              "family=2069 device=1 fw=5.20.0 name=global-relays relays=2 aflags=1 password=right-pw "
                              "burst=full"};
// Its old password is mistyped in "Set Password".
const SimDevice kMistyped{"192.0.2.170", "02:51:c0:00:0b:64",
                          "family=2063 device=1 fw=5.11.58 name=mistyped password=right-pw burst=full"};
// The save writes only the relays the person changed: the first event of relay 1 goes, by a
// click on its row and on "Delete".
void DeleteFirstEvent(uitest::UserDriver& editor)
{
    editor.ClickRow(CIXARelaySchedule::IDC_LIST, 0);
    editor.Click(CIXARelaySchedule::IDC_DELETE_EVENTS);
}

const SimDevice* const kDevices[] = {&kMistyped, &kGlobalRelays, &kRelaySchedules, &kQuietReboot, &kSchedules,  &kScheduleAdmin, &kNewer,     &kMaster,   &kColour, &kGen,
                                     &kGenDisplay, &kNtpClock,      &kNtpServer, &kTimeCode, &kDigits, &kReboot,
                                     &kDefaults,   &kNewPassword,   &kPtp,       &kNaming,   &kRelays};

// One request a device heard: its code and the password field its payload begins with.
struct Sent {
    int command;
    std::string password;
};
// The requests that carried one of the passwords the person typed (in the password field at
// byte `at` of the payload), oldest first.
std::vector<Sent> Given(const SimDevice& d, size_t at = 0)
{
    std::vector<Sent> out;
    for (const e2e::Heard& h : e2e::ReceivedBy(d.mac)) {
        const std::string password = h.PasswordField(at);
        if (password == kRight || password == kWrong)
            out.push_back({h.Command(), password});
    }
    return out;
}

// A newer-platform device's writes carry no password field: the device opens them with the
// key of its password (the guard word read back) or cannot.
std::vector<Sent> GivenUnderKey(const SimDevice& d, int command)
{
    std::vector<Sent> out;
    for (const e2e::Heard& h : e2e::ReceivedCommandBy(d.mac, command))
        out.push_back({command, h.Get("guard") == "1" ? kRight : kWrong});
    return out;
}
std::vector<int> Commands(const std::vector<Sent>& sent)
{
    std::vector<int> out;
    for (const Sent& s : sent)
        out.push_back(s.command);
    return out;
}

// The bytes of a simulated device's record.
std::vector<uint8_t> Held(const SimDevice& d, const char* record)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=" + record);
    std::vector<uint8_t> out;
    const std::string hex = reply.size() > 3 ? reply.substr(3) : std::string();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

template <class T>
std::shared_ptr<T> Live(const SimDevice& d)
{
    return std::dynamic_pointer_cast<T>(e2e::FindByMac(d.mac));
}

// The password prompt, answered as a person answers it.
ModalScript::Step TypePassword(const char* password)
{
    return uitest::Driven([password](uitest::UserDriver& prompt) {
        EXPECT_EQ(std::string(prompt.Window().metaObject()->className()), "CGetPassword");
        prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(password));
        prompt.Ok();
    });
}

// What the shared driver needs of a road once its dialog is open and the change made.
struct Attempt {
    // Gives the write or the order with `password` where the person types one (a road
    // whose prompt came before its dialog had the wrong one typed there).
    std::function<void(const char* password)> give;
    // After the refusal: the dialog stays with the change offered. Null for an order of
    // the device menu, which no dialog holds.
    std::function<bool()> offered;
};
using Driver = std::function<void(Attempt&)>;

class RefusalTable;

struct Road {
    const char* name;
    const SimDevice* device;
    // Opens the road as a person does, makes the one change and hands the attempt to the
    // driver; the road's dialogs are closed after it. Question boxes the road asks are
    // expected (answered Yes) on `boxes` by the road.
    std::function<void(RefusalTable&, const Road&, MessageBoxRecorder& boxes, const Driver&)> open;
    // What the right password sends the device, in order (its first request is the one the
    // wrong password has refused).
    std::vector<int> landed;
    // The refusal's box, whole.
    std::string told;
    // Whether the device holds the change (null: the landed requests and the silent
    // verification show it).
    std::function<bool()> holds;
    // The box that says the right password's write was taken, where the road says so.
    const char* success = nullptr;
    // What the device heard with either password (default: the requests whose password
    // field holds one).
    std::function<std::vector<Sent>()> sent = nullptr;
};

void PrintTo(const Road& road, std::ostream* os)
{
    *os << road.name;
}

std::string PasswordErrorOn(const char* device, const char* what)
{
    return std::string("Password authentication error on device ") + device + "\n\n" + what;
}

class RefusalTable : public clocktest::ConfigDialogOnNetwork, public ::testing::WithParamInterface<Road> {
public:
    // Once for the program, whichever row comes first.
    static void SetUpTestSuite()
    {
        static bool added = false;
        if (added || !PrepareLanA(kDevices))
            return;
        added = true;
        // The NTP clocks query a configured primary server and show the time: the DHCP
        // option alone is the change.
        for (const SimDevice* d : {&kNtpClock, &kDigits}) {
            const std::string m = std::string("set-section mac=") + d->mac;
            Ok(m + " name=SEQ_0 at=34 hex=0701" + e2e::Hex("pool.example") + std::string(104, '0'));
            Ok(m + " name=SEQ_0 at=170 hex=00000001");
            Ok(m + " name=SEQ_3 at=0 hex=000100000100000005");
        }
        for (const SimDevice* d : {&kNtpServer, &kTimeCode})
            Ok(std::string("set-section mac=") + d->mac + " name=SEQ_2 at=1 hex=0203");
        // The generator sends standard code on 239.1.2.3:7000 with a 30 s time-out; its
        // display follows nobody.
        SetRecord(kGen, "CFG_0", 414, {0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B, 0x00, 0x00, 0x1E, 0x00, 0xFF});
        SetRecord(kGen, "QV_OJN-UPH_MASTER", 1, {0x00});
        SetRecord(kGenDisplay, "CFG_0", 424, {0x00, 0x00, 0x00});
        // The PTP clock's settings, without a daily jam.
        const std::string misc = std::string("set-section mac=") + kPtp.mac + " name=MISC_CFG ";
        Ok(misc + "at=20 hex=01");
        Ok(misc + "at=25 hex=808000");
        Ok(misc + "at=98 hex=0103000100");
        Ok(misc + "at=104 hex=001b19000100e1cd563e000000010201");
        Ok(std::string("set-section mac=") + kPtp.mac + " name=IGMP_CFG at=1 hex=" + std::string(128, '0'));
        Ok(std::string("set-section mac=") + kPtp.mac + " name=TC_GEN at=62 hex=0000");
        for (const SimDevice* d : {&kSchedules, &kScheduleAdmin})
            SetRecord(*d, "CFG_1", 192, {1});
        // The relay controller's abort and reset characters: 'A', 'R'.
        Ok(std::string("set-section mac=") + kRelays.mac + " name=RELAY_CONFIG at=0 hex=01024152");
        // The orders that reset a clock: it is back a second later.
        for (const SimDevice* d : {&kReboot, &kDefaults, &kPtp})
            Ok(std::string("fault mac=") + d->mac + " reboot-ms=1000");
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
        // As the main window: a refused password is not offered again, neither the one the
        // commands keep nor the global password.
        list_->SetPasswordErrorHook([this](CNetAppliance& device) {
            password_.fill(0);
            NoteGlobalPasswordRefused(device);
        });
    }

    // The verification's passes until its list is empty (the refusal's box, or the
    // confirmations of what landed) and a device that refused has answered the request
    // for its records again, as a person sees it back in the list.
    void Settle()
    {
        const auto realStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 90 && (list_->Count() > 0 || list_->RecallCount() > 0); ++i)
            TickVerification(realStart, i);
    }

    // The root dialog of the device, with `inside` run on it.
    void InRoot(const SimDevice& d, const std::function<int(CTzk1000Dlg&, ModalScript&)>& inside)
    {
        const std::shared_ptr<CNetAppliance> device = Find(d);
        ASSERT_TRUE(device);
        EXPECT_TRUE(InRootDialog(device, inside)) << "the root dialog opened";
    }

    // The entry `text` of the device menu on the device, chosen. The commands stay
    // (as the main window's do) for what they do later: a refused network configuration
    // comes again from the window's loop.
    void FromMenu(const SimDevice& d, const char* text)
    {
        const std::shared_ptr<CNetAppliance> device = Find(d);
        ASSERT_TRUE(device);
        commands_ = std::make_unique<DeviceCommands>(HostOn(device, password_));
        DeviceCommands& commands = *commands_;
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        ASSERT_TRUE(menu);
        int id = -1;
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromLatin1(text))
                id = a->data().toInt();
        menu.reset();
        ASSERT_NE(id, -1) << "the menu offers " << text;
        commands.OnCommand(id);
    }

    using ConfigDialogOnNetwork::InRootDialog;
    using ConfigDialogOnNetwork::WaitFor;

private:
    std::unique_ptr<DeviceCommands> commands_;
};

// Waits for `button` to come on (the dialogs' change timers), as a person waits.
bool ComesOn(QPushButton* button)
{
    return RefusalTable::WaitFor([button] { return button->isEnabled(); }, milliseconds(15000));
}

// ---- the roads ----

// The NTP clock and server dialogs, opened on a working copy as the main window opens them:
// "Apply and Close" first (it must not close on a refusal), then Apply.
template <class Dialog, class Device>
void OpenNtp(const Road& road, const std::function<void(uitest::UserDriver&)>& change, const Driver& drive)
{
    auto live = std::dynamic_pointer_cast<Device>(e2e::FindByMac(road.device->mac));
    ASSERT_TRUE(live);
    Device working(live->FamilyId);
    working.CopyConfiguration(*live);
    Dialog dialog(nullptr, working, live, "");
    dialog.EnsureInit();
    uitest::UserDriver user(dialog);
    change(user);
    ModalScript script;
    int given = 0;
    Attempt attempt;
    attempt.give = [&](const char* password) {
        auto* button = user.Control<QPushButton>(given++ == 0 ? static_cast<int>(uikit::IDC_OK)
                                                              : static_cast<int>(Dialog::IDC_APPLY));
        ASSERT_TRUE(ComesOn(button)) << "the change offered";
        script.Then(TypePassword(password));
        user.Click(button);
    };
    attempt.offered = [&] { return dialog.isVisible() && ComesOn(user.Control<QPushButton>(Dialog::IDC_APPLY)); };
    drive(attempt);
    if (user.IsOpen())
        user.Cancel();
}

// "Set Time/Date" from the device menu: Yes, the password (a wrong one), then "Set Now".
void OpenSetTime(RefusalTable& t, const Road& road, MessageBoxRecorder& boxes, const Driver& drive)
{
    boxes.Expect(uikit::IDYES);
    ModalScript script;
    script.Then(TypePassword(kWrong));
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        int given = 0;
        Attempt attempt;
        attempt.give = [&](const char* password) {
            if (given++ > 0)
                script.Then(TypePassword(password));
            user.Ok();  // "Set Now"
        };
        attempt.offered = [&] { return user.IsOpen(); };
        drive(attempt);
        if (user.IsOpen())
            user.Cancel();
    }));
    t.FromMenu(*road.device, "Set Time/Date");
}

// An order of the device menu: the password is asked first (the window keeps it for its
// commands), then the question.
void OpenOrder(RefusalTable& t, const Road& road, MessageBoxRecorder& boxes, const Driver& drive, const char* entry)
{
    ModalScript script;
    Attempt attempt;
    attempt.give = [&](const char* password) {
        script.Then(TypePassword(password));
        boxes.Expect(uikit::IDYES);
        t.FromMenu(*road.device, entry);
    };
    drive(attempt);
}

std::vector<Road> Roads()
{
    using Base = assignments::AssignDialogBase;
    return {
        {"MasterClockDaylightSaving",
         &kMaster,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 uitest::UserDriver user(root);
                 script.Then(uitest::Driven([](uitest::UserDriver& dst) {
                     dst.Click(CDstDlg::IDC_EU);
                     dst.Ok();
                 }));
                 user.Click(CTzk1000Dlg::IDC_DAYLIGHT_SAVING);
                 auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
                 Attempt attempt;
                 attempt.give = [&](const char* password) {
                     ASSERT_TRUE(ComesOn(apply)) << "the change offered";
                     script.Then(TypePassword(password));
                     user.Click(apply);
                 };
                 attempt.offered = [&] { return root.isVisible() && ComesOn(apply); };
                 drive(attempt);
                 return ModalScript::Reject(root);
             });
         },
         {kSection},
         PasswordErrorOn("master", "Not written: configuration sequence 0."),
         [] {
             auto live = Live<CTzk1000NetAppliance>(kMaster);
             const timedate::DstRule rule = timedate::DstRuleFromCfg0(live->Cfg0.data(), live->Cfg0.size());
             return timedate::ReadTransition(rule, timedate::Transition::End).month == 10;
         }},
        {"DisplayProperties",
         &kColour,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(uitest::Driven([&](uitest::UserDriver& user) {
                     using Dlg = CTzkDisplayPropertiesDlg;
                     auto* presets = user.Control<QComboBox>(Dlg::IDC_PRESETS);
                     ASSERT_NO_FATAL_FAILURE(uitest::Choose(*presets, "Amber"));
                     auto* apply = user.Control<QPushButton>(Dlg::IDC_APPLY);
                     Attempt attempt;
                     attempt.give = [&](const char* password) {
                         ASSERT_TRUE(ComesOn(apply)) << "the change offered";
                         script.Then(TypePassword(password));
                         user.Click(apply);
                     };
                     attempt.offered = [&] {
                         return user.IsOpen() && ComesOn(apply) && presets->currentText() == QStringLiteral("Amber");
                     };
                     drive(attempt);
                     if (user.IsOpen())
                         user.Cancel();
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_DISPLAY_PROPERTIES);
                 return ModalScript::Reject(root);
             });
         },
         {kSection},
         PasswordErrorOn("colour", "Not written: configuration sequence 0."),
         [] { return Live<CTzk1000NetAppliance>(kColour)->Cfg0[93] == 9; }},
        {"CodeGeneratorAssignments",
         &kGen,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(TypePassword(kWrong));  // asked as the assignments open
                 script.Then(uitest::Driven([&](uitest::UserDriver& user) {
                     auto* available = user.Control<QListWidget>(Base::IDC_AVAILABLE);
                     auto* assigned = user.Control<QListWidget>(Base::IDC_ASSIGNED);
                     const auto found = available->findItems(QStringLiteral("gen-disp"), Qt::MatchExactly);
                     ASSERT_EQ(found.size(), 1);
                     user.ClickRow(available, available->row(found.front()));
                     user.Click(Base::IDC_ASSIGN);
                     ASSERT_EQ(assigned->count(), 1);
                     Attempt attempt;
                     attempt.give = [&](const char* password) {
                         script.Then(TypePassword(password));
                         user.Ok();  // "Apply"
                     };
                     attempt.offered = [&] {
                         return user.IsOpen() && assigned->count() == 1 &&
                                assigned->item(0)->text() == QStringLiteral("gen-disp");
                     };
                     drive(attempt);
                     if (user.IsOpen())
                         user.Cancel();
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_ASSIGNMENTS);
                 return ModalScript::Reject(root);
             });
         },
         {kSection, kSection},
         PasswordErrorOn("gen", "Not written: configuration sequence 0."),
         [] {
             const std::vector<uint8_t> display = Held(kGenDisplay, "CFG_0");
             return display.size() > 421 && corva::le16(display, 420) == kGenId;
         }},
        {"NtpClockDhcpServers",
         &kNtpClock,
         [](RefusalTable&, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             OpenNtp<CNtpDigClkDlg, CNtpDigClock>(
                 road, [](uitest::UserDriver& user) { user.Click(CNtpDigClkDlg::IDC_DHCP_QUERY); }, drive);
         },
         {kSequenceWrite, kSequenceWrite, kSequenceWrite, kSequenceWrite, kDeviceAction},
         PasswordErrorOn("dhcp-clock",
                         "Not written: configuration sequence 0, configuration sequence 1, "
                         "configuration sequence 2, configuration sequence 3."),
         [] {
             auto live = Live<CNtpDigClock>(kNtpClock);
             return live->Sequence3[displays::kCfg3ConfiguredServer] == 0;
         }},
        {"NtpServerPort",
         &kNtpServer,
         [](RefusalTable&, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             OpenNtp<CNtpServerDlg, CNtpServer>(
                 road,
                 [](uitest::UserDriver& user) {
                     user.TypeInto(CNtpServerDlg::IDC_SERVER_PORT, QStringLiteral("1123"));
                 },
                 drive);
         },
         {kSequenceWrite, kSequenceWrite, kSequenceWrite},
         PasswordErrorOn("gps-server",
                         "Not written: configuration sequence 0, configuration sequence 1, "
                         "configuration sequence 2."),
         [] {
             auto live = Live<CNtpServer>(kNtpServer);
             return corva::le16(live->Sequence0, displays::kSrv0ServerPort) == 1123;
         }},
        {"MenuSetTime",
         &kDigits,
         &OpenSetTime,
         {kSetTime},
         PasswordErrorOn("digit-clock", "The device refused the password: the time was not set."),
         nullptr},
        {"MenuSetTimeOfATimeCodeServer",
         &kTimeCode,
         &OpenSetTime,
         {kSequenceWrite, kSetTime},
         PasswordErrorOn("tc-server", "The device refused the password: the time was not set."),
         nullptr},
        {"MenuReboot",
         &kReboot,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder& boxes, const Driver& drive) {
             OpenOrder(t, road, boxes, drive, "Reboot Device");
         },
         {kDeviceAction},
         PasswordErrorOn("to-reboot", "Not carried out: Reboot Device."),
         nullptr},
        {"MenuDefaults",
         &kDefaults,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder& boxes, const Driver& drive) {
             OpenOrder(t, road, boxes, drive, "Set To Default Configuration");
         },
         {kDeviceAction},
         PasswordErrorOn("to-defaults", "Not carried out: Set To Default Configuration."),
         nullptr},
        {"MenuSetPassword",
         &kNewPassword,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             ModalScript script;
             Attempt attempt;
             bool stayed = false;
             attempt.give = [&](const char* password) {
                 script.Then(uitest::Driven([password, &stayed](uitest::UserDriver& change) {
                     change.TypeInto(CPasswdChange::IDC_OLD_PASSWORD, QString::fromLatin1(password));
                     change.TypeInto(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD, QStringLiteral("new-pw"));
                     change.TypeInto(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD, QStringLiteral("new-pw"));
                     change.Ok();
                     // A refused old password keeps the dialog; the person gives up here.
                     stayed = change.IsOpen();
                     if (stayed)
                         change.Cancel();
                 }));
                 t.FromMenu(*road.device, "Set Password");
             };
             attempt.offered = [&] { return stayed; };
             drive(attempt);
         },
         {kSetPassword},
         PasswordErrorOn("new-password", "Not carried out: Set Password."),
         nullptr},
        {"PtpDefaults",
         &kPtp,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder& boxes, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(uitest::Driven([&](uitest::UserDriver& ptp) {
                     ptp.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("5"));
                     ptp.Tab();
                     Attempt attempt;
                     attempt.give = [&](const char* password) {
                         boxes.Expect(uikit::IDYES);  // "Set To Default?"
                         script.Then(TypePassword(password));
                         ptp.Click(CPtpDlg::IDC_SET_DEFAULTS);
                     };
                     attempt.offered = [&] {
                         return ptp.IsOpen() && root.isVisible() &&
                                ptp.Control<QLineEdit>(CPtpDlg::IDC_DOMAIN)->text() == QStringLiteral("5");
                     };
                     drive(attempt);
                     if (ptp.IsOpen())
                         ptp.Cancel();
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_PTP);
                 const int result = root.result();
                 return result == 0 ? static_cast<int>(uikit::IDCANCEL) : result;
             });
         },
         {kPtpAction},
         "Device ptp refused the password: PTP was not set to defaults and the device was not rebooted.",
         nullptr},
        // The dialog closes at OK; refused, it comes again with the edit from the window's
        // loop, which the right password's attempt runs.
        {"MenuNetworkConfiguration",
         &kNaming,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             ModalScript script;
             int given = 0;
             QString reopenedWith;
             Attempt attempt;
             attempt.give = [&](const char* password) {
                 if (given++ == 0) {
                     script.Then(TypePassword(password));  // asked before the dialog opens
                     script.Then(uitest::Driven([](uitest::UserDriver& net) {
                         net.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("Named Hall"));
                         net.Ok();
                     }));
                     script.Then(TypePassword(password));  // and at OK, as it was not remembered
                     t.FromMenu(*road.device, "Network Configuration");
                     return;
                 }
                 script.Then(uitest::Driven([&](uitest::UserDriver& net) {
                     reopenedWith = net.Control<QLineEdit>(CNetCfg::IDC_DEVICE_NAME)->text();
                     net.Ok();
                 }));
                 script.Then(TypePassword(password));
                 EXPECT_TRUE(RefusalTable::WaitFor([&] { return script.DialogsRun() == 5; }, milliseconds(8000)))
                     << "the refused edit did not come again";
                 EXPECT_EQ(reopenedWith, QStringLiteral("Named Hall")) << "it came again without the edit";
             };
             drive(attempt);
         },
         {kNetwork},
         PasswordErrorOn("naming", "Not written: network configuration."),
         [] {
             const auto device = e2e::FindByMac(kNaming.mac);
             return device && device->DeviceName == "Named Hall";
         }},
        {"RelayControllerCharacters",
         &kRelays,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(uitest::Driven([&](uitest::UserDriver& input) {
                     script.Then(uitest::Driven([&](uitest::UserDriver& ixa) {
                         ixa.TypeInto(CIXAConfiguration::IDC_ABORT, QStringLiteral("X"));
                         Attempt attempt;
                         attempt.give = [&](const char* password) {
                             script.Then(TypePassword(password));
                             ixa.Click(CIXAConfiguration::IDC_SAVE);
                         };
                         attempt.offered = [&] {
                             return ixa.IsOpen() &&
                                    ixa.Control<QLineEdit>(CIXAConfiguration::IDC_ABORT)->text() == QStringLiteral("X");
                         };
                         drive(attempt);
                         if (ixa.IsOpen())
                             ixa.Cancel();
                     }));
                     input.Click(CTzk1000InputControlDlg::IDC_IXA_SETTINGS);
                     input.Escape();
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_INPUT_CONTROL);
                 return ModalScript::Reject(root);
             });
         },
         {kRelayConfig},
         PasswordErrorOn("relaybox", "Not written: QV-IXA configuration."),
         [] {
             return Held(kRelays, "RELAY_CONFIG") == std::vector<uint8_t>{0x01, 0x02, 'X', 'R'};
         },
         "Changes saved successfully."},
        // The root dialog's Apply goes under the key of the log-in; the next Apply logs in
        // again with the password the person gives.
        {"NewerPlatformMasterClockNtpServer",
         &kNewer,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             const std::shared_ptr<CNetAppliance> device = e2e::FindByMac(road.device->mac);
             ASSERT_TRUE(device);
             EXPECT_TRUE(t.InRootDialog(
                 device,
                 [&](CTzk1000Dlg& root, ModalScript& script) {
                     uitest::UserDriver user(root);
                     script.Then(uitest::Driven([&](uitest::UserDriver& output) {
                         script.Then(uitest::Driven([](uitest::UserDriver& server) {
                             server.Click(CTrhmNtpServerDlg::IDC_ENABLE);
                             server.Ok();
                         }));
                         output.Click(CTzk1000OutputControlDlg::IDC_NTP_SERVER);
                         output.Ok();
                     }));
                     user.Click(CTzk1000Dlg::IDC_OUTPUT_CONTROL);
                     // Changed from elsewhere; the program still holds the old password's key.
                     EXPECT_EQ(SendChangePassword(*device, kRight), CV_SEND_OK);
                     // The device handles its requests in turn: once it heard the change, the
                     // Apply comes after it.
                     EXPECT_TRUE(RefusalTable::WaitFor(
                         [&] { return !e2e::ReceivedCommandBy(road.device->mac, CMD_CHANGE_PASSWORD).empty(); },
                         milliseconds(3000)));
                     auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
                     int given = 0;
                     Attempt attempt;
                     attempt.give = [&](const char* password) {
                         ASSERT_TRUE(ComesOn(apply)) << "the change offered";
                         if (given++ > 0)
                             script.Then(uitest::Driven([password](uitest::UserDriver& login) {
                                 login.TypeInto(CTrhmPassword::IDC_PASSWORD, QString::fromLatin1(password));
                                 login.Ok();
                             }));
                         user.Click(apply);
                     };
                     attempt.offered = [&] { return root.isVisible() && ComesOn(apply); };
                     drive(attempt);
                     return ModalScript::Reject(root);
                 },
                 kWrong));
         },
         {kNewerNtpServer},
         PasswordErrorOn("newer", "Not written: NTP Server configuration."),
         nullptr,
         nullptr,
         [] { return GivenUnderKey(kNewer, kNewerNtpServer); }},
        // The brightness schedule opened on a working copy as its launcher opens it: one
        // event added, then OK.
        {"EventSchedule",
         &kSchedules,
         [](RefusalTable&, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             auto live = Live<CTzk1000NetAppliance>(*road.device);
             ASSERT_TRUE(live);
             CTzk1000NetAppliance working(live->FamilyId);
             ASSERT_TRUE(working.CopyConfiguration(*live));
             ModalScript script;
             script.Then(uitest::Driven([&](uitest::UserDriver& list) {
                 using L = TzkSchedBrightness;
                 script.Then(uitest::Driven([](uitest::UserDriver& editor) {
                     editor.TypeInto(TzkSchedBrightnessSub::IDC_TIME, QStringLiteral("070000"));
                     editor.Ok();
                 }));
                 list.Click(L::IDC_ADD);
                 auto* rows = list.Control<ReportList>(L::IDC_LIST);
                 ASSERT_EQ(rows->GetItemCount(), 3);
                 Attempt attempt;
                 attempt.give = [&](const char* password) {
                     script.Then(TypePassword(password));
                     list.Ok();
                 };
                 attempt.offered = [&] { return list.IsOpen() && rows->GetItemCount() == 3; };
                 drive(attempt);
                 if (list.IsOpen())
                     list.Cancel();
             }));
             schedules::OpenEventSchedule(nullptr, working, live, kEventBrightness);
         },
         {kScheduleEvent, kScheduleEvent, kScheduleEvent, kScheduleClose},
         PasswordErrorOn("schedules", "Not written: Brightness event schedule."),
         nullptr},
        // "Save Changes" writes the relay the person changed and reads it back.
        {"RelaySchedules",
         &kRelaySchedules,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
                     Attempt attempt;
                     attempt.give = [&](const char* password) {
                         script.Then(TypePassword(password));
                         editor.Click(CIXARelaySchedule::IDC_SAVE_CHANGES);
                     };
                     attempt.offered = [&] { return editor.IsOpen(); };
                     DeleteFirstEvent(editor);
                     drive(attempt);
                     editor.Ok();  // "Close"
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
                 return ModalScript::Reject(root);
             });
         },
         {kRelaySchedule},
         relays::kPasswordRefusedText,
         nullptr,
         nullptr,
         [] { return Given(kRelaySchedules, IXARelaySavePayload::kPassword); }},
        {"ScheduleAdministration",
         &kScheduleAdmin,
         [](RefusalTable& t, const Road& road, MessageBoxRecorder&, const Driver& drive) {
             t.InRoot(*road.device, [&](CTzk1000Dlg& root, ModalScript& script) {
                 script.Then(uitest::Driven([&](uitest::UserDriver& admin) {
                     script.Then(uitest::Driven([&](uitest::UserDriver& schedule) {
                         using S = CScheduleEventsAdminDlg;
                         schedule.Click(S::IDC_ENABLE);
                         Attempt attempt;
                         attempt.give = [&](const char* password) {
                             script.Then(TypePassword(password));
                             schedule.Ok();
                         };
                         attempt.offered = [&] {
                             return schedule.IsOpen() && !schedule.Control<QCheckBox>(S::IDC_ENABLE)->isChecked();
                         };
                         drive(attempt);
                         if (schedule.IsOpen())
                             schedule.Cancel();
                     }));
                     admin.Click(CTzk1000AdministrativeDlg::IDC_SCHEDULE);
                     admin.Escape();
                 }));
                 uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_ADMINISTRATIVE);
                 return ModalScript::Reject(root);
             });
         },
         {kScheduleState},
         PasswordErrorOn("schedule-admin", "Not written: change to event schedule management."),
         [] {
             return e2e::SimAOk(std::string("section mac=") + kScheduleAdmin.mac + " name=EVENT_HEADER")
                        .rfind("ok 00", 0) == 0;
         }},
    };
}

// The shared driver: the road opened and changed as a person does it, a wrong password,
// then the right one.
TEST_P(RefusalTable, AWrongPasswordStopsIsToldOnceAndKeepsTheChangeThenTheRightOneLandsOnce)
{
    const Road& road = GetParam();
    const std::shared_ptr<CNetAppliance> live = Find(*road.device);
    ASSERT_TRUE(live);
    if (road.holds) {
        ASSERT_FALSE(road.holds()) << "the device holds the change already";
    }
    const std::string clear = std::string("received mac=") + road.device->mac + " clear";
    Ok(clear);
    const auto isRefusal = [](const uitest::RecordedBox& b) { return b.title == QStringLiteral("Password Error"); };

    MessageBoxRecorder boxes;
    bool drove = false;
    road.open(*this, road, boxes, [&](Attempt& attempt) {
        drove = true;
        const size_t before = boxes.Boxes().size();
        // The refusal's box; answered like the road's questions, which may come before it
        // (a box with OK alone takes any answer).
        boxes.Expect(uikit::IDYES);
        attempt.give(kWrong);
        Settle();
        const std::vector<Sent> refused = road.sent ? road.sent() : Given(*road.device);
        ASSERT_EQ(refused.size(), 1u) << "nothing more went out with the refused password";
        EXPECT_EQ(refused[0].command, road.landed.front());
        EXPECT_EQ(refused[0].password, kWrong);
        // The refusal's box, once (its text names it); no other says the password was refused.
        size_t told = 0;
        for (size_t i = before; i < boxes.Boxes().size(); ++i) {
            const uitest::RecordedBox& b = boxes.Boxes()[i];
            if (b.text.toStdString() == road.told)
                ++told;
            else
                EXPECT_FALSE(isRefusal(b)) << b.text.toStdString();
        }
        EXPECT_EQ(told, 1u) << "one box for the refusal: " << road.told;
        if (attempt.offered) {
            EXPECT_TRUE(attempt.offered()) << "the dialog stays with the change offered";
        }
        if (road.holds) {
            EXPECT_FALSE(road.holds()) << "the device took the refused change";
        }

        Ok(clear);
        const size_t afterRefusal = boxes.Boxes().size();
        if (road.success)
            boxes.Expect(uikit::IDOK);
        attempt.give(kRight);
        Settle();
        if (road.success) {
            const auto& shown = boxes.Boxes();
            EXPECT_TRUE(std::any_of(shown.begin() + static_cast<long>(afterRefusal), shown.end(),
                                    [&](const uitest::RecordedBox& b) { return b.text.toStdString() == road.success; }))
                << "the right password's write is told as taken";
        }
        const std::vector<Sent> landed = road.sent ? road.sent() : Given(*road.device);
        EXPECT_EQ(Commands(landed), road.landed) << "each write once, with its follow-up";
        for (const Sent& s : landed)
            EXPECT_EQ(s.password, kRight);
        for (size_t i = afterRefusal; i < boxes.Boxes().size(); ++i) {
            const uitest::RecordedBox& b = boxes.Boxes()[i];
            EXPECT_FALSE(isRefusal(b) || b.text.toStdString() == road.told ||
                         b.title == QStringLiteral("Validation Warning"))
                << b.title.toStdString() << ": " << b.text.toStdString();
        }
    });
    EXPECT_TRUE(drove) << "the road's dialog opened";
    Settle();
    EXPECT_EQ(list_->Count(), 0u) << "what landed was verified";
    if (road.holds) {
        EXPECT_TRUE(road.holds()) << "the device holds the change";
    }
}

// A reboot from the device menu that the device refuses resets nothing: the device stays
// ready with what it sent before, also while it answers no request for its records.
TEST_F(RefusalTable, ARefusedRebootLeavesTheDeviceReadyWhileItsRecordsAreAskedFor)
{
    const std::shared_ptr<CNetAppliance> live = Find(kQuietReboot);
    ASSERT_TRUE(live && live->IsReady());
    const std::string silence = std::string("silence mac=") + kQuietReboot.mac + " code=1 ";
    Ok(silence + "on");
    struct Unsilence {
        std::string line;
        ~Unsilence() { e2e::SimAOk(line); }
    } unsilence{silence + "off"};
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Reboot Device?"
    boxes.Expect(uikit::IDOK);   // the refusal
    {
        ModalScript script;
        script.Then(TypePassword(kWrong));
        FromMenu(kQuietReboot, "Reboot Device");
    }
    // Until the refusal ends the check: a refusal held until the device hears its next
    // request comes once the check asks for its announcement, after the reset's delay.
    RunVerification(kResetVerifyDelay + 4 * kResetVerifyInterval);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text.toStdString(), PasswordErrorOn("quiet-reboot", "Not carried out: Reboot Device."));
    EXPECT_EQ(list_->RecallCount(), 1u) << "its records are asked for";
    EXPECT_TRUE(live->IsReady()) << "a refused reboot left the device not ready";
}

// The global password is on and the relay controller refuses it: the next save asks for
// the password instead of sending the refused one again, and the right one lands.
TEST_F(RefusalTable, ARelayScheduleSaveAsksInsteadOfSendingARefusedGlobalPasswordAgain)
{
    GlobalPassword& global = TheGlobalPassword();
    ASSERT_TRUE(global.SetText(kWrong));
    global.SetEnabled(true);
    struct Off {
        ~Off() { TheGlobalPassword().Clear(); }
    } off;
    Ok(std::string("received mac=") + kGlobalRelays.mac + " clear");
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // the refusal
    std::vector<Sent> refused;
    InRoot(kGlobalRelays, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
            DeleteFirstEvent(editor);
            editor.Click(CIXARelaySchedule::IDC_SAVE_CHANGES);  // the global password goes, unasked
            refused = Given(kGlobalRelays, IXARelaySavePayload::kPassword);
            Ok(std::string("received mac=") + kGlobalRelays.mac + " clear");
            script.Then(TypePassword(kRight));  // asked now
            editor.Click(CIXARelaySchedule::IDC_SAVE_CHANGES);
            editor.Ok();  // "Close"
        }));
        uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
        return ModalScript::Reject(root);
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), relays::kPasswordRefusedText);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].password, kWrong);
    const std::vector<Sent> landed = Given(kGlobalRelays, IXARelaySavePayload::kPassword);
    EXPECT_EQ(Commands(landed), (std::vector<int>{kRelaySchedule}));
    for (const Sent& s : landed)
        EXPECT_EQ(s.password, kRight) << "the refused global password went again";
    EXPECT_TRUE(global.Enabled()) << "the global password stays for the other devices";
}

// The relay controller's refusal of the first relay's message comes late (held until it
// hears another request): no second relay message goes, whatever the delay; the refusal
// is told, and the device opens again at once.
TEST_F(RefusalTable, ARelayScheduleSaveRefusedLateSendsNoSecondRelayMessage)
{
    const std::string fault = std::string("fault mac=") + kRelaySchedules.mac;
    struct Release {
        std::string line;
        ~Release() { e2e::SimAOk(line); }
    } release{fault + " hold=off"};
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // the refusal
    bool reopened = false;
    InRoot(kRelaySchedules, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
            DeleteFirstEvent(editor);
            Ok(std::string("received mac=") + kRelaySchedules.mac + " clear");
            // From now on every answer of the controller waits until it hears a discovery (or the
            // save's own read of the schedules, which the controller answers at once).
            Ok(fault + " hold=1,191");
            script.Then(TypePassword(kWrong));
            editor.Click(CIXARelaySchedule::IDC_SAVE_CHANGES);
            Ok(release.line);
            editor.Ok();  // "Close"
        }));
        uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
        script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
            reopened = true;
            editor.Ok();
        }));
        uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
        return ModalScript::Reject(root);
    });
    const std::vector<Sent> sent = Given(kRelaySchedules, IXARelaySavePayload::kPassword);
    ASSERT_EQ(sent.size(), 1u) << "a relay message followed the one the controller refused";
    EXPECT_EQ(sent[0].password, kWrong);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), relays::kPasswordRefusedText);
    EXPECT_TRUE(reopened) << "the schedule editor opens again without a Discover";
}

// The old password typed wrong in "Set Password", and the clock's refusal comes late (held
// until it hears another request): the dialog stays with what was typed but the old
// password, the refusal is told once, and the right old password then changes it.
TEST_F(RefusalTable, ASetPasswordWithAMistypedOldPasswordStaysOpen)
{
    const std::string fault = std::string("fault mac=") + kMistyped.mac;
    struct Release {
        std::string line;
        ~Release() { e2e::SimAOk(line); }
    } release{fault + " hold=off"};
    Ok(std::string("received mac=") + kMistyped.mac + " clear");
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // the refusal
    bool stayed = false;
    bool closed = false;
    {
        ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& change) {
            Ok(fault + " hold=1");
            change.TypeInto(CPasswdChange::IDC_OLD_PASSWORD, QString::fromLatin1(kWrong));
            change.TypeInto(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD, QStringLiteral("new-pw"));
            change.TypeInto(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD, QStringLiteral("new-pw"));
            change.Ok();
            stayed = change.IsOpen();
            Ok(release.line);
            if (!stayed)
                return;
            Settle();
            change.TypeInto(CPasswdChange::IDC_OLD_PASSWORD, QString::fromLatin1(kRight));
            change.Ok();
            closed = !change.IsOpen();
        }));
        FromMenu(kMistyped, "Set Password");
    }
    Settle();
    EXPECT_TRUE(stayed) << "Set Password closed on a mistyped old password";
    EXPECT_TRUE(closed) << "the right old password did not close it";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), PasswordErrorOn("mistyped", "Not carried out: Set Password."));
    const std::vector<Sent> sent = Given(kMistyped);
    ASSERT_EQ(Commands(sent), (std::vector<int>{kSetPassword, kSetPassword}));
    EXPECT_EQ(sent[0].password, kWrong);
    EXPECT_EQ(sent[1].password, kRight);
    EXPECT_EQ(list_->Count(), 0u) << "the change was verified";
}

INSTANTIATE_TEST_SUITE_P(Roads, RefusalTable, ::testing::ValuesIn(Roads()),
                         [](const ::testing::TestParamInfo<Road>& run) { return std::string(run.param.name); });

}  // namespace
