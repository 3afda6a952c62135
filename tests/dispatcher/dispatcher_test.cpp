// The reply dispatcher, reply code by reply code: each reply is built byte by byte (the
// newer platform's encrypted under the device's key), handed to the receive side as a
// datagram from a fake interface, and must land in the right record of the right object
// and wake exactly the right waiters; one byte less changes nothing and is logged.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/device_constants.h"
#include "corvalink/location.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "dispatcher_support.h"

namespace {

using namespace dtest;
using T = CTzk1000NetAppliance;
using TH = CTarnholmNetAppliance;
using Keys = std::set<uint16_t>;

// Drives the dispatcher through one recurring sequence: an announcement creates the object, events
// are armed under its reply keys, one datagram is fed, and then the stored field, the set of woken
// keys and the log written since a mark are compared. Two tables cover the records that are kept
// as plain bytes, and separate tests cover replies with their own layout, guard word or class
// rule. Events must be armed before the reply, and they stay set, so one set of waiters
// accumulates wake-ups over several datagrams. Nearly every case has its own MAC address and so
// starts from a fresh object.
constexpr uint32_t kMasterFamily = 2056;  // has bit 0x800: the long AUTH_KEYS on new firmware
constexpr uint32_t kMasterDevice = 0x00000031;

// Devices come into being only by feeding an announcement, as they would from the network. The
// helpers cast the listed object to the expected class and return null if another class was
// created, which is why the tests assert the pointer before using it.
class Dispatch : public ReceiveTest {
protected:
    // A first-platform master clock that has announced itself (firmware 5.20.0).
    std::shared_ptr<T> Master(const corva::MacAddress& mac, std::array<uint8_t, 3> firmware = {5, 20, 0},
                              uint32_t family = kMasterFamily)
    {
        EXPECT_EQ(Feed(StandardReply(0x8001, family, kMasterDevice, mac, Announcement(firmware, "Master"))), 0);
        return std::dynamic_pointer_cast<T>(Find(mac));
    }

    // A newer-platform device that has announced itself and logged in (its key is set).
    std::shared_ptr<TH> LoggedIn(const corva::MacAddress& mac, bool withKey = true)
    {
        EXPECT_EQ(Feed(TarnholmReply(0x8001, mac, Announcement({3, 1, 0}, "Reference", 2072, 1))), 0);
        auto device = std::dynamic_pointer_cast<TH>(Find(mac));
        // The key is derived from the same password that EncryptedReply uses, so both sides agree.
        // Without this step the object exists but cannot decrypt, which some tests need.
        if (device && withKey) {
            EXPECT_EQ(CV_SetDeviceKey(device.get(), kPassword), 0);
        }
        return device;
    }

    // Returns the base type because the family picks the class: in these tests 1 and 8 give a
    // CNtpDigClock and 4 gives a CNtpServer, and the caller casts to the one it expects. Later
    // replies repeat device id 3 from this announcement.
    std::shared_ptr<CNetAppliance> Ntp(const corva::MacAddress& mac, uint32_t family)
    {
        EXPECT_EQ(Feed(StandardReply(0x8001, family, 3, mac, Announcement({1, 2, 0}, "Ntp"))), 0);
        return Find(mac);
    }

    // A standard reply from the master clock created by Master().
    Bytes ToMaster(uint16_t code, const corva::MacAddress& mac, const Bytes& payload)
    {
        // Uses the default master family in the header; a device announced under another family
        // needs its replies built with StandardReply directly.
        return StandardReply(code, kMasterFamily, kMasterDevice, mac, payload);
    }
};

// ---------------------------------------------------------------------------------
// records of the master-clock class that are kept as plain byte ranges

using Member = corva::ConstByteSpan (*)(const T&);
// A lambda without captures converts to a plain function pointer, so fields of different sizes fit
// one table column. The span it returns looks into the live object, so it shows the field as it is
// when read and must not outlive the device.
#define QV_MEMBER(m) [](const T& d) { return corva::ConstByteSpan(d.m); }

// The shortest accepted plain payload is from + length. cipherLength counts the whole encrypted
// payload including the skipped front: for 0x8012 it is 12 + 79 = 91.
struct RecordRow {
    uint16_t code;
    size_t from;    // first payload byte kept
    size_t length;  // bytes kept
    Member member;
    Keys keys;
    size_t cipherLength;  // newer platform: the reply is encrypted, this many bytes; 0 plain
};

// The key is usually the code without its top bit, so 0x800B wakes 11. The exceptions are 0x8032,
// which shares field and key 55 with 0x8037, 0x8064, which wakes both 101 and 74, and 0x803C,
// which is stored but wakes nobody.
const RecordRow kRecords[] = {
    {0x800B, 0, 140, QV_MEMBER(TcGen), {11}, 0},
    {0x800C, 0, 134, QV_MEMBER(TcRead), {12}, 134},
    {0x800F, 12, 52, QV_MEMBER(PpoCfg), {15}, 0},
    {0x8010, 5, 12, QV_MEMBER(Record8010), {16}, 0},
    {0x8011, 0, 379, QV_MEMBER(Alpha12), {17}, 0},
    {0x8012, 12, 79, QV_MEMBER(Snmp), {18}, 91},
    {0x8015, 0, 174, QV_MEMBER(MiscCfg), {21}, 0},
    {0x8016, 0, 26, QV_MEMBER(Record8016), {22}, 0},
    {0x802C, 0, 55, QV_MEMBER(Record802C), {44}, 0},
    {0x802F, 0, 455, QV_MEMBER(GnssStatus), {47}, 0},
    {0x8030, 0, 145, QV_MEMBER(Ublox), {48}, 145},
    {0x8032, 0, 584, QV_MEMBER(AuthKeys), {55}, 0},
    {0x8037, 0, 584, QV_MEMBER(AuthKeys), {55}, 0},
    {0x8033, 0, 26, QV_MEMBER(AuthServer), {51}, 0},
    {0x8034, 0, 32, QV_MEMBER(AuthClient), {52}, 0},
    {0x8035, 0, 470, QV_MEMBER(Record8035), {53}, 0},
    {0x8038, 0, 514, QV_MEMBER(TextTable), {56}, 0},
    {0x803A, 12, 65, QV_MEMBER(IgmpCfg), {58}, 77},
    {0x803C, 0, 451, QV_MEMBER(Record803C), {}, 0},
    {0x803E, 0, 14, QV_MEMBER(Record803E), {62}, 0},
    {0x8041, 0, 45, QV_MEMBER(Record8041), {65}, 0},
    {0x8043, 0, 49, QV_MEMBER(Record8043Long), {67}, 0},  // firmware 5.15.0 or later / newer platform
    {0x8044, 0, 8, QV_MEMBER(Record8044), {68}, 0},
    {0x8047, 0, 83, QV_MEMBER(Record8047), {71}, 0},
    {0x8049, 0, 118, QV_MEMBER(PtpStatus), {73}, 0},
    {0x804C, 0, 268, QV_MEMBER(EchoRecord), {76}, 0},
    {0x8064, 0, 23, QV_MEMBER(Ptp2059), {101, 74}, 0},
    {0x806E, 0, 14, QV_MEMBER(EventScheduleHeader), {110}, 0},
    {0x807B, 0, 23, QV_MEMBER(RefPriority), {123}, 0},
    {0x80A7, 0, 3, QV_MEMBER(Record80A7), {167}, 0},
    {0x80B4, 0, 100, QV_MEMBER(QvOjnUphMaster), {180}, 0},
    {0x80BA, 0, 426, QV_MEMBER(Record80BA), {186}, 0},
    {0x80BB, 0, 28, QV_MEMBER(Record80BB), {187}, 0},
    {0x80BC, 0, 7, QV_MEMBER(Record80BC), {188}, 0},
    {0x80BE, 1, 5, QV_MEMBER(RelayFeatures), {190}, 0},
    {0x80C1, 0, 68, QV_MEMBER(RelayStatus), {193}, 0},
    {0x80C3, 0, 4, QV_MEMBER(RelayConfig), {195}, 0},
};

std::string Hex(uint16_t code)
{
    // Four hex digits and the terminator fit, since the argument has 16 bits.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code);
    return text;
}

// Serves as the check that nothing was stored. It works because Pattern yields bytes from 1 to 251
// and never zero, so even one stored pattern byte makes it false. An empty range counts as all
// zero.
bool AllZero(corva::ConstByteSpan bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST_F(Dispatch, FirstPlatformRecordsLandInTheirFieldAndWakeTheirKeys)
{
    uint8_t last = 0;
    for (const RecordRow& row : kRecords) {
        SCOPED_TRACE(Hex(row.code));
        // A new address gives a new object for each row. With a shared one, the AuthKeys bytes
        // left by 0x8032 would still be there when the row for 0x8037 expects an empty field.
        const corva::MacAddress mac = Mac(++last, 0x20);
        const auto device = Master(mac);
        ASSERT_TRUE(device);
        // The seed changes with the row, so bytes from another row's payload would not compare
        // equal. The skipped front bytes are filled as well, so a record copied from the wrong
        // offset shows up.
        const Bytes payload = Pattern(row.from + row.length, static_cast<uint8_t>(last));

        // One byte short: nothing stored, nobody woken, a line in the log.
        {
            // These waiters live only in this block, so the full reply below is judged with a new
            // set. The mark limits the log search to lines written for this one datagram.
            AllWaiters waiters(*device);
            const size_t mark = LogMark();
            Bytes shortPayload(payload.begin(), payload.end() - 1);
            EXPECT_EQ(Feed(ToMaster(row.code, mac, shortPayload)), 0);
            EXPECT_TRUE(AllZero(row.member(*device)));
            EXPECT_EQ(waiters.Woken(), Keys{});
            EXPECT_TRUE(HasText(mark, "too short")) << LogSince(mark);
        }
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(ToMaster(row.code, mac, payload)), 0);
        const corva::ConstByteSpan stored = row.member(*device);
        // The sizes must agree before the comparison, which walks over the stored field and would
        // otherwise read past the end of the payload.
        ASSERT_EQ(stored.size(), row.length);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), payload.begin() + static_cast<long>(row.from)));
        EXPECT_EQ(waiters.Woken(), row.keys);
    }
}

// Runs the same table against the newer platform's class, which derives from the master clock's
// class, so the same member accessors apply. Only the header and, for rows with a cipherLength,
// the encryption differ.
TEST_F(Dispatch, NewerPlatformKeepsTheSameRecordsAndDecryptsItsEncryptedOnes)
{
    uint8_t last = 0;
    for (const RecordRow& row : kRecords) {
        SCOPED_TRACE(Hex(row.code));
        const corva::MacAddress mac = Mac(++last, 0x21);
        const auto device = LoggedIn(mac);
        ASSERT_TRUE(device);
        // For an encrypted row the length already includes the bytes before the record: 0x803A
        // takes 77, which is 12 skipped and 65 kept. The guard word set below lies in those first
        // 12 and so is not part of the comparison.
        Bytes plain = Pattern(row.cipherLength ? row.cipherLength : row.from + row.length, last);
        if (row.code == 0x803A)
            PutGuard(plain, true);  // this reply carries it in the order requests do
        // The short case goes through the same builder, so an encrypted reply is shortened before
        // encryption. The cipher text is as long as the plain text, so the datagram becomes one
        // byte shorter too.
        const auto build = [&](const Bytes& p) {
            return row.cipherLength ? EncryptedReply(row.code, mac, p) : TarnholmReply(row.code, mac, p);
        };
        {
            AllWaiters waiters(*device);
            const size_t mark = LogMark();
            EXPECT_EQ(Feed(build(Bytes(plain.begin(), plain.end() - 1))), 0);
            EXPECT_TRUE(AllZero(row.member(*device)));
            EXPECT_EQ(waiters.Woken(), Keys{});
            EXPECT_TRUE(HasText(mark, "too short")) << LogSince(mark);
        }
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(build(plain)), 0);
        const corva::ConstByteSpan stored = row.member(*device);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), plain.begin() + static_cast<long>(row.from)));
        EXPECT_EQ(waiters.Woken(), row.keys);
    }
}

TEST_F(Dispatch, NewerPlatformIgmpReplyWithoutItsGuardWordIsDroppedSilently)
{
    const corva::MacAddress mac = Mac(1, 0x22);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    Bytes plain = Pattern(77);
    // The length of 77 is right and the key is set, so the guard word is the only reason left to
    // refuse the reply.
    corva::setLe32(plain, 0, 0x12345678u);
    AllWaiters waiters(*device);
    const size_t mark = LogMark();
    EXPECT_EQ(Feed(EncryptedReply(0x803A, mac, plain)), 0);
    EXPECT_TRUE(AllZero(device->IgmpCfg));
    EXPECT_EQ(waiters.Woken(), Keys{});
    // Unlike a reply that is too short, a wrong guard word here leaves no line about the record in
    // the log.
    EXPECT_FALSE(HasText(mark, "IGMP")) << LogSince(mark);
}

TEST_F(Dispatch, EncryptedReplyBeforeTheDeviceHasAKeyIsDropped)
{
    const corva::MacAddress mac = Mac(2, 0x22);
    // The device is listed but has no key, while the replies below are properly encrypted. Both a
    // record shared with the master clock and one of the newer platform's own blocks must be
    // refused.
    const auto device = LoggedIn(mac, false);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    const size_t mark = LogMark();
    EXPECT_EQ(Feed(EncryptedReply(0x800C, mac, Pattern(134))), 0);
    EXPECT_EQ(Feed(EncryptedReply(0x80CC, mac, Pattern(902))), 0);
    EXPECT_TRUE(AllZero(device->TcRead));
    EXPECT_TRUE(AllZero(device->NetCfg));
    EXPECT_EQ(waiters.Woken(), Keys{});
    // The log identifies a device by the last four bytes of its address: 02:51:56:00:22:02 appears
    // as 56:00:22:02.
    EXPECT_TRUE(HasText(mark, "no device key for 56:00:22:02 yet")) << LogSince(mark);
}

// One reply code carries four sections. Byte 12 holds the section number, the data starts at byte
// 13, and the key is 256 plus the number, so section 2 wakes 258.
TEST_F(Dispatch, ConfigurationSectionsByTheirNumber)
{
    const size_t sizes[] = {T::kCfg0Size, T::kCfg1Size, T::kCfg2Size, T::kCfg3Size};
    // Gives the four differently sized arrays one type. The loop passes only 0 to 3, so the
    // default branch stands for section 3.
    const auto section = [](const T& d, int n) -> corva::ConstByteSpan {
        switch (n) {
        case 0: return d.Cfg0;
        case 1: return d.Cfg1;
        case 2: return d.Cfg2;
        default: return d.Cfg3;
        }
    };
    for (bool newer : {false, true}) {
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(std::string(newer ? "newer platform, " : "first platform, ") + std::to_string(n));
            const corva::MacAddress mac = Mac(static_cast<uint8_t>(n), newer ? 0x24 : 0x23);
            std::shared_ptr<T> device = newer ? std::static_pointer_cast<T>(LoggedIn(mac)) : Master(mac);
            ASSERT_TRUE(device);
            // The newer platform sends the largest section's length whatever the number.
            Bytes payload = Pattern(newer ? 451 : 13 + sizes[n], static_cast<uint8_t>(n + 1));
            // Set before the payload is cut, so the short reply names the same section and is
            // refused for its length, not for its number.
            payload[12] = static_cast<uint8_t>(n);
            const auto build = [&](const Bytes& p) {
                return newer ? EncryptedReply(0x800D, mac, p) : ToMaster(0x800D, mac, p);
            };
            {
                AllWaiters waiters(*device);
                // Cuts to one byte less than this section needs, not one byte less than what was
                // built. For the newer platform, which pads to 451 bytes, that can remove far more
                // than one byte.
                EXPECT_EQ(Feed(build(Bytes(payload.begin(), payload.begin() + 13 + sizes[n] - 1))), 0);
                EXPECT_TRUE(AllZero(section(*device, n)));
                EXPECT_EQ(waiters.Woken(), Keys{});
            }
            AllWaiters waiters(*device);
            EXPECT_EQ(Feed(build(payload)), 0);
            const corva::ConstByteSpan stored = section(*device, n);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), payload.begin() + 13));
            EXPECT_EQ(waiters.Woken(), Keys{static_cast<uint16_t>(256 + n)});
        }
    }
    // A section number above 3 is dropped.
    const corva::MacAddress mac = Mac(9, 0x23);
    const auto device = Master(mac);
    // Long enough for section 0, with only the number out of range. If it were taken for a fifth
    // section, key 260 would be woken, which the waiters below also watch.
    Bytes payload = Pattern(13 + T::kCfg0Size);
    payload[12] = 4;
    AllWaiters waiters(*device);
    EXPECT_EQ(Feed(ToMaster(0x800D, mac, payload)), 0);
    EXPECT_EQ(waiters.Woken(), Keys{});
}

TEST_F(Dispatch, RecordsWithTheirOwnRules)
{
    const corva::MacAddress mac = Mac(1, 0x25);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    {
        // QV_UPH: the words at 2 and 54 converted from big-endian.
        Bytes payload = Pattern(70);
        // The value travels as 11 22 33 44 and must be stored as 44 33 22 11, so that the
        // little-endian read below gives 0x11223344 again.
        corva::setBe32(payload, 2, 0x11223344u);
        corva::setBe32(payload, 54, 0xA1B2C3D4u);
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(ToMaster(0x80B5, mac, payload)), 0);
        EXPECT_EQ(corva::le32(device->QvUph, 2), 0x11223344u);
        EXPECT_EQ(corva::le32(device->QvUph, 54), 0xA1B2C3D4u);
        // The first and last bytes lie outside the two converted words (2-5 and 54-57) and must
        // arrive unchanged.
        EXPECT_EQ(device->QvUph[0], payload[0]);
        EXPECT_EQ(device->QvUph[69], payload[69]);
        EXPECT_EQ(waiters.Woken(), Keys{181});
    }
    {
        // The legacy relay entry: payload 12-55.
        const Bytes payload = Pattern(56, 4);
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(ToMaster(0x8018, mac, payload)), 0);
        EXPECT_TRUE(std::equal(device->LegacyRelayEntry.begin(), device->LegacyRelayEntry.begin() + 32,
                               payload.begin() + 12));
        EXPECT_EQ(waiters.Woken(), Keys{24});
    }
    {
        // AUTH_KEYS short form on firmware below 4.3.1: 314 bytes, the rest cleared.
        const corva::MacAddress old = Mac(2, 0x25);
        // Firmware 4.3.0 is the version just below the 4.3.1 limit.
        const auto early = Master(old, {4, 3, 0});
        ASSERT_TRUE(early);
        // The full 584 bytes are sent although this firmware's form has 314. The zero check on the
        // rest then proves that the other 270 bytes were ignored, not merely absent.
        const Bytes payload = Pattern(584, 9);
        AllWaiters waiters(*early);
        EXPECT_EQ(Feed(ToMaster(0x8037, old, payload)), 0);
        EXPECT_TRUE(std::equal(early->AuthKeys.begin(), early->AuthKeys.begin() + 314, payload.begin()));
        EXPECT_TRUE(AllZero(corva::ConstByteSpan(early->AuthKeys).subspan(314)));
        EXPECT_EQ(waiters.Woken(), Keys{55});
        // 0x8043 in its short form on firmware below 5.15.0.
        const Bytes record = Pattern(39, 10);
        // 39 bytes would be too few for the long form's 49, so being stored shows that the
        // firmware version, not the payload length, picks the layout.
        EXPECT_EQ(Feed(ToMaster(0x8043, old, record)), 0);
        EXPECT_TRUE(std::equal(early->Record8043Short.begin(), early->Record8043Short.end(), record.begin()));
        EXPECT_TRUE(AllZero(early->Record8043Long));
    }
}

// One reply code, 0x8005, has a different layout and minimum length for each class, and for family
// 64 also for old firmware. Each part therefore announces its own device first; key 5 is the same
// for all of them.
TEST_F(Dispatch, StatusByFamily)
{
    {
        // Master clock: byte 0 = 1 stores payload 11-869.
        const corva::MacAddress mac = Mac(1, 0x26);
        const auto device = Master(mac);
        Bytes payload = Pattern(870);
        payload[0] = 1;
        AllWaiters waiters(*device);
        // 869 bytes is one too few. The same waiters stay armed for the full reply, so the empty
        // set checked in between shows that key 5 comes from the second datagram.
        EXPECT_EQ(Feed(ToMaster(0x8005, mac, Bytes(payload.begin(), payload.end() - 1))), 0);
        EXPECT_EQ(waiters.Woken(), Keys{});
        EXPECT_EQ(Feed(ToMaster(0x8005, mac, payload)), 0);
        // Checks both ends of the kept range. Bytes are stored at their payload offset, not moved
        // down to the start of the record.
        EXPECT_EQ(device->StatusRecord[11], payload[11]);
        EXPECT_EQ(device->StatusRecord[869], payload[869]);
        EXPECT_EQ(waiters.Woken(), Keys{5});
    }
    {
        // Family 64 below firmware 1.5.0: the early layout (payload 17-109 into its block).
        const corva::MacAddress mac = Mac(2, 0x26);
        // Version 1.4.9 is just below the limit of 1.5.0, so the early layout applies.
        ASSERT_EQ(Feed(StandardReply(0x8001, 64, 2, mac, Announcement({1, 4, 9}, "Old"))), 0);
        const auto device = std::dynamic_pointer_cast<T>(Find(mac));
        ASSERT_TRUE(device);
        Bytes payload = Pattern(647, 2);
        payload[0] = 1;
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(StandardReply(0x8005, 64, 2, mac, payload)), 0);
        EXPECT_TRUE(std::equal(device->EarlyStatusBlock.begin(), device->EarlyStatusBlock.end(),
                               payload.begin() + 17));
        EXPECT_EQ(waiters.Woken(), Keys{5});
    }
    {
        // NTP clock and NTP server: their own status areas.
        const corva::MacAddress clockMac = Mac(3, 0x26);
        const auto clock = std::dynamic_pointer_cast<CNtpDigClock>(Ntp(clockMac, 8));
        ASSERT_TRUE(clock);
        const Bytes payload = Pattern(49, 3);
        AllWaiters waiters(*clock);
        EXPECT_EQ(Feed(StandardReply(0x8005, 8, 3, clockMac, payload)), 0);
        EXPECT_EQ(waiters.Woken(), Keys{5});
        // Checks only that something was stored, not how the bytes are laid out.
        EXPECT_FALSE(AllZero(clock->Status));

        const corva::MacAddress serverMac = Mac(4, 0x26);
        const auto server = std::dynamic_pointer_cast<CNtpServer>(Ntp(serverMac, 4));
        ASSERT_TRUE(server);
        AllWaiters serverWaiters(*server);
        // For a server 182 bytes is one too few and 183 is enough. The status area must still be
        // zero in between, so a partial store would be noticed.
        EXPECT_EQ(Feed(StandardReply(0x8005, 4, 3, serverMac, Pattern(182, 4))), 0);
        EXPECT_EQ(serverWaiters.Woken(), Keys{});
        EXPECT_TRUE(AllZero(server->Status));
        EXPECT_EQ(Feed(StandardReply(0x8005, 4, 3, serverMac, Pattern(183, 4))), 0);
        EXPECT_EQ(serverWaiters.Woken(), Keys{5});
        EXPECT_FALSE(AllZero(server->Status));
    }
}

// Byte 0 of the payload is the sequence number and the data follows. The key is 256 plus the
// number, as for the configuration sections: 3 wakes 259 and 2 wakes 258. Which sequences are kept
// depends on the class of the object.
TEST_F(Dispatch, NtpConfigurationSequences)
{
    const corva::MacAddress clockMac = Mac(1, 0x27);
    const auto clock = std::dynamic_pointer_cast<CNtpDigClock>(Ntp(clockMac, 1));
    ASSERT_TRUE(clock);
    const corva::MacAddress serverMac = Mac(2, 0x27);
    const auto server = std::dynamic_pointer_cast<CNtpServer>(Ntp(serverMac, 4));
    ASSERT_TRUE(server);

    // Sequence 3 is stored by a clock (key 259) and dropped by a server.
    Bytes sequence3 = Pattern(1 + CNtpDigClock::kSequence3Size, 5);
    sequence3[0] = 3;
    {
        AllWaiters waiters(*clock);
        EXPECT_EQ(Feed(StandardReply(0x8003, 1, 3, clockMac, sequence3)), 0);
        EXPECT_EQ(waiters.Woken(), Keys{259});
        EXPECT_FALSE(AllZero(clock->Sequence3));
    }
    {
        AllWaiters waiters(*server);
        // The very bytes the clock just stored, so only the server's class can be the reason for
        // dropping them.
        EXPECT_EQ(Feed(StandardReply(0x8003, 4, 3, serverMac, sequence3)), 0);
        EXPECT_EQ(waiters.Woken(), Keys{});
        Bytes sequence2 = Pattern(1 + CNtpServer::kSequence2Size, 6);
        sequence2[0] = 2;
        // The same waiters watch all three datagrams. They are still untouched after the first
        // two, so key 258 can come only from the complete sequence 2.
        EXPECT_EQ(Feed(StandardReply(0x8003, 4, 3, serverMac, Bytes(sequence2.begin(), sequence2.end() - 1))), 0);
        EXPECT_EQ(waiters.Woken(), Keys{});
        EXPECT_EQ(Feed(StandardReply(0x8003, 4, 3, serverMac, sequence2)), 0);
        EXPECT_EQ(waiters.Woken(), Keys{258});
    }
    // A master clock keeps no sequences.
    const corva::MacAddress mac = Mac(3, 0x27);
    const auto master = Master(mac);
    Bytes sequence0 = Pattern(1 + CNtpDigClock::kSequence0Size);
    // A well-formed sequence 0 as a clock would take it; for a master clock, key 256 must stay
    // quiet.
    sequence0[0] = 0;
    AllWaiters waiters(*master);
    EXPECT_EQ(Feed(ToMaster(0x8003, mac, sequence0)), 0);
    EXPECT_EQ(waiters.Woken(), Keys{});
}

// Follows one object through several announcements. The object is updated in place, so the pointer
// from the start shows the name, address and transport that each one leaves behind.
TEST_F(Dispatch, AnnouncementSetsTheTransportParsesAndWakesOne)
{
    const corva::MacAddress mac = Mac(1, 0x28);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_SAME_SUBNET);  // 192.0.2.50 beside 192.0.2.1/24
    AllWaiters waiters(*device);
    // One byte short: not parsed, nobody woken.
    Bytes ann = Announcement({5, 21, 0}, "Renamed", 0, 0, 0xC6336432u);
    // The new address 0xC6336432 is 198.51.100.50. With 251 of 252 bytes the reply must leave even
    // the name alone, although the name lies well inside the part that did arrive.
    EXPECT_EQ(Feed(ToMaster(0x8001, mac, Bytes(ann.begin(), ann.end() - 1))), 0);
    EXPECT_EQ(device->DeviceName, "Master");
    EXPECT_EQ(waiters.Woken(), Keys{});
    // On another subnet: unicast and broadcast.
    EXPECT_EQ(Feed(ToMaster(0x8001, mac, ann)), 0);
    EXPECT_EQ(device->DeviceName, "Renamed");
    EXPECT_EQ(device->IpAddress, 0xC6336432u);
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_OTHER_SUBNET);
    EXPECT_EQ(waiters.Woken(), Keys{1});
    // Heard on a USB port: the port.
    auto usb = PortInterface(false);
    // The same announcement again, with its foreign address. Arriving on a USB port decides the
    // transport before any comparison of subnets.
    EXPECT_EQ(Feed(ToMaster(0x8001, mac, ann), usb.get(), CV_RECEIVED_USB), 0);
    EXPECT_EQ(device->Transport, TRANSPORT_KIND_USB);
}

TEST_F(Dispatch, AnnouncementInTheOtherPlatformsHeaderDoesNotTouchTheObject)
{
    // A first-platform object must not read a newer-platform header as its own (its MAC
    // address would be taken from the vector).
    const corva::MacAddress mac = Mac(2, 0x28);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    EXPECT_EQ(Feed(TarnholmReply(0x8001, mac, Announcement({9, 9, 9}, "Other", 2072, 1), kIv)), 0);
    EXPECT_EQ(device->MacAddress, mac);
    EXPECT_EQ(device->DeviceName, "Master");
    EXPECT_EQ(waiters.Woken(), Keys{});
    // The listed object must be the same one, not a replacement created for the other platform.
    EXPECT_EQ(Find(mac), device);
}

// Acknowledgement waiters are kept apart from reply waiters and are keyed by the code in payload
// bytes 0-1, not by 0x8007 itself. Arming both maps shows that 13 wakes only the acknowledgement
// side.
TEST_F(Dispatch, AcknowledgementWakesTheCarriedCodeInTheAcknowledgementWaiters)
{
    const corva::MacAddress mac = Mac(1, 0x29);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    corva::Event ack13(corva::Event::Reset::Manual, false);
    corva::Event ack14(corva::Event::Reset::Manual, false);
    ASSERT_EQ(AddReplyWaiter(device->AckWaiters[13], ack13), 0);
    ASSERT_EQ(AddReplyWaiter(device->AckWaiters[14], ack14), 0);
    AllWaiters waiters(*device);
    Bytes payload = Pattern(258, 7);
    corva::setBe16(payload, 0, 13);
    EXPECT_EQ(Feed(ToMaster(0x8007, mac, Bytes(payload.begin(), payload.end() - 1))), 0);
    EXPECT_FALSE(ack13.IsSet());
    EXPECT_EQ(device->LastAckCode, 0);
    EXPECT_EQ(Feed(ToMaster(0x8007, mac, payload)), 0);
    EXPECT_TRUE(ack13.IsSet());
    EXPECT_FALSE(ack14.IsSet());
    EXPECT_EQ(device->LastAckCode, 13);
    // The body is what follows the two code bytes, so it starts at payload byte 2.
    EXPECT_TRUE(std::equal(device->LastAckBody.begin(), device->LastAckBody.end(), payload.begin() + 2));
    EXPECT_EQ(waiters.Woken(), Keys{});  // not the reply waiters
}

// A reply only wakes those who wait: forged acknowledgements carrying every possible
// code, and every reply code with a long payload, leave each object's waiter maps as
// they were after its announcement armed its own events (each forged code used to add
// a queue for good).
TEST_F(Dispatch, RepliesNobodyWaitsForCreateNoWaiterEntries)
{
    const corva::MacAddress masterMac = Mac(1, 0x2C);
    const corva::MacAddress newerMac = Mac(2, 0x2C);
    const corva::MacAddress clockMac = Mac(3, 0x2C);
    const corva::MacAddress serverMac = Mac(4, 0x2C);
    const auto master = Master(masterMac);
    const auto newer = LoggedIn(newerMac);
    const auto clock = Ntp(clockMac, 1);
    const auto server = Ntp(serverMac, 4);
    ASSERT_TRUE(master && newer && clock && server);
    master->ProgrammingActive = true;  // the download side's acknowledgements as well
    // Pairs a device with a builder for replies it will accept as its own, so one loop can flood
    // all four classes. The raw pointer is valid because the shared pointers above live until the
    // end of the test.
    struct Target {
        const char* what;
        CNetAppliance* device;
        std::function<Bytes(uint16_t, const Bytes&)> reply;
    };
    const Target targets[] = {
        {"master clock", master.get(), [&](uint16_t c, const Bytes& p) { return ToMaster(c, masterMac, p); }},
        {"newer platform", newer.get(), [&](uint16_t c, const Bytes& p) { return TarnholmReply(c, newerMac, p, kIv); }},
        {"NTP clock", clock.get(), [&](uint16_t c, const Bytes& p) { return StandardReply(c, 1, 3, clockMac, p); }},
        {"NTP server", server.get(), [&](uint16_t c, const Bytes& p) { return StandardReply(c, 4, 3, serverMac, p); }},
    };
    // A line per datagram (level 6) is a quarter of a million lines, each synced to the disk.
    const testlog::Level quiet(5);
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        // The announcement has already armed some events of the object's own, so the maps are
        // compared with these counts and not with zero.
        const size_t ownEvents = t.device->ReplyEvents.size();
        const size_t armed = t.device->ReplyWaiters.size();
        Bytes ack = Pattern(258, 3);
        // The counter is wider than the code on purpose: a 16-bit one would wrap from 0xFFFF to 0
        // and the loop would never end.
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            corva::setBe16(ack, 0, static_cast<uint16_t>(code));
            Feed(t.reply(0x8007, ack));
        }
        const Bytes payload = Pattern(1200, 5);
        // Starts after 0x8001, since another announcement could arm the object's own events again
        // and blur the comparison.
        for (uint32_t code = 0x8002; code <= 0x80FF; ++code)
            if (code != 0x8028 && code != 0x8029 && code != 0x803D)  // notices: nothing to wait for
                Feed(t.reply(static_cast<uint16_t>(code), payload));
        // Nothing in this test registers an acknowledgement waiter, so any entry here would have
        // been created by a reply.
        EXPECT_EQ(t.device->AckWaiters.size(), 0u);
        EXPECT_EQ(t.device->ReplyWaiters.size(), armed);
        EXPECT_EQ(t.device->ReplyEvents.size(), ownEvents);
    }
    EXPECT_EQ(master->RelayScheduleWaiters.size(), 0u);
}

TEST_F(Dispatch, ScheduleEventIsStoredAndWakesNobody)
{
    const corva::MacAddress mac = Mac(1, 0x2A);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    Bytes payload(ScheduleEventRecord::kSize, 0);
    payload[ScheduleEventRecord::kType] = 3;  // a relay event
    corva::setText(payload, 53, 20, "Bell");
    AllWaiters waiters(*device);
    // One byte short with a valid type, so the length alone keeps the event out of the store.
    EXPECT_EQ(Feed(ToMaster(0x806F, mac, Bytes(payload.begin(), payload.end() - 1))), 0);
    EXPECT_TRUE(device->RelayEvents.IsEmpty());
    EXPECT_EQ(Feed(ToMaster(0x806F, mac, payload)), 0);
    // The type byte chooses the store: type 3 fills the relay events and leaves the brightness
    // events empty.
    EXPECT_FALSE(device->RelayEvents.IsEmpty());
    EXPECT_TRUE(device->BrightnessEvents.IsEmpty());
    EXPECT_EQ(waiters.Woken(), Keys{});
    // An event type other than 1-3 is dropped.
    payload[ScheduleEventRecord::kType] = 4;
    EXPECT_EQ(Feed(ToMaster(0x806F, mac, payload)), 0);
    EXPECT_TRUE(device->ColorEvents.IsEmpty());
}

TEST_F(Dispatch, RelayScheduleGoesToItsStore)
{
    const corva::MacAddress mac = Mac(1, 0x2B);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    EXPECT_EQ(Feed(ToMaster(0x80BF, mac, Pattern(IXARelaySavePayload::kSize - 1))), 0);
    EXPECT_EQ(waiters.Woken(), Keys{});
    // A whole payload wakes 191 (this one's CRC is wrong, so nothing is stored).
    EXPECT_EQ(Feed(ToMaster(0x80BF, mac, Pattern(IXARelaySavePayload::kSize))), 0);
    // A wake-up under 191 says that a whole reply arrived, not that its schedule was accepted, so
    // a waiter has to look at the store for the result.
    EXPECT_EQ(waiters.Woken(), Keys{191});
    EXPECT_TRUE(device->RelaySchedulesSnapshot().empty());
}

// ---------------------------------------------------------------------------------
// replies of the newer platform

struct BlockRow {
    uint16_t code;
    size_t length;
    corva::ConstByteSpan (*member)(const TH&);
    uint16_t key;
};

#define QV_BLOCK(m) [](const TH& d) { return corva::ConstByteSpan(d.m); }

// Keys are again the code without its top bit, so 0x80CC wakes 204. The exception is 0x80D6, which
// carries one of several tables: its row reads table 5 and expects key 267 instead of 214.
const BlockRow kBlocks[] = {
    {0x80CC, 902, QV_BLOCK(NetCfg), 204},        {0x80CE, 265, QV_BLOCK(User2Cfg), 206},
    {0x80CF, 248, QV_BLOCK(QgateCfg), 207},      {0x80D0, 315, QV_BLOCK(NtpClientCfg), 208},
    {0x80D1, 83, QV_BLOCK(NtpServerCfg), 209},   {0x80D2, 586, QV_BLOCK(NtpAuthClient), 210},
    {0x80D3, 586, QV_BLOCK(NtpAuthServer), 211}, {0x80D4, 917, QV_BLOCK(PtpCfg), 212},
    {0x80D5, 148, QV_BLOCK(RefPriCfg), 213},     {0x80E0, 114, QV_BLOCK(ProductionTest), 224},
    {0x80D6, 211, QV_BLOCK(PtpUnicast[5]), 267},
};

TEST_F(Dispatch, EncryptedBlocksAreDecryptedIntoTheirBlock)
{
    uint8_t last = 0;
    for (const BlockRow& row : kBlocks) {
        SCOPED_TRACE(Hex(row.code));
        const corva::MacAddress mac = Mac(++last, 0x30);
        const auto device = LoggedIn(mac);
        ASSERT_TRUE(device);
        Bytes plain = Pattern(row.length, last);
        // This reply has its guard word in big-endian order, the opposite of 0x803A. It is part of
        // the stored block, so it is also covered by the comparison below.
        if (row.code == 0x80E0)
            PutGuard(plain);
        // Must match the index in the row's accessor, or the test would look at a different table
        // from the one filled.
        if (row.code == 0x80D6)
            plain[4] = 5;  // the table index
        {
            AllWaiters waiters(*device);
            const size_t mark = LogMark();
            EXPECT_EQ(Feed(EncryptedReply(row.code, mac, Bytes(plain.begin(), plain.end() - 1))), 0);
            EXPECT_TRUE(AllZero(row.member(*device)));
            EXPECT_EQ(waiters.Woken(), Keys{});
            EXPECT_TRUE(HasText(mark, "too short")) << LogSince(mark);
        }
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(row.code, mac, plain)), 0);
        const corva::ConstByteSpan stored = row.member(*device);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), plain.begin()));
        EXPECT_EQ(waiters.Woken(), Keys{row.key});
    }
}

TEST_F(Dispatch, PtpUnicastTableIndexAboveSevenAndProductionTestWithoutGuardAreDropped)
{
    const corva::MacAddress mac = Mac(1, 0x31);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    Bytes table = Pattern(211);
    // The first index beyond the last table. The length is correct, so only the range check stands
    // between this reply and a store outside the array.
    table[4] = 8;
    EXPECT_EQ(Feed(EncryptedReply(0x80D6, mac, table)), 0);
    // The right length, but its first four bytes come from the pattern and are not the guard word.
    Bytes production = Pattern(114);
    EXPECT_EQ(Feed(EncryptedReply(0x80E0, mac, production)), 0);
    EXPECT_EQ(waiters.Woken(), Keys{});
    // Looks at every table, since a badly handled index could have landed in any of them.
    for (const auto& t : device->PtpUnicast)
        EXPECT_TRUE(AllZero(t));
    EXPECT_TRUE(AllZero(device->ProductionTest));
}

TEST_F(Dispatch, DownloadRepliesOfTheNewerPlatform)
{
    const corva::MacAddress mac = Mac(1, 0x32);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    {
        // The next-block request: the guard word, a repeat count at byte 4 and the block number at
        // 5-6 in big-endian order. Six bytes would cut the block number in half and must be
        // refused.
        Bytes plain(7, 0);
        PutGuard(plain);
        plain[4] = 2;
        corva::setBe16(plain, 5, 0x0123);
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(0x8052, mac, Bytes(plain.begin(), plain.end() - 1))), 0);
        EXPECT_EQ(waiters.Woken(), Keys{});
        EXPECT_EQ(Feed(EncryptedReply(0x8052, mac, plain)), 0);
        EXPECT_EQ(device->NextBlock.repeatCount, 2);
        EXPECT_EQ(device->NextBlock.requestedBlock, 0x0123);
        EXPECT_EQ(waiters.Woken(), Keys{82});
    }
    {
        Bytes plain(7, 0);
        PutGuard(plain);
        plain[4] = 4;
        plain[5] = 5;
        plain[6] = 6;
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(0x8053, mac, plain)), 0);
        // This version also serves the last block of the test, which expects it to survive a
        // request with a wrong guard word.
        EXPECT_EQ(device->BootLoaderVersion, (std::array<uint8_t, 3>{4, 5, 6}));
        EXPECT_EQ(waiters.Woken(), Keys{83});
    }
    {
        // The module request: the guard word, family at 4-5, product at 6-7, the boot loader
        // version at 8-10 and the block size at 11-12. The log shows the ids as eight hex digits,
        // so family 256 appears as 00000100.
        Bytes plain(13, 0);
        PutGuard(plain);
        corva::setBe16(plain, 4, 256);
        corva::setBe16(plain, 6, 1);
        plain[8] = 2;
        plain[9] = 3;
        plain[10] = 1;
        corva::setBe16(plain, 11, 512);
        AllWaiters waiters(*device);
        const size_t mark = LogMark();
        EXPECT_EQ(Feed(EncryptedReply(0x8062, mac, plain)), 0);
        EXPECT_EQ(device->ModuleRequestRecord.moduleFamilyId, 256);
        EXPECT_EQ(device->ModuleRequestRecord.blockSize, 512);
        EXPECT_EQ(waiters.Woken(), Keys{98});
        EXPECT_TRUE(HasText(mark, "D/L from Reference: CMD_SERVER_GET_MODULE, Tarnholm, bv=2.3.1, family=00000100, "
                                  "product=00000001"))
            << LogSince(mark);
    }
    {
        AllWaiters waiters(*device);
        const size_t mark = LogMark();
        // Both replies are a bare header in plain form, so neither needs a key or a guard word.
        // One set of waiters collects both: 0x54 is 84 and 0x63 is 99.
        EXPECT_EQ(Feed(TarnholmReply(0x8054, mac, {})), 0);
        EXPECT_EQ(Feed(TarnholmReply(0x8063, mac, {})), 0);
        EXPECT_EQ(waiters.Woken(), (Keys{84, 99}));
        EXPECT_TRUE(HasLine(mark, "D/L from Reference: got CMD_SERVER_DOWNLOAD_COMPLETED")) << LogSince(mark);
    }
    {
        // A download request with a wrong guard word: nothing stored, nobody woken.
        Bytes plain(7, 0);
        corva::setBe32(plain, 0, 0x01020304u);
        // A 9 in the version would show that the payload was used in spite of its guard word; the
        // values stored earlier must remain.
        plain[4] = 9;
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(0x8053, mac, plain)), 0);
        EXPECT_EQ(device->BootLoaderVersion, (std::array<uint8_t, 3>{4, 5, 6}));
        EXPECT_EQ(waiters.Woken(), Keys{});
    }
}

// The answer holds the guard word at 0 and a status word at 12, both big-endian. Only bit 30 of
// the status counts: 0xBFFFFFFF has every other bit set and still must not wake anybody.
TEST_F(Dispatch, ProgrammingAnswerWakesNineOnlyWithGuardAndBitThirty)
{
    const corva::MacAddress mac = Mac(1, 0x33);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    struct Case {
        const char* name;
        uint32_t guard;
        uint32_t status;
        size_t length;
        bool wakes;
    };
    const Case cases[] = {
        {"accepted", 0x5AA5A55Au, 0x40000000u, 16, true},
        {"accepted with other bits", 0x5AA5A55Au, 0xFFFFFFFFu, 16, true},
        {"not accepted", 0x5AA5A55Au, 0xBFFFFFFFu, 16, false},
        {"wrong guard word", 0x5AA5A55Bu, 0x40000000u, 16, false},
        {"one byte short", 0x5AA5A55Au, 0x40000000u, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plain(16, 0);
        corva::setBe32(plain, 0, c.guard);
        corva::setBe32(plain, 12, c.status);
        // Cutting to 15 bytes removes only the lowest byte of the status word. Bit 30 sits in byte
        // 12 and is still there, so the reply can be refused only for its length.
        plain.resize(c.length);
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(0x8009, mac, plain)), 0);
        EXPECT_EQ(waiters.Woken(), c.wakes ? Keys{9} : Keys{});
    }
}

TEST_F(Dispatch, LogInAndPasswordChangeAnswersWakeOnlyWhenTheyMatchWhole)
{
    const corva::MacAddress mac = Mac(1, 0x34);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    const auto& auth = corva::kDefaultAuthAnswerText;
    const auto& change = corva::kDefaultPasswordChangeAnswerText;
    // The constant includes its terminating zero, and the comparison covers it too: an answer
    // matches only with all 23 bytes.
    const Bytes authAnswer(auth.begin(), auth.end());      // 22 characters and the zero
    const Bytes changeAnswer(change.begin(), change.end());  // 11 characters and the zero
    ASSERT_EQ(authAnswer.size(), 23u);
    ASSERT_EQ(changeAnswer.size(), 12u);
    struct Case {
        const char* name;
        uint16_t code;
        Bytes plain;
        Keys woken;
    };
    Bytes wrongAuth = authAnswer;
    // Changes the last of the 22 characters, so a comparison that stops early would wrongly accept
    // it.
    wrongAuth[21] ^= 0x20;
    Bytes unterminated = authAnswer;
    unterminated[22] = '!';
    Bytes wrongChange = changeAnswer;
    // Changes the first character, the opposite end from the log-in case.
    wrongChange[0] ^= 0x01;
    const Case cases[] = {
        {"log-in accepted", 0x80C9, authAnswer, {201}},
        {"log-in answer with one character changed", 0x80C9, wrongAuth, {}},
        {"log-in answer without its terminator", 0x80C9, unterminated, {}},
        {"log-in answer one byte short", 0x80C9, Bytes(authAnswer.begin(), authAnswer.end() - 1), {}},
        {"password change accepted", 0x80CB, changeAnswer, {203}},
        {"password change answer changed", 0x80CB, wrongChange, {}},
        {"the log-in answer as password-change answer", 0x80CB, authAnswer, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set of waiters for each case, as an accepted answer would otherwise stay visible
        // in the next one.
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(c.code, mac, c.plain)), 0);
        EXPECT_EQ(waiters.Woken(), c.woken);
    }
    // The answer encrypted under another password's key decrypts to something else.
    AllWaiters waiters(*device);
    // Same text, same vector and same address; only the password differs. A matching answer
    // therefore shows that the device holds the key derived from the right password.
    const DeviceKey otherKey = KeyFor(mac, "another-password");
    Bytes cipher(authAnswer.size());
    ASSERT_EQ(EncryptPayloadCfb(otherKey, kIv, authAnswer.data(), authAnswer.size(), cipher.data()), 0);
    EXPECT_EQ(Feed(TarnholmReply(0x80C9, mac, cipher, kIv)), 0);
    EXPECT_EQ(waiters.Woken(), Keys{});
}

// The expected answers are settings shared by the whole process, not fields of a device. The test
// loads a file, checks both texts through the dispatcher, tries a bad file and then puts the
// built-in texts back.
TEST_F(Dispatch, SiteAnswerTextsReplaceTheBuiltInOnes)
{
    const std::string path = ::testing::TempDir() + "qv-dispatch-constants.ini";
    {
        std::ofstream ini(path);
        // Both texts are exactly as long as the ones they replace, 22 and 11 characters. One is in
        // quotation marks and the other is not, and both must be read correctly.
        ini << "[protocol]\nauthanswer=\"Site login is accepted\"\npasswordanswer=Pw accepted\n";
    }
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(path, &error)) << error;
    const corva::MacAddress mac = Mac(1, 0x3D);
    const auto device = LoggedIn(mac);
    ASSERT_TRUE(device);
    // Appends the zero a device sends after the text; without it the answer would be one byte
    // short and would not match.
    const auto zeroTerminated = [](const std::string& text) {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        return b;
    };
    {
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(EncryptedReply(0x80C9, mac, zeroTerminated(corva::kDefaultAuthAnswerText.data()))), 0);
        EXPECT_EQ(Feed(EncryptedReply(0x80CB, mac, zeroTerminated(corva::kDefaultPasswordChangeAnswerText.data()))),
                  0);
        // The built-in texts are no longer accepted: a site text replaces the default and is not
        // an additional choice.
        EXPECT_EQ(waiters.Woken(), Keys{});
    }
    AllWaiters waiters(*device);
    EXPECT_EQ(Feed(EncryptedReply(0x80C9, mac, zeroTerminated("Site login is accepted"))), 0);
    EXPECT_EQ(Feed(EncryptedReply(0x80CB, mac, zeroTerminated("Pw accepted"))), 0);
    EXPECT_EQ(waiters.Woken(), (Keys{201, 203}));

    // A text of another length is refused as a whole: nothing changes.
    {
        std::ofstream ini(path);
        ini << "[protocol]\nauthanswer=too short\npasswordanswer=Pw changed!\n";
    }
    EXPECT_FALSE(corva::LoadDeviceConstants(path, &error));
    EXPECT_NE(error.find("authanswer"), std::string::npos) << error;
    // The second file's password text has a valid length of 11, yet the earlier one stays in force
    // because the other entry was refused.
    EXPECT_EQ(std::string(corva::PasswordChangeAnswerText().data()), "Pw accepted");
    // Needed because the texts outlive this test: a later one in the same process would otherwise
    // compare log-in answers with the site's text.
    corva::ResetDeviceConstants();
    EXPECT_EQ(std::string(corva::AuthAnswerText().data()), corva::kDefaultAuthAnswerText.data());
    std::remove(path.c_str());
}

// Each reply is stored twice: through the dispatcher into a listed device and directly into a
// separate object. If the dispatcher passes the payload on with the right start and length, both
// objects end up equal.
TEST_F(Dispatch, PlainStatusRepliesOfTheNewerPlatform)
{
    struct Row {
        uint16_t code;
        size_t length;
    };
    const Row rows[] = {{0x80D7, 946}, {0x80D8, 27}, {0x80D9, 129}, {0x80DA, 124}, {0x80DB, 28},
                        {0x80DC, 68},  {0x80DD, 24}, {0x80DE, 39},  {0x80DF, 118}};
    uint8_t last = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(Hex(row.code));
        const corva::MacAddress mac = Mac(++last, 0x35);
        const auto device = LoggedIn(mac, false);  // plain: no key needed
        ASSERT_TRUE(device);
        Bytes payload = Pattern(row.length, last);
        if (row.code == 0x80DD)
            payload[23] = 0;  // no GNSS part
        {
            AllWaiters waiters(*device);
            const size_t mark = LogMark();
            EXPECT_EQ(Feed(TarnholmReply(row.code, mac, Bytes(payload.begin(), payload.end() - 1))), 0);
            EXPECT_EQ(waiters.Woken(), Keys{});
            EXPECT_TRUE(HasText(mark, "too short")) << LogSince(mark);
        }
        // What the store makes of the payload, on an object fed directly.
        TH twin(2072);
        ASSERT_EQ(twin.StoreTarnholmStatus(row.code, payload), TZK_STORE_OK);
        AllWaiters waiters(*device);
        EXPECT_EQ(Feed(TarnholmReply(row.code, mac, payload)), 0);
        // The key is the code without its top bit: 0x80D7 wakes 215.
        EXPECT_EQ(waiters.Woken(), Keys{static_cast<uint16_t>(row.code & 0x7FFF)});
        // All the status fields are compared for every code, so a reply stored in the wrong field
        // is noticed as well as one that was not stored.
        EXPECT_EQ(device->Status215, twin.Status215);
        EXPECT_EQ(device->Status216, twin.Status216);
        EXPECT_EQ(device->Status217, twin.Status217);
        EXPECT_EQ(device->Status218, twin.Status218);
        EXPECT_EQ(device->Status219, twin.Status219);
        EXPECT_EQ(device->StatusRecord, twin.StatusRecord);
        EXPECT_EQ(device->GnssStatus, twin.GnssStatus);
    }
}

// ---------------------------------------------------------------------------------
// replies for a record another class holds

TEST_F(Dispatch, RepliesForAnotherClassAreDroppedWithoutASignal)
{
    const corva::MacAddress masterMac = Mac(1, 0x36);
    const auto master = Master(masterMac);
    ASSERT_TRUE(master);
    {
        // The payload has 1000 - 44 = 956 bytes, more than the 946 that 0x80D7 needs, so none of
        // these replies can be dropped for its length. Only the class of the object is left as the
        // reason.
        AllWaiters waiters(*master);
        // Newer-platform replies in a standard header, for a first-platform object.
        for (uint16_t code : {0x80CC, 0x80D7, 0x80D8, 0x8009, 0x80C9, 0x80CB, 0x8054, 0x8063, 0x8052, 0x80E0})
            EXPECT_EQ(Feed(ToMaster(code, masterMac, Pattern(1000 - CV_HEADER_LENGTH))), 0) << Hex(code);
        EXPECT_EQ(waiters.Woken(), Keys{});
    }
    const corva::MacAddress clockMac = Mac(2, 0x36);
    const auto clock = Ntp(clockMac, 1);
    ASSERT_TRUE(clock);
    // One set of waiters watches the whole flood. 900 bytes exceed the longest row of the table,
    // which is 584, so here too the class must be what stops the table's replies.
    AllWaiters waiters(*clock);
    for (const RecordRow& row : kRecords)
        EXPECT_EQ(Feed(StandardReply(row.code, 1, 3, clockMac, Pattern(900))), 0) << Hex(row.code);
    for (uint16_t code : {0x800D, 0x8018, 0x8043, 0x80B5, 0x806F, 0x80BF})
        EXPECT_EQ(Feed(StandardReply(code, 1, 3, clockMac, Pattern(900))), 0) << Hex(code);
    EXPECT_EQ(waiters.Woken(), Keys{});
}

// ---------------------------------------------------------------------------------
// notices, replies without data, unknown codes

struct Notice {
    std::string text;
    std::string title;
    uint32_t flags;
};

// Time for the notice limit, in milliseconds. It stands still until a test moves it, so the
// five-second edge can be hit exactly and without waiting. It lives outside the test because
// TestClock is a plain function and cannot capture a local.
uint64_t g_now = 0;
uint64_t TestClock()
{
    return g_now;
}

TEST_F(Dispatch, NoticesGoThroughTheCallbackAtMostOnceInFiveSeconds)
{
    std::vector<Notice> notices;
    CV_SetNoticeCallback([&](const std::string& text, const std::string& title, uint32_t flags) {
        notices.push_back({text, title, flags});
    });
    g_now = 1000000;
    CV_SetNoticeClock(TestClock);
    const corva::MacAddress mac = Mac(1, 0x37);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);

    EXPECT_EQ(Feed(ToMaster(0x8028, mac, {})), 0);
    EXPECT_EQ(Feed(ToMaster(0x8029, mac, {})), 0);
    EXPECT_EQ(Feed(ToMaster(0x803D, mac, {})), 0);  // family 2056
    // All three arrive at the same instant and all are shown, so the limit holds back repeats of
    // the same notice and not notices in general.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].text, "Not Allowed, Must disable Free Schedule first");
    EXPECT_EQ(notices[0].title, "Relay Schedule");
    EXPECT_EQ(notices[1].text, "Not Allowed, Must disable Basic Schedule first");
    EXPECT_EQ(notices[1].title, "Relay Schedule");
    EXPECT_EQ(notices[2].text, "The device received the command to jam drop frame.");
    EXPECT_EQ(notices[2].title, "Acknowledged");
    for (const Notice& n : notices)
        EXPECT_EQ(n.flags, 0x1000u | 0x40000u);  // system-modal, topmost, OK

    // A device repeating itself is heard once per five seconds.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Feed(ToMaster(0x8028, mac, {})), 0);
    // With the first notice at 1000000, this is 1004999, one millisecond too early.
    g_now += CV_NOTICE_REPEAT_MS - 1;
    EXPECT_EQ(Feed(ToMaster(0x8028, mac, {})), 0);
    EXPECT_EQ(notices.size(), 3u);
    // Exactly five seconds after the notice that was shown. That it passes also proves that
    // suppressed repeats do not extend the wait, since the last of them came only one millisecond
    // before.
    g_now += 1;
    EXPECT_EQ(Feed(ToMaster(0x8028, mac, {})), 0);
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_EQ(waiters.Woken(), Keys{});  // notices wake nobody
}

TEST_F(Dispatch, DropFrameNoticeOnlyForItsFamilies)
{
    std::vector<std::string> titles;
    CV_SetNoticeCallback([&](const std::string&, const std::string& title, uint32_t) { titles.push_back(title); });
    struct Case {
        uint32_t family;
        bool notice;
    };
    const Case cases[] = {{2056, true}, {2061, true}, {2063, true}, {2065, true}, {64, false},
                          {2048, false}, {2057, false}, {128, false}};
    uint8_t last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // Clears the repeat limit for each case, so a notice that fails to appear can be put down
        // to the family alone.
        CV_ResetNoticeLimit();
        titles.clear();
        const corva::MacAddress mac = Mac(++last, 0x38);
        ASSERT_EQ(Feed(StandardReply(0x8001, c.family, 1, mac, Announcement({5, 0, 0}, "D"))), 0);
        EXPECT_EQ(Feed(StandardReply(0x803D, c.family, 1, mac, {})), 0);
        EXPECT_EQ(titles.size(), c.notice ? 1u : 0u);
    }
    // The newer platform's family 2072.
    CV_ResetNoticeLimit();
    titles.clear();
    const corva::MacAddress mac = Mac(++last, 0x38);
    ASSERT_TRUE(LoggedIn(mac, false));
    // The reply is plain and without data, so it works on a device that has not logged in.
    EXPECT_EQ(Feed(TarnholmReply(0x803D, mac, {})), 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Acknowledged"});
}

TEST_F(Dispatch, NoticeWithoutCallbackIsOnlyLogged)
{
    const corva::MacAddress mac = Mac(1, 0x39);
    ASSERT_TRUE(Master(mac));
    const size_t mark = LogMark();
    // The fixture has removed any callback, so the text must appear in the log even with nobody to
    // show it to.
    EXPECT_EQ(Feed(ToMaster(0x8029, mac, {})), 0);
    EXPECT_TRUE(HasText(mark, "Not Allowed, Must disable Basic Schedule first")) << LogSince(mark);
}

TEST_F(Dispatch, ReplyWithoutDataAndUnknownCodes)
{
    const corva::MacAddress mac = Mac(1, 0x3A);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    Bytes noData = ToMaster(0x80B6, mac, {});
    size_t mark = LogMark();
    // Calls the dispatcher directly to see its own result. A known code without data returns 0 and
    // writes nothing at all, not even the line for a payload that is too short.
    EXPECT_EQ(CV_ProcessReply(noData.data(), noData.size(), *device, 0x80B6, kDeviceSource, 0), 0);
    EXPECT_EQ(LogSince(mark), "");

    for (uint16_t code : {0x8099, 0x80CD, 0x8002, 0x8000, 0x80E1, 0xFFFF}) {
        SCOPED_TRACE(Hex(code));
        Bytes p = ToMaster(code, mac, Pattern(64));
        mark = LogMark();
        // An unknown code is the case with a result of its own, -2; a known reply that gets
        // dropped still returns 0.
        EXPECT_EQ(CV_ProcessReply(p.data(), p.size(), *device, code, kDeviceSource, 0), -2);
        // The log gives the code in decimal without its top bit: 0x8099 appears as 153 and 0xFFFF
        // as 32767.
        EXPECT_TRUE(HasLine(mark, "unhandled reply command ID = " + std::to_string(code & 0x7FFF) +
                                      " from device [Master], ID=56:00:3A:01"))
            << LogSince(mark);
        // The receive side ignores the value.
        EXPECT_EQ(Feed(p), 0);
    }
    EXPECT_EQ(waiters.Woken(), Keys{});
}

TEST_F(Dispatch, DispatcherCalledWithoutBufferOrWithAHeaderOnlyChangesNothing)
{
    const corva::MacAddress mac = Mac(1, 0x3B);
    const auto device = Master(mac);
    ASSERT_TRUE(device);
    AllWaiters waiters(*device);
    for (const RecordRow& row : kRecords) {
        // A null buffer with a length of 500 must not be read, whatever the length claims.
        EXPECT_EQ(CV_ProcessReply(nullptr, 500, *device, row.code, kDeviceSource, 0), 0);
        Bytes header = ToMaster(row.code, mac, {});
        // 20 bytes is less than half of the 44-byte header, so subtracting the header length
        // without a check would wrap round to a huge payload length.
        header.resize(20);
        EXPECT_EQ(CV_ProcessReply(header.data(), header.size(), *device, row.code, kDeviceSource, 0), 0);
    }
    EXPECT_EQ(waiters.Woken(), Keys{});
}

// ---------------------------------------------------------------------------------
// a device dropped from the list while its reply is being dispatched

TEST_F(Dispatch, DeviceDroppedFromTheListDuringDispatchStaysAliveUntilItIsDone)
{
    const corva::MacAddress mac = Mac(1, 0x3C);
    std::weak_ptr<CNetAppliance> weak;
    {
        // This strong pointer ends with the block. From then on the list's reference keeps the
        // object alive, and the weak pointer can tell when it is gone.
        const auto device = Master(mac);
        ASSERT_TRUE(device);
        weak = device;
    }
    bool aliveInside = false;
    // The notice callback runs in the middle of the dispatch: the list lets go of the
    // object there, as a discovery run's clean-up on the user-interface thread would.
    CV_SetNoticeCallback([&](const std::string&, const std::string&, uint32_t) {
        // The list is emptied on another thread and waited for inside the callback. If the
        // dispatcher called back while holding a lock that this needs, the test would hang here.
        std::thread ui([] { EXPECT_EQ(CV_DestroyList(), 0); });
        ui.join();
        // The list has already let go at this point, so the object can be alive only through a
        // reference held by the dispatch itself.
        aliveInside = !weak.expired();
    });
    // Family 2056 is one that gets this notice, so the callback does run; if it did not,
    // aliveInside would stay false and the test would fail.
    EXPECT_EQ(Feed(ToMaster(0x803D, mac, {})), 0);
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(weak.expired());  // gone once the dispatch let go
    // The next reply from it creates a new object.
    EXPECT_EQ(Feed(ToMaster(0x800B, mac, Pattern(140))), 0);
    EXPECT_TRUE(Find(mac));
}

}  // namespace
