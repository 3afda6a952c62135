// Schedule events of a master clock (brightness, colour and relay switching), the list that
// holds one schedule, and the 447-byte wire record of one event.
//
// An event is read from a device one reply per event (ParseScheduleEventRecord), edited by
// the schedule dialogs, and written back one request per event (CQVEvent::ToRecord).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"

// A point in time or a count as the schedule editors fill it: 12 bytes on the wire
// (bytes 0, 1, 2, a 32-bit value at 3-6, bytes 7 and 8, a 16-bit value at 9-10, byte 11).
// The library copies and compares it part by part and never interprets it.
struct ScheduleTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t value32 = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t value16 = 0;
    uint8_t weekday = 0;

    static constexpr size_t kSize = 12;

    bool operator==(const ScheduleTime&) const = default;
    void Write(corva::ByteSpan record, size_t offset) const;
    static ScheduleTime Read(corva::ConstByteSpan record, size_t offset);
};

// How long an event lasts: four bytes (days, hours, minutes, seconds), then a 32-bit value.
struct ScheduleDuration {
    std::array<uint8_t, 4> bytes{};
    uint32_t value = 0;

    bool operator==(const ScheduleDuration&) const = default;
};

// The wire form of one event (payload of request 112 after the password field, and of
// reply 0x806F). Multi-byte values are little-endian.
struct ScheduleEventRecord {
    static constexpr size_t kSize = 447;

    static constexpr size_t kStatus = 0;          // 4 bytes
    static constexpr size_t kId = 4;              // 2 bytes
    static constexpr size_t kType = 6;
    static constexpr size_t kOccurrenceUnit = 7;
    static constexpr size_t kDateRule = 8;
    static constexpr size_t kOccursAt = 9;        // 12 bytes
    static constexpr size_t kDurationBytes = 21;  // 4 bytes
    static constexpr size_t kDurationValue = 25;  // 4 bytes
    static constexpr size_t kBeginning = 29;      // 12 bytes
    static constexpr size_t kEnding = 41;         // 12 bytes
    static constexpr size_t kNote = 53;
    static constexpr size_t kNoteSize = 24;
    static constexpr size_t kZeroedFrom = 78;     // ToRecord zeroes 78..446 (byte 77 untouched)
    static constexpr size_t kActionCode = 110;    // 2 bytes
    static constexpr size_t kActionData = 112;

    std::array<uint8_t, kSize> bytes{};

    corva::ByteSpan span() { return bytes; }
    corva::ConstByteSpan span() const { return bytes; }
};

// Action codes at record byte 110.
inline constexpr uint16_t kActionBrightness = 2;
inline constexpr uint16_t kActionColor = 27;
inline constexpr uint16_t kActionRelay = 0;

// Event types.
inline constexpr uint8_t kEventBrightness = 1;
inline constexpr uint8_t kEventColor = 2;
inline constexpr uint8_t kEventRelay = 3;

// Status bits as the schedule editor sets them.
inline constexpr uint32_t kEventStatusDefault = 0x03;       // enabled, trigger on time of day
inline constexpr uint32_t kEventStatusDurationEnabled = 0x10;

// Base of the three event classes; only its subclasses are ever created.
class CQVEvent {
public:
    // Deleted through base pointers by every owner.
    virtual ~CQVEvent() = default;

    uint16_t Id = 0;
    uint8_t Type = 0;
    uint32_t Status = kEventStatusDefault;
    ScheduleTime OccursAt;
    ScheduleDuration Duration;
    uint8_t OccurrenceUnit = 4;  // 1 second .. 7 year
    uint8_t DateRule = 1;        // 1 every day, 2 day of week, 3 day of month, 4 day of year
    ScheduleTime Beginning;
    ScheduleTime Ending;
    std::string Note;            // bytes as they stand; 24 of them go on the wire

    // The defaults (id 0, status 3, times and duration zero, unit 4, date rule 1, empty note);
    // the type stays.
    virtual void Reset();
    // Copies the base fields and the note (not the fields of a subclass).
    virtual void CopyFrom(const CQVEvent& other);
    virtual bool IsEqual(const CQVEvent& other) const;
    virtual bool IsDifferent(const CQVEvent& other) const { return !IsEqual(other); }
    // Writes the common part and zeroes bytes 78..446; byte 77 is left as it was, so the
    // caller passes a record that starts zeroed. Subclasses then write their action.
    virtual void ToRecord(ScheduleEventRecord& record) const;
    // A new object of the same class holding a full copy.
    virtual std::unique_ptr<CQVEvent> Clone() const = 0;
    // Reads an event back from its record: the inverse of ToRecord.
    virtual void FromRecord(const ScheduleEventRecord& record);

protected:
    CQVEvent() = default;
    CQVEvent(const CQVEvent&) = default;
    CQVEvent& operator=(const CQVEvent&) = default;
};

class CQVEventBrightness : public CQVEvent {
public:
    CQVEventBrightness();

    uint8_t ChangeMode = 0;      // 0 fixed change, 1 relative change
    uint8_t FixedLevel = 1;      // 1..15, used in mode 0
    int8_t RelativeChange = 0;   // -15..15, used in mode 1

    void Reset() override;
    bool IsEqual(const CQVEvent& other) const override;
    void ToRecord(ScheduleEventRecord& record) const override;
    std::unique_ptr<CQVEvent> Clone() const override;
    void FromRecord(const ScheduleEventRecord& record) override;
};

class CQVEventColor : public CQVEvent {
public:
    CQVEventColor();

    std::array<uint8_t, 16> ColorBlock{};  // byte 0 defaults to 64
    std::array<uint8_t, 8> ColorExtra{};
    uint16_t ColorValue16 = 0;
    uint8_t ColorValue8 = 0;

    static constexpr size_t kActionSize = 27;  // record bytes 112..138

    void Reset() override;
    void ToRecord(ScheduleEventRecord& record) const override;
    std::unique_ptr<CQVEvent> Clone() const override;
    void FromRecord(const ScheduleEventRecord& record) override;
};

class CQVEventRelay : public CQVEvent {
public:
    CQVEventRelay();

    // Also the duration enabled (status 0x13) with the duration's fourth byte 1.
    void Reset() override;
    void ToRecord(ScheduleEventRecord& record) const override;
    std::unique_ptr<CQVEvent> Clone() const override;
};

// A new event of the class for `type` (1, 2, 3) with its defaults; nullptr for another type.
std::unique_ptr<CQVEvent> CreateScheduleEvent(uint8_t type);

// The event a record holds (a reply 0x806F payload): nullptr when the payload is shorter
// than a record or its type byte (6) is not 1, 2 or 3. The id is the record's; a list gives
// the event a local one when it is added.
std::unique_ptr<CQVEvent> ParseScheduleEventRecord(corva::ConstByteSpan payload);

// One schedule: an ordered list of events that it owns, with a cursor for walking it.
class EventList {
public:
    static constexpr int kNoFreeId = -2;
    static constexpr uint16_t kHighestId = 65534;  // 65535 is never given

    // `highestId` is the highest id the list gives: 65534 for every schedule; a smaller
    // limit makes a list that is full sooner.
    explicit EventList(uint16_t highestId = kHighestId) : highestId_(std::min(highestId, kHighestId)) {}
    ~EventList() { Clear(); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Gives the event the lowest id from 0 that no event of the list has and appends it
    // (the list takes it over): 0. When ids 0..65534 (0..highestId) are all taken: -2,
    // nothing added and the event stays with the caller. A null event: -1.
    int AddEvent(std::unique_ptr<CQVEvent>&& event);
    // Deletes every event and empties the list.
    void Clear();
    // Clears this list, then appends a copy of every event of `other`, in order, ids kept.
    void CloneFrom(const EventList& other);

    size_t Count() const { return events_.size(); }
    bool IsEmpty() const { return events_.empty(); }
    CQVEvent* At(size_t index) const { return index < events_.size() ? events_[index].get() : nullptr; }
    // The first event with this id (and, when `type` is non-zero, this type), or nullptr.
    CQVEvent* FindEvent(uint16_t id, uint8_t type = 0) const;
    // Deletes `event` and removes it from the list: false when it is not in the list.
    bool DeleteEvent(const CQVEvent* event);

    // Cursor: First puts it on the first event, Next moves it on; nullptr past the end.
    CQVEvent* First();
    CQVEvent* Next();

    auto begin() const { return events_.begin(); }
    auto end() const { return events_.end(); }

private:
    std::vector<std::unique_ptr<CQVEvent>> events_;
    size_t cursor_ = 0;
    uint16_t highestId_ = kHighestId;
};
