// "NTP Client" of a newer-platform device: up to four NTP servers with their poll
// intervals, a server from DHCP, broadcast/multicast reception, the interface the client
// uses, the alarm-flag rule and a fixed offset. Opened by the input control's "NTP Client".
//
// The dialog edits its own copies of the NTP client block and the client key block (the
// latter through "Authentication Settings"); it sends nothing. OpenTrhmNtpClient runs it
// and copies both blocks into the working copy on OK; the root dialog's Apply writes them.
#pragma once

#include <array>

#include "trawlmark/trhmntp/trhmntpshared.h"

class QCheckBox;
class QRadioButton;
class QWidget;

class CTrhmNtpClientDlg : public reference::TrhmNtpDialog<reference::kNtpClientCfgSize> {
    Q_OBJECT
public:
    enum : int {
        IDD = 336,
        IDC_ENABLE = 2098,
        IDC_SERVER_LIST = 2094,
        IDC_DHCP_SERVER = 2095,
        IDC_BROADCAST = 2096,
        IDC_MANYCAST = 2097,
        IDC_BROADCAST_ADDRESS = 2092,
        IDC_BROADCAST_TIMEOUT = 1266,
        IDC_MANYCAST_ADDRESS = 2091,
        IDC_MANYCAST_TTL = 1267,
        IDC_MANYCAST_POLL = 1268,
        IDC_INTERFACE_1 = 2089,
        IDC_INTERFACE_2 = 2090,
        IDC_INTERFACE_3 = 2093,
        IDC_IGNORE_ALARM = 1849,
        IDC_OFFSET = 1424,
        IDC_AUTHENTICATION = 1550,
    };
    static constexpr size_t kServers = reference::kNtpServerCount;
    static constexpr int kNameIds[kServers] = {2087, 2088, 1008, 1009};
    static constexpr int kPollIds[kServers] = {1262, 1263, 1264, 1265};
    static constexpr int kBurstIds[kServers] = {2099, 2100, 2101, 2102};

    // Copies the two blocks and the installed options of `working` (which is not changed).
    CTrhmNtpClientDlg(QWidget* parent, const CTarnholmNetAppliance& working);

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void UpdateEnabling();
    reference::NtpClientForm ReadForm() const;

    QCheckBox* m_enable = nullptr;
    QCheckBox* m_serverList = nullptr;
    QCheckBox* m_dhcpServer = nullptr;
    QCheckBox* m_broadcast = nullptr;
    std::array<QLineEdit*, kServers> m_name{};
    std::array<QLineEdit*, kServers> m_poll{};
    std::array<QCheckBox*, kServers> m_burst{};
    std::array<QWidget*, 2 * kServers> m_serverLabels{};
    IPv4AddressEdit* m_broadcastAddress = nullptr;
    QLineEdit* m_broadcastTimeout = nullptr;
    std::array<QRadioButton*, 3> m_interface{};
    QCheckBox* m_ignoreAlarm = nullptr;
    QLineEdit* m_offset = nullptr;
};

// "NTP Client" on a newer-platform device: runs the dialog on `working` and, on OK, copies
// its NTP client block and client key block into `working`. RunModal's result.
int OpenTrhmNtpClient(QWidget* parent, CTarnholmNetAppliance& working);

// The input control's "NTP Client" on a newer-platform device (the launcher table's
// opener): OpenTrhmNtpClient on the context's working copy.
int OpenTrhmNtpClient(const clockconfig::LaunchContext& context);
