// A scripted answer to the range entry of the discovery options' range list: both
// addresses typed, then OK.
#pragma once

#include <QLineEdit>
#include <QString>

#include "trawlmark/iplists/iprangesubdlg.h"
#include "uikit_script.h"

namespace uitest {

inline ModalScript::Step EnterRange(const char* first, const char* second)
{
    return [first, second](QDialog& d) {
        auto& entry = dynamic_cast<IPRangeSubDlg&>(d);
        entry.Control<QLineEdit>(IPRangeSubDlg::IDC_FIRST_ADDRESS)->setText(first);
        entry.Control<QLineEdit>(IPRangeSubDlg::IDC_SECOND_ADDRESS)->setText(second);
        return ModalScript::Accept(entry);
    };
}

}  // namespace uitest
