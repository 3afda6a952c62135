// The serial time interfaces of a first-platform master clock, free of widgets: NMEA input
// and output, NENA input and output and the Truetime/Kinemetrics output share the device's
// physical ports, so one interface may not be switched on while another enabled one uses
// its port. This file holds where those interfaces lie in CFG_1, the port codes, the one
// port-sharing rule every serial dialog asks, the 8-byte record of "Port Settings"
// (CSerialPortSettings) with the line settings it edits, the Ethernet destination record
// of "Ethernet Settings" (CTZK1000Ethernet_IO_Dlg) and the output port radios.
//
// Multi-byte fields of CFG_1 are little-endian, as the section is stored; an IPv4 address
// is a 32-bit value whose most significant byte is the first octet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trawlmark/clockconfig/entrychecks.h"
#include "trawlmark/clockconfig/moduletable.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// ---- port codes ----
enum PortCode : uint8_t {
    PORT_RS232 = 0,
    PORT_USB = 1,
    PORT_ETHERNET = 2,
    PORT_RS422 = 3,
    PORT_RS232_RS422 = 4,
};

// ---- CFG_1 fields of the serial time interfaces ----
// NENA (76-107)
constexpr size_t kNenaOutputWord = 76;      // 16-bit: bit 0 format 0, 1 format 1, 2 format 8, 15 lock indicator off
constexpr size_t kNenaOutputLine = 78;      // baud, data, stop, parity
constexpr size_t kNenaOutputPort = 85;
constexpr size_t kNenaOutputEthernet = 86;  // address, port, identifier
constexpr size_t kNenaInputFlags = 93;      // bit 0 enabled
constexpr size_t kNenaInputLine = 94;
constexpr size_t kNenaInputPort = 101;
constexpr size_t kNenaInputTimeout = 102;    // 32-bit seconds
constexpr size_t kNenaInputMaxChange = 106;  // 16-bit seconds
constexpr size_t kNenaFirst = 76, kNenaLast = 107;
// NMEA output (108-124, 164-170)
constexpr size_t kNmeaOutputSentences = 108;  // 16-bit, 0 = off
constexpr size_t kNmeaOutputLine = 110;
constexpr size_t kNmeaOutputPort = 117;
constexpr size_t kNmeaOutputRmc5 = 118;
constexpr size_t kNmeaOutputEthernet = 164;
constexpr size_t kNmeaOutputFirst = 108, kNmeaOutputLast = 124;
constexpr size_t kNmeaOutputEthernetLast = 170;
// NMEA input (125-144)
constexpr size_t kNmeaInputEnabled = 125;
constexpr size_t kNmeaInputLine = 126;
constexpr size_t kNmeaInputPort = 133;
constexpr size_t kNmeaInputTimeout = 134;    // 32-bit seconds
constexpr size_t kNmeaInputMaxChange = 138;  // 16-bit seconds
constexpr size_t kNmeaInputFirst = 125, kNmeaInputLast = 144;
// Truetime/Kinemetrics output (152-163, 171-177)
constexpr size_t kTruetimeEnabled = 152;
constexpr size_t kTruetimeLine = 153;
constexpr size_t kTruetimePort = 160;
constexpr size_t kTruetimeLockDisabled = 161;
constexpr size_t kTruetimeTimeSent = 162;  // 1 UTC (0 read as UTC), 2 local
constexpr size_t kTruetimeEthernet = 171;
constexpr size_t kTruetimeFirst = 152, kTruetimeLast = 163;
constexpr size_t kTruetimeEthernetLast = 177;
// ASCII flow (194-203)
constexpr size_t kAsciiFirst = 194, kAsciiLast = 203;
constexpr size_t kAsciiMode = 195;  // 0 off, 1 input, 2 output
constexpr size_t kAsciiLine = 196;  // baud, data, stop (no parity)

// A family id of the current id scheme (bit 0x800): these devices have no USB time port.
constexpr bool UsesCurrentIdScheme(uint32_t family) { return (family & 0x800) != 0; }

// Copies CFG_1 bytes first..last (inclusive) of `from` into `to`.
void CopyCfg1(const Cfg1Bytes& from, Cfg1Bytes& to, size_t first, size_t last);

// ---- the port-sharing rule ----
enum class SerialInterface { NmeaInput, NmeaOutput, NenaInput, NenaOutput, Truetime };

// Whether `which` is on in `cfg1`, and the port it uses.
bool InterfaceEnabled(const Cfg1Bytes& cfg1, SerialInterface which);
uint8_t InterfacePort(const Cfg1Bytes& cfg1, SerialInterface which);

// The enabled interface that keeps `asking` from being switched on at `port`, in the
// order the asking dialog tests them, or nullopt. Interfaces share a port when their port
// codes are equal, except that NENA on Ethernet shares nothing as the NENA and NMEA output
// dialogs see it, and the product of family 2065 with device id 5 lets NMEA input run
// beside NMEA output and NENA.
std::optional<SerialInterface> PortConflict(SerialInterface asking, uint8_t port, const Cfg1Bytes& cfg1,
                                            uint32_t family, uint32_t deviceId);

// ---- the "Port Settings" record (CSerialPortSettings) ----
// Bytes 0-3 baud rate (little-endian), 4 data bits, 5 parity (0 none, 1 odd, 2 even),
// 6 stop bits, 7 passed through.
using PortSettingsRecord = std::array<uint8_t, 8>;
PortSettingsRecord MakePortSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
uint32_t BaudOf(const PortSettingsRecord& r);

// The ticks of the dialog's four groups; an empty group has nothing ticked.
struct PortSettingsTicks {
    std::optional<uint32_t> baud;
    std::optional<uint8_t> parity;
    std::optional<uint8_t> dataBits;
    std::optional<uint8_t> stopBits;
    friend bool operator==(const PortSettingsTicks&, const PortSettingsTicks&) = default;
};
// What the dialog ticks for a stored record (values outside the choices tick nothing).
PortSettingsTicks TicksOf(const PortSettingsRecord& record);
// OK: 4800 baud, 8 data bits, no parity, 1 stop bit, then each ticked choice; byte 7 kept.
PortSettingsRecord SettleTicks(const PortSettingsRecord& record, const PortSettingsTicks& ticks);

// A line setting of CFG_1 (baud at `at`, then data, stop, parity) as the record the
// dialog edits (a parity other than 1 or 2 passed as 0), and back. Without `parity` the
// line has no parity byte: none is passed and none is taken back.
PortSettingsRecord LineToRecord(const Cfg1Bytes& cfg1, size_t at, bool parity = true);
void RecordToLine(const PortSettingsRecord& record, Cfg1Bytes& cfg1, size_t at, bool parity = true);
// Only the settings `ticks` holds are written; the line's other bytes stay.
void TicksToLine(const PortSettingsTicks& ticks, Cfg1Bytes& cfg1, size_t at, bool parity = true);

// ---- the Ethernet destination record (CTZK1000Ethernet_IO_Dlg) ----
enum EthernetMessageKind : uint8_t { ETHERNET_NMEA = 0, ETHERNET_TRUETIME = 1, ETHERNET_NENA = 2 };
struct EthernetDestination {
    uint32_t address = 0;  // first octet in the most significant byte
    uint16_t port = 0;
    uint8_t identifier = 0;  // 1: an identifier before each message
    uint8_t kind = 0;        // chooses the help text only
};
// From CFG_1 (address at `at`, port at+4, identifier at+6), and back (kind not stored).
EthernetDestination EthernetOf(const Cfg1Bytes& cfg1, size_t at, uint8_t kind);
void StoreEthernet(const EthernetDestination& d, Cfg1Bytes& cfg1, size_t at);
// The help text of the dialog for `kind`.
std::string EthernetHelpText(uint8_t kind);
// Which fields of "Ethernet Settings" the person acted on.
struct EthernetActs {
    bool address = false;
    bool port = false;
    bool identifier = false;  // either radio
};
// OK of "Ethernet Settings": the port text (read whole: a number above 65535 is refused,
// never cut to 16 bits), the address and the identifier into `d`, each only when the
// person acted on it (one nobody touched keeps what the device holds and is not checked);
// the first refusal.
std::optional<Refusal> CheckEthernetDestination(const std::string& portText, uint32_t address, bool identifier,
                                                const EthernetActs& acted, EthernetDestination& d);
// The refusal of an output on Ethernet with a zero address or port ("Invalid Entry").
std::optional<Refusal> RefuseZeroEthernet(const Cfg1Bytes& cfg1, uint8_t port, size_t ethernetAt);

// ---- the output port radios (NMEA and NENA output) ----
enum class OutputRadio { Rs232, Usb, Ethernet, Rs422, Rs232Rs422 };
struct OutputRadioCaps {
    bool twoPortFamily = false;  // families 2063 and 2072
    bool newPortCodes = false;   // newer platform or firmware 5.10 or later
    bool family2065 = false;
};
OutputRadioCaps OutputRadioCapsOf(const CTzk1000NetAppliance& device);
// Shown on this device (USB aside: each dialog decides what family bit 0x800 does to it).
bool OutputRadioShown(OutputRadio radio, const OutputRadioCaps& caps);
// The port code the radio stores, and the radio a stored code checks.
uint8_t OutputPortCodeOf(OutputRadio radio, const OutputRadioCaps& caps);
std::optional<OutputRadio> OutputRadioOf(uint8_t code);

// ---- the refusals ----
// The box of a dialog that would switch `asking` on beside `other` on the same port (each
// dialog has its own texts and title).
Refusal ConflictRefusal(SerialInterface asking, SerialInterface other);

// OK of "NMEA Client" and "NENA Input" on their copy of CFG_1: the port rule when the
// input is enabled and the person acted on whether it is on or on its port
// (`portsActed`), then, when the operator can edit them (`numbersShown`), the time-out
// (1-65535) and maximum change (0-65535) read whole and stored into `cfg1`. The dialogs
// keep both fields hidden: a stored value the operator cannot see or mend is left as the
// device has it rather than making OK impossible.
std::optional<Refusal> CheckNmeaInput(Cfg1Bytes& cfg1, const std::string& timeout, const std::string& maxChange,
                                      uint32_t family, uint32_t deviceId, bool numbersShown = true,
                                      bool portsActed = true);
std::optional<Refusal> CheckNenaInput(Cfg1Bytes& cfg1, const std::string& timeout, const std::string& maxChange,
                                      uint32_t family, uint32_t deviceId, bool numbersShown = true,
                                      bool portsActed = true);
// OK of the three outputs on their copy of CFG_1 (the Ethernet destination, then the
// port rule), only while the output is on.
std::optional<Refusal> CheckNmeaOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId);
std::optional<Refusal> CheckNenaOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId);
std::optional<Refusal> CheckTruetimeOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId);
// OK of "ASCII Flow": switching ASCII processing on (`mode` not 0) beside any enabled
// serial interface, or to input while the device has it set to output.
std::optional<Refusal> CheckAsciiFlow(uint8_t mode, const Cfg1Bytes& working);

}  // namespace clockconfig
