/*
 * Turns NTP clock and NTP server replies into host-order records and builds the configuration
 * requests that send such records back. Constant layout tables drive both directions: they give a
 * record's size, where it starts in the payload, which fields change byte order and which bytes
 * are zeroed. An incoming section or status is checked against its layout, stored under the
 * object's `Mutex`, and only then signalled to the waiters. An outgoing record gets its password
 * and sequence head first, then the data swapped back to network order. Announcements must pass a
 * length and a family check before the base class takes the remaining fields.
 */
#include "corvalink/ntpdevices.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "corvalink/debuglog.h"
#include "corvalink/modeltables.h"
#include "corvalink/packets.h"
#include "corvalink/platform/mutex.h"

namespace {

// After this wait a store gives up: it returns false, keeps the old record and wakes no waiter.
constexpr uint32_t kMutexWaitMs = 1000;
constexpr const char kMutexFailure[] = "%s - failure to obtain device object mutex";

// Standard header fields the NTP announcement parsers read (big-endian).
constexpr size_t kHeaderFamilyId = 12;
constexpr size_t kHeaderDeviceId = 16;

// Every table below lists record offsets (payload offset - 1 for a sequence).

// --- NTP clock ---
constexpr NtpField kClockStatusFields[] = {{0, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}};
// Each pair is offset and width; a byte no pair covers is copied unchanged. {15, 4} covers record
// bytes 15-18, which are payload bytes 16-19 because the sequence number comes first.
constexpr NtpField kClockSeq0Fields[] = {
    {0, 4}, {15, 4}, {30, 4}, {170, 4},                          // zone offset, rule word, daylight bias, mode word
    {4, 2}, {12, 2}, {19, 2}, {27, 2}, {100, 2}, {166, 2}, {168, 2},
};
// Zeroed in both directions. Byte 14 lies between the fields {12, 2} and {15, 4}, byte 29 between
// {27, 2} and {30, 4}.
constexpr uint16_t kClockSeq0NotKept[] = {14, 29};
// The order of the entries does not matter, since no two fields share a byte.
constexpr NtpField kClockSeq1Fields[] = {{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 2}, {19, 2}, {15, 4}};
constexpr NtpField kClockSeq2Fields[] = {{0, 2}, {6, 2}};

// --- NTP server ---
constexpr NtpField kServerStatusFields[] = {
    {0, 4}, {4, 4}, {8, 4}, {12, 4}, {17, 4}, {21, 4},
    {90, 2}, {92, 2}, {94, 2}, {96, 2}, {98, 2}, {100, 2},
};
constexpr NtpField kServerSeq0Fields[] = {{0, 2}, {3, 2}, {5, 2}};
constexpr NtpField kServerSeq1Fields[] = {{1, 4}, {6, 2}};
// The byte right after the field {6, 2}, which ends at byte 7.
constexpr uint16_t kServerSeq1NotKept[] = {8};

// A status payload has no leading sequence number, so its record starts at payload byte 0.
constexpr NtpRecordLayout kClockStatus{CNtpDigClock::kStatusSize, 0, kClockStatusFields, {}};
// Indexed by the sequence number, so an entry's position must match its number. The 1 skips the
// number byte at the front of the payload. Sequence 3 has no converted fields and is copied byte
// for byte.
constexpr NtpRecordLayout kClockSequences[CNtpDigClock::kSequenceCount] = {
    {CNtpDigClock::kSequence0Size, 1, kClockSeq0Fields, kClockSeq0NotKept},
    {CNtpDigClock::kSequence1Size, 1, kClockSeq1Fields, {}},
    {CNtpDigClock::kSequence2Size, 1, kClockSeq2Fields, {}},
    {CNtpDigClock::kSequence3Size, 1, {}, {}},
};
constexpr NtpRecordLayout kServerStatus{CNtpServer::kStatusSize, 0, kServerStatusFields, {}};
constexpr NtpRecordLayout kServerSequences[CNtpServer::kSequenceCount] = {
    {CNtpServer::kSequence0Size, 1, kServerSeq0Fields, {}},
    {CNtpServer::kSequence1Size, 1, kServerSeq1Fields, kServerSeq1NotKept},
    {CNtpServer::kSequence2Size, 1, {}, {}},
};

// A layout is sound when every field and every byte not kept lies inside the record,
// no two fields overlap, and no field covers a byte that is not kept.
constexpr bool LayoutSound(const NtpRecordLayout& layout)
{
    // Width is tested first because ToHost and ToNetwork treat everything other than 2 as 4.
    for (size_t i = 0; i < layout.converted.size(); ++i) {
        const NtpField& f = layout.converted[i];
        if ((f.width != 2 && f.width != 4) || !corva::Fits(layout.size, f.offset, f.width))
            return false;
        // Starting at i + 1 tests each pair once. An overlap would swap the shared bytes twice and
        // scramble both values. Neighbours pass: for {15, 4} and {19, 2}, 15 < 21 holds but 19 <
        // 19 does not.
        for (size_t j = i + 1; j < layout.converted.size(); ++j) {
            const NtpField& g = layout.converted[j];
            if (f.offset < g.offset + g.width && g.offset < f.offset + f.width)
                return false;
        }
        // Bytes are zeroed before fields are swapped, so a zeroed byte inside a field would move:
        // with byte 14 inside {13, 2}, the zero would end up at byte 13.
        for (uint16_t b : layout.notKept)
            if (b >= f.offset && b < f.offset + f.width)
                return false;
    }
    // Checked apart from the field loop so that a layout without converted fields is covered too;
    // the store and write loops index these bytes without a test of their own.
    for (uint16_t b : layout.notKept)
        if (b >= layout.size)
            return false;
    return true;
}

template <size_t N>
constexpr bool AllSound(const NtpRecordLayout (&layouts)[N])
{
    for (const NtpRecordLayout& l : layouts)
        if (!LayoutSound(l))
            return false;
    return true;
}

// Evaluated while compiling, so a mistyped offset or width stops the build instead of corrupting a
// record.
static_assert(LayoutSound(kClockStatus) && LayoutSound(kServerStatus));
static_assert(AllSound(kClockSequences) && AllSound(kServerSequences));
static_assert(CV_NTP_RECORD_DATA + CNtpDigClock::kSequence0Size <= CV_NTP_CONFIG_RECORD_LENGTH);
// NtpStoreRecord refuses a target smaller than the layout, so a smaller status area would make it
// turn down every status reply.
static_assert(CNtpDigClock::kStatusSize <= CNtpDigClock::kStatusAreaSize);
static_assert(CNtpServer::kStatusSize <= CNtpServer::kStatusAreaSize);

// Host order is little-endian (see the header).
void ToHost(corva::ByteSpan r, const NtpField& f)
{
    // The value is read completely before it is written back to the same place: bytes 12 34 (hex)
    // become 34 12.
    if (f.width == 2)
        corva::setLe16(r, f.offset, corva::be16(r, f.offset));
    else
        corva::setLe32(r, f.offset, corva::be32(r, f.offset));
}

// The reverse of ToHost. `base` is where the record starts in `r`, because table offsets count
// from the record and not from the request's head.
void ToNetwork(corva::ByteSpan r, size_t base, const NtpField& f)
{
    if (f.width == 2)
        corva::setBe16(r, base + f.offset, corva::le16(r, base + f.offset));
    else
        corva::setBe32(r, base + f.offset, corva::le32(r, base + f.offset));
}

// Request 3's head: the password field (up to 12 bytes of `password`, zero-padded)
// and the sequence number, over a record cleared whole.
void WriteRecordHead(corva::ByteSpan record, int sequence, const char* password)
{
    // Clearing first gives the password its zero padding and leaves no old bytes after the data.
    std::fill(record.begin(), record.end(), uint8_t{0});
    // Reads no further than the field is long. A longer password is cut, and one that fills the
    // field has no terminating zero; a null pointer counts as empty.
    const size_t length = password ? ::strnlen(password, CV_NTP_RECORD_PASSWORD_LENGTH) : 0;
    corva::setText(record, 0, CV_NTP_RECORD_PASSWORD_LENGTH, std::string_view(password ? password : "", length));
    corva::setU8(record, CV_NTP_RECORD_SEQUENCE_BYTE, static_cast<uint8_t>(sequence));
}

// Returns the bytes used, head included, or 0 when `record` is too short, which leaves it
// untouched. Without a layout only the head is written and its length returned. `layout` and
// `sequenceBytes` must belong to the same sequence.
size_t BuildRecord(const NtpRecordLayout* layout, corva::ConstByteSpan sequenceBytes, int sequence,
                   corva::ByteSpan record, const char* password, const char* caller)
{
    const size_t needed = CV_NTP_RECORD_DATA + (layout ? layout->size : 0);
    if (record.size() < needed) {
        Debug_Printf("%s - record of %u bytes cannot hold sequence %d (%u bytes), nothing built", caller,
                     static_cast<unsigned>(record.size()), sequence, static_cast<unsigned>(needed));
        return 0;
    }
    WriteRecordHead(record, sequence, password);
    // Must follow the head, which clears the whole record.
    if (layout)
        NtpWriteRecord(*layout, sequenceBytes, record, CV_NTP_RECORD_DATA);
    return needed;
}

// The sequence-number byte of reply 0x8003 and the layout it names; logs and answers
// nullptr for a missing byte, an unknown number or a payload too short for it.
const NtpRecordLayout* ChooseSequence(corva::ConstByteSpan payload, std::span<const NtpRecordLayout> layouts,
                                      const char* caller, int& number)
{
    const auto n = corva::tryU8(payload, 0);
    if (!n) {
        Debug_Printf("%s - empty configuration sequence reply, ignored", caller);
        return nullptr;
    }
    // Set even when the number turns out to be unknown, so callers may use it only together with a
    // non-null result.
    number = *n;
    // The number comes from an unsigned byte and cannot be negative, so the upper bound is enough.
    if (number >= static_cast<int>(layouts.size())) {
        Debug_Print(4, "%s - configuration sequence %d unknown, ignored", caller, number);
        return nullptr;
    }
    const NtpRecordLayout& layout = layouts[static_cast<size_t>(number)];
    // A longer payload is accepted and its extra bytes are ignored.
    if (payload.size() < layout.payloadStart + layout.size) {
        Debug_Printf("%s - configuration sequence %d too short (%u of %u bytes), ignored", caller, number,
                     static_cast<unsigned>(payload.size()),
                     static_cast<unsigned>(layout.payloadStart + layout.size));
        return nullptr;
    }
    // Points into the caller's table, not into the local span, so it stays valid after the return.
    return &layout;
}

bool StoreStatusRecord(const NtpRecordLayout& layout, corva::ConstByteSpan payload, corva::ByteSpan status,
                       const char* caller)
{
    if (!NtpStoreRecord(layout, payload, status)) {
        Debug_Printf("%s - status reply too short (%u of %u bytes), ignored", caller,
                     static_cast<unsigned>(payload.size()), static_cast<unsigned>(layout.size));
        return false;
    }
    return true;
}

// The family and model fields of an NTP announcement that is known to be long enough;
// false, and nothing changed, when the header names another family.
bool TakeNtpIdentity(CNetAppliance& d, corva::ConstByteSpan header, ModelNames (*lookup)(uint32_t),
                     const char* caller)
{
    // Read without a length check here; both callers run AnnouncementFits first.
    const uint32_t family = corva::be32(header, kHeaderFamilyId);
    if (family != d.FamilyId) {
        Debug_Print(4, "%s - announcement of family %u for an object of family %u, ignored", caller, family,
                    d.FamilyId);
        return false;
    }
    d.DeviceId = corva::be32(header, kHeaderDeviceId);
    ApplyModelNames(lookup(d.DeviceId), d.ModelName, d.ModelDescription);
    return true;
}

bool SameSequences(std::initializer_list<std::pair<corva::ConstByteSpan, corva::ConstByteSpan>> pairs)
{
    // The sizes are compared first because this form of std::equal takes the second range's length
    // from the first and could read past its end.
    for (const auto& [a, b] : pairs)
        if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin()))
            return false;
    return true;
}

}  // namespace

// All or nothing: the sizes are tested before the first byte is written, so a refused payload
// leaves the previous record whole.
bool NtpStoreRecord(const NtpRecordLayout& layout, corva::ConstByteSpan payload, corva::ByteSpan record)
{
    if (record.size() < layout.size || !corva::Fits(payload, layout.payloadStart, layout.size))
        return false;
    corva::ByteSpan target = record.first(layout.size);
    // With payloadStart 1, payload byte 1 lands in record byte 0. Record bytes beyond the layout's
    // size keep their values.
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(layout.payloadStart), layout.size, target.begin());
    // Zeroing makes two stored records compare equal even if the device sent different values in
    // these bytes.
    for (uint16_t b : layout.notKept)
        target[b] = 0;
    for (const NtpField& f : layout.converted)
        ToHost(target, f);
    return true;
}

// Counterpart of NtpStoreRecord. The swap happens in `out`, so the object's own record stays in
// host order and can be sent again.
bool NtpWriteRecord(const NtpRecordLayout& layout, corva::ConstByteSpan record, corva::ByteSpan out, size_t outStart)
{
    if (record.size() < layout.size || !corva::Fits(out.size(), outStart, layout.size))
        return false;
    std::copy_n(record.begin(), layout.size, out.begin() + static_cast<std::ptrdiff_t>(outStart));
    // Repeated on the way out, because a record edited since it was stored may hold something
    // here.
    for (uint16_t b : layout.notKept)
        out[outStart + b] = 0;
    for (const NtpField& f : layout.converted)
        ToNetwork(out, outStart, f);
    return true;
}

// ---------------------------------------------------------------------------------
// CNtpDigClock

CNtpDigClock::CNtpDigClock(uint32_t familyId)
{
    // The family id comes from the lookup's answer, not straight from the argument; later
    // announcements are compared with this stored value.
    const FamilyName name = NtpDigClockFamilyName(familyId);
    FamilyId = name.familyId;
    FamilyGroupName = name.groupName;
}

CNtpDigClock::~CNtpDigClock() = default;

// Takes no lock itself, so for a listed object the caller must already hold `Mutex`. The length
// check has to stay first, as the identity step reads the header directly.
bool CNtpDigClock::ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    static const char* const kCaller = "CNtpDigClock::ParseAnnouncement";
    // Nothing is taken before the whole announcement is known to be there.
    if (!AnnouncementFits(header, payload, kCaller) || !TakeNtpIdentity(*this, header, NtpDigClockModelTableLookup, kCaller))
        return false;
    return CNetAppliance::ParseAnnouncement(header, payload);
}

// An unknown sequence has neither layout nor bytes, so the result is a head alone, not 0. No lock
// is taken here.
size_t CNtpDigClock::BuildConfigurationRecord(int sequence, corva::ByteSpan record, const char* password) const
{
    return BuildRecord(SequenceLayout(sequence), Sequence(sequence), sequence, record, password,
                       "CNtpDigClock::BuildConfigurationRecord");
}

bool CNtpDigClock::StoreConfigurationSection(corva::ConstByteSpan payload)
{
    static const char* const kCaller = "CNtpDigClock::StoreConfigurationSection";
    // The mutex is re-entrant, so a dispatcher that already holds it can call this. It stays held
    // until the return, signalling included.
    corva::TimedLock lock(Mutex, kMutexWaitMs, kMutexFailure, kCaller);
    if (!lock)
        return false;
    int number = -1;
    const NtpRecordLayout* layout =
        ChooseSequence(payload, kClockSequences, kCaller, number);
    // Sequence(number) is reached only with a known number, as `||` stops at a null layout.
    if (!layout || !NtpStoreRecord(*layout, payload, Sequence(number)))
        return false;
    // Comes after the store so that a woken caller finds the new bytes. Sequence 2 signals
    // CV_REPLY_NTP_SEQUENCE_BASE + 2; a refused reply signals nothing, and its waiters go on
    // waiting.
    SignalReplyWaiters(ReplyWaiters, static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + number));
    return true;
}

bool CNtpDigClock::StoreStatus(corva::ConstByteSpan payload)
{
    corva::TimedLock lock(Mutex, kMutexWaitMs, kMutexFailure, "CNtpDigClock::StoreStatus");
    if (!lock)
        return false;
    if (!StoreStatusRecord(kClockStatus, payload, Status, "CNtpDigClock::StoreStatus"))
        return false;
    SignalReplyWaiters(ReplyWaiters, CV_REPLY_NTP_STATUS);
    return true;
}

// Copies the settings but not `Status`, and locks neither object. CopyFrom adds the identity,
// announcement and password fields.
void CNtpDigClock::CopyConfiguration(const CNtpDigClock& source)
{
    if (&source == this)
        return;
    Sequence0 = source.Sequence0;
    Sequence1 = source.Sequence1;
    Sequence2 = source.Sequence2;
    Sequence3 = source.Sequence3;
    CopyFrom(source);
}

// `Status` is left out, so two clocks with the same settings are equal whatever they report.
// IsEqual runs only if all sequences match.
bool CNtpDigClock::IsConfigurationEqual(const CNtpDigClock& other) const
{
    return SameSequences({{Sequence0, other.Sequence0},
                          {Sequence1, other.Sequence1},
                          {Sequence2, other.Sequence2},
                          {Sequence3, other.Sequence3}}) &&
           IsEqual(other);
}

// A view of the object's own array, so writing through it changes the object. An unknown number
// gives an empty span, which NtpStoreRecord and NtpWriteRecord refuse for a layout with a size
// above zero.
corva::ByteSpan CNtpDigClock::Sequence(int n)
{
    switch (n) {
    case 0: return Sequence0;
    case 1: return Sequence1;
    case 2: return Sequence2;
    case 3: return Sequence3;
    default: return {};
    }
}

corva::ConstByteSpan CNtpDigClock::Sequence(int n) const
{
    // Casting away const is harmless here: the other overload only forms a view, which is returned
    // read-only.
    return const_cast<CNtpDigClock*>(this)->Sequence(n);
}

// Null for a negative or too large number, which BuildRecord takes as "head only".
const NtpRecordLayout* CNtpDigClock::SequenceLayout(int n)
{
    return n >= 0 && n < kSequenceCount ? &kClockSequences[n] : nullptr;
}

const NtpRecordLayout& CNtpDigClock::StatusLayout()
{
    return kClockStatus;
}

// ---------------------------------------------------------------------------------
// CNtpServer

CNtpServer::CNtpServer(uint32_t familyId)
{
    const FamilyName name = NtpServerFamilyName(familyId);
    FamilyId = name.familyId;
    FamilyGroupName = name.groupName;
}

CNtpServer::~CNtpServer() = default;

// A server refuses an announcement of another family before any field changes, so `DeviceId` and
// the model names are set only on a match.
bool CNtpServer::ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload)
{
    static const char* const kCaller = "CNtpServer::ParseAnnouncement";
    // Nothing is taken before the whole announcement is known to be there.
    if (!AnnouncementFits(header, payload, kCaller) || !TakeNtpIdentity(*this, header, NtpServerModelTableLookup, kCaller))
        return false;
    return CNetAppliance::ParseAnnouncement(header, payload);
}

size_t CNtpServer::BuildConfigurationRecord(int sequence, corva::ByteSpan record, const char* password) const
{
    return BuildRecord(SequenceLayout(sequence), Sequence(sequence), sequence, record, password,
                       "CNtpServer::BuildConfigurationRecord");
}

// Takes the server's section replies. The first payload byte picks both the layout and the target
// array, so kServerSequences and Sequence() must keep the same numbering.
bool CNtpServer::StoreConfigurationSection(corva::ConstByteSpan payload)
{
    static const char* const kCaller = "CNtpServer::StoreConfigurationSection";
    corva::TimedLock lock(Mutex, kMutexWaitMs, kMutexFailure, kCaller);
    if (!lock)
        return false;
    int number = -1;
    const NtpRecordLayout* layout =
        ChooseSequence(payload, kServerSequences, kCaller, number);
    if (!layout || !NtpStoreRecord(*layout, payload, Sequence(number)))
        return false;
    SignalReplyWaiters(ReplyWaiters, static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + number));
    return true;
}

// The whole status record is replaced at once under the lock; a reader holding `Mutex` never sees
// half of an old one and half of a new one.
bool CNtpServer::StoreStatus(corva::ConstByteSpan payload)
{
    corva::TimedLock lock(Mutex, kMutexWaitMs, kMutexFailure, "CNtpServer::StoreStatus");
    if (!lock)
        return false;
    if (!StoreStatusRecord(kServerStatus, payload, Status, "CNtpServer::StoreStatus"))
        return false;
    SignalReplyWaiters(ReplyWaiters, CV_REPLY_NTP_STATUS);
    return true;
}

void CNtpServer::CopyConfiguration(const CNtpServer& source)
{
    // Copying an object onto itself ends here, before CopyFrom is reached.
    if (&source == this)
        return;
    Sequence0 = source.Sequence0;
    Sequence1 = source.Sequence1;
    Sequence2 = source.Sequence2;
    CopyFrom(source);
}

// Compares stored bytes, so a difference in a byte that no field covers counts too.
bool CNtpServer::IsConfigurationEqual(const CNtpServer& other) const
{
    return SameSequences({{Sequence0, other.Sequence0}, {Sequence1, other.Sequence1}, {Sequence2, other.Sequence2}}) &&
           IsEqual(other);
}

// Adding a sequence needs a case here, a row in kServerSequences, and a line in both
// CopyConfiguration and IsConfigurationEqual.
corva::ByteSpan CNtpServer::Sequence(int n)
{
    switch (n) {
    case 0: return Sequence0;
    case 1: return Sequence1;
    case 2: return Sequence2;
    default: return {};
    }
}

corva::ConstByteSpan CNtpServer::Sequence(int n) const
{
    return const_cast<CNtpServer*>(this)->Sequence(n);
}

const NtpRecordLayout* CNtpServer::SequenceLayout(int n)
{
    return n >= 0 && n < kSequenceCount ? &kServerSequences[n] : nullptr;
}

const NtpRecordLayout& CNtpServer::StatusLayout()
{
    return kServerStatus;
}
