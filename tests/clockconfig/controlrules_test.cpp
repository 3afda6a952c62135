// The rules of "Input Control" and "Output Control" without widgets: which buttons a
// device shows and enables, which clicks are refused with which box (firmware, settings,
// missing modules), which dialog a button opens, the outage duration's entry check and
// the Truetime/Kinemetrics copy-back check.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "panel_devices.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "uikit/messagebox.h"

namespace {

using clockconfig::BoxContent;
using clockconfig::LaunchChoice;
using clockconfig::SubDialog;
using In = clockconfig::InputControlIds;
using Out = clockconfig::OutputControlIds;
using paneltest::DeviceSetup;
using paneltest::MakeDevice;

// ---- Input Control: visibility ----

struct InputLayoutCase {
    std::string name;
    DeviceSetup device;
    std::vector<int> shown;  // every other input button hidden
    std::vector<int> disabled;
    bool warning = false;
    uint8_t readerInstalled = 1;  // TC_READ byte 12
};

class InputVisibility : public ::testing::TestWithParam<InputLayoutCase> {};

TEST_P(InputVisibility, ShownButtonsAndWarning)
{
    const InputLayoutCase& c = GetParam();
    auto device = MakeDevice(c.device);
    device->TcRead[12] = c.readerInstalled;
    const clockconfig::InputControlLayout layout = clockconfig::LayOutInputControl(*device);
    for (const auto& [id, state] : layout.buttons) {
        const bool shown = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
        EXPECT_EQ(state.visible, shown) << id;
        const bool disabled = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
        EXPECT_EQ(state.enabled, !disabled) << id;
    }
    EXPECT_EQ(layout.buttons.size(), 9u);
    ASSERT_EQ(layout.warning.has_value(), c.warning);
    if (c.warning) {
        EXPECT_EQ(layout.warning->title, "Device Configuration Problem");
        EXPECT_EQ(layout.warning->text,
                  "Warning: time code reader product does not appear to have time code reader feature installed");
    }
}

constexpr uint8_t kGnss = clockconfig::MODULE_GNSS_RECEIVER;

INSTANTIATE_TEST_SUITE_P(
    InputControl, InputVisibility,
    ::testing::Values(
        InputLayoutCase{"f2063", {.family = 2063, .firmware = {5, 14, 60}}, {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT,
                                                    In::IDC_NENA_CLIENT, In::IDC_ASCII_CAPTURE}},
        InputLayoutCase{"f2063_ascii_below_5_14_60",
                        {.family = 2063, .firmware = {5, 14, 59}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT}},
        InputLayoutCase{"f2065_id5_no_ascii",
                        {.family = 2065, .deviceId = 5, .firmware = {5, 14, 60}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT}},
        InputLayoutCase{"f2065_id2_ascii",
                        {.family = 2065, .deviceId = 2, .firmware = {5, 14, 60}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT,
                         In::IDC_ASCII_CAPTURE}},
        InputLayoutCase{"f64_gnss_slot0",
                        {.family = 64, .modules = {{0, kGnss}}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_GPS, In::IDC_NMEA_CLIENT,
                         In::IDC_NENA_CLIENT}},
        InputLayoutCase{"f64_gnss_slot3_only",
                        {.family = 64, .modules = {{3, kGnss}}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT}},
        InputLayoutCase{"f64_no_reader", {.family = 64}, {In::IDC_NTP_CLIENT, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT},
                        {}, false, 0},
        InputLayoutCase{"f2048_no_serial_clients", {.family = 2048}, {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER}},
        InputLayoutCase{"f2056_id1_no_serial_clients", {.family = 2056, .deviceId = 1},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER}},
        InputLayoutCase{"f2056_id10",
                        {.family = 2056, .deviceId = 10},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT, In::IDC_NENA_CLIENT}},
        InputLayoutCase{"f2052_id8_no_ntp", {.family = 2052, .deviceId = 8}, {In::IDC_TIME_CODE_READER}},
        InputLayoutCase{"f2054_warning", {.family = 2054}, {In::IDC_NTP_CLIENT}, {}, true, 0},
        InputLayoutCase{"f2054_reader_installed", {.family = 2054}, {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER}},
        InputLayoutCase{"f2067_id1",
                        {.family = 2067, .deviceId = 1},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_DY5_REPEATER,
                         In::IDC_DY5_SERIAL_INPUT}},
        InputLayoutCase{"f2069_ixa", {.family = 2069}, {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER,
                                                        In::IDC_IXA_SETTINGS}},
        InputLayoutCase{"f2070_id2", {.family = 2070, .deviceId = 2},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_DY5_SERIAL_INPUT}},
        InputLayoutCase{"newer_without_reader_option",
                        {.family = 2072, .firmware = {1, 0, 0}, .newer = true},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT},
                        {In::IDC_TIME_CODE_READER}},
        InputLayoutCase{"newer_with_reader_option",
                        {.family = 2072, .firmware = {1, 0, 0}, .newer = true, .options = {0x20, 0}},
                        {In::IDC_NTP_CLIENT, In::IDC_TIME_CODE_READER, In::IDC_NMEA_CLIENT}}),
    testcases::CaseName<InputLayoutCase>);

TEST(InputControl, ReaderButtonShowsForEitherReaderByte)
{
    auto device = MakeDevice(DeviceSetup{.family = 2063});
    EXPECT_FALSE(clockconfig::LayOutInputControl(*device).buttons.at(In::IDC_TIME_CODE_READER).visible);
    device->TcRead[57] = 3;
    EXPECT_TRUE(clockconfig::LayOutInputControl(*device).buttons.at(In::IDC_TIME_CODE_READER).visible);
    EXPECT_TRUE(clockconfig::LayOutInputControl(*MakeDevice({.modules = {{0, kGnss}}})).requestGnssStatus);
    EXPECT_FALSE(clockconfig::LayOutInputControl(*MakeDevice({.modules = {{1, kGnss}}})).requestGnssStatus);
}

// ---- Input Control: refusals and choices ----

struct ChoiceCase {
    std::string name;
    DeviceSetup device;
    int button;
    bool truetimeOn = false;
    // The dialog opened, or the refusal's title and text.
    std::variant<SubDialog, std::pair<std::string, std::string>> expected;
};

void ExpectChoice(const LaunchChoice& choice, const ChoiceCase& c)
{
    if (const auto* dialog = std::get_if<SubDialog>(&c.expected)) {
        ASSERT_TRUE(std::holds_alternative<SubDialog>(choice)) << std::get<BoxContent>(choice).text;
        EXPECT_EQ(std::get<SubDialog>(choice), *dialog);
        return;
    }
    const auto& [title, text] = std::get<1>(c.expected);
    ASSERT_TRUE(std::holds_alternative<BoxContent>(choice));
    const BoxContent& box = std::get<BoxContent>(choice);
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.flags & (uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL), uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

class InputChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(InputChoices, OpensOrRefuses)
{
    const ChoiceCase& c = GetParam();
    auto device = MakeDevice(c.device);
    device->Cfg1[152] = c.truetimeOn ? 1 : 0;
    ExpectChoice(clockconfig::ChooseInputDialog(c.button, *device), c);
}

const std::pair<std::string, std::string> kNmeaFirmware{
    "Feature Unavailable", "NMEA input not allowed.  Contact technical support for a firmware upgrade."};
const std::pair<std::string, std::string> kNenaFirmware{
    "Feature Unavailable", "NENA input not allowed.  Contact technical support for a firmware upgrade."};
const std::pair<std::string, std::string> kNmeaConflict{
    "Configuration Conflict", "Truetime/Kinemetrics output is enabled.   When Truetime/Kinemetrics output is enabled "
                              "NMEA input cannot be enabled."};
const std::pair<std::string, std::string> kNenaConflict{
    "Configuration Conflict", "Truetime/Kinemetrics output is enabled.   When Truetime/Kinemetrics output is enabled "
                              "NENA input cannot be enabled."};

INSTANTIATE_TEST_SUITE_P(
    InputControl, InputChoices,
    ::testing::Values(
        ChoiceCase{"nmea_1_5", {.family = 64, .firmware = {1, 5, 9}}, In::IDC_NMEA_CLIENT, false, kNmeaFirmware},
        ChoiceCase{"nmea_1_6", {.family = 64, .firmware = {1, 6, 0}}, In::IDC_NMEA_CLIENT, false, SubDialog::NmeaInput},
        ChoiceCase{"nmea_1_6_truetime_on", {.family = 64, .firmware = {1, 6, 0}}, In::IDC_NMEA_CLIENT, true,
                   kNmeaConflict},
        ChoiceCase{"nmea_1_5_truetime_on", {.family = 64, .firmware = {1, 5, 0}}, In::IDC_NMEA_CLIENT, true,
                   kNmeaFirmware},
        ChoiceCase{"nena_2_5", {.family = 64, .firmware = {2, 5, 99}}, In::IDC_NENA_CLIENT, false, kNenaFirmware},
        ChoiceCase{"nena_2_6", {.family = 64, .firmware = {2, 6, 0}}, In::IDC_NENA_CLIENT, false, SubDialog::NenaInput},
        ChoiceCase{"nena_5_truetime_on", {.family = 2063, .firmware = {5, 0, 0}}, In::IDC_NENA_CLIENT, true,
                   kNenaConflict},
        ChoiceCase{"nmea_newer_truetime_on", {.family = 2072, .firmware = {1, 0, 0}, .newer = true},
                   In::IDC_NMEA_CLIENT, true, kNmeaConflict},
        ChoiceCase{"ntp_first_platform", {.family = 2063}, In::IDC_NTP_CLIENT, false, SubDialog::NtpClient},
        ChoiceCase{"ntp_newer_platform", {.family = 2072, .newer = true}, In::IDC_NTP_CLIENT, false,
                   SubDialog::TrhmNtpClient},
        ChoiceCase{"reader_missing", {.family = 2063, .modules = {{0, kGnss}}}, In::IDC_TIME_CODE_READER, false,
                   std::pair<std::string, std::string>{"Feature Unavailable", "Feature is not available (time code "
                                                                              "reader device not found)."}},
        ChoiceCase{"reader_in_slot_5", {.family = 2063, .modules = {{5, clockconfig::MODULE_TC_READER}}},
                   In::IDC_TIME_CODE_READER, false, SubDialog::TcrModule}),
    testcases::CaseName<ChoiceCase>);

struct GnssCase {
    std::string name;
    DeviceSetup device;
    uint8_t receiverType;
    uint8_t ubloxReset;
    std::variant<SubDialog, std::string> expected;  // the dialog, or the refusal's text
};

class GnssChoices : public ::testing::TestWithParam<GnssCase> {};

TEST_P(GnssChoices, ReceiverDialogOrRefusal)
{
    const GnssCase& c = GetParam();
    auto device = MakeDevice(c.device);
    device->Ublox[17] = c.ubloxReset;
    const LaunchChoice choice = clockconfig::ChooseGnssDialog(*device, c.receiverType);
    if (const auto* dialog = std::get_if<SubDialog>(&c.expected)) {
        ASSERT_TRUE(std::holds_alternative<SubDialog>(choice)) << std::get<BoxContent>(choice).text;
        EXPECT_EQ(std::get<SubDialog>(choice), *dialog);
    } else {
        ASSERT_TRUE(std::holds_alternative<BoxContent>(choice));
        EXPECT_EQ(std::get<BoxContent>(choice).text, std::get<std::string>(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    InputControl, GnssChoices,
    ::testing::Values(
        GnssCase{"no_receiver", {.family = 2063}, 10, 0, "GPS/GNSS module not found.  Feature is not available."},
        GnssCase{"old_id_scheme", {.family = 64, .modules = {{0, kGnss}}}, 10, 0,
                 "GPS/GNSS module found but feature not supported on this platform."},
        GnssCase{"firmware_4_0_9", {.family = 2063, .firmware = {4, 0, 9}, .modules = {{2, kGnss}}}, 10, 0,
                 "GPS/GNSS module found but feature not supported.  Contact technical support for a firmware "
                 "upgrade."},
        GnssCase{"ublox", {.family = 2063, .firmware = {4, 1, 0}, .modules = {{0, kGnss}}}, 10, 0,
                 SubDialog::GpsUbloxModule},
        GnssCase{"ublox_flagged_for_reset", {.family = 2063, .modules = {{0, kGnss}}}, 10, 1,
                 "Ublox GPS receiver configuration has been flagged to reset to default settings.\n\nThis change will "
                 "take effect when configuration changes are next applied/saved.\n\nPlease Save/Apply or Cancel "
                 "these changes before re-entering the Ublox configuration window."},
        GnssCase{"other_receiver", {.family = 2063, .modules = {{0, kGnss}}}, 4, 1, SubDialog::GpsModule},
        GnssCase{"newer_platform", {.family = 2072, .firmware = {1, 0, 0}, .newer = true, .modules = {{0, kGnss}}}, 0,
                 0, SubDialog::GpsModule}),
    testcases::CaseName<GnssCase>);

TEST(InputControl, NoStatusReplyNamesTheDevice)
{
    const BoxContent box = clockconfig::NoStatusReplyBox("tower");
    EXPECT_EQ(box.text, "Device tower did not respond to requests for a status update.");
    EXPECT_EQ(box.title, "Communication Problem");
    EXPECT_EQ(box.flags, uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    EXPECT_FALSE(clockconfig::GnssOffsetSupported(*MakeDevice({.family = 64})));
    EXPECT_FALSE(clockconfig::GnssOffsetSupported(*MakeDevice({.family = 2063, .firmware = {4, 0, 9}})));
    EXPECT_TRUE(clockconfig::GnssOffsetSupported(*MakeDevice({.family = 2063, .firmware = {4, 1, 0}})));
}

// ---- Output Control ----

struct OutputLayoutCase {
    std::string name;
    DeviceSetup device;
    std::vector<int> hidden;
    std::vector<int> disabled;
    std::string generatorCaption = "Time Code Generator";
};

class OutputStart : public ::testing::TestWithParam<OutputLayoutCase> {};

TEST_P(OutputStart, StartRules)
{
    const OutputLayoutCase& c = GetParam();
    const auto device = MakeDevice(c.device);
    const auto layout = clockconfig::LayOutOutputControl(*device, c.device.newer, c.device.options);
    for (const auto& [id, state] : layout.buttons) {
        const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
        EXPECT_EQ(state.visible, !hidden) << id;
        const bool disabled = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
        EXPECT_EQ(state.enabled, !disabled) << id;
    }
    EXPECT_EQ(layout.buttons.at(Out::IDC_TIME_CODE_GENERATOR).caption, c.generatorCaption);
}

INSTANTIATE_TEST_SUITE_P(
    OutputControl, OutputStart,
    ::testing::Values(
        OutputLayoutCase{"f2063", {.family = 2063}, {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT},
                         {Out::IDC_TIME_CODE_GENERATOR_B}},
        // 2061 disables Truetime, then the current id scheme enables it again.
        OutputLayoutCase{"f2061", {.family = 2061}, {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_NMEA, Out::IDC_NENA, Out::IDC_PPO}},
        OutputLayoutCase{"f2061_gnss", {.family = 2061, .modules = {{0, kGnss}}},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_NENA, Out::IDC_PPO}},
        OutputLayoutCase{"f2053", {.family = 2053}, {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_TRUETIME, Out::IDC_NMEA, Out::IDC_NENA,
                          Out::IDC_PPO, Out::IDC_NTP_SERVER}},
        OutputLayoutCase{"f2067_id1", {.family = 2067, .deviceId = 1},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_TRUETIME, Out::IDC_NMEA, Out::IDC_NENA,
                          Out::IDC_NTP_SERVER},
                         {Out::IDC_TIME_CODE_GENERATOR_B}},
        OutputLayoutCase{"f2068", {.family = 2068},
                         {Out::IDC_DY5_SERIAL_OUTPUT, Out::IDC_NTP_SERVER, Out::IDC_NMEA, Out::IDC_NENA, Out::IDC_PPO,
                          Out::IDC_TRUETIME},
                         {Out::IDC_ALLOW_DURING_OUTAGE, Out::IDC_OUTAGE_DURATION}, "Time Code Generator A"},
        OutputLayoutCase{"f2056_id3", {.family = 2056, .deviceId = 3},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT, Out::IDC_TRUETIME, Out::IDC_NMEA,
                          Out::IDC_NENA},
                         {Out::IDC_TIME_CODE_GENERATOR_B}},
        OutputLayoutCase{"f2056_id10", {.family = 2056, .deviceId = 10},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT}, {Out::IDC_TIME_CODE_GENERATOR_B}},
        OutputLayoutCase{"f64_ntp_server_1_6_2", {.family = 64, .firmware = {1, 6, 2}},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_NTP_SERVER}},
        OutputLayoutCase{"newer_quillgates_off", {.family = 2072, .firmware = {1, 0, 0}, .newer = true, .options = {0x01, 0x04}},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT, Out::IDC_PPO},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_TIME_CODE_GENERATOR}, "Quillgates"},
        OutputLayoutCase{"newer_quillgates_second_byte", {.family = 2072, .firmware = {1, 0, 0}, .newer = true, .options = {0, 0x02}},
                         {Out::IDC_TIME_CODE_GENERATOR_B, Out::IDC_DY5_SERIAL_OUTPUT, Out::IDC_PPO},
                         {Out::IDC_TIME_CODE_GENERATOR_B}, "Quillgates"}),
    testcases::CaseName<OutputLayoutCase>);

class OutputChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(OutputChoices, OpensOrRefuses)
{
    const ChoiceCase& c = GetParam();
    ExpectChoice(clockconfig::ChooseOutputDialog(c.button, *MakeDevice(c.device), c.device.newer), c);
}

const std::pair<std::string, std::string> kNenaOutput{
    "Feature Unavailable",
    "NENA output is not supported in this version of the TZK.\r\n\r\nContact Quorvane, Inc for a software update."};
const std::pair<std::string, std::string> kNmeaOutput{"Feature Unavailable",
                                                      "NMEA output is not supported for this product."};

INSTANTIATE_TEST_SUITE_P(
    OutputControl, OutputChoices,
    ::testing::Values(
        ChoiceCase{"nena_f64_2_5", {.family = 64, .firmware = {2, 5, 0}}, Out::IDC_NENA, false, kNenaOutput},
        ChoiceCase{"nena_f64_2_6", {.family = 64, .firmware = {2, 6, 0}}, Out::IDC_NENA, false, SubDialog::NenaOutput},
        ChoiceCase{"nena_f2063_2_5", {.family = 2063, .firmware = {2, 5, 0}}, Out::IDC_NENA, false,
                   SubDialog::NenaOutput},
        ChoiceCase{"nena_f2052_id9", {.family = 2052, .deviceId = 9}, Out::IDC_NENA, false, kNenaOutput},
        ChoiceCase{"nmea_f2052_id8", {.family = 2052, .deviceId = 8}, Out::IDC_NMEA, false, kNmeaOutput},
        ChoiceCase{"nmea_f2052_id7", {.family = 2052, .deviceId = 7}, Out::IDC_NMEA, false, SubDialog::NmeaOutput},
        ChoiceCase{"generator_missing", {.family = 2063, .modules = {{0, clockconfig::MODULE_PPO}}},
                   Out::IDC_TIME_CODE_GENERATOR, false,
                   std::pair<std::string, std::string>{"Feature Unavailable", "Time code generator module not found."}},
        ChoiceCase{"generator", {.family = 2063, .modules = {{3, clockconfig::MODULE_TC_GENERATOR}}},
                   Out::IDC_TIME_CODE_GENERATOR, false, SubDialog::TcgModule},
        ChoiceCase{"quillgates", {.family = 2072, .newer = true, .modules = {{0, clockconfig::MODULE_TC_GENERATOR}}},
                   Out::IDC_TIME_CODE_GENERATOR, false, SubDialog::Qgate},
        ChoiceCase{"ppo_missing", {.family = 2063}, Out::IDC_PPO, false,
                   std::pair<std::string, std::string>{"Feature Unavailable", "PPO device not found."}},
        ChoiceCase{"ppo", {.family = 2063, .modules = {{2, clockconfig::MODULE_PPO}}}, Out::IDC_PPO, false,
                   SubDialog::PpoModule},
        ChoiceCase{"ntp_server_newer", {.family = 2072, .newer = true}, Out::IDC_NTP_SERVER, false,
                   SubDialog::TrhmNtpServer},
        ChoiceCase{"ntp_server", {.family = 2063}, Out::IDC_NTP_SERVER, false, SubDialog::NtpServer}),
    testcases::CaseName<ChoiceCase>);

TEST(OutputControl, NmeaModeFollowsTheVariantOfSlotZero)
{
    auto device = MakeDevice({.family = 2063});
    const struct {
        uint8_t variant;
        uint8_t mode;
    } cases[] = {{0x00, 0}, {0x02, 1}, {0x04, 2}, {0x06, 2}, {0x01, 0}};
    for (const auto& c : cases) {
        device->Cfg1[4] = c.variant;
        EXPECT_EQ(clockconfig::NmeaOutputMode(*device), c.mode) << int{c.variant};
    }
}

TEST(OutputControl, DisseminationSettingsComeFromTwoWordsAndGoBackIntoBytesZeroToFour)
{
    // CFG_0 bytes 01 78 56 34 12 | 9A ...: allowed, 0x12345678 seconds.
    const auto s = clockconfig::TimeDisseminationSettings::FromWords(0x34567801, 0xBBCCDD12);
    EXPECT_TRUE(s.allowDuringOutage);
    EXPECT_EQ(s.durationSeconds, 0x12345678u);
    auto device = MakeDevice({.family = 2063});
    device->Cfg0.fill(0xEE);
    clockconfig::TimeDisseminationSettings{true, 0xA1B2C3D4, false, false}.WriteTo(*device);
    EXPECT_EQ(device->Cfg0[0], 0xEE) << "nothing acted on: the device's own bytes stay";
    EXPECT_EQ(device->Cfg0[1], 0xEE);
    clockconfig::TimeDisseminationSettings{true, 0xA1B2C3D4, false, true}.WriteTo(*device);
    EXPECT_EQ(device->Cfg0[0], 0xEE) << "the device's own non-zero flag stays while nobody clicks the box";
    EXPECT_EQ(device->Cfg0[1], 0xD4);
    EXPECT_EQ(device->Cfg0[4], 0xA1);
    EXPECT_EQ(device->Cfg0[5], 0xEE) << "byte 5 is not the setting's";
    clockconfig::TimeDisseminationSettings{false, 0, true, false}.WriteTo(*device);
    EXPECT_EQ(device->Cfg0[0], 0);
    EXPECT_EQ(device->Cfg0[1], 0xD4);
    clockconfig::TimeDisseminationSettings{false, 0, true, true}.WriteTo(*device);
    EXPECT_EQ(device->Cfg0[0], 0);
    clockconfig::TimeDisseminationSettings{true, 0, true, true}.WriteTo(*device);
    EXPECT_EQ(device->Cfg0[0], 1) << "a click gives 1";
}

TEST(OutputControl, DurationIsDigitsOnlyAndFitsThirtyTwoBits)
{
    constexpr const char* kNotNumeric = "Dissemination seconds value can be numeric only.  Please enter a new value.";
    constexpr const char* kTooLarge = "Dissemination seconds value can be at most 4294967295.  Please enter a new value.";
    const struct {
        const char* text;
        std::optional<uint32_t> value;
        const char* refusal = nullptr;
    } cases[] = {{"", 0u},          {"0", 0u},          {"3600", 3600u}, {"4294967295", 4294967295u},
                 {"0004294967295", 4294967295u},        {"4294967296", std::nullopt, kTooLarge},
                 {"99999999999999999999999", std::nullopt, kTooLarge}, {"12a", std::nullopt, kNotNumeric},
                 {"-1", std::nullopt, kNotNumeric},     {" 5", std::nullopt, kNotNumeric},
                 {"1.5", std::nullopt, kNotNumeric},    {"99999999999a", std::nullopt, kNotNumeric}};
    for (const auto& c : cases) {
        const auto parsed = clockconfig::ParseOutageDuration(c.text);
        if (c.value) {
            ASSERT_TRUE(std::holds_alternative<uint32_t>(parsed)) << c.text;
            EXPECT_EQ(std::get<uint32_t>(parsed), *c.value) << c.text;
        } else {
            ASSERT_TRUE(std::holds_alternative<BoxContent>(parsed)) << c.text;
            const BoxContent& box = std::get<BoxContent>(parsed);
            EXPECT_EQ(box.text, c.refusal) << c.text;
            EXPECT_EQ(box.title, "Invalid Entry");
        }
    }
}

TEST(OutputControl, TruetimeEthernetNeedsAddressAndPort)
{
    auto edited = MakeDevice({.family = 2063});
    auto& cfg1 = edited->Cfg1;
    cfg1[160] = 1;  // serial output: neither field matters
    EXPECT_FALSE(clockconfig::CheckTruetimeCopyBack(*edited));
    cfg1[160] = 2;
    auto refusal = clockconfig::CheckTruetimeCopyBack(*edited);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Ethernet output was selected. The Ethernet IP address cannot be zero.");
    EXPECT_EQ(refusal->title, "Invalid Entry");
    corva::setLe32(cfg1, 171, 0xC0000201);
    refusal = clockconfig::CheckTruetimeCopyBack(*edited);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Ethernet output was selected. The Ethernet port number cannot be zero.");
    corva::setLe16(cfg1, 175, 0x0100);
    EXPECT_FALSE(clockconfig::CheckTruetimeCopyBack(*edited));

    auto working = MakeDevice({.family = 2063});
    for (size_t i = 0; i < cfg1.size(); ++i)
        cfg1[i] = static_cast<uint8_t>(i);
    clockconfig::CopyTruetimeBack(*edited, *working);
    for (size_t i = 0; i < cfg1.size(); ++i) {
        const bool copied = (i >= 152 && i <= 163) || (i >= 171 && i <= 177);
        EXPECT_EQ(working->Cfg1[i], copied ? cfg1[i] : 0) << i;
    }
}

}  // namespace
