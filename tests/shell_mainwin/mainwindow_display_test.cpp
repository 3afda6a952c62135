// The main window on an X display of its own (tests/support/on_xvfb.sh runs this program
// there): what an idle window asks of the display.
#include "gui_app.h"
#include "main_window_fixture.h"
#include "temp_home.h"
#include "trawlmark/shell/controls/statusclock.h"
#include "trawlmark/shell/trawlmarkdlg.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using MainWindowOnDisplay = uitest::MainWindowFixture;

// A thread of this process by its name: its state letter and how often it went to sleep
// (every voluntary switch is one wake-up later).
struct ThreadSleeps {
    bool found = false;
    char state = '?';
    long long sleeps = 0;
};

ThreadSleeps ThreadNamed(const std::string& name)
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string dir = "/proc/self/task/" + entry.toStdString();
        std::ifstream comm(dir + "/comm");
        std::string comName;
        std::getline(comm, comName);
        if (comName != name)
            continue;
        ThreadSleeps t;
        t.found = true;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0 && line.size() > 7)
                t.state = line[line.find_first_not_of(" \t", 6)];
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.sleeps = std::atoll(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
        }
        return t;
    }
    return {};
}

// The clock's repaint each second asks the display for nothing that needs an answer: Qt's
// thread that reads the display's connection sleeps through new seconds. (Images sent
// through shared memory made Qt wait for the X server's answer before each repaint of the
// clock, waking that thread and the GUI thread once more a second.)
TEST_F(MainWindowOnDisplay, TheClocksNewSecondsWakeNoThreadReadingTheDisplay)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display (tests/support/on_xvfb.sh runs it on one)";
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* clock = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(clock, nullptr);
    // A first new second, then the reader asleep: what the display said about the new
    // window (its mapping, exposure, focus) has been read.
    QString shown = clock->Text();
    ASSERT_TRUE(uitest::WaitFor([&] { return clock->Text() != shown; }));
    ASSERT_TRUE(uitest::WaitFor([&] { return ThreadNamed("QXcbEventQueue").state == 'S'; }));
    const ThreadSleeps before = ThreadNamed("QXcbEventQueue");
    ASSERT_TRUE(before.found) << "Qt's display reader thread has another name in this Qt";

    // The clock's paints: each new second is painted (and sent to the display) within it.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } painted;
    clock->installEventFilter(&painted);
    for (int second = 0; second < 3; ++second) {
        shown = clock->Text();
        ASSERT_TRUE(uitest::WaitFor([&] { return clock->Text() != shown; })) << shown.toStdString();
    }
    clock->removeEventFilter(&painted);
    EXPECT_GE(painted.paints, 2);
    EXPECT_EQ(ThreadNamed("QXcbEventQueue").sleeps - before.sleeps, 0)
        << "the display's reader woke for the clock's repaints";
}

}  // namespace
