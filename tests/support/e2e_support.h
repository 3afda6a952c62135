// Helpers of the end-to-end tests that run inside the private test network
// (tests/e2e/netns.sh): its environment, the simulators on its LANs, the host's
// interfaces and the receive pass.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "devsim_client.h"

namespace e2e {

inline std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// True inside the private test network, with the simulators running.
inline bool InNetwork()
{
    return !Env("QV_E2E_DIR").empty() && !Env("QV_SIM_A").empty();
}

// Connects to the simulators of LANs a, b and c and runs each "add" line on the
// simulator of its LAN ('a', 'b' or 'c').
inline void AddSimDevices(const std::vector<std::pair<char, std::string>>& lines)
{
    devsim::Client sims[3];
    ASSERT_TRUE(sims[0].Connect(std::getenv("QV_SIM_A")));
    ASSERT_TRUE(sims[1].Connect(std::getenv("QV_SIM_B")));
    ASSERT_TRUE(sims[2].Connect(std::getenv("QV_SIM_C")));
    for (const auto& [lan, line] : lines) {
        const std::string r = sims[lan - 'a'].Command(line);
        ASSERT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
    }
}

// The host's interface record of that name, or null.
inline CNetInterface* FindInterface(const std::string& name)
{
    for (const auto& r : CV_InterfaceList)
        if (r->name == name)
            return r.get();
    return nullptr;
}

// Runs the receive pass until `done` holds or `limit` is up; whether `done` held.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        CV_PollInterfaces();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        CV_WaitForTraffic(10);
    }
}

// Receives like the reply thread until `enough` holds or `limit` is up, then for
// `settle` longer to catch anything that should not have come.
inline void PumpAndSettle(const std::function<bool()>& enough, std::chrono::milliseconds limit,
                          std::chrono::milliseconds settle)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        CV_WaitForTraffic(10);
        CV_PollInterfaces();
    }
    const auto end = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < end) {
        CV_WaitForTraffic(10);
        CV_PollInterfaces();
    }
}

}  // namespace e2e
