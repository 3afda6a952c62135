/*
 * Builds the status windows of NTP clocks and servers and keeps them current by polling.
 * OpenNtpStatusWindow picks the window class from the device's family and id, and the constructors
 * lay out controls that are later found by id. From then on the base class's timer drives the
 * work: OnTimer confirms that the device is still listed, locks it, passes it to the subclass's
 * Fill and, once it is unlocked, requests the next status. Each Fill has a Build function turn the
 * record into texts and puts these into the controls. The windows share no data with each other
 * except their entries in StatusWindowMap.
 */
#include "trawlmark/displays/ntpstatuswindows.h"

#include <mutex>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/displays/ntpserverlogic.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"

using namespace displays;

namespace {

constexpr const char* kStatusWindowCaller = "NtpStatusWindow";

// A value that the window shows as text, after its label; the labels are kept in
// `labels`, so that the values can be lined up in one column once all are made.
QLabel* Value(uikit::Form& form, const QString& label, int id, std::vector<QWidget*>& labels, int labelId = -1)
{
    uikit::Form row = form.Row();
    // A label id is passed only where code must find the label later, to hide it together with its
    // value; the others keep -1.
    labels.push_back(row.Label(label, labelId));
    QLabel* value = row.Label(QString(), id);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row.Layout()->setStretchFactor(value, 1);  // the room left goes to the value: the labels keep one width
    return value;
}

}  // namespace

// ---- what the three windows share ----

NtpStatusWindow::NtpStatusWindow(QWidget* parent, const std::shared_ptr<CNetAppliance>& device, int timerId)
    : uikit::Dialog(parent), m_timerId(timerId), m_device(device), m_mac(device->MacAddress),
      m_shortId(device->ShortId)
{
    // The initialisers above read through the device, so it must not be null here. The MAC address
    // and short id are copied because both are needed without the device: the destructor looks up
    // the map entry by short id even when the object is already gone.
    setModal(false);
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &NtpStatusWindow::OnTimer);
}

NtpStatusWindow::~NtpStatusWindow()
{
    // The entry is cleared only while it is this window's.
    StatusWindowMap::Entry& entry = StatusWindowMap::Program().Lookup(m_shortId);
    // The test also covers a window destroyed before OnInitDialog ran, which never entered itself.
    if (entry.open && entry.window == this)
        StatusWindowMap::Program().MarkClosed(m_shortId);
}

void NtpStatusWindow::OnInitDialog()
{
    // Subclasses set up their model-dependent controls first and call this last. Nothing is filled
    // in here: the first timer tick comes 250 ms later, and until then the value labels stay
    // empty.
    StatusWindowMap::Program().MarkOpen(m_shortId, this);
    m_timer->start();
}

void NtpStatusWindow::AddErrorLine(uikit::Form& form, std::vector<QWidget*>& labels)
{
    uikit::Form row = form.Row();
    labels.push_back(row.Label(QStringLiteral("Error:"), IDC_ERROR_LABEL));
    row.Edit(IDC_ERROR)->setReadOnly(true);
    // Comes after both controls are made, since SetErrorLine uses them without a null check. The
    // line thus starts hidden.
    SetErrorLine({});
}

void NtpStatusWindow::SetErrorLine(const std::string& text)
{
    auto* edit = Control<QLineEdit>(IDC_ERROR);
    edit->setText(QString::fromLatin1(text.c_str()));
    // The cast gives both list elements the type QWidget*, without which the loop's list type
    // could not be deduced.
    for (QWidget* w : {static_cast<QWidget*>(edit), Control(IDC_ERROR_LABEL)}) {
        w->setVisible(!text.empty());
        w->setEnabled(!text.empty());
    }
}

shellctl::CStaticCounter* NtpStatusWindow::AddCounter(uikit::Form& form)
{
    auto* counter = form.Add(new shellctl::CStaticCounter(this), IDC_COUNTER);
    counter->setMinimumSize(240, 48);
    counter->SetClockColors();
    counter->SetText(QStringLiteral(" "));
    return counter;
}

void NtpStatusWindow::SetText(int id, const std::string& text)
{
    // An id without a QLabel behind it is passed over. The text is read as Latin-1, one character
    // per byte, up to the first NUL.
    if (auto* label = Control<QLabel>(id))
        label->setText(QString::fromLatin1(text.c_str()));
}

std::optional<bool> NtpStatusWindow::StillListed(const std::shared_ptr<CNetAppliance>& device)
{
    // The lock lasts only for this function, so the list is free again before OnTimer waits for
    // the device's mutex, and a tick does not hold both. The two waits can add up to 250 + 250 =
    // 500 ms, or two timer intervals; timeouts that arrive meanwhile are dropped by m_inTick.
    std::unique_lock<corva::TimedMutex> lock(CV_DeviceListMutex, std::defer_lock);
    if (!uikit::UiLockWithin(lock, std::chrono::milliseconds(kWaitMs))) {
        Debug_Print(3, "%s - device list mutex not obtained, tick skipped", kStatusWindowCaller);
        return std::nullopt;
    }
    // Compares object identity, not addresses: a new object listed under the same MAC address
    // gives false. The list mutex must be held for this lookup.
    return CV_FindDeviceLocked(m_mac.data()) == device;
}

void NtpStatusWindow::CloseForGood()
{
    // Stopped first, so that no tick runs between here and the deletion. The deletion is deferred
    // because this is reached from the timeout signal of m_timer, a child of this window, which a
    // direct delete would destroy while it is still emitting.
    m_timer->stop();
    hide();
    deleteLater();
}

void NtpStatusWindow::OnTimer()
{
    // A tick waiting for the list or the device lets the window run; no tick starts inside it.
    if (m_inTick)
        return;
    // Every way out below has to clear this flag; a return that left it set would end the polling
    // for good, as each later tick would stop at the test above.
    m_inTick = true;
    // The strong reference is kept for the whole tick, so the object, and the mutex inside it,
    // outlive the lock taken below even if the list drops the device meanwhile. A device already
    // gone counts as not listed, without asking the list.
    const std::shared_ptr<CNetAppliance> device = m_device.lock();
    const std::optional<bool> listed = device ? StillListed(device) : std::optional<bool>(false);
    if (listed && !*listed) {
        Debug_Printf("%s - device %08X has left the device list, its status window closes", kStatusWindowCaller, m_shortId);
        m_inTick = false;
        CloseForGood();
        return;
    }
    // Tests whether there is an answer, not what it is: false has returned above, so a value here
    // means true. With no answer the tick ends without touching the device, and the next one tries
    // again.
    if (listed) {
        std::unique_lock<corva::RecursiveTimedMutex> lock(device->Mutex, std::defer_lock);
        if (uikit::UiLockWithin(lock, std::chrono::milliseconds(kWaitMs))) {
            Fill(*device);
            lock.unlock();
            // Asked for once the object is free again: the request takes its mutex too.
            CV_RequestStatus(device.get());
        } else {
            Debug_Print(3, "%s - device object mutex not obtained, tick skipped", kStatusWindowCaller);
        }
    }
    m_inTick = false;
}

// ---- "NTP Clock Status" ----

CNtpDigClkStatus::CNtpDigClkStatus(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
    : NtpStatusWindow(parent, device, 0)
{
    setWindowTitle(QStringLiteral("NTP Clock Status"));
    uikit::Form form(this);
    std::vector<QWidget*> labels;  // the values in one column after them
    // Both the counter and the clock face are made, since the model is looked at only in
    // OnInitDialog, which shows one and hides the other.
    m_counter = AddCounter(form);
    m_clock = form.Add(new CClockCtrl(this, false), IDC_CLOCK);
    m_clock->setMinimumSize(120, 120);
    Value(form, QStringLiteral("Local time:"), IDC_LOCAL_TIME, labels);
    Value(form, QStringLiteral("UTC time:"), IDC_UTC_TIME, labels, IDC_UTC_LABEL);
    Value(form, QStringLiteral("Active server:"), IDC_ACTIVE_SERVER, labels);
    Value(form, QStringLiteral("NTP status:"), IDC_NTP_STATUS, labels);
    Value(form, QStringLiteral("Face mode:"), IDC_FACE_MODE, labels);
    Value(form, QStringLiteral("Last time adjustment:"), IDC_LAST_ADJUSTMENT, labels);
    Value(form, QStringLiteral("Largest time adjustment:"), IDC_LARGEST, labels);
    Value(form, QStringLiteral("Average time adjustment:"), IDC_AVERAGE, labels);
    Value(form, QStringLiteral("Ceiling exceeded:"), IDC_CEILING, labels);
    AddErrorLine(form, labels);
    uikit::SameWidth(labels);
    form.OkCancel(QStringLiteral("&OK"));
}

void CNtpDigClkStatus::OnInitDialog()
{
    const std::shared_ptr<CNetAppliance> device = Device();
    // Decided once and relied on by each Fill. If the device is already gone, this is false and
    // the counter is shown until the first tick closes the window.
    m_analog = device && IsAnalogModel(device->DeviceId);
    m_counter->setVisible(!m_analog);
    m_clock->setVisible(m_analog);
    if (m_analog) {
        m_clock->dialHours = device->DeviceId == kModel24Hour ? 24 : 12;
        m_clock->SetTime(0, 0, 0);
    }
    NtpStatusWindow::OnInitDialog();
}

void CNtpDigClkStatus::Fill(CNetAppliance& device)
{
    auto* clock = dynamic_cast<CNtpDigClock*>(&device);
    if (!clock)
        return;
    const ClockStatusTexts t = BuildClockStatus(*clock);
    SetText(IDC_UTC_TIME, t.utcTime);
    // The label follows the value, so that no lone caption is left when there is no UTC time to
    // show.
    Control(IDC_UTC_TIME)->setVisible(t.utcShown);
    Control(IDC_UTC_LABEL)->setVisible(t.utcShown);
    SetErrorLine(t.error);
    SetText(IDC_LOCAL_TIME, t.localTime);
    if (m_analog) {
        m_clock->SetTime(t.snapshot.hour, t.snapshot.minute, t.snapshot.second);
        // Without a known hand position the whole face is hidden, rather than showing a made-up
        // time; a later tick that knows it brings the face back.
        m_clock->setVisible(t.snapshot.handsKnown);
    } else {
        // Passed with its explicit length, so the text is not cut at a NUL as it would be through
        // c_str().
        m_counter->SetText(QString::fromLatin1(t.snapshot.text.data(), static_cast<int>(t.snapshot.text.size())));
    }
    SetText(IDC_ACTIVE_SERVER, t.activeServer);
    SetText(IDC_NTP_STATUS, t.ntpStatus);
    SetText(IDC_FACE_MODE, t.faceMode);
    SetText(IDC_LAST_ADJUSTMENT, t.lastAdjustment);
    SetText(IDC_LARGEST, t.largest);
    SetText(IDC_AVERAGE, t.average);
    SetText(IDC_CEILING, t.ceiling);
}

// ---- the GPS model's window ----

CNtpServerStats::CNtpServerStats(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
    : NtpStatusWindow(parent, device, 0)
{
    setWindowTitle(QStringLiteral("Dialog"));
    uikit::Form form(this);
    std::vector<QWidget*> labels;  // the values in one column after them
    m_counter = AddCounter(form);
    Value(form, QStringLiteral("Requests serviced:"), IDC_REQUESTS, labels);
    Value(form, QStringLiteral("Reference:"), IDC_REFERENCE, labels);
    Value(form, QStringLiteral("Last reference loss:"), IDC_LOSS, labels);
    Value(form, QStringLiteral("Last reference regain:"), IDC_REGAIN, labels);
    uikit::Form gps = form.Row();
    m_lines = gps.Add(new QListWidget(this), IDC_LINES);
    m_satellites = gps.Add(new QTreeWidget(this), IDC_SATELLITES);
    // The rows are flat, one top-level item per satellite, so no room is needed for expand marks.
    m_satellites->setRootIsDecorated(false);
    m_satellites->setHeaderLabels({QStringLiteral("Sat #"), QStringLiteral("SNRA")});
    // Qt scales device-independent pixels to the screen itself.
    m_satellites->setColumnWidth(0, 40);
    m_satellites->setColumnWidth(1, 50);
    Value(form, QStringLiteral("Latitude:"), IDC_LATITUDE, labels);
    Value(form, QStringLiteral("Longitude:"), IDC_LONGITUDE, labels);
    Value(form, QStringLiteral("Altitude:"), IDC_ALTITUDE, labels);
    AddErrorLine(form, labels);
    uikit::SameWidth(labels);
    form.OkCancel(QStringLiteral("&OK"));
}

void CNtpServerStats::OnInitDialog()
{
    const std::shared_ptr<CNetAppliance> device = Device();
    // OpenNtpStatusWindow makes this window only for the GPS model, so on that path false means
    // that the device has gone meanwhile.
    const bool gps = device && device->DeviceId == kServerGps;
    for (int id : {static_cast<int>(IDC_SATELLITES), static_cast<int>(IDC_LATITUDE),
                   static_cast<int>(IDC_LONGITUDE), static_cast<int>(IDC_ALTITUDE)})
        Control(id)->setEnabled(gps);
    NtpStatusWindow::OnInitDialog();
}

void CNtpServerStats::Fill(CNetAppliance& device)
{
    auto* server = dynamic_cast<CNtpServer*>(&device);
    if (!server)
        return;
    const ServerStatusTexts t = BuildServerStats(*server);
    m_counter->SetText(QString::fromLatin1(t.counter.c_str()));
    SetText(IDC_REQUESTS, t.requests);
    SetText(IDC_REFERENCE, t.reference);
    SetText(IDC_LOSS, t.loss);
    SetText(IDC_REGAIN, t.regain);
    // Both lists are rebuilt at each tick; without clearing, their rows would pile up four times a
    // second.
    m_lines->clear();
    for (const std::string& line : t.lines)
        m_lines->addItem(QString::fromLatin1(line.c_str()));
    // The tree owns the items added below, and clearing it deletes those of the previous tick.
    m_satellites->clear();
    for (const SatelliteRow& row : t.satellites)
        m_satellites->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromLatin1(row.number.c_str()), QString::fromLatin1(row.level.c_str())}));
    // Latitude stands for all three: when it is empty, the position shown last stays, while the
    // other values are overwritten at every tick.
    if (!t.latitude.empty()) {
        SetText(IDC_LATITUDE, t.latitude);
        SetText(IDC_LONGITUDE, t.longitude);
        SetText(IDC_ALTITUDE, t.altitude);
    }
    SetErrorLine(t.error);
}

// ---- the time-code and oscillator models' window ----

CNtpServerStatsTc::CNtpServerStatsTc(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
    : NtpStatusWindow(parent, device, 1)
{
    setWindowTitle(QStringLiteral("Dialog"));
    uikit::Form form(this);
    std::vector<QWidget*> labels;  // the values in one column after them
    m_counter = AddCounter(form);
    Value(form, QStringLiteral("Request serviced"), IDC_REQUESTS, labels);
    Value(form, QStringLiteral("Reference"), IDC_REFERENCE, labels);
    Value(form, QStringLiteral("Raw Timecode"), IDC_RAW_CODE, labels, IDC_RAW_CODE_LABEL);
    Value(form, QStringLiteral("NTP Status"), IDC_NTP_STATUS, labels);
    Value(form, QStringLiteral("Last time regain"), IDC_REGAIN, labels);
    Value(form, QStringLiteral("Last reference loss"), IDC_LOSS, labels);
    AddErrorLine(form, labels);
    uikit::SameWidth(labels);
    form.OkCancel(QStringLiteral("&OK"));
}

void CNtpServerStatsTc::OnInitDialog()
{
    const std::shared_ptr<CNetAppliance> device = Device();
    // The oscillator model shares this window but shows no raw time code, so value and label are
    // hidden together. Fill still sets the hidden text, which does no more than change the label's
    // content.
    const bool timeCode = device && device->DeviceId == kServerTimeCode;
    Control(IDC_RAW_CODE)->setVisible(timeCode);
    Control(IDC_RAW_CODE_LABEL)->setVisible(timeCode);
    NtpStatusWindow::OnInitDialog();
}

void CNtpServerStatsTc::Fill(CNetAppliance& device)
{
    auto* server = dynamic_cast<CNtpServer*>(&device);
    if (!server)
        return;
    const ServerStatusTexts t = BuildServerStatsTc(*server);
    m_counter->SetText(QString::fromLatin1(t.counter.c_str()));
    SetText(IDC_REQUESTS, t.requests);
    SetText(IDC_REFERENCE, t.reference);
    SetText(IDC_RAW_CODE, t.rawCode);
    SetText(IDC_NTP_STATUS, t.ntpStatus);
    SetText(IDC_REGAIN, t.regain);
    SetText(IDC_LOSS, t.loss);
    SetErrorLine(t.error);
}

namespace displays {

NtpStatusWindow* OpenNtpStatusWindow(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
{
    if (!device)
        return nullptr;
    NtpStatusWindow* window = nullptr;
    // The family number selects a branch, and the cast then confirms the object's class, which
    // Fill needs to show anything. For example, family 4 with the oscillator id gives
    // CNtpServerStatsTc, while family 4 with an id outside the three known ones leaves the pointer
    // null.
    switch (device->FamilyId) {
    case 1:
    case 8:
        if (std::dynamic_pointer_cast<CNtpDigClock>(device))
            window = new CNtpDigClkStatus(parent, device);
        break;
    case 4:
        if (!std::dynamic_pointer_cast<CNtpServer>(device))
            break;
        if (device->DeviceId == kServerGps)
            window = new CNtpServerStats(parent, device);
        else if (device->DeviceId == kServerTimeCode || device->DeviceId == kServerOscillator)
            window = new CNtpServerStatsTc(parent, device);
        break;
    default:
        break;
    }
    if (!window)
        return nullptr;
    // Initialised before being shown, because OnInitDialog settles which controls are visible. The
    // caller should not count on the returned pointer staying valid: CloseForGood deletes the
    // window by itself once the device has left the list.
    window->EnsureInit();
    window->show();
    return window;
}

}  // namespace displays
