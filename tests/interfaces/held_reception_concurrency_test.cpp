// The hand-over of held datagrams, with every thread the programs run around it: the
// socket reader fills the queues of sockets the system granted a small buffer, the reply
// loop takes from them, a device sends to them, and the user-interface thread sends on the
// same sockets while interface records come and go under the interface-list mutex (a USB
// adapter plugged in and out).
#include <poll.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

namespace {

// The queue alone between its two threads, as the reader thread and the reply thread use
// it: bursts that empty the queue (so that it starts again at the ring's start), bursts
// that outrun the taker (so that it wraps and waits for room), warming in between, every
// datagram checked for its number and bytes on the taking side.
TEST(HeldReceptionConcurrency, QueueHandOverAcrossRestartsWrapsAndWarming)
{
    constexpr uint32_t kLoopback = 0x7F000001u;
    constexpr uint32_t kDatagrams = 40000;
    constexpr size_t kLength = 333;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    corva::UdpSocket in;
    corva::UdpSocket out;
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(in.SetReceiveBuffer(4u << 20));
    ASSERT_TRUE(in.Bind(kLoopback, 0));
    ASSERT_TRUE(out.Open());
    corva::HeldDatagrams queue(2u << 20, wake);  // small, so that it fills and wraps

    std::atomic<bool> failed{false};
    std::atomic<uint32_t> put{0};
    std::thread reader([&] {
        corva::DatagramBatch batch(corva::SocketReader::kBatch, corva::SocketReader::kLongestDatagram);
        while (put.load() < kDatagrams && !failed.load()) {
            size_t pages = 4;
            queue.Warm(pages);
            if (queue.FullWakingLater()) {
                pollfd p{wake, POLLIN, 0};
                ::poll(&p, 1, 100);
                uint64_t count = 0;
                (void)!::read(wake, &count, sizeof count);
                continue;
            }
            if (in.WaitReadable(20) <= 0 || in.ReceiveBatch(batch) <= 0)
                continue;
            queue.Put(batch);
            put += static_cast<uint32_t>(batch.Count());  // the reader's alone; read by the sender
        }
    });
    std::thread taker([&] {
        corva::DatagramBatch batch(corva::SocketReader::kBatch, corva::SocketReader::kLongestDatagram);
        uint32_t next = 0;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (next < kDatagrams && !failed.load() && Clock::now() < until) {
            pollfd p{queue.Descriptor(), POLLIN, 0};
            ::poll(&p, 1, 20);
            const size_t n = queue.Take(batch);
            for (size_t i = 0; i < n; ++i, ++next) {
                uint32_t number = 0;
                std::memcpy(&number, batch.Data(i), sizeof number);
                if (batch.Length(i) != kLength || number != next ||
                    batch.Data(i)[kLength - 1] != static_cast<uint8_t>(next * 7u)) {
                    ADD_FAILURE() << "datagram " << next << " came out as " << number << ", " << batch.Length(i)
                                  << " bytes";
                    failed.store(true);
                    return;
                }
            }
            // Now and then the taker falls behind (preempted, or busy processing).
            if (next % 5000 < 64)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_EQ(next, kDatagrams);
    });
    std::vector<uint8_t> bytes(kLength);
    for (uint32_t sent = 0; sent < kDatagrams && !failed.load(); ++sent) {
        std::memcpy(bytes.data(), &sent, sizeof sent);
        bytes[kLength - 1] = static_cast<uint8_t>(sent * 7u);
        // Within the socket's own buffer (a stock one): the queue is what is tested here.
        while (sent - put.load() > 100 && !failed.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(out.SendTo(bytes.data(), bytes.size(), kLoopback, in.LocalPort()), static_cast<int>(kLength));
        if (sent % 4000 == 3999)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a pause between bursts
    }
    taker.join();
    failed.store(true);  // the reader's loop ends
    reader.join();
    ::close(wake);
}

}  // namespace
