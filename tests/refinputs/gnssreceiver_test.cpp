// The GPS/GNSS receiver settings without a window: the offset's limits on both sides and
// the feature gate, the u-blox thresholds checked on the whole typed value, and the
// constellation and augmentation rules in their order.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "trawlmark/refinputs/gnssreceiver.h"

namespace {

using namespace clockconfig;

// An empty stored is expected both for a refused text and for a receiver without the feature;
// accepted tells the two apart.
struct OffsetCase {
    std::string name;
    std::string text;
    bool supported;
    bool accepted;
    std::optional<int32_t> stored;  // none: the clock's offset stays
};

class GnssOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(GnssOffset, AcceptsTheLimitsAndRefusesOneMore)
{
    const OffsetCase& c = GetParam();
    // Starts with 77 so that an empty result must come from the call clearing it. A returned
    // object means refusal, and an empty return means the text was accepted.
    std::optional<int32_t> offset = 77;
    const auto refused = ReadGnssOffset(c.text, c.supported, true, offset);
    EXPECT_EQ(!refused, c.accepted);
    EXPECT_EQ(offset, c.stored);
    if (refused) {
        EXPECT_EQ(refused->title, "Invalid Parameter");
        EXPECT_EQ(refused->text, "Invalid nanosecond offset range specified.  Valid offset range: -1000000000 to "
                                 "1000000000.  Please re-enter the parameter. ");
    }
}

// Each limit is paired with the number one beyond it, and one text does not fit 32 bits at all.
// Reading stops at the first character that is not part of the number, so "150ns" gives 150.
// Without the feature, 150 raises no refusal yet nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    Receiver, GnssOffset,
    ::testing::Values(OffsetCase{"upper_limit", "1000000000", true, true, 1000000000},
                      OffsetCase{"lower_limit", "-1000000000", true, true, -1000000000},
                      OffsetCase{"one_above", "1000000001", true, false, std::nullopt},
                      OffsetCase{"one_below", "-1000000001", true, false, std::nullopt},
                      OffsetCase{"far_beyond_32_bits", "99999999999", true, false, std::nullopt},
                      OffsetCase{"cable_delay", "150", true, true, 150},
                      OffsetCase{"leading_number", "150ns", true, true, 150},
                      OffsetCase{"without_the_feature", "150", false, true, std::nullopt}),
    testcases::CaseName<OffsetCase>);

// refusal holds only the start of the expected message, so the rest of the wording is not checked.
// The thresholds are text because the check has to see the number as typed.
struct UbloxCase {
    std::string name;
    std::string broadband;
    std::string continuousWave;
    uint8_t gnss;
    std::string refusal;  // empty: accepted
};

class UbloxChecks : public ::testing::TestWithParam<UbloxCase> {};

TEST_P(UbloxChecks, RefusesTheFirstBrokenRuleOrStoresEverything)
{
    const UbloxCase& c = GetParam();
    UbloxRecord scratch{};
    // No accepted case uses 9 as a threshold, so the stored values compared below cannot be
    // leftovers. The 0x55 marks the constellation byte, which a refusal must leave alone.
    scratch[kUbloxBroadbandAt] = 9;
    scratch[kUbloxContinuousWaveAt] = 9;
    scratch[kUbloxGnssAt] = 0x55;
    UbloxEntries entries{true, true, c.broadband, c.continuousWave, c.gnss, true, true, true, true, 0xFF};
    const auto refused = CheckUblox(entries, scratch);
    if (c.refusal.empty()) {
        ASSERT_FALSE(refused) << refused->text;
        EXPECT_EQ(scratch[kUbloxGnssAt], c.gnss);
        // Comparing as text works because the accepted cases are written as plain digits, without
        // leading zeros or units.
        EXPECT_EQ(std::to_string(scratch[kUbloxBroadbandAt]), c.broadband);
        EXPECT_EQ(std::to_string(scratch[kUbloxContinuousWaveAt]), c.continuousWave);
    } else {
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->title, "Invalid Parameter");
        EXPECT_EQ(refused->text.substr(0, c.refusal.size()), c.refusal);
        EXPECT_EQ(scratch[kUbloxGnssAt], 0x55) << "constellations not stored";
    }
    // Checked for both outcomes: these two settings are written even when a later rule refuses.
    // After a refusal, scratch therefore holds a mix of new and old bytes.
    EXPECT_EQ(scratch[kUbloxInterferenceAt], 1);
    EXPECT_EQ(scratch[kUbloxSurveyInAt], 1);
}

constexpr uint8_t kGps = kGnssGps, kGlonass = kGnssGlonass, kGalileo = kGnssGalileo, kBeidou = kGnssBeidou;

// The highest accepted thresholds are 15 and 31, so 16 and 32 are refused. 256 cut to one byte
// would become 0, which is accepted, hence the cases that must still refuse it. GLONASS with
// BeiDou passes alone but not once GPS or Galileo joins them. The last case breaks a threshold
// rule and a constellation rule at once and expects the threshold message, which fixes the order
// of the checks.
INSTANTIATE_TEST_SUITE_P(
    Receiver, UbloxChecks,
    ::testing::Values(
        UbloxCase{"gps_glonass_galileo", "3", "7", kGps | kGlonass | kGalileo, ""},
        UbloxCase{"gps_glonass_beidou", "3", "7", kGps | kGlonass | kBeidou, "When GPS is selected"},
        UbloxCase{"glonass_beidou_alone", "3", "7", kGlonass | kBeidou, ""},
        UbloxCase{"glonass_beidou_galileo", "3", "7", kGlonass | kBeidou | kGalileo, "When Galileo is selected"},
        UbloxCase{"qzss_without_gps", "3", "7", kGalileo | kGnssQzss, "QZSS augmentation requires"},
        UbloxCase{"qzss_with_gps_and_all_augmentations", "0", "0",
                  kGps | kGnssSbas | kGnssQzss | kGnssImes | kGnssDgps, ""},
        UbloxCase{"broadband_15_continuous_31", "15", "31", kGps, ""},
        UbloxCase{"broadband_16", "16", "7", kGps, "Invalid jamming broadband detection threshold"},
        UbloxCase{"broadband_256_is_not_0", "256", "7", kGps, "Invalid jamming broadband detection threshold"},
        UbloxCase{"continuous_wave_32", "3", "32", kGps, "Invalid jamming continous wave threshold"},
        UbloxCase{"continuous_wave_256_is_not_0", "3", "256", kGps, "Invalid jamming continous wave threshold"},
        UbloxCase{"threshold_before_constellations", "16", "7", kGps | kGlonass | kBeidou,
                  "Invalid jamming broadband"}),
    testcases::CaseName<UbloxCase>);

}  // namespace
