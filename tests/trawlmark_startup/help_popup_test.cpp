/*
 * Checks the small help window that shows a text from the program's string table: its look and
 * place, how it closes, and that at most one is shown. The tests look at live widgets, so they
 * need a running QApplication. Closing may delete a popup later through the event queue, so the
 * tests deliver the deferred deletions themselves before they judge whether it is gone.
 */
#include "gui_app.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/shell/stringtable.h"
#include "uikit/color.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {

// Finds popups by their object name among the top-level widgets. Hidden ones are not counted,
// since a closed popup can stay in that list until its deletion is delivered.
int VisiblePopups()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("helpPopup"))
            ++n;
    return n;
}

TEST(HelpPopup, ShowsTheProgramStringOnPaleYellowAtThePoint)
{
    QWidget owner;
    owner.show();
    QWidget* popup = ShowHelpPopup(&owner, QPoint(120, 80), IDS_SOCKETS_INIT_FAILED);
    ASSERT_NE(popup, nullptr);
    auto* label = qobject_cast<QLabel*>(popup);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Windows sockets initialization failed."));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(120, 80));
    EXPECT_EQ(popup->palette().color(QPalette::Window), QColor(255, 255, 208));
    EXPECT_EQ(uikit::ToColorRef(popup->palette().color(QPalette::Window)), kHelpPopupBackground);
    EXPECT_TRUE(popup->autoFillBackground());
    EXPECT_EQ(popup->contentsMargins().top(), 0);
    EXPECT_GT(popup->contentsMargins().left(), 0);
    EXPECT_EQ(popup->parentWidget(), &owner);

    // A click closes it.
    QPointer<QWidget> guard(popup);
    // The popup may be deleted by this click, so it is reached afterwards through the QPointer,
    // which turns null on deletion.
    QTest::mouseClick(popup, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

TEST(HelpPopup, UnknownNumberShowsNothing)
{
    QWidget owner;
    // Compared with the count afterwards, so a popup that was already open does not upset the
    // test.
    const int before = VisiblePopups();
    EXPECT_EQ(ShowHelpPopup(&owner, QPoint(0, 0), 999999), nullptr);
    EXPECT_EQ(VisiblePopups(), before);
    QString text = QStringLiteral("kept");
    // A failed lookup must leave the caller's string as it was, not empty it.
    EXPECT_FALSE(LoadProgramString(999999, text));
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST(HelpPopup, ANewPopupReplacesTheOneShown)
{
    QWidget owner;
    owner.show();
    QPointer<QWidget> first = ShowHelpPopup(&owner, QPoint(10, 10), IDS_SOCKETS_INIT_FAILED);
    ASSERT_FALSE(first.isNull());
    QWidget* second = ShowHelpPopup(&owner, QPoint(20, 20), IDS_SOCKETS_INIT_FAILED);
    ASSERT_NE(second, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(VisiblePopups(), 1);
    second->close();
}

}  // namespace
