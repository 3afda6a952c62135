// Typing into a dialog's edit control by its id as a user does: what stood there is
// selected and deleted, then the text is typed key by key (the control's validator and
// length limit apply); and finding a control a test cannot go on without. For tests that
// link Qt Test.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "uikit/controlid.h"

namespace uitest {

// The dialog's control of that id and type; a test failure (and null) when there is none.
template <class W = QWidget>
W* ControlIn(QDialog& d, int id)
{
    W* w = uikit::FindControl<W>(&d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

inline void TypeInto(QDialog& d, int id, const QString& text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << "control " << id;
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

}  // namespace uitest
