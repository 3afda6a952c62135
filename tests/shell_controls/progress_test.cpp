/*
 * Drives real progress windows over a shown main window and dialog, checking title, bar, geometry
 * and which windows are enabled. Where a test needs an opener, it is built before the
 * CProgressWnd, so the progress window goes first and the window it disabled still exists to be
 * enabled again. Position changes go in through the CProgressWnd methods and are read back both
 * from their return values and from the widgets, found by control id. The modal tests then follow
 * one rule: what GoModal disabled is enabled again once, and nothing else is touched.
 */
#include "gui_app.h"
#include "not_cut.h"

#include "trawlmark/shell/controls/progresswnd.h"
#include "uikit/controlid.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QAbstractButton>
#include <QTest>
#include <memory>

namespace {

// A main window with a dialog over it, the dialog being the progress window's opener.
struct Opener {
    QWidget main;
    // Owned by main through Qt's parent link, so it is deleted with main and must not be deleted
    // here.
    QDialog* dialog;
    Opener()
    {
        main.resize(600, 400);
        main.show();
        dialog = new QDialog(&main);
        dialog->resize(300, 200);
        dialog->show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
};

// Needs a progress object that has a window. The bar is looked up on each call, so no pointer is
// kept past DestroyWindow.
QProgressBar* Bar(const CProgressWnd& progress)
{
    return uikit::FindControl<QProgressBar>(progress.GetWindow(), CProgressWnd::IDC_PROGRESS);
}

TEST(ProgressWnd, StepsThroughTheCallersRange)
{
    Opener opener;
    CProgressWnd progress(opener.dialog, "Fetching updated status for eligible devices...");
    ASSERT_NE(progress.GetWindow(), nullptr);
    EXPECT_TRUE(progress.GetWindow()->isVisible());
    EXPECT_EQ(progress.GetWindow()->windowTitle(), "Fetching updated status for eligible devices...");
    EXPECT_TRUE(progress.GetWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    progress.SetRange(0, 50);
    EXPECT_EQ(progress.SetStep(1), 10);
    QProgressBar* bar = Bar(progress);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 50);

    for (int i = 0; i < 25; ++i) EXPECT_EQ(progress.StepIt(), i);  // the bar's previous position
    EXPECT_EQ(bar->value(), 25);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), "Fetching updated status for eligible devices... [50%]");

    // From 25 the two steps would reach 45 and then 65; the second is held at 50.
    progress.SetStep(20);
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(bar->value(), 50);  // held at the top
    EXPECT_EQ(progress.GetWindow()->windowTitle(), "Fetching updated status for eligible devices... [100%]");

    // SetPos returns the position it replaces, here 50, and may also move the bar backwards.
    EXPECT_EQ(progress.SetPos(10), 50);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), "Fetching updated status for eligible devices... [20%]");

    // Hidden, a step shows it again.
    progress.Hide();
    EXPECT_FALSE(progress.GetWindow()->isVisible());
    progress.StepIt();
    EXPECT_TRUE(progress.GetWindow()->isVisible());
    // The step of 20 set earlier still applies: 10 + 20.
    EXPECT_EQ(bar->value(), 30);
}

TEST(ProgressWnd, CaptionShowsThePercentageOnlyOnceItMoves)
{
    Opener opener;
    CProgressWnd progress(opener.dialog, "Updating Device Assignments...");
    const QString text = "Updating Device Assignments...";
    // The shown percentage starts at 0, so moving to 0 is no change and the title stays without
    // brackets. No range is set in this test, and position and percentage coincide.
    EXPECT_EQ(progress.SetPos(0), 0);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), text);
    progress.SetPos(50);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), text + " [50%]");
    progress.SetPos(50);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), text + " [50%]");
    progress.SetPos(100);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), text + " [100%]");
}

TEST(ProgressWnd, SetPosWithoutAWindowChangesNothing)
{
    CProgressWnd progress;
    EXPECT_EQ(progress.GetWindow(), nullptr);
    // The 0 returned is not an old position being replaced by 50: GetPos is still 0 afterwards, so
    // nothing is remembered for a window created later.
    EXPECT_EQ(progress.SetPos(50), 0);
    EXPECT_EQ(progress.StepIt(), 0);
    EXPECT_EQ(progress.GetPos(), 0);
}

// Nothing in the window can be pressed: a button there would promise a stop that no opener
// makes. The person cannot close it either; only its opener can.
TEST(ProgressWnd, OffersNoButtonAndCannotBeClosedByThePerson)
{
    Opener opener;
    // Passing true as the third argument must not bring a button back.
    CProgressWnd progress(opener.dialog, "Updating Schedule...", true);
    ASSERT_TRUE(progress.GoModal());
    EXPECT_TRUE(progress.GetWindow()->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_EQ(uikit::FindControl<QWidget>(progress.GetWindow(), 10), nullptr) << "no control where Cancel was";
    EXPECT_TRUE(progress.IsModal());
    EXPECT_FALSE(opener.main.isEnabled());

    // The close request has to be refused by the window itself; if it were accepted, the opener
    // would stay disabled with no progress window to see.
    progress.GetWindow()->close();
    EXPECT_TRUE(progress.GetWindow()->isVisible());
}

TEST(ProgressWnd, GoModalDisablesTheTopLevelWindowUntilDestroyed)
{
    Opener opener;
    {
        // The inner block ends the object's life while the opener still exists, so the lines after
        // it see what the destructor did.
        CProgressWnd progress(opener.dialog, "Saving and verifying changes...");
        ASSERT_TRUE(progress.GoModal());
        // The dialog was passed as opener, yet the window disabled is the top-level one above it.
        EXPECT_EQ(progress.GetDisabledWindow(), &opener.main);
        EXPECT_FALSE(opener.main.isEnabled());
        EXPECT_FALSE(opener.dialog->isEnabled());  // greyed out with its owner
        // Disabling a widget spreads to its children, and the progress window must not be caught
        // by it.
        EXPECT_TRUE(progress.GetWindow()->isEnabled());
    }
    EXPECT_TRUE(opener.main.isEnabled());
    EXPECT_TRUE(opener.dialog->isEnabled());
}

TEST(ProgressWnd, DestroyingReenablesExactlyOnce)
{
    Opener opener;
    // Held by pointer so that the destructor can be run at a chosen moment, well after
    // DestroyWindow.
    auto progress = std::make_unique<CProgressWnd>(opener.dialog, "Updating Clock Assignments...");
    ASSERT_TRUE(progress->GoModal());
    progress->DestroyWindow();
    EXPECT_EQ(progress->GetWindow(), nullptr);
    EXPECT_TRUE(opener.main.isEnabled());
    EXPECT_FALSE(progress->IsModal());

    // Someone else disables the window now; the destructor must not undo that.
    opener.main.setEnabled(false);
    progress.reset();
    EXPECT_FALSE(opener.main.isEnabled());
}

TEST(ProgressWnd, NeverModalReenablesNothing)
{
    Opener opener;
    opener.main.setEnabled(false);
    { CProgressWnd progress(opener.dialog, "Updating..."); }
    // Without GoModal there is nothing to undo. A destructor that always enabled the top-level
    // window would switch main on here.
    EXPECT_FALSE(opener.main.isEnabled());
}

TEST(ProgressWnd, WalkStopsBelowAnAlreadyDisabledWindow)
{
    Opener opener;
    opener.main.setEnabled(false);
    {
        CProgressWnd progress(opener.dialog, "Updating...");
        ASSERT_TRUE(progress.GoModal());
        EXPECT_EQ(progress.GetDisabledWindow(), opener.dialog);
        // The dialog already went grey along with main, so isEnabled() could not show who disabled
        // it. Qt sets this attribute only on a widget that was itself disabled explicitly.
        EXPECT_TRUE(opener.dialog->testAttribute(Qt::WA_ForceDisabled));
        EXPECT_TRUE(progress.GetWindow()->isEnabled());
    }
    EXPECT_FALSE(opener.dialog->testAttribute(Qt::WA_ForceDisabled));  // re-enabled
    EXPECT_FALSE(opener.main.isEnabled());                               // left as it was
    opener.main.setEnabled(true);
    EXPECT_TRUE(opener.dialog->isEnabled());
}

TEST(ProgressWnd, GoModalCreatesAWindowWhenNoneExists)
{
    Opener opener;
    opener.dialog->activateWindow();
    CProgressWnd progress;
    // With no opener and no text given, GoModal has to create the window itself, and it takes a
    // default title.
    ASSERT_TRUE(progress.GoModal());
    ASSERT_NE(progress.GetWindow(), nullptr);
    EXPECT_EQ(progress.GetWindow()->windowTitle(), "Progress");
    EXPECT_TRUE(progress.GetWindow()->isVisible());
}

TEST(ProgressWnd, LaysOutTextBarAndButton)
{
    Opener opener;
    CProgressWnd progress(opener.dialog, "Updating...");
    QWidget* wnd = progress.GetWindow();
    const QFontMetrics metrics(wnd->font());
    // Computed from the window's own font, so the expectations hold whatever font the platform
    // supplies. The width of the old button text still sets the reserved area although no button
    // is there.
    const shellctl::ProgressLayout layout = shellctl::LayoutProgress(
        metrics.height(), metrics.horizontalAdvance(QStringLiteral(" Cancel   ")), metrics.height());
    // ProgressRect holds edges while QRect takes a width and a height.
    auto rect = [](const shellctl::ProgressRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
    EXPECT_EQ(wnd->size(), QSize(layout.clientWidth, layout.clientHeight));
    EXPECT_EQ(uikit::FindControl<QLabel>(wnd, CProgressWnd::IDC_TEXT)->geometry(), rect(layout.text));
    EXPECT_EQ(Bar(progress)->geometry(), rect(layout.bar));
    for (const QWidget* child : wnd->findChildren<QWidget*>())
        EXPECT_FALSE(child->geometry().intersects(rect(layout.reserved))) << "the area right of the bar stays free";
    // The text given by the opener goes to the title bar only; the label starts out empty.
    EXPECT_TRUE(uikit::FindControl<QLabel>(wnd, CProgressWnd::IDC_TEXT)->text().isEmpty());
    uitest::SaveShot(*wnd, "progress_window");
}

// The caption, at its longest, fits on the window's title bar beside the bar's icon and
// buttons (each about as wide as the bar is high), whatever text the opener gives; the
// text row and the bar grow with the window, and the area right of the bar stays at its end.
TEST(ProgressWnd, IsWideEnoughForItsCaptionOnTheTitleBar)
{
    for (const char* text : {"Updating...", "Saving and verifying changes...", "Updating Clock Assignments...",
                             "Downloading the brightness and colour event schedules of the clock..."}) {
        SCOPED_TRACE(text);
        Opener opener;
        CProgressWnd progress(opener.dialog, QString::fromLatin1(text));
        // 100 gives the longest percentage, so a window that fits this caption fits the earlier
        // ones too.
        progress.SetPos(100);
        QWidget* wnd = progress.GetWindow();
        EXPECT_EQ(wnd->windowTitle(), QString::fromLatin1(text) + QStringLiteral(" [100%]"));
        QFont bold = wnd->font();
        bold.setBold(true);
        const QFontMetrics title(bold);
        EXPECT_GE(wnd->width(), title.horizontalAdvance(wnd->windowTitle()) + 3 * title.height())
            << "the caption is cut on the title bar";
        EXPECT_GE(wnd->width(), 320);
        const QRect bar = Bar(progress)->geometry();
        EXPECT_EQ(bar.left(), 10);
        const int reservedWidth = QFontMetrics(wnd->font()).horizontalAdvance(QStringLiteral(" Cancel   ")) + 8;
        // QRect::right() is the last pixel inside, hence the + 1. With a width of 320 and a
        // reserved area of 68 this is 320 - 10 - 68 - 10 = 232.
        EXPECT_EQ(wnd->width() - 10 - reservedWidth - 10, bar.right() + 1) << "the bar ends 10 short of the free area";
    }
}

}  // namespace
