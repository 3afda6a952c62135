/*
 * Builds a table list whose rows carry a 64-bit value in the cell of column 0 and whose order and
 * cell colours come from virtual methods. A heading click leads to Sort, which has OnCompareItems
 * decide the order from the row values, writes each row's place into the sorted column's cells and
 * lets the table move whole rows by those places. InsertItem, DeleteItem, DeleteAllItems and Sort
 * call OnRowsAboutToChange before they touch the rows, so an override still sees the old row
 * numbers.
 */
#include "trawlmark/shell/controls/reportlist.h"

#include "trawlmark/shell/controls/listsort.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <memory>

namespace {

constexpr int kDataRole = Qt::UserRole;       // the row's 64-bit data (first cell)
constexpr int kRankRole = Qt::UserRole + 1;   // the row's place while a sort moves the rows

// Orders by the rank a sort has given, so that the model moves the rows (and with them the
// selection and every persistent index) into the order the comparison decided.
class ReportItem : public QTableWidgetItem {
public:
    ReportItem() = default;
    // Copies the other cell's data, row value included, so Sort can put this type in place of a
    // plain item without losing anything stored there.
    explicit ReportItem(const QTableWidgetItem& other) : QTableWidgetItem(other) {}
    QTableWidgetItem* clone() const override { return new ReportItem(*this); }
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(kRankRole).toInt() < other.data(kRankRole).toInt();
    }
};

Qt::Alignment AlignmentOf(int format)
{
    // The low two bits choose: 1 is right, 2 is centre, and 0 or 3 falls to left.
    switch (format & 3) {
    case ReportList::LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case ReportList::LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

// Asks the list for each cell's colours as the cell is drawn.
class ReportCellDelegate : public QStyledItemDelegate {
public:
    explicit ReportCellDelegate(ReportList* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call comes first because it fills the option from the model and could overwrite
        // colours set before it.
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor background = m_list->OnGetCellBkColor(index.row(), index.column());
        if (background.isValid()) option->backgroundBrush = background;
        const QColor text = m_list->OnGetCellTextColor(index.row(), index.column());
        if (text.isValid()) option->palette.setColor(QPalette::Text, text);
    }

private:
    ReportList* m_list;
};

ReportList::ReportList(QWidget* parent) : QTableWidget(parent)
{
    setItemPrototype(new ReportItem);
    setItemDelegate(new ReportCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    // With the table's own sorting on, writing a cell of the sort column could move its row while
    // a loop still addresses cells by row number.
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
}

ReportList::~ReportList() = default;

int ReportList::InsertColumn(int column, const QString& heading, int format, int width)
{
    if (column < 0) return -1;
    const int index = std::min(column, columnCount());
    insertColumn(index);
    auto* header = new QTableWidgetItem(heading);
    // The heading also keeps the column's format: SetItemText reads the alignment back from it for
    // each text it sets.
    header->setTextAlignment(AlignmentOf(format));
    setHorizontalHeaderItem(index, header);
    if (width >= 0) setColumnWidth(index, width);
    return index;
}

void ReportList::WidenColumnsToFit(bool widenList)
{
    int columns = 0;
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column)) continue;
        const int wanted = std::max(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column));
        if (wanted > columnWidth(column)) setColumnWidth(column, wanted);
        columns += columnWidth(column);
    }
    if (!widenList) return;
    // The vertical scroll bar's width is counted even while the bar is hidden, so that it takes no
    // room from the columns when it appears.
    const int list = columns + 2 * frameWidth() + verticalScrollBar()->sizeHint().width() +
                     (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
    if (list > minimumWidth()) setMinimumWidth(list);
}

void ReportList::WidenColumnsToHold(const QList<QStringList>& rows)
{
    // Measured as the list draws its cells: the rows are there for the measurement only.
    const int held = rowCount();
    // The extra rows go after the held ones, so existing row numbers stay valid. The final
    // setRowCount(held) deletes them with their items, while the widths they caused remain.
    setRowCount(held + static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int column = 0; column < rows[r].size() && column < columnCount(); ++column)
            setItem(held + r, column, new QTableWidgetItem(rows[r][column]));
    WidenColumnsToFit();
    setRowCount(held);
}

int ReportList::InsertItem(int row, const QString& text)
{
    if (row < 0) return -1;
    OnRowsAboutToChange(true);
    const int index = std::min(row, rowCount());
    insertRow(index);
    // Creates each cell at once, so that it takes its column's alignment from the heading.
    for (int column = 0; column < columnCount(); ++column) SetItemText(index, column, QString());
    SetItemText(index, 0, text);
    SetItemData(index, 0);
    return index;
}

bool ReportList::DeleteItem(int row)
{
    if (row < 0 || row >= rowCount()) return false;
    OnRowsAboutToChange(true);
    removeRow(row);
    return true;
}

void ReportList::DeleteAllItems()
{
    OnRowsAboutToChange(true);
    setRowCount(0);
}

QTableWidgetItem* ReportList::CellItem(int row, int column)
{
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new ReportItem;
        setItem(row, column, cell);
    }
    return cell;
}

bool ReportList::SetItemText(int row, int column, const QString& text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    QTableWidgetItem* cell = CellItem(row, column);
    if (const QTableWidgetItem* header = horizontalHeaderItem(column))
        cell->setTextAlignment(Qt::Alignment(header->textAlignment()));
    cell->setText(text);
    return true;
}

QString ReportList::GetItemText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

bool ReportList::SetItemData(int row, std::uint64_t value)
{
    // The value lives in the first cell, so a list without columns has nowhere to keep it.
    if (row < 0 || row >= rowCount() || columnCount() == 0) return false;
    CellItem(row, 0)->setData(kDataRole, QVariant::fromValue<qulonglong>(value));
    return true;
}

std::uint64_t ReportList::GetItemData(int row) const
{
    const QTableWidgetItem* cell = item(row, 0);
    return cell ? cell->data(kDataRole).toULongLong() : 0;
}

int ReportList::FindItemByData(std::uint64_t value) const
{
    // Set while Sort compares: the hash gives the same first row as the scan below, without a scan
    // for each comparison.
    if (m_sortLookup) return m_sortLookup->value(value, -1);
    for (int row = 0; row < rowCount(); ++row)
        if (GetItemData(row) == value) return row;
    return -1;
}

QList<int> ReportList::GetSelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ReportList::OnCompareItems(std::uint64_t, std::uint64_t, int)
{
    return 0;
}

QColor ReportList::OnGetCellBkColor(int, int)
{
    return {};
}

QColor ReportList::OnGetCellTextColor(int, int)
{
    return {};
}

void ReportList::OnColumnClick(int column)
{
    // Repeated clicks on column 2 give ascending, descending, ascending; a click on column 4 then
    // starts at ascending again.
    const bool ascending = column == m_sortColumn ? !m_sortAscending : true;
    Sort(column, ascending);
}

void ReportList::Sort(int column, bool ascending)
{
    if (column < 0 || column >= columnCount()) return;
    OnRowsAboutToChange(false);
    m_sortColumn = column;
    m_sortAscending = ascending;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);

    const int count = rowCount();
    QHash<std::uint64_t, int> lookup;
    // Filled from the bottom up because insert replaces an existing entry: when rows 1 and 4 share
    // a value, row 1 is written last and is the one found.
    for (int row = count - 1; row >= 0; --row) lookup.insert(GetItemData(row), row);
    std::vector<int> order;
    {
        m_sortLookup = &lookup;
        // Clears the pointer when the block ends, by an exception too, so that no lookup uses
        // these row numbers after the rows have moved or the local hash is gone.
        struct Reset {
            const QHash<std::uint64_t, int>*& lookup;
            ~Reset() { lookup = nullptr; }
        } reset{m_sortLookup};
        std::vector<std::uint64_t> rowData;
        rowData.reserve(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row) rowData.push_back(GetItemData(row));
        order = shellctl::SortedRowOrder(count, ascending, [&](int a, int b) {
            return OnCompareItems(rowData[static_cast<std::size_t>(a)], rowData[static_cast<std::size_t>(b)], column);
        });
    }

    // Every cell of the column takes its row's rank; the model then moves whole rows.
    for (int position = 0; position < count; ++position) {
        // An order of {2, 0, 1} gives row 2 the rank 0, row 0 the rank 1 and row 1 the rank 2.
        const int row = order[static_cast<std::size_t>(position)];
        QTableWidgetItem* cell = CellItem(row, column);
        // A plain item would compare by its text and not by the rank, so a ReportItem copy
        // replaces it. takeItem hands over ownership, and the unique_ptr deletes the old item.
        if (!dynamic_cast<ReportItem*>(cell)) {
            const std::unique_ptr<QTableWidgetItem> plain(takeItem(row, column));
            cell = new ReportItem(*plain);
            setItem(row, column, cell);
        }
        cell->setData(kRankRole, position);
    }
    // Ascending for both directions, since the ranks already contain the descending sense; sorting
    // them in descending order would undo it.
    sortItems(column, Qt::AscendingOrder);
}
