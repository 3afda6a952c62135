/*
 * Keeps the identity, network settings, password and reply events of one device, and turns
 * received announcements into fields and the fields back into a network record. ParseAnnouncement
 * checks the lengths, then fills the fields and keeps the raw record, which BuildNetworkRecord
 * later uses as the base of its output. Arming reply events and copying from another object both
 * end in MarkChanged, which counts the change and calls one process-wide notifier. After that
 * call, further changes are only counted until CV_TakeDeviceChanges clears the pending flag.
 */
#include "corvalink/netappliance.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <openssl/crypto.h>

#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/password_store.h"

CV_SecretWipeObserver CV_OnSecretWiped = nullptr;

void CV_WipeSecret(const char* what, void* bytes, size_t length)
{
    if (!bytes || length == 0)
        return;
    // OPENSSL_cleanse is used because a plain memset of memory that is not read again may be
    // optimised away.
    OPENSSL_cleanse(bytes, length);
    if (CV_OnSecretWiped)
        CV_OnSecretWiped(what, bytes, length);
}

// ---------------------------------------------------------------------------------
// CV_DeviceKeyStore

CV_DeviceKeyStore& CV_DeviceKeyStore::operator=(const CV_DeviceKeyStore& other)
{
    // Without this test, self-assignment would clear the key before copying it.
    if (this != &other) {
        Clear();
        key_ = other.key_;
        length_ = other.length_;
    }
    return *this;
}

void CV_DeviceKeyStore::Set(const DeviceKey& key)
{
    Clear();
    key_ = key;
    length_ = static_cast<uint32_t>(kDeviceKeySize);
}

void CV_DeviceKeyStore::Clear()
{
    CV_WipeSecret("device key", key_.data(), key_.size());
    length_ = 0;
}

// ---------------------------------------------------------------------------------
// CNetAppliance

namespace {

// Offsets in the announcement payload (reply 0x8001).
constexpr size_t kAnnFirmware = 0;
constexpr size_t kAnnDeviceFlags = 3;
// The network record (request 2's layout) from byte 135 to 251.
constexpr size_t kAnnName = 135;
// The MAC field of the standard header.
constexpr size_t kHeaderMac = 20;

// Offsets in the network record of request 2.
constexpr size_t kNetName = 0;
// These offsets count from the start of the record. Inside an announcement 135 is added, so the
// address stands at byte 231 and the DHCP byte at 251.
constexpr size_t kNetAddress = 96;
constexpr size_t kNetNetmask = 100;
constexpr size_t kNetGateway = 104;
constexpr size_t kNetPrimaryDns = 108;
constexpr size_t kNetSecondaryDns = 112;
constexpr size_t kNetDhcp = 116;

// Texts compare as zero-terminated texts.
bool SameText(const std::string& a, const std::string& b)
{
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// The members' own destructors wipe the key and the password, close the reply events
// and free the waiter maps.
CNetAppliance::~CNetAppliance() = default;

// Copies the configuration only: reply events, waiters and the change count stay this object's
// own. No lock on either object is taken here, so the caller must hold what protects them.
void CNetAppliance::CopyFrom(const CNetAppliance& source)
{
    if (&source == this)
        return;
    ShortId = source.ShortId;
    FamilyId = source.FamilyId;
    FamilyGroupName = source.FamilyGroupName;
    DeviceId = source.DeviceId;
    DeviceName = source.DeviceName;
    ModelDescription = source.ModelDescription;
    ModelName = source.ModelName;
    NewerPlatformFlag = source.NewerPlatformFlag;
    AnnounceFlagsByte = source.AnnounceFlagsByte;
    FirmwareVersion = source.FirmwareVersion;
    DeviceFlags = source.DeviceFlags;
    MacAddress = source.MacAddress;
    Interface = source.Interface;
    Transport = source.Transport;
    IpAddress = source.IpAddress;
    Netmask = source.Netmask;
    PrimaryDns = source.PrimaryDns;
    SecondaryDns = source.SecondaryDns;
    Gateway = source.Gateway;
    DhcpEnabled = source.DhcpEnabled;
    Ipv6InterfaceId = source.Ipv6InterfaceId;
    AnnouncedNetworkRecord = source.AnnouncedNetworkRecord;
    password_ = source.password_;
    // A dialog may copy an edited name back into the live object.
    MarkChanged();
}

// The raw AnnouncedNetworkRecord is not compared, although CopyFrom copies it, so two objects that
// differ only in record bytes without a field count as equal.
bool CNetAppliance::IsEqual(const CNetAppliance& other) const
{
    return ShortId == other.ShortId && FamilyId == other.FamilyId &&
           SameText(FamilyGroupName, other.FamilyGroupName) && DeviceId == other.DeviceId &&
           SameText(DeviceName, other.DeviceName) && SameText(ModelDescription, other.ModelDescription) &&
           SameText(ModelName, other.ModelName) && AnnounceFlagsByte == other.AnnounceFlagsByte &&
           NewerPlatformFlag == other.NewerPlatformFlag && FirmwareVersion[0] == other.FirmwareVersion[0] &&
           FirmwareVersion[1] == other.FirmwareVersion[1] && FirmwareVersion[2] == other.FirmwareVersion[2] &&
           DeviceFlags == other.DeviceFlags && MacAddress == other.MacAddress && Interface == other.Interface &&
           Transport == other.Transport && IpAddress == other.IpAddress && Netmask == other.Netmask &&
           PrimaryDns == other.PrimaryDns && SecondaryDns == other.SecondaryDns && Gateway == other.Gateway &&
           DhcpEnabled == other.DhcpEnabled && Ipv6InterfaceId[0] == other.Ipv6InterfaceId[0] &&
           Ipv6InterfaceId[1] == other.Ipv6InterfaceId[1] && password_ == other.password_;
}

bool CNetAppliance::IsDifferent(const CNetAppliance& other) const
{
    return !IsEqual(other);
}

bool CNetAppliance::IsTzk1000() const
{
    return false;
}

bool CNetAppliance::IsTarnholm() const
{
    return false;
}

bool CNetAppliance::HasAnyAnnounceFlag() const
{
    // Bits 2 and 3 are left out; HasPtp and HasSyncInput report them. A flags byte of 0x0C gives
    // false here, 0x10 gives true.
    return HasAnnounceFlag0() || HasAnnounceFlag6() || HasAnnounceFlag7() || HasAnnounceFlag1() ||
           HasAnnounceFlag4() || HasAnnounceFlag5();
}

bool CNetAppliance::HasAnnounceFlag0() const
{
    return (AnnounceFlagsByte & 0x01) != 0;
}

bool CNetAppliance::HasAnnounceFlag6() const
{
    return (AnnounceFlagsByte & 0x40) != 0;
}

bool CNetAppliance::HasAnnounceFlag7() const
{
    return (AnnounceFlagsByte & 0x80) != 0;
}

bool CNetAppliance::HasAnnounceFlag4() const
{
    return (AnnounceFlagsByte & 0x10) != 0;
}

bool CNetAppliance::HasAnnounceFlag5() const
{
    return (AnnounceFlagsByte & 0x20) != 0;
}

bool CNetAppliance::HasAnnounceFlag1() const
{
    return (AnnounceFlagsByte & 0x02) != 0;
}

bool CNetAppliance::HasPtp() const
{
    return (AnnounceFlagsByte & 0x04) != 0;
}

bool CNetAppliance::HasSyncInput() const
{
    return (AnnounceFlagsByte & 0x08) != 0;
}

bool CNetAppliance::RequiresPassword() const
{
    return (DeviceFlags & DEVICE_FLAG_PASSWORD_REQUIRED) != 0;
}

std::span<const uint16_t> CNetAppliance::BurstReplyIds() const
{
    // The array is static because the returned span only points at it and must stay valid after
    // the return.
    static constexpr uint16_t kIds[] = {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_SEQUENCE_2,
                                        CV_REPLY_SEQUENCE_3, CV_REPLY_ANNOUNCEMENT};
    return kIds;
}

void CNetAppliance::ResetReplyEvents()
{
    ArmReplyEvents(BurstReplyIds());
}

// Needs only three of the five ids listed in BurstReplyIds above; the replies for sequences 2 and
// 3 may still be missing.
bool CNetAppliance::IsReady()
{
    // All set at one moment; an event never made and never set counts as not set.
    return ReplyEvents.AllSet({CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_ANNOUNCEMENT});
}

void CNetAppliance::SetMacAddress(const uint8_t* mac)
{
    if (mac)
        std::memcpy(MacAddress.data(), mac, MacAddress.size());
}

const uint8_t* CNetAppliance::GetMacAddress() const
{
    return MacAddress.data();
}

std::string CNetAppliance::GetMacAddressText() const
{
    // Six pairs of digits, five colons and the closing zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", MacAddress[0], MacAddress[1], MacAddress[2],
                  MacAddress[3], MacAddress[4], MacAddress[5]);
    return text;
}

size_t CNetAppliance::BuildConfigurationRecord(int, corva::ByteSpan, const char*) const
{
    return 0;
}

bool CNetAppliance::UsesSecondValidationKind() const
{
    return false;
}

bool CNetAppliance::AnnouncementFits(corva::ConstByteSpan header, corva::ConstByteSpan payload, const char* caller)
{
    if (header.size() >= CV_HEADER_LENGTH && payload.size() >= CV_ANNOUNCEMENT_LENGTH)
        return true;
    Debug_Printf("%s - announcement too short (header %u, payload %u bytes), ignored", caller,
                 static_cast<unsigned>(header.size()), static_cast<unsigned>(payload.size()));
    return false;
}

// A short announcement leaves the object as it was and gives false. The MAC address is taken from
// the packet header, the other fields from the payload.
bool CNetAppliance::ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    // Every field below is read only after the whole announcement is known to be there.
    if (!AnnouncementFits(header, payload, "CNetAppliance::ParseAnnouncement"))
        return false;
    MacAddress = corva::mac(header, kHeaderMac);
    FirmwareVersion = {payload[kAnnFirmware], payload[kAnnFirmware + 1], payload[kAnnFirmware + 2]};
    DeviceFlags = corva::be32(payload, kAnnDeviceFlags);
    TakeAnnouncedNetwork(payload);
    return true;
}

// The length is tested because subspan with an offset past the end is undefined. A remainder too
// short for a record is dropped by TakeNetworkRecord.
void CNetAppliance::TakeAnnouncedNetwork(corva::ConstByteSpan payload)
{
    // The announcement carries the network record whole, from its name on.
    if (payload.size() >= kAnnName)
        TakeNetworkRecord(payload.subspan(kAnnName));
}

void CNetAppliance::TakeNetworkRecord(corva::ConstByteSpan record)
{
    if (record.size() < CV_NETWORK_RECORD_LENGTH)
        return;
    DeviceName = corva::text(record, kNetName, CV_DEVICE_NAME_LENGTH);
    IpAddress = corva::be32(record, kNetAddress);
    Netmask = corva::be32(record, kNetNetmask);
    Gateway = corva::be32(record, kNetGateway);
    PrimaryDns = corva::be32(record, kNetPrimaryDns);
    SecondaryDns = corva::be32(record, kNetSecondaryDns);
    DhcpEnabled = record[kNetDhcp];
    // The raw bytes are kept beside the fields so that BuildNetworkRecord can send back those that
    // have no field.
    std::copy(record.begin(), record.begin() + CV_NETWORK_RECORD_LENGTH, AnnouncedNetworkRecord.begin());
}

bool CNetAppliance::ParseTarnholmAnnouncement(corva::ConstByteSpan, corva::ConstByteSpan)
{
    return false;
}

int16_t CNetAppliance::SetPassword(const char* text)
{
    return corva::StorePassword(password_, text, "CNetAppliance::SetPassword");
}

std::string CNetAppliance::GetPassword() const
{
    return std::string(password_.View());
}

void CNetAppliance::SignalAcknowledgement(uint16_t code)
{
    // Waiters for this code are signalled first. The second call reports a sequence through
    // `answered`; if that stays 0, nothing older is settled.
    SignalReplyWaiters(AckWaiters, code);
    uint64_t answered = 0;
    SignalReplyWaiters(Acknowledgements, &answered);
    if (answered != 0)
        SettleAnsweredBefore(answered);
}

// Both sets are settled with the same sequence, so older requests are closed whether they wait for
// a reply or for an acknowledgement.
void CNetAppliance::SettleAnsweredBefore(uint64_t sequence)
{
    ReplyWaiters.SettleBefore(sequence);
    Acknowledgements.SettleBefore(sequence);
}

int CNetAppliance::ArmReplyEvent(uint16_t replyId)
{
    return ArmReplyEvents(std::span<const uint16_t>(&replyId, 1));
}

int CNetAppliance::ArmReplyEvents(std::span<const uint16_t> replyIds)
{
    // The change is marked whatever the result code says, and the code is passed on to the caller.
    const int rc = ReplyWaiters.ArmOwnEvents(replyIds);
    MarkChanged();
    return rc;
}

std::string CNetAppliance::GetDeviceIdText() const
{
    // Four pairs of digits, three colons and the closing zero make 12. A ShortId of 0x0A0B0C0D
    // gives 0A:0B:0C:0D.
    char text[12];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X", (ShortId >> 24) & 0xFF, (ShortId >> 16) & 0xFF,
                  (ShortId >> 8) & 0xFF, ShortId & 0xFF);
    return text;
}

bool CNetAppliance::BuildNetworkRecord(corva::ByteSpan record) const
{
    if (record.size() < CV_NETWORK_RECORD_LENGTH)
        return false;
    // The device's own record first: the bytes no field of the object stands for (the
    // 64 after the name, a name field's bytes after its end) go back as it holds them,
    // never as zeros over them.
    std::copy(AnnouncedNetworkRecord.begin(), AnnouncedNetworkRecord.end(), record.begin());
    // Only the first 32 characters of the name, up to an embedded zero, fit the field; a
    // name the device holds already keeps its field as announced.
    const std::string_view name(DeviceName.c_str());
    // A 40-character name is compared by its first 32 characters, so when the record already holds
    // those 32 the field is not rewritten.
    if (corva::text(record, kNetName, CV_DEVICE_NAME_LENGTH) != name.substr(0, CV_DEVICE_NAME_LENGTH))
        corva::setText(record, kNetName, CV_DEVICE_NAME_LENGTH, name);
    corva::setBe32(record, kNetAddress, IpAddress);
    corva::setBe32(record, kNetNetmask, Netmask);
    corva::setBe32(record, kNetGateway, Gateway);
    corva::setBe32(record, kNetPrimaryDns, PrimaryDns);
    corva::setBe32(record, kNetSecondaryDns, SecondaryDns);
    corva::setU8(record, kNetDhcp, DhcpEnabled);
    return true;
}

// Packs bytes 2 to 5, highest first: 00:11:22:33:44:55 gives 0x22334455. The first two bytes are
// dropped, so addresses that differ only there share a short id. A null pointer gives 0.
uint32_t CNetAppliance::ShortIdOf(const uint8_t* mac)
{
    if (!mac)
        return 0;
    return (static_cast<uint32_t>(mac[2]) << 24) | (static_cast<uint32_t>(mac[3]) << 16) |
           (static_cast<uint32_t>(mac[4]) << 8) | mac[5];
}

namespace {

std::mutex g_changeNotifierLock;
std::function<void()> g_changeNotifier;
std::atomic<bool> g_changesPending{false};
std::atomic<uint64_t> g_changeGeneration{0};

}  // namespace

void CNetAppliance::MarkChanged()
{
    // Both counts are raised before the flag, so a thread that takes the flag with
    // CV_TakeDeviceChanges also sees the new counts.
    ChangeCount.fetch_add(1, std::memory_order_release);
    g_changeGeneration.fetch_add(1, std::memory_order_release);
    // A true result means an earlier change has not been taken yet and its notification is already
    // made or under way, so ten changes in a row cause one call.
    if (g_changesPending.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard<std::mutex> lock(g_changeNotifierLock);
    // The notifier runs with the lock held, so it must not call CV_SetDeviceChangeNotifier: the
    // mutex is not recursive and the thread would block on itself.
    if (g_changeNotifier)
        g_changeNotifier();
}

// Waits for a running notifier to finish, so the old one is not called after this returns. An
// empty function turns notification off. While the pending flag is still set, later changes do not
// call the new notifier.
void CV_SetDeviceChangeNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(g_changeNotifierLock);
    g_changeNotifier = std::move(notifier);
}

// The count is only read here, not cleared, so several readers can each compare it with the value
// they saw last.
uint64_t CV_DeviceChangeGeneration()
{
    return g_changeGeneration.load(std::memory_order_acquire);
}

// Reads and clears the flag in one step. Take it before reading the devices: a change made during
// the reading then sets it again and is not lost.
bool CV_TakeDeviceChanges()
{
    return g_changesPending.exchange(false, std::memory_order_acq_rel);
}
