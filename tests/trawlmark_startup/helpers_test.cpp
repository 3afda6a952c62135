/*
 * Checks the shell's text helpers: PTP clock codes and identities put into words, unsigned numbers
 * as decimal text, and the copy of a string into a fixed-size field. The PTP tests run whole
 * tables of codes, including values outside them, through one comparison. The copy tests put the
 * field between guard bytes and fill it with a known letter first, so they can tell bytes written,
 * bytes left alone and writes past either end.
 */
#include "trawlmark/shell/shellhelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The code is unsigned so that a row can hold the largest 32-bit value, 4294967295.
struct Row {
    unsigned code;
    const char* text;
};

TEST(PtpTexts, ClockClassEveryRowAndUnknownCodes)
{
    const Row rows[] = {
        {6, "6, Locked to GPS, traceable time"},
        {7, "7, Previously locked to GPS"},
        {13, "13, Locked to time code, NTP, etc."},
        {14, "14, Previously locked to time code, NTP, etc."},
        {52, "52, Out of holdover spec for class 7, degradation A"},
        {58, "58, Out of holdover spec for class 14, degradation A"},
        {187, "187, Out of holdover spec for class 7, degradation B"},
        {193, "193, Out of holdover spec for class 14, degradation B"},
        {248, "248, default"},
        {255, "255, slave only"},
        // Codes without a meaning: the bare number.
        {0, "0"},
        {100, "100"},
        {249, "249"},
        {256, "256"},
        {4294967295u, "4294967295"},
    };
    // The code is added to the message because the loop has one assertion for all rows, whose line
    // alone would not tell which row failed.
    for (const auto& r : rows)
        EXPECT_EQ(PtpClockClassText(r.code).toStdString(), r.text) << r.code;
}

TEST(PtpTexts, ClockAccuracyEveryRowAndUnknownCodes)
{
    // The codes are written here in hex but appear in the text in decimal, so 0x20 gives "32".
    // Unlike the clock class, an unknown accuracy is not left as a bare number but gets ",
    // unknown" after it.
    const Row rows[] = {
        {0x20, "32, 25 nsec or better"},  {0x21, "33, 100 nsec or better"}, {0x22, "34, 250 nsec or better"},
        {0x23, "35, 1 usec or better"},   {0x24, "36, 2.5 usec or better"}, {0x25, "37, 10 usec or better"},
        {0x26, "38, 25 usec or better"},  {0x27, "39, 100 usec or better"}, {0x28, "40, 250 usec or better"},
        {0x29, "41, 1 msec or better"},   {0x2A, "42, 2.5 msec or better"}, {0x2B, "43, 10 msec or better"},
        {0x2C, "44, 25 msec or better"},  {0x2D, "45, 100 msec or better"}, {0x2E, "46, 250 msec or better"},
        {0x2F, "47, 1 sec or better"},    {0x30, "48, 10 sec or better"},
        // Just outside the table on both sides, and the "unknown" value of the standard.
        {0x1F, "31, unknown"},            {0x31, "49, unknown"},            {0xFE, "254, unknown"},
        {0, "0, unknown"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PtpClockAccuracyText(r.code).toStdString(), r.text) << r.code;
}

TEST(PtpTexts, ClockIdentityIsUpperCaseHexFirstByteFirst)
{
    const uint8_t id[8] = {0x00, 0x1D, 0xC1, 0xFF, 0xFE, 0x12, 0x34, 0x56};
    EXPECT_EQ(PtpClockIdentityText(id).toStdString(), "00-1D-C1-FF-FE-12-34-56");
    // Bytes below 0x10 keep their leading zero, so 0x0a gives "0A", and letters come out in upper
    // case.
    const uint8_t other[8] = {0xab, 0xcd, 0xef, 0x01, 0x02, 0x0a, 0xf0, 0x0f};
    EXPECT_EQ(PtpClockIdentityText(other).toStdString(), "AB-CD-EF-01-02-0A-F0-0F");
}

TEST(FormatUnsignedText, WholeRange)
{
    EXPECT_EQ(FormatUnsigned(0).toStdString(), "0");
    EXPECT_EQ(FormatUnsigned(6163).toStdString(), "6163");
    // Formatted as a signed 32-bit number, this value would come out as "-1".
    EXPECT_EQ(FormatUnsigned(0xFFFFFFFFu).toStdString(), "4294967295");
}

// The field sits between guard bytes, so that a write outside it shows.
struct GuardedField {
    std::array<char, 4> before;
    std::array<char, 8> field;
    std::array<char, 4> after;
    GuardedField()
    {
        before.fill('#');
        // The filler is not zero, so the zeros written by the copy can be told from bytes it never
        // touched.
        field.fill('x');
        after.fill('#');
    }
    bool GuardsIntact() const
    {
        for (char c : before)
            if (c != '#')
                return false;
        for (char c : after)
            if (c != '#')
                return false;
        return true;
    }
};

TEST(CopyFixedStringField, CopiesAndZeroFillsTheRestOfTheField)
{
    using namespace std::string_literals;
    struct Case {
        const char* src;
        // A std::string built with the s suffix keeps the zeros inside the literal; a plain C
        // string would end at the first one, and the padding would go unchecked.
        std::string field;  // all eight bytes afterwards
    };
    const Case cases[] = {
        {"abc", "abc\0\0\0\0\0"s},                     // three letters and five zeros
        {"", "\0\0\0\0\0\0\0\0"s},
        {"abcdefg", "abcdefg\0"s},                     // exactly fits with its terminator
        {"abcdefgh", "abcdefg\0"s},                    // one too long: cut, still terminated
        {"a much longer text than the field", "a much \0"s},
        {nullptr, "\0\0\0\0\0\0\0\0"s},
    };
    for (const auto& c : cases) {
        GuardedField g;
        // With a size of 8, at most seven characters are copied and the last byte stays for the
        // terminator: "abcdefgh" loses its h.
        CopyFixedString(g.field.data(), c.src, static_cast<int32_t>(g.field.size()));
        // A std::string must not be built from a null pointer, so the null case gets a name of its
        // own.
        const std::string name = c.src ? c.src : "(null)";
        EXPECT_TRUE(g.GuardsIntact()) << name;
        // The length is passed so that all eight bytes are compared, not just those before the
        // first zero.
        EXPECT_EQ(std::string(g.field.data(), g.field.size()), c.field) << name;
    }
}

TEST(CopyFixedStringField, FieldOfNoBytesIsLeftAlone)
{
    GuardedField g;
    CopyFixedString(g.field.data(), "abc", 0);
    // A size of zero or less leaves no room even for a terminator, so nothing is written. The
    // negative size must not be taken as a huge unsigned count.
    CopyFixedString(g.field.data(), "abc", -5);
    EXPECT_TRUE(g.GuardsIntact());
    EXPECT_EQ(g.field[0], 'x');
}

TEST(CopyFixedStringField, OneByteFieldHoldsOnlyTheTerminator)
{
    GuardedField g;
    CopyFixedString(g.field.data(), "abc", 1);
    EXPECT_EQ(g.field[0], '\0');
    // The next byte still holds the filler, which shows that the zero fill stops at the given size
    // and not at the end of the array.
    EXPECT_EQ(g.field[1], 'x');
    EXPECT_TRUE(g.GuardsIntact());
}

}  // namespace
