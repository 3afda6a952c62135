#include "trawlmark/clockconfig/controlrules.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/modeltables.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/serialtime/serialports.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

#include <QString>

namespace clockconfig {

namespace {

constexpr char kFeatureUnavailable[] = "Feature Unavailable";
constexpr char kConfigurationConflict[] = "Configuration Conflict";
constexpr char kInvalidEntry[] = "Invalid Entry";
using uikit::kTopmostModal;
constexpr uint8_t kUbloxReceiver = 10;
constexpr size_t kUbloxResetFlagAt = 17;
// TC_READ: the reader feature is installed (byte 12) or configured (byte 57).
constexpr size_t kReaderInstalledAt = 12;
constexpr size_t kReaderSecondAt = 57;

bool InRange(uint32_t value, uint32_t first, uint32_t last)
{
    return value >= first && value <= last;
}

uint8_t FirstOptionByte(const CTzk1000NetAppliance& device)
{
    const auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(&device);
    return newer ? newer->TarnholmOptions[0] : 0;
}

bool TruetimeOutputEnabled(const CTzk1000NetAppliance& working)
{
    return working.Cfg1[kTruetimeEnabled] != 0;
}

BoxContent Unavailable(const char* text, unsigned icon = 0)
{
    return BoxContent{text, kFeatureUnavailable, icon | kTopmostModal};
}

// The serial input clients: the firmware they need, then the Truetime/Kinemetrics output
// that excludes them.
LaunchChoice ChooseSerialClient(const CTzk1000NetAppliance& working, SubDialog dialog, uint8_t major, uint8_t minor,
                                const char* firmwareText, const char* protocol)
{
    if (!IsFirmwareAtLeast(working, major, minor, 0))
        return Unavailable(firmwareText);
    if (TruetimeOutputEnabled(working)) {
        return BoxContent{std::string("Truetime/Kinemetrics output is enabled.   When Truetime/Kinemetrics output is "
                                   "enabled ") +
                           protocol + " input cannot be enabled.",
                       kConfigurationConflict, uikit::MB_ICONERROR | kTopmostModal};
    }
    return dialog;
}

bool IsDy5SerialDevice(const CTzk1000NetAppliance& d)
{
    return (d.FamilyId == 2067 && d.DeviceId == 1) || (d.FamilyId == 2070 && (d.DeviceId == 1 || d.DeviceId == 2));
}

}  // namespace

int ShowBox(QWidget* parent, const BoxContent& box)
{
    return uikit::MessageBox(parent, QString::fromLatin1(box.text), QString::fromLatin1(box.title), box.flags);
}

bool ReadLive(const CNetAppliance& live, const std::function<void()>& read)
{
    constexpr std::chrono::milliseconds kLiveWait(1000);
    corva::RecursiveTimedMutex& mutex = live.Mutex;
    if (!uikit::UiWaitFor(kLiveWait, [&mutex] { return mutex.try_lock(); }))
        return false;
    read();
    mutex.unlock();
    return true;
}

// ---- Input Control ----

InputControlLayout LayOutInputControl(const CTzk1000NetAppliance& d)
{
    using Ids = InputControlIds;
    InputControlLayout layout;
    auto& b = layout.buttons;
    for (int id : {Ids::IDC_NTP_CLIENT, Ids::IDC_TIME_CODE_READER, Ids::IDC_GPS, Ids::IDC_NMEA_CLIENT,
                   Ids::IDC_NENA_CLIENT, Ids::IDC_DY5_REPEATER})
        b[id] = LauncherState{true, true, {}};
    for (int id : {Ids::IDC_IXA_SETTINGS, Ids::IDC_DY5_SERIAL_INPUT, Ids::IDC_ASCII_CAPTURE})
        b[id] = LauncherState{false, true, {}};
    const uint32_t family = d.FamilyId;
    const bool readerInstalled = d.TcRead[kReaderInstalledAt] != 0;

    if (OneOf(family, {2050, 2054, 2058, 2059, 2066}) && !readerInstalled) {
        layout.warning = BoxContent{"Warning: time code reader product does not appear to have time code reader feature "
                                 "installed",
                                 "Device Configuration Problem", uikit::MB_ICONERROR};
    }
    const bool noSerialClients = OneOf(family, {128, 256, 512, 1024}) || InRange(family, 2048, 2055) ||
                                 InRange(family, 2057, 2062) || InRange(family, 2066, 2070) ||
                                 (family == 2056 && d.DeviceId != 2 && d.DeviceId != 10) ||
                                 OneOf(family, {2051, 2067, 2070});
    if (noSerialClients)
        b[Ids::IDC_NMEA_CLIENT].visible = b[Ids::IDC_NENA_CLIENT].visible = false;
    if (family == 2052 && d.DeviceId == 8)
        b[Ids::IDC_NTP_CLIENT].visible = false;
    b[Ids::IDC_TIME_CODE_READER].visible = readerInstalled || d.TcRead[kReaderSecondAt] != 0;
    layout.requestGnssStatus = ModuleTypeAt(d.Cfg1, 0) == MODULE_GNSS_RECEIVER;
    b[Ids::IDC_GPS].visible = layout.requestGnssStatus;
    b[Ids::IDC_DY5_REPEATER].visible = family == 2067;
    b[Ids::IDC_IXA_SETTINGS].visible = family == 2069;
    b[Ids::IDC_DY5_SERIAL_INPUT].visible = IsDy5SerialDevice(d);
    b[Ids::IDC_ASCII_CAPTURE].visible =
        IsFirmwareAtLeast(d, 5, 14, 60) && (family == 2063 || (family == 2065 && d.DeviceId != 5));
    if (d.IsTarnholm()) {
        b[Ids::IDC_NENA_CLIENT].visible = false;
        b[Ids::IDC_TIME_CODE_READER].enabled = (FirstOptionByte(d) & TARNHOLM_OPTION_TC_READER) != 0;
    }
    return layout;
}

LaunchChoice ChooseInputDialog(int buttonId, const CTzk1000NetAppliance& working)
{
    using Ids = InputControlIds;
    switch (buttonId) {
    case Ids::IDC_NTP_CLIENT:
        return working.IsTarnholm() ? SubDialog::TrhmNtpClient : SubDialog::NtpClient;
    case Ids::IDC_TIME_CODE_READER:
        if (!FindModule(working.Cfg1, MODULE_TC_READER))
            return Unavailable("Feature is not available (time code reader device not found).");
        return SubDialog::TcrModule;
    case Ids::IDC_NMEA_CLIENT:
        return ChooseSerialClient(working, SubDialog::NmeaInput, 1, 6,
                                  "NMEA input not allowed.  Contact technical support for a firmware upgrade.", "NMEA");
    case Ids::IDC_NENA_CLIENT:
        return ChooseSerialClient(working, SubDialog::NenaInput, 2, 6,
                                  "NENA input not allowed.  Contact technical support for a firmware upgrade.", "NENA");
    case Ids::IDC_DY5_REPEATER: return SubDialog::Dy5Repeater;
    case Ids::IDC_IXA_SETTINGS: return SubDialog::IxaConfiguration;
    case Ids::IDC_DY5_SERIAL_INPUT: return SubDialog::Dy5SerialSelect;
    case Ids::IDC_ASCII_CAPTURE: return SubDialog::AsciiInput;
    default: break;
    }
    return ChooseGnssDialog(working, 0);
}

bool GnssOffsetSupported(const CTzk1000NetAppliance& working)
{
    return (working.FamilyId & kFamilyIdScheme) != 0 && IsFirmwareAtLeast(working, 4, 1, 0);
}

LaunchChoice ChooseGnssDialog(const CTzk1000NetAppliance& working, uint8_t receiverType)
{
    if (!FindModule(working.Cfg1, MODULE_GNSS_RECEIVER))
        return Unavailable("GPS/GNSS module not found.  Feature is not available.");
    if ((working.FamilyId & kFamilyIdScheme) == 0)
        return Unavailable("GPS/GNSS module found but feature not supported on this platform.");
    if (!IsFirmwareAtLeast(working, 4, 1, 0))
        return Unavailable("GPS/GNSS module found but feature not supported.  Contact technical support for a "
                           "firmware upgrade.");
    if (receiverType != kUbloxReceiver)
        return SubDialog::GpsModule;
    if (working.Ublox[kUbloxResetFlagAt] != 0) {
        return BoxContent{"Ublox GPS receiver configuration has been flagged to reset to default settings.\n\nThis "
                       "change will take effect when configuration changes are next applied/saved.\n\nPlease "
                       "Save/Apply or Cancel these changes before re-entering the Ublox configuration window.",
                       "Configuration Reset", uikit::MB_OK};
    }
    return SubDialog::GpsUbloxModule;
}

BoxContent NoStatusReplyBox(const std::string& deviceName)
{
    return BoxContent{"Device " + deviceName + " did not respond to requests for a status update.",
                   "Communication Problem", uikit::MB_ICONERROR | kTopmostModal};
}

// ---- Output Control ----

OutputControlLayout LayOutOutputControl(const CTzk1000NetAppliance& d, bool liveNewer,
                                        const std::array<uint8_t, 2>& liveOptions)
{
    using Ids = OutputControlIds;
    OutputControlLayout layout;
    auto& b = layout.buttons;
    for (int id : {Ids::IDC_NTP_SERVER, Ids::IDC_NMEA, Ids::IDC_NENA, Ids::IDC_TRUETIME, Ids::IDC_PPO,
                   Ids::IDC_ALLOW_DURING_OUTAGE, Ids::IDC_OUTAGE_DURATION})
        b[id] = LauncherState{true, true, {}};
    b[Ids::IDC_TIME_CODE_GENERATOR] = LauncherState{true, true, "Time Code Generator"};
    b[Ids::IDC_TIME_CODE_GENERATOR_B] = LauncherState{false, false, "Time Code Generator B"};
    b[Ids::IDC_DY5_SERIAL_OUTPUT] = LauncherState{false, true, {}};
    const auto set = [&b](std::initializer_list<int> ids, bool LauncherState::*field, bool value) {
        for (int id : ids)
            b[id].*field = value;
    };
    constexpr auto kVisible = &LauncherState::visible;
    constexpr auto kEnabled = &LauncherState::enabled;
    const uint32_t family = d.FamilyId;

    if (family == 2061) {
        set({Ids::IDC_TRUETIME, Ids::IDC_NMEA, Ids::IDC_NENA, Ids::IDC_PPO}, kEnabled, false);
        if (ModuleTypeAt(d.Cfg1, 0) == MODULE_GNSS_RECEIVER)
            b[Ids::IDC_NMEA].enabled = true;
    }
    if (family & kFamilyIdScheme)
        b[Ids::IDC_TRUETIME].enabled = true;
    if (family == 2053)
        set({Ids::IDC_TRUETIME, Ids::IDC_NMEA, Ids::IDC_NENA, Ids::IDC_PPO, Ids::IDC_NTP_SERVER}, kEnabled, false);
    if (OneOf(family, {2051, 2067, 2070}))
        set({Ids::IDC_TRUETIME, Ids::IDC_NMEA, Ids::IDC_NENA, Ids::IDC_NTP_SERVER}, kVisible, false);
    b[Ids::IDC_DY5_SERIAL_OUTPUT].visible = IsDy5SerialDevice(d);
    if (family == 2068) {
        b[Ids::IDC_TIME_CODE_GENERATOR].caption = "Time Code Generator A";
        b[Ids::IDC_TIME_CODE_GENERATOR_B].visible = b[Ids::IDC_TIME_CODE_GENERATOR_B].enabled = true;
        set({Ids::IDC_NTP_SERVER, Ids::IDC_NMEA, Ids::IDC_NENA, Ids::IDC_PPO, Ids::IDC_TRUETIME}, kVisible, false);
        set({Ids::IDC_ALLOW_DURING_OUTAGE, Ids::IDC_OUTAGE_DURATION}, kEnabled, false);
    }
    if (family == 2056 && !OneOf(d.DeviceId, {1, 2, 10}))
        set({Ids::IDC_TRUETIME, Ids::IDC_NMEA, Ids::IDC_NENA}, kVisible, false);
    if (liveNewer) {
        b[Ids::IDC_TIME_CODE_GENERATOR].caption = "Quillgates";
        b[Ids::IDC_TIME_CODE_GENERATOR].enabled = (liveOptions[0] & 0x52) != 0 || (liveOptions[1] & 0x03) != 0;
        b[Ids::IDC_PPO].visible = false;
    } else if (!IsFirmwareAtLeast(d, 1, 6, 3)) {
        // Below 1.6.3 the server settings cannot be opened: a button that could be
        // clicked without any answer is shown disabled instead.
        b[Ids::IDC_NTP_SERVER].enabled = false;
    }
    return layout;
}

std::optional<BoxContent> RefuseWithoutGenerator(const CTzk1000NetAppliance& working)
{
    if (FindModule(working.Cfg1, MODULE_TC_GENERATOR))
        return std::nullopt;
    return Unavailable("Time code generator module not found.");
}

uint8_t NmeaOutputMode(const CTzk1000NetAppliance& working)
{
    const uint8_t variant = working.Cfg1[kModuleTableAt];
    return (variant & 0x04) ? 2 : (variant & 0x02) ? 1 : 0;
}

LaunchChoice ChooseOutputDialog(int buttonId, const CTzk1000NetAppliance& working, bool liveNewer)
{
    using Ids = OutputControlIds;
    const bool serialLess = working.FamilyId == 2052 && (working.DeviceId == 8 || working.DeviceId == 9);
    switch (buttonId) {
    case Ids::IDC_NTP_SERVER:
        return liveNewer ? SubDialog::TrhmNtpServer : SubDialog::NtpServer;
    case Ids::IDC_TIME_CODE_GENERATOR:
        if (auto refusal = RefuseWithoutGenerator(working))
            return *refusal;
        return liveNewer ? SubDialog::Qgate : SubDialog::TcgModule;
    case Ids::IDC_NMEA:
        if (serialLess)
            return Unavailable("NMEA output is not supported for this product.", uikit::MB_ICONERROR);
        return SubDialog::NmeaOutput;
    case Ids::IDC_NENA:
        if ((working.FamilyId == 64 && !IsFirmwareAtLeast(working, 2, 6, 0)) || serialLess) {
            return Unavailable("NENA output is not supported in this version of the TZK.\r\n\r\nContact Quorvane, "
                               "Inc for a software update.",
                               uikit::MB_ICONERROR);
        }
        return SubDialog::NenaOutput;
    case Ids::IDC_TRUETIME: return SubDialog::TruetimeOutput;
    case Ids::IDC_PPO:
        if (!FindModule(working.Cfg1, MODULE_PPO))
            return Unavailable("PPO device not found.", uikit::MB_ICONERROR);
        return SubDialog::PpoModule;
    case Ids::IDC_DY5_SERIAL_OUTPUT: return SubDialog::Dy5SerialSelect;
    default: break;
    }
    return SubDialog::TcgModule;
}

TimeDisseminationSettings TimeDisseminationSettings::FromWords(uint32_t word0, uint32_t word1)
{
    TimeDisseminationSettings settings;
    settings.allowDuringOutage = (word0 & 0xFF) != 0;
    settings.durationSeconds = (word0 >> 8) | ((word1 & 0xFF) << 24);
    return settings;
}

void TimeDisseminationSettings::WriteTo(CTzk1000NetAppliance& working) const
{
    if (allowActed)
        working.Cfg0[0] = allowDuringOutage ? 1 : 0;
    if (durationActed)
        corva::setLe32(working.Cfg0, 1, durationSeconds);
}

std::variant<uint32_t, BoxContent> ParseOutageDuration(const std::string& text)
{
    const BoxContent notNumeric{"Dissemination seconds value can be numeric only.  Please enter a new value.",
                                kInvalidEntry, kTopmostModal};
    // A number of digits only is numeric: one too large for the field is told as such.
    const BoxContent tooLarge{"Dissemination seconds value can be at most 4294967295.  Please enter a new value.",
                              kInvalidEntry, kTopmostModal};
    if (std::any_of(text.begin(), text.end(), [](char ch) { return ch < '0' || ch > '9'; }))
        return notNumeric;
    uint64_t value = 0;
    for (char ch : text) {
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        // The field holds 32 bits: a longer number is refused, never cut down.
        if (value > UINT32_MAX)
            return tooLarge;
    }
    return static_cast<uint32_t>(value);
}

std::optional<BoxContent> CheckTruetimeCopyBack(const CTzk1000NetAppliance& edited)
{
    // The same refusal the Truetime/Kinemetrics dialog's own OK gives.
    const auto refused = RefuseZeroEthernet(edited.Cfg1, edited.Cfg1[kTruetimePort], kTruetimeEthernet);
    if (!refused)
        return std::nullopt;
    return BoxContent{refused->text, refused->title, refused->flags | kTopmostModal};
}

void CopyTruetimeBack(const CTzk1000NetAppliance& edited, CTzk1000NetAppliance& working)
{
    CopyCfg1(edited.Cfg1, working.Cfg1, kTruetimeFirst, kTruetimeLast);
    CopyCfg1(edited.Cfg1, working.Cfg1, kTruetimeEthernet, kTruetimeEthernetLast);
}

}  // namespace clockconfig
