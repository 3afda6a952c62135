/*
 * Edits a private copy of the syslog block, writing to it as the person types or clicks rather
 * than at OK. OnInitDialog puts the stored host and port into the fields, and Fill derives the
 * ticks and enabled states from the block, both at the start and after the enable box is clicked.
 * OnOK therefore stores nothing; it only refuses a host or port that the block cannot represent.
 * The opener takes the block afterwards, and only if the dialog ended with OK.
 */
#include "trawlmark/admin/syslogdlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "corvalink/tarnholm.h"
#include "trawlmark/admin/commsctrl.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

CTrhmSyslogDlg::CTrhmSyslogDlg(QWidget* parent, const CTarnholmNetAppliance& working,
                               const std::array<uint8_t, kSyslogBlockSize>& block)
    : uikit::Dialog(parent), m_block(block), m_hasSfp((working.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0)
{
    setWindowTitle(QStringLiteral("Syslog Control"));
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE_SYSLOG, QStringLiteral("Enable Syslog"));
    m_host = form.Field(QStringLiteral("Server Host/IP:")).Edit(IDC_SERVER_HOST, static_cast<int>(kSyslogHostMax));
    m_port = form.Field(QStringLiteral("Server Port:")).Edit(IDC_SERVER_PORT);
    // The pattern admits digits and also an empty field; it sets no upper limit, so the range is
    // left to ParseSyslogPort.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    uikit::Form interfaces = form.Row();
    const char* const names[] = {"Interface 1", "Interface 2", "Interface 3"};
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        m_interfaces[i] = interfaces.Radio(kInterfaceIds[i], QString::fromLatin1(names[i]));
        // The index is captured by value, so each button stores its own number. The clicked signal
        // comes from the person's action and not from setChecked, so Fill can set the radios
        // without altering the block.
        connect(m_interfaces[i], &QRadioButton::clicked, this,
                [this, i] { SetSyslogInterface(m_block, static_cast<int32_t>(i)); });
    }
    form.OkCancel();

    connect(m_enable, &QCheckBox::clicked, this, &CTrhmSyslogDlg::OnEnableClicked);
    // textEdited is not emitted by setText, so filling the field in OnInitDialog does not write
    // the block.
    connect(m_host, &QLineEdit::textEdited, this,
            [this](const QString& text) { SetSyslogHost(m_block, text.toLatin1().toStdString()); });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A number too large is kept as typed and refused at OK.
        if (const std::optional<uint16_t> port = ParseSyslogPort(text.toStdString()))
            SetSyslogPort(m_block, *port);
    });
}

void CTrhmSyslogDlg::OnInitDialog()
{
    m_host->setText(QString::fromLatin1(SyslogHost(m_block)));
    m_port->setText(QString::number(SyslogPort(m_block)));
    Fill();
}

void CTrhmSyslogDlg::Fill()
{
    const bool enabled = SyslogEnabled(m_block);
    m_enable->setChecked(enabled);
    m_host->setEnabled(enabled);
    m_port->setEnabled(enabled);
    const int32_t chosen = SyslogInterface(m_block);
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        // Index 2 is offered only on a device with the SFP option. If the block names it on a
        // device without one, no radio is ticked and the stored 2 stays until another interface is
        // clicked.
        const bool offered = i != static_cast<size_t>(kSyslogSfpInterface) || m_hasSfp;
        // Auto-exclusive radios cannot all be cleared: a block may name no interface shown.
        m_interfaces[i]->setAutoExclusive(false);
        m_interfaces[i]->setChecked(offered && chosen == static_cast<int32_t>(i));
        m_interfaces[i]->setAutoExclusive(true);
        m_interfaces[i]->setEnabled(enabled && offered);
    }
}

// The byte must be stored before Fill, which reads the enabled state back from the block.
// Switching off only greys the fields; host, port and interface keep their values.
void CTrhmSyslogDlg::OnEnableClicked(bool checked)
{
    SetSyslogEnabled(m_block, checked);
    Fill();
}

std::optional<uikit::WrittenBytes> CTrhmSyslogDlg::BytesWritten() const
{
    using namespace reference;
    const char* const record = "TRHMUSER2_CFG";
    uikit::WrittenBytes map{{IDC_ENABLE_SYSLOG, {{record, kSyslogEnabledAt, 1}}},
                            {IDC_SERVER_HOST, {{record, kSyslogHostAt, kSyslogHostField}}},
                            {IDC_SERVER_PORT, {{record, kSyslogPortAt, 2}}}};
    // The three radios are alternatives for one 4-byte number, so they all declare the same bytes.
    uikit::SameBytes(map, {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3}, {{record, kSyslogInterfaceAt, 4}});
    return map;
}

bool CTrhmSyslogDlg::OnOK()
{
    // The host is kept as Latin-1 bytes as it is typed: a character outside that set would
    // reach the device as '?'.
    if (RefuseOutsideLatin1(this, m_host, QStringLiteral("The server host"),
                            QString::fromLatin1(clockconfig::kInvalidEntryTitle)))
        return false;
    // The block alone cannot reveal a bad port: typing 70000 stores 7, 70, 700 and 7000 on the
    // way, then leaves 7000 in place. The text itself is therefore parsed again here.
    if (!ParseSyslogPort(m_port->text().toStdString())) {
        uikit::MessageBox(this, QString::fromLatin1(kSyslogPortRefusal), QString::fromLatin1(clockconfig::kInvalidEntryTitle),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        m_port->setFocus();
        m_port->selectAll();
        return false;
    }
    return true;
}
