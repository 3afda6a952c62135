// The caps-lock warning of the password dialogs: a red "CAPS LOCK" label (control 1003)
// shown while Caps Lock is on, looked at every 500 ms by the dialog's timer 0.
#pragma once

#include <functional>

class QLabel;
class QTimer;
class QWidget;

namespace uikit {
class Form;
}

namespace trawlmark {

constexpr int IDC_CAPSLOCK = 1003;
constexpr int kCapsLockTimerMs = 500;

// Whether Caps Lock is on. A session on an X server asks the server (the lock
// modifier); otherwise the keyboard's caps-lock LED state is read from /sys/class/leds;
// where there is none the answer is false. Tests replace the probe;
// SetCapsLockProbe returns the previous one (an empty function restores the default).
using CapsLockProbe = std::function<bool()>;
CapsLockProbe SetCapsLockProbe(CapsLockProbe probe);
bool IsCapsLockOn();

// Adds the hidden label to `form` and a 500 ms timer owned by `dialog` that shows the
// label while Caps Lock is on and hides it otherwise. The timer starts with the call.
QLabel* AddCapsLockIndicator(QWidget* dialog, uikit::Form& form);
// One look at the key (what the timer runs).
void UpdateCapsLockIndicator(QLabel* label);

}  // namespace trawlmark
