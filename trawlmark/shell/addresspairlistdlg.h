// The subnet and range editors: a report list of address pairs (two columns, full-row
// selection, grid lines, draggable headers) with Add, Edit, Delete, Save and Cancel. The
// editor works on a private copy of the caller's list; Save rebuilds that copy from the
// rows in order and closes, and the caller takes it over with List(). What tells one
// editor from the other (list type, entry dialog, texts, the rules of a row) is a kind
// given to AddressPairListEditor.
#pragma once

#include "trawlmark/shell/iplisteditors.h"
#include "uikit/dialog.h"

#include <QString>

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

// The editor of the lists of `Kind`, which gives: `List` (the list type, with CopyFrom),
// `EntryDialog` (constructed with parent and two network-order addresses), the texts
// kCaption, kFirstColumn, kSecondColumn and kNoSelection, kMultipleSelection, and the
// rules RowsOf(list), Add(list, row), EditStart(list, row), EditedRow(first, second) and
// Rebuild(list, rows).
template <class Kind>
class AddressPairListEditor : public AddressPairListDlg {
public:
    using ListType = typename Kind::List;

    // Copies the entries of `source` into the editor's own list.
    AddressPairListEditor(QWidget* parent, const ListType& source)
        : AddressPairListDlg(parent, QString::fromLatin1(Kind::kCaption), QString::fromLatin1(Kind::kFirstColumn),
                             QString::fromLatin1(Kind::kSecondColumn), Kind::kMultipleSelection)
    {
        m_list.CopyFrom(source);
    }

    // The editor's list; after Save it holds the rows in order.
    const ListType& List() const { return m_list; }

protected:
    std::vector<AddressPairRow> InitialRows() const override { return Kind::RowsOf(m_list); }
    std::unique_ptr<IPAddressPairSubDlg> MakeEntryDialog(uint32_t first, uint32_t second) override
    {
        return std::make_unique<typename Kind::EntryDialog>(this, first, second);
    }
    void EntryAdded(const AddressPairRow& row) override { Kind::Add(m_list, row); }
    AddressPairRow EditStart(const AddressPairRow& row) const override { return Kind::EditStart(m_list, row); }
    AddressPairRow EditedRow(uint32_t first, uint32_t second) const override
    {
        return Kind::EditedRow(first, second);
    }
    QString NoSelectionText() const override { return QString::fromLatin1(Kind::kNoSelection); }
    void RebuildFromRows() override { Kind::Rebuild(m_list, Rows()); }

private:
    ListType m_list;
};
