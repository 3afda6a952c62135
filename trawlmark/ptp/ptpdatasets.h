// The IEEE 1588 data sets of a first-platform PTP device as the data-set viewer shows them,
// kept free of widgets: where each value sits in the PTP record (MISC_CFG), in the PTP
// status record (reply 73) and in a foreign-master entry (reply 22), the texts of every
// page field, the explanations of the log intervals, and the checks the viewer's OK runs
// before it stores the edited values in the record.
//
// The pages of devices from firmware 5.10 show the live values of the status record and
// refresh them; older devices carry their live values in the PTP record itself and the
// pages show them once. Both forms are here: `older` selects the older pages' formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvalink/bytefields.h"

namespace reference {

// Offsets within MISC_CFG of the data-set values (the configuration bytes are in
// ptpclassic.h: miscptp).
namespace dsmisc {
inline constexpr size_t kClockIdentity = 12;  // 8 bytes
inline constexpr size_t kNumberOfPorts = 21;
inline constexpr size_t kClockClass = 22;
inline constexpr size_t kClockAccuracy = 23;
inline constexpr size_t kClockVariance = 24;
inline constexpr size_t kForeignMasterCount = 29;
inline constexpr size_t kParent = 30;         // parent data set, 29 bytes
inline constexpr size_t kCurrent = 59;        // current data set, 10 bytes
inline constexpr size_t kTimeProperties = 69; // time properties data set, 9 bytes
inline constexpr size_t kPortIdentity = 78;   // 8 bytes
inline constexpr size_t kPortNumber = 86;     // u16
inline constexpr size_t kPortState = 88;
inline constexpr size_t kPeerMeanPathDelay = 90;
inline constexpr size_t kPtpVersion = 103;
inline constexpr size_t kMasterUtcOffset = 114;  // u16, valid with the marker
inline constexpr size_t kMasterUtcValid = 116;
}  // namespace dsmisc

// Offsets within the PTP status record (118 bytes).
namespace dsstatus {
inline constexpr size_t kClockClass = 1;
inline constexpr size_t kClockAccuracy = 2;
inline constexpr size_t kClockVariance = 3;
inline constexpr size_t kParent = 56;
inline constexpr size_t kTimeProperties = 85;
inline constexpr size_t kPortState = 102;
inline constexpr size_t kLogMinDelayRequest = 103;
inline constexpr size_t kPeerMeanPathDelay = 104;
inline constexpr size_t kCurrent = 108;
}  // namespace dsstatus

// The foreign-master entry (26 bytes): byte 0 its status.
namespace dsfmds {
inline constexpr size_t kStatus = 0;
inline constexpr uint8_t kNotYet = 0;
inline constexpr uint8_t kValid = 1;
}  // namespace dsfmds

// The control ids the pages share (each page is its own dialog, so ids repeat).
namespace dsid {
enum : int {
    kField1424 = 1424, kField1557 = 1557, kField1338 = 1338,
    // default
    kPriority2 = 1736, kNumberOfPorts = 1737, kClass = 1738, kAccuracy = 1739, kVariance = 1740,
    kSlaveOnlyTrue = 1205, kSlaveOnlyFalse = 1529, kTwoStepTrue = 1741, kTwoStepFalse = 1742,
    // foreign master
    kFmdsIndex = 1558, kFmdsSelector = 1698, kFmdsAnnounceCount = 1750, kFmdsPriority2 = 1751,
    kFmdsClass = 1752, kFmdsAccuracy = 1753, kFmdsVariance = 1754, kFmdsGrandmaster = 1755,
    // parent
    kParentVariance = 1743, kParentPriority1 = 1748, kParentPriority2 = 1749, kParentGrandmaster = 1744,
    kParentGmClass = 1745, kParentGmAccuracy = 1746, kParentGmVariance = 1747,
    // current
    kMeanPathDelay = 1756,
    // time properties
    kMasterUtcOffset = 1425, kMasterUtcValidTrue = 1206, kMasterUtcValidFalse = 1530, kMasterTimescale = 1204,
    kUtcValidTrue = 1205, kUtcValidFalse = 1529, kLeap59True = 1757, kLeap59False = 1758, kLeap61True = 1720,
    kLeap61False = 1759, kFrequencyTraceable = 1760, kTimescale = 1203, kTimeSource = 1761, kOldTimescale = 32784,
    // port
    kPortId = 1262, kLogMinDelayRequest = 1762, kLogAnnounce = 1763, kReceiptTimeout = 1764, kLogSync = 1765,
    kDelayMechanism = 1698, kLogMinPdelayRequest = 1767, kPtpVersion = 1768, kAnnounceNote = 1838,
    kSyncNote = 1839, kPdelayNote = 1840, kDelayRequestNote = 1841,
};
}  // namespace dsid

// What a page shows: texts by control id, radio pairs by the id of their "True" button
// (1 "True" checked, 0 "False" checked, -1 neither) and combo boxes by id (the index, -1
// none). An empty text blanks its field.
struct PageFill {
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::pair<int, int>> radios;
    std::vector<std::pair<int, int>> combos;
    // The text given to `id`; nullopt when the fill does not touch it.
    std::optional<std::string> Text(int id) const;
    std::optional<int> Radio(int trueId) const;
    std::optional<int> Combo(int id) const;
};

// ---- tables ----

// "INITIALIZING" ... "SLAVE" for 1..9; any other state "UNKNOWN_STATE", and on the older
// pages "UNKOWN_STATE", as those devices' software writes it.
const char* PtpPortStateName(uint8_t state, bool older);
// The IEEE 1588 timeSource names; "UNKNOWN" for any other value.
const char* PtpTimeSourceName(uint8_t source);
// The older pages' words for a clock class and a clock accuracy.
const char* PtpClassDescription(uint8_t clockClass);
const char* PtpAccuracyDescription(uint8_t accuracy);
// The older pages' forms: "0x%02X-%02X-..." and "%d (%s)".
std::string PtpOldIdentityText(const uint8_t* identity);
std::string PtpOldClassText(uint8_t clockClass);
std::string PtpOldAccuracyText(uint8_t accuracy);

// The delay mechanism's choices on the port page: "End-to-End", "Peer-to-Peer",
// "Disabled", "Unknown"; the index a record byte selects and the byte an index stores
// (`stored`: the byte the record holds, kept when "Unknown" stands for it).
int DelayMechanismIndex(uint8_t mechanism);
uint8_t DelayMechanismByte(int index, uint8_t stored);

// ---- the pages' texts ----

// `misc`: the edited PTP record (174 bytes); `status`: the live status record (118 bytes),
// or an empty span to blank the live fields (every read is bounds-checked: a short record
// reads as zeros). Newer pages: the values filled at open and at each
// status update; older pages: everything, filled once from the record.
PageFill DefaultPageAtOpen(corva::ConstByteSpan misc, bool older);
PageFill DefaultPageUpdate(corva::ConstByteSpan misc, corva::ConstByteSpan status);
// The foreign-master entry (26 bytes) shown as entry `index`; an empty entry writes a
// single blank into the nine fields and leaves the index shown (the older viewer while it
// fetches).
PageFill ForeignMasterPage(corva::ConstByteSpan entry, unsigned index, bool older);
PageFill ParentPageUpdate(corva::ConstByteSpan status);
PageFill ParentPageOld(corva::ConstByteSpan misc);
PageFill CurrentPageUpdate(corva::ConstByteSpan status);
PageFill CurrentPageOld(corva::ConstByteSpan misc);
PageFill TimePropertiesAtOpen(corva::ConstByteSpan misc, bool older);
PageFill TimePropertiesUpdate(corva::ConstByteSpan status);
PageFill TimePropertiesOld(corva::ConstByteSpan misc);
PageFill PortPageAtOpen(corva::ConstByteSpan misc, bool older);
// The clock identity is filled again with every update: a blanking would otherwise leave
// it empty for as long as the viewer stays open.
PageFill PortPageUpdate(corva::ConstByteSpan misc, corva::ConstByteSpan status);

// Whether the record holds the marker bytes that make bytes 114-116 valid.
bool HasPtpMarker(corva::ConstByteSpan misc);

// ---- the interval explanations ----

// "2exp(-3) = 1/8 seconds", "2exp(4) = 16 seconds" for the text of a log interval field
// (read as a decimal number); empty for an empty text (a blanked field).
std::string IntervalExplanation(const std::string& text);

// ---- the viewer's OK ----

// The editable values as the pages hold them: each only where the person acted on it
// (nullopt: nobody touched it, so it is neither checked nor stored, and the record keeps
// what the device holds, even a value its control cannot show).
struct PtpAdvEntries {
    std::optional<std::string> domain, priority1, priority2;
    std::optional<bool> slaveOnly, twoStep;
    std::optional<std::string> masterUtcOffset;
    bool masterUtcOffsetEditable = true;  // false: the record has no marker
    std::optional<bool> masterUtcValid;
    std::optional<int> timescaleIndex;    // newer pages only; -1 no selection
    std::optional<std::string> logAnnounce, receiptTimeout, logSync;
    std::optional<int> delayMechanismIndex;
    std::optional<std::string> logMinPdelayRequest;
};

// Which entry a refusal is about, for the focus.
enum class PtpAdvEntry { Domain, Priority1, Priority2, MasterUtcOffset, LogAnnounce, ReceiptTimeout, LogSync, Pdelay };

struct PtpAdvRefusal {
    PtpAdvEntry entry;
    std::string text;
    std::string title;
};

// Checks and stores the entries into `misc` in the viewer's order, stopping at the first
// refused one (the entries before it stay stored). `older`: the older viewer's reading (9
// characters), texts, titles and Pdelay range (-128..127). A record without the marker
// keeps bytes 114-116: its when-master values cannot be edited.
std::optional<PtpAdvRefusal> StorePtpAdvEntries(corva::ByteSpan misc, const PtpAdvEntries& entries, bool older);

}  // namespace reference
