/*
 * Builds the button column and closing row of a launcher dialog and later sets the buttons from
 * the device's states. AddLauncherButtons has to run first, because ApplyLauncherStates finds the
 * controls by the ids given there.
 */
#include "trawlmark/clockconfig/launcherbuttons.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>

#include "uikit/dialog.h"
#include "uikit/form.h"

namespace clockconfig {

void AddLauncherButtons(uikit::Form& form, const std::vector<LauncherButton>& buttons,
                        const std::function<void(int)>& onClick)
{
    for (const LauncherButton& b : buttons) {
        QPushButton* button = form.Button(b.id, QString::fromLatin1(b.text));
        button->hide();
        // The lambda owns copies of the callback and the id, since the parameters are gone by the
        // time of a click; with the button as context, the connection ends with it.
        QObject::connect(button, &QPushButton::clicked, button, [onClick, id = b.id] { onClick(id); });
    }
}

void AddCloseRow(QDialog* dialog, uikit::Form& form)
{
    uikit::Form row = form.Row();
    row.Stretch();
    QPushButton* ok = row.Button(uikit::IDC_OK, QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = row.Button(uikit::IDC_CANCEL, QStringLiteral("Cancel"));
    cancel->hide();
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void ApplyLauncherStates(const uikit::Dialog& dialog, const std::map<int, LauncherState>& states,
                         const std::function<std::vector<SubDialog>(int)>& dialogsOf)
{
    for (const auto& [id, state] : states) {
        // An id for which no dialog is named keeps this true, so its state alone decides whether
        // it shows.
        bool wired = true;
        for (SubDialog target : dialogsOf(id))
            wired = wired && IsWired(target);
        QWidget* control = dialog.Control(id);
        if (!control)
            continue;
        // An empty caption leaves the text from AddLauncherButtons in place.
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && !state.caption.empty())
            button->setText(QString::fromStdString(state.caption));
        control->setEnabled(state.enabled);
        control->setVisible(state.visible && wired);
    }
}

}  // namespace clockconfig
