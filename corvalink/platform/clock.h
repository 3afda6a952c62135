// Steady clocks for every time-out and interval.
#pragma once

#include <cstdint>

namespace corva {

uint64_t SteadyMilliseconds();
uint64_t SteadyMicroseconds();

}  // namespace corva
