/*
 * Shows the telnet switch and port held in the working copy's CFG_0 and writes both back at OK,
 * but only when the checkbox was acted on.
 */
#include "trawlmark/admin/telnetcontroldlg.h"

#include <QCheckBox>
#include <QLineEdit>

#include "corvalink/tzk1000.h"
#include "trawlmark/admin/commsctrl.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

// `working` is kept by reference and written at OK, so it must outlive the dialog.
CTzk1000AllowTelnetControlDlg::CTzk1000AllowTelnetControlDlg(QWidget* parent, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("Telnet Control"));
    uikit::Form form(this);
    m_allow = form.Check(IDC_ALLOW_TELNET, QStringLiteral("Allow Telnet Configuration"));
    m_port = form.Field(QStringLiteral("Telnet Port:")).Edit(IDC_TELNET_PORT);
    m_port->setReadOnly(true);
    form.OkCancel();
    connect(m_allow, &QCheckBox::toggled, m_port, &QLineEdit::setEnabled);
}

void CTzk1000AllowTelnetControlDlg::OnInitDialog()
{
    const TelnetSettings settings = ReadTelnetSettings(m_working.Cfg0);
    m_allow->setChecked(settings.allowed);
    // Set directly because `toggled` fires only on a change: with telnet off, the box is already
    // unchecked and the port would stay enabled.
    m_port->setEnabled(settings.allowed);
    m_port->setText(QString::number(settings.port));
}

std::optional<uikit::WrittenBytes> CTzk1000AllowTelnetControlDlg::BytesWritten() const
{
    // The port's bytes are listed under the switch, since OnOK writes both together and the
    // read-only port field makes no edit.
    return uikit::WrittenBytes{{IDC_ALLOW_TELNET, {{"CFG_0", kTelnetAllowedAt, 1}, {"CFG_0", kTelnetPortAt, 2}}}};
}

bool CTzk1000AllowTelnetControlDlg::OnOK()
{
    // The port is shown, never typed here: nobody touched the settings, so what the
    // device holds stays, even a port outside the range. Switching telnet checks it.
    if (!Acted(IDC_ALLOW_TELNET))
        return true;
    // The text is still what OnInitDialog put there, so a refusal means the stored port is out of
    // range, such as 0.
    const std::optional<uint16_t> port = ParseTelnetPort(m_port->text().toStdString());
    if (!port) {
        uikit::MessageBox(this, QString::fromLatin1(kTelnetPortRefusal), QString::fromLatin1(kInvalidEntryTitle),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        return false;
    }
    WriteTelnetSettings(m_working.Cfg0, {m_allow->isChecked(), *port}, true);
    return true;
}
