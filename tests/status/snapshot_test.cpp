// The display snapshot without a window: encoders, widgets by family and model, renderers.
#include "trawlmark/status/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "case_name.h"

using namespace tzkstatus;

namespace {

using Cells = std::vector<uint32_t>;

// Checks the display snapshot in three stages: one code becomes a segment mask, SnapshotControls
// picks counters, colours and hidden controls for a device, and RenderSnapshot turns the two
// display texts into one row of cells per counter. Device sets family, model and firmware and
// leaves the other fields at their defaults, so a test patches just the option, flag or colour it
// is about. Time fills x.t alone; a test that needs x.w sets it itself.
SnapshotDevice Device(uint32_t family, uint32_t model = 1, std::array<uint8_t, 3> firmware = {5, 20, 0})
{
    SnapshotDevice d;
    d.family = family;
    d.model = model;
    d.firmware = firmware;
    return d;
}

// "12:34:56" as the devices send it: digit codes, bit 7 on the digits before a separator.
DisplayTexts Time(uint8_t h, uint8_t m, uint8_t s)
{
    DisplayTexts x;
    const uint8_t digits[6] = {static_cast<uint8_t>(h / 10), static_cast<uint8_t>(h % 10),
                               static_cast<uint8_t>(m / 10), static_cast<uint8_t>(m % 10),
                               static_cast<uint8_t>(s / 10), static_cast<uint8_t>(s % 10)};
    for (int i = 0; i < 6; ++i) x.t[i] = digits[i];
    // Both digits of hour and minute get the bit, so 12:34:56 becomes 81 82 83 84 05 06 in hex.
    x.t[0] |= 0x80, x.t[2] |= 0x80, x.t[1] |= 0x80, x.t[3] |= 0x80;
    return x;
}

TEST(SevenSegment, GlyphsPointsAndUnknownCodes)
{
    EXPECT_EQ(SevenSegmentCode(0), 0x3Fu);
    EXPECT_EQ(SevenSegmentCode(8), 0x7Fu);
    EXPECT_EQ(SevenSegmentCode(10), 0x40u);
    // Letters start at code 17: 0x77 draws an A, and 0x76 for code 25 an H.
    EXPECT_EQ(SevenSegmentCode(17), 0x77u);
    EXPECT_EQ(SevenSegmentCode(25), 0x76u);
    // Bit 7 passes through to the mask: code 0x83 gives 0x4F | 0x80 = 0xCF, a 3 with its point.
    EXPECT_EQ(SevenSegmentCode(0x80 | 3), 0x4Fu | 0x80);
    // An unknown code with bit 7 lights only the point.
    for (uint8_t code : {11, 16, 26, 99, 127}) {
        // 11 and 16 are the ends of the gap between the dash (10) and the first letter (17); 26
        // follows directly on the last known code tested above.
        EXPECT_EQ(SevenSegmentCode(code), 0u) << int(code);
        EXPECT_EQ(SevenSegmentCode(static_cast<uint8_t>(0x80 | code)), 0x80u) << int(code);
    }
}

TEST(SixteenSegment, PrintableAsciiOnly)
{
    EXPECT_EQ(AsciiToSegments16(' '), 0u);
    EXPECT_EQ(AsciiToSegments16('!'), 0x1000Cu);
    EXPECT_EQ(AsciiToSegments16('0'), 0x044FFu);
    EXPECT_EQ(AsciiToSegments16('A'), 0x088CFu);
    EXPECT_EQ(AsciiToSegments16('Z'), 0x04433u);
    EXPECT_EQ(AsciiToSegments16('y'), 0x00A1Cu);
    EXPECT_EQ(AsciiToSegments16('z'), 0x0C020u);
    EXPECT_EQ(AsciiToSegments16('~'), 0x0CC00u);
    // 127 and 31 lie just outside the printable range and 200 lies beyond ASCII; they give an
    // empty mask, the same as a space.
    EXPECT_EQ(AsciiToSegments16(127), 0u);
    EXPECT_EQ(AsciiToSegments16(31), 0u);
    EXPECT_EQ(AsciiToSegments16(200), 0u);
}

TEST(SnapshotWidgets, DualModelColoursFromByte68)
{
    SnapshotDevice d = Device(2050, 0x20001080, {5, 4, 12});
    // One byte holds two colour codes: the low digit 5 is white for the first counter, the high
    // digit 2 is green for the other two.
    d.colour = 0x25;
    const SnapshotControlSet s = SnapshotControls(d);
    ASSERT_TRUE(s.dual);
    ASSERT_EQ(s.counters.size(), 3u);
    EXPECT_EQ(s.counters[0].colour, DisplayColour(5));
    EXPECT_EQ(s.counters[0].colour, 0xFFFFFFu);
    EXPECT_EQ(s.counters[1].colour, 0x00FF00u);
    EXPECT_EQ(s.counters[2].colour, 0x00FF00u);
    EXPECT_TRUE(s.counters[2].sixteen);
    EXPECT_FALSE(s.counters[1].sixteen);
    // Older firmware: the same model has two counters.
    d.firmware = {5, 4, 11};
    // 5.4.11 against 5.4.12 above pins the firmware from which this model counts as dual.
    const SnapshotControlSet old = SnapshotControls(d);
    EXPECT_FALSE(old.dual);
    EXPECT_EQ(old.counters.size(), 2u);
    // A second colour that is no colour keeps the first.
    d.colour = 0x05;
    // In 0x05 the high digit is 0, so the second counter takes white from the low digit 5.
    EXPECT_EQ(SnapshotControls(d).counters[1].colour, 0xFFFFFFu);
}

// Family, model and newer go in, the rest is expected. The hidden ids are compared as a vector, so
// their order counts too.
struct WidgetCase {
    const char* name;
    uint32_t family, model;
    bool newer;
    size_t counters;
    bool analog;
    int dialHours;
    std::vector<int> hidden;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const WidgetCase& c, std::ostream* os) { *os << c.name; }
class SnapshotWidgetTable : public ::testing::TestWithParam<WidgetCase> {};

TEST_P(SnapshotWidgetTable, ByFamilyAndModel)
{
    const WidgetCase& c = GetParam();
    SnapshotDevice d = Device(c.family, c.model);
    d.newer = c.newer;
    const SnapshotControlSet s = SnapshotControls(d);
    EXPECT_EQ(s.counters.size(), c.counters);
    EXPECT_EQ(s.analog, c.analog);
    // Rows without a dial carry 0 hours, which says nothing about the device, so the hours are
    // compared for analog ones only.
    if (c.analog) {
        EXPECT_EQ(s.dialHours, c.dialHours);
    }
    EXPECT_EQ(s.hidden, c.hidden);
}

// Some rows differ in one respect to show what decides: family 2067 has a counter as model 2 but
// none as model 8. A family that is not known gets no counters and hides nothing.
INSTANTIATE_TEST_SUITE_P(
    Families, SnapshotWidgetTable,
    ::testing::Values(WidgetCase{"Clock2052", 2052, 1, false, 1, false, 0, {}},
                      WidgetCase{"Repeater2051", 2051, 1, false, 0, false, 0,
                                 {1638, 1639, 1640, 1642, 1643, 1294, 1295, 1296, 1298, 1303, 1644}},
                      WidgetCase{"Analog12Hour", 2054, 2, false, 0, true, 12, {1780, 1781, 1790, 1791}},
                      WidgetCase{"Analog24Hour", 2066, 0x10002, false, 0, true, 24, {1780, 1781, 1790, 1791}},
                      WidgetCase{"Reference2072", 2072, 1, true, 2, false, 0, {1780, 1781}},
                      WidgetCase{"Model8Of2067", 2067, 8, false, 0, false, 0, {1294, 1638, 1644}},
                      WidgetCase{"Model8Of2070", 2070, 8, false, 0, false, 0, {1294, 1638, 1644}},
                      WidgetCase{"Other2067", 2067, 2, false, 1, false, 0, {}},
                      WidgetCase{"Family64Model5", 64, 5, false, 0, false, 0, {}},
                      WidgetCase{"Unknown", 4000, 1, false, 0, false, 0, {}}),
    testcases::CaseName<WidgetCase>);

TEST(SnapshotWidgets, ColoursOfTheFixedFamilies)
{
    // Red is the lowest byte of a colour value and green the one above it.
    EXPECT_EQ(SnapshotControls(Device(2052)).counters[0].colour, 0x0000FFu);  // red
    EXPECT_EQ(SnapshotControls(Device(2053)).counters[0].colour, 0x00FF00u);  // green
    // With family and model equal, the newer flag alone turns the second counter of 2063 from red
    // to green.
    SnapshotDevice newer = Device(2063);
    newer.newer = true;
    EXPECT_EQ(SnapshotControls(newer).counters[1].colour, 0x00FF00u);
    EXPECT_EQ(SnapshotControls(Device(2063)).counters[1].colour, 0x0000FFu);
    const SnapshotControlSet relay = SnapshotControls(Device(2069));
    EXPECT_DOUBLE_EQ(relay.counters[0].slant, 2.0);
    EXPECT_DOUBLE_EQ(relay.counters[1].stroke, 2.5);
    // Display 1 code 0 is no colour: the counter keeps its own.
    EXPECT_FALSE(SnapshotControls(Device(2049, 0x1)).counters[0].colour);
}

TEST(SnapshotRender, ClockFamilyBlinkDropsThePointsOfHourAndMinute)
{
    const DisplayTexts x = Time(12, 34, 56);
    const SnapshotDevice d = Device(2052);
    const Cells steady = RenderSnapshot(d, x, true, false).counters.at(0);
    // 0x06 is the digit 1 and 0x5B the digit 2; 0x80 adds the point. The seconds never had bit 7,
    // so they look the same in both phases.
    EXPECT_EQ(steady, (Cells{0x06 | 0x80, 0x5B | 0x80, 512, 0x4F | 0x80, 0x66 | 0x80, 512, 0x6D, 0x7D}));
    const Cells blinking = RenderSnapshot(d, x, true, true).counters.at(0);
    // Only cells 1 and 4, the second digit of hour and minute, lose 0x80; cells 0 and 3 keep it.
    EXPECT_EQ(blinking, (Cells{0x06 | 0x80, 0x5B, 512, 0x4F | 0x80, 0x66, 512, 0x6D, 0x7D}));
}

TEST(SnapshotRender, BlinkDarkensOnlyTheKSeparators)
{
    DisplayTexts x = Time(12, 34, 56);
    // Gives the second text the same digits and bits, so one loop can check both counters alike.
    x.w = x.t;
    // 2068 separates with K(): lit when steady, dark while blinking.
    const SnapshotDevice generator = Device(2068);
    const auto steady = RenderSnapshot(generator, x, true, false).counters;
    const auto blinking = RenderSnapshot(generator, x, true, true).counters;
    for (size_t counter = 0; counter < 2; ++counter) {
        EXPECT_EQ(steady[counter][2], kColonLit);
        EXPECT_EQ(steady[counter][5], kColonLit);
        EXPECT_EQ(blinking[counter][2], kColonDark);
        EXPECT_EQ(blinking[counter][5], kColonDark);
        EXPECT_EQ(steady[counter][0], (0x06u | kGapBefore));  // no point on the first digit
    }
    // 2063 separates its second counter with k(): it follows bit 7 whatever the blink.
    const SnapshotDevice reference = Device(2063);
    const Cells k = RenderSnapshot(reference, x, true, true).counters.at(1);
    EXPECT_EQ(k[2], kColonLit);
    EXPECT_EQ(k[5], kColonLit);
    // Turns 0x82 into 0x02, so the colon after the hour goes dark although the blink argument is
    // unchanged.
    x.t[1] &= 0x7F;
    EXPECT_EQ(RenderSnapshot(reference, x, true, true).counters.at(1)[2], kColonDark);
}

TEST(SnapshotRender, RelayControllerHasOneSixteenSegmentCellBeforeElevenSevenSegmentCells)
{
    DisplayTexts x = Time(1, 2, 3);
    x.w = {17, 18, 19, 'R', 0, 0, 0, 0, 0, 0};
    const auto cells = RenderSnapshot(Device(2069), x, true, false).counters;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], Cells{AsciiToSegments16('R')});
    ASSERT_EQ(cells[1].size(), 11u);
    // The first cells come from x.w: 17 gives 0x77 and 19 gives 0x39. The time starts at cell 3,
    // where the digit 0 has bit 7 set in the text but shows without it.
    EXPECT_EQ(cells[1][0], 0x77u);
    EXPECT_EQ(cells[1][2], 0x39u);
    EXPECT_EQ(cells[1][3], 0x3Fu);  // d(t0): no point
}

TEST(SnapshotRender, Family256ShowsNothingWithoutOption74)
{
    SnapshotDevice d = Device(256);
    const DisplayTexts x = Time(1, 2, 3);
    EXPECT_TRUE(RenderSnapshot(d, x, true, false).counters.empty());
    d.option74 = 1;
    EXPECT_EQ(RenderSnapshot(d, x, true, false).counters.at(0).size(), 12u);
    // The early layout with option 74 clear draws the time unless options 76 and 71 say no.
    d.option74 = 0;
    // Passing false as the third argument selects the early layout: six digits and two separators
    // make 8 cells.
    EXPECT_EQ(RenderSnapshot(d, x, false, false).counters.at(0).size(), 8u);
    d.option76 = 1, d.option71 = 2;
    EXPECT_TRUE(RenderSnapshot(d, x, false, false).counters.empty());
}

TEST(SnapshotRender, DualModelFillsThreeCounters)
{
    SnapshotDevice d = Device(2050, 0x30001800, {5, 5, 0});
    DisplayTexts x = Time(10, 20, 30);
    // The three letters fill the sixteen-segment counter, and the code 1 behind them is the first
    // cell of counter 1.
    x.w = {'M', 'O', 'N', 1, 4, 0, 7, 2, 6, 0};
    const auto cells = RenderSnapshot(d, x, true, false).counters;
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1].size(), 8u);
    EXPECT_EQ(cells[1][0], SevenSegmentCode(1));
    EXPECT_EQ(cells[2], (Cells{AsciiToSegments16('M'), AsciiToSegments16('O'), AsciiToSegments16('N')}));
}

TEST(SnapshotRender, ModelGroupRowsAndExclusions)
{
    const DisplayTexts x = Time(1, 2, 3);
    // The model is tested as a bit mask, and the trailing numbers are the groups: 0x400 is one of
    // the bits in 0x40444, 0x10 one of those in 0x111.
    EXPECT_EQ(RenderSnapshot(Device(2049, 0x400), x, true, false).counters.at(0).size(), 14u);  // 0x40444
    EXPECT_EQ(RenderSnapshot(Device(2049, 0x10), x, true, false).counters.at(0).size(), 5u);    // 0x111
    EXPECT_EQ(RenderSnapshot(Device(2049, 0x8), x, true, false).counters.size(), 2u);           // 0x81888
    // Excluded models take the plain row.
    EXPECT_EQ(RenderSnapshot(Device(2049, 0x20000010), x, true, false).counters.at(0).size(), 8u);
    // Bit 0x8 alone gave two counters above; the added 0x200 takes the model out of that group.
    EXPECT_EQ(RenderSnapshot(Device(2049, 0x8 | 0x200), x, true, false).counters.size(), 1u);
}

TEST(SnapshotRender, DecoderModel4ShowsItsStateAndRelabelsTheTime)
{
    DisplayTexts x;
    x.t[1] = 0x80 | 5;
    const SnapshotCells on = RenderSnapshot(Device(2053, 4), x, true, false);
    // 0x6D is the shape of a 5, here without the point that bit 7 of the code would ask for.
    EXPECT_EQ(on.counters.at(0), (Cells{1024, 1024, 0x39, 0x6D, 0x40, 0x6D}));
    EXPECT_EQ(on.utcLabel, "Decoding/Multicasting");
    x.t[1] = 4;
    const SnapshotCells off = RenderSnapshot(Device(2053, 4), x, true, false);
    // Parentheses matter: this is six cells of 0x40, while braces would make two cells, 6 and
    // 0x40.
    EXPECT_EQ(off.counters.at(0), Cells(6, 0x40));
    EXPECT_EQ(off.utcLabel, "NOT Decoding/Multicasting");
}

TEST(SnapshotRender, OfflineTextsDarkenEveryCell)
{
    for (uint32_t family : {2052u, 2063u, 2068u, 2069u, 2048u, 2050u, 512u}) {
        const auto counters = RenderSnapshot(Device(family), OfflineTexts(), true, false).counters;
        // An empty result would let the loops below pass without checking a single cell.
        ASSERT_FALSE(counters.empty()) << family;
        for (const Cells& cells : counters)
            for (uint32_t cell : cells)
                EXPECT_TRUE(cell == 0 || cell == kColonDark || cell == kEmptyCell || cell == kGapBefore)
                    << family << " " << cell;
    }
}

}  // namespace
