// "Display Properties" of the network displays (family 2048) and the code-signal displays
// (2067, 2070) driven by control id: the controls each input source makes available, what
// collecting writes (brightness bit 6 dropped, 24-hour time without a format radio, the
// colon flash cleared, byte 92's digit bits), the models' hidden inputs, the entry check,
// Apply's enabling and the opener's copy of bytes 66-119 on OK only.
#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "display_devices.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/verification/verification.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using Dlg = CTzkJYUDisplayPropertiesDlg;
using uitest::ControlIn;

using displaytest::Checked;
using displaytest::Ok;

// A display with auto-detect input, 24-hour local time and the colon flash after 100 s;
// `fill` changes it.
displaytest::DisplayDevice MakeDisplay(uint32_t family, const std::function<void(CTzk1000NetAppliance&)>& fill,
                                       std::array<uint8_t, 3> firmware = {5, 14, 60}, uint32_t deviceId = 1)
{
    return displaytest::MakeDisplayDevice(family, deviceId, firmware, [&](CTzk1000NetAppliance& d) {
        d.Cfg0[75] = 2;
        // The fill runs after byte 75 gets its default, so a test that sets byte 75 itself wins
        // over the value here.
        fill(d);
    });
}

// Qt reports a widget as disabled when a parent of it is disabled too, so this also covers
// controls switched off through their group.
bool Enabled(Dlg& d, int id)
{
    return ControlIn<QWidget>(d, id)->isEnabled();
}

// Reads the control's own hidden flag, not whether it is on screen. Most tests here never show the
// dialog, and isVisible() would then be false for every control. A control that is merely inside a
// hidden group does not count as hidden.
bool Hidden(Dlg& d, int id)
{
    return ControlIn<QWidget>(d, id)->isHidden();
}

// The dialog has no automatic brightness: bits 6 and 7 stay as the device holds them, with
// the level untouched or edited.
TEST(NetworkDisplay, BrightnessBitsWithoutAControlStay)
{
    // 0xC5 is level 5 with bits 6 and 7 set, 0x45 is level 5 with bit 6 alone, and 0x8F is level
    // 15 with bit 7 alone. Each must come back from OK exactly as stored.
    for (const auto& [stored, written] : {std::pair<uint8_t, uint8_t>{0xC5, 0xC5}, {0x45, 0x45}, {0x8F, 0x8F}}) {
        displaytest::DisplayDevice c = MakeDisplay(2048, [&](CTzk1000NetAppliance& d) { d.Cfg0[69] = stored; });
        Dlg d(nullptr, *c.working, c.live);
        // This test does not go through UserDriver, so it asks for the initialization itself
        // before it reads any control.
        d.EnsureInit();
        // The slider stands for the low four bits only: 0xC5 & 0x0F gives 5, so the upper bits
        // must not leak into its position.
        EXPECT_EQ(ControlIn<QSlider>(d, Dlg::IDC_BRIGHTNESS)->value(), stored & 0x0F);
        EXPECT_EQ(Ok(d)[69], written) << int(stored);
    }
}

TEST(NetworkDisplay, ATimeFormatNoRadioShowsIsKeptUntilARadioIsChosen)
{
    // A time format no radio shows: none is checked, and OK keeps it.
    for (const bool choose : {false, true}) {
        // Byte 72 holds the time format. 9 matches neither radio, so the dialog has to open with
        // both of them unchecked.
        displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance& d) { d.Cfg0[72] = 9; });
        Dlg d(nullptr, *c.working, c.live);
        d.EnsureInit();
        EXPECT_FALSE(Checked(d, Dlg::IDC_TIME_12));
        EXPECT_FALSE(Checked(d, Dlg::IDC_TIME_24));
        if (choose)
            ControlIn<QRadioButton>(d, Dlg::IDC_TIME_12)->click();
        const displays::DisplaySettings s = Ok(d);
        // Byte 71 says what is displayed and byte 72 how the time is written. The first is 1 in
        // both rounds; only the second depends on the click, going from 9 to 1 for the 12-hour
        // radio.
        EXPECT_EQ(s[71], 1);
        EXPECT_EQ(s[72], choose ? 1 : 9);
    }
}

TEST(NetworkDisplay, ClearingColonFlashStoresZero)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance&) {});
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    auto* flash = ControlIn<QCheckBox>(d, Dlg::IDC_COLON_FLASH);
    // click() toggles the box and does nothing on a disabled one, so both states have to hold
    // beforehand or the click below would not mean "switch off".
    ASSERT_TRUE(flash->isChecked());
    ASSERT_TRUE(flash->isEnabled());
    flash->click();
    const displays::DisplaySettings s = Ok(d);
    // The switch in byte 82 and the delay are stored apart: turning the flash off must not wipe
    // the 100 seconds.
    EXPECT_EQ(s[82], 0);
    EXPECT_EQ(s.DashSeconds(), 100u) << "the delay as shown";
}

// One row per stored input source: bytes 88 and 90 go into the device, and the remaining fields
// say which controls must then be checked or available.
struct SourceCase {
    const char* name;
    uint8_t source;
    uint8_t mode;     // byte 90: 1 count, 0 event time
    int checked;      // the input radio checked, 0: none
    bool formats;     // time formats shown and enabled
    // Expected state of the hours hold radio, which stands in for the hold choices.
    bool hold;
    bool subSecond;
    bool hundredths;
    // Expected state of the colon flash delay field.
    bool failure;
    bool zeros;
};

class InputSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(InputSources, MakeTheirControlsAvailable)
{
    const SourceCase& p = GetParam();
    displaytest::DisplayDevice c = MakeDisplay(2048, [&](CTzk1000NetAppliance& d) {
        d.Cfg0[88] = p.source;
        d.Cfg0[90] = p.mode;
    });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    // Every input radio is compared, not just the expected one, so a second checked radio fails
    // too. A row with checked 0 matches no id and therefore demands that all seven are off.
    for (int id : {Dlg::IDC_VA5_VOR, Dlg::IDC_DY5_RS422, Dlg::IDC_DY3, Dlg::IDC_PSEUDO_IRIG, Dlg::IDC_IRIG_B1_NTP,
                   Dlg::IDC_AUTO_DETECT, Dlg::IDC_BLANK})
        EXPECT_EQ(Checked(d, id), id == p.checked) << id;
    // The formats count as available only when the 24-hour radio is both shown and enabled.
    EXPECT_EQ(!Hidden(d, Dlg::IDC_TIME_24) && Enabled(d, Dlg::IDC_TIME_24), p.formats);
    EXPECT_EQ(Enabled(d, Dlg::IDC_HOLD_H), p.hold);
    EXPECT_EQ(Enabled(d, Dlg::IDC_TENTHS), p.subSecond);
    EXPECT_EQ(Enabled(d, Dlg::IDC_HUNDREDTHS), p.hundredths);
    EXPECT_EQ(Enabled(d, Dlg::IDC_DASH_SECONDS), p.failure);
    EXPECT_EQ(Enabled(d, Dlg::IDC_LEADING_ZEROS_ON), p.zeros);
    // Matters most for source 4, which no radio represents: with nothing checked, OK must leave
    // the 4 in byte 88 and not put a default there.
    EXPECT_EQ(Ok(d)[88], p.source) << "collected back as stored";
}

// Byte 90 alone separates Dy5Count from Dy5EventTime: counting (1) enables tenths and leading
// zeros, event time (0) disables both. IrigB1Ntp is the one row that enables hundredths.
INSTANTIATE_TEST_SUITE_P(
    Stored, InputSources,
    ::testing::Values(
        SourceCase{"AutoDetect", 0, 0, Dlg::IDC_AUTO_DETECT, true, true, false, false, true, true},
        SourceCase{"Dy5Count", 1, 1, Dlg::IDC_DY5_RS422, false, true, true, false, false, true},
        SourceCase{"Dy5EventTime", 1, 0, Dlg::IDC_DY5_RS422, false, true, false, false, false, false},
        SourceCase{"Dy3", 2, 0, Dlg::IDC_DY3, false, true, false, false, false, false},
        SourceCase{"IrigB1Ntp", 3, 0, Dlg::IDC_IRIG_B1_NTP, true, false, true, true, true, false},
        SourceCase{"Va5VorCount", 5, 1, Dlg::IDC_VA5_VOR, false, true, true, false, false, true},
        SourceCase{"PseudoIrig", 6, 0, Dlg::IDC_PSEUDO_IRIG, false, true, true, false, false, false},
        SourceCase{"Blank", 255, 0, Dlg::IDC_BLANK, false, false, false, false, false, false},
        SourceCase{"UnknownFour", 4, 0, 0, false, false, false, false, false, false}),
    testcases::CaseName<SourceCase>);

// A network display set to show the date (format code 2) opens with its date format chosen
// for the inputs that show the formats (auto-detect, IRIG-B1 / NTP, NASA 36 AM), and the
// person can choose another date format; the other inputs hide the formats.
TEST(NetworkDisplay, DateFormatIsShownAndChosenForTheInputsThatShowFormats)
{
    const struct {
        uint8_t source;
        bool dateShown;
    } cases[] = {{0, true}, {3, true}, {7, true}, {1, false}, {2, false}, {6, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source));
        displaytest::DisplayDevice dev = MakeDisplay(2048, [&](CTzk1000NetAppliance& d) {
            d.Cfg0[88] = c.source;
            d.Cfg0[71] = 2;
            d.Cfg0[73] = 2;
        });
        Dlg d(nullptr, *dev.working, dev.live);
        uitest::UserDriver user(d);
        // isVisible() needs the whole window on screen, so this test works through UserDriver and
        // not through EnsureInit.
        for (int id : {Dlg::IDC_DATE_FORMAT_GROUP, Dlg::IDC_DATE_MDY, Dlg::IDC_DATE_DMY, Dlg::IDC_DATE_YMD})
            EXPECT_EQ(ControlIn<QWidget>(d, id)->isVisible() && Enabled(d, id), c.dateShown) << id;
        // With the formats hidden there is no date radio to click, so the dialog is left and the
        // next source is tried.
        if (!c.dateShown) {
            user.Cancel();
            continue;
        }
        EXPECT_TRUE(Checked(d, Dlg::IDC_DATE_DMY)) << "the stored date format is chosen";
        user.Click(Dlg::IDC_DATE_YMD);
        EXPECT_FALSE(Checked(d, Dlg::IDC_DATE_DMY));
        user.Ok();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Settings()[71], 2) << "the date is shown";
        // The date radios store 2 for day first, as the device opened, and 3 for year first, as
        // clicked. The input in byte 88 must not move along with them.
        EXPECT_EQ(d.Settings()[73], 3);
        EXPECT_EQ(d.Settings()[88], c.source);
    }
}

// With every control it can show, the window fits a 1366x768 screen with room for a title
// bar and a task bar, and its buttons lie inside it.
TEST(NetworkDisplay, FitsASmallLaptopScreen)
{
    displaytest::DisplayDevice dev = MakeDisplay(2048, [](CTzk1000NetAppliance& d) {
        d.Cfg0[71] = 2;
    });
    Dlg d(nullptr, *dev.working, dev.live);
    uitest::UserDriver user(d);
    // Pending layout events have to run first, or the sizes measured below might not be the final
    // ones.
    uitest::Settle();
    constexpr int kTitleAndTaskBars = 80;
    // The limit is 768 - 80 = 688 pixels of height.
    EXPECT_LE(d.height(), 768 - kTitleAndTaskBars);
    EXPECT_LE(d.width(), 1366);
    for (QPushButton* button : d.findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        // A button's position is relative to its direct parent, which may be a group, so it is
        // mapped to the dialog before the comparison.
        const QRect at(button->mapTo(&d, QPoint()), button->size());
        // The dialog's rectangle is shrunk by 4 pixels on each side, so a button that touches the
        // edge fails as well.
        EXPECT_TRUE(d.rect().adjusted(4, 4, -4, -4).contains(at)) << button->text().toStdString();
    }
    user.Cancel();
}

TEST(NetworkDisplay, ChoosingAnInputCollectsItAndRedrawsItsControls)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance&) {});
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    ControlIn<QRadioButton>(d, Dlg::IDC_DY3)->click();
    EXPECT_FALSE(Checked(d, Dlg::IDC_AUTO_DETECT));
    EXPECT_TRUE(Hidden(d, Dlg::IDC_TIME_24)) << "DY3 shows no formats";
    // Read before any OK: the click itself must already have collected the new input into the
    // settings.
    EXPECT_EQ(d.Settings()[88], 2);
    ControlIn<QRadioButton>(d, Dlg::IDC_IRIG_B1_NTP)->click();
    EXPECT_FALSE(Hidden(d, Dlg::IDC_TIME_24));
    EXPECT_EQ(Ok(d)[88], 3);
}

TEST(NetworkDisplay, Nasa36TakesOverTheInputsAndGivesThemBack)
{
    // Byte 92 starts with bit 1 set, so the later check for zero under the mask 0x06 (bits 1 and
    // 2) proves that the click cleared it.
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance& d) { d.Cfg0[92] = 0x02; });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    auto* nasa = ControlIn<QCheckBox>(d, Dlg::IDC_NASA_36);
    ASSERT_FALSE(nasa->isHidden()) << "firmware 5.11 and later";
    nasa->click();
    EXPECT_EQ(d.Settings()[88], 7);
    EXPECT_FALSE(Enabled(d, Dlg::IDC_DY3));
    EXPECT_EQ(d.Settings()[92] & 0x06, 0) << "sub-second display off";
    nasa->click();
    // The second click stores source 0, which must also check the auto-detect radio and release
    // the inputs that source 7 had locked.
    EXPECT_EQ(d.Settings()[88], 0) << "back to auto-detect";
    EXPECT_TRUE(Checked(d, Dlg::IDC_AUTO_DETECT));
    EXPECT_TRUE(Enabled(d, Dlg::IDC_DY3)) << "another input can be chosen again";
}

TEST(NetworkDisplay, ZoneIndicatorFollowsItsRadiosFromFirmware51460)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance& d) { d.Cfg0[92] = 0x10; });
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    EXPECT_TRUE(Checked(d, Dlg::IDC_ZONE_INDICATOR));
    ControlIn<QRadioButton>(d, Dlg::IDC_NO_INDICATOR)->click();
    EXPECT_FALSE(Checked(d, Dlg::IDC_ZONE_INDICATOR));
    // 0x10 was the only bit set in byte 92, so choosing no indicator leaves the whole byte at 0.
    EXPECT_EQ(Ok(d)[92], 0);

    // Older firmware keeps the bit as the device has it.
    displaytest::DisplayDevice old = MakeDisplay(2048, [](CTzk1000NetAppliance& dev) { dev.Cfg0[92] = 0x10; }, {5, 14, 59});
    // 5.14.59 is one step below the first firmware with the indicator radios, which pins the
    // boundary from below.
    Dlg o(nullptr, *old.working, old.live);
    o.EnsureInit();
    EXPECT_EQ(Ok(o)[92], 0x10);
}

TEST(NetworkDisplay, ModelsHideTheInputsTheyDoNotHave)
{
    // Device id 5 on current firmware: the inputs missing here depend on the model, whereas the
    // next device loses its inputs through old firmware.
    displaytest::DisplayDevice five = MakeDisplay(2048, [](CTzk1000NetAppliance&) {}, {5, 14, 60}, 5);
    Dlg d5(nullptr, *five.working, five.live);
    d5.EnsureInit();
    for (int id : {Dlg::IDC_DY5_RS422, Dlg::IDC_DY3, Dlg::IDC_PSEUDO_IRIG})
        EXPECT_TRUE(Hidden(d5, id)) << id;
    EXPECT_FALSE(Hidden(d5, Dlg::IDC_VA5_VOR));
    EXPECT_TRUE(Hidden(d5, Dlg::IDC_TIME_OF_DAY));
    EXPECT_FALSE(Hidden(d5, Dlg::IDC_DATE_MDY)) << "source 0 shows the time and date formats";

    // Device id 1 again, now with firmware 3.1.0.
    displaytest::DisplayDevice old = MakeDisplay(2048, [](CTzk1000NetAppliance&) {}, {3, 1, 0});
    Dlg o(nullptr, *old.working, old.live);
    o.EnsureInit();
    EXPECT_TRUE(Hidden(o, Dlg::IDC_PSEUDO_IRIG));
    EXPECT_TRUE(Hidden(o, Dlg::IDC_NASA_36));
}

// The sub-second bits have no control on these displays: a mode edit leaves them as held.
TEST(NetworkDisplay, CodeSignalDisplaysHideInputsAndKeepTheDigitBits)
{
    for (uint32_t family : {2067u, 2070u}) {
        // Byte 71 at 15 opens the dialog on the count radio. 0x17 sets bits 0, 1, 2 and 4 of byte
        // 92, so a change to the sub-second bits or to the indicator bit would show.
        displaytest::DisplayDevice c = MakeDisplay(family, [](CTzk1000NetAppliance& d) {
            d.Cfg0[71] = 15;
            d.Cfg0[92] = 0x17;
        });
        Dlg d(nullptr, *c.working, c.live);
        d.EnsureInit();
        for (int id : {Dlg::IDC_INPUT_GROUP, Dlg::IDC_AUTO_DETECT, Dlg::IDC_NASA_36, Dlg::IDC_SUBSECOND_GROUP,
                       Dlg::IDC_HOLD_GROUP, Dlg::IDC_AUTO_DEFAULT_GROUP})
            EXPECT_TRUE(Hidden(d, id)) << family << " " << id;
        EXPECT_FALSE(Hidden(d, Dlg::IDC_TIME_OF_DAY));
        EXPECT_TRUE(Checked(d, Dlg::IDC_COUNT));
        // Leaving the count mode is the edit that rewrites byte 71 from 15 to 1; byte 92 has to
        // survive that same collection.
        ControlIn<QRadioButton>(d, Dlg::IDC_TIME_OF_DAY)->click();
        EXPECT_TRUE(Enabled(d, Dlg::IDC_TIME_24));
        const displays::DisplaySettings s = Ok(d);
        EXPECT_EQ(s[92], 0x17) << family;
        EXPECT_EQ(s[71], 1) << "time of day: the format radios";
    }
}

TEST(NetworkDisplay, ColonFlashDelayOutOfRangeIsRefused)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance&) {});
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    // 0 is the first value below the valid range of 1 to 31536000.
    uitest::TypeInto(d, Dlg::IDC_DASH_SECONDS, "0");
    // The recorder must be in place, with its answer queued, before accept() raises the message
    // box.
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    // Stops the test here when no box came, since the lines below index the first one.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Invalid display dashes seconds duration.  Valid range is 1 - 31536000 seconds (1 year)");
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    // With the colon flash off, the delay is not checked.
    ControlIn<QCheckBox>(d, Dlg::IDC_COLON_FLASH)->click();
    // The field still holds the refused 0; only the switched-off flash lets this second accept()
    // through.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(NetworkDisplay, ApplyIsOffOnlyWhileAVerificationIsPending)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance&) {});
    trawlmark::ValidationList list([](const std::string&, const std::string&) {});
    trawlmark::SetActiveValidationList(&list);
    Dlg d(nullptr, *c.working, c.live);
    d.EnsureInit();
    // The timer handler is called directly, so the test need not wait for a real tick to refresh
    // Apply.
    d.OnTimer();
    // Nothing has been edited at this point, and Apply is enabled all the same.
    EXPECT_TRUE(ControlIn<QPushButton>(d, Dlg::IDC_APPLY)->isEnabled()) << "no comparison with the device";
    ASSERT_TRUE(list.AddValidation(c.working.get(), c.live, 0x4, 1, 2, 10, "pending"));
    d.OnTimer();
    EXPECT_FALSE(ControlIn<QPushButton>(d, Dlg::IDC_APPLY)->isEnabled());
    // The list is a local of this test, so the global pointer to it is dropped before the list
    // goes away.
    trawlmark::SetActiveValidationList(nullptr);
}

TEST(NetworkDisplay, OpenerCopiesBytes66To119OnOkOnly)
{
    displaytest::DisplayDevice c = MakeDisplay(2048, [](CTzk1000NetAppliance&) {});
    const auto before = c.working->Cfg0;
    displaytest::OpenCancelThenOk(clockconfig::SubDialog::NetworkDisplayProperties, c, [](QDialog& d) {
        uikit::FindControl<QRadioButton>(&d, Dlg::IDC_HOLD_ALTERNATING)->click();
    });
    // Byte 89 lies inside the copied range and takes 2 from the alternating hold radio.
    EXPECT_EQ(c.working->Cfg0[89], 2);
    // 65 and 120 are the direct neighbours of the range 66-119 and catch a copy that is one byte
    // too long at either end; 414 and 425 lie far beyond it.
    for (size_t b : {65u, 120u, 414u, 425u})
        EXPECT_EQ(c.working->Cfg0[b], before[b]) << "byte " << b << " is not the dialog's";
}

}  // namespace
