// A network interface record on 127.0.0.1 for the receive-path tests: system-chosen ports
// on every socket, and replies of a device that another 127/8 address plays.
#pragma once

#include <net/if.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"

inline constexpr uint32_t kLoopback = 0x7F000001u;
inline constexpr uint32_t kOtherLocal = 0x7F000002u;  // another 127/8 address: "a device"

inline std::vector<uint8_t> StandardReply(uint16_t command = 0x8001, size_t length = 60)
{
    std::vector<uint8_t> p(length, 0);
    CV_StandardHeader h;
    h.command = command;
    h.familyId = 2048;
    h.deviceId = 1;
    h.mac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A};
    EXPECT_TRUE(CV_WriteStandardHeader(h, p));
    for (size_t i = CV_HEADER_LENGTH; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(i);
    return p;
}

// A loopback record with system-chosen ports on every socket.
inline void ConfigureLoopback(CNetInterface& r)
{
    r.name = "lo";
    r.description = "lo";
    r.ifindex = static_cast<int>(if_nametoindex("lo"));
    r.address = kLoopback;
    r.netmask = 0xFF000000u;
    r.hasAddress = true;
    r.down = false;
    for (CV_BindAddress& b : r.bindAddress)
        b = {kLoopback, 0};
    r.multicastInterface = kLoopback;
}
