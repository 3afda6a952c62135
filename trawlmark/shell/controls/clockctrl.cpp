/*
 * Paints an analog clock from a stored hour, minute and second, and can keep those in step with
 * the local time. A timer tick reads the clock and passes it to SetTime, the same entry an owner
 * uses, which stores the values and asks for a repaint; paintEvent then turns them into dial
 * positions and pixels through the free functions. Dial positions count 60 to a turn for ticks and
 * hands alike. The geometry is cached and follows the widget's size.
 */
#include "trawlmark/shell/controls/clockctrl.h"

#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace shellctl {

ClockGeometry ClockGeometryOf(int clientWidth, int clientHeight)
{
    ClockGeometry g;
    g.centreX = clientWidth / 2;
    g.centreY = clientHeight / 2;
    g.radiusX = clientWidth / 2;
    g.radiusY = clientHeight / 2;
    // A 300 by 200 client gives radii 150 and 100 and a tick size of 100 / 20 = 5.
    g.tickSize = std::max(std::min(g.radiusX, g.radiusY) / 20, 2);
    return g;
}

QPoint DialPoint(const ClockGeometry& g, double position, double fraction)
{
    // Cosine and sine start at three o'clock, so 15 is taken off to put 0 at the top; y grows
    // downwards, which makes the turn clockwise.
    const double angle = (position - 15) * 3.14159 / 30;
    return QPoint(g.centreX + static_cast<int>(std::cos(angle) * g.radiusX * fraction + 0.5),
                  g.centreY + static_cast<int>(std::sin(angle) * g.radiusY * fraction + 0.5));
}

double HourPosition(int hour, int minute, int dialHours)
{
    // The division of the minutes is whole: on a 24-hour dial 13:50 gives 32.5 + 2 = 34.5, on a
    // 12-hour dial 3:30 gives 15 + 2 = 17.
    if (dialHours == 24)
        return hour * 2.5 + minute / 24;
    return hour * 5 + minute / 12;
}

std::array<QPoint, 4> HandPolygon(const ClockGeometry& g, double position, double length)
{
    // Positions below 0 or above 60 need no wrapping, because the angle is periodic.
    return {DialPoint(g, position + 30, 0.1), DialPoint(g, position + 15, 0.05), DialPoint(g, position, length),
            DialPoint(g, position - 15, 0.05)};
}

}  // namespace shellctl

using namespace shellctl;

CClockCtrl::CClockCtrl(QWidget* parent, bool runAtStart) : QWidget(parent), running(runAtStart)
{
    const QPalette palette = QWidget::palette();
    handColour = palette.color(QPalette::Highlight);
    tickColour = palette.color(QPalette::Button);
    background = palette.color(QPalette::Button);
    // Five ticks a second keep the second hand close behind the clock; a one-second timer could
    // lag by almost a second.
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CClockCtrl::ShowLocalTime);
    if (running)
        Run(true);
}

CClockCtrl::~CClockCtrl()
{
    running = false;
    m_timer.stop();
}

void CClockCtrl::ShowLocalTime()
{
    const QTime now = QTime::currentTime();
    SetTime(now.hour() % 12, now.minute(), now.second());
}

void CClockCtrl::SetTime(int hour, int minute, int second)
{
    // The second hand used to be drawn and erased by pen inversion; a repaint of the
    // whole face does the same without leaving traces.
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    update();
}

int CClockCtrl::Run(bool run)
{
    if (!run) {
        m_timer.stop();
        return 0;
    }
    update();
    if (!m_timer.isActive()) {
        // Shown before the timer starts, or the old time would stay up for the first 200 ms.
        ShowLocalTime();
        m_timer.start();
    }
    return m_timer.timerId();
}

void CClockCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_geometry = ClockGeometryOf(width(), height());
    update();
}

void CClockCtrl::paintEvent(QPaintEvent*)
{
    // A radius of -1 marks a geometry not yet computed, for a paint that comes before a resize.
    if (m_geometry.radiusX < 0)
        m_geometry = ClockGeometryOf(width(), height());
    QPainter painter(this);
    painter.fillRect(rect(), background);
    const QPalette palette = QWidget::palette();
    const QColor light = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    const auto frame3d = [&](const QRect& r) {
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(shadow);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    if (showTicks) {
        for (int i = 0; i < 60; ++i) {
            const QPoint at = DialPoint(m_geometry, i, kTickFraction);
            if (i % 5 == 0) {
                const int grow = m_geometry.tickSize / 2 + 1;
                const QRect r(at.x() - grow, at.y() - grow, 2 * grow, 2 * grow);
                painter.setPen(Qt::black);
                painter.setBrush(tickColour);
                painter.drawRect(r);
                if (raisedMajorTicks)
                    frame3d(r);
            } else if (showMinorTicks) {
                frame3d(QRect(at.x() - 1, at.y() - 1, 2, 2));
            }
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(handColour);
    const auto hand = [&](double position, double length) {
        const std::array<QPoint, 4> points = HandPolygon(m_geometry, position, length);
        painter.drawPolygon(points.data(), static_cast<int>(points.size()));
    };
    // Drawn from slowest to fastest, so the second hand lies on top.
    if (showHourHand)
        hand(HourPosition(m_hour, m_minute, dialHours), kHourHandLength);
    if (showMinuteHand)
        hand(m_minute, kMinuteHandLength);
    if (showSecondHand) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPoint(m_geometry.centreX, m_geometry.centreY),
                         DialPoint(m_geometry, m_second, kSecondHandLength));
    }
}
