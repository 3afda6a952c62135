/*
 * Supplies the subnet-specific steps of the address-pair list editor. It works on m_list, filled
 * from the caller's subnets: an addition goes straight into that list, while a rebuild derives the
 * list from the rows.
 */
#include "trawlmark/shell/ipsubnetdlg.h"

#include "trawlmark/shell/ipsubnetsubdlg.h"

IPSubnetDlg::IPSubnetDlg(QWidget* parent, const CIPSubnetList& source)
    : AddressPairListDlg(parent, QStringLiteral("IP Subnet List"), QStringLiteral("Routing Prefix"),
                         QStringLiteral("Netmask"), true)
{
    m_list.CopyFrom(source);
}

std::vector<AddressPairRow> IPSubnetDlg::InitialRows() const
{
    return SubnetRowsOf(m_list);
}

std::unique_ptr<IPAddressPairSubDlg> IPSubnetDlg::MakeEntryDialog(uint32_t first, uint32_t second)
{
    return std::make_unique<IPSubnetSubDlg>(this, first, second);
}

void IPSubnetDlg::EntryAdded(const AddressPairRow& row)
{
    m_list.AddSubnet(row.first, row.second);
}

AddressPairRow IPSubnetDlg::EditStart(const AddressPairRow& row) const
{
    return SubnetEditStart(m_list, row);
}

AddressPairRow IPSubnetDlg::EditedRow(uint32_t first, uint32_t second) const
{
    return EditedSubnetRow(first, second);
}

QString IPSubnetDlg::NoSelectionText() const
{
    return QStringLiteral("Please select an network subnet to edit.");
}

void IPSubnetDlg::RebuildFromRows()
{
    RebuildSubnetList(m_list, Rows());
}
