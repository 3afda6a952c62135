/*
 * Decides from a column's recorded kind and a cell's options how that cell is edited. The options
 * are kept by column first and then by row, and both maps are sparse, so a lookup that finds
 * nothing answers with a default instead of failing.
 */
#include "trawlmark/shell/controls/cellrules.h"

namespace shellctl {

ComboSetup ComboSetupFor(const CellOptions& options, const QString& cellText)
{
    ComboSetup setup;
    if (options.ReadOnly()) return setup;
    setup.open = true;
    setup.choicesOnly = options.ChoicesOnly();
    setup.choices = options.choices;
    if (setup.choicesOnly) {
        const int exact = static_cast<int>(options.choices.indexOf(cellText));
        // With choices A and B, the text "B" selects 1, while "b" matches nothing, as the
        // comparison is case-sensitive, and falls back to 0.
        setup.selected = exact >= 0 ? exact : (options.choices.isEmpty() ? -1 : 0);
    } else {
        setup.editText = cellText;
    }
    return setup;
}

int CellEditorRules::KindOf(int column) const
{
    const auto it = m_kinds.find(column);
    return it == m_kinds.end() ? EDITOR_NONE : it->second;
}

int CellEditorRules::EditorOf(int column) const
{
    const int kind = KindOf(column);
    return (kind == EDITOR_DIALOG || kind == EDITOR_COMBO || kind == EDITOR_EDIT) ? kind : EDITOR_NONE;
}

CellOptions CellEditorRules::OptionsOf(int row, int column) const
{
    // Uses find, since Options() would insert an entry and HasOptions would then report it.
    const auto col = m_options.find(column);
    if (col == m_options.end()) return {};
    const auto cell = col->second.find(row);
    return cell == col->second.end() ? CellOptions{} : cell->second;
}

bool CellEditorRules::HasOptions(int row, int column) const
{
    const auto col = m_options.find(column);
    return col != m_options.end() && col->second.count(row) != 0;
}

int CellEditorRules::SetCellItemList(int row, int column, const QStringList* list, std::uint32_t flags)
{
    if (KindOf(column) != EDITOR_COMBO) return -1;
    CellOptions& options = Options(row, column);
    if (list && list != &options.choices) options.choices = *list;
    options.flags = flags;
    return 0;
}

}  // namespace shellctl
