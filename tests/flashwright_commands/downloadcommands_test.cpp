// The program's download-protocol messages: every message against a byte layout written
// out here by hand, the routes of the programming packet per transport and interface,
// the option-field scrambler against its own reference and pinned values, the records'
// layouts, and the cases where nothing may go out.
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include "builders_support.h"
#include "corvalink/download.h"
#include "flashwright/downloadcommands.h"
#include "log_capture.h"

namespace {

using namespace builders_test;
using senders_test::BrokenContext;
using senders_test::Ip;

const corva::MacAddress kFirstMac = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const corva::MacAddress kNewerMac = {0x02, 0x51, 0xC6, 0x33, 0x64, 0x0B};
const char kNewerPassword[] = "download key";
constexpr uint16_t kReplyPort = 50123;      // the device's download reply port
constexpr uint16_t kAnnouncePort = 50999;   // its download announce port

// The constants every test here runs with (a site's override): each word's bytes differ,
// so a wrong byte order shows. Written a second time below as the test's own values.
const char kConstants[] =
    "[protocol]\n"
    "guardword=11223344\n"
    "configguard1=C1C2C3C4\n"
    "configguard2=D1D2D3D4\n"
    "optionsguard1=01020304\n"
    "optionsguard2=05060708\n"
    "optionstag=A1B2C3D4\n"
    "fieldmultiplier=B5AD\n"
    "fieldaddends=112233445566778899AABBCCDDEEFF\n";
// The same kind of word travels in two orders. The newer platform's guard goes most significant
// byte first, while the first platform's pairs and the options tag below go least significant byte
// first: C1C2C3C4 is sent as C4 C3 C2 C1.
const Bytes kGuardNetworkOrder = {0x11, 0x22, 0x33, 0x44};
const Bytes kConfigGuardPair = {0xC4, 0xC3, 0xC2, 0xC1, 0xD4, 0xD3, 0xD2, 0xD1};
const Bytes kOptionsGuardPair = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05};
const Bytes kOptionsTagBytes = {0xD4, 0xC3, 0xB2, 0xA1};
constexpr uint32_t kTestMultiplier = 0xB5AD;
// Fifteen addends serve sixteen scrambled bytes, because the state is not advanced after the last
// one.
const Bytes kTestAddends = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                            0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The scrambler as the text gives it, and its inverse, written here on their own.
Bytes Scramble(Bytes f, uint32_t key, uint32_t m, const Bytes& a)
{
    // The state is 32 bits and wraps. Each byte is XORed with bits 8-15 of the state, and the
    // scrambled result is fed back into it. With 17 zero bytes, key 0 and the test constants,
    // bytes 1 and 2 stay 0 (state 0, then 0x11); the state becomes 0x11 * 0xB5AD + 0x22 = 0xC109F,
    // so byte 3 becomes 0x10.
    uint32_t s = f[0] + key;
    for (size_t i = 1; i <= 16; ++i) {
        f[i] ^= static_cast<uint8_t>(s >> 8);
        // The last round must skip this step, as a[15] would lie past the fifteen addends.
        if (i < 16)
            s = (s + f[i]) * m + a[i - 1];
    }
    return f;
}
Bytes Unscramble(Bytes f, uint32_t key, uint32_t m, const Bytes& a)
{
    uint32_t s = f[0] + key;
    for (size_t i = 1; i <= 16; ++i) {
        // Kept before the XOR overwrites it: the scrambler feeds back the scrambled byte, so the
        // inverse must feed back the same one to pass through the same states.
        const uint8_t scrambled = f[i];
        f[i] ^= static_cast<uint8_t>(s >> 8);
        if (i < 16)
            s = (s + scrambled) * m + a[i - 1];
    }
    return f;
}

// One programming packet taken apart by offset (the program writes its header
// big-endian but for the device's address and serial number).
struct Programming {
    // The defaults stay in place when a packet is too short to take apart. The route starts at
    // 0xEE, outside the 0 to 3 the tests expect, so an unread route cannot pass for a real one.
    uint32_t magic1 = 0, magic2 = 0;
    uint16_t command = 0;
    uint32_t familyId = 0, deviceId = 0;
    uint8_t route = 0xEE;
    uint32_t headerAddress = 0, headerNetmask = 0;
    Bytes payload;
};

Programming OpenProgramming(const Bytes& b)
{
    Programming p;
    // Fatal assertions cannot be used in a function that returns a value, so the failure is
    // recorded here and the size is tested again to keep the reads below inside the buffer.
    EXPECT_GE(b.size(), 52u);
    if (b.size() < 52)
        return p;
    p.magic1 = Be32At(b, 0);
    p.magic2 = Be32At(b, 4);
    p.command = Be16At(b, 8);
    p.familyId = Be32At(b, 10);
    p.deviceId = Be32At(b, 14);
    // Offsets 18 to 27 hold the device's address and MAC, and 36 to 39 its serial number. They are
    // not taken apart here; ProgrammingHeaderBytes compares them byte by byte.
    p.headerAddress = Be32At(b, 28);
    p.headerNetmask = Be32At(b, 32);
    p.route = b[41];
    p.payload.assign(b.begin() + 52, b.end());
    return p;
}

// "ethB unicast 198.51.100.20:50123 route=1 198.51.100.1/255.255.255.0"
std::string DescribeCopy(const Sent& s)
{
    const Programming p = OpenProgramming(s.bytes);
    std::string text = s.intf + " " + senders_test::PathName(s.path);
    // A USB frame has no address or port to show, so its text goes straight on to the route.
    if (s.path != CV_PATH_FRAME)
        text += " " + corva::AddressToText(s.destination) + ":" + std::to_string(s.port);
    text += " route=" + std::to_string(p.route) + " " + corva::AddressToText(p.headerAddress) + "/" +
            corva::AddressToText(p.headerNetmask);
    // Programming packets are expected with neither flag. A copy that has one gets an extra word,
    // so it no longer equals the expected text.
    if (s.scramble)
        text += " SCRAMBLED";
    if (s.tarnholm)
        text += " NEWER";
    return text;
}

// Hides the Kind of builders_test inside this namespace, so that one has to be written with its
// full name. This one adds the programming packet, which the other's Open is not used for.
enum class Kind { Programming, Standard, NewerPlain, NewerEncrypted };

// Gives each test one device per platform on ethB, four interfaces of different sorts and the site
// constants above. Sends end up in sent_ instead of on a network, and Only checks and unpacks the
// single copy a message should produce.
class DownloadCommands : public senders_test::RecordedSends {
protected:
    void SetUp() override
    {
        RecordedSends::SetUp();
        // The constants are global, so values left by an earlier test are dropped before the site
        // file is loaded on top of the defaults.
        corva::ResetDeviceConstants();
        std::string error;
        ASSERT_TRUE(corva::LoadDeviceConstants(file_.Write(kConstants), &error)) << error;

        // No device sits on ethA. It shows that a programming packet leaves by the interface given
        // in the call, not by the device's own.
        ethA_ = Network("ethA", "192.0.2.1", "255.255.255.0");
        ethB_ = Network("ethB", "198.51.100.1", "255.255.255.0");
        usb_ = Port("usb0", true);
        serial_ = Port("ser0", false);

        first_ = std::make_unique<CTzk1000NetAppliance>(2048);
        Place(*first_, kFirstMac, "198.51.100.20");
        // The bytes of the device id and the serial number differ from each other, so a swapped
        // order shows in the header.
        first_->DeviceId = 0x00012345;
        first_->SerialNumber = 0x00ABCDEF;

        newer_ = std::make_unique<CTarnholmNetAppliance>(2072);
        Place(*newer_, kNewerMac, "198.51.100.21");
        ASSERT_EQ(CV_SetDeviceKey(newer_.get(), kNewerPassword), CV_SEND_OK);
        // The test keeps its own key for opening the newer device's messages, so they are not
        // decrypted with the key the program stored in the device.
        newerKey_ = DeriveKey(kNewerMac, kNewerPassword);
    }
    void TearDown() override
    {
        // Other tests in this program expect the default constants, so the site's values must not
        // outlive this fixture.
        corva::ResetDeviceConstants();
        RecordedSends::TearDown();
    }

    void Place(CNetAppliance& d, const corva::MacAddress& mac, const char* address)
    {
        PlaceDevice(d, mac, address, ethB_);
    }

    // The one copy of the last message: its kind, command and payload (decrypted).
    struct Got {
        // payload is what the device would read after decryption and wire is what was sent. The
        // two are the same for a programming packet, and a test compares them to see that an
        // encrypted message did not go out in clear.
        Kind kind = Kind::Programming;
        uint16_t command = 0;
        Bytes payload;
        Bytes wire;
    };
    Got Only(const CNetAppliance& d, uint16_t port = kReplyPort)
    {
        // On an empty list the default result is returned, so a caller fails on its comparisons
        // instead of reading a copy that is not there.
        Got g;
        EXPECT_EQ(sent_.size(), 1u);
        if (sent_.empty())
            return g;
        // Copied, not referenced, because the list is cleared on the next line. Clearing it leaves
        // the next message to be judged alone.
        const Sent s = sent_.front();
        sent_.clear();
        EXPECT_EQ(s.intf, "ethB");
        EXPECT_EQ(s.path, CV_PATH_UNICAST);
        EXPECT_EQ(s.destination, d.IpAddress);
        // The first magic word tells a programming packet from the other messages. Only a
        // programming packet goes to the port the caller named; the rest go to the fixed port of
        // their platform, checked below.
        const bool programming = Be32At(s.bytes, 0) == 0x32A481C9u;
        if (programming) {
            EXPECT_FALSE(s.scramble);
            EXPECT_FALSE(s.tarnholm);
            EXPECT_EQ(s.port, port);
            const Programming p = OpenProgramming(s.bytes);
            EXPECT_EQ(p.magic2, 0x09A51FE2u);
            EXPECT_EQ(p.familyId, d.FamilyId);
            EXPECT_EQ(p.deviceId, d.DeviceId);
            EXPECT_EQ(p.route, 1);
            g.kind = Kind::Programming;
            g.command = p.command;
            g.payload = g.wire = p.payload;
            return g;
        }
        // Only the newer device has a key here. For the first platform an empty one is passed.
        const Opened o = Open(s, &d == newer_.get() ? newerKey_ : Bytes{});
        EXPECT_EQ(s.port, s.tarnholm ? 6310 : 6163);
        EXPECT_EQ(o.mac, d.MacAddress);
        switch (o.kind) {
        case builders_test::Kind::Standard:
            g.kind = Kind::Standard;
            // A standard message is sent with family and device id 0, unlike a programming packet,
            // which carries the device's own ids.
            EXPECT_TRUE(o.scrambled);
            EXPECT_EQ(o.familyId, 0u);
            EXPECT_EQ(o.deviceId, 0u);
            break;
        case builders_test::Kind::NewerPlain: g.kind = Kind::NewerPlain; break;
        case builders_test::Kind::NewerEncrypted: g.kind = Kind::NewerEncrypted; break;
        default: ADD_FAILURE() << "unexpected kind " << KindName(o.kind);
        }
        g.command = o.command;
        g.payload = o.payload;
        g.wire = o.wire;
        return g;
    }

    builders_test::ConstantsFile file_;
    // Plain pointers that the fixture does not delete. The devices point at the same interfaces.
    CNetInterface* ethA_ = nullptr;
    CNetInterface* ethB_ = nullptr;
    CNetInterface* usb_ = nullptr;
    CNetInterface* serial_ = nullptr;
    // A test may change a device's address, interface or transport freely, since SetUp makes both
    // devices anew.
    std::unique_ptr<CTzk1000NetAppliance> first_;
    std::unique_ptr<CTarnholmNetAppliance> newer_;
    Bytes newerKey_;
};

const char* KindText(Kind k)
{
    switch (k) {
    case Kind::Programming: return "programming";
    case Kind::Standard: return "standard";
    case Kind::NewerPlain: return "newer plain";
    case Kind::NewerEncrypted: return "newer encrypted";
    }
    return "?";
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// ---------------------------------------------------------------------------------

TEST_F(DownloadCommands, EveryMessageLaysOutItsBytes)
{
    // Records.
    ProvisioningRecord firstRecord(DownloadForm::First);
    // Every number in a first-platform record is stored least significant byte first: product id
    // 0x80000102 becomes 02 01 00 80. The parts add up to 4 + 4 + 6 + 1 + 4 + 32 = 51 bytes.
    firstRecord.SetFamilyId(2048);
    firstRecord.SetProductId(0x80000102);
    firstRecord.SetMacAddress({0x02, 0x51, 0x56, 0x00, 0x00, 0x2A});
    firstRecord.SetDisplayFlags(0x15);
    firstRecord.SetSerialNumber(1234567);  // 0x0012D687
    const Bytes firstRecordBytes = Cat({{0x00, 0x08, 0x00, 0x00}, {0x02, 0x01, 0x00, 0x80},
                                        {0x02, 0x51, 0x56, 0x00, 0x00, 0x2A}, {0x15}, {0x87, 0xD6, 0x12, 0x00},
                                        Zeros(32)});
    ASSERT_EQ(Bytes(firstRecord.Bytes().begin(), firstRecord.Bytes().end()), firstRecordBytes);

    ProvisioningRecord newerRecord(DownloadForm::Newer);
    // In the newer record the family and product ids are stored most significant byte first, but
    // the serial number least significant byte first. The sender turns each of the three around,
    // so the configuration case below expects 18 08 00 00 for the family and 00 BC 61 4E for the
    // serial number.
    newerRecord.SetFamilyId(2072);        // 0x818
    newerRecord.SetProductId(1);
    newerRecord.SetSerialNumber(12345678);  // 0x00BC614E
    newerRecord.SetProductFlag(2);
    const std::vector<corva::MacAddress> macs = {{0x02, 0x51, 0x56, 0x00, 0x01, 0x01},
                                                 {0x02, 0x51, 0x56, 0x00, 0x01, 0x02},
                                                 {0x02, 0x51, 0x56, 0x00, 0x01, 0x03}};
    ASSERT_TRUE(newerRecord.SetMacAddresses(macs));
    // The MAC area has room for eight addresses of 6 bytes, 48 in all. Three are used, so 30 zero
    // bytes follow, and the count 3 stands beside the product flag.
    const Bytes macArea = Cat({{0x02, 0x51, 0x56, 0x00, 0x01, 0x01}, {0x02, 0x51, 0x56, 0x00, 0x01, 0x02},
                               {0x02, 0x51, 0x56, 0x00, 0x01, 0x03}, Zeros(30)});
    // The first four bytes are zero in the record and are where the guard word goes when it is
    // sent. With them the size is 4 + 12 + 2 + 64 + 48 = 130 bytes.
    ASSERT_EQ(Bytes(newerRecord.Bytes().begin(), newerRecord.Bytes().end()),
              Cat({Zeros(4), {0x00, 0x00, 0x08, 0x18}, {0x00, 0x00, 0x00, 0x01}, {0x4E, 0x61, 0xBC, 0x00}, {2, 3},
                   Zeros(64), macArea}));

    // Blocks.
    const std::string records = ":0400000001020304F2\r\n:00000001FF\r\n";
    DownloadBlock firstBlock(DownloadForm::First);
    ASSERT_TRUE(firstBlock.SetBlockNumber(7));
    ASSERT_TRUE(firstBlock.SetText(records));
    firstBlock.SetCrc(0x0A0B0C0D);
    Bytes firstBlockBytes = Cat({{7, 0, 0, 0}, Text(records)});
    // Pads the text area to its full 800 bytes after the 4-byte block number. The mark then lands
    // at offset 804 and the CRC at 805, which gives 809 bytes.
    firstBlockBytes.resize(804, 0);
    firstBlockBytes = Cat({firstBlockBytes, {1}, {0x0D, 0x0C, 0x0B, 0x0A}});
    ASSERT_EQ(firstBlockBytes.size(), 809u);

    DownloadBlock newerBlock(DownloadForm::Newer);
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(newerBlock.SetBlockNumber(0x0105));
    ASSERT_TRUE(newerBlock.SetData(data, sizeof data));
    newerBlock.SetCrc(0xCBF43926);
    // The expected bytes already hold the guard word, though the block has none yet: sending fills
    // it in. The layout is guard 4, number 2, a zero byte, length 2, data area 768 and CRC 4,
    // which makes 781 bytes.
    const Bytes newerBlockBytes = Cat({kGuardNetworkOrder, {0x01, 0x05}, {0}, {0x00, 0x03}, {0xAA, 0xBB, 0xCC},
                                       Zeros(765), {0xCB, 0xF4, 0x39, 0x26}});
    ASSERT_EQ(newerBlockBytes.size(), 781u);

    // The password field is 12 bytes with a closing zero, as the 11-character case below shows by
    // writing it out.
    const Bytes pw = PasswordField("s3cret");

    struct Case {
        const char* name;
        const CNetAppliance* device;
        // The calls capture the records and blocks above by reference, so they must run while
        // those are still in scope.
        std::function<int()> call;
        Kind kind;
        uint16_t command;
        Bytes payload;
        // Only the pending message goes to another port, so the other rows can leave this out.
        uint16_t port = kReplyPort;
    };
    const CNetAppliance* first = first_.get();
    const CNetAppliance* newer = newer_.get();
    // The same value is laid out differently per platform: image size 0x00034000 is 00 40 03 00
    // for the first and 00 03 40 00 for the newer. Leaving out the record also differs. The first
    // platform then gets 8 + 51 = 59 zero bytes without its guard pair, while the newer keeps its
    // guard word before 126 zeros. Without options both keep their guards.
    const Case cases[] = {
        {"programming command, first", first, [&] { return CV_SendProgrammingCommand(first, "s3cret", 0x0A0B0C0D); },
         Kind::Standard, 9, Cat({pw, {0x0D, 0x0C, 0x0B, 0x0A}})},
        {"programming command, newer", newer, [&] { return CV_SendProgrammingCommand(newer, nullptr, 0x0A0B0C0D); },
         Kind::NewerEncrypted, 9, Cat({kGuardNetworkOrder, Zeros(8), {0x0A, 0x0B, 0x0C, 0x0D}})},
        {"download completed acknowledgement", newer, [&] { return CV_SendDownloadCompletedAck(newer); },
         Kind::NewerPlain, 9, Cat({Zeros(15), {0x40}})},
        {"password test", first, [&] { return CV_SendPasswordTest(first, "s3cret"); }, Kind::Standard, 14,
         Cat({pw, Zeros(18)})},
        {"password test, 11 characters", first, [&] { return CV_SendPasswordTest(first, "abcdefghijk"); },
         Kind::Standard, 14, Cat({Text("abcdefghijk"), {0}, Zeros(18)})},
        {"end of module, framework", first, [&] { return CV_SendDownloadEnd(first, kReplyPort, true); },
         Kind::Programming, 90, Cat({{1}, Zeros(8)})},
        {"end of module, product", first, [&] { return CV_SendDownloadEnd(first, kReplyPort, false); },
         Kind::Programming, 90, Zeros(9)},
        {"end of module, newer", newer, [&] { return CV_SendDownloadEnd(newer, kReplyPort, true); },
         Kind::NewerPlain, 90, Zeros(9)},
        {"begin download, first", first,
         [&] { return CV_SendBeginDownload(first, kReplyPort, 0x0102, 0x0304, 0x00034000, 0xCBF43926); },
         Kind::Programming, 91,
         Cat({Zeros(12), {0x02, 0x01, 0x04, 0x03}, {0x00, 0x40, 0x03, 0x00}, {0x26, 0x39, 0xF4, 0xCB}})},
        {"begin download, newer", newer,
         [&] { return CV_SendBeginDownload(newer, kReplyPort, 0x0102, 0x0304, 0x00034000, 0xCBF43926); },
         Kind::NewerEncrypted, 91,
         Cat({kGuardNetworkOrder, Zeros(8), {0x01, 0x02, 0x03, 0x04}, {0x00, 0x03, 0x40, 0x00},
              {0xCB, 0xF4, 0x39, 0x26}})},
        {"block, first", first, [&] { return CV_SendDownloadBlock(first, kReplyPort, firstBlock); }, Kind::Programming,
         93, firstBlockBytes},
        {"repeat block, first", first, [&] { return CV_SendRepeatBlock(first, kReplyPort, firstBlock); },
         Kind::Programming, 92, firstBlockBytes},
        {"block, newer", newer, [&] { return CV_SendDownloadBlock(newer, kReplyPort, newerBlock); },
         Kind::NewerEncrypted, 93, newerBlockBytes},
        {"download pending", first, [&] { return CV_SendDownloadPending(first, kAnnouncePort); }, Kind::Programming,
         94, {}, kAnnouncePort},
        {"download abort, first", first, [&] { return CV_SendDownloadAbort(first, kReplyPort); }, Kind::Programming,
         95, {}},
        {"download abort, newer", newer, [&] { return CV_SendDownloadAbort(newer, kReplyPort); }, Kind::NewerPlain,
         95, {}},
        {"configuration, first", first, [&] { return CV_SendDownloadConfiguration(first, kReplyPort, &firstRecord); },
         Kind::Programming, 96, Cat({kConfigGuardPair, firstRecordBytes})},
        {"configuration, first, no record", first,
         [&] { return CV_SendDownloadConfiguration(first, kReplyPort, nullptr); }, Kind::Programming, 96,
         Zeros(59)},
        {"configuration, newer", newer, [&] { return CV_SendDownloadConfiguration(newer, kReplyPort, &newerRecord); },
         Kind::NewerEncrypted, 96,
         Cat({kGuardNetworkOrder, {0x18, 0x08, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00}, {0x00, 0xBC, 0x61, 0x4E},
              {2, 3}, Zeros(64), macArea})},
        {"configuration, newer, no record", newer,
         [&] { return CV_SendDownloadConfiguration(newer, kReplyPort, nullptr); }, Kind::NewerEncrypted, 96,
         Cat({kGuardNetworkOrder, Zeros(126)})},
        {"options, first, none", first, [&] { return CV_SendDownloadOptions(first, kReplyPort, nullptr); },
         Kind::Programming, 97, Cat({kOptionsGuardPair, Zeros(17)})},
        {"options, newer, none", newer, [&] { return CV_SendDownloadOptions(newer, kReplyPort, nullptr); },
         Kind::NewerEncrypted, 97, Cat({kGuardNetworkOrder, Zeros(26)})},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        // Fatal, because without a send there would be no copy to take apart.
        ASSERT_EQ(c.call(), CV_SEND_OK);
        const Got g = Only(*c.device, c.port);
        EXPECT_STREQ(KindText(g.kind), KindText(c.kind));
        EXPECT_EQ(g.command, c.command);
        // The length is compared on its own first, so a missing or extra byte is easy to tell from
        // a wrong one.
        EXPECT_EQ(g.payload.size(), c.payload.size());
        EXPECT_EQ(g.payload, c.payload);
        // Comparing only the decrypted payload would not notice a message that skipped encryption,
        // so the bytes as sent must differ from it.
        if (c.kind == Kind::NewerEncrypted) {
            EXPECT_NE(g.wire, c.payload) << "sent in clear";
        }
    }
    // The newer block keeps the guard word it was sent with.
    EXPECT_EQ(newerBlock.GuardWord(), 0x11223344u);
}

// The header of a programming packet, every byte, for a unicast copy.
TEST_F(DownloadCommands, ProgrammingHeaderBytes)
{
    const uint8_t payload[] = {0xFE, 0xED};
    // The command, family and device id given here are not the device's own (2048 and 0x12345).
    // The header must carry the arguments, while the address, MAC and serial number come from the
    // device.
    ASSERT_EQ(CV_SendDownloadCommand(ethB_, 1, first_.get(), kReplyPort, 0x1234, 0x01020304, 0x05060708, payload,
                                     sizeof payload),
              CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 1u);
    // The fields add up to 52 bytes, the offset at which OpenProgramming starts the payload.
    const Bytes expected = Cat({{0x32, 0xA4, 0x81, 0xC9, 0x09, 0xA5, 0x1F, 0xE2},  // magic pair
                                {0x12, 0x34},                                      // command
                                {0x01, 0x02, 0x03, 0x04},                          // family id
                                {0x05, 0x06, 0x07, 0x08},                          // device id
                                {0x14, 0x64, 0x33, 0xC6},                          // 198.51.100.20, LSB first
                                {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},              // MAC
                                {198, 51, 100, 1},                                 // interface address
                                {255, 255, 255, 0},                                // its netmask
                                {0xEF, 0xCD, 0xAB, 0x00},                          // serial, LSB first
                                {0x00, 0x01},                                      // zero, route unicast
                                Zeros(10),
                                {0xFE, 0xED}});
    EXPECT_EQ(sent_[0].bytes, expected);
    EXPECT_FALSE(sent_[0].scramble);
}

// Which copies one programming packet becomes, per interface and transport, in order.
TEST_F(DownloadCommands, RoutesPerTransport)
{
    // Has an address but is not up, so even the three network transports together must produce
    // nothing.
    CNetInterface* down = Network("ethDown", "203.0.113.1", "255.255.255.0", false);
    struct Case {
        CNetInterface* intf;
        CV_Transport transport;
        // Compared in order, so a row also fixes which copy goes out first.
        std::vector<std::string> copies;
    };
    const std::string unicastB = "ethB unicast 198.51.100.20:50123 route=1 198.51.100.1/255.255.255.0";
    const std::string broadcastB = "ethB broadcast 255.255.255.255:50123 route=3 198.51.100.1/255.255.255.0";
    // The multicast copy carries the group address and its own mask where the others carry the
    // interface's address and netmask.
    const std::string multicastB = "ethB multicast 224.0.1.253:50123 route=2 224.0.1.253/244.0.0.0";
    // A frame is sent without an interface address, so both header fields stay zero.
    const std::string frame = "usb0 frame route=0 0.0.0.0/0.0.0.0";
    // The transport is a set of bits, each asking for its own copy: 0x01 unicast, 0x02 broadcast,
    // 0x04 multicast, 0x10 a USB frame. So 0x07 gives three copies, multicast first and unicast
    // last. A bit that does not suit the interface adds nothing, as with 0x10 on ethB or 0x07 on
    // usb0.
    const Case cases[] = {
        {ethB_, 0x01, {unicastB}},
        {ethB_, 0x03, {broadcastB, unicastB}},
        {ethB_, 0x04, {multicastB}},
        {ethB_, 0x07, {multicastB, broadcastB, unicastB}},
        {ethB_, 0x10, {}},
        {ethB_, 0x20, {}},
        {ethB_, 0x30, {}},
        {ethA_, 0x01, {"ethA unicast 198.51.100.20:50123 route=1 192.0.2.1/255.255.255.0"}},
        {usb_, 0x10, {frame}},
        {usb_, 0x30, {frame}},
        {usb_, 0x07, {}},
        {serial_, 0x10, {}},
        {serial_, 0x30, {}},
        {down, 0x07, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intf->name + " transport " + std::to_string(c.transport));
        sent_.clear();
        const int rc = CV_SendDownloadCommand(c.intf, c.transport, first_.get(), kReplyPort, 95, 2048, 1, nullptr, 0);
        // A route that yields no copy is reported as such and not as success, so the expected
        // result follows from the list.
        EXPECT_EQ(rc, c.copies.empty() ? CV_SEND_NOTHING_SENT : CV_SEND_OK);
        std::vector<std::string> got;
        for (const Sent& s : sent_)
            got.push_back(DescribeCopy(s));
        EXPECT_EQ(got, c.copies);
    }
}

// The device-level senders follow the device's interface and transport: over a USB port
// with 0x10 exactly one frame per command (none with any other transport), on another
// subnet (3) a broadcast then a unicast copy.
TEST_F(DownloadCommands, DeviceSendersFollowTheDevicesRoute)
{
    ProvisioningRecord record(DownloadForm::First);
    DownloadOptions options;
    DownloadBlock block(DownloadForm::First);
    block.SetText(":00000001FF\r\n");
    // Every sender that takes a first-platform device and a port is listed, so a sender that chose
    // its own route would differ from the others here.
    const std::vector<std::pair<const char*, std::function<int()>>> senders = {
        {"end", [&] { return CV_SendDownloadEnd(first_.get(), kReplyPort, false); }},
        {"begin", [&] { return CV_SendBeginDownload(first_.get(), kReplyPort, 1, 2, 3, 4); }},
        {"block", [&] { return CV_SendDownloadBlock(first_.get(), kReplyPort, block); }},
        {"repeat", [&] { return CV_SendRepeatBlock(first_.get(), kReplyPort, block); }},
        {"pending", [&] { return CV_SendDownloadPending(first_.get(), kAnnouncePort); }},
        {"abort", [&] { return CV_SendDownloadAbort(first_.get(), kReplyPort); }},
        {"configuration", [&] { return CV_SendDownloadConfiguration(first_.get(), kReplyPort, &record); }},
        {"options", [&] { return CV_SendDownloadOptions(first_.get(), kReplyPort, &options); }},
    };
    struct Route {
        CNetInterface* intf;
        TransportKind transport;
        // An empty list means that nothing may go out and that the sender must say so.
        std::vector<CV_SendPath> paths;
    };
    // Both halves have to fit. The USB port with a network transport sends nothing, and neither
    // does the serial port with its own transport.
    const Route routes[] = {
        {usb_, TRANSPORT_KIND_USB, {CV_PATH_FRAME}},
        {usb_, TRANSPORT_KIND_SAME_SUBNET, {}},
        {serial_, TRANSPORT_KIND_SERIAL, {}},
        {ethB_, TRANSPORT_KIND_OTHER_SUBNET, {CV_PATH_BROADCAST, CV_PATH_UNICAST}},
        {ethB_, TRANSPORT_KIND_MULTICAST, {CV_PATH_MULTICAST}},
    };
    for (const Route& r : routes) {
        first_->Interface = r.intf;
        first_->Transport = r.transport;
        for (const auto& [name, call] : senders) {
            SCOPED_TRACE(r.intf->name + " transport " + std::to_string(r.transport) + " " + name);
            sent_.clear();
            // The log keeps lines from earlier rounds, so only the text after this mark may count
            // for the present call.
            const size_t mark = testlog::Mark();
            EXPECT_EQ(call(), r.paths.empty() ? CV_SEND_NOTHING_SENT : CV_SEND_OK);
            std::vector<CV_SendPath> got;
            for (const Sent& s : sent_)
                got.push_back(s.path);
            EXPECT_EQ(got, r.paths);
            if (r.transport == TRANSPORT_KIND_USB && !sent_.empty()) {
                // The command number is read from the packet itself, so one check serves all the
                // senders without a table of numbers.
                const uint16_t code = OpenProgramming(sent_.at(0).bytes).command;
                EXPECT_TRUE(testlog::HasText(mark, "CV_SendDownloadCommand - sending download command " +
                                                       std::to_string(code) + " over USB"))
                    << testlog::Since(mark);
            }
        }
    }
}

// A result of 0 means a copy went out.
TEST_F(DownloadCommands, ResultReflectsWhatWentOut)
{
    // This transport makes two copies, a broadcast and then a unicast, so one can fail while the
    // other goes out.
    first_->Transport = TRANSPORT_KIND_OTHER_SUBNET;
    // Both attempts fail here. sent_ records attempts and not successes, so it still holds two
    // entries.
    Results({-1});
    EXPECT_EQ(CV_SendDownloadAbort(first_.get(), kReplyPort), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(sent_.size(), 2u);
    sent_.clear();
    // The broadcast fails and the unicast sends 60 bytes. One copy that went out is enough for
    // success.
    Results({-1, 60});
    EXPECT_EQ(CV_SendDownloadAbort(first_.get(), kReplyPort), CV_SEND_OK);
    EXPECT_EQ(sent_.size(), 2u);
}

// Nothing goes out for a message that cannot be right; the reason is a negative code.
TEST_F(DownloadCommands, RefusalsSendNothing)
{
    ProvisioningRecord newerRecord(DownloadForm::Newer);
    ProvisioningRecord firstRecord(DownloadForm::First);
    DownloadBlock newerBlock(DownloadForm::Newer);
    DownloadBlock firstBlock(DownloadForm::First);
    // One byte too many: a UDP datagram over IPv4 carries at most 65507 bytes, and the 52-byte
    // header leaves 65455 for the payload, while this holds 65456.
    const Bytes oversized(65507 - 51, 0);
    // Up and enabled, so its absence from the interface list is the only reason left to refuse it.
    auto unlisted = std::make_unique<CNetInterface>();
    unlisted->up = true;
    unlisted->enabled = true;

    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
    };
    // Two results are kept apart. A call that is wrong in itself, such as a record of the other
    // platform's form, is a bad argument. A correct call without a usable interface sent nothing.
    const Case cases[] = {
        {"no device", [&] { return CV_SendDownloadAbort(nullptr, kReplyPort); }, CV_SEND_BAD_ARGUMENT},
        {"no device, command",
         [&] { return CV_SendDownloadCommand(ethB_, 1, nullptr, kReplyPort, 95, 0, 0, nullptr, 0); },
         CV_SEND_BAD_ARGUMENT},
        {"payload length without payload",
         [&] { return CV_SendDownloadCommand(ethB_, 1, first_.get(), kReplyPort, 95, 0, 0, nullptr, 4); },
         CV_SEND_BAD_ARGUMENT},
        {"payload too long",
         [&] { return CV_SendDownloadCommand(ethB_, 1, first_.get(), kReplyPort, 95, 0, 0, oversized.data(),
                                                 oversized.size()); },
         CV_SEND_BAD_ARGUMENT},
        {"port 0 on the network", [&] { return CV_SendDownloadAbort(first_.get(), 0); }, CV_SEND_BAD_ARGUMENT},
        {"no interface",
         [&] { return CV_SendDownloadCommand(nullptr, 1, first_.get(), kReplyPort, 95, 0, 0, nullptr, 0); },
         CV_SEND_NOTHING_SENT},
        {"interface not in the list",
         [&] { return CV_SendDownloadCommand(unlisted.get(), 1, first_.get(), kReplyPort, 95, 0, 0, nullptr, 0); },
         CV_SEND_NOTHING_SENT},
        {"password of 12 characters", [&] { return CV_SendPasswordTest(first_.get(), "abcdefghijkl"); },
         CV_SEND_BAD_ARGUMENT},
        {"programming command, password of 12 characters",
         [&] { return CV_SendProgrammingCommand(first_.get(), "abcdefghijkl", 0); }, CV_SEND_BAD_ARGUMENT},
        {"password test to the newer platform", [&] { return CV_SendPasswordTest(newer_.get(), "x"); },
         CV_SEND_BAD_ARGUMENT},
        {"acknowledgement to the first platform", [&] { return CV_SendDownloadCompletedAck(first_.get()); },
         CV_SEND_BAD_ARGUMENT},
        {"pending to the newer platform", [&] { return CV_SendDownloadPending(newer_.get(), kAnnouncePort); },
         CV_SEND_BAD_ARGUMENT},
        {"repeat block to the newer platform", [&] { return CV_SendRepeatBlock(newer_.get(), kReplyPort, newerBlock); },
         CV_SEND_BAD_ARGUMENT},
        {"newer record to a first-platform device",
         [&] { return CV_SendDownloadConfiguration(first_.get(), kReplyPort, &newerRecord); }, CV_SEND_BAD_ARGUMENT},
        {"first record to a newer-platform device",
         [&] { return CV_SendDownloadConfiguration(newer_.get(), kReplyPort, &firstRecord); }, CV_SEND_BAD_ARGUMENT},
        {"newer block to a first-platform device",
         [&] { return CV_SendDownloadBlock(first_.get(), kReplyPort, newerBlock); }, CV_SEND_BAD_ARGUMENT},
        {"first block to a newer-platform device",
         [&] { return CV_SendDownloadBlock(newer_.get(), kReplyPort, firstBlock); }, CV_SEND_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(sent_.empty());
    }
    // The block was offered to two senders that had to refuse it. The guard word is written only
    // for a send that is accepted, so it must still be 0.
    EXPECT_EQ(newerBlock.GuardWord(), 0u) << "a refused block was changed";

    // A device without an address gets no unicast copy: never a send to 0.0.0.0.
    first_->IpAddress = 0;
    sent_.clear();
    // The device's transport as placed by SetUp asks only for a unicast copy, so without an
    // address nothing is left to send.
    EXPECT_EQ(CV_SendDownloadAbort(first_.get(), kReplyPort), CV_SEND_NOTHING_SENT);
    first_->Transport = TRANSPORT_KIND_OTHER_SUBNET;
    // The broadcast does not need the device's address, so it still goes out, and one copy is
    // enough for success.
    EXPECT_EQ(CV_SendDownloadAbort(first_.get(), kReplyPort), CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].path, CV_PATH_BROADCAST);
    // A USB frame needs no port.
    first_->Interface = usb_;
    first_->Transport = TRANSPORT_KIND_USB;
    sent_.clear();
    // The same port 0 was refused above for a device on the network.
    EXPECT_EQ(CV_SendDownloadAbort(first_.get(), 0), CV_SEND_OK);
    EXPECT_EQ(sent_.size(), 1u);
}

// The options message with options: random byte in clear, then the tag and the options,
// scrambled with the device's short id under the site's multiplier and addends.
TEST_F(DownloadCommands, OptionsFieldIsScrambledWithTheShortId)
{
    DownloadOptions options;
    // The first and last of the twelve options are set, so a shift by one place at either end
    // would show.
    options.Set(0, 0x81);
    options.Set(1, 0x42);
    options.Set(2, 0x24);
    options.Set(11, 0x99);
    const Bytes plainOptions = {0x81, 0x42, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};

    struct Case {
        CNetAppliance* device;
        // Where the 17-byte field starts: after the 8-byte guard pair on the first platform, and
        // after the 4-byte guard word and 9 zero bytes on the newer one.
        size_t fieldAt;
        Bytes opening;
    };
    const Case cases[] = {
        {first_.get(), 8, kOptionsGuardPair},
        {newer_.get(), 13, Cat({kGuardNetworkOrder, Zeros(9)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device == first_.get() ? "first platform" : "newer platform");
        std::set<uint8_t> randomBytes;
        for (int round = 0; round < 8; ++round) {
            sent_.clear();
            ASSERT_EQ(CV_SendDownloadOptions(c.device, kReplyPort, &options), CV_SEND_OK);
            const Got g = Only(*c.device);
            // Gives 25 and 30 bytes, the same lengths as the messages without options, so a device
            // sees one size either way.
            ASSERT_EQ(g.payload.size(), c.fieldAt + 17);
            EXPECT_EQ(Bytes(g.payload.begin(), g.payload.begin() + static_cast<std::ptrdiff_t>(c.fieldAt)), c.opening);
            const Bytes field(g.payload.begin() + static_cast<std::ptrdiff_t>(c.fieldAt), g.payload.end());
            // The random byte cannot be known beforehand, so it is read from the message and the
            // rest is rebuilt around it: 1 + 4 tag bytes + 12 options = 17.
            const Bytes plain = Cat({{field[0]}, kOptionsTagBytes, plainOptions});
            // The key must be the short id of the device addressed. The inverse below checks the
            // same bytes from the other direction, so an error in one reference function would not
            // go unnoticed.
            EXPECT_EQ(field, Scramble(plain, c.device->ShortId, kTestMultiplier, kTestAddends));
            EXPECT_EQ(Unscramble(field, c.device->ShortId, kTestMultiplier, kTestAddends), plain);
            randomBytes.insert(field[0]);
        }
        // Eight draws of one byte that all agree would be a generator that does not vary.
        EXPECT_GT(randomBytes.size(), 1u);
    }
}

// A failed random generator sends nothing.
TEST_F(DownloadCommands, FailedRandomSendsNothing)
{
    BrokenContext broken;
    ASSERT_TRUE(broken.ok());
    // A global setting, so it has to be put back before the test goes on. The device without a key
    // below must fail for its missing key and not for the generator.
    CV_RandomLibContext = broken.get();
    DownloadOptions options;
    options.Set(2, 1);
    // Both platforms need a random byte for the options field. The begin message to the newer
    // device fails as well, as encrypting it also draws on the generator.
    EXPECT_EQ(CV_SendDownloadOptions(first_.get(), kReplyPort, &options), CV_SEND_CRYPTO_FAILED);
    EXPECT_EQ(CV_SendDownloadOptions(newer_.get(), kReplyPort, &options), CV_SEND_CRYPTO_FAILED);
    EXPECT_EQ(CV_SendBeginDownload(newer_.get(), kReplyPort, 1, 2, 3, 4), CV_SEND_CRYPTO_FAILED);
    EXPECT_TRUE(sent_.empty());
    CV_RandomLibContext = nullptr;

    // A newer-platform device without a key gets nothing encrypted.
    CTarnholmNetAppliance keyless(2072);
    // Given a MAC, an address and an interface, so that the missing key is all that can stop the
    // message.
    Place(keyless, {0x02, 0x51, 0x56, 0x01, 0x02, 0x03}, "198.51.100.40");
    EXPECT_EQ(CV_SendProgrammingCommand(&keyless, nullptr, 0), CV_SEND_NO_KEY);
    EXPECT_TRUE(sent_.empty());
}

// The download protocol's words and the scrambler's values come from the site file;
// a malformed one is refused and changes nothing.
TEST(DownloadConstants, SiteFileValuesAreCheckedBeforeUse)
{
    corva::ResetDeviceConstants();
    builders_test::ConstantsFile file;
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(file.Write(kConstants), &error)) << error;
    // Values are compared as numbers here. Their byte order on the wire is checked by the message
    // tests.
    EXPECT_EQ(corva::ConfigurationGuardPair(), (corva::GuardPair{0xC1C2C3C4u, 0xD1D2D3D4u}));
    EXPECT_EQ(corva::OptionsGuardPair(), (corva::GuardPair{0x01020304u, 0x05060708u}));
    EXPECT_EQ(corva::OptionsTag(), 0xA1B2C3D4u);
    EXPECT_EQ(corva::FieldScramblerMultiplier(), 0xB5AD);
    EXPECT_EQ(Bytes(corva::FieldScramblerAddendTable().begin(), corva::FieldScramblerAddendTable().end()),
              kTestAddends);

    // The rows are a word with 6 hex digits instead of 8, one with 10, one with letters that are
    // not hex, a multiplier with 5 digits, a table of 2 addends instead of 15, and a good tag next
    // to a bad table. The last shows that a file is taken as a whole or not at all.
    const char* const bad[] = {
        "[protocol]\nconfigguard1=C1C2C3\n",
        "[protocol]\noptionsguard2=0102030405\n",
        "[protocol]\noptionstag=A1B2C3ZZ\n",
        "[protocol]\nfieldmultiplier=12345\n",
        "[protocol]\nfieldaddends=1122\n",
        "[protocol]\noptionstag=00000001\nfieldaddends=00\n",
    };
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        EXPECT_FALSE(corva::LoadDeviceConstants(file.Write(content), &error));
        EXPECT_FALSE(error.empty());
        // The values must still be those of the good file loaded above. A fall back to the
        // defaults would also be a change.
        EXPECT_EQ(corva::OptionsTag(), 0xA1B2C3D4u) << "a refused file changed a value";
        EXPECT_EQ(corva::OptionsGuardPair()[1], 0x05060708u);
    }
    corva::ResetDeviceConstants();
    EXPECT_EQ(corva::OptionsTag(), corva::kDefaultOptionsTag);
    EXPECT_EQ(corva::FieldScramblerMultiplier(), corva::kDefaultFieldScramblerMultiplier);
}

// ---------------------------------------------------------------------------------
// ScrambleField

TEST(ScrambleField, DefaultConstantsGivePinnedValues)
{
    corva::ResetDeviceConstants();
    struct Case {
        Bytes in;
        uint32_t key;
        Bytes out;
    };
    // Written out as bytes, so a change to the scrambler and its reference together would still
    // show. In the second row the state starts as 0x0C0D0E0F + 0x5A = 0x0C0D0E69, so byte 1 is
    // 0x95 XOR 0x0E = 0x9B.
    const Case cases[] = {
        {Zeros(17), 0,
         {0x00, 0x00, 0x00, 0x7A, 0x42, 0xE8, 0x55, 0x29, 0x3D, 0x55, 0xE8, 0x88, 0x47, 0x2D, 0x71, 0x18, 0x6A}},
        {Cat({{0x5A, 0x95, 0x0A, 0x3C, 0x7F, 0x03, 0x01}, Zeros(10)}), 0x0C0D0E0F,
         {0x5A, 0x9B, 0xB8, 0x0C, 0x42, 0xBF, 0xC1, 0xC0, 0xE6, 0xFA, 0x28, 0x42, 0x91, 0x0D, 0x61, 0xF7, 0x81}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 17> f{};
        std::copy(c.in.begin(), c.in.end(), f.begin());
        // Works in place on exactly 17 bytes, which the array type enforces.
        ScrambleField(f, c.key);
        EXPECT_EQ(Bytes(f.begin(), f.end()), c.out);
    }
}

TEST(ScrambleField, FollowsTheReferenceAndUndoes)
{
    corva::ResetDeviceConstants();
    const Bytes addends(corva::kDefaultFieldScramblerAddends.begin(), corva::kDefaultFieldScramblerAddends.end());
    // The extreme keys make the first addition wrap at 32 bits (0xFFFFFFFF + 1 gives 0) and set
    // the top bit. Both sides must wrap alike.
    const uint32_t keys[] = {0, 1, 0x0C0D0E0F, 0xFFFFFFFF, 0x80000000};
    for (uint32_t key : keys) {
        for (int seed = 0; seed < 16; ++seed) {
            // The product is cut to 8 bits, so seed 9 starts at 261 - 256 = 5. As 29 is odd, the
            // sixteen starting values are all different.
            const Bytes plain = Pattern(17, static_cast<uint8_t>(seed * 29));
            std::array<uint8_t, 17> f{};
            std::copy(plain.begin(), plain.end(), f.begin());
            ScrambleField(f, key);
            const Bytes scrambled(f.begin(), f.end());
            EXPECT_EQ(scrambled, Scramble(plain, key, corva::kDefaultFieldScramblerMultiplier, addends));
            EXPECT_EQ(scrambled[0], plain[0]) << "the random byte travels in clear";
            EXPECT_EQ(Unscramble(scrambled, key, corva::kDefaultFieldScramblerMultiplier, addends), plain);
            // The same field and key scramble the same way twice.
            std::array<uint8_t, 17> again{};
            std::copy(plain.begin(), plain.end(), again.begin());
            ScrambleField(again, key);
            EXPECT_EQ(Bytes(again.begin(), again.end()), scrambled);
        }
    }
}

// A different random byte changes the whole stream. (Byte 1 depends only on bits 8-15 of
// the random byte plus the key, so it changes only when that sum carries differently:
// here it does.)
TEST(ScrambleField, ADifferentRandomByteChangesEveryScrambledByte)
{
    corva::ResetDeviceConstants();
    const Bytes rest = Cat({{0x95, 0x0A, 0x3C, 0x7F, 0x03, 0x01}, Zeros(10)});
    std::array<uint8_t, 17> a{}, b{};
    // With this key the low 16 bits of the state become 0x0E0F + 0x10 = 0x0E1F for a and 0x0E0F +
    // 0xF7 = 0x0F06 for b. Byte 1 is therefore XORed with 0x0E in one and 0x0F in the other, and
    // the difference is fed on into the bytes after it.
    a[0] = 0x10;
    b[0] = 0xF7;
    std::copy(rest.begin(), rest.end(), a.begin() + 1);
    std::copy(rest.begin(), rest.end(), b.begin() + 1);
    ScrambleField(a, 0x0C0D0E0F);
    ScrambleField(b, 0x0C0D0E0F);
    for (size_t i = 1; i < 17; ++i)
        EXPECT_NE(a[i], b[i]) << "byte " << i;
}

// ---------------------------------------------------------------------------------
// CV_IsAcceptedMacAddress

TEST(AcceptedMacAddress, MakerPrefixAndAUsableTail)
{
    corva::ResetDeviceConstants();
    struct Case {
        corva::MacAddress mac;
        bool accepted;
    };
    // The first three bytes must be 02:51:56 or 06:51:56 in that order, and the last three neither
    // all zero nor all FF. A tail of 00:FF:FF is therefore accepted, while the reversed prefix
    // 56:51:02 is not.
    const Case cases[] = {
        {{0x02, 0x51, 0x56, 0x00, 0x00, 0x01}, true},
        {{0x06, 0x51, 0x56, 0x12, 0x34, 0x56}, true},
        {{0x02, 0x51, 0x56, 0xFF, 0xFF, 0xFE}, true},
        {{0x02, 0x51, 0x56, 0x00, 0xFF, 0xFF}, true},
        {{0x02, 0x51, 0x56, 0x00, 0x00, 0x00}, false},
        {{0x02, 0x51, 0x56, 0xFF, 0xFF, 0xFF}, false},
        {{0x06, 0x51, 0x56, 0x00, 0x00, 0x00}, false},
        {{0x02, 0x51, 0x57, 0x00, 0x00, 0x01}, false},
        {{0x00, 0x51, 0x56, 0x00, 0x00, 0x01}, false},
        {{0x56, 0x51, 0x02, 0x00, 0x00, 0x01}, false},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CV_IsAcceptedMacAddress(cases[i].mac.data()), cases[i].accepted) << "case " << i;
    EXPECT_FALSE(CV_IsAcceptedMacAddress(nullptr));
}

// ---------------------------------------------------------------------------------
// Records

TEST(DownloadRecords, BlockFieldsAndLimits)
{
    DownloadBlock newer(DownloadForm::Newer);
    EXPECT_EQ(newer.Size(), 781u);
    // The newer form has two bytes for the number, so 0xFFFF is the last that fits. The first form
    // has four.
    EXPECT_FALSE(newer.SetBlockNumber(0x10000));
    EXPECT_TRUE(newer.SetBlockNumber(0xFFFF));
    EXPECT_EQ(newer.BlockNumber(), 0xFFFFu);
    const Bytes full = Pattern(768, 3);
    ASSERT_TRUE(newer.SetData(full.data(), full.size()));
    EXPECT_EQ(Bytes(newer.Data().begin(), newer.Data().end()), full);
    // The CRC covers only the bytes in use and not the whole data area, so the range shrinks to 2
    // with the short block below.
    EXPECT_EQ(newer.CrcRange().size(), 768u);
    const Bytes tooLong(769, 1);
    EXPECT_FALSE(newer.SetData(tooLong.data(), tooLong.size()));
    EXPECT_EQ(newer.DataLength(), 768u) << "a refused data set changed the block";
    // A shorter block zeroes what the longer one left behind.
    const uint8_t two[] = {9, 8};
    ASSERT_TRUE(newer.SetData(two, 2));
    const Bytes b(newer.Bytes().begin(), newer.Bytes().end());
    // Offset 7 holds the length, most significant byte first, and offset 9 the first data byte.
    EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 11), (Bytes{0x00, 0x02, 9, 8}));
    // The rest of the data area, 768 - 2 = 766 bytes, ends at offset 776, just before the CRC.
    EXPECT_EQ(Bytes(b.begin() + 11, b.begin() + 777), Zeros(766));
    EXPECT_EQ(newer.CrcRange().size(), 2u);
    // Text belongs to the first form and binary data to the newer. The setter of the other form
    // refuses and returns false.
    EXPECT_FALSE(newer.SetText("x"));

    DownloadBlock first(DownloadForm::First);
    EXPECT_EQ(first.Size(), 809u);
    ASSERT_TRUE(first.SetBlockNumber(0x01020304));
    EXPECT_EQ(Bytes(first.Bytes().begin(), first.Bytes().begin() + 4), (Bytes{4, 3, 2, 1}));
    EXPECT_FALSE(first.SetText(std::string(801, 'A')));
    // Offset 804 is the mark behind the 800-byte text area. It is set only when a text has been
    // accepted.
    EXPECT_EQ(first.Bytes()[804], 0) << "a refused text set the mark";
    ASSERT_TRUE(first.SetText(std::string(800, 'A')));
    EXPECT_EQ(first.Bytes()[804], 1);
    ASSERT_TRUE(first.SetText(":00000001FF"));
    EXPECT_EQ(first.Text(), ":00000001FF");
    // The text is 11 characters long and starts at offset 4, so this is the first byte after it.
    EXPECT_EQ(first.Bytes()[4 + 11], 0) << "a shorter text leaves the longer one's bytes";
    // The argument chooses between the first 400 bytes and the whole area of 800. Unlike the newer
    // form, neither depends on the length of the text.
    EXPECT_EQ(first.CrcRange(true).size(), 400u);
    EXPECT_EQ(first.CrcRange(false).size(), 800u);
    EXPECT_EQ(first.CrcRange(true).data(), first.Bytes().data() + 4);
    first.SetCrc(0xCBF43926);
    EXPECT_EQ(Bytes(first.Bytes().begin() + 805, first.Bytes().end()), (Bytes{0x26, 0x39, 0xF4, 0xCB}));
    EXPECT_EQ(first.Crc(), 0xCBF43926u);
    EXPECT_FALSE(first.SetData(two, 2));
}

TEST(DownloadRecords, ProvisioningRecordLimits)
{
    ProvisioningRecord newer(DownloadForm::Newer);
    std::vector<corva::MacAddress> nine(9, corva::MacAddress{0x02, 0x51, 0x56, 1, 2, 3});
    // One address more than the eight places. The list is refused as a whole, so the count stays 0
    // and no first eight are kept.
    EXPECT_FALSE(newer.SetMacAddresses(nine));
    EXPECT_EQ(newer.MacCount(), 0);
    nine.resize(8);
    EXPECT_TRUE(newer.SetMacAddresses(nine));
    EXPECT_EQ(newer.MacCount(), 8);
    EXPECT_EQ(newer.MacAddressAt(7), nine[7]);
    // An index past the last place gives an all-zero address instead of reading beyond the record.
    EXPECT_EQ(newer.MacAddressAt(8), corva::MacAddress{});
    // An empty list is valid and clears the places filled before.
    EXPECT_TRUE(newer.SetMacAddresses({}));
    EXPECT_EQ(newer.MacAddressAt(0), corva::MacAddress{});
    // Display flags and a single MAC exist only in the first form, so the newer one refuses both.
    EXPECT_FALSE(newer.SetDisplayFlags(1));
    EXPECT_FALSE(newer.SetMacAddress(nine[0]));
    const Bytes shortBytes(129, 1);
    // Only the exact size of 130 bytes is taken.
    EXPECT_FALSE(newer.Assign(shortBytes));
    EXPECT_TRUE(newer.Assign(Bytes(130, 1)));
    // All bytes are 1, so this shows that the bytes arrived but says nothing about their order.
    EXPECT_EQ(newer.FamilyId(), 0x01010101u);

    ProvisioningRecord first(DownloadForm::First);
    EXPECT_EQ(first.Size(), 51u);
    EXPECT_FALSE(first.SetProductFlag(2));
    // The list was cut to eight above, so it is refused for the record's form and not for its
    // length.
    EXPECT_FALSE(first.SetMacAddresses(nine));
    first.SetSerialNumber(0x11223344);
    // The serial number follows 4 + 4 + 6 + 1 = 15 bytes of ids, MAC and display flags.
    EXPECT_EQ(Bytes(first.Bytes().begin() + 15, first.Bytes().begin() + 19), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(first.SerialNumber(), 0x11223344u);
}

// ---------------------------------------------------------------------------------
// Real sockets on 127.0.0.1

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kDeviceLocal = 0x7F000002u;  // another 127/8 address: "the device"

class LoopbackProgramming : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        // With an interceptor left over from another test, sends would be caught before they
        // reached a socket.
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = "lo";
        r->address = kLoopback;
        r->netmask = 0xFF000000u;
        // An interface has to be up and enabled to be used for sending, so these states are set by
        // hand for one that was not discovered.
        r->hasAddress = true;
        r->down = false;
        r->up = true;
        r->enabled = true;
        ASSERT_TRUE(r->sockets[CV_SOCKET_V1_UNICAST].Open());
        // Port 0 lets the system pick a free port, so the test does not clash with others on the
        // same machine.
        ASSERT_TRUE(r->sockets[CV_SOCKET_V1_UNICAST].Bind(kLoopback, 0));
        // The list takes ownership, because the senders refuse an interface that is not in it.
        // intf_ is only a view and is valid until TearDown clears the list.
        CV_InterfaceList.push_back(std::move(r));
        intf_ = CV_InterfaceList.back().get();
        ASSERT_TRUE(device_.Open());
        ASSERT_TRUE(device_.Bind(kDeviceLocal, 0));
        port_ = device_.LocalPort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override { CV_InterfaceList.clear(); }

    Bytes Receive(corva::DatagramSource& from)
    {
        // Returns an empty result after five seconds of silence or on an error, so a lost datagram
        // fails the comparison instead of hanging the test.
        if (device_.WaitReadable(5000) != 1)
            return {};
        // Larger than the datagrams sent here, 5 and 61 bytes, so nothing is cut off before the
        // resize to the received length.
        Bytes b(2048);
        const int n = device_.ReceiveFrom(b.data(), b.size(), from);
        if (n < 0)
            return {};
        b.resize(static_cast<size_t>(n));
        return b;
    }

    CNetInterface* intf_ = nullptr;
    corva::UdpSocket device_;
    uint16_t port_ = 0;
};

TEST_F(LoopbackProgramming, SendToPortSendsFromTheUnicastSocket)
{
    const Bytes bytes = {1, 2, 3, 4, 5};
    // The result is the number of bytes sent, or -1 when the call is refused.
    ASSERT_EQ(intf_->SendToPort(bytes.data(), bytes.size(), false, kDeviceLocal, port_), 5);
    EXPECT_EQ(intf_->lastSocketError, 0u);
    corva::DatagramSource from;
    EXPECT_EQ(Receive(from), bytes);
    // The source port must be that of the unicast socket, since that is where an answer from the
    // device would go.
    EXPECT_EQ(from.port, intf_->sockets[CV_SOCKET_V1_UNICAST].LocalPort());

    // Nowhere to send: 0.0.0.0 (which would reach this host) or port 0.
    EXPECT_EQ(intf_->SendToPort(bytes.data(), bytes.size(), false, 0, port_), -1);
    EXPECT_EQ(intf_->lastSocketError, static_cast<uint32_t>(EDESTADDRREQ));
    EXPECT_EQ(intf_->SendToPort(bytes.data(), bytes.size(), false, kDeviceLocal, 0), -1);
    // With the interface down, even a good address and port must be refused.
    intf_->up = false;
    EXPECT_EQ(intf_->SendToPort(bytes.data(), bytes.size(), false, kDeviceLocal, port_), -1);
    // Nothing may be waiting after the refused calls. The short wait allows for a datagram still
    // on its way.
    EXPECT_EQ(device_.WaitReadable(100), 0) << "a refused send reached the device";
}

TEST_F(LoopbackProgramming, DownloadCommandReachesTheDevicePort)
{
    CTzk1000NetAppliance device(2048);
    const corva::MacAddress mac = {0x02, 0x51, 0x56, 0x7F, 0x00, 0x02};
    device.SetMacAddress(mac.data());
    device.IpAddress = kDeviceLocal;
    device.Interface = intf_;
    // On the same subnet a single unicast copy is made, so one Receive gets the whole message.
    device.Transport = TRANSPORT_KIND_SAME_SUBNET;
    device.DeviceId = 3;
    ASSERT_EQ(CV_SendDownloadEnd(&device, port_, true), CV_SEND_OK);
    corva::DatagramSource from;
    const Bytes got = Receive(from);
    // The 52-byte header and the 9-byte payload of the end message, 61 in all. This is fatal
    // because the packet is taken apart next.
    ASSERT_EQ(got.size(), 52u + 9u);
    const Programming p = OpenProgramming(got);
    EXPECT_EQ(p.magic1, 0x32A481C9u);
    EXPECT_EQ(p.command, 90);
    EXPECT_EQ(p.familyId, 2048u);
    EXPECT_EQ(p.deviceId, 3u);
    EXPECT_EQ(p.route, 1);
    // The host's address comes from the interface and is read here as a number, so it equals
    // kLoopback without conversion.
    EXPECT_EQ(p.headerAddress, kLoopback);
    EXPECT_EQ(p.payload, Cat({{1}, Zeros(8)}));
}

}  // namespace
