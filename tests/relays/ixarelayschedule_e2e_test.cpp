// "Relay Schedule" on a simulated relay controller of eight relays in the private test
// network, opened as a user opens it (root dialog, "View / Set Relay Schedule"): the grid
// shows the controller's events; an event added at 12:00:00.250 on a UTC relay and
// another deleted are saved as eight requests 192 whose CRCs the controller accepts, read
// back equal, without a warning, the progress ending at 8400; a relay whose save the
// controller ignores gives the verification warning at the first complete read-back, one
// left out of the read-back after four rounds; a wrong
// password gives the password box after relay 1 and nothing more; a wrong CRC on one
// relay's schedule closes the editor with its message. A controller of 32 relays opens, and
// an event added on relay 32 is saved with the others and read back equal. Over schedules of
// random bytes, of zeros and of odd values (sources the list cannot show, slots left free
// between events), an untouched save gives every relay back byte for byte and an edit of one
// action changes that byte alone.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "config_on_network.h"
#include "box_clicker.h"
#include "notice_sweep.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "relay_events.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/relays/ixarelayschedule.h"
#include "trawlmark/relays/relaysave.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using D = CIXARelaySchedule;
using namespace relays;

const SimDevice kController{"192.0.2.69", "02:51:c0:00:02:45",
                            "family=2069 device=1 fw=5.20.0 name=relays relays=8 aflags=1 burst=full"};
const SimDevice kLocked{"192.0.2.70", "02:51:c0:00:02:46",
                        "family=2069 device=1 fw=5.20.0 name=locked relays=8 aflags=1 burst=full password=secret"};
const SimDevice kWide{"192.0.2.71", "02:51:c0:00:02:47",
                      "family=2069 device=1 fw=5.20.0 name=wide relays=32 aflags=1 burst=full"};
constexpr uint8_t kWideRelays = 32;

// The controller's schedules: relays 1-3 two count events each, 4-6 one UTC event each,
// 7 and 8 HOLD (ON, OFF).
IXARelayRecord StartRecord(uint8_t relay)
{
    IXARelayRecord r = ClearedRecord(relay);
    if (relay < 3) {
        r.SetEventType(kSourceCount);
        for (uint8_t slot = 0; slot < 2; ++slot)
            WriteCountEvent(r, slot,
                            relaytest::CountAt(static_cast<uint16_t>(relay + 1), static_cast<uint8_t>(6 + 12 * slot), 30,
                                               0, 0, '+', slot == 0 ? kActionOn : kActionOff));
    } else if (relay < 6) {
        r.SetEventType(kSourceUtc);
        WriteUtcEvent(r, 0, relaytest::UtcAt(2027, 1, relay, 8));
    } else {
        r.SetEventType(kSourceHold);
        r.bytes[kHoldActionAt] = relay == 6 ? kActionOn : kActionOff;
    }
    return r;
}

// Relay `relay` held ON.
IXARelayRecord HoldOn(uint8_t relay)
{
    IXARelayRecord r = ClearedRecord(relay);
    r.SetEventType(kSourceHold);
    r.bytes[kHoldActionAt] = kActionOn;
    return r;
}

std::string RecordHex(const IXARelayRecord& r)
{
    return e2e::Hex(std::string(r.bytes.begin(), r.bytes.end()));
}

class RelayScheduleOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    // Both suites share the controllers of LAN a.
    static void SetUpTestSuite()
    {
        static bool added = false;
        if (!added)
            added = PrepareLanA(std::vector<const SimDevice*>{&kController, &kLocked, &kWide});
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        for (const SimDevice* d : {&kController, &kLocked}) {
            Ok(std::string("fault mac=") + d->mac + " crc=off omit=off ignore=off");
            Ok(std::string("notice mac=") + d->mac + " schedule=off");
            for (uint8_t r = 0; r < 8; ++r)
                Ok(std::string("set-section mac=") + d->mac + " name=RELAY_" + std::to_string(r) +
                   " hex=" + RecordHex(StartRecord(r)));
        }
        // The wide controller: relay 1 holds HOLD ON, every other relay nothing.
        Ok(std::string("fault mac=") + kWide.mac + " crc=off omit=off ignore=off");
        for (uint8_t r = 0; r < kWideRelays; ++r)
            Ok(std::string("set-section mac=") + kWide.mac + " name=RELAY_" + std::to_string(r) +
               " hex=" + RecordHex(r == 0 ? HoldOn(0) : ClearedRecord(r)));
        Start({&kController, &kLocked, &kWide});
    }

    // Opens the relay schedule of `d` through the root dialog and runs `inside` on it.
    void InRelaySchedule(const SimDevice& d, const std::function<int(D&, ModalScript&)>& inside)
    {
        auto device = Find(d);
        ASSERT_TRUE(device);
        bool ran = false;
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            script.Then([&](QDialog& dialog) {
                auto* editor = dynamic_cast<D*>(&dialog);
                EXPECT_NE(editor, nullptr) << dialog.metaObject()->className();
                if (!editor)
                    return ModalScript::Reject(dialog);
                ran = true;
                return inside(*editor, script);
            });
            e2e::SimAOk(std::string("received mac=") + d.mac + " clear");
            auto* button = root.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
            EXPECT_FALSE(button->isHidden());
            button->click();
            return ModalScript::Reject(root);
        }));
        EXPECT_TRUE(ran);
    }

    static std::string SimRecordHex(const SimDevice& d, uint8_t relay)
    {
        const std::string reply = Ok(std::string("section mac=") + d.mac + " name=RELAY_" + std::to_string(relay));
        return reply.substr(3);
    }

    static int Count(const std::vector<int>& codes, int code)
    {
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }
};

// The last position of the save's progress window while it was up.
struct ProgressWatch {
    int last = -1;
    QTimer timer;
    ProgressWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* bar = uikit::FindControl<QProgressBar>(w, CProgressWnd::IDC_PROGRESS);
                if (bar && w->isVisible())
                    last = bar->value();
            }
        });
        timer.start(20);
    }
};

TEST_F(RelayScheduleOnNetwork, AddedAndDeletedEventsAreSavedToEveryRelayAndReadBackEqual)
{
    MessageBoxRecorder boxes;
    ProgressWatch progress;
    InRelaySchedule(kController, [&](D& dlg, ModalScript& script) {
        EXPECT_FALSE(dlg.InitFailed());
        CListCtrlEnh* list = dlg.List();
        // 3 x 2 count events, 3 UTC events, 2 HOLD.
        EXPECT_EQ(list->GetItemCount(), 11);
        EXPECT_EQ(list->GetItemText(0, D::COL_TIME), QStringLiteral("001 / 06 : 30 : 00 . 0"));
        EXPECT_EQ(list->GetItemText(6, D::COL_TIME), QStringLiteral("01-03-2027 / 08 : 00 : 00 . 000"));
        EXPECT_EQ(list->GetItemText(10, D::COL_ACTION), QStringLiteral("OFF"));

        // A UTC event on relay 5, at 12:00:00.250.
        dlg.Control<QComboBox>(D::IDC_RELAY)->setCurrentIndex(4);
        auto* source = dlg.Control<QComboBox>(D::IDC_SOURCE);
        source->setCurrentIndex(source->findText(QStringLiteral("UTC")));
        dlg.Control<QPushButton>(D::IDC_ADD_EVENT)->click();
        EXPECT_EQ(list->GetItemCount(), 12);
        EXPECT_EQ(list->GetItemText(8, D::COL_RELAY), QStringLiteral("5"));
        script.Then(uitest::Driven([](uitest::UserDriver& editor) {
            // Typed over as a person does: from Home, right to the hour, then to the
            // milliseconds.
            editor.Click(CIXAEditTimeDlg::IDC_TIME);
            for (const auto& [steps, digits] : {std::pair{13, "12"}, std::pair{28, "250"}}) {
                editor.Key(Qt::Key_Home);
                for (int i = 0; i < steps; ++i)
                    editor.Key(Qt::Key_Right);
                editor.Type(QString::fromLatin1(digits));
            }
            editor.Ok();
        }));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(list->model()->index(8, D::COL_TIME)).center());
        // The second event of relay 2 goes.
        list->selectRow(3);
        dlg.Control<QPushButton>(D::IDC_DELETE_EVENTS)->click();
        EXPECT_EQ(list->GetItemCount(), 11);

        e2e::SimAOk(std::string("received mac=") + kController.mac + " clear");
        dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
        return ModalScript::Accept(dlg);
    });
    EXPECT_TRUE(boxes.Boxes().empty()) << "no warning";
    EXPECT_EQ(progress.last, 8100);
    const auto saves = e2e::ReceivedCommandBy(kController.mac, 192);
    ASSERT_EQ(saves.size(), 2u) << "the two relays changed";
    const std::string faults = Ok(std::string("fault mac=") + kController.mac);
    EXPECT_NE(faults.find(" stored=2 "), std::string::npos) << "every CRC accepted: " << faults;
    EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 191), 2) << "read before the save, and back at once";

    // What the controller holds now.
    IXARelayRecord relay2 = StartRecord(1);
    WriteCountEvent(relay2, 1, CountEvent{});
    EXPECT_EQ(SimRecordHex(kController, 1), RecordHex(relay2));
    IXARelayRecord relay5 = StartRecord(4);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const UtcEvent added = relaytest::UtcAt(static_cast<uint16_t>(today.year()), static_cast<uint8_t>(today.month()),
                                            static_cast<uint8_t>(today.day()), 12, 0, 0, 250000);
    WriteUtcEvent(relay5, 1, added);
    EXPECT_EQ(SimRecordHex(kController, 4), RecordHex(relay5));
    for (uint8_t r : {0, 2, 3, 5, 6, 7})
        EXPECT_EQ(SimRecordHex(kController, r), RecordHex(StartRecord(r))) << int(r);
}

// More relays than the editor once took (20): the relay list offers all 32, and an event on
// the last one goes out with the save, is read back equal (no warning) and is what the
// controller then holds.
TEST_F(RelayScheduleOnNetwork, ThirtyTwoRelayControllerSavesAnEventOnRelay32)
{
    MessageBoxRecorder boxes;
    InRelaySchedule(kWide, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        auto* relay = dlg.Control<QComboBox>(D::IDC_RELAY);
        EXPECT_EQ(relay->count(), kWideRelays);
        CListCtrlEnh* list = dlg.List();
        EXPECT_EQ(list->GetItemCount(), 1);
        // Relay 32, typed into the relay box; time source "UTC"; "Add Event".
        relay->setFocus();
        QTest::keyClick(relay, Qt::Key_End);
        EXPECT_EQ(relay->currentText(), QStringLiteral("32"));
        auto* source = dlg.Control<QComboBox>(D::IDC_SOURCE);
        source->setFocus();
        QTest::keyClick(source, Qt::Key_End);
        EXPECT_EQ(source->currentText(), QStringLiteral("UTC"));
        QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_ADD_EVENT), Qt::LeftButton);
        EXPECT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(1, D::COL_RELAY), QStringLiteral("32"));
        e2e::SimAOk(std::string("received mac=") + kWide.mac + " clear");
        QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES), Qt::LeftButton);
        return ModalScript::Accept(dlg);
    });
    EXPECT_TRUE(boxes.Boxes().empty()) << "read back equal";
    // devsim keeps the last 32 requests only: its count of stored writes tells of all 32.
    const std::string faults = Ok(std::string("fault mac=") + kWide.mac);
    EXPECT_NE(faults.find(" stored=1 "), std::string::npos) << "the changed relay's save taken: " << faults;
    IXARelayRecord relay32 = ClearedRecord(kWideRelays - 1);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    ASSERT_EQ(AddEvent(relay32, kWideRelays - 1, kSourceUtc, 5,
                       Date{static_cast<uint16_t>(today.year()), static_cast<uint8_t>(today.month()),
                            static_cast<uint8_t>(today.day())}),
              AddRefusal::None);
    EXPECT_EQ(SimRecordHex(kWide, kWideRelays - 1), RecordHex(relay32));
    EXPECT_EQ(SimRecordHex(kWide, 0), RecordHex(HoldOn(0)));
}

struct VerifyCase {
    const char* name;
    const char* fault;  // switched on once the editor is open
    int readBacks;      // requests 191 of the save
};

class RelayVerification : public RelayScheduleOnNetwork, public ::testing::WithParamInterface<VerifyCase> {};

// An ignored save comes back different at the first complete read-back; a relay left out of
// the read-back (not the one saved, which is read before the save) keeps it incomplete
// through all four rounds. Both end in the warning.
TEST_P(RelayVerification, OneRelayNotSavedOrNotReadBackGivesTheWarning)
{
    MessageBoxRecorder boxes;
    InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        Ok(std::string("fault mac=") + kController.mac + " " + GetParam().fault);
        // Relay 4 gets a second UTC event.
        dlg.Control<QComboBox>(D::IDC_RELAY)->setCurrentIndex(3);
        auto* source = dlg.Control<QComboBox>(D::IDC_SOURCE);
        source->setCurrentIndex(source->findText(QStringLiteral("UTC")));
        dlg.Control<QPushButton>(D::IDC_ADD_EVENT)->click();
        e2e::SimAOk(std::string("received mac=") + kController.mac + " clear");
        boxes.Expect();
        dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
        return ModalScript::Accept(dlg);
    });
    const auto codes = e2e::ReceivedCodes(kController.mac);
    EXPECT_EQ(Count(codes, 192), 1) << "the changed relay";
    EXPECT_EQ(Count(codes, 191), 1 + GetParam().readBacks) << "read before the save, then back";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kNotVerifiedText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayVerification,
                         ::testing::Values(VerifyCase{"SaveIgnored", "ignore=RELAY_3", 1},
                                           VerifyCase{"ReadBackLeftOut", "omit=RELAY_2", relays::kReadBackTries}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ScheduleModeCase {
    const char* name;
    const char* mode;  // devsim's schedule mode of the controller
    const char* notice;
};

class RelayScheduleMode : public RelayScheduleOnNetwork, public ::testing::WithParamInterface<ScheduleModeCase> {};

// A controller with its Free (or Basic) Schedule on refuses the save with its notice while
// "Saving and verifying changes..." waits with the person's input held back. The notice's
// box opens once that wait is over, as a real box, and takes its click, as does the
// warning that the save could not be verified; nothing was stored. With the mode off, the
// same rows, still in the editor, are saved once and read back equal.
TEST_P(RelayScheduleMode, RefusedSaveShowsTheNoticeAfterTheWaitAndSavesOnceTheModeIsOff)
{
    e2e::ProgramNotices notices;
    uitest::BoxClicker boxes;
    const std::string controller = std::string(" mac=") + kController.mac;
    Ok("notice" + controller + " schedule=" + GetParam().mode);
    const uint64_t sentBefore = e2e::SimStat(Ok("notice" + controller), "sent");
    IXARelayRecord relay2 = StartRecord(1);
    WriteCountEvent(relay2, 1, CountEvent{});
    InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        uitest::UserDriver user(dlg);
        // The second event of relay 2 goes.
        user.ClickRow(dlg.List(), 3);
        user.Click(D::IDC_DELETE_EVENTS);
        EXPECT_EQ(dlg.List()->GetItemCount(), 10);
        e2e::SimAOk("received" + controller + " clear");
        boxes.Expect(QMessageBox::Ok);  // the notice
        boxes.Expect(QMessageBox::Ok);  // not verified
        user.Click(D::IDC_SAVE_CHANGES);
        // A person waiting: the input goes on.
        EXPECT_TRUE(uikit::UiWaitFor(std::chrono::seconds(30), [&] { return boxes.Boxes().size() == 2 && !boxes.BoxOpen(); },
                                     std::chrono::milliseconds(20), uikit::Input::Delivered));
        EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 192), 1) << "the changed relay, once";
        EXPECT_EQ(SimRecordHex(kController, 1), RecordHex(StartRecord(1))) << "refused: nothing stored";

        Ok("notice" + controller + " schedule=off");
        e2e::SimAOk("received" + controller + " clear");
        user.Click(D::IDC_SAVE_CHANGES);
        uitest::Settle();
        return ModalScript::Accept(dlg);
    });
    EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 192), 1) << "saved once, taken";
    EXPECT_EQ(SimRecordHex(kController, 1), RecordHex(relay2));
    ASSERT_EQ(boxes.Boxes().size(), 2u) << "no warning after the second save";
    EXPECT_EQ(e2e::SimStat(Ok("notice" + controller), "sent"), sentBefore + 1) << "one notice";
    int noticeBoxes = 0;
    for (const auto& box : boxes.Boxes()) {
        SCOPED_TRACE(box.title.toStdString());
        EXPECT_TRUE(box.tookTheClick);
        EXPECT_FALSE(box.openedInAWait);
        if (box.title == QStringLiteral("Relay Schedule")) {
            ++noticeBoxes;
            EXPECT_EQ(box.text.toStdString(), GetParam().notice);
        } else {
            EXPECT_EQ(box.title, QStringLiteral("Communication Error"));
            EXPECT_EQ(box.text.toStdString(), kNotVerifiedText);
        }
    }
    EXPECT_EQ(noticeBoxes, 1);
    EXPECT_EQ(uikit::OutsideWaitPending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RelayScheduleMode,
                         ::testing::Values(ScheduleModeCase{"FreeSchedule", "free",
                                                            "Not Allowed, Must disable Free Schedule first"},
                                           ScheduleModeCase{"BasicSchedule", "basic",
                                                            "Not Allowed, Must disable Basic Schedule first"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The seeded sweep over the save's waits: an event of a random relay deleted and saved,
// a notice of a random code with the answer to one of the save's first requests (the
// schedule, the answer it awaits, the read-back), the debug log's fault at a random moment
// of the waits. Every save ends verified, every box opens after the waits and takes its
// click, the changed relay is written once and holds the deletion, the others are untouched.
TEST_F(RelayScheduleOnNetwork, NoticeSweepOverTheSave)
{
    sweep::Sweep sweep(false);
    e2e::ProgramNotices shown;
    const std::string controller = std::string(" mac=") + kController.mac;
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 3);
        const uint32_t rowChoice = sweep.Draw();
        SCOPED_TRACE(c.trace);
        std::vector<std::string> before;
        for (uint8_t r = 0; r < 8; ++r)
            before.push_back(SimRecordHex(kController, r));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        int changed = -1;
        {
            std::optional<sweep::LogFaultInWait> fault;
            InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
                EXPECT_FALSE(dlg.InitFailed());
                uitest::UserDriver user(dlg);
                CListCtrlEnh* list = dlg.List();
                // An event of a count or UTC relay (the HOLD relays 7 and 8 are listed last).
                const int rows = list->GetItemCount() - 2;
                EXPECT_GT(rows, 0);
                const int row = static_cast<int>(rowChoice % static_cast<uint32_t>(std::max(rows, 1)));
                changed = list->GetItemText(row, D::COL_RELAY).toInt() - 1;
                user.ClickRow(list, row);
                user.Click(D::IDC_DELETE_EVENTS);
                e2e::SimAOk("received" + controller + " clear");
                Ok(c.NoticeLine(kController.mac));
                // From here on: its moment lies in the save's waits.
                fault.emplace(sweep.LogPath(round), c);
                user.Click(D::IDC_SAVE_CHANGES);
                EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
                return ModalScript::Accept(dlg);
            });
            ASSERT_TRUE(fault);
            EXPECT_TRUE(fault->Failed()) << "the log's fault came inside a wait";
        }
        Ok("notice" + controller + " code=off");
        sweep::CheckBoxes(boxes, c);
        ASSERT_GE(changed, 0);
        EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 192), 1) << "the changed relay, once";
        for (uint8_t r = 0; r < 8; ++r)
            EXPECT_EQ(SimRecordHex(kController, r) == before[r], r != changed) << int(r);
    }
}

TEST_F(RelayScheduleOnNetwork, WrongPasswordStopsTheSaveAfterRelayOne)
{
    MessageBoxRecorder boxes;
    InRelaySchedule(kLocked, [&](D& dlg, ModalScript& script) {
        script.Then([](QDialog& d) {
            auto* prompt = dynamic_cast<CGetPassword*>(&d);
            EXPECT_NE(prompt, nullptr) << d.metaObject()->className();
            if (!prompt)
                return ModalScript::Reject(d);
            prompt->Control<QLineEdit>(CGetPassword::IDC_PASSWORD)->setText(QStringLiteral("wrong"));
            return ModalScript::Accept(d);
        });
        // The first event goes, so that there is a relay to save.
        dlg.List()->selectRow(0);
        dlg.Control<QPushButton>(D::IDC_DELETE_EVENTS)->click();
        e2e::SimAOk(std::string("received mac=") + kLocked.mac + " clear");
        boxes.Expect();
        dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
        return ModalScript::Accept(dlg);
    });
    const auto codes = e2e::ReceivedCodes(kLocked.mac);
    EXPECT_EQ(Count(codes, 192), 1) << "nothing after the refusal";
    EXPECT_EQ(Count(codes, 191), 1) << "read before the save only";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kPasswordRefusedText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Trawlmark"));
}

TEST_F(RelayScheduleOnNetwork, WrongCrcOnOneRelayClosesTheEditor)
{
    Ok(std::string("fault mac=") + kController.mac + " crc=RELAY_2");
    MessageBoxRecorder boxes;
    boxes.Expect();
    bool closed = false;
    InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
        EXPECT_TRUE(dlg.InitFailed());
        // The posted close ends the dialog once its loop runs.
        QTest::qWait(50);
        closed = dlg.result() == uikit::IDCANCEL;
        return uikit::IDCANCEL;
    });
    EXPECT_TRUE(closed);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kSchedulesText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
}

// Export, two relays cleared, the file imported over them and saved: the controller holds
// what it held before, and a second export is the first byte for byte.
TEST_F(RelayScheduleOnNetwork, ExportedScheduleImportedOverClearedRelaysSavesWhatWasThere)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.sched"));
    const QString second = dir.filePath(QStringLiteral("second.sched"));
    QString chosen;
    const auto previous = D::SetFileChooser([&chosen](QWidget*, bool) { return chosen; });
    MessageBoxRecorder boxes;
    InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        dlg.Control<QLineEdit>(D::IDC_TITLE)->setText(QStringLiteral("Plant"));
        chosen = first;
        dlg.Control<QPushButton>(D::IDC_EXPORT)->click();
        for (int relay : {0, 6}) {
            dlg.Control<QComboBox>(D::IDC_RELAY)->setCurrentIndex(relay);
            boxes.Expect(uikit::IDYES);
            dlg.Control<QPushButton>(D::IDC_CLEAR_RELAY)->click();
        }
        EXPECT_EQ(dlg.List()->GetItemCount(), 8);
        boxes.Expect(uikit::IDYES);  // overwrite the window's schedule
        dlg.Control<QPushButton>(D::IDC_IMPORT)->click();
        EXPECT_EQ(dlg.List()->GetItemCount(), 11);
        e2e::SimAOk(std::string("received mac=") + kController.mac + " clear");
        dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
        chosen = second;
        dlg.Control<QPushButton>(D::IDC_EXPORT)->click();
        return ModalScript::Accept(dlg);
    });
    D::SetFileChooser(previous);
    EXPECT_EQ(boxes.Boxes().size(), 3u) << "two clears and the overwrite question, no warning";
    EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 192), 0) << "what the controller holds: nothing to write";
    for (uint8_t r = 0; r < 8; ++r)
        EXPECT_EQ(SimRecordHex(kController, r), RecordHex(StartRecord(r))) << int(r);
    QFile a(first);
    QFile b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray firstText = a.readAll();
    EXPECT_FALSE(firstText.isEmpty());
    EXPECT_EQ(firstText, b.readAll());
}

// Schedules a controller may hold, as the seeded fills make them: random bytes, all zero (never
// set up), and small and odd values (sources outside 1-3, actions and directions no list
// names, free slots between events). Byte 0 names the relay, as the controller keys them.
enum class Fill { Random, Zero, Odd };

IXARelayRecord FilledRecord(Fill fill, uint8_t relay, std::mt19937& random)
{
    static constexpr uint8_t kOdd[] = {0, 1, 2, 3, 7, '+', '-', 0x7F, 0x80, 0xFF};
    static constexpr uint8_t kSources[] = {0, 1, 2, 3, 4, 7, 0xFF};
    IXARelayRecord r = ClearedRecord(relay);
    if (fill == Fill::Zero)
        return r;
    for (size_t i = 1; i < IXARelayRecord::kSize; ++i)
        r.bytes[i] = fill == Fill::Random ? static_cast<uint8_t>(random() & 0xFF) : kOdd[random() % std::size(kOdd)];
    if (fill == Fill::Odd)
        r.SetEventType(kSources[random() % std::size(kSources)]);
    return r;
}

// The seed of a run: QV_SWEEP_SEED replays one that failed.
unsigned SweepSeed(unsigned fixed)
{
    const char* given = std::getenv("QV_SWEEP_SEED");
    return given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 0)) : fixed;
}

struct FillCase {
    const char* name;
    Fill fill;
    unsigned seed;
};

class RelayScheduleOverHeldRecords : public RelayScheduleOnNetwork, public ::testing::WithParamInterface<FillCase> {
protected:
    // Loads the wide controller with filled schedules; the records as it then holds them.
    std::vector<IXARelayRecord> Load(unsigned seed)
    {
        std::mt19937 random(seed);
        std::vector<IXARelayRecord> held;
        for (uint8_t r = 0; r < kWideRelays; ++r) {
            held.push_back(FilledRecord(GetParam().fill, r, random));
            Ok(std::string("set-section mac=") + kWide.mac + " name=RELAY_" + std::to_string(r) +
               " hex=" + RecordHex(held.back()));
        }
        return held;
    }

    void ExpectHeld(const std::vector<IXARelayRecord>& held)
    {
        for (uint8_t r = 0; r < kWideRelays; ++r)
            EXPECT_EQ(SimRecordHex(kWide, r), RecordHex(held[r])) << "relay " << r + 1;
    }
};

// Save Changes clicked without an edit: whatever the controller held goes back as it was,
// even schedules the list cannot show, with no refusal and no warning; Close then sends
// nothing more.
TEST_P(RelayScheduleOverHeldRecords, AnUntouchedSaveGivesEveryRelayBackAsHeld)
{
    const unsigned seed = SweepSeed(GetParam().seed);
    SCOPED_TRACE("QV_SWEEP_SEED=" + std::to_string(seed));
    const std::vector<IXARelayRecord> held = Load(seed);
    MessageBoxRecorder boxes;
    InRelaySchedule(kWide, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        e2e::SimAOk(std::string("received mac=") + kWide.mac + " clear");
        QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES), Qt::LeftButton);
        e2e::SimAOk(std::string("received mac=") + kWide.mac + " clear");
        QTest::keyClick(&dlg, Qt::Key_Escape);
        return dlg.result();
    });
    EXPECT_TRUE(boxes.Boxes().empty()) << "no refusal, verified";
    ExpectHeld(held);
    EXPECT_EQ(Count(e2e::ReceivedCodes(kWide.mac), 192), 0) << "nothing after Escape";
}

// The action of the first row the list shows, chosen anew in its drop list: that byte alone
// changes in the controller.
TEST_P(RelayScheduleOverHeldRecords, AnActionChosenInOneRowChangesThatByteAlone)
{
    const unsigned seed = SweepSeed(GetParam().seed);
    SCOPED_TRACE("QV_SWEEP_SEED=" + std::to_string(seed));
    std::vector<IXARelayRecord> held = Load(seed);
    MessageBoxRecorder boxes;
    std::vector<IXARelayRecord> expected = held;
    InRelaySchedule(kWide, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        CListCtrlEnh* list = dlg.List();
        if (list->GetItemCount() == 0)
            return ModalScript::Accept(dlg);  // nothing shown: the untouched test covers it
        const unsigned relay = list->GetItemText(0, D::COL_RELAY).toUInt() - 1;
        const IXARelayRecord& record = held[relay];
        const std::vector<size_t> shown = ShownSlots(record, 5);
        EXPECT_FALSE(shown.empty());
        const size_t at = record.EventType() == kSourceHold
                              ? kHoldActionAt
                              : IXARelayRecord::kEntries + IXARelayRecord::EntrySize(record.EventType()) * shown.at(0);
        const bool on = list->GetItemText(0, D::COL_ACTION) == QStringLiteral("ON");
        expected[relay].bytes[at] = on ? kActionOff : kActionOn;
        // The action cell's drop list, opened by a double click; the other entry clicked in it.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(list->model()->index(0, D::COL_ACTION)).center());
        auto* combo = uikit::FindControl<QComboBox>(list, CListCtrlEnh::IDC_CELL_COMBO);
        EXPECT_NE(combo, nullptr);
        if (combo) {
            const QModelIndex entry = combo->model()->index(combo->findText(on ? "OFF" : "ON"), 0);
            QAbstractItemView* view = combo->view();
            EXPECT_TRUE(view->isVisible());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(entry).center());
        }
        QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES), Qt::LeftButton);
        return ModalScript::Accept(dlg);
    });
    EXPECT_TRUE(boxes.Boxes().empty()) << "no refusal, verified";
    ExpectHeld(expected);
}

INSTANTIATE_TEST_SUITE_P(Fills, RelayScheduleOverHeldRecords,
                         ::testing::Values(FillCase{"Random", Fill::Random, 7501}, FillCase{"Zero", Fill::Zero, 7502},
                                           FillCase{"Odd", Fill::Odd, 7503}),
                         [](const auto& p) { return std::string(p.param.name); });

// What the controller holds changes while the editor is open (another person, another
// program): the save reads the schedules again first and writes only the relay the person
// changed. A relay nobody changed here keeps what the controller holds now; one changed
// here and there too is named, and written only on Yes.
struct UnderneathCase {
    const char* name;
    bool sameRelay;  // the controller changes the relay the person edits too
    int answer;      // to the question, when asked
};

class RelayChangedUnderneath : public RelayScheduleOnNetwork, public ::testing::WithParamInterface<UnderneathCase> {};

TEST_P(RelayChangedUnderneath, SaveWritesOnlyThePersonsRelayOverWhatTheControllerHoldsNow)
{
    const UnderneathCase& c = GetParam();
    MessageBoxRecorder boxes;
    InRelaySchedule(kController, [&](D& dlg, ModalScript&) {
        EXPECT_FALSE(dlg.InitFailed());
        // The second event of relay 2 goes.
        dlg.List()->selectRow(3);
        dlg.Control<QPushButton>(D::IDC_DELETE_EVENTS)->click();
        // Meanwhile the controller's relay 1 (and relay 2) become HOLD ON.
        Ok(std::string("set-section mac=") + kController.mac + " name=RELAY_0 hex=" + RecordHex(HoldOn(0)));
        if (c.sameRelay) {
            Ok(std::string("set-section mac=") + kController.mac + " name=RELAY_1 hex=" + RecordHex(HoldOn(1)));
            boxes.Expect(c.answer);
        }
        e2e::SimAOk(std::string("received mac=") + kController.mac + " clear");
        dlg.Control<QPushButton>(D::IDC_SAVE_CHANGES)->click();
        return ModalScript::Accept(dlg);
    });
    IXARelayRecord relay2 = StartRecord(1);
    WriteCountEvent(relay2, 1, CountEvent{});
    const bool written = !c.sameRelay || c.answer == uikit::IDYES;
    EXPECT_EQ(Count(e2e::ReceivedCodes(kController.mac), 192), written ? 1 : 0);
    EXPECT_EQ(SimRecordHex(kController, 0), RecordHex(HoldOn(0))) << "relay 1 as the controller holds it";
    EXPECT_EQ(SimRecordHex(kController, 1), RecordHex(written ? relay2 : HoldOn(1)));
    for (uint8_t r = 2; r < 8; ++r)
        EXPECT_EQ(SimRecordHex(kController, r), RecordHex(StartRecord(r))) << int(r);
    if (c.sameRelay) {
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "the relay changed both ways is named";
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), kChangedUnderneathTitle);
        EXPECT_NE(boxes.Boxes()[0].text.toStdString().find("relay 2 "), std::string::npos);
    } else {
        EXPECT_TRUE(boxes.Boxes().empty()) << "no question, verified";
    }
    // The locked controller was not touched.
    for (uint8_t r = 0; r < 8; ++r)
        EXPECT_EQ(SimRecordHex(kLocked, r), RecordHex(StartRecord(r))) << int(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayChangedUnderneath,
                         ::testing::Values(UnderneathCase{"OtherRelay", false, 0},
                                           UnderneathCase{"SameRelayYes", true, uikit::IDYES},
                                           UnderneathCase{"SameRelayNo", true, uikit::IDNO}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
