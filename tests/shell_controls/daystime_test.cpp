// The date-time edit's mask (formatting, parsing, typing, arrow keys, what a paste may
// leave) and the conversion of device seconds into a calendar date.
#include "trawlmark/shell/controls/daystimemask.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using shellctl::DateTimeFields;
using shellctl::DaysTimeMask;
using shellctl::DaysTimeValue;

// Arguments follow the member order of DaysTimeValue, with the day of the year between the year
// and the hour. The cases pass 0 for fields their mask does not show.
DaysTimeValue Value(int month, int day, int year, int dayOfYear, int hour, int minute, int second, int ms)
{
    return {month, day, year, dayOfYear, hour, minute, second, ms};
}

struct FormatCase {
    const char* name;
    const char* mask;
    DaysTimeValue value;
    const char* text;
};

class MaskFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MaskFormat, ClampsEveryFieldToItsRange)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(DaysTimeMask(c.mask).FormatText(&c.value), c.text);
}

// 400 becomes 366, hour 25 becomes 23, minute -3 becomes 0 and 1234 ms become 999. February
// follows the Gregorian rule: 1900 divides by 100 but not by 400, so day 30 drops to 28, while
// 2000 allows 29. A month of 0 is shown as 01. Tenths drop the rest instead of rounding: 789 ms
// give 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskFormat,
    ::testing::Values(
        FormatCase{"out_of_range_time", shellctl::kDefaultDaysTimeMask, Value(0, 0, 0, 400, 25, -3, 7, 1234),
                   "366 23:00:07.999"},
        FormatCase{"february_1900_has_28_days", "MM / DD / YYYY", Value(2, 30, 1900, 0, 0, 0, 0, 0),
                   "02 / 28 / 1970"},
        FormatCase{"february_2000_has_29_days", "MM / DD / YYYY", Value(2, 30, 2000, 0, 0, 0, 0, 0),
                   "02 / 29 / 2000"},
        FormatCase{"day_without_month_clamps_to_31", "MM / DD / YYYY", Value(0, 40, 2020, 0, 0, 0, 0, 0),
                   "01 / 31 / 2020"},
        FormatCase{"year_above_2105", "MM-DD-YYYY / hh : mm : ss . xxx", Value(12, 31, 3000, 0, 23, 59, 59, 5),
                   "12-31-2105 / 23 : 59 : 59 . 005"},
        FormatCase{"tenths_of_milliseconds", "JJJ / hh : mm : ss . t", Value(0, 0, 0, 5, 1, 2, 3, 789),
                   "005 / 01 : 02 : 03 . 7"}),
    testcases::CaseName<FormatCase>);

TEST(MaskFormat, NullValueLeavesOnlyTheSeparators)
{
    // Blank fields keep their width, so the text has 16 characters like a filled one and the caret
    // positions stay the same.
    EXPECT_EQ(DaysTimeMask().FormatText(nullptr), "      :  :  .   ");
    EXPECT_EQ(DaysTimeMask("MM / DD / YYYY").FormatText(nullptr), "   /    /     ");
}

TEST(MaskParse, ReadsFieldsFromTheRightAndStopsAtAForeignCharacter)
{
    const DaysTimeMask mask;
    DaysTimeValue v;
    ASSERT_TRUE(mask.ParseText("123 04:05:06.789", v));
    EXPECT_EQ(v, Value(0, 0, 0, 123, 4, 5, 6, 789));
    ASSERT_TRUE(mask.ParseText(" 12 04:05:06.789", v));
    EXPECT_EQ(v.dayOfYear, 12) << "a blank takes a place but adds nothing";
    ASSERT_TRUE(mask.ParseText("123 x4:05:06.789", v));
    // v still held hour 4 from the parse before; the zeros show that ParseText starts afresh.
    EXPECT_EQ(v, Value(0, 0, 0, 123, 0, 0, 0, 0)) << "the hour and every later field stay 0";
    ASSERT_TRUE(mask.ParseText("123 04", v));
    EXPECT_EQ(v, Value(0, 0, 0, 123, 4, 0, 0, 0)) << "a short text ends the reading";

    DaysTimeValue date;
    ASSERT_TRUE(DaysTimeMask("DD / MM / YYYY").ParseText("31 / 02 / 2000", date));
    // The day is limited by the month known at that moment. With the month still 0 the limit is 0,
    // so 31 becomes 0.
    EXPECT_EQ(date.day, 0) << "a day read before its month has no month length to fit";
    ASSERT_TRUE(DaysTimeMask("MM / DD / YYYY").ParseText("02 / 31 / 2001", date));
    EXPECT_EQ(date.day, 29) << "the year is not read yet, and year 0 is a leap year";
    EXPECT_EQ(date.year, 2001);
}

TEST(MaskParse, TextWithOtherSeparatorsIsRefusedNotThrown)
{
    const DaysTimeMask mask;
    DaysTimeValue v;
    // A foreign character inside a field only ends the reading, but a wrong separator also makes
    // the call return false.
    EXPECT_FALSE(mask.ParseText("123-04:05:06.789", v));
    EXPECT_EQ(v.dayOfYear, 123) << "what was read before the separator stays";
    EXPECT_EQ(v.hour, 0);
}

struct PasteCase {
    const char* name;
    const char* text;
    bool follows;
};

class MaskPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(MaskPaste, OnlyTextTheMaskCouldShowIsKept)
{
    // The shape is judged, not the values: 999 99:99:99.999 passes although FormatText would clamp
    // it. The length has to match too, so 15 or 17 characters fail against the mask's 16.
    EXPECT_EQ(DaysTimeMask().FollowsMask(GetParam().text), GetParam().follows);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskPaste,
                         ::testing::Values(PasteCase{"formatted", "123 04:05:06.789", true},
                                           PasteCase{"blank_fields", "      :  :  .   ", true},
                                           PasteCase{"out_of_range_digits", "999 99:99:99.999", true},
                                           PasteCase{"cut_shortens_it", "123 04:0:06.789", false},
                                           PasteCase{"pasted_word", "12hello:05:06.789", false},
                                           PasteCase{"separator_overwritten", "123 04:05:06:789", false},
                                           PasteCase{"appended", "123 04:05:06.7890", false},
                                           PasteCase{"empty", "", false}),
                         testcases::CaseName<PasteCase>);

TEST(MaskPaste, CompleteOnlyWithADigitInEveryField)
{
    const DaysTimeMask mask("hh : mm : ss");
    EXPECT_TRUE(mask.IsComplete("01 : 02 : 03"));
    // One blank in the tens place is enough to fail here, although FollowsMask accepts blank
    // fields.
    EXPECT_FALSE(mask.IsComplete("01 : 02 :  3"));
    EXPECT_FALSE(mask.IsComplete(mask.FormatText(nullptr)));
    EXPECT_FALSE(mask.IsComplete("01 : 02 - 03"));
}

TEST(MaskTyping, DigitOvertypesMovesOnAndAnOutOfRangeOneIsRefused)
{
    const DaysTimeMask mask;
    // The arguments are the text, the caret, the start and length of the selection, and the key.
    // The day of the year ends at 366, so no value begins with 7; text and caret stay as they were
    // and the refusal carries the message.
    DaysTimeMask::Edit e = mask.TypeChar("123 04:05:06.789", 0, 0, 0, '7');
    EXPECT_EQ(e.text, "123 04:05:06.789") << "no day of the year starts with 7: refused, not set as 366";
    EXPECT_EQ(e.caret, 0);
    EXPECT_FALSE(e.valueSet);
    EXPECT_EQ(e.refusal, "The day of the year must be in the range of 0-366.");

    e = mask.TypeChar("366 04:05:06.789", 1, 1, 0, '6');
    EXPECT_EQ(e.text, "366 04:05:06.789") << "the digit already shown changes nothing";
    EXPECT_EQ(e.caret, 2);
    EXPECT_FALSE(e.valueSet) << "nothing is reported";
    EXPECT_TRUE(e.refusal.empty());

    e = mask.TypeChar("123 04:05:06.789", 2, 2, 0, '9');
    EXPECT_EQ(e.caret, 4) << "over the blank to the hour";
    e = mask.TypeChar("123 04:05:06.789", 15, 15, 0, '1');
    EXPECT_EQ(e.text, "123 04:05:06.781");
    EXPECT_EQ(e.caret, 16) << "after the last position";
}

// Which fields a key acted on, for the owner that keeps what nobody touched: a digit typed
// into a field (also the one it shows), the fields a selection typed over clears, a field
// stepped; never a refused digit, Backspace or a key that only moves the caret.
TEST(MaskTyping, KeysTellTheFieldsTheyActedOn)
{
    const DaysTimeMask mask;
    // The selection covers positions 4 to 8, "04:05", so both hour and minute are named. The digit
    // typed on the separator at 3 counts for the hour after it.
    const struct {
        const char* name;
        DaysTimeMask::Edit edit;
        const char* fields;
    } cases[] = {
        {"digit shown", mask.TypeChar("366 04:05:06.789", 1, 1, 0, '6'), "J"},
        {"digit on a separator", mask.TypeChar("123 04:05:06.789", 3, 3, 0, '1'), "h"},
        {"selection", mask.TypeChar("123 04:05:06.789", 4, 4, 5, '0'), "hm"},
        {"refused", mask.TypeChar("123 04:05:06.789", 0, 0, 0, '7'), ""},
        {"backspace", mask.TypeChar("123 04:05:06.789", 5, 5, 0, '\b'), ""},
        {"letter", mask.TypeChar("123 04:05:06.789", 5, 5, 0, 'a'), ""},
        {"step", mask.StepField("123 04:05:06.789", 8, +1), "m"},
        {"step after the end", mask.StepField("123 04:05:06.789", 16, +1), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.edit.fields, c.fields) << c.name;
    EXPECT_EQ(mask.FieldLetters(), "Jhmsx");
}

// Typing a whole value key by key from a field's start: what the text shows after each
// key, or the refusal of the key that no value in range can follow.
struct TypingCase {
    const char* name;
    const char* mask;
    const char* before;
    int caret;
    const char* keys;
    const char* after;    // the text after the last key taken
    const char* refusal;  // the message of a refused key, "" when none
};

class MaskTypedValues : public ::testing::TestWithParam<TypingCase> {};

TEST_P(MaskTypedValues, AreTakenWholeOrRefusedNeverClamped)
{
    const TypingCase& c = GetParam();
    const DaysTimeMask mask(c.mask);
    DaysTimeMask::Edit e{c.before, c.caret};
    std::string refusal;
    // Each key works on the text and caret that the key before it left, with nothing selected. The
    // first refusal ends the loop, so the text compared is the one after the last key taken.
    for (const char* k = c.keys; *k != '\0' && refusal.empty(); ++k) {
        e = mask.TypeChar(e.text, e.caret, 0, 0, *k);
        refusal = e.refusal;
    }
    EXPECT_EQ(e.text, c.after);
    EXPECT_EQ(refusal, c.refusal);
}

constexpr char kDate[] = "MM / DD / YYYY";
// A digit is taken when some value in range can start with it; a following digit that no longer
// fits becomes 0. For month 13 over 05, the 1 would give 15, so the text shows 10, and the 3 is
// refused. In April the 3 over 05 gives 30, not 35, and the 1 is refused. Year 2150 over 2026
// reaches 2100 at its 1, and the 5 is refused. A changed month or year is also checked against the
// day: 02 over 31 January is refused with the day's message.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTypedValues,
    ::testing::Values(
        TypingCase{"month_13_refused", kDate, "05 / 10 / 2026", 0, "13", "10 / 10 / 2026",
                   "The month must be in the range of 1-12."},
        TypingCase{"month_09_over_12", kDate, "12 / 10 / 2026", 0, "09", "09 / 10 / 2026", ""},
        TypingCase{"day_45_refused_at_its_first_digit", kDate, "05 / 10 / 2026", 5, "45", "05 / 10 / 2026",
                   "The day must be in the range of 1-31."},
        TypingCase{"day_31_over_05", kDate, "05 / 05 / 2026", 5, "31", "05 / 31 / 2026", ""},
        TypingCase{"day_31_in_april_refused", kDate, "04 / 05 / 2026", 5, "31", "04 / 30 / 2026",
                   "The day must be in the range of 1-30."},
        TypingCase{"february_under_a_31st_refused", kDate, "01 / 31 / 2026", 0, "02", "01 / 31 / 2026",
                   "The day must be in the range of 1-28."},
        TypingCase{"leap_day_kept_while_the_year_is_typed", kDate, "02 / 29 / 2024", 10, "1996", "02 / 29 / 1996",
                   ""},
        TypingCase{"leap_day_in_a_common_year_refused", kDate, "02 / 29 / 2024", 10, "2025", "02 / 29 / 2024",
                   "The day must be in the range of 1-28."},
        TypingCase{"year_2150_refused", kDate, "01 / 01 / 2026", 10, "2150", "01 / 01 / 2100",
                   "The year must be in the range of 1970-2105."},
        TypingCase{"blank_date_typed_whole", kDate, "   /    /     ", 0, "12312027", "12 / 31 / 2027", ""},
        TypingCase{"digit_on_a_separator_goes_to_the_next_field", kDate, "12 / 10 / 2026", 2, "31",
                   "12 / 31 / 2026", ""},
        TypingCase{"hour_25_refused", "hh : mm : ss", "10 : 00 : 00", 0, "25", "20 : 00 : 00",
                   "The hour must be in the range of 0-23."},
        TypingCase{"minute_60_refused", "hh : mm : ss", "10 : 00 : 00", 5, "60", "10 : 00 : 00",
                   "The minute must be in the range of 0-59."}),
    [](const ::testing::TestParamInfo<TypingCase>& c) { return std::string(c.param.name); });

TEST(MaskTyping, TypingStartsAtTheClickedFieldOrTheFirstOne)
{
    const DaysTimeMask mask(kDate);
    // The day takes positions 5 and 6 in this mask; a click at 6 still starts at its first digit.
    EXPECT_EQ(mask.TypingStart("12 / 31 / 2027", 6), 5) << "inside the day";
    EXPECT_EQ(mask.TypingStart("12 / 31 / 2027", 3), 5) << "on a separator: the next field";
    EXPECT_EQ(mask.TypingStart("12 / 31 / 2027", 14), 0) << "after the end";
    // The click is inside the year, but with nothing filled in, entry begins at the first field.
    EXPECT_EQ(mask.TypingStart("   /    /     ", 11), 0) << "a blank date starts at the month";
}

TEST(MaskTyping, DateFieldsAreAlwaysRewritten)
{
    // The same digit in a date field is set again (and reported).
    const DaysTimeMask mask("MM / DD / YYYY");
    const DaysTimeMask::Edit e = mask.TypeChar("02 / 15 / 2020", 1, 1, 0, '2');
    EXPECT_EQ(e.text, "02 / 15 / 2020");
    // In a time field, retyping the digit shown sets nothing, as with the second 6 of 366 above.
    EXPECT_TRUE(e.valueSet);
    EXPECT_EQ(e.caret, 5) << "over \" / \" to the day";
}

TEST(MaskTyping, SelectionZeroesTimeFieldsAndTypesAtItsStart)
{
    const DaysTimeMask mask;
    // "4:05" selected (positions 5-8).
    const DaysTimeMask::Edit e = mask.TypeChar("123 04:05:06.789", 5, 5, 4, '3');
    EXPECT_EQ(e.text, "123 03:00:06.789");
    EXPECT_EQ(e.caret, 7);
    // Selection starting on a separator: typing lands on the next field position.
    const DaysTimeMask::Edit f = mask.TypeChar("123 04:05:06.789", 3, 3, 2, '1');
    EXPECT_EQ(f.text, "123 14:05:06.789");
    EXPECT_EQ(f.caret, 5);
}

TEST(MaskTyping, BackspaceAndOtherCharactersOnlyMoveTheCaret)
{
    const DaysTimeMask mask;
    DaysTimeMask::Edit e = mask.TypeChar("123 04:05:06.789", 4, 4, 0, '\b');
    EXPECT_EQ(e.text, "123 04:05:06.789");
    // Backspace deletes nothing and does not skip separators: 3 is the blank before the hour.
    EXPECT_EQ(e.caret, 3);
    EXPECT_FALSE(e.valueSet);
    e = mask.TypeChar("123 04:05:06.789", 0, 0, 0, '\b');
    EXPECT_EQ(e.caret, 0);
    e = mask.TypeChar("123 04:05:06.789", 5, 5, 0, 'a');
    EXPECT_EQ(e.text, "123 04:05:06.789");
    EXPECT_EQ(e.caret, 7) << "past the colon";
}

struct StepCase {
    const char* name;
    const char* mask;
    const char* text;
    int caret;
    int direction;
    const char* result;
    bool defaultHandling;
};

class MaskArrows : public ::testing::TestWithParam<StepCase> {};

TEST_P(MaskArrows, StepTheFieldAtTheCaretWithoutWrapping)
{
    const StepCase& c = GetParam();
    const DaysTimeMask::Edit e = DaysTimeMask(c.mask).StepField(c.text, c.caret, c.direction);
    EXPECT_EQ(e.text, c.result);
    EXPECT_EQ(e.caret, c.caret);
    EXPECT_TRUE(e.valueSet) << "every step sets the value again and reports it";
    EXPECT_EQ(e.defaultHandling, c.defaultHandling);
}

// Steps stop at the ends of the range: 23 stays 23 going up and 000 stays 000 going down. On a
// separator the field before it is stepped, so caret 6 turns hour 23 into 22, whereas a digit
// typed there goes to the field after. In the t field a step is one tenth. A date field is left as
// it is and asks for the default handling.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskArrows,
    ::testing::Values(
        StepCase{"up_at_hour_23", shellctl::kDefaultDaysTimeMask, "123 23:05:06.789", 4, +1, "123 23:05:06.789", false},
        StepCase{"down_at_ms_000", shellctl::kDefaultDaysTimeMask, "123 23:05:06.000", 15, -1, "123 23:05:06.000",
                 false},
        StepCase{"up_day_of_year", shellctl::kDefaultDaysTimeMask, "123 23:05:06.789", 2, +1, "124 23:05:06.789",
                 false},
        StepCase{"separator_steps_the_field_before", shellctl::kDefaultDaysTimeMask, "123 23:05:06.789", 6, -1,
                 "123 22:05:06.789", false},
        StepCase{"tenths", "JJJ / hh : mm : ss . t", "001 / 00 : 00 : 00 . 4", 21, +1, "001 / 00 : 00 : 00 . 5",
                 false},
        StepCase{"date_field_is_not_stepped", "MM / DD / YYYY", "02 / 15 / 2020", 0, +1, "02 / 15 / 2020", true}),
    testcases::CaseName<StepCase>);

TEST(MaskArrows, AfterTheEndOnlyTheDefaultHandling)
{
    // 16 is the length of the text, one past the last digit. No field is there, so nothing is set,
    // not even the same value again.
    const DaysTimeMask::Edit e = DaysTimeMask().StepField("123 23:05:06.789", 16, +1);
    EXPECT_FALSE(e.valueSet);
    EXPECT_TRUE(e.defaultHandling);
}

// ---- device seconds ----

struct SecondsCase {
    const char* name;
    uint32_t seconds;
    // The initialisers below give an eighth value after the second, 0 in each case, which the
    // comparison with Qt leaves out.
    DateTimeFields expected;  // year, month, weekday, day, hour, minute, second
};

class DeviceSeconds : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(DeviceSeconds, GiveTheGregorianDate)
{
    const SecondsCase& c = GetParam();
    DateTimeFields f;
    shellctl::SecondsToDateTime(c.seconds, f);
    EXPECT_EQ(f, c.expected);

    // The same instant as Qt's calendar has it.
    const QDateTime epoch(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
    // addSecs takes a 64-bit count, so the largest 32-bit value stays positive. UTC keeps daylight
    // saving from shifting the hour.
    const QDateTime t = epoch.addSecs(c.seconds);
    EXPECT_EQ(f.year, t.date().year());
    EXPECT_EQ(f.month, t.date().month());
    EXPECT_EQ(f.day, t.date().day());
    // Qt numbers Monday 1 to Sunday 7; modulo 7 turns Sunday into 0 and leaves the others.
    EXPECT_EQ(f.dayOfWeek, t.date().dayOfWeek() % 7);
    EXPECT_EQ(f.hour, t.time().hour());
    EXPECT_EQ(f.minute, t.time().minute());
    EXPECT_EQ(f.second, t.time().second());
}

// 5097600 / 86400 = 59 days = 31 + 28, which is 29 February 1980, and one day more is 1 March.
// From 1980 to 2099 there are 30 leap years, so 2100 begins after 120 * 365 + 30 = 43830 days. The
// last value is 2^32 - 1: 49710 days and 23295 seconds, which is 06:28:15; it does not fit a
// signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSeconds,
    ::testing::Values(SecondsCase{"start_1980", 0, {1980, 1, 2, 1, 0, 0, 0, 0}},
                      SecondsCase{"leap_day_1980", 5097600, {1980, 2, 5, 29, 0, 0, 0, 0}},
                      SecondsCase{"march_1980", 5184000, {1980, 3, 6, 1, 0, 0, 0, 0}},
                      SecondsCase{"year_2000", 631152000, {2000, 1, 6, 1, 0, 0, 0, 0}},
                      SecondsCase{"year_2020", 1262304000, {2020, 1, 3, 1, 0, 0, 0, 0}},
                      SecondsCase{"end_of_2099", 3786911999u, {2099, 12, 4, 31, 23, 59, 59, 0}},
                      SecondsCase{"first_day_of_2100", 3786912000u, {2100, 1, 5, 1, 0, 0, 0, 0}},
                      // 2100 is no leap year: 28 February is followed by 1 March.
                      SecondsCase{"march_2100", 3786912000u + 59u * 86400u, {2100, 3, 1, 1, 0, 0, 0, 0}},
                      SecondsCase{"last_second", 4294967295u, {2116, 2, 5, 7, 6, 28, 15, 0}}),
    testcases::CaseName<SecondsCase>);

}  // namespace
