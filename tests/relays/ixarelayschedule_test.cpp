// "Relay Schedule" offscreen, on a relay controller outside any network (sends taken by
// the senders' copy hook; the controller's answers stored as the reply thread stores them):
// the opening's refusals and downloads, the grid and its editors, "Clear Relay", and the
// refusals of "Save Changes" that happen before anything is sent.
#include <algorithm>
#include <array>
#include <functional>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QFileDialog>

#include "case_name.h"
#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "not_cut.h"
#include "relay_events.h"
#include "small_disk.h"
#include "trawlmark/relays/ixarelayschedule.h"
#include "typed_file_dialog.h"
#include "trawlmark/relays/relayfeatures.h"
#include "trawlmark/relays/schedulefile.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Bytes = std::vector<uint8_t>;
using D = CIXARelaySchedule;
using namespace relays;

class RelayScheduleTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        trawlmark::TheGlobalPassword().SetEnabled(false);
        MakeDevice(2069, 0);
        live_->FirmwareVersion = {5, 14, 53};
        working_->FirmwareVersion = live_->FirmwareVersion;
        // Relay 1: two count events; relay 2: a UTC event at 250 ms; relay 3: HOLD ON.
        for (uint8_t r = 0; r < 3; ++r)
            records_[r] = ClearedRecord(r);
        records_[0].SetEventType(kSourceCount);
        WriteCountEvent(records_[0], 0, relaytest::CountAt(3, 6));
        WriteCountEvent(records_[0], 1, relaytest::CountAt(3, 18, 0, 0, 0, '+', kActionOff));
        records_[1].SetEventType(kSourceUtc);
        WriteUtcEvent(records_[1], 0, relaytest::UtcAt(2026, 12, 24, 12, 0, 0, 250000));
        records_[2].SetEventType(kSourceHold);
        records_[2].bytes[kHoldActionAt] = kActionOn;
    }

    // The controller answers 190 with `relays` relays of five events, 191 with `records_`
    // (each with its right CRC) and 192 with its acknowledgement; `keepSaves`: a record a
    // save sends (192) becomes its record in `records_`, as a controller stores it.
    void Answering(uint16_t relays, bool keepSaves = false)
    {
        CV_SendCopyInterceptor = [this, relays, keepSaves](const CV_OutgoingCopy& c) {
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            const Bytes& sent = sent_.back();
            const uint16_t code = corva::be16(sent, 10);
            if (code == 190) {
                Bytes features(6, 0);
                corva::setLe16(features, 2, relays);
                corva::setLe16(features, 4, 5);
                live_->StoreReply(0x80BE, features);
            } else if (code == 191) {
                for (const auto& [relay, record] : records_) {
                    const IXARelaySavePayload p = BuildRelaySavePayload(record, nullptr);
                    live_->StoreReply(0x80BF, Bytes(p.bytes.begin(), p.bytes.end()));
                }
            } else if (code == CMD_SET_RELAY_SCHEDULE) {
                // The controller acknowledges every relay message (as taken).
                live_->SignalAcknowledgement(0);
            }
            if (code == CMD_SET_RELAY_SCHEDULE && keepSaves) {
                const size_t at = clocktest::kRequestHeader + IXARelaySavePayload::kRecord;
                IXARelayRecord record;
                if (sent.size() >= at + IXARelayRecord::kSize) {
                    std::copy(sent.begin() + static_cast<std::ptrdiff_t>(at),
                              sent.begin() + static_cast<std::ptrdiff_t>(at + IXARelayRecord::kSize),
                              record.bytes.begin());
                    records_[record.RelayNumber()] = record;
                }
            }
            return static_cast<int>(c.bytes.size());
        };
    }

    // A shown dialog, opened.
    std::unique_ptr<D> Open()
    {
        auto dlg = std::make_unique<D>(nullptr, live_, *working_);
        dlg->EnsureInit();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    static void DoubleClick(D& dlg, int row, int column)
    {
        CListCtrlEnh* list = dlg.List();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(list->model()->index(row, column)).center());
    }

    IXARelayRecord Working(unsigned relay) const
    {
        IXARelayRecord r;
        EXPECT_TRUE(working_->GetRelayRecord(relay, r));
        return r;
    }

    // The first three relays' records, as the device got them, byte for byte.
    void ExpectSavedRecords(const std::map<uint8_t, IXARelayRecord>& expected)
    {
        for (uint8_t relay = 0; relay < 3; ++relay) {
            SCOPED_TRACE(relay + 1);
            ASSERT_EQ(records_.count(relay), 1u);
            for (size_t i = 0; i < IXARelayRecord::kSize; ++i)
                EXPECT_EQ(int{records_[relay].bytes[i]}, int{expected.at(relay).bytes[i]}) << "record byte " << i;
        }
    }

    std::map<uint8_t, IXARelayRecord> records_;
};

TEST_F(RelayScheduleTest, FirmwareBelow51453IsRefusedBeforeAnythingIsSent)
{
    Answering(3);
    live_->FirmwareVersion = {5, 14, 52};
    MessageBoxRecorder boxes;
    boxes.Expect();
    D dlg(nullptr, live_, *working_);
    dlg.EnsureInit();
    EXPECT_TRUE(dlg.InitFailed());
    EXPECT_TRUE(sent_.empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kFirmwareText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
}

// A controller that answers no request for its features, however long it is asked (past
// the time a late controller takes), closes the dialog with the message.
TEST_F(RelayScheduleTest, SilentControllerIsAskedForItsFeaturesUntilNoLateAnswerCanComeAndTheDialogCloses)
{
    MessageBoxRecorder boxes;
    boxes.Expect();
    D dlg(nullptr, live_, *working_);
    dlg.EnsureInit();
    EXPECT_TRUE(dlg.InitFailed());
    const int tries = TriesForLateAnswer(kFeatureTries, std::chrono::milliseconds(kFeatureWaitMs));
    EXPECT_GT(tries, kFeatureTries);
    EXPECT_EQ(Codes(), std::vector<int>(static_cast<size_t>(tries), 190));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kFeaturesText);
}

// A controller a few routed hops away answers seconds late: here it answers only the
// fourth request for its features and the second for its schedules (what it made of the
// ones before is still on its way). The dialog asks again and opens with what it read.
TEST_F(RelayScheduleTest, ALateControllerIsAskedAgainAndTheDialogOpens)
{
    Answering(3);
    const auto answering = CV_SendCopyInterceptor;
    std::map<int, int> heard;
    CV_SendCopyInterceptor = [&](const CV_OutgoingCopy& c) {
        const int code = corva::be16(Bytes(c.bytes.begin(), c.bytes.end()), 10);
        const int n = ++heard[code];
        if ((code == 190 && n < 4) || (code == 191 && n < 2)) {
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            return static_cast<int>(c.bytes.size());
        }
        return answering(c);
    };
    MessageBoxRecorder boxes;
    D dlg(nullptr, live_, *working_);
    dlg.EnsureInit();
    EXPECT_FALSE(dlg.InitFailed());
    EXPECT_EQ(Codes(), (std::vector<int>{190, 190, 190, 190, 191, 191}));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(dlg.Control<QComboBox>(D::IDC_RELAY)->count(), 3);
    EXPECT_EQ(dlg.List()->GetItemCount(), 4) << "every event the controller holds is listed";
}

struct CountCase {
    const char* name;
    uint16_t relays;
    bool opens;
};

class RelayCounts : public RelayScheduleTest, public ::testing::WithParamInterface<CountCase> {};

// A record names its relay in one byte: up to 256 relays open, more are refused.
TEST_P(RelayCounts, NoRelaysOrMoreThanARecordCanNameAreRefused)
{
    const CountCase& c = GetParam();
    Answering(c.relays);
    records_.clear();
    for (uint16_t r = 0; r < c.relays && r < 256; ++r)
        records_[static_cast<uint8_t>(r)] = ClearedRecord(static_cast<uint8_t>(r));
    MessageBoxRecorder boxes;
    if (!c.opens)
        boxes.Expect();
    D dlg(nullptr, live_, *working_);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.InitFailed(), !c.opens);
    if (c.relays == 0) {
        EXPECT_EQ(Codes(), (std::vector<int>{190, 191}));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kSchedulesText);
    }
    if (c.relays > 256) {
        EXPECT_EQ(Codes(), (std::vector<int>{190})) << "no schedule is asked for";
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Feature Unavailable"));
    }
    if (c.opens) {
        EXPECT_EQ(dlg.Control<QComboBox>(D::IDC_RELAY)->count(), c.relays);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayCounts,
                         ::testing::Values(CountCase{"NoRelays", 0, false}, CountCase{"TwentyRelays", 20, true},
                                           CountCase{"TwentyOneRelays", 21, true},
                                           CountCase{"TwoHundredFiftySixRelays", 256, true},
                                           CountCase{"TwoHundredFiftySevenRelays", 257, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RelayScheduleTest, GridShowsEveryEventOfEveryRelay)
{
    Answering(3);
    auto dlg = Open();
    EXPECT_FALSE(dlg->InitFailed());
    EXPECT_EQ(Codes(), (std::vector<int>{190, 191}));
    CListCtrlEnh* list = dlg->List();
    ASSERT_EQ(list->GetItemCount(), 4);
    const std::vector<std::vector<const char*>> expected = {
        {"1", "", "DY-5", "003 / 06 : 00 : 00 . 0", "  +  ", "ON"},
        {"1", "", "DY-5", "003 / 18 : 00 : 00 . 0", "  +  ", "OFF"},
        {"2", "", "UTC", "12-24-2026 / 12 : 00 : 00 . 250", "", "ON"},
        {"3", "", "HOLD", "---------", "", "ON"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(list->GetItemText(r, c).toStdString(), expected[r][c]) << r << "," << c;
    EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_SOURCE)->currentText(), QStringLiteral("DY-5"));
    EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_RELAY)->currentText(), QStringLiteral("1"));
    EXPECT_EQ(Working(1), records_[1]) << "the working copy holds the downloaded records";
}

// Every heading and every cell, the UTC time included, is shown whole; so is a UTC event
// the person adds.
TEST_F(RelayScheduleTest, EveryColumnShowsItsTextsWhole)
{
    Answering(3);
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    EXPECT_TRUE(uitest::ColumnsShowWholeTexts(dlg->List()));
    user.ChooseComboText(D::IDC_RELAY, QStringLiteral("2"));
    user.ChooseComboText(D::IDC_SOURCE, QStringLiteral("UTC"));
    user.Click(D::IDC_ADD_EVENT);
    ASSERT_EQ(dlg->List()->GetItemCount(), 5);
    EXPECT_EQ(dlg->List()->GetItemText(3, D::COL_TYPE), QStringLiteral("UTC"));
    EXPECT_TRUE(uitest::ColumnsShowWholeTexts(dlg->List()));
    uitest::SaveShot(*dlg, "relay_schedule");
}

TEST_F(RelayScheduleTest, UtcCellEditorShows250MillisecondsAndStores250000Microseconds)
{
    Answering(3);
    auto dlg = Open();
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& editor) {
        auto* edit = editor.Control<shellctl::CDaysTimeEdit>(CIXAEditTimeDlg::IDC_TIME);
        EXPECT_EQ(edit->text(), QStringLiteral("12-24-2026 / 12 : 00 : 00 . 250"));
        // The seconds typed over: Home, then right to them.
        editor.Click(edit);
        editor.Key(Qt::Key_Home);
        for (int i = 0; i < 23; ++i)
            editor.Key(Qt::Key_Right);
        editor.Type(QStringLiteral("30"));
        editor.Ok();
    }));
    DoubleClick(*dlg, 2, D::COL_TIME);
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_TIME), QStringLiteral("12-24-2026 / 12 : 00 : 30 . 250"));
    dlg->RowsToRecords();
    const UtcEvent e = ReadUtcEvent(Working(1), 0);
    EXPECT_EQ(e.microseconds, 250000u);
    EXPECT_EQ(e.second, 30);
    // The HOLD row's time opens nothing.
    DoubleClick(*dlg, 3, D::COL_TIME);
    EXPECT_EQ(script.DialogsRun(), 1);
}

// The controller holds what the cells cannot show: a day count of 500 (shown as 366), a
// year of 0 (shown as 1970), microseconds below the shown milliseconds, a held action no
// list names. A person edits only the hour of the count event and of the UTC event, then
// saves: every other field goes back as the controller held it.
TEST_F(RelayScheduleTest, FieldsTheCellsCannotShowAreSavedAsHeldUnlessEdited)
{
    WriteCountEvent(records_[0], 0, relaytest::CountAt(500, 6));
    WriteUtcEvent(records_[1], 0, relaytest::UtcAt(0, 12, 24, 12, 0, 0, 250123));
    records_[2].bytes[kHoldActionAt] = 3;
    const std::map<uint8_t, IXARelayRecord> held = records_;
    Answering(3, true);
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    EXPECT_EQ(dlg->List()->GetItemText(0, D::COL_TIME), QStringLiteral("366 / 06 : 00 : 00 . 0"));
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_TIME), QStringLiteral("12-24-1970 / 12 : 00 : 00 . 250"));

    // The hour typed over in the time cell's editor: Home, then right to the hour.
    const auto typeHour = [&dlg](int row, int caretToHour, const char* hour) {
        ModalScript editor;
        editor.Then(uitest::Driven([&](uitest::UserDriver& child) {
            child.Click(CIXAEditTimeDlg::IDC_TIME);
            child.Key(Qt::Key_Home);
            for (int i = 0; i < caretToHour; ++i)
                child.Key(Qt::Key_Right);
            child.Type(QString::fromLatin1(hour));
            child.Ok();
        }));
        DoubleClick(*dlg, row, D::COL_TIME);
        EXPECT_EQ(editor.DialogsRun(), 1);
    };
    typeHour(0, 6, "07");
    typeHour(2, 13, "13");
    EXPECT_EQ(dlg->List()->GetItemText(0, D::COL_TIME), QStringLiteral("366 / 07 : 00 : 00 . 0"));
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_TIME), QStringLiteral("12-24-1970 / 13 : 00 : 00 . 250"));

    MessageBoxRecorder boxes;  // a verified save tells nothing
    user.Click(D::IDC_SAVE_CHANGES);
    std::map<uint8_t, IXARelayRecord> expected = held;
    WriteCountEvent(expected[0], 0, relaytest::CountAt(500, 7));
    WriteUtcEvent(expected[1], 0, relaytest::UtcAt(0, 12, 24, 13, 0, 0, 250123));
    ExpectSavedRecords(expected);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A day count of 500 shows as 366 and a year of 0 as 1970: typing exactly what the cell
// showed is the person's value, saved as typed; an editor opened and closed with OK
// untouched changes nothing.
TEST_F(RelayScheduleTest, TypingWhatTheTimeCellShowedSavesIt)
{
    WriteCountEvent(records_[0], 0, relaytest::CountAt(500, 6));
    WriteCountEvent(records_[0], 1, relaytest::CountAt(500, 18, 0, 0, 0, '+', kActionOff));
    WriteUtcEvent(records_[1], 0, relaytest::UtcAt(0, 12, 24, 12, 0, 0, 250123));
    const std::map<uint8_t, IXARelayRecord> held = records_;
    Answering(3, true);
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    const auto edit = [&dlg](int row, const std::function<void(uitest::UserDriver&)>& act) {
        ModalScript editor;
        editor.Then(uitest::Driven([&](uitest::UserDriver& child) {
            act(child);
            child.Ok();
        }));
        DoubleClick(*dlg, row, D::COL_TIME);
        EXPECT_EQ(editor.DialogsRun(), 1);
    };
    const auto typeAtStart = [](const char* digits) {
        return [digits](uitest::UserDriver& child) {
            child.Click(CIXAEditTimeDlg::IDC_TIME);
            child.Key(Qt::Key_Home);
            child.Type(QString::fromLatin1(digits));
        };
    };
    edit(0, typeAtStart("366"));                   // the day count, as shown
    edit(1, [](uitest::UserDriver&) {});           // opened and closed untouched
    edit(2, [&](uitest::UserDriver& child) {       // the year, as shown
        typeAtStart("")(child);
        for (int i = 0; i < 6; ++i)
            child.Key(Qt::Key_Right);
        child.Type(QStringLiteral("1970"));
    });
    EXPECT_EQ(dlg->List()->GetItemText(0, D::COL_TIME), QStringLiteral("366 / 06 : 00 : 00 . 0"));
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_TIME), QStringLiteral("12-24-1970 / 12 : 00 : 00 . 250"));

    MessageBoxRecorder boxes;
    user.Click(D::IDC_SAVE_CHANGES);
    std::map<uint8_t, IXARelayRecord> expected = held;
    WriteCountEvent(expected[0], 0, relaytest::CountAt(366, 6));
    WriteUtcEvent(expected[1], 0, relaytest::UtcAt(1970, 12, 24, 12, 0, 0, 250123));
    ExpectSavedRecords(expected);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RelayScheduleTest, EnterCommitsAndEscapeCancelsTheDescriptionWithoutClosingTheDialog)
{
    Answering(3);
    auto dlg = Open();
    DoubleClick(*dlg, 0, D::COL_DESCRIPTION);
    ASSERT_TRUE(dlg->List()->IsEditOpen());
    QLineEdit* edit = dlg->List()->GetEditBox();
    QTest::keyClicks(edit, QStringLiteral("morning bell"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dlg->List()->IsEditOpen());
    EXPECT_TRUE(dlg->isVisible()) << "Enter went to the editor, not to Close";
    EXPECT_EQ(dlg->List()->GetItemText(0, D::COL_DESCRIPTION), QStringLiteral("morning bell"));

    DoubleClick(*dlg, 1, D::COL_DESCRIPTION);
    ASSERT_TRUE(dlg->List()->IsEditOpen());
    QTest::keyClicks(dlg->List()->GetEditBox(), QStringLiteral("dropped"));
    QTest::keyClick(dlg->List()->GetEditBox(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible()) << "Escape went to the editor, not to the dialog";
    EXPECT_EQ(dlg->List()->GetItemText(1, D::COL_DESCRIPTION), QString());
    dlg->RowsToRecords();
    EXPECT_EQ(dlg->Descriptions().at(0).at(0), "morning bell");
}

TEST_F(RelayScheduleTest, AddRefusalsAndANewCountEvent)
{
    Answering(3);
    auto dlg = Open();
    auto* relay = dlg->Control<QComboBox>(D::IDC_RELAY);
    auto* source = dlg->Control<QComboBox>(D::IDC_SOURCE);
    auto* add = dlg->Control<QPushButton>(D::IDC_ADD_EVENT);
    MessageBoxRecorder boxes;
    // Relay 3 holds a HOLD event: a second one, and a UTC one, are refused.
    relay->setCurrentIndex(2);
    source->setCurrentIndex(source->findText(QStringLiteral("HOLD")));
    boxes.Expect();
    add->click();
    source->setCurrentIndex(source->findText(QStringLiteral("UTC")));
    boxes.Expect();
    add->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), "This device supports only one hold event per relay.");
    EXPECT_EQ(boxes.Boxes()[1].text.toStdString(),
              "Relay 3 is configured with an event type different from what is currently selected.");
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Event not added"));
    EXPECT_EQ(dlg->List()->GetItemCount(), 4);

    // A count event on relay 1 comes third in its relay, at "-" and zero.
    relay->setCurrentIndex(0);
    source->setCurrentIndex(source->findText(QStringLiteral("DY-5")));
    add->click();
    ASSERT_EQ(dlg->List()->GetItemCount(), 5);
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_TIME), QStringLiteral("000 / 00 : 00 : 00 . 0"));
    EXPECT_EQ(dlg->List()->GetItemText(2, D::COL_DIRECTION), QStringLiteral("  -  "));

    // Saving it is refused before anything is sent.
    const size_t before = sent_.size();
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text.toStdString(), kMinusZeroText);
    EXPECT_EQ(boxes.Boxes()[2].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(sent_.size(), before);
}

TEST_F(RelayScheduleTest, ClearingRelayThreeAsksWithItsOneEvent)
{
    Answering(3);
    auto dlg = Open();
    dlg->Control<QComboBox>(D::IDC_RELAY)->setCurrentIndex(2);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDNO);
    boxes.Expect(uikit::IDYES);
    dlg->Control<QPushButton>(D::IDC_CLEAR_RELAY)->click();
    EXPECT_EQ(dlg->List()->GetItemCount(), 4) << "No keeps the relay";
    dlg->Control<QPushButton>(D::IDC_CLEAR_RELAY)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), "You are about to clear 1 event on relay 3.  Are you sure?");
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Verification"));
    EXPECT_EQ(boxes.Boxes()[0].flags & uikit::MB_YESNO, uikit::MB_YESNO);
    EXPECT_EQ(dlg->List()->GetItemCount(), 3);
    EXPECT_EQ(Working(2), ClearedRecord(2));
    // A relay without events: nothing is asked.
    dlg->Control<QPushButton>(D::IDC_CLEAR_RELAY)->click();
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// Relays whose records hold bytes the list cannot show: an unknown time source, or no
// source with an active flag in every slot. The list shows no event of theirs; "Add Event"
// names what the relay holds and, on Yes, starts it anew from the chosen source; "Clear
// Relay" asks and clears it. No other relay's byte changes.
struct UnshownCase {
    const char* name;
    uint8_t sourceByte;
    const char* held;  // how the questions name what the relay holds
};

void PrintTo(const UnshownCase& c, std::ostream* os)
{
    *os << c.name;
}

const UnshownCase kUnshownCases[] = {
    {"an unknown time source", 0x9A, "time source 0x9A, which this program does not know"},
    {"no source with every slot active", kSourceNone, "no time source, with bytes of events set"},
};

class RelayScheduleUnshown : public RelayScheduleTest, public ::testing::WithParamInterface<UnshownCase> {};

TEST_P(RelayScheduleUnshown, AddStartsTheRelayAnewAfterTheQuestionAndClearClearsIt)
{
    const UnshownCase& c = GetParam();
    for (uint8_t r = 3; r < 5; ++r) {
        IXARelayRecord odd = ClearedRecord(r);
        odd.SetEventType(c.sourceByte);
        for (size_t i = IXARelayRecord::kEntries; i < IXARelayRecord::kSize; ++i)
            odd.bytes[i] = static_cast<uint8_t>(0x11 + i);  // every active flag non-zero
        records_[r] = odd;
    }
    const std::map<uint8_t, IXARelayRecord> held = records_;
    Answering(5);
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    ASSERT_EQ(dlg->List()->GetItemCount(), 4) << "the odd relays show no event";
    MessageBoxRecorder boxes;

    user.ChooseComboText(D::IDC_RELAY, QStringLiteral("4"));
    user.ChooseComboText(D::IDC_SOURCE, QStringLiteral("UTC"));
    boxes.Expect(uikit::IDNO);
    user.Click(D::IDC_ADD_EVENT);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              std::string("Relay 4 holds a schedule this program cannot show (") + c.held +
                  ").  Adding the event starts the relay anew with UTC events and replaces what it holds.  Continue?");
    EXPECT_EQ(boxes.Boxes()[0].flags & uikit::MB_YESNO, uikit::MB_YESNO);
    EXPECT_EQ(dlg->List()->GetItemCount(), 4) << "No keeps the relay as it was";
    EXPECT_EQ(Working(3), held.at(3));

    boxes.Expect(uikit::IDYES);
    user.Click(D::IDC_ADD_EVENT);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    ASSERT_EQ(dlg->List()->GetItemCount(), 5);
    EXPECT_EQ(dlg->List()->GetItemText(4, D::COL_RELAY), QStringLiteral("4"));
    EXPECT_EQ(dlg->List()->GetItemText(4, D::COL_TYPE), QStringLiteral("UTC"));
    const UtcEvent added = ReadUtcEvent(Working(3), 0);
    EXPECT_EQ(added.action, kActionOn);
    EXPECT_EQ(added.active, 1);
    IXARelayRecord fresh = ClearedRecord(3);
    fresh.SetEventType(kSourceUtc);
    WriteUtcEvent(fresh, 0, added);
    EXPECT_EQ(Working(3), fresh) << "started anew: nothing of the old bytes stays";

    // A second event goes beside it without a question.
    user.Click(D::IDC_ADD_EVENT);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(dlg->List()->GetItemCount(), 6);

    // "Clear Relay" on relay 5 asks, then clears it.
    user.ChooseComboText(D::IDC_RELAY, QStringLiteral("5"));
    boxes.Expect(uikit::IDYES);
    user.Click(D::IDC_CLEAR_RELAY);
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text.toStdString(),
              std::string("Relay 5 holds a schedule this program cannot show (") + c.held + ").  Clear it?");
    EXPECT_EQ(Working(4), ClearedRecord(4));
    for (uint8_t r = 0; r < 3; ++r)
        EXPECT_EQ(Working(r), held.at(r)) << "relay " << r + 1 << " was not acted on";
}

INSTANTIATE_TEST_SUITE_P(Relays, RelayScheduleUnshown, ::testing::ValuesIn(kUnshownCases),
                         testcases::CaseName<UnshownCase>);

TEST_F(RelayScheduleTest, DeletingTheMiddleEventPacksTheRelay)
{
    records_[0].SetEventType(kSourceCount);
    CountEvent c = ReadCountEvent(records_[0], 0);
    c.hour = 20;
    WriteCountEvent(records_[0], 2, c);
    Answering(3);
    auto dlg = Open();
    ASSERT_EQ(dlg->List()->GetItemCount(), 5);
    dlg->List()->selectRow(1);
    dlg->Control<QPushButton>(D::IDC_DELETE_EVENTS)->click();
    ASSERT_EQ(dlg->List()->GetItemCount(), 4);
    const IXARelayRecord r = Working(0);
    EXPECT_EQ(ReadCountEvent(r, 0).hour, 6);
    EXPECT_EQ(ReadCountEvent(r, 1).hour, 20);
    EXPECT_EQ(ReadCountEvent(r, 2).active, 0);
}

TEST_F(RelayScheduleTest, CancelledPasswordSendsNothingAndWarns)
{
    Answering(3);
    live_->DeviceFlags |= 1;  // the controller asks for a password
    auto dlg = Open();
    const size_t before = sent_.size();
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
    EXPECT_EQ(sent_.size(), before);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kNotVerifiedText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_NE(boxes.Boxes()[0].flags & uikit::MB_ICONWARNING, 0u);
}

// The file dialog answered with `path` (empty: cancelled) while alive.
struct ChosenFile {
    CIXARelaySchedule::FileChooser previous;
    explicit ChosenFile(const QString& path)
    {
        previous = CIXARelaySchedule::SetFileChooser([path](QWidget*, bool) { return path; });
    }
    ~ChosenFile() { CIXARelaySchedule::SetFileChooser(previous); }
};

std::vector<std::vector<QString>> ListTexts(const D& dlg)
{
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < dlg.List()->GetItemCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < 6; ++c)
            rows.back().push_back(dlg.List()->GetItemText(r, c));
    }
    return rows;
}

TEST_F(RelayScheduleTest, ExportedFileImportsBackOverAClearedRelayAfterTheQuestion)
{
    Answering(3);
    auto dlg = Open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plant.sched"));
    dlg->Control<QLineEdit>(D::IDC_TITLE)->setText(QStringLiteral("Plant"));
    dlg->List()->SetItemText(2, D::COL_DESCRIPTION, QStringLiteral("lunch"));
    const auto before = ListTexts(*dlg);
    {
        ChosenFile chosen(path);
        MessageBoxRecorder none;
        dlg->Control<QPushButton>(D::IDC_EXPORT)->click();
    }
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.startsWith("{\n    \"title\": \"Plant\",\n    \"relays\": [")) << text.constData();
    EXPECT_TRUE(text.endsWith("}\n"));

    dlg->Control<QComboBox>(D::IDC_RELAY)->setCurrentIndex(1);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // clear relay 2
    dlg->Control<QPushButton>(D::IDC_CLEAR_RELAY)->click();
    ASSERT_EQ(dlg->List()->GetItemCount(), 3);
    ChosenFile chosen(path);
    // Declining the question changes nothing.
    boxes.Expect(uikit::IDNO);
    dlg->Control<QPushButton>(D::IDC_IMPORT)->click();
    EXPECT_EQ(dlg->List()->GetItemCount(), 3);
    EXPECT_EQ(Working(1), ClearedRecord(1));
    boxes.Expect(uikit::IDYES);
    dlg->Control<QPushButton>(D::IDC_IMPORT)->click();
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[1].text.toStdString(), kOverwriteText);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Warning"));
    EXPECT_EQ(ListTexts(*dlg), before);
    EXPECT_EQ(Working(1), records_[1]);
}

// Export clicked, the file name typed into the file window, no message box; openedIn: the
// folder the window opened in.
void ExportTyped(D& dlg, const QString& typed, QString& openedIn)
{
    ModalScript script;
    script.Then(uitest::TypedInFileDialog(typed, openedIn));
    MessageBoxRecorder none;
    uitest::UserDriver(dlg).Click(D::IDC_EXPORT);
}

// Import opens in the folder Export has just saved to, so the file is there to pick.
TEST_F(RelayScheduleTest, ImportOpensInTheFolderExportSavedTo)
{
    Answering(3);
    auto dlg = Open();
    QTemporaryDir dir;
    QString exportOpenedIn, importOpenedIn;
    ExportTyped(*dlg, dir.filePath(QStringLiteral("bells.sched")), exportOpenedIn);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("bells.sched"))));
    {
        ModalScript script;
        script.Then(uitest::TypedInFileDialog(QStringLiteral("bells.sched"), importOpenedIn));
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);  // over the events shown
        uitest::UserDriver(*dlg).Click(D::IDC_IMPORT);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    EXPECT_EQ(QDir(importOpenedIn), QDir(dir.path())) << importOpenedIn.toStdString();
}

// The folder the last export went to is removed meanwhile (a stick pulled, a folder deleted):
// the next Export opens in the folder above it, and a full path typed there is where the
// schedule is saved, not that path behind the removed folder's.
TEST_F(RelayScheduleTest, AFullPathTypedAfterTheLastFolderWasRemovedIsWhereItSaves)
{
    Answering(3);
    auto dlg = Open();
    QString firstOpenedIn, openedIn;
    QString above;
    {
        QTemporaryDir removed;
        above = QFileInfo(removed.path()).absolutePath();
        ExportTyped(*dlg, removed.filePath(QStringLiteral("first.sched")), firstOpenedIn);
        ASSERT_TRUE(QFileInfo::exists(removed.filePath(QStringLiteral("first.sched"))));
    }
    QTemporaryDir dir;
    ExportTyped(*dlg, dir.filePath(QStringLiteral("bells.sched")), openedIn);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("bells.sched"))));
    EXPECT_EQ(QDir(openedIn), QDir(above)) << openedIn.toStdString();
}

TEST_F(RelayScheduleTest, InvalidFileIsToldWithItsLogAndChangesNothing)
{
    Answering(3);
    auto dlg = Open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.sched"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"title": "x", "relays": [{"id": 1, "event_type": "UTC", "events": [{"action": "ON", "hour": 25}]}]})");
    file.close();
    const auto before = ListTexts(*dlg);
    ChosenFile chosen(path);
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_IMPORT)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Read Error"));
    const std::string text = boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(text.rfind(std::string(kInvalidText) + "\n\n#/relays/0/events/0/hour", 0), 0u) << text;
    EXPECT_EQ(ListTexts(*dlg), before);
    EXPECT_EQ(Working(1), records_[1]);

    // A file that is not there, and one that is not JSON.
    ChosenFile missing(dir.filePath(QStringLiteral("none.sched")));
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_IMPORT)->click();
    EXPECT_EQ(boxes.Boxes().back().text.toStdString(), kOpenErrorText);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"title\": ");
    file.close();
    ChosenFile corrupt(path);
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_IMPORT)->click();
    EXPECT_EQ(boxes.Boxes().back().text.toStdString(), kCorruptText);
    EXPECT_EQ(ListTexts(*dlg), before);
}

struct UnreadableFile {
    const char* name;
    std::function<QByteArray()> bytes;
    std::string text;  // the box's text starts so
};

class RelayScheduleUnreadable : public RelayScheduleTest, public ::testing::WithParamInterface<UnreadableFile> {};

// Files no schedule file is: the "Read Error" box at once, and the editor as it was.
TEST_P(RelayScheduleUnreadable, IsRefusedWithTheReadErrorBoxAndChangesNothing)
{
    Answering(3);
    auto dlg = Open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.sched"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes());
    file.close();
    const auto before = ListTexts(*dlg);
    ChosenFile chosen(path);
    MessageBoxRecorder boxes;
    boxes.Expect();
    QTest::mouseClick(dlg->Control<QPushButton>(D::IDC_IMPORT), Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Read Error"));
    const std::string text = boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(text.rfind(GetParam().text, 0), 0u) << text.substr(0, 300);
    EXPECT_LT(text.size(), 2000u);
    EXPECT_EQ(ListTexts(*dlg), before);
    for (uint8_t r = 0; r < 3; ++r)
        EXPECT_EQ(Working(r), records_[r]);
}

QByteArray Sched(const QByteArray& relays)
{
    return "{\"title\": \"x\", \"relays\": [" + relays + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayScheduleUnreadable,
    ::testing::Values(
        UnreadableFile{"NestedAMillionDeep",
                       [] { return Sched(QByteArray(1000000, '[') + QByteArray(1000000, ']')); },
                       std::string(kInvalidText) + "\n\n#: values nested more than 16 levels deep"},
        UnreadableFile{"ThirtyMegabytes",
                       [] { return Sched("{\"id\": 0, \"event_type\": \"HOLD\", \"events\": [{\"action\": \"ON\", "
                                         "\"description\": \"" + QByteArray(30 << 20, 'a') + "\"}]}"); },
                       kTooLargeText},
        UnreadableFile{"UtcEventWithoutYear",
                       [] { return Sched("{\"id\": 1, \"event_type\": \"UTC\", \"events\": [{\"action\": \"ON\", "
                                         "\"month\": 1, \"day\": 2}]}"); },
                       std::string(kInvalidText) + "\n\n#/relays/0/events/0: the member \"year\" is missing"},
        UnreadableFile{"MisspelledEventsKey",
                       [] { return Sched("{\"id\": 2, \"event_type\": \"HOLD\", \"evnets\": [{\"action\": \"OFF\"}]}"); },
                       std::string(kInvalidText) + "\n\n#/relays/0: the member \"evnets\" is not allowed"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RelayScheduleTest, CancelledOrUnwritableExport)
{
    Answering(3);
    auto dlg = Open();
    MessageBoxRecorder boxes;
    {
        ChosenFile cancelled{QString()};
        dlg->Control<QPushButton>(D::IDC_EXPORT)->click();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    ChosenFile nowhere(QStringLiteral("/nonexistent-folder/x.sched"));
    boxes.Expect();
    dlg->Control<QPushButton>(D::IDC_EXPORT)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kWriteErrorText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Write Error"));
}

// Export on a full disk (a small file system of the test's own, tests/support/small_disk.sh):
// the file exported before keeps every byte, nothing half written stays beside it, and the
// person is told.
TEST_F(RelayScheduleTest, ExportOnAFullDiskKeepsTheEarlierFile)
{
    const std::string disk = SmallDisk();
    if (disk.empty())
        GTEST_SKIP() << "runs on the small file system of small_disk.sh";
    Answering(3);
    auto dlg = Open();
    const QString folder = QString::fromStdString(disk + "/relays");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/plant.sched");
    ChosenFile chosen(path);
    MessageBoxRecorder boxes;
    dlg->Control<QPushButton>(D::IDC_EXPORT)->click();
    ASSERT_TRUE(boxes.Boxes().empty());
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray good = earlier.readAll();
    earlier.close();
    ASSERT_FALSE(good.isEmpty());
    dlg->Control<QLineEdit>(D::IDC_TITLE)->setText(QStringLiteral("Plant, changed"));
    {
        FullDisk full(disk);
        ASSERT_TRUE(full.Full());
        boxes.Expect();
        dlg->Control<QPushButton>(D::IDC_EXPORT)->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kWriteErrorText);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Write Error"));
        QFile now(path);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), good) << "the exported file lost bytes";
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plant.sched")});
    QDir(folder).removeRecursively();
}

}  // namespace
