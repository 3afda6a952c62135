// The device object: one per device heard on any interface, kept in CV_DeviceList.
//
// CNetAppliance holds what every device has: its identity (MAC address, short id,
// family and device ids, names), what its last announcement said, how and where it was
// last heard, the password the operator gave for it, and the per-device machinery with
// which callers wait for its replies. The family classes (master clocks, the newer
// platform, NTP clocks and servers) derive from it and override the virtual operations
// below.
//
// Locking: the reply thread writes the fields of a listed object only while it holds
// `Mutex`; readers on other threads take the same mutex (1000 ms) before they copy
// fields out. The waiter maps and reply events lock themselves. Objects outside the
// list (working copies, request addressees) are used by one thread and receive no
// replies.
//
// Secrets: the remembered password and the device key are wiped (OPENSSL_cleanse)
// whenever they are replaced and when the object or a copy of it is destroyed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/platform/prefaulted_pool.h"
#include "corvalink/replywaiters.h"

class CNetInterface;

// How requests to a device travel: transport bits of the senders (see senders.h),
// 0 until the device has been heard.
using TransportKind = uint8_t;
enum : TransportKind {
    TRANSPORT_KIND_NONE = 0,
    TRANSPORT_KIND_SAME_SUBNET = 0x01,   // unicast
    TRANSPORT_KIND_OTHER_SUBNET = 0x03,  // unicast and broadcast
    TRANSPORT_KIND_MULTICAST = 0x04,
    TRANSPORT_KIND_USB = 0x10,
    TRANSPORT_KIND_SERIAL = 0x30,        // the true serial port
};

// The flags byte of the standard header that the device's last reply carried: bit 0
// processor K60, bit 1 K63/K64, bit 2 PTP hardware, bit 3 synchronisation input, bit 4
// K66, bit 5 K53, bit 6 K63, bit 7 K64; no processor bit means a Zilog processor.
using AnnounceFlags = uint8_t;
// The device flags of the announcement (payload bytes 3-6, big-endian, kept in host
// order). Bit 0: configuration requests need a password.
using DeviceFlagsWord = uint32_t;
constexpr DeviceFlagsWord DEVICE_FLAG_PASSWORD_REQUIRED = 0x00000001u;

// Reply ids the base object waits for: the two configuration sequences 0 and 1, the
// further sequences 2 and 3, and the announcement.
constexpr uint16_t CV_REPLY_SEQUENCE_0 = 256;
constexpr uint16_t CV_REPLY_SEQUENCE_1 = 257;
constexpr uint16_t CV_REPLY_SEQUENCE_2 = 258;
constexpr uint16_t CV_REPLY_SEQUENCE_3 = 259;
constexpr uint16_t CV_REPLY_ANNOUNCEMENT = 1;

// The announcement payload (reply 0x8001) holds at least this many bytes; a shorter one
// is not parsed.
constexpr size_t CV_ANNOUNCEMENT_LENGTH = 252;
// The network record that request 2 sends after its password field.
constexpr size_t CV_NETWORK_RECORD_LENGTH = 117;
// Characters of the device name (without the terminator).
constexpr size_t CV_DEVICE_NAME_LENGTH = 32;
// The first-platform password field: 11 characters and a terminating zero.
constexpr size_t CV_PASSWORD_FIELD_SIZE = 12;

// Results of SetPassword (16-bit status values).
constexpr int16_t CV_PASSWORD_OK = 0;
constexpr int16_t CV_PASSWORD_NONE = -2;      // asked without text: no password is held
constexpr int16_t CV_PASSWORD_TOO_LONG = -3;  // refused; the remembered password is unchanged

// Test seam: called right after every wipe of a secret held by a device object, with
// the wiped bytes still in place (`what` is "password" or "device key"). Set it only
// while no other thread uses device objects.
using CV_SecretWipeObserver = void (*)(const char* what, const void* bytes, size_t length);
extern CV_SecretWipeObserver CV_OnSecretWiped;

// Wipes `length` bytes at `bytes` and tells the observer.
void CV_WipeSecret(const char* what, void* bytes, size_t length);

// A fixed text field holding a secret: at most Size - 1 characters and a terminating
// zero, wiped when replaced or destroyed. Copies are wiped on their own.
template <size_t Size>
class CV_SecretText {
    static_assert(Size >= 1);

public:
    CV_SecretText() { bytes_.fill(0); }
    ~CV_SecretText() { Wipe(); }
    CV_SecretText(const CV_SecretText& other) : bytes_(other.bytes_) {}
    CV_SecretText& operator=(const CV_SecretText& other)
    {
        if (this != &other) {
            Wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }

    static constexpr size_t Capacity() { return Size - 1; }

    // Stores `text` (up to its first zero). False, and nothing changed, when it is
    // longer than Capacity().
    bool Assign(const char* text)
    {
        const size_t length = text ? ::strnlen(text, Size) : 0;
        if (length > Capacity())
            return false;
        Wipe();
        if (length)
            std::memcpy(bytes_.data(), text, length);
        return true;
    }
    void Wipe() { CV_WipeSecret("password", bytes_.data(), bytes_.size()); }

    bool Empty() const { return bytes_[0] == 0; }
    // The text without its terminator.
    std::string_view View() const { return std::string_view(bytes_.data(), ::strnlen(bytes_.data(), Size)); }
    const char* CStr() const { return bytes_.data(); }

    friend bool operator==(const CV_SecretText& a, const CV_SecretText& b) { return a.View() == b.View(); }

private:
    std::array<char, Size> bytes_;
};

// The key that opens a newer-platform device's encrypted payloads: 32 bytes and their
// length (0 while no key is set). Wiped when replaced or destroyed. Every device object
// carries one; only newer-platform devices ever get a key (CV_SetDeviceKey).
class CV_DeviceKeyStore {
public:
    CV_DeviceKeyStore() { key_.fill(0); }
    ~CV_DeviceKeyStore() { Clear(); }
    CV_DeviceKeyStore(const CV_DeviceKeyStore& other) : key_(other.key_), length_(other.length_) {}
    CV_DeviceKeyStore& operator=(const CV_DeviceKeyStore& other);

    void Set(const DeviceKey& key);
    void Clear();
    bool IsSet() const { return length_ == kDeviceKeySize; }
    uint32_t Length() const { return length_; }
    const DeviceKey& Bytes() const { return key_; }

    friend bool operator==(const CV_DeviceKeyStore& a, const CV_DeviceKeyStore& b)
    {
        return a.length_ == b.length_ && a.key_ == b.key_;
    }

private:
    DeviceKey key_;
    uint32_t length_ = 0;
};

// How long a reader on another thread waits for a listed object's `Mutex` (below).
inline constexpr uint32_t kDeviceMutexWaitMs = 1000;

class CNetAppliance {
public:
    CNetAppliance() = default;
    explicit CNetAppliance(uint32_t familyId) : FamilyId(familyId) {}
    // Closes the reply events, frees the waiter maps, wipes the password and the key.
    virtual ~CNetAppliance();
    CNetAppliance(const CNetAppliance&) = delete;
    CNetAppliance& operator=(const CNetAppliance&) = delete;

    // Objects made with new come from memory mapped in advance: a large site's first
    // Discover makes thousands of them on the reply thread while replies keep coming.
    static void* operator new(size_t bytes) { return corva::PrefaultedPool::Shared().Allocate(bytes); }
    static void operator delete(void* block, size_t bytes) noexcept
    {
        corva::PrefaultedPool::Shared().Free(block, bytes);
    }

    // ---- virtual operations; the family classes override some of them ----

    // Copies the identity and announcement fields, the interface, the transport and the
    // password; not the mutex, the waiter maps, the reply events, the last
    // acknowledgement or the device key.
    virtual void CopyFrom(const CNetAppliance& source);
    // Compares the fields CopyFrom copies (see the source for the order).
    virtual bool IsEqual(const CNetAppliance& other) const;
    virtual bool IsDifferent(const CNetAppliance& other) const;
    virtual bool IsTzk1000() const;
    virtual bool IsTarnholm() const;
    // A Kinetis processor: any of bits 0, 6, 7, 1, 4, 5.
    virtual bool HasAnyAnnounceFlag() const;
    virtual bool HasAnnounceFlag0() const;  // K60
    virtual bool HasAnnounceFlag6() const;  // K63
    virtual bool HasAnnounceFlag7() const;  // K64
    virtual bool HasAnnounceFlag4() const;  // K66
    virtual bool HasAnnounceFlag5() const;  // K53
    virtual bool HasAnnounceFlag1() const;  // K63/K64
    virtual bool HasPtp() const;            // bit 2
    virtual bool HasSyncInput() const;      // bit 3
    virtual bool RequiresPassword() const;  // device flags bit 0
    // The replies a discovery brings from this kind of device, the announcement (1) with
    // the records its burst may carry: here 256, 257, 258, 259 and 1. A discovery run
    // waits for them, and a discovery sent counts as asking for each (CV_NoteRequest).
    virtual std::span<const uint16_t> BurstReplyIds() const;
    // Arms the replies a discovery run waits for (BurstReplyIds).
    void ResetReplyEvents();
    // True when replies 256, 257 and 1 have arrived since they were last armed.
    virtual bool IsReady();
    // `mac`: 6 bytes (nothing happens for a null pointer).
    virtual void SetMacAddress(const uint8_t* mac);
    virtual const uint8_t* GetMacAddress() const;
    // "00:0A:0B:0C:0D:0E"
    virtual std::string GetMacAddressText() const;
    // Fills `record` with configuration sequence `sequence` behind `password`; the
    // number of bytes filled. The base has no sequences: 0.
    virtual size_t BuildConfigurationRecord(int sequence, corva::ByteSpan record, const char* password) const;
    virtual bool UsesSecondValidationKind() const;
    // Takes the standard header's MAC and the announcement fields of reply 0x8001.
    // False, and nothing changed, when the header or the payload is too short.
    virtual bool ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // The download protocol's announcement; the base has none: false.
    virtual bool ParseTarnholmAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // With a null text: CV_PASSWORD_OK when a password is held, CV_PASSWORD_NONE when
    // not. Otherwise stores the text (at most 11 characters) and answers CV_PASSWORD_OK;
    // a longer text is refused with CV_PASSWORD_TOO_LONG and changes nothing.
    virtual int16_t SetPassword(const char* text);
    virtual std::string GetPassword() const;

    // ---- non-virtual operations ----

    // Resets this object's own event for `replyId` and registers it as a waiter of that
    // id (the event and the queue are made only when first needed: arming a device
    // that never answers costs next to nothing). Returns 0. Arm before sending the
    // request whose reply is awaited.
    int ArmReplyEvent(uint16_t replyId);
    // ArmReplyEvent for every id of `replyIds` at once (one lock, one change notice).
    int ArmReplyEvents(std::span<const uint16_t> replyIds);
    // The short id as "0B:0C:0D:0E" (most significant byte first).
    std::string GetDeviceIdText() const;
    // Fills the 117-byte network record of request 2: name (first 32 characters), 64
    // bytes the settings do not name, address, netmask, gateway, primary and secondary DNS
    // (big-endian), the DHCP flag. It starts from the record the device last announced
    // (AnnouncedNetworkRecord) and puts in only the fields the object holds otherwise, so
    // that a write keeps every byte nobody changed as the device holds it: the 64 bytes,
    // and a name field's bytes after its end. False, and nothing written, when `record`
    // is shorter.
    bool BuildNetworkRecord(corva::ByteSpan record) const;
    // The reverse: the name, the addresses and the DHCP flag of a 117-byte network record
    // (BuildNetworkRecord's layout), and the record itself as the one the device announced.
    // Nothing changes when `record` is shorter.
    void TakeNetworkRecord(corva::ConstByteSpan record);

    // MAC bytes 2-5 as one big-endian number.
    static uint32_t ShortIdOf(const uint8_t* mac);

    // Counts the changes a watcher of the object must see: a packet processed for it, an
    // event armed, its transport reset. Whoever changes the object bumps it afterwards
    // (MarkChanged); a watcher reads it before it copies the object, so a change never
    // goes unseen.
    std::atomic<uint32_t> ChangeCount{0};
    void MarkChanged();

    // ---- fields ----

    // Guards every field below while the reply thread stores a reply or a reader copies
    // fields out. Re-entrant: code running under it (the dispatcher, a sender called
    // from it) may take it again.
    mutable corva::RecursiveTimedMutex Mutex;

    uint32_t ShortId = 0;            // MAC bytes 2-5; the ID the log lines show
    corva::MacAddress MacAddress{};  // wire order; the key of the device list
    // Callers waiting for a reply, by reply id, and for an acknowledgement (reply 0x8007),
    // by the status code it carries.
    ReplyWaiterMap ReplyWaiters{&ReplyEvents, [this](uint64_t sequence) { SettleAnsweredBefore(sequence); }};
    ReplyWaiterMap AckWaiters;
    // Every acknowledgement, whatever its code, in the order they come: a write notes the
    // one it asks for here (CV_NoteRequest), so a wait counts only the answer to its own.
    ReplyWaiterQueue Acknowledgements;
    // The reply side of an acknowledgement carrying `code`: its code's waiters first, then
    // the count, so that whoever learns from the count that its answer came finds what
    // the answer said already told.
    void SignalAcknowledgement(uint16_t code);
    // The place of a request about to be noted among every request sent to the device
    // (from 1). A device answers in order: once the answer to one request has come, what
    // it owed to every request sent before is answered or lost, on every queue
    // (SettleAnsweredBefore, run on the reply side).
    uint64_t NextRequestSequence() { return ++requestSequence_; }
    uint64_t LastRequestSequence() const { return requestSequence_.load(); }
    void SettleAnsweredBefore(uint64_t sequence);
    // This object's own event per reply id (ArmReplyEvent, IsReady).
    ReplyEventHashMap ReplyEvents;
private:
    std::atomic<uint64_t> requestSequence_{0};

public:
    // The interface on which the device was last heard. Not owned: interface records live
    // until the library's clean-up, which empties the device list first.
    CNetInterface* Interface = nullptr;
    uint16_t LastAckCode = 0;                  // reply 0x8007: the status code
    std::array<uint8_t, 256> LastAckBody{};    // and the body after it
    uint32_t FamilyId = 0;
    std::string FamilyGroupName;
    uint32_t DeviceId = 0;
    std::string DeviceName;                    // at most 32 characters
    std::string ModelName;
    std::string ModelDescription;
    AnnounceFlags AnnounceFlagsByte = 0;
    std::array<uint8_t, 3> FirmwareVersion{};  // major, minor, patch
    uint8_t NewerPlatformFlag = 0;             // 1 once heard through the newer-platform header
    DeviceFlagsWord DeviceFlags = 0;
    TransportKind Transport = TRANSPORT_KIND_NONE;
    // IPv4 settings of the announcement, as dotted-form numbers (192.0.2.1 is 0xC0000201).
    uint32_t IpAddress = 0;
    uint32_t Netmask = 0;
    uint32_t PrimaryDns = 0;
    uint32_t SecondaryDns = 0;
    uint32_t Gateway = 0;
    uint8_t DhcpEnabled = 0;
    // The low 64 bits of the device's IPv6 link-local address; nothing fills it yet.
    std::array<uint32_t, 2> Ipv6InterfaceId{};
    // The network record as the device last announced it (announcement bytes 135-251, the
    // layout of request 2), all zero until then: what BuildNetworkRecord writes back where
    // no field was changed. Copied with the fields, not compared: they say the same.
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> AnnouncedNetworkRecord{};
    // The newer platform's payload key (CV_SetDeviceKey); empty on first-platform devices.
    CV_DeviceKeyStore KeyStore;

protected:
    // True when `header` and `payload` are long enough for the announcement fields;
    // otherwise logs "%s - announcement too short ..." with `caller` and answers false.
    static bool AnnouncementFits(corva::ConstByteSpan header, corva::ConstByteSpan payload, const char* caller);
    // Takes the network settings of an announcement payload that fits: the name, the
    // addresses, the DHCP flag and the record they come in (AnnouncedNetworkRecord).
    void TakeAnnouncedNetwork(corva::ConstByteSpan payload);

private:
    CV_SecretText<CV_PASSWORD_FIELD_SIZE> password_;
};

// Watching the device objects for changes without walking them: the first
// CNetAppliance::MarkChanged after CV_TakeDeviceChanges calls the notifier, from the
// changing thread (usually the reply thread), once; later changes only add to the
// pending batch until it is taken. The notifier must return at once (it posts a call
// to its own thread). Setting none stops the calls; a running call ends before this
// returns.
void CV_SetDeviceChangeNotifier(std::function<void()> notifier);
// True when any object changed since the last call; starts a new batch.
bool CV_TakeDeviceChanges();
// How many changes the objects have had, all together: a watcher that has seen every
// object's change count after reading this has nothing new to look at while it stays.
uint64_t CV_DeviceChangeGeneration();
