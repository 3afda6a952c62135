// The device commands offscreen, on device objects outside any network: the refusals of a
// busy or unready device, the reset questions and what they queue, where "Set Password"
// leads, the configuration dialog's working copy, and the newer platform's password
// change dialog's checks.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "corvalink/location.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "gui_app.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwdnew.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/verification/verification.h"
#include "test_adapter.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace trawlmark;

// Builds a device by hand through the program's own allocator. The result has an identity, a name
// and a family but no reply events set here, so a test that needs a ready device calls MakeReady
// as well. The shared_ptr takes ownership of the raw pointer the allocator returns.
std::shared_ptr<CNetAppliance> MakeDevice(uint32_t family, bool newer, const char* name, uint8_t last)
{
    std::shared_ptr<CNetAppliance> d(CV_AllocateDeviceObject(family, 0, nullptr, newer ? 1 : 0));
    // Only the last byte varies, and ShortId is computed from the same array, so two calls with
    // the same `last` give two objects with one identity. The password table relies on this: it
    // passes 8 for both the device and its working copy.
    const uint8_t mac[6] = {0x02, 0x51, 0xC0, 0x00, 0x02, last};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceName = name;
    d->FamilyId = family;
    return d;
}

// Sets the two configuration replies and the announcement, after which OpenSelectedDevice no
// longer answers "not ready". Resetting one of them afterwards plays a record that never arrived.
void MakeReady(CNetAppliance& d)
{
    for (uint16_t id : {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_ANNOUNCEMENT})
        d.ReplyEvents[id].Set();
}

// Fills an edit as if the user had typed. A failing ASSERT here leaves only this helper, not the
// test that called it.
void Type(QDialog& d, int id, const std::string& text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(QString::fromLatin1(text.c_str()));
    // QLineEdit::setText emits textChanged but not textEdited, which Qt reserves for user input.
    // The signal is sent by hand so that a handler listening for edits runs too.
    emit e->textEdited(e->text());
}

// Counts the master-clock dialogs a command opens, while it lives.
struct MasterClockOpenings {
    int opened = 0;
    // Whatever runner was registered before, put back by the destructor even when a failing ASSERT
    // leaves the test early.
    DeviceDialogRunner previous;
    MasterClockOpenings()
    {
        // The registered lambda holds `this`, so the object has to stay where it is for as long as
        // it is registered. That is why copying is deleted: a copy would also restore the previous
        // runner a second time.
        previous = SetDeviceDialogRunner(
            DeviceDialogKind::MasterClock,
            [this](QWidget*, CNetAppliance&, const std::shared_ptr<CNetAppliance>&, const char*) { ++opened; });
    }
    ~MasterClockOpenings() { SetDeviceDialogRunner(DeviceDialogKind::MasterClock, previous); }
    MasterClockOpenings(const MasterClockOpenings&) = delete;
    MasterClockOpenings& operator=(const MasterClockOpenings&) = delete;
};

// Gives each test its own active validation list and a DeviceCommands host whose log-in is a
// counter and a switch. Tests set loginResult_, run a command, then read logins_ and the list to
// see what the command did.
class DeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list_ = std::make_unique<ValidationList>([this](const std::string& text, const std::string&) {
            shown_.push_back(text);
        });
        SetActiveValidationList(list_.get());
    }
    void TearDown() override
    {
        // Unregistered before it is destroyed, so the global active list never points to a dead
        // object.
        SetActiveValidationList(nullptr);
        list_.reset();
    }

    // The device is captured by value, so the selection keeps it alive even when the caller passes
    // a temporary. The log-in closure and the password pointer refer to the fixture, so the
    // commands must not outlive the test.
    DeviceCommands Commands(std::shared_ptr<CNetAppliance> device)
    {
        DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.authenticate = [this] {
            // Counted before the result is returned, so a refused log-in counts too.
            ++logins_;
            return loginResult_;
        };
        host.password = &password_;
        host.productionMode = [] { return false; };
        return DeviceCommands(host);
    }

    std::unique_ptr<ValidationList> list_;
    std::vector<std::string> shown_;
    DeviceCommands::PasswordBuffer password_{};
    int logins_ = 0;
    // Read at the moment of each log-in, so a test can change it between two commands on the same
    // DeviceCommands object.
    bool loginResult_ = true;
};

// Goes through three states of one device: no replies yet, ready but with a verification pending,
// and ready with nothing pending. Only the last lets the click and the context menu through.
TEST_F(DeviceCommandsTest, BusyOrUnreadyDevicesAreNotAccessible)
{
    auto device = MakeDevice(2048, false, "clock-a", 1);
    DeviceCommands commands = Commands(device);
    MasterClockOpenings openings;
    int& opened = openings.opened;
    {
        uitest::MessageBoxRecorder boxes;
        // One box for the click and one for the menu, since each command reports its own refusal.
        boxes.Expect();
        boxes.Expect();
        commands.OpenSelectedDevice();
        EXPECT_EQ(commands.PrepareContextMenu(), nullptr);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        for (const auto& box : boxes.Boxes()) {
            EXPECT_EQ(box.text, kNotAccessibleNotReady);
            EXPECT_EQ(box.title, kNotAccessibleTitle);
            EXPECT_TRUE(box.flags & uikit::MB_ICONERROR);
        }
    }
    MakeReady(*device);
    // The device is ready by now, so the refusals that follow can only come from this pending
    // validation. Here the click and the menu give different texts, while for an unready device
    // they give the same one.
    ASSERT_NE(AddValidation(nullptr, device, VALIDATE_ANNOUNCE, 10, 5, 120, "pending"), nullptr);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        boxes.Expect();
        commands.OpenSelectedDevice();
        EXPECT_EQ(commands.PrepareContextMenu(), nullptr);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text, kNotAccessibleVerifying);
        EXPECT_EQ(boxes.Boxes()[1].text, kNotAccessibleMenu);
    }
    EXPECT_EQ(opened, 0);
    // Removing the pending entry is all it takes to make the device accessible again; its reply
    // events were not touched.
    list_->ClearAllValidations();
    {
        uitest::MessageBoxRecorder boxes;  // none
        commands.OpenSelectedDevice();
        EXPECT_EQ(opened, 1);
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(menu->actions().isEmpty());
    }
}

TEST_F(DeviceCommandsTest, NewerPlatformDeviceOpensOnlyAfterItsLogIn)
{
    auto device = MakeDevice(2072, true, "newer", 2);
    MakeReady(*device);
    DeviceCommands commands = Commands(device);
    int opened = 0;
    const DeviceDialogRunner previous = SetDeviceDialogRunner(
        DeviceDialogKind::MasterClock,
        [&](QWidget*, CNetAppliance& copy, const std::shared_ptr<CNetAppliance>& live, const char*) {
            ++opened;
            // The dialog edits a separate object and receives the live device beside it, so edits
            // do not land in the live device directly.
            EXPECT_NE(&copy, live.get());
            EXPECT_TRUE(copy.IsTarnholm());
        });
    loginResult_ = false;
    commands.OpenSelectedDevice();
    // The log-in was attempted and its failure stopped the dialog; without this count, a click
    // that did nothing at all would pass as well.
    EXPECT_EQ(logins_, 1);
    EXPECT_EQ(opened, 0);
    loginResult_ = true;
    commands.OpenSelectedDevice();  // no password prompt: the log-in was the check
    EXPECT_EQ(opened, 1);
    // The runner refers to a local counter, so it must be unregistered before the test returns.
    SetDeviceDialogRunner(DeviceDialogKind::MasterClock, previous);
}

// After a log-in the records come in waves: the copy waits for the required ones and
// then for the rest of the burst to go quiet, so a record that follows the required
// ones closely is in the copy too.
TEST_F(DeviceCommandsTest, AfterALogInTheCopyWaitsForTheRequiredRecordsAndTheRestOfTheBurst)
{
    auto device = MakeDevice(2072, true, "newer", 3);
    // The device starts with no replies and these timers deliver them: the required pair at 100
    // ms, the optional record at 300 ms. They can fire only because the wait keeps the Qt event
    // loop running.
    QTimer::singleShot(100, [&] {
        device->ReplyEvents.Set(CV_REPLY_SEQUENCE_0);
        device->ReplyEvents.Set(CV_REPLY_SEQUENCE_1);
    });
    QTimer::singleShot(300, [&] { device->ReplyEvents.Set(CTarnholmNetAppliance::kKeyNetCfg); });
    uitest::MessageBoxRecorder boxes;  // none
    QElapsedTimer waited;
    waited.start();
    const std::vector<uint16_t> required = {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1};
    EXPECT_TRUE(AwaitRecordsAfterLogIn(nullptr, *device, required,
                                       {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CTarnholmNetAppliance::kKeyNetCfg},
                                       kConfigurationMissingText));
    EXPECT_TRUE(device->ReplyEvents.IsSet(CTarnholmNetAppliance::kKeyNetCfg)) << "the late record is in";
    // Each arrival has to restart the quiet period. Counted from the required records at 100 ms,
    // the wait could end 200 ms sooner than this bound allows.
    EXPECT_GE(waited.elapsed(), 300 + kLoginRecordsQuiet.count());
    // The wait ended because the records went quiet, not because it ran into its overall limit.
    EXPECT_LT(waited.elapsed(), kLoginRecordsLimit.count());
}

// A required record that never comes: a message naming the device, and no copy.
TEST_F(DeviceCommandsTest, AfterALogInAMissingRequiredRecordIsReportedAndNothingOpens)
{
    auto device = MakeDevice(2072, true, "newer-ref", 4);
    MakeReady(*device);
    // Takes back one of the replies MakeReady set, so one required record is present and the other
    // stays missing.
    device->ReplyEvents.Reset(CV_REPLY_SEQUENCE_1);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        // The last argument shortens the limit to 300 ms, so this direct call fails quickly. The
        // click further down passes no limit and takes the full wait.
        EXPECT_FALSE(AwaitRecordsAfterLogIn(nullptr, *device, {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1},
                                            {CV_REPLY_SEQUENCE_0}, kConfigurationMissingText,
                                            std::chrono::milliseconds(300)));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "The configuration of device newer-ref has not been received yet.  Please try again in one minute.");
        EXPECT_EQ(boxes.Boxes()[0].title, kNotAccessibleTitle);
        EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR);
    }
    // Through a click: the log-in succeeds, the dialog does not open on the copy without
    // CFG_1 (after the whole wait).
    DeviceCommands commands = Commands(device);
    MasterClockOpenings openings;
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        commands.OpenSelectedDevice();
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    EXPECT_EQ(logins_, 1);
    EXPECT_EQ(openings.opened, 0);
}

// A remembered password goes straight to the dialog without a prompt; once it is forgotten, the
// prompt decides. The device is never made ready, because OpenDeviceDialog is called directly and
// the readiness refusal belongs to the click.
TEST_F(DeviceCommandsTest, NtpClockDialogGetsTheRememberedPasswordAndACopy)
{
    auto device = MakeDevice(1, false, "ntp-clock", 3);
    device->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    device->SetPassword("remembered");
    DeviceCommands commands = Commands(device);
    std::string seenPassword;
    std::string seenName;
    const DeviceDialogRunner previous = SetDeviceDialogRunner(
        DeviceDialogKind::NtpClock,
        [&](QWidget*, CNetAppliance& copy, const std::shared_ptr<CNetAppliance>& live, const char* password) {
            EXPECT_NE(&copy, live.get());
            seenName = copy.DeviceName;
            seenPassword = password;
        });
    commands.OpenDeviceDialog();
    EXPECT_EQ(seenPassword, "remembered");
    EXPECT_EQ(seenName, "ntp-clock");

    // Without a remembered password the prompt comes first; cancelling it opens nothing.
    device->SetPassword("");
    // Emptied so that a name found afterwards could only come from a second run of the dialog.
    seenName.clear();
    uitest::ModalScript script;
    script.Then(uitest::ModalScript::Reject);
    commands.OpenDeviceDialog();
    EXPECT_TRUE(seenName.empty());
    SetDeviceDialogRunner(DeviceDialogKind::NtpClock, previous);
}

// An NTP clock whose dialog is not part of the program: no password is asked for a
// dialog that cannot open (the script fails on any prompt).
TEST_F(DeviceCommandsTest, NtpClockWithoutItsDialogAsksNoPassword)
{
    auto device = MakeDevice(1, false, "bare-ntp-clock", 3);
    device->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    DeviceCommands commands = Commands(device);
    // A null runner stands for a dialog the program does not have. The call still returns the
    // earlier runner, which is put back at the end.
    const DeviceDialogRunner previous = SetDeviceDialogRunner(DeviceDialogKind::NtpClock, nullptr);
    uitest::ModalScript script;  // none
    commands.OpenDeviceDialog();
    EXPECT_EQ(script.DialogsRun(), 0);
    SetDeviceDialogRunner(DeviceDialogKind::NtpClock, previous);
}

// "Device Settings" of the menu opens the same dialog as a click.
TEST_F(DeviceCommandsTest, DeviceSettingsCommandOpensTheConfigurationDialog)
{
    auto device = MakeDevice(2048, false, "menu-clock", 3);
    DeviceCommands commands = Commands(device);
    int opened = 0;
    const DeviceDialogRunner previous = SetDeviceDialogRunner(
        DeviceDialogKind::MasterClock,
        [&](QWidget*, CNetAppliance& copy, const std::shared_ptr<CNetAppliance>& live, const char*) {
            EXPECT_NE(&copy, live.get());
            EXPECT_EQ(live, device);
            ++opened;
        });
    // The device has no replies set, yet the dialog opens: this command does not repeat the
    // readiness check that a click makes.
    commands.OnCommand(ID_DEVICE_SETTINGS);
    EXPECT_EQ(opened, 1);
    SetDeviceDialogRunner(DeviceDialogKind::MasterClock, previous);
}

// For each command, No and Cancel must leave the list and the device untouched, and only Yes
// queues a validation and makes the device unready. The factory defaults question carries its note
// on network settings for family 2048 but not for 512.
TEST_F(DeviceCommandsTest, ResetQuestionsAndWhatYesQueues)
{
    struct Case {
        const char* name;
        uint32_t family;
        int command;
        std::string question;
    };
    const Case cases[] = {
        {"Reboot", 2048, ID_REBOOT_DEVICE,
         "Are you sure you want to reset the device named box-1?\n\nNote: a reset does not alter current device "
         "configuration."},
        {"DefaultsK60", 2048, ID_SET_TO_DEFAULT_CONFIGURATION,
         "Are you sure you want to reset configuration to factory defaults on the device named box-1?\n\nNote: a "
         "configuration reset does not alter current network configuration.  To also reset network configuration, "
         "use the physical reset button on the back of the device."},
        {"DefaultsOther", 512, ID_SET_TO_DEFAULT_CONFIGURATION,
         "Are you sure you want to reset configuration to factory defaults on the device named box-1?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.family, false, "box-1", 4);
        MakeReady(*device);
        DeviceCommands commands = Commands(device);
        // Both answers run on the same device, so the second also shows that the first left
        // nothing behind.
        for (int answer : {uikit::IDNO, uikit::IDCANCEL}) {
            uitest::MessageBoxRecorder boxes;
            boxes.Expect(answer);
            commands.OnCommand(c.command);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), c.question);
            EXPECT_EQ(boxes.Boxes()[0].title, kResetTitle);
            EXPECT_EQ(boxes.Boxes()[0].flags,
                      unsigned(uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL));
            EXPECT_EQ(list_->Count(), 0u) << "nothing queued without Yes";
            EXPECT_TRUE(device->IsReady());
        }
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);
        commands.OnCommand(c.command);
        EXPECT_EQ(list_->Count(), 1u);
        // The queued entry belongs to this very device, which the count alone would not show.
        EXPECT_TRUE(CheckForValidation(device.get()));
        EXPECT_FALSE(device->IsReady()) << "not ready until it announces itself again";
        if (c.command == ID_REBOOT_DEVICE) {
            EXPECT_TRUE(device->ReplyEvents[CV_REPLY_SEQUENCE_0].IsSet()) << "a reboot re-arms the announcement only";
        } else {
            EXPECT_FALSE(device->ReplyEvents[CV_REPLY_SEQUENCE_0].IsSet()) << "defaults re-arm every discovery reply";
        }
        // The list lives as long as the fixture, so an entry left here would break the next case's
        // check that nothing is queued without Yes.
        list_->ClearAllValidations();
    }
}

// The menu is built from the device's state on each call, so the item goes away once the password
// is cleared, with no menu object to update.
TEST_F(DeviceCommandsTest, ForgetPasswordRemovesItselfFromTheMenu)
{
    auto device = MakeDevice(2048, false, "clock-f", 5);
    MakeReady(*device);
    device->SetPassword("secret");
    DeviceCommands commands = Commands(device);
    // Looks for the item by command id, so the result does not depend on its position or caption.
    const auto hasForget = [](const std::vector<DeviceMenuItem>& menu) {
        for (const auto& item : menu)
            if (item.id == ID_FORGET_PASSWORD)
                return true;
        return false;
    };
    EXPECT_TRUE(hasForget(BuildDeviceMenu(MenuContextOf(*device, false))));
    commands.OnCommand(ID_FORGET_PASSWORD);
    EXPECT_TRUE(device->GetPassword().empty());
    EXPECT_FALSE(hasForget(BuildDeviceMenu(MenuContextOf(*device, false))));
}

// The first platform chooses between a new password and a change by the device's password flag,
// with no log-in. The newer platform logs in first and always gets its own dialog here.
TEST_F(DeviceCommandsTest, SetPasswordRoutesByPlatform)
{
    struct Case {
        const char* name;
        uint32_t family;
        bool newer;
        bool requiresPassword;
        const char* dialogClass;
        int logins;
    };
    const Case cases[] = {
        {"FirstPlatformWithoutPassword", 2048, false, false, "CPasswdNew", 0},
        {"FirstPlatformWithPassword", 1, false, true, "CPasswdChange", 0},
        {"NewerPlatform", 2072, true, false, "CTrhmPasswordChange", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and would otherwise add up over the cases.
        logins_ = 0;
        auto device = MakeDevice(c.family, c.newer, "pw-box", 6);
        device->DeviceFlags = c.requiresPassword ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
        DeviceCommands commands = Commands(device);
        uitest::ModalScript script;
        std::string opened;
        script.Then([&](QDialog& d) {
            // The class name comes from Qt's meta-object, so the test can tell the dialogs apart
            // without casting to each type. Rejecting then closes the dialog with nothing changed.
            opened = d.metaObject()->className();
            return uitest::ModalScript::Reject(d);
        });
        commands.OnCommand(ID_SET_PASSWORD);
        EXPECT_EQ(opened, c.dialogClass);
        EXPECT_EQ(logins_, c.logins);
    }
    // A failed log-in opens nothing.
    auto device = MakeDevice(2072, true, "pw-box", 7);
    loginResult_ = false;
    uitest::ModalScript none;
    // The temporary DeviceCommands lives until the end of the full expression, so the whole
    // command runs on it.
    Commands(device).OnCommand(ID_SET_PASSWORD);
    EXPECT_EQ(none.DialogsRun(), 0);
}

// ---- the newer platform's password change dialog ----

struct ChangeCase {
    const char* name;
    std::string oldPassword;
    std::string newPassword;
    std::string confirm;
    // The exact text of the one message box the case must produce.
    const char* refusal;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrhmPasswordChangeTable : public ::testing::TestWithParam<ChangeCase> {};

// Runs one set of inputs through OK and checks that it ends in one box, no sent copy and unchanged
// keys in both the live device and the working copy.
TEST_P(TrhmPasswordChangeTable, RefusesAndStaysOpen)
{
    const ChangeCase& c = GetParam();
    auto device = MakeDevice(2072, true, "newer", 8);
    ASSERT_EQ(CV_SetDeviceKey(device.get(), "current-pw"), CV_SEND_OK);
    // Held by value, so it still has the old bytes if the dialog changes the key store.
    const DeviceKey keyBefore = device->KeyStore.Bytes();
    // Has the same identity and password as the live device, so its key bytes can be compared with
    // keyBefore too.
    auto second = MakeDevice(2072, true, "copy", 8);
    ASSERT_EQ(CV_SetDeviceKey(second.get(), "current-pw"), CV_SEND_OK);

    int copies = 0;
    CV_SendCopyInterceptor = [&](const CV_OutgoingCopy&) {
        ++copies;
        return 0;
    };
    CTrhmPasswordChange dialog(nullptr, device, second.get(), nullptr);
    // The dialog is never shown before its edits are filled, so its controls have to be created
    // first.
    dialog.EnsureInit();
    Type(dialog, CTrhmPasswordChange::IDC_OLD_PASSWORD, c.oldPassword);
    Type(dialog, CTrhmPasswordChange::IDC_NEW_PASSWORD, c.newPassword);
    Type(dialog, CTrhmPasswordChange::IDC_CONFIRM_PASSWORD, c.confirm);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(uitest::ModalScript::Accept(dialog), uikit::IDCANCEL) << "the dialog stays open";
    // The hook is global and refers to a local counter. It is cleared before the next ASSERT,
    // which could leave the test early and strand it.
    CV_SendCopyInterceptor = nullptr;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.refusal);
    EXPECT_EQ(boxes.Boxes()[0].title, kPasswordSetFailTitle);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(device->KeyStore.Bytes(), keyBefore) << "the key follows only a change that was sent";
    EXPECT_EQ(second->KeyStore.Bytes(), keyBefore);
}

// Each row breaks one rule and keeps the others, so its box names the check that fired. Four
// characters are too few and 33 too many, while the eight of "fresh-pw" pass. "fresh-pwX" would
// slip through a comparison that stopped at the length of the new password.
const ChangeCase kChangeCases[] = {
    {"OldPasswordOtherThanTheLogIns", "other-pw", "fresh-pw", "fresh-pw", kOldPasswordRefused},
    {"NewPasswordOfFourCharacters", "current-pw", "abcd", "abcd", kNewPasswordTooShort},
    {"NewPasswordOfThirtyThreeCharacters", "current-pw", std::string(33, 'n'), std::string(33, 'n'),
     kNewPasswordTooLong},
    {"ConfirmationWithOneMoreCharacter", "current-pw", "fresh-pw", "fresh-pwX", kNewPasswordsDiffer},
    {"ConfirmationDiffers", "current-pw", "fresh-pw", "fresh-pq", kNewPasswordsDiffer},
    // Nothing here reaches a device (no interface is open): the old key stays.
    {"NothingSent", "current-pw", "fresh-pw", "fresh-pw", kChangeNotSent},
};

// The names become part of the test names, so GoogleTest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, TrhmPasswordChangeTable, ::testing::ValuesIn(kChangeCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(TrhmPasswordChange, OldPasswordGivenFillsItsEdit)
{
    auto device = MakeDevice(2072, true, "newer", 9);
    CTrhmPasswordChange given(nullptr, device, nullptr, "used-at-login");
    given.EnsureInit();
    EXPECT_EQ(uikit::FindControl<QLineEdit>(&given, CTrhmPasswordChange::IDC_OLD_PASSWORD)->text(), "used-at-login");
    // A null old password is allowed and leaves the edit empty.
    CTrhmPasswordChange none(nullptr, device, nullptr, nullptr);
    none.EnsureInit();
    EXPECT_TRUE(uikit::FindControl<QLineEdit>(&none, CTrhmPasswordChange::IDC_OLD_PASSWORD)->text().isEmpty());
    for (int id : {CTrhmPasswordChange::IDC_OLD_PASSWORD, CTrhmPasswordChange::IDC_NEW_PASSWORD,
                   CTrhmPasswordChange::IDC_CONFIRM_PASSWORD})
        EXPECT_EQ(uikit::FindControl<QLineEdit>(&none, id)->echoMode(), QLineEdit::Password);
}

// Typed key by key as a person types, with Tab between the edits and Enter at the end: no
// box while typing; a new password too short is refused once, at OK; the corrected one
// goes out once.
TEST(TrhmPasswordChange, TypedKeyByKeyARefusalComesOnlyWithOkAndOnce)
{
    auto device = MakeDevice(2072, true, "newer", 11);
    ASSERT_EQ(CV_SetDeviceKey(device.get(), "current-pw"), CV_SEND_OK);
    // On an adapter, so that the change can go out (to the copy hook).
    testadapter::UseOneAdapter();
    // Unlike the table's devices, this one has an interface to send on, so a valid change gets as
    // far as the copy hook.
    testadapter::PlaceOnAdapter(*device);
    int sent = 0;
    CV_SendCopyInterceptor = [&](const CV_OutgoingCopy& c) {
        ++sent;
        // Returning the full length reports the copy as sent in full, and the dialog then closes
        // as accepted.
        return static_cast<int>(c.bytes.size());
    };
    CTrhmPasswordChange dialog(nullptr, device, nullptr, nullptr);
    uitest::UserDriver user(dialog);
    uitest::MessageBoxRecorder boxes;
    user.TypeInto(CTrhmPasswordChange::IDC_OLD_PASSWORD, QStringLiteral("current-pw"));
    // Type goes to whichever edit has the focus, so this also checks that Tab leads from the old
    // password to the new one and on to the confirmation.
    user.Tab();
    user.Type(QStringLiteral("abc"));
    user.Tab();
    user.Type(QStringLiteral("abc"));
    EXPECT_TRUE(boxes.Boxes().empty()) << "nothing is refused while typing";
    // Announced only now, so a box during the typing above would have come unexpected.
    boxes.Expect();
    user.Enter();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kNewPasswordTooShort);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(sent, 0);

    user.TypeInto(CTrhmPasswordChange::IDC_NEW_PASSWORD, QStringLiteral("abcdefgh"));
    user.Tab();
    user.Type(QStringLiteral("abcdefgh"));
    user.Enter();
    CV_SendCopyInterceptor = nullptr;
    // The adapter list and the hook are global. They are cleared before the checks so that later
    // tests, such as the table's "NothingSent" case, find no interface open.
    device->Interface = nullptr;
    CV_InterfaceList.clear();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(sent, 1) << "the change went out once";
    // Still the one box from the first attempt: the corrected password raised no new one.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(TrhmPasswordChange, ADeviceWithoutAKeyProvesNothing)
{
    auto device = MakeDevice(2072, true, "newer", 10);
    // With no key set, even an empty password must not count as a match.
    EXPECT_FALSE(ProvesDeviceKey(*device, ""));
    ASSERT_EQ(CV_SetDeviceKey(device.get(), "pw-12345"), CV_SEND_OK);
    EXPECT_TRUE(ProvesDeviceKey(*device, "pw-12345"));
    // One character short of the real password, so a match on the beginning alone is not enough.
    EXPECT_FALSE(ProvesDeviceKey(*device, "pw-1234"));
}

}  // namespace
