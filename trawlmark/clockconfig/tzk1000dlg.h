// The root configuration dialog of master clocks and master references of both platforms.
//
// The main window hands it a working copy of the live device object and the live object
// itself. Launcher buttons open the dialogs that edit one section of the working copy;
// every 250 ms the working copy is compared with the live object (configchange.h) and the
// apply buttons are enabled while something differs and no verification of the device is
// pending. Cancel with changes asks before it discards them. The analog clock families
// are told when a configuration session opens and closes (request 10, operations 4 and 5).
//
// "Apply" writes the changed sections (sectionapply.h) and closes the dialog after a
// change that makes the device reset; "Apply and Close" writes them and closes (it stays
// open with the edits when the operator gives no password). Launchers
// whose dialogs do not exist in this program yet stay hidden.
#pragma once

#include <array>
#include <memory>

#include "trawlmark/clockconfig/configchange.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QLabel;
class QPushButton;
class QTimer;

class CTzk1000Dlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 171,
        IDC_APPLY = 1047,
        IDC_FIRMWARE_GROUP = 1274,
        IDC_INPUT_CONTROL = 1275,
        IDC_OUTPUT_CONTROL = 1276,
        IDC_COMMUNICATIONS_CONTROL = 1277,
        IDC_DAYLIGHT_SAVING = 1278,
        IDC_TIME_ZONE = 1279,
        IDC_ASSIGNMENTS = 1280,
        IDC_ALPHA_CONFIGURATION = 1281,
        IDC_NETWORK_CONFIGURATION = 1304,
        IDC_RELAY_SCHEDULE = 1305,
        IDC_STATUS = 1308,
        IDC_DISPLAY_PROPERTIES = 1309,
        IDC_ADMINISTRATIVE = 1310,
        IDC_VERSION_TEXT = 1360,
        IDC_DEVICE_TEXT = 1414,
        IDC_SERIAL_TEXT = 1415,
        IDC_RELAY_GROUP = 1428,
        IDC_PTP = 1732,
        IDC_SYNC_INPUT = 1772,
        IDC_REFERENCE_PRIORITIES = 1238,
    };
    enum : int { kTimerChangeCheck = 2, kTimerDevicePanel = 3 };
    static constexpr int kChangeCheckMs = 250;
    static constexpr int kDevicePanelMs = 2000;
    // Request 10's operations.
    static constexpr uint8_t kSessionOpened = 4;
    static constexpr uint8_t kSessionClosed = 5;

    // `working`: the copy the dialog edits (owned by the caller); `live`: the device object
    // of the device list.
    CTzk1000Dlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);
    ~CTzk1000Dlg() override;

    CTzk1000NetAppliance& WorkingCopy() const { return m_working; }

    // The sections to write: what differs from the live object and has arrived from it.
    clockconfig::ConfigChangeMask fnIsConfigurationChanged() const;
    // Sends request 10 with `operation` to an analog clock (families 2054, 2055, 2066)
    // when a password is given; nothing otherwise.
    void NotifyConfigSession(uint8_t operation);
    // The device panel's refresh; the panel comes with its own part of the program.
    void UpdateDevicePanel();

    // Writes the changed sections; true when that makes the device reset.
    bool ApplyConfiguration();
    void OnBnClickedApply();

    void OnTimer(int timerId);
    void OnDaylightSaving();
    void OnTimeZone();
    void OnNetworkConfiguration();

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool OnCancel() override;

private:
    QPushButton* Launcher(int id) const;

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_ptpAccepted = false;
    mutable bool m_comparing = false;  // a comparison is waiting for the live object
    bool m_applying = false;           // the sections are going out
    bool m_passwordRefused = false;    // the last apply got no password: nothing was sent
    QPushButton* m_applyAndClose = nullptr;
    QPushButton* m_apply = nullptr;
    QTimer* m_changeTimer = nullptr;
    QTimer* m_panelTimer = nullptr;
};

namespace clockconfig {

// Makes the main window open CTzk1000Dlg for master clocks and master references.
void InstallConfigurationDialogs();

}  // namespace clockconfig
