/*
 * Edits the event schedules of a controller's relays in a list and writes the changed relays back
 * after checking them by read-back. Three copies are in play: the live object, which replies
 * update, the working copy, which holds the edits, and `m_held`, the schedules as last read or
 * written. Opening checks the firmware, the features and the limits, then downloads the schedules;
 * each step relies on the one before. FillList turns working records into rows and RowsToRecords
 * turns rows back, so a handler that changes records takes the rows in first and rebuilds the list
 * last. A save reads the controller again and settles differences before it writes.
 */
#include "trawlmark/relays/ixarelayschedule.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/platform/save_file.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/relays/relayfeatures.h"
#include "trawlmark/relays/relaysave.h"
#include "trawlmark/relays/schedulefile.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/shell/stringtable.h"
#include "trawlmark_version.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

using S = CIXARelaySchedule;
// The controls that answer a help request, with their help text.
constexpr std::pair<int, unsigned> kHelpIds[] = {
    {S::IDC_RELAY, IDH_IXA_SELECT_RELAY},          {S::IDC_LIST, IDH_IXA_EVENT_LIST},
    {S::IDC_SAVE_CHANGES, IDH_IXA_SAVE_CHANGES},   {S::IDC_ADD_EVENT, IDH_IXA_ADD_EVENT},
    {S::IDC_DELETE_EVENTS, IDH_IXA_DELETE_EVENTS}, {S::IDC_CLEAR_RELAY, IDH_IXA_CLEAR_RELAY},
};

// Column headings and widths (pixels at 96 per inch).
struct ColumnSpec {
    const char* heading;
    int width;
    // The default editor of the column, handed to InsertColumn; FillList then narrows the time,
    // direction and action cells row by row.
    int editor;
};
// The position in this table is the column index, because the constructor inserts entry c as
// column c. FillList, ListRows and OnCellActed address cells by the COL_ constants, so a new order
// here needs the same order there.
constexpr ColumnSpec kColumns[] = {
    {"Relay", 75, shellctl::EDITOR_NONE},          {"Description", 175, CListCtrlEnh::KIND_EDIT},
    {"Event Type", 75, shellctl::EDITOR_NONE},     {"Scheduled Time", 175, CListCtrlEnh::KIND_DIALOG},
    {"Direction", 80, CListCtrlEnh::KIND_COMBO},   {"Relay Action", 80, CListCtrlEnh::KIND_COMBO},
};

// Takes the text as UTF-8, which keeps characters outside ASCII in descriptions and messages
// intact.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Guards `g_chooser` alone; the remembered folder below is read and written without it.
std::mutex g_chooserMutex;
CIXARelaySchedule::FileChooser g_chooser;
// The folder of the schedule file last exported or imported: the next Export or Import
// opens there (for the rest of the session).
QString g_scheduleFolder;

// Where the file window opens: the remembered folder, or, once it is gone (a removed stick,
// a deleted folder), the nearest folder above it that is still there. A file window opened
// in a folder that is gone would put that folder in front of a full path the person types.
QString StartFolder()
{
    QString folder = g_scheduleFolder;
    // Climbs one level per turn. With "/media/stick/plans" remembered and the stick gone, it tries
    // "/media/stick" and then "/media", and stops at the first one that is a folder.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        // The root is its own parent, so an unchanged path means there is nothing left to climb
        // to; without this test the loop would not end there.
        if (above == folder)
            return {};
        folder = above;
    }
    return folder;
}

// Returns the chosen path, or an empty string when the person cancels. An installed chooser
// replaces the file window altogether, and the remembered folder is then neither used nor changed.
QString ChooseFile(QWidget* parent, bool save)
{
    CIXARelaySchedule::FileChooser chooser;
    {
        // The chooser is copied under the lock and called after its release, so a chooser that
        // itself calls SetFileChooser does not block on the mutex, and a slow one holds up nobody
        // else.
        std::lock_guard lock(g_chooserMutex);
        chooser = g_chooser;
    }
    if (chooser)
        return chooser(parent, save);
    QFileDialog dialog(parent, save ? QStringLiteral("Export Schedule") : QStringLiteral("Import Schedule"),
                       StartFolder(), QString::fromLatin1(relays::kScheduleFilter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Export accepts a name that does not exist yet, while import insists on a file that is there.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromLatin1(relays::kScheduleSuffix));
    if (uikit::RunModal(dialog) != uikit::IDOK || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().front();
    // Remembered only after OK, so a cancelled window leaves the earlier folder in place.
    g_scheduleFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

}  // namespace

// ---- CIXAEditTimeDlg ----

CIXAEditTimeDlg::CIXAEditTimeDlg(QWidget* parent, const char* mask) : CListCtrlEnhDlg(parent)
{
    setWindowTitle(QStringLiteral("Edit Event Time"));
    uikit::Form form(this);
    m_edit = form.Add(new shellctl::CDaysTimeEdit(this), IDC_TIME);
    // The mask decides which fields the edit offers. That is the one difference between the
    // schedule's two instances of this dialog, the count editor and the UTC editor.
    m_edit->SetMask(mask);
    m_edit->setMinimumWidth(220);
    form.OkCancel();
}

// The cell's text is the way in and out: it is parsed into the edit here and formatted back into
// `m_cellText` in OnOK. ParseText and FormatText therefore have to agree on one notation under the
// same mask.
void CIXAEditTimeDlg::OnInitDialog()
{
    m_edit->SetValue(m_edit->ParseText(m_cellText.toStdString()));
}

bool CIXAEditTimeDlg::OnOK()
{
    const shellctl::DaysTimeValue value = m_edit->GetValue();
    // The text is rebuilt from the value instead of being kept as typed, so the cell receives the
    // notation that FormatText gives for the mask.
    m_cellText = QString::fromStdString(m_edit->FormatText(&value));
    return true;
}

// ---- CIXARelaySchedule ----

CIXARelaySchedule::CIXARelaySchedule(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live,
                                     CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_live(std::move(live)),
      m_working(working),
      m_countEditor(this, relays::kCountMask),
      m_utcEditor(this, relays::kUtcMask)
{
    setWindowTitle(QStringLiteral("Relay Schedule"));
    // Gives the window its "?" button; the help requests that follow are answered in eventFilter
    // for the controls listed in `kHelpIds`.
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    uikit::Form form(this);
    {
        uikit::Form top = form.Row();
        top.Label(QStringLiteral("Select relay:"));
        m_relayCombo = top.Combo(IDC_RELAY);
        top.Label(QStringLiteral("Time source:"));
        m_sourceCombo = top.Combo(IDC_SOURCE);
        top.Label(QStringLiteral("Schedule title:"));
        top.Edit(IDC_TITLE)->setMinimumWidth(240);
    }
    m_list = form.Add(new CListCtrlEnh(this), IDC_LIST);
    m_list->setMinimumSize(680, 260);
    // Tells OnCellActed which cells the person worked on, something the cell texts alone cannot
    // show when an edit ends at the value it began with.
    connect(m_list, &CListCtrlEnh::cellActed, this, &CIXARelaySchedule::OnCellActed);
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
        m_list->InsertColumn(c, QString::fromLatin1(kColumns[c].heading), ReportList::LVCFMT_LEFT, kColumns[c].width,
                             c, kColumns[c].editor);
    {
        uikit::Form buttons = form.Row();
        const std::pair<int, const char*> specs[] = {
            {IDC_ADD_EVENT, "Add Event"},      {IDC_DELETE_EVENTS, "Delete Event(s)"},
            {IDC_CLEAR_RELAY, "Clear Relay"},  {IDC_SAVE_CHANGES, "Save Changes"},
            {IDC_IMPORT, "Import Schedule"},   {IDC_EXPORT, "Export Schedule"},
        };
        // Qt lets Enter press an auto-default button, so without this a return typed elsewhere in
        // the dialog could start a deletion or a save.
        for (const auto& [id, text] : specs)
            buttons.Button(id, QString::fromLatin1(text))->setAutoDefault(false);
        buttons.Stretch();
        QPushButton* close = buttons.Button(uikit::IDOK, QStringLiteral("Close"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }
    connect(Control<QPushButton>(IDC_ADD_EVENT), &QPushButton::clicked, this, &S::OnBnClickedAddEvent);
    connect(Control<QPushButton>(IDC_DELETE_EVENTS), &QPushButton::clicked, this, &S::OnBnClickedDeleteEvents);
    connect(Control<QPushButton>(IDC_CLEAR_RELAY), &QPushButton::clicked, this, &S::OnBnClickedClearRelay);
    connect(Control<QPushButton>(IDC_SAVE_CHANGES), &QPushButton::clicked, this, &S::OnBnClickedSaveChanges);
    connect(Control<QPushButton>(IDC_EXPORT), &QPushButton::clicked, this, &S::OnBnClickedExportSchedule);
    connect(Control<QPushButton>(IDC_IMPORT), &QPushButton::clicked, this, &S::OnBnClickedImportSchedule);
    // Control() finds the controls by id, so this loop has to come after all of them have been
    // created.
    for (const auto& [id, help] : kHelpIds)
        Control(id)->installEventFilter(this);
}

CIXARelaySchedule::~CIXARelaySchedule() = default;

void CIXARelaySchedule::ShowBox(const std::string& text, const char* title, unsigned flags)
{
    uikit::MessageBox(this, Text(text), QString::fromLatin1(title), flags);
}

// Shows the reason first and then ends the dialog with IDCANCEL. The end is queued because this
// runs inside OnInitDialog, before the modal loop is there to be ended.
void CIXARelaySchedule::FailOpening(const std::string& text)
{
    m_initFailed = true;
    ShowBox(text, relays::kCommunicationErrorTitle, uikit::MB_ICONERROR | uikit::kTopmostModal);
    // Closed once the dialog runs, as a posted close would.
    QMetaObject::invokeMethod(this, [this] { EndDialog(uikit::IDCANCEL); }, Qt::QueuedConnection);
}

// Each step that fails ends the opening with its own message, and the steps after it are skipped.
// The combo boxes are filled last, so a dialog that could not open has no relay to choose.
void CIXARelaySchedule::OnInitDialog()
{
    if (!IsFirmwareAtLeast(*m_live, 5, 14, 53)) {
        FailOpening(relays::kFirmwareText);
        return;
    }
    if (!DownloadFeatures()) {
        FailOpening(relays::kFeaturesText);
        return;
    }
    // Read after the feature download and before the schedule download: ReadSchedules arms one
    // waiter per relay from `m_relayCount`, and a count of zero makes it fail.
    m_relayCount = m_live->RelayCount();
    m_eventsPerRelay = m_live->EventsPerRelay();
    const std::string limit = relays::FeatureLimitText(m_relayCount, m_eventsPerRelay);
    // An empty text means that the counts are within what the editor supports; otherwise the text
    // is the message itself.
    if (!limit.empty()) {
        m_initFailed = true;
        ShowBox(limit, "Feature Unavailable", uikit::MB_ICONERROR | uikit::kTopmostModal);
        QMetaObject::invokeMethod(this, [this] { EndDialog(uikit::IDCANCEL); }, Qt::QueuedConnection);
        return;
    }
    if (!DownloadSchedules()) {
        FailOpening(relays::kSchedulesText);
        return;
    }
    // Relays are numbered from 1 for the person and from 0 in the records, so the entry "1" at
    // combo index 0 stands for record 0.
    for (unsigned relay = 1; relay <= m_relayCount; ++relay)
        m_relayCombo->addItem(QString::number(relay));
    for (const char* source : {relays::kCountText, relays::kHoldText, relays::kUtcText})
        m_sourceCombo->addItem(QString::fromLatin1(source));
    m_relayCombo->setCurrentIndex(0);
    m_sourceCombo->setCurrentIndex(0);
    FillList();
}

bool CIXARelaySchedule::DownloadFeatures()
{
    // Asked again while a controller a few routed hops away may still answer.
    const int tries = TriesForLateAnswer(relays::kFeatureTries, std::chrono::milliseconds(relays::kFeatureWaitMs));
    // The request is passed as a callable so that it can be sent again on each try. A request that
    // could not be sent is only logged; whether the features arrived decides the result.
    if (!relays::DownloadRelayFeatures(
            *m_live,
            [this] {
                const int rc = CV_RequestRelayFeatures(m_live.get());
                if (rc != CV_SEND_OK)
                    Debug_Printf("%s - feature request not sent (%d)", "CIXARelaySchedule", rc);
            },
            tries))
        return false;
    // The working copy is the dialog's own (GUI thread); the live object is the reply thread's too.
    return clockconfig::ReadLive(*m_live, [this] { m_working.RelayFeatures = m_live->RelayFeatures; });
}

// The schedules read are stored twice, as the baseline in `m_held` and as the starting point of
// the edits in the working copy. A save finds the changed relays by comparing the two.
bool CIXARelaySchedule::DownloadSchedules()
{
    // With no `needed` map every relay has to answer, since the baseline must be complete when the
    // editor opens.
    std::optional<RelayScheduleMap> read = ReadSchedules(nullptr);
    if (!read)
        return false;
    m_held = std::move(*read);
    StoreWorkingRecords(m_held);
    return true;
}

// Asks for all schedules and returns those that arrived, or nothing when the wait failed. With
// `needed` given, only the relays in that map have to answer; the others are included if their
// reply came in time.
std::optional<RelayScheduleMap> CIXARelaySchedule::ReadSchedules(const RelayScheduleMap* needed)
{
    // A controller of no relays gives nothing to wait for, which counts as a failure.
    ReplyEventMap waits;
    for (unsigned relay = 0; relay < m_relayCount; ++relay) {
        // Manual reset keeps the event set once the reply has come. The condition below looks at
        // it repeatedly, and the final filter looks once more, so a look must not use the signal
        // up.
        corva::Event event(corva::Event::Reset::Manual, false);
        // A relay whose waiter is refused still gets its entry in `waits`. Its event then stays
        // unset, so the read fails if that relay is needed and leaves it out if it is not.
        if (m_live->AddRelayScheduleWaiter(event, relay) != 0)
            Debug_Printf("%s - relay %u cannot be awaited", "CIXARelaySchedule", relay);
        waits[relay] = ReplyEvent(event);
        m_live->EnsureRelayRecord(static_cast<uint8_t>(relay));
    }
    const auto all = [&waits, needed] {
        const auto events = waits.Snapshot();
        // The test for an empty map comes first because all_of is true for an empty range, which
        // would pass for a complete answer. Example: with relays 0 to 3 and `needed` holding only
        // 2, the wait ends once the event of relay 2 is set, whatever 0, 1 and 3 do.
        return !events.empty() && std::all_of(events.begin(), events.end(), [needed](const auto& e) {
                   return e.second.IsSet() || (needed && needed->count(static_cast<uint8_t>(e.first)) == 0);
               });
    };
    // The waiters stay armed through every request: a relay answered late to an earlier
    // one counts. With no relay there is nothing to wait for: one request, and a failure.
    const std::chrono::milliseconds wait(kScheduleWaitMs);
    const int tries = waits.Snapshot().empty() ? 1 : TriesForLateAnswer(1, wait);
    bool arrived = false;
    for (int attempt = 1; attempt <= tries && !arrived; ++attempt) {
        const int rc = CV_RequestRelaySchedules(m_live.get());
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - schedule request %d not sent (%d)", "CIXARelaySchedule", attempt, rc);
        arrived = uikit::UiWaitFor(wait, all);
    }
    if (!arrived)
        return std::nullopt;
    // The live object also keeps records from earlier replies. The loop below removes the relays
    // whose event is unset, so that an old record is not mistaken for the controller's present
    // one.
    RelayScheduleMap read = m_live->RelaySchedulesSnapshot();
    // Only what the controller answered this time.
    const auto events = waits.Snapshot();
    for (const auto& [relay, event] : events)
        if (!event.IsSet())
            read.erase(static_cast<uint8_t>(relay));
    return read;
}

// Compares three versions of each relay that answered: the baseline in `m_held`, the controller's
// record now, and the person's record in `toSave`. Relays changed only on the controller are taken
// over into the editor, and relays changed on both sides are asked about. It may remove entries
// from `toSave`. False means only that the read failed, which the person has then been told.
bool CIXARelaySchedule::RebaseOnController(RelayScheduleMap& toSave)
{
    std::optional<RelayScheduleMap> now = ReadSchedules(&toSave);
    if (!now) {
        ShowBox(relays::kSchedulesText, relays::kCommunicationErrorTitle, uikit::MB_ICONERROR | uikit::kTopmostModal);
        return false;
    }
    RelayScheduleMap working = WorkingRecords();
    bool shown = false;
    for (const auto& [relay, current] : *now) {
        const auto held = m_held.find(relay);
        // A relay with no baseline counts as changed on the controller, because nothing shows that
        // its record is the one the person saw.
        const bool changedThere = held == m_held.end() || !(held->second == current);
        const auto mine = toSave.find(relay);
        if (mine == toSave.end()) {
            // Nobody changed it here: the editor shows it as the controller holds it.
            if (changedThere) {
                working[relay] = current;
                shown = true;
            }
        } else if (changedThere) {
            const std::string question =
                StringPrintf(relays::kChangedUnderneathText, relay + 1, relay + 1);
            // Any answer but Yes drops the relay from this save only. The edits stay in the
            // working copy, and with the baseline moved on below, the next save compares them with
            // the controller's newer record. Erasing is harmless to the loop, which runs over
            // `now` and not over `toSave`.
            if (uikit::MessageBox(this, Text(question), QString::fromLatin1(relays::kChangedUnderneathTitle),
                                  uikit::MB_YESNO | uikit::MB_ICONQUESTION | uikit::kTopmostModal) != uikit::IDYES)
                toSave.erase(mine);
        }
        // The baseline moves for every relay that answered, so a change already shown or asked
        // about is not raised again at the next save.
        m_held[relay] = current;
    }
    // The list is rebuilt only when a record was taken over, because FillList discards the
    // selection and the marks of what the person acted on.
    if (shown) {
        StoreWorkingRecords(working);
        FillList();
    }
    return true;
}

// Returns a snapshot: changes made to it reach the working copy only through StoreWorkingRecords
// or SetRelayRecord.
RelayScheduleMap CIXARelaySchedule::WorkingRecords() const
{
    return m_working.RelaySchedulesSnapshot();
}

// Merges by relay: relays missing from `records` keep what the working copy holds. One that is
// refused is logged and the rest are still stored.
void CIXARelaySchedule::StoreWorkingRecords(const RelayScheduleMap& records)
{
    for (const auto& [relay, record] : records)
        if (!m_working.SetRelayRecord(relay, record))
            Debug_Printf("%s - relay %u not stored in the working copy", "CIXARelaySchedule", relay);
}

std::optional<uikit::WrittenBytes> CIXARelaySchedule::BytesWritten() const
{
    // What changes the list's events reaches the controller with "Save Changes", which writes
    // the relays changed, each whole. The relay and the time source chosen only say where
    // "Add Event" adds; the title and descriptions live in schedule files alone.
    std::vector<uikit::RecordBytes> schedules;
    // Each relay's record is declared whole, since a deletion moves the remaining events to other
    // slots and so reaches beyond the row the person touched.
    for (unsigned relay = 0; relay < m_relayCount; ++relay)
        schedules.push_back(uikit::RecordBytes::Whole(relays::RelayRecordName(relay)));
    uikit::WrittenBytes map;
    uikit::SameBytes(map, {IDC_LIST, IDC_ADD_EVENT, IDC_DELETE_EVENTS, IDC_CLEAR_RELAY, IDC_IMPORT}, schedules);
    return map;
}

unsigned CIXARelaySchedule::GetSelectedRelay() const
{
    // An empty combo reports index -1, which becomes relay 0 here instead of wrapping round to a
    // huge unsigned number.
    return static_cast<unsigned>(std::max(0, m_relayCombo->currentIndex()));
}

uint8_t CIXARelaySchedule::GetSelectedTimeSource() const
{
    return relays::SourceFromText(m_sourceCombo->currentText().toStdString());
}

// Rebuilds every row from the working records. Cell edits not yet taken in by RowsToRecords are
// lost, so handlers that mean to keep them call that first.
void CIXARelaySchedule::FillList()
{
    RelayScheduleMap records = WorkingRecords();
    const std::vector<relays::RelayRow> rows =
        relays::RecordsToRows(records, m_relayCount, m_eventsPerRelay, m_descriptions);
    // The conversion worked on a local copy, so the records are stored back to keep the working
    // copy in step with the rows about to be shown.
    StoreWorkingRecords(records);
    m_list->DeleteAllItems();
    // Cleared together with the rows, because each row's item data is a position in this vector.
    m_origins.clear();
    const QStringList directions{QString::fromLatin1(relays::kMinusText), QString::fromLatin1(relays::kPlusText)};
    const QStringList actions{QString::fromLatin1(relays::kOnText), QString::fromLatin1(relays::kOffText)};
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const relays::RelayRow& row = rows[static_cast<size_t>(r)];
        m_list->InsertItem(r, Text(row.relay));
        m_origins.push_back(row.origin);
        // Stored as position plus one: the first row gets 1 and finds `m_origins[0]`, which leaves
        // 0 to mean no origin. The number stays with its row, so when the first row is deleted the
        // second still carries 2 and still finds `m_origins[1]`.
        m_list->SetItemData(r, m_origins.size());
        m_list->SetItemText(r, COL_DESCRIPTION, Text(row.description));
        m_list->SetItemText(r, COL_TYPE, Text(row.source));
        m_list->SetItemText(r, COL_TIME, Text(row.time));
        m_list->SetItemText(r, COL_DIRECTION, Text(row.direction));
        m_list->SetItemText(r, COL_ACTION, Text(row.action));
        // The row's kind of event picks the editor. A row with neither kind gets a null dialog, as
        // its time is not edited.
        CIXAEditTimeDlg* editor = row.countEditor ? &m_countEditor : row.utcEditor ? &m_utcEditor : nullptr;
        m_list->SetCellDialog(r, COL_TIME, editor);
        if (row.hasDirection)
            m_list->SetCellItemList(r, COL_DIRECTION, directions, CListCtrlEnh::CELL_CHOICES_ONLY);
        else
            m_list->SetCellItemList(r, COL_DIRECTION, QStringList(), CListCtrlEnh::CELL_READ_ONLY);
        m_list->SetCellItemList(r, COL_ACTION, actions, CListCtrlEnh::CELL_CHOICES_ONLY);
    }
    // A UTC time is longer than its column's designed width in the font shown.
    m_list->WidenColumnsToFit();
}

// Collects the rows as the list shows them, each with its origin, so that the conversion to
// records knows which event a row came from and what the person acted on. It reads finished cells
// only; RowsToRecords closes any open edit first.
std::vector<relays::RelayRow> CIXARelaySchedule::ListRows() const
{
    std::vector<relays::RelayRow> rows;
    for (int r = 0; r < m_list->GetItemCount(); ++r) {
        relays::RelayRow row;
        row.relay = m_list->GetItemText(r, COL_RELAY).toStdString();
        row.description = m_list->GetItemText(r, COL_DESCRIPTION).toStdString();
        row.source = m_list->GetItemText(r, COL_TYPE).toStdString();
        row.time = m_list->GetItemText(r, COL_TIME).toStdString();
        row.direction = m_list->GetItemText(r, COL_DIRECTION).toStdString();
        row.action = m_list->GetItemText(r, COL_ACTION).toStdString();
        const std::uint64_t origin = m_list->GetItemData(r);
        // Item data outside 1 to the vector's size leaves the row with a default origin instead of
        // reading past the end.
        if (origin >= 1 && origin <= m_origins.size())
            row.origin = m_origins[origin - 1];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Records in the row's origin which parts the person set: the direction, the action, or single
// fields of the time. ListRows passes these marks on to the conversion into records. Other columns
// leave no mark.
void CIXARelaySchedule::OnCellActed(int row, int column)
{
    const std::uint64_t origin = m_list->GetItemData(row);
    if (origin < 1 || origin > m_origins.size())
        return;
    relays::RowOrigin& o = m_origins[origin - 1];
    if (column == COL_DIRECTION) {
        o.directionActed = true;
    } else if (column == COL_ACTION) {
        o.actionActed = true;
    } else if (column == COL_TIME) {
        // Both kinds of event share the time column, so the row's type text decides which editor's
        // acted fields are read.
        const bool count = m_list->GetItemText(row, COL_TYPE) == QString::fromLatin1(relays::kCountText);
        // Marks add up over several edits of one cell, each field once: with "ab" already noted,
        // an edit that reports b and c makes it "abc".
        for (const char field : (count ? m_countEditor : m_utcEditor).Edit()->ActedFields())
            if (o.timeActed.find(field) == std::string::npos)
                o.timeActed += field;
    }
}

void CIXARelaySchedule::RowsToRecords()
{
    // An edit still open counts as typed.
    m_list->EndEditText(true);
    m_list->EndEditCombo(true);
    // The conversion starts from the records the working copy already holds and not from blank
    // ones, so it has the earlier contents at hand as well as the rows.
    RelayScheduleMap records = WorkingRecords();
    relays::RowsToRecords(ListRows(), m_relayCount, m_eventsPerRelay, records, m_descriptions);
    StoreWorkingRecords(records);
}

void CIXARelaySchedule::OnBnClickedAddEvent()
{
    // Edits in the list are taken in first; the FillList at the end would otherwise replace them
    // with the older records.
    RowsToRecords();
    const unsigned relay = GetSelectedRelay();
    // The fallback for a relay with no record in the working copy: the event is then added to a
    // cleared one.
    IXARelayRecord record = relays::ClearedRecord(static_cast<uint8_t>(relay));
    m_working.GetRelayRecord(relay, record);
    // The date is today's in UTC, not local time, so near midnight it can differ from the date on
    // the person's own clock.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const relays::Date date{static_cast<uint16_t>(today.year()), static_cast<uint8_t>(today.month()),
                            static_cast<uint8_t>(today.day())};
    const uint8_t source = GetSelectedTimeSource();
    relays::AddRefusal refusal = relays::AddEvent(record, static_cast<uint8_t>(relay), source, m_eventsPerRelay, date);
    const std::string unshown = relays::UnshownSchedule(record, m_eventsPerRelay);
    if (refusal != relays::AddRefusal::None && !unshown.empty()) {
        // Nothing the person sees stands in the way: what the record holds is named, and
        // replaced only when the person says so.
        if (uikit::MessageBox(this, Text(relays::StartAnewQuestion(relay, unshown, source)),
                              QStringLiteral("Verification"), uikit::MB_YESNO | uikit::kTopmostModal) != uikit::IDYES)
            return;
        // The second attempt starts from a cleared record, so what stood in the way is gone. A
        // refusal that remains is reported below.
        record = relays::ClearedRecord(static_cast<uint8_t>(relay));
        refusal = relays::AddEvent(record, static_cast<uint8_t>(relay), source, m_eventsPerRelay, date);
    }
    if (refusal != relays::AddRefusal::None) {
        ShowBox(relays::AddRefusalText(refusal, relay, m_eventsPerRelay), relays::AddRefusalTitle(refusal).c_str(),
                uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    }
    // Reached only after an accepted add. Until here the work was done on a local record, so a
    // refusal or a No leaves the relay as it was.
    m_working.SetRelayRecord(static_cast<uint8_t>(relay), record);
    FillList();
}

void CIXARelaySchedule::OnBnClickedDeleteEvents()
{
    // Open edits are finished and stored while the row numbers still match the list; the selection
    // is read after that.
    RowsToRecords();
    QList<int> selected = m_list->GetSelectedRows();
    // Deletes from the bottom up, because removing a row renumbers those below it. With rows 1 and
    // 3 selected, deleting 1 first would turn 3 into 2, and the wrong event would go next.
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (int row : selected)
        m_list->DeleteItem(row);
    // The remaining events of each relay move up to the first slots; the list is rebuilt so
    // that every row's editors are those of its event.
    RowsToRecords();
    FillList();
}

// Clears the chosen relay in the working copy after a question; the controller keeps its schedule
// until "Save Changes". A relay with neither events nor hidden contents is left alone without
// asking.
void CIXARelaySchedule::OnBnClickedClearRelay()
{
    const unsigned relay = GetSelectedRelay();
    IXARelayRecord record;
    if (!m_working.GetRelayRecord(relay, record))
        return;
    const unsigned count = relays::EventCount(record, m_eventsPerRelay);
    // A record can hold a schedule that the list does not show. With a count of 0 the question
    // names that instead, so it is not erased unannounced.
    const std::string unshown = relays::UnshownSchedule(record, m_eventsPerRelay);
    if (count == 0 && unshown.empty())
        return;
    const std::string question =
        count == 0 ? relays::ClearUnshownQuestion(relay, unshown) : relays::ClearQuestion(count, relay);
    if (uikit::MessageBox(this, Text(question), QStringLiteral("Verification"), uikit::MB_YESNO | uikit::kTopmostModal) !=
        uikit::IDYES)
        return;
    // The order matters: the rows are stored first, so that edits to other relays survive the
    // rebuild, and the chosen relay is cleared after that. The other way round its old rows would
    // be written back over the cleared record.
    RowsToRecords();
    m_working.SetRelayRecord(static_cast<uint8_t>(relay), relays::ClearedRecord(static_cast<uint8_t>(relay)));
    FillList();
}

void CIXARelaySchedule::OnBnClickedSaveChanges()
{
    RowsToRecords();
    const RelayScheduleMap records = WorkingRecords();
    // Checked before the password is asked for, so an entry that cannot be saved stops here with
    // nothing sent.
    if (relays::HasMinusZeroCountEvent(records, m_eventsPerRelay, m_held)) {
        ShowBox(relays::kMinusZeroText, "Invalid Entry", uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    }
    // Only the relays the person changed since the schedules were last read are written.
    RelayScheduleMap toSave;
    for (const auto& [relay, record] : records) {
        const auto held = m_held.find(relay);
        if (held == m_held.end() || !(held->second == record))
            toSave[relay] = record;
    }
    // Tells a failed read apart from other unfinished saves. RebaseOnController has already shown
    // its own box in that case, so the general message at the end is left out.
    bool readFailed = false;
    trawlmark::RefusalWatch watch;
    ReplyEventMap readBack;
    // Empty until the save knows its range and opens it; closeProgress destroys the window by
    // resetting this.
    std::optional<CProgressWnd> progress;
    // The save's sequence lives in RunRelaySave, and these callables supply the window, the
    // network and the waits. They capture this function's locals by reference, so they are valid
    // only while it runs.
    relays::RelaySaveSteps steps;
    steps.armRefusalWatch = [&] { watch.Arm(*m_live, "CIXARelaySchedule"); };
    steps.getPassword = [&](std::array<char, IXARelaySavePayload::kPasswordSize>& password) {
        // False ends the save before anything is written, either because no password was given or
        // because the controller could not be read again.
        if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size())))
            return false;
        // What the controller holds now, read once the person is committed to the save;
        // `toSave` (which the save goes through) keeps the relays to write.
        readFailed = !RebaseOnController(toSave);
        return !readFailed;
    };
    steps.openProgress = [&](int range) {
        progress.emplace(this, QStringLiteral("Saving and verifying changes..."));
        progress->GoModal();
        progress->SetRange(0, range);
        progress->SetStep(1);
    };
    steps.setProgress = [&](int position) {
        if (progress)
            progress->SetPos(position);
    };
    steps.closeProgress = [&] { progress.reset(); };
    steps.sendSchedule = [&](const IXARelaySavePayload& payload) {
        const int rc = CV_SendRelaySchedule(m_live.get(), payload);
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - relay %u not sent (%d)", "CIXARelaySchedule", payload.bytes[IXARelaySavePayload::kRecord],
                         rc);
    };
    steps.waitRefusal = [&](std::chrono::milliseconds limit) {
        // Ends early when a refusal arrives, and otherwise runs to the limit; the result says
        // which of the two happened.
        return uikit::UiWaitFor(limit, [&] { return watch.Refused(); });
    };
    steps.awaitAnswer = [&] { return watch.AwaitAnnouncement(*m_live, "CIXARelaySchedule"); };
    steps.registerReadBack = [&](unsigned relay) {
        corva::Event event(corva::Event::Reset::Manual, false);
        // A relay that cannot be awaited is reported to the save instead of being entered in
        // `readBack`, where its event would never be set.
        if (m_live->AddRelayScheduleWaiter(event, relay) != 0)
            return false;
        readBack[relay] = ReplyEvent(event);
        return true;
    };
    steps.requestReadBack = [&] {
        const int rc = CV_RequestRelaySchedules(m_live.get());
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - read-back request not sent (%d)", "CIXARelaySchedule", rc);
    };
    steps.waitReadBack = [&](std::chrono::milliseconds limit) {
        return uikit::UiWaitFor(limit, [&] {
            const auto events = readBack.Snapshot();
            // Without any registered relay the wait must not succeed, and all_of alone would be
            // true for an empty map.
            return !events.empty() &&
                   std::all_of(events.begin(), events.end(), [](const auto& e) { return e.second.IsSet(); });
        });
    };
    // The relays written read back as written; the others are not this save's.
    steps.compare = [&] {
        const RelayScheduleMap back = m_live->RelaySchedulesSnapshot();
        // Goes through `toSave` as it stands after the rebase, so relays the person dropped there
        // are not compared. A relay missing from the read-back counts as a difference.
        return std::all_of(toSave.begin(), toSave.end(), [&](const auto& saved) {
            const auto found = back.find(saved.first);
            return found != back.end() && IsRelayRecordEqual(found->second, saved.second, m_eventsPerRelay);
        });
    };
    steps.pause = [](std::chrono::milliseconds duration) { uikit::UiWait(duration); };

    const relays::RelaySaveOutcome outcome = relays::RunRelaySave(toSave, m_relayCount, steps);
    // The watch is closed before any result box opens, since the boxes wait for the person and the
    // save is over by then.
    watch.refused.Close();
    watch.answered.Close();
    if (outcome == relays::RelaySaveOutcome::PasswordRefused) {
        // Neither a remembered password nor the global password the controller refused is
        // offered to it again: the next save asks.
        trawlmark::ForgetRefusedPassword(*m_live);
        ShowBox(relays::kPasswordRefusedText, QV_PRODUCT_NAME, uikit::MB_ICONERROR | uikit::kTopmostModal);
    } else if (outcome == relays::RelaySaveOutcome::Verified) {
        // What was written is what the controller holds.
        for (const auto& [relay, record] : toSave)
            m_held[relay] = record;
    } else if (outcome == relays::RelaySaveOutcome::NotVerified && !readFailed) {
        // The baseline is left as it is here, so relays that still differ from it are written
        // again at the next save.
        ShowBox(relays::kNotVerifiedText, relays::kCommunicationErrorTitle,
                uikit::MB_OK | uikit::MB_ICONWARNING | uikit::kTopmostModal);
    }
}

// Installs a replacement for the file window and returns the one before it, so that a caller can
// put it back. An empty chooser brings the normal window back.
CIXARelaySchedule::FileChooser CIXARelaySchedule::SetFileChooser(FileChooser chooser)
{
    std::lock_guard lock(g_chooserMutex);
    std::swap(g_chooser, chooser);
    return chooser;
}

// Exports the working copy with the edits in the list, saved to the controller or not. The file's
// text is built before a name is asked for, so contents that cannot be exported are reported
// without a file window.
void CIXARelaySchedule::OnBnClickedExportSchedule()
{
    RowsToRecords();
    const relays::ScheduleExport file =
        relays::BuildScheduleFile(Control<QLineEdit>(IDC_TITLE)->text().toStdString(), WorkingRecords(),
                                  m_eventsPerRelay, m_descriptions);
    if (!file.ok) {
        ShowBox(file.error, "Write Error", uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    }
    const QString path = ChooseFile(this, true);
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed write (a full disk) leaves an older file whole.
    std::string why;
    if (corva::SaveFileWhole(QFile::encodeName(path).toStdString(), file.text, &why) != 0) {
        Debug_Printf("%s - %s not written: %s", "CIXARelaySchedule", path.toUtf8().constData(), why.c_str());
        ShowBox(relays::kWriteErrorText, "Write Error", uikit::MB_ICONERROR | uikit::kTopmostModal);
    }
}

void CIXARelaySchedule::OnBnClickedImportSchedule()
{
    // Tested before a file is chosen, because without a usable schema no file could be accepted.
    if (!relays::ScheduleSchemaParses()) {
        ShowBox(relays::kSchemaErrorText, "Internal Error", uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    }
    const QString path = ChooseFile(this, false);
    if (path.isEmpty())
        return;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        ShowBox(relays::kOpenErrorText, "Read Error", uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    }
    // Never more than a schedule file can hold: a file of any size is refused at once,
    // without holding the window while it is read.
    const QByteArray bytes = in.read(static_cast<qint64>(relays::kMaxScheduleFileBytes) + 1);
    // The length is passed along with the data, so a zero byte inside the file does not cut the
    // text short before it is checked.
    const relays::ScheduleImport file = relays::ReadScheduleFile(
        std::string(bytes.constData(), static_cast<size_t>(bytes.size())), m_relayCount, m_eventsPerRelay);
    switch (file.status) {
    case relays::ImportStatus::SchemaBroken: ShowBox(relays::kSchemaErrorText, "Internal Error", uikit::MB_ICONERROR | uikit::kTopmostModal); return;
    case relays::ImportStatus::Corrupt: ShowBox(relays::kCorruptText, "Read Error", uikit::MB_ICONERROR | uikit::kTopmostModal); return;
    case relays::ImportStatus::TooLarge: ShowBox(relays::kTooLargeText, "Read Error", uikit::MB_ICONERROR | uikit::kTopmostModal); return;
    case relays::ImportStatus::Invalid:
        ShowBox(std::string(relays::kInvalidText) + "\n" + file.log, "Read Error", uikit::MB_ICONERROR | uikit::kTopmostModal);
        return;
    case relays::ImportStatus::Ok: break;
    }
    // Asked only once the file has proved valid, and only when there are rows to lose. A No leaves
    // the working copy untouched.
    if (m_list->GetItemCount() > 0 &&
        uikit::MessageBox(this, QString::fromLatin1(relays::kOverwriteText), QStringLiteral("Warning"),
                          uikit::MB_YESNO | uikit::MB_ICONERROR | uikit::kTopmostModal) != uikit::IDYES)
        return;
    // Only the working copy changes; the controller receives the imported relays with "Save
    // Changes", which finds them different from `m_held`.
    StoreWorkingRecords(file.records);
    for (const auto& [relay, bySlot] : file.descriptions)
        for (const auto& [slot, text] : bySlot)
            m_descriptions[relay][slot] = text;
    // RowsToRecords is left out here on purpose: the list still shows the rows from before the
    // import, and storing them would overwrite the records just read.
    FillList();
}

bool CIXARelaySchedule::eventFilter(QObject* watched, QEvent* event)
{
    // True stops the event here once help has been shown; other events go on to the base class.
    if (ShowControlHelp(this, watched, event, kHelpIds))
        return true;
    return uikit::Dialog::eventFilter(watched, event);
}

namespace clockconfig {

int OpenIxaRelaySchedule(const LaunchContext& context)
{
    // The dialog reads through `context.live` as soon as it opens, so it has to be set. The
    // working copy is held by reference and must outlive the modal run, and the edits stay in it
    // whatever the result.
    CIXARelaySchedule dialog(context.parent, context.live, context.working);
    return uikit::RunModal(dialog);
}

}  // namespace clockconfig
