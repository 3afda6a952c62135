// The NTP server settings of a first-platform master clock: "NTP Server" and its child
// "NTP Server Advanced Settings", which picks the time scale served. The server dialog
// copies the server area of CFG_0 (bytes 147-181), the time-scale area (352-413),
// AUTH_KEYS and AUTH_SERVER from the working copy; when OK passes its twelve checks it
// writes all four back into the working copy itself. Cancel writes nothing, also not
// what its children returned. Nothing is sent from here.
#pragma once

#include <QString>

#include <array>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/ntpclassic/ntpauth.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "uikit/dialog.h"

class CNetAppliance;
class CTzk1000NetAppliance;
class IPv4AddressEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CTzk1000NtpServerDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 180,
        IDC_OFFSET_GROUP = 1200,
        IDC_BROADCAST = 1258,
        IDC_MULTICAST = 1331,
        IDC_ENABLE = 1343,
        IDC_PORT = 1344,
        IDC_MULTICAST_ADDRESS = 1345,
        IDC_PERIOD = 1346,
        IDC_HIGH_STRATUM = 1348,
        IDC_LOW_STRATUM = 1349,
        IDC_REFERENCE_ID = 1350,
        IDC_OFFSET = 1424,
        IDC_AUTHENTICATION = 1555,
        IDC_ADVANCED = 1574,
        IDC_ALARM_FLAG = 1976,
    };

    CTzk1000NtpServerDlg(QWidget* parent, CTzk1000NetAppliance& working);

    void OnAuthentication();
    void OnAdvanced();

    // Each control its bytes of the server area in CFG_0.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Refresh();

    CTzk1000NetAppliance& m_working;
    clockconfig::NtpCaps m_caps;
    clockconfig::NtpServerArea m_server;
    clockconfig::TimeScaleArea m_timeScale;
    clockconfig::AuthKeyTable m_keys;
    clockconfig::AuthServerRecord m_authServer{};

    QCheckBox* m_enable = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_referenceId = nullptr;
    QComboBox* m_highStratum = nullptr;
    QComboBox* m_lowStratum = nullptr;
    QCheckBox* m_multicast = nullptr;
    IPv4AddressEdit* m_address = nullptr;
    QCheckBox* m_broadcast = nullptr;
    QLineEdit* m_period = nullptr;
    QGroupBox* m_offsetGroup = nullptr;
    QLineEdit* m_offset = nullptr;
    QCheckBox* m_alarmFlag = nullptr;
    QPushButton* m_authentication = nullptr;
    QPushButton* m_advanced = nullptr;
};

class CTzkNtpServerAdvancedDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 207,
        IDC_LOCAL = 1260,
        IDC_UTC = 1575,
        IDC_CUSTOM = 1576,
        IDC_CUSTOM_SETTINGS = 1577,
    };

    // `device` (the working copy) goes on to the custom offset dialog.
    CTzkNtpServerAdvancedDlg(QWidget* parent, const CNetAppliance& device, const clockconfig::TimeScaleArea& area);

    const clockconfig::TimeScaleArea& Area() const { return m_area; }

    void OnCustomSettings();

    // The radios the served time scale's byte of CFG_0.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Choose(size_t index);

    const CNetAppliance& m_device;
    clockconfig::TimeScaleArea m_area;
    std::array<QRadioButton*, 3> m_scales{};
};

namespace clockconfig {

// The opener of Output Control's "NTP Server" on a first-platform device (launchers.h):
// runs the server dialog on the working copy, which it updates itself on OK. Returns the
// dialog's result.
int OpenNtpServer(const LaunchContext& context);

}  // namespace clockconfig
