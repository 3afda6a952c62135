// The question asked before a write about a field the person changed in a window while the
// device changed it too: one of the two values is lost, so the person chooses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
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

// The person's acts in a window's copy of record `name` (`working`) put over what the device
// holds, read just before the write (`read`), each field of `fields` (the window's declared
// fields) whole: a field of the person's that the device changed too since the window took
// the record (`opened`) is asked about (AskAboutEach); No puts the device's value into
// `working` and `opened` and hands the field to `kept`, which shows it as the window's own
// from then on (also when a later question is cancelled and the window stays); then every
// field nobody acted on takes `read`'s value, and `opened` becomes `read`. False at Cancel,
// with nothing to write and the person's values kept.
bool ActsOverWhatTheDeviceHolds(QWidget* parent, const std::string& name, corva::ByteSpan working,
                                corva::ByteSpan opened, corva::ConstByteSpan read,
                                const std::vector<uikit::ActedField>& fields,
                                const std::function<void(const uikit::RecordBytes&)>& kept);

}  // namespace trawlmark
