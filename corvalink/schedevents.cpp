/*
 * Turns schedule events into fixed-size records and back, and keeps a list of events with unique
 * ids and a cursor for walking it. A payload is parsed by choosing the class from its type byte,
 * after which the object's FromRecord reads the common fields and then those of its own action.
 * Writing runs the same way, the common part first. Parsing and the list are separate steps: a
 * parsed event carries the id of its record until AddEvent gives it a new one.
 */
#include "corvalink/schedevents.h"

#include <algorithm>
#include <bit>

using namespace corva;

// --- ScheduleTime ---

void ScheduleTime::Write(ByteSpan record, size_t offset) const
{
    // The layout is 12 packed bytes, shared with Read, so an offset changed here must change there
    // too. The multi-byte values are little-endian and unaligned: with offset 40, value32 takes
    // bytes 43 to 46 and value16 bytes 49 and 50.
    setU8(record, offset + 0, hour);
    setU8(record, offset + 1, minute);
    setU8(record, offset + 2, second);
    setLe32(record, offset + 3, value32);
    setU8(record, offset + 7, month);
    setU8(record, offset + 8, day);
    setLe16(record, offset + 9, value16);
    setU8(record, offset + 11, weekday);
}

ScheduleTime ScheduleTime::Read(ConstByteSpan record, size_t offset)
{
    ScheduleTime t;
    t.hour = u8(record, offset + 0);
    t.minute = u8(record, offset + 1);
    t.second = u8(record, offset + 2);
    t.value32 = le32(record, offset + 3);
    t.month = u8(record, offset + 7);
    t.day = u8(record, offset + 8);
    t.value16 = le16(record, offset + 9);
    t.weekday = u8(record, offset + 11);
    return t;
}

// --- CQVEvent ---

void CQVEvent::Reset()
{
    // Type is left alone: it names the kind of event, which the derived constructors set once, and
    // a reset event stays of its kind.
    Id = 0;
    Status = kEventStatusDefault;
    OccursAt = {};
    Duration = {};
    OccurrenceUnit = 4;
    DateRule = 1;
    Beginning = {};
    Ending = {};
    Note.clear();
}

void CQVEvent::CopyFrom(const CQVEvent& other)
{
    if (&other == this)
        return;
    // Copies the common fields, Id and Type included; the action fields that derived classes add
    // are not touched here.
    Id = other.Id;
    Type = other.Type;
    Status = other.Status;
    OccursAt = other.OccursAt;
    Beginning = other.Beginning;
    Ending = other.Ending;
    Duration = other.Duration;
    OccurrenceUnit = other.OccurrenceUnit;
    DateRule = other.DateRule;
    Note = other.Note;
}

bool CQVEvent::IsEqual(const CQVEvent& other) const
{
    // Id takes part in the comparison, so two events with the same settings but different ids are
    // not equal.
    return Id == other.Id && Type == other.Type && OccursAt == other.OccursAt &&
           Duration == other.Duration && OccurrenceUnit == other.OccurrenceUnit &&
           Status == other.Status && DateRule == other.DateRule &&
           Beginning == other.Beginning && Ending == other.Ending && Note == other.Note;
}

void CQVEvent::ToRecord(ScheduleEventRecord& record) const
{
    const ByteSpan r = record.span();
    setLe32(r, ScheduleEventRecord::kStatus, Status);
    setLe16(r, ScheduleEventRecord::kId, Id);
    setU8(r, ScheduleEventRecord::kType, Type);
    setU8(r, ScheduleEventRecord::kOccurrenceUnit, OccurrenceUnit);
    setU8(r, ScheduleEventRecord::kDateRule, DateRule);
    OccursAt.Write(r, ScheduleEventRecord::kOccursAt);
    setBytes(r, ScheduleEventRecord::kDurationBytes, Duration.bytes.data(), Duration.bytes.size());
    setLe32(r, ScheduleEventRecord::kDurationValue, Duration.value);
    Beginning.Write(r, ScheduleEventRecord::kBeginning);
    Ending.Write(r, ScheduleEventRecord::kEnding);
    setText(r, ScheduleEventRecord::kNote, ScheduleEventRecord::kNoteSize, Note);
    // This clears the record from kZeroedFrom to its end, so a derived class must write its action
    // after calling this method, or the action bytes in that range would be wiped.
    setZero(r, ScheduleEventRecord::kZeroedFrom,
            ScheduleEventRecord::kSize - ScheduleEventRecord::kZeroedFrom);
}

void CQVEvent::FromRecord(const ScheduleEventRecord& record)
{
    const ConstByteSpan r = record.span();
    Status = le32(r, ScheduleEventRecord::kStatus);
    Id = le16(r, ScheduleEventRecord::kId);
    // Replaces the Type set by the constructor. ParseScheduleEventRecord chose the class from this
    // same byte, so there the two agree; a direct caller has to pass a record of the matching
    // type.
    Type = u8(r, ScheduleEventRecord::kType);
    OccurrenceUnit = u8(r, ScheduleEventRecord::kOccurrenceUnit);
    DateRule = u8(r, ScheduleEventRecord::kDateRule);
    OccursAt = ScheduleTime::Read(r, ScheduleEventRecord::kOccursAt);
    getBytes(r, ScheduleEventRecord::kDurationBytes, Duration.bytes.data(), Duration.bytes.size());
    Duration.value = le32(r, ScheduleEventRecord::kDurationValue);
    Beginning = ScheduleTime::Read(r, ScheduleEventRecord::kBeginning);
    Ending = ScheduleTime::Read(r, ScheduleEventRecord::kEnding);
    // The field need not be terminated: at most its 24 bytes are read.
    Note = text(r, ScheduleEventRecord::kNote, ScheduleEventRecord::kNoteSize);
}

// --- CQVEventBrightness ---

CQVEventBrightness::CQVEventBrightness()
{
    // Set here because Reset does not assign Type.
    Type = kEventBrightness;
    CQVEventBrightness::Reset();
}

void CQVEventBrightness::Reset()
{
    CQVEvent::Reset();
    ChangeMode = 0;
    FixedLevel = 1;
    RelativeChange = 0;
}

bool CQVEventBrightness::IsEqual(const CQVEvent& other) const
{
    // An event of another class is unequal even when all the common fields match.
    const auto* o = dynamic_cast<const CQVEventBrightness*>(&other);
    if (!o)
        return false;
    // Both levels are compared whatever the mode: two events with ChangeMode 0 and the same
    // FixedLevel still differ if their RelativeChange differs, although they write the same action
    // bytes.
    if (ChangeMode != o->ChangeMode || FixedLevel != o->FixedLevel ||
        RelativeChange != o->RelativeChange)
        return false;
    return CQVEvent::IsEqual(other);
}

void CQVEventBrightness::ToRecord(ScheduleEventRecord& record) const
{
    CQVEvent::ToRecord(record);
    const ByteSpan r = record.span();
    // Only mode 1 is relative; any other value is written as a fixed level with flag 0. The level
    // byte is shared by both modes: a RelativeChange of -10 is stored as 246, and FromRecord's
    // signed cast turns 246 back into -10.
    const bool relative = ChangeMode == 1;
    setLe16(r, ScheduleEventRecord::kActionCode, kActionBrightness);
    setU8(r, ScheduleEventRecord::kActionData, relative ? 1 : 0);
    setU8(r, ScheduleEventRecord::kActionData + 1,
          relative ? static_cast<uint8_t>(RelativeChange) : FixedLevel);
}

void CQVEventBrightness::FromRecord(const ScheduleEventRecord& record)
{
    CQVEvent::FromRecord(record);
    const ConstByteSpan r = record.span();
    // Any non-zero flag reads as relative and is normalised to mode 1, so a flag of 2 would be
    // written back as 1. The level of the mode not in use is not in the record and keeps the value
    // it had before.
    const bool relative = u8(r, ScheduleEventRecord::kActionData) != 0;
    const uint8_t level = u8(r, ScheduleEventRecord::kActionData + 1);
    ChangeMode = relative ? 1 : 0;
    if (relative)
        RelativeChange = static_cast<int8_t>(level);
    else
        FixedLevel = level;
}

std::unique_ptr<CQVEvent> CQVEventBrightness::Clone() const
{
    return std::make_unique<CQVEventBrightness>(*this);
}

// --- CQVEventColor ---

CQVEventColor::CQVEventColor()
{
    Type = kEventColor;
    CQVEventColor::Reset();
}

void CQVEventColor::Reset()
{
    CQVEvent::Reset();
    ColorBlock = {};
    ColorBlock[0] = 64;
    ColorExtra = {};
    ColorValue16 = 0;
    ColorValue8 = 0;
}

void CQVEventColor::ToRecord(ScheduleEventRecord& record) const
{
    CQVEvent::ToRecord(record);
    const ByteSpan r = record.span();
    // The action's parts sit at fixed places from here: ColorBlock at 0, ColorExtra at 16,
    // ColorValue16 at 24 and ColorValue8 at 26. ColorBlock must therefore stay within 16 bytes and
    // ColorExtra within 8, or they would overlap what follows. FromRecord uses the same offsets.
    constexpr size_t at = ScheduleEventRecord::kActionData;
    setLe16(r, ScheduleEventRecord::kActionCode, kActionColor);
    setBytes(r, at, ColorBlock.data(), ColorBlock.size());
    setBytes(r, at + 16, ColorExtra.data(), ColorExtra.size());
    setLe16(r, at + 24, ColorValue16);
    setU8(r, at + 26, ColorValue8);
}

void CQVEventColor::FromRecord(const ScheduleEventRecord& record)
{
    CQVEvent::FromRecord(record);
    const ConstByteSpan r = record.span();
    constexpr size_t at = ScheduleEventRecord::kActionData;
    getBytes(r, at, ColorBlock.data(), ColorBlock.size());
    getBytes(r, at + 16, ColorExtra.data(), ColorExtra.size());
    ColorValue16 = le16(r, at + 24);
    ColorValue8 = u8(r, at + 26);
}

std::unique_ptr<CQVEvent> CQVEventColor::Clone() const
{
    return std::make_unique<CQVEventColor>(*this);
}

// --- CQVEventRelay ---

CQVEventRelay::CQVEventRelay()
{
    Type = kEventRelay;
    CQVEventRelay::Reset();
}

void CQVEventRelay::Reset()
{
    CQVEvent::Reset();
    // Must follow the base Reset, which assigns Status and Duration afresh and would drop both the
    // flag and the byte set here.
    Status |= kEventStatusDurationEnabled;
    Duration.bytes[3] = 1;
}

void CQVEventRelay::ToRecord(ScheduleEventRecord& record) const
{
    // No action: the code and the data stay zero.
    CQVEvent::ToRecord(record);
}

std::unique_ptr<CQVEvent> CQVEventRelay::Clone() const
{
    return std::make_unique<CQVEventRelay>(*this);
}

// --- creation and parsing ---

std::unique_ptr<CQVEvent> CreateScheduleEvent(uint8_t type)
{
    switch (type) {
    case kEventBrightness:
        return std::make_unique<CQVEventBrightness>();
    case kEventColor:
        return std::make_unique<CQVEventColor>();
    case kEventRelay:
        return std::make_unique<CQVEventRelay>();
    default:
        // An unknown type yields no object, which is how ParseScheduleEventRecord comes to reject
        // such a record.
        return nullptr;
    }
}

std::unique_ptr<CQVEvent> ParseScheduleEventRecord(ConstByteSpan payload)
{
    // Checked before the type byte is read and the record copied. A longer payload is accepted and
    // its extra bytes are ignored.
    if (payload.size() < ScheduleEventRecord::kSize)
        return nullptr;
    std::unique_ptr<CQVEvent> event = CreateScheduleEvent(payload[ScheduleEventRecord::kType]);
    if (!event)
        return nullptr;
    ScheduleEventRecord record;
    std::copy_n(payload.begin(), ScheduleEventRecord::kSize, record.bytes.begin());
    event->FromRecord(record);
    return event;
}

// --- EventList ---

int EventList::AddEvent(std::unique_ptr<CQVEvent>&& event)
{
    if (!event)
        return -1;
    // One bit per id; the lowest id whose bit stays clear is the one to give.
    std::array<uint64_t, 1024> taken{};
    // 1024 words of 64 bits cover all 65536 values of a 16-bit id. Id 130, for example, is bit 2
    // of word 2.
    for (const auto& e : events_)
        taken[e->Id >> 6] |= uint64_t{1} << (e->Id & 63);
    for (size_t word = 0; word < taken.size(); ++word) {
        // A full word must be skipped: countr_one would return 64 and name the first id of the
        // next word, which may be taken.
        if (taken[word] == ~uint64_t{0})
            continue;
        // The count of low one bits is the position of the lowest clear bit: with ids 0, 1 and 3
        // taken, word 0 is binary 1011, the count is 2 and id 2 is given.
        const size_t id = word * 64 + static_cast<size_t>(std::countr_one(taken[word]));
        // Ids are tried in ascending order, so once the lowest free one exceeds highestId_ no
        // allowed id is left. The event is then neither changed nor moved from, and the caller
        // still owns it.
        if (id > highestId_)
            break;
        event->Id = static_cast<uint16_t>(id);
        events_.push_back(std::move(event));
        return 0;
    }
    return kNoFreeId;
}

void EventList::Clear()
{
    events_.clear();
    cursor_ = 0;
}

void EventList::CloneFrom(const EventList& other)
{
    // Without this check Clear would destroy the very events about to be cloned.
    if (&other == this)
        return;
    Clear();
    events_.reserve(other.events_.size());
    for (const auto& e : other.events_)
        events_.push_back(e->Clone());
}

CQVEvent* EventList::FindEvent(uint16_t id, uint8_t type) const
{
    // Type 0 matches any type, and the first match in list order wins. The list keeps ownership:
    // the pointer is valid until that event is deleted or the list is cleared.
    for (const auto& e : events_)
        if (e->Id == id && (type == 0 || e->Type == type))
            return e.get();
    return nullptr;
}

bool EventList::DeleteEvent(const CQVEvent* event)
{
    // The event is found by its address, not by its content, so an equal copy is not deleted.
    // Erasing destroys the object, and the caller's pointer must not be used afterwards.
    const auto it = std::find_if(events_.begin(), events_.end(),
                                 [event](const auto& e) { return e.get() == event; });
    if (it == events_.end())
        return false;
    const size_t index = static_cast<size_t>(it - events_.begin());
    events_.erase(it);
    // Events behind the erased one move down a place, so the cursor follows its event: with the
    // cursor at 3 and index 1 erased, that event is now at 2.
    if (cursor_ > index)
        --cursor_;
    return true;
}

CQVEvent* EventList::First()
{
    cursor_ = 0;
    return At(cursor_);
}

CQVEvent* EventList::Next()
{
    // The cursor stops at size(), one past the last event. With three events, First and three
    // calls of Next bring it to 3, and further calls leave it there.
    if (cursor_ < events_.size())
        ++cursor_;
    return At(cursor_);
}
