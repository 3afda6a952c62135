// Checks that a shown window shows its controls whole (pictures of it: not_cut.h, SaveShot).
// For tests that link Qt Test and include gui_app.h.
#pragma once

#include "not_cut.h"
#include "user_input.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

namespace uitest {

namespace layoutcheck {

inline std::string Rect(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Widgets that place their own parts (scroll bars, viewports, tab scrollers, spin and
// drop-down buttons) are checked as one piece.
inline bool LooksInside(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) == nullptr && qobject_cast<const QTabBar*>(w) == nullptr &&
           qobject_cast<const QAbstractSpinBox*>(w) == nullptr && qobject_cast<const QComboBox*>(w) == nullptr;
}

inline void Collect(const QWidget* parent, std::vector<std::string>& faults)
{
    std::vector<const QWidget*> shown;
    for (const QObject* object : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(object);
        if (w == nullptr || w->isWindow() || !w->isVisible())
            continue;
        shown.push_back(w);
        if (!parent->rect().contains(w->geometry()))
            faults.push_back(Describe(w) + " at " + Rect(w->geometry()) + " leaves " + Describe(parent) + " (" +
                             Rect(parent->rect()) + ")");
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) {
            const QSize need = w->minimumSizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                faults.push_back(Describe(w) + " is " + std::to_string(w->width()) + "x" +
                                 std::to_string(w->height()) + ", needs " + std::to_string(need.width()) + "x" +
                                 std::to_string(need.height()));
        }
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back(Describe(shown[i]) + " at " + Rect(shown[i]->geometry()) + " overlaps " +
                                 Describe(shown[j]) + " at " + Rect(shown[j]->geometry()));
    for (const QWidget* w : shown)
        if (LooksInside(w))
            Collect(w, faults);
}

}  // namespace layoutcheck

// What keeps the shown window `root` from showing whole, one line per fault: a label or
// button smaller than its minimum size, two sibling controls on top of each other, a
// control that leaves its parent. Hidden controls (and pages) are not looked at.
inline std::vector<std::string> LayoutFaults(const QWidget& root)
{
    std::vector<std::string> faults;
    layoutcheck::Collect(&root, faults);
    return faults;
}

}  // namespace uitest
