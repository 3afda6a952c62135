/*
 * Supplies the range-specific steps of the address-pair list editor. The constructor fills m_list
 * from the caller's list, the rows are derived from it, and later additions and edits are carried
 * back into it.
 */
#include "trawlmark/shell/iprangedlg.h"

#include "trawlmark/shell/iprangesubdlg.h"

IPRangeDlg::IPRangeDlg(QWidget* parent, const CIPRangeList& source)
    : AddressPairListDlg(parent, QStringLiteral("IP Address Range List"), QStringLiteral("Start of Range"),
                         QStringLiteral("End of Range"), false)
{
    m_list.CopyFrom(source);
}

std::vector<AddressPairRow> IPRangeDlg::InitialRows() const
{
    return RangeRowsOf(m_list);
}

std::unique_ptr<IPAddressPairSubDlg> IPRangeDlg::MakeEntryDialog(uint32_t first, uint32_t second)
{
    return std::make_unique<IPRangeSubDlg>(this, first, second);
}

void IPRangeDlg::EntryAdded(const AddressPairRow& row)
{
    m_list.AddRange(row.first, row.second);
}

AddressPairRow IPRangeDlg::EditStart(const AddressPairRow& row) const
{
    return RangeEditStart(m_list, row);
}

AddressPairRow IPRangeDlg::EditedRow(uint32_t first, uint32_t second) const
{
    // Both addresses are kept as entered: nothing is masked or put in order here.
    return {first, second};
}

QString IPRangeDlg::NoSelectionText() const
{
    return QStringLiteral("Please select an IP address range to edit.");
}

void IPRangeDlg::RebuildFromRows()
{
    // The rows are the source here: the list is derived again from the whole set.
    RebuildRangeList(m_list, Rows());
}
