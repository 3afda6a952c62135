/*
 * Decides which simulated displays a device's snapshot shows and which segments are lit in them.
 * SnapshotControls chooses the counters' positions, colours and hidden controls from the family,
 * model bits and firmware, while RenderSnapshot turns the two display texts into cell codes for
 * those counters. Both list the counters in the same order and branch on the same device fields,
 * so a change to the layout of a family must be made in both. Nothing is stored between calls.
 */
#include "trawlmark/status/snapshot.h"

namespace tzkstatus {

namespace {

constexpr int kSnapshotGroup = 1644;  // the "Display snapshot" group

// Indexed by the low seven bits of a display byte. Bit 7 is unused in these entries, which leaves
// it free for SevenSegmentCode to add.
constexpr uint32_t kSeven[26] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F, 0x40, 0, 0,
                                 0,    0,    0,    0,    0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71, 0x30, 0x38, 0x76};

// The first entry belongs to character 32, so 'A' (65) is at index 33 and the last entry is
// character 127.
constexpr uint32_t kSixteen[96] = {
    0x00000, 0x1000C, 0x00204, 0x0AA3C, 0x0AABB, 0x0EE99, 0x09371, 0x00200, 0x01400, 0x04100, 0x0FF00, 0x0AA00,
    0x04000, 0x08800, 0x10000, 0x04400, 0x044FF, 0x0040C, 0x08877, 0x0083F, 0x0888C, 0x090B3, 0x088FB, 0x0000F,
    0x088FF, 0x088BF, 0x02200, 0x04200, 0x09400, 0x08830, 0x04900, 0x12807, 0x00AF7, 0x088CF, 0x02A3F, 0x000F3,
    0x0223F, 0x080F3, 0x080C3, 0x008FB, 0x088CC, 0x02233, 0x0007C, 0x094C0, 0x000F0, 0x005CC, 0x011CC, 0x000FF,
    0x088C7, 0x010FF, 0x098C7, 0x088BB, 0x02203, 0x000FC, 0x044C0, 0x050CC, 0x05500, 0x088BC, 0x04433, 0x02212,
    0x01100, 0x02221, 0x05000, 0x00030, 0x00100, 0x0A070, 0x0A0E0, 0x08060, 0x0281C, 0x0C060, 0x0AA02, 0x0A2A1,
    0x0A0C0, 0x02000, 0x02260, 0x03600, 0x000C0, 0x0A848, 0x0A040, 0x0A060, 0x082C1, 0x0A281, 0x08040, 0x0A0A1,
    0x080E0, 0x02060, 0x04040, 0x05048, 0x05500, 0x00A1C, 0x0C020, 0x0A212, 0x02200, 0x02A21, 0x0CC00, 0x00000,
};

// Compares major, then minor, then patch, and a later part counts only when the earlier ones are
// equal. Against 5.4.12, 5.5.0 passes and 5.4.11 fails. A device marked `newer` passes without a
// comparison.
bool AtLeast(const SnapshotDevice& d, int major, int minor, int patch)
{
    const auto& f = d.firmware;
    if (d.newer)
        return true;
    if (f[0] != major)
        return f[0] > major;
    if (f[1] != minor)
        return f[1] > minor;
    return f[2] >= patch;
}

bool InModelGroup128(uint32_t family)
{
    return family == 128 || family == 2049 || family == 2050 || family == 2057 || family == 2058 || family == 2062;
}

bool InRedGroup(uint32_t family)
{
    return family == 2052 || family == 2056 || family == 2059 || family == 2060 || family == 2061 || family == 2065;
}

bool IsDualModel(uint32_t model)
{
    return model == 0x20001080 || model == 0x20001800 || model == 0x30001080 || model == 0x30001800;
}

// Models of the 128 group that always take the plain row of the renderers.
bool PlainRowModel(uint32_t model)
{
    if (model & 0x20222)
        return true;
    // The top four bits are split off and both parts must match exactly. 0x20000010 is plain and
    // so gets the full clock, although its 0x10 bit would otherwise select the row of hours and
    // minutes; 0x00000010 is not plain.
    const uint32_t low = model & 0x0FFFFFFF;
    const uint32_t high = model & 0xF0000000;
    return (high == 0x20000000 || high == 0x30000000) &&
           (low == 0x001 || low == 0x010 || low == 0x020 || low == 0x100);
}

CounterPlacement Seven(double stroke, int l, int t, int r, int b, std::optional<uint32_t> colour)
{
    CounterPlacement c;
    c.stroke = stroke;
    c.left = l, c.top = t, c.right = r, c.bottom = b;
    c.colour = colour;
    return c;
}

CounterPlacement Sixteen(double stroke, int l, int t, int r, int b, std::optional<uint32_t> colour)
{
    CounterPlacement c = Seven(stroke, l, t, r, b, colour);
    c.sixteen = true;
    return c;
}

// A second colour that only replaces the first when it is a colour.
std::optional<uint32_t> Over(std::optional<uint32_t> first, std::optional<uint32_t> second)
{
    return second ? second : first;
}

// The cell helpers of the renderers.
struct Cells {
    // While true, K draws its colon dark even if the byte asks for it. The k variant ignores this
    // and keeps a steady colon.
    bool blink;
    uint32_t D(uint8_t x) const { return SevenSegmentCode(x); }
    // Drops the top bit, for digits whose top bit drives a neighbouring colon or must not show at
    // all.
    uint32_t d(uint8_t x) const { return SevenSegmentCode(x & 0x7F); }
    uint32_t A(uint8_t x) const { return AsciiToSegments16(x); }
    uint32_t K(uint8_t x) const { return (x & 0x80) && !blink ? kColonLit : kColonDark; }
    uint32_t k(uint8_t x) const { return (x & 0x80) ? kColonLit : kColonDark; }
};

}  // namespace

// The top bit of the byte passes through as bit 7 of the result, and codes from 26 up have no
// glyph. For 0x85, code 5 gives 0x6D and the result is 0xED.
uint32_t SevenSegmentCode(uint8_t ch)
{
    const uint8_t code = ch & 0x7F;
    const uint32_t glyph = code < 26 ? kSeven[code] : 0;
    return glyph | ((ch & 0x80) ? 0x80u : 0u);
}

uint32_t AsciiToSegments16(uint8_t ch)
{
    return ch >= 32 && ch <= 127 ? kSixteen[ch - 32] : 0;
}

// Colours are packed with red in the low byte, so code 1, 0x0000FF, is red. Codes outside 1 to 5
// give no colour.
std::optional<uint32_t> DisplayColour(unsigned code)
{
    switch (code) {
    case 1: return 0x0000FFu;
    case 2: return 0x00FF00u;
    case 3: return 0x00C3FFu;
    case 4: return 0xFFAA1Eu;
    case 5: return 0xFFFFFFu;
    default: return std::nullopt;
    }
}

// Shared by SnapshotControls and RenderSnapshot so that they agree on three counters. On firmware
// before 5.4.12 the same models fall back to two rows.
bool IsDualDisplay(const SnapshotDevice& d)
{
    return InModelGroup128(d.family) && !(d.model & 0x2000) && IsDualModel(d.model) && AtLeast(d, 5, 4, 12);
}

SnapshotControlSet SnapshotControls(const SnapshotDevice& d)
{
    SnapshotControlSet s;
    const auto red = DisplayColour(1), green = DisplayColour(2);
    // One byte carries both colour codes: the low four bits for the first display and the next
    // three for the second. 0x21 gives code 1 and code 2.
    const auto display1 = DisplayColour(d.colour & 0x0F);
    const auto display2 = DisplayColour((d.colour >> 4) & 0x07);
    const uint32_t m = d.model;
    switch (d.family) {
    case 64:
        // This tests the whole colour byte, as RenderSnapshot does when it chooses between one row
        // and two for model 7.
        if (m == 7 && d.colour == 3) {
            s.counters = {Seven(2, 17, 44, 151, 78, red), Seven(2, 155, 44, 287, 78, red)};
        } else if (m == 6 || m == 7) {
            s.counters = {Seven(2, 17, 45, 282, 87, red)};
        }
        return s;
    case 256:
        s.counters = {Seven(2, 17, 20, 282, 72, red)};
        return s;
    case 512:
    case 1024:
    case 2053:
        s.counters = {Seven(3, 20, 34, 282, 102, green)};
        return s;
    case 2048:
        s.counters = {Sixteen(2, 17, 45, 42, 87, display1), Seven(2, 42, 45, 265, 87, display1)};
        return s;
    case 2051:
        s.hidden = {1638, 1639, 1640, 1642, 1643, 1294, 1295, 1296, 1298, 1303, kSnapshotGroup};
        s.referenceStatusLabel = "DY5 Status:";
        return s;
    case 2054:
    case 2055:
    case 2066:
        s.analog = true;
        s.dialHours = (m & 0x10000) ? 24 : 12;
        s.hidden = {1780, 1781, 1790, 1791};
        return s;
    case 2063:
    case 2072:
        s.counters = {Seven(2, 17, 44, 151, 78, d.newer ? green : red), Seven(2, 155, 44, 287, 78, d.newer ? green : red)};
        s.hidden = {1780, 1781};
        return s;
    case 2067:
    case 2070:
        // Model 8 gets no counter and its snapshot group is hidden; RenderSnapshot excludes it in
        // the same way.
        if (m == 8)
            s.hidden = {1294, 1638, kSnapshotGroup};
        else
            s.counters = {Seven(3, 20, 34, 282, 102, red)};
        return s;
    case 2068:
        s.counters = {Seven(2, 77, 26, 223, 65, red), Seven(2, 77, 71, 223, 110, red)};
        return s;
    case 2069: {
        CounterPlacement first = Sixteen(2.5, 19, 45, 52, 90, red);
        CounterPlacement second = Seven(2.5, 52, 45, 284, 90, red);
        first.slant = second.slant = 2.0;
        s.counters = {first, second};
        return s;
    }
    default: break;
    }
    if (InRedGroup(d.family)) {
        s.counters = {Seven(3, 20, 34, 282, 102, red)};
        return s;
    }
    if (!InModelGroup128(d.family))
        return s;
    // The order of these tests matters, since a model can match several masks. The dual models
    // also have bits of 0x81888, so they must be tested before it.
    if (m & 0x2000) {
        s.counters = {Seven(3, 20, 34, 282, 102, display1)};
    } else if (IsDualDisplay(d)) {
        s.dual = true;
        // A second colour code that names no colour leaves the lower counters in the first
        // display's colour.
        s.counters = {Seven(2, 73, 26, 260, 74, display1), Seven(2, 135, 76, 242, 106, Over(display1, display2)),
                      Sixteen(2, 73, 76, 135, 106, Over(display1, display2))};
    } else if (m & 0x81888) {
        s.counters = {Seven(2, 73, 26, 231, 66, display1), Seven(2, 73, 70, 231, 110, Over(display1, display2))};
    } else if (m & 0x40444) {
        s.counters = {Seven(2, 17, 45, 295, 87, display1)};
    } else if (m & 0x111) {
        s.counters = {Seven(3, 58, 30, 258, 110, display1)};
    } else {
        s.counters = {Seven(3, 20, 34, 282, 102, display1)};
    }
    return s;
}

DisplayTexts OfflineTexts()
{
    DisplayTexts texts;
    // Code 16 has no segments in either table and its top bit is clear, so the digits come out
    // blank and the colons dark.
    texts.t.fill(16);
    texts.w.fill(16);
    return texts;
}

SnapshotCells RenderSnapshot(const SnapshotDevice& dev, const DisplayTexts& texts, bool currentLayout, bool blink)
{
    SnapshotCells out;
    auto& c = out.counters;
    const Cells x{blink};
    const auto& t = texts.t;
    const auto& w = texts.w;
    const uint32_t f = dev.family;
    const uint32_t m = dev.model;
    // The time of day as most displays show it: hh:mm:ss from text 1.
    const auto clock = [&x, &t]() -> std::vector<uint32_t> {
        // The top bits of t[0] and t[2] light the two colons, so they are stripped from those
        // digits. The digits at 1, 3 and 5 keep theirs.
        return {x.d(t[0]), x.D(t[1]), x.K(t[0]), x.d(t[2]), x.D(t[3]), x.K(t[2]), x.d(t[4]), x.D(t[5])};
    };
    const bool plain64 = f == 64 && (m == 6 || (m == 7 && dev.colour != 3));
    if (InRedGroup(f) || ((f == 2067 || f == 2070) && m != 8)) {
        // The colon cells stay dark in this family group. The top bits of t[1] and t[3] show
        // within the digits instead, and blinking drops them.
        const uint32_t h = blink ? x.d(t[1]) : x.D(t[1]);
        const uint32_t mm = blink ? x.d(t[3]) : x.D(t[3]);
        c = {{x.D(t[0]), h, kColonDark, x.D(t[2]), mm, kColonDark, x.D(t[4]), x.D(t[5])}};
    } else if (f == 2063 || f == 2072) {
        std::vector<uint32_t> first;
        // With option74 set, the first counter holds three digits pushed right by four empty
        // cells; otherwise it holds a six-digit time.
        if (dev.option74 != 0)
            first = {kEmptyCell, kEmptyCell, kEmptyCell, kEmptyCell, x.d(w[0]), x.d(w[1]), x.d(w[2])};
        else
            first = {x.d(w[0]), x.D(w[1]), kColonDark, x.d(w[2]), x.D(w[3]), kColonDark, x.d(w[4]), x.D(w[5])};
        c = {first, {x.d(t[0]), x.d(t[1]), x.k(t[1]), x.d(t[2]), x.d(t[3]), x.k(t[3]), x.d(t[4]), x.D(t[5])}};
    } else if (f == 256 || plain64) {
        if (currentLayout) {
            if (dev.option74 != 0)
                c = {{x.d(t[0]), x.d(t[1]), x.d(t[2]), kEmptyCell, x.d(t[4]), x.d(t[5]), x.k(t[4]), x.d(t[6]),
                      x.d(t[7]), x.k(t[6]), x.d(t[8]), x.D(t[9])}};
        } else if (dev.option74 != 0) {
            c = {{x.d(w[0]), x.d(w[1]), x.d(w[2]), kEmptyCell, x.d(t[0]), x.d(t[1]), x.k(t[1]), x.d(t[2]),
                  x.d(t[3]), x.k(t[2]), x.d(t[4]), x.D(t[5])}};
        } else if (!(dev.option76 != 0 && dev.option71 == 2)) {
            // The row is left without cells when option76 is set and option71 is 2.
            c = {{x.d(t[0]), x.d(t[1]), x.k(t[1]), x.d(t[2]), x.d(t[3]), x.k(t[2]), x.d(t[4]), x.D(t[5])}};
        }
    } else if (f == 64 && m == 7 && dev.colour == 3) {
        std::vector<uint32_t> first;
        if (dev.option74 != 0)
            first = {kEmptyCell, kEmptyCell, kEmptyCell, kEmptyCell, x.d(w[0]), x.d(w[1]), x.d(w[2])};
        else
            first = {x.D(w[2]), x.D(w[3]), kColonDark, x.D(w[4]), x.D(w[5]), kColonDark, x.D(w[6]), x.d(w[7])};
        c = {first, {x.D(t[2]), x.D(t[3]), kColonDark, x.D(t[4]), x.D(t[5]), kColonDark, x.D(t[6]), x.D(t[7])}};
    } else if (f == 2068) {
        const auto pair = [&x](const std::array<uint8_t, kDisplayTextSize>& s) -> std::vector<uint32_t> {
            // The gap flag is combined into the first cell's code, so it adds no cell to the row.
            return {x.d(s[0]) | kGapBefore, x.D(s[1]), x.K(s[0]), x.d(s[2]), x.D(s[3]), x.K(s[2]), x.D(s[4]), x.D(s[5])};
        };
        c = {pair(t), pair(w)};
    } else if (f == 2069) {
        std::vector<uint32_t> second = {x.D(w[0]), x.D(w[1]), x.D(w[2])};
        const std::vector<uint32_t> time = clock();
        second.insert(second.end(), time.begin(), time.end());
        // The fourth byte of text 2 is a character for the sixteen-segment counter, which
        // SnapshotControls places first; the three before it lead the clock row.
        c = {{x.A(w[3])}, second};
    } else if (f == 2048) {
        std::vector<uint32_t> second = {x.D(w[0]), x.D(w[1]), x.d(w[2])};
        if (m & 0x40444) {
            second.push_back(x.K(w[2]));
            second.push_back(kColonDark);
        }
        const std::vector<uint32_t> time = clock();
        second.insert(second.end(), time.begin(), time.end());
        c = {{x.A(w[3])}, second};
    } else if (InModelGroup128(f)) {
        const bool plain = PlainRowModel(m);
        // Tested before the other masks, so a model with bits from several of them gets the single
        // long row.
        if (m & 0x40444) {
            std::vector<uint32_t> first = {kEmptyCell, x.D(w[0]), x.D(w[1]), x.d(w[2]), x.K(w[2]), kColonDark};
            const std::vector<uint32_t> time = clock();
            first.insert(first.end(), time.begin(), time.end());
            c = {first};
        } else if ((m & 0x111) && !(m & 0xE000) && !plain) {
            c = {{x.d(t[0]), x.D(t[1]), x.K(t[0]), x.d(t[2]), x.D(t[3])}};
        } else if ((m & 0x81888) && !(m & 0x2000) && !plain) {
            // Text 2 is read differently here: a dual display takes three characters from w[0] to
            // w[2] and its second time from w[3] on, while the two-row models start that time at
            // w[0].
            if (IsDualDisplay(dev))
                c = {clock(),
                     {x.d(w[3]), x.D(w[4]), x.K(w[3]), x.d(w[5]), x.D(w[6]), x.K(w[5]), x.d(w[7]), x.D(w[8])},
                     {x.A(w[0]), x.A(w[1]), x.A(w[2])}};
            else
                c = {clock(), {x.d(w[0]), x.D(w[1]), x.K(w[0]), x.d(w[2]), x.D(w[3]), x.K(w[2]), x.d(w[4]), x.D(w[5])}};
        } else {
            c = {clock()};
        }
    } else if (f == 512 || f == 1024 || f == 2053) {
        if (m == 4) {
            // The upper two bits are ignored, so 0x85 also counts as 5. The cells drawn are fixed
            // codes, not the received text.
            if ((t[1] & 0x3F) == 5) {
                c = {{kEmptyCell, kEmptyCell, x.D(19), x.D(5), x.D(10), x.D(5)}};
                out.utcLabel = "Decoding/Multicasting";
            } else {
                c = {{x.D(10), x.D(10), x.D(10), x.D(10), x.D(10), x.D(10)}};
                out.utcLabel = "NOT Decoding/Multicasting";
            }
        } else {
            c = {{x.d(t[0]), x.D(t[1]), x.K(t[0]), x.d(t[2]), x.D(t[3]), x.K(t[2]), x.D(t[4]), x.D(t[5])}};
        }
    }
    return out;
}

}  // namespace tzkstatus
