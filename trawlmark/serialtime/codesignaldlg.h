// The code-signal (DY-5) dialogs of a master clock: "DY-5 Repeater Source Configuration"
// (CTzkDY5Repeater), the multicast source a generator repeats, on a copy of CFG_0 bytes
// 414-437 that its opener takes back after OK; and the serial selection (CDY5SerialSelect),
// which switches the code-signal serial port to input or output and picks its baud rate,
// writing CFG_1 byte 193 and TC_GEN byte 64 of the working copy itself on OK. Both bytes
// make the device reset when Apply writes them. Nothing is sent from here.
#pragma once

#include <optional>

#include "trawlmark/serialtime/codesignal.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class IPv4AddressEdit;
class QCheckBox;
class QLabel;
class QLineEdit;

class CTzkDY5Repeater : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 219,
        IDC_DEVICE_ID = 1059, IDC_TIMEOUT = 1338, IDC_ENCRYPTED = 1720, IDC_PORT = 1846,
        IDC_ADDRESS = 1941, IDC_ENABLED = 1942, IDC_STANDARD = 1943,
    };

    CTzkDY5Repeater(QWidget* parent, const clockconfig::RepeaterArea& area);

    const clockconfig::RepeaterArea& Area() const { return m_area; }

    // Each control its bytes of the repeater area in CFG_0; the encrypted radio and the
    // device id write the kind and the id together.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void EnableControls();

    clockconfig::RepeaterArea m_area;
    QCheckBox* m_enabled = nullptr;
    IPv4AddressEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_timeout = nullptr;
    QLineEdit* m_deviceId = nullptr;
    clockconfig::RadioSet m_kind;
};

class CDY5SerialSelect : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 290,
        IDC_ENABLE = 1963, IDC_4800 = 1964, IDC_9600 = 1965, IDC_19200 = 1966, IDC_38400 = 1967, IDC_NOTE = 1968,
    };

    // `direction`: non-zero input, zero output.
    CDY5SerialSelect(QWidget* parent, int direction, CTzk1000NetAppliance& working);

    // The box the direction (CFG_1) and the baud code (TC_GEN), which it clears when it
    // switches the direction off; the radios the baud code.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CTzk1000NetAppliance& m_working;
    uint8_t m_directionCode;
    QCheckBox* m_enable = nullptr;
    QLabel* m_note = nullptr;
    clockconfig::RadioSet m_baud;
};

namespace clockconfig {

// Input Control's "DY-5 Repeater" (CFG_0 414-437 back on OK) and "DY-5 Serial Input",
// Output Control's "DY-5 Serial Output" (the dialog writes the working copy).
int OpenDy5Repeater(const LaunchContext& context);
int OpenDy5SerialSelect(const LaunchContext& context);

}  // namespace clockconfig
