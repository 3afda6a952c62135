#include "uikit/uiwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace uikit {

namespace {

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Runs the event loop without user input until the steady deadline.
void RunLoopUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(left.count()));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void UiWait(std::chrono::milliseconds duration) {
    if (duration.count() <= 0)
        return;
    if (!OnGuiThread()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    // A timer can end a nested loop early only through quit(), which we never call from
    // outside; still, wake-ups are measured against the steady clock, not counted.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        RunLoopUntil(deadline);
}

bool UiWaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done,
               std::chrono::milliseconds every) {
    if (done())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto step = std::max(every, std::chrono::milliseconds(1));
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        UiWait(std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                  std::chrono::milliseconds(1)));
        if (done())
            return true;
    }
}

}  // namespace uikit
