// "Clock Face Settings" on a simulated analog clock in the private test network, as an
// operator uses it: the root dialog's "Display Properties" opens it, the dwell and level
// are changed, OK, then Apply in the root dialog sends section 0 with bytes 69-70 as set.
#include <string>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "display_devices.h"
#include "apply_on_network.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/analogdisplaydlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit_script.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;

const SimDevice kAnalog{"192.0.2.90", "02:51:c0:00:02:90", "family=2054 device=1 name=analog burst=full"};
const SimDevice* const kDevices[] = {&kAnalog};

class ClockFaceOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (e2e::InNetwork())
            trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }
};

TEST_F(ClockFaceOnNetwork, DwellAndLevelSetInTheDialogGoOutWithApply)
{
    // Level 5, one-third dwell.
    Ok(std::string("set-section mac=") + kAnalog.mac + " name=CFG_0 at=69 hex=0503");
    Start({&kAnalog});
    auto live = Live<CTzk1000NetAppliance>(kAnalog);
    ASSERT_TRUE(live);
    ASSERT_EQ(live->Cfg0[70], 3);

    EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then([](QDialog& face) {
            auto* slider = uikit::FindControl<QSlider>(&face, CAnalogDisplayPropertiesDlg::IDC_LEVEL);
            EXPECT_EQ(slider->value(), 5);
            EXPECT_TRUE(uikit::FindControl<QRadioButton>(&face, CAnalogDisplayPropertiesDlg::IDC_THIRD)->isChecked());
            displaytest::SlideTo(slider, 11);
            uikit::FindControl<QRadioButton>(&face, CAnalogDisplayPropertiesDlg::IDC_SMOOTH)->click();
            return uitest::ModalScript::Accept(face);
        });
        auto* launcher = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_DISPLAY_PROPERTIES);
        ASSERT_FALSE(launcher->isHidden());
        launcher->click();
    });
    const auto writes = Writes(kAnalog, 13);
    ASSERT_EQ(writes.size(), 1u) << "section 0 went out once";
    EXPECT_EQ(writes[0].payload.substr(2 * 12, 2), "00") << "section 0";
    EXPECT_EQ(writes[0].payload.substr(2 * (13 + 69), 4), "0b02") << "level 11, smooth motion";
}

}  // namespace
