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
#include <QLineEdit>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <map>
#include <set>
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

// Calls `check(parent, shown)` with each container's shown children, from `parent` down
// through every child that does not place its own parts.
template <class Check>
void Walk(const QWidget* parent, const Check& check)
{
    std::vector<const QWidget*> shown;
    for (const QObject* object : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(object);
        if (w != nullptr && !w->isWindow() && w->isVisible())
            shown.push_back(w);
    }
    check(parent, shown);
    for (const QWidget* w : shown)
        if (LooksInside(w))
            Walk(w, check);
}

// The faults `collect` finds in the containers of the window `root`, one line each.
using Collector = void (*)(const QWidget* parent, const std::vector<const QWidget*>& shown,
                           std::vector<std::string>& faults);
inline std::vector<std::string> Faults(const QWidget& root, Collector collect)
{
    std::vector<std::string> faults;
    Walk(&root, [&](const QWidget* parent, const std::vector<const QWidget*>& shown) { collect(parent, shown, faults); });
    return faults;
}

inline void Collect(const QWidget* parent, const std::vector<const QWidget*>& shown, std::vector<std::string>& faults)
{
    for (const QWidget* w : shown) {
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
}

}  // namespace layoutcheck

// What keeps the shown window `root` from showing whole, one line per fault: a label or
// button smaller than its minimum size, two sibling controls on top of each other, a
// control that leaves its parent. Hidden controls (and pages) are not looked at.
inline std::vector<std::string> LayoutFaults(const QWidget& root)
{
    return layoutcheck::Faults(root, layoutcheck::Collect);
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

namespace layoutcheck {

// A control a person types into or chooses in: an edit, a spin box, a drop list.
inline bool IsField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr;
}

inline void CollectColumns(const QWidget* parent, const std::vector<const QWidget*>& shown,
                           std::vector<std::string>& faults)
{
    // Each field that follows a label in its row (the nearest control on its left, level
    // with it, is a label), by the left edge of that label: the labels that start at one x
    // make a column, and its fields start at one x too.
    std::map<int, std::vector<const QWidget*>> columns;
    for (const QWidget* field : shown) {
        if (!IsField(field))
            continue;
        const QWidget* left = nullptr;
        for (const QWidget* w : shown) {
            const QRect g = w->geometry();
            const int middle = field->geometry().center().y();
            if (w == field || g.right() >= field->x() || middle < g.top() || middle > g.bottom())
                continue;
            if (left == nullptr || g.right() > left->geometry().right())
                left = w;
        }
        if (left != nullptr && qobject_cast<const QLabel*>(left) != nullptr)
            columns[left->x()].push_back(field);
    }
    for (const auto& [labelX, fields] : columns) {
        std::set<int> edges;
        std::string names;
        for (const QWidget* f : fields) {
            edges.insert(f->x());
            names += (names.empty() ? "" : ", ") + Describe(f) + " at x " + std::to_string(f->x());
        }
        if (edges.size() > 1)
            faults.push_back("the fields after the labels at x " + std::to_string(labelX) + " in " + Describe(parent) +
                             " start at different left edges: " + names);
    }
}

}  // namespace layoutcheck

// Fields that a person reads as one column but that start at different left edges, one
// line per column: within one container, the edits, spin boxes and drop lists that follow
// a label in their row, where those labels start at one x, must start at one x too.
inline std::vector<std::string> MisalignedFields(const QWidget& root)
{
    return layoutcheck::Faults(root, layoutcheck::CollectColumns);
}

}  // namespace uitest
