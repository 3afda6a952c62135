/*
 * Shows a CAPS LOCK label in a dialog by polling. A timer owned by the dialog asks IsCapsLockOn at
 * each tick, which uses the replaceable probe if one is set and otherwise reads the keyboard LEDs
 * from Linux sysfs.
 */
#include "trawlmark/shell/capslock.h"

#include "uikit/form.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace trawlmark {

namespace {

CapsLockProbe& Probe()
{
    static CapsLockProbe probe;
    return probe;
}

bool LedSaysCapsLock()
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*capslock*")}, QDir::Dirs | QDir::System);
    for (const QString& name : names) {
        QFile brightness(leds.filePath(name + QStringLiteral("/brightness")));
        // One lit LED is enough; a file that can't be opened or holds no number (toInt gives 0)
        // counts as off.
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}

}  // namespace

CapsLockProbe SetCapsLockProbe(CapsLockProbe probe)
{
    CapsLockProbe previous = std::move(Probe());
    Probe() = std::move(probe);
    return previous;
}

bool IsCapsLockOn()
{
    return Probe() ? Probe()() : LedSaysCapsLock();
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
    // With the label as context object, Qt drops the connection if the label is destroyed before
    // the timer.
    QObject::connect(timer, &QTimer::timeout, label, [label] { UpdateCapsLockIndicator(label); });
    timer->start();
    return label;
}

}  // namespace trawlmark
