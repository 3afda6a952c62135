// How an opener runs a dialog that edits a copy of one record and hands it back on OK.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "corvalink/bytefields.h"

#include "uikit/dialog.h"
#include "uikit/messagebox.h"

namespace clockconfig {

// Runs `dialog` and, when it ends with OK, copies `edited` (the dialog's copy, read after
// it closed) over `target`; the dialog's result.
template <class Dialog, class Edited, class Target>
int RunAndCopyBack(Dialog& dialog, const Edited& edited, Target& target)
{
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        std::copy(edited.begin(), edited.end(), target.begin());
    return result;
}

// FlagByte and TextBack guess from the values whether a field changed; the rule of acts
// (uikit/acted.h) replaces them: new code takes a control's value when the person acted on
// it and the stored bytes otherwise, and uses neither.
//
// A flag a device keeps in a whole byte, where any value but 0 means on: what a check box
// writes back. The stored byte stays as the device holds it unless the box now says the
// other thing, so a device's own non-zero value (not 1) survives a dialog left untouched.
inline uint8_t FlagByte(uint8_t stored, bool on)
{
    return (stored != 0) == on ? stored : static_cast<uint8_t>(on ? 1 : 0);
}

// A text a device keeps in a fixed field, zero-padded: what an edit box writes back. The
// field stays byte for byte as the device holds it (whatever follows its terminator) unless
// the entry differs from the text the field shows.
inline void TextBack(corva::ByteSpan record, size_t at, size_t width, std::string_view entered)
{
    if (corva::text(record, at, width) != entered)
        corva::setText(record, at, width, entered);
}

}  // namespace clockconfig
