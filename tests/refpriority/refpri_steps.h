// The operator's steps in "Reference Priorities" of a first-platform clock, for its dialog
// tests: reading the seven positions and choosing a source in one of them.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>

#include "trawlmark/refpriority/refpriority.h"
#include "trawlmark/refpriority/refprioritydlg.h"

namespace refpri_steps {

inline reference::PriorityOrder Shown(const CReferencePriorityDlg& d)
{
    reference::PriorityOrder order{};
    for (size_t i = 0; i < reference::kPriorityCount; ++i)
        order[i] = static_cast<uint8_t>(
            d.Control<QComboBox>(CReferencePriorityDlg::IDC_PRIORITY_1 + static_cast<int>(i))->currentData().toUInt());
    return order;
}

// Picks `name` in the list of position `position` (1-7) as the operator does.
inline void Choose(CReferencePriorityDlg& d, int position, const char* name)
{
    auto* box = d.Control<QComboBox>(CReferencePriorityDlg::IDC_PRIORITY_1 + position - 1);
    const int index = box->findText(QString::fromLatin1(name));
    ASSERT_GE(index, 0) << name;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

}  // namespace refpri_steps
