// The "Database" settings dialog of the update program, filled in as an installer does:
// shown and active, a click into the server field, then each field typed over (select
// all, type) and Tab to the next, in the dialog's own tab order, and OK clicked.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "flashwright/databasesettingsdlg.h"
#include "uikit/form.h"
#include "user_input.h"

namespace dbsettings_steps {

struct Entries {
    QString server, port, account, database, password;
};

// Shows `dlg` and waits until it is the active window.
inline bool ShowActive(CDatabaseSettingsDlg& dlg)
{
    dlg.EnsureInit();
    dlg.show();
    dlg.activateWindow();
    return QTest::qWaitForWindowActive(&dlg);
}

// Types `e` into the five fields, moving on with Tab, and checks that Tab reached each.
inline void TypeAll(CDatabaseSettingsDlg& dlg, const Entries& e)
{
    auto* server = dlg.Control<QLineEdit>(CDatabaseSettingsDlg::IDC_SERVER);
    ASSERT_NE(server, nullptr);
    QTest::mouseClick(server, Qt::LeftButton);
    uitest::UserDriver user(dlg, false);
    const struct {
        int id;
        const QString& text;
    } order[] = {{CDatabaseSettingsDlg::IDC_SERVER, e.server},
                 {CDatabaseSettingsDlg::IDC_PORT, e.port},
                 {CDatabaseSettingsDlg::IDC_ACCOUNT, e.account},
                 {CDatabaseSettingsDlg::IDC_DATABASE, e.database},
                 {CDatabaseSettingsDlg::IDC_PASSWORD, e.password}};
    bool first = true;
    for (const auto& field : order) {
        if (!first)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        first = false;
        auto* edit = dlg.Control<QLineEdit>(field.id);
        ASSERT_EQ(QApplication::focusWidget(), edit) << "Tab reaches control " << field.id;
        user.Key(Qt::Key_A, Qt::ControlModifier);
        user.Key(Qt::Key_Delete);
        user.Type(field.text);  // accented letters as a keyboard layout sends them
    }
}

// Clicks OK.
inline void ClickOk(CDatabaseSettingsDlg& dlg)
{
    auto* ok = dlg.Control<QPushButton>(uikit::IDC_OK);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
}

}  // namespace dbsettings_steps
