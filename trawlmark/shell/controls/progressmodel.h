// The state of a progress window without its widgets: range, step, position, the caption
// with its percentage, and the layout of the window's text line, bar and the area beside
// the bar that is kept free (sized for a " Cancel " label; no button is made there).
#pragma once

#include <QString>

namespace shellctl {

// "text [NN%]": the caption of a progress window showing a percentage.
QString ProgressCaption(const QString& text, int percent);

// (position - lower) * 100 / (upper - lower) + 0.5 in floating point, truncated; 0 when
// lower is not below upper.
int ProgressPercent(int position, int lower, int upper);

class ProgressModel {
public:
    explicit ProgressModel(const QString& text = QStringLiteral("Updating Clock Assignments...")) : m_text(text), m_caption(text) {}

    // The caption starts as the plain text; it gains the percentage on the first change of
    // the shown percentage (which starts at 0). A new text shows plain until the next change.
    const QString& Text() const { return m_text; }
    void SetText(const QString& text) { m_text = m_caption = text; }
    const QString& Caption() const { return m_caption; }

    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Position() const { return m_position; }
    int Step() const { return m_step; }
    int LastPercent() const { return m_lastPercent; }

    // A range whose bounds are given the wrong way round is stored in order. The position
    // is kept inside the new range.
    void SetRange(int lower, int upper);
    // Returns the previous step.
    int SetStep(int step);

    // Stores the position, kept inside the range (a bar cannot show more than full), and
    // updates the caption when the percentage changed. Returns true when the caption did.
    bool SetPos(int position);
    // Advances by the step (held at the upper bound); the same as SetPos of that position.
    bool StepIt();

private:
    QString m_text;
    QString m_caption;
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    int m_step = 10;
    int m_lastPercent = 0;
};

// Client-area rectangles of the progress window, in pixels, right and bottom exclusive.
struct ProgressRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const ProgressRect&, const ProgressRect&) = default;
};

struct ProgressLayout {
    ProgressRect text;      // the text line
    ProgressRect reserved;  // the free area right of the bar
    ProgressRect bar;       // the progress bar
    int clientWidth = 0;
    int clientHeight = 0;
};

// lineHeight: one line of the window's font; reservedTextWidth/Height: the extent of the
// " Cancel " label followed by two spaces, which sizes the free area; edgeX/edgeY: the
// width and height of a sunken edge; captionWidth: the room the window's longest caption
// needs on its title bar, beside the title bar's own buttons. The window is 320 wide, or
// wider when its caption needs it: the text row and the bar grow with it.
ProgressLayout LayoutProgress(int lineHeight, int reservedTextWidth, int reservedTextHeight, int edgeX = 2, int edgeY = 2,
                              int captionWidth = 0);

}  // namespace shellctl
