#include "gui_app.h"

#include "uikit/uiwait.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// What is raised outside the window during a wait that holds the input (from a timer and
// from another thread, as a device's notice is) runs only once the outermost wait is over,
// in the order raised, each once; one raised with no wait runs from the event loop at once.
TEST(ShownOutsideWait, RaisedDuringAHeldWaitRunsAfterTheOutermostOneInOrder)
{
    std::vector<std::string> ran;
    std::vector<bool> inWait;
    const auto raise = [&](std::string name) {
        return [&ran, &inWait, name] {
            ran.push_back(name);
            inWait.push_back(uikit::UiWaitInProgress());
        };
    };
    // Raised one per tick of a timer that runs inside the waits: from the timer, from
    // another thread, and after a wait nested in the first (a timer's own pause), whose end
    // is not the end. UiWaitFor is a row of waits: nothing runs between them either.
    int stage = 0;
    QTimer driver;
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        switch (stage++) {
        case 0:
            uikit::ShowOutsideWait(raise("timer"));
            break;
        case 1: {
            std::thread other([&] { uikit::PostOutsideWait(raise("thread")); });
            other.join();
            break;
        }
        case 2:
            uikit::UiWait(20ms);
            uikit::ShowOutsideWait(raise("nested"));
            break;
        default:
            break;
        }
    });
    driver.start();
    // Until the posted one has surely arrived: a turn of the loop after it was posted.
    EXPECT_TRUE(uikit::UiWaitFor(30s, [&] { return stage >= 5; }));
    driver.stop();
    const bool ranDuringTheWaits = !ran.empty();
    EXPECT_FALSE(ranDuringTheWaits);
    EXPECT_EQ(uikit::OutsideWaitPending(), 3u);
    ASSERT_TRUE(uikit::UiWaitFor(30s, [&] { return ran.size() == 3; }, 10ms, uikit::Input::Delivered));
    EXPECT_EQ(ran, (std::vector<std::string>{"timer", "thread", "nested"}));
    EXPECT_EQ(inWait, (std::vector<bool>{false, false, false}));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3u) << "each once";
    EXPECT_EQ(uikit::OutsideWaitPending(), 0u);

    uikit::ShowOutsideWait(raise("idle"));
    EXPECT_EQ(ran.size(), 3u) << "from the event loop, not from the raiser's own call";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.back(), "idle");
}

// The person's input held by the wait reaches its window before a box raised in the wait
// opens (a modal box first would take the input away from that window).
TEST(ShownOutsideWait, HeldInputReachesItsWindowFirst)
{
    QLineEdit edit;
    edit.show();
    QString typedWhenShown = QStringLiteral("not shown");
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        uikit::ShowOutsideWait([&] { typedWhenShown = edit.text(); });
    });
    uikit::UiWait(50ms);
    EXPECT_EQ(edit.text(), QString()) << "held during the wait";
    ASSERT_TRUE(uikit::UiWaitFor(30s, [&] { return typedWhenShown != QStringLiteral("not shown"); }, 10ms,
                                 uikit::Input::Delivered));
    EXPECT_EQ(typedWhenShown, QStringLiteral("a"));
}

// One at a time: one raised while another runs (its box up, its own loop going on, a held
// wait inside it) follows when the first returns, never inside it.
TEST(ShownOutsideWait, OneRaisedWhileAnotherRunsFollowsIt)
{
    std::vector<std::string> ran;
    uikit::ShowOutsideWait([&] {
        ran.push_back("first begins");
        uikit::ShowOutsideWait([&] { ran.push_back("second"); });
        uikit::UiWait(20ms);
        // A box's own loop: what is queued is not run inside it.
        uikit::UiWait(50ms, uikit::Input::Delivered);
        ran.push_back("first ends");
    });
    ASSERT_TRUE(uikit::UiWaitFor(30s, [&] { return ran.size() == 3; }, 10ms, uikit::Input::Delivered));
    EXPECT_EQ(ran, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

}  // namespace
