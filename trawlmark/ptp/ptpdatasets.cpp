/*
 * Turns the bytes of the PTP record and of the status record into page fills, which are lists of
 * control ids with the text, radio state or list index to show, and stores the operator's entries
 * back into the record. The newer viewer fills a page when it opens from the PTP record and
 * refreshes it from the status, while the older viewer takes everything from the PTP record. An
 * empty status produces blank texts, so that stale readings do not stay on screen.
 * StorePtpAdvEntries is the way back, and its offsets, signs and list indexes have to match those
 * used by the page functions.
 */
#include "trawlmark/ptp/ptpdatasets.h"

#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "trawlmark/clockconfig/entrychecks.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/shell/shellhelpers.h"

namespace reference {

namespace {

using corva::ConstByteSpan;
namespace mp = miscptp;
using namespace dsid;

// Length of a clock identity, which the identity formatter below also prints byte by byte.
constexpr size_t kIdentitySize = 8;
// The same four bytes that DecidePtpEnable compares at kMarker; the two copies have to stay equal.
constexpr uint8_t kMarkerBytes[] = {0xE1, 0xCD, 0x56, 0x3E};

// The format must consume exactly one long long. The longest text built here, "2exp(-2147483647) =
// 1/", has 22 characters and fits the buffer; anything longer would be cut off.
std::string Format(const char* format, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string U(uint64_t value)
{
    return std::to_string(value);
}

std::string S(int64_t value)
{
    return std::to_string(value);
}

// Delays and offsets can be negative: the bytes FF FF FF FF read as -1, where an unsigned reading
// would show 4294967295.
int32_t S32(ConstByteSpan r, size_t at)
{
    return static_cast<int32_t>(corva::le32(r, at));
}

// Log intervals are stored as signed bytes, so 0xFB reads as -5.
int8_t S8(ConstByteSpan r, size_t at)
{
    return static_cast<int8_t>(corva::u8(r, at));
}

// Copies the identity out of the record so that the formatters, which take a plain pointer, have
// eight bytes of their own to read.
std::array<uint8_t, kIdentitySize> Identity(ConstByteSpan r, size_t at)
{
    std::array<uint8_t, kIdentitySize> id{};
    corva::getBytes(r, at, id.data(), id.size());
    return id;
}

// The two viewers write identities differently, so the choice is made here once for all pages.
// ClassText and AccuracyText do the same for their values.
std::string IdentityText(ConstByteSpan r, size_t at, bool older)
{
    const auto id = Identity(r, at);
    return older ? PtpOldIdentityText(id.data()) : PtpClockIdentityText(id.data()).toStdString();
}

std::string ClassText(uint8_t value, bool older)
{
    return older ? PtpOldClassText(value) : PtpClockClassText(value).toStdString();
}

std::string AccuracyText(uint8_t value, bool older)
{
    return older ? PtpOldAccuracyText(value) : PtpClockAccuracyText(value).toStdString();
}

const char* TrueFalse(uint8_t value)
{
    return value != 0 ? "True" : "False";
}

// Reduces any nonzero byte to 1. A third state, -1 for no button selected, is set only by
// TimePropertiesUpdate.
int RadioOf(uint8_t value)
{
    return value != 0 ? 1 : 0;
}

// Blanks every text of `fill` (the same ids, empty texts).
PageFill Blanked(PageFill fill)
{
    // Keeping the ids matters: the page still receives an empty text for each control, which a
    // fill without entries would not give. Radio and list entries are not changed, so a page that
    // has them must clear them itself, as TimePropertiesUpdate does.
    for (auto& [id, text] : fill.texts)
        text.clear();
    return fill;
}

// The number a viewer entry holds: the older viewer reads at most 9 characters.
int64_t ReadEntry(const std::string& text, bool older)
{
    std::string_view view(text);
    // Cuts by characters and not by digits, so a sign or leading zeros use up part of the nine:
    // "1234567890" is read as 123456789.
    if (older)
        view = view.substr(0, 9);
    return clockconfig::ReadLeadingDecimal(view);
}

}  // namespace

// Nullopt means that the fill does not mention the control, which differs from an empty text that
// blanks it. If an id was added twice, the first entry wins.
std::optional<std::string> PageFill::Text(int id) const
{
    for (const auto& [key, text] : texts)
        if (key == id)
            return text;
    return std::nullopt;
}

// A pair of radio buttons is filed under the id of its "True" button, so looking up the other
// button finds nothing.
std::optional<int> PageFill::Radio(int trueId) const
{
    for (const auto& [key, state] : radios)
        if (key == trueId)
            return state;
    return std::nullopt;
}

std::optional<int> PageFill::Combo(int id) const
{
    for (const auto& [key, index] : combos)
        if (key == id)
            return index;
    return std::nullopt;
}

// ---- tables ----

const char* PtpPortStateName(uint8_t state, bool older)
{
    static const char* const kNames[] = {"INITIALIZING", "FAULTY",  "DISABLED",     "LISTENING", "PRE_MASTER",
                                         "MASTER",       "PASSIVE", "UNCALIBRATED", "SLAVE"};
    // State numbers start at 1, so 6 picks the sixth name, "MASTER"; 0 and values above 9 fall
    // through to the fallback.
    if (state >= 1 && state <= 9)
        return kNames[state - 1];
    return older ? "UNKOWN_STATE" : "UNKNOWN_STATE";
}

const char* PtpTimeSourceName(uint8_t source)
{
    switch (source) {
    case 0x10: return "ATOMIC_CLOCK";
    case 0x20: return "GPS";
    case 0x30: return "TERRESTRIAL";
    case 0x40: return "PTP";
    case 0x50: return "NTP";
    case 0x60: return "HAND_SET";
    case 0x90: return "OTHER";
    case 0xA0: return "INTERNAL_OSCILLATOR";
    default: return "UNKNOWN";
    }
}

// A class outside the list gives an empty text and not null, because PtpOldClassText appends the
// result to a string; class 100 then shows as "100 ()".
const char* PtpClassDescription(uint8_t clockClass)
{
    switch (clockClass) {
    case 6: return "Locked to GPS, traceable time";
    case 7: return "Previously locked to GPS";
    case 13: return "locked to time code, NTP, etc.";
    case 14: return "previously locked to time code, NTP, etc.";
    case 52: return "out of holdover spec for class 7, degradation A";
    case 58: return "out of holdover spec for class 14, degradation A";
    case 187: return "out of holdover spec for class 7, degradation B";
    case 193: return "out of holdover spec for class 14, degradation B";
    case 248: return "default";
    default: return "";
    }
}

const char* PtpAccuracyDescription(uint8_t accuracy)
{
    static const char* const kTexts[] = {
        "25 nsec or better",  "100 nsec or better", "250 nsec or better", "1 usec or better",
        "2.5 usec or better", "10 usec or better",  "25 usec or better",  "100 usec or better",
        "250 usec or better", "1 msec or better",   "2.5 msec or better", "10 msec or better",
        "25 msec or better",  "100 msec or better", "250 msec or better", "1 sec or better",
        "10 sec or better"};
    // The table has one text for each of the 17 codes from 0x20 to 0x30, in code order. Code 0x22
    // takes index 2, "250 nsec or better".
    if (accuracy >= 0x20 && accuracy <= 0x30)
        return kTexts[accuracy - 0x20];
    return "unknown";
}

// Two characters of prefix, sixteen digits and seven dashes make 25 characters, well within the
// buffer.
std::string PtpOldIdentityText(const uint8_t* id)
{
    char text[48];
    std::snprintf(text, sizeof text, "0x%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", id[0], id[1], id[2], id[3], id[4],
                  id[5], id[6], id[7]);
    return text;
}

std::string PtpOldClassText(uint8_t clockClass)
{
    return std::to_string(clockClass) + " (" + PtpClassDescription(clockClass) + ")";
}

// The code is written in decimal, so 0x21 appears as "33 (100 nsec or better)".
std::string PtpOldAccuracyText(uint8_t accuracy)
{
    return std::to_string(accuracy) + " (" + PtpAccuracyDescription(accuracy) + ")";
}

// Index 3 stands for every byte the list cannot name. DelayMechanismByte reverses this mapping, so
// the two switches have to change together.
int DelayMechanismIndex(uint8_t mechanism)
{
    switch (mechanism) {
    case 1: return 0;
    case 2: return 1;
    case 254: return 2;
    default: return 3;
    }
}

// Needs the byte now in the record to tell an untouched "Unknown" from a chosen one. With index 3
// a stored 7 stays 7, while a stored 1 becomes 0, because the list would have shown 1 under its
// own name.
uint8_t DelayMechanismByte(int index, uint8_t stored)
{
    switch (index) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 254;
    default:
        // "Unknown" shown for a value the list does not name keeps that value: only a
        // choice the operator made changes the record.
        return DelayMechanismIndex(stored) == 3 ? stored : 0;
    }
}

bool HasPtpMarker(ConstByteSpan misc)
{
    for (size_t i = 0; i < sizeof kMarkerBytes; ++i)
        if (corva::u8(misc, mp::kMarker + i) != kMarkerBytes[i])
            return false;
    return true;
}

// ---- the pages ----

PageFill DefaultPageAtOpen(ConstByteSpan misc, bool older)
{
    // The first group holds the settings the operator can edit. The read-only values are added
    // here for the older viewer only; the newer one gets them from DefaultPageUpdate.
    PageFill f;
    f.texts = {{kField1557, U(corva::u8(misc, mp::kDomain))},
               {kField1338, U(corva::u8(misc, mp::kPriority1))},
               {kPriority2, U(corva::u8(misc, mp::kPriority2))}};
    f.radios = {{kSlaveOnlyTrue, RadioOf(corva::u8(misc, mp::kSlaveOnly))},
                {kTwoStepTrue, RadioOf(corva::u8(misc, mp::kTwoStep))}};
    if (older) {
        f.texts.push_back({kField1424, IdentityText(misc, dsmisc::kClockIdentity, true)});
        f.texts.push_back({kNumberOfPorts, U(corva::u8(misc, dsmisc::kNumberOfPorts))});
        f.texts.push_back({kClass, PtpOldClassText(corva::u8(misc, dsmisc::kClockClass))});
        f.texts.push_back({kAccuracy, PtpOldAccuracyText(corva::u8(misc, dsmisc::kClockAccuracy))});
        f.texts.push_back({kVariance, U(corva::u8(misc, dsmisc::kClockVariance))});
    }
    return f;
}

// Mixes two sources: identity and port count come from the PTP record, the clock quality from the
// status.
PageFill DefaultPageUpdate(ConstByteSpan misc, ConstByteSpan status)
{
    PageFill f;
    f.texts = {{kField1424, IdentityText(misc, dsmisc::kClockIdentity, false)},
               {kNumberOfPorts, U(corva::u8(misc, dsmisc::kNumberOfPorts))},
               {kClass, ClassText(corva::u8(status, dsstatus::kClockClass), false)},
               {kAccuracy, AccuracyText(corva::u8(status, dsstatus::kClockAccuracy), false)},
               {kVariance, U(corva::u8(status, dsstatus::kClockVariance))}};
    // An empty status blanks the whole fill, including the two texts that came from the PTP
    // record.
    return status.empty() ? Blanked(f) : f;
}

PageFill ForeignMasterPage(ConstByteSpan entry, unsigned index, bool older)
{
    PageFill f;
    // The entry is a packed record with little-endian 16-bit fields: sender identity at 1,
    // announce count at 11, class at 13, accuracy at 14, variance at 15, grandmaster identity at
    // 18. The second priority sits at 17, after the quality fields and apart from the value at 12.
    f.texts = {{kField1424, IdentityText(entry, 1, older)},
               {kField1557, U(corva::le16(entry, 9))},
               {kFmdsAnnounceCount, U(corva::u8(entry, 11))},
               {kField1338, U(corva::u8(entry, 12))},
               {kFmdsPriority2, U(corva::u8(entry, 17))},
               {kFmdsClass, ClassText(corva::u8(entry, 13), older)},
               {kFmdsAccuracy, AccuracyText(corva::u8(entry, 14), older)},
               {kFmdsVariance, U(corva::le16(entry, 15))},
               {kFmdsGrandmaster, IdentityText(entry, 18, older)}};
    if (entry.empty()) {
        // An absent entry writes a single space into each text and returns before the index is
        // added, so the fill leaves the selector or index control alone.
        for (auto& [id, text] : f.texts)
            text.assign(1, ' ');
        return f;
    }
    // The older viewer selects the entry in a list, the newer one shows its index as text.
    if (older)
        f.combos.push_back({kFmdsSelector, static_cast<int>(index)});
    else
        f.texts.push_back({kFmdsIndex, U(index)});
    return f;
}

namespace {

// The parent data set's fields from `p` (its first byte at `at`).
PageFill ParentFields(ConstByteSpan r, size_t at, bool older)
{
    // Offsets are relative to the start of the parent data set, which lets both records share this
    // code although the set lies at a different place in each. The identity in the first eight
    // bytes is not read here; ParentPageOld adds it for the older page.
    PageFill f;
    f.texts = {{kField1557, U(corva::u8(r, at + 10))},
               {kParentVariance, U(corva::le16(r, at + 11))},
               {kField1338, U(corva::le16(r, at + 13))},
               {kParentPriority1, U(corva::u8(r, at + 27))},
               {kParentPriority2, U(corva::u8(r, at + 28))},
               {kParentGrandmaster, IdentityText(r, at + 15, older)},
               {kParentGmClass, ClassText(corva::u8(r, at + 23), older)},
               {kParentGmAccuracy, AccuracyText(corva::u8(r, at + 24), older)},
               {kParentGmVariance, U(corva::le16(r, at + 25))}};
    return f;
}

PageFill CurrentFields(ConstByteSpan r, size_t at)
{
    PageFill f;
    // A 16-bit count followed directly by two signed 32-bit values, at 2 and 6, without padding.
    // The signed reading keeps a negative offset from appearing as a huge number.
    f.texts = {{kField1424, U(corva::le16(r, at))}, {kField1557, S(S32(r, at + 2))}, {kMeanPathDelay, S(S32(r, at + 6))}};
    return f;
}

}  // namespace

PageFill ParentPageUpdate(ConstByteSpan status)
{
    const PageFill f = ParentFields(status, dsstatus::kParent, false);
    return status.empty() ? Blanked(f) : f;
}

PageFill ParentPageOld(ConstByteSpan misc)
{
    PageFill f = ParentFields(misc, dsmisc::kParent, true);
    f.texts.push_back({kField1424, IdentityText(misc, dsmisc::kParent, true)});
    return f;
}

PageFill CurrentPageUpdate(ConstByteSpan status)
{
    const PageFill f = CurrentFields(status, dsstatus::kCurrent);
    return status.empty() ? Blanked(f) : f;
}

// There is no blanking here, unlike in CurrentPageUpdate, since the older page does not depend on
// a status record.
PageFill CurrentPageOld(ConstByteSpan misc)
{
    return CurrentFields(misc, dsmisc::kCurrent);
}

PageFill TimePropertiesAtOpen(ConstByteSpan misc, bool older)
{
    PageFill f;
    // The UTC offset and its flag are read only when the marker is present. Otherwise the text is
    // "--" and no radio entry is added, so the fill says nothing about that button pair.
    if (HasPtpMarker(misc)) {
        f.texts.push_back({kMasterUtcOffset, U(corva::le16(misc, dsmisc::kMasterUtcOffset))});
        f.radios.push_back({kMasterUtcValidTrue, RadioOf(corva::u8(misc, dsmisc::kMasterUtcValid))});
    } else {
        f.texts.push_back({kMasterUtcOffset, "--"});
    }
    if (!older)
        f.combos.push_back({kMasterTimescale, corva::u8(misc, mp::kTimescale) != 0 ? 0 : 1});
    return f;
}

PageFill TimePropertiesUpdate(ConstByteSpan status)
{
    PageFill f;
    const size_t t = dsstatus::kTimeProperties;
    // Handled apart from the normal path because Blanked clears texts only; here the radio pairs
    // and the list must go to -1 as well, or they would keep showing the last status.
    if (status.empty()) {
        f.texts = {{kField1424, ""}, {kField1557, ""}, {kFrequencyTraceable, ""}, {kTimeSource, ""}};
        f.radios = {{kUtcValidTrue, -1}, {kLeap59True, -1}, {kLeap61True, -1}};
        f.combos = {{kTimescale, -1}};
        return f;
    }
    // The set takes nine bytes: the offset in two, then a byte each for offset valid, leap 59,
    // leap 61, two flags shown as text, the timescale and the time source.
    f.texts = {{kField1424, U(corva::le16(status, t))},
               {kField1557, TrueFalse(corva::u8(status, t + 5))},
               {kFrequencyTraceable, TrueFalse(corva::u8(status, t + 6))},
               {kTimeSource, PtpTimeSourceName(corva::u8(status, t + 8))}};
    f.radios = {{kUtcValidTrue, RadioOf(corva::u8(status, t + 2))},
                {kLeap59True, RadioOf(corva::u8(status, t + 3))},
                {kLeap61True, RadioOf(corva::u8(status, t + 4))}};
    f.combos = {{kTimescale, corva::u8(status, t + 7) != 0 ? 0 : 1}};
    return f;
}

// Same nine-byte layout as in TimePropertiesUpdate, but read from the PTP record and with the
// timescale shown as text, not as a list choice.
PageFill TimePropertiesOld(ConstByteSpan misc)
{
    PageFill f;
    const size_t t = dsmisc::kTimeProperties;
    f.texts = {{kField1424, U(corva::le16(misc, t))},
               {kField1557, TrueFalse(corva::u8(misc, t + 5))},
               {kFrequencyTraceable, TrueFalse(corva::u8(misc, t + 6))},
               {kOldTimescale, TrueFalse(corva::u8(misc, t + 7))},
               {kTimeSource, PtpTimeSourceName(corva::u8(misc, t + 8))}};
    f.radios = {{kUtcValidTrue, RadioOf(corva::u8(misc, t + 2))},
                {kLeap59True, RadioOf(corva::u8(misc, t + 3))},
                {kLeap61True, RadioOf(corva::u8(misc, t + 4))}};
    return f;
}

PageFill PortPageAtOpen(ConstByteSpan misc, bool older)
{
    PageFill f;
    // The three log intervals are read signed and the receipt timeout unsigned, matching the
    // ranges StorePtpAdvEntries accepts for them.
    f.texts = {{kField1424, IdentityText(misc, dsmisc::kPortIdentity, older)},
               {kLogAnnounce, S(S8(misc, mp::kLogAnnounce))},
               {kReceiptTimeout, U(corva::u8(misc, mp::kAnnounceReceiptTimeout))},
               {kLogSync, S(S8(misc, mp::kLogSync))},
               {kLogMinPdelayRequest, S(S8(misc, mp::kLogMinPdelayRequest))}};
    f.combos = {{kDelayMechanism, DelayMechanismIndex(corva::u8(misc, mp::kDelayMechanism))}};
    // The older viewer gets state, delays and version at once. The newer one waits for
    // PortPageUpdate to supply them and adds only the port number here.
    if (older) {
        f.texts.push_back({kField1557, PtpPortStateName(corva::u8(misc, dsmisc::kPortState), true)});
        f.texts.push_back({kLogMinDelayRequest, S(S8(misc, mp::kLogMinDelayRequest))});
        f.texts.push_back({kField1338, S(S32(misc, dsmisc::kPeerMeanPathDelay))});
        f.texts.push_back({kPtpVersion, U(corva::u8(misc, dsmisc::kPtpVersion))});
    } else {
        f.texts.push_back({kPortId, U(corva::le16(misc, dsmisc::kPortNumber))});
    }
    return f;
}

PageFill PortPageUpdate(ConstByteSpan misc, ConstByteSpan status)
{
    PageFill f;
    f.texts = {{kField1424, IdentityText(misc, dsmisc::kPortIdentity, false)},
               {kField1557, PtpPortStateName(corva::u8(status, dsstatus::kPortState), false)},
               {kLogMinDelayRequest, S(S8(status, dsstatus::kLogMinDelayRequest))},
               {kField1338, S(S32(status, dsstatus::kPeerMeanPathDelay))},
               {kPtpVersion, U(corva::u8(misc, dsmisc::kPtpVersion))}};
    // The identity and version come from the PTP record but are blanked along with the rest when
    // no status is there.
    return status.empty() ? Blanked(f) : f;
}

// ---- the interval explanations ----

std::string IntervalExplanation(const std::string& text)
{
    // An emptied entry gets no explanation; otherwise "-3" gives "2exp(-3) = 1/8 seconds" and "2"
    // gives "2exp(2) = 4 seconds".
    if (text.empty())
        return {};
    const int64_t read = clockconfig::ReadLeadingDecimal(text);
    // The lower limit is INT_MIN + 1 because the value is negated below, and the negative of
    // INT_MIN does not fit an int.
    const int v = static_cast<int>(std::clamp<int64_t>(read, INT_MIN + 1, INT_MAX));
    // Whole powers of two written in full; the log fields hold small numbers, and a large
    // typed one is still shown as its true power, not as an overflowed integer.
    char power[400];
    // The largest finite power of two in a double has 309 digits, which the buffer holds; a
    // greater exponent prints as "inf".
    std::snprintf(power, sizeof power, "%.0f", std::ldexp(1.0, v < 0 ? -v : v));
    if (v < 0)
        return Format("2exp(%lld) = 1/", v) + power + " seconds";
    return Format("2exp(%lld) = ", v) + power + " seconds";
}

// ---- the viewer's OK ----

std::optional<PtpAdvRefusal> StorePtpAdvEntries(corva::ByteSpan misc, const PtpAdvEntries& e, bool older)
{
    // One entry: its range, where a byte of it goes (none: the caller stores it) and the
    // texts of its refusal on the newer and the older viewer. An entry nobody touched
    // passes unread: the device's value is not the person's to mend.
    struct Check {
        // Identifies the field in the refusal, so that the caller can tell which entry was
        // rejected.
        PtpAdvEntry entry;
        const std::optional<std::string>& text;
        // Both limits are inclusive and are compared with the full 64-bit value, before anything
        // is narrowed to a byte.
        int64_t min, max;
        // Empty only for the UTC offset, which takes two bytes and so cannot go through the
        // single-byte store.
        std::optional<size_t> at;
        const char* newer;
        const char* older;
    };
    std::optional<PtpAdvRefusal> refused;
    std::optional<int64_t> value;
    // True when the entry passed (and its byte is stored) or was left alone.
    const auto take = [&](const Check& c) {
        // Cleared on each call so that an untouched entry leaves no value behind. Without this, an
        // untouched UTC offset would be stored with the number read for priority 2.
        value.reset();
        if (!c.text)
            return true;
        value = ReadEntry(*c.text, older);
        if (*value < c.min || *value > c.max) {
            // The newer viewer uses one title throughout; the older one uses it for the domain
            // only and "User Entry Error" for the rest.
            const bool keepsTitle = !older || c.entry == PtpAdvEntry::Domain;
            refused = PtpAdvRefusal{c.entry, older ? c.older : c.newer, keepsTitle ? "Invalid Entry" : "User Entry Error"};
            return false;
        }
        // Negative intervals are stored in two's complement: -3 becomes 0xFD, which S8 reads back
        // as -3.
        if (c.at)
            corva::setU8(misc, *c.at, static_cast<uint8_t>(*value));
        return true;
    };
    // An unset choice leaves the byte as it is, so a nonzero value other than 1 survives unless
    // the person acted on the control.
    const auto flag = [&misc](size_t at, const std::optional<bool>& on) {
        if (on)
            corva::setU8(misc, at, *on ? 1 : 0);
    };

    // Entries are stored one by one as they pass. A refusal further down leaves the earlier ones
    // written in misc, so a caller that wants all or nothing has to pass a copy.
    if (!take({PtpAdvEntry::Domain, e.domain, 0, 127, mp::kDomain, "Domain entry is invalid.  Valid range is 0 - 127.",
               "Domain entry is invalid.  Valid range is 0 - 127."}))
        return refused;
    flag(mp::kSlaveOnly, e.slaveOnly);
    flag(mp::kTwoStep, e.twoStep);
    // The || stops at the first failure, which keeps refused on the first bad entry and leaves the
    // later ones unread.
    if (!take({PtpAdvEntry::Priority1, e.priority1, 0, 255, mp::kPriority1, "Priority 1 is invalid. Valid range is 0 - 255.",
               "Priority 1 is invalid. Must be 0-255. Change not accepted"}) ||
        !take({PtpAdvEntry::Priority2, e.priority2, 0, 255, mp::kPriority2, "Priority 2 is invalid. Valid range is 0 - 255.",
               "Priority 2 is invalid. Must be 0-255. Change not accepted"}))
        return refused;
    // When the offset is not editable, neither its text nor its valid flag is looked at, even if
    // the entries carry values for them.
    if (e.masterUtcOffsetEditable) {
        if (!take({PtpAdvEntry::MasterUtcOffset, e.masterUtcOffset, 0, 65535, std::nullopt,
                   "Current UTC Offset Master entry is invalid. Valid range is 0 - 65535.",
                   "Current UTC Offset Master entry is invalid. Must be 0-65535. Change not accepted"}))
            return refused;
        // Tests value because take also returns true for an untouched entry, in which case there
        // is nothing to store.
        if (value)
            corva::setLe16(misc, dsmisc::kMasterUtcOffset, static_cast<uint16_t>(*value));
        flag(dsmisc::kMasterUtcValid, e.masterUtcValid);
    }
    // An index other than 0 or 1, such as the -1 of a cleared list, writes nothing.
    if (!older && e.timescaleIndex) {
        // A timescale already read as "PTP (TAI)" keeps its byte.
        if (*e.timescaleIndex == 0 && corva::u8(misc, mp::kTimescale) == 0)
            flag(mp::kTimescale, true);
        else if (*e.timescaleIndex == 1)
            flag(mp::kTimescale, false);
    }
    // The receipt timeout may be 1 to 127 here, a wider range than the 2 to 10 that
    // OutOfRangePortParameters tests, so a value of 50 is stored here and would be listed there.
    if (!take({PtpAdvEntry::LogAnnounce, e.logAnnounce, -5, 5, mp::kLogAnnounce,
               "Log Announce Interval entry is invalid. Valid range is -5 to 5.",
               "Log Announce Interval entry is invalid. Must be -5 to 5. Change not accepted"}) ||
        !take({PtpAdvEntry::ReceiptTimeout, e.receiptTimeout, 1, 127, mp::kAnnounceReceiptTimeout,
               "Announce Receipt Timeout entry is invalid. Valid range is 1 - 127.",
               "Announce Receipt Timeout entry is invalid. Must be 1 to 127. Change not accepted"}) ||
        !take({PtpAdvEntry::LogSync, e.logSync, -5, 5, mp::kLogSync,
               "Log Sync Interval entry is invalid.  Valid range is -5 to 5.",
               "Log Sync Interval entry is invalid. Must be -5 to 5. Change not accepted"}))
        return refused;
    // The current byte is passed along so that an unnamed mechanism survives when the list still
    // shows "Unknown".
    if (e.delayMechanismIndex)
        corva::setU8(misc, mp::kDelayMechanism,
                     DelayMechanismByte(*e.delayMechanismIndex, corva::u8(misc, mp::kDelayMechanism)));
    // The lower limit depends on the viewer: -128, stored as 0x80, passes on the older one and is
    // refused on the newer one.
    if (!take({PtpAdvEntry::Pdelay, e.logMinPdelayRequest, older ? -128 : -127, 127, mp::kLogMinPdelayRequest,
               "Path Delay Request Interval entry is invalid.  Valid range is -127 to 127.",
               "Path Delay Request Interval entry is invalid. Must be -128 to 127. Change not accepted"}))
        return refused;
    return std::nullopt;
}

}  // namespace reference
