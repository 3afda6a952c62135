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
#include <utility>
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

// The smallest screen the programs are used on, 1366x768, less a taskbar of 40 pixels and
// the window's title bar of 30: what a window's contents may take to show whole, its
// buttons included.
inline constexpr int kSmallScreenWidth = 1366;
inline constexpr int kSmallScreenHeight = 768 - 40 - 30;

// What keeps the window `root` from fitting that screen: the size it opens at (its size hint)
// or the least size it can be given, wider or taller than the screen leaves. Empty when it fits.
inline std::vector<std::string> SmallScreenFaults(const QWidget& root)
{
    std::vector<std::string> faults;
    for (const auto& [what, size] : {std::pair<const char*, QSize>{"opens at", root.sizeHint()},
                                     std::pair<const char*, QSize>{"needs at least", root.minimumSizeHint()}})
        if (size.width() > kSmallScreenWidth || size.height() > kSmallScreenHeight)
            faults.push_back(std::string(what) + " " + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()) + ", more than the " + std::to_string(kSmallScreenWidth) +
                             "x" + std::to_string(kSmallScreenHeight) + " a 1366x768 screen leaves beside its taskbar and the "
                             "title bar");
    return faults;
}

}  // namespace uitest
