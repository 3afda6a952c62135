/*
 * Runs in-place editing for a report list. A double-click goes through OnDblClick, which picks a
 * modal dialog, a combo box or an edit box by the column's kind and closes an open in-place editor
 * before opening another. The edit box and the combo box share one pair of current row and column,
 * so the old editor must be closed before the new one overwrites that pair. Enter, Escape, focus
 * coming back to the list and changing rows all end in EndEditText or EndEditCombo, and these two
 * write through CommitText.
 */
#include "trawlmark/shell/controls/listctrlenh.h"

#include "uikit/acted.h"

#include "uikit/controlid.h"
#include "uikit/messagebox.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>


CListCtrlEnhDlg::CListCtrlEnhDlg(QWidget* parent) : uikit::Dialog(parent) {}

CListCtrlEnhDlg::~CListCtrlEnhDlg() = default;

void CListCtrlEnhDlg::PrepareRun(const QString& cellText)
{
    // Set before OnInitDialog, because that is where a derived dialog shows the text.
    m_cellText = cellText;
    uikit::ForgetActs(this);  // what was done in the run for another cell is not this one's
    if (IsInitialised()) OnInitDialog();  // the first run initialises through RunModal
}

CListCtrlEnh::CListCtrlEnh(QWidget* parent) : ReportList(parent) {}

CListCtrlEnh::~CListCtrlEnh()
{
    // The editors go now, while this object can still receive what their removal sends.
    m_editOpen = m_comboOpen = false;
    // With both flags already false, a focusInEvent raised by these deletions finds no open editor
    // and commits nothing. A QPointer without an editor yields null, which delete ignores.
    delete m_edit.data();
    delete m_combo.data();
}

int CListCtrlEnh::InsertColumn(int column, const QString& heading, int format, int width, int subItem, int editorKind)
{
    (void)subItem;  // a column's cells are its own sub-items here
    const int index = ReportList::InsertColumn(column, heading, format, width);
    if (index == column) m_rules.SetColumnKind(column, editorKind);
    return index;
}

int CListCtrlEnh::SetCellItemList(int row, int column, const QStringList* list, std::uint32_t flags)
{
    return m_rules.SetCellItemList(row, column, list, flags);
}

int CListCtrlEnh::SetCellDialog(int row, int column, CListCtrlEnhDlg* dialog)
{
    if (m_rules.KindOf(column) != KIND_DIALOG) return -1;
    // Held as a QPointer, so a dialog its owner deletes later reads as null and OpenDialog then
    // does nothing.
    m_dialogs[column][row] = dialog;
    return 0;
}

int CListCtrlEnh::SetColumnDialog(int row, CListCtrlEnhDlg* dialog)
{
    int result = -1;
    // Offers the dialog to every column and lets SetCellDialog turn down the unsuitable ones. With
    // column kinds 3, 1, 2 the answers are -1, 0, -1 and the result is 0; several dialog columns
    // would share the one dialog.
    for (int column = 0; column < columnCount(); ++column)
        if (SetCellDialog(row, column, dialog) == 0) result = 0;
    return result;
}

int CListCtrlEnh::ValidateCell(int column, QString& text)
{
    (void)column;
    (void)text;
    return 1;
}

void CListCtrlEnh::CommitText(int row, int column, QString text, bool acted)
{
    // The text is a copy that ValidateCell may alter, and the altered copy is what gets written.
    // On refusal the cell keeps its old text and no signal goes out.
    if (!shellctl::ValidationAccepts(ValidateCell(column, text))) return;
    SetItemText(row, column, text);
    if (acted) emit cellActed(row, column);
}

QRect CListCtrlEnh::EditorRect(int row, int column) const
{
    const QRect cell = visualRect(model()->index(row, column));
    // One pixel is left free on each side: a cell at (100, 40) that is 80 wide and 20 high gives
    // an editor at (101, 41) of 78 by 18. These are viewport coordinates, so the editors must be
    // children of viewport().
    return QRect(cell.left() + 1, cell.top() + 1, columnWidth(column) - 2, cell.height() - 2);
}

void CListCtrlEnh::PlaceEditor(QWidget* editor, int row, int column)
{
    editor->setFont(font());
    editor->setGeometry(EditorRect(row, column));
    editor->installEventFilter(this);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void CListCtrlEnh::OpenEdit(int row, int column)
{
    auto* edit = new QLineEdit(viewport());
    uikit::SetControlId(edit, IDC_CELL_EDIT);
    edit->setFrame(false);
    QString text = GetItemText(row, column);
    // The check also runs on opening, so the box may start with a changed text, or empty when the
    // text is refused. The cell itself is not touched here.
    if (shellctl::ValidationAccepts(ValidateCell(column, text))) edit->setText(text);
    m_edit = edit;
    PlaceEditor(edit, row, column);
    edit->end(false);  // the caret after the last character, in view
    m_currentRow = row;
    m_currentColumn = column;
    // Raised only after placing: until then EndEditText returns at once, so focus changes during
    // PlaceEditor cannot close a box whose cell is not recorded yet.
    m_editOpen = true;
}

void CListCtrlEnh::OpenCombo(int row, int column)
{
    const shellctl::ComboSetup setup = shellctl::ComboSetupFor(m_rules.Options(row, column), GetItemText(row, column));
    if (!setup.open) return;
    auto* combo = new QComboBox(viewport());
    uikit::SetControlId(combo, IDC_CELL_COMBO);
    combo->setEditable(!setup.choicesOnly);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(setup.choices);
    if (setup.choicesOnly) {
        combo->setCurrentIndex(setup.selected);
    } else {
        // Adding items to an empty combo box selects the first one. Clearing the selection also
        // clears the edit text, so the cell's own text has to be set afterwards.
        combo->setCurrentIndex(-1);
        combo->setEditText(setup.editText);
        // The inner line edit is watched too, since eventFilter accepts Enter and Escape from
        // either widget.
        combo->lineEdit()->installEventFilter(this);
    }
    m_combo = combo;
    PlaceEditor(combo, row, column);
    m_currentRow = row;
    m_currentColumn = column;
    m_comboOpen = true;
    combo->showPopup();
}

void CListCtrlEnh::OpenDialog(int row, int column)
{
    const auto col = m_dialogs.find(column);
    if (col == m_dialogs.end()) return;
    const auto cell = col->second.find(row);
    if (cell == col->second.end() || !cell->second) return;
    CListCtrlEnhDlg* dialog = cell->second;
    dialog->PrepareRun(GetItemText(row, column));
    if (uikit::RunModal(*dialog) != uikit::IDOK) return;
    SetItemText(row, column, dialog->GetCellText());
    if (uikit::Acted(dialog)) emit cellActed(row, column);
}

void CListCtrlEnh::EndEditText(bool commit)
{
    if (!m_editOpen) return;
    // Closed first: taking the focus away below brings the focus back to the list.
    m_editOpen = false;
    // The local pointer keeps the box reachable while m_edit is already null, so neither
    // eventFilter nor a nested call takes it for an open editor.
    QLineEdit* edit = m_edit;
    m_edit = nullptr;
    if (!edit) return;
    if (commit) CommitText(m_currentRow, m_currentColumn, edit->text(), uikit::Acted(edit));
    edit->removeEventFilter(this);
    edit->hide();
    edit->deleteLater();  // the key that closed it may still be on its way through it
}

void CListCtrlEnh::EndEditCombo(bool commit)
{
    if (!m_comboOpen) return;
    m_comboOpen = false;
    QComboBox* combo = m_combo;
    m_combo = nullptr;
    if (!combo) return;
    combo->hidePopup();
    if (commit) {
        // A drop-down list writes its selected choice; an editable combo writes its text.
        const bool choicesOnly = m_rules.OptionsOf(m_currentRow, m_currentColumn).ChoicesOnly();
        // With nothing selected in a drop-down list the index is -1 and currentText() is empty;
        // writing that would wipe the cell.
        if (!choicesOnly || combo->currentIndex() >= 0)
            CommitText(m_currentRow, m_currentColumn, combo->currentText(), uikit::Acted(combo));
    }
    combo->removeEventFilter(this);
    if (combo->lineEdit()) combo->lineEdit()->removeEventFilter(this);
    combo->hide();
    combo->deleteLater();
}

void CListCtrlEnh::OnDblClick(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (row < 0) {
        EndEditText(true);
        EndEditCombo(true);
        return;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) return;
    switch (m_rules.KindOf(column)) {
    case KIND_DIALOG:
        // A pending edit is written to its own cell before the dialog reads its text and takes
        // over.
        EndEditText(true);
        EndEditCombo(true);
        OpenDialog(row, column);
        break;
    case KIND_COMBO:
        EndEditText(true);
        // A second double-click on the cell being edited only returns the focus, so what was
        // entered so far is kept.
        if (m_comboOpen && m_currentRow == row && m_currentColumn == column) {
            if (m_combo) m_combo->setFocus(Qt::OtherFocusReason);
        } else {
            EndEditCombo(true);
            OpenCombo(row, column);
        }
        break;
    case KIND_EDIT:
        EndEditCombo(true);
        if (m_editOpen && m_currentRow == row && m_currentColumn == column) {
            if (m_edit) m_edit->setFocus(Qt::OtherFocusReason);
        } else {
            EndEditText(true);
            OpenEdit(row, column);
        }
        // A read-only cell still gets its box, but disabled, so it takes no typing.
        if (m_edit && m_rules.Options(row, column).ReadOnly()) m_edit->setEnabled(false);
        break;
    default:
        break;
    }
}

void CListCtrlEnh::mouseDoubleClickEvent(QMouseEvent* event)
{
    ReportList::mouseDoubleClickEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Empty space below the rows gives row -1, which makes OnDblClick commit and close.
    OnDblClick(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : columnAt(pos.x()),
               event->modifiers());
}

void CListCtrlEnh::focusInEvent(QFocusEvent* event)
{
    ReportList::focusInEvent(event);
    if (m_editOpen)
        EndEditText(true);
    else
        EndEditCombo(true);
}

bool CListCtrlEnh::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter || key == Qt::Key_Escape) {
            const bool inEdit = m_edit && watched == m_edit;
            const bool inCombo = m_combo && (watched == m_combo || watched == m_combo->lineEdit());
            if (inEdit) {
                // Enter passes true and commits, Escape passes false and discards. Returning true
                // swallows the key, so it cannot also trigger the surrounding dialog's OK or
                // Cancel.
                EndEditText(enter);
                return true;
            }
            if (inCombo) {
                EndEditCombo(enter);
                return true;
            }
        }
    }
    return ReportList::eventFilter(watched, event);
}

// Has to run before the rows change: m_currentRow is a plain number that is not adjusted, so a
// later commit could write to another row's cell.
void CListCtrlEnh::OnRowsAboutToChange(bool rowsRemovedOrInserted)
{
    // Rows that move keep their edit (it is written where it belongs before they move);
    // rows that go or shift lose it, since its cell may no longer be the one it was opened on.
    EndEditText(!rowsRemovedOrInserted);
    EndEditCombo(!rowsRemovedOrInserted);
}
