#include "trawlmark/shell/controls/statusclock.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

CStatusClock::CStatusClock(QWidget* parent) : QWidget(parent)
{
    // Every pixel is its own: nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_left.push_back(0);
}

CStatusClock::Glyph& CStatusClock::GlyphOf(QChar c) const
{
    auto it = m_glyphs.find(c.unicode());
    if (it == m_glyphs.end())
        it = m_glyphs.insert(c.unicode(), Glyph{fontMetrics().horizontalAdvance(c), QPixmap()});
    return it.value();
}

const QPixmap& CStatusClock::ImageOf(QChar c) const
{
    Glyph& glyph = GlyphOf(c);
    if (glyph.image.isNull() && glyph.advance > 0 && height() > 0) {
        // The character on the pane's background, placed in the height as a label centres
        // its line.
        const qreal ratio = devicePixelRatioF();
        QPixmap image(QSize(glyph.advance, height()) * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(palette().color(backgroundRole()));
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QFontMetricsF metrics(font());
        const qreal baseline = (height() - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
        painter.drawText(QPointF(0, baseline), QString(c));
        painter.end();
        glyph.image = image;
    }
    return glyph.image;
}

int CStatusClock::TextWidth(const QString& text) const
{
    int width = 0;
    for (QChar c : text)
        width += GlyphOf(c).advance;
    return width;
}

void CStatusClock::PlaceFrom(qsizetype from)
{
    m_left.resize(static_cast<size_t>(from) + 1);
    int x = m_left.back();
    for (qsizetype i = from; i < m_text.size(); ++i) {
        x += GlyphOf(m_text[i]).advance;
        m_left.push_back(x);
    }
}

void CStatusClock::SetText(const QString& text)
{
    if (text == m_text)
        return;
    // The cells of the characters that changed in place, and the first one that moves.
    QRect changed;
    const qsizetype common = std::min(text.size(), m_text.size());
    qsizetype moved = common < std::max(text.size(), m_text.size()) ? common : -1;
    for (qsizetype i = 0; i < common; ++i) {
        if (text[i] == m_text[i])
            continue;
        if (GlyphOf(text[i]).advance != GlyphOf(m_text[i]).advance) {
            moved = i;
            break;
        }
        const int left = m_left[static_cast<size_t>(i)];
        changed |= QRect(left, 0, m_left[static_cast<size_t>(i) + 1] - left, height());
    }
    const int oldEnd = m_left.back();
    m_text = text;
    if (moved >= 0) {
        const int from = m_left[static_cast<size_t>(moved)];
        PlaceFrom(moved);
        changed |= QRect(from, 0, std::max(oldEnd, m_left.back()) - from, height());
        updateGeometry();
    }
    if (QAccessible::isActive())
        setAccessibleName(m_text);
    // Painted at once rather than at the event loop's next turn: a new second is one pass
    // of the loop (the tick, its paint and its image sent to the display), not a second
    // pass for a posted paint request that would wake the loop again.
    repaint(changed);
}

QSize CStatusClock::sizeHint() const
{
    return QSize(m_left.back(), fontMetrics().height());
}

QSize CStatusClock::minimumSizeHint() const
{
    return sizeHint();
}

void CStatusClock::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The cells that meet the area to paint (the cells lie left to right).
    const auto first = std::upper_bound(m_left.begin(), m_left.end(), dirty.left());
    for (auto it = first == m_left.begin() ? first : first - 1; it + 1 < m_left.end() && *it <= dirty.right(); ++it) {
        const auto i = static_cast<qsizetype>(it - m_left.begin());
        painter.drawPixmap(*it, 0, ImageOf(m_text[i]));
    }
    // Past the line's end, the background.
    const QRect rest = QRect(m_left.back(), 0, width() - m_left.back(), height()) & dirty;
    if (!rest.isEmpty())
        painter.fillRect(rest, palette().brush(backgroundRole()));
}

void CStatusClock::Restyle()
{
    m_glyphs.clear();
    PlaceFrom(0);
    updateGeometry();
    update();
}

void CStatusClock::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        Restyle();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void CStatusClock::resizeEvent(QResizeEvent* event)
{
    // The images are as tall as the pane.
    for (Glyph& glyph : m_glyphs)
        glyph.image = QPixmap();
    QWidget::resizeEvent(event);
}
