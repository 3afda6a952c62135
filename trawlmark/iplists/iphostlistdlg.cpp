#include "trawlmark/iplists/iphostlistdlg.h"

#include "corvalink/iplists.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An item is edited in a framed box over its whole row, and every row is as tall as that
// box: the item view's own editor has no frame, so on a new, empty item the person saw
// nothing to type into.
class HostItemDelegate : public QStyledItemDelegate {
public:
    explicit HostItemDelegate(QObject* parent) : QStyledItemDelegate(parent), m_editorHeight(QLineEdit().sizeHint().height())
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(true);
        return edit;
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_editorHeight));
        return size;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

private:
    int m_editorHeight;
};

}  // namespace

CIPHostListDlg::CIPHostListDlg(QWidget* parent, CIPHostList& list) : uikit::Dialog(parent), m_hosts(list)
{
    setWindowTitle(QStringLiteral("Pre-Defined Hosts List"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Entries can be an IP address or a DNS-resolvable hostname."));
    m_list = form.Add(new QListWidget(this), IDC_LIST);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In-place editing on a double-click (and from Add); Escape cancels an edit.
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_list->setItemDelegate(new HostItemDelegate(m_list));
    uikit::Form buttons = form.Row();
    connect(buttons.Button(IDC_ADD, QStringLiteral("Add")), &QPushButton::clicked, this,
            &CIPHostListDlg::OnBnClickedAdd);
    connect(buttons.Button(IDC_DELETE, QStringLiteral("Delete")), &QPushButton::clicked, this,
            &CIPHostListDlg::OnBnClickedDelete);
    buttons.Stretch();
    form.OkCancel(QStringLiteral("Save"));
}

QListWidgetItem* CIPHostListDlg::AppendItem(const QString& text)
{
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void CIPHostListDlg::OnInitDialog()
{
    m_list->clear();
    for (const HostEntry& e : m_hosts.Entries())
        AppendItem(QString::fromLatin1(e.host.data(), static_cast<int>(e.host.size())));
}

void CIPHostListDlg::OnBnClickedAdd()
{
    QListWidgetItem* item = AppendItem(QString());
    m_list->setCurrentItem(item);
    m_list->editItem(item);
}

void CIPHostListDlg::OnBnClickedDelete()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    for (QListWidgetItem* item : selected)
        delete item;
}

bool CIPHostListDlg::OnOK()
{
    // The file is Latin-1 text: a host with a character outside that set is refused, never
    // saved with '?' in its place.
    std::vector<std::string> texts;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (RefuseOutsideLatin1(this, item->text(), QStringLiteral("The host on line %1").arg(i + 1), windowTitle())) {
            m_list->setCurrentItem(item);
            m_list->editItem(item);
            return false;
        }
        texts.push_back(item->text().toLatin1().toStdString());
    }
    // Adding a host resolves its name: a slow name server must not freeze the window.
    std::vector<HostEntry> entries;
    RunOffGuiThread([this, &texts, &entries] {
        for (const std::string& text : texts)
            entries.push_back(m_hosts.ResolvedEntry(text));
    });
    // The file's comments and other lines stay beside the hosts they stood with.
    m_hosts.Rebuild(std::move(entries), [](const HostEntry& a, const HostEntry& b) { return a.host == b.host; });
    return true;
}
