// Relay schedule records of a relay controller, the payload that carries one of them with
// its CRC-16 (request 192 and reply 0x80BF), and the CRC-16 shared with the relay-schedule
// editor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "corvalink/bytefields.h"

// --- CRC-16/CCITT-FALSE: polynomial 0x1021, MSB first, register 0xFFFF, no final XOR ---

namespace relayrecords_detail {
constexpr std::array<uint16_t, 256> BuildCrc16Table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t reg = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
        table[i] = reg;
    }
    return table;
}
}  // namespace relayrecords_detail

// Entry i is the register after processing the byte value i from a register of 0. The table
// is fixed at compile time, so it is always built: CRC16_BuildTable does nothing and
// CRC16_TableBuilt is always true. Both remain for callers that follow the build-on-first-use
// pattern before using the table directly.
inline constexpr std::array<uint16_t, 256> CRC16_Table = relayrecords_detail::BuildCrc16Table();
inline constexpr bool CRC16_TableBuilt = true;
inline void CRC16_BuildTable() {}

inline constexpr uint16_t kCrc16Init = 0xFFFF;

// One step: register = (register << 8) XOR table[(register >> 8) XOR byte].
constexpr uint16_t CRC16_Step(uint16_t reg, uint8_t byte)
{
    return static_cast<uint16_t>((reg << 8) ^ CRC16_Table[((reg >> 8) ^ byte) & 0xFF]);
}

// The CRC of any byte range, from register 0xFFFF.
constexpr uint16_t CRC16_Compute(corva::ConstByteSpan data)
{
    uint16_t reg = kCrc16Init;
    for (uint8_t b : data)
        reg = CRC16_Step(reg, b);
    return reg;
}

// --- IXARelayRecord ---

// The 67-byte schedule of one relay: byte 0 the relay number, byte 1 the event type, the
// entries back to back from byte 2, each with its active flag at entry byte 1.
struct IXARelayRecord {
    static constexpr size_t kSize = 67;
    static constexpr size_t kRelay = 0;
    static constexpr size_t kEventType = 1;
    static constexpr size_t kEntries = 2;
    static constexpr size_t kActiveInEntry = 1;

    // Event types.
    static constexpr uint8_t kNoSchedule = 0;
    static constexpr uint8_t kList9 = 1;     // a list of 9-byte entries
    static constexpr uint8_t kSingle = 2;    // a single schedule
    static constexpr uint8_t kList13 = 3;    // a list of 13-byte entries

    static constexpr size_t kEntrySize9 = 9;
    static constexpr size_t kEntrySize13 = 13;
    // As many entries as fit into the record from byte 2.
    static constexpr size_t kMaxEntries9 = (kSize - kEntries) / kEntrySize9;    // 7
    static constexpr size_t kMaxEntries13 = (kSize - kEntries) / kEntrySize13;  // 5

    std::array<uint8_t, kSize> bytes{};

    corva::ByteSpan span() { return bytes; }
    corva::ConstByteSpan span() const { return bytes; }

    uint8_t RelayNumber() const { return bytes[kRelay]; }
    uint8_t EventType() const { return bytes[kEventType]; }
    void SetRelayNumber(uint8_t relay) { bytes[kRelay] = relay; }
    void SetEventType(uint8_t type) { bytes[kEventType] = type; }

    // Entry size for event types 1 and 3, else 0.
    static constexpr size_t EntrySize(uint8_t eventType)
    {
        return eventType == kList9 ? kEntrySize9 : eventType == kList13 ? kEntrySize13 : 0;
    }
    // Entries that fit for event types 1 and 3, else 0.
    static constexpr size_t MaxEntries(uint8_t eventType)
    {
        return eventType == kList9 ? kMaxEntries9 : eventType == kList13 ? kMaxEntries13 : 0;
    }
    // The bytes of entry `index` of `entrySize` bytes; empty when it does not fit.
    corva::ConstByteSpan Entry(size_t entrySize, size_t index) const
    {
        return corva::subBytes(span(), kEntries + entrySize * index, entrySize);
    }
    // The entry's active flag is non-zero; false for an entry that does not fit.
    bool EntryActive(size_t entrySize, size_t index) const
    {
        return corva::u8(span(), kEntries + entrySize * index + kActiveInEntry) != 0;
    }

    bool operator==(const IXARelayRecord&) const = default;
};

// CRC-16 over exactly the 67 bytes of a record; 0xFFFF for a null pointer.
uint16_t CRC16_Record(const uint8_t* data);
inline uint16_t CRC16_Record(const IXARelayRecord& record) { return CRC16_Record(record.bytes.data()); }

// The entries a relay's stored record holds active, as the editor counts them: type 0 gives
// 0; type 1 the active flags among the first `eventsPerRelay` 9-byte entries; type 2 gives 1;
// type 3 those among the first `eventsPerRelay` 13-byte entries; any other type -1.
// `eventsPerRelay` is the controller's reported count, limited to the entries that fit.
int CountRelayEvents(const IXARelayRecord& record, unsigned eventsPerRelay);

// The valid-event count logged when a relay's schedule arrives with a good CRC: type 1 and 3
// count the active flags of their first five entries, type 2 gives 1, any other type 0.
unsigned CountReceivedRelayEvents(const IXARelayRecord& record);

// Two relays' schedules agree: same bytes 0 and 1; for types 1 and 3, for each of the first
// `eventsPerRelay` entries (limited to those that fit) the same active flag and, when set,
// the same entry; for type 2 the same byte 2. Inactive entries may differ.
bool IsRelayRecordEqual(const IXARelayRecord& a, const IXARelayRecord& b, unsigned eventsPerRelay);

// --- IXARelaySavePayload ---

// The 82 bytes that carry one relay's record: byte 0 = 0, bytes 1-12 the password field,
// bytes 13-14 the CRC-16 of bytes 15-81 (low byte first), bytes 15-81 the record.
struct IXARelaySavePayload {
    static constexpr size_t kSize = 82;
    static constexpr size_t kPassword = 1;
    static constexpr size_t kPasswordSize = 12;
    static constexpr size_t kCrc = 13;
    static constexpr size_t kRecord = 15;

    std::array<uint8_t, kSize> bytes{};

    corva::ByteSpan span() { return bytes; }
    corva::ConstByteSpan span() const { return bytes; }

    uint16_t StoredCrc() const { return corva::le16(span(), kCrc); }
    uint16_t ComputedCrc() const { return CRC16_Record(bytes.data() + kRecord); }
    bool IsCrcValid() const { return StoredCrc() == ComputedCrc(); }
    IXARelayRecord Record() const;
};

static_assert(IXARelaySavePayload::kRecord + IXARelayRecord::kSize == IXARelaySavePayload::kSize);

// The save payload of `record` with the 12-byte password field (nullptr: zeros) and its CRC.
IXARelaySavePayload BuildRelaySavePayload(const IXARelayRecord& record, const uint8_t* password12);

enum class RelayPayloadStatus {
    Valid,
    TooShort,         // fewer than 82 bytes
    BadCrc,           // the CRC at 13-14 does not match bytes 15-81
    RelayOutOfRange,  // the relay number at byte 15 is not below the relay count
};

struct RelayPayloadCheck {
    RelayPayloadStatus status = RelayPayloadStatus::TooShort;
    uint8_t relay = 0;         // byte 15, when present
    uint16_t receivedCrc = 0;  // bytes 13-14, when present
    uint16_t computedCrc = 0;  // over bytes 15-81, when present
    bool ok() const { return status == RelayPayloadStatus::Valid; }
};

// Checks a received relay schedule payload; only a valid one is copied to `record` (which
// may be null). `relayCount` is the number of relays the controller reports; relay numbers
// from `relayCount` on are refused (256, the default, accepts every relay number).
RelayPayloadCheck VerifyRelaySavePayload(const uint8_t* bytes, size_t len, IXARelayRecord* record,
                                         unsigned relayCount = 256);
