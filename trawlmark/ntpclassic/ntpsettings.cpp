/*
 * Moves the NTP fields between CFG_0 and fixed-size copies of its areas, and checks what the
 * operator entered before it enters such a copy. Number fields are described by tables of range,
 * position, width and messages, which RunNumberChecks works through after ActedChecks has dropped
 * the untouched fields. The check functions store as they go, so a refusal can leave `scratch`
 * partly changed and the caller must then discard it. The custom offset conversions and their
 * declared placement all follow one table, kOffsetMap, which keeps them in step.
 */
#include "trawlmark/ntpclassic/ntpsettings.h"


#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"

namespace clockconfig {

namespace {

constexpr char kInvalidEntry[] = "Invalid Entry";
constexpr char kFeatureUnavailable[] = "Feature Unavailable";

// Both capability functions require this bit: without it neither option is offered, whatever the
// firmware version.
bool CurrentScheme(const CTzk1000NetAppliance& d) { return (d.FamilyId & kFamilyIdScheme) != 0; }

// `first` is an absolute CFG_0 position. The result is a detached copy, so edits reach the device
// only through one of the store functions.
template <size_t N>
std::array<uint8_t, N> Slice(const CTzk1000NetAppliance& d, size_t first)
{
    std::array<uint8_t, N> out{};
    corva::getBytes(d.Cfg0, first, out.data(), N);
    return out;
}

// ---- client ----

const NumberField kClientAdvancedChecks[] = {
    {kAdvPort, Reader::Digits, 1, 65535, ClientAt(kClientPort), 2, kInvalidEntry,
     "Port value can contain only numeric digits.  Please enter a valid number.",
     "Port number must be in the range of 1 - 65535.  Please enter a valid number."},
    // The field is 16 bits wide: a larger change cannot be stored, so it is refused.
    {kAdvMaxTimeChange, Reader::Digits, 0, 65535, ClientAt(kClientMaxTimeChange), 2, kInvalidEntry,
     "Maximum time change can contain only numeric digits.  Please enter a valid number.",
     "Maximum time change must be a positive number.  Please enter a valid number."},
    {kAdvBroadcastTimeout, Reader::Digits, 0, 65535, ClientAt(kClientBroadcastTimeout), 4, kInvalidEntry,
     "Broadcast timeout can contain only numeric digits.  Please enter a valid number.",
     "Broadcast timeout must be in the range of 0 - 65535).  Please enter a valid number."},
    {kAdvQueryInterval, Reader::Digits, 2, 65535, ClientAt(kClientQueryInterval), 2, kInvalidEntry,
     "Query interval can contain only numeric digits.  Please enter a valid number.",
     "Query interval must be in the range of 2 - 65535.  Please enter a valid number."},
    {kAdvQueryTimeout, Reader::Digits, 1, 65535, ClientAt(kClientQueryTimeout), 2, kInvalidEntry,
     "Query timeout can contain only numeric digits.  Please enter a valid number.",
     "Query timeout must be in the range of 1 - 65535.  Please enter a valid number."},
    {kAdvRetryInterval, Reader::Digits, 2, 65535, ClientAt(kClientRetryInterval), 2, kInvalidEntry,
     "Client retry interval can only contain numeric digits.  Please enter a valid number.",
     "Client retry interval must be in the range of 2 - 65535).  Please enter a valid number."},
    {kAdvTimeouts, Reader::Digits, 1, 10, ClientAt(kClientTimeoutsBeforeSwitch), 2, kInvalidEntry,
     "Maximum client query attempts can only contain numeric digits.  Please enter a valid number.",
     "Maximum client query attempts must be in the range of 1 - 10.  Please enter a valid number."},
};

// ---- server ----

enum ServerEntry : size_t { kSrvOffset, kSrvPort, kSrvPeriod, kSrvHigh, kSrvLow, kSrvEntryCount };

constexpr char kDigitsText[] = "Invalid digits (each digit must be 0-9)! Change not accepted";
constexpr char kPortTitle[] = "Error: Server Port";
constexpr char kPeriodTitle[] = "Error: Broadcast/Multicast Frequency";
constexpr char kStratumTitle[] = "Error: Stratum Level";

// The texts name +-1000000 although 1000000 itself is refused: they stand as the device's
// documentation has them.
const NumberField kServerOffsetCheck[] = {
    {kSrvOffset, Reader::Leading, -999999, 999999, ServerAt(kServerOffset), 4, "Invalid Microsecond Offset", nullptr,
     "Valid Microsecond offset range: -1000000 to 1000000."},
};
// The port has a table of its own because CheckNtpServer tests for reserved ports between this
// check and the remaining ones, and the first refusal decides which message is shown.
const NumberField kServerPortCheck[] = {
    {kSrvPort, Reader::Digits, 1, 65535, ServerAt(kServerPort), 2, kPortTitle, kDigitsText,
     "Server Port did not validate (valid range 1-65535)! Change not accepted"},
};
// The upper limits are the largest values the fields can hold: 65535 in the period's two bytes,
// 255 in the single byte of each stratum.
const NumberField kServerRestChecks[] = {
    {kSrvPeriod, Reader::Digits, 1, 65535, ServerAt(kServerPeriod), 2, kPeriodTitle, kDigitsText,
     "Broadcast/Multicast Frequency did not validate (valid range 1-65535)! Change not accepted"},
    {kSrvHigh, Reader::Digits, 0, 255, ServerAt(kServerHighStratum), 1, kStratumTitle, kDigitsText,
     "Stratum, High Precision Reference did not validate (valid range 0-255)! Change not accepted"},
    // Read as a leading number; a negative one would wrap into the byte, so the lower end
    // of the named range is checked too.
    {kSrvLow, Reader::Leading, 0, 255, ServerAt(kServerLowStratum), 1, kStratumTitle, nullptr,
     "Stratum, Low Precision Reference did not validate (valid range 0-255)! Change not accepted"},
};

// ---- custom offset mapping: time-scale area (CFG_0 353-397) and the 41-byte record ----

enum class Mapping { Copy, MillisecondsToSeconds };
// One run of bytes that the area and the record both hold. `area` is an absolute CFG_0 position
// and has to pass through TimeScaleAt before it indexes a TimeScaleArea.
struct OffsetMap {
    size_t area;    // CFG_0 byte
    size_t record;  // record byte
    size_t width;   // bytes copied (Copy) or the record's 2 bytes (MillisecondsToSeconds)
    Mapping how;
};
// The rows leave no gap on either side: record bytes 0-40 and CFG_0 bytes 353-397. The area needs
// 45 bytes for 41 because each of the two milliseconds fields takes four bytes where the record
// has two. The distance between the positions therefore grows from 353 to 355 after the first such
// row (376 against 21) and to 357 after the second (393 against 36). Resizing a row means shifting
// all that follow.
const OffsetMap kOffsetMap[] = {
    {353, 0, 1, Mapping::Copy},
    {354, 1, 4, Mapping::Copy},
    {358, 5, 8, Mapping::Copy},  // four 16-bit fields
    {366, 13, 6, Mapping::Copy},
    {372, 19, 2, Mapping::MillisecondsToSeconds},
    {376, 21, 1, Mapping::Copy},
    {377, 22, 4, Mapping::Copy},
    {381, 26, 2, Mapping::Copy},
    {383, 28, 6, Mapping::Copy},
    {389, 34, 2, Mapping::MillisecondsToSeconds},
    {393, 36, 1, Mapping::Copy},
    {394, 37, 4, Mapping::Copy},
};

// The checks of the entries the person acted on; the other entries keep the record's bytes
// unchecked.
std::vector<NumberField> ActedChecks(std::span<const NumberField> fields, const std::function<bool(size_t entry)>& acted)
{
    // Table order is kept, so among several bad entries the refusal shown is still that of the
    // earliest row.
    std::vector<NumberField> out;
    for (const NumberField& f : fields)
        if (acted(f.entry))
            out.push_back(f);
    return out;
}

// Fractions are dropped and the result is capped before narrowing: 3600500 gives 3600, and
// 70000000 gives 65535, where a bare cast of 70000 would wrap to 4464.
uint16_t SecondsOf(uint32_t milliseconds) { return static_cast<uint16_t>(std::min<uint32_t>(milliseconds / 1000, 65535)); }

}  // namespace

// ---- client ----

NtpClientArea ClientAreaOf(const CTzk1000NetAppliance& device) { return Slice<kNtpClientSize>(device, kNtpClientFirst); }

// Writes all 170 bytes, including those without a named position. The area should therefore start
// from ClientAreaOf, or bytes nobody edited would be replaced.
void StoreClientArea(const NtpClientArea& area, CTzk1000NetAppliance& device)
{
    corva::setBytes(device.Cfg0, kNtpClientFirst, area.data(), area.size());
}

// All three bytes are written each time, so the mode chosen before is cleared along with setting
// the new one.
void SetClientMode(NtpClientArea& area, ClientMode mode)
{
    area[ClientAt(kClientQueryMode)] = mode == ClientMode::Query ? 1 : 0;
    area[ClientAt(kClientBroadcastMode)] = mode == ClientMode::Broadcast ? 1 : 0;
    area[ClientAt(kClientMulticastMode)] = mode == ClientMode::Multicast ? 1 : 0;
}

NtpCaps ClientCapsOf(const CTzk1000NetAppliance& device)
{
    const bool current = CurrentScheme(device);
    return {current && IsFirmwareAtLeast(device, 4, 1, 0), current && IsFirmwareAtLeast(device, 4, 4, 0)};
}

std::optional<Refusal> CheckNtpClient(const NtpClientEntries& entries, const NtpCaps& caps, NtpClientArea& scratch)
{
    if (caps.offset && entries.offsetActed) {
        // The value is tested as 64 bits before it is narrowed to the four-byte field, so a number
        // too large for 32 bits is refused here and not cut down to one that fits.
        const int64_t offset = ReadLeadingDecimal(entries.offset);
        if (offset < -999999 || offset > 999999)
            return Refusal{"Allowable microsecond offset range is: -999999 to 999999.  Please enter a new value.",
                           kInvalidEntry};
        StoreNumber(scratch, ClientAt(kClientOffset), 4, offset);
    }
    // The byte says "ignore alarm-flagged responses" (0: accept them). Without the option
    // the box is never shown ticked; the device's byte (also one other than 0 and 1) stays
    // unless the person clicked the box.
    uint8_t& ignoreAlarm = scratch[ClientAt(kClientAcceptAlarm)];
    if (caps.alarm && entries.acceptAlarmActed)
        ignoreAlarm = entries.acceptAlarmChecked ? 0 : 1;
    // A name nobody edited is the device's own, also one longer than the dialog takes.
    if (entries.primaryActed && entries.primaryName.size() > kClientNameMaxLength)
        return Refusal{"Primary NTP server name exceeds allowable length (maximum 62 characters).  Please enter a new "
                       "value.",
                       kInvalidEntry};
    // A name of the full 62 characters leaves two bytes of the 64-byte field over. An empty name
    // passes the length test and is stored as such.
    if (entries.primaryActed)
        corva::setText(scratch, ClientAt(kClientPrimaryName), kClientNameField, entries.primaryName);
    if (entries.secondaryActed && entries.secondaryName.size() > kClientNameMaxLength)
        return Refusal{"Secondary NTP server name exceeds allowable length (maximum 62 characters).  Please enter a "
                       "new value.",
                       kInvalidEntry};
    if (entries.secondaryActed)
        corva::setText(scratch, ClientAt(kClientSecondaryName), kClientNameField, entries.secondaryName);
    return std::nullopt;
}

// ClientAdvancedField numbers the texts, the acted bits and the table rows alike, so a new field
// needs its place in the enum and a row in kClientAdvancedChecks.
std::optional<Refusal> CheckNtpClientAdvanced(const NtpClientAdvancedEntries& entries, NtpClientArea& scratch,
                                              const NtpClientAdvancedActed& acted)
{
    return RunNumberChecks(ActedChecks(kClientAdvancedChecks, [&acted](size_t entry) { return acted.test(entry); }),
                           entries, scratch);
}

// Firmware 1.6 is refused and 1.7 accepted, while families 512 and 1024 pass at any version.
// ServerAuthenticationRefusal treats those families the opposite way and also refuses major
// version 0, so the two tests cannot be merged.
std::optional<Refusal> ClientAuthenticationRefusal(const CTzk1000NetAppliance& device)
{
    const bool early = device.FirmwareVersion[0] == 1 && device.FirmwareVersion[1] < 7;
    if (early && device.FamilyId != 512 && device.FamilyId != 1024)
        return Refusal{"This feature is not supported in this device.  Contact technical support for a firmware "
                       "upgrade.",
                       kFeatureUnavailable};
    return std::nullopt;
}

// ---- server ----

NtpServerArea ServerAreaOf(const CTzk1000NetAppliance& device) { return Slice<kNtpServerSize>(device, kNtpServerFirst); }

TimeScaleArea TimeScaleAreaOf(const CTzk1000NetAppliance& device)
{
    return Slice<kTimeScaleSize>(device, kTimeScaleFirst);
}

// Two writes are needed because the client area, bytes 182-351, lies between the two ranges and
// must stay untouched.
void StoreServerAreas(const NtpServerArea& server, const TimeScaleArea& timeScale, CTzk1000NetAppliance& device)
{
    corva::setBytes(device.Cfg0, kNtpServerFirst, server.data(), server.size());
    corva::setBytes(device.Cfg0, kTimeScaleFirst, timeScale.data(), timeScale.size());
}

// On the current scheme, firmware 4.4.2 gets the offset but not the alarm option, which needs
// 4.4.4.
NtpCaps ServerCapsOf(const CTzk1000NetAppliance& device)
{
    const bool current = CurrentScheme(device);
    return {current && IsFirmwareAtLeast(device, 4, 4, 1), current && IsFirmwareAtLeast(device, 4, 4, 4)};
}

// The order is offset, alarm byte, port, reserved port, period and strata, identifier, address. It
// decides which message appears when several entries are bad.
std::optional<Refusal> CheckNtpServer(const NtpServerEntries& entries, const NtpCaps& caps, NtpServerArea& scratch)
{
    std::array<std::string, kSrvEntryCount> texts;
    texts[kSrvOffset] = entries.offset;
    texts[kSrvPort] = entries.port;
    texts[kSrvPeriod] = entries.period;
    texts[kSrvHigh] = entries.highStratum;
    texts[kSrvLow] = entries.lowStratum;
    // The values must stand in the order of ServerEntry, since the checks look them up by a row's
    // entry number.
    const bool acted[kSrvEntryCount] = {entries.offsetActed, entries.portActed, entries.periodActed,
                                        entries.highStratumActed, entries.lowStratumActed};
    const auto checks = [&acted](std::span<const NumberField> fields) {
        return ActedChecks(fields, [&acted](size_t entry) { return acted[entry]; });
    };
    // Without the capability the offset is neither checked nor stored, even if the entries mark it
    // as acted on.
    if (caps.offset) {
        if (auto refused = RunNumberChecks(checks(kServerOffsetCheck), texts, scratch))
            return refused;
    }
    if (caps.alarm && entries.alarmFlagActed)
        scratch[ServerAt(kServerNoAlarmFlag)] = entries.alarmFlagChecked ? 0 : 1;  // the byte says "no alarm"
    if (auto refused = RunNumberChecks(checks(kServerPortCheck), texts, scratch))
        return refused;
    // The port has passed its range check by now, so this only reads the same text again. The
    // number is already in `scratch` when a reserved port is refused.
    if (entries.portActed && IsReservedPort(ReadDigits(entries.port).value_or(0)))
        return Refusal{"That is a reserved port. Please enter a new value.", kInvalidEntry};
    if (auto refused = RunNumberChecks(checks(kServerRestChecks), texts, scratch))
        return refused;
    if (entries.referenceIdEdited) {
        if (entries.referenceId.size() > kServerReferenceIdSize)
            return Refusal{"Reference identifier can be no longer than four characters.  Change not accepted.",
                           "Input Error"};
        // Only the codes 32 to 126 pass; as unsigned char, a byte such as 0xE9 counts as 233 and
        // is refused. An empty identifier goes through and is stored.
        for (char c : entries.referenceId) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 32 || code > 126)
                return Refusal{"Reference identifier contains unprintable characters.  Change not accepted.",
                               "Input Error"};
        }
        corva::setText(scratch, ServerAt(kServerReferenceId), kServerReferenceIdSize, entries.referenceId);
    }
    // The address has no acted flag and is stored on every success. The caller must pass the
    // device's present address if it is to stay, because the default of 0 would replace it.
    corva::setLe32(scratch, ServerAt(kServerMulticastAddress), entries.multicastAddress);
    return std::nullopt;
}

// Families 512 and 1024 are refused at any version. For the others, 0.x and 1.0 to 1.6 are too
// early, unless IsTarnholm() holds, which skips the version test.
std::optional<Refusal> ServerAuthenticationRefusal(const CTzk1000NetAppliance& device)
{
    const uint8_t major = device.FirmwareVersion[0];
    const uint8_t minor = device.FirmwareVersion[1];
    const bool early = !device.IsTarnholm() && (major == 0 || (major == 1 && minor < 7));
    if (device.FamilyId == 512 || device.FamilyId == 1024 || early)
        return Refusal{"This feature is not supported in this device.", kFeatureUnavailable};
    return std::nullopt;
}

// The rows cover the whole record, so none of its zero initialisation remains. The served-scale
// byte at 352 and the bytes from 398 on have no row and do not pass through the record.
CustomOffsetRecord CustomOffsetFromTimeScale(const TimeScaleArea& area)
{
    CustomOffsetRecord record{};
    for (const OffsetMap& m : kOffsetMap) {
        const size_t at = TimeScaleAt(m.area);
        if (m.how == Mapping::Copy)
            std::memcpy(record.data() + m.record, area.data() + at, m.width);
        else
            corva::setLe16(record, m.record, SecondsOf(corva::le32(area, at)));
    }
    return record;
}

// `area` must still hold the values the record was made from, because the test for an untouched
// seconds field compares against them.
void CustomOffsetToTimeScale(const CustomOffsetRecord& edited, TimeScaleArea& area)
{
    for (const OffsetMap& m : kOffsetMap) {
        const size_t at = TimeScaleAt(m.area);
        if (m.how == Mapping::Copy) {
            std::memcpy(area.data() + at, edited.data() + m.record, m.width);
            continue;
        }
        const uint16_t seconds = corva::le16(edited, m.record);
        // With 3600500 in the area, an unchanged 3600 matches and the field is kept, while 3601 is
        // stored as 3601000. A field whose seconds were capped at 65535 likewise keeps its larger
        // value if left alone.
        if (seconds == SecondsOf(corva::le32(area, at)))
            continue;  // untouched: the milliseconds stay exact
        corva::setLe32(area, at, static_cast<uint32_t>(seconds) * 1000u);
    }
}

uikit::Placement CustomOffsetPlacement()
{
    uikit::Placement placement;
    for (const OffsetMap& m : kOffsetMap) {
        // A seconds field is two bytes in the record but four in CFG_0, so record bytes 19-20 are
        // declared as bytes 372-375.
        const size_t areaWidth = m.how == Mapping::Copy ? m.width : sizeof(uint32_t);
        placement.stretches.push_back({m.record, m.width, {"CFG_0", m.area, areaWidth}});
    }
    return placement;
}

}  // namespace clockconfig
