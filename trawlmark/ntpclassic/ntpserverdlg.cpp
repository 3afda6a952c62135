/*
 * Edits the NTP server settings on private copies and hands them to the working device only when
 * OK has accepted everything. Box clicks go straight into the copied server area and call Refresh,
 * which redraws the boxes and decides what can be edited; typed text stays in its controls until
 * OnOK gathers it for CheckNtpServer. The authentication and advanced children return their
 * results to this dialog's members after their own OK, so cancelling the server dialog drops those
 * too. The advanced child follows the same pattern with its own copy of the time-scale area.
 */
#include "trawlmark/ntpclassic/ntpserverdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/tzk1000.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

constexpr char kTimeScaleNote[] =
    "NTP time is UTC by the protocol's definition: clients expect UTC. Serve local time or a custom offset only to clients "
    "that are set up for it.";

// The list gets no items, so the stratum is free text: it is set with setEditText, read with
// currentText, and its range is tested only when OK runs the checks.
QComboBox* StratumField(uikit::Form form, int id)
{
    QComboBox* combo = form.Combo(id);
    combo->setEditable(true);
    return combo;
}


}  // namespace

// The dialog keeps a reference to `working`, which must outlive it. The capabilities and areas are
// copied here once, so later changes to `working` by other code would not show and OK would
// overwrite them.
CTzk1000NtpServerDlg::CTzk1000NtpServerDlg(QWidget* parent, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_working(working),
      m_caps(ServerCapsOf(working)),
      m_server(ServerAreaOf(working)),
      m_timeScale(TimeScaleAreaOf(working)),
      m_keys(KeyTableForEditing(working))
{
    setWindowTitle(QStringLiteral("NTP Server"));
    // OnOK copies this record back the same way, so the two containers must have equal lengths;
    // std::copy checks no bounds.
    std::copy(working.AuthServer.begin(), working.AuthServer.end(), m_authServer.begin());
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable NTP Server"));
    m_port = form.Field(QStringLiteral("Server port:")).Edit(IDC_PORT);
    m_referenceId = form.Field(QStringLiteral("Reference identifier:")).Edit(IDC_REFERENCE_ID,
                                                                             static_cast<int>(kServerReferenceIdSize));
    m_highStratum = StratumField(form.Field(QStringLiteral("Stratum, high precision reference:")), IDC_HIGH_STRATUM);
    m_lowStratum = StratumField(form.Field(QStringLiteral("Stratum, low precision reference:")), IDC_LOW_STRATUM);
    m_broadcast = form.Check(IDC_BROADCAST, QStringLiteral("Broadcast to 255.255.255.255"));
    m_multicast = form.Check(IDC_MULTICAST, QStringLiteral("Multicast"));
    m_address = form.Field(QStringLiteral("Multicast address:")).Add(new IPv4AddressEdit(this), IDC_MULTICAST_ADDRESS);
    m_period = form.Field(QStringLiteral("Broadcast/multicast frequency (seconds):")).Edit(IDC_PERIOD);
    {
        uikit::Form group = form.Group(QStringLiteral("Microsecond Offset"), IDC_OFFSET_GROUP);
        // Refresh uses this pointer without a null test, so the group's host has to be a
        // QGroupBox, or the cast yields null.
        m_offsetGroup = qobject_cast<QGroupBox*>(group.Host());
        m_offset = group.Edit(IDC_OFFSET, 31);
    }
    m_alarmFlag = form.Check(IDC_ALARM_FLAG, QStringLiteral("Set the alarm flag when not locked to a reference"));
    {
        uikit::Form buttons = form.Row();
        m_authentication = buttons.Button(IDC_AUTHENTICATION, QStringLiteral("NTP Server Authentication Settings"));
        m_advanced = buttons.Button(IDC_ADVANCED, QStringLiteral("NTP Server Advanced Settings"));
    }
    form.OkCancel();

    // Builds the click handler for one box; `byte` is captured by value because the handler
    // outlives this call. The alarm box is left unconnected on purpose of its value: it stays in
    // the control until OnOK reads it.
    const auto storeAndRefresh = [this](size_t byte) {
        return [this, byte](bool on) {
            m_server[ServerAt(byte)] = on ? 1 : 0;
            Refresh();
        };
    };
    connect(m_enable, &QCheckBox::clicked, this, storeAndRefresh(kServerEnabled));
    connect(m_broadcast, &QCheckBox::clicked, this, storeAndRefresh(kServerBroadcast));
    connect(m_multicast, &QCheckBox::clicked, this, storeAndRefresh(kServerMulticast));
    connect(m_authentication, &QPushButton::clicked, this, &CTzk1000NtpServerDlg::OnAuthentication);
    connect(m_advanced, &QPushButton::clicked, this, &CTzk1000NtpServerDlg::OnAdvanced);
}

// These fields are filled only here. Refresh leaves them alone, so a port or stratum already typed
// survives a click on a box. A port stored as bytes 7B 00 is read little-endian as 123.
void CTzk1000NtpServerDlg::OnInitDialog()
{
    m_port->setText(QString::number(corva::le16(m_server, ServerAt(kServerPort))));
    m_period->setText(QString::number(corva::le16(m_server, ServerAt(kServerPeriod))));
    m_highStratum->setEditText(QString::number(m_server[ServerAt(kServerHighStratum)]));
    m_lowStratum->setEditText(QString::number(m_server[ServerAt(kServerLowStratum)]));
    m_referenceId->setText(
        QString::fromLatin1(corva::text(m_server, ServerAt(kServerReferenceId), kServerReferenceIdSize)));
    m_address->SetAddress(
        trawlmark::NetworkOrderFromDotted(corva::le32(m_server, ServerAt(kServerMulticastAddress))));
    Refresh();
}

void CTzk1000NtpServerDlg::Refresh()
{
    // The offset is signed: through int32_t the bytes FF FF FF FF show as -1, not 4294967295.
    // Unlike the other text fields it is refilled on each Refresh, from the area and not from what
    // was typed.
    m_offset->setText(QString::number(static_cast<int32_t>(corva::le32(m_server, ServerAt(kServerOffset)))));
    // Each box click fills the alarm box again from the area: what it shows now is the
    // device's, and a click on it before is undone.
    uikit::ForgetActs(m_alarmFlag);
    {
        // setChecked emits toggled, though not clicked, so the blockers keep listeners quiet while
        // the boxes merely take over the area's values.
        QSignalBlocker b1(m_alarmFlag), b2(m_enable), b3(m_broadcast), b4(m_multicast);
        // This byte is inverted against the box: 0 shows ticked, and every other value shows
        // unticked.
        m_alarmFlag->setChecked(m_server[ServerAt(kServerNoAlarmFlag)] == 0);
        m_enable->setChecked(m_server[ServerAt(kServerEnabled)] != 0);
        m_broadcast->setChecked(m_server[ServerAt(kServerBroadcast)] != 0);
        m_multicast->setChecked(m_server[ServerAt(kServerMulticast)] != 0);
    }
    // Everything is greyed first and then selectively released. The enable box is missing from
    // this list because it is the only way to switch the server on again.
    QWidget* const dependents[] = {m_port,       m_broadcast,   m_multicast, m_address,        m_period,
                                   m_highStratum, m_lowStratum, m_referenceId, m_authentication, m_offset,
                                   m_offsetGroup, m_alarmFlag,  m_advanced};
    for (QWidget* w : dependents)
        w->setEnabled(false);
    if (m_server[ServerAt(kServerEnabled)] == 0)
        return;
    for (QWidget* w : {static_cast<QWidget*>(m_authentication), static_cast<QWidget*>(m_advanced),
                       static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_broadcast),
                       static_cast<QWidget*>(m_multicast), static_cast<QWidget*>(m_highStratum),
                       static_cast<QWidget*>(m_lowStratum), static_cast<QWidget*>(m_referenceId)})
        w->setEnabled(true);
    // Both sending modes share the period, but only multicast needs an address. With broadcast
    // alone ticked, the period can be edited and the address stays grey.
    m_period->setEnabled(m_broadcast->isChecked() || m_multicast->isChecked());
    m_address->setEnabled(m_multicast->isChecked());
    m_offsetGroup->setEnabled(m_caps.offset);
    m_offset->setEnabled(m_caps.offset);
    m_alarmFlag->setEnabled(m_caps.alarm);
}

// Positions here are absolute CFG_0 bytes, not indices into m_server, and the sizes must match
// what CheckNtpServer stores: the port claims bytes 148 and 149. What the two child dialogs change
// is not listed here.
std::optional<uikit::WrittenBytes> CTzk1000NtpServerDlg::BytesWritten() const
{
    const auto at = [](size_t byte, size_t size) { return uikit::RecordBytes{"CFG_0", byte, size}; };
    return uikit::WrittenBytes{{IDC_ENABLE, {at(kServerEnabled, 1)}},
                               {IDC_PORT, {at(kServerPort, 2)}},
                               {IDC_REFERENCE_ID, {at(kServerReferenceId, kServerReferenceIdSize)}},
                               {IDC_HIGH_STRATUM, {at(kServerHighStratum, 1)}},
                               {IDC_LOW_STRATUM, {at(kServerLowStratum, 1)}},
                               {IDC_MULTICAST, {at(kServerMulticast, 1)}},
                               {IDC_MULTICAST_ADDRESS, {at(kServerMulticastAddress, 4)}},
                               {IDC_BROADCAST, {at(kServerBroadcast, 1)}},
                               {IDC_PERIOD, {at(kServerPeriod, 2)}},
                               {IDC_OFFSET, {at(kServerOffset, 4)}},
                               {IDC_ALARM_FLAG, {at(kServerNoAlarmFlag, 1)}}};
}

bool CTzk1000NtpServerDlg::OnOK()
{
    // Entries are read from greyed controls as well. The acted flags, not the enabled state, tell
    // CheckNtpServer which number fields and identifier to check and store.
    NtpServerEntries entries;
    entries.offset = EnteredText(m_offset->text());
    entries.alarmFlagChecked = m_alarmFlag->isChecked();
    entries.alarmFlagActed = uikit::Acted(m_alarmFlag);
    entries.port = EnteredText(m_port->text());
    entries.period = EnteredText(m_period->text());
    entries.highStratum = EnteredText(m_highStratum->currentText());
    entries.lowStratum = EnteredText(m_lowStratum->currentText());
    entries.referenceId = EnteredText(m_referenceId->text());
    entries.referenceIdEdited = uikit::Acted(m_referenceId);
    entries.offsetActed = uikit::Acted(m_offset);
    entries.portActed = uikit::Acted(m_port);
    entries.periodActed = uikit::Acted(m_period);
    entries.highStratumActed = uikit::Acted(m_highStratum);
    entries.lowStratumActed = uikit::Acted(m_lowStratum);
    // An octet above 255 is no address: while the control can be edited it is sent back to
    // be mended; otherwise the stored address stays.
    entries.multicastAddress = m_address->IsValid() ? trawlmark::DottedFromNetworkOrder(m_address->Address())
                                                    : corva::le32(m_server, ServerAt(kServerMulticastAddress));
    // CheckNtpServer writes each accepted field before it tests the next. With a good port and a
    // stratum of 300, the scratch copy already holds the new port when the refusal comes, while
    // m_server is unchanged.
    NtpServerArea scratch = m_server;
    if (auto refused = CheckNtpServer(entries, m_caps, scratch)) {
        ShowRefusal(this, *refused);
        return false;
    }
    // This comes after the other checks, so their messages appear first, and before the commit, so
    // a refused address changes nothing.
    if (m_address->RefuseOutOfRange(this, QStringLiteral("Multicast address"), QStringLiteral("Invalid Entry")))
        return false;
    // From here on nothing can refuse, so the areas, switches and keys reach the working copy
    // together.
    m_server = scratch;
    StoreServerAreas(m_server, m_timeScale, m_working);
    std::copy(m_authServer.begin(), m_authServer.end(), m_working.AuthServer.begin());
    StoreKeyTable(m_keys, m_working);
    return true;
}

// The device's refusal is tested before the enable box, so an unsupported device gets its message.
// The box is tested again although Refresh greys the button, since this method is public and can
// be called directly.
void CTzk1000NtpServerDlg::OnAuthentication()
{
    if (auto refused = ServerAuthenticationRefusal(m_working)) {
        ShowRefusal(this, *refused);
        return;
    }
    if (!m_enable->isChecked())
        return;
    CTzkNtpAuthServer dialog(this, m_working, m_authServer, m_keys);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    m_authServer = dialog.Switches();
    m_keys = dialog.Keys();
}

// The child edits its own copy and the whole area comes back, so its OK brings both the served
// scale and the custom offset, and its Cancel drops both.
void CTzk1000NtpServerDlg::OnAdvanced()
{
    CTzkNtpServerAdvancedDlg dialog(this, m_working, m_timeScale);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        m_timeScale = dialog.Area();
}

CTzkNtpServerAdvancedDlg::CTzkNtpServerAdvancedDlg(QWidget* parent, const CNetAppliance& device,
                                                   const TimeScaleArea& area)
    : uikit::Dialog(parent), m_device(device), m_area(area)
{
    setWindowTitle(QStringLiteral("NTP Server Advanced Settings"));
    uikit::Form form(this);
    QLabel* note = form.Label(QString::fromLatin1(kTimeScaleNote));
    note->setWordWrap(true);
    {
        // The index in m_scales is the value stored in the served byte: 0 UTC, 1 local, 2 custom.
        // Reordering these lines would change what gets stored.
        uikit::Form group = form.Group(QStringLiteral("Time Served"));
        m_scales[0] = group.Radio(IDC_UTC, QStringLiteral("UTC"));
        m_scales[1] = group.Radio(IDC_LOCAL, QStringLiteral("Local"));
        m_scales[2] = group.Radio(IDC_CUSTOM, QStringLiteral("Custom"));
    }
    QPushButton* custom = form.Button(IDC_CUSTOM_SETTINGS, QStringLiteral("Custom Settings"));
    form.OkCancel();
    connect(custom, &QPushButton::clicked, this, [this] { OnCustomSettings(); });
    for (size_t i = 0; i < m_scales.size(); ++i) {
        // With Qt's own exclusion off, clicking a ticked radio would untick it; Choose ticks it
        // again and clears the others.
        m_scales[i]->setAutoExclusive(false);
        connect(m_scales[i], &QRadioButton::clicked, this, [this, i] { Choose(i); });
    }
}

void CTzkNtpServerAdvancedDlg::OnInitDialog()
{
    // A stored value above 2 ticks no radio, and OnOK then leaves the byte as it was unless the
    // person picks one.
    const uint8_t served = m_area[TimeScaleAt(kTimeScaleServed)];
    for (size_t i = 0; i < m_scales.size(); ++i)
        m_scales[i]->setChecked(served == i);
}

// Only an accepted edit returns to m_area. It does not select the Custom radio; that remains a
// separate choice.
void CTzkNtpServerAdvancedDlg::OnCustomSettings()
{
    CustomOffsetRecord record = CustomOffsetFromTimeScale(m_area);
    if (clockconfig::EditCustomOffset(this, m_device, record.data(), clockconfig::CustomOffsetPlacement()))
        CustomOffsetToTimeScale(record, m_area);
}

void CTzkNtpServerAdvancedDlg::Choose(size_t index)
{
    for (size_t i = 0; i < m_scales.size(); ++i)
        m_scales[i]->setChecked(i == index);
}

// The three radios share the single byte 352.
std::optional<uikit::WrittenBytes> CTzkNtpServerAdvancedDlg::BytesWritten() const
{
    uikit::WrittenBytes map;
    uikit::SameBytes(map, {IDC_UTC, IDC_LOCAL, IDC_CUSTOM}, {{"CFG_0", kTimeScaleServed, 1}});
    return map;
}

// Changes only m_area; the opener fetches it through Area() after IDOK.
bool CTzkNtpServerAdvancedDlg::OnOK()
{
    for (size_t i = 0; i < m_scales.size(); ++i) {
        if (m_scales[i]->isChecked()) {
            m_area[TimeScaleAt(kTimeScaleServed)] = static_cast<uint8_t>(i);
            break;
        }
    }
    return true;
}

namespace clockconfig {

int OpenNtpServer(const LaunchContext& context)
{
    CTzk1000NtpServerDlg dialog(context.parent, context.working);
    return uikit::RunModal(dialog);
}

}  // namespace clockconfig
