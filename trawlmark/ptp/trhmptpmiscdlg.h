// "PTP - Misc Settings" of a newer-platform device: the clock-wide PTP settings the PTP
// configuration dialog does not show (step and stable-lock thresholds, user description,
// PTP version, client-only operation, maximum steps removed, DSCP values and the multicast
// addresses), on a copy of the PTP block. The block's layer-2 addresses are shown first
// octet first and stored last octet first, as the device keeps them.
#pragma once

#include "trawlmark/ptp/ptpchecks.h"
#include "uikit/dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CTrhmPtpMiscDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 341,
        IDC_DESCRIPTION = 1796,
        IDC_SAMPLE_COUNT = 1797,
        IDC_OFFSET_THRESHOLD = 1798,
        IDC_DSCP_GENERAL = 1799,
        IDC_DSCP_EVENT = 1800,
        IDC_MAX_STEPS_REMOVED = 1801,
        IDC_PTP_IPV4 = 1802,
        IDC_P2P_IPV4 = 1803,
        IDC_PTP_L2 = 1804,
        IDC_P2P_L2 = 1805,
        IDC_STEP_THRESHOLD = 1806,
        IDC_VERSION = 2137,
        IDC_CLIENT_ONLY = 2138,
    };

    CTrhmPtpMiscDlg(QWidget* parent, const reference::PtpBlock& block);

    const reference::PtpBlock& Block() const { return m_block; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    reference::PtpBlock m_block{};
    QLineEdit* m_stepThreshold = nullptr;
    QLineEdit* m_offsetThreshold = nullptr;
    QLineEdit* m_sampleCount = nullptr;
    QLineEdit* m_description = nullptr;
    QComboBox* m_version = nullptr;
    QLineEdit* m_maxStepsRemoved = nullptr;
    QCheckBox* m_clientOnly = nullptr;
    QLineEdit* m_dscpGeneral = nullptr;
    QLineEdit* m_dscpEvent = nullptr;
    QLineEdit* m_ptpIpv4 = nullptr;
    QLineEdit* m_p2pIpv4 = nullptr;
    QLineEdit* m_ptpL2 = nullptr;
    QLineEdit* m_p2pL2 = nullptr;
};
