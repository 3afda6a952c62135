// CListCtrlEnh: a report list whose cells are edited in place. Each column has an editor
// kind, given when the column is inserted:
//   1  a modal dialog (a CListCtrlEnhDlg registered per cell with SetCellDialog),
//   2  a combo box with per-cell choices and flags (SetCellItemList),
//   3  an edit box;
// any other kind leaves the column not editable. A double-click on a cell opens its editor
// (with Ctrl held it does nothing; below the last row it commits and closes an open
// editor). In the edit box (id 9998) and the combo box (id 9999) Enter commits and Escape
// discards; a click back on the list commits. Every text that is committed passes through
// ValidateCell first, which may change it or refuse it.
//
// CListCtrlEnhDlg: the base of the dialogs that edit one cell. The list puts the cell's text
// into the dialog's cell text, runs the dialog through uikit::RunModal and, when it ends
// with OK, writes the cell text back. A derived dialog shows the text in OnInitDialog and
// stores the edited text in OnOK; each run starts with no act of the person on it.
#pragma once

#include "trawlmark/shell/controls/cellrules.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "uikit/dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <map>

class CListCtrlEnhDlg : public uikit::Dialog {
    Q_OBJECT
public:
    explicit CListCtrlEnhDlg(QWidget* parent = nullptr);
    ~CListCtrlEnhDlg() override;

    const QString& GetCellText() const { return m_cellText; }
    void SetCellText(const QString& text) { m_cellText = text; }
    // An editor writes its cell alone; the list's owner says which record bytes its cells
    // stand for.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    QString m_cellText;

private:
    friend class CListCtrlEnh;
    // Before each run: the cell's text, and a fresh OnInitDialog when the dialog has run
    // before (the list reuses one dialog for many cells, and each run starts from its text).
    void PrepareRun(const QString& cellText);
};

class CListCtrlEnh : public ReportList {
    Q_OBJECT
public:
    using CellOptions = shellctl::CellOptions;

    // The in-place editors' ids.
    enum : int { IDC_CELL_EDIT = 9998, IDC_CELL_COMBO = 9999 };
    // Editor kinds.
    enum : int { KIND_DIALOG = shellctl::EDITOR_DIALOG, KIND_COMBO = shellctl::EDITOR_COMBO, KIND_EDIT = shellctl::EDITOR_EDIT };
    // Cell flags.
    enum : std::uint32_t { CELL_CHOICES_ONLY = CellOptions::CHOICES_ONLY, CELL_READ_ONLY = CellOptions::READ_ONLY };

    explicit CListCtrlEnh(QWidget* parent = nullptr);
    // Closes the editors; deletes no dialog.
    ~CListCtrlEnh() override;

    // Inserts the column like ReportList::InsertColumn; the editor kind is recorded only when
    // the column went where it was asked to. Returns the new column's index.
    int InsertColumn(int column, const QString& heading, int format, int width, int subItem, int editorKind);
    using ReportList::InsertColumn;

    // Only on a combo column (else -1): the cell's choices become a copy of list (unless
    // null or the cell's own list), and its flags become flags. 0 when done.
    int SetCellItemList(int row, int column, const QStringList* list, std::uint32_t flags = 0);
    int SetCellItemList(int row, int column, const QStringList& list, std::uint32_t flags = 0)
    {
        return SetCellItemList(row, column, &list, flags);
    }
    // Only on a dialog column (else -1): registers the dialog (not owned) for the cell,
    // replacing any earlier one. 0 when done.
    int SetCellDialog(int row, int column, CListCtrlEnhDlg* dialog);
    // The dialog of the row's dialog column(s), for lists with one dialog column: -1 when
    // the list has no dialog column.
    int SetColumnDialog(int row, CListCtrlEnhDlg* dialog);
    // The cell's options (an empty entry is created when there is none).
    CellOptions& GetCellOptions(int row, int column) { return m_rules.Options(row, column); }
    int GetColumnKind(int column) const { return m_rules.KindOf(column); }

    // Close the open edit box or combo box, writing its text to the cell when committing and
    // ValidateCell accepts it. Nothing happens when that editor is not open.
    void EndEditText(bool commit);
    void EndEditCombo(bool commit);

    // The owner's check of an edited text (it may change the text): 0 or 1 accepts the text,
    // any other value refuses it. The list accepts every text.
    virtual int ValidateCell(int column, QString& text);

    bool IsEditOpen() const { return m_editOpen; }
    bool IsComboOpen() const { return m_comboOpen; }
    int GetEditRow() const { return m_currentRow; }
    int GetEditColumn() const { return m_currentColumn; }
    QLineEdit* GetEditBox() const { return m_edit; }
    QComboBox* GetComboBox() const { return m_combo; }

signals:
    // The person's edit of the cell was written to it: text typed or an entry chosen in its
    // editor, or its dialog acted on and closed with OK; also when the text is the one the
    // cell showed. A text the program writes, and an editor closed untouched, give none.
    void cellActed(int row, int column);

protected:
    // A double-click on a cell (row -1: below the last row).
    virtual void OnDblClick(int row, int column, Qt::KeyboardModifiers modifiers);

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnRowsAboutToChange(bool rowsRemovedOrInserted) override;

private:
    void OpenDialog(int row, int column);
    void OpenCombo(int row, int column);
    void OpenEdit(int row, int column);
    QRect EditorRect(int row, int column) const;
    void PlaceEditor(QWidget* editor, int row, int column);
    // Writes text to the cell when ValidateCell accepts it; `acted`: the person's edit,
    // reported with cellActed once written.
    void CommitText(int row, int column, QString text, bool acted);

    shellctl::CellEditorRules m_rules;
    std::map<int, std::map<int, QPointer<CListCtrlEnhDlg>>> m_dialogs;  // column -> row -> dialog
    QPointer<QLineEdit> m_edit;
    QPointer<QComboBox> m_combo;
    bool m_editOpen = false;
    bool m_comboOpen = false;
    int m_currentRow = -1;
    int m_currentColumn = -1;
};
