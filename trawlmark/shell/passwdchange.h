// "Set Password" for a first-platform device that has a password: the old password, a
// new one and its confirmation. The old password is judged by the device, not here.
#pragma once

#include "uikit/dialog.h"

#include <memory>

class CNetAppliance;
class QLineEdit;
class QPushButton;

class CPasswdChange : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 137,
        IDC_OLD_PASSWORD = 1041,
        IDC_NEW_PASSWORD = 1038,
        IDC_CONFIRM_PASSWORD = 1039,
        IDC_SHOW_PASSWORD = 2184,
    };

    CPasswdChange(QWidget* parent, std::shared_ptr<CNetAppliance> device);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnShowPassword(bool show);

    std::shared_ptr<CNetAppliance> m_device;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
    QPushButton* m_ok = nullptr;
};
