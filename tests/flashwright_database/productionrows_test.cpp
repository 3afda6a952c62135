// The reading of the production database's answers, without a server: the record ids of
// the serial-number pool as numbers, whatever text the server sends.
#include "flashwright/productionrows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using production::DbRow;
using production::NextSerial;

// Feeds made-up id columns to the serial-number code and compares what it decides, with no
// database behind it. Ids turns a list of optional texts into one-column rows, where nullopt
// stands for a NULL. The table of cases runs through one parameterized test, which checks the
// outcome first and then the fields that matter for that outcome. Separate tests cover an empty
// result, the purge flag and the copying of a fetched column out of its buffer.
std::vector<DbRow> Ids(const std::vector<std::optional<std::string>>& ids)
{
    std::vector<DbRow> rows;
    for (const auto& id : ids)
        rows.push_back(DbRow{id});
    return rows;
}

struct IdCase {
    const char* name;
    std::vector<std::optional<std::string>> ids;  // highest first, as the select orders them
    NextSerial::Outcome outcome;
    unsigned long long id;
    unsigned accession;
    const char* badText;  // the refused id the report names
};

class NextSerialFromIdsTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(NextSerialFromIdsTest, GivesTheDaysNumberOnlyFromIdsThatAreNumbers)
{
    const IdCase& c = GetParam();
    const NextSerial next = production::NextSerialFromIds(Ids(c.ids));
    EXPECT_EQ(next.outcome, c.outcome);
    // The number is compared for Taken alone, so the zeros in the other table rows are fillers and
    // check nothing.
    if (c.outcome == NextSerial::Taken) {
        EXPECT_EQ(next.id, c.id);
        EXPECT_EQ(next.accession, c.accession);
    }
    if (c.outcome == NextSerial::BadId || c.outcome == NextSerial::IdTooLarge) {
        EXPECT_EQ(next.badText, c.badText);
    }
}

// A single id opens the next block of 1000: 26348005 lies in block 26348, so the result is
// 26349001 with accession 1. With several rows the highest id is itself the number, as long as it
// shares the block of the last row: 26349017 gives accession 17, while 26350000 has left block
// 26349. NULL counts as 0 and gives 1001, but empty text is refused. The upper limit is 2^63 - 1
// less 2000, which is 9223372036854773807.
const IdCase kIdCases[] = {
    {"FirstOfTheDayStartsTheNextBlock", {"26348005"}, NextSerial::Taken, 26349001, 1, ""},
    {"RunningDayTakesTheHighestId", {"26349017", "26349012", "26349001"}, NextSerial::Taken, 26349017, 17, ""},
    {"LeavingTheBlockIsExhausted", {"26350000", "26349001"}, NextSerial::DayExhausted, 0, 0, ""},
    {"NullReadsAsZero", {std::nullopt}, NextSerial::Taken, 1001, 1, ""},
    {"EmptyTextIsRefused", {""}, NextSerial::BadId, 0, 0, ""},
    {"LettersAreRefused", {"abc", "26349001"}, NextSerial::BadId, 0, 0, "abc"},
    {"ASignIsRefused", {"-5"}, NextSerial::BadId, 0, 0, "-5"},
    {"ALeadingSpaceIsRefused", {" 26349001"}, NextSerial::BadId, 0, 0, " 26349001"},
    {"ATrailingLetterIsRefused", {"26349001x"}, NextSerial::BadId, 0, 0, "26349001x"},
    {"AnIdPastSignedSixtyFourBitsIsRefused", {"18446744073709551615"}, NextSerial::IdTooLarge, 0, 0,
     "18446744073709551615"},
    // The largest id that leaves room for its day's block as a signed 64-bit number.
    {"TheLargestUsableIdIsTaken", {"9223372036854773807"}, NextSerial::Taken, 9223372036854774001ull, 1, ""},
    {"AnIdWithoutRoomForItsDaysBlockIsTooLarge", {"9223372036854773808"}, NextSerial::IdTooLarge, 0, 0,
     "9223372036854773808"},
    {"TwentyFiveDigitsAreTooLargeNotNoNumber", {"1234567890123456789012345"}, NextSerial::IdTooLarge, 0, 0,
     "1234567890123456789012345"},
    {"ATooLargeFirstIdOfARunningDayIsTooLarge", {"26349017", "99999999999999999999"}, NextSerial::IdTooLarge, 0, 0,
     "99999999999999999999"},
    {"ABadFirstIdOfARunningDayIsRefused", {"26349017", "x"}, NextSerial::BadId, 0, 0, "x"},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Ids, NextSerialFromIdsTest, ::testing::ValuesIn(kIdCases),
                         [](const ::testing::TestParamInfo<IdCase>& p) { return p.param.name; });

TEST(NextSerialFromIds, NoRowsGiveNoNumber)
{
    // No row at all differs from one row holding NULL, which does yield a number.
    EXPECT_EQ(production::NextSerialFromIds({}).outcome, NextSerial::NoRows);
}

TEST(NextSerialFromIds, IdsPastThePoolsSizeAskForThePurgeButStillGiveTheNumber)
{
    const NextSerial next = production::NextSerialFromIds(Ids({"199999500"}));
    EXPECT_EQ(next.outcome, NextSerial::Taken);
    EXPECT_TRUE(next.purgeNeeded);
    // The two ids only bracket the purge threshold; its exact value is not pinned here.
    EXPECT_FALSE(production::NextSerialFromIds(Ids({"26348005"})).purgeNeeded);
}

TEST(FetchedValue, NullIsNoValueAndALongValueArrivesCutToTheBuffer)
{
    // Has no terminating zero, so the result must be bounded by the reported length and the buffer
    // size.
    const char buffer[4] = {'a', 'b', 'c', 'd'};
    // The null flag wins even though the buffer holds text and the length is 4.
    EXPECT_EQ(production::FetchedValue(buffer, 4, true, sizeof buffer), std::nullopt);
    EXPECT_EQ(production::FetchedValue(buffer, 2, false, sizeof buffer), std::optional<std::string>("ab"));
    // A reported length of 900 is cut to the 4 bytes the buffer holds.
    EXPECT_EQ(production::FetchedValue(buffer, 900, false, sizeof buffer), std::optional<std::string>("abcd"));
}

}  // namespace
