// The rules of in-place cell editing in an editable report list: which editor a column
// uses, the per-cell choices and flags of drop-list cells, how a drop list is filled when it
// opens, and which answers of the owner's validation accept a text.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

namespace shellctl {

// The editor of a column. Any other value (or none) leaves the column not editable.
enum EditorKind : int {
    EDITOR_NONE = 0,
    EDITOR_DIALOG = 1,  // a modal dialog registered per cell
    EDITOR_COMBO = 2,   // a drop-down combo box with per-cell choices
    EDITOR_EDIT = 3,    // an edit box
};

// The choices and flags of one cell.
struct CellOptions {
    enum : std::uint32_t {
        CHOICES_ONLY = 0x1,  // the combo box is a drop-down list: its text cannot be typed
        READ_ONLY = 0x2,     // no combo box opens; an edit box opens disabled
    };

    QStringList choices;     // offered in this order
    std::uint32_t flags = 0;

    bool ChoicesOnly() const { return (flags & CHOICES_ONLY) != 0; }
    bool ReadOnly() const { return (flags & READ_ONLY) != 0; }
};

// How a combo box opens on a cell.
struct ComboSetup {
    bool open = false;         // false: a read-only cell opens no combo box
    bool choicesOnly = false;  // a drop-down list rather than an editable combo
    QStringList choices;
    int selected = -1;         // the choice selected at opening (choices-only), or -1
    QString editText;          // the text put into the edit field (editable combos)
};

// A choices-only cell selects the choice equal to its text (exactly), or the first choice
// when none is; an editable one shows the cell's text as typed.
ComboSetup ComboSetupFor(const CellOptions& options, const QString& cellText);

// The owner's validation answers 0 or 1 to accept a text; any other value refuses it.
inline bool ValidationAccepts(int answer) { return answer == 0 || answer == 1; }

// The column kinds and cell options of one list.
class CellEditorRules {
public:
    void SetColumnKind(int column, int kind) { m_kinds[column] = kind; }
    // The column's kind as recorded (EDITOR_NONE when none was).
    int KindOf(int column) const;
    // The kind, or EDITOR_NONE when the recorded value names no editor.
    int EditorOf(int column) const;

    // The cell's options; looking a cell up creates an empty entry when there is none.
    CellOptions& Options(int row, int column) { return m_options[column][row]; }
    // The cell's options without creating an entry (empty options when there is none).
    CellOptions OptionsOf(int row, int column) const;
    bool HasOptions(int row, int column) const;

    // Only on a combo column (else -1, nothing stored): the cell's choices become a copy of
    // the list unless it is null or is the cell's own stored list; the flags are set in any case.
    int SetCellItemList(int row, int column, const QStringList* list, std::uint32_t flags);

private:
    std::map<int, int> m_kinds;
    std::map<int, std::map<int, CellOptions>> m_options;
};

}  // namespace shellctl
