// CResizableDialog: the base of dialogs whose controls keep their places when the user
// resizes the window. A derived dialog places its controls by geometry (not in a layout),
// calls CResizableDialog::OnInitDialog first in its own OnInitDialog and then anchors its
// controls by id; each anchored control then moves and grows by fixed shares of the change
// of the client size. The window cannot be made smaller than it opened, and a size grip sits
// in the bottom-right corner.
//
//   void CMyDlg::OnInitDialog() {
//       CResizableDialog::OnInitDialog();
//       AddAnchor(IDC_TREE, 0, 0, 50, 100);     // left pane: grows with the window
//       AddAnchor(IDC_LIST, 50, 0, 50, 100);    // right pane: moves and grows
//       AddAnchor(IDOK, 100, 100, 0, 0);        // stays in the bottom-right corner
//   }
#pragma once

#include "trawlmark/shell/controls/anchors.h"
#include "uikit/dialog.h"

#include <QPointer>
#include <QSize>
#include <QSizeGrip>
#include <vector>

class CResizableDialog : public uikit::Dialog {
    Q_OBJECT
public:
    // The object name of the size grip.
    static constexpr const char* kGripName = "sizegrip";

    explicit CResizableDialog(QWidget* parent = nullptr);
    ~CResizableDialog() override;

    // Anchors the control with this id (x-move, y-move, x-size, y-size in percent), recording
    // its rectangle as it is now. An id that names no control is kept and never moves.
    void AddAnchor(int controlId, double xMovePct, double yMovePct, double xSizePct, double ySizePct);

    // Before OnInitDialog runs: whether a grip is wanted (true when constructed), and the
    // smallest client size the user may drag to (zero: the size the dialog opens with).
    void SetGripWanted(bool wanted) { m_gripWanted = wanted; }
    void SetMinTrackSize(const QSize& size) { m_minTrackSize = size; }

    QSize InitialClientSize() const { return m_initialClientSize; }
    QSize MinTrackSize() const { return m_minTrackSize; }
    QSizeGrip* Grip() const { return m_grip; }
    // The dialog's own size limits: the fixed-size dialogs have no sizing border.
    bool HasSizingBorder() const;

protected:
    // Records the opening size, sets the minimum size and creates the grip.
    void OnInitDialog() override;
    // Escape and Cancel: saves the state, then closes.
    bool OnCancel() override;
    // The close box: saves the state, then the usual handling (which ends in OnCancel).
    virtual void OnDialogClose(QCloseEvent* event);
    // Called before the dialog closes; derived dialogs that override OnOK call it first.
    virtual void OnSaveState() {}

    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Anchor {
        QPointer<QWidget> control;  // null when the id named no control (or it was deleted)
        shellctl::AnchorShares shares;
        shellctl::AnchorRect recorded;
    };
    void AddAnchor(QWidget* control, const shellctl::AnchorShares& shares);
    void ArrangeAnchors();
    void UpdateGripVisibility();

    bool m_gripWanted = true;
    std::vector<Anchor> m_anchors;
    QSize m_initialClientSize{0, 0};
    QSize m_minTrackSize{0, 0};
    QPointer<QSizeGrip> m_grip;
};
