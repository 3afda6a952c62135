// "IP Subnet List": the editor of the directed-broadcast subnets. Rows show the routing
// prefix and the netmask; an added row shows the address as entered until the editor is
// opened again, an edited row the address masked with its mask.
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/shell/addresspairlistdlg.h"
#include "trawlmark/shell/ipsubnetsubdlg.h"

struct SubnetListKind {
    using List = CIPSubnetList;
    using EntryDialog = IPSubnetSubDlg;
    static constexpr const char* kCaption = "IP Subnet List";
    static constexpr const char* kFirstColumn = "Routing Prefix";
    static constexpr const char* kSecondColumn = "Netmask";
    static constexpr const char* kNoSelection = "Please select an network subnet to edit.";
    static constexpr bool kMultipleSelection = true;
    static constexpr auto RowsOf = &SubnetRowsOf;
    static void Add(CIPSubnetList& list, const AddressPairRow& row) { list.AddSubnet(row.first, row.second); }
    static constexpr auto EditStart = &SubnetEditStart;
    static constexpr auto EditedRow = &EditedSubnetRow;
    static constexpr auto Rebuild = &RebuildSubnetList;
};

class IPSubnetDlg : public AddressPairListEditor<SubnetListKind> {
    Q_OBJECT
public:
    enum : int { IDD = 256 };
    using AddressPairListEditor::AddressPairListEditor;
};
