// "IP Subnet List": the editor of the directed-broadcast subnets. Rows show the routing
// prefix and the netmask; an added row shows the address as entered until the editor is
// opened again, an edited row the address masked with its mask.
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/shell/addresspairlistdlg.h"

class IPSubnetDlg : public AddressPairListDlg {
    Q_OBJECT
public:
    enum : int { IDD = 256 };

    // Copies the entries of `source` into the editor's own list.
    IPSubnetDlg(QWidget* parent, const CIPSubnetList& source);

    // The editor's list; after Save it holds the rows in order.
    const CIPSubnetList& List() const { return m_list; }

protected:
    std::vector<AddressPairRow> InitialRows() const override;
    std::unique_ptr<IPAddressPairSubDlg> MakeEntryDialog(uint32_t first, uint32_t second) override;
    void EntryAdded(const AddressPairRow& row) override;
    AddressPairRow EditStart(const AddressPairRow& row) const override;
    AddressPairRow EditedRow(uint32_t first, uint32_t second) const override;
    QString NoSelectionText() const override;
    void RebuildFromRows() override;

private:
    CIPSubnetList m_list;
};
