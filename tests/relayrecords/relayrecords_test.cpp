/*
 * Checks the 67-byte relay record: its CRC, the 82-byte payload that carries it to a controller,
 * and the events packed inside it. A bitwise CRC written here acts as an independent judge of the
 * table-driven one. The payload tests build with BuildRelaySavePayload, damage or shorten the
 * bytes, and expect VerifyRelaySavePayload to refuse them without storing a record. The event
 * tests set single bytes by absolute position, so they pin the entry layout that counting and
 * comparing depend on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvalink/relayrecords.h"

namespace {

// A bitwise CRC-16/CCITT-FALSE, written without the table, as the reference.
uint16_t ReferenceCrc(const uint8_t* data, size_t n)
{
    // With no input the loop is skipped and this start value is the result, which is why the empty
    // span and the null record below give 0xFFFF.
    uint16_t reg = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        // The bits are taken highest first, so each byte enters at the top of the register.
        reg ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x1021) : static_cast<uint16_t>(reg << 1);
    }
    return reg;
}

TEST(Crc16, CheckValueOfTheStandard)
{
    const std::string digits = "123456789";
    const corva::ConstByteSpan s(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
    EXPECT_EQ(CRC16_Compute(s), 0x29B1);
    // Being a static_assert, this also requires CRC16_Compute to stay usable at compile time;
    // losing constexpr breaks the build here.
    static_assert(CRC16_Compute(corva::ConstByteSpan()) == 0xFFFF);
}

TEST(Crc16, TableIsTheUsualTableOfThePolynomial)
{
    EXPECT_TRUE(CRC16_TableBuilt);
    // Building again comes before the entry checks, so they also show that a second build leaves
    // the table right.
    CRC16_BuildTable();  // harmless
    EXPECT_EQ(CRC16_Table[0], 0x0000);
    // Index 1 starts as 0x0100; seven shifts bring it to 0x8000, and the eighth shifts that bit
    // out and leaves the polynomial itself. Index 2 gets there one step sooner and is shifted once
    // more, giving 0x2042.
    EXPECT_EQ(CRC16_Table[1], 0x1021);
    EXPECT_EQ(CRC16_Table[2], 0x2042);
    EXPECT_EQ(CRC16_Table[0x80], 0x9188);
    EXPECT_EQ(CRC16_Table[0xFF], 0x1EF0);
}

TEST(Crc16, RecordCrcCoversExactly67Bytes)
{
    std::vector<uint8_t> buf(80);
    // The odd multiplier makes all 80 bytes differ, so reading from a wrong offset would not go
    // unnoticed.
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint16_t crc = CRC16_Record(buf.data());
    EXPECT_EQ(crc, ReferenceCrc(buf.data(), 67));
    buf[67] ^= 0xFF;  // beyond the record: no effect
    EXPECT_EQ(CRC16_Record(buf.data()), crc);
    // Index 66 is the last byte covered; together with index 67 above it fixes the end of the
    // range from both sides.
    buf[66] ^= 0x01;
    EXPECT_NE(CRC16_Record(buf.data()), crc);
    EXPECT_EQ(CRC16_Record(static_cast<const uint8_t*>(nullptr)), 0xFFFF);

    // As the relay-schedule editor computes it with the table directly.
    uint16_t reg = 0xFFFF;
    // The register has 16 bits, so its high byte combined with a data byte stays within 0..255 and
    // inside the table.
    for (size_t i = 0; i < 67; ++i)
        reg = static_cast<uint16_t>((reg << 8) ^ CRC16_Table[(reg >> 8) ^ buf[i]]);
    EXPECT_EQ(CRC16_Record(buf.data()), reg);
}

IXARelayRecord SampleRecord(uint8_t relay = 4)
{
    // The relay number and type are set after the pattern, which would otherwise overwrite them.
    IXARelayRecord r;
    for (size_t i = 0; i < r.bytes.size(); ++i)
        r.bytes[i] = static_cast<uint8_t>(0xA0 ^ (i * 7));
    r.SetRelayNumber(relay);
    r.SetEventType(3);
    return r;
}

const uint8_t kPassword[12] = {'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0};

TEST(RelaySavePayload, LayoutAndRoundTrip)
{
    const IXARelayRecord record = SampleRecord();
    const IXARelaySavePayload p = BuildRelaySavePayload(record, kPassword);

    // 1 leading byte + 12 password bytes + 2 CRC bytes + 67 record bytes = 82, so the record fills
    // bytes 15..81.
    EXPECT_EQ(p.bytes.size(), 82u);
    EXPECT_EQ(p.bytes[0], 0);
    EXPECT_EQ(std::memcmp(&p.bytes[1], kPassword, 12), 0);
    const uint16_t crc = ReferenceCrc(record.bytes.data(), 67);
    EXPECT_EQ(p.bytes[13], crc & 0xFF);  // low byte first
    EXPECT_EQ(p.bytes[14], crc >> 8);
    EXPECT_EQ(std::memcmp(&p.bytes[15], record.bytes.data(), 67), 0);
    EXPECT_TRUE(p.IsCrcValid());
    EXPECT_EQ(p.Record(), record);

    IXARelayRecord out;
    const RelayPayloadCheck check = VerifyRelaySavePayload(p.bytes.data(), p.bytes.size(), &out);
    EXPECT_TRUE(check.ok());
    EXPECT_EQ(check.relay, 4);
    EXPECT_EQ(check.receivedCrc, crc);
    EXPECT_EQ(check.computedCrc, crc);
    EXPECT_EQ(out, record);
}

TEST(RelaySavePayload, AnyBitFlipInCrcOrRecordIsRefused)
{
    const IXARelayRecord record = SampleRecord();
    const IXARelaySavePayload good = BuildRelaySavePayload(record, kPassword);
    // Relay 9 instead of 4 makes this differ from the payload's record, so a wrongly stored one
    // would show.
    const IXARelayRecord untouched = SampleRecord(9);
    // Bytes 13 and 14 alter the received CRC, 15..81 the computed one; a CRC catches every
    // single-bit error, so all 69 * 8 = 552 flips must fail.
    for (size_t byte = 13; byte < 82; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            IXARelaySavePayload bad = good;
            bad.bytes[byte] ^= static_cast<uint8_t>(1u << bit);
            IXARelayRecord out = untouched;
            const RelayPayloadCheck check = VerifyRelaySavePayload(bad.bytes.data(), bad.bytes.size(), &out);
            ASSERT_EQ(check.status, RelayPayloadStatus::BadCrc) << byte << ":" << bit;
            ASSERT_EQ(out, untouched) << "a refused record must not be stored";
            ASSERT_NE(check.receivedCrc, check.computedCrc);
        }
    }
}

TEST(RelaySavePayload, PasswordFieldIsNotCovered)
{
    // Bytes 0..12 lie outside the CRC, so a passing check says nothing about the password. The
    // null output also shows that a caller may verify without taking the record.
    IXARelaySavePayload p = BuildRelaySavePayload(SampleRecord(), kPassword);
    p.bytes[0] = 0x55;
    p.bytes[5] ^= 0xFF;
    EXPECT_TRUE(VerifyRelaySavePayload(p.bytes.data(), p.bytes.size(), nullptr).ok());
}

TEST(RelaySavePayload, ShortOrMissingPayloadIsRefused)
{
    const IXARelaySavePayload p = BuildRelaySavePayload(SampleRecord(), kPassword);
    IXARelayRecord out = SampleRecord(9);
    // One byte below the required 82; the null pointer after it is reported with the same status
    // even though its length is right.
    EXPECT_EQ(VerifyRelaySavePayload(p.bytes.data(), 81, &out).status, RelayPayloadStatus::TooShort);
    EXPECT_EQ(VerifyRelaySavePayload(nullptr, 82, &out).status, RelayPayloadStatus::TooShort);
    EXPECT_EQ(out, SampleRecord(9));
    // Longer is fine: only the first 82 bytes are looked at.
    std::vector<uint8_t> longer(p.bytes.begin(), p.bytes.end());
    longer.resize(120, 0xCC);
    EXPECT_TRUE(VerifyRelaySavePayload(longer.data(), longer.size(), &out).ok());
}

TEST(RelaySavePayload, RelayOutOfRangeIsRefused)
{
    // Relay numbers count from 0, so with 20 relays 19 is the last accepted and 20 the first
    // refused.
    for (uint8_t relay : {0, 19, 20, 255}) {
        const IXARelaySavePayload p = BuildRelaySavePayload(SampleRecord(relay), nullptr);
        IXARelayRecord out;
        const RelayPayloadCheck check = VerifyRelaySavePayload(p.bytes.data(), p.bytes.size(), &out, 20);
        EXPECT_EQ(check.ok(), relay < 20) << int(relay);
        if (relay >= 20) {
            EXPECT_EQ(check.status, RelayPayloadStatus::RelayOutOfRange);
            EXPECT_EQ(out, IXARelayRecord{});
        }
        // Without a relay count every relay number is accepted.
        EXPECT_TRUE(VerifyRelaySavePayload(p.bytes.data(), p.bytes.size(), nullptr).ok());
    }
}

// --- counting and comparing ---

IXARelayRecord WithFlags(uint8_t type, const std::vector<size_t>& activeFlagBytes)
{
    // Positions in activeFlagBytes are absolute record bytes, not entry numbers; entries not
    // listed stay inactive.
    IXARelayRecord r;
    r.SetRelayNumber(1);
    r.SetEventType(type);
    for (size_t at : activeFlagBytes)
        r.bytes[at] = 1;
    return r;
}

TEST(RelayEvents, CountFollowsTheEntriesOfTheType)
{
    // Type 1: flags at 3, 12, 21, 30, 39, 48, 57; type 3: 3, 16, 29, 42, 55.
    const IXARelayRecord all9 = WithFlags(1, {3, 12, 21, 30, 39, 48, 57});
    // Entries start at byte 2 with the flag as their second byte, so entry k has its flag at 3 + k
    // * size. The 65 bytes after the header hold seven entries of 9 or exactly five of 13.
    const IXARelayRecord all13 = WithFlags(3, {3, 16, 29, 42, 55});
    struct Case {
        const char* name;
        IXARelayRecord record;
        unsigned eventsPerRelay;
        int count;
    };
    // Type 2 counts as one event without any flag, type 0 as none even with flags set, and other
    // types give -1. The sparse case sets entries 1, 4 and 6, so a gap does not end the count.
    const std::vector<Case> cases = {
        {"no schedule", WithFlags(0, {3, 12}), 5, 0},
        {"single", WithFlags(2, {}), 5, 1},
        {"unknown type", WithFlags(4, {3}), 5, -1},
        {"unknown type 255", WithFlags(255, {}), 5, -1},
        {"9-byte, first n", all9, 3, 3},
        {"9-byte, n = 5", all9, 5, 5},
        {"9-byte, all that fit", all9, 7, 7},
        {"9-byte, clamped", all9, 8, 7},
        {"9-byte, clamped far", all9, 65535, 7},
        {"9-byte, sparse", WithFlags(1, {12, 39, 57}), 7, 3},
        {"9-byte, not flags", WithFlags(1, {2, 4, 11, 13}), 7, 0},
        {"13-byte, first n", all13, 2, 2},
        {"13-byte, all that fit", all13, 5, 5},
        {"13-byte, clamped", all13, 6, 5},
        {"13-byte, clamped far", all13, 65535, 5},
        {"13-byte, none asked", all13, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountRelayEvents(c.record, c.eventsPerRelay), c.count);
    }
}

TEST(RelayEvents, ReceivedCountLooksAtFiveEntries)
{
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(1, {3, 12, 21, 30, 39, 48, 57})), 5u);
    // Byte 48 is the flag of entry 5, the sixth, so only entry 1 counts.
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(1, {12, 48})), 1u);
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(3, {3, 16, 29, 42, 55})), 5u);
    // In 13-byte entries byte 12 lies inside entry 0 and is no flag.
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(3, {3, 12})), 1u);
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(2, {})), 1u);
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(0, {3})), 0u);
    // An unknown type gives 0 here, where CountRelayEvents gives -1.
    EXPECT_EQ(CountReceivedRelayEvents(WithFlags(7, {3})), 0u);
}

TEST(RelayEvents, EqualityIgnoresInactiveEntriesAndStaysInsideTheRecord)
{
    IXARelayRecord a = WithFlags(1, {3, 21});
    a.bytes[2] = 2;   // entry 0, active
    a.bytes[20] = 1;  // entry 2, active
    IXARelayRecord b = a;
    b.bytes[11] = 9;  // entry 1 is inactive: its other bytes do not matter
    b.bytes[65] = 9;  // entry 7 would start at 65: it does not fit and is never looked at
    EXPECT_TRUE(IsRelayRecordEqual(a, b, 65535));
    b.bytes[22] = 7;  // inside active entry 2
    EXPECT_FALSE(IsRelayRecordEqual(a, b, 7));
    EXPECT_TRUE(IsRelayRecordEqual(a, b, 2));  // entry 2 is beyond the first two

    IXARelayRecord c = a;
    // A flag set on one side only is a difference, although the entry is inactive on the other.
    c.bytes[12] = 1;  // entry 1's active flag
    EXPECT_FALSE(IsRelayRecordEqual(a, c, 5));
    c.SetRelayNumber(2);
    // With no entries compared, the relay number alone makes the records unequal.
    EXPECT_FALSE(IsRelayRecordEqual(a, c, 0));

    IXARelayRecord h1 = WithFlags(2, {});
    IXARelayRecord h2 = h1;
    h1.bytes[2] = 2;
    h2.bytes[2] = 1;
    EXPECT_FALSE(IsRelayRecordEqual(h1, h2, 5));
    h2.bytes[2] = 2;
    // For type 2 byte 2 is compared, but a later byte such as 40 is ignored.
    h2.bytes[40] = 3;
    EXPECT_TRUE(IsRelayRecordEqual(h1, h2, 5));
}

TEST(RelayRecord, EntryAccessStaysInsideTheRecord)
{
    IXARelayRecord r;
    EXPECT_EQ(r.Entry(9, 6).size(), 9u);   // bytes 56..64
    // Entry 7 would start at 2 + 7 * 9 = 65 and pass the last byte, 66; an entry that does not fit
    // whole comes back empty, not cut short.
    EXPECT_TRUE(r.Entry(9, 7).empty());    // would run to byte 73
    EXPECT_EQ(r.Entry(13, 4).size(), 13u); // bytes 54..66
    EXPECT_TRUE(r.Entry(13, 5).empty());
    EXPECT_FALSE(r.EntryActive(13, 1000));
}

}  // namespace
