/*
 * Pins down the packet layer byte by byte: recognising a packet by its two magic words, scrambling
 * with a table-driven keystream, and writing and reading the headers. Expected values are spelled
 * out or computed separately here, so a mistake shared by a writer and its reader still shows.
 * Classification yields 0 for no packet and 1 to 7 for a kind, and the scrambling and header tests
 * use it as a cross-check. The receive buffer with its length and the scrambler table are global,
 * so tests that use them depend on what earlier code left there.
 */
#include "corvalink/device_constants.h"
#include "corvalink/packets.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Byte order of the two magic words. Host here means little-endian, written explicitly, so the
// test bytes do not depend on the machine that runs the test.
enum class Order { Network, Host };

// Returns a packet that is zero apart from the magic words at offsets 0 and 4. The length must be
// at least 8 for both words to fit.
std::vector<uint8_t> PacketWith(uint32_t w1, uint32_t w2, Order order, size_t length)
{
    std::vector<uint8_t> p(length, 0x00);
    if (order == Order::Network) {
        corva::setBe32(p, 0, w1);
        corva::setBe32(p, 4, w2);
    } else {
        corva::setLe32(p, 0, w1);
        corva::setLe32(p, 4, w2);
    }
    return p;
}

// One magic pair in one byte order, with the kind ClassifyPacket must return. In the first three
// families the host-order kind is odd and the network-order kind is the next even number; the
// newer platform has the single kind 7.
struct KindCase {
    const char* what;
    CV_MagicPair pair;
    Order order;
    int expected;
};

const KindCase kKinds[] = {
    {"standard, host order", CV_StandardMagic, Order::Host, 1},
    {"standard, network order", CV_StandardMagic, Order::Network, 2},
    {"display digits, host order", CV_DigitControlMagic, Order::Host, 3},
    {"display digits, network order", CV_DigitControlMagic, Order::Network, 4},
    {"programming, host order", CV_ProgrammingMagic, Order::Host, 5},
    {"programming, network order", CV_ProgrammingMagic, Order::Network, 6},
    {"newer platform, network order", CV_TarnholmMagic, Order::Network, 7},
    {"newer platform, host order is not accepted", CV_TarnholmMagic, Order::Host, 0},
    // Both words must match, each in the same order.
    {"standard word 1 with digit word 2",
     {CV_StandardMagic.word1, CV_DigitControlMagic.word2}, Order::Network, 0},
    {"programming words swapped",
     {CV_ProgrammingMagic.word2, CV_ProgrammingMagic.word1}, Order::Network, 0},
    {"garbage", {0xDEADBEEF, 0x01020304}, Order::Network, 0},
    {"zeros", {0, 0}, Order::Network, 0},
};

TEST(ClassifyPacket, EveryPairInBothByteOrders)
{
    for (const auto& c : kKinds) {
        // 60 bytes exceed even the 52-byte programming header, so length cannot be the reason for
        // a 0 here.
        const auto p = PacketWith(c.pair.word1, c.pair.word2, c.order, 60);
        EXPECT_EQ(ClassifyPacket(p.data(), p.size()), c.expected) << c.what;
    }
}

TEST(ClassifyPacket, StandardPairWithOneWordInEachOrderIsNoPacket)
{
    // Each word is valid by itself, the first big-endian and the second little-endian. A
    // classifier that tested the words separately would accept this packet.
    std::vector<uint8_t> p(44, 0);
    corva::setBe32(p, 0, CV_StandardMagic.word1);
    corva::setLe32(p, 4, CV_StandardMagic.word2);
    EXPECT_EQ(ClassifyPacket(p.data(), p.size()), 0);
}

// A buffer that ends exactly at a page that may not be touched: reading one byte past
// its end faults, with or without a sanitizer.
class GuardedBuffer {
public:
    // Maps two pages, forbids access to the second and places the data so that its end meets the
    // boundary. With 4096-byte pages and length 43 the data starts at offset 4053, and byte 43 is
    // the first forbidden one. The length must not exceed one page. With length 0 the pointer is
    // the boundary itself, so reading even one byte faults.
    explicit GuardedBuffer(size_t length)
    {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* m = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0)
            throw std::runtime_error("mprotect");
        data_ = base_ + page_ - length;
    }
    // Unmapping needs the start of the mapping, which is why base_ is kept beside data_.
    ~GuardedBuffer() { ::munmap(base_, 2 * page_); }
    uint8_t* data() { return data_; }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

TEST(ClassifyPacket, BufferShorterThanAHeaderIsNoPacketAndIsNotReadPastItsEnd)
{
    // A null pointer is acceptable together with length 0.
    EXPECT_EQ(ClassifyPacket(nullptr, 0), 0);
    for (const auto& c : kKinds) {
        const auto full = PacketWith(c.pair.word1, c.pair.word2, c.order, 44);
        // The copied prefix holds a complete, valid magic from 8 bytes on, so for the accepted
        // pairs a 0 between 8 and 43 can come from the length check alone.
        for (size_t len = 0; len < 44; ++len) {
            GuardedBuffer g(len);
            std::memcpy(g.data(), full.data(), len);
            EXPECT_EQ(ClassifyPacket(g.data(), len), 0) << c.what << ", " << len << " bytes";
        }
        // The header's exact length is enough (for the 44-byte kinds).
        GuardedBuffer g(44);
        std::memcpy(g.data(), full.data(), 44);
        // Kinds 5 and 6 need 52 bytes and have their own test below.
        if (!CV_IsProgrammingKind(c.expected)) {
            EXPECT_EQ(ClassifyPacket(g.data(), 44), c.expected) << c.what;
        }
    }
}

// Lengths 44 to 51 would do for the other kinds but must give 0 here. At exactly 52 bytes the
// guarded buffer also shows that classification does not read beyond the header.
TEST(ClassifyPacket, ProgrammingPacketNeedsItsLongerHeader)
{
    for (Order order : {Order::Host, Order::Network}) {
        const int kind = order == Order::Host ? 5 : 6;
        const auto full = PacketWith(CV_ProgrammingMagic.word1, CV_ProgrammingMagic.word2, order, 52);
        for (size_t len = 44; len < 52; ++len)
            EXPECT_EQ(ClassifyPacket(full.data(), len), 0) << len;
        GuardedBuffer g(52);
        std::memcpy(g.data(), full.data(), 52);
        EXPECT_EQ(ClassifyPacket(g.data(), 52), kind);
    }
}

// The overload without arguments takes its bytes and length from the receive globals. The buffer
// is filled once and only the length changes, so each result below follows from the length.
TEST(ClassifyPacket, GlobalBufferIsReadWithItsCurrentLength)
{
    const auto p = PacketWith(CV_StandardMagic.word1, CV_StandardMagic.word2, Order::Network, 44);
    std::memcpy(CV_ReceiveBuffer, p.data(), p.size());
    CV_ReceiveLength = 44;
    EXPECT_EQ(ClassifyPacket(), 2);
    // One byte less than the header, while all 44 bytes of the valid packet still lie in the
    // buffer.
    CV_ReceiveLength = 43;
    EXPECT_EQ(ClassifyPacket(), 0) << "a short datagram after a longer one must not be classified by stale bytes";
    CV_ReceiveLength = 0;
    EXPECT_EQ(ClassifyPacket(), 0);
    CV_ReceiveLength = 1u << 20;  // a bogus length is held to the buffer
    EXPECT_EQ(ClassifyPacket(), 2);
    // Leaves no received packet behind for later code that reads the globals.
    CV_ReceiveLength = 0;
}

// --- scrambling ---------------------------------------------------------------------

// The keystream computed from its definition: table index cycles 0..16, counter 1..253.
uint8_t ExpectedKey(const corva::ScramblerTableBytes& t, size_t position)
{
    // Position 252 uses table entry 14 and counter 253; position 253 uses entry 15 and counter 1.
    // The two cycles wrap independently, and the counter is never 0.
    return static_cast<uint8_t>(t[position % 17] ^ (position % 253 + 1));
}

// Puts the default table back after each test, as the table outlives the fixture.
class Scrambler : public ::testing::Test {
protected:
    void TearDown() override { corva::ResetDeviceConstants(); }
};

// 17 and 253 have no common factor, so a pair of index and counter first recurs after 4301 bytes.
// The 9000-byte buffer covers two such periods, 8602 bytes, and part of a third.
TEST_F(Scrambler, KeystreamCounterWrapsAt253WhileTableIndexCycles)
{
    const auto& t = corva::ScramblerTable();
    // Past two whole periods of the stream (17 x 253 bytes each).
    std::vector<uint8_t> b(9000, 0);
    ScramblePacket(b.data(), b.size());  // zeros turn into the keystream itself
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(b[i], ExpectedKey(t, i)) << "position " << i;

    // The wrap points spelled out.
    EXPECT_EQ(b[0], t[0] ^ 1);
    // The last table entry, followed by the index wrapping to 0 at position 17 while the counter
    // goes on to 18.
    EXPECT_EQ(b[16], t[16] ^ 17);
    EXPECT_EQ(b[17], t[0] ^ 18);
    EXPECT_EQ(b[34], t[0] ^ 35);
    EXPECT_EQ(b[252], t[252 % 17] ^ 253);
    EXPECT_EQ(b[253], t[253 % 17] ^ 1);   // counter back to 1, index goes on (15)
    EXPECT_EQ(b[254], t[254 % 17] ^ 2);
    EXPECT_EQ(b[255], t[0] ^ 3);          // 255 = 15 * 17: index back to 0
    // The second counter wrap: 506 = 2 * 253, with the table index at 13.
    EXPECT_EQ(b[506], t[506 % 17] ^ 1);
}

// The keystream position counts from the pointer passed in, not from the address, so a packet
// scrambles alike wherever it lies. The lengths sit around multiples of 8 and 17, and 296 also
// passes the counter wrap at 253.
TEST_F(Scrambler, AnyLengthAtAnyAlignmentGetsTheKeystreamFromItsFirstByte)
{
    const auto& t = corva::ScramblerTable();
    for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
        for (size_t len : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{17}, size_t{296}}) {
            // The 0xEE bytes before and after the zeroed range reveal a write outside it, such as
            // one made by processing whole words.
            std::vector<uint8_t> b(offset + len + 8, 0xEE);
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(offset),
                      b.begin() + static_cast<std::ptrdiff_t>(offset + len), 0);
            ScramblePacket(b.data() + offset, len);
            for (size_t i = 0; i < offset; ++i)
                ASSERT_EQ(b[i], 0xEE) << "before, offset " << offset << " length " << len;
            for (size_t i = 0; i < len; ++i)
                ASSERT_EQ(b[offset + i], ExpectedKey(t, i)) << "offset " << offset << " length " << len << " at " << i;
            for (size_t i = offset + len; i < b.size(); ++i)
                ASSERT_EQ(b[i], 0xEE) << "after, offset " << offset << " length " << len;
        }
    }
}

// Scrambling is an XOR with a stream that depends only on position, so a second pass cancels the
// first. That holds only if both passes start at the same byte.
TEST_F(Scrambler, TwiceRestoresTheBytes)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (size_t len : {size_t{1}, size_t{44}, size_t{253}, size_t{254}, size_t{1024}}) {
        std::vector<uint8_t> b(len);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng());
        const auto original = b;
        ScramblePacket(b.data(), b.size());
        // A single byte could meet a key byte of 0 and stay unchanged. Over 44 bytes that cannot
        // happen throughout: entry 0 is used with counters 1 and 18, and both results cannot be 0.
        if (len >= 44) {
            EXPECT_NE(b, original);
        }
        ScramblePacket(b.data(), b.size());
        EXPECT_EQ(b, original) << len;
    }
}

TEST_F(Scrambler, ZeroBytesDoesNothing)
{
    uint8_t b[4] = {1, 2, 3, 4};
    ScramblePacket(b, 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    // With length 0 the pointer must not be dereferenced.
    ScramblePacket(nullptr, 0);
}

// The magic words are scrambled along with the rest, so a receiver has to unscramble before it
// classifies. The header keeps its default magic, which the writer stores in network order, hence
// kind 2 at the end.
TEST_F(Scrambler, ScrambledStandardPacketIsNoPacketUntilUnscrambled)
{
    std::vector<uint8_t> p(60, 0);
    CV_StandardHeader h;
    h.command = 7;
    ASSERT_TRUE(CV_WriteStandardHeader(h, p));
    ScramblePacket(p.data(), p.size());
    EXPECT_EQ(ClassifyPacket(p.data(), p.size()), 0);
    ScramblePacket(p.data(), p.size());
    EXPECT_EQ(ClassifyPacket(p.data(), p.size()), 2);
}

// --- headers ------------------------------------------------------------------------

const corva::MacAddress kMac{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

// A header given twice: as a function that fills the struct and writes it, and as the literal
// bytes that must result. The length is that of the header alone, without payload.
struct HeaderCase {
    const char* what;
    size_t length;
    bool (*write)(corva::ByteSpan);
    std::vector<uint8_t> expected;
};

const HeaderCase kHeaders[] = {
    {"standard reply-like header", 44,
     [](corva::ByteSpan out) {
         // The magic is left at the struct's default, so the first eight expected bytes check that
         // default too.
         CV_StandardHeader h;
         h.senderTag = 0x1234;
         h.command = 0x0102;
         h.familyId = 0x0A0B0C0D;
         h.deviceId = 0x11223344;
         h.mac = kMac;
         h.interfaceAddress = 0xC0A8010A;  // 192.168.1.10
         h.netmask = 0xFFFFFF00;
         h.flags = 0x5A;
         return CV_WriteStandardHeader(h, out);
     },
     {0x67, 0x3F, 0xB1, 0x23, 0xA1, 0x21, 0xE7, 0xD5,  // magic, network order
      0x12, 0x34,                                      // 8 sender tag
      0x01, 0x02,                                      // 10 command
      0x0A, 0x0B, 0x0C, 0x0D,                          // 12 family
      0x11, 0x22, 0x33, 0x44,                          // 16 device
      0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,              // 20 MAC as stored
      0xC0, 0xA8, 0x01, 0x0A,                          // 26 interface address
      0xFF, 0xFF, 0xFF, 0x00,                          // 30 netmask
      0x5A,                                            // 34 flags
      0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"display-digit multicast discovery-like header", 44,
     [](corva::ByteSpan out) {
         CV_DigitControlHeader h;
         // The standard layout also serves the display-digit packets; only the magic tells them
         // apart, so it has to be set here.
         h.magic = CV_DigitControlMagic;
         h.senderTag = 0xBEEF;
         h.command = 20;
         h.familyId = 0xFFFFFFFF;
         h.deviceId = 0xFFFFFFFF;
         h.interfaceAddress = CV_MULTICAST_HEADER_ADDRESS;
         h.netmask = CV_MULTICAST_HEADER_NETMASK;
         return CV_WriteStandardHeader(h, out);
     },
     {0x23, 0x81, 0xD7, 0x65, 0x10, 0xB3, 0x2F, 0xE1,
      0xBE, 0xEF, 0x00, 0x14,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0, 0, 0, 0, 0, 0,
      224, 0, 1, 255,
      244, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"newer platform", 44,
     [](corva::ByteSpan out) {
         CV_TarnholmHeader h;
         h.command = 0x8001;
         h.mac = kMac;
         // Sixteen different values, so a shifted or reordered IV cannot pass.
         for (size_t i = 0; i < 16; ++i)
             h.iv[i] = static_cast<uint8_t>(0xA0 + i);
         return CV_WriteTarnholmHeader(h, out);
     },
     {0x5A, 0x83, 0x7B, 0x91, 0xEE, 0x4B, 0xAB, 0x32,
      0x80, 0x01,                                      // 8 command
      0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,              // 10 MAC
      0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // 16 IV
      0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"programming, program to device", 52,
     [](corva::ByteSpan out) {
         CV_ProgrammingHeader h;
         h.command = 0x0003;
         h.familyId = 0x00000801;
         h.deviceId = 0x00000002;
         // Stored little-endian, so 0xC0A8010A becomes 0A 01 A8 C0, while the interface address
         // and netmask of the same header go out in network order. The serial number is
         // little-endian as well.
         h.deviceAddress = 0xC0A8010A;
         h.mac = kMac;
         h.interfaceAddress = CV_PROGRAMMING_MULTICAST_HEADER_ADDRESS;
         h.netmask = CV_MULTICAST_HEADER_NETMASK;
         h.serialNumber = 0x01020304;
         h.route = CV_ROUTE_MULTICAST;
         return CV_WriteProgrammingHeader(h, out);
     },
     {0x32, 0xA4, 0x81, 0xC9, 0x09, 0xA5, 0x1F, 0xE2,
      0x00, 0x03,                                      // 8 command, network
      0x00, 0x00, 0x08, 0x01,                          // 10 family, network
      0x00, 0x00, 0x00, 0x02,                          // 14 device, network
      0x0A, 0x01, 0xA8, 0xC0,                          // 18 device address, little-endian
      0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,              // 22 MAC
      224, 0, 1, 253,                                  // 28 group address
      244, 0, 0, 0,                                    // 32 "netmask"
      0x04, 0x03, 0x02, 0x01,                          // 36 serial, little-endian
      0x00,                                            // 40
      0x02,                                            // 41 route
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(Headers, WritersPutEveryFieldAtItsOffsetInItsByteOrder)
{
    for (const auto& c : kHeaders) {
        ASSERT_EQ(c.expected.size(), c.length) << c.what;
        // Eight bytes more than the header stand for a payload, which the writer must leave alone.
        std::vector<uint8_t> out(c.length + 8, 0xEE);
        ASSERT_TRUE(c.write(out)) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.length), c.expected) << c.what;
        for (size_t i = c.length; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << c.what << ": payload byte " << i << " touched";

        // One byte too few must fail before anything is written, so a caller never finds half a
        // header in its buffer.
        std::vector<uint8_t> shortBuffer(c.length - 1, 0xEE);
        EXPECT_FALSE(c.write(shortBuffer)) << c.what;
        EXPECT_EQ(shortBuffer, std::vector<uint8_t>(c.length - 1, 0xEE)) << c.what;

        // The exact header length must be enough for the packet to be recognised.
        const int kind = ClassifyPacket(c.expected.data(), c.expected.size());
        EXPECT_NE(kind, 0) << c.what;
    }
}

TEST(Headers, ReadersReturnWhatTheWritersWrote)
{
    // One buffer of the longest header's size serves all three kinds in turn. Bytes of the
    // previous header remain until overwritten, so a writer that skipped a field would leave a
    // wrong value for its reader.
    std::vector<uint8_t> b(52, 0);
    CV_StandardHeader s;
    s.magic = CV_DigitControlMagic;
    s.senderTag = 0x0102;
    s.command = 0x8014;
    // Values with the top bit set would expose a field that is sign-extended or cut short on the
    // way.
    s.familyId = 0x80000001;
    s.deviceId = 0x7;
    s.mac = kMac;
    s.interfaceAddress = 0x0A000001;
    s.netmask = 0xFF000000;
    s.flags = 0x81;
    ASSERT_TRUE(CV_WriteStandardHeader(s, b));
    const auto rs = CV_ReadStandardHeader(b);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->magic, CV_DigitControlMagic);
    EXPECT_EQ(rs->senderTag, s.senderTag);
    EXPECT_EQ(rs->command, s.command);
    EXPECT_EQ(rs->familyId, s.familyId);
    EXPECT_EQ(rs->deviceId, s.deviceId);
    EXPECT_EQ(rs->mac, s.mac);
    EXPECT_EQ(rs->interfaceAddress, s.interfaceAddress);
    EXPECT_EQ(rs->netmask, s.netmask);
    EXPECT_EQ(rs->flags, s.flags);

    CV_TarnholmHeader t;
    t.command = 0x8005;
    t.mac = kMac;
    // Only the ends of the IV are set. The comparison of all 16 bytes also requires the ones
    // between to come back as they were.
    t.iv[0] = 1;
    t.iv[15] = 0xFF;
    ASSERT_TRUE(CV_WriteTarnholmHeader(t, b));
    const auto rt = CV_ReadTarnholmHeader(b);
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->magic, CV_TarnholmMagic);
    EXPECT_EQ(rt->command, t.command);
    EXPECT_EQ(rt->mac, t.mac);
    EXPECT_EQ(rt->iv, t.iv);

    CV_ProgrammingHeader p;
    p.command = 9;
    p.familyId = 0x0801;
    p.deviceId = 3;
    p.deviceAddress = 0x0A01A8C0;
    p.mac = kMac;
    p.interfaceAddress = 0xC0A80101;
    p.netmask = 0xFFFF0000;
    p.serialNumber = 123456;
    p.route = CV_ROUTE_SUBNET_BROADCAST;
    ASSERT_TRUE(CV_WriteProgrammingHeader(p, b));
    const auto rp = CV_ReadProgrammingHeader(b);
    ASSERT_TRUE(rp);
    EXPECT_EQ(rp->magic, CV_ProgrammingMagic);
    EXPECT_EQ(rp->command, p.command);
    EXPECT_EQ(rp->familyId, p.familyId);
    EXPECT_EQ(rp->deviceId, p.deviceId);
    EXPECT_EQ(rp->deviceAddress, p.deviceAddress);
    EXPECT_EQ(rp->mac, p.mac);
    EXPECT_EQ(rp->interfaceAddress, p.interfaceAddress);
    EXPECT_EQ(rp->netmask, p.netmask);
    EXPECT_EQ(rp->serialNumber, p.serialNumber);
    EXPECT_EQ(rp->route, p.route);

    // Each reader refuses a span one byte shorter than its header: 43 of 44 bytes, or 51 of 52.
    EXPECT_FALSE(CV_ReadStandardHeader(corva::ConstByteSpan(b.data(), 43)));
    EXPECT_FALSE(CV_ReadTarnholmHeader(corva::ConstByteSpan(b.data(), 43)));
    EXPECT_FALSE(CV_ReadProgrammingHeader(corva::ConstByteSpan(b.data(), 51)));
}

// Packets from a device use a different layout from those written by CV_WriteProgrammingHeader,
// whose command, family and device are in network order. Here they are little-endian even when the
// magic is in network order, so the reader must not derive the field order from the magic.
TEST(Headers, DeviceProgrammingFieldsAreLittleEndianWhateverTheMagicOrder)
{
    for (Order order : {Order::Host, Order::Network}) {
        auto p = PacketWith(CV_ProgrammingMagic.word1, CV_ProgrammingMagic.word2, order, 60);
        const uint8_t fields[] = {
            0x02, 0x01,              // 8 code 0x0102
            0x01, 0x08, 0x00, 0x00,  // 10 family 0x0801
            0x02, 0x00, 0x00, 0x00,  // 14 device 2
        };
        // The ten bytes fill offsets 8 to 17; 02 01 must read as 0x0102.
        std::memcpy(&p[8], fields, sizeof fields);
        std::memcpy(&p[22], kMac.data(), 6);
        p[42] = 0x03;
        const auto h = CV_ReadDeviceProgrammingHeader(p);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->command, 0x0102);
        EXPECT_EQ(h->familyId, 0x0801u);
        EXPECT_EQ(h->deviceId, 2u);
        EXPECT_EQ(h->mac, kMac);
        EXPECT_TRUE(h->flagBit0);
        // Every bit except bit 0 is set, so a test for a nonzero byte would wrongly report the
        // flag.
        p[42] = 0xFE;
        EXPECT_FALSE(CV_ReadDeviceProgrammingHeader(p)->flagBit0);
        EXPECT_FALSE(CV_ReadDeviceProgrammingHeader(corva::ConstByteSpan(p.data(), 51)));
    }
}

}  // namespace
