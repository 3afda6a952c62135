// "IP Address Range List": the editor of the swept address ranges (single selection).
// Rows show the first and the last address of each range, as entered.
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/iplists/addresspairlistdlg.h"
#include "trawlmark/iplists/iprangesubdlg.h"

inline constexpr AddressPairListKind<CIPRangeList, IPRangeSubDlg> kRangeListKind{
    "IP Address Range List", "Start of Range", "End of Range", "Please select an IP address range to edit.", false,
    RangeRowsOf, [](CIPRangeList& list, const AddressPairRow& row) { list.AddRange(row.first, row.second); },
    RangeEditStart, [](uint32_t first, uint32_t last) { return AddressPairRow{first, last}; }, RebuildRangeList};

class IPRangeDlg : public AddressPairListEditor<kRangeListKind> {
    Q_OBJECT
public:
    enum : int { IDD = 131 };
    using AddressPairListEditor::AddressPairListEditor;
};
