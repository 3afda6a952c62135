// The newer platform's plain status replies 215-223: where each payload byte goes and
// which numbers are turned from big-endian into host order. Expectations are written in
// payload offsets as the replies are described, not taken from the library.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/tarnholm.h"
#include "tarnholm_fixtures.h"

namespace {

using namespace tarnholm_test;
using T = CTarnholmNetAppliance;

// The expectation tables are plain data built before any device object exists, so they name a
// record by this tag. RecordOf turns the tag into a view of the object under test. Replies 220 to
// 223 share one record, Status, while 221 also writes Gnss.
enum class Rec { S215, S216, S217, S218, Status, Gnss };

// The result is a view into `d`, not a copy, so it shows later stores and must not outlive the
// object.
corva::ConstByteSpan RecordOf(const T& d, Rec r)
{
    switch (r) {
    case Rec::S215: return d.Status215;
    case Rec::S216: return d.Status216;
    case Rec::S217: return d.Status217;
    case Rec::S218: return d.Status218;
    case Rec::Status: return d.StatusRecord;
    case Rec::Gnss: return d.GnssStatus;
    }
    // Reached only by a value outside the enumeration. The empty span has no bytes to index.
    return {};
}

// A number of `width` bytes at `payload` that must be found in host order at `at`.
struct Converted {
    size_t payload;
    int width;
    Rec rec;
    size_t at;
};
// A byte copied as it stands.
struct Plain {
    size_t payload;
    Rec rec;
    size_t at;
};
// A record byte that must be zero after the reply.
struct Zero {
    Rec rec;
    size_t at;
};

// One reply and what it must leave behind. `length` is the shortest payload the store accepts: the
// tests send exactly that many bytes, then one fewer. The low 15 bits of `code` are the waiter
// key, so 0x80D7 gives 215.
struct StatusCase {
    const char* name;
    uint16_t code;
    size_t length;
    std::vector<std::pair<size_t, uint8_t>> set;  // payload bytes forced to a value
    std::vector<Converted> converted;
    std::vector<Plain> plain;
    std::vector<Zero> zero;
};

// Reply 215 holds eight entries of 108 bytes from offset 82, which ends at 82 + 8 * 108 = 946, the
// length of the case. An entry opens with six 32-bit numbers; for k = 1 and w = 2 the offset is 82
// + 108 + 8 = 198.
std::vector<Converted> Entries215()
{
    std::vector<Converted> v;
    for (size_t k = 0; k < 8; ++k)
        for (size_t w = 0; w < 6; ++w) {
            const size_t at = 82 + 108 * k + 4 * w;
            v.push_back({at, 4, Rec::S215, at});
        }
    return v;
}

// Byte 24 of an entry is the first after its six numbers, and byte 87 is the last before the part
// that must be zero. Probing both edges catches a conversion or a clearing that runs too far.
std::vector<Plain> Plain215()
{
    std::vector<Plain> v = {{0, Rec::S215, 0}, {13, Rec::S215, 13}, {47, Rec::S215, 47}};
    for (size_t k = 0; k < 8; ++k) {
        const size_t e = 82 + 108 * k;
        v.push_back({e + 24, Rec::S215, e + 24});
        v.push_back({e + 87, Rec::S215, e + 87});
    }
    return v;
}

// Bytes 88 and 107 are the two ends of an entry's cleared tail, and 80 and 81 follow the 32-byte
// text at 48. Pattern never yields a zero, so a zero here shows that the payload byte was not
// copied.
std::vector<Zero> Zero215()
{
    std::vector<Zero> v = {{Rec::S215, 80}, {Rec::S215, 81}};
    for (size_t k = 0; k < 8; ++k) {
        v.push_back({Rec::S215, 82 + 108 * k + 88});
        v.push_back({Rec::S215, 82 + 108 * k + 107});
    }
    return v;
}

// The eight 64-bit numbers fill the end of the reply: 60 + 8 * 8 = 124, its full length.
std::vector<Converted> Converted218()
{
    std::vector<Converted> v = {{1, 2, Rec::S218, 1}, {40, 8, Rec::S218, 40}, {48, 4, Rec::S218, 48}};
    for (size_t k = 0; k < 8; ++k)
        v.push_back({60 + 8 * k, 8, Rec::S218, 60 + 8 * k});
    return v;
}

const std::vector<StatusCase>& Cases()
{
    // Replies 215 to 218 keep their payload offsets in their own records. The others move: 220
    // puts payload 0 to 55 at record offset 11 and 56 to 66 at 92, but 67 goes back to 90. Reply
    // 221 starts at 165, and its byte 23 lands twice, at 188 and as byte 0 of the GNSS record.
    // Reply 222 scatters its tail, for example 38 to 507 and 35 to 508, and 223 starts at 645. The
    // zero rows probe gaps and the edges of cleared ranges.
    static const std::vector<StatusCase> cases = {
        {"s215", 0x80D7, 946, {}, Entries215(), Plain215(), Zero215()},
        {"s216", 0x80D8, 27, {},
         {{0, 2, Rec::S216, 0}, {2, 8, Rec::S216, 2}, {10, 8, Rec::S216, 10}},
         {{18, Rec::S216, 18}, {19, Rec::S216, 19}, {26, Rec::S216, 26}},
         {}},
        {"s217", 0x80D9, 129, {},
         {{3, 4, Rec::S217, 3}, {8, 4, Rec::S217, 8}, {15, 4, Rec::S217, 15}, {120, 4, Rec::S217, 120},
          {125, 4, Rec::S217, 125}, {12, 2, Rec::S217, 12}},
         {{0, Rec::S217, 0}, {1, Rec::S217, 1}, {2, Rec::S217, 2}, {7, Rec::S217, 7}, {14, Rec::S217, 14},
          {19, Rec::S217, 19}, {21, Rec::S217, 21}, {22, Rec::S217, 22}, {85, Rec::S217, 85},
          {86, Rec::S217, 86}, {87, Rec::S217, 87}, {118, Rec::S217, 118}, {119, Rec::S217, 119},
          {124, Rec::S217, 124}},
         {}},
        {"s218", 0x80DA, 124, {}, Converted218(),
         {{0, Rec::S218, 0}, {3, Rec::S218, 3}, {4, Rec::S218, 4}, {39, Rec::S218, 39}, {52, Rec::S218, 52},
          {59, Rec::S218, 59}},
         {}},
        {"s220", 0x80DC, 68, {},
         {{0, 2, Rec::Status, 11}, {8, 2, Rec::Status, 19}, {11, 2, Rec::Status, 22}, {19, 2, Rec::Status, 30},
          {22, 2, Rec::Status, 33}, {30, 2, Rec::Status, 41}, {33, 2, Rec::Status, 44}, {41, 2, Rec::Status, 52}},
         {{2, Rec::Status, 13}, {55, Rec::Status, 66}, {56, Rec::Status, 92}, {63, Rec::Status, 99},
          {64, Rec::Status, 100}, {65, Rec::Status, 101}, {66, Rec::Status, 102}, {67, Rec::Status, 90}},
         {{Rec::Status, 67}, {Rec::Status, 89}, {Rec::Status, 91}, {Rec::Status, 103}, {Rec::Status, 107}}},
        {"s221_gnss", 0x80DD, 359, {{23, 10}},
         {{1, 2, Rec::Status, 166}, {9, 2, Rec::Status, 174}, {12, 2, Rec::Status, 177}, {20, 2, Rec::Status, 185},
          {333, 2, Rec::Gnss, 310}, {335, 4, Rec::Gnss, 312}, {339, 4, Rec::Gnss, 316}},
         {{0, Rec::Status, 165}, {23, Rec::Status, 188}, {23, Rec::Gnss, 0}, {24, Rec::Gnss, 1},
          {327, Rec::Gnss, 304}, {329, Rec::Gnss, 306}, {358, Rec::Gnss, 335}},
         {{Rec::Gnss, 305}, {Rec::Gnss, 336}, {Rec::Gnss, 454}, {Rec::Status, 189}, {Rec::Status, 418}}},
        {"s222", 0x80DE, 39, {},
         {{1, 2, Rec::Status, 485}, {9, 2, Rec::Status, 493}, {12, 2, Rec::Status, 496}, {20, 2, Rec::Status, 504}},
         {{0, Rec::Status, 483}, {3, Rec::Status, 487}, {22, Rec::Status, 506}, {38, Rec::Status, 507},
          {35, Rec::Status, 508}, {31, Rec::Status, 509}, {33, Rec::Status, 510}, {32, Rec::Status, 511},
          {36, Rec::Status, 512}, {37, Rec::Status, 513}, {23, Rec::Status, 515}, {30, Rec::Status, 522},
          {34, Rec::Status, 525}},
         {{Rec::Status, 484}, {Rec::Status, 514}, {Rec::Status, 523}, {Rec::Status, 524}, {Rec::Status, 526},
          {Rec::Status, 594}}},
        {"s223", 0x80DF, 118, {},
         {{2, 4, Rec::Status, 647}, {9, 4, Rec::Status, 654}, {23, 4, Rec::Status, 668}, {27, 4, Rec::Status, 672},
          {31, 4, Rec::Status, 676}, {13, 2, Rec::Status, 658}, {21, 2, Rec::Status, 666}},
         {{0, Rec::Status, 645}, {1, Rec::Status, 646}, {8, Rec::Status, 653}, {117, Rec::Status, 762}},
         {{Rec::Status, 763}, {Rec::Status, 769}}},
    };
    return cases;
}

// Reads the number as it was sent. A width other than 2 or 4 is taken as 8, so the tables may use
// just these three.
uint64_t Be(const Bytes& p, size_t at, int width)
{
    return width == 2 ? corva::be16(p, at) : width == 4 ? corva::be32(p, at) : corva::be64(p, at);
}

// Host order here means little-endian: payload bytes 12 34 (hex) read as 0x1234 by Be must be
// stored as 34 12 for both functions to agree.
uint64_t Host(corva::ConstByteSpan r, size_t at, int width)
{
    return width == 2 ? corva::le16(r, at) : width == 4 ? corva::le32(r, at) : corva::le64(r, at);
}

// The length is passed apart from the case so that the short-payload test gets the same bytes
// minus the last. The seed is the low byte of the code, which gives the replies different
// patterns.
Bytes PayloadOf(const StatusCase& c, size_t length)
{
    Bytes p = Pattern(length, static_cast<uint8_t>(c.code));
    // Forced values go in after the pattern, since a type byte such as byte 23 of reply 221
    // decides how the rest is treated. Positions beyond a shortened payload are skipped.
    for (const auto& [at, value] : c.set)
        if (at < p.size())
            p[at] = value;
    return p;
}

// An object whose records hold a non-zero filler, so that clearing shows.
void Prefill(T& d)
{
    // RecordOf hands out read-only views. Casting the const away is allowed because `d` itself is
    // not const. Status219 is not in the enumeration, so its own test fills it.
    for (Rec r : {Rec::S215, Rec::S216, Rec::S217, Rec::S218}) {
        auto span = RecordOf(d, r);
        std::fill(const_cast<uint8_t*>(span.data()), const_cast<uint8_t*>(span.data()) + span.size(), uint8_t{0xEE});
    }
    d.StatusRecord.fill(0xEE);
    d.GnssStatus.fill(0xEE);
}

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the structure's bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Carries no state: a test body builds its own object, so the cases cannot affect one another.
class TarnholmStatus : public ::testing::TestWithParam<StatusCase> {};

// Prefills the records, registers a waiter, stores the reply through the general entry point and
// compares the records with the payload. The header is empty, which these replies accept because
// they are not encrypted.
TEST_P(TarnholmStatus, FieldsLandWhereTheyBelongInHostOrder)
{
    const StatusCase& c = GetParam();
    T d(2072);
    Prefill(d);
    const uint16_t key = static_cast<uint16_t>(c.code & 0x7FFF);
    // The waiter has to be in place before the store, as a reply wakes those already registered
    // for its key.
    Waiter waiter(d, key);
    const Bytes p = PayloadOf(c, c.length);
    // An assertion rather than an expectation: after a refused reply the comparisons below would
    // only report filler bytes.
    ASSERT_EQ(d.StoreTarnholmReply(c.code, {}, p), TZK_STORE_OK);
    EXPECT_TRUE(waiter.Woken());
    for (const Converted& f : c.converted)
        EXPECT_EQ(Host(RecordOf(d, f.rec), f.at, f.width), Be(p, f.payload, f.width))
            << f.width * 8 << "-bit field at payload " << f.payload;
    for (const Plain& b : c.plain)
        EXPECT_EQ(RecordOf(d, b.rec)[b.at], p[b.payload]) << "payload byte " << b.payload;
    for (const Zero& z : c.zero)
        EXPECT_EQ(RecordOf(d, z.rec)[z.at], 0) << "record byte " << z.at;
}

// The length check must come before the first write and before the wake-up. The copies are taken
// after the prefill, so a partial store or an early clearing would differ from 0xEE.
TEST_P(TarnholmStatus, OneByteShortChangesNothingAndWakesNobody)
{
    const StatusCase& c = GetParam();
    T d(2072);
    Prefill(d);
    const Bytes status(d.StatusRecord.begin(), d.StatusRecord.end());
    const Bytes gnss(d.GnssStatus.begin(), d.GnssStatus.end());
    const Bytes s215(d.Status215.begin(), d.Status215.end());
    const Bytes s217(d.Status217.begin(), d.Status217.end());
    Waiter waiter(d, static_cast<uint16_t>(c.code & 0x7FFF));
    const Bytes p = PayloadOf(c, c.length - 1);
    // Calls the status store directly, so the result comes from its own length check and not from
    // the dispatch in front of it.
    EXPECT_EQ(d.StoreTarnholmStatus(c.code, p), TZK_STORE_TOO_SHORT);
    EXPECT_FALSE(waiter.Woken());
    EXPECT_EQ(Bytes(d.StatusRecord.begin(), d.StatusRecord.end()), status);
    EXPECT_EQ(Bytes(d.GnssStatus.begin(), d.GnssStatus.end()), gnss);
    EXPECT_EQ(Bytes(d.Status215.begin(), d.Status215.end()), s215);
    EXPECT_EQ(Bytes(d.Status217.begin(), d.Status217.end()), s217);
}

// The case name becomes the suffix of the test name, so it must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Replies, TarnholmStatus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StatusCase>& p) { return std::string(p.param.name); });

TEST(TarnholmStatusTexts, TextsStopAtTheirZeroAndFillTheirField)
{
    T d(2072);
    Bytes p = Pattern(946);
    // The eight characters take 48 to 55 and the terminator is at 56. The stray byte at 57 must
    // not reach the record, where 56 to 79 are expected to be zero.
    corva::setText(p, 48, 32, "eth-main");
    p[57] = 'Z';  // after the terminator: not part of the text
    ASSERT_EQ(d.StoreTarnholmStatus(0x80D7, p), TZK_STORE_OK);
    EXPECT_EQ(corva::text(d.Status215, 48, 32), "eth-main");
    EXPECT_TRUE(std::all_of(d.Status215.begin() + 56, d.Status215.begin() + 80, [](uint8_t b) { return b == 0; }));

    // A text of the full 32 characters leaves no room for a terminator in the field. Record byte
    // 80 must then be zero although the payload byte there is not.
    const std::string full(32, 'N');
    corva::setText(p, 48, 32, full);
    ASSERT_EQ(d.StoreTarnholmStatus(0x80D7, p), TZK_STORE_OK);
    EXPECT_EQ(corva::text(d.Status215, 48, 32), full);
    EXPECT_EQ(d.Status215[80], 0);

    Bytes q = Pattern(129);
    // This field spans 22 to 85, with the terminator at 37. Byte 40 lies behind it and must be
    // cleared, while byte 86 is the first past the field and must be copied.
    corva::setText(q, 22, 64, "ntp.example.org");
    q[40] = 'Q';
    ASSERT_EQ(d.StoreTarnholmStatus(0x80D9, q), TZK_STORE_OK);
    EXPECT_EQ(corva::text(d.Status217, 22, 64), "ntp.example.org");
    EXPECT_EQ(d.Status217[40], 0);
    EXPECT_EQ(d.Status217[86], q[86]);
}

// Four entries of seven bytes start at 0, 7, 14 and 21, led by their kind. Kinds 2 and 3 keep all
// seven bytes in the order received, kind 5 keeps one byte after the kind, and kind 9 keeps the
// kind alone. The rest must be zeroed, which the 0xEE filler makes visible.
TEST(TarnholmStatus219, EntriesKeepWhatTheirKindCarries)
{
    T d(2072);
    d.Status219.fill(0xEE);
    Bytes p = Pattern(28);
    p[0] = 2;   // address and port
    p[7] = 5;   // one byte
    p[14] = 9;  // nothing more
    p[21] = 3;
    ASSERT_EQ(d.StoreTarnholmStatus(0x80DB, p), TZK_STORE_OK);
    const auto& r = d.Status219;
    EXPECT_TRUE(std::equal(r.begin(), r.begin() + 7, p.begin()));
    EXPECT_EQ(r[7], 5);
    EXPECT_EQ(r[8], p[8]);
    EXPECT_TRUE(std::all_of(r.begin() + 9, r.begin() + 14, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(r[14], 9);
    EXPECT_TRUE(std::all_of(r.begin() + 15, r.begin() + 21, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(r.begin() + 21, r.end(), p.begin() + 21));
}

TEST(TarnholmStatus221, WithoutAUbloxReceiverTheGnssBlockIsClearedAndStaysEmpty)
{
    T d(2072);
    d.GnssStatus.fill(0xEE);
    d.StatusRecord.fill(0xEE);
    // With a receiver type other than 10, the 24 bytes up to and including the type are enough;
    // with type 10 the reply needs 359.
    Bytes p = Pattern(24);
    p[23] = 8;
    ASSERT_EQ(d.StoreTarnholmStatus(0x80DD, p), TZK_STORE_OK);
    EXPECT_TRUE(std::all_of(d.GnssStatus.begin(), d.GnssStatus.end(), [](uint8_t b) { return b == 0; }));
    // Payload byte 23 goes to 165 + 23 = 188, the byte whose value GnssReceiverType must report.
    EXPECT_EQ(d.StatusRecord[188], 8);
    EXPECT_EQ(d.GnssReceiverType(), 8);
    EXPECT_EQ(d.StatusRecord[164], 0xEE);  // outside the cleared range
    EXPECT_EQ(d.StatusRecord[419], 0xEE);
    // Byte 300 lies inside the range 165 to 418, which the reply clears beyond the bytes it fills.
    EXPECT_EQ(d.StatusRecord[300], 0);

    // A u-blox report that stops short of its GNSS part is dropped whole.
    Bytes cut = Pattern(358);
    // Type 10 asks for the long form, so 358 bytes are one too few. The type stored before, 8,
    // must survive.
    cut[23] = 10;
    EXPECT_EQ(d.StoreTarnholmStatus(0x80DD, cut), TZK_STORE_TOO_SHORT);
    EXPECT_EQ(d.StatusRecord[188], 8);
}

TEST(TarnholmStatusCodes, OnlyTheStatusCodesAreStatus)
{
    T d(2072);
    // Longer than the longest status reply, 946 bytes, so the refusal can only come from the code.
    // The two codes are 214 and 224, the direct neighbours of the range 215 to 223.
    const Bytes p = Pattern(1000);
    EXPECT_EQ(d.StoreTarnholmStatus(0x80D6, p), TZK_STORE_NOT_HANDLED);
    EXPECT_EQ(d.StoreTarnholmStatus(0x80E0, p), TZK_STORE_NOT_HANDLED);
}

}  // namespace
