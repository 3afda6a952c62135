#include "trawlmark/passwords/passwdchange.h"

#include "corvalink/netappliance.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"

#include <QLineEdit>
#include <QPushButton>

CPasswdChange::CPasswdChange(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : FirstPlatformPasswordDlg(parent, std::move(device), IDC_OLD_PASSWORD)
{
    m_ok = uikit::FindControl<QPushButton>(this, uikit::IDC_OK);
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (m_ok)
                m_ok->setEnabled(true);
        });
}

void CPasswdChange::OnInitDialog()
{
    // Nothing to change until something was typed.
    if (m_ok)
        m_ok->setEnabled(false);
}

bool CPasswdChange::OnOK()
{
    std::string oldPassword = trawlmark::PasswordEditText(m_old);
    std::string password = trawlmark::PasswordEditText(m_new);
    std::string confirm = trawlmark::PasswordEditText(m_confirm);
    bool ok = false;
    if (password != confirm) {
        trawlmark::ShowPasswordMismatch(this);
        m_new->clear();
        m_confirm->clear();
    } else if (oldPassword.size() > trawlmark::kDevicePasswordMaxLength ||
               password.size() > trawlmark::kDevicePasswordMaxLength) {
        // Cut to 11 characters, the old password could only be refused by the device and
        // the new one would not be the one the operator knows.
        trawlmark::ShowPasswordTooLong(this, trawlmark::kDevicePasswordMaxLength);
        if (oldPassword.size() > trawlmark::kDevicePasswordMaxLength)
            m_old->clear();
        if (password.size() > trawlmark::kDevicePasswordMaxLength) {
            m_new->clear();
            m_confirm->clear();
        }
    } else {
        // The device judges the old password: the dialog stays while the device refuses it
        // (its answer awaited, however late), so that the old password can be typed again.
        trawlmark::RefusalWatch watch;
        watch.Arm(*m_device, "CPasswdChange");
        ok = !trawlmark::ChangeDevicePassword(m_device, oldPassword, password) ||
             watch.AwaitAnnouncement(*m_device, "CPasswdChange") != trawlmark::WriteAnswer::Refused;
        if (!ok) {
            m_old->clear();
            m_old->setFocus();
        }
    }
    trawlmark::WipeText(oldPassword);
    trawlmark::WipeText(password);
    trawlmark::WipeText(confirm);
    return ok;
}
