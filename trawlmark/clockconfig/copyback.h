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

}  // namespace clockconfig
