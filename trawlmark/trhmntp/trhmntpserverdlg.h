// "NTP Server" of a newer-platform device: whether and on which interfaces it serves NTP,
// broadcast/multicast service, the strata it announces, its reference identifier, the
// alarm flag and a fixed offset. Opened by the output control's "NTP Server".
//
// The dialog edits its own copies of the NTP server block and the server key block (the
// latter through "Authentication Settings"); it sends nothing. OpenTrhmNtpServer runs it
// and copies both blocks into the working copy on OK; the root dialog's Apply writes them.
#pragma once

#include <array>

#include "trawlmark/trhmntp/trhmntpshared.h"

class QCheckBox;

class CTrhmNtpServerDlg : public reference::TrhmNtpDialog<reference::kNtpServerCfgSize> {
    Q_OBJECT
public:
    enum : int {
        IDD = 335,
        IDC_ENABLE = 2080,
        IDC_BROADCAST = 2068,
        IDC_BROADCAST_ADDRESS = 2072,
        IDC_BROADCAST_TTL = 2073,
        IDC_BROADCAST_FREQUENCY = 2071,
        IDC_MANYCAST = 2069,
        IDC_MANYCAST_ADDRESS = 2070,
        IDC_MANYCAST_TTL = 2078,
        IDC_LOCKED_STRATUM = 2074,
        IDC_UNLOCKED_STRATUM = 2082,
        IDC_REFERENCE_ID = 2081,
        IDC_ALARM_FLAG = 2075,
        IDC_INTERFACE_1 = 2079,
        IDC_INTERFACE_2 = 1166,
        IDC_INTERFACE_3 = 1167,
        IDC_OFFSET = 2076,
        IDC_AUTHENTICATION = 2077,
    };

    // Copies the two blocks and the installed options of `working` (which is not changed).
    CTrhmNtpServerDlg(QWidget* parent, const CTarnholmNetAppliance& working);

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void UpdateEnabling();
    reference::NtpServerForm ReadForm() const;

    QCheckBox* m_enable = nullptr;
    QCheckBox* m_broadcast = nullptr;
    IPv4AddressEdit* m_broadcastAddress = nullptr;
    QLineEdit* m_broadcastTtl = nullptr;
    QLineEdit* m_broadcastFrequency = nullptr;
    QLineEdit* m_locked = nullptr;
    QLineEdit* m_unlocked = nullptr;
    QLineEdit* m_referenceId = nullptr;
    QCheckBox* m_alarmFlag = nullptr;
    std::array<QCheckBox*, 3> m_interface{};
    QLineEdit* m_offset = nullptr;
};

// "NTP Server" on a newer-platform device: runs the dialog on `working` and, on OK, copies
// its NTP server block and server key block into `working`. RunModal's result.
int OpenTrhmNtpServer(QWidget* parent, CTarnholmNetAppliance& working);

// The output control's "NTP Server" on a newer-platform device (the launcher table's
// opener): OpenTrhmNtpServer on the context's working copy.
int OpenTrhmNtpServer(const clockconfig::LaunchContext& context);
