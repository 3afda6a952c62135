// The buttons of the launcher dialogs: a column of buttons that each open one input's or
// output's dialog, and the states the device gives them, applied so that a button whose
// dialog is not wired (launchers.h) stays hidden.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "trawlmark/clockconfig/devicepanel.h"
#include "trawlmark/clockconfig/launchers.h"

class QDialog;

namespace uikit {
class Dialog;
class Form;
}  // namespace uikit

namespace clockconfig {

struct LauncherButton {
    int id;
    const char* text;
};

// Adds `buttons` to `form`, hidden until their states are applied, each click calling
// `onClick` with the button's id.
void AddLauncherButtons(uikit::Form& form, const std::vector<LauncherButton>& buttons,
                        const std::function<void(int)>& onClick);
// The row of a launcher dialog: OK (default; closes it) and a hidden Cancel.
void AddCloseRow(QDialog* dialog, uikit::Form& form);

// Applies `states` to the controls of `dialog`: each is shown when its state says so and
// every dialog `dialogsOf` names for it is wired; a non-empty caption replaces its text.
void ApplyLauncherStates(const uikit::Dialog& dialog, const std::map<int, LauncherState>& states,
                         const std::function<std::vector<SubDialog>(int)>& dialogsOf);

}  // namespace clockconfig
