/*
 * Decides whether the serial time dialogs may store their settings in CFG_1, and converts between
 * its bytes and what the controls show. A dialog's check first asks whether its interface is on,
 * then takes the port through the sharing table and returns a refusal to display, or nothing when
 * the settings may stand. The line and Ethernet helpers move a port's settings between CFG_1, an
 * eight-byte record and the ticked buttons, leaving alone whatever has no tick. The last group
 * maps output radios to port codes by device family and firmware. No state is kept between calls;
 * everything works on the bytes the caller passes in.
 */
#include "trawlmark/serialtime/serialports.h"

#include <algorithm>
#include <iterator>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "uikit/messagebox.h"

namespace clockconfig {

namespace {

constexpr char kInvalidEntry[] = "Invalid Entry";
constexpr char kConfigurationConflict[] = "Configuration Conflict";

using SI = SerialInterface;

// One test of the rule: `asking` is refused beside an enabled `other` on its port, in the
// order of the rows; `ethernetShared` rows never conflict on Ethernet, `sharedOn20655`
// rows never on family 2065's device 5.
struct SharingRow {
    // The interface being switched on; rows are directional, so the same pair with the roles
    // swapped is a separate row and may carry other flags.
    SI asking;
    SI other;
    bool ethernetShared;
    bool sharedOn20655;
};
// Row order matters: the first matching row names the interface in the refusal. With Truetime and
// the NMEA output both on the NMEA input's port, the person is told about Truetime. The two
// directions of a pair can differ: the NMEA output may share with the NENA input on family 2065
// device 5, while the NENA input asking beside the NMEA output gets no such exception. A changed
// rule therefore needs both rows looked at.
constexpr SharingRow kSharing[] = {
    {SI::NmeaInput, SI::Truetime, false, false},
    {SI::NmeaInput, SI::NmeaOutput, false, true},
    {SI::NmeaInput, SI::NenaInput, false, false},
    {SI::NmeaInput, SI::NenaOutput, false, true},
    {SI::NmeaOutput, SI::Truetime, false, false},
    {SI::NmeaOutput, SI::NmeaInput, false, true},
    {SI::NmeaOutput, SI::NenaInput, true, true},
    {SI::NmeaOutput, SI::NenaOutput, true, false},
    {SI::NenaInput, SI::Truetime, true, false},
    {SI::NenaInput, SI::NmeaInput, true, false},
    {SI::NenaInput, SI::NmeaOutput, true, false},
    {SI::NenaInput, SI::NenaOutput, true, false},
    {SI::NenaOutput, SI::Truetime, true, false},
    {SI::NenaOutput, SI::NmeaInput, true, false},
    {SI::NenaOutput, SI::NmeaOutput, true, false},
    {SI::NenaOutput, SI::NenaInput, true, false},
    {SI::Truetime, SI::NmeaInput, false, false},
    {SI::Truetime, SI::NmeaOutput, false, false},
    {SI::Truetime, SI::NenaOutput, false, false},
    {SI::Truetime, SI::NenaInput, false, false},
};

// How an interface is named in the refusals ("NMEA input cannot be enabled. NENA output
// is enabled ...").
const char* NameOf(SI which)
{
    switch (which) {
    case SI::NmeaInput: return "NMEA input";
    case SI::NmeaOutput: return "NMEA output";
    case SI::NenaInput: return "NENA input";
    case SI::NenaOutput: return "NENA output";
    case SI::Truetime: return "Truetime/Kinemetrics";
    }
    return "";
}

// The rates TicksOf can tick. 14400, which the input dialogs offer, is not among them, so a line
// stored at 14400 shows no ticked rate here and keeps its value through SettleTicks.
constexpr uint32_t kBaudChoices[] = {4800, 9600, 19200, 38400, 57600, 115200};

Refusal Error(const char* text, const char* title)
{
    return Refusal{text, title, uikit::MB_ICONERROR};
}

// The output port and where its Ethernet destination lies.
std::optional<Refusal> OutputChecks(const Cfg1Bytes& cfg1, SI output, size_t ethernetAt, uint32_t family,
                                    uint32_t deviceId)
{
    // The zero destination is tested before the port conflict, so an Ethernet output lacking an
    // address is told that first, even if another interface also uses Ethernet.
    const uint8_t port = InterfacePort(cfg1, output);
    if (auto zero = RefuseZeroEthernet(cfg1, port, ethernetAt))
        return zero;
    if (auto other = PortConflict(output, port, cfg1, family, deviceId))
        return ConflictRefusal(output, *other);
    return std::nullopt;
}

}  // namespace

// Copies the same offsets from one copy to the other. `last` is inclusive, hence the + 1: 125 to
// 144 moves 20 bytes. The caller must keep first <= last and last inside the array, as nothing is
// checked here.
void CopyCfg1(const Cfg1Bytes& from, Cfg1Bytes& to, size_t first, size_t last)
{
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(first), from.begin() + static_cast<std::ptrdiff_t>(last) + 1,
              to.begin() + static_cast<std::ptrdiff_t>(first));
}

// ---- the port-sharing rule ----

bool InterfaceEnabled(const Cfg1Bytes& cfg1, SI which)
{
    // The outputs for NMEA and NENA have no separate enable byte: they are on when a sentence or
    // format bit is set. The NENA mask drops the top bit, the lock indicator, which alone turns
    // nothing on: 0x8000 counts as off, 0x8001 as on. The NENA input looks at bit 0 only, so other
    // flags in that byte do not enable it.
    switch (which) {
    case SI::NmeaInput: return cfg1[kNmeaInputEnabled] != 0;
    case SI::NmeaOutput: return corva::le16(cfg1, kNmeaOutputSentences) != 0;
    case SI::NenaInput: return (cfg1[kNenaInputFlags] & 0x01) != 0;
    case SI::NenaOutput: return (corva::le16(cfg1, kNenaOutputWord) & 0x7FFF) != 0;
    case SI::Truetime: return cfg1[kTruetimeEnabled] != 0;
    }
    return false;
}

// Gives the stored port code whether or not the interface is on, so callers pair it with
// InterfaceEnabled.
uint8_t InterfacePort(const Cfg1Bytes& cfg1, SI which)
{
    switch (which) {
    case SI::NmeaInput: return cfg1[kNmeaInputPort];
    case SI::NmeaOutput: return cfg1[kNmeaOutputPort];
    case SI::NenaInput: return cfg1[kNenaInputPort];
    case SI::NenaOutput: return cfg1[kNenaOutputPort];
    case SI::Truetime: return cfg1[kTruetimePort];
    }
    return 0;
}

// `port` is passed in rather than read from cfg1, while the other interfaces' ports and enable
// states come from cfg1. The asking interface's own enable state is not looked at, so the callers
// test it first.
std::optional<SI> PortConflict(SI asking, uint8_t port, const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId)
{
    const bool product20655 = family == 2065 && deviceId == 5;
    for (const SharingRow& row : kSharing) {
        if (row.asking != asking || !InterfaceEnabled(cfg1, row.other) || InterfacePort(cfg1, row.other) != port)
            continue;
        // An exempt row is skipped, not taken as a pass: the search goes on, and a later row may
        // still refuse. On family 2065 device 5 the NMEA input passes over the NMEA output on its
        // port, but is still refused if the NENA input is there too.
        if ((row.ethernetShared && port == PORT_ETHERNET) || (row.sharedOn20655 && product20655))
            continue;
        return row.other;
    }
    return std::nullopt;
}

Refusal ConflictRefusal(SI asking, SI other)
{
    const std::string me = NameOf(asking);
    const std::string them = NameOf(other);
    // Two interfaces have wording of their own; the others share the text at the end, where only
    // the title differs for the NENA input.
    switch (asking) {
    case SI::NmeaInput: {
        // Its NENA output text names the output in its first sentence.
        const std::string first = other == SI::NenaOutput ? "NMEA output cannot be enabled." : me + " cannot be enabled. ";
        return Error((first + them + " is enabled and using the same port.\r\n\r\n" + them +
                      " must be disabled before NMEA input can be enabled.")
                         .c_str(),
                     kInvalidEntry);
    }
    case SI::Truetime: {
        const std::string named = other == SI::NenaOutput ? "Nena output" : other == SI::NenaInput ? "Nena input" : them;
        return Error(("Truetime/Kinemetrics output cannot be enabled. " + named + " is enabled and using the same port.")
                         .c_str(),
                     kConfigurationConflict);
    }
    default: break;
    }
    const std::string text = me + " cannot be enabled. " + them + " is enabled and using the same port.\r\n" + them +
                             " must be disabled before " + me + " can be enabled.";
    return Error(text.c_str(), asking == SI::NenaInput ? "NENA Configuration problem" : kConfigurationConflict);
}

// ---- "Port Settings" ----

PortSettingsRecord MakePortSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    // Starts from zeros, so byte 7 is 0 unless the caller fills it. The rate is little-endian in
    // bytes 0 to 3; data bits, parity and stop bits follow in that order.
    PortSettingsRecord r{};
    corva::setLe32(r, 0, baud);
    r[4] = dataBits;
    r[5] = parity;
    r[6] = stopBits;
    return r;
}

uint32_t BaudOf(const PortSettingsRecord& r)
{
    return corva::le32(r, 0);
}

// Leaves a group unset when its stored byte matches no button, so the dialog shows nothing ticked
// instead of a wrong choice. A record of 9600, 8 data bits, parity 5 and 1 stop bit gives every
// tick but parity.
PortSettingsTicks TicksOf(const PortSettingsRecord& record)
{
    PortSettingsTicks t;
    const uint32_t baud = BaudOf(record);
    if (std::find(std::begin(kBaudChoices), std::end(kBaudChoices), baud) != std::end(kBaudChoices))
        t.baud = baud;
    if (record[4] == 7 || record[4] == 8)
        t.dataBits = record[4];
    if (record[5] <= 2)
        t.parity = record[5];
    if (record[6] == 1 || record[6] == 2)
        t.stopBits = record[6];
    return t;
}

PortSettingsRecord SettleTicks(const PortSettingsRecord& record, const PortSettingsTicks& ticks)
{
    // A group with nothing ticked keeps what the device holds (a rate or parity no button
    // names): it is never turned into a default nobody chose.
    PortSettingsRecord out = MakePortSettings(ticks.baud.value_or(BaudOf(record)), ticks.dataBits.value_or(record[4]),
                                              ticks.parity.value_or(record[5]), ticks.stopBits.value_or(record[6]));
    // MakePortSettings zeroes byte 7, so the device's own value has to be carried over.
    out[7] = record[7];
    return out;
}

// A line in CFG_1 holds stop bits at + 5 and parity at + 6, the reverse of the record, so the two
// cannot be copied byte for byte. With `parity` false the byte at + 6 is not read and the record
// says 0; a stored parity other than 1 or 2 also becomes 0.
PortSettingsRecord LineToRecord(const Cfg1Bytes& cfg1, size_t at, bool parity)
{
    const uint8_t p = parity ? cfg1[at + 6] : 0;
    return MakePortSettings(corva::le32(cfg1, at), cfg1[at + 4], (p == 1 || p == 2) ? p : 0, cfg1[at + 5]);
}

void RecordToLine(const PortSettingsRecord& record, Cfg1Bytes& cfg1, size_t at, bool parity)
{
    // The initialiser is positional, with parity ahead of data bits, so it depends on the member
    // order of PortSettingsTicks. As all four are set, the whole line is written, apart from
    // parity when `parity` is false.
    TicksToLine(PortSettingsTicks{BaudOf(record), record[5], record[4], record[6]}, cfg1, at, parity);
}

void TicksToLine(const PortSettingsTicks& ticks, Cfg1Bytes& cfg1, size_t at, bool parity)
{
    // An unset tick leaves its bytes as they are, so a rate without a button survives a change to
    // the stop bits alone.
    if (ticks.baud)
        corva::setLe32(cfg1, at, *ticks.baud);
    if (ticks.dataBits)
        cfg1[at + 4] = *ticks.dataBits;
    if (ticks.stopBits)
        cfg1[at + 5] = *ticks.stopBits;
    if (parity && ticks.parity)
        cfg1[at + 6] = (*ticks.parity == 1 || *ticks.parity == 2) ? *ticks.parity : 0;
}

// ---- "Ethernet Settings" ----

EthernetDestination EthernetOf(const Cfg1Bytes& cfg1, size_t at, uint8_t kind)
{
    // A destination takes seven bytes: address, then port at + 4, then identifier at + 6. `kind`
    // is not among them; it comes from the caller and StoreEthernet does not write it back.
    return EthernetDestination{corva::le32(cfg1, at), corva::le16(cfg1, at + 4), cfg1[at + 6], kind};
}

void StoreEthernet(const EthernetDestination& d, Cfg1Bytes& cfg1, size_t at)
{
    corva::setLe32(cfg1, at, d.address);
    corva::setLe16(cfg1, at + 4, d.port);
    cfg1[at + 6] = d.identifier;
}

std::string EthernetHelpText(uint8_t kind)
{
    const auto named = [](const char* what, const char* where) {
        return std::string("If \"Yes\" is checked, an identifier (\"") + what + " message\") is placed before the " +
               where + ".The user can use this to help identify the reception of a transmitted " + what + " packet.";
    };
    switch (kind) {
    case ETHERNET_NMEA: return named("NMEA", "NMEA message");
    case ETHERNET_TRUETIME: return named("TrueTime", "TrueTime message");
    case ETHERNET_NENA: return named("Nena", "Nena sime stamp");
    default:
        return "If \"Yes\" is checked, an identifier is placed before the message.The user can use this to help "
               "identify the reception of a transmitted packet.";
    }
}

// Only the fields the person acted on are checked and stored, so an untouched zero address or port
// does not block OK here. Fields go into `d` as they pass: a refused port leaves an accepted
// identifier and address already set in it.
std::optional<Refusal> CheckEthernetDestination(const std::string& portText, uint32_t address, bool identifier,
                                                const EthernetActs& acted, EthernetDestination& d)
{
    constexpr char kTitle[] = "Ethernet Configuration problem";
    if (acted.identifier)
        d.identifier = identifier ? 1 : 0;
    if (acted.address) {
        if (address == 0)
            return Error("Invalid IP address. Cannot be zero", kTitle);
        d.address = address;
    }
    if (acted.port) {
        // The whole number typed: 65537 is refused, not stored as port 1.
        const int64_t port = ReadLeadingDecimal(portText);
        // Zero is tested apart from the range only to give it its own text.
        if (port == 0)
            return Error("Invalid ethernet port number. Cannot be zero", kTitle);
        // Past this test the value fits 16 bits, so the cast below loses nothing.
        if (port < 0 || port > 0xFFFF)
            return Error("Invalid ethernet port number. The valid range is 1 - 65535.", kTitle);
        d.port = static_cast<uint16_t>(port);
    }
    return std::nullopt;
}

std::optional<Refusal> RefuseZeroEthernet(const Cfg1Bytes& cfg1, uint8_t port, size_t ethernetAt)
{
    // The destination matters only while Ethernet is the chosen port; on another port, zeros are
    // accepted.
    if (port != PORT_ETHERNET)
        return std::nullopt;
    if (corva::le32(cfg1, ethernetAt) == 0)
        return Error("Ethernet output was selected. The Ethernet IP address cannot be zero.", kInvalidEntry);
    if (corva::le16(cfg1, ethernetAt + 4) == 0)
        return Error("Ethernet output was selected. The Ethernet port number cannot be zero.", kInvalidEntry);
    return std::nullopt;
}

// ---- output port radios ----

OutputRadioCaps OutputRadioCapsOf(const CTzk1000NetAppliance& device)
{
    OutputRadioCaps caps;
    caps.twoPortFamily = device.FamilyId == 2063 || device.FamilyId == 2072;
    // From firmware 5.10 on, the two-port families use the separate RS232, RS422 and combined
    // codes.
    caps.newPortCodes = IsFirmwareAtLeast(device, 5, 10, 0);
    caps.family2065 = device.FamilyId == 2065;
    return caps;
}

// Worked cases: family 2063 before 5.10 shows USB, Ethernet and the combined radio; from 5.10 it
// shows all five. Family 2065 shows RS232, USB and Ethernet whatever its firmware.
bool OutputRadioShown(OutputRadio radio, const OutputRadioCaps& caps)
{
    if (caps.twoPortFamily && !caps.newPortCodes && (radio == OutputRadio::Rs422 || radio == OutputRadio::Rs232))
        return false;
    if (caps.family2065 && (radio == OutputRadio::Rs422 || radio == OutputRadio::Rs232Rs422))
        return false;
    return true;
}

uint8_t OutputPortCodeOf(OutputRadio radio, const OutputRadioCaps& caps)
{
    switch (radio) {
    case OutputRadio::Rs232: return PORT_RS232;
    case OutputRadio::Usb: return PORT_USB;
    case OutputRadio::Ethernet: return PORT_ETHERNET;
    case OutputRadio::Rs422: return PORT_RS422;
    case OutputRadio::Rs232Rs422:
        // Before 5.10 the two-port families know both ports together as the RS232 port.
        return caps.twoPortFamily && !caps.newPortCodes ? PORT_RS232 : PORT_RS232_RS422;
    }
    return PORT_RS232;
}

// Takes no device capabilities, so it does not simply undo OutputPortCodeOf: on a two-port family
// before 5.10 the combined radio is stored as PORT_RS232, which comes back here as Rs232, a radio
// hidden on that device. An unknown code gives no radio, not a default.
std::optional<OutputRadio> OutputRadioOf(uint8_t code)
{
    switch (code) {
    case PORT_RS232: return OutputRadio::Rs232;
    case PORT_USB: return OutputRadio::Usb;
    case PORT_ETHERNET: return OutputRadio::Ethernet;
    case PORT_RS422: return OutputRadio::Rs422;
    case PORT_RS232_RS422: return OutputRadio::Rs232Rs422;
    default: return std::nullopt;
    }
}

// ---- the dialogs' OK ----

namespace {

struct InputNumberTexts {
    const char* digitsTitle;
    const char* timeoutDigits;
    const char* timeoutRange;
    const char* maxTitle;
    const char* maxDigits;
    const char* maxRange;
};

std::optional<Refusal> CheckInputNumbers(Cfg1Bytes& cfg1, const std::string& timeout, const std::string& maxChange,
                                         size_t timeoutAt, size_t maxChangeAt, const InputNumberTexts& t,
                                         unsigned flags)
{
    // The leading 0 and 1 pick the matching entry of `texts`, so both arrays must keep the same
    // order. The timeout starts at 1 and takes four bytes although its limit is 65535; the maximum
    // change may be 0 and takes two.
    const NumberField fields[] = {
        {0, Reader::Digits, 1, 0xFFFF, timeoutAt, 4, t.digitsTitle, t.timeoutDigits, t.timeoutRange},
        {1, Reader::Digits, 0, 0xFFFF, maxChangeAt, 2, t.maxTitle, t.maxDigits, t.maxRange},
    };
    const std::string texts[] = {timeout, maxChange};
    return RunNumberChecks(fields, texts, cfg1, flags);
}

}  // namespace

std::optional<Refusal> CheckNmeaInput(Cfg1Bytes& cfg1, const std::string& timeout, const std::string& maxChange,
                                      uint32_t family, uint32_t deviceId, bool numbersShown, bool portsActed)
{
    // The sharing rule runs only if the person acted on the enable box or port and the input is
    // on, so a conflict already stored does not block an unrelated edit.
    if (portsActed && InterfaceEnabled(cfg1, SI::NmeaInput)) {
        if (auto other = PortConflict(SI::NmeaInput, cfg1[kNmeaInputPort], cfg1, family, deviceId))
            return ConflictRefusal(SI::NmeaInput, *other);
    }
    if (!numbersShown)
        return std::nullopt;
    const InputNumberTexts texts{
        kInvalidEntry,
        "Input timeout may contain only numbers.  Please enter a new value.",
        "Out of range value entered for input timeout.  Valid range is 1 - 65535.  Please enter a new value.",
        kInvalidEntry,
        "Maximum change may contain only numbers.  Please enter a new value.",
        "Out of range value entered for maximum change.  Valid range is 0 - 65535.  Please enter a new value.",
    };
    return CheckInputNumbers(cfg1, timeout, maxChange, kNmeaInputTimeout, kNmeaInputMaxChange, texts,
                             uikit::MB_ICONERROR);
}

// The sharing rule runs first, then the numbers, then a second look at the NENA output. All NENA
// input rows of the table exempt Ethernet, and other shared ports are refused by the first step,
// so the last step adds just one case: input and output both on Ethernet.
std::optional<Refusal> CheckNenaInput(Cfg1Bytes& cfg1, const std::string& timeout, const std::string& maxChange,
                                      uint32_t family, uint32_t deviceId, bool numbersShown, bool portsActed)
{
    const bool enabled = portsActed && InterfaceEnabled(cfg1, SI::NenaInput);
    const uint8_t port = cfg1[kNenaInputPort];
    if (enabled) {
        if (auto other = PortConflict(SI::NenaInput, port, cfg1, family, deviceId))
            return ConflictRefusal(SI::NenaInput, *other);
    }
    constexpr char kDigits[] = "Invalid digits (each digit must be 0-9)! Change not accepted";
    const InputNumberTexts texts{
        "Error Timeout", kDigits, "Timeout did not validate (valid range 1-65535)! Change not accepted",
        "Error Max Change", kDigits, "Max Change did not validate (valid range 0-65535)! Change not accepted",
    };
    // The flags argument is 0, so number refusals carry no error icon here, unlike those of the
    // NMEA input and the conflict refusals.
    if (numbersShown) {
        if (auto refused =
                CheckInputNumbers(cfg1, timeout, maxChange, kNenaInputTimeout, kNenaInputMaxChange, texts, 0))
            return refused;
    }
    // Last, the output on the very same port code, Ethernet included.
    if (enabled && InterfaceEnabled(cfg1, SI::NenaOutput) && cfg1[kNenaOutputPort] == port)
        return ConflictRefusal(SI::NenaInput, SI::NenaOutput);
    return std::nullopt;
}

std::optional<Refusal> CheckNmeaOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId)
{
    // An output that is off passes whatever its port or destination, so it can always be switched
    // off.
    if (!InterfaceEnabled(cfg1, SI::NmeaOutput))
        return std::nullopt;
    return OutputChecks(cfg1, SI::NmeaOutput, kNmeaOutputEthernet, family, deviceId);
}

std::optional<Refusal> CheckNenaOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId)
{
    if (!InterfaceEnabled(cfg1, SI::NenaOutput))
        return std::nullopt;
    // The NenaOutput rows all share Ethernet, so this refuses only on the other ports.
    if (auto other = PortConflict(SI::NenaOutput, cfg1[kNenaOutputPort], cfg1, family, deviceId))
        return ConflictRefusal(SI::NenaOutput, *other);
    return std::nullopt;
}

std::optional<Refusal> CheckTruetimeOutput(const Cfg1Bytes& cfg1, uint32_t family, uint32_t deviceId)
{
    if (!InterfaceEnabled(cfg1, SI::Truetime))
        return std::nullopt;
    return OutputChecks(cfg1, SI::Truetime, kTruetimeEthernet, family, deviceId);
}

// No ports are compared: one enabled serial time interface is enough to refuse, whichever port it
// uses. Mode 0 returns before these tests, so switching ASCII off is always accepted.
std::optional<Refusal> CheckAsciiFlow(uint8_t mode, const Cfg1Bytes& working)
{
    if (mode == 0)
        return std::nullopt;
    const auto refuse = [](const char* text) { return Error(text, kInvalidEntry); };
    if (InterfaceEnabled(working, SI::Truetime))
        return refuse("ASCII processing cannot be enabled because Truetime/Kinemetrics is enabled.");
    if (InterfaceEnabled(working, SI::NmeaInput))
        return refuse("ASCII processing cannot be enabled because NMEA Input is enabled");
    if (InterfaceEnabled(working, SI::NmeaOutput))
        return refuse("ASCII processing cannot be enabled because NMEA Output is enabled");
    // Any NENA output bit counts here, the lock indicator's too.
    if (InterfaceEnabled(working, SI::NenaInput) || corva::le16(working, kNenaOutputWord) != 0)
        return refuse("ASCII processing cannot be enabled because NENA Output is enabled");
    // `mode` is what is being asked for; this reads the mode already stored in the working copy,
    // where 2 means output.
    if (working[kAsciiMode] == 2)
        return refuse("ASCII cannot be set to input because it is set to output.");
    return std::nullopt;
}

}  // namespace clockconfig
