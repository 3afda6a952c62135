// ReportList: the report-view list that the shell's lists are built on. Rows of text cells
// under column headings, whole-row selection, grid lines, a 64-bit data value per row, and
// sorting by a clicked column heading (a second click on the same heading reverses the
// order) through the comparison a derived list gives. Each cell may also have its own
// background and text colour, asked of the derived list as the cell is drawn.
//
// The calls follow the report lists the dialogs were designed with: InsertColumn,
// InsertItem, SetItemText, SetItemData, DeleteAllItems...
#pragma once

#include <QColor>
#include <QHash>
#include <QTableWidget>
#include <cstdint>

class ReportList : public QTableWidget {
    Q_OBJECT
public:
    // Column text alignment.
    enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

    explicit ReportList(QWidget* parent = nullptr);
    ~ReportList() override;

    // Inserts a column at index (at the end when index is beyond the last); width in pixels,
    // or the default width when negative. Returns the index of the new column, or -1.
    int InsertColumn(int column, const QString& heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnCount() const { return columnCount(); }
    // Widens every shown column whose heading or cells (the rows held now) would be cut, to
    // the width they ask, and (`widenList`) the list so that it shows every column without
    // scrolling; never narrows either. For lists whose widths were chosen for a smaller font
    // than the one shown.
    void WidenColumnsToFit(bool widenList = true);
    // The same, as if these rows (cell texts from the first column on) were held too: for
    // lists whose cells take texts known in advance. The rows are not kept.
    void WidenColumnsToHold(const QList<QStringList>& rows);

    // Inserts a row at index (at the end when beyond the last) with the text of its first
    // cell, and empty cells in the other columns. Returns the row's index, or -1.
    int InsertItem(int row, const QString& text);
    int GetItemCount() const { return rowCount(); }
    bool DeleteItem(int row);
    void DeleteAllItems();

    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool SetItemData(int row, std::uint64_t value);
    std::uint64_t GetItemData(int row) const;
    // The first row, from the top, whose data equals value; -1 when none does.
    int FindItemByData(std::uint64_t value) const;

    // The selected rows, top to bottom.
    QList<int> GetSelectedRows() const;

    // Sorts the rows by the column through OnCompareItems; rows that compare equal keep
    // their order, and every row keeps its data and its selection.
    void Sort(int column, bool ascending = true);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortAscending; }

    // The comparison of two rows, named by their data, for a sort by the column: -1, 0 or 1.
    // The base list knows no order (0: a sort keeps the rows as they are).
    virtual int OnCompareItems(std::uint64_t data1, std::uint64_t data2, int column);
    // The background and text colour of a cell; an invalid colour leaves the list's own.
    virtual QColor OnGetCellBkColor(int row, int column);
    virtual QColor OnGetCellTextColor(int row, int column);

protected:
    // A click on a column heading: sorts by it, reversing the order on a repeated click.
    virtual void OnColumnClick(int column);
    // Called before rows move (a sort) or go (deletion, insertion); editable lists close
    // their editors here.
    virtual void OnRowsAboutToChange(bool rowsRemovedOrInserted) { (void)rowsRemovedOrInserted; }

private:
    friend class ReportCellDelegate;
    QTableWidgetItem* CellItem(int row, int column);  // created when missing

    int m_sortColumn = -1;
    bool m_sortAscending = true;
    // While a sort runs: data -> first row, so that each comparison finds its rows at once.
    const QHash<std::uint64_t, int>* m_sortLookup = nullptr;
};
