/*
 * Runs the pulse output dialog on a private copy of PPO_CFG taken in the constructor. A list
 * choice or a finished cycles or debounce edit takes one path: Store reads all controls and lets
 * StorePpo write the acted ones into m_record, then Refresh fills the controls again from
 * m_record. The record is thus the state that counts and the widgets mirror it. OnInitDialog has
 * to fill the lists before the first Refresh, since Select can only find texts already listed.
 * OnOK stores once more and then checks the intervals as counts.
 */
#include "trawlmark/refinputs/ppomoduledlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "corvalink/bytefields.h"
#include "trawlmark/clockconfig/copyback.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

using D = CTzk1000PpoModuleDlg;
// One past the last mode with a text. Refresh treats it apart: it leaves the main controls as they
// are and may show a placeholder interval.
constexpr uint8_t kNoModeText = 7;
constexpr char kHelp[] =
    "The resolution of the PPO output is 500 microseconds. The interval must be increments of .0005. Once locked to a "
    "reference and the internal time is skewed to the reference top of second, accuracies (from edge to edge) of 1 "
    "microsecond can be achieved (assumes a stable reference, such as GPS, and an OCXO HSO is installed).\n\nThe PPO "
    "output will resynchronize to top of second after the number of cycles has completed. To maintain "
    "synchronization to top of second, do not use a value of zero.";
// The position is the value of the edge byte, so the order must match the list in which StorePpo
// looks the text up: "Any" is 2 in both.
constexpr const char* kEdges[] = {"Rising", "Falling", "Any"};

// A sorted drop-down list, as the dialog's lists are.
QComboBox* SortedList(uikit::Form& form, const QString& label, int id, int labelId = -1)
{
    return form.Field(label, labelId).Combo(id);
}

// Inserts before the first entry that is not less than the text. List positions therefore differ
// from stored values: the edges end up as Any, Falling, Rising at 0, 1, 2, while their bytes are
// 2, 1, 0. This is why the lists are selected and read by text, not by index.
void AddSorted(QComboBox* list, const QString& text)
{
    int at = 0;
    while (at < list->count() && list->itemText(at) < text)
        ++at;
    list->insertItem(at, text);
}

// Shows the entry of `text` (none for an empty text). A list already showing it is left
// alone: showing again what a list shows is no change of the person's.
void Select(QComboBox* list, const QString& text)
{
    // findText gives -1 for a text the list lacks, which clears the selection: a stored mode 3 on
    // a device with the family bit, where it is not offered, shows as nothing chosen.
    const int index = text.isEmpty() ? -1 : list->findText(text);
    if (list->currentIndex() != index)
        list->setCurrentIndex(index);
}

}  // namespace

// The family bit is tested once for the flag and once for the unit, both from the same id, so the
// two agree for the life of the dialog. The lists stay empty until OnInitDialog.
CTzk1000PpoModuleDlg::CTzk1000PpoModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_working(working),
      m_currentIdScheme((working.FamilyId & kFamilyIdScheme) != 0),
      m_unit(PpoTimeUnit(working.FamilyId))
{
    std::copy(working.PpoCfg.begin(), working.PpoCfg.end(), m_record.begin());
    setWindowTitle(QStringLiteral("Programmable Pulse Output (PPO)"));
    uikit::Form form(this);
    SortedList(form, QStringLiteral("Output Mode:"), IDC_MODE);
    SortedList(form, QStringLiteral("Initial Output State"), IDC_STATE);
    {
        uikit::Form row = form.Field(QStringLiteral("Interval 1 (seconds)"), IDC_INTERVAL_1_LABEL);
        row.Edit(IDC_INTERVAL_1);
        row.Label(QString(), IDC_LEVEL_1);
    }
    {
        uikit::Form row = form.Field(QStringLiteral("Interval 2 (seconds)"), IDC_INTERVAL_2_LABEL);
        row.Edit(IDC_INTERVAL_2);
        row.Label(QString(), IDC_LEVEL_2);
    }
    form.Field(QStringLiteral("Number of Cycles\n(0=forever)"), IDC_CYCLES_LABEL).Edit(IDC_CYCLES);
    SortedList(form, QStringLiteral("External Trigger Edge"), IDC_EDGE, IDC_EDGE_LABEL);
    form.Field(QStringLiteral("Trigger Debounce (ms)"), IDC_DEBOUNCE_LABEL).Edit(IDC_DEBOUNCE);
    QCheckBox* overrideBox = form.Check(IDC_OVERRIDE, QStringLiteral("Override"));
    overrideBox->hide();
    overrideBox->setEnabled(false);
    form.Label(QString::fromLatin1(kHelp), IDC_HELP_TEXT)->setWordWrap(true);
    form.OkCancel();

    // activated comes from the person's choice and not from setCurrentIndex, so Refresh can set
    // the lists without starting another store.
    for (int id : {IDC_MODE, IDC_STATE, IDC_EDGE})
        connect(Control<QComboBox>(id), &QComboBox::activated, this, [this] { StoreAndRefresh(); });
    // setText does not emit editingFinished either. The interval edits have no handler: what is
    // typed there is stored with the next list choice, the next finished cycles edit or OK.
    for (int id : {IDC_CYCLES, IDC_DEBOUNCE})
        connect(Control<QLineEdit>(id), &QLineEdit::editingFinished, this, [this] { StoreAndRefresh(); });
}

void CTzk1000PpoModuleDlg::OnInitDialog()
{
    auto* modes = Control<QComboBox>(IDC_MODE);
    for (uint8_t mode : PpoModesOffered(m_working))
        AddSorted(modes, QString::fromLatin1(PpoModeText(mode)));
    // The help speaks of a 500 microsecond step, which is the interval unit only with the family
    // bit.
    Control(IDC_HELP_TEXT)->setVisible(m_currentIdScheme);
    for (const char* state : {"Low", "High"})
        AddSorted(Control<QComboBox>(IDC_STATE), QString::fromLatin1(state));
    for (const char* edge : kEdges)
        AddSorted(Control<QComboBox>(IDC_EDGE), QString::fromLatin1(edge));
    // Comes last because Qt selects the first entry added to an empty list; this replaces that
    // chance selection by the stored values, or by none.
    Refresh();
}

void CTzk1000PpoModuleDlg::Refresh()
{
    // Each pass starts with these hidden and disabled. Only the cycles pair is brought back below,
    // so edge and debounce stay out of sight in every mode.
    for (int id : {IDC_EDGE, IDC_EDGE_LABEL, IDC_DEBOUNCE, IDC_DEBOUNCE_LABEL, IDC_CYCLES, IDC_CYCLES_LABEL}) {
        Control(id)->hide();
        Control(id)->setEnabled(false);
    }
    const uint8_t mode = m_record[kPpoModeAt];
    Select(Control<QComboBox>(IDC_MODE), mode < kPpoModeCount ? QString::fromLatin1(PpoModeText(mode)) : QString());
    const bool withCycles = mode >= 2 && mode <= 6;
    auto* cycles = Control<QLineEdit>(IDC_CYCLES);
    cycles->setText(QString::number(corva::le32(m_record, kPpoCyclesAt)));
    // Changes the text only. The count in m_record stays until a Store finds the cycles edit acted
    // on.
    if (mode == 0 || mode == 1)
        cycles->setText(QStringLiteral("0"));
    // Mode 7 leaves these controls as they are; any other value, even 8 or above, shows and
    // enables them.
    if (mode != kNoModeText) {
        for (int id : {IDC_MODE, IDC_STATE, IDC_INTERVAL_1, IDC_INTERVAL_2, IDC_INTERVAL_1_LABEL, IDC_INTERVAL_2_LABEL,
                       IDC_LEVEL_1, IDC_LEVEL_2}) {
            Control(id)->show();
            Control(id)->setEnabled(true);
        }
    }
    for (int id : {IDC_CYCLES, IDC_CYCLES_LABEL}) {
        Control(id)->setVisible(withCycles);
        Control(id)->setEnabled(withCycles);
    }

    const uint8_t state = m_record[kPpoStateAt];
    Select(Control<QComboBox>(IDC_STATE), state == 0 ? QStringLiteral("High") : state == 1 ? QStringLiteral("Low") : QString());
    // The level beside interval 1 is the opposite of the initial state and interval 2 returns to
    // it: High gives Low, then High. A state byte above 1 selects nothing and leaves the labels'
    // text as it was.
    if (state <= 1) {
        Control<QLabel>(IDC_LEVEL_1)->setText(state == 0 ? QStringLiteral("Low") : QStringLiteral("High"));
        Control<QLabel>(IDC_LEVEL_2)->setText(state == 0 ? QStringLiteral("High") : QStringLiteral("Low"));
    }
    // For display only: in mode 7 with the family bit both intervals read as one count, 0.0005,
    // whatever the record holds.
    const bool placeholder = mode == kNoModeText && m_currentIdScheme;
    for (auto [id, at] : {std::pair{int(IDC_INTERVAL_1), kPpoInterval1At}, std::pair{int(IDC_INTERVAL_2), kPpoInterval2At}}) {
        const uint32_t count = placeholder ? 1 : corva::le32(m_record, at);
        Control<QLineEdit>(id)->setText(QString::fromStdString(PpoIntervalText(count, m_unit)));
    }
    const uint8_t edge = m_record[kPpoEdgeAt];
    Select(Control<QComboBox>(IDC_EDGE), edge < std::size(kEdges) ? QString::fromLatin1(kEdges[edge]) : QString());
    Control<QLineEdit>(IDC_DEBOUNCE)->setText(QString::number(m_record[kPpoDebounceAt]));
}

// All texts are gathered, but StorePpo looks only at those whose flag is set. Without the flags a
// placeholder interval or an empty selection would be taken for an entry.
bool CTzk1000PpoModuleDlg::Store()
{
    PpoEntries entries;
    entries.mode = EnteredText(Control<QComboBox>(IDC_MODE)->currentText());
    entries.state = EnteredText(Control<QComboBox>(IDC_STATE)->currentText());
    entries.interval1 = EnteredText(Control<QLineEdit>(IDC_INTERVAL_1)->text());
    entries.interval2 = EnteredText(Control<QLineEdit>(IDC_INTERVAL_2)->text());
    entries.cycles = EnteredText(Control<QLineEdit>(IDC_CYCLES)->text());
    entries.edge = EnteredText(Control<QComboBox>(IDC_EDGE)->currentText());
    entries.debounce = EnteredText(Control<QLineEdit>(IDC_DEBOUNCE)->text());
    entries.modeActed = Acted(IDC_MODE);
    entries.stateActed = Acted(IDC_STATE);
    entries.interval1Acted = Acted(IDC_INTERVAL_1);
    entries.interval2Acted = Acted(IDC_INTERVAL_2);
    entries.cyclesActed = Acted(IDC_CYCLES);
    entries.edgeActed = Acted(IDC_EDGE);
    entries.debounceActed = Acted(IDC_DEBOUNCE);
    if (auto refused = StorePpo(entries, m_unit, m_record)) {
        ShowRefusal(this, *refused);
        return false;
    }
    return true;
}

// Refresh runs even after a refusal, so the refused text gives way to the stored value, as do
// later entries that StorePpo did not reach. An accepted interval comes back rounded: with the
// 0.0005 unit, 0.0012 is 2.4 counts, is stored as 2 and shows as 0.0010.
void CTzk1000PpoModuleDlg::StoreAndRefresh()
{
    Store();
    Refresh();
}

// The offsets and sizes mirror what StorePpo writes for each control; a change to one needs the
// same change in the other.
std::optional<uikit::WrittenBytes> CTzk1000PpoModuleDlg::BytesWritten() const
{
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"PPO_CFG", offset, size}; };
    // A mode without cycles (0 and 1) shows and keeps no cycles: choosing it writes 0 there.
    return uikit::WrittenBytes{{IDC_MODE, {at(kPpoModeAt, 1), at(kPpoCyclesAt, 4)}},
                               {IDC_STATE, {at(kPpoStateAt, 1)}},
                               {IDC_INTERVAL_1, {at(kPpoInterval1At, 4)}},
                               {IDC_INTERVAL_2, {at(kPpoInterval2At, 4)}},
                               {IDC_CYCLES, {at(kPpoCyclesAt, 4)}},
                               {IDC_EDGE, {at(kPpoEdgeAt, 1)}},
                               {IDC_DEBOUNCE, {at(kPpoDebounceAt, 1)}}};
}

bool CTzk1000PpoModuleDlg::OnOK()
{
    // Has to precede the check, which works on rounded counts: 0.0002 with the 0.0005 unit is 0.4
    // counts, is stored as 0 and is then refused in modes 2 to 6.
    if (!Store())
        return false;
    // A zero interval the device holds is the device's; one the person gave, or one a
    // newly chosen mode now needs, is checked.
    const bool modeActed = Acted(IDC_MODE);
    const std::vector<Refusal> refusals = CheckPpoIntervals(
        m_record, m_currentIdScheme, {modeActed || Acted(IDC_INTERVAL_1), modeActed || Acted(IDC_INTERVAL_2)});
    // Two zero intervals are both reported by a single OK.
    for (const Refusal& refused : refusals)
        ShowRefusal(this, refused);
    return refusals.empty();
}

namespace clockconfig {

// Record() is evaluated before the dialog runs, so it must go on returning a reference; a copy
// would hold the bytes from before the person's changes.
int OpenPpoModule(const LaunchContext& context)
{
    CTzk1000PpoModuleDlg dialog(context.parent, context.working);
    return RunAndCopyBack(dialog, dialog.Record(), context.working.PpoCfg);
}

}  // namespace clockconfig
