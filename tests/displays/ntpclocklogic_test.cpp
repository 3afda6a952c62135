// The NTP clock dialogs' rules without a window: the display snapshot from a status
// record, the time-out and number entries, the daylight-saving and zone mappings, the
// entry checks, the write of the sequences (taken off the senders' copy hook) and the
// user digit record.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"
#include "ntpclock_fixture.h"
#include "trawlmark/displays/ntpclocklogic.h"

namespace {

using namespace displays;
using Bytes = std::vector<uint8_t>;

// ---- snapshot ----

struct SnapshotCase {
    // It labels the instance through testcases::CaseName, and GoogleTest accepts only unique names
    // made of letters, digits and underscores there.
    const char* name;
    // Decides the layout of the text: 1 gives six digits, 4096 and 8192 give four digits with the
    // rest blank, and 64 and 0x10000 give an analog status line.
    uint32_t deviceId;
    // With false the colons are drawn whatever the digit bytes say; with true on a digital clock
    // they follow the top bits of the digit bytes.
    bool firmware150;
    Bytes digits;  // status bytes 5-10
    // Bit 0 is the synchronized state and bit 1 says that the hand position is known, so 1 on an
    // analog clock reads "Correcting" and 2 reads "Unsynchronized".
    uint8_t flags;
    std::string text;
    std::string statusLine;
};

class SnapshotTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotTest, ShowsTheDigitsTheClockReports)
{
    const SnapshotCase& c = GetParam();
    // Zeroed first, so that whatever a case does not set, the clock time included, is a known
    // zero.
    std::array<uint8_t, CNtpDigClock::kStatusAreaSize> status{};
    std::copy(c.digits.begin(), c.digits.end(), status.begin() + kStatusDigits);
    status[kStatusFlags] = c.flags;
    const Snapshot s = BuildSnapshot(status.data(), status.size(), c.deviceId, c.firmware150);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.statusLine, c.statusLine);
}

// Top bit of a digit byte: the point or colon after that digit is lit. The last digit as 6 | 0x80
// shows as "6.".
constexpr uint8_t kLit = 0x80;
// Status codes are not the codes of the user digit record: here 10 is a dash, 17 is A, 23 is I, 24
// is L, and 25 and above are blank, while the record tested at the end uses 10 for A and 17 for L.
// An unlit colon is the character \x01, which keeps its place in the text. The literals are split
// after it because a hex escape swallows the digits that follow, so "\x0134" would be one
// character. Four-digit clocks ignore the last two bytes and pad to nine characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotTest,
    ::testing::Values(
        SnapshotCase{"CodeTwentyThreeIsI", 1, false, {1, 2, 23, 4, 5, 6}, 1, "12:I4:56", "Synchronized"},
        SnapshotCase{"PointAfterTheLastDigit", 1, false, {1, 2, 3, 4, 5, 6 | kLit}, 0, "12:34:56.", "Unsynchronized"},
        SnapshotCase{"CodesPastTheTableAreBlank", 1, false, {26, 63, 10, 17, 24, 25}, 0, "  :-A:L ",
                     "Unsynchronized"},
        SnapshotCase{"UnlitColonsFromFirmware150", 1, true, {1, 2, 3, 4, 5, 6}, 1, "12\x01" "34\x01" "56",
                     "Synchronized"},
        SnapshotCase{"LitColonsStay", 1, true, {1, 2 | kLit, 3, 4 | kLit, 5, 6}, 1, "12:34:56", "Synchronized"},
        SnapshotCase{"FourDigitsPointLit", 4096, true, {1, 2 | kLit, 3, 4 | kLit, 5, 6}, 1, "12:34.   ",
                     "Synchronized"},
        SnapshotCase{"FourDigitsPointDark", 8192, true, {1, 2, 3, 4, 5, 6}, 1, "12\x01" "34    ", "Synchronized"},
        SnapshotCase{"AnalogCorrecting", 64, true, {0, 0, 0, 0, 0, 0}, 1, "00:00:00",
                     "Synchronized, Correcting, Hand Position Not Available"},
        SnapshotCase{"AnalogTwentyFourHour", 0x10000, true, {0, 0, 0, 0, 0, 0}, 2, "00:00:00",
                     "Unsynchronized, 24-hour movement"}),
    testcases::CaseName<SnapshotCase>);

// The clock time counts seconds, here 54245, which is 15:04:05. A 12-hour movement shows hour 3
// and the 24-hour movement 15. Without flag bit 1 the hands must not be derived from the time at
// all.
TEST(NtpSnapshot, AnalogHandsFollowTheClockTimeOnlyWhenKnown)
{
    std::array<uint8_t, CNtpDigClock::kStatusAreaSize> status{};
    // 1980-01-01 15:04:05
    corva::setLe32(status, kStatusClockTime, 15 * 3600 + 4 * 60 + 5);
    // Both bits: synchronized, and hand position known.
    status[kStatusFlags] = 0x3;
    Snapshot s = BuildSnapshot(status.data(), status.size(), 512, true);
    EXPECT_TRUE(s.handsKnown);
    EXPECT_EQ(s.hour, 3);
    EXPECT_EQ(s.minute, 4);
    EXPECT_EQ(s.second, 5);
    s = BuildSnapshot(status.data(), status.size(), kModel24Hour, true);
    EXPECT_EQ(s.hour, 15) << "the 24-hour movement keeps the hour";
    // Bit 1 cleared while the clock time stays in the record, so zeros below prove that the time
    // was not used.
    status[kStatusFlags] = 0x1;
    s = BuildSnapshot(status.data(), status.size(), 512, true);
    EXPECT_FALSE(s.handsKnown);
    EXPECT_EQ(s.hour + s.minute + s.second, 0);
    // The digits end at byte 10, so a record of 10 bytes stops one short of the last digit.
    EXPECT_TRUE(BuildSnapshot(status.data(), 10, 1, true).text.empty()) << "a short record shows nothing";
}

// ---- entries ----

TEST(NtpEntries, TimeoutShownAsMinutesOrSeconds)
{
    // Whole minutes are shown as a bare number and anything else as S with seconds: 120 / 60
    // leaves no remainder and gives "2", while 90 does and gives "S90". Zero counts as whole
    // minutes.
    EXPECT_EQ(TimeoutText(90), "S90");
    EXPECT_EQ(TimeoutText(120), "2");
    EXPECT_EQ(TimeoutText(0), "0");
    EXPECT_EQ(ParseTimeout("S45"), 45u);
    EXPECT_EQ(ParseTimeout("3"), 180u);
    // A small s and blanks around the entry are accepted, and seconds may use the full 32 bits.
    EXPECT_EQ(ParseTimeout(" s4294967295 "), 4294967295u);
    // The limit is 71582788 minutes, or 4294967280 seconds. One minute more makes 4294967340,
    // which is beyond 4294967295.
    EXPECT_EQ(ParseTimeout(std::to_string(kTimeoutMinutesMax)), kTimeoutMinutesMax * 60);
    // Minutes whose seconds overflow 32 bits, and texts that are no number, are refused.
    EXPECT_EQ(ParseTimeout(std::to_string(kTimeoutMinutesMax + 1)), std::nullopt);
    // One more than a 32-bit value can hold.
    EXPECT_EQ(ParseTimeout("S4294967296"), std::nullopt);
    EXPECT_EQ(ParseTimeout("3x"), std::nullopt);
    // No digits after the S read as zero, just as an empty entry does in ReadWholeNumber.
    EXPECT_EQ(ParseTimeout("S"), 0u);
}

TEST(NtpEntries, WholeNumbersAreNeverCut)
{
    // An empty entry is zero and not a refusal, so a caller that needs a number has to check the
    // range itself.
    EXPECT_EQ(ReadWholeNumber(""), 0u);
    // A value too large for a 16-bit field still comes back whole. The range check must see 70000;
    // cut to 16 bits it would be 4464 and pass.
    EXPECT_EQ(ReadWholeNumber(" 70000 "), 70000u);
    EXPECT_EQ(ReadWholeNumber("4294967295"), 4294967295u);
    // The result is optional so that an overflow cannot be mistaken for a number; nullopt also
    // covers trailing letters and a minus sign.
    EXPECT_EQ(ReadWholeNumber("4294967296"), std::nullopt);
    EXPECT_EQ(ReadWholeNumber("12a"), std::nullopt);
    EXPECT_EQ(ReadWholeNumber("-1"), std::nullopt);
    EXPECT_EQ(RangeMessage(0, 240), "Invalid Value. Must be in the range of 0-240.");
}

TEST(NtpEntries, ModeBoxesKeepOneModeAndFallBackToQuery)
{
    // Bits that belong to no mode box. They go in with each click and must come out unchanged, or
    // a mode change would alter the display format.
    const uint32_t others = kMode24Hour | kModeLeadingZeros;
    // A tick replaces the mode held before: the query bit goes, the multicast bit comes, and the
    // two display bits stay.
    EXPECT_EQ(ModeAfterClick(others | kModeQuery, kModeMulticast, true), others | kModeMulticast);
    EXPECT_EQ(ModeAfterClick(others | kModeMulticast, kModeBroadcast, true), others | kModeBroadcast);
    EXPECT_EQ(ModeAfterClick(others | kModeBroadcast, kModeQuery, true), others | kModeQuery);
    // Unticking the active box must not leave the clock without a mode. Query takes over, even
    // when query is the box that was unticked.
    for (uint32_t box : {kModeQuery, kModeMulticast, kModeBroadcast})
        EXPECT_EQ(ModeAfterClick(others | box, box, false), others | kModeQuery) << box;
}

// ---- daylight saving and zone ----

TEST(NtpRules, DaylightRuleTravelsInSequenceZeroWithNegatedBiases)
{
    CNtpDigClock clock(1);
    // Byte i holds i + 1, so byte 4 holds 5 and a block copied from the wrong offset shows up in
    // the comparisons below.
    for (size_t i = 0; i < clock.Sequence0.size(); ++i)
        clock.Sequence0[i] = static_cast<uint8_t>(i + 1);
    // Bytes 15-18 are the standard bias. The clock holds it with the opposite sign of the rule, so
    // -3600 here must read as 3600 there.
    corva::setLe32(clock.Sequence0, 15, static_cast<uint32_t>(-3600));
    corva::setLe32(clock.Sequence0, 30, 0x80000000u);  // the most negative value wraps, as on the device
    // A value other than 0 and 1: the rule reports it as 1, and the way back has to keep the 7.
    clock.Sequence3[kCfg3DaylightSaving] = 7;
    const timedate::DstRule rule = DstRuleOf(clock);
    EXPECT_EQ(rule[0], 1);
    EXPECT_EQ(Bytes(rule.begin() + 1, rule.begin() + 11), Bytes(10, 0));
    // Eleven bytes for one transition, sequence bytes 4-14, land in rule bytes 11-21. The second
    // transition, sequence bytes 19-29, lands in rule bytes 26-36.
    EXPECT_EQ(Bytes(rule.begin() + 11, rule.begin() + 22), Bytes(clock.Sequence0.begin() + 4, clock.Sequence0.begin() + 15));
    EXPECT_EQ(timedate::StandardBias(rule), 3600);
    EXPECT_EQ(Bytes(rule.begin() + 26, rule.begin() + 37), Bytes(clock.Sequence0.begin() + 19, clock.Sequence0.begin() + 30));
    // Compared as unsigned because negating 0x80000000 in 32 bits gives the same bit pattern
    // again.
    EXPECT_EQ(static_cast<uint32_t>(timedate::DaylightBias(rule)), 0x80000000u);

    // Back: the same bytes, nothing else of sequence 0.
    CNtpDigClock copy(1);
    copy.Sequence0 = clock.Sequence0;
    copy.Sequence3[kCfg3DaylightSaving] = 1;
    // The rule switched off and its daylight bias changed to 1800, which the clock has to receive
    // as -1800.
    timedate::DstRule off = rule;
    off[0] = 0;
    timedate::SetDaylightBias(off, 1800);
    // The last argument tells whether the operator acted on the "Use UTC" box. With false, byte 0
    // of the rule is not carried into sequence 3.
    ApplyDstRule(copy, off, false);
    EXPECT_EQ(copy.Sequence3[kCfg3DaylightSaving], 1) << "nobody acted on \"Use UTC\": the clock's byte stays";
    copy.Sequence3[kCfg3DaylightSaving] = 7;
    ApplyDstRule(copy, rule, false);
    EXPECT_EQ(copy.Sequence3[kCfg3DaylightSaving], 7) << "a held 7 is not turned into the 1 the box shows";
    // Sequence 0 starts again from the clock's bytes, so the loop below measures the last call
    // alone.
    copy.Sequence0 = clock.Sequence0;
    ApplyDstRule(copy, off, true);
    EXPECT_EQ(copy.Sequence3[kCfg3DaylightSaving], 0);
    EXPECT_EQ(static_cast<int32_t>(corva::le32(copy.Sequence0, 30)), -1800);
    // Bytes 30-33 are the daylight bias, the one value that differs between the two rules. The
    // standard bias is negated twice on its way and comes back as it was.
    for (size_t i = 0; i < copy.Sequence0.size(); ++i) {
        if (i < 30 || i > 33) {
            EXPECT_EQ(copy.Sequence0[i], clock.Sequence0[i]) << i;
        }
    }
}

TEST(NtpRules, ZoneOffsetIsTheNegatedBiasAndDhcpOnlyWhereOffered)
{
    CNtpDigClock clock(1);
    // The sign is turned in both directions: -18000 in the clock is an offset of 18000, and an
    // offset of -3600 is stored as 3600.
    corva::setLe32(clock.Sequence0, kCfg0ZoneOffset, static_cast<uint32_t>(-18000));
    timedate::DstRule rule = ZoneRuleOf(clock);
    EXPECT_EQ(timedate::ZoneOffset(rule), 18000);
    timedate::SetZoneOffset(rule, -3600);
    ApplyZoneRule(clock, rule);
    EXPECT_EQ(static_cast<int32_t>(corva::le32(clock.Sequence0, kCfg0ZoneOffset)), 3600);

    // The clock's own DHCP zone byte is set throughout, so the answers below depend on DhcpEnabled
    // and the firmware alone. 255 means that the choice is not offered.
    clock.Sequence3[kCfg3DhcpZone] = 1;
    clock.FirmwareVersion = {1, 8, 4};
    EXPECT_EQ(ZoneDhcpChoice(clock), 255) << "not on DHCP";
    clock.DhcpEnabled = 1;
    EXPECT_EQ(ZoneDhcpChoice(clock), 1);
    clock.FirmwareVersion = {1, 8, 3};
    EXPECT_EQ(ZoneDhcpChoice(clock), 255) << "older firmware";
}

// ---- entry checks ----

TEST(NtpChecks, ServerRequiredAndAlternateIntervalCheckedWhole)
{
    CNtpDigClock clock(1);
    // 1.9.14 is the first firmware that can alternate time and date, so the interval is checked
    // from here on.
    clock.FirmwareVersion = {1, 9, 14};
    // With 1 the clock uses the typed servers, and the primary one needs at least three
    // characters: "ab" is refused and "abc" passes.
    clock.Sequence3[kCfg3ConfiguredServer] = 1;
    SetServerText(clock, true, "ab");
    EXPECT_EQ(CheckEntries(clock, 10), EntryProblem::ServerRequired);
    SetServerText(clock, true, "abc");
    EXPECT_EQ(CheckEntries(clock, 10), EntryProblem::None);
    clock.Sequence0[kCfg0DisplayMode] = kDisplayAlternate;
    // The check takes the typed number and not the stored byte. 300 cut to a byte would be 44,
    // which lies within 1-120 and would pass.
    for (uint32_t typed : {0u, 121u, 300u, 256u + 44u})
        EXPECT_EQ(CheckEntries(clock, typed), EntryProblem::AlternateInterval) << typed;
    // Both ends of the range are allowed.
    for (uint32_t typed : {1u, 120u})
        EXPECT_EQ(CheckEntries(clock, typed), EntryProblem::None) << typed;
    clock.FirmwareVersion = {1, 9, 13};
    EXPECT_EQ(CheckEntries(clock, 300), EntryProblem::None) << "no alternating before 1.9.14";
}

// ---- the write ----

class NtpWriteTest : public ntptest::ClockFixture {
protected:
    // The hooks replace what WriteSequences would ask of a user, a device or a timer, so a write
    // runs at once and leaves its traces in queued_, pauses_ and sent_.
    void SetUp() override
    {
        ClockFixture::SetUp();
        MakeLive(1, {1, 9, 14});
        Rewind();
        // Returning false stands for a cancelled prompt; snprintf keeps the copy within the buffer
        // and terminates it.
        hooks_.password = [this](char* buffer, uint16_t size) {
            if (!password_)
                return false;
            std::snprintf(buffer, size, "%s", password_);
            return true;
        };
        hooks_.addValidation = [this](const CNetAppliance&, uint64_t bit, NtpVerificationTiming t, std::string text) {
            queued_.push_back({bit, t.delay, t.interval, t.timeout, text});
        };
        // The pause is noted and not slept, so its length can be checked without slowing the test.
        hooks_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(static_cast<int>(d.count())); };
        // The device's answers, in the order the sequences go; taken once the list is out.
        answerSequences_ = false;
        // Answers are used up from the front, one per sequence. Once none are left the device
        // takes everything, so a test that lists none sees a clock that accepts the write.
        hooks_.answer = [this](const trawlmark::RefusalWatch&, CNetAppliance&) {
            if (answers_.empty())
                return trawlmark::WriteAnswer::Taken;
            const trawlmark::WriteAnswer a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        };
    }
    // The command number is the big-endian word at bytes 10-11 of a sent packet; the payload
    // starts at byte 44.
    int Command(size_t i) const { return corva::be16(sent_[i], 10); }
    std::vector<trawlmark::WriteAnswer> answers_;

    struct Queued {
        uint64_t bit;
        uint16_t delay, interval, timeout;
        std::string text;
    };
    NtpApplyHooks hooks_;
    // Null makes the password hook fail, as if no password had been given.
    const char* password_ = "clock-pw";
    std::vector<Queued> queued_;
    std::vector<int> pauses_;
};

TEST_F(NtpWriteTest, FourSequencesWithThePasswordAndTheirVerifications)
{
    // Set beforehand, so that finding them cleared at the end proves that the write rearmed the
    // reply events 256 to 259. A reply left over from earlier would otherwise pass for the answer.
    for (int n = 0; n < 4; ++n)
        live_->ReplyEvents[static_cast<uint16_t>(256 + n)].Set();
    DhcpMemory memory;
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    ASSERT_EQ(sent_.size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(Command(n), 3);
        // The payload is 12 bytes of password, then the sequence number, then the sequence itself.
        const Bytes payload(sent_[n].begin() + 44, sent_[n].end());
        EXPECT_EQ(corva::text(payload, 0, 12), "clock-pw");
        EXPECT_EQ(payload[12], n);
    }
    EXPECT_EQ(pauses_, (std::vector<int>{200, 200, 200, 200}));
    ASSERT_EQ(queued_.size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
        // One verification bit per sequence: 0x4, 0x8, 0x10 and 0x20.
        EXPECT_EQ(queued_[n].bit, uint64_t{0x4} << n);
        EXPECT_EQ(queued_[n].text, "Device hall failed to accept updated configuration sequence " + std::to_string(n) + ".");
        EXPECT_EQ((std::array<int, 3>{queued_[n].delay, queued_[n].interval, queued_[n].timeout}),
                  (std::array<int, 3>{1, 1, 10}));
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_FALSE(live_->ReplyEvents[static_cast<uint16_t>(256 + n)].IsSet()) << "sequence " << n << " armed";
}

TEST_F(NtpWriteTest, OldFirmwareGetsThreeSequences)
{
    working_->FirmwareVersion = {1, 5, 5};
    // DHCP on with the server taken from it is what makes newer firmware restart. Here the
    // sequence that carries this option is not sent.
    working_->DhcpEnabled = 1;
    working_->Sequence3[kCfg3ConfiguredServer] = 0;
    DhcpMemory memory;
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_EQ(sent_.size(), 3u) << "no sequence 3, so no restart either";
    EXPECT_EQ(queued_.size(), 3u);
}

TEST_F(NtpWriteTest, DhcpOptionTurnedOnRestartsOnceWithTheLongTiming)
{
    working_->DhcpEnabled = 1;
    working_->Sequence3[kCfg3ConfiguredServer] = 0;  // the DHCP server's NTP servers
    working_->Sequence3[kCfg3DhcpZone] = 0;
    DhcpMemory memory;  // off when the dialog opened
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    ASSERT_EQ(sent_.size(), 5u);
    // Command 8 is the action request: the password, then a big-endian action number.
    EXPECT_EQ(Command(4), 8);
    const Bytes action(sent_[4].begin() + 44, sent_[4].end());
    EXPECT_EQ(corva::text(action, 0, 12), "clock-pw");
    EXPECT_EQ(corva::be32(action, 12), 0u) << "restart";
    EXPECT_EQ(pauses_, (std::vector<int>{200, 200, 200, 200, 1000}));
    // The timing covers the restart: the time-out grows from 10 to 120 and the interval from 1 to
    // 5, for sequence 0 as well as for the last.
    for (const Queued& q : queued_)
        EXPECT_EQ((std::array<int, 3>{q.delay, q.interval, q.timeout}), (std::array<int, 3>{1, 5, 120}));
    // The memory outlives the write. It is what tells the next write that the option is no longer
    // new.
    EXPECT_TRUE(memory.server);

    // The option already on: the next write sends no restart.
    sent_.clear();
    queued_.clear();
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_EQ(sent_.size(), 4u);
    EXPECT_EQ(queued_[0].interval, 1);

    // Taking the zone from DHCP is a change that restarts too.
    working_->Sequence3[kCfg3DhcpZone] = 1;
    sent_.clear();
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_EQ(sent_.size(), 5u);
}

TEST_F(NtpWriteTest, OptionOnAtOpeningOnFirmware184RestartsNot)
{
    working_->FirmwareVersion = {1, 8, 4};
    working_->DhcpEnabled = 1;
    working_->Sequence3[kCfg3ConfiguredServer] = 0;
    // Firmware 1.8.4 and later starts the memory from the clock's own option bytes, so an option
    // that was already on is no change.
    DhcpMemory memory = InitialDhcpMemory(*working_);
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_EQ(sent_.size(), 4u);
    // Before 1.8.4 the flags start false: the first write restarts.
    working_->FirmwareVersion = {1, 8, 3};
    memory = InitialDhcpMemory(*working_);
    sent_.clear();
    ASSERT_TRUE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_EQ(sent_.size(), 5u);
}

// A sequence the device refuses or leaves unanswered is the last to go, however late its
// answer comes: no restart, and the DHCP option stays to be taken up, so the write that
// lands restarts the clock.
TEST_F(NtpWriteTest, RefusedOrUnansweredSequenceIsTheLastSentAndTheRestartWaits)
{
    using trawlmark::WriteAnswer;
    // `at` is the sequence that gets the answer. With 2, sequences 0 and 1 are taken, 2 is refused
    // and 3 must not go out.
    const struct {
        int at;
        WriteAnswer answer;
    } cases[] = {{0, WriteAnswer::Refused}, {2, WriteAnswer::Refused}, {3, WriteAnswer::Refused},
                 {0, WriteAnswer::Silent},  {3, WriteAnswer::Silent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sequence " << c.at << " answered " << static_cast<int>(c.answer));
        Rewind();
        working_->DhcpEnabled = 1;
        working_->Sequence3[kCfg3ConfiguredServer] = 0;
        DhcpMemory memory;
        sent_.clear();
        // As many acceptances as there are sequences before the failing one; the fixture's hook
        // hands them out first.
        answers_.assign(static_cast<size_t>(c.at), WriteAnswer::Taken);
        answers_.push_back(c.answer);
        EXPECT_EQ(WriteSequences(*working_, *live_, memory, hooks_), c.answer);
        ASSERT_EQ(Requests(3).size(), static_cast<size_t>(c.at + 1));
        EXPECT_EQ(Requests(3).back()[12], c.at);
        EXPECT_TRUE(Requests(8).empty()) << "no restart";
        EXPECT_FALSE(memory.server);

        sent_.clear();
        // The list of answers is used up by now, so this second write with the same memory is
        // taken in full.
        EXPECT_EQ(WriteSequences(*working_, *live_, memory, hooks_), WriteAnswer::Taken);
        EXPECT_EQ(Requests(3).size(), 4u);
        EXPECT_EQ(Requests(8).size(), 1u) << "the write that lands restarts the clock";
        EXPECT_TRUE(memory.server);
    }
}

TEST_F(NtpWriteTest, NoPasswordSendsAndQueuesNothing)
{
    password_ = nullptr;
    // The settings that would cause a restart, so the unchanged memory below means something.
    working_->DhcpEnabled = 1;
    working_->Sequence3[kCfg3ConfiguredServer] = 0;
    DhcpMemory memory;
    EXPECT_FALSE(WriteSequences(*working_, *live_, memory, hooks_));
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(queued_.empty());
    EXPECT_FALSE(memory.server) << "nothing was written, nothing is remembered";
}

// ---- user digits ----

TEST(NtpDigits, RecordOfTheBoxes)
{
    // Byte 1 turns user digits on, bytes 2 and 3 take the two flags in order, and bytes 5-10 are
    // the boxes. An empty box becomes 254 and a dash 253.
    DigitReading r = ReadDigits({"1", "2", "", "A", "-", "L"}, true, false);
    EXPECT_TRUE(r.invalidBoxes.empty());
    EXPECT_EQ(Bytes(r.record.begin(), r.record.end()), (Bytes{0x14, 1, 1, 0, 0, 1, 2, 254, 10, 253, 17}));
    // A small "a" is not read as A; like "?", it gives the blank 254.
    r = ReadDigits({"a", "I", "F", "9", "0", "?"}, false, true);
    EXPECT_EQ(Bytes(r.record.begin(), r.record.end()), (Bytes{0x14, 1, 0, 1, 0, 254, 16, 15, 9, 0, 254}));
    // More than one character in a box is an error, reported by box number counted from 1.
    r = ReadDigits({"1", "2", "34", "4", "56", "6"}, false, false);
    EXPECT_EQ(r.invalidBoxes, (std::vector<int>{3, 5}));
    // Byte 1 is 0 and the six digits are 253, which hands the display back to the clock.
    const DisplayDigitRecord normal = NormalDisplayRecord();
    EXPECT_EQ(Bytes(normal.begin(), normal.end()), (Bytes{0x14, 0, 0, 0, 0, 253, 253, 253, 253, 253, 253}));
}

}  // namespace
