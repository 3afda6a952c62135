/*
 * The application object is the queued call's receiver, so its thread runs fn; an empty fn is
 * dropped.
 */
#include "uikit/guithread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace uikit {

void PostToGui(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace uikit
