// CTzkStatusDlg: the live status window of a master-clock family device (first platform
// and newer platform). A fixed top area (times, reference, reference status, pulse and
// 10 MHz sources, a status line, the display snapshot) over a tab control with one page
// per module the device reports. Up to nine status requests are polled independently,
// each with its own reply event, tick counter and enable flag, by three UI-thread timers:
//   timer 0 (200 ms) shows the main reply and asks again,
//   timer 1 (500 ms) does the same for the other kinds,
//   timer 2 (500 ms) counts the ticks since each send and re-sends after about 3 s.
// The window holds the live device object shared, so a discovery run that drops the
// device while the window is open cannot leave it reading freed memory.
#pragma once

#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "corvalink/replywaiters.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "trawlmark/status/snapshot.h"
#include "trawlmark/status/statustexts.h"
#include "uikit/dialog.h"

class CClockCtrl;
namespace shellctl {
class CSegmentCounter;
}
class CTzk1000NetAppliance;
class QLabel;

// The pages a status window can show, in no particular order.
enum class StatusPageKind {
    Network, Ntp, Nena, Nmea, Gps, GnssStatus, GnssSatellites, TcgA, TcgB, Ppo, Hso, Ptp, Tcr, Relays,
    TrhmNetwork, TrhmHso, TrhmNtp, TrhmPtp, TrhmQgate,
};
constexpr int kStatusPageKindCount = 19;

// The base of the status pages. Refresh runs while the window holds the device's mutex.
class CTzkStatusPage : public CTabPageZmk {
    Q_OBJECT
public:
    explicit CTzkStatusPage(StatusPageKind kind, QWidget* parent = nullptr) : CTabPageZmk(parent), m_kind(kind) {}
    StatusPageKind Kind() const { return m_kind; }
    virtual void Refresh(const CTzk1000NetAppliance&) {}
    virtual void Clear() {}
    // Called once the page is in the window, outside the window's ticks and the device's
    // mutex: a page that has to ask the device something first may wait for it here.
    virtual void OnOpened(const std::shared_ptr<CTzk1000NetAppliance>&) {}

private:
    StatusPageKind m_kind;
};

// Builds the page of a kind; the module pages register theirs here. Without a factory
// (or when it gives null) the page is an empty CTzkStatusPage. Returns the previous one.
using StatusPageFactory = std::function<CTzkStatusPage*(StatusPageKind kind, const char* label)>;
StatusPageFactory SetStatusPageFactory(StatusPageFactory factory);

// Test tooling: when set, every status request goes to this hook (command code, and
// whether it is a newer-platform command) instead of the network. Returns the previous one.
using StatusSendHook = std::function<void(uint16_t command, bool newerPlatform)>;
StatusSendHook SetStatusSendHook(StatusSendHook hook);

// Sends a status request of the first platform's kind (standard magic pair, family and
// device id 0, no payload), or hands it to the test hook when one is set.
void SendStandardStatusRequest(CTzk1000NetAppliance& device, uint16_t command);

class CTzkStatusDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 172,
        IDC_SNAPSHOT_GROUP = 1644,
        IDC_UTC_TIME = 1294,
        IDC_LOCAL_TIME = 1295,
        IDC_REFERENCE = 1296,
        IDC_REFERENCE_STATUS = 1297,
        IDC_LOCK_LOST = 1298,
        IDC_LOCK_RESTORED = 1303,
        IDC_TEN_MHZ = 1791,
        IDC_PULSE_SOURCE = 1780,
        IDC_STATUS_LINE = 1293,
        IDC_TABS = 1369,
    };
    enum : int { kTimerMain = 0, kTimerKinds = 1, kTimerTimeouts = 2 };
    static constexpr int kMainTickMs = 200;
    static constexpr int kKindTickMs = 500;
    static constexpr int kTimeoutTickMs = 500;
    // How long one tick waits for the device's mutex before it gives the tick up.
    static constexpr int kDeviceLockWaitMs = 250;

    CTzkStatusDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device);
    ~CTzkStatusDlg() override;

    // The timers' work; public so that a test can drive the window tick by tick.
    void OnTimer(int id);

    struct KindState {
        ReplyEvent event = ReplyEvent::Create();
        int ticks = 0;
        bool enabled = false;
        bool queued = false;  // a waiter of this window is still in the device's queue
        bool silent = false;  // timed out and not answered since: its page stays empty
        bool sendPending = false;  // asked while the device's mutex was held: sent on release
    };
    const KindState& Kind(tzkstatus::StatusKind kind) const { return m_kinds[static_cast<size_t>(kind)]; }
    CTabCtrlZmk* Tabs() const { return m_tabs; }
    CTzkStatusPage* Page(StatusPageKind kind) const { return m_pages[static_cast<size_t>(kind)]; }
    CClockCtrl* AnalogClock() const { return m_clock; }
    const std::vector<shellctl::CSegmentCounter*>& SnapshotCounters() const { return m_counters; }
    const tzkstatus::SnapshotDevice& SnapshotInputs() const { return m_snapshot; }
    bool TimersRunning() const;
    // It shows what the device reports and writes nothing.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

    static constexpr const char* kOfflineText = "Device is offline or in use by another user.";

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool OnCancel() override;

private:
    // One sender per kind: counter to 0; nothing more while disabled; while the device's
    // mutex is held, the send waits for its release; the kind's event joins the device's
    // waiters (only when no waiter of it is queued yet); send; log.
    void RequestStatus(tzkstatus::StatusKind kind);
    void SendKind(tzkstatus::StatusKind kind);

    void OnMainTick();
    void OnKindTick();
    void OnTimeoutTick();
    // Takes the device's mutex within kDeviceLockWaitMs (the window keeps painting);
    // false when it could not.
    bool LockDevice();
    void UnlockDevice();

    void ShowMain();
    void ShowTime(const uint8_t* main);
    void ShowReference(const uint8_t* main);
    void ShowRepeaterState(const uint8_t* main);
    void ShowNetworkState(const uint8_t* main, const tzkstatus::MainLayout& layout);
    void ShowSyncSource(const uint8_t* main);
    void SetAnalogHands(const uint8_t* main);
    void ShowOffline();

    void CreateSnapshotControls();
    // Fills the counters from the two display texts (an early-layout block or the main block).
    void RenderSnapshot(const tzkstatus::DisplayTexts& texts, bool currentLayout);
    void RenderSnapshotFromMain(const uint8_t* main, bool early);
    void CreateStatusTabs();
    void UpdateMainPages();
    void ClearStatusPages();
    void RefreshKindPages(tzkstatus::StatusKind kind, bool clear);
    void AddStatusPage(StatusPageKind kind, const char* label);
    // Where a page of `kind` stands among the window's pages (smaller: further left).
    int PageRank(StatusPageKind kind) const;
    void RemoveStatusPage(StatusPageKind kind);
    void OpenRelayPage();
    void CloseWindow();

    void SetText(int id, const std::string& text);
    uint8_t GpsByte(size_t offset) const;
    bool Newer() const;

    std::shared_ptr<CTzk1000NetAppliance> m_device;
    bool m_newer = false;
    bool m_gpsFlag = false;
    bool m_firstPlatformPtp = false;
    bool m_tcrOption = false;
    bool m_inTick = false;
    bool m_deviceLocked = false;
    uint8_t m_snapshotTicks = 100;
    bool m_blink = false;
    std::array<KindState, tzkstatus::kStatusKindCount> m_kinds;
    std::array<CTzkStatusPage*, kStatusPageKindCount> m_pages{};
    int m_gpsTabIndex = -1;
    CTabCtrlZmk* m_tabs = nullptr;
    CClockCtrl* m_clock = nullptr;
    std::vector<shellctl::CSegmentCounter*> m_counters;
    tzkstatus::SnapshotDevice m_snapshot;  // read once at opening, under the device's mutex
    QTimer m_timers[3];
};

// Runs the device's status window modally (the openers' one way of opening it).
int RunStatusWindow(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device);
