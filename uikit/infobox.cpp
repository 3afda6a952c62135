/*
 * Appends an icon row and an OK button to the caller's Form, in the order the calls are made.
 */
#include "uikit/infobox.h"

#include "uikit/controlid.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace uikit {

Form IconAndTitle(Form& form, const QString& title)
{
    Form top = form.Row();
    auto* icon = top.Label(QString());
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? form.Host()->style()->standardIcon(QStyle::SP_ComputerIcon)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    // The untitled group box is the returned Form's host, so further lines become its children and
    // stack under the title.
    Form texts = top.Group(QString());
    texts.Label(title);
    return texts;
}

QDialogButtonBox* OkOnly(Form& form, QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    SetControlId(ok, IDC_OK);
    ok->setDefault(true);
    // Added straight to the layout, not through Form::Add, so only the button inside is given an
    // id here.
    form.Layout()->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    return buttons;
}

}  // namespace uikit
