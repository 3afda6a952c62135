#include "uikit/acted.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QThread>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace uikit {
namespace {

constexpr const char* kActed = "uikitActed";
constexpr const char* kWatched = "uikitActsWatched";
constexpr const char* kWatchedModel = "uikitActsWatchedModel";

bool g_tracking = false;

// A popup (a combo box's list, a calendar, a context menu) belongs to the window of the
// control that opened it.
bool IsPopup(const QWidget* w)
{
    return w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip;
}

// The window whose controls an input on `w` acts on: its own window, or for a popup the
// window of the control that opened it (the active window for a popup nobody owns).
QWidget* WindowOf(QWidget* w)
{
    QWidget* window = w != nullptr ? w->window() : nullptr;
    while (window != nullptr && IsPopup(window))
        window = window->parentWidget() != nullptr ? window->parentWidget()->window() : QApplication::activeWindow();
    return window;
}

// Marks the control and what holds it, up to its window. A popup is not the end: its
// acts belong to the control that opened it.
void Mark(QWidget* w)
{
    for (; w != nullptr; w = w->parentWidget()) {
        w->setProperty(kActed, true);
        if (w->isWindow() && !IsPopup(w)) break;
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

// Whether `at` lies on one of the spin box's step arrows (a date edit with a calendar has
// a drop-down button there, which only opens the calendar).
bool OnStepArrow(QAbstractSpinBox* spin, QPoint at)
{
    if (auto* date = qobject_cast<QDateTimeEdit*>(spin); date != nullptr && date->calendarPopup()) return false;
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    option.subControls = QStyle::SC_All;
    const QStyle::SubControl hit = spin->style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, at, spin);
    return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

// ---- the person's inputs being handled ----

// What a field holds, to tell whether an input changed it (a list's check boxes are told
// by their model's own signal instead).
QString ValueOf(const QWidget* w)
{
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return spin->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return QString::number(combo->currentIndex()) + QLatin1Char('\n') + combo->currentText();
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) return group->isChecked() ? QStringLiteral("1") : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? QStringLiteral("1") : QString();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(w)) return QString::number(slider->value());
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    return {};
}

// A control inside another one (a spin box's or a combo box's text, a calendar's year)
// is part of it: only the whole control's value is the person's.
bool IsPart(const QWidget* w)
{
    if (IsPopup(w->window())) return true;
    for (const QWidget* p = w->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) != nullptr || qobject_cast<const QComboBox*>(p) != nullptr ||
            qobject_cast<const QCalendarWidget*>(p) != nullptr)
            return true;
    return false;
}

// A control whose value changes count: watched, polished, a field of its own (a list's
// check boxes count through their model).
bool IsField(const QWidget* w)
{
    return w->property(kWatched).toBool() && w->testAttribute(Qt::WA_WState_Polished) && !IsPart(w) &&
           qobject_cast<const QAbstractItemView*>(w) == nullptr && qobject_cast<const QScrollBar*>(w) == nullptr;
}

// One event being delivered. The frames of the events delivered now, outermost first, tell
// whether a change happens while the person's input is handled: a key, a click, the wheel,
// a context menu, a drop, a shortcut.
struct Frame {
    int loopLevel = 0;
    bool input = false;
    // An event the event loop hands out by itself (a timer, a queued call): what happens
    // while it is delivered answers no input that was being handled when it came.
    bool fromLoop = false;
    QPointer<QWidget> window;  // for an input: the window it acts on
    // The input that keeps the record for this one: itself, or the input on the same
    // window it is delivered within (the click a window gets, then its control).
    size_t owner = 0;
    // The owner's record: what the window's fields held when the input came, and the fields
    // whose value changed while it was handled.
    std::unordered_map<const QWidget*, QString> before;
    std::vector<QPointer<QWidget>> changed;
};

std::vector<Frame>& Frames()
{
    static std::vector<Frame> frames;
    return frames;
}

bool IsPersonsInput(QObject* receiver, const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // A key comes first as this event, and a list's popup takes Enter there: the entry it
    // chooses, and what the window's handler sets in answer, come while it is handled.
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    case QEvent::MouseMove:
        // A drag; the pointer passing over changes nothing.
        return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    case QEvent::Timer: {
        // A button's own timer ends the click the person started (a mnemonic's click comes
        // a moment after the key, while the button shows pressed).
        const auto* button = qobject_cast<QAbstractButton*>(receiver);
        return button != nullptr && button->isDown();
    }
    default:
        return false;
    }
}

bool IsFromLoop(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::Timer:
    case QEvent::ZeroTimerEvent:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
        return true;
    default:
        return false;
    }
}

// The widget an input for `receiver` lands on: the widget itself, the owner of a shortcut,
// or the active window for an action's shortcut.
QWidget* InputWidget(QObject* receiver)
{
    if (auto* w = qobject_cast<QWidget*>(receiver)) return w;
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver)) return qobject_cast<QWidget*>(shortcut->parent());
    if (receiver != nullptr && !receiver->isWindowType()) return QApplication::activeWindow();
    return nullptr;  // a window's event reaches its widget as an event of its own
}

// Whether frame i starts what the event loop hands out: a timer, a queued call, anything a
// nested loop (a modal dialog's, a menu's) delivers. What happens inside it answers no
// input that was being handled when it came.
bool StartsFromLoop(const std::vector<Frame>& frames, size_t i)
{
    return frames[i].fromLoop || (i > 0 && frames[i - 1].loopLevel < frames[i].loopLevel);
}

// The input being handled now, if the running code answers it: the innermost input frame,
// unless an event the loop handed out lies between it and now.
const Frame* InputBeingHandled()
{
    const std::vector<Frame>& frames = Frames();
    const int loopLevel = QThread::currentThread()->loopLevel();
    for (size_t i = frames.size(); i-- > 0;) {
        const Frame& frame = frames[i];
        if (frame.loopLevel < loopLevel) return nullptr;  // a nested loop runs on behalf of it
        if (frame.input) return &frame;
        if (StartsFromLoop(frames, i)) return nullptr;
    }
    return nullptr;
}

// The control's value changed. While the person's input on its window is handled, that is
// their act, also where the window's handler of the input sets the control ("check Custom,
// clear UTC"), once the input ends with the control holding another value than when it
// came (a window that shows its record again, unchecking and checking the same radio, has
// changed nothing). Filling a window that an input opens (another window) and what timers
// and replies set are no act.
void ValueChanged(QWidget* control)
{
    if (!IsField(control)) return;
    const Frame* input = InputBeingHandled();
    if (input == nullptr || input->window == nullptr || WindowOf(control) != input->window) return;
    Frame& owner = Frames()[input->owner];
    if (owner.before.count(control) == 0) return;  // made while the input was handled: filled, not changed
    for (const QPointer<QWidget>& w : owner.changed)
        if (w == control) return;
    owner.changed.emplace_back(control);
}

// An input ends: its fields that hold another value than when it came are acted on.
void EndInput(const Frame& frame)
{
    for (const QPointer<QWidget>& w : frame.changed) {
        if (w == nullptr) continue;
        const auto held = frame.before.find(w.data());
        if (held != frame.before.end() && held->second != ValueOf(w)) Mark(w);
    }
}

// A change made while an input is handled counts at once for the window's own handlers of
// that input (a handler that checks a box, then stores what was acted on).
bool ChangedNow(const QWidget* control)
{
    for (const Frame& frame : Frames())
        for (const QPointer<QWidget>& w : frame.changed)
            if (w != nullptr && (w == control || control->isAncestorOf(w))) return true;
    return false;
}

// A view's check boxes live in its model: a changed check state is a changed value, marked
// at once (a model tells the row it changed).
void ViewChanged(QAbstractItemView* view)
{
    if (!view->testAttribute(Qt::WA_WState_Polished)) return;
    const Frame* input = InputBeingHandled();
    if (input != nullptr && input->window != nullptr && WindowOf(view) == input->window) Mark(view);
}

// Follows the check boxes of the view's model.
void WatchModel(QAbstractItemView* view)
{
    QAbstractItemModel* model = view->model();
    if (model == nullptr || view->property(kWatchedModel).value<QObject*>() == model) return;
    view->setProperty(kWatchedModel, QVariant::fromValue(static_cast<QObject*>(model)));
    QObject::connect(model, &QAbstractItemModel::dataChanged, view,
                     [view, model](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (view->model() == model && (roles.isEmpty() || roles.contains(Qt::CheckStateRole)))
                             ViewChanged(view);
                     });
}

QAbstractItemView* ViewOf(QObject* target)
{
    for (auto* w = qobject_cast<QWidget*>(target); w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    return nullptr;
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
            // Typing even the digits it showed, or a step key at the end of the range, is an
            // act on the value.
            if (auto* spin = SpinBoxOf(target); spin != nullptr && !spin->isReadOnly() && spin->isEnabled() &&
                                                IsEditingKey(*static_cast<QKeyEvent*>(event)))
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
            // A click on a step arrow is an act even where the value is already at the end
            // of the range. Another button (a right-click for the context menu) is none.
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(target); spin != nullptr && !spin->isReadOnly() &&
                                                                         spin->isEnabled()) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton && OnStepArrow(spin, mouse->position().toPoint())) Mark(spin);
            }
            break;
        default:
            break;
        }
        return false;
    }

public:
    // Connects the signals of a control the first time it is polished: the person's own
    // signals (an edit, a click, a choice, a slider's step), which are acts even where the
    // value ends as it was, and the changes of its value, which are acts while the person's
    // input is handled.
    static void Watch(QWidget* w)
    {
        if (w == nullptr || w->property(kWatched).toBool()) return;
        w->setProperty(kWatched, true);
        const auto changed = [w] { ValueChanged(w); };
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { Mark(edit); });
            QObject::connect(edit, &QLineEdit::textChanged, edit, changed);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QObject::connect(button, &QAbstractButton::clicked, button, [button] { MarkField(button); });
            QObject::connect(button, &QAbstractButton::toggled, button, changed);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QObject::connect(combo, &QComboBox::activated, combo, [combo] { Mark(combo); });
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, changed);
            QObject::connect(combo, &QComboBox::currentTextChanged, combo, changed);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            QObject::connect(group, &QGroupBox::clicked, group, [group] { Mark(group); });
            QObject::connect(group, &QGroupBox::toggled, group, changed);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
            // A scroll bar moves what a view shows, not a value of the record.
            if (qobject_cast<QScrollBar*>(slider) != nullptr) return;
            QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider] { Mark(slider); });
            QObject::connect(slider, &QAbstractSlider::valueChanged, slider, changed);
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            QObject::connect(spin, &QSpinBox::valueChanged, spin, changed);
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(w)) {
            QObject::connect(real, &QDoubleSpinBox::valueChanged, real, changed);
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
            QObject::connect(date, &QDateTimeEdit::dateTimeChanged, date, changed);
        } else if (auto* other = qobject_cast<QAbstractSpinBox*>(w)) {
            if (auto* text = other->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
                QObject::connect(text, &QLineEdit::textChanged, other, changed);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            WatchModel(view);
        }
    }
};

}  // namespace

EventDelivery::EventDelivery(QObject* receiver, QEvent* event)
{
    if (!g_tracking || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    std::vector<Frame>& frames = Frames();
    Frame frame;
    frame.loopLevel = QThread::currentThread()->loopLevel();
    frame.fromLoop = IsFromLoop(*event);
    frame.owner = frames.size();
    if (IsPersonsInput(receiver, *event)) {
        if (QWidget* target = InputWidget(receiver)) {
            frame.input = true;
            frame.window = WindowOf(target);
            // A view's model may have been set after the view was first shown.
            if (QAbstractItemView* view = ViewOf(target)) WatchModel(view);
        }
    }
    frames.push_back(std::move(frame));
    m_pushed = true;
    Frame& pushed = frames.back();
    if (!pushed.input || pushed.window == nullptr) return;
    // Within an input on the same window (a window's click, then its control's), the outer
    // one keeps the record.
    for (size_t i = frames.size() - 1; i-- > 0 && !StartsFromLoop(frames, i + 1);) {
        if (frames[i].input && frames[i].window == pushed.window) {
            pushed.owner = frames[i].owner;
            return;
        }
    }
    for (QWidget* w : pushed.window->findChildren<QWidget*>())
        if (IsField(w) && WindowOf(w) == pushed.window) pushed.before.emplace(w, ValueOf(w));
}

EventDelivery::~EventDelivery()
{
    if (!m_pushed) return;
    std::vector<Frame>& frames = Frames();
    if (frames.back().owner == frames.size() - 1) EndInput(frames.back());
    frames.pop_back();
}

void TrackActs()
{
    static QPointer<ActRecorder> recorder;
    if (recorder != nullptr || qApp == nullptr) return;
    recorder = new ActRecorder(qApp);
    qApp->installEventFilter(recorder);
    g_tracking = true;
    // Widgets already polished before recording began get their signals watched now.
    for (QWidget* w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_WState_Polished)) ActRecorder::Watch(w);
}

void WatchActs(QWidget* control)
{
    TrackActs();
    ActRecorder::Watch(control);
}

struct FillingControls::Held {
    std::vector<QSignalBlocker> blockers;
};

FillingControls::FillingControls(QWidget* host) : m_held(std::make_unique<Held>())
{
    const QList<QWidget*> controls = host->findChildren<QWidget*>();
    m_held->blockers.reserve(static_cast<size_t>(controls.size()));
    for (QWidget* control : controls) m_held->blockers.emplace_back(control);
}

FillingControls::~FillingControls() = default;

bool Acted(const QWidget* control)
{
    return control != nullptr && (control->property(kActed).toBool() || ChangedNow(control));
}

void MarkActed(QWidget* control)
{
    Mark(control);
}

void ForgetActs(QWidget* control)
{
    if (control == nullptr) return;
    control->setProperty(kActed, QVariant());
    for (QWidget* child : control->findChildren<QWidget*>()) child->setProperty(kActed, QVariant());
    // Changes made to it by the input being handled are forgotten too: the window filled
    // it anew.
    for (Frame& frame : Frames()) {
        auto& changed = frame.changed;
        changed.erase(std::remove_if(changed.begin(), changed.end(),
                                     [control](const QPointer<QWidget>& w) {
                                         return w == nullptr || w == control || control->isAncestorOf(w);
                                     }),
                      changed.end());
    }
}

}  // namespace uikit
