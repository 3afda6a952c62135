/*
 * Edits the auxiliary-control block of a clock's settings in a form, without writing to the
 * device. The constructor copies the settings it is given, OnInitDialog fills the controls from
 * that copy, and OnOK puts the accepted entries back into it for the opener to fetch through
 * Settings(). A click on the time-code box changes the source id and mode in the copy at once,
 * ahead of OK. The working device's family decides whether the two encryption radios appear and
 * which mode values can be written.
 */
#include "trawlmark/admin/auxcontroldlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/acted.h"
#include "uikit/form.h"

using namespace clockconfig;

namespace {

constexpr uint32_t kInjectorFamily = 2048;

}  // namespace

// Only builds the controls; their values and enabling wait for OnInitDialog. m_working is held by
// reference, so the device object must outlive the dialog.
CAuxControlDlg::CAuxControlDlg(QWidget* parent, const CTzk1000NetAppliance& working,
                               const AuxiliaryControlSettings& settings)
    : uikit::Dialog(parent), m_working(working), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Auxiliary Control"));
    uikit::Form form(this);
    uikit::Form network = form.Group(QStringLiteral("Network Control"));
    network.Field(QStringLiteral("Multicast...  IP Address:")).Add(new IPv4AddressEdit, IDC_ADDRESS);
    network.Field(QStringLiteral("Port:")).Edit(IDC_PORT, 5);
    {
        uikit::Form timeout = network.Field(QStringLiteral("Communication Timeout (seconds):"));
        timeout.Edit(IDC_TIMEOUT, 5);
        timeout.Label(QStringLiteral("(15 - 65535, 0 = no timeout)"));
    }
    network.Field(QStringLiteral("Control Source ID (1-65535, 0 = no auxiliary control):")).Edit(IDC_SOURCE, 5);
    {
        uikit::Form modes = network.Row();
        QRadioButton* encrypted = modes.Radio(IDC_ENCRYPTED, QStringLiteral("DY-5 Encrypted"));
        QRadioButton* standard = modes.Radio(IDC_STANDARD, QStringLiteral("DY-5 Standard"));
        // Either may be cleared by the other's click; neither need be checked.
        encrypted->setAutoExclusive(false);
        standard->setAutoExclusive(false);
        encrypted->hide();
        standard->hide();
        // clicked fires for a person's click and not for setChecked, so clearing the other radio
        // starts no chain of handlers.
        connect(encrypted, &QRadioButton::clicked, this, [standard] { standard->setChecked(false); });
        connect(standard, &QRadioButton::clicked, this, [encrypted] { encrypted->setChecked(false); });
    }
    uikit::Form timeCode = form.Group(QStringLiteral("Time Code Control"));
    QCheckBox* underControl = timeCode.Check(IDC_TIME_CODE, QStringLiteral(" Under KQ-500/600/1000 Control"));
    connect(underControl, &QCheckBox::clicked, this, &CAuxControlDlg::OnTimeCodeControl);
    form.OkCancel();
}

// Reads the record copy, not the text in the edit, so a number typed but not yet accepted by OnOK
// does not show here.
uint16_t CAuxControlDlg::Source() const
{
    return corva::le16(m_settings, AUX_SOURCE);
}

void CAuxControlDlg::OnInitDialog()
{
    m_flags = AuxControlFlagsFor(m_working);
    m_rememberedSource = Source();
    const uint8_t mode = m_settings[AUX_MODE];
    if (m_working.FamilyId == kInjectorFamily) {
        setWindowTitle(QStringLiteral("QV-OJN / VA5-VOR Network Injector Assignment"));
        Control(IDC_ENCRYPTED)->show();
        Control(IDC_STANDARD)->show();
        Control<QRadioButton>(IDC_STANDARD)->setChecked(mode == kAuxModeStandard);
        Control<QRadioButton>(IDC_ENCRYPTED)->setChecked(mode == kAuxModeEncrypted);
    }
    Control<QLineEdit>(IDC_PORT)->setText(QString::number(corva::le16(m_settings, AUX_PORT)));
    Control<QLineEdit>(IDC_TIMEOUT)->setText(QString::number(corva::le16(m_settings, AUX_TIMEOUT)));
    Control<QLineEdit>(IDC_SOURCE)->setText(QString::number(Source()));
    // The address is converted from the record's order to the edit's; OnOK applies the opposite
    // conversion, so the two calls must change together.
    Control<IPv4AddressEdit>(IDC_ADDRESS)->SetAddress(trawlmark::NetworkOrderFromDotted(corva::le32(m_settings, AUX_ADDRESS)));
    // Time-code control is recorded as a non-zero mode with source id 0: mode 1 with source 0
    // ticks the box, while mode 1 with source 7 leaves it clear.
    Control<QCheckBox>(IDC_TIME_CODE)->setChecked(mode != 0 && Source() == 0);
    ApplyEnabling();
}

// Without time code the network fields are open. With it they are closed when networkWithTimeCode
// is false, and otherwise only while the box is ticked.
bool CAuxControlDlg::NetworkFieldsEnabled() const
{
    const bool ticked = Control<QCheckBox>(IDC_TIME_CODE)->isChecked();
    return !(m_flags.timeCodeAvailable && (!m_flags.networkWithTimeCode || ticked));
}

void CAuxControlDlg::ApplyEnabling()
{
    const bool network = NetworkFieldsEnabled();
    for (int id : {IDC_ADDRESS, IDC_PORT, IDC_TIMEOUT, IDC_SOURCE, IDC_ENCRYPTED, IDC_STANDARD})
        Control(id)->setEnabled(network);
    Control(IDC_TIME_CODE)->setEnabled(m_flags.timeCodeAvailable);
}

void CAuxControlDlg::OnTimeCodeControl(bool ticked)
{
    if (ticked) {
        // Has to be read before the next line zeroes it: with 7 stored, ticking remembers 7 and
        // clearing the box brings 7 back.
        m_rememberedSource = Source();
        corva::setLe16(m_settings, AUX_SOURCE, 0);
        Control<QLineEdit>(IDC_SOURCE)->setText(QStringLiteral("0"));
        m_settings[AUX_MODE] = 1;
    } else {
        corva::setLe16(m_settings, AUX_SOURCE, m_rememberedSource);
        Control<QLineEdit>(IDC_SOURCE)->setText(QString::number(m_rememberedSource));
        uint8_t mode = 0;
        // Source id 0 takes mode 0 with it. Any other id gives mode 1, or for family 2048 the mode
        // of the checked radio, 0 when neither is checked.
        if (m_rememberedSource != 0) {
            mode = 1;
            if (m_working.FamilyId == kInjectorFamily) {
                mode = Control<QRadioButton>(IDC_STANDARD)->isChecked()    ? kAuxModeStandard
                       : Control<QRadioButton>(IDC_ENCRYPTED)->isChecked() ? kAuxModeEncrypted
                                                                           : 0;
            }
        }
        m_settings[AUX_MODE] = mode;
    }
    ApplyEnabling();
}

// Offsets inside the block are shifted by kAuxiliaryControlAt to give positions in CFG_0. The map
// has to stay in step with what OnOK and OnTimeCodeControl write.
std::optional<uikit::WrittenBytes> CAuxControlDlg::BytesWritten() const
{
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"CFG_0", kAuxiliaryControlAt + offset, size}; };
    uikit::WrittenBytes map{{IDC_ADDRESS, {at(AUX_ADDRESS, 4)}},
                            {IDC_PORT, {at(AUX_PORT, 2)}},
                            {IDC_TIMEOUT, {at(AUX_TIMEOUT, 2)}},
                            {IDC_SOURCE, {at(AUX_SOURCE, 2), at(AUX_MODE, 1)}},
                            {IDC_TIME_CODE, {at(AUX_SOURCE, 2), at(AUX_MODE, 1)}}};
    uikit::SameBytes(map, {IDC_ENCRYPTED, IDC_STANDARD}, {at(AUX_MODE, 1)});
    return map;
}

bool CAuxControlDlg::OnOK()
{
    // Only what the person acted on is checked and written; every other byte stays as the
    // device holds it (a mode no rule of this dialog gives, a port 0 never set up).
    auto* address = Control<IPv4AddressEdit>(IDC_ADDRESS);
    const bool addressActed = uikit::Acted(address);
    // Both this check and CheckAuxEntries run before the first write below, so a refused OK adds
    // nothing to the copy.
    if (addressActed &&
        address->RefuseOutOfRange(this, QStringLiteral("Multicast IP Address"), QStringLiteral("Invalid Entry")))
        return false;
    AuxEntries entries{Control<QLineEdit>(IDC_PORT)->text().toStdString(),
                       Control<QLineEdit>(IDC_TIMEOUT)->text().toStdString(),
                       Control<QLineEdit>(IDC_SOURCE)->text().toStdString(),
                       Acted(IDC_PORT),
                       Acted(IDC_TIMEOUT),
                       Acted(IDC_SOURCE)};
    const AuxValues stored{corva::le16(m_settings, AUX_PORT), corva::le16(m_settings, AUX_TIMEOUT), Source()};
    AuxValues values;
    if (const auto refusal = CheckAuxEntries(entries, stored, values)) {
        ShowBox(this, *refusal);
        return false;
    }
    if (addressActed && address->IsValid())
        corva::setLe32(m_settings, AUX_ADDRESS, trawlmark::DottedFromNetworkOrder(address->Address()));
    corva::setLe16(m_settings, AUX_PORT, values.port);
    corva::setLe16(m_settings, AUX_TIMEOUT, values.timeout);
    corva::setLe16(m_settings, AUX_SOURCE, values.source);
    // The mode follows the source id, the radios and the time-code box: only when the
    // person acted on one of them.
    if (!Acted(IDC_SOURCE) && !Acted(IDC_ENCRYPTED) && !Acted(IDC_STANDARD) && !Acted(IDC_TIME_CODE))
        return true;
    // For family 2048 with neither radio checked the mode byte stays as it is. It also stays when
    // the source id is 0 and the box is ticked, which keeps the 1 that OnTimeCodeControl wrote.
    if (values.source != 0) {
        if (m_working.FamilyId != kInjectorFamily)
            m_settings[AUX_MODE] = 1;
        else if (Control<QRadioButton>(IDC_ENCRYPTED)->isChecked())
            m_settings[AUX_MODE] = kAuxModeEncrypted;
        else if (Control<QRadioButton>(IDC_STANDARD)->isChecked())
            m_settings[AUX_MODE] = kAuxModeStandard;
    } else if (!Control<QCheckBox>(IDC_TIME_CODE)->isChecked()) {
        m_settings[AUX_MODE] = 0;
    }
    return true;
}
