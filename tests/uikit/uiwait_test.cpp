#include "gui_app.h"

#include "uikit/uiwait.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UiWait, TimersKeepFiringAndTheWaitLastsItsTime)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    const auto start = Clock::now();
    uikit::UiWait(300ms);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 300ms);
    // A frozen window would have seen no tick at all.
    EXPECT_GE(ticks, 5);
}

TEST(UiWait, UserInputIsHeldUntilTheWaitEnds)
{
    QLineEdit edit;
    edit.show();
    int typedDuringWait = -1;
    QTimer::singleShot(20, [&] {
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    });
    QTimer::singleShot(150, [&] { typedDuringWait = static_cast<int>(edit.text().size()); });
    uikit::UiWait(250ms);
    EXPECT_EQ(typedDuringWait, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

// A wait that lets the input go on hands a key to its window at once: the wait ends on
// what the key typed (a held key would reach the edit only after the wait gave up).
TEST(UiWait, InputDeliveredDuringTheWaitReachesItsWindowAtOnce)
{
    QLineEdit edit;
    edit.show();
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    });
    EXPECT_TRUE(uikit::UiWaitFor(30s, [&] { return edit.text() == QStringLiteral("a"); }, 10ms,
                                 uikit::Input::Delivered));
    EXPECT_FALSE(uikit::UiWaitInProgress());
}

TEST(UiWait, WaitForEndsWhenTheConditionHolds)
{
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
    });
    const auto start = Clock::now();
    EXPECT_TRUE(uikit::UiWaitFor(5s, [&] { return flag.load(); }));
    EXPECT_LT(Clock::now() - start, 4s);
    setter.join();
}

TEST(UiWait, WaitForGivesUpAtItsTimeOut)
{
    const auto start = Clock::now();
    EXPECT_FALSE(uikit::UiWaitFor(100ms, [] { return false; }));
    EXPECT_GE(Clock::now() - start, 100ms);
}

TEST(UiWait, OffTheGuiThreadItIsAPlainSleep)
{
    bool ok = false;
    std::thread worker([&] {
        const auto start = Clock::now();
        uikit::UiWait(60ms);
        ok = Clock::now() - start >= 60ms;
    });
    worker.join();
    EXPECT_TRUE(ok);
}

}  // namespace
