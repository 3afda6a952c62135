// The device object of the master clocks and their accessories (families 64, 128, 256,
// 512, 1024, 2048-2063, 2065-2071), and the base of the newer platform's object.
//
// Besides the identity of CNetAppliance it holds every configuration section and status
// record these devices report, the three schedule-event lists and the relay schedules.
// Sections and records are kept exactly as the device sends them: multi-byte fields stay
// in the order they arrived in (little-endian on these devices) and requests send them
// back unchanged. The only fields converted on arrival are the two 32-bit fields of
// `QV_UPH` at 2 and 54 (big-endian on the wire, host order here). A record of more than a
// few bytes takes its memory only once it comes (corva::DeviceRecord): a large site's
// objects hold the records their discovery brought, not room for every one.
//
// Writers: the reply thread stores replies through the Store... functions below, each of
// which checks the payload's length first (a short reply is logged and dropped, nobody is
// woken) and works under `Mutex`. Readers take `Mutex` before copying fields out.
//
// The relay schedules and the per-relay waiters are guarded by `ScheduleMutex` as well
// (waits of 1000 ms); the lock order is `Mutex`, then `ScheduleMutex`.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "corvalink/bytefields.h"
#include "corvalink/devicerecord.h"
#include "corvalink/netappliance.h"
#include "corvalink/platform/event.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/relayrecords.h"
#include "corvalink/replywaiters.h"
#include "corvalink/schedevents.h"

// Results of the Store... functions.
enum TzkStoreResult : int {
    TZK_STORE_OK = 0,              // stored, waiters woken
    TZK_STORE_SIGNAL_ONLY = 1,     // nothing to store (status flag not 1), waiters woken
    TZK_STORE_TOO_SHORT = -1,      // shorter than the bytes it stores: logged, dropped, nobody woken
    TZK_STORE_NOT_HANDLED = -2,    // not a record of this class, or a section number out of range
    TZK_STORE_NO_MUTEX = -3,       // the object's mutex could not be had: logged, dropped
    TZK_STORE_REFUSED = -4,        // a relay schedule with a wrong CRC or relay number: logged
};

// The family-id bit of the current family-id scheme.
inline constexpr uint32_t kFamilyIdScheme = 0x800;

// The relay schedules: relay number -> the relay's record.
using RelayScheduleMap = std::map<uint8_t, IXARelayRecord>;

class CTzk1000NetAppliance : public CNetAppliance {
public:
    // ---- sizes of the sections and records ----
    static constexpr size_t kRecord8010Size = 12;      // 0x8010 payload 5-16
    static constexpr size_t kCfg0Size = 438;
    static constexpr size_t kCfg1Size = 218;
    static constexpr size_t kCfg2Size = 389;
    static constexpr size_t kCfg3Size = 192;
    static constexpr size_t kAlpha12Size = 379;
    static constexpr size_t kTcReadSize = 134;
    static constexpr size_t kPpoCfgSize = 52;          // 0x800F payload 12-63
    static constexpr size_t kTcGenSize = 140;
    static constexpr size_t kAuthKeysSize = 584;       // the long form fills it
    static constexpr size_t kAuthKeysShortSize = 314;
    static constexpr size_t kAuthServerSize = 26;
    static constexpr size_t kAuthClientSize = 32;
    static constexpr size_t kSnmpSize = 79;            // 0x8012 payload 12-90
    static constexpr size_t kMiscCfgSize = 174;        // both parts joined: 0-29 and 30-173
    static constexpr size_t kMiscCfgFirstPartSize = 30;
    static constexpr size_t kRecord8016Size = 26;
    static constexpr size_t kPtp2059Size = 23;
    static constexpr size_t kIgmpCfgSize = 65;         // 0x803A payload 12-76
    static constexpr size_t kUbloxSize = 145;
    static constexpr size_t kRecord8035Size = 470;
    static constexpr size_t kTextTableSize = 514;
    static constexpr size_t kEventScheduleHeaderSize = 14;
    static constexpr size_t kLegacyRelayEntrySize = 45;  // 0x8018 payload 12-55 into bytes 0-43
    static constexpr size_t kRecord803ESize = 14;
    static constexpr size_t kRecord8043ShortSize = 39;
    static constexpr size_t kRecord8043LongSize = 49;
    static constexpr size_t kQvOjnUphMasterSize = 100;
    static constexpr size_t kQvUphSize = 70;
    static constexpr size_t kRecord80BASize = 426;
    static constexpr size_t kRefPrioritySize = 23;
    static constexpr size_t kRelayFeaturesSize = 5;    // 0x80BE payload 1-5
    static constexpr size_t kRelayStatusSize = 68;
    static constexpr size_t kRelayConfigSize = 4;
    static constexpr size_t kRecord80BBSize = 28;
    // The status record (0x8005 payload 11-869) is numbered as the reply's payload, as
    // every reader numbers its fields: bytes 0-10 of the array are never written.
    static constexpr size_t kStatusRecordFirst = 11;
    static constexpr size_t kStatusRecordArraySize = 870;
    static constexpr size_t kRecord803CSize = 451;
    static constexpr size_t kEarlyStatusBlockSize = 93;  // early 0x8005 payload 17-109
    static constexpr size_t kRecord802CSize = 55;
    static constexpr size_t kGnssStatusSize = 455;
    static constexpr size_t kPtpStatusSize = 118;
    static constexpr size_t kRecord8047Size = 83;
    static constexpr size_t kModuleRequestSize = 11;
    static constexpr size_t kEchoRecordSize = 268;
    static constexpr size_t kRecord8041Size = 45;
    static constexpr size_t kRecord8044Size = 8;
    static constexpr size_t kRecord80BCSize = 7;
    static constexpr size_t kRecord80A7Size = 3;

    // ---- reply ids (waiter keys) ----
    static constexpr uint16_t kKeyStatus = 5;
    static constexpr uint16_t kKeyTcGen = 11;
    static constexpr uint16_t kKeyTcRead = 12;
    static constexpr uint16_t kKeyPpoCfg = 15;
    static constexpr uint16_t kKeyRecord8010 = 16;
    static constexpr uint16_t kKeyAlpha12 = 17;
    static constexpr uint16_t kKeySnmp = 18;
    static constexpr uint16_t kKeyMiscCfg = 21;
    static constexpr uint16_t kKeyRecord8016 = 22;
    static constexpr uint16_t kKeyLegacyRelay = 24;
    static constexpr uint16_t kKeyRecord802C = 44;
    static constexpr uint16_t kKeyGnssStatus = 47;
    static constexpr uint16_t kKeyUblox = 48;
    static constexpr uint16_t kKeyAuthServer = 51;
    static constexpr uint16_t kKeyAuthClient = 52;
    static constexpr uint16_t kKeyRecord8035 = 53;
    static constexpr uint16_t kKeyAuthKeys = 55;
    static constexpr uint16_t kKeyTextTable = 56;
    static constexpr uint16_t kKeyIgmpCfg = 58;
    static constexpr uint16_t kKeyRecord803E = 62;
    static constexpr uint16_t kKeyRecord8041 = 65;
    static constexpr uint16_t kKeyRecord8043 = 67;
    static constexpr uint16_t kKeyRecord8044 = 68;
    static constexpr uint16_t kKeyRecord8047 = 71;
    static constexpr uint16_t kKeyPtpStatus = 73;
    static constexpr uint16_t kKeyPtp2059 = 74;
    static constexpr uint16_t kKeyEcho = 76;
    static constexpr uint16_t kKeyPtpProfile = 101;   // 0x8064 wakes 101, then 74
    static constexpr uint16_t kKeyEventScheduleHeader = 110;
    static constexpr uint16_t kKeyRefPriority = 123;
    static constexpr uint16_t kKeyRecord80A7 = 167;
    static constexpr uint16_t kKeyQvOjnUphMaster = 180;
    static constexpr uint16_t kKeyQvUph = 181;
    static constexpr uint16_t kKeyRecord80BA = 186;
    static constexpr uint16_t kKeyRecord80BB = 187;
    static constexpr uint16_t kKeyRecord80BC = 188;
    static constexpr uint16_t kKeyRelayFeatures = 190;
    static constexpr uint16_t kKeyRelaySchedules = 191;
    static constexpr uint16_t kKeyRelayStatus = 193;
    static constexpr uint16_t kKeyRelayConfig = 195;
    static constexpr uint16_t kKeySection0 = 256;     // + section number
    static constexpr uint16_t kKeyDownloadAnnounce = 261;
    // What a master clock's discovery burst brings (BurstReplyIds).
    static constexpr uint16_t kMasterBurstIds[] = {
        kKeySection0, uint16_t(kKeySection0 + 1), uint16_t(kKeySection0 + 2), uint16_t(kKeySection0 + 3),
        1 /* the announcement */, kKeyDownloadAnnounce, kKeyAuthKeys, kKeyAuthServer, kKeyAuthClient, kKeyTcRead,
        kKeyTcGen, kKeyRecord8010, kKeySnmp, kKeyMiscCfg, kKeyAlpha12, kKeyPpoCfg, kKeyUblox, kKeyQvOjnUphMaster,
        kKeyQvUph, kKeyRefPriority, kKeyRecord80BB, kKeyPtp2059, kKeyIgmpCfg};

    // Schedule-upload requests.
    static constexpr uint16_t kCmdSetEventBlock = 112;
    static constexpr uint16_t kCmdCloseEventBlocks = 113;
    static constexpr uint16_t kCmdCommitSchedule = 114;
    static constexpr size_t kEventBlockPayloadSize = 12 + ScheduleEventRecord::kSize;  // 459
    static constexpr size_t kScheduleClosePayloadSize = 16;

    // `familyId` without a row in the family table becomes 0, "Unknown family". Every
    // record starts zeroed.
    explicit CTzk1000NetAppliance(uint32_t familyId);
    // Deletes the events of the three lists, frees the relay schedules and their waiters.
    ~CTzk1000NetAppliance() override;

    // ---- virtual operations ----
    bool IsTzk1000() const override;
    // 256, 257, 258, 259, 1, 261, 55, 51, 52, 12, 11, 16, 18, 21, 17, 15, 48, 180,
    // 181, 123, 187, 74, 58.
    std::span<const uint16_t> BurstReplyIds() const override;
    // Replies 256, 257 and 1 have arrived since they were armed.
    bool IsReady() override;
    // Family and device id from the standard header (big-endian at 12 and 16; not on the
    // newer platform), the model texts of the family's table, then the base fields.
    // False, and nothing changed, when header or payload is too short.
    bool ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload) override;
    // The download announcement: `header` is the 52-byte programming header the device
    // sent, `payload` the message after it. Builds a standard header and an announcement
    // payload from them and parses those. False, and nothing changed, when too short.
    bool ParseTarnholmAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload) override;

    // Copy and comparison of the configuration (the newer platform extends them).
    // CopyConfiguration takes the source's locks while it copies; it copies no status
    // record, no event list and no download state, and ends with CopyFrom. False (and
    // logged) when the source's mutex could not be had; this object is then unchanged.
    virtual bool CopyConfiguration(const CTzk1000NetAppliance& source);
    // Every configuration section, the relay schedules and IsEqual; false at the first
    // difference (and when either object's mutex could not be had).
    virtual bool IsConfigurationEqual(const CTzk1000NetAppliance& other) const;
    virtual bool IsConfigurationDifferent(const CTzk1000NetAppliance& other) const;

    // ---- section tests: true when the named part of the two objects is equal ----
    // Firmware gates use the firmware of the object the member is called on.
    bool IsIxaConfigEqual(const CTzk1000NetAppliance& other) const;
    bool IsRelayScheduleEqual(const CTzk1000NetAppliance& other) const;
    bool IsCfg0Equal(const CTzk1000NetAppliance& other) const;
    bool IsCfg1Equal(const CTzk1000NetAppliance& other) const;
    bool IsAuthKeysEqual(const CTzk1000NetAppliance& other) const;
    bool IsTcReadEqual(const CTzk1000NetAppliance& other) const;
    bool IsTcGenEqual(const CTzk1000NetAppliance& other) const;
    bool IsMiscCfgEqual(const CTzk1000NetAppliance& other) const;
    bool Is12alphaEqual(const CTzk1000NetAppliance& other) const;
    bool IsQvOjnUphMasterEqual(const CTzk1000NetAppliance& other) const;
    bool IsSnmpEqual(const CTzk1000NetAppliance& other) const;
    bool IsRefPriorityEqual(const CTzk1000NetAppliance& other) const;

    // ---- stores (reply thread; each takes `Mutex` itself, 1000 ms) ----
    // `payload` is the reply's payload after the 44-byte header, or for an encrypted reply
    // of the newer platform its plaintext (same byte positions). Results: TzkStoreResult.

    // Any reply code of the master-clock records (0x800B ... 0x80C3, 0x8005, 0x806E,
    // 0x806F, 0x80BF), routed to its store: stores the payload bytes the record keeps and
    // wakes its key(s). TZK_STORE_NOT_HANDLED for any other code. Guard-word checks of
    // encrypted replies are the caller's.
    int StoreReply(uint16_t replyCode, corva::ConstByteSpan payload);
    // True for the codes StoreReply handles.
    static bool IsMasterClockReply(uint16_t replyCode);

    // 0x800D: section number at byte 12 (0-3 only), the section from byte 13; section 1
    // also sets the serial number; wakes 256 + section.
    int StoreConfigurationSection(corva::ConstByteSpan payload);
    // `record` starts with the section's first byte (134, 79 or 145 bytes are kept);
    // wake 12, 18 or 48.
    int StoreTcReadSection(corva::ConstByteSpan record);
    int StoreSnmpSection(corva::ConstByteSpan record);
    int StoreUbloxSection(corva::ConstByteSpan record);
    // 0x8005: chooses the early layout for families 64 and 128 below firmware 1.5.0 (not
    // newer platform). Byte 0 = 1: the record is stored; otherwise only key 5 is woken.
    int StoreStatus(corva::ConstByteSpan payload);
    int StoreEarlyStatus(corva::ConstByteSpan payload);
    bool UsesEarlyStatusLayout() const;
    // 0x8032 / 0x8037: the long form (584 bytes) when the family id has bit 0x800 and the
    // device is newer platform or runs 4.3.1 or later; else the short form (314 bytes);
    // the whole block is cleared first. Wakes 55.
    int StoreAuthKeys(corva::ConstByteSpan payload);
    bool UsesLongAuthKeys() const;
    // 0x806F: one schedule event appended to the list of its type (1, 2, 3). Wakes nobody.
    int StoreScheduleEvent(corva::ConstByteSpan payload);

    // ---- relay schedules ----
    // 0x80BF: the 82-byte payload of one relay. A record whose CRC does not match, or
    // whose relay number is not below the relay count the controller reported, is
    // refused (logged, not stored, the relay's waiters not woken). Reply id 191 is woken
    // for every complete payload.
    int StoreRelaySchedule(corva::ConstByteSpan payload);
    // Registers `event` (the waiter keeps its own handle) for `relay`'s schedule reply.
    // 0; -1 the schedule mutex was not had within 1000 ms; -3 the waiter could not be added.
    int AddRelayScheduleWaiter(const corva::Event& event, unsigned relay);
    // Active entries of the relay's stored record (see ::CountRelayEvents); 0 for a relay
    // without a record; -1 for an unknown event type or when the schedule mutex was not had.
    int CountRelayEvents(unsigned relay) const;
    // A copy of the relay's record: false when there is none (or the mutex was not had).
    bool GetRelayRecord(unsigned relay, IXARelayRecord& out) const;
    // Replaces (or adds) the relay's record: the schedule editor's working copy. False
    // when the mutex was not had.
    bool SetRelayRecord(uint8_t relay, const IXARelayRecord& record);
    // Adds a zeroed record (byte 0 = relay) for a relay that has none. False when the
    // mutex was not had.
    bool EnsureRelayRecord(uint8_t relay);
    // A copy of the whole map (empty when the mutex was not had).
    RelayScheduleMap RelaySchedulesSnapshot() const;
    // From the relay-controller features (16-bit, least significant byte first).
    unsigned RelayCount() const;
    unsigned EventsPerRelay() const;

    // ---- schedule-event upload ----
    // Sends every event of `list` as request 112 (password field, then its record), 100 ms
    // apart, then after another 100 ms request 113 with the event type. Nothing for an
    // empty list. `password12`: the 12-byte password field (nullptr: zeros). Blocks the
    // calling thread about (n + 1) x 100 ms: call it from a worker, not the UI thread.
    // `goOn`, when given, is asked after each request (with its code) whether the upload
    // goes on (the caller stops at a refused password, or at a device that does not
    // answer); false when it stopped the upload, or answered false after the last request.
    using UploadGoOn = std::function<bool(uint16_t sent)>;
    bool SendScheduleEvents(EventList& list, const uint8_t* password12, uint8_t eventType,
                            const UploadGoOn& goOn = {});
    // Request 114 once (same payload as 113): used when the edited schedule is empty.
    // `goOn` as above, asked after it.
    bool CommitSchedule(const uint8_t* password12, uint8_t eventType, const UploadGoOn& goOn = {});

    // ---- other accessors ----
    // The GNSS receiver type of the last status reply (status record byte 188; 10 = u-blox).
    uint8_t GnssReceiverType() const;
    // Firmware version at least major.minor.patch (the announced version only).
    bool FirmwareAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const;

    // ---- fields (under `Mutex`) ----

    std::array<uint8_t, 3> BootLoaderVersion{};  // major, minor, patch
    // Guards the relay schedules and their waiters; lock order Mutex, then this.
    mutable corva::TimedMutex ScheduleMutex;
    // Callers waiting for one relay's schedule, by relay number (under ScheduleMutex).
    ReplyWaiterMap RelayScheduleWaiters;
    uint32_t SerialNumber = 0;

    std::array<uint8_t, kRecord8010Size> Record8010{};
    corva::DeviceRecord<kCfg0Size> Cfg0;
    corva::DeviceRecord<kCfg1Size> Cfg1;
    corva::DeviceRecord<kCfg2Size> Cfg2;
    corva::DeviceRecord<kCfg3Size> Cfg3;
    corva::DeviceRecord<kAlpha12Size> Alpha12;  // `12ALPHA`
    corva::DeviceRecord<kTcReadSize> TcRead;
    corva::DeviceRecord<kPpoCfgSize> PpoCfg;
    corva::DeviceRecord<kTcGenSize> TcGen;  // generator entries at 12 and 76
    corva::DeviceRecord<kAuthKeysSize> AuthKeys;
    corva::DeviceRecord<kAuthServerSize> AuthServer;
    corva::DeviceRecord<kAuthClientSize> AuthClient;
    corva::DeviceRecord<kSnmpSize> Snmp;
    uint8_t PtpOptionByte = 0;                       // set by the PTP dialogs, sent with request 45
    corva::DeviceRecord<kMiscCfgSize> MiscCfg;  // 0x8015 payload 0-173
    corva::DeviceRecord<kRecord8016Size> Record8016;
    corva::DeviceRecord<kPtp2059Size> Ptp2059;
    corva::DeviceRecord<kIgmpCfgSize> IgmpCfg;
    corva::DeviceRecord<kUbloxSize> Ublox;
    corva::DeviceRecord<kRecord8035Size> Record8035;  // status
    corva::DeviceRecord<kTextTableSize> TextTable;
    std::array<uint8_t, kEventScheduleHeaderSize> EventScheduleHeader{};
    corva::DeviceRecord<kLegacyRelayEntrySize> LegacyRelayEntry;
    std::array<uint8_t, kRecord803ESize> Record803E{};
    corva::DeviceRecord<kRecord8043ShortSize> Record8043Short;
    corva::DeviceRecord<kRecord8043LongSize> Record8043Long;  // status
    corva::DeviceRecord<kQvOjnUphMasterSize> QvOjnUphMaster;
    corva::DeviceRecord<kQvUphSize> QvUph;  // fields at 2 and 54 in host order
    corva::DeviceRecord<kRecord80BASize> Record80BA;  // status

    // The schedule events read from the device (under Mutex).
    EventList BrightnessEvents;
    EventList ColorEvents;
    EventList RelayEvents;

    corva::DeviceRecord<kRefPrioritySize> RefPriority;
    // Byte 0 kept, 1-2 relay count, 3-4 events per relay (least significant byte first).
    std::array<uint8_t, kRelayFeaturesSize> RelayFeatures{};
    corva::DeviceRecord<kRelayStatusSize> RelayStatus;  // status
    std::array<uint8_t, kRelayConfigSize> RelayConfig{};
    corva::DeviceRecord<kRecord80BBSize> Record80BB;  // status
    corva::DeviceRecord<kStatusRecordArraySize> StatusRecord;  // status, see above
    corva::DeviceRecord<kRecord803CSize> Record803C;  // status
    corva::DeviceRecord<kEarlyStatusBlockSize> EarlyStatusBlock;
    corva::DeviceRecord<kRecord802CSize> Record802C;  // status
    corva::DeviceRecord<kGnssStatusSize> GnssStatus;  // status
    corva::DeviceRecord<kPtpStatusSize> PtpStatus;  // status
    corva::DeviceRecord<kRecord8047Size> Record8047;  // status

    // Download state (the download protocol; not copied, not compared).
    std::atomic<uint8_t> ProgrammingActive{0};  // set and cleared by the update program
    std::array<uint8_t, kModuleRequestSize> ModuleRequest{};
    uint16_t DownloadAnnouncePort = 0;
    uint16_t DownloadReplyPort = 0;
    uint8_t MacInvalid = 0;
    uint8_t SerialInvalid = 0;
    uint8_t FrameworkFlag = 0;
    uint32_t RequestedBlockNumber = 0;
    uint8_t ZilogBootLoader = 0;

    corva::DeviceRecord<kEchoRecordSize> EchoRecord;  // status
    corva::DeviceRecord<kRecord8041Size> Record8041;
    std::array<uint8_t, kRecord8044Size> Record8044{};
    std::array<uint8_t, kRecord80BCSize> Record80BC{};           // status
    std::array<uint8_t, kRecord80A7Size> Record80A7{};           // status

    // Set only by the root configuration dialog when the classic PTP dialog edited the
    // 2059 profile; 0 in a fresh copy, neither copied nor compared.
    uint8_t Profile2059Edited = 0;

protected:
    // Stores `n` bytes of `payload` from `from` into `dest` and wakes `key` (and `key2`
    // when non-zero), under Mutex. Length-checked.
    int StoreBytes(const char* what, corva::ConstByteSpan payload, size_t from, uint8_t* dest, size_t n,
                   uint16_t key, uint16_t key2 = 0);
    // Wakes the reply waiters of `key`.
    void SignalKey(uint16_t key);
    // True, after logging the short reply, when `payload` is shorter than `needed`.
    static bool ReplyTooShort(const char* what, corva::ConstByteSpan payload, size_t needed);

private:
    // Guarded by ScheduleMutex.
    RelayScheduleMap relaySchedules_;
};
