// A file dialog run through uikit::RunModal, answered as a person answers it. For tests
// that link Qt Test and include gui_app.h.
#pragma once

#include "uikit_script.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace uitest {

// The name typed into the dialog's file name field, then a click on its Save or Open
// button. `openedIn` receives the folder the dialog opened in.
inline ModalScript::Step TypedInFileDialog(const QString& typed, QString& openedIn)
{
    return [typed, &openedIn](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files) {
            ADD_FAILURE() << dialog.metaObject()->className();
            return ModalScript::Reject(dialog);
        }
        openedIn = files->directory().absolutePath();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "no file name field";
            return ModalScript::Reject(dialog);
        }
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClicks(name, typed);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QAbstractButton* accept = nullptr;
        if (buttons)
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = b;
        if (!accept) {
            ADD_FAILURE() << "no Save or Open button";
            return ModalScript::Reject(dialog);
        }
        QTest::mouseClick(accept, Qt::LeftButton);
        return dialog.result() == QDialog::Accepted ? static_cast<int>(uikit::IDOK) : static_cast<int>(uikit::IDCANCEL);
    };
}

}  // namespace uitest
