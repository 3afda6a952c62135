// "Set Password" for a first-platform device that has a password: the old password, a
// new one and its confirmation. The old password is judged by the device, not here.
#pragma once

#include "trawlmark/passwords/firstplatformpassworddlg.h"

class QPushButton;

class CPasswdChange : public FirstPlatformPasswordDlg {
    Q_OBJECT
public:
    enum : int { IDD = 137, IDC_OLD_PASSWORD = 1041 };

    CPasswdChange(QWidget* parent, std::shared_ptr<CNetAppliance> device);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QPushButton* m_ok = nullptr;
};
