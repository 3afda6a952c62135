// The device list: insertion order, finding by MAC address, removal, and shared
// ownership across a removal or the clean-up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "log_capture.h"

namespace {

// Builds an unlisted device whose address is 02:51:C0:00:02 followed by last, so test devices
// differ in one byte only. ShortId is derived from the same bytes, so the two agree.
std::shared_ptr<CNetAppliance> Device(uint8_t last, uint32_t family = 2048)
{
    auto d = std::make_shared<CNetAppliance>(family);
    const corva::MacAddress mac = {0x02, 0x51, 0xC0, 0x00, 0x02, last};
    d->SetMacAddress(mac.data());
    d->ShortId = CNetAppliance::ShortIdOf(mac.data());
    return d;
}

// The device list is one global shared by the tests here, so it is emptied before and after each
// one. A failed ASSERT in SetUp keeps the test body from running on a list left over from
// elsewhere.
class DeviceList : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        ASSERT_EQ(CV_DestroyList(), 0);
    }
    void TearDown() override { CV_DestroyList(); }
};

TEST_F(DeviceList, InsertKeepsOrderAndFindMatchesAllSixBytes)
{
    auto a = Device(0x0A), b = Device(0x0B), c = Device(0x0C);
    ASSERT_EQ(CV_InsertItem(a), 0);
    ASSERT_EQ(CV_InsertItem(b), 0);
    ASSERT_EQ(CV_InsertItem(c), 0);
    // A null item is refused with -1 and adds no entry, which the size of 3 below confirms.
    EXPECT_EQ(CV_InsertItem(nullptr), -1);
    ASSERT_EQ(CV_DeviceList.size(), 3u);
    EXPECT_EQ(CV_DeviceList[0], a);
    EXPECT_EQ(CV_DeviceList[2], c);

    std::shared_ptr<CNetAppliance> found;
    ASSERT_EQ(CV_FindDevice(b->GetMacAddress(), found, "test"), 0);
    EXPECT_EQ(found, b);
    // Differences in the first and in the last byte both miss.
    for (const corva::MacAddress& other : {corva::MacAddress{0x03, 0x51, 0xC0, 0x00, 0x02, 0x0B},
                                           corva::MacAddress{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0D}}) {
        // A miss is still a successful call: it returns 0 and reports through found. On the first
        // pass found still holds b, so the null check also proves that a miss overwrites the old
        // value.
        ASSERT_EQ(CV_FindDevice(other.data(), found, "test"), 0);
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(CV_FindDeviceLocked(nullptr), nullptr);

    std::vector<std::shared_ptr<CNetAppliance>> snapshot;
    ASSERT_EQ(CV_SnapshotDeviceList(snapshot, "test"), 0);
    EXPECT_EQ(snapshot, (std::vector<std::shared_ptr<CNetAppliance>>{a, b, c}));

    EXPECT_EQ(CV_DestroyList(), 0);
    EXPECT_TRUE(CV_DeviceList.empty());
    ASSERT_EQ(CV_FindDevice(a->GetMacAddress(), found, "test"), 0);
    EXPECT_EQ(found, nullptr);
}

TEST_F(DeviceList, RemovedObjectLivesWhileAHolderKeepsIt)
{
    std::weak_ptr<CNetAppliance> watch;
    std::shared_ptr<CNetAppliance> dialog;
    {
        // The inner scope and the move leave the list as the only owner. The weak pointer observes
        // the object without keeping it alive.
        auto d = Device(0x20);
        watch = d;
        ASSERT_EQ(CV_InsertItem(std::move(d)), 0);
    }
    ASSERT_EQ(CV_FindDevice(watch.lock()->GetMacAddress(), dialog, "test"), 0);
    ASSERT_NE(dialog, nullptr);

    // Removal answers 0 when the device was listed and 1 when it was not, null included; -1 is
    // kept for a mutex that could not be obtained.
    EXPECT_EQ(CV_RemoveDevice(dialog, "test"), 0);
    EXPECT_TRUE(CV_DeviceList.empty());
    EXPECT_EQ(CV_RemoveDevice(dialog, "test"), 1);  // no longer listed
    EXPECT_EQ(CV_RemoveDevice(nullptr, "test"), 1);
    ASSERT_FALSE(watch.expired());
    // The object is still intact after removal: its id text is the last four address bytes, C0 00
    // 02 20.
    EXPECT_EQ(dialog->GetDeviceIdText(), "C0:00:02:20");
    dialog.reset();
    EXPECT_TRUE(watch.expired());
}

// The reply thread finds a device, lets go of the list, and goes on with the object while
// the user-interface thread empties the list: the object stays alive until it is done.
TEST_F(DeviceList, ObjectSurvivesCleanupWhileTheReplyPathUsesIt)
{
    auto d = Device(0x30);
    // Copied now because d gives up its reference at the insertion below. If d kept it, the last
    // expired() check could not succeed.
    const corva::MacAddress mac = d->MacAddress;
    std::weak_ptr<CNetAppliance> watch = d;
    ASSERT_EQ(CV_InsertItem(std::move(d)), 0);

    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m. The waits test them as predicates, so a spurious wake-up or a
    // notification sent before the wait does no harm.
    bool found = false, destroyed = false;
    std::atomic<bool> aliveWhileUsed{false};
    std::thread replyThread([&] {
        std::shared_ptr<CNetAppliance> device;
        ASSERT_EQ(CV_FindDevice(mac.data(), device, "CV_LocateDevice"), 0);
        ASSERT_NE(device, nullptr);
        {
            std::unique_lock<std::mutex> lock(m);
            found = true;
            cv.notify_all();
            cv.wait(lock, [&] { return destroyed; });
        }
        // Declared after device, so it is destroyed first: the object's mutex is released before
        // the reference that may be the last one goes.
        corva::TimedLock objectLock(device->Mutex, 1000, "%s - failure to obtain device object mutex", "test");
        ASSERT_TRUE(objectLock);
        device->DeviceName = "still here";
        aliveWhileUsed = !watch.expired();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The list may be emptied only once the reply thread holds its own reference; otherwise
        // its lookup could find nothing.
        cv.wait(lock, [&] { return found; });
    }
    EXPECT_EQ(CV_DestroyList(), 0);
    // The reply thread cannot pass its wait until destroyed is set, so its reference is certain to
    // exist here.
    EXPECT_FALSE(watch.expired());
    {
        std::lock_guard<std::mutex> lock(m);
        destroyed = true;
        cv.notify_all();
    }
    // Joining ends the thread's locals, so the last reference is gone before expired() is checked.
    replyThread.join();
    EXPECT_TRUE(aliveWhileUsed);
    EXPECT_TRUE(watch.expired());
}

TEST_F(DeviceList, CallersThatCannotObtainTheMutexGiveUpAndSaySo)
{
    auto d = Device(0x40);
    ASSERT_EQ(CV_InsertItem(d), 0);
    const size_t mark = testlog::Mark();
    // Held by this thread until every result is in. std::launch::async matters: a deferred call
    // would run inside get(), on the very thread that owns the mutex.
    CV_DeviceListMutex.lock();
    // Each waits its 1000 ms; side by side they take one second in all.
    auto find = std::async(std::launch::async, [&] {
        // Starts non-null so that the check proves a failed lookup clears it; the snapshot's
        // vector is prefilled for the same reason.
        std::shared_ptr<CNetAppliance> found = d;
        const int rc = CV_FindDevice(d->GetMacAddress(), found, "CV_LocateDevice");
        return rc == -3 && found == nullptr;
    });
    auto remove = std::async(std::launch::async, [&] { return CV_RemoveDevice(d, "CMainWindow::OnDiscover"); });
    auto snapshot = std::async(std::launch::async, [&] {
        std::vector<std::shared_ptr<CNetAppliance>> all{d};
        return CV_SnapshotDeviceList(all, "CV_ResetAll") == -1 && all.empty();
    });
    auto insert = std::async(std::launch::async, [&] { return CV_InsertItem(Device(0x41)); });
    auto destroy = std::async(std::launch::async, [] { return CV_DestroyList(); });
    EXPECT_TRUE(find.get());
    EXPECT_EQ(remove.get(), -1);
    EXPECT_TRUE(snapshot.get());
    // Insertion reports the timeout as -2, since its -1 means a null item.
    EXPECT_EQ(insert.get(), -2);
    EXPECT_EQ(destroy.get(), -1);
    CV_DeviceListMutex.unlock();

    // Still only d: the timed-out insertion added nothing and the timed-out clean-up removed
    // nothing.
    EXPECT_EQ(CV_DeviceList.size(), 1u);
    for (const char* line : {"CV_LocateDevice - unexpected failure to obtain global device list mutex",
                             "CMainWindow::OnDiscover - unexpected failure to obtain global device list mutex",
                             "CV_ResetAll - unexpected failure to obtain global device list mutex",
                             "CV_InsertItem - unexpected failure to obtain global device list mutex",
                             "CV_DestroyList: unexpected failure to obtain global device list mutex"})
        EXPECT_TRUE(testlog::HasLine(mark, line)) << line << "\n" << testlog::Since(mark);
}

}  // namespace

// The index by MAC address follows every change of the list: each step of the table is
// checked against a search from the front, for every address ever listed.
TEST_F(DeviceList, FindFollowsInsertRemoveAndDuplicateAddresses)
{
    auto a = Device(0x0A), b = Device(0x0B), c = Device(0x0C), d = Device(0x0D);
    auto b2 = Device(0x0B);  // a second object of b's address (a program re-inserting it)
    const std::vector<std::shared_ptr<CNetAppliance>> all = {a, b, c, d, b2};

    // Compares object pointers, not addresses, so b and b2 are told apart. The first listed match
    // wins, and an address no longer listed must give null.
    const auto expectFindMatchesAWalk = [&all](const char* step) {
        for (const auto& probe : all) {
            std::shared_ptr<CNetAppliance> walked;
            for (const auto& listed : CV_DeviceList)
                if (listed->MacAddress == probe->MacAddress) {
                    walked = listed;
                    break;
                }
            EXPECT_EQ(CV_FindDeviceLocked(probe->GetMacAddress()), walked)
                << step << ": " << probe->GetMacAddressText();
        }
    };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps build on each other, so their order matters. The list goes a b c d, then a b c d
    // b2, b c d b2, c d b2, d b2, d b2 a, and finally empty.
    const std::vector<Step> steps = {
        {"a b c d listed", [&] { for (const auto& x : {a, b, c, d}) ASSERT_EQ(CV_InsertItem(x), 0); }},
        {"b's address listed again", [&] { ASSERT_EQ(CV_InsertItem(b2), 0); }},
        {"a removed (everything moves)", [&] { EXPECT_EQ(CV_RemoveDevice(a, "test"), 0); }},
        {"b removed: its second object is found", [&] { EXPECT_EQ(CV_RemoveDevice(b, "test"), 0); }},
        {"a removed again", [&] { EXPECT_EQ(CV_RemoveDevice(a, "test"), 1); }},
        {"c dropped by a partition",
         [&] {
             std::vector<std::shared_ptr<CNetAppliance>> removed;
             // The predicate picks what stays, despite the method's name: x != c keeps all but c,
             // and c is handed over in removed.
             CV_DeviceList.RemoveIf([&](const auto& x) { return x != c; }, removed);
             ASSERT_EQ(removed.size(), 1u);
             EXPECT_EQ(removed[0], c);
         }},
        {"a listed anew at the end", [&] { ASSERT_EQ(CV_InsertItem(a), 0); }},
        {"emptied", [&] { ASSERT_EQ(CV_DestroyList(), 0); }},
    };
    for (const Step& step : steps) {
        step.run();
        expectFindMatchesAWalk(step.name);
    }
    // A partition keeps the order of what stays.
    for (const auto& x : {a, b, c, d})
        ASSERT_EQ(CV_InsertItem(x), 0);
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    // The last step left the list empty, so it now holds a b c d. Keeping a and d moves b and c to
    // removed, in their list order.
    CV_DeviceList.RemoveIf([&](const auto& x) { return x == a || x == d; }, removed);
    ASSERT_EQ(CV_DeviceList.size(), 2u);
    EXPECT_EQ(CV_DeviceList[0], a);
    EXPECT_EQ(CV_DeviceList[1], d);
    EXPECT_EQ(removed, (std::vector<std::shared_ptr<CNetAppliance>>{b, c}));
    expectFindMatchesAWalk("a d kept");
}
