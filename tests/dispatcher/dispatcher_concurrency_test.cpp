// The reply thread dispatching replies while the user-interface thread drops devices from
// the list, lists them again and makes working copies of them, and a third thread
// registers waiters and reads the objects. Nothing may crash, and under ThreadSanitizer
// nothing may race.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/location.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "dispatcher_support.h"

namespace {

using namespace dtest;

// Runs three threads against the one process-wide device list. The reply thread feeds a fixed set
// of datagrams for a set number of rounds and then raises a stop flag; the other two loop until
// they see it, each working on its own snapshot of the list. Snapshots hold shared pointers, so an
// object removed by one thread stays valid for another. Results are counted in atomics and checked
// after all threads have joined.
constexpr int kRounds = 200;

TEST(DispatchConcurrency, DevicesDroppedAndWaitersAddedWhileRepliesAreDispatched)
{
    LogPath();
    ASSERT_EQ(CV_DestroyList(), 0);
    auto net = NetworkInterface();

    const corva::MacAddress master = Mac(1, 0x40);
    const corva::MacAddress other = Mac(2, 0x40);
    const corva::MacAddress tarnholm = Mac(3, 0x40);
    const corva::MacAddress server = Mac(4, 0x40);
    // 870 bytes with byte 0 set to 1 is the shortest status a master clock stores; at 869 the
    // reply would be dropped and the store never exercised.
    Bytes status(870, 0);
    status[0] = 1;
    Bytes sequence(1 + 13, 0);
    sequence[0] = 1;
    Bytes ack = Pattern(258);
    // The acknowledged code is 11, the key the waiters thread registers under, so registration and
    // wake-up meet on the same queue.
    corva::setBe16(ack, 0, 11);
    const std::vector<Bytes> packets = {
        StandardReply(0x8001, 2056, 1, master, Announcement({5, 20, 0}, "A")),
        StandardReply(0x800B, 2056, 1, master, Pattern(140)),
        StandardReply(0x8005, 2056, 1, master, status),
        StandardReply(0x8007, 2056, 1, master, ack),
        StandardReply(0x8064, 2048, 2, other, Pattern(23)),
        StandardReply(0x8028, 2048, 2, other, {}),
        TarnholmReply(0x8001, tarnholm, Announcement({3, 0, 0}, "T", 2072, 3)),
        TarnholmReply(0x80D8, tarnholm, Pattern(27)),
        EncryptedReply(0x80CF, tarnholm, Pattern(248)),
        StandardReply(0x8001, 4, 4, server, Announcement({1, 0, 0}, "S")),
        StandardReply(0x8003, 4, 4, server, sequence),
    };
    std::atomic<int> notices{0};
    CV_SetNoticeCallback([&](const std::string&, const std::string&, uint32_t) { ++notices; });

    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::thread reply([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (const Bytes& p : packets) {
                // A fresh copy for each call, so nothing done to the buffer carries over into the
                // next round.
                Bytes copy = p;
                const int rc = CV_ProcessReplies_Header(copy.data(), copy.size(), net.get(), kDeviceSource,
                                                        CV_RECEIVED_UNICAST);
                // -1: a newer-platform reply for a device the list no longer holds.
                if (rc != 0 && rc != -1)
                    ++unexpected;
            }
            // The log-in of the newer-platform device, as the program does it.
            std::shared_ptr<CNetAppliance> t;
            // Not finding the device is normal here, as the other thread may just have removed it.
            if (CV_FindDevice(tarnholm.data(), t, "test") == 0 && t)
                CV_SetDeviceKey(t.get(), kPassword);
        }
        // The other two loops end only through this flag, so it is set once all rounds are done.
        stop = true;
    });
    std::thread ui([&] {
        int pass = 0;
        while (!stop) {
            std::vector<std::shared_ptr<CNetAppliance>> devices;
            if (CV_SnapshotDeviceList(devices, "ui") != 0)
                continue;
            for (const auto& d : devices) {
                // A working copy of the live object, then the object dropped and maybe
                // listed again.
                const auto copy = CV_AllocateDeviceObject(0, 0, d.get(), d->IsTarnholm() ? 1 : 0);
                CV_RemoveDevice(d, "ui");
                // The count runs on across snapshots, so about one removed device in three is put
                // back.
                if (++pass % 3 == 0)
                    CV_InsertItem(d);
            }
            if (pass % 7 == 0)
                CV_DestroyList();
            std::this_thread::yield();
        }
    });
    std::thread waiters([&] {
        while (!stop) {
            std::vector<std::shared_ptr<CNetAppliance>> devices;
            if (CV_SnapshotDeviceList(devices, "waiters") != 0)
                continue;
            for (const auto& d : devices) {
                corva::Event event(corva::Event::Reset::Manual, false);
                AddReplyWaiter(d->ReplyWaiters[11], event);
                AddReplyWaiter(d->AckWaiters[11], event);
                corva::TimedLock lock(d->Mutex, 1000, nullptr, nullptr);
                if (lock) {
                    const std::string name = d->DeviceName;
                    const CNetInterface* intf = d->Interface;
                    // Uses both values read under the lock; the announcements carry only the names
                    // A, T and S, so this must not count.
                    if (!intf && name == "never")
                        ++unexpected;
                }
            }
            std::this_thread::yield();
        }
    });
    reply.join();
    ui.join();
    waiters.join();
    // The callback refers to a local counter, so it is removed before that counter goes away.
    CV_SetNoticeCallback(nullptr);
    EXPECT_EQ(unexpected.load(), 0);
    // Only a lower bound, because quick repeats of a notice are held back.
    EXPECT_GE(notices.load(), 1);
    EXPECT_EQ(CV_DestroyList(), 0);
}

}  // namespace
