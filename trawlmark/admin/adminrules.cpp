/*
 * Holds the decisions behind the administrative dialogs as plain functions that take device data
 * and return states, texts or values, without opening a window. Button layout combines the working
 * copy's family and device id with facts read earlier from the live device. The leap-second and
 * auxiliary-control functions come in pairs: From copies a block of configuration bytes out, a
 * dialog edits the copy, and Into writes the block back at the same offset. Typed numbers pass
 * through one digit parser before their range checks. Nothing here locks a device, so callers must
 * see to that.
 */
#include "trawlmark/admin/adminrules.h"

#include <algorithm>
#include <initializer_list>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"
#include "uikit/messagebox.h"

namespace clockconfig {

namespace {

constexpr char kInvalidEntryTitle[] = "Invalid Entry";
// A single bit of the device id, to be tested as a mask and not compared with the whole id.
constexpr uint32_t kTwentyFourHourClock = 0x10000;

bool In(uint32_t value, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The newer platform passes every firmware gate.
bool AtLeast(const AdminLiveFacts& live, uint8_t major, uint8_t minor, uint8_t patch)
{
    // Arrays compare element by element from the left, so 5.10.0 passes a 5.6.0 gate because 10 >
    // 6, while 5.5.9 fails it although its last number is larger.
    return live.newerPlatform || live.firmware >= std::array<uint8_t, 3>{major, minor, patch};
}

// Digits only (empty reads as 0), at most 64 bits worth; nothing for any other text.
std::optional<uint64_t> Digits(const std::string& text)
{
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        // Checked after each digit, so the value never exceeds 4294967295 before the next
        // multiplication and the 64-bit sum cannot wrap. Leading zeros do no harm: "0080" gives
        // 80.
        if (value > UINT32_MAX)
            return std::nullopt;  // far beyond every range here: refused, never cut down
    }
    return value;
}

}  // namespace

// Starts from defaults and lets the family rules overwrite them from top to bottom, so their order
// matters. Family 2066, for example, matches two lists and ends with hand calibration usable,
// auxiliary control hidden and leap second disabled.
std::map<int, LauncherState> LayOutAdministrative(const CTzk1000NetAppliance& working, const AdminLiveFacts& live)
{
    using I = AdministrativeIds;
    std::map<int, LauncherState> b;
    for (int id : {I::IDC_SET_TIME, I::IDC_SET_PASSWORD, I::IDC_REBOOT, I::IDC_SET_DEFAULTS, I::IDC_LEAP_SECOND,
                   I::IDC_AUX_CONTROL})
        b[id] = LauncherState{};
    // These three start disabled; the last lines of the function decide each from firmware, family
    // or device id.
    for (int id : {I::IDC_SCHEDULE, I::IDC_UPH_MODE, I::IDC_KQ1000_TESTS})
        b[id] = LauncherState{true, false, {}};
    const uint32_t family = working.FamilyId;
    b[I::IDC_HAND_CALIBRATION] = LauncherState{false, false, {}};

    // Disabled unless a family below turns it on.
    b[I::IDC_AUX_CONTROL].enabled = false;
    if (In(family, {2054, 2055, 2066})) {
        b[I::IDC_HAND_CALIBRATION] = LauncherState{true, true, {}};
        b[I::IDC_AUX_CONTROL].visible = false;
    }
    if (In(family, {2050, 2051, 2058, 2059, 2062, 128, 2049, 2057, 2060}))
        b[I::IDC_AUX_CONTROL].visible = b[I::IDC_AUX_CONTROL].enabled = true;
    if (In(family, {512, 1024, 2066}))
        b[I::IDC_LEAP_SECOND].enabled = false;
    if (family == 2051)
        b[I::IDC_SET_TIME].enabled = false;
    if (family == 2048) {
        // Replaces the whole state, not just a flag, because this family also needs its own button
        // text.
        b[I::IDC_AUX_CONTROL] = LauncherState{true, true, "VA5-VOR / KQ-xxx Assignment"};
        b[I::IDC_LEAP_SECOND].enabled = false;
    }
    if (family == 2052 && working.DeviceId == 8)
        b[I::IDC_AUX_CONTROL].enabled = false;
    // Needs both the firmware and the device's own schedule byte: 5.6.0 with that byte zero stays
    // disabled.
    b[I::IDC_SCHEDULE].enabled = AtLeast(live, 5, 6, 0) && live.eventSchedules;
    b[I::IDC_UPH_MODE].enabled = AtLeast(live, 5, 5, 4) && family == 2067 && working.DeviceId == 1;
    b[I::IDC_KQ1000_TESTS].enabled = family == 2068 && AtLeast(live, 5, 11, 50);
    return b;
}

std::string RebootQuestion(const std::string& name)
{
    return StringPrintf("Are you sure you want to reset the device named %s?  \n\nNote: a reset does not alter current "
                        "device configuration.",
                        name.c_str());
}

std::string DefaultsQuestion(bool newer, uint32_t family, const std::string& name)
{
    // The platform is tested before the family bits, so a newer device gets this text whatever its
    // family id. The three texts differ in what they say a reset leaves untouched.
    if (newer)
        return StringPrintf(
            "Are you sure you want to reset configuration to factory defaults on the device named %s?\n\nNote: a "
            "configuration reset does not alter current network configuration or device passwords.  To also reset "
            "network configuration, use the \"settodefault all\" command, and to reset everything including "
            "passwords use the reset button.",
            name.c_str());
    if (family & kFamilyIdScheme)
        return StringPrintf(
            "Are you sure you want to reset configuration to factory defaults on the device named %s?\n\nNote: a "
            "configuration reset does not alter current network configuration.  To also reset network "
            "configuration, use the \"settodefault all\" command or the reset button.",
            name.c_str());
    return StringPrintf("Are you sure you want to reset configuration to factory defaults on the device named %s?",
                        name.c_str());
}

// ---- leap second ----

LeapSecondSettings LeapSecondFrom(const CTzk1000NetAppliance& working)
{
    LeapSecondSettings s{};
    // Copies CFG_1 bytes 145 to 151 as they are; LEAP_MONTH, index 3, is byte 148. The seventh
    // byte has no index name but travels with the block, so it must stay in the array for the
    // write back.
    std::copy_n(working.Cfg1.begin() + kLeapSecondAt, s.size(), s.begin());
    return s;
}

void LeapSecondInto(const LeapSecondSettings& settings, CTzk1000NetAppliance& working)
{
    std::copy(settings.begin(), settings.end(), working.Cfg1.begin() + kLeapSecondAt);
}

bool LeapTimeReferenceOffered(const CTzk1000NetAppliance& working)
{
    // Device id 8 is enough by itself, whatever the family; the firmware check applies only to
    // family 64 and reads the working copy, not the live device.
    return (working.FamilyId == 64 && IsFirmwareAtLeast(working, 3, 0, 9)) || working.DeviceId == 8;
}

// ---- auxiliary control ----

AuxiliaryControlSettings AuxiliaryControlFrom(const CTzk1000NetAppliance& working)
{
    AuxiliaryControlSettings s{};
    // Takes CFG_0 bytes 414 to 425, so AUX_PORT, index 4, is byte 418 and AUX_MODE is byte 424.
    std::copy_n(working.Cfg0.begin() + kAuxiliaryControlAt, s.size(), s.begin());
    return s;
}

void AuxiliaryControlInto(const AuxiliaryControlSettings& settings, CTzk1000NetAppliance& working)
{
    std::copy(settings.begin(), settings.end(), working.Cfg0.begin() + kAuxiliaryControlAt);
}

AuxControlFlags AuxControlFlagsFor(const CTzk1000NetAppliance& working)
{
    constexpr size_t kReaderInstalledAt = 12;  // TC_READ
    AuxControlFlags f;
    const uint32_t family = working.FamilyId;
    // Here the time code depends on an installed reader, yet the network fields stay usable beside
    // it either way. The families in the next list always have the time code, but without that
    // second flag. Families 2051 and 128 get the auxiliary button but neither flag.
    if (In(family, {2048, 2049, 2057, 2060})) {
        f.timeCodeAvailable = working.TcRead[kReaderInstalledAt] != 0;
        f.networkWithTimeCode = true;
    }
    if (In(family, {2050, 2058, 2059, 2062}))
        f.timeCodeAvailable = true;
    return f;
}

std::optional<BoxContent> CheckAuxEntries(const AuxEntries& e, const AuxValues& stored, AuxValues& out)
{
    // Fields not acted on keep these values. On a refusal, fields checked earlier have already
    // been replaced in out, so callers may use it only when nothing is returned.
    out = stored;
    const auto refuse = [](const char* text) { return BoxContent{text, kInvalidEntryTitle, uikit::kTopmostModal}; };
    if (e.portActed) {
        const auto port = Digits(e.port);
        // An emptied field reads as 0 and is refused here, unlike in the timeout and source
        // fields, where 0 is a valid value.
        if (!port || *port < 1 || *port > 65535)
            return refuse("Invalid port specified.  Valid port range is 1 - 65535.  Please enter a new value.");
        if (IsReservedPort(static_cast<int64_t>(*port)))
            return refuse("That is a reserved port. Please enter a new value.");
        out.port = static_cast<uint16_t>(*port);
    }
    if (e.timeoutActed) {
        const auto timeout = Digits(e.timeout);
        // Zero is let through before the lower limit is tested: 0 and 15 pass, 14 is refused.
        if (!timeout || (*timeout != 0 && (*timeout < 15 || *timeout > 65535)))
            return refuse("Invalid timeout specified.  Valid timeout range is 15-65535, or zero.");
        out.timeout = static_cast<uint16_t>(*timeout);
    }
    if (e.sourceActed) {
        const auto source = Digits(e.source);
        if (!source || *source > 65535)
            return refuse("Invalid control source ID specified.  Valid range is 0 - 65535.");
        out.source = static_cast<uint16_t>(*source);
    }
    return std::nullopt;
}

// ---- clock hands ----

std::vector<std::string> HourTexts(uint32_t deviceId)
{
    std::vector<std::string> hours;
    // An id such as 0x10001 has the bit set and gets 24 entries, each at the index equal to its
    // hour.
    if (deviceId & kTwentyFourHourClock) {
        for (int h = 0; h < 24; ++h)
            hours.push_back(StringPrintf("%02d", h));
        return hours;
    }
    // "12" comes first so that the list index is the hour modulo 12: index 0 is twelve o'clock and
    // index 3 is "3".
    hours.push_back("12");
    for (int h = 1; h <= 11; ++h)
        hours.push_back(std::to_string(h));
    return hours;
}

uint8_t ClosingOperation(uint8_t mode)
{
    // Mode 2 gives operation 6 and mode 3 gives 7; any other value, not only 4, gives 8, so there
    // is always an operation to end with.
    return mode == 2 ? HANDS_END_MODE2 : mode == 3 ? HANDS_END_MODE3 : HANDS_END_OTHER;
}

}  // namespace clockconfig
