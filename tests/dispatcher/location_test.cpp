// Reception and device location: which packets find or create which device object, the
// interface a device stays bound to, the flags a packet sets, and the working copies.
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "corvalink/location.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "dispatcher_support.h"

namespace {

using namespace dtest;

// Feeds hand-built packets to the receive path and checks what they leave in the device list and
// the log. The tests read Feed()'s return value, look the device up by MAC with Find(), count
// entries with Listed(), and take LogMark() before a step so that only lines logged after it are
// searched. Later tests call CV_LocateDevice() and CV_AllocateDeviceObject() directly to see
// result codes, class choice and copying. Where a mutex must be busy, a second thread holds it,
// and two events fix the order of locking, calling and releasing.
class Location : public ReceiveTest {};

// ---------------------------------------------------------------------------------
// standard replies

TEST_F(Location, StandardReplyFromUnknownDeviceCreatesItsObject)
{
    const corva::MacAddress mac = Mac(0x21);
    const size_t mark = LogMark();
    EXPECT_EQ(Feed(StandardReply(0x8001, 2056, 0x01020304, mac, Announcement({5, 20, 0}, "Lobby"), 0x41)), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    EXPECT_TRUE(dynamic_cast<CTzk1000NetAppliance*>(device.get()));
    EXPECT_FALSE(device->IsTarnholm());
    EXPECT_EQ(device->FamilyId, 2056u);
    EXPECT_EQ(device->DeviceId, 0x01020304u);
    // The short id is the last four bytes of the MAC: 02:51:56:00:10:21 gives 0x56001021, which
    // the discovery line prints as 56:00:10:21.
    EXPECT_EQ(device->ShortId, 0x56001021u);
    EXPECT_EQ(device->MacAddress, mac);
    EXPECT_EQ(device->AnnounceFlagsByte, 0x41);  // header byte 34
    EXPECT_EQ(device->Interface, net_.get());
    EXPECT_EQ(device->DeviceName, "Lobby");
    EXPECT_TRUE(HasLine(mark, "Discovered ID=56:00:10:21 - family ID=00000808, device ID=01020304, count=1"))
        << LogSince(mark);
    // The log shows the first eight packet bytes as two little-endian words in hex, but the code
    // in decimal: 0x8001 appears as 32769.
    EXPECT_TRUE(HasLine(mark, "processing standard packet, remote=192.0.2.50:6163, pktheader=23b13f67, d5e721a1, "
                              "code=32769"))
        << LogSince(mark);

    // The same MAC again finds the same object.
    EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 0x01020304, mac, Pattern(140), 0x05)), 0);
    // Comparing the pointers, not just the ids, shows that the existing object was reused and not
    // replaced by an equal one.
    EXPECT_EQ(Find(mac), device);
    EXPECT_EQ(Listed(), 1u);
    // The flags byte is overwritten by each accepted standard reply, here from 0x41 to 0x05,
    // rather than merged with the old value.
    EXPECT_EQ(device->AnnounceFlagsByte, 0x05);
}

// One refused id pair with the log lines it must produce. The lines must not be empty, because the
// first one also labels the case in a failure message.
struct RefusedIds {
    uint32_t family;
    uint32_t device;
    std::vector<std::string> lines;
};

TEST_F(Location, StandardReplyWithUnusableIdsIsDroppedAndLogged)
{
    // Two kinds of refusal are told apart: families 2064 and 3000 are well-formed ids with no
    // class on this platform, while 0 and 0xFFFFFFFF are invalid as either a family or a device
    // id. The ids are logged in hex, so 2064 reads 00000810.
    const RefusedIds cases[] = {
        {2064, 7, {"CV_ProcessReplies_Header - CV_LocateDevice() received unhandled family ID 00000810"}},
        {3000, 7, {"CV_ProcessReplies_Header - CV_LocateDevice() received unhandled family ID 00000bb8"}},
        {0, 7,
         {"CV_ProcessReplies_Header - CV_LocateDevice() given packet from invalid family or device ID:",
          "  familyID=00000000, deviceID=00000007", "   MAC address: 02:51:56:00:10:31"}},
        {0xFFFFFFFF, 7,
         {"CV_ProcessReplies_Header - CV_LocateDevice() given packet from invalid family or device ID:",
          "  familyID=ffffffff, deviceID=00000007"}},
        {2056, 0, {"  familyID=00000808, deviceID=00000000"}},
        {2056, 0xFFFFFFFF, {"  familyID=00000808, deviceID=ffffffff"}},
    };
    // All cases use the same MAC, so an object left behind by one case would be found by the next;
    // the count is therefore checked after every packet.
    for (const RefusedIds& c : cases) {
        SCOPED_TRACE(c.lines.front());
        const size_t mark = LogMark();
        EXPECT_EQ(Feed(StandardReply(0x8001, c.family, c.device, Mac(0x31), Announcement({5, 0, 0}, "x"))), -1);
        EXPECT_EQ(Listed(), 0u);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(mark, line)) << LogSince(mark);
    }
}

TEST_F(Location, RequestsOwnPacketsAndDisplayDigitsCreateNothing)
{
    const corva::MacAddress mac = Mac(0x32);
    const size_t mark = LogMark();
    // Replies carry the top bit of the code, as in 0x8001; 0x0001 lacks it and is a request.
    // Ignoring it counts as success, hence 0 and not -1.
    EXPECT_EQ(Feed(StandardReply(0x0001, 2056, 1, mac, {})), 0);                       // a request
    EXPECT_EQ(Feed(TarnholmReply(0x0001, mac, Announcement({1, 0, 0}, "r", 2072, 1))), 0);  // a request
    // Built as a normal reply, then given another pair of header words, so that the header alone
    // is what keeps it from creating a device.
    Bytes digits = StandardReply(0x8014, 2056, 1, mac, Pattern(16));
    corva::setBe32(digits, 0, 0x2381D765u);
    corva::setBe32(digits, 4, 0x10B32FE1u);
    EXPECT_EQ(Feed(digits), 0);
    // The sender address equals the receiving interface's own address, so this otherwise valid
    // reply has to be taken as the program's own packet.
    const corva::DatagramSource own{net_->address, 6163, 0};
    EXPECT_EQ(Feed(StandardReply(0x8001, 2056, 1, mac, Announcement({5, 0, 0}, "own")), net_.get(),
                   CV_RECEIVED_UNICAST, own),
              0);
    EXPECT_EQ(Feed(Bytes(43, 0x11)), 0);  // shorter than any header
    EXPECT_EQ(Listed(), 0u);
    // Refused ids log a line naming CV_LocateDevice. None may appear here, since these packets are
    // ignored and not treated as failed lookups.
    EXPECT_FALSE(HasText(mark, "CV_LocateDevice")) << LogSince(mark);
}

TEST_F(Location, StandardReplyInHostByteOrderIsLocatedToo)
{
    const corva::MacAddress mac = Mac(0x33);
    Bytes p = StandardReply(0x800B, 2056, 9, mac, Pattern(140));
    // Only the two header words are rewritten, so the packet now starts with bytes 23 B1 3F 67.
    // The other fields keep the order StandardReply() gave them, and device ID 9 must still be
    // read correctly.
    corva::setLe32(p, 0, 0x673FB123u);
    corva::setLe32(p, 4, 0xA121E7D5u);
    EXPECT_EQ(Feed(p), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->DeviceId, 9u);
}

TEST_F(Location, ListHoldsAtMostTheCapAndSaysSoOnce)
{
    // The cap is a global shared with the other tests. It is put back right after the loop, before
    // the checks, and the EXPECT in between does not leave the function on failure.
    CV_MaxDevices = 2;
    const size_t mark = LogMark();
    // MACs 0x40 and 0x41 fill the list; 0x42 and 0x43 are refused with -1. Two refusals are needed
    // to show that the message is logged once and not per packet.
    for (uint8_t i = 0; i < 4; ++i)
        EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 1, Mac(0x40 + i), Pattern(140))), i < 2 ? 0 : -1);
    CV_MaxDevices = CV_DEFAULT_MAX_DEVICES;
    EXPECT_EQ(Listed(), 2u);
    EXPECT_FALSE(Find(Mac(0x42)));
    const std::string log = LogSince(mark);
    const size_t first = log.find("device list full (2 devices)");
    EXPECT_NE(first, std::string::npos) << log;
    // The search resumes one character past the first hit, so it finds only a second occurrence of
    // the message.
    EXPECT_EQ(log.find("device list full", first + 1), std::string::npos) << log;
    // A listed device is still served.
    EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 1, Mac(0x40), Pattern(140))), 0);
}

// ---------------------------------------------------------------------------------
// newer-platform replies

TEST_F(Location, NewerPlatformDeviceInformationCreatesItsObjectWithThePayloadIds)
{
    const corva::MacAddress mac = Mac(0x51);
    const size_t mark = LogMark();
    // Family and device ID travel in the announcement payload here, not as separate header
    // arguments as in StandardReply().
    EXPECT_EQ(Feed(TarnholmReply(0x8001, mac, Announcement({2, 4, 6}, "Mast", 2072, 0x00000005))), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    const auto* tarnholm = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    ASSERT_TRUE(tarnholm);
    EXPECT_EQ(device->FamilyId, 2072u);
    EXPECT_EQ(device->FamilyGroupName, "HVL6000 Master Reference");
    EXPECT_EQ(device->DeviceId, 5u);
    EXPECT_EQ(device->NewerPlatformFlag, 1);
    // Packets of this platform leave the flags byte at its initial 0.
    EXPECT_EQ(device->AnnounceFlagsByte, 0);
    EXPECT_EQ(device->DeviceName, "Mast");
    EXPECT_TRUE(HasLine(mark, "Discovered ID=56:00:10:51 - family ID=00000818, device ID=00000005, count=1"))
        << LogSince(mark);
    // The code is logged as 1 although 0x8001 was sent: on this path the reply bit is not part of
    // the logged code, unlike the 32769 of the standard path.
    EXPECT_TRUE(HasText(mark, "processing tarnholm packet, remote=192.0.2.50:6163, pktheader=917b835a, 32ab4bee, "
                              "code=1"))
        << LogSince(mark);
}

TEST_F(Location, NewerPlatformDeviceOfAnotherFamilyIsAnUnknownTarnholmDevice)
{
    const corva::MacAddress mac = Mac(0x52);
    // Family 3001 has no name of its own, yet the object is created and keeps its device ID; an
    // unfamiliar family is no reason to refuse a newer-platform device.
    EXPECT_EQ(Feed(TarnholmReply(0x8001, mac, Announcement({2, 4, 6}, "Odd", 3001, 77))), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->IsTarnholm());
    EXPECT_EQ(device->DeviceId, 77u);
    EXPECT_EQ(device->FamilyGroupName, "Unknown Tarnholm device");
}

TEST_F(Location, NewerPlatformReplyOtherThanDeviceInformationFromUnknownDeviceIsDroppedSilently)
{
    // Only device information carries the ids needed to create an object. Other replies may arrive
    // before it, so they return -1 without a log line; the whole log since the mark must be empty.
    const size_t mark = LogMark();
    EXPECT_EQ(Feed(TarnholmReply(0x80D8, Mac(0x53), Pattern(27))), -1);
    EXPECT_EQ(Feed(TarnholmReply(0x80CC, Mac(0x53), Pattern(902))), -1);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(LogSince(mark), "");
}

TEST_F(Location, NewerPlatformDeviceInformationTooShortForTheIdsCreatesNothing)
{
    const size_t mark = LogMark();
    Bytes payload = Announcement({1, 0, 0}, "", 2072, 5);
    // One byte short of the end of the ids. The byte cut off is the last and lowest byte of device
    // ID 5, which is why appending a 5 further down restores the same ID.
    payload.resize(CV_ANNOUNCE_IDS_LENGTH - 1);
    EXPECT_EQ(Feed(TarnholmReply(0x8001, Mac(0x54), payload)), -1);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(HasLine(mark, "CV_ProcessReplies_Header - CV_LocateDevice(Tarnholm) unexpected error code -1"))
        << LogSince(mark);
    // Just long enough for the ids: the object exists, the short announcement is not parsed.
    payload.push_back(5);
    EXPECT_EQ(Feed(TarnholmReply(0x8001, Mac(0x54), payload)), 0);
    const auto device = Find(Mac(0x54));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->DeviceId, 5u);
}

// ---------------------------------------------------------------------------------
// download-protocol packets

Bytes ProgrammingPacket(uint16_t code, uint32_t family, uint32_t device, const corva::MacAddress& mac,
                        uint8_t flagByte)
{
    // The packet is a bare header with no payload. The two leading words are written big-endian,
    // while code, family and device ID are little-endian, so the byte orders must not be unified.
    Bytes p(CV_PROGRAMMING_HEADER_LENGTH, 0);
    corva::setBe32(p, 0, 0x32A481C9u);
    corva::setBe32(p, 4, 0x09A51FE2u);
    corva::setLe16(p, 8, code);
    corva::setLe32(p, 10, family);
    corva::setLe32(p, 14, device);
    corva::setMac(p, 22, mac);
    p[42] = flagByte;
    return p;
}

TEST_F(Location, ProgrammingPacketLocatesByLittleEndianIdsAndSetsTheProcessorFlags)
{
    const corva::MacAddress mac = Mac(0x61);
    const size_t mark = LogMark();
    EXPECT_EQ(Feed(ProgrammingPacket(99, 2056, 0x0A0B0C0D, mac, 0x00)), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->DeviceId, 0x0A0B0C0Du);
    EXPECT_EQ(device->FamilyId, 2056u);
    // The new object's flags start at 0 and the packet's bit 0 is clear, so bits 0, 2 and 3 stay
    // clear and the rest are set: binary 11110010, or 0xF2.
    EXPECT_EQ(device->AnnounceFlagsByte, 0xF2);
    EXPECT_TRUE(HasText(mark, "processing programming packet, remote=192.0.2.50:6163, pktheader=c981a432, "
                              "e21fa509, code=99"))
        << LogSince(mark);
    // Bits 2 and 3 stay, bit 0 follows the packet, the others are set.
    device->AnnounceFlagsByte = 0x0D;
    EXPECT_EQ(Feed(ProgrammingPacket(99, 2056, 0x0A0B0C0D, mac, 0x01)), 0);
    // The old value 0x0D supplies bits 2 and 3, the packet supplies bit 0, and the remaining bits
    // are forced on, which gives 0xFF.
    EXPECT_EQ(device->AnnounceFlagsByte, 0xFF);
    device->AnnounceFlagsByte = 0x00;
    // 0xFE has every bit but bit 0 set. The result is still 0xF2, so no other bit of the packet
    // reaches the device, not even bits 2 and 3.
    EXPECT_EQ(Feed(ProgrammingPacket(99, 2056, 0x0A0B0C0D, mac, 0xFE)), 0);
    EXPECT_EQ(device->AnnounceFlagsByte, 0xF2);
}

TEST_F(Location, ProgrammingPacketOfFamilyWithoutClassIsLoggedAsInvalid)
{
    const size_t mark = LogMark();
    // Family 2064 is reported here as an invalid id, whereas the standard path calls it an
    // unhandled family. Family 0 below gets the general error line instead, so the wording depends
    // on the packet type.
    EXPECT_EQ(Feed(ProgrammingPacket(1, 2064, 3, Mac(0x62), 0)), -1);
    EXPECT_TRUE(HasLine(mark, "CV_ProcessReplies_Header - CV_LocateDevice() given packet from invalid family or "
                              "device ID:"));
    EXPECT_TRUE(HasLine(mark, "  familyID=00000810, deviceID=00000003"));
    EXPECT_TRUE(HasLine(mark, "   MAC address: 02:51:56:00:10:62"));
    EXPECT_EQ(Feed(ProgrammingPacket(1, 0, 3, Mac(0x62), 0)), -1);
    EXPECT_TRUE(HasLine(mark, "CV_ProcessReplies_Header - CV_LocateDevice() unexpected error code -1"));
    EXPECT_EQ(Listed(), 0u);
}

// ---------------------------------------------------------------------------------
// the interface a device stays bound to

TEST_F(Location, InterfaceRule)
{
    auto usb = PortInterface(false);
    auto serial = PortInterface(true);
    auto otherNet = NetworkInterface(0xC6336401u);
    // One packet: the interface it arrives on, the receive kind passed to Feed(), and the
    // interface the device must be bound to afterwards.
    struct Step {
        CNetInterface* via;
        int kind;
        CNetInterface* expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    CNetInterface* net = net_.get();
    // The cases amount to a ranking of serial over USB over network. A packet from a higher rank
    // moves the device, one from a lower rank does not, and between two network interfaces the
    // latest packet wins.
    const Case cases[] = {
        {"USB, then network: stays on USB", {{usb.get(), 0x10, usb.get()}, {net, 0, usb.get()}}},
        {"network, then USB: moves to USB", {{net, 0, net}, {usb.get(), 0x10, usb.get()}}},
        {"network, then another network interface: moves", {{net, 0, net}, {otherNet.get(), 0, otherNet.get()}}},
        {"serial, then USB and network: stays on serial",
         {{serial.get(), 0x30, serial.get()}, {usb.get(), 0x10, serial.get()}, {net, 0, serial.get()}}},
        {"USB, then serial: moves to serial", {{usb.get(), 0x10, usb.get()}, {serial.get(), 0x30, serial.get()}}},
    };
    uint8_t last = 0x70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh MAC, from 0x70 upwards, because the binding lives in the device
        // object and would otherwise carry over from the case before.
        const corva::MacAddress mac = Mac(last++);
        for (const Step& s : c.steps) {
            EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 1, mac, Pattern(140)), s.via, s.kind), 0);
            const auto device = Find(mac);
            ASSERT_TRUE(device);
            EXPECT_EQ(device->Interface, s.expected);
        }
    }
}

// ---------------------------------------------------------------------------------
// CV_LocateDevice and CV_AllocateDeviceObject called directly

TEST_F(Location, LocateWithoutAllocationFindsOnlyListedDevices)
{
    int result = 99;
    // Not finding a device is no error when allocation is off: the pointer is null but the result
    // is CV_LOCATE_OK, so callers must test the pointer as well.
    EXPECT_FALSE(CV_LocateDevice(2056, 1, Mac(0x80).data(), &result, false, false));
    EXPECT_EQ(result, CV_LOCATE_OK);
    // Set again because the lookup above overwrote it; 99 then shows whether the creating call
    // touches the result at all.
    result = 99;
    const auto created = CV_LocateDevice(2056, 1, Mac(0x80).data(), &result, true, false);
    ASSERT_TRUE(created);
    EXPECT_EQ(result, 99);  // left as the caller set it
    // With ids of 0 the listed device is still found, so the MAC alone identifies it and the ids
    // matter only when an object has to be created.
    EXPECT_EQ(CV_LocateDevice(0, 0, Mac(0x80).data(), &result, false, false), created);
    EXPECT_EQ(result, CV_LOCATE_OK);
    // Newer platform, an id of 0 and no announcement.
    EXPECT_FALSE(CV_LocateDevice(0, 5, Mac(0x81).data(), &result, true, true));
    EXPECT_EQ(result, CV_LOCATE_INVALID_IDS);
    // Given ids are kept; only a 0 is taken from the announcement.
    const Bytes ann = Announcement({1, 0, 0}, "", 2072, 44);
    // Device ID 9 wins over the announced 44, while family 0 is replaced by the announced 2072.
    const auto t = CV_LocateDevice(0, 9, Mac(0x81).data(), &result, true, true, corva::ConstByteSpan(ann));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->DeviceId, 9u);
    EXPECT_EQ(t->FamilyId, 2072u);
    // The ids are usable here, so the null MAC alone causes the refusal.
    EXPECT_FALSE(CV_LocateDevice(2056, 1, nullptr, &result, true, false));
    EXPECT_EQ(result, CV_LOCATE_INVALID_IDS);
    EXPECT_FALSE(CV_LocateDevice(2064, 1, Mac(0x82).data(), &result, true, false));
    EXPECT_EQ(result, CV_LOCATE_NO_CLASS);
}

TEST_F(Location, LocateGivesUpWhenTheListMutexIsHeld)
{
    std::thread holder;
    corva::Event held(corva::Event::Reset::Manual, false);
    corva::Event release(corva::Event::Reset::Manual, false);
    // The lock is taken on another thread so that the calls below really compete for it. The wait
    // for release is bounded, so the holder unlocks in the end even if it is never signalled.
    holder = std::thread([&] {
        CV_DeviceListMutex.lock();
        held.Set();
        release.Wait(10000);
        CV_DeviceListMutex.unlock();
    });
    // Without this wait the calls could run before the holder has the mutex and would then
    // succeed.
    ASSERT_EQ(held.Wait(10000), corva::WaitResult::Signalled);
    const size_t mark = LogMark();
    int result = 0;
    EXPECT_FALSE(CV_LocateDevice(2056, 1, Mac(0x83).data(), &result, true, false));
    EXPECT_EQ(result, CV_LOCATE_NO_LIST_MUTEX);
    // The packet path meets the same held mutex; it turns the failed lookup into -1 and adds its
    // own log line to the one from CV_LocateDevice().
    EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 1, Mac(0x83), Pattern(140))), -1);
    release.Set();
    holder.join();
    EXPECT_TRUE(HasLine(mark, "CV_LocateDevice - unexpected failure to obtain global device list mutex"));
    EXPECT_TRUE(HasLine(mark, "CV_ProcessReplies_Header - CV_LocateDevice() failure obtaining global device list "
                              "mutex"));
}

TEST_F(Location, DeviceMutexHeldElsewhereGivesMinusThree)
{
    const corva::MacAddress mac = Mac(0x84);
    // The device has to be listed first, so that the later lookup succeeds and the packet fails
    // only at the device's own mutex.
    ASSERT_EQ(Feed(StandardReply(0x800B, 2056, 1, mac, Pattern(140))), 0);
    const auto device = Find(mac);
    ASSERT_TRUE(device);
    corva::Event held(corva::Event::Reset::Manual, false);
    corva::Event release(corva::Event::Reset::Manual, false);
    std::thread holder([&] {
        device->Mutex.lock();
        held.Set();
        release.Wait(10000);
        device->Mutex.unlock();
    });
    ASSERT_EQ(held.Wait(10000), corva::WaitResult::Signalled);
    const size_t mark = LogMark();
    // -3 sets this case apart from the -1 returned when no device object could be located or
    // created.
    EXPECT_EQ(Feed(StandardReply(0x800B, 2056, 1, mac, Pattern(140, 3))), -3);
    release.Set();
    // The holder uses the events by reference, so it must have ended before they go out of scope.
    holder.join();
    EXPECT_TRUE(HasLine(mark, "CV_ProcessReplies_Header - failure to obtain device object mutex"));
}

// One family and platform flag with the label ClassOf() must return for the object allocated from
// them.
struct ClassCase {
    uint32_t family;
    int newer;
    const char* expected;  // "clock", "server", "master", "tarnholm" or "" for none
};

// dynamic_cast also succeeds for classes derived from the one asked for, so the first match wins
// and the order of the checks matters wherever these classes inherit from each other. "base" is
// expected by no case and so makes a test fail.
std::string ClassOf(const CNetAppliance* d)
{
    if (!d)
        return "";
    if (dynamic_cast<const CTarnholmNetAppliance*>(d))
        return "tarnholm";
    if (dynamic_cast<const CTzk1000NetAppliance*>(d))
        return "master";
    if (dynamic_cast<const CNtpServer*>(d))
        return "server";
    if (dynamic_cast<const CNtpDigClock*>(d))
        return "clock";
    return "base";
}

TEST_F(Location, AllocationChoosesTheClassByFamily)
{
    // 2064 and 2072 sit at the edges of the master range and get no object with the flag at 0.
    // With the flag at 1 they become Tarnholm objects, as does 5000, but 64 and 4 keep their usual
    // class: the flag matters only for families without one.
    const ClassCase cases[] = {
        {1, 0, "clock"},     {8, 0, "clock"},     {4, 0, "server"},    {64, 0, "master"},   {128, 0, "master"},
        {256, 0, "master"},  {512, 0, "master"},  {1024, 0, "master"}, {2048, 0, "master"}, {2063, 0, "master"},
        {2065, 0, "master"}, {2071, 0, "master"}, {2064, 0, ""},       {2072, 0, ""},       {2, 0, ""},
        {0, 0, ""},          {2047, 0, ""},       {2064, 1, "tarnholm"}, {2072, 1, "tarnholm"},
        {5000, 1, "tarnholm"}, {64, 1, "master"}, {4, 1, "server"},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.newer));
        const size_t mark = LogMark();
        const auto device = CV_AllocateDeviceObject(c.family, 12345, nullptr, c.newer);
        EXPECT_EQ(ClassOf(device.get()), c.expected);
        if (!device) {
            EXPECT_TRUE(HasLine(mark, "*** WARNING *** unhandled family ID in CV_AllocateDeviceObject()"));
            continue;
        }
        // No MAC is passed to the allocation, so there is nothing to derive a short id from yet.
        EXPECT_EQ(device->ShortId, 0u);
        // The reply events are armed: the announcement's own event exists and is clear.
        EXPECT_EQ(device->ReplyWaiters[CV_REPLY_ANNOUNCEMENT].WaiterCount(), 1u);
        EXPECT_FALSE(device->IsReady());
    }
    const auto unknown = CV_AllocateDeviceObject(2064, 0, nullptr, 1);
    ASSERT_TRUE(unknown);
    // The requested 2064 is not kept: a family unknown to the Tarnholm class is stored as 0.
    EXPECT_EQ(unknown->FamilyId, 0u);
    EXPECT_EQ(unknown->FamilyGroupName, "Unknown Tarnholm device");
}

TEST_F(Location, CopyFollowsTheSourcesFamilyWhateverTheArgument)
{
    CNtpServer server(4);
    server.SetMacAddress(Mac(0x90).data());
    server.ShortId = 0x56001090u;
    server.DeviceName = "Stratum";
    server.Sequence1 = {};
    server.Sequence1[3] = 0x77;
    server.Status[0] = 0x55;  // not configuration: not copied
    // Family 64 alone would give a master; the source's family 4 must decide, so the copy is a
    // server.
    const auto copy = CV_AllocateDeviceObject(64, 0, &server, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(ClassOf(copy.get()), "server");
    const auto* s = dynamic_cast<const CNtpServer*>(copy.get());
    EXPECT_EQ(s->Sequence1[3], 0x77);
    EXPECT_EQ(s->Status[0], 0);
    EXPECT_EQ(copy->DeviceName, "Stratum");
    EXPECT_EQ(copy->ShortId, 0x56001090u);
    EXPECT_EQ(copy->MacAddress, Mac(0x90));

    CTzk1000NetAppliance master(2056);
    master.Cfg0[17] = 0x42;
    master.TcGen[5] = 0x43;
    master.StatusRecord[100] = 0x44;  // status: not copied
    // Again a misleading argument: family 1 would give a clock, but the source is of family 2056.
    const auto masterCopy = CV_AllocateDeviceObject(1, 0, &master, 0);
    ASSERT_TRUE(masterCopy);
    const auto* m = dynamic_cast<const CTzk1000NetAppliance*>(masterCopy.get());
    ASSERT_TRUE(m);
    EXPECT_FALSE(masterCopy->IsTarnholm());
    EXPECT_EQ(m->Cfg0[17], 0x42);
    EXPECT_EQ(m->TcGen[5], 0x43);
    EXPECT_EQ(m->StatusRecord[100], 0);

    CTarnholmNetAppliance tarnholm(2072);
    tarnholm.SetMacAddress(Mac(0x91).data());
    // A key is set first so that the KeyStore comparison below covers a store that has been filled
    // in.
    ASSERT_EQ(CV_SetDeviceKey(&tarnholm, kPassword), 0);
    tarnholm.NetCfg[100] = 0x61;
    tarnholm.Cfg1[2] = 0x62;
    const auto tarnholmCopy = CV_AllocateDeviceObject(0, 0, &tarnholm, 1);
    ASSERT_TRUE(tarnholmCopy);
    const auto* t = dynamic_cast<const CTarnholmNetAppliance*>(tarnholmCopy.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->NetCfg[100], 0x61);
    EXPECT_EQ(t->Cfg1[2], 0x62);
    EXPECT_TRUE(t->KeyStore == tarnholm.KeyStore);
    EXPECT_TRUE(tarnholm.IsConfigurationEqual(*t));
    // The update program and the display dialogs copy only first-platform objects.
    EXPECT_FALSE(CV_AllocateDeviceObject(2072, 0, &tarnholm, 0));
}

TEST_F(Location, CopyWaitsForTheLiveObjectAndGivesUpAfterASecond)
{
    CTzk1000NetAppliance master(2056);
    corva::Event held(corva::Event::Reset::Manual, false);
    corva::Event release(corva::Event::Reset::Manual, false);
    std::thread holder([&] {
        master.Mutex.lock();
        held.Set();
        release.Wait(10000);
        master.Mutex.unlock();
    });
    ASSERT_EQ(held.Wait(10000), corva::WaitResult::Signalled);
    const size_t mark = LogMark();
    // The copy locks its source while reading it. With the mutex held elsewhere it gives up and
    // returns null rather than copy an object that may be changing.
    EXPECT_FALSE(CV_AllocateDeviceObject(2056, 0, &master, 0));
    release.Set();
    holder.join();
    EXPECT_TRUE(HasLine(mark, "CV_AllocateDeviceObject - failure to obtain device object mutex"));
    // Once the holder has ended, the same call succeeds, so a failed attempt leaves nothing
    // locked.
    EXPECT_TRUE(CV_AllocateDeviceObject(2056, 0, &master, 0));
}

}  // namespace
