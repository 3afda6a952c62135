#include "trawlmark/ptp/trhmptpunicastdlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "trawlmark/ptp/ptpwidgets.h"
#include "uikit/form.h"

using namespace reference;

namespace {

// Every kind list offers the two kinds of address.
QComboBox* KindList(uikit::Form& row, int id)
{
    QComboBox* kind = row.Combo(id);
    kind->addItem(QStringLiteral("IPv4"), static_cast<int>(ptpunicast::kKindIpv4));
    kind->addItem(QStringLiteral("L2"), static_cast<int>(ptpunicast::kKindLayer2));
    return kind;
}

}  // namespace

CTrhmPtpUnicastTabDlg::CTrhmPtpUnicastTabDlg(QWidget* parent) : CTabPageZmk(parent)
{
    uikit::Form form(this);
    m_name = form.Field(QStringLiteral("Name: ")).Edit(IDC_NAME, static_cast<int>(ptpunicast::kNameMaxLength));
    {
        uikit::Form row = form.Field(QStringLiteral("Log Query Interval (2^X seconds): "));
        m_logQueryInterval = AddNumberEdit(row, IDC_LOG_QUERY_INTERVAL, NumberSign::Signed);
    }
    {
        uikit::Form row = form.Field(QStringLiteral("Peer Address: "));
        m_peerKind = KindList(row, IDC_PEER_KIND);
        m_peerAddress = row.Edit(IDC_PEER_ADDRESS);
    }
    uikit::Form servers = form.Group(QStringLiteral("[ Unicast Server Addresses ]"));
    for (size_t i = 0; i < ptpunicast::kServerCount; ++i) {
        uikit::Form row = servers.Field(QStringLiteral("%1: ").arg(i + 1));
        m_serverKinds[i] = KindList(row, IDC_SERVER_KIND_1 + static_cast<int>(i));
        m_serverAddresses[i] = row.Edit(IDC_SERVER_ADDRESS_1 + static_cast<int>(i));
    }
    form.Stretch();
    // Shown only: the device's values pass through.
    m_logQueryInterval->setEnabled(false);
    m_peerKind->setEnabled(false);
    m_peerAddress->setEnabled(false);
}

void CTrhmPtpUnicastTabDlg::ShowEntry(corva::ConstByteSpan table, size_t offset, QComboBox* kind, QLineEdit* address)
{
    const uint32_t k = corva::le32(table, offset + ptpunicast::kKind);
    if (k == ptpunicast::kKindIpv4) {
        SelectByData(kind, static_cast<int>(k));
        SetQuietText(address, QString::fromStdString(Ipv4Text(corva::le32(table, offset + ptpunicast::kAddress))));
    } else if (k == ptpunicast::kKindLayer2) {
        SelectByData(kind, static_cast<int>(k));
        SetQuietText(address, QString::fromStdString(L2Text(corva::mac(table, offset + ptpunicast::kAddress))));
    } else {
        SelectByData(kind, -1);
        SetQuietText(address, QString());
    }
}

void CTrhmPtpUnicastTabDlg::Fill(corva::ConstByteSpan table)
{
    SetQuietText(m_name, QString::fromLatin1(corva::text(table, ptpunicast::kName, ptpunicast::kNameField).c_str()));
    SetQuietText(m_logQueryInterval,
                 QString::number(static_cast<int8_t>(corva::u8(table, ptpunicast::kLogQueryInterval))));
    ShowEntry(table, ptpunicast::kPeerEntry, m_peerKind, m_peerAddress);
    for (size_t i = 0; i < ptpunicast::kServerCount; ++i)
        ShowEntry(table, ptpunicast::ServerOffset(i + 1), m_serverKinds[i], m_serverAddresses[i]);
}

void CTrhmPtpUnicastTabDlg::KeepUnactedFields(corva::ByteSpan checked, corva::ConstByteSpan held) const
{
    using namespace ptpunicast;
    // The name and the table number that follows from it go together.
    KeepUnacted(checked, held, {{{m_name}, kNumber, 1 + kNameField}});
    for (size_t i = 0; i < kServerCount; ++i)
        KeepUnacted(checked, held, {{{m_serverKinds[i], m_serverAddresses[i]}, ServerOffset(i + 1), kAddress + 6}});
}

PtpUnicastEntry CTrhmPtpUnicastTabDlg::Entry() const
{
    PtpUnicastEntry e;
    e.name = EditBytes(m_name);
    for (size_t i = 0; i < ptpunicast::kServerCount; ++i) {
        e.servers[i].kind = ChosenData(m_serverKinds[i]);
        e.servers[i].address = EditBytes(m_serverAddresses[i]);
    }
    return e;
}

CTrhmPtpUnicastDlg::CTrhmPtpUnicastDlg(QWidget* parent, const PtpUnicastTables& tables)
    : uikit::Dialog(parent), m_tables(tables)
{
    setWindowTitle(QStringLiteral("PTP - Unicast Settings"));
    uikit::Form form(this);
    m_tabs = form.Add(new CTabCtrlZmk(this));
    m_tabs->setMinimumSize(480, 440);
    form.OkCancel();
}

void CTrhmPtpUnicastDlg::OnInitDialog()
{
    AddNumberedPages(*m_tabs, this, "Table", m_pages);
    for (size_t i = 0; i < kPtpUnicastTableCount; ++i)
        m_pages[i]->Fill(m_tables[i]);
}

bool CTrhmPtpUnicastDlg::OnOK()
{
    PtpUnicastTables scratch = m_tables;
    for (int number = 1; number <= static_cast<int>(kPtpUnicastTableCount); ++number) {
        auto& table = scratch[static_cast<size_t>(number - 1)];
        if (const PtpCheckResult refusal = CheckPtpUnicastTable(table, number, Page(number)->Entry())) {
            ShowPtpRefusal(this, *refusal);
            return false;
        }
        // A name left alone keeps its field and the table number as the device holds them.
        Page(number)->KeepUnactedFields(table, m_tables[static_cast<size_t>(number - 1)]);
    }
    m_tables = scratch;
    return true;
}
