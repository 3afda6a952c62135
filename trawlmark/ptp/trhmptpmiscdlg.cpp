/*
 * Edits the clock-wide PTP fields on a private copy of the block, m_block. The constructor builds
 * empty controls, OnInitDialog decodes the block into them, and OnOK gathers only the fields the
 * person touched into a PtpMiscEntry for CheckPtpMisc. The copy changes only when that whole check
 * passes, so the caller reads Block() after OK. BytesWritten names, for each control, the bytes of
 * the record it stands for, and has to agree with the offsets and widths OnInitDialog reads.
 */
#include "trawlmark/ptp/trhmptpmiscdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "trawlmark/ptp/ptpwidgets.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"

using namespace reference;

// Copies the block, so the caller's own stays as it was whatever happens here. The controls stay
// empty until OnInitDialog fills them.
CTrhmPtpMiscDlg::CTrhmPtpMiscDlg(QWidget* parent, const PtpBlock& block) : uikit::Dialog(parent), m_block(block)
{
    setWindowTitle(QStringLiteral("PTP - Misc Settings"));
    uikit::Form form(this);
    const auto number = [&form](const char* label, int id, NumberSign sign) {
        uikit::Form row = form.Field(QString::fromLatin1(label));
        return AddNumberEdit(row, id, sign);
    };
    m_stepThreshold = number("Hardware Clock Step Threshold (ns):", IDC_STEP_THRESHOLD, NumberSign::Signed);
    m_offsetThreshold = number("Stable-Lock Offset Threshold (ns):", IDC_OFFSET_THRESHOLD, NumberSign::Signed);
    m_sampleCount = number("Stable-Lock Sample Count (0 - 50):", IDC_SAMPLE_COUNT, NumberSign::Signed);
    m_description = form.Field(QStringLiteral("User Description:")).Edit(IDC_DESCRIPTION);
    m_version = form.Field(QStringLiteral("PTP Version:")).Combo(IDC_VERSION);
    // The item data, 0 or 1, is the version byte as the block stores it; SelectByData and
    // ActedData work with that data, not with the text or the position.
    m_version->addItem(QStringLiteral("PTP 2.0"), 0);
    m_version->addItem(QStringLiteral("PTP 2.1"), 1);
    m_maxStepsRemoved = number("Maximum Steps Removed:", IDC_MAX_STEPS_REMOVED, NumberSign::Signed);
    m_clientOnly = form.Field(QStringLiteral("Client-Only Clock:")).Check(IDC_CLIENT_ONLY, QString());
    m_dscpGeneral = number("DSCP - General Messages:", IDC_DSCP_GENERAL, NumberSign::Signed);
    m_dscpEvent = number("DSCP - Event Messages:", IDC_DSCP_EVENT, NumberSign::Signed);
    m_ptpIpv4 = form.Field(QStringLiteral("PTP IPv4 Address: ")).Edit(IDC_PTP_IPV4);
    m_p2pIpv4 = form.Field(QStringLiteral("P2P IPv4 Address: ")).Edit(IDC_P2P_IPV4);
    m_ptpL2 = form.Field(QStringLiteral("PTP L2 Address: ")).Edit(IDC_PTP_L2);
    m_p2pL2 = form.Field(QStringLiteral("P2P L2 Address: ")).Edit(IDC_P2P_L2);
    form.OkCancel();
}

void CTrhmPtpMiscDlg::OnInitDialog()
{
    using namespace ptpclock;
    // Values that come from the block are set quietly, as they are not the person's entries. The
    // text ends at its first zero byte, because fromLatin1 gets a plain C string.
    const auto show = [](QLineEdit* edit, const std::string& text) { SetQuietText(edit, QString::fromLatin1(text.c_str())); };
    // The cast restores the sign after the unsigned read: eight FF bytes show as -1, not as
    // 18446744073709551615. The offset threshold below does the same in 32 bits.
    show(m_stepThreshold, std::to_string(static_cast<int64_t>(corva::le64(m_block, kStepThreshold))));
    show(m_offsetThreshold, std::to_string(static_cast<int32_t>(corva::le32(m_block, kOffsetThreshold))));
    show(m_sampleCount, std::to_string(corva::le16(m_block, kSampleCount)));
    show(m_description, corva::text(m_block, kDescription, kDescriptionField));
    SelectByData(m_version, corva::u8(m_block, kVersion));
    show(m_maxStepsRemoved, std::to_string(corva::u8(m_block, kMaxStepsRemoved)));
    {
        // Keeps setChecked from sending its signals while the box is filled; the block ends the
        // blocking before the next field.
        const QSignalBlocker quiet(m_clientOnly);
        m_clientOnly->setChecked(corva::u8(m_block, kClientOnly) != 0);
    }
    show(m_dscpGeneral, std::to_string(corva::u8(m_block, kDscpGeneral)));
    show(m_dscpEvent, std::to_string(corva::u8(m_block, kDscpEvent)));
    show(m_ptpIpv4, Ipv4Text(corva::le32(m_block, kIpv4Address)));
    show(m_p2pIpv4, Ipv4Text(corva::le32(m_block, kP2pIpv4Address)));
    // The octets are turned round for display: stored 06 05 04 03 02 01 is shown from 01 to 06.
    show(m_ptpL2, L2Text(ReversedL2(m_block, kL2Address)));
    show(m_p2pL2, L2Text(ReversedL2(m_block, kP2pL2Address)));
}

// Ties each control id to an offset and size in the TRHMPTP_CFG record. The sizes are the stored
// widths, not the length of the text: the step threshold is 8 bytes, an IPv4 address 4, a layer-2
// address 6. A control added to the dialog needs its entry here too.
std::optional<uikit::WrittenBytes> CTrhmPtpMiscDlg::BytesWritten() const
{
    using namespace ptpclock;
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"TRHMPTP_CFG", offset, size}; };
    return uikit::WrittenBytes{{IDC_STEP_THRESHOLD, {at(kStepThreshold, 8)}},
                               {IDC_OFFSET_THRESHOLD, {at(kOffsetThreshold, 4)}},
                               {IDC_SAMPLE_COUNT, {at(kSampleCount, 2)}},
                               {IDC_DESCRIPTION, {at(kDescription, kDescriptionField)}},
                               {IDC_VERSION, {at(kVersion, 1)}},
                               {IDC_MAX_STEPS_REMOVED, {at(kMaxStepsRemoved, 1)}},
                               {IDC_CLIENT_ONLY, {at(kClientOnly, 1)}},
                               {IDC_DSCP_GENERAL, {at(kDscpGeneral, 1)}},
                               {IDC_DSCP_EVENT, {at(kDscpEvent, 1)}},
                               {IDC_PTP_IPV4, {at(kIpv4Address, 4)}},
                               {IDC_P2P_IPV4, {at(kP2pIpv4Address, 4)}},
                               {IDC_PTP_L2, {at(kL2Address, 6)}},
                               {IDC_P2P_L2, {at(kP2pL2Address, 6)}}};
}

bool CTrhmPtpMiscDlg::OnOK()
{
    // The device keeps the description as Latin-1 bytes: another character would become '?'.
    if (uikit::Acted(m_description) && RefuseOutsideLatin1(this, m_description, QStringLiteral("The user description"),
                                                           QString::fromLatin1(kPtpMiscErrorTitle)))
        return false;
    // Only what the person entered is checked and stored: a field left alone keeps the
    // block's bytes, even a value its control cannot show or its check would refuse.
    PtpMiscEntry e;
    // Fields are passed on as typed text, so number and address parsing, ranges and refusals are
    // left to CheckPtpMisc.
    e.stepThreshold = ActedText(m_stepThreshold);
    e.offsetThreshold = ActedText(m_offsetThreshold);
    e.sampleCount = ActedText(m_sampleCount);
    e.description = ActedText(m_description);
    e.version = ActedData(m_version);
    e.maxStepsRemoved = ActedText(m_maxStepsRemoved);
    e.clientOnly = ActedCheck(m_clientOnly);
    e.dscpGeneral = ActedText(m_dscpGeneral);
    e.dscpEvent = ActedText(m_dscpEvent);
    e.ptpIpv4 = ActedText(m_ptpIpv4);
    e.p2pIpv4 = ActedText(m_p2pIpv4);
    e.ptpL2 = ActedText(m_ptpL2);
    e.p2pL2 = ActedText(m_p2pL2);
    // The check works on a scratch block, since it may refuse a later field after storing earlier
    // ones. On refusal the scratch is dropped, m_block keeps its old bytes and the dialog stays
    // open.
    PtpBlock scratch = m_block;
    if (const PtpCheckResult refusal = CheckPtpMisc(scratch, e)) {
        ShowPtpRefusal(this, *refusal);
        return false;
    }
    m_block = scratch;
    return true;
}
