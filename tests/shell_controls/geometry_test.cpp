// The pure arithmetic of the tab control's page placement and of the analog clock.
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"

#include <gtest/gtest.h>

#include "case_name.h"

#include <string>

using shellctl::TabSide;

namespace {

// The name becomes the test's suffix and its printed form; the expected rectangle is given as x,
// y, width and height.
struct PageCase {
    const char* name;
    TabSide side;
    QRect expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure instead of
// the bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class TabPagePlacement : public ::testing::TestWithParam<PageCase> {};

TEST_P(TabPagePlacement, LeavesFourPixelsAroundTheTabArea)
{
    // Two rows of tabs of extent 20 in a 400 x 300 client area.
    EXPECT_EQ(shellctl::TabPageRect(GetParam().side, 2, 20, 400, 300), GetParam().expected);
}

// Two rows of 20 take 40 pixels, and the margin of 4 puts the page at 44. Top: height 300 - 44 - 4
// = 252, width 400 - 8 = 392. Left: width 400 - 44 - 4 = 352, height 300 - 8 = 292. For Bottom and
// Right the size is the same, but the origin stays at 4, 4.
INSTANTIATE_TEST_SUITE_P(Sides, TabPagePlacement,
                         ::testing::Values(PageCase{"Top", TabSide::Top, QRect(4, 44, 392, 252)},
                                           PageCase{"Bottom", TabSide::Bottom, QRect(4, 4, 392, 252)},
                                           PageCase{"Left", TabSide::Left, QRect(44, 4, 352, 292)},
                                           PageCase{"Right", TabSide::Right, QRect(4, 4, 352, 292)}),
                         testcases::CaseName<PageCase>);

TEST(ClockGeometry, HalvesTheClientAreaAndKeepsTicksVisible)
{
    const shellctl::ClockGeometry g = shellctl::ClockGeometryOf(100, 60);
    EXPECT_EQ(g.centreX, 50);
    EXPECT_EQ(g.centreY, 30);
    EXPECT_EQ(g.radiusX, 50);
    EXPECT_EQ(g.radiusY, 30);
    EXPECT_EQ(g.tickSize, 2);  // 30 / 20 = 1, raised to 2
    // The radius is 200 here, and 200 / 20 = 10 is above the minimum, so it is used as it is.
    EXPECT_EQ(shellctl::ClockGeometryOf(400, 400).tickSize, 10);
}

// The position counts sixtieths of a turn, as minute marks do, whatever the number of hours on the
// dial.
struct HourCase {
    const char* name;
    int hour;
    int minute;
    int dialHours;
    double position;
};

void PrintTo(const HourCase& c, std::ostream* os) { *os << c.name; }

class HourHand : public ::testing::TestWithParam<HourCase> {};

TEST_P(HourHand, StandsAtItsDialPosition)
{
    const HourCase& c = GetParam();
    EXPECT_DOUBLE_EQ(shellctl::HourPosition(c.hour, c.minute, c.dialHours), c.position);
}

// An hour is 5 marks on a 12-hour dial and 2.5 on a 24-hour one. 6:30 gives 30 plus 30 / 12 = 2,
// so 32, while 6:11 adds 11 / 12 = 0 in whole numbers. 1:30 on 24 hours gives 2.5 plus 1, the half
// hour again adding a whole mark.
INSTANTIATE_TEST_SUITE_P(Times, HourHand,
                         ::testing::Values(HourCase{"ThreeOClock", 3, 0, 12, 15},
                                           HourCase{"HalfPastSixMovesInTwelveMinuteSteps", 6, 30, 12, 32},
                                           HourCase{"ElevenMinutesPastSixStaysOnSix", 6, 11, 12, 30},
                                           HourCase{"EighteenOnATwentyFourHourDial", 18, 0, 24, 45},
                                           HourCase{"HalfPastOneOnATwentyFourHourDial", 1, 30, 24, 3.5}),
                         testcases::CaseName<HourCase>);

TEST(ClockGeometry, DialPointsFollowTheClockwiseDial)
{
    // Centre and radii are all 100, so half the radius is 50. At the top and left the offset comes
    // out just short of -50 and is cut to -49, which gives 51 and not 50.
    const shellctl::ClockGeometry g = shellctl::ClockGeometryOf(200, 200);
    EXPECT_EQ(shellctl::DialPoint(g, 0, 0.5), QPoint(100, 51));    // top: truncation toward zero
    EXPECT_EQ(shellctl::DialPoint(g, 15, 0.5), QPoint(150, 100));  // right
    EXPECT_EQ(shellctl::DialPoint(g, 30, 0.5), QPoint(100, 150));  // bottom
    EXPECT_EQ(shellctl::DialPoint(g, 45, 0.5), QPoint(51, 100));   // left
}

TEST(ClockGeometry, HandPolygonHasTailSidesAndTip)
{
    const shellctl::ClockGeometry g = shellctl::ClockGeometryOf(200, 200);
    // Minute hand at 0: tip at the top, tail below the centre, sides left and right.
    const auto hand = shellctl::HandPolygon(g, 0, shellctl::kMinuteHandLength);
    // The points run tail, right side, tip, left side. The sides are 5 to the right but 4 to the
    // left, again because negative offsets are cut toward zero.
    EXPECT_EQ(hand[0], QPoint(100, 110));
    EXPECT_EQ(hand[1], QPoint(105, 100));
    EXPECT_EQ(hand[2], QPoint(100, 31));
    EXPECT_EQ(hand[3], QPoint(96, 100));
}

}  // namespace
