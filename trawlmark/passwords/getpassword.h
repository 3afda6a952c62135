// "Password Required": the prompt GetDevicePassword shows when it has no password for a
// device. Built only inside GetDevicePassword, for one use.
#pragma once

#include "uikit/dialog.h"

#include <cstddef>
#include <string>

class CNetAppliance;
class QCheckBox;
class QLabel;
class QLineEdit;

class CGetPassword : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 135,
        IDC_PROMPT = 1106,
        IDC_PASSWORD = 1043,
        IDC_REMEMBER = 1045,
        IDC_SHOW_PASSWORD = 2184,
    };

    // `device` may be null (then no remember box); `capacity`: the most characters the
    // password may have (11 for the standard field).
    CGetPassword(QWidget* parent, CNetAppliance* device, std::size_t capacity = 11);
    ~CGetPassword() override;

    // After OK: the typed password and whether to remember it for the device.
    const std::string& Password() const { return m_password; }
    bool Remember() const { return m_remember; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnShowPassword(bool show);

    CNetAppliance* m_device;
    std::size_t m_capacity;
    bool m_offerRemember;
    std::string m_password;
    bool m_remember = false;
    QLabel* m_prompt = nullptr;
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_rememberBox = nullptr;
    QLabel* m_capsLock = nullptr;
};
