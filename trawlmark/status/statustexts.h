// What the master-clock status window shows, as pure functions of the status bytes: the
// reference and reference-status texts, network state, times, the pulse and 10 MHz
// sources, the analog hands, and the table of the nine polled request kinds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tzkstatus {

// The nine polled kinds, in the order timer 1 and timer 2 visit them.
enum class StatusKind : int { Main, Gnss, Ptp, Relays, TrhmNet, TrhmHso, TrhmNtp, TrhmPtp, TrhmQgate };
constexpr int kStatusKindCount = 9;

struct StatusKindInfo {
    StatusKind kind;
    uint16_t replyId;           // first platform (the newer platform's where only it sends)
    uint16_t newerReplyId;      // newer platform
    const char* requestText;    // logged at level 6 with every send
    const char* timeoutText;    // logged at level 3 on a time-out
};
const StatusKindInfo& KindInfo(StatusKind kind);
// The reply id the window waits for with this kind on this platform.
uint16_t ReplyIdOf(StatusKind kind, bool newerPlatform);

// A kind times out when the value its counter had before this tick exceeds 4: the
// sixth 500 ms tick after the send, 2.5-3 s.
constexpr int kTimeoutTicks = 4;

// Offsets in the device's status record (numbered as the reply payload).
constexpr size_t kMainBlock = 11;
constexpr size_t kGpsBlock1 = 165;
constexpr size_t kTcgBlock1 = 419;
constexpr size_t kTcgBlock2 = 451;
constexpr size_t kTcrBlock1 = 483;
constexpr size_t kHsoBlock1 = 595;
constexpr size_t kPpoBlock1 = 770;
constexpr size_t kNenaBlock = 796;

// Fields of the main block (current layout) and of the early block.
struct MainLayout {
    size_t networkState;
    size_t conflictAddress;
    size_t displayText2;
    bool hasSources;  // 10 MHz at 79, pulse input at 80, colon blink 91, analog time 92
};
constexpr MainLayout kCurrentLayout{64, 65, 81, true};
constexpr MainLayout kEarlyLayout{60, 61, 77, false};
constexpr size_t kLocalTime = 0;
constexpr size_t kUtcTime = 11;
constexpr size_t kLockLost = 22;
constexpr size_t kLockRestored = 33;
constexpr size_t kReferenceCode = 44;
constexpr size_t kReferenceStatus = 45;
constexpr size_t kDisplayText1 = 46;
constexpr size_t kTenMhzSource = 79;
constexpr size_t kPulseSource = 80;
constexpr size_t kColonBlink = 91;
constexpr size_t kAnalogTime = 92;
constexpr size_t kMainBlockSize = 97;

// The 11-byte time field: u16 year (little-endian), month, one ignored byte, day, hour,
// minute, second, three ignored bytes.
struct StatusTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
StatusTime ReadStatusTime(const uint8_t* field);
// "%02u:%02u:%02u %02u/%02u/%04u": hour, minute, second, month, day, year.
std::string StatusTimeText(const StatusTime& time);
// Lock-lost and lock-restored times with year 0 or 1900 leave their labels as they were.
bool IsLockTimeShown(const StatusTime& time);

// The current-reference text; `gpsType` is GPS block 1 byte 23.
std::string ReferenceText(uint8_t code, bool newerPlatform, uint8_t gpsType);
std::string ReferenceStatusText(uint32_t familyId, uint8_t code);
// The status line for the network state; empty for any value but 1 and 2.
std::string NetworkStateText(uint8_t state, const uint8_t* address);
// `syncPulseKind`: CFG_1 byte 183.
std::string PulseSourceText(uint8_t code, uint8_t syncPulseKind);
std::string TenMhzSourceText(uint8_t code);
// Whether the pulse and 10 MHz sources are shown for this device (else both read "N/A").
bool ShowsPulseSource(uint32_t familyId, bool newerPlatform, const std::array<uint8_t, 3>& firmware);
bool ShowsTenMhzSource(uint32_t familyId, bool newerPlatform, const std::array<uint8_t, 3>& firmware);

// The analog hands from the main block's time of day in 1/96 s; the hour is reduced to
// 12 hours unless the model has a 24-hour face (device id bit 0x10000).
struct Hands {
    int hour, minute, second;
};
Hands AnalogHands(uint32_t count, uint32_t deviceId);
// The families whose snapshot is an analog clock.
bool HasAnalogHands(uint32_t familyId);

}  // namespace tzkstatus
