#include "uikit/application.h"

#include "corvalink/version.h"
#include "uikit/acted.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QPixmapCache>
#include <QThreadPool>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uikit {
namespace {
int g_signalPipe[2] = {-1, -1};

// Set while the application object is made, so that on an X display the windows send their
// images through the display's connection instead of through shared memory. With shared
// memory, Qt asks the X server for an answer and waits for it before it paints again over a
// part of a window it sent last time (the server may still be reading it): every second the
// clock's repaint cost such a round trip, waking the GUI thread and Qt's reader thread once
// more each. Sent through the connection, an image needs no answer; the windows' images are
// small (a remote display never had shared memory either). A person's own setting stands.
constexpr char kNoSharedImages[] = "QT_XCB_NO_MITSHM";

bool g_noSharedImagesSetHere = false;

int& BeforeThePlatform(int& argc)
{
    g_noSharedImagesSetHere = !qEnvironmentVariableIsSet(kNoSharedImages);
    if (g_noSharedImagesSetHere)
        qputenv(kNoSharedImages, "1");
    return argc;
}

extern "C" void OnTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop through the pipe.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(BeforeThePlatform(argc), argv)
{
    // The platform has read it; programs started from here choose for themselves.
    if (g_noSharedImagesSetHere)
        qunsetenv(kNoSharedImages);
    // Qt paints large images (a window's frames) on threads of its shared pool, which by
    // default each wake to end 30 s after their last work: an idle window woke that many
    // times more, half a minute after each such paint. Kept, they sleep until needed.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // The style keeps the images of its frames and buttons in Qt's shared pixmap cache,
    // which then wakes every 10 to 30 s to let them go, for minutes after each paint. An
    // idle window's only wake-up is its clock's second: the style draws its few small
    // images each time instead of keeping them.
    QPixmapCache::setCacheLimit(0);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    const EventDelivery delivery(receiver, event);
    return QApplication::notify(receiver, event);
}

void InitApplication(QApplication& app, const char* productName, const char* productVersion)
{
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QString::fromLatin1(productName));
    QApplication::setApplicationVersion(QString::fromLatin1(productVersion));
    SetProductVersionInfo(productName, productVersion);
    ApplyCommonStyle(app);
    QuitOnTerminationSignals(app);
}

void ApplyCommonStyle(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void QuitOnTerminationSignals(QApplication& app)
{
    if (g_signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        QApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace uikit
