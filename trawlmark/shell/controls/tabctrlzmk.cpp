#include "trawlmark/shell/controls/tabctrlzmk.h"

#include <QKeyEvent>

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QLayout>
#include <QTabBar>

namespace shellctl {

QRect TabPageRect(TabSide side, int rows, int extent, int clientWidth, int clientHeight)
{
    const int tabs = rows * extent;
    switch (side) {
    case TabSide::Top:
        return QRect(4, tabs + 4, clientWidth - 8, clientHeight - tabs - 8);
    case TabSide::Bottom:
        return QRect(4, 4, clientWidth - 8, clientHeight - tabs - 8);
    case TabSide::Left:
        return QRect(tabs + 4, 4, clientWidth - tabs - 8, clientHeight - 8);
    case TabSide::Right:
        return QRect(4, 4, clientWidth - tabs - 8, clientHeight - 8);
    }
    return {};
}

}  // namespace shellctl

using shellctl::TabSide;

CTabPageZmk::CTabPageZmk(QWidget* parent) : QDialog(parent) {}

void CTabPageZmk::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

QTabBar::Shape ShapeOf(TabSide side)
{
    switch (side) {
    case TabSide::Top:
        return QTabBar::RoundedNorth;
    case TabSide::Bottom:
        return QTabBar::RoundedSouth;
    case TabSide::Left:
        return QTabBar::RoundedWest;
    case TabSide::Right:
        return QTabBar::RoundedEast;
    }
    return QTabBar::RoundedNorth;
}

bool Vertical(TabSide side) { return side == TabSide::Left || side == TabSide::Right; }

}  // namespace

CTabCtrlZmk::CTabCtrlZmk(QWidget* parent, TabSide side) : QWidget(parent), m_side(side)
{
    setFocusPolicy(Qt::StrongFocus);
    m_bar = new QTabBar(this);
    m_bar->setShape(ShapeOf(side));
    m_bar->setExpanding(false);
    m_bar->setFocusPolicy(Qt::NoFocus);
    connect(m_bar, &QTabBar::currentChanged, this, &CTabCtrlZmk::OnCurrentChanged);
}

CTabCtrlZmk::~CTabCtrlZmk()
{
    // Last page first; pages the caller owns leave the control before its children go.
    m_quiet = true;
    for (int i = static_cast<int>(m_pages.size()) - 1; i >= 0; --i) {
        OnPageDestroy(i, m_ids[static_cast<size_t>(i)]);
        ReleasePage(m_pages[static_cast<size_t>(i)]);
    }
    m_pages.clear();
    m_focus.clear();
    m_ids.clear();
}

namespace {

// A minimum size the dialog gives the control (to open it roomy) would otherwise stand in
// place of what the pages need, and a window that opened narrow (its first size is at most
// two thirds of the screen) would squeeze a page's fields and cut its labels.
void KeepRoomForPages(QWidget& tabs)
{
    if (tabs.minimumWidth() == 0 && tabs.minimumHeight() == 0)
        return;  // the pages' needs are the control's minimum already
    const QSize room = tabs.minimumSize().expandedTo(tabs.minimumSizeHint());
    if (room != tabs.minimumSize())
        tabs.setMinimumSize(room);
}

}  // namespace

void CTabCtrlZmk::ReleasePage(const Entry& entry)
{
    if (!entry.page)
        return;
    if (entry.deleteFlag) {
        delete entry.page.data();
        return;
    }
    entry.page->hide();
    entry.page->setParent(nullptr);
}

int CTabCtrlZmk::GetItemCount() const { return m_bar->count(); }
int CTabCtrlZmk::GetCurSel() const { return m_bar->currentIndex(); }

QWidget* CTabCtrlZmk::GetPage(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_pages[static_cast<size_t>(index)].page : nullptr;
}

int CTabCtrlZmk::GetPageId(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_ids[static_cast<size_t>(index)] : -1;
}

QWidget* CTabCtrlZmk::GetFocusWindow(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_focus[static_cast<size_t>(index)].data() : nullptr;
}

int CTabCtrlZmk::AddPage(const QString& title, int pageId, TabDelete entry)
{
    return InsertPage(GetItemCount(), title, pageId, entry);
}

int CTabCtrlZmk::InsertPage(int at, const QString& title, int pageId, TabDelete entry)
{
    if (!entry.page || at < 0 || at > GetItemCount())
        return -1;
    const bool first = GetItemCount() == 0;
    m_quiet = true;
    const int index = m_bar->insertTab(at, title);
    m_quiet = false;
    m_pages.insert(m_pages.begin() + index, {entry.page, entry.deleteFlag});
    m_ids.insert(m_ids.begin() + index, pageId);
    if (!first && m_shown >= index)
        ++m_shown;  // the page shown moved one to the right
    // Reparenting hides a widget; a page keeps the visibility its caller gave it.
    const bool visible = !entry.page->isHidden();
    entry.page->setParent(this, Qt::Widget);
    entry.page->setVisible(visible);
    if (width() > 0 && height() > 0)
        SizePage(index, width(), height());
    // Its layout is activated now, so that a change of its contents is heard while it is
    // hidden too (a layout that never ran keeps its changes to itself).
    entry.page->installEventFilter(this);
    if (QLayout* layout = entry.page->layout())
        layout->activate();
    KeepRoomForPages(*this);
    updateGeometry();
    QWidget* focus = nullptr;
    if (OnPageInit(index, pageId)) {
        const QList<QWidget*> children = entry.page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        focus = children.isEmpty() ? nullptr : children.first();
    } else {
        focus = QApplication::focusWidget();
    }
    m_focus.emplace(m_focus.begin() + index, focus);
    if (first) {
        m_shown = 0;
        entry.page->show();
    }
    return index;
}

bool CTabCtrlZmk::RemovePage(int index)
{
    if (index < 0 || index >= GetItemCount())
        return false;
    const size_t at = static_cast<size_t>(index);
    OnPageDestroy(index, m_ids[at]);
    if (GetItemCount() > 1 && GetCurSel() == index)
        ActivatePage(index + 1 < GetItemCount() ? index + 1 : index - 1);
    m_quiet = true;
    m_bar->removeTab(index);
    m_quiet = false;
    const Entry entry = m_pages[at];
    m_pages.erase(m_pages.begin() + index);
    m_focus.erase(m_focus.begin() + index);
    m_ids.erase(m_ids.begin() + index);
    if (entry.page)
        entry.page->removeEventFilter(this);
    ReleasePage(entry);
    m_shown = GetCurSel();
    updateGeometry();
    update();
    return true;
}

bool CTabCtrlZmk::ActivatePage(int index)
{
    if (index < 0 || index >= GetItemCount())
        return false;
    const int current = GetCurSel();
    if (current == index)
        return true;
    if (current >= 0) {
        m_focus[static_cast<size_t>(current)] = QApplication::focusWidget();
        if (QWidget* page = m_pages[static_cast<size_t>(current)].page)
            page->hide();
    }
    m_quiet = true;
    m_bar->setCurrentIndex(index);
    m_quiet = false;
    m_shown = index;
    if (QWidget* page = m_pages[static_cast<size_t>(index)].page) {
        if (QWidget* focus = m_focus[static_cast<size_t>(index)])
            focus->setFocus();
        SizePage(index, width(), height());
        page->show();
    }
    return true;
}

int CTabCtrlZmk::Extent() const
{
    if (GetItemCount() == 0)
        return Vertical(m_side) ? m_bar->sizeHint().width() : m_bar->sizeHint().height();
    const QRect item = m_bar->tabRect(0);
    return Vertical(m_side) ? item.width() : item.height();
}

QSize CTabCtrlZmk::AroundPages(QSize (QWidget::*hint)() const) const
{
    QSize page(0, 0);
    for (const Entry& entry : m_pages)
        if (entry.page)
            page = page.expandedTo((entry.page->*hint)()).expandedTo(entry.page->minimumSize());
    // The margins and the tabs are what the page rectangle of an empty client area lacks.
    const QRect none = shellctl::TabPageRect(m_side, 1, Extent(), 0, 0);
    QSize size(page.width() - none.width(), page.height() - none.height());
    const QSize bar = (m_bar->*hint)();
    if (Vertical(m_side))
        size.setHeight(std::max(size.height(), bar.height()));
    else
        size.setWidth(std::max(size.width(), bar.width()));
    return size;
}

QSize CTabCtrlZmk::minimumSizeHint() const { return AroundPages(&QWidget::minimumSizeHint); }
QSize CTabCtrlZmk::sizeHint() const { return AroundPages(&QWidget::sizeHint); }

bool CTabCtrlZmk::eventFilter(QObject* watched, QEvent* event)
{
    // A page whose contents changed their size (a longer value, a line shown): the control
    // asks for the room again. A hidden page's layout is run here, as a shown one runs its
    // own, so that its next change is heard as well.
    if (event->type() == QEvent::LayoutRequest) {
        auto* page = qobject_cast<QWidget*>(watched);
        if (page && !page->isVisible())
            if (QLayout* layout = page->layout())
                layout->activate();
        KeepRoomForPages(*this);
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void CTabCtrlZmk::SizePage(int index, int clientWidth, int clientHeight)
{
    if (index < 0 || index >= GetItemCount())
        return;
    QWidget* page = m_pages[static_cast<size_t>(index)].page;
    if (!page)
        return;
    // A tab bar keeps its tabs in one row.
    page->setGeometry(shellctl::TabPageRect(m_side, 1, Extent(), clientWidth, clientHeight));
}

void CTabCtrlZmk::PlaceBar()
{
    const int extent = Extent();
    switch (m_side) {
    case TabSide::Top:
        m_bar->setGeometry(0, 0, width(), extent);
        break;
    case TabSide::Bottom:
        m_bar->setGeometry(0, height() - extent, width(), extent);
        break;
    case TabSide::Left:
        m_bar->setGeometry(0, 0, extent, height());
        break;
    case TabSide::Right:
        m_bar->setGeometry(width() - extent, 0, extent, height());
        break;
    }
}

void CTabCtrlZmk::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceBar();
    SizePage(GetCurSel(), width(), height());
}

void CTabCtrlZmk::OnCurrentChanged(int index)
{
    if (m_quiet)
        return;
    // The user's switch: the old page first (deactivate, focus, hide), then the new one.
    const int old = m_shown;
    if (old >= 0 && old < GetItemCount() && old != index) {
        const size_t at = static_cast<size_t>(old);
        OnPageDeactivate(old, m_ids[at]);
        if (QWidget* page = m_pages[at].page) {
            m_focus[at] = QApplication::focusWidget();
            page->hide();
        }
    }
    m_shown = index;
    if (index < 0 || index >= GetItemCount())
        return;
    const size_t at = static_cast<size_t>(index);
    if (QWidget* page = m_pages[at].page) {
        if (QWidget* focus = m_focus[at])
            focus->setFocus();
        SizePage(index, width(), height());
        page->show();
    }
    OnPageActivate(index, m_ids[at]);
}

void CTabCtrlZmk::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    const int current = GetCurSel();
    if (current >= 0)
        if (QWidget* focus = m_focus[static_cast<size_t>(current)])
            focus->setFocus();
}

void CTabCtrlZmk::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    const int current = GetCurSel();
    if (current >= 0)
        m_focus[static_cast<size_t>(current)] = QApplication::focusWidget();
}

bool CTabCtrlZmk::OnPageInit(int, int) { return true; }
void CTabCtrlZmk::OnPageActivate(int, int) {}
void CTabCtrlZmk::OnPageDeactivate(int, int) {}
void CTabCtrlZmk::OnPageDestroy(int, int) {}
