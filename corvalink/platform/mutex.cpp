#include "corvalink/platform/mutex.h"

#include "corvalink/debuglog.h"

namespace corva {

namespace {

using Clock = std::chrono::steady_clock;

// The point `timeout` from now. Very long waits are capped at ten years, so that a
// caller passing a huge duration cannot overflow the clock's nanosecond count.
Clock::time_point DeadlineAfter(std::chrono::milliseconds timeout)
{
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 10);
    return Clock::now() + (timeout < kLongest ? timeout : kLongest);
}

}  // namespace

// TimedMutex. Every notify happens with m_ held: the thread that unlocks must not
// touch the object once another thread can have taken it (and perhaps destroyed it).

void TimedMutex::lock()
{
    std::unique_lock<std::mutex> guard(m_);
    cv_.wait(guard, [this] { return !locked_; });
    locked_ = true;
}

bool TimedMutex::try_lock()
{
    std::lock_guard<std::mutex> guard(m_);
    if (locked_) return false;
    locked_ = true;
    return true;
}

bool TimedMutex::try_lock_for(std::chrono::milliseconds timeout)
{
    if (timeout <= std::chrono::milliseconds::zero()) return try_lock();
    const auto deadline = DeadlineAfter(timeout);
    std::unique_lock<std::mutex> guard(m_);
    if (!cv_.wait_until(guard, deadline, [this] { return !locked_; })) return false;
    locked_ = true;
    return true;
}

void TimedMutex::unlock()
{
    std::lock_guard<std::mutex> guard(m_);
    locked_ = false;
    cv_.notify_one();
}

// RecursiveTimedMutex.

template <class Wait>
bool RecursiveTimedMutex::AsWaiter(Wait wait)
{
    if (depth_ == 0) return true;
    waiting_.fetch_add(1, std::memory_order_relaxed);
    const bool free = wait();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    return free;
}

void RecursiveTimedMutex::lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    AsWaiter([&] {
        cv_.wait(guard, [this] { return depth_ == 0; });
        return true;
    });
    owner_ = self;
    depth_ = 1;
}

bool RecursiveTimedMutex::try_lock()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_);
    if (depth_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++depth_;
    return true;
}

bool RecursiveTimedMutex::try_lock_for(std::chrono::milliseconds timeout)
{
    if (timeout <= std::chrono::milliseconds::zero()) return try_lock();
    const auto self = std::this_thread::get_id();
    const auto deadline = DeadlineAfter(timeout);
    std::unique_lock<std::mutex> guard(m_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    if (!AsWaiter([&] { return cv_.wait_until(guard, deadline, [this] { return depth_ == 0; }); })) return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

void RecursiveTimedMutex::unlock()
{
    std::lock_guard<std::mutex> guard(m_);
    // Unlocking a mutex this thread does not hold is a caller's fault; it must not
    // release another thread's ownership, so it is ignored.
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        cv_.notify_one();
    }
}

bool RecursiveTimedMutex::owned_by_this_thread() const
{
    std::lock_guard<std::mutex> guard(m_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void LogLockFailure(const char* failureFormat, const char* caller)
{
    if (!failureFormat) return;
    Debug_Printf(failureFormat, caller ? caller : "");
}

}  // namespace corva
