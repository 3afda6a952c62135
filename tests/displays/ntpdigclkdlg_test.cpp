// "NTP Clock Configuration" and "User Control of Digits on Display" offscreen, on clock
// objects outside any network (sends taken off the senders' copy hook): the time-out and
// hours edits, the alternate interval refused whole, the NTP mode boxes and display radios,
// the change check, the snapshot, the launchers, the cancelled password prompt, and the
// digit records.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"
#include "gui_app.h"
#include "type_into.h"
#include "trawlmark/displays/ntpdigclkadvanced.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/userdisplaydigitcontrol.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/timedate/setclockface.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit/form.h"
#include "ntpclock_fixture.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace displays;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using ntptest::Bytes;
using D = CNtpDigClkDlg;

// Clock, working copy and sent packets come from the shared fixture; this class adds a
// configuration that passes the entry checks and a way to open the dialog. Tests change live_,
// call Rewind() to carry that into working_, and then open.
class NtpClockDialogTest : public ntptest::ClockFixture {
protected:
    void SetUp() override
    {
        // Switched off so that the password given to the dialog is the one that counts and no
        // global one answers in its place.
        trawlmark::TheGlobalPassword().SetEnabled(false);
        ClockFixture::SetUp();
    }

    // A live clock of `deviceId` with a plain configuration, and its working copy.
    void MakeClock(uint32_t deviceId = 1, std::array<uint8_t, 3> firmware = {1, 9, 14}, uint32_t flags = 0)
    {
        MakeLive(deviceId, firmware, flags);
        // Ordinary values for the fields that the dialog shows or checks: a server name of more
        // than three characters and an interval of 5 within 1-120. A refusal in a test then comes
        // from what the test itself typed.
        live_->Sequence0[kCfg0Brightness] = 7;
        live_->Sequence0[kCfg0DisplayMode] = kDisplayTime;
        corva::setLe32(live_->Sequence0, kCfg0ModeWord, kModeQuery);
        corva::setText(live_->Sequence0, kCfg0PrimaryServer, kServerTextSize, "ntp.example");
        live_->Sequence3[kCfg3ConfiguredServer] = 1;
        live_->Sequence3[kCfg3FaceCorrectionOff] = 1;
        live_->Sequence3[kCfg3FaceMode] = 2;
        live_->Sequence3[kCfg3AlternateInterval] = 5;
        SetListenTimeout(*live_, 120);
        // Last, so that both copies start alike and the change check finds nothing to apply.
        Rewind();
    }
    // The dialog edits working_ in place and reads the live clock for the snapshot and the
    // comparison. An empty password makes it ask for one when the clock requires it.
    std::unique_ptr<D> Open(const char* password = "pw-1")
    {
        auto dlg = std::make_unique<D>(nullptr, *working_, live_, password);
        dlg->EnsureInit();
        return dlg;
    }
};

// Text set by a program moves no focus, so the handler that reads the field on leaving it is
// called directly.
void TypeKillFocus(D& dlg, int id, const char* text)
{
    dlg.Control<QLineEdit>(id)->setText(QString::fromLatin1(text));
    dlg.OnTimeoutKillFocus(id);
}

TEST_F(NtpClockDialogTest, TimeoutEditsShowSecondsOrMinutesAndStoreWhatIsTyped)
{
    MakeClock();
    SetListenTimeout(*working_, 90);
    auto dlg = Open();
    // Both fields show the same stored value, so they must agree whichever mode is in use.
    for (int id : {D::IDC_MULTICAST_TIMEOUT, D::IDC_BROADCAST_TIMEOUT})
        EXPECT_EQ(dlg->Control<QLineEdit>(id)->text(), QStringLiteral("S90"));
    TypeKillFocus(*dlg, D::IDC_MULTICAST_TIMEOUT, "S45");
    EXPECT_EQ(ListenTimeout(*working_), 45u);
    // Three minutes are stored as 180 seconds, and the multicast field, which nobody touched, has
    // to follow.
    TypeKillFocus(*dlg, D::IDC_BROADCAST_TIMEOUT, "3");
    EXPECT_EQ(ListenTimeout(*working_), 180u);
    EXPECT_EQ(dlg->Control<QLineEdit>(D::IDC_MULTICAST_TIMEOUT)->text(), QStringLiteral("3")) << "both show it";
    SetListenTimeout(*working_, 120);
    // Reads the value again from the working copy: 120 seconds come back as "2".
    dlg->UpdateNtpModeControls();
    EXPECT_EQ(dlg->Control<QLineEdit>(D::IDC_BROADCAST_TIMEOUT)->text(), QStringLiteral("2"));

    // Minutes whose seconds overflow 32 bits are refused, not wrapped.
    MessageBoxRecorder boxes;
    boxes.Expect();
    // 71582789 minutes are 4294967340 seconds, which would wrap to 44 in 32 bits. The refusal
    // keeps the old 120 and puts "2" back into the field.
    TypeKillFocus(*dlg, D::IDC_MULTICAST_TIMEOUT, "71582789");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-71582788."));
    EXPECT_EQ(ListenTimeout(*working_), 120u);
    EXPECT_EQ(dlg->Control<QLineEdit>(D::IDC_MULTICAST_TIMEOUT)->text(), QStringLiteral("2"));
}

// Dash hours typed key by key past 240: no box while typing and the text stays as typed;
// Apply or Apply and Close refuse it once with the range, the dialog stays open on the
// field and nothing is written.
TEST_F(NtpClockDialogTest, DashHoursAbove240AreRefusedOnceAtApplyAsTyped)
{
    // Both buttons must check the entry before anything is written.
    const std::pair<const char*, int> closes[] = {{"Apply", D::IDC_APPLY}, {"Apply and Close", uikit::IDC_OK}};
    for (const auto& [name, button] : closes) {
        SCOPED_TRACE(name);
        MakeClock();
        // Set in both copies, so that the typed hours are the one difference and nothing else
        // brings the buttons on.
        working_->Sequence3[kCfg3DashHours] = 12;
        live_->Sequence3[kCfg3DashHours] = 12;
        sent_.clear();
        auto dlg = Open();
        uitest::UserDriver user(*dlg);
        auto* hours = dlg->Control<QLineEdit>(D::IDC_DASH_HOURS);
        EXPECT_EQ(hours->text(), QStringLiteral("12"));
        // No box is expected yet, and the recorder spans the typing and the leaving of the field,
        // so a message at either moment is caught.
        MessageBoxRecorder boxes;  // none while typing
        user.TypeInto(D::IDC_DASH_HOURS, QStringLiteral("241"));
        user.Tab();
        EXPECT_TRUE(boxes.Boxes().empty()) << "a box while typing";
        EXPECT_EQ(hours->text(), QStringLiteral("241"));
        QWidget* apply = dlg->Control(button);
        // The buttons follow the change check, which runs on a timer, so the test lets the event
        // loop run for up to four ticks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return apply->isEnabled(); }, 4 * D::kTimerMs)) << "the button stayed grey";

        boxes.Expect(uikit::IDOK);
        user.Click(apply);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-240."));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(hours->text(), QStringLiteral("241")) << "the typed text was changed";
        // The focus goes back to the refused field, ready for correction.
        EXPECT_TRUE(uitest::UserDriver::HoldsFocus(hours));
        // Only the status reads of the window's snapshot timer went out.
        for (const Bytes& b : sent_)
            EXPECT_EQ(corva::be16(b, 10), CMD_GET_STATUS) << "something was written";
        // Closes the window before the next round builds a new clock.
        dlg->done(QDialog::Rejected);
    }
}

TEST_F(NtpClockDialogTest, AlternateIntervalIsRefusedWholeAndNothingIsSent)
{
    MakeClock();
    auto dlg = Open();
    // Alternating needs one time format and one date format, so the tick also selects 12-hour time
    // and month-day-year when neither group had its choice.
    dlg->Control<QCheckBox>(D::IDC_ALTERNATE)->click();
    EXPECT_EQ(working_->Sequence0[kCfg0DisplayMode], kDisplayAlternate);
    EXPECT_TRUE(dlg->Control<QRadioButton>(D::IDC_TIME_12)->isChecked());
    EXPECT_TRUE(dlg->Control<QRadioButton>(D::IDC_DATE_MDY)->isChecked());
    dlg->Control<QLineEdit>(D::IDC_ALTERNATE_INTERVAL)->setText(QStringLiteral("300"));  // 44 in a byte
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg->OnBnClickedApply();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Alternate Interval"));
    EXPECT_TRUE(sent_.empty());
    // 300 cut to a byte is 44, so this shows that the refused number did not slip into the working
    // copy either.
    EXPECT_NE(working_->Sequence3[kCfg3AlternateInterval], 44);
}

TEST_F(NtpClockDialogTest, ModeBoxesAndDisplayRadiosWriteTheModeWord)
{
    MakeClock();
    auto dlg = Open();
    auto* query = dlg->Control<QCheckBox>(D::IDC_QUERY);
    auto* multicast = dlg->Control<QCheckBox>(D::IDC_MULTICAST);
    EXPECT_TRUE(query->isChecked());
    // The server boxes exist once per mode, and just those of the active mode can be used.
    EXPECT_TRUE(dlg->Control(D::IDC_PRIMARY_QUERY)->isEnabled());
    EXPECT_FALSE(dlg->Control(D::IDC_PRIMARY_MULTICAST)->isEnabled());
    query->click();  // the only mode unticked: query again
    EXPECT_TRUE(query->isChecked());
    // The mask 0x23 covers the three mode bits and leaves the display bits of the word out of the
    // comparison.
    EXPECT_EQ(ModeWord(*working_) & 0x23u, kModeQuery);
    multicast->click();
    EXPECT_FALSE(query->isChecked());
    EXPECT_EQ(ModeWord(*working_) & 0x23u, kModeMulticast);
    EXPECT_TRUE(dlg->Control(D::IDC_MULTICAST_TIMEOUT)->isEnabled());
    dlg->Control<QCheckBox>(D::IDC_BROADCAST)->click();
    EXPECT_EQ(ModeWord(*working_) & 0x23u, kModeBroadcast);
    EXPECT_FALSE(multicast->isChecked());

    // A date format also switches the display from time to date, so the time radio loses its tick
    // although it chooses something else.
    dlg->Control<QRadioButton>(D::IDC_DATE_YMD)->click();
    EXPECT_EQ(working_->Sequence0[kCfg0DisplayMode], kDisplayDate);
    EXPECT_FALSE(dlg->Control<QRadioButton>(D::IDC_TIME_12)->isChecked()) << "only the clicked radio";
    dlg->Control<QRadioButton>(D::IDC_TIME_24)->click();
    dlg->Control<QRadioButton>(D::IDC_LEADING_ZEROS_ON)->click();
    dlg->CollectControls();
    EXPECT_EQ(working_->Sequence0[kCfg0DisplayMode], kDisplayTime);
    // The year-first choice made earlier survives the change to time. The format bits are kept
    // apart from the display mode, and the mask 0xD8 takes in the three that were chosen.
    EXPECT_EQ(ModeWord(*working_) & 0xD8u, kMode24Hour | kModeYearFirst | kModeLeadingZeros);
    EXPECT_FALSE(dlg->Control<QRadioButton>(D::IDC_TIME_24)->isChecked() &&
                 dlg->Control<QRadioButton>(D::IDC_DATE_YMD)->isChecked());

    // Multicast is not offered before firmware 1.9.4: such a clock shows no mode ticked.
    live_->FirmwareVersion = {1, 9, 3};
    // A mode that the firmware does not offer. The boxes stay empty and do not pretend that it is
    // query, yet a click still sets a valid mode.
    corva::setLe32(live_->Sequence0, kCfg0ModeWord, kModeMulticast);
    Rewind();
    auto old = Open();
    for (int id : {D::IDC_QUERY, D::IDC_MULTICAST, D::IDC_BROADCAST})
        EXPECT_FALSE(old->Control<QCheckBox>(id)->isChecked()) << id;
    old->Control<QCheckBox>(D::IDC_BROADCAST)->click();
    EXPECT_EQ(ModeWord(*working_) & 0x23u, kModeBroadcast);
}

TEST_F(NtpClockDialogTest, TypedServerTurnsTheDhcpServerOptionOff)
{
    MakeClock();
    live_->DhcpEnabled = 1;
    live_->Sequence3[kCfg3ConfiguredServer] = 0;
    Rewind();
    auto dlg = Open();
    auto* dhcp = dlg->Control<QCheckBox>(D::IDC_DHCP_QUERY);
    EXPECT_TRUE(dhcp->isEnabled());
    EXPECT_TRUE(dhcp->isChecked());
    // The option has a box in each mode's group, and the one for multicast is off while query is
    // the mode.
    EXPECT_FALSE(dlg->Control(D::IDC_DHCP_MULTICAST)->isEnabled());
    auto* primary = dlg->Control<QComboBox>(D::IDC_PRIMARY_QUERY);
    EXPECT_EQ(primary->currentText(), QStringLiteral("ntp.example"));
    EXPECT_EQ(primary->count(), 3) << "the ready choices";

    // Focus in and out without a change: nothing happens.
    dlg->OnServerSetFocus(D::IDC_PRIMARY_QUERY);
    dlg->OnServerKillFocus(D::IDC_PRIMARY_QUERY);
    EXPECT_EQ(working_->Sequence3[kCfg3ConfiguredServer], 0);

    // The focus handlers come as a pair, and leaving a box stores its text when it was edited in
    // between. Real key events are used because they count as the user's edit.
    dlg->OnServerSetFocus(D::IDC_SECONDARY_QUERY);
    QLineEdit* secondary = dlg->Control<QComboBox>(D::IDC_SECONDARY_QUERY)->lineEdit();
    secondary->selectAll();
    QTest::keyClick(secondary, Qt::Key_Delete);
    QTest::keyClicks(secondary, QStringLiteral("backup.example"));
    dlg->OnServerKillFocus(D::IDC_SECONDARY_QUERY);
    EXPECT_EQ(ServerText(*working_, false), "backup.example");
    // A server typed by hand would be ignored while the clock takes its servers from DHCP, so
    // typing one turns that option off.
    EXPECT_EQ(working_->Sequence3[kCfg3ConfiguredServer], 1);
    EXPECT_FALSE(dhcp->isChecked());
    EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_SECONDARY_MULTICAST)->currentText(), QStringLiteral("backup.example"));

    // The box ticked again: the DHCP server's servers; an emptied primary then needs no entry.
    dhcp->click();
    EXPECT_EQ(working_->Sequence3[kCfg3ConfiguredServer], 0);
    // Written to the working copy directly. With the DHCP option on, the check for a primary
    // server must not apply.
    SetServerText(*working_, true, "");
    dlg->OnBnClickedApply();
    EXPECT_EQ(Requests(3).size(), 4u);
    // Without it, a primary server of fewer than 3 characters is asked for.
    sent_.clear();
    // Turning the option off makes the typed server necessary again, and it is still empty.
    dhcp->click();
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg->OnBnClickedApply();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NTP Server Required"));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(NtpClockDialogTest, HiddenControlsKeepTheClocksBytes)
{
    MakeClock(1, {1, 5, 0});
    // 7 and 9 are values no check box could write back. If the collection read the hidden boxes,
    // they would turn into 0 or 1.
    live_->Sequence3[kCfg3Dashes] = 7;
    live_->Sequence3[kCfg3FaceCorrectionOff] = 9;
    live_->Sequence0[kCfg0Brightness] = 0;  // a level the slider cannot show
    Rewind();
    auto dlg = Open();
    EXPECT_TRUE(dlg->Control(D::IDC_DASHES)->isHidden());
    EXPECT_TRUE(dlg->Control(D::IDC_ALTERNATE)->isHidden());
    EXPECT_TRUE(dlg->Control(D::IDC_USER_DISPLAY)->isHidden());
    EXPECT_TRUE(dlg->Control(D::IDC_CALIBRATE)->isHidden());
    // Collecting has to pass over what is hidden, and must not replace a brightness of 0 by the
    // slider's own lowest level.
    dlg->CollectControls();
    EXPECT_TRUE(working_->IsConfigurationEqual(*live_)) << "nothing the operator did not see changes";
    dlg->OnTimer(D::kTimerChangeCheck);
    EXPECT_FALSE(dlg->Control(D::IDC_APPLY)->isEnabled());
}

TEST_F(NtpClockDialogTest, ChangeCheckEnablesApplyWhileNoVerificationIsPending)
{
    MakeClock();
    trawlmark::ValidationList list{[](const std::string&, const std::string&) {}};
    // The dialog finds the list through this global pointer. It has to be cleared before the list
    // goes out of scope.
    trawlmark::SetActiveValidationList(&list);
    auto dlg = Open();
    auto* apply = dlg->Control<QPushButton>(D::IDC_APPLY);
    dlg->OnTimer(D::kTimerChangeCheck);
    EXPECT_FALSE(apply->isEnabled());
    dlg->Control<QRadioButton>(D::IDC_TIME_24)->click();
    // Any verification still pending for this clock holds Apply back, even though the working copy
    // already differs.
    ASSERT_TRUE(list.AddValidation(nullptr, live_, trawlmark::VALIDATE_ANNOUNCE, 2, 2, 10, "pending"));
    dlg->OnTimer(D::kTimerChangeCheck);
    EXPECT_FALSE(apply->isEnabled()) << "a verification of the clock is pending";
    // With the pending one gone, the same difference now enables both buttons.
    ASSERT_TRUE(list.ClearAllValidations());
    dlg->OnTimer(D::kTimerChangeCheck);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(dlg->Control(uikit::IDC_OK)->isEnabled());

    // Apply with the window's password: four sequences, four verifications, no prompt.
    dlg->OnBnClickedApply();
    // Apply greys itself at once, so a second click cannot send the same sequences again.
    EXPECT_FALSE(apply->isEnabled());
    const auto writes = Requests(3);
    ASSERT_EQ(writes.size(), 4u);
    for (const Bytes& w : writes)
        EXPECT_EQ(corva::text(w, 0, 12), "pw-1");
    EXPECT_EQ(list.Count(), 4u);
    trawlmark::SetActiveValidationList(nullptr);
}

TEST_F(NtpClockDialogTest, CancelledPasswordPromptSendsNothing)
{
    MakeClock(1, {1, 9, 14}, DEVICE_FLAG_PASSWORD_REQUIRED);
    trawlmark::ValidationList list{[](const std::string&, const std::string&) {}};
    trawlmark::SetActiveValidationList(&list);
    {
        // With no password in the window and one required by the clock, the write has to open the
        // prompt.
        auto dlg = Open("");  // the window's buffer was emptied
        dlg->Control<QRadioButton>(D::IDC_TIME_24)->click();
        // Each step answers the next modal dialog to open. Without one the nested dialog would
        // wait for a user.
        ModalScript script;
        script.Then([](QDialog& d) {
            EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
            return ModalScript::Reject(d);
        });
        // The change check has not run yet, so the button is enabled by hand.
        dlg->Control(uikit::IDC_OK)->setEnabled(true);
        dlg->accept();
        EXPECT_NE(dlg->result(), QDialog::Accepted) << "the dialog stays open with its edits";
        // A cancelled prompt must cost the user none of the edits.
        EXPECT_EQ(ModeWord(*working_) & kMode24Hour, kMode24Hour);
    }
    // Nothing but the request for the announcement, by which the sequences are read again
    // before the prompt.
    EXPECT_TRUE(Requests(3).empty()) << "nothing written";
    EXPECT_EQ(list.Count(), 0u);

    // The analog clock's calibration: nothing, not even the hands held.
    MakeClock(512, {1, 9, 14}, DEVICE_FLAG_PASSWORD_REQUIRED);
    // Calibration needs the password before its first request. If the hands were held first, a
    // cancelled prompt would leave the clock standing.
    auto analog = Open("");
    EXPECT_FALSE(analog->Control(D::IDC_CALIBRATE)->isHidden());
    ModalScript script;
    script.Then(ModalScript::Reject);
    analog->Control<QPushButton>(D::IDC_CALIBRATE)->click();
    EXPECT_TRUE(Requests(3).empty()) << "nothing written";
    EXPECT_TRUE(Requests(10).empty()) << "the hands are not held";
    trawlmark::SetActiveValidationList(nullptr);
}

TEST_F(NtpClockDialogTest, CalibrationHoldsTheHandsAndKeepsTheChosenMotion)
{
    MakeClock(512);
    // The clock starts out stepping, so that the motion it goes back to can be told from sweep,
    // which is the fallback.
    live_->Sequence3[kCfg3FaceMode] = kFaceStep;
    Rewind();
    auto dlg = Open();
    MessageBoxRecorder boxes;
    // Boxes are answered in the order they appear: the first one comes before the face dialog and
    // the second after it.
    boxes.Expect(uikit::IDYES);  // "Calibrate Clock Hands"
    boxes.Expect(uikit::IDYES);  // "Verify Hand Position"
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CSetClockFace*>(&d), nullptr) << d.metaObject()->className();
        EXPECT_EQ(Requests(10).size(), 1u) << "the hands are held first";
        uikit::FindControl<QAbstractButton>(&d, CSetClockFace::IDC_CALIBRATE)->click();
        return ModalScript::Accept(d);
    });
    dlg->Control<QPushButton>(D::IDC_CALIBRATE)->click();
    const auto faces = Requests(10);
    // Three requests with command 10: hold the hands, send the confirmed position with the hands
    // still held, then set them moving again. Left out, the last one would keep the clock
    // standing.
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(corva::text(faces[0], 0, 12), "pw-1");
    // After the 12 password bytes comes the motion; 1 holds the hands.
    EXPECT_EQ(faces[0][12], 1);
    EXPECT_EQ(faces[1][12], 1) << "the confirmed position, hands still held";
    EXPECT_EQ(faces[1][12 + kFaceCalibrating], 1);
    EXPECT_EQ(faces[2][12], kFaceStep);
    // The calibrating mark is cleared together with the return to the old motion.
    EXPECT_EQ(faces[2][12 + kFaceCalibrating], 0);
    // Holding the hands is temporary and goes straight to the clock, so the motion in the working
    // copy is not touched.
    EXPECT_EQ(working_->Sequence3[kCfg3FaceMode], kFaceStep);
    EXPECT_FALSE(Requests(1).empty()) << "the clock is asked to announce itself again";

    // Cancel: the hands go back to the motion they had.
    sent_.clear();
    script.Then(ModalScript::Reject);
    // The byte is no known motion, so the clock is sent sweep in its place while the working copy
    // keeps the 9.
    working_->Sequence3[kCfg3FaceMode] = 9;  // no motion: sweep
    dlg->Control<QPushButton>(D::IDC_CALIBRATE)->click();
    const auto back = Requests(10);
    // Cancel still needs two requests, one that held the hands and one that lets them go; with no
    // new position, there is no announcement to ask for.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1][12], kFaceSweep);
    EXPECT_TRUE(Requests(1).empty());
    EXPECT_EQ(working_->Sequence3[kCfg3FaceMode], 9);
}

TEST_F(NtpClockDialogTest, SnapshotShowsTheLiveDigits)
{
    MakeClock();
    live_->Status[kStatusDigits] = 1;
    // The top bit lights the colon after this digit: 2 | 0x80 shows as "2:".
    live_->Status[kStatusDigits + 1] = 2 | 0x80;
    live_->Status[kStatusDigits + 2] = 3;
    live_->Status[kStatusDigits + 3] = 4 | 0x80;
    live_->Status[kStatusDigits + 4] = 23;
    live_->Status[kStatusDigits + 5] = 6;
    live_->Status[kStatusFlags] = 1;
    auto dlg = Open();
    // The tick is called directly, so the test depends on no timer.
    dlg->OnTimer(D::kTimerSnapshot);
    // Status code 23 is the letter I.
    EXPECT_EQ(dlg->Control<shellctl::CStaticCounter>(D::IDC_COUNTER)->text, QStringLiteral("12:34:I6"));
    EXPECT_EQ(dlg->Control<QLabel>(D::IDC_STATUS_LINE)->text(), QStringLiteral("Synchronized"));
    EXPECT_EQ(Requests(5).size(), 1u) << "a status request per tick";

    // The live object held elsewhere: the tick is given up, nothing changes.
    live_->Status[kStatusFlags] = 0;
    // The lock is taken on another thread because the mutex is recursive: held by the test's own
    // thread, it would let the tick straight through.
    std::thread holder([this] {
        std::lock_guard<corva::RecursiveTimedMutex> hold(live_->Mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    // Gives the other thread time to take the lock before the tick tries it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dlg->OnTimer(D::kTimerSnapshot);
    holder.join();
    // The flags already say unsynchronized, so the old text proves that the tick gave up before
    // the lock came free and did not wait for it.
    EXPECT_EQ(dlg->Control<QLabel>(D::IDC_STATUS_LINE)->text(), QStringLiteral("Synchronized"));
}

TEST_F(NtpClockDialogTest, DaylightAndZoneDialogsEditSequencesZeroAndThree)
{
    MakeClock(1, {1, 9, 14});
    // The zone dialog offers its DHCP box just for a clock that has DHCP enabled.
    live_->DhcpEnabled = 1;
    Rewind();
    auto dlg = Open();
    ModalScript script;
    script.Then([](QDialog& d) {
        auto* disable = uikit::FindControl<QAbstractButton>(&d, CDstDlg::IDC_DISABLE);
        EXPECT_TRUE(disable->isChecked()) << "no rule yet";
        // The click takes the tick away, since the rule must be enabled before a ready-made one is
        // chosen.
        disable->click();
        uikit::FindControl<QPushButton>(&d, CDstDlg::IDC_US_CANADA)->click();
        return ModalScript::Accept(d);
    });
    dlg->Control<QPushButton>(D::IDC_DST)->click();
    // Nobody touched the "Use UTC" box, so its byte in sequence 3 is left alone although the rule
    // itself changed.
    EXPECT_EQ(working_->Sequence3[kCfg3DaylightSaving], 0) << "rule byte 0 stays as it was";
    // One hour of daylight saving is 3600 in the rule and is stored negated.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(working_->Sequence0, 30)), -3600);
    EXPECT_EQ(working_->Sequence0[6], 11) << "first transition's month";

    script.Then([](QDialog& d) {
        EXPECT_FALSE(uikit::FindControl<QWidget>(&d, CTzDlg::IDC_DHCP)->isHidden());
        uitest::TypeInto(d, CTzDlg::IDC_HOURS, QStringLiteral("05"));
        for (int id : {CTzDlg::IDC_MINUTES, CTzDlg::IDC_SECONDS})
            uitest::TypeInto(d, id, QStringLiteral("00"));
        // A click toggles, so a box that is already ticked is passed over.
        for (int id : {CTzDlg::IDC_NEGATIVE, CTzDlg::IDC_DHCP})
            if (auto* box = uikit::FindControl<QAbstractButton>(&d, id); !box->isChecked())
                box->click();
        return ModalScript::Accept(d);
    });
    dlg->Control<QPushButton>(D::IDC_TIME_ZONE)->click();
    // Minus 05:00:00 is -18000 seconds, and the sign is turned on its way into the clock.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(working_->Sequence0, kCfg0ZoneOffset)), 18000);
    EXPECT_EQ(working_->Sequence3[kCfg3DhcpZone], 1);
}

TEST_F(NtpClockDialogTest, LaunchersRunTheirDialogsOnTheWorkingCopy)
{
    MakeClock();
    auto dlg = Open();
    ModalScript script;
    // The steps are used in the order of the clicks below, and the casts check that each button
    // opens its own dialog.
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CNtpDigClkDlg1*>(&d), nullptr) << d.metaObject()->className();
        uikit::FindControl<QAbstractButton>(&d, CNtpDigClkDlg1::IDC_ALLOW_TELNET)->click();
        return ModalScript::Accept(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CNtpDigClkDlg3*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CNtpDigClkSet*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CUserDisplayDigitControl*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Accept(d);
    });
    // click() returns after its modal dialog has closed, so the dialogs run one after the other.
    for (int id : {D::IDC_TELNET, D::IDC_SERIAL, D::IDC_ADVANCED, D::IDC_USER_DISPLAY})
        dlg->Control<QPushButton>(id)->click();
    EXPECT_EQ(working_->Sequence1[kCfg1Telnet], 1);
    EXPECT_EQ(working_->Sequence2, live_->Sequence2) << "Cancel stores nothing";
    EXPECT_TRUE(sent_.empty()) << "nothing leaves before Apply";
}

// "Serial Configuration" edits a copy of its own: a baud rate clicked and the other port
// chosen (which stores the shown port), then Cancel, leave the working copy as it was and
// Apply grey; the same acts and OK hand both ports to the clock dialog.
TEST_F(NtpClockDialogTest, SerialSettingsCancelledAfterAPortSwitchChangeNothing)
{
    using S = CNtpDigClkDlg3;
    MakeClock();
    // RS232 starts at 9600 with attached devices off, so the clicks below make a real difference.
    corva::setLe16(live_->Sequence2, 0, 9600);
    live_->Sequence2[5] = 1;
    Rewind();
    // The port is switched between the two rates, so the first rate is stored by the switch and
    // the second one by OK.
    const auto actOn = [](uitest::UserDriver& serial) {
        serial.Click(S::IDC_BAUD_19200);
        serial.Click(S::IDC_ATTACHED);
        serial.ChooseComboRow(S::IDC_PORT, S::kRs485);
        serial.Click(S::IDC_BAUD_4800);
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Undoes the edits of the round before, so that the OK round does not start from
        // leftovers.
        Rewind();
        auto dlg = Open();
        uitest::UserDriver user(*dlg);
        ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& serial) {
            actOn(serial);
            if (ok)
                serial.Ok();
            else
                serial.Cancel();
        }));
        user.Click(D::IDC_SERIAL);
        // Runs the comparison at once and does not wait for the timer.
        dlg->OnTimer(D::kTimerChangeCheck);
        if (!ok) {
            // The serial dialog stores on a port switch even when it is cancelled later. The bytes
            // survive because the launcher gives it a copy and takes that over on OK alone.
            EXPECT_EQ(working_->Sequence2, live_->Sequence2) << "Cancel restores every byte";
            EXPECT_FALSE(dlg->Control<QPushButton>(D::IDC_APPLY)->isEnabled());
            continue;
        }
        EXPECT_EQ(corva::le16(working_->Sequence2, 0), 19200) << "RS232, stored at the switch";
        // 0 stands for attached devices on, so the ticked box clears the byte.
        EXPECT_EQ(working_->Sequence2[5], 0) << "attached devices on";
        EXPECT_EQ(corva::le16(working_->Sequence2, 6), 4800) << "RS485";
        EXPECT_TRUE(dlg->Control<QPushButton>(D::IDC_APPLY)->isEnabled());
        user.Cancel();
    }
    EXPECT_TRUE(sent_.empty()) << "nothing leaves before Apply";
}

// ---- the user digit control ----

TEST_F(NtpClockDialogTest, UserDigitsGoOutUnicastOrBroadcastAndInvalidBoxesSendNothing)
{
    MakeClock();
    CUserDisplayDigitControl dlg(nullptr, *working_, live_, "pw-1");
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_SWITCH)->text(),
              QStringLiteral("Enable User Control of Display Digits"));
    const char* digits[6] = {"1", "2", "", "A", "-", "L"};
    // The six digit boxes have consecutive ids, so adding i to the first reaches them all.
    for (int i = 0; i < 6; ++i)
        dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + i)->setText(QString::fromLatin1(digits[i]));
    // The colon box goes into byte 2 of the record.
    dlg.Control<QCheckBox>(CUserDisplayDigitControl::IDC_COLONS)->setChecked(true);
    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_UNICAST_DIGITS)->click();
    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_BROADCAST_NORMAL)->click();
    const auto records = Requests(20);
    ASSERT_EQ(records.size(), 2u);
    // The record fills the first 11 bytes of the payload. The empty third box is sent as 254 and
    // the dash as 253.
    EXPECT_EQ(Bytes(records[0].begin(), records[0].begin() + 11), (Bytes{0x14, 1, 1, 0, 0, 1, 2, 254, 10, 253, 17}));
    EXPECT_EQ(Bytes(records[1].begin(), records[1].begin() + 11), (Bytes{0x14, 0, 0, 0, 0, 253, 253, 253, 253, 253, 253}));
    // The first request goes to this clock alone and the second leaves on another path, as a
    // broadcast.
    EXPECT_EQ(paths_[0], CV_PATH_UNICAST);
    EXPECT_NE(paths_[1], CV_PATH_UNICAST);

    sent_.clear();
    dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + 2)->setText(QStringLiteral("34"));
    dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + 4)->setText(QStringLiteral("56"));
    MessageBoxRecorder boxes;
    // One message per bad box, so both are announced before the click is given up.
    boxes.Expect();
    boxes.Expect();
    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_BROADCAST_DIGITS)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid digit #3"));
    EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Invalid digit #5"));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(NtpClockDialogTest, FeatureSwitchWritesSequenceThreeAndOffRestoresTheDisplayFirst)
{
    MakeClock();
    CUserDisplayDigitControl dlg(nullptr, *working_, live_, "pw-1");
    dlg.EnsureInit();
    auto* button = dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_SWITCH);
    button->click();
    EXPECT_EQ(working_->Sequence3[kCfg3UserDigits], 1);
    EXPECT_EQ(button->text(), QStringLiteral("Disable User Control of Display Digits"));
    // The switch takes effect at once and sends sequence 3 alone, not all four sequences.
    ASSERT_EQ(sent_.size(), 1u);
    auto writes = Requests(3);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(corva::text(writes[0], 0, 12), "pw-1");
    EXPECT_EQ(writes[0][12], 3);
    // The sequence bytes start at 13, after 12 bytes of password and the sequence number.
    EXPECT_EQ(writes[0][13 + kCfg3UserDigits], 1);

    sent_.clear();
    button->click();
    EXPECT_EQ(working_->Sequence3[kCfg3UserDigits], 0);
    ASSERT_EQ(sent_.size(), 2u);
    // The order matters: the digits are handed back while the clock still accepts user digits.
    // Switched off first, it could be left showing them.
    EXPECT_EQ(corva::be16(sent_[0], 10), 20) << "the normal display first";
    EXPECT_EQ(corva::be16(sent_[1], 10), 3);
    // Counted from the start of the packet here: 44 header bytes, then the 13 before the sequence.
    EXPECT_EQ(sent_[1][44 + 13 + kCfg3UserDigits], 0);
}

// "User Display Control" as a person uses it: the feature switch goes to the clock from that
// window, which writes it and has it verified itself. It is no edit of the clock dialog's
// configuration: once the clock took it, Apply stays off, and nothing more is written.
TEST_F(NtpClockDialogTest, UserDigitSwitchIsNoEditForApply)
{
    MakeClock();
    // The list below reads its time from this counter, so half a minute of verification passes
    // without waiting.
    int64_t now = 0;
    const auto base = std::chrono::steady_clock::now();
    // An expired verification reports through this callback and fails the test.
    trawlmark::ValidationList list{[](const std::string& text, const std::string&) { ADD_FAILURE() << text; },
                                   [&] { return base + std::chrono::seconds(now); }};
    trawlmark::SetActiveValidationList(&list);
    // Clears the global pointer however the test is left. Declared after the list, it is destroyed
    // before it.
    struct Inactive {
        ~Inactive() { trawlmark::SetActiveValidationList(nullptr); }
    } inactive;
    auto dlg = Open();
    uitest::UserDriver person(*dlg);
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& digits) {
        digits.Click(CUserDisplayDigitControl::IDC_SWITCH);
        digits.Ok();
    }));
    person.Click(D::IDC_USER_DISPLAY);
    EXPECT_EQ(live_->Sequence3[kCfg3UserDigits], 1) << "the clock took the switch";
    // One simulated second per turn, up to 30; the loop ends as soon as the list is empty.
    for (; now < 30 && list.Count() > 0; ++now)
        list.OnTimer();
    EXPECT_EQ(list.Count(), 0u) << "the switch was verified";
    const size_t writes = Requests(3).size();
    EXPECT_EQ(writes, 1u) << "sequence 3 alone, from the switch's window";
    // The switch changed the working copy and the live clock alike, so the comparison must find no
    // difference.
    dlg->OnTimer(D::kTimerChangeCheck);
    EXPECT_FALSE(dlg->Control(D::IDC_APPLY)->isEnabled()) << "Apply came on with nothing changed";
    EXPECT_FALSE(dlg->Control(uikit::IDC_OK)->isEnabled());
    EXPECT_EQ(Requests(3).size(), writes);
}

// The primary server as a user gives it, then the dialog closed without leaving the box:
// the apply buttons come on while the box is still being typed in, Enter (Apply and Close)
// sends what was typed, and an entry picked from the box's list counts although its list
// took the focus for a moment.
TEST_F(NtpClockDialogTest, ServerTypedOrPickedIsWhatApplyAndCloseSends)
{
    struct Case {
        const char* name;
        // How the server gets into the box, and next to it how the dialog is closed. Both act as a
        // user would and never call the focus handlers.
        std::function<void(uitest::UserDriver&)> give;
        std::function<void(uitest::UserDriver&)> close;
        std::string expected;
    };
    // The two ways differ in focus: typing keeps it in the box, while the opened list takes it
    // away for a moment, which must not count as leaving with the old text.
    const Case cases[] = {
        {"typed, then Enter",
         [](uitest::UserDriver& u) { u.TypeInto(D::IDC_PRIMARY_QUERY, QStringLiteral("typed.example")); },
         [](uitest::UserDriver& u) { u.Enter(); }, "typed.example"},
        {"picked from the list, then a click on Apply and Close",
         [](uitest::UserDriver& u) { u.ChooseComboRow(D::IDC_PRIMARY_QUERY, 1); },
         [](uitest::UserDriver& u) { u.Ok(); }, NtpServerChoices(true).at(1).toStdString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeClock();
        sent_.clear();
        trawlmark::ValidationList list{[](const std::string&, const std::string&) {}};
        trawlmark::SetActiveValidationList(&list);
        {
            auto dlg = Open();
            uitest::UserDriver user(*dlg);
            c.give(user);
            QWidget* applyAndClose = dlg->Control(uikit::IDC_OK);
            // The change check has to see text that is still being edited. If it waited for the
            // box to be left, the button would stay grey here.
            ASSERT_TRUE(QTest::qWaitFor([&] { return applyAndClose->isEnabled(); }, 4 * D::kTimerMs))
                << "Apply and Close stayed grey";
            // Makes sure that no focus change stored the text earlier, so the sent server comes
            // from the closing itself.
            EXPECT_TRUE(uitest::UserDriver::HoldsFocus(dlg->Control(D::IDC_PRIMARY_QUERY))) << "the box was never left";
            c.close(user);
            EXPECT_FALSE(dlg->isVisible()) << "Apply and Close closed the dialog";
        }
        // The dialog is gone by now, and the pointer must be cleared before this round's list is
        // destroyed.
        trawlmark::SetActiveValidationList(nullptr);
        const auto writes = Requests(3);
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ(writes[0][12], 0) << "sequence 0 first";
        // The name is read back from the packet: 13 bytes of password and number, then the
        // server's place in sequence 0.
        EXPECT_EQ(corva::text(writes[0], 13 + kCfg0PrimaryServer, kServerTextSize), c.expected);
    }
}

}  // namespace
