#include "uikit/uiwait.h"

#include "uikit/guithread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace uikit {

namespace {

// The holds alive now (waits nest: a timer inside one wait may start another).
int g_holds = 0;

// What was raised outside the person's acts and waits to be shown (ShowOutsideWait).
std::deque<std::function<void()>> g_outside;
bool g_outsideQueued = false;  // a turn of the event loop will show them
bool g_outsideShowing = false;  // one of them runs (its box is up)

void ShowOutside();

// Lets the event loop show the waiting ones on its next turn.
void QueueShowOutside()
{
    if (g_outsideQueued || g_outside.empty())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    g_outsideQueued = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            g_outsideQueued = false;
            ShowOutside();
        },
        Qt::QueuedConnection);
}

// Called from the event loop.
void ShowOutside()
{
    // Inside a held wait: the end of the outermost one queues this again. While one of
    // them runs, its loop goes on with the rest when it returns.
    if (g_holds > 0 || g_outsideShowing)
        return;
    g_outsideShowing = true;
    while (!g_outside.empty() && g_holds == 0) {
        std::function<void()> show = std::move(g_outside.front());
        g_outside.pop_front();
        show();
    }
    g_outsideShowing = false;
    // A held wait started by one of them, and raised ones came meanwhile.
    QueueShowOutside();
}

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Holds the user input that reaches the application during a wait and hands it back,
// in order, when the wait is over. Input from the window system already stays queued
// (ExcludeUserInputEvents); this catches input events that were posted.
class InputHold : public QObject {
public:
    InputHold()
    {
        QCoreApplication::instance()->installEventFilter(this);
        ++g_holds;
    }
    ~InputHold() override
    {
        --g_holds;
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [target, event] : held_) {
            if (target)
                QCoreApplication::postEvent(target, event.release());
        }
        // After the person's held input: a box opened first would take their clicks away
        // from the window they were meant for.
        if (g_holds == 0)
            QueueShowOutside();
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!IsUserInput(event->type()))
            return false;
        held_.emplace_back(QPointer<QObject>(target), std::unique_ptr<QEvent>(event->clone()));
        return true;
    }

private:
    static bool IsUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }

    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

// Runs the event loop until the steady deadline, with or without the user's input.
void RunLoopUntil(std::chrono::steady_clock::time_point deadline, Input input) {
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
    loop.exec(input == Input::Held ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}

}  // namespace

void UiWait(std::chrono::milliseconds duration, Input input) {
    if (duration.count() <= 0)
        return;
    if (!OnGuiThread()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    // A timer can end a nested loop early only through quit(), which we never call from
    // outside; still, wake-ups are measured against the steady clock, not counted.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::optional<InputHold> hold;
    if (input == Input::Held)
        hold.emplace();
    while (std::chrono::steady_clock::now() < deadline)
        RunLoopUntil(deadline, input);
}

bool UiWaitInProgress() {
    return g_holds > 0;
}

void ShowOutsideWait(std::function<void()> show) {
    if (!show)
        return;
    g_outside.push_back(std::move(show));
    QueueShowOutside();
}

void PostOutsideWait(std::function<void()> show) {
    if (!show)
        return;
    // Queued already: it is shown from that turn of the event loop when nothing holds it.
    PostToGui([show = std::move(show)]() mutable {
        g_outside.push_back(std::move(show));
        ShowOutside();
    });
}

size_t OutsideWaitPending() {
    return g_outside.size();
}

bool UiWaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done,
               std::chrono::milliseconds every, Input input) {
    if (done())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto step = std::max(every, std::chrono::milliseconds(1));
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        UiWait(std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                  std::chrono::milliseconds(1)),
               input);
        if (done())
            return true;
    }
}

}  // namespace uikit
