// The event schedule list and the event editor offscreen, on a clock outside any network
// (sends taken by the senders' copy hook, the device's answers stored as the reply thread
// would): no event request for a device without events; one request per event on a
// device with announcement flag 5; 32 events keep "Add" off; deleting renumbers the rows
// and an added event takes the lowest free number; an emptied schedule is committed with
// 114; a cancelled password sends nothing and keeps the device's list. The editor's rules:
// colour without "Set Color", a relay's duration under "Second", "Trigger On Count",
// the brightness range, a zero duration, more days than a byte holds, a start day of 0, a
// hidden unit shown checked, a day of the year.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "schedule_dialog_fixture.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/colordlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "not_cut.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using schedtest::Bytes;
using L = TzkSchedBrightness;
using E = TzkSchedBrightnessSub;

class EventScheduleTest : public schedtest::ScheduleDialogTest {
protected:
    // A clock whose status announces `count` brightness events and that answers each
    // request 111 with all of them (or, `onePerRequest`, with the next one only).
    void Device(uint16_t count, uint8_t announceFlags = 0, bool onePerRequest = false, std::string note = {})
    {
        paneltest::DeviceSetup setup;
        setup.announceFlags = announceFlags;
        MakeDeviceFrom(setup);
        const Bytes status = StatusRecord(true, count, 0, 0);
        Respond([this, status, count, onePerRequest, note](int code, const Bytes&) {
            if (code == 110)
                live_->StoreReply(0x806E, status);
            if (code != 111)
                return;
            const uint16_t last = corva::le16(PayloadOf(sent_.size() - 1), 3);
            const uint16_t first = onePerRequest ? static_cast<uint16_t>(answered_) : 0;
            for (uint16_t i = first; i < count && i <= last && (!onePerRequest || i == first); ++i) {
                CQVEventBrightness e;
                e.Note = note.empty() ? "n" + std::to_string(i) : note;
                ScheduleEventRecord r;
                e.ToRecord(r);
                live_->StoreReply(0x806F, r.bytes);
                ++answered_;
            }
        });
    }

    // The list's script step: delete the first row, then OK.
    static int DeleteFirstRowAndAccept(QDialog& d)
    {
        auto& list = dynamic_cast<L&>(d);
        list.Control<ReportList>(L::IDC_LIST)->selectRow(0);
        list.Control<QPushButton>(L::IDC_DELETE)->click();
        return ModalScript::Accept(d);
    }

    static std::vector<std::string> Column(L& list, int column)
    {
        auto* table = list.Control<ReportList>(L::IDC_LIST);
        std::vector<std::string> texts;
        for (int r = 0; r < table->GetItemCount(); ++r)
            texts.push_back(table->GetItemText(r, column).toStdString());
        return texts;
    }

    static std::vector<std::string> Numbers(int from, int to)
    {
        std::vector<std::string> out;
        char text[8];
        for (int i = from; i <= to; ++i) {
            std::snprintf(text, sizeof text, "%02d", i);
            out.push_back(text);
        }
        return out;
    }

    int answered_ = 0;
};

TEST_F(EventScheduleTest, NoEventsSendsNoEventRequest)
{
    Device(0);
    L dlg(nullptr, *working_, live_, kEventBrightness);
    dlg.EnsureInit();
    EXPECT_EQ(Codes(), std::vector<int>{110});
    EXPECT_TRUE(dlg.Downloaded());
    EXPECT_EQ(dlg.Control<ReportList>(L::IDC_LIST)->GetItemCount(), 0);
    EXPECT_TRUE(dlg.Control<QPushButton>(L::IDC_ADD)->isEnabled());
    EXPECT_EQ(dlg.Control<QLineEdit>(L::IDC_TYPE_COUNT)->text(), QStringLiteral("0"));
}

TEST_F(EventScheduleTest, AnnouncementFlagFiveAsksOncePerEvent)
{
    Device(3, 0x20, true);
    L dlg(nullptr, *working_, live_, kEventBrightness);
    dlg.EnsureInit();
    EXPECT_TRUE(dlg.Downloaded());
    EXPECT_EQ(Codes(), (std::vector<int>{110, 111, 111, 111}));
    EXPECT_EQ(PayloadOf(1), (Bytes{1, 0, 0, 2, 0})) << "type 1, last index 2";
    EXPECT_EQ(Column(dlg, 8), (std::vector<std::string>{"n0", "n1", "n2"}));
}

TEST_F(EventScheduleTest, ThirtyTwoEventsKeepAddOffDeletingRenumbersAndAddTakesTheFreeNumber)
{
    Device(32);
    L dlg(nullptr, *working_, live_, kEventBrightness);
    dlg.EnsureInit();
    EXPECT_EQ(Column(dlg, 0), Numbers(0, 31));
    auto* add = dlg.Control<QPushButton>(L::IDC_ADD);
    EXPECT_FALSE(add->isEnabled());

    dlg.Control<ReportList>(L::IDC_LIST)->selectRow(5);
    dlg.Control<QPushButton>(L::IDC_DELETE)->click();
    EXPECT_EQ(Column(dlg, 0), Numbers(0, 30));
    EXPECT_EQ(Column(dlg, 8)[5], "n6") << "the rows after it moved up";
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(dlg.Control(L::IDC_EDIT)->isEnabled());
    EXPECT_FALSE(dlg.Control(L::IDC_DELETE)->isEnabled());
    EXPECT_EQ(dlg.Control<QLineEdit>(L::IDC_DELETED)->text(), QStringLiteral("1"));

    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& editor) {
        editor.TypeInto(E::IDC_NOTE, QStringLiteral("added"));
        editor.Ok();
    }));
    add->click();
    EXPECT_EQ(Column(dlg, 0), Numbers(0, 31));
    EXPECT_EQ(Column(dlg, 8).back(), "added");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(dlg.TypeCount(), 32);
    // The device's list is untouched until an upload.
    size_t liveCount = 0;
    clockconfig::ReadLive(*live_, [&] { liveCount = live_->BrightnessEvents.Count(); });
    EXPECT_EQ(liveCount, 32u);
}

// The device keeps the note as Latin-1 bytes: a typed character outside that set is refused
// at OK with a box naming the field, the editor stays, no event is added.
TEST_F(EventScheduleTest, ANoteCharacterOutsideLatin1IsRefusedWithAWord)
{
    Device(3);
    L dlg(nullptr, *working_, live_, kEventBrightness);
    dlg.EnsureInit();
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool refused = false;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
        editor.TypeInto(E::IDC_NOTE, QStringLiteral("gong "));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, editor.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        editor.Ok();
        refused = editor.IsOpen();
        if (refused)
            editor.Cancel();
    }));
    dlg.Control<QPushButton>(L::IDC_ADD)->click();
    EXPECT_TRUE(refused) << "OK took a note the device cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The note holds a character outside the Latin-1")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(Column(dlg, 0).size(), 3u) << "no event added";
}

// Shown with events whose notes fill their 24 characters: every column, the note too, is
// as wide as its heading and texts and in view; the counts stand in one column, each
// label and count whole.
TEST_F(EventScheduleTest, TheNotesAndTheCountsAreShownWholeAndAligned)
{
    Device(3, 0, false, "Lobby lights dim at 22h!");
    L dlg(nullptr, *working_, live_, kEventBrightness);
    uitest::UserDriver user(dlg);
    auto* list = dlg.Control<ReportList>(L::IDC_LIST);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_TRUE(uitest::ColumnsShowWholeTexts(list));
    std::vector<int> lefts;
    for (int id : {L::IDC_TYPE_COUNT, L::IDC_TOTAL, L::IDC_MAXIMUM, L::IDC_ADDED, L::IDC_DELETED}) {
        auto* edit = dlg.Control<QLineEdit>(id);
        lefts.push_back(edit->mapTo(&dlg, QPoint(0, 0)).x());
        EXPECT_GE(edit->contentsRect().width(), edit->fontMetrics().horizontalAdvance(QStringLiteral("300"))) << id;
    }
    EXPECT_TRUE(std::all_of(lefts.begin(), lefts.end(), [&](int x) { return x == lefts.front(); }))
        << "the counts start at " << ::testing::PrintToString(lefts);
    for (QLabel* label : dlg.findChildren<QLabel*>())
        EXPECT_TRUE(uitest::ShowsWholeText(label)) << label->text().toStdString();
    uitest::SaveShot(dlg, QStringLiteral("event_schedule"));
    user.Cancel();
}

TEST_F(EventScheduleTest, AnEmptiedScheduleIsCommittedAndBecomesTheDevicesAndTheWorkingCopys)
{
    Device(1);
    ModalScript script;
    script.Then(&DeleteFirstRowAndAccept);
    EXPECT_EQ(schedules::OpenEventSchedule(nullptr, *working_, live_, kEventBrightness), uikit::IDOK);
    // The commit, then the status asked behind it, and once more behind that answer (the
    // commit's own acknowledgement did not come): its answer ends the upload.
    ASSERT_EQ(Codes(), (std::vector<int>{110, 111, 114, 110, 110}));
    Bytes commit(16, 0);
    commit[12] = kEventBrightness;
    EXPECT_EQ(PayloadOf(2), commit);
    EXPECT_TRUE(live_->BrightnessEvents.IsEmpty());
    EXPECT_TRUE(working_->BrightnessEvents.IsEmpty());
}

TEST_F(EventScheduleTest, ACancelledPasswordSendsNothingAndKeepsTheDevicesList)
{
    Device(2);
    live_->DeviceFlags |= 1;  // asks for a password
    ModalScript script;
    script.Then(&DeleteFirstRowAndAccept);
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(schedules::OpenEventSchedule(nullptr, *working_, live_, kEventBrightness), uikit::IDOK);
    EXPECT_EQ(Codes(), (std::vector<int>{110, 111}));
    EXPECT_EQ(live_->BrightnessEvents.Count(), 2u);
    EXPECT_TRUE(working_->BrightnessEvents.IsEmpty());
}

// Without a password nothing is sent; the display dialog's schedule buttons still give
// the working copy the edited list, the root dialog's relay schedule keeps its own.
TEST_F(EventScheduleTest, WithoutAPasswordTheWorkingListFollowsItsOpener)
{
    using schedules::WithoutPassword;
    for (const WithoutPassword mode : {WithoutPassword::KeepWorkingList, WithoutPassword::TakeEditedList}) {
        SCOPED_TRACE(mode == WithoutPassword::TakeEditedList ? "display dialog" : "root dialog");
        sent_.clear();
        answered_ = 0;
        Device(2);
        live_->DeviceFlags |= 1;  // asks for a password
        ModalScript script;
        script.Then(&DeleteFirstRowAndAccept);
        script.Then(uitest::Driven([](uitest::UserDriver& prompt) { prompt.Cancel(); }));
        EXPECT_EQ(schedules::OpenEventSchedule(nullptr, *working_, live_, kEventBrightness, mode), uikit::IDOK);
        EXPECT_EQ(Codes(), (std::vector<int>{110, 111}));
        EXPECT_EQ(live_->BrightnessEvents.Count(), 2u) << "the device's list is what it holds";
        EXPECT_EQ(working_->BrightnessEvents.Count(), mode == WithoutPassword::TakeEditedList ? 1u : 0u);
    }
}

// While the events go out, a click on the display dialog's Apply waits: its read of the
// device and its write follow the close of the upload instead of going out between the
// events.
TEST_F(EventScheduleTest, ApplyClickedDuringTheUploadWaitsForItsEnd)
{
    Device(3);  // one is deleted: two go out
    for (auto* device : {static_cast<CTzk1000NetAppliance*>(live_.get()), static_cast<CTzk1000NetAppliance*>(working_.get())})
        device->Cfg1[192] = 1;  // keeps event schedules
    std::atomic<int> eventsSent{0};
    // Every request of the standard form in order, the reads the device answers (its
    // announcement request, which the fixture does not keep) among them.
    std::vector<int> heard;
    auto answering = CV_SendCopyInterceptor;
    CV_SendCopyInterceptor = [&eventsSent, &heard, answering](const CV_OutgoingCopy& c) {
        const int rc = answering(c);
        const int code = c.bytes.size() > 11 ? (c.bytes[10] << 8) | c.bytes[11] : -1;
        if (code == 112)
            ++eventsSent;
        if (!c.tarnholm)
            heard.push_back(code);
        return rc;
    };
    ActiveList verifications;
    // The display window as Device Settings opens it: its Apply writes on that dialog's road.
    CTzk1000Dlg settings(nullptr, *working_, live_);
    CTzkDisplayPropertiesDlg display(nullptr, *working_, live_);
    display.SetSectionWriter(settings.SectionWriter());
    uitest::UserDriver user(display);
    user.Click(CTzkDisplayPropertiesDlg::IDC_BRIGHTNESS);
    user.Key(Qt::Key_End);  // the brightest: a change to apply
    auto* apply = user.Control<QPushButton>(CTzkDisplayPropertiesDlg::IDC_APPLY);
    ASSERT_TRUE(QTest::qWaitFor([&] { return apply->isEnabled(); }, 3000)) << "Apply came on";

    // Once the first event has gone out, the operator clicks Apply.
    bool clicked = false;
    QTimer watcher;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (clicked || eventsSent.load() == 0)
            return;
        clicked = true;
        QTest::mouseClick(apply, Qt::LeftButton);
    });
    ModalScript script;
    script.Then(uitest::Driven([&watcher](uitest::UserDriver& list) {
        list.ClickRow(L::IDC_LIST, 0);
        list.Click(L::IDC_DELETE);
        watcher.start();
        list.Ok();
    }));
    user.Click(CTzkDisplayPropertiesDlg::IDC_BRIGHTNESS_SCHEDULE);
    ASSERT_TRUE(clicked) << "the upload ended before the click";
    uitest::Settle(300);
    watcher.stop();
    const std::vector<int> codes = Codes();
    const auto close = std::find(codes.begin(), codes.end(), 113);
    ASSERT_NE(close, codes.end()) << "the upload was closed";
    EXPECT_EQ(std::count(codes.begin(), close, 112), 2) << "both events before the close";
    ASSERT_EQ(codes.end() - close, 4) << "after the close: the status asked behind it twice, then Apply's";
    EXPECT_EQ(*(close + 1), 110);
    EXPECT_EQ(*(close + 2), 110);
    EXPECT_EQ(*(close + 3), 13) << "Apply writes section 0";
    // Apply reads the device again just before its write (its announcement request, which
    // the device answers with its sections), and only after the upload's end; behind the
    // write only the announcement that bounds the wait for its answer.
    const auto closeHeard = std::find(heard.begin(), heard.end(), 113);
    ASSERT_NE(closeHeard, heard.end());
    const auto write = std::find(closeHeard, heard.end(), 13);
    ASSERT_NE(write, heard.end());
    EXPECT_EQ(std::vector<int>(closeHeard, write + 1), (std::vector<int>{113, 110, 110, CMD_DISCOVER, 13}));
    EXPECT_TRUE(std::all_of(write + 1, heard.end(), [](int code) { return code == CMD_DISCOVER; }))
        << ::testing::PrintToString(heard);
    EXPECT_EQ(std::count(heard.begin(), closeHeard, CMD_DISCOVER), 0) << "the device was read during the upload";
    user.Cancel();
}

TEST_F(EventScheduleTest, AnotherTypeIsAProgrammingError)
{
    Device(0);
    MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(schedules::OpenEventSchedule(nullptr, *working_, live_, 4), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Programming Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Event List is NULL"));
    EXPECT_TRUE(sent_.empty());
}

// ---- the editor ----

class EventEditorTest : public ::testing::Test {
protected:
    static bool Checked(E& e, int id) { return e.Control<QAbstractButton>(id)->isChecked(); }
    static bool Enabled(E& e, int id) { return e.Control(id)->isEnabled(); }
    static void Click(E& e, int id) { e.Control<QAbstractButton>(id)->click(); }
};

TEST_F(EventEditorTest, AColourEventNeedsAColourChosenInThisRun)
{
    CQVEventColor stored;
    stored.ColorBlock[0] = 3;
    E editor(nullptr, stored);
    uitest::UserDriver user(editor);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit Scheduled Event - Color"));
    EXPECT_FALSE(editor.Control(E::IDC_SET_COLOR)->isHidden());
    EXPECT_TRUE(editor.Control(E::IDC_CHANGE_GROUP)->isHidden());
    {
        MessageBoxRecorder boxes;
        boxes.Expect();
        EXPECT_EQ(ModalScript::Accept(editor), uikit::IDCANCEL);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Need Color"));
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Please choose a color before saving"));
    }
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CColor*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Accept(d);
    });
    Click(editor, E::IDC_SET_COLOR);
    EXPECT_EQ(ModalScript::Accept(editor), uikit::IDOK);
}

TEST_F(EventEditorTest, ARelayEventUnderSecondCannotEnableADuration)
{
    CQVEventRelay relay;
    E editor(nullptr, relay);
    uitest::UserDriver user(editor);
    EXPECT_TRUE(Enabled(editor, E::IDC_DURATION_ENABLED));
    Click(editor, E::IDC_SECOND);
    EXPECT_FALSE(Enabled(editor, E::IDC_DURATION_ENABLED));
    EXPECT_FALSE(Enabled(editor, E::IDC_DURATION));
    EXPECT_FALSE(Enabled(editor, E::IDC_TIME));
    Click(editor, E::IDC_MINUTE);
    EXPECT_TRUE(Enabled(editor, E::IDC_DURATION_ENABLED)) << "again under Trigger On Time Of Day";
    EXPECT_EQ(QString::fromStdString(editor.Control<shellctl::CDaysTimeEdit>(E::IDC_TIME)->Mask()), QStringLiteral("ss"));
    // Clearing the duration warns that the relay stays energised.
    MessageBoxRecorder boxes;
    boxes.Expect();
    Click(editor, E::IDC_DURATION_ENABLED);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("If duration is 0 or not enabled then the relay will never de-energize."));
    EXPECT_FALSE(Checked(editor, E::IDC_DURATION_ENABLED));
}

TEST_F(EventEditorTest, TriggerOnCountForcesDayImmediatelyAndNever)
{
    CQVEventRelay relay;
    relay.Status |= 0x20 | 0x40;  // begins and ends on dates
    relay.OccurrenceUnit = 2;
    relay.DateRule = 2;
    relay.Beginning.month = 3;
    relay.Beginning.day = 4;
    E editor(nullptr, relay);
    uitest::UserDriver user(editor);
    EXPECT_TRUE(Checked(editor, E::IDC_BEGIN_ON_DATE));
    EXPECT_TRUE(Enabled(editor, E::IDC_WEEKDAY));
    Click(editor, E::IDC_TRIGGER_COUNT);
    EXPECT_FALSE(Checked(editor, E::IDC_TRIGGER_TIME));
    for (int id : {int{E::IDC_DAY}, int{E::IDC_IMMEDIATELY}, int{E::IDC_NEVER}})
        EXPECT_TRUE(Checked(editor, id)) << id;
    for (int id : {E::IDC_IMMEDIATELY, E::IDC_BEGIN_ON_DATE, E::IDC_NEVER, E::IDC_END_ON_DATE, E::IDC_BEGIN_MONTH,
                   E::IDC_BEGIN_DAY, E::IDC_END_MONTH, E::IDC_END_DAY, E::IDC_WEEKDAY, E::IDC_DAY_OF_MONTH,
                   E::IDC_MONTH_OF_YEAR, E::IDC_DAY_OF_YEAR, E::IDC_EVERY_DAY, E::IDC_SECOND, E::IDC_DAY})
        EXPECT_FALSE(Enabled(editor, id)) << id;
    EXPECT_EQ(QString::fromStdString(editor.Control<shellctl::CDaysTimeEdit>(E::IDC_TIME)->Mask()),
              QStringLiteral("hh : mm : ss"));
    ASSERT_EQ(ModalScript::Accept(editor), uikit::IDOK);
    const CQVEvent& e = editor.Event();
    EXPECT_EQ(e.Status & 0xFF, 0x15u) << "enabled, count, duration; no dates";
    EXPECT_EQ(e.OccurrenceUnit, 4);
    // Back to the time of day: the known begin date comes back.
    E again(nullptr, relay);
    uitest::UserDriver againUser(again);
    Click(again, E::IDC_TRIGGER_COUNT);
    Click(again, E::IDC_TRIGGER_TIME);
    EXPECT_TRUE(Checked(again, E::IDC_BEGIN_ON_DATE));
    EXPECT_TRUE(Enabled(again, E::IDC_BEGIN_MONTH));
    EXPECT_TRUE(Enabled(again, E::IDC_WEEKDAY)) << "the date rule applies again";
    EXPECT_FALSE(Enabled(again, E::IDC_DAY_OF_MONTH));
}

struct LevelEntry {
    const char* name;
    bool relative;
    const char* text;
    bool accepted;
};

class EditorLevels : public EventEditorTest, public ::testing::WithParamInterface<LevelEntry> {};

TEST_P(EditorLevels, OkChecksTheBrightnessRange)
{
    const LevelEntry& c = GetParam();
    CQVEventBrightness b;
    E editor(nullptr, b, 6);
    uitest::UserDriver user(editor);
    EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_LEVEL_NOW)->text(), QStringLiteral("6"));
    Click(editor, c.relative ? E::IDC_RELATIVE : E::IDC_FIXED);
    editor.Control<QLineEdit>(c.relative ? E::IDC_AMOUNT : E::IDC_NEW_LEVEL)->setText(QString::fromLatin1(c.text));
    MessageBoxRecorder boxes;
    if (!c.accepted)
        boxes.Expect();
    EXPECT_EQ(ModalScript::Accept(editor), c.accepted ? uikit::IDOK : uikit::IDCANCEL);
    if (!c.accepted) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), schedules::BrightnessRangeText(c.relative));
        return;
    }
    const auto& e = static_cast<const CQVEventBrightness&>(editor.Event());
    EXPECT_EQ(e.ChangeMode, c.relative ? 1 : 0);
    EXPECT_EQ(c.relative ? int{e.RelativeChange} : int{e.FixedLevel}, std::stoi(c.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorLevels,
                         ::testing::Values(LevelEntry{"fixed_0_refused", false, "0", false},
                                           LevelEntry{"fixed_16_refused", false, "16", false},
                                           LevelEntry{"fixed_15", false, "15", true},
                                           LevelEntry{"relative_minus_15", true, "-15", true},
                                           LevelEntry{"relative_16_refused", true, "16", false}),
                         testcases::CaseName<LevelEntry>);

// A click on the slider's groove moves it by a page of levels; "New Brightness" follows
// it, and that is the level OK writes.
TEST_F(EventEditorTest, AGrooveClickOnTheSliderIsTheNewBrightnessWritten)
{
    CQVEventBrightness stored;
    stored.FixedLevel = 4;
    E editor(nullptr, stored, 6);
    {
        uitest::UserDriver user(editor);
        auto* slider = user.Control<QSlider>(E::IDC_SLIDER);
        ASSERT_EQ(slider->value(), 6);
        user.ClickAt(slider, QPoint(slider->width() - 2, slider->height() / 2));
        EXPECT_EQ(slider->value(), 9) << "one page of three levels";
        EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_NEW_LEVEL)->text(), QString::number(slider->value()));
        user.Ok();
    }
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    const auto& written = static_cast<const CQVEventBrightness&>(editor.Event());
    EXPECT_EQ(written.ChangeMode, 0);
    EXPECT_EQ(written.FixedLevel, 9);
}

TEST_F(EventEditorTest, AnEnabledZeroDurationIsRefused)
{
    CQVEventBrightness b;
    E editor(nullptr, b);
    uitest::UserDriver user(editor);
    Click(editor, E::IDC_DURATION_ENABLED);
    EXPECT_TRUE(Checked(editor, E::IDC_DURATION_ENABLED));
    MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(ModalScript::Accept(editor), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Duration enabled but fields are all zero. Cannot send."));
    uitest::TypeInto(editor, E::IDC_DURATION, QStringLiteral("000000001"));
    EXPECT_EQ(ModalScript::Accept(editor), uikit::IDOK);
    EXPECT_EQ(editor.Event().Duration.bytes, (std::array<uint8_t, 4>{0, 0, 0, 1}));
}

TEST_F(EventEditorTest, MoreDaysThanTheRecordHoldsAreRefusedNotCut)
{
    CQVEventRelay relay;
    E editor(nullptr, relay);
    uitest::UserDriver user(editor);
    uitest::TypeInto(editor, E::IDC_DURATION, QStringLiteral("300000000"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(ModalScript::Accept(editor), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    uitest::TypeInto(editor, E::IDC_DURATION, QStringLiteral("255000000"));
    EXPECT_EQ(ModalScript::Accept(editor), uikit::IDOK);
    EXPECT_EQ(editor.Event().Duration.bytes[0], 255);
}

TEST_F(EventEditorTest, AStoredDayOfZeroShowsOneAndAHiddenUnitShowsChecked)
{
    CQVEventRelay relay;
    relay.OccursAt.day = 0;
    relay.OccurrenceUnit = 6;
    E editor(nullptr, relay);
    uitest::UserDriver user(editor);
    EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_DAY_OF_MONTH)->text(), QStringLiteral("1"));
    EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_DAY_OF_YEAR)->text(), QStringLiteral("1"));
    EXPECT_TRUE(Checked(editor, E::IDC_MONTH));
    EXPECT_TRUE(editor.Control(E::IDC_MONTH)->isHidden());
    // Unchanged entries come back as they were stored.
    ASSERT_EQ(ModalScript::Accept(editor), uikit::IDOK);
    EXPECT_EQ(editor.Event().OccurrenceUnit, 6);
    EXPECT_EQ(editor.Event().OccursAt.day, 0) << "read only under its date rule";
}

TEST_F(EventEditorTest, ADayOfYearIsReadFromItsOwnEditAndStartsAtJanuaryFirst)
{
    CQVEventBrightness b;
    E editor(nullptr, b);
    uitest::UserDriver user(editor);
    Click(editor, E::IDC_DAY_OF_YEAR_RULE);
    EXPECT_EQ(editor.Control<QComboBox>(E::IDC_MONTH_OF_YEAR)->currentIndex(), 0);
    EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_DAY_OF_YEAR)->text(), QStringLiteral("1"));
    editor.Control<QComboBox>(E::IDC_MONTH_OF_YEAR)->setCurrentIndex(11);
    // A day that would not fit its byte cannot be typed.
    uitest::TypeInto(editor, E::IDC_DAY_OF_YEAR, QStringLiteral("300"));
    EXPECT_EQ(editor.Control<QLineEdit>(E::IDC_DAY_OF_YEAR)->text(), QStringLiteral("30"));
    uitest::TypeInto(editor, E::IDC_DAY_OF_YEAR, QStringLiteral("24"));
    ASSERT_EQ(ModalScript::Accept(editor), uikit::IDOK);
    EXPECT_EQ(editor.Event().DateRule, 4);
    EXPECT_EQ(editor.Event().OccursAt.month, 12);
    EXPECT_EQ(editor.Event().OccursAt.day, 24);
}

// An event holding what the controls cannot show, given one act by a person and OK: only
// the field acted on changes, to what its control holds (even the value it showed); every
// other byte of the event is the device's.
struct KeptCase {
    const char* name;
    std::function<void(uitest::UserDriver&)> edit;
    std::function<void(CQVEvent&)> expected;  // the edit, applied to the stored event
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

void ExpectOnlyTheActedField(const CQVEvent& stored, const KeptCase& c)
{
    E editor(nullptr, stored);
    {
        uitest::UserDriver user(editor);
        c.edit(user);
        user.Ok();
    }
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    std::unique_ptr<CQVEvent> expected = stored.Clone();
    c.expected(*expected);
    ScheduleEventRecord want, got;
    expected->ToRecord(want);
    editor.Event().ToRecord(got);
    for (size_t i = 0; i < ScheduleEventRecord::kSize; ++i)
        EXPECT_EQ(int{got.bytes[i]}, int{want.bytes[i]}) << "record byte " << i;
}

// A relay event with an hour of 30 and a minute of 75, a month and a weekday no list names,
// a date rule no radio stands for, status bits without a box, the start's and the
// duration's spare values, begin and end dates out of range.
class EditorKeepsUneditedFields : public EventEditorTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(EditorKeepsUneditedFields, OnlyTheEditedFieldChanges)
{
    CQVEventRelay stored;
    stored.Status = 0x100 | 0x80 | 0x02 | 0x01;
    stored.OccursAt = {30, 75, 5, 0x01020304, 13, 0, 77, 9};
    stored.OccurrenceUnit = 4;
    stored.DateRule = 7;
    stored.Beginning = {99, 0, 0, 0, 0, 5, 0, 0};
    stored.Ending = {0, 0, 0, 9, 14, 200, 0, 0};
    stored.Duration.bytes = {3, 30, 0, 0};
    stored.Duration.value = 55;
    stored.Note = "bell";
    ExpectOnlyTheActedField(stored, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditorKeepsUneditedFields,
    ::testing::Values(
        KeptCase{"Untouched", [](uitest::UserDriver&) {}, [](CQVEvent&) {}},
        KeptCase{"NoteTyped", [](uitest::UserDriver& u) { u.TypeInto(E::IDC_NOTE, QStringLiteral("gong")); u.Tab(); },
                 [](CQVEvent& e) { e.Note = "gong"; }},
        KeptCase{"EnabledCleared", [](uitest::UserDriver& u) { u.Click(E::IDC_ENABLED); },
                 [](CQVEvent& e) { e.Status &= ~0x01u; }},
        KeptCase{"WeekdayChosen", [](uitest::UserDriver& u) { u.ChooseComboRow(E::IDC_WEEKDAY, 2); },
                 [](CQVEvent& e) { e.OccursAt.weekday = 2; }},
        KeptCase{"HourTyped",
                 [](uitest::UserDriver& u) {
                     u.Click(E::IDC_TIME);
                     u.Key(Qt::Key_Home);
                     u.Type(QStringLiteral("07"));
                     u.Tab();
                 },
                 [](CQVEvent& e) { e.OccursAt.hour = 7; }},
        // The hour field shows 23 for the held 30: typing 23 is the person's hour.
        KeptCase{"HourTypedAsShown",
                 [](uitest::UserDriver& u) {
                     u.Click(E::IDC_TIME);
                     u.Key(Qt::Key_Home);
                     u.Type(QStringLiteral("23"));
                     u.Tab();
                 },
                 [](CQVEvent& e) { e.OccursAt.hour = 23; }}),
    testcases::CaseName<KeptCase>);

// A brightness event whose codes no entry names: weekday 9, month 13, begin month 14,
// end month 15, unit 9 (shown as "Second"), date rule 7 (no radio), change mode 5 (shown
// as "Fixed Change"). Choosing the first entry of a list, or the radio the code is shown
// as, writes that entry's code.
class EditorTakesTheFirstEntryOverAnUnknownCode : public EventEditorTest,
                                                   public ::testing::WithParamInterface<KeptCase> {};

TEST_P(EditorTakesTheFirstEntryOverAnUnknownCode, TheEntryChosenIsWritten)
{
    CQVEventBrightness stored;
    stored.Status = 0x40 | 0x20 | 0x02 | 0x01;  // ends and begins on dates, on time of day
    stored.OccursAt = {6, 30, 0, 0, 13, 4, 0, 9};
    stored.OccurrenceUnit = 9;
    stored.DateRule = 7;
    stored.Beginning = {0, 0, 0, 0, 14, 3, 0, 0};
    stored.Ending = {0, 0, 0, 0, 15, 4, 0, 0};
    stored.ChangeMode = 5;
    stored.FixedLevel = 7;
    stored.Note = "dim";
    ExpectOnlyTheActedField(stored, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EditorTakesTheFirstEntryOverAnUnknownCode,
    ::testing::Values(
        KeptCase{"Sunday", [](uitest::UserDriver& u) { u.ChooseComboRow(E::IDC_WEEKDAY, 0); },
                 [](CQVEvent& e) { e.OccursAt.weekday = 0; }},
        KeptCase{"January", [](uitest::UserDriver& u) { u.ChooseComboRow(E::IDC_MONTH_OF_YEAR, 0); },
                 [](CQVEvent& e) { e.OccursAt.month = 1; }},
        KeptCase{"BeginJanuary", [](uitest::UserDriver& u) { u.ChooseComboRow(E::IDC_BEGIN_MONTH, 0); },
                 [](CQVEvent& e) { e.Beginning.month = 1; }},
        KeptCase{"EndJanuary", [](uitest::UserDriver& u) { u.ChooseComboRow(E::IDC_END_MONTH, 0); },
                 [](CQVEvent& e) { e.Ending.month = 1; }},
        KeptCase{"Second", [](uitest::UserDriver& u) { u.Click(E::IDC_SECOND); },
                 [](CQVEvent& e) { e.OccurrenceUnit = 1; }},
        KeptCase{"EveryDay", [](uitest::UserDriver& u) { u.Click(E::IDC_EVERY_DAY); },
                 [](CQVEvent& e) { e.DateRule = 1; }},
        KeptCase{"FixedChange", [](uitest::UserDriver& u) { u.Click(E::IDC_FIXED); },
                 [](CQVEvent& e) { static_cast<CQVEventBrightness&>(e).ChangeMode = 0; }}),
    testcases::CaseName<KeptCase>);

}  // namespace
