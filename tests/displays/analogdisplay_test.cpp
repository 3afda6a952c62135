// "Clock Face Settings" driven by control id: the dwell shown for every stored value and
// written back, the level slider only where the device has one, and the opener's copy of
// bytes 66-92 into the working copy on OK only.
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "display_devices.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/analogdisplaydlg.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using Dlg = CAnalogDisplayPropertiesDlg;
using Bytes = std::array<uint8_t, Dlg::kBytes>;
using uitest::ControlIn;

// Checks how the clock face dialog turns a block of bytes into controls and back. The first tests
// build the dialog directly, call EnsureInit(), work the controls, accept, and read the block from
// Bytes(). The last one goes through OpenSubDialog() with a script that acts while the dialog is
// open. The block built here gives each byte its own value, 0xA0 plus its index, so a shifted or
// overwritten byte shows up in a comparison.
Bytes WithLevelAndDwell(uint8_t level, uint8_t dwell)
{
    Bytes b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(0xA0 + i);
    b[Dlg::kLevel] = level;
    b[Dlg::kMotion] = dwell;
    return b;
}

// Shown and written values are separate because they can differ: a stored 0 checks the two-thirds
// radio, whose own value is 4, yet 0 must be written back.
struct DwellCase {
    const char* name;
    uint8_t stored;
    int checked;       // the radio shown
    uint8_t written;   // after OK untouched: a motion no radio names is kept
};

class AnalogDwell : public ::testing::TestWithParam<DwellCase> {};

TEST_P(AnalogDwell, ShowsTheStoredMotionAndWritesItBack)
{
    // Device ID 1 has the level slider, so level 7 also makes the trip through a control and must
    // come back unchanged.
    Dlg d(nullptr, WithLevelAndDwell(7, GetParam().stored), 1);
    d.EnsureInit();
    EXPECT_TRUE(ControlIn<QRadioButton>(d, GetParam().checked)->isChecked());
    d.accept();
    EXPECT_EQ(d.Bytes()[Dlg::kMotion], GetParam().written);
    Bytes expected = WithLevelAndDwell(7, GetParam().written);
    EXPECT_EQ(d.Bytes(), expected) << "nothing else changes";
}

// 2 to 4 each have a radio; 0 and 5 lie outside that range on either side.
INSTANTIATE_TEST_SUITE_P(Stored, AnalogDwell,
                         ::testing::Values(DwellCase{"Smooth", 2, Dlg::IDC_SMOOTH, 2},
                                           DwellCase{"OneThird", 3, Dlg::IDC_THIRD, 3},
                                           DwellCase{"TwoThirds", 4, Dlg::IDC_TWO_THIRDS, 4},
                                           DwellCase{"Zero", 0, Dlg::IDC_TWO_THIRDS, 0},
                                           DwellCase{"Five", 5, Dlg::IDC_TWO_THIRDS, 5}),
                         testcases::CaseName<DwellCase>);

TEST(AnalogLevel, SliderOnlyForDevicesWithIt)
{
    for (uint32_t deviceId : {1u, 0x1000000u, 0x1000005u}) {
        Dlg d(nullptr, WithLevelAndDwell(6, 4), deviceId);
        d.EnsureInit();
        auto* slider = ControlIn<QSlider>(d, Dlg::IDC_LEVEL);
        EXPECT_TRUE(slider->isEnabled()) << deviceId;
        EXPECT_EQ(slider->value(), 6);
        EXPECT_EQ(slider->maximum(), 15);
        // 12 differs from the stored 6, so the check after accept() cannot pass on the old value.
        displaytest::SlideTo(slider, 12);
        ControlIn<QRadioButton>(d, Dlg::IDC_SMOOTH)->click();
        d.accept();
        EXPECT_EQ(d.Bytes()[Dlg::kLevel], 12);
        EXPECT_EQ(d.Bytes()[Dlg::kMotion], 2);
    }
    // Without one the stored level stays as it was, whatever the idle slider holds.
    Dlg d(nullptr, WithLevelAndDwell(9, 4), 2);
    d.EnsureInit();
    // The slider exists but is disabled, so accept() must keep the stored 9 instead of reading it.
    EXPECT_FALSE(ControlIn<QSlider>(d, Dlg::IDC_LEVEL)->isEnabled());
    d.accept();
    EXPECT_EQ(d.Bytes()[Dlg::kLevel], 9);
}

TEST(AnalogOpener, CopiesBytes66To92OnOkOnly)
{
    ASSERT_TRUE(clockconfig::IsWired(clockconfig::SubDialog::AnalogDisplayProperties));
    CTzk1000NetAppliance working(2054);
    working.DeviceId = 1;
    working.Cfg0.fill(0x55);
    // Bytes 69 and 70 are the level and the dwell, at offsets 3 and 4 of a block that starts at
    // 66.
    working.Cfg0[69] = 3;
    working.Cfg0[70] = 3;
    clockconfig::LaunchContext context{nullptr, working, nullptr};
    {
        // The script is set up first because the dialog is open only during the OpenSubDialog()
        // call. The braces end this script before the next one is created.
        uitest::ModalScript script;
        script.Then([](QDialog& d) {
            uikit::FindControl<QRadioButton>(&d, Dlg::IDC_SMOOTH)->click();
            return uitest::ModalScript::Reject(d);
        });
        EXPECT_EQ(clockconfig::OpenSubDialog(clockconfig::SubDialog::AnalogDisplayProperties, context), uikit::IDCANCEL);
        EXPECT_EQ(working.Cfg0[70], 3) << "Cancel leaves the working copy untouched";
    }
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        displaytest::SlideTo(uikit::FindControl<QSlider>(&d, Dlg::IDC_LEVEL), 14);
        uikit::FindControl<QRadioButton>(&d, Dlg::IDC_SMOOTH)->click();
        return uitest::ModalScript::Accept(d);
    });
    EXPECT_EQ(clockconfig::OpenSubDialog(clockconfig::SubDialog::AnalogDisplayProperties, context), uikit::IDOK);
    EXPECT_EQ(working.Cfg0[69], 14);
    EXPECT_EQ(working.Cfg0[70], 2);
    // 65 and 93 are the neighbours just outside the copied range; 92 is its last byte, which the
    // dialog hands back unchanged.
    EXPECT_EQ(working.Cfg0[65], 0x55);
    EXPECT_EQ(working.Cfg0[92], 0x55);
    EXPECT_EQ(working.Cfg0[93], 0x55);
}

}  // namespace
