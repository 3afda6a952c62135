// The device object base class: identity texts, copy and comparison, passwords and
// their wiping, announcement parsing, readiness and the network record.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const corva::MacAddress kMac = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};

// A standard header carrying `mac`, and an announcement payload with every field set.
Bytes Header(const corva::MacAddress& mac = kMac)
{
    Bytes h(CV_HEADER_LENGTH, 0);
    CV_StandardHeader sh;
    sh.command = 0x8001;
    sh.familyId = 2048;
    sh.deviceId = 3;
    sh.mac = mac;
    EXPECT_TRUE(CV_WriteStandardHeader(sh, h));
    return h;
}

Bytes Announcement(const std::string& name = "clock in hall B")
{
    Bytes p(CV_ANNOUNCEMENT_LENGTH, 0);
    p[0] = 4;
    p[1] = 3;
    p[2] = 1;
    corva::setBe32(p, 3, 0x80000001u);
    corva::setText(p, 135, 32, name);
    // Bytes that belong to no field of the base must not leak into one.
    for (size_t i = 167; i < 231; ++i)
        p[i] = 0xEE;
    corva::setBe32(p, 231, 0xC000020Au);  // 192.0.2.10
    corva::setBe32(p, 235, 0xFFFFFF00u);
    corva::setBe32(p, 239, 0xC0000201u);
    corva::setBe32(p, 243, 0x08080808u);
    corva::setBe32(p, 247, 0x01010101u);
    p[251] = 1;
    return p;
}

// A filled object, as the reply thread would leave it.
void Fill(CNetAppliance& d)
{
    d.SetMacAddress(kMac.data());
    d.ShortId = CNetAppliance::ShortIdOf(kMac.data());
    d.FamilyId = 2048;
    d.FamilyGroupName = "Master clocks";
    d.DeviceId = 3;
    d.ModelName = "MC-3";
    d.ModelDescription = "Master clock, three lines";
    ASSERT_TRUE(d.ParseAnnouncement(Header(), Announcement()));
    d.AnnounceFlagsByte = 0x14;
    d.NewerPlatformFlag = 0;
    d.Transport = TRANSPORT_KIND_OTHER_SUBNET;
    d.Ipv6InterfaceId = {0x02510aff, 0xfe0b0c0d};
    ASSERT_EQ(d.SetPassword("s3cret"), CV_PASSWORD_OK);
}

TEST(DeviceObject, IdentityTexts)
{
    CNetAppliance d;
    d.SetMacAddress(kMac.data());
    d.ShortId = CNetAppliance::ShortIdOf(d.GetMacAddress());
    EXPECT_EQ(d.GetMacAddressText(), "00:0A:0B:0C:0D:0E");
    EXPECT_EQ(d.GetDeviceIdText(), "0B:0C:0D:0E");
    EXPECT_EQ(d.ShortId, 0x0B0C0D0Eu);
    d.SetMacAddress(nullptr);  // ignored
    EXPECT_EQ(d.GetMacAddressText(), "00:0A:0B:0C:0D:0E");
}

TEST(DeviceObject, FreshObjectIsEmpty)
{
    CNetAppliance d(64);
    EXPECT_EQ(d.FamilyId, 64u);
    EXPECT_EQ(d.GetMacAddressText(), "00:00:00:00:00:00");
    EXPECT_EQ(d.Transport, TRANSPORT_KIND_NONE);
    EXPECT_EQ(d.Interface, nullptr);
    EXPECT_FALSE(d.KeyStore.IsSet());
    EXPECT_FALSE(d.IsTzk1000());
    EXPECT_FALSE(d.IsTarnholm());
    EXPECT_FALSE(d.UsesSecondValidationKind());
    EXPECT_FALSE(d.ParseTarnholmAnnouncement(Header(), Announcement()));
    std::array<uint8_t, 16> record{};
    EXPECT_EQ(d.BuildConfigurationRecord(0, record, "pw"), 0u);
}

// Each flag test reads its own bit; HasAnyAnnounceFlag means a Kinetis processor
// (bits 2 and 3 are options, not processors).
TEST(DeviceObject, AnnounceFlagTests)
{
    struct Case {
        const char* name;
        std::function<bool(const CNetAppliance&)> test;
        uint8_t bit;
    };
    const Case cases[] = {
        {"HasAnnounceFlag0", [](const CNetAppliance& d) { return d.HasAnnounceFlag0(); }, 0x01},
        {"HasAnnounceFlag1", [](const CNetAppliance& d) { return d.HasAnnounceFlag1(); }, 0x02},
        {"HasPtp", [](const CNetAppliance& d) { return d.HasPtp(); }, 0x04},
        {"HasSyncInput", [](const CNetAppliance& d) { return d.HasSyncInput(); }, 0x08},
        {"HasAnnounceFlag4", [](const CNetAppliance& d) { return d.HasAnnounceFlag4(); }, 0x10},
        {"HasAnnounceFlag5", [](const CNetAppliance& d) { return d.HasAnnounceFlag5(); }, 0x20},
        {"HasAnnounceFlag6", [](const CNetAppliance& d) { return d.HasAnnounceFlag6(); }, 0x40},
        {"HasAnnounceFlag7", [](const CNetAppliance& d) { return d.HasAnnounceFlag7(); }, 0x80},
    };
    CNetAppliance d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.AnnounceFlagsByte = c.bit;
        EXPECT_TRUE(c.test(d));
        d.AnnounceFlagsByte = static_cast<uint8_t>(~c.bit);
        EXPECT_FALSE(c.test(d));
    }
    for (unsigned bits = 0; bits < 256; ++bits) {
        d.AnnounceFlagsByte = static_cast<uint8_t>(bits);
        EXPECT_EQ(d.HasAnyAnnounceFlag(), (bits & 0xF3) != 0) << bits;
    }
}

// A family class overrides the flag tests; HasAnyAnnounceFlag asks through them.
TEST(DeviceObject, FlagTestsAreVirtual)
{
    struct K66Only : CNetAppliance {
        bool HasAnnounceFlag0() const override { return false; }
        bool HasAnnounceFlag4() const override { return true; }
        bool RequiresPassword() const override { return false; }
    };
    K66Only d;
    d.AnnounceFlagsByte = 0x01;
    d.DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    const CNetAppliance& base = d;
    EXPECT_TRUE(base.HasAnyAnnounceFlag());
    EXPECT_FALSE(base.HasAnnounceFlag0());
    EXPECT_FALSE(base.RequiresPassword());

    CNetAppliance plain;
    plain.DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    EXPECT_TRUE(plain.RequiresPassword());
    plain.DeviceFlags = 0xFFFFFFFEu;
    EXPECT_FALSE(plain.RequiresPassword());
}

TEST(DeviceObject, CopyIsEqualAndEveryComparedFieldMatters)
{
    CNetInterface intfA, intfB;
    CNetAppliance live;
    Fill(live);
    live.Interface = &intfA;

    struct Change {
        const char* field;
        std::function<void(CNetAppliance&)> apply;
    };
    const Change changes[] = {
        {"short id", [](CNetAppliance& d) { d.ShortId ^= 1; }},
        {"family id", [](CNetAppliance& d) { d.FamilyId = 2049; }},
        {"family group name", [](CNetAppliance& d) { d.FamilyGroupName = "Master clocks "; }},
        {"device id", [](CNetAppliance& d) { d.DeviceId = 4; }},
        {"device name", [](CNetAppliance& d) { d.DeviceName = "clock in hall C"; }},
        {"model description", [](CNetAppliance& d) { d.ModelDescription.clear(); }},
        {"model name", [](CNetAppliance& d) { d.ModelName = "MC-4"; }},
        {"announce flags", [](CNetAppliance& d) { d.AnnounceFlagsByte ^= 0x80; }},
        {"newer-platform flag", [](CNetAppliance& d) { d.NewerPlatformFlag = 1; }},
        {"firmware major", [](CNetAppliance& d) { d.FirmwareVersion[0]++; }},
        {"firmware minor", [](CNetAppliance& d) { d.FirmwareVersion[1]++; }},
        {"firmware patch", [](CNetAppliance& d) { d.FirmwareVersion[2]++; }},
        {"device flags", [](CNetAppliance& d) { d.DeviceFlags ^= 0x100; }},
        {"MAC", [](CNetAppliance& d) { d.MacAddress[0] = 0x02; }},
        {"interface", [&](CNetAppliance& d) { d.Interface = &intfB; }},
        {"transport", [](CNetAppliance& d) { d.Transport = TRANSPORT_KIND_SAME_SUBNET; }},
        {"address", [](CNetAppliance& d) { d.IpAddress++; }},
        {"netmask", [](CNetAppliance& d) { d.Netmask = 0xFFFF0000u; }},
        {"primary DNS", [](CNetAppliance& d) { d.PrimaryDns = 0; }},
        {"secondary DNS", [](CNetAppliance& d) { d.SecondaryDns = 0; }},
        {"gateway", [](CNetAppliance& d) { d.Gateway = 0; }},
        {"DHCP", [](CNetAppliance& d) { d.DhcpEnabled = 0; }},
        {"IPv6 word 0", [](CNetAppliance& d) { d.Ipv6InterfaceId[0] = 0; }},
        {"IPv6 word 1", [](CNetAppliance& d) { d.Ipv6InterfaceId[1] = 0; }},
        {"password", [](CNetAppliance& d) { d.SetPassword("s3cret!"); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.field);
        CNetAppliance copy;
        copy.CopyFrom(live);
        ASSERT_TRUE(copy.IsEqual(live));
        ASSERT_TRUE(live.IsEqual(copy));
        ASSERT_FALSE(copy.IsDifferent(live));
        c.apply(copy);
        EXPECT_FALSE(copy.IsEqual(live));
        EXPECT_TRUE(copy.IsDifferent(live));
    }
}

TEST(DeviceObject, CopyLeavesReplyMachineryKeyAndAcknowledgementBehind)
{
    CNetAppliance live;
    Fill(live);
    live.LastAckCode = 0x1234;
    live.LastAckBody[0] = 0x55;
    DeviceKey key;
    key.fill(0x42);
    live.KeyStore.Set(key);
    live.ResetReplyEvents();
    ASSERT_EQ(live.ReplyWaiters[CV_REPLY_ANNOUNCEMENT].WaiterCount(), 1u);

    CNetAppliance copy;
    copy.CopyFrom(live);
    EXPECT_EQ(copy.GetPassword(), "s3cret");
    EXPECT_EQ(copy.LastAckCode, 0);
    EXPECT_EQ(copy.LastAckBody[0], 0);
    EXPECT_FALSE(copy.KeyStore.IsSet());
    EXPECT_EQ(copy.ReplyWaiters.size(), 0u);
    EXPECT_EQ(copy.ReplyEvents.size(), 0u);
    // Texts that differ only past an embedded zero compare equal, as texts do.
    copy.DeviceName = std::string("clock in hall B\0x", 17);
    EXPECT_TRUE(copy.IsEqual(live));
}

TEST(DeviceObject, SetPasswordAnswersWhetherOneIsHeldAndRefusesOverlongText)
{
    CNetAppliance d;
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_NONE);
    EXPECT_EQ(static_cast<uint16_t>(d.SetPassword(nullptr)), 0xFFFEu);
    EXPECT_EQ(d.SetPassword("abc"), CV_PASSWORD_OK);
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_OK);
    EXPECT_EQ(d.GetPassword(), "abc");

    // 11 characters fill the field; 12 do not fit and change nothing.
    EXPECT_EQ(d.SetPassword("ABCDEFGHIJK"), CV_PASSWORD_OK);
    EXPECT_EQ(d.GetPassword(), "ABCDEFGHIJK");
    testlog::Path();
    const size_t mark = testlog::Mark();
    EXPECT_EQ(d.SetPassword("ABCDEFGHIJKL"), CV_PASSWORD_TOO_LONG);
    EXPECT_EQ(d.GetPassword(), "ABCDEFGHIJK");
    EXPECT_TRUE(testlog::HasLine(mark, "CNetAppliance::SetPassword - password longer than 11 characters refused"))
        << testlog::Since(mark);
    const std::string huge(100000, 'x');
    EXPECT_EQ(d.SetPassword(huge.c_str()), CV_PASSWORD_TOO_LONG);
    EXPECT_EQ(d.GetPassword(), "ABCDEFGHIJK");

    // A shorter password leaves nothing of the longer one behind.
    EXPECT_EQ(d.SetPassword("xy"), CV_PASSWORD_OK);
    EXPECT_EQ(d.GetPassword(), "xy");
    // Clearing (the live device after a password change).
    EXPECT_EQ(d.SetPassword(""), CV_PASSWORD_OK);
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_NONE);
}

// Wipes are watched through the library's observer, which sees the bytes right after
// they were cleansed and before their storage is released.
struct Wipe {
    std::string what;
    Bytes bytes;
};
std::vector<Wipe>* g_wipes = nullptr;

void RecordWipe(const char* what, const void* bytes, size_t length)
{
    if (!g_wipes)
        return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    g_wipes->push_back({what, Bytes(p, p + length)});
}

class SecretWipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_wipes = &wipes_;
        CV_OnSecretWiped = RecordWipe;
    }
    void TearDown() override
    {
        CV_OnSecretWiped = nullptr;
        g_wipes = nullptr;
    }
    size_t Count(const std::string& what, size_t length) const
    {
        size_t n = 0;
        for (const Wipe& w : wipes_) {
            if (w.what != what || w.bytes.size() != length)
                continue;
            EXPECT_EQ(w.bytes, Bytes(length, 0)) << what << " left readable";
            ++n;
        }
        return n;
    }
    std::vector<Wipe> wipes_;
};

TEST_F(SecretWipes, DestroyingAnObjectOrItsCopyWipesPasswordAndKey)
{
    DeviceKey key;
    key.fill(0xA5);
    auto live = std::make_unique<CNetAppliance>();
    ASSERT_EQ(live->SetPassword("hunter2"), CV_PASSWORD_OK);
    live->KeyStore.Set(key);
    auto copy = std::make_unique<CNetAppliance>();
    copy->CopyFrom(*live);
    ASSERT_EQ(copy->GetPassword(), "hunter2");

    wipes_.clear();
    copy.reset();
    EXPECT_EQ(Count("password", CV_PASSWORD_FIELD_SIZE), 1u);

    wipes_.clear();
    live.reset();
    EXPECT_EQ(Count("password", CV_PASSWORD_FIELD_SIZE), 1u);
    EXPECT_EQ(Count("device key", kDeviceKeySize), 1u);
}

TEST_F(SecretWipes, ReplacingAPasswordOrKeyWipesTheOldOne)
{
    CNetAppliance d;
    ASSERT_EQ(d.SetPassword("first-pass"), CV_PASSWORD_OK);
    wipes_.clear();
    ASSERT_EQ(d.SetPassword("second"), CV_PASSWORD_OK);
    EXPECT_EQ(Count("password", CV_PASSWORD_FIELD_SIZE), 1u);

    // Copying a password over another wipes the one it replaces.
    CNetAppliance other;
    ASSERT_EQ(other.SetPassword("other"), CV_PASSWORD_OK);
    wipes_.clear();
    other.CopyFrom(d);
    EXPECT_EQ(Count("password", CV_PASSWORD_FIELD_SIZE), 1u);

    DeviceKey a, b;
    a.fill(1);
    b.fill(2);
    d.KeyStore.Set(a);
    wipes_.clear();
    d.KeyStore.Set(b);
    EXPECT_EQ(Count("device key", kDeviceKeySize), 1u);
    EXPECT_EQ(d.KeyStore.Bytes(), b);
    wipes_.clear();
    d.KeyStore.Clear();
    EXPECT_EQ(Count("device key", kDeviceKeySize), 1u);
    EXPECT_FALSE(d.KeyStore.IsSet());
    EXPECT_EQ(d.KeyStore.Length(), 0u);
}

TEST(DeviceObject, ParseAnnouncementTakesEveryBaseField)
{
    CNetAppliance d;
    ASSERT_TRUE(d.ParseAnnouncement(Header(), Announcement()));
    EXPECT_EQ(d.GetMacAddressText(), "00:0A:0B:0C:0D:0E");
    EXPECT_EQ(d.FirmwareVersion, (std::array<uint8_t, 3>{4, 3, 1}));
    EXPECT_EQ(d.DeviceFlags, 0x80000001u);
    EXPECT_TRUE(d.RequiresPassword());
    EXPECT_EQ(d.DeviceName, "clock in hall B");
    EXPECT_EQ(d.IpAddress, 0xC000020Au);
    EXPECT_EQ(d.Netmask, 0xFFFFFF00u);
    EXPECT_EQ(d.Gateway, 0xC0000201u);
    EXPECT_EQ(d.PrimaryDns, 0x08080808u);
    EXPECT_EQ(d.SecondaryDns, 0x01010101u);
    EXPECT_EQ(d.DhcpEnabled, 1);
    // Fields the base does not own are left alone.
    EXPECT_EQ(d.FamilyId, 0u);
    EXPECT_EQ(d.DeviceId, 0u);

    // A longer announcement (a subclass's bytes after 251) parses the same.
    Bytes longer = Announcement("short");
    longer.resize(400, 0x77);
    ASSERT_TRUE(d.ParseAnnouncement(Header(), longer));
    EXPECT_EQ(d.DeviceName, "short");
}

TEST(DeviceObject, NameFillingAllThirtyTwoBytesGivesThirtyTwoCharacters)
{
    CNetAppliance d;
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(name32.size(), 32u);
    Bytes p = Announcement(name32);
    ASSERT_TRUE(d.ParseAnnouncement(Header(), p));
    EXPECT_EQ(d.DeviceName, name32);
    // The following byte (136 + 31 = 167) is not part of the name.
    EXPECT_EQ(p[167], 0xEE);
}

TEST(DeviceObject, ShortAnnouncementChangesNothing)
{
    testlog::Path();
    struct Case {
        size_t header;
        size_t payload;
    };
    const Case cases[] = {{44, 0}, {44, 1}, {44, 7}, {44, 167}, {44, 251}, {0, 252}, {25, 252}, {43, 252}};
    for (const Case& c : cases) {
        SCOPED_TRACE("header " + std::to_string(c.header) + ", payload " + std::to_string(c.payload));
        CNetAppliance d;
        Fill(d);
        CNetAppliance before;
        before.CopyFrom(d);
        Bytes header = Header({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
        header.resize(c.header);
        Bytes payload = Announcement("other name");
        payload.resize(c.payload);
        const size_t mark = testlog::Mark();
        EXPECT_FALSE(d.ParseAnnouncement(header, payload));
        EXPECT_TRUE(d.IsEqual(before));
        EXPECT_TRUE(testlog::HasLine(mark, "CNetAppliance::ParseAnnouncement - announcement too short (header " +
                                               std::to_string(c.header) + ", payload " +
                                               std::to_string(c.payload) + " bytes), ignored"))
            << testlog::Since(mark);
    }
}

TEST(DeviceObject, IsReadyNeedsSequencesZeroOneAndTheAnnouncement)
{
    CNetAppliance d;
    EXPECT_FALSE(d.IsReady());
    d.ResetReplyEvents();
    for (uint16_t id : {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_SEQUENCE_2, CV_REPLY_SEQUENCE_3,
                        CV_REPLY_ANNOUNCEMENT})
        EXPECT_EQ(d.ReplyWaiters[id].WaiterCount(), 1u) << id;

    // What the dispatcher does when the replies arrive.
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_ANNOUNCEMENT]), 1);
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_SEQUENCE_0]), 1);
    EXPECT_FALSE(d.IsReady());
    // Replies 258 and 259 are not needed.
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_SEQUENCE_1]), 1);
    EXPECT_TRUE(d.IsReady());
    EXPECT_TRUE(d.IsReady());  // asking does not consume the events

    // A new discovery run re-arms: not ready until the device answers again.
    d.ResetReplyEvents();
    EXPECT_FALSE(d.IsReady());
    for (uint16_t id : {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_ANNOUNCEMENT})
        EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[id]), 1);
    EXPECT_TRUE(d.IsReady());
}

TEST(DeviceObject, ArmReplyEventWakesAnotherWaiterToo)
{
    CNetAppliance d;
    corva::Event caller(corva::Event::Reset::Manual, false);
    ASSERT_EQ(d.ArmReplyEvent(55), 0);
    ASSERT_EQ(AddReplyWaiter(d.ReplyWaiters[55], caller), 0);
    EXPECT_FALSE(d.ReplyEvents[55].IsSet());
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[55]), 2);
    EXPECT_TRUE(d.ReplyEvents[55].IsSet());
    EXPECT_TRUE(caller.IsSet());
    ASSERT_EQ(d.ArmReplyEvent(55), 0);
    EXPECT_FALSE(d.ReplyEvents[55].IsSet());
}

// The record of request 2 is the one the device announced (bytes 135-251), with the
// object's fields put in: the 64 bytes after the name and a name field's bytes after its
// end go back as the device holds them, never as zeros over them.
TEST(DeviceObject, NetworkRecordKeepsWhatTheDeviceAnnounced)
{
    CNetAppliance d;
    Bytes announced = Announcement("hall");
    announced[135 + 10] = 0x7A;  // after the name's end, inside its field
    ASSERT_TRUE(d.ParseAnnouncement(Header(), announced));
    const Bytes held(announced.begin() + 135, announced.begin() + 252);
    Bytes record(CV_NETWORK_RECORD_LENGTH, 0xCC);
    ASSERT_TRUE(d.BuildNetworkRecord(record));
    EXPECT_EQ(record, held) << "untouched, the record is the device's own";

    // Copies made for a dialog carry it.
    CNetAppliance copy;
    copy.CopyFrom(d);
    copy.Gateway = 0xC0000209u;
    ASSERT_TRUE(copy.BuildNetworkRecord(record));
    Bytes expected = held;
    corva::setBe32(expected, 104, 0xC0000209u);
    EXPECT_EQ(record, expected) << "a changed gateway writes its own four bytes only";

    d.DeviceName = "a name that is longer than thirty-two characters";
    ASSERT_TRUE(d.BuildNetworkRecord(record));
    EXPECT_EQ(std::string(record.begin(), record.begin() + 32), d.DeviceName.substr(0, 32));
    EXPECT_EQ(Bytes(record.begin() + 32, record.begin() + 96), Bytes(64, 0xEE));
    EXPECT_EQ(corva::be32(record, 96), 0xC000020Au);
    EXPECT_EQ(corva::be32(record, 100), 0xFFFFFF00u);
    EXPECT_EQ(corva::be32(record, 104), 0xC0000201u);
    EXPECT_EQ(corva::be32(record, 108), 0x08080808u);
    EXPECT_EQ(corva::be32(record, 112), 0x01010101u);
    EXPECT_EQ(record[116], 1);

    // A new name fills its field, zero-padded.
    d.DeviceName = "short";
    ASSERT_TRUE(d.BuildNetworkRecord(record));
    EXPECT_EQ(Bytes(record.begin() + 5, record.begin() + 32), Bytes(27, 0));

    // An object no announcement filled sends zeros where it names nothing.
    CNetAppliance blank;
    blank.DeviceName = "x";
    ASSERT_TRUE(blank.BuildNetworkRecord(record));
    EXPECT_EQ(Bytes(record.begin() + 32, record.begin() + 96), Bytes(64, 0));

    Bytes small(CV_NETWORK_RECORD_LENGTH - 1, 0xCC);
    EXPECT_FALSE(d.BuildNetworkRecord(small));
    EXPECT_EQ(small, Bytes(CV_NETWORK_RECORD_LENGTH - 1, 0xCC));
}

}  // namespace

// Arming costs no event and no queue: they are made when the reply comes or when
// somebody asks for the event, and either way the armed event behaves as one made at
// arming time.
TEST(DeviceObject, ArmedEventsAreMadeOnlyWhenFirstNeeded)
{
    CNetAppliance d;
    d.ResetReplyEvents();
    EXPECT_EQ(d.ReplyEvents.size(), 0u);
    EXPECT_EQ(d.ReplyWaiters.size(), 0u);
    EXPECT_FALSE(d.IsReady());
    EXPECT_EQ(d.ReplyEvents.size(), 0u) << "asking whether it is ready makes nothing";

    // A handle taken before the reply sees the reply.
    const ReplyEvent early = d.ReplyEvents[CV_REPLY_SEQUENCE_0];
    EXPECT_FALSE(early.IsSet());
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_SEQUENCE_0]), 1);
    EXPECT_TRUE(early.IsSet());
    // A reply makes no event: it is only remembered as set, and the event made when
    // somebody asks for it starts set.
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_ANNOUNCEMENT]), 1);
    EXPECT_EQ(d.ReplyEvents.size(), 1u);
    EXPECT_TRUE(d.ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT));
    EXPECT_FALSE(d.ReplyEvents.IsSet(CV_REPLY_SEQUENCE_1));
    EXPECT_TRUE(d.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet());
    // Ready when the three are set, whether their events were made or not.
    EXPECT_FALSE(d.IsReady());
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_SEQUENCE_1]), 1);
    EXPECT_TRUE(d.IsReady());
    ASSERT_EQ(d.ArmReplyEvent(CV_REPLY_SEQUENCE_1), 0);
    EXPECT_FALSE(d.IsReady()) << "re-arming forgets the remembered reply";
    EXPECT_FALSE(d.ReplyEvents.IsSet(CV_REPLY_SEQUENCE_1));

    // A reply disarms: the next one (without a new arming) sets nothing.
    d.ReplyEvents[CV_REPLY_ANNOUNCEMENT].ResetEvent();
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_ANNOUNCEMENT]), 0);
    EXPECT_FALSE(d.ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT));
    // Arming twice before one reply is one waiter, and re-arming resets a set event.
    ASSERT_EQ(d.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT), 0);
    ASSERT_EQ(d.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT), 0);
    EXPECT_EQ(d.ReplyWaiters[CV_REPLY_ANNOUNCEMENT].WaiterCount(), 1u);
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[CV_REPLY_ANNOUNCEMENT]), 1);
    EXPECT_TRUE(early.IsSet());
    ASSERT_EQ(d.ArmReplyEvent(CV_REPLY_SEQUENCE_0), 0);
    EXPECT_FALSE(early.IsSet());
    // An id that was never armed is not set by its reply.
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[77]), 0);
    EXPECT_FALSE(d.ReplyEvents.IsSet(77));
}

// Every change a watcher must see moves the change count, and the first change after
// the pending batch was taken calls the notifier once.
TEST(DeviceObject, ChangesAreCountedAndNotifiedOncePerBatch)
{
    int notified = 0;
    CV_SetDeviceChangeNotifier([&notified] { ++notified; });
    CV_TakeDeviceChanges();
    CNetAppliance d;
    uint32_t count = d.ChangeCount.load();
    const auto moved = [&] {
        const uint32_t now = d.ChangeCount.load();
        const bool changed = now != count;
        count = now;
        return changed;
    };
    ASSERT_EQ(d.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT), 0);
    EXPECT_TRUE(moved()) << "arming";
    CNetAppliance source;
    source.DeviceName = "renamed";
    d.CopyFrom(source);
    EXPECT_TRUE(moved()) << "an edited copy written back";
    d.MarkChanged();
    EXPECT_TRUE(moved());
    EXPECT_EQ(notified, 1) << "one call for the whole batch";
    EXPECT_TRUE(CV_TakeDeviceChanges());
    EXPECT_FALSE(CV_TakeDeviceChanges());
    d.MarkChanged();
    EXPECT_EQ(notified, 2);
    CV_SetDeviceChangeNotifier({});
    CV_TakeDeviceChanges();
    d.MarkChanged();
    EXPECT_EQ(notified, 2) << "no notifier, no call";
    CV_TakeDeviceChanges();
}
