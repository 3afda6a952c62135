// The newer platform's PTP profile ranges: every parameter under every profile against a
// table written out from the profile rules, then the return codes, the untouched outputs
// and the two exceptions (Client-Only Clock, Domain under profile 13).
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "trawlmark/ptp/ptpranges.h"

using namespace reference;

namespace {

// Filled by position as min, max, def, so {24, 43, 24} reads as 24 to 43 with default 24. Swapping
// the fields would silently change the meaning of the whole table below.
struct R {
    int32_t min, max, def;
};
// One range shared by the listed profiles. It replaces the generic range as a whole, default
// included, so nothing is merged: {{12, 13}, {0, 1, 1}} repeats the bounds 0 and 1 just to change
// the default.
struct Exception {
    std::vector<int> profiles;
    R range;
};
// An empty others list means that the generic range holds under every profile.
struct ParameterRow {
    int id;
    R generic;
    std::vector<Exception> others;
};

// The rules as they are written: generic row, then the profiles with a row of their own.
const std::vector<ParameterRow>& Rules()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A profile may stand in only one exception of a row, because the lookup stops at the
    // first match and would hide a second one.
    static const std::vector<ParameterRow> rows = {
        {0, {0, 127, 0}, {{{4, 5, 6}, {0, 127, 127}}, {{8}, {24, 43, 24}}, {{11}, {0, 255, 93}}, {{12}, {0, 254, 93}},
                          {{13}, {0, 254, 254}}}},
        {1, {0, 255, 128}, {{{8}, {128, 128, 128}}}},
        {2, {0, 255, 128}, {}},
        {5, {0, 1, 0}, {}},
        {6, {-32768, 32767, 37}, {}},
        {8, {0, 0, 0}, {{{8, 9}, {1, 255, 128}}}},
        {9, {2, 255, 255}, {}},
        {10, {0, 63, 0}, {{{5}, {46, 46, 46}}}},
        {11, {0, 63, 0}, {{{5}, {46, 46, 46}}}},
        {13, {0, 4095, 0}, {{{2, 3, 8}, {0, 0, 0}}}},
        {14, {-127, 127, 1}, {{{2, 3, 5, 10}, {0, 4, 1}}, {{4}, {-3, 1, -2}}, {{6}, {0, 1, 1}}, {{8}, {-3, -3, -3}},
                              {{11}, {0, 0, 0}}}},
        {15, {2, 255, 3}, {{{2, 3, 4, 5, 6, 10}, {2, 10, 3}}, {{11}, {3, 3, 3}}}},
        {16, {-127, 127, 1}, {{{2, 10}, {0, 5, 0}}, {{4}, {-7, -1, -3}}, {{6}, {-3, 5, -3}}, {{8}, {-4, -4, -4}}}},
        {17, {-127, 127, 1}, {{{3, 5, 10}, {0, 5, 0}}, {{4}, {-7, -1, -3}}, {{11}, {0, 0, 0}}}},
        {18, {-127, 127, 1}, {{{2, 3, 10}, {-1, 1, 0}}, {{4}, {-7, -1, -3}}, {{5}, {-4, 1, -3}}, {{6}, {-4, -1, -3}},
                              {{8}, {-4, -4, -4}}, {{11}, {0, 0, 0}}}},
        {20, {0, 0, 0}, {{{8, 9}, {1, 255, 128}}}},
        {21, {0, 1, 0}, {{{11, 12, 13}, {0, 0, 0}}}},
        {22, {0, 1, 0}, {{{4, 6, 11, 12, 13}, {0, 0, 0}}}},
        {23, {0, 1, 0}, {{{4, 6, 11, 12, 13}, {0, 0, 0}}}},
        {24, {0, 255, 0}, {{{4, 6, 11, 12, 13}, {0, 0, 0}}}},
        {26, {0, 1, 0}, {{{12, 13}, {0, 1, 1}}}},
        {27, {0, 1, 0}, {{{12, 13}, {0, 0, 0}}}},
        {28, {0, 4095, 0}, {}},
        {29, {0, 7, 0}, {{{12, 13}, {0, 7, 4}}}},
        {30, {0, 65535, 0}, {}},
        {31, {-1, INT_MAX, -1}, {}},
        {32, {-1, INT_MAX, -1}, {}},
        {33, {-1, INT_MAX, -1}, {}},
    };
    return rows;
}

R Expected(const ParameterRow& row, int profile)
{
    // The first exception naming the profile wins, otherwise the generic range applies. For
    // parameter 14, profile 4 gives {-3, 1, -2}, while profile 7 is in no list and gets {-127,
    // 127, 1}.
    for (const Exception& e : row.others)
        for (int p : e.profiles)
            if (p == profile)
                return e.range;
    return row.generic;
}

// Every profile number, the unnamed ones above 13 included.
const std::vector<int> kProfiles = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99, 255};

R Query(int profile, int parameter, int32_t* code = nullptr)
{
    // No range in the table holds 111 as min, 222 as max or 333 as def, so an output the call
    // fails to write shows up as a mismatch. The null value pointer asks for the range alone,
    // without a check.
    R r{111, 222, 333};
    const int32_t rc = GetPtpParameterRange(static_cast<PtpProfileId>(profile), parameter, &r.min, &r.max, &r.def, nullptr);
    if (code)
        *code = rc;
    return r;
}

}  // namespace

TEST(PtpParameterRange, EveryParameterUnderEveryProfileMatchesTheRules)
{
    // Catches a row dropped or added by accident. A new parameter needs both its row and a new
    // count here.
    ASSERT_EQ(Rules().size(), 28u);
    for (const ParameterRow& row : Rules()) {
        for (int profile : kProfiles) {
            SCOPED_TRACE("parameter " + std::to_string(row.id) + " profile " + std::to_string(profile));
            int32_t code = 99;
            const R got = Query(profile, row.id, &code);
            const R want = Expected(row, profile);
            EXPECT_EQ(code, 0) << "a range query without value";
            EXPECT_EQ(got.min, want.min);
            EXPECT_EQ(got.max, want.max);
            EXPECT_EQ(got.def, want.def);
            // The bounds pass and one past each fails (bar the two exceptions below).
            if (row.id == 5 || (row.id == 0 && profile == 13))
                continue;
            // Both bounds are inclusive. A fixed range such as {128, 128, 128} tests 128 twice and
            // then expects 127 and 129 to be refused. The call gets a copy because it takes a
            // pointer and may write through it.
            for (int32_t v : {want.min, want.max}) {
                int32_t value = v;
                EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), row.id, nullptr, nullptr, nullptr, &value), 1)
                    << v;
                EXPECT_EQ(value, v) << "the value is left as it is";
            }
            // The guard keeps min - 1 from overflowing, which is undefined for signed integers.
            if (want.min > INT_MIN) {
                int32_t below = want.min - 1;
                EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), row.id, nullptr, nullptr, nullptr, &below), -1);
            }
            // Parameters 31 to 33 end at INT_MAX, so they have no value above the range and skip
            // this step.
            if (want.max < INT_MAX) {
                int32_t above = want.max + 1;
                EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), row.id, nullptr, nullptr, nullptr, &above), -1);
            }
        }
    }
}

TEST(PtpParameterRange, ProfilesZeroOneSevenAndAboveThirteenAreAlikeAndNineDiffersOnlyInLocalPriorities)
{
    for (const ParameterRow& row : Rules()) {
        const R zero = Query(0, row.id);
        // The results are compared with those of profile 0 rather than with the table, and 200 is
        // a profile number that the table test does not try.
        for (int profile : {1, 7, 14, 200, 255}) {
            const R other = Query(profile, row.id);
            EXPECT_TRUE(zero.min == other.min && zero.max == other.max && zero.def == other.def)
                << "parameter " << row.id << " profile " << profile;
        }
        const R nine = Query(9, row.id);
        const bool same = zero.min == nine.min && zero.max == nine.max && zero.def == nine.def;
        // This demands a difference as well as equality: parameters 8 and 20 must not match, since
        // profile 0 reports {0, 0, 0} and profile 9 {1, 255, 128}.
        EXPECT_EQ(same, row.id != 8 && row.id != 20) << "parameter " << row.id;
    }
}

TEST(PtpParameterRange, NumbersThatAreNoParameterReturnMinusFourAndLeaveTheOutputs)
{
    // The gaps in the table's numbering, the first number past its end, a far larger one and two
    // negatives.
    for (int parameter : {3, 4, 7, 12, 19, 25, 34, 100, -1, INT_MIN}) {
        for (int profile : {0, 4, 13}) {
            // Four different start values, so that a write to any one output, or to the wrong one,
            // is seen.
            int32_t min = 7, max = 8, def = 9, value = 10;
            EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), parameter, &min, &max, &def, &value), -4)
                << parameter;
            EXPECT_EQ(min, 7);
            EXPECT_EQ(max, 8);
            EXPECT_EQ(def, 9);
            EXPECT_EQ(value, 10);
        }
    }
}

TEST(PtpParameterRange, DomainTwoHundredUnderThePowerAndTelecomProfiles)
{
    struct Case {
        int profile;
        int32_t code, min, max;
    };
    // The same value 200 fits 0 to 254 but neither 24 to 43 nor 0 to 127. The range is reported
    // even when the value is refused, and def may be null while min and max are not.
    for (const Case& c : {Case{13, 1, 0, 254}, Case{12, 1, 0, 254}, Case{8, -1, 24, 43}, Case{0, -1, 0, 127}}) {
        int32_t min = 0, max = 0, value = 200;
        EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(c.profile), kPtpDomain, &min, &max, nullptr, &value), c.code)
            << c.profile;
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
    // Under 13 every domain passes, even one the reported range does not hold.
    int32_t value = 1000;
    EXPECT_EQ(GetPtpParameterRange(13, kPtpDomain, nullptr, nullptr, nullptr, &value), 1);
    EXPECT_EQ(GetPtpParameterRange(13, kPtpDomain, nullptr, nullptr, nullptr, nullptr), 0) << "no value: the range only";
}

TEST(PtpParameterRange, ClientOnlyClockPassesEveryValueAndMakesNonZeroOne)
{
    struct Case {
        int32_t in, out;
    };
    // Values outside 0 to 1 return 1 instead of -1 and are rewritten: 7 and -5 both become 1. The
    // caller's variable changes, which the bounds check in the table test does not allow for.
    for (const Case& c : {Case{7, 1}, Case{0, 0}, Case{1, 1}, Case{-5, 1}}) {
        int32_t value = c.in;
        EXPECT_EQ(GetPtpParameterRange(4, kPtpClientOnly, nullptr, nullptr, nullptr, &value), 1) << c.in;
        EXPECT_EQ(value, c.out);
    }
}

TEST(PtpParameterRange, UtcOffsetAndPowerInaccuracyBounds)
{
    for (int profile : kProfiles) {
        for (int32_t offset : {-32768, 32767}) {
            int32_t value = offset;
            // Starts at 0 so that the 37 has to come from the call, which here fills the default
            // and checks the value together.
            int32_t def = 0;
            EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), kPtpUtcOffset, nullptr, nullptr, &def, &value), 1);
            EXPECT_EQ(def, 37);
        }
        for (int parameter : {31, 32, 33}) {
            // Here -1 is a legal value, the lower bound, while the -1 expected from the second
            // call is the return code for a refused value.
            int32_t ok = -1, refused = -2;
            EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), parameter, nullptr, nullptr, nullptr, &ok), 1);
            EXPECT_EQ(GetPtpParameterRange(static_cast<PtpProfileId>(profile), parameter, nullptr, nullptr, nullptr, &refused), -1);
        }
    }
}

TEST(PtpParameterRange, DisplayNames)
{
    // A profile without a name gives null, not an empty string, so callers must test before
    // printing. Profile 10 is such a case although the table holds ranges of its own for it.
    EXPECT_STREQ(PtpProfileName(0), "No Profile");
    EXPECT_STREQ(PtpProfileName(4), "SMPTE 2059-2");
    EXPECT_STREQ(PtpProfileName(13), "Power IEEE C37.238-2017");
    EXPECT_EQ(PtpProfileName(10), nullptr);
    EXPECT_EQ(PtpProfileName(14), nullptr);
}
