// Small helpers of the platform tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace platform_test {

// Generous bound for anything that should happen "soon": a loaded 2-core machine
// (or ThreadSanitizer) may be slow, but a correct implementation never gets close.
constexpr uint32_t kSoonMs = 10000;

// Polls `condition` until it holds or `limitMs` passed; true when it holds.
inline bool Eventually(const std::function<bool()>& condition, uint32_t limitMs = kSoonMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Milliseconds that `f` took.
inline long long MillisecondsOf(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace platform_test
