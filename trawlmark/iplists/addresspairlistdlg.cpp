/*
 * Runs a two-column table of address pairs and keeps m_rows beside it, where table row n shows
 * m_rows[n]. Adding, editing and deleting change both together, and the subclass supplies the
 * starting rows, the entry dialog and the rules of a row through virtual calls. Edits and
 * deletions reach the subclass's list only on Save, while an added row is also reported to it at
 * once.
 */
#include "trawlmark/iplists/addresspairlistdlg.h"

#include "trawlmark/iplists/ipaddresspairsubdlg.h"
#include "trawlmark_version.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

AddressPairListDlg::AddressPairListDlg(QWidget* parent, const QString& caption, const QString& firstColumn,
                                       const QString& secondColumn, bool multipleSelection)
    : uikit::Dialog(parent)
{
    setWindowTitle(caption);
    uikit::Form form(this);
    m_list = form.Add(new QTableWidget(0, 2, this), IDC_LIST);
    m_list->setHorizontalHeaderLabels({firstColumn, secondColumn});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(multipleSelection ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
    // Cells cannot be typed into, so the text changes only through SetRowText and stays in step
    // with m_rows.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionsMovable(true);
    m_list->setColumnWidth(0, 150);
    m_list->setColumnWidth(1, 150);
    m_list->setMinimumWidth(320);

    uikit::Form buttons = form.Row();
    connect(buttons.Button(IDC_ADD, QStringLiteral("Add")), &QPushButton::clicked, this,
            &AddressPairListDlg::OnBnClickedAdd);
    connect(buttons.Button(IDC_EDIT, QStringLiteral("Edit")), &QPushButton::clicked, this,
            &AddressPairListDlg::OnBnClickedEdit);
    connect(buttons.Button(IDC_DELETE, QStringLiteral("Delete")), &QPushButton::clicked, this,
            &AddressPairListDlg::OnBnClickedDelete);
    buttons.Stretch();
    form.OkCancel(QStringLiteral("Save"));
}

// The rows are loaded here and not in the constructor, where the subclass's overrides and its list
// do not exist yet.
void AddressPairListDlg::OnInitDialog()
{
    m_rows.clear();
    m_list->setRowCount(0);
    for (const AddressPairRow& row : InitialRows())
        AppendRow(row);
}

// The row must already be in m_rows. The table owns the new items and deletes those they replace.
void AddressPairListDlg::SetRowText(int row)
{
    const AddressPairRow& r = m_rows[static_cast<size_t>(row)];
    m_list->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(RowAddressText(r.first))));
    m_list->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(RowAddressText(r.second))));
}

void AddressPairListDlg::AppendRow(const AddressPairRow& row)
{
    m_rows.push_back(row);
    const int at = m_list->rowCount();
    m_list->insertRow(at);
    SetRowText(at);
}

// Sorted in ascending order, as the selection model does not promise one; Edit and Delete rely on
// it.
std::vector<int> AddressPairListDlg::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AddressPairListDlg::OnBnClickedAdd()
{
    std::unique_ptr<IPAddressPairSubDlg> entry = MakeEntryDialog(0, 0);
    if (uikit::RunModal(*entry) != uikit::IDOK)
        return;
    const AddressPairRow row{entry->FirstAddress(), entry->SecondAddress()};
    AppendRow(row);
    EntryAdded(row);
}

void AddressPairListDlg::OnBnClickedEdit()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty()) {
        uikit::MessageBox(this, NoSelectionText(), QStringLiteral(QV_PRODUCT_NAME), uikit::MB_ICONERROR);
        return;
    }
    // Each selected row gets its own entry dialog, from the top down. Cancel skips that row alone,
    // and rows already edited keep their new addresses.
    for (int row : selected) {
        const AddressPairRow start = EditStart(m_rows[static_cast<size_t>(row)]);
        std::unique_ptr<IPAddressPairSubDlg> entry = MakeEntryDialog(start.first, start.second);
        if (uikit::RunModal(*entry) != uikit::IDOK)
            continue;
        m_rows[static_cast<size_t>(row)] = EditedRow(entry->FirstAddress(), entry->SecondAddress());
        SetRowText(row);
    }
}

void AddressPairListDlg::OnBnClickedDelete()
{
    const std::vector<int> selected = SelectedRows();
    // Works from the bottom up so that the remaining indexes stay valid: with rows 1 and 3
    // selected, removing 1 first would move row 3 to 2.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        m_rows.erase(m_rows.begin() + *it);
        m_list->removeRow(*it);
    }
}

bool AddressPairListDlg::OnOK()
{
    RebuildFromRows();
    return true;
}
