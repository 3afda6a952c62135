// "PTP - Unicast Settings" of a newer-platform device: the eight unicast tables, one page
// each in a tab control: the table's name and up to eight server addresses, each an IPv4
// or a layer-2 address (octets in written order). The log query interval and the peer
// address are shown but not edited, and pass through as the device holds them.
#pragma once

#include <array>

#include "trawlmark/ptp/ptpchecks.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "uikit/dialog.h"

class QComboBox;
class QLineEdit;

class CTrhmPtpUnicastTabDlg : public CTabPageZmk {
    Q_OBJECT
public:
    enum : int {
        IDD = 358,
        IDC_NAME = 1004,
        IDC_LOG_QUERY_INTERVAL = 1005,
        IDC_PEER_KIND = 2143,
        IDC_PEER_ADDRESS = 1006,
        IDC_SERVER_KIND_1 = 2144,     // to 2151
        IDC_SERVER_ADDRESS_1 = 1007,  // to 1014
    };

    explicit CTrhmPtpUnicastTabDlg(QWidget* parent = nullptr);

    void Fill(corva::ConstByteSpan table);
    // What the person acted on in the page.
    reference::PtpUnicastEntry Entry() const;

private:
    // Shows one address entry: its kind and its address.
    static void ShowEntry(corva::ConstByteSpan table, size_t offset, QComboBox* kind, QLineEdit* address);

    QLineEdit* m_name = nullptr;
    QLineEdit* m_logQueryInterval = nullptr;
    QComboBox* m_peerKind = nullptr;
    QLineEdit* m_peerAddress = nullptr;
    std::array<QComboBox*, reference::ptpunicast::kServerCount> m_serverKinds{};
    std::array<QLineEdit*, reference::ptpunicast::kServerCount> m_serverAddresses{};
};

class CTrhmPtpUnicastDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 357 };

    CTrhmPtpUnicastDlg(QWidget* parent, const reference::PtpUnicastTables& tables);

    const reference::PtpUnicastTables& Tables() const { return m_tables; }
    CTabCtrlZmk* Tabs() const { return m_tabs; }
    // The page of table `number` (1-8).
    CTrhmPtpUnicastTabDlg* Page(int number) const { return m_pages[static_cast<size_t>(number - 1)]; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    reference::PtpUnicastTables m_tables{};
    CTabCtrlZmk* m_tabs = nullptr;
    std::array<CTrhmPtpUnicastTabDlg*, reference::kPtpUnicastTableCount> m_pages{};
};
