#include "trawlmark/shell/controls/progressmodel.h"

#include <algorithm>

namespace shellctl {

QString ProgressCaption(const QString& text, int percent)
{
    return QStringLiteral("%1 [%2%]").arg(text).arg(percent);
}

int ProgressPercent(int position, int lower, int upper)
{
    if (lower >= upper) return 0;
    const double share = static_cast<double>(position - lower) * 100.0 / static_cast<double>(upper - lower);
    return static_cast<int>(share + 0.5);
}

void ProgressModel::SetRange(int lower, int upper)
{
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    m_position = std::clamp(m_position, m_lower, m_upper);
}

int ProgressModel::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

bool ProgressModel::SetPos(int position)
{
    m_position = std::clamp(position, m_lower, m_upper);
    const int percent = ProgressPercent(m_position, m_lower, m_upper);
    if (percent == m_lastPercent) return false;
    m_lastPercent = percent;
    m_caption = ProgressCaption(m_text, percent);
    return true;
}

bool ProgressModel::StepIt()
{
    // Computed in 64 bits so that a large step cannot overflow before it is held.
    const long long next = static_cast<long long>(m_position) + m_step;
    return SetPos(static_cast<int>(std::clamp<long long>(next, m_lower, m_upper)));
}

ProgressLayout LayoutProgress(int lineHeight, int reservedTextWidth, int reservedTextHeight, int edgeX, int edgeY,
                              int captionWidth)
{
    ProgressLayout layout;
    // The text row: one line high, 300 wide (more when the caption needs a wider window),
    // 10 in from the top left.
    const int width = std::max(300, captionWidth - 20);
    layout.text = {10, 10, 10 + width, 10 + lineHeight};
    // The free area sits at the right end of the text row, 10 below it.
    const int reservedWidth = reservedTextWidth + 4 * edgeX;
    const int reservedHeight = reservedTextHeight + 3 * edgeY;
    layout.reserved.right = layout.text.right;
    layout.reserved.left = layout.reserved.right - reservedWidth;
    layout.reserved.top = layout.text.bottom + 10;
    layout.reserved.bottom = layout.reserved.top + reservedHeight;
    // The bar runs from the text's left edge to 10 short of the free area, inset by one edge.
    layout.bar = {layout.text.left, layout.reserved.top + edgeY, layout.reserved.left - 10,
                  layout.reserved.bottom - edgeY};
    layout.clientWidth = layout.text.Width() + 20;
    layout.clientHeight = layout.text.Height() + reservedHeight + 30;
    return layout;
}

}  // namespace shellctl
