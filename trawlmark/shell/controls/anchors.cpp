#include "trawlmark/shell/controls/anchors.h"

namespace shellctl {

int ShareOf(int delta, double share)
{
    // A conversion to int truncates toward zero, which is the rounding the layout relies on.
    return static_cast<int>(static_cast<double>(delta) * share);
}

AnchorRect PlaceAnchor(const AnchorRect& recorded, const AnchorShares& shares, int dx, int dy)
{
    const int moveX = ShareOf(dx, shares.xMove);
    const int moveY = ShareOf(dy, shares.yMove);
    AnchorRect placed{recorded.left + moveX, recorded.top + moveY, recorded.right + moveX, recorded.bottom + moveY};
    placed.right += ShareOf(dx, shares.xSize);
    placed.bottom += ShareOf(dy, shares.ySize);
    return placed;
}

}  // namespace shellctl
