// Device objects of the network-time display devices: NTP digital clocks and displays
// (CNtpDigClock, families 1 and 8) and NTP servers (CNtpServer, family 4).
//
// These devices exchange their configuration as numbered sequences of one request code:
// request 3 writes a sequence, reply 0x8003 reports one (payload byte 0 is the sequence
// number, the sequence follows from byte 1). Unlike the master clocks' sections, the
// objects convert every multi-byte field: numbers travel big-endian and are held in
// host order. Host order here means little-endian, the order of every platform the
// programs run on and of the master-clock records, so readers use corva::le16/le32.
//
// Each sequence is held in the layout in which it arrives: payload byte k is sequence
// byte k - 1. One table of converted fields per sequence serves both directions (reply
// to object, object to request), so a stored sequence built back into a request carries
// the bytes the device sent. Bytes a reply carries but the object does not keep stay
// zero, and go out as zero.
//
// Locking: the store functions run on the reply thread and take the object's Mutex
// themselves (1000 ms; it is re-entrant, so the dispatcher may hold it already); a store
// that cannot have it logs and drops the reply. Readers take the same mutex. Working
// copies belong to the dialog that made them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvalink/bytefields.h"
#include "corvalink/netappliance.h"

// Reply ids (waiter keys) of these objects: the status (reply 0x8005) and sequence n of
// reply 0x8003 (256 + n).
constexpr uint16_t CV_REPLY_NTP_STATUS = 5;
constexpr uint16_t CV_REPLY_NTP_SEQUENCE_BASE = 256;

// Request 3 (configuration sequence): the 12-byte password field, the sequence number,
// then the sequence; the rest of the record is zero.
constexpr size_t CV_NTP_CONFIG_RECORD_LENGTH = 397;
constexpr size_t CV_NTP_RECORD_PASSWORD_LENGTH = 12;
constexpr size_t CV_NTP_RECORD_SEQUENCE_BYTE = 12;
constexpr size_t CV_NTP_RECORD_DATA = 13;

// One multi-byte field of a record that travels big-endian: its offset in the record as
// the object holds it and its width in bytes (2 or 4).
struct NtpField {
    uint16_t offset;
    uint8_t width;
};

// How one record travels: its size in the object, where it starts in the reply
// payload, the fields converted, and the record bytes the reply carries but the object
// does not keep.
struct NtpRecordLayout {
    size_t size;
    size_t payloadStart;
    std::span<const NtpField> converted;
    std::span<const uint16_t> notKept;
};

// Copies `layout.size` bytes from `payload` (from layout.payloadStart) into `record`,
// clears the bytes not kept and converts the listed fields to host order. False, and
// `record` unchanged, when the payload is too short or `record` is smaller than the
// layout.
bool NtpStoreRecord(const NtpRecordLayout& layout, corva::ConstByteSpan payload, corva::ByteSpan record);
// The reverse: writes `record` into `out` (from `outStart`) with the listed fields in
// network order and the bytes not kept as zero. False, and `out` unchanged, when `out`
// or `record` is too small.
bool NtpWriteRecord(const NtpRecordLayout& layout, corva::ConstByteSpan record, corva::ByteSpan out, size_t outStart);

// ---------------------------------------------------------------------------------

// NTP digital clocks and displays (families 1 and 8).
class CNtpDigClock : public CNetAppliance {
public:
    static constexpr size_t kStatusAreaSize = 160;
    static constexpr size_t kStatusSize = 49;  // payload 0-48 of reply 0x8005
    static constexpr int kSequenceCount = 4;
    static constexpr size_t kSequence0Size = 174;  // RABNTPCLK-CFG_0
    static constexpr size_t kSequence1Size = 21;   // RABNTPCLK-CFG_1
    static constexpr size_t kSequence2Size = 11;   // RABNTPCLK-CFG_2
    static constexpr size_t kSequence3Size = 32;   // RABNTPCLK-CFG_3

    // Keeps `familyId`; "NTP Clocks" for families 1 and 8, "* UNKNOWN *" otherwise.
    explicit CNtpDigClock(uint32_t familyId);
    ~CNtpDigClock() override;

    // Refuses (false, nothing changed) an announcement whose header names another
    // family, or that is too short; otherwise takes the device id from the header,
    // the model description from the NTP clock table, and the base fields.
    bool ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload) override;
    // Request 3: password field, sequence number, the sequence in network order. The
    // whole of `record` is cleared first. Returns the number of meaningful bytes
    // (13 + the sequence's size; 13 for a number without a sequence), or 0, with
    // nothing written, when `record` cannot hold them.
    size_t BuildConfigurationRecord(int sequence, corva::ByteSpan record, const char* password) const override;

    // Reply 0x8003: stores the sequence named by payload byte 0 and signals 256 + its
    // number. A number above 3, or a payload too short for its sequence, is logged and
    // dropped: nothing stored, nothing signalled.
    bool StoreConfigurationSection(corva::ConstByteSpan payload);
    // Reply 0x8005: payload 0-48 into the status area; signals 5. A shorter payload is
    // logged and dropped.
    bool StoreStatus(corva::ConstByteSpan payload);

    // Copies the sequences (not the status), then CopyFrom.
    void CopyConfiguration(const CNtpDigClock& source);
    // Every sequence byte for byte, then IsEqual.
    bool IsConfigurationEqual(const CNtpDigClock& other) const;
    bool IsConfigurationDifferent(const CNtpDigClock& other) const { return !IsConfigurationEqual(other); }

    // Sequence `n` (0-3) as held; empty for another number.
    corva::ByteSpan Sequence(int n);
    corva::ConstByteSpan Sequence(int n) const;
    // How sequence `n` travels; nullptr for another number.
    static const NtpRecordLayout* SequenceLayout(int n);
    static const NtpRecordLayout& StatusLayout();

    std::array<uint8_t, kStatusAreaSize> Status{};
    std::array<uint8_t, kSequence0Size> Sequence0{};
    std::array<uint8_t, kSequence1Size> Sequence1{};
    std::array<uint8_t, kSequence2Size> Sequence2{};
    std::array<uint8_t, kSequence3Size> Sequence3{};
};

// NTP servers (family 4).
class CNtpServer : public CNetAppliance {
public:
    static constexpr size_t kStatusAreaSize = 247;
    static constexpr size_t kStatusSize = 183;  // payload 0-182 of reply 0x8005
    static constexpr int kSequenceCount = 3;
    static constexpr size_t kSequence0Size = 8;   // RABNTPSERV-CFG_0
    static constexpr size_t kSequence1Size = 13;  // RABNTPSRV-CFG_1
    static constexpr size_t kSequence2Size = 32;  // RABNTPSRV-CFG_2

    // Family 4 is kept with "NTP Server"; any other becomes 0 with "Unknown family".
    explicit CNtpServer(uint32_t familyId);
    ~CNtpServer() override;

    // As CNtpDigClock::ParseAnnouncement, with the NTP server model table.
    bool ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload) override;
    // As CNtpDigClock::BuildConfigurationRecord; sequences 0-2.
    size_t BuildConfigurationRecord(int sequence, corva::ByteSpan record, const char* password) const override;

    // Reply 0x8003: sequences 0-2, signalling 256 + the number; a number above 2, or a
    // payload too short, is logged and dropped.
    bool StoreConfigurationSection(corva::ConstByteSpan payload);
    // Reply 0x8005: payload 0-182 into the status area; signals 5.
    bool StoreStatus(corva::ConstByteSpan payload);

    void CopyConfiguration(const CNtpServer& source);
    bool IsConfigurationEqual(const CNtpServer& other) const;
    bool IsConfigurationDifferent(const CNtpServer& other) const { return !IsConfigurationEqual(other); }

    corva::ByteSpan Sequence(int n);
    corva::ConstByteSpan Sequence(int n) const;
    static const NtpRecordLayout* SequenceLayout(int n);
    static const NtpRecordLayout& StatusLayout();

    std::array<uint8_t, kStatusAreaSize> Status{};
    std::array<uint8_t, kSequence0Size> Sequence0{};
    std::array<uint8_t, kSequence1Size> Sequence1{};
    std::array<uint8_t, kSequence2Size> Sequence2{};
};
