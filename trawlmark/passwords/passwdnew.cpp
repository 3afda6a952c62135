#include "trawlmark/passwords/passwdnew.h"

#include "corvalink/netappliance.h"
#include "trawlmark/passwords/passwords.h"

#include <QLineEdit>

namespace {

// Reads an edit's text as the bytes that travel, then empties the edit.
std::string TakeEditText(QLineEdit* edit)
{
    std::string text = trawlmark::PasswordEditText(edit);
    edit->clear();
    return text;
}

}  // namespace

CPasswdNew::CPasswdNew(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : FirstPlatformPasswordDlg(parent, std::move(device), -1)
{
}

bool CPasswdNew::OnOK()
{
    std::string password = TakeEditText(m_new);
    std::string confirm = TakeEditText(m_confirm);
    bool ok = false;
    if (password.size() > trawlmark::kDevicePasswordMaxLength || confirm.size() > trawlmark::kDevicePasswordMaxLength) {
        trawlmark::ShowPasswordTooLong(this, trawlmark::kDevicePasswordMaxLength);
    } else if (password != confirm) {
        trawlmark::ShowPasswordMismatch(this);
    } else if (password.empty()) {
        // The device has no password and keeps none: there is nothing to send.
        ok = true;
    } else {
        // A device without a password takes an empty old password.
        trawlmark::ChangeDevicePassword(m_device, std::string(), password);
        ok = true;
    }
    trawlmark::WipeText(password);
    trawlmark::WipeText(confirm);
    return ok;
}
