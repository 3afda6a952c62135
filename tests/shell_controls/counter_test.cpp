// The counter and drawing controls as painted and clicked: lit pixels fall on the computed
// strokes only, blank cells stay dark, an empty range draws no bar, the mouse steps the
// value, and the special edit takes its colours.
#include "gui_app.h"

#include "trawlmark/shell/controls/countercontrols.h"
#include "uikit/color.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using namespace shellctl;

// Draws the widget into an image of its own size without showing it. The white underneath stays
// visible wherever the widget leaves a pixel unpainted, and RGB32 keeps alpha opaque, so pixels
// compare directly with QColor::rgb().
QImage Paint(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

// Projects the point onto the line as a fraction u of its length and clamps u to the ends: for
// (13, 4) and the line (0, 0) to (10, 0), u = 1.3 becomes 1 and the distance is 5. A line of zero
// length, such as a colon's stroke in the static counter, takes u = 0, which avoids dividing by 0.
double DistanceToSegment(double px, double py, const SegLine& l)
{
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    const double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((px - l.x1) * dx + (py - l.y1) * dy) / len2 : 0;
    u = std::clamp(u, 0.0, 1.0);
    return std::hypot(px - (l.x1 + u * dx), py - (l.y1 + u * dy));
}

// Every pixel of the colour lies within `reach` of a line of the shapes of that kind, and
// the middle of every such line among the first `checkedShapes` shapes has the colour.
void ExpectStrokesOnly(const QImage& image, const std::vector<CounterShape>& shapes, bool lit, uint32_t color,
                       double reach, size_t checkedShapes = SIZE_MAX)
{
    const QRgb want = uikit::FromColorRef(color).rgb();
    std::vector<SegLine> lines;
    for (const CounterShape& s : shapes)
        if (s.lit == lit)
            lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_FALSE(lines.empty());
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only exact matches count, so a pixel blended with its surroundings is passed over.
            if (image.pixel(x, y) != want)
                continue;
            ++painted;
            double nearest = 1e9;
            // Pixel coordinates name the top left corner; adding 0.5 measures from the pixel's
            // centre.
            for (const SegLine& l : lines)
                nearest = std::min(nearest, DistanceToSegment(x + 0.5, y + 0.5, l));
            ASSERT_LE(nearest, reach) << "a pixel at " << x << "," << y << " off every stroke";
        }
    }
    // Without this, an image with no pixel of the colour would pass the loop above.
    EXPECT_GT(painted, 0);
    // The limit counts shapes of both kinds, since i also runs over those that the check of lit
    // skips.
    for (size_t i = 0; i < shapes.size() && i < checkedShapes; ++i) {
        if (shapes[i].lit != lit)
            continue;
        for (const SegLine& l : shapes[i].lines)
            EXPECT_EQ(image.pixel((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2), want)
                << "stroke " << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2 << " not drawn";
    }
}

TEST(StaticCounterControl, LitPixelsLieOnTheComputedStrokes)
{
    CStaticCounter counter;
    counter.resize(130, 50);
    counter.barShown = false;
    counter.drawUnlit = false;
    counter.SetText(QStringLiteral("12:34"));
    const QImage image = Paint(counter);
    ASSERT_TRUE(counter.Metrics());
    EXPECT_EQ(counter.Metrics()->t, 3);
    EXPECT_EQ(counter.Metrics()->w, 17);
    const auto shapes = StaticCounterShapes("12:34", *counter.Metrics(), false);
    ExpectStrokesOnly(image, shapes, true, 0x64FF64, 2.3);
    EXPECT_EQ(image.pixel(129, 0), QColor(Qt::black).rgb()) << "the background fills the rest";
}

TEST(StaticCounterControl, PaddedBlanksShowUnlitSegments)
{
    CStaticCounter counter;
    counter.resize(200, 50);
    counter.barShown = false;
    counter.minimumWidth = 6;
    counter.SetText(QStringLiteral("42"));
    const QImage image = Paint(counter);
    // The minimum width of 6 should pad the two digits with four blanks, so the expected strokes
    // are computed from a text padded by hand.
    const auto shapes = StaticCounterShapes("    42", *counter.Metrics(), true);
    // The blanks' unlit strokes (drawn first) show where no lit stroke covers them.
    const QRgb unlit = uikit::FromColorRef(0x215521).rgb();
    // x[4] is where the 4 begins; the columns left of it hold the four blanks.
    const std::vector<int> x = StaticCounterPositions("    42", *counter.Metrics());
    int unlitInBlanks = 0;
    for (int py = 0; py < 50; ++py)
        for (int px = 0; px < x[4]; ++px)
            unlitInBlanks += image.pixel(px, py) == unlit;
    EXPECT_GT(unlitInBlanks, 0);
    // The digits' lit strokes cover parts of their unlit ones: only the blanks' are whole.
    ExpectStrokesOnly(image, shapes, false, 0x215521, 2.3, 4);
}

TEST(StaticCounterControl, BarFollowsTheValueAndAnEmptyRangeDrawsNone)
{
    CStaticCounter counter;
    counter.resize(100, 60);
    counter.value = 50;
    QImage image = Paint(counter);
    const QRgb light3 = uikit::FromColorRef(counter.bar.Colors().light3).rgb();
    // The bar's strip is the bottom 10 rows (its light-3 row is the fifth); its fill
    // reaches half the width.
    EXPECT_EQ(image.pixel(25, 54), light3);
    // The value 50 fills 50 of the 100 columns, so column 75 lies beyond the bar.
    EXPECT_NE(image.pixel(75, 54), light3);

    counter.minimum = counter.maximum = 7;
    counter.value = 7;
    image = Paint(counter);  // no division by an empty range
    for (int x = 0; x < 100; ++x)
        EXPECT_NE(image.pixel(x, 54), light3) << x;
}

TEST(StaticCounterControl, ClickStepsTheValue)
{
    CStaticCounter counter;
    counter.resize(100, 60);
    // No move comes between press and release, so the control takes this as a click and steps by
    // 1; the lower end of the range stops the left step.
    QTest::mouseClick(&counter, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(counter.value, 0.0f);
    EXPECT_EQ(counter.text, "000") << "left click at 0 keeps 0";
    QTest::mouseClick(&counter, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(counter.value, 1.0f);
    EXPECT_EQ(counter.text, "001");

    counter.editable = false;
    QTest::mouseClick(&counter, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(counter.text, "001") << "not editable: clicks change nothing";
}

TEST(StaticCounterControl, ClockColorsShowRedDigitsWithoutBar)
{
    CStaticCounter counter;
    counter.resize(100, 50);
    counter.SetClockColors();
    counter.drawUnlit = false;
    counter.SetText(QStringLiteral("8"));
    const QImage image = Paint(counter);
    // The colour is in COLORREF order with red in the lowest byte, so 0x0000FF is red.
    ExpectStrokesOnly(image, StaticCounterShapes("8", *counter.Metrics(), false), true, 0x0000FF, 2.3);
    EXPECT_FALSE(counter.barShown);
    EXPECT_FALSE(counter.editable);
}

TEST(SegmentCounterControl, BlankCellsStayDarkAndAdvance)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "sixteen" : "seven");
        // The pen of 2 and the height of 100 have to match the arguments of SegmentCounterMetrics
        // below, or the expected strokes would not be those painted.
        CSegmentCounter counter(sixteen, 2);
        counter.resize(220, 100);
        counter.drawUnlit = false;
        const uint32_t blank = sixteen ? kSixteenBlank : kSevenBlank;
        const uint32_t one = sixteen ? 0x000C : 0x06;  // the right-hand verticals
        const uint32_t cells[] = {blank, one};
        counter.SetSegments(cells, 2);
        const QImage image = Paint(counter);
        const CounterMetrics m = SegmentCounterMetrics(100, sixteen, 2);
        const std::vector<int> x = SegmentCounterPositions({blank, one}, sixteen, m);
        // The first cell starts at 0, so a second position above 0 means that the blank advanced.
        EXPECT_GT(x[1], 0) << "the blank took its place";
        ExpectStrokesOnly(image, SegmentCounterShapes({blank, one}, sixteen, m, 0, false), true, 0x64FF64, 2.0);
    }
}

TEST(BarPainter, ShadesFromTheBaseColour)
{
    C3DBar bar;
    bar.color = 0x006400;
    // The order is base colour, derived shades, pens, then Draw.
    bar.ComputeColors();
    bar.CreatePens();
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The enclosing block ends the painter before the image is read.
        QPainter painter(&image);
        bar.Draw(painter, 0, 0, 50, 10);
    }
    const auto rgb = [](uint32_t c) { return uikit::FromColorRef(c).rgb(); };
    EXPECT_EQ(image.pixel(20, 4), rgb(0x99FD99)) << "light 3 inside";
    EXPECT_EQ(image.pixel(20, 5), rgb(0x66CA66)) << "light 2 at b - 5";
    EXPECT_EQ(image.pixel(20, 6), rgb(0x339733)) << "light 1 at b - 4";
    EXPECT_EQ(image.pixel(0, 5), rgb(0x006400)) << "base on the left edge";
    EXPECT_EQ(image.pixel(20, 0), rgb(0x003100)) << "dark 1 on the top";
    EXPECT_EQ(image.pixel(50, 5), rgb(bar.Colors().midpoint));
    // The image is 60 wide and the bar ends at 50, which leaves columns to show that nothing is
    // painted past the shadow.
    EXPECT_EQ(image.pixel(55, 5), QColor(Qt::white).rgb()) << "nothing right of the shadow";
}

TEST(SpecialEdit, HighlightTurnsTheTextBlue)
{
    CSpecialEdit edit;
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::black));
    edit.SetHighlightColors();
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::white));
    edit.setEnabled(false);
    // A Qt palette holds separate colours for the disabled state, so the highlight has to be set
    // there too or a disabled edit would lose it.
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text), QColor(0, 0, 255));
    edit.SetNormalColors();
    // The edit is still disabled, so this reads the disabled group: the normal colours must reach
    // it as well.
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::black));
}

}  // namespace
