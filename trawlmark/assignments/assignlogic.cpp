/*
 * Links DY-5 followers (displays, repeaters, UPH slaves) and clocks to the generator or device
 * whose source they take over, and releases them again. Typed ports and timeouts are checked,
 * device facts are sorted into available and assigned lists, and an Apply then edits a copy of
 * each device and passes it to the write hook. The dry runs use the same edit functions, so they
 * name the devices an Apply would change. Both Applies write the generator or device first and end
 * at a failed write. The DY-5 Apply also keeps the slave list in the generator's working copy and
 * sends it last.
 */
#include "trawlmark/assignments/assignlogic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "trawlmark/verification/verification.h"

namespace assignments {

namespace {

using Tzk = CTzk1000NetAppliance;

constexpr int kLogLevel = 2;
constexpr const char kApplyCaller[] = "OnBnClickedOk";
constexpr uint32_t kClockFamilies[] = {128, 2048, 2049, 2057, 2060};

inline constexpr const char kPortRange[] =
    "Invalid port setting.  The valid range is 1 - 65535.  Please enter a new value.";
inline constexpr const char kReservedPort[] = "That is a reserved port. Please enter a new value.";
inline constexpr const char kTimeoutRange[] =
    "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value.";

Refusal InvalidEntry(const char* text)
{
    return Refusal{text, "Invalid Entry", 0};
}

// Reads four record bytes in the machine's own byte order. It goes through memcpy because `at`
// points into a byte array and need not be aligned for a 32-bit read.
uint32_t Host32(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Counterpart of Host32 with the same byte order, so a number stored here compares equal when
// SlaveEntries or FollowsAsUphSlave reads it back. The caller must leave four bytes of room at
// `at`.
void SetHost32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

// Section 0 has two bytes for the followed id, so DY-5 and clock links hold only the low half of a
// device number: 0x00012345 becomes 0x2345, which is 9029. The UPH record holds the full number
// instead.
uint16_t IdOf(uint32_t number)
{
    return static_cast<uint16_t>(number & 0xFFFF);
}

// "Hall" with 9029 gives "Hall (9029)". The list rows use it to show whom an entry follows.
std::string WithNumber(const std::string& name, unsigned number)
{
    return name + " (" + std::to_string(number) + ")";
}

// The channel byte is itself the letter, so 'B' gives " - Ch B". A byte read from a clock can hold
// something else, so it goes through IsChannel first.
std::string ChannelSuffix(uint8_t channel)
{
    return std::string(" - Ch ") + static_cast<char>(channel);
}

// A channel of 0, which MoveClockToAssigned sets for devices without a channel choice, is no
// channel here and so adds no suffix to a row.
bool IsChannel(uint8_t c, bool withC)
{
    return c == 'A' || c == 'B' || (withC && c == 'C');
}

// Repeaters and UPH slaves share one family and differ by device id, so the family alone cannot
// tell them apart.
bool IsRepeater(uint32_t family, uint32_t deviceId)
{
    return family == kFamilyQvOjn && deviceId == kRepeaterDeviceId;
}

bool IsUphSlave(uint32_t family, uint32_t deviceId)
{
    return family == kFamilyQvOjn && deviceId == kUphSlaveDeviceId;
}

// The generator's own code-signal source, as followers copy it: a VA5-VOR keeps it in
// the followers' own bytes, the QV-OJN generators in bytes 427-437.
void CopySource(const Tzk& generator, Tzk& follower, uint16_t generatorId, bool repeater)
{
    const auto& g = generator.Cfg0;
    auto& f = follower.Cfg0;
    if (generator.FamilyId == kFamilyVa5Vor) {
        f[kKind] = g[kKind];
        std::copy_n(g.begin() + kAddress, 4, f.begin() + kAddress);
        std::copy_n(g.begin() + kPort, 2, f.begin() + kPort);
        std::copy_n(g.begin() + kTimeout, 2, f.begin() + kTimeout);
    } else {
        f[kKind] = g[kGeneratorKind];
        std::copy_n(g.begin() + kGeneratorAddress, 4, f.begin() + kAddress);
        std::copy_n(g.begin() + kGeneratorPort, 2, f.begin() + kPort);
        std::copy_n(g.begin() + kGeneratorTimeout, 2, f.begin() + kTimeout);
    }
    // Neither branch above copies an id. FollowsByDy5 later recognizes the link by this id
    // together with a kind that is not zero.
    corva::setLe16(f, kFollowedId, generatorId);
    // The flag is only set here, never cleared: for other followers it stays as it was unless the
    // caller cleared it before, as EditAssigned does for a display.
    if (repeater)
        f[kRepeaterEnabled] = 1;
}

// Whether the clocks' lists of `self` can offer `d`, by what its announcement says: not
// the device itself, firmware 2.7.0 or later, of a clock family (family 2049 alone in team
// mode).
bool ClockListable(const DeviceFacts& self, const DeviceFacts& d)
{
    if (d.number == self.number || !d.FirmwareAtLeast(2, 7, 0))
        return false;
    // The test looks at fixed properties of the clock and not at whom it follows, so a clock that
    // follows another device still qualifies.
    if (ChannelGroupOf(self.family, self.deviceId) == ChannelGroup::Team)
        return d.family == kFamilyClock2049;
    return std::find(std::begin(kClockFamilies), std::end(kClockFamilies), d.family) != std::end(kClockFamilies);
}

}  // namespace

std::string FormatText(const char* format, const std::string& value)
{
    // The first call writes nothing and returns the length without the terminator. The buffer gets
    // one byte more for it, which the resize below cuts off: 20 characters are printed into 21
    // bytes and end as 20. The format may take one string argument at most.
    const int length = std::snprintf(nullptr, 0, format, value.c_str());
    if (length <= 0)
        return format;
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value.c_str());
    out.resize(static_cast<size_t>(length));
    return out;
}

// Plain strings become optionals that hold a value, so both fields are checked here; only a direct
// call of CheckTypedEntries can leave one out.
std::optional<Refusal> CheckEntries(const std::string& port, const std::string& timeout, Entries& out)
{
    return CheckTypedEntries(port, timeout, out);
}

std::optional<Refusal> CheckTypedEntries(const std::optional<std::string>& port,
                                         const std::optional<std::string>& timeout, Entries& out)
{
    // The checks fill a copy, so a refusal leaves `out` untouched even when the port passed and
    // the timeout then failed. A field that was not given keeps the value `out` came in with.
    Entries checked = out;
    if (port) {
        // The value is held in 64 bits until the range is checked. 70000 is therefore refused,
        // where the cast to 16 bits below would have turned it into 4464.
        const std::optional<int64_t> p = clockconfig::ReadDigits(*port);
        if (!p || *p < 1 || *p > 0xFFFF)
            return InvalidEntry(kPortRange);
        if (clockconfig::IsReservedPort(*p))
            return InvalidEntry(kReservedPort);
        checked.port = static_cast<uint16_t>(*p);
    }
    if (timeout) {
        const std::optional<int64_t> t = clockconfig::ReadDigits(*timeout);
        // Only 1 to 14 and values above 65535 are refused, so 0, 15 and 65535 pass while 14 and
        // 65536 do not.
        if (!t || (*t >= 1 && *t <= 14) || *t > 0xFFFF)
            return InvalidEntry(kTimeoutRange);
        checked.timeout = static_cast<uint16_t>(*t);
    }
    out = checked;
    return std::nullopt;
}

bool DeviceFacts::FirmwareAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const
{
    // Arrays compare from the first element on, so 2.10.0 counts as later than 2.7.0 because 10 is
    // greater than 7, and 3.0.0 passes on its first number alone. On the newer platform the
    // version is not looked at.
    const std::array<uint8_t, 3> wanted{major, minor, patch};
    return newerPlatform || firmware >= wanted;
}

// `area` is the slice of section 0 that starts at kAreaFirst. Callers give offsets in section 0
// and the subtraction turns them into positions in the slice, so an offset below kAreaFirst would
// wrap around and must not be passed.
uint16_t DeviceFacts::Le16At(size_t cfg0Offset) const
{
    return corva::le16(area, cfg0Offset - kAreaFirst);
}

bool SameRecords(const Tzk& a, const Tzk& b, const std::vector<uint16_t>& replyIds)
{
    // Only the records named in `replyIds` are compared, so an empty list counts as the same. An
    // id not handled here gives false, so it is taken as a difference and not overlooked.
    for (uint16_t id : replyIds) {
        const bool same = id == Tzk::kKeySection0        ? a.Cfg0 == b.Cfg0
                          : id == Tzk::kKeyQvOjnUphMaster ? a.QvOjnUphMaster == b.QvOjnUphMaster
                          : id == Tzk::kKeyQvUph          ? a.QvUph == b.QvUph
                                                          : false;
        if (!same)
            return false;
    }
    return true;
}

// Names the bytes that assigning or releasing changes in a follower, so it has to be kept in step
// with CopySource, EditAssigned and EditReleased. The password field of the UPH record is not
// among them.
std::vector<FollowerField> Dy5FollowerFields(const DeviceFacts& d, bool assigned)
{
    const FollowerField address{{"CFG_0", kAddress, 4}, "Multicast IP Address"},
        port{{"CFG_0", kPort, 2}, "Port"}, followed{{"CFG_0", kFollowedId, 2}, "Generator Followed (ID)"},
        timeout{{"CFG_0", kTimeout, 2}, "Communication Timeout"}, kind{{"CFG_0", kKind, 1}, "DY-5 Code Kind"},
        repeater{{"CFG_0", kRepeaterEnabled, 1}, "Repeater"};
    const std::vector<FollowerField> uph = {
        {{"QV_UPH", kUphFollowing, 2}, "UPH Slave"},
        {{"QV_UPH", kUphMasterNumber, 4}, "UPH Master"},
        {{"QV_UPH", kUphHostName, kUphHostNameSize}, "UPH Master Host Name"},
    };
    const bool slave = IsUphSlave(d.family, d.deviceId);
    std::vector<FollowerField> fields;
    if (!assigned) {
        // A release clears these three fields of section 0. The address, port and timeout copied
        // earlier stay in the follower and are therefore not named.
        fields = {kind, followed, repeater};
        if (slave)
            fields.insert(fields.end(), uph.begin(), uph.end());
        return fields;
    }
    fields = {address, port, followed, timeout, kind};
    if (IsRepeater(d.family, d.deviceId)) {
        fields.push_back(repeater);
    } else if (d.family == kFamilyDisplay) {
        // A display keeps no source of its own: Apply clears it.
        fields.insert(fields.end(), {repeater,
                                     {{"CFG_0", kGeneratorAddress, 4}, "Own Multicast IP Address"},
                                     {{"CFG_0", kGeneratorPort, 2}, "Own Port"},
                                     {{"CFG_0", kGeneratorPort + 2, 2}, "CFG_0 bytes 433-434"},
                                     {{"CFG_0", kGeneratorTimeout, 2}, "Own Communication Timeout"},
                                     {{"CFG_0", kGeneratorKind, 1}, "Own DY-5 Code Kind"}});
    } else if (slave) {
        fields.insert(fields.end(), uph.begin(), uph.end());
        // Named for an assignment only, because EditReleased clears the UPH record just up to this
        // word and leaves the word itself.
        fields.push_back({{"QV_UPH", kUphNetworkWord, 4}, "UPH Master Network Word"});
    }
    return fields;
}

// Clocks use the byte at kKind as a plain flag, 0 or 1, where DY-5 followers keep their code kind.
// A release changes only that flag and the id.
std::vector<FollowerField> ClockFollowerFields(bool assigned)
{
    const FollowerField flag{{"CFG_0", kKind, 1}, "Assigned"}, followed{{"CFG_0", kFollowedId, 2}, "Assigned To (ID)"};
    if (!assigned)
        return {flag, followed};
    return {flag,
            {{"CFG_0", kAddress, 4}, "Multicast IP Address"},
            {{"CFG_0", kPort, 2}, "Port"},
            followed,
            {{"CFG_0", kTimeout, 2}, "Communication Timeout"},
            {{"CFG_0", kChannel, 1}, "Channel"}};
}

// The span points into `d`, so it is valid only while `d` lives. A record name other than these
// two gives an empty span.
std::span<const uint8_t> FollowerRecord(const Tzk& d, const std::string& record)
{
    if (record == "CFG_0")
        return {d.Cfg0.data(), d.Cfg0.size()};
    if (record == "QV_UPH")
        return {d.QvUph.data(), d.QvUph.size()};
    return {};
}

// Lets the tests written for DeviceFacts serve full device copies too. The result is a snapshot:
// later edits of the copy do not show in it, so a test on the edited state needs a new call, as
// EditFollower makes.
DeviceFacts FactsOf(const Tzk& clock)
{
    DeviceFacts f;
    f.number = clock.ShortId;
    f.name = clock.DeviceName;
    f.family = clock.FamilyId;
    f.deviceId = clock.DeviceId;
    f.newerPlatform = clock.IsTarnholm();
    f.firmware = clock.FirmwareVersion;
    std::copy_n(clock.Cfg0.begin() + kAreaFirst, kAreaSize, f.area.begin());
    f.uph = clock.QvUph;
    return f;
}

// A zero kind means no link, whatever id is still in the bytes: kind 0 with id 9029 does not
// follow generator 9029.
bool FollowsByDy5(const DeviceFacts& d, uint16_t generatorId)
{
    return d.At(kKind) != 0 && d.Le16At(kFollowedId) == generatorId;
}

// The flag is the second of the two bytes at kUphFollowing. EditAssigned stores 0x0100 there in
// little-endian order, which gives the bytes 00 01, so the one at + 1 is set. The master number is
// compared in full, not cut to 16 bits.
bool FollowsAsUphSlave(const DeviceFacts& d, uint32_t generatorNumber)
{
    return IsUphSlave(d.family, d.deviceId) && d.uph[kUphFollowing + 1] != 0 &&
           Host32(d.uph.data() + kUphMasterNumber) == generatorNumber;
}

// The device id is the one of repeaters, so the same kind of unit can be a follower or keep a
// slave list. ApplyDy5 goes by this test alone and does not look at the master mode, which only
// IsUphMaster adds.
bool KeepsUphMasterRecord(const DeviceFacts& d)
{
    return IsRepeater(d.family, d.deviceId) && d.FirmwareAtLeast(5, 5, 4);
}

bool IsUphMaster(const DeviceFacts& d, const std::array<uint8_t, Tzk::kQvOjnUphMasterSize>& master)
{
    return KeepsUphMasterRecord(d) && master[kMasterMode] == 1;
}

// Gives the records FillDy5Lists needs to place a device, so the cases here must match its
// branches. The result is empty for a device those lists leave out, a UPH slave included when this
// generator is no UPH master.
std::vector<uint16_t> Dy5RecordsOf(uint32_t family, uint32_t deviceId, bool uphMaster)
{
    if (family == kFamilyDisplay || IsRepeater(family, deviceId))
        return {Tzk::kKeySection0};
    if (IsUphSlave(family, deviceId) && uphMaster)
        return {Tzk::kKeySection0, Tzk::kKeyQvUph};
    return {};
}

// Shares its test with FillClockLists, so a clock without records here gets no row there either.
std::vector<uint16_t> ClockRecordsOf(const DeviceFacts& self, const DeviceFacts& clock)
{
    if (ClockListable(self, clock))
        return {Tzk::kKeySection0};
    return {};
}

Dy5Lists FillDy5Lists(const DeviceFacts& self, bool uphMaster, const std::vector<DeviceFacts>& devices)
{
    Dy5Lists lists;
    // The item keeps the full device number for the lookup during Apply, while its text may show
    // the 16-bit id of another generator.
    const auto put = [&lists](bool assigned, std::string text, const DeviceFacts& d, FollowerKind kind) {
        (assigned ? lists.assigned : lists.available).push_back(Dy5Item{std::move(text), d.number, kind});
    };
    for (const DeviceFacts& d : devices) {
        if (d.number == self.number)
            continue;
        const uint8_t kind = d.At(kKind);
        const uint16_t followed = d.Le16At(kFollowedId);
        if (d.family == kFamilyDisplay) {
            // A display of another generator is still offered, with that generator's id: a kind
            // other than zero and id 9029 give "Hall (9029)", a zero kind gives just "Hall".
            if (kind != 0 && followed == self.Id())
                put(true, d.name, d, FollowerKind::Display);
            else
                put(false, kind != 0 ? WithNumber(d.name, followed) : d.name, d, FollowerKind::Display);
        } else if (IsRepeater(d.family, d.deviceId)) {
            // For a repeater this flag decides whether it follows, not the kind. The kind matters
            // only for the text: the id of another generator is shown when the kind is kEncrypted,
            // otherwise the bare name is.
            const bool repeating = d.At(kRepeaterEnabled) != 0;
            if (repeating && followed == self.Id())
                put(true, d.name, d, FollowerKind::Repeater);
            else
                put(false, repeating && kind == kEncrypted ? WithNumber(d.name, followed) : d.name, d,
                    FollowerKind::Repeater);
        } else if (IsUphSlave(d.family, d.deviceId) && uphMaster) {
            // A slave is placed by its UPH record and the full master number, whatever its section
            // 0 says. Only the number shown is cut to 16 bits, like the ids in the other rows.
            const bool following = d.uph[kUphFollowing + 1] != 0;
            const uint32_t master = Host32(d.uph.data() + kUphMasterNumber);
            if (following && master == self.number)
                put(true, d.name, d, FollowerKind::UphSlave);
            else
                put(false, following ? WithNumber(d.name, IdOf(master)) : d.name, d, FollowerKind::UphSlave);
        }
    }
    return lists;
}

size_t CountUphSlaves(const std::vector<Dy5Item>& assigned)
{
    return static_cast<size_t>(std::count_if(assigned.begin(), assigned.end(),
                                             [](const Dy5Item& i) { return i.kind == FollowerKind::UphSlave; }));
}

// Team mode is one device id within a single family, and the other ids of that family have no
// channel group. The device id does not matter outside that family.
ChannelGroup ChannelGroupOf(uint32_t family, uint32_t deviceId)
{
    if (family != kFamilyRemote2053)
        return ChannelGroup::ChannelAB;
    return deviceId == kTeamDeviceId ? ChannelGroup::Team : ChannelGroup::None;
}

std::vector<ClockListEntry> FillClockLists(const DeviceFacts& self, const std::vector<DeviceFacts>& devices)
{
    std::vector<ClockListEntry> entries;
    const bool team = ChannelGroupOf(self.family, self.deviceId) == ChannelGroup::Team;
    const bool kq1000 = self.family == kFamilyKq1000;
    for (const DeviceFacts& d : devices) {
        if (!ClockListable(self, d))
            continue;
        const uint8_t flag = d.At(kKind);
        const uint16_t followed = d.Le16At(kFollowedId);
        const uint8_t channel = d.At(kChannel);
        ClockListEntry e;
        e.item.name = d.name;
        e.item.number = d.number;
        // Read and wanted values start out equal. MoveClockToAssigned changes only the wanted
        // ones, so the read ones still tell what the clock held and MoveClockToAvailable can
        // rebuild the row from them.
        e.item.channelRead = e.item.channelWanted = channel;
        e.item.assignedRead = e.item.assignedWanted = flag != 0;
        // A clock that already follows this device is taken before the stricter firmware tests
        // below, so it can still be released when its firmware is too old for a new assignment.
        if (flag != 0 && followed == self.Id()) {
            e.assigned = true;
            e.item.idRead = e.item.idWanted = self.Id();
            e.text = IsChannel(channel, true) ? d.name + ChannelSuffix(channel) : d.name;
            entries.push_back(std::move(e));
            continue;
        }
        // Clocks on offer need more than the general 2.7.0: one with 4.16.9 is left out for this
        // family, and team mode asks for 5.4.18.
        if (kq1000 && !d.FirmwareAtLeast(4, 17, 0))
            continue;
        if (team && !d.FirmwareAtLeast(5, 4, 18))
            continue;
        // An id left behind a zero flag is not carried over; 0 stands for a clock that follows
        // nobody.
        e.item.idRead = e.item.idWanted = flag != 0 ? followed : 0;
        e.text = d.name;
        if (flag != 0) {
            e.text = WithNumber(d.name, followed);
            // The suffix depends on the device that shows the list. A clock "Gate" that follows
            // 300 on channel C reads "Gate (300)" for this family, but "Gate (300) - Ch C" in team
            // mode.
            if ((kq1000 && IsChannel(channel, false)) || (team && IsChannel(channel, true)))
                e.text += ChannelSuffix(channel);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Notes the choice in the item and returns the new row text. Nothing is sent before ApplyClocks,
// which takes the id and channel from the wanted values.
std::string MoveClockToAssigned(ClockAssignmentItem& item, uint16_t selfId, uint32_t selfFamily,
                                ChannelGroup group, std::optional<uint8_t> checkedChannel)
{
    item.idWanted = selfId;
    item.assignedWanted = true;
    if (selfFamily == kFamilyKq1000) {
        // Whatever is not A becomes B, a missing choice included: 'A' gives "Gate - Ch A", nullopt
        // gives "Gate - Ch B".
        item.channelWanted = checkedChannel == std::optional<uint8_t>('A') ? 'A' : 'B';
        return item.name + ChannelSuffix(item.channelWanted);
    }
    if (group == ChannelGroup::Team) {
        if (!checkedChannel)
            return item.name;  // the channel stays as it was
        item.channelWanted = *checkedChannel;
        return item.name + ChannelSuffix(item.channelWanted);
    }
    // The A and B buttons other devices show decide nothing.
    item.channelWanted = 0;
    return item.name;
}

// The text goes back to what was read, so idRead 300 and channelRead 'B' give "Gate (300) - Ch B".
// The item is left unchanged, because the edit for a release takes nothing from it.
std::string MoveClockToAvailable(const ClockAssignmentItem& item)
{
    if (!item.assignedRead)
        return item.name;
    std::string text = item.idRead != 0 ? WithNumber(item.name, item.idRead) : item.name;
    if (IsChannel(item.channelRead, true))
        text += ChannelSuffix(item.channelRead);
    return text;
}

namespace {

// One listed device for a write: nullopt when Apply goes on without it, the lookup when
// found. `stop` is set when the device list could not be had.
Lookup Find(const ApplyHooks& hooks, uint32_t number, const char* failureFormat, bool& stop)
{
    Lookup found = hooks.lookup(number);
    if (found.result == Lookup::Result::NoListMutex) {
        Debug_Print(kLogLevel, failureFormat, kApplyCaller);
        // The flag is set here and not reset, so the caller has to start with false.
        stop = true;
    } else if (found.result == Lookup::Result::Found && !found.copy) {
        // A device found without a copy counts as gone, so callers may dereference `copy` once
        // they have tested for Found.
        found.result = Lookup::Result::Gone;
    }
    if (found.result == Lookup::Result::Gone)
        Debug_Print(kLogLevel, "%s - device %08X is no longer listed, skipped", kApplyCaller, number);
    return found;
}

// The write holds a pointer to `expected`, not a copy of it, so the device copy has to stay alive
// and in place until the write hook is done.
Write Section0Write(Tzk& expected, std::shared_ptr<CNetAppliance> live, uint16_t timeout, const char* failure,
                    const char* password)
{
    return Write{Write::Record::Section0, &expected, std::move(live), trawlmark::VALIDATE_CFG_0, timeout,
                 FormatText(failure, expected.DeviceName), password};
}

// A device is written with the password asked for it; one nobody was asked for (it became
// a follower after the question) is left as it is.
const char* PasswordFor(const PasswordOf& passwords, const Tzk& device)
{
    // Null covers both cases: no password function was given, or it has no answer for this device.
    const char* password = passwords ? passwords(device.ShortId) : nullptr;
    if (!password)
        Debug_Print(kLogLevel, "%s - no password was asked for %s: not written", kApplyCaller,
                    device.DeviceName.c_str());
    return password;
}

// The generator's slave list as entries (the counted slots, at most all twelve).
std::vector<uint32_t> SlaveEntries(const std::array<uint8_t, Tzk::kQvOjnUphMasterSize>& master)
{
    std::vector<uint32_t> entries;
    // The count byte is part of the record, so it is cut to the number of slots: a count of 200
    // still reads only the slots there are. Slot i starts 4 * i bytes after the first, so a count
    // of 3 reads at +0, +4 and +8.
    const size_t counted = std::min<size_t>(master[kMasterSlaveCount], kMasterSlotCount);
    for (size_t i = 0; i < counted; ++i)
        entries.push_back(Host32(master.data() + kMasterSlaves + 4 * i));
    return entries;
}

// The slaves the person moved to the available list leave the generator's list; the list
// is rewritten only when one of them was in it.
void DropReleasedSlaves(std::array<uint8_t, Tzk::kQvOjnUphMasterSize>& master, const std::vector<Dy5Item>& available)
{
    std::vector<uint32_t> entries = SlaveEntries(master);
    const auto released = [&available](uint32_t number) {
        return std::any_of(available.begin(), available.end(), [number](const Dy5Item& i) {
            return i.kind == FollowerKind::UphSlave && i.number == number;
        });
    };
    // The remaining entries keep their order. When nothing is removed, the early return leaves the
    // record byte for byte as it was, which ApplyDy5 needs when it compares the record with the
    // one it read.
    const auto kept = std::remove_if(entries.begin(), entries.end(), released);
    if (kept == entries.end())
        return;
    entries.erase(kept, entries.end());
    // The count and all that follows it are cleared before the list is written back, so no dropped
    // number stays behind the shorter list: of three entries with the middle one released, slots 0
    // and 1 are filled and slot 2 is zero.
    corva::setZero(master, kMasterSlaveCount, master.size() - kMasterSlaveCount);
    master[kMasterSlaveCount] = static_cast<uint8_t>(std::min(entries.size(), kMaxSlaves));
    for (size_t i = 0; i < entries.size(); ++i)
        SetHost32(master.data() + kMasterSlaves + 4 * i, entries[i]);
}

// An assigned slave joins the generator's list unless it is in it. False when the list
// was full (Apply refuses more slaves than the count can say before anything is sent, so
// this is only a guard): the list is left as it is.
bool JoinSlaveList(std::array<uint8_t, Tzk::kQvOjnUphMasterSize>& master, uint32_t number)
{
    const std::vector<uint32_t> entries = SlaveEntries(master);
    // A slave already in the list counts as joined and does not take a second slot when Apply is
    // repeated.
    if (std::find(entries.begin(), entries.end(), number) != entries.end())
        return true;
    const uint8_t count = master[kMasterSlaveCount];
    if (count >= kMaxSlaves)
        return false;
    // The count is also the index of the first free slot: with a count of 2 the number goes to +8
    // and the count becomes 3.
    SetHost32(master.data() + kMasterSlaves + 4 * count, number);
    master[kMasterSlaveCount] = static_cast<uint8_t>(count + 1);
    return true;
}

bool KeepsMasterRecord(const Tzk& g)
{
    return KeepsUphMasterRecord(FactsOf(g));
}

// The generator's new source into its copy `g`: the entries given (each the person's, or
// what the generator held where nobody touched it).
void PutGeneratorSource(const Dy5Apply& a, Tzk& g)
{
    const bool va5vor = g.FamilyId == kFamilyVa5Vor;
    // A VA5-VOR has its own port at kPort. The other generators have theirs at kGeneratorPort, so
    // their kPort changes only when a followed port was given.
    if (va5vor)
        corva::setLe16(g.Cfg0, kPort, a.entries.port);
    else if (a.followedPort)
        corva::setLe16(g.Cfg0, kPort, *a.followedPort);
    if (va5vor) {
        corva::setLe32(g.Cfg0, kAddress, a.address);
        corva::setLe16(g.Cfg0, kTimeout, a.entries.timeout);
        g.Cfg0[kKind] = a.kind;
    } else {
        corva::setLe32(g.Cfg0, kGeneratorAddress, a.address);
        corva::setLe16(g.Cfg0, kGeneratorPort, a.entries.port);
        corva::setLe16(g.Cfg0, kGeneratorTimeout, a.entries.timeout);
        g.Cfg0[kGeneratorKind] = a.kind;
    }
}

// What Apply does to one follower (its copy `f`, as read for this Apply): which of its
// records it writes. A record Apply would not change is not written, and a follower with
// none to write is not written at all (nor asked for its password). A UPH slave's password
// field is the follower password of the writes, put in as it is written: it decides
// nothing here.
struct FollowerEdit {
    bool section0 = false;  // released (DY-5), or assigned: section 0
    bool uph = false;       // QV_UPH
    bool slave = false;     // an assigned UPH slave: it joins the generator's list
    // `slave` does not count, because it concerns the generator's list and not the follower. A
    // slave that is already set up gives false here and can still join the list.
    bool Changed() const { return section0 || uph; }
};

// Compares only the bytes in front of the password field; a difference from there on does not lead
// to a write.
bool UphDiffers(const std::array<uint8_t, Tzk::kQvUphSize>& a, const std::array<uint8_t, Tzk::kQvUphSize>& b)
{
    return !std::equal(a.begin(), a.begin() + kUphPassword, b.begin());
}

FollowerEdit EditReleased(const Tzk& g, Tzk& f)
{
    FollowerEdit edit;
    // Taken once before the edits, so both tests see the follower as it was read. The two links
    // are independent: a slave whose section 0 names this generator while its UPH record names
    // another master has only section 0 cleared.
    const DeviceFacts facts = FactsOf(f);
    if (FollowsByDy5(facts, IdOf(g.ShortId))) {
        f.Cfg0[kKind] = 0;
        corva::setZero(f.Cfg0, kFollowedId, 2);
        f.Cfg0[kRepeaterEnabled] = 0;
        edit.section0 = true;
    }
    if (FollowsAsUphSlave(facts, g.ShortId)) {
        // Clears from the start of the record up to the network word, which stays, and then the
        // password field separately.
        corva::setZero(f.QvUph, 0, kUphNetworkWord);
        corva::setZero(f.QvUph, kUphPassword, kUphPasswordSize);
        edit.uph = true;
    }
    return edit;
}

FollowerEdit EditAssigned(const Tzk& g, Tzk& f, uint32_t netmask)
{
    FollowerEdit edit;
    // The copies as read are kept so that an assignment which changes nothing can be told from one
    // that has to be written.
    const auto cfg0 = f.Cfg0;
    const auto uph = f.QvUph;
    const uint16_t genId = IdOf(g.ShortId);
    if (IsRepeater(f.FamilyId, f.DeviceId)) {
        CopySource(g, f, genId, true);
    } else if (f.FamilyId == kFamilyDisplay) {
        // The cleared range includes kGeneratorKind itself, hence the + 1. It also clears the
        // repeater flag, which CopySource then leaves alone because it is called with false.
        corva::setZero(f.Cfg0, kRepeaterEnabled, kGeneratorKind + 1 - kRepeaterEnabled);
        CopySource(g, f, genId, false);
    } else if (IsUphSlave(f.FamilyId, f.DeviceId)) {
        CopySource(g, f, genId, false);
        corva::setLe16(f.QvUph, kUphFollowing, 0x0100);
        SetHost32(f.QvUph.data() + kUphMasterNumber, g.ShortId);
        SetHost32(f.QvUph.data() + kUphNetworkWord, netmask);
        const uint8_t* host = g.QvOjnUphMaster.data() + kMasterHostName;
        // The field is zeroed first so that a shorter name leaves no tail: "hall" over "generator"
        // would otherwise read "hallrator". The length is limited to kHostNameMax, so a name
        // without a terminator is not read beyond that.
        corva::setZero(f.QvUph, kUphHostName, kUphHostNameSize);
        corva::setBytes(f.QvUph, kUphHostName, host, ::strnlen(reinterpret_cast<const char*>(host), kHostNameMax));
        edit.slave = true;
        edit.uph = UphDiffers(uph, f.QvUph);
    } else {
        return edit;  // no longer a device that follows a generator
    }
    edit.section0 = cfg0 != f.Cfg0;
    return edit;
}

std::span<uint8_t> FollowerRecordOf(Tzk& d, const std::string& record)
{
    if (record == "CFG_0")
        return {d.Cfg0.data(), d.Cfg0.size()};
    if (record == "QV_UPH")
        return {d.QvUph.data(), d.QvUph.size()};
    return {};
}

// The fields `kept` of follower `f` put back as it held them before Apply's edit (its
// section 0 `cfg0`, its UPH record `uph`).
void PutBack(const KeptFields& kept, const std::array<uint8_t, Tzk::kCfg0Size>& cfg0,
             const std::array<uint8_t, Tzk::kQvUphSize>& uph, Tzk& f)
{
    if (!kept)
        return;
    for (const uikit::RecordBytes& b : kept(f.ShortId)) {
        const std::span<const uint8_t> from = b.record == "CFG_0" ? std::span<const uint8_t>(cfg0)
                                              : b.record == "QV_UPH" ? std::span<const uint8_t>(uph)
                                                                     : std::span<const uint8_t>();
        const std::span<uint8_t> to = FollowerRecordOf(f, b.record);
        // Entries for a whole record are passed over, and so are ranges that end behind the
        // record. An unknown record name gives two empty spans, so a range with a size fails this
        // test too.
        if (!b.IsWhole() && b.at + b.size <= from.size() && from.size() == to.size())
            std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(b.at), b.size,
                        to.begin() + static_cast<std::ptrdiff_t>(b.at));
    }
}

// Apply's edit of follower `f` by the generator `g` as Apply writes it, but for the fields
// that keep what the follower holds (`a.devicesFields`, unless `whole`): what it writes.
FollowerEdit EditFollower(const Dy5Apply& a, const Tzk& g, Tzk& f, bool assigned, bool whole = false)
{
    const auto cfg0 = f.Cfg0;
    const auto uph = f.QvUph;
    FollowerEdit edit = assigned ? EditAssigned(g, f, a.netmask) : EditReleased(g, f);
    if (whole || !a.devicesFields)
        return edit;
    PutBack(a.devicesFields, cfg0, uph, f);
    // Putting fields back can undo the edit completely. The flags stay set only when bytes still
    // differ, so a follower whose changed fields were all kept is not written.
    edit.section0 = edit.section0 && f.Cfg0 != cfg0;
    edit.uph = edit.uph && UphDiffers(uph, f.QvUph);
    // A slave whose following the person left as it holds it does not join the list.
    edit.slave = edit.slave && FollowsAsUphSlave(FactsOf(f), g.ShortId);
    return edit;
}

// The generator as Apply writes it, into `g`: its copy as read with the new source.
void GeneratorAsWritten(const Dy5Apply& a, Tzk& g)
{
    // Leaves `a.working` as it is and fills a separate generator, which the callers create with
    // the same family. The follower edits compare and store its ShortId, so the number must be set
    // before they run.
    g.CopyConfiguration(*a.working);
    g.ShortId = a.working->ShortId;
    g.DeviceId = a.working->DeviceId;
    PutGeneratorSource(a, g);
}

// The generator's slave list as Apply leaves it: the slaves moved to the available list
// leave it, each assigned slave not in it joins it.
std::vector<uint32_t> SlaveListAfter(const Tzk& g, const std::vector<Dy5Item>& available,
                                     const std::vector<Dy5Item>& assigned)
{
    // The result is not limited to the slots of the record, so the caller can see a list that
    // would be too long: 12 entries kept and 3 new ones give 15.
    std::vector<uint32_t> entries = SlaveEntries(g.QvOjnUphMaster);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&available](uint32_t number) {
                                     return std::any_of(available.begin(), available.end(), [number](const Dy5Item& i) {
                                         return i.kind == FollowerKind::UphSlave && i.number == number;
                                     });
                                 }),
                  entries.end());
    for (const Dy5Item& item : assigned)
        if (item.kind == FollowerKind::UphSlave && std::find(entries.begin(), entries.end(), item.number) == entries.end())
            entries.push_back(item.number);
    return entries;
}

}  // namespace

std::vector<uint32_t> Dy5Written(const Dy5Apply& a, const std::function<Lookup(uint32_t number)>& lookup)
{
    // A dry run of ApplyDy5 on a separate generator, with the releases first as there. Nothing is
    // sent, but the copies `lookup` returns are edited, so they must not be the only record of
    // what the devices hold.
    Tzk g(a.working->FamilyId);
    GeneratorAsWritten(a, g);
    std::vector<uint32_t> written;
    for (bool assigned : {false, true})
        for (const Dy5Item& item : assigned ? *a.assigned : *a.available) {
            Lookup found = lookup(item.number);
            if (found.result != Lookup::Result::Found || !found.copy)
                continue;
            if (EditFollower(a, g, *found.copy, assigned).Changed())
                written.push_back(item.number);
        }
    return written;
}

// Passes `whole`, so `f` ends with the complete edit, including the fields that an Apply would
// leave as the follower holds them.
void Dy5EditFollower(const Dy5Apply& a, Tzk& f, bool assigned)
{
    Tzk g(a.working->FamilyId);
    GeneratorAsWritten(a, g);
    EditFollower(a, g, f, assigned, true);
}

// Gives 0 for a generator that keeps no slave list, even when UPH slaves are assigned to it.
size_t Dy5SlavesAfter(const Dy5Apply& a)
{
    return KeepsMasterRecord(*a.working) ? SlaveListAfter(*a.working, *a.available, *a.assigned).size() : 0;
}

std::vector<uikit::RecordBytes> Dy5OwnMoveBytes(const DeviceFacts& generator)
{
    // DropReleasedSlaves rewrites the count and every slot behind it.
    if (!KeepsUphMasterRecord(generator))
        return {};
    return {{"QV_OJN-UPH_MASTER", kMasterSlaveCount, Tzk::kQvOjnUphMasterSize - kMasterSlaveCount}};
}

ApplyEnd ApplyDy5(const Dy5Apply& a, const ApplyHooks& hooks)
{
    // This is the caller's working copy and it is changed in place: first the source, later the
    // slave list.
    Tzk& g = *a.working;
    const uint16_t genId = IdOf(g.ShortId);
    const unsigned genIdU = genId;
    const char* genName = g.DeviceName.c_str();
    const bool va5vor = g.FamilyId == kFamilyVa5Vor;
    const bool masterOfSlaves = KeepsMasterRecord(g);

    // Must come before the loops, because CopySource takes the source for the followers from this
    // copy.
    PutGeneratorSource(a, g);
    Write first = Section0Write(g, a.live, kDy5VerifyTimeout, kSection0Failure, a.generatorPassword);
    // Replaces the text Section0Write made from the working copy's name with one that uses
    // `a.liveName`.
    first.failureText = FormatText(kSection0Failure, a.liveName);
    // The followers follow the generator's new source only once the generator took it.
    if (!hooks.write(first))
        return ApplyEnd::Stopped;

    // The slave list follows what was done: a slave leaves it once its release is written,
    // joins it once it took its UPH record. When a follower stops Apply half way, the list as
    // done so far goes to the generator (it took its source already), so that it names
    // exactly the slaves that follow it, and the next Apply does the rest.
    const auto listRead = g.QvOjnUphMaster;
    // Ends Apply after a failed follower write. The list is sent only when it differs from the one
    // read, and the result of that write is not looked at, since Apply ends as stopped either way.
    const auto stopped = [&] {
        if (masterOfSlaves && g.QvOjnUphMaster != listRead)
            hooks.write(Write{Write::Record::MasterRecord, &g, a.live, trawlmark::VALIDATE_QV_OJN_UPH_MASTER,
                              kDy5VerifyTimeout, FormatText(kMasterFailure, g.DeviceName), a.generatorPassword});
        return ApplyEnd::Stopped;
    };

    const auto passwordOf = [&a](const Tzk& f) { return PasswordFor(a.followerPassword, f); };
    bool stop = false;
    // Releases come before assignments, so a slave leaving a full list frees the slot that a new
    // one needs in the same Apply.
    for (const Dy5Item& item : *a.available) {
        Lookup found = Find(hooks, item.number, kDy5ListFailure, stop);
        if (stop)
            return ApplyEnd::NoDeviceList;
        if (found.result == Lookup::Result::Found) {
            Tzk& f = *found.copy;
            const FollowerEdit edit = EditFollower(a, g, f, false);
            // The password is looked up only when there is something to write; otherwise each
            // unchanged follower without one would be logged as not written.
            const char* password = edit.Changed() ? passwordOf(f) : nullptr;
            if (edit.section0 && password) {
                Debug_Print(kLogLevel, "Unassigning DY-5 on %s from %s (ID: %u)", f.DeviceName.c_str(), genName, genIdU);
                if (!hooks.write(Section0Write(f, found.live, kDy5VerifyTimeout, kSection0Failure, password)))
                    return stopped();
            }
            if (edit.uph && password) {
                Debug_Print(kLogLevel, "Unassigning UPH slave %s from %s (ID: %u)", f.DeviceName.c_str(), genName, genIdU);
                if (!hooks.write(Write{Write::Record::UphEntry, &f, found.live, trawlmark::VALIDATE_QV_UPH,
                                       kDy5VerifyTimeout, FormatText(kUphFailure, f.DeviceName), password}))
                    return stopped();
            }
        }
        // The list is updated for one item at a time and after that item's writes, so `stopped`
        // sends just what was done so far. A slave that is no longer listed by the lookup leaves
        // it as well.
        if (masterOfSlaves)
            DropReleasedSlaves(g.QvOjnUphMaster, {item});
        hooks.step();
    }

    for (const Dy5Item& item : *a.assigned) {
        Lookup found = Find(hooks, item.number, kDy5ListFailure, stop);
        if (stop)
            return ApplyEnd::NoDeviceList;
        if (found.result != Lookup::Result::Found) {
            // Each item takes one step however it ends, so a full run makes as many steps as there
            // are items in both lists.
            hooks.step();
            continue;
        }
        Tzk& f = *found.copy;
        const FollowerEdit edit = EditFollower(a, g, f, true);
        if (!edit.Changed()) {
            // Nothing to write: a slave already set up still belongs in the generator's list.
            if (edit.slave && masterOfSlaves)
                JoinSlaveList(g.QvOjnUphMaster, f.ShortId);
            hooks.step();
            continue;
        }
        const char* password = passwordOf(f);
        if (!password) {
            hooks.step();
            continue;
        }
        const char* name = f.DeviceName.c_str();
        // Displays and repeaters are written once, by the section 0 write after this chain. A
        // slave gets section 0, then QV_UPH, and then section 0 again through that shared write,
        // which is left out when the slave list is full.
        bool finalWrite = true;
        if (IsRepeater(f.FamilyId, f.DeviceId)) {
            Debug_Print(kLogLevel,
                        va5vor ? "Assigning QV-OJN generator (as repeater) %s to VA5-VOR generator %s (ID: %u)"
                               : "Assigning QV-OJN generator (as repeater) %s to QV-OJN generator %s (ID: %u)",
                        name, genName, genIdU);
        } else if (f.FamilyId == kFamilyDisplay) {
            Debug_Print(kLogLevel,
                        va5vor ? "Assigning JYU display %s to VA5-VOR generator %s (ID: %u)"
                               : "Assigning JYU display %s to QV-OJN generator %s (ID: %u)",
                        name, genName, genIdU);
        } else {
            Debug_Print(kLogLevel,
                        va5vor ? "Assigning UPH slave display %s to VA5-VOR generator %s (ID: %u) as DY-5 reader"
                               : "Assigning UPH slave %s to QV-OJN generator %s (ID: %u) as DY-5 reader",
                        name, genName, genIdU);
            Debug_Print(kLogLevel, "Assigning %s to %s (ID: %u) as DY-5 reader", name, genName, genIdU);
            if (!hooks.write(Section0Write(f, found.live, kDy5VerifyTimeout, kSection0Failure, password)))
                return stopped();
            Debug_Print(kLogLevel, "Assigning %s to %s (ID: %u) as UPH slave", name, genName, genIdU);
            // Takes at most one character less than the field holds, so room for a terminator
            // remains: in a field of 16 bytes, 20 characters would be cut to 15.
            const std::string_view text(password, ::strnlen(password, kUphPasswordSize - 1));
            corva::setText(f.QvUph, kUphPassword, kUphPasswordSize, text);
            if (!hooks.write(Write{Write::Record::UphEntry, &f, found.live, trawlmark::VALIDATE_QV_UPH,
                                   kDy5VerifyTimeout, FormatText(kUphFailure, f.DeviceName), password}))
                return stopped();
            // Without a slave list there is nothing to join and the last write goes ahead. The
            // join comes after the UPH write, so the list does not name a slave whose record
            // failed.
            finalWrite = !masterOfSlaves || JoinSlaveList(g.QvOjnUphMaster, f.ShortId);
        }
        if (finalWrite && !hooks.write(Section0Write(f, found.live, kDy5VerifyTimeout, kSection0Failure, password)))
            return stopped();
        hooks.step();
    }

    // Once the followers are done, the generator's section 0 is sent again and the master record
    // follows. The master record goes out even when the slave list did not change.
    if (!hooks.write(Section0Write(g, a.live, kDy5VerifyTimeout, kFinalSection0Failure, a.generatorPassword)))
        return ApplyEnd::Stopped;
    if (masterOfSlaves &&
        !hooks.write(Write{Write::Record::MasterRecord, &g, a.live, trawlmark::VALIDATE_QV_OJN_UPH_MASTER,
                           kDy5VerifyTimeout, FormatText(kMasterFailure, g.DeviceName), a.generatorPassword}))
        return ApplyEnd::Stopped;
    return ApplyEnd::Done;
}

namespace {

// Serves both the device itself and the clocks assigned to it. They use the same offsets, so a
// clock ends up with the source the device was given.
void PutClockSource(const ClockApply& a, Tzk& d)
{
    corva::setLe16(d.Cfg0, kPort, a.entries.port);
    corva::setLe32(d.Cfg0, kAddress, a.address);
    corva::setLe16(d.Cfg0, kTimeout, a.entries.timeout);
}

// What Apply does to a clock's copy: assigned, it follows the device's source with the
// id and channel wanted; available and following this device, it is released.
void EditClockWhole(const ClockApply& a, const ClockAssignmentItem& item, Tzk& c, bool assigned)
{
    if (assigned) {
        c.Cfg0[kKind] = 1;
        PutClockSource(a, c);
        corva::setLe16(c.Cfg0, kFollowedId, item.idWanted);
        c.Cfg0[kChannel] = item.channelWanted;
    } else if (FollowsByDy5(FactsOf(c), IdOf(a.working->ShortId))) {
        // Only a clock that still points at this device is cleared; one that has since moved to
        // another device keeps its link. Address, port, timeout and channel stay in the clock.
        c.Cfg0[kKind] = 0;
        corva::setZero(c.Cfg0, kFollowedId, 2);
    }
}

// The same but for the fields that keep what the clock holds (`a.devicesFields`): whether
// its section 0 changed (else it is not written).
bool EditClock(const ClockApply& a, const ClockAssignmentItem& item, Tzk& c, bool assigned)
{
    const auto before = c.Cfg0;
    // The clock edit does not touch the UPH record; this copy is taken because PutBack expects
    // one.
    const auto uph = c.QvUph;
    EditClockWhole(a, item, c, assigned);
    PutBack(a.devicesFields, before, uph, c);
    return before != c.Cfg0;
}

}  // namespace

std::vector<uint32_t> ClocksWritten(const ClockApply& a, const std::function<Lookup(uint32_t number)>& lookup)
{
    std::vector<uint32_t> written;
    // Assigned clocks come before available ones, the same order in which ApplyClocks goes through
    // them.
    for (bool assigned : {true, false})
        for (const ClockAssignmentItem* item : assigned ? a.assigned : a.available) {
            Lookup found = lookup(item->number);
            // EditClock stands last in the condition because it changes the copy, which must be
            // known to exist by then.
            if (found.result == Lookup::Result::Found && found.copy && EditClock(a, *item, *found.copy, assigned))
                written.push_back(item->number);
        }
    return written;
}

void ClockEditFollower(const ClockApply& a, const ClockAssignmentItem& item, Tzk& c, bool assigned)
{
    EditClockWhole(a, item, c, assigned);
}

ApplyEnd ApplyClocks(const ClockApply& a, const ApplyHooks& hooks)
{
    Tzk& w = *a.working;
    const unsigned selfIdU = IdOf(w.ShortId);
    const auto passwordOf = [&a](const Tzk& c) { return PasswordFor(a.clockPassword, c); };
    // The device's own kind and channel change only when a value was given; otherwise they are
    // written back as the working copy holds them.
    if (a.followsNone)
        w.Cfg0[kKind] = *a.followsNone;
    PutClockSource(a, w);
    if (a.channel)
        w.Cfg0[kChannel] = *a.channel;
    // The clocks follow the device's new source only once the device took it.
    if (!hooks.write(Section0Write(w, a.live, kClockVerifyTimeout, kSection0Failure, a.devicePassword)))
        return ApplyEnd::Stopped;

    for (bool assigned : {true, false})
        for (const ClockAssignmentItem* item : assigned ? a.assigned : a.available) {
            bool stop = false;
            Lookup found = Find(hooks, item->number, kClockListFailure, stop);
            // Find has already turned a result without a copy into Gone, so `copy` can be
            // dereferenced. EditClock edits it and also tells whether there is anything to write,
            // so an unchanged clock needs no password.
            if (found.result == Lookup::Result::Found && EditClock(a, *item, *found.copy, assigned)) {
                Tzk& c = *found.copy;
                if (const char* password = passwordOf(c)) {
                    Debug_Print(kLogLevel, assigned ? "Assigning %s to %s (ID: %u)" : "Unassigning %s from %s (ID: %u)",
                                c.DeviceName.c_str(), w.DeviceName.c_str(), selfIdU);
                    if (!hooks.write(Section0Write(c, found.live, kClockVerifyTimeout, kSection0Failure, password)))
                        return ApplyEnd::Stopped;
                }
            }
            // Reached as well for clocks that are gone, unchanged or without a password, so each
            // clock counts as one step unless a failed write ends Apply.
            hooks.step();
        }
    return ApplyEnd::Done;
}

}  // namespace assignments
