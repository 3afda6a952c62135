/*
 * Builds a small panel of buttons, each opening a modal dialog on the one device object held by
 * reference in m_working. The constructor lays the buttons out in a cautious state, and
 * OnInitDialog then sets them from what CommsLaunchersFor reports for that device. The telnet and
 * SNMP dialogs receive the device object itself, while the syslog dialog works on a copied block
 * that is assigned back here. The device object must outlive the panel, since nothing is copied on
 * the way in.
 */
#include "trawlmark/admin/misccontroldlg.h"

#include <QPushButton>

#include "corvalink/debuglog.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/admin/commsctrl.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/admin/telnetcontroldlg.h"
#include "trawlmark/admin/syslogdlg.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

CTzk1000MiscControlDlg::CTzk1000MiscControlDlg(QWidget* parent, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("Communications Control"));
    uikit::Form form(this);
    QPushButton* telnet = form.Button(IDC_TELNET_CONTROL, QStringLiteral("Telnet Control"));
    QPushButton* snmp = form.Button(IDC_SNMP_CONTROL, QStringLiteral("SNMP Control"));
    QPushButton* syslog = form.Button(IDC_SYSLOG_CONTROL, QStringLiteral("Syslog Control"));
    // SNMP and syslog start unavailable, so neither can be opened before OnInitDialog has looked
    // at the device.
    snmp->setEnabled(false);
    syslog->setEnabled(false);
    syslog->hide();
    uikit::Form buttons = form.Row();
    buttons.Stretch();
    QPushButton* ok = buttons.Button(uikit::IDC_OK, QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(telnet, &QPushButton::clicked, this, &CTzk1000MiscControlDlg::OnTelnetControl);
    connect(snmp, &QPushButton::clicked, this, &CTzk1000MiscControlDlg::OnSnmpControl);
    connect(syslog, &QPushButton::clicked, this, &CTzk1000MiscControlDlg::OnSyslogControl);
}

void CTzk1000MiscControlDlg::OnInitDialog()
{
    const clockconfig::CommsLaunchers launchers = clockconfig::CommsLaunchersFor(m_working);
    auto* telnet = Control<QPushButton>(IDC_TELNET_CONTROL);
    telnet->setText(QString::fromLatin1(launchers.telnetCaption));
    telnet->setEnabled(launchers.telnetEnabled);
    telnet->setVisible(launchers.telnetVisible);
    Control<QPushButton>(IDC_SNMP_CONTROL)->setEnabled(launchers.snmpEnabled);
    auto* syslog = Control<QPushButton>(IDC_SYSLOG_CONTROL);
    syslog->setEnabled(launchers.syslogEnabled);
    syslog->setVisible(launchers.syslogVisible);
}

void CTzk1000MiscControlDlg::OnTelnetControl()
{
    CTzk1000AllowTelnetControlDlg dialog(this, m_working);
    uikit::RunModal(dialog);
}

void CTzk1000MiscControlDlg::OnSnmpControl()
{
    CSNMPControlDlg dialog(this, m_working);
    uikit::RunModal(dialog);
}

void CTzk1000MiscControlDlg::OnSyslogControl()
{
    // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so another
    // device type ends in a log line and no dialog.
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(&m_working);
    if (!newer) {
        Debug_Printf("%s - %s is not a newer-platform device", "OnSyslogControl", m_working.DeviceName.c_str());
        return;
    }
    CTrhmSyslogDlg dialog(this, *newer, newer->User2Cfg);
    // Any result other than IDOK drops the dialog's block, leaving User2Cfg untouched.
    if (uikit::RunModal(dialog) == uikit::IDOK)
        newer->User2Cfg = dialog.Block();
}

int OpenMiscControlDlg(const clockconfig::LaunchContext& context)
{
    CTzk1000MiscControlDlg dialog(context.parent, context.working);
    return uikit::RunModal(dialog);
}
