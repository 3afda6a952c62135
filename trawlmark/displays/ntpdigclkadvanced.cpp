/*
 * Loads controls from the bytes of a clock object held by reference when a dialog opens, and puts
 * the entries back into the same bytes on OK. The Telnet and timing dialogs check their numbers
 * before the first byte is changed, so a refused entry leaves the object as it was. The serial
 * dialog shows two ports through one set of controls and also stores when the port is switched, so
 * the object can be altered even if the dialog is cancelled afterwards. The caller therefore has
 * to pass an object it can throw away.
 */
#include "trawlmark/displays/ntpdigclkadvanced.h"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace {

// Both the limit ReadU16 tests against and the upper end of the range its message names, so the
// two agree.
constexpr uint32_t kU16Max = 0xFFFF;

// CFG_2: where each port's settings stand.
struct PortFields {
    // Offsets into Sequence2. The baud rate takes two bytes, low byte first, and the other three
    // take one byte each.
    size_t baud, data, stop, parity;
};
// Indexed by the port's position in the combo box, 0 for RS232 and 1 for RS485. The second row is
// the first moved on by 6; offset 5 between them belongs to neither port.
constexpr PortFields kPortFields[2] = {{0, 2, 3, 4}, {6, 8, 9, 10}};
// One flag for both ports, stored inverted: 0 ticks the box and any other value shows it unticked.
constexpr size_t kCfg2AttachedOff = 5;
// A value's position in this and the next three tables is also the position of its radio in
// m_baud, m_data, m_stop and m_parity. Table and radio array have to be reordered together.
constexpr uint16_t kBaudRates[7] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
constexpr uint8_t kDataBits[2] = {8, 7};
constexpr uint8_t kStopBits[2] = {1, 2};
constexpr uint8_t kParities[3] = {0, 1, 2};

// CFG_1 fields of CNtpDigClkSet, in the order they are checked.
struct TimingField {
    int id;
    const char* label;
    size_t at;
};
// The constructor lays out the rows in this order too. Each offset is the first of two bytes in
// Sequence1.
constexpr TimingField kTimingFields[] = {
    {CNtpDigClkSet::IDC_REQUEST_TIMEOUT, "Request timeout (milliseconds)", 3},
    {CNtpDigClkSet::IDC_QUERY_INTERVAL, "Query interval (seconds)", 5},
    {CNtpDigClkSet::IDC_RETRANSMIT, "Re-transmit request interval (milliseconds)", 7},
    {CNtpDigClkSet::IDC_RETRIES, "Request retry maximum attempts", 9},
    {CNtpDigClkSet::IDC_RECONNECT_DELAY, "Delay between server re-connection attempts (milliseconds)", 11},
    {CNtpDigClkSet::IDC_ATTEMPTS, "Connection attempts before giving up/switching servers", 13},
    {CNtpDigClkSet::IDC_MAX_CHANGE, "Maximum acceptable time change (in seconds, 0=all accept)", 19},
};

// The validator lets only digits in but accepts an empty text and numbers beyond 16 bits, so
// ReadU16 still has to check on OK.
QLineEdit* DigitsEdit(uikit::Form& form, int id)
{
    QLineEdit* edit = form.Edit(id, 10);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// The 16-bit number in `edit`, or nothing after the "Invalid Entry" box (the focus goes
// to the edit).
std::optional<uint16_t> ReadU16(QWidget* owner, QLineEdit* edit)
{
    // The limit is tested on the 32-bit value, before the cast: 65536 would otherwise become 0 and
    // pass as a valid entry.
    const std::optional<uint32_t> value = displays::ReadWholeNumber(edit->text().toStdString());
    if (value && *value <= kU16Max)
        return static_cast<uint16_t>(*value);
    uikit::MessageBox(owner, QString::fromStdString(displays::RangeMessage(0, kU16Max)),
                      QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    edit->setFocus();
    edit->selectAll();
    return std::nullopt;
}

// Ticks the radio at `index` (none for -1) and unticks the others.
template <size_t N>
void TickOnly(const std::array<QRadioButton*, N>& radios, int index)
{
    for (size_t i = 0; i < N; ++i) {
        // Qt keeps the ticked radio of an auto-exclusive group ticked when code tries to untick
        // it. With exclusivity left on, index -1 would leave the other port's radio ticked and
        // StorePort would write its value.
        radios[i]->setAutoExclusive(false);
        radios[i]->setChecked(static_cast<int>(i) == index);
        radios[i]->setAutoExclusive(true);
    }
}

// Position of `value` in the table, or -1: 9600 gives 3 in kBaudRates, while 14400 gives -1 and so
// ticks no radio.
template <size_t N, class T>
int IndexOf(const T (&values)[N], unsigned value)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return -1;
}

// The reverse of TickOnly. On -1 StorePort leaves the bytes alone, so a value that no radio stands
// for survives OK.
template <size_t N>
int Ticked(const std::array<QRadioButton*, N>& radios)
{
    for (size_t i = 0; i < N; ++i)
        if (radios[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// ---- CNtpDigClkDlg1 ----

CNtpDigClkDlg1::CNtpDigClkDlg1(QWidget* parent, CNtpDigClock& working) : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("NTP Clock - Advanced Configuration"));
    uikit::Form form(this);
    m_allow = form.Check(IDC_ALLOW_TELNET, QStringLiteral("Allow Telnet configuration"));
    uikit::Form port = form.Field(QStringLiteral("Telnet port:"));
    m_port = DigitsEdit(port, IDC_TELNET_PORT);
    form.OkCancel();
    // The clicked signal does not come from setChecked, which is why OnInitDialog sets the enabled
    // state itself.
    connect(m_allow, &QCheckBox::clicked, this, [this] { m_port->setEnabled(m_allow->isChecked()); });
}

void CNtpDigClkDlg1::OnInitDialog()
{
    m_allow->setChecked(m_working.Sequence1[displays::kCfg1Telnet] != 0);
    m_port->setText(QString::number(corva::le16(m_working.Sequence1, displays::kCfg1TelnetPort)));
    m_port->setEnabled(m_allow->isChecked());
}

std::optional<uikit::WrittenBytes> CNtpDigClkDlg1::BytesWritten() const
{
    return uikit::WrittenBytes{{IDC_ALLOW_TELNET, {{"SEQ_1", displays::kCfg1Telnet, 1}}},
                               {IDC_TELNET_PORT, {{"SEQ_1", displays::kCfg1TelnetPort, 2}}}};
}

bool CNtpDigClkDlg1::OnOK()
{
    // Read first because only the port can be refused; nothing is stored before that. A port edit
    // disabled by the box is read and stored as well, so switching Telnet off keeps the number.
    const std::optional<uint16_t> port = ReadU16(this, m_port);
    if (!port)
        return false;
    // A byte the box cannot show (other than 0 and 1) stays until the box is clicked.
    if (uikit::Acted(m_allow))
        m_working.Sequence1[displays::kCfg1Telnet] = m_allow->isChecked() ? 1 : 0;
    corva::setLe16(m_working.Sequence1, displays::kCfg1TelnetPort, *port);
    return true;
}

// ---- CNtpDigClkDlg3 ----

CNtpDigClkDlg3::CNtpDigClkDlg3(QWidget* parent, CNtpDigClock& working) : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("Serial devices' settings"));
    uikit::Form form(this);
    m_port = form.Field(QStringLiteral("Port:")).Combo(IDC_PORT);
    m_port->addItems({QStringLiteral("RS232"), QStringLiteral("RS485")});
    {
        uikit::Form baud = form.GroupRow(QStringLiteral("Baud rate"));
        // Listed in the order of kBaudRates. The ids do not rise with the rate: 1064 is 9600 and
        // 1065 is 2400.
        const int ids[7] = {IDC_BAUD_1200,  IDC_BAUD_2400,  IDC_BAUD_4800, IDC_BAUD_9600,
                            IDC_BAUD_19200, IDC_BAUD_38400, IDC_BAUD_57600};
        for (size_t i = 0; i < m_baud.size(); ++i)
            m_baud[i] = baud.Radio(ids[i], QString::number(kBaudRates[i]));
    }
    {
        uikit::Form row = form.Row();
        uikit::Form bits = row.Group(QStringLiteral("Data bits"));
        m_data = {bits.Radio(IDC_DATA_8, QStringLiteral("8")), bits.Radio(IDC_DATA_7, QStringLiteral("7"))};
        uikit::Form stop = row.Group(QStringLiteral("Stop bits"));
        m_stop = {stop.Radio(IDC_STOP_1, QStringLiteral("1")), stop.Radio(IDC_STOP_2, QStringLiteral("2"))};
        uikit::Form parity = row.Group(QStringLiteral("Parity"));
        m_parity = {parity.Radio(IDC_PARITY_NONE, QStringLiteral("None")),
                    parity.Radio(IDC_PARITY_ODD, QStringLiteral("Odd")),
                    parity.Radio(IDC_PARITY_EVEN, QStringLiteral("Even"))};
    }
    m_attached = form.Check(IDC_ATTACHED, QStringLiteral("RS232 Attached Devices"));
    form.Label(QStringLiteral("Note: This will disable the serial terminal port"));
    form.OkCancel();
    // The activated signal follows a choice by the user, not setCurrentIndex, so OnInitDialog does
    // not set off a store.
    connect(m_port, &QComboBox::activated, this, &CNtpDigClkDlg3::OnPortChosen);
}

void CNtpDigClkDlg3::OnInitDialog()
{
    m_port->setCurrentIndex(kRs232);
    m_shown = kRs232;
    ShowPort(kRs232);
}

void CNtpDigClkDlg3::ShowPort(int port)
{
    const PortFields& f = kPortFields[port];
    const auto& c2 = m_working.Sequence2;
    // Shared by both ports. StorePort has already saved a changed box when the other port is
    // shown, so the tick survives the switch.
    m_attached->setChecked(c2[kCfg2AttachedOff] == 0);
    TickOnly(m_baud, IndexOf(kBaudRates, corva::le16(c2, f.baud)));
    TickOnly(m_data, IndexOf(kDataBits, c2[f.data]));
    TickOnly(m_parity, IndexOf(kParities, c2[f.parity]));
    TickOnly(m_stop, IndexOf(kStopBits, c2[f.stop]));
}

// Stores the controls under `port`, which has to be the port they were filled for. Callers pass
// m_shown, because the combo box already stands at the new port when OnPortChosen runs.
void CNtpDigClkDlg3::StorePort(int port)
{
    const PortFields& f = kPortFields[port];
    auto& c2 = m_working.Sequence2;
    if (const int i = Ticked(m_baud); i >= 0)
        corva::setLe16(c2, f.baud, kBaudRates[i]);
    if (const int i = Ticked(m_data); i >= 0)
        c2[f.data] = kDataBits[i];
    if (const int i = Ticked(m_parity); i >= 0)
        c2[f.parity] = kParities[i];
    if (const int i = Ticked(m_stop); i >= 0)
        c2[f.stop] = kStopBits[i];
    // Without the test, a flag of 2, shown as unticked, would be rewritten as 1 by a plain OK.
    if (uikit::Acted(m_attached))
        c2[kCfg2AttachedOff] = m_attached->isChecked() ? 0 : 1;
}

void CNtpDigClkDlg3::OnPortChosen(int index)
{
    // -1 has no row in kPortFields, and choosing the port already shown leaves nothing to swap.
    if (index == m_shown || index < 0)
        return;
    // Store, switch, show: with m_shown changed first, the settings typed for one port would
    // overwrite those of the other.
    StorePort(m_shown);
    m_shown = index;
    ShowPort(index);
}

std::optional<uikit::WrittenBytes> CNtpDigClkDlg3::BytesWritten() const
{
    // The radios stand for the port shown when they were clicked, which may be either.
    const auto both = [](size_t PortFields::*field, size_t size) {
        return std::vector<uikit::RecordBytes>{{"SEQ_2", kPortFields[0].*field, size},
                                               {"SEQ_2", kPortFields[1].*field, size}};
    };
    uikit::WrittenBytes map{{IDC_ATTACHED, {{"SEQ_2", kCfg2AttachedOff, 1}}}};
    // The baud radios thus stand for two bytes at offset 0 and two at offset 6 of SEQ_2.
    uikit::SameBytes(map,
                     {IDC_BAUD_1200, IDC_BAUD_2400, IDC_BAUD_4800, IDC_BAUD_9600, IDC_BAUD_19200, IDC_BAUD_38400,
                      IDC_BAUD_57600},
                     both(&PortFields::baud, 2));
    uikit::SameBytes(map, {IDC_DATA_8, IDC_DATA_7}, both(&PortFields::data, 1));
    uikit::SameBytes(map, {IDC_STOP_1, IDC_STOP_2}, both(&PortFields::stop, 1));
    uikit::SameBytes(map, {IDC_PARITY_NONE, IDC_PARITY_ODD, IDC_PARITY_EVEN}, both(&PortFields::parity, 1));
    return map;
}

bool CNtpDigClkDlg3::OnOK()
{
    // The other port was stored when the user switched away from it, or was never shown.
    StorePort(m_shown);
    return true;
}

// ---- CNtpDigClkSet ----

CNtpDigClkSet::CNtpDigClkSet(QWidget* parent, CNtpDigClock& working) : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("Advanced Settings for WYB Clock"));
    uikit::Form form(this);
    for (const TimingField& f : kTimingFields) {
        // The broadcast timeout is for display only. It is missing from kTimingFields, so OnOK
        // neither reads nor writes it; the row is slipped in just before the last field.
        if (f.id == IDC_MAX_CHANGE) {
            uikit::Form row = form.Field(QStringLiteral("Broadcast listening timeout (seconds)"));
            row.Edit(IDC_BROADCAST_TIMEOUT)->setEnabled(false);
        }
        uikit::Form row = form.Field(QString::fromLatin1(f.label));
        DigitsEdit(row, f.id);
    }
    form.OkCancel();
}

void CNtpDigClkSet::OnInitDialog()
{
    for (const TimingField& f : kTimingFields)
        Control<QLineEdit>(f.id)->setText(QString::number(corva::le16(m_working.Sequence1, f.at)));
    Control<QLineEdit>(IDC_BROADCAST_TIMEOUT)->setText(QString::number(displays::ListenTimeout(m_working)));
}

std::optional<uikit::WrittenBytes> CNtpDigClkSet::BytesWritten() const
{
    uikit::WrittenBytes map;
    for (const TimingField& f : kTimingFields)
        map.push_back({f.id, {{"SEQ_1", f.at, 2}}});
    return map;
}

bool CNtpDigClkSet::OnOK()
{
    // Two passes: if the third number is refused, the first two must not be in the clock object
    // already.
    uint16_t values[std::size(kTimingFields)];
    for (size_t i = 0; i < std::size(kTimingFields); ++i) {
        const std::optional<uint16_t> v = ReadU16(this, Control<QLineEdit>(kTimingFields[i].id));
        if (!v)
            return false;
        values[i] = *v;
    }
    for (size_t i = 0; i < std::size(kTimingFields); ++i)
        corva::setLe16(m_working.Sequence1, kTimingFields[i].at, values[i]);
    return true;
}
