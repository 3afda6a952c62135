// Small drawing controls that imitate the devices' displays and colour edit boxes:
//   CStaticCounter   a short text (a counter value, a time) as seven-segment digits, with
//                    an optional shaded bar under them and a value edited with the mouse;
//   CSegmentCounter  raw segment patterns of a device's display, seven- or sixteen-segment;
//   C3DBar           the painter of a shaded horizontal bar derived from one base colour;
//   CSpecialEdit     an edit box with its own text and background colours.
// What they draw comes from countergeometry.h; Qt's own double buffering keeps the
// painting free of flicker. Owners set the public members directly, then update().
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "trawlmark/shell/controls/countergeometry.h"

class QPainter;

namespace shellctl {

class C3DBar {
public:
    C3DBar() { ComputeColors(); }
    virtual ~C3DBar() = default;

    // Derives the shades of `color` with the system's 3-D shadow colours.
    void ComputeColors();
    // The pens are made from the colours when the bar is drawn; kept for owners that
    // change the colour and recompute both.
    void CreatePens() {}
    // Paints the bar in (l, t, r, b); nothing when r equals l.
    void Draw(QPainter& painter, int l, int t, int r, int b) const;

    uint32_t color = 0x006400;
    const BarColors& Colors() const { return m_colors; }

private:
    BarColors m_colors;
};

class CStaticCounter : public QFrame {
    Q_OBJECT
public:
    explicit CStaticCounter(QWidget* parent = nullptr);

    // Formats the number with `format` into the text and repaints; the value member stays.
    void SetValue(unsigned value);
    void SetValue(float value);
    // Shows a prepared text.
    void SetText(const QString& text);
    // The face of a clock display: red digits, no bar, not mouse-edited.
    void SetClockColors();

    // The stroke unit and segment length, fixed on the first paint.
    std::optional<CounterMetrics> Metrics() const { return m_metrics; }

    QString text = QStringLiteral("0");
    QString format = QStringLiteral("%.3d");
    int minimumWidth = 0;
    uint32_t litColor = 0x64FF64;
    uint32_t unlitColor = 0;
    bool ownUnlitColor = false;
    bool drawUnlit = true;
    uint32_t background = 0;
    bool barShown = true;
    int16_t barHeight = 10;
    C3DBar bar;
    float minimum = 0;
    float maximum = 100.0f;
    float value = 0;
    bool editable = true;
    bool realMode = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Show(double shown);
    // Widens the control to the width its text takes (it never narrows it), so that the
    // layout makes room instead of the last characters being cut.
    void FitText();

    std::optional<CounterMetrics> m_metrics;
    CounterDrag m_drag;
};

class CSegmentCounter : public QFrame {
    Q_OBJECT
public:
    CSegmentCounter(bool sixteenSegment, double penWidth, QWidget* parent = nullptr);

    // Replaces the cells shown (one code per digit position, left to right) and repaints.
    void SetSegments(const uint32_t* cells, uint16_t count);

    const std::vector<uint32_t>& Segments() const { return m_cells; }
    std::optional<CounterMetrics> Metrics() const { return m_metrics; }

    uint32_t litColor = 0x64FF64;
    uint32_t unlitColor = 0;
    bool ownUnlitColor = false;
    bool drawUnlit = true;
    uint32_t background = 0;
    double slant = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_sixteen;
    double m_penSetting;
    std::vector<uint32_t> m_cells;
    std::optional<CounterMetrics> m_metrics;
};

class CSpecialEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CSpecialEdit(QWidget* parent = nullptr);

    // White background, black text.
    void SetNormalColors();
    // White background, blue text.
    void SetHighlightColors();

    uint32_t BackgroundColor() const { return m_background; }
    uint32_t TextColor() const { return m_text; }

private:
    void ApplyColors();

    uint32_t m_background = 0xFFFFFF;
    uint32_t m_text = 0;
};

// Draws the shapes in the lit and unlit colours with lines of `penWidth`.
void DrawCounterShapes(QPainter& painter, const std::vector<CounterShape>& shapes, uint32_t lit, uint32_t unlit,
                       double penWidth);

}  // namespace shellctl
