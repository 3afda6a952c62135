// What the two "Set Password" dialogs of a first-platform device share (CPasswdNew for a
// device without a password, CPasswdChange for one with): the new password and its
// confirmation (with the old password first where it is asked), "Show Password", the
// caps-lock warning, the warning about forgetting a password and "&Change Password" /
// "&Cancel"; and the messages of the password dialogs.
#pragma once

#include "uikit/dialog.h"

#include <cstddef>
#include <memory>
#include <string>

class CNetAppliance;
class QLineEdit;

namespace trawlmark {

// An edit's text as the bytes that travel.
std::string PasswordEditText(const QLineEdit* edit);
// "Invalid Entry": the password is longer than `maxLength` characters (error icon).
void ShowPasswordTooLong(QWidget* parent, std::size_t maxLength);
// "Invalid Entry": the new password and its confirmation differ.
void ShowPasswordMismatch(QWidget* parent);

}  // namespace trawlmark

class FirstPlatformPasswordDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_NEW_PASSWORD = 1038,
        IDC_CONFIRM_PASSWORD = 1039,
        IDC_SHOW_PASSWORD = 2184,
    };

protected:
    // `oldPasswordId`: the id of an "Old password:" field that comes first; -1 for none.
    FirstPlatformPasswordDlg(QWidget* parent, std::shared_ptr<CNetAppliance> device, int oldPasswordId);

    std::shared_ptr<CNetAppliance> m_device;
    QLineEdit* m_old = nullptr;  // null without the old password's field
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;

private:
    void OnShowPassword(bool show);
};
