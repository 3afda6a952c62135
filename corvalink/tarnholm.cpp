/*
 * Models one newer-platform device: answers what it can do, takes in its announcement, copies and
 * compares its configuration, and turns its replies into records. A reply enters through
 * StoreTarnholmReply, which picks a path by reply code. Encrypted replies go through
 * StoreDecrypted, which locks the object, decrypts into a temporary buffer, lets a small function
 * check and keep the plaintext, and then signals an event key. Plain status replies go through
 * StoreTarnholmStatus, which locks, fills a record and signals in the same way. Encrypted replies
 * are dropped until the object holds a device key, so the key has to be set first.
 */
#include "corvalink/tarnholm.h"
#include "corvalink/device_constants.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "corvalink/debuglog.h"
#include "corvalink/modeltables.h"
#include "corvalink/packets.h"
#include "corvalink/password_store.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"

namespace {

// The wait applies to each lock separately, so a function that takes two device mutexes can block
// for about two seconds before it gives up.
constexpr uint32_t kTarnholmMutexWaitMs = 1000;
constexpr const char kTarnholmMutexFailure[] = "%s - failure to obtain device object mutex";

// The newer-platform header: the device's MAC and the vector of an encrypted payload.
constexpr size_t kTarnholmHeaderMac = 10;
// The vector fills header bytes 16-31, directly after the six MAC bytes at 10-15.
constexpr size_t kTarnholmHeaderIv = 16;

// Offsets in the newer-platform announcement payload (reply 0x8001).
constexpr size_t kTarnholmAnnFirmware = 0;
// The payload is packed without alignment: three version bytes at 0-2 put this 32-bit number at
// bytes 3-6, so it has to be read bytewise.
constexpr size_t kTarnholmAnnDeviceFlags = 3;
constexpr size_t kAnnBootLoader = 7;
constexpr size_t kAnnSerialNumber = 10;
constexpr size_t kAnnFamilyId = 14;
constexpr size_t kAnnDeviceId = 18;
constexpr size_t kAnnOptions = 22;
constexpr size_t kAnnOptionExtension = 30;

// Lengths of the decrypted download-protocol replies.
constexpr size_t kNextBlockLength = 7;
// Four guard-word bytes and three version bytes.
constexpr size_t kConfigurationRequestLength = 7;
// Guard word 4, family 2, product 2, version 3 and block size 2 make 13 bytes.
constexpr size_t kModuleRequestLength = 13;

// Status replies 220-223 write into the master-clock status record, whose bytes are
// numbered as the 0x8005 payload.
constexpr size_t kStatus220Length = 68;
// Bytes 0-23; the last of them, byte 23, tells whether the GNSS part follows.
constexpr size_t kStatus221Length = 24;            // without the GNSS part
// The 24 leading bytes and 335 more, payload bytes 24-358.
constexpr size_t kStatus221GnssLength = 359;       // with it
constexpr uint8_t kGnssReceiverUblox = 10;
constexpr size_t kStatus222Length = 39;
constexpr size_t kStatus223Length = 118;

// A big-endian number of `width` bytes at `from` in `src`, written in host order
// (little-endian) at `to` in `dst`. Both ranges are known to fit.
void BeToHost(corva::ByteSpan dst, size_t to, corva::ConstByteSpan src, size_t from, int width)
{
    // The number is read in full before it is written, so source and destination may be the same
    // bytes: 12 34 becomes 34 12. A width other than 2, 4 or 8 writes nothing.
    switch (width) {
    case 2: corva::setLe16(dst, to, corva::be16(src, from)); break;
    case 4: corva::setLe32(dst, to, corva::be32(src, from)); break;
    case 8: corva::setLe64(dst, to, corva::be64(src, from)); break;
    default: break;
    }
}

// Converts in place the big-endian fields of a record copied at the payload's positions.
void ConvertInPlace(corva::ByteSpan record, std::initializer_list<std::pair<size_t, int>> fields)
{
    // Converting a field twice would swap it back to wire order, so a field may be listed once and
    // the record must be freshly copied.
    for (const auto& [offset, width] : fields)
        BeToHost(record, offset, record, offset, width);
}

void CopyRange(corva::ByteSpan dst, size_t to, corva::ConstByteSpan src, size_t from, size_t n)
{
    corva::setBytes(dst, to, src.data() + from, n);
}

// A text field of at most `width` characters: up to the first zero, zero-padded, no
// terminator when it fills the field.
void CopyText(corva::ByteSpan dst, size_t to, corva::ConstByteSpan src, size_t from, size_t width)
{
    corva::setText(dst, to, width, corva::text(src, from, width));
}

// CFB decryption reports success under a wrong key too and then yields noise, so this word is what
// tells a proper reply from one that cannot be used. It compares with the word in force, which a
// site may have overridden, not with the built-in constant.
bool IsGuarded(corva::ConstByteSpan plain)
{
    return corva::tryBe32(plain, 0) == corva::CmdGuardWord();
}

}  // namespace

CTarnholmNetAppliance::CTarnholmNetAppliance(uint32_t familyId) : CTzk1000NetAppliance(familyId)
{
    // The object takes the family id from the lookup result, not from the parameter the base was
    // given, so that the id and the group name come from the same entry.
    const FamilyName name = TarnholmFamilyName(familyId);
    FamilyId = name.familyId;
    FamilyGroupName = name.groupName;
}

// The password field wipes itself; the base wipes the key.
CTarnholmNetAppliance::~CTarnholmNetAppliance() = default;

bool CTarnholmNetAppliance::IsTzk1000() const
{
    return true;
}

bool CTarnholmNetAppliance::IsTarnholm() const
{
    return true;
}

// The announce-flag answers overridden here are fixed for the class: flag 4 is true, the others
// false. They do not look at DeviceFlags, even after an announcement has filled it.
bool CTarnholmNetAppliance::HasAnnounceFlag0() const
{
    return false;
}

bool CTarnholmNetAppliance::HasAnnounceFlag6() const
{
    return false;
}

bool CTarnholmNetAppliance::HasAnnounceFlag7() const
{
    return false;
}

bool CTarnholmNetAppliance::HasAnnounceFlag4() const
{
    return true;
}

bool CTarnholmNetAppliance::HasAnnounceFlag5() const
{
    return false;
}

bool CTarnholmNetAppliance::HasAnnounceFlag1() const
{
    return false;
}

// Depends on the first option byte, which ParseAnnouncement fills from payload byte 22 and
// CopyConfiguration takes from its source, so the answer can change during the object's life.
bool CTarnholmNetAppliance::HasPtp() const
{
    return (TarnholmOptions[0] & TARNHOLM_OPTION_PTP) != 0;
}

bool CTarnholmNetAppliance::HasSyncInput() const
{
    return (TarnholmOptions[0] & TARNHOLM_OPTION_SYNC_INPUT) != 0;
}

bool CTarnholmNetAppliance::RequiresPassword() const
{
    return false;
}

std::span<const uint16_t> CTarnholmNetAppliance::BurstReplyIds() const
{
    // Built at compile time and static, so the returned span stays valid after the call. The array
    // length is the sum of the three parts filled below; a new entry in kFixed enlarges it without
    // further edits.
    static constexpr auto kIds = [] {
        // The ids are event keys, that is reply codes without the high bit: 215, 217 and 218 stand
        // for 0x80D7, 0x80D9 and 0x80DA, as StoreTarnholmStatus signals them.
        constexpr uint16_t kFixed[] = {kKeyQgateCfg,      kKeyNetCfg,        kKey205,          215,
                                       kKeyAuthenticated, kKeyNtpClientCfg,  kKeyNtpServerCfg, kKeyNtpAuthClient,
                                       kKeyNtpAuthServer, kKeyPtpCfg,        kKeyUser2Cfg,     kKeyPasswordChanged,
                                       kKeyRefPriCfg,     217,               218};
        std::array<uint16_t, std::size(kMasterBurstIds) + std::size(kFixed) + kPtpUnicastTableCount> ids{};
        size_t n = 0;
        for (uint16_t id : kMasterBurstIds)
            ids[n++] = id;
        for (uint16_t id : kFixed)
            ids[n++] = id;
        // The unicast tables share one reply code but have a key each, so they appear here as a
        // run of consecutive ids.
        for (size_t k = 0; k < kPtpUnicastTableCount; ++k)
            ids[n++] = static_cast<uint16_t>(kKeyPtpUnicastFirst + k);
        return ids;
    }();
    return kIds;
}

// ParseAnnouncement does not set this event itself; filling the fields and reporting the device
// ready are separate steps.
bool CTarnholmNetAppliance::IsReady()
{
    return ReplyEvents.IsSet(kKeyAnnouncement);
}

bool CTarnholmNetAppliance::IsAuthenticated()
{
    return ReplyEvents[kKeyAuthenticated].IsSet();
}

bool CTarnholmNetAppliance::IsPasswordChangeConfirmed()
{
    return ReplyEvents[kKeyPasswordChanged].IsSet();
}

bool CTarnholmNetAppliance::ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    static const char* const kCaller = "CTarnholmNetAppliance::ParseAnnouncement";
    // Both lengths are checked before the first field is written, so an announcement that is too
    // short leaves the object as it was.
    if (header.size() < CV_HEADER_LENGTH || payload.size() < kAnnouncementLength) {
        Debug_Printf("%s - announcement too short (header %u, payload %u bytes), ignored", kCaller,
                     static_cast<unsigned>(header.size()), static_cast<unsigned>(payload.size()));
        return false;
    }
    // The MAC comes from the packet header; the other fields come from the payload.
    MacAddress = corva::mac(header, kTarnholmHeaderMac);
    FirmwareVersion = {payload[kTarnholmAnnFirmware], payload[kTarnholmAnnFirmware + 1], payload[kTarnholmAnnFirmware + 2]};
    DeviceFlags = corva::be32(payload, kTarnholmAnnDeviceFlags);
    BootLoaderVersion = {payload[kAnnBootLoader], payload[kAnnBootLoader + 1], payload[kAnnBootLoader + 2]};
    SerialNumber = corva::be32(payload, kAnnSerialNumber);
    FamilyId = corva::be32(payload, kAnnFamilyId);
    DeviceId = corva::be32(payload, kAnnDeviceId);
    corva::getBytes(payload, kAnnOptions, TarnholmOptions.data(), TarnholmOptions.size());
    corva::getBytes(payload, kAnnOptionExtension, OptionExtension.data(), OptionExtension.size());
    TakeAnnouncedNetwork(payload);
    // Must follow the assignments of FamilyId and DeviceId, because the lookup uses the announced
    // values and not those set by the constructor.
    ApplyModelNames(TarnholmModelTableLookup(FamilyId, DeviceId), ModelName, ModelDescription);
    return true;
}

int16_t CTarnholmNetAppliance::SetPassword(const char* text)
{
    return corva::StorePassword(password_, text, "CTarnholmNetAppliance::SetPassword");
}

// The caller owns the returned copy; the wiping of the password field does not reach it.
std::string CTarnholmNetAppliance::GetPassword() const
{
    return std::string(password_.View());
}

bool CTarnholmNetAppliance::IsTarnholmClass() const
{
    return true;
}

bool CTarnholmNetAppliance::CopyConfiguration(const CTzk1000NetAppliance& source)
{
    static const char* const kCaller = "CTarnholmNetAppliance::CopyConfiguration";
    // Besides saving work, the early return keeps the object from being locked as both source and
    // target.
    if (&source == this)
        return true;
    // Both held across the master-clock copy and ours, so the copy is of one state of the
    // source; taken in the order the master-clock copy takes them (source, then this).
    corva::TimedLock theirs(source.Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, kCaller);
    if (!theirs)
        return false;
    corva::TimedLock mine(Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, kCaller);
    if (!mine)
        return false;
    // The base copies its part first and takes the same two mutexes again, so they must allow a
    // second lock by the thread that holds them. If it fails, none of the blocks below have been
    // touched.
    if (!CTzk1000NetAppliance::CopyConfiguration(source))
        return false;
    // A source that is a master clock of another class has none of the blocks below. Its common
    // part has been copied by now, which counts as success, and this object keeps its own blocks.
    const auto* src = dynamic_cast<const CTarnholmNetAppliance*>(&source);
    if (!src)
        return true;
    TarnholmOptions = src->TarnholmOptions;
    OptionExtension = src->OptionExtension;
    QgateCfg = src->QgateCfg;
    NetCfg = src->NetCfg;
    NtpClientCfg = src->NtpClientCfg;
    NtpServerCfg = src->NtpServerCfg;
    NtpAuthServer = src->NtpAuthServer;
    NtpAuthClient = src->NtpAuthClient;
    PtpCfg = src->PtpCfg;
    User2Cfg = src->User2Cfg;
    RefPriCfg = src->RefPriCfg;
    PtpUnicast = src->PtpUnicast;
    // With the key the copy can decrypt replies meant for the source device. The password field is
    // not copied here.
    KeyStore = src->KeyStore;
    return true;
}

// False means either different or not comparable: an object of another class and a mutex that
// could not be had in time both give false. CopyConfiguration, in contrast, accepts a source of
// another class.
bool CTarnholmNetAppliance::IsConfigurationEqual(const CTzk1000NetAppliance& other) const
{
    static const char* const kCaller = "CTarnholmNetAppliance::IsConfigurationEqual";
    const auto* o = dynamic_cast<const CTarnholmNetAppliance*>(&other);
    if (!o)
        return false;
    if (o == this)
        return true;
    // Both held across the master-clock comparison and ours, in the order the master-clock
    // comparison takes them (this object, then the other).
    corva::TimedLock mine(Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, kCaller);
    if (!mine)
        return false;
    corva::TimedLock theirs(other.Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, kCaller);
    if (!theirs || !CTzk1000NetAppliance::IsConfigurationEqual(other))
        return false;
    // The key takes part in the comparison, so two devices with identical settings but different
    // keys are unequal.
    return TarnholmOptions == o->TarnholmOptions && OptionExtension == o->OptionExtension &&
           QgateCfg == o->QgateCfg && NetCfg == o->NetCfg && NtpClientCfg == o->NtpClientCfg &&
           NtpServerCfg == o->NtpServerCfg && NtpAuthServer == o->NtpAuthServer &&
           NtpAuthClient == o->NtpAuthClient && PtpCfg == o->PtpCfg && User2Cfg == o->User2Cfg &&
           RefPriCfg == o->RefPriCfg && PtpUnicast == o->PtpUnicast && KeyStore == o->KeyStore;
}

// Since a lock failure makes IsConfigurationEqual return false, it is reported here as a
// difference.
bool CTarnholmNetAppliance::IsConfigurationDifferent(const CTzk1000NetAppliance& other) const
{
    return !IsConfigurationEqual(other);
}

// Compares just the bytes that matter for the kind of each entry, where IsConfigurationEqual
// compares the whole block. The first four bytes of the block and bytes 50-60 of an entry are left
// out, as are address bytes that the kind does not use. Takes no lock itself.
bool CTarnholmNetAppliance::IsQgateEqual(const CTarnholmNetAppliance& other) const
{
    constexpr size_t kFirstEntry = 4;
    constexpr size_t kEntrySize = 61;
    constexpr size_t kEntries = 4;
    // 4 + 4 * 61 = 248 must be the whole block, so that the ranges compared below stay inside it.
    // Entry 2, for example, starts at 4 + 2 * 61 = 126.
    static_assert(kFirstEntry + kEntries * kEntrySize == kQgateCfgSize);
    const auto same = [&](size_t at, size_t n) {
        return std::equal(QgateCfg.begin() + static_cast<std::ptrdiff_t>(at),
                          QgateCfg.begin() + static_cast<std::ptrdiff_t>(at + n),
                          other.QgateCfg.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (size_t e = 0; e < kEntries; ++e) {
        const size_t base = kFirstEntry + e * kEntrySize;
        if (!same(base, 2))
            return false;
        // Reading the kind from this object is enough, because the comparison just above has shown
        // that both objects hold the same one.
        const uint8_t kind = QgateCfg[base + 1];
        if ((kind == 2 || kind == 3) && !same(base + 2, 6))  // 32-bit at 2, 16-bit at 6
            return false;
        if ((kind == 4 || kind == 5) && !same(base + 2, 1))
            return false;
        if (!same(base + 8, 42))  // byte 8 and bytes 9-49
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Stores

int CTarnholmNetAppliance::DecryptReply(corva::ConstByteSpan header, corva::ConstByteSpan payload, size_t length,
                                        uint8_t* out) const
{
    if (!out)
        return TZK_STORE_TOO_SHORT;
    // Wipes the output on failure, so no partly decrypted bytes reach the caller. `out` must
    // therefore have room for `length` bytes even when the call fails.
    const auto fail = [&](int code) {
        if (length)
            OPENSSL_cleanse(out, length);
        return code;
    };
    // Checked before the key, so a short reply is reported as short even when no key is set.
    if (header.size() < CV_HEADER_LENGTH || payload.size() < length)
        return fail(TZK_STORE_TOO_SHORT);
    if (!KeyStore.IsSet())
        return fail(TARNHOLM_STORE_NO_KEY);
    PayloadIv iv{};
    corva::getBytes(header, kTarnholmHeaderIv, iv.data(), iv.size());
    // A payload longer than `length` is accepted and its tail ignored. In CFB a plaintext byte
    // depends on the vector and the ciphertext up to that byte, so leaving off the tail does not
    // change the result.
    if (DecryptPayloadCfb(KeyStore.Bytes(), iv, payload.data(), length, out, CV_CipherLibContext) !=
        PAYLOAD_CRYPTO_OK)
        return fail(TARNHOLM_STORE_CRYPTO_FAILED);
    return TZK_STORE_OK;
}

// The common path of the encrypted replies. `keep` receives the plaintext with the mutex held,
// stores it and returns the event key to signal, or a negative number to refuse the reply, which
// becomes TZK_STORE_REFUSED.
template <class Keep>
int CTarnholmNetAppliance::StoreDecrypted(const char* what, corva::ConstByteSpan header, corva::ConstByteSpan payload,
                                          size_t length, Keep keep)
{
    corva::TimedLock lock(Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, what);
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    // Decrypting into a temporary buffer leaves the stored record untouched when the reply is
    // short, cannot be decrypted or is refused.
    std::vector<uint8_t> plain(length);
    const int rc = DecryptReply(header, payload, length, plain.data());
    switch (rc) {
    case TZK_STORE_OK:
        break;
    case TZK_STORE_TOO_SHORT:
        Debug_Printf("%s - reply too short (header %u, payload %u of %u bytes), ignored", what,
                     static_cast<unsigned>(header.size()), static_cast<unsigned>(payload.size()),
                     static_cast<unsigned>(length));
        return rc;
    case TARNHOLM_STORE_NO_KEY:
        // Not yet logged in: the bytes cannot be read, and stored they would be garbage.
        Debug_Print(4, "%s - no device key for %s yet, encrypted reply dropped", what, GetDeviceIdText().c_str());
        return rc;
    default:
        Debug_Printf("%s - decryption failed, reply dropped", what);
        return rc;
    }
    // A refusal undoes nothing, so `keep` has to finish its checks before it writes to the object.
    const int key = keep(corva::ConstByteSpan(plain));
    // Runs before the result is looked at, so the plaintext is wiped for refused replies as well.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (key < 0)
        return TZK_STORE_REFUSED;
    // Signalled after the data is in place, so that a thread woken by the event finds the new
    // record. The mutex is still held here.
    SignalKey(static_cast<uint16_t>(key));
    return TZK_STORE_OK;
}

namespace {

// Ties the code of an encrypted configuration reply to its name in the log and to the event key
// signalled once it is stored.
struct BlockRow {
    uint16_t replyCode;
    const char* what;
    uint16_t key;
};

// Must stay in step with the switch in StoreEncryptedBlock: a code with a row but no case would be
// claimed by IsTarnholmReply and then come back as not handled. There is no row for 0x80CD, so
// that code is not taken here.
constexpr BlockRow kBlocks[] = {
    {0x80CC, "TRHMNET_CFG", CTarnholmNetAppliance::kKeyNetCfg},
    {0x80CE, "TRHMUSER2_CFG", CTarnholmNetAppliance::kKeyUser2Cfg},
    {0x80CF, "TRHMQGATE_CFG", CTarnholmNetAppliance::kKeyQgateCfg},
    {0x80D0, "TRHMNTPCLIENT_CFG", CTarnholmNetAppliance::kKeyNtpClientCfg},
    {0x80D1, "TRHMNTPSERVER_CFG", CTarnholmNetAppliance::kKeyNtpServerCfg},
    {0x80D2, "TRHMNTPAUTH_CLIENT", CTarnholmNetAppliance::kKeyNtpAuthClient},
    {0x80D3, "TRHMNTPAUTH_SERVER", CTarnholmNetAppliance::kKeyNtpAuthServer},
    {0x80D4, "TRHMPTP_CFG", CTarnholmNetAppliance::kKeyPtpCfg},
    {0x80D5, "TRHMREFPRI_CFG", CTarnholmNetAppliance::kKeyRefPriCfg},
};

const BlockRow* FindBlock(uint16_t replyCode)
{
    for (const BlockRow& row : kBlocks)
        if (row.replyCode == replyCode)
            return &row;
    return nullptr;
}

}  // namespace

int CTarnholmNetAppliance::StoreEncryptedBlock(uint16_t replyCode, corva::ConstByteSpan header,
                                               corva::ConstByteSpan payload)
{
    const BlockRow* row = FindBlock(replyCode);
    if (!row)
        return TZK_STORE_NOT_HANDLED;
    // A view of the member to fill; its size also sets how many bytes are decrypted. It is made
    // before the mutex is taken, but the bytes behind it are written in the function passed to
    // StoreDecrypted, under the lock.
    corva::ByteSpan block;
    switch (replyCode) {
    case 0x80CC: block = NetCfg; break;
    case 0x80CE: block = User2Cfg; break;
    case 0x80CF: block = QgateCfg; break;
    case 0x80D0: block = NtpClientCfg; break;
    case 0x80D1: block = NtpServerCfg; break;
    case 0x80D2: block = NtpAuthClient; break;
    case 0x80D3: block = NtpAuthServer; break;
    case 0x80D4: block = PtpCfg; break;
    case 0x80D5: block = RefPriCfg; break;
    default: return TZK_STORE_NOT_HANDLED;
    }
    return StoreDecrypted(row->what, header, payload, block.size(), [&](corva::ConstByteSpan plain) {
        std::copy(plain.begin(), plain.end(), block.begin());
        return static_cast<int>(row->key);
    });
}

// The tables arrive under one reply code, and plaintext byte 4 tells which one it is. The index
// picks both the slot and the key: index 2 fills PtpUnicast[2] and signals kKeyPtpUnicastFirst +
// 2.
int CTarnholmNetAppliance::StorePtpUnicastTable(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    static const char* const kWhat = "TRHMPTPUNI";
    return StoreDecrypted(kWhat, header, payload, kPtpUnicastTableSize, [&](corva::ConstByteSpan plain) {
        const uint8_t index = plain[4];
        // The index comes from the device and is used as an array subscript, so it has to be
        // checked before the copy.
        if (index >= kPtpUnicastTableCount) {
            Debug_Print(4, "%s - table index %u out of range, reply dropped", kWhat, index);
            return -1;
        }
        std::copy(plain.begin(), plain.end(), PtpUnicast[index].begin());
        return static_cast<int>(kKeyPtpUnicastFirst + index);
    });
}

// The plaintext is kept whole, so the stored record still begins with the guard word.
int CTarnholmNetAppliance::StoreProductionTest(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    return StoreDecrypted("production test", header, payload, kProductionTestSize, [&](corva::ConstByteSpan plain) {
        if (!IsGuarded(plain))
            return -1;
        std::copy(plain.begin(), plain.end(), ProductionTest.begin());
        return static_cast<int>(kKeyProductionTest);
    });
}

int CTarnholmNetAppliance::StoreNextBlockRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    return StoreDecrypted("CMD_SERVER_DOWNLOAD_NEXT_BLOCK", header, payload, kNextBlockLength,
                          [&](corva::ConstByteSpan plain) {
                              if (!IsGuarded(plain))
                                  return -1;
                              // After the four guard bytes come the repeat count and a big-endian
                              // block number: bytes 01 2C at 5-6 ask for block 300.
                              NextBlock.repeatCount = plain[4];
                              NextBlock.requestedBlock = corva::be16(plain, 5);
                              return static_cast<int>(kKeyNextBlock);
                          });
}

int CTarnholmNetAppliance::StoreConfigurationRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    return StoreDecrypted("SERVER_GET_CONFIGURATION", header, payload, kConfigurationRequestLength,
                          [&](corva::ConstByteSpan plain) {
                              if (!IsGuarded(plain))
                                  return -1;
                              // Replaces the version taken from the announcement, as both are kept
                              // in the same field.
                              BootLoaderVersion = {plain[4], plain[5], plain[6]};
                              return static_cast<int>(kKeyConfigurationRequest);
                          });
}

int CTarnholmNetAppliance::StoreModuleRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    return StoreDecrypted("CMD_SERVER_GET_MODULE", header, payload, kModuleRequestLength,
                          [&](corva::ConstByteSpan plain) {
                              if (!IsGuarded(plain))
                                  return -1;
                              TarnholmModuleRequest& m = ModuleRequestRecord;
                              // The 16-bit fields are big-endian on the wire and are stored as
                              // host numbers: 04 00 at bytes 11-12 gives a block size of 1024.
                              m.moduleFamilyId = corva::be16(plain, 4);
                              m.moduleProductId = corva::be16(plain, 6);
                              m.bootLoaderVersion = {plain[8], plain[9], plain[10]};
                              m.blockSize = corva::be16(plain, 11);
                              Debug_Print(4,
                                          "D/L from %s: CMD_SERVER_GET_MODULE, Tarnholm, bv=%u.%u.%u, "
                                          "family=%08x, product=%08x",
                                          DeviceName.c_str(), m.bootLoaderVersion[0], m.bootLoaderVersion[1],
                                          m.bootLoaderVersion[2], static_cast<unsigned>(m.moduleFamilyId),
                                          static_cast<unsigned>(m.moduleProductId));
                              return static_cast<int>(kKeyModuleRequest);
                          });
}

// Must accept exactly the codes that StoreTarnholmReply dispatches. The range 0x80D6-0x80E0 covers
// the unicast tables, the nine status replies and the production test.
bool CTarnholmNetAppliance::IsTarnholmReply(uint16_t replyCode)
{
    return replyCode == 0x8052 || replyCode == 0x8053 || replyCode == 0x8062 || FindBlock(replyCode) ||
           (replyCode >= 0x80D6 && replyCode <= 0x80E0);
}

int CTarnholmNetAppliance::StoreTarnholmReply(uint16_t replyCode, corva::ConstByteSpan header,
                                              corva::ConstByteSpan payload)
{
    switch (replyCode) {
    case 0x8052: return StoreNextBlockRequest(header, payload);
    case 0x8053: return StoreConfigurationRequest(header, payload);
    case 0x8062: return StoreModuleRequest(header, payload);
    case 0x80D6: return StorePtpUnicastTable(header, payload);
    case 0x80E0: return StoreProductionTest(header, payload);
    default: break;
    }
    if (FindBlock(replyCode))
        return StoreEncryptedBlock(replyCode, header, payload);
    // Status replies are not encrypted, so the header with its vector is not passed on and no
    // device key is needed.
    if (replyCode >= 0x80D7 && replyCode <= 0x80DF)
        return StoreTarnholmStatus(replyCode, payload);
    return TZK_STORE_NOT_HANDLED;
}

// ---------------------------------------------------------------------------------
// Status replies 215-223 (plain)

int CTarnholmNetAppliance::StoreTarnholmStatus(uint16_t replyCode, corva::ConstByteSpan payload)
{
    // Checked before locking, so a foreign code is turned away without waiting for the mutex.
    if (replyCode < 0x80D7 || replyCode > 0x80DF)
        return TZK_STORE_NOT_HANDLED;
    corva::TimedLock lock(Mutex, kTarnholmMutexWaitMs, kTarnholmMutexFailure, "CTarnholmNetAppliance::StoreTarnholmStatus");
    if (!lock)
        return TZK_STORE_NO_MUTEX;
    int rc = TZK_STORE_NOT_HANDLED;
    switch (replyCode) {
    case 0x80D7: rc = StoreStatus215(payload); break;
    case 0x80D8: rc = StoreStatus216(payload); break;
    case 0x80D9: rc = StoreStatus217(payload); break;
    case 0x80DA: rc = StoreStatus218(payload); break;
    case 0x80DB: rc = StoreStatus219(payload); break;
    case 0x80DC: rc = StoreStatus220(payload); break;
    case 0x80DD: rc = StoreStatus221(payload); break;
    case 0x80DE: rc = StoreStatus222(payload); break;
    case 0x80DF: rc = StoreStatus223(payload); break;
    default: break;
    }
    // Clearing the high bit gives the event key: 0x80DC becomes 0xDC, which is 220. A reply that
    // was too short signals nothing, so a waiting thread does not take an old record for a new
    // one.
    if (rc == TZK_STORE_OK)
        SignalKey(static_cast<uint16_t>(replyCode & 0x7FFF));
    return rc;
}

int CTarnholmNetAppliance::StoreStatus215(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 215", p, kStatus215Size))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = Status215;
    // Cleared first because the steps below do not write the whole record; the parts they leave
    // out read as zero instead of keeping older data.
    std::fill(r.begin(), r.end(), uint8_t{0});
    CopyRange(r, 0, p, 0, kStatus215TextOffset);
    CopyText(r, kStatus215TextOffset, p, kStatus215TextOffset, kStatus215TextLength);
    for (size_t k = 0; k < kStatus215EntryCount; ++k) {
        const size_t e = kStatus215EntryOffset + k * kStatus215EntrySize;
        // Six 32-bit numbers fill entry bytes 0-23; the 16-byte fields that follow at 24-87 are
        // copied in wire order.
        for (size_t w = 0; w < 6; ++w)
            BeToHost(r, e + 4 * w, p, e + 4 * w, 4);
        CopyRange(r, e + 24, p, e + 24, 4 * 16);  // four 16-byte fields; entry bytes 88-107 are not kept
    }
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus216(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 216", p, kStatus216Size))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = Status216;
    CopyRange(r, 0, p, 0, kStatus216Size);
    ConvertInPlace(r, {{0, 2}, {2, 8}, {10, 8}});  // byte 18 and the value at 19-26 as received
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus217(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 217", p, kStatus217Size))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = Status217;
    CopyRange(r, 0, p, 0, kStatus217Size);
    ConvertInPlace(r, {{3, 4}, {8, 4}, {15, 4}, {120, 4}, {125, 4}, {12, 2}});
    // Written a second time after the raw copy, so that whatever the device sent behind the first
    // zero of the text is cleared.
    CopyText(r, kStatus217TextOffset, p, kStatus217TextOffset, kStatus217TextLength);
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus218(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 218", p, kStatus218Size))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = Status218;
    CopyRange(r, 0, p, 0, kStatus218Size);
    ConvertInPlace(r, {{1, 2}, {40, 8}, {48, 4}});
    // Eight 64-bit numbers at 60, 68 and so on up to 116, ending at byte 123.
    for (size_t k = 0; k < 8; ++k)
        BeToHost(r, 60 + 8 * k, r, 60 + 8 * k, 8);
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus219(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 219", p, kStatus219Size))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = Status219;
    std::fill(r.begin(), r.end(), uint8_t{0});
    for (size_t k = 0; k < kStatus219EntryCount; ++k) {
        const size_t e = k * kStatus219EntrySize;
        // The kind decides which bytes carry meaning: six for 2 and 3, one for 4 and 5, none for
        // others. Unused bytes stay zero, so leftovers in the packet do not show up in the record.
        // The address and port keep their wire order.
        const uint8_t kind = p[e];
        r[e] = kind;
        if (kind == 2 || kind == 3)
            CopyRange(r, e + 1, p, e + 1, 6);  // an address and a port
        else if (kind == 4 || kind == 5)
            r[e + 1] = p[e + 1];
    }
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus220(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 220", p, kStatus220Length))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = StatusRecord;
    // Record bytes 11-107 are cleared because the reply fills just part of them; 67-89, 91 and
    // 103-107 stay zero.
    corva::setZero(r, 11, 107 - 11 + 1);
    CopyRange(r, 11, p, 0, 56);
    // Offsets count from the start of the payload: the number at 8 lands at record byte 19. They
    // have to be converted after the copy, which would otherwise put the wire order back.
    for (size_t at : {0, 8, 11, 19, 22, 30, 33, 41})
        BeToHost(r, 11 + at, p, at, 2);
    // The last twelve payload bytes are not contiguous in the record: 56-63 go to 92-99, 64-65 to
    // 100-101, 66 to 102 and 67 back to 90.
    CopyRange(r, 92, p, 56, 8);
    CopyRange(r, 100, p, 64, 2);
    r[102] = p[66];
    r[90] = p[67];
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus221(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 221", p, kStatus221Length))
        return TZK_STORE_TOO_SHORT;
    // Byte 23 may be read only after the first length check. With the GNSS part the reply must be
    // longer, and this second check also comes before any write, so a truncated reply changes
    // neither record.
    const bool withGnss = p[23] == kGnssReceiverUblox;
    if (withGnss && ReplyTooShort("status 221", p, kStatus221GnssLength))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = StatusRecord;
    corva::setZero(r, 165, 418 - 165 + 1);
    // Cleared even when the reply has no GNSS part, so that the status of an earlier receiver does
    // not linger.
    std::fill(GnssStatus.begin(), GnssStatus.end(), uint8_t{0});
    CopyRange(r, 165, p, 0, 24);
    for (size_t at : {1, 9, 12, 20})
        BeToHost(r, 165 + at, p, at, 2);
    if (withGnss) {
        // GNSS block byte j is payload byte j + 23.
        corva::ByteSpan g = GnssStatus;
        g[0] = kGnssReceiverUblox;
        CopyRange(g, 1, p, 24, 335);
        // Payload byte 328 is replaced by zero; this has to come after the copy that fills the
        // block.
        g[305] = 0;
        // Subtracting 23 turns a payload position into a block position: the number at 333 goes to
        // block byte 310.
        BeToHost(g, 333 - 23, p, 333, 2);
        BeToHost(g, 335 - 23, p, 335, 4);
        BeToHost(g, 339 - 23, p, 339, 4);
    }
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus222(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 222", p, kStatus222Length))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = StatusRecord;
    corva::setZero(r, 483, 594 - 483 + 1);
    r[483] = p[0];
    // From here the record runs one byte ahead of the payload: byte 0 went to 483, 484 stays zero,
    // and bytes 1-22 go to 485-506. Hence the base of 484 below, which puts the number at 9 at
    // record byte 493.
    CopyRange(r, 485, p, 1, 22);
    for (size_t at : {1, 9, 12, 20})
        BeToHost(r, 484 + at, p, at, 2);
    // These single bytes are stored in another order than they arrive: payload byte 38 goes to
    // record byte 507, 35 to 508, 31 to 509, and so on up to 37 at 513.
    const size_t order[] = {38, 35, 31, 33, 32, 36, 37};
    for (size_t i = 0; i < std::size(order); ++i)
        r[507 + i] = p[order[i]];
    CopyRange(r, 515, p, 23, 8);
    r[525] = p[34];
    return TZK_STORE_OK;
}

int CTarnholmNetAppliance::StoreStatus223(corva::ConstByteSpan p)
{
    if (ReplyTooShort("status 223", p, kStatus223Length))
        return TZK_STORE_TOO_SHORT;
    corva::ByteSpan r = StatusRecord;
    // The 118 payload bytes fill 645-762; the rest of the cleared range, 763-769, stays zero.
    corva::setZero(r, 645, 769 - 645 + 1);
    CopyRange(r, 645, p, 0, kStatus223Length);
    // Converts the 32-bit numbers, and the loop after it the 16-bit ones. The ranges do not
    // overlap: the number at 9 ends at byte 12, right before the 16-bit one at 13.
    for (size_t at : {2, 9, 23, 27, 31})
        BeToHost(r, 645 + at, p, at, 4);
    for (size_t at : {13, 21})
        BeToHost(r, 645 + at, p, at, 2);
    return TZK_STORE_OK;
}
