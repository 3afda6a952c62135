// The senders over real sockets and a real port: an interface record on 127.0.0.1 sends
// unicast copies to listeners on 127.0.0.1:6163 and :6310 (nothing is sent to a group
// or a broadcast address), and a USB port record on a pseudo-terminal sends frames.
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/senders.h"
#include "corvalink/usbports.h"
#include "senders_support.h"

namespace {

using namespace senders_test;

constexpr uint32_t kLoopback = 0x7F000001u;
const corva::MacAddress kMac = {0x02, 0x51, 0x7F, 0x00, 0x00, 0x01};

// The device ports on 127.0.0.1 are shared by every test of this kind on the machine
// (ctest runs tests side by side): a file lock takes turns.
class PortTurn {
public:
    PortTurn()
    {
        // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the
        // lock after this object is gone.
        fd_ = ::open("/tmp/qv-senders-loopback-ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        // LOCK_EX waits until the present holder lets go. If the file could not be opened the test
        // goes on without a turn, and a port already taken then shows as a failed Bind.
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~PortTurn()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }

private:
    int fd_ = -1;
};

class LoopbackSends : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        // The interface list is global. A send without a given interface goes through it, so
        // records left by another test would change what is sent.
        CV_InterfaceList.clear();
        CV_SenderTag = 0x1357;
        // The turn must be held before the ports are bound, or two tests running side by side
        // would collide on them.
        turn_ = std::make_unique<PortTurn>();
        ASSERT_TRUE(standard_.Open());
        ASSERT_TRUE(newer_.Open());
        // A port held by a program outside the lock is no failure of the senders, so the test is
        // skipped. TearDown still runs after a skip and gives the turn back.
        if (!standard_.Bind(kLoopback, CV_PORT_DEVICE) || !newer_.Bind(kLoopback, CV_PORT_TARNHOLM_DEVICE))
            GTEST_SKIP() << "127.0.0.1:6163 or :6310 is in use by another program here";

        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = "lo";
        r->ifindex = static_cast<int>(if_nametoindex("lo"));
        r->address = kLoopback;
        r->netmask = 0xFF000000u;
        r->hasAddress = true;
        r->down = false;
        // Port 0 lets the system choose the source port, which is why the tests compare with
        // LocalPort() and not with a fixed number.
        for (CV_BindAddress& b : r->bindAddress)
            b = {kLoopback, 0};
        r->multicastInterface = kLoopback;
        // Unicast sockets only: no group is joined, nothing is sent to one.
        ASSERT_EQ(r->OpenSockets(true, false), 0);
        ASSERT_EQ(r->OpenTarnholmSockets(true, false), 0);
        r->up = r->enabled = true;
        // The raw pointer is taken before the move. The list owns the record from then on, so
        // intf_ is good until TearDown clears the list.
        intf_ = r.get();
        CV_InterfaceList.push_back(std::move(r));

        device_.SetMacAddress(kMac.data());
        device_.ShortId = CNetAppliance::ShortIdOf(kMac.data());
        device_.IpAddress = kLoopback;
    }
    void TearDown() override
    {
        CV_InterfaceList.clear();
        turn_.reset();
    }

    static Bytes Receive(corva::UdpSocket& s, corva::DatagramSource* from = nullptr)
    {
        // A timeout and an error both give empty bytes, so a datagram that never came fails the
        // caller's size check.
        if (s.WaitReadable(3000) <= 0)
            return {};
        uint8_t buffer[2048];
        corva::DatagramSource source;
        const int n = s.ReceiveFrom(buffer, sizeof buffer, source);
        if (from)
            *from = source;
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }
    // Only a wait that ran out, result 0, counts as quiet; a waiting datagram or an error does
    // not.
    static bool Quiet(corva::UdpSocket& s) { return s.WaitReadable(100) == 0; }

    std::unique_ptr<PortTurn> turn_;
    corva::UdpSocket standard_, newer_;
    CNetInterface* intf_ = nullptr;
    CNetAppliance device_;
};

TEST_F(LoopbackSends, StandardRequestArrivesTwiceScrambledWithTheDevicesMac)
{
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x80};
    ASSERT_EQ(CV_SendRequest(intf_, 0x21, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2, 5, 2048, 3,
                             payload.data(), payload.size()),
              CV_SEND_OK);
    // One call is expected to put two copies on the wire, and both must be complete, so every
    // check is made on both.
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        corva::DatagramSource from;
        Bytes d = Receive(standard_, &from);
        ASSERT_EQ(d.size(), CV_HEADER_LENGTH + payload.size());
        // The source port shows which of the record's sockets sent the copy.
        EXPECT_EQ(from.port, intf_->sockets[CV_SOCKET_V1_UNICAST].LocalPort());
        EXPECT_EQ(ClassifyPacket(d.data(), d.size()), CV_PACKET_UNKNOWN) << "sent in the clear";
        // The same function scrambles and unscrambles. The check above must come first, because
        // after this line the bytes are plain.
        ScramblePacket(d.data(), d.size());
        ASSERT_EQ(ClassifyPacket(d.data(), d.size()), CV_PACKET_STANDARD_NETWORK);
        const auto h = CV_ReadStandardHeader(d);
        EXPECT_EQ(h->senderTag, 0x1357);
        EXPECT_EQ(h->command, 5);
        EXPECT_EQ(h->familyId, 2048u);
        EXPECT_EQ(h->deviceId, 3u);
        EXPECT_EQ(h->mac, kMac);
        EXPECT_EQ(h->interfaceAddress, kLoopback);
        // The address and netmask in the header are those of the sending interface's record, here
        // 255.0.0.0.
        EXPECT_EQ(h->netmask, 0xFF000000u);
        EXPECT_EQ(Bytes(d.begin() + CV_HEADER_LENGTH, d.end()), payload);
    }
    // With both copies read, silence on this port proves there were exactly two, and silence on
    // the other that the newer platform's port got none.
    EXPECT_TRUE(Quiet(standard_));
    EXPECT_TRUE(Quiet(newer_));
}

TEST_F(LoopbackSends, DisplayDigitsTravelPlainAndAWalkCarriesNoMac)
{
    const Bytes digits(212, 0x31);
    // With no interface given, the sender finds its way through the list, whose one record is the
    // loopback one; its address and netmask still reach the header.
    ASSERT_EQ(CV_SendRequest(nullptr, 0x01, &device_, CV_DigitControlMagic.word1, CV_DigitControlMagic.word2, 20, 0,
                             0, digits.data(), digits.size()),
              CV_SEND_OK);
    const Bytes d = Receive(standard_);
    ASSERT_EQ(d.size(), CV_HEADER_LENGTH + digits.size());
    // Classified as received, with no unscrambling first, unlike the standard request above.
    ASSERT_EQ(ClassifyPacket(d.data(), d.size()), CV_PACKET_DIGITS_NETWORK);
    const auto h = CV_ReadStandardHeader(d);
    EXPECT_EQ(h->magic, CV_DigitControlMagic);
    EXPECT_EQ(h->mac, corva::MacAddress{});  // no interface given
    EXPECT_EQ(h->interfaceAddress, kLoopback);
    EXPECT_EQ(h->netmask, 0xFF000000u);
    EXPECT_TRUE(Quiet(standard_));
}

TEST_F(LoopbackSends, NewerPlatformRequestsPlainAndEncrypted)
{
    const Bytes payload = {0x5A, 0xA5, 0xA5, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(CV_SendCommand(intf_, 0x01, &device_, 5, payload.data(), payload.size(), nullptr), CV_SEND_OK);
    corva::DatagramSource from;
    Bytes d = Receive(newer_, &from);
    ASSERT_EQ(d.size(), CV_HEADER_LENGTH + payload.size());
    EXPECT_EQ(from.port, intf_->sockets[CV_SOCKET_TRH_UNICAST].LocalPort());
    ASSERT_EQ(ClassifyPacket(d.data(), d.size()), CV_PACKET_TARNHOLM);
    auto h = CV_ReadTarnholmHeader(d);
    EXPECT_EQ(h->command, 5);
    EXPECT_EQ(h->mac, kMac);
    // A plain command carries an all-zero vector; the encrypted one below has to supply its vector
    // here.
    EXPECT_EQ(h->iv, PayloadIv{});
    EXPECT_EQ(Bytes(d.begin() + CV_HEADER_LENGTH, d.end()), payload);

    ASSERT_EQ(CV_SetDeviceKey(&device_, "open sesame"), CV_SEND_OK);
    ASSERT_EQ(CV_SendSecureCommand(intf_, 0x01, &device_, 200, payload.data(), payload.size()), CV_SEND_OK);
    d = Receive(newer_);
    // CFB keeps the length, so the encrypted datagram is as long as the plain one.
    ASSERT_EQ(d.size(), CV_HEADER_LENGTH + payload.size());
    h = CV_ReadTarnholmHeader(d);
    EXPECT_EQ(h->command, 200);
    DeviceKey key{};
    // The key is derived again from the MAC and password, as the device would do it; with the
    // vector from the header that is all decryption needs.
    ASSERT_EQ(DeriveDeviceKey(kMac, "open sesame", key), PAYLOAD_CRYPTO_OK);
    Bytes plain(payload.size());
    ASSERT_EQ(DecryptPayloadCfb(key, h->iv, d.data() + CV_HEADER_LENGTH, payload.size(), plain.data()),
              PAYLOAD_CRYPTO_OK);
    EXPECT_EQ(plain, payload);
    EXPECT_TRUE(Quiet(newer_));
    EXPECT_TRUE(Quiet(standard_));
}

// A USB port record on a pseudo-terminal: the far end reads the frames.
class PortFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        CV_InterfaceList.clear();
        int slave = -1;
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        auto r = std::make_unique<CNetInterface>();
        ASSERT_EQ(Initialize_Serial(*r, name, "USB Serial Device", true), 0);
        r->enabled = true;
        port_ = r.get();
        CV_InterfaceList.push_back(std::move(r));
        device_.SetMacAddress(kMac.data());
        device_.IpAddress = kLoopback;
    }
    void TearDown() override
    {
        CV_InterfaceList.clear();
        // master_ is still -1 if openpty failed, as TearDown runs after a failed SetUp too.
        if (master_ >= 0)
            ::close(master_);
    }
    // One frame as the device reads it, decoded; empty when none came.
    Bytes ReadFrame(int timeoutMs = 3000)
    {
        std::string text;
        // A terminal is a byte stream and a frame may come in pieces, so text is gathered until
        // the closing "-]" is there. The timeout applies to each wait, not to the whole frame.
        while (text.find("-]") == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return {};
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            text.append(buffer, static_cast<size_t>(n));
        }
        Bytes out(CV_RECEIVE_BUFFER_SIZE);
        const int n = CV_DecodeFrame(text, out.data(), out.size());
        EXPECT_GT(n, 0) << text;
        // A frame that does not decode gives an empty result, besides the failure noted above.
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    int master_ = -1;
    CNetInterface* port_ = nullptr;
    CNetAppliance device_;
};

TEST_F(PortFrames, FramesArePlainAndCarryTheDevicesMac)
{
    const Bytes payload = {9, 8, 7};
    ASSERT_EQ(CV_SendRequest(port_, 0x10, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2, 13, 64, 1,
                             payload.data(), payload.size()),
              CV_SEND_OK);
    Bytes f = ReadFrame();
    ASSERT_EQ(f.size(), CV_HEADER_LENGTH + payload.size());
    ASSERT_EQ(ClassifyPacket(f.data(), f.size()), CV_PACKET_STANDARD_NETWORK) << "never scrambled on a port";
    EXPECT_EQ(CV_ReadStandardHeader(f)->mac, kMac);
    EXPECT_EQ(CV_ReadStandardHeader(f)->command, 13);
    EXPECT_EQ(Bytes(f.begin() + CV_HEADER_LENGTH, f.end()), payload);

    ASSERT_EQ(CV_SendCommand(nullptr, 0x10, &device_, 1, nullptr, 0, nullptr), CV_SEND_OK);
    f = ReadFrame();
    // A command without payload is a frame of the header alone.
    ASSERT_EQ(f.size(), CV_HEADER_LENGTH);
    ASSERT_EQ(ClassifyPacket(f.data(), f.size()), CV_PACKET_TARNHOLM);
    EXPECT_EQ(CV_ReadTarnholmHeader(f)->mac, corva::MacAddress{});  // no interface given

    // Network paths do nothing on a port.
    EXPECT_EQ(CV_SendRequest(port_, 0x27, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2, 13, 64, 1,
                             nullptr, 0),
              CV_SEND_NOTHING_SENT);
    // A short wait is enough, since silence is what is expected; the full 3 seconds would only
    // slow the test.
    EXPECT_TRUE(ReadFrame(200).empty());
}

}  // namespace
