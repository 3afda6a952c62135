// The dialogs of a first-platform master clock's serial time interfaces: "NMEA Client"
// and "NENA Input" (the two inputs), "NMEA Messages", "NENA Time Stamp Output" and
// "Truetime/Kinemetrics Output" (the three outputs) and "ASCII Flow". Each edits its own
// copy of CFG_1 and refuses, through the one port-sharing rule of serialports.h, to switch
// its interface on where another enabled one uses the port. Their openers (launchers.h)
// copy back the bytes each interface owns after OK; "ASCII Flow" writes the working copy
// itself. Nothing is sent from here: the configuration dialog's Apply writes CFG_1.
//
// Clicks store at once into the copy and refill the controls from it, so the stored bytes
// decide what is shown (a baud rate outside the choices shows no radio, and stays).
#pragma once

#include <array>
#include <cstdint>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "trawlmark/serialtime/serialports.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace uikit {
class Form;
}  // namespace uikit

namespace clockconfig {

// Where one input dialog's controls and fields are.
struct SerialInputLayout {
    const char* title;
    int enableId;
    const char* enableText;
    std::array<int, 7> baudIds;  // 4800, 9600, 14400, 19200, 38400, 57600, 115200
    int data7, data8, stop1, stop2, parityNone, parityOdd, parityEven, portRs232, portUsb;
    int timeoutId, maxChangeId;
    SerialInterface which;
    size_t lineAt, portAt, timeoutAt, maxChangeAt;
};

// The two inputs: the same controls on their own fields.
class SerialInputDlg : public uikit::Dialog {
    Q_OBJECT
public:
    SerialInputDlg(QWidget* parent, const CTzk1000NetAppliance& working, const SerialInputLayout& layout);

    const Cfg1Bytes& Cfg1() const { return m_cfg1; }

    // The box its enable flag, each group of radios its byte(s) of the line or the port.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Refill();
    void SetEnabled(bool on);

    const SerialInputLayout& m_layout;
    Cfg1Bytes m_cfg1;
    uint32_t m_family;
    uint32_t m_deviceId;
    QCheckBox* m_enable = nullptr;
    RadioSet m_baud, m_data, m_stop, m_parity, m_port;
    QLineEdit* m_timeout = nullptr;
    QLineEdit* m_maxChange = nullptr;
};

// The NMEA and NENA outputs: a copy of CFG_1, the five output port radios and "Port
// Settings" for the chosen port's line or Ethernet destination.
class SerialOutputDlg : public uikit::Dialog {
    Q_OBJECT
public:
    struct Fields {
        SerialInterface which;
        size_t portAt, lineAt, ethernetAt;
        uint8_t ethernetKind;
    };
    SerialOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint32_t family, const Fields& fields);

    const Cfg1Bytes& Cfg1() const { return m_cfg1; }
    void OnPortSettings();

    // The port radios the port byte, and each output's own controls their bytes.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    // OK: Store, then the output's checks while it is on, where the person acted on a
    // field they read (what turns the output on, its port, its Ethernet destination).
    bool OnOK() override;
    // The controls into the copy.
    virtual void Store() = 0;
    // Whether the person acted on what turns the output on (sentences, formats).
    virtual bool OutputActed() const = 0;
    // The bytes of CFG_1 the output's own controls write.
    virtual void AddOutputBytes(uikit::WrittenBytes& map) const = 0;

    // The radios (RS232, USB, Ethernet, RS422, RS232 + RS422) as the device has them.
    void AddPortRadios(uikit::Form& form, const std::array<int, 5>& ids);
    void ShowStoredPort();
    // The checked radio's port code into the copy (unchanged when none is checked).
    void StorePort();

    Cfg1Bytes m_cfg1;
    uint32_t m_family;
    uint32_t m_deviceId;
    OutputRadioCaps m_caps;
    RadioSet m_port;

private:
    Fields m_fields;
    std::array<int, 5> m_portIds{};
    bool m_destinationEdited = false;  // "Ethernet Settings" changed the destination
};

}  // namespace clockconfig

class CTzk1000NmeaInputDlg : public clockconfig::SerialInputDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 197,
        IDC_BAUD_4800 = 1206, IDC_BAUD_9600 = 1458, IDC_BAUD_14400 = 1459, IDC_BAUD_19200 = 1460,
        IDC_BAUD_38400 = 1461, IDC_BAUD_57600 = 1462, IDC_BAUD_115200 = 1491,
        IDC_USB = 1258, IDC_TIMEOUT = 1424, IDC_ENABLE = 1456, IDC_MAX_CHANGE = 1464,
        IDC_DATA_7 = 1468, IDC_DATA_8 = 1469, IDC_STOP_1 = 1471, IDC_STOP_2 = 1472,
        IDC_PARITY_NONE = 1474, IDC_PARITY_EVEN = 1475, IDC_PARITY_ODD = 1476, IDC_RS232 = 1490,
    };
    CTzk1000NmeaInputDlg(QWidget* parent, const CTzk1000NetAppliance& working);
};

class CTzk1000NenaInputDlg : public clockconfig::SerialInputDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 211,
        IDC_ENABLE = 1600, IDC_RS232 = 1601, IDC_USB = 1602,
        IDC_BAUD_4800 = 1603, IDC_BAUD_9600 = 1604, IDC_BAUD_14400 = 1605, IDC_BAUD_19200 = 1606,
        IDC_BAUD_38400 = 1607, IDC_BAUD_57600 = 1608, IDC_BAUD_115200 = 1609,
        IDC_DATA_7 = 1610, IDC_DATA_8 = 1611, IDC_STOP_1 = 1612, IDC_STOP_2 = 1613,
        IDC_PARITY_NONE = 1614, IDC_PARITY_EVEN = 1615, IDC_PARITY_ODD = 1616,
        IDC_TIMEOUT = 1617, IDC_MAX_CHANGE = 1618,
    };
    CTzk1000NenaInputDlg(QWidget* parent, const CTzk1000NetAppliance& working);
};

class CTzk1000NmeaOutputDlg : public clockconfig::SerialOutputDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 194,
        IDC_ETHERNET = 1205, IDC_GSV = 1258, IDC_GLL = 1328, IDC_GGA = 1331, IDC_GSA = 1417,
        IDC_RMC = 1439, IDC_VTG = 1440, IDC_PORT_SETTINGS = 1441, IDC_ZDA = 1442, IDC_RMC_5X = 1444,
        IDC_RS232 = 1488, IDC_USB = 1489, IDC_RS422 = 1490, IDC_RS232_RS422 = 1491, IDC_USB_NOTE = 1975,
    };
    // `mode` from the opener: 2 hides GLL; on devices of the current id scheme GLL is
    // used only with 1.
    CTzk1000NmeaOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint8_t mode);

protected:
    void OnInitDialog() override;
    void Store() override;
    bool OutputActed() const override;
    // Each sentence box the sentence bits (RMC also the 5x flag it clears), the 5x box its flag.
    void AddOutputBytes(uikit::WrittenBytes& map) const override;

private:
    void Refill();
    bool RmcFiveShown() const;

    uint8_t m_mode;
    bool m_currentIds;
    bool m_rmcFiveFirmware;  // newer platform or firmware 3.3
    std::array<QCheckBox*, 7> m_sentences{};
    QCheckBox* m_rmcFive = nullptr;
    QLabel* m_usbNote = nullptr;
};

class CTzk1000NenaOutputDlg : public clockconfig::SerialOutputDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 209,
        IDC_USB = 1166, IDC_ETHERNET = 1167, IDC_RS422 = 1206, IDC_RS232_RS422 = 1207, IDC_PORT_SETTINGS = 1441,
        IDC_FORMAT_0 = 1583, IDC_FORMAT_1 = 1584, IDC_RS232 = 1585, IDC_LOCK_INDICATOR = 1586, IDC_FORMAT_8 = 1587,
    };
    CTzk1000NenaOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working, uint32_t family);

protected:
    void OnInitDialog() override;
    void Store() override;
    bool OutputActed() const override;
    // The format boxes (one at most: a click clears the others) the low byte of the word,
    // the lock indicator its bit in the high byte.
    void AddOutputBytes(uikit::WrittenBytes& map) const override;

private:
    void Refill();

    std::array<QCheckBox*, 3> m_formats{};
    QCheckBox* m_lockIndicator = nullptr;
};

class CTzk1000TruetimeOutputDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 199,
        IDC_UTC = 1205, IDC_LOCAL = 1529, IDC_ENABLE = 1495, IDC_RS232 = 1496, IDC_USB = 1497,
        IDC_PORT_SETTINGS = 1498, IDC_LOCK_INDICATOR = 1499, IDC_ETHERNET = 1561, IDC_TIME_OUTPUT = 1710,
    };
    CTzk1000TruetimeOutputDlg(QWidget* parent, const CTzk1000NetAppliance& working);

    const clockconfig::Cfg1Bytes& Cfg1() const { return m_cfg1; }
    void OnPortSettings();

    // Each box and each group of radios its byte of CFG_1.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Refresh();
    void Store();

    clockconfig::Cfg1Bytes m_cfg1;
    uint32_t m_family;
    uint32_t m_deviceId;
    bool m_timeOutput;  // firmware 3.1: UTC or local time
    QCheckBox* m_enable = nullptr;
    QCheckBox* m_lockIndicator = nullptr;
    QWidget* m_timeGroup = nullptr;
    clockconfig::RadioSet m_time, m_port;
    bool m_destinationEdited = false;  // "Ethernet Settings" changed the destination
};

class CAscii_Input_Dlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 292, IDC_ENABLE = 1972, IDC_PORT_SETTINGS = 1973 };
    // `direction`: 1 input (the only one the input control opens).
    CAscii_Input_Dlg(QWidget* parent, int direction, CTzk1000NetAppliance& working);

    // The box the ASCII mode byte of CFG_1.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CTzk1000NetAppliance& m_working;
    int m_direction;
    clockconfig::Cfg1Bytes m_cfg1;  // bytes 194-203 are the dialog's
    QCheckBox* m_enable = nullptr;
};

namespace clockconfig {

// The openers (launchers.h). Input Control: "NMEA Client" (CFG_1 125-144 back), "NENA
// Client" (76-107), "ASCII / SNMP Capture" (the dialog writes 194-203). Output Control:
// "NMEA" (108-124, 164-170), "NENA" (76-107), "Truetime/Kinemetrics" (152-163, 171-177
// into the scratch copy the output control checks).
int OpenNmeaInput(const LaunchContext& context);
int OpenNenaInput(const LaunchContext& context);
int OpenAsciiInput(const LaunchContext& context);
int OpenNmeaOutput(const LaunchContext& context);
int OpenNenaOutput(const LaunchContext& context);
int OpenTruetimeOutput(const LaunchContext& context);

}  // namespace clockconfig
