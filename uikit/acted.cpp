#include "uikit/acted.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

namespace uikit {
namespace {

constexpr const char* kActed = "uikitActed";
constexpr const char* kWatched = "uikitActsWatched";

// Marks the control and what holds it, up to its window. A popup (a combo box's list, a
// calendar) is not the end: its acts belong to the control that opened it.
void Mark(QWidget* w)
{
    for (; w != nullptr; w = w->parentWidget()) {
        w->setProperty(kActed, true);
        if (w->isWindow() && !(w->windowType() == Qt::Popup)) break;
    }
}

// A button holds a value only when it can be checked (a check box, a radio button, a
// toggle); pressing a command (OK, Apply, Browse...) is no edit of anything.
void MarkField(QAbstractButton* button)
{
    if (button->isCheckable()) Mark(button);
}

// A key that changes what a spin box or date edit holds: a printable character, a step
// key, deleting, or the edit shortcuts. Moving the cursor, selecting, Tab, Enter and
// Escape change nothing.
bool IsEditingKey(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    if (key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Cut) || key.matches(QKeySequence::Undo) ||
        key.matches(QKeySequence::Redo))
        return true;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// The spin box (or date edit) a key or mouse event for `target` belongs to.
QAbstractSpinBox* SpinBoxOf(QObject* target)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(target)) return spin;
    auto* edit = qobject_cast<QLineEdit*>(target);
    return edit != nullptr ? qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) : nullptr;
}

class ActRecorder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            Watch(qobject_cast<QWidget*>(target));
            break;
        case QEvent::KeyPress:
            if (auto* spin = SpinBoxOf(target); spin != nullptr && !spin->isReadOnly() && spin->isEnabled() &&
                                                IsEditingKey(*static_cast<QKeyEvent*>(event)))
                Mark(spin);
            break;
        case QEvent::Wheel:
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(target); spin != nullptr && !spin->isReadOnly() &&
                                                                         spin->isEnabled() && spin->hasFocus())
                Mark(spin);
            break;
        case QEvent::MouseButtonRelease:
            // A button is marked before it handles the release that clicks it, so that the
            // window's own handlers of that click (connected before the button was watched)
            // already see the act.
            if (auto* button = qobject_cast<QAbstractButton*>(target); button != nullptr && button->isDown()) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton && button->rect().contains(mouse->position().toPoint()))
                    MarkField(button);
            }
            break;
        case QEvent::KeyRelease:
            if (auto* button = qobject_cast<QAbstractButton*>(target); button != nullptr && button->isDown()) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (!key->isAutoRepeat() && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select))
                    MarkField(button);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The arrows of a spin box lie outside its text, which is a widget of its own.
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(target); spin != nullptr && !spin->isReadOnly() &&
                                                                         spin->isEnabled()) {
                const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
                const auto* text = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
                if (text == nullptr || !text->geometry().contains(at)) Mark(spin);
            }
            break;
        default:
            break;
        }
        return false;
    }

public:
    // Connects the user signals of a control the first time it is polished.
    static void Watch(QWidget* w)
    {
        if (w == nullptr || w->property(kWatched).toBool()) return;
        w->setProperty(kWatched, true);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { Mark(edit); });
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            QObject::connect(button, &QAbstractButton::clicked, button, [button] { MarkField(button); });
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            QObject::connect(combo, &QComboBox::activated, combo, [combo] { Mark(combo); });
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            QObject::connect(group, &QGroupBox::clicked, group, [group] { Mark(group); });
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider] { Mark(slider); });
    }
};

}  // namespace

void TrackActs()
{
    static QPointer<ActRecorder> recorder;
    if (recorder != nullptr || qApp == nullptr) return;
    recorder = new ActRecorder(qApp);
    qApp->installEventFilter(recorder);
    // Widgets already polished before recording began get their signals watched now.
    for (QWidget* w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_WState_Polished)) ActRecorder::Watch(w);
}

void WatchActs(QWidget* control)
{
    TrackActs();
    ActRecorder::Watch(control);
}

bool Acted(const QWidget* control)
{
    return control != nullptr && control->property(kActed).toBool();
}

void ForgetActs(QWidget* control)
{
    if (control == nullptr) return;
    control->setProperty(kActed, QVariant());
    for (QWidget* child : control->findChildren<QWidget*>()) child->setProperty(kActed, QVariant());
}

}  // namespace uikit
