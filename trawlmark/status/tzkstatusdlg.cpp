/*
 * Shows the live state of one master clock: a top area of texts and a display snapshot above tabs
 * that appear as the device reports what it has. Each status kind has an event that a reply sets,
 * and three timers drive the work: one shows main replies, one the replies of the other kinds, and
 * one counts ticks to find kinds that stay silent. Showing a reply means taking the device's
 * mutex, drawing from its records, releasing it, resetting the event and asking again, in that
 * order. Requests made under the mutex wait for UnlockDevice.
 */
#include "trawlmark/status/tzkstatusdlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <optional>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"

using tzkstatus::StatusKind;

namespace {

// A function-local static is built on first use, so a factory can be installed from another file's
// static initialisation. While none is set, AddStatusPage makes a plain CTzkStatusPage.
StatusPageFactory& PageFactory()
{
    static StatusPageFactory factory;
    return factory;
}

// When set, the hook takes the place of every send in this window: it gets the command number, and
// a flag that is true for the newer platform's commands.
StatusSendHook& SendHook()
{
    static StatusSendHook hook;
    return hook;
}

// Every kind but Main, in the order OnKindTick serves them. When the device's mutex cannot be had,
// that tick stops, and the kinds further down wait for the next one.
constexpr StatusKind kSubKinds[] = {StatusKind::Gnss,    StatusKind::Ptp,     StatusKind::Relays,
                                    StatusKind::TrhmNet, StatusKind::TrhmHso, StatusKind::TrhmNtp,
                                    StatusKind::TrhmPtp, StatusKind::TrhmQgate};

// The pages refreshed from the status record with every main reply, in refresh order.
constexpr StatusPageKind kMainPages[] = {
    StatusPageKind::Network, StatusPageKind::Ntp, StatusPageKind::Nmea,        StatusPageKind::Nena,
    StatusPageKind::Gps,     StatusPageKind::Tcr, StatusPageKind::TcgA,        StatusPageKind::TcgB,
    StatusPageKind::Ppo,     StatusPageKind::Hso, StatusPageKind::TrhmNetwork, StatusPageKind::TrhmHso,
    StatusPageKind::TrhmNtp, StatusPageKind::TrhmPtp, StatusPageKind::TrhmQgate};

constexpr uint8_t kQgateOptionMask = 0x52;  // video, time-code generator, audio

// The snapshot's inputs of the device object; the CFG_0 bytes only while its mutex is held.
tzkstatus::SnapshotDevice SnapshotInputsOf(const CTzk1000NetAppliance& d, bool withConfiguration)
{
    // Without the configuration the colour and option fields keep their defaults; ShowMain reads
    // the whole set again with each main reply.
    tzkstatus::SnapshotDevice s;
    s.family = d.FamilyId;
    s.model = d.DeviceId;
    s.newer = d.IsTarnholm();
    s.firmware = d.FirmwareVersion;
    if (withConfiguration) {
        s.colour = d.Cfg0[68];
        s.option71 = d.Cfg0[71];
        s.option74 = d.Cfg0[74];
        s.option76 = d.Cfg0[76];
    }
    return s;
}

// The first kDisplayTextSize bytes of a display text of `available` bytes.
void CopyText(std::array<uint8_t, tzkstatus::kDisplayTextSize>& to, const uint8_t* from, size_t available)
{
    // Cleared first, so that a source shorter than the array ends in zeros and not in bytes of an
    // earlier text.
    to.fill(0);
    for (size_t i = 0; i < to.size() && i < available; ++i) to[i] = from[i];
}

// The newer-platform pages that have a request of their own besides the main reply.
std::optional<StatusKind> OwnKindOf(StatusPageKind page)
{
    // UpdateMainPages uses this to find out whether a page's own request has gone silent; a page
    // without one depends on the main reply or is served by OnKindTick alone.
    switch (page) {
    case StatusPageKind::TrhmNetwork: return StatusKind::TrhmNet;
    case StatusPageKind::TrhmHso: return StatusKind::TrhmHso;
    case StatusPageKind::TrhmNtp: return StatusKind::TrhmNtp;
    case StatusPageKind::TrhmPtp: return StatusKind::TrhmPtp;
    case StatusPageKind::TrhmQgate: return StatusKind::TrhmQgate;
    default: return std::nullopt;
    }
}

bool FamilyWithoutNtpPage(uint32_t family)
{
    return family == 2050 || family == 2058 || family == 2059 || family == 2062 || family == 2066;
}

}  // namespace

StatusPageFactory SetStatusPageFactory(StatusPageFactory factory)
{
    // The old factory is handed back so that the caller can restore it. The moved-from static is
    // in no defined state until the next line assigns it.
    StatusPageFactory previous = std::move(PageFactory());
    PageFactory() = std::move(factory);
    return previous;
}

int RunStatusWindow(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device)
{
    // The dialog shares ownership of the device, so the object outlives the window even if its
    // other owners let go meanwhile.
    CTzkStatusDlg dialog(parent, std::move(device));
    return uikit::RunModal(dialog);
}

StatusSendHook SetStatusSendHook(StatusSendHook hook)
{
    StatusSendHook previous = std::move(SendHook());
    SendHook() = std::move(hook);
    return previous;
}

void SendStandardStatusRequest(CTzk1000NetAppliance& device, uint16_t command)
{
    // With a hook in place nothing goes to the network, and the route is not even looked up.
    if (SendHook())
        return SendHook()(command, false);
    const CV_DeviceRoute route = CV_RouteOf(device);
    CV_SendRequest(route.intf, route.transport, &device, CV_StandardMagic.word1, CV_StandardMagic.word2, command,
                   0, 0, nullptr, 0);
}

CTzkStatusDlg::CTzkStatusDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    // Fixed once for the window's life; a null device counts as the first platform. The
    // constructor only builds widgets and timers, and OnInitDialog starts the polling.
    m_newer = m_device && m_device->IsTarnholm();
    uikit::Form form(this);
    {
        uikit::Form top = form.Row();
        uikit::Form values = top.Group(QString());
        const auto row = [&values](const char* label, int labelId, int valueId) {
            uikit::Form line = values.Row();
            line.Label(QString::fromLatin1(label), labelId);
            line.Label(QString(), valueId)->setMinimumWidth(220);
        };
        row("UTC Time:", 1638, IDC_UTC_TIME);
        row("Local Time:", 1639, IDC_LOCAL_TIME);
        row("Current Reference:", 1640, IDC_REFERENCE);
        row("Reference Status:", 1641, IDC_REFERENCE_STATUS);
        row("Last Time Lock Lost (UTC):", 1642, IDC_LOCK_LOST);
        row("Last Time Lock Restored (UTC):", 1643, IDC_LOCK_RESTORED);
        row("10 MHz Source:", 1790, IDC_TEN_MHZ);
        row("PPS/PPM/PPH Input Source:", 1781, IDC_PULSE_SOURCE);
        top.Group(QStringLiteral("Display snapshot"), IDC_SNAPSHOT_GROUP);
    }
    form.Label(QString(), IDC_STATUS_LINE);
    // The tab control asks for the room its largest page needs; a size set here would
    // override that and cut the pages.
    m_tabs = new CTabCtrlZmk(this);
    uikit::SetControlId(m_tabs, IDC_TABS);
    // Stretch 1 gives the tabs the spare height when the window grows, rather than the status line
    // or the buttons.
    if (auto* layout = qobject_cast<QBoxLayout*>(this->layout()))
        layout->addWidget(m_tabs, 1);
    {
        uikit::Form buttons = form.Row();
        buttons.Stretch();
        QPushButton* close = buttons.Button(uikit::IDC_OK, QStringLiteral("Close"));
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }
    // The place in this array is the timer id that OnTimer switches on, so the order must match
    // kTimerMain, kTimerKinds and kTimerTimeouts.
    const int intervals[3] = {kMainTickMs, kKindTickMs, kTimeoutTickMs};
    for (int id = 0; id < 3; ++id) {
        m_timers[id].setInterval(intervals[id]);
        // The id is captured by value, because the loop variable is gone by the time a timer
        // fires.
        connect(&m_timers[id], &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
}

CTzkStatusDlg::~CTzkStatusDlg()
{
    for (QTimer& timer : m_timers) timer.stop();
}

bool CTzkStatusDlg::TimersRunning() const
{
    return m_timers[0].isActive() && m_timers[1].isActive() && m_timers[2].isActive();
}

bool CTzkStatusDlg::Newer() const { return m_newer; }

// An id without a label on this window is passed over, so callers need not know which controls
// exist.
void CTzkStatusDlg::SetText(int id, const std::string& text)
{
    if (QLabel* label = Control<QLabel>(id))
        label->setText(QString::fromLatin1(text));
}

// Neither locks nor checks the offset: the caller holds the device's mutex and keeps the offset
// inside GPS block 1.
uint8_t CTzkStatusDlg::GpsByte(size_t offset) const { return m_device->StatusRecord[tzkstatus::kGpsBlock1 + offset]; }

bool CTzkStatusDlg::LockDevice()
{
    // A bounded wait that keeps the window painting; a busy device costs one tick.
    const bool locked = uikit::UiWaitFor(std::chrono::milliseconds(kDeviceLockWaitMs),
                                         [this] { return m_device->Mutex.try_lock(); });
    if (!locked)
        Debug_Print(3, "%s - device object mutex not obtained, tick skipped", "CTzkStatusDlg");
    // While this flag is set RequestStatus parks its sends. It is a single bool, so pairs of
    // LockDevice and UnlockDevice must not nest.
    m_deviceLocked = locked;
    return locked;
}

void CTzkStatusDlg::UnlockDevice()
{
    // The mutex is released and the flag cleared before the parked requests go out; with the flag
    // still set, RequestStatus would only park them again. Each kind has one pending mark, so
    // several requests made during one lock become a single send.
    if (m_deviceLocked)
        m_device->Mutex.unlock();
    m_deviceLocked = false;
    for (int i = 0; i < tzkstatus::kStatusKindCount; ++i)
        if (m_kinds[static_cast<size_t>(i)].sendPending) {
            m_kinds[static_cast<size_t>(i)].sendPending = false;
            RequestStatus(static_cast<StatusKind>(i));
        }
}

// ---- opening and closing ----

void CTzkStatusDlg::OnInitDialog()
{
    // Without a device the window stays empty: no timer starts and nothing is entered in the
    // window map.
    if (!m_device)
        return;
    // Names, options, flags and records are read under the device object's mutex: the
    // reply thread rewrites them with every announcement and reply. While it cannot be had
    // the window opens with the kinds every device of the platform has, and the widgets by
    // family and model; the ticks read the rest later.
    const auto enable = [this](StatusKind kind, bool on) { m_kinds[static_cast<size_t>(kind)].enabled = on; };
    // These three kinds need no option, so they are enabled even when the mutex cannot be had
    // below.
    if (m_newer) {
        enable(StatusKind::TrhmNet, true);
        enable(StatusKind::TrhmHso, true);
        enable(StatusKind::TrhmNtp, true);
    }
    bool firstPlatformPtp = false;
    if (LockDevice()) {
        setWindowTitle(QString::fromLatin1(m_device->DeviceName) + QStringLiteral(" Status"));
        if (m_newer) {
            const auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(m_device.get());
            const uint8_t options = newer ? newer->TarnholmOptions[0] : 0;
            const uint8_t options2 = newer ? newer->TarnholmOptions[1] : 0;
            // The PTP and Quillgate kinds and the reader option must be known before
            // CreateStatusTabs, which decides on tabs by them.
            enable(StatusKind::TrhmPtp, m_device->HasPtp());
            enable(StatusKind::TrhmQgate,
                   (options & kQgateOptionMask) != 0 || (options2 & TARNHOLM_OPTION2_FREQUENCY_OUTPUT) != 0);
            m_tcrOption = (options & TARNHOLM_OPTION_TC_READER) != 0;
        } else {
            // Kept in a local until the tabs are made. It takes firmware 5.10.0 or later, the PTP
            // option, and a configuration byte other than 2.
            firstPlatformPtp = IsFirmwareAtLeast(*m_device, 5, 10, 0) && m_device->HasPtp() &&
                               m_device->MiscCfg[117] != 2;
        }
        // The inputs come first, since CreateSnapshotControls chooses its widgets by them. The
        // requests that CreateStatusTabs makes are parked and leave with UnlockDevice.
        m_snapshot = SnapshotInputsOf(*m_device, true);
        CreateSnapshotControls();
        CreateStatusTabs();
        UnlockDevice();
    } else {
        setWindowTitle(QStringLiteral("Status"));
        // The widgets by family and model; the colours stay the counters' own.
        m_snapshot = SnapshotInputsOf(*m_device, false);
        CreateSnapshotControls();
    }
    // Comes after the mutex has been released, so this first request goes out at once and is not
    // parked.
    RequestStatus(StatusKind::Main);
    for (QTimer& timer : m_timers) timer.start();
    StatusWindowMap::Program().MarkOpen(m_device->ShortId, this);
    // The first-platform PTP page waits for the first main reply (the tabs made above
    // leave it out).
    m_firstPlatformPtp = firstPlatformPtp;
    enable(StatusKind::Ptp, m_firstPlatformPtp);
}

void CTzkStatusDlg::CloseWindow()
{
    for (QTimer& timer : m_timers) timer.stop();
    if (!m_device)
        return;
    // The map is changed only while it still lists the device as open, so a second call changes
    // nothing.
    StatusWindowMap& map = StatusWindowMap::Program();
    if (map.Lookup(m_device->ShortId).open)
        map.MarkClosed(m_device->ShortId);
}

bool CTzkStatusDlg::OnOK()
{
    CloseWindow();
    return true;
}

bool CTzkStatusDlg::OnCancel()
{
    CloseWindow();
    return true;
}

// ---- requests ----

void CTzkStatusDlg::RequestStatus(StatusKind kind)
{
    KindState& state = m_kinds[static_cast<size_t>(kind)];
    // Restarts the time-out count, also when the send is only parked or the kind is switched off.
    state.ticks = 0;
    if (kind != StatusKind::Main && !state.enabled)
        return;
    // Never send while holding the device's mutex: a reply arriving meanwhile keeps the
    // reply thread waiting for it, and the send waits for the reply thread (seconds).
    if (m_deviceLocked) {
        state.sendPending = true;
        return;
    }
    // A reply signals and drops the waiter; until then it is still queued, and a silent
    // device must not make the queue grow with every re-send. A reply not shown yet (the
    // main reply asks the network and NTP kinds again) leaves the waiter to the tick that
    // shows it and asks again.
    if (state.event.IsSet())
        state.queued = false;
    else if (!state.queued)
        state.queued = AddReplyWaiter(m_device->ReplyWaiters[tzkstatus::ReplyIdOf(kind, m_newer)], state.event) == 0;
    // The waiter is queued before the request leaves; the other way round, a quick reply could
    // arrive with nobody to signal. If queueing fails, queued stays false and the next request
    // tries again, while this one is sent all the same.
    SendKind(kind);
    Debug_Print(6, "%s", tzkstatus::KindInfo(kind).requestText);
}

// Turns a kind into commands for the platform at hand. It does not look at the mutex or at the
// waiters, so calls go through RequestStatus.
void CTzkStatusDlg::SendKind(StatusKind kind)
{
    const CV_DeviceRoute route = CV_RouteOf(*m_device);
    CNetInterface* intf = route.intf;
    const CV_Transport transport = route.transport;
    const auto standard = [&](uint16_t command) { SendStandardStatusRequest(*m_device, command); };
    const auto newer = [&](uint16_t command) {
        if (SendHook())
            return SendHook()(command, true);
        CV_SendCommand(intf, transport, m_device.get(), command, nullptr, 0);
    };
    switch (kind) {
    case StatusKind::Main:
        if (!m_newer) {
            if (SendHook())
                SendHook()(5, false);
            else
                CV_RequestStatus(m_device.get());
            break;
        }
        // On this platform the main status is spread over up to four commands, while RequestStatus
        // has queued one waiter for the kind as a whole. The reader's command 222 is left out when
        // the device lacks that option.
        newer(220);
        newer(221);
        if (m_tcrOption)
            newer(222);
        newer(223);
        break;
    case StatusKind::Gnss:
        if (m_newer)
            newer(221);
        else
            standard(47);
        break;
    case StatusKind::Ptp:
        standard(73);
        break;
    case StatusKind::Relays:
        standard(193);
        break;
    default:
        // The five kinds left over use the same number for the command and its reply.
        newer(tzkstatus::KindInfo(kind).replyId);
        break;
    }
}

// ---- timers ----

void CTzkStatusDlg::OnTimer(int id)
{
    // A tick that waits for the device's mutex lets the others run; none runs inside it.
    if (m_inTick || !m_device)
        return;
    // A tick dropped by this guard is not made up for, and need not be: an event stays set until a
    // tick has shown its reply.
    m_inTick = true;
    switch (id) {
    case kTimerMain:
        OnMainTick();
        break;
    case kTimerKinds:
        OnKindTick();
        break;
    case kTimerTimeouts:
        OnTimeoutTick();
        break;
    default:
        break;
    }
    m_inTick = false;
}

void CTzkStatusDlg::OnMainTick()
{
    // Counts main ticks since the last main reply was shown. The test for exactly 6 below lets the
    // dark separators be drawn at most once between two replies.
    ++m_snapshotTicks;
    m_blink = false;
    // A device that blinks its separators and answers slower than 1.2 s: dark separators
    // for one tick.
    if (m_snapshotTicks == 6 && (m_device->FamilyId & 0x800) && !m_device->UsesEarlyStatusLayout() && LockDevice()) {
        const uint8_t* main = m_device->StatusRecord.data() + tzkstatus::kMainBlock;
        if (main[tzkstatus::kColonBlink] != 0) {
            m_blink = true;
            RenderSnapshotFromMain(main, false);
        }
        UnlockDevice();
    }
    KindState& main = m_kinds[static_cast<size_t>(StatusKind::Main)];
    if (!main.event.IsSet())
        return;
    // The event stays set when the mutex cannot be had, so the next tick tries to show the same
    // reply.
    if (!LockDevice())
        return;
    // The reply has used up the waiter, so the next request has to queue a new one.
    main.queued = false;
    SetText(IDC_STATUS_LINE, {});
    m_snapshotTicks = 0;
    // Worked out before UpdateMainPages, because CreateStatusTabs picks the GPS or GNSS tabs by
    // these two values. They follow each reply, so the GNSS kind goes off again when the receiver
    // byte is no longer 10.
    m_gpsFlag = GpsByte(0) != 0;
    m_kinds[static_cast<size_t>(StatusKind::Gnss)].enabled = m_gpsFlag && GpsByte(23) == 10;
    ShowMain();
    UpdateMainPages();
    UnlockDevice();
    // The reset must come before the request: with the event still set RequestStatus takes the
    // reply as not yet shown and queues no waiter, and the answer to the new request would go
    // unnoticed.
    main.event.ResetEvent();
    RequestStatus(StatusKind::Main);
}

void CTzkStatusDlg::OnKindTick()
{
    for (StatusKind kind : kSubKinds) {
        KindState& state = m_kinds[static_cast<size_t>(kind)];
        // A GNSS reply is shown even after its kind has been switched off; the RequestStatus below
        // then sends nothing more.
        if ((kind != StatusKind::Gnss && !state.enabled) || !state.event.IsSet())
            continue;
        // Gives up for all remaining kinds, since they need the same mutex and each would wait for
        // it in turn. Their events stay set for the next tick.
        if (!LockDevice())
            return;
        state.queued = false;
        // Lets UpdateMainPages refresh this kind's page again after a time-out.
        state.silent = false;
        RefreshKindPages(kind, false);
        UnlockDevice();
        state.event.ResetEvent();
        RequestStatus(kind);
    }
}

void CTzkStatusDlg::OnTimeoutTick()
{
    for (int i = 0; i < tzkstatus::kStatusKindCount; ++i) {
        const auto kind = static_cast<StatusKind>(i);
        KindState& state = m_kinds[static_cast<size_t>(i)];
        if (kind != StatusKind::Main && !state.enabled)
            continue;
        // The value before the increment is compared: five ticks read 0 to 4 and pass, the sixth
        // reads 5 and is the time-out.
        const int taken = state.ticks++;
        if (taken <= tzkstatus::kTimeoutTicks)
            continue;
        Debug_Print(3, "%s", tzkstatus::KindInfo(kind).timeoutText);
        if (kind == StatusKind::Main) {
            ShowOffline();
            ClearStatusPages();
        } else {
            // Marks the page so that main replies do not fill it again from the old record;
            // OnKindTick takes the mark off when a reply comes.
            state.silent = true;
            RefreshKindPages(kind, true);
        }
        // Starts the count again, so a device that stays silent is asked once every six ticks.
        RequestStatus(kind);
    }
}

// ---- the top area ----

void CTzkStatusDlg::ShowMain()
{
    const bool early = m_device->UsesEarlyStatusLayout();
    // The early layout has a block of its own in the device object, while the current one lies
    // inside the status record. Every offset used below counts from this pointer, so pointer and
    // layout must be chosen by the same flag.
    const uint8_t* main =
        early ? m_device->EarlyStatusBlock.data() : m_device->StatusRecord.data() + tzkstatus::kMainBlock;
    ShowTime(main);
    ShowReference(main);
    ShowRepeaterState(main);
    ShowNetworkState(main, early ? tzkstatus::kEarlyLayout : tzkstatus::kCurrentLayout);
    // Read again each time because the window may have opened without the configuration bytes.
    // This changes how the snapshot is drawn, not which widgets it has: those are made once, at
    // opening.
    m_snapshot = SnapshotInputsOf(*m_device, true);
    // Comes after ShowTime, so that a UTC text supplied by the snapshot replaces the time written
    // there.
    RenderSnapshotFromMain(main, early);
    // The early block has no source codes and no analog time, so the offsets used below would not
    // fit it.
    if (early)
        return;
    if (tzkstatus::HasAnalogHands(m_device->FamilyId))
        SetAnalogHands(main);
    ShowSyncSource(main);
}

void CTzkStatusDlg::ShowTime(const uint8_t* main)
{
    using namespace tzkstatus;
    SetText(IDC_LOCAL_TIME, StatusTimeText(ReadStatusTime(main + kLocalTime)));
    SetText(IDC_UTC_TIME, StatusTimeText(ReadStatusTime(main + kUtcTime)));
    const StatusTime lost = ReadStatusTime(main + kLockLost);
    if (IsLockTimeShown(lost))
        SetText(IDC_LOCK_LOST, StatusTimeText(lost));
    const StatusTime restored = ReadStatusTime(main + kLockRestored);
    if (IsLockTimeShown(restored))
        SetText(IDC_LOCK_RESTORED, StatusTimeText(restored));
}

void CTzkStatusDlg::ShowReference(const uint8_t* main)
{
    SetText(IDC_REFERENCE, tzkstatus::ReferenceText(main[tzkstatus::kReferenceCode], m_newer, GpsByte(23)));
}

void CTzkStatusDlg::ShowRepeaterState(const uint8_t* main)
{
    SetText(IDC_REFERENCE_STATUS, tzkstatus::ReferenceStatusText(m_device->FamilyId, main[tzkstatus::kReferenceStatus]));
}

void CTzkStatusDlg::ShowNetworkState(const uint8_t* main, const tzkstatus::MainLayout& layout)
{
    const std::string text = tzkstatus::NetworkStateText(main[layout.networkState], main + layout.conflictAddress);
    // An empty text is no message and leaves the line alone. OnMainTick has emptied it just
    // before, so an old network warning does not outlast the reply that ends it.
    if (!text.empty())
        SetText(IDC_STATUS_LINE, text);
}

void CTzkStatusDlg::ShowSyncSource(const uint8_t* main)
{
    // Both start as "N/A" and are replaced only for devices that report the source, so no text
    // from an earlier reply can remain.
    SetText(IDC_PULSE_SOURCE, "N/A");
    SetText(IDC_TEN_MHZ, "N/A");
    const uint32_t family = m_device->FamilyId;
    if (tzkstatus::ShowsPulseSource(family, m_newer, m_device->FirmwareVersion))
        SetText(IDC_PULSE_SOURCE, tzkstatus::PulseSourceText(main[tzkstatus::kPulseSource], m_device->Cfg1[183]));
    if (tzkstatus::ShowsTenMhzSource(family, m_newer, m_device->FirmwareVersion))
        SetText(IDC_TEN_MHZ, tzkstatus::TenMhzSourceText(main[tzkstatus::kTenMhzSource]));
}

void CTzkStatusDlg::SetAnalogHands(const uint8_t* main)
{
    if (!m_clock)
        return;
    const size_t at = tzkstatus::kAnalogTime;
    // Each byte is widened before its shift, as a plain byte would become a signed int and could
    // overflow at 24 bits. Example: the bytes 00 46 05 00 (hexadecimal) give 345600, and at 96
    // counts a second that is 3600 s, one hour.
    const uint32_t count = static_cast<uint32_t>(main[at]) | static_cast<uint32_t>(main[at + 1]) << 8 |
                           static_cast<uint32_t>(main[at + 2]) << 16 | static_cast<uint32_t>(main[at + 3]) << 24;
    const tzkstatus::Hands hands = tzkstatus::AnalogHands(count, m_device->DeviceId);
    m_clock->SetTime(hands.hour, hands.minute, hands.second);
}

void CTzkStatusDlg::ShowOffline()
{
    // Drawn before the labels are emptied, because the render may itself write a text into the UTC
    // label.
    RenderSnapshot(tzkstatus::OfflineTexts(), !m_device->UsesEarlyStatusLayout());
    SetText(IDC_STATUS_LINE, kOfflineText);
    for (int id : {IDC_UTC_TIME, IDC_LOCAL_TIME, IDC_REFERENCE, IDC_REFERENCE_STATUS, IDC_LOCK_LOST,
                   IDC_LOCK_RESTORED, IDC_PULSE_SOURCE, IDC_TEN_MHZ})
        SetText(id, {});
}

void CTzkStatusDlg::CreateSnapshotControls()
{
    const tzkstatus::SnapshotControlSet controlSet = tzkstatus::SnapshotControls(m_snapshot);
    // Controls this model does not use are hidden, not destroyed, so later SetText calls on them
    // do no harm.
    for (int id : controlSet.hidden)
        if (QWidget* control = Control<QWidget>(id))
            control->hide();
    if (controlSet.referenceStatusLabel)
        if (QLabel* label = Control<QLabel>(1641))
            label->setText(QString::fromStdString(*controlSet.referenceStatusLabel));
    auto* group = Control<QGroupBox>(IDC_SNAPSHOT_GROUP);
    if (!group)
        return;
    // Rectangles in device-independent pixels inside the group; Qt scales them.
    int right = 0, bottom = 0;
    for (const tzkstatus::CounterPlacement& c : controlSet.counters) {
        // The group box is the Qt parent and deletes the counters. They enter m_counters in the
        // order of the control set, which RenderSnapshot relies on to match cells to widgets by
        // index.
        auto* counter = new shellctl::CSegmentCounter(c.sixteen, c.stroke, group);
        counter->setGeometry(c.left, c.top, c.right - c.left, c.bottom - c.top);
        counter->slant = c.slant;
        counter->drawUnlit = false;
        // Lit colour and background are set together; without a colour the counter keeps its own
        // pair.
        if (c.colour) {
            counter->litColor = *c.colour;
            counter->background = tzkstatus::kSnapshotBackground;
        }
        m_counters.push_back(counter);
        right = std::max(right, c.right);
        bottom = std::max(bottom, c.bottom);
    }
    if (controlSet.analog) {
        m_clock = new CClockCtrl(group, false);
        m_clock->dialHours = controlSet.dialHours;
        m_clock->setGeometry(tzkstatus::kAnalogLeft, tzkstatus::kAnalogTop, tzkstatus::kAnalogRight - tzkstatus::kAnalogLeft,
                             tzkstatus::kAnalogBottom - tzkstatus::kAnalogTop);
        right = tzkstatus::kAnalogRight;
        bottom = tzkstatus::kAnalogBottom;
    }
    // The group gets room for the furthest right and bottom edges plus a margin, as the children
    // are placed by fixed rectangles and no layout measures them. With no widget, right is 0 and
    // the size is left alone.
    if (right > 0)
        group->setMinimumSize(right + 12, bottom + 10);
}

void CTzkStatusDlg::RenderSnapshot(const tzkstatus::DisplayTexts& texts, bool currentLayout)
{
    const tzkstatus::SnapshotCells cells = tzkstatus::RenderSnapshot(m_snapshot, texts, currentLayout, m_blink);
    // Stops at the shorter of the two lists, so a difference between cells and widgets cannot run
    // past either end.
    for (size_t i = 0; i < cells.counters.size() && i < m_counters.size(); ++i) {
        const std::vector<uint32_t>& row = cells.counters[i];
        m_counters[i]->SetSegments(row.data(), static_cast<uint16_t>(row.size()));
    }
    if (cells.utcLabel)
        SetText(IDC_UTC_TIME, *cells.utcLabel);
}

void CTzkStatusDlg::RenderSnapshotFromMain(const uint8_t* main, bool early)
{
    const tzkstatus::MainLayout& layout = early ? tzkstatus::kEarlyLayout : tzkstatus::kCurrentLayout;
    const size_t blockSize = early ? CTzk1000NetAppliance::kEarlyStatusBlockSize : tzkstatus::kMainBlockSize;
    tzkstatus::DisplayTexts texts;
    // The first text may reach up to the network state byte: 64 - 46 = 18 bytes in the current
    // layout, 60 - 46 = 14 in the early one. The second is bounded by the end of the block, 97 -
    // 81 = 16 in the current layout. CopyText takes fewer if its array is smaller.
    CopyText(texts.t, main + tzkstatus::kDisplayText1, layout.networkState - tzkstatus::kDisplayText1);
    CopyText(texts.w, main + layout.displayText2, blockSize - layout.displayText2);
    RenderSnapshot(texts, !early);
}

// ---- pages ----

void CTzkStatusDlg::AddStatusPage(StatusPageKind kind, const char* label)
{
    CTzkStatusPage* page = nullptr;
    if (PageFactory())
        page = PageFactory()(kind, label);
    // A factory may decline a kind by returning null, and the plain page then takes its place.
    if (!page)
        page = new CTzkStatusPage(kind);
    page->setParent(this);
    // A page comes in at its place in the window's order of pages, however late what it
    // shows was known (a GNSS receiver found by a later reply, PTP after the first one), so
    // that every opening of the same device shows its tabs in the same order.
    const int rank = PageRank(kind);
    // Finds the first tab with a higher rank and inserts before it. With Network (10), NTP (20)
    // and HSO (110) shown, a reader page (80) goes in at index 2. Equal ranks keep the order in
    // which they were added.
    int at = 0;
    while (at < m_tabs->GetItemCount()) {
        const auto* shown = dynamic_cast<const CTzkStatusPage*>(m_tabs->GetPage(at));
        if (shown && PageRank(shown->Kind()) > rank)
            break;
        ++at;
    }
    const int index = m_tabs->InsertPage(at, QString::fromLatin1(label), static_cast<int>(kind), {page, true});
    // Only the first page of the window starts visible; a later one stays hidden, so that it does
    // not cover the page being shown.
    if (m_tabs->GetItemCount() > 1)
        page->hide();
    m_pages[static_cast<size_t>(kind)] = page;
    if (kind == StatusPageKind::Gps)
        m_gpsTabIndex = index;
}

int CTzkStatusDlg::PageRank(StatusPageKind kind) const
{
    // The two platforms' versions of a page share a rank, since a device shows only one of them.
    // The steps of ten leave room for pages in between.
    switch (kind) {
    case StatusPageKind::Network:
    case StatusPageKind::TrhmNetwork: return 10;
    case StatusPageKind::Ntp:
    case StatusPageKind::TrhmNtp: return 20;
    case StatusPageKind::Nena: return 30;
    case StatusPageKind::Nmea: return 40;
    case StatusPageKind::GnssStatus: return 50;
    case StatusPageKind::GnssSatellites: return 51;
    case StatusPageKind::Gps: return 60;
    case StatusPageKind::Relays: return 70;
    // A device without an address (on a USB port) shows the reader in the network's place.
    case StatusPageKind::Tcr: return !m_newer && m_device->IpAddress == 0 ? 10 : 80;
    case StatusPageKind::TcgA: return 90;
    case StatusPageKind::TcgB: return 91;
    case StatusPageKind::Ppo: return 100;
    case StatusPageKind::Hso:
    case StatusPageKind::TrhmHso: return 110;
    case StatusPageKind::Ptp:
    case StatusPageKind::TrhmPtp: return 120;
    case StatusPageKind::TrhmQgate: return 130;
    }
    return 140;
}

void CTzkStatusDlg::RemoveStatusPage(StatusPageKind kind)
{
    CTzkStatusPage*& page = m_pages[static_cast<size_t>(kind)];
    if (!page)
        return;
    // The tab is searched for by its page, because later insertions may have moved it. The slot is
    // emptied only after the loop, which still compares with it.
    for (int i = 0; i < m_tabs->GetItemCount(); ++i)
        if (m_tabs->GetPage(i) == page) {
            m_tabs->RemovePage(i);
            break;
        }
    page = nullptr;
}

// Runs at opening and again with each main reply, so every step first checks whether its tab
// exists and adds only what is missing. The caller holds the device's mutex, and the requests made
// here therefore wait for UnlockDevice.
void CTzkStatusDlg::CreateStatusTabs()
{
    CTzk1000NetAppliance& d = *m_device;
    const auto has = [this](StatusPageKind kind) { return Page(kind) != nullptr; };
    const auto record = [&d](size_t at) { return d.StatusRecord[at]; };
    const uint32_t family = d.FamilyId;
    // 1. Network
    if (m_newer) {
        if (!has(StatusPageKind::TrhmNetwork))
            AddStatusPage(StatusPageKind::TrhmNetwork, "Network");
        // Stands outside the check for the tab, so the network kind is asked again with every main
        // reply, as the NTP kind is below.
        RequestStatus(StatusKind::TrhmNet);
    } else if (d.IpAddress != 0) {
        if (!has(StatusPageKind::Network))
            AddStatusPage(StatusPageKind::Network, "Network");
    } else if (!has(StatusPageKind::Tcr)) {
        AddStatusPage(StatusPageKind::Tcr, "TCR");
    }
    // 2. NTP
    if (!FamilyWithoutNtpPage(family)) {
        if (m_newer) {
            if (!has(StatusPageKind::TrhmNtp))
                AddStatusPage(StatusPageKind::TrhmNtp, "NTP");
            RequestStatus(StatusKind::TrhmNtp);
        } else if ((d.Cfg0[182] != 0 || d.Cfg0[147] != 0) && !has(StatusPageKind::Ntp)) {
            AddStatusPage(StatusPageKind::Ntp, "NTP");
        }
    }
    // 3. NENA, 4. NMEA
    if (!m_newer && (record(tzkstatus::kNenaBlock) & 1) && !has(StatusPageKind::Nena))
        AddStatusPage(StatusPageKind::Nena, "NENA");
    // Has no platform test, unlike its neighbours: the configuration byte alone decides.
    if (d.Cfg1[125] != 0 && !has(StatusPageKind::Nmea))
        AddStatusPage(StatusPageKind::Nmea, "NMEA");
    // 5. GNSS replaces GPS; 6. GPS
    if (Kind(StatusKind::Gnss).enabled && !has(StatusPageKind::GnssStatus)) {
        // The GPS page has to go first, as it may have been made by an earlier reply. Byte 23 of
        // the GPS block decides: 10 enables the GNSS kind and gives its two tabs, 9 gives one tab
        // "GPS+GNSS", and other values give "GPS".
        RemoveStatusPage(StatusPageKind::Gps);
        AddStatusPage(StatusPageKind::GnssStatus, "GNSS (Status)");
        AddStatusPage(StatusPageKind::GnssSatellites, "GNSS (Satellites)");
        RequestStatus(StatusKind::Gnss);
    }
    if (m_gpsFlag && !has(StatusPageKind::GnssStatus) && !has(StatusPageKind::Gps))
        AddStatusPage(StatusPageKind::Gps, GpsByte(23) == 9 ? "GPS+GNSS" : "GPS");
    // 7. Relays
    if (family == 2069 && d.DeviceId == 1 && !has(StatusPageKind::Relays)) {
        // This is where the relay kind gets enabled, so other devices never poll it or count its
        // time-outs.
        m_kinds[static_cast<size_t>(StatusKind::Relays)].enabled = true;
        AddStatusPage(StatusPageKind::Relays, "Relays");
        // The page first downloads the feature set, whose reply the reply thread stores
        // under the device's mutex that this tick holds: the page opens, and the relays
        // are asked, once the tick is over. The window has no modal owner, so its tick may
        // come in another window's apply: the download's wait and its box come once no wait
        // holds the input.
        uikit::ShowOutsideWait([window = QPointer<CTzkStatusDlg>(this)] {
            // The window may have been closed before this call runs; the QPointer is null by then.
            if (window)
                window->OpenRelayPage();
        });
    }
    // 8. Time-code reader
    if (!has(StatusPageKind::Tcr) &&
        ((m_newer && m_tcrOption) || (!m_newer && record(tzkstatus::kTcrBlock1) != 0 && family != 2051)))
        AddStatusPage(StatusPageKind::Tcr, "TCR");
    // 9. Time-code generators
    if (!m_newer && record(tzkstatus::kTcgBlock1) != 0 && !has(StatusPageKind::TcgA)) {
        // Both generator tabs are added together, so the check for TcgA above covers TcgB as well.
        if (family == 2068 && d.DeviceId == 1) {
            AddStatusPage(StatusPageKind::TcgA, "TCG A");
            AddStatusPage(StatusPageKind::TcgB, "TCG B");
        } else {
            AddStatusPage(StatusPageKind::TcgA, "TCG");
        }
    }
    // 10. PPO
    if (!m_newer && record(tzkstatus::kPpoBlock1) != 0 && !has(StatusPageKind::Ppo))
        AddStatusPage(StatusPageKind::Ppo, "PPO");
    // 11. HSO
    if (m_newer) {
        if (!has(StatusPageKind::TrhmHso)) {
            AddStatusPage(StatusPageKind::TrhmHso, "HSO");
            RequestStatus(StatusKind::TrhmHso);
        }
    } else if (record(tzkstatus::kHsoBlock1) != 0 && !has(StatusPageKind::Hso)) {
        AddStatusPage(StatusPageKind::Hso, "HSO");
    }
    // 12. PTP
    if (m_newer) {
        if (Kind(StatusKind::TrhmPtp).enabled && !has(StatusPageKind::TrhmPtp)) {
            AddStatusPage(StatusPageKind::TrhmPtp, "PTP");
            RequestStatus(StatusKind::TrhmPtp);
        }
    } else if (m_firstPlatformPtp && !has(StatusPageKind::Ptp)) {
        // Not reached during the opening call, as OnInitDialog sets m_firstPlatformPtp only after
        // it.
        AddStatusPage(StatusPageKind::Ptp, "PTP");
        RequestStatus(StatusKind::Ptp);
    }
    // 13. Quillgates
    if (m_newer && Kind(StatusKind::TrhmQgate).enabled && !has(StatusPageKind::TrhmQgate)) {
        AddStatusPage(StatusPageKind::TrhmQgate, "Quillgates");
        RequestStatus(StatusKind::TrhmQgate);
    }
}

void CTzkStatusDlg::OpenRelayPage()
{
    // The page is opened before the relays are asked, so that its feature set is requested ahead
    // of the first relay status.
    if (CTzkStatusPage* page = Page(StatusPageKind::Relays))
        page->OnOpened(m_device);
    RequestStatus(StatusKind::Relays);
}

void CTzkStatusDlg::UpdateMainPages()
{
    // The tabs come first, so that a page added for this reply is filled in the same pass.
    CreateStatusTabs();
    for (StatusPageKind kind : kMainPages) {
        // A newer-platform page whose own request timed out stays empty until its reply
        // comes back: the main reply would otherwise show the silent kind's old record.
        const std::optional<StatusKind> own = OwnKindOf(kind);
        if (own && Kind(*own).silent)
            continue;
        if (CTzkStatusPage* page = Page(kind))
            page->Refresh(*m_device);
    }
}

void CTzkStatusDlg::ClearStatusPages()
{
    // The GNSS, relay and first-platform PTP pages are not in this list: they have requests and
    // time-outs of their own and do not depend on the main reply.
    for (StatusPageKind kind : kMainPages)
        if (CTzkStatusPage* page = Page(kind))
            page->Clear();
}

void CTzkStatusDlg::RefreshKindPages(StatusKind kind, bool clear)
{
    // Refreshing reads the device object, so the caller must hold its mutex; clearing reads
    // nothing from it, which is why OnTimeoutTick can call this without the lock. A kind whose tab
    // does not exist is passed over.
    const auto apply = [this, clear](StatusPageKind pageKind) {
        if (CTzkStatusPage* page = Page(pageKind)) {
            if (clear)
                page->Clear();
            else
                page->Refresh(*m_device);
        }
    };
    switch (kind) {
    case StatusKind::Gnss:
        if (!clear) {  // a GNSS time-out leaves its pages as they are
            apply(StatusPageKind::GnssStatus);
            apply(StatusPageKind::GnssSatellites);
        }
        break;
    case StatusKind::Ptp: apply(StatusPageKind::Ptp); break;
    case StatusKind::Relays: apply(StatusPageKind::Relays); break;
    case StatusKind::TrhmNet: apply(StatusPageKind::TrhmNetwork); break;
    case StatusKind::TrhmHso: apply(StatusPageKind::TrhmHso); break;
    case StatusKind::TrhmNtp: apply(StatusPageKind::TrhmNtp); break;
    case StatusKind::TrhmPtp: apply(StatusPageKind::TrhmPtp); break;
    case StatusKind::TrhmQgate: apply(StatusPageKind::TrhmQgate); break;
    case StatusKind::Main: break;
    }
}
