// Helpers of the master-clock object tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/platform/event.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"

namespace tzk_test {

using Bytes = std::vector<uint8_t>;

// `n` bytes that differ from their neighbours and from zero.
inline Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(((i * 31u + seed) % 251u) + 1u);
    return b;
}

inline corva::ConstByteSpan Span(const Bytes& b)
{
    return corva::ConstByteSpan(b.data(), b.size());
}

// An event registered as a waiter of `key` in the device's reply waiters.
inline corva::Event Waiter(CTzk1000NetAppliance& device, uint16_t key)
{
    corva::Event event(corva::Event::Reset::Manual, false);
    EXPECT_EQ(AddReplyWaiter(device.ReplyWaiters[key], event), 0);
    return event;
}

inline void SetFirmware(CNetAppliance& device, uint8_t major, uint8_t minor, uint8_t patch)
{
    device.FirmwareVersion = {major, minor, patch};
}

}  // namespace tzk_test
