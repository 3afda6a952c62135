// Reply waiters and reply events: how a caller that sent a request learns that the
// reply thread has stored the answer in the device object.
//
// A caller creates (or re-arms) a manual-reset event, registers it in the device's
// waiter queue for the reply id, sends, and waits on its own event. The reply thread,
// after storing a reply, signals every event waiting in that id's queue.
//
// Lifetime: every holder of a ReplyEvent holds its own handle (a corva::Event copy),
// so the event outlives whichever container it was found in. A waiter keeps only its
// own handle while it waits; if the device object (and its maps) goes away meanwhile,
// the wait simply times out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvalink/platform/event.h"
#include "corvalink/platform/mutex.h"

// How long AddReplyWaiter and SignalReplyWaiters wait for a queue's mutex.
constexpr uint32_t kReplyWaiterLockMs = 1000;
// The most replies a queue counts as owed (NoteRequest): older ones count as lost.
constexpr uint64_t kMostOwedReplies = 1024;

// One event handle, or none (invalid). Copying duplicates the handle: both copies
// refer to the same event and each releases its own handle when destroyed;
// assigning releases the target's old handle first.
class ReplyEvent {
public:
    // An invalid (empty) handle.
    ReplyEvent() = default;
    // A duplicate of `event`'s handle.
    explicit ReplyEvent(const corva::Event& event) : event_(event) {}
    // A new manual-reset event, not set.
    static ReplyEvent Create() { return ReplyEvent(corva::Event(corva::Event::Reset::Manual, false)); }

    bool IsValid() const { return event_.has_value(); }
    // The handle, or nullptr when invalid.
    const corva::Event* Get() const { return event_ ? &*event_ : nullptr; }
    // Releases the handle; the object is invalid afterwards.
    void Close() { event_.reset(); }

    // Convenience forwards. On an invalid handle: Set and ResetEvent return false,
    // IsSet is false, Wait times out at once.
    bool Set();
    bool ResetEvent();
    bool IsSet() const;
    corva::WaitResult Wait(uint32_t timeoutMs) const;

private:
    std::optional<corva::Event> event_;
};

// Releases `event`'s handle unless it is already invalid.
inline void CloseEventHandle(ReplyEvent& event) { event.Close(); }

// The callers waiting for one reply id, in the order they registered, with the
// queue's own mutex. Change it only through AddReplyWaiter and SignalReplyWaiters.
class ReplyWaiterMap;

// The places of the requests still owed an answer, oldest first (0: a place not known),
// kept as runs of one place: a request that went out as several copies, or a discovery
// noted at once for every record of a burst, is one entry, and nothing owed costs no
// memory beyond the empty vector.
class OwedRequests {
public:
    uint64_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // Appends `count` requests of place `sequence`.
    void Push(uint64_t count, uint64_t sequence);
    // The place of the request `index` from the oldest (index < Size()).
    uint64_t At(uint64_t index) const;
    // Removes the oldest `count` (all of them when fewer are owed).
    void DropFront(uint64_t count);
    // How many of the oldest have a known place earlier than `sequence` (counted up to the
    // first that does not).
    uint64_t CountBefore(uint64_t sequence) const;
    // The requests after the oldest `skip`.
    OwedRequests After(uint64_t skip) const;

private:
    struct Run {
        uint64_t sequence;
        uint64_t count;
    };
    std::vector<Run> runs_;
    uint64_t size_ = 0;
};

class ReplyWaiterQueue {
public:
    ReplyWaiterQueue() = default;
    // A queue of `map` for `replyId`: it also stands for the map owner's own event of
    // that id while it is armed (ReplyWaiterMap::ArmOwnEvent).
    ReplyWaiterQueue(ReplyWaiterMap* map, uint16_t replyId) : map_(map), replyId_(replyId) {}
    ReplyWaiterQueue(const ReplyWaiterQueue&) = delete;
    ReplyWaiterQueue& operator=(const ReplyWaiterQueue&) = delete;

    // The number of waiting events, an armed own event of the map's owner included
    // (waits for the mutex without limit; for tests and diagnostics).
    std::size_t WaiterCount();
    // The queue's mutex; AddReplyWaiter and SignalReplyWaiters take it.
    corva::TimedMutex& Mutex() { return mutex_; }

    // How a caller tells the reply to its own request from a late reply to an earlier one
    // (a device answers its requests in the order they come): every request that expects
    // this reply is noted as it goes out, and the replies are counted as they come. The
    // n-th reply counted answers the n-th request noted; a request noted when more replies
    // came than were noted (a reply nobody asked for) is answered by the next one.
    //
    // NoteRequest notes `count` requests and gives the number of the reply that answers
    // the last of them, for AddReplyWaiter. NextAnswer is that number for a request noted
    // next, without noting it. `sequence`, when not 0, is the request's place among every
    // request sent to the device (CNetAppliance::NextRequestSequence): the answer to a
    // request tells that every one sent before it is answered or lost (SettleBefore).
    uint64_t NoteRequest(uint64_t count = 1, uint64_t sequence = 0);
    uint64_t NextAnswer() const;
    uint64_t Requests() const { return requests_.load(); }
    uint64_t Replies() const { return replies_.load(); }
    // Every request noted up to reply number `answered` is known to be answered or never
    // to be (its answer was lost): the device answered something sent after it. The
    // replies still owed to the requests after it keep their order; a waiter for a lost
    // answer is let go without being set (its wait ends by its own time-out).
    void Settle(uint64_t answered);
    // At most `most` replies are owed from now on: the same, for the requests noted
    // before the last `most` (a caller's own reply came, and only the requests it sent
    // after can still be answered).
    void OweAtMost(uint64_t most);
    // The device answered a request of place `sequence`: the requests noted here with an
    // earlier place are answered or lost (Settle).
    void SettleBefore(uint64_t sequence);

private:
    friend class ReplyWaiterMap;
    friend int AddReplyWaiter(ReplyWaiterQueue& queue, const corva::Event& event, uint64_t answer);
    friend int SignalReplyWaiters(ReplyWaiterQueue& queue, uint64_t* answered);

    // A waiting event and the number of the reply it waits for (0: the next one).
    struct Waiter {
        ReplyEvent event;
        uint64_t answer = 0;
    };
    // Dropped waiters go to `dropped`, whose handles the caller releases after the lock.
    void SettleLocked(uint64_t answered, std::list<Waiter>& dropped);

    corva::TimedMutex mutex_;
    std::list<Waiter> waiters_;
    // The place of each request still owed, the oldest first.
    OwedRequests owed_;
    ReplyWaiterMap* map_ = nullptr;
    uint16_t replyId_ = 0;
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> replies_{0};
};

// Takes the queue's mutex (up to 1000 ms) and appends a duplicate of `event`'s handle.
// 0, or -1 when the mutex could not be obtained (the queue is then unchanged). The
// caller keeps its own handle. With `answer` (a number from NoteRequest) the event waits
// for that reply, the answer to its own request, and is set at once when it has come;
// without, for the next reply, whatever it answers.
int AddReplyWaiter(ReplyWaiterQueue& queue, const corva::Event& event, uint64_t answer = 0);
// The same for a ReplyEvent (a device's own event); -1 also when `event` is invalid.
int AddReplyWaiter(ReplyWaiterQueue& queue, const ReplyEvent& event, uint64_t answer = 0);

// Takes the queue's mutex (up to 1000 ms), counts the reply, sets every waiting event
// whose reply this is (every one waiting for the next reply, and those waiting for this
// reply's number) in order, removes it and releases its handle, and sets the map owner's
// own event when it is armed. The number signalled (the own event included), or -1 when
// the mutex could not be obtained (nothing is signalled or counted then). A waiter added
// later is not signalled.
// `answered`, when given, receives the place of the request the reply answers (0: not
// known, or a reply no request was noted for).
int SignalReplyWaiters(ReplyWaiterQueue& queue, uint64_t* answered = nullptr);

// 32-bit key -> ReplyEvent. Looking up a missing key creates an entry holding a new
// manual-reset event, not set. Entries are never removed while the map lives, so a
// returned reference stays valid. The map's lock serialises lookups; the event
// operations (Set, ResetEvent, Wait) are safe from any thread, but replacing an
// entry's handle by assignment must not race with another thread using that entry.
template <class Container>
class BasicReplyEventMap {
public:
    BasicReplyEventMap() = default;
    BasicReplyEventMap(const BasicReplyEventMap&) = delete;
    BasicReplyEventMap& operator=(const BasicReplyEventMap&) = delete;

    ReplyEvent& operator[](uint32_t key);
    // Without creating the entry: a duplicate of the key's handle (false when there is no
    // entry yet), and whether the key's event is set (false when there is none).
    bool Get(uint32_t key, ReplyEvent& out) const;
    bool IsSet(uint32_t key) const;
    // Whether every key's event is set, at one moment of the map's own Set and Reset.
    bool AllSet(std::initializer_list<uint32_t> keys) const;
    // Sets or resets the key's event without making one: a key without an entry only
    // remembers that it is set, and the event made for it later starts set. So an owner
    // whose reply arrives before anybody asks for its event costs no event.
    void Set(uint32_t key);
    void Reset(uint32_t key);
    // Reset for every key of `keys`, under one hold of the map's lock.
    void Reset(std::span<const uint16_t> keys);
    // The events made (a key that is only remembered as set is none).
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Every entry, each with a duplicate of its handle (in key order for the ordered map).
    std::vector<std::pair<uint32_t, ReplyEvent>> Snapshot() const;

private:
    bool IsSetLocked(uint32_t key) const;
    void ResetLocked(uint32_t key);

    mutable std::mutex lock_;
    Container events_;
    std::vector<uint32_t> setUnmade_;  // keys set by Set while they had no entry
};

// Ordered by key: the short-lived maps callers build to wait for several replies.
using ReplyEventMap = BasicReplyEventMap<std::map<uint32_t, ReplyEvent>>;
// Hashed: a device's own events, one per reply id.
using ReplyEventHashMap = BasicReplyEventMap<std::unordered_map<uint32_t, ReplyEvent>>;
extern template class BasicReplyEventMap<std::map<uint32_t, ReplyEvent>>;
extern template class BasicReplyEventMap<std::unordered_map<uint32_t, ReplyEvent>>;

// 16-bit reply id -> its waiter queue. An entry is created, empty, the first time its
// id is looked up and lives as long as the map, so a reference returned by a lookup
// stays valid until the map is destroyed. Lookups are serialised by the map's own lock.
//
// Only a caller that waits creates an entry (operator[] when it adds itself); the reply
// side signals through Find, so a reply for an id nobody ever waited on, or a flood of
// forged ones, leaves the map as it was.
//
// A map made with its owner's own events (a device's reply waiters) also arms those
// events without making anything per id: an armed id is only remembered, its reply only
// marks it set (ReplyEventHashMap::Set), and its event is made when somebody asks for it.
// A device that is heard once and never asked anything costs two small lists.
//
// A request that asks for a whole group of replies at once, and for the same group each
// time (a discovery, which asks a device for every record of its burst), is noted once for
// the group (NoteGroupRequest), not on a queue per id: most devices are discovered again
// and again and never asked for anything else, and most records of a burst are never
// waited for. The group's replies are counted against it as they come, and an id's queue,
// once somebody waits for it, starts with what the group still owes on that id.
class ReplyWaiterMap {
public:
    ReplyWaiterMap() = default;
    explicit ReplyWaiterMap(ReplyEventHashMap* ownEvents, std::function<void(uint64_t)> answered = {})
        : onAnswered(std::move(answered)), own_(ownEvents)
    {
    }
    ReplyWaiterMap(const ReplyWaiterMap&) = delete;
    ReplyWaiterMap& operator=(const ReplyWaiterMap&) = delete;

    ReplyWaiterQueue& operator[](uint16_t replyId);
    // The id's queue, or nullptr when nobody has ever waited for it; creates nothing.
    ReplyWaiterQueue* Find(uint16_t replyId);
    std::size_t size() const;

    // Resets the owner's own event of `replyId` (when it exists yet) and makes it a
    // waiter of that id: the next signal of the id's queue sets it, as it sets the
    // queue's other waiters. 0, or -1 for a map without own events.
    int ArmOwnEvent(uint16_t replyId);
    // The same for every id of `replyIds`, under one hold of the map's lock (a new
    // device arms a few dozen at once, on the reply thread).
    int ArmOwnEvents(std::span<const uint16_t> replyIds);

    // Notes `count` requests of place `sequence` (ReplyWaiterQueue::NoteRequest) on the
    // queue of every id of `replyIds`, as one note for the group while the ids have no
    // queue. The group is the one of the first such note; a note for other ids, or of no
    // known place, goes to the queues of its ids.
    void NoteGroupRequest(std::span<const uint16_t> replyIds, uint64_t count, uint64_t sequence);
    // The replies the group still owes on `replyId` while it has no queue (for tests).
    uint64_t GroupOwed(uint16_t replyId) const;

    // SettleBefore on every queue of the map, and on the group's notes.
    void SettleBefore(uint64_t sequence);
    // Counts the replies of `replyIds` from now as they come, afresh (a read that must know
    // whether a record came more than once while it lasted); no ids: counts nothing more.
    void CountReplies(std::span<const uint16_t> replyIds);
    // The replies of `replyId` that came since CountReplies named it; 0 for another id.
    uint32_t Counted(uint16_t replyId) const;
    // Run on the reply side with the place of the request a reply of this map answers
    // (not 0): its owner settles what it owed from before.
    const std::function<void(uint64_t)> onAnswered;

private:
    friend class ReplyWaiterQueue;
    friend int SignalReplyWaiters(ReplyWaiterQueue& queue, uint64_t* answered);
    friend int SignalReplyWaiters(ReplyWaiterMap& map, uint16_t replyId);

    bool IsOwnArmed(uint16_t replyId) const;
    // Sets the own event of `replyId` when it is armed, and disarms it. Called with the
    // id's queue mutex held, so that it happens with the queue's other waiters.
    // True when it was armed.
    bool SignalOwn(uint16_t replyId);

    mutable std::mutex lock_;
    std::map<uint16_t, ReplyWaiterQueue> queues_;
    ReplyEventHashMap* own_ = nullptr;
    std::vector<uint16_t> armedOwn_;  // ids whose own event waits for its reply

    // The group's notes (under lock_): its ids, what it was asked for, and per id without
    // a queue the number of those requests its replies answered, oldest first.
    bool InGroupLocked(uint16_t replyId) const;
    uint64_t& GroupTakenLocked(uint16_t replyId);
    // The group's requests before `answered` on every id are answered or lost.
    void DropGroupFrontLocked(uint64_t answered);
    std::vector<uint16_t> groupIds_;
    OwedRequests groupOwed_;
    std::vector<std::pair<uint16_t, uint64_t>> groupTaken_;
    std::vector<std::pair<uint16_t, uint32_t>> counted_;  // CountReplies (under lock_)
};

// The reply side's signal: SignalReplyWaiters on `replyId`'s queue when the map holds
// one, else only the owner's armed own event (1 when it was armed, else 0: nobody
// waits), without creating an entry.
int SignalReplyWaiters(ReplyWaiterMap& map, uint16_t replyId);

// Waits until every event of `map` is set, at most `timeoutMs` (0: test without
// waiting; corva::kInfinite: no limit). 1 when all are set (the map's first, i.e.
// smallest, key is written to `firstKey` when it is not null), 0 on time-out, -1 when
// there is nothing to wait for (empty map), an entry holds no event, or the handles
// could not be gathered.
int WaitAllReplyEvents(const ReplyEventMap& map, uint32_t timeoutMs, uint32_t* firstKey);
