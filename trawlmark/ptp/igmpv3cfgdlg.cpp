/*
 * Shows and edits two lists of eight IPv4 addresses kept in a 65-byte record. The edits are filled
 * as the dialog opens; OK first checks them, then builds the new lists in a scratch record and
 * assigns it to the bound one in a single step. EditIgmpRecord puts a further copy around the
 * dialog, so its caller's record changes only after OK.
 */
#include "trawlmark/ptp/igmpv3cfgdlg.h"

#include <QLineEdit>
#include <arpa/inet.h>

#include "corvalink/bytefields.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using reference::kIgmpExcludedAt;
using reference::kIgmpIncludedAt;
using reference::kIgmpSourceCount;

namespace {
using Sources = std::array<uint32_t, kIgmpSourceCount>;
using Edits = std::array<IPv4AddressEdit*, kIgmpSourceCount>;

// The record holds each address as a number (first octet most significant), least
// significant byte first; the edits hold it in network order.
void ShowSources(const Edits& edits, const CIgmpV3CfgDlg::Record& record, size_t at)
{
    // Slot i starts four bytes after slot i - 1: bytes 01 00 00 0A read as 0x0A000001 and show as
    // 10.0.0.1.
    for (size_t i = 0; i < kIgmpSourceCount; ++i)
        edits[i]->SetAddress(htonl(corva::le32(record, at + 4 * i)));
}

void StoreSources(const Edits& edits, CIgmpV3CfgDlg::Record& record, size_t at)
{
    // A list nobody touched stays in the device's order; one the person acted on is sorted.
    if (!uikit::AnyActed(edits))
        return;
    Sources sources{};
    for (size_t i = 0; i < kIgmpSourceCount; ++i)
        sources[i] = edits[i]->IsBlank() ? 0 : ntohl(edits[i]->Address());
    sources = reference::SortIgmpSources(sources);
    for (size_t i = 0; i < kIgmpSourceCount; ++i)
        corva::setLe32(record, at + 4 * i, sources[i]);
}

}  // namespace

CIgmpV3CfgDlg::CIgmpV3CfgDlg(QWidget* parent, Record& record) : uikit::Dialog(parent), m_record(record)
{
    setWindowTitle(QStringLiteral("IGMPv3 Configuration"));
    uikit::Form form(this);
    QLineEdit* version = form.Field(QStringLiteral("Version:")).Edit(IDC_VERSION);
    version->setReadOnly(true);
    uikit::Form lists = form.Row();
    uikit::Form included = lists.Group(QStringLiteral("Include"));
    uikit::Form excluded = lists.Group(QStringLiteral("Exclude"));
    for (size_t i = 0; i < kIgmpSourceCount; ++i) {
        m_included[i] = included.Add(new IPv4AddressEdit(this), kIncludedIds[i]);
        m_excluded[i] = excluded.Add(new IPv4AddressEdit(this), kExcludedIds[i]);
    }
    form.OkCancel();
}

void CIgmpV3CfgDlg::OnInitDialog()
{
    Control<QLineEdit>(IDC_VERSION)->setText(QString::number(m_record[0]));
    ShowSources(m_included, m_record, kIgmpIncludedAt);
    ShowSources(m_excluded, m_record, kIgmpExcludedAt);
}

std::optional<uikit::WrittenBytes> CIgmpV3CfgDlg::BytesWritten() const
{
    uikit::WrittenBytes map;
    for (size_t i = 0; i < kIgmpSourceCount; ++i) {
        // Each id claims its whole 32-byte list, since sorting can move an address out of the slot
        // it was typed in.
        map.push_back({kIncludedIds[i], {{"IGMP_CFG", kIgmpIncludedAt, 4 * kIgmpSourceCount}}});
        map.push_back({kExcludedIds[i], {{"IGMP_CFG", kIgmpExcludedAt, 4 * kIgmpSourceCount}}});
    }
    return map;
}

bool CIgmpV3CfgDlg::OnOK()
{
    // An octet above 255 is never cut down to another address.
    for (size_t i = 0; i < kIgmpSourceCount; ++i) {
        // The checks stop at the first refusal, Include before Exclude in each pair, and nothing
        // has been stored by then.
        if (m_included[i]->RefuseOutOfRange(this, QStringLiteral("Include %1").arg(i + 1), QStringLiteral("Invalid Entry")) ||
            m_excluded[i]->RefuseOutOfRange(this, QStringLiteral("Exclude %1").arg(i + 1), QStringLiteral("Invalid Entry")))
            return false;
    }
    // Starting from the bound record keeps the version byte and the lists nobody touched.
    Record edited = m_record;
    StoreSources(m_included, edited, kIgmpIncludedAt);
    StoreSources(m_excluded, edited, kIgmpExcludedAt);
    m_record = edited;
    return true;
}

int EditIgmpRecord(QWidget* parent, CIgmpV3CfgDlg::Record& record)
{
    CIgmpV3CfgDlg::Record copy = record;
    CIgmpV3CfgDlg dialog(parent, copy);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        record = copy;
    return result;
}
