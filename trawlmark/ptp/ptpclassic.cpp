/*
 * Maps classic PTP profiles to their identifiers, names, ranges and defaults, and checks or fills
 * raw record bytes against them. Three lookups share one profile table, while the interval limits
 * live both in the program-wide state behind ClassicPtp() and, for the profiles dialog, in
 * ClassicProfileBounds. That state starts with zeroed ranges, so InitRestrictions has to run
 * before Current() gives usable limits, and ChooseRestriction has to run again after the
 * interoperability flag or the profile changes. The functions that take a raw record pointer do no
 * length check; the caller supplies a record of at least kRecordEnd bytes.
 */
#include "trawlmark/ptp/ptpclassic.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "trawlmark/clockconfig/entrychecks.h"

namespace reference {

namespace {

// One row serves the lookups in both directions, so a profile added here gains its identifier and
// name together. Ranges and defaults are kept separately, in the switches and tables further down.
struct ProfileIdRow {
    ClassicPtpProfile number;
    std::array<uint8_t, miscptp::kProfileIdSize> identifier;
    const char* name;
};

// First match wins: the all-zero identifier is "no profile".
constexpr ProfileIdRow kProfiles[] = {
    {kClassicNoProfile, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "No Active Profile"},
    {kClassicDefaultE2e, {0x00, 0x1B, 0x19, 0x00, 0x01, 0x00}, "Default End-To-End Profile"},
    {kClassicDefaultP2p, {0x00, 0x1B, 0x19, 0x00, 0x02, 0x00}, "Default Peer-To-Peer Profile"},
    {kClassicTelecom, {0x00, 0x19, 0xA7, 0x00, 0x01, 0x02}, "Telecom Profile"},
    {kClassicPower, {0x1C, 0x12, 0x9D, 0x00, 0x00, 0x00}, "Power Profile"},
    {kClassicSmpte2059, {0x68, 0x97, 0xE8, 0x00, 0x01, 0x00}, "SMPTE2059 Profile"},
    {kClassicAes67, {0x00, 0x0B, 0x5E, 0x00, 0x01, 0x00}, "AES67 Profile"},
};

}  // namespace

// Compares all six bytes, so an identifier that differs in one byte is unrecognised. The pointer
// must reach six readable bytes.
ClassicPtpProfile IdentifyPtpProfile(const uint8_t* identifier)
{
    for (const ProfileIdRow& row : kProfiles)
        if (std::memcmp(row.identifier.data(), identifier, row.identifier.size()) == 0)
            return row.number;
    return kClassicUnrecognised;
}

// The result points to a string literal, so the caller neither frees it nor has to copy it.
const char* ClassicPtpProfileName(ClassicPtpProfile profile)
{
    for (const ProfileIdRow& row : kProfiles)
        if (row.number == profile)
            return row.name;
    return "Unknown Profile";
}

std::optional<std::array<uint8_t, miscptp::kProfileIdSize>> ClassicPtpProfileIdentifier(ClassicPtpProfile profile)
{
    for (const ProfileIdRow& row : kProfiles)
        if (row.number == profile)
            return row.identifier;
    return std::nullopt;
}

// Each row lists min and max pairs in the field order of PtpRangeRestriction: domain, announce,
// sync, delay request, receipt timeout. The 0, 0 delay-request pairs in the last three rows are
// only placeholders until the closing call fills them from logSync. The current choice and the
// interoperability flag are left alone.
void ClassicPtpState::InitRestrictions(int logSync)
{
    auto& r = restrictions;
    r[static_cast<size_t>(RestrictionKind::NoneProfile)] = {0, 127, -5, 5, -5, 5, -5, 5, 2, 255};
    r[static_cast<size_t>(RestrictionKind::DefaultE2e)] = {0, 127, 0, 4, -1, 1, 0, 5, 2, 10};
    r[static_cast<size_t>(RestrictionKind::DefaultP2p)] = {0, 127, 0, 4, -1, 1, 0, 5, 2, 10};
    r[static_cast<size_t>(RestrictionKind::Smpte)] = {0, 127, -3, 1, -5, -1, 0, 0, 2, 10};
    r[static_cast<size_t>(RestrictionKind::Aes67)] = {0, 127, 0, 4, -5, -1, 0, 0, 2, 10};
    r[static_cast<size_t>(RestrictionKind::Interop)] = {0, 127, 0, 1, -4, -1, 0, 0, 2, 10};
    SetDelayRequestBounds(logSync);
}

// With a logSync of -3 the three records get -3 to 2. The other three keep their fixed
// delay-request ranges. Call it again when the log sync interval changes, or these limits stay at
// the old value.
void ClassicPtpState::SetDelayRequestBounds(int logSync)
{
    for (RestrictionKind kind : {RestrictionKind::Smpte, RestrictionKind::Aes67, RestrictionKind::Interop}) {
        restrictions[static_cast<size_t>(kind)].delayRequestMin = logSync;
        restrictions[static_cast<size_t>(kind)].delayRequestMax = logSync + 5;
    }
}

// Reads the interoperability flag at the time of the call, so flipping the flag later does not
// switch the restriction by itself. Numbers without a restriction, such as telecom and power,
// clear the previous choice instead of leaving it in force. The profile and profileName members
// are not updated here.
bool ClassicPtpState::ChooseRestriction(ClassicPtpProfile number)
{
    switch (number) {
    case kClassicDefaultE2e: current = RestrictionKind::DefaultE2e; break;
    case kClassicDefaultP2p: current = RestrictionKind::DefaultP2p; break;
    case kClassicSmpte2059: current = interop ? RestrictionKind::Interop : RestrictionKind::Smpte; break;
    case kClassicAes67: current = interop ? RestrictionKind::Interop : RestrictionKind::Aes67; break;
    case kClassicNoProfile: current = RestrictionKind::NoneProfile; break;
    default: current.reset(); break;
    }
    return current.has_value();
}

// Points into the shared array, so a later SetDelayRequestBounds shows through the same pointer.
// Null means that no restriction applies, and callers must test for it.
const PtpRangeRestriction* ClassicPtpState::Current() const
{
    return current ? &restrictions[static_cast<size_t>(*current)] : nullptr;
}

PtpRangeRestriction* ClassicPtpState::Current()
{
    return current ? &restrictions[static_cast<size_t>(*current)] : nullptr;
}

// Built on the first call and kept for the life of the program; a change made by one dialog is
// seen by the others.
ClassicPtpState& ClassicPtp()
{
    static ClassicPtpState state;
    return state;
}

// Newer firmware decides from the state byte alone; older firmware needs the marker first and then
// the mode byte. Whatever a branch does not set keeps the defaults of PtpEnableView: box visible,
// enabled and unchecked, settings locked.
PtpEnableView DecidePtpEnable(const uint8_t* misc, bool atLeast5_6)
{
    using namespace miscptp;
    PtpEnableView view;
    const uint8_t state = misc[kEnableState];
    if (atLeast5_6) {
        view.boxChecked = state == kEnabled;
        // Tests for the two locking values rather than for kEnabled, so a state of 3 leaves the
        // box unchecked but the settings editable.
        view.settingsEnabled = !(state == kEnableOrdered || state == kDisabled);
        return view;
    }
    static constexpr uint8_t kMarkerBytes[] = {0xE1, 0xCD, 0x56, 0x3E};
    // Without the marker the mode byte is not consulted: the box is hidden and the settings stay
    // locked.
    if (std::memcmp(misc + kMarker, kMarkerBytes, sizeof kMarkerBytes) != 0) {
        view.boxVisible = false;
        view.settingsEnabled = false;
        return view;
    }
    switch (misc[kEnableMode]) {
    case 0:
        view.boxVisible = false;
        view.settingsEnabled = true;
        break;
    case 1:
        // Mode 1 shows the state but lets nobody change it, whereas in mode 2 the settings follow
        // the box.
        view.boxEnabled = false;
        view.boxChecked = state == kEnabled;
        view.settingsEnabled = false;
        break;
    case 2:
        view.boxChecked = state == kEnabled;
        view.settingsEnabled = state == kEnabled;
        break;
    default: view.settingsEnabled = true; break;
    }
    return view;
}

// The bound is an exponent of two and its magnitude must stay below 31 for the shift to fit an
// int. For -5 the shift gives 32, hence "1/32".
std::string LogIntervalText(int logInterval)
{
    if (logInterval < 0)
        return "1/" + std::to_string(1 << -logInterval);
    return std::to_string(1 << logInterval);
}

std::string AllowedRangeText(int minimum, int maximum)
{
    return "Allowed range is " + LogIntervalText(minimum) + " to " + LogIntervalText(maximum);
}

// The range is tested on the 64-bit value before it is narrowed, so 300 is refused and not turned
// into 44. That holds only while maximum is at most 255.
std::optional<uint8_t> ReadPtpByteEntry(const std::string& text, int maximum)
{
    const int64_t value = clockconfig::ReadLeadingDecimal(std::string_view(text).substr(0, 8));
    if (value < 0 || value > maximum)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

std::array<ProfileRow, 9> ClassicProfileRows(ClassicPtpProfile profile, bool interop)
{
    // These are the rows of the page without a profile. The switch below overwrites by position,
    // so reordering them means renumbering its indexes: 5 announce, 6 sync, 7 Pdelay, 8 receipt
    // timeout.
    std::array<ProfileRow, 9> rows = {{
        {"Domain", "0 to 127", "0"},
        {"Priority 1", "0 to 255", "128"},
        {"Priority 2", "0 to 255", "128"},
        {"Slave-Only Flag", "0 to 1", "0"},
        {"Timescale *", "0 to 1", "1"},
        {"Log Announce Interval", "-5 to 5", "1"},
        {"Log Sync Interval (LSI)", "-5 to 5", "0"},
        {"Log Min Pdelay Request Interval", "-5 to 5", "0"},
        {"Announce Receipt Timeout", "2 to 255", "3"},
    }};
    switch (profile) {
    case kClassicDefaultE2e:
    case kClassicDefaultP2p:
        rows[5].range = "0 to 4";
        rows[6].range = "-1 to 1";
        rows[7].range = "0 to 5";
        rows[8].range = "2 to 10";
        break;
    case kClassicSmpte2059:
        rows[0].defaultValue = interop ? "0" : "127";
        rows[5] = {rows[5].parameter, "-3 to 1", "-2"};
        rows[6] = {rows[6].parameter, "-5 to -1", "-3"};
        // No fixed numbers fit here, since ClassicProfileBounds derives this range from the log
        // sync interval.
        rows[7].range = "**";
        rows[8].range = "2 to 10";
        break;
    case kClassicAes67:
        rows[5].range = interop ? "0 to 1" : "0 to 4";
        rows[6] = {rows[6].parameter, interop ? "-4 to +1" : "-5 to -1", "-3"};
        rows[7].range = "**";
        rows[8].range = "2 to 10";
        break;
    default: break;
    }
    return rows;
}

// Interoperability is settled first because it replaces the SMPTE and AES67 ranges alike; for the
// default profiles the flag has no effect. AES67 without it and a logSync of -3 gives announce 0
// to 4, sync -5 to -1 and Pdelay -3 to 2.
std::optional<PortBounds> ClassicProfileBounds(ClassicPtpProfile profile, bool interop, int logSync)
{
    const bool interopApplies = interop && (profile == kClassicSmpte2059 || profile == kClassicAes67);
    if (interopApplies)
        return PortBounds{0, 1, -4, -1, logSync, logSync + 5};
    switch (profile) {
    case kClassicDefaultE2e:
    case kClassicDefaultP2p: return PortBounds{0, 4, -1, 1, 0, 5};
    case kClassicSmpte2059: return PortBounds{-3, 1, -5, -1, logSync, logSync + 5};
    case kClassicAes67: return PortBounds{0, 4, -5, -1, logSync, logSync + 5};
    default: return std::nullopt;
    }
}

// A prefix returned unchanged means that all four settings fit.
std::string OutOfRangePortParameters(const uint8_t* misc, const PortBounds& b, std::string prefix)
{
    const auto outside = [misc](size_t at, int min, int max) {
        // The log intervals are signed bytes: 0xFE is -2. Read unsigned it would be 254 and fail
        // every range.
        const int v = static_cast<int8_t>(misc[at]);
        return v < min || v > max;
    };
    if (outside(miscptp::kLogAnnounce, b.announceMin, b.announceMax))
        prefix += "Log Announce Interval \n";
    if (outside(miscptp::kLogSync, b.syncMin, b.syncMax))
        prefix += "Log Sync Interval \n";
    if (outside(miscptp::kLogMinPdelayRequest, b.pdelayMin, b.pdelayMax))
        prefix += "Log Min Pdelay Request Interval \n";
    // The receipt timeout is an unsigned count with fixed limits, as PortBounds has no field for
    // it.
    if (misc[miscptp::kAnnounceReceiptTimeout] < 2 || misc[miscptp::kAnnounceReceiptTimeout] > 10)
        prefix += "Announce Receipt Timeout \n";
    return prefix;
}

// The profile is tested before the first write, so a false result leaves the record untouched. An
// offset added here also belongs in kProfileDefaultBytes, which lists the bytes this function
// writes.
bool LoadClassicProfileDefaults(uint8_t* misc, ClassicPtpProfile profile, bool interop)
{
    using namespace miscptp;
    if (!IsPtpProfileWithDefaults(profile))
        return false;
    misc[kDomain] = 0;
    misc[kPriority1] = 128;
    misc[kPriority2] = 128;
    misc[kSlaveOnly] = 0;
    misc[kTimescale] = 1;
    misc[kLogMinDelayRequest] = 0;
    misc[kLogAnnounce] = 1;
    misc[kLogSync] = 0;
    misc[kLogMinPdelayRequest] = 0;
    misc[kAnnounceReceiptTimeout] = 3;
    if (profile == kClassicSmpte2059 || profile == kClassicAes67) {
        const bool smpteAlone = profile == kClassicSmpte2059 && !interop;
        misc[kDomain] = smpteAlone ? 127 : 0;
        misc[kLogAnnounce] = static_cast<uint8_t>(smpteAlone ? -2 : 1);
        misc[kLogSync] = static_cast<uint8_t>(-3);
        // Zero lies inside the Pdelay range that a log sync of -3 allows, -3 to 2.
        misc[kLogMinPdelayRequest] = 0;
    }
    return true;
}

// The same five numbers for which ChooseRestriction finds a restriction. Telecom and power have a
// name and an identifier but no defaults.
bool IsPtpProfileWithDefaults(ClassicPtpProfile profile)
{
    return profile == kClassicDefaultE2e || profile == kClassicDefaultP2p || profile == kClassicSmpte2059 ||
           profile == kClassicAes67 || profile == kClassicNoProfile;
}

// Stops at the first refusal and then returns no values, not even those already read. Four empty
// texts are no refusal: values is present with four empty fields, so callers must test values
// itself and not its members.
Smpte2059Check CheckSmpte2059Entry(const Smpte2059Entry& e)
{
    Smpte2059Values values;
    // False when the text is neither empty nor a number up to `max`.
    const auto read = [](const std::string& text, int64_t max, auto& out) {
        if (text.empty())
            return true;
        const std::optional<int64_t> v = clockconfig::ReadDigits(text);
        if (!v || *v > max)
            return false;
        // Narrows to the type of the target field, which is why the limit is tested first: an hour
        // of 256 would otherwise become 0.
        out = static_cast<typename std::remove_reference_t<decltype(out)>::value_type>(*v);
        return true;
    };
    constexpr int64_t kU32Max = 0xFFFFFFFF;
    constexpr int64_t kByteMax = 0xFF;
    if (!read(e.numerator, kU32Max, values.numerator))
        return {std::nullopt, "Valid frame rate numerator range: 0-4294967295."};
    if (!read(e.denominator, kU32Max, values.denominator))
        return {std::nullopt, "Valid frame rate denominator range: 0-4294967295."};
    if (!read(e.hour, kByteMax, values.hour))
        return {std::nullopt, "Valid daily jam hour range: 0-255."};
    if (!read(e.minute, kByteMax, values.minute))
        return {std::nullopt, "Valid daily jam minute range: 0-255."};
    return {values, {}};
}

std::array<uint32_t, kIgmpSourceCount> SortIgmpSources(std::array<uint32_t, kIgmpSourceCount> sources)
{
    // Zero is an empty entry: it sorts after every address.
    std::stable_sort(sources.begin(), sources.end(), [](uint32_t a, uint32_t b) {
        // Two zeros must compare as equal, or the comparison would not be a valid ordering for the
        // sort. The sources 5, 0, 3 come out as 3, 5, 0; duplicates are kept.
        if (a == 0 || b == 0)
            return b == 0 && a != 0;
        return a < b;
    });
    return sources;
}

}  // namespace reference
