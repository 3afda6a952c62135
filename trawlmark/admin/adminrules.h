// The rules of "Administrative Functions" and of the dialogs it opens, without widgets:
// which buttons a device shows and enables, the reset questions, the leap-second and
// auxiliary-control records with their checks, and the clock-hand commands.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/devicepanel.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// ---- Administrative Functions (dialog 175) ----

struct AdministrativeIds {
    enum : int {
        IDD = 175,
        IDC_SET_TIME = 1312,
        IDC_SET_PASSWORD = 1313,
        IDC_REBOOT = 1314,
        IDC_SET_DEFAULTS = 1315,
        IDC_LEAP_SECOND = 1479,
        IDC_AUX_CONTROL = 1482,
        IDC_SCHEDULE = 1142,
        IDC_UPH_MODE = 1185,
        IDC_KQ1000_TESTS = 1231,
        IDC_HAND_CALIBRATION = 1480,
    };
};

// What the buttons take from the live device (read under its mutex).
struct AdminLiveFacts {
    bool newerPlatform = false;
    std::array<uint8_t, 3> firmware{};
    bool eventSchedules = false;  // CFG_1 byte 192
};

// The button states for the working copy's family and device id and the live device's
// platform, firmware and schedule support.
std::map<int, LauncherState> LayOutAdministrative(const CTzk1000NetAppliance& working, const AdminLiveFacts& live);

// The reset questions for `name`; `newer` and `family` of the working copy.
std::string RebootQuestion(const std::string& name);
std::string DefaultsQuestion(bool newer, uint32_t family, const std::string& name);

// ---- Leap second (dialog 168): CFG_1 bytes 145-151 ----

constexpr size_t kLeapSecondAt = 145;
using LeapSecondSettings = std::array<uint8_t, 7>;
enum : size_t { LEAP_ENABLED = 0, LEAP_LOCAL = 1, LEAP_NEGATIVE = 2, LEAP_MONTH = 3, LEAP_DAY = 4, LEAP_YEAR = 5 };

LeapSecondSettings LeapSecondFrom(const CTzk1000NetAppliance& working);
void LeapSecondInto(const LeapSecondSettings& settings, CTzk1000NetAppliance& working);
// The UTC/local choice is offered: family 64 on the newer platform or from firmware
// 3.0.9, or device id 8.
bool LeapTimeReferenceOffered(const CTzk1000NetAppliance& working);

// ---- Auxiliary control (dialog 218): CFG_0 bytes 414-425 ----

constexpr size_t kAuxiliaryControlAt = 414;
using AuxiliaryControlSettings = std::array<uint8_t, 12>;
enum : size_t { AUX_ADDRESS = 0, AUX_PORT = 4, AUX_SOURCE = 6, AUX_TIMEOUT = 8, AUX_MODE = 10 };
constexpr uint8_t kAuxModeEncrypted = 1;   // family 2048: "DY-5 Encrypted"
constexpr uint8_t kAuxModeStandard = 255;  // family 2048: "DY-5 Standard"

AuxiliaryControlSettings AuxiliaryControlFrom(const CTzk1000NetAppliance& working);
void AuxiliaryControlInto(const AuxiliaryControlSettings& settings, CTzk1000NetAppliance& working);

struct AuxControlFlags {
    bool timeCodeAvailable = false;     // the time-code check box can be used
    bool networkWithTimeCode = false;   // the network fields stay usable beside it
};
AuxControlFlags AuxControlFlagsFor(const CTzk1000NetAppliance& working);

// The three numbers of the network group as typed, and which of them the person acted on
// (a source id the time-code box set in answer to its click counts).
struct AuxEntries {
    std::string port, timeout, source;
    bool portActed = true, timeoutActed = true, sourceActed = true;
};
struct AuxValues {
    uint16_t port = 0, timeout = 0, source = 0;
};
// The values, or the first refusal ("Invalid Entry") in the dialog's order. Only fields
// acted on are read and checked; the others keep `stored` (a port 0 of a device never set
// up is not refused).
std::optional<BoxContent> CheckAuxEntries(const AuxEntries& entries, const AuxValues& stored, AuxValues& out);

// ---- Set clock hands (dialog 228): request 10's operations ----

enum : uint8_t {
    HANDS_STOP = 1,
    HANDS_ADJUST = 2,
    HANDS_SET = 3,
    HANDS_END_MODE2 = 6,
    HANDS_END_MODE3 = 7,
    HANDS_END_OTHER = 8,
};
// The hour list: "00"-"23" for a 24-hour clock (device id bit 0x10000), else "12", "1"-"11".
std::vector<std::string> HourTexts(uint32_t deviceId);
// The operation that ends a calibration in `mode` (2, 3, otherwise 4).
uint8_t ClosingOperation(uint8_t mode);

}  // namespace clockconfig
