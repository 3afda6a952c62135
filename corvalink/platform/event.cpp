#include "corvalink/platform/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// How the waits work. Every event's state is guarded by one process-wide lock; a
// thread that has to wait registers a waiter record with each event it waits on and
// sleeps on the record's own condition variable. Whoever sets an event goes through
// that event's waiters in arrival order and hands the event over to each waiter it now
// satisfies (taking auto-reset events for it) before it lets go of the lock. So:
// - a wait on several events never polls;
// - no wake-up is lost: a waiter checks the events and registers under the lock that
//   every Set takes, and it is told by having its result filled in, not by a bare notify;
// - an auto-reset event is taken by exactly one waiter, and a wait for all events
//   takes its auto-reset events together, only at a moment when all are set.
// Invariant: a registered waiter is never satisfiable, since every change of an event
// to set passes over that event's waiters at once.

namespace corva {

// A waiter record, named in Event::State, so not file-local (a member's type may not be).
enum class EventWaitMode { Any, All };

struct EventWaiter {
    EventWaitMode mode;
    std::vector<Event::State*> events;
    int result = -1;  // -1 while waiting; the event index (any) or 0 (all) once satisfied
    std::condition_variable cv;
};

namespace {

std::mutex g_eventLock;

}  // namespace

struct Event::State {
    State(Reset r, bool initiallySet) : reset(r), set(initiallySet) {}
    ~State()
    {
        if (fd >= 0) ::close(fd);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const Reset reset;
    bool set;
    std::vector<EventWaiter*> waiters;  // in arrival order
    int fd = -1;                   // Descriptor(): readable while `set`
    bool fdReadable = false;
};

namespace {

// All of the following run with g_eventLock held.

// Makes the event's descriptor (when it has one) readable exactly while it is set.
void SyncDescriptor(Event::State* s)
{
    if (s->fd < 0 || s->fdReadable == s->set) return;
    uint64_t value = 1;
    const ssize_t n = s->set ? ::write(s->fd, &value, sizeof value) : ::read(s->fd, &value, sizeof value);
    if (n == static_cast<ssize_t>(sizeof value)) s->fdReadable = s->set;
}

// Takes what `events` offer a waiter of `mode` right now: the lowest index of a set
// event (any) or 0 when all are set (all), resetting the auto-reset events taken;
// -1 when the wait is not satisfied.
int TryTake(const std::vector<Event::State*>& events, EventWaitMode mode)
{
    if (mode == EventWaitMode::Any) {
        for (size_t i = 0; i < events.size(); ++i) {
            Event::State* s = events[i];
            if (!s->set) continue;
            if (s->reset == Event::Reset::Auto) {
                s->set = false;
                SyncDescriptor(s);
            }
            return static_cast<int>(i);
        }
        return -1;
    }
    for (const Event::State* s : events) {
        if (!s->set) return -1;
    }
    for (Event::State* s : events) {
        if (s->reset == Event::Reset::Auto) {
            s->set = false;
            SyncDescriptor(s);
        }
    }
    return 0;
}

void Register(EventWaiter& w)
{
    for (Event::State* s : w.events) {
        if (std::find(s->waiters.begin(), s->waiters.end(), &w) == s->waiters.end()) s->waiters.push_back(&w);
    }
}

void Unregister(EventWaiter& w)
{
    for (Event::State* s : w.events) std::erase(s->waiters, &w);
}

// `s` has just become set: satisfy its waiters in arrival order for as long as it
// stays set (an auto-reset event stops at the first waiter that takes it).
void Release(Event::State* s)
{
    size_t i = 0;
    while (s->set && i < s->waiters.size()) {
        EventWaiter* w = s->waiters[i];
        const int result = TryTake(w->events, w->mode);
        if (result < 0) {
            ++i;
            continue;
        }
        Unregister(*w);  // removes it from s->waiters too: i now names the next one
        w->result = result;
        // Notified with the lock held: the waiter cannot return (and destroy its
        // record) before this thread has let go of the lock.
        w->cv.notify_one();
    }
}

int WaitOn(std::vector<Event::State*> events, EventWaitMode mode, uint32_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(g_eventLock);
    const int taken = TryTake(events, mode);
    if (taken >= 0 || timeoutMs == 0) return taken;

    EventWaiter w{mode, std::move(events)};
    Register(w);
    const auto satisfied = [&w] { return w.result >= 0; };
    if (timeoutMs == kInfinite) {
        w.cv.wait(lock, satisfied);
    } else {
        w.cv.wait_until(lock, deadline, satisfied);
    }
    if (w.result < 0) Unregister(w);
    return w.result;
}

}  // namespace

Event::Event(Reset reset, bool initiallySet)
    : state_(std::make_shared<State>(reset, initiallySet))
{
}

void Event::Set()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    if (state_->set) return;
    state_->set = true;
    Release(state_.get());
    SyncDescriptor(state_.get());
}

void Event::ResetEvent()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    state_->set = false;
    SyncDescriptor(state_.get());
}

void Event::Pulse()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    state_->set = true;
    Release(state_.get());
    state_->set = false;
    SyncDescriptor(state_.get());
}

int Event::Descriptor()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    if (state_->fd < 0) {
        state_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        state_->fdReadable = false;
        SyncDescriptor(state_.get());
    }
    return state_->fd;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    return state_->set;
}

size_t Event::WaiterCount() const
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    return state_->waiters.size();
}

WaitResult Event::Wait(uint32_t timeoutMs) const
{
    // The copy keeps the state alive for the wait even if this handle goes away.
    const std::shared_ptr<State> keep = state_;
    return WaitOn({keep.get()}, EventWaitMode::Any, timeoutMs) >= 0 ? WaitResult::Signalled : WaitResult::Timeout;
}

int Event::WaitAny(const std::vector<Event>& events, uint32_t timeoutMs)
{
    if (events.empty()) return -1;
    const std::vector<Event> keep(events);
    std::vector<State*> states;
    states.reserve(keep.size());
    for (const Event& e : keep) states.push_back(e.state_.get());
    return WaitOn(std::move(states), EventWaitMode::Any, timeoutMs);
}

bool Event::WaitAll(const std::vector<Event>& events, uint32_t timeoutMs)
{
    if (events.empty()) return false;
    const std::vector<Event> keep(events);
    std::vector<State*> states;
    states.reserve(keep.size());
    for (const Event& e : keep) states.push_back(e.state_.get());
    return WaitOn(std::move(states), EventWaitMode::All, timeoutMs) >= 0;
}

}  // namespace corva
