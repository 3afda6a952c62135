/*
 * Edits a newer-platform device's PTP block, unicast tables and IGMP record on copies held by the
 * dialog. The constructor takes the copies, the controls write into the block as they are used,
 * and the launcher buttons pass the copies to sub-dialogs. OnOK checks the typed fields, and
 * OpenTrhmPtpCfg then stores the three records in the working device. A cancelled dialog leaves
 * that device as it was, including changes confirmed in a sub-dialog.
 */
#include "trawlmark/ptp/trhmptpcfgdlg.h"

#include <type_traits>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "corvalink/debuglog.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/ptp/igmpv3cfgdlg.h"
#include "trawlmark/ptp/ptpwidgets.h"
#include "trawlmark/ptp/trhmptpmiscdlg.h"
#include "trawlmark/ptp/trhmptpportdlg.h"
#include "trawlmark/ptp/trhmptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpunicastdlg.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

// The records are copied in and out by plain assignment, so the device's members must have exactly
// the types that the dialogs edit.
static_assert(std::is_same_v<decltype(CTarnholmNetAppliance::PtpCfg), PtpBlock>);
static_assert(std::is_same_v<decltype(CTarnholmNetAppliance::PtpUnicast), PtpUnicastTables>);
static_assert(std::is_same_v<decltype(CTarnholmNetAppliance::IgmpCfg)::Bytes, IgmpRecord>);

namespace {
// Interface 3 can be used only when the device reports the SFP option; Fill and EnableControls
// both treat it apart.
constexpr int kSfpPort = 3;

// Runs a sub-dialog on a copy of `data`; its OK replaces the data with what it returns.
template <class Dialog, class Data>
bool EditCopy(QWidget* parent, Data& data, const Data& (Dialog::*result)() const)
{
    Dialog dialog(parent, data);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return false;
    // The result is a reference obtained from the dialog, so it is copied here while the dialog
    // still exists.
    data = (dialog.*result)();
    return true;
}

}  // namespace

CTrhmPtpCfgDlg::CTrhmPtpCfgDlg(QWidget* parent, const CTarnholmNetAppliance& working) : uikit::Dialog(parent)
{
    {
        // The working copy is not the reply thread's, but the lock is cheap and assumes nothing.
        corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_block = working.PtpCfg;
        m_unicast = working.PtpUnicast;
        m_igmp = working.IgmpCfg;
        // The option is read once, under the same lock as the records, and decides the state of
        // interface 3 for the dialog's whole life.
        m_hasSfp = (working.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0;
    }

    setWindowTitle(QStringLiteral("PTP - Precision Time Protocol"));
    uikit::Form form(this);
    m_enabled = form.Check(IDC_PTP_ENABLED, QStringLiteral("PTP Enabled"));
    // The clicked signal comes from the person's click and not from setChecked, so filling the box
    // from the block does not run the handler.
    connect(m_enabled, &QCheckBox::clicked, this, &CTrhmPtpCfgDlg::OnPtpEnabled);
    const auto number = [&form](const char* label, int id) {
        uikit::Form row = form.Field(QString::fromLatin1(label));
        return AddNumberEdit(row, id, NumberSign::Unsigned);
    };
    m_domain = number("Domain:", IDC_DOMAIN);
    m_priority1 = number("Priority 1:", IDC_PRIORITY1);
    m_priority2 = number("Priority 2:", IDC_PRIORITY2);
    // Each field goes into the block while it is typed, so the sub-dialogs see it.
    for (auto [edit, offset] : {std::pair{m_domain, ptpclock::kDomain}, std::pair{m_priority1, ptpclock::kPriority1},
                                std::pair{m_priority2, ptpclock::kPriority2}})
        connect(edit, &QLineEdit::textEdited, this,
                [this, offset = offset](const QString& text) { StoreTypedByte(m_block, offset, text.toLatin1().toStdString()); });
    m_syncMode = form.Field(QStringLiteral("Synchronization Mode:")).Combo(IDC_SYNC_MODE);
    m_syncMode->addItem(QStringLiteral("One Step"), ptpclock::kOneStep);
    m_syncMode->addItem(QStringLiteral("Two Step"), ptpclock::kTwoStep);
    // The activated signal reports a choice made by the person, so selecting the stored mode in
    // Fill writes nothing back.
    connect(m_syncMode, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0)
            corva::setU8(m_block, ptpclock::kStepMode, static_cast<uint8_t>(m_syncMode->itemData(index).toInt()));
    });
    // Ports count from 1 and the arrays from 0, hence port - 1. The click handler captures port by
    // value because it runs long after this loop has ended.
    for (int port = 1; port <= kPtpShownPorts; ++port) {
        QCheckBox* box = form.Check(kInterfaceIds[port - 1], QStringLiteral("Enabled on Interface %1").arg(port));
        m_interfaces[port - 1] = box;
        connect(box, &QCheckBox::clicked, this, [this, port](bool checked) { OnInterfaceClicked(port, checked); });
    }
    uikit::Form launchers = form.Row();
    m_launchers[0] = launchers.Button(IDC_IGMPV3, QStringLiteral("IGMPv3"));
    m_launchers[1] = launchers.Button(IDC_UNICAST, QStringLiteral("Unicast"));
    m_launchers[2] = launchers.Button(IDC_PORTS, QStringLiteral("Ports"));
    m_launchers[3] = launchers.Button(IDC_MISC, QStringLiteral("Misc"));
    m_launchers[4] = launchers.Button(IDC_PROFILES, QStringLiteral("Profiles"));
    connect(m_launchers[0], &QPushButton::clicked, this, &CTrhmPtpCfgDlg::OnIgmp);
    connect(m_launchers[1], &QPushButton::clicked, this, &CTrhmPtpCfgDlg::OnUnicast);
    connect(m_launchers[2], &QPushButton::clicked, this, &CTrhmPtpCfgDlg::OnPorts);
    connect(m_launchers[3], &QPushButton::clicked, this, &CTrhmPtpCfgDlg::OnMisc);
    connect(m_launchers[4], &QPushButton::clicked, this, &CTrhmPtpCfgDlg::OnProfiles);
    form.OkCancel();
}

void CTrhmPtpCfgDlg::OnInitDialog()
{
    Fill();
}

// Brings the controls in line with m_block, at opening and again after a profile was applied. It
// overwrites whatever the edits were showing.
void CTrhmPtpCfgDlg::Fill()
{
    SetQuietText(m_domain, QString::number(corva::u8(m_block, ptpclock::kDomain)));
    SetQuietText(m_priority1, QString::number(corva::u8(m_block, ptpclock::kPriority1)));
    SetQuietText(m_priority2, QString::number(corva::u8(m_block, ptpclock::kPriority2)));
    // A stored byte that is neither One Step nor Two Step leaves the list without a selection; the
    // byte itself stays in the block.
    SelectByData(m_syncMode, corva::u8(m_block, ptpclock::kStepMode));
    for (int port = 1; port <= kPtpShownPorts; ++port) {
        const QSignalBlocker quiet(m_interfaces[port - 1]);
        // Without the SFP option interface 3 appears unticked even if its byte is 1. Only the
        // display differs, since nothing here writes to the block.
        const bool shown = port != kSfpPort || m_hasSfp;
        m_interfaces[port - 1]->setChecked(shown && corva::u8(m_block, PtpPortOffset(port) + ptpport::kEnabled) != 0);
    }
    {
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(corva::u8(m_block, ptpclock::kEnabled) != 0);
    }
    // Must follow the setting of m_enabled, because the enabling is derived from that box and not
    // from the block.
    EnableControls();
}

void CTrhmPtpCfgDlg::EnableControls()
{
    const bool on = m_enabled->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_domain, m_priority1, m_priority2, m_syncMode, m_interfaces[0],
                                                      m_interfaces[1]})
        w->setEnabled(on);
    // Kept out of the list above because it needs both PTP switched on and the SFP option.
    m_interfaces[kSfpPort - 1]->setEnabled(on && m_hasSfp);
    for (QPushButton* launcher : m_launchers)
        launcher->setEnabled(on);
}

void CTrhmPtpCfgDlg::OnPtpEnabled(bool checked)
{
    // Stored at once, so a sub-dialog opened next receives the current state with the rest of the
    // block.
    corva::setU8(m_block, ptpclock::kEnabled, checked ? 1 : 0);
    // Only the enabling follows: the fields keep what was typed in them, for OK to check.
    EnableControls();
}

void CTrhmPtpCfgDlg::OnInterfaceClicked(int port, bool checked)
{
    corva::setU8(m_block, PtpPortOffset(port) + ptpport::kEnabled, checked ? 1 : 0);
}

void CTrhmPtpCfgDlg::OnIgmp()
{
    EditIgmpRecord(this, m_igmp);
}

void CTrhmPtpCfgDlg::OnUnicast()
{
    // The unicast tables lie outside the PTP block and none of this dialog's controls shows them,
    // so no refill is needed.
    EditCopy<CTrhmPtpUnicastDlg>(this, m_unicast, &CTrhmPtpUnicastDlg::Tables);
}

void CTrhmPtpCfgDlg::OnPorts()
{
    EditCopy<CTrhmPtpPortDlg>(this, m_block, &CTrhmPtpPortDlg::Block);
}

void CTrhmPtpCfgDlg::OnMisc()
{
    EditCopy<CTrhmPtpMiscDlg>(this, m_block, &CTrhmPtpMiscDlg::Block);
}

void CTrhmPtpCfgDlg::OnProfiles()
{
    // The sub-dialog hands back a whole block in which the fields shown here may differ, so they
    // are filled again. After a cancel the block is unchanged, and the typed text stays.
    if (EditCopy<CTrhmPtpProfilesDlg>(this, m_block, &CTrhmPtpProfilesDlg::Block))
        Fill();
}

std::optional<uikit::WrittenBytes> CTrhmPtpCfgDlg::BytesWritten() const
{
    // The launchers' windows declare their own bytes.
    const auto at = [](size_t offset) { return uikit::RecordBytes{"TRHMPTP_CFG", offset, 1}; };
    uikit::WrittenBytes map{{IDC_PTP_ENABLED, {at(ptpclock::kEnabled)}},
                            {IDC_DOMAIN, {at(ptpclock::kDomain)}},
                            {IDC_PRIORITY1, {at(ptpclock::kPriority1)}},
                            {IDC_PRIORITY2, {at(ptpclock::kPriority2)}},
                            {IDC_SYNC_MODE, {at(ptpclock::kStepMode)}}};
    // Each interface box maps to the enable byte in its own port's section, the same offset that
    // OnInterfaceClicked writes.
    for (int port = 1; port <= kPtpShownPorts; ++port)
        map.push_back({kInterfaceIds[port - 1], {at(PtpPortOffset(port) + ptpport::kEnabled)}});
    return map;
}

bool CTrhmPtpCfgDlg::OnOK()
{
    // Only what the person entered is checked: a field left alone keeps the block's byte,
    // which its typing would have put there (a sub-dialog's profile may have set it too).
    PtpBlock scratch = m_block;
    // An untouched edit is passed as nullopt. The mode is passed only as touched or not, because
    // its handler has already put the chosen value into the block.
    const PtpBasicsEntry entry{ActedText(m_domain), ActedText(m_priority1), ActedText(m_priority2),
                               uikit::Acted(m_syncMode)};
    // A result that holds a value is a refusal. Returning false then keeps the dialog open, and
    // m_block is unaffected because the check worked on scratch.
    if (const PtpCheckResult refusal = CheckPtpBasics(scratch, entry)) {
        ShowPtpRefusal(this, *refusal);
        return false;
    }
    m_block = scratch;
    return true;
}

int OpenTrhmPtpCfg(const clockconfig::LaunchContext& context)
{
    // The pointer form of the cast gives null for another device family, which ends as a cancel
    // before a dialog is built.
    auto* working = dynamic_cast<CTarnholmNetAppliance*>(&context.working);
    if (!working) {
        Debug_Printf("%s - not a newer-platform device (family %u)", "CTrhmPtpCfgDlg", context.working.FamilyId);
        return uikit::IDCANCEL;
    }
    CTrhmPtpCfgDlg dialog(context.parent, *working);
    const int result = uikit::RunModal(dialog);
    if (result != uikit::IDOK)
        return result;
    // Locked only after the dialog has closed, so the mutex is not held while the operator is
    // editing. One lock spans the three stores.
    corva::TimedLock lock(working->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    working->PtpCfg = dialog.Block();
    working->PtpUnicast = dialog.UnicastTables();
    working->IgmpCfg = dialog.Igmp();
    return result;
}
