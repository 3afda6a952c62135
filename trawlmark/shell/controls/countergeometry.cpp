/*
 * Turns text, raw segment codes and bar limits into plain lists of strokes, dots and fills in
 * pixel coordinates, without painting anything. Both kinds of counter take the same path: metrics
 * from the height, one x position per character or cell, then the shapes, with unlit digits listed
 * before the lit strokes that cover them. Positions, shapes and text width agree only when they
 * are given the same metrics. The bar functions work out shades and an ordered list of paint
 * steps. CounterDrag alone keeps state between calls, from a press through the moves to the
 * release.
 */
#include "trawlmark/shell/controls/countergeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace shellctl {

namespace {

int Trunc(double v)
{
    return static_cast<int>(v);
}

SegLine Line(double x1, double y1, double x2, double y2)
{
    return {Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2)};
}

uint32_t Channel(uint32_t color, int shift)
{
    return (color >> shift) & 0xFFu;
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

bool IsNarrow(char ch)
{
    return ch == '.' || ch == ':' || ch == kUnlitSeparator;
}

// The static counter's seven segments of `bits` at x.
std::vector<SegLine> StaticSegments(uint8_t bits, int x, const CounterMetrics& m)
{
    // The digit leans right: strokes are shifted by 5 pixels at the top, 2 to 3 near the middle
    // and 0 at the bottom, whatever the size. With t 5, w 32 and x 0 the top stroke runs from 15
    // to 37 at y 10.
    const double t = m.t, w = m.w;
    const double c = x + 5.0, d = x + 2.0;
    std::vector<SegLine> lines;
    if (bits & 0x80)
        lines.push_back(Line(2 * t + c, 2 * t, w + c, 2 * t));
    if (bits & 0x40)
        lines.push_back(Line(c + w + t, 3 * t, d + 1 + w + t, w + 2 * t));
    if (bits & 0x20)
        lines.push_back(Line(d + w + t, w + 4 * t, x + w + t, 2 * w + 3 * t));
    if (bits & 0x10)
        lines.push_back(Line(x + 2 * t, 2 * w + 4 * t, x + w, 2 * w + 4 * t));
    if (bits & 0x08)
        lines.push_back(Line(d + t, w + 4 * t, x + t, 2 * w + 3 * t));
    if (bits & 0x04)
        lines.push_back(Line(c + t, 3 * t, d + 1 + t, w + 2 * t));
    if (bits & 0x02)
        lines.push_back(Line(d + 1 + 2 * t, w + 3 * t, d + w, w + 3 * t));
    return lines;
}

std::vector<SegLine> StaticColon(int x, const CounterMetrics& m)
{
    const double t = m.t, w = m.w, d = x + 2.0;
    return {Line(d + 4 * t, w, d + 2 * t + w / 2.5, w), Line(x + 4 * t, 2 * w + t, x + 2 * t + w / 2.5, 2 * w + t)};
}

}  // namespace

uint32_t UnlitColor(uint32_t lit)
{
    // Each channel is divided on its own, as dividing the whole number would carry bits from one
    // channel to the next: 0x64FF64 becomes 0x215521.
    return Rgb(Channel(lit, 0) / 3, Channel(lit, 8) / 3, Channel(lit, 16) / 3);
}

// ---- seven-segment text ----

CounterMetrics StaticCounterMetrics(int clientHeight, bool barShown, int barHeight)
{
    // A height of 100 with a bar of 10 leaves 92, so t is 5 and w 32. The lower limit of 1 keeps
    // both from becoming 0 when the height is tiny.
    const int height = barShown ? clientHeight - (barHeight - 2) : clientHeight;
    CounterMetrics m;
    m.t = std::max(Trunc(0.06 * height), 1);
    m.w = std::max(Trunc(0.35 * height), 1);
    m.h = m.w;
    m.pen = 3;
    return m;
}

std::string PadCounterText(const std::string& text, int minimumWidth)
{
    // The width is held to 0 to 40 characters. Spaces go in front to align the text to the right,
    // and a longer text is never cut.
    const size_t width = static_cast<size_t>(std::clamp(minimumWidth, 0, 40));
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The bits are those StaticSegments reads, in the reverse order of the cells of SevenSegmentShape,
// so the two must not be mixed: '1' is 0x60 here, the two right-hand strokes, which a cell writes
// as 0x06. Characters without an entry, lower-case letters among them, light nothing.
uint8_t SevenSegmentBits(char ch)
{
    switch (ch) {
    case '0': return 0xFC;
    case '1': case 'I': return 0x60;
    case '2': return 0xDA;
    case '3': return 0xF2;
    case '4': return 0x66;
    case '5': return 0xB6;
    case '6': return 0xBE;
    case '7': return 0xE0;
    case '8': return 0xFE;
    case '9': return 0xF6;
    case 'A': return 0xEE;
    case 'B': return 0x3E;
    case 'C': return 0x9C;
    case 'D': return 0x7A;
    case 'E': return 0x9E;
    case 'F': return 0x8E;
    case 'H': return 0x6E;
    case 'L': return 0x1C;
    case '-': return 0x02;
    default: return 0;
    }
}

std::vector<int> StaticCounterPositions(const std::string& text, const CounterMetrics& m)
{
    std::vector<int> positions;
    int x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0) {
            // The current character is tested first, so two narrow ones in a row are t + w apart.
            // With t 5 and w 32, "12:30" is placed at 0, 52, 89, 122 and 174.
            if (IsNarrow(text[i]))
                x += m.t + m.w;
            else if (IsNarrow(text[i - 1]))
                x += m.w + 1;
            else
                x += m.w + 4 * m.t;
        }
        positions.push_back(x);
    }
    return positions;
}

int StaticCounterTextWidth(const std::string& text, const CounterMetrics& m)
{
    int right = 0;
    // Measured with the unlit strokes, whatever the control draws, so the width does not change as
    // a digit goes from 8 to 1. One digit with t 5 and w 32 reaches 42, and a pen of 3 makes it
    // 45.
    for (const CounterShape& shape : StaticCounterShapes(text, m, true)) {
        for (const SegLine& l : shape.lines)
            right = std::max({right, l.x1, l.x2});
        for (const SegDot& d : shape.dots)
            right = std::max(right, d.x + static_cast<int>(std::ceil(d.size)));
    }
    return text.empty() ? 0 : right + static_cast<int>(std::ceil(m.pen));
}

std::vector<CounterShape> StaticCounterShapes(const std::string& text, const CounterMetrics& m, bool drawUnlit)
{
    std::vector<CounterShape> shapes;
    const std::vector<int> positions = StaticCounterPositions(text, m);
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const int x = positions[i];
        if (ch == ':') {
            shapes.push_back({true, StaticColon(x, m), {}});
        } else if (ch == kUnlitSeparator) {
            // It takes the place of a colon and is shown even when unlit digits are not, so
            // swapping the two blinks the colon without moving the digits.
            shapes.push_back({false, StaticColon(x, m), {}});
        } else if (ch == '.') {
            shapes.push_back({true, {Line(x + 2.0 * m.t, 2.0 * m.w + 4 * m.t, x + m.w / 2.5, 2.0 * m.w + 4 * m.t)}, {}});
        } else {
            // 0xFE is all seven strokes. They go in first, since the lit ones are painted over
            // them; a space ends up with the unlit strokes alone.
            if (drawUnlit)
                shapes.push_back({false, StaticSegments(0xFE, x, m), {}});
            if (const uint8_t bits = SevenSegmentBits(ch))
                shapes.push_back({true, StaticSegments(bits, x, m), {}});
        }
    }
    return shapes;
}

std::optional<int> CounterBarRight(int left, int width, double value, double minimum, double maximum)
{
    // Works in hundredths, so limits less than 0.01 apart count as an empty range. From 0 to 100
    // with a width of 200, a value of 25 gives 200 / 10000 * 2500 = 50 pixels. The value is not
    // clamped here.
    const int range = Trunc(maximum * 100 - minimum * 100);
    if (range == 0)
        return std::nullopt;
    return left + Trunc(static_cast<double>(width) / std::abs(range) * (value * 100 - minimum * 100));
}

std::string FormatCounterValue(const std::string& format, double value, bool realMode)
{
    // The conversion of the format's one directive decides how the value is handed over.
    const size_t percent = format.find('%');
    const size_t conversion = percent == std::string::npos ? std::string::npos
                                                           : format.find_first_of("diouxXeEfFgGaA", percent + 1);
    char text[128] = {};
    // Just one argument is passed to snprintf, so a format that asks for more or for another type
    // is turned down: "%d of %d" has a second directive and "%*d" takes an extra width. The same
    // letters after the conversion are plain text.
    if (conversion == std::string::npos || format.find('%', conversion) != std::string::npos ||
        format.find_first_of("*nsScCp", percent + 1) < conversion) {
        // No single usable directive: the number alone.
        if (realMode)
            std::snprintf(text, sizeof text, "%g", value);
        else
            std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
        return text;
    }
    // The conversion has to match the argument's type. "%.3d" with 12.9 gives 012, in real mode
    // too, as that mode matters only to the fallback above.
    if (std::strchr("diouxX", format[conversion]))
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, format.c_str(), value);
    return text;
}

bool CounterDrag::Press(Button button, int x)
{
    if (m_active)
        return false;
    m_active = true;
    m_moved = false;
    m_button = button;
    m_x = x;
    return true;
}

std::optional<double> CounterDrag::Move(int x, double value, double minimum, double maximum)
{
    if (!m_active)
        return std::nullopt;
    const int dx = x - m_x;
    if (dx == 0)
        return value;
    // Each move counts from the last position, not from the press, as the value passed in already
    // holds the earlier steps. Ten pixels to the right add 10 with the left button and 0.1 with
    // the right one.
    m_x = x;
    m_moved = true;
    value += m_button == Left ? dx : dx / 100.0;
    // std::clamp needs its lower limit first, so limits given in reverse are sorted here.
    return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
}

std::optional<double> CounterDrag::Release(double value, double minimum, double maximum, bool realMode)
{
    if (!m_active)
        return std::nullopt;
    // Cleared before either return, so the next press starts afresh. After a drag the value comes
    // back unchanged.
    m_active = false;
    if (m_moved)
        return value;
    // A click without movement steps down with the left button and up with the right one.
    const double step = realMode ? 0.01 : 1.0;
    value += m_button == Left ? -step : step;
    return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
}

// ---- segment patterns ----

CounterMetrics SegmentCounterMetrics(int clientHeight, bool sixteen, double penSetting)
{
    const double height = clientHeight;
    CounterMetrics m;
    m.t = std::max(Trunc(0.06 * height), 1);
    if (!sixteen) {
        m.w = std::max(Trunc(0.35 * height), 1);
        m.h = m.w;
    } else if (0.35 * height < 1) {
        m.w = m.h = 1;
    } else {
        m.w = Trunc(0.14 * height);
        m.h = Trunc(0.31 * height);
    }
    // A setting of 0 means a pen of a fortieth of the height, such as 2.5 for 100.
    m.pen = penSetting != 0 ? penSetting : std::max(height / 40, 1.0);
    return m;
}

std::vector<int> SegmentCounterPositions(const std::vector<uint32_t>& cells, bool sixteen, const CounterMetrics& m)
{
    const uint32_t gap = sixteen ? kSixteenGap : kSevenGap;
    const uint32_t colons = sixteen ? (kSixteenLitColon | kSixteenDarkColon) : (kSevenLitColon | kSevenDarkColon);
    const int colonAdvance = sixteen ? m.t + 2 * m.w : m.t + m.w;
    const int afterColon = sixteen ? 4 * m.w + 1 : m.w + 1;
    const int digitAdvance = sixteen ? 2 * m.w + 6 * m.t : m.w + 4 * m.t;
    std::vector<int> positions;
    int x = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // The gap comes on top of the normal step and, like a colon's step, applies to the first
        // cell as well. With t 5 and w 32, plain seven-segment cells stand at 0 and 52; a gap on
        // the second puts it at 57.
        if (cells[i] & gap)
            x += m.t;
        if (cells[i] & colons)
            x += colonAdvance;
        else if (i > 0)
            x += (cells[i - 1] & colons) ? afterColon : digitAdvance;
        positions.push_back(x);
    }
    return positions;
}

CounterShape SevenSegmentShape(uint32_t cell, int x, const CounterMetrics& m, double slant)
{
    // The slant shifts the top by 2.5 times its value, less towards the middle, and leaves the
    // bottom in place; a slant of 2 gives the fixed offsets of StaticSegments. Lit and dark colon
    // bits yield the same strokes, as the caller picks the colour.
    const double t = m.t, w = m.w, s = slant;
    CounterShape shape;
    auto& l = shape.lines;
    if (cell & 0x01)
        l.push_back(Line(x + 2.5 * s + 2 * t, 2 * t, x + 2.5 * s + w, 2 * t));
    if (cell & 0x02)
        l.push_back(Line(x + 2.5 * s + w + t, 3 * t, x + 1.5 * s + w + t, w + 2 * t));
    if (cell & 0x04)
        l.push_back(Line(x + s + w + t, w + 4 * t, x + w + t, 2 * w + 3 * t));
    if (cell & 0x08)
        l.push_back(Line(x + 2 * t, 2 * w + 4 * t, x + w, 2 * w + 4 * t));
    if (cell & 0x10)
        l.push_back(Line(x + s + t, w + 4 * t, x + t, 2 * w + 3 * t));
    if (cell & 0x20)
        l.push_back(Line(x + 2.5 * s + t, 3 * t, x + 1.5 * s + t, w + 2 * t));
    if (cell & 0x40)
        l.push_back(Line(x + 1.5 * s + 2 * t, w + 3 * t, x + s + w, w + 3 * t));
    if (cell & 0x80)
        shape.dots.push_back({Trunc(x + w + 3 * t), Trunc(2 * w + 4 * t), m.pen + 1});
    if (cell & (kSevenLitColon | kSevenDarkColon)) {
        l.push_back(Line(x + s + 4 * t, w, x + s + 2 * t + w / 2.5, w));
        l.push_back(Line(x + 4 * t, 2 * w + t, x + 2 * t + w / 2.5, 2 * w + t));
    }
    return shape;
}

CounterShape SixteenSegmentShape(uint32_t cell, int x, const CounterMetrics& m, double slant)
{
    const int t = m.t, w = m.w, h = m.h, h2 = m.t / 2;
    const double s = slant;
    const double X = x + 2.0 * t;
    const int is = Trunc(s);
    CounterShape shape;
    auto& l = shape.lines;
    auto from = [&](double sx, int sy, auto end) {
        // The start is cut to a whole pixel once and the end is reckoned from it, so horizontal
        // strokes keep their length wherever the slant puts them.
        const int ax = Trunc(sx);
        l.push_back(end(ax, sy));
    };
    // Bits 0x1 to 0x80 go clockwise round the outline from the left half of the top; 0x100 to
    // 0x8000 go clockwise round the centre from the upper left diagonal.
    if (cell & 0x1)
        from(X + 2.5 * s + h2, 2 * t, [&](int a, int y) { return SegLine{a, y, a + w, 2 * t}; });
    if (cell & 0x2)
        from(X + 2.5 * s + h2 + w + t, 2 * t, [&](int a, int y) { return SegLine{a, y, a + w, 2 * t}; });
    if (cell & 0x4)
        from(X + 2.5 * s + h2 + 2 * w + 2 * t, 3 * t, [&](int a, int y) { return SegLine{a, y, Trunc(a - s), h + 3 * t}; });
    if (cell & 0x8)
        from(X + 1.5 * s + h2 + 2 * w + 2 * t, h + 4 * t,
             [&](int a, int y) { return SegLine{a, y, Trunc(a - s), 2 * h + 4 * t}; });
    if (cell & 0x10)
        from(X + 0.5 * s + h2 + w + t, 2 * h + 5 * t, [&](int a, int y) { return SegLine{a, y, a + w + h2, y}; });
    if (cell & 0x20)
        from(X + 0.5 * s, 2 * h + 5 * t, [&](int a, int y) { return SegLine{a, y, a + w + h2, y}; });
    if (cell & 0x40)
        from(X + 1.5 * s - h2, h + 4 * t, [&](int a, int y) { return SegLine{a, y, Trunc(a - s), 2 * h + 4 * t}; });
    if (cell & 0x80)
        from(X + 2.5 * s - h2, 3 * t, [&](int a, int y) { return SegLine{a, y, Trunc(a - s), h + 3 * t}; });
    if (cell & 0x100)
        from(X + 2.5 * s, 2 * t + h2, [&](int a, int y) { return SegLine{a, y, a + w + h2 - is, h + 2 * t + 2 * h2}; });
    if (cell & 0x200)
        from(X + 2.5 * s + h2 + w + h2, 2 * t + h2, [&](int a, int y) { return SegLine{a, y, a - is, h + 2 * t + 2 * h2}; });
    if (cell & 0x400)
        from(X + 2.5 * s + h2 + 2 * w + t + h2, 2 * t + h2,
             [&](int a, int y) { return SegLine{a, y, Trunc(a - w - s - h2), h + 2 * t + 2 * h2}; });
    if (cell & 0x800)
        from(X + 1.75 * s + h2 + w + t, h + 3 * t + h2, [&](int a, int y) { return SegLine{a, y, a + w + h2, y}; });
    if (cell & 0x1000)
        from(X + 0.5 * s + 2 * w + 2 * t, 2 * h + 4 * t + h2,
             [&](int a, int y) { return SegLine{a, y, Trunc(a + s - w - h2), h + 4 * t}; });
    if (cell & 0x2000)
        from(X + 0.5 * s + h2 + w + h2, 2 * h + 4 * t + h2, [&](int a, int y) { return SegLine{a, y, a + is, h + 4 * t}; });
    if (cell & 0x4000)
        from(X + 0.25 * s, 2 * h + 4 * t + h2,
             [&](int a, int y) { return SegLine{a, y, a + Trunc(h2 + w + 1.2 * s), h + 4 * t}; });
    if (cell & 0x8000)
        from(X + 1.25 * s, h + 3 * t + h2, [&](int a, int y) { return SegLine{a, y, a + w + h2, y}; });
    if (cell & kSixteenDot)
        shape.dots.push_back({x + 2 * w + 5 * t - Trunc(-0.5 * s), 2 * h + 5 * t, m.pen});
    if (cell & (kSixteenLitColon | kSixteenDarkColon)) {
        shape.dots.push_back({x + 2 * t - Trunc(-1.75 * s), 5 * t, m.pen});
        shape.dots.push_back({x + 2 * t - Trunc(-0.75 * s), 11 * t, m.pen});
    }
    return shape;
}

std::vector<CounterShape> SegmentCounterShapes(const std::vector<uint32_t>& cells, bool sixteen,
                                               const CounterMetrics& m, double slant, bool drawUnlit)
{
    const uint32_t blank = sixteen ? kSixteenBlank : kSevenBlank;
    const uint32_t all = sixteen ? 0x1FFFFu : 0xFFu;
    const uint32_t dark = sixteen ? kSixteenDarkColon : kSevenDarkColon;
    const auto shapeOf = [&](uint32_t cell, int x) {
        return sixteen ? SixteenSegmentShape(cell, x, m, slant) : SevenSegmentShape(cell, x, m, slant);
    };
    // Positions are worked out for blank cells too, so skipping one below leaves its place empty
    // and the others do not shift.
    const std::vector<int> positions = SegmentCounterPositions(cells, sixteen, m);
    std::vector<CounterShape> shapes;
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t cell = cells[i];
        if (cell == blank)
            continue;
        if (drawUnlit) {
            CounterShape unlit = shapeOf(all, positions[i]);
            unlit.lit = false;
            shapes.push_back(std::move(unlit));
        }
        // A dark colon shows its dots in the unlit colour.
        if (cell & dark) {
            CounterShape colon = shapeOf(dark, positions[i]);
            colon.lit = false;
            shapes.push_back(std::move(colon));
        }
        // The dark bit is taken out, or the colon would be painted again in the lit colour. A cell
        // left with nothing to draw adds no shape.
        CounterShape own = shapeOf(cell & ~dark, positions[i]);
        if (!own.lines.empty() || !own.dots.empty())
            shapes.push_back(std::move(own));
    }
    return shapes;
}

// ---- the shaded bar ----

namespace {

// A channel that would pass 255 is kept as it is instead of stopping at 255: 200 becomes 251 and
// then remains 251.
uint32_t Lighter(uint32_t color)
{
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t c = Channel(color, shift);
        out |= (c + 51 <= 255 ? c + 51 : c) << shift;
    }
    return out;
}

// The mirror of Lighter: a channel below 51 is kept, so 100 becomes 49 and stays there.
uint32_t Darker(uint32_t color)
{
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t c = Channel(color, shift);
        out |= (c >= 51 ? c - 51 : c) << shift;
    }
    return out;
}

}  // namespace

BarColors ComputeBarColors(uint32_t base, uint32_t darkShadow, uint32_t shadow)
{
    BarColors c;
    c.base = base;
    c.light1 = Lighter(base);
    c.light2 = Lighter(c.light1);
    c.light3 = Lighter(c.light2);
    c.dark1 = Darker(base);
    c.dark2 = Darker(c.dark1);
    c.darkShadow = darkShadow;
    c.shadow = shadow;
    for (int shift : {0, 8, 16}) {
        // Signed, as the difference can be negative: from 160 to 105 it is -55, halved by the
        // shift to -28, giving 132.
        const int low = static_cast<int>(Channel(shadow, shift));
        const int high = static_cast<int>(Channel(darkShadow, shift));
        c.midpoint |= static_cast<uint32_t>(low + ((high - low) >> 1)) << shift;
    }
    return c;
}

std::vector<BarOp> BarPaintOps(int l, int t, int r, int b, const BarColors& c)
{
    std::vector<BarOp> ops;
    if (r == l)
        return ops;
    const auto line = [&](uint32_t color, int x1, int y1, int x2, int y2) {
        ops.push_back({BarOp::Line, color, {x1, y1, x2, y2}});
    };
    const auto pixel = [&](uint32_t color, int x, int y) { ops.push_back({BarOp::Pixel, color, {x, y, x, y}}); };
    // A polyline is its lines, each up to the next point.
    const auto polyline = [&](uint32_t color, std::initializer_list<std::pair<int, int>> points) {
        // A corner is painted by the line that starts there, and the last point itself stays
        // unpainted. The list needs at least one point.
        const auto* p = points.begin();
        for (const auto* q = p + 1; q != points.end(); p = q++)
            line(color, p->first, p->second, q->first, q->second);
    };
    // The fill has to come first, as the lines and pixels after it are laid over it.
    ops.push_back({BarOp::Fill, c.light3, {l, t, r, b}});
    line(c.light1, l + 2, b - 4, r - 2, b - 4);
    line(c.light1, l + 2, t + 2, r - 2, t + 2);
    pixel(c.light1, l + 1, b - 3);
    pixel(c.light1, l + 1, t + 1);
    polyline(c.light2, {{l + 2, b - 5}, {r - 3, b - 5}, {r - 3, t + 3}, {l + 1, t + 3}});
    pixel(c.light2, l + 1, b - 4);
    pixel(c.light2, l + 1, t + 2);
    polyline(c.base, {{l, b - 1}, {l, t}, {l + 2, t}});
    pixel(c.base, l + 1, b - 2);
    line(c.base, l + 2, b - 3, r - 2, b - 3);
    line(c.base, l + 2, t + 1, r - 1, t + 1);
    polyline(c.dark1, {{l + 2, b - 2}, {r - 2, b - 2}, {r - 2, t + 1}});
    line(c.dark1, l + 2, t, r, t);
    pixel(c.dark1, l + 1, b - 1);
    polyline(c.dark2, {{l + 2, b - 1}, {r - 1, b - 1}, {r - 1, t}});
    // These two lines stand in the columns r and r + 1, just outside the filled area, so the bar
    // takes two more columns on its right.
    line(c.midpoint, r, t, r, b);
    line(c.shadow, r + 1, t, r + 1, b);
    return ops;
}

}  // namespace shellctl
