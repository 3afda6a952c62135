/*
 * Keeps a dialog's controls in step with its size. Initialisation records the opening size, and
 * each anchor stores its control's rectangle at the moment it is added. Later resizes place every
 * live control afresh from those two records, so both must describe the same layout.
 */
#include "trawlmark/shell/controls/resizabledialog.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QStyle>

namespace {

// The right and bottom edges are exclusive here, whereas QRect::right() is one less: left 10 and
// width 50 give 60, not 59.
shellctl::AnchorRect ToAnchorRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect ToQRect(const shellctl::AnchorRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CResizableDialog::CResizableDialog(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
}

CResizableDialog::~CResizableDialog() = default;

bool CResizableDialog::HasSizingBorder() const
{
    return minimumSize() != maximumSize() && !windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

void CResizableDialog::OnInitDialog()
{
    uikit::Dialog::OnInitDialog();
    const bool sizable = HasSizingBorder();
    // Only a size with both parts zero takes the opening size; (0, 300) stays, and its width then
    // comes from the existing minimum.
    if (m_minTrackSize.width() == 0 && m_minTrackSize.height() == 0) m_minTrackSize = size();
    m_initialClientSize = size();
    if (sizable) setMinimumSize(m_minTrackSize.expandedTo(minimumSize()));

    if (m_gripWanted && sizable) {
        const int gripWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int gripHeight = gripWidth;
        m_grip = new QSizeGrip(this);
        m_grip->setObjectName(QString::fromLatin1(kGripName));
        m_grip->setGeometry(width() - gripWidth, height() - gripHeight, gripWidth, gripHeight);
        // Added after setGeometry, because the anchor records the grip's rectangle as it is now.
        AddAnchor(m_grip, {1.0, 1.0, 0.0, 0.0});
        m_grip->raise();
        m_grip->show();
    }
}

void CResizableDialog::AddAnchor(int controlId, double xMovePct, double yMovePct, double xSizePct, double ySizePct)
{
    AddAnchor(Control(controlId), shellctl::AnchorShares::FromPercent(xMovePct, yMovePct, xSizePct, ySizePct));
}

void CResizableDialog::AddAnchor(QWidget* control, const shellctl::AnchorShares& shares)
{
    Anchor anchor;
    anchor.control = control;
    anchor.shares = shares;
    if (control) {
        // The rectangle in the dialog's client coordinates, whatever the control's parent.
        const QWidget* parent = control->parentWidget();
        // pos() is relative to the control's own parent, so a nested control is mapped to the
        // dialog.
        const QPoint topLeft = (parent && parent != this) ? parent->mapTo(this, control->pos()) : control->pos();
        anchor.recorded = ToAnchorRect(QRect(topLeft, control->size()));
    }
    m_anchors.push_back(anchor);
}

void CResizableDialog::ArrangeAnchors()
{
    // Before initialisation the recorded size may still be 0x0, and the whole width would count as
    // growth.
    if (!IsInitialised()) return;
    // Measured from the opening size, not the last one, so rounding never accumulates: opened at
    // 400 and now 500 gives 100, however many steps led there.
    const int dx = width() - m_initialClientSize.width();
    const int dy = height() - m_initialClientSize.height();
    for (const Anchor& anchor : m_anchors) {
        QWidget* control = anchor.control;
        if (!control) continue;
        QRect placed = ToQRect(shellctl::PlaceAnchor(anchor.recorded, anchor.shares, dx, dy));
        const QWidget* parent = control->parentWidget();
        // Undoes the mapping made in AddAnchor, since setGeometry expects the parent's
        // coordinates.
        if (parent && parent != this) placed.moveTopLeft(parent->mapFrom(this, placed.topLeft()));
        control->setGeometry(placed);
    }
}

void CResizableDialog::UpdateGripVisibility()
{
    if (m_grip) m_grip->setVisible(!isMaximized());
}

void CResizableDialog::resizeEvent(QResizeEvent* event)
{
    uikit::Dialog::resizeEvent(event);
    ArrangeAnchors();
    UpdateGripVisibility();
}

void CResizableDialog::changeEvent(QEvent* event)
{
    uikit::Dialog::changeEvent(event);
    // Covers a change of window state that no later resize follows.
    if (event->type() == QEvent::WindowStateChange) UpdateGripVisibility();
}

bool CResizableDialog::OnCancel()
{
    OnSaveState();
    return uikit::Dialog::OnCancel();
}

void CResizableDialog::OnDialogClose(QCloseEvent* event)
{
    OnSaveState();
    // Names the base handler explicitly; a plain closeEvent call would come back here through the
    // override.
    uikit::Dialog::closeEvent(event);
}

void CResizableDialog::closeEvent(QCloseEvent* event)
{
    OnDialogClose(event);
}
