// "PTP - Port Settings" of a newer-platform device: one page per interface (1 to 3) in a
// tab control, each editing its port record of the PTP block copy it was given; OK checks
// the pages in order against the ranges of the block's profile.
//
// The telecom and power values are editable only under the profiles that use them; under
// the others they are shown disabled and pass through unchecked, as the device holds them.
#pragma once

#include <array>

#include "trawlmark/ptp/ptpchecks.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "uikit/dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CTrhmPtpPortTabDlg : public CTabPageZmk {
    Q_OBJECT
public:
    enum : int {
        IDD = 345,
        IDC_ANNOUNCE_RECEIPT_TIMEOUT = 2113,
        IDC_DELAY_MECHANISM = 2155,
        IDC_DELAY_RESPONSE_TIMEOUT = 2114,
        IDC_ANNOUNCE_INTERVAL = 2115,
        IDC_SYNC_INTERVAL = 1802,
        IDC_TRANSPORT = 1803,
        IDC_DELAY_ASYMMETRY = 1804,
        IDC_HYBRID_E2E = 2139,
        IDC_INHIBIT_MULTICAST = 2140,
        IDC_UNICAST_LISTEN = 2141,
        IDC_UNICAST_TABLE = 1805,
        IDC_REQUEST_DURATION = 1808,
        IDC_TELECOM_LOCAL_PRIORITY = 1811,
        IDC_POWER_GRANDMASTER_ID = 1806,
        IDC_POWER_TOTAL_INACCURACY = 1810,
        IDC_POWER_GRANDMASTER_INACCURACY = 1807,
        IDC_POWER_NETWORK_INACCURACY = 1809,
    };

    explicit CTrhmPtpPortTabDlg(QWidget* parent = nullptr);

    // Shows port record `port` (1-3) of the block; enables the values its profile uses.
    void Fill(corva::ConstByteSpan block, int port);
    // What the page holds.
    reference::PtpPortEntry Entry() const;

private:
    QComboBox* m_transport = nullptr;
    QComboBox* m_delayMechanism = nullptr;
    QComboBox* m_unicastTable = nullptr;
    QLineEdit* m_announceReceiptTimeout = nullptr;
    QLineEdit* m_delayResponseTimeout = nullptr;
    QLineEdit* m_announceInterval = nullptr;
    QLineEdit* m_syncInterval = nullptr;
    QLineEdit* m_delayAsymmetry = nullptr;
    QLineEdit* m_requestDuration = nullptr;
    QLineEdit* m_telecomLocalPriority = nullptr;
    QLineEdit* m_powerGrandmasterId = nullptr;
    QLineEdit* m_powerGrandmasterInaccuracy = nullptr;
    QLineEdit* m_powerNetworkInaccuracy = nullptr;
    QLineEdit* m_powerTotalInaccuracy = nullptr;
    QCheckBox* m_hybridE2e = nullptr;
    QCheckBox* m_inhibitMulticast = nullptr;
    QCheckBox* m_unicastListen = nullptr;
};

class CTrhmPtpPortDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 343 };

    CTrhmPtpPortDlg(QWidget* parent, const reference::PtpBlock& block);

    const reference::PtpBlock& Block() const { return m_block; }
    CTabCtrlZmk* Tabs() const { return m_tabs; }
    // The page of interface `port` (1-3).
    CTrhmPtpPortTabDlg* Page(int port) const { return m_pages[static_cast<size_t>(port - 1)]; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    reference::PtpBlock m_block{};
    CTabCtrlZmk* m_tabs = nullptr;
    std::array<CTrhmPtpPortTabDlg*, reference::kPtpShownPorts> m_pages{};
};
