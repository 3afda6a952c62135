/*
 * Watches the oscillator status of chosen devices against a goal level and period, and lets the
 * user pick those devices. CMonitorCalAssign asks the eligible devices for fresh status, lists
 * them and hands the selection back; CMonitorCal then builds one record and one list row per
 * device, tied together by the device's short id. While a test is active, a timer looks at each
 * record's reply event, evaluates the status that arrived, updates the row and asks again. Both
 * dialogs send their requests through AskStatus. Device fields are read under the device's mutex,
 * and evaluation works on a copied sample.
 */
#include "trawlmark/production/monitorcal.h"

#include <QEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/production/productiondevices.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "uikit/color.h"
#include "uikit/controlid.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using production::Latin1;

namespace {

// One hook serves both dialogs. While it is empty, AskStatus sends the real request; once set, it
// takes the place of the request, though the reply event is still queued first. As a local static
// it exists from its first use, whatever the order of static initialisation.
MonitorRequestHook& RequestHook()
{
    static MonitorRequestHook hook;
    return hook;
}

// The status request of one device: its event joins the queue of reply 5 once (a waiter
// still queued from an unanswered request is not queued again), then request 5.
void AskStatus(CTzk1000NetAppliance& device, ReplyEvent& event, bool& queued)
{
    // Queued before the request goes out, so that a quick reply already finds the waiter. If
    // queuing fails the flag stays false and the next call tries again.
    if (!queued && AddReplyWaiter(device.ReplyWaiters[CTzk1000NetAppliance::kKeyStatus], event) == 0)
        queued = true;
    if (RequestHook()) {
        RequestHook()(device);
        return;
    }
    const int rc = CV_RequestStatus(&device);
    // A failed send is only logged and the event stays queued; the callers' own repeat rules lead
    // to another attempt.
    if (rc != CV_SEND_OK)
        Debug_Print(3, "%s - status request not sent (%d)", "CMonitorCal", rc);
}

// Takes no lock of its own, so it belongs inside the caller's lock scope.
std::string FirmwareText(const CNetAppliance& device)
{
    return StringPrintf("%u.%u.%u", device.FirmwareVersion[0], device.FirmwareVersion[1], device.FirmwareVersion[2]);
}


const char kInvalidOperation[] = "Invalid Operation";

// A heading and its width at 96 dpi, used for the lists of both dialogs, which scale it to the
// screen: 200 becomes 250 at 120 dpi.
struct Column {
    const char* title;
    int width;
};

// The goal period: a read-only frame whose text puts a colon after the hours and after the
// minutes, with the three fields laid over its runs of spaces.
constexpr char kPeriodFrameText[] = "        :        :";
constexpr int kPeriodFrameX = 640;
// Room beside a field's digits: a line edit's own margin on each side, and a pixel more.
constexpr int kFieldTextMargin = 2 * 2 + 2;
// Between a field and a colon.
constexpr int kColonGap = 2;

// The x values are positions in the dialog, not in the frame, because the fields are the frame's
// siblings. Minutes and seconds share one width.
struct PeriodLayout {
    int frameWidth = 0;
    int hoursX = 0, hoursWidth = 0;
    int minutesX = 0, secondsX = 0, minutesWidth = 0;
};

// Places the fields between the colons as the frame draws them, in its own font: each run
// of spaces is widened (word spacing) until it holds its field, so that no field covers a
// colon, and the frame reaches past the seconds field.
PeriodLayout LayOutPeriod(QLineEdit& frame, int frameX)
{
    const QString text = QString::fromLatin1(kPeriodFrameText);
    const qsizetype firstColon = text.indexOf(QLatin1Char(':'));
    const qsizetype secondColon = text.indexOf(QLatin1Char(':'), firstColon + 1);
    PeriodLayout layout;
    QFont font = frame.font();
    {
        const QFontMetrics metrics(font);
        layout.hoursWidth = metrics.horizontalAdvance(QStringLiteral("000")) + kFieldTextMargin;
        layout.minutesWidth = metrics.horizontalAdvance(QStringLiteral("00")) + kFieldTextMargin;
        const int run = metrics.horizontalAdvance(text.left(firstColon));
        // The hours field needs a gap on both sides. With digits 7 pixels wide it is 3 * 7 + 6 =
        // 27 wide, and its run has to be at least 31.
        const int needed = layout.hoursWidth + 2 * kColonGap;
        if (run < needed) {
            // Word spacing is added to each space, so the shortfall is divided by the number of
            // spaces before the colon and rounded up. With 8 spaces of 3 pixels the run is 24; 31
            // - 24 = 7 over 8 gives 1 more per space, and the run becomes 32.
            font.setWordSpacing(std::ceil(static_cast<double>(needed - run) / static_cast<double>(firstColon)));
            frame.setFont(font);
        }
    }
    // Measured anew, since the font may have been widened above and the colon positions depend on
    // it.
    const QFontMetrics metrics(font);
    // Where a line edit starts its text: inside its frame, after its own margin.
    const int textX = frameX + frame.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &frame) + 2;
    const int colon1 = textX + metrics.horizontalAdvance(text.left(firstColon));
    const int colon2 = textX + metrics.horizontalAdvance(text.left(secondColon));
    const int colonWidth = metrics.horizontalAdvance(QLatin1Char(':'));
    // Placed from its right edge, so that the hours end just before the first colon and spare room
    // stays on the left.
    layout.hoursX = colon1 - kColonGap - layout.hoursWidth;
    // The width of the second run of spaces, in which the narrower minutes field is centred.
    const int between = colon2 - (colon1 + colonWidth);
    layout.minutesX = colon1 + colonWidth + (between - layout.minutesWidth) / 2;
    layout.secondsX = colon2 + colonWidth + kColonGap;
    // The right edge of the seconds field, a gap, and the same inset as on the left, less frameX
    // to turn a position into a width.
    layout.frameWidth = layout.secondsX + layout.minutesWidth + kColonGap + (textX - frameX) - frameX;
    return layout;
}

}  // namespace

MonitorRequestHook SetMonitorRequestHook(MonitorRequestHook hook)
{
    // The old hook is handed back so that a caller can put it in place again when it is done.
    MonitorRequestHook previous = std::move(RequestHook());
    RequestHook() = std::move(hook);
    return previous;
}

// ---- COurMFCListCtrl ----

COurMFCListCtrl::COurMFCListCtrl(QWidget* parent) : CSortMFCListCtrl(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    SetAllowStateChanges(false);
}

// Colours the whole row, since the column is ignored, by the goal state of the device whose key is
// the row's item data. The values are in COLORREF order, blue-green-red: 0x0000FF is red and
// 0x00FFFF yellow. Rows without a verdict are white.
QColor COurMFCListCtrl::OnGetCellBkColor(int row, int)
{
    if (!m_goalStateOf)
        return uikit::FromColorRef(0xFFFFFF);
    switch (m_goalStateOf(static_cast<uint32_t>(GetItemData(row)))) {
    case production::GOAL_MET: return uikit::FromColorRef(0x00FF00);
    case production::GOAL_FAILED: return uikit::FromColorRef(0x0000FF);
    case production::GOAL_SOFT_FAIL: return uikit::FromColorRef(0x00FFFF);
    default: return uikit::FromColorRef(0xFFFFFF);
    }
}

// ---- CMonitorCal ----

CMonitorCal::CMonitorCal() : CResizableDialog(nullptr)
{
    setWindowTitle(QStringLiteral("Monitor Master Clock Oscillator Disciplining"));
    // Gives a control its id, parent and fixed position. Labels pass -1 and get no id, as nothing
    // looks them up.
    auto place = [this](QWidget* w, int id, int x, int y, int width, int height) {
        if (id >= 0)
            uikit::SetControlId(w, id);
        w->setParent(this);
        w->setGeometry(x, y, width, height);
        return w;
    };
    auto label = [&](const char* text, int x, int y, int width) {
        place(new QLabel(QString::fromLatin1(text)), -1, x, y, width, 22);
    };
    auto* assign = new QPushButton(QStringLiteral("Assign Test Devices"));
    place(assign, IDC_ASSIGN, 10, 10, 160, 28);
    m_begin = new QPushButton(QStringLiteral("Begin Test"));
    place(m_begin, IDC_BEGIN, 180, 10, 120, 28);

    label("Goal achievement level:", 320, 12, 160);
    m_goal = new QLineEdit;
    // At most three digits, so the level can be typed as 0 to 999 or left empty.
    m_goal->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_goal));
    place(m_goal, IDC_GOAL_LEVEL, 480, 10, 50, 26);

    label("Goal period:", 550, 12, 90);
    m_frame = new QLineEdit(QString::fromLatin1(kPeriodFrameText));
    m_frame->setReadOnly(true);
    const PeriodLayout period = LayOutPeriod(*m_frame, kPeriodFrameX);
    place(m_frame, IDC_PERIOD_FRAME, kPeriodFrameX, 10, period.frameWidth, 26);
    // These edits have no border of their own because they lie over the frame. They must be made
    // after it: Qt stacks later children above earlier ones, and the frame would otherwise cover
    // them.
    auto digits = [&](int id, int x, int width, int maxLength) {
        auto* edit = new QLineEdit;
        edit->setMaxLength(maxLength);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        place(edit, id, x, 13, width, 20);
        edit->installEventFilter(this);
        return edit;
    };
    m_hours = digits(IDC_PERIOD_HOURS, period.hoursX, period.hoursWidth, 3);
    m_minutes = digits(IDC_PERIOD_MINUTES, period.minutesX, period.minutesWidth, 2);
    m_seconds = digits(IDC_PERIOD_SECONDS, period.secondsX, period.minutesWidth, 2);
    // The frame is filtered as well, so that a click on it passes the focus to a period field
    // instead of keeping it.
    m_frame->installEventFilter(this);
    m_spin = new QSpinBox;
    m_spin->setRange(0, 999);
    // As wide and high as it asks: its value shows whole beside its arrows.
    m_spin->ensurePolished();
    const QSize spinSize = m_spin->sizeHint();
    place(m_spin, IDC_SPIN, kPeriodFrameX + period.frameWidth + 2, 10, spinSize.width(), std::max(26, spinSize.height()));

    label("Test start time:", 10, 46, 110);
    m_startTime = static_cast<QLabel*>(place(new QLabel, IDC_START_TIME, 120, 46, 200, 22));
    label("Test elapsed:", 330, 46, 100);
    m_elapsed = static_cast<QLabel*>(place(new QLabel, IDC_ELAPSED, 430, 46, 120, 22));

    m_list = new COurMFCListCtrl;
    place(m_list, IDC_LIST, 10, 76, 1000, 300);
    // Looks the record up at each call, so the colours follow the records even after a new
    // assignment; a key without a record counts as pending.
    m_list->SetGoalStateOf([this](uint32_t key) {
        for (const auto& r : m_records)
            if (r->status.key == key)
                return r->status.goalState;
        return production::GOAL_PENDING;
    });
    auto* exit = new QPushButton(QStringLiteral("Exit"));
    place(exit, IDC_EXIT, 920, 386, 90, 28);
    resize(1020, 424);

    connect(assign, &QPushButton::clicked, this, &CMonitorCal::OnBnClickedAssignTestDevices);
    connect(m_begin, &QPushButton::clicked, this, &CMonitorCal::OnBnClickedBeginTest);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited is emitted for typing but not for setText, so the corrections made in these
    // handlers do not call them again.
    connect(m_hours, &QLineEdit::textEdited, this, [this] { OnEnChangePeriodHours(); });
    connect(m_minutes, &QLineEdit::textEdited, this, [this] { OnEnChangePeriodMinutes(m_minutes); });
    connect(m_seconds, &QLineEdit::textEdited, this, [this] { OnEnChangePeriodMinutes(m_seconds); });
    connect(m_spin, &QSpinBox::valueChanged, this, &CMonitorCal::OnDeltaPosSpin);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CMonitorCal::OnTimer);
}

CMonitorCal::~CMonitorCal()
{
    // Stopped before the records go, because a tick walks through them.
    m_timer.stop();
    FreeStatusRecords();
}

void CMonitorCal::OnInitDialog()
{
    CResizableDialog::OnInitDialog();
    AddAnchor(IDC_EXIT, 100, 100, 0, 0);
    AddAnchor(IDC_LIST, 0, 0, 100, 100);
    // Widths are given for 96 dpi and cut to whole pixels: at 120 dpi the factor is 1.25 and 75
    // becomes 93.
    const double scale = logicalDpiX() > 0 ? logicalDpiX() / 96.0 : 1.0;
    const Column columns[] = {{"", 0},
                              {"Device Name", 200},
                              {"Firmware", 75},
                              {"Achievement", 80},
                              {"Voltage", 80},
                              {"Time (Current)", 140},
                              {"Goal @", 120},
                              {"Last fallback", 160},
                              {"Reference", 160},
                              {"Reference Losses (Last)", 150},
                              {"Reference Changes (Last)", 185}};
    int index = 0;
    for (const Column& c : columns)
        m_list->InsertColumn(index++, QString::fromLatin1(c.title), ReportList::LVCFMT_LEFT,
                             static_cast<int>(c.width * scale));
    // Column 0 holds the device key as text and is not meant for the user.
    m_list->setColumnHidden(0, true);
    // Those widths suit a smaller font than the one shown: no heading is cut. The list
    // keeps its size and scrolls.
    m_list->WidenColumnsToFit(false);
    {
        // Blocked so that setting the start value cannot run OnDeltaPosSpin and write into a
        // period field.
        const QSignalBlocker blocker(m_spin);
        m_spin->setValue(0);
    }
    // The spinner acts on the hours until another period field takes the focus.
    m_lastField = m_hours;
}

void CMonitorCal::FreeStatusRecords()
{
    m_records.clear();
}

void CMonitorCal::RequestStatus(MonitoredDevice& record)
{
    // The queued flag lives in the record, so calls on later ticks do not add the same event a
    // second time.
    AskStatus(*record.device, record.event, record.queued);
}

void CMonitorCal::OnBnClickedAssignTestDevices()
{
    // The records replaced below are the ones the timer walks through during a test, so an
    // assignment has to wait until it ends.
    if (m_active) {
        uikit::MessageBox(this, QStringLiteral("Cannot change the test device assignments while a test is active."),
                          QString::fromLatin1(kInvalidOperation), uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    CMonitorCalAssign assign(this, m_devices);
    if (uikit::RunModal(assign) != uikit::IDOK)
        return;
    // Records and rows are dropped and rebuilt together, since each row finds its record through
    // the key. A cancelled dialog has already returned and leaves both untouched.
    FreeStatusRecords();
    m_list->DeleteAllItems();
    for (const auto& device : m_devices) {
        auto record = std::make_unique<MonitoredDevice>();
        record->device = device;
        std::string firmware;
        {
            corva::TimedLock lock(device->Mutex, kDeviceWaitMs, nullptr, nullptr);
            record->status.key = device->ShortId;
            record->status.name = device->DeviceName;
            firmware = FirmwareText(*device);
        }
        const int row = m_list->InsertItem(m_list->GetItemCount(),
                                           Latin1(StringPrintf("%lu", static_cast<unsigned long>(record->status.key))));
        // The key as item data is what UpdateDeviceRow searches for and what the row colour is
        // chosen by.
        m_list->SetItemData(row, record->status.key);
        m_list->SetItemText(row, 1, Latin1(record->status.name));
        m_list->SetItemText(row, 2, Latin1(firmware));
        m_records.push_back(std::move(record));
    }
}

// One button starts and ends the test; its text shows which comes next. Starting needs at least
// one listed device, while ending has no condition.
void CMonitorCal::OnBnClickedBeginTest()
{
    if (m_active) {
        StopTest();
        return;
    }
    if (m_list->GetItemCount() == 0) {
        uikit::MessageBox(this, QStringLiteral("There are no devices assigned to the test scenario."),
                          QString::fromLatin1(kInvalidOperation), uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    StartTest();
}

void CMonitorCal::StartTest()
{
    m_begin->setText(QStringLiteral("End Test"));
    // One start time serves the display, the log, the deadline and the elapsed time, so they agree
    // with each other.
    m_start = Now();
    const std::string startText = production::LocalTimeText(m_start);
    m_startTime->setText(Latin1(startText));
    Debug_Printf("[OSCTEST] test started @ %s", startText.c_str());
    const unsigned level = production::PeriodNumber(m_goal->text().toStdString());
    const std::time_t deadline = m_start + production::GoalPeriodSeconds(m_hours->text().toStdString(),
                                                                          m_minutes->text().toStdString(),
                                                                          m_seconds->text().toStdString());
    // Each record starts with the same start, level and deadline, and its first request goes out
    // now, so a reply may already be there at the first tick.
    for (auto& record : m_records) {
        record->status.Reset(m_start, level, deadline);
        record->event.ResetEvent();
        RequestStatus(*record);
    }
    if (m_goal->text().isEmpty())
        m_goal->setText(QStringLiteral("0"));
    // EvaluateDevice reads the goal edit again for each reply, so it is locked together with the
    // period fields while the test runs.
    SetGoalControlsEnabled(false);
    m_active = true;
    m_elapsed->setText(Latin1(production::ElapsedText(0)));
    m_timer.start();
}

// Keeps the records and the rows, so the last results stay on view until the next assignment or
// start.
void CMonitorCal::StopTest()
{
    m_active = false;
    m_timer.stop();
    Debug_Printf("[OSCTEST] test stopped @ %s", production::LocalTimeText(Now()).c_str());
    m_begin->setText(QStringLiteral("Begin Test"));
    SetGoalControlsEnabled(true);
}

void CMonitorCal::SetGoalControlsEnabled(bool enabled)
{
    // The list type is spelled out because the controls have different classes, from which no
    // common element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_goal, m_frame, m_hours, m_minutes, m_seconds, m_spin})
        w->setEnabled(enabled);
}

void CMonitorCal::OnTimer()
{
    // A tick that waits for a device lets timers run: the next tick waits its turn.
    if (!m_active || m_inTick)
        return;
    m_inTick = true;
    for (auto& record : m_records) {
        if (!record->event.IsSet()) {
            // The count before this tick decides: with a limit of N, the silent ticks that see 0
            // to N only wait, and the next one asks again. The count goes on rising, so each
            // further silent tick repeats the request until a reply has been evaluated.
            const uint16_t taken = record->status.ticks++;
            if (taken > kSilentTicks)
                RequestStatus(*record);
            continue;
        }
        // The signal took the event out of the device's queue.
        record->queued = false;
        if (!EvaluateDevice(*record))
            continue;  // the reply stays set: looked at on the next tick
        UpdateDeviceRow(*record);
        // Reset before the next request, in this order, because a fast reply to that request would
        // otherwise be wiped out and the device taken for silent.
        record->event.ResetEvent();
        RequestStatus(*record);
        record->status.ticks = 0;
    }
    m_elapsed->setText(Latin1(production::ElapsedText(Now() - m_start)));
    m_inTick = false;
}

// Copies one sample out of the device under its mutex, then judges it without the lock and logs
// the lines that result. False means the device was busy and its record has not been changed.
bool CMonitorCal::EvaluateDevice(MonitoredDevice& record)
{
    // A bounded wait that keeps the window painting; a busy device is looked at next tick.
    CTzk1000NetAppliance& device = *record.device;
    // The condition itself takes the mutex, so success means it is held here, and the unlock below
    // has to be reached by hand.
    if (!uikit::UiWaitFor(std::chrono::milliseconds(kDeviceWaitMs), [&device] { return device.Mutex.try_lock(); })) {
        Debug_Print(3, "%s - device object mutex not obtained, tick skipped", "CMonitorCal");
        return false;
    }
    const production::MonitorSample sample = production::ReadMonitorSample(
        corva::ConstByteSpan(device.StatusRecord.data(), device.StatusRecord.size()), device.FamilyId);
    device.Mutex.unlock();
    // The level as the edit shows it now, passed beside the one stored in the record when the test
    // began.
    const unsigned goalEdit = production::PeriodNumber(m_goal->text().toStdString());
    for (const std::string& line : production::EvaluateDevice(record.status, sample, Now(), goalEdit))
        Debug_Printf("%s", line.c_str());
    return true;
}

void CMonitorCal::UpdateDeviceRow(const MonitoredDevice& record)
{
    // Searched by key and not by a remembered index, because row positions can change in a
    // sortable list.
    const int row = m_list->FindItemByData(record.status.key);
    if (row < 0)
        return;
    const std::vector<std::string> texts = production::DeviceRowTexts(record.status);
    // The first three columns (key, name, firmware) are fixed at assignment, so text 0 goes to
    // column 3, "Achievement".
    for (size_t i = 0; i < texts.size(); ++i)
        m_list->SetItemText(row, static_cast<int>(i) + 3, Latin1(texts[i]));
    // The goal state may have changed without any text doing so; the repaint makes the row colour
    // follow it.
    m_list->viewport()->update();
}

// Asks only while a test is active. Any answer but Yes returns false with the test still running;
// otherwise the timer is stopped before the window state is saved.
bool CMonitorCal::OnOK()
{
    if (m_active) {
        const int answer = uikit::MessageBox(
            this, QStringLiteral("Exiting this window will terminate the current test which is active.  Are you sure?"),
            QStringLiteral("Exit Warning"), uikit::MB_YESNO | uikit::MB_ICONWARNING);
        if (answer != uikit::IDYES)
            return false;
    }
    m_timer.stop();
    m_active = false;
    OnSaveState();
    return true;
}

bool CMonitorCal::OnCancel()
{
    // Escape and the close box end the test with the window, without asking.
    m_timer.stop();
    m_active = false;
    return CResizableDialog::OnCancel();
}

// ---- goal period fields ----

void CMonitorCal::OnEnChangePeriodHours()
{
    if (const auto corrected = production::CorrectPeriodHours(m_hours->text().toStdString())) {
        m_hours->setText(Latin1(*corrected));
        // setText replaced the whole content, so the cursor is put at the end for the next digit,
        // without selecting anything.
        m_hours->end(false);
    }
}

void CMonitorCal::OnEnChangePeriodMinutes(QLineEdit* field)
{
    if (const auto corrected = production::CorrectPeriodMinutes(field->text().toStdString())) {
        field->setText(Latin1(*corrected));
        field->end(false);
    }
}

void CMonitorCal::OnEnSetFocusPeriodField(QLineEdit* field)
{
    m_lastField = field;
    // The blocker has to come before the range change. Going from hours at 120 to minutes,
    // setRange(0, 59) cuts the value to 59 and would signal it, and OnDeltaPosSpin would write 59
    // into the minutes field that has just become current.
    const QSignalBlocker blocker(m_spin);
    m_spin->setRange(0, field == m_hours ? 999 : 59);
    // The spinner takes over the field's number so that its arrows go on from there; a value above
    // the range, such as 75 in a minutes field, is held at 59.
    m_spin->setValue(static_cast<int>(std::min(production::PeriodNumber(field->text().toStdString()), 999u)));
}

void CMonitorCal::OnDeltaPosSpin(int value)
{
    QLineEdit* field = m_lastField ? m_lastField : m_hours;
    // Hours are written without padding and the other two fields with two digits: 7 gives "7" or
    // "07".
    field->setText(field == m_hours ? QString::number(value) : Latin1(StringPrintf("%02d", value)));
    field->end(false);
}

bool CMonitorCal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_frame && m_lastField) {
            // The frame only shows the colons. Setting the focus on the last field brings a new
            // FocusIn for that field through this filter, which sets up the spinner; the frame's
            // own event ends here.
            m_lastField->setFocus();
            return true;
        }
        for (QLineEdit* field : {m_hours, m_minutes, m_seconds})
            if (watched == field)
                OnEnSetFocusPeriodField(field);
    }
    // The fields' own focus events are passed on, so that the edits still handle them normally.
    return CResizableDialog::eventFilter(watched, event);
}

// ---- CMonitorCalAssign ----

CMonitorCalAssign::CMonitorCalAssign(QWidget* parent, std::vector<std::shared_ptr<CTzk1000NetAppliance>>& devices)
    : uikit::Dialog(parent), m_devices(devices)
{
    setWindowTitle(QStringLiteral("Assign Devices to Test"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Select one or more devices to assign to the test scenario:"));
    m_list = form.Add(new CSortMFCListCtrl(this), IDC_LIST);
    // In this mode a click toggles a row without any key held, and selectRow in OnInitDialog adds
    // to the selection, so several assigned devices can be marked one after another.
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setMinimumSize(600, 260);
    uikit::Form row = form.Row();
    connect(row.Button(IDC_CLEAR, QStringLiteral("Clear Selections")), &QPushButton::clicked, this,
            &CMonitorCalAssign::OnBnClickedClearSelections);
    row.Stretch();
    form.OkCancel();
}

CMonitorCalAssign::~CMonitorCalAssign() = default;

void CMonitorCalAssign::OnInitDialog()
{
    const double scale = logicalDpiX() > 0 ? logicalDpiX() / 96.0 : 1.0;
    const Column columns[] = {{"Device Name", 250}, {"Has HSO?", 65}, {"Firmware Version", 100}, {"MAC Address", 150},
                              {"", 0}};
    int index = 0;
    for (const Column& c : columns)
        m_list->InsertColumn(index++, QString::fromLatin1(c.title), ReportList::LVCFMT_LEFT,
                             static_cast<int>(c.width * scale));
    // Column 4 carries the device key as text, from which OnOK finds the device again.
    m_list->setColumnHidden(4, true);
    m_list->WidenColumnsToFit(false);  // no heading cut, as in the monitor's list

    std::vector<std::shared_ptr<CNetAppliance>> listed;
    // Without a snapshot of the device list the dialog keeps its columns but shows no devices.
    if (!SnapshotDeviceList(listed, "OnInitDialog", production::kListMutexFailure))
        return;
    // One candidate during the scan: its reply event, whether that event is queued, whether an
    // answer is still due, and its name for the log.
    struct Eligible {
        std::shared_ptr<CTzk1000NetAppliance> device;
        ReplyEvent event = ReplyEvent::Create();
        bool queued = false;
        bool waiting = true;
        std::string name;
    };
    std::vector<Eligible> eligible;
    for (const auto& device : listed) {
        auto clock = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
        // Objects of another class and devices that do not report themselves as a TZK1000 are
        // passed over.
        if (!clock || !clock->IsTzk1000())
            continue;
        uint32_t family = 0;
        Eligible e;
        {
            corva::TimedLock lock(clock->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            family = clock->FamilyId;
            e.name = clock->DeviceName;
        }
        if (family != 2056 && family != 2063 && family != 2065)
            continue;
        e.device = clock;
        eligible.push_back(std::move(e));
    }
    // Asked only after the vector is complete, because its growth moves the elements and with them
    // the events that the requests put to use.
    for (Eligible& e : eligible)
        AskStatus(*e.device, e.event, e.queued);

    unsigned responders = 0;
    unsigned count = 0;
    unsigned waitingTicks = 0;
    // The progress window centres on this dialog, which is not on the screen yet: it takes
    // the size and the place (centred on its parent) that showing would give it first.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    if (!testAttribute(Qt::WA_Moved)) {
        adjustPosition(parentWidget());
        setAttribute(Qt::WA_Moved, false);  // not a place of its own: showing centres it alike
    }
    {
        // Its own scope, so that the progress window is gone before the rows are filled in.
        CProgressWnd progress(this, QStringLiteral("Fetching updated status for eligible devices..."));
        progress.SetRange(0, kRounds);
        progress.SetStep(1);
        // At most kRounds rounds of kRoundMs each. The loop ends sooner once no device is waiting,
        // and in the first round, without any wait, when none is eligible.
        for (; count < static_cast<unsigned>(kRounds); ++count) {
            size_t waiting = 0;
            for (Eligible& e : eligible) {
                if (!e.waiting)
                    continue;
                if (e.event.IsSet()) {
                    e.waiting = false;
                    ++responders;
                    continue;
                }
                if (waitingTicks++ % 10 == 0) {
                    AskStatus(*e.device, e.event, e.queued);
                    Debug_Printf("timeout on %s", e.name.c_str());
                }
                ++waiting;
            }
            if (waiting == 0)
                break;
            uikit::UiWait(std::chrono::milliseconds(kRoundMs));
            progress.StepIt();
        }
        progress.Hide();
    }
    Debug_Print(3, "finish eligible device stats scan: target devices=%u, actual responders=%u, time count=%u",
                static_cast<unsigned>(eligible.size()), responders, count);

    // Lists every eligible device, also those that did not answer; for these the HSO column shows
    // what the device object already held.
    for (const Eligible& e : eligible) {
        std::string name, hso, firmware, mac;
        uint32_t key = 0;
        {
            corva::TimedLock lock(e.device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            name = e.device->DeviceName;
            hso = e.device->StatusRecord[production::kHsoPresent] ? "Yes" : "No";
            firmware = FirmwareText(*e.device);
            mac = e.device->GetMacAddressText();
            key = e.device->ShortId;
        }
        const int row = m_list->InsertItem(m_list->GetItemCount(), Latin1(name));
        m_list->SetItemText(row, 1, Latin1(hso));
        m_list->SetItemText(row, 2, Latin1(firmware));
        m_list->SetItemText(row, 3, Latin1(mac));
        m_list->SetItemText(row, 4, Latin1(StringPrintf("%lu", static_cast<unsigned long>(key))));
        m_list->SetItemData(row, key);
        // Compares the object pointers, so a device counts as assigned only if it is the very
        // object the monitor holds.
        const bool assigned = std::any_of(m_devices.begin(), m_devices.end(),
                                          [&](const auto& d) { return d == e.device; });
        if (assigned)
            m_list->selectRow(row);
    }
}

void CMonitorCalAssign::OnBnClickedClearSelections()
{
    m_list->clearSelection();
}

// Turns the selected rows back into devices by looking their keys up in a new snapshot. A selected
// device that has left the list since is dropped without a message.
bool CMonitorCalAssign::OnOK()
{
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    // Returns before anything is changed, so the earlier assignment stays in force.
    if (!SnapshotDeviceList(listed, "OnOK", production::kListMutexFailure))
        return false;
    std::vector<std::shared_ptr<CTzk1000NetAppliance>> picked;
    for (int row : m_list->GetSelectedRows()) {
        const auto key = static_cast<uint32_t>(m_list->GetItemText(row, 4).toULong());
        for (const auto& device : listed) {
            auto clock = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
            if (!clock)
                continue;
            uint32_t shortId = 0;
            {
                corva::TimedLock lock(clock->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
                shortId = clock->ShortId;
            }
            if (shortId == key) {
                picked.push_back(clock);
                break;
            }
        }
    }
    // Replaced only when all rows have been looked up; with no row selected the assignment becomes
    // empty.
    m_devices = std::move(picked);
    return true;
}
