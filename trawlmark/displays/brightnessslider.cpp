/*
 * Creates a slider whose page step is worked out again whenever its range changes.
 */
#include "trawlmark/displays/brightnessslider.h"

#include <QSlider>

#include <algorithm>

namespace displays {

int BrightnessPageStep(int levels)
{
    // Adding 2 rounds to the nearest fifth: 8 levels give 10 / 5 = 2. Two levels give 0, raised to
    // 1.
    return std::max(1, (levels + 2) / 5);
}

QSlider* NewBrightnessSlider(QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    const auto followRange = [slider](int minimum, int maximum) {
        slider->setPageStep(BrightnessPageStep(maximum - minimum + 1));
    };
    QObject::connect(slider, &QAbstractSlider::rangeChanged, slider, followRange);
    // The signal reports later changes only, so the starting range is handled here.
    followRange(slider->minimum(), slider->maximum());
    return slider;
}

}  // namespace displays
