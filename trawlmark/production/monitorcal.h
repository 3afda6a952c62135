// CMonitorCal ("Monitor Master Clock Oscillator Disciplining"): the oscillator soak test.
// The operator assigns master clocks with a high-stability oscillator (CMonitorCalAssign),
// sets a goal achievement level and a goal period, and starts the test; every 200 ms the
// window looks at each device's status reply, moves its record on
// (trawlmark/production/oscmonitor.h), colours its row by the goal state and asks again.
// Every event is an "[OSCTEST]" line in the debug log, the test's only record.
//
// Rows and records are keyed by the device's short id, never by its serial number, so
// two units that report the same serial (0 before production gives them one) never swap.
// A device that stays silent keeps one waiter in its queue, however often it is asked.
#pragma once

#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "corvalink/replywaiters.h"
#include "trawlmark/production/oscmonitor.h"
#include "trawlmark/shell/controls/resizabledialog.h"
#include "trawlmark/shell/controls/sortlistctrl.h"

class CTzk1000NetAppliance;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The monitor's list: rows are never selectable, and each row is painted by its
// device's goal state (met green, failed red, soft fail yellow, else white).
class COurMFCListCtrl : public CSortMFCListCtrl {
    Q_OBJECT
public:
    explicit COurMFCListCtrl(QWidget* parent = nullptr);
    // The goal state of the device whose key a row holds (its data).
    void SetGoalStateOf(std::function<production::GoalState(uint32_t key)> goalStateOf)
    {
        m_goalStateOf = std::move(goalStateOf);
    }
    QColor OnGetCellBkColor(int row, int column) override;

private:
    std::function<production::GoalState(uint32_t key)> m_goalStateOf;
};

// One assigned device: its live object, its reply event and its record.
struct MonitoredDevice {
    std::shared_ptr<CTzk1000NetAppliance> device;
    ReplyEvent event = ReplyEvent::Create();
    bool queued = false;  // the event waits in the device's queue of reply 5
    production::CMonitorStatus status;
};

// Test tooling: when set, every status request of the monitor and its assign dialog goes
// to this hook instead of the network. Returns the previous one.
using MonitorRequestHook = std::function<void(CTzk1000NetAppliance& device)>;
MonitorRequestHook SetMonitorRequestHook(MonitorRequestHook hook);

class CMonitorCal : public CResizableDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 222,
        IDC_EXIT = 1,
        IDC_ASSIGN = 1061,
        IDC_BEGIN = 1062,
        IDC_GOAL_LEVEL = 1063,
        IDC_SPIN = 1064,
        IDC_PERIOD_FRAME = 1065,
        IDC_START_TIME = 1068,
        IDC_ELAPSED = 1070,
        IDC_PERIOD_HOURS = 1071,
        IDC_PERIOD_MINUTES = 1072,
        IDC_PERIOD_SECONDS = 1073,
        IDC_LIST = 1021,
    };
    static constexpr int kTickMs = 200;
    // A silent device is asked again once its counter had passed this.
    static constexpr int kSilentTicks = 7;
    // How long one evaluation waits for the device's mutex; on failure the reply is
    // looked at on the next tick.
    static constexpr uint32_t kDeviceWaitMs = 100;

    CMonitorCal();
    ~CMonitorCal() override;

    void OnBnClickedAssignTestDevices();
    void OnBnClickedBeginTest();
    // Timer 0's work; public so that a test can drive the window tick by tick.
    void OnTimer();

    // Test tooling: the wall clock the test runs on (seconds).
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

    bool IsActive() const { return m_active; }
    const std::vector<std::shared_ptr<CTzk1000NetAppliance>>& AssignedDevices() const { return m_devices; }
    const std::vector<std::unique_ptr<MonitoredDevice>>& Records() const { return m_records; }
    COurMFCListCtrl* List() const { return m_list; }
    QTimer& Timer() { return m_timer; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTest();
    void StopTest();
    void FreeStatusRecords();
    // False when the device's mutex could not be had (nothing changed).
    bool EvaluateDevice(MonitoredDevice& record);
    void UpdateDeviceRow(const MonitoredDevice& record);
    void RequestStatus(MonitoredDevice& record);
    void SetGoalControlsEnabled(bool enabled);
    void OnEnChangePeriodHours();
    void OnEnChangePeriodMinutes(QLineEdit* field);
    void OnEnSetFocusPeriodField(QLineEdit* field);
    void OnDeltaPosSpin(int value);
    std::time_t Now() const { return m_clock ? m_clock() : std::time(nullptr); }

    std::vector<std::shared_ptr<CTzk1000NetAppliance>> m_devices;
    std::vector<std::unique_ptr<MonitoredDevice>> m_records;
    COurMFCListCtrl* m_list = nullptr;
    QPushButton* m_begin = nullptr;
    QLineEdit* m_goal = nullptr;
    QLineEdit* m_frame = nullptr;
    QLineEdit* m_hours = nullptr;
    QLineEdit* m_minutes = nullptr;
    QLineEdit* m_seconds = nullptr;
    QSpinBox* m_spin = nullptr;
    QLabel* m_startTime = nullptr;
    QLabel* m_elapsed = nullptr;
    QLineEdit* m_lastField = nullptr;
    bool m_active = false;
    bool m_inTick = false;
    std::time_t m_start = 0;
    std::function<std::time_t()> m_clock;
    QTimer m_timer;
};

// "Assign Devices to Test": the eligible master clocks (families 2056, 2063, 2065) with
// fresh status, for the operator to pick; OK puts the picked devices into the window's list.
class CMonitorCalAssign : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 224, IDC_LIST = 1021, IDC_CLEAR = 1067 };
    static constexpr int kRounds = 50;
    static constexpr int kRoundMs = 100;

    CMonitorCalAssign(QWidget* parent, std::vector<std::shared_ptr<CTzk1000NetAppliance>>& devices);
    ~CMonitorCalAssign() override;

    CSortMFCListCtrl* List() const { return m_list; }
    void OnBnClickedClearSelections();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::vector<std::shared_ptr<CTzk1000NetAppliance>>& m_devices;
    CSortMFCListCtrl* m_list = nullptr;
};
