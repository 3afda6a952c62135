// The NTP client settings of a first-platform master clock: "NTP Client Settings" and
// its child "NTP Client Advanced Settings". The client dialog copies the client area of
// CFG_0 (bytes 182-351), AUTH_CLIENT and AUTH_KEYS from the working copy, edits those
// copies (its authentication child starts from these copies, so a keys OK shows again
// on reopening and reaches the working copy with this dialog's OK) and,
// when OK passes its checks, OpenNtpClient brings all three back into the working
// copy. Nothing is sent from here: the configuration dialog's Apply writes what changed.
//
// Clicking a mode or one of the two check boxes stores it at once and refills the
// dialog from the stored values, so text typed since into the server names or the
// offset gives way to what is stored.
#pragma once

#include <array>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/ntpclassic/ntpauth.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CTzk1000NtpClientDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 178,
        IDC_SECONDARY_NAME = 1007,
        IDC_BROADCAST = 1258,
        IDC_USE_DHCP_SERVER = 1328,
        IDC_QUERY = 1330,
        IDC_MULTICAST = 1331,
        IDC_PRIMARY_NAME = 1334,
        IDC_ENABLE = 1339,
        IDC_OFFSET = 1424,
        IDC_AUTHENTICATION = 1550,
        IDC_ADVANCED = 1551,
        IDC_ACCEPT_ALARM = 1849,
    };

    CTzk1000NtpClientDlg(QWidget* parent, const CTzk1000NetAppliance& working);

    const clockconfig::NtpClientArea& Area() const { return m_area; }
    const clockconfig::AuthClientRecord& AuthClient() const { return m_authClient; }
    const clockconfig::AuthKeyTable& Keys() const { return m_keys; }

    void OnAuthentication();
    void OnAdvanced();

    // Each control its bytes of the client area in CFG_0; a mode radio all three mode bytes.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Refill();
    void OnMode(clockconfig::ClientMode mode);

    const CTzk1000NetAppliance& m_working;
    clockconfig::NtpCaps m_caps;
    clockconfig::NtpClientArea m_area;
    clockconfig::AuthClientRecord m_authClient{};
    clockconfig::AuthKeyTable m_keys;

    QCheckBox* m_enable = nullptr;
    QCheckBox* m_dhcp = nullptr;
    std::array<QRadioButton*, 3> m_modes{};
    QLineEdit* m_primary = nullptr;
    QLineEdit* m_secondary = nullptr;
    QLineEdit* m_offset = nullptr;
    QCheckBox* m_acceptAlarm = nullptr;
    QPushButton* m_authentication = nullptr;
    QPushButton* m_advanced = nullptr;
};

class CTzk1000NtpClientAdvanced : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 204,
        IDC_BROADCAST_TIMEOUT = 1332,
        IDC_QUERY_INTERVAL = 1336,
        IDC_QUERY_TIMEOUT = 1337,
        IDC_TIMEOUTS = 1338,
        IDC_MAX_TIME_CHANGE = 1340,
        IDC_RETRY_INTERVAL = 1341,
        IDC_PORT = 1351,
    };

    CTzk1000NtpClientAdvanced(QWidget* parent, const clockconfig::NtpClientArea& area);

    const clockconfig::NtpClientArea& Area() const { return m_area; }

    // Each edit its field of the client area in CFG_0.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    clockconfig::NtpClientArea m_area;
    std::array<QLineEdit*, clockconfig::kClientAdvancedFieldCount> m_edits{};
};

namespace clockconfig {

// The opener of Input Control's "NTP Client" on a first-platform device (launchers.h):
// runs the client dialog on the working copy and, on OK, brings its client area,
// AUTH_CLIENT and AUTH_KEYS into it. Returns the dialog's result.
int OpenNtpClient(const LaunchContext& context);

}  // namespace clockconfig
