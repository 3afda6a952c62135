// The help pop-up (kept apart from the other helpers, which need no widgets).
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/shell/stringtable.h"
#include "uikit/color.h"
#include "uikit/controlid.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>

namespace {

// A borderless pop-up label that closes on the first click or key.
class HelpPopup : public QLabel {
public:
    HelpPopup(const QString& text, QWidget* owner) : QLabel(text, owner, Qt::Popup | Qt::FramelessWindowHint)
    {
        // Closing also deletes the label, which empties g_shown through its QPointer, so nobody
        // has to free a pop-up or reset the pointer.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("helpPopup"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMaximumWidth(480);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, uikit::FromColorRef(kHelpPopupBackground));
        // The tool-tip text colour replaces the window's, because a theme with light window text
        // would be hard to read on the pale background.
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        setPalette(pal);
        setAutoFillBackground(true);
        setFrameShape(QFrame::Box);
        // The default margins, except none at the top.
        const int margin = style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth) + 3;
        setContentsMargins(margin, 0, margin, margin);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }
};

QPointer<HelpPopup> g_shown;

}  // namespace

// The text is looked up before anything is closed, so an unknown number leaves a pop-up already on
// screen in place.
QWidget* ShowHelpPopup(QWidget* window, const QPoint& point, unsigned stringNumber)
{
    QString text;
    if (!LoadProgramString(stringNumber, text))
        return nullptr;
    if (g_shown)
        g_shown->close();
    auto* popup = new HelpPopup(text, window);
    // The size is settled before the label is shown, with the text wrapped within the 480 pixel
    // maximum width.
    popup->adjustSize();
    popup->move(point);
    popup->show();
    g_shown = popup;
    return popup;
}

bool ShowControlHelp(QWidget* window, QObject* watched, QEvent* event,
                     std::span<const std::pair<int, unsigned>> helpIds)
{
    if (event->type() != QEvent::WhatsThis)
        return false;
    for (const auto& [control, help] : helpIds) {
        // Controls are matched by identity, so an id that the window lacks is simply passed over
        // unless `watched` is null.
        if (uikit::FindControl<QWidget>(window, control) == watched) {
            ShowHelpPopup(window, static_cast<QHelpEvent*>(event)->globalPos(), help);
            // The request counts as handled even when the string number is unknown and no pop-up
            // appeared.
            return true;
        }
    }
    return false;
}
