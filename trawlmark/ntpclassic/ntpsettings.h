// The NTP client and NTP server settings of a first-platform master clock, free of
// widgets: where their fields lie in `CFG_0`, what the device can do (capability flags),
// and the ordered entry checks of the four dialogs (client, client advanced, server, and
// the server's time scale with its custom offset mapping).
//
// The dialogs edit copies of two areas of `CFG_0`: the client area (bytes 182-351) and
// the server area (147-181) with its time-scale area (352-413). Byte constants below are
// positions within `CFG_0`; the area accessors turn them into positions within the copy.
// Multi-byte fields are little-endian, as the section is stored.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trawlmark/clockconfig/entrychecks.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// ---- the client area ----
constexpr size_t kNtpClientFirst = 182;
constexpr size_t kNtpClientSize = 170;
using NtpClientArea = std::array<uint8_t, kNtpClientSize>;

constexpr size_t kClientEnabled = 182;
constexpr size_t kClientUseDhcpServer = 183;
constexpr size_t kClientPort = 185;
constexpr size_t kClientQueryMode = 187;
constexpr size_t kClientPrimaryName = 188;
constexpr size_t kClientSecondaryName = 252;
constexpr size_t kClientNameField = 64;
constexpr size_t kClientNameMaxLength = 62;
constexpr size_t kClientBroadcastMode = 316;
constexpr size_t kClientBroadcastTimeout = 317;
constexpr size_t kClientMulticastMode = 321;
constexpr size_t kClientQueryTimeout = 326;
constexpr size_t kClientQueryInterval = 328;
constexpr size_t kClientRetryInterval = 330;
constexpr size_t kClientTimeoutsBeforeSwitch = 332;
constexpr size_t kClientMaxTimeChange = 334;
constexpr size_t kClientOffset = 336;
constexpr size_t kClientAcceptAlarm = 340;

// A CFG_0 byte of the client area as a position in the area.
constexpr size_t ClientAt(size_t cfg0Byte) { return cfg0Byte - kNtpClientFirst; }

NtpClientArea ClientAreaOf(const CTzk1000NetAppliance& device);
void StoreClientArea(const NtpClientArea& area, CTzk1000NetAppliance& device);

// The query, broadcast and multicast modes; exactly one is 1 once the operator picks one.
enum class ClientMode { Query, Broadcast, Multicast };
void SetClientMode(NtpClientArea& area, ClientMode mode);

struct NtpCaps {
    bool offset = false;  // the microsecond offset is offered
    bool alarm = false;   // the alarm-flag option is offered
};
// Client: current id scheme (family bit 0x800) and newer platform or firmware 4.1 (the
// offset) and 4.4 (the alarm option).
NtpCaps ClientCapsOf(const CTzk1000NetAppliance& device);

// What the operator entered in the client dialog.
struct NtpClientEntries {
    std::string offset;
    bool acceptAlarmChecked = false;  // check box 1849: accept alarm-flagged responses
    std::string primaryName;
    std::string secondaryName;
    // What the person acted on: only those fields take the entries; the others keep the
    // device's bytes (a byte other than 0 and 1, what follows a name's terminator).
    bool acceptAlarmActed = false;  // box 1849 clicked
    bool primaryActed = false;
    bool secondaryActed = false;
    // The offset typed into: only then is it checked and stored (a device's value outside
    // the range stays, and cannot block OK).
    bool offsetActed = true;
};
// The client dialog's OK checks, in order; the first refusal, or nullopt with `scratch`
// holding the accepted entries.
std::optional<Refusal> CheckNtpClient(const NtpClientEntries& entries, const NtpCaps& caps, NtpClientArea& scratch);

// The advanced dialog's seven fields, in the order they are checked.
enum ClientAdvancedField : size_t {
    kAdvPort,
    kAdvMaxTimeChange,
    kAdvBroadcastTimeout,
    kAdvQueryInterval,
    kAdvQueryTimeout,
    kAdvRetryInterval,
    kAdvTimeouts,
    kClientAdvancedFieldCount
};
using NtpClientAdvancedEntries = std::array<std::string, kClientAdvancedFieldCount>;
// The fields the person acted on, by ClientAdvancedField: only those are checked and
// stored; the others keep the area's bytes, even values outside the ranges.
using NtpClientAdvancedActed = std::bitset<kClientAdvancedFieldCount>;
std::optional<Refusal> CheckNtpClientAdvanced(const NtpClientAdvancedEntries& entries, NtpClientArea& scratch,
                                              const NtpClientAdvancedActed& acted = NtpClientAdvancedActed().set());

// The client authentication button: firmware 1.0-1.6 cannot, except families 512 and 1024.
std::optional<Refusal> ClientAuthenticationRefusal(const CTzk1000NetAppliance& device);

// ---- the server area and its time scale ----
constexpr size_t kNtpServerFirst = 147;
constexpr size_t kNtpServerSize = 35;
using NtpServerArea = std::array<uint8_t, kNtpServerSize>;

constexpr size_t kServerEnabled = 147;
constexpr size_t kServerPort = 148;
constexpr size_t kServerReferenceId = 150;
constexpr size_t kServerReferenceIdSize = 4;
constexpr size_t kServerHighStratum = 154;
constexpr size_t kServerLowStratum = 155;
constexpr size_t kServerMulticast = 156;
constexpr size_t kServerMulticastAddress = 157;
constexpr size_t kServerBroadcast = 161;
constexpr size_t kServerPeriod = 162;
constexpr size_t kServerOffset = 166;
constexpr size_t kServerNoAlarmFlag = 170;

constexpr size_t ServerAt(size_t cfg0Byte) { return cfg0Byte - kNtpServerFirst; }

constexpr size_t kTimeScaleFirst = 352;
constexpr size_t kTimeScaleSize = 62;
using TimeScaleArea = std::array<uint8_t, kTimeScaleSize>;
constexpr size_t kTimeScaleServed = 352;  // 0 UTC, 1 local time, 2 custom offset
constexpr size_t TimeScaleAt(size_t cfg0Byte) { return cfg0Byte - kTimeScaleFirst; }

NtpServerArea ServerAreaOf(const CTzk1000NetAppliance& device);
TimeScaleArea TimeScaleAreaOf(const CTzk1000NetAppliance& device);
void StoreServerAreas(const NtpServerArea& server, const TimeScaleArea& timeScale, CTzk1000NetAppliance& device);

// Server: current id scheme and newer platform or firmware 4.4.1 (offset), 4.4.4 (alarm).
NtpCaps ServerCapsOf(const CTzk1000NetAppliance& device);

struct NtpServerEntries {
    std::string offset;
    bool alarmFlagChecked = false;  // check box 1976: set the alarm flag when unlocked
    std::string port;
    std::string period;
    std::string highStratum;
    std::string lowStratum;
    std::string referenceId;
    // The person typed into the identifier (even what it showed): only then is it checked
    // and stored (one the device holds with unprintable bytes stays as it is).
    bool referenceIdEdited = true;
    uint32_t multicastAddress = 0;  // first octet most significant
    bool alarmFlagActed = false;    // box 1976 clicked: else the device's byte stays
    // The number fields the person acted on: only those are checked and stored; the others
    // keep the device's bytes, also a value outside the range (a port of 0, a reserved
    // port), which cannot block OK.
    bool offsetActed = true;
    bool portActed = true;
    bool periodActed = true;
    bool highStratumActed = true;
    bool lowStratumActed = true;
};
// The server dialog's twelve ordered checks, then the multicast address.
std::optional<Refusal> CheckNtpServer(const NtpServerEntries& entries, const NtpCaps& caps, NtpServerArea& scratch);

// The server authentication button: not families 512 and 1024, nor firmware 0.x and
// 1.0-1.6 of the first platform.
std::optional<Refusal> ServerAuthenticationRefusal(const CTzk1000NetAppliance& device);

// The custom time-code offset record (41 bytes) that the custom offset dialog edits,
// laid out in the time-scale area with two 32-bit millisecond fields where the record
// has 16-bit seconds.
constexpr size_t kCustomOffsetRecordSize = 41;
using CustomOffsetRecord = std::array<uint8_t, kCustomOffsetRecordSize>;
// Going in, milliseconds become whole seconds (at most 65535).
CustomOffsetRecord CustomOffsetFromTimeScale(const TimeScaleArea& area);
// Coming back, seconds become milliseconds; a seconds field the operator left as it came
// in keeps its milliseconds exactly (3600500 stays 3600500).
void CustomOffsetToTimeScale(const CustomOffsetRecord& edited, TimeScaleArea& area);
// Where each byte of the record lies in CFG_0, for the custom offset windows' declared
// bytes (a seconds field stands for the whole milliseconds field).
uikit::Placement CustomOffsetPlacement();

}  // namespace clockconfig
