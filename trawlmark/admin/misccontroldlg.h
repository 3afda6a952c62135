// "Communications Control": the launcher of the dialogs that set how a master clock can be
// reached for management - telnet, SNMP and, on the newer platform, syslog. Each edits the
// root dialog's working copy only; the root dialog's Apply writes CFG_0, SNMP and the
// syslog block.
#pragma once

#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CTzk1000MiscControlDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 182,
        IDC_SNMP_CONTROL = 1307,
        IDC_TELNET_CONTROL = 1352,
        IDC_SYSLOG_CONTROL = 1353,
    };

    // `working`: the root dialog's working copy.
    CTzk1000MiscControlDlg(QWidget* parent, CTzk1000NetAppliance& working);

    void OnTelnetControl();
    void OnSnmpControl();
    // The syslog dialog on a copy of the syslog block; OK puts the copy back.
    void OnSyslogControl();

    // A panel of launchers: it writes nothing itself (the windows it opens declare theirs).
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    void OnInitDialog() override;

private:
    CTzk1000NetAppliance& m_working;
};

// The root dialog's "Communications Control" launcher: the dialog on the context's
// working copy.
int OpenMiscControlDlg(const clockconfig::LaunchContext& context);
