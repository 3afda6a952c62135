// The local-time rule of the daylight-saving and time-zone dialogs without a window: the
// field layout, the presets (the computer's zone read from real tzdata), the reading of
// the dialog's entries into the rule, the time fields' entry rule, the zone table and the
// mapping to and from the master clock's CFG_0.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "case_name.h"
#include "trawlmark/shell/controls/daystimemask.h"
#include "trawlmark/timedate/dstrule.h"

namespace {

using namespace timedate;


// The end transition occupies bytes 11-18 and the start bytes 26-33, each in the order absolute,
// an unused byte, month, day of week, day, hour, minute, second.
TEST(DstRuleLayout, FieldsSitWhereTheDevicesKeepThem)
{
    DstRule rule{};
    SetZoneOffset(rule, -18000);
    SetDaylightBias(rule, 3600);
    SetStandardBias(rule, -60);
    DstTransition end;
    end.absolute = 1;
    end.month = 11;
    end.dayOfWeek = 6;
    end.day = 31;
    end.hour = 23;
    end.minute = 59;
    end.second = 58;
    WriteTransition(rule, Transition::End, end);
    WriteTransition(rule, Transition::Start, WeekTransition(3, 2, 2));
    // The 32-bit values lie low byte first: -18000 is 0xFFFFB9B0 at bytes 1-4, the standard bias
    // -60 is 0xFFFFFFC4 at 22-25, and the daylight bias 3600 is 0x0E10 at 37-40. In a week rule
    // the day byte holds the week, so WeekTransition(3, 2, 2) gives 3, 0, 2, 2 from byte 28.
    const DstRule expected = {0,    0xB0, 0xB9, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,    1,    0, 11, 6, 31, 23, 59, 58, 0, 0,
                              0,    0xC4, 0xFF, 0xFF, 0xFF, 0, 0, 3, 0, 2, 2,    0,    0, 0,  0, 0,  0x10, 0x0E, 0, 0};
    EXPECT_EQ(rule, expected);
    EXPECT_EQ(ReadTransition(rule, Transition::End), end);
    EXPECT_EQ(ZoneOffset(rule), -18000);
    EXPECT_EQ(StandardBias(rule), -60);
}

struct PresetCase {
    std::string name;
    void (*apply)(DstRule&);
    DstTransition start, end;
    // The expected byte at kDstUtcFlagAt: 1 where the transition times are UTC, 0 where they are
    // local time.
    uint8_t utc;
};

class DstPresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(DstPresetTest, SetsBothTransitionsTheBiasAndTheReference)
{
    const PresetCase& c = GetParam();
    DstRule rule;
    // A fill that no preset writes, so a field the preset forgets to set shows up as 0xEE instead
    // of passing as a zero.
    rule.fill(0xEE);
    c.apply(rule);
    EXPECT_EQ(ReadTransition(rule, Transition::Start), c.start);
    EXPECT_EQ(ReadTransition(rule, Transition::End), c.end);
    EXPECT_EQ(DaylightBias(rule), 3600);
    EXPECT_EQ(StandardBias(rule), 0);
    EXPECT_EQ(rule[kDstUtcFlagAt], c.utc);
    // Four bytes still at 0xEE prove that the preset left the zone offset alone.
    EXPECT_EQ(ZoneOffset(rule), static_cast<int32_t>(0xEEEEEEEE)) << "the offset is the zone dialog's";
}

// WeekTransition takes month, week and hour, with Sunday as the day. Week 5 stands for the last
// one of the month, so the EU rule runs from the last Sunday of March to the last Sunday of
// October, both at 01:00 UTC.
INSTANTIATE_TEST_SUITE_P(Presets, DstPresetTest,
                         ::testing::Values(PresetCase{"US_Canada", &ApplyUsCanadaPreset, WeekTransition(3, 2, 2), WeekTransition(11, 1, 2), 0},
                                           PresetCase{"EU", &ApplyEuPreset, WeekTransition(3, 5, 1), WeekTransition(10, 5, 1), 1}),
                         testcases::CaseName<PresetCase>);

struct ZoneCase {
    std::string name;
    const char* zone;
    DstTransition start, end;
    int32_t bias;
};

class ZonePresetTest : public ::testing::TestWithParam<ZoneCase> {};

// The computer's zone as the devices' rule, from the zone's transitions in 2026; each
// time is the local clock just before the change.
TEST_P(ZonePresetTest, GivesTheZonesRuleOfTheYear)
{
    const ZoneCase& c = GetParam();
    const QTimeZone zone(QByteArray(c.zone));
    // An id missing from the machine's tzdata gives an invalid zone; stopping here names it, where
    // going on would report a wrong rule.
    ASSERT_TRUE(zone.isValid()) << c.zone;
    DstRule rule;
    rule.fill(0x11);
    ApplyZonePreset(rule, zone, QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));
    EXPECT_EQ(ReadTransition(rule, Transition::Start), c.start);
    EXPECT_EQ(ReadTransition(rule, Transition::End), c.end);
    EXPECT_EQ(DaylightBias(rule), c.bias);
    EXPECT_EQ(StandardBias(rule), 0);
    // The times are local, so the UTC flag is 0. Bytes 19, 20 and 34 belong to neither transition
    // but are cleared with them, while byte 21 keeps its fill.
    EXPECT_EQ(rule[0], 0);
    EXPECT_EQ(rule[19], 0);
    EXPECT_EQ(rule[20], 0);
    EXPECT_EQ(rule[34], 0);
    EXPECT_EQ(rule[21], 0x11) << "untouched";
}

// Berlin changes at 01:00 UTC both times, which its clock shows as 02:00 in winter time and 03:00
// in summer time, hence the different hours. Sydney starts in October and ends in April, so the
// start may come later in the year than the end. Without daylight time both transitions are all
// zero.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZonePresetTest,
    ::testing::Values(ZoneCase{"New_York", "America/New_York", WeekTransition(3, 2, 2), WeekTransition(11, 1, 2), 3600},
                      ZoneCase{"Berlin", "Europe/Berlin", WeekTransition(3, kLastWeek, 2), WeekTransition(10, kLastWeek, 3), 3600},
                      ZoneCase{"Sydney", "Australia/Sydney", WeekTransition(10, 1, 2), WeekTransition(4, 1, 3), 3600},
                      ZoneCase{"Tokyo_without_daylight_time", "Asia/Tokyo", {}, {}, 0}),
    testcases::CaseName<ZoneCase>);

TEST(DstForm, DisabledClearsEverythingTheDialogOwnsAndKeepsTheRest)
{
    DstRule rule;
    rule.fill(0x77);
    DstForm form;
    form.disabled = true;
    // A bias is entered as well, to show that the disabled flag wins over the other entries.
    form.biasHours = 1;
    ApplyDstForm(rule, form);
    // Bytes below kDstEditedFirst, the UTC flag in byte 0 among them, are not written by
    // ApplyDstForm.
    for (size_t i = 0; i < kDstRuleSize; ++i)
        EXPECT_EQ(rule[i], i >= kDstEditedFirst ? 0 : 0x77) << "byte " << i;
}

TEST(DstForm, ReadsWeeksAbsoluteDaysAndANegativeBias)
{
    DstRule rule;
    rule.fill(0x77);
    DstForm form;
    form.biasMinutes = 30;
    // The sign is kept apart from the magnitude: 30 minutes with the flag set become -(30 * 60) =
    // -1800.
    form.biasNegative = true;
    // The fourth value is a month row counted from 0, so 2 is written as month 3 and the 9 below
    // as month 10.
    form.start = {false, 5, 0, 2, 0, 1, 0, 0};   // last Sunday of March, 01:00
    form.end = {true, 0, 4, 9, 31, 23, 59, 59};  // 31 October, absolute: day of week stays 0
    ApplyDstForm(rule, form);
    EXPECT_EQ(DaylightBias(rule), -1800);
    EXPECT_EQ(ReadTransition(rule, Transition::Start), WeekTransition(3, 5, 1));
    DstTransition end;
    end.absolute = 1;
    end.month = 10;
    end.day = 31;
    end.hour = 23;
    end.minute = 59;
    end.second = 59;
    // The form's day of week 4 must not reach an absolute transition, so the expected value leaves
    // dayOfWeek at 0.
    EXPECT_EQ(ReadTransition(rule, Transition::End), end);
    EXPECT_EQ(StandardBias(rule), 0);
    // Bytes 19 and 36 lie between the fields and are cleared from 0x77; byte 10 comes before the
    // edited part and stays.
    EXPECT_EQ(rule[19], 0);
    EXPECT_EQ(rule[36], 0);
    EXPECT_EQ(rule[10], 0x77);
}

TEST(DstForm, AbsoluteDayOfMonthOutsideOneToThirtyOneIsRefused)
{
    // 0 and 32 are the neighbours of the valid range. 256 does not fit the rule's one-byte day, so
    // the number has to be checked before it is stored.
    for (unsigned day : {0u, 32u, 99u, 256u}) {
        DstForm::Side side;
        side.absolute = true;
        side.dayOfMonth = day;
        EXPECT_FALSE(DayOfMonthValid(side)) << day;
        side.absolute = false;
        EXPECT_TRUE(DayOfMonthValid(side)) << "a week rule ignores the day field";
    }
    DstForm::Side side;
    side.absolute = true;
    for (unsigned day : {1u, 31u}) {
        side.dayOfMonth = day;
        EXPECT_TRUE(DayOfMonthValid(side)) << day;
    }
}

struct EntryCase {
    std::string name;
    std::string text;
    // Chooses both the noun in the message and the upper limit: 23 for hours, else 59.
    bool hours;
    std::string refusal;  // "" when the entry stands
};

class TimeFieldEntryTest : public ::testing::TestWithParam<EntryCase> {};

// The time fields' typed entries: a value out of range is refused with its range, never
// replaced by its last digit.
TEST_P(TimeFieldEntryTest, ValuesOutOfRangeAreRefusedWithTheRange)
{
    const EntryCase& c = GetParam();
    // The 2 is the greatest number of digits. No value comes back when the text may stand, which
    // the next line turns into an empty string to match the table.
    const auto r = shellctl::TypedPrefixRefusal(c.hours ? "hour" : "minute", c.text, 2, 0, c.hours ? 23 : 59);
    EXPECT_EQ(r.value_or(""), c.refusal);
}

constexpr char kMinuteRange[] = "The minute must be in the range of 0-59.";
// A lone 7 stands because it is already a valid minute. 005 is refused for its length although its
// value would fit, and letters get the same range message as a number too large.
INSTANTIATE_TEST_SUITE_P(Entries, TimeFieldEntryTest,
                         ::testing::Values(EntryCase{"minutes_75", "75", false, kMinuteRange},
                                           EntryCase{"minutes_60", "60", false, kMinuteRange},
                                           EntryCase{"minutes_7_may_be_whole", "7", false, ""},
                                           EntryCase{"minutes_59", "59", false, ""},
                                           EntryCase{"hours_24", "24", true, "The hour must be in the range of 0-23."},
                                           EntryCase{"hours_23", "23", true, ""},
                                           EntryCase{"seconds_letters", "ab", false, kMinuteRange},
                                           EntryCase{"three_digits", "005", false, kMinuteRange},
                                           EntryCase{"empty", "", true, ""}),
                         testcases::CaseName<EntryCase>);

// Zero is also the answer for unreadable text, so a caller cannot tell an empty field from an
// entered 0.
TEST(ReadNumber, DigitsOnlyEverythingElseIsZero)
{
    EXPECT_EQ(ReadNumber("07"), 7u);
    EXPECT_EQ(ReadNumber(" 12"), 12u);
    EXPECT_EQ(ReadNumber(""), 0u);
    EXPECT_EQ(ReadNumber("x1"), 0u);
    EXPECT_EQ(ReadNumber("99999999999"), 0u) << "beyond 32 bits is no number";
}

TEST(ZoneTable, HoldsEveryZoneSortedWestFirst)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(0, 0), QTimeZone::utc());
    const auto table = SystemZoneTable(now);
    EXPECT_EQ(table.size(), static_cast<size_t>(QTimeZone::availableTimeZoneIds().size()))
        << "every zone, not only the first 512";
    // Bias is minutes west of UTC, the opposite sign of the offset, so west first means descending
    // bias. Bogota at UTC-05:00 has bias 300.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const ZoneEntry& a, const ZoneEntry& b) { return a.biasMinutes > b.biasMinutes; }));
    const auto bogota = std::find_if(table.begin(), table.end(), [](const ZoneEntry& e) { return e.key == "America/Bogota"; });
    // Stops before the end iterator would be dereferenced below.
    ASSERT_NE(bogota, table.end());
    EXPECT_EQ(bogota->biasMinutes, 300);
    EXPECT_EQ(bogota->display, "(UTC-05:00) America/Bogota");
}

// The fields hold a magnitude and a separate sign: bias 300 is 5 h 0 min negative, or -18000 s,
// and bias -330 is 5 h 30 min positive, or 19800 s. Both ways are checked so that they stay
// inverse.
TEST(ZoneFields, BiasIsShownAsTheNegatedOffset)
{
    const ZoneFields west = ZoneFieldsOf(300);
    EXPECT_EQ(west.hours, 5u);
    EXPECT_EQ(west.minutes, 0u);
    EXPECT_TRUE(west.negative);
    EXPECT_EQ(OffsetFromFields(west.hours, west.minutes, west.seconds, west.negative), -18000);
    const ZoneFields east = ZoneFieldsOf(-330);  // India
    EXPECT_EQ(east.hours, 5u);
    EXPECT_EQ(east.minutes, 30u);
    EXPECT_FALSE(east.negative);
    EXPECT_EQ(OffsetFromFields(east.hours, east.minutes, east.seconds, east.negative), 19800);
    EXPECT_TRUE(ZoneFieldsOf(0).negative) << "UTC itself is ticked negative, as a zone of bias 0";
}

// An offset as the zone list writes it, for the question about a zone both sides changed:
// its seconds only where it has any, UTC itself with a plus.
TEST(ZoneOffsetText, WritesTheOffsetAsTheZoneListDoes)
{
    // The last row is the smallest 32-bit value, whose magnitude does not fit in 32 bits, so the
    // text cannot be made by plain negation in that type. 2147483648 s are 596523 h, 14 min and 8
    // s.
    const std::pair<int32_t, const char*> rows[] = {
        {-36000, "UTC-10:00"}, {32400, "UTC+09:00"}, {20700, "UTC+05:45"}, {0, "UTC+00:00"},
        {30, "UTC+00:00:30"},  {-1, "UTC-00:00:01"}, {-2147483647 - 1, "UTC-596523:14:08"},
    };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(ZoneOffsetText(seconds), text) << seconds;
}

// Rule byte i corresponds to CFG_0 byte 8 + i. Rule bytes 5-10 are read as 0 and skipped on
// writing, so what the record holds there survives.
TEST(Cfg0Mapping, DaylightDialogTakesTheRuleWithoutTheZoneFields)
{
    std::array<uint8_t, 438> cfg0{};
    for (size_t i = 0; i < cfg0.size(); ++i)
        cfg0[i] = static_cast<uint8_t>(i);
    const DstRule rule = DstRuleFromCfg0(cfg0.data(), cfg0.size());
    for (size_t i = 0; i < kDstRuleSize; ++i)
        EXPECT_EQ(rule[i], i >= 5 && i <= 10 ? 0 : static_cast<uint8_t>(8 + i)) << "byte " << i;
    DstRule edited;
    edited.fill(0xAB);
    auto written = cfg0;
    DstRuleToCfg0(edited, written.data(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        // Rule bytes 0-4 go to 8-12 and 11-40 to 19-48; the gap at 13-18 is the part this dialog
        // does not own.
        const bool copied = (i >= 8 && i <= 12) || (i >= 19 && i <= 48);
        EXPECT_EQ(written[i], copied ? 0xAB : cfg0[i]) << "CFG_0 byte " << i;
    }
}

TEST(Cfg0Mapping, ZoneDialogTakesBytesNineToEighteen)
{
    std::array<uint8_t, 438> cfg0{};
    for (size_t i = 0; i < cfg0.size(); ++i)
        cfg0[i] = static_cast<uint8_t>(i);
    const DstRule rule = ZoneRuleFromCfg0(cfg0.data(), cfg0.size());
    // Rule bytes 1-10 are the zone offset and the six bytes that the daylight mapping leaves out.
    // The UTC flag at CFG_0 byte 8 stays with the other dialog.
    for (size_t i = 0; i < kDstRuleSize; ++i)
        EXPECT_EQ(rule[i], i >= 1 && i <= 10 ? static_cast<uint8_t>(8 + i) : 0) << "byte " << i;
    DstRule edited;
    edited.fill(0xCD);
    auto written = cfg0;
    ZoneRuleToCfg0(edited, written.data(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], i >= 9 && i <= 18 ? 0xCD : cfg0[i]) << "CFG_0 byte " << i;
}

}  // namespace
