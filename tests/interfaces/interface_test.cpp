// A network interface record on 127.0.0.1 (unicast sockets only: nothing is sent to a
// group or a broadcast address), the receive pass over it, and the library's shut-down.
#include <fcntl.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/adapters.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "case_name.h"
#include "held_elsewhere.h"
#include "log_capture.h"
#include "loopback_record.h"

namespace {

using testsupport::WhileHeldElsewhere;

std::vector<uint8_t> TarnholmReply(size_t length = 50)
{
    std::vector<uint8_t> p(length, 0);
    CV_TarnholmHeader h;
    h.command = 0x8001;
    h.mac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0B};
    EXPECT_TRUE(CV_WriteTarnholmHeader(h, p));
    return p;
}

std::vector<uint8_t> Scrambled(std::vector<uint8_t> p)
{
    ScramblePacket(p.data(), p.size());
    return p;
}

bool IsOpenFd(int fd)
{
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

class LoopbackInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        record_ = std::make_unique<CNetInterface>();
        intf_ = record_.get();
        ConfigureLoopback(*intf_);
        ASSERT_TRUE(sender_.Open());
        ASSERT_TRUE(sender_.Bind(kOtherLocal, 0));
        ASSERT_TRUE(ownSender_.Open());
        ASSERT_TRUE(ownSender_.Bind(kLoopback, 0));
    }
    void TearDown() override
    {
        CV_ReceivedPacketObserver = nullptr;
        CV_InterfaceList.clear();
        CV_DropUnprocessedDatagrams();
        CV_ResetReceiveCounters();
    }

    void SendToSocket(corva::UdpSocket& from, CV_SocketIndex socket, const std::vector<uint8_t>& bytes)
    {
        const uint16_t port = intf_->sockets[socket].LocalPort();
        ASSERT_NE(port, 0);
        ASSERT_EQ(from.SendTo(bytes.data(), bytes.size(), kLoopback, port), static_cast<int>(bytes.size()));
    }

    // Every datagram handed on is counted in `processed` and takes a millisecond to process.
    template <class Count>
    static void ProcessSlowly(Count& processed)
    {
        CV_ReceivedPacketObserver = [&processed](const uint8_t*, size_t, CNetInterface*,
                                                 const corva::DatagramSource&, int, int) {
            ++processed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }

    // Sends `count` copies of `reply` to the first-generation unicast socket of the listed
    // record and runs one pass once they wait.
    void OnePassOverABurst(const std::vector<uint8_t>& reply, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            SendToSocket(sender_, CV_SOCKET_V1_UNICAST, reply);
        ASSERT_GT(CV_WaitForTraffic(5000), 0);
        CV_PollInterfaces();
    }

    // Hands the record to the interface list, enabled and up, as CV_Init leaves it.
    void List()
    {
        intf_->up = true;
        intf_->enabled = true;
        CV_InterfaceList.push_back(std::move(record_));
    }

    std::unique_ptr<CNetInterface> record_;
    CNetInterface* intf_ = nullptr;
    corva::UdpSocket sender_;
    corva::UdpSocket ownSender_;
};

TEST_F(LoopbackInterface, NoAddressOpensNothing)
{
    intf_->hasAddress = false;
    EXPECT_EQ(intf_->OpenSockets(true, true), -1);
    EXPECT_EQ(intf_->OpenTarnholmSockets(true, true), -1);
    EXPECT_FALSE(intf_->SocketsOpen());
}

TEST_F(LoopbackInterface, UnicastOnlyOpensTheUnicastSockets)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    ASSERT_EQ(intf_->OpenTarnholmSockets(true, false), 0);
    EXPECT_TRUE(intf_->sockets[CV_SOCKET_V1_UNICAST].IsOpen());
    EXPECT_TRUE(intf_->sockets[CV_SOCKET_V1_UNICAST2].IsOpen());
    EXPECT_TRUE(intf_->sockets[CV_SOCKET_TRH_UNICAST].IsOpen());
    EXPECT_FALSE(intf_->sockets[CV_SOCKET_V1_MULTICAST].IsOpen());
    EXPECT_FALSE(intf_->sockets[CV_SOCKET_V1_MULTICAST2].IsOpen());
    EXPECT_FALSE(intf_->sockets[CV_SOCKET_TRH_MULTICAST].IsOpen());
    EXPECT_TRUE(intf_->v1UnicastEnabled);
    EXPECT_FALSE(intf_->v1MulticastEnabled);
    // The unicast sockets are bound to the interface's own address.
    EXPECT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].LocalAddress(), kLoopback);
    EXPECT_GT(intf_->receiveBufferGranted[CV_SOCKET_V1_UNICAST], 0u);
}

TEST_F(LoopbackInterface, MulticastOffMeansUnicastSendsOnlyAndViceVersa)
{
    ASSERT_EQ(intf_->OpenSockets(false, false), 0);
    intf_->up = true;
    const std::vector<uint8_t> p = StandardReply(1);
    // Up, but the unicast socket was not asked for.
    EXPECT_EQ(intf_->SendTo(p.data(), p.size(), kOtherLocal, false), -1);
    EXPECT_NE(intf_->lastSocketError, 0u);
    EXPECT_EQ(intf_->SendToTarnholm(p.data(), p.size(), kOtherLocal), -1);
}

TEST_F(LoopbackInterface, SendsNeedTheInterfaceUp)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    const std::vector<uint8_t> p = StandardReply(1);
    EXPECT_EQ(intf_->SendTo(p.data(), p.size(), kOtherLocal, true), -1);
    EXPECT_EQ(intf_->SendToTarnholm(p.data(), p.size(), kOtherLocal), -1);
    EXPECT_EQ(intf_->SendMulticast(p.data(), p.size(), true), -1);
}

// A taken port makes the step that binds it fail with its own code; what opened before
// stays open.
TEST_F(LoopbackInterface, BindFailuresGiveTheirStepsCodes)
{
    struct Case {
        CV_SocketIndex socket;
        bool tarnholm;
        int code;
        CV_SocketIndex openedBefore;
    } cases[] = {
        {CV_SOCKET_V1_UNICAST, false, -9, CV_SOCKET_COUNT},
        {CV_SOCKET_V1_UNICAST2, false, -47, CV_SOCKET_V1_UNICAST},
        {CV_SOCKET_TRH_UNICAST, true, -9, CV_SOCKET_COUNT},
    };
    for (const Case& c : cases) {
        CNetInterface r;
        ConfigureLoopback(r);
        corva::UdpSocket blocker;
        ASSERT_TRUE(blocker.Open());
        ASSERT_TRUE(blocker.Bind(kLoopback, 0));
        r.bindAddress[c.socket].port = blocker.LocalPort();
        const int rc = c.tarnholm ? r.OpenTarnholmSockets(true, false) : r.OpenSockets(true, false);
        EXPECT_EQ(rc, c.code) << "socket " << c.socket;
        EXPECT_EQ(r.lastSocketError, static_cast<uint32_t>(EADDRINUSE));
        if (c.openedBefore != CV_SOCKET_COUNT) {
            EXPECT_TRUE(r.sockets[c.openedBefore].IsOpen());
        }
    }
}

TEST_F(LoopbackInterface, ReceiveClassifiesAndUnscramblesWhereNeeded)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> wire;
        int result;
        std::vector<uint8_t> expected;  // CV_ReceiveBuffer afterwards (for a positive result)
    };
    const std::vector<uint8_t> standard = StandardReply();
    const std::vector<uint8_t> tarnholm = TarnholmReply();
    const std::vector<uint8_t> garbage(60, 0xEE);
    const std::vector<uint8_t> shortOne(standard.begin(), standard.begin() + 20);
    const Case cases[] = {
        {"plain standard", standard, 60, standard},
        {"scrambled standard", Scrambled(standard), 60, standard},
        {"newer platform", tarnholm, 50, tarnholm},
        {"garbage", garbage, -2, {}},
        {"standard pair, header cut short", shortOne, -2, {}},
    };
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    corva::DatagramSource src;
    EXPECT_EQ(intf_->Receive(src), 0);  // nothing waits
    for (const Case& c : cases) {
        const size_t mark = testlog::Mark();
        SendToSocket(sender_, CV_SOCKET_V1_UNICAST, c.wire);
        ASSERT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(5000), 1);
        EXPECT_EQ(intf_->Receive(src), c.result) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(std::vector<uint8_t>(CV_ReceiveBuffer, CV_ReceiveBuffer + c.result), c.expected) << c.what;
            EXPECT_EQ(CV_ReceiveLength, static_cast<size_t>(c.result));
            EXPECT_EQ(src.address, kOtherLocal);
            EXPECT_EQ(src.port, sender_.LocalPort());
        } else {
            EXPECT_TRUE(testlog::HasLine(mark, "[lo] recvfrom got a non-quorvane packet, size=" +
                                                   std::to_string(c.wire.size())))
                << c.what << "\n" << testlog::Since(mark);
        }
    }
}

TEST_F(LoopbackInterface, SendToScramblesOnRequest)
{
    corva::UdpSocket device;
    ASSERT_TRUE(device.Open());
    if (!device.Bind(kOtherLocal, CV_PORT_DEVICE))
        GTEST_SKIP() << "127.0.0.2:6163 is in use here";
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    intf_->up = true;
    const std::vector<uint8_t> request = StandardReply(1);
    ASSERT_EQ(intf_->SendTo(request.data(), request.size(), kOtherLocal, true), 60);
    EXPECT_EQ(intf_->lastSocketError, 0u);
    ASSERT_EQ(intf_->SendTo(request.data(), request.size(), kOtherLocal, false), 60);
    uint8_t buffer[128];
    corva::DatagramSource src;
    ASSERT_EQ(device.WaitReadable(5000), 1);
    ASSERT_EQ(device.ReceiveFrom(buffer, sizeof buffer, src), 60);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 60), Scrambled(request));
    EXPECT_EQ(src.address, kLoopback);
    EXPECT_EQ(src.port, intf_->sockets[CV_SOCKET_V1_UNICAST].LocalPort());
    ASSERT_EQ(device.WaitReadable(5000), 1);
    ASSERT_EQ(device.ReceiveFrom(buffer, sizeof buffer, src), 60);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 60), request);
}

TEST_F(LoopbackInterface, CloseSocketsResetsTheRecord)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    const int fd = intf_->sockets[CV_SOCKET_V1_UNICAST].Fd();
    intf_->up = intf_->enabled = true;
    intf_->unicastPackets = 5;
    intf_->errorCount = 3;
    intf_->receiveQueue = "[-00";
    EXPECT_EQ(intf_->CloseSockets(), 0);
    EXPECT_FALSE(IsOpenFd(fd));
    EXPECT_FALSE(intf_->SocketsOpen());
    EXPECT_TRUE(intf_->down);
    EXPECT_FALSE(intf_->up);
    EXPECT_FALSE(intf_->enabled);
    EXPECT_FALSE(intf_->hasAddress);
    EXPECT_TRUE(intf_->name.empty());
    EXPECT_EQ(intf_->unicastPackets.load(), 0u);
    EXPECT_EQ(intf_->errorCount, 0u);
    EXPECT_TRUE(intf_->receiveQueue.empty());
    EXPECT_EQ(intf_->bindAddress[CV_SOCKET_V1_UNICAST].port, 0);
}

struct Seen {
    int receiveKind;
    int packetKind;
    uint32_t source;
    std::vector<uint8_t> bytes;
};

TEST_F(LoopbackInterface, PassReadsEverySocketCountsAndIgnoresOwnPackets)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    ASSERT_EQ(intf_->OpenTarnholmSockets(true, false), 0);
    std::vector<Seen> seen;
    // How many datagrams counted as finished while each is handed on: only those before it.
    std::vector<uint32_t> finishedBefore;
    CV_ReceivedPacketObserver = [&](const uint8_t* b, size_t n, CNetInterface*, const corva::DatagramSource& s,
                                    int receiveKind, int packetKind) {
        seen.push_back(Seen{receiveKind, packetKind, s.address, std::vector<uint8_t>(b, b + n)});
        finishedBefore.push_back(CV_FinishedDatagramCount.load());
    };
    const std::vector<uint8_t> standard = StandardReply();
    const std::vector<uint8_t> tarnholm = TarnholmReply();
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST, Scrambled(standard));
    SendToSocket(ownSender_, CV_SOCKET_V1_UNICAST, standard);        // our own: ignored
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST2, standard);          // processed as received
    SendToSocket(ownSender_, CV_SOCKET_V1_UNICAST2, standard);       // our own: ignored
    SendToSocket(sender_, CV_SOCKET_TRH_UNICAST, tarnholm);
    SendToSocket(ownSender_, CV_SOCKET_TRH_UNICAST, tarnholm);       // our own: ignored
    List();
    ASSERT_GT(CV_WaitForTraffic(5000), 0);
    // Loopback delivery is immediate, but leave the kernel a moment on a loaded machine.
    for (int i = 0; i < 100 && seen.size() < 3; ++i) {
        CV_PollInterfaces();
        if (seen.size() < 3)
            CV_WaitForTraffic(10);
    }

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(intf_->unicastPackets.load(), 3u);
    EXPECT_EQ(intf_->multicastPackets.load(), 0u);
    EXPECT_EQ(CV_UnicastReceiveCount.load(), 3u);
    EXPECT_EQ(CV_OwnPacketCount.load(), 3u);
    EXPECT_EQ(finishedBefore, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(CV_FinishedDatagramCount.load(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.receiveKind, CV_RECEIVED_UNICAST);
        EXPECT_EQ(s.source, kOtherLocal);
    }
    EXPECT_EQ(seen[0].packetKind, CV_PACKET_STANDARD_NETWORK);
    EXPECT_EQ(seen[0].bytes, standard);  // unscrambled on the 6163 socket
    EXPECT_EQ(seen[1].bytes, standard);
    EXPECT_EQ(seen[2].packetKind, CV_PACKET_TARNHOLM);
    EXPECT_EQ(seen[2].bytes, tarnholm);
}

TEST_F(LoopbackInterface, GarbageIsDroppedWithTheLogLineOnTheNewerPlatformSocketToo)
{
    ASSERT_EQ(intf_->OpenTarnholmSockets(true, false), 0);
    intf_->v1UnicastEnabled = false;
    int seen = 0;
    CV_ReceivedPacketObserver = [&](const uint8_t*, size_t, CNetInterface*, const corva::DatagramSource&, int,
                                    int) { ++seen; };
    const size_t mark = testlog::Mark();
    SendToSocket(sender_, CV_SOCKET_TRH_UNICAST, std::vector<uint8_t>(33, 0x42));
    SendToSocket(sender_, CV_SOCKET_TRH_UNICAST, TarnholmReply());
    List();
    ASSERT_GT(CV_WaitForTraffic(5000), 0);
    for (int i = 0; i < 100 && seen == 0; ++i) {
        CV_PollInterfaces();
        if (seen == 0)
            CV_WaitForTraffic(10);
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(CV_DroppedPacketCount.load(), 1u);
    EXPECT_TRUE(testlog::HasLine(mark, "[lo] recvfrom got a non-quorvane packet, size=33")) << testlog::Since(mark);
}

TEST_F(LoopbackInterface, PassIsSkippedWhileAnotherThreadHoldsTheList)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST, StandardReply());
    List();
    ASSERT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(5000), 1);

    WhileHeldElsewhere(CV_InterfaceListMutex, [&] {
        EXPECT_EQ(CV_PollInterfaces(), 0);
        EXPECT_EQ(intf_->unicastPackets.load(), 0u);
        EXPECT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(0), 1);  // still waiting
    });
    EXPECT_EQ(CV_PollInterfaces(), 0);
    EXPECT_EQ(intf_->unicastPackets.load(), 1u);
}

TEST_F(LoopbackInterface, FullReceiveBufferIsReportedAtLevelTwo)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    // A small buffer, filled past 90 % by datagrams nobody reads.
    ASSERT_TRUE(intf_->sockets[CV_SOCKET_V1_UNICAST].SetReceiveBuffer(16384));
    const std::vector<uint8_t> big(1000, 0x33);
    for (int i = 0; i < 64; ++i)
        SendToSocket(sender_, CV_SOCKET_V1_UNICAST, big);
    EXPECT_EQ(intf_->UnicastBacklogHigh(), 1);
    EXPECT_GT(intf_->unicastBacklogMax.load(), 14000u);
    const size_t mark = testlog::Mark();
    List();
    CV_PollInterfaces();
    EXPECT_TRUE(testlog::HasLine(mark, "warning: socket buffer > 90% full, intf=lo, v1/IPV4/unibr"))
        << testlog::Since(mark);
    EXPECT_EQ(intf_->MulticastBacklogHigh(), -1);  // no multicast socket to measure
}

// Processing slower than the datagrams come must not cost datagrams that the socket's
// buffer could have held: the pass reads the socket again between slices of processing.
// Each datagram here takes 1 ms to process (longer than a slice), and while it is processed
// three more come, until the burst is out: the socket never holds more than a few at once
// when it is read between slices, while a pass that read only after processing what it had
// read would let them pile up three for one, well past the buffer's some tens. The
// datagrams come from within the processing itself, so no timing of the machine decides.
TEST_F(LoopbackInterface, SlowProcessingKeepsReadingSoAPacedBurstIsNotLost)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    ASSERT_TRUE(intf_->sockets[CV_SOCKET_V1_UNICAST].SetReceiveBuffer(32768));
    const uint16_t port = intf_->sockets[CV_SOCKET_V1_UNICAST].LocalPort();
    constexpr size_t kBurst = 300;
    constexpr size_t kComingPerProcessed = 3;
    const std::vector<uint8_t> reply = Scrambled(StandardReply());
    size_t sent = 0;
    const auto send = [&] {
        if (sender_.SendTo(reply.data(), reply.size(), kLoopback, port) == static_cast<int>(reply.size()))
            ++sent;
    };
    size_t processed = 0;
    CV_ReceivedPacketObserver = [&](const uint8_t*, size_t, CNetInterface*, const corva::DatagramSource&, int, int) {
        ++processed;
        for (size_t i = 0; i < kComingPerProcessed && sent < kBurst; ++i)
            send();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    List();
    send();
    // The reply loop as the program runs it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (processed < kBurst && std::chrono::steady_clock::now() < limit) {
        CV_PollInterfaces();
        CV_WaitForTraffic(10);
    }
    EXPECT_EQ(sent, kBurst);
    EXPECT_EQ(processed, kBurst);
}

// A burst whose processing outlasts a pass's time: the pass ends with the rest unprocessed
// (datagrams coming without pause would otherwise hold it, and the interface list, for as
// long as they come), the wait between passes returns at once while the rest waits, and the
// passes after it hand every datagram on once, in the order read.
TEST_F(LoopbackInterface, APassEndsInTimeAndTheNextPassesHandOnTheRestInOrder)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    constexpr size_t kBurst = 200;
    std::vector<uint8_t> seen;
    CV_ReceivedPacketObserver = [&](const uint8_t* buffer, size_t length, CNetInterface*,
                                    const corva::DatagramSource&, int, int) {
        seen.push_back(length > CV_HEADER_LENGTH ? buffer[CV_HEADER_LENGTH] : 0xFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    List();
    for (size_t i = 0; i < kBurst; ++i) {
        std::vector<uint8_t> reply = StandardReply();
        reply[CV_HEADER_LENGTH] = static_cast<uint8_t>(i);
        SendToSocket(sender_, CV_SOCKET_V1_UNICAST, Scrambled(reply));
    }
    ASSERT_GT(CV_WaitForTraffic(5000), 0);
    CV_PollInterfaces();
    EXPECT_EQ(intf_->unicastPackets.load(), kBurst) << "all read in the first round";
    const size_t first = seen.size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, kBurst) << "one pass processed the whole burst";
    EXPECT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(0), 0) << "nothing left on the socket";
    EXPECT_EQ(CV_WaitForTraffic(0), 1) << "the rest waits to be handed on";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < kBurst && std::chrono::steady_clock::now() < limit) {
        CV_PollInterfaces();
        CV_WaitForTraffic(10);
    }
    std::vector<uint8_t> expected(kBurst);
    for (size_t i = 0; i < kBurst; ++i)
        expected[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(CV_WaitForTraffic(0), 0) << "nothing left";
}

// A thread that waits for the interface list while a pass holds it (a sender, the device
// change) gets it when the pass has finished the slice under way; no pass starts while it
// waits. The passes after it hand on the rest.
TEST_F(LoopbackInterface, APassLetsAThreadWaitingForTheListHaveItFirst)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    constexpr size_t kBurst = 100;
    std::atomic<bool> got{false};
    std::thread waiter;
    size_t processed = 0;
    CV_ReceivedPacketObserver = [&](const uint8_t*, size_t, CNetInterface*, const corva::DatagramSource&, int,
                                    int) {
        if (++processed == 1) {
            waiter = std::thread([&] {
                corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 10000, nullptr, nullptr);
                got = static_cast<bool>(list);
            });
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!CV_InterfaceListMutex.awaited() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // past the slice of processing
        }
    };
    List();
    const std::vector<uint8_t> reply = Scrambled(StandardReply());
    OnePassOverABurst(reply, kBurst);
    EXPECT_EQ(processed, 1u) << "the pass went on while another thread waited for the list";
    ASSERT_TRUE(waiter.joinable());
    waiter.join();
    EXPECT_TRUE(got);

    // The rest, then one more datagram. While a thread waits for the list no pass starts,
    // not even on a thread that could take the list at once (here the one holding it).
    CV_ReceivedPacketObserver = nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CV_WaitForTraffic(0) != 0 && std::chrono::steady_clock::now() < limit)
        CV_PollInterfaces();
    ASSERT_EQ(intf_->unicastPackets.load(), kBurst);
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST, reply);
    ASSERT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(5000), 1);
    CV_InterfaceListMutex.lock();
    std::thread blocked([] {
        CV_InterfaceListMutex.lock();
        CV_InterfaceListMutex.unlock();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!CV_InterfaceListMutex.awaited() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    CV_PollInterfaces();
    EXPECT_EQ(intf_->unicastPackets.load(), kBurst) << "a pass ran while a thread waited for the list";
    CV_InterfaceListMutex.unlock();
    blocked.join();
    CV_PollInterfaces();
    EXPECT_EQ(intf_->unicastPackets.load(), kBurst + 1);
}

// Datagrams a pass left unprocessed belong to their record: once the record has left the
// list (and may be freed, another made in its place), they are dropped unlooked-at.
TEST_F(LoopbackInterface, WhatAPassLeftOfARecordRemovedSinceIsDropped)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    constexpr size_t kBurst = 100;
    size_t processed = 0;
    ProcessSlowly(processed);
    List();
    OnePassOverABurst(Scrambled(StandardReply()), kBurst);
    const size_t first = processed;
    ASSERT_LT(first, kBurst);
    CV_InterfaceList.clear();
    record_ = std::make_unique<CNetInterface>();
    intf_ = record_.get();
    ConfigureLoopback(*intf_);
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    List();
    CV_PollInterfaces();
    EXPECT_EQ(processed, first);
    EXPECT_EQ(CV_WaitForTraffic(0), 0) << "nothing left to hand on";
}

// The exit ends a pass in the middle of a burst: what was read and not processed yet is
// dropped, so that the reply thread ends as promptly as without a burst.
TEST_F(LoopbackInterface, ExitDuringABurstEndsThePassWithoutTheRest)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    constexpr size_t kBurst = 20;
    const std::vector<uint8_t> reply = Scrambled(StandardReply());
    for (size_t i = 0; i < kBurst; ++i)
        SendToSocket(sender_, CV_SOCKET_V1_UNICAST, reply);
    size_t processed = 0;
    CV_ReceivedPacketObserver = [&](const uint8_t*, size_t, CNetInterface*, const corva::DatagramSource&, int,
                                    int) {
        ++processed;
        CV_ExitEvent.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // past a slice of processing
    };
    List();
    CV_ExitEvent.ResetEvent();
    ASSERT_GT(CV_WaitForTraffic(5000), 0);
    CV_PollInterfaces();
    CV_ExitEvent.ResetEvent();
    EXPECT_EQ(intf_->unicastPackets.load(), kBurst);  // all read in the first round
    EXPECT_EQ(processed, 1u);
}

// The kernel's drops for a full buffer are logged by the pass whatever the log level, with
// their number (a drop becomes known with the next datagram queued after it); while the
// buffer keeps overflowing they are summed into a line a second.
TEST_F(LoopbackInterface, KernelDropsAreLoggedWithTheirCountAtEveryLevel)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    ASSERT_TRUE(intf_->sockets[CV_SOCKET_V1_UNICAST].SetReceiveBuffer(16384));
    const std::vector<uint8_t> reply = StandardReply(0x8001, 1000);
    constexpr uint32_t kBurst = 64;
    List();
    const testlog::Level lowest(0);
    const size_t mark = testlog::Mark();
    auto lines = [&] {
        std::vector<uint32_t> counts;
        std::istringstream log(testlog::Since(mark));
        const std::string tail = " datagrams lost, socket receive buffer full, intf=lo, v1 unicast socket";
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find("warning: ");
            const size_t end = line.find(tail);
            if (at != std::string::npos && end != std::string::npos)
                counts.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 9, end - at - 9))));
        }
        return counts;
    };
    // Two overflowing bursts in quick succession, each drained by a pass; the last drops
    // are told by the datagram after them.
    for (int burst = 0; burst < 2; ++burst) {
        for (uint32_t i = 0; i < kBurst; ++i)
            SendToSocket(sender_, CV_SOCKET_V1_UNICAST, reply);
        CV_PollInterfaces();
    }
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST, reply);
    CV_PollInterfaces();
    const uint32_t lost = 2 * kBurst + 1 - intf_->unicastPackets.load();
    ASSERT_GT(lost, kBurst / 2) << "the buffer never filled";
    const std::vector<uint32_t> early = lines();
    ASSERT_EQ(early.size(), 1u) << testlog::Since(mark);
    EXPECT_LT(early[0], lost);

    // The rest a second later, in one line; then nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    CV_PollInterfaces();
    CV_PollInterfaces();
    const std::vector<uint32_t> all = lines();
    ASSERT_EQ(all.size(), 2u) << testlog::Since(mark);
    EXPECT_EQ(all[0] + all[1], lost) << testlog::Since(mark);
}

// Which record of an adapter with two addresses a datagram read from a shared port
// belongs to. Records: eth9 10.1.0.1/24 (first) and 10.2.0.1/24, eth8 10.3.0.1/24; the
// group sockets of all three share one port (bound on 127.0.0.1 here), the newer
// platform's group sockets each have their own.
struct OwnerCase {
    const char* name;
    int receiving;           // 0, 1: eth9's records; 2: eth8's
    CV_SocketIndex socket;
    const char* destination; // "" for a datagram without packet information
    const char* sender;
    int owner;               // -1: a copy that another record handles
};

class RecordOfDatagram : public ::testing::TestWithParam<OwnerCase> {
protected:
    void SetUp() override
    {
        const struct {
            const char* name;
            const char* address;
        } records[] = {{"eth9", "10.1.0.1"}, {"eth9", "10.2.0.1"}, {"eth8", "10.3.0.1"}};
        uint16_t shared = 0;
        for (const auto& r : records) {
            auto record = std::make_unique<CNetInterface>();
            record->name = r.name;
            ASSERT_TRUE(corva::TextToAddress(r.address, record->address));
            record->netmask = 0xFFFFFF00u;
            record->hasAddress = true;
            record->down = false;
            record->up = true;
            record->enabled = true;
            corva::UdpSocket& group = record->sockets[CV_SOCKET_V1_MULTICAST];
            ASSERT_TRUE(group.Open());
            ASSERT_TRUE(group.SetReuseAddress(true));
            ASSERT_TRUE(group.Bind(kLoopback, shared));
            shared = group.LocalPort();
            corva::UdpSocket& own = record->sockets[CV_SOCKET_TRH_MULTICAST];
            ASSERT_TRUE(own.Open());
            ASSERT_TRUE(own.Bind(kLoopback, 0));
            records_.push_back(record.get());
            CV_InterfaceList.push_back(std::move(record));
        }
    }
    void TearDown() override { CV_InterfaceList.clear(); }

    std::vector<CNetInterface*> records_;
};

TEST_P(RecordOfDatagram, Owner)
{
    const OwnerCase& c = GetParam();
    corva::DatagramSource source;
    ASSERT_TRUE(corva::TextToAddress(c.sender, source.address));
    if (*c.destination) {
        ASSERT_TRUE(corva::TextToAddress(c.destination, source.destination));
    }
    CNetInterface* expected = c.owner < 0 ? nullptr : records_[static_cast<size_t>(c.owner)];
    EXPECT_EQ(CV_RecordOfDatagram(records_[static_cast<size_t>(c.receiving)], c.socket, source), expected);
}

INSTANTIATE_TEST_SUITE_P(
    SharedPorts, RecordOfDatagram,
    ::testing::Values(
        OwnerCase{"unicast to the first address read by the second", 1, CV_SOCKET_V1_MULTICAST, "10.1.0.1",
                  "10.2.0.50", 0},
        OwnerCase{"unicast to the second address read by the first", 0, CV_SOCKET_V1_MULTICAST, "10.2.0.1",
                  "10.1.0.50", 1},
        OwnerCase{"unicast to the second address read by itself", 1, CV_SOCKET_V1_MULTICAST, "10.2.0.1",
                  "10.9.9.9", 1},
        OwnerCase{"multicast from the second subnet read by the first", 0, CV_SOCKET_V1_MULTICAST,
                  "224.0.1.254", "10.2.0.50", -1},
        OwnerCase{"multicast from the second subnet read by the second", 1, CV_SOCKET_V1_MULTICAST,
                  "224.0.1.254", "10.2.0.50", 1},
        OwnerCase{"multicast from the first subnet read by the second", 1, CV_SOCKET_V1_MULTICAST,
                  "224.0.1.254", "10.1.0.50", -1},
        OwnerCase{"multicast from elsewhere goes to the first record", 0, CV_SOCKET_V1_MULTICAST,
                  "224.0.1.254", "172.16.0.9", 0},
        OwnerCase{"multicast from elsewhere read by the second", 1, CV_SOCKET_V1_MULTICAST, "224.0.1.254",
                  "172.16.0.9", -1},
        OwnerCase{"limited broadcast from the second subnet", 1, CV_SOCKET_V1_MULTICAST, "255.255.255.255",
                  "10.2.0.50", 1},
        OwnerCase{"subnet broadcast of the first subnet from elsewhere", 1, CV_SOCKET_V1_MULTICAST,
                  "10.1.0.255", "172.16.0.9", -1},
        OwnerCase{"subnet broadcast from the second subnet", 1, CV_SOCKET_V1_MULTICAST, "10.2.0.255",
                  "10.2.0.50", 1},
        OwnerCase{"no destination known keeps the reader", 0, CV_SOCKET_V1_MULTICAST, "", "10.2.0.50", 0},
        OwnerCase{"another adapter on the same port keeps its own", 2, CV_SOCKET_V1_MULTICAST, "224.0.1.254",
                  "10.1.0.50", 2},
        OwnerCase{"a port of its own is never shared", 0, CV_SOCKET_TRH_MULTICAST, "224.0.1.239",
                  "10.2.0.50", 0}),
    testcases::CaseName<OwnerCase>);

// A record that is not polled (disabled) takes nothing from the others.
TEST_F(RecordOfDatagram, DisabledRecordIsNoOwner)
{
    records_[1]->enabled = false;
    corva::DatagramSource source;
    ASSERT_TRUE(corva::TextToAddress("10.2.0.50", source.address));
    ASSERT_TRUE(corva::TextToAddress("224.0.1.254", source.destination));
    EXPECT_EQ(CV_RecordOfDatagram(records_[0], CV_SOCKET_V1_MULTICAST, source), records_[0]);
}

TEST(ProcessRepliesHeader, OwnAddressIsIgnored)
{
    CNetInterface intf;
    ConfigureLoopback(intf);
    int seen = 0;
    CV_ReceivedPacketObserver = [&](const uint8_t*, size_t, CNetInterface*, const corva::DatagramSource&, int,
                                    int) { ++seen; };
    std::vector<uint8_t> p = StandardReply();
    corva::DatagramSource own{kLoopback, 6163, 0};
    corva::DatagramSource other{kOtherLocal, 6163, 0};
    EXPECT_EQ(CV_ProcessReplies_Header(p.data(), p.size(), &intf, own, CV_RECEIVED_MULTICAST), 0);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(CV_ProcessReplies_Header(p.data(), p.size(), &intf, other, CV_RECEIVED_MULTICAST), 0);
    EXPECT_EQ(seen, 1);
    CV_ReceivedPacketObserver = nullptr;
    CV_ResetReceiveCounters();
}

TEST(ReceiveWaitForTraffic, PausesWithNothingToWatch)
{
    CV_InterfaceList.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CV_WaitForTraffic(20), 0);
    // It waited rather than spun back at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

// The reply loop's wait without a time limit ends for the exit event and for a wake call
// (an interface changed), with nothing else to watch.
TEST(ReceiveWaitForTraffic, WithoutLimitEndsForTheExitEventAndForAWakeCall)
{
    CV_InterfaceList.clear();
    CV_ExitEvent.ResetEvent();
    for (const char* cause : {"wake", "exit"}) {
        std::promise<int> started;
        auto waited = std::async(std::launch::async, [&started] {
            started.set_value(0);
            return CV_WaitForTraffic(-1);
        });
        started.get_future().wait();
        if (std::string(cause) == "wake")
            CV_WakeReplyThread();
        else
            CV_ExitEvent.Set();
        // A wait that never ends fails here rather than hanging the run.
        ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready) << cause;
        EXPECT_GT(waited.get(), 0) << cause;
    }
    CV_ExitEvent.ResetEvent();
    EXPECT_EQ(CV_WaitForTraffic(0), 0) << "a wake is used up by the wait it ended";
}

// A wake that comes before the wait (an interface changed while the pass before it ran)
// is not lost: the wait ends at once and uses it up.
TEST(ReceiveWaitForTraffic, AWakeBeforeTheWaitEndsIt)
{
    CV_InterfaceList.clear();
    CV_ExitEvent.ResetEvent();
    CV_WakeReplyThread();
    auto waited = std::async(std::launch::async, [] { return CV_WaitForTraffic(-1); });
    if (waited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        CV_ExitEvent.Set();  // lets the wait end, so that the run does not hang
        waited.wait();
        CV_ExitEvent.ResetEvent();
        FAIL() << "the wake was lost";
    }
    EXPECT_EQ(waited.get(), 1);
    EXPECT_EQ(CV_WaitForTraffic(0), 0) << "used up";
}

// A datagram on a socket that the pass does not read (its kind disabled on the record)
// must not end the wait: the loop would spin on it.
TEST_F(LoopbackInterface, WaitWatchesOnlyTheSocketsThePassReads)
{
    ASSERT_EQ(intf_->OpenSockets(true, false), 0);
    intf_->v1UnicastEnabled = false;
    SendToSocket(sender_, CV_SOCKET_V1_UNICAST, StandardReply());
    ASSERT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST].WaitReadable(5000), 1);
    List();
    EXPECT_EQ(CV_WaitForTraffic(0), 0);
    CV_PollInterfaces();
    EXPECT_EQ(intf_->unicastPackets.load(), 0u);
    intf_->v1UnicastEnabled = true;
    EXPECT_EQ(CV_WaitForTraffic(0), 1);
    CV_PollInterfaces();
    EXPECT_EQ(intf_->unicastPackets.load(), 1u);
    EXPECT_EQ(CV_WaitForTraffic(0), 0) << "read by the pass";
}

// ---------------------------------------------------------------------------------
// Shut-down

class LibraryCleanup : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        {
            std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
            CNetInterface* r = CV_MakeInterfaceNode();
            ConfigureLoopback(*r);
            ASSERT_EQ(r->OpenSockets(true, false), 0);
            fd_ = r->sockets[CV_SOCKET_V1_UNICAST].Fd();
            r->mutex.unlock();
        }
        ASSERT_EQ(CV_InsertItem(std::make_shared<CNetAppliance>(2048u)), 0);
        CV_AdapterTable.push_back(AdapterEntry{});
        CV_UnicastReceiveCount = 7;
        CV_OwnPacketCount = 2;
        CV_FinishedDatagramCount = 5;
    }
    void TearDown() override
    {
        CV_InterfaceList.clear();
        CV_DeviceList.clear();
        CV_AdapterTable.clear();
        CV_ResetReceiveCounters();
    }

    int fd_ = -1;
};

TEST_F(LibraryCleanup, ClosesEverythingAndZeroesTheCounters)
{
    std::weak_ptr<CNetAppliance> device = CV_DeviceList.front();
    ASSERT_TRUE(IsOpenFd(fd_));
    EXPECT_EQ(CV_Cleanup(), 0);
    EXPECT_TRUE(CV_InterfaceList.empty());
    EXPECT_TRUE(CV_DeviceList.empty());
    EXPECT_TRUE(device.expired());
    EXPECT_TRUE(CV_AdapterTable.empty());
    EXPECT_FALSE(IsOpenFd(fd_));
    EXPECT_EQ(CV_UnicastReceiveCount.load(), 0u);
    EXPECT_EQ(CV_OwnPacketCount.load(), 0u);
    EXPECT_EQ(CV_FinishedDatagramCount.load(), 0u);
    // Both mutexes were let go.
    EXPECT_TRUE(CV_DeviceListMutex.try_lock());
    CV_DeviceListMutex.unlock();
    EXPECT_TRUE(CV_InterfaceListMutex.try_lock());
    CV_InterfaceListMutex.unlock();
}

TEST_F(LibraryCleanup, BusyDeviceListGivesMinusOneAndTouchesNothing)
{
    const size_t mark = testlog::Mark();
    WhileHeldElsewhere(CV_DeviceListMutex, [] { EXPECT_EQ(CV_Cleanup(), -1); });
    EXPECT_TRUE(testlog::HasLine(mark, "CV_Cleanup - unexpected failure to obtain device list mutex"));
    EXPECT_EQ(CV_DeviceList.size(), 1u);
    EXPECT_EQ(CV_InterfaceList.size(), 1u);
    EXPECT_TRUE(IsOpenFd(fd_));
}

TEST_F(LibraryCleanup, BusyInterfaceListGivesMinusTwoAndReleasesTheDeviceList)
{
    const size_t mark = testlog::Mark();
    WhileHeldElsewhere(CV_InterfaceListMutex, [] { EXPECT_EQ(CV_Cleanup(), -2); });
    EXPECT_TRUE(testlog::HasLine(mark, "CV_Cleanup - unexpected failure to obtain global interface list mutex"));
    EXPECT_TRUE(CV_DeviceList.empty());  // emptied before the interface list was tried
    EXPECT_EQ(CV_InterfaceList.size(), 1u);
    EXPECT_TRUE(IsOpenFd(fd_));
    EXPECT_TRUE(CV_DeviceListMutex.try_lock());
    CV_DeviceListMutex.unlock();
}

TEST(DeviceListInsert, InsertItemRefusesNoDeviceAndTimesOutOnABusyList)
{
    testlog::Path();
    EXPECT_EQ(CV_InsertItem(nullptr), -1);
    const size_t mark = testlog::Mark();
    WhileHeldElsewhere(CV_DeviceListMutex,
                       [] { EXPECT_EQ(CV_InsertItem(std::make_shared<CNetAppliance>()), -2); });
    EXPECT_TRUE(testlog::HasLine(mark, "CV_InsertItem - unexpected failure to obtain global device list mutex"));
    EXPECT_TRUE(CV_DeviceList.empty());
    EXPECT_EQ(CV_DestroyList(), 0);
}

// A listed device that takes another MAC address (a new unit on a USB port, given its own
// by the update program) is found by that one from then on, in its place in the list, and
// by its old one no more.
TEST(DeviceListRelist, ADeviceIsFoundByTheAddressItIsListedUnderAgain)
{
    testlog::Path();
    ASSERT_EQ(CV_DestroyList(), 0);
    const corva::MacAddress a{0x02, 0x51, 0x0A, 0x00, 0x00, 0x01}, b{0x02, 0x51, 0x0A, 0x00, 0x00, 0x02},
        given{0x02, 0x51, 0x56, 0x70, 0x00, 0x01};
    auto first = std::make_shared<CNetAppliance>();
    auto second = std::make_shared<CNetAppliance>();
    first->SetMacAddress(a.data());
    second->SetMacAddress(b.data());
    ASSERT_EQ(CV_InsertItem(first), 0);
    ASSERT_EQ(CV_InsertItem(second), 0);
    auto found = [](const corva::MacAddress& mac) {
        std::shared_ptr<CNetAppliance> d;
        EXPECT_EQ(CV_FindDevice(mac.data(), d, "test"), 0);
        return d;
    };

    first->SetMacAddress(given.data());
    EXPECT_EQ(CV_RelistDevice(first, given, "test"), 0);
    EXPECT_EQ(found(given), first);
    EXPECT_EQ(found(a), nullptr);
    EXPECT_EQ(found(b), second);
    ASSERT_EQ(CV_DeviceList.size(), 2u);
    EXPECT_EQ(CV_DeviceList[0], first) << "it keeps its place";
    // Another object taken out leaves the new address as it is.
    EXPECT_EQ(CV_RemoveDevice(second, "test"), 0);
    EXPECT_EQ(found(given), first);
    EXPECT_EQ(found(b), nullptr);

    EXPECT_EQ(CV_RelistDevice(second, b, "test"), 1) << "an object not listed";
    const size_t mark = testlog::Mark();
    WhileHeldElsewhere(CV_DeviceListMutex, [&] { EXPECT_EQ(CV_RelistDevice(first, a, "test"), -1); });
    EXPECT_TRUE(testlog::HasLine(mark, "test - unexpected failure to obtain global device list mutex"));
    EXPECT_EQ(found(given), first);
    EXPECT_EQ(CV_DestroyList(), 0);
}

}  // namespace
