// Waits that have to happen on the GUI thread (a pause between two sends, a look at a
// reply event) without freezing the window: paint events and timers go on, while user
// input is held back and delivered once the wait is over, so no click can start a second
// operation in the middle of the first (or, for long waits, delivered at once to a window
// that refuses what would disturb the wait).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace uikit {

// What a wait does with the person's input. Held: kept back and delivered once the wait
// is over (the default). Delivered: handled at once, for a wait that may last long (a
// server that does not answer): the window must then answer every control that would
// end or change what it waits for at once, shown unavailable or refused with the reason,
// since a click held for later would act on a state that has moved on.
enum class Input { Held, Delivered };

// Waits for the given time on the steady clock. Off the GUI thread, or without an
// application object, it is a plain sleep.
void UiWait(std::chrono::milliseconds duration, Input input = Input::Held);

// Waits until done() returns true or the time-out passes, testing done() first and then
// every `every`. Returns done()'s last answer.
bool UiWaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done,
               std::chrono::milliseconds every = std::chrono::milliseconds(10), Input input = Input::Held);

// Whether a wait of this file is holding the user's input back right now. A window opened
// from a timer meanwhile would get none of its keys or clicks until the wait is over, so
// code that may show one from a timer (a message box) waits for a moment when this is false.
bool UiWaitInProgress();

// Shows what was raised outside the person's own acts (a device's notice, the debug log's
// fault, a box from a timer or another thread): from the event loop, and never inside a
// wait that holds the input, where a box would get no key or click and the wait would
// never end. Raised during such a wait, it is shown once the outermost one is over. All
// come in the order raised, each once and one at a time (one raised while another's box
// is up follows when that box is closed). `show` runs on the GUI thread; call this there.
void ShowOutsideWait(std::function<void()> show);

// The same from any thread: queued to the GUI thread first.
void PostOutsideWait(std::function<void()> show);

// How many raised are still waiting to be shown.
size_t OutsideWaitPending();


// Takes `lock` (a std::unique_lock made with std::defer_lock) within `timeout`, the window
// running meanwhile. False when it could not be had in time.
template <class Lock>
bool UiLockWithin(Lock& lock, std::chrono::milliseconds timeout)
{
    return UiWaitFor(timeout, [&lock] { return lock.try_lock(); });
}

}  // namespace uikit
