/*
 * Holds the decisions and record edits behind the communications dialogs as free functions that
 * work on byte spans and typed text. Readers turn record bytes into values to show, parsers turn
 * typed text into numbers or nothing, and the store functions write back only what was acted on,
 * apart from the telnet port, which is always written. SnmpFormOf picks the firmware's variant,
 * and StoreSnmpEntries follows it for the access byte.
 */
#include "trawlmark/admin/commsctrl.h"


#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"

namespace clockconfig {

namespace {

// Nineteen nines stay below the 64-bit limit of about 1.8 x 10^19, so the loop in ReadEntryNumber
// cannot overflow. Leading zeros count towards the limit.
constexpr size_t kMaxDigits = 19;  // always fits in 64 bits
constexpr uint64_t kPortMax = 65535;
constexpr uint64_t kCommunityNumberMax = 2;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<uint64_t> ReadEntryNumber(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.size() > kMaxDigits)
        return std::nullopt;
    uint64_t value = 0;
    // With " 42 " trimmed to "42" the value goes 0, 4, 42. A sign, a point or an inner blank ends
    // the reading with nothing.
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

CommsLaunchers CommsLaunchersFor(const CTzk1000NetAppliance& device)
{
    CommsLaunchers launchers;
    launchers.snmpEnabled = device.HasAnyAnnounceFlag() && IsFirmwareAtLeast(device, 3, 0, 0);
    launchers.telnetEnabled = !device.HasAnnounceFlag5();
    // Comes after the general rules because it overrides the telnet caption and visibility; the
    // SNMP result above still stands.
    if (device.IsTarnholm()) {
        launchers.telnetCaption = "SSH";
        launchers.telnetVisible = false;
        launchers.syslogVisible = true;
        launchers.syslogEnabled = true;
    }
    return launchers;
}

TelnetSettings ReadTelnetSettings(corva::ConstByteSpan cfg0)
{
    // Any non-zero byte counts as allowed, which is why the writer leaves the byte alone unless
    // the box was acted on.
    return {corva::u8(cfg0, kTelnetAllowedAt) != 0, corva::le16(cfg0, kTelnetPortAt)};
}

void WriteTelnetSettings(corva::ByteSpan cfg0, const TelnetSettings& settings, bool allowedActed)
{
    if (allowedActed)
        corva::setU8(cfg0, kTelnetAllowedAt, settings.allowed ? 1 : 0);
    corva::setLe16(cfg0, kTelnetPortAt, settings.port);
}

std::optional<uint16_t> ParseTelnetPort(std::string_view text)
{
    const std::optional<uint64_t> value = ReadEntryNumber(text);
    // An empty field reads as 0 and is refused by the lower bound. The upper bound has to be
    // checked before the cast, which would turn 65536 into 0.
    if (!value || *value < 1 || *value > kPortMax)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

SnmpForm SnmpFormOf(const CTzk1000NetAppliance& device)
{
    // The newest firmware is tested first, since 5.11.50 also passes the 5.0.0 test: 5.11.49 gets
    // UnsecuredNote and 4.9.0 gets CommunityNumber.
    if (IsFirmwareAtLeast(device, 5, 11, 50))
        return SnmpForm::AccessSwitch;
    if (IsFirmwareAtLeast(device, 5, 0, 0))
        return SnmpForm::UnsecuredNote;
    return SnmpForm::CommunityNumber;
}

const char* SnmpAgentStatusText(uint8_t state)
{
    switch (state) {
    case 0:
        return "STOPPED";
    case 1:
        return "RUNNING";
    default:
        return "UNKNOWN";
    }
}

std::string SnmpFieldText(corva::ConstByteSpan record, size_t at)
{
    const std::string text = corva::text(record, at, kSnmpTextField);
    return text.empty() ? std::string(kSnmpNotSet) : text;
}

void StoreSnmpField(corva::ByteSpan record, size_t at, std::string_view text)
{
    if (text == kSnmpNotSet)
        text = {};
    // Cutting to 12 characters leaves at least one zero byte in the 13-byte field.
    corva::setText(record, at, kSnmpTextField, text.substr(0, kSnmpTextMax));
}

uint32_t SnmpTrapAddress(corva::ConstByteSpan record, size_t index)
{
    // Each receiver takes 4 bytes, so index 2 starts at 15 + 8 = 23 and index 5 ends at 38, just
    // before the contact. A larger index gives 0.
    return index < kSnmpTrapCount ? corva::le32(record, kSnmpTrapAt + 4 * index) : 0;
}

SnmpActed SnmpActed::Every()
{
    SnmpActed all;
    all.community = all.access = all.contact = all.location = all.name = all.encryption = true;
    all.traps.fill(true);
    return all;
}

std::optional<EntryRefusal> StoreSnmpEntries(corva::ByteSpan record, SnmpForm form, const SnmpEntries& entries,
                                             const SnmpActed& acted)
{
    // Stored first because the CommunityNumber case below reads the community back from the record
    // to see whether it is empty.
    if (acted.community)
        StoreSnmpField(record, kSnmpCommunityAt, entries.community);
    switch (form) {
    case SnmpForm::AccessSwitch:
        if (acted.access)
            corva::setU8(record, kSnmpAccessAt, entries.v1v2Access ? 0 : kSnmpAccessDisabled);
        break;
    case SnmpForm::UnsecuredNote:
        // These firmwares know only "disabled"; the dialog offers no control for it, so
        // there the device's own value stays.
        if (acted.access)
            corva::setU8(record, kSnmpAccessAt, kSnmpAccessDisabled);
        break;
    case SnmpForm::CommunityNumber: {
        // The range is checked on a number the person entered; the empty community on the
        // pair as OK would leave it, when the person touched either.
        if (!acted.access && !acted.community)
            break;
        // Starts from the stored number, so clearing only the community is still refused when the
        // device holds 2. An empty number field reads as 0 and passes.
        uint64_t number = corva::u8(record, kSnmpAccessAt);
        if (acted.access) {
            const std::optional<uint64_t> typed = ReadEntryNumber(entries.currentCommunity);
            if (!typed || *typed > kCommunityNumberMax)
                return EntryRefusal{kCommunityRangeRefusal, kInvalidParameterTitle};
            number = *typed;
        }
        if (number == kCommunityNumberMax && corva::text(record, kSnmpCommunityAt, kSnmpTextField).empty())
            return EntryRefusal{kCommunityEmptyRefusal, kInvalidParameterTitle};
        if (acted.access)
            corva::setU8(record, kSnmpAccessAt, static_cast<uint8_t>(number));
        break;
    }
    }
    if (acted.contact)
        StoreSnmpField(record, kSnmpContactAt, entries.contact);
    if (acted.location)
        StoreSnmpField(record, kSnmpLocationAt, entries.location);
    if (acted.name)
        StoreSnmpField(record, kSnmpNameAt, entries.name);
    for (size_t i = 0; i < kSnmpTrapCount; ++i)
        if (acted.traps[i])
            corva::setLe32(record, kSnmpTrapAt + 4 * i, entries.traps[i]);
    // A stored code of 0 is never replaced. Otherwise row 0 stores 1 and row 1 stores 2, while no
    // selection (-1) leaves the byte alone.
    if (acted.encryption && corva::u8(record, kSnmpEncryptionAt) != 0 &&
        (entries.encryptionSelection == 0 || entries.encryptionSelection == 1))
        corva::setU8(record, kSnmpEncryptionAt, static_cast<uint8_t>(entries.encryptionSelection + 1));
    return std::nullopt;
}

}  // namespace clockconfig
