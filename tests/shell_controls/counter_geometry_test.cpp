// What the counter and bar controls draw: stroke units, digit advances, strokes, the
// colours of unlit segments and of the shaded bar, the bar's length, and mouse editing.
#include "trawlmark/shell/controls/countergeometry.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using namespace shellctl;

TEST(StaticCounterGeometry, ColonTimeAtHeight50)
{
    const CounterMetrics m = StaticCounterMetrics(50, false, 10);
    EXPECT_EQ(m.t, 3);
    EXPECT_EQ(m.w, 17);
    // Digit, digit (+w+4t = 29), colon (+t+w = 20), digit after it (+w+1 = 18), digit (+29).
    EXPECT_EQ(StaticCounterPositions("12:34", m), (std::vector<int>{0, 29, 49, 67, 96}));
    // The bar takes (bar height - 2) from the height the digits get.
    const CounterMetrics withBar = StaticCounterMetrics(58, true, 10);
    // 58 - (10 - 2) leaves 50 for the digits, the height used above, so t and w must come out the
    // same.
    EXPECT_EQ(withBar.t, 3);
    EXPECT_EQ(withBar.w, 17);
    // A tiny control still draws with strokes of 1.
    const CounterMetrics tiny = StaticCounterMetrics(2, false, 10);
    EXPECT_EQ(tiny.t, 1);
    EXPECT_EQ(tiny.w, 1);
}

TEST(StaticCounterGeometry, StrokesOfAOneAndAColon)
{
    const CounterMetrics m = StaticCounterMetrics(50, false, 10);
    // "1" lights b and c only, at x = 0: c = 5, d = 2.
    const std::vector<CounterShape> one = StaticCounterShapes("1", m, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].lit);
    // Both uprights lean: x drops by 2 over the 14 rows of each stroke, with 1 more between them,
    // from 25 at the top to 20 at the foot.
    EXPECT_EQ(one[0].lines, (std::vector<SegLine>{{25, 9, 23, 23}, {22, 29, 20, 43}}));
    // The colon's two short strokes, at x = 0 (w / 2.5 = 6.8).
    const std::vector<CounterShape> colon = StaticCounterShapes(":", m, true);
    ASSERT_EQ(colon.size(), 1u) << "a colon gets no unlit digit";
    EXPECT_EQ(colon[0].lines, (std::vector<SegLine>{{14, 17, 14, 17}, {12, 37, 12, 37}}));
}

TEST(StaticCounterGeometry, PaddedBlanksShowUnlitDigits)
{
    const std::string text = PadCounterText("42", 6);
    EXPECT_EQ(text, "    42");
    EXPECT_EQ(PadCounterText(std::string(50, '8'), 60).size(), 50u) << "padding stops at 40";
    const CounterMetrics m = StaticCounterMetrics(50, false, 10);
    const std::vector<CounterShape> shapes = StaticCounterShapes(text, m, true);
    // Six unlit digits of seven strokes, then the lit strokes of 4 and 2.
    ASSERT_EQ(shapes.size(), 8u);
    // Shapes follow the order of the characters, a digit's unlit shape before its lit one: the
    // four blanks take 0 to 3, the 4 takes 4 and 5, the 2 takes 6 and 7. A blank has no lit shape.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(shapes[i].lit);
        EXPECT_EQ(shapes[i].lines.size(), 7u);
    }
    EXPECT_TRUE(shapes[5].lit);
    EXPECT_EQ(shapes[5].lines.size(), 4u) << "4 lights b, c, f, g";
    EXPECT_EQ(shapes[7].lines.size(), 5u) << "2 lights a, b, d, e, g";
    EXPECT_TRUE(StaticCounterShapes("    ", m, false).empty()) << "blanks without draw-unlit draw nothing";
}

TEST(CounterColors, UnlitIsAThirdOfEachChannel)
{
    // Channel by channel with the fraction dropped: 0x64 = 100 gives 33 = 0x21, and 0xFF = 255
    // gives 85 = 0x55.
    EXPECT_EQ(UnlitColor(0x64FF64), 0x215521u);
    EXPECT_EQ(UnlitColor(0x0000FF), 0x000055u);
}

TEST(CounterColors, BarColoursFromTheBase)
{
    // The light shades add 51, 102 and 153 to each channel of the base: green 0x64 becomes 0x97,
    // 0xCA and 0xFD. Dark 1 takes 51 off, 100 - 51 = 49 = 0x31; 49 is too little to take off
    // another 51, so dark 2 stays there. The zero channels stay 0 for the same reason.
    const BarColors c = ComputeBarColors(0x006400, 0x000000, 0xA0A0A0);
    EXPECT_EQ(c.light1, 0x339733u);
    EXPECT_EQ(c.light2, 0x66CA66u);
    EXPECT_EQ(c.light3, 0x99FD99u);
    EXPECT_EQ(c.dark1, 0x003100u);
    EXPECT_EQ(c.dark2, 0x003100u) << "a channel below 51 keeps its value";
    EXPECT_EQ(c.midpoint, 0x505050u);
    // 0x40 - 0x0F = 49, half of it is 24, and 15 + 24 = 39 = 0x27.
    EXPECT_EQ(ComputeBarColors(0x006400, 0x0F0F0F, 0x404040).midpoint, 0x272727u) << "the difference halved downwards";
}

TEST(CounterBar, LengthFollowsTheValueAndAnEmptyRangeDrawsNothing)
{
    EXPECT_EQ(CounterBarRight(0, 200, 50, 0, 100), 100);
    EXPECT_EQ(CounterBarRight(10, 200, 0, 0, 100), 10);
    // The size of the range is 10, but the distance from the minimum is 5 - 10 = -5, so the bar
    // ends at 200 * -5 / 10 = -100, left of its start.
    EXPECT_EQ(CounterBarRight(0, 200, 5, 10, 0), -100) << "a reversed range counts by its size";
    // With minimum equal to maximum there is no range to divide by, so the answer is no position
    // at all rather than 0.
    EXPECT_EQ(CounterBarRight(0, 200, 7, 7, 7), std::nullopt);
    EXPECT_TRUE(BarPaintOps(5, 0, 5, 10, ComputeBarColors(0x006400, 0, 0)).empty());
    const std::vector<BarOp> ops = BarPaintOps(0, 0, 50, 10, ComputeBarColors(0x006400, 0, 0));
    ASSERT_FALSE(ops.empty());
    // Later operations paint over earlier ones, so the fill of the full rectangle comes first. The
    // shadow line, one column past the right edge at 50, comes last.
    EXPECT_EQ(ops.front(), (BarOp{BarOp::Fill, 0x99FD99, {0, 0, 50, 10}}));
    EXPECT_EQ(ops.back(), (BarOp{BarOp::Line, 0, {51, 0, 51, 10}})) << "button shadow right of the bar";
}

struct FormatCase {
    const char* name;
    const char* format;
    double value;
    bool real;
    const char* text;
};

class CounterFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CounterFormat, HandsTheValueOverAsTheFormatAsks)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatCounterValue(c.format, c.value, c.real), c.text);
}

// The directive must fit the one number passed: "%s" would read it as a pointer and "%d%d" would
// read a second argument that is not there. Both fall back to the plain number. The mode does not
// override the format either: "%.3d" in real mode still prints a whole number.
INSTANTIATE_TEST_SUITE_P(Cases, CounterFormat,
                         ::testing::Values(FormatCase{"default_three_digits", "%.3d", 1, false, "001"},
                                           FormatCase{"integer_truncated", "%.3d", 12.9, false, "012"},
                                           FormatCase{"real", "%5.2f", 3.14159, true, " 3.14"},
                                           FormatCase{"integer_format_in_real_mode", "%.3d", 2.5, true, "002"},
                                           FormatCase{"string_directive_refused", "%s", 7, false, "7"},
                                           FormatCase{"two_directives_refused", "%d%d", 7, false, "7"}),
                         testcases::CaseName<FormatCase>);

TEST(CounterMouse, ClickStepsDragMovesWithinTheRange)
{
    CounterDrag drag;
    ASSERT_TRUE(drag.Press(CounterDrag::Left, 10));
    // A press and release without a move is a click: left steps down by 1, right steps up by 1,
    // and the result is held within the range.
    EXPECT_EQ(drag.Release(0, 0, 100, false), 0.0) << "left click at 0 keeps 0";
    ASSERT_TRUE(drag.Press(CounterDrag::Right, 10));
    EXPECT_EQ(drag.Release(0, 0, 100, false), 1.0);
    ASSERT_TRUE(drag.Press(CounterDrag::Right, 10));
    EXPECT_DOUBLE_EQ(*drag.Release(0.5, 0, 1, true), 0.51) << "a hundredth in real mode";

    ASSERT_TRUE(drag.Press(CounterDrag::Left, 10));
    EXPECT_FALSE(drag.Press(CounterDrag::Right, 10)) << "one drag at a time";
    // The left button moves one unit per pixel: 50 + (40 - 10) = 80. The refused right press has
    // not changed the button, or this would move by hundredths.
    EXPECT_EQ(drag.Move(40, 50, 0, 100), 80.0);
    EXPECT_EQ(drag.Move(100, 80, 0, 100), 100.0) << "kept at the maximum";
    // A left click step from here would have given 99.
    EXPECT_EQ(drag.Release(100, 0, 100, false), 100.0) << "a release after moving does not step";
    EXPECT_FALSE(drag.Active());
    EXPECT_EQ(drag.Move(5, 1, 0, 100), std::nullopt);

    ASSERT_TRUE(drag.Press(CounterDrag::Right, 0));
    // 50 pixels to the left at 0.01 each: 2 - 0.5 = 1.5.
    EXPECT_DOUBLE_EQ(*drag.Move(-50, 2, 0, 100), 1.5) << "the right button moves by hundredths";
}

TEST(SegmentCounterGeometry, Metrics)
{
    // A last argument of 0 lets the pen follow from the height, 2.5 here; a given width, such as
    // the 4 below, is taken as it is.
    const CounterMetrics seven = SegmentCounterMetrics(100, false, 0);
    EXPECT_EQ(seven.t, 6);
    EXPECT_EQ(seven.w, 35);
    EXPECT_DOUBLE_EQ(seven.pen, 2.5);
    const CounterMetrics sixteen = SegmentCounterMetrics(100, true, 4);
    EXPECT_EQ(sixteen.w, 14);
    EXPECT_EQ(sixteen.h, 31);
    EXPECT_DOUBLE_EQ(sixteen.pen, 4);
    const CounterMetrics small = SegmentCounterMetrics(2, true, 0);
    EXPECT_EQ(small.w, 1);
    EXPECT_EQ(small.h, 1);
    EXPECT_DOUBLE_EQ(small.pen, 1);
}

struct AdvanceCase {
    const char* name;
    bool sixteen;
    std::vector<uint32_t> cells;
    std::vector<int> positions;  // at height 100: t 6, w 35 (seven) or 14 (sixteen)
};

class SegmentAdvances : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(SegmentAdvances, EveryCellTakesItsPlace)
{
    const AdvanceCase& c = GetParam();
    const CounterMetrics m = SegmentCounterMetrics(100, c.sixteen, 0);
    EXPECT_EQ(SegmentCounterPositions(c.cells, c.sixteen, m), c.positions);
}

// Flags above the segment bits decide the advance. With seven segments 0x100 is a lit colon, 0x200
// a dark one, 0x400 a blank and 0x800 a gap before the cell; with sixteen the colons are 0x20000
// and 0x40000, the blank 0x80000 and the gap 0x100000. A blank advances like a digit: 0x806 starts
// at 59 + 59 + 6 = 124. A digit before a colon advances less, 41 instead of 59.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentAdvances,
    ::testing::Values(
        // w + 4t = 59, colon t + w = 41, after a colon w + 1 = 36, gap t = 6.
        AdvanceCase{"seven_digits_and_colons", false, {0x3F, 0x06, 0x100, 0x5B, 0x200, 0x4F}, {0, 59, 100, 136, 177, 213}},
        AdvanceCase{"seven_blank_and_gap", false, {0x3F, 0x400, 0x806}, {0, 59, 124}},
        // 2w + 6t = 64, colon t + 2w = 34, after a colon 4w + 1 = 57, gap t = 6.
        AdvanceCase{"sixteen_digits_and_colons", true, {0xFF, 0x20000, 0x3, 0x40000, 0x3}, {0, 34, 91, 125, 182}},
        AdvanceCase{"sixteen_blank_and_gap", true, {0xFF, 0x80000, 0x100003}, {0, 64, 134}}),
    testcases::CaseName<AdvanceCase>);

TEST(SegmentCounterGeometry, BlankCellsDrawNothingDarkColonsDrawUnlit)
{
    const CounterMetrics seven = SegmentCounterMetrics(100, false, 0);
    // Draw-unlit is on in both calls and a blank still yields no shape, unlike the blanks of the
    // static counter.
    EXPECT_TRUE(SegmentCounterShapes({0x400}, false, seven, 0, true).empty());
    EXPECT_TRUE(SegmentCounterShapes({0x80000}, true, SegmentCounterMetrics(100, true, 0), 0, true).empty());

    // Draw-unlit is off here, yet a dark colon yields its unlit strokes all the same.
    const std::vector<CounterShape> dark = SegmentCounterShapes({0x200}, false, seven, 0, false);
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_FALSE(dark[0].lit);
    EXPECT_EQ(dark[0].lines.size(), 2u) << "the colon's two strokes, unlit";

    const std::vector<CounterShape> lit = SegmentCounterShapes({0x100}, false, seven, 0, false);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_TRUE(lit[0].lit);
    EXPECT_EQ(lit[0].lines.size(), 2u);

    const std::vector<CounterShape> eight = SegmentCounterShapes({0xFF}, false, seven, 0, true);
    ASSERT_EQ(eight.size(), 2u);
    EXPECT_EQ(eight[0].lines.size(), 7u);
    EXPECT_EQ(eight[0].dots.size(), 1u);
}

TEST(SegmentCounterGeometry, SlantedStrokes)
{
    const CounterMetrics m = SegmentCounterMetrics(100, false, 0);  // t 6, w 35
    // a with slant 4 at x = 0: (10 + 12, 12) to (10 + 35, 12).
    EXPECT_EQ(SevenSegmentShape(0x01, 0, m, 4).lines, (std::vector<SegLine>{{22, 12, 45, 12}}));
    // b: (10 + 35 + 6, 18) to (6 + 35 + 6, 35 + 12).
    EXPECT_EQ(SevenSegmentShape(0x02, 0, m, 4).lines, (std::vector<SegLine>{{51, 18, 47, 47}}));
    EXPECT_EQ(SevenSegmentShape(0x80, 0, m, 4).dots, (std::vector<SegDot>{{53, 94, 3.5}}));

    const CounterMetrics s = SegmentCounterMetrics(100, true, 0);  // t 6, w 14, h 31, h2 3
    // Top left half: A = (12 + 10 + 3, 12), to A + w.
    EXPECT_EQ(SixteenSegmentShape(0x1, 0, s, 4).lines, (std::vector<SegLine>{{25, 12, 39, 12}}));
    // Centre upper: M = (12 + 10 + 3 + 14 + 3, 15) to (M - 4, 31 + 12 + 6).
    EXPECT_EQ(SixteenSegmentShape(0x200, 0, s, 4).lines, (std::vector<SegLine>{{42, 15, 38, 49}}));
    // Dot and colon dots.
    EXPECT_EQ(SixteenSegmentShape(0x10000, 0, s, 4).dots, (std::vector<SegDot>{{60, 92, 2.5}}));
    // The lower dot lies 4 to the left of the upper one, as much as the slant.
    EXPECT_EQ(SixteenSegmentShape(0x20000, 0, s, 4).dots, (std::vector<SegDot>{{19, 30, 2.5}, {15, 66, 2.5}}));
}

}  // namespace
