/*
 * Checks that a tree control can give single items their own colour and font, and that these looks
 * are stored, painted and dropped correctly. TreeHost shows a small tree with one group and two
 * children of equal text, and counts pixels near a colour in an item's row. The tests set a look
 * on an item, read it back as stored or as resolved for drawing, and in two tests confirm the
 * result in a grabbed image. Focus and selection decide whether an item's own look applies.
 */
#include "gui_app.h"

#include "trawlmark/shell/controls/treectrlex.h"

#include <QLineEdit>
#include <QTest>

namespace {

struct TreeHost {
    CTreeCtrlEx tree;
    QTreeWidgetItem* group;
    QTreeWidgetItem* red;
    QTreeWidgetItem* plain;
    TreeHost()
    {
        group = new QTreeWidgetItem(&tree, QStringList{"Master Clocks"});
        // Both children have the same wide text, so a difference in red pixels comes from the look
        // and not from the letters.
        red = new QTreeWidgetItem(group, QStringList{"MMMMMMMMMMMMMMMM"});
        plain = new QTreeWidgetItem(group, QStringList{"MMMMMMMMMMMMMMMM"});
        tree.expandAll();
        tree.resize(300, 200);
        tree.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    // Pixels of the item's row that are close to the colour.
    int PixelsNear(QTreeWidgetItem* item, const QColor& color)
    {
        // Delivers pending events first, so the grab follows any update the test has caused.
        QCoreApplication::processEvents();
        const QImage image = tree.viewport()->grab().toImage();
        // Clipped to the image, since a row may reach past the viewport and pixelColor needs valid
        // coordinates.
        const QRect row = tree.visualItemRect(item).intersected(image.rect());
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The tolerance lets in slightly blended glyph edges: for pure red, red must be at
                // least 216 and green and blue at most 39.
                if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                    std::abs(c.blue() - color.blue()) < 40)
                    ++count;
            }
        return count;
    }
};

TEST(TreeCtrlEx, ColourAndFontAreKeptApart)
{
    TreeHost host;
    QFont courier("Courier", 14);

    // Colours are given with red in the lowest byte, so 0x0000FF is red and reads back as
    // QColor(255, 0, 0) in the drawing tests.
    host.tree.SetItemColor(host.red, 0x0000FF);
    const CTreeCtrlEx::Color_Font* look = host.tree.GetItemLook(host.red);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->color, 0x0000FFu);
    EXPECT_FALSE(look->font.has_value());  // the tree's font

    host.tree.SetItemFont(host.red, courier);
    look = host.tree.GetItemLook(host.red);
    EXPECT_EQ(look->color, 0x0000FFu);  // kept
    ASSERT_TRUE(look->font.has_value());
    EXPECT_EQ(look->font->family(), "Courier");

    host.tree.SetItemFont(host.plain, courier);
    EXPECT_EQ(host.tree.GetItemLook(host.plain)->color, shellctl::kDefaultTextColor);
    host.tree.SetItemColor(host.plain, 0x00FF00);
    EXPECT_EQ(host.tree.GetItemLook(host.plain)->font->family(), "Courier");  // kept

    // An item that was never given a colour or font has no entry at all, not a default one.
    EXPECT_EQ(host.tree.GetItemLook(host.group), nullptr);
}

TEST(TreeCtrlEx, ItemsAreDrawnInTheirOwnLooks)
{
    TreeHost host;
    host.tree.SetItemColor(host.red, 0x0000FF);  // red
    CTreeCtrlEx::SetItemBold(host.red, true);

    shellctl::ItemLook look = host.tree.LookOf(host.red);
    ASSERT_TRUE(look.own);
    EXPECT_EQ(look.text, QColor(255, 0, 0));
    EXPECT_EQ(look.font.family(), host.tree.font().family());
    EXPECT_EQ(look.font.weight(), QFont::Bold);
    EXPECT_FALSE(host.tree.LookOf(host.plain).own);

    EXPECT_GT(host.PixelsNear(host.red, Qt::red), 0);
    EXPECT_EQ(host.PixelsNear(host.plain, Qt::red), 0);
}

TEST(TreeCtrlEx, SelectedItemShowsItsColourOnlyWithoutTheFocus)
{
    TreeHost host;
    host.tree.SetItemColor(host.red, 0x0000FF);
    host.red->setSelected(true);

    host.tree.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.tree));
    host.tree.setFocus();
    ASSERT_TRUE(host.tree.hasFocus());
    EXPECT_FALSE(host.tree.LookOf(host.red).own);  // the usual highlight

    host.tree.clearFocus();
    ASSERT_FALSE(host.tree.hasFocus());
    const shellctl::ItemLook look = host.tree.LookOf(host.red);
    ASSERT_TRUE(look.own);
    EXPECT_EQ(look.text, QColor(255, 0, 0));
    // The background is the normal base colour instead of the selection highlight.
    EXPECT_EQ(look.background, host.tree.palette().color(QPalette::Base));
    EXPECT_GT(host.PixelsNear(host.red, Qt::red), 0);
}

TEST(TreeCtrlEx, LabelsAreNeverEdited)
{
    TreeHost host;
    // Makes the item itself editable, so that only the tree's edit triggers can keep the editor
    // from opening.
    host.red->setFlags(host.red->flags() | Qt::ItemIsEditable);
    host.tree.setCurrentItem(host.red);
    QTest::keyClick(host.tree.viewport(), Qt::Key_F2);
    QTest::mouseDClick(host.tree.viewport(), Qt::LeftButton, Qt::NoModifier, host.tree.visualItemRect(host.red).center());
    EXPECT_EQ(host.tree.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(host.tree.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(TreeCtrlEx, LooksOfRemovedItemsAreDropped)
{
    TreeHost host;
    host.tree.SetItemColor(host.red, 0x0000FF);
    host.tree.SetItemColor(host.group, 0x00FF00);
    EXPECT_EQ(host.tree.GetLookCount(), 2u);
    // Deleting an item directly must drop its look as well. host.red dangles from here on.
    delete host.red;
    EXPECT_EQ(host.tree.GetLookCount(), 1u);
    host.tree.clear();
    EXPECT_EQ(host.tree.GetLookCount(), 0u);
}

}  // namespace
