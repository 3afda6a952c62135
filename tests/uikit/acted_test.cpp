// What counts as the person's act on a control: typing, pasting, choosing, clicking,
// stepping, dragging; never a value the program puts in, nor moving the focus through.
#include "gui_app.h"
#include "user_input.h"

#include "uikit/acted.h"
#include "uikit/dialog.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using uitest::UserDriver;

class Fields : public uikit::Dialog {
public:
    enum { IDC_NAME = 1001, IDC_FLAG = 1002, IDC_MODE = 1003, IDC_SERVER = 1004, IDC_COUNT = 1005,
           IDC_DATE = 1006, IDC_LEVEL = 1007, IDC_EAST = 1008, IDC_WEST = 1009, IDC_MORE = 1010,
           IDC_STEPS = 1011, IDC_DAY = 1012, IDC_OPTIONS = 1013, IDC_ADAPTERS = 1014 };

    Fields()
    {
        uikit::Form form(this);
        name = form.Edit(IDC_NAME);
        flag = form.Check(IDC_FLAG, QStringLiteral("Flag"));
        mode = form.Combo(IDC_MODE);
        mode->addItems({QStringLiteral("off"), QStringLiteral("query"), QStringLiteral("broadcast")});
        server = form.Combo(IDC_SERVER);
        server->setEditable(true);
        server->addItems({QStringLiteral("pool.example"), QStringLiteral("time.example")});
        count = form.Spin(IDC_COUNT, 0, 23);
        date = form.Add(new QDateEdit(QDate(2026, 12, 15), this), IDC_DATE);
        level = form.Add(new QSlider(Qt::Horizontal, this), IDC_LEVEL);
        level->setRange(1, 8);
        east = form.Add(new QRadioButton(QStringLiteral("East"), this), IDC_EAST);
        west = form.Add(new QRadioButton(QStringLiteral("West"), this), IDC_WEST);
        form.Button(IDC_MORE, QStringLiteral("More..."));
        // An up-down control that never takes the focus (its buddy edit keeps it).
        steps = form.Spin(IDC_STEPS, 0, 59);
        steps->setFocusPolicy(Qt::NoFocus);
        day = form.Add(new QDateEdit(QDate(2026, 12, 15), this), IDC_DAY);
        day->setCalendarPopup(true);
        options = form.Add(new QGroupBox(QStringLiteral("Options"), this), IDC_OPTIONS);
        options->setCheckable(true);
        (new QVBoxLayout(options))->addWidget(new QLabel(QStringLiteral("What the options hold"), options));
        adapters = form.Add(new QListWidget(this), IDC_ADAPTERS);
        adapters->setFixedHeight(80);  // fewer rows show than it holds: it scrolls
        for (int i = 0; i < 12; ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("eth%1").arg(i), adapters);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        form.OkCancel();
    }

    QLineEdit* name;
    QCheckBox* flag;
    QComboBox* mode;
    QComboBox* server;
    QSpinBox* count;
    QDateEdit* date;
    QSlider* level;
    QRadioButton* east;
    QRadioButton* west;
    QSpinBox* steps;
    QDateEdit* day;
    QGroupBox* options;
    QListWidget* adapters;

protected:
    void OnInitDialog() override
    {
        // As a dialog fills its controls from a record: none of this is the person's.
        name->setText(QStringLiteral("GPS"));
        flag->setChecked(true);
        mode->setCurrentIndex(0);
        server->setEditText(QStringLiteral("pool.example"));
        count->setValue(23);
        level->setValue(1);
        east->setChecked(true);
        steps->setValue(7);
        options->setChecked(true);
        adapters->item(1)->setCheckState(Qt::Checked);
    }
};

std::vector<int> AllIds()
{
    return {Fields::IDC_NAME, Fields::IDC_FLAG,  Fields::IDC_MODE, Fields::IDC_SERVER,  Fields::IDC_COUNT,
            Fields::IDC_DATE, Fields::IDC_LEVEL, Fields::IDC_EAST, Fields::IDC_WEST,    Fields::IDC_STEPS,
            Fields::IDC_DAY,  Fields::IDC_OPTIONS, Fields::IDC_ADAPTERS};
}

struct ActCase {
    const char* name;
    int id;
    std::function<void(UserDriver&, Fields&)> act;
};

void PrintTo(const ActCase& row, std::ostream* os) { *os << row.name; }

class ActOnOneField : public ::testing::TestWithParam<ActCase> {};

// Each act marks its own control and no other, even where the control ends holding the
// value it showed.
TEST_P(ActOnOneField, MarksThatControlOnly)
{
    Fields dialog;
    UserDriver user(dialog);
    GetParam().act(user, dialog);
    for (int id : AllIds())
        EXPECT_EQ(dialog.Acted(id), id == GetParam().id) << "control " << id;
    EXPECT_TRUE(uikit::Acted(&dialog));
}

INSTANTIATE_TEST_SUITE_P(
    Acts, ActOnOneField,
    ::testing::Values(
        ActCase{"TypingTheShownText", Fields::IDC_NAME,
                [](UserDriver& u, Fields&) { u.TypeInto(Fields::IDC_NAME, QStringLiteral("GPS")); }},
        ActCase{"PastingIntoAnEdit", Fields::IDC_NAME,
                [](UserDriver& u, Fields&) {
                    QApplication::clipboard()->setText(QStringLiteral("NIST"));
                    u.Click(Fields::IDC_NAME);
                    u.Key(Qt::Key_V, Qt::ControlModifier);
                }},
        ActCase{"ClickingACheckBoxTwice", Fields::IDC_FLAG,
                [](UserDriver& u, Fields&) {
                    u.Click(Fields::IDC_FLAG);
                    u.Click(Fields::IDC_FLAG);
                }},
        ActCase{"ChoosingTheEntryShown", Fields::IDC_MODE,
                [](UserDriver& u, Fields&) { u.ChooseComboRow(Fields::IDC_MODE, 0); }},
        ActCase{"TypingIntoAnEditableCombo", Fields::IDC_SERVER,
                [](UserDriver& u, Fields&) { u.TypeInto(Fields::IDC_SERVER, QStringLiteral("pool.example")); }},
        ActCase{"TypingTheShownNumber", Fields::IDC_COUNT,
                [](UserDriver& u, Fields&) { u.TypeInto(Fields::IDC_COUNT, QStringLiteral("23")); }},
        ActCase{"SteppingUpAtTheTop", Fields::IDC_COUNT,
                [](UserDriver& u, Fields&) { u.SpinUp(Fields::IDC_COUNT); }},
        ActCase{"SteppingWithTheArrowKey", Fields::IDC_COUNT,
                [](UserDriver& u, Fields&) {
                    u.TabTo(Fields::IDC_COUNT);
                    u.Key(Qt::Key_Down);
                }},
        ActCase{"TypingADate", Fields::IDC_DATE,
                [](UserDriver& u, Fields&) {
                    u.TabTo(Fields::IDC_DATE);
                    u.Type(QStringLiteral("1"));
                }},
        ActCase{"MovingASliderByKey", Fields::IDC_LEVEL,
                [](UserDriver& u, Fields&) {
                    u.TabTo(Fields::IDC_LEVEL);
                    u.Key(Qt::Key_Left);  // at its minimum: nothing moves, yet the person acted
                }},
        ActCase{"ClickingTheCheckedRadio", Fields::IDC_EAST,
                [](UserDriver& u, Fields&) { u.Click(Fields::IDC_EAST); }}),
    [](const ::testing::TestParamInfo<ActCase>& param) { return std::string(param.param.name); });

// What a control holds, as the person sees it.
QString ValueOf(const QWidget* w)
{
    if (const auto* list = qobject_cast<const QListWidget*>(w)) {
        QString checks;
        for (int i = 0; i < list->count(); ++i)
            checks += list->item(i)->checkState() == Qt::Checked ? QLatin1Char('x') : QLatin1Char('-');
        return checks;
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return QString::number(combo->currentIndex()) + QLatin1Char(' ') + combo->currentText();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(w))
        return QString::number(slider->value());
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    ADD_FAILURE() << "no value for " << uitest::Describe(w);
    return {};
}

// Opens a date edit's calendar with a click on its drop-down button.
void OpenCalendar(UserDriver& user, QDateEdit* date)
{
    user.ClickAt(date, QPoint(date->width() - 6, date->height() / 2));
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "the calendar did not open";
}

struct InputCase {
    const char* name;
    int id;
    bool changes;  // whether the input changes what the control holds
    std::function<void(UserDriver&, Fields&)> input;
    std::vector<int> alsoChanged = {};  // other controls the same input changes
};

void PrintTo(const InputCase& row, std::ostream* os) { *os << row.name; }

class InputOnAControl : public ::testing::TestWithParam<InputCase> {};

// Every input that changes what a control holds makes it count as acted on, however it
// reaches the control; an input that changes nothing (a menu, a list or a calendar opened
// and closed, a list scrolled, a row chosen) leaves it untouched.
TEST_P(InputOnAControl, CountsExactlyWhenTheValueChanges)
{
    const InputCase& row = GetParam();
    Fields dialog;
    UserDriver user(dialog);
    QWidget* control = user.Control(row.id);
    ASSERT_NE(control, nullptr);
    const QString before = ValueOf(control);
    row.input(user, dialog);
    EXPECT_EQ(ValueOf(control) != before, row.changes) << "held " << before.toStdString() << ", holds "
                                                       << ValueOf(control).toStdString();
    EXPECT_EQ(dialog.Acted(row.id), row.changes);
    for (int id : AllIds()) {
        const bool changed = id == row.id ? row.changes
                                          : std::find(row.alsoChanged.begin(), row.alsoChanged.end(), id) !=
                                                row.alsoChanged.end();
        EXPECT_EQ(dialog.Acted(id), changed) << "control " << id;
    }
    EXPECT_EQ(uikit::Acted(&dialog), row.changes);
}

INSTANTIATE_TEST_SUITE_P(
    ByControlKind, InputOnAControl,
    ::testing::Values(
        // line edit
        InputCase{"EditTyped", Fields::IDC_NAME, true,
                  [](UserDriver& u, Fields&) { u.TypeInto(Fields::IDC_NAME, QStringLiteral("NIST")); }},
        InputCase{"EditContextMenuDelete", Fields::IDC_NAME, true,
                  [](UserDriver& u, Fields&) {
                      u.Click(Fields::IDC_NAME);
                      u.Key(Qt::Key_A, Qt::ControlModifier);
                      u.ContextMenu(Fields::IDC_NAME, QStringLiteral("Delete"));
                  }},
        InputCase{"EditContextMenuClosed", Fields::IDC_NAME, false,
                  [](UserDriver& u, Fields&) { u.ContextMenu(Fields::IDC_NAME, QString()); }},
        // spin box
        InputCase{"SpinContextMenuStepDown", Fields::IDC_COUNT, true,
                  [](UserDriver& u, Fields&) { u.ContextMenu(Fields::IDC_COUNT, QStringLiteral("Step down")); }},
        InputCase{"SpinContextMenuStepUp", Fields::IDC_STEPS, true,
                  [](UserDriver& u, Fields&) { u.ContextMenu(Fields::IDC_STEPS, QStringLiteral("Step up")); }},
        InputCase{"SpinContextMenuClosed", Fields::IDC_COUNT, false,
                  [](UserDriver& u, Fields&) { u.ContextMenu(Fields::IDC_COUNT, QString()); }},
        InputCase{"SpinArrowRightClickedMenuClosed", Fields::IDC_STEPS, false,
                  [](UserDriver& u, Fields& d) {
                      u.ContextMenuAt(d.steps, UserDriver::ArrowPoint(d.steps, QStyle::SC_SpinBoxUp), QString());
                  }},
        InputCase{"SpinWheelWithTheFocus", Fields::IDC_COUNT, true,
                  [](UserDriver& u, Fields&) {
                      u.TabTo(Fields::IDC_COUNT);
                      u.Wheel(Fields::IDC_COUNT, -1);
                  }},
        InputCase{"SpinWheelWithoutFocus", Fields::IDC_STEPS, true,
                  [](UserDriver& u, Fields&) { u.Wheel(Fields::IDC_STEPS, 1); }},
        InputCase{"SpinWheelInAnInactiveWindow", Fields::IDC_COUNT, true,
                  [](UserDriver& u, Fields&) {
                      u.Deactivate();
                      u.Wheel(Fields::IDC_COUNT, -2);
                  }},
        // date edit
        InputCase{"DateContextMenuStepUp", Fields::IDC_DATE, true,
                  [](UserDriver& u, Fields&) { u.ContextMenu(Fields::IDC_DATE, QStringLiteral("Step up")); }},
        InputCase{"DateWheel", Fields::IDC_DATE, true,
                  [](UserDriver& u, Fields&) { u.Wheel(Fields::IDC_DATE, 1); }},
        InputCase{"CalendarDayChosen", Fields::IDC_DAY, true,
                  [](UserDriver& u, Fields& d) {
                      OpenCalendar(u, d.day);
                      u.Key(Qt::Key_Right);
                      u.Enter();
                  }},
        InputCase{"CalendarClosedWithEscape", Fields::IDC_DAY, false,
                  [](UserDriver& u, Fields& d) {
                      OpenCalendar(u, d.day);
                      u.Escape();
                  }},
        // combo box
        InputCase{"ComboWheel", Fields::IDC_MODE, true,
                  [](UserDriver& u, Fields&) { u.Wheel(Fields::IDC_MODE, -1); }},
        InputCase{"ComboListClosedWithEscape", Fields::IDC_MODE, false,
                  [](UserDriver& u, Fields&) {
                      u.Click(Fields::IDC_MODE);
                      u.Key(Qt::Key_Down);
                      u.Escape();
                  }},
        // check box, radio button, group box
        InputCase{"CheckBoxSpace", Fields::IDC_FLAG, true,
                  [](UserDriver& u, Fields&) {
                      u.TabTo(Fields::IDC_FLAG);
                      u.Key(Qt::Key_Space);
                  }},
        InputCase{"RadioClicked", Fields::IDC_WEST, true,
                  [](UserDriver& u, Fields&) { u.Click(Fields::IDC_WEST); },
                  {Fields::IDC_EAST}},
        InputCase{"GroupBoxSpace", Fields::IDC_OPTIONS, true,
                  [](UserDriver& u, Fields&) {
                      u.TabTo(Fields::IDC_OPTIONS);
                      u.Key(Qt::Key_Space);
                  }},
        // slider
        InputCase{"SliderGrooveClicked", Fields::IDC_LEVEL, true,
                  [](UserDriver& u, Fields& d) { u.ClickAt(d.level, QPoint(d.level->width() - 3, d.level->height() / 2)); }},
        InputCase{"SliderWheel", Fields::IDC_LEVEL, true,
                  [](UserDriver& u, Fields&) { u.Wheel(Fields::IDC_LEVEL, 1); }},
        // a list's check boxes
        InputCase{"ListCheckBoxClicked", Fields::IDC_ADAPTERS, true,
                  [](UserDriver& u, Fields&) { u.ClickRowCheckBox(Fields::IDC_ADAPTERS, 0); }},
        InputCase{"ListCheckBoxSpace", Fields::IDC_ADAPTERS, true,
                  [](UserDriver& u, Fields&) {
                      u.ChooseRow(Fields::IDC_ADAPTERS, 1);
                      u.Key(Qt::Key_Space);
                  }},
        InputCase{"ListRowChosen", Fields::IDC_ADAPTERS, false,
                  [](UserDriver& u, Fields&) { u.ChooseRow(Fields::IDC_ADAPTERS, 3); }},
        InputCase{"ListScrolled", Fields::IDC_ADAPTERS, false,
                  [](UserDriver& u, Fields& d) {
                      u.Wheel(Fields::IDC_ADAPTERS, -3);
                      EXPECT_GT(d.adapters->verticalScrollBar()->value(), 0) << "the list did not scroll";
                  }}),
    [](const ::testing::TestParamInfo<InputCase>& param) { return std::string(param.param.name); });

// A window's handler of a click, a choice or an edit, connected when the window was built,
// already sees the act (by mouse and by keys).
TEST(Acts, TheWindowsOwnHandlersSeeTheAct)
{
    Fields dialog;
    std::vector<bool> seen;
    const auto record = [&](int id) { return [&seen, &dialog, id] { seen.push_back(dialog.Acted(id)); }; };
    QObject::connect(dialog.flag, &QCheckBox::clicked, &dialog, record(Fields::IDC_FLAG));
    QObject::connect(dialog.west, &QRadioButton::clicked, &dialog, record(Fields::IDC_WEST));
    QObject::connect(dialog.mode, &QComboBox::activated, &dialog, record(Fields::IDC_MODE));
    QObject::connect(dialog.name, &QLineEdit::textEdited, &dialog, record(Fields::IDC_NAME));
    UserDriver user(dialog);
    user.Click(Fields::IDC_WEST);
    user.TabTo(Fields::IDC_FLAG);
    user.Key(Qt::Key_Space);
    user.ChooseComboRow(Fields::IDC_MODE, 0);
    user.TypeInto(Fields::IDC_NAME, QStringLiteral("G"));
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
}

// A choice made by keys in a list's popup counts, and so does what the window's handler of
// the choice sets in answer: the popup takes Enter before the key itself is delivered.
TEST(Acts, AChoiceByKeysInAListsPopupAndTheWindowsAnswerCount)
{
    Fields dialog;
    QObject::connect(dialog.mode, &QComboBox::activated, &dialog,
                     [&dialog] { dialog.name->setText(QStringLiteral("chosen")); });
    UserDriver user(dialog);
    ASSERT_NE(dialog.name->text(), QStringLiteral("chosen"));
    user.ChooseComboRow(Fields::IDC_MODE, 1);  // in the list it opens, by keys
    uitest::Settle(20);
    ASSERT_EQ(dialog.mode->currentIndex(), 1);
    ASSERT_EQ(dialog.name->text(), QStringLiteral("chosen"));
    EXPECT_TRUE(dialog.Acted(Fields::IDC_MODE));
    EXPECT_TRUE(dialog.Acted(Fields::IDC_NAME)) << "set by the window in answer to the choice";
}

// Moving through the controls, clicking into a text to place the cursor, selecting it and
// the program's own changes are no act.
TEST(Acts, NavigationAndProgramChangesMarkNothing)
{
    Fields dialog;
    UserDriver user(dialog);
    user.Tab(12);
    user.BackTab(5);
    user.Click(Fields::IDC_NAME);
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_End);
    user.Click(dialog.count->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly));
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_Left);
    user.Click(Fields::IDC_MORE);  // a command holds no value
    user.TabTo(Fields::IDC_MORE);
    user.Key(Qt::Key_Space);
    dialog.name->setText(QStringLiteral("other"));
    dialog.flag->setChecked(false);
    dialog.mode->setCurrentIndex(2);
    dialog.count->setValue(3);
    dialog.level->setValue(5);
    dialog.west->setChecked(true);
    for (int id : AllIds())
        EXPECT_FALSE(dialog.Acted(id)) << "control " << id;
    EXPECT_FALSE(uikit::Acted(&dialog)) << "the window tells that nothing was changed";
}

// A window that answers the person's acts: a button that chooses for them, a button that
// opens another window and takes its answer, a button that shows another record.
class Answers : public uikit::Dialog {
public:
    enum { IDC_UTC = 1101, IDC_LOCAL = 1102, IDC_CUSTOM = 1103, IDC_SUMMER = 1104, IDC_CUSTOM_SETTINGS = 1105,
           IDC_HOURS = 1106, IDC_LATER = 1107, IDC_MORE = 1108, IDC_NAME = 1109, IDC_CLOCK = 1110,
           IDC_NEXT = 1111, IDC_REDRAW = 1112 };

    Answers()
    {
        uikit::Form form(this);
        utc = form.Radio(IDC_UTC, QStringLiteral("UTC"));
        local = form.Radio(IDC_LOCAL, QStringLiteral("Local"));
        custom = form.Radio(IDC_CUSTOM, QStringLiteral("Custom"));
        summer = form.Check(IDC_SUMMER, QStringLiteral("Summer time"));
        hours = form.Spin(IDC_HOURS, 0, 23);
        later = form.Edit(IDC_LATER);
        name = form.Edit(IDC_NAME);
        clock = form.Spin(IDC_CLOCK, 0, 59);
        connect(form.Button(IDC_CUSTOM_SETTINGS, QStringLiteral("Custom Settings")), &QPushButton::clicked, this, [this] {
            // Chosen for the person: their act.
            custom->setChecked(true);
            summer->setChecked(false);
            // Shown again from the record, signals held: a fill, no act.
            {
                const uikit::FillingControls filling(this);
                hours->setValue(5);
            }
            // Set once the click is over: no answer to it.
            QTimer::singleShot(0, later, [this] { later->setText(QStringLiteral("later")); });
        });
        connect(form.Button(IDC_MORE, QStringLiteral("More...")), &QPushButton::clicked, this, [this] {
            // A tick of the window's own clock while the other window is open is no act.
            QTimer::singleShot(0, clock, [this] { clock->setValue(30); });
            Child child(this);
            if (uikit::RunModal(child) == uikit::IDOK)
                name->setText(child.edit->text());
        });
        connect(form.Button(IDC_NEXT, QStringLiteral("Next")), &QPushButton::clicked, this, [this] {
            // Another record is shown: what was done to the fields before no longer counts.
            name->setText(QStringLiteral("second"));
            summer->setChecked(!summer->isChecked());
            uikit::ForgetActs(this);
        });
        connect(form.Button(IDC_REDRAW, QStringLiteral("Redraw")), &QPushButton::clicked, this, [this] {
            // Everything cleared and shown again as it was, signals flowing.
            const QString kept = name->text();
            const bool summerOn = summer->isChecked();
            name->clear();
            summer->setChecked(!summerOn);
            name->setText(kept);
            summer->setChecked(summerOn);
        });
        form.OkCancel();
    }

    class Child : public uikit::Dialog {
    public:
        explicit Child(QWidget* parent) : uikit::Dialog(parent)
        {
            uikit::Form form(this);
            edit = form.Edit(1001);
            form.OkCancel();
        }
        QLineEdit* edit;

    protected:
        void OnInitDialog() override { edit->setText(QStringLiteral("from the child")); }
    };

    QRadioButton* utc;
    QRadioButton* local;
    QRadioButton* custom;
    QCheckBox* summer;
    QSpinBox* hours;
    QLineEdit* later;
    QLineEdit* name;
    QSpinBox* clock;

protected:
    void OnInitDialog() override
    {
        utc->setChecked(true);
        summer->setChecked(true);
        hours->setValue(3);
    }
};

// What a window's handler sets in answer to the person's click counts as their act; what
// it refills with its signals held, and what comes after the click, does not.
TEST(Acts, WhatTheWindowChoosesForThePersonCounts)
{
    Answers dialog;
    UserDriver user(dialog);
    user.Click(Answers::IDC_CUSTOM_SETTINGS);
    uitest::Settle(20);
    ASSERT_TRUE(dialog.custom->isChecked());
    EXPECT_TRUE(dialog.Acted(Answers::IDC_CUSTOM));
    EXPECT_TRUE(dialog.Acted(Answers::IDC_UTC)) << "cleared by the choice";
    EXPECT_FALSE(dialog.Acted(Answers::IDC_LOCAL)) << "unchanged";
    EXPECT_TRUE(dialog.Acted(Answers::IDC_SUMMER));
    EXPECT_EQ(dialog.hours->value(), 5);
    EXPECT_FALSE(dialog.Acted(Answers::IDC_HOURS)) << "refilled with its signals held";
    EXPECT_EQ(dialog.later->text(), QStringLiteral("later"));
    EXPECT_FALSE(dialog.Acted(Answers::IDC_LATER)) << "set after the click was handled";
}

// A window opened from a click fills its controls during that click: no act, neither
// there nor in the window it came from. Its answer, taken in by the click's handler, is
// the person's; a timer of the first window while the second is open is not. Run as the
// program runs it (a loop of its own) and as the tests' scripts run it.
class AnotherWindow : public ::testing::TestWithParam<bool> {};

TEST_P(AnotherWindow, ItsFillIsNoActItsAnswerIs)
{
    const bool ownLoop = GetParam();
    Answers dialog;
    UserDriver user(dialog);
    bool childUntouched = false;
    const auto answer = [&childUntouched](UserDriver& child) {
        auto* edit = child.Control<QLineEdit>(1001);
        childUntouched = edit != nullptr && !uikit::Acted(edit) && !uikit::Acted(&child.Window());
        uitest::Settle(20);  // the first window's clock ticks meanwhile
        child.Ok();
    };
    if (ownLoop) {
        uitest::WhenShown drive([&answer](QWidget& shown) {
            UserDriver child(shown);
            answer(child);
        });
        user.Click(Answers::IDC_MORE);
    } else {
        uitest::ModalScript script;
        script.Then(uitest::Driven(answer));
        user.Click(Answers::IDC_MORE);
    }
    uitest::Settle(20);
    EXPECT_TRUE(childUntouched) << "the other window's fill counted as an act";
    EXPECT_EQ(dialog.clock->value(), 30);
    EXPECT_FALSE(dialog.Acted(Answers::IDC_CLOCK)) << "the clock's tick counted as the person's";
    EXPECT_EQ(dialog.name->text(), QStringLiteral("from the child"));
    EXPECT_TRUE(dialog.Acted(Answers::IDC_NAME)) << "the answer taken in by the click";
}

INSTANTIATE_TEST_SUITE_P(Acts, AnotherWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "RunInItsOwnLoop" : "RunByAScript");
                         });

// A window that clears its fields and shows them again as they were, in answer to a click,
// has changed nothing.
TEST(Acts, ShowingTheSameValuesAgainIsNoAct)
{
    Answers dialog;
    UserDriver user(dialog);
    user.Click(Answers::IDC_REDRAW);
    EXPECT_FALSE(dialog.Acted(Answers::IDC_NAME));
    EXPECT_FALSE(dialog.Acted(Answers::IDC_SUMMER));
    EXPECT_FALSE(uikit::Acted(&dialog));
}

// A window that shows another record fills its fields during the person's click and then
// forgets: neither the earlier typing nor the fill counts.
TEST(Acts, FillingAnotherRecordThenForgettingLeavesNothing)
{
    Answers dialog;
    UserDriver user(dialog);
    user.TypeInto(Answers::IDC_NAME, QStringLiteral("first"));
    ASSERT_TRUE(dialog.Acted(Answers::IDC_NAME));
    user.Click(Answers::IDC_NEXT);
    EXPECT_EQ(dialog.name->text(), QStringLiteral("second"));
    EXPECT_FALSE(dialog.Acted(Answers::IDC_NAME));
    EXPECT_FALSE(dialog.Acted(Answers::IDC_SUMMER));
    EXPECT_FALSE(uikit::Acted(&dialog));
}

// Forgetting starts a control over; the act rule then gives the stored value again.
TEST(Acts, ForgottenActsKeepTheStoredValue)
{
    Fields dialog;
    UserDriver user(dialog);
    user.TypeInto(Fields::IDC_NAME, QStringLiteral("GPS"));
    ASSERT_TRUE(dialog.Acted(Fields::IDC_NAME));
    EXPECT_EQ(uikit::KeptUnlessActed(QStringLiteral("GPSX"), dialog.name->text(), dialog.Acted(Fields::IDC_NAME)),
              QStringLiteral("GPS"));
    uikit::ForgetActs(&dialog);
    EXPECT_FALSE(dialog.Acted(Fields::IDC_NAME));
    EXPECT_EQ(uikit::KeptUnlessActed(QStringLiteral("GPSX"), dialog.name->text(), dialog.Acted(Fields::IDC_NAME)),
              QStringLiteral("GPSX"));
}

TEST(Acts, BitsComeFromTheControlsActedOnOnly)
{
    EXPECT_EQ(uikit::KeptBitsUnlessActed<uint8_t>(0b1111'0001, 0b0000'0010, 0b0000'0011), 0b1111'0010);
    EXPECT_EQ(uikit::KeptBitsUnlessActed<uint8_t>(0b1000'0000, 0b0000'0000, 0), 0b1000'0000);
}

}  // namespace
