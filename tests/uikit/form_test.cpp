// The form builder's columns: the rows of one vertical layout that a label opens and a
// field (an edit, a spin box, a drop list) follows start their fields at one left edge,
// whatever the labels' lengths, whichever rows are shown.
#include "gui_app.h"
#include "layout_check.h"
#include "user_input.h"

#include "uikit/dialog.h"
#include "uikit/form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

namespace {

// A dialog of two columns: one in the window (an edit, a spin box, a drop list and an
// edit built as a row of its own, a label and an edit), one inside a group.
class Columns : public uikit::Dialog {
public:
    enum { IDC_NAME = 1001, IDC_PORT, IDC_MODE, IDC_GATEWAY, IDC_HOST, IDC_GROUP_A, IDC_GROUP_B };

    Columns()
    {
        uikit::Form form(this);
        form.Field(QStringLiteral("Name:")).Edit(IDC_NAME);
        form.Field(QStringLiteral("Port:")).Spin(IDC_PORT, 1, 65535);
        form.Field(QStringLiteral("Mode:")).Combo(IDC_MODE)->addItems({QStringLiteral("Client"), QStringLiteral("Server")});
        {
            uikit::Form row = form.Row();
            m_gateway = row.Label(QStringLiteral("Default gateway of the first interface:"));
            row.Edit(IDC_GATEWAY);
        }
        form.Check(-1, QStringLiteral("Enabled"));
        {
            uikit::Form row = form.Field(QStringLiteral("Host:"));
            m_host = row.Layout()->itemAt(0)->widget();
            row.Edit(IDC_HOST);
        }
        uikit::Form group = form.Group(QStringLiteral("Second interface"));
        group.Field(QStringLiteral("A:")).Edit(IDC_GROUP_A);
        group.Field(QStringLiteral("Broadcast address:")).Edit(IDC_GROUP_B);
        form.OkCancel();
    }

    QWidget* m_gateway = nullptr;
    QWidget* m_host = nullptr;
};

int LeftOf(Columns& d, int id) { return d.Control<QWidget>(id)->x(); }

TEST(FormColumns, FieldsAfterLabelsOfDifferentLengthsStartAtOneLeftEdge)
{
    Columns d;
    uitest::UserDriver user(d);
    const int left = LeftOf(d, Columns::IDC_NAME);
    for (int id : {Columns::IDC_PORT, Columns::IDC_MODE, Columns::IDC_GATEWAY, Columns::IDC_HOST})
        EXPECT_EQ(LeftOf(d, id), left) << "field " << id;
    // Past the longest label, shown whole.
    EXPECT_GE(left, d.m_gateway->x() + d.m_gateway->sizeHint().width());
    EXPECT_GE(d.m_gateway->width(), d.m_gateway->sizeHint().width());
    // The group is a column of its own.
    EXPECT_EQ(LeftOf(d, Columns::IDC_GROUP_A), LeftOf(d, Columns::IDC_GROUP_B));
    EXPECT_EQ(uitest::MisalignedFields(d), std::vector<std::string>{});
    EXPECT_EQ(uitest::LayoutFaults(d), std::vector<std::string>{});
}

// A row hidden when the window opens leaves the others at the left edge their own labels
// need; shown, it takes its place in the column and the column widens for its label.
TEST(FormColumns, AHiddenRowDoesNotWidenItsColumnAndJoinsItWhenShown)
{
    Columns d;
    d.m_gateway->hide();
    d.Control<QWidget>(Columns::IDC_GATEWAY)->hide();
    uitest::UserDriver user(d);
    const int narrow = LeftOf(d, Columns::IDC_NAME);
    EXPECT_LT(narrow, d.m_gateway->sizeHint().width());
    for (int id : {Columns::IDC_PORT, Columns::IDC_MODE})
        EXPECT_EQ(LeftOf(d, id), narrow) << "field " << id;
    d.m_gateway->show();
    d.Control<QWidget>(Columns::IDC_GATEWAY)->show();
    QTRY_VERIFY(LeftOf(d, Columns::IDC_NAME) > narrow);
    const int wide = LeftOf(d, Columns::IDC_NAME);
    for (int id : {Columns::IDC_PORT, Columns::IDC_MODE, Columns::IDC_GATEWAY})
        EXPECT_EQ(LeftOf(d, id), wide) << "field " << id;
    EXPECT_EQ(uitest::MisalignedFields(d), std::vector<std::string>{});
}

// A label given its text after the form was built, before the window opens (as a dialog
// fills its texts when it starts), still lines up with the others.
TEST(FormColumns, ALabelTextGivenBeforeTheWindowOpensLinesUp)
{
    Columns d;
    static_cast<QLabel*>(d.m_host)->setText(QStringLiteral("Host name of the server the clock follows:"));
    uitest::UserDriver user(d);
    EXPECT_GE(d.m_host->width(), d.m_host->sizeHint().width());
    EXPECT_EQ(uitest::MisalignedFields(d), std::vector<std::string>{});
    EXPECT_EQ(uitest::LayoutFaults(d), std::vector<std::string>{});
}

// Labels the dialog made as wide as each other after the form was built (as a dialog lines
// up its own column): each keeps the width given, and every field starts right after it,
// from the window's first layout on (the size it opens with comes from that one).
TEST(FormColumns, LabelsTheDialogMadeAsWideAsEachOtherKeepTheirFieldsWhereTheyStand)
{
    Columns d;
    std::vector<QWidget*> labels;
    for (QLabel* label : d.findChildren<QLabel*>())
        if (label->parentWidget() == &d)
            labels.push_back(label);
    ASSERT_EQ(labels.size(), 5u);
    uikit::SameWidth(labels);
    const int given = labels.front()->minimumWidth();
    ASSERT_GE(given, d.m_gateway->sizeHint().width());
    const auto expectOneColumn = [&](const char* when) {
        for (QWidget* label : labels)
            EXPECT_EQ(label->width(), given) << when << ": " << static_cast<QLabel*>(label)->text().toStdString();
        const int left = LeftOf(d, Columns::IDC_NAME);
        EXPECT_GE(left, labels.front()->x() + given) << when;
        for (int id : {Columns::IDC_PORT, Columns::IDC_MODE, Columns::IDC_GATEWAY, Columns::IDC_HOST})
            EXPECT_EQ(LeftOf(d, id), left) << when << ": field " << id;
    };
    d.show();  // laid out once, before any event is handled
    expectOneColumn("first layout");
    uitest::UserDriver user(d);
    expectOneColumn("shown");
    EXPECT_EQ(uitest::MisalignedFields(d), std::vector<std::string>{});
}

// A width the dialog gives its labels itself (to line up two columns) is kept.
TEST(FormColumns, AWidthTheDialogGivesItsLabelsIsKept)
{
    Columns d;
    auto* groupLabel = d.Control<QWidget>(Columns::IDC_GROUP_A)->parentWidget()->findChildren<QLabel*>().front();
    uikit::SameWidth({d.m_gateway, groupLabel});
    uitest::UserDriver user(d);
    EXPECT_GE(groupLabel->width(), d.m_gateway->sizeHint().width());
    EXPECT_EQ(uitest::MisalignedFields(d), std::vector<std::string>{});
}

}  // namespace
