// Reply events, waiter queues and the maps that hold them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/replywaiters.h"

namespace {

using corva::Event;
using corva::WaitResult;

// Generous bound for anything that should happen "soon" on a loaded machine.
constexpr uint32_t kSoonMs = 10000;

// A thread that registers nothing itself: it waits on `event` and records the outcome.
class WaitingThread {
public:
    WaitingThread(const Event& event, uint32_t timeoutMs)
        : thread_([this, event, timeoutMs] { result_ = event.Wait(timeoutMs); })
    {
    }
    ~WaitingThread()
    {
        if (thread_.joinable()) thread_.join();
    }
    WaitResult Join()
    {
        thread_.join();
        return result_;
    }

private:
    WaitResult result_ = WaitResult::Timeout;
    std::thread thread_;
};

// ReplyEvent

TEST(ReplyEvent, CopiesReferToTheSameEventAndOutliveEachOther)
{
    auto original = std::make_unique<ReplyEvent>(ReplyEvent::Create());
    ASSERT_TRUE(original->IsValid());
    EXPECT_FALSE(original->IsSet());

    const ReplyEvent copy = *original;
    original->Set();
    EXPECT_TRUE(copy.IsSet());

    original.reset();  // one holder goes away; the other's handle still works
    EXPECT_EQ(copy.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(copy.Wait(0), WaitResult::Signalled) << "a manual-reset event stays set after a wait";
}

TEST(ReplyEvent, AssignmentReplacesTheTargetsHandle)
{
    ReplyEvent first = ReplyEvent::Create();
    const ReplyEvent keepFirst = first;
    const ReplyEvent second = ReplyEvent::Create();

    first = second;
    first.Set();
    EXPECT_TRUE(second.IsSet());
    EXPECT_FALSE(keepFirst.IsSet()) << "the old event is no longer reached through the target";
}

TEST(ReplyEvent, AnInvalidHandleIsInert)
{
    ReplyEvent empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_FALSE(empty.Set());
    EXPECT_FALSE(empty.ResetEvent());
    EXPECT_FALSE(empty.IsSet());
    EXPECT_EQ(empty.Wait(kSoonMs), WaitResult::Timeout);  // at once, not after the limit

    ReplyEvent closed = ReplyEvent::Create();
    CloseEventHandle(closed);
    EXPECT_FALSE(closed.IsValid());
    CloseEventHandle(closed);  // closing twice is harmless
}

// Waiter queues

TEST(ReplyWaiters, AWaiterWakesOnItsReplyIdAndNoOther)
{
    ReplyWaiterMap waiters;
    const Event mine;
    const Event other;
    ASSERT_EQ(AddReplyWaiter(waiters[5], mine), 0);
    ASSERT_EQ(AddReplyWaiter(waiters[3], other), 0);

    WaitingThread waiting(mine, kSoonMs);
    EXPECT_EQ(SignalReplyWaiters(waiters[5]), 1);
    EXPECT_EQ(waiting.Join(), WaitResult::Signalled);
    EXPECT_FALSE(other.IsSet());
    EXPECT_EQ(waiters[3].WaiterCount(), 1u);
    EXPECT_EQ(waiters[5].WaiterCount(), 0u) << "signalled waiters are removed";
}

TEST(ReplyWaiters, OneReplyWakesEveryWaiterOfItsId)
{
    ReplyWaiterMap waiters;
    std::vector<Event> events(3);
    for (const Event& e : events) ASSERT_EQ(AddReplyWaiter(waiters[0x8007 & 0x7FFF], e), 0);
    std::vector<std::unique_ptr<WaitingThread>> threads;
    for (const Event& e : events) threads.push_back(std::make_unique<WaitingThread>(e, kSoonMs));

    EXPECT_EQ(SignalReplyWaiters(waiters[7]), 3);
    for (auto& t : threads) EXPECT_EQ(t->Join(), WaitResult::Signalled);
}

TEST(ReplyWaiters, AWaitWithoutReplyTimesOutCleanly)
{
    ReplyWaiterMap waiters;
    const Event event;
    ASSERT_EQ(AddReplyWaiter(waiters[1], event), 0);
    EXPECT_EQ(event.Wait(20), WaitResult::Timeout);
    // The queue still holds its own handle; a late reply sets an event nobody waits on.
    EXPECT_EQ(SignalReplyWaiters(waiters[1]), 1);
    EXPECT_TRUE(event.IsSet());
}

TEST(ReplyWaiters, AWaiterRegisteredAfterTheReplyWaitsForTheNextOne)
{
    ReplyWaiterMap waiters;
    const Event early;
    const Event late;
    ASSERT_EQ(AddReplyWaiter(waiters[9], early), 0);
    EXPECT_EQ(SignalReplyWaiters(waiters[9]), 1);
    ASSERT_EQ(AddReplyWaiter(waiters[9], late), 0);
    EXPECT_TRUE(early.IsSet());
    EXPECT_FALSE(late.IsSet());

    EXPECT_EQ(SignalReplyWaiters(waiters[9]), 1) << "only the late waiter is left";
    EXPECT_TRUE(late.IsSet());
}

TEST(ReplyWaiters, SignallingAnEmptyQueueReturnsZero)
{
    ReplyWaiterMap waiters;
    EXPECT_EQ(SignalReplyWaiters(waiters[42]), 0);
    EXPECT_EQ(SignalReplyWaiters(waiters[42]), 0);
}

TEST(ReplyWaiters, ADeviceEventCanWaitAndAnEmptyOneIsRefused)
{
    ReplyWaiterMap waiters;
    ReplyEventHashMap own;
    ReplyEvent& armed = own[256];
    armed.ResetEvent();
    ASSERT_EQ(AddReplyWaiter(waiters[256], armed), 0);
    EXPECT_EQ(AddReplyWaiter(waiters[256], ReplyEvent()), -1);
    EXPECT_EQ(SignalReplyWaiters(waiters[256]), 1);
    EXPECT_TRUE(own[256].IsSet());
}

TEST(ReplyWaiters, ABusyQueueMutexFailsBothCallsAndChangesNothing)
{
    ReplyWaiterQueue queue;
    const Event queued;
    ASSERT_EQ(AddReplyWaiter(queue, queued), 0);

    const Event refused;
    {
        // Another thread holds the queue (the lock is not tied to an owner, so holding
        // it here blocks this thread's calls just the same).
        std::lock_guard<corva::TimedMutex> busy(queue.Mutex());
        EXPECT_EQ(AddReplyWaiter(queue, refused), -1);
        EXPECT_EQ(SignalReplyWaiters(queue), -1);
    }
    EXPECT_FALSE(queued.IsSet()) << "nothing is signalled when the mutex is not obtained";
    EXPECT_EQ(queue.WaiterCount(), 1u) << "the refused waiter was not added";
    EXPECT_EQ(SignalReplyWaiters(queue), 1);
    EXPECT_FALSE(refused.IsSet());
}

TEST(ReplyWaiters, DroppingTheMapsWhileAWaiterWaitsLetsItTimeOut)
{
    // The device object that owns the maps is dropped from the list while a caller
    // waits: the caller holds only its own event, which stays valid.
    auto waiters = std::make_unique<ReplyWaiterMap>();
    auto own = std::make_unique<ReplyEventHashMap>();
    Event event;
    ASSERT_EQ(AddReplyWaiter((*waiters)[5], event), 0);
    const ReplyEvent ownCopy = (*own)[5];

    WaitingThread waiting(event, 200);
    waiters.reset();
    own.reset();
    EXPECT_EQ(waiting.Join(), WaitResult::Timeout);
    EXPECT_TRUE(ownCopy.IsValid());
    EXPECT_EQ(ownCopy.Wait(0), WaitResult::Timeout);
    event.Set();  // the caller's handle is still usable
    EXPECT_TRUE(event.IsSet());
}

// Maps

TEST(ReplyWaiterMap, ALookupCreatesOnceAndTheEntryStaysPut)
{
    ReplyWaiterMap waiters;
    ReplyWaiterQueue* first = &waiters[0x10];
    EXPECT_EQ(waiters.size(), 1u);
    for (uint16_t id = 1000; id < 3000; ++id) waiters[id];
    EXPECT_EQ(&waiters[0x10], first);
    EXPECT_EQ(first->WaiterCount(), 0u);
    EXPECT_EQ(waiters.size(), 2001u);
}

TEST(ReplyWaiterMap, SignallingAnIdNobodyWaitsForCreatesNothing)
{
    ReplyWaiterMap waiters;
    Event event;
    ASSERT_EQ(AddReplyWaiter(waiters[7], event), 0);
    for (uint32_t id = 0; id <= 0xFFFF; ++id)
        if (id != 7) {
            EXPECT_EQ(SignalReplyWaiters(waiters, static_cast<uint16_t>(id)), 0);
        }
    EXPECT_EQ(waiters.size(), 1u);
    EXPECT_EQ(waiters.Find(8), nullptr);
    EXPECT_FALSE(event.IsSet());
    // The one queue that exists is found and signalled like any other.
    EXPECT_EQ(waiters.Find(7), &waiters[7]);
    EXPECT_EQ(SignalReplyWaiters(waiters, 7), 1);
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(SignalReplyWaiters(waiters, 7), 0);
    EXPECT_EQ(waiters.size(), 1u);
}

template <class Map>
class ReplyEventMaps : public ::testing::Test {};
using MapTypes = ::testing::Types<ReplyEventMap, ReplyEventHashMap>;
TYPED_TEST_SUITE(ReplyEventMaps, MapTypes);

TYPED_TEST(ReplyEventMaps, ALookupCreatesAManualResetEventNotSet)
{
    TypeParam events;
    ReplyEvent& entry = events[0x80000001u];
    ASSERT_TRUE(entry.IsValid());
    EXPECT_FALSE(entry.IsSet());
    entry.Set();
    EXPECT_EQ(entry.Wait(0), WaitResult::Signalled);
    EXPECT_TRUE(events[0x80000001u].IsSet()) << "a wait does not reset it, and the lookup finds the same event";
    EXPECT_EQ(events.size(), 1u);
}

TYPED_TEST(ReplyEventMaps, EntriesStayPutAsTheMapGrows)
{
    TypeParam events;
    ReplyEvent* first = &events[7];
    const Event* handle = first->Get();
    for (uint32_t key = 100; key < 5100; ++key) events[key];
    EXPECT_EQ(&events[7], first);
    EXPECT_TRUE(events[7].Get()->SameAs(*handle));
    EXPECT_EQ(events.Snapshot().size(), 5001u);
}

// WaitAllReplyEvents

TEST(WaitAllReplyEvents, AnEmptyMapHasNothingToWaitFor)
{
    ReplyEventMap events;
    uint32_t first = 12345;
    EXPECT_EQ(WaitAllReplyEvents(events, 0, &first), -1);
    EXPECT_EQ(WaitAllReplyEvents(events, 50, &first), -1);
    EXPECT_EQ(first, 12345u);
}

TEST(WaitAllReplyEvents, ZeroMillisecondsTestsWithoutWaiting)
{
    ReplyEventMap events;
    events[1].Set();
    events[257];  // not set
    events[256].Set();
    uint32_t first = 12345;
    EXPECT_EQ(WaitAllReplyEvents(events, 0, &first), 0);
    EXPECT_EQ(first, 12345u) << "the key is written only on success";

    events[257].Set();
    EXPECT_EQ(WaitAllReplyEvents(events, 0, &first), 1);
    EXPECT_EQ(first, 1u) << "the first key of the ordered map";
    EXPECT_EQ(WaitAllReplyEvents(events, 0, nullptr), 1);
}

TEST(WaitAllReplyEvents, WaitsForTheLastEventAndLeavesThemSet)
{
    // A readiness test holds duplicates of a device's own events.
    ReplyEventHashMap own;
    ReplyEventMap needed;
    for (uint32_t id : {300u, 256u, 257u}) needed[id] = own[id];
    own[256].Set();
    own[300].Set();

    std::thread replyThread([&own] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        own[257].Set();
    });
    uint32_t first = 0;
    EXPECT_EQ(WaitAllReplyEvents(needed, kSoonMs, &first), 1);
    replyThread.join();
    EXPECT_EQ(first, 256u);
    EXPECT_EQ(WaitAllReplyEvents(needed, 0, &first), 1) << "manual-reset events are not consumed";
}

TEST(WaitAllReplyEvents, TimesOutWhileOneIsMissing)
{
    ReplyEventMap events;
    events[1].Set();
    events[2];
    EXPECT_EQ(WaitAllReplyEvents(events, 30, nullptr), 0);
}

TEST(WaitAllReplyEvents, AnEntryWithoutAnEventFailsTheWait)
{
    ReplyEventMap events;
    events[1].Set();
    events[2] = ReplyEvent();
    EXPECT_EQ(WaitAllReplyEvents(events, 0, nullptr), -1);
}

// Counting: the n-th reply answers the n-th request noted. Each row notes the requests
// and sends the replies of its script, in order ('r': a request noted, 'o': the waiter's
// own request noted and its waiter added, 'a': a reply, 'b': a reply of another id asked
// for with the same requests, 's': every request noted so far settled, answered or lost,
// 'e': those noted before the waiter's own); the waiter must be set at the end exactly
// when the row says.
struct CountCase {
    const char* name;
    const char* script;
    bool setAtEnd;
};

const CountCase kCountCases[] = {
    // A late reply to an earlier request is not the answer to a later one.
    {"LateReplyToAnEarlierRequest", "roa", false},
    {"OwnReplyAfterTheEarlierOne", "roaa", true},
    // A reply nobody asked for counts for no request noted after it.
    {"UnaskedReplyBeforeTheRequest", "aoa", true},
    {"UnaskedReplyOnly", "ao", false},
    // An earlier answer lost (settled: the device answered something sent after it): the
    // next reply is the waiter's own, and a later wait does not wait for the lost one.
    {"LostEarlierAnswerSettledBeforeTheRequest", "rsoa", true},
    {"LostEarlierAnswersSettledWhileWaiting", "rroea", true},
    // Its own answer lost too: settled with the rest, the waiter is let go unset, and the
    // reply to a later request does not set it.
    {"OwnAnswerLostAndSettled", "rosra", false},
    // Replies that came before the waiter's own request answered the earlier ones.
    {"EarlierRequestAnsweredBeforeTheWait", "raoa", true},
    {"OneOfTwoEarlierAnsweredBeforeTheWait", "rraoa", false},
    {"BothEarlierAnsweredThenOwn", "rraoaa", true},
    // A reply of another id answers no request of this one.
    {"AnotherIdsReplyAnswersNothingHere", "rboa", false},
    {"AnotherIdsReplyThenOwnAnswers", "rbaoa", true},
};

class ReplyCounting : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReplyCounting, AWaiterIsSetOnlyByTheAnswerToItsOwnRequest)
{
    ReplyWaiterQueue queue;
    const ReplyEvent own = ReplyEvent::Create();
    uint64_t ownAnswer = 0;
    for (const char* c = GetParam().script; *c; ++c) {
        switch (*c) {
        case 'r':
            queue.NoteRequest();
            break;
        case 'o':
            ownAnswer = queue.NoteRequest();
            ASSERT_EQ(AddReplyWaiter(queue, own, ownAnswer), 0);
            break;
        case 'a':
            ASSERT_GE(SignalReplyWaiters(queue), 0);
            break;
        case 'b':
            break;  // another id's queue
        case 's':
            queue.Settle(queue.Requests());
            break;
        case 'e':
            queue.Settle(ownAnswer - 1);
            break;
        default:
            FAIL() << "unknown step " << *c;
        }
    }
    EXPECT_EQ(own.IsSet(), GetParam().setAtEnd);
}

INSTANTIATE_TEST_SUITE_P(ReplyWaiters, ReplyCounting, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& run) { return std::string(run.param.name); });

// The same scripts with the requests before the waiter's own noted for a group of ids at
// once (a discovery asks for a whole burst): they count on the waiter's id as if noted on
// its queue, whether its replies came before the queue was made or after, and the replies
// of the group's other ids count only on theirs.
class GroupReplyCounting : public ::testing::TestWithParam<CountCase> {};

TEST_P(GroupReplyCounting, AGroupNoteCountsOnEachIdOfTheGroup)
{
    static constexpr uint16_t kGroup[] = {1, 256, 257};
    constexpr uint16_t kId = 257;
    ReplyWaiterMap map;
    const ReplyEvent own = ReplyEvent::Create();
    uint64_t sequence = 0;
    uint64_t ownSequence = 0;
    for (const char* c = GetParam().script; *c; ++c) {
        switch (*c) {
        case 'r':
            map.NoteGroupRequest(kGroup, 1, ++sequence);
            break;
        case 'o':
            ownSequence = ++sequence;
            ASSERT_EQ(AddReplyWaiter(map[kId], own, map[kId].NoteRequest(1, ownSequence)), 0);
            break;
        case 'a':
            ASSERT_GE(SignalReplyWaiters(map, kId), 0);
            break;
        case 'b':
            ASSERT_GE(SignalReplyWaiters(map, 256), 0);
            break;
        case 's':
            map.SettleBefore(sequence + 1);
            break;
        case 'e':
            map.SettleBefore(ownSequence);
            break;
        default:
            FAIL() << "unknown step " << *c;
        }
    }
    EXPECT_EQ(own.IsSet(), GetParam().setAtEnd);
}

INSTANTIATE_TEST_SUITE_P(ReplyWaiters, GroupReplyCounting, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& run) { return std::string(run.param.name); });

// Discovered again and again, a device whose records nobody waits for gets no queue per
// record: what the group owes on each id is counted once, and settled by the answer to a
// later request as a queue's is. A queue made for a read then starts with what is owed
// on its id, and a late record of the last discovery does not pass for the read's answer.
TEST(ReplyWaiterMap, AGroupNoteMakesNoQueueUntilSomebodyWaits)
{
    static constexpr uint16_t kBurst[] = {1, 256, 257, 258};
    ReplyWaiterMap map(nullptr, [&map](uint64_t sequence) { map.SettleBefore(sequence); });
    map.NoteGroupRequest(kBurst, 2, 1);  // a discovery, two copies
    SignalReplyWaiters(map, 1);
    SignalReplyWaiters(map, 256);
    EXPECT_EQ(map.GroupOwed(1), 1u);
    EXPECT_EQ(map.GroupOwed(257), 2u);
    map.NoteGroupRequest(kBurst, 1, 2);  // the next discovery
    EXPECT_EQ(map.GroupOwed(257), 3u);
    SignalReplyWaiters(map, 1);  // the second copy's announcement
    SignalReplyWaiters(map, 1);  // the next discovery's: the first's are answered or lost
    EXPECT_EQ(map.GroupOwed(1), 0u);
    EXPECT_EQ(map.GroupOwed(256), 1u);
    EXPECT_EQ(map.GroupOwed(257), 1u);
    EXPECT_EQ(map.size(), 0u) << "no queue while nobody waits";

    ReplyWaiterQueue& read = map[257];
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(read.Requests() - read.Replies(), 1u) << "the last discovery's record is still owed";
    const ReplyEvent answer = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(read, answer, read.NoteRequest(1, 3)), 0);
    map.NoteGroupRequest(kBurst, 1, 4);  // a discovery meanwhile counts on the queue too
    EXPECT_EQ(read.Requests() - read.Replies(), 3u);
    SignalReplyWaiters(map, 257);
    EXPECT_FALSE(answer.IsSet()) << "the late record of the discovery before the read";
    SignalReplyWaiters(map, 257);
    EXPECT_TRUE(answer.IsSet());
}

// A settlement keeps the order of what is still owed: with three answers owed and the
// first two lost, the waiter for the third is set by the next reply, and one for a request
// noted after it by the one after that.
TEST(ReplyWaiters, SettlingLostAnswersMovesTheLaterOnesUp)
{
    ReplyWaiterQueue queue;
    queue.NoteRequest(2);  // both answers lost
    const uint64_t before = queue.Requests();
    const ReplyEvent third = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(queue, third, queue.NoteRequest()), 0);
    const ReplyEvent fourth = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(queue, fourth, queue.NoteRequest()), 0);
    queue.Settle(before);
    EXPECT_EQ(queue.Requests() - queue.Replies(), 2u) << "what is still owed";
    SignalReplyWaiters(queue);
    EXPECT_TRUE(third.IsSet());
    EXPECT_FALSE(fourth.IsSet());
    SignalReplyWaiters(queue);
    EXPECT_TRUE(fourth.IsSet());
}

// A queue owes at most kMostOwedReplies: the oldest beyond are lost, and a request noted
// after them is answered by the reply that many replies on.
TEST(ReplyWaiters, ASilentDeviceOwesNoMoreThanTheMost)
{
    ReplyWaiterQueue queue;
    queue.NoteRequest(3 * kMostOwedReplies);
    EXPECT_EQ(queue.Requests() - queue.Replies(), kMostOwedReplies);
    const ReplyEvent own = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(queue, own, queue.NoteRequest()), 0);
    for (uint64_t i = 0; i < kMostOwedReplies - 1; ++i)
        SignalReplyWaiters(queue);
    EXPECT_FALSE(own.IsSet());
    SignalReplyWaiters(queue);
    EXPECT_TRUE(own.IsSet());
}

// A waiter whose answer came before it was added is set at once.
TEST(ReplyWaiters, AWaiterWhoseAnswerCameAlreadyIsSetAtOnce)
{
    ReplyWaiterQueue queue;
    const uint64_t answer = queue.NoteRequest();
    SignalReplyWaiters(queue);
    const ReplyEvent late = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(queue, late, answer), 0);
    EXPECT_TRUE(late.IsSet());
    EXPECT_EQ(queue.WaiterCount(), 0u);
}

// A read that must know whether a record came more than once while it lasted counts the
// replies of its ids, with or without a queue for them and whoever else waits; each count
// starts afresh, and an id not named is not counted.
TEST(ReplyWaiterMap, CountedRepliesAreThoseOfTheNamedIdsSinceTheyWereNamed)
{
    static constexpr uint16_t kRead[] = {256, 257};
    ReplyWaiterMap map;
    SignalReplyWaiters(map, 256);  // before the count: not counted
    map.CountReplies(kRead);
    ReplyWaiterQueue& waited = map[257];
    const ReplyEvent answer = ReplyEvent::Create();
    ASSERT_EQ(AddReplyWaiter(waited, answer, waited.NoteRequest()), 0);
    SignalReplyWaiters(map, 256);
    SignalReplyWaiters(map, 257);
    SignalReplyWaiters(map, 257);  // a second copy
    SignalReplyWaiters(map, 258);
    EXPECT_EQ(map.Counted(256), 1u);
    EXPECT_EQ(map.Counted(257), 2u);
    EXPECT_EQ(map.Counted(258), 0u) << "not named";
    map.CountReplies(kRead);
    EXPECT_EQ(map.Counted(257), 0u) << "afresh";
    SignalReplyWaiters(map, 257);
    EXPECT_EQ(map.Counted(257), 1u);
    map.CountReplies({});
    SignalReplyWaiters(map, 257);
    EXPECT_EQ(map.Counted(257), 0u) << "counting ended";
}

}  // namespace
