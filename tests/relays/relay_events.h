// Active schedule events for the relay tests, written in one line.
#pragma once

#include <cstdint>

#include "trawlmark/relays/relayschedule.h"

namespace relaytest {

// Builds count and UTC schedule events in a single call, already marked active, so a test spells
// out only the fields it cares about. Fields left out fall back to zero, the direction to '+' and
// the action to on.
inline relays::CountEvent CountAt(uint16_t day, uint8_t hour, uint8_t minute = 0, uint8_t second = 0,
                                  uint8_t tenths = 0, uint8_t direction = '+', uint8_t action = relays::kActionOn)
{
    relays::CountEvent e;
    e.action = action;
    e.active = 1;
    e.direction = direction;
    e.day = day;
    e.hour = hour;
    e.minute = minute;
    e.second = second;
    e.tenths = tenths;
    return e;
}

// The fraction is given in microseconds, so 250 ms is 250000.
inline relays::UtcEvent UtcAt(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute = 0,
                              uint8_t second = 0, uint32_t microseconds = 0, uint8_t action = relays::kActionOn)
{
    relays::UtcEvent e;
    e.action = action;
    e.active = 1;
    e.year = year;
    e.month = month;
    e.day = day;
    e.hour = hour;
    e.minute = minute;
    e.second = second;
    e.microseconds = microseconds;
    return e;
}

}  // namespace relaytest
