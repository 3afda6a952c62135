// The display part of CFG_0 and the model rules of the digital display dialog as tables:
// the copy's bytes and fields, which groups a model shows, the format code of the order
// radios, and the schedule buttons' gates.
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/displays/displaysettings.h"

namespace {

using namespace displays;

TEST(DisplaySettingsCopy, CarriesBytes66To119And414To425AndNothingElse)
{
    DisplaySettings::Cfg0 cfg0{};
    // Multiplying by 7 gives neighbouring bytes different values (36 gives 252, 37 wraps to 3), so
    // a copy shifted by one position would not compare equal.
    for (size_t i = 0; i < cfg0.size(); ++i)
        cfg0[i] = static_cast<uint8_t>(i * 7);
    DisplaySettings s(cfg0);
    EXPECT_FALSE(s.DiffersFrom(cfg0));
    EXPECT_EQ(s[66], cfg0[66]);
    EXPECT_EQ(s[119], cfg0[119]);

    DisplaySettings::Cfg0 target{};
    // 0xEE marks a byte that was not written. The source holds other values at the border
    // positions checked below, so a byte copied there by mistake could not pass for the filler.
    target.fill(0xEE);
    // Without the flag only the main range is written, and the tail from 414 on keeps what the
    // target had.
    s.WriteTo(target, false);
    EXPECT_EQ(target[65], 0xEE);
    EXPECT_EQ(target[120], 0xEE);
    EXPECT_EQ(target[414], 0xEE) << "the tail only when asked";
    // The end iterator at 120 is exclusive, so this compares 66 up to and including 119, 54 bytes
    // in all; the tail compared below is 12 bytes.
    EXPECT_TRUE(std::equal(cfg0.begin() + 66, cfg0.begin() + 120, target.begin() + 66));
    s.WriteTo(target, true);
    EXPECT_TRUE(std::equal(cfg0.begin() + 414, cfg0.begin() + 426, target.begin() + 414));
    EXPECT_EQ(target[413], 0xEE);
    EXPECT_EQ(target[426], 0xEE);

    // A change in the tail alone is a difference; a byte outside the copy is not.
    DisplaySettings::Cfg0 other = cfg0;
    // 425 is the last byte of the tail, so a comparison that stops one too early would overlook
    // it. Byte 120 below is the first one past the main range and must not count.
    other[425] ^= 1;
    EXPECT_TRUE(s.DiffersFrom(other));
    other = cfg0;
    other[120] ^= 1;
    EXPECT_FALSE(s.DiffersFrom(other));
}

TEST(DisplaySettingsCopy, MultiByteFieldsAreLittleEndian)
{
    DisplaySettings::Cfg0 cfg0{};
    DisplaySettings s(cfg0);
    s.SetDashSeconds(31536000);  // 0x01E13380
    // The colour code takes one byte and each value two: 9 goes to byte 93, the red of 400
    // (0x0190) to bytes 94 and 95 as 90 01, and 99 to byte 96 with 0 in byte 97.
    s.SetColor({9, 400, 99, 0});
    s.WriteTo(cfg0, false);
    EXPECT_EQ(cfg0[78], 0x80);
    EXPECT_EQ(cfg0[79], 0x33);
    EXPECT_EQ(cfg0[80], 0xE1);
    EXPECT_EQ(cfg0[81], 0x01);
    EXPECT_EQ(cfg0[93], 9);
    EXPECT_EQ(cfg0[94], 0x90);
    EXPECT_EQ(cfg0[95], 0x01);
    EXPECT_EQ(cfg0[96], 99);
    EXPECT_EQ(cfg0[97], 0);
    // Reading back through a new copy shows that the getters put the bytes together in the same
    // order in which the setters split them.
    EXPECT_EQ(DisplaySettings(cfg0).Color().red, 400);
    EXPECT_EQ(DisplaySettings(cfg0).DashSeconds(), 31536000u);
}

// Both ends of the valid range are shown as they are, and the values next to them outside give
// 600. The stored bytes are not involved: the function only maps a number to the one shown.
TEST(DisplaySettingsCopy, DashSecondsOutOfRangeShowAs600)
{
    EXPECT_EQ(ShownDashSeconds(0), 600u);
    EXPECT_EQ(ShownDashSeconds(1), 1u);
    EXPECT_EQ(ShownDashSeconds(31536000), 31536000u);
    EXPECT_EQ(ShownDashSeconds(31536001), 600u);
}

// The two expectations are separate fields because dual and single are not opposites: an id may be
// neither.
struct ModelCase {
    const char* name;
    uint32_t deviceId;
    bool dual;
    bool single;
};

class FormatModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FormatModels, DualAndSingleFormatByDeviceId)
{
    EXPECT_EQ(IsDualFormatModel(GetParam().deviceId), GetParam().dual);
    EXPECT_EQ(IsSingleFormatModel(GetParam().deviceId), GetParam().single);
}

// A single bit such as 0x8, 0x80000 or 0x1000 makes an id dual, while some whole ids are single by
// being listed. 0x20000000 alone is neither dual nor single, so one answer must not be derived by
// negating the other.
INSTANTIATE_TEST_SUITE_P(Ids, FormatModels,
                         ::testing::Values(ModelCase{"Plain1", 1, false, true},
                                           ModelCase{"Bit0x8", 0x8, true, false},
                                           ModelCase{"Bit0x80000", 0x80000, true, false},
                                           ModelCase{"Exception20002080", 0x20002080, false, true},
                                           ModelCase{"Exception30002001", 0x30002001, false, true},
                                           ModelCase{"Listed20000010", 0x20000010, false, true},
                                           ModelCase{"Bit0x20000000Only", 0x20000000, false, false},
                                           ModelCase{"Bit0x1000Only", 0x1000, true, false}),
                         testcases::CaseName<ModelCase>);

TEST(ColorModels, Family2050AnyAndFamily2049OneModel)
{
    EXPECT_TRUE(IsColorModel(2050, 1));
    EXPECT_TRUE(IsColorModel(2050, 0x1234));
    EXPECT_TRUE(IsColorModel(2049, 0x8000002));
    // 2 shares its lowest set bit with 0x8000002 but is no colour model, so in this family it is
    // not enough to test that bit. The same id in family 2052 does not count either.
    EXPECT_FALSE(IsColorModel(2049, 2));
    EXPECT_FALSE(IsColorModel(2052, 0x8000002));
}

// The group is named by a pointer to a bool member of DisplayLayout, which lets one test body
// check any flag of the layout; a new flag needs only new rows.
struct LayoutCase {
    const char* name;
    DisplayDevice device;
    bool DisplayLayout::*group;
    bool shown;
};

class LayoutGroups : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutGroups, ShownAsTheModelRulesSay)
{
    EXPECT_EQ(DisplayLayoutOf(GetParam().device).*(GetParam().group), GetParam().shown);
}

// Makes a device from the inputs the rules look at. One argument sets all three firmware
// thresholds together, so a row can tell old from new firmware but not which threshold a rule
// uses; byte76 ends up in formatRules.
DisplayDevice Device(uint32_t family, uint32_t deviceId, bool newerFirmware = true, uint8_t byte76 = 1)
{
    DisplayDevice d;
    d.family = family;
    d.deviceId = deviceId;
    d.fw1_6_3 = d.fw3_1 = d.fw3_2 = newerFirmware;
    d.formatRules = byte76;
    return d;
}

// Takes the device by value and returns the changed copy, so it can be wrapped around Device
// inside a table row.
DisplayDevice WithReader(DisplayDevice d)
{
    d.timeCodeReader = true;
    return d;
}

// Many rows come in pairs that differ in one input, so the result can be traced to it: family 2049
// gets smpte only with a reader, 2051 loses dayOfYear when byte 76 is 0, and family 64 with device
// 6 loses leadingZeros on old firmware. Names starting with No expect the group to be hidden.
INSTANTIATE_TEST_SUITE_P(
    Models, LayoutGroups,
    ::testing::Values(
        LayoutCase{"Speaker512", Device(512, 1), &DisplayLayout::speakerAndFlash, true},
        LayoutCase{"Speaker2053Device1", Device(2053, 1), &DisplayLayout::speakerAndFlash, true},
        LayoutCase{"NoSpeaker2053Device2", Device(2053, 2), &DisplayLayout::speakerAndFlash, false},
        LayoutCase{"LeadingZeros2052", Device(2052, 1), &DisplayLayout::leadingZeros, true},
        LayoutCase{"LeadingZeros64Device6NewFirmware", Device(64, 6), &DisplayLayout::leadingZeros, true},
        LayoutCase{"NoLeadingZeros64Device6OldFirmware", Device(64, 6, false), &DisplayLayout::leadingZeros, false},
        LayoutCase{"NoLeadingZeros2064", Device(2064, 1), &DisplayLayout::leadingZeros, false},
        LayoutCase{"Dual2050DualModel", Device(2050, 0x8), &DisplayLayout::dual, true},
        LayoutCase{"NoDual2050SingleModel", Device(2050, 1), &DisplayLayout::dual, false},
        LayoutCase{"Alternate2050SingleModel", Device(2050, 1), &DisplayLayout::alternate, true},
        LayoutCase{"NoAlternate2050DualModel", Device(2050, 0x8), &DisplayLayout::alternate, false},
        LayoutCase{"NoAlternate2057", Device(2057, 1), &DisplayLayout::alternate, false},
        LayoutCase{"DayOfYear2051WithByte76", Device(2051, 1, true, 1), &DisplayLayout::dayOfYear, true},
        LayoutCase{"NoDayOfYear2051WithoutByte76", Device(2051, 1, true, 0), &DisplayLayout::dayOfYear, false},
        LayoutCase{"NoDayOfYear2050Bit0x111", Device(2050, 0x1), &DisplayLayout::dayOfYear, false},
        LayoutCase{"DayOfYear2050Bit0x4", Device(2050, 0x4), &DisplayLayout::dayOfYear, true},
        LayoutCase{"DayOfYear128DualWithout0x1000", Device(128, 0x8), &DisplayLayout::dayOfYear, true},
        LayoutCase{"NoDayOfYear128Single", Device(128, 1), &DisplayLayout::dayOfYear, false},
        LayoutCase{"Smpte2050", Device(2050, 1), &DisplayLayout::smpte, true},
        LayoutCase{"NoSmpte2050OldFirmware", Device(2050, 1, false), &DisplayLayout::smpte, false},
        LayoutCase{"NoSmpte2049WithoutReader", Device(2049, 1), &DisplayLayout::smpte, false},
        LayoutCase{"Smpte2049WithReader", WithReader(Device(2049, 1)), &DisplayLayout::smpte, true},
        LayoutCase{"Fraction2050Device1", Device(2050, 1), &DisplayLayout::fraction, true},
        LayoutCase{"NoFraction2050Device0x10", Device(2050, 0x10), &DisplayLayout::fraction, false},
        LayoutCase{"NoFraction2050OldFirmware", Device(2050, 1, false), &DisplayLayout::fraction, false},
        LayoutCase{"Language2050Bit0x1000", Device(2050, 0x1000), &DisplayLayout::language, true},
        LayoutCase{"NoLanguage2050", Device(2050, 1), &DisplayLayout::language, false},
        LayoutCase{"NoDashes1024", Device(1024, 1), &DisplayLayout::dashes, false},
        LayoutCase{"Dashes2050", Device(2050, 1), &DisplayLayout::dashes, true},
        LayoutCase{"NoDateFormat2051", Device(2051, 1), &DisplayLayout::dateFormat, false},
        LayoutCase{"Order2050Dual", Device(2050, 0x8), &DisplayLayout::order, true},
        LayoutCase{"NoOrder2054Dual", Device(2054, 0x8), &DisplayLayout::order, false},
        LayoutCase{"Color2050", Device(2050, 1), &DisplayLayout::color, true},
        LayoutCase{"NoColor2052", Device(2052, 1), &DisplayLayout::color, false}),
    testcases::CaseName<LayoutCase>);

TEST(BrightnessRange, Families512And1024AllowOneToFour)
{
    EXPECT_EQ(DisplayLayoutOf(Device(512, 1)).brightnessMax, 4);
    EXPECT_EQ(DisplayLayoutOf(Device(1024, 1)).brightnessMax, 4);
    // Families 2050 and 64 stand for the full range; family 64 shows that a low family number
    // alone does not mean four levels.
    EXPECT_EQ(DisplayLayoutOf(Device(2050, 1)).brightnessMax, 15);
    EXPECT_EQ(DisplayLayoutOf(Device(64, 1)).brightnessMax, 15);
}

TEST(OrderFormat, DualModelsTakeTheCodeOfTheOrderAndDualRadios)
{
    const DisplayDevice dual = Device(2050, 0x8);
    // On a dual model the code is 4, plus 1 for the first flag and plus 3 for the second: 4, 5, 7,
    // and 8 with both set.
    EXPECT_EQ(OrderFormatCode(dual, false, false), 4);
    EXPECT_EQ(OrderFormatCode(dual, true, false), 5);
    EXPECT_EQ(OrderFormatCode(dual, false, true), 7);
    EXPECT_EQ(OrderFormatCode(dual, true, true), 8);
    // 255 is no format code but says that the order radios decide nothing for this model, so a
    // caller must not store it as a format.
    EXPECT_EQ(OrderFormatCode(Device(2050, 1), true, true), 255) << "single-format model: from the time and date radios";
    // Both flags would give 8 on the dual model above; here 4 comes out all the same.
    EXPECT_EQ(OrderFormatCode(Device(2072, 1), true, true), 4);
    EXPECT_EQ(OrderFormatCode(Device(64, 7), false, false), 4);
}

TEST(TimeAndDate, ExclusiveOnSingleFormatAndListedModels)
{
    EXPECT_TRUE(TimeAndDateExclusive(Device(2050, 1)));
    EXPECT_FALSE(TimeAndDateExclusive(Device(2050, 0x8)));
    // The id is a dual one, which in family 2050 allows both at once; in family 2051 time and date
    // exclude each other even so.
    EXPECT_TRUE(TimeAndDateExclusive(Device(2051, 0x8)));
    // The same family and device id give both answers, depending on formatRules alone: exclusive
    // with 0, not exclusive with 1.
    EXPECT_TRUE(TimeAndDateExclusive(Device(64, 7, true, 0)));
    EXPECT_FALSE(TimeAndDateExclusive(Device(64, 7, true, 1)));
    // Id 1 counts as single-format, yet this family does not make time and date exclusive, so the
    // id rule alone does not settle it.
    EXPECT_FALSE(TimeAndDateExclusive(Device(2063, 1)));
}

// The flag newer picks the device class, the numbers are its firmware version, byte192 is the
// device's schedule byte, and the last two are the expected states of the buttons.
struct GateCase {
    const char* name;
    uint32_t family;
    bool newer;
    uint8_t major, minor;
    uint8_t byte192;
    bool brightness;
    bool color;
};

class ScheduleGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(ScheduleGates, FollowFirmwareAndTheDevicesScheduleByte)
{
    const GateCase& c = GetParam();
    // Both classes are held through a pointer to the base class, and the gates get the device as
    // that base, so they must find out by themselves which platform it belongs to.
    std::unique_ptr<CTzk1000NetAppliance> live = c.newer ? std::make_unique<CTarnholmNetAppliance>(c.family)
                                                          : std::make_unique<CTzk1000NetAppliance>(c.family);
    live->DeviceId = 1;
    live->FirmwareVersion = {c.major, c.minor, 0};
    live->Cfg1[192] = c.byte192;
    EXPECT_EQ(BrightnessScheduleEnabled(*live), c.brightness);
    EXPECT_EQ(ColorScheduleEnabled(*live), c.color);
}

// Firmware 5.5 enables the brightness schedule even with byte 192 at 0; from 5.6 on the byte
// decides. The newer platform follows the byte even at version 1.0, so its version must not be
// measured against 5.6. Colour needs the byte and a colour model, which is why 2052 stays false.
INSTANTIATE_TEST_SUITE_P(
    Devices, ScheduleGates,
    ::testing::Values(GateCase{"OldFirmwareAlwaysBrightness", 2050, false, 5, 5, 0, true, false},
                      GateCase{"Firmware56WithoutSchedules", 2050, false, 5, 6, 0, false, false},
                      GateCase{"Firmware56WithSchedules", 2050, false, 5, 6, 1, true, true},
                      GateCase{"NotColourWithSchedules", 2052, false, 5, 6, 1, true, false},
                      GateCase{"NewerPlatformWithSchedules", 2072, true, 1, 0, 1, true, false},
                      GateCase{"NewerPlatformWithout", 2072, true, 1, 0, 0, false, false}),
    testcases::CaseName<GateCase>);

}  // namespace

// What OK keeps of the stored bytes: a field nobody acted on keeps the device's value
// (which the controls may not have been able to show); a field acted on takes the
// controls' value whole, even the one they showed: a number all its bytes, a bit group its
// bits only.
struct KeepCase {
    const char* name;
    size_t byte;
    uint8_t stored, edited;  // of `byte`
    size_t otherByte;        // another byte of the same field (0: none)
    uint8_t otherStored, otherEdited;
    std::vector<DisplayField> acted;
    uint8_t expected, otherExpected;
};

class KeptUnlessActed : public ::testing::TestWithParam<KeepCase> {};

// Both copies start from the same zeroed bytes and then differ only in the fields of the case, so
// what comes out can be traced to one side or the other.
TEST_P(KeptUnlessActed, OnlyActedFieldsTakeTheControls)
{
    const KeepCase& c = GetParam();
    DisplaySettings::Cfg0 cfg0{};
    DisplaySettings stored(cfg0), edited(cfg0);
    stored[c.byte] = c.stored;
    edited[c.byte] = c.edited;
    // 0 can stand for no second byte because the copy begins at byte 66, so a real field never has
    // that index.
    if (c.otherByte) {
        stored[c.otherByte] = c.otherStored;
        edited[c.otherByte] = c.otherEdited;
    }
    // An unrelated byte the controls rewrote without an act.
    stored[kLanguage] = 40;
    // The result starts from the stored side, and only the fields listed as acted are taken from
    // the edited side. The order of the first two arguments matters: swapped, the untouched fields
    // would take what the controls showed.
    const DisplaySettings out = DisplaySettings::KeptUnlessActed(edited, stored, c.acted);
    EXPECT_EQ(out[c.byte], c.expected);
    if (c.otherByte) {
        EXPECT_EQ(out[c.otherByte], c.otherExpected);
    }
    // The edited copy still has 0 in this byte and no case lists the language as acted, so the 40
    // can only come from the stored copy.
    EXPECT_EQ(out[kLanguage], 40);
}

// A bit group replaces its own bits only. Level: 0x40 stored and 0x03 edited give 0x43. Automatic:
// 0x80 and 0xC1 give 0xC0, as bit 6 is taken but the 1 the slider showed is not. Frames: 0x06 and
// 0x03 give 0x07, with 0x04 kept. Digits: 0x16 and 0x00 give 0x10, with 0x10 kept. A number is
// taken whole: a delay of 601 is 0x259, so 0x59 and 0x02 both arrive.
INSTANTIATE_TEST_SUITE_P(
    Fields, KeptUnlessActed,
    ::testing::Values(
        KeepCase{"UntouchedCodeNoRadioShows", kTimeFormat, 9, 2, 0, 0, 0, {}, 9, 0},
        KeepCase{"ActedByte", kTimeFormat, 9, 1, 0, 0, 0, {ByteField(kTimeFormat)}, 1, 0},
        KeepCase{"ActedByteEndingOnWhatItShowed", kTimeFormat, 9, 2, 0, 0, 0, {ByteField(kTimeFormat)}, 2, 0},
        // Level 0 shown as 1 on the slider; bit 6 without bit 7 shown nowhere.
        KeepCase{"UntouchedLevelAndBit6", kBrightness, 0x40, 0x01, 0, 0, 0, {}, 0x40, 0},
        KeepCase{"ActedLevelKeepsBit6", kBrightness, 0x40, 0x03, 0, 0, 0, {kLevelField}, 0x43, 0},
        KeepCase{"LevelOneChosenOverAHeldZero", kBrightness, 0x40, 0x01, 0, 0, 0, {kLevelField}, 0x41, 0},
        KeepCase{"TickedAutoKeepsLevel", kBrightness, 0x80, 0xC1, 0, 0, 0, {kAutoField}, 0xC0, 0},
        // A blanking delay of 0 shown as 600 (0x258): a delay acted on takes all four
        // bytes, even those that equal what was shown.
        KeepCase{"UntouchedDelay", kDashSeconds, 0x00, 0x58, kDashSeconds + 1, 0x00, 0x02, {}, 0x00, 0x00},
        KeepCase{"ActedDelay", kDashSeconds, 0x00, 0x59, kDashSeconds + 1, 0x00, 0x02, {kDashSecondsField}, 0x59,
                 0x02},
        KeepCase{"ActedDelayEndingOnTheShown600", kDashSeconds, 0x00, 0x58, kDashSeconds + 1, 0x00, 0x02,
                 {kDashSecondsField}, 0x58, 0x02},
        KeepCase{"ActedColourValues", kColorCode + 1, 0x10, 0x00, kColorCode + 2, 0x07, 0x01, {kColorValuesField},
                 0x00, 0x01},
        // Tenths and hundredths both set: frames acted on, the digits stay.
        KeepCase{"SubSecondFramesActed", kSubSecond, 0x06, 0x03, 0, 0, 0, {kFramesField}, 0x07, 0},
        KeepCase{"SubSecondDigitsActed", kSubSecond, 0x16, 0x00, 0, 0, 0, {kFractionField}, 0x10, 0}),
    testcases::CaseName<KeepCase>);
