/*
 * Feeds replies to a device object and compares what it keeps with what was sent. A payload is
 * built, usually from Pattern, and goes to StoreReply or to a more specific store method; the
 * record is then checked against it, and events registered beforehand show whether the reply's
 * keys were woken. Replies that are a plain copy run through one table; those that depend on a
 * section number, the first byte, the family or the firmware have tests of their own. The last
 * tests cover family names, readiness and the two announcement layouts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corvalink/schedevents.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"
#include "tzk1000_support.h"

using namespace tzk_test;

namespace {

using Device = CTzk1000NetAppliance;
using RecordOf = std::function<corva::ConstByteSpan(const Device&)>;

// Reads through a const Device, because const access leaves a record that has not come without
// memory. The span hides that the members differ in type and length.
#define REC(member) [](const Device& d) { return corva::ConstByteSpan(d.member); }

// A reply that is kept by a plain copy: payload bytes [from, from + length) become the
// record, and the keys are woken. Numbers as the devices define them.
struct PlainCase {
    const char* name;
    uint16_t code;
    // Offset and length belong together: PPO_CFG with 12 and 52 keeps payload bytes 12 to 63, so a
    // reply needs 64 bytes.
    size_t from;
    size_t length;
    RecordOf record;
    // Keys are listed, not worked out from the code. Often they match its low part, as 0x800B
    // gives 11, but 0x8064 (100) wakes 101 and 74, and 0x803C wakes none.
    std::vector<uint16_t> keys;
};

const std::vector<PlainCase>& PlainCases()
{
    static const std::vector<PlainCase> cases = {
        {"TC_GEN", 0x800B, 0, 140, REC(TcGen), {11}},
        {"TC_READ", 0x800C, 0, 134, REC(TcRead), {12}},
        {"PPO_CFG", 0x800F, 12, 52, REC(PpoCfg), {15}},
        {"record 0x8010", 0x8010, 5, 12, REC(Record8010), {16}},
        {"12ALPHA", 0x8011, 0, 379, REC(Alpha12), {17}},
        {"SNMP", 0x8012, 12, 79, REC(Snmp), {18}},
        {"MISC_CFG", 0x8015, 0, 174, REC(MiscCfg), {21}},
        {"record 0x8016", 0x8016, 0, 26, REC(Record8016), {22}},
        {"record 0x802C", 0x802C, 0, 55, REC(Record802C), {44}},
        {"GNSS status", 0x802F, 0, 455, REC(GnssStatus), {47}},
        {"UBLOX", 0x8030, 0, 145, REC(Ublox), {48}},
        {"AUTH_SERVER", 0x8033, 0, 26, REC(AuthServer), {51}},
        {"AUTH_CLIENT", 0x8034, 0, 32, REC(AuthClient), {52}},
        {"record 0x8035", 0x8035, 0, 470, REC(Record8035), {53}},
        {"text table", 0x8038, 0, 514, REC(TextTable), {56}},
        {"IGMP_CFG", 0x803A, 12, 65, REC(IgmpCfg), {58}},
        {"record 0x803C", 0x803C, 0, 451, REC(Record803C), {}},
        {"record 0x803E", 0x803E, 0, 14, REC(Record803E), {62}},
        {"record 0x8041", 0x8041, 0, 45, REC(Record8041), {65}},
        {"record 0x8044", 0x8044, 0, 8, REC(Record8044), {68}},
        {"record 0x8047", 0x8047, 0, 83, REC(Record8047), {71}},
        {"PTP status", 0x8049, 0, 118, REC(PtpStatus), {73}},
        {"echo record", 0x804C, 0, 268, REC(EchoRecord), {76}},
        {"PTP_2059", 0x8064, 0, 23, REC(Ptp2059), {101, 74}},
        {"event-schedule header", 0x806E, 0, 14, REC(EventScheduleHeader), {110}},
        {"REF_PRIORITY", 0x807B, 0, 23, REC(RefPriority), {123}},
        {"record 0x80A7", 0x80A7, 0, 3, REC(Record80A7), {167}},
        {"QV_OJN-UPH Master", 0x80B4, 0, 100, REC(QvOjnUphMaster), {180}},
        {"record 0x80BA", 0x80BA, 0, 426, REC(Record80BA), {186}},
        {"record 0x80BB", 0x80BB, 0, 28, REC(Record80BB), {187}},
        {"record 0x80BC", 0x80BC, 0, 7, REC(Record80BC), {188}},
        {"relay-controller features", 0x80BE, 1, 5, REC(RelayFeatures), {190}},
        {"relay-controller status", 0x80C1, 0, 68, REC(RelayStatus), {193}},
        {"relay-controller configuration", 0x80C3, 0, 4, REC(RelayConfig), {195}},
    };
    return cases;
}

bool AllZero(corva::ConstByteSpan s)
{
    for (uint8_t b : s)
        if (b)
            return false;
    return true;
}

TEST(Tzk1000Store, EveryPlainRecordReadsBackByteForByteAndWakesItsKeys)
{
    testlog::Path();
    for (const PlainCase& c : PlainCases()) {
        SCOPED_TRACE(c.name);
        Device device(2065);
        std::vector<corva::Event> woken;
        for (uint16_t key : c.keys)
            woken.push_back(Waiter(device, key));
        // A reply may be longer than what the record keeps.
        const Bytes payload = Pattern(c.from + c.length + 3, static_cast<uint8_t>(c.code));

        EXPECT_TRUE(Device::IsMasterClockReply(c.code));
        EXPECT_EQ(device.StoreReply(c.code, Span(payload)), TZK_STORE_OK);

        const corva::ConstByteSpan record = c.record(device);
        // The size is asserted first, since the comparison reads as many payload bytes as the
        // record has.
        ASSERT_EQ(record.size(), c.length);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), payload.begin() + static_cast<long>(c.from)));
        for (const corva::Event& e : woken)
            EXPECT_TRUE(e.IsSet());
    }
}

// A large site's objects hold the records their devices sent, not room for every record:
// one that has not come reads as zeros and takes no memory, also when read or copied.
TEST(Tzk1000Store, ARecordTakesMemoryOnlyOnceItComes)
{
    testlog::Path();
    Device device(2048);
    // Reading through a const reference must not make the memory; the last index of TcGen, 139,
    // checks this for a single byte as well as for a span.
    const Device& reader = device;
    EXPECT_TRUE(AllZero(corva::ConstByteSpan(reader.GnssStatus)));
    EXPECT_EQ(reader.TcGen[139], 0);
    EXPECT_FALSE(device.GnssStatus.Allocated());
    EXPECT_FALSE(device.TcGen.Allocated());

    const Bytes payload = Pattern(140, 0x0B);
    ASSERT_EQ(device.StoreReply(0x800B, Span(payload)), TZK_STORE_OK);
    EXPECT_TRUE(device.TcGen.Allocated());
    EXPECT_EQ(Bytes(reader.TcGen.begin(), reader.TcGen.end()), payload);
    EXPECT_FALSE(device.GnssStatus.Allocated());
    EXPECT_FALSE(device.Cfg0.Allocated());

    // A copy takes what the device holds and nothing more, and compares equal.
    Device copy(2048);
    ASSERT_TRUE(copy.CopyConfiguration(device));
    EXPECT_TRUE(copy.TcGen.Allocated());
    EXPECT_FALSE(copy.Cfg0.Allocated());
    EXPECT_TRUE(copy.IsConfigurationEqual(device));

    // A record that holds nothing equals one that holds zeros; filling it with zeros makes
    // nothing, a byte written makes it.
    Device zeros(2048);
    zeros.Cfg0.fill(0);
    EXPECT_FALSE(zeros.Cfg0.Allocated());
    // Indexing a non-const record hands out a place to write, so the memory is made even when the
    // value is 0.
    zeros.Cfg0[5] = 0;
    EXPECT_TRUE(zeros.Cfg0.Allocated());
    EXPECT_TRUE(zeros.Cfg0 == device.Cfg0);
    zeros.Cfg0[5] = 7;
    EXPECT_FALSE(zeros.Cfg0 == device.Cfg0);
    // Taking a record that holds nothing over one that holds bytes leaves zeros.
    zeros.Cfg0 = device.Cfg0;
    EXPECT_TRUE(AllZero(corva::ConstByteSpan(std::as_const(zeros).Cfg0)));
}

TEST(Tzk1000Store, APlainReplyOneByteTooShortChangesNothingAndWakesNobody)
{
    testlog::Path();
    for (const PlainCase& c : PlainCases()) {
        SCOPED_TRACE(c.name);
        Device device(2065);
        std::vector<corva::Event> woken;
        for (uint16_t key : c.keys)
            woken.push_back(Waiter(device, key));
        // Just under what the row needs: 0x800F wants 12 + 52 = 64 bytes and gets 63. Nothing may
        // be copied in part.
        const Bytes payload = Pattern(c.from + c.length - 1, 9);

        // The mark is set anew for each row, or a message of an earlier row would satisfy the
        // search.
        const size_t mark = testlog::Mark();
        EXPECT_EQ(device.StoreReply(c.code, Span(payload)), TZK_STORE_TOO_SHORT);
        EXPECT_TRUE(AllZero(c.record(device)));
        for (const corva::Event& e : woken)
            EXPECT_FALSE(e.IsSet());
        EXPECT_NE(testlog::Since(mark).find("too short"), std::string::npos);
    }
}

TEST(Tzk1000Store, UnknownCodesAreNotHandled)
{
    Device device(2065);
    // Long enough even for the 870 bytes of a status reply, so the code and not the length must be
    // the reason.
    const Bytes payload = Pattern(1000, 1);
    // Some of these lie between codes that are handled, such as 0x80B6 right after 0x80B5, so a
    // check by range would not do.
    for (uint16_t code : {0x8001, 0x8003, 0x8007, 0x80CC, 0x8053, 0x80B6}) {
        EXPECT_FALSE(Device::IsMasterClockReply(static_cast<uint16_t>(code)));
        EXPECT_EQ(device.StoreReply(static_cast<uint16_t>(code), Span(payload)), TZK_STORE_NOT_HANDLED);
    }
}

// ---- configuration sections (0x800D) ----

struct SectionCase {
    // Also picks the key: section n wakes 256 + n, above the keys that one byte can hold.
    uint8_t section;
    size_t size;
    RecordOf record;
};

TEST(Tzk1000Store, ConfigurationSectionsByTheirNumberAtByte12)
{
    const std::vector<SectionCase> cases = {
        {0, 438, REC(Cfg0)}, {1, 218, REC(Cfg1)}, {2, 389, REC(Cfg2)}, {3, 192, REC(Cfg3)}};
    testlog::Path();
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.section));
        Device device(2048);
        const corva::Event woken = Waiter(device, static_cast<uint16_t>(256 + c.section));
        // Twelve bytes, the section number, then the record: section 0 takes 13 + 438 = 451 bytes.
        Bytes payload = Pattern(13 + c.size, static_cast<uint8_t>(40 + c.section));
        payload[12] = c.section;

        // One byte short: nothing.
        EXPECT_EQ(device.StoreReply(0x800D, corva::ConstByteSpan(payload.data(), payload.size() - 1)),
                  TZK_STORE_TOO_SHORT);
        EXPECT_TRUE(AllZero(c.record(device)));
        EXPECT_FALSE(woken.IsSet());

        EXPECT_EQ(device.StoreReply(0x800D, Span(payload)), TZK_STORE_OK);
        const corva::ConstByteSpan record = c.record(device);
        ASSERT_EQ(record.size(), c.size);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), payload.begin() + 13));
        EXPECT_TRUE(woken.IsSet());
    }
}

TEST(Tzk1000Store, SectionOneSetsTheSerialNumberFromItsFirstFourBytes)
{
    Device device(2048);
    // All other bytes are zero; the serial number lies in payload bytes 13 to 16 and is put
    // together as 0x000F4240.
    Bytes payload(13 + 218, 0);
    payload[12] = 1;
    const uint8_t serial[4] = {0x40, 0x42, 0x0F, 0x00};  // 1000000, least significant byte first
    std::memcpy(payload.data() + 13, serial, 4);
    ASSERT_EQ(device.StoreConfigurationSection(Span(payload)), TZK_STORE_OK);
    EXPECT_EQ(device.SerialNumber, 1000000u);
}

TEST(Tzk1000Store, SectionNumberFourChangesNothingAndWakesNobody)
{
    Device device(2048);
    std::vector<corva::Event> woken;
    for (uint16_t key = 256; key <= 260; ++key)
        woken.push_back(Waiter(device, key));
    // 451 bytes would satisfy even the largest section, so the number 4 alone leads to the
    // refusal.
    Bytes payload = Pattern(451, 3);
    payload[12] = 4;
    EXPECT_EQ(device.StoreConfigurationSection(Span(payload)), TZK_STORE_NOT_HANDLED);
    for (const corva::Event& e : woken)
        EXPECT_FALSE(e.IsSet());
    EXPECT_TRUE(AllZero(device.Cfg0));
    EXPECT_TRUE(AllZero(device.Cfg3));
}

TEST(Tzk1000Store, SectionStoresTakeTheRecordFromTheGivenStart)
{
    Device device(2065);
    // These methods get the bare record from its byte 0. For SNMP this differs from reply 0x8012,
    // where the record begins at payload byte 12.
    const Bytes tc = Pattern(134, 1), snmp = Pattern(79, 2), ublox = Pattern(145, 3);
    const corva::Event k12 = Waiter(device, 12), k18 = Waiter(device, 18), k48 = Waiter(device, 48);
    EXPECT_EQ(device.StoreTcReadSection(Span(tc)), TZK_STORE_OK);
    EXPECT_EQ(device.StoreSnmpSection(Span(snmp)), TZK_STORE_OK);
    EXPECT_EQ(device.StoreUbloxSection(Span(ublox)), TZK_STORE_OK);
    EXPECT_TRUE(std::equal(tc.begin(), tc.end(), device.TcRead.begin()));
    EXPECT_TRUE(std::equal(snmp.begin(), snmp.end(), device.Snmp.begin()));
    EXPECT_TRUE(std::equal(ublox.begin(), ublox.end(), device.Ublox.begin()));
    EXPECT_TRUE(k12.IsSet() && k18.IsSet() && k48.IsSet());
    EXPECT_EQ(device.StoreSnmpSection(corva::ConstByteSpan(snmp.data(), 78)), TZK_STORE_TOO_SHORT);
}

// ---- status (0x8005) ----

TEST(Tzk1000Store, StatusRecordKeepsPayloadBytes11To869AtTheirPayloadPositions)
{
    Device device(2065);
    const corva::Event woken = Waiter(device, 5);
    Bytes payload = Pattern(870, 77);
    // Byte 0 must not be 0, as such a status only wakes its waiters and stores nothing.
    payload[0] = 1;
    EXPECT_EQ(device.StoreStatus(Span(payload)), TZK_STORE_OK);
    EXPECT_TRUE(woken.IsSet());
    // Bytes are not moved down on storing: the first 11 stay empty so that a payload offset is
    // also a record offset. The receiver type is thus found at 188 in both.
    EXPECT_TRUE(AllZero(corva::ConstByteSpan(device.StatusRecord).first(11)));
    EXPECT_TRUE(std::equal(payload.begin() + 11, payload.end(), device.StatusRecord.begin() + 11));
    EXPECT_EQ(device.GnssReceiverType(), payload[188]);
}

TEST(Tzk1000Store, StatusWithFirstByteZeroOnlyWakes)
{
    Device device(2065);
    Bytes first = Pattern(870, 5);
    first[0] = 1;
    ASSERT_EQ(device.StoreStatus(Span(first)), TZK_STORE_OK);
    // Taken by value, so the later store cannot change what it is compared with.
    const auto before = device.StatusRecord;

    // Registered after the first store, so only the second can have set it.
    const corva::Event woken = Waiter(device, 5);
    Bytes second = Pattern(870, 99);
    second[0] = 0;
    EXPECT_EQ(device.StoreStatus(Span(second)), TZK_STORE_SIGNAL_ONLY);
    EXPECT_TRUE(woken.IsSet());
    EXPECT_EQ(device.StatusRecord, before);
}

TEST(Tzk1000Store, StatusOneByteTooShortIsDropped)
{
    testlog::Path();
    Device device(2065);
    const corva::Event woken = Waiter(device, 5);
    Bytes payload = Pattern(869, 5);
    payload[0] = 1;
    EXPECT_EQ(device.StoreStatus(Span(payload)), TZK_STORE_TOO_SHORT);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_TRUE(AllZero(device.StatusRecord));
}

struct LayoutCase {
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    bool early;
};

// Families 64 and 128 use the early layout below firmware 1.5.0. Family 2065 at 1.0.0 and 2049 at
// 1.4.0 do not, so the version alone does not decide.
TEST(Tzk1000Store, EarlyStatusLayoutForFamilies64And128Below150)
{
    const std::vector<LayoutCase> cases = {
        {64, {1, 4, 9}, true},   {128, {1, 4, 0}, true},   {128, {0, 9, 0}, true},
        {128, {1, 5, 0}, false}, {64, {2, 0, 0}, false},   {2049, {1, 4, 0}, false},
        {2065, {1, 0, 0}, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.firmware[0]) + "." +
                     std::to_string(c.firmware[1]) + "." + std::to_string(c.firmware[2]));
        Device device(c.family);
        device.FirmwareVersion = c.firmware;
        EXPECT_EQ(device.UsesEarlyStatusLayout(), c.early);
        if (!c.early)
            continue;
        // Status-record bytes outside the shifted range keep their values.
        device.StatusRecord.fill(0xEE);
        const corva::Event woken = Waiter(device, 5);
        // The last payload byte used is 646, hence a length of 647; with 646 bytes the reply is
        // refused.
        Bytes payload = Pattern(647, 21);
        payload[0] = 1;
        EXPECT_EQ(device.StoreStatus(corva::ConstByteSpan(payload.data(), 646)), TZK_STORE_TOO_SHORT);
        EXPECT_EQ(device.StoreStatus(Span(payload)), TZK_STORE_OK);
        EXPECT_TRUE(woken.IsSet());
        EXPECT_TRUE(std::equal(device.EarlyStatusBlock.begin(), device.EarlyStatusBlock.end(), payload.begin() + 17));
        for (size_t i = 0; i < device.StatusRecord.size(); ++i) {
            // The early record sits two bytes lower than the payload: payload 110 goes to 108 and
            // payload 646 to 644. The bytes around keep 0xEE.
            const uint8_t expected = (i >= 108 && i <= 644) ? payload[i + 2] : 0xEE;
            ASSERT_EQ(device.StatusRecord[i], expected) << "status-record byte " << i;
        }
    }
}

// ---- AUTH_KEYS (0x8032, 0x8037) ----

struct AuthCase {
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    bool longForm;
};

// The boundary lies at 4.3.1 for family 2048. For 2065 version 5.0.0 is long and 3.9.9 short,
// while family 128 stays short even at 9.0.0.
TEST(Tzk1000Store, AuthKeysLongOrShortFormByFamilyAndFirmware)
{
    const std::vector<AuthCase> cases = {
        {2048, {4, 3, 0}, false}, {2048, {4, 3, 1}, true}, {2048, {4, 4, 0}, true},
        {128, {9, 0, 0}, false},  {2065, {5, 0, 0}, true}, {2065, {3, 9, 9}, false},
    };
    for (const AuthCase& c : cases) {
        // Both codes fill the same block and wake the same key, 55.
        for (uint16_t code : {uint16_t(0x8032), uint16_t(0x8037)}) {
            SCOPED_TRACE(std::to_string(c.family) + " fw " + std::to_string(c.firmware[0]) + "." +
                         std::to_string(c.firmware[1]) + "." + std::to_string(c.firmware[2]) + " code " +
                         std::to_string(code));
            Device device(c.family);
            device.FirmwareVersion = c.firmware;
            device.AuthKeys.fill(0xEE);  // the whole block is cleared before either form
            const corva::Event woken = Waiter(device, 55);
            const Bytes payload = Pattern(584, 33);

            EXPECT_EQ(device.StoreReply(code, Span(payload)), TZK_STORE_OK);
            EXPECT_TRUE(woken.IsSet());
            // The short form leaves 584 - 314 = 270 bytes over. They must be zero and not 0xEE, or
            // the tail of an earlier long reply would remain behind the new bytes.
            const size_t kept = c.longForm ? 584 : 314;
            EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + static_cast<long>(kept), device.AuthKeys.begin()));
            EXPECT_TRUE(AllZero(corva::ConstByteSpan(device.AuthKeys).subspan(kept)));

            // The form's length, one byte short: dropped.
            Device shortOne(c.family);
            shortOne.FirmwareVersion = c.firmware;
            // For the long form this is 583 bytes, enough for the short one; the reply is dropped
            // all the same and not stored as short.
            EXPECT_EQ(shortOne.StoreReply(code, corva::ConstByteSpan(payload.data(), kept - 1)), TZK_STORE_TOO_SHORT);
            EXPECT_TRUE(AllZero(shortOne.AuthKeys));
        }
    }
}

// ---- records with a rule of their own ----

TEST(Tzk1000Store, LegacyRelayEntryAlwaysEndsNameAndEntryWithZero)
{
    Device device(2068);
    const corva::Event woken = Waiter(device, 24);
    Bytes payload = Pattern(56, 4);  // payload 12-55, the name unterminated
    EXPECT_EQ(device.StoreReply(0x8018, corva::ConstByteSpan(payload.data(), 55)), TZK_STORE_TOO_SHORT);
    EXPECT_FALSE(woken.IsSet());
    EXPECT_EQ(device.StoreReply(0x8018, Span(payload)), TZK_STORE_OK);
    EXPECT_TRUE(woken.IsSet());
    for (size_t i = 0; i < 44; ++i) {
        // Byte 32, the last of the name field at 1 to 32, is forced to zero whatever payload byte
        // 44 holds. That leaves 31 characters, which the length check below relies on.
        const uint8_t expected = i == 32 ? 0 : payload[12 + i];
        EXPECT_EQ(device.LegacyRelayEntry[i], expected) << i;
    }
    // One byte more than the payload supplies, so text at the end of the entry is closed too.
    EXPECT_EQ(device.LegacyRelayEntry[44], 0);
    EXPECT_EQ(corva::text(device.LegacyRelayEntry, 1, 32).size(), 31u);
}

TEST(Tzk1000Store, QvUphConvertsOnlyItsTwoBigEndianFields)
{
    Device device(2067);
    const corva::Event woken = Waiter(device, 181);
    Bytes payload = Pattern(70, 8);
    // The most significant byte comes first in the payload; the record holds host order, so these
    // bytes read back as 0x12345678.
    const uint8_t number[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t word[4] = {0xC0, 0x00, 0x02, 0x01};
    std::memcpy(payload.data() + 2, number, 4);
    std::memcpy(payload.data() + 54, word, 4);

    EXPECT_EQ(device.StoreReply(0x80B5, corva::ConstByteSpan(payload.data(), 69)), TZK_STORE_TOO_SHORT);
    EXPECT_EQ(device.StoreReply(0x80B5, Span(payload)), TZK_STORE_OK);
    EXPECT_TRUE(woken.IsSet());
    uint32_t hostNumber = 0, hostWord = 0;
    // memcpy is used because the offsets 2 and 54 are not multiples of 4, as a direct 32-bit read
    // may require.
    std::memcpy(&hostNumber, device.QvUph.data() + 2, 4);
    std::memcpy(&hostWord, device.QvUph.data() + 54, 4);
    EXPECT_EQ(hostNumber, 0x12345678u);
    EXPECT_EQ(hostWord, 0xC0000201u);
    // A conversion that reached too far would show here, as the other 62 bytes must stay as sent.
    for (size_t i = 0; i < 70; ++i) {
        if ((i >= 2 && i < 6) || (i >= 54 && i < 58))
            continue;
        EXPECT_EQ(device.QvUph[i], payload[i]) << i;
    }
}

TEST(Tzk1000Store, Record8043ShortFormBelowFirmware5150)
{
    const Bytes payload = Pattern(49, 12);
    // The firmware selects the target record and not just a length: 5.14.9 fills the short one,
    // 5.15.0 the long one, and the other stays zero. The same 49 bytes serve for both.
    for (const auto& [firmware, longForm] :
         std::vector<std::pair<std::array<uint8_t, 3>, bool>>{{{5, 14, 9}, false}, {{5, 15, 0}, true}, {{6, 0, 0}, true}}) {
        Device device(2065);
        device.FirmwareVersion = firmware;
        const corva::Event woken = Waiter(device, 67);
        EXPECT_EQ(device.StoreReply(0x8043, Span(payload)), TZK_STORE_OK);
        EXPECT_TRUE(woken.IsSet());
        if (longForm) {
            EXPECT_TRUE(std::equal(device.Record8043Long.begin(), device.Record8043Long.end(), payload.begin()));
            EXPECT_TRUE(AllZero(device.Record8043Short));
        } else {
            EXPECT_TRUE(std::equal(device.Record8043Short.begin(), device.Record8043Short.end(), payload.begin()));
            EXPECT_TRUE(AllZero(device.Record8043Long));
        }
    }
    Device oldOne(2065);
    oldOne.FirmwareVersion = {5, 0, 0};
    EXPECT_EQ(oldOne.StoreReply(0x8043, corva::ConstByteSpan(payload.data(), 38)), TZK_STORE_TOO_SHORT);
}

TEST(Tzk1000Store, ScheduleEventGoesToTheListOfItsTypeAndWakesNobody)
{
    Device device(2048);
    // The code ends in 0x6F, which is 111, yet a waiter on that key is not woken by single events.
    const corva::Event k111 = Waiter(device, 111);
    // Each event is written to its record form and read back by the store. The relay type comes
    // twice, first and last, to show that order is kept within one list while other types come
    // between.
    for (uint8_t type : {kEventRelay, kEventBrightness, kEventColor, kEventRelay}) {
        auto event = CreateScheduleEvent(type);
        event->Note = "note " + std::to_string(type);
        ScheduleEventRecord record;
        event->ToRecord(record);
        EXPECT_EQ(device.StoreReply(0x806F, record.span()), TZK_STORE_OK);
    }
    EXPECT_EQ(device.BrightnessEvents.Count(), 1u);
    EXPECT_EQ(device.ColorEvents.Count(), 1u);
    ASSERT_EQ(device.RelayEvents.Count(), 2u);
    EXPECT_EQ(device.RelayEvents.At(0)->Note, "note 3");
    EXPECT_EQ(device.RelayEvents.At(1)->Id, 1);  // the list gives its own ids
    EXPECT_FALSE(k111.IsSet());

    ScheduleEventRecord bad;
    // 4 is none of the three types stored above, and a record of full length does not help.
    bad.bytes[ScheduleEventRecord::kType] = 4;
    EXPECT_EQ(device.StoreReply(0x806F, bad.span()), TZK_STORE_NOT_HANDLED);
    auto event = CreateScheduleEvent(kEventColor);
    ScheduleEventRecord record;
    event->ToRecord(record);
    // The count stays at 1, so a record cut to 446 bytes adds nothing, not even a partly filled
    // event.
    EXPECT_EQ(device.StoreReply(0x806F, corva::ConstByteSpan(record.bytes).first(446)), TZK_STORE_TOO_SHORT);
    EXPECT_EQ(device.ColorEvents.Count(), 1u);
}

// ---- identity and readiness ----

TEST(Tzk1000Object, FamilyGroupNameAndUnknownFamily)
{
    Device known(2069);
    EXPECT_EQ(known.FamilyId, 2069u);
    EXPECT_EQ(known.FamilyGroupName, "QV-IXA Relay Controller");
    EXPECT_TRUE(known.IsTzk1000());
    EXPECT_FALSE(known.IsTarnholm());
    Device unknown(4242);
    EXPECT_EQ(unknown.FamilyId, 0u);
    EXPECT_EQ(unknown.FamilyGroupName, "Unknown family");
}

TEST(Tzk1000Object, ResetReplyEventsArmsTheDiscoveryRepliesAndIsReadyNeeds256_257_1)
{
    Device device(2065);
    EXPECT_FALSE(device.IsReady());
    device.ResetReplyEvents();
    // Exactly one waiter is expected on each of these ids. Key 5, which status replies wake, is
    // not among them.
    const std::vector<uint16_t> armed = {256, 257, 258, 259, 1,  261, 55,  51,  52,  12,  11, 16,
                                         18,  21,  17,  15,  48, 180, 181, 123, 187, 74,  58};
    for (uint16_t id : armed)
        EXPECT_EQ(device.ReplyWaiters[id].WaiterCount(), 1u) << id;
    EXPECT_EQ(device.ReplyWaiters[5].WaiterCount(), 0u);

    // Two of the three needed ids are not enough; 1 has to be set as well. A new reset arms again,
    // and readiness is lost until the replies come once more.
    for (uint16_t id : {256, 257})
        SignalReplyWaiters(device.ReplyWaiters[id]);
    EXPECT_FALSE(device.IsReady());
    SignalReplyWaiters(device.ReplyWaiters[1]);
    EXPECT_TRUE(device.IsReady());
    device.ResetReplyEvents();
    EXPECT_FALSE(device.IsReady());
}

TEST(Tzk1000Object, AnnouncementTakesIdsFromTheHeaderAndTheModelTable)
{
    Device device(2065);
    std::array<uint8_t, 44> header{};
    // The header is big-endian here: family at byte 12, device number at 16, MAC address at 20.
    // Family 2065 with device 2 selects the model name checked below.
    corva::setBe32(header, 12, 2065);
    corva::setBe32(header, 16, 2);
    const uint8_t mac[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    std::memcpy(header.data() + 20, mac, 6);
    std::array<uint8_t, 252> payload{};
    payload[0] = 5;
    payload[1] = 22;
    payload[2] = 4;
    corva::setText(payload, 135, 32, "clock-room");
    corva::setBe32(payload, 231, 0xC0000205);

    // 251 bytes are one too few, and the refusal must leave DeviceId at 0.
    EXPECT_FALSE(device.ParseAnnouncement(header, corva::ConstByteSpan(payload).first(251)));
    EXPECT_EQ(device.DeviceId, 0u);
    ASSERT_TRUE(device.ParseAnnouncement(header, payload));
    EXPECT_EQ(device.DeviceId, 2u);
    EXPECT_EQ(device.ModelName, "HVL1000-PTP");
    EXPECT_EQ(device.ModelDescription, "HVL1000 PTP Server");
    EXPECT_EQ(device.DeviceName, "clock-room");
    EXPECT_EQ(device.IpAddress, 0xC0000205u);
    EXPECT_TRUE(device.FirmwareAtLeast(5, 22, 4));
    EXPECT_FALSE(device.FirmwareAtLeast(5, 22, 5));
}

TEST(Tzk1000Object, DownloadAnnouncementIsParsedAsAnAnnouncement)
{
    Device device(2048);
    std::array<uint8_t, 52> header{};
    // In contrast to the other announcement, the header's numbers are little-endian and sit at 10
    // and 14, the MAC address at 22.
    corva::setLe32(header, 10, 2048);
    corva::setLe32(header, 14, 5);
    const uint8_t mac[6] = {0x00, 0x0A, 0x0B, 0x01, 0x02, 0x03};
    std::memcpy(header.data() + 22, mac, 6);
    // Message offsets plus 52 give the packet offsets in the notes: 231 + 52 = 283.
    std::array<uint8_t, 252> message{};  // packet bytes 52-303
    message[3] = 4;                       // application firmware 4.3.1 (packet 55-57)
    message[4] = 3;
    message[5] = 1;
    corva::setBe32(message, 6, 1);        // device flags, already big-endian (packet 58-61)
    // This flag also decides how long the message must be: with it 251 bytes are too few, while
    // without it 10 are enough, just reaching the end of the device flags at 6 to 9.
    message[134] = 1;                     // network block present (packet 186)
    corva::setText(message, 135, 32, "lobby");
    corva::setLe32(message, 231, 0xC0000207);  // packet 283, little-endian
    corva::setLe32(message, 235, 0xFFFFFF00);
    message[251] = 1;

    EXPECT_FALSE(device.ParseTarnholmAnnouncement(header, corva::ConstByteSpan(message).first(251)));
    ASSERT_TRUE(device.ParseTarnholmAnnouncement(header, message));
    EXPECT_EQ(device.FamilyId, 2048u);
    EXPECT_EQ(device.DeviceId, 5u);
    EXPECT_EQ(device.ModelName, "JYU49-POE");
    EXPECT_EQ(device.DeviceName, "lobby");
    EXPECT_EQ(device.IpAddress, 0xC0000207u);
    EXPECT_EQ(device.Netmask, 0xFFFFFF00u);
    EXPECT_EQ(device.DhcpEnabled, 1);
    EXPECT_EQ(device.DeviceFlags, 1u);
    EXPECT_TRUE(device.FirmwareAtLeast(4, 3, 1));
    EXPECT_EQ(device.MacAddress[5], 0x03);

    // Without the network block the name, gateway and DNS become empty, but the device keeps
    // the address and netmask its header carries (packet 28-35): every download command
    // after the announcement goes to that address.
    corva::setLe32(header, 28, 0xC0000209);
    corva::setLe32(header, 32, 0xFFFF0000);
    corva::setLe32(message, 239, 0xC0000201);  // a gateway, not read without the block
    // The same device is parsed again, so values of the first pass, such as the name lobby, must
    // be cleared and not left standing.
    message[134] = 0;
    ASSERT_TRUE(device.ParseTarnholmAnnouncement(header, corva::ConstByteSpan(message).first(10)));
    EXPECT_EQ(device.DeviceName, "");
    EXPECT_EQ(device.IpAddress, 0xC0000209u);
    EXPECT_EQ(device.Netmask, 0xFFFF0000u);
    EXPECT_EQ(device.Gateway, 0u);
    EXPECT_EQ(device.DhcpEnabled, 0);
    EXPECT_EQ(device.FirmwareVersion, (std::array<uint8_t, 3>{4, 3, 1}));
}

}  // namespace
