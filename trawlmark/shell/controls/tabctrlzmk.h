// CTabCtrlZmk: a tab control that owns one page dialog per tab. It shows the page of the
// selected tab and hides the others, sizes every page to the area inside the tabs,
// remembers per page which child last had the focus and gives it back when the page
// returns, asks its own layout for the room its largest page needs (and again whenever a
// page's contents change their size), and tells derived classes through four hooks when a
// page is added, shown, hidden or removed. CTabPageZmk is the base of those pages: Enter
// and Escape inside a page neither close nor hide the page; Escape goes on to the window
// that holds the control, as it does from any other control of that window.
//
// Pages are Qt widgets reparented into the control. A page whose entry says "delete" is
// deleted by the control when its tab goes; any other page is only taken out of the
// control (hidden, parent cleared), so its owner can delete it whenever it likes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class QTabBar;

namespace shellctl {

// Where the tabs stand.
enum class TabSide { Top, Bottom, Left, Right };

// The page rectangle inside a client area of `clientWidth` x `clientHeight` when the tabs
// take `rows` x `extent` pixels on `side`: 4 pixels of margin on every side.
QRect TabPageRect(TabSide side, int rows, int extent, int clientWidth, int clientHeight);

}  // namespace shellctl

class CTabPageZmk : public QDialog {
    Q_OBJECT
public:
    explicit CTabPageZmk(QWidget* parent = nullptr);

    // Enter and Escape inside a page neither close nor hide it.
    void accept() override {}
    void reject() override {}

protected:
    // Escape goes on to the dialog that holds the tab control, which closes as Escape
    // closes any dialog (a page that took it itself would leave the person's key unheard).
    void keyPressEvent(QKeyEvent* event) override;
};

class CTabCtrlZmk : public QWidget {
    Q_OBJECT
public:
    struct TabDelete {
        QWidget* page = nullptr;
        bool deleteFlag = false;  // true: the control deletes the page with its tab
    };

    explicit CTabCtrlZmk(QWidget* parent = nullptr, shellctl::TabSide side = shellctl::TabSide::Top);
    ~CTabCtrlZmk() override;

    // Adds a tab with `title` at the end for `entry.page` (which becomes the control's
    // child); the new tab index, or -1 when the entry holds no page. Only the first page
    // is shown; callers hide the pages they add later.
    int AddPage(const QString& title, int pageId, TabDelete entry);
    // The same at tab `index` (0 to the count): the tabs from there on move one to the
    // right, the selected one staying selected. Only a first page is shown.
    int InsertPage(int index, const QString& title, int pageId, TabDelete entry);
    // Removes tab `index`; a selected tab hands the selection to its right neighbour, or
    // to its left one when it was the last. False for an index out of range.
    bool RemovePage(int index);
    // Selects tab `index` without telling the activate/deactivate hooks. False for an
    // index out of range; true at once when the tab is already selected.
    bool ActivatePage(int index);
    // Places page `index` inside a client area of the given size.
    void SizePage(int index, int clientWidth, int clientHeight);

    int GetItemCount() const;
    int GetCurSel() const;
    QWidget* GetPage(int index) const;
    int GetPageId(int index) const;
    QWidget* GetFocusWindow(int index) const;
    QTabBar* TabBar() const { return m_bar; }
    shellctl::TabSide Side() const { return m_side; }

    // The largest page's minimum size (or size hint) with the tabs and the page margins
    // around it, and at least the tab bar's own.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    // Asked once per added page: true remembers the page's first child as its focus
    // window, false the window that has the focus now.
    virtual bool OnPageInit(int index, int pageId);
    // After the user switched to a page and it is shown.
    virtual void OnPageActivate(int index, int pageId);
    // Before the user's switch away from a page hides it.
    virtual void OnPageDeactivate(int index, int pageId);
    // Before a page is removed, and for every page when the control goes.
    virtual void OnPageDestroy(int index, int pageId);

    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCurrentChanged(int index);
    void PlaceBar();
    int Extent() const;
    // The control's size around its largest page by `hint` (the minimum or the preferred
    // size), with the tab bar's own by the same hint.
    QSize AroundPages(QSize (QWidget::*hint)() const) const;
    // Takes a removed page out of the control: deleted when the entry says so, else
    // hidden and handed back to its owner.
    struct Entry {
        QPointer<QWidget> page;  // null once its owner deleted it
        bool deleteFlag = false;
    };
    static void ReleasePage(const Entry& entry);

    shellctl::TabSide m_side;
    QTabBar* m_bar = nullptr;
    std::vector<Entry> m_pages;
    std::vector<QPointer<QWidget>> m_focus;
    std::vector<int> m_ids;
    int m_shown = -1;        // the tab whose page the user last had selected
    bool m_quiet = false;    // selection changes made by the control itself
};
