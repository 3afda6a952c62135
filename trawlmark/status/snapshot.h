// The status window's display snapshot: which widgets mirror a device's front panel (by
// family and model), in which colours, and the cell codes the family renderers make of the
// main block's two display texts. Pure functions; the window only creates and fills.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tzkstatus {

// One character byte as a seven-segment cell: bits 0-6 segments a-g, bit 7 the point.
uint32_t SevenSegmentCode(uint8_t ch);
// One character byte as a sixteen-segment mask (printable ASCII; anything else 0).
uint32_t AsciiToSegments16(uint8_t ch);

// Special cells of the seven-segment counters.
constexpr uint32_t kColonLit = 256;
constexpr uint32_t kColonDark = 512;
constexpr uint32_t kEmptyCell = 1024;
constexpr uint32_t kGapBefore = 2048;

// The device facts the snapshot depends on.
struct SnapshotDevice {
    uint32_t family = 0;
    uint32_t model = 0;  // the 32-bit device id
    bool newer = false;
    std::array<uint8_t, 3> firmware{};
    uint8_t colour = 0;  // CFG_0 byte 68
    uint8_t option71 = 0, option74 = 0, option76 = 0;
};

// A display colour code (1 red, 2 green, 3 amber, 4 blue, 5 white) as a colour reference
// (0x00BBGGRR); nothing for any other code.
std::optional<uint32_t> DisplayColour(unsigned code);
constexpr uint32_t kSnapshotBackground = 0x0A0A0A;

struct CounterPlacement {
    bool sixteen = false;
    double stroke = 2;
    int left = 0, top = 0, right = 0, bottom = 0;  // device-independent pixels
    double slant = 0;
    std::optional<uint32_t> colour;  // colour reference; nothing keeps the counter's own
};

struct SnapshotControlSet {
    std::vector<CounterPlacement> counters;
    bool analog = false;
    int dialHours = 12;
    bool dual = false;
    std::vector<int> hidden;  // top-area controls the device has no use for
    std::optional<std::string> referenceStatusLabel;  // new text of label 1641
};
constexpr int kAnalogLeft = 105, kAnalogTop = 24, kAnalogRight = 195, kAnalogBottom = 114;

// The four dual-display models with firmware 5.4.12 or later.
bool IsDualDisplay(const SnapshotDevice& device);
SnapshotControlSet SnapshotControls(const SnapshotDevice& device);

// The two display texts of the main block, as many bytes as the renderers read.
constexpr size_t kDisplayTextSize = 10;
struct DisplayTexts {
    std::array<uint8_t, kDisplayTextSize> t{};
    std::array<uint8_t, kDisplayTextSize> w{};
};
// What the window renders after a main time-out: every byte 16, every cell dark.
DisplayTexts OfflineTexts();

struct SnapshotCells {
    // Cells per counter, in counter order; a counter without an entry is left as it is.
    std::vector<std::vector<uint32_t>> counters;
    std::optional<std::string> utcLabel;  // new text of value 1294
};
SnapshotCells RenderSnapshot(const SnapshotDevice& device, const DisplayTexts& texts, bool currentLayout, bool blink);

}  // namespace tzkstatus
