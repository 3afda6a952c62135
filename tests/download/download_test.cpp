// The download-protocol packets that devices send: what each message does to the
// master-clock object, which waiters it wakes, and what is dropped.
//
// Packets are built here byte by byte from the message layout (every device field
// little-endian, the magic pair in either byte order), independently of the library's
// readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture's device has this address too. A packet with another MAC is dropped, so a test that
// changes one side has to change the other.
constexpr corva::MacAddress kMac{0x02, 0x51, 0x56, 0x12, 0x34, 0x56};
constexpr uint32_t kFamily = 128;
constexpr uint32_t kDevice = 3;
constexpr uint32_t kAddress = 0xC000024D;  // 192.0.2.77
constexpr uint32_t kNetmask = 0xFFFFFF00;
// Lies inside the accepted range of 786432 to 35000000, so a packet with the default header passes
// the serial check.
constexpr uint32_t kSerial = 1234567;
constexpr uint16_t kSourcePort = 40001;

// The byte order of the two magic words: Network puts the most significant byte first, Host the
// least significant. The other fields of the packet do not follow it.
enum class Magic { Network, Host };

// Test names of the parameter tables: each case's `name`.
struct {
    // A function object with a templated call, so that one name serves the tables of all parameter
    // structs that have a `name`. googletest needs these names to be unique within a suite and
    // free of blanks.
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& p) const
    {
        return p.param.name;
    }
} CaseName;

// A programming packet as a device sends it: `length` bytes (at least the 52-byte header).
Bytes Packet(uint16_t code, size_t length, Magic magic = Magic::Network, const corva::MacAddress& mac = kMac)
{
    Bytes p(length, 0);
    // The header fields below are written without a bounds check, up to byte 42, so a shorter
    // packet is returned as plain zeros.
    if (length < 52)
        return p;
    const uint32_t w1 = 0x32A481C9, w2 = 0x09A51FE2;
    for (int i = 0; i < 4; ++i) {
        // Each word is turned round within its own four bytes; the words do not change places. For
        // i = 0 the shift is 24 in network order, which puts 0x32 first, and 0 in host order,
        // which puts 0xC9 first.
        const int shift = magic == Magic::Network ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<uint8_t>(w1 >> shift);
        p[4 + i] = static_cast<uint8_t>(w2 >> shift);
    }
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The code is little-endian whichever way the magic stands: 83 is written as 0x53, 0x00.
    p[8] = static_cast<uint8_t>(code);
    p[9] = static_cast<uint8_t>(code >> 8);
    le32(10, kFamily);
    le32(14, kDevice);
    for (int i = 0; i < 6; ++i)
        p[22 + i] = mac[i];
    le32(28, kAddress);
    le32(32, kNetmask);
    le32(36, kSerial);
    p[40] = 1;  // answers to the source port
    p[42] = 0x01;
    return p;
}

// Writes the low byte first, so 0x102 becomes 02 01 00 00. The caller must see to it that `p`
// holds four bytes from `at` on.
void PutLe32(Bytes& p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the high byte first, so 0x102 becomes 00 00 01 02. The same condition on the length of
// `p` applies.
void PutBe32(Bytes& p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A download announcement: boot loader `bl`, application firmware `app`, with or
// without the network block.
Bytes Announcement(std::array<uint8_t, 3> bl, std::array<uint8_t, 3> app, bool network, Magic magic = Magic::Network)
{
    // The packet has its full 304 bytes even without the network block; what tells the two forms
    // apart is the byte at 186, which stays zero.
    Bytes p = Packet(1, 304, magic);
    p[52] = bl[0], p[53] = bl[1], p[54] = bl[2];
    p[55] = app[0], p[56] = app[1], p[57] = app[2];
    // The flags are big-endian, unlike the numbers around them: the reader has to get 1 from 00 00
    // 00 01.
    PutBe32(p, 58, 0x00000001);  // device flags: password required
    if (network) {
        p[186] = 1;
        const std::string name = "Hall clock 7";
        // The name is written without a terminator; the zero fill of the packet ends it.
        for (size_t i = 0; i < name.size(); ++i)
            p[187 + i] = static_cast<uint8_t>(name[i]);
        // This address differs from the one in the header, so a test can see which of the two the
        // device object has kept.
        PutLe32(p, 283, 0xC0000250);  // 192.0.2.80
        PutLe32(p, 287, 0xFFFFFF00);
        PutLe32(p, 291, 0xC0000201);
        PutLe32(p, 295, 0xC0000235);
        PutLe32(p, 299, 0xC0000236);
        p[303] = 1;
    }
    return p;
}

corva::DatagramSource Source(uint16_t port = kSourcePort)
{
    corva::DatagramSource s;
    s.address = kAddress;
    s.port = port;
    return s;
}

// A waiter registered on `queue`; read with IsSet().
corva::Event Waiter(ReplyWaiterQueue& queue)
{
    // With manual reset the event stays set once it has been woken, so a test can look at it after
    // the packet has been processed and more than once. It also means that a second wake needs a
    // new waiter to be seen.
    corva::Event e(corva::Event::Reset::Manual, false);
    EXPECT_EQ(AddReplyWaiter(queue, e), 0);
    return e;
}

// Hands the packet straight to the message handler, past the classification and the device lookup
// that ThroughReception covers. The code is read from bytes 8 and 9, low byte first, and is 0 for
// a packet too short to hold one.
int Process(const Bytes& p, CNetAppliance& device, int receiveKind = 0, uint16_t port = kSourcePort)
{
    const uint16_t code = p.size() >= 10 ? static_cast<uint16_t>(p[8] | (p[9] << 8)) : 0;
    return CV_ProcessProgrammingPacket(p.data(), p.size(), device, code, Source(port), receiveKind);
}

// Each test gets a new master-clock object that is not on the device list and already has a
// programming session, since without one only the announcement is processed.
class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        // The device constants are shared by the whole program and one test loads its own from a
        // file, so they are reset before and after each test.
        corva::ResetDeviceConstants();
        device = std::make_unique<CTzk1000NetAppliance>(kFamily);
        device->SetMacAddress(kMac.data());
        device->ProgrammingActive = 1;
    }
    void TearDown() override { corva::ResetDeviceConstants(); }

    // Announces a device of the given firmware, with no programming session needed.
    void Announce(std::array<uint8_t, 3> bl, std::array<uint8_t, 3> app)
    {
        // The network block is included, so from here on the object's name is "Hall clock 7",
        // which the log lines then carry.
        Process(Announcement(bl, app, true), *device);
    }

    std::unique_ptr<CTzk1000NetAppliance> device;
};

// ---------------------------------------------------------------------------------
// announcement

class AnnouncementByteOrder : public Download, public ::testing::WithParamInterface<Magic> {};

TEST_P(AnnouncementByteOrder, LandsInTheDeviceObjectAndWakes261)
{
    device->ProgrammingActive = 0;  // the announcement needs no running session
    const Bytes p = Announcement({2, 3, 0}, {3, 0, 5}, true, GetParam());
    ASSERT_TRUE(CV_IsProgrammingKind(ClassifyPacket(p.data(), p.size())));
    // The announcement arrives with code 1, but its waiters stand under key 261.
    corva::Event announced = Waiter(device->ReplyWaiters[261]);
    // The mark is taken before the packet is processed, so that the log checks see only lines
    // written from here on.
    const size_t mark = testlog::Mark();

    EXPECT_EQ(Process(p, *device), 0);

    EXPECT_TRUE(announced.IsSet());
    EXPECT_EQ(device->DownloadAnnouncePort, kSourcePort);
    EXPECT_EQ(device->BootLoaderVersion, (std::array<uint8_t, 3>{2, 3, 0}));
    EXPECT_EQ(device->FirmwareVersion, (std::array<uint8_t, 3>{3, 0, 5}));
    EXPECT_EQ(device->FamilyId, kFamily);
    EXPECT_EQ(device->DeviceId, kDevice);
    EXPECT_EQ(device->DeviceFlags, 1u);
    EXPECT_EQ(device->DeviceName, "Hall clock 7");
    // The address in the network block wins over the one in the header, although the log line
    // about the change names the header's.
    EXPECT_EQ(device->IpAddress, 0xC0000250u);
    EXPECT_EQ(device->Netmask, 0xFFFFFF00u);
    EXPECT_EQ(device->Gateway, 0xC0000201u);
    EXPECT_EQ(device->PrimaryDns, 0xC0000235u);
    EXPECT_EQ(device->SecondaryDns, 0xC0000236u);
    EXPECT_EQ(device->DhcpEnabled, 1);
    EXPECT_EQ(device->ZilogBootLoader, 1);  // application below 3.1.1
    // The object had no address yet: the transport is chosen (no interface to compare
    // with: unicast and broadcast).
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_OTHER_SUBNET);
    EXPECT_TRUE(testlog::HasLine(mark, "D/L ANNOUNCE, remote device's IP address changed (0.0.0.0 -> 192.0.2.77)"));
    EXPECT_TRUE(testlog::HasLine(mark, "D/L ANNOUNCE, new communication method(s) mask = 0x03"));
    EXPECT_TRUE(testlog::HasLine(
        mark, "D/L ANNOUNCE from Hall clock 7 [192.0.2.77-02:51:56:12:34:56] announce port=40001, "
              "bootldr=2.3.0, app=3.0.5"));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, AnnouncementByteOrder, ::testing::Values(Magic::Network, Magic::Host),
                         [](const ::testing::TestParamInfo<Magic>& p) { return std::string(p.param == Magic::Network ? "Network" : "Host"); });

TEST_F(Download, AnnouncementWithoutReplyPortFlagUsesPort6263)
{
    Bytes p = Announcement({2, 3, 0}, {3, 0, 5}, true);
    // Byte 40 is the flag for answering to the source port. With it cleared, the datagram's own
    // port 40001 is ignored.
    p[40] = 0;
    const size_t mark = testlog::Mark();
    Process(p, *device);
    EXPECT_EQ(device->DownloadAnnouncePort, 6263);
    // The line names the device as it was known before the announcement: no name yet.
    EXPECT_TRUE(testlog::HasLine(mark, "programming response port for  now set to 6263")) << testlog::Since(mark);
}

// Without the network block the boot loader still names, in the packet's header, the
// address it answers on: every download command after it goes there, so it is kept.
TEST_F(Download, AnnouncementWithoutNetworkBlockKeepsTheHeadersAddressAndLeavesTheRestEmpty)
{
    // A full announcement comes first, so that there is a name, a gateway and a DHCP flag for the
    // second one to clear.
    Announce({2, 3, 0}, {3, 0, 5});
    ASSERT_EQ(device->DeviceName, "Hall clock 7");
    Process(Announcement({2, 3, 0}, {3, 0, 5}, false), *device);
    EXPECT_EQ(device->DeviceName, "");
    EXPECT_EQ(device->IpAddress, kAddress);
    EXPECT_EQ(device->Gateway, 0u);
    EXPECT_EQ(device->DhcpEnabled, 0);
}

TEST_F(Download, UnchangedAddressKeepsTheTransport)
{
    device->IpAddress = kAddress;
    device->Transport = TRANSPORT_KIND_MULTICAST;
    Bytes p = Announcement({2, 3, 0}, {3, 0, 5}, false);
    const size_t mark = testlog::Mark();
    // Receive kind 0x10 would select USB if the transport were chosen again, as the next test
    // shows, so a multicast transport afterwards means that the choice was left alone.
    Process(p, *device, 0x10);
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_MULTICAST);
    EXPECT_EQ(testlog::Since(mark).find("IP address changed"), std::string::npos);
}

TEST_F(Download, ChangedAddressSelectsTheTransportOfTheReceiveKind)
{
    // Any address other than the header's counts as changed and makes the handler choose the
    // transport anew.
    device->IpAddress = 0xC0000205;
    Process(Announcement({2, 3, 0}, {3, 0, 5}, true), *device, 0x10);
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_USB);
}

struct KinetisCase {
    const char* name;
    std::array<uint8_t, 3> app;
    bool usb;
    uint8_t zilog;
    const char* line;  // level-4 line, or nullptr
};

class AnnouncementVariant : public Download, public ::testing::WithParamInterface<KinetisCase> {};

TEST_P(AnnouncementVariant, ChoosesTheBootLoaderKind)
{
    const KinetisCase& c = GetParam();
    CNetInterface intf;
    intf.isUSB = c.usb;
    // The device holds a plain pointer to this local object and outlives the test body, so it has
    // to be detached before the test ends.
    device->Interface = &intf;
    device->ZilogBootLoader = c.zilog ? 0 : 1;  // the opposite of what is expected
    const size_t mark = testlog::Mark();
    Announce({2, 3, 0}, c.app);
    EXPECT_EQ(device->ZilogBootLoader, c.zilog);
    if (c.line)
        EXPECT_TRUE(testlog::HasLine(mark, c.line)) << testlog::Since(mark);
    else
        EXPECT_EQ(testlog::Since(mark).find("Kinetis"), std::string::npos);
    device->Interface = nullptr;
}

// The limit is 3.1.1: one step below it, 3.1.0 is still Zilog. 2.9.9 has larger second and third
// parts than the limit but is older, so the parts must be compared in order. The interface only
// decides the update mode named in the log, not the boot loader kind.
INSTANTIATE_TEST_SUITE_P(
    Firmware, AnnouncementVariant,
    ::testing::Values(
        KinetisCase{"Zilog310", {3, 1, 0}, false, 1, nullptr},
        KinetisCase{"Zilog2", {2, 9, 9}, true, 1, nullptr},
        KinetisCase{"Kinetis311Network", {3, 1, 1}, false, 0,
                    "D/L ANNOUNCE from Hall clock 7: product is Kinetis-based, assigning update mode as network "
                    "interface"},
        KinetisCase{"Kinetis5Usb", {5, 14, 38}, true, 0,
                    "D/L ANNOUNCE from Hall clock 7: product is Kinetis-based, assigning update mode as USB"}),
    CaseName);

TEST_F(Download, NewerPlatformObjectIsKinetisWhateverItsFirmware)
{
    CTarnholmNetAppliance newer(2072);
    newer.SetMacAddress(kMac.data());
    corva::Event announced = Waiter(newer.ReplyWaiters[261]);
    // Application 0.6.5 is far below 3.1.1 and would mean a Zilog boot loader on the other class.
    // Here the class of the object decides.
    Process(Announcement({1, 0, 0}, {0, 6, 5}, true), newer);
    EXPECT_TRUE(announced.IsSet());
    EXPECT_EQ(newer.ZilogBootLoader, 0);
    EXPECT_EQ(newer.BootLoaderVersion, (std::array<uint8_t, 3>{1, 0, 0}));
}

// ---------------------------------------------------------------------------------
// the other messages

struct CodeCase {
    const char* name;
    uint16_t code;
    size_t length;
    // False for code 99 alone, which leaves the reply port as it was.
    bool setsReplyPort;
};

class EachCode : public Download, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(EachCode, WakesItsKeyAndSetsTheReplyPortAsListed)
{
    const CodeCase& c = GetParam();
    corva::Event woken = Waiter(device->ReplyWaiters[c.code]);
    // A waiter under the neighbouring code shows that the message wakes its own key and not a
    // wider group.
    corva::Event other = Waiter(device->ReplyWaiters[static_cast<uint16_t>(c.code + 1)]);
    // A value that no packet here carries, so that a port left alone can be told from one that was
    // set.
    device->DownloadReplyPort = 1;
    Bytes p = Packet(c.code, c.length);
    if (c.code == 82 || c.code == 81)
        p[52] = 1;  // block 1 either way round is above 0
    Process(p, *device);
    EXPECT_TRUE(woken.IsSet());
    EXPECT_FALSE(other.IsSet());
    EXPECT_EQ(device->DownloadReplyPort, c.setsReplyPort ? kSourcePort : 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, EachCode,
                         ::testing::Values(CodeCase{"Framework80", 80, 52, true}, CodeCase{"Repeat81", 81, 56, true},
                                           CodeCase{"Next82", 82, 56, true}, CodeCase{"Config83", 83, 52, true},
                                           CodeCase{"Options84", 84, 52, true}, CodeCase{"Module98", 98, 63, true},
                                           CodeCase{"Completed99", 99, 52, false}),
                         CaseName);

TEST_F(Download, ReplyPortIs6263WithoutTheFlag)
{
    Bytes p = Packet(84, 52);
    p[40] = 0;
    Process(p, *device);
    EXPECT_EQ(device->DownloadReplyPort, 6263);
}

TEST_F(Download, FrameworkRequestSetsTheFlag)
{
    const size_t mark = testlog::Mark();
    Process(Packet(80, 52), *device);
    EXPECT_EQ(device->FrameworkFlag, 1);
    // The gap before the colon is the device's name, which is empty because this object has had no
    // announcement.
    EXPECT_TRUE(testlog::HasLine(mark, "D/L from : CMD_SERVER_DOWNLOAD_REQUEST_START, framework=Yes"));
}

TEST_F(Download, AcknowledgementBecomesTheLastAckAndWakesTheCarriedCode)
{
    corva::Event ackOf9 = Waiter(device->AckWaiters[9]);
    // Stands under the acknowledgement's own code. It must stay unset, as an acknowledgement wakes
    // the waiters of the code it carries, and those are kept in AckWaiters.
    corva::Event reply7 = Waiter(device->ReplyWaiters[7]);
    Bytes p = Packet(7, 310);
    // Read in the wrong order these bytes would give 0x0900, which is 2304, and the waiter for 9
    // would not be woken.
    p[52] = 0x00, p[53] = 0x09;  // big-endian code 9
    // Since 7 is odd, the 256 body bytes from 54 to 309 all have different values, so a body
    // copied from the wrong offset cannot pass.
    for (size_t i = 54; i < 310; ++i)
        p[i] = static_cast<uint8_t>(i * 7);
    Process(p, *device);
    EXPECT_EQ(device->LastAckCode, 9);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(device->LastAckBody[i], static_cast<uint8_t>((i + 54) * 7)) << i;
    EXPECT_TRUE(ackOf9.IsSet());
    EXPECT_FALSE(reply7.IsSet());
}

TEST_F(Download, AcknowledgementsOfCodesNobodyWaitsForAddNoQueue)
{
    corva::Event ackOf9 = Waiter(device->AckWaiters[9]);
    const size_t queues = device->AckWaiters.size();
    Bytes p = Packet(7, 310);
    // The counter is wider than the code it holds: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (code == 9)
            continue;
        p[52] = static_cast<uint8_t>(code >> 8), p[53] = static_cast<uint8_t>(code);
        Process(p, *device);
    }
    // The handler has to look a code up without creating its queue; otherwise a device could make
    // the map grow by one queue for each code it sends.
    EXPECT_EQ(device->AckWaiters.size(), queues);
    EXPECT_EQ(device->LastAckCode, 0xFFFF);
    EXPECT_FALSE(ackOf9.IsSet());
}

// ---- block numbers ----

struct BlockCase {
    const char* name;
    std::array<uint8_t, 3> app;  // announced firmware
    bool usb;
    bool bigEndian;
    const char* variant;
};

class BlockNumbers : public Download, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockNumbers, ByteOrderAndLinesFollowTheVariant)
{
    const BlockCase& c = GetParam();
    CNetInterface intf;
    intf.isUSB = c.usb;
    device->Interface = &intf;
    // The announced firmware is what sets the boot loader kind, and with it the byte order in
    // which the block numbers below are read.
    Announce({2, 3, 1}, c.app);
    device->Interface = &intf;

    Bytes next = Packet(82, 56);
    // 0x102 has two different bytes that are not zero, so the wrong order cannot go unnoticed: it
    // would give 0x02010000.
    c.bigEndian ? PutBe32(next, 52, 0x00000102) : PutLe32(next, 52, 0x00000102);
    size_t mark = testlog::Mark();
    Process(next, *device);
    EXPECT_EQ(device->RequestedBlockNumber, 0x102u);
    EXPECT_TRUE(testlog::HasLine(mark, std::string("D/L from Hall clock 7: CMD_SERVER_DOWNLOAD_NEXT_BLOCK (") +
                                           c.variant + "), block #258"))
        << testlog::Since(mark);

    Bytes repeat = Packet(81, 56);
    // The repeated block lies below the one just requested. A next-block request for it would be
    // dropped, a repeat request is accepted.
    c.bigEndian ? PutBe32(repeat, 52, 0x00000101) : PutLe32(repeat, 52, 0x00000101);
    mark = testlog::Mark();
    Process(repeat, *device);
    EXPECT_EQ(device->RequestedBlockNumber, 0x101u);
    EXPECT_TRUE(testlog::HasLine(mark, std::string("D/L from Hall clock 7: CMD_SERVER_REPEAT_BLOCK (") + c.variant +
                                           "), block #257"))
        << testlog::Since(mark);
    device->Interface = nullptr;
}

// The boot loader kind comes before the interface: firmware 2.0.0 on USB still sends little-endian
// numbers, while from 3.1.1 on both interfaces use big-endian and differ only in the name in the
// log.
INSTANTIATE_TEST_SUITE_P(Variants, BlockNumbers,
                         ::testing::Values(BlockCase{"ZilogBootLoader", {3, 1, 0}, false, false, "K6x-ZILOG_BTLDR"},
                                           BlockCase{"ZilogBootLoaderOnUsb", {2, 0, 0}, true, false, "K6x-ZILOG_BTLDR"},
                                           BlockCase{"KinetisNetwork", {3, 1, 1}, false, true, "K6x"},
                                           BlockCase{"KinetisUsb", {4, 0, 0}, true, true, "K6x-USB"}),
                         CaseName);

TEST_F(Download, NotAnnouncedAndOldFirmwareReadsBlocksLittleEndian)
{
    device->FirmwareVersion = {2, 0, 0};
    // With the boot loader flag off, the old firmware version alone has to lead to little-endian,
    // and the log names this variant "Zil" instead of "K6x-ZILOG_BTLDR".
    device->ZilogBootLoader = 0;
    Bytes p = Packet(82, 56);
    PutLe32(p, 52, 3);
    const size_t mark = testlog::Mark();
    Process(p, *device);
    EXPECT_EQ(device->RequestedBlockNumber, 3u);
    EXPECT_TRUE(testlog::HasLine(mark, "D/L from : CMD_SERVER_DOWNLOAD_NEXT_BLOCK (Zil), block #3"));
}

TEST_F(Download, DuplicateNextBlockIsDroppedAfterARepeatTheNextIsAccepted)
{
    // Old firmware, so that the handler reads the little-endian numbers that `send` writes.
    device->FirmwareVersion = {2, 0, 0};
    auto send = [&](uint16_t code, uint32_t block) {
        Bytes p = Packet(code, 56);
        PutLe32(p, 52, block);
        // Each call registers a new waiter, because an earlier one stays set. The result tells
        // whether this packet was accepted.
        corva::Event woken = Waiter(device->ReplyWaiters[code]);
        Process(p, *device);
        return woken.IsSet();
    };
    EXPECT_TRUE(send(82, 5));
    const size_t mark = testlog::Mark();
    EXPECT_FALSE(send(82, 5));
    EXPECT_TRUE(testlog::HasLine(
        mark, "D/L from : CMD_SERVER_DOWNLOAD_NEXT_BLOCK: ignoring duplicate request for block 5 (device had 5)"));
    // A next-block request must be above the last block. After 5, both 5 and 4 are dropped; the
    // repeat request then takes the number back to 3, and 4, refused a moment ago, is accepted.
    EXPECT_FALSE(send(82, 4));
    EXPECT_EQ(device->RequestedBlockNumber, 5u);
    EXPECT_TRUE(send(81, 3));
    EXPECT_EQ(device->RequestedBlockNumber, 3u);
    EXPECT_TRUE(send(82, 4));
    EXPECT_EQ(device->RequestedBlockNumber, 4u);
}

// ---- configuration request: MAC and serial checks ----

struct ConfigCase {
    const char* name;
    corva::MacAddress mac;
    uint32_t serial;
    uint8_t macInvalid;
    uint8_t serialInvalid;
};

class ConfigurationRequest : public Download, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigurationRequest, ChecksMacAndSerial)
{
    const ConfigCase& c = GetParam();
    // The device gets the MAC of the case, even a bad one: with any other, the packet would be
    // dropped before its checks.
    device->SetMacAddress(c.mac.data());
    // Both flags start as the opposite of what is expected, so the handler has to write them in
    // either direction.
    device->MacInvalid = c.macInvalid ? 0 : 1;
    device->SerialInvalid = c.serialInvalid ? 0 : 1;
    // An old serial number that a refused one must leave in place.
    device->SerialNumber = 42;
    Bytes p = Packet(83, 52, Magic::Host, c.mac);
    PutLe32(p, 36, c.serial);
    corva::Event woken = Waiter(device->ReplyWaiters[83]);
    Process(p, *device);
    // Waiters are woken even when a check fails; it is the two flags that tell them the outcome.
    EXPECT_TRUE(woken.IsSet());
    EXPECT_EQ(device->MacInvalid, c.macInvalid);
    EXPECT_EQ(device->SerialInvalid, c.serialInvalid);
    EXPECT_EQ(device->SerialNumber, c.serialInvalid ? 42u : c.serial);
    EXPECT_EQ(device->MacAddress, c.mac);
}

// Both ends of the serial range, 786432 and 35000000, are accepted and the numbers just outside
// are not; 11223344 lies inside and is refused all the same. A MAC needs one of the two whole
// prefixes, and its last three bytes may be neither all ones nor all zeros.
INSTANTIATE_TEST_SUITE_P(
    Checks, ConfigurationRequest,
    ::testing::Values(ConfigCase{"Valid", {0x02, 0x51, 0x56, 0x00, 0x00, 0x01}, 786432, 0, 0},
                      ConfigCase{"SecondPrefixTopOfRange", {0x06, 0x51, 0x56, 0xFF, 0xFF, 0xFE}, 35000000, 0, 0},
                      ConfigCase{"ForeignPrefix", {0x00, 0x51, 0x56, 0x12, 0x34, 0x56}, 1234567, 1, 0},
                      ConfigCase{"PrefixHalfMatches", {0x02, 0x51, 0x57, 0x12, 0x34, 0x56}, 1234567, 1, 0},
                      ConfigCase{"EndsInOnes", {0x02, 0x51, 0x56, 0xFF, 0xFF, 0xFF}, 1234567, 1, 0},
                      ConfigCase{"EndsInZeros", {0x06, 0x51, 0x56, 0x00, 0x00, 0x00}, 1234567, 1, 0},
                      ConfigCase{"Placeholder11223344", {0x02, 0x51, 0x56, 0x12, 0x34, 0x56}, 11223344, 0, 1},
                      ConfigCase{"SerialBelowRange", {0x02, 0x51, 0x56, 0x12, 0x34, 0x56}, 786431, 0, 1},
                      ConfigCase{"SerialAboveRange", {0x02, 0x51, 0x56, 0x12, 0x34, 0x56}, 35000001, 0, 1},
                      ConfigCase{"NoSerial", {0x02, 0x51, 0x56, 0x12, 0x34, 0x56}, 0, 0, 1},
                      ConfigCase{"BothBad", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xFFFFFFFF, 1, 1}),
    CaseName);

TEST_F(Download, ConfigurationRequestLogsWhatTheDeviceHas)
{
    const size_t mark = testlog::Mark();
    // The object had no serial number before, so the one in the log line comes from this packet.
    Process(Packet(83, 52), *device);
    EXPECT_TRUE(testlog::HasLine(mark, "D/L from : SERVER_GET_CONFIGURATION from 192.0.2.77, current MAC = "
                                       "02:51:56:12:34:56, current serial=1234567, replyport=40001"))
        << testlog::Since(mark);
}

TEST_F(Download, MakerPrefixesComeFromTheSiteFile)
{
    const corva::MacAddress mac{0x00, 0x1C, 0x2D, 0x01, 0x02, 0x03};
    EXPECT_FALSE(CV_IsAcceptedMacAddress(mac.data()));

    // mkstemp writes the chosen name into this array, so it cannot be a string constant. Only the
    // path is needed afterwards, and the descriptor is closed at once.
    char path[] = "/tmp/qv-dlconst-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // The stream is a temporary that ends with the statement, so the file is written out and
        // closed before it is loaded. Opening it again further down empties it first.
        std::ofstream(path) << "[protocol]\nmacprefix2=00:1c:2d\n";
    }
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(path, &error)) << error;
    EXPECT_TRUE(CV_IsAcceptedMacAddress(mac.data()));
    const corva::MacAddress first{0x02, 0x51, 0x56, 0x01, 0x02, 0x03};
    EXPECT_TRUE(CV_IsAcceptedMacAddress(first.data()));  // prefix 1 unchanged
    const corva::MacAddress second{0x06, 0x51, 0x56, 0x01, 0x02, 0x03};
    // The file's value takes the place of the second prefix and is not added to the list, so the
    // built-in one no longer counts.
    EXPECT_FALSE(CV_IsAcceptedMacAddress(second.data()));

    // A bad value is refused whole: nothing changes.
    {
        // The first entry is well formed and the second is too short. A loader that applied values
        // as it read them would already have changed prefix 1 when it reached the error.
        std::ofstream(path) << "[protocol]\nmacprefix1=AABBCC\nmacprefix2=0651\n";
    }
    EXPECT_FALSE(corva::LoadDeviceConstants(path, &error));
    EXPECT_NE(error.find("macprefix2"), std::string::npos) << error;
    EXPECT_TRUE(CV_IsAcceptedMacAddress(first.data()));
    EXPECT_TRUE(CV_IsAcceptedMacAddress(mac.data()));
    std::remove(path);
    EXPECT_FALSE(CV_IsAcceptedMacAddress(nullptr));
}

// ---- module request ----

struct ModuleCase {
    const char* name;
    std::array<uint8_t, 3> bootLoader;
    uint16_t family;
    uint16_t product;
    uint8_t framework;
};

class ModuleRequest : public Download, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleRequest, AsksForTheFrameworkOnlyOnAnOldBootLoader)
{
    const ModuleCase& c = GetParam();
    device->BootLoaderVersion = c.bootLoader;
    // Starts as the opposite of the expected value, so that both answers have to be written by the
    // handler.
    device->FrameworkFlag = c.framework ? 0 : 1;
    Bytes p = Packet(98, 63);
    // Different values in all eleven bytes show that the request is stored unchanged and in order.
    // Family and product then replace bytes 56 to 59.
    for (size_t i = 52; i < 63; ++i)
        p[i] = static_cast<uint8_t>(0xA0 + i);
    p[56] = static_cast<uint8_t>(c.family), p[57] = static_cast<uint8_t>(c.family >> 8);
    p[58] = static_cast<uint8_t>(c.product), p[59] = static_cast<uint8_t>(c.product >> 8);
    const size_t mark = testlog::Mark();
    Process(p, *device);
    EXPECT_EQ(device->FrameworkFlag, c.framework);
    EXPECT_EQ(device->ModuleRequest, (std::array<uint8_t, 11>{p[52], p[53], p[54], p[55], p[56], p[57], p[58],
                                                              p[59], p[60], p[61], p[62]}));
    char line[200];
    std::snprintf(line, sizeof line,
                  "D/L from : CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS, framework=%s, bv=%u.%u.%u, "
                  "family=%08x, product=%08x",
                  c.framework ? "Yes" : "No", c.bootLoader[0], c.bootLoader[1], c.bootLoader[2], c.family, c.product);
    EXPECT_TRUE(testlog::HasLine(mark, line)) << testlog::Since(mark);
}

// The framework is wanted only when the boot loader is 2.3.0 or older, the family is 256 and the
// product is 1. "SwappedBytes" sends 01 00 00 01, which a big-endian reader would take for just
// that pair, so it guards the byte order.
INSTANTIATE_TEST_SUITE_P(Rule, ModuleRequest,
                         ::testing::Values(ModuleCase{"BootLoader230", {2, 3, 0}, 256, 1, 1},
                                           ModuleCase{"BootLoader199", {1, 9, 9}, 256, 1, 1},
                                           ModuleCase{"BootLoader231", {2, 3, 1}, 256, 1, 0},
                                           ModuleCase{"BootLoader300", {3, 0, 0}, 256, 1, 0},
                                           ModuleCase{"OtherProduct", {2, 3, 0}, 256, 2, 0},
                                           ModuleCase{"OtherFamily", {2, 3, 0}, 257, 1, 0},
                                           ModuleCase{"SwappedBytes", {2, 3, 0}, 1, 256, 0}),
                         CaseName);

// ---------------------------------------------------------------------------------
// what is dropped

TEST_F(Download, NothingButTheAnnouncementWhileNoSessionRuns)
{
    device->ProgrammingActive = 0;
    for (uint16_t code : {7, 80, 81, 82, 83, 84, 98, 99}) {
        corva::Event woken = Waiter(device->ReplyWaiters[code]);
        const size_t mark = testlog::Mark();
        // 310 bytes are enough for the longest of these messages, the acknowledgement, so none of
        // them is dropped for its length, which would leave a line in the log.
        Bytes p = Packet(code, 310);
        p[52] = 9;
        Process(p, *device);
        EXPECT_FALSE(woken.IsSet()) << code;
        EXPECT_EQ(testlog::Since(mark), "") << code;
    }
    EXPECT_EQ(device->DownloadReplyPort, 0);
    EXPECT_EQ(device->FrameworkFlag, 0);
    EXPECT_EQ(device->RequestedBlockNumber, 0u);
    EXPECT_EQ(device->LastAckCode, 0);
    EXPECT_EQ(device->ModuleRequest, (std::array<uint8_t, 11>{}));
}

TEST_F(Download, AnotherMacIsDroppedSilently)
{
    // Differs from the device's address in the last byte alone, so the whole address has to be
    // compared.
    const corva::MacAddress other{0x02, 0x51, 0x56, 0x12, 0x34, 0x57};
    corva::Event woken = Waiter(device->ReplyWaiters[83]);
    const size_t mark = testlog::Mark();
    Process(Packet(83, 52, Magic::Network, other), *device);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_EQ(device->MacAddress, kMac);
    EXPECT_EQ(device->DownloadReplyPort, 0);
    EXPECT_EQ(testlog::Since(mark), "");
}

TEST_F(Download, UnknownCodeIsDropped)
{
    corva::Event woken = Waiter(device->ReplyWaiters[85]);
    // The length is ample, so it is the code that gets this packet dropped.
    Process(Packet(85, 100), *device);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_EQ(device->DownloadReplyPort, 0);
}

TEST_F(Download, NtpObjectsKeepNoDownloadState)
{
    CNtpDigClock ntp(1);
    // The MAC matches the packet's, so the packet is not dropped as another device's; it is the
    // kind of object that keeps the announcement out.
    ntp.SetMacAddress(kMac.data());
    corva::Event woken = Waiter(ntp.ReplyWaiters[261]);
    const size_t mark = testlog::Mark();
    EXPECT_EQ(Process(Announcement({2, 3, 0}, {3, 0, 5}, true), ntp), 0);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_EQ(ntp.DeviceName, "");
    EXPECT_EQ(testlog::Since(mark), "");
}

struct ShortCase {
    const char* name;
    uint16_t code;
    size_t needed;  // the shortest packet that is processed
    bool network;   // announcement with its network block
};

class ShortPackets : public Download, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortPackets, OneByteShortIsLoggedAndDroppedWholeLengthIsProcessed)
{
    const ShortCase& c = GetParam();
    // Makes the 7 in byte 52 a little-endian block number, which is above 0 and so not taken for a
    // duplicate.
    device->FirmwareVersion = {2, 0, 0};
    auto build = [&](size_t length) {
        Bytes p = Packet(c.code, 400);
        if (c.code == 1) {
            p = Announcement({2, 3, 0}, {3, 0, 5}, c.network);
            // The announcement is built with 304 bytes; it is padded here and then cut to the
            // wanted length like the other packets.
            p.resize(400);
        }
        if (c.code == 81 || c.code == 82)
            p[52] = 7;
        p.resize(length);
        return p;
    };
    const uint16_t key = c.code == 1 ? 261 : c.code;
    // Bytes 52 and 53 of the built acknowledgement are zero, so it carries code 0 and wakes that
    // queue.
    ReplyWaiterQueue& queue = c.code == 7 ? device->AckWaiters[0] : device->ReplyWaiters[key];

    corva::Event woken = Waiter(queue);
    const size_t mark = testlog::Mark();
    // The same waiter serves both halves of the test: it must be unset after the short packet and
    // set after the one that is a byte longer.
    Process(build(c.needed - 1), *device);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_NE(testlog::Since(mark).find("too short"), std::string::npos) << testlog::Since(mark);
    // Nothing changed.
    EXPECT_EQ(device->DownloadAnnouncePort, 0);
    EXPECT_EQ(device->DownloadReplyPort, 0);
    EXPECT_EQ(device->BootLoaderVersion, (std::array<uint8_t, 3>{}));
    EXPECT_EQ(device->RequestedBlockNumber, 0u);
    EXPECT_EQ(device->MacInvalid, 0);
    EXPECT_EQ(device->SerialNumber, 0u);

    Process(build(c.needed), *device);
    EXPECT_TRUE(woken.IsSet());
}

// An announcement without the network block needs 187 bytes, up to and including the flag at 186.
// With the flag set it needs all 304, so at 303 nothing is stored, not even the versions at the
// front.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortPackets,
    ::testing::Values(ShortCase{"Announce", 1, 187, false}, ShortCase{"AnnounceNetwork", 1, 304, true},
                      ShortCase{"Ack", 7, 310, false}, ShortCase{"Framework", 80, 52, false},
                      ShortCase{"Repeat", 81, 56, false}, ShortCase{"Next", 82, 56, false},
                      ShortCase{"Config", 83, 52, false}, ShortCase{"Options", 84, 52, false},
                      ShortCase{"Module", 98, 63, false}, ShortCase{"Completed", 99, 52, false}),
    CaseName);

TEST_F(Download, EmptyAndNullPacketsChangeNothing)
{
    EXPECT_EQ(CV_ProcessProgrammingPacket(nullptr, 0, *device, 1, Source(), 0), 0);
    // A length alone is not enough: a null pointer with 400 bytes claimed must be turned away
    // before anything is read.
    EXPECT_EQ(CV_ProcessProgrammingPacket(nullptr, 400, *device, 83, Source(), 0), 0);
    const uint8_t one = 0;
    EXPECT_EQ(CV_ProcessProgrammingPacket(&one, 1, *device, 83, Source(), 0), 0);
    EXPECT_EQ(device->DownloadAnnouncePort, 0);
    EXPECT_EQ(device->DownloadReplyPort, 0);
}

// ---------------------------------------------------------------------------------
// through the receive side: the packet locates (creates) its device object first

class ThroughReception : public ::testing::TestWithParam<Magic> {
protected:
    void SetUp() override
    {
        testlog::Path();
        corva::ResetDeviceConstants();
        // The list has to be empty, so that the object found later can only have been created by
        // the announcement.
        ASSERT_EQ(CV_DestroyList(), 0);
    }
    void TearDown() override { CV_DestroyList(); }

    std::shared_ptr<CTzk1000NetAppliance> Listed()
    {
        std::shared_ptr<CNetAppliance> found;
        EXPECT_EQ(CV_FindDevice(kMac.data(), found, "test"), 0);
        // The result is null both when nothing is listed under the MAC and when the object is of
        // another class.
        return std::dynamic_pointer_cast<CTzk1000NetAppliance>(found);
    }
};

TEST_P(ThroughReception, AnnouncementCreatesTheObjectAndLaterMessagesReachIt)
{
    // The later message comes in the opposite byte order, which shows that the order is worked out
    // for each packet and not remembered for the device.
    const Magic other = GetParam() == Magic::Network ? Magic::Host : Magic::Network;
    Bytes announce = Announcement({2, 3, 0}, {3, 0, 5}, true, GetParam());
    ASSERT_EQ(CV_ProcessReplies_Header(announce.data(), announce.size(), nullptr, Source(), 0), 0);
    const auto device = Listed();
    ASSERT_TRUE(device) << "no master-clock object for the announcing MAC";
    EXPECT_EQ(device->FamilyId, kFamily);
    EXPECT_EQ(device->DownloadAnnouncePort, kSourcePort);
    EXPECT_EQ(device->BootLoaderVersion, (std::array<uint8_t, 3>{2, 3, 0}));
    EXPECT_EQ(device->DeviceName, "Hall clock 7");
    EXPECT_EQ(device->ZilogBootLoader, 1);

    // Not being programmed: the configuration request changes nothing.
    Bytes config = Packet(83, 52, other);
    // A serial number that the check refuses. If the request were processed, SerialInvalid would
    // become 1, so the 0 below shows that it was not.
    PutLe32(config, 36, 11223344);
    ASSERT_EQ(CV_ProcessReplies_Header(config.data(), config.size(), nullptr, Source(), 0), 0);
    EXPECT_EQ(device->SerialInvalid, 0);

    device->ProgrammingActive = 1;
    corva::Event woken = Waiter(device->ReplyWaiters[83]);
    // The same packet now takes effect. It comes from another port than the announcement, so the
    // reply port must be that of this datagram.
    ASSERT_EQ(CV_ProcessReplies_Header(config.data(), config.size(), nullptr, Source(40002), 0), 0);
    EXPECT_TRUE(woken.IsSet());
    EXPECT_EQ(device->SerialInvalid, 1);
    EXPECT_EQ(device->MacInvalid, 0);
    EXPECT_EQ(device->DownloadReplyPort, 40002);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ThroughReception, ::testing::Values(Magic::Network, Magic::Host),
                         [](const ::testing::TestParamInfo<Magic>& p) {
                             return std::string(p.param == Magic::Network ? "Network" : "Host");
                         });

}  // namespace
