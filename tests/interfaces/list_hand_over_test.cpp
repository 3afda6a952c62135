// The reply loop hands the interface list to a sender that waits for it, even while it is
// reading a flood of junk whose every datagram writes a line to the log: a sender gives up
// after two seconds and sends nothing, and on a busy disk the lines of a few hundred junk
// datagrams take longer than that.
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "log_capture.h"
#include "loopback_record.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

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

}  // namespace

// The reply loop stops at the first junk datagram's log line, in the middle of reading a
// batch, while the test holds the log file's lock; a sender then waits for the list, and
// the lock is let go. The sender gets the list once that batch is read (64 datagrams), not
// after the socket's whole turn of eight batches; the rest of the junk is read afterwards.
TEST(ListHandOver, ASenderWaitingGetsTheListAfterTheBatchBeingRead)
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
    const bool readerStopped = WaitFor([&] { return LockAwaited(st.st_ino); });

    std::atomic<bool> given{false};
    size_t readWhenGiven = 0;
    std::thread sender([&] {
        corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 60000, nullptr, nullptr);
        if (list)
            readWhenGiven = JunkLines(mark);
        given = static_cast<bool>(list);
    });
    const bool senderWaits = WaitFor([] { return CV_InterfaceListMutex.awaited(); });
    ::flock(logFd, LOCK_UN);
    ::close(logFd);
    sender.join();
    const bool allRead = WaitFor([&] { return JunkLines(mark) == kJunk; });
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
