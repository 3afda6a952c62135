#include "trawlmark/shell/controls/sortlistctrl.h"

#include "trawlmark/shell/controls/listsort.h"
#include "uikit/color.h"

#include <QItemSelectionModel>

namespace {

// Refuses every change of which rows are selected or current while the owner has frozen
// them. Rows that go away still leave the selection (that changes no remaining row).
class StateGuardSelectionModel : public QItemSelectionModel {
public:
    StateGuardSelectionModel(QAbstractItemModel* model, const CSortMFCListCtrl* list)
        : QItemSelectionModel(model, const_cast<CSortMFCListCtrl*>(list)), m_list(list)
    {
    }

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (Allowed()) QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (Allowed()) QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        if (Allowed()) QItemSelectionModel::select(selection, command);
    }
    void clearCurrentIndex() override
    {
        if (Allowed()) QItemSelectionModel::clearCurrentIndex();
    }

    // The list is going: from now on nothing is refused.
    void Detach() { m_list = nullptr; }

private:
    bool Allowed() const { return m_list == nullptr || m_list->GetAllowStateChanges(); }
    const CSortMFCListCtrl* m_list;
};

}  // namespace

CSortMFCListCtrl::CSortMFCListCtrl(QWidget* parent) : ReportList(parent)
{
    QItemSelectionModel* previous = selectionModel();
    setSelectionModel(new StateGuardSelectionModel(model(), this));
    delete previous;
}

CSortMFCListCtrl::~CSortMFCListCtrl()
{
    // The base classes empty the model after this body, and the selection model clears
    // itself then: it must not ask this list, no longer one, whether that is allowed.
    if (auto* guard = dynamic_cast<StateGuardSelectionModel*>(selectionModel()))
        guard->Detach();
}

int CSortMFCListCtrl::OnCompareItems(std::uint64_t data1, std::uint64_t data2, int column)
{
    const int row1 = FindItemByData(data1);
    const int row2 = FindItemByData(data2);
    return shellctl::CompareItemTexts(GetItemText(row1, column), GetItemText(row2, column));
}

CIXAListCtrl::CIXAListCtrl(QWidget* parent) : ReportList(parent) {}

CIXAListCtrl::~CIXAListCtrl() = default;

QColor CIXAListCtrl::OnGetCellBkColor(int row, int)
{
    return GetItemData(row) != 0 ? uikit::FromColorRef(0x00FF00) : QColor();
}
