// "Telnet Control": whether the device may be configured over telnet, and the telnet port
// it uses, in the working copy's CFG_0 (bytes 5-7). The port is shown, not typed here, and
// checked on OK: a port outside 1-65535 keeps the dialog open. Writing a changed switch
// makes the device reset (the root dialog's Apply says so).
#pragma once

#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;

class CTzk1000AllowTelnetControlDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 184,
        IDC_TELNET_PORT = 1361,
        IDC_ALLOW_TELNET = 1362,
    };

    // `working`: the root dialog's working copy; OK writes its CFG_0 bytes 5-7.
    CTzk1000AllowTelnetControlDlg(QWidget* parent, CTzk1000NetAppliance& working);

    // The switch writes its byte and the port again (CFG_0 5-7).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CTzk1000NetAppliance& m_working;
    QCheckBox* m_allow = nullptr;
    QLineEdit* m_port = nullptr;
};
