// The main window's tree read back as a test sees it: every device item (third level:
// family, product, device) by its text; and a click on an item as a user makes it.
#pragma once

#include <map>

#include <QString>
#include <QTest>
#include <QTreeWidget>

namespace uitest {

inline std::map<QString, QTreeWidgetItem*> DeviceItems(QTreeWidget* tree)
{
    std::map<QString, QTreeWidgetItem*> items;
    for (int f = 0; f < tree->topLevelItemCount(); ++f)
        for (int p = 0; p < tree->topLevelItem(f)->childCount(); ++p)
            for (int d = 0; d < tree->topLevelItem(f)->child(p)->childCount(); ++d) {
                QTreeWidgetItem* item = tree->topLevelItem(f)->child(p)->child(d);
                items[item->text(0)] = item;
            }
    return items;
}

// A left click on the item's row, scrolled into view first.
inline void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
}

}  // namespace uitest
