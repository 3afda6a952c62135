#include "trawlmark/refpriority/trhmrefpridlg.h"

#include <functional>
#include <utility>

#include <QAbstractSpinBox>
#include <QSignalBlocker>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include "corvalink/debuglog.h"
#include "corvalink/tarnholm.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

namespace {

// Two arrows and no value: each click reports its direction.
class StepArrows : public QAbstractSpinBox {
public:
    StepArrows(QWidget* parent, std::function<void(int)> stepped) : QAbstractSpinBox(parent), m_stepped(std::move(stepped))
    {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setReadOnly(true);
        setMaximumWidth(sizeHint().height());
    }
    // A step is the person's act on the order, also one that ends where it began (down and
    // up again): the recorder follows no value here (there is none), so the arrows say so,
    // and the order is written as the person's whole list, not guessed from a difference.
    void stepBy(int steps) override
    {
        uikit::MarkActed(this);
        m_stepped(steps);
    }

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    std::function<void(int)> m_stepped;
};

}  // namespace

CTrhmRefPriDlg::CTrhmRefPriDlg(QWidget* parent, const std::array<uint8_t, kRefPriBlockSize>& block)
    : uikit::Dialog(parent), m_block(block)
{
    setWindowTitle(QStringLiteral("Reference Priority Configuration"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Change reference position to change its priority. Top is highest.\nOscillators are "
                              "always available at the lowest priority."));
    uikit::Form row = form.Row();
    m_list = row.Add(new QListWidget(this), IDC_REFERENCE_LIST);
    // Qt's up arrow steps by +1: it is the step that moves a reference up.
    row.Add(new StepArrows(this, [this](int steps) { OnSpin(-steps); }), IDC_SPIN);
    m_allow = form.Check(IDC_ENABLE_SELECTED, QStringLiteral("Allow Selected Reference"));
    m_allow->hide();
    form.OkCancel();
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CTrhmRefPriDlg::OnSelectionChanged);
    connect(m_allow, &QCheckBox::clicked, this, &CTrhmRefPriDlg::OnAllowClicked);
}

void CTrhmRefPriDlg::OnInitDialog()
{
    m_rows = RefPriRows(m_block);
    for (const RefPriRow& row : m_rows)
        m_list->addItem(QString::fromStdString(row.name));
}

void CTrhmRefPriDlg::OnSelectionChanged()
{
    const int row = m_list->currentRow();
    if (row < 0 || m_list->selectedItems().isEmpty()) {
        m_allow->hide();
        return;
    }
    {
        // Showing the selected reference's flag is no act on it.
        const QSignalBlocker quiet(m_allow);
        m_allow->setChecked(RefPriIsAllowed(m_block, m_rows[static_cast<size_t>(row)].entry));
    }
    m_allow->show();
}

void CTrhmRefPriDlg::OnAllowClicked(bool checked)
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    const size_t entry = m_rows[static_cast<size_t>(row)].entry;
    SetRefPriAllowed(m_block, entry, checked);
    if (entry < m_flagSet.size())
        m_flagSet[entry] = true;
}

void CTrhmRefPriDlg::OnSpin(int delta)
{
    const int row = m_list->currentRow();
    if (row < 0 || m_list->selectedItems().isEmpty())
        return;
    if (!MoveRefPriRow(m_block, m_rows, static_cast<size_t>(row), delta))
        return;
    const int target = delta < 0 ? row - 1 : row + 1;
    // The two entries swapped places, each with the flag the person set in it.
    const size_t a = m_rows[static_cast<size_t>(row)].entry, b = m_rows[static_cast<size_t>(target)].entry;
    if (a < m_flagSet.size() && b < m_flagSet.size())
        std::swap(m_flagSet[a], m_flagSet[b]);
    delete m_list->takeItem(row);
    m_list->insertItem(target, QString::fromStdString(m_rows[static_cast<size_t>(target)].name));
    m_list->setCurrentRow(target);
}

std::optional<uikit::WrittenBytes> CTrhmRefPriDlg::BytesWritten() const
{
    // The box writes the flag of each reference the person set with it (not those of the
    // references only shown in it, which stay the device's); a step moves whole entries.
    std::vector<uikit::RecordBytes> flags;
    for (size_t entry = 0; entry < kRefPriEntryCount; ++entry)
        if (m_flagSet[entry])
            flags.push_back({"TRHMREFPRI_CFG", kRefPriEntryFirst + entry * kRefPriEntrySize + kRefPriFlagsAt, 1});
    return uikit::WrittenBytes{{IDC_ENABLE_SELECTED, flags},
                               {IDC_SPIN, {{"TRHMREFPRI_CFG", kRefPriEntryFirst, kRefPriEntryCount * kRefPriEntrySize}}}};
}

int OpenTrhmRefPriDlg(const clockconfig::LaunchContext& context)
{
    CTzk1000NetAppliance& working = context.working;
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(&working);
    if (!newer) {
        Debug_Printf("%s - %s is not a newer-platform copy", "OpenTrhmRefPriDlg", working.DeviceName.c_str());
        return uikit::IDCANCEL;
    }
    CTrhmRefPriDlg dialog(context.parent, newer->RefPriCfg);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        newer->RefPriCfg = dialog.Block();
    return result;
}
