// A dialog driven as a person drives it: shown and active as the program shows it, then
// only input events: mouse clicks at a control's centre, keys typed to whatever holds the
// focus, Tab and Shift+Tab, Enter, Escape, clicks on spin arrows, the wheel and context
// menus. Nothing here calls a dialog's handler or slot, sets a control's value or moves the
// focus by code, so a fault that only real input shows (a list that makes its first row
// current on taking the focus, a combo box that keeps the focus itself) shows in the test
// too.
//
//   uitest::UserDriver user(dialog);           // shown, raised, active
//   user.TypeInto(CMyDlg::IDC_NAME, "hall");    // click, Ctrl+A, typed key by key
//   user.Tab();
//   user.ChooseRow(CMyDlg::IDC_ZONES, 3);       // Tab to the list, Home, Down x3
//   user.ContextMenu(CMyDlg::IDC_HOUR, "Step up");  // right-click, the menu's entry
//   user.Wheel(CMyDlg::IDC_HOUR, -1);           // one notch down over the control
//   user.Ok();                                  // a click on OK
//
// A child dialog that a click opens through uikit::RunModal is driven the same way from a
// ModalScript step:
//
//   uitest::ModalScript script;
//   script.Then(uitest::Driven([](uitest::UserDriver& child) { child.Ok(); }));
//   user.Click(CMyDlg::IDC_LAUNCH);
//
// For tests that link Qt Test and include gui_app.h.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "uikit/controlid.h"
#include "uikit/dialog.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit_script.h"

namespace uitest {

// Lets queued events, focus changes and zero-length timers run; `ms` more milliseconds of
// the event loop for longer timers.
inline void Settle(int ms = 0)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms > 0)
        QTest::qWait(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A widget's name for failure messages: its id, class and text where it has one.
inline std::string Describe(const QWidget* w)
{
    if (w == nullptr)
        return "(none)";
    std::string s = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        s += " " + w->objectName().toStdString();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        s += " \"" + b->text().toStdString() + "\"";
    else if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        s += " \"" + l->text().toStdString() + "\"";
    return s;
}

// For a window that runs its own loop (a context menu's exec): once a popup or a modal
// window other than those open now shows, `action` is run on it (once). Call before the
// input that opens it. A window that never shows within `timeoutMs` is a test failure.
class WhenShown {
public:
    explicit WhenShown(std::function<void(QWidget&)> action, int timeoutMs = 5000)
        : m_action(std::move(action)), m_before(QApplication::activePopupWidget()),
          m_modalBefore(QApplication::activeModalWidget()), m_timer(std::make_unique<QTimer>())
    {
        m_deadline.start();
        m_timer->setInterval(5);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this, timeoutMs] {
            QWidget* shown = QApplication::activePopupWidget();
            if (shown == nullptr || shown == m_before) {
                shown = QApplication::activeModalWidget();
                if (shown == m_modalBefore)
                    shown = nullptr;
            }
            if (shown != nullptr && shown->isVisible()) {
                m_timer->stop();
                m_done = true;
                m_action(*shown);
            } else if (m_deadline.elapsed() > timeoutMs) {
                m_timer->stop();
            }
        });
        m_timer->start();
    }
    ~WhenShown() { EXPECT_TRUE(m_done) << "the awaited window never showed"; }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool Done() const { return m_done; }

private:
    std::function<void(QWidget&)> m_action;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_modalBefore;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_deadline;
    bool m_done = false;
};

class UserDriver {
public:
    // Shows the window as uikit::RunModal does (initialised, application modal), raises and
    // activates it, and waits until it is the active window.
    explicit UserDriver(QWidget& window, bool show = true) : m_window(&window)
    {
        if (show)
            Show();
    }
    UserDriver(const UserDriver&) = delete;
    UserDriver& operator=(const UserDriver&) = delete;

    void Show()
    {
        if (auto* own = qobject_cast<uikit::Dialog*>(m_window.data()))
            own->EnsureInit();
        if (qobject_cast<QDialog*>(m_window.data()) != nullptr && !m_window->isVisible())
            m_window->setWindowModality(Qt::ApplicationModal);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window)) {
            // Some platforms leave activation to the window manager; ask for it directly.
            QApplication::setActiveWindow(m_window);
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_window)) << "the window never became active";
        }
        Settle();
    }

    QWidget& Window() const { return *m_window; }
    bool IsOpen() const { return m_window && m_window->isVisible(); }

    // The window's control of that id (and type), searched from `scope` (a tab page) or the
    // window; a test failure and null when there is none.
    template <class W = QWidget>
    W* Control(int id, const QWidget* scope = nullptr) const
    {
        W* w = uikit::FindControl<W>(scope ? scope : m_window.data(), id);
        EXPECT_NE(w, nullptr) << "control " << id << " (" << W::staticMetaObject.className() << ")";
        return w;
    }

    // What a person's keys reach now: an open popup's focus, else the focus widget, else
    // the active window.
    static QWidget* KeyTarget()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        if (QWidget* focus = QApplication::focusWidget())
            return focus;
        return QApplication::activeWindow();
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }

    // ---- mouse ----

    // A left click at the control's centre (for a check box or a radio button, at its box).
    void Click(int id) { Click(Control(id)); }
    void Click(QWidget* w) { ClickAt(w, ClickPoint(w)); }
    void DoubleClick(int id) { DoubleClick(Control(id)); }
    void DoubleClick(QWidget* w)
    {
        if (!Reachable(w))
            return;
        QTest::mouseDClick(w, Qt::LeftButton, {}, ClickPoint(w));
        Settle();
    }
    // A left click at `pos` in the widget's coordinates.
    void ClickAt(QWidget* w, QPoint pos)
    {
        if (!Reachable(w))
            return;
        QTest::mouseClick(w, Qt::LeftButton, {}, pos);
        Settle();
    }

    // ---- keys ----

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* target = KeyTarget();
        ASSERT_NE(target, nullptr) << "no widget takes keys";
        QTest::keyClick(target, key, modifiers);
        Settle();
    }
    // Types the text key by key into whatever has the focus at each key. A character that
    // no key of an ASCII keyboard names (an accented letter, a currency sign) comes as a
    // key event that carries it, as from a keyboard layout or an input method.
    void Type(const QString& text)
    {
        for (const QChar ch : text) {
            QWidget* target = KeyTarget();
            ASSERT_NE(target, nullptr) << "no widget takes keys";
            if (ch.unicode() > 0x7F)
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            else
                QTest::keyClicks(target, QString(ch));
            Settle();
        }
    }
    void Tab(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            Key(Qt::Key_Tab);
    }
    void BackTab(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            Key(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    void Enter() { Key(Qt::Key_Return); }
    void Escape() { Key(Qt::Key_Escape); }

    // Clicks into the control (a line edit, an editable combo box, a spin box, a date-time
    // edit), selects what stands there with Ctrl+A and types the text key by key: the
    // control's validator, mask and length limit apply as for a person.
    void TypeInto(int id, const QString& text, const QWidget* scope = nullptr)
    {
        TypeInto(Control(id, scope), text);
    }
    void TypeInto(QWidget* w, const QString& text)
    {
        if (!Reachable(w))
            return;
        Click(EditPart(w));
        // A field the window checks as it is left may refuse to let the focus go (a box says
        // why, puts the field's value back and the focus on it): the person clicks where
        // they meant to type once more.
        if (!HoldsFocus(w))
            Click(EditPart(w));
        ASSERT_TRUE(HoldsFocus(w)) << Describe(w) << " did not take the focus; the focus is on " << Describe(Focus());
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(text);
    }

    // Moves the focus with Tab (then Shift+Tab, if Tab goes round without it) until the
    // control has it, as a person tabs to a control they would not click.
    void TabTo(int id, const QWidget* scope = nullptr) { TabTo(Control(id, scope)); }
    void TabTo(QWidget* w)
    {
        if (!Reachable(w) || HoldsFocus(w))
            return;
        const int stops = static_cast<int>(m_window->findChildren<QWidget*>().size()) + 2;
        for (const bool forward : {true, false}) {
            for (int i = 0; i < stops && !HoldsFocus(w); ++i)
                forward ? Tab() : BackTab();
            if (HoldsFocus(w))
                return;
        }
        ADD_FAILURE() << "Tab never reaches " << Describe(w) << "; the focus is on " << Describe(Focus());
    }

    // ---- spin boxes ----

    // Clicks the control's up (or down) arrow `steps` times.
    void SpinUp(int id, int steps = 1) { Spin(Control<QAbstractSpinBox>(id), QStyle::SC_SpinBoxUp, steps); }
    void SpinDown(int id, int steps = 1) { Spin(Control<QAbstractSpinBox>(id), QStyle::SC_SpinBoxDown, steps); }
    void SpinUp(QAbstractSpinBox* s, int steps = 1) { Spin(s, QStyle::SC_SpinBoxUp, steps); }
    void SpinDown(QAbstractSpinBox* s, int steps = 1) { Spin(s, QStyle::SC_SpinBoxDown, steps); }

    // ---- the wheel and the context menu ----

    // Turns the mouse wheel by `notches` (up when positive) over the control's centre: the
    // turn goes to the widget under the pointer (a spin box's text, say) and on to what
    // holds it, whether or not the control has the focus or its window is active.
    void Wheel(int id, int notches, const QWidget* scope = nullptr) { Wheel(Control(id, scope), notches); }
    void Wheel(QWidget* w, int notches)
    {
        if (!Reachable(w))
            return;
        const QPoint at = w->rect().center();
        QWidget* under = Under(w, at);
        const QPoint local = under->mapFrom(w, at);
        QWheelEvent wheel(QPointF(local), QPointF(under->mapToGlobal(local)), QPoint(), QPoint(0, notches * 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(under, &wheel);
        Settle();
    }

    // Right-clicks the control's centre and, in the context menu that opens, clicks the
    // entry of that text (its "&" and shortcut aside); an empty text closes the menu with
    // Escape. A menu that does not open, or has no such enabled entry, is a test failure
    // (the menu is then closed).
    void ContextMenu(int id, const QString& entry, const QWidget* scope = nullptr)
    {
        ContextMenu(Control(id, scope), entry);
    }
    void ContextMenu(QWidget* w, const QString& entry) { ContextMenuAt(w, w ? w->rect().center() : QPoint(), entry); }
    // The same at `pos` in the widget's coordinates (on a spin box's arrows, say).
    void ContextMenuAt(QWidget* w, QPoint pos, const QString& entry)
    {
        if (!Reachable(w))
            return;
        QWidget* under = Under(w, pos);
        const QPoint local = under->mapFrom(w, pos);
        QTest::mouseClick(under, Qt::RightButton, {}, local);
        WhenShown chooser([entry](QWidget& popup) { ChooseInMenu(popup, entry); });
        QContextMenuEvent menu(QContextMenuEvent::Mouse, local, under->mapToGlobal(local));
        QSpontaneKeyEvent::setSpontaneous(&menu);
        qApp->notify(under, &menu);
        // A menu that pops up without a loop of its own is answered from this one.
        EXPECT_TRUE(QTest::qWaitFor([&chooser] { return chooser.Done(); }, 5000)) << "no context menu opened";
        Settle();
    }

    // The window loses the activation, as when the person turns to another program.
    void Deactivate()
    {
        QApplication::setActiveWindow(nullptr);
        Settle();
        EXPECT_FALSE(m_window->isActiveWindow()) << Describe(m_window) << " stayed active";
    }

    // ---- lists, trees, tables, combo boxes ----

    // Selects the view's row (visible order) with the keyboard: Tab to the view, Home (Ctrl+Home
    // in a table), then Down `row` times.
    void ChooseRow(int id, int row, const QWidget* scope = nullptr)
    {
        ChooseRow(Control<QAbstractItemView>(id, scope), row);
    }
    void ChooseRow(QAbstractItemView* view, int row)
    {
        if (!Reachable(view))
            return;
        TabTo(view);
        if (!HoldsFocus(view))
            return;
        Key(Qt::Key_Home, qobject_cast<QTableView*>(view) ? Qt::ControlModifier : Qt::NoModifier);
        for (int i = 0; i < row; ++i)
            Key(Qt::Key_Down);
    }
    // Clicks the row (visible order, first column) where it shows; a failure when it is
    // scrolled out of sight.
    void ClickRow(int id, int row, const QWidget* scope = nullptr)
    {
        ClickRow(Control<QAbstractItemView>(id, scope), row);
    }
    void ClickRow(QAbstractItemView* view, int row)
    {
        if (!Reachable(view))
            return;
        QModelIndex index = view->model()->index(0, 0, view->rootIndex());
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            for (int i = 0; i < row && index.isValid(); ++i)
                index = tree->indexBelow(index);
        } else {
            index = view->model()->index(row, 0, view->rootIndex());
        }
        ASSERT_TRUE(index.isValid()) << "no row " << row << " in " << Describe(view);
        const QRect rect = view->visualRect(index);
        ASSERT_TRUE(view->viewport()->rect().contains(rect.center()))
            << "row " << row << " of " << Describe(view) << " is out of sight";
        ClickAt(view->viewport(), rect.center());
    }

    // Clicks the check box of the row (visible order, first column) of a list whose rows
    // can be checked; a failure when the row is out of sight.
    void ClickRowCheckBox(int id, int row, const QWidget* scope = nullptr)
    {
        ClickRowCheckBox(Control<QAbstractItemView>(id, scope), row);
    }
    void ClickRowCheckBox(QAbstractItemView* view, int row)
    {
        if (!Reachable(view))
            return;
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        ASSERT_TRUE(index.isValid()) << "no row " << row << " in " << Describe(view);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        ASSERT_TRUE(view->viewport()->rect().contains(box.center()))
            << "the check box of row " << row << " of " << Describe(view) << " is out of sight";
        ClickAt(view->viewport(), box.center());
    }

    // Picks a combo box's entry as a person does with the keyboard: a click gives it the
    // focus and opens its list (F4 opens the list of an editable one), Home, Down to the
    // row, Enter.
    void ChooseComboRow(int id, int row, const QWidget* scope = nullptr)
    {
        ChooseComboRow(Control<QComboBox>(id, scope), row);
    }
    void ChooseComboRow(QComboBox* combo, int row)
    {
        if (!Reachable(combo))
            return;
        ASSERT_TRUE(row >= 0 && row < combo->count()) << "no entry " << row << " in " << Describe(combo);
        Click(combo);
        if (combo->isEditable())
            Key(Qt::Key_F4);
        ASSERT_TRUE(combo->view()->isVisible()) << "the list of " << Describe(combo) << " did not open";
        Key(Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            Key(Qt::Key_Down);
        Enter();
        EXPECT_FALSE(combo->view()->isVisible()) << "the list of " << Describe(combo) << " stayed open";
    }
    void ChooseComboText(int id, const QString& text, const QWidget* scope = nullptr)
    {
        ChooseComboText(Control<QComboBox>(id, scope), text);
    }
    void ChooseComboText(QComboBox* combo, const QString& text)
    {
        if (!Reachable(combo))
            return;
        const int row = combo->findText(text);
        ASSERT_GE(row, 0) << "no entry \"" << text.toStdString() << "\" in " << Describe(combo);
        ChooseComboRow(combo, row);
    }

    // ---- closing ----

    // Clicks the window's OK (id 1, else the button box's accepting button) or Cancel (id 2,
    // else its rejecting button).
    void Ok() { Click(DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole)); }
    void Cancel() { Click(DialogButton(uikit::IDC_CANCEL, QDialogButtonBox::RejectRole)); }

    // The window's own visible button of that id, or the button box's button of that role.
    QAbstractButton* DialogButton(int id, QDialogButtonBox::ButtonRole role) const
    {
        for (QAbstractButton* b : m_window->findChildren<QAbstractButton*>(uikit::ControlName(id)))
            if (b->window() == m_window && b->isVisible())
                return b;
        for (QDialogButtonBox* box : m_window->findChildren<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == role && b->isVisible())
                    return b;
        ADD_FAILURE() << "no button " << id << " in " << Describe(m_window);
        return nullptr;
    }

    // Whether the focus is on the widget or inside it (an editable combo box's line edit,
    // a spin box's edit).
    static bool HoldsFocus(const QWidget* w)
    {
        const QWidget* focus = QApplication::focusWidget();
        if (w == nullptr || focus == nullptr)
            return false;
        return focus == w || w->isAncestorOf(focus) || focus->focusProxy() == w;
    }

private:
    // A control a person can reach: there, shown and enabled; a test failure otherwise.
    bool Reachable(QWidget* w) const
    {
        if (w == nullptr) {
            ADD_FAILURE() << "no control to reach";
            return false;
        }
        EXPECT_TRUE(w->isVisible()) << Describe(w) << " is not shown";
        EXPECT_TRUE(w->isEnabled()) << Describe(w) << " is disabled";
        return w->isVisible() && w->isEnabled();
    }

    // Where a person clicks to type into the control: an editable combo box's line edit.
    static QWidget* EditPart(QWidget* w)
    {
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
            return combo->lineEdit();
        return w;
    }

    // No widget (a control or button that was not found, a failure already): no point, and
    // the click that asked reports the missing control instead of crashing the test.
    static QPoint ClickPoint(QWidget* w)
    {
        if (w == nullptr)
            return {};
        QStyle::SubElement indicator = QStyle::SE_CustomBase;
        if (qobject_cast<QCheckBox*>(w))
            indicator = QStyle::SE_CheckBoxIndicator;
        else if (qobject_cast<QRadioButton*>(w))
            indicator = QStyle::SE_RadioButtonIndicator;
        if (indicator != QStyle::SE_CustomBase) {
            QStyleOptionButton option;
            option.initFrom(w);
            option.text = static_cast<QAbstractButton*>(w)->text();
            return w->style()->subElementRect(indicator, &option, w).center();
        }
        return w->rect().center();
    }

    // The innermost widget at `pos` of `w` (where a person's pointer lands), else `w`.
    static QWidget* Under(QWidget* w, QPoint pos)
    {
        QWidget* child = w->childAt(pos);
        return child != nullptr ? child : w;
    }

    // Clicks the open menu's entry of that text, or presses Escape for none.
    static void ChooseInMenu(QWidget& popup, const QString& entry)
    {
        auto* menu = qobject_cast<QMenu*>(&popup);
        if (menu == nullptr) {
            ADD_FAILURE() << "a context menu was awaited, " << Describe(&popup) << " showed";
            QTest::keyClick(&popup, Qt::Key_Escape);
            return;
        }
        if (entry.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        for (QAction* action : menu->actions()) {
            const QString text = action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
            if (text != entry)
                continue;
            if (!action->isEnabled() || !action->isVisible())
                break;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
        ADD_FAILURE() << "no enabled entry \"" << entry.toStdString() << "\" in the context menu";
        QTest::keyClick(menu, Qt::Key_Escape);
    }

    void Spin(QAbstractSpinBox* s, QStyle::SubControl arrow, int steps)
    {
        if (!Reachable(s))
            return;
        const QPoint at = ArrowPoint(s, arrow);
        for (int i = 0; i < steps; ++i)
            ClickAt(s, at);
    }

public:
    // The centre of a spin box's up (QStyle::SC_SpinBoxUp) or down arrow.
    static QPoint ArrowPoint(QAbstractSpinBox* s, QStyle::SubControl arrow)
    {
        QStyleOptionSpinBox option;
        option.initFrom(s);
        option.buttonSymbols = s->buttonSymbols();
        option.frame = s->hasFrame();
        option.subControls = QStyle::SC_All;
        return s->style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, s).center();
    }

private:

    QPointer<QWidget> m_window;
};

// A ModalScript step that drives the child dialog as a person does: shown over its owner
// (which it blocks, as a modal loop does), active, then `script`. The script closes it
// (Ok, Cancel, Escape...); one that leaves it open is a test failure and the dialog is
// cancelled. Gives RunModal's result: IDOK, IDCANCEL or the code the dialog ended with.
inline ModalScript::Step Driven(std::function<void(UserDriver&)> script)
{
    return [script = std::move(script)](QDialog& dialog) {
        // The window it was opened over, which a window system activates again once the child
        // closes: the active one, or where a passing window took the activation away (a
        // progress window the child showed and hid while it read the device, which a test
        // platform activates though it asks not to be), the child's parent window.
        QPointer<QWidget> owner = QApplication::activeWindow();
        if (!owner || !owner->isVisible())
            owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
        {
            UserDriver user(dialog);
            script(user);
        }
        if (dialog.isVisible()) {
            ADD_FAILURE() << Describe(&dialog) << " \"" << dialog.windowTitle().toStdString()
                          << "\" was left open by its script";
            dialog.done(QDialog::Rejected);
        }
        // The window system gives the activation back to the owner once the child closes.
        if (owner && owner->isVisible() && owner != &dialog) {
            owner->activateWindow();
            if (!QTest::qWaitForWindowActive(owner))
                QApplication::setActiveWindow(owner);
        }
        Settle();
        const int code = dialog.result();
        if (code == QDialog::Accepted)
            return static_cast<int>(uikit::IDOK);
        if (code == QDialog::Rejected)
            return static_cast<int>(uikit::IDCANCEL);
        return code;
    };
}

}  // namespace uitest
