// The two small dialogs the serial time interfaces share: "Port Settings"
// (CSerialPortSettings), the line format of one serial port on its own copy of the 8-byte
// record, and "Ethernet Settings" (CTZK1000Ethernet_IO_Dlg), the Ethernet destination of
// a serial time message. Both edit their own copy; the opener takes it back after OK.
// Neither sends anything. Also the radio groups these dialogs build on: the stored value
// decides which radio is checked, so a value outside the choices shows none.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "trawlmark/serialtime/serialports.h"
#include "uikit/dialog.h"

class IPv4AddressEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace clockconfig {

// Radio buttons that each stand for a value; a click checks only the clicked one and
// calls `onPick` with its value.
class RadioSet {
public:
    void Add(QRadioButton* button, int value);
    // Checks the button of `value` (none when no button has it) without firing a handler.
    void Show(std::optional<int> value);
    std::optional<int> Checked() const;
    QRadioButton* Button(int value) const;
    // Whether the person clicked any of the buttons (uikit/acted.h).
    bool Acted() const;
    std::function<void(int)> onPick;

private:
    std::vector<std::pair<QRadioButton*, int>> m_buttons;
};

}  // namespace clockconfig

class CSerialPortSettings : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 193,
        IDC_4800 = 1436, IDC_9600 = 1258, IDC_19200 = 1331, IDC_38400 = 1328, IDC_57600 = 1417, IDC_115200 = 1492,
        IDC_PARITY_NONE = 1429, IDC_PARITY_ODD = 1430, IDC_PARITY_EVEN = 1431,
        IDC_DATA_7 = 1432, IDC_DATA_8 = 1433,
        IDC_STOP_1 = 1434, IDC_STOP_2 = 1435,
    };

    CSerialPortSettings(QWidget* parent, const clockconfig::PortSettingsRecord& record);

    const clockconfig::PortSettingsRecord& Record() const { return m_record; }
    // After OK: the choices of the groups the person clicked; the others hold nothing.
    const clockconfig::PortSettingsTicks& Chosen() const { return m_chosen; }

    // Where in CFG_1 its opener writes the line the dialog edits (`parity`: whether it
    // keeps the parity); the dialog then declares the bytes each group writes there.
    void WritesLineAt(size_t at, bool parity)
    {
        m_lineAt = at;
        m_parityKept = parity;
    }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::optional<size_t> m_lineAt;
    bool m_parityKept = true;
    clockconfig::PortSettingsRecord m_record;
    clockconfig::PortSettingsTicks m_chosen;
    clockconfig::RadioSet m_baud, m_parity, m_data, m_stop;
};

class CTZK1000Ethernet_IO_Dlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 205,
        IDC_NO = 1258,
        IDC_PORT = 1557,
        IDC_ADDRESS = 1558,
        IDC_YES = 1559,
        IDC_HELP_TEXT = 1560,
    };

    CTZK1000Ethernet_IO_Dlg(QWidget* parent, const clockconfig::EthernetDestination& destination);

    const clockconfig::EthernetDestination& Destination() const { return m_destination; }

    // Where in CFG_1 its opener writes the destination (address, port, identifier); the
    // dialog then declares the bytes each control writes there.
    void WritesDestinationAt(size_t at) { m_destinationAt = at; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::optional<size_t> m_destinationAt;
    clockconfig::EthernetDestination m_destination;
    QLabel* m_help = nullptr;
    IPv4AddressEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QRadioButton* m_yes = nullptr;
    QRadioButton* m_no = nullptr;
};

namespace clockconfig {

// "Port Settings" of a dialog on its copy of CFG_1: the line at `at` through
// CSerialPortSettings (without `parity` the line has none), taken back on OK.
void EditSerialLine(QWidget* parent, Cfg1Bytes& cfg1, size_t at, bool parity = true);
// "Port Settings" with Ethernet chosen: the destination at `at` through
// CTZK1000Ethernet_IO_Dlg for message `kind`, taken back on OK.
void EditEthernetDestination(QWidget* parent, Cfg1Bytes& cfg1, size_t at, uint8_t kind);

}  // namespace clockconfig
