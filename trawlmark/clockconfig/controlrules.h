// The rules of the "Input Control" and "Output Control" launchers, without widgets:
// which buttons a device shows and enables, which clicks are refused with which box,
// which dialog a button opens, the time-dissemination setting that "Output Control"
// edits itself and the check of the Truetime/Kinemetrics copy-back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "trawlmark/clockconfig/devicepanel.h"
#include "trawlmark/clockconfig/launchers.h"

class CNetAppliance;
class CTzk1000NetAppliance;
class QWidget;

namespace clockconfig {

// A message box: text, title and uikit::MB_... flags.
struct BoxContent {
    std::string text;
    std::string title;
    unsigned flags = 0;
};

// Shows `box` (uikit::MessageBox) owned by `parent`; the button pressed.
int ShowBox(QWidget* parent, const BoxContent& box);

// Runs `read` under the live device object's mutex, which the reply thread holds while it
// stores a reply; the window keeps painting while it waits (at most 1000 ms). False, and
// nothing read, when the mutex could not be had.
bool ReadLive(const CNetAppliance& live, const std::function<void()>& read);

// ---- Input Control (dialog 177) ----

struct InputControlIds {
    enum : int {
        IDD = 177,
        IDC_NTP_CLIENT = 1329,
        IDC_TIME_CODE_READER = 1367,
        IDC_GPS = 1368,
        IDC_NMEA_CLIENT = 1463,
        IDC_NENA_CLIENT = 1464,
        IDC_DY5_REPEATER = 1369,
        IDC_IXA_SETTINGS = 1370,
        IDC_DY5_SERIAL_INPUT = 1371,
        IDC_ASCII_CAPTURE = 1971,
    };
};

struct InputControlLayout {
    std::map<int, LauncherState> buttons;  // by control id
    // The "Device Configuration Problem" warning at opening.
    std::optional<BoxContent> warning;
    // Slot 0 holds a GPS/GNSS receiver: the dialog asks the device for its status first.
    bool requestGnssStatus = false;
};

// `working`: the working copy (family, device id, firmware, platform, options, TC_READ,
// CFG_1).
InputControlLayout LayOutInputControl(const CTzk1000NetAppliance& working);

// The dialog a button opens on this device, or the box that refuses the click.
using LaunchChoice = std::variant<SubDialog, BoxContent>;

// "NTP Client", "Time Code Reader", "NMEA Client", "NENA Client" and the buttons without
// a refusal (not "GPS/GNSS").
LaunchChoice ChooseInputDialog(int buttonId, const CTzk1000NetAppliance& working);
// "GPS/GNSS": `receiverType` is what the live device's status reported (10 = u-blox).
LaunchChoice ChooseGnssDialog(const CTzk1000NetAppliance& working, uint8_t receiverType);
// The GPS/GNSS receiver dialog's offset is supported (GpsModule's offsetSupported).
bool GnssOffsetSupported(const CTzk1000NetAppliance& working);

// "Device %s did not respond to requests for a status update." for `deviceName`.
BoxContent NoStatusReplyBox(const std::string& deviceName);

// ---- Output Control (dialog 179) ----

struct OutputControlIds {
    enum : int {
        IDD = 179,
        IDC_NTP_SERVER = 1342,
        IDC_TIME_CODE_GENERATOR = 1355,
        IDC_TIME_CODE_GENERATOR_B = 1356,
        IDC_NMEA = 1443,
        IDC_NENA = 1445,
        IDC_TRUETIME = 1444,
        IDC_PPO = 1500,
        IDC_DY5_SERIAL_OUTPUT = 1501,
        IDC_ALLOW_DURING_OUTAGE = 1423,
        IDC_OUTAGE_DURATION = 1424,
    };
};

struct OutputControlLayout {
    std::map<int, LauncherState> buttons;  // by control id, with the check box and the edit
};

// `working` for family, device id, firmware and CFG_1; `liveNewer` and `liveOptions`
// (the newer platform's two option bytes) from the live device.
OutputControlLayout LayOutOutputControl(const CTzk1000NetAppliance& working, bool liveNewer,
                                        const std::array<uint8_t, 2>& liveOptions);

// Every output button but "Time Code Generator B" (which asks for the password first).
LaunchChoice ChooseOutputDialog(int buttonId, const CTzk1000NetAppliance& working, bool liveNewer);
// The NMEA output dialog's mode from the variant of module slot 0.
uint8_t NmeaOutputMode(const CTzk1000NetAppliance& working);
// "Time code generator module not found." when no slot holds a generator.
std::optional<BoxContent> RefuseWithoutGenerator(const CTzk1000NetAppliance& working);

// CFG_0 bytes 0-4: whether the device serves time during a reference outage, and for
// how many seconds (0 = forever, little-endian).
struct TimeDisseminationSettings {
    bool allowDuringOutage = false;
    uint32_t durationSeconds = 0;
    // Which of the two the person acted on: only those are written.
    bool allowActed = false;
    bool durationActed = false;

    // From CFG_0 bytes 0-3 and 4-7 as the opener hands them over (two little-endian words).
    static TimeDisseminationSettings FromWords(uint32_t word0, uint32_t word1);
    // Into CFG_0 bytes 0-4 of `cfg0`: the flag (1 or 0) and the duration each when acted
    // on; otherwise the device's bytes stay (a flag of its own non-zero value too).
    void WriteTo(CTzk1000NetAppliance& working) const;
};

// The duration text: digits only (empty reads as 0) that fit in 32 bits; otherwise the
// "Invalid Entry" box.
std::variant<uint32_t, BoxContent> ParseOutageDuration(const std::string& text);

// The Truetime/Kinemetrics dialog's CFG_1 before it is copied back: Ethernet output with a
// zero address or port is refused (the box), nothing copied.
std::optional<BoxContent> CheckTruetimeCopyBack(const CTzk1000NetAppliance& edited);
// Copies CFG_1 bytes 152-163 and 171-177 of `edited` into `working`.
void CopyTruetimeBack(const CTzk1000NetAppliance& edited, CTzk1000NetAppliance& working);

}  // namespace clockconfig
