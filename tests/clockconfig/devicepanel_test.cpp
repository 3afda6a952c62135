// The device panel as a pure function of the device: the family rows (buttons, model
// suffixes, relay controls, title forms), the firmware gates at their thresholds, the
// serial-number column, the module lines of the first platform, the options of the newer
// one and the processor line of -production.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "panel_devices.h"
#include "trawlmark/clockconfig/devicepanel.h"

namespace {

using clockconfig::BuildDevicePanel;
using clockconfig::DevicePanel;
using clockconfig::LivePanelFacts;
using Ids = clockconfig::Tzk1000DlgIds;
using paneltest::DeviceSetup;

// Feeds the newer flag and the options from one setup into both the device and the live facts, so
// the two inputs of BuildDevicePanel cannot disagree within a test.
DevicePanel PanelOf(const DeviceSetup& setup, bool production = false)
{
    const auto device = paneltest::MakeDevice(setup);
    return BuildDevicePanel(*device, LivePanelFacts{setup.newer, setup.options}, production);
}

// One expected row per family and device id. The three id lists work differently: a button missing
// from both hidden and shown must keep its designed visibility, while a launcher missing from
// disabled must be enabled.
struct FamilyCase {
    std::string name;
    uint32_t family;
    uint32_t deviceId;
    // Compared as exact text, so it carries its own line ends: "- Dual\n" has one, "Unknown
    // Family" has none.
    std::string suffix;  // after the model line
    std::vector<int> hidden;
    std::vector<int> shown;
    std::vector<int> disabled;
    bool relay;          // a K60 at 5.11.58: only the no-relay flag decides
    bool titleWithId;
};

// Plain int copies of the dialog ids, matching the element type of the id lists in FamilyCase and
// keeping the table rows short.
const int kOutput = Ids::IDC_OUTPUT_CONTROL;
const int kComms = Ids::IDC_COMMUNICATIONS_CONTROL;
const int kNetwork = Ids::IDC_NETWORK_CONFIGURATION;
const int kAssign = Ids::IDC_ASSIGNMENTS;
const int kAlpha = Ids::IDC_ALPHA_CONFIGURATION;
const int kInput = Ids::IDC_INPUT_CONTROL;
const int kZone = Ids::IDC_TIME_ZONE;
const int kDst = Ids::IDC_DAYLIGHT_SAVING;
const int kDisplay = Ids::IDC_DISPLAY_PROPERTIES;
const int kRefPri = Ids::IDC_REFERENCE_PRIORITIES;

class FamilyRows : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyRows, ButtonsSuffixRelayAndTitle)
{
    const FamilyCase& c = GetParam();
    DeviceSetup setup;
    setup.family = c.family;
    setup.deviceId = c.deviceId;
    // With the K60 flag set on each row, the processor does not close the relay gate, and the
    // relay column can differ only by family and device id.
    setup.announceFlags = 0x01;  // K60
    // Built here rather than through PanelOf because the short id has to be set on the device
    // before the panel is made.
    const auto device = paneltest::MakeDevice(setup);
    // The title is expected to show only the low 16 bits: 0x0B0C1234 gives 0x1234, which is 4660
    // in decimal. The upper half is nonzero so that printing the whole id would fail.
    device->ShortId = 0x0B0C1234;
    const DevicePanel panel = BuildDevicePanel(*device, LivePanelFacts{}, false);

    // The match covers the whole text, so a stray or missing line fails too. For family 2054 with
    // id 0x110000 it is "Model\n-24HR\n-DF\n".
    EXPECT_EQ(panel.deviceText, "Model\n" + c.suffix);
    for (int id : c.hidden)
        EXPECT_FALSE(panel.launchers.at(id).visible) << id;
    for (int id : c.shown)
        EXPECT_TRUE(panel.launchers.at(id).visible) << id;
    // Walks the whole launcher map, not just the listed ids, so a launcher that becomes disabled
    // unexpectedly is caught. Being hidden does not imply being disabled: family 256 hides the
    // output button yet expects it enabled.
    for (const auto& [id, state] : panel.launchers) {
        const bool disabled = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
        EXPECT_EQ(state.enabled, !disabled) << id;
    }
    // Buttons no rule names keep their designed state.
    for (int id : {kOutput, kComms, kNetwork, kAssign, kAlpha}) {
        // Only buttons in neither list reach the comparison. For family 2053, which lists just the
        // assignments button as shown, the other four are checked; for family 4 all five are.
        if (std::find(c.hidden.begin(), c.hidden.end(), id) == c.hidden.end() &&
            std::find(c.shown.begin(), c.shown.end(), id) == c.shown.end()) {
            // Comparing with DesignedLaunchers instead of a fixed true or false lets the designed
            // default change without touching the table.
            EXPECT_EQ(panel.launchers.at(id).visible, clockconfig::DesignedLaunchers().at(id).visible) << id;
        }
    }
    // The schedule button and the relay group are one feature to the user, so both must follow the
    // same expected value.
    EXPECT_EQ(panel.launchers.at(Ids::IDC_RELAY_SCHEDULE).visible, c.relay);
    EXPECT_EQ(panel.relayGroupVisible, c.relay);
    // The form without an id keeps two spaces before "Device Settings"; the comparison is exact,
    // so collapsing them breaks the rows with titleWithId false.
    EXPECT_EQ(panel.title, c.titleWithId ? "yard (Device ID: 4660) Device Settings" : "yard  Device Settings");
}

// Several families appear more than once because the device id changes the outcome: family 64
// gives TZK1000 for 6, TZK5000 for 7 and "TZK1000 unknown" for 3, and family 2065 loses its relay
// controls and display button state between ids 2 and 5. Names must stay unique and limited to
// letters, digits and underscores, since gtest rejects other parameter names.
INSTANTIATE_TEST_SUITE_P(
    DevicePanel, FamilyRows,
    ::testing::Values(
        FamilyCase{"f64_id6", 64, 6, "TZK1000\n", {}, {kOutput}, {}, true, false},
        FamilyCase{"f64_id7", 64, 7, "TZK5000\n", {}, {kOutput}, {}, true, false},
        FamilyCase{"f64_id3", 64, 3, "TZK1000 unknown\n", {}, {}, {}, true, false},
        FamilyCase{"f4", 4, 0, "", {}, {}, {}, false, false},
        FamilyCase{"f2056", 2056, 0, "", {}, {}, {}, false, false},
        FamilyCase{"f2061", 2061, 0, "", {}, {}, {}, false, false},
        FamilyCase{"f128_alpha", 128, 0x20002001, "", {kOutput}, {kAlpha}, {}, false, false},
        FamilyCase{"f128_dual", 128, 0x10000000, "- Dual\n", {kOutput, kAlpha}, {}, {}, false, false},
        FamilyCase{"f2049_dual", 2049, 0x10000005, "- Dual\n", {kOutput, kAlpha}, {}, {}, true, false},
        FamilyCase{"f2049_alpha", 2049, 0x20002080, "", {kOutput}, {kAlpha}, {}, true, false},
        FamilyCase{"f256", 256, 0, "", {kOutput}, {}, {}, false, false},
        FamilyCase{"f2048", 2048, 0, "", {kOutput}, {}, {}, false, false},
        FamilyCase{"f2060", 2060, 0, "", {kOutput}, {}, {}, false, false},
        FamilyCase{"f512_id4", 512, 4, "", {kOutput}, {kAssign}, {kInput, kZone, kDst}, false, true},
        FamilyCase{"f512_id1", 512, 1, "", {kOutput}, {kAssign}, {}, false, true},
        FamilyCase{"f1024", 1024, 0, "", {kOutput}, {kAssign}, {}, false, true},
        FamilyCase{"f2053", 2053, 0, "", {}, {kAssign}, {}, false, true},
        FamilyCase{"f2068", 2068, 0, "", {}, {kAssign}, {}, false, true},
        FamilyCase{"f2050_alpha", 2050, 0x20002002, "", {kOutput, kComms, kNetwork}, {kAlpha}, {}, true, false},
        FamilyCase{"f2058_dual", 2058, 0x10000000, "- Dual\n", {kOutput, kComms, kNetwork, kAlpha}, {}, {}, false,
                   false},
        FamilyCase{"f2062", 2062, 0, "", {kOutput, kComms, kNetwork}, {}, {}, false, false},
        FamilyCase{"f2051", 2051, 0, "", {kOutput}, {kAssign}, {kInput, kZone, kDst, kDisplay}, false, true},
        FamilyCase{"f2052_id8", 2052, 8, "", {kOutput, kComms, kNetwork}, {}, {}, false, false},
        FamilyCase{"f2052_id9", 2052, 9, "", {kAssign}, {kOutput, kComms, kNetwork}, {}, false, false},
        FamilyCase{"f2054_24hr_df", 2054, 0x110000, "-24HR\n-DF\n", {kOutput}, {}, {}, false, false},
        FamilyCase{"f2055_df", 2055, 0x100000, "-DF\n", {kOutput}, {}, {}, false, false},
        FamilyCase{"f2057_dual", 2057, 0x10000000, "- Dual\n", {kOutput}, {}, {}, false, false},
        FamilyCase{"f2059", 2059, 0, "", {kOutput, kNetwork, kAssign, kComms}, {}, {}, false, false},
        FamilyCase{"f2063", 2063, 0, "", {}, {kOutput, kRefPri}, {}, true, false},
        FamilyCase{"f2072", 2072, 0, "", {}, {kOutput, kRefPri}, {}, true, false},
        FamilyCase{"f2065_id2", 2065, 2, "", {}, {kOutput, kRefPri}, {}, true, false},
        FamilyCase{"f2065_id5", 2065, 5, "", {}, {kOutput, kRefPri}, {kDisplay}, false, false},
        FamilyCase{"f2066", 2066, 0, "", {kOutput, kComms}, {kNetwork}, {}, false, false},
        FamilyCase{"f2067_id1", 2067, 1, "", {}, {kAssign, kOutput}, {}, false, true},
        FamilyCase{"f2067_id8", 2067, 8, "", {kOutput, kAssign}, {}, {kDisplay}, false, true},
        FamilyCase{"f2069", 2069, 0, "", {kOutput}, {}, {}, true, false},
        FamilyCase{"f2070", 2070, 0, "", {}, {kAssign, kOutput}, {}, false, true},
        FamilyCase{"unknown_family", 3000, 0, "Unknown Family", {}, {}, {}, true, false}),
    testcases::CaseName<FamilyCase>);

// Family 2063 serves as the contrast, showing that the changed caption belongs to family 2066 and
// is not the general one.
TEST(DevicePanel, Family2066CaptionsNetworkConfigurationDeviceName)
{
    EXPECT_EQ(PanelOf(DeviceSetup{.family = 2066}).launchers.at(kNetwork).caption, "Device Name");
    EXPECT_EQ(PanelOf(DeviceSetup{.family = 2063}).launchers.at(kNetwork).caption, "Network Configuration");
}

// One device setup and whether a single gated control is visible for it. Thresholds are covered by
// a pair of rows, one version below and one exactly at the limit.
struct GateCase {
    std::string name;
    DeviceSetup device;
    int id;  // the launcher; 0: the relay controls
    bool shown;
};

class FirmwareGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(FirmwareGates, ShownExactlyFromTheThreshold)
{
    const GateCase& c = GetParam();
    const DevicePanel panel = PanelOf(c.device);
    // Id 0 must be handled before any lookup, as it stands for two controls that open together
    // rather than for a launcher in the map.
    if (c.id == 0) {
        EXPECT_EQ(panel.launchers.at(Ids::IDC_RELAY_SCHEDULE).visible, c.shown);
        EXPECT_EQ(panel.relayGroupVisible, c.shown);
    } else {
        EXPECT_EQ(panel.launchers.at(c.id).visible, c.shown);
    }
}

// Bits for announceFlags, mixing processor kinds with features. A row may leave the field out to
// describe a device that announces neither.
constexpr uint8_t kK60 = 0x01;
constexpr uint8_t kK53 = 0x20;
constexpr uint8_t kPtpFlag = 0x04;
constexpr uint8_t kSyncFlag = 0x08;

// Each gate needs more than the version: PTP opens at 3.3.5 but only with its flag, sync input at
// 3.3.6 but not for family 2048, and the relay at 4.2.2 on a K60 but not on a K53. Family 2049 has
// a later relay limit, 5.4.1. On the newer platform firmware 1.0.0 still shows the reference
// priorities, so the 5.11.58 limit does not apply there.
INSTANTIATE_TEST_SUITE_P(
    DevicePanel, FirmwareGates,
    ::testing::Values(
        GateCase{"ptp_3_3_4", {.family = 2063, .firmware = {3, 3, 4}, .announceFlags = kPtpFlag}, Ids::IDC_PTP, false},
        GateCase{"ptp_3_3_5", {.family = 2063, .firmware = {3, 3, 5}, .announceFlags = kPtpFlag}, Ids::IDC_PTP, true},
        GateCase{"ptp_3_3_5_without_ptp", {.family = 2063, .firmware = {3, 3, 5}}, Ids::IDC_PTP, false},
        GateCase{"sync_3_3_5", {.family = 2063, .firmware = {3, 3, 5}, .announceFlags = kSyncFlag}, Ids::IDC_SYNC_INPUT,
                 false},
        GateCase{"sync_3_3_6", {.family = 2063, .firmware = {3, 3, 6}, .announceFlags = kSyncFlag}, Ids::IDC_SYNC_INPUT,
                 true},
        GateCase{"sync_3_3_6_family_2048", {.family = 2048, .firmware = {3, 3, 6}, .announceFlags = kSyncFlag},
                 Ids::IDC_SYNC_INPUT, false},
        GateCase{"relay_4_2_1", {.family = 2063, .firmware = {4, 2, 1}, .announceFlags = kK60}, 0, false},
        GateCase{"relay_4_2_2", {.family = 2063, .firmware = {4, 2, 2}, .announceFlags = kK60}, 0, true},
        GateCase{"relay_4_2_2_k53", {.family = 2063, .firmware = {4, 2, 2}, .announceFlags = kK53}, 0, false},
        GateCase{"relay_4_2_2_zilog", {.family = 2063, .firmware = {4, 2, 2}}, 0, false},
        GateCase{"relay_2049_5_4_0", {.family = 2049, .firmware = {5, 4, 0}, .announceFlags = kK60}, 0, false},
        GateCase{"relay_2049_5_4_1", {.family = 2049, .firmware = {5, 4, 1}, .announceFlags = kK60}, 0, true},
        GateCase{"relay_2050_5_4_1", {.family = 2050, .firmware = {5, 4, 1}, .announceFlags = kK60}, 0, true},
        GateCase{"relay_newer_platform", {.family = 2072, .newer = true}, 0, false},
        GateCase{"refpri_5_11_57", {.family = 2065, .firmware = {5, 11, 57}}, Ids::IDC_REFERENCE_PRIORITIES, false},
        GateCase{"refpri_5_11_58", {.family = 2065, .firmware = {5, 11, 58}}, Ids::IDC_REFERENCE_PRIORITIES, true},
        GateCase{"refpri_family_2048", {.family = 2048, .firmware = {5, 11, 58}}, Ids::IDC_REFERENCE_PRIORITIES,
                 false},
        GateCase{"refpri_newer_platform", {.family = 2072, .firmware = {1, 0, 0}, .newer = true},
                 Ids::IDC_REFERENCE_PRIORITIES, true}),
    testcases::CaseName<GateCase>);

TEST(DevicePanel, NewerPlatformShowsAndEnablesPtpAndSyncExactlyWithTheirOptions)
{
    // Firmware 1.0.0 lies below both the PTP and sync input thresholds of the first platform, so
    // only the option bits can make these two buttons visible.
    const DevicePanel with = PanelOf(DeviceSetup{.family = 2072, .firmware = {1, 0, 0}, .newer = true,
                                                .options = {TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_SYNC_INPUT, 0}});
    for (int id : {Ids::IDC_PTP, Ids::IDC_SYNC_INPUT}) {
        EXPECT_TRUE(with.launchers.at(id).visible) << id;
        EXPECT_TRUE(with.launchers.at(id).enabled) << id;
    }
    // The same device without options. Here the buttons must be disabled as well as hidden, unlike
    // the family rows, where a hidden button stays enabled.
    const DevicePanel without = PanelOf(DeviceSetup{.family = 2072, .firmware = {1, 0, 0}, .newer = true});
    for (int id : {Ids::IDC_PTP, Ids::IDC_SYNC_INPUT}) {
        EXPECT_FALSE(without.launchers.at(id).visible) << id;
        EXPECT_FALSE(without.launchers.at(id).enabled) << id;
    }
}

TEST(DevicePanel, SerialNumberColumnIsBlankUpToTen)
{
    EXPECT_EQ(PanelOf(DeviceSetup{.serial = 0}).serialText, " \n");
    // Ten is the last value treated as no serial number, and 11 the first one printed. The blank
    // form is a space and a line end, not an empty string.
    EXPECT_EQ(PanelOf(DeviceSetup{.serial = 10}).serialText, " \n");
    EXPECT_EQ(PanelOf(DeviceSetup{.serial = 11}).serialText, "11\n");
    // Above 2147483647, the largest signed 32-bit value, so formatting the number as a signed int
    // would show a negative serial.
    EXPECT_EQ(PanelOf(DeviceSetup{.serial = 4000000000u}).serialText, "4000000000\n");
    EXPECT_EQ(PanelOf(DeviceSetup{.firmware = {5, 22, 6}}).versionText, "5.22.6\n");
}

TEST(DevicePanel, FirstPlatformListsItsModulesInSlotOrder)
{
    // Slots 1 and 4 are filled with a gap between them. The gap must leave no line, and the module
    // lines follow the model suffix.
    const DevicePanel panel = PanelOf(DeviceSetup{
        .family = 64,
        .deviceId = 7,
        .modules = {{1, clockconfig::MODULE_TC_GENERATOR}, {4, clockconfig::MODULE_GNSS_RECEIVER}}});
    EXPECT_EQ(panel.deviceText, "Model\nTZK5000\n -TCG\n -GPS/GNSS\n");
    const DevicePanel every = PanelOf(DeviceSetup{.family = 2063,
                                                 .modules = {{0, 5}, {1, 4}, {2, 0xFF}, {3, 2}, {4, 9}, {5, 0}}});
    EXPECT_EQ(every.deviceText, "Model\n -PPO\n -HSO\n -TCR\n -???\n");
}

TEST(DevicePanel, NewerPlatformListsItsOptionsInsteadOfModules)
{
    // The module in slot 0 is there to be ignored: were it listed, a "-TCG" line would appear in
    // the text.
    const DeviceSetup ptpAndTcr{.family = 2072,
                               .firmware = {1, 0, 0},
                               .newer = true,
                               .options = {TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_TC_READER, 0},
                               .modules = {{0, clockconfig::MODULE_TC_GENERATOR}}};
    EXPECT_EQ(PanelOf(ptpAndTcr).deviceText, "Model\n\nInstalled Options:\nPTP, TCR\n");
    // The options span two words. The seven low bits of the first and the lowest bit of the second
    // yield the eight names, joined by commas on one line.
    const DeviceSetup all{.family = 2072, .firmware = {1, 0, 0}, .newer = true, .options = {0x7F, 0x01}};
    EXPECT_EQ(PanelOf(all).deviceText,
              "Model\n\nInstalled Options:\nPTP, Video, SFP, Sync-In, TCG, TCR, Audio, Frequency\n");
    // Without options the heading disappears, but the empty line after the model remains.
    const DeviceSetup none{.family = 2072, .firmware = {1, 0, 0}, .newer = true};
    EXPECT_EQ(PanelOf(none).deviceText, "Model\n\n") << "no heading without an option";
}

TEST(DevicePanel, ProductionAddsTheFirstProcessorLineThatFits)
{
    // Combined flags pin the order of the checks: 0x20 wins over 0x01, 0x40 over 0x80 and 0x10
    // over 0x01. The last row sets only the PTP bit, which names no processor and so falls through
    // to Zilog, just as zero does.
    const struct {
        uint8_t flags;
        const char* line;
    } cases[] = {{0x20 | 0x01, "CPU is K53"}, {0x40 | 0x80, "CPU is K63"}, {0x80, "CPU is K64"},
                 {0x02, "CPU is K63/K64"}, {0x10 | 0x01, "CPU is K66"}, {0x01, "CPU is K60"},
                 {0x00, "CPU is Zilog"}, {0x04, "CPU is Zilog"}};
    for (const auto& c : cases) {
        const DeviceSetup setup{.family = 2063, .announceFlags = c.flags};
        // The processor line follows an empty line and has no line end of its own. The flags are
        // widened to int for the failure message because a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(PanelOf(setup, true).deviceText, std::string("Model\n\n") + c.line) << int{c.flags};
        EXPECT_EQ(PanelOf(setup, false).deviceText, "Model\n");
    }
    // No announce flags are given, yet K66 is expected: on the newer platform the line does not
    // depend on them. It comes after the options block.
    const DeviceSetup newer{.family = 2072, .firmware = {1, 0, 0}, .newer = true, .options = {TARNHOLM_OPTION_PTP, 0}};
    EXPECT_EQ(PanelOf(newer, true).deviceText, "Model\n\nInstalled Options:\nPTP\n\nCPU is K66");
}

}  // namespace
