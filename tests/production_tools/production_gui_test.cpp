// The production windows offscreen, over devices put straight into the device list: the
// oscillator monitor with two units that report the same serial number, the event-clock
// controller report, the LED production test and the echo packet test.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "corvalink/devicelist.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "not_cut.h"
#include "log_capture.h"
#include "trawlmark/production/monitorcal.h"
#include "trawlmark/production/ojnreport.h"
#include "trawlmark/production/ojnreportdlg.h"
#include "trawlmark/production/productiontestdlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "uikit/color.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

using namespace production;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

namespace {

// Each device differs from the others only in the last MAC octet, and ShortId is computed from
// that MAC. The monitor test looks rows and answers up by ShortId, so `last` must be unique among
// the devices a single test lists. The returned pointer lets a test go on changing the device
// after it has been inserted.
std::shared_ptr<CTzk1000NetAppliance> Listed(uint32_t family, uint8_t last, const char* name,
                                             std::array<uint8_t, 3> firmware = {5, 5, 7})
{
    auto d = std::make_shared<CTzk1000NetAppliance>(family);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0B, 0x01, last};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceName = name;
    d->FirmwareVersion = firmware;
    EXPECT_EQ(CV_InsertItem(d), 0);
    return d;
}

// Device list and request hook are global, so every test has to start and end with them cleared.
// Otherwise a device left by one test would add rows to the lists the next one counts.
class ProductionWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        CV_DestroyList();
    }
    void TearDown() override
    {
        // The hooks installed by the tests capture local variables by reference. Once the test
        // body has returned those references dangle, so the hook is emptied before anything else
        // can call it.
        SetMonitorRequestHook({});
        CV_DestroyList();
    }
};

// What the simulated devices of the monitor answer to a status request.
struct Answer {
    // A silent device gets no reply stored at all, which leaves the request waiting instead of
    // failing it.
    bool silent = false;
    // The default of 5 lies below the goal level of 8 that the monitor test enters, so a unit
    // starts out short of its goal.
    int achievement = 5;
    int reference = 8;
};

// Stands in for the network: it builds a status payload with just the bytes the tests vary, leaves
// the rest zero, and hands it to the device as if the reply had arrived. It returns void because
// ASSERT_EQ can only be used in such a function. The levels are narrowed to one byte, so they must
// stay within 0 to 255.
void StoreStatus(CTzk1000NetAppliance& device, const Answer& a)
{
    std::array<uint8_t, 870> payload{};
    payload[0] = 1;
    payload[kHsoPresent] = 1;
    payload[kHsoAchievement] = static_cast<uint8_t>(a.achievement);
    payload[tzkstatus::kMainBlock + tzkstatus::kReferenceCode] = static_cast<uint8_t>(a.reference);
    ASSERT_EQ(device.StoreReply(0x8005, payload), TZK_STORE_OK);
}

}  // namespace

// Drives one complete run with a simulated clock: assign, begin, let unit A succeed and unit B
// fail and then recover, and stop. The steps build on each other, since every tick continues from
// the state the earlier ticks left in the monitor.
TEST_F(ProductionWindows, MonitorJudgesTwoUnitsThatShareSerialZeroApart)
{
    auto a = Listed(2056, 1, "Unit A");
    auto b = Listed(2063, 2, "Unit B");
    // Listed to prove the filter: the assign dialog must offer two rows although three devices are
    // in the list.
    Listed(2049, 3, "Not eligible");
    std::map<uint32_t, Answer> answers;
    int requests = 0;
    SetMonitorRequestHook([&](CTzk1000NetAppliance& device) {
        ++requests;
        // operator[] creates a default Answer for a ShortId seen for the first time, so both units
        // begin at achievement 5 and reference 8 without being set up here.
        const Answer& answer = answers[device.ShortId];
        if (!answer.silent)
            StoreStatus(device, answer);
    });

    CMonitorCal monitor;
    monitor.EnsureInit();
    std::time_t now = 1'700'000'000;
    // The clock reads `now` by reference, so assigning to it moves the monitor's time and no real
    // minute has to pass.
    monitor.SetClock([&] { return now; });
    {
        // The script has to be in place before the assign handler runs, because that handler opens
        // the modal dialog and does not return until it is closed.
        ModalScript script;
        script.Then([](QDialog& dialog) {
            auto& assign = static_cast<CMonitorCalAssign&>(dialog);
            EXPECT_EQ(assign.List()->GetItemCount(), 2) << "only families 2056, 2063 and 2065";
            EXPECT_EQ(assign.List()->GetItemText(0, 1), "Yes");
            assign.List()->selectAll();
            return ModalScript::Accept(dialog);
        });
        monitor.OnBnClickedAssignTestDevices();
    }
    ASSERT_EQ(monitor.AssignedDevices().size(), 2u);
    ASSERT_EQ(monitor.List()->GetItemCount(), 2);
    monitor.List()->selectRow(0);
    EXPECT_TRUE(monitor.List()->GetSelectedRows().empty()) << "rows are never selectable";

    // Goal level 8 within 0 hours, 1 minute and 0 seconds, so the deadline falls 60 seconds after
    // the start. The ticks below are chosen around it: 31 is in time, 61 is just past it.
    monitor.Control<QLineEdit>(CMonitorCal::IDC_GOAL_LEVEL)->setText("8");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_HOURS)->setText("0");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_MINUTES)->setText("01");
    monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_SECONDS)->setText("00");
    // Taken before the test begins so that the log checks at the end see the start message too,
    // and nothing written earlier.
    const size_t mark = testlog::Mark();
    monitor.OnBnClickedBeginTest();
    ASSERT_TRUE(monitor.IsActive());
    EXPECT_EQ(monitor.Control<QPushButton>(CMonitorCal::IDC_BEGIN)->text(), "End Test");
    EXPECT_FALSE(monitor.Control<QLineEdit>(CMonitorCal::IDC_GOAL_LEVEL)->isEnabled());

    // Finds the row through the ShortId kept as item data, so the check does not depend on the
    // order of the rows. The colours compared below are in COLORREF order with red in the low
    // byte: 0x0000FF is red, 0x00FF00 green and 0x00FFFF yellow.
    auto colour = [&](const std::shared_ptr<CTzk1000NetAppliance>& d) {
        const int row = monitor.List()->FindItemByData(d->ShortId);
        return uikit::ToColorRef(monitor.List()->OnGetCellBkColor(row, 1));
    };
    // The time must be set before OnTimer is called, so that the pass already runs at the new
    // time.
    auto tick = [&](std::time_t at) {
        now = at;
        monitor.OnTimer();
    };
    const std::time_t start = now;
    tick(start + 1);
    EXPECT_EQ(colour(a), 0xFFFFFFu);
    // Unit A now meets the goal of 8, and its reference moves from 8 to 13, which the log must
    // report as a change and not as a loss.
    answers[a->ShortId].achievement = 8;
    answers[a->ShortId].reference = 13;
    // Two ticks follow the new answer, so a reply stored during the first is sure to be there for
    // the second, whichever way OnTimer orders asking and judging.
    tick(start + 30);
    tick(start + 31);
    EXPECT_EQ(colour(a), 0x00FF00u) << "goal reached in time";
    // Column 6 holds "---" until a unit has reached the goal. Unit B still shows it after its
    // deadline and loses it only when it gets there late.
    EXPECT_NE(monitor.List()->GetItemText(monitor.List()->FindItemByData(a->ShortId), 6), "---");
    EXPECT_EQ(colour(b), 0xFFFFFFu);

    // Unit B stays at achievement 5, so the tick at 61 seconds finds it short of the goal after
    // the 60 second limit. Its reference drops from 8 to 1, which is logged as a reference loss
    // and counted.
    answers[b->ShortId].reference = 1;
    tick(start + 61);
    EXPECT_EQ(colour(b), 0x0000FFu) << "deadline passed";
    EXPECT_EQ(monitor.List()->GetItemText(monitor.List()->FindItemByData(b->ShortId), 6), "---");
    // Reaching the goal at 90 seconds does not undo the failure: the row turns from red to yellow,
    // not to green.
    answers[b->ShortId].achievement = 8;
    tick(start + 90);
    tick(start + 91);
    EXPECT_EQ(colour(b), 0x00FFFFu) << "reached later: soft fail";
    EXPECT_NE(monitor.List()->GetItemText(monitor.List()->FindItemByData(b->ShortId), 6), "---");
    EXPECT_EQ(colour(a), 0x00FF00u) << "the other unit keeps its own state";

    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] test started @ "));
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] goal met event for Unit A"));
    // The text "goal fail event" is not contained in "goal soft fail event", so this check and the
    // next one need two separate log entries.
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] goal fail event for Unit B"));
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] goal soft fail event for Unit B"));
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] reference change event 8 -> 13 for Unit A"));
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] reference loss event for Unit B, accumulated reference losses = 1"));
    EXPECT_FALSE(testlog::HasText(mark, "goal fail event for Unit A"));

    // A device that falls silent keeps one waiter, however many ticks ask it again.
    answers[a->ShortId].silent = true;
    for (int i = 0; i < 20; ++i)
        tick(start + 100 + i);
    EXPECT_EQ(a->ReplyWaiters[CTzk1000NetAppliance::kKeyStatus].WaiterCount(), 1u);

    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        monitor.OnBnClickedAssignTestDevices();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Operation");
        EXPECT_EQ(boxes.Boxes()[0].text, "Cannot change the test device assignments while a test is active.");
    }
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDNO);
        monitor.accept();
        EXPECT_EQ(boxes.Boxes().at(0).title, "Exit Warning");
        EXPECT_TRUE(monitor.IsActive()) << "No keeps the window and its test";
    }
    // The same button handler begins and ends the test, so this second call stops the run started
    // above.
    monitor.OnBnClickedBeginTest();
    EXPECT_FALSE(monitor.IsActive());
    EXPECT_TRUE(testlog::HasText(mark, "[OSCTEST] test stopped @ "));
    EXPECT_EQ(monitor.Control<QPushButton>(CMonitorCal::IDC_BEGIN)->text(), "Begin Test");
}

TEST_F(ProductionWindows, MonitorRefusesToBeginWithoutDevicesAndCorrectsPeriodFields)
{
    CMonitorCal monitor;
    monitor.EnsureInit();
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        monitor.OnBnClickedBeginTest();
        EXPECT_EQ(boxes.Boxes().at(0).text, "There are no devices assigned to the test scenario.");
        EXPECT_EQ(boxes.Boxes().at(0).title, "Invalid Operation");
    }
    EXPECT_FALSE(monitor.IsActive());
    auto* minutes = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_MINUTES);
    minutes->setFocus();
    minutes->setText("75");
    // QLineEdit::setText emits textChanged but not textEdited, so the signal that stands for
    // typing is sent by hand. 75 is no valid number of minutes, and the field must then read "05".
    emit minutes->textEdited("75");
    EXPECT_EQ(minutes->text(), "05");
    auto* hours = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_HOURS);
    EXPECT_EQ(hours->maxLength(), 3);
    EXPECT_EQ(minutes->maxLength(), 2);
}

// "Assign Test Devices" as the operator presses it on the shown monitor: the progress window
// of the status fetch opens centred on the assign dialog as that dialog is then shown.
TEST_F(ProductionWindows, AssignProgressOpensCentredOnTheShownAssignDialog)
{
    auto unit = Listed(2056, 1, "Unit A");
    // Filled from inside the request hook, which runs while the status is being fetched; the
    // progress window can only be measured at that time.
    QRect progress;
    int asked = 0;
    SetMonitorRequestHook([&](CTzk1000NetAppliance& device) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Fetching updated status")))
                progress = w->frameGeometry();
        // Silent to the first request, so that the progress window is up for the second.
        if (++asked >= 2)
            StoreStatus(device, Answer{});
    });

    CMonitorCal monitor;
    monitor.move(300, 200);
    uitest::UserDriver user(monitor);
    QRect shown;
    // The assign dialog runs its own modal loop during the click, so the test cannot look at it in
    // straight-line code. This timer fires inside that loop, records the frame once the dialog is
    // filled and then rejects it, which lets the click finish.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once it has opened: its row is filled at the end of its initialisation.
        auto* assign = qobject_cast<CMonitorCalAssign*>(QApplication::activeModalWidget());
        if (assign && assign->isVisible() && assign->List()->GetItemCount() == 1) {
            shown = assign->frameGeometry();
            assign->reject();
        }
    });
    watch.start();
    user.Click(CMonitorCal::IDC_ASSIGN);
    // The wait covers the case where the click returns before the dialog has been seen. A null
    // rectangle means that the timer has not caught it yet.
    ASSERT_TRUE(uikit::UiWaitFor(std::chrono::seconds(5), [&] { return !shown.isNull(); }))
        << "the assign dialog was never shown";
    watch.stop();
    ASSERT_FALSE(progress.isNull()) << "no progress window while the status was fetched";
    // QRect::center rounds to whole pixels, so two windows centred on each other can be a pixel
    // apart in each direction; a total of 2 allows for that.
    const QPoint off = progress.center() - shown.center();
    EXPECT_LE(off.manhattanLength(), 2) << "progress centred at " << progress.center().x() << ","
                                        << progress.center().y() << ", the dialog shown at " << shown.x() << ","
                                        << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_TRUE(shown.contains(progress.center()));
    monitor.reject();
}

// The goal period as the monitor shows it: both colons of its frame in sight between the
// hours, minutes and seconds fields, and the spin as large as it asks, its value unclipped.
TEST_F(ProductionWindows, GoalPeriodShowsBothColonsAndAWholeSpin)
{
    CMonitorCal monitor;
    uitest::UserDriver user(monitor);
    auto* frame = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_FRAME);
    auto* spin = monitor.Control<QSpinBox>(CMonitorCal::IDC_SPIN);
    ASSERT_TRUE(frame && spin);
    EXPECT_TRUE(uitest::GetsItsSizeHint(spin));
    auto* spinText = spin->findChild<QLineEdit*>();
    ASSERT_NE(spinText, nullptr);
    // Measured with the widest value of three digits, plus 4 pixels of room, rather than with the
    // value the spin happens to show.
    EXPECT_GE(spinText->width(), spinText->fontMetrics().horizontalAdvance(QStringLiteral("999")) + 4)
        << "the spin's value is clipped";
    EXPECT_FALSE(spin->geometry().intersects(frame->geometry())) << "the spin covers the frame";

    // The colons are the dark columns of the frame as the window draws it (the fields are
    // empty): two runs of them, one between hours and minutes, one between minutes and seconds.
    const QRect inside = frame->geometry().adjusted(3, 4, -3, -4);
    const QImage picture = monitor.grab(inside).toImage();
    std::vector<int> runs;  // the first column of each run of dark columns
    bool inRun = false;
    // Scans from left to right and notes a column only where dark begins, so a colon several
    // pixels wide counts once. Columns light, dark, dark, light give a single entry.
    for (int x = 0; x < picture.width(); ++x) {
        bool dark = false;
        // One dark pixel is enough for the column, so the loop down the column ends at the first
        // one.
        for (int y = 0; y < picture.height() && !dark; ++y)
            dark = qGray(picture.pixel(x, y)) < 128;
        if (dark && !inRun)
            runs.push_back(inside.left() + x);
        inRun = dark;
    }
    // Has to be an ASSERT, because runs[0] and runs[1] are read below.
    ASSERT_EQ(runs.size(), 2u) << "colons in sight: " << runs.size();
    const QRect hours = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_HOURS)->geometry();
    const QRect minutes = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_MINUTES)->geometry();
    const QRect seconds = monitor.Control<QLineEdit>(CMonitorCal::IDC_PERIOD_SECONDS)->geometry();
    EXPECT_GT(runs[0], hours.right());
    EXPECT_LT(runs[0], minutes.left());
    EXPECT_GT(runs[1], minutes.right());
    EXPECT_LT(runs[1], seconds.left());
    EXPECT_LE(seconds.right(), frame->geometry().right()) << "the seconds field reaches past the frame";
    monitor.reject();
}

TEST_F(ProductionWindows, ReportMarksGeneratorsThatShareAddressAndPort)
{
    auto setDestination = [](CTzk1000NetAppliance& d, size_t addressAt, uint32_t address, uint16_t port) {
        for (int i = 0; i < 4; ++i)
            d.Cfg0[addressAt + static_cast<size_t>(i)] = static_cast<uint8_t>(address >> (8 * i));
        d.Cfg0[addressAt + 4] = static_cast<uint8_t>(port);
        d.Cfg0[addressAt + 5] = static_cast<uint8_t>(port >> 8);
    };
    auto g1 = Listed(2051, 1, "Generator one");
    setDestination(*g1, kCodeSignalAddress, 0xEF010203, 7000);
    auto g2 = Listed(2067, 2, "Generator two");
    g2->DeviceId = 1;
    setDestination(*g2, kSecondAddress, 0xEF010203, 7000);
    g2->Cfg0[kRepeaterFlag] = 1;
    // The two bytes form the id 0x0101, which is 257, the id of generator one. With the repeater
    // flag set, generator two thereby becomes a client of generator one as well as a generator
    // with a row of its own.
    g2->Cfg0[kAssignedGenerator] = 0x01;
    g2->Cfg0[kAssignedGenerator + 1] = 0x01;
    auto g3 = Listed(2070, 3, "Generator three");
    g3->DeviceId = 2;
    setDestination(*g3, kSecondAddress, 0xEF010204, 7000);
    auto slave = Listed(2067, 4, "UPH slave");
    slave->DeviceId = 8;

    OJN_Report report;
    report.EnsureInit();
    CSortMFCListCtrl* list = report.Generators();
    ASSERT_EQ(list->GetItemCount(), 3) << "the family 2067 device with id 8 has no row";
    EXPECT_EQ(list->GetColumnCount(), 9);
    EXPECT_EQ(list->GetItemText(0, 1), "239.1.2.3");
    EXPECT_EQ(list->GetItemText(0, 0), "7000");
    EXPECT_EQ(list->GetItemText(0, 5), "YES");
    EXPECT_EQ(list->GetItemText(1, 5), "YES");
    EXPECT_EQ(list->GetItemText(2, 5), "NO");
    EXPECT_EQ(list->GetItemText(1, 3), "OJN");
    EXPECT_EQ(list->GetItemText(1, 6), "YES");
    EXPECT_EQ(list->GetItemText(1, 7), "257");
    EXPECT_EQ(list->GetItemText(0, 8), "1") << "generator two repeats generator one";
    ASSERT_EQ(report.Clients()->GetItemCount(), 1);
    EXPECT_EQ(report.Clients()->GetItemText(0, 0), "Generator two");
    EXPECT_EQ(report.Control<QLineEdit>(OJN_Report::IDC_RESULT)->text(),
              "WARNING: At least one IP-Port is in use by 2 or more OJNs.");
}

// Each generator's clients, as its assignment dialog knows them, are counted in its row and
// listed with its id; no heading or cell is cut.
TEST_F(ProductionWindows, ReportListsEachGeneratorsClients)
{
    // Assigns a device to a generator by its 16-bit id, low byte first: 258 is 0x0102 and is
    // stored as 02 01. The flag goes to an offset chosen by the caller and decides whether the
    // assignment counts.
    auto follow = [](CTzk1000NetAppliance& d, uint16_t id, size_t flagAt, uint8_t flag) {
        d.Cfg0[kAssignedGenerator] = static_cast<uint8_t>(id);
        d.Cfg0[kAssignedGenerator + 1] = static_cast<uint8_t>(id >> 8);
        d.Cfg0[flagAt] = flag;
    };
    Listed(2051, 1, "Hall generator");  // id 257
    auto second = Listed(2070, 2, "Gym count generator");
    // A generator whose DeviceId is left alone has id 257, so DeviceId 1 gives the 258 used below.
    second->DeviceId = 1;
    follow(*Listed(2048, 3, "Hall display"), 257, assignments::kKind, 255);
    follow(*Listed(2048, 4, "Gym display"), 258, assignments::kKind, 1);
    // Carries the id of the hall generator but a flag of 0, so it is neither counted nor listed.
    // The hall generator therefore shows 1 client and not 2, while the flags 255 and 1 both count.
    follow(*Listed(2048, 5, "Idle display"), 257, assignments::kKind, 0);

    OJN_Report report;
    uitest::UserDriver user(report);
    CSortMFCListCtrl* generators = report.Generators();
    ASSERT_EQ(generators->GetItemCount(), 2);
    EXPECT_EQ(generators->GetItemText(0, 8), "1");
    EXPECT_EQ(generators->GetItemText(1, 8), "1");
    CSortMFCListCtrl* clients = report.Clients();
    ASSERT_EQ(clients->GetItemCount(), 2);
    const char* expected[2][3] = {{"Hall display", "Display", "257"}, {"Gym display", "Display", "258"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(clients->GetItemText(r, c).toStdString(), expected[r][c]) << r << "," << c;
    EXPECT_TRUE(uitest::ColumnsShowWholeTexts(generators));
    EXPECT_TRUE(uitest::ColumnsShowWholeTexts(clients));
    uitest::SaveShot(report, "dy5_report");
    user.Ok();
    EXPECT_FALSE(report.isVisible());
}

TEST_F(ProductionWindows, ReportWithoutGeneratorsHasNoOverlap)
{
    // The device list is not empty here, but a family 2049 device is no generator, so the report
    // has to come out without rows.
    Listed(2049, 1, "Clock");
    OJN_Report report;
    report.EnsureInit();
    EXPECT_EQ(report.Generators()->GetItemCount(), 0);
    EXPECT_EQ(report.Control<QLineEdit>(OJN_Report::IDC_RESULT)->text(), "There are no overlapping IPs-Ports.");
}

TEST_F(ProductionWindows, LedTest5FollowsFirmwareAndApplyWritesTheBlock)
{
    // Firmware 5.5.6 is the last step below the 5.5.7 used further down, so the two dialogs test
    // both sides of the limit for the fifth box.
    auto old = Listed(2049, 1, "Old", {5, 5, 6});
    {
        CProductionTestDlg dialog(nullptr, old);
        dialog.EnsureInit();
        EXPECT_FALSE(dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_5)->isEnabled());
        EXPECT_FALSE(dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_3)->isHidden());
        for (int id : CProductionTestDlg::kLedBoxes)
            EXPECT_FALSE(dialog.Control<QCheckBox>(id)->isChecked());
        dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_1)->click();
        dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_2)->click();
        EXPECT_FALSE(dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_1)->isChecked()) << "one choice at a time";
        // Must exist before Apply is clicked, since the message box it answers is raised inside
        // that click.
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);  // nothing reaches a device outside a network
        dialog.Control<QPushButton>(CProductionTestDlg::IDC_APPLY)->click();
        EXPECT_EQ(boxes.Boxes().at(0).title, "Communication Error");
        // The block is in the device's TextTable although sending it failed. Its second byte is 2,
        // matching the second box, which replaced the first one.
        EXPECT_EQ(old->TextTable[0], 1);
        EXPECT_EQ(old->TextTable[1], 2);
    }
    auto current = Listed(2049, 2, "Current", {5, 5, 7});
    CProductionTestDlg dialog(nullptr, current);
    dialog.EnsureInit();
    EXPECT_TRUE(dialog.Control<QCheckBox>(CProductionTestDlg::IDC_LED_5)->isEnabled());
}

TEST_F(ProductionWindows, ProductionTestNeedsFamilyBit800)
{
    // Family 64 is 0x40 and lacks the bit 0x800, whereas a family such as 2049 is 0x801 and has
    // it.
    auto clock = Listed(64, 1, "Old family");
    trawlmark::DeviceCommands::Host host;
    // Captures the pointer by value, so the callback shares ownership of the device.
    host.selectedDevice = [clock] { return clock; };
    trawlmark::DeviceCommands commands(host);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    commands.OnCommand(trawlmark::ID_PRODUCTION_TEST);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Feature Unavailable");
    EXPECT_EQ(boxes.Boxes()[0].text, "Production test feature is available only for K60 platform devices.");
}

namespace {

// An echo port that answers every request at once with the payload sent.
class LoopPort : public EchoPort {
public:
    void Arm() override {}
    bool Send(const EchoPayload& payload) override
    {
        // Received hands back exactly this payload and Wait reports success without waiting, so no
        // packet can come out as lost or corrupted.
        last_ = payload;
        return true;
    }
    bool Wait(uint32_t) override { return true; }
    EchoPayload Received() override { return last_; }

private:
    EchoPayload last_{};
};

}  // namespace

// Covers the entry checks first, then a short run that ends by itself, then a long run that is
// stopped by the button. The later runs rely on the valid entries and the port factory left by the
// earlier steps.
TEST_F(ProductionWindows, EchoTesterRefusesBadEntriesAndRunsAndStops)
{
    auto device = Listed(2049, 1, "Echo");
    CEchoPacketTest echo(nullptr, device);
    echo.EnsureInit();
    auto* packets = echo.Control<QLineEdit>(CEchoPacketTest::IDC_PACKETS);
    auto* pause = echo.Control<QLineEdit>(CEchoPacketTest::IDC_PAUSE);
    auto* timeout = echo.Control<QLineEdit>(CEchoPacketTest::IDC_TIMEOUT);
    EXPECT_EQ(packets->text(), "1000");
    EXPECT_EQ(pause->text(), "20");
    EXPECT_EQ(timeout->text(), "50");
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        boxes.Expect(uikit::IDOK);
        // Only one entry is wrong at a time: the timeout is still 50 when the pause is 0, and the
        // pause is 1 when the timeout is 4. Each value lies one below its minimum, so the two
        // messages show the exact limits.
        pause->setText("0");
        echo.OnBnClickedStart();
        pause->setText("1");
        timeout->setText("4");
        echo.OnBnClickedStart();
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Test frequency must be at least 1 ms.");
        EXPECT_EQ(boxes.Boxes()[1].text, "Wait timeout must be at least 5 ms.");
        EXPECT_EQ(boxes.Boxes()[1].title, "Invalid Entry");
    }
    EXPECT_FALSE(echo.WorkerRunning());
    timeout->setText("5");
    packets->setText("3");
    // Set before the start, so that the worker gets the looping port and needs no device on a
    // network.
    echo.SetPortFactory([] { return std::make_unique<LoopPort>(); });
    echo.OnBnClickedStart();
    EXPECT_EQ(echo.Control<QPushButton>(CEchoPacketTest::IDC_START)->text(), "Stop Test");
    EXPECT_FALSE(pause->isEnabled());
    // The worker sets this atomic flag from its own thread. The window is only brought up to date
    // by the timer, so OnTimer is called once afterwards to show the final figures, reset the
    // button and join the worker.
    ASSERT_TRUE(uikit::UiWaitFor(std::chrono::seconds(5), [&] { return echo.State().finished.load(); }));
    echo.OnTimer();
    EXPECT_EQ(echo.Control<QLineEdit>(CEchoPacketTest::IDC_SUCCESSFUL)->text(), "3");
    EXPECT_EQ(echo.Control<QLineEdit>(CEchoPacketTest::IDC_TOTAL)->text(), "3");
    EXPECT_EQ(echo.Control<QLineEdit>(CEchoPacketTest::IDC_ERROR_PERCENT)->text(), "0.00");
    EXPECT_EQ(echo.Control<QPushButton>(CEchoPacketTest::IDC_START)->text(), "Start Test");
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_FALSE(echo.WorkerRunning()) << "a finished worker is joined";

    // A million packets with a pause of 1 ms would take at least 1000 seconds, so the worker is
    // certain to be busy when Stop is pressed.
    packets->setText("1000000");
    echo.OnBnClickedStart();
    // Waiting for a first success makes sure that the stop hits a running exchange and that the
    // zero checked below is a reset, not a count that never began.
    ASSERT_TRUE(uikit::UiWaitFor(std::chrono::seconds(5), [&] { return echo.State().successful > 0; }));
    echo.OnBnClickedStart();  // Stop Test
    EXPECT_FALSE(echo.WorkerRunning()) << "Stop joins the worker";
    EXPECT_EQ(echo.State().successful, 0u);
    EXPECT_EQ(echo.Control<QPushButton>(CEchoPacketTest::IDC_START)->text(), "Start Test");
}

// The production windows at the default font: the monitor's and its assignment's column
// headings whole, the echo tester's fields and results each in one column.
TEST_F(ProductionWindows, HeadingsShowWholeAndFieldsStandInOneColumn)
{
    Listed(2056, 1, "Unit A");
    CMonitorCal monitor;
    monitor.EnsureInit();
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    EXPECT_TRUE(uitest::HeadingsShowWhole(monitor.List()));
    uitest::SaveShot(monitor, QStringLiteral("production_monitor"));
    // Proves that the scripted step ran. Without it the checks inside the lambda would be skipped
    // unnoticed if the dialog never opened.
    bool assigned = false;
    {
        ModalScript script;
        script.Then([&](QDialog& dialog) {
            assigned = true;
            auto& assign = static_cast<CMonitorCalAssign&>(dialog);
            assign.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&assign));
            EXPECT_TRUE(uitest::HeadingsShowWhole(assign.List()));
            uitest::SaveShot(assign, QStringLiteral("production_monitor_assign"));
            return ModalScript::Reject(dialog);
        });
        uitest::UserDriver(monitor).Click(CMonitorCal::IDC_ASSIGN);
    }
    EXPECT_TRUE(assigned);

    auto device = Listed(2049, 2, "Echo");
    CEchoPacketTest echo(nullptr, device);
    echo.EnsureInit();
    echo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&echo));
    // The first group holds the entry fields, the second the results. Each group is checked
    // against its own left edge, so the two may stand at different positions.
    const std::vector<std::vector<int>> columns = {
        {CEchoPacketTest::IDC_PACKETS, CEchoPacketTest::IDC_PAUSE, CEchoPacketTest::IDC_TIMEOUT},
        {CEchoPacketTest::IDC_LOST, CEchoPacketTest::IDC_CORRUPTED, CEchoPacketTest::IDC_SUCCESSFUL,
         CEchoPacketTest::IDC_TOTAL, CEchoPacketTest::IDC_ERROR_PERCENT, CEchoPacketTest::IDC_BEST,
         CEchoPacketTest::IDC_WORST, CEchoPacketTest::IDC_AVERAGE, CEchoPacketTest::IDC_DURATION},
    };
    for (const std::vector<int>& column : columns) {
        // Positions are mapped to the window because x() is relative to a control's parent, and
        // controls with different parents could not be compared by it.
        const int left = echo.Control(column.front())->mapTo(&echo, QPoint()).x();
        for (int id : column)
            EXPECT_EQ(echo.Control(id)->mapTo(&echo, QPoint()).x(), left) << id;
    }
    uitest::SaveShot(echo, QStringLiteral("production_echo"));
}
