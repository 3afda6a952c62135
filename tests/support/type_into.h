// Typing into a dialog's edit control by its id as a user does: what stood there is
// selected and deleted, then the text is typed key by key (the control's validator and
// length limit apply). For tests that link Qt Test.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "uikit/controlid.h"

namespace uitest {

inline void TypeInto(QDialog& d, int id, const QString& text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << "control " << id;
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

}  // namespace uitest
