/*
 * Shows a small dialog derived from CResizableDialog and checks that anchored controls, minimum
 * size, size grip and state saving follow the window. The dialog creates its controls at fixed
 * places in its constructor, and OnInitDialog then ties them to shares of any change in size.
 * Resizes are compared with PlaceAnchor applied to the opening rectangles, so placement is always
 * measured from the opening size and not from the previous one. Events are processed after a
 * resize, before geometry is read.
 */
#include "gui_app.h"

#include "trawlmark/shell/controls/resizabledialog.h"

#include <QPushButton>
#include <QSizeGrip>
#include <QTest>
#include <QTreeWidget>

namespace {

// A dialog laid out by geometry, as the main window is: two panes sharing the width, a
// button at the bottom edge and one in the corner.
class PanesDialog : public CResizableDialog {
public:
    // IDC_MISSING is given to no control. It is anchored all the same, to show that an anchor
    // without a control does not disturb the others.
    enum { IDC_LEFT = 1001, IDC_RIGHT = 1002, IDC_BOTTOM = 1003, IDC_CORNER = 1004, IDC_MISSING = 1999 };

    explicit PanesDialog(bool sizable = true)
    {
        Make<QTreeWidget>(IDC_LEFT, QRect(10, 10, 200, 150));
        Make<QTreeWidget>(IDC_RIGHT, QRect(220, 10, 200, 150));
        Make<QPushButton>(IDC_BOTTOM, QRect(10, 170, 80, 24));
        Make<QPushButton>(IDC_CORNER, QRect(340, 170, 80, 24));
        // A fixed size leaves the dialog without a sizing border, which is the case where no grip
        // may appear.
        if (sizable)
            resize(430, 204);
        else
            setFixedSize(430, 204);
    }

    // Counts the calls of OnSaveState, so a test can tell one save from two.
    int saved = 0;

protected:
    void OnInitDialog() override
    {
        CResizableDialog::OnInitDialog();
        // The shares are move x, move y, grow x, grow y in percent. The left pane grows by half
        // the extra width and the right one moves by that same half, so the gap of 10 between them
        // stays; the right pane then grows by the other half.
        AddAnchor(IDC_LEFT, 0, 0, 50, 100);
        AddAnchor(IDC_RIGHT, 50, 0, 50, 100);
        AddAnchor(IDC_BOTTOM, 0, 100, 0, 0);
        AddAnchor(IDC_CORNER, 100, 100, 0, 0);
        AddAnchor(IDC_MISSING, 100, 100, 100, 100);
    }
    void OnSaveState() override { ++saved; }

private:
    template <class W>
    void Make(int id, const QRect& geometry)
    {
        // The dialog is the parent and so deletes the control. The id has to be set, since anchors
        // and Control() find the widget by it.
        auto* w = uikit::SetControlId(new W(this), id);
        w->setGeometry(geometry);
    }
};

shellctl::AnchorRect ToAnchor(const QRect& r)
{
    // The far edges are left + width and top + height, because QRect::right() and bottom() are one
    // less. QRect(10, 10, 200, 150) becomes {10, 10, 210, 160}.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

TEST(ResizableDialog, AnchorsKeepTheirArithmeticThroughResizes)
{
    PanesDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialog.InitialClientSize(), QSize(430, 204));

    struct Anchored {
        int id;
        shellctl::AnchorShares shares;
        QRect opening;
    };
    // Repeats the rectangles from the constructor and the shares from OnInitDialog; a change in
    // either place has to be made here too.
    const Anchored anchored[] = {
        {PanesDialog::IDC_LEFT, shellctl::AnchorShares::FromPercent(0, 0, 50, 100), QRect(10, 10, 200, 150)},
        {PanesDialog::IDC_RIGHT, shellctl::AnchorShares::FromPercent(50, 0, 50, 100), QRect(220, 10, 200, 150)},
        {PanesDialog::IDC_BOTTOM, shellctl::AnchorShares::FromPercent(0, 100, 0, 0), QRect(10, 170, 80, 24)},
        {PanesDialog::IDC_CORNER, shellctl::AnchorShares::FromPercent(100, 100, 0, 0), QRect(340, 170, 80, 24)},
    };

    // Odd changes such as 1, 3 and 103 make the halves truncate, and the opening size comes back
    // after the largest one. If each resize started from the last placement, the lost pixels would
    // add up and show there.
    const QSize sizes[] = {{530, 204}, {533, 207}, {431, 205}, {900, 650}, {430, 204}, {617, 301}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        dialog.resize(size);
        QCoreApplication::processEvents();
        // The deltas below use the requested size, so go no further if the window did not take it.
        ASSERT_EQ(dialog.size(), size);
        const int dx = size.width() - 430;
        const int dy = size.height() - 204;
        for (const Anchored& a : anchored) {
            const QWidget* control = dialog.Control(a.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(ToAnchor(control->geometry()), shellctl::PlaceAnchor(ToAnchor(a.opening), a.shares, dx, dy))
                << "control " << a.id;
        }
        if (size == QSize(530, 204)) {
            // 100 wider: the right pane moves 50 and grows 50; the left one only grows.
            EXPECT_EQ(dialog.Control(PanesDialog::IDC_RIGHT)->geometry(), QRect(270, 10, 250, 150));
            EXPECT_EQ(dialog.Control(PanesDialog::IDC_LEFT)->geometry(), QRect(10, 10, 250, 150));
        }
        if (size == QSize(533, 207)) {
            // 103 at 50 %: 51, truncated.
            EXPECT_EQ(dialog.Control(PanesDialog::IDC_RIGHT)->geometry(), QRect(271, 10, 251, 153));
        }
        if (size == QSize(430, 204)) {
            for (const Anchored& a : anchored) EXPECT_EQ(dialog.Control(a.id)->geometry(), a.opening);
        }
        // The grip stays in the bottom-right corner.
        ASSERT_NE(dialog.Grip(), nullptr);
        EXPECT_EQ(dialog.Grip()->geometry().bottomRight(), dialog.rect().bottomRight());
    }
}

TEST(ResizableDialog, CannotBeMadeSmallerThanItOpened)
{
    PanesDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.minimumSize(), QSize(430, 204));
    // Both sides are held at the minimum, which is the opening size. The change is then zero and
    // the corner button must not move.
    dialog.resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(430, 204));
    EXPECT_EQ(dialog.Control(PanesDialog::IDC_CORNER)->geometry(), QRect(340, 170, 80, 24));
}

TEST(ResizableDialog, GivenMinimumTrackSizeWins)
{
    PanesDialog dialog;
    // Set before the dialog is shown, so the opening size does not become the minimum.
    dialog.SetMinTrackSize(QSize(400, 180));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 180));
    dialog.resize(400, 180);
    QCoreApplication::processEvents();
    // 30 narrower and 24 lower: the corner button follows back, the panes shrink.
    EXPECT_EQ(dialog.Control(PanesDialog::IDC_CORNER)->geometry(), QRect(310, 146, 80, 24));
    // Half of -30 is -15: left 220 - 15 = 205 and width 200 - 15 = 185. The height takes all of
    // -24, from 150 to 126.
    EXPECT_EQ(dialog.Control(PanesDialog::IDC_RIGHT)->geometry(), QRect(205, 10, 185, 126));
}

TEST(ResizableDialog, GripFollowsTheWindowState)
{
    PanesDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The same grip object is checked throughout: it is hidden while maximized and shown again,
    // not deleted and made anew.
    QSizeGrip* grip = dialog.Grip();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->objectName(), CResizableDialog::kGripName);
    EXPECT_TRUE(grip->isVisible());

    dialog.showMaximized();
    // The window system may apply the state some time after the call, so wait for it before
    // looking at the grip.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isMaximized(), 5000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(grip->isVisible());

    dialog.showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isMaximized(), 5000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(grip->isVisible());
}

TEST(ResizableDialog, FixedSizeDialogHasNoGrip)
{
    PanesDialog dialog(false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.HasSizingBorder());
    EXPECT_EQ(dialog.Grip(), nullptr);
    // Searches by type as well, so a grip that Grip() does not report would also be found.
    EXPECT_EQ(dialog.findChild<QSizeGrip*>(), nullptr);

    PanesDialog noGrip;
    noGrip.SetGripWanted(false);
    // The dialog is never shown here, so it is initialised explicitly; otherwise a null grip would
    // prove nothing. The wish for no grip has to be stated before this.
    noGrip.EnsureInit();
    EXPECT_EQ(noGrip.Grip(), nullptr);
}

TEST(ResizableDialog, StateIsSavedBeforeClosing)
{
    {
        // Each block has its own dialog, so its count of saves starts at 0.
        PanesDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.saved, 1);
    }
    {
        // The close box saves, then ends in Cancel, which saves again.
        PanesDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.close();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.saved, 2);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    {
        PanesDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.accept();  // a dialog that does not override OnOK saves nothing here
        EXPECT_EQ(dialog.saved, 0);
    }
}

}  // namespace
