// The library's notices reach the operator on the GUI thread; the reply thread that raises
// one does not wait for the box.
#include "corvalink/dispatcher.h"
#include "gui_app.h"
#include "uikit/messagebox.h"
#include "uikit/programstart.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// One call of the message box handler, copied out so that the checks can run after the handler has
// returned.
struct Shown {
    QString text;
    QString title;
    unsigned flags;
    bool onGuiThread;
    bool withoutOwner;
};

TEST(LibraryNotices, QueuedFromAnotherThreadAndShownOnTheGuiThread)
{
    std::vector<Shown> shown;
    const auto previous = uikit::SetMessageBoxHandler(
        [&](QWidget* parent, const QString& text, const QString& title, unsigned flags) {
            // The thread is compared while the handler runs; by the time of the checks, that
            // information would be gone.
            shown.push_back({text, title, flags, QThread::currentThread() == QCoreApplication::instance()->thread(),
                             parent == nullptr});
            return static_cast<int>(uikit::IDOK);
        });

    const auto notify = uikit::ProgramStart::NoticeCallback();
    std::thread replyThread([&] { notify(CV_NOTICE_DROP_FRAME_TEXT, CV_NOTICE_DROP_FRAME_TITLE, CV_NOTICE_FLAGS); });
    // Joined before events are processed, so a box raised straight from the reply thread would
    // already be in the vector, and the test reads the vector with no other thread writing to it.
    replyThread.join();  // it returned without anyone answering
    EXPECT_TRUE(shown.empty());

    QCoreApplication::processEvents();
    // Restored before the ASSERT, which leaves the test on failure while the handler still refers
    // to the local vector.
    uikit::SetMessageBoxHandler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("The device received the command to jam drop frame."));
    EXPECT_EQ(shown[0].title, QStringLiteral("Acknowledged"));
    EXPECT_EQ(shown[0].flags, uikit::MB_OK | uikit::MB_SYSTEMMODAL | uikit::MB_TOPMOST);
    EXPECT_TRUE(shown[0].onGuiThread);
    EXPECT_TRUE(shown[0].withoutOwner);
}

}  // namespace
