// "Set Password" for a first-platform device that has no password yet: a new password
// and its confirmation, sent to the device and then verified by its next announcement.
#pragma once

#include "trawlmark/passwords/firstplatformpassworddlg.h"

class CPasswdNew : public FirstPlatformPasswordDlg {
    Q_OBJECT
public:
    enum : int { IDD = 134 };

    CPasswdNew(QWidget* parent, std::shared_ptr<CNetAppliance> device);

protected:
    bool OnOK() override;
};
