// Picking an entry of a dialog's list as the operator does: the entry is selected, then the
// list reports it as activated (dialogs react to activation, not to selection changes).
#pragma once

#include <QComboBox>
#include <QString>

#include <gtest/gtest.h>

namespace uitest {

// A fatal failure when there is no such entry: call it under ASSERT_NO_FATAL_FAILURE.
inline void Choose(QComboBox& list, const QString& text)
{
    const int index = list.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list.setCurrentIndex(index);
    emit list.activated(index);
}

}  // namespace uitest
