#include "trawlmark/shell/controls/treectrlex.h"

#include <QPalette>
#include <QStyledItemDelegate>

// Applies each item's look to the options the tree paints it with.
class TreeLookDelegate : public QStyledItemDelegate {
public:
    explicit TreeLookDelegate(CTreeCtrlEx* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state.testFlag(QStyle::State_Selected);
        const shellctl::ItemLook look = m_tree->LookAt(index, selected);
        if (!look.own) {
            if (index.data(CTreeCtrlEx::BoldRole).toBool()) {
                option->font.setWeight(QFont::Bold);
                option->fontMetrics = QFontMetrics(option->font);
            }
            return;
        }
        option->font = look.font;
        option->fontMetrics = QFontMetrics(look.font);
        option->palette.setColor(QPalette::Text, look.text);
        if (selected) {
            // The selection of a tree without the focus: the row keeps the one inactive
            // highlight the tree paints, with the item's own colour on it.
            option->palette.setColor(QPalette::HighlightedText, look.text);
            return;
        }
        option->backgroundBrush = look.background;
    }

private:
    CTreeCtrlEx* m_tree;
};

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHeaderHidden(true);
    setItemDelegate(new TreeLookDelegate(this));
    // The selection stays shown without the focus, in a quiet highlight on which the
    // items' own colours stay readable.
    QPalette quiet = palette();
    quiet.setColor(QPalette::Inactive, QPalette::Highlight, quiet.color(QPalette::Active, QPalette::Button).darker(110));
    quiet.setColor(QPalette::Inactive, QPalette::HighlightedText, quiet.color(QPalette::Active, QPalette::ButtonText));
    setPalette(quiet);
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parentIndex, int first, int last) { ForgetItems(parentIndex, first, last); });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_looks.clear(); });
}

CTreeCtrlEx::~CTreeCtrlEx()
{
    // The items go after this body; their removal must not reach the map.
    disconnect(model(), nullptr, this, nullptr);
}

void CTreeCtrlEx::SetItemFont(QTreeWidgetItem* item, const std::optional<QFont>& font)
{
    if (!item) return;
    m_looks[item].font = font;  // a new entry starts with the window-text colour
    viewport()->update();
}

void CTreeCtrlEx::SetItemColor(QTreeWidgetItem* item, std::uint32_t colorRef)
{
    if (!item) return;
    m_looks[item].color = colorRef;  // a new entry starts with the tree's font
    viewport()->update();
}

const CTreeCtrlEx::Color_Font* CTreeCtrlEx::GetItemLook(const QTreeWidgetItem* item) const
{
    const auto it = m_looks.find(item);
    return it == m_looks.end() ? nullptr : &it->second;
}

void CTreeCtrlEx::SetItemBold(QTreeWidgetItem* item, bool bold)
{
    if (item) item->setData(0, BoldRole, bold);
}

bool CTreeCtrlEx::IsItemBold(const QTreeWidgetItem* item)
{
    return item && item->data(0, BoldRole).toBool();
}

shellctl::ItemLook CTreeCtrlEx::LookOf(const QTreeWidgetItem* item) const
{
    if (!item) return {};
    const QModelIndex index = indexFromItem(item);
    return LookAt(index, item->isSelected());
}

shellctl::ItemLook CTreeCtrlEx::LookAt(const QModelIndex& index, bool selected) const
{
    shellctl::ItemLookInput in;
    in.entry = GetItemLook(itemFromIndex(index));
    in.treeFont = font();
    in.bold = index.data(BoldRole).toBool();
    in.selected = selected;
    in.treeHasFocus = hasFocus();
    in.windowText = palette().color(QPalette::Text);
    in.window = palette().color(QPalette::Base);
    return shellctl::ResolveItemLook(in);
}

void CTreeCtrlEx::ForgetItems(const QModelIndex& parentIndex, int first, int last)
{
    for (int row = first; row <= last; ++row) ForgetItem(itemFromIndex(model()->index(row, 0, parentIndex)));
}

void CTreeCtrlEx::ForgetItem(QTreeWidgetItem* item)
{
    if (!item || m_looks.empty()) return;
    m_looks.erase(item);
    for (int i = 0; i < item->childCount(); ++i) ForgetItem(item->child(i));
}
