#include "trawlmark/shell/controls/progresswnd.h"

#include "uikit/controlid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

namespace {

// Sizes the free area right of the bar: the label " Cancel " followed by two spaces.
constexpr char kReservedLabel[] = " Cancel   ";

// The progress window itself: it cannot be closed by the user, only by its opener.
class ProgressFrame : public QWidget {
public:
    explicit ProgressFrame(QWidget* owner)
        : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QRect ToQRect(const shellctl::ProgressRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Enabled by its own state, whatever its owner's: the walk of GoModal stops at a window
// that was itself disabled, not at one that is only greyed out by its owner.
bool OwnEnabled(const QWidget* w)
{
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

CProgressWnd::CProgressWnd() = default;

CProgressWnd::CProgressWnd(QWidget* parent, const QString& text, bool smooth)
{
    Create(parent, text, smooth);
}

CProgressWnd::~CProgressWnd()
{
    DestroyWindow();
}

bool CProgressWnd::Create(QWidget* parent, const QString& text, bool smooth)
{
    if (m_wnd) return false;
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    m_model.SetText(text);

    auto* wnd = new ProgressFrame(owner);
    wnd->setAttribute(Qt::WA_ShowWithoutActivating);
    wnd->setWindowTitle(m_model.Caption());
    wnd->setCursor(Qt::BusyCursor);
    QPalette palette = wnd->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    wnd->setPalette(palette);
    wnd->setAutoFillBackground(true);

    m_text = uikit::SetControlId(new QLabel(wnd), IDC_TEXT);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(false);
    m_bar = uikit::SetControlId(new QProgressBar(wnd), IDC_PROGRESS);
    m_bar->setTextVisible(false);
    m_bar->setRange(m_model.Lower(), m_model.Upper());
    m_bar->setValue(m_model.Position());
    m_bar->setProperty("smooth", smooth);

    m_wnd = wnd;
    Layout();

    const QRect area = owner ? owner->frameGeometry()
                             : (wnd->screen() ? wnd->screen()->availableGeometry() : QRect(0, 0, 0, 0));
    QRect frame(QPoint(0, 0), wnd->size());
    frame.moveCenter(area.center());
    wnd->move(frame.topLeft());
    Show();
    return true;
}

int CProgressWnd::CaptionRoom(const QWidget& window, const QString& text)
{
    // Title bars mostly set their caption in bold, beside an icon and up to three buttons
    // about as wide as the bar is high.
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    const int buttons = 4 * (title.height() + 10);
    return title.horizontalAdvance(shellctl::ProgressCaption(text, 100)) + buttons;
}

void CProgressWnd::Layout()
{
    if (!m_wnd) return;
    const QFontMetrics metrics(m_wnd->font());
    // The caption, at its longest ("text [100%]"), is never cut on the title bar.
    const shellctl::ProgressLayout layout = shellctl::LayoutProgress(
        metrics.height(), metrics.horizontalAdvance(QString::fromLatin1(kReservedLabel)), metrics.height(), 2, 2,
        CaptionRoom(*m_wnd, m_model.Text()));
    m_wnd->setFixedSize(layout.clientWidth, layout.clientHeight);
    m_text->setGeometry(ToQRect(layout.text));
    m_bar->setGeometry(ToQRect(layout.bar));
}

bool CProgressWnd::GoModal()
{
    if (!m_wnd && !Create(nullptr, QStringLiteral("Progress"), false)) return false;
    if (!m_wnd) return false;
    QWidget* top = m_wnd;
    while (top->parentWidget() && OwnEnabled(top->parentWidget())) top = top->parentWidget();
    // (Through the windows it owns too: the control may sit in a dialog of the window.)
    m_focus = nullptr;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == top) m_focus = QApplication::focusWidget();
    top->setEnabled(false);
    m_wnd->setEnabled(true);
    m_disabled = top;
    m_modal = true;
    return true;
}

void CProgressWnd::DestroyWindow()
{
    if (m_modal) {
        m_modal = false;
        if (m_disabled) m_disabled->setEnabled(true);
        if (m_focus && m_focus->isEnabled()) m_focus->setFocus(Qt::OtherFocusReason);
    }
    m_disabled = nullptr;
    m_focus = nullptr;
    delete m_wnd.data();  // null when its owner has already taken it down
    m_wnd = nullptr;
}

void CProgressWnd::SetRange(int lower, int upper)
{
    m_model.SetRange(lower, upper);
    if (m_bar) {
        m_bar->setRange(m_model.Lower(), m_model.Upper());
        m_bar->setValue(m_model.Position());
    }
}

int CProgressWnd::SetStep(int step)
{
    return m_model.SetStep(step);
}

int CProgressWnd::SetPos(int position)
{
    if (!m_wnd) return m_model.Position();
    Show();
    const int previous = m_bar->value();
    if (m_model.SetPos(position)) m_wnd->setWindowTitle(m_model.Caption());
    m_bar->setValue(m_model.Position());
    return previous;
}

int CProgressWnd::StepIt()
{
    if (!m_wnd) return m_model.Position();
    Show();
    const int previous = m_bar->value();
    if (m_model.StepIt()) m_wnd->setWindowTitle(m_model.Caption());
    m_bar->setValue(m_model.Position());
    return previous;
}

void CProgressWnd::Show()
{
    if (!m_wnd || m_wnd->isVisible()) return;
    m_wnd->show();
    m_wnd->repaint();
}

void CProgressWnd::Hide()
{
    if (m_wnd) m_wnd->hide();
}
