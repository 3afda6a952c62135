#include "uikit/dialog.h"

#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/messagebox.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <mutex>

namespace uikit {

Dialog::Dialog(QWidget* parent) : QDialog(parent)
{
    TrackActs();
}

bool Dialog::Acted(int id) const
{
    return uikit::Acted(Control(id));
}

void Dialog::EnsureInit()
{
    if (m_initialised) return;
    m_initialised = true;
    // Polished as showing polishes it, so that what the person does to any of its controls
    // counts as an act even before the window is first shown (a window handed to a script).
    ensurePolished();
    OnInitDialog();
}

void Dialog::showEvent(QShowEvent* event)
{
    EnsureInit();
    // A small dialog is at least as wide as its title, with room for the title bar's icon
    // and buttons, so the title is read whole.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarExtraWidth;
    if (!windowTitle().isEmpty() && width() < titleWidth)
        resize(titleWidth, height());
    QDialog::showEvent(event);
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_enterOnlyOnFocusedButton && enter) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button != nullptr && button->isVisible() && button->isEnabled())
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Dialog::accept()
{
    if (OnOK()) QDialog::accept();
}

void Dialog::reject()
{
    if (OnCancel()) QDialog::reject();
}

void Dialog::EndDialog(int result)
{
    QDialog::done(result);
}

namespace {
std::mutex g_hookMutex;
ModalHook g_hook;

int ToResultId(int code)
{
    if (code == QDialog::Accepted) return IDOK;
    if (code == QDialog::Rejected) return IDCANCEL;
    return code;
}
}  // namespace

int RunModal(QDialog& dialog)
{
    ModalHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (auto* own = qobject_cast<Dialog*>(&dialog)) own->EnsureInit();
    // The fields the person's acts wrote go to the window that opened this one once it
    // was accepted (uikit/actedfields.h).
    ActedFields::Frame* acts = ActedFields::Begin(dialog);
    const int result = hook ? hook(dialog) : ToResultId(dialog.exec());
    ActedFields::End(acts, dialog, result == IDOK);
    return result;
}

ModalHook SetModalHook(ModalHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

}  // namespace uikit
