// The device panel of the master-clock configuration dialog as a pure function of the
// device: the three column texts of the "Firmware" group (device, version, serial
// number), the window title, and the visibility, enabling and caption of every launcher
// and of the "Relay Control" group. The dialog (tzk1000dlg.h) applies it when it opens
// and every 2 s; a launcher whose dialog is not wired in yet (launchers.h) stays hidden
// whatever the panel says.
//
// The panel is rebuilt from the launchers' designed states on every run, so a rule that
// hides a button for a family hides it on every run, and nothing the panel did on an
// earlier run lingers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

class CTzk1000NetAppliance;

namespace clockconfig {

// The control ids of the root dialog (CTzk1000Dlg derives from this).
struct Tzk1000DlgIds {
    enum : int {
        IDD = 171,
        IDC_APPLY = 1047,
        IDC_FIRMWARE_GROUP = 1274,
        IDC_INPUT_CONTROL = 1275,
        IDC_OUTPUT_CONTROL = 1276,
        IDC_COMMUNICATIONS_CONTROL = 1277,
        IDC_DAYLIGHT_SAVING = 1278,
        IDC_TIME_ZONE = 1279,
        IDC_ASSIGNMENTS = 1280,
        IDC_ALPHA_CONFIGURATION = 1281,
        IDC_NETWORK_CONFIGURATION = 1304,
        IDC_RELAY_SCHEDULE = 1305,
        IDC_STATUS = 1308,
        IDC_DISPLAY_PROPERTIES = 1309,
        IDC_ADMINISTRATIVE = 1310,
        IDC_VERSION_TEXT = 1360,
        IDC_DEVICE_TEXT = 1414,
        IDC_SERIAL_TEXT = 1415,
        IDC_RELAY_GROUP = 1428,
        IDC_PTP = 1732,
        IDC_SYNC_INPUT = 1772,
        IDC_REFERENCE_PRIORITIES = 1238,
    };
};

struct LauncherState {
    bool visible = true;
    bool enabled = true;
    std::string caption;
};

struct DevicePanel {
    std::string deviceText;   // IDC_DEVICE_TEXT
    std::string versionText;  // IDC_VERSION_TEXT
    std::string serialText;   // IDC_SERIAL_TEXT
    std::string title;
    // Every launcher of the root dialog, by control id.
    std::map<int, LauncherState> launchers;
    bool relayGroupVisible = false;  // IDC_RELAY_GROUP
};

// What the panel takes from the live device: its platform and the newer platform's two
// option bytes (read by the caller under the live object's mutex).
struct LivePanelFacts {
    bool newerPlatform = false;
    std::array<uint8_t, 2> options{};
};

// The launchers with their designed captions and states, before any device rule.
std::map<int, LauncherState> DesignedLaunchers();

// The panel for the working copy `working` (family, device id, names, firmware,
// announcement flags, options, short id, CFG_1) and the live device's facts; `production`
// is the program's -production switch.
DevicePanel BuildDevicePanel(const CTzk1000NetAppliance& working, const LivePanelFacts& live, bool production);

}  // namespace clockconfig
