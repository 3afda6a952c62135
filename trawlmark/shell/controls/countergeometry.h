// What the counter and bar controls draw, without a widget: stroke units, the left edge of
// each digit position, every segment stroke, the colours, and the mouse editing of a
// counter's value. The widgets' paintEvent only draws what these return.
//
// Colours are 0x00BBGGRR values (red in the low byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shellctl {

struct SegLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const SegLine&, const SegLine&) = default;
};

// A filled ellipse in the box of `size` from (x, y).
struct SegDot {
    int x = 0, y = 0;
    double size = 0;
    friend bool operator==(const SegDot&, const SegDot&) = default;
};

struct CounterMetrics {
    int t = 1;        // stroke unit
    int w = 1;        // segment length
    int h = 1;        // sixteen-segment: half-digit height
    double pen = 3;   // stroke width
};

// One thing to draw, in the lit or the unlit colour.
struct CounterShape {
    bool lit = true;
    std::vector<SegLine> lines;
    std::vector<SegDot> dots;
};

// Each channel divided by 3: the colour of unlit segments.
uint32_t UnlitColor(uint32_t lit);

// ---- seven-segment text (the static counter) ----

// H = client height, less (bar height - 2) when the bar is shown; t = int(0.06 H) and
// w = int(0.35 H), each at least 1; pen width 3.
CounterMetrics StaticCounterMetrics(int clientHeight, bool barShown, int barHeight);

// Padded on the left with blanks to the minimum width (at most 40).
std::string PadCounterText(const std::string& text, int minimumWidth);

// The segment bits (0x80 a .. 0x02 g) of a character; 0 for one without segments.
uint8_t SevenSegmentBits(char ch);

// Character code 1 stands for a separator shown unlit: it takes a colon's place.
constexpr char kUnlitSeparator = '\x01';

// The left edge of each character.
std::vector<int> StaticCounterPositions(const std::string& text, const CounterMetrics& m);

// The strokes of every character in drawing order: for digit positions all seven segments
// unlit first (when drawUnlit), then the character's own segments lit.
std::vector<CounterShape> StaticCounterShapes(const std::string& text, const CounterMetrics& m, bool drawUnlit);

// The width the text's strokes take, pen included: a counter narrower than this cuts its
// last characters.
int StaticCounterTextWidth(const std::string& text, const CounterMetrics& m);

// The right end of the value's bar from `left` over `width` pixels; none when the range is
// empty (maximum equal to minimum), where the bar is not drawn.
std::optional<int> CounterBarRight(int left, int width, double value, double minimum, double maximum);

// The counter's value as text with the owner's printf-style format: an integer conversion
// gets the value truncated, a real one the value itself, so no format is handed an
// argument of the wrong kind.
std::string FormatCounterValue(const std::string& format, double value, bool realMode);

// Mouse editing of a counter's value within its range.
class CounterDrag {
public:
    enum Button { Left, Right };
    // Starts at the press; returns false when another drag is running.
    bool Press(Button button, int x);
    // A move while the button is held: the value moves by dx (left) or dx / 100 (right).
    // Returns the new value, or none without a drag.
    std::optional<double> Move(int x, double value, double minimum, double maximum);
    // The release: without a move the value steps by -1 (left) or +1 (right), a hundredth
    // of that in real mode; the drag ends either way. None without a drag.
    std::optional<double> Release(double value, double minimum, double maximum, bool realMode);
    bool Active() const { return m_active; }

private:
    bool m_active = false;
    bool m_moved = false;
    Button m_button = Left;
    int m_x = 0;
};

// ---- segment patterns (the segment counter) ----

// Cell codes, seven-segment: bits 0-6 segments a-g, 0x80 decimal point, then these.
constexpr uint32_t kSevenLitColon = 0x100;
constexpr uint32_t kSevenDarkColon = 0x200;
constexpr uint32_t kSevenBlank = 0x400;
constexpr uint32_t kSevenGap = 0x800;
// Sixteen-segment: bits 0-15 segments, then these.
constexpr uint32_t kSixteenDot = 0x10000;
constexpr uint32_t kSixteenLitColon = 0x20000;
constexpr uint32_t kSixteenDarkColon = 0x40000;
constexpr uint32_t kSixteenBlank = 0x80000;
constexpr uint32_t kSixteenGap = 0x100000;

// t = int(0.06 H) at least 1; seven-segment w = int(0.35 H) at least 1; sixteen-segment
// w = int(0.14 H) and h = int(0.31 H), both 1 when 0.35 H is below 1; the pen is the
// setting, or H / 40 (at least 1) when the setting is 0.
CounterMetrics SegmentCounterMetrics(int clientHeight, bool sixteen, double penSetting);

// The left edge of each cell.
std::vector<int> SegmentCounterPositions(const std::vector<uint32_t>& cells, bool sixteen, const CounterMetrics& m);

// The strokes and dots of the bits of one cell at x (the colon bits included).
CounterShape SevenSegmentShape(uint32_t cell, int x, const CounterMetrics& m, double slant);
CounterShape SixteenSegmentShape(uint32_t cell, int x, const CounterMetrics& m, double slant);

// Every cell in drawing order: blank cells draw nothing; others all segments unlit first
// (when drawUnlit), then their own bits lit, a dark colon in the unlit colour.
std::vector<CounterShape> SegmentCounterShapes(const std::vector<uint32_t>& cells, bool sixteen,
                                               const CounterMetrics& m, double slant, bool drawUnlit);

// ---- the shaded bar ----

struct BarColors {
    uint32_t base = 0x006400;
    uint32_t light1 = 0, light2 = 0, light3 = 0, dark1 = 0, dark2 = 0;
    uint32_t darkShadow = 0, shadow = 0, midpoint = 0;
};

// The derived colours of a base colour with the system's 3-D dark shadow and button shadow.
BarColors ComputeBarColors(uint32_t base, uint32_t darkShadow, uint32_t shadow);

// One step of painting the bar: a filled rectangle (x1, y1)-(x2, y2) exclusive, a line
// from (x1, y1) up to but not including (x2, y2), or one pixel at (x1, y1).
struct BarOp {
    enum Kind { Fill, Line, Pixel } kind = Pixel;
    uint32_t color = 0;
    SegLine at;
    friend bool operator==(const BarOp&, const BarOp&) = default;
};

// The bar in the rectangle (l, t, r, b) in painting order; nothing when r equals l.
std::vector<BarOp> BarPaintOps(int l, int t, int r, int b, const BarColors& colors);

}  // namespace shellctl
