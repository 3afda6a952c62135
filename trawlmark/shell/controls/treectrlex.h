// CTreeCtrlEx: the device tree, a tree whose items can each have their own text colour and
// font. Items without a look of their own are drawn the tree's usual way; a selected item
// keeps the normal highlight while the tree has the focus and shows its own colour on the
// window colour otherwise. Labels are never edited in place.
#pragma once

#include "trawlmark/shell/controls/treelook.h"

#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <unordered_map>

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    using Color_Font = shellctl::ColorFont;

    // The item data role that holds an item's bold state.
    static constexpr int BoldRole = Qt::UserRole + 0x7B0;

    explicit CTreeCtrlEx(QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;

    // Stores the item's font (none: the tree's own font), keeping the item's colour when it
    // has a look already, else with the window-text colour.
    void SetItemFont(QTreeWidgetItem* item, const std::optional<QFont>& font);
    // Stores the item's text colour (0x00BBGGRR; 0xFFFFFFFF for the window-text colour),
    // keeping its font when it has a look already, else with the tree's font.
    void SetItemColor(QTreeWidgetItem* item, std::uint32_t colorRef);
    // The item's look, or null when it has none.
    const Color_Font* GetItemLook(const QTreeWidgetItem* item) const;
    std::size_t GetLookCount() const { return m_looks.size(); }

    // The bold state of an item: drawn with weight 700 whatever its font says.
    static void SetItemBold(QTreeWidgetItem* item, bool bold);
    static bool IsItemBold(const QTreeWidgetItem* item);

    // How the item is drawn now (whether selected, whether the tree has the focus).
    shellctl::ItemLook LookOf(const QTreeWidgetItem* item) const;

private:
    friend class TreeLookDelegate;
    shellctl::ItemLook LookAt(const QModelIndex& index, bool selected) const;
    void ForgetItems(const QModelIndex& parent, int first, int last);
    void ForgetItem(QTreeWidgetItem* item);

    // Looks of items that no longer exist are dropped, so that a new item created where a
    // deleted one lived never inherits its look.
    std::unordered_map<const QTreeWidgetItem*, Color_Font> m_looks;
};
