// "Set Password" for a first-platform device that has no password yet: a new password
// and its confirmation, sent to the device and then verified by its next announcement.
#pragma once

#include "uikit/dialog.h"

#include <memory>

class CNetAppliance;
class QLineEdit;

class CPasswdNew : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 134,
        IDC_NEW_PASSWORD = 1038,
        IDC_CONFIRM_PASSWORD = 1039,
        IDC_SHOW_PASSWORD = 2184,
    };

    CPasswdNew(QWidget* parent, std::shared_ptr<CNetAppliance> device);

protected:
    bool OnOK() override;

private:
    void OnShowPassword(bool show);

    std::shared_ptr<CNetAppliance> m_device;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
};
