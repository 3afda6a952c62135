// The tab control with real pages (hooks, removal, ownership, Enter/Escape) and the clock
// rendered into images.
#include "gui_app.h"
#include "case_name.h"

#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every hook call as "name index id".
class RecordingTabs : public CTabCtrlZmk {
public:
    using CTabCtrlZmk::CTabCtrlZmk;
    // Entries stay in call order, so comparing the whole vector catches a missing, extra or
    // swapped hook call alike.
    std::vector<std::string> calls;

protected:
    void OnPageActivate(int index, int id) override { Log("activate", index, id); }
    void OnPageDeactivate(int index, int id) override { Log("deactivate", index, id); }
    void OnPageDestroy(int index, int id) override { Log("destroy", index, id); }

private:
    void Log(const char* what, int index, int id)
    {
        calls.push_back(std::string(what) + " " + std::to_string(index) + " " + std::to_string(id));
    }
};

// Members are destroyed in reverse order: the pages go first and detach themselves from their Qt
// parent, then host deletes the control it owns. Declaring pages before host would let host delete
// child pages that the unique_ptrs still hold.
struct Tabs {
    QWidget host;
    RecordingTabs* tabs;
    std::vector<std::unique_ptr<CTabPageZmk>> pages;  // the caller owns its pages (flag 0)

    explicit Tabs(int count)
    {
        host.resize(400, 300);
        tabs = new RecordingTabs(&host);
        tabs->setGeometry(0, 0, 400, 300);
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<CTabPageZmk>(&host));
            // This edit is the page's first child, which the focus test expects as the remembered
            // window of a page not visited yet.
            new QLineEdit(pages.back().get());
            // The id is 10 + i so that it differs from the index; a log entry such as "activate 1
            // 11" would expose swapped arguments.
            const int index = tabs->AddPage(QStringLiteral("Page %1").arg(i), 10 + i, {pages.back().get(), false});
            EXPECT_EQ(index, i);
            // AddPage leaves the later pages as they are, so they are hidden here; otherwise
            // several pages would be visible at once.
            if (i > 0)
                pages.back()->hide();
        }
        host.show();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    QWidget* Page(int i) const { return pages[static_cast<size_t>(i)].get(); }
};

TEST(TabCtrlZmk, FirstPageShowsAndLaterPagesAreLeftAsTheyAre)
{
    QWidget host;
    host.resize(400, 300);
    CTabCtrlZmk tabs(&host);
    tabs.setGeometry(0, 0, 400, 300);
    host.show();
    // Stack pages need the ownership flag false: a control that owned them would delete objects
    // that were never allocated with new.
    CTabPageZmk first(&host), second(&host);
    // The two pages start in opposite states, so the checks below tell a page that AddPage showed
    // from one it left alone.
    first.hide();
    second.show();
    EXPECT_EQ(tabs.AddPage("A", 0, {&first, false}), 0);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(tabs.AddPage("B", 1, {&second, false}), 1);
    // isVisibleTo looks at the hide flags up to the control rather than at what is on screen.
    EXPECT_TRUE(second.isVisibleTo(&tabs));  // not hidden by the control
    // A null page is refused with -1 and takes no index, so the count stays at 2.
    EXPECT_EQ(tabs.AddPage("C", 2, {nullptr, false}), -1);
    EXPECT_EQ(tabs.GetItemCount(), 2);
    // The page sits inside the client area below the tabs.
    const int extent = tabs.TabBar()->tabRect(0).height();
    EXPECT_EQ(first.geometry(), shellctl::TabPageRect(shellctl::TabSide::Top, 1, extent, 400, 300));
    EXPECT_EQ(tabs.RemovePage(1), true);
    // After the first removal only index 0 is left, so index 1 is now out of range.
    EXPECT_EQ(tabs.RemovePage(1), false);
    EXPECT_EQ(tabs.RemovePage(0), true);
}

TEST(TabCtrlZmk, BottomTabsPlaceThePageAtTheTop)
{
    QWidget host;
    host.resize(400, 300);
    CTabCtrlZmk tabs(&host, shellctl::TabSide::Bottom);
    tabs.setGeometry(0, 0, 400, 300);
    auto page = std::make_unique<CTabPageZmk>(&host);
    tabs.AddPage("A", 0, {page.get(), false});
    host.show();
    const int extent = tabs.TabBar()->tabRect(0).height();
    // There is a margin of 4 on each side: the width is 400 - 8 = 392, and with tabs 20 high, for
    // example, the page height would be 300 - 20 - 8 = 272.
    EXPECT_EQ(page->geometry(), QRect(4, 4, 392, 300 - extent - 8));
    EXPECT_GE(tabs.TabBar()->geometry().top(), 300 - extent);
}

// Indexes before and after a removal differ. With 3 pages, 2 selected and 0 removed, the selection
// slides to index 1 while the page shown is still the one that was at 2.
struct RemoveCase {
    const char* name;
    int count;
    int selected;
    int removed;
    int selectedAfter;      // index after removal
    int visiblePageBefore;  // index, before removal, of the page shown afterwards (-1 none)
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class TabRemoval : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(TabRemoval, HandsTheSelectionToTheRightNeighbourElseTheLeft)
{
    const RemoveCase& c = GetParam();
    Tabs t(c.count);
    t.tabs->ActivatePage(c.selected);
    // Empties the log so that the comparison below sees only what RemovePage itself causes.
    t.tabs->calls.clear();
    ASSERT_TRUE(t.tabs->RemovePage(c.removed));
    EXPECT_EQ(t.tabs->GetCurSel(), c.selectedAfter);
    // The single entry carries the index from before the removal. Passing the selection to a
    // neighbour is not reported through the activate and deactivate hooks.
    EXPECT_EQ(t.tabs->calls, std::vector<std::string>{"destroy " + std::to_string(c.removed) + " " +
                                                      std::to_string(10 + c.removed)});
    if (c.visiblePageBefore >= 0) {
        EXPECT_TRUE(t.Page(c.visiblePageBefore)->isVisible());
    }
    // The removed page left the control but the caller still owns it: deleting it is harmless.
    EXPECT_FALSE(t.Page(c.removed)->isVisible());
    // With no parent left, neither the control nor the host will delete the page, so the
    // unique_ptr is its only owner.
    EXPECT_EQ(t.Page(c.removed)->parent(), nullptr);
    t.pages[static_cast<size_t>(c.removed)].reset();
}

// In the middle case page 1 is removed and page 2 slides into its place, hence selectedAfter 1 but
// visiblePageBefore 2. The last case has no neighbour to select, so both values are -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TabRemoval,
    ::testing::Values(RemoveCase{"SelectedLastOfThreeGoesLeft", 3, 2, 2, 1, 1},
                      RemoveCase{"SelectedFirstGoesRight", 3, 0, 0, 0, 1},
                      RemoveCase{"SelectedMiddleGoesRight", 3, 1, 1, 1, 2},
                      RemoveCase{"UnselectedKeepsTheSelectedPage", 3, 2, 0, 1, 2},
                      RemoveCase{"OnlyTabActivatesNothing", 1, 0, 0, -1, -1}),
    testcases::CaseName<RemoveCase>);

TEST(TabCtrlZmk, MouseSwitchCallsDeactivateThenActivateButActivatePageNeither)
{
    Tabs t(3);
    QTabBar* bar = t.tabs->TabBar();
    // Page 0 is current after setup, so a click on tab 1 is a real change of page and not a click
    // on the current tab.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(t.tabs->GetCurSel(), 1);
    EXPECT_EQ(t.tabs->calls, (std::vector<std::string>{"deactivate 0 10", "activate 1 11"}));
    EXPECT_FALSE(t.Page(0)->isVisible());
    EXPECT_TRUE(t.Page(1)->isVisible());

    t.tabs->calls.clear();
    EXPECT_TRUE(t.tabs->ActivatePage(2));
    // Activating the page that is already current still counts as success, whereas index 3, one
    // past the last page, is refused and page 2 stays shown.
    EXPECT_TRUE(t.tabs->ActivatePage(2));
    EXPECT_FALSE(t.tabs->ActivatePage(3));
    EXPECT_TRUE(t.tabs->calls.empty());
    EXPECT_TRUE(t.Page(2)->isVisible());
    EXPECT_FALSE(t.Page(1)->isVisible());
}

TEST(TabCtrlZmk, PageGetsItsFocusWindowBackWhenItReturns)
{
    Tabs t(2);
    // A second edit is used because the first child is also the fallback; focus coming back to
    // that one would not prove that anything was remembered. It needs its own show() since its
    // parent is already visible.
    QLineEdit* second = new QLineEdit(t.Page(0));
    second->show();
    t.host.activateWindow();
    second->setFocus();
    // Window activation and focus changes arrive as events, so they have to be delivered before
    // focusWidget() is read.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), second);
    ASSERT_TRUE(t.tabs->ActivatePage(1));
    EXPECT_EQ(t.tabs->GetFocusWindow(0), second);
    // The other page's remembered window is its first child.
    EXPECT_EQ(t.tabs->GetFocusWindow(1), t.Page(1)->findChild<QLineEdit*>());
    ASSERT_TRUE(t.tabs->ActivatePage(0));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST(TabCtrlZmk, EnterAndEscapeInsideAPageCloseNothing)
{
    Tabs t(1);
    QPushButton* button = new QPushButton("Go", t.Page(0));
    // In a QDialog, Enter presses the default button and Escape rejects the dialog. The page must
    // stay open under both keys.
    button->setDefault(true);
    button->show();
    QLineEdit* edit = t.Page(0)->findChild<QLineEdit*>();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(t.Page(0)->isVisible());
    EXPECT_EQ(t.tabs->GetItemCount(), 1);
}

TEST(TabCtrlZmk, OwnedPagesGoWithTheControlCallerPagesSurvive)
{
    QPointer<CTabPageZmk> owned;
    auto kept = std::make_unique<CTabPageZmk>();
    {
        CTabCtrlZmk tabs;
        tabs.resize(300, 200);
        // The QPointer turns null when the page is deleted, so the check after the block never
        // touches a dead object.
        owned = new CTabPageZmk();
        tabs.AddPage("Owned", 0, {owned.data(), true});
        tabs.AddPage("Kept", 1, {kept.get(), false});
    }
    EXPECT_TRUE(owned.isNull());
    // Had the page still been a child, Qt would have deleted it along with the control and the
    // unique_ptr would delete it a second time.
    EXPECT_EQ(kept->parent(), nullptr);
}

// ---- the clock ----

QImage Render(CClockCtrl& clock)
{
    // A new QImage is uninitialised, but render() paints the widget's background too. The format
    // has no alpha, so its pixels compare equal to opaque colours.
    QImage image(clock.size(), QImage::Format_RGB32);
    clock.render(&image);
    return image;
}

// A window laid out around the control makes room for its largest page, also for one
// whose contents grew while it was hidden, on whatever side the tabs stand.
class TabRoom : public ::testing::TestWithParam<shellctl::TabSide> {};

TEST_P(TabRoom, WindowGrowsForTheLargestPageEvenWhileItIsHidden)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* tabs = new CTabCtrlZmk(&host, GetParam());
    layout->addWidget(tabs);
    // The pages are declared after host and so are destroyed before it, which takes them out of
    // the widget tree before host deletes its children.
    CTabPageZmk small(&host), large(&host);
    new QLabel(QStringLiteral("short"), &small);
    (new QVBoxLayout(&small))->addWidget(small.findChild<QLabel*>());
    auto* grows = new QLabel(QStringLiteral("one line"), &large);
    (new QVBoxLayout(&large))->addWidget(grows);
    tabs->AddPage("Small", 0, {&small, false});
    tabs->AddPage("Large", 1, {&large, false});
    // The large page is hidden before the window first opens, so its later growth can reach the
    // layout only through the control.
    large.hide();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QSize before = host.size();

    grows->setText(QStringLiteral("a line much longer than the window was when it opened\n").repeated(12));
    // Size changes travel as posted layout events, from the label's page through the control to
    // the host's own layout, before the window gets its new size.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(host.width(), before.width());
    EXPECT_GT(host.height(), before.height());
    ASSERT_TRUE(tabs->ActivatePage(1));
    QCoreApplication::processEvents();
    EXPECT_GE(large.width(), large.minimumSizeHint().width());
    EXPECT_GE(large.height(), large.minimumSizeHint().height());
    EXPECT_TRUE(tabs->rect().contains(large.geometry()));
    EXPECT_FALSE(large.geometry().intersects(tabs->TabBar()->geometry()));

    // Without the large page the control asks for the small one's room only.
    const QSize withLarge = tabs->minimumSizeHint();
    ASSERT_TRUE(tabs->RemovePage(1));
    EXPECT_LT(tabs->minimumSizeHint().height(), withLarge.height());
}

std::string SideName(const ::testing::TestParamInfo<shellctl::TabSide>& side)
{
    // Indexed by the numeric value of the enum, so the order must follow the order of TabSide's
    // values.
    const char* const names[] = {"Top", "Bottom", "Left", "Right"};
    return names[static_cast<int>(side.param)];
}

INSTANTIATE_TEST_SUITE_P(Sides, TabRoom,
                         ::testing::Values(shellctl::TabSide::Top, shellctl::TabSide::Bottom, shellctl::TabSide::Left,
                                           shellctl::TabSide::Right),
                         SideName);

TEST(ClockCtrl, HandsArePaintedWhereTheGeometryPutsThem)
{
    // The second argument false leaves the timer off, so the time changes only through SetTime.
    CClockCtrl clock(nullptr, false);
    clock.resize(200, 200);
    clock.background = Qt::white;
    clock.handColour = Qt::red;
    clock.showTicks = false;
    clock.showSecondHand = false;
    clock.SetTime(3, 0, 0);
    const QImage image = Render(clock);
    const shellctl::ClockGeometry g = shellctl::ClockGeometryOf(200, 200);
    // Minute hand to the top, hour hand to the right; half-way along each lies hand fill.
    const QPoint minuteMid = shellctl::DialPoint(g, 0, 0.35);
    const QPoint hourMid = shellctl::DialPoint(g, 15, 0.25);
    EXPECT_EQ(QColor(image.pixel(minuteMid)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(hourMid)), QColor(Qt::red));
    // Nothing toward 6 or 9.
    EXPECT_EQ(QColor(image.pixel(shellctl::DialPoint(g, 30, 0.35))), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(shellctl::DialPoint(g, 45, 0.35))), QColor(Qt::white));

    // The second hand is a dark line to its position; moving it leaves no trace behind.
    clock.showSecondHand = true;
    // Second 40 points well away from the hands at 0 and 15, so a dark pixel there can only come
    // from the second hand.
    clock.SetTime(3, 0, 40);
    QImage withSecond = Render(clock);
    EXPECT_EQ(QColor(withSecond.pixel(shellctl::DialPoint(g, 40, 0.6))), QColor(Qt::black));
    clock.SetTime(3, 0, 41);
    withSecond = Render(clock);
    EXPECT_EQ(QColor(withSecond.pixel(shellctl::DialPoint(g, 40, 0.6))), QColor(Qt::white));
}

TEST(ClockCtrl, MajorTicksAreFilledAtTheDial)
{
    CClockCtrl clock(nullptr, false);
    clock.resize(200, 200);
    clock.background = Qt::white;
    clock.tickColour = Qt::blue;
    // With the hands off, nothing but a tick can colour the sampled points.
    clock.showHourHand = clock.showMinuteHand = clock.showSecondHand = false;
    clock.raisedMajorTicks = false;
    clock.resize(400, 400);  // tick size 10: rectangles 12 wide
    const QImage image = Render(clock);
    const shellctl::ClockGeometry g = shellctl::ClockGeometryOf(400, 400);
    // hour * 5 turns an hour into a dial position, so hour 3 is sampled at 15 and hour 11 at 55.
    for (int hour = 0; hour < 12; ++hour)
        EXPECT_EQ(QColor(image.pixel(shellctl::DialPoint(g, hour * 5, shellctl::kTickFraction))), QColor(Qt::blue))
            << "hour " << hour;
}

TEST(ClockCtrl, RunTwiceStartsOneTimerAndStopStopsIt)
{
    CClockCtrl clock(nullptr, false);
    EXPECT_FALSE(clock.IsTimerRunning());
    const int first = clock.Run(true);
    EXPECT_NE(first, 0);
    // Getting the same timer id back shows that the second call kept the running timer instead of
    // starting another.
    EXPECT_EQ(clock.Run(true), first);
    EXPECT_TRUE(clock.IsTimerRunning());
    EXPECT_EQ(clock.Run(false), 0);
    EXPECT_FALSE(clock.IsTimerRunning());
    // Built with default arguments, the clock runs from the start, unlike the one above.
    CClockCtrl runningClock;
    EXPECT_TRUE(runningClock.IsTimerRunning());
}

}  // namespace
