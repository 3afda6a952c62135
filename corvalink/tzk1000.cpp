/*
 * Turns the replies of a master-clock device into records held in the device object and wakes the
 * threads waiting for them; it also parses announcements and uploads schedule events. A reply
 * enters at StoreReply, which sends it to a store of its own or to a table of plain copies. A
 * store checks the length, takes Mutex, writes and then signals the reply's key, so that a woken
 * thread finds the new data. The relay schedules have a second lock, ScheduleMutex, and where both
 * are needed Mutex is taken first. The upload goes the other way: events are sent one by one with
 * pauses, then a close request, while the commit is a separate call.
 */
#include "corvalink/tzk1000.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "corvalink/debuglog.h"
#include "corvalink/modeltables.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"

namespace {

constexpr uint32_t kStoreLockMs = 1000;
constexpr uint32_t kScheduleLockMs = 1000;
constexpr const char* kTzkMutexFailure = "%s - unexpected failure to obtain device mutex";
constexpr const char* kScheduleMutexFailure = "%s - unexpected failure to obtain relay schedule mutex";

// Positions in the replies.
constexpr size_t kSectionNumber = 12;  // 0x800D
constexpr size_t kTzkSectionData = 13;
constexpr size_t kStatusFlag = 0;      // 0x8005
// One past the last byte copied, so it is also the length a valid status reply must reach.
constexpr size_t kStatusEnd = 870;     // current layout: payload 11-869
constexpr size_t kEarlyBlockFrom = 17;  // early layout: payload 17-109 ...
constexpr size_t kEarlyRestFrom = 110;  // ... and 110-646 into record bytes 108-644
// The rest of the early layout moves down by two bytes: payload byte 110 becomes record byte 108,
// and payload byte 646 becomes record byte 644.
constexpr size_t kEarlyRestTo = 108;
constexpr size_t kEarlyRestLength = 537;
constexpr size_t kLegacyRelayFrom = 12;  // 0x8018 payload 12-55 into entry bytes 0-43
constexpr size_t kLegacyRelayLength = 44;
constexpr size_t kLegacyRelayNameEnd = 32;
constexpr size_t kLegacyRelayLast = 44;
constexpr size_t kQvUphMasterNumber = 2;   // the two big-endian fields of QV_UPH
constexpr size_t kQvUphNetworkWord = 54;
constexpr size_t kGnssReceiverTypeByte = 188;  // status record, GPS block byte 23

// One record that a reply fills by a plain copy.
struct PlainRecord {
    // StoreReply looks at this code only after its own switch, so an entry for a code with a case
    // there would not be reached.
    uint16_t code;
    const char* name;
    // The payload must hold at least `from` + `length` bytes; what lies before or after that range
    // is ignored.
    size_t from;    // first payload byte kept
    size_t length;  // bytes kept
    // Returns the start of the member that receives the bytes, which must have room for `length`
    // of them.
    uint8_t* (*dest)(CTzk1000NetAppliance&);
    uint16_t key;   // 0: nobody is woken
    uint16_t key2;  // woken after `key` when non-zero
};

using T = CTzk1000NetAppliance;
// The lambda captures nothing, so it converts to a plain function pointer: one constant table
// serves all device objects, and the object is passed in at the time of the copy.
#define QV_DEST(member) [](T& d) { return d.member.data(); }

// The third column differs where the record does not start the payload: 0x800F, 0x8012 and 0x803A
// begin at byte 12, 0x8010 at byte 5 and 0x80BE at byte 1. 0x803C wakes nobody, and 0x8064 wakes
// two keys because its record is awaited under either.
const PlainRecord kPlainRecords[] = {
    {0x800B, "TC_GEN", 0, T::kTcGenSize, QV_DEST(TcGen), T::kKeyTcGen, 0},
    {0x800C, "TC_READ", 0, T::kTcReadSize, QV_DEST(TcRead), T::kKeyTcRead, 0},
    {0x800F, "PPO_CFG", 12, T::kPpoCfgSize, QV_DEST(PpoCfg), T::kKeyPpoCfg, 0},
    {0x8010, "record 0x8010", 5, T::kRecord8010Size, QV_DEST(Record8010), T::kKeyRecord8010, 0},
    {0x8011, "12ALPHA", 0, T::kAlpha12Size, QV_DEST(Alpha12), T::kKeyAlpha12, 0},
    {0x8012, "SNMP", 12, T::kSnmpSize, QV_DEST(Snmp), T::kKeySnmp, 0},
    {0x8015, "MISC_CFG", 0, T::kMiscCfgSize, QV_DEST(MiscCfg), T::kKeyMiscCfg, 0},
    {0x8016, "record 0x8016", 0, T::kRecord8016Size, QV_DEST(Record8016), T::kKeyRecord8016, 0},
    {0x802C, "record 0x802C", 0, T::kRecord802CSize, QV_DEST(Record802C), T::kKeyRecord802C, 0},
    {0x802F, "GNSS status", 0, T::kGnssStatusSize, QV_DEST(GnssStatus), T::kKeyGnssStatus, 0},
    {0x8030, "UBLOX", 0, T::kUbloxSize, QV_DEST(Ublox), T::kKeyUblox, 0},
    {0x8033, "AUTH_SERVER", 0, T::kAuthServerSize, QV_DEST(AuthServer), T::kKeyAuthServer, 0},
    {0x8034, "AUTH_CLIENT", 0, T::kAuthClientSize, QV_DEST(AuthClient), T::kKeyAuthClient, 0},
    {0x8035, "record 0x8035", 0, T::kRecord8035Size, QV_DEST(Record8035), T::kKeyRecord8035, 0},
    {0x8038, "text table", 0, T::kTextTableSize, QV_DEST(TextTable), T::kKeyTextTable, 0},
    {0x803A, "IGMP_CFG", 12, T::kIgmpCfgSize, QV_DEST(IgmpCfg), T::kKeyIgmpCfg, 0},
    {0x803C, "record 0x803C", 0, T::kRecord803CSize, QV_DEST(Record803C), 0, 0},
    {0x803E, "record 0x803E", 0, T::kRecord803ESize, QV_DEST(Record803E), T::kKeyRecord803E, 0},
    {0x8041, "record 0x8041", 0, T::kRecord8041Size, QV_DEST(Record8041), T::kKeyRecord8041, 0},
    {0x8044, "record 0x8044", 0, T::kRecord8044Size, QV_DEST(Record8044), T::kKeyRecord8044, 0},
    {0x8047, "record 0x8047", 0, T::kRecord8047Size, QV_DEST(Record8047), T::kKeyRecord8047, 0},
    {0x8049, "PTP status", 0, T::kPtpStatusSize, QV_DEST(PtpStatus), T::kKeyPtpStatus, 0},
    {0x804C, "echo record", 0, T::kEchoRecordSize, QV_DEST(EchoRecord), T::kKeyEcho, 0},
    {0x8064, "PTP_2059", 0, T::kPtp2059Size, QV_DEST(Ptp2059), T::kKeyPtpProfile, T::kKeyPtp2059},
    {0x806E, "event-schedule header", 0, T::kEventScheduleHeaderSize, QV_DEST(EventScheduleHeader),
     T::kKeyEventScheduleHeader, 0},
    {0x807B, "REF_PRIORITY", 0, T::kRefPrioritySize, QV_DEST(RefPriority), T::kKeyRefPriority, 0},
    {0x80A7, "record 0x80A7", 0, T::kRecord80A7Size, QV_DEST(Record80A7), T::kKeyRecord80A7, 0},
    {0x80B4, "QV_OJN-UPH Master", 0, T::kQvOjnUphMasterSize, QV_DEST(QvOjnUphMaster), T::kKeyQvOjnUphMaster, 0},
    {0x80BA, "record 0x80BA", 0, T::kRecord80BASize, QV_DEST(Record80BA), T::kKeyRecord80BA, 0},
    {0x80BB, "record 0x80BB", 0, T::kRecord80BBSize, QV_DEST(Record80BB), T::kKeyRecord80BB, 0},
    {0x80BC, "record 0x80BC", 0, T::kRecord80BCSize, QV_DEST(Record80BC), T::kKeyRecord80BC, 0},
    {0x80BE, "relay-controller features", 1, T::kRelayFeaturesSize, QV_DEST(RelayFeatures),
     T::kKeyRelayFeatures, 0},
    {0x80C1, "relay-controller status", 0, T::kRelayStatusSize, QV_DEST(RelayStatus), T::kKeyRelayStatus, 0},
    {0x80C3, "relay-controller configuration", 0, T::kRelayConfigSize, QV_DEST(RelayConfig),
     T::kKeyRelayConfig, 0},
};

#undef QV_DEST

// Linear search by reply code. Null means that the code is not a plain copy, which StoreReply
// turns into TZK_STORE_NOT_HANDLED and IsMasterClockReply into false.
const PlainRecord* FindPlainRecord(uint16_t code)
{
    for (const PlainRecord& r : kPlainRecords)
        if (r.code == code)
            return &r;
    return nullptr;
}

// Replies with a store of their own.
constexpr uint16_t kTzkReplyStatus = 0x8005;
constexpr uint16_t kReplySection = 0x800D;
constexpr uint16_t kReplyLegacyRelay = 0x8018;
constexpr uint16_t kReplyAuthKeys = 0x8032;
constexpr uint16_t kReplyAuthKeysLong = 0x8037;
constexpr uint16_t kReplyRecord8043 = 0x8043;
constexpr uint16_t kReplyScheduleEvent = 0x806F;
constexpr uint16_t kReplyQvUph = 0x80B5;
constexpr uint16_t kReplyRelaySchedule = 0x80BF;

// A 32-bit value in the host's own byte order (QV_UPH's converted fields).
void SetHost32(uint8_t* at, uint32_t value)
{
    // Copied bytewise because the fields it serves start at bytes 2 and 54 of their record, where
    // a direct 32-bit write could be misaligned.
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

// ---------------------------------------------------------------------------------
// construction

CTzk1000NetAppliance::CTzk1000NetAppliance(uint32_t familyId) : CNetAppliance(familyId)
{
    // The family id is taken from the lookup's result, not from the argument, so that the id and
    // the group name always belong together.
    const FamilyName family = MasterClockFamilyName(familyId);
    FamilyId = family.familyId;
    FamilyGroupName = family.groupName;
}

// The event lists delete their events, the map and the waiter maps free themselves.
CTzk1000NetAppliance::~CTzk1000NetAppliance() = default;

bool CTzk1000NetAppliance::IsTzk1000() const
{
    return true;
}

std::span<const uint16_t> CTzk1000NetAppliance::BurstReplyIds() const
{
    return kMasterBurstIds;
}

bool CTzk1000NetAppliance::IsReady()
{
    return CNetAppliance::IsReady();
}

bool CTzk1000NetAppliance::FirmwareAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const
{
    // Arrays compare element by element from the front, so major decides before minor and minor
    // before patch. For a wanted 5.15.0, 5.9.20 is too old (9 is below 15) and 6.0.0 is new
    // enough.
    const std::array<uint8_t, 3> wanted{major, minor, patch};
    return FirmwareVersion >= wanted;
}

// ---------------------------------------------------------------------------------
// announcements

bool CTzk1000NetAppliance::ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    if (!AnnouncementFits(header, payload, "CTzk1000NetAppliance::ParseAnnouncement"))
        return false;
    // The ids, the model names and the base parser's work all happen under this one lock, so a
    // thread holding Mutex does not see new ids beside old names.
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::ParseAnnouncement");
    if (!lock)
        return false;
    // A newer-platform object keeps the ids it already has; for the others they are read
    // big-endian from header bytes 12-15 and 16-19.
    if (!IsTarnholm()) {
        FamilyId = corva::be32(header, 12);
        DeviceId = corva::be32(header, 16);
    }
    // Has to follow the id assignment above, since the names are looked up by those two ids.
    ApplyModelNames(ModelNameTableLookup(FamilyId, DeviceId), ModelName, ModelDescription);
    return CNetAppliance::ParseAnnouncement(header, payload);
}

namespace {
// The download announcement, counted from the start of its message (after the 52-byte
// programming header). Device fields are little-endian.
constexpr size_t kDlFirmware = 3;         // packet 55-57
// These four bytes are copied as they are; converting them like the other device fields would
// reverse them.
constexpr size_t kDlDeviceFlags = 6;      // packet 58-61, already big-endian
constexpr size_t kDlMinimumLength = 10;
// Non-zero when the message carries the network block: name, five addresses and the DHCP byte, in
// bytes 135-251.
constexpr size_t kDlNetworkPresent = 134; // packet 186
constexpr size_t kDlName = 135;           // packet 187-282 -> announcement 135-230
constexpr size_t kDlNameBlockLength = 96;
constexpr size_t kDlAddresses = 231;      // packet 283, 287, 291, 295, 299
constexpr size_t kDlDhcp = 251;           // packet 303
// One past the DHCP byte at 251, hence the least length of a message with a network block.
constexpr size_t kDlNetworkLength = 252;
// The programming header a device sends.
constexpr size_t kPhFamily = 10;
constexpr size_t kPhDevice = 14;
constexpr size_t kPhMac = 22;
constexpr size_t kPhAddress = 28;
constexpr size_t kPhNetmask = 32;
}  // namespace

// Rewrites a download announcement as a standard header and a standard announcement, then hands
// both to the master-clock parser, so the fields are filled by one piece of code for both forms.
// Returns false, with nothing changed, when the message is too short.
bool CTzk1000NetAppliance::ParseTarnholmAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    // The size test comes first so that byte 134 is read only when it exists. A message of 134
    // bytes or fewer therefore counts as one without a network block.
    const bool network = payload.size() > kDlNetworkPresent && payload[kDlNetworkPresent] != 0;
    // Ten bytes cover the firmware version and the flags (bytes 6-9). With a network block 252 are
    // needed: a 200-byte message whose byte 134 is set is dropped, while one of 100 bytes is
    // accepted without the block.
    if (header.size() < CV_PROGRAMMING_HEADER_LENGTH || payload.size() < kDlMinimumLength ||
        (network && payload.size() < kDlNetworkLength)) {
        Debug_Printf("%s - download announcement too short (header %u, message %u bytes), ignored",
                     "CTzk1000NetAppliance::ParseTarnholmAnnouncement", static_cast<unsigned>(header.size()),
                     static_cast<unsigned>(payload.size()));
        return false;
    }

    CV_StandardHeader standard;
    // The device sends these numbers little-endian, but ParseAnnouncement reads the ids big-endian
    // from the built header. Family bytes 40 00 00 00 are read here as 64 and must reach the
    // parser as 00 00 00 40.
    standard.familyId = corva::le32(header, kPhFamily);
    standard.deviceId = corva::le32(header, kPhDevice);
    standard.mac = corva::mac(header, kPhMac);
    standard.interfaceAddress = corva::le32(header, kPhAddress);
    standard.netmask = corva::le32(header, kPhNetmask);
    std::array<uint8_t, CV_HEADER_LENGTH> builtHeader{};
    CV_WriteStandardHeader(standard, builtHeader);

    // Starts zeroed, so whatever the message does not supply reaches the parser as zero or as an
    // empty text.
    std::array<uint8_t, CV_ANNOUNCEMENT_LENGTH> announcement{};
    // The firmware version moves from message bytes 3-5 to announcement bytes 0-2, and the flags
    // follow at 3-6. From byte 135 on, both layouts use the same positions.
    corva::setBytes(announcement, 0, payload.data() + kDlFirmware, 3);
    corva::setBytes(announcement, 3, payload.data() + kDlDeviceFlags, 4);
    if (network) {
        corva::setBytes(announcement, kDlName, payload.data() + kDlName, kDlNameBlockLength);
        // The five addresses lie at 231, 235, 239, 243 and 247. Each is turned from little-endian
        // to big-endian in place: message bytes 04 03 02 01 become 01 02 03 04.
        for (size_t field = 0; field < 5; ++field) {
            const size_t at = kDlAddresses + 4 * field;
            corva::setBe32(announcement, at, corva::le32(payload, at));
        }
        announcement[kDlDhcp] = payload[kDlDhcp];
    } else {
        // A boot loader without the network block still names the address it answers
        // on in its header: the device keeps it (with its netmask), since every download
        // command after this goes to that address. Name, gateway and DNS stay empty.
        corva::setBe32(announcement, kDlAddresses, standard.interfaceAddress);
        // The netmask is the second of the five address fields, at bytes 235-238.
        corva::setBe32(announcement, kDlAddresses + 4, standard.netmask);
    }
    // The master-clock parser (not an override): the message has its layout.
    return CTzk1000NetAppliance::ParseAnnouncement(builtHeader, announcement);
}

// ---------------------------------------------------------------------------------
// stores

bool CTzk1000NetAppliance::ReplyTooShort(const char* what, corva::ConstByteSpan payload, size_t needed)
{
    // True means "drop it", so callers return at once. A longer payload than needed passes, and
    // the surplus is ignored by the copies that follow.
    if (payload.size() >= needed)
        return false;
    Debug_Printf("%s - %s reply too short (%u of %u bytes), dropped", "CTzk1000NetAppliance", what,
                 static_cast<unsigned>(payload.size()), static_cast<unsigned>(needed));
    return true;
}

// Wakes those who wait for `key` in ReplyWaiters. The calls in these stores are made with Mutex
// held and after the data is written; signalling earlier could wake a reader to the old record.
void CTzk1000NetAppliance::SignalKey(uint16_t key)
{
    SignalReplyWaiters(ReplyWaiters, key);
}

// The common path of the plain records: length check, lock, copy, wake. `dest` must have room for
// `n` bytes. A key of 0 wakes nobody, and on either failure the old record stays and no key is
// signalled.
int CTzk1000NetAppliance::StoreBytes(const char* what, corva::ConstByteSpan payload, size_t from, uint8_t* dest,
                                     size_t n, uint16_t key, uint16_t key2)
{
    // Checked before the lock is taken, so a short reply costs no wait. The offset counts too: a
    // record of 40 bytes kept from byte 12 needs a payload of 52.
    if (ReplyTooShort(what, payload, from + n))
        return TZK_STORE_TOO_SHORT;
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreReply");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    std::memcpy(dest, payload.data() + from, n);
    if (key)
        SignalKey(key);
    if (key2)
        SignalKey(key2);
    return TZK_STORE_OK;
}

// Tells whether StoreReply has a store for the code. The cases here repeat those of its switch, so
// a new reply with its own store must be added in both places; a plain record needs only its table
// entry.
bool CTzk1000NetAppliance::IsMasterClockReply(uint16_t replyCode)
{
    switch (replyCode) {
    case kTzkReplyStatus:
    case kReplySection:
    case kReplyLegacyRelay:
    case kReplyAuthKeys:
    case kReplyAuthKeysLong:
    case kReplyRecord8043:
    case kReplyScheduleEvent:
    case kReplyQvUph:
    case kReplyRelaySchedule:
        return true;
    default:
        return FindPlainRecord(replyCode) != nullptr;
    }
}

// Replies that need a check, a conversion or a choice of layout have a case here; any other code
// is looked up in the table of plain records. An unknown code changes nothing and answers
// TZK_STORE_NOT_HANDLED.
int CTzk1000NetAppliance::StoreReply(uint16_t replyCode, corva::ConstByteSpan payload)
{
    switch (replyCode) {
    case kTzkReplyStatus:
        return StoreStatus(payload);
    case kReplySection:
        return StoreConfigurationSection(payload);
    case kReplyAuthKeys:
    case kReplyAuthKeysLong:
        return StoreAuthKeys(payload);
    case kReplyScheduleEvent:
        return StoreScheduleEvent(payload);
    case kReplyRelaySchedule:
        return StoreRelaySchedule(payload);
    case kReplyLegacyRelay: {
        // Needs 56 bytes: payload bytes 12-55 become entry bytes 0-43.
        if (ReplyTooShort("legacy relay entry", payload, kLegacyRelayFrom + kLegacyRelayLength))
            return TZK_STORE_TOO_SHORT;
        corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreReply");
        if (!lock)
            return TZK_STORE_NO_MUTEX;
        // Clears the entry first, because the copy covers only its first 44 bytes.
        LegacyRelayEntry.fill(0);
        std::memcpy(LegacyRelayEntry.data(), payload.data() + kLegacyRelayFrom, kLegacyRelayLength);
        // The name keeps a terminator and the entry ends in a zero, whatever was sent.
        LegacyRelayEntry[kLegacyRelayNameEnd] = 0;
        // Byte 44 lies just behind the copied bytes 0-43, so the entry must be at least 45 bytes
        // long.
        LegacyRelayEntry[kLegacyRelayLast] = 0;
        SignalKey(kKeyLegacyRelay);
        return TZK_STORE_OK;
    }
    case kReplyRecord8043: {
        // The lock is held while the layout is chosen and the record stored, so the choice fits
        // the device state it was made from. StoreBytes takes Mutex again inside it, so Mutex must
        // stay one that its holding thread can take a second time.
        corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreReply");
        if (!lock)
            return TZK_STORE_NO_MUTEX;
        // The long form applies to newer-platform objects and from firmware 5.15.0 on; 5.14.9
        // still uses the short form. The two forms have separate members but share one key, so a
        // woken reader must make the same choice to know which member was filled.
        if (IsTarnholm() || FirmwareAtLeast(5, 15, 0))
            return StoreBytes("record 0x8043", payload, 0, Record8043Long.data(), Record8043Long.size(),
                              kKeyRecord8043);
        return StoreBytes("record 0x8043", payload, 0, Record8043Short.data(), Record8043Short.size(),
                          kKeyRecord8043);
    }
    case kReplyQvUph: {
        if (ReplyTooShort("QV_UPH", payload, kQvUphSize))
            return TZK_STORE_TOO_SHORT;
        corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreReply");
        if (!lock)
            return TZK_STORE_NO_MUTEX;
        std::memcpy(QvUph.data(), payload.data(), kQvUphSize);
        // The whole record is copied as received, then two 32-bit fields are overwritten in host
        // order. Both read from `payload`, not from the copy. On a little-endian host the bytes 00
        // 00 00 05 are kept as 05 00 00 00.
        SetHost32(QvUph.data() + kQvUphMasterNumber, corva::be32(payload, kQvUphMasterNumber));
        SetHost32(QvUph.data() + kQvUphNetworkWord, corva::be32(payload, kQvUphNetworkWord));
        SignalKey(kKeyQvUph);
        return TZK_STORE_OK;
    }
    default:
        break;
    }
    const PlainRecord* record = FindPlainRecord(replyCode);
    if (!record)
        return TZK_STORE_NOT_HANDLED;
    return StoreBytes(record->name, payload, record->from, record->dest(*this), record->length, record->key,
                      record->key2);
}

// One reply code carries four sections; payload byte 12 tells which, and the section's bytes start
// at 13. The length is checked twice, since the size needed is known only after the section number
// has been read.
int CTzk1000NetAppliance::StoreConfigurationSection(corva::ConstByteSpan payload)
{
    if (ReplyTooShort("configuration section", payload, kTzkSectionData))
        return TZK_STORE_TOO_SHORT;
    const uint8_t section = payload[kSectionNumber];
    uint8_t* dest = nullptr;
    size_t size = 0;
    switch (section) {
    case 0: dest = Cfg0.data(); size = Cfg0.size(); break;
    case 1: dest = Cfg1.data(); size = Cfg1.size(); break;
    case 2: dest = Cfg2.data(); size = Cfg2.size(); break;
    case 3: dest = Cfg3.data(); size = Cfg3.size(); break;
    default:
        Debug_Print(4, "%s - section number %u out of range, dropped", "CTzk1000NetAppliance::StoreConfigurationSection",
                    static_cast<unsigned>(section));
        // An unknown section number returns before the lock, with nothing stored and nobody woken.
        return TZK_STORE_NOT_HANDLED;
    }
    static const char* const names[] = {"CFG_0", "CFG_1", "CFG_2", "CFG_3"};
    // `section` is 0 to 3 here, because the switch has returned for other values; that keeps the
    // index into the names in range.
    if (ReplyTooShort(names[section], payload, kTzkSectionData + size))
        return TZK_STORE_TOO_SHORT;
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreConfigurationSection");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    std::memcpy(dest, payload.data() + kTzkSectionData, size);
    // The serial number is the first four bytes of CFG_1, little-endian. It is refreshed under the
    // same lock, so it does not lag behind the section it comes from.
    if (section == 1)
        SerialNumber = corva::le32(Cfg1, 0);
    // Relies on the four section keys being consecutive: section 2 wakes kKeySection0 + 2.
    SignalKey(static_cast<uint16_t>(kKeySection0 + section));
    return TZK_STORE_OK;
}

// Takes the bare record and wakes the same key as reply 0x800C, so a waiter need not know which
// way the section came.
int CTzk1000NetAppliance::StoreTcReadSection(corva::ConstByteSpan record)
{
    return StoreBytes("TC_READ", record, 0, TcRead.data(), TcRead.size(), kKeyTcRead);
}

// The record starts at byte 0 here, whereas reply 0x8012 carries it from byte 12; a whole reply
// payload must not be passed in.
int CTzk1000NetAppliance::StoreSnmpSection(corva::ConstByteSpan record)
{
    return StoreBytes("SNMP", record, 0, Snmp.data(), Snmp.size(), kKeySnmp);
}

// Fills the same member and wakes the same key as reply 0x8030.
int CTzk1000NetAppliance::StoreUbloxSection(corva::ConstByteSpan record)
{
    return StoreBytes("UBLOX", record, 0, Ublox.data(), Ublox.size(), kKeyUblox);
}

bool CTzk1000NetAppliance::UsesEarlyStatusLayout() const
{
    // Only families 64 and 128 with firmware below 1.5.0 use the early layout: 1.4.9 does, 1.5.0
    // does not.
    return (FamilyId == 64 || FamilyId == 128) && !IsTarnholm() && !FirmwareAtLeast(1, 5, 0);
}

// Byte 0 says whether the reply holds a status. Any value but 1 leaves the record alone and still
// wakes the waiters, who would otherwise wait for data that is not in this reply.
int CTzk1000NetAppliance::StoreStatus(corva::ConstByteSpan payload)
{
    if (UsesEarlyStatusLayout())
        return StoreEarlyStatus(payload);
    if (ReplyTooShort("status", payload, kStatusFlag + 1))
        return TZK_STORE_TOO_SHORT;
    const bool valid = payload[kStatusFlag] == 1;
    // The full 870 bytes are demanded only of a valid reply; one without a status may be a single
    // byte long.
    if (valid && ReplyTooShort("status", payload, kStatusEnd))
        return TZK_STORE_TOO_SHORT;
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreStatus");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    // Source and destination use the same offset, so payload byte n lands in record byte n.
    if (valid)
        std::memcpy(StatusRecord.data() + kStatusRecordFirst, payload.data() + kStatusRecordFirst,
                    kStatusEnd - kStatusRecordFirst);
    SignalKey(kKeyStatus);
    // TZK_STORE_SIGNAL_ONLY lets the caller tell a reply without status data from one that filled
    // the record.
    return valid ? TZK_STORE_OK : TZK_STORE_SIGNAL_ONLY;
}

int CTzk1000NetAppliance::StoreEarlyStatus(corva::ConstByteSpan payload)
{
    if (ReplyTooShort("early status", payload, kStatusFlag + 1))
        return TZK_STORE_TOO_SHORT;
    const bool valid = payload[kStatusFlag] == 1;
    // A valid early reply must reach 110 + 537 = 647 bytes.
    if (valid && ReplyTooShort("early status", payload, kEarlyRestFrom + kEarlyRestLength))
        return TZK_STORE_TOO_SHORT;
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreEarlyStatus");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    if (valid) {
        std::memcpy(EarlyStatusBlock.data(), payload.data() + kEarlyBlockFrom, EarlyStatusBlock.size());
        // The shift by two brings the early reply to the record positions of the current layout.
        // Payload byte 190, for example, lands in record byte 188, which GnssReceiverType reads
        // whichever layout was received.
        std::memcpy(StatusRecord.data() + kEarlyRestTo, payload.data() + kEarlyRestFrom, kEarlyRestLength);
    }
    SignalKey(kKeyStatus);
    return valid ? TZK_STORE_OK : TZK_STORE_SIGNAL_ONLY;
}

bool CTzk1000NetAppliance::UsesLongAuthKeys() const
{
    // Firmware counts only for objects that are not of the newer platform, and a family id without
    // the kFamilyIdScheme bit means the short form at any version.
    return (FamilyId & kFamilyIdScheme) != 0 && (IsTarnholm() || FirmwareAtLeast(4, 3, 1));
}

int CTzk1000NetAppliance::StoreAuthKeys(corva::ConstByteSpan payload)
{
    // Unlike in most stores, the lock comes before the length check: the length needed depends on
    // the family id and the firmware version, and ParseAnnouncement changes the family id under
    // this mutex.
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreAuthKeys");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    // The reply code plays no part: 0x8032 and 0x8037 both get the length that fits the device.
    const size_t length = UsesLongAuthKeys() ? kAuthKeysSize : kAuthKeysShortSize;
    if (ReplyTooShort("AUTH_KEYS", payload, length))
        return TZK_STORE_TOO_SHORT;
    // Without the clearing, a short reply would leave the tail of an earlier long one behind its
    // own bytes.
    AuthKeys.fill(0);
    std::memcpy(AuthKeys.data(), payload.data(), length);
    SignalKey(kKeyAuthKeys);
    return TZK_STORE_OK;
}

// Adds the parsed event to one of three lists. Nothing already in a list is replaced, and no key
// is signalled, so a thread cannot wait for a single event through ReplyWaiters.
int CTzk1000NetAppliance::StoreScheduleEvent(corva::ConstByteSpan payload)
{
    if (ReplyTooShort("schedule event", payload, ScheduleEventRecord::kSize))
        return TZK_STORE_TOO_SHORT;
    // Parsed before the lock is taken, so Mutex is held only for the insertion. Null means that
    // the record gave no event.
    std::unique_ptr<CQVEvent> event = ParseScheduleEventRecord(payload);
    if (!event) {
        Debug_Print(4, "%s - schedule event of type %u dropped", "CTzk1000NetAppliance::StoreScheduleEvent",
                    static_cast<unsigned>(payload[ScheduleEventRecord::kType]));
        return TZK_STORE_NOT_HANDLED;
    }
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::StoreScheduleEvent");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    // Brightness and colour events have lists of their own; every other type that parsed goes to
    // the relay list.
    EventList& list = event->Type == kEventBrightness ? BrightnessEvents
                      : event->Type == kEventColor    ? ColorEvents
                                                      : RelayEvents;
    // The pointer is moved into the call, so the message below takes the type from the payload and
    // not from `event`.
    if (list.AddEvent(std::move(event)) != 0) {
        Debug_Print(3, "%s - event list of type %u is full, event dropped", "CTzk1000NetAppliance::StoreScheduleEvent",
                    static_cast<unsigned>(payload[ScheduleEventRecord::kType]));
        return TZK_STORE_REFUSED;
    }
    return TZK_STORE_OK;
}

// ---------------------------------------------------------------------------------
// relay schedules

unsigned CTzk1000NetAppliance::RelayCount() const
{
    // The count is little-endian in record bytes 1-2. The record is kept from payload byte 1 on,
    // so these are payload bytes 2-3 of reply 0x80BE. A result of 0 can also mean that the lock
    // was not obtained.
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::RelayCount");
    return lock ? corva::le16(RelayFeatures, 1) : 0;
}

unsigned CTzk1000NetAppliance::EventsPerRelay() const
{
    // Record bytes 3-4, little-endian; 0 is also the answer when the lock times out.
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::EventsPerRelay");
    return lock ? corva::le16(RelayFeatures, 3) : 0;
}

// Verifies one relay's schedule and puts it in the map under its relay number. Two groups may be
// waiting: those for the reply as such are woken even when the record is refused, those for a
// certain relay only when its record was stored.
int CTzk1000NetAppliance::StoreRelaySchedule(corva::ConstByteSpan payload)
{
    static const char* const caller = "CTzk1000NetAppliance::StoreRelaySchedule";
    if (ReplyTooShort("relay schedule", payload, IXARelaySavePayload::kSize))
        return TZK_STORE_TOO_SHORT;
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, caller);
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    // Relay numbers must lie below the count the controller reported; before it has
    // reported one, every relay number (0-255) indexes the map safely.
    const unsigned reported = corva::le16(RelayFeatures, 1);
    const unsigned relayCount = reported ? reported : 256;

    // Taken while Mutex is held, in the same order as in CountRelayEvents. Taking them the other
    // way round elsewhere could leave two threads waiting for each other until a lock times out.
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure, caller);
    if (!schedule) {
        // The reply did arrive, so its waiters are released even though the map could not be
        // written.
        SignalKey(kKeyRelaySchedules);
        return TZK_STORE_NO_MUTEX;
    }
    IXARelayRecord record;
    const RelayPayloadCheck check = VerifyRelaySavePayload(payload.data(), payload.size(), &record, relayCount);
    // Refused unless the check says Valid; the other cases only log, or do nothing.
    int result = TZK_STORE_REFUSED;
    switch (check.status) {
    case RelayPayloadStatus::Valid:
        // A later schedule for the same relay replaces the earlier one whole.
        relaySchedules_.insert_or_assign(check.relay, record);
        result = TZK_STORE_OK;
        break;
    case RelayPayloadStatus::BadCrc:
        Debug_Print(3, "schedule for relay %u, rejected due to invalid CRC16 (%04x vs %04x)",
                    static_cast<unsigned>(check.relay), static_cast<unsigned>(check.receivedCrc),
                    static_cast<unsigned>(check.computedCrc));
        break;
    case RelayPayloadStatus::RelayOutOfRange:
        Debug_Print(3, "schedule for relay %u, rejected: relay number out of range (%u relays)",
                    static_cast<unsigned>(check.relay), reported);
        break;
    case RelayPayloadStatus::TooShort:  // checked above
        break;
    }
    // Those who wait for the reply as such learn of it in any case; they read the map
    // under the schedule mutex, so they see the record stored above.
    SignalKey(kKeyRelaySchedules);
    if (result == TZK_STORE_OK) {
        Debug_Print(3, "schedule for relay %u received, event type is %u, valid event count = %u",
                    static_cast<unsigned>(check.relay), static_cast<unsigned>(record.EventType()),
                    CountReceivedRelayEvents(record));
        // Still under ScheduleMutex, the lock under which AddRelayScheduleWaiter changes these
        // waiters.
        SignalReplyWaiters(RelayScheduleWaiters, check.relay);
    }
    return result;
}

// Registers `event` to be set when a valid schedule for `relay` is stored. Answers 0 on success,
// -1 when the lock was not obtained and -3 for a relay above 255 or a waiter that was not
// accepted. Register before sending the request, or a quick reply can be missed.
int CTzk1000NetAppliance::AddRelayScheduleWaiter(const corva::Event& event, unsigned relay)
{
    if (relay > 0xFF)
        return -3;
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure,
                              "CTzk1000NetAppliance::AddRelayScheduleWaiter");
    if (!schedule)
        return -1;
    return AddReplyWaiter(RelayScheduleWaiters[static_cast<uint16_t>(relay)], event) == 0 ? 0 : -3;
}

// Answers -1 when either lock fails, which callers must keep apart from 0, the answer for a relay
// without a stored schedule or a number above 255.
int CTzk1000NetAppliance::CountRelayEvents(unsigned relay) const
{
    static const char* const caller = "CTzk1000NetAppliance::CountRelayEvents";
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, caller);
    if (!lock)
        return -1;
    const unsigned eventsPerRelay = corva::le16(RelayFeatures, 3);
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure, caller);
    if (!schedule)
        return -1;
    // Must come before the cast to eight bits below, which would turn relay 256 into relay 0 and
    // count the wrong schedule.
    if (relay > 0xFF)
        return 0;
    const auto found = relaySchedules_.find(static_cast<uint8_t>(relay));
    if (found == relaySchedules_.end())
        return 0;
    // The leading :: selects the free function; without it the name would resolve to this method,
    // which does not take these arguments.
    return ::CountRelayEvents(found->second, eventsPerRelay);
}

// Copies the record out, so the caller can use it without the lock. On false, `out` is left as it
// was; a failed lock and a missing record look the same.
bool CTzk1000NetAppliance::GetRelayRecord(unsigned relay, IXARelayRecord& out) const
{
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure,
                              "CTzk1000NetAppliance::GetRelayRecord");
    if (!schedule || relay > 0xFF)
        return false;
    const auto found = relaySchedules_.find(static_cast<uint8_t>(relay));
    if (found == relaySchedules_.end())
        return false;
    out = found->second;
    return true;
}

// Replaces the stored record without checking it and without waking anyone; the CRC and range
// checks belong to records that arrive as replies.
bool CTzk1000NetAppliance::SetRelayRecord(uint8_t relay, const IXARelayRecord& record)
{
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure,
                              "CTzk1000NetAppliance::SetRelayRecord");
    if (!schedule)
        return false;
    relaySchedules_.insert_or_assign(relay, record);
    return true;
}

bool CTzk1000NetAppliance::EnsureRelayRecord(uint8_t relay)
{
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure,
                              "CTzk1000NetAppliance::EnsureRelayRecord");
    if (!schedule)
        return false;
    // An existing record is kept as it is. Only a missing one is created, and it is given its
    // relay number so that the record and its map key agree.
    if (relaySchedules_.find(relay) == relaySchedules_.end()) {
        IXARelayRecord zeroed;
        zeroed.SetRelayNumber(relay);
        relaySchedules_.emplace(relay, zeroed);
    }
    return true;
}

// Returns a copy, so later stores do not disturb a caller who walks it. An empty map means either
// no schedules or a lock that was not obtained.
RelayScheduleMap CTzk1000NetAppliance::RelaySchedulesSnapshot() const
{
    corva::TimedLock schedule(ScheduleMutex, kScheduleLockMs, kScheduleMutexFailure,
                              "CTzk1000NetAppliance::RelaySchedulesSnapshot");
    if (!schedule)
        return {};
    return relaySchedules_;
}

// ---------------------------------------------------------------------------------
// schedule-event upload

namespace {

constexpr auto kEventPause = std::chrono::milliseconds(100);
// Used both as the length of the password field and as the offset of what follows it, since the
// password comes first in the payload.
constexpr size_t kPasswordField = 12;

void FillPassword(uint8_t* out, const uint8_t* password12)
{
    // A null password is sent as twelve zero bytes, so the fields behind it keep their positions.
    if (password12)
        std::memcpy(out, password12, kPasswordField);
    else
        std::memset(out, 0, kPasswordField);
}

// One schedule request on the device's interface and transport (family and device id 0).
void SendScheduleRequest(const CTzk1000NetAppliance& device, uint16_t command, const uint8_t* payload,
                         size_t length)
{
    CNetInterface* intf = nullptr;
    TransportKind transport = TRANSPORT_KIND_NONE;
    {
        // Only the interface and the transport are read under the lock. It is released before the
        // send, so a slow send does not hold up the reply thread's stores.
        corva::TimedLock lock(device.Mutex, kStoreLockMs, kTzkMutexFailure, "SendScheduleEvents");
        if (!lock)
            return;
        intf = device.Interface;
        transport = device.Transport;
    }
    // Send results are not checked: the device confirms nothing per event.
    CV_SendRequest(intf, static_cast<CV_Transport>(transport), &device, CV_StandardMagic.word1,
                   CV_StandardMagic.word2, command, 0, 0, payload, length);
}

void SendCloseRequest(const CTzk1000NetAppliance& device, uint16_t command, const uint8_t* password12,
                      uint8_t eventType)
{
    // The password fills bytes 0-11 and the event type byte 12; whatever follows stays zero.
    std::array<uint8_t, CTzk1000NetAppliance::kScheduleClosePayloadSize> payload{};
    FillPassword(payload.data(), password12);
    payload[kPasswordField] = eventType;
    SendScheduleRequest(device, command, payload.data(), payload.size());
}

}  // namespace

// Sends the events of `list` one per request, then one close request for `eventType`. `goOn`, when
// given, is asked after each request and ends the upload by answering false. True means that the
// upload ran to its end, not that the device accepted the events.
bool CTzk1000NetAppliance::SendScheduleEvents(EventList& list, const uint8_t* password12, uint8_t eventType,
                                              const UploadGoOn& goOn)
{
    // An empty list counts as done: neither an event nor a close request is sent.
    if (list.IsEmpty())
        return true;
    // Zeroed once: ToRecord leaves byte 77 as it finds it.
    ScheduleEventRecord record;
    // One buffer serves all events: the password stays in bytes 0-11 and each record overwrites
    // the bytes from 12 on. Record byte 77, which stays zero, goes out as payload byte 89.
    std::array<uint8_t, kEventBlockPayloadSize> payload{};
    FillPassword(payload.data(), password12);
    // First and Next keep their position in the list itself, so nothing else may walk or change
    // this list until the loop ends.
    for (CQVEvent* event = list.First(); event; event = list.Next()) {
        event->ToRecord(record);
        std::memcpy(payload.data() + kPasswordField, record.bytes.data(), record.bytes.size());
        SendScheduleRequest(*this, kCmdSetEventBlock, payload.data(), payload.size());
        // Stopping here skips the close request, so the events already sent remain unclosed.
        if (goOn && !goOn(kCmdSetEventBlock))
            return false;
        // The device needs the pause to store each event.
        std::this_thread::sleep_for(kEventPause);
    }
    // Comes on top of the pause after the last event, so the close request follows that event by
    // at least 200 ms. Three events thus take at least 400 ms in pauses.
    std::this_thread::sleep_for(kEventPause);
    SendCloseRequest(*this, kCmdCloseEventBlocks, password12, eventType);
    return !goOn || goOn(kCmdCloseEventBlocks);
}

// Sends the same payload as the close request under the commit command. SendScheduleEvents does
// not do this itself, so the caller has to call it once the events are uploaded.
bool CTzk1000NetAppliance::CommitSchedule(const uint8_t* password12, uint8_t eventType, const UploadGoOn& goOn)
{
    SendCloseRequest(*this, kCmdCommitSchedule, password12, eventType);
    return !goOn || goOn(kCmdCommitSchedule);
}

// ---------------------------------------------------------------------------------
// other accessors

uint8_t CTzk1000NetAppliance::GnssReceiverType() const
{
    corva::TimedLock lock(Mutex, kStoreLockMs, kTzkMutexFailure, "CTzk1000NetAppliance::GnssReceiverType");
    // Reads the stored status record and asks the device nothing, so the value is as old as the
    // last valid status reply. It is 0 when the lock is not obtained.
    return lock ? StatusRecord[kGnssReceiverTypeByte] : 0;
}
