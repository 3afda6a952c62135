// The hand-over of held datagrams, with every thread the programs run around it: the
// socket reader fills the queues of sockets the system granted a small buffer, the reply
// loop takes from them, a device sends to them, and the user-interface thread sends on the
// same sockets while interface records come and go under the interface-list mutex (a USB
// adapter plugged in and out).
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/socket_reader.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "log_capture.h"
#include "loopback_record.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStockRmemMax = 212992;

TEST(HeldReceptionConcurrency, ReaderReplyLoopSendersAndInterfaceChangesTogether)
{
    testlog::Path();
    corva::UdpSocket::CapReceiveBuffers(kStockRmemMax);
    CV_ExitEvent.ResetEvent();
    CNetInterface* intf = nullptr;
    {
        std::lock_guard<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex);
        intf = CV_MakeInterfaceNode();
        ConfigureLoopback(*intf);
        ASSERT_EQ(intf->OpenSockets(true, false), 0);
        intf->up = intf->enabled = true;
        intf->mutex.unlock();
    }
    ASSERT_TRUE(intf->sockets[CV_SOCKET_V1_UNICAST2].Held());
    const uint16_t port = intf->sockets[CV_SOCKET_V1_UNICAST2].LocalPort();
    const int kernelFd = intf->sockets[CV_SOCKET_V1_UNICAST2].Fd();

    std::atomic<bool> stop{false};
    std::thread replies([&] {
        while (!stop) {
            CV_PollInterfaces();
            CV_WaitForTraffic(10);
        }
    });

    // The device: a few datagrams at a time, each few once the reader has taken the
    // ones before off the kernel's small buffer, so that every one is kept.
    constexpr uint32_t kSent = 2000;
    std::thread device([&] {
        corva::UdpSocket s;
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Bind(kOtherLocal, 0));
        const std::vector<uint8_t> reply = StandardReply(0x8001, 200);
        for (uint32_t i = 0; i < kSent; ++i) {
            if (i % 20 == 0) {
                pollfd p{kernelFd, POLLIN, 0};
                const auto until = Clock::now() + std::chrono::seconds(10);
                while (::poll(&p, 1, 0) == 1 && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_EQ(s.SendTo(reply.data(), reply.size(), kLoopback, port), 200);
        }
    });

    // The user-interface thread: sends on the held sockets and makes and removes records
    // of their own held sockets, each under the interface-list mutex.
    const std::vector<uint8_t> request = StandardReply(1, 60);
    for (int round = 0; round < 20; ++round) {
        {
            corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS,
                                                              nullptr, nullptr);
            ASSERT_TRUE(list);
            CNetInterface* added = CV_MakeInterfaceNode();
            ConfigureLoopback(*added);
            EXPECT_EQ(added->OpenSockets(true, false), 0);
            added->up = added->enabled = true;
            added->mutex.unlock();
            for (const auto& record : CV_InterfaceList)
                record->SendToPort(request.data(), request.size(), false, kOtherLocal, 9);
        }
        CV_WakeReplyThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS,
                                                              nullptr, nullptr);
            ASSERT_TRUE(list);
            CV_InterfaceList.pop_back();
        }
        CV_WakeReplyThread();
    }
    device.join();

    const auto until = Clock::now() + std::chrono::seconds(30);
    while (intf->unicastPackets.load() < kSent && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(intf->unicastPackets.load(), kSent);

    // The program's end: the exit event ends the reply loop and the reader; the clean-up
    // releases every socket.
    CV_ExitEvent.Set();
    stop = true;
    replies.join();
    const auto ending = Clock::now() + std::chrono::seconds(10);
    while (corva::SocketReader::Shared().Running() && Clock::now() < ending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(corva::SocketReader::Shared().Running());
    CV_ExitEvent.ResetEvent();
    EXPECT_EQ(CV_Cleanup(), 0);
    EXPECT_EQ(corva::SocketReader::Shared().HeldSockets(), 0u);
    corva::UdpSocket::CapReceiveBuffers(0);
    CV_ResetReceiveCounters();
}

}  // namespace
