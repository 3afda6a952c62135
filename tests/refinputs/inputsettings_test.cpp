// The sync input, alphanumeric display and pulse output rules without a window: the
// exclusive sync bits and manual time, the feature tests by firmware, the offset check;
// the display's character filter, width by device id and message layout (centring,
// scrolling padding, the 124-character field); the pulse output's modes by firmware and
// family, intervals rounded to the unit, cycles and the OK interval checks.
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "panel_devices.h"
#include "trawlmark/serialtime/alphadisplay.h"
#include "trawlmark/refinputs/pulseoutput.h"
#include "trawlmark/refinputs/syncinput.h"

namespace {

using namespace clockconfig;

// ---- sync input ----

TEST(SyncInput, SourcesExcludeEachOtherAndManualTimeTakesThePulse)
{
    Cfg1Copy c{};
    SetSyncSource(c, kSyncNena, true);
    SetSyncSource(c, kSyncNmea, true);
    // The mask limits this check to the three source bits; the checks after it compare the whole
    // byte.
    EXPECT_EQ(c[kSyncFlagsAt] & (kSyncNena | kSyncNmea | kSyncNtp), kSyncNmea) << "NMEA after NENA";
    SetSyncSource(c, kSyncNtp, true);
    EXPECT_EQ(c[kSyncFlagsAt], kSyncNtp);
    // Switching a source off clears its own bit and does not bring back the one it replaced.
    SetSyncSource(c, kSyncNtp, false);
    EXPECT_EQ(c[kSyncFlagsAt], 0);

    // Three bits with different fates: manual time drops the NMEA source and the pulse exemption
    // but leaves the edge alone.
    c[kSyncFlagsAt] = kSyncNmea | kSyncFallingEdge | kSyncPulseNotRequired;
    SetSyncManualTime(c, true);
    EXPECT_EQ(c[kSyncFlagsAt], kSyncManualTime | kSyncFallingEdge) << "edge kept, pulse required";
    // Switching manual time off restores neither NMEA nor the exemption it had cleared.
    SetSyncManualTime(c, false);
    EXPECT_EQ(c[kSyncFlagsAt], kSyncFallingEdge);
    // The stored bit has the opposite sense of the argument: passing false sets it.
    SetSyncPulseRequired(c, false);
    EXPECT_EQ(c[kSyncFlagsAt], kSyncFallingEdge | kSyncPulseNotRequired);
    SetSyncFallingEdge(c, false);
    EXPECT_EQ(c[kSyncFlagsAt], kSyncPulseNotRequired);
}

TEST(SyncInput, FeatureTestsFollowFirmwareFamilyAndPlatform)
{
    const auto caps = [](const paneltest::DeviceSetup& setup) { return SyncInputCapsOf(*paneltest::MakeDevice(setup)); };
    // 3.3.6 and 3.3.7 lie on either side of the extended feature's limit; top of period needs
    // more, and 3.4.0 has it.
    const SyncInputCaps old = caps({.family = 2063, .firmware = {3, 3, 6}});
    EXPECT_FALSE(old.extended || old.topOfPeriod || old.offset || old.newer);
    const SyncInputCaps extended = caps({.family = 2063, .firmware = {3, 3, 7}});
    EXPECT_TRUE(extended.extended);
    EXPECT_FALSE(extended.topOfPeriod);
    EXPECT_TRUE(caps({.family = 2063, .firmware = {3, 4, 0}}).topOfPeriod);
    // Firmware 5.0.0 is above the 4.1.0 that has the offset on family 2063, so the family decides
    // here and not the version.
    EXPECT_FALSE(caps({.family = 64, .firmware = {5, 0, 0}}).offset) << "old id scheme";
    EXPECT_TRUE(caps({.family = 2063, .firmware = {4, 1, 0}}).offset);
    // Version 1.0.0 is below those tested above, yet the newer platform has all the features.
    const SyncInputCaps newer = caps({.family = 2072, .firmware = {1, 0, 0}, .newer = true});
    EXPECT_TRUE(newer.newer && newer.offset && newer.extended && newer.topOfPeriod);
}

TEST(SyncInput, OffsetIsCheckedOnlyWithTheFeature)
{
    SyncInputCaps caps;
    caps.offset = true;
    Cfg1Copy c{};
    // A false result means accepted; a refusal carries the title and text of the message to show.
    EXPECT_FALSE(CheckSyncInput("-1000000000", true, caps, c));
    // le32 returns an unsigned value, so the cast is needed to get the sign back: -1000000000 is
    // held as 0xC4653600.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(c, kSyncOffsetAt)), -1000000000);
    const auto refused = CheckSyncInput("1000000001", true, caps, c);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, "Invalid Nanosecond Offset");
    EXPECT_EQ(refused->text, "Valid nanosecond offset range: -1000000000 to 1000000000.");
    EXPECT_EQ(static_cast<int32_t>(corva::le32(c, kSyncOffsetAt)), -1000000000) << "nothing stored";
    EXPECT_FALSE(CheckSyncInput("1000000001", false, caps, c)) << "an offset nobody touched is the device's";
    EXPECT_EQ(static_cast<int32_t>(corva::le32(c, kSyncOffsetAt)), -1000000000);
    caps.offset = false;
    // Without the feature even a touched entry outside the range passes, as the field is not
    // checked at all.
    EXPECT_FALSE(CheckSyncInput("1000000001", true, caps, c));
}

// ---- alphanumeric display ----

struct LayoutCase {
    std::string name;
    std::string text;
    // Number of characters on the display; 0 stands for an unknown display, for which nothing is
    // laid out.
    size_t width;
    std::string stored;
};

class AlphaLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AlphaLayout, CentresOrPadsForTheDisplay)
{
    EXPECT_EQ(LayOutAlphaMessage(GetParam().text, GetParam().width), GetParam().stored);
}

// Shorter text is filled up to the width, with the odd space on the left: "A" on 12 leaves 11
// spaces, 6 before and 5 after. Longer text gets a full width of spaces on both sides, so 13
// characters become 37. The result is cut at 124: 12 + 110 leaves room for only 2 trailing spaces.
INSTANTIATE_TEST_SUITE_P(
    Display, AlphaLayout,
    ::testing::Values(LayoutCase{"time_on_12", "TIME", 12, "    TIME    "},
                      LayoutCase{"time_on_8", "TIME", 8, "  TIME  "},
                      LayoutCase{"one_on_12", "A", 12, "      A     "},
                      LayoutCase{"eleven_on_12", "ABCDEFGHIJK", 12, " ABCDEFGHIJK"},
                      LayoutCase{"exactly_12", "ABCDEFGHIJKL", 12, "ABCDEFGHIJKL"},
                      LayoutCase{"thirteen_on_12", "ABCDEFGHIJKLM", 12,
                                 std::string(12, ' ') + "ABCDEFGHIJKLM" + std::string(12, ' ')},
                      LayoutCase{"hundred_on_12", std::string(100, 'X'), 12,
                                 std::string(12, ' ') + std::string(100, 'X') + std::string(12, ' ')},
                      LayoutCase{"stored_110_cut_to_the_field", std::string(110, 'X'), 12,
                                 std::string(12, ' ') + std::string(110, 'X') + std::string(2, ' ')},
                      LayoutCase{"empty", "", 12, ""},
                      LayoutCase{"unknown_display", "TIME", 0, ""}),
    testcases::CaseName<LayoutCase>);

TEST(AlphaDisplay, WidthByDeviceIdAndTheCharacterFilter)
{
    EXPECT_EQ(AlphaDisplayWidth(0x20002080), 12u);
    EXPECT_EQ(AlphaDisplayWidth(0x20002001), 8u);
    EXPECT_EQ(AlphaDisplayWidth(0x20002002), 8u);
    EXPECT_EQ(AlphaDisplayWidth(0x20002003), 0u);
    EXPECT_EQ(CountNonDisplayable("TIME 12:00 @$%&*^()[]{}-_+=\\/?'.,"), 0u);
    // Lower case is not displayable: "i", "m", "e" and "!" count, the capital "T" does not.
    EXPECT_EQ(CountNonDisplayable("Time!"), 4u);
    EXPECT_EQ(TrimAlphaText("  \tNOON \r\n"), "NOON");
    // With 12 spaces on either side, 100 characters fill the 124-character field exactly, so a
    // typed message never loses its padding on this display.
    EXPECT_TRUE(AlphaTypingAllowed(std::string(100, 'A')));
    EXPECT_FALSE(AlphaTypingAllowed(std::string(101, 'A')));
    EXPECT_FALSE(AlphaTypingAllowed("a"));
}

TEST(AlphaDisplay, StoredMessagesFillTheirFieldsAndNothingElse)
{
    AlphaRecord r{};
    // A non-zero fill shows both which bytes were written and which were left alone.
    r.fill(0x5A);
    StoreAlphaMessages(r, {"TIME", "", std::string(100, 'Y')}, 12);
    EXPECT_EQ(AlphaMessageText(r, 0), "    TIME    ");
    // The empty message must overwrite the start of its field, or the old fill would be read back
    // as text.
    EXPECT_EQ(AlphaMessageText(r, 1), "");
    EXPECT_EQ(AlphaMessageText(r, 2).size(), 124u);
    EXPECT_EQ(r[AlphaMessageAt(2) + 124], 0) << "the field keeps its end";
    EXPECT_EQ(r[kAlphaShowAt], 0x5A) << "the settings after the messages are untouched";
}

// ---- pulse output ----

// Every field acted on.
PpoEntries Entries(const std::string& mode, const std::string& interval1, const std::string& cycles = "5")
{
    // The order is mode, state, interval 1, interval 2, cycles, edge and debounce, followed by one
    // "acted" flag for each of them.
    return PpoEntries{mode, "High", interval1, "0.0010", cycles, "Rising", "10", true, true, true, true, true, true, true};
}

TEST(PulseOutput, IntervalsRoundToTheFamilysUnit)
{
    PpoRecord r{};
    ASSERT_FALSE(StorePpo(Entries("Start Pulse Output at top of second", "0.0012"), PpoTimeUnit(2063), r));
    // The record holds counts of the unit: 0.0012 / 0.0005 = 2.4, rounded to 2, which reads back
    // as 0.0010. With the 0.00005 unit it is exactly 24 and nothing is lost.
    EXPECT_EQ(corva::le32(r, kPpoInterval1At), 2u) << "0.0005 s grid";
    EXPECT_EQ(PpoIntervalText(2, PpoTimeUnit(2063)), "0.0010");
    ASSERT_FALSE(StorePpo(Entries("Start Pulse Output at top of second", "0.0012"), PpoTimeUnit(64), r));
    EXPECT_EQ(corva::le32(r, kPpoInterval1At), 24u) << "0.00005 s grid";
    EXPECT_EQ(PpoIntervalText(24, PpoTimeUnit(64)), "0.0012");
    EXPECT_EQ(r[kPpoModeAt], 2);
    EXPECT_EQ(corva::le32(r, kPpoCyclesAt), 5u);
    EXPECT_EQ(r[kPpoDebounceAt], 10);
}

TEST(PulseOutput, StoreRefusesInOrderAndKeepsWhatCameBefore)
{
    PpoRecord r{};
    auto refused = StorePpo(Entries("Stopped", "0.0010", "4000001"), 0.0005, r);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Invalid number of cycles.  Valid range is <= 4,000,000.");
    EXPECT_EQ(refused->title, "Invalid Entry");
    // StorePpo writes while it checks, so a refusal can leave the record partly changed: 0.0010 /
    // 0.0005 = 2 is already in place when the cycles fail. A caller that needs all or nothing must
    // pass a copy.
    EXPECT_EQ(corva::le32(r, kPpoInterval1At), 2u) << "stored before the refusal";
    EXPECT_FALSE(StorePpo(Entries("Stopped", "0.0010", "4000000"), 0.0005, r));

    refused = StorePpo(Entries("", "0.0010"), 0.0005, r);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Invalid output mode selection.  Please select a valid mode.");
    refused = StorePpo(Entries("Stopped", "-0.5"), 0.0005, r);
    ASSERT_TRUE(refused) << "a negative interval is never wrapped";
    // 9999999 / 0.0005 is 19,999,998,000 counts, while 32 bits end at 4,294,967,295.
    refused = StorePpo(Entries("Stopped", "9999999"), 0.0005, r);
    ASSERT_TRUE(refused) << "beyond 32 bits of counts";
    PpoEntries e = Entries("Stopped", "1");
    // 251 would fit the byte, so only the range check can refuse it.
    e.debounce = "251";
    refused = StorePpo(e, 0.0005, r);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Invalid trigger debounce time.  Valid range is 0 - 250.  Please enter a new value.");
}

// Fields nobody touched are neither read nor checked: the values the device holds stay,
// even those no list names or no range takes.
TEST(PulseOutput, FieldsNobodyTouchedKeepTheirBytes)
{
    PpoRecord r{};
    r[kPpoModeAt] = 2;
    r[kPpoStateAt] = 7;
    corva::setLe32(r, kPpoCyclesAt, 5000000);
    // Together with state 7, 5,000,000 cycles and debounce 251, this is a record that could not
    // pass if the fields were checked.
    r[kPpoEdgeAt] = 9;
    r[kPpoDebounceAt] = 251;
    corva::setLe32(r, kPpoInterval1At, 3);
    const PpoRecord held = r;
    // The flags are left out and default to false, so none of these texts may be read, not even
    // "x" as an interval.
    PpoEntries e{"Start Pulse Output at top of second", "", "0.0001", "x", "", "", "999"};
    ASSERT_FALSE(StorePpo(e, 0.0005, r));
    EXPECT_EQ(r, held);
    e.cycles = "10";
    // Each flag releases only its own field; the bad interval and debounce texts are still
    // ignored.
    e.cyclesActed = true;
    ASSERT_FALSE(StorePpo(e, 0.0005, r));
    PpoRecord want = held;
    corva::setLe32(want, kPpoCyclesAt, 10);
    EXPECT_EQ(r, want) << "only the cycles";
    e.mode = "";
    EXPECT_FALSE(StorePpo(e, 0.0005, r)) << "a mode nobody chose is not checked, even one the list does not name";
    EXPECT_EQ(r[kPpoModeAt], 2);
    e.modeActed = true;
    EXPECT_TRUE(StorePpo(e, 0.0005, r)) << "a mode the person gave must be one the list names";
}

TEST(PulseOutput, ModesByFirmwareAndFamily)
{
    const auto modes = [](const paneltest::DeviceSetup& setup) { return PpoModesOffered(*paneltest::MakeDevice(setup)); };
    // 4.0.1 is the first of the two versions with modes 5 and 6. Family 64 offers 3 and 4 instead.
    EXPECT_EQ(modes({.family = 2063, .firmware = {4, 0, 1}}), (std::vector<uint8_t>{0, 1, 2, 5, 6}));
    EXPECT_EQ(modes({.family = 2063, .firmware = {4, 0, 0}}), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(modes({.family = 64, .firmware = {3, 0, 0}}), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
}

TEST(PulseOutput, ZeroIntervalsAreRefusedOnlyForTimedModes)
{
    PpoRecord r{};
    r[kPpoModeAt] = 1;
    // Both intervals are still zero; mode 1 does not use them, so nothing is reported.
    EXPECT_TRUE(CheckPpoIntervals(r, true).empty());
    r[kPpoModeAt] = 5;
    // Both faults are returned, in field order, rather than just the first one.
    const auto both = CheckPpoIntervals(r, true);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].text, "Invalid interval #1.   Valid range is >= 0.0005.  Please enter a new value.");
    EXPECT_EQ(both[0].title, "Invalid Entry");
    EXPECT_EQ(both[1].text, "Invalid Interval #2.  Valid range is >= 0.0005.  Please enter a new value.");
    EXPECT_EQ(both[1].title, "Invalid Interval #2");
    // A single count is enough for interval 1 to pass, which leaves only the second fault.
    corva::setLe32(r, kPpoInterval1At, 1);
    // The second argument selects the smallest interval named in the text: 0.0005 for true, 0.0001
    // for false.
    const auto second = CheckPpoIntervals(r, false);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, "Invalid Interval #2.  Valid range is >= 0.0001.  Please enter a new value.");
}

}  // namespace
