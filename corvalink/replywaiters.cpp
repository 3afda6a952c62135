/*
 * Matches incoming replies to the requests that asked for them and wakes whoever waits. Each queue
 * numbers its replies: noting a request reserves the next numbers, a waiter names the number it
 * needs, and a reply sets the waiters whose number has come. Answers given up as lost are settled,
 * which moves later numbers down. Ids asked together share one list of owed requests until an id
 * has its own queue. Signalling takes the map's lock while holding a queue's mutex, so code
 * holding the map's lock must release it before locking a queue.
 */
#include "corvalink/replywaiters.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

constexpr const char* kQueueLockFailure = "%s - unexpected failure to obtain reply waiter queue mutex";

}  // namespace

// ReplyEvent

bool ReplyEvent::Set()
{
    if (!event_) return false;
    event_->Set();
    return true;
}

bool ReplyEvent::ResetEvent()
{
    if (!event_) return false;
    event_->ResetEvent();
    return true;
}

bool ReplyEvent::IsSet() const
{
    return event_ && event_->IsSet();
}

corva::WaitResult ReplyEvent::Wait(uint32_t timeoutMs) const
{
    // Without an event this returns at once and does not sleep for timeoutMs.
    if (!event_) return corva::WaitResult::Timeout;
    return event_->Wait(timeoutMs);
}

// OwedRequests

void OwedRequests::Push(uint64_t count, uint64_t sequence)
{
    if (count == 0) return;
    // Neighbouring requests of one sequence share a run, so the list grows with changes of
    // sequence, not with the number of answers owed.
    if (!runs_.empty() && runs_.back().sequence == sequence)
        runs_.back().count += count;
    else
        runs_.push_back({sequence, count});
    size_ += count;
}

uint64_t OwedRequests::At(uint64_t index) const
{
    // With 2 answers owed to sequence 5 and then 3 to sequence 7, index 1 gives 5 and index 2
    // gives 7. Past the end the result is 0, the same as for a request noted without a sequence.
    for (const Run& run : runs_) {
        if (index < run.count) return run.sequence;
        index -= run.count;
    }
    return 0;
}

void OwedRequests::DropFront(uint64_t count)
{
    count = std::min(count, size_);
    size_ -= count;
    auto run = runs_.begin();
    // Dropping 3 from runs of 2 and 3 empties the first and leaves 2 in the second. A partly used
    // run ends the loop without advancing `run`, so the erase below spares it.
    while (count > 0 && run != runs_.end()) {
        const uint64_t taken = std::min(count, run->count);
        run->count -= taken;
        count -= taken;
        if (run->count == 0) ++run;
    }
    runs_.erase(runs_.begin(), run);
}

uint64_t OwedRequests::CountBefore(uint64_t sequence) const
{
    uint64_t earlier = 0;
    for (const Run& run : runs_) {
        // A run without a sequence cannot be placed in order, so counting stops there: for runs 5,
        // 0, 6 and a limit of 7 only the answers of 5 count.
        if (run.sequence == 0 || run.sequence >= sequence) break;
        earlier += run.count;
    }
    return earlier;
}

OwedRequests OwedRequests::After(uint64_t skip) const
{
    OwedRequests rest = *this;
    rest.DropFront(skip);
    return rest;
}

// ReplyWaiterQueue

std::size_t ReplyWaiterQueue::WaiterCount()
{
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    return waiters_.size() + (map_ && map_->IsOwnArmed(replyId_) ? 1 : 0);
}

uint64_t ReplyWaiterQueue::NoteRequest(uint64_t count, uint64_t sequence)
{
    // Declared before the guard and so destroyed after it: the handles of dropped waiters are
    // released once the mutex is free. The settling methods below use the same order.
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    // Replies nobody noted a request for answer no request noted from now on.
    const uint64_t from = std::max(requests_.load(), replies_.load());
    // With 3 requests and 5 replies counted, the next request gets number 6; counting on from 3
    // would give it 4, a number that has already passed.
    requests_.store(from + count);
    owed_.Push(count, sequence);
    // A device that stays silent (gone from the network) is still asked by every
    // discovery: the oldest of more answers than any device can owe are lost.
    const uint64_t owed = from + count - replies_.load();
    if (owed > kMostOwedReplies)
        SettleLocked(from + count - kMostOwedReplies, dropped);
    // Read again because settling may have lowered it: this is the number of the last reply the
    // noted request expects, as AddReplyWaiter takes it.
    return requests_.load();
}

void ReplyWaiterQueue::SettleBefore(uint64_t sequence)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    const uint64_t earlier = owed_.CountBefore(sequence);
    if (earlier > 0)
        SettleLocked(replies_.load() + earlier, dropped);
}

uint64_t ReplyWaiterQueue::NextAnswer() const
{
    // Follows the numbering rule of NoteRequest. It is read without the mutex, so a request noted
    // meanwhile by another thread takes this number.
    return std::max(requests_.load(), replies_.load()) + 1;
}

void ReplyWaiterQueue::Settle(uint64_t answered)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    // `answered` is a reply number in the current numbering, and settling shifts that numbering.
    // With 4 replies and 9 requests, settling 6 leaves 7 requests; settling 6 again would give up
    // two further answers.
    SettleLocked(answered, dropped);
}

void ReplyWaiterQueue::OweAtMost(uint64_t most)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    const uint64_t requests = requests_.load();
    // The test keeps the unsigned subtraction from wrapping. With 4 replies, 9 requests and `most`
    // 2, answers up to 7 are given up and 2 stay owed.
    if (requests > most)
        SettleLocked(requests - most, dropped);
}

void ReplyWaiterQueue::SettleLocked(uint64_t answered, std::list<Waiter>& dropped)
{
    const uint64_t replies = replies_.load();
    const uint64_t requests = requests_.load();
    answered = std::min(answered, requests);
    if (answered <= replies)
        return;
    // The answers after the last reply, up to `answered`, never come: the later ones
    // move up in their place.
    const uint64_t lost = answered - replies;
    requests_.store(requests - lost);
    owed_.DropFront(lost);
    // With 4 replies and `answered` 6, two answers are lost: a waiter for 8 now waits for 6, and
    // those for 5 and 6 are taken out without being set. Waiters with 0, which accept any reply,
    // stay.
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->answer > answered) {
            it->answer -= lost;
            ++it;
        } else if (it->answer > replies) {
            const auto next = std::next(it);
            dropped.splice(dropped.end(), waiters_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

int AddReplyWaiter(ReplyWaiterQueue& queue, const corva::Event& event, uint64_t answer)
{
    // The node is made before the lock is taken, so nothing can fail while it is held.
    std::list<ReplyWaiterQueue::Waiter> node;
    node.push_back({ReplyEvent(event), answer});
    corva::TimedLock<corva::TimedMutex> lock(queue.mutex_, kReplyWaiterLockMs, kQueueLockFailure, "AddReplyWaiter");
    if (!lock) return -1;
    // The reply can arrive between noting the request and adding the waiter; without this test the
    // waiter would miss it. An `answer` of 0 means the next reply, whatever its number, so such a
    // waiter is always queued.
    if (answer != 0 && answer <= queue.replies_.load()) {
        // Its answer has come already.
        node.front().event.Set();
        return 0;
    }
    queue.waiters_.splice(queue.waiters_.end(), node);
    return 0;
}

int AddReplyWaiter(ReplyWaiterQueue& queue, const ReplyEvent& event, uint64_t answer)
{
    const corva::Event* handle = event.Get();
    if (!handle) return -1;
    return AddReplyWaiter(queue, *handle, answer);
}

int SignalReplyWaiters(ReplyWaiterQueue& queue, uint64_t* answered)
{
    if (answered)
        *answered = 0;
    std::list<ReplyWaiterQueue::Waiter> signalled;
    bool own = false;
    {
        corva::TimedLock<corva::TimedMutex> lock(queue.mutex_, kReplyWaiterLockMs, kQueueLockFailure,
                                                 "SignalReplyWaiters");
        // A reply that cannot get the mutex in time is not counted, and no waiter is set.
        if (!lock) return -1;
        // Each event is set before the lock is let go, so a waiter added after this
        // call has taken the lock is left for the next reply.
        const uint64_t reply = ++queue.replies_;
        if (!queue.owed_.Empty()) {
            if (answered)
                *answered = queue.owed_.At(0);
            queue.owed_.DropFront(1);
        }
        for (auto it = queue.waiters_.begin(); it != queue.waiters_.end();) {
            const auto next = std::next(it);
            // Reply 6 sets the waiters for 6 or less, including those with 0; a waiter for 7 stays
            // queued.
            if (it->answer <= reply) {
                it->event.Set();
                signalled.splice(signalled.end(), queue.waiters_, it);
            }
            it = next;
        }
        if (queue.map_) own = queue.map_->SignalOwn(queue.replyId_);
    }
    // The handles are released here, outside the queue's lock.
    return static_cast<int>(signalled.size()) + (own ? 1 : 0);
}

// ReplyWaiterMap

ReplyWaiterQueue& ReplyWaiterMap::operator[](uint16_t replyId)
{
    std::lock_guard<std::mutex> guard(lock_);
    // try_emplace builds the queue in place: it holds a mutex and cannot be moved.
    const auto [it, made] = queues_.try_emplace(replyId, this, replyId);
    ReplyWaiterQueue& queue = it->second;
    if (made && InGroupLocked(replyId)) {
        // From now on the id's own queue counts its replies: it starts with what the
        // group's requests still owe on it. Nobody else holds the new queue yet.
        const auto taken = std::find_if(groupTaken_.begin(), groupTaken_.end(),
                                        [replyId](const auto& entry) { return entry.first == replyId; });
        const uint64_t answered = taken == groupTaken_.end() ? 0 : taken->second;
        if (taken != groupTaken_.end()) groupTaken_.erase(taken);
        // If the group owes 5 answers and this id has given 2, the queue starts with the last 3
        // owed and its request count at 3. The id's groupTaken_ entry is gone by then, since the
        // queue now does the counting.
        queue.owed_ = groupOwed_.After(answered);
        queue.requests_.store(queue.owed_.Size());
    }
    return queue;
}

bool ReplyWaiterMap::InGroupLocked(uint16_t replyId) const
{
    return std::find(groupIds_.begin(), groupIds_.end(), replyId) != groupIds_.end();
}

uint64_t& ReplyWaiterMap::GroupTakenLocked(uint16_t replyId)
{
    // The returned reference points into groupTaken_ and holds only until that list next changes.
    for (auto& entry : groupTaken_)
        if (entry.first == replyId) return entry.second;
    return groupTaken_.emplace_back(replyId, 0).second;
}

void ReplyWaiterMap::DropGroupFrontLocked(uint64_t answered)
{
    if (answered == 0) return;
    groupOwed_.DropFront(answered);
    // What an id's replies answered among those moves up with them.
    for (auto& entry : groupTaken_) entry.second = entry.second > answered ? entry.second - answered : 0;
    std::erase_if(groupTaken_, [](const auto& entry) { return entry.second == 0; });
}

void ReplyWaiterMap::NoteGroupRequest(std::span<const uint16_t> replyIds, uint64_t count, uint64_t sequence)
{
    if (replyIds.empty() || count == 0) return;
    std::vector<ReplyWaiterQueue*> queues;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The first request with a sequence fixes the group's ids; later calls count as the
        // group's only with the same ids in the same order.
        if (groupIds_.empty() && sequence != 0) groupIds_.assign(replyIds.begin(), replyIds.end());
        const bool group = sequence != 0 && std::equal(replyIds.begin(), replyIds.end(), groupIds_.begin(), groupIds_.end());
        if (group) {
            // Noted at once for every id without a queue; the oldest of more answers than
            // any device can owe are lost (as on a queue).
            groupOwed_.Push(count, sequence);
            // Replies do not shorten groupOwed_, because each id answers for itself; only this
            // limit and SettleBefore do.
            if (groupOwed_.Size() > kMostOwedReplies) DropGroupFrontLocked(groupOwed_.Size() - kMostOwedReplies);
        }
        for (uint16_t replyId : replyIds) {
            if (group) {
                const auto it = queues_.find(replyId);
                if (it != queues_.end()) queues.push_back(&it->second);
            } else {
                queues.push_back(&queues_.try_emplace(replyId, this, replyId).first->second);
            }
        }
    }
    // Outside the map's lock: a queue's mutex is the innermost. A queue made meanwhile
    // took this note from the group's.
    for (ReplyWaiterQueue* queue : queues) queue->NoteRequest(count, sequence);
}

uint64_t ReplyWaiterMap::GroupOwed(uint16_t replyId) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!InGroupLocked(replyId) || queues_.count(replyId) != 0) return 0;
    for (const auto& entry : groupTaken_)
        if (entry.first == replyId) return groupOwed_.Size() - std::min(entry.second, groupOwed_.Size());
    return groupOwed_.Size();
}

int ReplyWaiterMap::ArmOwnEvent(uint16_t replyId)
{
    return ArmOwnEvents(std::span<const uint16_t>(&replyId, 1));
}

int ReplyWaiterMap::ArmOwnEvents(std::span<const uint16_t> replyIds)
{
    if (!own_) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    // SignalOwn needs the same lock, so no reply can set an event between its reset and its arming
    // and then be wiped out.
    own_->Reset(replyIds);
    // Room for all ids is made first, so running out of memory cannot leave only some of them
    // armed.
    armedOwn_.reserve(armedOwn_.size() + replyIds.size());
    for (uint16_t replyId : replyIds)
        if (std::find(armedOwn_.begin(), armedOwn_.end(), replyId) == armedOwn_.end()) armedOwn_.push_back(replyId);
    return 0;
}

bool ReplyWaiterMap::IsOwnArmed(uint16_t replyId) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::find(armedOwn_.begin(), armedOwn_.end(), replyId) != armedOwn_.end();
}

bool ReplyWaiterMap::SignalOwn(uint16_t replyId)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find(armedOwn_.begin(), armedOwn_.end(), replyId);
    if (it == armedOwn_.end() || !own_) return false;
    // Arming lasts for one reply: later ones leave the event alone until it is armed again.
    armedOwn_.erase(it);
    own_->Set(replyId);
    return true;
}

ReplyWaiterQueue* ReplyWaiterMap::Find(uint16_t replyId)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = queues_.find(replyId);
    return it == queues_.end() ? nullptr : &it->second;
}

void ReplyWaiterMap::SettleBefore(uint64_t sequence)
{
    // Each queue is settled outside the map's lock (see SignalReplyWaiters).
    std::vector<ReplyWaiterQueue*> queues;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropGroupFrontLocked(groupOwed_.CountBefore(sequence));
        if (queues_.empty()) return;
        queues.reserve(queues_.size());
        for (auto& entry : queues_) queues.push_back(&entry.second);
    }
    for (ReplyWaiterQueue* queue : queues) queue->SettleBefore(sequence);
}

int SignalReplyWaiters(ReplyWaiterMap& map, uint16_t replyId)
{
    // The queue is signalled outside the map's lock: entries are never removed, so the
    // pointer stays valid, and the queue's own mutex stays the innermost lock.
    ReplyWaiterQueue* queue = nullptr;
    uint64_t answered = 0;
    {
        std::lock_guard<std::mutex> guard(map.lock_);
        for (auto& [id, count] : map.counted_)
            if (id == replyId) ++count;
        if (const auto it = map.queues_.find(replyId); it != map.queues_.end()) {
            queue = &it->second;
        } else if (map.InGroupLocked(replyId)) {
            // A reply of the group answers the oldest of its requests this id still owes.
            uint64_t& taken = map.GroupTakenLocked(replyId);
            // `taken` is this id's own place in the shared list. With requests 5 and 7 owed, its
            // first reply answers 5 and its second 7, while another id's first reply also answers
            // 5.
            if (taken < map.groupOwed_.Size())
                answered = map.groupOwed_.At(taken++);
            // GroupTakenLocked may just have added a zero entry for a reply to which nothing was
            // owed; it is removed again.
            if (taken == 0) std::erase_if(map.groupTaken_, [](const auto& entry) { return entry.second == 0; });
        }
    }
    int signalled = 0;
    if (queue)
        signalled = SignalReplyWaiters(*queue, &answered);
    else
        signalled = map.SignalOwn(replyId) ? 1 : 0;  // an armed own event needs no queue
    // Called with neither lock held, so the handler can call back into the map without deadlocking
    // on them.
    if (answered != 0 && map.onAnswered) map.onAnswered(answered);
    return signalled;
}

void ReplyWaiterMap::CountReplies(std::span<const uint16_t> replyIds)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A new list discards the earlier counts and starts each id at 0; an empty one ends the
    // counting.
    counted_.clear();
    for (uint16_t replyId : replyIds) counted_.emplace_back(replyId, 0);
    if (replyIds.empty()) counted_.shrink_to_fit();
}

uint32_t ReplyWaiterMap::Counted(uint16_t replyId) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, count] : counted_)
        if (id == replyId) return count;
    return 0;
}

std::size_t ReplyWaiterMap::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return queues_.size();
}

// ReplyEventMap and ReplyEventHashMap

template <class Container>
ReplyEvent& BasicReplyEventMap<Container>::operator[](uint32_t key)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = events_.find(key);
    if (it == events_.end()) {
        it = events_.emplace(key, ReplyEvent::Create()).first;
        // A reply can come before its event is first asked for. The remembered key makes the new
        // event start set, so that reply is not lost.
        const auto remembered = std::find(setUnmade_.begin(), setUnmade_.end(), key);
        if (remembered != setUnmade_.end()) {
            setUnmade_.erase(remembered);
            it->second.Set();
        }
    }
    return it->second;
}

template <class Container>
void BasicReplyEventMap<Container>::Set(uint32_t key)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = events_.find(key);
    if (it != events_.end())
        it->second.Set();
    else if (std::find(setUnmade_.begin(), setUnmade_.end(), key) == setUnmade_.end())
        setUnmade_.push_back(key);
}

template <class Container>
void BasicReplyEventMap<Container>::Reset(uint32_t key)
{
    std::lock_guard<std::mutex> guard(lock_);
    ResetLocked(key);
}

template <class Container>
void BasicReplyEventMap<Container>::Reset(std::span<const uint16_t> keys)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (uint16_t key : keys)
        ResetLocked(key);
}

template <class Container>
void BasicReplyEventMap<Container>::ResetLocked(uint32_t key)
{
    // A remembered key must be forgotten too, or an event made later would start set by a reply
    // from before the reset.
    const auto it = events_.find(key);
    if (it != events_.end())
        it->second.ResetEvent();
    else
        std::erase(setUnmade_, key);
}

template <class Container>
bool BasicReplyEventMap<Container>::IsSetLocked(uint32_t key) const
{
    const auto it = events_.find(key);
    if (it != events_.end())
        return it->second.IsSet();
    return std::find(setUnmade_.begin(), setUnmade_.end(), key) != setUnmade_.end();
}

template <class Container>
bool BasicReplyEventMap<Container>::AllSet(std::initializer_list<uint32_t> keys) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // One lock covers all keys, so they are judged at the same moment; an empty list gives true.
    return std::all_of(keys.begin(), keys.end(), [this](uint32_t key) { return IsSetLocked(key); });
}

template <class Container>
bool BasicReplyEventMap<Container>::Get(uint32_t key, ReplyEvent& out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = events_.find(key);
    // Makes no event: a key only remembered as set gives false here and leaves `out` unchanged,
    // although IsSet gives true for it.
    if (it == events_.end()) return false;
    out = it->second;
    return true;
}

template <class Container>
bool BasicReplyEventMap<Container>::IsSet(uint32_t key) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return IsSetLocked(key);
}

template <class Container>
std::size_t BasicReplyEventMap<Container>::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return events_.size();
}

template <class Container>
std::vector<std::pair<uint32_t, ReplyEvent>> BasicReplyEventMap<Container>::Snapshot() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Keys only remembered as set have no event and are left out, here as in size().
    std::vector<std::pair<uint32_t, ReplyEvent>> entries;
    entries.reserve(events_.size());
    for (const auto& [key, event] : events_) entries.emplace_back(key, event);
    return entries;
}

// The template's members are defined here, so a map over another container type needs its own
// instantiation to link.
template class BasicReplyEventMap<std::map<uint32_t, ReplyEvent>>;
template class BasicReplyEventMap<std::unordered_map<uint32_t, ReplyEvent>>;

// WaitAllReplyEvents

int WaitAllReplyEvents(const ReplyEventMap& map, uint32_t timeoutMs, uint32_t* firstKey)
{
    try {
        // Duplicates of the handles: the wait does not depend on the map's entries.
        const std::vector<std::pair<uint32_t, ReplyEvent>> entries = map.Snapshot();
        // An empty map is reported as an error, not as a wait already fulfilled. Events made after
        // the snapshot are not waited for.
        if (entries.empty()) return -1;
        std::vector<corva::Event> events;
        events.reserve(entries.size());
        for (const auto& entry : entries) {
            const corva::Event* handle = entry.second.Get();
            if (!handle) return -1;
            events.push_back(*handle);
        }
        if (!corva::Event::WaitAll(events, timeoutMs)) return 0;
        // This is the first key of the snapshot, not the event that was set first.
        if (firstKey) *firstKey = entries.front().first;
        return 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
