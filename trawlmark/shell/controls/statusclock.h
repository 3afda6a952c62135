// CStatusClock: one line of text in the status bar that changes a few characters at a time
// (the main window's clock: the time changes every second, the rest at most once a day).
// Each character is copied from an image made once for the font, colours and height, and
// sits in a cell as wide as its advance. A new text whose characters keep their places
// repaints only the cells that changed: a new second costs a copy or two of a small image
// on the screen, not laying out, shaping and drawing the whole line again, and only those
// few pixels go to the display.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

class CStatusClock : public QWidget {
public:
    explicit CStatusClock(QWidget* parent = nullptr);

    // Shows `text`: repaints the cells of the characters that differ from those shown while
    // every character before them keeps its place, and from the first one that moves to the
    // end of the line.
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The width the line of `text` takes in this widget's font.
    int TextWidth(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Glyph {
        int advance = 0;
        QPixmap image;  // made when first painted
    };
    Glyph& GlyphOf(QChar c) const;
    const QPixmap& ImageOf(QChar c) const;
    // Where each character of the text starts, from character `from` on; the line's end last.
    void PlaceFrom(qsizetype from);
    // The font, colours or height changed: every image is made again, the line repainted.
    void Restyle();

    QString m_text;
    std::vector<int> m_left;
    mutable QHash<char16_t, Glyph> m_glyphs;
};
