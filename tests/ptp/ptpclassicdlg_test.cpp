// The first platform's PTP dialog, the IGMPv3 dialog and the root dialog's PTP launcher
// offscreen, driven by control id: what the dialog shows and enables for a record, what
// its focus checks and OK refuse, what reaches the working copy, and the defaults order.
#include <gtest/gtest.h>

#include <QTest>

#include <array>
#include <functional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "ptpclassic_clock.h"
#include "trawlmark/ptp/igmpv3cfgdlg.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

using namespace reference;
namespace mp = reference::miscptp;

namespace {

using ptptest::Clock;

// W stands only in the return type, so it cannot be deduced and each caller names the widget class
// it expects behind the id, as in C<QLineEdit>(dlg, id).
template <class W>
W* C(QDialog& d, int id)
{
    return uitest::ControlIn<W>(d, id);
}

QFocusEvent TabOut()
{
    return QFocusEvent(QEvent::FocusOut, Qt::TabFocusReason);
}

// Moves the focus off a control as the Tab key does.
void LeaveField(QDialog& d, int id)
{
    // sendEvent() takes no ownership and delivers before it returns, so the event can live on the
    // stack. Whatever the dialog does on losing focus, a message box included, has finished when
    // LeaveField() returns; a caller must therefore queue its expected boxes beforehand.
    QFocusEvent out = TabOut();
    QCoreApplication::sendEvent(C<QWidget>(d, id), &out);
}

}  // namespace

// Opens the dialog on a plain Clock(), compares what each control shows with the record, then
// accepts without touching anything. The same device serves as both working record and live
// device, so the later comparison with live shows whether a round trip through the controls
// altered a byte.
TEST(ClassicPtpDialog, ShowsTheRecordAndAcceptsItUnchanged)
{
    auto live = Clock();
    CPtpDlg dlg(nullptr, *live, live, false);
    dlg.EnsureInit();
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_PRODUCT)->text(), QStringLiteral("HVL5000-PTP"));
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_USER_DESCRIPTION)->text(), QStringLiteral("lab clock"));
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("4"));
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_PRIORITY2)->text(), QStringLiteral("129"));
    EXPECT_EQ(C<QComboBox>(dlg, CPtpDlg::IDC_SYNC_MODE)->currentText(), QStringLiteral("Two Step"));
    // The record holds intervals as base-2 logarithms of seconds and the lists show the seconds: a
    // stored 1 reads "2", 0 reads "1" and -1 reads "1/2".
    EXPECT_EQ(C<QComboBox>(dlg, CPtpDlg::IDC_ANNOUNCE_INTERVAL)->currentText(), QStringLiteral("2"));
    EXPECT_EQ(C<QComboBox>(dlg, CPtpDlg::IDC_SYNC_INTERVAL)->currentText(), QStringLiteral("1"));
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_PROFILE_TEXT)->text(),
              QStringLiteral("00:1B:19:00:01:00   Default End-To-End Profile"));
    EXPECT_TRUE(C<QCheckBox>(dlg, CPtpDlg::IDC_ORIGIN_TIMESTAMP)->isChecked());
    EXPECT_TRUE(C<QPushButton>(dlg, CPtpDlg::IDC_IGMPV3)->isEnabled());
    // isHidden() reports an explicit hide. isVisible() would be false here for every child as long
    // as the dialog itself is not on screen, so it could not tell the two cases apart.
    EXPECT_FALSE(C<QPushButton>(dlg, CPtpDlg::IDC_ADVANCED)->isHidden());
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Private() is the dialog's own copy of the device, so edits can be inspected there without
    // the caller's objects having changed.
    EXPECT_EQ(dlg.Private().MiscCfg, live->MiscCfg);
    // ClassicPtp() is state outside the dialog: opening on a record with the E2E identifier leaves
    // that profile there. It outlives the dialog, so a test that depends on its starting value has
    // to set it first.
    EXPECT_EQ(ClassicPtp().profile, kClassicDefaultE2e);
}

// The product line names the product by the device's family; a device id that happens to
// equal a listed family chooses nothing.
// OK untouched over what no control shows, or what a hidden or closed control holds: the
// record and the name stay byte for byte (MISC_CFG makes the clock reset).
TEST(ClassicPtpDialog, UntouchedOkKeepsWhatNoControlShows)
{
    // Each row picks a firmware version, which decides the controls on offer, and a function that
    // puts the odd value into the record before the dialog opens. The text labels a failure.
    struct Case {
        const char* what;
        std::array<uint8_t, 3> firmware;
        std::function<void(CTzk1000NetAppliance&)> odd;
    };
    const Case cases[] = {
        {"a name of 32 characters (the field takes 31)", {5, 22, 4},
         [](CTzk1000NetAppliance& d) { d.DeviceName = std::string(32, 'N'); }},
        {"intervals beyond the list, a step flag of 5, transport 7", {5, 22, 4},
         [](CTzk1000NetAppliance& d) {
             d.MiscCfg[mp::kLogAnnounce] = 9;
             // Read as a signed byte, 0xF9 is -7, below the -5 ("1/32") of the first row in the
             // sync list. No row can stand for it, so an OK that stored the current row would
             // change the byte.
             d.MiscCfg[mp::kLogSync] = 0xF9;
             d.MiscCfg[mp::kTwoStep] = 5;
             d.MiscCfg[mp::kTransport] = 7;
             d.MiscCfg[mp::kOriginTimestamp] = 7;
         }},
        {"an origin-timestamp code of 0 where the box is hidden", {5, 10, 0},
         [](CTzk1000NetAppliance& d) { d.MiscCfg[mp::kOriginTimestamp] = 0; }},
        {"a record without the marker: every setting closed", {5, 5, 0},
         [](CTzk1000NetAppliance& d) { d.MiscCfg[mp::kLogAnnounce] = 9; }},
    };
    for (const Case& c : cases) {
        // A fresh device for each row keeps one row's odd values out of the next.
        auto live = Clock(c.firmware);
        c.odd(*live);
        CPtpDlg dlg(nullptr, *live, live, false);
        uitest::UserDriver user(dlg);
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dlg.Private().MiscCfg, live->MiscCfg) << c.what;
        // Reading the name back from the field would store 31 of the 32 characters in the first
        // row. An untouched field must therefore leave the stored name alone instead of rewriting
        // it.
        EXPECT_EQ(dlg.Private().DeviceName, live->DeviceName) << c.what;
    }
}

// Opens the dialog once per family and reads the product line. Families 2067 and 2070 share one
// name, and their differing device ids make no difference to it.
TEST(ClassicPtpDialog, ProductNameFollowsTheFamily)
{
    struct Case {
        uint32_t family, deviceId;
        const char* product;
    };
    // The last row crosses the two numbers: family 2056 has no name of its own, while its device
    // id 2063 equals the family of the first row. A lookup by device id would answer "HVL5000-PTP"
    // instead of the unknown text.
    for (const Case& c : {Case{2063, 2, "HVL5000-PTP"}, Case{2065, 1, "HVL1000-PTP"}, Case{2067, 1, "QV-OJN-PTP"},
                          Case{2070, 2, "QV-OJN-PTP"}, Case{2051, 1, "DY5LAN-PTP"},
                          Case{2056, 2063, "Unknown PTP device"}}) {
        auto live = Clock({5, 22, 4}, c.family, c.deviceId);
        CPtpDlg dlg(nullptr, *live, live, false);
        uitest::UserDriver user(dlg);
        EXPECT_EQ(user.Control<QLineEdit>(CPtpDlg::IDC_PRODUCT)->text(), QString::fromLatin1(c.product))
            << "family " << c.family << ", device id " << c.deviceId;
        user.Cancel();
    }
}

TEST(ClassicPtpDialog, FirmwareWithoutTheMarkerDisablesEverySetting)
{
    auto live = Clock({5, 5, 0});
    live->MiscCfg[mp::kDomain] = 200;  // whatever a disabled field holds, OK stores nothing
    CPtpDlg dlg(nullptr, *live, live, false);
    dlg.EnsureInit();
    EXPECT_TRUE(C<QCheckBox>(dlg, CPtpDlg::IDC_PTP_ENABLED)->isHidden());
    EXPECT_TRUE(C<QCheckBox>(dlg, CPtpDlg::IDC_ORIGIN_TIMESTAMP)->isHidden());
    EXPECT_FALSE(C<QPushButton>(dlg, CPtpDlg::IDC_IGMPV3)->isEnabled());
    // The interval lists, the priorities and the network choice are checked as plain QWidget,
    // because enablement is the same property for each kind of control.
    for (int id : {CPtpDlg::IDC_USER_DESCRIPTION, CPtpDlg::IDC_DOMAIN, CPtpDlg::IDC_PRIORITY1, CPtpDlg::IDC_PRIORITY2,
                   CPtpDlg::IDC_DELAY_MECHANISM, CPtpDlg::IDC_SYNC_MODE, CPtpDlg::IDC_ANNOUNCE_INTERVAL,
                   CPtpDlg::IDC_SYNC_INTERVAL, CPtpDlg::IDC_NETWORK})
        EXPECT_FALSE(C<QWidget>(dlg, id)->isEnabled()) << id;
}

// Puts values into the disabled fields that would show up if OK read them: a domain of 999, which
// lies outside 0 to 127, and a new name. The dialog must close with the record and the name as
// they were.
TEST(ClassicPtpDialog, WithPtpDisabledOkStoresNothing)
{
    auto live = Clock();
    live->MiscCfg[mp::kEnableState] = mp::kDisabled;
    CPtpDlg dlg(nullptr, *live, live, false);
    dlg.EnsureInit();
    EXPECT_FALSE(C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->isEnabled());
    // setText() works on a disabled edit, which a person could not type into. That is how the test
    // gets a refusable value behind the closed control.
    C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->setText(QStringLiteral("999"));
    C<QLineEdit>(dlg, CPtpDlg::IDC_USER_DESCRIPTION)->setText(QStringLiteral("renamed"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << "no box: nothing is read";
    EXPECT_EQ(dlg.Private().MiscCfg, live->MiscCfg);
    EXPECT_EQ(dlg.Private().DeviceName, "lab clock");
}

// The working copy says disabled in both rows; what the live device says decides the result. A
// live device that is off gets kEnableOrdered, and one that is already on goes straight back to
// kEnabled.
TEST(ClassicPtpDialog, TickingPtpEnabledOnADisabledDeviceOrdersTheStart)
{
    struct Case {
        uint8_t liveState;
        uint8_t written;
    };
    for (Case c : {Case{mp::kDisabled, mp::kEnableOrdered}, Case{mp::kEnabled, mp::kEnabled}}) {
        auto live = Clock();
        live->MiscCfg[mp::kEnableState] = c.liveState;
        auto working = Clock();
        working->MiscCfg[mp::kEnableState] = mp::kDisabled;
        CPtpDlg dlg(nullptr, *working, live, false);
        dlg.EnsureInit();
        auto* enabled = C<QCheckBox>(dlg, CPtpDlg::IDC_PTP_ENABLED);
        EXPECT_FALSE(enabled->isChecked());
        // click() toggles the box and runs the dialog's handler before it returns, so the record
        // can be read on the next line.
        enabled->click();
        EXPECT_EQ(dlg.Private().MiscCfg[mp::kEnableState], c.written) << int(c.liveState);
        // An ordered start is not yet a running one: the settings stay closed until the state is
        // kEnabled, and the tick the click has just set is taken off again.
        EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->isEnabled(), c.written == mp::kEnabled);
        EXPECT_EQ(enabled->isChecked(), c.written == mp::kEnabled) << "shown as the record now says";
        // Unticking makes sense just for the row that ended up ticked. After kEnableOrdered the
        // box is clear, so another click would be a second order and not a switch-off.
        if (c.written == mp::kEnabled) {
            enabled->click();
            EXPECT_EQ(dlg.Private().MiscCfg[mp::kEnableState], mp::kDisabled);
        }
    }
}

// Leaves the sync list on a choice outside the E2E profile's range, then on one inside it. The
// first must bring a box and put the earlier choice back; the second must reach the record.
TEST(ClassicPtpDialog, AnIntervalOutsideTheProfileShowsItsRangeAndRestoresTheChoice)
{
    auto live = Clock();
    CPtpDlg dlg(nullptr, *live, live, false);
    uitest::UserDriver user(dlg);
    auto* sync = C<QComboBox>(dlg, CPtpDlg::IDC_SYNC_INTERVAL);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        // The rows run upward from -5, so the stored value is the row minus 5: row 0 is -5, or
        // 1/32 s. The profile allows -1 to 1, shown as 1/2 to 2, and so refuses it.
        user.ChooseComboRow(CPtpDlg::IDC_SYNC_INTERVAL, 0);  // "1/32"
        // Choosing a row does not bring the box by itself; the check belongs to leaving the list,
        // so the Tab is part of the case.
        user.Tab();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Allowed range is 1/2 to 2"));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Sync Interval - Out Of Range:"));
    }
    EXPECT_EQ(sync->currentText(), QStringLiteral("1"));
    user.ChooseComboRow(CPtpDlg::IDC_SYNC_INTERVAL, 4);  // "1/2" lies inside
    user.Tab();
    // The record keeps the logarithm in an unsigned byte, where -1 is 255. Without the cast the
    // comparison with -1 would fail.
    EXPECT_EQ(static_cast<int8_t>(dlg.Private().MiscCfg[mp::kLogSync]), -1);
    user.Cancel();
}

// Tries the nearest values on either side of the allowed range. Both checks run on the same text,
// once on losing the focus and once on OK, and neither may store it or clear it.
TEST(ClassicPtpDialog, ADomainOutsideZeroTo127IsRefusedOnLeavingAndOnOk)
{
    for (const char* typed : {"128", "-1"}) {
        auto live = Clock();
        CPtpDlg dlg(nullptr, *live, live, false);
        dlg.EnsureInit();
        uitest::TypeInto(dlg, CPtpDlg::IDC_DOMAIN, QString::fromLatin1(typed));
        uitest::MessageBoxRecorder boxes;
        // Two answers are queued because two boxes follow: LeaveField() raises the first and
        // accept() the second. The refusal on leaving does not reset the text, so OK meets the
        // same value again.
        boxes.Expect(uikit::IDOK);
        boxes.Expect(uikit::IDOK);
        LeaveField(dlg, CPtpDlg::IDC_DOMAIN);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << typed;
        ASSERT_EQ(boxes.Boxes().size(), 2u) << typed;
        for (const auto& box : boxes.Boxes()) {
            EXPECT_EQ(box.text, QStringLiteral("Invalid domain value.  Valid domain range: 0 - 127"));
            EXPECT_EQ(box.title, QStringLiteral("Invalid Entry"));
        }
        // The 4 is the domain Clock() starts with.
        EXPECT_EQ(dlg.Private().MiscCfg[mp::kDomain], 4) << "the refused value is not stored";
        EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->text(), QString::fromLatin1(typed)) << "the text stays";
    }
}

TEST(ClassicPtpDialog, AnUnrecognisedProfileHidesItsLineSaysSoOnceAndSkipsTheIntervalChecks)
{
    auto live = Clock();
    // Changing the first of the six identifier bytes is enough to keep the record from matching a
    // known profile.
    live->MiscCfg[mp::kProfileId] = 0x42;
    CPtpDlg dlg(nullptr, *live, live, false);
    {
        // The box comes up while the dialog initialises, so its answer has to be queued before
        // EnsureInit(). The scope ends before the later steps, which are to raise no box.
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.EnsureInit();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Cannot set value range restrictions."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Undefined Profile"));
    }
    EXPECT_TRUE(C<QLineEdit>(dlg, CPtpDlg::IDC_PROFILE_TEXT)->isHidden());
    EXPECT_TRUE(C<QWidget>(dlg, CPtpDlg::IDC_PROFILE_LABEL)->isHidden());
    uitest::UserDriver user(dlg);
    user.ChooseComboRow(CPtpDlg::IDC_SYNC_INTERVAL, 0);
    user.Tab();  // no box
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Row 0 is -5, which the E2E profile refuses in the interval test above. With no known profile
    // there is no range to hold it against, so the choice is stored.
    EXPECT_EQ(static_cast<int8_t>(dlg.Private().MiscCfg[mp::kLogSync]), -5);
}

// Walks the two ways out of the defaults order: No at the question, then Yes followed by a
// cancelled password prompt. Each must leave the dialog open, and CloseRoot() must still be false
// at the end.
TEST(ClassicPtpDialog, SetDefaultsAnsweredNoOrWithoutPasswordSendsNothingAndStaysOpen)
{
    auto live = Clock();
    // This flag brings the password prompt into play after a Yes, which gives the second half of
    // the test something to reject.
    live->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    CPtpDlg dlg(nullptr, *live, live, false);
    dlg.EnsureInit();
    // The test tells open from closed by isVisible(), which would be false from the start had the
    // dialog not been shown.
    dlg.show();
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDNO);
        C<QPushButton>(dlg, CPtpDlg::IDC_SET_DEFAULTS)->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Set To Default?"));
    }
    EXPECT_TRUE(dlg.isVisible());
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);
        // The prompt runs modally inside click(), so the step that rejects it must be queued
        // first; nothing after click() runs until the prompt has closed.
        uitest::ModalScript script;
        script.Then([](QDialog& prompt) { return uitest::ModalScript::Reject(prompt); });
        C<QPushButton>(dlg, CPtpDlg::IDC_SET_DEFAULTS)->click();
    }
    EXPECT_TRUE(dlg.isVisible()) << "no password: no order, the dialog stays";
    EXPECT_FALSE(dlg.CloseRoot());
    dlg.reject();
}

// Drives the whole path from the launcher: the scripted person edits three settings and presses
// OK, and the launcher carries them from the dialog into the working copy. The live device must
// keep its old name and domain.
TEST(ClassicPtpLauncher, OkCopiesThePtpRecordsAndTheNameIntoTheWorkingCopyOnly)
{
    auto live = Clock();
    CTzk1000NetAppliance working(2063);
    // The working copy starts as a copy of the live device, so the differences checked afterwards
    // come from the dialog. ASSERT stops the test here if the copy fails, since the later checks
    // would mean nothing.
    ASSERT_TRUE(working.CopyConfiguration(*live));
    bool accepted = false;
    bool closeRoot = false;
    // OpenPtpClassic() returns after its modal dialog has closed, so the person's actions are
    // queued beforehand and run inside that call.
    uitest::ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& d) {
        d.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("9"));
        d.TypeInto(CPtpDlg::IDC_USER_DESCRIPTION, QStringLiteral("studio"));
        // Row 6 is 6 - 5 = 1, or 2 s, the upper end of what the E2E profile allows, so leaving the
        // list raises no box.
        d.ChooseComboRow(CPtpDlg::IDC_SYNC_INTERVAL, 6);
        d.Ok();
    }));
    clockconfig::LaunchContext context{nullptr, working, live};
    // These two results go back through pointers, so the variables must outlive the call. They
    // start as false, which lets the checks below tell a written true from an untouched value.
    context.ptpAccepted = &accepted;
    context.closeRoot = &closeRoot;
    EXPECT_EQ(OpenPtpClassic(context), uikit::IDOK);
    EXPECT_EQ(working.MiscCfg[mp::kDomain], 9);
    EXPECT_EQ(working.MiscCfg[mp::kLogSync], 1);
    EXPECT_EQ(working.DeviceName, "studio");
    EXPECT_EQ(working.Profile2059Edited, 1);
    EXPECT_EQ(live->DeviceName, "lab clock") << "the live device object is never written";
    EXPECT_EQ(live->MiscCfg[mp::kDomain], 4);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(closeRoot);
}

// The device keeps the description as Latin-1 bytes: a typed character outside that set is
// refused at OK with a box naming the field, the dialog stays, the working copy keeps its name.
TEST(ClassicPtpLauncher, ADescriptionCharacterOutsideLatin1IsRefusedWithAWord)
{
    auto live = Clock();
    CTzk1000NetAppliance working(2063);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // Starts as false, so the test also fails if the script never reaches the line that sets it.
    bool refused = false;
    uitest::ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& d) {
        // These characters all lie inside Latin-1, so the euro sign sent next, U+20AC and thus
        // above U+00FF, is the sole cause of the refusal.
        d.TypeInto(CPtpDlg::IDC_USER_DESCRIPTION, QStringLiteral("studio "));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, d.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        d.Ok();
        refused = d.IsOpen();
        // After a refusal the dialog is still running modally and OpenPtpClassic() would not
        // return without this Cancel. Had OK been taken, the dialog would already be closed.
        if (refused)
            d.Cancel();
    }));
    clockconfig::LaunchContext context{nullptr, working, live};
    OpenPtpClassic(context);
    EXPECT_TRUE(refused) << "OK took a description the device cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The user description holds a character outside")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(working.DeviceName, "lab clock") << "nothing written";
}

// The copying test above opens the dialog from the same Clock(); here the transport alone differs,
// and that turns the record not yet received into a refusal. The launcher answers with a box and
// IDCANCEL and writes nothing to the working copy.
TEST(ClassicPtpLauncher, OverUsbWithoutThePtpRecordItRefuses)
{
    auto live = Clock();
    live->Transport = TRANSPORT_KIND_USB;
    CTzk1000NetAppliance working(2063);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    // Taken after the copy and before the launch, so the comparison at the end sees just what the
    // launcher did.
    const auto before = working.MiscCfg;
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_EQ(OpenPtpClassic(clockconfig::LaunchContext{nullptr, working, live}), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Feature Unavailable"));
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("PTP configuration has not been received")));
    EXPECT_EQ(working.MiscCfg, before);
}

// Edits the lists with gaps and out of order, once ending in OK and once in Cancel. The record is
// byte 0 for the version, eight included sources from byte 1 and the excluded ones from byte 33,
// each four bytes with the lowest first.
TEST(IgmpV3Dialog, SourcesAreStoredSortedWithEmptyEntriesLastAndCancelLeavesTheRecord)
{
    for (bool ok : {true, false}) {
        CIgmpV3CfgDlg::Record record{};
        record[0] = 3;
        // Slot 7 begins at 1 + 4 * 7 = 29, and its first byte is the address's last part, hence
        // 0.0.0.5.
        record[1 + 4 * 7] = 0x05;  // an old 0.0.0.5 in the last included slot
        const CIgmpV3CfgDlg::Record before = record;
        uitest::ModalScript script;
        script.Then(uitest::Driven([ok](uitest::UserDriver& user) {
            EXPECT_EQ(user.Control<QLineEdit>(CIgmpV3CfgDlg::IDC_VERSION)->text(), QStringLiteral("3"));
            user.TypeInto(CIgmpV3CfgDlg::kIncludedIds[0], QStringLiteral("10.0.0.9"));
            user.TypeInto(CIgmpV3CfgDlg::kIncludedIds[2], QStringLiteral("10.0.0.1"));
            user.Click(CIgmpV3CfgDlg::kIncludedIds[7]);
            user.Key(Qt::Key_A, Qt::ControlModifier);
            user.Key(Qt::Key_Delete);
            user.TypeInto(CIgmpV3CfgDlg::kExcludedIds[3], QStringLiteral("192.168.1.2"));
            if (ok)
                user.Ok();
            else
                user.Cancel();
        }));
        EXPECT_EQ(EditIgmpRecord(nullptr, record), ok ? uikit::IDOK : uikit::IDCANCEL);
        if (!ok) {
            // The record is passed by reference, so a Cancel that had already written to it would
            // show here.
            EXPECT_EQ(record, before);
            continue;
        }
        CIgmpV3CfgDlg::Record expected{};
        expected[0] = 3;
        const uint8_t first[] = {0x01, 0x00, 0x00, 0x0A, 0x09, 0x00, 0x00, 0x0A};
        std::copy(std::begin(first), std::end(first), expected.begin() + 1);
        const uint8_t excluded[] = {0x02, 0x01, 0xA8, 0xC0};
        std::copy(std::begin(excluded), std::end(excluded), expected.begin() + 33);
        EXPECT_EQ(record, expected);
    }
}

// Sources the device holds in another order than the dialog's own (unsorted, a gap before
// the last) stay as they are when the person leaves the lists alone and presses OK.
TEST(IgmpV3Dialog, ListsLeftAsTheDeviceHoldsThemKeepTheirOrder)
{
    CIgmpV3CfgDlg::Record record{};
    record[0] = 3;
    // setLe32 puts 0x0A000009 down as 09 00 00 0A, the same byte order the sorting test spells out
    // by hand.
    corva::setLe32(record, kIgmpIncludedAt, 0x0A000009);      // 10.0.0.9
    corva::setLe32(record, kIgmpIncludedAt + 4, 0x0A000001);  // 10.0.0.1
    corva::setLe32(record, kIgmpExcludedAt + 8, 0xC0A80102);  // 192.168.1.2 after two empty slots
    const CIgmpV3CfgDlg::Record before = record;
    uitest::ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& user) { user.Ok(); }));
    EXPECT_EQ(EditIgmpRecord(nullptr, record), uikit::IDOK);
    // An unchanged record would also result if no dialog had opened, so this makes sure that one
    // really ran and was accepted.
    EXPECT_EQ(script.DialogsRun(), 1);
    EXPECT_EQ(record, before);
}

// ---- the profiles dialog ----

namespace {

// The live device's 2059 answer as the reply thread leaves it: the record and its event.
void Answer2059(CTzk1000NetAppliance& live, uint32_t numerator, uint32_t denominator, uint8_t flags)
{
    // The 2059 record holds the frame rate as numerator at byte 0 and denominator at byte 4, both
    // little-endian, and flags at byte 8: 0x01 is drop frame and 0x02 colour frame.
    corva::setLe32(live.Ptp2059, 0, numerator);
    corva::setLe32(live.Ptp2059, 4, denominator);
    live.Ptp2059[8] = flags;
    // The record is filled before the event is set, so a reader that waits for the event finds the
    // whole answer. A new event takes the place of whatever stood under this key.
    live.ReplyEvents[CTzk1000NetAppliance::kKeyPtpProfile] = ReplyEvent::Create();
    live.ReplyEvents[CTzk1000NetAppliance::kKeyPtpProfile].Set();
}

// Sets up what the profiles dialog needs: a live device, and a working copy of it whose sync and
// announce intervals the test chooses. The chosen values go to the copy alone, so live keeps those
// of Clock().
struct ProfilesFixture {
    std::shared_ptr<CTzk1000NetAppliance> live = Clock();
    CTzk1000NetAppliance temp{64};
    ProfilesFixture(int8_t logSync, int8_t logAnnounce = 1)
    {
        EXPECT_TRUE(temp.CopyConfiguration(*live));
        temp.MiscCfg[mp::kLogSync] = static_cast<uint8_t>(logSync);
        temp.MiscCfg[mp::kLogAnnounce] = static_cast<uint8_t>(logAnnounce);
        temp.MiscCfg[mp::kAnnounceReceiptTimeout] = 3;
        // ClassicPtp() keeps its profile from one dialog to the next. Resetting it here makes each
        // case start with no profile, whatever an earlier test left behind.
        ClassicPtp().profile = kClassicNoProfile;
        ClassicPtp().profileName = "No Active Profile";
    }
};

// The SMPTE 2059 page, reached as a person reaches it: a click on its tab.
void OpenSmptePage(uitest::UserDriver& user, CPtpProfilesDlg& dlg)
{
    QTabBar* bar = dlg.Tabs()->TabBar();
    user.ClickAt(bar, bar->tabRect(CPtpProfilesDlg::kPage2059).center());
    // A failed ASSERT in a helper leaves the helper and not the test that called it, so the test
    // goes on with the failure recorded.
    ASSERT_TRUE(dlg.Smpte2059Page()->isVisible());
}

// Lets the dialog's 500 ms read run until the device's answer is on the page.
void WaitForThe2059Values(CPtpProfilesDlg& dlg, const QString& numerator)
{
    auto* edit = C<QLineEdit>(*reinterpret_cast<QDialog*>(dlg.Smpte2059Page()), CPtpTabProfile_2059::IDC_RATE_NUMERATOR);
    // At most 60 turns of 50 ms, 3 s in all or six periods of the 500 ms read. The loop ends early
    // once the numerator arrives.
    for (int i = 0; i < 60 && edit->text() != numerator; ++i)
        uitest::Settle(50);
    ASSERT_EQ(edit->text(), numerator) << "the 2059 values never came to the page";
}

QString Now(CPtpProfilesDlg& dlg)
{
    return C<QLineEdit>(dlg, CPtpProfilesDlg::IDC_PROFILE_NOW)->text();
}

}  // namespace

// Chooses a profile for a port whose intervals may lie outside its range. If they do, one box
// lists the offending values: OK asks for the profile's defaults, while Cancel declines them. If
// they fit, there must be neither box nor request.
TEST(ClassicPtpProfiles, ANewProfileThatDoesNotFitThePortAsksForItsDefaults)
{
    struct Case {
        const char* what;
        int radio;
        int8_t logSync, logAnnounce;
        bool interop;
        const char* listed;  // null: no box
    };
    // Sync -3 is 1/8 s, outside E2E's -1 to 1 but fine for SMPTE. Announce -2 is 1/4 s, which
    // SMPTE alone takes and the interoperability range of 1 to 2 s refuses. The same port values
    // thus fit in the second row and fail in the third.
    const Case cases[] = {
        {"E2E with sync -3", CPtpTabProfileDefaults::IDC_E2E, -3, 1, false, "Log Sync Interval \n"},
        {"SMPTE with sync -3, Pdelay 0", CPtpTabProfileDefaults::IDC_SMPTE, -3, -2, false, nullptr},
        {"SMPTE, interoperability, announce -2", CPtpTabProfileDefaults::IDC_SMPTE, -3, -2, true,
         "Log Announce Interval \n"},
    };
    for (const Case& c : cases) {
        for (int answer : {uikit::IDOK, uikit::IDCANCEL}) {
            // Without a box there is no answer to vary, so one pass is enough.
            if (!c.listed && answer == uikit::IDCANCEL)
                continue;
            ProfilesFixture f(c.logSync, c.logAnnounce);
            CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, false);
            dlg.EnsureInit();
            EXPECT_EQ(Now(dlg), QStringLiteral("No Active Profile"));
            uitest::MessageBoxRecorder boxes;
            if (c.listed)
                boxes.Expect(answer);
            C<QRadioButton>(dlg, c.radio)->click();
            // The dialog acts on the radio buttons at a timer tick and not at the click. Calling
            // the tick by hand saves the wait and fixes the moment when the box may appear.
            dlg.OnTimer(CPtpProfilesDlg::kTimerSelection);
            // The row needs two ticks: the first takes SMPTE without a box, the second sees the
            // interoperability box ticked and finds announce -2 out of range. The single box
            // counted below therefore belongs to the second tick.
            if (c.interop) {
                C<QCheckBox>(dlg, CPtpTabProfileDefaults::IDC_INTEROP)->click();
                dlg.OnTimer(CPtpProfilesDlg::kTimerSelection);
                // Holds for both answers: the tick writes the flag to the working copy before the
                // dialog is closed, and cancelling the defaults box does not take it back.
                EXPECT_EQ(f.temp.MiscCfg[mp::kInterop], 1) << c.what;
            }
            if (!c.listed) {
                EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
                EXPECT_FALSE(dlg.DefaultsRequested()) << c.what;
                continue;
            }
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Port Parameters Out Of Range:"));
            EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(c.listed) +
                                                 QStringLiteral("\nOK to set new profile to defaults.\nCancel to keep old profile."))
                << c.what;
            EXPECT_EQ(dlg.DefaultsRequested(), answer == uikit::IDOK) << c.what;
            // Cancel has to bring back the earlier radio button and the earlier name. The
            // interoperability row is left out, because its first tick had already taken SMPTE and
            // "No Active Profile" is no longer the state to return to.
            if (answer == uikit::IDCANCEL && !c.interop) {
                EXPECT_TRUE(C<QRadioButton>(dlg, CPtpTabProfileDefaults::IDC_NO_PROFILE)->isChecked()) << c.what;
                EXPECT_FALSE(C<QRadioButton>(dlg, c.radio)->isChecked()) << c.what;
                EXPECT_EQ(Now(dlg), QStringLiteral("No Active Profile")) << c.what;
            }
        }
    }
}

// Gives the working copy and the live device different frame rates and flags, so the page shows
// which one it took. Before an accepted OK that is the device's 25/1 with drop frame; after one it
// is the working copy's 30000/1001 with colour frame.
TEST(ClassicPtpProfiles, TheDevices2059ValuesAreShownUntilAnOkAndTheEnteredOnesAfter)
{
    for (bool acceptedBefore : {false, true}) {
        ProfilesFixture f(0);
        corva::setLe32(f.temp.Ptp2059, 0, 30000);
        corva::setLe32(f.temp.Ptp2059, 4, 1001);
        f.temp.Ptp2059[8] = 0x02;
        // Bytes 62 and 63 of this record are the daily jam's hour and minute. They are read from
        // the working copy in both passes, so 2 and 30 are expected whichever source the frame
        // rate has.
        f.temp.TcGen[62] = 2;
        f.temp.TcGen[63] = 30;
        CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, acceptedBefore);
        dlg.EnsureInit();
        Answer2059(*f.live, 25, 1, 0x01);  // the answer to this opening's request
        dlg.OnTimer(CPtpProfilesDlg::kTimerRead2059);
        EXPECT_TRUE(dlg.Profile2059Edited());
        QDialog& page = *reinterpret_cast<QDialog*>(dlg.Smpte2059Page());
        EXPECT_EQ(C<QLineEdit>(page, CPtpTabProfile_2059::IDC_RATE_NUMERATOR)->text(),
                  acceptedBefore ? QStringLiteral("30000") : QStringLiteral("25"));
        EXPECT_EQ(C<QLineEdit>(page, CPtpTabProfile_2059::IDC_RATE_DENOMINATOR)->text(),
                  acceptedBefore ? QStringLiteral("1001") : QStringLiteral("1"));
        EXPECT_EQ(C<QCheckBox>(page, CPtpTabProfile_2059::IDC_DROP_FRAME)->isChecked(), !acceptedBefore);
        EXPECT_EQ(C<QCheckBox>(page, CPtpTabProfile_2059::IDC_COLOR_FRAME)->isChecked(), acceptedBefore);
        EXPECT_EQ(C<QLineEdit>(page, CPtpTabProfile_2059::IDC_JAM_HOUR)->text(), QStringLiteral("2"));
        EXPECT_EQ(C<QLineEdit>(page, CPtpTabProfile_2059::IDC_JAM_MINUTE)->text(), QStringLiteral("30"));
    }
}

// The limits checked at OK are those of the storage: one byte each for the jam hour and minute, 32
// bits for the denominator. A value that fits is stored even when it is no sensible time or rate.
TEST(ClassicPtpProfiles, OkStoresTheValuesAsTypedAndRefusesOnlyWhatCannotBeStored)
{
    ProfilesFixture f(0);
    CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, false);
    dlg.EnsureInit();
    Answer2059(*f.live, 25, 1, 0);
    dlg.OnTimer(CPtpProfilesDlg::kTimerRead2059);
    QDialog& page = *reinterpret_cast<QDialog*>(dlg.Smpte2059Page());
    struct Refusal {
        int id;
        const char* typed;
        const char* text;
    };
    // 256 is the first value a byte cannot hold, and 4294967296, or 2 to the power of 32, the
    // first that 32 bits cannot.
    for (Refusal r : {Refusal{CPtpTabProfile_2059::IDC_JAM_HOUR, "256", "Valid daily jam hour range: 0-255."},
                      Refusal{CPtpTabProfile_2059::IDC_JAM_MINUTE, "300", "Valid daily jam minute range: 0-255."},
                      Refusal{CPtpTabProfile_2059::IDC_RATE_DENOMINATOR, "4294967296",
                              "Valid frame rate denominator range: 0-4294967295."}}) {
        const QString before = C<QLineEdit>(page, r.id)->text();
        uitest::TypeInto(page, r.id, QString::fromLatin1(r.typed));
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << r.typed;
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(r.text));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
        // Puts the old text back, since a refused value stays in its field and would otherwise
        // stop the next row's OK with the wrong box.
        uitest::TypeInto(page, r.id, before);
    }
    // No profile range holds the operator: a zero denominator and a jam at 25:60 are kept
    // as typed.
    uitest::TypeInto(page, CPtpTabProfile_2059::IDC_RATE_NUMERATOR, QStringLiteral("30000"));
    uitest::TypeInto(page, CPtpTabProfile_2059::IDC_RATE_DENOMINATOR, QStringLiteral("0"));
    uitest::TypeInto(page, CPtpTabProfile_2059::IDC_JAM_HOUR, QStringLiteral("25"));
    uitest::TypeInto(page, CPtpTabProfile_2059::IDC_JAM_MINUTE, QStringLiteral("60"));
    C<QCheckBox>(page, CPtpTabProfile_2059::IDC_DROP_FRAME)->click();
    C<QRadioButton>(dlg, CPtpTabProfileDefaults::IDC_SMPTE)->click();
    uitest::MessageBoxRecorder none;
    // No selection tick is run between the click on SMPTE and this call, so OK itself has to take
    // the profile from the radio buttons for the check on SelectedProfile() to hold.
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.SelectedProfile(), kClassicSmpte2059);
    EXPECT_EQ(corva::le32(f.temp.Ptp2059, 0), 30000u);
    EXPECT_EQ(corva::le32(f.temp.Ptp2059, 4), 0u);
    // The answer came with flags 0, so the one click turned drop frame on and nothing else: 0x01.
    EXPECT_EQ(f.temp.Ptp2059[8], 0x01);
    EXPECT_EQ(f.temp.TcGen[62], 25);
    EXPECT_EQ(f.temp.TcGen[63], 60);
}

// A frame box ticked before the device's 2059 values came is the person's choice: OK
// takes it then (the flags nobody touched stay), and the values arriving later leave it.
TEST(ClassicPtpProfiles, AFrameBoxTickedBeforeTheDevicesValuesCameIsStored)
{
    for (bool answered : {false, true}) {
        ProfilesFixture f(0);
        f.temp.Ptp2059[8] = 0x80;  // a flag no box shows
        CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, false);
        uitest::UserDriver user(dlg);
        OpenSmptePage(user, dlg);
        user.Click(CPtpTabProfile_2059::IDC_DROP_FRAME);
        if (answered) {
            // The arriving flags contradict the tick on purpose. Copying them whole onto the page
            // would clear drop frame again.
            Answer2059(*f.live, 25, 1, 0x02);  // colour frame on, drop frame off
            WaitForThe2059Values(dlg, QStringLiteral("25"));
            EXPECT_TRUE(user.Control<QCheckBox>(CPtpTabProfile_2059::IDC_DROP_FRAME)->isChecked())
                << "the values that came later leave the person's tick";
        }
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        // Three sources meet in this byte. Unanswered, it is the hidden 0x80 plus the person's
        // 0x01, giving 0x81; answered, the device's colour frame 0x02 is added, giving 0x83.
        EXPECT_EQ(f.temp.Ptp2059[8], answered ? 0x83 : 0x81) << (answered ? "answered" : "never answered");
    }
}

// "00:00 means there is no Daily Jam": a jam hour or minute the person empties after the
// device's values were shown is stored as 0, not left as it was.
TEST(ClassicPtpProfiles, AJamFieldEmptiedAfterTheValuesWereShownStoresZero)
{
    // Empties one jam field per pass, so the other shows that its value is kept: emptying the hour
    // of 2:30 gives 0 and 30, emptying the minute gives 2 and 0.
    for (int id : {CPtpTabProfile_2059::IDC_JAM_HOUR, CPtpTabProfile_2059::IDC_JAM_MINUTE}) {
        ProfilesFixture f(0);
        f.temp.TcGen[62] = 2;
        f.temp.TcGen[63] = 30;
        CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, false);
        uitest::UserDriver user(dlg);
        OpenSmptePage(user, dlg);
        Answer2059(*f.live, 25, 1, 0);
        // The field must be emptied after the values are on the page. Emptied earlier, it would be
        // a field that had not been filled yet, which is a different case.
        WaitForThe2059Values(dlg, QStringLiteral("25"));
        user.Click(id);
        user.Key(Qt::Key_A, Qt::ControlModifier);
        user.Key(Qt::Key_Delete);
        EXPECT_TRUE(user.Control<QLineEdit>(id)->text().isEmpty());
        user.Ok();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(f.temp.TcGen[62], id == CPtpTabProfile_2059::IDC_JAM_HOUR ? 0 : 2) << id;
        EXPECT_EQ(f.temp.TcGen[63], id == CPtpTabProfile_2059::IDC_JAM_MINUTE ? 0 : 30) << id;
    }
}

// A profile chosen, then at once another tab, before the selection timer's tick (300 ms,
// later still on a busy machine): the tick names the profile in "Profile now in effect" and
// leaves the tab the person chose. The two clicks go in with no turn of the event loop
// between them, so the tick comes after the tab click whatever the machine's speed. A
// profile chosen afterwards on the Select page still brings its own page on the tick.
TEST(ClassicPtpProfiles, ATabChosenBeforeTheSelectionTickStaysShown)
{
    ProfilesFixture f(0);
    CPtpProfilesDlg dlg(nullptr, f.temp, f.live, kClassicNoProfile, false);
    uitest::UserDriver user(dlg);
    QTabBar* bar = dlg.Tabs()->TabBar();
    // Returns the index of the one visible page, -1 if there is none and -2 if there are several.
    // Once it is -2 it stays so, as a further visible page finds a value other than -1.
    const auto shownPage = [&] {
        int shown = -1;
        for (int i = 0; i < CPtpProfilesDlg::kPageCount; ++i)
            if (dlg.Tabs()->GetPage(i)->isVisible())
                shown = shown == -1 ? i : -2;  // -2: more than one page shown
        return shown;
    };
    ASSERT_EQ(bar->currentIndex(), CPtpProfilesDlg::kPageSelect);
    auto* e2e = user.Control<QRadioButton>(CPtpTabProfileDefaults::IDC_E2E);
    QStyleOptionButton option;
    // The style works out the indicator's place from the option's rectangle and state, so these
    // are filled from the real button first. A click at the centre of a wide radio button could
    // miss, as it responds on its indicator and label and not across its full width.
    option.initFrom(e2e);
    const QPoint box = e2e->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, e2e).center();
    QTest::mouseClick(e2e, Qt::LeftButton, {}, box);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(CPtpProfilesDlg::kPage2059).center());
    ASSERT_TRUE(e2e->isChecked());
    ASSERT_EQ(bar->currentIndex(), CPtpProfilesDlg::kPage2059);
    ASSERT_EQ(Now(dlg), QStringLiteral("No Active Profile")) << "the tick came between the clicks";
    // Turns the event loop until the real timer has ticked, so this is where the dialog first
    // handles the chosen profile. The 20 s is an upper limit for slow machines and not a fixed
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(Now(dlg), QStringLiteral("Default End-To-End Profile"), 20000);
    EXPECT_EQ(bar->currentIndex(), CPtpProfilesDlg::kPage2059) << "the tick turned the tabs back";
    EXPECT_EQ(shownPage(), CPtpProfilesDlg::kPage2059);
    // Two selection periods, 600 ms, give the timer room to tick again, which would show a page
    // switch that comes late.
    uitest::Settle(2 * CPtpProfilesDlg::kSelectionMs);
    EXPECT_EQ(bar->currentIndex(), CPtpProfilesDlg::kPage2059) << "a later tick turned the tabs back";

    user.ClickAt(bar, bar->tabRect(CPtpProfilesDlg::kPageSelect).center());
    user.Click(CPtpTabProfileDefaults::IDC_P2P);
    QTRY_COMPARE_WITH_TIMEOUT(Now(dlg), QStringLiteral("Default Peer-To-Peer Profile"), 20000);
    EXPECT_EQ(bar->currentIndex(), CPtpProfilesDlg::kPageP2p);
    EXPECT_EQ(shownPage(), CPtpProfilesDlg::kPageP2p);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.SelectedProfile(), kClassicDefaultP2p);
    // The fixture's sync 0 and announce 1 fit the chosen profiles, so nothing asked for defaults.
    EXPECT_FALSE(dlg.DefaultsRequested());
}

// Follows a choice made in the profiles dialog back to the main one: SMPTE is chosen, its defaults
// are requested and both dialogs' data meet in Private(). Identifier, domain, intervals and the
// visible domain field must then agree.
TEST(ClassicPtpDialog, TheProfilesDialogsChoiceWritesTheIdentifierAndTheProfilesDefaults)
{
    auto live = Clock();
    live->MiscCfg[mp::kLogSync] = static_cast<uint8_t>(-3);
    Answer2059(*live, 25, 1, 0);
    CPtpDlg dlg(nullptr, *live, live, false);
    {
        uitest::MessageBoxRecorder boxes;  // sync -3 lies outside E2E's range: no box at opening
        dlg.EnsureInit();
    }
    uitest::MessageBoxRecorder boxes;  // none: SMPTE fits the port
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        // A cast to a reference throws if some other dialog turns up, so the script cannot go on
        // with the wrong window.
        auto& profiles = dynamic_cast<CPtpProfilesDlg&>(d);
        C<QRadioButton>(profiles, CPtpTabProfileDefaults::IDC_SMPTE)->click();
        // The order matters: the selection tick puts SMPTE in effect and the second tick brings in
        // the device's 2059 values, so the defaults button acts on a settled page.
        profiles.OnTimer(CPtpProfilesDlg::kTimerSelection);
        profiles.OnTimer(CPtpProfilesDlg::kTimerRead2059);
        C<QPushButton>(profiles, CPtpProfilesDlg::IDC_SET_DEFAULTS)->click();
        return uitest::ModalScript::Accept(d);
    });
    C<QPushButton>(dlg, CPtpDlg::IDC_PROFILES)->click();
    const auto& misc = dlg.Private().MiscCfg;
    const std::array<uint8_t, 6> smpte = {0x68, 0x97, 0xE8, 0x00, 0x01, 0x00};
    EXPECT_TRUE(std::equal(smpte.begin(), smpte.end(), misc.begin() + mp::kProfileId));
    // Clock() starts with domain 4, so 127 can have come only from the SMPTE profile's defaults.
    EXPECT_EQ(misc[mp::kDomain], 127);
    EXPECT_EQ(static_cast<int8_t>(misc[mp::kLogAnnounce]), -2);
    EXPECT_EQ(static_cast<int8_t>(misc[mp::kLogSync]), -3);
    EXPECT_EQ(misc[mp::kPriority1], 128);
    EXPECT_EQ(C<QLineEdit>(dlg, CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("127"));
    // The limits for the delay request follow the profile now in effect: -3 to 2, or 1/8 s to 4 s.
    EXPECT_EQ(ClassicPtp().Current()->delayRequestMin, -3);
    EXPECT_EQ(ClassicPtp().Current()->delayRequestMax, 2);
    EXPECT_EQ(corva::le32(dlg.Private().Ptp2059, 0), 25u);
}

// A device whose profile identifier no entry names, opened after one under the SMPTE
// profile: its profiles window says that no known profile is in effect and checks no
// profile; "Set Selected Profile To Defaults" with none selected sets nothing and says so;
// with "Delay Request-Response E2E" chosen it sets that profile's identifier and defaults,
// not the SMPTE profile's.
TEST(ClassicPtpDialog, AnUnnamedProfileShowsNoKnownProfileAndSetsTheDefaultsOfTheOneChosen)
{
    {
        auto smpte = Clock();
        const std::array<uint8_t, 6> id = {0x68, 0x97, 0xE8, 0x00, 0x01, 0x00};
        std::copy(id.begin(), id.end(), smpte->MiscCfg.begin() + mp::kProfileId);
        CPtpDlg before(nullptr, *smpte, smpte, false);
        uitest::UserDriver user(before);
        // Opening is enough to leave SMPTE in the shared ClassicPtp() state, and Cancel does not
        // undo that. The second dialog must not fall back on this leftover.
        user.Cancel();
    }
    auto live = Clock();
    const std::array<uint8_t, 6> unnamed = {0x42, 0x00, 0x00, 0x7F, 0x7F, 0x7F};
    std::copy(unnamed.begin(), unnamed.end(), live->MiscCfg.begin() + mp::kProfileId);
    Answer2059(*live, 25, 1, 0);
    CPtpDlg dlg(nullptr, *live, live, false);
    uitest::MessageBoxRecorder boxes;
    // One recorder serves the rest of the test, so its count grows: 3 boxes after the first visit
    // to the profiles and 4 after the second.
    boxes.Expect(uikit::IDOK);  // "Undefined Profile" at opening
    uitest::UserDriver user(dlg);
    const auto radios = {CPtpTabProfileDefaults::IDC_NO_PROFILE, CPtpTabProfileDefaults::IDC_E2E,
                         CPtpTabProfileDefaults::IDC_P2P, CPtpTabProfileDefaults::IDC_SMPTE,
                         CPtpTabProfileDefaults::IDC_AES67};
    {
        uitest::ModalScript script;
        boxes.Expect(uikit::IDOK);  // "Unknown profile" at the profiles' opening
        boxes.Expect(uikit::IDOK);  // defaults asked with no profile selected
        script.Then(uitest::Driven([&](uitest::UserDriver& profiles) {
            EXPECT_EQ(profiles.Control<QLineEdit>(CPtpProfilesDlg::IDC_PROFILE_NOW)->text(),
                      QStringLiteral("Unknown Profile"));
            for (int radio : radios)
                EXPECT_FALSE(profiles.Control<QRadioButton>(radio)->isChecked()) << radio;
            profiles.Click(CPtpProfilesDlg::IDC_SET_DEFAULTS);
            // Three selection periods, 900 ms, let the real timer run with no radio button
            // checked, so the test also covers what a tick does in that state.
            uitest::Settle(3 * CPtpProfilesDlg::kSelectionMs);
            profiles.Ok();
        }));
        user.Click(CPtpDlg::IDC_PROFILES);
    }
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Unknown profile"));
    EXPECT_EQ(boxes.Boxes()[2].title, QStringLiteral("Set Selected Profile To Defaults"));
    EXPECT_EQ(boxes.Boxes()[2].text, QStringLiteral("No profile is selected.  Choose on the \"Select Profile\" page "
                                                    "the profile whose defaults are to be set."));
    EXPECT_EQ(dlg.Private().MiscCfg, live->MiscCfg) << "no defaults were set, the identifier stays";
    {
        uitest::ModalScript script;
        boxes.Expect(uikit::IDOK);  // "Unknown profile" again: the record still names none
        script.Then(uitest::Driven([&](uitest::UserDriver& profiles) {
            profiles.Click(CPtpTabProfileDefaults::IDC_E2E);
            // The tick has to run before the defaults are requested: it puts E2E in effect, as the
            // line checked next shows.
            uitest::Settle(3 * CPtpProfilesDlg::kSelectionMs);
            EXPECT_EQ(profiles.Control<QLineEdit>(CPtpProfilesDlg::IDC_PROFILE_NOW)->text(),
                      QStringLiteral("Default End-To-End Profile"));
            profiles.Click(CPtpProfilesDlg::IDC_SET_DEFAULTS);
            profiles.Ok();
        }));
        user.Click(CPtpDlg::IDC_PROFILES);
    }
    // One more box than before, the one at opening. Choosing E2E and asking for its defaults
    // raised none.
    EXPECT_EQ(boxes.Boxes().size(), 4u);
    const auto& misc = dlg.Private().MiscCfg;
    EXPECT_TRUE(std::equal(ptptest::kE2e.begin(), ptptest::kE2e.end(), misc.begin() + mp::kProfileId));
    EXPECT_EQ(misc[mp::kDomain], 0) << "the E2E profile's default domain, not the SMPTE profile's 127";
    EXPECT_EQ(static_cast<int8_t>(misc[mp::kLogAnnounce]), 1);
    EXPECT_EQ(static_cast<int8_t>(misc[mp::kLogSync]), 0);
    // Clock() holds 129 here, so 128 shows that the defaults reached a value the profile choice
    // alone would not change.
    EXPECT_EQ(misc[mp::kPriority2], 128);
    EXPECT_EQ(user.Control<QLineEdit>(CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("0"));
    user.Cancel();
}

// The profiles dialog closed with OK before its selection timer first ran hands back the
// interoperability the device holds, so the interval ranges stay those of the AES67 -
// SMPTE 2059-2 combination: an announce interval of 1/4, which SMPTE alone would take, is
// refused.
TEST(ClassicPtpDialog, AProfilesOkBeforeTheirTimerKeepsTheInteroperabilityRanges)
{
    auto live = Clock();
    const std::array<uint8_t, 6> smpte = {0x68, 0x97, 0xE8, 0x00, 0x01, 0x00};
    std::copy(smpte.begin(), smpte.end(), live->MiscCfg.begin() + mp::kProfileId);
    live->MiscCfg[mp::kInterop] = 1;
    // Sync -3 suits the SMPTE profile, so of the two intervals it is the announce choice below
    // that is put to the test.
    live->MiscCfg[mp::kLogSync] = static_cast<uint8_t>(-3);
    Answer2059(*live, 25, 1, 0);
    CPtpDlg dlg(nullptr, *live, live, false);
    uitest::UserDriver user(dlg);
    {
        uitest::ModalScript script;
        // The script presses OK as its first act, which leaves the 300 ms selection timer no time
        // to copy the flag from the page.
        script.Then(uitest::Driven([](uitest::UserDriver& profiles) { profiles.Ok(); }));
        user.Click(CPtpDlg::IDC_PROFILES);
    }
    EXPECT_EQ(dlg.Private().MiscCfg[mp::kInterop], 1);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        // Row 3 is 3 - 5 = -2. With the flag kept the range is 1 to 2 s, so 1/4 s brings the box;
        // had the flag been lost on the way back, SMPTE's own range would have let it through.
        user.ChooseComboRow(CPtpDlg::IDC_ANNOUNCE_INTERVAL, 3);  // "1/4"
        user.Tab();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Allowed range is 1 to 2"));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Announce Interval - Out Of Range:"));
    }
    user.Cancel();
}
