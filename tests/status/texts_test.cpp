// The status window's texts and arithmetic from the status bytes.
#include "trawlmark/status/statustexts.h"

#include <gtest/gtest.h>

#include "case_name.h"

using namespace tzkstatus;

namespace {

// `newer` picks between two code tables, so one code can mean two things: 3 is "Invalid: 3" with
// false and "NTP" with true. `gpsType` matters in the rows for the satellite receiver, code 8 in
// the first table and 5 in the newer one, where 5, 9 and 10 give GPS, GPS+GNSS and GNSS.
struct ReferenceCase {
    const char* name;
    uint8_t code;
    bool newer;
    uint8_t gpsType;
    const char* text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure, in
// place of a dump of the struct's bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class Reference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Reference, ShowsTheTextOfItsCode)
{
    const ReferenceCase& c = GetParam();
    EXPECT_EQ(ReferenceText(c.code, c.newer, c.gpsType), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Reference,
    ::testing::Values(ReferenceCase{"FirstNone", 0, false, 0, "No Valid Reference"},
                      ReferenceCase{"FirstGps", 8, false, 5, "GPS"},
                      ReferenceCase{"FirstGpsGnss", 8, false, 9, "GPS+GNSS"},
                      ReferenceCase{"FirstGnss", 8, false, 10, "GNSS"},
                      ReferenceCase{"FirstPtp", 13, false, 0, "IEEE 1588 - PTP"},
                      ReferenceCase{"FirstPseudoIrig", 105, false, 0, "Pseudo IRIG"},
                      ReferenceCase{"FirstThreeIsInvalid", 3, false, 0, "Invalid: 3"},
                      ReferenceCase{"NewerUnknown", 0, true, 0, "Unknown"},
                      ReferenceCase{"NewerNtp", 3, true, 0, "NTP"},
                      ReferenceCase{"NewerGnss", 5, true, 10, "GNSS"},
                      ReferenceCase{"NewerNotAllowed", 9, true, 0, "Not Allowed"},
                      ReferenceCase{"NewerInvalid", 200, true, 0, "Invalid: 200"}),
    testcases::CaseName<ReferenceCase>);

// The family decides which codes are valid: 3 is a real state for 2051 and invalid for 2052, while
// 0 is the reverse.
TEST(ReferenceStatus, RepeaterFamilyHasItsOwnTexts)
{
    EXPECT_EQ(ReferenceStatusText(2051, 1), "Decoding/Multicasting OK");
    EXPECT_EQ(ReferenceStatusText(2051, 3), "Multicast Output Failure");
    EXPECT_EQ(ReferenceStatusText(2051, 0), "Invalid Reference Status");
    EXPECT_EQ(ReferenceStatusText(2052, 0), "Reference Not Locked");
    EXPECT_EQ(ReferenceStatusText(2052, 2), "Reference Locked");
    EXPECT_EQ(ReferenceStatusText(2052, 3), "Invalid Reference Status");
}

TEST(StatusLine, NetworkStateNamesTheConflictingAddress)
{
    const uint8_t address[4] = {192, 0, 2, 17};
    EXPECT_EQ(NetworkStateText(1, address), "No DHCP Server found.");
    EXPECT_EQ(NetworkStateText(2, address), "IP address conflict: 192:0:2:17");
    EXPECT_EQ(NetworkStateText(0, address), "");
}

TEST(StatusTimes, FormatAndYearsThatMeanNoTime)
{
    // The year is least significant byte first: 0xEA, 0x07 is 0x07EA, 2026. The 0xFF after the
    // month and the last three bytes must not show up in the text.
    const uint8_t field[11] = {0xEA, 0x07, 12, 0xFF, 14, 9, 5, 7, 1, 2, 3};  // 2026-12-14 09:05:07
    const StatusTime t = ReadStatusTime(field);
    EXPECT_EQ(StatusTimeText(t), "09:05:07 12/14/2026");
    EXPECT_TRUE(IsLockTimeShown(t));
    EXPECT_FALSE(IsLockTimeShown(StatusTime{0, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(IsLockTimeShown(StatusTime{1900, 1, 1, 0, 0, 0}));
}

// Firmware is compared part by part against a minimum: for 2051 the pulse source starts at 3.3.7,
// so 3.3.6 fails. A true second argument lifts that minimum, as 0.0.0 passes for 2072, but it does
// not help family 2052, which fails even with 9.9.9.
TEST(SyncSources, OnlyTheFamiliesWithInputsAndNewEnoughFirmware)
{
    EXPECT_TRUE(ShowsPulseSource(2051, false, {3, 3, 7}));
    EXPECT_FALSE(ShowsPulseSource(2051, false, {3, 3, 6}));
    EXPECT_FALSE(ShowsTenMhzSource(2051, false, {3, 3, 9}));
    EXPECT_TRUE(ShowsTenMhzSource(2072, false, {3, 4, 0}));
    EXPECT_TRUE(ShowsTenMhzSource(2072, true, {0, 0, 0}));
    EXPECT_FALSE(ShowsPulseSource(2052, true, {9, 9, 9}));
    EXPECT_EQ(PulseSourceText(2, 0), "PPS from internal GPS receiver");
    EXPECT_EQ(PulseSourceText(3, 1), "PPM from SYNC IN");
    EXPECT_EQ(PulseSourceText(3, 7), "Unknown pulse from SYNC IN");
    EXPECT_EQ(PulseSourceText(4, 0), "Undefined");
    EXPECT_EQ(TenMhzSourceText(1), "External");
    EXPECT_EQ(TenMhzSourceText(2), "Undefined");
}

TEST(AnalogHands, CountOfNinetySixthsBecomesHands)
{
    // 15:42:09 and a bit.
    const uint32_t count = ((15 * 60 + 42) * 60 + 9) * 96 + 50;
    // The extra 50 is less than one second's 96 counts, so the division drops it and the second
    // stays 9. Hour 15 becomes 3 on the twelve-hour face; below, bit 16 of the second argument
    // keeps it at 15.
    const Hands twelve = AnalogHands(count, 2);
    EXPECT_EQ(twelve.hour, 3);
    EXPECT_EQ(twelve.minute, 42);
    EXPECT_EQ(twelve.second, 9);
    EXPECT_EQ(AnalogHands(count, 0x10002).hour, 15);  // 24-hour face
}

// The flag selects the newer platform's reply id, so the same kind waits for a different record:
// Main moves from 5 to 220 and Gnss from 47 to 221.
TEST(Kinds, ReplyIdsAndLogTexts)
{
    EXPECT_EQ(ReplyIdOf(StatusKind::Main, false), 5);
    EXPECT_EQ(ReplyIdOf(StatusKind::Main, true), 220);
    EXPECT_EQ(ReplyIdOf(StatusKind::Gnss, false), 47);
    EXPECT_EQ(ReplyIdOf(StatusKind::Gnss, true), 221);
    EXPECT_EQ(ReplyIdOf(StatusKind::TrhmQgate, true), 219);
    EXPECT_STREQ(KindInfo(StatusKind::Relays).timeoutText, "status (ixa) timeout occured looking for response");
    EXPECT_STREQ(KindInfo(StatusKind::TrhmPtp).requestText, "status request (trhm ptp)");
}

}  // namespace
