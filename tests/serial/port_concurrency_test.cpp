// Ports used from three threads at once, as the programs do: the reply thread polls
// the port records, a sender writes frames to them, and the user-interface thread
// handles arrivals and removals of the same port meanwhile.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <poll.h>

#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/usbports.h"
#include "serial_test_support.h"

namespace {

TEST(PortConcurrency, ReplyThreadSenderAndArrivalsShareThePort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::atomic<int> sent{0};

    // The device: answers every frame it gets with one of its own.
    std::thread device([&] {
        std::string seen;
        while (!stop) {
            pollfd p{pty.master(), POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
            if (n <= 0)
                continue;  // nobody has the port open just now
            seen.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = seen.find("-]")) != std::string::npos) {
                seen.erase(0, end + 2);
                pty.Write("[-C0FFEE-]");
            }
        }
    });

    std::thread reply([&] {
        while (!stop) {
            {
                corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 0, nullptr, nullptr);
                if (list) {
                    for (auto& record : CV_InterfaceList) {
                        if (!record->enabled || !record->up || record->defunct || !record->IsPort())
                            continue;
                        CV_PollPortInterface(*record, [&](CNetInterface&, size_t length, int) {
                            if (length == 3)
                                ++received;
                        });
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::thread sender([&] {
        const uint8_t request[] = {0x01, 0x02};
        while (!stop) {
            {
                corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 2000, nullptr, nullptr);
                if (list) {
                    for (auto& record : CV_InterfaceList) {
                        if (record->IsPort() && SendPkt_USB(*record, request, sizeof request) == 0)
                            ++sent;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // The user-interface thread: the port comes and goes, and is there at the end.
    for (int i = 0; i < 14; ++i) {
        CV_HandleDeviceChange("add", pty.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i % 3 == 2)
            CV_HandleDeviceChange("remove", pty.path());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    reply.join();
    sender.join();
    device.join();

    EXPECT_GT(sent.load(), 0);
    EXPECT_GT(received.load(), 0);
    std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
    int live = 0;
    for (auto& record : CV_InterfaceList) {
        if (record->enabled)
            ++live;
        Close_Serial(*record);
    }
    EXPECT_EQ(live, 1);  // every arrival replaced the record before it
    CV_InterfaceList.clear();
}

}  // namespace
