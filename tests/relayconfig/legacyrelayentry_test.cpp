// The single relay entry: a form stored as the device reads it (name cut to 31 characters
// and terminated, the duration least significant byte first, "AM"/"PM" only in 12-hour
// form, byte 43 kept in 24-hour form) and shown back; Apply's refusals by hour form,
// minute, second and duration; the corrections of the edits while the operator types.
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "trawlmark/relays/legacyrelayentry.h"

namespace {

using relays::LegacyEntry;
using relays::LegacyEntryForm;
using relays::LegacyField;

// The name is the same for each case, and active keeps the struct's default unless a test sets it.
// The numbers are unsigned long, wider than the entry's bytes, so a case can hand StoreEntry an
// hour of 256 uncut.
LegacyEntryForm Form(unsigned long hour, unsigned long minute, unsigned long second, unsigned long duration,
                     bool twelveHour, bool pm = false)
{
    LegacyEntryForm f;
    f.name = "Bell";
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    f.duration = duration;
    f.twelveHour = twelveHour;
    f.pm = pm;
    return f;
}

TEST(LegacyRelayEntry, TwentyFourHourEntryIsStoredByteForByte)
{
    LegacyEntry entry{};
    // Filling with 0xEE tells a written byte from one left alone: the zeros expected after the
    // name, above the duration's low byte and in bytes 40 to 42 and 44 can only come from
    // StoreEntry.
    entry.fill(0xEE);
    LegacyEntryForm f = Form(14, 30, 0, 5, false);
    f.active = true;
    ASSERT_TRUE(relays::StoreEntry(f, entry));
    LegacyEntry expected{};
    expected.fill(0);
    expected[0] = 1;
    expected[1] = 'B', expected[2] = 'e', expected[3] = 'l', expected[4] = 'l';
    expected[33] = 14, expected[34] = 30, expected[35] = 0;
    expected[36] = 5;
    expected[43] = 0xEE;  // not written in 24-hour form
    EXPECT_EQ(entry, expected);

    // Reading back the same bytes makes both directions agree on the layout.
    const LegacyEntryForm shown = relays::FormOf(entry);
    EXPECT_TRUE(relays::HasStoredEntry(entry));
    EXPECT_TRUE(shown.active);
    EXPECT_EQ(shown.name, "Bell");
    EXPECT_EQ(shown.hour, 14u);
    EXPECT_EQ(shown.minute, 30u);
    EXPECT_EQ(shown.duration, 5u);
    EXPECT_FALSE(shown.twelveHour);
}

TEST(LegacyRelayEntry, TwelveHourEntryCarriesItsHalfOfTheDayAndALongDuration)
{
    LegacyEntry entry{};
    // 86398 is the longest duration the typing cases let stand, and it needs three of the four
    // duration bytes, so a wrong byte order shows.
    ASSERT_TRUE(relays::StoreEntry(Form(7, 5, 9, 86398, true, true), entry));
    EXPECT_EQ(entry[40], 1);
    // The length of 3 is needed: built from the literal alone, the string would stop at the zero
    // and hold two characters against the entry's three.
    EXPECT_EQ(std::string(entry.begin() + 42, entry.begin() + 45), std::string("PM\0", 3));
    EXPECT_EQ(entry[36], 0x7E);  // 86398 = 0x0001517E
    EXPECT_EQ(entry[37], 0x51);
    EXPECT_EQ(entry[38], 0x01);
    EXPECT_EQ(entry[39], 0x00);
    const LegacyEntryForm shown = relays::FormOf(entry);
    EXPECT_TRUE(shown.twelveHour);
    EXPECT_TRUE(shown.pm);
    EXPECT_EQ(shown.duration, 86398u);

    // The entry is reused with "PM" still in it, so pm reads back false only if the store replaces
    // the old half of the day.
    ASSERT_TRUE(relays::StoreEntry(Form(7, 5, 9, 3, true, false), entry));
    EXPECT_FALSE(relays::FormOf(entry).pm);
}

TEST(LegacyRelayEntry, FortyCharacterNameIsStoredAsItsFirst31)
{
    LegacyEntry entry{};
    // A fill other than zero proves that the terminator at byte 32 is written and not left over.
    entry.fill(0x55);
    LegacyEntryForm f = Form(1, 0, 0, 3, true);
    f.name = std::string(40, 'x');
    ASSERT_TRUE(relays::StoreEntry(f, entry));
    // The name has bytes 1 to 32, 31 characters and the terminator; the hour follows at byte 33,
    // so a longer copy would run into it.
    EXPECT_EQ(std::string(entry.begin() + 1, entry.begin() + 32), std::string(31, 'x'));
    EXPECT_EQ(entry[32], 0);
    EXPECT_EQ(relays::FormOf(entry).name, std::string(31, 'x'));
}

TEST(LegacyRelayEntry, NoDurationMeansNoStoredEntry)
{
    LegacyEntry entry{};
    // An hour alone does not make an entry: the duration in bytes 36 to 39 is still zero.
    entry[33] = 9;
    EXPECT_FALSE(relays::HasStoredEntry(entry));
}

struct RefusalCase {
    const char* name;
    LegacyEntryForm form;
    // What StoreEntry must return for the form; the bytes it leaves are not compared here.
    bool stored;
};

class LegacyRelayEntryRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LegacyRelayEntryRefusal, ApplyTakesOnlyAValidEntry)
{
    LegacyEntry entry{};
    EXPECT_EQ(relays::StoreEntry(GetParam().form, entry), GetParam().stored);
}

// Each refused form has just one value out of range, so the refusal can be pinned on it. Hours run
// from 1 to 12 or from 0 to 23 by form. 256 has a low byte of 0, a valid 24-hour hour, so the
// range must be checked before the value is narrowed to a byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyRelayEntryRefusal,
    ::testing::Values(RefusalCase{"12-hour 0 refused", Form(0, 0, 0, 5, true), false},
                      RefusalCase{"12-hour 13 refused", Form(13, 0, 0, 5, true), false},
                      RefusalCase{"12-hour 1 taken", Form(1, 0, 0, 5, true), true},
                      RefusalCase{"12-hour 12 taken", Form(12, 0, 0, 5, true), true},
                      RefusalCase{"24-hour 0 taken", Form(0, 0, 0, 5, false), true},
                      RefusalCase{"24-hour 23 taken", Form(23, 59, 59, 5, false), true},
                      RefusalCase{"24-hour 24 refused", Form(24, 0, 0, 5, false), false},
                      RefusalCase{"duration 0 refused", Form(10, 0, 0, 0, false), false},
                      RefusalCase{"minute 60 refused", Form(10, 60, 0, 5, false), false},
                      RefusalCase{"second 60 refused", Form(10, 0, 60, 5, false), false},
                      RefusalCase{"hour 256 refused, not cut to 0", Form(256, 0, 0, 5, false), false}),
    testcases::CaseName<RefusalCase>);

struct TypingCase {
    const char* name;
    LegacyField field;
    const char* typed;
    const char* shown;  // null: the text stands
};

class LegacyRelayEntryTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(LegacyRelayEntryTyping, EditKeepsOrCorrectsTheText)
{
    const TypingCase& c = GetParam();
    const auto corrected = relays::CorrectedText(c.field, c.typed);
    if (!c.shown) {
        // The message dereferences the optional only when the expectation fails, which is when it
        // holds a value.
        EXPECT_FALSE(corrected.has_value()) << *corrected;
        // Going on would compare the text with a null pointer.
        return;
    }
    ASSERT_TRUE(corrected.has_value());
    EXPECT_EQ(*corrected, c.shown);
}

// A value over the maximum is replaced by its last digit: 75 becomes 5, padded to "05" for minutes
// and seconds but left as "5" for hours and durations. The run of 24 digits is too long for a
// 64-bit integer, yet must still be corrected to its last digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyRelayEntryTyping,
    ::testing::Values(TypingCase{"minute 75 leaves 05", LegacyField::Minute, "75", "05"},
                      TypingCase{"minute 59 stands", LegacyField::Minute, "59", nullptr},
                      TypingCase{"second 60 leaves 00", LegacyField::Second, "60", "00"},
                      TypingCase{"hour 25 leaves 5", LegacyField::Hour, "25", "5"},
                      TypingCase{"hour 23 stands", LegacyField::Hour, "23", nullptr},
                      TypingCase{"empty hour stands", LegacyField::Hour, "", nullptr},
                      TypingCase{"duration 86398 stands", LegacyField::Duration, "86398", nullptr},
                      TypingCase{"duration 86399 leaves 9", LegacyField::Duration, "86399", "9"},
                      TypingCase{"a pasted run of digits leaves its last", LegacyField::Hour,
                                 "123456789012345678901234", "4"}),
    testcases::CaseName<TypingCase>);

// Up-down text is padded for any value below 10, unlike a corrected hour. The hour maximum is
// asked for by field alone, with no 12-hour variant.
TEST(LegacyRelayEntry, UpDownShowsTwoDigits)
{
    EXPECT_EQ(relays::UpDownText(7), "07");
    EXPECT_EQ(relays::UpDownText(23), "23");
    EXPECT_EQ(relays::UpDownMaximum(LegacyField::Hour), 23u);
    EXPECT_EQ(relays::UpDownMaximum(LegacyField::Second), 59u);
}

}  // namespace
