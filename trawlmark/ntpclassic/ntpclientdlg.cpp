/*
 * Edits copies of the client area, the authentication switches and the key table, and brings them
 * into the working copy only after OK. Clicks on a mode, the enable box or the DHCP box change
 * m_area at once and refill the controls from it, while the names, the offset and the alarm box
 * wait for OnOK. The two child dialogs start from these copies and hand theirs back after their
 * own OK, so cancelling the main dialog drops the children's changes too. OpenNtpClient does the
 * final store.
 */
#include "trawlmark/ntpclassic/ntpclientdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/tzk1000.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

// kModes, kModeBytes and m_modes share one index (0 query, 1 broadcast, 2 multicast). A click
// stores kModes[i] and Refill reads kModeBytes[i] for the same radio, so the three must stay in
// the same order.
constexpr ClientMode kModes[] = {ClientMode::Query, ClientMode::Broadcast, ClientMode::Multicast};
constexpr size_t kModeBytes[] = {kClientQueryMode, kClientBroadcastMode, kClientMulticastMode};

// The advanced dialog's edits, in the order of ClientAdvancedField, with the field each
// shows and its width.
struct AdvancedEdit {
    int id;
    const char* label;
    // Offset within CFG_0, which BytesWritten reports as it stands; ClientAt turns it into an
    // index of the area.
    size_t byte;
    // Size in bytes: 4 is read as a 32-bit value, anything else as a 16-bit one.
    size_t width;
};
// The dialog enables edits, and makes the port read-only, by their kAdv index. A row out of order
// would put a label and value on an edit that follows another field's rules.
constexpr AdvancedEdit kAdvancedEdits[kClientAdvancedFieldCount] = {
    {CTzk1000NtpClientAdvanced::IDC_PORT, "NTP server port:", kClientPort, 2},
    {CTzk1000NtpClientAdvanced::IDC_MAX_TIME_CHANGE, "Maximum time change (seconds, 0 = any):", kClientMaxTimeChange, 2},
    {CTzk1000NtpClientAdvanced::IDC_BROADCAST_TIMEOUT, "Broadcast/multicast timeout (seconds, 0 = forever):",
     kClientBroadcastTimeout, 4},
    {CTzk1000NtpClientAdvanced::IDC_QUERY_INTERVAL, "Query interval (seconds):", kClientQueryInterval, 2},
    {CTzk1000NtpClientAdvanced::IDC_QUERY_TIMEOUT, "Query timeout (seconds):", kClientQueryTimeout, 2},
    {CTzk1000NtpClientAdvanced::IDC_RETRY_INTERVAL, "Retry interval (seconds):", kClientRetryInterval, 2},
    {CTzk1000NtpClientAdvanced::IDC_TIMEOUTS, "Timeouts before switching servers:", kClientTimeoutsBeforeSwitch, 2},
};

}  // namespace

// m_working is kept as a reference, so the appliance must outlive the dialog. It is only read
// here; the edits go to the copies.
CTzk1000NtpClientDlg::CTzk1000NtpClientDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_working(working),
      m_caps(ClientCapsOf(working)),
      m_area(ClientAreaOf(working)),
      m_keys(KeyTableForEditing(working))
{
    setWindowTitle(QStringLiteral("NTP Client Settings"));
    std::copy(working.AuthClient.begin(), working.AuthClient.end(), m_authClient.begin());
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable NTP Client"));
    {
        uikit::Form mode = form.Group(QStringLiteral("Mode"));
        m_modes[0] = mode.Radio(IDC_QUERY, QStringLiteral("Query NTP server for time"));
        m_modes[1] = mode.Radio(IDC_BROADCAST, QStringLiteral("Listen for broadcasts (255.255.255.255)"));
        m_modes[2] = mode.Radio(IDC_MULTICAST, QStringLiteral("Listen for multicasts"));
    }
    m_dhcp = form.Check(IDC_USE_DHCP_SERVER, QStringLiteral("Use the NTP server provided by the DHCP server"));
    m_primary = form.Field(QStringLiteral("Primary NTP server:")).Edit(IDC_PRIMARY_NAME);
    m_secondary = form.Field(QStringLiteral("Secondary NTP server:")).Edit(IDC_SECONDARY_NAME);
    m_offset = form.Field(QStringLiteral("Microsecond offset:")).Edit(IDC_OFFSET, 31);
    m_acceptAlarm = form.Check(IDC_ACCEPT_ALARM, QStringLiteral("Accept responses that carry the alarm flag"));
    {
        uikit::Form buttons = form.Row();
        m_authentication = buttons.Button(IDC_AUTHENTICATION, QStringLiteral("NTP Client Authentication Settings"));
        m_advanced = buttons.Button(IDC_ADVANCED, QStringLiteral("NTP Client Advanced Settings"));
    }
    form.OkCancel();

    // With auto-exclusion on, Qt would not let a checked radio be unchecked by itself and would
    // allow only one checked, so stored bytes with no mode or several modes set could not be
    // shown.
    for (size_t i = 0; i < m_modes.size(); ++i) {
        // The stored bytes decide which is checked, not the group.
        m_modes[i]->setAutoExclusive(false);
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] { OnMode(kModes[i]); });
    }
    // The byte must be stored before Refill, which sets the box from m_area and would otherwise
    // undo the click.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        m_area[ClientAt(kClientEnabled)] = on ? 1 : 0;
        Refill();
    });
    // The refill also enables or disables the two server names, which depend on this byte.
    connect(m_dhcp, &QCheckBox::clicked, this, [this](bool on) {
        m_area[ClientAt(kClientUseDhcpServer)] = on ? 1 : 0;
        Refill();
    });
    connect(m_authentication, &QPushButton::clicked, this, &CTzk1000NtpClientDlg::OnAuthentication);
    connect(m_advanced, &QPushButton::clicked, this, &CTzk1000NtpClientDlg::OnAdvanced);
}

void CTzk1000NtpClientDlg::OnInitDialog() { Refill(); }

void CTzk1000NtpClientDlg::OnMode(ClientMode mode)
{
    // With auto-exclusion off, Qt does not clear the other radios on a click. Refill sets all
    // three from the bytes stored here.
    SetClientMode(m_area, mode);
    Refill();
}

void CTzk1000NtpClientDlg::Refill()
{
    const auto at = [this](size_t byte) { return m_area[ClientAt(byte)]; };
    {
        // Signals stay blocked while the boxes are set, so filling them from the area is not
        // announced as a change.
        QSignalBlocker b1(m_enable), b2(m_dhcp), b3(m_acceptAlarm);
        m_enable->setChecked(at(kClientEnabled) != 0);
        for (size_t i = 0; i < m_modes.size(); ++i) {
            QSignalBlocker block(m_modes[i]);
            m_modes[i]->setChecked(at(kModeBytes[i]) != 0);
        }
        m_dhcp->setChecked(at(kClientUseDhcpServer) != 0);
        // The byte is the reverse of the box: 0 shows as ticked, anything else as unticked.
        // Without the alarm capability the box is left unfilled and is disabled below.
        if (m_caps.alarm)
            m_acceptAlarm->setChecked(at(kClientAcceptAlarm) == 0);
    }
    m_primary->setText(QString::fromLatin1(corva::text(m_area, ClientAt(kClientPrimaryName), kClientNameField)));
    m_secondary->setText(QString::fromLatin1(corva::text(m_area, ClientAt(kClientSecondaryName), kClientNameField)));
    // The offset is signed: the stored bytes FF FF FF FF show as -1 and not as 4294967295.
    if (m_caps.offset)
        m_offset->setText(QString::number(static_cast<int32_t>(corva::le32(m_area, ClientAt(kClientOffset)))));
    // Each mode or box click fills the controls again from the area: what they hold now is
    // the device's, and what the person did in them before is undone.
    for (QWidget* refilled : {static_cast<QWidget*>(m_acceptAlarm), static_cast<QWidget*>(m_primary),
                              static_cast<QWidget*>(m_secondary), static_cast<QWidget*>(m_offset)})
        uikit::ForgetActs(refilled);

    // m_enable was filled from the area above, so this is the stored state. When it is off,
    // everything but the enable box and OK/Cancel is disabled.
    const bool enabled = m_enable->isChecked();
    for (QRadioButton* mode : m_modes)
        mode->setEnabled(enabled);
    m_dhcp->setEnabled(enabled);
    // The names can be edited only while the client is enabled and the DHCP server's choice is not
    // used; otherwise they stay visible but disabled.
    const bool names = enabled && at(kClientUseDhcpServer) == 0;
    m_primary->setEnabled(names);
    m_secondary->setEnabled(names);
    m_acceptAlarm->setEnabled(enabled && m_caps.alarm);
    m_offset->setEnabled(enabled && m_caps.offset);
    m_authentication->setEnabled(enabled);
    m_advanced->setEnabled(enabled);
}

std::optional<uikit::WrittenBytes> CTzk1000NtpClientDlg::BytesWritten() const
{
    // These are offsets in the device's CFG_0 record and not indices of m_area, so ClientAt is not
    // applied.
    const auto at = [](size_t byte, size_t size) { return uikit::RecordBytes{"CFG_0", byte, size}; };
    uikit::WrittenBytes map{{IDC_ENABLE, {at(kClientEnabled, 1)}},
                            {IDC_USE_DHCP_SERVER, {at(kClientUseDhcpServer, 1)}},
                            {IDC_PRIMARY_NAME, {at(kClientPrimaryName, kClientNameField)}},
                            {IDC_SECONDARY_NAME, {at(kClientSecondaryName, kClientNameField)}},
                            {IDC_OFFSET, {at(kClientOffset, 4)}},
                            {IDC_ACCEPT_ALARM, {at(kClientAcceptAlarm, 1)}}};
    std::vector<uikit::RecordBytes> modes;
    for (size_t byte : kModeBytes)
        modes.push_back(at(byte, 1));
    uikit::SameBytes(map, {IDC_QUERY, IDC_BROADCAST, IDC_MULTICAST}, modes);
    return map;
}

bool CTzk1000NtpClientDlg::OnOK()
{
    // The enable box, the mode and the DHCP box are not gathered, because their clicks are already
    // in m_area and reach the check through the scratch copy.
    NtpClientEntries entries;
    entries.offset = EnteredText(m_offset->text());
    entries.acceptAlarmChecked = m_acceptAlarm->isChecked();
    entries.acceptAlarmActed = uikit::Acted(m_acceptAlarm);
    entries.primaryName = EnteredText(m_primary->text());
    entries.secondaryName = EnteredText(m_secondary->text());
    entries.primaryActed = uikit::Acted(m_primary);
    entries.secondaryActed = uikit::Acted(m_secondary);
    entries.offsetActed = uikit::Acted(m_offset);
    // CheckNtpClient gets a copy, so a refused OK leaves m_area as it was and the dialog stays
    // open with the typed text.
    NtpClientArea scratch = m_area;
    if (auto refused = CheckNtpClient(entries, m_caps, scratch)) {
        ShowRefusal(this, *refused);
        return false;
    }
    m_area = scratch;
    return true;
}

void CTzk1000NtpClientDlg::OnAuthentication()
{
    // The refusal is decided on the working appliance before the child is built, so a refused
    // device shows the message and no dialog.
    if (auto refused = ClientAuthenticationRefusal(m_working)) {
        ShowRefusal(this, *refused);
        return;
    }
    CTzk1000NtpAuthClient dialog(this, m_working, m_authClient, m_keys);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    // Switches and keys are taken together, because the child checked the enabled sides' key
    // numbers against the trust flags of this very table.
    m_authClient = dialog.Switches();
    m_keys = dialog.Keys();
}

void CTzk1000NtpClientDlg::OnAdvanced()
{
    // The child works on its own copy of the whole area, which replaces m_area on OK. No Refill
    // follows, so names or an offset typed here before opening it are kept.
    CTzk1000NtpClientAdvanced dialog(this, m_area);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        m_area = dialog.Area();
}

CTzk1000NtpClientAdvanced::CTzk1000NtpClientAdvanced(QWidget* parent, const NtpClientArea& area)
    : uikit::Dialog(parent), m_area(area)
{
    setWindowTitle(QStringLiteral("NTP Client Advanced Settings"));
    uikit::Form form(this);
    for (size_t i = 0; i < kClientAdvancedFieldCount; ++i)
        m_edits[i] = form.Field(QString::fromLatin1(kAdvancedEdits[i].label)).Edit(kAdvancedEdits[i].id);
    // The port is shown, not edited.
    m_edits[kAdvPort]->setReadOnly(true);
    form.OkCancel();
}

void CTzk1000NtpClientAdvanced::OnInitDialog()
{
    for (size_t i = 0; i < kClientAdvancedFieldCount; ++i) {
        const AdvancedEdit& e = kAdvancedEdits[i];
        // Unlike the main dialog's offset, these values are unsigned: a two-byte field holding FF
        // FF shows as 65535.
        const uint32_t value = e.width == 4 ? corva::le32(m_area, ClientAt(e.byte)) : corva::le16(m_area, ClientAt(e.byte));
        m_edits[i]->setText(QString::number(value));
        // All edits start disabled, and the stored mode then decides which are opened. In query
        // mode alone, the broadcast timeout stays disabled.
        m_edits[i]->setEnabled(false);
    }
    m_edits[kAdvPort]->setEnabled(true);
    m_edits[kAdvMaxTimeChange]->setEnabled(true);
    if (m_area[ClientAt(kClientQueryMode)] == 1) {
        for (size_t f : {kAdvQueryInterval, kAdvQueryTimeout, kAdvRetryInterval, kAdvTimeouts})
            m_edits[f]->setEnabled(true);
    }
    // This test is independent of the query one, so an area with both kinds of mode set opens both
    // groups. The timeout count belongs to both.
    if (m_area[ClientAt(kClientBroadcastMode)] == 1 || m_area[ClientAt(kClientMulticastMode)] == 1) {
        m_edits[kAdvBroadcastTimeout]->setEnabled(true);
        m_edits[kAdvTimeouts]->setEnabled(true);
    }
}

std::optional<uikit::WrittenBytes> CTzk1000NtpClientAdvanced::BytesWritten() const
{
    uikit::WrittenBytes map;
    for (const AdvancedEdit& e : kAdvancedEdits)
        map.push_back({e.id, {{"CFG_0", e.byte, e.width}}});
    return map;
}

bool CTzk1000NtpClientAdvanced::OnOK()
{
    NtpClientAdvancedEntries entries;
    NtpClientAdvancedActed acted;
    // Disabled edits are gathered too, so entries and flags keep the index of kAdvancedEdits; the
    // flag tells the check which fields the person touched.
    for (size_t i = 0; i < kClientAdvancedFieldCount; ++i) {
        entries[i] = EnteredText(m_edits[i]->text());
        acted.set(i, uikit::Acted(m_edits[i]));
    }
    // As in the main dialog, the accepted values go into a copy, and Area() changes only when all
    // fields pass.
    NtpClientArea scratch = m_area;
    if (auto refused = CheckNtpClientAdvanced(entries, scratch, acted)) {
        ShowRefusal(this, *refused);
        return false;
    }
    m_area = scratch;
    return true;
}

namespace clockconfig {

int OpenNtpClient(const LaunchContext& context)
{
    CTzk1000NetAppliance& working = context.working;
    CTzk1000NtpClientDlg dialog(context.parent, working);
    // The dialog reads `working` while it runs, so the stores come after it has closed; any result
    // but IDOK returns with the appliance unchanged.
    const int result = uikit::RunModal(dialog);
    if (result != uikit::IDOK)
        return result;
    // All three parts are stored even if no child dialog was opened. The AUTH_CLIENT copy then
    // still holds the bytes it was read with.
    StoreClientArea(dialog.Area(), working);
    std::copy(dialog.AuthClient().begin(), dialog.AuthClient().end(), working.AuthClient.begin());
    StoreKeyTable(dialog.Keys(), working);
    return result;
}

}  // namespace clockconfig
