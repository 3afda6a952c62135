// Whether what a window shows is shown whole: a button's text as a person reads it, a
// label's lines inside the label, a control given the room it asks for, list headings and
// cells as wide as their texts; and a picture of the window to look at by eye.
//
//   EXPECT_EQ(uitest::ShownText(box), "Enable V1 & V2 Access");
//   EXPECT_TRUE(uitest::ShowsWholeText(label));
//   EXPECT_TRUE(uitest::GetsItsSizeHint(spin));
//   EXPECT_TRUE(uitest::ColumnsShowWholeTexts(list));
//   uitest::SaveShot(dialog, "snmp_control");   // into $QV_SCREENSHOT_DIR, when set
//
// For tests that include gui_app.h.
#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

namespace uitest {

// The text a button shows: "&&" shows as one "&"; any other "&" marks the next letter as
// the shortcut and is not shown.
inline QString ShownText(const QAbstractButton* button)
{
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The widget is at least as large as its size hint: its text, arrows or frame are not
// clipped by a layout that gave it less.
inline ::testing::AssertionResult GetsItsSizeHint(const QWidget* w)
{
    const QSize hint = w->sizeHint();
    if (w->width() >= hint.width() && w->height() >= hint.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << w->metaObject()->className() << " " << w->objectName().toStdString()
                                         << " is " << w->width() << "x" << w->height() << ", asks "
                                         << hint.width() << "x" << hint.height();
}

// Every line of the label's text fits inside the label; a label that wraps is asked whether
// its text, wrapped at its width, does (no word wider than the label, every line in view).
inline ::testing::AssertionResult ShowsWholeText(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
        const QRect need = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, label->text());
        if (need.width() > room.width() || need.height() > room.height())
            return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" wrapped needs "
                                                 << need.width() << "x" << need.height() << " px of "
                                                 << room.width() << "x" << room.height();
        return ::testing::AssertionSuccess();
    }
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    int height = 0;
    for (const QString& line : lines) {
        if (metrics.horizontalAdvance(line) > room.width())
            return ::testing::AssertionFailure() << "\"" << line.toStdString() << "\" needs "
                                                 << metrics.horizontalAdvance(line) << " px of " << room.width();
        height += metrics.lineSpacing();
    }
    if (height - metrics.leading() > room.height())
        return ::testing::AssertionFailure() << lines.size() << " lines need " << height << " px of " << room.height();
    return ::testing::AssertionSuccess();
}

// The width a column's heading needs: its text with the header's margins.
inline int HeadingWidth(const QTableView* list, int column)
{
    const QHeaderView* header = list->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return QFontMetrics(header->font()).horizontalAdvance(list->model()->headerData(column, Qt::Horizontal).toString()) +
           margins;
}

// Every shown column of a list that may scroll is at least as wide as its heading needs.
inline ::testing::AssertionResult HeadingsShowWhole(const QTableView* list)
{
    const QHeaderView* header = list->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c) && header->sectionSize(c) < HeadingWidth(list, c))
            return ::testing::AssertionFailure()
                   << "column " << c << " \"" << list->model()->headerData(c, Qt::Horizontal).toString().toStdString()
                   << "\" is " << header->sectionSize(c) << " px; its heading needs " << HeadingWidth(list, c);
    return ::testing::AssertionSuccess();
}

// Every column of the list is at least as wide as its heading's text with the header's
// margins, and as its cells ask (the rows the list holds now); and all of them are in
// view without scrolling.
inline ::testing::AssertionResult ColumnsShowWholeTexts(const QTableView* list)
{
    const QHeaderView* header = list->horizontalHeader();
    if (header->length() > list->viewport()->width())
        return ::testing::AssertionFailure() << "the columns need " << header->length() << " px, "
                                             << list->viewport()->width() << " are in view";
    for (int c = 0; c < header->count(); ++c) {
        const QString heading = list->model()->headerData(c, Qt::Horizontal).toString();
        const int headingWidth = HeadingWidth(list, c);
        const int cellsWidth = static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(c);
        if (header->sectionSize(c) < headingWidth || header->sectionSize(c) < cellsWidth)
            return ::testing::AssertionFailure() << "column " << c << " \"" << heading.toStdString() << "\" is "
                                                 << header->sectionSize(c) << " px; its heading needs "
                                                 << headingWidth << ", its cells " << cellsWidth;
    }
    return ::testing::AssertionSuccess();
}

// A picture of the window, saved as <name>.png into the folder $QV_SCREENSHOT_DIR names
// (nothing without it), to be looked at by eye.
inline void SaveShot(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

}  // namespace uitest
