// "Save Changes" as a sequence, on a fake clock: one request 192 per relay with the
// password and a CRC the record holds, the device's answer to the first awaited before the
// next goes, the refusal watch (50 ms per further relay, 120 more), the read-back (up to
// ten rounds of 1000 ms) and the progress over records x 50 + 8000.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trawlmark/relays/relaysave.h"

namespace {

using namespace relays;
using std::chrono::milliseconds;

// The device and the person, scripted: `refuseAfterSends` sends then the password refusal
// shows (0: never), `readBackRound` the round in which all relays are back (0: never).
struct FakeSave {
    RelaySaveSteps steps;
    bool password = true;
    int refuseAfterSends = 0;
    bool refuseAfterWatches = false;  // the refusal shows only once the read-back was asked for
    bool silent = false;              // the first relay's message and the requests behind it go unanswered
    int answersAwaited = 0;
    size_t sentWhenAwaited = 0;
    int readBackRound = 0;
    bool equal = true;

    long long clockMs = 0;
    std::vector<IXARelaySavePayload> sent;
    std::vector<unsigned> registered;
    int readBackRequests = 0;
    int range = -1;
    std::vector<int> positions;
    bool progressOpen = false;
    bool progressClosed = false;
    bool armed = false;
    bool passwordAsked = false;

    FakeSave()
    {
        steps.armRefusalWatch = [this] { armed = true; };
        steps.getPassword = [this](std::array<char, 12>& field) {
            EXPECT_TRUE(armed) << "the refusal is watched before the password is asked for";
            passwordAsked = true;
            if (!password)
                return false;
            field = {'s', 'e', 'c', 'r', 'e', 't'};
            return true;
        };
        steps.openProgress = [this](int r) {
            range = r;
            progressOpen = true;
        };
        steps.setProgress = [this](int p) { positions.push_back(p); };
        steps.closeProgress = [this] { progressClosed = true; };
        steps.sendSchedule = [this](const IXARelaySavePayload& p) { sent.push_back(p); };
        steps.waitRefusal = [this](milliseconds limit) {
            const bool refused = (refuseAfterSends > 0 && static_cast<int>(sent.size()) >= refuseAfterSends) ||
                                 (refuseAfterWatches && readBackRequests > 0);
            if (!refused)
                clockMs += limit.count();
            return refused;
        };
        steps.awaitAnswer = [this] {
            ++answersAwaited;
            sentWhenAwaited = sent.size();
            if (silent)
                return trawlmark::WriteAnswer::Silent;
            return refuseAfterSends > 0 && static_cast<int>(sent.size()) >= refuseAfterSends
                       ? trawlmark::WriteAnswer::Refused
                       : trawlmark::WriteAnswer::Taken;
        };
        steps.registerReadBack = [this](unsigned relay) {
            registered.push_back(relay);
            return true;
        };
        steps.requestReadBack = [this] { ++readBackRequests; };
        steps.waitReadBack = [this](milliseconds limit) {
            if (readBackRound > 0 && readBackRequests >= readBackRound)
                return true;
            clockMs += limit.count();
            return false;
        };
        steps.compare = [this] { return equal; };
        steps.pause = [this](milliseconds d) { clockMs += d.count(); };
    }
};

RelayScheduleMap EightRelays()
{
    RelayScheduleMap records;
    for (uint8_t r = 0; r < 8; ++r) {
        IXARelayRecord rec;
        rec.SetRelayNumber(r);
        rec.SetEventType(2);
        rec.bytes[2] = static_cast<uint8_t>(1 + r % 2);
        records[r] = rec;
    }
    return records;
}

TEST(RelaySave, EightRelaysAreSentInOrderWatchedReadBackAndEndAt8400)
{
    FakeSave save;
    save.readBackRound = 1;
    const RelayScheduleMap records = EightRelays();
    EXPECT_EQ(RunRelaySave(records, 8, save.steps), RelaySaveOutcome::Verified);
    ASSERT_EQ(save.sent.size(), 8u);
    for (uint8_t r = 0; r < 8; ++r) {
        const IXARelaySavePayload& p = save.sent[r];
        EXPECT_EQ(p.Record(), records.at(r)) << int(r);
        EXPECT_TRUE(p.IsCrcValid()) << int(r);
        EXPECT_EQ(p.bytes[0], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes.data() + 1)), "secret");
    }
    EXPECT_EQ(save.range, 8400);
    ASSERT_FALSE(save.positions.empty());
    EXPECT_EQ(save.positions.front(), 50);
    EXPECT_EQ(save.positions.at(127), 6400) << "8 + 120 watches of 50";
    EXPECT_EQ(save.positions.back(), 8400);
    EXPECT_EQ(save.registered, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(save.readBackRequests, 1);
    EXPECT_EQ(save.clockMs, 6350 + 250) << "the first relay's answer ends its wait";
    EXPECT_EQ(save.answersAwaited, 1);
    EXPECT_EQ(save.sentWhenAwaited, 1u) << "the answer to the first is awaited before the second goes";
    EXPECT_TRUE(save.progressClosed);
}

TEST(RelaySave, PasswordRefusalAfterTheFirstRelayStopsEverything)
{
    FakeSave save;
    save.refuseAfterSends = 1;
    save.readBackRound = 1;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::PasswordRefused);
    EXPECT_EQ(save.sent.size(), 1u);
    EXPECT_TRUE(save.registered.empty());
    EXPECT_EQ(save.readBackRequests, 0);
    EXPECT_TRUE(save.progressClosed);
}

TEST(RelaySave, RefusalDuringTheLongWatchEndsTheSaveWithoutReadBack)
{
    FakeSave save;
    // Sent all eight, refused while watching: the fake refuses once eight are out.
    save.refuseAfterSends = 8;
    save.readBackRound = 1;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::PasswordRefused);
    EXPECT_EQ(save.sent.size(), 8u);
    EXPECT_EQ(save.readBackRequests, 0);
}

// A refusal later than every watch still arrives before the read-back's answer (the device
// answers in order): the save is refused, whether the records read back the same (the
// device held them already) or not, and whether the read-back came at all.
TEST(RelaySave, ARefusalLaterThanTheWatchesIsFoundBehindTheReadBack)
{
    struct Case {
        int readBackRound;
        bool equal;
    };
    for (const Case c : {Case{1, true}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(::testing::Message() << "read back in round " << c.readBackRound << ", equal " << c.equal);
        FakeSave save;
        save.refuseAfterWatches = true;
        save.readBackRound = c.readBackRound;
        save.equal = c.equal;
        EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::PasswordRefused);
        EXPECT_EQ(save.sent.size(), 8u);
        EXPECT_GE(save.readBackRequests, 1);
    }
}

TEST(RelaySave, MissingReadBackGivesTenRoundsAndNoVerification)
{
    FakeSave save;
    save.readBackRound = 0;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::NotVerified);
    EXPECT_EQ(save.readBackRequests, 10);
    EXPECT_EQ(save.positions.back(), 8400) << "the progress stays within its range";
    EXPECT_EQ(save.clockMs, 6350 + 10 * 1000);
}

// The controller answers nothing to the first relay's message, nor to what is asked behind
// it: nothing more goes, and the save is not verified.
TEST(RelaySave, NoAnswerToTheFirstRelaySendsNoMore)
{
    FakeSave save;
    save.silent = true;
    save.readBackRound = 1;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::NotVerified);
    EXPECT_EQ(save.sent.size(), 1u);
    EXPECT_EQ(save.readBackRequests, 0);
    EXPECT_TRUE(save.progressClosed);
}

TEST(RelaySave, ReadBackInTheThirdRoundThatDiffersIsNotVerified)
{
    FakeSave save;
    save.readBackRound = 3;
    save.equal = false;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::NotVerified);
    EXPECT_EQ(save.readBackRequests, 3);
    EXPECT_EQ(save.positions.back(), 8400);
}

TEST(RelaySave, NoPasswordSendsNothingAndOpensNoProgress)
{
    FakeSave save;
    save.password = false;
    EXPECT_EQ(RunRelaySave(EightRelays(), 8, save.steps), RelaySaveOutcome::NotVerified);
    EXPECT_TRUE(save.passwordAsked);
    EXPECT_TRUE(save.sent.empty());
    EXPECT_FALSE(save.progressOpen);
    EXPECT_EQ(save.readBackRequests, 0);
}

}  // namespace
