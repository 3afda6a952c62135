// CProgressWnd: the small top-most window that shows how far a long series of requests has
// got. The opener constructs it (which creates and shows the window), makes it modal over
// its own top-level window, sets the range and step, moves the position as the work goes
// on, and destroys it at the end, which gives the top-level window back:
//
//   CProgressWnd progress(this, QStringLiteral("Updating Schedule..."), true);
//   progress.GoModal();
//   progress.SetRange(0, count);
//   progress.SetStep(1);
//   for (...) { ...; progress.StepIt(); }
//   // leaving the scope re-enables the window GoModal disabled
//
// The caption shows the text, and "text [NN%]" once the percentage has moved. The bar and
// caption repaint at once, so the opener need not run the event loop between positions.
// The window offers nothing to press: no series it shows can be stopped halfway, so the
// area right of the bar stays empty rather than hold a button that would do nothing.
#pragma once

#include "trawlmark/shell/controls/progressmodel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

class CProgressWnd {
public:
    // Control ids of the window's children.
    enum : int { IDC_PROGRESS = 12, IDC_TEXT = 0xFFFF };

    // A progress object without a window (GoModal creates one).
    CProgressWnd();
    // Creates and shows the window at once, with the text as its caption.
    CProgressWnd(QWidget* parent, const QString& text, bool smooth = false);
    // When modal, re-enables the window GoModal disabled; destroys the window.
    ~CProgressWnd();
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    // Creates the window (owned by parent or, with none, the application's active window),
    // lays it out, centres it and shows it. False when it already exists.
    bool Create(QWidget* parent, const QString& text, bool smooth = false);
    // Creates the window when needed (caption "Progress"), then disables the top-most
    // enabled window above it and keeps itself enabled. True when the window exists.
    bool GoModal();
    // Re-enables the window GoModal disabled (once) and destroys the window.
    void DestroyWindow();

    // Range and step of the bar (0..100 and 10 until set). SetStep returns the previous step.
    void SetRange(int lower, int upper);
    int SetStep(int step);
    // Shows the window when hidden, moves the bar (kept inside the range) and updates the
    // caption when the percentage changed. Returns the previous position of the bar; without
    // a window only the stored position, changing nothing.
    int SetPos(int position);
    // SetPos of the position advanced by the step.
    int StepIt();
    int GetPos() const { return m_model.Position(); }

    // Shows the window without activating it, repainted at once; hides it.
    void Show();
    void Hide();

    bool IsModal() const { return m_modal; }
    // The window (null when it does not exist) and the window GoModal disabled.
    QWidget* GetWindow() const { return m_wnd; }
    QWidget* GetDisabledWindow() const { return m_disabled; }
    QString GetCaption() const { return m_model.Caption(); }

    // The width a window needs for the caption of `text` at its longest ("text [100%]") on
    // its title bar, beside the title bar's icon and buttons.
    static int CaptionRoom(const QWidget& window, const QString& text);

private:
    void Layout();

    shellctl::ProgressModel m_model;
    QPointer<QWidget> m_wnd;
    QPointer<QLabel> m_text;
    QPointer<QProgressBar> m_bar;
    QPointer<QWidget> m_disabled;
    // The control that had the keyboard when GoModal disabled its window: disabling takes the
    // focus away, and it is given back when the window is enabled again.
    QPointer<QWidget> m_focus;
    bool m_modal = false;
};
