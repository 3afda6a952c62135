// The reference-priority and syslog rules without widgets: the reordering of the seven
// positions, the reset of a record with a code that may not stand in a position, the
// texts of the reported state, the syslog block's fields and port, and the newer
// platform's block with its row-to-entry moves.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/refpriority/refpriblock.h"
#include "trawlmark/refpriority/refpriority.h"
#include "trawlmark/admin/syslogcfg.h"

namespace {

using namespace reference;

// Checks the rule functions behind the priority and syslog dialogs on plain arrays, with no window
// or device connection. Two layouts are covered: the first platform's seven codes at the start of
// a record, and the newer platform's block of 12-byte entries that begins at byte 4. Most tests
// build a small record, call one rule and compare exact bytes or text, including the bytes that
// must stay as they were. This constant is the order a reset record falls back to and the start of
// each reordering test.
constexpr PriorityOrder kDefaults = {REF_GPS, REF_EXTERNAL_PPS, REF_TIME_CODE, REF_PTP, REF_NTP, REF_NMEA, REF_NENA};

TEST(PriorityOrderRule, NtpChosenFirstFromFifthShiftsOneToFourDown)
{
    PriorityOrder order = kDefaults;
    // Positions count from 0. NTP leaves index 4 for index 0, the four codes before it each move
    // down one place, and indexes 5 and 6 stay.
    ChoosePriority(order, 0, REF_NTP);
    EXPECT_EQ(order, (PriorityOrder{REF_NTP, REF_GPS, REF_EXTERNAL_PPS, REF_TIME_CODE, REF_PTP, REF_NMEA, REF_NENA}));
}

TEST(PriorityOrderRule, GpsChosenLastFromFirstMovesEveryOtherUp)
{
    PriorityOrder order = kDefaults;
    // The move in the other direction: GPS goes from index 0 to 6 and the six codes behind it
    // close the gap.
    ChoosePriority(order, 6, REF_GPS);
    EXPECT_EQ(order, (PriorityOrder{REF_EXTERNAL_PPS, REF_TIME_CODE, REF_PTP, REF_NTP, REF_NMEA, REF_NENA, REF_GPS}));
}

TEST(PriorityOrderRule, ChoosingTheCodeAlreadyThereChangesNothing)
{
    PriorityOrder order = kDefaults;
    ChoosePriority(order, 3, REF_PTP);
    EXPECT_EQ(order, kDefaults);
}

TEST(PriorityOrderRule, EveryChoiceKeepsSevenDifferentSources)
{
    for (size_t position = 0; position < kPriorityCount; ++position) {
        for (const PrioritySource& source : PrioritySources()) {
            PriorityOrder order = kDefaults;
            ChoosePriority(order, position, source.code);
            EXPECT_EQ(order[position], source.code);
            // Sorting both orders removes position from the comparison, so what remains is whether
            // a code was lost or doubled.
            PriorityOrder sorted = order, expected = kDefaults;
            std::sort(sorted.begin(), sorted.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted, expected) << source.name << " at " << position;
        }
    }
}

TEST(PriorityRecord, UnknownCodeInPositionThreeResetsAllSeven)
{
    std::array<uint8_t, 23> record{};
    // Six of these codes are valid. A single bad one still discards the whole order, because the
    // result must hold seven different sources.
    const PriorityOrder stored = {REF_NTP, REF_GPS, REF_UNKNOWN, REF_PTP, REF_TIME_CODE, REF_NMEA, REF_NENA};
    std::copy(stored.begin(), stored.end(), record.begin());
    const LoadedPriorities loaded = ReadPriorities(record);
    EXPECT_TRUE(loaded.reset);
    EXPECT_EQ(loaded.order, kDefaults);

    // The defaults reversed are valid but differ at six of the seven positions, which shows that a
    // reset comes from a bad code and not from an unusual order.
    std::copy(kDefaults.rbegin(), kDefaults.rend(), record.begin());
    const LoadedPriorities kept = ReadPriorities(record);
    EXPECT_FALSE(kept.reset);
    EXPECT_EQ(kept.order, (PriorityOrder{REF_NENA, REF_NMEA, REF_NTP, REF_PTP, REF_TIME_CODE, REF_EXTERNAL_PPS, REF_GPS}));
}

TEST(PriorityRecord, OnlySevenCodesMayStandInAPosition)
{
    std::vector<int> allowed;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        if (MayStandInPosition(static_cast<uint8_t>(code)))
            allowed.push_back(code);
    }
    EXPECT_EQ(allowed, (std::vector<int>{4, 6, 8, 10, 11, 13, 14}));
}

// Inputs and expected text of one status line. In flags, bit 7 means the pulse is not required and
// the low bits name the client. For pps, 1 and 2 count as locked, while 0 and 3 do not.
struct SyncCase {
    std::string name;
    uint8_t flags;
    uint8_t pps;
    uint8_t gps;
    std::string text;
};

class SyncInputLine : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncInputLine, FollowsClientPulseRuleAndStates)
{
    EXPECT_EQ(SyncInputText(GetParam().flags, GetParam().pps, GetParam().gps), GetParam().text);
}

// When several client bits are set, one wins: 0x0C holds 0x08 for NTP and 0x04 for True Time, and
// NTP is named. The GPS state changes the text only if a client requires a pulse that is missing;
// with no client, a GPS state of 2 makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncInputLine,
    ::testing::Values(
        SyncCase{"not_required_locked_client", 0x81, 1, 0, " NENA client is sync'd to External PPS\r\n but does not require it."},
        SyncCase{"not_required_unlocked_client", 0x82, 0, 0, " NMEA client is NOT sync'd to External PPS."},
        SyncCase{"not_required_no_client", 0x80, 2, 0, " No client is sync'd to External PPS."},
        SyncCase{"required_locked_client", 0x01, 2, 0, " NENA client is sync'd to External PPS\r\n and requires it."},
        SyncCase{"required_locked_no_client", 0x00, 1, 0, " External PPS is present but no client uses it."},
        SyncCase{"required_unlocked_gps_in_use", 0x08, 0, 2,
                 " NTP client requires External PPS\r\n but does not have it,\r\n perhaps because GPS PPS is in use."},
        SyncCase{"required_unlocked_gps_not_in_use", 0x04, 3, 1,
                 " True Time client requires External PPS\r\n but it is not supplied."},
        SyncCase{"required_unlocked_no_client", 0x00, 0, 2, " No client is set to sync to External PPS."},
        SyncCase{"ntp_before_true_time", 0x0C, 1, 0, " NTP client is sync'd to External PPS\r\n and requires it."},
        SyncCase{"manual_time_last", 0x10, 1, 0, " Manual time is sync'd to External PPS\r\n and requires it."}),
    testcases::CaseName<SyncCase>);

TEST(SourceTexts, ExternalPpsAsTimeSourceNamesItsClient)
{
    EXPECT_EQ(SourceText(REF_EXTERNAL_PPS), " External PPS");
    EXPECT_EQ(TimeSourceText(REF_EXTERNAL_PPS, 0x10), " Manual Time");
    // Bit 7 alone names no client, so there is no time source to show and the text is an error.
    EXPECT_EQ(TimeSourceText(REF_EXTERNAL_PPS, 0x80), " Error");
    // 0x06 sets both the NMEA and the True Time bits; NMEA is named.
    EXPECT_EQ(TimeSourceText(REF_EXTERNAL_PPS, 0x06), " NMEA 0183");
    // The flags matter only when External PPS is the source, so the manual time bit is ignored for
    // GPS.
    EXPECT_EQ(TimeSourceText(REF_GPS, 0x10), " GPS");
    EXPECT_EQ(SourceText(3), " Invalid");
    EXPECT_EQ(SourceText(REF_HSO), " HS OSC");
    EXPECT_EQ(SourceText(REF_TIME_CODE), " TCR");
}

TEST(StateTexts, LockStatesTenMhzAndHoldover)
{
    // These texts are C strings, so STREQ compares their characters; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(LockStateText(0), "Not Locked");
    EXPECT_STREQ(LockStateText(2), "Locked & In Use");
    EXPECT_STREQ(LockStateText(3), "Undefined");
    EXPECT_EQ(TenMhzDetectedText(0), " 10 MHz external input NOT detected.\r\n It cannot be used.");
    EXPECT_EQ(TenMhzActualText(2), " Actual 10 MHz source is EXTERNAL.");
    // A value out of range gives an empty text here, whereas the lock state gives "Undefined".
    EXPECT_EQ(TenMhzActualText(3), "");
    EXPECT_EQ(HoldoverText(1), " HSO Holdover is active.");
}

TEST(StateTexts, TheLastHsoSlotNamesTheOscillator)
{
    std::array<uint8_t, CTzk1000NetAppliance::kCfg1Size> cfg1{};
    EXPECT_EQ(HsoStatusText(cfg1), "");
    // Each slot takes 12 bytes from byte 4, with its type in the first two. Slot 1 is at byte 16,
    // slot 4 at 52 and slot 5 at 64.
    corva::setLe16(cfg1, 4 + 12 * 1, 1027);
    corva::setLe16(cfg1, 4 + 12 * 4, 1026);
    // The receiver sits in a later slot than the oscillator but is not an oscillator type, so slot
    // 4 still decides the text.
    corva::setLe16(cfg1, 4 + 12 * 5, 0x0301);  // a GPS receiver
    EXPECT_EQ(HsoStatusText(cfg1), " Oven-Controlled HSO is installed.");
    // Slot 5 now holds an oscillator type and, being last, overrides the 1026 in slot 4.
    corva::setLe16(cfg1, 4 + 12 * 5, 1025);
    EXPECT_EQ(HsoStatusText(cfg1), " HSO is not installed. \n It cannot act as a reference.");
}

TEST(Gates, HoldoverFromFiveTwentyTwoSix)
{
    CTzk1000NetAppliance clock(2063);
    clock.FirmwareVersion = {5, 22, 5};
    EXPECT_FALSE(ShowsHoldover(clock));
    clock.FirmwareVersion = {5, 22, 6};
    EXPECT_TRUE(ShowsHoldover(clock));
    // No firmware version is set on the newer platform: it shows holdover without the version
    // test.
    CTarnholmNetAppliance newer(2072);
    EXPECT_TRUE(ShowsHoldover(newer));
}

struct SyslogPortCase {
    std::string name;
    std::string text;
    // An empty optional means that the text is refused, which differs from port 0, the result of
    // empty text.
    std::optional<uint16_t> port;
};

class SyslogPort : public ::testing::TestWithParam<SyslogPortCase> {};

TEST_P(SyslogPort, AboveTheSixteenBitsIsRefusedNotCut)
{
    EXPECT_EQ(ParseSyslogPort(GetParam().text), GetParam().port);
}

// 70000 cut to 16 bits would be 70000 - 65536 = 4464, a valid-looking port. 65535 and 65536 test
// both sides of the limit.
INSTANTIATE_TEST_SUITE_P(Ports, SyslogPort,
                         ::testing::Values(SyslogPortCase{"p514", "514", 514}, SyslogPortCase{"empty_is_zero", "", 0},
                                           SyslogPortCase{"p65535", "65535", 65535},
                                           SyslogPortCase{"p70000_not_4464", "70000", std::nullopt},
                                           SyslogPortCase{"p65536", "65536", std::nullopt}),
                         testcases::CaseName<SyslogPortCase>);

TEST(SyslogBlock, FieldsSitWhereTheDeviceKeepsThem)
{
    std::array<uint8_t, kSyslogBlockSize> block{};
    // A non-zero fill makes it visible both where the setters clear bytes and where they leave
    // them alone.
    block.fill(0xAB);
    SetSyslogHost(block, "log.example");
    EXPECT_EQ(SyslogHost(block), "log.example");
    // The host starts at byte 4 and the name has 11 characters, so byte 15 is the first one after
    // it.
    EXPECT_EQ(block[4 + 11], 0) << "the rest of the host field is cleared";
    EXPECT_EQ(block[257], 0);
    // Bytes 3 and 258 are the neighbours of the host field, which runs from 4 to 257, and must
    // keep the fill value.
    EXPECT_EQ(block[3], 0xAB);
    EXPECT_EQ(block[258], 0xAB);
    SetSyslogHost(block, std::string(300, 'h'));
    // The field has 254 bytes, so a name of 300 characters is cut to 253 and the last byte stays
    // zero to end the text.
    EXPECT_EQ(SyslogHost(block).size(), 253u);
    EXPECT_EQ(block[257], 0);
    SetSyslogInterface(block, 2);
    SetSyslogPort(block, 0x1234);
    SetSyslogEnabled(block, true);
    EXPECT_EQ(corva::le32(block, 258), 2u);
    // The port is little-endian: 0x1234 puts 0x34 first. It follows the four interface bytes at
    // 258 to 261.
    EXPECT_EQ(block[262], 0x34);
    EXPECT_EQ(block[263], 0x12);
    EXPECT_EQ(block[264], 1);
}

// A block with the given reference types (and flags = type | 0x80 | allowed) in its first
// entries; every entry's bytes 2-11 carry its number.
std::array<uint8_t, kRefPriBlockSize> RefPriBlock(std::vector<uint8_t> types)
{
    std::array<uint8_t, kRefPriBlockSize> block{};
    block[0] = 0xA5;
    for (size_t k = 0; k < kRefPriEntryCount; ++k) {
        const size_t at = kRefPriEntryFirst + k * kRefPriEntrySize;
        block[at] = k < types.size() ? types[k] : 0;
        // Bit 0 is the allowed bit, so entry 0 gets 0x40 and entry 1 gets 0x41. The extra 0x40
        // shows whether other flag bits survive a change.
        block[at + 1] = static_cast<uint8_t>(0x40 | (k % 2));
        // The filler differs between entries, for example 0x02 in entry 0 and 0x12 in entry 1, so
        // a swap that moved only the type byte would be noticed.
        for (size_t b = 2; b < kRefPriEntrySize; ++b)
            block[at + b] = static_cast<uint8_t>(k * 16 + b);
    }
    return block;
}

std::vector<std::string> Names(const std::vector<RefPriRow>& rows)
{
    std::vector<std::string> names;
    for (const RefPriRow& r : rows)
        names.push_back(r.name);
    return names;
}

TEST(RefPriBlockRows, ListsTheSixReferencesAndSkipsOscillatorsAndEmptyEntries)
{
    const auto block = RefPriBlock({7, 5, 1, 3, 4, 6, 8, 2, 9});
    const auto rows = RefPriRows(block);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"PTP", "GNSS", "NTP", "TIMECODE", "NMEA", "SYNC IN"}));
    // A row remembers the number of its block entry. NTP is row 2 but entry 3, because type 1 in
    // entry 2 is not listed.
    EXPECT_EQ(rows[2].entry, 3u) << "the oscillator's entry is skipped, not renumbered";
}

TEST(RefPriBlockRows, MovingGnssUpSwapsEntriesZeroAndOneWholeFlagsIncluded)
{
    auto block = RefPriBlock({7, 5, 3});
    const auto before = block;
    auto rows = RefPriRows(block);
    // The arguments are the row and the direction, -1 for up. Both the block and the rows are
    // changed, so they stay in step.
    ASSERT_TRUE(MoveRefPriRow(block, rows, 1, -1));
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"GNSS", "PTP", "NTP"}));
    // Entry 0 covers bytes 4 to 15 and entry 1 bytes 16 to 27; all 12 bytes change places, and
    // everything from byte 28 on stays.
    EXPECT_TRUE(std::equal(block.begin() + 4, block.begin() + 16, before.begin() + 16));
    EXPECT_TRUE(std::equal(block.begin() + 16, block.begin() + 28, before.begin() + 4));
    EXPECT_TRUE(std::equal(block.begin() + 28, block.end(), before.begin() + 28));
    EXPECT_EQ(block[0], 0xA5);
}

TEST(RefPriBlockRows, TopCannotGoUpNorTheLastDown)
{
    auto block = RefPriBlock({7, 5, 3});
    const auto before = block;
    auto rows = RefPriRows(block);
    EXPECT_FALSE(MoveRefPriRow(block, rows, 0, -1));
    EXPECT_FALSE(MoveRefPriRow(block, rows, 2, 1));
    // Row 5 does not exist, since only three are listed. It is refused like a move past either
    // end, with nothing changed.
    EXPECT_FALSE(MoveRefPriRow(block, rows, 5, -1));
    EXPECT_EQ(block, before);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"PTP", "GNSS", "NTP"}));
}

// An oscillator between two listed references stays where it is when they swap.
TEST(RefPriBlockRows, UnlistedEntryBetweenListedOnesIsNeverMoved)
{
    auto block = RefPriBlock({7, 1, 5});
    const auto before = block;
    auto rows = RefPriRows(block);
    ASSERT_EQ(Names(rows), (std::vector<std::string>{"PTP", "GNSS"}));
    // Rows 0 and 1 stand for entries 0 and 2, so the swap has to reach across entry 1 and not
    // simply exchange adjacent entries.
    ASSERT_TRUE(MoveRefPriRow(block, rows, 1, -1));
    EXPECT_TRUE(std::equal(block.begin() + 16, block.begin() + 28, before.begin() + 16)) << "entry 1 stayed";
    EXPECT_EQ(block[4], 5);
    EXPECT_EQ(block[28], 7);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"GNSS", "PTP"}));
    // Rows updated by the move must equal rows read afresh; otherwise a second move would act on
    // the wrong entries.
    EXPECT_EQ(Names(RefPriRows(block)), Names(rows)) << "the list read again matches";
}

TEST(RefPriBlockRows, AllowedIsBitZeroOfTheFlags)
{
    auto block = RefPriBlock({7, 5});
    EXPECT_FALSE(RefPriIsAllowed(block, 0));
    EXPECT_TRUE(RefPriIsAllowed(block, 1));
    SetRefPriAllowed(block, 0, true);
    // The flags byte is the second of each entry, at 4 + 1 and 16 + 1. Only bit 0 changes: 0x40
    // becomes 0x41 here, and 0x41 becomes 0x40 below.
    EXPECT_EQ(block[5], 0x41);
    SetRefPriAllowed(block, 1, false);
    EXPECT_EQ(block[17], 0x40);
}

}  // namespace
