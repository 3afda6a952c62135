// The daylight-saving and time-zone dialogs driven by control id offscreen, over the
// cases a user meets: a rule without daylight time, the presets, the computer's zone, a
// negative bias, the NTP clocks that cannot take a UTC reference, a zone west of UTC,
// out-of-range entries in the time fields and an absolute day that cannot exist.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "case_name.h"
#include "corvalink/netappliance.h"
#include "gui_app.h"
#include "not_cut.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace timedate;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// A missing control fails the test with its id, and the null pointer still goes back to the
// caller, as Click, Type and Text allow for.
template <class W = QWidget>
W* Find(QDialog& d, int id)
{
    W* w = uikit::FindControl<W>(&d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// QAbstractButton covers push buttons, radio buttons and check boxes alike. click() does nothing
// on a disabled button, so a control that is wrongly disabled shows up as a missing effect.
void Click(QDialog& d, int id)
{
    if (auto* b = Find<QAbstractButton>(d, id))
        b->click();
}

void Type(QDialog& d, int id, const QString& text)
{
    auto* e = Find<QLineEdit>(d, id);
    ASSERT_NE(e, nullptr);
    e->setText(text);
    // setText alone does not emit textEdited, which Qt reserves for a user's edits, so it is sent
    // by hand to reach the dialog's entry check. The whole text arrives in one edit, not key by
    // key.
    emit e->textEdited(text);
}

QString Text(QDialog& d, int id)
{
    auto* e = Find<QLineEdit>(d, id);
    return e ? e->text() : QString();
}

// A rule in force: last Sunday of March to last Sunday of October, one hour, offset +1 h,
// pass-through bytes 5-10 set.
DstRule RuleInForce()
{
    DstRule rule{};
    // The preset sets the UTC flag to 1 and both months to nonzero values, so a dialog opened on
    // this rule starts with daylight time enabled and UTC ticked.
    ApplyEuPreset(rule);
    SetZoneOffset(rule, 3600);
    // Distinct values 0xA5 to 0xAA, so that a lost or swapped byte is seen.
    for (size_t i = 5; i <= 10; ++i)
        rule[i] = static_cast<uint8_t>(0xA0 + i);
    return rule;
}


// One run of the dialog: prepare changes the rule before the dialog is built, act works on the
// initialised dialog, and check compares the prepared rule with the one the dialog holds after OK.
struct DstCase {
    std::string name;
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    std::function<void(DstRule&)> prepare;
    // Acts on the open dialog and states what it shows; may queue message-box answers.
    std::function<void(CDstDlg&, MessageBoxRecorder&)> act;
    // The result expected of the final OK, after act has returned. A refusal in the middle of a
    // case is checked inside act, so such a case still ends accepted.
    bool accepted;
    std::function<void(const DstRule& before, const DstRule& after)> check;
};

std::vector<DstCase> DstCases()
{
    const auto none = [](DstRule&) {};
    return {
        {"start_month_0_opens_disabled_and_ok_untouched_keeps_the_rule", 2048, {5, 0, 0},
         [](DstRule& r) { r[kDstStartAt + 2] = 0; },
         [](CDstDlg& d, MessageBoxRecorder&) {
             // Month 0 in the start alone is enough to open as disabled; the end still has month
             // 10. ApplyDstForm would clear that end for a disabled form, so an OK without changes
             // has to leave the rule alone.
             EXPECT_TRUE(Find<QCheckBox>(d, CDstDlg::IDC_DISABLE)->isChecked());
             for (int id : {CDstDlg::IDC_START_FIRST, CDstDlg::IDC_END_ABSOLUTE, CDstDlg::IDC_START_MONTH,
                            CDstDlg::IDC_BIAS_HOURS, CDstDlg::IDC_US_CANADA, CDstDlg::IDC_EU, CDstDlg::IDC_USE_UTC,
                            CDstDlg::IDC_END_SECONDS})
                 EXPECT_FALSE(Find(d, id)->isEnabled()) << id;
         },
         true,
         [](const DstRule& before, const DstRule& after) { EXPECT_EQ(after, before); }},
        {"us_canada_preset", 2048, {5, 0, 0}, none,
         [](CDstDlg& d, MessageBoxRecorder&) { Click(d, CDstDlg::IDC_US_CANADA); }, true,
         [](const DstRule&, const DstRule& after) {
             // The rule began as the EU one, so the months, weeks, hours and the UTC flag all have
             // to change; the bias is 3600 in both.
             EXPECT_EQ(ReadTransition(after, Transition::Start), WeekTransition(3, 2, 2));
             EXPECT_EQ(ReadTransition(after, Transition::End), WeekTransition(11, 1, 2));
             EXPECT_EQ(DaylightBias(after), 3600);
             EXPECT_EQ(after[kDstUtcFlagAt], 0);
         }},
        {"eu_preset", 2048, {5, 0, 0}, [](DstRule& r) { ApplyUsCanadaPreset(r); },
         [](CDstDlg& d, MessageBoxRecorder&) { Click(d, CDstDlg::IDC_EU); }, true,
         [](const DstRule&, const DstRule& after) {
             // The case starts from the US and Canada rule because RuleInForce already is the EU
             // one, and a click without effect would otherwise pass.
             EXPECT_EQ(ReadTransition(after, Transition::Start), WeekTransition(3, 5, 1));
             EXPECT_EQ(ReadTransition(after, Transition::End), WeekTransition(10, 5, 1));
             EXPECT_EQ(DaylightBias(after), 3600);
             EXPECT_EQ(after[kDstUtcFlagAt], 1);
         }},
        {"computer_zone_preset_drops_the_standard_bias", 2048, {5, 0, 0},
         [](DstRule& r) { SetStandardBias(r, 1234); },
         [](CDstDlg& d, MessageBoxRecorder& boxes) {
             // The answer is queued before the click because the message box opens while the click
             // is being handled.
             boxes.Expect(uikit::IDOK);
             Click(d, CDstDlg::IDC_SYSTEM_SETTING);
             // Asserted before Boxes()[0] is read, which would be out of bounds if no box had come
             // up.
             ASSERT_EQ(boxes.Boxes().size(), 1u);
             EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("DST Reference"));
             EXPECT_EQ(boxes.Boxes()[0].text,
                       QStringLiteral("Default to daylight saving time.  Daylight savings time shift reference is "
                                      "local time instead of UTC."));
             EXPECT_FALSE(Find<QCheckBox>(d, CDstDlg::IDC_USE_UTC)->isChecked()) << "local time";
         },
         true,
         [](const DstRule& before, const DstRule& after) {
             // The transitions are not compared, since they depend on the zone of the machine that
             // runs the test. What holds everywhere is that the 1234 is gone, the reference is
             // local time and the zone offset is kept.
             EXPECT_EQ(StandardBias(after), 0);
             EXPECT_EQ(after[kDstUtcFlagAt], 0);
             EXPECT_EQ(ZoneOffset(after), ZoneOffset(before));
         }},
        {"negative_bias_shows_its_magnitude_and_comes_back_negative", 2048, {5, 0, 0},
         [](DstRule& r) { SetDaylightBias(r, -1800); },
         [](CDstDlg& d, MessageBoxRecorder&) {
             // The fields show the magnitude: 1800 s as 00:30:00, with the sign held in the check
             // box.
             EXPECT_EQ(Text(d, CDstDlg::IDC_BIAS_HOURS), QStringLiteral("00"));
             EXPECT_EQ(Text(d, CDstDlg::IDC_BIAS_MINUTES), QStringLiteral("30"));
             EXPECT_EQ(Text(d, CDstDlg::IDC_BIAS_SECONDS), QStringLiteral("00"));
             auto* negative = Find<QCheckBox>(d, CDstDlg::IDC_BIAS_NEGATIVE);
             EXPECT_TRUE(negative->isChecked());
             // The box is hidden yet ticked, and it is what carries the sign through OK; without
             // it the -1800 would come back as 1800.
             EXPECT_TRUE(negative->isHidden());
         },
         true, [](const DstRule&, const DstRule& after) { EXPECT_EQ(DaylightBias(after), -1800); }},
        {"ntp_clock_1_7_3_hides_the_utc_choice", 1, {1, 7, 3}, none,
         [](CDstDlg& d, MessageBoxRecorder&) {
             // isHidden asks about the control's own state. isVisible would be false for every
             // control of a dialog that is not on screen and could not tell the two firmware cases
             // apart.
             for (int id : {CDstDlg::IDC_USE_UTC, CDstDlg::IDC_EU, CDstDlg::IDC_UTC_GROUP})
                 EXPECT_TRUE(Find(d, id)->isHidden()) << id;
             // Hiding is not enough: the preset that would set the UTC flag has to be disabled as
             // well. The flag already in the rule is kept, as the check after OK shows.
             EXPECT_FALSE(Find(d, CDstDlg::IDC_EU)->isEnabled());
         },
         true, [](const DstRule& before, const DstRule& after) { EXPECT_EQ(after[0], before[0]); }},
        {"ntp_clock_1_7_4_shows_the_utc_choice", 8, {1, 7, 4}, none,
         [](CDstDlg& d, MessageBoxRecorder&) {
             for (int id : {CDstDlg::IDC_USE_UTC, CDstDlg::IDC_EU, CDstDlg::IDC_UTC_GROUP})
                 EXPECT_FALSE(Find(d, id)->isHidden()) << id;
             Click(d, CDstDlg::IDC_USE_UTC);  // ticked by the EU rule: now local time
         },
         true, [](const DstRule&, const DstRule& after) { EXPECT_EQ(after[0], 0); }},
        {"minutes_75_and_hours_24_are_refused_not_cut_to_their_last_digit", 2048, {5, 0, 0}, none,
         [](CDstDlg& d, MessageBoxRecorder& boxes) {
             // One expected box for each of the two refused entries below.
             boxes.Expect();
             boxes.Expect();
             Type(d, CDstDlg::IDC_START_MINUTES, QStringLiteral("75"));
             // Type delivers 75 as a single edit, so the text before it is the original 00. Keys
             // typed one at a time would leave the accepted 7, as in the time-zone test further
             // down.
             EXPECT_EQ(Text(d, CDstDlg::IDC_START_MINUTES), QStringLiteral("00")) << "the text before comes back";
             Type(d, CDstDlg::IDC_END_HOURS, QStringLiteral("24"));
             EXPECT_EQ(Text(d, CDstDlg::IDC_END_HOURS), QStringLiteral("01"));
             ASSERT_EQ(boxes.Boxes().size(), 2u);
             EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("The minute must be in the range of 0-59."));
             EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("The hour must be in the range of 0-23."));
         },
         true,
         [](const DstRule& before, const DstRule& after) {
             // After both refusals OK writes the old minute and hour, with no trace of the refused
             // digits.
             EXPECT_EQ(ReadTransition(after, Transition::Start).minute, ReadTransition(before, Transition::Start).minute);
             EXPECT_EQ(ReadTransition(after, Transition::End).hour, ReadTransition(before, Transition::End).hour);
         }},
        {"absolute_day_32_is_refused_and_31_taken", 2048, {5, 0, 0}, none,
         [](CDstDlg& d, MessageBoxRecorder& boxes) {
             // The choice of an absolute date swaps which entries are open: day of month becomes
             // enabled and day of week disabled.
             Click(d, CDstDlg::IDC_START_ABSOLUTE);
             EXPECT_TRUE(Find(d, CDstDlg::IDC_START_DAY_OF_MONTH)->isEnabled());
             EXPECT_FALSE(Find(d, CDstDlg::IDC_START_DAY_OF_WEEK)->isEnabled());
             Type(d, CDstDlg::IDC_START_DAY_OF_MONTH, QStringLiteral("32"));
             // Queued after the 32 was typed, since the day is not checked until OK.
             boxes.Expect(uikit::IDOK);
             // OK with an impossible day brings the message and does not end the dialog, so the
             // same dialog can be corrected and accepted by the final OK of the test.
             EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "the dialog stays open";
             ASSERT_EQ(boxes.Boxes().size(), 1u);
             EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
             Type(d, CDstDlg::IDC_START_DAY_OF_MONTH, QStringLiteral("31"));
         },
         true,
         [](const DstRule&, const DstRule& after) {
             const DstTransition start = ReadTransition(after, Transition::Start);
             EXPECT_EQ(start.absolute, 1);
             EXPECT_EQ(start.day, 31);
             // An absolute date stores no day of week. The month stays at 3 because the case never
             // touches it.
             EXPECT_EQ(start.dayOfWeek, 0);
             EXPECT_EQ(start.month, 3);
         }},
    };
}

class DstDialogTest : public ::testing::TestWithParam<DstCase> {};

TEST_P(DstDialogTest, EdgeCase)
{
    const DstCase& c = GetParam();
    // Family and firmware together decide whether the dialog offers the UTC choice, so both are
    // set before it is built.
    CNetAppliance device(c.family);
    device.FirmwareVersion = c.firmware;
    DstRule before = RuleInForce();
    c.prepare(before);
    MessageBoxRecorder boxes;
    CDstDlg dialog(nullptr, device, before);
    dialog.EnsureInit();
    // A failed ASSERT in act ends act alone; the test then goes on to OK and the checks below.
    c.act(dialog, boxes);
    ASSERT_EQ(ModalScript::Accept(dialog), c.accepted ? uikit::IDOK : uikit::IDCANCEL);
    c.check(before, dialog.Rule());
    EXPECT_EQ(StandardBias(dialog.Rule()), 0) << "never survives OK";
    // Bytes 1-4 are the zone offset and 5-10 the pass-through bytes; both belong to the zone
    // dialog and must come back unchanged in every case.
    for (size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(dialog.Rule()[i], before[i]) << "byte " << i << " is not the dialog's";
}

INSTANTIATE_TEST_SUITE_P(Cases, DstDialogTest, ::testing::ValuesIn(DstCases()), testcases::CaseName<DstCase>);

// A rule whose daylight time is off (months 0): "Disable daylight time" unticked by a click,
// then OK without a month chosen keeps month 0 (it was January); a month the user does
// choose is written.
TEST(DstDialog, UntickedDisableWithoutAMonthChosenKeepsMonthZero)
{
    struct Case {
        const char* name;
        // Rows count from 0, so row 2 is March and is written as month 3.
        int startRow;  // the start month chosen from its list, -1 none
        uint8_t startMonth, endMonth;
    };
    const Case cases[] = {{"no_month_chosen", -1, 0, 0}, {"start_month_chosen", 2, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetAppliance device(2048);
        DstRule before = RuleInForce();
        // The month is the third byte of a transition. With both at 0 no valid month is left to
        // show in either list.
        before[kDstStartAt + 2] = 0;
        before[kDstEndAt + 2] = 0;
        CDstDlg dialog(nullptr, device, before);
        uitest::UserDriver user(dialog);
        // Checked first because the click toggles: on an unticked box it would disable daylight
        // time instead.
        ASSERT_TRUE(Find<QCheckBox>(dialog, CDstDlg::IDC_DISABLE)->isChecked());
        user.Click(CDstDlg::IDC_DISABLE);
        ASSERT_FALSE(Find<QCheckBox>(dialog, CDstDlg::IDC_DISABLE)->isChecked());
        if (c.startRow >= 0)
            user.ChooseComboRow(CDstDlg::IDC_START_MONTH, c.startRow);
        user.Ok();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(ReadTransition(dialog.Rule(), Transition::Start).month, c.startMonth);
        // The end month stays 0 even when a start month was chosen, so each side is written from
        // its own list.
        EXPECT_EQ(ReadTransition(dialog.Rule(), Transition::End).month, c.endMonth);
    }
}

TEST(DstDialog, CancelLeavesTheRuleAsGiven)
{
    CNetAppliance device(2048);
    const DstRule before = RuleInForce();
    CDstDlg dialog(nullptr, device, before);
    dialog.EnsureInit();
    // The preset changes the dialog's rule without waiting for OK, so Rule() is an answer only
    // when the dialog was accepted.
    Click(dialog, CDstDlg::IDC_US_CANADA);
    EXPECT_EQ(ModalScript::Reject(dialog), uikit::IDCANCEL);
    // The opener copies nothing after Cancel; the dialog's own copy changed.
    EXPECT_NE(dialog.Rule(), before);
}

// A zone five hours west of UTC, as the zone list offers it.
TEST(TzDialog, ZoneWithBias300GivesMinusFiveHours)
{
    DstRule rule{};
    SetZoneOffset(rule, 7200);
    CTzDlg dialog(nullptr, rule, CTzDlg::kNoDhcpChoice);
    dialog.EnsureInit();
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_HOURS), QStringLiteral("02"));
    EXPECT_FALSE(Find<QCheckBox>(dialog, CTzDlg::IDC_NEGATIVE)->isChecked());
    auto* list = Find<QListWidget>(dialog, CTzDlg::IDC_ZONES);
    // Rows and Zones() run in parallel, which lets the row found by key below be used as the list
    // index.
    EXPECT_EQ(list->count(), static_cast<int>(dialog.Zones().size()));
    EXPECT_TRUE(list->selectedItems().isEmpty()) << "nothing chosen on opening";
    EXPECT_TRUE(Find(dialog, CTzDlg::IDC_DHCP)->isHidden());
    int row = -1;
    for (int i = 0; i < list->count(); ++i)
        if (dialog.Zones()[static_cast<size_t>(i)].key == "America/Bogota")
            row = i;
    // Without this the search result -1 would be used as an index into Zones().
    ASSERT_GE(row, 0);
    ASSERT_EQ(dialog.Zones()[static_cast<size_t>(row)].biasMinutes, 300);
    // Selecting a row fills the offset fields from the zone's bias: 300 minutes become 05:00:00
    // with negative ticked, replacing the 02 shown before. OK then reads the fields back as -(5 *
    // 3600) = -18000.
    list->setCurrentRow(row);
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_HOURS), QStringLiteral("05"));
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_MINUTES), QStringLiteral("00"));
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_SECONDS), QStringLiteral("00"));
    EXPECT_TRUE(Find<QCheckBox>(dialog, CTzDlg::IDC_NEGATIVE)->isChecked());
    ASSERT_EQ(ModalScript::Accept(dialog), uikit::IDOK);
    EXPECT_EQ(ZoneOffset(dialog.Rule()), -18000);
    // With no DHCP choice offered the marker comes back as it was given, so the opener can tell it
    // from an unticked box, which gives 0.
    EXPECT_EQ(dialog.DhcpFlag(), CTzDlg::kNoDhcpChoice);
}

// Minutes typed into the zone offset as a person types them: 75 is refused at its 5 with
// the range, never kept as 05; 45 is taken.
TEST(TzDialog, MinutesOutOfRangeAreRefusedWithTheRange)
{
    DstRule rule{};
    SetZoneOffset(rule, -(3 * 3600 + 30 * 60));  // shown as 03:30:00, negative
    // The 1 opens the DHCP box visible and ticked; the click further down turns it into 0.
    CTzDlg dialog(nullptr, rule, 1);
    uitest::UserDriver user(dialog);
    EXPECT_TRUE(Find<QCheckBox>(dialog, CTzDlg::IDC_NEGATIVE)->isChecked());
    auto* dhcp = Find<QCheckBox>(dialog, CTzDlg::IDC_DHCP);
    EXPECT_FALSE(dhcp->isHidden());
    EXPECT_TRUE(dhcp->isChecked());
    {
        // The recorder covers just the refused entry; the 45 typed after this block is in range
        // and needs no answer.
        MessageBoxRecorder boxes;
        boxes.Expect();
        user.TypeInto(CTzDlg::IDC_MINUTES, QStringLiteral("75"));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The minute must be in the range of 0-59.");
    }
    // The keys arrive one by one: 7 stands, and the 5 that would make 75 is refused, so the 7
    // remains.
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_MINUTES), QStringLiteral("7"));
    // Typing replaces what the field holds, giving 45 and not 745. The hours and the sign are
    // untouched, so the offset becomes -(3 * 3600 + 45 * 60) = -13500.
    user.TypeInto(CTzDlg::IDC_MINUTES, QStringLiteral("45"));
    user.Click(dhcp);
    user.Ok();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ZoneOffset(dialog.Rule()), -(3 * 3600 + 45 * 60));
    EXPECT_EQ(dialog.DhcpFlag(), 0);
}

// Each time group's spin gets the room it asks for, and steps from what was typed.
TEST(TimeFields, SpinsAreWholeAndStepFromTheTypedValue)
{
    DstRule rule{};
    CTzDlg zone(nullptr, rule, CTzDlg::kNoDhcpChoice);
    {
        uitest::UserDriver user(zone);
        EXPECT_TRUE(uitest::GetsItsSizeHint(user.Control(CTzDlg::IDC_SPIN)));
        uitest::SaveShot(zone, "time_zone");
        user.TypeInto(CTzDlg::IDC_HOURS, QStringLiteral("05"));
        user.SpinUp(CTzDlg::IDC_SPIN);
        // The spin has to start from the typed 05; stepping from the 0 it opened with would give
        // 01.
        EXPECT_EQ(Text(zone, CTzDlg::IDC_HOURS), QStringLiteral("06"));
        user.Cancel();
    }
    CNetAppliance device(2048);
    CDstDlg daylight(nullptr, device, RuleInForce());
    uitest::UserDriver user(daylight);
    const std::pair<int, int> spinAndHours[] = {{CDstDlg::IDC_BIAS_SPIN, CDstDlg::IDC_BIAS_HOURS},
                                                {CDstDlg::IDC_START_SPIN, CDstDlg::IDC_START_HOURS},
                                                {CDstDlg::IDC_END_SPIN, CDstDlg::IDC_END_HOURS}};
    for (const auto& [spin, hours] : spinAndHours) {
        EXPECT_TRUE(uitest::GetsItsSizeHint(user.Control(spin))) << spin;
        // Nothing has been clicked yet, so each spin begins on the hours of its group and must
        // already hold their value.
        EXPECT_EQ(user.Control<QSpinBox>(spin)->value(), Text(daylight, hours).toInt()) << "the spin shows its field";
    }
    uitest::SaveShot(daylight, "daylight_saving");
    user.Cancel();
}

// An offset of 100 hours shows whole, beyond the two digits a person types: untouched it
// stays as the device keeps it; typing 10 over it gives 10 hours.
TEST(TzDialog, TypingHoursOverAnOffsetBeyondTheFieldGivesThem)
{
    // The same dialog is run without and with typing, to show that OK alone does not cut the 100
    // hours to two digits.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "untouched");
        DstRule rule{};
        SetZoneOffset(rule, 100 * 3600);
        CTzDlg dialog(nullptr, rule, CTzDlg::kNoDhcpChoice);
        uitest::UserDriver user(dialog);
        EXPECT_EQ(Text(dialog, CTzDlg::IDC_HOURS), QStringLiteral("100"));
        if (typed)
            user.TypeInto(CTzDlg::IDC_HOURS, QStringLiteral("10"));
        user.Ok();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(ZoneOffset(dialog.Rule()), typed ? 10 * 3600 : 100 * 3600);
    }
}

// A number beyond a field's range that the record holds shows whole in the field and in
// its spin, so the person can tell it is out of range; a wheel notch either way goes from
// it into the range (the hours' top, 23; the minutes' 59), and that is what OK writes.
struct HeldBeyondCase {
    const char* name;
    bool zone;  // the time zone's offset, else the daylight-saving rule
    int field;
    int spin;
    // Wheel steps, positive up and negative down.
    int notches;
    const char* shown;
    // The field's text after the step, also used as a number to work out the rule expected after
    // OK.
    const char* stepped;
};

// GoogleTest finds this function by its name and prints the case with it; otherwise it would show
// the raw bytes of the struct.
void PrintTo(const HeldBeyondCase& c, std::ostream* os) { *os << c.name; }

class TimeFieldsHeldBeyond : public ::testing::TestWithParam<HeldBeyondCase> {};

TEST_P(TimeFieldsHeldBeyond, ShowsWholeAndAWheelStepGoesIntoTheRange)
{
    const HeldBeyondCase& c = GetParam();
    DstRule rule = RuleInForce();
    DstTransition start = ReadTransition(rule, Transition::Start);
    // Both values fit in a byte but lie beyond the ranges 0-23 and 0-59, so a record can hold
    // them.
    start.hour = 179;
    start.minute = 75;
    WriteTransition(rule, Transition::Start, start);
    // 556477 h are 2003317200 s, still within 32 bits. The 5 minutes here and the 7 seconds below
    // are there to show that stepping the hours leaves the smaller fields alone.
    SetDaylightBias(rule, -(556477 * 3600 + 5 * 60));
    SetZoneOffset(rule, 556477 * 3600 + 7);
    CNetAppliance device(2063);
    std::unique_ptr<uikit::Dialog> dialog;
    if (c.zone)
        dialog = std::make_unique<CTzDlg>(nullptr, rule, CTzDlg::kNoDhcpChoice);
    else
        dialog = std::make_unique<CDstDlg>(nullptr, device, rule);
    uitest::UserDriver user(*dialog);
    EXPECT_EQ(Text(*dialog, c.field), QString::fromLatin1(c.shown));
    // The minute case needs this click, since the start spin begins on the hours.
    user.Click(c.field);  // the field the spin steps
    EXPECT_EQ(user.Control<QSpinBox>(c.spin)->text(), QString::fromLatin1(c.shown)) << "the spin shows its field";
    // Up and down both end at 23 for the hours: from 179 there is no valid value above, so the
    // step goes to the top of the range.
    user.Wheel(c.spin, c.notches);
    EXPECT_EQ(Text(*dialog, c.field), QString::fromLatin1(c.stepped));
    EXPECT_EQ(user.Control<QSpinBox>(c.spin)->text().toInt(), QString::fromLatin1(c.stepped).toInt());
    user.Ok();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const int stepped = QString::fromLatin1(c.stepped).toInt();
    if (c.zone) {
        // Only the hours change: 23 * 3600 + 7 = 82807.
        EXPECT_EQ(ZoneOffset(static_cast<CTzDlg&>(*dialog).Rule()), stepped * 3600 + 7);
        return;
    }
    const DstRule& out = static_cast<CDstDlg&>(*dialog).Rule();
    const DstTransition written = ReadTransition(out, Transition::Start);
    if (c.field == CDstDlg::IDC_BIAS_HOURS) {
        // The hidden sign survives the step: -(23 * 3600 + 5 * 60) = -83100.
        EXPECT_EQ(DaylightBias(out), -(stepped * 3600 + 5 * 60));
        EXPECT_EQ(written, start) << "the start is kept";
        return;
    }
    // Only the stepped field comes into range. The other one is written as it was, 179 or 75, so
    // OK does not correct values the user left alone.
    EXPECT_EQ(written.hour, c.field == CDstDlg::IDC_START_HOURS ? stepped : 179);
    EXPECT_EQ(written.minute, c.field == CDstDlg::IDC_START_MINUTES ? stepped : 75);
    EXPECT_EQ(DaylightBias(out), DaylightBias(rule)) << "the bias is kept";
}

const HeldBeyondCase kHeldBeyond[] = {
    {"StartHourDown", false, CDstDlg::IDC_START_HOURS, CDstDlg::IDC_START_SPIN, -1, "179", "23"},
    {"StartHourUp", false, CDstDlg::IDC_START_HOURS, CDstDlg::IDC_START_SPIN, 1, "179", "23"},
    {"StartMinuteDown", false, CDstDlg::IDC_START_MINUTES, CDstDlg::IDC_START_SPIN, -1, "75", "59"},
    {"BiasHoursDown", false, CDstDlg::IDC_BIAS_HOURS, CDstDlg::IDC_BIAS_SPIN, -1, "556477", "23"},
    {"ZoneHoursDown", true, CTzDlg::IDC_HOURS, CTzDlg::IDC_SPIN, -1, "556477", "23"},
    {"ZoneHoursUp", true, CTzDlg::IDC_HOURS, CTzDlg::IDC_SPIN, 1, "556477", "23"},
};

INSTANTIATE_TEST_SUITE_P(Fields, TimeFieldsHeldBeyond, ::testing::ValuesIn(kHeldBeyond),
                         testcases::CaseName<HeldBeyondCase>);

// The spin's own context menu steps the field as its arrows do, and what the field then
// shows is written: the zone's hours go from 01 to 02, the rule's start hour one up.
TEST(TimeFields, TheSpinsContextMenuStepIsWritten)
{
    {
        SCOPED_TRACE("time zone");
        DstRule rule{};
        SetZoneOffset(rule, 3600);
        CTzDlg dialog(nullptr, rule, CTzDlg::kNoDhcpChoice);
        uitest::UserDriver user(dialog);
        user.Click(CTzDlg::IDC_HOURS);  // the field the spin steps
        // The text is that of the entry in Qt's own spin box menu, so the step comes from the spin
        // itself and the dialog has to notice the changed value.
        user.ContextMenu(CTzDlg::IDC_SPIN, QStringLiteral("Step up"));
        EXPECT_EQ(Text(dialog, CTzDlg::IDC_HOURS), QStringLiteral("02"));
        user.Ok();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(ZoneOffset(dialog.Rule()), 7200);
    }
    SCOPED_TRACE("daylight saving start");
    CNetAppliance device(2048);
    const DstRule before = RuleInForce();
    CDstDlg dialog(nullptr, device, before);
    uitest::UserDriver user(dialog);
    const int shown = Text(dialog, CDstDlg::IDC_START_HOURS).toInt();
    // Ties the shown hour to the rule first, so that the comparison with shown + 1 at the end
    // tests the step and not a wrong start value.
    ASSERT_EQ(shown, ReadTransition(before, Transition::Start).hour);
    user.Click(CDstDlg::IDC_START_HOURS);
    user.ContextMenu(CDstDlg::IDC_START_SPIN, QStringLiteral("Step up"));
    EXPECT_EQ(Text(dialog, CDstDlg::IDC_START_HOURS).toInt(), shown + 1);
    user.Ok();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ReadTransition(dialog.Rule(), Transition::Start).hour, shown + 1);
}

// The spin steps the field that last had the focus, within that field's range.
TEST(TimeFields, SpinStepsTheCurrentField)
{
    DstRule rule{};
    CTzDlg dialog(nullptr, rule, CTzDlg::kNoDhcpChoice);
    dialog.EnsureInit();
    // Focus moves between fields only in a shown window, and the spin follows the focus.
    dialog.show();
    auto* minutes = Find<QLineEdit>(dialog, CTzDlg::IDC_MINUTES);
    minutes->setFocus();
    // Lets the pending focus events be handled before the spin's range is read.
    QApplication::processEvents();
    auto* spin = Find<QSpinBox>(dialog, CTzDlg::IDC_SPIN);
    // The range is that of the minutes, which shows that the spin has moved over from the hours.
    EXPECT_EQ(spin->maximum(), 59);
    spin->stepUp();
    EXPECT_EQ(minutes->text(), QStringLiteral("01"));
    // The step went into the minutes alone.
    EXPECT_EQ(Text(dialog, CTzDlg::IDC_HOURS), QStringLiteral("00"));
    auto* hours = Find<QLineEdit>(dialog, CTzDlg::IDC_HOURS);
    hours->setFocus();
    QApplication::processEvents();
    // Going back to the hours must bring their limit back too; a spin left at 59 could step the
    // hours out of range.
    EXPECT_EQ(spin->maximum(), 23);
    dialog.hide();
}

}  // namespace
