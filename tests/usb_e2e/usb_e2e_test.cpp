// The library's USB port path end to end: the device simulator plays devices on a
// pseudo-terminal, the library opens its slave like a USB virtual serial port, and the
// packets go both ways as text frames. The simulator's frame and packet codecs are its
// own, so a framing or byte-order fault in the library cannot hide in both.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/reception.h"
#include "corvalink/usbports.h"
#include "devsim_client.h"
#include "devsim_pty.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kStandardMac[] = "02:51:c0:00:02:0a";
constexpr char kNewerMac[] = "02:51:c0:00:02:0b";
constexpr corva::MacAddress kNewerMacBytes{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0B};
constexpr char kNewerPassword[] = "Front desk 7";

std::string Hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

uint16_t Be16(const Bytes& b, size_t off)
{
    return static_cast<uint16_t>((b.at(off) << 8) | b.at(off + 1));
}

uint32_t Be32(const Bytes& b, size_t off)
{
    return (uint32_t{b.at(off)} << 24) | (uint32_t{b.at(off + 1)} << 16) | (uint32_t{b.at(off + 2)} << 8) |
           uint32_t{b.at(off + 3)};
}

Bytes StandardDiscovery()
{
    CV_StandardHeader h;
    h.senderTag = 0x1234;
    h.command = 1;
    h.familyId = 0xFFFFFFFFu;
    h.deviceId = 0xFFFFFFFFu;
    Bytes b(CV_HEADER_LENGTH);
    EXPECT_TRUE(CV_WriteStandardHeader(h, b));
    return b;
}

Bytes NewerDiscovery()
{
    CV_TarnholmHeader h;
    h.command = 1;
    Bytes b(CV_HEADER_LENGTH);
    EXPECT_TRUE(CV_WriteTarnholmHeader(h, b));
    return b;
}

// One `received` entry of the simulator: its comma-separated key=value fields.
using Entry = std::map<std::string, std::string>;

std::vector<Entry> ParseReceived(const std::string& reply)
{
    std::vector<Entry> entries;
    size_t pos = reply.find(' ', 3);  // after "ok <n>"
    while (pos != std::string::npos) {
        const size_t next = reply.find(' ', pos + 1);
        const std::string item = reply.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        Entry e;
        size_t start = 0;
        while (start <= item.size()) {
            const size_t comma = item.find(',', start);
            const std::string field = item.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const size_t eq = field.find('=');
            if (eq != std::string::npos)
                e[field.substr(0, eq)] = field.substr(eq + 1);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        entries.push_back(e);
        pos = next;
    }
    return entries;
}

// The value of `key` in a one-line `pty list` reply.
std::string PtyField(const std::string& reply, const std::string& key)
{
    const std::string needle = key + "=";
    size_t at = reply.find("," + needle);
    if (at == std::string::npos)
        at = reply.find(" " + needle);
    if (at == std::string::npos)
        return {};
    at += needle.size() + 1;
    return reply.substr(at, reply.find_first_of(", ", at) - at);
}

// Complete frames in `text`, in order; characters outside frames go to `outside`.
std::vector<std::string> SplitFrames(const std::string& text, std::string* outside)
{
    std::vector<std::string> frames;
    size_t pos = 0;
    for (;;) {
        const size_t start = text.find("[-", pos);
        const size_t end = start == std::string::npos ? std::string::npos : text.find("-]", start + 2);
        if (end == std::string::npos) {
            *outside += text.substr(pos);
            return frames;
        }
        *outside += text.substr(pos, start - pos);
        frames.push_back(text.substr(start, end + 2 - start));
        pos = end + 2;
    }
}

class UsbOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short: the control socket's path must fit a Unix socket address.
        ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvusb-XXXXXX")) << devsim_.Error();
        Ok("add mac=" + std::string(kStandardMac) + " ip=192.0.2.10 family=2048 device=1 serial=0x00A1B2C3 pty=pty0");
        Ok("add mac=" + std::string(kNewerMac) +
           " ip=192.0.2.11 family=2072 device=1 platform=newer password=Front%20desk%207 pty=pty0");
        slave_ = devsim_.Slave();
        ASSERT_FALSE(slave_.empty()) << "no link at " << devsim_.LinkPath();
        EXPECT_EQ(PtyField(Ok("pty list"), "slave"), slave_);

        CV_ReceivedPacketObserver = [this](const uint8_t* buffer, size_t length, CNetInterface* intf,
                                           const corva::DatagramSource&, int receiveKind, int packetKind) {
            seen_.push_back({Bytes(buffer, buffer + length), intf, receiveKind, packetKind});
        };
    }

    void TearDown() override
    {
        CV_ReceivedPacketObserver = nullptr;
        {
            std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
            for (auto& record : CV_InterfaceList)
                if (record->IsPort())
                    Close_Serial(*record);
            CV_InterfaceList.clear();
        }
        if (!devsim_.Stop())
            ADD_FAILURE() << "devsim did not end on quit";
    }

    std::string Ok(const std::string& line)
    {
        const std::string r = devsim_.client.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
        return r;
    }

    // The port arrives, as udev would report it.
    CNetInterface* Arrive()
    {
        CV_HandleDeviceChange("add", slave_);
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        if (CV_InterfaceList.empty() || !CV_InterfaceList.back()->enabled)
            return nullptr;
        return CV_InterfaceList.back().get();
    }

    // The reply loop's body, as a program runs it, until `done` or the time is up (a bound
    // reached only when what it waits for never comes).
    template <class Done>
    int RunReplyLoop(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        int passes = 0;
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) {
            CV_WaitForTraffic(10);
            CV_PollInterfaces();
            ++passes;
        }
        return passes;
    }

    // The simulator's record of what reached a device, waiting (bounded) for `count` entries.
    std::vector<Entry> Received(const char* mac, size_t count)
    {
        std::vector<Entry> entries;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        do {
            entries = ParseReceived(Ok(std::string("received mac=") + mac));
            if (entries.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (Clock::now() < deadline);
        return entries;
    }

    struct Seen {
        Bytes bytes;
        CNetInterface* intf;
        int receiveKind;
        int packetKind;
    };

    DevsimOnPty devsim_;
    std::string slave_;
    std::vector<Seen> seen_;
};

TEST_F(UsbOverPty, DiscoveryOfBothPlatformsIsAnsweredInFramesAndClassified)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr) << "the port record was not created";
    EXPECT_TRUE(record->isUSB);
    EXPECT_TRUE(record->up);

    const Bytes standard = StandardDiscovery();
    const Bytes newer = NewerDiscovery();
    ASSERT_EQ(SendPkt_USB(*record, standard.data(), standard.size()), 0);
    ASSERT_EQ(SendPkt_USB(*record, newer.data(), newer.size()), 0);
    EXPECT_EQ(record->framesSent.load(), 2u);

    RunReplyLoop([&] { return seen_.size() >= 4; });
    ASSERT_EQ(seen_.size(), 4u) << "replies that arrived";

    // The master clock's announcement and its two sections, plain (never scrambled on a
    // port, so the standard pair reads in network order), then the newer platform's.
    struct Expect {
        int packetKind;
        uint16_t command;
        size_t length;
    };
    const Expect expected[] = {
        {CV_PACKET_STANDARD_NETWORK, 0x8001, 44 + 252},
        {CV_PACKET_STANDARD_NETWORK, 0x800D, 44 + 13 + 438},
        {CV_PACKET_STANDARD_NETWORK, 0x800D, 44 + 13 + 218},
        {CV_PACKET_TARNHOLM, 0x8001, 44 + 252},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Seen& s = seen_[i];
        SCOPED_TRACE("reply " + std::to_string(i));
        EXPECT_EQ(s.packetKind, expected[i].packetKind);
        EXPECT_EQ(s.receiveKind, CV_RECEIVED_USB);
        EXPECT_EQ(s.intf, record);
        ASSERT_EQ(s.bytes.size(), expected[i].length);
        const uint16_t command = expected[i].packetKind == CV_PACKET_TARNHOLM ? Be16(s.bytes, 8) : Be16(s.bytes, 10);
        EXPECT_EQ(command, expected[i].command);
    }
    // Field values survive the trip byte for byte.
    const auto header = CV_ReadStandardHeader(seen_[0].bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->familyId, 2048u);
    EXPECT_EQ(header->mac, (corva::MacAddress{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}));
    EXPECT_EQ(Be32(seen_[0].bytes, 44 + 231), 0xC000020Au) << "announced address 192.0.2.10";
    EXPECT_EQ(seen_[2].bytes[44 + 13], 0xC3) << "section 1 begins with the serial number, low byte first";
    const auto newerHeader = CV_ReadTarnholmHeader(seen_[3].bytes);
    ASSERT_TRUE(newerHeader);
    EXPECT_EQ(newerHeader->mac, kNewerMacBytes);
    EXPECT_EQ(Be32(seen_[3].bytes, 44 + 14), 2072u) << "family in the device information record";

    EXPECT_EQ(record->framesReceived.load(), 4u);
    EXPECT_EQ(record->framesSent.load(), 2u);
    EXPECT_EQ(record->errorCount, 0u);

    // The simulator read the two frames exactly as the library meant them.
    const auto atStandard = Received(kStandardMac, 2);
    ASSERT_EQ(atStandard.size(), 2u);
    EXPECT_EQ(atStandard[0].at("port"), "pty0");
    EXPECT_EQ(atStandard[0].at("kind"), "standard");
    EXPECT_EQ(atStandard[0].at("hex"), Hex(standard));
    EXPECT_EQ(atStandard[1].at("kind"), "newer");
    EXPECT_EQ(atStandard[1].at("hex"), Hex(newer));
    const std::string ports = Ok("pty list");
    EXPECT_EQ(PtyField(ports, "in"), "2");
    EXPECT_EQ(PtyField(ports, "out"), "4");
    EXPECT_EQ(PtyField(ports, "bad"), "0");
    EXPECT_EQ(PtyField(ports, "skipped"), "0") << "the library wrote nothing outside its frames";
}

TEST_F(UsbOverPty, EncryptedNewerPlatformRequestIsReadBackInTheClear)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);

    DeviceKey key{};
    ASSERT_EQ(DeriveDeviceKey(kNewerMacBytes, kNewerPassword, key), PAYLOAD_CRYPTO_OK);
    PayloadIv iv{};
    ASSERT_EQ(RandomIv(iv), PAYLOAD_CRYPTO_OK);
    // A device action: the guard word least significant byte first, the action code at 12.
    Bytes payload(16, 0);
    const uint32_t guard = corva::kDefaultCmdGuardWord;
    for (int i = 0; i < 4; ++i)
        payload[static_cast<size_t>(i)] = static_cast<uint8_t>(guard >> (8 * i));
    payload[15] = 0x02;
    Bytes cipher(payload.size());
    ASSERT_EQ(EncryptPayloadCfb(key, iv, payload.data(), payload.size(), cipher.data()), PAYLOAD_CRYPTO_OK);
    ASSERT_NE(cipher, payload);

    CV_TarnholmHeader h;
    h.command = 8;
    h.mac = kNewerMacBytes;
    h.iv = iv;
    Bytes packet(CV_HEADER_LENGTH);
    ASSERT_TRUE(CV_WriteTarnholmHeader(h, packet));
    packet.insert(packet.end(), cipher.begin(), cipher.end());
    ASSERT_EQ(SendPkt_USB(*record, packet.data(), packet.size()), 0);

    const auto entries = Received(kNewerMac, 1);
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    EXPECT_EQ(e.at("kind"), "newer");
    EXPECT_EQ(e.at("hex"), Hex(packet));
    EXPECT_EQ(e.at("iv"), Hex(Bytes(iv.begin(), iv.end())));
    ASSERT_TRUE(e.count("plain")) << "the device has a password: it opens the payload";
    EXPECT_EQ(e.at("plain"), Hex(payload));
    EXPECT_EQ(e.at("guard"), "1");
    // Addressed to the newer device alone: the other device on the port kept nothing.
    EXPECT_TRUE(Received(kStandardMac, 0).empty());
}

TEST_F(UsbOverPty, FarEndGoneRetiresThePortAtTheEleventhErrorWithoutSpinning)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    // The line works first.
    const Bytes newer = NewerDiscovery();
    ASSERT_EQ(SendPkt_USB(*record, newer.data(), newer.size()), 0);
    RunReplyLoop([&] { return !seen_.empty(); });
    ASSERT_EQ(seen_.size(), 1u);

    EXPECT_EQ(Ok("pty close"), "ok closed pty0");
    EXPECT_EQ(::access(devsim_.LinkPath().c_str(), F_OK), -1) << "the link goes with the line";

    // Each pass meets the hang-up once; the eleventh error shuts the record down.
    std::vector<uint32_t> counts;
    RunReplyLoop([&] {
        counts.push_back(record->errorCount);
        return record->defunct;
    });
    ASSERT_TRUE(record->defunct) << "still in service after " << counts.size() << " passes";
    const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(counts, expected) << "one error per pass, retired at the eleventh";
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(record->up);
    EXPECT_TRUE(record->down);
    EXPECT_FALSE(CV_PortOf(*record).IsOpen());

    // Retired, it is skipped: nothing is left to watch, so each wait is a real pause,
    // and nothing more is counted against it.
    EXPECT_EQ(CV_WaitForTraffic(0), 0);
    const auto start = Clock::now();
    const int passes = RunReplyLoop([] { return false; }, std::chrono::milliseconds(300));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // A spinning loop makes thousands of passes in this time; a waiting one at most one
    // per 10 ms.
    EXPECT_LE(passes, elapsedMs / 10 + 2) << passes << " passes in " << elapsedMs << " ms";
    EXPECT_EQ(record->errorCount, 11u);
    EXPECT_EQ(SendPkt_USB(*record, newer.data(), newer.size()), CV_USB_NOT_ENABLED);
    EXPECT_EQ(seen_.size(), 1u);
}

// The simulator's side alone, on a raw descriptor of the slave: it reads frames as a
// device must (in pieces, among noise, in lower case) and answers each with frames only.
TEST_F(UsbOverPty, SimulatorReadsFramesFromAnyLineAndAnswersInFramesOnly)
{
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto write = [&](const std::string& text) {
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    const std::string standard = "[-" + Hex(StandardDiscovery()) + "-]";  // lower case
    Bytes scrambled = StandardDiscovery();
    ScramblePacket(scrambled.data(), scrambled.size());
    write("\r\nnoise[-" + standard.substr(2, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write(standard.substr(42) + "\r\n[-0102");                   // a frame cut short ...
    write("[-" + Hex(scrambled) + "-]");                           // ... then one a port never carries
    write("[-" + Hex(NewerDiscovery()) + "-]");

    std::string got;
    std::vector<std::string> frames;
    std::string outside;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        outside.clear();
        frames = SplitFrames(got, &outside);
        if (frames.size() >= 4)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    ASSERT_EQ(frames.size(), 4u) << got;
    EXPECT_TRUE(outside.empty()) << "between frames: " << outside;
    for (const auto& f : frames)
        EXPECT_EQ(f.find_first_not_of("0123456789ABCDEF", 2), f.size() - 2) << "upper-case digits only: " << f;
    EXPECT_EQ(frames[0].substr(2, 16), "673FB123A121E7D5");
    EXPECT_EQ(frames[3].substr(2, 16), "5A837B91EE4BAB32");

    const std::string ports = Ok("pty list");
    EXPECT_EQ(PtyField(ports, "in"), "3") << "three whole frames";
    EXPECT_EQ(PtyField(ports, "bad"), "1") << "the frame cut short";
    EXPECT_EQ(PtyField(ports, "skipped"), "9") << "\\r\\nnoise and \\r\\n";
    const auto entries = Received(kStandardMac, 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].at("kind"), "standard");
    EXPECT_EQ(entries[1].at("kind"), "standard-scrambled") << "kept, not answered";
    EXPECT_EQ(entries[1].at("hex"), Hex(StandardDiscovery()));
    EXPECT_EQ(entries[2].at("kind"), "newer");
}

}  // namespace
