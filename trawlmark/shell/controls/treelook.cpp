/*
 * Chooses an item's font and colours purely from the values passed in, reading no widget.
 */
#include "trawlmark/shell/controls/treelook.h"

#include "uikit/color.h"

namespace shellctl {

ItemLook ResolveItemLook(const ItemLookInput& in)
{
    ItemLook look;
    if (!in.entry) return look;
    // own is still false here, so the delegate ignores the unset font and colours.
    if ((in.selected || in.dropHighlighted) && in.treeHasFocus) return look;
    look.own = true;
    look.font = in.entry->font ? *in.entry->font : in.treeFont;
    if (in.bold) look.font.setWeight(QFont::Bold);  // weight 700
    look.text = in.entry->color == kDefaultTextColor ? in.windowText : uikit::FromColorRef(in.entry->color);
    look.background = in.window;
    return look;
}

}  // namespace shellctl
