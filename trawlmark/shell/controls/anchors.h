// Where an anchored control of a resizable dialog goes when the dialog's client area has
// changed size. Each anchor moves and grows by fixed shares of the change, always counted
// from the rectangle recorded when the anchor was added, so sizing back and forth returns
// every control exactly to its place.
#pragma once

namespace shellctl {

// A rectangle in client coordinates, right and bottom exclusive (width = right - left).
struct AnchorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

// The four shares of an anchor, as fractions (a percentage divided by 100): how far the
// control moves right and down, and how much wider and taller it gets, per pixel of change.
struct AnchorShares {
    double xMove = 0.0;
    double yMove = 0.0;
    double xSize = 0.0;
    double ySize = 0.0;

    static AnchorShares FromPercent(double xMovePct, double yMovePct, double xSizePct, double ySizePct)
    {
        return {xMovePct / 100.0, yMovePct / 100.0, xSizePct / 100.0, ySizePct / 100.0};
    }
};

// The product of a change and a share, truncated toward zero (a 3-pixel change at 50 % is 1,
// a -3-pixel change at 50 % is -1).
int ShareOf(int delta, double share);

// The recorded rectangle shifted by dx * xMove and dy * yMove, then its right edge pushed by
// dx * xSize and its bottom edge by dy * ySize; each product truncated on its own.
// dx and dy are the new client width and height minus those when the dialog opened.
AnchorRect PlaceAnchor(const AnchorRect& recorded, const AnchorShares& shares, int dx, int dy);

}  // namespace shellctl
