/*
 * Decides whether Caps Lock is on and keeps a dialog's warning label in step with the answer. A
 * query goes to the installed probe first, then to the X server, then to the keyboard LEDs, and
 * the first source able to answer settles it. The label is driven by a repeating timer that asks
 * again, not by key events.
 */
#include "trawlmark/passwords/capslock.h"

#include "uikit/form.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace trawlmark {

namespace {

CapsLockProbe& Probe()
{
    // Built on first use and empty until set, which IsCapsLockOn takes to mean no override.
    static CapsLockProbe probe;
    return probe;
}

bool LedSaysCapsLock()
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*capslock*")}, QDir::Dirs | QDir::System);
    for (const QString& name : names) {
        QFile brightness(leds.filePath(name + QStringLiteral("/brightness")));
        // Text such as "1\n" is trimmed and parses to 1; text that is no number parses to 0 and
        // counts as off. One lit LED among several keyboards is enough.
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}

// The session's own keyboard state when it runs on an X server (locally or forwarded):
// the lock modifier of the core pointer query. Nothing when the program is not on X.
std::optional<bool> XServerSaysCapsLock()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0 || !screens.data)
        return std::nullopt;
    // Waits for a round trip to the server. The reply carries the modifier mask along with the
    // pointer position, so the first screen's root window will do. Errors are not collected: they
    // show up as a null reply.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screens.data->root), nullptr);
    if (!reply)
        return std::nullopt;
    const bool on = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
    // xcb allocates the reply with malloc and leaves it to the caller to free; the connection
    // belongs to Qt and stays open.
    std::free(reply);
    return on;
}

}  // namespace

CapsLockProbe SetCapsLockProbe(CapsLockProbe probe)
{
    // A moved-from std::function has an unspecified value, so the slot must be assigned again
    // before it is queried.
    CapsLockProbe previous = std::move(Probe());
    Probe() = std::move(probe);
    return previous;
}

bool IsCapsLockOn()
{
    if (Probe())
        return Probe()();
    // The keyboard LED is the console's; a session on X has its own state there.
    if (const std::optional<bool> x = XServerSaysCapsLock())
        return *x;
    // Reached only when X gave no answer. An "off" from X has already returned above, so a lit
    // console LED cannot override it.
    return LedSaysCapsLock();
}

void UpdateCapsLockIndicator(QLabel* label)
{
    if (label)
        label->setVisible(IsCapsLockOn());
}

QLabel* AddCapsLockIndicator(QWidget* dialog, uikit::Form& form)
{
    QLabel* label = form.Label(QStringLiteral("CAPS LOCK"), IDC_CAPSLOCK);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c00000; font-weight: bold; padding: 1px 4px; }"));
    label->setVisible(false);
    auto* timer = new QTimer(dialog);
    timer->setObjectName(QStringLiteral("timer0"));
    timer->setInterval(kCapsLockTimerMs);
    // With the label as context object, Qt drops the connection when the label is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(timer, &QTimer::timeout, label, [label] { UpdateCapsLockIndicator(label); });
    timer->start();
    return label;
}

}  // namespace trawlmark
