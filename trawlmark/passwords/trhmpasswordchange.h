// "Change Password" of a newer-platform device: forced by the device at log-in, or chosen
// with "Set Password", or from the master clock's administration dialog.
//
// The old password is proved locally against the key the program holds for the device
// (the key derived at log-in); the new password is sent encrypted under that old key,
// after which the program derives the new key for the live device and, when given, for a
// working copy whose key must follow. No reply is awaited: a change the device did not
// take shows up as a failed log-in at the next action.
#pragma once

#include "uikit/dialog.h"

#include <cstddef>
#include <memory>
#include <string>

class CNetAppliance;
class QLineEdit;

namespace trawlmark {

// Characters of a newer-platform password.
constexpr std::size_t kNewPasswordMinLength = 5;
constexpr std::size_t kNewPasswordMaxLength = 32;
// `CMD_CHANGE_PASSWORD`: the guard word, then the new password zero-padded to 33 bytes.
constexpr std::size_t kChangePasswordLength = 37;

inline constexpr const char kPasswordSetFailTitle[] = "Password Set Fail";
inline constexpr const char kOldPasswordRefused[] = "Failed to authenticate old password. Please try again.";
inline constexpr const char kNewPasswordTooShort[] = "New password is too short. Please try again.";
inline constexpr const char kNewPasswordTooLong[] = "New password is too long. Please try again.";
inline constexpr const char kNewPasswordsDiffer[] = "New passwords don't match. Please try again.";
inline constexpr const char kChangeNotSent[] = "The new password could not be sent to the device. Please try again.";

// True when `password` derives the key the device object holds (a device without a key
// proves nothing).
bool ProvesDeviceKey(const CNetAppliance& device, const std::string& password);

// Sends the password change to `device` under its current key. The senders' result.
int SendChangePassword(const CNetAppliance& device, const std::string& newPassword);

}  // namespace trawlmark

class CTrhmPasswordChange : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 334,
        IDC_OLD_PASSWORD = 1041,
        IDC_NEW_PASSWORD = 1038,
        IDC_CONFIRM_PASSWORD = 1039,
        IDC_SHOW_PASSWORDS = 2184,
    };

    // `device`: the live device. `second`: a working copy whose key follows the change,
    // or null; it must outlive the dialog. `oldPassword`: placed in the old-password
    // edit when given.
    CTrhmPasswordChange(QWidget* parent, std::shared_ptr<CNetAppliance> device, CNetAppliance* second,
                        const char* oldPassword);
    ~CTrhmPasswordChange() override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnShowPasswords(bool show);
    void Refuse(const char* text);

    std::shared_ptr<CNetAppliance> m_device;
    CNetAppliance* m_second;
    std::string m_oldPassword;
    bool m_haveOldPassword;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
};
