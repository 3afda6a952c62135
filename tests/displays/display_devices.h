// The devices of the "Display Properties" dialog tests: a live master clock and its working
// copy with the same display part (CFG_0 bytes 66-119 as a device keeps them: brightness 8,
// 24-hour time, dashes or colon flash after 100 s; every other byte of the record a filler
// no control writes), and OK pressed as the operator presses it.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QDialog>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/displaydialog.h"
#include "type_into.h"
#include "uikit_script.h"

namespace displaytest {

struct DisplayDevice {
    std::shared_ptr<CTzk1000NetAppliance> live;
    std::unique_ptr<CTzk1000NetAppliance> working;
};

inline DisplayDevice MakeDisplayDevice(uint32_t family, uint32_t deviceId, std::array<uint8_t, 3> firmware,
                                       const std::function<void(CTzk1000NetAppliance&)>& fill)
{
    DisplayDevice c;
    c.live = std::make_shared<CTzk1000NetAppliance>(family);
    c.working = std::make_unique<CTzk1000NetAppliance>(family);
    for (CTzk1000NetAppliance* d : {c.live.get(), c.working.get()}) {
        d->DeviceId = deviceId;
        d->FirmwareVersion = firmware;
        d->DeviceName = "display";
        for (size_t i = 0; i < d->Cfg0.size(); ++i)
            d->Cfg0[i] = static_cast<uint8_t>(0x30 + i % 7);
        std::fill(d->Cfg0.begin() + 66, d->Cfg0.begin() + 120, 0);
        d->Cfg0[69] = 8;    // brightness 8
        d->Cfg0[71] = 1;    // time
        d->Cfg0[72] = 2;    // 24 hour
        d->Cfg0[78] = 100;  // dashes or blanking after 100 s
        d->Cfg0[82] = 1;
        fill(*d);
    }
    return c;
}

inline bool Checked(QDialog& d, int id)
{
    return uitest::ControlIn<QAbstractButton>(d, id)->isChecked();
}

// OK as the operator presses it; the dialog's copy after it.
inline displays::DisplaySettings Ok(displays::DisplayDialog& d)
{
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    return d.Settings();
}

// The root dialog's launcher `which` run on `c`'s working copy with `edit` made in the
// dialog: Cancel leaves the working copy as it was; then OK (the caller checks the copy).
inline void OpenCancelThenOk(clockconfig::SubDialog which, DisplayDevice& c, const std::function<void(QDialog&)>& edit)
{
    ASSERT_TRUE(clockconfig::IsWired(which));
    clockconfig::LaunchContext context{nullptr, *c.working, c.live};
    const auto before = c.working->Cfg0;
    {
        uitest::ModalScript script;
        script.Then([&](QDialog& d) {
            edit(d);
            return uitest::ModalScript::Reject(d);
        });
        EXPECT_EQ(clockconfig::OpenSubDialog(which, context), uikit::IDCANCEL);
        EXPECT_EQ(c.working->Cfg0, before) << "Cancel leaves the working copy untouched";
    }
    uitest::ModalScript script;
    script.Then([&](QDialog& d) {
        edit(d);
        return uitest::ModalScript::Accept(d);
    });
    EXPECT_EQ(clockconfig::OpenSubDialog(which, context), uikit::IDOK);
}

// Moves the slider to `value` as a person does with the keys: Home, then Right.
inline void SlideTo(QSlider* slider, int value)
{
    QTest::keyClick(slider, Qt::Key_Home);
    for (int v = slider->minimum(); v < value; ++v)
        QTest::keyClick(slider, Qt::Key_Right);
}

}  // namespace displaytest
