// "Administrative Functions" and the dialogs it opens, offscreen, on device objects outside
// any network (sends taken by the senders' copy hook): the reset questions and what Yes,
// No and Cancel send and queue; the password copy-back after a first-platform change; the
// clock-hand operations; the leap-second date and local-midnight question; the auxiliary
// control's check box and refusals; the keypad tests without a password; the slave-display
// host name's colour; the root dialog's launcher.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "corvalink/replywaiters.h"
#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/admin/auxcontroldlg.h"
#include "trawlmark/admin/clockhandsdlg.h"
#include "trawlmark/admin/leapseconddlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/kq1000testdlg.h"
#include "trawlmark/displays/uphmodedlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Bytes = std::vector<uint8_t>;

// Length of the part of a captured request that comes before its payload. Requests() cuts it off,
// so payload offsets in the tests count from byte 44 of the raw bytes: payload byte 12 is raw byte
// 56.
constexpr size_t kHeader = 44;

// Base of the tests below. It reads what the dialogs sent out of sent_ and plays the part of a
// clock that accepts password changes. The tests hand dialogs the live device live_, the working
// copy working_, or both, so it matters which of the two a test sets a value on.
class AdminDialogsTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        // With the program-wide password off, the password in a request comes from the device
        // object or from what a test types into the prompt.
        trawlmark::TheGlobalPassword().SetEnabled(false);
        // The clock acknowledges a password change as taken (Set Password awaits it).
        Respond([this](int code, const Bytes&) {
            // The hook sees each request sent, but answers the password change alone. It reads
            // live_ at the moment of sending, so a test that makes a second device has that one
            // acknowledged, not the first.
            if (code == trawlmark::CMD_SET_PASSWORD && live_)
                live_->SignalAcknowledgement(0);
        });
    }

    // Every request sent, as (code, payload).
    std::vector<std::pair<int, Bytes>> Requests() const
    {
        std::vector<std::pair<int, Bytes>> out;
        // The request code is the big-endian 16-bit value at byte 10, inside the header. Each
        // captured request must be at least kHeader bytes long, or the payload range would start
        // past its end.
        for (const auto& bytes : sent_)
            out.emplace_back(corva::be16(bytes, 10), Bytes(bytes.begin() + kHeader, bytes.end()));
        return out;
    }
    // The clock-face operations sent (request 10), each with its five bytes.
    std::vector<Bytes> HandCommands() const
    {
        std::vector<Bytes> out;
        for (const auto& [code, payload] : Requests())
            if (code == 10)
                out.emplace_back(payload.begin() + 12, payload.end());
        return out;
    }
};

// A reset answered No or Cancel sends and queues nothing; Yes with a password re-arms the
// device, queues the announcement's verification and sends the action big-endian.
TEST_F(AdminDialogsTest, RebootAsksAndOnlyYesSendsAction0)
{
    // The second argument 1 makes the device one that requires a password. The password is stored
    // on live_ below, so Yes sends without a prompt and the test needs no ModalScript.
    MakeDevice(2063, 1);
    live_->DeviceName = working_->DeviceName = "yard";
    live_->SetPassword("secret");
    // Catches the verifications that the dialog queues. It has to exist before the click, and its
    // count shows whether a reset was queued.
    ActiveList verifications;
    CTzk1000AdministrativeDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    MessageBoxRecorder boxes;
    for (int answer : {uikit::IDNO, uikit::IDCANCEL}) {
        boxes.Expect(answer);
        dlg.Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_REBOOT)->click();
    }
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(verifications.list.Count(), 0u);
    // A key-section event that is still set shows that the declined answers left the device's
    // reply state alone. The same event is found cleared after Yes.
    EXPECT_TRUE(live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0].IsSet()) << "not re-armed";

    boxes.Expect(uikit::IDYES);
    dlg.Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_REBOOT)->click();
    // Three boxes in total: No, Cancel and Yes were each asked the question once, so index 2 is
    // the one answered Yes.
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].title, QStringLiteral("Reset Device"));
    EXPECT_EQ(boxes.Boxes()[2].text.toStdString(), RebootQuestion("yard"));
    EXPECT_EQ(boxes.Boxes()[2].flags, unsigned(uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, 8);
    // The payload is 12 password bytes and 4 action bytes. "secret" fills bytes 0 to 5, the rest
    // of the field is zero padding, and action 0 leaves bytes 12 to 15 zero.
    Bytes expected(16, 0);
    std::copy_n("secret", 6, expected.begin());
    EXPECT_EQ(requests[0].second, expected) << "action 0 big-endian at 12";
    EXPECT_EQ(verifications.list.Count(), 1u);
    EXPECT_FALSE(live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0].IsSet()) << "re-armed";
}

// Unlike the reboot test, this device is made without the password flag, so no password is stored
// and no prompt is scripted.
TEST_F(AdminDialogsTest, DefaultsSendAction2AfterTheQuestionForTheFamily)
{
    MakeDevice(64);
    live_->DeviceName = working_->DeviceName = "old";
    CTzk1000AdministrativeDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    dlg.Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_SET_DEFAULTS)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The question's wording depends on the family number, so 64 is passed on to build the
    // expected text.
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), DefaultsQuestion(false, 64, "old"));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, 8);
    // Read big-endian, the bytes 00 00 00 02 give 2. A little-endian write would read back as
    // 0x02000000, so this check pins the byte order, which the zero of a reboot cannot do.
    EXPECT_EQ(corva::be32(requests[0].second, 12), 2u);
}

// With a fake clock, a device that never announces itself again is reported after 120 s.
TEST_F(AdminDialogsTest, ARebootWithoutAnnouncementIsReportedAfter120Seconds)
{
    MakeDevice(2063);
    live_->DeviceName = working_->DeviceName = "yard";
    // Stands in for the verification list and runs on a clock the test moves by hand, so the long
    // wait costs no real time.
    FakeClockList verifications;
    {
        // The dialog lives in an inner scope and is gone before the clock moves. The report must
        // therefore come from the queued verification and must not need the dialog.
        CTzk1000AdministrativeDlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);
        dlg.Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_REBOOT)->click();
    }
    // The two bounds bracket the report: nothing has been shown by 129 on the fake clock, and
    // exactly one message by 131.
    verifications.RunUntil(129);
    EXPECT_TRUE(verifications.shown.empty());
    verifications.RunUntil(131);
    ASSERT_EQ(verifications.shown.size(), 1u);
    EXPECT_EQ(verifications.shown[0], "Device yard failed to announce a return from reset condition.");
}

// After a first-platform password change the closing OK does not bring the old password
// back into the live device; without one it passes the working copy's on.
TEST_F(AdminDialogsTest, PasswordChangeIsNotUndoneByTheCopyBack)
{
    MakeDevice(2063, 1);
    live_->SetPassword("old");
    // Both copies start with the same old password. If the closing OK passed on the working copy's
    // password regardless of the change, live_ would end up with "old" again.
    working_->SetPassword("old");
    ActiveList verifications;
    ModalScript script;
    // Each step handles one modal dialog, in the order they open. This one runs for the
    // administrative dialog, and its click opens the password dialog, which takes the second step
    // while the first is still running.
    script.Then([&](QDialog& d) {
        auto& admin = dynamic_cast<CTzk1000AdministrativeDlg&>(d);
        admin.Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_SET_PASSWORD)->click();
        return ModalScript::Accept(d);
    });
    script.Then([&](QDialog& d) {
        auto& change = dynamic_cast<CPasswdChange&>(d);
        change.Control<QLineEdit>(CPasswdChange::IDC_OLD_PASSWORD)->setText("old");
        change.Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD)->setText("fresh");
        change.Control<QLineEdit>(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD)->setText("fresh");
        return ModalScript::Accept(d);
    });
    // Blocks until both scripted dialogs have closed, so the steps must be registered before this
    // call.
    EXPECT_EQ(OpenAdministrative(LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
    EXPECT_EQ(live_->GetPassword(), "") << "the next request asks for the new password";
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].first, trawlmark::CMD_SET_PASSWORD);

    // Closed without a change: the working copy's remembered password goes to the device.
    live_->SetPassword("");
    // The values differ this time, empty on live_ and "kept" on working_, so finding "kept" on
    // live_ afterwards proves the copy took place.
    working_->SetPassword("kept");
    script.Then(ModalScript::Accept);
    EXPECT_EQ(OpenAdministrative(LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
    EXPECT_EQ(live_->GetPassword(), "kept");
}

// Whichever dialog sets the password (a device without one gets CPasswdNew), the password
// the program remembered for the device is forgotten, so the next request asks.
TEST_F(AdminDialogsTest, EitherSetPasswordDialogForgetsTheRememberedPassword)
{
    // One row per password dialog. The flags given to the device decide which dialog opens, and
    // typesOld says whether that dialog has an old-password field to fill in.
    struct Case {
        uint32_t flags;  // 1: the device requires a password
        bool typesOld;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.flags ? "CPasswdChange" : "CPasswdNew");
        // A new device for each round, so the password state left by the first case cannot leak
        // into the second.
        MakeDevice(2063, c.flags);
        live_->SetPassword("stale");
        working_->SetPassword("stale");
        ActiveList verifications;
        ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& admin) {
            // Registered from inside the outer step, before the click on Set Password opens the
            // second dialog. Were the click to come first, that dialog would find no step waiting.
            script.Then(uitest::Driven([&](uitest::UserDriver& change) {
                // Ties the dialog type to the case: CPasswdChange must appear exactly when an old
                // password is to be typed.
                EXPECT_EQ(dynamic_cast<CPasswdChange*>(&change.Window()) != nullptr, c.typesOld);
                if (c.typesOld)
                    change.TypeInto(CPasswdChange::IDC_OLD_PASSWORD, QStringLiteral("stale"));
                change.TypeInto(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD, QStringLiteral("fresh"));
                change.TypeInto(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD, QStringLiteral("fresh"));
                change.Ok();
            }));
            admin.Click(CTzk1000AdministrativeDlg::IDC_SET_PASSWORD);
            admin.Ok();
        }));
        EXPECT_EQ(OpenAdministrative(LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
        EXPECT_EQ(live_->GetPassword(), "");
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].first, trawlmark::CMD_SET_PASSWORD);
        // The capture is emptied between rounds, because the next round again expects exactly one
        // request.
        sent_.clear();
    }
}

// A 12-hour clock in mode 2: operation 8 at opening, 1 on "Stop Hands", 3 with the chosen
// hands (12 sent as 12), 2 with 0x9C for the slider at the far left, 6 at the end.
TEST_F(AdminDialogsTest, HandCalibrationSendsEachOperation)
{
    MakeDevice(2054);
    // The hand mode is read from the live device's configuration section, so it must be set before
    // the dialog is built and initialised.
    live_->Cfg0[CSetClockFaceKinetisDlg::kHandModeAt] = 2;
    CSetClockFaceKinetisDlg dlg(nullptr, live_);
    dlg.EnsureInit();
    auto* hours = dlg.Control<QComboBox>(CSetClockFaceKinetisDlg::IDC_HOURS);
    // The hour list stays locked until the hands are stopped, while the slider can be used from
    // the start.
    EXPECT_FALSE(hours->isEnabled());
    EXPECT_TRUE(dlg.Control(CSetClockFaceKinetisDlg::IDC_SLIDER)->isEnabled());
    dlg.Control<QPushButton>(CSetClockFaceKinetisDlg::IDC_STOP_HANDS)->click();
    EXPECT_TRUE(hours->isEnabled());
    EXPECT_FALSE(dlg.Control(CSetClockFaceKinetisDlg::IDC_STOP_HANDS)->isEnabled());
    // Index 0 of the hour list is "12" on this clock. The hour is left there, which is why the
    // operations below carry 12 and not 0.
    EXPECT_EQ(hours->currentText(), QStringLiteral("12"));
    dlg.Control<QComboBox>(CSetClockFaceKinetisDlg::IDC_MINUTES)->setCurrentIndex(30);
    dlg.Control<QComboBox>(CSetClockFaceKinetisDlg::IDC_SECONDS)->setCurrentIndex(15);
    dlg.Control<QPushButton>(CSetClockFaceKinetisDlg::IDC_SET_HANDS)->click();
    // Sending the hands locks the lists again, so another setting would have to begin with
    // stopping the hands.
    EXPECT_FALSE(hours->isEnabled());
    // The slider's middle is 100 and stands for no adjustment. Position 0 is 0 - 100 = -100, which
    // as a signed byte is 256 - 100 = 156, or 0x9C.
    dlg.Control<QSlider>(CSetClockFaceKinetisDlg::IDC_SLIDER)->setValue(0);
    dlg.Control<QPushButton>(CSetClockFaceKinetisDlg::IDC_SET_ADJUSTMENT)->click();
    // The slider springs back to the middle once its value is sent, so pressing the button again
    // would not repeat the same adjustment.
    EXPECT_EQ(dlg.Control<QSlider>(CSetClockFaceKinetisDlg::IDC_SLIDER)->value(), 100);
    dlg.Control<QPushButton>(CSetClockFaceKinetisDlg::IDC_STEP_BACK)->click();
    dlg.Control<QPushButton>(CSetClockFaceKinetisDlg::IDC_STEP_FORWARD)->click();
    dlg.EndCalibration();
    // The second call must add nothing: the expected list holds a single operation 6, so ending
    // the calibration can be repeated without harm.
    dlg.EndCalibration();
    // Later operations carry the last hands and adjustment with them. The step buttons send -2
    // (0xFE) and 2, and the closing operation 6 still shows 12:30:15 with the 2 of the last step.
    const std::vector<Bytes> expected = {
        {8, 0, 0, 0, 0},        {1, 0, 0, 0, 0},          {3, 12, 30, 15, 0}, {2, 12, 30, 15, 0x9C},
        {2, 12, 30, 15, 0xFE}, {2, 12, 30, 15, 2},       {6, 12, 30, 15, 2},
    };
    EXPECT_EQ(HandCommands(), expected);
}

// Here the dialog settles on mode 4, sends nothing when it opens, and numbers its hours from "00"
// instead of starting at "12".
TEST_F(AdminDialogsTest, HandCalibrationOfAClockInNoHandModeSendsOnlyTheEnd)
{
    MakeDevice(2055);
    live_->Cfg0[CSetClockFaceKinetisDlg::kHandModeAt] = 5;
    live_->DeviceId = 0x10000;
    {
        // The inner scope destroys the dialog before the sent operations are compared, since the
        // one expected here is sent by the destructor.
        CSetClockFaceKinetisDlg dlg(nullptr, live_);
        dlg.EnsureInit();
        EXPECT_EQ(dlg.Control<QComboBox>(CSetClockFaceKinetisDlg::IDC_HOURS)->itemText(0), QStringLiteral("00"));
        EXPECT_TRUE(sent_.empty());
        EXPECT_EQ(dlg.Mode(), 4);
    }
    // In this mode operation 8 ends the calibration, whereas in mode 2 the same number opens it
    // and 6 ends it.
    const std::vector<Bytes> expected = {{8, 0, 0, 0, 0}};
    EXPECT_EQ(HandCommands(), expected) << "the destructor ends a calibration nobody ended";
}

// Over a record without a date the field shows 31 December of this year: an untouched OK
// keeps the record as it is; once the person acted on the window, OK takes the date shown.
TEST_F(AdminDialogsTest, LeapSecondWithoutDateStoresTheLastDayOfTheShownYear)
{
    MakeDevice(2063);
    // The seven bytes of a record include, from index 1 on, the local-time flag, the negative
    // flag, month, day, and the year's low and high byte. Month, day and year are all zero here,
    // which means no date is stored.
    const LeapSecondSettings settings{1, 0, 0, 0, 0, 0, 0};
    const int year = QDate::currentDate().year();
    {
        CTZK1000LeapSecondDateDlg dlg(nullptr, *working_, settings);
        uitest::UserDriver user(dlg);
        EXPECT_TRUE(dlg.Control(CTZK1000LeapSecondDateDlg::IDC_REFERENCE_GROUP)->isHidden());
        EXPECT_EQ(dlg.Control<QDateEdit>(CTZK1000LeapSecondDateDlg::IDC_DATE)->date(), QDate(year, 12, 31));
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Settings(), settings) << "untouched, no date is made up";
    }
    // A second dialog over the same dateless record. The one difference from the first is the
    // click on "Negative", so any date in its result comes from that act.
    CTZK1000LeapSecondDateDlg dlg(nullptr, *working_, settings);
    uitest::UserDriver user(dlg);
    user.Click(CTZK1000LeapSecondDateDlg::IDC_NEGATIVE);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The year is stored low byte first: 2026 is 0x07EA and becomes 0xEA, 0x07. The 1 at index 2
    // is the negative leap second just chosen, and 12, 31 is the date the field was showing.
    const LeapSecondSettings expected{1, 0, 1, 12, 31, static_cast<uint8_t>(year & 0xFF), static_cast<uint8_t>(year >> 8)};
    EXPECT_EQ(dlg.Settings(), expected);
}

// "Local Time" declined puts the radios back: that click is no act, so OK over a record
// without a date still writes nothing.
TEST_F(AdminDialogsTest, LeapSecondDeclinedLocalMidnightIsNoAct)
{
    MakeDevice(64);
    // Set on the working copy, because that is the object the dialog is given. With family 64 and
    // this firmware the choice between UTC and local time is offered.
    working_->FirmwareVersion = {3, 0, 9};
    const LeapSecondSettings settings{0, 0, 0, 0, 0, 0, 0};
    CTZK1000LeapSecondDateDlg dlg(nullptr, *working_, settings);
    uitest::UserDriver user(dlg);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDNO);
    user.Click(CTZK1000LeapSecondDateDlg::IDC_LOCAL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // After No the UTC button must be checked again, or the window would show a choice that the
    // record does not hold.
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTZK1000LeapSecondDateDlg::IDC_UTC)->isChecked());
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Settings(), settings);
}

// The same question over a record that has a date: No leaves the local flag at 0, Yes sets it, and
// the stored date passes through both.
TEST_F(AdminDialogsTest, LeapSecondLocalMidnightNeedsYesAndAStoredDateStays)
{
    MakeDevice(64);
    working_->FirmwareVersion = {3, 0, 9};
    LeapSecondSettings settings{0, 0, 1, 6, 30, 0xEA, 0x07};  // 30 June 2026, negative
    CTZK1000LeapSecondDateDlg dlg(nullptr, *working_, settings);
    dlg.EnsureInit();
    EXPECT_FALSE(dlg.Control(CTZK1000LeapSecondDateDlg::IDC_REFERENCE_GROUP)->isHidden());
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTZK1000LeapSecondDateDlg::IDC_NEGATIVE)->isChecked());
    EXPECT_EQ(dlg.Control<QDateEdit>(CTZK1000LeapSecondDateDlg::IDC_DATE)->date(), QDate(2026, 6, 30));
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDNO);
    dlg.Control<QRadioButton>(CTZK1000LeapSecondDateDlg::IDC_LOCAL)->click();
    // The record is read while the dialog is still open, so a declined choice must not reach it
    // even for a moment before OK.
    EXPECT_EQ(dlg.Settings()[LEAP_LOCAL], 0);
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTZK1000LeapSecondDateDlg::IDC_UTC)->isChecked());
    boxes.Expect(uikit::IDYES);
    dlg.Control<QRadioButton>(CTZK1000LeapSecondDateDlg::IDC_LOCAL)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Verify Local Midnight"));
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    // Compared with the starting record, index 1 alone has changed from 0 to 1. The negative flag
    // and 30 June 2026 are as they were.
    const LeapSecondSettings expected{0, 1, 1, 6, 30, 0xEA, 0x07};
    EXPECT_EQ(dlg.Settings(), expected);
}

// A stored date that the calendar does not have is shown as a fixed text instead of being moved to
// a neighbouring day, and OK hands the record back byte for byte.
TEST_F(AdminDialogsTest, LeapSecondKeepsAStoredDateThatIsNoDate)
{
    MakeDevice(2063);
    LeapSecondSettings settings{1, 0, 0, 2, 30, 0xEA, 0x07};  // 30 February
    CTZK1000LeapSecondDateDlg dlg(nullptr, *working_, settings);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QDateEdit>(CTZK1000LeapSecondDateDlg::IDC_DATE)->text(),
              QString::fromLatin1(CTZK1000LeapSecondDateDlg::kInvalidDateText));
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(dlg.Settings(), settings);
}

TEST_F(AdminDialogsTest, AuxControlCheckBoxRestoresTheSourceAndRefusalsKeepTheDialogOpen)
{
    MakeDevice(2049);
    // The time-code check box is enabled for a clock with a reader. This is set on the working
    // copy, which the dialog reads.
    working_->TcRead[12] = 1;  // a reader is installed
    AuxiliaryControlSettings settings{};
    // Stored low byte first and shown from the high byte down: 0xEF, 0x00, 0x01, 0x02 reads as
    // 239.0.1.2.
    corva::setLe32(settings, AUX_ADDRESS, 0xEF000102);
    corva::setLe16(settings, AUX_PORT, 7000);
    corva::setLe16(settings, AUX_SOURCE, 42);
    settings[AUX_MODE] = 1;
    // A marker in a byte this test never edits. The comparison at the end expects it back, so the
    // dialog must change the record it was given and not build a new one.
    settings[11] = 0x5A;
    CAuxControlDlg dlg(nullptr, *working_, settings);
    dlg.EnsureInit();
    auto* box = dlg.Control<QCheckBox>(CAuxControlDlg::IDC_TIME_CODE);
    auto* source = dlg.Control<QLineEdit>(CAuxControlDlg::IDC_SOURCE);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(dlg.Control<QLineEdit>(CAuxControlDlg::IDC_ADDRESS)->text(), QStringLiteral("239.0.1.2"));
    // Checking the box shows source 0 and locks the field. Unchecking must bring back 42, so the
    // typed or stored source has to be remembered while the box is checked.
    box->click();
    EXPECT_EQ(source->text(), QStringLiteral("0"));
    EXPECT_FALSE(source->isEnabled());
    box->click();
    EXPECT_EQ(source->text(), QStringLiteral("42"));
    EXPECT_TRUE(source->isEnabled());

    MessageBoxRecorder boxes;
    uitest::UserDriver user(dlg);
    // 6172 is the reserved port. Its neighbour 6171 is accepted further down, so the refusal is
    // for that one value.
    user.TypeInto(CAuxControlDlg::IDC_PORT, QStringLiteral("6172"));
    boxes.Expect();
    user.Ok();
    EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
    // The port has to be put right first, so that the next OK gets as far as the time-out check.
    // 14 lies just below the lowest accepted value, 15.
    user.TypeInto(CAuxControlDlg::IDC_PORT, QStringLiteral("6171"));
    user.TypeInto(CAuxControlDlg::IDC_TIMEOUT, QStringLiteral("14"));
    boxes.Expect();
    user.Ok();
    EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("That is a reserved port. Please enter a new value."));
    EXPECT_EQ(boxes.Boxes()[1].text,
              QStringLiteral("Invalid timeout specified.  Valid timeout range is 15-65535, or zero."));
    user.TypeInto(CAuxControlDlg::IDC_TIMEOUT, QStringLiteral("15"));
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Port and time-out are the two fields that differ. Source 42 and mode 1 match the start
    // again, because the check box was clicked twice.
    AuxiliaryControlSettings expected = settings;
    corva::setLe16(expected, AUX_PORT, 6171);
    corva::setLe16(expected, AUX_TIMEOUT, 15);
    EXPECT_EQ(dlg.Settings(), expected);
}

// Only what the person acted on is checked and written: over a record never set up (port
// 0) an untouched OK is not refused, and a mode byte no rule gives (9) stays while the
// time-out is typed.
TEST_F(AdminDialogsTest, AuxControlChecksAndWritesOnlyWhatWasActedOn)
{
    MakeDevice(2049);
    working_->TcRead[12] = 1;
    {
        const AuxiliaryControlSettings zero{};
        CAuxControlDlg dlg(nullptr, *working_, zero);
        uitest::UserDriver user(dlg);
        // The port field is open for editing here, so OK passes because nobody touched the field,
        // not because it is locked as on family 2050.
        EXPECT_TRUE(dlg.Control(CAuxControlDlg::IDC_PORT)->isEnabled());
        MessageBoxRecorder none;
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << "the port 0 nobody entered is not refused";
        EXPECT_EQ(dlg.Settings(), zero);
    }
    AuxiliaryControlSettings settings{};
    corva::setLe16(settings, AUX_PORT, 7000);
    corva::setLe16(settings, AUX_SOURCE, 3);
    settings[AUX_MODE] = 9;
    CAuxControlDlg dlg(nullptr, *working_, settings);
    uitest::UserDriver user(dlg);
    user.TypeInto(CAuxControlDlg::IDC_TIMEOUT, QStringLiteral("45"));
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Starts from the given record and changes the time-out to 45, so the comparison also fails if
    // OK normalised the mode or rewrote the port or source.
    AuxiliaryControlSettings expected = settings;
    corva::setLe16(expected, AUX_TIMEOUT, 45);
    EXPECT_EQ(dlg.Settings(), expected) << "the mode 9 stays";
}

// On this family the four edit fields are locked. Port 0 must then not block OK, since the person
// would have no way to correct it.
TEST_F(AdminDialogsTest, AuxControlOf2050OffersOnlyTheTimeCodeBox)
{
    MakeDevice(2050);
    AuxiliaryControlSettings settings{};  // port 0: never set
    CAuxControlDlg dlg(nullptr, *working_, settings);
    dlg.EnsureInit();
    for (int id : {CAuxControlDlg::IDC_ADDRESS, CAuxControlDlg::IDC_PORT, CAuxControlDlg::IDC_TIMEOUT,
                   CAuxControlDlg::IDC_SOURCE})
        EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
    dlg.Control<QCheckBox>(CAuxControlDlg::IDC_TIME_CODE)->click();
    MessageBoxRecorder none;
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK) << "the port nobody can edit is not refused";
    // One click on the box gives mode 1, while the port below is still the 0 it started with.
    EXPECT_EQ(dlg.Settings()[AUX_MODE], 1);
    EXPECT_EQ(corva::le16(dlg.Settings(), AUX_PORT), 0);
}

// This family gets its own window title and a pair of mode buttons. Choosing one releases the
// other, and OK stores the matching mode constant.
TEST_F(AdminDialogsTest, AuxControlOf2048NamesTheInjectorAndItsModes)
{
    MakeDevice(2048);
    AuxiliaryControlSettings settings{};
    corva::setLe16(settings, AUX_PORT, 7000);
    corva::setLe16(settings, AUX_SOURCE, 3);
    settings[AUX_MODE] = kAuxModeStandard;
    CAuxControlDlg dlg(nullptr, *working_, settings);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QV-OJN / VA5-VOR Network Injector Assignment"));
    EXPECT_TRUE(dlg.Control<QRadioButton>(CAuxControlDlg::IDC_STANDARD)->isChecked());
    dlg.Control<QRadioButton>(CAuxControlDlg::IDC_ENCRYPTED)->click();
    EXPECT_FALSE(dlg.Control<QRadioButton>(CAuxControlDlg::IDC_STANDARD)->isChecked());
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(dlg.Settings()[AUX_MODE], kAuxModeEncrypted);
}

// Covers both ends of a keypad test: a cancelled prompt sends nothing and says so, and a stored
// password sends at once and reports the display and the channel.
TEST_F(AdminDialogsTest, KeypadTestWithoutPasswordSaysMessageNotSent)
{
    MakeDevice(2068, 1);  // asks for a password
    KQ1000_Test_Dlg dlg(nullptr, live_);
    dlg.EnsureInit();
    MessageBoxRecorder boxes;
    ModalScript script;
    // Must be registered before the click, which opens the prompt and returns only after it has
    // been answered.
    script.Then(ModalScript::Reject);  // the password prompt, cancelled
    boxes.Expect();
    dlg.Control<QPushButton>(KQ1000_Test_Dlg::IDC_TEST_CHANNEL_A)->click();
    EXPECT_TRUE(sent_.empty());
    // With a password stored on the live device, the channel B test asks for none, so no further
    // step is scripted.
    live_->SetPassword("pw");
    boxes.Expect();
    dlg.Control<QPushButton>(KQ1000_Test_Dlg::IDC_TEST_CHANNEL_B)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Message Not Sent"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Cannot get password."));
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Message Sent"));
    EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Command sent to display 123456 on channel B."));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, 122);
    // The 12-byte password field starts with "pw" and is padded with zeros. The four bytes after
    // it are zero as well for channel B.
    Bytes expected(16, 0);
    expected[0] = 'p';
    expected[1] = 'w';
    EXPECT_EQ(requests[0].second, expected);
}

TEST_F(AdminDialogsTest, UphHostNameIsRedUnderDhcpWhileItIsAnAddress)
{
    MakeDevice(2067);
    working_->IpAddress = 0xC000020A;
    working_->DhcpEnabled = 1;
    displays::UphMasterRecord record{};
    record[60] = 0x77;  // a slave entry, carried
    CUPH_Mode dlg(nullptr, *working_, record);
    uitest::UserDriver user(dlg);
    auto* name = dlg.Control<QLineEdit>(CUPH_Mode::IDC_HOST_NAME);
    EXPECT_EQ(name->text(), QStringLiteral("192.0.2.10"));
    // Red marks a name that is an address while DHCP is on, when that address may change. The last
    // part of the test turns DHCP off and expects no red.
    EXPECT_TRUE(dlg.HostNameRed());
    EXPECT_TRUE(dlg.Control<QRadioButton>(CUPH_Mode::IDC_OJN)->isChecked());
    user.Click(CUPH_Mode::IDC_UPH_MASTER);
    user.Click(CUPH_Mode::IDC_RELAY_LOOP);
    user.TypeInto(CUPH_Mode::IDC_HOST_NAME, QStringLiteral("clockmaster"));
    EXPECT_TRUE(dlg.HostNameRed()) << "judged on the stored name, not the typed one";
    user.Ok();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // OK has stored "clockmaster", which is no address, so the colour changes now and not while
    // the name was being typed.
    EXPECT_FALSE(dlg.HostNameRed());
    EXPECT_EQ(dlg.Record()[displays::kUphModeAt], 1);
    EXPECT_EQ(dlg.Record()[displays::kUphRelayLoopAt], 1);
    EXPECT_EQ(corva::text(dlg.Record(), displays::kUphHostNameAt, 48), "clockmaster");
    EXPECT_EQ(dlg.Record()[60], 0x77);

    working_->DhcpEnabled = 0;
    CUPH_Mode fixed(nullptr, *working_, record);
    fixed.EnsureInit();
    EXPECT_FALSE(fixed.HostNameRed());
}

// The device keeps the host name as Latin-1 bytes: a typed character outside that set is
// refused at OK with a box naming the field, the dialog stays, the record keeps its name.
TEST_F(AdminDialogsTest, UphHostNameCharacterOutsideLatin1IsRefusedWithAWord)
{
    MakeDevice(2067);
    displays::UphMasterRecord record{};
    // The stored name differs from the typed one, so the check at the end can tell a refused OK
    // from one that wrote part of the input.
    corva::setText(record, displays::kUphHostNameAt, 48, "clockmaster");
    CUPH_Mode dlg(nullptr, *working_, record);
    uitest::UserDriver user(dlg);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // Plain letters go in first and leave the focus in the edit, which the key event below relies
    // on. The euro sign, U+20AC, is then the one character beyond Latin-1, which ends at U+00FF.
    user.TypeInto(CUPH_Mode::IDC_HOST_NAME, QStringLiteral("master"));
    // A key no keyboard code names reaches the edit as its text, as an input method gives it.
    QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
    user.Ok();
    EXPECT_TRUE(dlg.isVisible()) << "OK took a name the device cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The master hostname holds a character outside")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(corva::text(dlg.Record(), displays::kUphHostNameAt, 48), "clockmaster") << "nothing written";
    // The refusal left the dialog open, so the test closes it itself.
    user.Cancel();
}

// A generator without a stored master host name shows its own address in its place. Made
// a master, it takes that name, which its slaves are then given; left as it was, the name
// stays empty.
TEST_F(AdminDialogsTest, UphMasterChosenStoresTheShownAddressAsItsName)
{
    MakeDevice(2067);
    working_->IpAddress = 0xC000020A;
    displays::UphMasterRecord record{};
    record[60] = 0x77;
    {
        CUPH_Mode dlg(nullptr, *working_, record);
        uitest::UserDriver user(dlg);
        // Choosing master is what turns the address on show into a stored name. The person never
        // types in the name field.
        user.Click(CUPH_Mode::IDC_UPH_MASTER);
        user.Ok();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Record()[displays::kUphModeAt], 1);
        EXPECT_EQ(corva::text(dlg.Record(), displays::kUphHostNameAt, 48), "192.0.2.10");
        EXPECT_EQ(dlg.Record()[displays::kUphRelayLoopAt], 0);
        EXPECT_EQ(dlg.Record()[60], 0x77);
    }
    {
        // A fresh dialog over the record with the empty name, confirmed without any act. The
        // address is shown here too, but must not be written.
        CUPH_Mode dlg(nullptr, *working_, record);
        uitest::UserDriver user(dlg);
        user.Ok();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Record(), record) << "an untouched standard generator keeps its empty name";
    }
}

// Goes through the root dialog's own button, so it checks the launcher as well as the state of
// each administrative button for this family and firmware.
TEST_F(AdminDialogsTest, RootLauncherOpensTheDialogWithItsButtonsForTheDevice)
{
    MakeDeviceFrom(paneltest::DeviceSetup{.family = 2048, .firmware = {5, 5, 0}});
    CTzk1000Dlg root(nullptr, *working_, live_);
    root.EnsureInit();
    ASSERT_FALSE(root.Control(CTzk1000Dlg::IDC_ADMINISTRATIVE)->isHidden());
    MessageBoxRecorder none;
    ModalScript script;
    // Registered before the click, because the click runs the administrative dialog to its end
    // before it returns.
    script.Then([&](QDialog& d) {
        auto* admin = dynamic_cast<CTzk1000AdministrativeDlg*>(&d);
        EXPECT_NE(admin, nullptr);
        // The step must still close the dialog when it is of the wrong type, or the modal loop
        // would go on waiting. The expectation above has already recorded the failure.
        if (!admin)
            return ModalScript::Reject(d);
        auto* aux = admin->Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_AUX_CONTROL);
        EXPECT_EQ(aux->text(), QStringLiteral("VA5-VOR / KQ-xxx Assignment"));
        EXPECT_FALSE(aux->isHidden());
        EXPECT_TRUE(aux->isEnabled());
        // Two ways of withholding a function: leap second and schedule are disabled, while hand
        // calibration is hidden altogether.
        EXPECT_FALSE(admin->Control(CTzk1000AdministrativeDlg::IDC_LEAP_SECOND)->isEnabled());
        EXPECT_FALSE(admin->Control(CTzk1000AdministrativeDlg::IDC_SCHEDULE)->isEnabled());
        EXPECT_TRUE(admin->Control(CTzk1000AdministrativeDlg::IDC_HAND_CALIBRATION)->isHidden());
        return ModalScript::Accept(d);
    });
    root.Control<QPushButton>(CTzk1000Dlg::IDC_ADMINISTRATIVE)->click();
    // Without this count, a click that opened no dialog would pass unnoticed, because the checks
    // inside the step would never run.
    EXPECT_EQ(script.DialogsRun(), 1);
}

}  // namespace
