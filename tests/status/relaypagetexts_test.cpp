// The relay controller's page from its relay status record, without a window.
#include "trawlmark/status/relaypagetexts.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "record_bytes.h"

using namespace tzkstatus;
using namespace tzkstatus::relayid;
using statustest::Bytes;

namespace {

// Checks how RelayPageView turns a 68-byte status record and a relay count into page texts and two
// lists of rows. The records are zero-filled Bytes patched at the offsets under test, and Numbers
// reduces rows to their number texts so that whole lists can be compared.
std::vector<std::string> Numbers(const std::vector<RelayRow>& rows)
{
    std::vector<std::string> out;
    for (const RelayRow& r : rows) out.push_back(r.number);
    return out;
}

struct SplitCase {
    const char* name;
    unsigned count;
    std::vector<std::string> first, second;
};

class RelaySplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RelaySplit, HalfTheCountDecidesTheList)
{
    const SplitCase& c = GetParam();
    const RelayView v = RelayPageView(Bytes(68).span(), c.count);
    EXPECT_EQ(Numbers(v.first), c.first);
    EXPECT_EQ(Numbers(v.second), c.second);
}

// The half is an integer division: 9 / 2 leaves 4 rows in the first list and 5 in the second, and
// 1 / 2 = 0 leaves the first list empty.
INSTANTIATE_TEST_SUITE_P(Counts, RelaySplit,
                         ::testing::Values(SplitCase{"None", 0, {}, {}}, SplitCase{"OneGoesToTheSecondList", 1, {}, {"1"}},
                                           SplitCase{"Nine", 9, {"1", "2", "3", "4"}, {"5", "6", "7", "8", "9"}},
                                           SplitCase{"Four", 4, {"1", "2"}, {"3", "4"}}),
                         testcases::CaseName<SplitCase>);

TEST(RelayPage, AtMostTheTwentyRelaysTheRecordHolds)
{
    // The largest 16-bit count, far more relays than the record has room for.
    const RelayView v = RelayPageView(Bytes(68).span(), 65535);
    EXPECT_EQ(v.first.size() + v.second.size(), kMaxStatusRelays);
}

TEST(RelayPage, RowsAndEdits)
{
    // Relay n, counted from 1, keeps its rocker at byte n, its state at 20 + n and its condition
    // at 40 + n; key switch, IRIG-B and DY5 follow at 65 to 67.
    Bytes r(68);
    // relay 1: energised, rocker up, valid; relay 2: de-energised, down, error;
    // relay 3: state 0, rocker 5, condition 4.
    r.U8(21, 2).U8(1, 1).U8(41, 1);
    r.U8(22, 1).U8(2, 2).U8(42, 2);
    r.U8(23, 0).U8(3, 5).U8(43, 4);
    r.U8(65, 3).U8(66, 1).U8(67, 2);
    const RelayView v = RelayPageView(r.span(), 3);
    EXPECT_EQ(v.page.At(KeySwitch), "Manual");
    EXPECT_EQ(v.page.At(IrigB), "Locked");
    EXPECT_EQ(v.page.At(Dy5), "Not Locked");
    // 3 / 2 = 1, so relay 2 already opens the second list.
    ASSERT_EQ(v.first.size(), 1u);
    ASSERT_EQ(v.second.size(), 2u);
    const RelayRow& one = v.first[0];
    EXPECT_EQ(one.state, "Energized");
    EXPECT_TRUE(one.energised);
    EXPECT_EQ(one.rocker, "Up");
    EXPECT_EQ(one.condition, "Valid");
    const RelayRow& two = v.second[0];
    EXPECT_EQ(two.state, "De-energized");
    EXPECT_FALSE(two.energised);
    EXPECT_EQ(two.rocker, "Down");
    EXPECT_EQ(two.condition, "Error");
    const RelayRow& three = v.second[1];
    EXPECT_EQ(three.number, "3");
    EXPECT_EQ(three.state, "?????");
    EXPECT_FALSE(three.energised);
    EXPECT_EQ(three.rocker, "?????");
    EXPECT_EQ(three.condition, "?????");
}

TEST(RelayPage, UnknownSwitchAndReferenceStates)
{
    Bytes r(68);
    r.U8(65, 5).U8(66, 0).U8(67, 3);
    const RelayView v = RelayPageView(r.span(), 0);
    EXPECT_EQ(v.page.At(KeySwitch), "?????");
    EXPECT_EQ(v.page.At(IrigB), "?????");
    EXPECT_EQ(v.page.At(Dy5), "?????");
    // Zero is a known key switch state, though it is unknown for the reference at byte 66.
    r.U8(65, 0);
    EXPECT_EQ(RelayPageView(r.span(), 0).page.At(KeySwitch), "Disable");
}

}  // namespace
