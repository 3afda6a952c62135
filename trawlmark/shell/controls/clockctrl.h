// CClockCtrl: an analog clock face with 60 tick marks, hour and minute hands as filled
// four-point polygons and a second hand as a line. It either follows the computer's local
// clock (a 200 ms timer) or shows the time its owner sets. The geometry is a set of pure
// functions so that the drawing can be checked point by point.
#pragma once

#include <QColor>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>

namespace shellctl {

struct ClockGeometry {
    int centreX = 0;
    int centreY = 0;
    int radiusX = -1;
    int radiusY = -1;
    int tickSize = -1;
};

// Centre and radii are half the client size; tick size min(radius x, radius y) / 20, at
// least 2.
ClockGeometry ClockGeometryOf(int clientWidth, int clientHeight);

// The point at `fraction` of the radius for dial position `position` (minute ticks, 0 at
// the top, 60 per turn, clockwise).
QPoint DialPoint(const ClockGeometry& g, double position, double fraction);

// Dial positions of the hands. On a 12-hour dial the hour hand moves in 12-minute steps.
double HourPosition(int hour, int minute, int dialHours);

// The hour or minute hand: tail (p + 30 at 0.1), side (p + 15 at 0.05), tip (p at
// `length`), other side (p - 15 at 0.05).
std::array<QPoint, 4> HandPolygon(const ClockGeometry& g, double position, double length);

constexpr double kHourHandLength = 0.5;
constexpr double kMinuteHandLength = 0.7;
constexpr double kSecondHandLength = 0.8;
constexpr double kTickFraction = 0.9;

}  // namespace shellctl

class CClockCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 200;

    // Starts following the local clock at once unless `running` is false.
    explicit CClockCtrl(QWidget* parent = nullptr, bool running = true);
    ~CClockCtrl() override;

    // Shows that time (with a 12-hour dial the hour is 0-11, with a 24-hour dial 0-23).
    void SetTime(int hour, int minute, int second);
    // true: repaint and, unless a timer runs already, show the local time and start the
    // 200 ms timer; the timer's id. false: stop the timer; 0.
    int Run(bool run);

    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    int Second() const { return m_second; }
    bool IsTimerRunning() const { return m_timer.isActive(); }
    shellctl::ClockGeometry Geometry() const { return m_geometry; }

    // Owners set these directly.
    QColor handColour;
    QColor tickColour;
    QColor background;
    bool running = true;
    bool showHourHand = true;
    bool showMinuteHand = true;
    bool showSecondHand = true;
    bool showTicks = true;
    bool showMinorTicks = true;
    bool raisedMajorTicks = true;
    int dialHours = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowLocalTime();

    shellctl::ClockGeometry m_geometry;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    QTimer m_timer;
};
