/*
 * Shows the NTP client block as a form and turns what the person changed back into block bytes.
 * The constructor only builds and wires the widgets; OnInitDialog fills them from the dialog's
 * copy of the block, and UpdateEnabling greys what the ticked boxes rule out. On OK, ReadForm
 * collects the shown values together with a mark for each field the person acted on, and
 * StoreNtpClientForm checks and writes the marked fields alone. BytesWritten states separately
 * which block bytes each control may change, so it must stay in step with the storing code.
 */
#include "trawlmark/trhmntp/trhmntpclientdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/tarnholm.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/trhmntp/trhmfields.h"
#include "trawlmark/trhmntp/trhmntpshared.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

// The two member pointers tell the base which blocks of the working copy this dialog edits. No
// block value reaches a widget here; that waits for OnInitDialog.
CTrhmNtpClientDlg::CTrhmNtpClientDlg(QWidget* parent, const CTarnholmNetAppliance& working)
    : TrhmNtpDialog(parent, working, &CTarnholmNetAppliance::NtpClientCfg, &CTarnholmNetAppliance::NtpAuthClient)
{
    setWindowTitle(QStringLiteral("NTP Client"));
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable NTP Client"));
    {
        uikit::Form servers = form.Group(QStringLiteral("NTP Servers"));
        m_serverList = servers.Check(IDC_SERVER_LIST, QStringLiteral("Enable Server List"));
        m_dhcpServer = servers.Check(IDC_DHCP_SERVER, QStringLiteral("Enable DHCP Provided Server"));
        for (size_t s = 0; s < kServers; ++s) {
            uikit::Form row = servers.Row();
            // Each server owns two neighbouring label slots, 2s and 2s + 1, so the second server
            // (s = 1) fills slots 2 and 3. They are kept so that UpdateEnabling can grey them
            // along with the fields.
            m_serverLabels[2 * s] = row.Label(QStringLiteral("NTP Server %1:").arg(s + 1));
            m_name[s] = row.Edit(kNameIds[s], static_cast<int>(kServerNameMaxLength));
            m_serverLabels[2 * s + 1] = row.Label(QStringLiteral("Poll Interval (2^x Seconds):"));
            m_poll[s] = AddNumberEdit(row, kPollIds[s], NumberSign::Unsigned);
            m_burst[s] = row.Check(kBurstIds[s], QStringLiteral("Initial Burst"));
        }
    }
    {
        uikit::Form broadcast = form.Group(QStringLiteral("Broadcast / Multicast"));
        m_broadcast = broadcast.Check(IDC_BROADCAST, QStringLiteral("Enable Broadcast / Multicast"));
        uikit::Form row = broadcast.Row();
        row.Label(QStringLiteral("Address: "));
        m_broadcastAddress = row.Add(new IPv4AddressEdit(row.Host()), IDC_BROADCAST_ADDRESS);
        row.Label(QStringLiteral("Timeout: "));
        // The block holds the timeout as a signed 32-bit number, so a stored negative value can
        // appear here. StoreNtpClientForm refuses anything below 1 once the field is acted on.
        m_broadcastTimeout = AddNumberEdit(row, IDC_BROADCAST_TIMEOUT, NumberSign::Signed);
    }
    {
        // Never shown: the device's manycast settings pass through unchanged.
        uikit::Form manycast = form.Group(QStringLiteral("Manycast"));
        // No member keeps the manycast widgets, so ReadForm and UpdateEnabling cannot reach them;
        // OnInitDialog fills them through their control IDs.
        manycast.Check(IDC_MANYCAST, QStringLiteral("Enable Manycast Discovery"));
        uikit::Form row = manycast.Row();
        row.Label(QStringLiteral("Address: "));
        row.Add(new IPv4AddressEdit(row.Host()), IDC_MANYCAST_ADDRESS);
        row.Label(QStringLiteral("TTL: "));
        row.Edit(IDC_MANYCAST_TTL);
        row.Label(QStringLiteral("Poll Interval (2^x Seconds):"));
        row.Edit(IDC_MANYCAST_POLL);
        manycast.Host()->hide();
    }
    {
        uikit::Form interfaces = form.Group(QStringLiteral("Interface"));
        // The group makes the three radio buttons exclude one another, and the dialog owns it as
        // its parent. Its ids 1 to 3 follow the numbering of interfaceChoice.
        auto* group = new QButtonGroup(this);
        const int ids[3] = {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3};
        for (int i = 0; i < 3; ++i) {
            m_interface[i] = interfaces.Radio(ids[i], QStringLiteral("Enable NTP Client on Interface %1").arg(i + 1));
            group->addButton(m_interface[i], i + 1);
        }
    }
    m_ignoreAlarm = form.Check(IDC_IGNORE_ALARM, QStringLiteral("Ignore NTP response when the alarm flag is set."));
    m_offset = AddOffsetAndButtons(form, IDC_OFFSET, IDC_AUTHENTICATION);

    // These are the three boxes that other fields depend on; the DHCP box governs nothing, so it
    // is not connected. Qt emits clicked for the person's clicks but not for setChecked, so
    // filling the form does not run UpdateEnabling.
    for (QCheckBox* box : {m_enable, m_serverList, m_broadcast})
        connect(box, &QCheckBox::clicked, this, &CTrhmNtpClientDlg::UpdateEnabling);
}

void CTrhmNtpClientDlg::OnInitDialog()
{
    const NtpClientForm f = NtpClientFormOf(m_block, m_hasSfp);
    m_enable->setChecked(f.enabled);
    m_serverList->setChecked(f.serverList);
    m_dhcpServer->setChecked(f.dhcpServer);
    m_broadcast->setChecked(f.broadcast);
    for (size_t s = 0; s < kServers; ++s) {
        m_name[s]->setText(FromLatin1(f.servers[s].name));
        m_poll[s]->setText(FromLatin1(f.servers[s].pollInterval));
        m_burst[s]->setChecked(f.servers[s].initialBurst);
    }
    {
        // Holds back the address field's signals while it is filled. The braces end the blocker's
        // life here, so later edits signal as usual.
        const QSignalBlocker block(m_broadcastAddress);
        // The form carries the address in the other byte order than the edit field does; ReadForm
        // applies the opposite conversion, and the two must stay a pair.
        m_broadcastAddress->SetAddress(trawlmark::NetworkOrderFromDotted(f.broadcastAddress));
    }
    m_broadcastTimeout->setText(FromLatin1(f.broadcastTimeout));
    // A form without a choice from 1 to 3 ticks no button here, for instance when only interface 3
    // is set and the SFP option is absent.
    if (f.interfaceChoice >= 1 && f.interfaceChoice <= 3)
        m_interface[static_cast<size_t>(f.interfaceChoice - 1)]->setChecked(true);
    m_ignoreAlarm->setChecked(f.ignoreAlarm);
    m_offset->setText(FromLatin1(f.offset));

    // The hidden manycast fields show what the device holds.
    ShowHeldManycast({IDC_MANYCAST, kClientManycastAt, IDC_MANYCAST_ADDRESS, kClientManycastAddressAt, IDC_MANYCAST_TTL,
                      kClientManycastTtlAt, IDC_MANYCAST_POLL, kClientManycastPollAt});
    // Has to come after the boxes are set, since it reads their state from the widgets.
    UpdateEnabling();
}

// Changes only whether controls are live, not what they hold: a greyed field keeps its text, and
// ReadForm still reads it on OK.
void CTrhmNtpClientDlg::UpdateEnabling()
{
    // With the client and broadcast ticked but the server list off, the boxes and the broadcast
    // fields are live while all server rows are grey.
    const NtpClientEnabling e =
        NtpClientEnablingFor(m_enable->isChecked(), m_serverList->isChecked(), m_broadcast->isChecked(), m_hasSfp);
    for (QCheckBox* box : {m_serverList, m_dhcpServer, m_broadcast})
        box->setEnabled(e.enableBoxes);
    for (size_t s = 0; s < kServers; ++s) {
        m_name[s]->setEnabled(e.servers);
        m_poll[s]->setEnabled(e.servers);
        m_burst[s]->setEnabled(e.servers);
    }
    for (QWidget* label : m_serverLabels)
        label->setEnabled(e.servers);
    m_broadcastAddress->setEnabled(e.broadcastFields);
    m_broadcastTimeout->setEnabled(e.broadcastFields);
    m_ignoreAlarm->setEnabled(e.alarmAndOffset);
    m_offset->setEnabled(e.alarmAndOffset);
    m_interface[0]->setEnabled(e.interfaces12);
    m_interface[1]->setEnabled(e.interfaces12);
    m_interface[2]->setEnabled(e.interface3);
}

// Reads greyed fields as well as live ones. The values alone change nothing in the block; the
// marks set at the end decide what is stored.
NtpClientForm CTrhmNtpClientDlg::ReadForm() const
{
    NtpClientForm f;
    f.enabled = m_enable->isChecked();
    f.serverList = m_serverList->isChecked();
    f.dhcpServer = m_dhcpServer->isChecked();
    f.broadcast = m_broadcast->isChecked();
    for (size_t s = 0; s < kServers; ++s) {
        f.servers[s].name = Latin1(m_name[s]->text());
        f.servers[s].pollInterval = Latin1(m_poll[s]->text());
        f.servers[s].initialBurst = m_burst[s]->isChecked();
    }
    f.broadcastAddress = trawlmark::DottedFromNetworkOrder(m_broadcastAddress->Address());
    f.broadcastTimeout = Latin1(m_broadcastTimeout->text());
    // The choice is the button's position plus one, so the second button gives 2. With none ticked
    // the form keeps its initial choice.
    for (size_t i = 0; i < m_interface.size(); ++i)
        if (m_interface[i]->isChecked())
            f.interfaceChoice = static_cast<int>(i + 1);
    f.ignoreAlarm = m_ignoreAlarm->isChecked();
    f.offset = Latin1(m_offset->text());
    // Only what the person acted on is checked and stored; the rest keeps the block's bytes.
    f.acted.reset();
    const auto mark = [&f](size_t field, bool acted) { f.acted.set(field, acted); };
    mark(kClientFieldEnabled, uikit::Acted(m_enable));
    mark(kClientFieldServerList, uikit::Acted(m_serverList));
    mark(kClientFieldDhcpServer, uikit::Acted(m_dhcpServer));
    mark(kClientFieldBroadcast, uikit::Acted(m_broadcast));
    // ClientServerField gives each server's name, poll and burst their own mark.
    // StoreNtpClientForm looks the marks up with the same function, so both sides must use it
    // alike.
    for (size_t s = 0; s < kServers; ++s) {
        mark(ClientServerField(s, kEntryName), uikit::Acted(m_name[s]));
        mark(ClientServerField(s, kEntryPoll), uikit::Acted(m_poll[s]));
        mark(ClientServerField(s, kEntryBurst), uikit::Acted(m_burst[s]));
    }
    mark(kClientFieldBroadcastAddress, uikit::Acted(m_broadcastAddress));
    mark(kClientFieldBroadcastTimeout, uikit::Acted(m_broadcastTimeout));
    // One mark covers the three radio buttons, since they edit a single choice.
    mark(kClientFieldInterface, uikit::AnyActed(m_interface));
    mark(kClientFieldIgnoreAlarm, uikit::Acted(m_ignoreAlarm));
    mark(kClientFieldOffset, uikit::Acted(m_offset));
    return f;
}

std::optional<uikit::WrittenBytes> CTrhmNtpClientDlg::BytesWritten() const
{
    // "Authentication Settings" declares its own bytes.
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"TRHMNTPCLIENT_CFG", offset, size}; };
    // The hidden manycast controls are left out because storing the form does not write their
    // bytes.
    uikit::WrittenBytes map{{IDC_ENABLE, {at(kClientEnabledAt, 1)}},
                            {IDC_SERVER_LIST, {at(kClientServerListAt, 1)}},
                            {IDC_DHCP_SERVER, {at(kClientDhcpServerAt, 1)}},
                            {IDC_BROADCAST, {at(kClientBroadcastAt, 1)}},
                            {IDC_BROADCAST_ADDRESS, {at(kClientBroadcastAddressAt, 4)}},
                            {IDC_BROADCAST_TIMEOUT, {at(kClientBroadcastTimeoutAt, 4)}},
                            {IDC_IGNORE_ALARM, {at(kClientIgnoreAlarmAt, 1)}},
                            {IDC_OFFSET, {at(kClientOffsetAt, 4)}}};
    // The interface chosen is also each server's.
    std::vector<uikit::RecordBytes> interfaces = {at(kClientInterfacesAt, 1)};
    for (size_t s = 0; s < kServers; ++s) {
        // Claims the whole name field, not just the length of the text typed.
        map.push_back({kNameIds[s], {at(ClientServerAt(s), kServerNameField)}});
        map.push_back({kPollIds[s], {at(ClientServerAt(s) + kServerPollAt, 1)}});
        map.push_back({kBurstIds[s], {at(ClientServerAt(s) + kServerBurstAt, 1)}});
        interfaces.push_back(at(ClientServerAt(s) + kServerInterfacesAt, 1));
    }
    // Every radio button gets the same list: the client's own interface byte plus one in each
    // server entry, because StoreNtpClientForm updates them together.
    uikit::SameBytes(map, {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3}, interfaces);
    return map;
}

bool CTrhmNtpClientDlg::OnOK()
{
    // The block keeps names as one-byte characters, so an edited name is checked before ReadForm
    // converts it. The first refused name ends OnOK with nothing stored; names not acted on are
    // not checked.
    for (size_t s = 0; s < m_name.size(); ++s)
        if (uikit::Acted(m_name[s]) &&
            RefuseOutsideLatin1(this, m_name[s], QStringLiteral("The name of server %1").arg(s + 1),
                                QString::fromLatin1(kNtpClientErrorTitle)))
            return false;
    // The form is read when the callback runs. The callback returns the refusal text, or nothing
    // once the block has been updated.
    return StoreForm(m_broadcastAddress, kNtpClientErrorTitle,
                     [this](Block& block) { return StoreNtpClientForm(ReadForm(), block); });
}

int OpenTrhmNtpClient(QWidget* parent, CTarnholmNetAppliance& working)
{
    // Must name the same two blocks as the constructor, since these are the ones copied back on
    // OK.
    return RunNtpDialog<CTrhmNtpClientDlg>(parent, working, &CTarnholmNetAppliance::NtpClientCfg,
                                           &CTarnholmNetAppliance::NtpAuthClient);
}

int OpenTrhmNtpClient(const clockconfig::LaunchContext& context)
{
    // The typed pointer picks the two-argument function out of the two that share this name.
    int (*open)(QWidget*, CTarnholmNetAppliance&) = &OpenTrhmNtpClient;
    return OpenOnNewerWorkingCopy(context, "OpenTrhmNtpClient", open);
}
