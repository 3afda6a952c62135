// Timed mutexes on std::mutex + std::condition_variable (ThreadSanitizer can follow
// these, unlike std::timed_mutex::try_lock_for), and the logged timed lock that every
// library wait goes through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace corva {

// A non-recursive mutex with a bounded wait. Meets Lockable and TimedLockable.
class TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);
    template <class Rep, class Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> d)
    {
        return try_lock_for(std::chrono::ceil<std::chrono::milliseconds>(d));
    }
    void unlock();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool locked_ = false;
};

// The same, re-entrant for its owning thread (the owner may lock it again and must
// unlock as often).
class RecursiveTimedMutex {
public:
    RecursiveTimedMutex() = default;
    RecursiveTimedMutex(const RecursiveTimedMutex&) = delete;
    RecursiveTimedMutex& operator=(const RecursiveTimedMutex&) = delete;

    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);
    template <class Rep, class Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> d)
    {
        return try_lock_for(std::chrono::ceil<std::chrono::milliseconds>(d));
    }
    void unlock();
    bool owned_by_this_thread() const;
    // Whether another thread waits for it now (in lock or try_lock_for). A thread that
    // takes it again and again with a zero wait checks this first and stands back: the
    // mutex hands itself to no waiter in particular, so such a thread could keep winning
    // it until the waiter's time runs out.
    bool awaited() const { return waiting_.load(std::memory_order_relaxed) != 0; }

private:
    // Counts the calling thread among the waiters while `wait` runs (m_ held).
    template <class Wait>
    bool AsWaiter(Wait wait);

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    unsigned depth_ = 0;
    std::atomic<unsigned> waiting_{0};
};

// Takes `mutex` within `timeoutMs` (0 = one try, no wait). When the wait fails it
// logs `failureFormat` (one %s) with `caller`, e.g.
//   TimedLock lock(CV_InterfaceListMutex, 2000,
//                  "%s - unexpected failure to obtain global interface list mutex", "CV_Init");
//   if (!lock) return -10;
template <class Mutex>
class TimedLock {
public:
    TimedLock(Mutex& mutex, uint32_t timeoutMs, const char* failureFormat, const char* caller);
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;
    ~TimedLock() { unlock(); }

    explicit operator bool() const { return owned_; }
    bool owns_lock() const { return owned_; }
    void unlock()
    {
        if (owned_) {
            mutex_.unlock();
            owned_ = false;
        }
    }

private:
    Mutex& mutex_;
    bool owned_ = false;
};

// Writes the failed-wait line to the debug log.
void LogLockFailure(const char* failureFormat, const char* caller);

template <class Mutex>
TimedLock<Mutex>::TimedLock(Mutex& mutex, uint32_t timeoutMs, const char* failureFormat, const char* caller)
    : mutex_(mutex)
{
    owned_ = timeoutMs == 0 ? mutex_.try_lock() : mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
    if (!owned_ && failureFormat) LogLockFailure(failureFormat, caller);
}

}  // namespace corva
