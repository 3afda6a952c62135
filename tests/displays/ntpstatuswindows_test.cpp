// The NTP clock and NTP server status windows offscreen, on device objects outside any
// network (requests taken off the senders' copy hook): the window each device gets, the
// values from the stored record, hiding that keeps polling, the map entry, the window
// closing once its device has left the device list, and a busy device that skips ticks.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "corvalink/devicelist.h"
#include "gui_app.h"
#include "not_cut.h"
#include "user_input.h"
#include "ntpclock_fixture.h"
#include "trawlmark/displays/ntpstatuswindows.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/controls/countergeometry.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"

namespace {

using namespace std::chrono_literals;
using S = CNtpDigClkStatus;

// 2024-03-05 06:07:08 in seconds since 1980-01-01.
constexpr uint32_t kMarch2024 = 1394086028u;

// A test makes a device through the base fixture, puts it on the device list with List() and only
// then opens its window, because a window whose device is not on the list closes itself.
class NtpStatusWindowTest : public ntptest::ClockFixture {
protected:
    void TearDown() override
    {
        // The device list and the window map belong to the whole program, not to the fixture, so
        // entries left here would carry over into the next test.
        CV_DestroyList();
        StatusWindowMap::Program().Clear();
        ClockFixture::TearDown();
    }
    // Gives `device` a MAC address of its own and lists it.
    static void List(const std::shared_ptr<CNetAppliance>& device, uint8_t last)
    {
        // The short id is derived from the MAC address and is the key of the window map, so two
        // devices with the same `last` share one map entry. A failed ASSERT in this helper ends
        // only the helper, not the test that called it.
        device->MacAddress = {0x02, 0x51, 0xC0, 0x00, 0x03, last};
        device->ShortId = CNetAppliance::ShortIdOf(device->MacAddress.data());
        ASSERT_EQ(CV_InsertItem(device), 0);
    }
    // Gives `done` up to three seconds to come true and returns whether it did. The windows do
    // their work on timer ticks, so what they show or send has to be waited for.
    static bool WaitFor(const std::function<bool()>& done) { return uikit::UiWaitFor(3000ms, done, 20ms); }
    size_t StatusRequests() const { return Requests(5).size(); }
};

TEST_F(NtpStatusWindowTest, ClockWindowShowsTheRecordHidesAndKeepsPolling)
{
    MakeLive(1, {1, 9, 14});
    List(live_, 1);
    std::vector<uint8_t> status(CNtpDigClock::kStatusSize, 0);
    status[0] = 1;
    const uint8_t time[] = {0x53, 0x18, 0x10, 0x8C};  // kMarch2024, big-endian
    // The time fills bytes 0 to 3, most significant byte first: 0x5318108C is 1394086028.
    std::copy(std::begin(time), std::end(time), status.begin());
    const uint8_t digits[] = {1, 0x82, 3, 0x84, 5, 6, 1};  // 12:34:56, colons lit, synchronised
    // Six digits go to bytes 5 to 10 and the synchronised mark to byte 11. The high bit of the
    // second and fourth digit lights the colon after it, so 0x82 is shown as "2:".
    std::copy(std::begin(digits), std::end(digits), status.begin() + 5);
    status[32] = 2;
    const uint8_t conflict[] = {10, 0, 0, 5};
    // The conflicting address follows the error code at byte 32 and takes bytes 33 to 36.
    std::copy(std::begin(conflict), std::end(conflict), status.begin() + 33);
    ASSERT_TRUE(live_->StoreStatus(status));

    // QPointer turns null when the window is destroyed, which lets the tests tell a hidden window
    // from one that is gone.
    QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, live_);
    ASSERT_TRUE(window);
    ASSERT_NE(dynamic_cast<S*>(window.data()), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("NTP Clock Status"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(live_->ShortId), window.data());
    auto* local = window->Control<QLabel>(S::IDC_LOCAL_TIME);
    // The labels are filled by a tick and not by opening the window. Once the local time is there,
    // the other fields are read without a wait of their own.
    ASSERT_TRUE(WaitFor([&] { return !local->text().isEmpty(); }));
    EXPECT_EQ(local->text(), QStringLiteral("06:07:08 03/05/2024"));
    EXPECT_EQ(window->Control<QLabel>(S::IDC_NTP_STATUS)->text(), QStringLiteral("Synchronized"));
    EXPECT_EQ(window->Control<QLabel>(S::IDC_LAST_ADJUSTMENT)->text(), QStringLiteral("none"));
    EXPECT_EQ(window->Control<shellctl::CStaticCounter>(S::IDC_COUNTER)->text, QStringLiteral("12:34:56"));
    EXPECT_EQ(window->Control<QLineEdit>(S::IDC_ERROR)->text(), QStringLiteral("IP address conflict: 10:0:0:5"));
    EXPECT_TRUE(window->Control(S::IDC_ERROR_LABEL)->isVisible());
    EXPECT_FALSE(window->Control(S::IDC_CLOCK)->isVisible()) << "a digital clock shows its counter";

    window->Control<QPushButton>(uikit::IDC_OK)->click();
    EXPECT_FALSE(window->isVisible());
    const size_t asked = StatusRequests();
    // The count was taken after the click, and two more requests are asked for, so that a single
    // last request is not mistaken for continued polling.
    ASSERT_TRUE(WaitFor([&] { return StatusRequests() >= asked + 2; })) << "polling goes on while hidden";
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(live_->ShortId), window.data()) << "the entry stays";

    window->Control<QPushButton>(uikit::IDC_CANCEL)->click();
    // Cancel leaves the object alive just as OK does. Only its destruction clears the map entry,
    // which is why the test deletes the window itself.
    EXPECT_TRUE(window);
    delete window.data();
    EXPECT_EQ(StatusWindowMap::Program().Lookup(live_->ShortId).open, 0) << "destroyed: the entry is cleared";
}

TEST_F(NtpStatusWindowTest, WindowClosesOnceItsDeviceHasLeftTheList)
{
    MakeLive(8, {1, 9, 14});
    List(live_, 2);
    QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, live_);
    ASSERT_TRUE(window);
    // The first request shows that the window is already polling, so that the removal below meets
    // a running window.
    ASSERT_TRUE(WaitFor([&] { return StatusRequests() >= 1; }));
    // A discovery run drops the clock; the same MAC heard again is a new object.
    ASSERT_EQ(CV_RemoveDevice(live_, "test"), 0);
    // The new object has the same MAC address and so the same short id, and `live_` still keeps
    // the old object alive. Neither a lookup by id nor an expired pointer would tell the window
    // that its device was replaced: it has to notice that the listed object is another one.
    auto again = std::make_shared<CNtpDigClock>(1);
    List(again, 2);
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); })) << "the window closes";
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(live_->ShortId), nullptr);
    EXPECT_EQ(StatusWindowMap::Program().Lookup(live_->ShortId).open, 0);
}

TEST_F(NtpStatusWindowTest, BusyDeviceSkipsTheTickWithoutHoldingTheWindow)
{
    MakeLive(1, {1, 9, 14});
    List(live_, 3);
    QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, live_);
    ASSERT_TRUE(window);
    std::atomic<bool> held{false}, release{false};
    // The lock is held by a second thread because the mutex is recursive: taken on the test's own
    // thread, it would not keep out the window's ticks, which run on that thread too. Between the
    // start and the join only EXPECT checks are used, since an ASSERT would return and destroy a
    // joinable thread, which ends the program.
    std::thread holder([&] {
        std::lock_guard<corva::RecursiveTimedMutex> lock(live_->Mutex);
        held = true;
        while (!release)
            std::this_thread::sleep_for(5ms);
    });
    // A plain sleep runs no event loop, so no tick can send a request between the opening of the
    // window and the moment the lock is held.
    while (!held)
        std::this_thread::sleep_for(1ms);
    const size_t before = StatusRequests();
    bool timerRan = false;
    // The 100 ms timer needs the same event loop as the ticks. A tick that waited for the mutex
    // without limit would stop here for good, as `release` is set only after this wait.
    QTimer::singleShot(100, [&] { timerRan = true; });
    uikit::UiWait(800ms);
    EXPECT_TRUE(timerRan) << "the window keeps running";
    EXPECT_EQ(StatusRequests(), before) << "no tick read or asked while the device was busy";
    release = true;
    holder.join();
    // The skipped ticks must not have ended the polling: with the lock free, requests come again.
    EXPECT_TRUE(WaitFor([&] { return StatusRequests() > before; }));
    delete window.data();
}

TEST_F(NtpStatusWindowTest, ServerWindowByDeviceId)
{
    const struct {
        uint32_t deviceId;
        const char* className;
        bool rawCodeShown;
    } cases[] = {
        {1, "CNtpServerStats", false},
        {2, "CNtpServerStatsTc", true},
        {3, "CNtpServerStatsTc", false},
        {5, nullptr, false},
    };
    // Counting up gives each server a short id of its own, so one case cannot find the map entry
    // of another.
    uint8_t mac = 10;
    for (const auto& c : cases) {
        MakeServer(c.deviceId, {1, 3, 9});
        List(server_, mac++);
        QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, server_);
        if (!c.className) {
            // A device id with no status window gives a null result and leaves no entry in the
            // map.
            EXPECT_FALSE(window) << c.deviceId;
            EXPECT_EQ(StatusWindowMap::Program().OpenWindow(server_->ShortId), nullptr);
            continue;
        }
        ASSERT_TRUE(window) << c.deviceId;
        // The name from the meta object is that of the exact class, where a dynamic_cast would
        // also accept a derived one.
        EXPECT_STREQ(window->metaObject()->className(), c.className);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Dialog"));
        EXPECT_EQ(StatusWindowMap::Program().OpenWindow(server_->ShortId), window.data());
        // Device ids 2 and 3 share this class and differ in whether the raw code is visible.
        if (auto* tc = dynamic_cast<CNtpServerStatsTc*>(window.data())) {
            EXPECT_EQ(tc->Control(CNtpServerStatsTc::IDC_RAW_CODE)->isVisible(), c.rawCodeShown) << c.deviceId;
        }
        delete window.data();
    }
}

TEST_F(NtpStatusWindowTest, GpsServerWindowListsReceiverAndSatellites)
{
    MakeServer(1, {1, 3, 9});
    List(server_, 20);
    std::vector<uint8_t> status(CNtpServer::kStatusSize, 0);
    status[16] = 1;
    status[25] = 1;
    // Eight satellite entries stand five bytes apart, from byte 102 to byte 137. Entries 1 and 3
    // get 255 and are left out of the list, the others get their own number, so six rows remain:
    // 2, 4, 5, 6, 7 and 8.
    for (size_t i = 0; i < 8; ++i)
        status[102 + i * 5] = i == 0 || i == 2 ? 255 : static_cast<uint8_t>(i + 1);
    status[144] = 1;
    ASSERT_TRUE(server_->StoreStatus(status));
    QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, server_);
    ASSERT_TRUE(window);
    auto* satellites = window->Control<QTreeWidget>(CNtpServerStats::IDC_SATELLITES);
    ASSERT_TRUE(WaitFor([&] { return satellites->topLevelItemCount() == 6; }));
    EXPECT_EQ(satellites->topLevelItem(0)->text(0), QStringLiteral("2")) << "the first row is entry 2";
    EXPECT_EQ(satellites->topLevelItem(1)->text(0), QStringLiteral("4"));
    EXPECT_EQ(satellites->headerItem()->text(0), QStringLiteral("Sat #"));
    auto* lines = window->Control<QListWidget>(CNtpServerStats::IDC_LINES);
    // On an empty list item(0) would be null, so this check has to end the test before the text is
    // read.
    ASSERT_GE(lines->count(), 1);
    EXPECT_EQ(lines->item(0)->text(), QStringLiteral("Ref. = Trimble Lassen SKII"));
    EXPECT_EQ(window->Control<QLabel>(CNtpServerStats::IDC_REFERENCE)->text(), QStringLiteral("GPS"));
    EXPECT_FALSE(window->Control(NtpStatusWindow::IDC_ERROR)->isVisible());
    delete window.data();
}

// The counter shows the server's whole time and date: its digits take no more room than
// the counter has, on either server window, after the window has laid itself out.
TEST_F(NtpStatusWindowTest, ServerCounterShowsTheWholeDate)
{
    uint8_t mac = 60;
    for (const uint32_t deviceId : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "device id " << deviceId);
        MakeServer(deviceId, {1, 3, 9});
        List(server_, mac++);
        std::vector<uint8_t> status(CNtpServer::kStatusSize, 0);
        status[16] = 2;
        ASSERT_TRUE(server_->StoreStatus(status));
        QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, server_);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        auto* counter = window->Control<shellctl::CStaticCounter>(NtpStatusWindow::IDC_COUNTER);
        // Nineteen characters are a full time and date, as in "06:07:08 03/05/2024".
        ASSERT_TRUE(WaitFor([&] { return counter->text.size() == 19; })) << counter->text.toStdString();
        // The metrics are an optional value that is dereferenced below, so the test waits until
        // they are there.
        ASSERT_TRUE(WaitFor([&] { return counter->Metrics().has_value(); }));
        uitest::Settle(100);
        const int needed = shellctl::StaticCounterTextWidth(counter->text.toStdString(), *counter->Metrics());
        EXPECT_LE(needed, counter->width()) << counter->text.toStdString() << " is cut";
        // A counter wide enough for its text could still reach past the edge of the window.
        EXPECT_TRUE(window->rect().contains(counter->geometry()));
        delete window.data();
    }
}

// Each window's values stand in one column, after the widest of their labels, the error
// line's too: the clock's window and the servers' windows of either model.
TEST_F(NtpStatusWindowTest, ValuesStandInOneColumn)
{
    const struct {
        bool server;
        uint32_t deviceId;
        std::vector<int> values;
    } cases[] = {
        {false, 1, {S::IDC_LOCAL_TIME, S::IDC_UTC_TIME, S::IDC_ACTIVE_SERVER, S::IDC_NTP_STATUS, S::IDC_FACE_MODE,
                    S::IDC_LAST_ADJUSTMENT, S::IDC_LARGEST, S::IDC_AVERAGE, S::IDC_CEILING, NtpStatusWindow::IDC_ERROR}},
        {true, 1, {CNtpServerStats::IDC_REQUESTS, CNtpServerStats::IDC_REFERENCE, CNtpServerStats::IDC_LOSS,
                   CNtpServerStats::IDC_REGAIN, CNtpServerStats::IDC_LATITUDE, CNtpServerStats::IDC_LONGITUDE,
                   CNtpServerStats::IDC_ALTITUDE, NtpStatusWindow::IDC_ERROR}},
        {true, 2, {CNtpServerStatsTc::IDC_REQUESTS, CNtpServerStatsTc::IDC_REFERENCE, CNtpServerStatsTc::IDC_RAW_CODE,
                   CNtpServerStatsTc::IDC_NTP_STATUS, CNtpServerStatsTc::IDC_REGAIN, CNtpServerStatsTc::IDC_LOSS,
                   NtpStatusWindow::IDC_ERROR}},
    };
    uint8_t mac = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.server ? "server " : "clock ") << c.deviceId);
        std::shared_ptr<CNetAppliance> device;
        if (c.server) {
            MakeServer(c.deviceId, {1, 3, 9});
            device = server_;
        } else {
            MakeLive(c.deviceId, {1, 9, 14});
            device = live_;
        }
        List(device, mac++);
        QPointer<NtpStatusWindow> window = displays::OpenNtpStatusWindow(nullptr, device);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        // The error line is shown with a text only: its place is checked all the same.
        window->Control(NtpStatusWindow::IDC_ERROR)->show();
        window->Control(NtpStatusWindow::IDC_ERROR_LABEL)->show();
        uitest::Settle();
        // Positions are taken in window coordinates, so that controls inside different containers
        // can be compared. The first id of the case sets the column for the rest.
        const int left = window->Control(c.values.front())->mapTo(window.data(), QPoint()).x();
        for (int id : c.values)
            EXPECT_EQ(window->Control(id)->mapTo(window.data(), QPoint()).x(), left) << id;
        // The clock and a server both occur with device id 1; "server_" keeps their pictures
        // apart.
        uitest::SaveShot(*window, QStringLiteral("ntp_status_") + (c.server ? QStringLiteral("server_") : QString()) +
                                      QString::number(c.deviceId));
        delete window.data();
    }
}

}  // namespace
