// The report lists of the device details and the relay status page.
//
// CSortMFCListCtrl sorts by the clicked column: the texts of that column compared byte by
// byte, case-sensitively (upper case before lower case, "10" before "9"). Every row must
// carry a distinct data value (SetItemData), by which the sort finds it. An owner can freeze
// the selection: with state changes refused, neither a click nor code changes which rows
// are selected or current, while texts and data can still be set.
//
// CIXAListCtrl paints every cell of a row green while the row's data is non-zero.
#pragma once

#include "trawlmark/shell/controls/reportlist.h"

class CSortMFCListCtrl : public ReportList {
    Q_OBJECT
public:
    explicit CSortMFCListCtrl(QWidget* parent = nullptr);
    ~CSortMFCListCtrl() override;

    // True when constructed.
    void SetAllowStateChanges(bool allow) { m_allowStateChanges = allow; }
    bool GetAllowStateChanges() const { return m_allowStateChanges; }

    // Finds both rows by their data (from the top) and compares the column's texts.
    int OnCompareItems(std::uint64_t data1, std::uint64_t data2, int column) override;

private:
    bool m_allowStateChanges = true;
};

class CIXAListCtrl : public ReportList {
    Q_OBJECT
public:
    explicit CIXAListCtrl(QWidget* parent = nullptr);
    ~CIXAListCtrl() override;

    // Green (0x00FF00) for a row whose data is non-zero, else the list's background.
    QColor OnGetCellBkColor(int row, int column) override;
};
