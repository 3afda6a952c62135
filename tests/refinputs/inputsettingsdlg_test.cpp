// The sync input, alpha display and pulse output dialogs offscreen through their openers,
// driven by control id: what each shows on which device, what a click or a typed
// character does, and what OK brings into the working copy (Cancel: nothing).
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "panel_devices.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/refinputs/syncinputdlg.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using S = CSyncInputDlg;
using A = C12alphaConfigDlg;
using P = CTzk1000PpoModuleDlg;
using uitest::ControlIn;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// Checks three settings dialogs by the bytes they leave in a device record made in memory. A test
// patches the record with known bytes, then either queues a step on a ModalScript and calls the
// opener, or builds the dialog itself and drives it directly. Scripted steps must be queued before
// the opener is called, because the opener returns only after the dialog has closed. Afterwards
// the tests compare stored fields, and often the whole record against a snapshot, so a stray write
// fails too. The context passes the openers only the working record; its other two members are
// null.
LaunchContext Context(CTzk1000NetAppliance& working) { return LaunchContext{nullptr, working, nullptr}; }

// ---- sync input ----

TEST(SyncInputDialog, ClicksEditTheCopyAndOkBringsItBack)
{
    auto working = paneltest::MakeDevice({.family = 2063, .firmware = {4, 1, 0}});
    // The last flag is stored inverted: with it set, the "pulse required" box must open unchecked.
    working->Cfg1[kSyncFlagsAt] = kSyncNena | kSyncFallingEdge | kSyncPulseNotRequired;
    working->Cfg1[kSyncTopOfAt] = 1;
    corva::setLe32(working->Cfg1, kSyncOffsetAt, 25);
    // Snapshot of the whole block, used at the end to show that only the flags, top-of and offset
    // bytes moved.
    const auto before = working->Cfg1;
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_TRUE(ControlIn<QCheckBox>(d, S::IDC_NENA)->isChecked());
        EXPECT_FALSE(ControlIn<QCheckBox>(d, S::IDC_PULSE_REQUIRED)->isChecked());
        EXPECT_TRUE(ControlIn<QRadioButton>(d, S::IDC_FALLING_EDGE)->isChecked());
        EXPECT_TRUE(ControlIn<QRadioButton>(d, S::IDC_MINUTE)->isChecked());
        EXPECT_EQ(ControlIn<QLineEdit>(d, S::IDC_OFFSET)->text(), QStringLiteral("25"));
        // The client boxes are check boxes but exclude each other: choosing NMEA has to drop NENA
        // without a second click.
        ControlIn<QCheckBox>(d, S::IDC_NMEA)->click();
        EXPECT_FALSE(ControlIn<QCheckBox>(d, S::IDC_NENA)->isChecked());
        // Manual time locks the client boxes and the pulse box, and forces "pulse required" on.
        // The edge choice is independent of it and must survive.
        ControlIn<QCheckBox>(d, S::IDC_MANUAL_TIME)->click();
        for (int id : {S::IDC_NENA, S::IDC_NMEA, S::IDC_NTP, S::IDC_PULSE_REQUIRED})
            EXPECT_FALSE(ControlIn<QCheckBox>(d, id)->isEnabled()) << id;
        EXPECT_TRUE(ControlIn<QCheckBox>(d, S::IDC_PULSE_REQUIRED)->isChecked());
        EXPECT_TRUE(ControlIn<QRadioButton>(d, S::IDC_FALLING_EDGE)->isChecked());
        ControlIn<QRadioButton>(d, S::IDC_HOUR)->click();
        // A negative offset is accepted. It is stored as a 32-bit two's complement number, so -40
        // becomes 0xFFFFFFD8 in little-endian order.
        TypeInto(d, S::IDC_OFFSET, QStringLiteral("-40"));
        return ModalScript::Accept(d);
    });
    MessageBoxRecorder none;
    ASSERT_EQ(OpenSyncInput(Context(*working)), uikit::IDOK);
    // The NENA flag from the start and the NMEA flag from the passing click must both be gone; a
    // dialog that only added bits would fail here.
    EXPECT_EQ(working->Cfg1[kSyncFlagsAt], kSyncManualTime | kSyncFallingEdge) << "bit 6 kept, bit 7 cleared";
    EXPECT_EQ(working->Cfg1[kSyncTopOfAt], 2);
    EXPECT_EQ(static_cast<int32_t>(corva::le32(working->Cfg1, kSyncOffsetAt)), -40);
    // The flags byte was checked on its own above, so it is copied from the result. Every other
    // byte must equal the snapshot or the two values set here.
    auto expected = before;
    expected[kSyncFlagsAt] = working->Cfg1[kSyncFlagsAt];
    expected[kSyncTopOfAt] = 2;
    corva::setLe32(expected, kSyncOffsetAt, static_cast<uint32_t>(-40));
    EXPECT_EQ(working->Cfg1, expected);
}

TEST(SyncInputDialog, WhatEachDeviceOffers)
{
    auto old = paneltest::MakeDevice({.family = 2063, .firmware = {3, 3, 6}});
    CSyncInputDlg oldDlg(nullptr, *old);
    // The controls are set up but the dialog is not shown, so isVisible would be false for all of
    // them. isHidden still tells which ones were hidden on purpose.
    oldDlg.EnsureInit();
    for (int id : {S::IDC_NENA, S::IDC_NMEA, S::IDC_RISING_EDGE, S::IDC_FALLING_EDGE})
        EXPECT_FALSE(oldDlg.Control(id)->isHidden()) << id;
    for (int id : {S::IDC_NTP, S::IDC_MANUAL_TIME, S::IDC_PULSE_REQUIRED, S::IDC_PULSE_NOTE, S::IDC_SECOND,
                   S::IDC_MINUTE, S::IDC_HOUR})
        EXPECT_TRUE(oldDlg.Control(id)->isHidden()) << id;
    // On this firmware the offset is disabled and left blank, so the dialog does not present a
    // number as if it were in force.
    EXPECT_FALSE(oldDlg.Control(S::IDC_OFFSET)->isEnabled());
    EXPECT_TRUE(oldDlg.Control<QLineEdit>(S::IDC_OFFSET)->text().isEmpty());

    // The newer platform is not simply a superset: it gains manual time and the top-of choice but
    // offers neither NENA, NTP nor the pulse box.
    auto newer = paneltest::MakeDevice({.family = 2072, .firmware = {1, 0, 0}, .newer = true});
    CSyncInputDlg newerDlg(nullptr, *newer);
    newerDlg.EnsureInit();
    for (int id : {S::IDC_NENA, S::IDC_PULSE_REQUIRED, S::IDC_NTP})
        EXPECT_TRUE(newerDlg.Control(id)->isHidden()) << id;
    for (int id : {S::IDC_MANUAL_TIME, S::IDC_SECOND, S::IDC_MINUTE, S::IDC_HOUR, S::IDC_NMEA})
        EXPECT_FALSE(newerDlg.Control(id)->isHidden()) << id;
}

// Firmware before the extended options does not tell its edge: no edge radio is shown as
// chosen and no empty "Pulse Marks Top Of" frame is left; the person can still choose an
// edge, and an untouched OK keeps the stored byte.
TEST(SyncInputDialog, OldFirmwareShowsNoEdgeChosenAndNoEmptyFrame)
{
    // Each pass starts from a fresh device, so the edge chosen in the second pass cannot be mixed
    // up with the first pass's untouched OK.
    for (const bool choose : {false, true}) {
        auto old = paneltest::MakeDevice({.family = 2063, .firmware = {3, 3, 6}});
        // The stored byte does say falling edge. The dialog must still show neither radio as
        // chosen, yet remember the bit for OK.
        old->Cfg1[kSyncFlagsAt] = kSyncNmea | kSyncFallingEdge;
        CSyncInputDlg dlg(nullptr, *old);
        uitest::UserDriver user(dlg);
        for (int id : {S::IDC_RISING_EDGE, S::IDC_FALLING_EDGE})
            EXPECT_FALSE(dlg.Control<QRadioButton>(id)->isChecked()) << id;
        for (const QGroupBox* box : dlg.findChildren<QGroupBox*>())
            EXPECT_FALSE(box->isVisible() && box->title() == QStringLiteral("Pulse Marks Top Of"))
                << "an empty frame is shown";
        if (choose) {
            user.Click(S::IDC_RISING_EDGE);
            EXPECT_TRUE(dlg.Control<QRadioButton>(S::IDC_RISING_EDGE)->isChecked());
            EXPECT_FALSE(dlg.Control<QRadioButton>(S::IDC_FALLING_EDGE)->isChecked());
        }
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        // Rising edge is the falling-edge flag being clear. Choosing it leaves NMEA alone in the
        // byte, while the untouched pass returns both flags as stored.
        EXPECT_EQ(dlg.Cfg1()[kSyncFlagsAt], choose ? kSyncNmea : kSyncNmea | kSyncFallingEdge);
    }
}

TEST(SyncInputDialog, RefusedOffsetKeepsTheDialogOpenAndCancelKeepsCfg1)
{
    auto working = paneltest::MakeDevice({.family = 2063, .firmware = {4, 1, 0}});
    const auto before = working->Cfg1;
    ModalScript script;
    MessageBoxRecorder boxes;
    // Announces the one message box this test provokes; the tests that name their recorder "none"
    // expect no box.
    boxes.Expect();
    script.Then([](QDialog& d) {
        // A valid edit made before the refused one. It must be lost with Cancel as well, which the
        // comparison with the snapshot proves.
        ControlIn<QCheckBox>(d, S::IDC_NMEA)->click();
        TypeInto(d, S::IDC_OFFSET, QStringLiteral("1000000001"));
        // IDCANCEL from Accept means that OK was refused and the dialog is still open, so the step
        // has to close it with Reject.
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenSyncInput(Context(*working)), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Nanosecond Offset"));
    EXPECT_EQ(working->Cfg1, before);
}

// ---- alpha display ----

std::unique_ptr<CTzk1000NetAppliance> AlphaClock(uint32_t deviceId)
{
    auto working = paneltest::MakeDevice({.family = 2063, .deviceId = deviceId});
    auto& r = working->Alpha12;
    // Clears the record first, so that the fields not set below have a known value.
    r.fill(0);
    // Message 1 has padding, which the dialog strips for display. Message 2 is lower case, which
    // the dialog cannot show and so opens blank.
    corva::setText(r, AlphaMessageAt(0), kAlphaMessageField, "  OLD  ");
    corva::setText(r, AlphaMessageAt(1), kAlphaMessageField, "lower");
    // These four settings have different values, so the checks after OK would notice one being
    // lost or written into another's place.
    r[kAlphaShowAt] = 0x05;
    r[kAlphaDateModeAt] = 3;
    r[kAlphaScrollSpeedAt] = 6;
    r[kAlphaHoldAt] = 2;
    return working;
}

TEST(AlphaDialog, TimeIsCentredOnTwelveAndALowerCaseMessageWarnsAndBlanks)
{
    auto working = AlphaClock(0x20002080);
    ModalScript script;
    MessageBoxRecorder boxes;
    boxes.Expect();
    script.Then([](QDialog& d) {
        EXPECT_EQ(ControlIn<QLineEdit>(d, A::IDC_MESSAGE_1)->text(), QStringLiteral("OLD"));
        EXPECT_TRUE(ControlIn<QLineEdit>(d, A::IDC_MESSAGE_2)->text().isEmpty());
        EXPECT_EQ(ControlIn<QComboBox>(d, A::IDC_DATE_MODE)->currentText(), QStringLiteral("Static: No Day"));
        // Lower case typed by the user is raised to capitals at once, unlike stored lower case,
        // which is reported and shown blank.
        TypeInto(d, A::IDC_MESSAGE_1, QStringLiteral("time"));
        EXPECT_EQ(ControlIn<QLineEdit>(d, A::IDC_MESSAGE_1)->text(), QStringLiteral("TIME"));
        return ModalScript::Accept(d);
    });
    ASSERT_EQ(OpenAlphaConfig(Context(*working)), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Unexpected Problem"));
    // The count of 5 is the length of "lower": each of its letters is non-displayable in lower
    // case.
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Message 2 contains 5 non-displayable character(s) and is shown blank. The display keeps it "
                             "unless a new message is typed here."));
    EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR);
    const auto& r = working->Alpha12;
    // Four letters centred in twelve places leave eight spaces, four on either side.
    EXPECT_EQ(AlphaMessageText(r, 0), "    TIME    ");
    EXPECT_EQ(AlphaMessageText(r, 1), "lower") << "shown blank; the display's own text stays unless retyped";
    EXPECT_EQ(r[kAlphaShowAt], 0x05);
    EXPECT_EQ(r[kAlphaDateModeAt], 3);
    EXPECT_EQ(r[kAlphaScrollSpeedAt], 6);
    EXPECT_EQ(r[kAlphaHoldAt], 2);
}

TEST(AlphaDialog, TypingKeepsToTheDisplayableCharactersAndAHundred)
{
    auto working = AlphaClock(0x20002001);
    working->Alpha12[AlphaMessageAt(1)] = 0;  // no warning
    CTzk1000NetAppliance& w = *working;
    // The dialog takes an AlphaRecord of its own and works on that copy, so the result is read
    // from Record() and not from the device.
    C12alphaConfigDlg dlg(nullptr, w.DeviceId, [&] {
        AlphaRecord r{};
        std::copy(w.Alpha12.begin(), w.Alpha12.end(), r.begin());
        return r;
    }());
    dlg.EnsureInit();
    auto* edit = dlg.Control<QLineEdit>(A::IDC_MESSAGE_3);
    // Real key events are sent one by one, so the field's check runs after each character, as it
    // would for a person typing.
    QTest::keyClicks(edit, QString(100, QLatin1Char('X')));
    EXPECT_EQ(edit->text().size(), 100);
    QTest::keyClicks(edit, QStringLiteral("Y"));
    EXPECT_EQ(edit->text(), QString(100, QLatin1Char('X'))) << "the 101st character is undone";
    edit->clear();
    // Only the offending "!" is undone. The letters before it stay and the "C" after it is still
    // accepted.
    QTest::keyClicks(edit, QStringLiteral("AB!C"));
    EXPECT_EQ(edit->text(), QStringLiteral("ABC"));
    edit->setText(QString(100, QLatin1Char('X')));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Index 2 is the third message. A text of 100 characters is not centred but gets eight spaces
    // at each end: 8 + 100 + 8 = 116.
    EXPECT_EQ(AlphaMessageText(dlg.Record(), 2).size(), 116u) << "8 spaces, 100 characters, 8 spaces";
}

// A character the display cannot show, typed into a message that opened blank, is undone:
// the message is put back to what it showed, so OK keeps the stored text.
TEST(AlphaDialog, UndoneTypingIntoABlankMessageKeepsTheStoredText)
{
    auto working = AlphaClock(0x20002080);
    CTzk1000NetAppliance& w = *working;
    AlphaRecord record{};
    std::copy(w.Alpha12.begin(), w.Alpha12.end(), record.begin());
    MessageBoxRecorder boxes;
    // The stored "lower" in message 2 raises the blank-message box here too, so it is announced
    // before the dialog is built.
    boxes.Expect();
    C12alphaConfigDlg dlg(nullptr, w.DeviceId, record);
    uitest::UserDriver user(dlg);
    user.TypeInto(A::IDC_MESSAGE_2, QStringLiteral("~"));
    EXPECT_TRUE(dlg.Control<QLineEdit>(A::IDC_MESSAGE_2)->text().isEmpty());
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The whole record must match, which also covers message 1: its stored "  OLD  " is not
    // centred anew when nobody has typed in it.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), dlg.Record().begin()));
    EXPECT_EQ(AlphaMessageText(dlg.Record(), 1), "lower");
}

// ---- pulse output ----

std::unique_ptr<CTzk1000NetAppliance> PpoClock(uint32_t family, uint8_t mode)
{
    auto working = paneltest::MakeDevice({.family = family, .firmware = {4, 0, 1}});
    auto& r = working->PpoCfg;
    // A counting pattern fills the bytes that are not set below, so a write to a neighbouring byte
    // shows up in the record comparison.
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(0xA0 + i);
    r[kPpoModeAt] = mode;
    // Intervals are stored in steps of 0.0005, so 4 is shown as 0.0020.
    corva::setLe32(r, kPpoInterval1At, 4);
    corva::setLe32(r, kPpoInterval2At, 6);
    corva::setLe32(r, kPpoCyclesAt, 5);
    r[kPpoStateAt] = 0;
    r[kPpoEdgeAt] = 1;
    r[kPpoDebounceAt] = 20;
    return working;
}

TEST(PpoDialog, IntervalRoundsToTheGridAndShowsAgain)
{
    auto working = PpoClock(2063, 2);
    const auto before = working->PpoCfg;
    ModalScript script;
    script.Then([](QDialog& d) {
        // Store and Refresh belong to the dialog class and not to QDialog. The reference cast
        // throws if another dialog was opened.
        auto& dlg = dynamic_cast<CTzk1000PpoModuleDlg&>(d);
        EXPECT_EQ(ControlIn<QLineEdit>(d, P::IDC_INTERVAL_1)->text(), QStringLiteral("0.0020"));
        EXPECT_EQ(ControlIn<QComboBox>(d, P::IDC_STATE)->currentText(), QStringLiteral("High"));
        // The level beside interval 1 is the opposite of the chosen state: with "High" selected it
        // reads "Low".
        EXPECT_EQ(ControlIn<QLabel>(d, P::IDC_LEVEL_1)->text(), QStringLiteral("Low"));
        // Mode 2 uses the cycle count but not the edge, so the edge list is hidden while its
        // stored byte must still survive OK.
        EXPECT_FALSE(ControlIn<QLineEdit>(d, P::IDC_CYCLES)->isHidden());
        EXPECT_TRUE(ControlIn<QComboBox>(d, P::IDC_EDGE)->isHidden());
        // 0.0012 divided by 0.0005 is 2.4, which rounds to 2 steps. Refresh then shows the stored
        // 0.0010 and not the typed text.
        TypeInto(d, P::IDC_INTERVAL_1, QStringLiteral("0.0012"));
        EXPECT_TRUE(dlg.Store());
        dlg.Refresh();
        EXPECT_EQ(ControlIn<QLineEdit>(d, P::IDC_INTERVAL_1)->text(), QStringLiteral("0.0010"));
        return ModalScript::Accept(d);
    });
    MessageBoxRecorder none;
    ASSERT_EQ(OpenPpoModule(Context(*working)), uikit::IDOK);
    auto expected = before;
    corva::setLe32(expected, kPpoInterval1At, 2);
    EXPECT_EQ(working->PpoCfg, expected) << "only interval 1 changed; edge and debounce passed through";
}

// A mode no list names (7) is the device's, not the person's entry: an untouched OK keeps
// it and asks nothing. A mode chosen then writes itself and what it implies.
TEST(PpoDialog, ModeSevenIsKeptUntilAModeIsChosenAndModesZeroAndOneStoreNoCycles)
{
    auto working = PpoClock(2063, 7);
    const auto before = working->PpoCfg;
    {
        ModalScript script;
        script.Then(uitest::Driven([](uitest::UserDriver& user) {
            EXPECT_EQ(user.Control<QComboBox>(P::IDC_MODE)->currentIndex(), -1);
            // The record holds intervals 4 and 6, but with an unlisted mode both fields show a
            // single step. OK must not write these shown values back.
            EXPECT_EQ(user.Control<QLineEdit>(P::IDC_INTERVAL_1)->text(), QStringLiteral("0.0005"));
            EXPECT_EQ(user.Control<QLineEdit>(P::IDC_INTERVAL_2)->text(), QStringLiteral("0.0005"));
            user.Ok();
        }));
        ASSERT_EQ(OpenPpoModule(Context(*working)), uikit::IDOK);
        // The mode is still 7 and the intervals still 4 and 6, although the dialog showed neither.
        EXPECT_EQ(working->PpoCfg, before);
    }
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& user) {
        // Chosen as a person chooses, by keys on the list (Home: "Free Run - Starts
        // Immediately", the first entry): the "0" the choice puts into the cycles is theirs.
        auto* modes = user.Control<QComboBox>(P::IDC_MODE);
        // The list needs the keyboard focus before Home can reach it.
        user.TabTo(P::IDC_MODE);
        user.Key(Qt::Key_Home);
        EXPECT_EQ(modes->currentText(), QStringLiteral("Free Run - Starts Immediately"));
        EXPECT_TRUE(user.Control<QLineEdit>(P::IDC_CYCLES)->isHidden());
        user.Ok();
    }));
    ASSERT_EQ(OpenPpoModule(Context(*working)), uikit::IDOK);
    // The list position is not the stored code: the first entry, at index 0, stores mode 1.
    EXPECT_EQ(working->PpoCfg[kPpoModeAt], 1);
    // The cycles field is hidden in this mode, yet its stored 5 must be replaced by 0.
    EXPECT_EQ(corva::le32(working->PpoCfg, kPpoCyclesAt), 0u);
}

TEST(PpoDialog, TooManyCyclesKeepTheDialogOpenAndTheModesFollowTheDevice)
{
    auto working = PpoClock(64, 5);
    const auto before = working->PpoCfg;
    ModalScript script;
    MessageBoxRecorder boxes;
    boxes.Expect();
    script.Then([](QDialog& d) {
        auto* modes = ControlIn<QComboBox>(d, P::IDC_MODE);
        // The count depends on both family and firmware, so a change to the record made by
        // PpoClock can alter it.
        EXPECT_EQ(modes->count(), 7) << "firmware 4.0.1 and an older family offer every mode";
        EXPECT_TRUE(ControlIn<QLabel>(d, P::IDC_HELP_TEXT)->isHidden());
        // One above the limit of 4,000,000 named in the message, so it tests the boundary itself.
        TypeInto(d, P::IDC_CYCLES, QStringLiteral("4000001"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenPpoModule(Context(*working)), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid number of cycles.  Valid range is <= 4,000,000."));
    EXPECT_EQ(working->PpoCfg, before);
}

}  // namespace
