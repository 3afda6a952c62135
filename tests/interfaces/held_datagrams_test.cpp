// The queue the socket reader fills (HeldDatagrams), driven as the reader and the reply
// thread drive it, with datagrams read off a loopback socket: what goes in comes out in
// order and intact, however the ring's memory is reused and warmed meanwhile.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/platform/socket_reader.h"
#include "corvalink/platform/udp_socket.h"

namespace {

using corva::DatagramBatch;
using corva::HeldDatagrams;
using corva::SocketReader;

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr size_t kFourMiB = 4u << 20;

// Numbered datagrams of chosen lengths, sent to a socket and read off it in batches as the
// reader thread reads them, into a queue; then taken as the reply thread takes them.
class HeldDatagramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(wake_, 0);
        ASSERT_TRUE(in_.Open());
        ASSERT_TRUE(in_.SetReceiveBuffer(kFourMiB));
        ASSERT_TRUE(in_.Bind(kLoopback, 0));
        ASSERT_TRUE(out_.Open());
    }
    void TearDown() override
    {
        if (wake_ >= 0)
            ::close(wake_);
    }

    static std::vector<uint8_t> Payload(uint32_t number, size_t length)
    {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(number * 31u + i);
        std::memcpy(bytes.data(), &number, std::min(length, sizeof number));
        return bytes;
    }

    // Sends `count` datagrams of `length` bytes, numbered on from next_, and puts them into
    // `queue` a batch at a time.
    void PutSome(HeldDatagrams& queue, size_t count, size_t length)
    {
        for (size_t sent = 0; sent < count;) {
            const size_t now = std::min<size_t>(count - sent, SocketReader::kBatch);
            for (size_t i = 0; i < now; ++i) {
                const std::vector<uint8_t> bytes = Payload(next_++, length);
                ASSERT_EQ(out_.SendTo(bytes.data(), bytes.size(), kLoopback, in_.LocalPort()),
                          static_cast<int>(bytes.size()));
            }
            size_t read = 0;
            while (read < now) {
                ASSERT_GT(in_.WaitReadable(2000), 0);
                ASSERT_GT(in_.ReceiveBatch(batch_), 0);
                ASSERT_FALSE(queue.FullWakingLater()) << "held " << queue.HeldBytes() << " after " << lengths_.size();
                queue.Put(batch_);
                read += batch_.Count();
                for (size_t i = 0; i < batch_.Count(); ++i)
                    heldPayload_ += batch_.Length(i);
                heldCount_ += batch_.Count();
                ExpectHeldBytesCountOnlyWhatWaits(queue);
            }
            sent += now;
        }
        lengths_.insert(lengths_.end(), count, length);
    }

    // Takes every datagram held and checks each against what was sent, in order.
    void TakeAllAndCheck(HeldDatagrams& queue)
    {
        DatagramBatch taken(SocketReader::kBatch, SocketReader::kLongestDatagram);
        while (queue.Take(taken) > 0) {
            for (size_t i = 0; i < taken.Count(); ++i)
                heldPayload_ -= taken.Length(i);
            heldCount_ -= taken.Count();
            ExpectHeldBytesCountOnlyWhatWaits(queue);
            for (size_t i = 0; i < taken.Count(); ++i, ++checked_) {
                ASSERT_LT(checked_, lengths_.size()) << "more came out than went in";
                const std::vector<uint8_t> want = Payload(static_cast<uint32_t>(checked_), lengths_[checked_]);
                ASSERT_FALSE(taken.Truncated(i));
                ASSERT_EQ(taken.Length(i), want.size()) << "datagram " << checked_;
                ASSERT_EQ(std::memcmp(taken.Data(i), want.data(), want.size()), 0) << "datagram " << checked_;
                EXPECT_EQ(taken.Source(i).port, out_.LocalPort());
            }
        }
        EXPECT_EQ(checked_, lengths_.size()) << "datagrams lost in the queue";
        EXPECT_EQ(queue.HeldBytes(), 0u);
    }

    // The backlog the socket window shows: the datagrams waiting with their bookkeeping,
    // never the ring's span from the oldest to the newest (the end left unused when the
    // queue starts again at its start or wraps).
    void ExpectHeldBytesCountOnlyWhatWaits(const HeldDatagrams& queue) const
    {
        EXPECT_GE(queue.HeldBytes(), heldPayload_);
        EXPECT_LE(queue.HeldBytes(), heldPayload_ + heldCount_ * kBookkeepingAtMost)
            << heldCount_ << " datagrams of " << heldPayload_ << " bytes wait";
    }

    static void WarmAll(HeldDatagrams& queue)
    {
        for (int i = 0; i < 100000; ++i) {
            size_t pages = 8;
            if (!queue.Warm(pages))
                return;
        }
        FAIL() << "warming never ends";
    }

    int wake_ = -1;
    corva::UdpSocket in_;
    corva::UdpSocket out_;
    DatagramBatch batch_{SocketReader::kBatch, SocketReader::kLongestDatagram};
    uint32_t next_ = 0;
    size_t checked_ = 0;
    std::vector<size_t> lengths_;
    size_t heldPayload_ = 0;  // bytes of the datagrams put and not yet taken
    size_t heldCount_ = 0;
    // A datagram's header (its length and source) and alignment.
    static constexpr size_t kBookkeepingAtMost = 64;
};

struct BurstShape {
    const char* name;
    size_t length;  // bytes of each datagram
    size_t perBurst;
    int bursts;
    bool takeBetween;  // the reply thread empties the queue after each burst
};

class HeldDatagramsBursts : public HeldDatagramsTest, public ::testing::WithParamInterface<BurstShape> {};

// Bursts past the point where an emptied queue starts again at the ring's start, past the
// ring's end (wrapping), and warming between the reads: every datagram comes out as sent.
TEST_P(HeldDatagramsBursts, EveryDatagramComesOutInOrderAndIntact)
{
    const BurstShape shape = GetParam();
    HeldDatagrams queue(kFourMiB, wake_);
    for (int b = 0; b < shape.bursts; ++b) {
        // Warming while datagrams are held must leave them alone.
        WarmAll(queue);
        PutSome(queue, shape.perBurst, shape.length);
        WarmAll(queue);
        if (shape.takeBetween || b + 1 == shape.bursts)
            TakeAllAndCheck(queue);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HeldDatagramsBursts,
    ::testing::Values(
        // A site's answers (a few hundred bytes each), taken after every burst.
        BurstShape{"SmallEmptiedEachBurst", 300, 1500, 8, true},
        // The longest datagrams held whole, crossing the ring's end within a burst.
        BurstShape{"LongestEmptiedEachBurst", SocketReader::kLongestDatagram, 450, 12, true},
        // Lengths that leave odd room at the ring's end, emptied each time.
        BurstShape{"OddLengthsEmptiedEachBurst", 1237, 700, 9, true},
        // Held across bursts (the reply thread behind): never restarted while held.
        BurstShape{"SmallHeldAcrossBursts", 300, 2000, 5, false}),
    [](const ::testing::TestParamInfo<BurstShape>& shapeInfo) { return std::string(shapeInfo.param.name); });

// A queue emptied after every burst reuses the memory it warmed at its start: bursts
// without end never make the reader write into fresh pages (each costs it tens of
// microseconds on a virtual machine, while the kernel's buffer fills).
TEST_F(HeldDatagramsTest, AnEmptiedQueueReusesItsWarmedMemory)
{
    HeldDatagrams queue(kFourMiB, wake_);
    WarmAll(queue);
    const size_t warmedAtStart = queue.Warmed();
    EXPECT_GE(warmedAtStart, HeldDatagrams::kWarmAtStart);
    EXPECT_LT(warmedAtStart, kFourMiB);
    // Forty bursts of 190 KiB each, 7.5 MiB in all: nearly twice around the ring if it
    // never started again at its start.
    for (int b = 0; b < 40 && !HasFatalFailure(); ++b) {
        PutSome(queue, 600, 300);
        TakeAllAndCheck(queue);
        WarmAll(queue);
    }
    // At most one burst past the point of starting again, and what is warmed ahead of it.
    constexpr size_t kBurstBytes = 200u << 10;
    EXPECT_LE(queue.Warmed(), HeldDatagrams::kRestartPast + kBurstBytes + HeldDatagrams::kWarmAhead)
        << "each burst went into fresh memory";
}

// An emptied queue past the point of starting again at its start puts its next datagram
// there: the one 100-byte datagram then waiting is all the backlog counts (it counted the
// ring's unused end, 2.8 MB, before).
TEST_F(HeldDatagramsTest, OneDatagramAfterStartingAgainCountsAsOne)
{
    HeldDatagrams queue(kFourMiB, wake_);
    PutSome(queue, 4000, 300);  // 1.2 MB: past the point of starting again
    TakeAllAndCheck(queue);
    ASSERT_EQ(queue.HeldBytes(), 0u);
    PutSome(queue, 1, 100);
    EXPECT_GE(queue.HeldBytes(), 100u);
    EXPECT_LE(queue.HeldBytes(), 100u + kBookkeepingAtMost);
    TakeAllAndCheck(queue);
}

// Warming counts off the pages it writes and stops where it is told: a few pages at a
// time, so that the reader looks at its sockets in between.
TEST_F(HeldDatagramsTest, WarmingWritesNoMorePagesThanAllowed)
{
    HeldDatagrams queue(kFourMiB, wake_);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t pages = 3;
    EXPECT_TRUE(queue.Warm(pages));
    EXPECT_EQ(pages, 0u);
    EXPECT_EQ(queue.Warmed(), 3 * page);
    size_t none = 0;
    EXPECT_TRUE(queue.Warm(none));
    EXPECT_EQ(queue.Warmed(), 3 * page);
    WarmAll(queue);
    size_t more = 100;
    EXPECT_FALSE(queue.Warm(more));
    EXPECT_EQ(more, 100u) << "nothing left to warm, yet pages were counted off";
}

}  // namespace
