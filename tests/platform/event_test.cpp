/*
 * Exercises Event from a single handle up to many competing threads: manual and auto reset, handle
 * copies, time limits, Pulse, WaitAny, WaitAll and the pollable descriptor. Table-driven cases run
 * one body over rows of inputs and expected results, while the threaded cases start their own
 * waiters and setters. Several of those hold back the signal until WaiterCount shows that the
 * other thread is blocked, so the wake-up path is tested and not a wait on an event already set.
 * Results from other threads come back through atomics and are mostly checked after the join.
 */
#include "corvalink/platform/event.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_helpers.h"

using corva::Event;
using corva::kInfinite;
using corva::WaitResult;
using platform_test::Eventually;
using platform_test::kSoonMs;
using platform_test::MillisecondsOf;

namespace {

std::vector<Event> MakeEvents(size_t n, Event::Reset reset)
{
    // Builds each event separately. Filling the vector with copies of one Event would give n
    // handles to the same event, because copies share state.
    std::vector<Event> events;
    for (size_t i = 0; i < n; ++i) events.emplace_back(reset);
    return events;
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param)
{
    // GoogleTest accepts only letters, digits and underscores here, and names must be unique
    // within a suite, which limits what the name field of a case may hold.
    return param.param.name;
}

// ---- one event, one thread -------------------------------------------------------

struct ResetCase {
    const char* name;
    Event::Reset reset;
    bool initiallySet;
    WaitResult firstWait;
    WaitResult secondWait;
    bool setAfterwards;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(EventResetTest, WaitsTakeWhatTheResetKindAllows)
{
    const ResetCase& c = GetParam();
    Event e(c.reset, c.initiallySet);
    // IsSet only looks: in the auto-reset row that starts set, the Wait after it must still find
    // the signal.
    EXPECT_EQ(e.IsSet(), c.initiallySet);
    EXPECT_EQ(e.Wait(0), c.firstWait);
    EXPECT_EQ(e.Wait(0), c.secondWait);
    EXPECT_EQ(e.IsSet(), c.setAfterwards);
}

// Traced for AutoSetIsTakenByOneWait: the first Wait(0) takes the signal, the second finds nothing
// and times out, and the event ends unset. In the manual row neither wait changes the state, so
// both succeed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventResetTest,
    ::testing::Values(
        ResetCase{"ManualSetStaysSet", Event::Reset::Manual, true, WaitResult::Signalled, WaitResult::Signalled, true},
        ResetCase{"AutoSetIsTakenByOneWait", Event::Reset::Auto, true, WaitResult::Signalled, WaitResult::Timeout, false},
        ResetCase{"ManualUnset", Event::Reset::Manual, false, WaitResult::Timeout, WaitResult::Timeout, false},
        ResetCase{"AutoUnset", Event::Reset::Auto, false, WaitResult::Timeout, WaitResult::Timeout, false}),
    CaseName<ResetCase>);

TEST(EventTest, SetAndResetEventAreSeenByWaits)
{
    for (Event::Reset kind : {Event::Reset::Manual, Event::Reset::Auto}) {
        Event e(kind);
        e.Set();
        e.Set();  // setting twice is still one signal
        EXPECT_TRUE(e.IsSet());
        e.ResetEvent();
        EXPECT_FALSE(e.IsSet());
        EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
        e.Set();
        EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
        EXPECT_EQ(e.Wait(0), kind == Event::Reset::Manual ? WaitResult::Signalled : WaitResult::Timeout);
    }
}

TEST(EventTest, CopiesShareOneEvent)
{
    Event original(Event::Reset::Auto);
    Event copy = original;
    Event moved = std::move(copy);  // a move copies: both handles stay usable
    EXPECT_TRUE(moved.SameAs(original));
    EXPECT_TRUE(copy.SameAs(original));
    EXPECT_FALSE(Event().SameAs(original));

    // Set through one handle, take through a second, look through the third: state kept per handle
    // would fail one of these three checks.
    moved.Set();
    EXPECT_TRUE(original.IsSet());
    EXPECT_EQ(copy.Wait(0), WaitResult::Signalled);
    EXPECT_FALSE(original.IsSet());  // taken through another handle of the same event
}

TEST(EventTest, WaitTimesOutAfterItsTime)
{
    Event e;
    // Starts as the opposite of the expected result, so the check can't pass unless Wait really
    // returned Timeout.
    WaitResult result = WaitResult::Signalled;
    const long long ms = MillisecondsOf([&] { result = e.Wait(150); });
    EXPECT_EQ(result, WaitResult::Timeout);
    EXPECT_GE(ms, 150);
}

TEST(EventTest, WaitReturnsWhenAnotherThreadSets)
{
    for (uint32_t limit : {kInfinite, kSoonMs}) {
        Event e(Event::Reset::Auto);
        std::thread setter([&] {
            // Holds the Set back until the main thread is counted as a waiter, so the signal has
            // to wake a blocked wait.
            ASSERT_TRUE(Eventually([&] { return e.WaiterCount() == 1; }));
            e.Set();
        });
        EXPECT_EQ(e.Wait(limit), WaitResult::Signalled);
        setter.join();
        EXPECT_FALSE(e.IsSet());  // the wait took it
        EXPECT_EQ(e.WaiterCount(), 0u);
    }
}

TEST(EventTest, WaitOutlivesTheHandleItWasCalledOn)
{
    // A waiter keeps the event alive even when the handle it waited through is gone.
    auto handle = std::make_unique<Event>(Event::Reset::Manual);
    Event other = *handle;
    std::atomic<bool> done{false};
    std::thread waiter([&, e = *handle] {
        EXPECT_EQ(e.Wait(kSoonMs), WaitResult::Signalled);
        done = true;
    });
    // The handle may go only once the waiter is blocked; dropping it earlier would not test a wait
    // in progress.
    ASSERT_TRUE(Eventually([&] { return other.WaiterCount() == 1; }));
    handle.reset();
    other.Set();
    waiter.join();
    EXPECT_TRUE(done);
}

// ---- pulse ----------------------------------------------------------------------

TEST(EventPulseTest, WithoutWaitersLeavesTheEventReset)
{
    for (Event::Reset kind : {Event::Reset::Manual, Event::Reset::Auto}) {
        for (bool initiallySet : {false, true}) {
            Event e(kind, initiallySet);
            // For an event that starts set, the pulse also has to clear the existing signal, not
            // just avoid adding a new one.
            e.Pulse();
            EXPECT_FALSE(e.IsSet());
            EXPECT_EQ(e.Wait(0), WaitResult::Timeout);  // a later wait is not released
        }
    }
}

// Starts `n` threads that each wait on `e` without limit, and returns once all of
// them are blocked in the wait.
class PulseWaiters {
public:
    // Keeps its own handle to the caller's event. A constructor can't use ASSERT_TRUE, because
    // that macro returns a value-less failure from a void function, so the outcome goes into
    // ready_ and the test asserts on it.
    PulseWaiters(const Event& e, int n) : e_(e)
    {
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                EXPECT_EQ(e_.Wait(kInfinite), WaitResult::Signalled);
                ++released_;
            });
        }
        ready_ = Eventually([&] { return e_.WaiterCount() == static_cast<size_t>(n); });
    }
    // Destroying a joinable std::thread ends the process, so the threads are joined even when a
    // test returns early. The waits have no limit, so this blocks until every waiter has been
    // released.
    ~PulseWaiters() { Join(); }
    void Join()
    {
        for (auto& t : threads_) {
            // Lets Join run twice, once from the test and again from the destructor.
            if (t.joinable()) t.join();
        }
    }
    bool ready() const { return ready_; }
    int released() const { return released_; }

private:
    Event e_;
    std::vector<std::thread> threads_;
    // Initialised before the constructor body starts any thread, so the threads never increment it
    // too early. It is atomic because several waiters may finish at once while the test reads it.
    std::atomic<int> released_{0};
    bool ready_ = false;
};

TEST(EventPulseTest, ManualWakesEveryCurrentWaiter)
{
    Event e(Event::Reset::Manual);
    PulseWaiters waiters(e, 3);
    ASSERT_TRUE(waiters.ready());
    e.Pulse();
    EXPECT_EQ(e.WaiterCount(), 0u);  // all released by the pulse itself
    EXPECT_FALSE(e.IsSet());
    waiters.Join();
    EXPECT_EQ(waiters.released(), 3);
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
}

TEST(EventPulseTest, AutoWakesExactlyOneWaiter)
{
    Event e(Event::Reset::Auto);
    PulseWaiters waiters(e, 3);
    ASSERT_TRUE(waiters.ready());
    e.Pulse();
    // Three waiters minus the one released leaves two, and the count is already down when Pulse
    // returns.
    EXPECT_EQ(e.WaiterCount(), 2u);
    EXPECT_FALSE(e.IsSet());
    // Unlike WaiterCount, released() rises only after the woken thread has run on, so it has to be
    // awaited.
    EXPECT_TRUE(Eventually([&] { return waiters.released() == 1; }));
    // Each further Set releases one more.
    e.Set();
    EXPECT_EQ(e.WaiterCount(), 1u);
    e.Set();
    EXPECT_EQ(e.WaiterCount(), 0u);
    waiters.Join();
    EXPECT_EQ(waiters.released(), 3);
    EXPECT_FALSE(e.IsSet());
}

TEST(EventPulseTest, ManualPulseCompletesAWaitAllOnlyWhenTheOthersAreSet)
{
    Event pulsed(Event::Reset::Manual);
    Event other(Event::Reset::Auto);
    // Three states: -1 while the wait is still running, 0 if it gave up, 1 if it completed.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = Event::WaitAll({pulsed, other}, kInfinite) ? 1 : 0; });
    ASSERT_TRUE(Eventually([&] { return pulsed.WaiterCount() == 1; }));
    pulsed.Pulse();  // `other` is not set: the waiter stays
    EXPECT_EQ(pulsed.WaiterCount(), 1u);
    other.Set();
    EXPECT_TRUE(other.IsSet());  // not taken: the wait is not complete
    // Now `other` is set, so this pulse completes the pair. The waiter takes the auto-reset signal
    // of `other`, and the pulse leaves `pulsed` unset.
    pulsed.Pulse();
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(other.IsSet());
    EXPECT_FALSE(pulsed.IsSet());
}

// ---- WaitAny --------------------------------------------------------------------

struct AnyCase {
    const char* name;
    std::vector<int> set;  // indexes set before the wait
    Event::Reset reset;
    int expected;
    std::vector<bool> setAfterwards;
};

void PrintTo(const AnyCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventWaitAnyTest : public ::testing::TestWithParam<AnyCase> {};

TEST_P(EventWaitAnyTest, ReturnsTheLowestSetIndex)
{
    const AnyCase& c = GetParam();
    std::vector<Event> events = MakeEvents(4, c.reset);
    // Signals go out in the listed order. With {3, 1}, event 3 is set first, yet WaitAny must
    // return 1: the lowest index wins, not the earliest signal.
    for (int i : c.set) events[static_cast<size_t>(i)].Set();
    EXPECT_EQ(Event::WaitAny(events, 0), c.expected);
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].IsSet(), c.setAfterwards[i]) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventWaitAnyTest,
    ::testing::Values(
        AnyCase{"NoneSet", {}, Event::Reset::Auto, -1, {false, false, false, false}},
        AnyCase{"OneSetAuto", {2}, Event::Reset::Auto, 2, {false, false, false, false}},
        AnyCase{"SeveralSetAutoTakesOnlyTheLowest", {3, 1}, Event::Reset::Auto, 1, {false, false, false, true}},
        AnyCase{"SeveralSetManualTakesNothing", {3, 1}, Event::Reset::Manual, 1, {false, true, false, true}},
        AnyCase{"FirstSet", {0, 1, 2, 3}, Event::Reset::Auto, 0, {false, true, true, true}}),
    CaseName<AnyCase>);

TEST(EventWaitAnyTest, EmptyListReturnsAtOnce)
{
    // With no time limit, a wait on nothing would hang if it blocked. WaitAll reports false for an
    // empty list, not the true that "all of none" might suggest.
    EXPECT_EQ(Event::WaitAny({}, kInfinite), -1);
    EXPECT_FALSE(Event::WaitAll({}, kInfinite));
}

TEST(EventWaitAnyTest, TimesOutAfterItsTime)
{
    std::vector<Event> events = MakeEvents(3, Event::Reset::Auto);
    // Starts at 0, a valid index, so the -1 must come from WaitAny.
    int result = 0;
    const long long ms = MillisecondsOf([&] { result = Event::WaitAny(events, 120); });
    EXPECT_EQ(result, -1);
    EXPECT_GE(ms, 120);
    for (const Event& e : events) EXPECT_EQ(e.WaiterCount(), 0u);  // a timed-out waiter leaves no trace
}

TEST(EventWaitAnyTest, SameEventTwiceReportsItsFirstIndex)
{
    Event a(Event::Reset::Auto), b(Event::Reset::Auto);
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = Event::WaitAny({a, b, a}, kSoonMs); });
    // Listed twice, `a` still counts this thread as one waiter.
    ASSERT_TRUE(Eventually([&] { return a.WaiterCount() == 1; }));
    a.Set();
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_EQ(a.WaiterCount(), 0u);
}

// Four setter threads hand out tokens on four auto-reset events; four waiter threads
// take them with WaitAny. Every token must be taken exactly once: a lost wake-up shows
// as a setter that waits in vain for its acknowledgement, a double take as a count
// above the number handed out.
TEST(EventWaitAnyTest, TokensFromManySettersAreTakenExactlyOnce)
{
    constexpr int kEvents = 4;
    constexpr int kWaiters = 4;
    constexpr int kRounds = 200;
    std::vector<Event> tokens = MakeEvents(kEvents, Event::Reset::Auto);
    std::vector<Event> acks = MakeEvents(kEvents, Event::Reset::Auto);
    Event stop(Event::Reset::Manual);
    std::vector<Event> waitList = tokens;
    waitList.push_back(stop);  // last: a waiter ends only when no token is left to take
    std::atomic<int> taken[kEvents] = {};
    std::atomic<int> timeouts{0};

    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            for (;;) {
                // Indexes 0 to 3 are tokens, and 4, equal to kEvents, is the stop event. A
                // negative result means that the time ran out.
                const int i = Event::WaitAny(waitList, kSoonMs);
                if (i < 0) {
                    ++timeouts;
                    return;
                }
                if (i == kEvents) return;
                // Count first, then acknowledge. The setter sends its next token only after the
                // acknowledgement, so a token is never set again while still pending, which would
                // merge two signals into one.
                ++taken[i];
                acks[static_cast<size_t>(i)].Set();
            }
        });
    }
    std::vector<std::thread> setters;
    std::atomic<int> lost{0};
    for (int s = 0; s < kEvents; ++s) {
        setters.emplace_back([&, s] {
            for (int r = 0; r < kRounds; ++r) {
                tokens[static_cast<size_t>(s)].Set();
                if (acks[static_cast<size_t>(s)].Wait(kSoonMs) != WaitResult::Signalled) {
                    ++lost;
                    return;
                }
            }
        });
    }
    for (auto& t : setters) t.join();
    // Stop only after all setters have finished, when every token sent has been acknowledged or
    // reported lost. Being manual, one Set ends all four waiters.
    stop.Set();
    for (auto& t : waiters) t.join();

    EXPECT_EQ(lost, 0);
    EXPECT_EQ(timeouts, 0);
    // Each setter hands out 200 tokens on its own event, so each counter must end at exactly 200,
    // 800 in total.
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(taken[i], kRounds) << "event " << i;
}

// ---- WaitAll --------------------------------------------------------------------

TEST(EventWaitAllTest, DoesNotReturnWhileOneIsUnset)
{
    std::vector<Event> events = MakeEvents(4, Event::Reset::Manual);
    std::vector<std::thread> setters;
    // Sets events 0 to 2 and leaves 3 unset, so the first WaitAll has to run out its time.
    for (size_t i = 0; i < 3; ++i) setters.emplace_back([&, i] { events[i].Set(); });
    for (auto& t : setters) t.join();

    bool result = true;
    const long long ms = MillisecondsOf([&] { result = Event::WaitAll(events, 150); });
    EXPECT_FALSE(result);
    EXPECT_GE(ms, 150);

    std::thread last([&] {
        ASSERT_TRUE(Eventually([&] { return events[3].WaiterCount() == 1; }));
        events[3].Set();
    });
    // The first three events are manual and still set after the failed wait, so event 3 alone
    // completes this one.
    EXPECT_TRUE(Event::WaitAll(events, kSoonMs));
    last.join();
}

TEST(EventWaitAllTest, ReturnsOnlyOnceEverySetterHasSet)
{
    constexpr int kRounds = 25;
    std::vector<Event> events = MakeEvents(4, Event::Reset::Manual);
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> allSeenSet{false};
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            returned = Event::WaitAll(events, kSoonMs);
            // Nobody resets during the round: everything must be set now.
            bool all = true;
            for (const Event& e : events) all = all && e.IsSet();
            allSeenSet = all;
        });
        std::vector<std::thread> setters;
        for (size_t i = 0; i < events.size(); ++i) {
            setters.emplace_back([&, i] {
                // Rotates which setter comes last. In round 0 the delays are 0, 100, 200 and 300
                // microseconds for events 0 to 3; in round 1 they are 100, 200, 300 and 0.
                std::this_thread::sleep_for(std::chrono::microseconds(100 * ((static_cast<int>(i) + round) % 4)));
                events[i].Set();
            });
        }
        for (auto& t : setters) t.join();
        waiter.join();
        // Asserted only after the joins, because a failing ASSERT returns at once and would
        // destroy threads that are still joinable.
        ASSERT_TRUE(returned) << "round " << round;
        ASSERT_TRUE(allSeenSet) << "round " << round;
        // Manual events stay set after WaitAll, so without this the next round would be complete
        // before its setters ran.
        for (Event& e : events) e.ResetEvent();
    }
}

TEST(EventWaitAllTest, TakesAutoResetEventsOnlyWhenAllAreSet)
{
    Event a(Event::Reset::Auto), b(Event::Reset::Auto), m(Event::Reset::Manual);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = Event::WaitAll({a, b, m}, kSoonMs) ? 1 : 0; });
    ASSERT_TRUE(Eventually([&] { return a.WaiterCount() == 1; }));

    a.Set();
    EXPECT_TRUE(a.IsSet());  // the waiter must not have taken it alone
    EXPECT_EQ(a.Wait(0), WaitResult::Signalled);  // so another wait still can
    // The wait above took the signal, so `a` has to be set again before the waiter can complete.
    a.Set();
    m.Set();
    EXPECT_TRUE(a.IsSet());
    EXPECT_EQ(a.WaiterCount(), 1u);
    b.Set();  // now all three are set at once
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(m.IsSet());  // manual: stays set
}

TEST(EventWaitAllTest, ZeroTimeTestsWithoutTakingAnything)
{
    Event a(Event::Reset::Auto, true), b(Event::Reset::Auto);
    // Only `a` is set, so the call fails and must leave `a` as it was; otherwise the second call
    // would fail although `b` is set by then.
    EXPECT_FALSE(Event::WaitAll({a, b}, 0));
    EXPECT_TRUE(a.IsSet());
    b.Set();
    EXPECT_TRUE(Event::WaitAll({a, b}, 0));
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
}

// Several WaitAll waiters compete for the same pair of auto-reset events, set by two
// threads each round. Every round has exactly one winner, who takes both together.
TEST(EventWaitAllTest, CompetingWaitersTakeAPairExactlyOnce)
{
    constexpr int kRounds = 150;
    Event a(Event::Reset::Auto), b(Event::Reset::Auto);
    Event goA(Event::Reset::Auto), goB(Event::Reset::Auto), done(Event::Reset::Auto);
    Event stop(Event::Reset::Manual);
    std::atomic<int> pairWins{0};
    std::atomic<int> roundsFinished{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&] {
            while (!stop.IsSet()) {
                // The short limit brings losing waiters back to the loop condition, where they
                // notice stop; WaitAll itself doesn't watch it.
                if (Event::WaitAll({a, b}, 20)) {
                    // Counted before done is set, so the main loop can't move on ahead of the
                    // count.
                    ++pairWins;
                    done.Set();
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            // The gate keeps rounds apart: `a` is set again only when the main loop opens the next
            // round, after it has checked that the pair was taken.
            if (goA.Wait(kSoonMs) != WaitResult::Signalled) return;
            a.Set();
        }
    });
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (goB.Wait(kSoonMs) != WaitResult::Signalled) return;
            b.Set();
        }
    });

    for (int r = 0; r < kRounds; ++r) {
        goA.Set();
        goB.Set();
        // Leaves by break and not by an assertion, so that the threads below are still stopped and
        // joined.
        if (done.Wait(kSoonMs) != WaitResult::Signalled) break;
        // Both were taken together by the winner.
        EXPECT_FALSE(a.IsSet()) << "round " << r;
        EXPECT_FALSE(b.IsSet()) << "round " << r;
        ++roundsFinished;
    }
    stop.Set();
    // After an early break the two setters may still be blocked on their gates. One more signal
    // each saves them from waiting out the limit if no further round follows.
    goA.Set();
    goB.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(roundsFinished, kRounds);
    EXPECT_EQ(pairWins, kRounds);
}

}  // namespace

// The descriptor a poll() can watch: readable exactly while the event is set, whichever
// way it changes, for every copy of the handle.
TEST(EventDescriptorTest, ReadableExactlyWhileTheEventIsSet)
{
    const auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout makes this a pure look at the descriptor: it neither blocks nor reads, so
        // asking repeatedly doesn't change the state.
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    };
    Event manual(Event::Reset::Manual, true);
    // The event was set before its descriptor was first asked for, so the descriptor has to pick
    // up the existing state and not only later changes.
    const int fd = manual.Descriptor();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(readable(fd)) << "made while set";
    Event copy = manual;
    EXPECT_EQ(copy.Descriptor(), fd);
    manual.ResetEvent();
    EXPECT_FALSE(readable(fd));
    copy.Set();
    EXPECT_TRUE(readable(fd));
    manual.Set();  // set twice: one reset still clears it
    manual.ResetEvent();
    EXPECT_FALSE(readable(fd));
    manual.Pulse();
    EXPECT_FALSE(readable(fd)) << "a pulse leaves it reset";

    Event automatic(Event::Reset::Auto, false);
    const int afd = automatic.Descriptor();
    EXPECT_FALSE(readable(afd));
    automatic.Set();
    EXPECT_TRUE(readable(afd));
    EXPECT_EQ(automatic.Wait(0), WaitResult::Signalled);
    EXPECT_FALSE(readable(afd)) << "the wait that takes it clears it";
    automatic.Set();
    // A WaitAll on a single event takes the signal too, and must clear the descriptor just as Wait
    // does.
    EXPECT_EQ(Event::WaitAll({automatic}, 0), true);
    EXPECT_FALSE(readable(afd));
}

TEST(EventDescriptorTest, WakesAPollOfAnotherThread)
{
    Event event(Event::Reset::Manual, false);
    pollfd p{event.Descriptor(), POLLIN, 0};
    std::thread setter([&event] {
        // Gives the main thread time to block in poll. The result doesn't depend on it: a manual
        // event stays set, so a poll that starts late returns at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_EQ(::poll(&p, 1, -1), 1);
    setter.join();
}
