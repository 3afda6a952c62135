// Holds a mutex on another thread while a test body runs, as a sender or a window of the
// program holds it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

// Holds `mutex` on another thread while `body` runs; lets it go once `body` returns.
template <class Mutex, class Body>
void WhileHeldElsewhere(Mutex& mutex, Body body)
{
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        mutex.lock();
        held = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex.unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    body();
    done = true;
    holder.join();
}

}  // namespace testsupport
