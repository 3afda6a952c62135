// The rules behind "Communications Control" and its telnet and SNMP dialogs, kept free of
// widgets: which launchers the device offers, the telnet switch and port of CFG_0, and the
// fields of the 79-byte SNMP record with the checks its dialog runs on OK.
//
// The SNMP dialog edits a copy of the record and hands it to the working copy only on an
// OK that nothing refused: Cancel, Escape and a refused OK followed by Cancel leave the
// working copy as it was, "ENABLE" and "DISABLE" included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// A number typed into an entry field: decimal digits only, blanks around them allowed, an
// empty field reads as 0. Nothing (not a number) for any other text or more than 19 digits.
std::optional<uint64_t> ReadEntryNumber(std::string_view text);

// ---- "Communications Control" ----

struct CommsLaunchers {
    bool snmpEnabled = false;
    bool telnetEnabled = true;
    bool telnetVisible = true;
    const char* telnetCaption = "Telnet Control";
    bool syslogVisible = false;
    bool syslogEnabled = false;
};
// SNMP: a Kinetis processor and the newer platform or firmware 3 on. Telnet: not on a K53.
// The newer platform: the telnet button becomes "SSH" and hides, "Syslog Control" shows.
CommsLaunchers CommsLaunchersFor(const CTzk1000NetAppliance& device);

// ---- `TelnetSettings`: CFG_0 bytes 5-7 ----

constexpr size_t kTelnetAllowedAt = 5;
constexpr size_t kTelnetPortAt = 6;  // 16-bit, least significant byte first

struct TelnetSettings {
    bool allowed = false;
    uint16_t port = 0;
};
TelnetSettings ReadTelnetSettings(corva::ConstByteSpan cfg0);
// The switch as 1 or 0 when the person acted on its box (else the device's own byte stays,
// even a non-zero value other than 1), and the port.
void WriteTelnetSettings(corva::ByteSpan cfg0, const TelnetSettings& settings, bool allowedActed);

// The telnet port as typed: 1-65535, nothing otherwise (text that is no number too).
std::optional<uint16_t> ParseTelnetPort(std::string_view text);
inline constexpr const char kTelnetPortRefusal[] = "Invalid port number.  Valid range is 1 - 65535.  Please enter a new value.";
inline constexpr const char kInvalidEntryTitle[] = "Invalid Entry";

// ---- the `SNMP` record ----

constexpr size_t kSnmpAgentAt = 0;
constexpr size_t kSnmpCommunityAt = 1;
constexpr size_t kSnmpAccessAt = 14;
constexpr size_t kSnmpTrapAt = 15;
constexpr size_t kSnmpTrapCount = 6;
constexpr size_t kSnmpContactAt = 39;
constexpr size_t kSnmpLocationAt = 52;
constexpr size_t kSnmpNameAt = 65;
constexpr size_t kSnmpEncryptionAt = 78;
constexpr size_t kSnmpTextField = 13;  // community, contact, location, name
constexpr size_t kSnmpTextMax = 12;
constexpr uint8_t kSnmpAccessDisabled = 3;  // from firmware 5.0: V1/V2 access off
inline constexpr const char kSnmpNotSet[] = "(not set)";

// Which community controls a device's firmware has.
enum class SnmpForm {
    AccessSwitch,     // newer platform or 5.11.50 on: "Enable V1 & V2 Access"
    UnsecuredNote,    // 5.0.0 up to below 5.11.50: the note that V1/V2 reads are not secured
    CommunityNumber,  // below 5.0: the current community 0, 1 or 2
};
SnmpForm SnmpFormOf(const CTzk1000NetAppliance& device);

// "STOPPED" (0), "RUNNING" (1), "UNKNOWN" (any other agent state).
const char* SnmpAgentStatusText(uint8_t state);
// A 13-byte text field as shown: its text, or "(not set)" when empty.
std::string SnmpFieldText(corva::ConstByteSpan record, size_t at);
// Stores a typed text: "(not set)" clears the field, any other text goes in cut to 12
// characters, the rest of the field zero.
void StoreSnmpField(corva::ByteSpan record, size_t at, std::string_view text);
// Trap receiver `index` (0-5) as the address control shows it: first octet in the most
// significant byte of the little-endian word.
uint32_t SnmpTrapAddress(corva::ConstByteSpan record, size_t index);

// What the SNMP dialog holds when OK is pressed.
struct SnmpEntries {
    std::string community;
    bool v1v2Access = false;          // the AccessSwitch form's box
    std::string currentCommunity;     // the CommunityNumber form's edit
    std::string contact, location, name;
    std::array<uint32_t, kSnmpTrapCount> traps{};  // first octet most significant
    int encryptionSelection = -1;     // the list's row, -1 none
};

// The fields of the SNMP dialog the person acted on.
struct SnmpActed {
    bool community = false;
    bool access = false;  // the AccessSwitch form's box or the CommunityNumber form's edit
    bool contact = false, location = false, name = false;
    std::array<bool, kSnmpTrapCount> traps{};
    bool encryption = false;
    // Every field acted on.
    static SnmpActed Every();
};

struct EntryRefusal {
    const char* text;
    const char* title;
};
inline constexpr const char kCommunityRangeRefusal[] =
    "Invalid Current Community (valid entries 0, 1 or 2).  Please enter a correct value.";
inline constexpr const char kCommunityEmptyRefusal[] =
    "Invalid Current Community: field must have a numeric assignment.  Please enter a correct value.";
inline constexpr const char kInvalidParameterTitle[] = "Invalid Parameter";

// OK of the SNMP dialog, in its order: community, access byte, contact, location, name,
// trap receivers, encryption. Only the fields in `acted` are stored (one nobody touched
// keeps the device's bytes: a text's bytes after its end, an access value no control
// shows, an encryption code no list entry names), and only they are checked: the current
// community's range when it was entered, the empty community under number 2 when either
// of the two was. Stops at the first refused entry, with what was stored before it left
// in `record`: the dialog passes a scratch copy and keeps it only when nothing is refused.
std::optional<EntryRefusal> StoreSnmpEntries(corva::ByteSpan record, SnmpForm form, const SnmpEntries& entries,
                                             const SnmpActed& acted = SnmpActed::Every());

}  // namespace clockconfig
