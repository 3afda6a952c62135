// Helpers of the discovery-worker tests: interface records without sockets, a
// thread-safe recorder of every copy the senders hand out (nothing leaves the process),
// a recorder of the workers' waits, and a temporary list folder.
#pragma once

#include <stdlib.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "corvalink/packets.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/senders.h"
#include "corvalink/workers.h"
#include "log_capture.h"

namespace workers_test {

namespace fs = std::filesystem;

// Network order, as the lists keep addresses.
inline uint32_t Net(const char* text)
{
    // A text that does not parse fails the test but does not end it: the ASSERT macros return
    // void, so a helper with a result has to use EXPECT.
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

// The inverse of Net: takes a network-order address and gives dotted text, so a failed comparison
// shows addresses instead of integers.
inline std::string NetText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Owns one uniquely named folder for the length of a scope. The destructor removes it with
// everything the lists saved in it, so keep it alive until the last reload from that folder.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the unique name over the six X characters in place, so the pattern must
        // be a mutable string, and path_ can be taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "workers_test.XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path_ = pattern;
    }
    ~TempFolder()
    {
        // The overload with an error code does not throw for file system errors, as a destructor
        // must not.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Polls `condition` until it holds or `limit` has passed.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is asked once more after the deadline, so a change during the last sleep
        // still counts as success.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Fixture that puts the process-wide state of the discovery code (exit event, interface list, send
// and wait hooks, default resolver) into a known condition and restores it afterwards. The hooks
// write into this object, so no worker may outlive TearDown.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        // A stop event left set by an earlier test would end the workers at their first wait.
        CV_ExitEvent.ResetEvent();
        CV_InterfaceList.clear();
        // The order of these three calls is the order in which the copies are expected in the
        // timeline.
        Network("ethA", "192.0.2.1", "255.255.255.0");
        Network("ethB", "198.51.100.1", "255.255.255.0");
        Port("usb0", true);
        // Nothing here is ever resolved on the network.
        CIPHostList::SetDefaultResolver([](const std::string&) { return std::optional<uint32_t>(); });
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            std::string text = (c.intf ? c.intf->name : std::string("?")) + (c.tarnholm ? " newer" : " standard");
            switch (c.path) {
            case CV_PATH_UNICAST: text += " unicast"; break;
            case CV_PATH_BROADCAST: text += " broadcast"; break;
            case CV_PATH_MULTICAST: text += " multicast"; break;
            case CV_PATH_FRAME: text += " frame"; break;
            }
            // Frame copies carry no address or port in the timeline; their line ends at "frame",
            // as in "usb0 newer frame".
            if (c.path != CV_PATH_FRAME)
                text += " " + corva::AddressToText(c.destination) + ":" + std::to_string(c.port);
            std::lock_guard lock(mutex_);
            timeline_.push_back(text);
            copies_.emplace_back(c.bytes.begin(), c.bytes.end());
            // Reports the full length, as a send that took every byte would.
            return static_cast<int>(c.bytes.size());
        };
    }

    void TearDown() override
    {
        // Ends whatever a failed test left running before its records go.
        CV_ExitEvent.Set();
        // The join must come before the hooks are cleared and the interface list is emptied,
        // because a running worker still uses them.
        workers_.JoinAll();
        CV_DiscoveryWaitInterceptor = nullptr;
        CV_SendCopyInterceptor = nullptr;
        CIPHostList::SetDefaultResolver(nullptr);
        CV_InterfaceList.clear();
        CV_ExitEvent.ResetEvent();
    }

    // Adds an enabled interface that is up and has an address. The list owns the record through a
    // unique_ptr, so the returned pointer stays valid while the list grows, until the entry is
    // removed.
    CNetInterface* Network(const std::string& name, const char* address, const char* netmask)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = name;
        EXPECT_TRUE(corva::TextToAddress(address, r->address));
        EXPECT_TRUE(corva::TextToAddress(netmask, r->netmask));
        r->hasAddress = true;
        r->down = false;
        r->up = true;
        r->enabled = true;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }
    // Adds an enabled port without an address, either USB or serial. Its copies are expected as
    // frames, and the list workers' unicast probes do not go to it.
    CNetInterface* Port(const std::string& name, bool usb)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = name;
        r->isUSB = usb;
        r->isSerial = !usb;
        r->down = false;
        r->up = true;
        r->enabled = true;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }

    // Records the waits in the timeline ("wait 20") with the record's count at that
    // moment; answers "stop event set" at wait number `stopAt` (1-based; 0: never).
    void RecordWaits(uint32_t stopAt = 0)
    {
        // The wait is recorded before the answer is worked out, so the wait that stops a worker is
        // in the timeline too. The numbering runs over the whole test, across several runs and
        // workers, and only the one wait whose number equals stopAt answers true.
        CV_DiscoveryWaitInterceptor = [this, stopAt](const DiscoveryWorker& record, uint32_t ms) {
            std::lock_guard lock(mutex_);
            timeline_.push_back("wait " + std::to_string(ms));
            countAtWait_.push_back(record.count);
            return stopAt != 0 && countAtWait_.size() == stopAt;
        };
    }

    // Returns a copy made under the lock, so that a test can look at it while workers are still
    // adding lines.
    std::vector<std::string> Timeline()
    {
        std::lock_guard lock(mutex_);
        return timeline_;
    }
    size_t CopyCount()
    {
        std::lock_guard lock(mutex_);
        return copies_.size();
    }

    // The copies of one probe to `target` on both network interfaces, then its wait.
    static std::vector<std::string> ProbeOf(const std::string& target, uint32_t waitMs = CV_LIST_WORKER_INTERVAL_MS)
    {
        std::vector<std::string> out;
        for (const char* kind : {" standard unicast ", " newer unicast "})
            for (const char* intf : {"ethA", "ethB"})
                out.push_back(std::string(intf) + kind + target + (kind[1] == 's' ? ":6163" : ":6310"));
        if (waitMs)
            out.push_back("wait " + std::to_string(waitMs));
        return out;
    }
    static std::vector<std::string> ProbesOf(const std::vector<std::string>& targets)
    {
        std::vector<std::string> out;
        for (const std::string& t : targets)
            for (std::string& line : ProbeOf(t))
                out.push_back(std::move(line));
        return out;
    }

    // Declared before the records, so it is destroyed after them. Threads therefore have to be
    // joined in TearDown and not left to this member's destructor.
    DiscoveryWorkers workers_;
    // Guards the three vectors below, which the hooks fill from worker threads.
    std::mutex mutex_;
    std::vector<std::string> timeline_;
    std::vector<std::vector<uint8_t>> copies_;
    std::vector<uint32_t> countAtWait_;
};

}  // namespace workers_test
