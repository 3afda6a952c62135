/*
 * Runs the two modal dialogs that edit a serial line's format and an Ethernet destination inside a
 * caller's CFG_1 bytes. EditSerialLine and EditEthernetDestination read a record from the bytes at
 * an offset, tell the dialog that offset, run it, and write back only when it ends with IDOK.
 * Within a dialog the constructor builds the controls, OnInitDialog fills them from the record,
 * and OnOK turns them back into values. RadioSet serves the serial dialog's groups and keeps what
 * is shown apart from what was clicked, so an untouched group yields no value to write.
 */
#include "trawlmark/serialtime/portsettingsdlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace clockconfig {

// The click handler captures `this`, so a RadioSet must stay at its address for as long as its
// buttons can be clicked; the dialogs hold theirs as members.
void RadioSet::Add(QRadioButton* button, int value)
{
    // Qt's own exclusivity would not let the checked button of a group be unchecked, and Show
    // needs to leave a group with none checked. Show does the excluding instead.
    button->setAutoExclusive(false);
    m_buttons.emplace_back(button, value);
    // Show runs before onPick, so a handler that calls Checked already sees the new value.
    // Clicking the checked button again would toggle it off; Show checks it again.
    QObject::connect(button, &QRadioButton::clicked, button, [this, value] {
        Show(value);
        if (onPick)
            onPick(value);
    });
}

void RadioSet::Show(std::optional<int> value)
{
    for (auto& [button, v] : m_buttons) {
        // setChecked emits toggled when the state changes; blocking keeps a refill from looking
        // like input.
        QSignalBlocker block(button);
        // An empty value or one without a button unchecks the whole group: with buttons 7 and 8,
        // Show(5) leaves both off, and Checked then returns nothing.
        button->setChecked(value && *value == v);
    }
}

std::optional<int> RadioSet::Checked() const
{
    for (const auto& [button, v] : m_buttons) {
        if (button->isChecked())
            return v;
    }
    return std::nullopt;
}

// Null when no button was added for the value, so callers that use the result directly must ask
// for a value they added.
QRadioButton* RadioSet::Button(int value) const
{
    for (const auto& [button, v] : m_buttons) {
        if (v == value)
            return button;
    }
    return nullptr;
}

bool RadioSet::Acted() const
{
    for (const auto& [button, v] : m_buttons)
        if (uikit::Acted(button))
            return true;
    return false;
}

}  // namespace clockconfig

namespace {

// RadioSet deals in int while the records use narrower or unsigned types; AsInt and As convert
// between them and pass an empty optional through as empty.
template <class T>
std::optional<int> AsInt(const std::optional<T>& v)
{
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

template <class T>
std::optional<T> As(const std::optional<int>& v)
{
    return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
}

}  // namespace

CSerialPortSettings::CSerialPortSettings(QWidget* parent, const PortSettingsRecord& record)
    : uikit::Dialog(parent), m_record(record)
{
    setWindowTitle(QStringLiteral("Port Settings"));
    uikit::Form form(this);
    {
        uikit::Form g = form.Group(QStringLiteral("Baud Rate"));
        const std::pair<int, uint32_t> rates[] = {{IDC_4800, 4800},   {IDC_9600, 9600},   {IDC_19200, 19200},
                                                  {IDC_38400, 38400}, {IDC_57600, 57600}, {IDC_115200, 115200}};
        // The rate itself is the radio's value, so what Checked returns can be stored without a
        // lookup table.
        for (auto [id, rate] : rates)
            m_baud.Add(g.Radio(id, QString::number(rate)), static_cast<int>(rate));
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Parity"));
        m_parity.Add(g.Radio(IDC_PARITY_NONE, QStringLiteral("None")), 0);
        m_parity.Add(g.Radio(IDC_PARITY_ODD, QStringLiteral("Odd")), 1);
        m_parity.Add(g.Radio(IDC_PARITY_EVEN, QStringLiteral("Even")), 2);
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Number of Data Bits"));
        m_data.Add(g.Radio(IDC_DATA_7, QStringLiteral("7")), 7);
        m_data.Add(g.Radio(IDC_DATA_8, QStringLiteral("8")), 8);
    }
    {
        uikit::Form g = form.Group(QStringLiteral("Number of Stop Bits"));
        m_stop.Add(g.Radio(IDC_STOP_1, QStringLiteral("1")), 1);
        m_stop.Add(g.Radio(IDC_STOP_2, QStringLiteral("2")), 2);
    }
    form.OkCancel();
}

void CSerialPortSettings::OnInitDialog()
{
    // A field without a value here leaves its group with no button checked.
    const PortSettingsTicks ticks = TicksOf(m_record);
    m_baud.Show(AsInt(ticks.baud));
    m_parity.Show(AsInt(ticks.parity));
    m_data.Show(AsInt(ticks.dataBits));
    m_stop.Show(AsInt(ticks.stopBits));
}

std::optional<uikit::WrittenBytes> CSerialPortSettings::BytesWritten() const
{
    // Until WritesLineAt has been called the position is unknown, and nothing is declared.
    if (!m_lineAt)
        return std::nullopt;
    const size_t at = *m_lineAt;
    uikit::WrittenBytes map;
    // All buttons of a group write the same field. With `at` = 100 the baud rate takes bytes 100
    // to 103, data bits 104, stop bits 105 and parity 106.
    uikit::SameBytes(map, {IDC_4800, IDC_9600, IDC_19200, IDC_38400, IDC_57600, IDC_115200}, {{"CFG_1", at, 4}});
    uikit::SameBytes(map, {IDC_DATA_7, IDC_DATA_8}, {{"CFG_1", at + 4, 1}});
    uikit::SameBytes(map, {IDC_STOP_1, IDC_STOP_2}, {{"CFG_1", at + 5, 1}});
    // A line opened without parity does not declare the parity byte, since its opener does not
    // keep that choice.
    if (m_parityKept)
        uikit::SameBytes(map, {IDC_PARITY_NONE, IDC_PARITY_ODD, IDC_PARITY_EVEN}, {{"CFG_1", at + 6, 1}});
    return map;
}

bool CSerialPortSettings::OnOK()
{
    // A group nobody clicked shows what the record holds, or nothing: it stays as it is.
    const auto chosen = [](const RadioSet& set) { return set.Acted() ? set.Checked() : std::nullopt; };
    m_chosen.baud = As<uint32_t>(chosen(m_baud));
    m_chosen.parity = As<uint8_t>(chosen(m_parity));
    m_chosen.dataBits = As<uint8_t>(chosen(m_data));
    m_chosen.stopBits = As<uint8_t>(chosen(m_stop));
    // Record gives the settled whole, Chosen just the clicked groups; EditSerialLine writes from
    // Chosen.
    m_record = SettleTicks(m_record, m_chosen);
    return true;
}

CTZK1000Ethernet_IO_Dlg::CTZK1000Ethernet_IO_Dlg(QWidget* parent, const EthernetDestination& destination)
    : uikit::Dialog(parent), m_destination(destination)
{
    setWindowTitle(QStringLiteral("Ethernet Settings"));
    uikit::Form form(this);
    m_address = form.Field(QStringLiteral("IP Address:")).Add(new IPv4AddressEdit(this), IDC_ADDRESS);
    m_port = form.Field(QStringLiteral("Port:")).Edit(IDC_PORT, 31);
    {
        uikit::Form g = form.Group(QStringLiteral("Extra Identifier"));
        m_yes = g.Radio(IDC_YES, QStringLiteral("Yes"));
        m_no = g.Radio(IDC_NO, QStringLiteral("No"));
    }
    m_help = form.Label(QString(), IDC_HELP_TEXT);
    m_help->setWordWrap(true);
    form.OkCancel();
}

void CTZK1000Ethernet_IO_Dlg::OnInitDialog()
{
    m_help->setText(QString::fromLatin1(EthernetHelpText(m_destination.kind)));
    // The edit takes the address in network order while the record holds it dotted; OnOK converts
    // the other way.
    m_address->SetAddress(trawlmark::NetworkOrderFromDotted(m_destination.address));
    m_port->setText(QString::number(m_destination.port));
    (m_destination.identifier != 0 ? m_yes : m_no)->setChecked(true);
}

std::optional<uikit::WrittenBytes> CTZK1000Ethernet_IO_Dlg::BytesWritten() const
{
    if (!m_destinationAt)
        return std::nullopt;
    const size_t at = *m_destinationAt;
    // With `at` = 200 the address takes bytes 200 to 203, the port 204 and 205, and the identifier
    // 206, which the Yes and No buttons share.
    uikit::WrittenBytes map{{IDC_ADDRESS, {{"CFG_1", at, 4}}}, {IDC_PORT, {{"CFG_1", at + 4, 2}}}};
    uikit::SameBytes(map, {IDC_YES, IDC_NO}, {{"CFG_1", at + 6, 1}});
    return map;
}

bool CTZK1000Ethernet_IO_Dlg::OnOK()
{
    const EthernetActs acted{uikit::Acted(m_address), uikit::Acted(m_port), uikit::Acted(m_yes) || uikit::Acted(m_no)};
    // The range test runs just for an address the person touched, so a stored one does not block
    // OK.
    if (acted.address &&
        m_address->RefuseOutOfRange(this, QStringLiteral("IP Address"), QStringLiteral("Ethernet Configuration problem")))
        return false;
    // The check fills a scratch copy, so a refusal leaves m_destination as it was.
    EthernetDestination scratch = m_destination;
    if (auto refused = CheckEthernetDestination(EnteredText(m_port->text()),
                                                trawlmark::DottedFromNetworkOrder(m_address->Address()),
                                                m_yes->isChecked(), acted, scratch)) {
        // A box of its own, owned by no window.
        ShowRefusal(nullptr, *refused);
        return false;
    }
    m_destination = scratch;
    return true;
}

namespace clockconfig {

void EditSerialLine(QWidget* parent, Cfg1Bytes& cfg1, size_t at, bool parity)
{
    // Only what the person chose is written: what the device holds and the dialog cannot
    // show (a baud rate of its own, a parity code shown as none) stays until its group is
    // clicked, even on the button it showed.
    CSerialPortSettings dialog(parent, LineToRecord(cfg1, at, parity));
    // Must come before RunModal, so that BytesWritten has an offset while the dialog is open.
    dialog.WritesLineAt(at, parity);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        TicksToLine(dialog.Chosen(), cfg1, at, parity);
}

void EditEthernetDestination(QWidget* parent, Cfg1Bytes& cfg1, size_t at, uint8_t kind)
{
    // The dialog gets a record made from the bytes, not cfg1 itself; any result other than IDOK
    // leaves cfg1 untouched.
    CTZK1000Ethernet_IO_Dlg dialog(parent, EthernetOf(cfg1, at, kind));
    dialog.WritesDestinationAt(at);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        StoreEthernet(dialog.Destination(), cfg1, at);
}

}  // namespace clockconfig
