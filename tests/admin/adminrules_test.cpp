// The rules of "Administrative Functions" and its dialogs as tables: which buttons a
// device gets, the reset questions, the leap-second time-reference gate, the auxiliary
// control's entry checks, the clock hands' hour list and closing operation, and what
// counts as an address for the slave-display host name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/admin/adminrules.h"
#include "trawlmark/displays/uphmodedlg.h"

namespace {

using namespace clockconfig;
using I = AdministrativeIds;

// One row gives the device's family and id, the live facts and one button; all three members of
// the expected state are compared, so an unwanted caption fails a row just as a wrong visibility
// does.
struct LayoutCase {
    std::string name;
    uint32_t family;
    uint32_t deviceId;
    AdminLiveFacts live;
    int button;
    LauncherState expected;
};

class AdminLayout : public ::testing::TestWithParam<LayoutCase> {};

// The appliance is built as 2063 and its family and id are then overwritten from the row, so the
// layout has to read these two members when it is called.
TEST_P(AdminLayout, ButtonState)
{
    const LayoutCase& c = GetParam();
    CTzk1000NetAppliance working(2063);
    working.FamilyId = c.family;
    working.DeviceId = c.deviceId;
    const auto states = LayOutAdministrative(working, c.live);
    const LauncherState& s = states.at(c.button);
    EXPECT_EQ(s.visible, c.expected.visible);
    EXPECT_EQ(s.enabled, c.expected.enabled);
    EXPECT_EQ(s.caption, c.expected.caption);
}

// The middle member is the firmware as major, minor, patch, and the last says whether there are
// schedules. kOld has schedules too, so only its version 5.5.0 can grey the schedule button.
const AdminLiveFacts kOld{false, {5, 5, 0}, true};
const AdminLiveFacts k56{false, {5, 6, 0}, true};
const AdminLiveFacts k56NoSchedules{false, {5, 6, 0}, false};
// Version 1.0.0 is numerically below 5.6, yet the schedule button is expected on. With the first
// flag set, the 5.6 threshold must not be applied.
const AdminLiveFacts kNewer{true, {1, 0, 0}, true};
const LauncherState kOn{true, true, {}};
const LauncherState kOff{true, false, {}};
const LauncherState kHidden{false, false, {}};

// Version limits are tested from both sides: 5.5.4 offers the UPH button and 5.5.3 does not,
// 5.11.50 offers the KQ1000 tests and 5.11.49 does not. The parts must be compared as numbers in
// order, since 5.11 is later than 5.6. Those four rows carry no schedules, which shows that
// neither button depends on them. Greyed and hidden are different results: a greyed button stays
// visible.
INSTANTIATE_TEST_SUITE_P(
    Rules, AdminLayout,
    ::testing::Values(
        LayoutCase{"AuxDisabledByDefault", 2063, 0, k56, I::IDC_AUX_CONTROL, kOff},
        LayoutCase{"AuxEnabledFor2050", 2050, 0, k56, I::IDC_AUX_CONTROL, kOn},
        LayoutCase{"AuxEnabledFor128", 128, 0, k56, I::IDC_AUX_CONTROL, kOn},
        LayoutCase{"AuxOf2048IsTheAssignment", 2048, 0, k56, I::IDC_AUX_CONTROL,
                   {true, true, "VA5-VOR / KQ-xxx Assignment"}},
        LayoutCase{"AuxHiddenOnAnalogClocks", 2055, 0, k56, I::IDC_AUX_CONTROL, {false, false, {}}},
        LayoutCase{"AuxDisabledFor2052Id8", 2052, 8, k56, I::IDC_AUX_CONTROL, kOff},
        LayoutCase{"HandCalibrationOn2054", 2054, 0, k56, I::IDC_HAND_CALIBRATION, kOn},
        LayoutCase{"HandCalibrationOn2066", 2066, 0, k56, I::IDC_HAND_CALIBRATION, kOn},
        LayoutCase{"NoHandCalibrationElsewhere", 2063, 0, k56, I::IDC_HAND_CALIBRATION, kHidden},
        LayoutCase{"LeapSecondOffFor512", 512, 0, k56, I::IDC_LEAP_SECOND, kOff},
        LayoutCase{"LeapSecondOffFor2066", 2066, 0, k56, I::IDC_LEAP_SECOND, kOff},
        LayoutCase{"LeapSecondOffFor2048", 2048, 0, k56, I::IDC_LEAP_SECOND, kOff},
        LayoutCase{"LeapSecondOn", 2063, 0, k56, I::IDC_LEAP_SECOND, kOn},
        LayoutCase{"SetTimeOffFor2051", 2051, 0, k56, I::IDC_SET_TIME, kOff},
        LayoutCase{"ScheduleOffOnFirmware55EvenWithSchedules", 2063, 0, kOld, I::IDC_SCHEDULE, kOff},
        LayoutCase{"ScheduleOnFrom56WithSchedules", 2063, 0, k56, I::IDC_SCHEDULE, kOn},
        LayoutCase{"ScheduleOffWithoutSchedules", 2063, 0, k56NoSchedules, I::IDC_SCHEDULE, kOff},
        LayoutCase{"ScheduleOnNewerPlatform", 2072, 0, kNewer, I::IDC_SCHEDULE, kOn},
        LayoutCase{"UphOn2067Id1From554", 2067, 1, AdminLiveFacts{false, {5, 5, 4}, false}, I::IDC_UPH_MODE, kOn},
        LayoutCase{"UphOffBelow554", 2067, 1, AdminLiveFacts{false, {5, 5, 3}, false}, I::IDC_UPH_MODE, kOff},
        LayoutCase{"UphOffForId2", 2067, 2, k56, I::IDC_UPH_MODE, kOff},
        LayoutCase{"Kq1000On2068From51150", 2068, 0, AdminLiveFacts{false, {5, 11, 50}, false}, I::IDC_KQ1000_TESTS,
                   kOn},
        LayoutCase{"Kq1000OffBelow51150", 2068, 0, AdminLiveFacts{false, {5, 11, 49}, false}, I::IDC_KQ1000_TESTS,
                   kOff},
        LayoutCase{"Kq1000OffOtherFamily", 2063, 0, kNewer, I::IDC_KQ1000_TESTS, kOff},
        LayoutCase{"RebootAlwaysThere", 2066, 0, kOld, I::IDC_REBOOT, kOn}),
    testcases::CaseName<LayoutCase>);

// Only the reboot question and the one for family 64 are compared whole. The other two are
// searched for a fragment, so their remaining wording can change unnoticed here.
TEST(AdminQuestions, RebootAndDefaultsNameTheDeviceAndTheirNote)
{
    EXPECT_EQ(RebootQuestion("yard"),
              "Are you sure you want to reset the device named yard?  \n\nNote: a reset does not alter current device "
              "configuration.");
    EXPECT_EQ(DefaultsQuestion(false, 64, "yard"),
              "Are you sure you want to reset configuration to factory defaults on the device named yard?");
    EXPECT_NE(DefaultsQuestion(false, 2063, "yard").find("use the \"settodefault all\" command or the reset button."),
              std::string::npos);
    EXPECT_NE(DefaultsQuestion(true, 2072, "ref").find("device named ref?\n\nNote: a configuration reset does not "
                                                        "alter current network configuration or device passwords."),
              std::string::npos);
}

struct ReferenceCase {
    std::string name;
    uint32_t family;
    uint32_t deviceId;
    std::array<uint8_t, 3> firmware;
    bool offered;
};

class LeapReference : public ::testing::TestWithParam<ReferenceCase> {};

// Built as family 64, the one with a firmware limit, then overwritten completely, so the result
// depends on the row's values alone.
TEST_P(LeapReference, Offered)
{
    const ReferenceCase& c = GetParam();
    CTzk1000NetAppliance working(64);
    working.FamilyId = c.family;
    working.DeviceId = c.deviceId;
    working.FirmwareVersion = c.firmware;
    EXPECT_EQ(LeapTimeReferenceOffered(working), c.offered);
}

// Family 64 is offered the reference from 3.0.9 on, and 3.0.8 just misses it. The same 3.0.9 does
// not help family 128, while device id 8 gets it even with 1.0.0, so the id is a separate way in
// and not a further condition.
INSTANTIATE_TEST_SUITE_P(Gate, LeapReference,
                         ::testing::Values(ReferenceCase{"Family64Firmware308", 64, 0, {3, 0, 8}, false},
                                           ReferenceCase{"Family64Firmware309", 64, 0, {3, 0, 9}, true},
                                           ReferenceCase{"OtherFamily309", 128, 0, {3, 0, 9}, false},
                                           ReferenceCase{"DeviceId8AnyFirmware", 2063, 8, {1, 0, 0}, true}),
                         testcases::CaseName<ReferenceCase>);

struct AuxCase {
    std::string name;
    std::string port, timeout, source;
    std::string refusal;  // empty: accepted
};

class AuxEntryChecks : public ::testing::TestWithParam<AuxCase> {};

// The values held beforehand are 1, 2 and 3, and an accepted row must return what was typed
// instead. The results are turned back into text for the comparison, so an accepted row has to be
// written without blanks or leading zeros: "015" would come back as "15" and fail.
TEST_P(AuxEntryChecks, RefusesOrTakes)
{
    const AuxCase& c = GetParam();
    AuxValues out;
    const auto box = CheckAuxEntries(AuxEntries{c.port, c.timeout, c.source, true}, AuxValues{1, 2, 3}, out);
    if (c.refusal.empty()) {
        // The streamed text is evaluated only when the assertion fails, which is when box holds a
        // refusal, so reading through it is valid there.
        ASSERT_FALSE(box) << box->text;
        EXPECT_EQ(std::to_string(out.port), c.port);
        EXPECT_EQ(std::to_string(out.timeout), c.timeout);
        EXPECT_EQ(std::to_string(out.source), c.source);
        // Accepted rows have to leave here, because the checks below demand a refusal.
        return;
    }
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "Invalid Entry");
    // Only the beginning is compared, so a row needs just the first sentence of the message.
    EXPECT_EQ(box->text.substr(0, c.refusal.size()), c.refusal);
}

// The limits are checked before a number is narrowed. Cut to sixteen bits, a time-out of 65536
// would become 0, which is an accepted value, and the row would pass wrongly. Zero is accepted for
// the time-out but refused for the port, and 14 is refused where 15 is taken.
INSTANTIATE_TEST_SUITE_P(
    Entries, AuxEntryChecks,
    ::testing::Values(AuxCase{"Port6172Reserved", "6172", "0", "1", "That is a reserved port."},
                      AuxCase{"Port6171Accepted", "6171", "0", "1", ""},
                      AuxCase{"Port0Refused", "0", "0", "1", "Invalid port specified."},
                      AuxCase{"Port65536Refused", "65536", "0", "1", "Invalid port specified."},
                      AuxCase{"Port71699NotCutToReserved", "71699", "0", "1", "Invalid port specified."},
                      AuxCase{"PortWithLetterRefused", "61a", "0", "1", "Invalid port specified."},
                      AuxCase{"Timeout14Refused", "7000", "14", "1", "Invalid timeout specified."},
                      AuxCase{"Timeout0Accepted", "7000", "0", "1", ""},
                      AuxCase{"Timeout15Accepted", "7000", "15", "1", ""},
                      AuxCase{"Timeout65536Refused", "7000", "65536", "1", "Invalid timeout specified."},
                      AuxCase{"Source65536Refused", "7000", "0", "65536", "Invalid control source ID specified."},
                      AuxCase{"Source65535Accepted", "7000", "0", "65535", ""}),
    testcases::CaseName<AuxCase>);

// Fields nobody acted on (greyed, or never touched) are neither refused nor read: the port
// 0 and time-out 14 the device holds stay; the source id the time-code box set is taken.
TEST(AuxEntryChecks, FieldsTheOperatorCannotEditAreNotRefused)
{
    AuxValues out;
    // Held and typed values differ only in the source, 5 against 0, so a result of 0 proves that
    // it came from the entry. Port 0 and time-out 14 would both be refused if they were checked,
    // as the table above shows.
    EXPECT_FALSE(CheckAuxEntries(AuxEntries{"0", "14", "0", false, false, true}, AuxValues{0, 14, 5}, out));
    EXPECT_EQ(out.port, 0);
    EXPECT_EQ(out.timeout, 14);
    EXPECT_EQ(out.source, 0) << "the source id the check box set";
}

// The twelve-hour list starts with "12", so an entry's index is the hour modulo twelve: index 0 is
// 12 o'clock and index 11 is "11". The 24-hour list starts at "00", and there the index is the
// hour itself. The three closing operations checked are each four above their argument.
TEST(ClockHands, HourListsAndClosingOperations)
{
    const auto twelve = HourTexts(0);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve.front(), "12");
    EXPECT_EQ(twelve[1], "1");
    EXPECT_EQ(twelve.back(), "11");
    const auto day = HourTexts(0x10000);
    ASSERT_EQ(day.size(), 24u);
    EXPECT_EQ(day.front(), "00");
    EXPECT_EQ(day.back(), "23");
    EXPECT_EQ(ClosingOperation(2), 6);
    EXPECT_EQ(ClosingOperation(3), 7);
    EXPECT_EQ(ClosingOperation(4), 8);
}

struct DottedCase {
    std::string name;
    std::string text;
    bool dotted;
};

class UphHostName : public ::testing::TestWithParam<DottedCase> {};

TEST_P(UphHostName, IsAnAddress)
{
    EXPECT_EQ(displays::IsDottedIpv4(GetParam().text), GetParam().dotted);
}

// An address needs exactly four groups of digits, each no higher than 255. Leading zeros are
// allowed, so "001" counts as 1. The trailing dot in "1.2.3.4." leaves an empty fifth group and is
// refused, like the empty group in the middle of "1..3.4".
INSTANTIATE_TEST_SUITE_P(Texts, UphHostName,
                         ::testing::Values(DottedCase{"Address", "192.0.2.10", true},
                                           DottedCase{"LeadingZeros", "010.0.0.001", true},
                                           DottedCase{"OctetAbove255", "192.0.2.256", false},
                                           DottedCase{"ThreeGroups", "192.0.2", false},
                                           DottedCase{"FiveGroups", "1.2.3.4.5", false},
                                           DottedCase{"EmptyGroup", "1..3.4", false},
                                           DottedCase{"TrailingDot", "1.2.3.4.", false},
                                           DottedCase{"Name", "clockmaster", false},
                                           DottedCase{"Empty", "", false}),
                         testcases::CaseName<DottedCase>);

}  // namespace
