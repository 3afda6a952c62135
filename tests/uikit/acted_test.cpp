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
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <gtest/gtest.h>

namespace {

using uitest::UserDriver;

class Fields : public uikit::Dialog {
public:
    enum { IDC_NAME = 1001, IDC_FLAG = 1002, IDC_MODE = 1003, IDC_SERVER = 1004, IDC_COUNT = 1005,
           IDC_DATE = 1006, IDC_LEVEL = 1007, IDC_EAST = 1008, IDC_WEST = 1009, IDC_MORE = 1010 };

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
    }
};

std::vector<int> AllIds()
{
    return {Fields::IDC_NAME, Fields::IDC_FLAG, Fields::IDC_MODE, Fields::IDC_SERVER, Fields::IDC_COUNT,
            Fields::IDC_DATE, Fields::IDC_LEVEL, Fields::IDC_EAST, Fields::IDC_WEST};
}

struct ActCase {
    const char* name;
    int id;
    std::function<void(UserDriver&, Fields&)> act;
};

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
