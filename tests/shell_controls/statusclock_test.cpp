// The status bar's clock pane: a new text repaints only the characters that changed, and
// what is on the screen after many new texts is what a fresh pane shows for the last one.
#include "gui_app.h"
#include "case_name.h"

#include "trawlmark/shell/controls/statusclock.h"

#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <string>

namespace {

// A pane alone in a shown window, with the areas it was asked to paint since the last Clear.
struct ShownClock {
    QWidget window;
    CStatusClock* clock;
    struct PaintRecorder : QObject {
        QRegion painted;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
                ++paints;
            }
            return false;
        }
    } recorder;

    explicit ShownClock(const QString& text, int width = 400)
    {
        window.resize(width + 20, 60);
        clock = new CStatusClock(&window);
        clock->SetText(text);
        clock->setGeometry(10, 10, width, clock->sizeHint().height());
        clock->installEventFilter(&recorder);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.paints > 0; }));
    }
    // Shows `text` and waits for the paint it asks for.
    QRect Painted(const QString& text)
    {
        recorder.painted = QRegion();
        recorder.paints = 0;
        clock->SetText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.paints > 0; })) << text.toStdString();
        return recorder.painted.boundingRect();
    }
    // The pane as the window holds it on the screen now.
    QImage OnScreen() const
    {
        const QRect at = clock->geometry();
        return window.screen()->grabWindow(window.winId(), at.x(), at.y(), at.width(), at.height()).toImage();
    }
};

struct RepaintCase {
    const char* name;
    const char* from;
    const char* to;
    // The characters of `to` whose cells are repainted: [first, end); `toTheEnd`: from
    // `first` to the end of the longer line (the characters after it moved).
    int first;
    int end;
    bool toTheEnd;
};

void PrintTo(const RepaintCase& c, std::ostream* os) { *os << c.name; }

class StatusClockRepaint : public testing::TestWithParam<RepaintCase> {};

TEST_P(StatusClockRepaint, ANewTextRepaintsOnlyTheCellsOfWhatChanged)
{
    const RepaintCase& c = GetParam();
    const QString from = QString::fromLatin1(c.from);
    const QString to = QString::fromLatin1(c.to);
    ShownClock shown(from);
    CStatusClock& clock = *shown.clock;
    // The digits are equally wide in the pane's font (the cases count on it).
    for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9"})
        ASSERT_EQ(clock.TextWidth(QString::fromLatin1(digit)), clock.TextWidth(QStringLiteral("0"))) << digit;

    const QRect painted = shown.Painted(to);
    const int left = clock.TextWidth(to.left(c.first));
    const int right = c.toTheEnd ? std::max(clock.TextWidth(from), clock.TextWidth(to)) : clock.TextWidth(to.left(c.end));
    EXPECT_EQ(painted, QRect(left, 0, right - left, clock.height()));
    EXPECT_EQ(clock.Text(), to);
    EXPECT_EQ(clock.sizeHint().width(), clock.TextWidth(to));
}

// " version 1.0      " is 18 characters: the time starts at 18, the date at 27.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusClockRepaint,
    testing::Values(
        RepaintCase{"NextSecond", " version 1.0      12:00:00 12/17/26", " version 1.0      12:00:01 12/17/26", 25, 26, false},
        RepaintCase{"NextTenSeconds", " version 1.0      12:00:09 12/17/26", " version 1.0      12:00:10 12/17/26", 24, 26,
                    false},
        RepaintCase{"NextHour", " version 1.0      12:59:59 12/17/26", " version 1.0      13:00:00 12/17/26", 19, 26, false},
        RepaintCase{"NextDay", " version 1.0      23:59:59 12/17/26", " version 1.0      00:00:00 12/18/26", 18, 32, false},
        RepaintCase{"LongerDate", " version 1.0      23:59:59 9/30/26", " version 1.0      00:00:00 10/1/26", 18, 34, true},
        RepaintCase{"ShorterDate", " version 1.0      23:59:59 12/31/26", " version 1.0      00:00:00 1/1/27", 18, 34, true}),
    testcases::CaseName<RepaintCase>);

// Many new texts later (new seconds, a new day, a longer and a shorter line, a larger font),
// the pane on the screen is what a fresh pane shows for the last text: no character is
// left from an earlier one, none is missing.
TEST(StatusClock, AfterManyNewTextsItShowsWhatAFreshPaneShows)
{
    ShownClock ticking(QStringLiteral(" version 1.0      23:59:57 12/31/26"));
    QFont larger = ticking.clock->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    ticking.clock->setFont(larger);
    ticking.clock->resize(ticking.clock->width(), ticking.clock->sizeHint().height());
    ticking.Painted(QStringLiteral(" version 1.0      23:59:58 12/31/26"));
    for (const char* text : {" version 1.0      23:59:59 12/31/26", " version 1.0      00:00:00 1/1/27",
                             " version 1.0      00:00:01 1/1/27", " version 1.0      00:00:11 1/1/27"})
        ticking.Painted(QString::fromLatin1(text));
    const QString last = QStringLiteral(" version 1.0      00:00:12 1/1/27");
    ticking.Painted(last);

    ShownClock fresh(QStringLiteral(""));
    fresh.clock->setFont(larger);
    fresh.clock->resize(ticking.clock->size());
    fresh.Painted(last);
    const QImage shown = ticking.OnScreen();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, fresh.OnScreen());
    // And it shows something: the pane is not one colour.
    const QRgb background = shown.pixel(shown.width() - 1, 0);
    bool drawn = false;
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < ticking.clock->TextWidth(last) && !drawn; ++x)
            drawn = shown.pixel(x, y) != background;
    EXPECT_TRUE(drawn);
}

}  // namespace
