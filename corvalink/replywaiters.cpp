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
    if (!event_) return corva::WaitResult::Timeout;
    return event_->Wait(timeoutMs);
}

// ReplyWaiterQueue

std::size_t ReplyWaiterQueue::WaiterCount()
{
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    return waiters_.size() + (map_ && map_->IsOwnArmed(replyId_) ? 1 : 0);
}

uint64_t ReplyWaiterQueue::NoteRequest(uint64_t count, uint64_t sequence)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    // Replies nobody noted a request for answer no request noted from now on.
    const uint64_t from = std::max(requests_.load(), replies_.load());
    requests_.store(from + count);
    owedSequences_.insert(owedSequences_.end(), count, sequence);
    // A device that stays silent (gone from the network) is still asked by every
    // discovery: the oldest of more answers than any device can owe are lost.
    const uint64_t owed = from + count - replies_.load();
    if (owed > kMostOwedReplies)
        SettleLocked(from + count - kMostOwedReplies, dropped);
    return requests_.load();
}

void ReplyWaiterQueue::SettleBefore(uint64_t sequence)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    uint64_t earlier = 0;
    for (uint64_t owed : owedSequences_) {
        if (owed == 0 || owed >= sequence)
            break;
        ++earlier;
    }
    if (earlier > 0)
        SettleLocked(replies_.load() + earlier, dropped);
}

uint64_t ReplyWaiterQueue::NextAnswer() const
{
    return std::max(requests_.load(), replies_.load()) + 1;
}

void ReplyWaiterQueue::Settle(uint64_t answered)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    SettleLocked(answered, dropped);
}

void ReplyWaiterQueue::OweAtMost(uint64_t most)
{
    std::list<Waiter> dropped;
    std::lock_guard<corva::TimedMutex> guard(mutex_);
    const uint64_t requests = requests_.load();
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
    owedSequences_.erase(owedSequences_.begin(),
                         owedSequences_.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(lost, owedSequences_.size())));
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
        if (!lock) return -1;
        // Each event is set before the lock is let go, so a waiter added after this
        // call has taken the lock is left for the next reply.
        const uint64_t reply = ++queue.replies_;
        if (!queue.owedSequences_.empty()) {
            if (answered)
                *answered = queue.owedSequences_.front();
            queue.owedSequences_.pop_front();
        }
        for (auto it = queue.waiters_.begin(); it != queue.waiters_.end();) {
            const auto next = std::next(it);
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
    return queues_.try_emplace(replyId, this, replyId).first->second;
}

int ReplyWaiterMap::ArmOwnEvent(uint16_t replyId)
{
    return ArmOwnEvents(std::span<const uint16_t>(&replyId, 1));
}

int ReplyWaiterMap::ArmOwnEvents(std::span<const uint16_t> replyIds)
{
    if (!own_) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    own_->Reset(replyIds);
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
        queues.reserve(queues_.size());
        for (auto& entry : queues_) queues.push_back(&entry.second);
    }
    for (ReplyWaiterQueue* queue : queues) queue->SettleBefore(sequence);
}

int SignalReplyWaiters(ReplyWaiterMap& map, uint16_t replyId)
{
    // The queue is signalled outside the map's lock: entries are never removed, so the
    // pointer stays valid, and the queue's own mutex stays the innermost lock.
    ReplyWaiterQueue* queue = map.Find(replyId);
    if (queue) {
        uint64_t answered = 0;
        const int signalled = SignalReplyWaiters(*queue, &answered);
        if (answered != 0 && map.onAnswered) map.onAnswered(answered);
        return signalled;
    }
    // An armed own event needs no queue.
    return map.SignalOwn(replyId) ? 1 : 0;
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
    return std::all_of(keys.begin(), keys.end(), [this](uint32_t key) { return IsSetLocked(key); });
}

template <class Container>
bool BasicReplyEventMap<Container>::Get(uint32_t key, ReplyEvent& out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = events_.find(key);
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
    std::vector<std::pair<uint32_t, ReplyEvent>> entries;
    entries.reserve(events_.size());
    for (const auto& [key, event] : events_) entries.emplace_back(key, event);
    return entries;
}

template class BasicReplyEventMap<std::map<uint32_t, ReplyEvent>>;
template class BasicReplyEventMap<std::unordered_map<uint32_t, ReplyEvent>>;

// WaitAllReplyEvents

int WaitAllReplyEvents(const ReplyEventMap& map, uint32_t timeoutMs, uint32_t* firstKey)
{
    try {
        // Duplicates of the handles: the wait does not depend on the map's entries.
        const std::vector<std::pair<uint32_t, ReplyEvent>> entries = map.Snapshot();
        if (entries.empty()) return -1;
        std::vector<corva::Event> events;
        events.reserve(entries.size());
        for (const auto& entry : entries) {
            const corva::Event* handle = entry.second.Get();
            if (!handle) return -1;
            events.push_back(*handle);
        }
        if (!corva::Event::WaitAll(events, timeoutMs)) return 0;
        if (firstKey) *firstKey = entries.front().first;
        return 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
