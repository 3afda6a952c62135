// The password dialogs, driven by control id offscreen: the prompt, "Set Password" of
// both kinds and the global password; every message box they show is scripted. And the
// "Password Error" box of the verification list, shown for real and closed with a click.
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "case_name.h"
#include "gui_app.h"
#include "trawlmark/passwords/capslock.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/globalpassworddlg.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwdnew.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace trawlmark;

using testcases::CaseName;

// Builds an appliance without any network contact. The short id is computed from the MAC address,
// so the address has to be set first. All devices made here share one address; they differ in name
// and in whether a password is required.
std::shared_ptr<CTzk1000NetAppliance> Device(const char* name, bool needsPassword)
{
    auto d = std::make_shared<CTzk1000NetAppliance>(2048);
    d->DeviceName = name;
    d->DeviceFlags = needsPassword ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
    d->MacAddress = {2, 0x51, 1, 2, 3, 4};
    d->ShortId = CNetAppliance::ShortIdOf(d->MacAddress.data());
    return d;
}

// Reports a missing control by its id. EXPECT is used because the ASSERT macros of GoogleTest
// cannot be used in a function that returns a value.
QLineEdit* Edit(QDialog& d, int id)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    EXPECT_NE(e, nullptr) << id;
    return e;
}

// Types as a user does: the edit's own length limit applies.
void Type(QDialog& d, int id, const QString& text)
{
    QLineEdit* e = Edit(d, id);
    e->clear();
    e->insert(text);
    // Emitted explicitly so that handlers of textEdited run whatever clear and insert emit
    // themselves, also for an empty text.
    emit e->textEdited(e->text());
}

// Compared literally, including the two spaces between the sentences.
const std::string kTooLong11 = "Password length may not exceed 11 characters.  Please enter a new password";

// Gives the dialogs a validation list and a Caps Lock state that the test controls. Both are
// installed globally, and a test can ask list_ afterwards whether a password change was registered
// for verification.
class PasswordDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetActiveValidationList(&list_);
        previousProbe_ = SetCapsLockProbe([this] { return capsLock_; });
    }
    void TearDown() override
    {
        // The list and the probe refer to this fixture, so both are taken out before it is
        // destroyed.
        SetActiveValidationList(nullptr);
        SetCapsLockProbe(previousProbe_);
    }
    // The message callback does nothing, so the list itself brings up no box in these tests.
    ValidationList list_{[](const std::string&, const std::string&) {}};
    CapsLockProbe previousProbe_;
    bool capsLock_ = false;
};

// The script has to be in place before GetDevicePassword is called, because that call runs the
// dialog and returns only when it has ended. The step refuses once and then succeeds within the
// same dialog.
TEST_F(PasswordDialogs, PromptNamesTheDeviceAndRefusesATwelfthCharacter)
{
    auto device = Device("lobby clock", true);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        auto* prompt = uikit::FindControl<QLabel>(&d, CGetPassword::IDC_PROMPT);
        EXPECT_EQ(prompt->text(), "lobby clock requires a password to authenticate this operation.");
        EXPECT_FALSE(uikit::FindControl<QCheckBox>(&d, CGetPassword::IDC_REMEMBER)->isHidden());
        EXPECT_EQ(Edit(d, CGetPassword::IDC_PASSWORD)->echoMode(), QLineEdit::Password);
        Type(d, CGetPassword::IDC_PASSWORD, "123456789012");
        // Accept yields IDCANCEL when OK was refused. The dialog is still usable, and the step
        // goes on typing.
        EXPECT_EQ(uitest::ModalScript::Accept(d), uikit::IDCANCEL) << "12 characters are refused, not cut";
        Type(d, CGetPassword::IDC_PASSWORD, "12345678901");
        uikit::FindControl<QCheckBox>(&d, CGetPassword::IDC_REMEMBER)->setChecked(true);
        return uitest::ModalScript::Accept(d);
    });
    // Room for the longest password, 11 characters, and the terminating zero.
    char buffer[12];
    ASSERT_TRUE(GetDevicePassword(nullptr, device.get(), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "12345678901");
    // The device holds the password because the remember box was ticked.
    EXPECT_EQ(device->GetPassword(), "12345678901");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kTooLong11);
    EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    // Only the icon bits are compared, so the box may carry other flags as well.
    EXPECT_EQ(boxes.Boxes()[0].flags & uikit::MB_ICONERROR, unsigned(uikit::MB_ICONERROR));
}

// Without a device there is no name to show and nothing to remember the password for, so the
// prompt is generic and the check box hidden.
TEST_F(PasswordDialogs, PromptWithoutDeviceIsGenericAndCancelSendsNothing)
{
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_EQ(uikit::FindControl<QLabel>(&d, CGetPassword::IDC_PROMPT)->text(),
                  "A password is required to authenticate this operation.");
        EXPECT_TRUE(uikit::FindControl<QCheckBox>(&d, CGetPassword::IDC_REMEMBER)->isHidden());
        uikit::FindControl<QCheckBox>(&d, CGetPassword::IDC_SHOW_PASSWORD)->setChecked(true);
        EXPECT_EQ(Edit(d, CGetPassword::IDC_PASSWORD)->echoMode(), QLineEdit::Normal);
        Type(d, CGetPassword::IDC_PASSWORD, "abc");
        return uitest::ModalScript::Reject(d);
    });
    // Filled beforehand so that the test can see the buffer being wiped. After a cancel neither
    // the old content nor the typed text may remain.
    char buffer[12] = "leftover";
    EXPECT_FALSE(GetDevicePassword(nullptr, nullptr, buffer, sizeof buffer));
    // Compares all 12 bytes; a string comparison would stop at the first zero and miss the rest.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(12, '\0'));
}

// The dialog is initialised but never shown. The checks therefore use isHidden, which reflects the
// label's own state; isVisible would be false for any child of a dialog that is not on screen.
TEST_F(PasswordDialogs, CapsLockLabelFollowsTheKey)
{
    CGetPassword prompt(nullptr, nullptr);
    prompt.EnsureInit();
    auto* caps = uikit::FindControl<QLabel>(&prompt, IDC_CAPSLOCK);
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(caps->isHidden());
    // Changing the simulated key alone does not touch the label; the update call below reads the
    // probe again.
    capsLock_ = true;
    UpdateCapsLockIndicator(caps);
    EXPECT_FALSE(caps->isHidden());
    EXPECT_EQ(caps->text(), "CAPS LOCK");
}

// One attempt at setting a first password: the two entries, whether OK goes through and the
// message expected if it does not.
struct NewCase {
    const char* name;
    const char* password;
    const char* confirm;
    bool accepted;
    const char* box;  // "" none
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const NewCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each refused row breaks one rule only: the 12-character entries match each other, and the
// mismatched ones are short enough.
const NewCase kNewCases[] = {
    {"eleven accepted", "abcdefghijk", "abcdefghijk", true, ""},
    {"empty pair accepted sends nothing", "", "", true, ""},
    {"twelve refused", "abcdefghijkl", "abcdefghijkl", false, "Password length may not exceed 11 characters.  Please enter a new password"},
    {"mismatch refused", "abc", "abd", false, "New password and confirmation do not match.  Please re-enter passwords."},
};

class NewTable : public PasswordDialogs, public ::testing::WithParamInterface<NewCase> {};

TEST_P(NewTable, OkChecksLengthThenConfirmation)
{
    const NewCase& c = GetParam();
    auto device = Device("fresh", false);
    uitest::MessageBoxRecorder boxes;
    // An answer is scripted only for rows that expect a message; the first character of an empty
    // string is 0.
    if (*c.box)
        boxes.Expect(uikit::IDOK);
    CPasswdNew dialog(nullptr, device);
    dialog.EnsureInit();
    Type(dialog, CPasswdNew::IDC_NEW_PASSWORD, c.password);
    Type(dialog, CPasswdNew::IDC_CONFIRM_PASSWORD, c.confirm);
    // The dialog is driven directly, without a modal loop, so its fields can still be inspected
    // after OK.
    EXPECT_EQ(uitest::ModalScript::Accept(dialog), c.accepted ? uikit::IDOK : uikit::IDCANCEL);
    EXPECT_TRUE(Edit(dialog, CPasswdNew::IDC_NEW_PASSWORD)->text().isEmpty()) << "emptied whatever follows";
    EXPECT_TRUE(Edit(dialog, CPasswdNew::IDC_CONFIRM_PASSWORD)->text().isEmpty());
    if (*c.box) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), c.box);
        EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    }
    // An accepted change is verified by the device's next announcement; no password given
    // to a device that has none is no change, and nothing is sent.
    EXPECT_EQ(list_.CheckForValidation(device.get()), c.accepted && *c.password != '\0');
}

INSTANTIATE_TEST_SUITE_P(CPasswdNew, NewTable, ::testing::ValuesIn(kNewCases), CaseName<NewCase>);

// Walks one dialog through an overlong old password, a mismatched new pair and a valid change. Two
// message box answers are scripted, one for each refusal; the final OK must need none.
TEST_F(PasswordDialogs, ChangeEnablesOkOnEditAndRefusesOverlongEntries)
{
    auto device = Device("hall", true);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    boxes.Expect(uikit::IDOK);
    CPasswdChange dialog(nullptr, device);
    dialog.EnsureInit();
    auto* ok = uikit::FindControl<QPushButton>(&dialog, uikit::IDC_OK);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled()) << "nothing to change yet";
    EXPECT_EQ(ok->text(), "&Change Password");
    Type(dialog, CPasswdChange::IDC_OLD_PASSWORD, "123456789012");
    EXPECT_TRUE(ok->isEnabled());
    Type(dialog, CPasswdChange::IDC_NEW_PASSWORD, "new");
    Type(dialog, CPasswdChange::IDC_CONFIRM_PASSWORD, "new");
    EXPECT_EQ(uitest::ModalScript::Accept(dialog), uikit::IDCANCEL) << "a 12-character old password is not cut";
    // The refused attempt must leave no validation pending, or a later announcement would be taken
    // as the answer to a change that was never sent.
    EXPECT_FALSE(list_.CheckForValidation(device.get()));

    // The old password now has a valid length, so the confirmation is the reason for the second
    // refusal.
    Type(dialog, CPasswdChange::IDC_OLD_PASSWORD, "old");
    Type(dialog, CPasswdChange::IDC_NEW_PASSWORD, "new1");
    Type(dialog, CPasswdChange::IDC_CONFIRM_PASSWORD, "new2");
    EXPECT_EQ(uitest::ModalScript::Accept(dialog), uikit::IDCANCEL);
    EXPECT_TRUE(Edit(dialog, CPasswdChange::IDC_NEW_PASSWORD)->text().isEmpty());
    EXPECT_TRUE(Edit(dialog, CPasswdChange::IDC_CONFIRM_PASSWORD)->text().isEmpty());
    // The old password survives a mismatch, and only the new pair has to be typed again, as done
    // below.
    EXPECT_EQ(Edit(dialog, CPasswdChange::IDC_OLD_PASSWORD)->text(), "old");
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kTooLong11);
    EXPECT_EQ(boxes.Boxes()[1].text, "New password and confirmation do not match.  Please re-enter passwords.");
    // Both bits have to be set; testing the masked value for nonzero would accept either one
    // alone.
    EXPECT_EQ(boxes.Boxes()[1].flags & (uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL),
              unsigned(uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL));

    Type(dialog, CPasswdChange::IDC_NEW_PASSWORD, "new1");
    Type(dialog, CPasswdChange::IDC_CONFIRM_PASSWORD, "new1");
    EXPECT_EQ(uitest::ModalScript::Accept(dialog), uikit::IDOK);
    // Only now is a validation pending for the device.
    EXPECT_TRUE(list_.CheckForValidation(device.get()));
}

// The password flag of the device decides which dialog opens: the change dialog for one that
// requires a password, the new-password dialog for the other. The script steps are consumed in
// order, so the two calls must follow the same sequence.
TEST_F(PasswordDialogs, SetPasswordRoutesByDeviceAndForgetsAfterAChange)
{
    auto withPassword = Device("a", true);
    // Gives the device a remembered password first; otherwise the empty one found after the change
    // would prove nothing.
    ASSERT_EQ(withPassword->SetPassword("remembered"), CV_PASSWORD_OK);
    auto without = Device("b", false);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CPasswdChange*>(&d), nullptr);
        Type(d, CPasswdChange::IDC_OLD_PASSWORD, "remembered");
        Type(d, CPasswdChange::IDC_NEW_PASSWORD, "x");
        Type(d, CPasswdChange::IDC_CONFIRM_PASSWORD, "x");
        return uitest::ModalScript::Accept(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CPasswdNew*>(&d), nullptr);
        return uitest::ModalScript::Reject(d);
    });
    EXPECT_EQ(RunFirstPlatformSetPassword(nullptr, withPassword), uikit::IDOK);
    EXPECT_EQ(withPassword->GetPassword(), "") << "the next request asks again";
    EXPECT_EQ(RunFirstPlatformSetPassword(nullptr, without), uikit::IDCANCEL);
}

// The global password is shared by the whole process. It is cleared at the start for a known state
// and at the end because, left enabled, it would answer for devices in later tests whose prompts
// are expected.
TEST_F(PasswordDialogs, GlobalPasswordDialogRefuses32AndTakesOverOnOk)
{
    TheGlobalPassword().Clear();
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_FALSE(uikit::FindControl<QCheckBox>(&d, CGlobalPasswordDlg::IDC_ENABLE)->isChecked());
        auto* edit = Edit(d, CGlobalPasswordDlg::IDC_PASSWORD);
        EXPECT_EQ(edit->maxLength(), 32) << "a 32nd character is refused at OK, not dropped";
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        uikit::FindControl<QCheckBox>(&d, CGlobalPasswordDlg::IDC_ENABLE)->setChecked(true);
        edit->setMaxLength(64);  // a pasted or programmatic text may bypass the limit
        // 32 characters are one more than the limit of 31, so OK refuses them. The enable box
        // stays ticked for the second attempt.
        edit->setText(QString(32, QLatin1Char('p')));
        EXPECT_EQ(uitest::ModalScript::Accept(d), uikit::IDCANCEL);
        edit->setText(QStringLiteral("site-wide"));
        return uitest::ModalScript::Accept(d);
    });
    EXPECT_EQ(RunGlobalPasswordDialog(nullptr, nullptr), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Password length may not exceed 31 characters.  Please enter a new password");
    EXPECT_TRUE(TheGlobalPassword().Enabled());
    EXPECT_EQ(TheGlobalPassword().Text(), "site-wide");

    // Now every device without a remembered password gets it, with no prompt.
    auto device = Device("c", true);
    char buffer[12];
    // No script step is left for a prompt; the password has to come from the global setting.
    ASSERT_TRUE(GetDevicePassword(nullptr, device.get(), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "site-wide");
    TheGlobalPassword().Clear();
}

// A device refuses the password while an apply pauses between two messages (a wait that
// holds the user's input back), and the verification pass runs from its timer meanwhile.
// The "Password Error" box waits for the pause to end: shown inside it, it could take no
// key and no click. Then it shows, and a click on OK closes it.
TEST(VerificationBox, RefusalFoundDuringAPauseWaitsForItAndTakesAClick)
{
    // Uses the real message box callback, unlike the fixture above, so an actual window appears.
    ValidationList list(VerificationMessageBox(nullptr));
    // Replaces the discovery and authentication requests with stubs, so that the list sends
    // nothing while its timer runs.
    ValidationList::Requests quiet;
    quiet.discover = [](CNetInterface*, CV_Transport, const CNetAppliance*) { return 0; };
    quiet.authenticate = [](const CNetAppliance*) { return 0; };
    list.SetRequests(quiet);
    auto live = Device("refusing", true);
    // The expected state is a copy of the live device's configuration, so the error reported below
    // does not come from a difference in settings.
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    ASSERT_TRUE(list.AddValidation(&expected, live, VALIDATE_CFG_0, 2, 2, 10, "cfg0"));
    // Plays the device's refusal. It comes after the validation has been added, and a later timer
    // pass finds it.
    SignalReplyWaiters(live->AckWaiters[1]);

    QTimer pass;  // the main window's verification timer, faster
    // At 100 ms several passes fall into the 700 ms pause, so the refusal is found while input is
    // still held back.
    pass.setInterval(100);
    QObject::connect(&pass, &QTimer::timeout, [&] { list.OnTimer(); });
    bool shownInThePause = false;
    bool tookTheClick = false;
    int shown = 0;
    // Runs when a window appears, that is, inside the box's own modal loop. It must be installed
    // before the pause starts, and it records what it sees for the checks at the end.
    uitest::WhenShown clickOk([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        ++shown;
        // Has to be read at this moment; by the time the checks run, the pause is over in any
        // case.
        shownInThePause = uikit::UiWaitInProgress();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Password Error"));
        EXPECT_EQ(box->text(), QStringLiteral("Password authentication error on device refusing"));
        // Becomes null if the click leads to the box being deleted, so a destroyed box counts as
        // closed and is not touched again.
        const QPointer<QMessageBox> watched(box);
        uitest::UserDriver(*box, false).Click(box->button(QMessageBox::Ok));
        tookTheClick = !watched || !watched->isVisible();
        // A box whose input is held would never close: closed by code so the test ends.
        if (!tookTheClick)
            QTimer::singleShot(2000, box, [watched] {
                // The box may have gone by the time the two seconds are up.
                if (watched)
                    watched->done(QMessageBox::Ok);
            });
    });
    pass.start();
    uikit::UiWait(std::chrono::milliseconds(700));  // the pause
    QElapsedTimer t;
    t.start();
    // Waits until the box has been shown and no modal window is left. The limit of 5 seconds is
    // longer than the 2-second fallback, so a box that ignored the click can still be closed
    // before the wait ends.
    while ((shown == 0 || QApplication::activeModalWidget() != nullptr) && t.elapsed() < 5000)
        QTest::qWait(20);
    pass.stop();
    // Several passes ran during and after the pause, yet one refusal must produce a single box.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(shownInThePause) << "shown while the pause held the input back";
    EXPECT_TRUE(tookTheClick) << "OK did not close the box";
    // The refused validation has been removed, so later passes have nothing to report again.
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
