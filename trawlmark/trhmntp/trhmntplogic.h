// The rules behind the newer platform's NTP dialogs, kept free of widgets: the fields of
// the NTP client block (`TRHMNTPCLIENT_CFG`, 315 bytes), the NTP server block
// (`TRHMNTPSERVER_CFG`, 83 bytes) and the two key blocks (`TRHMNTPAUTH_CLIENT` and
// `TRHMNTPAUTH_SERVER`, 586 bytes each), which controls are enabled when, and the checks
// that OK runs, in their order, with their texts.
//
// Every block is kept as the device sent it: multi-byte numbers least significant byte
// first, an IPv4 address as a number whose most significant byte is the first octet. The
// checks store what the operator can see and edit and nothing else: the manycast fields,
// which the dialogs never show, keep whatever the device holds, so a stored value outside
// their ranges cannot make OK impossible. Each check reads the whole typed number, so a
// value too large for its field is refused rather than cut to fit.
//
// A check runs on a scratch copy and changes the caller's blocks only when every step
// passed; the first failure gives its message and changes nothing.
//
// A form says which of its fields the person acted on. Only those are checked and stored;
// every other field keeps the block's bytes, also a value its control cannot show (a flag
// byte other than 0 and 1, a name that fills its field, a poll interval of 0, an interface
// bit without its box), so OK over a block nobody touched changes nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"
#include "trawlmark/clockconfig/typednumber.h"

namespace reference {

constexpr size_t kNtpClientCfgSize = 315;
constexpr size_t kNtpServerCfgSize = 83;
constexpr size_t kNtpAuthBlockSize = 586;
using NtpClientBlock = std::array<uint8_t, kNtpClientCfgSize>;
using NtpServerBlock = std::array<uint8_t, kNtpServerCfgSize>;
using NtpAuthBlock = std::array<uint8_t, kNtpAuthBlockSize>;

// Which fields of a form the person acted on, by the field numbers of the form. A form
// made in code counts every field as acted on; one read from a block (`...FormOf`) none.
using ActedFields = std::bitset<96>;
inline ActedFields AllActed() { return ActedFields().set(); }

// ---- NTP client block ----

constexpr size_t kNtpServerCount = 4;
constexpr size_t kClientEnabledAt = 4;
constexpr size_t kClientInterfacesAt = 5;
constexpr size_t kClientOffsetAt = 6;  // signed 32-bit
constexpr size_t kClientIgnoreAlarmAt = 10;
constexpr size_t kClientServerListAt = 11;
constexpr size_t kClientDhcpServerAt = 12;
constexpr size_t kClientServersAt = 13;
constexpr size_t kClientServerSize = 70;
constexpr size_t kClientBroadcastAt = 293;
constexpr size_t kClientBroadcastAddressAt = 294;
constexpr size_t kClientBroadcastTimeoutAt = 298;  // signed 32-bit
constexpr size_t kClientBroadcastKeyRequiredAt = 302;
constexpr size_t kClientManycastAt = 305;
constexpr size_t kClientManycastAddressAt = 306;
constexpr size_t kClientManycastTtlAt = 310;
constexpr size_t kClientManycastPollAt = 311;
constexpr size_t kClientManycastKeyRequiredAt = 312;
constexpr size_t kClientManycastKeyAt = 313;
// Inside a server entry.
constexpr size_t kServerNameField = 64;
constexpr size_t kServerNameMaxLength = 63;
constexpr size_t kServerInterfacesAt = 64;
constexpr size_t kServerPollAt = 65;
constexpr size_t kServerKeyRequiredAt = 66;
constexpr size_t kServerKeyAt = 67;
constexpr size_t kServerBurstAt = 69;

constexpr size_t ClientServerAt(size_t server) { return kClientServersAt + kClientServerSize * server; }

constexpr int kPollIntervalMin = 3;
constexpr int kPollIntervalMax = 15;
// The interface bits of byte 5 (and of each server entry's byte 64).
constexpr uint8_t kInterfaceBits = 0x07;

// The client form's fields, for `NtpClientForm::acted`.
enum NtpClientField : size_t {
    kClientFieldEnabled,
    kClientFieldServerList,
    kClientFieldDhcpServer,
    kClientFieldBroadcast,
    kClientFieldBroadcastAddress,
    kClientFieldBroadcastTimeout,
    kClientFieldInterface,  // any of the interface radio buttons
    kClientFieldIgnoreAlarm,
    kClientFieldOffset,
    kClientFieldServers,  // then three a server: name, poll interval, initial burst
};
enum NtpServerEntryPart : size_t { kEntryName, kEntryPoll, kEntryBurst, kEntryParts };
constexpr size_t ClientServerField(size_t server, NtpServerEntryPart part)
{
    return kClientFieldServers + kEntryParts * server + part;
}

// What the client dialog's controls hold (texts as typed, Latin-1).
struct NtpClientForm {
    bool enabled = false;
    bool serverList = false;
    bool dhcpServer = false;
    bool broadcast = false;
    struct Server {
        std::string name;
        std::string pollInterval;
        bool initialBurst = false;
    };
    std::array<Server, kNtpServerCount> servers;
    uint32_t broadcastAddress = 0;
    std::string broadcastTimeout;
    int interfaceChoice = 0;  // the checked radio button 1-3; 0 for none
    bool ignoreAlarm = false;
    std::string offset;
    ActedFields acted = AllActed();
};

// The form showing the block, no field acted on. Interface 3 is chosen only on a device
// with the SFP option.
NtpClientForm NtpClientFormOf(const NtpClientBlock& block, bool hasSfp);

// Runs the client dialog's OK checks and stores the form into `block`. The message of the
// first refused entry (the block is then unchanged), or nothing when all was stored.
std::optional<std::string> StoreNtpClientForm(const NtpClientForm& form, NtpClientBlock& block);

struct NtpClientEnabling {
    bool enableBoxes = false;     // "Enable Server List", DHCP, broadcast
    bool servers = false;         // the twelve server controls
    bool broadcastFields = false; // address and time-out
    bool alarmAndOffset = false;
    bool interfaces12 = false;
    bool interface3 = false;
};
NtpClientEnabling NtpClientEnablingFor(bool enabled, bool serverList, bool broadcast, bool hasSfp);

inline constexpr char kNtpClientErrorTitle[] = "NTP Client Config Error";

// ---- NTP server block ----

constexpr size_t kServerEnabledAt = 4;
constexpr size_t kServedInterfacesAt = 5;  // bit 0 interface 1, bit 1 interface 2, bit 2 interface 3
constexpr size_t kServerRefIdAt = 6;
constexpr size_t kServerRefIdField = 4;
constexpr size_t kServerRefIdMaxLength = 3;
constexpr size_t kServerNoAlarmAt = 11;
constexpr size_t kServerOffsetAt = 12;  // signed 32-bit
constexpr size_t kServerLockedStratumAt = 16;
constexpr size_t kServerUnlockedStratumAt = 17;
constexpr size_t kServerClientKeyRequiredAt = 18;
constexpr size_t kServerBroadcastAt = 19;
constexpr size_t kServerBroadcastAddressAt = 20;
constexpr size_t kServerBroadcastTtlAt = 24;
constexpr size_t kServerBroadcastFrequencyAt = 25;  // unsigned 16-bit
constexpr size_t kServerBroadcastKeyRequiredAt = 27;
constexpr size_t kServerBroadcastKeyAt = 28;
constexpr size_t kServerManycastAt = 30;
constexpr size_t kServerManycastAddressAt = 31;
constexpr size_t kServerManycastTtlAt = 35;
constexpr size_t kServerManycastKeyRequiredAt = 36;

// The server form's fields, for `NtpServerForm::acted`.
enum NtpServerField : size_t {
    kServerFieldEnabled,
    kServerFieldBroadcast,
    kServerFieldBroadcastAddress,
    kServerFieldBroadcastTtl,
    kServerFieldBroadcastFrequency,
    kServerFieldLockedStratum,
    kServerFieldUnlockedStratum,
    kServerFieldReferenceId,
    kServerFieldAlarmFlag,
    kServerFieldOffset,
    kServerFieldInterfaces,  // then one a box: interfaces 1, 2, 3
};

struct NtpServerForm {
    bool enabled = false;
    bool broadcast = false;
    uint32_t broadcastAddress = 0;
    std::string broadcastTtl;
    std::string broadcastFrequency;
    std::string lockedStratum;
    std::string unlockedStratum;
    std::string referenceId;
    bool alarmFlag = false;  // "Set NTP alarm flag when not locked to a reference."
    std::array<bool, 3> interfaces{};
    std::string offset;
    ActedFields acted = AllActed();
};

// The form showing the block, no field acted on. The interface-3 box is ticked only with
// the SFP option.
NtpServerForm NtpServerFormOf(const NtpServerBlock& block, bool hasSfp);
std::optional<std::string> StoreNtpServerForm(const NtpServerForm& form, NtpServerBlock& block);

struct NtpServerEnabling {
    bool broadcastBox = false;
    bool broadcastFields = false;  // address, TTL, frequency
    bool general = false;          // strata, reference identifier, alarm box, offset
    bool interfaces12 = false;
    bool interface3 = false;
};
NtpServerEnabling NtpServerEnablingFor(bool enabled, bool broadcast, bool hasSfp);

inline constexpr char kNtpServerErrorTitle[] = "NTP Server Config Error";

// ---- key blocks ----

constexpr size_t kNtpKeyCount = 15;
constexpr size_t kNtpKeysAt = 4;
constexpr size_t kNtpKeyEntrySize = 37;
constexpr size_t kKeyTrustedAt = 0;
constexpr size_t kKeyHashAt = 1;
constexpr size_t kKeyNumberAt = 2;
constexpr size_t kKeyLengthAt = 4;
constexpr size_t kKeyBytesAt = 5;
constexpr size_t kKeyMaxBytes = 32;
constexpr size_t kKeyTextMaxLength = 255;  // what the key field takes
constexpr size_t NtpKeyAt(size_t entry) { return kNtpKeysAt + kNtpKeyEntrySize * entry; }

inline constexpr const char* const kHashNames[] = {"MD5", "SHA1", "SHA2"};

enum class NtpAuthSide { Client, Server };

// The key form's fields, for `NtpAuthForm::acted`.
enum NtpAuthField : size_t {
    kAuthFieldClientRequest,
    kAuthFieldBroadcast,
    kAuthFieldBroadcastKey,
    kAuthFieldServerRequired,                                // then one a server
    kAuthFieldServerKey = kAuthFieldServerRequired + kNtpServerCount,  // then one a server
    kAuthFieldKeys = kAuthFieldServerKey + kNtpServerCount,  // then four a key entry
};
enum NtpKeyPart : size_t { kKeyPartNumber, kKeyPartTrusted, kKeyPartHash, kKeyPartText, kKeyParts };
constexpr size_t KeyField(size_t entry, NtpKeyPart part) { return kAuthFieldKeys + kKeyParts * entry + part; }

struct NtpAuthForm {
    struct Key {
        std::string number;
        bool trusted = false;
        std::string hash;  // "MD5", "SHA1", "SHA2", or empty when none is chosen
        std::string key;   // hexadecimal text
    };
    std::array<Key, kNtpKeyCount> keys;
    bool clientRequest = false;  // server side
    bool broadcast = false;      // both sides
    std::string broadcastKey;    // server side
    std::array<bool, kNtpServerCount> serverRequired{};  // client side
    std::array<std::string, kNtpServerCount> serverKey;  // client side
    ActedFields acted = AllActed();
};

// The form showing the key block and the key choices of `ntpBlock` (the 315-byte client
// block or the 83-byte server block, as `side` says).
NtpAuthForm NtpAuthFormOf(NtpAuthSide side, const NtpAuthBlock& keys, corva::ConstByteSpan ntpBlock);
// The key's bytes as lowercase hexadecimal; at most the 32 bytes a key holds, whatever
// length byte the device sent.
std::string NtpKeyText(const NtpAuthBlock& keys, size_t entry);
std::optional<std::string> StoreNtpAuthForm(NtpAuthSide side, const NtpAuthForm& form, NtpAuthBlock& keys,
                                            corva::ByteSpan ntpBlock);

// "Generate Hex String": the first 32 characters as lowercase hexadecimal, two digits a
// character.
std::string HexOfText(std::string_view text);
constexpr size_t kHexStringSourceMax = 32;

inline constexpr char kNtpAuthErrorTitle[] = "NTP Auth Config Error";

}  // namespace reference
