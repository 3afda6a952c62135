// Sockets whose receive buffer the system granted smaller than asked: the library holds
// the rest (the socket reader), on a loopback record whose buffers are capped as a stock
// system caps an ordinary user's.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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

// What an ordinary user is granted on a system as installed (net.core.rmem_max).
constexpr uint32_t kStockRmemMax = 212992;

bool KernelHasWaiting(const corva::UdpSocket& s)
{
    pollfd p{s.Fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The reply loop as the program runs it, until `done` (or a limit well past any need).
template <class Done>
bool RunRepliesUntil(Done done)
{
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < until) {
        CV_PollInterfaces();
        CV_WaitForTraffic(10);
    }
    return done();
}

// The losses logged since `mark` for one socket of the loopback record.
uint32_t LostLogged(size_t mark, const char* socket)
{
    uint32_t lost = 0;
    std::istringstream log(testlog::Since(mark));
    const std::string tail = std::string(" datagrams lost, socket receive buffer full, intf=lo, ") + socket + " socket";
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find("warning: ");
        const size_t end = line.find(tail);
        if (at != std::string::npos && end != std::string::npos)
            lost += static_cast<uint32_t>(std::stoul(line.substr(at + 9, end - at - 9)));
    }
    return lost;
}

class HeldReception : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        corva::UdpSocket::CapReceiveBuffers(kStockRmemMax);
        auto record = std::make_unique<CNetInterface>();
        intf_ = record.get();
        ConfigureLoopback(*intf_);
        ASSERT_EQ(intf_->OpenSockets(true, false), 0);
        intf_->up = intf_->enabled = true;
        CV_InterfaceList.push_back(std::move(record));
        ASSERT_TRUE(sender_.Open());
        ASSERT_TRUE(sender_.Bind(kOtherLocal, 0));
        port_ = intf_->sockets[CV_SOCKET_V1_UNICAST2].LocalPort();
    }
    void TearDown() override
    {
        corva::UdpSocket::CapReceiveBuffers(0);
        CV_ExitEvent.ResetEvent();
        CV_InterfaceList.clear();
        CV_DropUnprocessedDatagrams();
        CV_DestroyList();
        CV_ResetReceiveCounters();
    }

    // Sends `count` datagrams to the second unicast socket (handed on as received), each
    // with its number in its last four bytes, a few at a time: each few once the reader
    // has taken the ones before off the kernel's buffer, so that the kernel never drops
    // while the reader can keep up. Once it has not (within `patience`: its queue is
    // full) the rest go without waiting. Returns how many were sent.
    uint32_t Send(uint32_t count, size_t length, std::chrono::milliseconds patience = std::chrono::seconds(5))
    {
        std::vector<uint8_t> reply = StandardReply(0x8001, length);
        const corva::UdpSocket& kernel = intf_->sockets[CV_SOCKET_V1_UNICAST2];
        uint32_t sent = 0;
        bool keepingUp = true;
        for (uint32_t i = 0; i < count; ++i) {
            if (keepingUp && i % 20 == 0)
                keepingUp = WaitFor([&] { return !KernelHasWaiting(kernel); }, patience);
            std::memcpy(reply.data() + length - 4, &i, 4);
            if (sender_.SendTo(reply.data(), reply.size(), kLoopback, port_) == static_cast<int>(reply.size()))
                ++sent;
        }
        return sent;
    }

    CNetInterface* intf_ = nullptr;
    corva::UdpSocket sender_;
    uint16_t port_ = 0;
};

TEST_F(HeldReception, OnlySocketsGrantedLessThanAskedAreHeld)
{
    for (int socket : {CV_SOCKET_V1_UNICAST, CV_SOCKET_V1_UNICAST2}) {
        EXPECT_LT(intf_->receiveBufferGranted[socket], CV_SOCKET_BUFFER_SIZE);
        EXPECT_TRUE(intf_->sockets[socket].Held()) << CV_SocketName(socket);
        EXPECT_NE(intf_->sockets[socket].ReadableFd(), intf_->sockets[socket].Fd());
    }
    EXPECT_TRUE(corva::SocketReader::Shared().Running());

    // Uncapped, a socket is held exactly when the system still grants less (this machine
    // may grant the whole buffer, or cap it as installed).
    corva::UdpSocket::CapReceiveBuffers(0);
    CNetInterface uncapped;
    ConfigureLoopback(uncapped);
    ASSERT_EQ(uncapped.OpenTarnholmSockets(true, false), 0);
    const bool refused = uncapped.receiveBufferGranted[CV_SOCKET_TRH_UNICAST] < CV_SOCKET_BUFFER_SIZE;
    EXPECT_EQ(uncapped.sockets[CV_SOCKET_TRH_UNICAST].Held(), refused);

    // The thread ends with the last held socket.
    uncapped.CloseSockets();
    CV_InterfaceList.clear();
    EXPECT_EQ(corva::SocketReader::Shared().HeldSockets(), 0u);
    EXPECT_FALSE(corva::SocketReader::Shared().Running());
}

// A burst many times what the system's buffer holds arrives while nobody processes
// replies: the reader keeps the kernel's buffer emptied, and the reply loop, once it runs,
// gets every datagram, in order, without a loss.
TEST_F(HeldReception, ABurstFarLargerThanTheSystemsBufferWaitsForTheReplyThread)
{
    constexpr uint32_t kBurst = 1500;  // 1.5 MB of datagrams against a 0.2 MB buffer
    std::vector<uint32_t> order;
    CV_ReceivedPacketObserver = [&](const uint8_t* b, size_t n, CNetInterface*, const corva::DatagramSource&, int,
                                    int) {
        uint32_t number = 0;
        if (n == 1000)
            std::memcpy(&number, b + n - 4, 4);
        order.push_back(number);
    };
    const size_t mark = testlog::Mark();
    ASSERT_EQ(Send(kBurst, 1000), kBurst);
    EXPECT_TRUE(WaitFor([&] { return !KernelHasWaiting(intf_->sockets[CV_SOCKET_V1_UNICAST2]); }))
        << "all taken off the kernel's buffer";
    EXPECT_EQ(intf_->unicastPackets.load(), 0u) << "none processed yet";
    EXPECT_TRUE(RunRepliesUntil([&] { return order.size() >= kBurst; }));
    CV_ReceivedPacketObserver = nullptr;
    EXPECT_EQ(intf_->unicastPackets.load(), kBurst);
    ASSERT_EQ(order.size(), kBurst);
    for (uint32_t i = 0; i < kBurst; ++i)
        ASSERT_EQ(order[i], i) << "in the order sent";
    EXPECT_EQ(LostLogged(mark, "v1 second unicast"), 0u) << testlog::Since(mark);
}

// Past its queue the reader leaves the socket to the kernel's buffer, whose drops are
// still counted and logged: every datagram sent is either received or logged as lost.
TEST_F(HeldReception, PastTheQueueTheKernelsLossesAreCountedAndLogged)
{
    const testlog::Level lowest(0);
    const size_t mark = testlog::Mark();
    // 6 MB against a 4 MiB queue and the kernel's 0.2 MB: the reader stops at a full
    // queue, so the sending does not wait for it once it is full.
    const uint32_t sent = Send(6000, 1000, std::chrono::seconds(2));
    ASSERT_TRUE(RunRepliesUntil([&] { return !KernelHasWaiting(intf_->sockets[CV_SOCKET_V1_UNICAST2]) &&
                                             intf_->sockets[CV_SOCKET_V1_UNICAST2].WaitReadable(0) == 0; }));
    // The last losses are told by the next datagram queued after them, and logged at most
    // a second after the ones before.
    ASSERT_EQ(Send(1, 1000), 1u);
    const uint32_t before = intf_->unicastPackets.load();
    ASSERT_TRUE(RunRepliesUntil([&] { return intf_->unicastPackets.load() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    CV_PollInterfaces();
    const uint32_t received = intf_->unicastPackets.load();
    const uint32_t lost = LostLogged(mark, "v1 second unicast");
    EXPECT_GT(lost, 0u) << "the queue never filled";
    EXPECT_GE(received, 4000u) << "the queue holds 4 MiB of them";
    EXPECT_EQ(received + lost, sent + 1) << testlog::Since(mark);
}

// The reader ends when CV_ExitEvent is set (datagrams then wait in the kernel's buffer),
// comes back with the reply loop once the event is clear, and ends for good with the
// library's clean-up.
TEST_F(HeldReception, TheReaderEndsOnTheExitEventAndInTheCleanUp)
{
    corva::SocketReader& reader = corva::SocketReader::Shared();
    ASSERT_TRUE(reader.Running());
    CV_ExitEvent.Set();
    EXPECT_TRUE(WaitFor([&] { return !reader.Running(); }));
    const std::vector<uint8_t> reply = StandardReply(0x8001, 100);
    ASSERT_EQ(sender_.SendTo(reply.data(), reply.size(), kLoopback, port_), 100);
    EXPECT_TRUE(WaitFor([&] { return KernelHasWaiting(intf_->sockets[CV_SOCKET_V1_UNICAST2]); }));
    EXPECT_EQ(intf_->sockets[CV_SOCKET_V1_UNICAST2].WaitReadable(0), 0) << "nothing moved while ended";

    CV_ExitEvent.ResetEvent();
    EXPECT_TRUE(RunRepliesUntil([&] { return intf_->unicastPackets.load() == 1; }));
    EXPECT_TRUE(reader.Running());

    EXPECT_EQ(CV_Cleanup(), 0);
    EXPECT_EQ(reader.HeldSockets(), 0u);
    EXPECT_FALSE(reader.Running());
}

// The largest backlog, which the socket window shows, counts the bytes waiting: once a
// queue emptied past the point of starting again at its start takes one datagram, that
// datagram is all it counts (the ring's unused end, 2.8 MB, counted before).
TEST_F(HeldReception, TheBacklogMaximumCountsOnlyTheBytesWaiting)
{
    constexpr uint32_t kBurst = 1200;  // 1.2 MB through the queue
    ASSERT_EQ(Send(kBurst, 1000), kBurst);
    ASSERT_TRUE(RunRepliesUntil([&] { return intf_->unicastPackets.load() >= kBurst; }));
    intf_->unicastBacklogMax = 0;
    ASSERT_EQ(Send(1, 100), 1u);
    corva::UdpSocket& socket = intf_->sockets[CV_SOCKET_V1_UNICAST2];
    ASSERT_TRUE(WaitFor([&] { return !KernelHasWaiting(socket) && socket.WaitReadable(0) == 1; }))
        << "the reader took it into the queue";
    EXPECT_EQ(intf_->BacklogHigh(CV_SOCKET_V1_UNICAST2), 0);
    EXPECT_GE(intf_->unicastBacklogMax.load(), 100u);
    EXPECT_LT(intf_->unicastBacklogMax.load(), 1000u);
}

// In a process of its own (a fresh socket reader): opens the newer-platform unicast socket
// of a loopback record, granted a stock buffer, while the system gives the process no
// descriptor beyond the socket's own; `readerFirst`: the reader already has its wake-up,
// so only the queue's descriptor is refused. The socket must stay unheld, polled through
// its own descriptor, with one line in the log. Exits 0 when all holds, else 1 with the
// reason.
[[noreturn]] void OpenWithoutSpareDescriptors(bool readerFirst)
{
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    };
    testlog::Path();
    const size_t mark = testlog::Mark();
    corva::UdpSocket::CapReceiveBuffers(kStockRmemMax);
    if (readerFirst)
        corva::SocketReader::Shared();
    CNetInterface intf;
    ConfigureLoopback(intf);
    corva::UdpSocket sender;
    if (!sender.Open() || !sender.Bind(kOtherLocal, 0))
        fail("no sender");
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0)
        fail("no descriptor to start with");
    ::close(lowest);
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;  // the socket's, and no other
    ::setrlimit(RLIMIT_NOFILE, &tight);
    const int opened = intf.OpenTarnholmSockets(true, false);
    ::setrlimit(RLIMIT_NOFILE, &old);
    corva::UdpSocket& socket = intf.sockets[CV_SOCKET_TRH_UNICAST];
    if (opened != 0)
        fail("open failed: " + std::to_string(opened));
    if (intf.receiveBufferGranted[CV_SOCKET_TRH_UNICAST] >= CV_SOCKET_BUFFER_SIZE)
        fail("the whole buffer was granted");
    if (socket.Held() || socket.ReadableFd() != socket.Fd())
        fail("held without its descriptors");
    const std::string log = testlog::Since(mark);
    size_t lines = 0;
    const std::string line = "[lo] trh unicast socket: the library cannot hold the rest of its receive buffer";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++lines;
    if (lines != 1)
        fail("logged " + std::to_string(lines) + " times:\n" + log);
    const std::vector<uint8_t> datagram = StandardReply(0x8001, 100);
    if (sender.SendTo(datagram.data(), datagram.size(), kLoopback, socket.LocalPort()) != 100)
        fail("no send");
    uint8_t buffer[2048];
    corva::DatagramSource source;
    if (socket.WaitReadable(2000) != 1 || socket.ReceiveFrom(buffer, sizeof buffer, source) != 100)
        fail("the socket is not polled");
    std::exit(0);
}

// When the socket reader cannot have a descriptor it needs (its wake-up, or the one of the
// socket's queue), the socket is not held: it receives with the system's buffer alone,
// which the log says once, instead of being held where nothing would ever poll it.
TEST(HeldReceptionRefused, ASocketTheReaderCannotHoldKeepsTheSystemsBufferAndIsPolled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool readerFirst : {false, true}) {
        SCOPED_TRACE(readerFirst ? "the queue's descriptor refused" : "the reader's wake-up refused");
        EXPECT_EXIT(OpenWithoutSpareDescriptors(readerFirst), ::testing::ExitedWithCode(0), "");
    }
}

// The reply loop hands the interface list to a sender that waits for it, even while it
// reads a flood of junk whose every datagram writes a line to the log: a sender gives up
// after two seconds and sends nothing, and on a busy disk the lines of a few hundred junk
// datagrams take longer than that. The junk lines written since `mark`:
size_t JunkLines(size_t mark)
{
    std::istringstream log(testlog::Since(mark));
    size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        lines += line.find("[lo] recvfrom got a non-quorvane packet, size=20") != std::string::npos;
    return lines;
}

// Whether a thread waits for the lock on the file of inode `inode` (a writer of the log
// stopped at its first line while the test holds the file's lock).
bool LockAwaited(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string id = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(id) != std::string::npos)
            return true;
    return false;
}

// The reply loop stops at the first junk datagram's log line, in the middle of reading a
// batch, while the test holds the log file's lock; a sender then waits for the list, and
// the lock is let go. The sender gets the list once that batch is read (64 datagrams), not
// after the socket's whole turn of eight batches; the rest of the junk is read afterwards.
TEST(HeldReceptionListHandOver, ASenderWaitingGetsTheListAfterTheBatchBeingRead)
{
    testlog::Path();
    CV_ExitEvent.ResetEvent();
    {
        auto record = std::make_unique<CNetInterface>();
        ConfigureLoopback(*record);
        ASSERT_EQ(record->OpenSockets(true, false), 0);
        record->up = record->enabled = true;
        CV_InterfaceList.push_back(std::move(record));
    }
    CNetInterface* intf = CV_InterfaceList.back().get();
    ASSERT_TRUE(intf->v1UnicastEnabled);
    const uint16_t port = intf->sockets[CV_SOCKET_V1_UNICAST].LocalPort();

    const int logFd = ::open(testlog::Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(logFd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(logFd, &st), 0);
    ASSERT_EQ(::flock(logFd, LOCK_EX), 0);
    const size_t mark = testlog::Mark();

    // Junk the first-generation socket drops, each logged: far more than one batch.
    constexpr size_t kJunk = 200;
    corva::UdpSocket device;
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.Bind(kOtherLocal, 0));
    const std::vector<uint8_t> junk(20, 0xEE);
    for (size_t i = 0; i < kJunk; ++i)
        ASSERT_EQ(device.SendTo(junk.data(), junk.size(), kLoopback, port), 20);

    std::atomic<bool> stop{false};
    std::thread replies([&] {
        while (!stop) {
            CV_PollInterfaces();
            CV_WaitForTraffic(10);
        }
    });
    const bool readerStopped = WaitFor([&] { return LockAwaited(st.st_ino); }, std::chrono::seconds(30));

    std::atomic<bool> given{false};
    size_t readWhenGiven = 0;
    std::thread sender([&] {
        corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 60000, nullptr, nullptr);
        if (list)
            readWhenGiven = JunkLines(mark);
        given = static_cast<bool>(list);
    });
    const bool senderWaits = WaitFor([] { return CV_InterfaceListMutex.awaited(); }, std::chrono::seconds(30));
    ::flock(logFd, LOCK_UN);
    ::close(logFd);
    sender.join();
    const bool allRead = WaitFor([&] { return JunkLines(mark) == kJunk; }, std::chrono::seconds(30));
    stop = true;
    replies.join();

    EXPECT_TRUE(readerStopped) << "the reply loop never wrote a junk line";
    EXPECT_TRUE(senderWaits);
    EXPECT_TRUE(given);
    EXPECT_GE(readWhenGiven, 1u);
    EXPECT_LE(readWhenGiven, 64u) << "the reply loop went on reading while a sender waited";
    EXPECT_TRUE(allRead) << JunkLines(mark) << " of " << kJunk << " junk datagrams read";

    CV_InterfaceList.clear();
    CV_DropUnprocessedDatagrams();
    CV_DestroyList();
    CV_ResetReceiveCounters();
}

}  // namespace
