// The question asked before a write about a field the person changed in a window while the
// device changed it too: one of the two values is lost, so the person chooses.
#pragma once

#include <functional>
#include <vector>

#include "uikit/actedfields.h"
#include "uikit/messagebox.h"

class QWidget;

namespace trawlmark {

// Asks, over `parent`, which value of `field` to write ("Setting Changed on the Device",
// naming where it was edited, with both values): IDYES writes the person's, IDNO keeps the
// device's, anything else (Cancel) writes nothing and keeps the person's changes.
int AskWhichValue(QWidget* parent, const uikit::BothChangedField& field);

// AskWhichValue for each of `both` in turn: No hands the field to `takeDevices` (which puts
// the device's value into the working copy; its false stops). True when the write may go;
// false, with nothing to write and the person's changes kept, at Cancel.
template <class Field>
bool AskAboutEach(QWidget* parent, const std::vector<Field>& both, const std::function<bool(const Field&)>& takeDevices)
{
    for (const Field& field : both) {
        const int answer = AskWhichValue(parent, field);
        if (answer == uikit::IDNO) {
            if (!takeDevices(field))
                return false;
        } else if (answer != uikit::IDYES) {
            return false;
        }
    }
    return true;
}

}  // namespace trawlmark
