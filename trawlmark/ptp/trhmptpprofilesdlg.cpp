/*
 * Lets the person choose a PTP profile and shows its parameters, with the SMPTE source port and
 * the telecom priority beside them. A chosen profile or source goes into the dialog's block copy
 * at once, and a profile also resets the fields it decides; only the priority waits for OnOK to
 * check it. FillList shows everything that depends on the profile and so runs both at the start
 * and after each choice. The caller sees the changes only by taking the copy after OK.
 */
#include "trawlmark/ptp/trhmptpprofilesdlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

#include "trawlmark/ptp/ptpwidgets.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "uikit/form.h"

using namespace reference;

namespace {
// Ports are stored as 0 to 3 and shown as "Port 1" to "Port 4".
constexpr int kSourcePorts = 4;
}  // namespace

CTrhmPtpProfilesDlg::CTrhmPtpProfilesDlg(QWidget* parent, const PtpBlock& block) : uikit::Dialog(parent), m_block(block)
{
    setWindowTitle(QStringLiteral("PTP - Profile Settings"));
    uikit::Form form(this);
    m_profile = form.Field(QStringLiteral("Select Profile:")).Combo(IDC_SELECT_PROFILE);
    // An editable box can be blanked when the block's profile is not in the list. NoInsert keeps
    // typed text from becoming an item, which would carry no profile number.
    m_profile->setEditable(true);
    m_profile->setInsertPolicy(QComboBox::NoInsert);
    // The item data is the profile number that OnProfileChosen stores.
    for (PtpProfileId profile : PtpListedProfiles())
        m_profile->addItem(QString::fromLatin1(PtpProfileName(profile)), profile);
    // The activated signal comes only from the person's choice, not from setCurrentIndex, so
    // showing the stored profile does not reset the block. It also comes when the current item is
    // picked again, which resets the block to that profile once more.
    connect(m_profile, qOverload<int>(&QComboBox::activated), this, &CTrhmPtpProfilesDlg::OnProfileChosen);

    m_list = form.Add(new ReportList(this), IDC_PARAMETERS);
    m_list->setMinimumSize(320, 380);
    m_list->horizontalHeader()->setSectionsMovable(true);

    m_source = form.Field(QStringLiteral("SMPTE Quillgate Source: ")).Combo(IDC_SMPTE_SOURCE);
    for (int port = 0; port < kSourcePorts; ++port)
        m_source->addItem(QStringLiteral("Port %1").arg(port + 1), port);
    m_source->setCurrentIndex(-1);  // a port is shown only for a stored 0-3
    connect(m_source, qOverload<int>(&QComboBox::activated), this, &CTrhmPtpProfilesDlg::OnSourceChosen);
    {
        uikit::Form row = form.Field(QStringLiteral("Telecom Local Priority: "));
        m_telecomLocalPriority = AddNumberEdit(row, IDC_TELECOM_LOCAL_PRIORITY, NumberSign::Signed);
    }
    form.OkCancel();
}

void CTrhmPtpProfilesDlg::OnInitDialog()
{
    // Column widths are given for 96 dpi: at 144 dpi the scale is 1.5, and a width of 100 becomes
    // 150.
    const double scale = logicalDpiX() / 96.0;
    const auto scaled = [scale](int width) { return static_cast<int>(width * scale); };
    m_list->InsertColumn(0, QStringLiteral("Parameter"), ReportList::LVCFMT_LEFT, scaled(kParameterWidth));
    m_list->InsertColumn(1, QStringLiteral("Range"), ReportList::LVCFMT_CENTER, scaled(kRangeWidth));
    m_list->InsertColumn(2, QStringLiteral("Default"), ReportList::LVCFMT_CENTER, scaled(kDefaultWidth));
    // Profiles 7, 9 and 10 and unknown numbers are not offered: nothing is selected.
    SelectByData(m_profile, PtpBlockProfile(m_block));
    // With no item selected the edit field could still hold text; it is cleared so that no profile
    // the block does not have is named.
    if (m_profile->currentIndex() < 0)
        m_profile->setEditText(QString());
    FillList();
}

// Shows the list, source and priority from m_block alone, so the block has to be up to date before
// the call.
void CTrhmPtpProfilesDlg::FillList()
{
    const PtpProfileId profile = PtpBlockProfile(m_block);
    // Without this the rows of the profile shown before would stay above the new ones.
    m_list->DeleteAllItems();
    for (const PtpProfileRow& row : PtpProfileRows(profile)) {
        // Inserting at the current count appends the row; the index returned is the one its range
        // and default are set on.
        const int at = m_list->InsertItem(m_list->GetItemCount(), QString::fromStdString(row.parameter));
        m_list->SetItemText(at, 1, QString::fromStdString(row.range));
        m_list->SetItemText(at, 2, QString::fromStdString(row.defaultValue));
    }
    const uint8_t source = corva::u8(m_block, ptpclock::kSmpteSourcePort);
    if (source < kSourcePorts)
        SelectByData(m_source, source);
    // The source can be chosen only under the two SMPTE profiles; under the others the box is
    // disabled.
    m_source->setEnabled(profile == kPtpSmpte2059 || profile == kPtpSmpteAes);
    // This is the clock's own local priority, at a ptpclock offset, not the one in each port
    // record. It is shown under every profile but can be edited only under G.8275.1.
    SetQuietText(m_telecomLocalPriority, QString::number(corva::u8(m_block, ptpclock::kTelecomLocalPriority)));
    m_telecomLocalPriority->setEnabled(profile == kPtpTelecomG8275_1);
}

void CTrhmPtpProfilesDlg::OnProfileChosen(int index)
{
    // Without an item, itemData would give an invalid value that toInt turns into 0, and profile 0
    // would be stored.
    if (index < 0)
        return;
    // The profile byte has to be written first, as the reset is given nothing but the block to
    // learn the profile from. FillList comes last, to show the values after the reset.
    corva::setU8(m_block, ptpclock::kProfile, static_cast<uint8_t>(m_profile->itemData(index).toInt()));
    ResetPtpBlockToProfile(m_block);
    FillList();
}

void CTrhmPtpProfilesDlg::OnSourceChosen(int index)
{
    // The items were added in port order from 0, so the index equals the stored number: "Port 3"
    // stores 2.
    if (index >= 0)
        corva::setU8(m_block, ptpclock::kSmpteSourcePort, static_cast<uint8_t>(index));
}

std::optional<uikit::WrittenBytes> CTrhmPtpProfilesDlg::BytesWritten() const
{
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"TRHMPTP_CFG", offset, size}; };
    // A profile chosen resets what the profile decides: the priorities, domain, version and
    // step mode, everything from the UTC offset to the step threshold, and every port's
    // settings but its own on/off byte (ResetPtpBlockToProfile).
    std::vector<uikit::RecordBytes> profile = {at(ptpclock::kPriority1, ptpclock::kDescription - ptpclock::kPriority1),
                                               at(ptpclock::kUtcOffset, ptpclock::kStepThreshold + 8 - ptpclock::kUtcOffset)};
    // Goes through all ports of the block, not just those the port dialog shows, because the reset
    // reaches each of them.
    for (int port = 1; port <= static_cast<int>(kPtpPortCount); ++port)
        profile.push_back(at(PtpPortOffset(port) + ptpport::kAnnounceReceiptTimeout, ptpport::kField27));
    return uikit::WrittenBytes{{IDC_SELECT_PROFILE, profile},
                               {IDC_SMPTE_SOURCE, {at(ptpclock::kSmpteSourcePort, 1)}},
                               {IDC_TELECOM_LOCAL_PRIORITY, {at(ptpclock::kTelecomLocalPriority, 1)}}};
}

bool CTrhmPtpProfilesDlg::OnOK()
{
    // The priority the block holds (the device's, or a profile's default just chosen) stays
    // unchecked unless the person typed into the field.
    PtpBlock scratch = m_block;
    // The profile and source are already in m_block, so only a typed priority is left to check. On
    // refusal they stay there, the dialog stays open, and Cancel still discards them.
    if (const PtpCheckResult refusal = CheckPtpLocalPriority(scratch, ActedText(m_telecomLocalPriority))) {
        ShowPtpRefusal(this, *refusal);
        return false;
    }
    m_block = scratch;
    return true;
}
