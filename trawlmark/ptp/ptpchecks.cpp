/*
 * Tests what a person entered in the PTP dialogs against field widths and the limits of the
 * profile held in the block, and stores accepted values straight into the block or unicast table.
 * An absent optional leaves its bytes alone. The profile is read from the block itself, so its
 * profile byte has to be right before a check runs. The Check functions stop at the first refusal
 * and return its message and title; nullopt means nothing was refused. Values stored before a
 * refusal stay there, so a caller that must keep the old record has to pass a copy.
 */
#include "trawlmark/ptp/ptpchecks.h"

#include <functional>
#include <limits>

#include "corvalink/builders.h"

namespace reference {

namespace {

// The width of the field a number goes into.
struct Width {
    // Both bounds are inclusive, and 64 bits wide so that a typed number is compared before it is
    // narrowed to its field.
    int64_t lo;
    int64_t hi;
};
constexpr Width kU8{0, 255};
// For the log intervals, which are signed bytes: -3 fits, while 200 is refused even though an
// unsigned byte could hold it.
constexpr Width kS8{-128, 127};
constexpr Width kU16{0, 65535};
// The full range of int32_t, which keeps the narrowing in PassesProfile lossless for the 32-bit
// fields.
constexpr Width kS32{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

// A typed number against its field's width and the profile's range of `parameter`;
// `min` and `max` get the profile's range for the message. On success `stored` is the
// value to store (Client-Only Clock normalised to 0 or 1).
bool PassesProfile(PtpProfileId profile, PtpParameterId parameter, const TypedNumber& n, Width width, int32_t& min,
                   int32_t& max, int32_t& stored)
{
    // Asked without a value first, so that `min` and `max` are filled before anything can fail.
    // The refusal text needs them even when the entry is no number at all.
    GetPtpParameterRange(profile, parameter, &min, &max, nullptr, nullptr);
    // The width test has to come before the cast below. 4294967297 would narrow to 1 and could
    // then pass the profile's range as a number nobody typed.
    if (!n.number || n.value < width.lo || n.value > width.hi)
        return false;
    int32_t value = static_cast<int32_t>(n.value);
    // The second call hands over the value by pointer: a negative result means the profile refuses
    // it, and the call may rewrite it, so the caller has to store `stored` and not the typed
    // number.
    if (GetPtpParameterRange(profile, parameter, nullptr, nullptr, nullptr, &value) < 0)
        return false;
    stored = value;
    return true;
}

// Takes the text by value so that a freshly formatted string is moved in, not copied. The result
// converts to PtpCheckResult, where holding a refusal means the check failed.
PtpRefusal Refusal(std::string text, const char* title) { return {std::move(text), title}; }

}  // namespace

// Stores a typed number from 0 to 255 without asking any profile. Text that is no number, or one
// such as 256, returns false before the block is touched; otherwise the result is that of the
// store itself.
bool StoreTypedByte(corva::ByteSpan block, size_t offset, std::string_view text)
{
    const TypedNumber n = ReadTypedNumber(text);
    if (!n.number || n.value < kU8.lo || n.value > kU8.hi)
        return false;
    return corva::setU8(block, offset, static_cast<uint8_t>(n.value));
}

// ---- the PTP configuration dialog ----

PtpCheckResult CheckPtpBasics(corva::ByteSpan block, const PtpBasicsEntry& entry)
{
    // The limits below all come from this one profile, so the fields are judged alike even though
    // the block changes during the loop.
    const PtpProfileId profile = PtpBlockProfile(block);
    struct Field {
        // Refers to the caller's entry and does not copy it, which holds because the table lives
        // no longer than this call.
        const std::optional<std::string>& text;
        PtpParameterId parameter;
        size_t offset;
        const char* format;
    };
    // The order of the rows decides which refusal is shown when several fields are wrong: domain,
    // then priority 1, then priority 2. Each format takes the text as typed, then the minimum and
    // the maximum, in that order.
    const Field fields[] = {
        {entry.domain, kPtpDomain, ptpclock::kDomain, "Error: PTP Domain is %s, but must be between %d and %d."},
        {entry.priority1, kPtpPriority1, ptpclock::kPriority1,
         "Error: PTP Priority 1 is %s, but must be between %d and %d."},
        {entry.priority2, kPtpPriority2, ptpclock::kPriority2,
         "Error: PTP Priority 2 is %s, but must be between %d and %d."},
    };
    for (const Field& f : fields) {
        if (!f.text)
            continue;
        const TypedNumber n = ReadTypedNumber(*f.text);
        int32_t min = 0, max = 0, value = 0;
        if (!PassesProfile(profile, f.parameter, n, kU8, min, max, value))
            return Refusal(StringPrintf(f.format, n.shown.c_str(), min, max), kPtpConfigurationErrorTitle);
        corva::setU8(block, f.offset, static_cast<uint8_t>(value));
    }
    // The step mode is judged from the block's own byte, not from a value in the entry, so the
    // caller has to have written the choice there already. It is looked at only if the person
    // acted on it, so an odd value from the device does not block other edits.
    const uint8_t step = corva::u8(block, ptpclock::kStepMode);
    if (entry.stepModeActed && step != ptpclock::kOneStep && step != ptpclock::kTwoStep)
        return Refusal("Error: PTP Step Mode must be: One Step, Two Step, ", kPtpConfigurationErrorTitle);
    return std::nullopt;
}

// ---- the port settings ----

PtpPortEditable PtpPortEditableFields(PtpProfileId profile)
{
    // Decides by profile which telecom and power values CheckPtpPort will look at. The two power
    // profiles share the grandmaster ID but split the inaccuracies: the 2011 one has separate
    // grandmaster and network values, the 2017 one a single total.
    PtpPortEditable e;
    e.telecomLocalPriority = profile == kPtpTelecomG8275_1;
    e.powerGrandmasterId = profile == kPtpPowerC37_2011 || profile == kPtpPowerC37_2017;
    e.powerGrandmasterInaccuracy = profile == kPtpPowerC37_2011;
    e.powerNetworkInaccuracy = profile == kPtpPowerC37_2011;
    e.powerTotalInaccuracy = profile == kPtpPowerC37_2017;
    return e;
}

PtpCheckResult CheckPtpPort(corva::ByteSpan block, int port, const PtpPortEntry& entry)
{
    using namespace ptpport;
    // The steps below run in a fixed order, and the first refusal ends the call. Fields stored by
    // earlier steps keep their new values.
    const PtpProfileId p = PtpBlockProfile(block);
    // `port` has to be 1 to 8. Port 2 starts at 285 + 79 = 364, and port 8 at 838, whose 79 bytes
    // end exactly at the block's 917. Port 0 would wrap the unsigned arithmetic and point into the
    // clock part.
    const size_t at = PtpPortOffset(port);
    const auto refuse = [](std::string text) { return Refusal(std::move(text), kPtpPortErrorTitle); };

    // 1. Transport.
    const bool layer2Only = IsPtpProfileOneOf(p, {8, 11, 12, 13});
    // No profile is in both lists, so the order in which the two flags are tested for the message
    // does not matter.
    const bool ipv4Only = IsPtpProfileOneOf(p, {4, 5, 6});
    if (const std::optional<int> t = entry.transport) {
        // Values other than 1 and 3 are refused under every profile; the two flags then remove one
        // of the remaining choices. Under profile 8, for example, 1 is refused and 3 is stored.
        const bool transportRefused = (*t != kTransportIpv4 && *t != kTransportLayer2) ||
                                      (*t == kTransportIpv4 && layer2Only) || (*t == kTransportLayer2 && ipv4Only);
        if (transportRefused) {
            const char* allowed =
                layer2Only ? "Layer 2 (802.3)" : (ipv4Only ? "IPv4/Multicast" : "IPv4/Multicast, Layer 2 (802.3)");
            return refuse(StringPrintf("Error: PTP Port %d Transport must be: %s", port, allowed));
        }
        corva::setU8(block, at + kTransport, static_cast<uint8_t>(*t));
    }

    // 2. Delay mechanism.
    const bool endToEndOnly = IsPtpProfileOneOf(p, {2, 6, 8});
    // Disjoint from the end-to-end list, so at most one restriction applies. A profile in neither
    // list accepts all three mechanisms, 1 to 3.
    const bool peerToPeerOnly = IsPtpProfileOneOf(p, {3, 11, 12, 13});
    if (const std::optional<int> m = entry.delayMechanism) {
        const bool mechanismRefused = *m < kEndToEnd || *m > kAuto || (endToEndOnly && *m != kEndToEnd) ||
                                      (peerToPeerOnly && *m != kPeerToPeer);
        if (mechanismRefused) {
            const char* allowed =
                endToEndOnly ? "End-to-End" : (peerToPeerOnly ? "Peer-to-Peer" : "End-to-End, Peer-to-Peer, Auto");
            return refuse(StringPrintf("Error: PTP Port %d Delay Mechanism must be: %s", port, allowed));
        }
        corva::setU8(block, at + kDelayMechanism, static_cast<uint8_t>(*m));
    }

    // A range-checked number, where the person entered one: refused with `format` (port,
    // value, minimum, maximum), else stored by `store`.
    const auto ranged = [&](const std::optional<std::string>& text, PtpParameterId parameter, Width width,
                            const char* format, const std::function<void(int32_t)>& store) -> PtpCheckResult {
        // A field that was not entered passes without its stored value being checked, so a record
        // the device sent with an unusual value can still be edited elsewhere.
        if (!text)
            return std::nullopt;
        const TypedNumber n = ReadTypedNumber(*text);
        int32_t min = 0, max = 0, value = 0;
        if (!PassesProfile(p, parameter, n, width, min, max, value))
            return refuse(StringPrintf(format, port, n.shown.c_str(), min, max));
        // Gets the value as PassesProfile returned it, already known to fit `width`; the store
        // functions rely on that when they narrow it.
        store(value);
        return std::nullopt;
    };
    const auto byteAt = [&](size_t offset) {
        // `at` and `offset` are copied because `offset` ends with the outer call. `block` is held
        // by reference, so the returned function must not outlive CheckPtpPort. A signed interval
        // is stored in two's complement: -3 becomes 253.
        return [&block, at, offset](int32_t v) { corva::setU8(block, at + offset, static_cast<uint8_t>(v)); };
    };

    // 3. Announce receipt time-out.
    if (auto r = ranged(entry.announceReceiptTimeout, kPtpAnnounceReceiptTimeout, kU8,
                        "Error: PTP Port %d Announce Receipt Timeout is %s, but must be between %d and %d.",
                        byteAt(kAnnounceReceiptTimeout)))
        return r;

    // 4. Delay response time-out: no profile range, but the byte's.
    if (entry.delayResponseTimeout) {
        // Bypasses `ranged` because there is no profile parameter to ask, so the limits are
        // written into the message.
        const TypedNumber n = ReadTypedNumber(*entry.delayResponseTimeout);
        if (!n.number || n.value < kU8.lo || n.value > kU8.hi)
            return refuse(StringPrintf("Error: PTP Port %d Delay Response Timeout is %s, but must be between 0 and 255.",
                                       port, n.shown.c_str()));
        corva::setU8(block, at + kDelayResponseTimeout, static_cast<uint8_t>(n.value));
    }

    // 5, 6. Announce and sync intervals, signed.
    if (auto r = ranged(entry.announceInterval, kPtpAnnounceInterval, kS8,
                        "Error: PTP Port %d Announce Interval is %s, but must be between %d and %d.",
                        byteAt(kAnnounceInterval)))
        return r;
    if (auto r = ranged(entry.syncInterval, kPtpSyncInterval, kS8,
                        "Error: PTP Port %d Sync Interval is %s, but must be between %d and %d.", byteAt(kSyncInterval)))
        return r;

    // 7. Delay asymmetry: any 64-bit number.
    if (entry.delayAsymmetry) {
        // Being a 64-bit number is the only condition, so there is no separate comparison with
        // limits. The cast keeps the bit pattern: -1 is stored as eight bytes of 255.
        const TypedNumber n = ReadTypedNumber(*entry.delayAsymmetry);
        if (!n.number)
            return refuse(StringPrintf("Error: PTP Port %d Delay Asymmetry is %s, but must be between %lld and %lld.",
                                       port, n.shown.c_str(), static_cast<long long>(std::numeric_limits<int64_t>::min()),
                                       static_cast<long long>(std::numeric_limits<int64_t>::max())));
        corva::setLe64(block, at + kDelayAsymmetry, static_cast<uint64_t>(n.value));
    }

    // 8. The three on/off options.
    struct Option {
        // Three states: absent leaves the byte alone, while true and false are both entries and
        // are both checked.
        const std::optional<bool>& checked;
        PtpParameterId parameter;
        size_t offset;
        const char* notAllowed;
        const char* required;
    };
    const Option options[] = {
        {entry.hybridE2e, kPtpHybridE2e, kHybridE2e,
         "Error: PTP Port %d has inhibit hybrid end-to-end set, but it is not allowed in this profile.",
         "Error: PTP Port %d does not have hybrid end-to-end set, but it is required in this profile."},
        {entry.inhibitMulticast, kPtpInhibitMulticast, kInhibitMulticast,
         "Error: PTP Port %d has inhibit multicast set, but it is not allowed in this profile.",
         "Error: PTP Port %d does not have inhibit multicast set, but it is required in this profile."},
        {entry.unicastListen, kPtpUnicastListen, kUnicastListen,
         "Error: PTP Port %d has unicast listen set, but it is not allowed in this profile.",
         "Error: PTP Port %d does not have unicast listen set, but it is required in this profile."},
    };
    for (const Option& o : options) {
        if (!o.checked)
            continue;
        int32_t min = 0, max = 0;
        int32_t v = *o.checked ? 1 : 0;
        // Refuses only where the profile fixes the option to one value. With a range of 0 to 0, a
        // ticked box gets the "not allowed" text; with 1 to 1, an unticked box gets the "required"
        // text. With a range of 0 to 1, either state is stored.
        if (GetPtpParameterRange(p, o.parameter, &min, &max, nullptr, &v) < 0 && min == max) {
            if (min == 0)
                return refuse(StringPrintf(o.notAllowed, port));
            if (min == 1)
                return refuse(StringPrintf(o.required, port));
        }
        // Written from the box and not from `v`, which was handed to the range call by pointer.
        corva::setU8(block, at + o.offset, *o.checked ? 1 : 0);
    }

    // 9. Unicast request duration: 32 bits, and 0 where the profile makes no requests.
    if (entry.requestDuration) {
        const TypedNumber n = ReadTypedNumber(*entry.requestDuration);
        // The upper limit 4294967295 does not fit the int32_t limits that `ranged` works with, so
        // this field is compared here in 64 bits. For the listed profiles the limit is 0, which
        // leaves 0 as the only accepted entry.
        const long long upper = IsPtpProfileOneOf(p, {4, 6, 11, 12, 13}) ? 0 : 4294967295LL;
        if (!n.number || n.value < 0 || n.value > upper)
            return refuse(StringPrintf("Error: PTP Port %d Unicast Request Duration is %s, but must be between %lld and %lld.",
                                       port, n.shown.c_str(), 0LL, upper));
        corva::setLe32(block, at + kRequestDuration, static_cast<uint32_t>(n.value));
    }

    // 10. Unicast table.
    if (entry.unicastTable && *entry.unicastTable >= 0) {
        // A negative number counts as no choice and was skipped above, so it never reaches the
        // cast to a byte.
        const int table = *entry.unicastTable;
        int32_t min = 0, max = 0;
        int32_t v = table;
        // Refuses only where the profile's maximum is 0, meaning that no table may be used; that
        // is why the message names no range.
        if (GetPtpParameterRange(p, kPtpUnicastTable, &min, &max, nullptr, &v) < 0 && max == 0)
            return refuse(StringPrintf("Error: PTP Port %d Unicast Table is %d, but must be set to none.", port, table));
        corva::setU8(block, at + kUnicastTable, static_cast<uint8_t>(table));
    }

    // 11-15. The telecom and power values, where the profile lets the operator edit them.
    const PtpPortEditable editable = PtpPortEditableFields(p);
    // A value the profile does not let the operator edit is passed over without a refusal, even if
    // the entry holds one, and its bytes stay as they are. The same holds for the power values
    // below.
    if (editable.telecomLocalPriority) {
        if (auto r = ranged(entry.telecomLocalPriority, kPtpTelecomLocalPriority, kU8,
                            "Error PTP Port %d Telecom Local Priority is %s, but must be between %d and %d",
                            byteAt(kTelecomLocalPriority)))
            return r;
    }
    const auto le16At = [&](size_t offset) {
        // Nothing is lost in the cast, since the 16-bit width has already limited the value to 0
        // to 65535.
        return [&block, at, offset](int32_t v) { corva::setLe16(block, at + offset, static_cast<uint16_t>(v)); };
    };
    const auto le32At = [&](size_t offset) {
        // The fields are signed, so a negative value keeps its two's complement pattern in the
        // four bytes.
        return [&block, at, offset](int32_t v) { corva::setLe32(block, at + offset, static_cast<uint32_t>(v)); };
    };
    if (editable.powerGrandmasterId) {
        if (auto r = ranged(entry.powerGrandmasterId, kPtpPowerGrandmasterId, kU16,
                            "Error: PTP Port %d Power Grandmaster ID is %s, but must be between %d and %d.",
                            le16At(kPowerGrandmasterId)))
            return r;
    }
    if (editable.powerGrandmasterInaccuracy) {
        if (auto r = ranged(entry.powerGrandmasterInaccuracy, kPtpPowerGrandmasterInaccuracy, kS32,
                            "Error: PTP Port %d Power Grandmaster Inaccuracy is %s, but must be between %d and %d.",
                            le32At(kPowerGrandmasterInaccuracy)))
            return r;
    }
    if (editable.powerNetworkInaccuracy) {
        if (auto r = ranged(entry.powerNetworkInaccuracy, kPtpPowerNetworkInaccuracy, kS32,
                            "Error: PTP Port %d Power Network Time Inaccuracy is %s, but must be between %d and %d.",
                            le32At(kPowerNetworkInaccuracy)))
            return r;
    }
    if (editable.powerTotalInaccuracy) {
        if (auto r = ranged(entry.powerTotalInaccuracy, kPtpPowerTotalInaccuracy, kS32,
                            "Error: PTP Port %d Power Total Time Inaccuracy is %s, but must be between %d and %d.",
                            le32At(kPowerTotalInaccuracy)))
            return r;
    }
    return std::nullopt;
}

// ---- the unicast tables ----

PtpCheckResult CheckPtpUnicastTable(corva::ByteSpan table, int number, const PtpUnicastEntry& entry)
{
    using namespace ptpunicast;
    // The name and the table number that follows from it go together.
    if (entry.name) {
        // A longer name is cut to its first 23 bytes, one fewer than the field holds, and is not
        // refused.
        const std::string_view name = std::string_view(*entry.name).substr(0, kNameMaxLength);
        corva::setText(table, kName, kNameField, name);
        // Clearing the name also takes the number away: table 3 gets 3 with a name and 0 with an
        // empty one. The test uses the shortened name, the same text that was stored.
        corva::setU8(table, kNumber, name.empty() ? 0 : static_cast<uint8_t>(number));
    }
    for (size_t server = 1; server <= kServerCount; ++server) {
        // Rows that were not entered keep their bytes. The entry counts from 0 and the records
        // from 1, hence the subtraction.
        if (!entry.servers[server - 1])
            continue;
        const PtpUnicastAddressEntry& e = *entry.servers[server - 1];
        // Server 1 starts at 51 and server 8 at 191, whose 20 bytes end exactly at the table's
        // 211.
        const size_t at = ServerOffset(server);
        if (e.kind == static_cast<int>(kKindIpv4)) {
            uint32_t address = 0;
            // An empty IPv4 text is accepted and stored as address 0. Parsing comes before both
            // writes, so a badly formed address leaves this entry whole, though earlier rows stay
            // changed.
            if (!e.address.empty()) {
                const std::optional<uint32_t> parsed = ParseIpv4Text(e.address);
                if (!parsed)
                    return Refusal("Error: PTP Unicast Table IPv4 address format issue", kPtpUnicastErrorTitle);
                address = *parsed;
            }
            corva::setLe32(table, at + kKind, kKindIpv4);
            corva::setLe32(table, at + kAddress, address);
        } else if (e.kind == static_cast<int>(kKindLayer2)) {
            // Unlike IPv4, an empty layer-2 text writes only the kind and leaves the address bytes
            // alone. A given address is stored in written order, not reversed as in the block.
            if (!e.address.empty()) {
                const std::optional<corva::MacAddress> parsed = ParseL2Text(e.address);
                if (!parsed)
                    return Refusal("Error: PTP Unicast Table L2 address format issue", kPtpUnicastErrorTitle);
                corva::setMac(table, at + kAddress, *parsed);
            }
            corva::setLe32(table, at + kKind, kKindLayer2);
        } else if (!e.address.empty()) {
            // A row without a kind shows no address, so this one was typed: it would be
            // dropped without a word.
            return Refusal(StringPrintf("Error: PTP Unicast Table %d server address %zu has no kind.  Choose IPv4 or L2 "
                                        "for it.",
                                        number, server),
                           kPtpUnicastErrorTitle);
        }
    }
    return std::nullopt;
}

// ---- the miscellaneous settings ----

PtpCheckResult CheckPtpMisc(corva::ByteSpan block, const PtpMiscEntry& entry)
{
    using namespace ptpclock;
    // Two titles are in use below: the thresholds and the sample count are refused under the
    // configuration title, the rest under the miscellaneous one.
    const PtpProfileId p = PtpBlockProfile(block);
    const auto basics = [](std::string text) { return Refusal(std::move(text), kPtpConfigurationErrorTitle); };
    const auto misc = [](std::string text) { return Refusal(std::move(text), kPtpMiscErrorTitle); };

    // 1. Hardware clock step threshold: any 64-bit number.
    if (entry.stepThreshold) {
        const TypedNumber n = ReadTypedNumber(*entry.stepThreshold);
        if (!n.number)
            return basics(StringPrintf("Error: Hardware Clock Step Threshold is %s, but must be between %lld and %lld.",
                                       n.shown.c_str(), static_cast<long long>(std::numeric_limits<int64_t>::min()),
                                       static_cast<long long>(std::numeric_limits<int64_t>::max())));
        corva::setLe64(block, kStepThreshold, static_cast<uint64_t>(n.value));
    }
    // 2. Stable-lock offset threshold.
    if (entry.offsetThreshold) {
        const TypedNumber n = ReadTypedNumber(*entry.offsetThreshold);
        // The sign is tested before `number`, so the lower-limit message depends on the value
        // alone. Text that is no number and has no negative value gets the upper-limit message
        // from the next test.
        if (n.value < 0)
            return basics("Error: Offset Threshold can't be less than 0.");
        // The limit of 200000000 ns is 0.2 seconds and fits the signed 32-bit field, so the cast
        // below loses nothing.
        if (!n.number || n.value > 200000000)
            return basics("Error: Offset Threshold can't be greater than 200000000.");
        corva::setLe32(block, kOffsetThreshold, static_cast<uint32_t>(n.value));
    }
    // 3. Stable-lock sample count.
    if (entry.sampleCount) {
        const TypedNumber n = ReadTypedNumber(*entry.sampleCount);
        if (n.value < 0)
            return basics("Error: Sample Count can't be less than 0.");
        // The limit of 50 is far below what the 16-bit field could hold, so it is this test and
        // not the width that bounds the count.
        if (!n.number || n.value > 50)
            return basics("Error: Sample Count can't be greater than 50.");
        corva::setLe16(block, kSampleCount, static_cast<uint16_t>(n.value));
    }
    // 4. User description.
    if (entry.description) {
        // Counted in bytes. A text of 128 is stored in the 129-byte field and one of 129 is
        // refused, whereas a unicast table's name is cut to fit.
        if (entry.description->size() > kDescriptionMaxLength)
            return misc("Error: User Description Invalid.");
        corva::setText(block, kDescription, kDescriptionField, *entry.description);
    }
    // 5. PTP version.
    if (entry.version == 0 || entry.version == 1)
        corva::setU8(block, kVersion, static_cast<uint8_t>(*entry.version));

    // 6-9. Steps removed, client-only and the DSCP values against the profile.
    const auto ranged = [&](const std::optional<std::string>& text, PtpParameterId parameter, size_t offset,
                            const char* format) -> PtpCheckResult {
        if (!text)
            return std::nullopt;
        const TypedNumber n = ReadTypedNumber(*text);
        int32_t min = 0, max = 0, value = 0;
        // The byte width serves all callers of this helper, since their fields are single bytes;
        // the profile's range narrows it further.
        if (!PassesProfile(p, parameter, n, kU8, min, max, value))
            return misc(StringPrintf(format, n.shown.c_str(), min, max));
        corva::setU8(block, offset, static_cast<uint8_t>(value));
        return std::nullopt;
    };
    if (auto r = ranged(entry.maxStepsRemoved, kPtpMaxStepsRemoved, kMaxStepsRemoved,
                        "Error: Maximum Steps Removed is %s, but must be between %d and %d."))
        return r;
    if (entry.clientOnly)
        corva::setU8(block, kClientOnly, *entry.clientOnly ? 1 : 0);
    if (auto r = ranged(entry.dscpGeneral, kPtpDscpGeneral, kDscpGeneral,
                        "Error: DSCP - General Messages is %s, but must be between %d and %d."))
        return r;
    if (auto r = ranged(entry.dscpEvent, kPtpDscpEvent, kDscpEvent,
                        "Error: DSCP - Event Messages is %s, but must be between %d and %d."))
        return r;

    // 10-13. The multicast addresses; an empty field keeps the address.
    struct AddressField {
        // Refers to the caller's entry, not to a temporary, so it stays valid throughout the loop.
        const std::optional<std::string>& text;
        size_t offset;
        const char* error;
    };
    for (const AddressField& f : {AddressField{entry.ptpIpv4, kIpv4Address, "Error: PTP IPv4 address format issue"},
                                  AddressField{entry.p2pIpv4, kP2pIpv4Address, "Error: P2P IPv4 address format issue"}}) {
        if (!f.text || f.text->empty())
            continue;
        const std::optional<uint32_t> address = ParseIpv4Text(*f.text);
        if (!address)
            return misc(f.error);
        // The first octet is the most significant and the number is stored least significant byte
        // first, so a.b.c.d stands in the block as d, c, b, a.
        corva::setLe32(block, f.offset, *address);
    }
    for (const AddressField& f : {AddressField{entry.ptpL2, kL2Address, "Error: PTP L2 address format issue"},
                                  AddressField{entry.p2pL2, kP2pL2Address, "Error: P2P L2 address format issue"}}) {
        if (!f.text || f.text->empty())
            continue;
        // Read whole before any octet is stored.
        const std::optional<corva::MacAddress> octets = ParseL2Text(*f.text);
        if (!octets)
            return misc(f.error);
        // Turns the octets round for the block: 01:02:03:04:05:06 is stored as 06 05 04 03 02 01.
        // Storing them with setMac, as the unicast tables do, would put them in the wrong order
        // here.
        SetReversedL2(block, f.offset, *octets);
    }
    return std::nullopt;
}

// ---- the profile settings ----

PtpCheckResult CheckPtpLocalPriority(corva::ByteSpan block, const std::optional<std::string>& text)
{
    // Handles the clock's own priority at byte 146, which is separate from the priority each port
    // record carries at its byte 27.
    const PtpProfileId p = PtpBlockProfile(block);
    // Under any other profile the text is ignored and the check passes, so nullopt here does not
    // mean that something was stored.
    if (p != kPtpTelecomG8275_1 || !text)
        return std::nullopt;
    const TypedNumber n = ReadTypedNumber(*text);
    int32_t min = 0, max = 0, value = 0;
    if (!PassesProfile(p, kPtpLocalPriority, n, kU8, min, max, value))
        return Refusal(StringPrintf("Error: Local Priority is %s, but must be between %d and %d.", n.shown.c_str(), min, max),
                       kPtpProfileErrorTitle);
    corva::setU8(block, ptpclock::kTelecomLocalPriority, static_cast<uint8_t>(value));
    return std::nullopt;
}

}  // namespace reference
