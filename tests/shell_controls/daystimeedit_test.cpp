// The date-time edit under the keyboard and the clipboard: typed digits overtype, a digit
// no value in range starts with is refused with a message, Up and Down step without wrapping, Insert and Delete do nothing, and a paste is
// kept only when the text still follows the mask.
#include "gui_app.h"

#include "trawlmark/shell/controls/daystimeedit.h"
#include "uikit_script.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using shellctl::CDaysTimeEdit;
using shellctl::DaysTimeValue;

struct EditFixture {
    CDaysTimeEdit edit;
    // The spy connects to the edit's address, so it must be declared after the edit: members are
    // built in this order and destroyed in reverse.
    QSignalSpy edited{&edit, &CDaysTimeEdit::dateTimeEdited};
    EditFixture()
    {
        edit.SetValue({0, 0, 0, 123, 4, 5, 6, 789});
        // Drops whatever the setup emitted, so that each test counts only the reports of its own
        // steps.
        edited.clear();
        edit.show();
        edit.setFocus();
    }
};

TEST(DaysTimeEdit, TypedDigitsOvertypeOrAreRefusedWithTheRange)
{
    EditFixture f;
    ASSERT_EQ(f.edit.text(), "123 04:05:06.789");
    f.edit.setCursorPosition(0);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        // With 7 in the hundreds place the day would be at least 700, above 366, so the key is
        // refused at the first digit without waiting for the others.
        QTest::keyClick(&f.edit, Qt::Key_7, {}, -1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The day of the year must be in the range of 0-366.");
        EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    }
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789") << "7xx is no day of the year: nothing changes";
    EXPECT_EQ(f.edit.cursorPosition(), 0);
    EXPECT_EQ(f.edited.count(), 0);

    // 3 replaces the 1 and leaves the 23 behind it: 323 is within 366, so the digit is taken, the
    // cursor moves on by one and one report goes out.
    QTest::keyClick(&f.edit, Qt::Key_3);
    EXPECT_EQ(f.edit.text(), "323 04:05:06.789");
    EXPECT_EQ(f.edit.cursorPosition(), 1);
    EXPECT_EQ(f.edited.count(), 1);
    EXPECT_EQ(f.edit.GetValue().dayOfYear, 323);

    QTest::keyClick(&f.edit, Qt::Key_2);
    EXPECT_EQ(f.edit.text(), "323 04:05:06.789");
    EXPECT_EQ(f.edit.cursorPosition(), 2);
    EXPECT_EQ(f.edited.count(), 1) << "the digit shown already reports nothing";

    // The cursor stands on the third digit, position 2. The next place is the blank at 3, which is
    // jumped, so it lands on the hours at 4.
    QTest::keyClick(&f.edit, Qt::Key_A);
    EXPECT_EQ(f.edit.cursorPosition(), 4) << "a letter only moves on, over the blank";
    EXPECT_EQ(f.edit.text(), "323 04:05:06.789");
}

TEST(DaysTimeEdit, ArrowsStepWithoutWrappingAndReport)
{
    EditFixture f;
    // Two fields start at their limits: hour 23 cannot go up and millisecond 0 cannot go down.
    f.edit.SetValue({0, 0, 0, 123, 23, 5, 6, 0});
    f.edited.clear();
    f.edit.setCursorPosition(4);
    QTest::keyClick(&f.edit, Qt::Key_Up);
    EXPECT_EQ(f.edit.text(), "123 23:05:06.000");
    EXPECT_EQ(f.edit.cursorPosition(), 4);
    // Position 15 is the last millisecond digit; the field under the cursor is the one that steps.
    f.edit.setCursorPosition(15);
    QTest::keyClick(&f.edit, Qt::Key_Down);
    EXPECT_EQ(f.edit.text(), "123 23:05:06.000");
    // Both steps met a limit and left the text as it was, yet both are counted, unlike a typed
    // digit that changes nothing.
    EXPECT_EQ(f.edited.count(), 2) << "each step reports";
    QTest::keyClick(&f.edit, Qt::Key_Down);
    f.edit.setCursorPosition(10);
    // Position 10 is in the seconds: 06 becomes 05. The Down before it left the milliseconds at
    // 000 and borrowed nothing from the seconds.
    QTest::keyClick(&f.edit, Qt::Key_Down);
    EXPECT_EQ(f.edit.text(), "123 23:05:05.000");
}

TEST(DaysTimeEdit, InsertDeleteAndBackspaceChangeNothing)
{
    EditFixture f;
    f.edit.setCursorPosition(5);
    QTest::keyClick(&f.edit, Qt::Key_Delete);
    QTest::keyClick(&f.edit, Qt::Key_Insert);
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789");
    // Backspace acts as a move to the left: the cursor goes from 5 to 4 and the digit stays.
    QTest::keyClick(&f.edit, Qt::Key_Backspace);
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789");
    EXPECT_EQ(f.edit.cursorPosition(), 4);
    f.edit.selectAll();
    QTest::keyClick(&f.edit, Qt::Key_Delete);
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789");
    EXPECT_EQ(f.edited.count(), 0);
}

TEST(DaysTimeEdit, PasteThatBreaksTheMaskIsRefused)
{
    EditFixture f;
    QApplication::clipboard()->setText(QStringLiteral("next tuesday"));
    f.edit.selectAll();
    QTest::keyClick(&f.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789");
    EXPECT_EQ(f.edited.count(), 0);

    // A cut shortens the text: refused as well.
    f.edit.setSelection(4, 3);
    // The selection is "04:", so the cut would remove a separator along with the digits.
    QTest::keyClick(&f.edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(f.edit.text(), "123 04:05:06.789");

    // A paste in the mask's form is taken, clamped like typing, and reported.
    QApplication::clipboard()->setText(QStringLiteral("999 99:01:02.003"));
    f.edit.selectAll();
    QTest::keyClick(&f.edit, Qt::Key_V, Qt::ControlModifier);
    // Day 999 becomes 366 and hour 99 becomes 23; the other fields were in range and stay.
    EXPECT_EQ(f.edit.text(), "366 23:01:02.003");
    // Nothing was cleared since the fixture was built, so the count of one also shows that the
    // refused cut reported nothing.
    EXPECT_EQ(f.edited.count(), 1);
    EXPECT_EQ(f.edit.GetValue(), (DaysTimeValue{0, 0, 0, 366, 23, 1, 2, 3}));
}

TEST(DaysTimeEdit, DateMaskOvertypesTheYear)
{
    CDaysTimeEdit edit;
    edit.SetMask("MM / DD / YYYY");
    // Typing replaces characters that are already there, so a text in the new mask's form is set
    // first.
    edit.setText(QString::fromStdString(edit.FormatText(nullptr)));
    edit.show();
    edit.setFocus();
    edit.setCursorPosition(0);
    // Eight keys fill a text of 14 characters, because the cursor jumps each " / ": the digits
    // land on positions 0, 1, 5, 6 and 10 to 13.
    QTest::keyClicks(&edit, "07042026");
    EXPECT_EQ(edit.text(), "07 / 04 / 2026");
    const DaysTimeValue v = edit.GetValue();
    EXPECT_EQ(v.month, 7);
    EXPECT_EQ(v.day, 4);
    EXPECT_EQ(v.year, 2026);
}

}  // namespace
