// Change detection while a simulated master clock floods the reply thread with its whole
// configuration, again and again: the comparison holds the live object's mutex while the
// replies are stored under the same mutex. Neither side may wait for ever, and every
// round must report exactly the one section the operator edited. Under ThreadSanitizer
// nothing may race.
//
// Both sides take the mutex again and again here, which the program never does (its
// comparison runs once per action of the operator). The mutex hands itself to no waiter in
// particular, so a side that took it back at once could keep winning it, however briefly it
// held it, until the other side's bounded wait ran out (a stored reply lost, a round
// reported unchanged) on a machine busy enough to be slow in waking the waiter. So each
// side stands back while the other waits for it: each wait then lasts one hold at most.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/tzk1000.h"
#include "sim_device.h"
#include "trawlmark/clockconfig/configchange.h"

namespace {

constexpr int kFloodRounds = 300;
constexpr int kMinimumChecks = 50;
const devsim::Mac kMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x70};

TEST(ChangeDetectionUnderFlood, NoDeadlockAndNoWrongBit)
{
    ASSERT_EQ(CV_DestroyList(), 0);
    auto intf = std::make_unique<CNetInterface>();
    intf->name = "eth-flood";
    intf->address = 0xC0000201u;
    intf->netmask = 0xFFFFFF00u;
    intf->hasAddress = true;
    intf->enabled = true;
    intf->up = true;
    const corva::DatagramSource source{0xC0000270u, 6163, 0};

    devsim::Identity id;
    id.family = 2048;
    id.device = 1;
    id.mac = kMac;
    id.ip = 0xC0000270u;
    id.mask = 0xFFFFFF00u;
    id.name = "flooding clock";
    id.firmware = {5, 22, 4};
    devsim::DeviceModel model(id);
    model.burst = devsim::Burst::Full;
    const std::vector<devsim::Reply> burst = model.DiscoveryReplies();
    ASSERT_GT(burst.size(), 20u);
    const auto deliver = [&] {
        int failures = 0;
        for (const devsim::Reply& r : burst) {
            std::vector<uint8_t> copy = r.bytes;
            if (CV_ProcessReplies_Header(copy.data(), copy.size(), intf.get(), source, CV_RECEIVED_UNICAST) != 0)
                ++failures;
        }
        return failures;
    };
    ASSERT_EQ(deliver(), 0);

    std::shared_ptr<CNetAppliance> found;
    ASSERT_EQ(CV_FindDevice(kMac.data(), found, "test"), 0);
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(found);
    ASSERT_TRUE(live);
    auto working = std::make_unique<CTzk1000NetAppliance>(live->FamilyId);
    ASSERT_TRUE(working->CopyConfiguration(*live));
    ASSERT_EQ(clockconfig::IsConfigurationChanged(*working, *live), 0u);
    working->Cfg0[20] ^= 0x01;  // the daylight rule

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    const auto standBackWhileAwaited = [&] {
        while (live->Mutex.awaited())
            std::this_thread::yield();
    };
    std::thread flood([&] {
        for (int round = 0; round < kFloodRounds; ++round) {
            standBackWhileAwaited();
            failures += deliver();
        }
        done = true;
    });
    int checks = 0;
    int wrong = 0;
    while (!done || checks < kMinimumChecks) {
        standBackWhileAwaited();
        if (clockconfig::IsConfigurationChanged(*working, *live) != clockconfig::CHANGE_CFG_0)
            ++wrong;
        ++checks;
    }
    flood.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrong, 0) << "of " << checks << " checks";
    live.reset();
    found.reset();
    EXPECT_EQ(CV_DestroyList(), 0);
}

}  // namespace
