// The echo test: payload, checks, counting (each packet once), the result texts, the
// worker's stop, the device port's single queued waiter, and the LED test rules.
#include "trawlmark/production/echotest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "case_name.h"
#include "corvalink/tzk1000.h"

using namespace production;

namespace {

// A device on a fake wire: each send is answered by what `answer` returns (nothing, one
// echo or several, in order); waiting advances the fake clock instead of sleeping.
class FakePort : public EchoPort {
public:
    // Must be set before the first Send, as calling an empty std::function throws. `n` counts from
    // 1, because the send is counted before the call.
    std::function<std::vector<EchoPayload>(const EchoPayload& sent, int n)> answer;
    // In microseconds, the unit that Wait and Send advance it by.
    uint64_t now = 1'000'000;
    int sends = 0;
    int arms = 0;

    // Only counts. Echoes already queued stay queued, so a second echo to the same send can still
    // be received after the worker re-arms.
    void Arm() override { ++arms; }
    bool Send(const EchoPayload& payload) override
    {
        ++sends;
        for (const EchoPayload& p : answer(payload, sends))
            pending_.push_back(p);
        now += 300;  // the echo's round trip
        return true;
    }
    // Hands out a queued echo without moving the clock. With none queued, the whole wait passes at
    // once plus 1 us, so a wait of 50 ms adds 50001 and ends just beyond its limit. The widening
    // to 64 bits comes before the multiplication, which could overflow 32 bits.
    bool Wait(uint32_t ms) override
    {
        if (!pending_.empty()) {
            current_ = pending_.front();
            pending_.pop_front();
            return true;
        }
        now += uint64_t{ms} * 1000 + 1;
        return false;
    }
    EchoPayload Received() override { return current_; }

private:
    std::deque<EchoPayload> pending_;
    EchoPayload current_{};
};

// Runs the worker on the calling thread, so its result is complete on return. `running` is set by
// hand beforehand, and the worker is expected to clear it and set `finished` when the packets are
// done.
EchoTestState::Figures RunWorker(FakePort& port, uint32_t packets)
{
    EchoTestState state;
    state.Reset();
    state.running = true;
    EchoSettings settings;
    settings.packets = packets;
    settings.pauseMs = 1;
    settings.timeoutMs = 50;
    RunEchoWorker(state, port, settings, [&port] { return port.now; });
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(state.finished);
    return state.Read();
}

// Works on a copy, so the payload passed in stays intact. Flipping all eight bits guarantees that
// the byte differs, whatever its value was.
EchoPayload Altered(EchoPayload p, size_t at)
{
    p[at] ^= 0xFF;
    return p;
}

}  // namespace

TEST(EchoPayload, CarriesSequenceTimeAndRandomBytesBelow255)
{
    std::mt19937 random(7);
    EchoPayload p{};
    // Filled with a nonzero value first, so the zeros checked below can only come from
    // BuildEchoPayload.
    p.fill(0xEE);
    BuildEchoPayload(p, 42, 0x1122334455667788ull, random);
    for (size_t i = 0; i < kEchoSequence; ++i)
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(EchoSequence(p), 42u);
    EXPECT_EQ(EchoSendTime(p), 0x1122334455667788ull);
    for (size_t i = kEchoRandom; i < kEchoPayloadSize; ++i)
        EXPECT_LT(p[i], 255) << i;
}

TEST(EchoPayload, MatchComparesBytes12To267Only)
{
    std::mt19937 random(1);
    EchoPayload sent{};
    BuildEchoPayload(sent, 1, 5, random);
    // Byte 11 lies just before the compared range and may differ; bytes 12 and 267 are its first
    // and last, so a change in either must be noticed.
    EXPECT_TRUE(EchoMatches(sent, Altered(sent, 11)));
    EXPECT_FALSE(EchoMatches(sent, Altered(sent, 12)));
    EXPECT_FALSE(EchoMatches(sent, Altered(sent, 267)));
}

TEST(EchoSettingsCheck, RefusesPauseZeroAndTimeoutBelowFive)
{
    // The values are packets, pauseMs and timeoutMs, in that order. Each refused case breaks one
    // limit only, and the accepted one sits exactly on both.
    EXPECT_EQ(CheckEchoSettings({1000, 0, 50}), std::optional<std::string>("Test frequency must be at least 1 ms."));
    EXPECT_EQ(CheckEchoSettings({1000, 1, 4}), std::optional<std::string>("Wait timeout must be at least 5 ms."));
    EXPECT_EQ(CheckEchoSettings({1000, 1, 5}), std::nullopt);
    EXPECT_EQ(EchoFieldNumber("20"), 20u);
    // Text that is not a number as a whole gives 0 instead of its leading digits, and so does a
    // number too large for 32 bits.
    EXPECT_EQ(EchoFieldNumber("2x"), 0u);
    EXPECT_EQ(EchoFieldNumber(""), 0u);
    EXPECT_EQ(EchoFieldNumber("99999999999"), 0u);
}

TEST(EchoWorker, SilentDeviceCountsEveryPacketLostOnce)
{
    FakePort port;
    port.answer = [](const EchoPayload&, int) { return std::vector<EchoPayload>{}; };
    const auto f = RunWorker(port, 20);
    EXPECT_EQ(port.sends, 20);
    EXPECT_EQ(f.lost, 20u);
    EXPECT_EQ(f.successful + f.corrupted, 0u);
    EXPECT_FALSE(f.best);
    EXPECT_FALSE(f.average);
}

TEST(EchoWorker, DroppedEchoesAndSuccessesAddUpToTheTotal)
{
    FakePort port;
    // Every third send gets no echo: of 30 sends, numbers 3, 6 and so on up to 30 are lost, which
    // makes 10 lost and 20 successful.
    port.answer = [](const EchoPayload& sent, int n) {
        return n % 3 == 0 ? std::vector<EchoPayload>{} : std::vector<EchoPayload>{sent};
    };
    const auto f = RunWorker(port, 30);
    EXPECT_EQ(f.lost, 10u);
    EXPECT_EQ(f.successful, 20u);
    EXPECT_EQ(f.lost + f.successful + f.corrupted, 30u);
    ASSERT_TRUE(f.best);
    // Each send moves the fake clock by 300 us and taking a queued echo adds nothing, so best,
    // worst and average all come out the same.
    EXPECT_EQ(*f.best, 300u);
    EXPECT_EQ(f.worst, 300u);
    EXPECT_EQ(f.average, std::optional<uint64_t>(300));
}

TEST(EchoWorker, AlteredEchoWithoutARightOneCountsCorrupted)
{
    FakePort port;
    port.answer = [](const EchoPayload& sent, int) { return std::vector<EchoPayload>{Altered(sent, 100)}; };
    const auto f = RunWorker(port, 10);
    EXPECT_EQ(f.corrupted, 10u);
    EXPECT_EQ(f.successful + f.lost, 0u);
    // Ten packets arm twice each: once for the send and once more after the wrong echo, to go on
    // listening for a right one until the timeout.
    EXPECT_EQ(port.arms, 20) << "re-armed after each wrong echo";
}

TEST(EchoWorker, RightEchoAfterAWrongOneCountsSuccessful)
{
    FakePort port;
    // The wrong echo comes first, so the worker has to keep listening. A packet is judged by its
    // final outcome, and the earlier mismatch leaves no trace in the counts.
    port.answer = [](const EchoPayload& sent, int) { return std::vector<EchoPayload>{Altered(sent, 30), sent}; };
    const auto f = RunWorker(port, 5);
    EXPECT_EQ(f.successful, 5u);
    EXPECT_EQ(f.corrupted, 0u);
}

TEST(EchoWorker, StopEndsTheWorkerAtOnceAndRestartBeginsFromZero)
{
    EchoTestState state;
    EchoTestRunner runner(state);
    auto makePort = [] {
        auto port = std::make_unique<FakePort>();
        port->answer = [](const EchoPayload& sent, int) { return std::vector<EchoPayload>{sent}; };
        return port;
    };
    // A million packets with a pause of 20 ms would take about 20000 seconds, or five and a half
    // hours.
    const EchoSettings slow{1000000, 20, 50};
    runner.Start(makePort(), slow, [] { return uint64_t{5}; });
    // Three successes prove that the worker is in the middle of its run before it is stopped.
    while (state.successful < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // At once: the run asked for would last hours; the bound only has to tell the two apart
    // on a machine however busy.
    const auto before = std::chrono::steady_clock::now();
    runner.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_FALSE(runner.HasWorker());
    runner.Start(makePort(), slow, [] { return uint64_t{5}; });
    // The new worker may already have counted its first echo by now. The earlier run had reached
    // at least 3, so a count carried over would still show.
    EXPECT_LE(state.successful, 1u) << "a new test starts from zero";
    runner.Stop();
}

TEST(EchoResult, NothingCountedShowsNotApplicable)
{
    // With no packets the error rate would divide by zero, hence the N/A. `best` has no value yet,
    // while `worst` is a plain number and shows its zero.
    const EchoTexts t = EchoResultTexts(EchoTestState::Figures{}, 1'500'000);
    EXPECT_EQ(t.errorPercent, "N/A");
    EXPECT_EQ(t.best, "N/A");
    EXPECT_EQ(t.worst, "0 us");
    EXPECT_EQ(t.total, "0");
    EXPECT_EQ(t.duration, "1.500 seconds");
    EXPECT_FALSE(t.average);
}

TEST(EchoResult, CountsAndErrorRate)
{
    EchoTestState::Figures f;
    f.lost = 1;
    f.corrupted = 2;
    f.successful = 5;
    f.best = 120;
    f.worst = 900;
    f.average = 400;
    // One lost and two corrupted make 3 errors out of 8 packets, which is 37.50 percent.
    const EchoTexts t = EchoResultTexts(f, 0);
    EXPECT_EQ(t.total, "8");
    EXPECT_EQ(t.errorPercent, "37.50");
    EXPECT_EQ(t.best, "120 us");
    EXPECT_EQ(t.worst, "900 us");
    EXPECT_EQ(t.average, std::optional<std::string>("400 us"));
}

TEST(EchoDevicePort, SilentDeviceKeepsOneQueuedWaiter)
{
    auto device = std::make_shared<CTzk1000NetAppliance>(2049);
    auto port = MakeDeviceEchoPort(device);
    ReplyWaiterQueue& queue = device->ReplyWaiters[kEchoReplyId];
    port->Arm();
    EXPECT_FALSE(port->Wait(0));
    // Arming again after a wait that timed out, and twice in a row, must replace the queued
    // waiter. If each call added one, the queue would hold three here.
    port->Arm();
    port->Arm();
    EXPECT_EQ(queue.WaiterCount(), 1u);
    std::array<uint8_t, kEchoPayloadSize> echo{};
    echo[12] = 9;
    ASSERT_EQ(device->StoreReply(0x804C, echo), TZK_STORE_OK);
    EXPECT_TRUE(port->Wait(0));
    EXPECT_EQ(port->Received()[12], 9);
    // Delivering the reply took the waiter out of the queue, so another echo needs another Arm.
    EXPECT_EQ(queue.WaiterCount(), 0u);
    port->Arm();
    EXPECT_EQ(queue.WaiterCount(), 1u);
    EXPECT_FALSE(port->Wait(0)) << "re-armed: the last echo no longer counts";
}

struct LedCase {
    const char* name;
    bool newer;
    std::array<uint8_t, 3> firmware;
    bool test5Enabled;
    bool hidden;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const LedCase& c, std::ostream* os) { *os << c.name; }
class LedRules : public ::testing::TestWithParam<LedCase> {};

TEST_P(LedRules, GateTest5AndHideTests3To5)
{
    const LedCase& c = GetParam();
    const LedTestRules rules = LedRulesOf(c.newer, c.firmware);
    EXPECT_EQ(rules.test5Enabled, c.test5Enabled);
    EXPECT_EQ(rules.tests3To5Hidden, c.hidden);
}

// The limit for test 5 lies between 5.5.6 and 5.5.7. 4.9.9 and 6.0.0 show that the first number
// decides before the others: 9 and 9 do not lift a 4, and two zeros do not hold back a 6. The
// newer device has test 5 at 1.0.0, so its firmware number does not hold it back.
INSTANTIATE_TEST_SUITE_P(Devices, LedRules,
                         ::testing::Values(LedCase{"First556", false, {5, 5, 6}, false, false},
                                           LedCase{"First557", false, {5, 5, 7}, true, false},
                                           LedCase{"First600", false, {6, 0, 0}, true, false},
                                           LedCase{"First4_9_9", false, {4, 9, 9}, false, false},
                                           LedCase{"Newer", true, {1, 0, 0}, true, true}),
                         testcases::CaseName<LedCase>);

TEST(ProductionBlock, LedChoiceSetsTheFirstTwoBytesOnly)
{
    ProductionBlock block{};
    // A marker just behind the two bytes that are written, to show that the call leaves it alone.
    block[2] = 0x77;
    SetLedTest(block, 2);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], 0x77);
    SetLedTest(block, 0);
    EXPECT_EQ(block[1], 0);
}
