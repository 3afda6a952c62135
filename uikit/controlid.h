// Control ids: every widget a dialog declares carries its numeric id as its object name
// ("c1006"), so code and tests find a control by the number the dialog was designed with.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

namespace uikit {

inline QString ControlName(int id) { return QStringLiteral("c%1").arg(id); }

// Gives the widget its id; returns it for chaining.
template <class W>
W* SetControlId(W* widget, int id)
{
    if (id >= 0) widget->setObjectName(ControlName(id));
    return widget;
}

// The first descendant of scope with that id and type, or null. Ids repeat between the
// pages of a tab control, so search from the page, not from the dialog.
template <class W = QWidget>
W* FindControl(const QObject* scope, int id)
{
    return scope ? scope->findChild<W*>(ControlName(id)) : nullptr;
}

}  // namespace uikit
