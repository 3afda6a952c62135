// The newer platform's own status pages: network (reply 215), HSO (216), NTP (217),
// PTP (218) and Quillgates (219). Their texts come from trhmpagetexts.h.
#pragma once

#include "trawlmark/status/statuspages.h"

class CTarnholmNetAppliance;

// The common part: the page reads the newer platform's object (any other shows nothing).
class CTrhmStatusPage : public CTzkStatusTextPage {
    Q_OBJECT
public:
    using CTzkStatusTextPage::CTzkStatusTextPage;
    void Refresh(const CTzk1000NetAppliance& device) override;
    virtual void UpdateStatus(const CTarnholmNetAppliance& device) = 0;
};

class CTrhmStatusTabNetworkDlg : public CTrhmStatusPage {
    Q_OBJECT
public:
    enum { IDD = 331 };
    CTrhmStatusTabNetworkDlg();
    void UpdateStatus(const CTarnholmNetAppliance& device) override;
};

class CTrhmStatusTabHsoDlg : public CTrhmStatusPage {
    Q_OBJECT
public:
    enum { IDD = 332 };
    CTrhmStatusTabHsoDlg();
    void UpdateStatus(const CTarnholmNetAppliance& device) override;
};

class CTrhmStatusTabNtpDlg : public CTrhmStatusPage {
    Q_OBJECT
public:
    enum { IDD = 356 };
    CTrhmStatusTabNtpDlg();
    void UpdateStatus(const CTarnholmNetAppliance& device) override;
};

class CTrhmStatusTabPtpDlg : public CTrhmStatusPage {
    Q_OBJECT
public:
    enum { IDD = 359 };
    CTrhmStatusTabPtpDlg();
    void UpdateStatus(const CTarnholmNetAppliance& device) override;
};

class CTrhmStatusTabQgateDlg : public CTrhmStatusPage {
    Q_OBJECT
public:
    enum { IDD = 360 };
    CTrhmStatusTabQgateDlg();
    void UpdateStatus(const CTarnholmNetAppliance& device) override;
};
