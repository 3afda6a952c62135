/*
 * Builds and runs the dialogs for a clock's serial time inputs and outputs: NMEA, NENA,
 * Truetime/Kinemetrics and the ASCII flow. Each dialog edits its own copy of CFG_1, so the working
 * settings passed in stay unchanged until OK is accepted. Click handlers and Store move control
 * states into that copy, Refill, Refresh or OnInitDialog show it in the controls, and OnOK runs
 * the check that belongs to the interface. After IDOK the openers copy just the byte ranges of
 * that interface into the working settings; the ASCII dialog does this step itself in OnOK.
 */
#include "trawlmark/serialtime/serialdlgs.h"


#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

// Paired by index with `baudIds` of a SerialInputLayout: entry 2 here, 14400, gets the third id
// there. A rate added or moved here needs the same change in both layouts.
constexpr std::array<uint32_t, 7> kInputRates = {4800, 9600, 14400, 19200, 38400, 57600, 115200};

// The output dialogs' "Port Settings" with no port chosen.
void RefuseNoOutputType(QWidget* parent, const char* text)
{
    ShowRefusal(parent, Refusal{text, "Invalid Entry", uikit::MB_ICONERROR});
}

// Translates a stored port code to the radio's index as RadioSet uses it; a code without a radio
// gives nothing, and the group then shows none checked.
std::optional<int> RadioOfPort(uint8_t code)
{
    const auto radio = OutputRadioOf(code);
    return radio ? std::optional<int>(static_cast<int>(*radio)) : std::nullopt;
}

// The sentences of NMEA output and their bits on the two device generations.
struct Sentence {
    int id;
    const char* text;
    // One of the two masks applies, picked by UsesCurrentIdScheme of the family. A mask may span
    // several bits: GSV owns three of them, 0x70, in `olderBits`.
    uint16_t currentBits;  // family bit 0x800
    uint16_t olderBits;
};
// The position in this table is also the index into the dialog's m_sentences.
constexpr Sentence kSentences[7] = {
    {CTzk1000NmeaOutputDlg::IDC_GGA, "GGA", 0x01, 0x02},  {CTzk1000NmeaOutputDlg::IDC_GLL, "GLL", 0x02, 0x04},
    {CTzk1000NmeaOutputDlg::IDC_VTG, "VTG", 0x04, 0x100}, {CTzk1000NmeaOutputDlg::IDC_GSV, "GSV", 0x08, 0x70},
    {CTzk1000NmeaOutputDlg::IDC_GSA, "GSA", 0x10, 0x08},  {CTzk1000NmeaOutputDlg::IDC_ZDA, "ZDA", 0x20, 0x200},
    {CTzk1000NmeaOutputDlg::IDC_RMC, "RMC", 0x100, 0x80},
};
// Positions in kSentences, so they must follow any reordering of that table.
constexpr size_t kGll = 1;
constexpr size_t kRmc = 6;

// Filled by position, so the order of these entries must match the members of SerialInputLayout.
// The ids build the controls; the offsets at the end say where in CFG_1 the line, port, timeout
// and maximum change lie.
const SerialInputLayout kNmeaInputLayout{
    "NMEA Client", CTzk1000NmeaInputDlg::IDC_ENABLE, "Enable NMEA Client",
    {CTzk1000NmeaInputDlg::IDC_BAUD_4800, CTzk1000NmeaInputDlg::IDC_BAUD_9600, CTzk1000NmeaInputDlg::IDC_BAUD_14400,
     CTzk1000NmeaInputDlg::IDC_BAUD_19200, CTzk1000NmeaInputDlg::IDC_BAUD_38400, CTzk1000NmeaInputDlg::IDC_BAUD_57600,
     CTzk1000NmeaInputDlg::IDC_BAUD_115200},
    CTzk1000NmeaInputDlg::IDC_DATA_7, CTzk1000NmeaInputDlg::IDC_DATA_8, CTzk1000NmeaInputDlg::IDC_STOP_1,
    CTzk1000NmeaInputDlg::IDC_STOP_2, CTzk1000NmeaInputDlg::IDC_PARITY_NONE, CTzk1000NmeaInputDlg::IDC_PARITY_ODD,
    CTzk1000NmeaInputDlg::IDC_PARITY_EVEN, CTzk1000NmeaInputDlg::IDC_RS232, CTzk1000NmeaInputDlg::IDC_USB,
    CTzk1000NmeaInputDlg::IDC_TIMEOUT, CTzk1000NmeaInputDlg::IDC_MAX_CHANGE,
    SerialInterface::NmeaInput, kNmeaInputLine, kNmeaInputPort, kNmeaInputTimeout, kNmeaInputMaxChange,
};

// Same shape as the NMEA layout. Its SerialInterface value is what makes SerialInputDlg switch a
// flag bit rather than a whole byte and run the NENA check.
const SerialInputLayout kNenaInputLayout{
    "NENA Input", CTzk1000NenaInputDlg::IDC_ENABLE, "Enable NENA Client",
    {CTzk1000NenaInputDlg::IDC_BAUD_4800, CTzk1000NenaInputDlg::IDC_BAUD_9600, CTzk1000NenaInputDlg::IDC_BAUD_14400,
     CTzk1000NenaInputDlg::IDC_BAUD_19200, CTzk1000NenaInputDlg::IDC_BAUD_38400, CTzk1000NenaInputDlg::IDC_BAUD_57600,
     CTzk1000NenaInputDlg::IDC_BAUD_115200},
    CTzk1000NenaInputDlg::IDC_DATA_7, CTzk1000NenaInputDlg::IDC_DATA_8, CTzk1000NenaInputDlg::IDC_STOP_1,
    CTzk1000NenaInputDlg::IDC_STOP_2, CTzk1000NenaInputDlg::IDC_PARITY_NONE, CTzk1000NenaInputDlg::IDC_PARITY_ODD,
    CTzk1000NenaInputDlg::IDC_PARITY_EVEN, CTzk1000NenaInputDlg::IDC_RS232, CTzk1000NenaInputDlg::IDC_USB,
    CTzk1000NenaInputDlg::IDC_TIMEOUT, CTzk1000NenaInputDlg::IDC_MAX_CHANGE,
    SerialInterface::NenaInput, kNenaInputLine, kNenaInputPort, kNenaInputTimeout, kNenaInputMaxChange,
};

}  // namespace

// ---- the inputs ----

namespace clockconfig {

// Builds the same form for both inputs from the layout. Clicks write straight into m_cfg1 and then
// call Refill, so the controls show what the copy holds after each click.
SerialInputDlg::SerialInputDlg(QWidget* parent, const CTzk1000NetAppliance& working, const SerialInputLayout& layout)
    : uikit::Dialog(parent),
      m_layout(layout),
      m_cfg1(working.Cfg1),
      m_family(working.FamilyId),
      m_deviceId(working.DeviceId)
{
    const SerialInputLayout& l = layout;
    setWindowTitle(QString::fromLatin1(l.title));
    uikit::Form form(this);
    m_enable = form.Check(l.enableId, QString::fromLatin1(l.enableText));
    {
        uikit::Form g = form.Group(QStringLiteral("Baud Rate"));
        for (size_t i = 0; i < kInputRates.size(); ++i)
            m_baud.Add(g.Radio(l.baudIds[i], QString::number(kInputRates[i])), static_cast<int>(kInputRates[i]));
    }
    uikit::Form row = form.Row();
    {
        uikit::Form g = row.Group(QStringLiteral("Data Bits"));
        m_data.Add(g.Radio(l.data7, QStringLiteral("7")), 7);
        m_data.Add(g.Radio(l.data8, QStringLiteral("8")), 8);
    }
    {
        uikit::Form g = row.Group(QStringLiteral("Stop Bits"));
        m_stop.Add(g.Radio(l.stop1, QStringLiteral("1")), 1);
        m_stop.Add(g.Radio(l.stop2, QStringLiteral("2")), 2);
    }
    {
        uikit::Form g = row.Group(QStringLiteral("Parity"));
        m_parity.Add(g.Radio(l.parityNone, QStringLiteral("None")), 0);
        m_parity.Add(g.Radio(l.parityOdd, QStringLiteral("Odd")), 1);
        m_parity.Add(g.Radio(l.parityEven, QStringLiteral("Even")), 2);
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Input Port"));
        m_port.Add(g.Radio(l.portRs232, QStringLiteral("RS232 port (DB-9)")), PORT_RS232);
        m_port.Add(g.Radio(l.portUsb, QStringLiteral("USB port")), PORT_USB);
    }
    // Shown to nobody; OK still reads them, so what is stored goes back unchanged.
    m_timeout = form.Edit(l.timeoutId);
    m_maxChange = form.Edit(l.maxChangeId);
    m_timeout->hide();
    m_maxChange->hide();
    form.OkCancel();

    // `clicked` is not emitted by setChecked, so the Refill called here does not set off this
    // handler again.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) { SetEnabled(on); Refill(); });
    // The rate is stored as four bytes, lowest first: 9600 is 0x2580 and becomes 80 25 00 00. The
    // three single-byte line fields follow at offsets 4, 5 and 6.
    m_baud.onPick = [this](int v) { corva::setLe32(m_cfg1, m_layout.lineAt, static_cast<uint32_t>(v)); Refill(); };
    m_data.onPick = [this](int v) { m_cfg1[m_layout.lineAt + 4] = static_cast<uint8_t>(v); Refill(); };
    m_stop.onPick = [this](int v) { m_cfg1[m_layout.lineAt + 5] = static_cast<uint8_t>(v); Refill(); };
    m_parity.onPick = [this](int v) { m_cfg1[m_layout.lineAt + 6] = static_cast<uint8_t>(v); Refill(); };
    m_port.onPick = [this](int v) { m_cfg1[m_layout.portAt] = static_cast<uint8_t>(v); Refill(); };
}

// The two inputs keep their switch differently: NMEA has a byte of its own, NENA uses bit 0 of a
// shared flags byte. Flags of 0x06 become 0x07 when switched on and 0x06 again when switched off.
void SerialInputDlg::SetEnabled(bool on)
{
    if (m_layout.which == SerialInterface::NenaInput) {
        // The flags' other bits stay as the device has them.
        uint8_t& flags = m_cfg1[kNenaInputFlags];
        flags = static_cast<uint8_t>(on ? (flags | 0x01) : (flags & ~0x01));
    } else {
        // The whole byte is replaced, so a click turns any other stored value into 1 or 0.
        m_cfg1[kNmeaInputEnabled] = on ? 1 : 0;
    }
}

void SerialInputDlg::OnInitDialog()
{
    // The timeout is a 32-bit field and the maximum change a 16-bit one. Both are put in the
    // hidden edits as text because OnOK hands text to the checks.
    m_timeout->setText(QString::number(corva::le32(m_cfg1, m_layout.timeoutAt)));
    m_maxChange->setText(QString::number(corva::le16(m_cfg1, m_layout.maxChangeAt)));
    // Disabling the USB radio does not uncheck it: a stored USB code still shows, but it can't be
    // picked. The constructor added PORT_USB, so Button does not return null here.
    m_port.Button(PORT_USB)->setEnabled(!UsesCurrentIdScheme(m_family));
    Refill();
}

// Redraws the controls from m_cfg1 and writes nothing. It leaves out the timeout and maximum
// change, which OnInitDialog fills once.
void SerialInputDlg::Refill()
{
    const size_t at = m_layout.lineAt;
    {
        QSignalBlocker block(m_enable);
        m_enable->setChecked(InterfaceEnabled(m_cfg1, m_layout.which));
    }
    // A stored rate outside the seven choices, such as 2400, checks no radio, and its bytes stay
    // until a rate is clicked.
    m_baud.Show(static_cast<int>(corva::le32(m_cfg1, at)));
    m_data.Show(m_cfg1[at + 4]);
    m_stop.Show(m_cfg1[at + 5]);
    m_parity.Show(m_cfg1[at + 6]);
    m_port.Show(m_cfg1[m_layout.portAt]);
}

std::optional<uikit::WrittenBytes> SerialInputDlg::BytesWritten() const
{
    const SerialInputLayout& l = m_layout;
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"CFG_1", offset, size}; };
    // For NENA the entry names the whole flags byte, although the check box changes just bit 0 of
    // it.
    const size_t enabledAt = l.which == SerialInterface::NenaInput ? kNenaInputFlags : kNmeaInputEnabled;
    uikit::WrittenBytes map{{l.enableId, {at(enabledAt, 1)}}};
    for (int id : l.baudIds)
        map.push_back({id, {at(l.lineAt, 4)}});
    uikit::SameBytes(map, {l.data7, l.data8}, {at(l.lineAt + 4, 1)});
    uikit::SameBytes(map, {l.stop1, l.stop2}, {at(l.lineAt + 5, 1)});
    uikit::SameBytes(map, {l.parityNone, l.parityOdd, l.parityEven}, {at(l.lineAt + 6, 1)});
    uikit::SameBytes(map, {l.portRs232, l.portUsb}, {at(l.portAt, 1)});
    return map;
}

bool SerialInputDlg::OnOK()
{
    // The check works on a scratch copy that replaces m_cfg1 only once it passes, so after a
    // refusal the dialog goes on from the state before OK.
    Cfg1Bytes scratch = m_cfg1;
    const std::string timeout = EnteredText(m_timeout->text());
    const std::string maxChange = EnteredText(m_maxChange->text());
    const bool nena = m_layout.which == SerialInterface::NenaInput;
    // isHidden tells whether hide() was called on the edit itself, not whether the dialog is on
    // screen. The constructor hides both edits, so this is false unless something shows them
    // again.
    const bool shown = !m_timeout->isHidden();
    // The port rule reads whether the input is on and its port: it runs when the person
    // acted on either, not over what the device holds.
    const bool portsActed = uikit::Acted(m_enable) || m_port.Acted();
    const auto refused = nena ? CheckNenaInput(scratch, timeout, maxChange, m_family, m_deviceId, shown, portsActed)
                              : CheckNmeaInput(scratch, timeout, maxChange, m_family, m_deviceId, shown, portsActed);
    if (refused) {
        // The NENA client's boxes are owned by no window.
        ShowRefusal(nena ? nullptr : this, *refused);
        return false;
    }
    m_cfg1 = scratch;
    return true;
}

}  // namespace clockconfig

// Adds nothing but the layout; controls, storage and checks come from SerialInputDlg.
CTzk1000NmeaInputDlg::CTzk1000NmeaInputDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : SerialInputDlg(parent, working, kNmeaInputLayout)
{
}

// The NENA layout sends SetEnabled, BytesWritten and OnOK down their NENA branches.
CTzk1000NenaInputDlg::CTzk1000NenaInputDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : SerialInputDlg(parent, working, kNenaInputLayout)
{
}

// ---- the outputs' common part ----

namespace clockconfig {

// Creates no controls: a derived constructor builds its form and must call AddPortRadios before
// ShowStoredPort or BytesWritten is used. `family` is a parameter of its own, and it is the one
// given to the checks, while the radio capabilities come from `working`.
SerialOutputDlg::SerialOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint32_t family,
                                 const Fields& fields)
    : uikit::Dialog(parent),
      m_cfg1(working.Cfg1),
      m_family(family),
      m_deviceId(working.DeviceId),
      m_caps(OutputRadioCapsOf(working)),
      m_fields(fields)
{
}

// The index ties three things together: the id, the caption and the OutputRadio value. Index 2 is
// the third id passed in, the caption "Ethernet" and OutputRadio 2, so callers must list their ids
// in this order.
void SerialOutputDlg::AddPortRadios(uikit::Form& form, const std::array<int, 5>& ids)
{
    m_portIds = ids;
    const char* texts[] = {"RS232 port", "USB port", "Ethernet", "RS422 ports", "RS232 + RS422 ports"};
    for (int r = 0; r < 5; ++r) {
        QRadioButton* b = form.Radio(ids[static_cast<size_t>(r)], QString::fromLatin1(texts[r]));
        m_port.Add(b, r);
        // A radio this device lacks is hidden but stays in m_port, so lookups by value still find
        // it.
        b->setVisible(OutputRadioShown(static_cast<OutputRadio>(r), m_caps));
    }
}

void SerialOutputDlg::ShowStoredPort()
{
    // A stored code that maps to no radio leaves the group empty; OnPortSettings then asks for a
    // choice.
    m_port.Show(RadioOfPort(m_cfg1[m_fields.portAt]));
}

void SerialOutputDlg::StorePort()
{
    // Only a port the person chose: a two-port family before 5.10 stores its combined port
    // under the RS232 code, which would rewrite the code the device holds.
    const auto radio = m_port.Checked();
    // Both tests are needed: a radio can be checked merely because it shows the stored port, and
    // then the byte must stay.
    if (radio && m_port.Acted())
        m_cfg1[m_fields.portAt] = OutputPortCodeOf(static_cast<OutputRadio>(*radio), m_caps);
}

// Opens the editor that fits the checked radio. Both editors write into this dialog's m_cfg1, so
// their changes reach the working settings only if this dialog is accepted as well.
void SerialOutputDlg::OnPortSettings()
{
    const auto radio = m_port.Checked();
    if (!radio) {
        RefuseNoOutputType(this, "No output type selected.  Please select RS232, USB, or ethernet.");
    } else if (static_cast<OutputRadio>(*radio) == OutputRadio::Ethernet) {
        // The editor returns nothing, so a comparison with the bytes before it tells whether the
        // destination changed. Cancel, or OK without a change, leaves the flag as it was; once
        // set, it stays set.
        const Cfg1Bytes before = m_cfg1;
        EditEthernetDestination(this, m_cfg1, m_fields.ethernetAt, m_fields.ethernetKind);
        m_destinationEdited = m_destinationEdited || m_cfg1 != before;
    } else {
        // Line edits do not set m_destinationEdited, so a change of line format alone does not
        // make OnOK run its check.
        EditSerialLine(this, m_cfg1, m_fields.lineAt);
    }
}

std::optional<uikit::WrittenBytes> SerialOutputDlg::BytesWritten() const
{
    uikit::WrittenBytes map;
    // Uses the ids kept by AddPortRadios: all five radios write the one port byte. AddOutputBytes
    // then appends what the derived dialog owns.
    for (int id : m_portIds)
        map.push_back({id, {{"CFG_1", m_fields.portAt, 1}}});
    AddOutputBytes(map);
    return map;
}

bool SerialOutputDlg::OnOK()
{
    // Store comes first, so that the check reads what the controls now say. A refusal does not
    // undo it: m_cfg1 keeps the stored values, and the next OK stores and checks again.
    Store();
    // With nothing relevant touched, OK is accepted without a check, so a combination the device
    // already holds is not refused here.
    if (!OutputActed() && !m_port.Acted() && !m_destinationEdited)
        return true;
    const auto refused = m_fields.which == SerialInterface::NmeaOutput ? CheckNmeaOutput(m_cfg1, m_family, m_deviceId)
                                                                       : CheckNenaOutput(m_cfg1, m_family, m_deviceId);
    if (refused) {
        ShowRefusal(this, *refused);
        return false;
    }
    return true;
}

}  // namespace clockconfig

// ---- NMEA output ----

CTzk1000NmeaOutputDlg::CTzk1000NmeaOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint8_t mode)
    : SerialOutputDlg(parent, working, working.FamilyId,
                      {SerialInterface::NmeaOutput, kNmeaOutputPort, kNmeaOutputLine, kNmeaOutputEthernet,
                       ETHERNET_NMEA}),
      m_mode(mode),
      m_currentIds(UsesCurrentIdScheme(working.FamilyId)),
      m_rmcFiveFirmware(IsFirmwareAtLeast(working, 3, 3, 0))
{
    setWindowTitle(QStringLiteral("NMEA Messages"));
    uikit::Form form(this);
    {
        uikit::Form g = form.Group(QStringLiteral("NMEA Sentences"));
        // The box at index i belongs to kSentences[i]; Refill and Store rely on this pairing.
        for (size_t i = 0; i < m_sentences.size(); ++i)
            m_sentences[i] = g.Check(kSentences[i].id, QString::fromLatin1(kSentences[i].text));
        m_rmcFive = g.Check(IDC_RMC_5X, QStringLiteral("Output RMC 5x per second"));
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Output Port"));
        AddPortRadios(g, {IDC_RS232, IDC_USB, IDC_ETHERNET, IDC_RS422, IDC_RS232_RS422});
        m_usbNote = g.Label(QStringLiteral("USB output is sent on the device's USB serial port."), IDC_USB_NOTE);
    }
    QPushButton* settings = form.Button(IDC_PORT_SETTINGS, QStringLiteral("Port Settings"));
    form.OkCancel();
    connect(settings, &QPushButton::clicked, this, &SerialOutputDlg::OnPortSettings);
    // Store must run before Refill: Refill sets every sentence box from m_cfg1, so clicks on other
    // boxes not yet stored would be lost. The pair is needed because the RMC box decides whether
    // the 5x box is shown.
    connect(m_sentences[kRmc], &QCheckBox::clicked, this, [this] { Store(); Refill(); });
}

// Reads the RMC check box, not the stored bits, so Refill must have set the sentence boxes before
// it asks.
bool CTzk1000NmeaOutputDlg::RmcFiveShown() const
{
    return m_currentIds && m_rmcFiveFirmware && m_sentences[kRmc]->isChecked();
}

// Fits the controls to the device before filling them. A hidden control is disabled too, so it
// can't be reached by other means such as a shortcut.
void CTzk1000NmeaOutputDlg::OnInitDialog()
{
    if (m_currentIds) {
        m_port.Button(static_cast<int>(OutputRadio::Usb))->hide();
        m_port.Button(static_cast<int>(OutputRadio::Usb))->setEnabled(false);
        m_usbNote->hide();
    }
    if (m_mode == 2) {
        m_sentences[kGll]->hide();
        m_sentences[kGll]->setEnabled(false);
    }
    ShowStoredPort();
    Refill();
}

void CTzk1000NmeaOutputDlg::Refill()
{
    // One word holds all sentences, and its meaning depends on the generation: 0x0020 checks ZDA
    // under the current masks, but GSV under the older ones.
    const uint16_t bits = corva::le16(m_cfg1, kNmeaOutputSentences);
    for (size_t i = 0; i < m_sentences.size(); ++i) {
        const Sentence& s = kSentences[i];
        // Any bit of the mask is enough: with the older masks 0x10, 0x20 or 0x40 alone shows GSV
        // as checked.
        bool on = (bits & (m_currentIds ? s.currentBits : s.olderBits)) != 0;
        // On current devices GLL counts only in mode 1. In the other modes its box shows off
        // whatever the bit says, and Store skips it, so the stored bit survives.
        if (m_currentIds && i == kGll && m_mode != 1)
            on = false;
        m_sentences[i]->setChecked(on);
    }
    // Asked after the loop, since the answer depends on the RMC box the loop has just set.
    const bool five = RmcFiveShown();
    m_rmcFive->setVisible(five);
    m_rmcFive->setEnabled(five);
    // A hidden box keeps its old tick; Store guards against reading it.
    if (five)
        m_rmcFive->setChecked(m_cfg1[kNmeaOutputRmc5] != 0);
}

void CTzk1000NmeaOutputDlg::Store()
{
    // A sentence's bits change only once the person clicks its box: the bits of a sentence
    // that owns several stay as the device set them while its box is left alone, and so
    // does the 5x flag's own non-zero value.
    const uint16_t stored = corva::le16(m_cfg1, kNmeaOutputSentences);
    // Starts from the stored word, so bits that belong to no sentence, and those of untouched
    // boxes, pass through.
    uint16_t bits = stored;
    for (size_t i = 0; i < m_sentences.size(); ++i) {
        const Sentence& s = kSentences[i];
        if (m_currentIds && i == kGll && m_mode != 1)
            continue;  // not this device's to set
        const uint16_t mask = m_currentIds ? s.currentBits : s.olderBits;
        const bool on = m_sentences[i]->isChecked();
        // Clicked boxes set or clear their whole mask. With the older masks, GSV switched off
        // turns 0x0072 into 0x0002, which leaves GGA on; switched on from 0x0002 it gives 0x0072.
        if (uikit::Acted(m_sentences[i]))
            bits = static_cast<uint16_t>(on ? (bits | mask) : (bits & ~mask));
    }
    corva::setLe16(m_cfg1, kNmeaOutputSentences, bits);
    if (m_currentIds) {
        // RMC switched off by the person takes its 5x flag with it; the flag's own box
        // gives 1 or 0 once clicked, and the device's own value (even 2) until then.
        const bool rmcWasOn = (stored & kSentences[kRmc].currentBits) != 0;
        // `stored` was read before the word was rewritten, so it still tells whether RMC was on.
        // The flag is cleared on the change from on to off; a later Store finds the bit already
        // clear and leaves the flag alone.
        if (!m_sentences[kRmc]->isChecked()) {
            if (rmcWasOn && uikit::Acted(m_sentences[kRmc]))
                m_cfg1[kNmeaOutputRmc5] = 0;
        } else if (m_rmcFiveFirmware && !m_rmcFive->isHidden() && uikit::Acted(m_rmcFive)) {
            // The hidden test matters when RMC is switched off and on again: Store runs before
            // Refill shows the 5x box, and its old tick would otherwise bring back the flag just
            // cleared.
            m_cfg1[kNmeaOutputRmc5] = m_rmcFive->isChecked() ? 1 : 0;
        }
    }
    StorePort();
}

void CTzk1000NmeaOutputDlg::AddOutputBytes(uikit::WrittenBytes& map) const
{
    const uikit::RecordBytes sentences{"CFG_1", kNmeaOutputSentences, 2};
    const uikit::RecordBytes rmcFive{"CFG_1", kNmeaOutputRmc5, 1};
    for (const Sentence& s : kSentences)
        map.push_back({s.id, {sentences}});
    // A second entry for RMC, beside the one from the loop: switching RMC off also zeroes the 5x
    // flag, so its box can write both fields.
    map.push_back({IDC_RMC, {sentences, rmcFive}});
    map.push_back({IDC_RMC_5X, {rmcFive}});
}

bool CTzk1000NmeaOutputDlg::OutputActed() const
{
    // The 5x box is not among these, so a click on it alone does not make OnOK run the check.
    return uikit::AnyActed(m_sentences);
}

// ---- NENA output ----

CTzk1000NenaOutputDlg::CTzk1000NenaOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint32_t family)
    : SerialOutputDlg(parent, working, family,
                      {SerialInterface::NenaOutput, kNenaOutputPort, kNenaOutputLine, kNenaOutputEthernet,
                       ETHERNET_NENA})
{
    setWindowTitle(QStringLiteral("NENA Time Stamp Output"));
    uikit::Form form(this);
    // The index here is the bit number in the output word, not the format number: format 8 sits at
    // index 2 and so uses bit 2.
    m_formats[0] = form.Check(IDC_FORMAT_0, QStringLiteral("Enable Nena Format 0 Output"));
    m_formats[1] = form.Check(IDC_FORMAT_1, QStringLiteral("Enable Nena Format 1 Output"));
    m_formats[2] = form.Check(IDC_FORMAT_8, QStringLiteral("Enable Nena Format 8 Output"));
    m_lockIndicator = form.Check(IDC_LOCK_INDICATOR, QStringLiteral("Disabled Lock Indicator in Nena Output"));
    {
        uikit::Form g = form.Group(QStringLiteral("Output Port"));
        AddPortRadios(g, {IDC_RS232, IDC_USB, IDC_ETHERNET, IDC_RS422, IDC_RS232_RS422});
    }
    QPushButton* settings = form.Button(IDC_PORT_SETTINGS, QStringLiteral("Port Settings"));
    form.OkCancel();
    connect(settings, &QPushButton::clicked, this, &SerialOutputDlg::OnPortSettings);
    for (size_t i = 0; i < m_formats.size(); ++i) {
        // Clicking the checked format switches it off and leaves none. The setChecked calls below
        // emit no `clicked`, so the other boxes' handlers do not run.
        connect(m_formats[i], &QCheckBox::clicked, this, [this, i] {
            // One format at most: the click takes the others off first.
            for (size_t j = 0; j < m_formats.size(); ++j) {
                if (j != i)
                    m_formats[j]->setChecked(false);
            }
            Store();
        });
    }
    connect(m_lockIndicator, &QCheckBox::clicked, this, [this] { Store(); });
    // RadioSet has already checked the new button when it calls this, so Store sees the new port.
    m_port.onPick = [this](int) { Store(); };
}

void CTzk1000NenaOutputDlg::OnInitDialog()
{
    // USB is disabled on current devices but not hidden by this line, unlike in the NMEA output
    // dialog.
    m_port.Button(static_cast<int>(OutputRadio::Usb))->setEnabled(!UsesCurrentIdScheme(m_family));
    ShowStoredPort();
    Refill();
}

// Bits 0 to 2 are the three formats and bit 15 is the lock indicator: 0x8004 checks format 8 and
// the lock box. A stored word with several format bits shows several boxes checked until one is
// clicked.
void CTzk1000NenaOutputDlg::Refill()
{
    const uint16_t word = corva::le16(m_cfg1, kNenaOutputWord);
    for (size_t i = 0; i < m_formats.size(); ++i)
        m_formats[i]->setChecked((word & (1u << i)) != 0);
    m_lockIndicator->setChecked((word & 0x8000) != 0);
}

// Does not ask which boxes were clicked: each box stands for a single bit, so an untouched one
// writes back the bit Refill read. Refill must therefore have run first, or the unchecked boxes
// would clear stored bits.
void CTzk1000NenaOutputDlg::Store()
{
    uint16_t word = corva::le16(m_cfg1, kNenaOutputWord);
    // Other bits of the word pass through: with 0x0101 stored, a click on format 1 unchecks format
    // 0 and gives 0x0102, bit 8 intact.
    for (size_t i = 0; i < m_formats.size(); ++i)
        word = static_cast<uint16_t>(m_formats[i]->isChecked() ? (word | (1u << i)) : (word & ~(1u << i)));
    word = static_cast<uint16_t>(m_lockIndicator->isChecked() ? (word | 0x8000) : (word & ~0x8000));
    corva::setLe16(m_cfg1, kNenaOutputWord, word);
    StorePort();
}

void CTzk1000NenaOutputDlg::AddOutputBytes(uikit::WrittenBytes& map) const
{
    // The word is stored low byte first, so the format bits lie in the first byte and bit 15, the
    // lock indicator, in the second. Each control names only the byte it can change.
    uikit::SameBytes(map, {IDC_FORMAT_0, IDC_FORMAT_1, IDC_FORMAT_8}, {{"CFG_1", kNenaOutputWord, 1}});
    map.push_back({IDC_LOCK_INDICATOR, {{"CFG_1", kNenaOutputWord + 1, 1}}});
}

bool CTzk1000NenaOutputDlg::OutputActed() const
{
    // The lock indicator is not counted: changing it alone is stored but does not make OnOK run
    // the check.
    return uikit::AnyActed(m_formats);
}

// ---- Truetime/Kinemetrics output ----

CTzk1000TruetimeOutputDlg::CTzk1000TruetimeOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_cfg1(working.Cfg1),
      m_family(working.FamilyId),
      m_deviceId(working.DeviceId),
      m_timeOutput(IsFirmwareAtLeast(working, 3, 1, 0))
{
    setWindowTitle(QStringLiteral("Truetime/Kinemetrics Output"));
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable Truetime/Kinemetrics Output"));
    m_lockIndicator =
        form.Check(IDC_LOCK_INDICATOR, QStringLiteral("Disabled Lock Indicator\nin Truetime/Kinemetrics Output"));
    {
        uikit::Form g = form.Group(QStringLiteral("Time Output"), IDC_TIME_OUTPUT);
        // Kept so that Refresh can enable or disable the whole time choice at once.
        m_timeGroup = g.Host();
        m_time.Add(g.Radio(IDC_UTC, QStringLiteral("UTC")), 1);
        m_time.Add(g.Radio(IDC_LOCAL, QStringLiteral("Local")), 2);
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Select Truetime/Kinemetrics Output Port"));
        // These radios carry the stored port codes themselves, so no mapping through OutputRadio
        // is needed as in the other two output dialogs.
        m_port.Add(g.Radio(IDC_RS232, QStringLiteral("RS232 port (DB-9)")), PORT_RS232);
        m_port.Add(g.Radio(IDC_USB, QStringLiteral("USB port")), PORT_USB);
        m_port.Add(g.Radio(IDC_ETHERNET, QStringLiteral("Ethernet")), PORT_ETHERNET);
    }
    QPushButton* settings = form.Button(IDC_PORT_SETTINGS, QStringLiteral("Port Settings"));
    form.OkCancel();
    connect(settings, &QPushButton::clicked, this, &CTzk1000TruetimeOutputDlg::OnPortSettings);
    // All four handlers store on the click itself; OnOK relies on this and does not call Store.
    connect(m_enable, &QCheckBox::clicked, this, [this] { Store(); });
    connect(m_lockIndicator, &QCheckBox::clicked, this, [this] { Store(); });
    m_port.onPick = [this](int) { Store(); };
    m_time.onPick = [this](int) { Store(); };
}

void CTzk1000TruetimeOutputDlg::OnInitDialog() { Refresh(); }

// Shows m_cfg1 in the controls. The setChecked and Show calls set off none of the click handlers,
// so filling the dialog does not write to the copy.
void CTzk1000TruetimeOutputDlg::Refresh()
{
    m_enable->setChecked(m_cfg1[kTruetimeEnabled] != 0);
    m_lockIndicator->setChecked(m_cfg1[kTruetimeLockDisabled] != 0);
    m_port.Show(m_cfg1[kTruetimePort]);
    // A stored USB or Ethernet port stays visible as checked on current devices; it just can't be
    // picked.
    if (UsesCurrentIdScheme(m_family)) {
        m_port.Button(PORT_USB)->setEnabled(false);
        m_port.Button(PORT_ETHERNET)->setEnabled(false);
    }
    // Cleared first, so that firmware without the time choice shows neither UTC nor Local in the
    // disabled group.
    m_time.Show(std::nullopt);
    m_timeGroup->setEnabled(m_timeOutput);
    // Any code other than 2 shows as UTC: 0 and 7 both check the radio with value 1.
    if (m_timeOutput)
        m_time.Show(m_cfg1[kTruetimeTimeSent] == 2 ? 2 : 1);
}

void CTzk1000TruetimeOutputDlg::Store()
{
    // Each field is the person's once they acted on it, and the device's until then: a
    // flag's own non-zero value, a port code no radio names, a time code no radio names
    // (read as UTC), even the value a control showed. Without the time choice (firmware
    // below 3.1) nobody can choose a time, so the time code stays as the device holds it.
    if (uikit::Acted(m_enable))
        m_cfg1[kTruetimeEnabled] = m_enable->isChecked() ? 1 : 0;
    if (uikit::Acted(m_lockIndicator))
        m_cfg1[kTruetimeLockDisabled] = m_lockIndicator->isChecked() ? 1 : 0;
    // The port is stored only if a radio is checked and was clicked; merely showing the stored
    // code does not rewrite it.
    if (const auto port = m_port.Checked(); port && m_port.Acted())
        m_cfg1[kTruetimePort] = static_cast<uint8_t>(*port);
    // Having neither radio checked would give 1, but the value is used only after a click on one
    // of them.
    const int sent = m_time.Checked() == std::optional<int>(2) ? 2 : 1;
    if (m_timeOutput && m_time.Acted())
        m_cfg1[kTruetimeTimeSent] = static_cast<uint8_t>(sent);
}

void CTzk1000TruetimeOutputDlg::OnPortSettings()
{
    // Checked here is a port code, so it is compared with PORT_ETHERNET; RS232 and USB both lead
    // to the line editor.
    const auto port = m_port.Checked();
    if (!port) {
        RefuseNoOutputType(this, "No output type selected. Please select RS232, USB, or ethernet.");
        return;
    }
    if (*port == PORT_ETHERNET) {
        // Compared after the editor closes, so that m_destinationEdited is set only by a real
        // change and OnOK then runs its check.
        const Cfg1Bytes before = m_cfg1;
        EditEthernetDestination(this, m_cfg1, kTruetimeEthernet, ETHERNET_TRUETIME);
        m_destinationEdited = m_destinationEdited || m_cfg1 != before;
    } else {
        // `parity` is left at its default, true, so a parity chosen there is kept.
        EditSerialLine(this, m_cfg1, kTruetimeLine);
    }
}

std::optional<uikit::WrittenBytes> CTzk1000TruetimeOutputDlg::BytesWritten() const
{
    // Each control here writes a single byte. The line format and the Ethernet destination are not
    // listed: the editors opened by OnPortSettings declare those bytes themselves.
    const auto at = [](size_t offset) { return uikit::RecordBytes{"CFG_1", offset, 1}; };
    uikit::WrittenBytes map{{IDC_ENABLE, {at(kTruetimeEnabled)}}, {IDC_LOCK_INDICATOR, {at(kTruetimeLockDisabled)}}};
    uikit::SameBytes(map, {IDC_RS232, IDC_USB, IDC_ETHERNET}, {at(kTruetimePort)});
    uikit::SameBytes(map, {IDC_UTC, IDC_LOCAL}, {at(kTruetimeTimeSent)});
    return map;
}

bool CTzk1000TruetimeOutputDlg::OnOK()
{
    // The checks read whether the output is on, its port and its Ethernet destination: they
    // run when the person acted on one of them, not over what the device holds.
    if (!uikit::Acted(m_enable) && !m_port.Acted() && !m_destinationEdited)
        return true;
    // m_cfg1 already holds the clicks, so no scratch copy is involved; after a refusal the choices
    // remain in the dialog for correction.
    if (auto refused = CheckTruetimeOutput(m_cfg1, m_family, m_deviceId)) {
        ShowRefusal(this, *refused);
        return false;
    }
    return true;
}

// ---- ASCII flow ----

CAscii_Input_Dlg::CAscii_Input_Dlg(QWidget* parent, int direction, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_working(working), m_direction(direction), m_cfg1(working.Cfg1)
{
    // OnInitDialog replaces this title and the check box text.
    setWindowTitle(QStringLiteral("ASCII Flow"));
    uikit::Form form(this);
    m_enable = form.Check(IDC_ENABLE, QStringLiteral("Enable"));
    QPushButton* settings = form.Button(IDC_PORT_SETTINGS, QStringLiteral("Port Settings"));
    form.Label(QStringLiteral("Change of settings causes reboot."));
    form.OkCancel();
    // Changes the dialog's copy only; OnOK compares it with the working settings and takes it
    // over.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) { m_cfg1[kAsciiMode] = on ? 1 : 0; });
    // No parity: the choice made there is not kept.
    connect(settings, &QPushButton::clicked, this, [this] { EditSerialLine(this, m_cfg1, kAsciiLine, false); });
}

void CAscii_Input_Dlg::OnInitDialog()
{
    setWindowTitle(QStringLiteral("ASCII Input Configuration"));
    m_enable->setText(QStringLiteral("Enable input"));
    // Exactly 1 counts as enabled. Any other mode shows unchecked and stays stored until the box
    // is clicked, which writes 1 or 0.
    m_enable->setChecked(m_working.Cfg1[kAsciiMode] == 1);
}

std::optional<uikit::WrittenBytes> CAscii_Input_Dlg::BytesWritten() const
{
    // Lists the mode byte alone; the line's bytes are declared by the Port Settings dialog while
    // it is open.
    return uikit::WrittenBytes{{IDC_ENABLE, {{"CFG_1", kAsciiMode, 1}}}};
}

bool CAscii_Input_Dlg::OnOK()
{
    // Checked only where the person switched ASCII processing: a mode the device holds
    // beside another enabled interface is not this window's to refuse.
    if (uikit::Acted(m_enable)) {
        // The new mode comes from the copy, the settings it is checked against from the working
        // CFG_1, which is still unchanged at this point.
        if (auto refused = CheckAsciiFlow(m_cfg1[kAsciiMode], m_working.Cfg1)) {
            ShowRefusal(this, *refused);
            return false;
        }
    }
    // Copies the ASCII range straight into the working settings, which is why OpenAsciiInput needs
    // no RunAndCopy. It comes after the check, so a refusal changes nothing there.
    CopyCfg1(m_cfg1, m_working.Cfg1, kAsciiFirst, kAsciiLast);
    return true;
}

// ---- the openers ----

namespace clockconfig {

namespace {

// Runs a dialog that edits its own CFG_1 copy. On IDOK only the listed ranges go back, so the
// working bytes outside them are not overwritten; any other result copies nothing. The result is
// passed on to the caller either way.
template <class Dialog>
int RunAndCopy(Dialog& dialog, CTzk1000NetAppliance& working,
               std::initializer_list<std::pair<size_t, size_t>> ranges)
{
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK) {
        for (auto [first, last] : ranges)
            CopyCfg1(dialog.Cfg1(), working.Cfg1, first, last);
    }
    return result;
}

}  // namespace

int OpenNmeaInput(const LaunchContext& c)
{
    CTzk1000NmeaInputDlg dialog(c.parent, c.working);
    return RunAndCopy(dialog, c.working, {{kNmeaInputFirst, kNmeaInputLast}});
}

// The NENA input and output openers copy back the same range, kNenaFirst to kNenaLast.
int OpenNenaInput(const LaunchContext& c)
{
    CTzk1000NenaInputDlg dialog(c.parent, c.working);
    return RunAndCopy(dialog, c.working, {{kNenaFirst, kNenaLast}});
}

// The dialog writes to c.working in its own OnOK; copying here as well would be redundant.
int OpenAsciiInput(const LaunchContext& c)
{
    CAscii_Input_Dlg dialog(c.parent, c.direction, c.working);
    return uikit::RunModal(dialog);
}

int OpenNmeaOutput(const LaunchContext& c)
{
    CTzk1000NmeaOutputDlg dialog(c.parent, c.working, c.nmeaMode);
    // The Ethernet destination has a range of its own. Without the second pair, a destination
    // edited through Port Settings would not be listed for copying.
    return RunAndCopy(dialog, c.working,
                      {{kNmeaOutputFirst, kNmeaOutputLast}, {kNmeaOutputEthernet, kNmeaOutputEthernetLast}});
}

int OpenNenaOutput(const LaunchContext& c)
{
    // The family is passed separately because the dialog takes it as its own argument; here it is
    // the one of the working settings.
    CTzk1000NenaOutputDlg dialog(c.parent, c.working, c.working.FamilyId);
    return RunAndCopy(dialog, c.working, {{kNenaFirst, kNenaLast}});
}

int OpenTruetimeOutput(const LaunchContext& c)
{
    CTzk1000TruetimeOutputDlg dialog(c.parent, c.working);
    // Two ranges again: the output's own settings and the Ethernet destination edited through Port
    // Settings.
    return RunAndCopy(dialog, c.working, {{kTruetimeFirst, kTruetimeLast}, {kTruetimeEthernet, kTruetimeEthernetLast}});
}

}  // namespace clockconfig
