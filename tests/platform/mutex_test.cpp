/*
 * Tries the mutexes and the scoped lock against real threads: exclusion, timeouts, re-entry and
 * release. Holder supplies the contention, returning from its constructor only after its thread
 * has the mutex or a failed check has been recorded. The typed suite runs the same cases on both
 * mutex types; the tests after it cover ownership, awaited() and TimedLock. Elapsed times are
 * checked only from below, so a slow machine cannot fail those checks by taking longer.
 */
#include "corvalink/platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "corvalink/platform/event.h"
#include "test_helpers.h"

using corva::Event;
using corva::RecursiveTimedMutex;
using corva::TimedLock;
using corva::TimedMutex;
using corva::WaitResult;
using platform_test::Eventually;
using platform_test::kSoonMs;
using platform_test::MillisecondsOf;
using std::chrono::milliseconds;

namespace {

// Another thread that takes `mutex`, says so, and holds it until told to let go.
template <class Mutex>
class Holder {
public:
    // The new thread uses both events at once, and the wait in the body makes sure that the mutex
    // is taken before a test goes on to try it.
    explicit Holder(Mutex& mutex)
        : thread_([this, &mutex] {
              mutex.lock();
              held_.Set();
              EXPECT_EQ(release_.Wait(corva::kInfinite), WaitResult::Signalled);
              mutex.unlock();
          })
    {
        EXPECT_EQ(held_.Wait(kSoonMs), WaitResult::Signalled);
    }
    ~Holder() { Release(); }
    // May be called more than once: setting the event again does no harm, and the joinable check
    // skips a second join. When it returns, the thread has unlocked and ended, so the mutex is
    // free without further waiting.
    void Release()
    {
        release_.Set();
        if (thread_.joinable()) thread_.join();
    }
    // Lets go after a delay while the caller is blocked on the mutex. The extra thread only sets
    // the event; the unlock still happens on the thread that locked. Join() must follow before the
    // Holder is destroyed, because the destructor joins only thread_ and destroying a joinable
    // std::thread terminates the program.
    void ReleaseIn(milliseconds delay)
    {
        releaser_ = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            release_.Set();
        });
    }
    void Join()
    {
        if (releaser_.joinable()) releaser_.join();
        Release();
    }

private:
    // Members are built in the order of declaration, so both events have to stand above thread_,
    // which uses them as soon as it starts.
    Event held_;
    Event release_;
    std::thread thread_;
    std::thread releaser_;
};

template <class Mutex>
class TimedMutexTest : public ::testing::Test {};

using MutexTypes = ::testing::Types<TimedMutex, RecursiveTimedMutex>;
TYPED_TEST_SUITE(TimedMutexTest, MutexTypes);

TYPED_TEST(TimedMutexTest, TimedTryTimesOutWhileAnotherThreadHolds)
{
    TypeParam mutex;
    Holder<TypeParam> holder(mutex);
    EXPECT_FALSE(mutex.try_lock());
    bool got = true;
    // MillisecondsOf rounds down: a try that gave up after 119.9 ms would read as 119 and fail the
    // check below.
    const long long ms = MillisecondsOf([&] { got = mutex.try_lock_for(milliseconds(120)); });
    EXPECT_FALSE(got);
    EXPECT_GE(ms, 120);

    holder.Release();
    ASSERT_TRUE(mutex.try_lock_for(milliseconds(kSoonMs)));
    mutex.unlock();
}

TYPED_TEST(TimedMutexTest, TimedTrySucceedsWhenReleasedDuringTheWait)
{
    TypeParam mutex;
    Holder<TypeParam> holder(mutex);
    // The try has 10000 ms against a release after about 50 ms. If this thread is slow to start
    // its try, it finds the mutex already free, and the test still passes.
    holder.ReleaseIn(milliseconds(50));
    EXPECT_TRUE(mutex.try_lock_for(milliseconds(kSoonMs)));
    mutex.unlock();
    holder.Join();
}

TYPED_TEST(TimedMutexTest, NonPositiveTimeIsOneTry)
{
    TypeParam mutex;
    EXPECT_TRUE(mutex.try_lock_for(milliseconds(0)));
    mutex.unlock();
    Holder<TypeParam> holder(mutex);
    EXPECT_FALSE(mutex.try_lock_for(milliseconds(0)));
    EXPECT_FALSE(mutex.try_lock_for(milliseconds(-5)));
    EXPECT_FALSE(mutex.try_lock_for(std::chrono::microseconds(1)));  // rounded up to 1 ms, still fails
}

// Four threads update plain data under the mutex, each through every way of taking
// it. A mutex that let two in at once loses increments (and ThreadSanitizer reports
// the race in the instrumented build).
TYPED_TEST(TimedMutexTest, KeepsThreadsOut)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    TypeParam mutex;
    long long counter = 0;
    int inside = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Mixes the three ways across threads: in round 0, threads 0 to 3 take cases 0, 1,
                // 2 and 0, and every thread moves on by one case each round.
                switch ((r + t) % 3) {
                case 0: mutex.lock(); break;
                case 1: while (!mutex.try_lock()) std::this_thread::yield(); break;
                default: ASSERT_TRUE(mutex.try_lock_for(milliseconds(kSoonMs)));
                }
                // A thread that is alone here raises the count from 0 to 1. The overlap counter is
                // atomic because it has to count properly just when the mutex fails to keep
                // threads apart.
                if (++inside != 1) ++overlaps;
                ++counter;
                --inside;
                mutex.unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

TEST(RecursiveTimedMutexTest, OwnerReentersOthersWaitForTheLastUnlock)
{
    RecursiveTimedMutex mutex;
    EXPECT_FALSE(mutex.owned_by_this_thread());
    // This and the two tries below take three levels, so it needs three unlocks before another
    // thread can get in.
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_TRUE(mutex.try_lock_for(milliseconds(10)));
    EXPECT_TRUE(mutex.owned_by_this_thread());

    // Tries from a fresh thread, since a try by the owner would just re-enter. A successful try is
    // undone on that same thread, so the mutex is left as it was found.
    auto otherTries = [&](milliseconds wait) {
        bool got = false;
        bool ownedThere = true;
        std::thread other([&] {
            ownedThere = mutex.owned_by_this_thread();
            got = wait.count() == 0 ? mutex.try_lock() : mutex.try_lock_for(wait);
            if (got) mutex.unlock();
        });
        other.join();
        EXPECT_FALSE(ownedThere);
        return got;
    };

    EXPECT_FALSE(otherTries(milliseconds(0)));
    mutex.unlock();
    EXPECT_FALSE(otherTries(milliseconds(30)));
    mutex.unlock();
    EXPECT_TRUE(mutex.owned_by_this_thread());
    EXPECT_FALSE(otherTries(milliseconds(0)));
    mutex.unlock();  // the third: released
    EXPECT_FALSE(mutex.owned_by_this_thread());
    EXPECT_TRUE(otherTries(milliseconds(kSoonMs)));
}

// A thread that takes the mutex with zero waits, over and over, asks whether another
// thread waits for it: true for as long as a lock or a timed try of another thread waits,
// false once that wait has ended, taken or timed out. The owner's own re-entry and a try
// that finds it free never count.
TEST(RecursiveTimedMutexTest, AwaitedWhileAnotherThreadWaitsForIt)
{
    RecursiveTimedMutex mutex;
    EXPECT_FALSE(mutex.awaited());
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock_for(milliseconds(10)));  // re-entry: no wait
    mutex.unlock();
    EXPECT_FALSE(mutex.awaited());

    std::atomic<bool> got{false};
    std::thread locker([&] {
        mutex.lock();
        got = true;
        mutex.unlock();
    });
    // The locker needs time to start and block, so the state is polled. It cannot get further than
    // waiting until this thread unlocks, which is why `got` must still be false afterwards.
    EXPECT_TRUE(Eventually([&] { return mutex.awaited(); }));
    EXPECT_FALSE(got);
    mutex.unlock();
    locker.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(mutex.awaited());

    mutex.lock();
    // The 300 ms are also the window in which the polling below, once every millisecond or so, has
    // to see the waiter.
    std::thread timed([&] { EXPECT_FALSE(mutex.try_lock_for(milliseconds(300))); });
    EXPECT_TRUE(Eventually([&] { return mutex.awaited(); }));
    // Joined before the unlock, so that the try runs into its timeout instead of getting the
    // mutex.
    timed.join();
    EXPECT_FALSE(mutex.awaited()) << "a wait that timed out no longer counts";
    mutex.unlock();
}

TEST(RecursiveTimedMutexTest, UnlockByAThreadThatDoesNotOwnItChangesNothing)
{
    RecursiveTimedMutex mutex;
    mutex.lock();
    std::thread other([&] {
        mutex.unlock();
        // Shows from the same thread that its unlock above did not free the mutex.
        EXPECT_FALSE(mutex.try_lock());
    });
    other.join();
    EXPECT_TRUE(mutex.owned_by_this_thread());
    mutex.unlock();
    EXPECT_FALSE(mutex.owned_by_this_thread());
}

TEST(TimedLockTest, HoldsTheMutexForItsScope)
{
    TimedMutex mutex;
    {
        TimedLock<TimedMutex> lock(mutex, 2000, "%s - no lock", "HoldsTheMutexForItsScope");
        ASSERT_TRUE(lock);
        EXPECT_TRUE(lock.owns_lock());
        std::thread other([&] { EXPECT_FALSE(mutex.try_lock()); });
        other.join();
    }
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(TimedLockTest, EarlyUnlockReleasesOnce)
{
    RecursiveTimedMutex mutex;
    // Makes a double unlock visible: the lock goes from level 1 to 2, its early unlock back to 1,
    // and a second one in the destructor would reach 0 and fail the ownership check after the
    // scope.
    mutex.lock();  // owner holds one level of its own
    {
        TimedLock<RecursiveTimedMutex> lock(mutex, 0, nullptr, nullptr);
        ASSERT_TRUE(lock);
        lock.unlock();
        EXPECT_FALSE(lock.owns_lock());
    }  // the destructor must not unlock a second time
    EXPECT_TRUE(mutex.owned_by_this_thread());
    mutex.unlock();
    EXPECT_FALSE(mutex.owned_by_this_thread());
}

TEST(TimedLockTest, FailsAfterItsTimeWhileHeldElsewhere)
{
    TimedMutex mutex;
    Holder<TimedMutex> holder(mutex);
    const long long ms = MillisecondsOf([&] {
        TimedLock<TimedMutex> lock(mutex, 100, nullptr, nullptr);
        EXPECT_FALSE(lock);
    });
    EXPECT_GE(ms, 100);
    {
        TimedLock<TimedMutex> zero(mutex, 0, nullptr, nullptr);  // zero: one try
        EXPECT_FALSE(zero);
    }
    holder.Release();
    TimedLock<TimedMutex> lock(mutex, kSoonMs, nullptr, nullptr);
    EXPECT_TRUE(lock);
}

}  // namespace
