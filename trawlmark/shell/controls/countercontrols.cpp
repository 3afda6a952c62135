/*
 * Paints seven- and sixteen-segment displays and a shaded bar, and gives an edit box its own
 * colours. The counters keep their content as text or cell codes; on a paint the geometry
 * functions turn it into shapes or bar steps, which DrawCounterShapes and C3DBar::Draw carry out
 * with QPainter. Digit metrics are cached, so the height and the bar settings they depend on
 * should be in place before the first paint. Mouse events on the static counter go through its
 * drag object, and a result comes back through Show, which updates both value and text.
 */
#include "trawlmark/shell/controls/countercontrols.h"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "uikit/color.h"

namespace shellctl {

// Shapes are painted in list order, so an unlit digit has to precede the lit strokes that cover
// it. The pen width is cut to a whole number of at least 1: 2.5 draws strokes 2 wide, while dots
// use their own size.
void DrawCounterShapes(QPainter& painter, const std::vector<CounterShape>& shapes, uint32_t lit, uint32_t unlit,
                       double penWidth)
{
    const int width = std::max(static_cast<int>(penWidth), 1);
    for (const CounterShape& shape : shapes) {
        const QColor color = uikit::FromColorRef(shape.lit ? lit : unlit);
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // A stroke that has shrunk to one point (a colon on a small counter) shows as a dot.
        for (const SegLine& l : shape.lines) {
            if (l.x1 == l.x2 && l.y1 == l.y2)
                painter.drawPoint(l.x1, l.y1);
            else
                painter.drawLine(l.x1, l.y1, l.x2, l.y2);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const SegDot& d : shape.dots)
            painter.drawEllipse(QRectF(d.x, d.y, d.size, d.size));
    }
}

// ---- C3DBar ----

void C3DBar::ComputeColors()
{
    // The shades are stored, so a new `color` shows only after this has run again.
    const QPalette palette = QApplication::palette();
    m_colors = ComputeBarColors(color, uikit::ToColorRef(palette.color(QPalette::Shadow)),
                                uikit::ToColorRef(palette.color(QPalette::Dark)));
}

void C3DBar::Draw(QPainter& painter, int l, int t, int r, int b) const
{
    painter.setBrush(Qt::NoBrush);
    for (const BarOp& op : BarPaintOps(l, t, r, b, m_colors)) {
        const QColor c = uikit::FromColorRef(op.color);
        const SegLine& a = op.at;
        switch (op.kind) {
        case BarOp::Fill:
            // The right and bottom edges are exclusive, but a QRect made from two points includes
            // both; hence the - 1.
            painter.fillRect(QRect(QPoint(a.x1, a.y1), QPoint(a.x2 - 1, a.y2 - 1)), c);
            break;
        case BarOp::Pixel:
            painter.setPen(c);
            painter.drawPoint(a.x1, a.y1);
            break;
        case BarOp::Line: {
            // Up to, not including, the end point (the lines are horizontal or vertical).
            const int dx = (a.x2 > a.x1) - (a.x2 < a.x1);
            const int dy = (a.y2 > a.y1) - (a.y2 < a.y1);
            if (dx == 0 && dy == 0)
                break;
            painter.setPen(c);
            painter.drawLine(a.x1, a.y1, a.x2 - dx, a.y2 - dy);
            break;
        }
        }
    }
}

// ---- CStaticCounter ----

CStaticCounter::CStaticCounter(QWidget* parent) : QFrame(parent) {}

void CStaticCounter::SetValue(unsigned number)
{
    // Remembered for Show and for the click step, which follow the kind of number last set.
    realMode = false;
    text = QString::fromStdString(FormatCounterValue(format.toStdString(), number, false));
    update();
}

void CStaticCounter::SetValue(float number)
{
    realMode = true;
    text = QString::fromStdString(FormatCounterValue(format.toStdString(), number, true));
    update();
}

void CStaticCounter::SetText(const QString& shown)
{
    text = shown;
    FitText();
    update();
}

void CStaticCounter::FitText()
{
    // Before the first paint the digits' size follows from the height the control will have.
    const CounterMetrics m =
        m_metrics ? *m_metrics : StaticCounterMetrics(std::max(height(), minimumHeight()), barShown, barHeight);
    // The member `minimumWidth` counts characters and hides the widget's own function, which is
    // why that one is called with QFrame:: below. Latin-1 gives one byte per character, as the
    // padding expects.
    const int needed = StaticCounterTextWidth(PadCounterText(text.toLatin1().toStdString(), minimumWidth), m);
    if (needed > QFrame::minimumWidth())
        setMinimumWidth(needed);
}

void CStaticCounter::SetClockColors()
{
    // Red is the low byte of a colour value, blue the high one.
    litColor = 0x0000FF;
    ownUnlitColor = false;
    background = 0;
    barShown = false;
    editable = false;
    update();
}

void CStaticCounter::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_metrics) {
        // Computed once: a later resize or a change of the bar leaves the digits' scale as it is.
        m_metrics = StaticCounterMetrics(height(), barShown, barHeight);
        FitText();
    }
    QPainter painter(this);
    painter.fillRect(rect(), uikit::FromColorRef(background));
    const std::string shown = PadCounterText(text.toLatin1().toStdString(), minimumWidth);
    DrawCounterShapes(painter, StaticCounterShapes(shown, *m_metrics, drawUnlit), litColor,
                      ownUnlitColor ? unlitColor : UnlitColor(litColor), m_metrics->pen);
    if (!barShown)
        return;
    const QRect strip(0, height() - barHeight, width(), barHeight);
    painter.fillRect(strip, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(strip.topLeft(), strip.topRight());
    painter.drawLine(strip.topLeft(), strip.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(strip.bottomLeft(), strip.bottomRight());
    painter.drawLine(strip.topRight(), strip.bottomRight());
    // An empty range has no bar.
    if (const std::optional<int> right = CounterBarRight(strip.left(), strip.width(), value, minimum, maximum))
        bar.Draw(painter, strip.left(), strip.top(), *right, strip.top() + strip.height());
}

void CStaticCounter::Show(double shown)
{
    // SetValue formats the text but does not store the number, so `value` is set here. It keeps
    // its fraction even in whole-number mode, which lets the hundredths of a right-button drag add
    // up. A negative float has no defined conversion to unsigned, hence the floor of 0 below.
    value = static_cast<float>(shown);
    if (realMode)
        SetValue(value);
    else
        SetValue(static_cast<unsigned>(std::max(value, 0.0f)));
}

void CStaticCounter::mousePressEvent(QMouseEvent* event)
{
    if (!editable || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        QFrame::mousePressEvent(event);
        return;
    }
    m_drag.Press(event->button() == Qt::LeftButton ? CounterDrag::Left : CounterDrag::Right,
                 static_cast<int>(event->position().x()));
}

void CStaticCounter::mouseMoveEvent(QMouseEvent* event)
{
    if (const auto moved = m_drag.Move(static_cast<int>(event->position().x()), value, minimum, maximum))
        Show(*moved);
}

void CStaticCounter::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release ends the drag. After a click without movement the result is the value
    // moved by one step.
    if (const auto released = m_drag.Release(value, minimum, maximum, realMode))
        Show(*released);
    else
        QFrame::mouseReleaseEvent(event);
}

// ---- CSegmentCounter ----

CSegmentCounter::CSegmentCounter(bool sixteenSegment, double penWidth, QWidget* parent)
    : QFrame(parent), m_sixteen(sixteenSegment), m_penSetting(penWidth)
{
}

void CSegmentCounter::SetSegments(const uint32_t* cells, uint16_t count)
{
    // A null pointer clears the display, since the count is then taken as 0.
    m_cells.assign(cells, cells + (cells ? count : 0));
    update();
}

void CSegmentCounter::showEvent(QShowEvent* event)
{
    // Unlike the static counter, the scale is taken anew at each show, from the height the widget
    // has by then.
    m_metrics = SegmentCounterMetrics(height(), m_sixteen, m_penSetting);
    QFrame::showEvent(event);
}

void CSegmentCounter::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_metrics)
        m_metrics = SegmentCounterMetrics(height(), m_sixteen, m_penSetting);
    QPainter painter(this);
    painter.fillRect(rect(), uikit::FromColorRef(background));
    DrawCounterShapes(painter, SegmentCounterShapes(m_cells, m_sixteen, *m_metrics, slant, drawUnlit), litColor,
                      ownUnlitColor ? unlitColor : UnlitColor(litColor), m_metrics->pen);
}

// ---- CSpecialEdit ----

CSpecialEdit::CSpecialEdit(QWidget* parent) : QLineEdit(parent)
{
    ApplyColors();
}

void CSpecialEdit::SetNormalColors()
{
    m_background = 0xFFFFFF;
    m_text = 0;
    ApplyColors();
}

void CSpecialEdit::SetHighlightColors()
{
    m_background = 0xFFFFFF;
    m_text = 0xFF0000;
    ApplyColors();
}

void CSpecialEdit::ApplyColors()
{
    QPalette p = palette();
    // All three groups are set, so the colours stay when the box loses focus or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, uikit::FromColorRef(m_background));
        p.setColor(group, QPalette::Text, uikit::FromColorRef(m_text));
    }
    setPalette(p);
}

}  // namespace shellctl
