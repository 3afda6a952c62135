// Copy and comparison of the master-clock configuration.
//
// The configuration dialogs edit a working copy and ask, section by section, whether it
// differs from the live object; the verification list compares an expected copy with
// what the device reports. Each section test compares only the fields the device really
// keeps: a table of byte runs and zero-terminated texts per section, some of them present
// only from a firmware version on.
#include <cstring>
#include <initializer_list>

#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"

namespace {

constexpr uint32_t kCompareLockMs = 3000;
constexpr uint32_t kCopyLockMs = 1000;
constexpr const char* kCompareMutexFailure = "%s - unexpected failure to obtain device mutex";
constexpr uint32_t kCompareFamilyIdScheme = 0x800;
// The marker at MISC_CFG 110-113 (bytes E1 CD 56 3E) of the record variant that carries
// bytes 114-116 and 118.
constexpr uint32_t kMiscCfgVariantWord = 0x3E56CDE1u;
constexpr size_t kMiscCfgVariantAt = 110;

// One field of a section: a run of `width` bytes at `offset`, or a text of at most
// `width` bytes there, compared up to its first zero.
struct Field {
    size_t offset;
    size_t width;
    bool text = false;
};

constexpr Field Text(size_t offset, size_t width)
{
    return {offset, width, true};
}

// Fields that lie outside the section compare as unequal: the tables below are written
// for the sections' sizes, so that can only be a mistake in a table.
bool FieldEqual(corva::ConstByteSpan a, corva::ConstByteSpan b, const Field& f)
{
    if (!corva::Fits(a, f.offset, f.width) || !corva::Fits(b, f.offset, f.width))
        return false;
    const uint8_t* pa = a.data() + f.offset;
    const uint8_t* pb = b.data() + f.offset;
    if (!f.text)
        return std::memcmp(pa, pb, f.width) == 0;
    const void* za = std::memchr(pa, 0, f.width);
    const void* zb = std::memchr(pb, 0, f.width);
    const size_t la = za ? static_cast<size_t>(static_cast<const uint8_t*>(za) - pa) : f.width;
    const size_t lb = zb ? static_cast<size_t>(static_cast<const uint8_t*>(zb) - pb) : f.width;
    return la == lb && std::memcmp(pa, pb, la) == 0;
}

bool FieldsEqual(corva::ConstByteSpan a, corva::ConstByteSpan b, std::initializer_list<Field> fields)
{
    for (const Field& f : fields)
        if (!FieldEqual(a, b, f))
            return false;
    return true;
}

template <class Record>
bool Same(const Record& a, const Record& b)
{
    return a == b;
}

// Both objects' mutexes (the same object's once more is fine: it is re-entrant).
class BothLocked {
public:
    BothLocked(const CTzk1000NetAppliance& a, const CTzk1000NetAppliance& b, uint32_t timeoutMs, const char* caller)
        : first_(a.Mutex, timeoutMs, kCompareMutexFailure, caller),
          second_(b.Mutex, first_ ? timeoutMs : 0, first_ ? kCompareMutexFailure : nullptr, caller)
    {
    }
    explicit operator bool() const { return first_ && second_; }

private:
    corva::TimedLock<corva::RecursiveTimedMutex> first_;
    corva::TimedLock<corva::RecursiveTimedMutex> second_;
};

}  // namespace

// ---------------------------------------------------------------------------------
// section tests

bool CTzk1000NetAppliance::IsIxaConfigEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsIxaConfigEqual");
    return lock && FieldsEqual(RelayConfig, other.RelayConfig, {{1, 1}, {0, 1}, {2, 1}, {3, 1}});
}

bool CTzk1000NetAppliance::IsRelayScheduleEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsRelayScheduleEqual");
    if (!lock)
        return false;
    // The 32-bit field at 0 and byte 4: the whole five bytes.
    if (!FieldsEqual(RelayFeatures, other.RelayFeatures, {{0, 4}, {4, 1}}))
        return false;
    // Each map is read under its own schedule mutex; the copies are compared unlocked.
    const RelayScheduleMap mine = RelaySchedulesSnapshot();
    const RelayScheduleMap theirs = other.RelaySchedulesSnapshot();
    if (mine.size() != theirs.size())
        return false;
    // Entries beyond what fits into a record are never looked at (IsRelayRecordEqual
    // bounds the device's count).
    const unsigned eventsPerRelay = corva::le16(RelayFeatures, 3);
    for (const auto& [relay, record] : mine) {
        const auto found = theirs.find(relay);
        if (found == theirs.end() || !IsRelayRecordEqual(record, found->second, eventsPerRelay))
            return false;
    }
    return true;
}

bool CTzk1000NetAppliance::IsCfg0Equal(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsCfg0Equal");
    if (!lock)
        return false;
    const auto& a = Cfg0;
    const auto& b = other.Cfg0;
    if (!FieldsEqual(a, b,
                     {{0, 4}, {4, 1}, {5, 2}, {7, 1}, {66, 27}, {93, 27}, {120, 27}, {49, 8}, {57, 8}, {65, 1},
                      {147, 35}, {182, 1}, {183, 1}, {184, 1}, {316, 1}, {321, 1}, {187, 1}, {336, 4}, {317, 4},
                      {322, 4}, {334, 2}, {328, 2}, {326, 2}, {332, 2}, {330, 2}, {340, 1}}))
        return false;
    // The NTP client's own servers count only while it does not take the DHCP-provided one
    // (byte 183, equal in both by now). Bytes 341-351 are never compared.
    if (a[183] == 0 && !FieldsEqual(a, b, {Text(188, 64), Text(252, 64), {185, 2}}))
        return false;
    return FieldsEqual(a, b, {{352, 62}, {414, 8}, {422, 4}, {8, 41}, {426, 8}, {434, 4}});
}

bool CTzk1000NetAppliance::IsCfg1Equal(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsCfg1Equal");
    // Bytes 0-75 (serial number, module table), 178-181, 192 and 204-217 belong to the
    // device and are not compared.
    return lock && FieldsEqual(Cfg1, other.Cfg1,
                               {{76, 32}, {108, 8}, {116, 8}, {124, 1}, {125, 8}, {133, 8}, {141, 4}, {164, 4},
                                {160, 4}, {171, 4}, {145, 4}, {168, 2}, {175, 2}, {149, 2}, {170, 1}, {177, 1},
                                {151, 1}, {152, 8}, {184, 4}, {188, 4}, {182, 1}, {183, 1}, {193, 1}, {194, 8},
                                {202, 2}});
}

bool CTzk1000NetAppliance::IsAuthKeysEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsAuthKeysEqual");
    if (!lock)
        return false;
    // Fifteen 36-byte entries in the long form, fifteen 18-byte ones in the short form.
    const size_t keys = UsesLongAuthKeys() ? 540 : 270;
    return FieldsEqual(AuthKeys, other.AuthKeys, {{12, keys}});
}

bool CTzk1000NetAppliance::IsTcReadEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsTcReadEqual");
    if (!lock)
        return false;
    const auto& a = TcRead;
    const auto& b = other.TcRead;
    if (!FieldsEqual(a, b, {{16, 41}, {14, 1}, {13, 1}, {15, 1}, {57, 1}}))
        return false;
    const bool scheme = (FamilyId & kCompareFamilyIdScheme) != 0;
    // The calibration (mode, re-calibration seconds, manual gain) and the fractional-second
    // offset: the reader's dialog offers them on the newer platform too, which passes every
    // firmware gate, so an edit of them there is a change to write like any other.
    if (scheme && (IsTarnholm() || FirmwareAtLeast(3, 1, 0)) && !FieldsEqual(a, b, {{61, 1}, {62, 4}, {67, 1}, {68, 4}}))
        return false;
    // The NASA 36 decoding, which the dialog never offers on the newer platform.
    if (scheme && !IsTarnholm() && FirmwareAtLeast(5, 4, 18) && !FieldsEqual(a, b, {{72, 1}}))
        return false;
    return true;
}

bool CTzk1000NetAppliance::IsTcGenEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsTcGenEqual");
    if (!lock)
        return false;
    // Two 64-byte generator entries at 12 and 76, each compared from its byte 1: the
    // compared fields are section bytes 13-64 and 77-128 (byte 64 is the DY-5 baud rate).
    // Section bytes 0-11 (the password field), the entries' byte 0 and their last 11
    // bytes are not compared.
    constexpr size_t kComparedFrom = 1;
    for (size_t entry : {size_t{12}, size_t{76}}) {
        const corva::ConstByteSpan a = corva::subBytes(TcGen, entry + kComparedFrom, 64 - kComparedFrom);
        const corva::ConstByteSpan b = corva::subBytes(other.TcGen, entry + kComparedFrom, 64 - kComparedFrom);
        if (!FieldsEqual(a, b, {{6, 41}, {4, 1}, {1, 1}, {3, 1}, {2, 1}, {0, 1}, {5, 1}, {47, 1}, {48, 4}}))
            return false;
    }
    return true;
}

bool CTzk1000NetAppliance::IsMiscCfgEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsMiscCfgEqual");
    if (!lock)
        return false;
    const auto& a = MiscCfg;
    const auto& b = other.MiscCfg;
    // The marker is a byte sequence on the wire: read it as the device wrote it.
    const bool variant = corva::le32(a, kMiscCfgVariantAt) == kMiscCfgVariantWord;
    if ((IsTarnholm() || FirmwareAtLeast(5, 6, 0) || variant) && !FieldsEqual(a, b, {{117, 1}}))
        return false;
    if (!FieldsEqual(a, b,
                     {{20, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {69, 2}, {71, 1}, {76, 1}, {98, 1}, {99, 1},
                      {100, 1}, {101, 1}, {102, 1}, {104, 4}, {108, 2}, {119, 1}}))
        return false;
    if (variant && !FieldsEqual(a, b, {{116, 1}, {114, 2}}))
        return false;
    if (!FieldsEqual(a, b, {{145, 1}}))
        return false;
    if ((IsTarnholm() || FirmwareAtLeast(5, 22, 4)) && !FieldsEqual(a, b, {{146, 1}}))
        return false;
    return true;
}

bool CTzk1000NetAppliance::Is12alphaEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::Is12alphaEqual");
    return lock && FieldsEqual(Alpha12, other.Alpha12,
                               {Text(0, 125), Text(125, 125), Text(250, 125), {375, 1}, {376, 1}, {377, 1},
                                {378, 1}});
}

bool CTzk1000NetAppliance::IsQvOjnUphMasterEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsQvOjnUphMasterEqual");
    return lock && FieldsEqual(QvOjnUphMaster, other.QvOjnUphMaster,
                               {{0, 1}, {1, 1}, {2, 1}, Text(3, 48), {51, 1}, {52, 48}});
}

bool CTzk1000NetAppliance::IsSnmpEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsSnmpEqual");
    return lock && FieldsEqual(Snmp, other.Snmp,
                               {Text(1, 13), Text(39, 13), {14, 1}, Text(52, 13), Text(65, 13), {0, 1},
                                {15, 4}, {19, 4}, {23, 4}, {27, 4}, {31, 4}, {35, 4}, {78, 1}});
}

bool CTzk1000NetAppliance::IsRefPriorityEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsRefPriorityEqual");
    return lock && FieldsEqual(RefPriority, other.RefPriority, {{0, 4}, {4, 2}, {6, 1}, {18, 1}});
}

// ---------------------------------------------------------------------------------
// whole configuration

bool CTzk1000NetAppliance::IsConfigurationEqual(const CTzk1000NetAppliance& other) const
{
    BothLocked lock(*this, other, kCompareLockMs, "CTzk1000NetAppliance::IsConfigurationEqual");
    if (!lock)
        return false;
    return BootLoaderVersion == other.BootLoaderVersion && SerialNumber == other.SerialNumber &&
           Same(Cfg0, other.Cfg0) && Same(Cfg1, other.Cfg1) && Same(Cfg2, other.Cfg2) && Same(Cfg3, other.Cfg3) &&
           Same(TcRead, other.TcRead) && Same(PpoCfg, other.PpoCfg) && Same(TcGen, other.TcGen) &&
           Same(Alpha12, other.Alpha12) && Same(Snmp, other.Snmp) && PtpOptionByte == other.PtpOptionByte &&
           Same(MiscCfg, other.MiscCfg) && Same(Record8016, other.Record8016) && Same(Ptp2059, other.Ptp2059) &&
           Same(IgmpCfg, other.IgmpCfg) && Same(Record8010, other.Record8010) && Same(AuthKeys, other.AuthKeys) &&
           Same(AuthServer, other.AuthServer) && Same(AuthClient, other.AuthClient) &&
           Same(Record8044, other.Record8044) && Same(Record8041, other.Record8041) &&
           Same(Record803E, other.Record803E) && Same(Record8043Short, other.Record8043Short) &&
           Same(TextTable, other.TextTable) && Same(Ublox, other.Ublox) &&
           Same(QvOjnUphMaster, other.QvOjnUphMaster) && Same(QvUph, other.QvUph) &&
           Same(RefPriority, other.RefPriority) && Same(RelayFeatures, other.RelayFeatures) &&
           IsRelayScheduleEqual(other) && IsIxaConfigEqual(other) && IsEqual(other);
}

bool CTzk1000NetAppliance::IsConfigurationDifferent(const CTzk1000NetAppliance& other) const
{
    return !IsConfigurationEqual(other);
}

bool CTzk1000NetAppliance::CopyConfiguration(const CTzk1000NetAppliance& source)
{
    if (&source == this)
        return true;
    BothLocked lock(source, *this, kCopyLockMs, "CTzk1000NetAppliance::CopyConfiguration");
    if (!lock)
        return false;
    // The relay schedules first: when the source's schedule mutex cannot be had, nothing
    // at all is copied.
    RelayScheduleMap schedules;
    {
        corva::TimedLock<corva::TimedMutex> schedule(source.ScheduleMutex, 1000,
                                                     "%s - unexpected failure to obtain relay schedule mutex",
                                                     "CTzk1000NetAppliance::CopyConfiguration");
        if (!schedule)
            return false;
        schedules = source.relaySchedules_;
    }
    BootLoaderVersion = source.BootLoaderVersion;
    SerialNumber = source.SerialNumber;
    Record8010 = source.Record8010;
    Cfg0 = source.Cfg0;
    Cfg1 = source.Cfg1;
    Cfg2 = source.Cfg2;
    Cfg3 = source.Cfg3;
    Alpha12 = source.Alpha12;
    TcRead = source.TcRead;
    PpoCfg = source.PpoCfg;
    TcGen = source.TcGen;
    AuthKeys = source.AuthKeys;
    AuthServer = source.AuthServer;
    AuthClient = source.AuthClient;
    Snmp = source.Snmp;
    PtpOptionByte = source.PtpOptionByte;
    MiscCfg = source.MiscCfg;
    Record8016 = source.Record8016;
    Ptp2059 = source.Ptp2059;
    IgmpCfg = source.IgmpCfg;
    Ublox = source.Ublox;
    TextTable = source.TextTable;
    EventScheduleHeader = source.EventScheduleHeader;
    LegacyRelayEntry = source.LegacyRelayEntry;
    Record803E = source.Record803E;
    Record8043Short = source.Record8043Short;
    QvOjnUphMaster = source.QvOjnUphMaster;
    QvUph = source.QvUph;
    RefPriority = source.RefPriority;
    RelayFeatures = source.RelayFeatures;
    {
        corva::TimedLock<corva::TimedMutex> schedule(ScheduleMutex, 1000,
                                                     "%s - unexpected failure to obtain relay schedule mutex",
                                                     "CTzk1000NetAppliance::CopyConfiguration");
        if (schedule)
            relaySchedules_ = std::move(schedules);
    }
    RelayConfig = source.RelayConfig;
    Record8041 = source.Record8041;
    Record8044 = source.Record8044;
    CopyFrom(source);
    return true;
}
