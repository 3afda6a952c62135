// The time-code reader's rules without a window: the range checks of the nanosecond
// offset, the re-calibration time and the manual gain, the VITC codes, and the gates by
// family and firmware.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "trawlmark/timecode/tcread.h"

namespace {

using namespace clockconfig;

// The 0x800 bit of the family number decides currentIds. The default 2050 is 0x802 and 2048 is
// 0x800, so both have it; 0x40 does not.
TcrDevice Reader(uint32_t family = 2050)
{
    TcrDevice d;
    d.familyId = family;
    d.currentIds = (family & 0x800) != 0;
    // One value drives all five flags, so a reader without the 0x800 bit also loses the fractional
    // and firmware gates. A test that needs a single flag off has to change it on the returned
    // device.
    d.fractional = d.fw310 = d.fw5110 = d.fw5120 = d.currentIds;
    return d;
}

// A zero record but for two bytes: the installed flag, without which the calibration group is
// unavailable, and the same calibration mode that Valid() chooses.
TcReadBytes Installed()
{
    TcReadBytes r{};
    r[kTcrInstalled] = 1;
    r[kTcrCalibrationMode] = 2;
    return r;
}

// Entries the person typed or chose.
TcrChoices Valid()
{
    // The Acted flags mark an entry as the person's own. The time reference, the IRIG ignore box
    // and the NASA choice get none here, so a test of those must set the flag itself.
    TcrChoices c;
    c.nanoseconds = "0";
    c.nanosecondsActed = true;
    c.vitcActed = true;
    c.date = 1;
    c.dateActed = true;
    c.calibrationMode = 2;
    c.calibrationModeActed = true;
    c.seconds = "60";
    c.secondsActed = true;
    c.manualGain = "100";
    c.manualGainActed = true;
    return c;
}

struct EntryCase {
    std::string name;
    std::string nanoseconds, seconds, gain;
    // The field the refusal must name, or nullopt when the record must be stored.
    std::optional<TcrField> refused;
};

class TcrEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TcrEntries, RangesAreChecked)
{
    TcReadBytes r = Installed();
    TcrChoices c = Valid();
    c.nanoseconds = GetParam().nanoseconds;
    c.seconds = GetParam().seconds;
    c.manualGain = GetParam().gain;
    const auto refusal = StoreTcrRecord(r, Reader(), c);
    // Stops the test on a mismatch, so the dereference of the expected field below never meets an
    // empty optional.
    ASSERT_EQ(refusal.has_value(), GetParam().refused.has_value());
    if (refusal) {
        EXPECT_EQ(refusal->field, *GetParam().refused);
        return;
    }
    // The offset is stored as a signed 32-bit value but le32 is compared unsigned without the
    // cast: -999999999 would read as 3294967297.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(r, kTcrNanoseconds)), std::stol(GetParam().nanoseconds));
    EXPECT_EQ(corva::le32(r, kTcrRecalibrateSeconds), std::stoul(GetParam().seconds));
    // The gain is stored as its distance from 255: 100 becomes 155, 1 becomes 254 and 255 becomes
    // 0.
    EXPECT_EQ(r[kTcrManualGain], 255 - std::stoi(GetParam().gain));
}

// Each limit is tried on both sides. One second either way is already refused as an offset, while
// 1 and 86400 seconds and gains of 1 and 255 are still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcrEntries,
    ::testing::Values(EntryCase{"Nano1e9", "1000000000", "60", "100", TcrField::Nanoseconds},
                      EntryCase{"NanoMinus1e9", "-1000000000", "60", "100", TcrField::Nanoseconds},
                      EntryCase{"NanoMax", "999999999", "60", "100", std::nullopt},
                      EntryCase{"NanoMin", "-999999999", "60", "100", std::nullopt},
                      EntryCase{"Seconds0", "0", "0", "100", TcrField::Seconds},
                      EntryCase{"Seconds86401", "0", "86401", "100", TcrField::Seconds},
                      EntryCase{"Seconds1", "0", "1", "100", std::nullopt},
                      EntryCase{"Seconds86400", "0", "86400", "100", std::nullopt},
                      EntryCase{"Gain255", "0", "60", "255", std::nullopt},
                      EntryCase{"Gain1", "0", "60", "1", std::nullopt},
                      EntryCase{"Gain0", "0", "60", "0", TcrField::ManualGain},
                      EntryCase{"Gain256", "0", "60", "256", TcrField::ManualGain}),
    testcases::CaseName<EntryCase>);

TEST(TcrStore, RefusalTextsAndTitles)
{
    TcReadBytes r = Installed();
    TcrChoices c = Valid();
    c.nanoseconds = "1000000000";
    auto refusal = StoreTcrRecord(r, Reader(), c);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->box.title, "Invalid Nanosecond Offset");
    EXPECT_EQ(refusal->box.text, "Valid nanosecond offset range: -1000000000 to 1000000000.");
    // Starts again from good entries, so that the seconds are the sole reason for the second
    // refusal.
    c = Valid();
    c.seconds = "0";
    refusal = StoreTcrRecord(r, Reader(), c);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->box.title, "Trawlmark");
    EXPECT_EQ(refusal->box.text, "Invalid Seconds Duration, range 1-86400 seconds (1 day)");
}

// Ignoring the date sets bit 3 and clears bit 0, so 0xF1 becomes 0xF8; clearing the box turns it
// back into 0xF1. The upper four bits stay as the device had them.
TEST(TcrStore, IrigIgnoreWritesBit0AsItsInverse)
{
    TcReadBytes r = Installed();
    r[kTcrIrigFlags] = 0xF1;
    TcrChoices c = Valid();
    c.ignoreIrigDate = true;
    c.ignoreIrigDateActed = true;
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[kTcrIrigFlags], 0xF8);
    c.ignoreIrigDate = false;
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[kTcrIrigFlags], 0xF1);
}

// What the device holds and the radio buttons or the box cannot show stays while nobody
// touches them; a choice the person makes is stored.
struct HeldCase {
    std::string name;
    size_t at;
    uint8_t held;
    std::function<void(TcrChoices&)> leaveAsShown;  // the choices as the dialog showed the byte
    std::function<void(TcrChoices&)> change;  // the person's choice
    uint8_t changed;
};

class TcrHeldValues : public ::testing::TestWithParam<HeldCase> {};

// Both stores work on the same record and choices: the first must leave the held byte alone, the
// second applies the change on top of it.
TEST_P(TcrHeldValues, StayUnlessTheChoiceChanges)
{
    const HeldCase& k = GetParam();
    TcReadBytes r = Installed();
    r[k.at] = k.held;
    TcrChoices c = Valid();
    k.leaveAsShown(c);
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[k.at], k.held) << "left as shown";
    k.change(c);
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[k.at], k.changed) << "changed";
}

// A change may replace the byte or part of it. The NASA choice turns 0xEC into plain 2, while
// unchecking the IRIG box clears just bit 3 of 0xBF, giving 0xB7 with bit 0 already set.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TcrHeldValues,
    ::testing::Values(
        // A reference no radio button names shows as UTC.
        HeldCase{"TimeReference249", kTcrTimeRef, 249, [](TcrChoices& c) { c.timeRef = 0; },
                 [](TcrChoices& c) { c.timeRef = 1, c.timeRefActed = true; }, 1},
        // The UTC it shows, clicked: the person's choice.
        HeldCase{"TimeReference249ChosenAsShown", kTcrTimeRef, 249, [](TcrChoices& c) { c.timeRef = 0; },
                 [](TcrChoices& c) { c.timeRef = 0, c.timeRefActed = true; }, 0},
        // Bit 0 is not the inverse of the ignore bit: kept until the box changes.
        HeldCase{"IrigFlagsBothBits", kTcrIrigFlags, 0xBF, [](TcrChoices& c) { c.ignoreIrigDate = true; },
                 [](TcrChoices& c) { c.ignoreIrigDate = false, c.ignoreIrigDateActed = true; }, 0xB7},
        // Both NASA bits: shown as "AM only".
        HeldCase{"NasaBothBits", kTcrNasa36, 0xEC, [](TcrChoices& c) { c.nasa = 4; },
                 [](TcrChoices& c) { c.nasa = 2, c.nasaActed = true; }, 2}),
    [](const ::testing::TestParamInfo<HeldCase>& param) { return param.param.name; });

// Valid() marks the date as acted on, yet family 2048 keeps the held 3 because the choice isn't
// offered there. Both families give the same flags, so the family number alone makes the
// difference.
TEST(TcrStore, MultifunctionDisplayKeepsItsDateDecoding)
{
    TcReadBytes r = Installed();
    r[kTcrDateDecoding] = 3;
    TcrChoices c = Valid();
    c.date = 0;
    EXPECT_FALSE(TcrDateOffered(Reader(2048)));
    ASSERT_FALSE(StoreTcrRecord(r, Reader(2048), c));
    EXPECT_EQ(r[kTcrDateDecoding], 3);
    ASSERT_FALSE(StoreTcrRecord(r, Reader(2050), c));
    EXPECT_EQ(r[kTcrDateDecoding], 0);
}

// A stored 0 wins even over a choice marked as the person's; once the byte is 1, the same choice
// of 212 is written.
TEST(TcrStore, VitcZeroStaysZero)
{
    TcReadBytes r = Installed();
    TcrChoices c = Valid();
    c.vitc = 212;
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[kTcrVitc], 0);
    r[kTcrVitc] = 1;
    ASSERT_FALSE(StoreTcrRecord(r, Reader(), c));
    EXPECT_EQ(r[kTcrVitc], 212);
}

// After the first entry, whose code is 1, each line pair adds 2 to the code: entry 1 is 208, entry
// 3 is 212 and entry 20 is 208 + 19 * 2 = 246.
TEST(TcrVitc, EntriesAndCodes)
{
    const auto entries = TcrVitcEntries();
    // The size must hold before the checks below index up to entry 20.
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries[0].second, 1);
    EXPECT_EQ(entries[1].first, "Lines  6/8");
    EXPECT_EQ(entries[1].second, 208);
    EXPECT_EQ(entries[3].first, "Lines  8/10");
    EXPECT_EQ(entries[3].second, 212);
    EXPECT_EQ(entries[5].first, "Lines 10/12");
    EXPECT_EQ(entries[20].first, "Lines 25/27");
    EXPECT_EQ(entries[20].second, 246);
}

TEST(TcrGates, CalibrationNeedsTheFeatureAndCurrentIds)
{
    TcReadBytes r = Installed();
    EXPECT_TRUE(TcrCalibrationAvailable(Reader(), r));
    EXPECT_FALSE(TcrCalibrationAvailable(Reader(0x40), r));
    r[kTcrInstalled] = 0;
    EXPECT_FALSE(TcrCalibrationAvailable(Reader(), r));
    // Without the group, the seconds and gain are not read at all.
    TcrChoices c = Valid();
    // A duration of 0 is refused while the reader is installed, so acceptance here shows that the
    // check was skipped.
    c.seconds = "0";
    EXPECT_FALSE(StoreTcrRecord(r, Reader(), c));
}

}  // namespace
