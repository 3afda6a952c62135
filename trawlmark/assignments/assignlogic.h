// Device assignments, free of widgets: which devices follow a code-signal generator
// (DY5AssignDlg) or listen to a remote-control device (CKQ500AssignDlg), how the two lists
// are filled from the device list, how items move between them, and the writes of Apply.
//
// Both dialogs work on the same assignment area of CFG_0 (bytes 414-437) of the device
// they were opened for (its working copy) and of every listed device. A device is known
// by its device number (the last four bytes of its MAC address, `ShortId`); its id is the
// low 16 bits of that number.
//
// Apply writes the device itself, then every listed device, each through a copy of its
// records read again for this Apply (the configuration dialog's working copy is never
// written through), each write followed by a verification and ended by the device's
// answer: a write refused or not answered ends Apply there. Before the first write Apply
// knows every device it writes: each one's records came for this Apply and its password
// was settled (asked, or the global one it has not refused), so a silent device or a
// cancelled prompt leaves every device as it was. A follower whose records Apply would not
// change is not written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"
#include "uikit/writtenbytes.h"

class CNetAppliance;

namespace assignments {

using clockconfig::Refusal;

// ---- CFG_0: the assignment area ----
constexpr size_t kAreaFirst = 414;
constexpr size_t kAreaSize = 24;           // 414-437
constexpr size_t kAddress = 414;           // 32-bit, first octet in the most significant byte
constexpr size_t kPort = 418;              // 16-bit
constexpr size_t kFollowedId = 420;        // 16-bit: the id of the device followed
constexpr size_t kTimeout = 422;           // 16-bit, seconds
constexpr size_t kKind = 424;              // code kind (1 encrypted, 255 standard) / assigned flag; 0 = none
constexpr size_t kChannel = 425;           // 'A', 'B', 'C' or 0
constexpr size_t kRepeaterEnabled = 426;
constexpr size_t kGeneratorAddress = 427;  // families 2067 and 2070: their own source
constexpr size_t kGeneratorPort = 431;
constexpr size_t kGeneratorTimeout = 435;
constexpr size_t kGeneratorKind = 437;
constexpr uint8_t kEncrypted = 1;
constexpr uint8_t kStandard = 255;

// ---- QV_OJN-UPH Master (the generator) ----
constexpr size_t kMasterMode = 1;          // 1 = UPH master
constexpr size_t kMasterHostName = 3;      // 3-50
constexpr size_t kHostNameMax = 47;
constexpr size_t kMasterSlaveCount = 51;
constexpr size_t kMasterSlaves = 52;       // 32-bit slots, host order as stored
constexpr size_t kMasterSlotCount = 12;
constexpr size_t kMaxSlaves = 11;          // what the count byte can list

// ---- QV_UPH (a UPH slave display); the two 32-bit fields are in host order ----
constexpr size_t kUphFollowing = 0;        // 16-bit 0x0100 (byte 1 = 1) when following
constexpr size_t kUphMasterNumber = 2;
constexpr size_t kUphHostName = 6;         // 6-53
constexpr size_t kUphHostNameSize = 48;
constexpr size_t kUphNetworkWord = 54;
constexpr size_t kUphPassword = 58;        // 58-69
constexpr size_t kUphPasswordSize = 12;

// ---- families ----
constexpr uint32_t kFamilyDisplay = 2048;
constexpr uint32_t kFamilyClock2049 = 2049;
constexpr uint32_t kFamilyVa5Vor = 2051;
constexpr uint32_t kFamilyRemote2053 = 2053;
constexpr uint32_t kFamilyQvOjn = 2067;
constexpr uint32_t kFamilyKq1000 = 2068;
constexpr uint32_t kFamilyCountGenerator = 2070;
constexpr uint32_t kFamilyNoLists = 1024;
constexpr uint32_t kRepeaterDeviceId = 1;  // a QV-OJN that repeats another generator
constexpr uint32_t kUphSlaveDeviceId = 8;  // a UPH slave display
constexpr uint32_t kTeamDeviceId = 2;      // family 2053 in team mode

// Verification of every write.
constexpr uint16_t kVerifyDelay = 5;
constexpr uint16_t kVerifyInterval = 2;
constexpr uint16_t kDy5VerifyTimeout = 10;
constexpr uint16_t kClockVerifyTimeout = 3;

inline constexpr const char kSection0Failure[] = "Device %s failed to accept updated configuration sequence 0.";
inline constexpr const char kUphFailure[] = "Device %s failed to accept updated UPH slave configuration.";
inline constexpr const char kFinalSection0Failure[] = "Device %s failed to accept configuration 0 update.";
inline constexpr const char kMasterFailure[] = "Device %s failed to accept OJN UPH master configuration.";
inline constexpr const char kTooManySlaves[] =
    "No more than 11 UPH slave displays can be assigned to one generator.  "
    "Please move the others back to \"Available Devices (Current Assignment):\".";
inline constexpr const char kTooManySlavesTitle[] = "Configuration Conflict";

// `format` with its one %s filled.
std::string FormatText(const char* format, const std::string& value);

// ---- the entries of both dialogs ----
struct Entries {
    uint16_t port = 0;
    uint16_t timeout = 0;
};
// Port (1-65535, not a reserved port) and time-out (0 or 15-65535), digits only, in that
// order; the first refusal ("Invalid Entry"), or nullopt with `out` set.
std::optional<Refusal> CheckEntries(const std::string& port, const std::string& timeout, Entries& out);
// The same for the entries the person typed: one given as nullopt (nobody touched it) is
// not checked, and `out` keeps what it holds for it (the value the device has, even one
// the checks would refuse).
std::optional<Refusal> CheckTypedEntries(const std::optional<std::string>& port,
                                         const std::optional<std::string>& timeout, Entries& out);

// ---- what the lists need of a device ----
struct DeviceFacts {
    uint32_t number = 0;  // ShortId
    std::string name;
    uint32_t family = 0;
    uint32_t deviceId = 0;
    bool newerPlatform = false;
    std::array<uint8_t, 3> firmware{};
    std::array<uint8_t, kAreaSize> area{};  // CFG_0 414-437
    std::array<uint8_t, CTzk1000NetAppliance::kQvUphSize> uph{};

    uint16_t Id() const { return static_cast<uint16_t>(number & 0xFFFF); }
    // As CNetAppliance::IsFirmwareAtLeast: a newer-platform device always passes.
    bool FirmwareAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const;
    uint8_t At(size_t cfg0Offset) const { return area[cfg0Offset - kAreaFirst]; }
    uint16_t Le16At(size_t cfg0Offset) const;
};
// The facts of a master-clock device object; the caller holds a listed object's mutex.
DeviceFacts FactsOf(const CTzk1000NetAppliance& device);

// What Apply's release of a device from a generator rewrites: its DY-5 assignment
// (section 0) when it follows the generator of id `generatorId`, its UPH record when it is
// a UPH slave of the generator numbered `generatorNumber`.
bool FollowsByDy5(const DeviceFacts& d, uint16_t generatorId);
bool FollowsAsUphSlave(const DeviceFacts& d, uint32_t generatorNumber);

// Whether the generator `d` keeps a QV_OJN-UPH Master record (0x80B4): only a QV-OJN
// generator (family 2067, device id 1) with the UPH mode (newer platform, or firmware
// 5.5.4 or later). Every other generator never sends it: it is never asked for, and the
// dialog reads it as all zero (a UPH master of no slaves it is not).
bool KeepsUphMasterRecord(const DeviceFacts& d);
// Whether the generator `d`, whose master record is `master`, is a UPH master.
bool IsUphMaster(const DeviceFacts& d, const std::array<uint8_t, CTzk1000NetAppliance::kQvOjnUphMasterSize>& master);

// The records (reply ids) a dialog sorts a listed device of `family` and `deviceId` by and
// writes back to it; empty when the dialog does not list such a device. The generator's
// dialog lists UPH slaves only as a UPH master (`uphMaster`); the clocks' dialog of `self`
// decides by section 0 alone, for the clocks its lists can offer (by their announcement).
std::vector<uint16_t> Dy5RecordsOf(uint32_t family, uint32_t deviceId, bool uphMaster);
std::vector<uint16_t> ClockRecordsOf(const DeviceFacts& self, const DeviceFacts& clock);
// Whether `a` and `b` hold the same bytes in each record of `replyIds` (reply ids of the
// records the dialogs read: section 0, the UPH master record, the UPH record); false for
// any other record, which nothing here compares.
bool SameRecords(const CTzk1000NetAppliance& a, const CTzk1000NetAppliance& b, const std::vector<uint16_t>& replyIds);
// The generator's own bytes a move between its lists may change (for the map of the bytes
// the dialog writes): the slave list of its UPH master record, where it keeps one.
std::vector<uikit::RecordBytes> Dy5OwnMoveBytes(const DeviceFacts& generator);

// ---- the code-signal generator's lists ----
enum class FollowerKind { Display, Repeater, UphSlave };
struct Dy5Item {
    std::string text;
    uint32_t number = 0;
    FollowerKind kind = FollowerKind::Display;
};
struct Dy5Lists {
    std::vector<Dy5Item> available;
    std::vector<Dy5Item> assigned;
};
// The generator `self` (its facts) in UPH master mode or not; every other device of
// `devices` that can follow it, in order.
Dy5Lists FillDy5Lists(const DeviceFacts& self, bool uphMaster, const std::vector<DeviceFacts>& devices);
// UPH slaves among `assigned`.
size_t CountUphSlaves(const std::vector<Dy5Item>& assigned);

// ---- the remote-control device's lists ----
// Which channel choice the dialog shows: none (a family 2053 device outside team mode),
// channels A and B (they decide only on a KQ1000), or the three teams.
enum class ChannelGroup { None, ChannelAB, Team };
ChannelGroup ChannelGroupOf(uint32_t family, uint32_t deviceId);

struct ClockAssignmentItem {
    std::string name;
    uint32_t number = 0;
    bool assignedRead = false;
    bool assignedWanted = false;
    uint16_t idRead = 0;
    uint16_t idWanted = 0;
    uint8_t channelRead = 0;
    uint8_t channelWanted = 0;
};
struct ClockListEntry {
    ClockAssignmentItem item;
    std::string text;
    bool assigned = false;  // which list
};
// The clocks `self` (a device of any family but 1024 and the generators) can be given.
std::vector<ClockListEntry> FillClockLists(const DeviceFacts& self, const std::vector<DeviceFacts>& devices);

// ">": `item` wanted on `self` with the channel the checked button stands for ('A', 'B',
// 'C'; nullopt when none is checked); the item's new text.
std::string MoveClockToAssigned(ClockAssignmentItem& item, uint16_t selfId, uint32_t selfFamily,
                                ChannelGroup group, std::optional<uint8_t> checkedChannel);
// "<": the item's text, rebuilt from what was read.
std::string MoveClockToAvailable(const ClockAssignmentItem& item);

// ---- Apply ----

// One write of Apply: queue the verification of `recordBit` of `live` against `expected`,
// then send `expected`'s record through it; a pause follows every write.
struct Write {
    enum class Record { Section0, UphEntry, MasterRecord };
    Record record = Record::Section0;
    CTzk1000NetAppliance* expected = nullptr;
    std::shared_ptr<CNetAppliance> live;
    uint64_t recordBit = 0;
    uint16_t timeout = 0;
    std::string failureText;
    const char* password = nullptr;  // the 12-byte field
};

// A listed device looked up for a write: its live object and a copy of it.
struct Lookup {
    enum class Result { Found, Gone, NoListMutex };
    Result result = Result::Gone;
    std::shared_ptr<CNetAppliance> live;
    std::unique_ptr<CTzk1000NetAppliance> copy;
};

struct ApplyHooks {
    std::function<Lookup(uint32_t number)> lookup;
    // Queue, send and await the device's answer: false when the write was refused or not
    // answered, and Apply sends nothing more.
    std::function<bool(const Write&)> write;
    std::function<void()> step;  // the progress bar
};

// A field of a follower's records that Apply's edit of it writes, with the name a question
// about it gives ("Port").
struct FollowerField {
    uikit::RecordBytes bytes;  // "CFG_0" or "QV_UPH"
    const char* label = "";
};
// The fields Apply's edit writes on a follower of the generator's dialog (`d`: its facts)
// that ends in the assigned list or the available one; on a clock of the clocks' dialog
// likewise. A UPH slave's password field is not among them: it is the password of the
// write itself.
std::vector<FollowerField> Dy5FollowerFields(const DeviceFacts& d, bool assigned);
std::vector<FollowerField> ClockFollowerFields(bool assigned);
// The bytes of `record` ("CFG_0", "QV_UPH") of a device object; empty for another record.
std::span<const uint8_t> FollowerRecord(const CTzk1000NetAppliance& d, const std::string& record);
// The fields of a follower (by device number) that keep what the follower holds as read
// for this Apply: those the person did not act on, and those the person chose the device's
// value of. They are put back after Apply's edit, so that a follower with nothing else to
// write is not written. Null: none kept.
using KeptFields = std::function<std::vector<uikit::RecordBytes>(uint32_t number)>;

// The password field a listed device's writes carry (by device number), asked for that
// device before the first write; null when none was asked for it: it is not written.
using PasswordOf = std::function<const char*(uint32_t number)>;

// How an Apply ended.
enum class ApplyEnd {
    Done,
    NoDeviceList,  // the device list could not be had (logged; the caller shows it)
    Stopped,       // a write was refused or not answered: nothing after it was sent
};

// The generator's Apply after its entries passed and the passwords were given:
// `working` is a copy of the generator as read for this Apply (never the configuration
// dialog's working copy: what the person left unapplied there is not written with the
// assignment, and what Apply writes does not enter it), `live` its live object (`liveName` its name),
// `netmask` the generator's network word that UPH slaves receive. The followers are
// written only once the generator took its first write. A UPH slave keeps the password
// of its own writes in its UPH record. The generator's slave list changes only by the
// slaves the person moved: those moved to the available list leave it, those assigned
// and not yet in it join it; every other entry stays as the generator holds it (a slave
// the dialog could not list is not the person's to drop).
struct Dy5Apply {
    CTzk1000NetAppliance* working = nullptr;
    std::shared_ptr<CNetAppliance> live;
    std::string liveName;
    uint32_t netmask = 0;
    Entries entries;
    // A QV-OJN generator keeps its port in bytes 431-432 and writes the port entered into
    // 418-419 too: a field of its own, nullopt where nobody entered a port or the person
    // chose to keep what the generator holds there.
    std::optional<uint16_t> followedPort;
    uint32_t address = 0;  // dotted-form number
    uint8_t kind = 0;      // kEncrypted, kStandard or 0
    const std::vector<Dy5Item>* available = nullptr;
    const std::vector<Dy5Item>* assigned = nullptr;
    const char* generatorPassword = nullptr;
    PasswordOf followerPassword;
    KeptFields devicesFields;
};
ApplyEnd ApplyDy5(const Dy5Apply& apply, const ApplyHooks& hooks);
// Apply's edit of the follower `f` (a copy of it) that ends assigned or available, every
// field it writes taken (`apply.devicesFields` not asked): what the person's acts make of it.
void Dy5EditFollower(const Dy5Apply& apply, CTzk1000NetAppliance& f, bool assigned);
// The devices (numbers) of the lists that ApplyDy5 writes besides the generator: each
// whose records Apply changes, by the copies `lookup` gives (as read for this Apply). A
// follower Apply leaves as it is, is not written.
std::vector<uint32_t> Dy5Written(const Dy5Apply& apply, const std::function<Lookup(uint32_t number)>& lookup);
// The number of entries of the generator's slave list after ApplyDy5, every entry it
// holds counted (those the dialog cannot show too); 0 for a generator without the list.
size_t Dy5SlavesAfter(const Dy5Apply& apply);

// The remote-control device's Apply, likewise: the device, then each assigned clock, then
// each available clock that was assigned here. A clock no longer listed is skipped.
struct ClockApply {
    CTzk1000NetAppliance* working = nullptr;  // a copy of the device as read for this Apply
    std::shared_ptr<CNetAppliance> live;
    Entries entries;
    uint32_t address = 0;
    // What any act makes of the device itself: it follows none (byte 424), on channel 'A'
    // (byte 425); nullopt keeps what it holds (no act of the person's is written, or the
    // person chose the device's value).
    std::optional<uint8_t> followsNone = 0, channel = uint8_t{'A'};
    std::vector<const ClockAssignmentItem*> assigned;
    std::vector<const ClockAssignmentItem*> available;
    const char* devicePassword = nullptr;
    PasswordOf clockPassword;
    KeptFields devicesFields;
};
ApplyEnd ApplyClocks(const ClockApply& apply, const ApplyHooks& hooks);
// Apply's edit of the clock `c` (a copy of it) of `item`, likewise.
void ClockEditFollower(const ClockApply& apply, const ClockAssignmentItem& item, CTzk1000NetAppliance& c,
                       bool assigned);
// The clocks (numbers) ApplyClocks writes: each whose section 0 it changes, by the copies
// `lookup` gives.
std::vector<uint32_t> ClocksWritten(const ClockApply& apply, const std::function<Lookup(uint32_t number)>& lookup);

// The log line (level 2) and the "Unexpected Error" text when the device list is not had.
inline constexpr const char kDy5ListFailure[] = "%s - unexpected failure to obtain device list mutex";
inline constexpr const char kClockListFailure[] = "%s - unexpected failure to to obtain global device list mutex";

}  // namespace assignments
