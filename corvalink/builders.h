// The request builders: each lays out the payload of one request that several parts of
// the programs send, and hands it to a sender (senders.h).
//
// Route: a builder sends to one device along the way it was last heard: the interface
// recorded in the device object and its TransportKind (the display digits take the
// caller's transport instead). A first-generation device gets the standard kind
// (scrambled on UDP); a newer-platform device (IsTarnholm) gets the newer-platform kind,
// encrypted with the device's key where the request carries settings or commands.
//
// Common payload pieces:
//   - password field: bytes 0-11, the password text cut to 11 characters, then zeros;
//   - guard word: on the newer platform the encrypted payloads carry the live guard
//     word (corva::CmdGuardWord) least significant byte first in bytes 0-3 instead of
//     the password; bytes 4-11 are zero.
// Numbers a builder converts are written big-endian unless said otherwise; blocks copied
// from the device object are copied unchanged. The device's fields are copied out under
// its mutex (1000 ms), which is released before anything is sent. Every temporary
// payload buffer is wiped when the builder returns.
//
// Results: 0 when at least one copy went out; a negative code when nothing did: the
// sender's code (CV_SEND_..., senders.h), or a builder's own refusal, logged:
// CV_SEND_BAD_ARGUMENT for a missing device or record, a device of the wrong class, a
// section or index out of range; CV_SEND_NO_DEVICE_MUTEX when the device's mutex could
// not be had. CV_SendConfiguration and CV_SendNetworkConfig keep -1 and -2 for their own
// meanings (below) and report a send that went out nowhere as CV_BUILD_NOT_SENT.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "corvalink/commands.h"
#include "corvalink/netappliance.h"
#include "corvalink/relayrecords.h"
#include "corvalink/senders.h"

class CNetInterface;

// Results of CV_SendConfiguration and CV_SendNetworkConfig besides 0 and the sender's
// codes -3 to -6.
enum : int {
    CV_BUILD_NO_DEVICE = -1,          // no device object (network: or no record, no password)
    CV_BUILD_UNHANDLED_FAMILY = -2,   // configuration: the family has no configuration request
    CV_BUILD_NOT_SENT = -7,           // the request went out on no path (sender -1 or -2)
};

// Payload lengths.
constexpr size_t CV_PASSWORD_TEXT_MAX = CV_PASSWORD_FIELD_SIZE - 1;  // 11 characters
constexpr size_t CV_NETWORK_CONFIG_LENGTH = 129;
constexpr size_t CV_CONFIGURATION_LENGTH = 397;           // NTP clocks and servers
constexpr size_t CV_CONFIG_SECTION_NEWER_LENGTH = 451;    // every section, newer platform
constexpr size_t CV_SET_TIME_LENGTH = 21;
constexpr size_t CV_DEVICE_ACTION_LENGTH = 16;
constexpr size_t CV_CLOCK_FACE_LENGTH = 20;
constexpr size_t CV_CLOCK_FACE_KINETIS_LENGTH = 17;
constexpr size_t CV_PTP_OPTION_LENGTH = 13;
constexpr size_t CV_TEXT_TABLE_LENGTH = 514;
constexpr size_t CV_DROP_FRAME_LENGTH = 4;                // first platform
constexpr size_t CV_PTP_ACTION_LENGTH = 16;
constexpr size_t CV_TCR_CALIBRATE_LENGTH = 16;
constexpr size_t CV_NTP_KEYS_LENGTH = 314;
constexpr size_t CV_NTP_KEYS_EXT_LENGTH = 584;
constexpr size_t CV_DISPLAY_DIGITS_LENGTH = 212;
constexpr size_t CV_EVENT_REQUEST_LENGTH = 5;
constexpr size_t CV_EVENT_SCHEDULE_STATE_LENGTH = 16;
constexpr size_t CV_END_EVENT_LENGTH = 16;
constexpr size_t CV_ASSIGN_RECORD_LENGTH = 113;
constexpr size_t CV_ASSIGN_ENTRY_LENGTH = 83;
constexpr size_t CV_TEST_COMMAND_LENGTH = 16;
constexpr size_t CV_RELAY_SCHEDULES_REQUEST_LENGTH = 82;
constexpr size_t CV_LEGACY_RELAY_LENGTH = 57;
constexpr size_t CV_IXA_CONFIG_LENGTH = 16;

// Sizes of the records the callers hand in.
constexpr size_t CV_CLOCK_FACE_SETTINGS_SIZE = 8;
constexpr size_t CV_CLOCK_FACE_COMMAND_SIZE = 5;   // operation, hours, minutes, seconds, adjustment
constexpr size_t CV_DIGIT_CONTROL_RECORD_SIZE = 11;
constexpr size_t CV_ASSIGN_RECORD_SIZE = 100;      // the first 100 bytes of `QV_OJN-UPH Master`
constexpr size_t CV_ASSIGN_ENTRY_SIZE = 70;        // `QV_UPH`, its fields at 2 and 54 in host order
constexpr size_t CV_LEGACY_RELAY_ENTRY_SIZE = 45;  // the single relay entry of older clocks
constexpr size_t CV_IXA_CONFIG_SIZE = 4;           // the relay controller's control characters

// The time a set-time request carries (UTC).
struct CV_TimeRecord {
    uint16_t year = 0;
    uint8_t month = 0;      // 1-12
    uint8_t dayOfWeek = 0;  // not sent
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t milliseconds = 0;
};

// The discovery request (code 1) of both kinds, one after the other, on the caller's
// interface (null: all), transport and device (null: none): the standard request with
// family and device ids all ones, then the newer-platform one without payload or vector.
// CV_SEND_NO_INTERFACE_LIST when either kind could not have the interface list (it went
// out nowhere); else 0 when either went out, else the first (standard) sender's code.
int CV_Discover(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device);

// Request 2 (129 bytes, standard): password field, then the 117-byte network record
// (CNetAppliance::BuildNetworkRecord). CV_BUILD_NO_DEVICE when the device, the record
// (shorter than 117 bytes) or the password is missing.
int CV_SendNetworkConfig(const CNetAppliance* device, corva::ConstByteSpan record, const char* password);

// Writes one configuration section or sequence, chosen by the device:
//   - NTP clocks and servers (families 1, 4, 8): request 3, 397 bytes, the record the
//     device's BuildConfigurationRecord fills for `section` (standard);
//   - master clocks (IsTzk1000): request 13, password field, section byte at 12,
//     CFG_0..CFG_3 from 13 (451, 231, 402, 205 bytes; standard);
//   - the newer platform: request 13, 451 bytes whatever the section, guard word
//     first, encrypted;
//   - any other family: logs "*** WARNING *** the family ID %u is not handled here,
//     configuration not sent!" and answers CV_BUILD_UNHANDLED_FAMILY without sending.
// CV_BUILD_NO_DEVICE without a device; a section outside 0-3 (master clocks) or a
// sequence the device cannot build is refused with CV_SEND_BAD_ARGUMENT.
int CV_SendConfiguration(const CNetAppliance* device, const char* password, int section);

// Request 5 without payload: standard, or newer-platform plain.
int CV_RequestStatus(const CNetAppliance* device);

// Request 6 (21 bytes): password field (newer platform: guard word, encrypted), year
// 12-13, month 14, day 15, hour 16, minute 17, second 18, milliseconds 19-20.
int CV_SendSetTime(const CNetAppliance* device, const char* password, const CV_TimeRecord& time);

// Request 8 (16 bytes): password field (newer platform: guard word, encrypted), the
// action code at 12-15 (0 restart, 2 factory configuration).
int CV_SendDeviceAction(const CNetAppliance* device, const char* password, uint32_t action);

// Request 10 (20 bytes, standard): password field, the 8 clock-face bytes at 12-19.
int CV_SendClockFace(const CNetAppliance* device, const char* password,
                     std::span<const uint8_t, CV_CLOCK_FACE_SETTINGS_SIZE> settings);

// Request 10 (17 bytes, standard): password field, the caller's 5 bytes at 12-16
// (operation, hours, minutes, seconds, signed adjustment). Both argument orders are in use.
int CV_SendClockFaceKinetis(const CNetAppliance* device, std::span<const uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command,
                            const char* password);
int CV_SendClockFaceKinetis(const CNetAppliance* device, const char* password,
                            std::span<const uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command);

// Request 45 (13 bytes, standard): password field, the option byte at 12.
int CV_SendPtpOption(const CNetAppliance* device, uint8_t option, const char* password);

// Request 57 (514 bytes): the device's text table (four 128-byte texts and its 16-bit
// word) as stored; on the newer platform bytes 2-5 then carry the guard word, encrypted.
// The device must be a master-clock object.
int CV_SendTextTable(const CNetAppliance* device);

// Request 61: first platform, the first four characters of the password, zero-padded to
// 4 bytes; newer platform, the 15-byte drop-frame text (corva::DropFrameText) in place
// of a password, encrypted.
int CV_SendDropFrameNow(const CNetAppliance* device, const char* password);

// Request 43, the time-code reader's "calibrate now" (16 bytes): password field (newer
// platform: guard word, encrypted), a 32-bit zero. Nothing answers it.
int CV_SendTcrCalibrate(const CNetAppliance* device, const char* password);

// Request 72 (16 bytes, standard): password field, a 32-bit zero.
int CV_SendPtpAction(const CNetAppliance* device, const char* password);

// NTP authentication keys from the device's AUTH_KEYS block, standard even on the newer
// platform. Request 55 (584 bytes: password field, block bytes 12-551, 32 zero bytes)
// when the family id has bit 0x800 and IsFirmwareAtLeast(4, 3, 1); otherwise request 50
// (314 bytes: password field, block bytes 12-281, 32 zero bytes). The device must be a
// master-clock object.
int CV_SendNtpAuthKeys(const CNetAppliance* device, const char* password);

// Request 20 (212 bytes) with the display-digit pair, never scrambled: the 11-byte
// digit-control record at 0-10, zeros after. The device's interface, the caller's transport;
// a transport without a unicast copy (a broadcast to all clocks) carries no MAC address.
int CV_SendDisplayDigits(const CNetAppliance* device, CV_Transport transport,
                         std::span<const uint8_t, CV_DIGIT_CONTROL_RECORD_SIZE> record);

// Request 110 without payload (standard).
int CV_RequestEventSchedule(const CNetAppliance* device);

// Request 111 (5 bytes, standard): event type at 0, zeros at 1-2, `value` at 3-4
// least significant byte first.
int CV_RequestEvent(const CNetAppliance* device, uint8_t eventType, uint16_t value);

// Request 115 (16 bytes, standard): password field, the whole schedule's state at 12
// (1 enabled, 0 disabled), zeros at 13-15.
int CV_SendEventScheduleState(const CNetAppliance* device, const char* password, bool enabled);

// Request 116 (16 bytes, standard): password field, four zero bytes; the device ends any
// event that is running.
int CV_SendEndEvent(const CNetAppliance* device, const char* password);

// Request 180 (113 bytes, standard): password field, a zero byte, the record at 13-112.
int CV_SendAssignRecord(const CNetAppliance* device, std::span<const uint8_t, CV_ASSIGN_RECORD_SIZE> record,
                        const char* password);

// Request 181 (83 bytes, standard): password field, a zero byte, the entry at 13-82 with
// its two 32-bit fields (entry bytes 2 and 54, host order) written big-endian.
int CV_SendAssignEntry(const CNetAppliance* device, std::span<const uint8_t, CV_ASSIGN_ENTRY_SIZE> entry,
                       const char* password);

// A 16-byte request of the standard kind (the test commands 120, 121, 122; the request
// for the reference priorities, 124): password field, four zero bytes.
int CV_SendTestCommand(const CNetAppliance* device, uint16_t command, const char* password);

// Request 191 (82 zero bytes, standard).
int CV_RequestRelaySchedules(const CNetAppliance* device);

// Request 24 without payload (standard): the single relay entry of an older clock.
int CV_RequestLegacyRelayEntry(const CNetAppliance* device);

// Request 23 (57 bytes, standard): password field, the 45-byte entry at 12-56.
int CV_SendLegacyRelayEntry(const CNetAppliance* device, std::span<const uint8_t, CV_LEGACY_RELAY_ENTRY_SIZE> entry,
                            const char* password);

// Request 195 without payload (standard): the relay controller's control characters.
int CV_RequestIxaConfig(const CNetAppliance* device);

// Request 194 (16 bytes, standard): password field, the 4-byte record at 12-15.
int CV_SendIxaConfig(const CNetAppliance* device, std::span<const uint8_t, CV_IXA_CONFIG_SIZE> record,
                     const char* password);

// Request 190 (no payload, standard): the relay controller's feature set.
int CV_RequestRelayFeatures(const CNetAppliance* device);

// Request 192 (82 bytes, standard): one relay's schedule, the payload as built by
// BuildRelaySavePayload (password field, CRC, record).
int CV_SendRelaySchedule(const CNetAppliance* device, const IXARelaySavePayload& payload);

// Request 200 (47 bytes): the log-in challenge (corva::ChallengeText), encrypted. The
// device needs its key (CV_SetDeviceKey) first.
int CV_Authenticate(const CNetAppliance* device);

// The newer platform's blocks, sent back as stored, encrypted: request 207 with
// TRHMQGATE_CFG (248 bytes), request 204 with TRHMNET_CFG (902 bytes), request 214 with
// PTP unicast table `index` 1-8 (211 bytes). The device must be a newer-platform object.
int CV_SendQuillgateBlock(const CNetAppliance* device);
int CV_SendNetworkBlock(const CNetAppliance* device);
int CV_SendIndexedBlock(const CNetAppliance* device, int index);

// True for a newer-platform device, or when the device's announced firmware is at least
// major.minor.patch (compared major, then minor, then patch). Reads the object's fields:
// the caller holds its mutex or works on a copy.
bool IsFirmwareAtLeast(const CNetAppliance& device, uint8_t major, uint8_t minor, uint8_t patch);

// A newer-platform request without initialisation vector (zeros in the header).
inline int CV_SendCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device,
                          uint16_t command, const uint8_t* payload, size_t length)
{
    return CV_SendCommand(intf, transport, device, command, payload, length, nullptr);
}

// A 32-bit IPv4 address in host order as dotted-decimal text, most significant byte first.
std::string CV_AddressToText(uint32_t address);

// printf-style formatting into a text of whatever length it needs. A format that cannot
// be applied gives an empty text.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringPrintfV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The argument-list form, StringPrintf(format, args), for an argument that is a va_list
// and nothing else: StringPrintf("%d", 0) and StringPrintf("%p", nullptr) still take the
// variadic form above instead of reading the 0 as a null argument list. `args` is left
// unconsumed.
namespace cv_detail {
void TakesArgumentList(va_list args);
}
template <class ArgList, class = decltype(cv_detail::TakesArgumentList(std::declval<ArgList>())),
          std::enable_if_t<!std::is_null_pointer_v<ArgList>, int> = 0>
inline std::string StringPrintf(const char* format, ArgList args)
{
    return StringPrintfV(format, args);
}
