// The input harness itself: what it types, clicks and tabs reaches the controls as a
// person's input does (through validators, focus changes and the dialog's own buttons),
// and a child dialog opened by a click is driven the same way.
#include "gui_app.h"
#include "user_input.h"

#include "uikit/dialog.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using uitest::ModalScript;
using uitest::UserDriver;

// One control of each kind, in tab order, with what their user signals reported.
class Sample : public uikit::Dialog {
public:
    enum { IDC_NUMBER = 1001, IDC_FLAG = 1002, IDC_SERVER = 1003, IDC_MODE = 1004, IDC_COUNT = 1005,
           IDC_ZONES = 1006, IDC_MORE = 1007 };

    // The order of the form calls is the tab order the walking test expects, so a control put in
    // between them has to go into that test's list as well.
    explicit Sample(QWidget* parent = nullptr) : uikit::Dialog(parent)
    {
        uikit::Form form(this);
        number = form.Edit(IDC_NUMBER);
        // With the range 0 to 99 the edit refuses a letter and a third digit as they are typed.
        // The edit is the validator's parent and deletes it.
        number->setValidator(new QIntValidator(0, 99, number));
        flag = form.Check(IDC_FLAG, QStringLiteral("A flag with a long text beside its box"));
        server = form.Combo(IDC_SERVER);
        server->setEditable(true);
        server->addItems({QStringLiteral("pool.example"), QStringLiteral("time.example")});
        mode = form.Combo(IDC_MODE);
        mode->addItems({QStringLiteral("off"), QStringLiteral("query"), QStringLiteral("broadcast")});
        count = form.Spin(IDC_COUNT, 0, 10);
        zones = form.Add(new QListWidget(this), IDC_ZONES);
        zones->addItems({QStringLiteral("west"), QStringLiteral("middle"), QStringLiteral("east")});
        form.Button(IDC_MORE, QStringLiteral("More..."));
        form.OkCancel();
        // Qt emits activated when the user picks an entry, not when code sets the index, so this
        // list shows that a choice was made the way a person makes it.
        connect(mode, &QComboBox::activated, this, [this](int row) { activatedRows.push_back(row); });
        // currentRowChanged comes from any change of the current row, whether by focus, key, click
        // or code, so it also records rows nobody picked.
        connect(zones, &QListWidget::currentRowChanged, this, [this](int row) { currentRows.push_back(row); });
    }

    QLineEdit* number;
    QCheckBox* flag;
    QComboBox* server;
    QComboBox* mode;
    QSpinBox* count;
    QListWidget* zones;
    std::vector<int> activatedRows;
    std::vector<int> currentRows;
    int okCount = 0;

protected:
    // Returning true lets the dialog close as accepted; the count tells a close that came through
    // here from one that went round it.
    bool OnOK() override
    {
        ++okCount;
        return true;
    }
};

TEST(UserInput, ShowsTheDialogActiveWithTheFocusOnItsFirstControl)
{
    Sample d;
    UserDriver user(d);
    EXPECT_TRUE(d.isActiveWindow());
    EXPECT_TRUE(d.isModal()) << "shown as a modal run shows it";
    EXPECT_EQ(user.Focus(), d.number);
}

TEST(UserInput, TabAndShiftTabWalkTheControlsInOrder)
{
    Sample d;
    UserDriver user(d);
    const std::vector<QWidget*> order = {d.number, d.flag, d.server, d.mode, d.count, d.zones};
    // Starts at 1 because the driver has already put the focus on order[0] when it showed the
    // dialog.
    for (size_t i = 1; i < order.size(); ++i) {
        user.Tab();
        EXPECT_EQ(user.Focus(), order[i]) << "after Tab " << i << ": " << uitest::Describe(user.Focus());
    }
    // Five steps back lead from the list to the number edit, retracing the five Tabs above.
    user.BackTab(static_cast<int>(order.size()) - 1);
    EXPECT_EQ(user.Focus(), d.number);
}

TEST(UserInput, TypedKeysPassTheValidatorAndReplaceTheText)
{
    Sample d;
    UserDriver user(d);
    // A text is there beforehand so that typing shows it is replaced: keys merely appended to 42
    // could not end as 17.
    d.number->setText(QStringLiteral("42"));
    user.TypeInto(Sample::IDC_NUMBER, QStringLiteral("1x7"));
    EXPECT_EQ(d.number->text(), QStringLiteral("17")) << "the validator refuses the letter";
    user.TypeInto(Sample::IDC_NUMBER, QStringLiteral("123"));
    EXPECT_EQ(d.number->text(), QStringLiteral("12")) << "the third digit is out of range";
}

// Puts a field's value back and keeps the focus on it when it is left holding "99", as a
// window does that refuses a value as the person moves on.
class RefusesLeaving : public QObject {
public:
    // The filter must not outlive its field, as it keeps a bare pointer to it. The test declares
    // it after the dialog, so it is destroyed first, and Qt then drops it from the field's
    // filters.
    explicit RefusesLeaving(QLineEdit* field) : m_field(field) { field->installEventFilter(this); }
    int refusals = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && event->type() == QEvent::FocusOut && m_field->text() == QStringLiteral("99")) {
            ++refusals;
            // The new text has to differ from 99, or the next attempt to leave would be refused
            // too and the focus could never move on.
            m_field->setText(QStringLiteral("1"));
            // Taking the focus back while it is still being lost undoes the click that moved it,
            // so keys typed right after that click would land in this field.
            m_field->setFocus();
        }
        // The event is passed on even after a refusal, so the edit still does its own handling of
        // the lost focus.
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_field;
};

// The first click on the server box makes the number edit refuse 99, turn to 1 and take the focus
// back; a further click finds 1 there and gets through. One refusal and the whole text in the
// server box show that no key was typed before the focus had really moved.
TEST(UserInput, TypingAfterAFieldThatKeptTheFocusClicksAgain)
{
    Sample d;
    UserDriver user(d);
    RefusesLeaving refuse(d.number);
    user.TypeInto(Sample::IDC_NUMBER, QStringLiteral("99"));
    user.TypeInto(Sample::IDC_SERVER, QStringLiteral("ntp.hall.example"));
    EXPECT_EQ(refuse.refusals, 1);
    EXPECT_EQ(d.number->text(), QStringLiteral("1"));
    EXPECT_EQ(d.server->currentText(), QStringLiteral("ntp.hall.example"));
}

TEST(UserInput, TextTypedIntoAnEditableComboBoxSurvivesTab)
{
    Sample d;
    UserDriver user(d);
    // The text is none of the box's entries, so it can't have come from the list, and leaving the
    // box must not swap it for one.
    user.TypeInto(Sample::IDC_SERVER, QStringLiteral("ntp.hall.example"));
    EXPECT_TRUE(UserDriver::HoldsFocus(d.server));
    user.Tab();
    EXPECT_EQ(user.Focus(), d.mode);
    EXPECT_EQ(d.server->currentText(), QStringLiteral("ntp.hall.example"));
}

TEST(UserInput, ClicksToggleBoxesStepSpinsAndPickEntries)
{
    Sample d;
    UserDriver user(d);
    user.Click(Sample::IDC_FLAG);
    EXPECT_TRUE(d.flag->isChecked()) << "the click lands on the box, not past its text";
    user.Click(Sample::IDC_FLAG);
    EXPECT_FALSE(d.flag->isChecked());

    // The spin box starts at 0, so three steps up and one down give 2, well inside 0 to 10 where
    // no limit hides a miscounted step.
    user.SpinUp(Sample::IDC_COUNT, 3);
    user.SpinDown(Sample::IDC_COUNT);
    EXPECT_EQ(d.count->value(), 2);

    user.ChooseComboText(Sample::IDC_MODE, QStringLiteral("broadcast"));
    EXPECT_EQ(d.mode->currentIndex(), 2);
    // Exactly one activation, for row 2: passing over "query" on the way must not count as a
    // choice.
    EXPECT_EQ(d.activatedRows, std::vector<int>{2});
    user.ChooseComboRow(Sample::IDC_SERVER, 1);
    EXPECT_EQ(d.server->currentText(), QStringLiteral("time.example"));
}

// Tabbing into a list makes its first row current before the user picks anything: a dialog
// that reacts to the current row must tell the two apart. The harness shows both.
TEST(UserInput, ChoosingARowTabsToTheListAndMovesByKey)
{
    Sample d;
    UserDriver user(d);
    // No row may be current yet, otherwise the focus would have nothing to change and the 0
    // expected below would not be recorded.
    ASSERT_EQ(d.zones->currentRow(), -1);
    user.ChooseRow(Sample::IDC_ZONES, 2);
    EXPECT_EQ(d.zones->currentRow(), 2);
    ASSERT_FALSE(d.currentRows.empty());
    EXPECT_EQ(d.currentRows.front(), 0) << "the focus made the first row current";
    user.ClickRow(Sample::IDC_ZONES, 1);
    EXPECT_EQ(d.zones->currentRow(), 1);
}

TEST(UserInput, OkCancelAndEscapeCloseThroughTheDialog)
{
    struct Case {
        const char* name;
        std::function<void(UserDriver&)> close;
        int result;
        int okCount;
    };
    const Case cases[] = {
        {"OK", [](UserDriver& u) { u.Ok(); }, QDialog::Accepted, 1},
        {"Enter in an edit", [](UserDriver& u) { u.TypeInto(Sample::IDC_NUMBER, QStringLiteral("5")); u.Enter(); },
         QDialog::Accepted, 1},
        {"Cancel", [](UserDriver& u) { u.Cancel(); }, QDialog::Rejected, 0},
        {"Escape", [](UserDriver& u) { u.Escape(); }, QDialog::Rejected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since the one before is closed and its count may already be
        // 1.
        Sample d;
        UserDriver user(d);
        c.close(user);
        EXPECT_FALSE(d.isVisible());
        // The dialog is closed but not destroyed, so its result can still be read.
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d.okCount, c.okCount);
    }
}

TEST(UserInput, AChildDialogOpenedByAClickIsDrivenAndBlocksItsOwner)
{
    Sample owner;
    QString typed;
    int childResult = 0;
    QObject::connect(uikit::FindControl<QPushButton>(&owner, Sample::IDC_MORE), &QPushButton::clicked, &owner, [&] {
        Sample child(&owner);
        // RunModal returns once the child has closed. The child lives on this handler's stack, so
        // its text is copied out before the handler ends.
        childResult = uikit::RunModal(child);
        typed = child.number->text();
    });
    UserDriver user(owner);
    ModalScript script;
    // The steps are queued before the click because the click does not return until the child is
    // closed. They are used in order, one per dialog: the first click's child gets 31 and OK, the
    // second's gets Escape.
    script.Then(uitest::Driven([&](UserDriver& child) {
        EXPECT_TRUE(child.Window().isActiveWindow());
        EXPECT_TRUE(QApplication::activeModalWidget() == &child.Window());
        child.TypeInto(Sample::IDC_NUMBER, QStringLiteral("31"));
        child.Ok();
    }));
    script.Then(uitest::Driven([](UserDriver& child) { child.Escape(); }));
    user.Click(Sample::IDC_MORE);
    EXPECT_EQ(childResult, uikit::IDOK);
    EXPECT_EQ(typed, QStringLiteral("31"));
    EXPECT_TRUE(owner.isActiveWindow()) << "the owner is active again once the child closed";
    user.Click(Sample::IDC_MORE);
    EXPECT_EQ(childResult, uikit::IDCANCEL);
    EXPECT_EQ(script.DialogsRun(), 2);
}

// A child that shows a passing window while it opens (a progress window that asks not to be
// activated, which a test platform activates all the same) and hides it again: once the
// child closes, its owner is active once more and takes the person's keys.
TEST(UserInput, AChildThatShowedAPassingWindowGivesTheFocusBackToItsOwner)
{
    Sample owner;
    QObject::connect(uikit::FindControl<QPushButton>(&owner, Sample::IDC_MORE), &QPushButton::clicked, &owner, [&] {
        Sample child(&owner);
        {
            // Declared after its parent and in a block of its own, the window is destroyed before
            // the child runs and never deleted twice.
            QWidget passing(&child, Qt::Tool);
            passing.setAttribute(Qt::WA_ShowWithoutActivating);
            passing.show();
            // Lets the window really be shown, and activated where the platform does so, before it
            // is hidden; hiding it at once could skip the very change of activation this test
            // needs.
            uitest::Settle();
            passing.hide();
            uitest::Settle();
        }
        uikit::RunModal(child);
    });
    UserDriver user(owner);
    ModalScript script;
    script.Then(uitest::Driven([](UserDriver& child) { child.Ok(); }));
    user.Click(Sample::IDC_MORE);
    EXPECT_EQ(script.DialogsRun(), 1);
    EXPECT_TRUE(owner.isActiveWindow()) << "the owner is active again once the child closed";
    // Being active is not enough: typing shows that the keys reach the owner's own control again.
    user.TypeInto(Sample::IDC_NUMBER, QStringLiteral("42"));
    EXPECT_EQ(owner.number->text(), QStringLiteral("42"));
}

}  // namespace
