/*
 * Builds the NTP server dialog and moves data between its controls and a private copy of the
 * server block. OnInitDialog turns the block into a form and fills the controls; on OK, ReadForm
 * gathers them into a form again, with a mark on each field the person acted on, and
 * StoreNtpServerForm checks it and writes the block. Which controls are enabled is worked out from
 * the two main check boxes and the SFP option. The launch functions at the end run the dialog on a
 * working copy.
 */
#include "trawlmark/trhmntp/trhmntpserverdlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/tarnholm.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/trhmntp/trhmfields.h"
#include "trawlmark/trhmntp/trhmntpshared.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

// The two member pointers tell the base class which blocks of the appliance this dialog edits: the
// server block and the server side's key block.
CTrhmNtpServerDlg::CTrhmNtpServerDlg(QWidget* parent, const CTarnholmNetAppliance& working)
    : TrhmNtpDialog(parent, working, &CTarnholmNetAppliance::NtpServerCfg, &CTarnholmNetAppliance::NtpAuthServer)
{
    setWindowTitle(QStringLiteral("NTP Server"));
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable NTP Server"));
    {
        uikit::Form broadcast = form.Group(QStringLiteral("Broadcast / Multicast"));
        uikit::Form row = broadcast.Row();
        m_broadcast = row.Check(IDC_BROADCAST, QStringLiteral("Provide NTP using broadcast/multicast: "));
        m_broadcastAddress = row.Add(new IPv4AddressEdit(row.Host()), IDC_BROADCAST_ADDRESS);
        uikit::Form numbers = broadcast.Row();
        numbers.Label(QStringLiteral("TTL (Seconds):"));
        m_broadcastTtl = AddNumberEdit(numbers, IDC_BROADCAST_TTL, NumberSign::Unsigned);
        numbers.Label(QStringLiteral("Frequency (Seconds):"));
        m_broadcastFrequency = AddNumberEdit(numbers, IDC_BROADCAST_FREQUENCY, NumberSign::Unsigned);
    }
    {
        // Never shown: the device's manycast settings pass through unchanged.
        uikit::Form manycast = form.Group(QStringLiteral("Manycast"));
        // These controls get no member pointers. OnInitDialog reaches them through their ids, and
        // ReadForm doesn't read them, so nothing here can carry them into the block.
        uikit::Form row = manycast.Row();
        row.Check(IDC_MANYCAST, QStringLiteral("Provide NTP discovery using manycast: "));
        row.Add(new IPv4AddressEdit(row.Host()), IDC_MANYCAST_ADDRESS);
        row.Label(QStringLiteral("TTL (Seconds):"));
        row.Edit(IDC_MANYCAST_TTL);
        // Hiding the group's host widget hides the controls inside it too, while they still exist
        // and can be found by id.
        manycast.Host()->hide();
    }
    {
        uikit::Form stratum = form.Group(QStringLiteral("Stratum"));
        uikit::Form row = stratum.Row();
        row.Label(QStringLiteral("Locked to Reference"));
        m_locked = AddNumberEdit(row, IDC_LOCKED_STRATUM, NumberSign::Unsigned);
        row.Label(QStringLiteral("Unlocked from Reference"));
        m_unlocked = AddNumberEdit(row, IDC_UNLOCKED_STRATUM, NumberSign::Unsigned);
    }
    {
        uikit::Form row = form.Row();
        row.Label(QStringLiteral("Reference Identifier:"));
        // The entry stops at 3 characters although the block's field has 4 bytes.
        m_referenceId = row.Edit(IDC_REFERENCE_ID, static_cast<int>(kServerRefIdMaxLength));
    }
    m_alarmFlag = form.Check(IDC_ALARM_FLAG, QStringLiteral("Set NTP alarm flag when not locked to a reference."));
    {
        uikit::Form interfaces = form.Group(QStringLiteral("Interfaces"));
        // The ids are not consecutive (2079, 1166, 1167), so they can't be computed from the
        // index. Index 0 is interface 1, which is why the label adds one.
        const int ids[3] = {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3};
        for (size_t i = 0; i < 3; ++i)
            m_interface[i] = interfaces.Check(ids[i], QStringLiteral("Enable on Interface %1").arg(i + 1));
    }
    // Comes after the groups because it also adds the closing rows with the buttons, which belong
    // at the bottom.
    m_offset = AddOffsetAndButtons(form, IDC_OFFSET, IDC_AUTHENTICATION);

    // QCheckBox emits clicked only for the person's own action, not for setChecked, so filling the
    // controls doesn't run UpdateEnabling.
    for (QCheckBox* box : {m_enable, m_broadcast})
        connect(box, &QCheckBox::clicked, this, &CTrhmNtpServerDlg::UpdateEnabling);
}

void CTrhmNtpServerDlg::OnInitDialog()
{
    const NtpServerForm f = NtpServerFormOf(m_block, m_hasSfp);
    m_enable->setChecked(f.enabled);
    m_broadcast->setChecked(f.broadcast);
    m_broadcastAddress->SetAddress(trawlmark::NetworkOrderFromDotted(f.broadcastAddress));
    m_broadcastTtl->setText(FromLatin1(f.broadcastTtl));
    m_broadcastFrequency->setText(FromLatin1(f.broadcastFrequency));
    m_locked->setText(FromLatin1(f.lockedStratum));
    m_unlocked->setText(FromLatin1(f.unlockedStratum));
    m_referenceId->setText(FromLatin1(f.referenceId));
    m_alarmFlag->setChecked(f.alarmFlag);
    for (size_t i = 0; i < 3; ++i)
        m_interface[i]->setChecked(f.interfaces[i]);
    m_offset->setText(FromLatin1(f.offset));

    // The hidden manycast fields show what the device holds.
    ShowHeldManycast(
        {IDC_MANYCAST, kServerManycastAt, IDC_MANYCAST_ADDRESS, kServerManycastAddressAt, IDC_MANYCAST_TTL, kServerManycastTtlAt});
    // Has to follow the setChecked calls above: it reads the enable and broadcast boxes, and
    // setChecked doesn't trigger it.
    UpdateEnabling();
}

void CTrhmNtpServerDlg::UpdateEnabling()
{
    // Disabling a control leaves its content alone, and ReadForm reads disabled controls as well.
    const NtpServerEnabling e = NtpServerEnablingFor(m_enable->isChecked(), m_broadcast->isChecked(), m_hasSfp);
    m_broadcast->setEnabled(e.broadcastBox);
    // The list type is spelled out because the pointers have different classes, from which a
    // braced list can't deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{m_broadcastAddress, m_broadcastTtl, m_broadcastFrequency})
        w->setEnabled(e.broadcastFields);
    for (QWidget* w : std::initializer_list<QWidget*>{m_locked, m_unlocked, m_referenceId, m_alarmFlag, m_offset})
        w->setEnabled(e.general);
    m_interface[0]->setEnabled(e.interfaces12);
    m_interface[1]->setEnabled(e.interfaces12);
    m_interface[2]->setEnabled(e.interface3);
}

NtpServerForm CTrhmNtpServerDlg::ReadForm() const
{
    NtpServerForm f;
    f.enabled = m_enable->isChecked();
    f.broadcast = m_broadcast->isChecked();
    f.broadcastAddress = trawlmark::DottedFromNetworkOrder(m_broadcastAddress->Address());
    // Numbers travel as typed text so that the check sees the whole entry. A newly typed TTL of
    // 300 doesn't fit its single byte and is refused; cut to a byte it would have become 44.
    f.broadcastTtl = Latin1(m_broadcastTtl->text());
    f.broadcastFrequency = Latin1(m_broadcastFrequency->text());
    f.lockedStratum = Latin1(m_locked->text());
    f.unlockedStratum = Latin1(m_unlocked->text());
    f.referenceId = Latin1(m_referenceId->text());
    f.alarmFlag = m_alarmFlag->isChecked();
    for (size_t i = 0; i < 3; ++i)
        f.interfaces[i] = m_interface[i]->isChecked();
    f.offset = Latin1(m_offset->text());
    // Only what the person acted on is checked and stored; the rest keeps the block's bytes.
    f.acted.reset();
    // A new form counts every field as acted on, hence the reset before the marks. A field added
    // later needs its own mark here, or its edits would be dropped without a message.
    const auto mark = [&f](size_t field, const QWidget* control) { f.acted.set(field, uikit::Acted(control)); };
    mark(kServerFieldEnabled, m_enable);
    mark(kServerFieldBroadcast, m_broadcast);
    mark(kServerFieldBroadcastAddress, m_broadcastAddress);
    mark(kServerFieldBroadcastTtl, m_broadcastTtl);
    mark(kServerFieldBroadcastFrequency, m_broadcastFrequency);
    mark(kServerFieldLockedStratum, m_locked);
    mark(kServerFieldUnlockedStratum, m_unlocked);
    mark(kServerFieldReferenceId, m_referenceId);
    mark(kServerFieldAlarmFlag, m_alarmFlag);
    mark(kServerFieldOffset, m_offset);
    // The interface fields are numbered last, one a box: 10, 11 and 12 for interfaces 1, 2 and 3.
    for (size_t i = 0; i < 3; ++i)
        mark(kServerFieldInterfaces + i, m_interface[i]);
    return f;
}

// Maps each control to the bytes of the server block that it can change. The hidden manycast
// controls are left out because OK doesn't store them. Offsets and sizes must stay in step with
// what StoreNtpServerForm writes.
std::optional<uikit::WrittenBytes> CTrhmNtpServerDlg::BytesWritten() const
{
    // "Authentication Settings" declares its own bytes.
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"TRHMNTPSERVER_CFG", offset, size}; };
    uikit::WrittenBytes map{{IDC_ENABLE, {at(kServerEnabledAt, 1)}},
                            {IDC_BROADCAST, {at(kServerBroadcastAt, 1)}},
                            {IDC_BROADCAST_ADDRESS, {at(kServerBroadcastAddressAt, 4)}},
                            {IDC_BROADCAST_TTL, {at(kServerBroadcastTtlAt, 1)}},
                            {IDC_BROADCAST_FREQUENCY, {at(kServerBroadcastFrequencyAt, 2)}},
                            {IDC_LOCKED_STRATUM, {at(kServerLockedStratumAt, 1)}},
                            {IDC_UNLOCKED_STRATUM, {at(kServerUnlockedStratumAt, 1)}},
                            {IDC_REFERENCE_ID, {at(kServerRefIdAt, kServerRefIdField)}},
                            {IDC_ALARM_FLAG, {at(kServerNoAlarmAt, 1)}},
                            {IDC_OFFSET, {at(kServerOffsetAt, 4)}}};
    // The three boxes are bits of one byte, so they declare the same byte: interfaces 1 and 3
    // together give 0x05.
    uikit::SameBytes(map, {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3}, {at(kServedInterfacesAt, 1)});
    return map;
}

bool CTrhmNtpServerDlg::OnOK()
{
    // The controls are read inside the callback, so the form reflects them at the moment StoreForm
    // asks for the store. A refused entry comes back as a message and leaves the block unchanged.
    return StoreForm(m_broadcastAddress, kNtpServerErrorTitle,
                     [this](Block& block) { return StoreNtpServerForm(ReadForm(), block); });
}

int OpenTrhmNtpServer(QWidget* parent, CTarnholmNetAppliance& working)
{
    // Names the same two members as the constructor, in the same order, so the edited blocks
    // return to where they were copied from.
    return RunNtpDialog<CTrhmNtpServerDlg>(parent, working, &CTarnholmNetAppliance::NtpServerCfg,
                                           &CTarnholmNetAppliance::NtpAuthServer);
}

int OpenTrhmNtpServer(const clockconfig::LaunchContext& context)
{
    // The function name is overloaded; the typed pointer selects the version that takes a parent
    // and a working copy.
    int (*open)(QWidget*, CTarnholmNetAppliance&) = &OpenTrhmNtpServer;
    return OpenOnNewerWorkingCopy(context, "OpenTrhmNtpServer", open);
}
