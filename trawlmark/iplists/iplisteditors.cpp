#include "trawlmark/iplists/iplisteditors.h"

#include "corvalink/debuglog.h"

std::vector<AddressPairRow> SubnetRowsOf(const CIPSubnetList& list)
{
    std::vector<AddressPairRow> rows;
    for (const SubnetEntry& e : list.Entries())
        rows.push_back({e.network, e.mask});
    return rows;
}

std::vector<AddressPairRow> RangeRowsOf(const CIPRangeList& list)
{
    std::vector<AddressPairRow> rows;
    for (const RangeEntry& e : list.Entries())
        rows.push_back({e.first, e.last});
    return rows;
}

void RebuildSubnetList(CIPSubnetList& list, const std::vector<AddressPairRow>& rows)
{
    list.Clear();
    for (const AddressPairRow& row : rows)
        list.AddSubnet(row.first, row.second);
}

void RebuildRangeList(CIPRangeList& list, const std::vector<AddressPairRow>& rows)
{
    list.Clear();
    for (const AddressPairRow& row : rows)
        list.AddRange(row.first, row.second);
}

AddressPairRow SubnetEditStart(const CIPSubnetList& list, const AddressPairRow& row)
{
    for (const SubnetEntry& e : list.Entries())
        if (e.mask == row.second && e.network == (row.first & row.second))
            return {e.network, e.mask};
    return row;
}

AddressPairRow RangeEditStart(const CIPRangeList& list, const AddressPairRow& row)
{
    for (const RangeEntry& e : list.Entries())
        if (e.first == row.first && e.last == row.second)
            return {e.first, e.last};
    return row;
}

AddressPairRow EditedSubnetRow(uint32_t address, uint32_t mask)
{
    return {address & mask, mask};
}

std::string RowAddressText(uint32_t address)
{
    return IPv4ToText(address);
}

std::string ListSaveFailureText(const std::string& fileName, int code)
{
    std::string text;
    if (code == CV_IPLIST_NO_FOLDER)
        StringFormat(text, "The folder of the list file %s could not be created; the list was not saved.",
                     fileName.c_str());
    else
        StringFormat(text, "The list file %s could not be written (error %d); the list was not saved.",
                     fileName.c_str(), code);
    return text;
}
