// What the person did to a window's controls, recorded as it happens.
//
// A field counts as edited when the person acted on it: typed or pasted into it, chose an
// entry by mouse, keys or wheel, clicked it, dragged it, stepped it with the arrows, the
// keys, the wheel or its context menu, checked a box in a list's row. Any change of a
// control's value while the person's input on its window is handled (a key, a click, the
// wheel, a context menu's entry, a drop) is their act, also where the window's handler of
// that input sets the control ("Custom" checks one box and clears two others). A value the
// program puts into a control otherwise (filling a window, a timer, a device's reply) is no
// act; neither is what opening a window from a click fills in, nor opening a menu, a list
// or a calendar and closing it without a choice. A handler that only shows the record
// again holds the controls' signals while it fills them (QSignalBlocker), as every fill
// does: what it sets is then no act.
//
// A dialog that writes back what the device holds takes, for each field, what the control
// holds at OK when the person acted on it (even when that is the value it showed) and the
// stored value when nobody touched it (even one the control could not show: a day count
// beyond the mask, a code no list names).
//
// Recording starts with the first uikit::Dialog (or an explicit TrackActs()) and covers
// every widget of the application from then on. An act marks the control and every widget
// that holds it, up to its window: Acted(groupBox) tells whether anything inside was
// touched, Acted(window) whether the person changed anything in it. Pressing a command
// button (OK, Apply, a button that opens another window) is no act: it holds no value.
#pragma once

#include <memory>
#include <type_traits>

class QEvent;
class QObject;
class QWidget;

namespace uikit {

// Starts recording the person's acts on every widget of the application; later calls do
// nothing. Needs a QApplication; a uikit::Application (uikit/application.h) also tells
// which of the person's inputs is being handled, so that changes made by it count.
void TrackActs();

// Brackets the delivery of one event, so that the recorder knows which of the person's
// inputs is being handled while a control changes. uikit::Application holds one around
// every event it delivers.
class EventDelivery {
public:
    EventDelivery(QObject* receiver, QEvent* event);
    ~EventDelivery();
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;

private:
    bool m_pushed = false;
};

// Follows the person's acts on this control from now on. The form builder calls it as it
// makes each control, before the window connects its own handlers, so that a handler of a
// click, a choice or an edit already sees that act. Controls made otherwise are followed
// once they are polished: when a uikit::Dialog is initialised, or at their first show.
void WatchActs(QWidget* control);

// Whether the person acted on this control, or on any control inside it. Null is false.
bool Acted(const QWidget* control);

// Marks the control as acted on, for a choice the window tells apart itself because the
// recorder does not follow it (the selection of a list's row, which the window takes only
// from the person's choice: it fills the list with its signals held).
void MarkActed(QWidget* control);

// Forgets the acts on this control and on every control inside it (for a window whose
// controls are filled anew from another record, so what was done to the old one no longer
// counts). A window that fills its controls in answer to the person's choice of another
// record forgets after filling: the filling itself happens during the person's input.
void ForgetActs(QWidget* control);

// Holds the signals of every control inside `host` while the window fills them from its
// record, also in answer to a click (a window that shows what its rule made of the record
// again): what the fill sets is no act of the person's, and fires no handler.
class FillingControls {
public:
    explicit FillingControls(QWidget* host);
    ~FillingControls();
    FillingControls(const FillingControls&) = delete;
    FillingControls& operator=(const FillingControls&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// The value a field writes back: what the control gives when the person acted on it,
// else what the device holds.
template <class T>
T KeptUnlessActed(const T& stored, const T& edited, bool acted)
{
    return acted ? edited : stored;
}

inline bool KeptUnlessActed(bool stored, bool edited, bool acted)
{
    return acted ? edited : stored;
}

// Whether the person acted on any of `controls` (the radio buttons that together give one
// value, say).
template <class Controls>
bool AnyActed(const Controls& controls)
{
    for (const QWidget* control : controls)
        if (Acted(control))
            return true;
    return false;
}

// The same rule bit by bit, for a word whose bits are set by separate controls: the bits
// in `actedBits` (those of the controls acted on) come from the controls, every other bit
// stays as stored.
template <class T>
T KeptBitsUnlessActed(T stored, T edited, T actedBits)
{
    static_assert(std::is_unsigned_v<T>);
    return static_cast<T>((edited & actedBits) | (stored & static_cast<T>(~actedBits)));
}

// The bit mask `bit` when the control was acted on, else 0: for building `actedBits`.
template <class T>
T ActedBit(const QWidget* control, T bit)
{
    return Acted(control) ? bit : T{0};
}

}  // namespace uikit
