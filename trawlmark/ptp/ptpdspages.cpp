/*
 * Builds the PTP data-set pages (default, foreign master, parent, current, time properties and
 * port) and gathers what the operator changed on them. Constructors lay out controls under numeric
 * ids; the fill and update methods pass raw record spans to helpers that return a PageFill, and
 * Apply writes it into the controls. ReadEntries on the default, time-properties and port pages
 * goes the other way, giving a value just for controls the operator acted on. The older flag picks
 * a different set of controls on some pages, so the shared lookups accept a missing id. The port
 * page also checks its entries against the shared profile ranges when a field loses the focus,
 * which relies on FillAtOpen having stored the opening texts.
 */
#include "trawlmark/ptp/ptpdspages.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "trawlmark/clockconfig/entrychecks.h"
#include "trawlmark/clockconfig/numberedit.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpwidgets.h"
#include "uikit/acted.h"
#include "uikit/controlid.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;
using namespace reference::dsid;

namespace {

// Maps byte for byte to the first 256 Unicode characters, so bytes above 127 cannot fail to
// decode. Because it passes a C string, the text ends at the first NUL.
QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

// The range is just a label beside the field; AddNumberEdit is told the sign and nothing about
// limits. Passing no range leaves the label out.
QLineEdit* NumberField(uikit::Form& form, const QString& label, int id, NumberSign sign, const char* range = nullptr)
{
    uikit::Form row = form.Field(label);
    QLineEdit* edit = AddNumberEdit(row, id, sign);
    if (range)
        row.Label(QString::fromLatin1(range));
    return edit;
}

}  // namespace

// ---- shared ----

CPtpDsPage::CPtpDsPage(QWidget* parent, bool older) : CTabPageZmk(parent), m_older(older) {}

// Ids that this page does not have are skipped, so one fill can serve both layouts. Controls the
// fill does not name keep what they show.
void CPtpDsPage::Apply(const PageFill& fill)
{
    for (const auto& [id, text] : fill.texts) {
        // The search starts at this page because ids repeat between pages: kField1557 is the
        // domain on the default page and the port state on the port page.
        QWidget* w = uikit::FindControl<QWidget>(this, id);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            SetQuietText(edit, Latin1(text));
        else if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(Latin1(text));
    }
    // A radio entry is keyed by the id of its True button. State 1 checks True, 0 checks False,
    // and another value leaves both off. setChecked does not emit clicked, so the handlers from
    // AddTrueFalse stay out of it.
    for (const auto& [trueId, state] : fill.radios) {
        const auto it = m_pairs.find(trueId);
        if (it == m_pairs.end())
            continue;
        it->second.first->setChecked(state == 1);
        it->second.second->setChecked(state == 0);
    }
    for (const auto& [id, index] : fill.combos) {
        if (auto* combo = uikit::FindControl<QComboBox>(this, id)) {
            // Without the blocker, setting the index would emit the combo's change signals as if a
            // choice had been made.
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(index);
        }
    }
}

// False covers three cases: False is chosen, neither button is checked, or the page has no such
// pair.
bool CPtpDsPage::IsTrue(int trueId) const
{
    const auto it = m_pairs.find(trueId);
    return it != m_pairs.end() && it->second.first->isChecked();
}

// No value means the field was not acted on or is not on this page; an empty string means the
// operator emptied it. Callers must keep the two apart.
std::optional<std::string> CPtpDsPage::ActedText(int id) const
{
    const auto* edit = uikit::FindControl<QLineEdit>(this, id);
    return edit && uikit::Acted(edit) ? std::optional<std::string>(EditBytes(edit)) : std::nullopt;
}

// An act on either button counts for the pair, and the answer is the state of the True button.
// After a click on False the result holds false, whereas an untouched pair gives no value at all.
std::optional<bool> CPtpDsPage::ActedTrue(int trueId) const
{
    const auto it = m_pairs.find(trueId);
    if (it == m_pairs.end() || !(uikit::Acted(it->second.first) || uikit::Acted(it->second.second)))
        return std::nullopt;
    return it->second.first->isChecked();
}

std::optional<int> CPtpDsPage::ActedIndex(int id) const
{
    const auto* combo = uikit::FindControl<QComboBox>(this, id);
    return combo && uikit::Acted(combo) ? std::optional<int>(combo->currentIndex()) : std::nullopt;
}

QString CPtpDsPage::TextOf(int id) const
{
    const auto* edit = uikit::FindControl<QLineEdit>(this, id);
    return edit ? edit->text() : QString();
}

void CPtpDsPage::AddTrueFalse(uikit::Form& form, const QString& label, int trueId, int falseId)
{
    uikit::Form row = form.Field(label);
    QRadioButton* yes = row.Radio(trueId, QStringLiteral("True"));
    QRadioButton* no = row.Radio(falseId, QStringLiteral("False"));
    // Qt treats auto-exclusive radio buttons under one parent as a single group, so separate pairs
    // could uncheck each other. It also refuses to uncheck a group's checked button, while Apply
    // must be able to leave both off.
    for (QRadioButton* r : {yes, no})
        r->setAutoExclusive(false);
    // With auto-exclusion off, a click toggles the button, so clicking a checked True would clear
    // it. The handler sets it again and clears its partner, which makes the pair behave like a
    // normal choice.
    connect(yes, &QRadioButton::clicked, this, [yes, no] {
        yes->setChecked(true);
        no->setChecked(false);
    });
    connect(no, &QRadioButton::clicked, this, [yes, no] {
        no->setChecked(true);
        yes->setChecked(false);
    });
    // Apply, IsTrue and ActedTrue find the pair through this entry, under the True id; the False
    // id is not a key.
    m_pairs[trueId] = {yes, no};
}

QLineEdit* CPtpDsPage::AddReadOnly(uikit::Form& form, const QString& label, int id)
{
    QLineEdit* edit = form.Field(label).Edit(id);
    edit->setReadOnly(true);
    return edit;
}

void CPtpDsPage::AddReadOnly(uikit::Form& form, std::initializer_list<std::pair<const char*, int>> rows)
{
    for (const auto& [label, id] : rows)
        AddReadOnly(form, QString::fromLatin1(label), id);
}

// ---- default ----

CPtpDefaultDsDlg::CPtpDefaultDsDlg(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(QStringLiteral("PTP Default Data Set"));
    AddReadOnly(form, QStringLiteral("Clock ID"), kField1424);
    NumberField(form, QStringLiteral("Domain"), kField1557, NumberSign::Unsigned, "0 to 127");
    AddTrueFalse(form, QStringLiteral("Slave-Only Flag"), kSlaveOnlyTrue, kSlaveOnlyFalse);
    AddTrueFalse(form, QStringLiteral("Two-Step Flag"), kTwoStepTrue, kTwoStepFalse);
    NumberField(form, QStringLiteral("Priority 1"), kField1338, NumberSign::Unsigned, "0 to 255");
    NumberField(form, QStringLiteral("Priority 2"), kPriority2, NumberSign::Unsigned, "0 to 255");
    AddReadOnly(form, {{"Number of Ports", kNumberOfPorts},
                       {"Clock Quality Class", kClass},
                       {"Clock Quality Accuracy", kAccuracy},
                       {"Clock Quality Variance", kVariance}});
    form.Stretch();
}

// When blank, the status part is replaced by an empty span, but the configuration bytes in misc
// are still passed on.
void CPtpDefaultDsDlg::UpdateStatus(bool blank, corva::ConstByteSpan misc, corva::ConstByteSpan status)
{
    Apply(DefaultPageUpdate(misc, blank ? corva::ConstByteSpan() : status));
}

// The read-only rows are not collected. An entry without a value tells the receiver that the
// operator left that field alone.
void CPtpDefaultDsDlg::ReadEntries(PtpAdvEntries& e) const
{
    e.domain = ActedText(kField1557);
    e.priority1 = ActedText(kField1338);
    e.priority2 = ActedText(kPriority2);
    e.slaveOnly = ActedTrue(kSlaveOnlyTrue);
    e.twoStep = ActedTrue(kTwoStepTrue);
}

// ---- foreign master ----

CPtpFmdsDlg::CPtpFmdsDlg(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(QStringLiteral("Foreign Master Data Set"));
    if (older) {
        // The list is disabled, so the operator cannot pick an entry from it; FillIndexes and
        // ShowEntry determine what is displayed.
        QComboBox* shown = form.Field(QStringLiteral("FMDS entry currently displayed")).Combo(kFmdsSelector);
        shown->setEnabled(false);
    } else {
        AddReadOnly(form, QStringLiteral("FMDS entry currently displayed"), kFmdsIndex);
    }
    AddReadOnly(form, {{"Clock ID", kField1424},
                       {"Port Number", kField1557},
                       {"Count of Announce Msgs", kFmdsAnnounceCount},
                       {"Priority 1", kField1338},
                       {"Priority 2", kFmdsPriority2},
                       {"Class", kFmdsClass},
                       {"Accuracy", kFmdsAccuracy},
                       {"Variance (nsec)", kFmdsVariance},
                       {"Grand Master ID", kFmdsGrandmaster}});
    form.Stretch();
}

void CPtpFmdsDlg::ShowEntry(unsigned index, corva::ConstByteSpan entry)
{
    Apply(ForeignMasterPage(entry, index, m_older));
}

// Fills the older layout's list with zero-based numbers: a count of 3 gives 0, 1 and 2 with 0
// selected, and a count of 0 leaves nothing selected. The newer layout has no list, so the call
// does nothing there. The entry's own data come from ShowEntry.
void CPtpFmdsDlg::FillIndexes(int count)
{
    auto* shown = uikit::FindControl<QComboBox>(this, kFmdsSelector);
    if (!shown)
        return;
    const QSignalBlocker quiet(shown);
    shown->clear();
    for (int i = 0; i < count; ++i)
        shown->addItem(QString::number(i));
    shown->setCurrentIndex(count > 0 ? 0 : -1);
}

// ---- parent ----

CPtpParentDS::CPtpParentDS(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(QStringLiteral("PTP Parent Data Set"));
    AddReadOnly(form, {{"Port ID", kField1424},
                       {"Stats", kField1557},
                       {"Variance (nsec)", kParentVariance},
                       {"Phase Change Rate", kField1338},
                       {"Priority 1", kParentPriority1},
                       {"Priority 2", kParentPriority2},
                       {"Grand Master ID", kParentGrandmaster},
                       {"GM Clock Quality Class", kParentGmClass},
                       {"GM Clock Quality Accuracy", kParentGmAccuracy},
                       {"GM Clock Quality Variance (nsec)", kParentGmVariance}});
    form.Stretch();
}

void CPtpParentDS::UpdateStatus(bool blank, corva::ConstByteSpan status)
{
    Apply(ParentPageUpdate(blank ? corva::ConstByteSpan() : status));
}

// ---- current ----

CPtpCurrentDsDlg::CPtpCurrentDsDlg(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(QStringLiteral("Current Data Set"));
    AddReadOnly(form, {{"Steps Removed", kField1424},
                       {"Offset From Master (nsec)", kField1557},
                       {"Mean Path Delay (nsec)", kMeanPathDelay}});
    form.Stretch();
}

// ---- time properties ----

CPtpTimePropertiesDsDlg::CPtpTimePropertiesDsDlg(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(QStringLiteral("Time Properties Data Set"));
    if (older) {
        NumberField(form, QStringLiteral("When Master: UTC Offset"), kMasterUtcOffset, NumberSign::Unsigned);
        AddTrueFalse(form, QStringLiteral("When Master: UTC Offset Valid"), kMasterUtcValidTrue, kMasterUtcValidFalse);
    } else {
        uikit::Form master = form.Group(QStringLiteral("When master, configuration values:"));
        NumberField(master, QStringLiteral("UTC Offset"), kMasterUtcOffset, NumberSign::Unsigned);
        AddTrueFalse(master, QStringLiteral("UTC Offset Valid"), kMasterUtcValidTrue, kMasterUtcValidFalse);
        QComboBox* timescale = master.Field(QStringLiteral("PTP Timescale")).Combo(kMasterTimescale);
        // The position in this list is what ReadEntries reports: 0 for PTP (TAI), 1 for ARB (UTC).
        timescale->addItems({QStringLiteral("PTP (TAI)"), QStringLiteral("ARB (UTC)")});
    }
    // The older layout puts the status rows straight into the page's form, the newer one into a
    // group; the code below serves both through this one name.
    uikit::Form now = older ? form : form.Group(QStringLiteral("Current status:"));
    AddReadOnly(now, QStringLiteral("Current UTC Offset"), kField1424);
    AddTrueFalse(now, QStringLiteral("Current UTC Offset Valid"), kUtcValidTrue, kUtcValidFalse);
    AddTrueFalse(now, QStringLiteral("Leap Second is 59"), kLeap59True, kLeap59False);
    AddTrueFalse(now, QStringLiteral("Leap Second is 61"), kLeap61True, kLeap61False);
    AddReadOnly(now, QStringLiteral("Time Traceable"), kField1557);
    AddReadOnly(now, QStringLiteral("Frequency Traceable"), kFrequencyTraceable);
    if (older) {
        AddReadOnly(now, QStringLiteral("PTP Timescale"), kOldTimescale);
    } else {
        QComboBox* timescale = now.Field(QStringLiteral("PTP Timescale")).Combo(kTimescale);
        timescale->addItems({QStringLiteral("PTP (TAI)"), QStringLiteral("ARB (UTC)")});
        timescale->setEnabled(false);
    }
    AddReadOnly(now, QStringLiteral("Time Source"), kTimeSource);
    form.Stretch();
}

void CPtpTimePropertiesDsDlg::FillAtOpen(corva::ConstByteSpan misc)
{
    // Filling comes first, then enabling. In the older layout a second fill follows and overrides
    // this one where both name the same control.
    Apply(TimePropertiesAtOpen(misc, m_older));
    const bool editable = HasPtpMarker(misc);
    // The UTC offset and its valid pair exist in both layouts, so they are used without a null
    // check. A layout that dropped them would break here and in ReadEntries.
    uikit::FindControl<QWidget>(this, kMasterUtcOffset)->setEnabled(editable);
    m_pairs[kMasterUtcValidTrue].first->setEnabled(editable);
    m_pairs[kMasterUtcValidTrue].second->setEnabled(editable);
    if (m_older)
        Apply(TimePropertiesOld(misc));
}

void CPtpTimePropertiesDsDlg::UpdateStatus(bool blank, corva::ConstByteSpan status)
{
    Apply(TimePropertiesUpdate(blank ? corva::ConstByteSpan() : status));
}

void CPtpTimePropertiesDsDlg::ReadEntries(PtpAdvEntries& e) const
{
    e.masterUtcOffset = ActedText(kMasterUtcOffset);
    // Reports the enabled state that FillAtOpen set from the PTP marker. In Qt a widget also
    // counts as disabled while a parent is disabled, so this must be read with the page enabled.
    e.masterUtcOffsetEditable = uikit::FindControl<QLineEdit>(this, kMasterUtcOffset)->isEnabled();
    e.masterUtcValid = ActedTrue(kMasterUtcValidTrue);
    // The older layout has no such list, so this stays without a value there.
    e.timescaleIndex = ActedIndex(kMasterTimescale);
}

// ---- port ----

CPtpPortDsDlg::CPtpPortDsDlg(QWidget* parent, bool older) : CPtpDsPage(parent, older)
{
    uikit::Form form(this);
    form.Label(older ? QStringLiteral("Port DataSet") : QStringLiteral("Port Data Set"));
    AddReadOnly(form, QStringLiteral("Clock ID"), kField1424);
    if (!older)
        AddReadOnly(form, QStringLiteral("Port ID"), kPortId);
    AddReadOnly(form, QStringLiteral("Port State"), kField1557);
    struct Interval {
        const char* label;
        int id, noteId;
        bool editable;
    };
    // Adds one interval row: the field, an empty label for its explanation, and the link that
    // rewrites the label when the text changes. Editable rows also get the event filter for the
    // range check; the read-only one does not need it.
    const auto interval = [&](const Interval& i) {
        uikit::Form row = form.Field(QString::fromLatin1(i.label));
        QLineEdit* edit = i.editable ? AddNumberEdit(row, i.id, NumberSign::Signed) : row.Edit(i.id);
        edit->setReadOnly(!i.editable);
        row.Label(QString(), i.noteId);
        // The id is copied into the handler because i refers to a temporary that is gone once the
        // row has been added.
        connect(edit, &QLineEdit::textChanged, this, [this, id = i.id] { OnChangeInterval(id); });
        if (i.editable)
            edit->installEventFilter(this);
    };
    interval({"Log Min Delay Request Interval", kLogMinDelayRequest, kDelayRequestNote, false});
    AddReadOnly(form, QStringLiteral("Peer Mean Path Delay (nsec)"), kField1338);
    interval({"Log Announce Interval", kLogAnnounce, kAnnounceNote, true});
    uikit::Form receipt = form.Field(QStringLiteral("Announce Receipt Timeout"));
    // The receipt timeout is range-checked like the intervals but has no explanation label, so it
    // is added without the helper.
    AddNumberEdit(receipt, kReceiptTimeout, NumberSign::Unsigned)->installEventFilter(this);
    interval({"Log Sync Interval", kLogSync, kSyncNote, true});
    QComboBox* mechanism = form.Field(QStringLiteral("Delay Mechanism")).Combo(kDelayMechanism);
    mechanism->addItems(
        {QStringLiteral("End-to-End"), QStringLiteral("Peer-to-Peer"), QStringLiteral("Disabled"), QStringLiteral("Unknown")});
    mechanism->setCurrentIndex(0);
    interval({"Log Min Pdelay Request Interval", kLogMinPdelayRequest, kPdelayNote, true});
    AddReadOnly(form, QStringLiteral("PTP Version"), kPtpVersion);
    form.Stretch();
}

// Must run after construction and before the operator edits anything, since the range check puts
// back texts recorded here. Ranges are not checked in the older layout, whatever checksRanges
// says.
void CPtpPortDsDlg::FillAtOpen(corva::ConstByteSpan misc, bool checksRanges)
{
    Apply(PortPageAtOpen(misc, m_older));
    m_checksRanges = !m_older && checksRanges;
    // The byte is signed: 0xFD means -3, not 253.
    m_logSync = static_cast<int8_t>(corva::u8(misc, miscptp::kLogSync));
    // Read back from the fields after Apply, so these are the texts as displayed. m_opened is not
    // changed afterwards in this class's methods here, while m_accepted moves on with each entry
    // that passes.
    for (int id : {kLogAnnounce, kReceiptTimeout, kLogSync, kLogMinPdelayRequest})
        m_accepted[id] = m_opened[id] = TextOf(id);
    // Filling quietly leaves the explanations to be written here.
    for (int id : {kLogMinDelayRequest, kLogAnnounce, kLogSync, kLogMinPdelayRequest})
        OnChangeInterval(id);
}

void CPtpPortDsDlg::UpdateStatus(bool blank, corva::ConstByteSpan misc, corva::ConstByteSpan status)
{
    Apply(PortPageUpdate(misc, blank ? corva::ConstByteSpan() : status));
    // Apply writes quietly, so textChanged does not refresh this explanation.
    OnChangeInterval(kLogMinDelayRequest);
}

void CPtpPortDsDlg::ReadEntries(PtpAdvEntries& e) const
{
    e.logAnnounce = ActedText(kLogAnnounce);
    e.receiptTimeout = ActedText(kReceiptTimeout);
    e.logSync = ActedText(kLogSync);
    e.delayMechanismIndex = ActedIndex(kDelayMechanism);
    e.logMinPdelayRequest = ActedText(kLogMinPdelayRequest);
}

// Rewrites the explanation that belongs to the given field. An id outside the table, such as the
// receipt timeout, changes nothing.
void CPtpPortDsDlg::OnChangeInterval(int id)
{
    static const std::pair<int, int> kNotes[] = {{kLogAnnounce, kAnnounceNote},
                                                 {kLogSync, kSyncNote},
                                                 {kLogMinPdelayRequest, kPdelayNote},
                                                 {kLogMinDelayRequest, kDelayRequestNote}};
    for (const auto& [field, note] : kNotes)
        if (field == id)
            uikit::FindControl<QLabel>(this, note)->setText(
                Latin1(IntervalExplanation(EditBytes(uikit::FindControl<QLineEdit>(this, id)))));
}

// Starts the range check when one of the four editable number fields loses the focus. The event is
// then passed on to the base class, so the field still handles its own focus change.
bool CPtpPortDsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !m_checking) {
        // Only the operator moving on counts: a box or a list's popup taking the focus does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            for (int id : {kLogAnnounce, kReceiptTimeout, kLogSync, kLogMinPdelayRequest})
                if (watched == uikit::FindControl<QWidget>(this, id))
                    OnKillFocusInterval(id);
    }
    return CPtpDsPage::eventFilter(watched, event);
}

void CPtpPortDsDlg::OnKillFocusInterval(int id)
{
    // The ranges belong to the current profile and are fetched at each check, so a profile change
    // takes effect at once. With no current range the entry is left as typed.
    ClassicPtpState& shared = ClassicPtp();
    const PtpRangeRestriction* range = shared.Current();
    if (!m_checksRanges || !range)
        return;
    auto* edit = uikit::FindControl<QLineEdit>(this, id);
    // A field nobody typed into holds the device's value, which is not the person's to mend.
    if (!uikit::Acted(edit))
        return;
    const int64_t v = clockconfig::ReadLeadingDecimal(EditBytes(edit));
    // The announce bounds are the starting case; the branches below replace them for the other
    // three fields.
    int minimum = range->announceMin, maximum = range->announceMax;
    if (id == kReceiptTimeout) {
        minimum = range->receiptTimeoutMin;
        maximum = range->receiptTimeoutMax;
    } else if (id == kLogSync) {
        minimum = range->syncMin;
        maximum = range->syncMax;
    } else if (id == kLogMinPdelayRequest) {
        minimum = range->delayRequestMin;
        maximum = range->delayRequestMax;
    }
    // Both limits are allowed values. The text is kept as typed, not rebuilt from the number, so a
    // later refusal restores exactly what the operator entered.
    if (v >= minimum && v <= maximum) {
        m_accepted[id] = edit->text();
        if (id == kLogSync) {
            // The cast cannot lose anything, as v lies between two int limits here. The shared
            // delay-request bounds are set from the new sync interval, so this must happen only
            // for an accepted value.
            m_logSync = static_cast<int>(v);
            shared.SetDelayRequestBounds(m_logSync);
        }
        return;
    }
    // Stays set until the focus is back on the field. The box, and setFocus taking the focus from
    // another checked field, would otherwise start a second check from inside this one.
    m_checking = true;
    uikit::MessageBox(this, QStringLiteral("Allowed range is %1 to %2").arg(minimum).arg(maximum),
                      QStringLiteral("Out Of Range:"), uikit::MB_OK | uikit::MB_ICONWARNING);
    // Unlike a quiet fill, setText emits textChanged, so the explanation returns to the restored
    // value too.
    edit->setText(m_accepted[id]);
    // Put back to what it showed at opening, the refused entry is undone whole: no act.
    if (m_accepted[id] == m_opened[id])
        uikit::ForgetActs(edit);
    edit->setFocus();
    m_checking = false;
}
