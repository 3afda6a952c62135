// "Display Properties" of the digital clocks driven by control id: what a stored display
// part shows, what OK hands back (bytes without a control on the device kept as they
// were), the colour controls of the colour models, the entry checks, Apply's enabling, and
// the opener's copy into the working copy on OK only.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "display_devices.h"
#include "gui_app.h"
#include "temp_home.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/analogdisplaydlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "trawlmark/verification/verification.h"
#include "not_cut.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

namespace fs = std::filesystem;
using Dlg = CTzkDisplayPropertiesDlg;
using uitest::ControlIn;

using displaytest::Checked;
using displaytest::Ok;

// A digital clock of firmware 5.6.
displaytest::DisplayDevice MakeClock(uint32_t family, uint32_t deviceId,
                                     const std::function<void(CTzk1000NetAppliance&)>& fill)
{
    return displaytest::MakeDisplayDevice(family, deviceId, {5, 6, 0}, fill);
}

QString Text(Dlg& d, int id)
{
    return ControlIn<QLineEdit>(d, id)->text();
}

// Each test starts with an empty data folder below the temporary home, so nothing an earlier test
// left on disk can turn up in the dialog's lists. BrightnessGroove derives from this class to get
// the same start.
class DisplayProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDataFolder = uitest::TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not end the test here; a folder that does not exist yet is no error at all.
        fs::remove_all(AppDataFolder, ec);
    }

};

// Code 3 selects the preset while all six value bytes are zero, so 325, 235 and 0 can only come
// from the preset's own table and not from the stored bytes.
TEST_F(DisplayProperties, YellowShowsItsValuesWithBothCustomButtonsDisabled)
{
    displaytest::DisplayDevice c = MakeClock(2050, 1, [](CTzk1000NetAppliance& d) {
        d.Cfg0[93] = 3;
        // Bytes 94 to 99 hold the three colour values, two bytes each; zero here, so that they
        // differ from the red and green the preset shows.
        d.Cfg0[94] = d.Cfg0[95] = d.Cfg0[96] = d.Cfg0[97] = d.Cfg0[98] = d.Cfg0[99] = 0;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_EQ(ControlIn<QComboBox>(d, Dlg::IDC_PRESETS)->currentText(), "Yellow");
    EXPECT_EQ(Text(d, Dlg::IDC_RED), "325");
    EXPECT_EQ(Text(d, Dlg::IDC_GREEN), "235");
    EXPECT_EQ(Text(d, Dlg::IDC_BLUE), "0");
    // With a preset selected there is nothing to save or delete as a custom colour, and the
    // freshly emptied data folder leaves the list of customs without a use too.
    EXPECT_FALSE(ControlIn<QPushButton>(d, Dlg::IDC_SAVE_CUSTOM)->isEnabled());
    EXPECT_FALSE(ControlIn<QPushButton>(d, Dlg::IDC_DELETE_CUSTOM)->isEnabled());
    EXPECT_FALSE(ControlIn<QComboBox>(d, Dlg::IDC_CUSTOMS)->isEnabled());
}

// A colour clock's colour controls, shown: the two lists and the three sliders start at
// one edge, the sliders are equally long and their values' edits stand in one column.
TEST_F(DisplayProperties, TheColourSlidersAndListsStartAndEndTogether)
{
    displaytest::DisplayDevice c = MakeClock(2050, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[93] = 3; });
    Dlg d(nullptr, *c.working, c.live);
    uitest::UserDriver user(d);
    const auto at = [&](int id) {
        QWidget* w = ControlIn<QWidget>(d, id);
        // The position is mapped into the dialog's coordinates, because a control's own position
        // is relative to its parent, and controls in different group boxes could not be compared
        // otherwise.
        return QRect(w->mapTo(&d, QPoint(0, 0)), w->size());
    };
    const QRect red = at(Dlg::IDC_RED_SLIDER);
    // The other two sliders are reached as the two ids after IDC_RED_SLIDER, so renumbering the
    // controls breaks this test. The int braces give the list a single element type, which the
    // loop needs to deduce it.
    for (int id : {Dlg::IDC_RED_SLIDER + 1, Dlg::IDC_RED_SLIDER + 2, int{Dlg::IDC_PRESETS}, int{Dlg::IDC_CUSTOMS}})
        EXPECT_EQ(at(id).left(), red.left()) << id;
    for (int id : {Dlg::IDC_RED_SLIDER + 1, Dlg::IDC_RED_SLIDER + 2})
        EXPECT_EQ(at(id).width(), red.width()) << id;
    for (int id : {Dlg::IDC_GREEN, Dlg::IDC_BLUE})
        EXPECT_EQ(at(id).left(), at(Dlg::IDC_RED).left()) << id;
    uitest::SaveShot(d, QStringLiteral("display_properties_colour"));
    user.Cancel();
}

TEST_F(DisplayProperties, Typed500IsRefusedWithTheRange)
{
    // Red as a device keeps it: the code and the preset's values.
    displaytest::DisplayDevice c = MakeClock(2050, 1, [](CTzk1000NetAppliance& d) {
        d.Cfg0[93] = 0;
        // 400 is 0x0190, kept low byte first: 0x90 in byte 94 and 0x01 in byte 95. That is the
        // upper end of the allowed range, and the value expected back after OK.
        d.Cfg0[94] = 0x90;
        d.Cfg0[95] = 0x01;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    // The answer is queued before the edit is finished, since the message box comes up inside that
    // signal and the recorder has to reply to it at once.
    boxes.Expect(uikit::IDOK);
    uitest::TypeInto(d, Dlg::IDC_BLUE, "500");
    // The range check hangs on the end of editing and not on the typing, so the signal is emitted
    // by hand; there is no focus change here that would cause it.
    emit ControlIn<QLineEdit>(d, Dlg::IDC_BLUE)->editingFinished();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid Value. Must be in the range of 0-400.");
    EXPECT_EQ(Text(d, Dlg::IDC_BLUE), "0") << "the box shows Red's blue again";
    // The refused number must not have turned the selection into a custom colour either: the
    // preset stays, and OK then returns code 0 with the red of 400.
    EXPECT_EQ(ControlIn<QComboBox>(d, Dlg::IDC_PRESETS)->currentText(), "Red");
    const displays::DisplaySettings s = Ok(d);
    EXPECT_EQ(s[93], 0);
    EXPECT_EQ(s.Color().red, 400) << "Red's own value";
}

// Code 70 has no entry in the preset list, so the list stands on no item at all (index -1). OK
// must not take that for a choice: code 70 and the 7 in byte 94 both come back.
TEST_F(DisplayProperties, UnknownColourCodeIsKeptAsTheDeviceHasIt)
{
    displaytest::DisplayDevice c = MakeClock(2050, 1, [](CTzk1000NetAppliance& d) {
        d.Cfg0[93] = 70;
        d.Cfg0[94] = 7;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_EQ(ControlIn<QComboBox>(d, Dlg::IDC_PRESETS)->currentIndex(), -1);
    const displays::DisplaySettings s = Ok(d);
    EXPECT_EQ(s[93], 70);
    EXPECT_EQ(s[94], 7);
}

// Family 2052 has no colour, so its colour controls are disabled and whatever bytes 93 to 99 hold
// has to pass through OK unchanged.
TEST_F(DisplayProperties, NonColourModelKeepsItsColourBytes)
{
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) {
        // The seven bytes all get different values, so a swapped or cleared one shows: byte 93
        // becomes 0xFD, byte 95 becomes 0xFF, and from byte 96 on the cast wraps, giving 0x00 up
        // to 0x03 for byte 99.
        for (size_t b = 93; b <= 99; ++b)
            d.Cfg0[b] = static_cast<uint8_t>(0xA0 + b);
    });
    const auto before = c.working->Cfg0;
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_FALSE(ControlIn<QComboBox>(d, Dlg::IDC_PRESETS)->isEnabled());
    const displays::DisplaySettings s = Ok(d);
    for (size_t b = 93; b <= 99; ++b)
        EXPECT_EQ(s[b], before[b]) << "byte " << b;
}

// One stored value of byte 69, how the automatic box and its group's title must look for it, and
// the byte OK must return when nobody touches a control.
struct AutoCase {
    const char* name;
    uint8_t stored;
    bool enabled;
    bool checked;
    const char* title;
    uint8_t afterOk;
};

class AutoBrightness : public ::testing::TestWithParam<AutoCase> {};


// Bit 7 of byte 69 decides whether the box can be used, bit 6 whether it is ticked, but only
// together with bit 7; the low four bits are the level. 0xC5 is therefore enabled, ticked and
// level 5.
TEST_P(AutoBrightness, FollowsBits7And6)
{
    const AutoCase& p = GetParam();
    displaytest::DisplayDevice c = MakeClock(2052, 1, [&](CTzk1000NetAppliance& d) { d.Cfg0[69] = p.stored; });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    auto* box = ControlIn<QCheckBox>(d, Dlg::IDC_AUTO);
    EXPECT_EQ(box->isEnabled(), p.enabled);
    EXPECT_EQ(box->isChecked(), p.checked);
    EXPECT_EQ(ControlIn<QSlider>(d, Dlg::IDC_BRIGHTNESS)->value(), p.stored & 0x0F);
    bool titled = false;
    // The group box is searched by its title among all group boxes of the dialog, so the check
    // holds wherever the group stands, but would also accept another group with the same title.
    for (QGroupBox* g : d.findChildren<QGroupBox*>())
        titled = titled || g->title() == QString::fromLatin1(p.title);
    EXPECT_TRUE(titled) << p.title;
    EXPECT_EQ(Ok(d)[69], p.afterOk);
}

// All four bytes carry level 5, so the rows differ in bits 7 and 6 alone, and each must leave OK
// as it came in.
INSTANTIATE_TEST_SUITE_P(Stored, AutoBrightness,
                         ::testing::Values(AutoCase{"NoBit7", 0x05, false, false, "Brightness", 0x05},
                                           // Bit 6 without bit 7 no control shows: kept while the box stays untouched.
                                           AutoCase{"NoBit7ButBit6", 0x45, false, false, "Brightness", 0x45},
                                           AutoCase{"Bit7", 0x85, true, false, "Brightness", 0x85},
                                           AutoCase{"Bits7And6", 0xC5, true, true, "Brightness..... Sensitivity",
                                                    0xC5}),
                         testcases::CaseName<AutoCase>);

TEST_F(DisplayProperties, TickingAutoSetsBits7And6AndRelabels)
{
    // 0x83 is bit 7 with level 3: the box is enabled but not ticked. The click adds bit 6 (0x40)
    // and leaves the level, which gives 0xC3.
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[69] = 0x83; });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    ControlIn<QCheckBox>(d, Dlg::IDC_AUTO)->click();
    bool relabelled = false;
    for (QGroupBox* g : d.findChildren<QGroupBox*>())
        relabelled = relabelled || g->title() == "Brightness..... Sensitivity";
    EXPECT_TRUE(relabelled);
    EXPECT_EQ(Ok(d)[69], 0xC3);
}

// A level of 0 shows as 1 on the slider: untouched it stays 0; a person who moves the
// slider to 1 has chosen 1, and 1 is written.
TEST_F(DisplayProperties, LevelOneChosenOverAHeldZeroIsWritten)
{
    for (const bool acted : {false, true}) {
        SCOPED_TRACE(acted ? "slider moved to 1" : "untouched");
        // 0x40 is level 0 with bit 6 but without bit 7. The slider starts at 1 and cannot show the
        // 0, and no control shows the lone bit 6.
        displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[69] = 0x40; });
        Dlg d(nullptr, *c.working, c.live);
        {
            uitest::UserDriver user(d);
            auto* slider = user.Control<QSlider>(Dlg::IDC_BRIGHTNESS);
            EXPECT_EQ(slider->value(), 1);
            if (acted) {
                user.Click(slider);
                // Home takes the slider to its minimum, the 1 it showed at the start. Both passes
                // end on the same slider value, so only the fact that somebody acted on it can
                // tell 0x41 from 0x40; comparing shown values before and after would lose the
                // choice.
                user.Key(Qt::Key_Home);
                EXPECT_EQ(slider->value(), 1);
            }
            user.Ok();
        }
        ASSERT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Settings()[69], acted ? 0x41 : 0x40) << "bit 6 stays as stored";
    }
}

TEST_F(DisplayProperties, Families512And1024AllowBrightnessOneToFour)
{
    // Family 2052 is the contrast with the full range of 15 levels. The stored level 3 lies inside
    // both ranges, so it must be shown as it is in all three.
    for (uint32_t family : {512u, 1024u, 2052u}) {
        displaytest::DisplayDevice c = MakeClock(family, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[69] = 3; });
        Dlg d(nullptr, *c.working, c.live);
        d.EnsureInit();
        auto* slider = ControlIn<QSlider>(d, Dlg::IDC_BRIGHTNESS);
        EXPECT_EQ(slider->minimum(), 1) << family;
        EXPECT_EQ(slider->maximum(), family == 2052 ? 15 : 4) << family;
        EXPECT_EQ(slider->value(), 3);
    }
}

// A click on a brightness slider's groove moves it by a page of a few levels, the same in
// every display window: three of fifteen levels, one of four; never to the slider's end.
struct GrooveCase {
    const char* name;
    // Opens the window over a device holding `level` (kept alive in `device`).
    std::function<std::unique_ptr<uikit::Dialog>(displaytest::DisplayDevice& device, uint8_t level)> open;
    int sliderId;
    uint8_t level;
    int afterClick;  // below the thumb: one page down
};

// Makes gtest print a failing case by its name; without it the parameter, which holds a
// std::function, would be dumped as raw bytes.
void PrintTo(const GrooveCase& c, std::ostream* os) { *os << c.name; }

// The fixture brings the emptied data folder and WithParamInterface only the parameter.
// TestWithParam would add a second ::testing::Test base and make the class ambiguous.
class BrightnessGroove : public DisplayProperties, public ::testing::WithParamInterface<GrooveCase> {};

TEST_P(BrightnessGroove, MovesOnePage)
{
    const GrooveCase& c = GetParam();
    // Declared before the dialog and so destroyed after it: the windows opened over a device work
    // on what this object holds.
    displaytest::DisplayDevice device;
    std::unique_ptr<uikit::Dialog> dialog = c.open(device, c.level);
    uitest::UserDriver user(*dialog);
    auto* slider = user.Control<QSlider>(c.sliderId);
    ASSERT_NE(slider, nullptr);
    // The expected step is counted from the stored level, so the test stops here if the window
    // does not show that level to begin with.
    ASSERT_EQ(slider->value(), c.level);
    // Two pixels from the left edge at half height is the groove below the thumb. One page down
    // takes 10 to 7 on fifteen levels, and 3 to 2 on four.
    user.ClickAt(slider, QPoint(2, slider->height() / 2));
    EXPECT_EQ(slider->value(), c.afterClick);
    user.Cancel();
}

// Returns a function that builds the device only when the test runs. The family is bound here,
// while the level comes from the case, so one helper serves both the fifteen-level and the
// four-level clock.
std::function<std::unique_ptr<uikit::Dialog>(displaytest::DisplayDevice&, uint8_t)> DigitalClock(uint32_t family)
{
    return [family](displaytest::DisplayDevice& device, uint8_t level) -> std::unique_ptr<uikit::Dialog> {
        device = MakeClock(family, 1, [level](CTzk1000NetAppliance& d) { d.Cfg0[69] = level; });
        return std::make_unique<Dlg>(nullptr, *device.working, device.live);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BrightnessGroove,
    ::testing::Values(
        GrooveCase{"DigitalClock", DigitalClock(2052), Dlg::IDC_BRIGHTNESS, 10, 7},
        GrooveCase{"FourLevelClock", DigitalClock(512), Dlg::IDC_BRIGHTNESS, 3, 2},
        GrooveCase{"NetworkDisplay",
                   [](displaytest::DisplayDevice& device, uint8_t level) -> std::unique_ptr<uikit::Dialog> {
                       device = displaytest::MakeDisplayDevice(2048, 1, {5, 14, 60}, [level](CTzk1000NetAppliance& d) {
                           d.Cfg0[69] = level;
                           d.Cfg0[75] = 2;
                       });
                       return std::make_unique<CTzkJYUDisplayPropertiesDlg>(nullptr, *device.working, device.live);
                   },
                   CTzkJYUDisplayPropertiesDlg::IDC_BRIGHTNESS, 10, 7},
        GrooveCase{"ClockFace",
                   [](displaytest::DisplayDevice&, uint8_t level) -> std::unique_ptr<uikit::Dialog> {
                       // This window edits a plain byte array and no device, so the device handed
                       // in stays unfilled; all bytes but the level are zero.
                       std::array<uint8_t, CAnalogDisplayPropertiesDlg::kBytes> bytes{};
                       bytes[CAnalogDisplayPropertiesDlg::kLevel] = level;
                       return std::make_unique<CAnalogDisplayPropertiesDlg>(nullptr, bytes, 1);
                   },
                   CAnalogDisplayPropertiesDlg::IDC_LEVEL, 10, 7}),
    testcases::CaseName<GrooveCase>);

TEST_F(DisplayProperties, DashSecondsOutOfRangeShow600)
{
    // 0 and 31536001 lie just outside the valid range of 1 to 31536000 on either side and show the
    // default of 600; 100 is the valid value that must be shown as stored.
    for (uint32_t stored : {0u, 31536001u, 100u}) {
        displaytest::DisplayDevice c = MakeClock(2052, 1, [&](CTzk1000NetAppliance& d) {
            // The number is spread over bytes 78 to 81, low byte first: 31536001 is 0x01E13381 and
            // is stored as 81 33 E1 01.
            d.Cfg0[78] = static_cast<uint8_t>(stored);
            d.Cfg0[79] = static_cast<uint8_t>(stored >> 8);
            d.Cfg0[80] = static_cast<uint8_t>(stored >> 16);
            d.Cfg0[81] = static_cast<uint8_t>(stored >> 24);
        });
        Dlg d(nullptr, *c.working, c.live);
        d.EnsureInit();
        EXPECT_EQ(Text(d, Dlg::IDC_DASH_SECONDS), stored == 100 ? "100" : "600") << stored;
    }
}

TEST_F(DisplayProperties, AlternateOffLeavesTheTimeCode)
{
    // Family 2052 alternates time and date; stored: alternating every 5 s, date format 2.
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) {
        d.Cfg0[71] = 6;
        d.Cfg0[73] = 2;
        d.Cfg0[74] = 0;
        d.Cfg0[83] = 1;
        d.Cfg0[84] = 5;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_TRUE(Checked(d, Dlg::IDC_ALTERNATE_ON));
    EXPECT_EQ(Text(d, Dlg::IDC_ALTERNATE_RATE), "5");
    // Switching off unticks the other radio and disables the rate edit, so from here on the rate
    // cannot be edited.
    ControlIn<QRadioButton>(d, Dlg::IDC_ALTERNATE_OFF)->click();
    EXPECT_FALSE(Checked(d, Dlg::IDC_ALTERNATE_ON));
    EXPECT_FALSE(ControlIn<QLineEdit>(d, Dlg::IDC_ALTERNATE_RATE)->isEnabled());
    const displays::DisplaySettings s = Ok(d);
    // Code 6 stands for alternating and falls back to 1, the time code; the flag in byte 83 is
    // cleared along with it.
    EXPECT_EQ(s[71], 1);
    EXPECT_EQ(s[83], 0);
    EXPECT_EQ(s[84], 5) << "the rate stays as stored";
}

TEST_F(DisplayProperties, RadioGroupWithoutAChoiceKeepsItsByte)
{
    // A time format the radios cannot show: neither is checked, and OK keeps the value.
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) {
        d.Cfg0[72] = 7;
        // Byte 75 gets a value of 9 in the same way, so a second field is checked to come back
        // through OK as it was stored.
        d.Cfg0[75] = 9;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_FALSE(Checked(d, Dlg::IDC_TIME_12));
    EXPECT_FALSE(Checked(d, Dlg::IDC_TIME_24));
    const displays::DisplaySettings s = Ok(d);
    EXPECT_EQ(s[71], 1);
    EXPECT_EQ(s[72], 7);
    EXPECT_EQ(s[75], 9);
}

TEST_F(DisplayProperties, ChoosingADateOnASingleFormatModelGivesTheDateCode)
{
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[73] = 1; });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    // With device id 1 time and date share one choice, so this click has to release the time
    // radio, although the two sets of radios belong to different formats.
    ControlIn<QRadioButton>(d, Dlg::IDC_DATE_YMD)->click();
    EXPECT_FALSE(Checked(d, Dlg::IDC_TIME_24)) << "time and date are one or the other";
    const displays::DisplaySettings s = Ok(d);
    // The date code 2 replaces the time code, and byte 73 goes from 1 to 3, the value of the
    // year-month-day radio.
    EXPECT_EQ(s[71], 2);
    EXPECT_EQ(s[73], 3);
    EXPECT_EQ(s[72], 2) << "the time format stays";
}

struct EntryCase {
    const char* name;
    int edit;
    const char* typed;
    const char* text;
};

class EntryChecks : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryChecks, RefuseOutOfRangeAndKeepTheDialogOpen)
{
    const EntryCase& p = GetParam();
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) {
        // Code 6 is the alternating one, and 5 seconds is a valid rate. The typed entry is thus
        // the only thing out of range, and just one message box may come up.
        d.Cfg0[71] = 6;
        d.Cfg0[84] = 5;
    });
    const auto before = c.working->Cfg0;
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    uitest::TypeInto(d, p.edit, QString::fromLatin1(p.typed));
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // Accepting is called directly and runs the entry checks. A refusal leaves the result short of
    // Accepted, and the working copy must still be equal to the one taken at the start.
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(p.text));
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    EXPECT_EQ(c.working->Cfg0, before) << "nothing written";
}

// The entries sit right at the outside of the limits: 0 and 31536001 around 1 to 31536000 (365
// days of 86400 seconds), 0 and 241 around 1 to 240.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryChecks,
    ::testing::Values(EntryCase{"DashesZero", Dlg::IDC_DASH_SECONDS, "0",
                                "Invalid display dashes seconds duration.  Valid range is 1 - 31536000 seconds (1 year)"},
                      EntryCase{"DashesAboveAYear", Dlg::IDC_DASH_SECONDS, "31536001",
                                "Invalid display dashes seconds duration.  Valid range is 1 - 31536000 seconds (1 year)"},
                      EntryCase{"Rate241", Dlg::IDC_ALTERNATE_RATE, "241",
                                "Invalid alternate time/date frequency.  Valid range is 1 - 240 seconds."},
                      EntryCase{"RateZero", Dlg::IDC_ALTERNATE_RATE, "0",
                                "Invalid alternate time/date frequency.  Valid range is 1 - 240 seconds."}),
    testcases::CaseName<EntryCase>);

TEST_F(DisplayProperties, ApplyOnlyWhileTheCopyDiffersAndNoVerificationIsPending)
{
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance&) {});
    trawlmark::ValidationList list([](const std::string&, const std::string&) {});
    // The active list is global and points to a local object here, so it is taken back at the end
    // of the test, before the list is destroyed.
    trawlmark::SetActiveValidationList(&list);
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    auto* apply = ControlIn<QPushButton>(d, Dlg::IDC_APPLY);
    // The button's state is worked out on the timer tick and not when a control changes, so the
    // test ticks by hand after each step it wants to see.
    d.OnTimer();
    EXPECT_FALSE(apply->isEnabled()) << "nothing changed";
    displaytest::SlideTo(ControlIn<QSlider>(d, Dlg::IDC_BRIGHTNESS), 12);
    d.OnTimer();
    EXPECT_TRUE(apply->isEnabled());
    // The entry is for the same working copy and live device as the dialog. The slider's change is
    // still there, so it is the pending verification alone that disables the button on the next
    // tick.
    ASSERT_TRUE(list.AddValidation(c.working.get(), c.live, 0x4, 1, 2, 10, "pending"));
    d.OnTimer();
    EXPECT_FALSE(apply->isEnabled()) << "a verification of the device is pending";
    trawlmark::SetActiveValidationList(nullptr);
}

TEST_F(DisplayProperties, ScheduleButtonsOpenTheListOfTheirEventType)
{
    // On firmware 5.6 the schedule buttons depend on byte 192 of Cfg1, and the colour one also
    // needs a colour model, which family 2050 is.
    displaytest::DisplayDevice c = MakeClock(2050, 1, [](CTzk1000NetAppliance& d) { d.Cfg1[192] = 1; });
    int opened = 0;
    // The opener is static and shared by all dialogs of the class. It captures a local variable by
    // reference, so it has to be reset before the test returns.
    Dlg::SetScheduleListOpener(
        [&](QWidget*, CTzk1000NetAppliance&, const std::shared_ptr<CTzk1000NetAppliance>&, uint8_t type) {
            opened = type;
        });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    auto* brightness = ControlIn<QPushButton>(d, Dlg::IDC_BRIGHTNESS_SCHEDULE);
    auto* color = ControlIn<QPushButton>(d, Dlg::IDC_COLOR_SCHEDULE);
    // The dialog is never shown here, and in Qt a child of a window that is not shown is not
    // visible; isHidden tells whether the control itself was hidden.
    EXPECT_FALSE(brightness->isHidden());
    EXPECT_FALSE(color->isHidden());
    EXPECT_TRUE(color->isEnabled());
    color->click();
    // The colour button asks for event type 2 and the brightness button for type 1, so each click
    // must overwrite the number with its own.
    EXPECT_EQ(opened, 2);
    brightness->click();
    EXPECT_EQ(opened, 1);
    Dlg::SetScheduleListOpener(nullptr);
}

TEST_F(DisplayProperties, OpenerCopiesTheDisplayPartOnOkOnly)
{
    displaytest::DisplayDevice c = MakeClock(2052, 1, [](CTzk1000NetAppliance& d) { d.Cfg0[69] = 4; });
    const auto before = c.working->Cfg0;
    displaytest::OpenCancelThenOk(clockconfig::SubDialog::DisplayProperties, c, [](QDialog& d) {
        displaytest::SlideTo(uikit::FindControl<QSlider>(&d, Dlg::IDC_BRIGHTNESS), 9);
    });
    EXPECT_EQ(c.working->Cfg0[69], 9);
    // These four bytes border the two ranges the dialog owns, 66 to 119 and 414 to 425, where a
    // copy one byte too long would show first.
    for (size_t b : {65u, 120u, 413u, 426u})
        EXPECT_EQ(c.working->Cfg0[b], before[b]) << "byte " << b << " is not the dialog's";
}

}  // namespace
