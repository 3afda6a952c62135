/*
 * Checks the helpers that read and write integers, texts, MAC addresses and raw ranges at an
 * offset in a byte record. Plain reads give zero or an empty result when the field does not fit,
 * the try forms give an empty optional, and setters return false and leave the record alone.
 * Offsets near the top of size_t are included because adding a width to them wraps. The tests
 * share just the constant record and otherwise work on local buffers.
 */
#include "corvalink/bytefields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace corva;

namespace {

// Byte i holds i + 1, so an expected value shows directly which offsets were read and in which
// order.
const std::vector<uint8_t> kRecord = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

struct ReadCase {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing; they widen each result
    // to 64 bits so that one table serves all widths.
    uint64_t (*read)(ConstByteSpan, size_t);
    size_t offset;
    uint64_t expected;
};

const ReadCase kReads[] = {
    {"u8", [](ConstByteSpan r, size_t o) -> uint64_t { return u8(r, o); }, 9, 0x0A},
    {"be16", [](ConstByteSpan r, size_t o) -> uint64_t { return be16(r, o); }, 0, 0x0102},
    {"le16", [](ConstByteSpan r, size_t o) -> uint64_t { return le16(r, o); }, 0, 0x0201},
    {"be16 last", [](ConstByteSpan r, size_t o) -> uint64_t { return be16(r, o); }, 8, 0x090A},
    {"be32", [](ConstByteSpan r, size_t o) -> uint64_t { return be32(r, o); }, 1, 0x02030405},
    {"le32", [](ConstByteSpan r, size_t o) -> uint64_t { return le32(r, o); }, 1, 0x05040302},
    {"le32 last", [](ConstByteSpan r, size_t o) -> uint64_t { return le32(r, o); }, 6, 0x0A090807},
    {"be64", [](ConstByteSpan r, size_t o) -> uint64_t { return be64(r, o); }, 2, 0x030405060708090Aull},
    {"le64", [](ConstByteSpan r, size_t o) -> uint64_t { return le64(r, o); }, 0, 0x0807060504030201ull},
};

TEST(ByteFields, ReadsEachWidthInItsByteOrder)
{
    for (const auto& c : kReads)
        EXPECT_EQ(c.read(kRecord, c.offset), c.expected) << c.what;
}

TEST(ByteFields, ReadPastTheEndYieldsZeroAndTheCheckedFormTellsIt)
{
    const ConstByteSpan r(kRecord);
    // With a width of 2, huge - 1 + 2 wraps to 0, so a bounds check written as offset + width <=
    // size would let it through.
    const size_t huge = std::numeric_limits<size_t>::max();
    // One byte short, just past the end, and offsets that would wrap around.
    for (size_t off : {size_t{9}, size_t{10}, huge, huge - 1}) {
        EXPECT_EQ(be16(r, off), 0u) << off;
        EXPECT_FALSE(tryBe16(r, off)) << off;
        EXPECT_FALSE(tryLe16(r, off)) << off;
    }
    for (size_t off : {size_t{7}, size_t{10}, huge - 2}) {
        EXPECT_EQ(le32(r, off), 0u) << off;
        EXPECT_FALSE(tryLe32(r, off)) << off;
        EXPECT_FALSE(tryBe32(r, off)) << off;
    }
    EXPECT_EQ(be64(r, 3), 0u);
    EXPECT_FALSE(tryLe64(r, 3));
    EXPECT_EQ(u8(r, 10), 0u);
    EXPECT_FALSE(tryU8(r, 10));
    EXPECT_FALSE(tryU8(ConstByteSpan{}, 0));
    // A field that is 0 is told apart from one that is missing.
    const std::vector<uint8_t> zeros(4, 0);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(tryBe32(zeros, 0));
    EXPECT_EQ(*tryBe32(zeros, 0), 0u);
}

TEST(ByteFields, SettersWriteTheirByteOrderAndNothingWhenOutOfRange)
{
    std::vector<uint8_t> b(12, 0xEE);
    EXPECT_TRUE(setBe16(b, 0, 0x1234));
    EXPECT_TRUE(setLe16(b, 2, 0x1234));
    EXPECT_TRUE(setBe32(b, 4, 0xA1B2C3D4));
    EXPECT_TRUE(setLe32(b, 8, 0xA1B2C3D4));
    EXPECT_EQ(b, (std::vector<uint8_t>{0x12, 0x34, 0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4, 0xD4, 0xC3, 0xB2, 0xA1}));

    std::vector<uint8_t> c(10, 0xEE);
    EXPECT_TRUE(setBe64(c, 0, 0x0102030405060708ull));
    EXPECT_TRUE(setU8(c, 9, 0x99));
    // Byte 8 lies between the two writes and must still hold its 0xEE filler.
    EXPECT_EQ(c, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0x99}));
    EXPECT_TRUE(setLe64(c, 2, 0x0102030405060708ull));
    EXPECT_EQ(c, (std::vector<uint8_t>{1, 2, 8, 7, 6, 5, 4, 3, 2, 1}));

    const std::vector<uint8_t> before = c;
    const size_t huge = std::numeric_limits<size_t>::max();
    EXPECT_FALSE(setBe16(c, 9, 0xFFFF));   // would overlap the end by one byte
    EXPECT_FALSE(setLe32(c, 7, 0xFFFFFFFF));
    EXPECT_FALSE(setBe64(c, 3, ~0ull));
    EXPECT_FALSE(setU8(c, 10, 0xFF));
    EXPECT_FALSE(setBe32(c, huge - 1, 0xFFFFFFFF));
    // Bytes 5 to 10 of a 10-byte record: a range that only partly fits is refused whole, not
    // cleared up to the end.
    EXPECT_FALSE(setZero(c, 5, 6));
    EXPECT_FALSE(setText(c, 8, 3, "abc"));
    EXPECT_EQ(c, before) << "an out-of-range write changed the record";
}

TEST(ByteFields, TextFieldsStopAtNulOrWidthAndWritesPadWithZeros)
{
    std::vector<uint8_t> b(32, 'Z');
    // A 30-character text in a 24-byte field: its first 24 characters, no terminator.
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    ASSERT_TRUE(setText(b, 4, 24, thirty));
    // The field covers bytes 4 to 27, so the Z on each side shows that the write stayed within its
    // width.
    EXPECT_EQ(b[3], 'Z');
    EXPECT_EQ(b[28], 'Z');
    EXPECT_EQ(text(b, 4, 24), thirty.substr(0, 24));

    // A shorter text clears what the longer one left.
    ASSERT_TRUE(setText(b, 4, 24, "hi"));
    EXPECT_EQ(text(b, 4, 24), "hi");
    for (size_t i = 6; i < 28; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[28], 'Z');

    // High bytes are kept as they are.
    ASSERT_TRUE(setText(b, 0, 4, "\xE9t\xE9"));
    EXPECT_EQ(text(b, 0, 4), "\xE9t\xE9");

    // A field that does not fit is no text at all.
    EXPECT_EQ(text(b, 20, 13), "");
    // 20 + 13 is 33, one more than the 32 bytes there are. The field at 6 fits and starts with a
    // zero, so it is present but empty.
    EXPECT_FALSE(tryText(b, 20, 13));
    ASSERT_TRUE(tryText(b, 6, 2));
    EXPECT_EQ(*tryText(b, 6, 2), "");
}

TEST(ByteFields, MacAndRawRanges)
{
    std::vector<uint8_t> b(10, 0);
    const MacAddress m{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    ASSERT_TRUE(setMac(b, 4, m));
    EXPECT_EQ(mac(b, 4), m);
    EXPECT_FALSE(setMac(b, 5, m));
    // Bytes 5 to 9 are non-zero by now, so an all-zero result shows that no partial address was
    // returned.
    EXPECT_EQ(mac(b, 5), MacAddress{});
    EXPECT_FALSE(tryMac(b, 5));

    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(getBytes(b, 8, out, 4));
    // A failed read clears the destination; it does not leave the old 1, 2, 3, 4 in place.
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    EXPECT_TRUE(getBytes(b, 4, out, 4));
    EXPECT_EQ(out[1], 0x1B);
    // A range that runs over the end gives an empty span, not the two bytes that remain.
    EXPECT_EQ(subBytes(b, 8, 3).size(), 0u);
    EXPECT_EQ(subBytes(b, 8, 2).size(), 2u);
}

}  // namespace
