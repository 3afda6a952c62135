/*
 * Reads the steady clock, which never runs backwards, as a count truncated to whole units; only
 * the difference between two readings is meaningful.
 */
#include "corvalink/platform/clock.h"

#include <chrono>

namespace corva {

namespace {

template <class Unit>
uint64_t SteadyCount()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t SteadyMilliseconds()
{
    return SteadyCount<std::chrono::milliseconds>();
}

uint64_t SteadyMicroseconds()
{
    return SteadyCount<std::chrono::microseconds>();
}

}  // namespace corva
