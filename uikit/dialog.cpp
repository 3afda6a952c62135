#include "uikit/dialog.h"

#include "uikit/messagebox.h"

#include <QShowEvent>
#include <mutex>

namespace uikit {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::EnsureInit()
{
    if (m_initialised) return;
    m_initialised = true;
    OnInitDialog();
}

void Dialog::showEvent(QShowEvent* event)
{
    EnsureInit();
    QDialog::showEvent(event);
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
    if (hook) return hook(dialog);
    return ToResultId(dialog.exec());
}

ModalHook SetModalHook(ModalHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

}  // namespace uikit
