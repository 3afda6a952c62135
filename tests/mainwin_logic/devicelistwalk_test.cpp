// The main window's walks of the real device list: snapshots, Discover's re-arming and
// the drop of the devices that did not answer.
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "gui_app.h"
#include "log_capture.h"
#include "trawlmark/devicelist/devicesnapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <future>
#include <thread>

namespace {

std::shared_ptr<CNetAppliance> MakeDevice(uint8_t last, uint32_t family, const char* name)
{
    auto d = std::make_shared<CNetAppliance>(family);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0B, 0x0C, last};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceId = 3;
    d->DeviceName = name;
    d->FamilyGroupName = "group";
    d->ModelDescription = "model";
    d->Transport = TRANSPORT_KIND_MULTICAST;
    d->IpAddress = 0xC0A80001;
    d->FirmwareVersion = {1, 2, 3};
    d->ResetReplyEvents();
    return d;
}

// The snapshots' device names, each followed by ';'.
std::string Names(const std::vector<DeviceSnapshot>& snapshots)
{
    std::string text;
    for (const DeviceSnapshot& s : snapshots)
        text += s.deviceName + ";";
    return text;
}

// Holds `mutex` on another thread from construction until destruction.
template <class Mutex>
class HeldElsewhere {
public:
    explicit HeldElsewhere(Mutex& mutex)
        : thread_([this, &mutex] {
              mutex.lock();
              locked_.set_value();
              release_.get_future().wait();
              mutex.unlock();
          })
    {
        locked_.get_future().wait();
    }
    ~HeldElsewhere()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> locked_;
    std::promise<void> release_;
    std::thread thread_;
};

class DeviceListWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        ASSERT_EQ(CV_DestroyList(), 0);
        a_ = MakeDevice(1, 2048, "answers");
        b_ = MakeDevice(2, 2048, "silent");
        c_ = MakeDevice(3, 4, "download only");
        for (const auto& d : {a_, b_, c_})
            ASSERT_EQ(CV_InsertItem(d), 0);
        a_->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
        c_->ArmReplyEvent(CV_DL_KEY_ANNOUNCE);
        c_->ReplyEvents[CV_DL_KEY_ANNOUNCE].Set();
    }
    void TearDown() override { CV_DestroyList(); }

    std::shared_ptr<CNetAppliance> a_, b_, c_;
};

TEST_F(DeviceListWalkTest, SnapshotsCopyWhatTheTreeShows)
{
    std::vector<DeviceSnapshot> s;
    ASSERT_TRUE(SnapshotDevices(s, "test"));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].deviceName, "answers");
    EXPECT_EQ(s[0].family, 2048u);
    EXPECT_EQ(s[0].product, 3u);
    EXPECT_EQ(s[0].shortId, 0x0A0B0C01u);
    EXPECT_EQ(s[0].transport, TRANSPORT_KIND_MULTICAST);
    EXPECT_EQ(s[0].interfaceKind, DeviceInterfaceKind::None);
    EXPECT_EQ(s[0].firmware, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_TRUE(s[0].announced);
    EXPECT_FALSE(s[0].ready) << "the configuration replies have not arrived";
    EXPECT_FALSE(s[1].announced);
    EXPECT_FALSE(s[1].downloadAnnounced);
    EXPECT_FALSE(s[2].announced);
    EXPECT_TRUE(s[2].downloadAnnounced);
}

TEST_F(DeviceListWalkTest, DropRemovesOnlyUnannouncedDevicesAndHoldersKeepThem)
{
    std::weak_ptr<CNetAppliance> silent = b_;
    std::shared_ptr<CNetAppliance> holder = b_;  // e.g. an open dialog
    b_.reset();
    c_.reset();
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    ASSERT_TRUE(RemoveUnansweredDevices(removed, "OnTimer"));
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0]->DeviceName, "silent");
    EXPECT_EQ(removed[1]->DeviceName, "download only");
    EXPECT_EQ(DeviceListCount("test"), 1u);
    removed.clear();
    EXPECT_FALSE(silent.expired()) << "the holder keeps the object alive";
    holder.reset();
    EXPECT_TRUE(silent.expired()) << "dropping frees the object once nobody holds it";
}

TEST_F(DeviceListWalkTest, DiscoverReArmsEveryDevice)
{
    ASSERT_TRUE(ResetDevicesForDiscover("OnBnClickedDiscover"));
    for (const auto& d : {a_, b_, c_}) {
        EXPECT_FALSE(d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet());
        EXPECT_EQ(d->Transport, TRANSPORT_KIND_NONE);
        EXPECT_EQ(d->Interface, nullptr);
    }
    // A device heard only through the download protocol stays marked so (its event is not
    // one Discover re-arms), so timer 6 still asks it for its announcement.
    EXPECT_TRUE(c_->ReplyEvents[CV_DL_KEY_ANNOUNCE].IsSet());
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    ASSERT_TRUE(RemoveUnansweredDevices(removed, "OnTimer"));
    EXPECT_EQ(removed.size(), 3u) << "a device that answered before is dropped unless it answers again";
}

TEST_F(DeviceListWalkTest, BusyListIsLoggedAndLeftAlone)
{
    const size_t mark = testlog::Mark();
    {
        HeldElsewhere held(CV_DeviceListMutex);
        std::vector<std::shared_ptr<CNetAppliance>> removed;
        EXPECT_FALSE(RemoveUnansweredDevices(removed, "OnTimer"));
        std::vector<DeviceSnapshot> s;
        EXPECT_FALSE(SnapshotDevices(s, "UpdateDeviceTree"));
    }
    const std::string log = testlog::Since(mark);
    EXPECT_NE(log.find("OnTimer - unexpected failure to to obtain global device list mutex"), std::string::npos) << log;
    EXPECT_NE(log.find("UpdateDeviceTree - unexpected failure to to obtain global device list mutex"),
              std::string::npos);
    EXPECT_EQ(DeviceListCount("test"), 3u);
}

}  // namespace

// A tree tick copies only the devices that changed since the last one.
TEST_F(DeviceListWalkTest, ChangedSnapshotsHoldOnlyWhatChangedSinceTheLastTake)
{
    ChangedDeviceSnapshots changed;
    std::vector<DeviceSnapshot> out;
    const auto names = [&out] { return Names(out); };
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "answers;silent;download only;") << "the first take copies every device";
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "");

    // A reply stored, an event armed: each changed device once, in list order.
    c_->MarkChanged();
    a_->ArmReplyEvent(CV_REPLY_SEQUENCE_0);
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "answers;download only;");
    EXPECT_FALSE(out[0].ready);

    // A device dropped and a new object for the same address listed: the new one is copied.
    ASSERT_EQ(CV_RemoveDevice(b_, "test"), 0);
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "");
    auto again = MakeDevice(2, 2048, "back again");
    again->ChangeCount.store(b_->ChangeCount.load());
    ASSERT_EQ(CV_InsertItem(again), 0);
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "back again;");

    // A device busy in another thread is copied on a later take.
    std::promise<void> locked, release;
    std::thread holder([&] {
        a_->Mutex.lock();
        locked.set_value();
        release.get_future().wait();
        a_->Mutex.unlock();
    });
    locked.get_future().wait();
    a_->MarkChanged();
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "");
    release.set_value();
    holder.join();
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "answers;");

    // A full update copies every device, changed or not.
    ASSERT_TRUE(changed.Take(out, "test", true));
    EXPECT_EQ(names(), "answers;download only;back again;");
}

// An idle tick: with no change since a take that copied everything, the next one does
// not even need the list (held elsewhere, it would wait for it and fail); a device listed
// afterwards is copied, whether or not anything marked it.
TEST_F(DeviceListWalkTest, NoChangeSinceACompleteTakeNeedsNoList)
{
    ChangedDeviceSnapshots changed;
    std::vector<DeviceSnapshot> out;
    ASSERT_TRUE(changed.Take(out, "test"));
    ASSERT_EQ(out.size(), 3u);

    {
        HeldElsewhere held(CV_DeviceListMutex);
        const size_t mark = testlog::Mark();
        EXPECT_TRUE(changed.Take(out, "test"));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(testlog::HasLine(mark, "test - unexpected failure to to obtain global device list mutex"));
    }

    auto unmarked = std::make_shared<CNetAppliance>(2048);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0B, 0x0C, 0x44};
    unmarked->SetMacAddress(mac);
    unmarked->DeviceName = "unmarked";
    ASSERT_EQ(CV_InsertItem(unmarked), 0);
    ASSERT_TRUE(changed.Take(out, "test"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].deviceName, "unmarked");
}

// A limited take copies at most its number and leaves the rest for the next one.
TEST_F(DeviceListWalkTest, LimitedTakeLeavesTheRestForTheNext)
{
    ChangedDeviceSnapshots changed;
    std::vector<DeviceSnapshot> out;
    bool more = false;
    ASSERT_TRUE(changed.Take(out, "test", false, 2, more));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].deviceName, "answers");
    EXPECT_TRUE(more);
    ASSERT_TRUE(changed.Take(out, "test", false, 2, more));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].deviceName, "download only");
    EXPECT_FALSE(more);
    ASSERT_TRUE(changed.Take(out, "test", false, 2, more));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(more);
}

// While a large site answers, a device never copied comes before the changes of those
// already copied, in a limited take too: a newly answering device is shown in the next
// update, not after the changes of every device listed before it.
TEST_F(DeviceListWalkTest, DevicesNeverCopiedComeBeforeTheChangesOfTheOthers)
{
    ChangedDeviceSnapshots changed;
    std::vector<DeviceSnapshot> out;
    bool more = false;
    const auto names = [&out] { return Names(out); };
    ASSERT_TRUE(changed.Take(out, "test"));
    ASSERT_EQ(names(), "answers;silent;download only;");

    // Two changes, then a device listed after them, and another one: the new ones first.
    a_->MarkChanged();
    c_->MarkChanged();
    auto late = MakeDevice(9, 2048, "late");
    auto later = MakeDevice(10, 2048, "later");
    ASSERT_EQ(CV_InsertItem(late), 0);
    ASSERT_EQ(CV_InsertItem(later), 0);
    ASSERT_TRUE(changed.Take(out, "test", false, 3, more));
    EXPECT_EQ(names(), "late;later;answers;");
    EXPECT_TRUE(more);
    ASSERT_TRUE(changed.Take(out, "test", false, 3, more));
    EXPECT_EQ(names(), "download only;");
    EXPECT_FALSE(more);

    // Unlimited, the same order; a full take keeps list order.
    b_->MarkChanged();
    auto last = MakeDevice(11, 2048, "last");
    ASSERT_EQ(CV_InsertItem(last), 0);
    ASSERT_TRUE(changed.Take(out, "test"));
    EXPECT_EQ(names(), "last;silent;");
    ASSERT_TRUE(changed.Take(out, "test", true));
    EXPECT_EQ(names(), "answers;silent;download only;late;later;last;");
}

// The tree's follower: the first change after a quiet spell is shown at once; one that
// comes within the gap after an update is shown as soon as the changes stop, not when
// the gap is over (the end of a large site's answers would wait for it).
TEST_F(DeviceListWalkTest, FollowerShowsTheEndOfABurstWithoutWaitingForTheGap)
{
    constexpr int kGapMs = 3000;
    int runs = 0;
    const auto runsReach = [&runs](int wanted, int limitMs) {
        QElapsedTimer t;
        t.start();
        while (runs < wanted && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return runs >= wanted;
    };
    DeviceChangeFollower follower(
        [&runs] {
            ++runs;
            return false;
        },
        kGapMs);
    ASSERT_TRUE(runsReach(1, 1000));  // its first look, at once

    QElapsedTimer sinceChange;
    sinceChange.start();
    a_->MarkChanged();
    b_->MarkChanged();
    ASSERT_TRUE(runsReach(2, kGapMs + 1000));
    EXPECT_LT(sinceChange.elapsed(), kGapMs / 2);
    EXPECT_EQ(runs, 2);  // the two changes in one update
}

// An update that leaves devices for later is followed to the end long before the gap,
// also while changes keep coming in (a large site answering): then its parts are only
// spaced a little, never held for the gap.
TEST_F(DeviceListWalkTest, FollowerFinishesAPartialUpdateWhileChangesKeepComing)
{
    constexpr int kGapMs = 3000;
    for (const bool changesKeepComing : {false, true}) {
        // From the second look on, changes come faster than the follower's quiet spell, so
        // only the parts' own timing moves it on.
        QTimer answers;
        answers.setInterval(1);
        QObject::connect(&answers, &QTimer::timeout, [this] { a_->MarkChanged(); });
        int runs = 0;
        DeviceChangeFollower follower(
            [&] {
                ++runs;
                if (changesKeepComing && runs >= 2) {
                    a_->MarkChanged();  // as the reply thread does while a part is shown
                    answers.start();
                }
                return runs >= 2 && runs < 5;  // the second look leaves parts for three more
            },
            kGapMs);
        QElapsedTimer t;
        t.start();
        while (runs < 1 && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(runs, 1) << changesKeepComing;
        b_->MarkChanged();
        while (runs < 5 && t.elapsed() < kGapMs / 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answers.stop();
        EXPECT_GE(runs, 5) << changesKeepComing;
    }
}
