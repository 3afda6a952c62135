// Manual- and auto-reset events with bounded waits on one or several of them.
// An Event is a cheap handle: copies share the same underlying event (the way a
// duplicated handle does), so a waiter can hold a copy of the caller's event.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corva {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signalled, Timeout };

class Event {
public:
    enum class Reset { Manual, Auto };

    // A fresh event, not set.
    explicit Event(Reset reset = Reset::Manual, bool initiallySet = false);
    // Copies share the event. There is deliberately no move: a moved-from handle
    // would be empty, so a move copies and both handles stay usable.
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    void Set();
    void ResetEvent();
    // Wakes every current waiter (manual reset) or one waiter (auto reset) and leaves
    // the event not set.
    void Pulse();
    bool IsSet() const;

    // A descriptor that polls readable exactly while the event is set, made on first use
    // and shared by every copy of the handle (-1 when the system refuses one). For a
    // thread that sleeps in poll() on sockets and must also wake for this event.
    int Descriptor();

    // Waits up to `timeoutMs` (kInfinite: without limit). An auto-reset event is
    // reset by the wait that takes it.
    WaitResult Wait(uint32_t timeoutMs) const;

    // Wait for any one of `events`: returns its index (the lowest when several are
    // set; an auto-reset one is reset), or -1 on time-out. An empty list gives -1 at once.
    static int WaitAny(const std::vector<Event>& events, uint32_t timeoutMs);
    // Wait until all of `events` are set at the same time: true, or false on time-out.
    // Auto-reset events are reset together, only once all are set. An empty list has
    // nothing to wait for and gives false at once.
    static bool WaitAll(const std::vector<Event>& events, uint32_t timeoutMs);

    // How many waits are blocked on this event right now (diagnostics; lets a test
    // know its waiters are in place before it signals).
    size_t WaiterCount() const;

    bool SameAs(const Event& other) const { return state_ == other.state_; }

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corva
