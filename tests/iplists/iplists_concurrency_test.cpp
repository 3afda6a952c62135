// A list being reloaded on one thread while another walks and reads it.
#include "corvalink/iplists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ListConcurrency, ReaderSeesWholeListsWhileAnotherThreadReloads)
{
    CIPHostList list;
    // No name has an address here, so name.invalid stays in the list as an entry without one and
    // nothing waits for the network.
    list.SetResolver([](const std::string&) -> std::optional<uint32_t> { return std::nullopt; });
    const std::string small = "10.0.0.1\n10.0.0.2\n";
    const std::string large = small + "10.0.0.3\n10.0.0.4\nname.invalid\n";
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};

    // Every state the list passes through: the reader must only ever see one of them.
    auto hosts = [](const std::vector<HostEntry>& entries) {
        std::string text;
        for (const HostEntry& e : entries)
            text += e.host + "\n";
        return text;
    };
    // Empty after Clear, each text alone, and each of them with the added host. A half-read large
    // list, such as its first three addresses, is not among them and counts as torn.
    const std::string states[] = {"", "10.0.0.9\n", small, small + "10.0.0.9\n", large, large + "10.0.0.9\n"};

    std::thread reader([&] {
        while (!stop.load()) {
            const std::string seen = hosts(list.Entries());
            if (std::find(std::begin(states), std::end(states), seen) == std::end(states))
                torn.fetch_add(1);
            HostEntry e;
            list.Rewind();
            // The writer may reload between two steps of this walk, so its length is not checked,
            // just that no entry without an address, like name.invalid, comes out as a target.
            while (list.NextTarget(e))
                if (e.address == 0)
                    torn.fetch_add(1);
            (void)list.FileText();
        }
    });
    for (int i = 0; i < 300; ++i) {
        std::istringstream in(i % 2 ? small : large);
        list.Read(in);
        if (i % 50 == 0)
            list.Clear();
        list.AddHost("10.0.0.9");
        list.Clear();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
