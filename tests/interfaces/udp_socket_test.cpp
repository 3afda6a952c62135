// The socket layer on 127.0.0.1 only (no broadcast, no multicast).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/platform/udp_socket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// Port 0 lets the kernel pick a free port, so tests do not collide with each other or with other
// programs; LocalPort() tells which one it was. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value: after a failure the caller still gets the socket.
corva::UdpSocket BoundSocket(uint32_t address = kLoopback, uint16_t port = 0)
{
    corva::UdpSocket s;
    EXPECT_TRUE(s.Open());
    EXPECT_TRUE(s.Bind(address, port)) << "errno " << s.LastError();
    return s;
}

void SendBytes(corva::UdpSocket& from, corva::UdpSocket& to, size_t size, uint8_t fill = 0x5A)
{
    std::vector<uint8_t> data(size, fill);
    ASSERT_EQ(from.SendTo(data.data(), data.size(), kLoopback, to.LocalPort()), static_cast<int>(size));
}

TEST(UdpSocket, SendToTheZeroAddressIsRefused)
{
    // 0.0.0.0 would land on this host's own socket of that port.
    corva::UdpSocket receiver = BoundSocket();
    corva::UdpSocket sender = BoundSocket();
    const uint8_t byte = 1;
    EXPECT_EQ(sender.SendTo(&byte, 1, 0, receiver.LocalPort()), -1);
    EXPECT_EQ(sender.LastError(), EDESTADDRREQ);
    EXPECT_EQ(receiver.WaitReadable(100), 0);
}

TEST(UdpSocket, ReceiveBufferSizeIsTheUsableHalfOfWhatTheKernelReports)
{
    corva::UdpSocket s;
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.SetReceiveBuffer(65536));
    uint32_t granted = 0;
    ASSERT_TRUE(s.ReceiveBufferSize(granted));
    // Linux doubles the size asked for to cover its own bookkeeping and reports the doubled value,
    // here 131072. The wrapper must halve it again, or a caller comparing request and grant would
    // see twice the room.
    EXPECT_EQ(granted, 65536u);
}

TEST(UdpSocket, FourMiBAreGrantedWherePermittedElseWhatTheCapAllows)
{
    uint32_t rmemMax = 0;
    // If the file cannot be read, rmemMax stays 0 and just the full 4 MiB grant can pass below.
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmemMax;
    corva::UdpSocket s;
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.SetReceiveBuffer(4194304));
    uint32_t granted = 0;
    ASSERT_TRUE(s.ReceiveBufferSize(granted));
    // With CAP_NET_ADMIN the whole 4 MiB (SO_RCVBUFFORCE is not capped); without it
    // what net.core.rmem_max allows, never a failure.
    const uint32_t capped = std::min<uint32_t>(4194304u, rmemMax);
    // With an rmem_max of 212992, for example, an ordinary user passes with 212992 and a
    // privileged one with 4194304. With a cap of 4 MiB or more both values are the same.
    EXPECT_TRUE(granted == 4194304u || granted == capped) << granted << " granted, rmem_max " << rmemMax;
}

TEST(UdpSocket, BacklogCountsEveryWaitingDatagramNotJustTheNext)
{
    corva::UdpSocket receiver = BoundSocket();
    ASSERT_TRUE(receiver.SetReceiveBuffer(1 << 20));
    corva::UdpSocket sender = BoundSocket();
    constexpr int kCount = 20;
    constexpr size_t kSize = 200;
    for (int i = 0; i < kCount; ++i)
        SendBytes(sender, receiver, kSize);

    corva::ReceiveBacklog backlog;
    ASSERT_TRUE(receiver.Backlog(backlog));
    // A lower bound, 20 * 200 = 4000 payload bytes, since the kernel may also charge its overhead
    // for every datagram against the buffer.
    EXPECT_GE(backlog.used, kCount * kSize);
    EXPECT_GE(backlog.capacity, 1u << 20);
    // FIONREAD would have said one datagram's worth.
    int next = 0;
    ASSERT_EQ(::ioctl(receiver.Fd(), FIONREAD, &next), 0);
    EXPECT_EQ(next, static_cast<int>(kSize));

    uint8_t buffer[1024];
    corva::DatagramSource src;
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), static_cast<int>(kSize));
    ASSERT_TRUE(receiver.Backlog(backlog));
    EXPECT_EQ(backlog.used, 0u);
}

TEST(UdpSocket, OversizedDatagramIsDiscardedNotTruncated)
{
    corva::UdpSocket receiver = BoundSocket();
    corva::UdpSocket sender = BoundSocket();
    SendBytes(sender, receiver, 1500, 0x11);
    SendBytes(sender, receiver, 60, 0x22);
    uint8_t buffer[1024];
    corva::DatagramSource src;
    // The failed read must also take the 1500-byte datagram off the queue. If it stayed there, the
    // next read would fail the same way and the 60 bytes behind it would never be reached.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), -1);
    EXPECT_EQ(receiver.LastError(), EMSGSIZE);
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), 60);
    EXPECT_EQ(buffer[0], 0x22);
}

TEST(UdpSocket, BatchTakesWhatWaitsInOrderWithSourcesAndKeepsAnOversizedOneAsTruncated)
{
    corva::UdpSocket receiver = BoundSocket();
    ASSERT_TRUE(receiver.EnablePacketInfo());
    corva::UdpSocket sender = BoundSocket(0x7F000002u);
    // Four slots of 1024 bytes, so the four datagrams below just fill the batch and the 1500-byte
    // one does not fit its slot.
    corva::DatagramBatch batch(4, 1024);
    EXPECT_EQ(receiver.ReceiveBatch(batch), -1);
    EXPECT_EQ(receiver.LastError(), EAGAIN);
    EXPECT_EQ(batch.Count(), 0u);

    SendBytes(sender, receiver, 60, 0x01);
    SendBytes(sender, receiver, 1500, 0x02);
    // An empty datagram is a real one: it takes a slot with length 0 and must not be mistaken for
    // the end of the queue.
    SendBytes(sender, receiver, 0, 0x03);
    SendBytes(sender, receiver, 10, 0x04);
    ASSERT_EQ(receiver.ReceiveBatch(batch), 4);
    ASSERT_EQ(batch.Count(), 4u);
    const struct {
        size_t length;
        bool truncated;
        uint8_t fill;
    } expected[] = {{60, false, 0x01}, {1024, true, 0x02}, {0, false, 0}, {10, false, 0x04}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch.Truncated(i), expected[i].truncated);
        // Length and content are compared for whole datagrams; the cut one is held to its flag and
        // its source.
        if (!expected[i].truncated) {
            EXPECT_EQ(batch.Length(i), expected[i].length);
            if (expected[i].length > 0) {
                // First and last byte together show that a slot holds its own datagram and not the
                // remains of a neighbour. The empty datagram has no byte to look at.
                EXPECT_EQ(batch.Data(i)[0], expected[i].fill);
                EXPECT_EQ(batch.Data(i)[expected[i].length - 1], expected[i].fill);
            }
        }
        EXPECT_EQ(batch.Source(i).address, 0x7F000002u);
        EXPECT_EQ(batch.Source(i).port, sender.LocalPort());
        EXPECT_EQ(batch.Source(i).destination, kLoopback);
        EXPECT_GT(batch.Source(i).ifindex, 0);
    }
    EXPECT_EQ(receiver.ReceiveBatch(batch), -1);
    EXPECT_EQ(receiver.LastError(), EAGAIN);
}

TEST(UdpSocket, BatchLeavesWhatItHasNoRoomForToTheNextRead)
{
    corva::UdpSocket receiver = BoundSocket();
    corva::UdpSocket sender = BoundSocket();
    // Datagram i is 20 + i bytes long and filled with i, so its first byte foretells its length:
    // the one that starts with 7 must have 27 bytes. Length and data from different slots would
    // not match.
    for (uint8_t i = 0; i < 10; ++i)
        SendBytes(sender, receiver, 20 + i, i);
    corva::DatagramBatch batch(4, 64);
    std::vector<uint8_t> firstBytes;
    // Ten datagrams through four slots come as 4, 4 and 2; the short last batch must not wait for
    // more.
    for (int expected : {4, 4, 2}) {
        ASSERT_EQ(receiver.ReceiveBatch(batch), expected);
        for (size_t i = 0; i < batch.Count(); ++i) {
            EXPECT_EQ(batch.Length(i), 20u + batch.Data(i)[0]);
            firstBytes.push_back(batch.Data(i)[0]);
        }
        // The rest still shows as readable to a wait.
        EXPECT_EQ(receiver.WaitReadable(0), expected == 2 ? 0 : 1);
    }
    EXPECT_EQ(firstBytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(UdpSocket, BatchReadsCountEveryDropOfAFullBuffer)
{
    corva::UdpSocket receiver = BoundSocket();
    // 200 datagrams of 200 bytes are 40000 bytes of payload, far beyond this buffer, so drops are
    // certain. The sends still succeed, because UDP does not tell the sender that a receiver's
    // buffer was full.
    ASSERT_TRUE(receiver.SetReceiveBuffer(4096));
    ASSERT_TRUE(receiver.EnableDropCount());
    corva::UdpSocket sender = BoundSocket();
    constexpr int kSent = 200;
    for (int i = 0; i < kSent; ++i)
        SendBytes(sender, receiver, 200);
    // The kernel's own count of the socket's drops, known before anything is read.
    corva::ReceiveBacklog backlog;
    ASSERT_TRUE(receiver.Backlog(backlog));
    EXPECT_GT(backlog.dropped, 0u);
    corva::DatagramBatch batch(8, 1024);
    int received = 0;
    // A drop becomes known with the next datagram queued after it: one more comes last,
    // once there is room for it.
    for (bool last = false;;) {
        // Reads until the queue is empty, sends the one extra datagram, and reads until it is
        // empty again; the second EAGAIN ends the loop.
        const int n = receiver.ReceiveBatch(batch);
        if (n > 0) {
            received += n;
            continue;
        }
        // Another error than an empty queue ends the test here instead of being taken for the end
        // of the data.
        ASSERT_EQ(receiver.LastError(), EAGAIN);
        if (last)
            break;
        SendBytes(sender, receiver, 200);
        last = true;
    }
    const uint32_t dropped = receiver.TakeDropped();
    EXPECT_GT(dropped, 0u);
    // Each of the 201 datagrams was either read or dropped: if 9 were received, the count must be
    // 192.
    EXPECT_EQ(received + static_cast<int>(dropped), kSent + 1);
    ASSERT_TRUE(receiver.Backlog(backlog));
    // The count gathered from the batch reads must agree with the one the kernel keeps for the
    // socket.
    EXPECT_EQ(backlog.dropped, dropped);
}

TEST(UdpSocket, ReceiveReportsTheSourceAndNeverBlocks)
{
    corva::UdpSocket receiver = BoundSocket();
    corva::UdpSocket sender = BoundSocket(0x7F000002u);  // 127.0.0.2: any 127/8 address is local
    uint8_t buffer[64];
    corva::DatagramSource src;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), -1);
    EXPECT_EQ(receiver.LastError(), EAGAIN);

    SendBytes(sender, receiver, 10);
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), 10);
    EXPECT_EQ(src.address, 0x7F000002u);
    EXPECT_EQ(src.port, sender.LocalPort());
}

TEST(UdpSocket, PacketInfoGivesTheArrivalInterface)
{
    corva::UdpSocket receiver = BoundSocket();
    ASSERT_TRUE(receiver.EnablePacketInfo());
    corva::UdpSocket sender = BoundSocket();
    SendBytes(sender, receiver, 8);
    uint8_t buffer[64];
    corva::DatagramSource src;
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, src), 8);
    // Linux numbers interfaces from 1, so 0 would mean that no interface was reported.
    EXPECT_GT(src.ifindex, 0);  // lo
    EXPECT_EQ(src.destination, kLoopback);
}

TEST(UdpSocket, AddressBoundPortCannotBeTakenTwice)
{
    corva::UdpSocket first = BoundSocket();
    corva::UdpSocket second;
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.Bind(kLoopback, first.LocalPort()));
    EXPECT_EQ(second.LastError(), EADDRINUSE);
}

TEST(UdpSocket, WaitAnyReadable)
{
    corva::UdpSocket a = BoundSocket();
    corva::UdpSocket b = BoundSocket();
    corva::UdpSocket sender = BoundSocket();
    EXPECT_EQ(corva::WaitAnyReadable({a.Fd(), b.Fd()}, 20), 0);
    SendBytes(sender, b, 4);
    // A descriptor of -1 is passed over without upsetting the wait for the others.
    EXPECT_EQ(corva::WaitAnyReadable({a.Fd(), -1, b.Fd()}, 5000), 1);
    // Nothing to watch: a plain pause.
    EXPECT_EQ(corva::WaitAnyReadable({}, 5), 0);
}

TEST(UdpSocket, MovedSocketKeepsItsDescriptorOnce)
{
    corva::UdpSocket a = BoundSocket();
    const int fd = a.Fd();
    corva::UdpSocket b(std::move(a));
    // The descriptor must have one owner after the move. If both objects kept it, the second close
    // could hit a descriptor that the process had meanwhile opened for something else.
    EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(b.Fd(), fd);
    b.Close();
    EXPECT_FALSE(b.IsOpen());
}

TEST(AddressText, RoundTrip)
{
    uint32_t a = 0;
    ASSERT_TRUE(corva::TextToAddress("192.0.2.255", a));
    // Host order with the first octet on top: 192 is C0, 0 is 00, 2 is 02 and 255 is FF.
    EXPECT_EQ(a, 0xC00002FFu);
    EXPECT_EQ(corva::AddressToText(a), "192.0.2.255");
    // Three groups are refused, although the classic inet_aton would read them as 192.0.0.2.
    EXPECT_FALSE(corva::TextToAddress("192.0.2", a));
}

}  // namespace
