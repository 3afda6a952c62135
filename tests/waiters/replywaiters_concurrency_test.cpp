// Waiters added, signalled and looked up from several threads at once, the way the UI
// thread, dialogs' timers and the reply thread use one device's maps. Also built with
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "corvalink/replywaiters.h"

namespace {

constexpr uint32_t kSoonMs = 10000;
constexpr int kWaiterThreads = 4;
constexpr int kRounds = 150;
constexpr uint16_t kIds = 16;

TEST(ReplyWaitersConcurrency, EveryAddedWaiterIsSignalledExactlyOnce)
{
    ReplyWaiterMap waiters;  // starts empty: the first lookups race to create entries
    ReplyEventHashMap own;
    std::atomic<bool> stop{false};
    std::atomic<long> added{0};
    std::atomic<long> signalled{0};
    std::atomic<int> failures{0};

    // Callers: register for a reply id, then wait for it.
    std::vector<std::thread> callers;
    for (int t = 0; t < kWaiterThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const auto id = static_cast<uint16_t>((t * 5 + round) % kIds);
                own[id].ResetEvent();  // re-arm the device's own event for the id
                const corva::Event mine;
                if (AddReplyWaiter(waiters[id], mine) != 0) {
                    ++failures;
                    continue;
                }
                ++added;
                if (mine.Wait(kSoonMs) != corva::WaitResult::Signalled) ++failures;
            }
        });
    }

    // Reply threads: signal every id over and over.
    std::vector<std::thread> repliers;
    for (int r = 0; r < 2; ++r) {
        repliers.emplace_back([&] {
            while (!stop.load()) {
                for (uint16_t id = 0; id < kIds; ++id) {
                    const int n = SignalReplyWaiters(waiters[id]);
                    if (n < 0) {
                        ++failures;
                    } else {
                        signalled += n;
                    }
                    own[id].Set();
                }
                std::this_thread::yield();
            }
        });
    }

    // Readiness tests and other lookups: new entries appear while the others work.
    std::thread lookups([&] {
        uint16_t next = 1000;
        while (!stop.load()) {
            waiters[next];
            own[next];
            ReplyEventMap needed;
            for (const auto& [key, event] : own.Snapshot()) {
                if (key < kIds) needed[key] = event;
            }
            if (!needed.empty() && WaitAllReplyEvents(needed, 0, nullptr) < 0) ++failures;
            if (++next == 2000) next = 1000;
        }
    });

    for (auto& c : callers) c.join();
    stop = true;
    for (auto& r : repliers) r.join();
    lookups.join();

    for (uint16_t id = 0; id < kIds; ++id) {
        const int n = SignalReplyWaiters(waiters[id]);
        ASSERT_GE(n, 0);
        signalled += n;
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(added.load(), long{kWaiterThreads} * kRounds);
    EXPECT_EQ(signalled.load(), added.load()) << "each waiter is signalled once and then removed";
    for (uint16_t id = 0; id < kIds; ++id) EXPECT_EQ(waiters[id].WaiterCount(), 0u);
}

// A discovery's notes for a whole burst (one group note on a device) race with the reply
// thread counting the group's replies and settling what they answered, and with callers
// that make an id's queue for their own wait (the queue takes the group's notes over as
// it is made). Every waiter ends set by its answer or let go as lost: none is left behind.
TEST(ReplyWaitersConcurrency, GroupNotesRaceWithRepliesAndQueuesMadeForAWait)
{
    static constexpr uint16_t kGroup[] = {1, 256, 257, 258};
    ReplyWaiterMap* self = nullptr;
    ReplyWaiterMap waiters(nullptr, [&self](uint64_t sequence) { self->SettleBefore(sequence); });
    self = &waiters;
    std::atomic<uint64_t> sequence{0};
    std::atomic<bool> stop{false};

    std::thread replies([&] {
        while (!stop.load())
            for (uint16_t id : kGroup)
                SignalReplyWaiters(waiters, id);
    });
    std::thread discoveries([&] {
        for (int round = 0; round < kRounds * 4; ++round)
            waiters.NoteGroupRequest(kGroup, 1 + round % 2, ++sequence);
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < kWaiterThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < kRounds / 5; ++round) {
                ReplyWaiterQueue& queue = waiters[kGroup[(t + round) % std::size(kGroup)]];
                const corva::Event mine;
                ASSERT_EQ(AddReplyWaiter(queue, mine, queue.NoteRequest(1, ++sequence)), 0);
                mine.Wait(50);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    discoveries.join();
    stop = true;
    replies.join();
    waiters.SettleBefore(sequence.load() + 1);
    for (uint16_t id : kGroup) {
        ReplyWaiterQueue* queue = waiters.Find(id);
        ASSERT_NE(queue, nullptr) << id;
        EXPECT_EQ(queue->WaiterCount(), 0u) << id;
        EXPECT_LE(queue->Requests(), queue->Replies()) << "owed after everything was settled, id " << id;
        EXPECT_EQ(waiters.GroupOwed(id), 0u) << id;
    }
}

}  // namespace
