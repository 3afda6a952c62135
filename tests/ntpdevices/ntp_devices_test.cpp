// NTP clock and NTP server objects: what the sequences and status records hold after a
// reply, what request 3 carries, announcements, copies and comparisons.
//
// The expected conversions below are written in reply-payload offsets, independently of
// the library's own tables, so a wrong offset in either shows up.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/packets.h"
#include "corvalink/platform/event.h"
#include "corvalink/replywaiters.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Kind { Clock, Server };

// One record of one class, as a reply carries it.
struct RecordCase {
    // Ends up as the suffix of the generated test name, so it has to be unique in the table and
    // hold nothing but letters, digits and underscores.
    const char* name;
    Kind kind;
    int sequence;                              // -1: the status record of reply 0x8005
    // Leaves out the leading number byte of a sequence reply: clock_seq0 keeps 174 bytes, so its
    // shortest accepted payload is 175.
    size_t size;                               // bytes the object keeps
    // For a sequence, payload offset 0 is the number byte, so each record index is one lower: the
    // field {1, 4} of clock_seq0 lands in record bytes 0 to 3.
    std::vector<std::pair<size_t, int>> wide;  // big-endian fields: payload offset, width
    std::vector<size_t> notKept;               // payload offsets carried but not kept
};

const std::vector<RecordCase>& Cases()
{
    // Bytes in neither list must be kept unchanged. In clock_seq1 the 2-byte fields cover payload
    // 2 to 15 and 20 to 21 and the 4-byte field 16 to 19, which leaves byte 1 as a plain byte: 21
    // in total.
    static const std::vector<RecordCase> cases = {
        {"clock_status", Kind::Clock, -1, 49, {{0, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}}, {}},
        {"clock_seq0", Kind::Clock, 0, 174,
         {{1, 4}, {16, 4}, {31, 4}, {171, 4}, {5, 2}, {13, 2}, {20, 2}, {28, 2}, {101, 2}, {167, 2}, {169, 2}},
         {15, 30}},
        {"clock_seq1", Kind::Clock, 1, 21,
         {{2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {20, 2}, {16, 4}}, {}},
        {"clock_seq2", Kind::Clock, 2, 11, {{1, 2}, {7, 2}}, {}},
        {"clock_seq3", Kind::Clock, 3, 32, {}, {}},
        {"server_status", Kind::Server, -1, 183,
         {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {17, 4}, {21, 4}, {90, 2}, {92, 2}, {94, 2}, {96, 2}, {98, 2}, {100, 2}},
         {}},
        {"server_seq0", Kind::Server, 0, 8, {{1, 2}, {4, 2}, {6, 2}}, {}},
        {"server_seq1", Kind::Server, 1, 13, {{2, 4}, {7, 2}}, {9}},
        {"server_seq2", Kind::Server, 2, 32, {}, {}},
    };
    return cases;
}

// Uniform access to either class.
struct Target {
    // Owns the object that both functions below reach through a raw pointer. Moving a Target
    // leaves the heap object where it is, so they stay valid, but a copy of them must not outlive
    // it.
    std::unique_ptr<CNetAppliance> object;
    std::function<bool(corva::ConstByteSpan)> store;
    std::function<corva::ConstByteSpan()> record;
    uint16_t key = 0;
};

Target MakeTarget(const RecordCase& c)
{
    Target t;
    const int seq = c.sequence;
    // Waiters for sequence n are filed under 256 + n, so sequence 3 is waited for under 259; the
    // status reply has a key of its own.
    t.key = seq < 0 ? CV_REPLY_NTP_STATUS : static_cast<uint16_t>(256 + seq);
    if (c.kind == Kind::Clock) {
        auto* d = new CNtpDigClock(1);
        t.object.reset(d);
        if (seq < 0) {
            t.store = [d](corva::ConstByteSpan p) { return d->StoreStatus(p); };
            t.record = [d] { return corva::ConstByteSpan(d->Status); };
        } else {
            t.store = [d](corva::ConstByteSpan p) { return d->StoreConfigurationSection(p); };
            // std::as_const makes the call on a const object, so a test reads through a view it
            // cannot write to.
            t.record = [d, seq] { return std::as_const(*d).Sequence(seq); };
        }
    } else {
        auto* d = new CNtpServer(4);
        t.object.reset(d);
        if (seq < 0) {
            t.store = [d](corva::ConstByteSpan p) { return d->StoreStatus(p); };
            t.record = [d] { return corva::ConstByteSpan(d->Status); };
        } else {
            t.store = [d](corva::ConstByteSpan p) { return d->StoreConfigurationSection(p); };
            t.record = [d, seq] { return std::as_const(*d).Sequence(seq); };
        }
    }
    return t;
}

size_t PayloadStart(const RecordCase& c)
{
    // A sequence reply opens with its number and the record follows at byte 1; a status reply is
    // the record from byte 0.
    return c.sequence < 0 ? 0 : 1;
}

// A reply payload with no two neighbouring bytes alike, so that a swapped or shifted
// field cannot read back right by chance.
Bytes Payload(const RecordCase& c, size_t extra = 0)
{
    Bytes p(PayloadStart(c) + c.size + extra);
    // The bytes run 0x11, 0x36, 0x5B and so on. As 37 is odd, no value returns within 256 bytes,
    // more than the longest payload here. The bytes listed as not kept come out non-zero (byte 15
    // of clock_seq0 is 0x3C), so reading 0 there proves they were dropped.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(0x11 + i * 37);
    // Has to follow the fill, because this byte selects the sequence the reply is stored into.
    if (c.sequence >= 0)
        p[0] = static_cast<uint8_t>(c.sequence);
    return p;
}

// Finds the field that covers an offset, not just one that starts there: with {16, 4}, offset 17
// gives that field and offset 20 does not. Null means a plain byte. The pointer refers into the
// case's own list.
const std::pair<size_t, int>* FieldAt(const RecordCase& c, size_t payloadOffset)
{
    for (const auto& f : c.wide)
        if (payloadOffset >= f.first && payloadOffset < f.first + static_cast<size_t>(f.second))
            return &f;
    return nullptr;
}

// A waiter registered for `key` before the reply arrives.
struct Waiter {
    // The event is declared below but is initialised before this body runs, so it is ready to be
    // registered. EXPECT is used because the fatal ASSERT forms return from the function, which a
    // constructor does not allow.
    Waiter(CNetAppliance& d, uint16_t key) { EXPECT_EQ(AddReplyWaiter(d.ReplyWaiters[key], event), 0); }
    // Manual reset keeps the event set once signalled, so the tests can look at it after the store
    // call has returned.
    corva::Event event{corva::Event::Reset::Manual, false};
};

class NtpRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(NtpRecords, ReplyReadsBackByteForByteWithFieldsInHostOrder)
{
    const RecordCase& c = GetParam();
    Target t = MakeTarget(c);
    Waiter waiter(*t.object, t.key);
    const Bytes payload = Payload(c, 3);  // trailing bytes beyond the record are ignored
    // Fatal, since comparing the record after a refused reply would only add misleading failures.
    ASSERT_TRUE(t.store(payload));
    EXPECT_TRUE(waiter.event.IsSet());

    const corva::ConstByteSpan rec = t.record();
    // Not an equality, because a status area may be longer than the record stored in it.
    ASSERT_GE(rec.size(), c.size);
    const size_t start = PayloadStart(c);
    for (size_t j = 0; j < c.size; ++j) {
        const size_t p = start + j;
        if (std::find(c.notKept.begin(), c.notKept.end(), p) != c.notKept.end()) {
            EXPECT_EQ(rec[j], 0) << "payload byte " << p << " must not be kept";
        } else if (const auto* f = FieldAt(c, p)) {
            // The offsets inside a field are skipped, as its bytes are reversed in memory and
            // would not match one by one.
            if (p != f->first)
                continue;  // checked whole at its first byte
            // Reading the two sides in opposite byte orders proves the reversal. For clock_seq0
            // the payload holds CA EF at offset 5, the record must hold EF CA at index 4, and both
            // reads give 0xCAEF.
            if (f->second == 2)
                EXPECT_EQ(corva::le16(rec, j), corva::be16(payload, p)) << "16-bit field at payload " << p;
            else
                EXPECT_EQ(corva::le32(rec, j), corva::be32(payload, p)) << "32-bit field at payload " << p;
        } else {
            EXPECT_EQ(rec[j], payload[p]) << "payload byte " << p;
        }
    }
    // Nothing past the record is touched (the status areas are larger).
    for (size_t j = c.size; j < rec.size(); ++j)
        EXPECT_EQ(rec[j], 0) << "area byte " << j;
}

TEST_P(NtpRecords, ReplyOneByteShortChangesNothingAndWakesNobody)
{
    const RecordCase& c = GetParam();
    Target t = MakeTarget(c);
    // A copy, since the status view looks straight into the object and would follow any change
    // made by the store.
    const Bytes before(t.record().begin(), t.record().end());
    Waiter waiter(*t.object, t.key);
    Bytes payload = Payload(c);
    payload.pop_back();
    EXPECT_FALSE(t.store(payload));
    EXPECT_EQ(Bytes(t.record().begin(), t.record().end()), before);
    EXPECT_FALSE(waiter.event.IsSet());
}

// Takes sequences only: a request starts with 12 password bytes, then the sequence number at byte
// 12, then the contents from byte 13. It returns void because ASSERT needs that, and a fatal
// failure ends this call but not the caller's loop.
void CheckRoundTrip(const RecordCase& c)
{
    Target t = MakeTarget(c);
    const Bytes payload = Payload(c);
    ASSERT_TRUE(t.store(payload));

    Bytes record(CV_NTP_CONFIG_RECORD_LENGTH, 0xCC);  // stale bytes must not go out
    // The password has exactly 12 characters, so it fills its field and leaves no room for a
    // terminator.
    const size_t built = t.object->BuildConfigurationRecord(c.sequence, record, "pass-word-12");
    EXPECT_EQ(built, 13 + c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 12), "pass-word-12");
    EXPECT_EQ(record[12], c.sequence);
    for (size_t j = 0; j < c.size; ++j) {
        const size_t p = 1 + j;
        const bool kept = std::find(c.notKept.begin(), c.notKept.end(), p) == c.notKept.end();
        // Payload byte 1 goes out at record byte 13, hence the shift by 12. Bytes that were not
        // kept must go out as 0, not as the 0xCC of the buffer.
        EXPECT_EQ(record[p + 12], kept ? payload[p] : 0) << "payload byte " << p;
    }
    for (size_t i = 13 + c.size; i < record.size(); ++i)
        ASSERT_EQ(record[i], 0) << "record byte " << i;

    // And the request, read as a reply again, gives the same object contents.
    Target again = MakeTarget(c);
    // From byte 12 on, a request has the shape of a reply: the number, then the contents, 1 + size
    // bytes in all.
    Bytes asReply(record.begin() + 12, record.begin() + static_cast<std::ptrdiff_t>(13 + c.size));
    ASSERT_TRUE(again.store(asReply));
    EXPECT_TRUE(std::equal(t.record().begin(), t.record().end(), again.record().begin(), again.record().end()));
}

// googletest finds this by argument-dependent lookup and prints the case name on a failure instead
// of a dump of the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every sequence of both classes: stored, built into request 3, read back.
TEST(NtpSequences, BuiltRequestCarriesTheReplyBytesBack)
{
    for (const RecordCase& c : Cases()) {
        if (c.sequence >= 0) {
            // Failures are reported at lines inside CheckRoundTrip, which are the same for all
            // cases; the trace adds which record was being checked.
            SCOPED_TRACE(c.name);
            CheckRoundTrip(c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllRecords, NtpRecords, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

TEST(NtpDigClock, FirstFieldHeldInHostOrderTravelsBigEndian)
{
    CNtpDigClock d(1);
    // 28800 is 0x7080, and its negative in 32-bit two's complement is 0xFFFF8F80. The object holds
    // it as 80 8F FF FF, the request must carry FF FF 8F 80.
    corva::setLe32(d.Sequence0, 0, 0xFFFF8F80u);  // -28800 s
    Bytes record(CV_NTP_CONFIG_RECORD_LENGTH);
    // A null password is accepted and leaves the 12 password bytes at zero, as checked below.
    ASSERT_EQ(d.BuildConfigurationRecord(0, record, nullptr), 13u + 174u);
    EXPECT_EQ(Bytes(record.begin() + 13, record.begin() + 17), (Bytes{0xFF, 0xFF, 0x8F, 0x80}));
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 12), Bytes(12, 0));

    Bytes reply(175, 0);
    reply[0] = 0;
    std::copy(record.begin() + 13, record.begin() + 17, reply.begin() + 1);
    CNtpDigClock other(1);
    ASSERT_TRUE(other.StoreConfigurationSection(reply));
    EXPECT_EQ(corva::le32(other.Sequence0, 0), 0xFFFF8F80u);
}

TEST(NtpSequences, SequenceThreeIsAClockSequenceButNotAServerOne)
{
    // One number byte and 32 contents bytes, the full length of sequence 3, so the server's
    // refusal cannot come from a short reply.
    Bytes reply(33, 0x5A);
    reply[0] = 3;
    CNtpDigClock clock(8);
    Waiter clockWaiter(clock, 259);
    EXPECT_TRUE(clock.StoreConfigurationSection(reply));
    EXPECT_TRUE(clockWaiter.event.IsSet());
    EXPECT_TRUE(std::all_of(clock.Sequence3.begin(), clock.Sequence3.end(), [](uint8_t b) { return b == 0x5A; }));

    CNtpServer server(4);
    Waiter serverWaiter(server, 259);
    EXPECT_FALSE(server.StoreConfigurationSection(reply));
    EXPECT_FALSE(serverWaiter.event.IsSet());
    for (int n = 0; n < 3; ++n) {
        const auto seq = std::as_const(server).Sequence(n);
        EXPECT_TRUE(std::all_of(seq.begin(), seq.end(), [](uint8_t b) { return b == 0; })) << n;
    }

    // Longer than any clock sequence, so the number 4 alone is the reason for the refusal. The
    // empty payload after it has not even a number byte to read.
    Bytes four(200, 0x5A);
    four[0] = 4;
    EXPECT_FALSE(clock.StoreConfigurationSection(four));
    EXPECT_FALSE(clock.StoreConfigurationSection(Bytes{}));
}

TEST(NtpSequences, NumberWithoutSequenceFillsOnlyTheHead)
{
    CNtpDigClock clock(1);
    // Makes a fallback to sequence 0 visible: its 0x77 bytes would show up after the head, where
    // zeros are expected.
    clock.Sequence0.fill(0x77);
    CNtpServer server(4);
    // Each number lies just outside its object's range, 0 to 3 for the clock and 0 to 2 for the
    // server. The number is still written to byte 12, where -1 becomes 0xFF.
    for (auto [d, seq] : {std::pair<CNetAppliance*, int>{&clock, 4}, {&server, 3}, {&clock, -1}}) {
        Bytes record(CV_NTP_CONFIG_RECORD_LENGTH, 0xCC);
        EXPECT_EQ(d->BuildConfigurationRecord(seq, record, "pw"), 13u);
        EXPECT_EQ(record[0], 'p');
        EXPECT_EQ(record[1], 'w');
        EXPECT_EQ(record[12], static_cast<uint8_t>(seq));
        EXPECT_TRUE(std::all_of(record.begin() + 13, record.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(NtpSequences, RecordTooSmallIsNotWrittenAndLongPasswordIsCut)
{
    CNtpServer server(4);
    // Sequence 2 needs 13 + 32 = 45 bytes and gets 44. The size is checked before anything is
    // written, so not even the password may appear.
    Bytes small(13 + 31, 0xCC);  // one byte too few for sequence 2
    EXPECT_EQ(server.BuildConfigurationRecord(2, small, "pw"), 0u);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xCC; }));

    Bytes record(CV_NTP_CONFIG_RECORD_LENGTH, 0xCC);
    const char longPassword[] = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(server.BuildConfigurationRecord(0, record, longPassword), 13u + 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 12), "abcdefghijkl");
    // The byte right after the password field. An uncut password would have put its thirteenth
    // letter here in place of the sequence number.
    EXPECT_EQ(record[12], 0);
}

// A standard header and an announcement payload of the given family and device.
Bytes Header(uint32_t family, uint32_t device)
{
    Bytes h(CV_HEADER_LENGTH, 0);
    CV_StandardHeader sh;
    sh.command = 0x8001;
    sh.familyId = family;
    sh.deviceId = device;
    sh.mac = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    // EXPECT, because a function that returns a value cannot use the fatal ASSERT form.
    EXPECT_TRUE(CV_WriteStandardHeader(sh, h));
    return h;
}

Bytes Announcement()
{
    Bytes p(CV_ANNOUNCEMENT_LENGTH, 0);
    p[0] = 2;
    p[1] = 7;
    p[2] = 1;
    corva::setText(p, 135, 32, "lobby clock");
    corva::setBe32(p, 231, 0xC000020Au);
    return p;
}

TEST(NtpAnnouncement, AnotherFamilyIsRefusedAndChangesNothing)
{
    CNtpDigClock d(1);
    // Families 1 and 8 share the name "NTP Clocks", yet an object made for 1 refuses 8: the match
    // is on the number it was built with.
    EXPECT_FALSE(d.ParseAnnouncement(Header(8, 2), Announcement()));
    EXPECT_EQ(d.FamilyId, 1u);
    EXPECT_EQ(d.DeviceId, 0u);
    EXPECT_TRUE(d.DeviceName.empty());
    EXPECT_TRUE(d.ModelDescription.empty());
    EXPECT_EQ(d.MacAddress, corva::MacAddress{});

    // Too short: refused before anything is taken.
    Bytes shortPayload = Announcement();
    // The header now fits the object, which leaves the one missing payload byte as the sole cause
    // of the refusal.
    shortPayload.pop_back();
    EXPECT_FALSE(d.ParseAnnouncement(Header(1, 2), shortPayload));
    EXPECT_EQ(d.DeviceId, 0u);
}

TEST(NtpAnnouncement, OwnFamilyTakesIdsModelTextsAndBaseFields)
{
    CNtpDigClock clock(8);
    ASSERT_TRUE(clock.ParseAnnouncement(Header(8, 2), Announcement()));
    EXPECT_EQ(clock.DeviceId, 2u);
    // Both objects here get the same payload, so the differing model texts cannot be read from it
    // as text.
    EXPECT_EQ(clock.ModelDescription, "WYB26");
    EXPECT_EQ(clock.DeviceName, "lobby clock");
    EXPECT_EQ(clock.IpAddress, 0xC000020Au);
    // Taken from the header, as the announcement payload built here sets no such field.
    EXPECT_EQ(clock.GetMacAddressText(), "00:0A:0B:0C:0D:0E");

    CNtpServer server(4);
    ASSERT_TRUE(server.ParseAnnouncement(Header(4, 2), Announcement()));
    EXPECT_EQ(server.ModelName, "SVX100");
    EXPECT_EQ(server.ModelDescription, "SVX100-TC");
}

TEST(NtpObjects, FamilyNamesOfTheConstructors)
{
    EXPECT_EQ(CNtpDigClock(1).FamilyGroupName, "NTP Clocks");
    EXPECT_EQ(CNtpDigClock(8).FamilyGroupName, "NTP Clocks");
    // The two classes treat a foreign family differently: the clock keeps the number 5 and only
    // its name says unknown, while the server below replaces 8 with 0.
    CNtpDigClock odd(5);
    EXPECT_EQ(odd.FamilyId, 5u);
    EXPECT_EQ(odd.FamilyGroupName, "* UNKNOWN *");
    CNtpServer server(4);
    EXPECT_EQ(server.FamilyId, 4u);
    EXPECT_EQ(server.FamilyGroupName, "NTP Server");
    CNtpServer other(8);
    EXPECT_EQ(other.FamilyId, 0u);
    EXPECT_EQ(other.FamilyGroupName, "Unknown family");
}

TEST(NtpObjects, CopyTakesSequencesNotStatusAndEqualitySeesEveryByte)
{
    CNtpDigClock live(1);
    live.FamilyGroupName = "NTP Clocks";
    live.DeviceName = "hall";
    for (int n = 0; n < CNtpDigClock::kSequenceCount; ++n) {
        auto s = live.Sequence(n);
        // The start value differs per sequence (0, 50, 100, 150), so a copy that mixed up two
        // sequences would not compare equal.
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<uint8_t>(n * 50 + i);
    }
    live.Status.fill(0x42);

    CNtpDigClock copy(1);
    copy.CopyConfiguration(live);
    EXPECT_TRUE(copy.IsConfigurationEqual(live));
    EXPECT_FALSE(copy.IsConfigurationDifferent(live));
    EXPECT_EQ(copy.DeviceName, "hall");
    EXPECT_EQ(copy.Status, (std::array<uint8_t, CNtpDigClock::kStatusAreaSize>{}));

    // Changing the last byte catches a comparison that stops early. The second XOR restores it, so
    // each round differs from the source in one sequence only.
    for (int n = 0; n < CNtpDigClock::kSequenceCount; ++n) {
        auto s = copy.Sequence(n);
        const size_t last = s.size() - 1;
        s[last] ^= 1;
        EXPECT_FALSE(copy.IsConfigurationEqual(live)) << "sequence " << n;
        s[last] ^= 1;
    }
    // The sequences are equal again at this point, so the group name alone makes the
    // configurations differ.
    copy.FamilyGroupName = "other";
    EXPECT_TRUE(copy.IsConfigurationDifferent(live));

    CNtpServer server(4);
    server.Sequence1[12] = 9;
    CNtpServer serverCopy(4);
    serverCopy.CopyConfiguration(server);
    EXPECT_TRUE(serverCopy.IsConfigurationEqual(server));
    // Index 8 is payload byte 9, which a reply does not fill, yet equality still counts it.
    serverCopy.Sequence1[8] = 1;
    EXPECT_FALSE(serverCopy.IsConfigurationEqual(server));
}

}  // namespace
