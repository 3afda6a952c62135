// The slider of a display's brightness (or a clock face's illumination), the same in every
// window that sets one.
#pragma once

class QSlider;
class QWidget;

namespace displays {

// Levels a click on the slider's groove moves it by: a fifth of the scale (three of the
// usual fifteen levels, one of four), so one click never throws the display from bright
// to its dimmest.
int BrightnessPageStep(int levels);

// A horizontal slider whose page follows its range (set the range later, as the device's
// model gives it).
QSlider* NewBrightnessSlider(QWidget* parent);

}  // namespace displays
