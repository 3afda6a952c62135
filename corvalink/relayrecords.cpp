/*
 * Counts, compares and packs relay schedule records, and checks the payloads that carry them.
 * Building a payload stores the record with the CRC of its own bytes; verifying recomputes that
 * CRC and hands the record out only when CRC and relay number both pass. Counting and comparing
 * pick the entry layout by event type and limit the number of entries to what fits, so they never
 * read past the record. The functions share no changing state and can be called in any order.
 */
#include "corvalink/relayrecords.h"

#include <algorithm>
#include <span>

using namespace corva;

// Byte value 1 starts as 0x0100 and reaches 0x8000 after seven shifts; the eighth pushes the top
// bit out and XORs the polynomial in, which leaves 0x1021.
static_assert(CRC16_Table[1] == 0x1021);
static_assert(IXARelayRecord::kMaxEntries9 == 7 && IXARelayRecord::kMaxEntries13 == 5);

uint16_t CRC16_Record(const uint8_t* data)
{
    if (!data)
        return kCrc16Init;
    return CRC16_Compute(ConstByteSpan(data, IXARelayRecord::kSize));
}

namespace {

// The controller's events-per-relay count, limited to the entries that fit the record.
size_t EntriesToRead(uint8_t eventType, unsigned eventsPerRelay)
{
    // A reported count of 10 gives 7 for 9-byte entries and 5 for 13-byte ones; a type without
    // entries gives 0.
    return std::min<size_t>(eventsPerRelay, IXARelayRecord::MaxEntries(eventType));
}

unsigned CountActive(const IXARelayRecord& record, size_t entrySize, size_t entries)
{
    unsigned n = 0;
    for (size_t i = 0; i < entries; ++i)
        if (record.EntryActive(entrySize, i))
            ++n;
    return n;
}

// Five entries fit in both layouts: 9-byte ones end at 2 + 45 = 47, 13-byte ones exactly at 2 + 65
// = 67.
constexpr size_t kReceivedEntries = 5;

}  // namespace

int CountRelayEvents(const IXARelayRecord& record, unsigned eventsPerRelay)
{
    const uint8_t type = record.EventType();
    switch (type) {
    case IXARelayRecord::kNoSchedule:
        return 0;
    case IXARelayRecord::kSingle:
        return 1;
    case IXARelayRecord::kList9:
    case IXARelayRecord::kList13:
        return static_cast<int>(
            CountActive(record, IXARelayRecord::EntrySize(type), EntriesToRead(type, eventsPerRelay)));
    default:
        return -1;
    }
}

unsigned CountReceivedRelayEvents(const IXARelayRecord& record)
{
    const uint8_t type = record.EventType();
    switch (type) {
    case IXARelayRecord::kSingle:
        return 1;
    case IXARelayRecord::kList9:
    case IXARelayRecord::kList13:
        return CountActive(record, IXARelayRecord::EntrySize(type), kReceivedEntries);
    default:
        return 0;
    }
}

bool IsRelayRecordEqual(const IXARelayRecord& a, const IXARelayRecord& b, unsigned eventsPerRelay)
{
    if (a.RelayNumber() != b.RelayNumber() || a.EventType() != b.EventType())
        return false;
    const uint8_t type = a.EventType();
    if (type == IXARelayRecord::kSingle)
        return a.bytes[IXARelayRecord::kEntries] == b.bytes[IXARelayRecord::kEntries];
    if (type != IXARelayRecord::kList9 && type != IXARelayRecord::kList13)
        return true;
    const size_t size = IXARelayRecord::EntrySize(type);
    const size_t entries = EntriesToRead(type, eventsPerRelay);
    for (size_t i = 0; i < entries; ++i) {
        const ConstByteSpan ea = a.Entry(size, i);
        const ConstByteSpan eb = b.Entry(size, i);
        const uint8_t activeA = ea[IXARelayRecord::kActiveInEntry];
        // The raw flag bytes are compared, so flags of 1 and 2 differ although both count as
        // active.
        if (activeA != eb[IXARelayRecord::kActiveInEntry])
            return false;
        if (activeA != 0 && !std::equal(ea.begin(), ea.end(), eb.begin()))
            return false;
    }
    return true;
}

IXARelayRecord IXARelaySavePayload::Record() const
{
    IXARelayRecord record;
    getBytes(span(), kRecord, record.bytes.data(), record.bytes.size());
    return record;
}

IXARelaySavePayload BuildRelaySavePayload(const IXARelayRecord& record, const uint8_t* password12)
{
    IXARelaySavePayload payload;
    const ByteSpan p = payload.span();
    if (password12)
        setBytes(p, IXARelaySavePayload::kPassword, password12, IXARelaySavePayload::kPasswordSize);
    setBytes(p, IXARelaySavePayload::kRecord, record.bytes.data(), record.bytes.size());
    // The CRC covers the record alone, so a different password field leaves it unchanged.
    setLe16(p, IXARelaySavePayload::kCrc, CRC16_Record(record));
    return payload;
}

RelayPayloadCheck VerifyRelaySavePayload(const uint8_t* bytes, size_t len, IXARelayRecord* record,
                                         unsigned relayCount)
{
    RelayPayloadCheck check;
    if (!bytes || len < IXARelaySavePayload::kSize) {
        check.status = RelayPayloadStatus::TooShort;
        return check;
    }
    const ConstByteSpan p(bytes, IXARelaySavePayload::kSize);
    // The relay number and both CRCs are filled in before the verdict, so a caller can also report
    // them for a refused payload.
    check.relay = p[IXARelaySavePayload::kRecord + IXARelayRecord::kRelay];
    check.receivedCrc = le16(p, IXARelaySavePayload::kCrc);
    check.computedCrc = CRC16_Record(bytes + IXARelaySavePayload::kRecord);
    // The CRC is judged first, because the relay number of a damaged record tells nothing.
    if (check.receivedCrc != check.computedCrc)
        check.status = RelayPayloadStatus::BadCrc;
    else if (check.relay >= relayCount)
        check.status = RelayPayloadStatus::RelayOutOfRange;
    else
        check.status = RelayPayloadStatus::Valid;
    if (check.ok() && record)
        getBytes(p, IXARelaySavePayload::kRecord, record->bytes.data(), record->bytes.size());
    return check;
}
