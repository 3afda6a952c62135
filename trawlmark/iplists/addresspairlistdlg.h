// The subnet and range editors: a report list of address pairs (two columns, full-row
// selection, grid lines, draggable headers) with Add, Edit, Delete, Save and Cancel. The
// editor works on a private copy of the caller's list; Save rebuilds that copy from the
// rows in order and closes, and the caller takes it over with List(). What tells one
// editor from the other (list type, entry dialog, texts, the rules of a row) is a kind
// given to AddressPairListEditor.
#pragma once

#include "trawlmark/iplists/iplisteditors.h"
#include "uikit/dialog.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <type_traits>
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

// What tells one editor from the other: its list type `L` and entry dialog `E` (built with
// parent and two network-order addresses), its texts, whether rows are picked several at
// a time, and the rules of a row: the rows a list opens with, a row added to the list,
// the addresses an edited row opens with, what an edited row shows, and Save's rebuild.
template <class L, class E>
struct AddressPairListKind {
    using List = L;
    using EntryDialog = E;
    const char* caption;
    const char* firstColumn;
    const char* secondColumn;
    const char* noSelection;
    bool multipleSelection;
    std::vector<AddressPairRow> (*rowsOf)(const L&);
    void (*add)(L&, const AddressPairRow&);
    AddressPairRow (*editStart)(const L&, const AddressPairRow&);
    AddressPairRow (*editedRow)(uint32_t, uint32_t);
    void (*rebuild)(L&, const std::vector<AddressPairRow>&);
};

// The editor of the lists of `kKind` (an AddressPairListKind).
template <const auto& kKind>
class AddressPairListEditor : public AddressPairListDlg {
public:
    using ListType = typename std::remove_cvref_t<decltype(kKind)>::List;

    // Copies the entries of `source` into the editor's own list.
    AddressPairListEditor(QWidget* parent, const ListType& source)
        : AddressPairListDlg(parent, QString::fromLatin1(kKind.caption), QString::fromLatin1(kKind.firstColumn),
                             QString::fromLatin1(kKind.secondColumn), kKind.multipleSelection)
    {
        m_list.CopyFrom(source);
    }

    // The editor's list; after Save it holds the rows in order.
    const ListType& List() const { return m_list; }

protected:
    std::vector<AddressPairRow> InitialRows() const override { return kKind.rowsOf(m_list); }
    std::unique_ptr<IPAddressPairSubDlg> MakeEntryDialog(uint32_t first, uint32_t second) override
    {
        using EntryDialog = typename std::remove_cvref_t<decltype(kKind)>::EntryDialog;
        return std::make_unique<EntryDialog>(this, first, second);
    }
    void EntryAdded(const AddressPairRow& row) override { kKind.add(m_list, row); }
    AddressPairRow EditStart(const AddressPairRow& row) const override { return kKind.editStart(m_list, row); }
    AddressPairRow EditedRow(uint32_t first, uint32_t second) const override { return kKind.editedRow(first, second); }
    QString NoSelectionText() const override { return QString::fromLatin1(kKind.noSelection); }
    void RebuildFromRows() override { kKind.rebuild(m_list, Rows()); }

private:
    ListType m_list;
};
