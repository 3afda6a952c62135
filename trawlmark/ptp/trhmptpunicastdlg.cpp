#include "trawlmark/ptp/trhmptpunicastdlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "trawlmark/ptp/ptpwidgets.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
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

PtpUnicastEntry CTrhmPtpUnicastTabDlg::Entry() const
{
    // Only what the person acted on: every other field keeps the table's bytes.
    PtpUnicastEntry e;
    e.name = ActedText(m_name);
    for (size_t i = 0; i < ptpunicast::kServerCount; ++i)
        if (uikit::Acted(m_serverKinds[i]) || uikit::Acted(m_serverAddresses[i]))
            e.servers[i] = PtpUnicastAddressEntry{ChosenData(m_serverKinds[i]), EditBytes(m_serverAddresses[i])};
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

std::optional<uikit::WrittenBytes> CTrhmPtpUnicastDlg::BytesWritten() const
{
    using namespace ptpunicast;
    using Page = CTrhmPtpUnicastTabDlg;
    // Each page has the same control ids: a control's entry names its field in every table,
    // since an id alone does not tell the pages apart.
    const auto inEveryTable = [](size_t at, size_t size) {
        std::vector<uikit::RecordBytes> bytes;
        for (size_t t = 1; t <= kPtpUnicastTableCount; ++t)
            bytes.push_back({"TRHMPTPUNI_" + std::to_string(t), at, size});
        return bytes;
    };
    // A name typed also sets the table number before it.
    uikit::WrittenBytes map{{Page::IDC_NAME, inEveryTable(kNumber, 1 + kNameField)}};
    for (size_t server = 1; server <= kServerCount; ++server) {
        // A server's kind and address make one entry: the kind is written with an address
        // typed, the address (or 0) with a kind chosen.
        const std::vector<uikit::RecordBytes> entry = inEveryTable(ServerOffset(server), kAddress + 6);
        const int offset = static_cast<int>(server - 1);
        uikit::SameBytes(map, {Page::IDC_SERVER_KIND_1 + offset, Page::IDC_SERVER_ADDRESS_1 + offset}, entry);
    }
    return map;
}

bool CTrhmPtpUnicastDlg::OnOK()
{
    PtpUnicastTables scratch = m_tables;
    for (int number = 1; number <= static_cast<int>(kPtpUnicastTableCount); ++number) {
        auto& table = scratch[static_cast<size_t>(number - 1)];
        // The device keeps the name as Latin-1 bytes: another character would become '?'.
        // The box names the table, and its page comes forward with the name to correct.
        auto* name = uikit::FindControl<QLineEdit>(Page(number), CTrhmPtpUnicastTabDlg::IDC_NAME);
        if (uikit::Acted(name) && !uikit::IsLatin1(name->text())) {
            m_tabs->ActivatePage(number - 1);
            RefuseOutsideLatin1(this, name, QStringLiteral("The name of table %1").arg(number),
                                QString::fromLatin1(kPtpUnicastErrorTitle));
            return false;
        }
        if (const PtpCheckResult refusal = CheckPtpUnicastTable(table, number, Page(number)->Entry())) {
            ShowPtpRefusal(this, *refusal);
            return false;
        }
    }
    m_tables = scratch;
    return true;
}
