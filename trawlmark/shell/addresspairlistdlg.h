// What the subnet and range editors share: a report list of address pairs (two columns,
// full-row selection, grid lines, draggable headers) with Add, Edit, Delete, Save and
// Cancel. The editor works on a private copy of the caller's list; Save rebuilds that copy
// from the rows in order and closes, and the caller takes it over with List().
#pragma once

#include "trawlmark/shell/iplisteditors.h"
#include "uikit/dialog.h"

#include <memory>
#include <vector>

class IPAddressPairSubDlg;
class QTableWidget;

class AddressPairListDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_LIST = 1022, IDC_ADD = 1023, IDC_DELETE = 1024, IDC_EDIT = 1025 };

    // The rows as they stand, in order.
    const std::vector<AddressPairRow>& Rows() const { return m_rows; }

    void OnBnClickedAdd();
    void OnBnClickedEdit();
    void OnBnClickedDelete();

protected:
    AddressPairListDlg(QWidget* parent, const QString& caption, const QString& firstColumn,
                       const QString& secondColumn, bool multipleSelection);

    // The rows the editor opens with.
    virtual std::vector<AddressPairRow> InitialRows() const = 0;
    // The entry dialog, opened with two addresses (both zero: empty).
    virtual std::unique_ptr<IPAddressPairSubDlg> MakeEntryDialog(uint32_t first, uint32_t second) = 0;
    // A row was added from the entry dialog.
    virtual void EntryAdded(const AddressPairRow& row) = 0;
    // The addresses the entry dialog opens with for an edited row.
    virtual AddressPairRow EditStart(const AddressPairRow& row) const = 0;
    // What the edited row shows after the entry dialog's OK.
    virtual AddressPairRow EditedRow(uint32_t first, uint32_t second) const = 0;
    // The message for Edit without a selection.
    virtual QString NoSelectionText() const = 0;
    // Save: the private list rebuilt from the rows.
    virtual void RebuildFromRows() = 0;

    void OnInitDialog() override;
    bool OnOK() override;

private:
    void SetRowText(int row);
    void AppendRow(const AddressPairRow& row);
    std::vector<int> SelectedRows() const;

    QTableWidget* m_list = nullptr;
    std::vector<AddressPairRow> m_rows;
};
