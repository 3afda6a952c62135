// "IP Address Range List": the editor of the swept address ranges (single selection).
#pragma once

#include "corvalink/iplists.h"
#include "trawlmark/shell/addresspairlistdlg.h"

class IPRangeDlg : public AddressPairListDlg {
    Q_OBJECT
public:
    enum : int { IDD = 131 };

    // Copies the entries of `source` into the editor's own list.
    IPRangeDlg(QWidget* parent, const CIPRangeList& source);

    // The editor's list; after Save it holds the rows in order.
    const CIPRangeList& List() const { return m_list; }

protected:
    std::vector<AddressPairRow> InitialRows() const override;
    std::unique_ptr<IPAddressPairSubDlg> MakeEntryDialog(uint32_t first, uint32_t second) override;
    void EntryAdded(const AddressPairRow& row) override;
    AddressPairRow EditStart(const AddressPairRow& row) const override;
    AddressPairRow EditedRow(uint32_t first, uint32_t second) const override;
    QString NoSelectionText() const override;
    void RebuildFromRows() override;

private:
    CIPRangeList m_list;
};
