/*
 * Turns subnet and range lists into plain address pairs for the editors and rebuilds the lists
 * from the edited pairs on Save. Subnet rows are matched by masked network and mask, so host bits
 * in an address make no difference. The remaining functions give the texts for an address and for
 * a list file that could not be read or saved.
 */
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
    const std::vector<SubnetEntry> old = list.Entries();
    std::vector<SubnetEntry> entries;
    // The search resumes after the last match, so an old entry is used at most once and duplicate
    // rows take successive entries. With old entries A, B, C and rows A, C, the matches are 0 and
    // 2; a row without a match leaves the position alone.
    size_t from = 0;  // rows keep the entries' order
    for (const AddressPairRow& row : rows) {
        const uint32_t network = row.first & row.second;
        // A row as the entry showed it is that entry, with the prefix it was read with (a
        // hand-written /40 is not turned into /32); any other row counts its prefix.
        SubnetEntry entry{network, row.second, CV_PrefixOfMask(row.second)};
        for (size_t q = from; q < old.size(); ++q) {
            if (old[q].network == network && old[q].mask == row.second) {
                entry = old[q];
                from = q + 1;
                break;
            }
        }
        entries.push_back(entry);
    }
    list.Rebuild(std::move(entries), [](const SubnetEntry& a, const SubnetEntry& b) { return a == b; });
}

void RebuildRangeList(CIPRangeList& list, const std::vector<AddressPairRow>& rows)
{
    std::vector<RangeEntry> entries;
    for (const AddressPairRow& row : rows)
        entries.push_back({row.first, row.second});
    list.Rebuild(std::move(entries), [](const RangeEntry& a, const RangeEntry& b) { return a == b; });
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

// Expects a failure code: any value other than the two named ones, even a success code, gives the
// write error text with its number.
std::string ListSaveFailureText(const std::string& fileName, int code)
{
    std::string text;
    if (code == CV_IPLIST_UNREADABLE)
        StringFormat(text,
                     "The list file %s could not be read when the list was opened, so it is not replaced; the list "
                     "was not saved.",
                     fileName.c_str());
    else if (code == CV_IPLIST_NO_FOLDER)
        StringFormat(text, "The folder of the list file %s could not be created; the list was not saved.",
                     fileName.c_str());
    else
        StringFormat(text, "The list file %s could not be written (error %d); the list was not saved.",
                     fileName.c_str(), code);
    return text;
}

std::string ListUnreadableText(const std::string& fileName)
{
    std::string text;
    StringFormat(text,
                 "The list file %s could not be read to its end, so the list is shown empty.  The file is kept as it "
                 "is: the list will not be saved over it.  Mend or move the file, then open the list again.",
                 fileName.c_str());
    return text;
}
