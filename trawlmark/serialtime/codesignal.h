// The code-signal (DY-5) settings of a master clock, free of widgets: the repeater source
// in CFG_0 bytes 414-437 ("DY-5 Repeater Source Configuration") and the serial port's
// direction (CFG_1 byte 193) with its baud rate (TC_GEN byte 64). A change of either
// serial field makes the device reset when it is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trawlmark/clockconfig/entrychecks.h"

namespace clockconfig {

// ---- the repeater source: CFG_0 bytes 414-437, as positions within the copy ----
constexpr size_t kRepeaterFirst = 414;
constexpr size_t kRepeaterSize = 24;
using RepeaterArea = std::array<uint8_t, kRepeaterSize>;
constexpr size_t kRepeaterAddress = 0;   // 414-417, first octet in the most significant byte
constexpr size_t kRepeaterPort = 4;      // 418-419
constexpr size_t kRepeaterDeviceId = 6;  // 420-421, the generator's (encrypted code)
constexpr size_t kRepeaterTimeout = 8;   // 422-423, seconds
constexpr size_t kRepeaterKind = 10;     // 424: 1 encrypted, 255 standard
constexpr size_t kRepeaterEnabled = 12;  // 426
constexpr uint8_t kDy5Encrypted = 1;
constexpr uint8_t kDy5Standard = 255;

// What the operator set in the repeater dialog.
struct RepeaterEntries {
    bool enabled = false;
    bool encrypted = false;
    std::string deviceId;  // read only with `encrypted`
    uint32_t address = 0;
    std::string port;
    std::string timeout;
    // Neither kind radio is ticked (the device holds a kind no radio names): the stored
    // kind stays.
    bool keepKind = false;
    // The fields the person acted on: only those are read, checked and stored; every
    // other keeps the bytes the device holds (even a reserved port or a flag of 2).
    bool enabledActed = false;
    bool kindActed = false;
    bool deviceIdActed = false;
    bool addressActed = false;
    bool portActed = false;
    bool timeoutActed = false;
};
// OK: the entries into `area` (an enabled flag other than 1 stays while the box is ticked),
// each number read whole (a port or time-out above 65535 is
// refused, not cut to 16 bits) and the reserved ports refused; the first refusal.
std::optional<Refusal> CheckRepeater(const RepeaterEntries& entries, RepeaterArea& area);

// ---- the serial port: CFG_1 byte 193 and TC_GEN byte 64 ----
constexpr size_t kDy5SerialDirection = 193;  // CFG_1: 0 off, 1 input, 2 output
constexpr size_t kDy5SerialBaud = 64;        // TC_GEN: 1 4800, 2 9600, 3 19200, 4 38400; 0 off
constexpr uint8_t kDy5DirectionInput = 1;
constexpr uint8_t kDy5DirectionOutput = 2;

struct Dy5Serial {
    uint8_t direction = 0;
    uint8_t baud = 0;
    friend bool operator==(const Dy5Serial&, const Dy5Serial&) = default;
};
// Which of the selection's controls the person acted on.
struct Dy5SerialActs {
    bool box = true;
    bool baud = true;
};
// OK of the serial selection for `directionCode` (1 input, 2 output): the new fields, or
// nullopt when the dialog stays open (the box unchecked by the person while the other
// direction is on). `baud` is the checked baud choice (1-4), if any. The box decides the
// direction, and with it whether the port is off (baud 0), only where the person clicked
// it; a baud chosen with the box left alone is written as chosen, the direction kept.
std::optional<Dy5Serial> SettleDy5Serial(uint8_t directionCode, bool checked, std::optional<uint8_t> baud,
                                         const Dy5Serial& stored, Dy5SerialActs acted = {});
// What the selection for `directionCode` says when SettleDy5Serial keeps it open: its box
// cleared cannot switch off the other direction, which the port is set to.
Refusal Dy5OtherDirectionOn(uint8_t directionCode);

}  // namespace clockconfig
