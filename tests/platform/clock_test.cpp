/*
 * Checks that the millisecond and microsecond clocks advance together over a 30 ms sleep and share
 * one origin.
 */
#include "corvalink/platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SteadyClockTest, AdvancesInStepInBothUnits)
{
    const uint64_t ms0 = corva::SteadyMilliseconds();
    const uint64_t us0 = corva::SteadyMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint64_t us1 = corva::SteadyMicroseconds();
    // Read last, so ms0 to ms1 encloses both microsecond readings.
    const uint64_t ms1 = corva::SteadyMilliseconds();
    EXPECT_GE(us1 - us0, 30000u);
    EXPECT_GE(ms1 - ms0, 30u);
    // Both count from the same origin.
    EXPECT_LE(us0 / 1000, ms1);
    EXPECT_GE(us1 / 1000, ms0);
}

}  // namespace
