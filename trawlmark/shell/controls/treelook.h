// How one item of the device tree is drawn when it has a look of its own (a text colour,
// a font, or both), decided apart from the painting so that it can be checked directly.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <optional>

namespace shellctl {

// The colour value that stands for "the system's window-text colour".
constexpr std::uint32_t kDefaultTextColor = 0xFFFFFFFFu;

// One item's look: its text colour as 0x00BBGGRR (kDefaultTextColor for the window-text
// colour) and its font (none: the tree's own font).
struct ColorFont {
    std::uint32_t color = kDefaultTextColor;
    std::optional<QFont> font;
};

struct ItemLookInput {
    const ColorFont* entry = nullptr;  // the item's look, or null when it has none
    QFont treeFont;
    bool bold = false;                 // the item's bold state
    bool selected = false;
    bool dropHighlighted = false;
    bool treeHasFocus = false;
    QColor windowText;                 // the system's window-text colour
    QColor window;                     // the system's window colour
};

struct ItemLook {
    bool own = false;          // false: the tree draws the item its usual way
    QFont font;
    QColor text;
    QColor background;
};

// An item without a look, or one that is selected or drop-highlighted while the tree has
// the focus (so that the normal highlight shows), is drawn by the tree. Any other item with
// a look: its font (or the tree's), weight bold when the item is bold whatever the font
// says; its colour (or the window-text colour); on the window colour, so that a selected
// item of a tree without the focus shows its own colour.
ItemLook ResolveItemLook(const ItemLookInput& in);

}  // namespace shellctl
