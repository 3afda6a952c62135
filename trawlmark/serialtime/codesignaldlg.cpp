/*
 * Runs the two code-signal dialogs, moving values between record bytes and controls. The repeater
 * dialog edits its own copy of a CFG_0 range, which the opener copies back only after OK, while
 * the serial dialog holds a reference to the working copy and writes it in its own OK handler. In
 * both, the constructor builds the controls, the init step fills them from the bytes, and OK
 * passes the entries with their acted flags to the widget-free checks. A refusal is shown and
 * keeps the dialog open with the bytes unchanged.
 */
#include "trawlmark/serialtime/codesignaldlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/acted.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

// Only builds and wires the controls; their values come from m_area in OnInitDialog.
CTzkDY5Repeater::CTzkDY5Repeater(QWidget* parent, const RepeaterArea& area) : uikit::Dialog(parent), m_area(area)
{
    setWindowTitle(QStringLiteral("DY-5 Repeater Source Configuration"));
    uikit::Form form(this);
    m_enabled = form.Check(IDC_ENABLED, QStringLiteral("Repeater Enabled"));
    m_address = form.Field(QStringLiteral("Multicast  IP Address:")).Add(new IPv4AddressEdit(this), IDC_ADDRESS);
    m_port = form.Field(QStringLiteral("Port:")).Edit(IDC_PORT);
    m_timeout = form.Field(QStringLiteral("Timeout (seconds):")).Edit(IDC_TIMEOUT);
    {
        uikit::Form row = form.Row();
        m_kind.Add(row.Radio(IDC_ENCRYPTED, QStringLiteral("DY-5 Encrypted")), kDy5Encrypted);
        m_kind.Add(row.Radio(IDC_STANDARD, QStringLiteral("DY-5 Standard")), kDy5Standard);
    }
    m_deviceId = form.Field(QStringLiteral("Generator device ID:")).Edit(IDC_DEVICE_ID);
    form.OkCancel();
    // Qt emits clicked for a person's click but not for setChecked, so filling the box in
    // OnInitDialog does not unlock the address.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        EnableControls();
        // Switched on by hand, the address can be edited too.
        m_address->setEnabled(on);
    });
    m_kind.onPick = [this](int) { EnableControls(); };
}

void CTzkDY5Repeater::OnInitDialog()
{
    m_enabled->setChecked(m_area[kRepeaterEnabled] != 0);
    // The record's little-endian number is converted to the order the address control takes; OnOK
    // applies the reverse conversion before storing.
    m_address->SetAddress(trawlmark::NetworkOrderFromDotted(corva::le32(m_area, kRepeaterAddress)));
    m_port->setText(QString::number(corva::le16(m_area, kRepeaterPort)));
    m_timeout->setText(QString::number(corva::le16(m_area, kRepeaterTimeout)));
    m_deviceId->setText(QString::number(corva::le16(m_area, kRepeaterDeviceId)));
    const uint8_t kind = m_area[kRepeaterKind];
    // A kind other than 1 or 255 ticks neither radio, which OnOK later reads as keepKind.
    m_kind.Show(kind == kDy5Encrypted || kind == kDy5Standard ? std::optional<int>(kind) : std::nullopt);
    EnableControls();
    // At opening the address is shown, not edited.
    m_address->setEnabled(false);
}

// Makes the controls follow the enabled box and the kind. The address is left out on purpose:
// OnInitDialog and the box's click handler set it themselves after calling this.
void CTzkDY5Repeater::EnableControls()
{
    const bool on = m_enabled->isChecked();
    m_kind.Button(kDy5Encrypted)->setEnabled(on);
    m_kind.Button(kDy5Standard)->setEnabled(on);
    m_port->setEnabled(on);
    m_timeout->setEnabled(on);
    // Comparing optionals keeps the id open with the box ticked when no radio is chosen, as an
    // empty value differs from standard.
    m_deviceId->setEnabled(on && m_kind.Checked() != std::optional<int>(kDy5Standard));
}

std::optional<uikit::WrittenBytes> CTzkDY5Repeater::BytesWritten() const
{
    // Area positions become record positions by adding 414: the port at 4 is CFG_0 byte 418.
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"CFG_0", kRepeaterFirst + offset, size}; };
    return uikit::WrittenBytes{{IDC_ENABLED, {at(kRepeaterEnabled, 1)}},
                               {IDC_ADDRESS, {at(kRepeaterAddress, 4)}},
                               {IDC_PORT, {at(kRepeaterPort, 2)}},
                               {IDC_TIMEOUT, {at(kRepeaterTimeout, 2)}},
                               {IDC_ENCRYPTED, {at(kRepeaterKind, 1), at(kRepeaterDeviceId, 2)}},
                               {IDC_STANDARD, {at(kRepeaterKind, 1)}},
                               {IDC_DEVICE_ID, {at(kRepeaterKind, 1), at(kRepeaterDeviceId, 2)}}};
}

bool CTzkDY5Repeater::OnOK()
{
    // A typed address that does not read as one is named, never written as another.
    if (uikit::Acted(m_address) &&
        m_address->RefuseOutOfRange(this, QStringLiteral("Multicast IP Address"), QStringLiteral("Invalid Entry")))
        return false;
    // Every control is read, but the acted flags decide which values CheckRepeater looks at.
    RepeaterEntries entries;
    entries.enabled = m_enabled->isChecked();
    // The radios give three states: encrypted, standard, or none ticked, where encrypted is false
    // and keepKind is true so that the stored kind is not taken for standard.
    entries.encrypted = m_kind.Checked() == std::optional<int>(kDy5Encrypted);
    entries.keepKind = !m_kind.Checked().has_value();
    entries.deviceId = EnteredText(m_deviceId->text());
    entries.address = trawlmark::DottedFromNetworkOrder(m_address->Address());
    entries.port = EnteredText(m_port->text());
    entries.timeout = EnteredText(m_timeout->text());
    entries.enabledActed = uikit::Acted(m_enabled);
    // Either radio counts as a choice of kind; which kind it is comes from the encrypted flag.
    entries.kindActed = uikit::Acted(m_kind.Button(kDy5Encrypted)) || uikit::Acted(m_kind.Button(kDy5Standard));
    entries.deviceIdActed = uikit::Acted(m_deviceId);
    entries.addressActed = uikit::Acted(m_address);
    entries.portActed = uikit::Acted(m_port);
    entries.timeoutActed = uikit::Acted(m_timeout);
    // m_area changes only when all entries pass, so after a refusal the person can correct the
    // entry and press OK again against the original bytes.
    if (auto refused = CheckRepeater(entries, m_area)) {
        ShowRefusal(this, *refused);
        return false;
    }
    return true;
}

// The working copy is held by reference and must outlive the dialog. Any non-zero direction
// becomes code 1, input, and zero becomes code 2, output.
CDY5SerialSelect::CDY5SerialSelect(QWidget* parent, int direction, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_working(working),
      m_directionCode(direction != 0 ? kDy5DirectionInput : kDy5DirectionOutput)
{
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QString());
    m_note = form.Label(QString(), IDC_NOTE);
    m_note->setWordWrap(true);
    {
        uikit::Form g = form.Group(QStringLiteral("Baud Rate Selection"));
        // The numbers given to the radios are the baud codes stored in TC_GEN, so OnOK can write
        // the checked one without translating it.
        m_baud.Add(g.Radio(IDC_4800, QStringLiteral(" 4800 - DY-5426")), 1);
        m_baud.Add(g.Radio(IDC_9600, QStringLiteral(" 9600 - DY-5247")), 2);
        m_baud.Add(g.Radio(IDC_19200, QStringLiteral(" 19200 - DY-5428")), 3);
        m_baud.Add(g.Radio(IDC_38400, QStringLiteral(" 38400 - DY-5249")), 4);
    }
    form.OkCancel();
}

void CDY5SerialSelect::OnInitDialog()
{
    if (m_directionCode == kDy5DirectionInput) {
        setWindowTitle(QStringLiteral("DY5 Serial Input Configuration"));
        m_enable->setText(QStringLiteral("Enable input"));
        m_note->setText(
            QStringLiteral("Note: enabling input precludes DY-5 output via serial port.  4800 baud is standard"));
    } else {
        setWindowTitle(QStringLiteral("DY5 Serial Output Configuration"));
        m_enable->setText(QStringLiteral("Enable output"));
        m_note->setText(QStringLiteral("Note: enabling output precludes DY-5 input via serial port.  DY-5 outputs will "
                                       "be both RS-232 and LAN.  4800 baud is standard."));
    }
    // The box is ticked only for this dialog's own direction: with stored direction 2, the input
    // dialog opens unticked.
    m_enable->setChecked(m_working.Cfg1[kDy5SerialDirection] == m_directionCode);
    const uint8_t baud = m_working.TcGen[kDy5SerialBaud];
    // A code outside 1-4, such as 0 for off, ticks no radio; OnOK then passes no baud choice.
    m_baud.Show(baud >= 1 && baud <= 4 ? std::optional<int>(baud) : std::nullopt);
}

std::optional<uikit::WrittenBytes> CDY5SerialSelect::BytesWritten() const
{
    const uikit::RecordBytes baud{"TC_GEN", kDy5SerialBaud, 1};
    // The box is listed with the baud byte too, because SettleDy5Serial may clear that byte along
    // with the direction.
    uikit::WrittenBytes map{{IDC_ENABLE, {{"CFG_1", kDy5SerialDirection, 1}, baud}}};
    uikit::SameBytes(map, {IDC_4800, IDC_9600, IDC_19200, IDC_38400}, {baud});
    return map;
}

bool CDY5SerialSelect::OnOK()
{
    // Both stored bytes are taken before either is written, since the decision depends on the
    // pair.
    const Dy5Serial stored{m_working.Cfg1[kDy5SerialDirection], m_working.TcGen[kDy5SerialBaud]};
    const auto checked = m_baud.Checked();
    // Left untouched, the device's bytes stay (a direction or baud code no control names).
    const auto settled = SettleDy5Serial(m_directionCode, m_enable->isChecked(),
                                         checked ? std::optional<uint8_t>(static_cast<uint8_t>(*checked)) : std::nullopt,
                                         stored, {Acted(IDC_ENABLE), m_baud.Acted()});
    // Reached only when the person cleared the box while the port is set to the other direction;
    // neither byte has been written yet.
    if (!settled) {
        // The other direction stays on until it is chosen here: the person is told so.
        ShowRefusal(this, Dy5OtherDirectionOn(m_directionCode));
        return false;
    }
    m_working.Cfg1[kDy5SerialDirection] = settled->direction;
    m_working.TcGen[kDy5SerialBaud] = settled->baud;
    return true;
}

namespace clockconfig {

// Cancel leaves the working copy untouched, because the dialog edits only the local area. The 24
// bytes go back to the same place they were read from, CFG_0 bytes 414-437.
int OpenDy5Repeater(const LaunchContext& c)
{
    RepeaterArea area{};
    std::copy_n(c.working.Cfg0.begin() + kRepeaterFirst, kRepeaterSize, area.begin());
    CTzkDY5Repeater dialog(c.parent, area);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        std::copy(dialog.Area().begin(), dialog.Area().end(), c.working.Cfg0.begin() + kRepeaterFirst);
    return result;
}

// Nothing is copied back here, as the dialog's OnOK has already written the working copy. The
// context's direction selects whether the input or the output form opens.
int OpenDy5SerialSelect(const LaunchContext& c)
{
    CDY5SerialSelect dialog(c.parent, c.direction, c.working);
    return uikit::RunModal(dialog);
}

}  // namespace clockconfig
