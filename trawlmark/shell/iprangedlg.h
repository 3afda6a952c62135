// "IP Address Range List": the editor of the swept address ranges (single selection).
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/shell/addresspairlistdlg.h"
#include "trawlmark/shell/iprangesubdlg.h"

// Rows show the first and the last address of each range, as entered.
struct RangeListKind {
    using List = CIPRangeList;
    using EntryDialog = IPRangeSubDlg;
    static constexpr const char* kCaption = "IP Address Range List";
    static constexpr const char* kFirstColumn = "Start of Range";
    static constexpr const char* kSecondColumn = "End of Range";
    static constexpr const char* kNoSelection = "Please select an IP address range to edit.";
    static constexpr bool kMultipleSelection = false;
    static constexpr auto RowsOf = &RangeRowsOf;
    static void Add(CIPRangeList& list, const AddressPairRow& row) { list.AddRange(row.first, row.second); }
    static constexpr auto EditStart = &RangeEditStart;
    static AddressPairRow EditedRow(uint32_t first, uint32_t last) { return {first, last}; }
    static constexpr auto Rebuild = &RebuildRangeList;
};

class IPRangeDlg : public AddressPairListEditor<RangeListKind> {
    Q_OBJECT
public:
    enum : int { IDD = 131 };
    using AddressPairListEditor::AddressPairListEditor;
};
