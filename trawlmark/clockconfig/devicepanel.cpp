#include "trawlmark/clockconfig/devicepanel.h"

#include <algorithm>
#include <initializer_list>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/modeltables.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/moduletable.h"

namespace clockconfig {

namespace {

using Ids = Tzk1000DlgIds;

// The model lines of a dual-processor unit and the alpha display's device ids, shared by
// the families that carry them.
constexpr uint32_t kDualBit = 0x10000000;
bool HasAlphaDisplay(uint32_t deviceId)
{
    return OneOf(deviceId, {0x20002080, 0x20002001, 0x20002002});
}

struct FamilyRules {
    std::map<int, LauncherState>& launchers;
    std::string& text;
    bool noRelay = false;

    void Hide(std::initializer_list<int> ids)
    {
        for (int id : ids)
            launchers[id].visible = false;
    }
    void Show(std::initializer_list<int> ids)
    {
        for (int id : ids)
            launchers[id].visible = true;
    }
    void Disable(std::initializer_list<int> ids)
    {
        for (int id : ids)
            launchers[id].enabled = false;
    }
    void Enable(std::initializer_list<int> ids)
    {
        for (int id : ids)
            launchers[id].enabled = true;
    }
    void DualAndAlpha(uint32_t deviceId)
    {
        if (HasAlphaDisplay(deviceId))
            Show({Ids::IDC_ALPHA_CONFIGURATION});
        if (deviceId & kDualBit)
            text += "- Dual\n";
    }
};

void ApplyFamilyRules(const CTzk1000NetAppliance& d, FamilyRules& r)
{
    const uint32_t id = d.DeviceId;
    switch (d.FamilyId) {
    case 64:
        r.Enable({Ids::IDC_OUTPUT_CONTROL});
        r.text += id == 6 ? "TZK1000\n" : id == 7 ? "TZK5000\n" : "TZK1000 unknown\n";
        break;
    case 4:
    case 2056:
    case 2061:
        r.noRelay = true;
        break;
    case 128:
    case 2049:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        r.DualAndAlpha(id);
        r.noRelay = !(d.FamilyId == 2049 && IsFirmwareAtLeast(d, 5, 4, 1));
        break;
    case 256:
    case 2048:
    case 2060:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        r.noRelay = true;
        break;
    case 512:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        r.Show({Ids::IDC_ASSIGNMENTS});
        if (id == 4)
            r.Disable({Ids::IDC_INPUT_CONTROL, Ids::IDC_TIME_ZONE, Ids::IDC_DAYLIGHT_SAVING});
        r.noRelay = true;
        break;
    case 1024:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        r.Show({Ids::IDC_ASSIGNMENTS});
        r.noRelay = true;
        break;
    case 2053:
    case 2068:
        r.Show({Ids::IDC_ASSIGNMENTS});
        r.noRelay = true;
        break;
    case 2050:
    case 2058:
    case 2062:
        r.Hide({Ids::IDC_OUTPUT_CONTROL, Ids::IDC_COMMUNICATIONS_CONTROL, Ids::IDC_NETWORK_CONFIGURATION});
        r.DualAndAlpha(id);
        r.noRelay = !(d.FamilyId == 2050 && IsFirmwareAtLeast(d, 5, 4, 1));
        break;
    case 2051:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        r.Show({Ids::IDC_ASSIGNMENTS});
        r.Disable({Ids::IDC_INPUT_CONTROL, Ids::IDC_TIME_ZONE, Ids::IDC_DAYLIGHT_SAVING, Ids::IDC_DISPLAY_PROPERTIES});
        r.noRelay = true;
        break;
    case 2052:
        if (id == 8)
            r.Hide({Ids::IDC_OUTPUT_CONTROL, Ids::IDC_COMMUNICATIONS_CONTROL, Ids::IDC_NETWORK_CONFIGURATION});
        if (id == 9)
            r.Hide({Ids::IDC_ASSIGNMENTS});
        r.noRelay = true;
        break;
    case 2054:
    case 2055:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        if (id & 0x10000)
            r.text += "-24HR\n";
        if (id & 0x100000)
            r.text += "-DF\n";
        r.noRelay = true;
        break;
    case 2057:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        if (id & kDualBit)
            r.text += "- Dual\n";
        r.noRelay = true;
        break;
    case 2059:
        r.Hide({Ids::IDC_OUTPUT_CONTROL, Ids::IDC_NETWORK_CONFIGURATION, Ids::IDC_ASSIGNMENTS,
                Ids::IDC_COMMUNICATIONS_CONTROL});
        r.noRelay = true;
        break;
    case 2063:
    case 2072:
        r.Enable({Ids::IDC_OUTPUT_CONTROL});
        break;
    case 2065:
        r.Enable({Ids::IDC_OUTPUT_CONTROL});
        if (id == 5)
            r.Disable({Ids::IDC_DISPLAY_PROPERTIES});
        r.noRelay = id == 5;
        break;
    case 2066:
        r.Hide({Ids::IDC_OUTPUT_CONTROL, Ids::IDC_COMMUNICATIONS_CONTROL});
        r.launchers[Ids::IDC_NETWORK_CONFIGURATION].caption = "Device Name";
        r.noRelay = true;
        break;
    case 2067:
        r.Show({Ids::IDC_ASSIGNMENTS});
        r.Enable({Ids::IDC_OUTPUT_CONTROL});
        if (id == 8) {
            r.Hide({Ids::IDC_OUTPUT_CONTROL, Ids::IDC_ASSIGNMENTS});
            r.Disable({Ids::IDC_DISPLAY_PROPERTIES});
        }
        r.noRelay = true;
        break;
    case 2069:
        r.Hide({Ids::IDC_OUTPUT_CONTROL});
        break;
    case 2070:
        r.Show({Ids::IDC_ASSIGNMENTS});
        r.Enable({Ids::IDC_OUTPUT_CONTROL});
        r.noRelay = true;
        break;
    default:
        r.text += "Unknown Family";
        break;
    }
}

// The families whose title carries the device id.
bool TitleShowsDeviceId(uint32_t family)
{
    return OneOf(family, {512, 1024, 2051, 2053, 2067, 2068, 2070});
}

std::string InstalledOptions(const CTzk1000NetAppliance& d, const LivePanelFacts& live)
{
    const uint8_t first = live.options[0];
    const struct {
        bool has;
        const char* name;
    } options[] = {
        {d.HasPtp(), "PTP"},
        {(first & TARNHOLM_OPTION_VIDEO) != 0, "Video"},
        {(first & TARNHOLM_OPTION_SFP) != 0, "SFP"},
        {d.HasSyncInput(), "Sync-In"},
        {(first & TARNHOLM_OPTION_TC_GENERATOR) != 0, "TCG"},
        {(first & TARNHOLM_OPTION_TC_READER) != 0, "TCR"},
        {(first & TARNHOLM_OPTION_AUDIO) != 0, "Audio"},
        {(live.options[1] & TARNHOLM_OPTION2_FREQUENCY_OUTPUT) != 0, "Frequency"},
    };
    std::string list;
    for (const auto& option : options) {
        if (!option.has)
            continue;
        if (!list.empty())
            list += ", ";
        list += option.name;
    }
    return list.empty() ? std::string() : "\nInstalled Options:\n" + list;
}

std::string ModuleLines(const Cfg1Bytes& cfg1)
{
    std::string lines;
    for (size_t slot = 0; slot < kModuleSlotCount; ++slot) {
        switch (ModuleTypeAt(cfg1, slot)) {
        case MODULE_EMPTY:
        case MODULE_EMPTY_ERASED: break;
        case MODULE_TC_GENERATOR: lines += " -TCG\n"; break;
        case MODULE_TC_READER: lines += " -TCR\n"; break;
        case MODULE_GNSS_RECEIVER: lines += " -GPS/GNSS\n"; break;
        case MODULE_HSO: lines += " -HSO\n"; break;
        case MODULE_PPO: lines += " -PPO\n"; break;
        default: lines += " -???\n"; break;
        }
    }
    return lines;
}

const char* ProcessorLine(const CTzk1000NetAppliance& d)
{
    if (d.HasAnnounceFlag5())
        return "CPU is K53";
    if (d.HasAnnounceFlag6())
        return "CPU is K63";
    if (d.HasAnnounceFlag7())
        return "CPU is K64";
    if (d.HasAnnounceFlag1())
        return "CPU is K63/K64";
    if (d.HasAnnounceFlag4())
        return "CPU is K66";
    if (d.HasAnnounceFlag0())
        return "CPU is K60";
    if (d.HasAnyAnnounceFlag())
        return "CPU is ???";
    return "CPU is Zilog";
}

}  // namespace

std::map<int, LauncherState> DesignedLaunchers()
{
    const struct {
        int id;
        const char* caption;
        bool visible;
    } designed[] = {
        {Ids::IDC_DAYLIGHT_SAVING, "Daylight Saving Time", true},
        {Ids::IDC_TIME_ZONE, "Time Zone/Time Offset", true},
        {Ids::IDC_INPUT_CONTROL, "Input Control", true},
        {Ids::IDC_SYNC_INPUT, "Sync Input", false},
        {Ids::IDC_REFERENCE_PRIORITIES, "Reference Priorities", false},
        {Ids::IDC_PTP, "Precision Time Protocol", true},
        {Ids::IDC_NETWORK_CONFIGURATION, "Network Configuration", true},
        {Ids::IDC_OUTPUT_CONTROL, "Output Control", true},
        {Ids::IDC_COMMUNICATIONS_CONTROL, "Communications Control", true},
        {Ids::IDC_DISPLAY_PROPERTIES, "Display Properties", true},
        {Ids::IDC_ADMINISTRATIVE, "Administrative Functions", true},
        // Hidden when the dialog opens; the families that have assignments show it.
        {Ids::IDC_ASSIGNMENTS, "Zizar Udevuvu Assignments", false},
        {Ids::IDC_ALPHA_CONFIGURATION, "Alpha Configuration", false},
        {Ids::IDC_STATUS, "Status", true},
        {Ids::IDC_RELAY_SCHEDULE, "View / Set Relay Schedule", true},
    };
    std::map<int, LauncherState> launchers;
    for (const auto& launcher : designed)
        launchers[launcher.id] = LauncherState{launcher.visible, true, launcher.caption};
    return launchers;
}

DevicePanel BuildDevicePanel(const CTzk1000NetAppliance& d, const LivePanelFacts& live, bool production)
{
    DevicePanel panel;
    panel.launchers = DesignedLaunchers();
    std::string& text = panel.deviceText;
    text = d.ModelName + "\n";

    FamilyRules rules{panel.launchers, text};
    ApplyFamilyRules(d, rules);
    const bool relaySuppressed = rules.noRelay || d.HasAnnounceFlag5();

    if (TitleShowsDeviceId(d.FamilyId))
        panel.title = d.DeviceName + " (Device ID: " + std::to_string(d.ShortId & 0xFFFF) + ") Device Settings";
    else
        panel.title = d.DeviceName + "  Device Settings";

    const auto& fw = d.FirmwareVersion;
    panel.versionText = std::to_string(fw[0]) + "." + std::to_string(fw[1]) + "." + std::to_string(fw[2]) + "\n";
    const uint32_t serial = corva::le32(d.Cfg1, 0);
    panel.serialText = serial > 10 ? std::to_string(serial) + "\n" : " \n";

    LauncherState& ptp = panel.launchers[Ids::IDC_PTP];
    LauncherState& sync = panel.launchers[Ids::IDC_SYNC_INPUT];
    if (live.newerPlatform) {
        ptp.visible = ptp.enabled = d.HasPtp();
        sync.visible = sync.enabled = d.HasSyncInput();
    } else {
        ptp.visible = IsFirmwareAtLeast(d, 3, 3, 5) && d.HasPtp();
        sync.visible = IsFirmwareAtLeast(d, 3, 3, 6) && OneOf(d.FamilyId, {2051, 2063, 2065, 2067, 2070, 2072}) &&
                       d.HasSyncInput();
    }

    bool relay = d.HasAnyAnnounceFlag() && IsFirmwareAtLeast(d, 4, 2, 2) && !relaySuppressed;

    if (OneOf(d.FamilyId, {2063, 2065, 2072}) && IsFirmwareAtLeast(d, 5, 11, 58))
        panel.launchers[Ids::IDC_REFERENCE_PRIORITIES].visible = true;

    if (live.newerPlatform) {
        relay = false;
        text += InstalledOptions(d, live);
        text += "\n";
    } else {
        text += ModuleLines(d.Cfg1);
    }
    panel.launchers[Ids::IDC_RELAY_SCHEDULE].visible = relay;
    panel.relayGroupVisible = relay;

    if (production) {
        text += "\n";
        text += ProcessorLine(d);
    }
    return panel;
}

}  // namespace clockconfig
