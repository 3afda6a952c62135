// The configuration program's main window, run modally by start-up for the whole life of
// the program.
//
// It starts discovery runs, shows every device that has answered in a three-level tree
// (family, product, device), fills the detail list for a clicked family or product header,
// drops at the end of each run the devices that did not answer it, keeps a status bar with
// the discovery progress and a clock, and ticks the configuration verification.
//
// Timers (one QTimer each), each running only while it has something to do, so that an
// idle window wakes about once a second, for its clock: 0 the clock, just after each second
// begins; 1 the discovery progress and the drop (500 ms, from Discover until the run's drop
// is done); 2 the tree (250 ms, from a device's change until the tree has taken every
// change); 3 the verification pass (1000 ms, from a verification queued while the list has
// work); 4 nothing (10 s, never started); 6 asking devices known only from a
// download-protocol announcement for their announcement (1000 ms, outside discovery runs:
// from a device's change or a run's end, once such an announcement was heard, until no
// such device is left).
//
// Discover stays disabled while a run is in progress: the worker records and their lists
// are shared with the worker threads and are not rebuilt under them. A run ends when every
// worker it started has finished.
//
// The selection keeps the clicked node's record and a weak reference to the device, so a
// device dropped at the end of a run leaves nothing dangling.
#pragma once

#include "corvalink/workers.h"
#include "trawlmark/shell/controls/resizabledialog.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/devicelist/devicetree.h"
#include "trawlmark/devicelist/discoveryrun.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFont>
#include <array>
#include <deque>
#include <memory>
#include <optional>

class CNetAppliance;
class CSortMFCListCtrl;
class CStatusClock;
class CTreeCtrlEx;
class QLabel;
class QPushButton;
class QSocketNotifier;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeWidgetItem;
class UsbPortMonitor;

namespace trawlmark {
class DeviceCommands;
class ValidationList;
}

class CTrawlmarkDlg : public CResizableDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 102,
        IDC_KNOWN_DEVICES = 1857,
        IDC_DEVICE_TREE = 1024,
        IDC_DETAIL_LIST = 1120,
        IDC_DISCOVER = 1006,
        IDC_EXIT = 1,
        IDC_DY5_REPORT = 1214,
        IDC_CALIBRATION_TEST = 1066,
        IDC_GLOBAL_PASSWORD = 1233,
        IDC_DISCOVERY_OPTIONS = 1020,
        IDC_STATUS_BAR = 0,
    };
    // System-menu commands.
    enum : int { IDM_ABOUTBOX = 16, IDM_SOCKET_UTILIZATION = 32 };
    // The object names of the status bar's two parts and of the menu button.
    static constexpr const char* kStatusPart0 = "statuspart0";
    static constexpr const char* kStatusPart1 = "statuspart1";
    static constexpr const char* kSystemMenuButton = "systemmenu";

    explicit CTrawlmarkDlg(QWidget* parent = nullptr);
    ~CTrawlmarkDlg() override;

    // ---- handlers ----
    void OnBnClickedDiscover();
    void OnBnClickedGlobalPassword();
    void OnBnClickedDiscoveryOptions();
    // "Calibration Test": the oscillator monitoring test, or "No Devices" with none listed.
    void OnBnClickedCalibrationTest();
    // "DY5 Report": the event-clock controller report.
    void OnBnClickedDy5Report();
    void OnSysCommand(int id);
    void OnNMClickTree(QTreeWidgetItem* item);
    void OnNMRClickTree(const QPoint& position);
    void OnNMClickList(int row);

    // ---- the device commands ----
    // Logs in to the selected device, which must be a newer-platform device; false when
    // the operator cancelled, the password was refused, the device stayed silent or it
    // demanded a new password first.
    bool AuthenticateDevice();
    // The selected device's configuration dialog, on a working copy.
    void OpenDeviceDialog();
    // The device menu at a screen position, for the selected device.
    void ShowDeviceContextMenu(const QPoint& globalPosition);
    // A menu command (32772-32783) on the selected device.
    void OnCommand(int id);
    trawlmark::DeviceCommands& Commands() { return *m_commands; }

    // ---- the tree and the list ----
    // Every listed device (`changedOnly` false) or only those that changed since the
    // last update (timer 2 and the change follower), at most kTreeBatch of them: true
    // when changed devices were left for the next update.
    bool UpdateDeviceTree(bool changedOnly = false);
    // Removes the device's item and the headers it leaves empty.
    void CleanupDeviceTree(uint32_t family, uint32_t product, uint32_t shortId);
    // The same for many devices, in time that grows with their number.
    void CleanupDeviceTree(const std::vector<DeviceTreeKey>& devices);
    void PopulateDetailList(const DeviceTreeNode& header);

    // The status bar's width when it shows the longest discovery progress text and the
    // clock whole.
    int StatusBarWidthForProgress();

    // ---- timers ----
    int OnTimerClock();             // 0: shows the time; gives its millisecond within the second
    void OnTimerDiscovery();        // 1
    void OnTimerVerification();     // 3
    void OnTimerRediscover();       // 6

    // ---- state, for the window's owner and tests ----
    const DeviceTreeModel& TreeModel() const { return m_tree; }
    const DiscoveryRunState& RunState() const { return m_run; }
    DiscoveryWorkers& Workers() { return *m_workers; }
    CTreeCtrlEx* Tree() const { return m_treeCtrl; }
    CSortMFCListCtrl* DetailList() const { return m_list; }
    QStatusBar* StatusBar() const { return m_statusBar; }
    // The selection: the clicked node's record, and the selected device while it lives.
    const std::optional<DeviceTreeNode>& SelectedNode() const { return m_selectedNode; }
    std::shared_ptr<CNetAppliance> SelectedDevice() const { return m_selectedDevice.lock(); }
    // The tree item of a node (null for none).
    static QTreeWidgetItem* ItemOf(const DeviceTreeNode& node);
    // The timer of an id (0, 1, 2, 3, 4 or 6), or null.
    QTimer* Timer(int id) const;
    // Set once a device of a family with an event-clock report appeared; the report's
    // button is shown from then on.
    bool ReportButtonWanted() const { return m_reportButtonWanted; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    class TreeViewAdapter;

    void BuildControls();
    void StartTimers();
    // Starts timer `id` unless it runs already (a running one keeps its next tick), once
    // the window has started its timers.
    void WakeTimer(int id);
    // Timer 0 for just after the next second begins (`msec`: the time's millisecond within
    // its second).
    void ScheduleClockTick(int msec);
    // A device changed (the change follower's update): the timers that look at devices.
    bool OnDevicesChanged();
    void StartUsbMonitor();
    bool AllWorkersFinished() const;
    // The end of a run: the devices that did not answer leave the list at once and the
    // tree a slice at a time.
    void DropUnansweredDevices();
    // Takes dropped devices out of the tree for about kDropSliceMs (`all`: every one left),
    // and has the rest follow at the next turn of the event loop.
    void DropSlice(bool all);
    // Takes every dropped device left out of the tree now.
    void FinishDrop();
    // Refills the detail list for the node, or empties it without one.
    void ClearDetailList();
    void ClearSelection();
    // A click in the tree or the list: a header fills the detail list (from the tree); a
    // device becomes the selection, and a left click opens it. True only for a right
    // click on a listed device (the caller then shows the menu).
    bool ProcessClick(bool rightClick, bool fromTree, QTreeWidgetItem* treeItem, int listRow);

    CTreeCtrlEx* m_treeCtrl = nullptr;
    CSortMFCListCtrl* m_list = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusPart0 = nullptr;
    CStatusClock* m_statusPart1 = nullptr;
    QToolButton* m_systemMenu = nullptr;
    QPushButton* m_discover = nullptr;
    QPushButton* m_calibrationTest = nullptr;
    QPushButton* m_dy5Report = nullptr;
    std::unique_ptr<TreeViewAdapter> m_view;
    // The tree's snapshots of changed devices, and the follower of the device changes.
    ChangedDeviceSnapshots m_changedDevices;
    std::unique_ptr<DeviceChangeFollower> m_treeFollower;
    // Short: while a large site answers, the devices that answered since the last update
    // wait at most this long to be shown (one update takes well under a millisecond).
    static constexpr int kTreeFollowMs = 10;
    // A few milliseconds of the window's time: short enough that the reply thread, which
    // may share its processor, is not kept off long while a large site answers.
    static constexpr size_t kTreeBatch = 100;

    std::array<QTimer*, 7> m_timers{};
    bool m_timersStarted = false;
    // How long after the second begins the clock's tick comes: never before it.
    static constexpr int kClockTickLateMs = 5;
    // Devices dropped and not yet out of the tree, and the timer of the next slice.
    std::deque<std::shared_ptr<CNetAppliance>> m_dropping;
    QTimer* m_dropTimer = nullptr;
    QElapsedTimer m_dropSliceEnd;  // when the last slice ended, while more are to come
    static constexpr qint64 kDropSliceMs = 5;
    static constexpr size_t kDropChunk = 512;
    std::string m_productVersion;
    // The clock's date, its text, and whether the pane's width is set for that day's text.
    QDate m_clockDate;
    long long m_clockZoneMinute = -1;  // the minute the zone was last read in
    std::string m_clockDateText;
    bool m_clockWidthSet = false;
    QFont m_normalFont;
    QFont m_italicFont;

    DeviceTreeModel m_tree;
    DiscoveryRunState m_run;
    std::unique_ptr<DiscoveryWorkers> m_workers;
    std::unique_ptr<trawlmark::ValidationList> m_validations;
    std::unique_ptr<trawlmark::DeviceCommands> m_commands;
    std::unique_ptr<UsbPortMonitor> m_usbMonitor;
    QSocketNotifier* m_usbNotifier = nullptr;

    std::optional<DeviceTreeNode> m_selectedNode;
    std::weak_ptr<CNetAppliance> m_selectedDevice;
    // The password buffer of the device commands: 11 characters and a terminating zero.
    std::array<char, 12> m_password{};
    bool m_reportButtonWanted = false;
};
