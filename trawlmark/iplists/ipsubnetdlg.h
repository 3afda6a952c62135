// "IP Subnet List": the editor of the directed-broadcast subnets. Rows show the routing
// prefix and the netmask; an added row shows the address as entered until the editor is
// opened again, an edited row the address masked with its mask.
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/iplists/addresspairlistdlg.h"
#include "trawlmark/iplists/ipsubnetsubdlg.h"

inline constexpr AddressPairListKind<CIPSubnetList, IPSubnetSubDlg> kSubnetListKind{
    "IP Subnet List", "Routing Prefix", "Netmask", "Please select an network subnet to edit.", true,
    SubnetRowsOf, [](CIPSubnetList& list, const AddressPairRow& row) { list.AddSubnet(row.first, row.second); },
    SubnetEditStart, EditedSubnetRow, RebuildSubnetList};

class IPSubnetDlg : public AddressPairListEditor<kSubnetListKind> {
    Q_OBJECT
public:
    enum : int { IDD = 256 };
    using AddressPairListEditor::AddressPairListEditor;
};
