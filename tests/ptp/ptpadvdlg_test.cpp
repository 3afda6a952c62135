// The PTP data-set viewers offscreen, driven by control id: the newer viewer's status and
// foreign-master rounds (answers handed in as the reply thread hands them), the port
// page's explanations and profile ranges, the OK's refusals and what it stores, the older
// viewer's fetch of an entry, and the classic PTP dialog's Advanced button.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "log_capture.h"
#include "ptpclassic_clock.h"
#include "trawlmark/ptp/ptpadvdlg.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpdspages.h"
#include "type_into.h"
#include "not_cut.h"
#include "uikit_script.h"
#include "user_input.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"

using namespace reference;
using namespace reference::dsid;
namespace mp = reference::miscptp;
using Device = CTzk1000NetAppliance;

namespace {

// The classic PTP dialog tests' clock with three foreign masters and the marker (so that
// firmware below 5.6 lets its settings be edited).
std::shared_ptr<Device> Clock(std::array<uint8_t, 3> firmware = {5, 22, 4})
{
    auto d = ptptest::Clock(firmware);
    auto& m = d->MiscCfg;
    // The viewer's selector gets one entry for each foreign master counted here, so this 3 is what
    // the selector counts further down expect, and why index 2 is the last one the tests can
    // choose.
    m[dsmisc::kForeignMasterCount] = 3;
    const uint8_t marker[] = {0xE1, 0xCD, 0x56, 0x3E};
    std::copy(std::begin(marker), std::end(marker), m.begin() + mp::kMarker);
    m[dsmisc::kMasterUtcOffset] = 37;
    return d;
}

// The viewer's own copy of `live`, as the classic PTP dialog makes it.
std::unique_ptr<Device> CopyOf(const Device& live)
{
    // A failed copy is recorded as a test failure but the device is still returned, so the calling
    // test runs on with whatever the copy holds.
    auto copy = std::make_unique<Device>(64);
    EXPECT_TRUE(copy->CopyConfiguration(live));
    return copy;
}

// The page has to be given because the pages reuse control ids: kField1557 is the domain on the
// default page, the port state on the port page and the offset from master on the older viewer's
// current page.
QString Text(QWidget* page, int id)
{
    return uikit::FindControl<QLineEdit>(page, id)->text();
}

// The explanations beside the port page's intervals are labels, not line edits, so Text cannot
// read them.
QString Note(QWidget* page, int id)
{
    return uikit::FindControl<QLabel>(page, id)->text();
}

// Typing does not leave the field. A range check that runs on leaving needs a call of Leave
// afterwards; without one the typed text reaches OK unchecked by the page.
void Type(QWidget* page, int id, const QString& text)
{
    uitest::TypeInto(*static_cast<QDialog*>(page), id, text);
}

// Hands the control a focus-out event directly, so no real focus or window activation is needed.
// sendEvent returns after the handler has run, so a message box the handler opens must have its
// recorder in place before this call.
void Leave(QWidget* page, int id)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(uikit::FindControl<QWidget>(page, id), &out);
}

// The reply thread's part: the record stored, the waiters of its id woken.
void Answer(Device& live, uint16_t key, const std::function<void(Device&)>& store)
{
    // The record is stored before the waiters are woken, so that whoever wakes finds the new
    // values and not the previous ones.
    store(live);
    SignalReplyWaiters(live.ReplyWaiters, key);
}

// Counts the requests for a record that still wait for an answer. A request the viewer has given
// up on stays in the count, which is how the tests see a repeated request: 1 becomes 2 after a
// silence, while an answered one drops out.
size_t Waiting(Device& live, uint16_t key)
{
    return live.ReplyWaiters[key].WaiterCount();
}

}  // namespace

// The timer handlers are called by hand, so the test decides how many silent ticks pass and in
// which order answers and ticks come, without waiting in real time.
TEST(PtpAdvViewer, EachStatusAnswerIsShownAndTwoSilentTicksBlankTheLiveFieldsOnly)
{
    const size_t mark = testlog::Mark();
    auto live = Clock();
    auto copy = CopyOf(*live);
    CPtpAdvDlg dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    EXPECT_EQ(Waiting(*live, Device::kKeyPtpStatus), 1u) << "status asked at opening";
    EXPECT_EQ(Text(dlg.DefaultPage(), kField1557), QStringLiteral("4"));
    EXPECT_TRUE(dlg.Selector()->isHidden());
    EXPECT_EQ(dlg.Selector()->count(), 3);

    Answer(*live, Device::kKeyPtpStatus, [](Device& d) {
        // State 9 is shown as SLAVE, and the 6 handed in at the end as MASTER.
        d.PtpStatus[dsstatus::kPortState] = 9;
        d.PtpStatus[dsstatus::kCurrent] = 2;
        // The interval is a signed power of two kept in an unsigned byte: -2 is stored as 0xFE and
        // explained as 2exp(-2) = 1/4 seconds.
        d.PtpStatus[dsstatus::kLogMinDelayRequest] = static_cast<uint8_t>(-2);
    });
    // Storing the answer changes nothing on the pages by itself; it is this tick that finds the
    // answer, fills the fields and sends the next request.
    dlg.OnTimer(CPtpAdvDlg::kTimerStatus);
    EXPECT_EQ(Text(dlg.CurrentPage(), kField1424), QStringLiteral("2"));
    EXPECT_EQ(Text(dlg.PortPage(), kField1557), QStringLiteral("SLAVE"));
    EXPECT_EQ(Note(dlg.PortPage(), kDelayRequestNote), QStringLiteral("2exp(-2) = 1/4 seconds"));
    EXPECT_EQ(Waiting(*live, Device::kKeyPtpStatus), 1u) << "asked again once shown";

    // The silence is counted from the last answer shown, so this is the first silent tick and the
    // one below the second, which blanks the fields.
    dlg.OnTimer(CPtpAdvDlg::kTimerStatusTimeout);
    EXPECT_EQ(Text(dlg.PortPage(), kField1557), QStringLiteral("SLAVE")) << "one silent tick is not enough";
    EXPECT_FALSE(testlog::HasLine(mark, "timeout waiting to receive PTP status update"));
    dlg.OnTimer(CPtpAdvDlg::kTimerStatusTimeout);
    for (int id : {kField1424, kField1557, kMeanPathDelay})
        EXPECT_EQ(Text(dlg.CurrentPage(), id), QString()) << id;
    EXPECT_EQ(Text(dlg.PortPage(), kField1557), QString());
    EXPECT_EQ(Text(dlg.DefaultPage(), kClass), QString());
    EXPECT_TRUE(testlog::HasLine(mark, "timeout waiting to receive PTP status update"));
    // The request that got no answer is still counted, so the repeated one makes two.
    EXPECT_EQ(Waiting(*live, Device::kKeyPtpStatus), 2u) << "asked again after the silence";
    // The editable fields and the when-master values stay as they were.
    EXPECT_EQ(Text(dlg.DefaultPage(), kField1557), QStringLiteral("4"));
    EXPECT_TRUE(dlg.DefaultPage()->IsTrue(kTwoStepTrue));
    EXPECT_EQ(Text(dlg.PortPage(), kLogSync), QStringLiteral("0"));
    EXPECT_EQ(Text(dlg.TimePropertiesPage(), kMasterUtcOffset), QStringLiteral("37"));

    Answer(*live, Device::kKeyPtpStatus, [](Device& d) { d.PtpStatus[dsstatus::kPortState] = 6; });
    dlg.OnTimer(CPtpAdvDlg::kTimerStatus);
    EXPECT_EQ(Text(dlg.PortPage(), kField1557), QStringLiteral("MASTER")) << "a later answer fills them again";
    dlg.reject();
}

// Follows one entry through the whole round: chosen on its tab, asked for on a tick, shown on a
// later tick, then asked for again when the answer stays out.
TEST(PtpAdvViewer, TheChosenForeignMasterIsAskedForShownAndAskedAgainAfterSixTries)
{
    const size_t mark = testlog::Mark();
    auto live = Clock();
    auto copy = CopyOf(*live);
    CPtpAdvDlg dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    dlg.Tabs()->ActivatePage(CPtpAdvDlgBase::kPageFmds);
    dlg.OnTabClick(CPtpAdvDlgBase::kPageFmds);
    EXPECT_FALSE(dlg.Selector()->isHidden());
    dlg.Selector()->setCurrentIndex(2);
    // Choosing the entry only sets the index; the request is expected after this tick, and
    // ChosenIndex then names the entry it was made for.
    dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_EQ(Waiting(*live, Device::kKeyRecord8016), 1u);
    EXPECT_EQ(dlg.ChosenIndex(), 2u);
    Answer(*live, Device::kKeyRecord8016, [](Device& d) {
        // Byte 0 is the status, 1 marking a valid entry. The eight identity bytes, two port bytes
        // and one message count that follow put priority 1 at byte 12, shown here as 77.
        d.Record8016[0] = 1;
        d.Record8016[12] = 77;
    });
    dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_EQ(Text(dlg.FmdsPage(), kFmdsIndex), QStringLiteral("2"));
    EXPECT_EQ(Text(dlg.FmdsPage(), kField1338), QStringLiteral("77"));

    // No answer: six ticks, a log line, then the next tick asks again.
    dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_EQ(Waiting(*live, Device::kKeyRecord8016), 1u);
    // Together with the tick above these make six without an answer, which brings the log line.
    // The repeated request comes with the seventh tick and not with the sixth.
    for (int i = 0; i < 5; ++i)
        dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_TRUE(testlog::HasLine(mark, "timeout waiting to receive PTP FMDS index 2"));
    dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_EQ(Waiting(*live, Device::kKeyRecord8016), 2u);
    dlg.reject();
}

// Either viewer, shown, its tabs clicked one by one as a person does: the window keeps its
// size and the tab row, OK and Cancel stay where they are (the foreign-master selector
// that only its tab shows has its room on every tab), and the selector's caption is whole.
template <class Viewer>
void ExpectTabsKeepTheLayout(const char* what)
{
    SCOPED_TRACE(what);
    // Both viewers run over the same default 5.22.4 clock here: the template argument picks the
    // viewer, not the firmware, so the text in `what` only labels the trace.
    auto live = Clock();
    auto copy = CopyOf(*live);
    Viewer dlg(nullptr, *copy, live);
    uitest::UserDriver user(dlg);
    QTabBar* bar = dlg.Tabs()->TabBar();
    QWidget* ok = uikit::FindControl<QWidget>(&dlg, uikit::IDC_OK);
    QWidget* cancel = uikit::FindControl<QWidget>(&dlg, uikit::IDC_CANCEL);
    // In this helper a failed assertion returns from the helper alone, so the test still goes on
    // to the other viewer.
    ASSERT_TRUE(ok && cancel);
    // Positions are taken relative to the dialog, so a control nested in a moving parent is
    // caught, while a move of the whole window on the screen does not matter.
    const auto where = [&](QWidget* w) { return QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()); };
    const QSize size = dlg.size();
    // Taken before the first click, so that even a shift caused by the first tab change shows up
    // against these values.
    const QRect barAt = where(bar), okAt = where(ok), cancelAt = where(cancel);
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        user.ClickAt(bar, bar->tabRect(i).center());
        EXPECT_EQ(bar->currentIndex(), i);
        EXPECT_EQ(dlg.size(), size);
        EXPECT_EQ(where(bar), barAt);
        EXPECT_EQ(where(ok), okAt);
        EXPECT_EQ(where(cancel), cancelAt);
        // isVisible is true only when the parents are shown too, so this check depends on the
        // dialog being on screen; the tests that never show it ask isHidden instead.
        EXPECT_EQ(dlg.Selector()->isVisible(), i == CPtpAdvDlgBase::kPageFmds);
    }
    // The loop ends on the last tab, whichever that is. The selector's caption is visible on the
    // foreign-master tab, so that tab is chosen again before the caption is measured.
    user.ClickAt(bar, bar->tabRect(CPtpAdvDlgBase::kPageFmds).center());
    EXPECT_TRUE(uitest::ShowsWholeText(uikit::FindControl<QLabel>(&dlg, CPtpAdvDlgBase::IDC_FMDS_LABEL)));
    uitest::SaveShot(dlg, QStringLiteral("ptp_advanced_fmds"));
    user.Cancel();
}

TEST(PtpAdvViewer, ChoosingATabNeitherGrowsTheWindowNorMovesItsButtons)
{
    ExpectTabsKeepTheLayout<CPtpAdvDlg>("firmware 5.10 and later");
    ExpectTabsKeepTheLayout<CPtpAdvDlg_OLD>("older firmware");
}

TEST(PtpAdvViewer, ACancelledPasswordPromptAsksForNoForeignMaster)
{
    auto live = Clock();
    // Set before the viewer is opened, because the password prompt comes up during EnsureInit.
    live->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    auto copy = CopyOf(*live);
    CPtpAdvDlg dlg(nullptr, *copy, live);
    {
        // The prompt is modal and opens inside EnsureInit, so the script that cancels it must be
        // waiting before that call.
        uitest::ModalScript script;
        script.Then([](QDialog& prompt) { return uitest::ModalScript::Reject(prompt); });
        dlg.EnsureInit();
    }
    for (int i = 0; i < 3; ++i)
        dlg.OnTimer(CPtpAdvDlg::kTimerFmds);
    EXPECT_EQ(Waiting(*live, Device::kKeyRecord8016), 0u);
    EXPECT_EQ(Waiting(*live, Device::kKeyPtpStatus), 1u) << "the status needs no password";
    dlg.reject();
}

TEST(PtpAdvViewer, PortPageExplainsIntervalsAndKeepsThemInsideTheProfilesRanges)
{
    // The two versions sit on either side of the limit: 5.22.4 checks the ranges, 5.22.3 does not.
    // The explanations are expected from both.
    for (std::array<uint8_t, 3> firmware : {std::array<uint8_t, 3>{5, 22, 4}, std::array<uint8_t, 3>{5, 22, 3}}) {
        auto live = Clock(firmware);
        live->MiscCfg[mp::kLogSync] = static_cast<uint8_t>(-3);
        auto copy = CopyOf(*live);
        // The profile state is shared by the whole program and outlives a test, so it is set again
        // here, and before the viewer is built, to keep an earlier test's profile from deciding
        // the ranges.
        ClassicPtp().interop = false;
        ClassicPtp().InitRestrictions(-3);
        ClassicPtp().ChooseRestriction(kClassicSmpte2059);
        CPtpAdvDlg dlg(nullptr, *copy, live);
        dlg.EnsureInit();
        QWidget* port = dlg.PortPage();
        EXPECT_EQ(Note(port, kSyncNote), QStringLiteral("2exp(-3) = 1/8 seconds"));
        Type(port, kLogSync, QStringLiteral("4"));
        // The explanation follows the typing, even for a 4 that lies outside the profile's range;
        // the range is not checked until the field is left.
        EXPECT_EQ(Note(port, kSyncNote), QStringLiteral("2exp(4) = 16 seconds"));
        Type(port, kLogSync, QStringLiteral("0"));
        const bool checks = firmware[2] == 4;
        {
            uitest::MessageBoxRecorder boxes;
            // A box is announced only for the firmware that checks; the older one must open none.
            if (checks)
                boxes.Expect(uikit::IDOK);
            Leave(port, kLogSync);
            if (!checks) {
                EXPECT_TRUE(boxes.Boxes().empty()) << "no range checks below 5.22.4";
                dlg.reject();
                continue;
            }
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Allowed range is -5 to -1"));
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Out Of Range:"));
        }
        // Neither 4 nor 0 was accepted, so the text goes back to the device's own -3.
        EXPECT_EQ(Text(port, kLogSync), QStringLiteral("-3")) << "the last accepted text is back";
        Type(port, kLogSync, QStringLiteral("-4"));
        Leave(port, kLogSync);
        // An accepted sync interval moves the delay-request range along with it: the lower bound
        // is the interval itself and the upper one lies 5 above, so -4 gives -4 to 1.
        EXPECT_EQ(ClassicPtp().Current()->delayRequestMin, -4);
        EXPECT_EQ(ClassicPtp().Current()->delayRequestMax, 1);
        // 2 lies just above the range that the sync interval of -4 has set, so this refusal shows
        // that the moved bounds hold for the peer-delay field too.
        Type(port, kLogMinPdelayRequest, QStringLiteral("2"));
        {
            uitest::MessageBoxRecorder boxes;
            boxes.Expect(uikit::IDOK);
            Leave(port, kLogMinPdelayRequest);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Allowed range is -4 to 1"));
        }
        dlg.reject();
    }
}

// A port field nobody typed into holds the device's value: leaving it checks nothing, even
// a receipt time-out of 0 under a profile that asks 2 to 10. A typed entry the range
// refuses and puts back to what the field showed at opening is no entry: OK keeps the
// record byte for byte.
TEST(PtpAdvViewer, OnlyTypedIntervalsAreRangeCheckedAndAPutBackEntryIsNone)
{
    auto live = Clock();
    live->MiscCfg[mp::kAnnounceReceiptTimeout] = 0;
    live->MiscCfg[mp::kLogAnnounce] = 1;
    auto copy = CopyOf(*live);
    ClassicPtp().interop = false;
    ClassicPtp().InitRestrictions(static_cast<int8_t>(live->MiscCfg[mp::kLogSync]));
    ClassicPtp().ChooseRestriction(kClassicDefaultE2e);
    CPtpAdvDlg dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    QWidget* port = dlg.PortPage();
    {
        uitest::MessageBoxRecorder boxes;
        // Nothing was typed, so the 0 stays unchecked although the profile would refuse it as an
        // entry.
        Leave(port, kReceiptTimeout);
        EXPECT_TRUE(boxes.Boxes().empty()) << "the device's time-out was checked";
    }
    Type(port, kLogAnnounce, QStringLiteral("9"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        Leave(port, kLogAnnounce);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Allowed range is 0 to 4"));
    }
    EXPECT_EQ(Text(port, kLogAnnounce), QStringLiteral("1"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The whole record is compared, so the time-out of 0 must have survived OK as well as the
    // announce interval put back to 1.
    EXPECT_EQ(copy->MiscCfg, live->MiscCfg);
}

TEST(PtpAdvViewer, OkRefusesAnEntryAndStoresTheCheckedOnes)
{
    auto live = Clock();
    auto copy = CopyOf(*live);
    // With no current profile the profile's ranges are out of play, and OK's own range of -5 to 5
    // is what refuses the 6.
    ClassicPtp().current.reset();
    CPtpAdvDlg dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    Type(dlg.DefaultPage(), kField1557, QStringLiteral("9"));
    // The field is not left after typing, so the entry is first judged by OK.
    Type(dlg.PortPage(), kLogAnnounce, QStringLiteral("6"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Log Announce Interval entry is invalid. Valid range is -5 to 5."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    }
    // OK stores the fields one after the other and stops at the refused one, so the copy already
    // holds the new domain while the dialog is still open. The live device is not what it writes
    // to.
    EXPECT_EQ(copy->MiscCfg[mp::kDomain], 9) << "stored before the refused entry";
    EXPECT_EQ(copy->MiscCfg[mp::kLogAnnounce], 1);
    Type(dlg.PortPage(), kLogAnnounce, QStringLiteral("-2"));
    Type(dlg.TimePropertiesPage(), kMasterUtcOffset, QStringLiteral("18"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(static_cast<int8_t>(copy->MiscCfg[mp::kLogAnnounce]), -2);
    EXPECT_EQ(copy->MiscCfg[dsmisc::kMasterUtcOffset], 18);
}

TEST(PtpAdvOldViewer, ShowsTheRecordsValuesAndAcceptsAPdelayOfMinus128)
{
    auto live = Clock({5, 5, 0});
    live->MiscCfg[dsmisc::kPortState] = 0;
    // The offset is read low byte first: FE FF FF FF is -2 as a signed 32-bit number.
    live->MiscCfg[dsmisc::kCurrent + 2] = 0xFE;  // offset from master: a negative number
    for (int i = 3; i < 6; ++i)
        live->MiscCfg[dsmisc::kCurrent + i] = 0xFF;
    auto copy = CopyOf(*live);
    CPtpAdvDlg_OLD dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    EXPECT_EQ(Text(dlg.PortPage(), kField1557), QStringLiteral("UNKOWN_STATE"));
    EXPECT_EQ(Text(dlg.CurrentPage(), kField1557), QStringLiteral("-2"));
    EXPECT_EQ(uikit::FindControl<QComboBox>(dlg.FmdsPage(), kFmdsSelector)->count(), 3);
    // -128 is the lowest value a signed byte can hold, and this viewer takes it without a box.
    Type(dlg.PortPage(), kLogMinPdelayRequest, QStringLiteral("-128"));
    Type(dlg.DefaultPage(), kField1338, QStringLiteral("300"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Priority 1 is invalid. Must be 0-255. Change not accepted"));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("User Entry Error"));
    }
    Type(dlg.DefaultPage(), kField1338, QStringLiteral("30"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(static_cast<int8_t>(copy->MiscCfg[mp::kLogMinPdelayRequest]), -128);
    EXPECT_EQ(copy->MiscCfg[mp::kPriority1], 30);
}

TEST(PtpAdvOldViewer, ChoosingAnEntryClearsTheLiveStatusAndShowsTheEntryThatArrives)
{
    auto live = Clock({5, 5, 0});
    live->Record8016[0] = 1;  // an earlier entry, still marked valid
    live->Record8016[12] = 11;
    auto copy = CopyOf(*live);
    CPtpAdvDlg_OLD dlg(nullptr, *copy, live);
    dlg.EnsureInit();
    EXPECT_EQ(Text(dlg.FmdsPage(), kField1338), QStringLiteral("11"));
    // The shot can fire only once events are processed, which happens while OnSelChangeFmds waits
    // for the entry. The record is changed under the device's mutex because the waiting viewer
    // reads the same record.
    QTimer::singleShot(300, [&live] {
        std::lock_guard<corva::RecursiveTimedMutex> lock(live->Mutex);
        live->Record8016[0] = 1;
        live->Record8016[12] = 22;
    });
    // Setting the index from code does not emit the combo box's activated signal, so the handler
    // is called by hand on the next line.
    dlg.Selector()->setCurrentIndex(1);
    dlg.OnSelChangeFmds(1);
    EXPECT_EQ(Text(dlg.FmdsPage(), kField1338), QStringLiteral("22")) << "the stale entry was not taken for the answer";
    EXPECT_EQ(uikit::FindControl<QComboBox>(dlg.FmdsPage(), kFmdsSelector)->currentIndex(), 1);

    // The same entry again: nothing happens. A failure status ends the wait with the box.
    dlg.OnSelChangeFmds(1);
    QTimer::singleShot(200, [&live] {
        std::lock_guard<corva::RecursiveTimedMutex> lock(live->Mutex);
        live->Record8016[0] = 2;
    });
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // The status of 2 arrives during this wait and ends it at once, so the box comes without the
    // full time-out having to pass.
    dlg.OnSelChangeFmds(2);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unexpected error retrieving FMDS data set."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Get FMDS Data"));
    EXPECT_EQ(Text(dlg.FmdsPage(), kField1338), QStringLiteral(" ")) << "the page stays blank";
    dlg.reject();
}

// ---- the classic PTP dialog's button ----

TEST(ClassicPtpAdvanced, TheViewerShowsWhatWasTypedAndItsOkComesBack)
{
    for (std::array<uint8_t, 3> firmware : {std::array<uint8_t, 3>{5, 22, 4}, std::array<uint8_t, 3>{5, 5, 0}}) {
        // The second version number picks the viewer: 5.5.0 must open the older class and 5.22.4
        // the newer one.
        const bool older = firmware[1] == 5;
        auto live = Clock(firmware);
        CPtpDlg dlg(nullptr, *live, live, false);
        dlg.EnsureInit();
        auto* advanced = uitest::ControlIn<QPushButton>(dlg, CPtpDlg::IDC_ADVANCED);
        EXPECT_FALSE(advanced->isHidden());
        // The domain is typed but not confirmed with OK, so the viewer can show 9 only if the
        // button stores the dialog's fields before copying the record.
        uitest::TypeInto(dlg, CPtpDlg::IDC_DOMAIN, QStringLiteral("9"));
        uitest::ModalScript script;
        script.Then([older](QDialog& d) {
            auto* viewer = dynamic_cast<CPtpAdvDlgBase*>(&d);
            EXPECT_NE(viewer, nullptr);
            EXPECT_EQ(dynamic_cast<CPtpAdvDlg_OLD*>(&d) != nullptr, older);
            EXPECT_EQ(Text(viewer->DefaultPage(), kField1557), QStringLiteral("9")) << "stored before the copy";
            Type(viewer->DefaultPage(), kField1338, QStringLiteral("10"));
            return uitest::ModalScript::Accept(d);
        });
        // The click returns only when the viewer has closed, so its script is queued beforehand
        // and the results can be checked straight after.
        advanced->click();
        EXPECT_EQ(dlg.Private().MiscCfg[mp::kPriority1], 10);
        EXPECT_EQ(dlg.Private().MiscCfg[mp::kDomain], 9);
        // The viewer's value must reach the control as well as the record, since the dialog still
        // shows its own fields.
        EXPECT_EQ(uitest::ControlIn<QLineEdit>(dlg, CPtpDlg::IDC_PRIORITY1)->text(), QStringLiteral("10"));
        dlg.reject();
    }
}

TEST(ClassicPtpAdvanced, CancelPutsTheDelayRequestBoundsBack)
{
    auto live = Clock();
    // A sync interval of -1 gives delay-request bounds of -1 to 4, the values expected back after
    // Cancel.
    live->MiscCfg[mp::kLogSync] = static_cast<uint8_t>(-1);
    CPtpDlg dlg(nullptr, *live, live, false);
    dlg.EnsureInit();
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        auto& viewer = dynamic_cast<CPtpAdvDlg&>(d);
        Type(viewer.PortPage(), kLogSync, QStringLiteral("1"));
        // Leaving the field changes the shared bounds at once, while the viewer is still open, so
        // Cancel has something to undo outside the viewer's own copy.
        Leave(viewer.PortPage(), kLogSync);  // inside E2E's -1..1
        EXPECT_EQ(ClassicPtp().restrictions[static_cast<size_t>(RestrictionKind::Smpte)].delayRequestMin, 1);
        return uitest::ModalScript::Reject(d);
    });
    uitest::ControlIn<QPushButton>(dlg, CPtpDlg::IDC_ADVANCED)->click();
    // The bounds live in the shared profile state and not in the record, so dropping the viewer's
    // copy would not restore them; they are checked apart from the sync interval.
    const auto& smpte = ClassicPtp().restrictions[static_cast<size_t>(RestrictionKind::Smpte)];
    EXPECT_EQ(smpte.delayRequestMin, -1);
    EXPECT_EQ(smpte.delayRequestMax, 4);
    EXPECT_EQ(static_cast<int8_t>(dlg.Private().MiscCfg[mp::kLogSync]), -1);
    dlg.reject();
}
