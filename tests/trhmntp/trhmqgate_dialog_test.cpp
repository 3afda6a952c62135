// The Quillgate dialog offscreen: the pages offered by the installed options, a choice
// refilling its page, the error of an invalid port, Apply enabled by the 250 ms timer only
// while the block differs and nothing is being verified, what Apply leaves in the working
// copy after Cancel, and the jam hour that the port cannot take.
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include "corvalink/tarnholm.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/sectionapply.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"
#include "uikit/actedfields.h"
#include "trawlmark/verification/verification.h"
#include "type_into.h"
#include "user_input.h"
#include "uikit_script.h"

namespace {

using namespace reference;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Tab = CTrhmQgateTabDlg;

// A live device whose four ports hold None, IRIG-B00x, SMPTE 29.97 drop frame and video.
std::shared_ptr<CTarnholmNetAppliance> Live(uint8_t options)
{
    auto d = std::make_shared<CTarnholmNetAppliance>(2072);
    d->DeviceName = "master ref";
    d->MacAddress = {2, 0x51, 9, 8, 7, 6};
    // The short id is computed from the address bytes, so the address has to be set first.
    d->ShortId = CNetAppliance::ShortIdOf(d->MacAddress.data());
    d->NewerPlatformFlag = 1;
    d->TarnholmOptions[0] = options;
    // Index i of a row lands at byte i + 1 of the port's record, as the copy below skips byte 0.
    // The first value is the signal type; in the third row, 4 and 20 land on the jam hour and jam
    // minute.
    const uint8_t ports[4][8] = {
        {1, 0, 0, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 16, 0, 0, 0}, {3, 1, 29, 0, 0, 4, 20, 0}, {4, 1, 0, 0, 0, 0, 0, 0}};
    for (size_t p = 0; p < 4; ++p)
        std::copy(std::begin(ports[p]), std::end(ports[p]), d->QgateCfg.begin() + QgatePortAt(p) + 1);
    return d;
}

constexpr uint8_t kOptions = TARNHOLM_OPTION_TC_GENERATOR | TARNHOLM_OPTION_VIDEO;

template <class W>
W* On(QWidget& page, int id)
{
    // The four pages use the same control ids, so the search has to start at one page and not at
    // the dialog. EXPECT is used because gtest's ASSERT needs a function returning void.
    auto* w = uikit::FindControl<W>(&page, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// The user picks `text` in a drop-down list.
void Choose(QComboBox* combo, const QString& text)
{
    // findText gives -1 for a text that is not offered. The ASSERT then leaves this helper only;
    // the calling test goes on with the failure recorded.
    const int index = combo->findText(text, Qt::MatchExactly);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand to reach the dialog's handlers.
    emit combo->activated(index);
}

QStringList Items(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // qWait runs the event loop, without which the dialog's timer would not fire. The last call of
    // done() counts a condition that became true during the final wait.
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

TEST(TrhmQgateDlg, WithoutOptionsEveryPageOffersOnlyNone)
{
    auto live = Live(0);
    CTarnholmNetAppliance working(2072);
    working.CopyConfiguration(*live);
    CTrhmQgateDlg dlg(nullptr, live, working);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quillgate Configuration"));
    // The loop below asks for pages by index, so a wrong count ends the test here.
    ASSERT_EQ(dlg.Tabs()->GetItemCount(), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(dlg.Tabs()->TabBar()->tabText(p), QStringLiteral("Port %1").arg(p + 1));
        EXPECT_EQ(Items(On<QComboBox>(*dlg.Page(p), Tab::IDC_SIGNAL)), QStringList{QStringLiteral("None")}) << p;
    }
    EXPECT_FALSE(dlg.Control<QPushButton>(CTrhmQgateDlg::IDC_APPLY)->isEnabled());
}

TEST(TrhmQgateDlg, ChoiceRefillsThePageAndDropFrameControlsFollowTheRate)
{
    auto live = Live(kOptions);
    CTarnholmNetAppliance working(2072);
    working.CopyConfiguration(*live);
    CTrhmQgateDlg dlg(nullptr, live, working);
    dlg.EnsureInit();
    QWidget& port1 = *dlg.Page(0);
    EXPECT_TRUE(On<QComboBox>(port1, Tab::IDC_FORMAT)->isHidden());
    // Port 1 starts as None with its format list hidden. Choosing a signal shows the list and
    // fills in a first format and detail, so the record is complete without further clicks.
    Choose(On<QComboBox>(port1, Tab::IDC_SIGNAL), QStringLiteral("IRIG Timecode"));
    EXPECT_FALSE(On<QComboBox>(port1, Tab::IDC_FORMAT)->isHidden());
    EXPECT_EQ(On<QLabel>(port1, Tab::IDC_FORMAT_LABEL)->text(), QStringLiteral("IRIG Timecode Type"));
    EXPECT_EQ(On<QComboBox>(port1, Tab::IDC_FORMAT)->currentText(),
              QStringLiteral("IRIG-B00x (DCLS) Direct Current Level Shift (pulse width coded)"));
    EXPECT_EQ(On<QComboBox>(port1, Tab::IDC_DETAIL)->currentText(), QStringLiteral("0 - BCDtoy, CF, SBS"));
    for (int id : Tab::kControlBoxIds)
        EXPECT_FALSE(On<QWidget>(port1, id)->isHidden()) << id;
    // This detail ticks all the control boxes and selects local time. The next choice of format
    // selects UTC again, which shows that a new format resets the settings below it.
    Choose(On<QComboBox>(port1, Tab::IDC_DETAIL), QStringLiteral("4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)"));
    for (int id : Tab::kControlBoxIds)
        EXPECT_TRUE(On<QCheckBox>(port1, id)->isChecked()) << id;
    EXPECT_TRUE(On<QRadioButton>(port1, Tab::IDC_LOCAL_TIME)->isChecked());
    Choose(On<QComboBox>(port1, Tab::IDC_FORMAT), QStringLiteral("IRIG-A12x Sine Wave Carrier (amplitude modulated)"));
    EXPECT_TRUE(On<QRadioButton>(port1, Tab::IDC_UTC)->isChecked());
    // The edits are already in the dialog's own block: 2 at byte 1 is the IRIG signal type, the
    // value the fixture gives port 2.
    EXPECT_EQ(dlg.Block()[QgatePortAt(0) + 1], 2);
    EXPECT_EQ(dlg.Block()[QgatePortAt(0) + 4], 3);
    EXPECT_TRUE(On<QWidget>(port1, Tab::IDC_CUSTOM_SETTINGS)->isHidden());

    QWidget& port3 = *dlg.Page(2);
    // Port 3 starts at 29.97 drop frame. Jamming corrects the time code for dropped frames, so at
    // 25 frames per second, where none are dropped, its controls are disabled.
    EXPECT_TRUE(On<QPushButton>(port3, Tab::IDC_JAM_NOW)->isEnabled());
    EXPECT_EQ(On<QLineEdit>(port3, Tab::IDC_JAM_HOUR)->text(), QStringLiteral("4"));
    EXPECT_EQ(On<QComboBox>(port3, Tab::IDC_JAM_MINUTE)->currentText(), QStringLiteral("20"));
    Choose(On<QComboBox>(port3, Tab::IDC_FORMAT), QStringLiteral("25 Frames per Second"));
    EXPECT_FALSE(On<QPushButton>(port3, Tab::IDC_JAM_NOW)->isEnabled());
    EXPECT_FALSE(On<QLineEdit>(port3, Tab::IDC_JAM_HOUR)->isEnabled());
    EXPECT_EQ(working.QgateCfg, live->QgateCfg) << "nothing reaches the working copy before OK or Apply";
}

TEST(TrhmQgateDlg, PortWithSignalTypeZeroShowsTheErrorAndOnlyItsSignalList)
{
    auto live = Live(kOptions);
    // Changed before the copy below, so the device and the working copy hold the same invalid
    // record. The valid signal types in the fixture start at 1 for None.
    live->QgateCfg[QgatePortAt(1) + 1] = 0;
    CTarnholmNetAppliance working(2072);
    working.CopyConfiguration(*live);
    MessageBoxRecorder boxes;
    // The box appears while the dialog is being set up, so it has to be expected before the dialog
    // exists.
    boxes.Expect();
    CTrhmQgateDlg dlg(nullptr, live, working);
    dlg.EnsureInit();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Error found in Timecode Configuration. Please reset your device configuration."));
    EXPECT_EQ(boxes.Boxes()[0].title, QString()) << "the program's name";
    QWidget& port2 = *dlg.Page(1);
    EXPECT_TRUE(On<QWidget>(port2, Tab::IDC_FORMAT)->isHidden());
    EXPECT_TRUE(On<QWidget>(port2, Tab::IDC_DETAIL)->isHidden());
    // No entry of the list stands for type 0, so nothing is selected. The list itself stays
    // usable, and a choice from it is the way back to a valid record.
    EXPECT_EQ(On<QComboBox>(port2, Tab::IDC_SIGNAL)->currentIndex(), -1);
    Choose(On<QComboBox>(port2, Tab::IDC_SIGNAL), QStringLiteral("SMPTE Timecode"));
    EXPECT_FALSE(On<QWidget>(port2, Tab::IDC_FORMAT)->isHidden()) << "a valid record now, no further box";
}

// Apply hands the block to Device Settings' write of sections (a stand-in here, which
// queues the block's verification as that write does): the working copy holds the block
// then, and the fields handed on are each port's own, the chosen signal of port 1 acted on,
// port 2's not.
TEST(TrhmQgateDlg, ApplyIsEnabledByTheTimerAndCancelKeepsTheAppliedBlock)
{
    // The clock given to the list stands still, so no time passes for a queued verification and it
    // stays pending until the test ends.
    trawlmark::ValidationList list([](const std::string&, const std::string&) {},
                                   [] { return std::chrono::steady_clock::time_point{}; });
    trawlmark::SetActiveValidationList(&list);
    auto live = Live(kOptions);
    CTarnholmNetAppliance working(2072);
    working.CopyConfiguration(*live);
    const auto untouched = working.QgateCfg;
    int writes = 0;
    clockconfig::ConfigChangeMask written = 0;
    // Filled inside the writer, so it shows what the working copy held when the write was asked
    // for and not just after Apply returned.
    QgateBlock workingAtWrite{};
    std::vector<uikit::ActedField> handed;
    const auto writer = [&](clockconfig::ConfigChangeMask sections, std::vector<uikit::ActedField> openWindow,
                            const clockconfig::LaunchContext::VerificationTimingChange& timing) {
        ++writes;
        written = sections;
        workingAtWrite = working.QgateCfg;
        handed = std::move(openWindow);
        // The dialog passes a function that turns the plain timing into the one this section
        // needs; the writer has to apply it before queuing the verification.
        const clockconfig::VerificationTiming t = timing(clockconfig::kPlainTiming);
        trawlmark::AddValidation(&working, live, trawlmark::VALIDATE_TRHMQGATE_CFG, t.delay, t.interval, t.timeout,
                                 QgateFailureText(working.DeviceName));
        return false;
    };
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        auto& dlg = static_cast<CTrhmQgateDlg&>(user.Window());
        auto* apply = dlg.Control<QPushButton>(CTrhmQgateDlg::IDC_APPLY);
        // Two timer periods are enough for at least one check to have run, so the button is
        // disabled by decision and not just because nothing has happened yet.
        QTest::qWait(2 * CTrhmQgateDlg::kApplyCheckMs);
        EXPECT_FALSE(apply->isEnabled()) << "the block equals the device's";
        user.ChooseComboText(Tab::IDC_SIGNAL, QStringLiteral("IRIG Timecode"), dlg.Page(0));
        EXPECT_TRUE(WaitFor([&] { return apply->isEnabled(); }, CTrhmQgateDlg::kApplyCheckMs + 150));
        user.Click(apply);
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(written, clockconfig::CHANGE_TRHMQGATE_CFG);
        EXPECT_EQ(workingAtWrite, dlg.Block()) << "Apply stores the block in the working copy";
        EXPECT_EQ(working.QgateCfg, dlg.Block());
        EXPECT_EQ(list.Count(), 1u) << "and queues its verification";
        QTest::qWait(2 * CTrhmQgateDlg::kApplyCheckMs);
        EXPECT_FALSE(apply->isEnabled()) << "a verification is pending";
        user.Cancel();
    }));
    EXPECT_EQ(OpenTrhmQgate(nullptr, live, working, writer), uikit::IDCANCEL);
    EXPECT_NE(working.QgateCfg, untouched);
    EXPECT_EQ(working.QgateCfg[QgatePortAt(0) + 1], 2) << "Cancel keeps the applied block";
    // The signal field of each port, bytes 1-7, as its own field: acted on in port 1 only.
    using SignalField = std::tuple<size_t, bool, std::string>;
    std::vector<SignalField> signalFields;
    // One signal field is seven bytes, from the signal type up to the time-to-generate byte. The
    // remainder by the port size keeps fields that start at the signal offset of a port and drops
    // the others.
    for (const uikit::ActedField& f : handed)
        if (f.bytes.record == "TRHMQGATE_CFG" && f.bytes.size == kQgateTimeToGenerateAt - kQgateSignalAt &&
            (f.bytes.at - kQgatePortsAt) % kQgatePortSize == kQgateSignalAt)
            signalFields.push_back({f.bytes.at, f.acted, f.where});
    EXPECT_EQ(signalFields,
              (std::vector<SignalField>{{QgatePortAt(0) + kQgateSignalAt, true, "Quillgate Configuration: Port 1: Signal"},
                                        {QgatePortAt(1) + kQgateSignalAt, false, "Quillgate Configuration: Port 2: Signal"},
                                        {QgatePortAt(2) + kQgateSignalAt, false, "Quillgate Configuration: Port 3: Signal"},
                                        {QgatePortAt(3) + kQgateSignalAt, false, "Quillgate Configuration: Port 4: Signal"}}));
    // The active list is a local of this test, so the global pointer has to be cleared before the
    // list is destroyed.
    trawlmark::SetActiveValidationList(nullptr);
}

TEST(TrhmQgateDlg, JamHourAboveTwentyThreeKeepsTheDialogOpen)
{
    auto live = Live(kOptions);
    CTarnholmNetAppliance working(2072);
    working.CopyConfiguration(*live);
    ModalScript script;
    MessageBoxRecorder boxes;
    script.Then([&](QDialog& d) {
        auto& dlg = static_cast<CTrhmQgateDlg&>(d);
        dlg.Tabs()->ActivatePage(2);
        uitest::TypeInto(*dlg.Page(2), Tab::IDC_JAM_HOUR, QStringLiteral("25"));
        boxes.Expect();
        // OK answers with the box and not by closing, so the script can go on working with the
        // same dialog.
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        // Typed key by key: "2" was an hour, "25" is not and never reaches the byte.
        EXPECT_EQ(dlg.Block()[QgatePortAt(2) + kQgateJamHourAt], 2);
        const auto beforeApply = working.QgateCfg;
        boxes.Expect();
        // The handler is called directly, so the step does not depend on the timer having enabled
        // the button. Apply must run the same check as OK and show a second box.
        dlg.OnBnClickedApply();
        EXPECT_EQ(working.QgateCfg, beforeApply) << "Apply refused too: nothing stored, nothing sent";
        // The hour is now valid, so the OK that follows closes the dialog and stores 5 and 50 in
        // the working copy.
        uitest::TypeInto(*dlg.Page(2), Tab::IDC_JAM_HOUR, QStringLiteral("5"));
        Choose(On<QComboBox>(*dlg.Page(2), Tab::IDC_JAM_MINUTE), QStringLiteral("50"));
        return ModalScript::Accept(d);
    });
    ASSERT_EQ(OpenTrhmQgate(nullptr, live, working), uikit::IDOK);
    // One box from OK and one from Apply, and none for the corrected hour.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.title, QStringLiteral("Invalid Entry"));
        EXPECT_EQ(box.text, QStringLiteral("Port 3: the drop frame jam hour must be between 0 and 23."));
    }
    EXPECT_EQ(working.QgateCfg[QgatePortAt(2) + kQgateJamHourAt], 5);
    EXPECT_EQ(working.QgateCfg[QgatePortAt(2) + kQgateJamMinuteAt], 50);
}

}  // namespace
