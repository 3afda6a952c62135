/*
 * Shows the events of one type, lets the person add, edit and delete them, and sends the result to
 * the device on OK. Opening runs in a fixed order: the status is downloaded first because its
 * count tells the event download when it is finished, then the arrived events are cloned into the
 * window's own list and their records kept for comparison. Editing touches that list alone.
 * OpenEventSchedule supplies the step that OK runs, uploads from there, and copies the edited list
 * back to the working and live objects once the device has taken it.
 */
#include "trawlmark/schedules/eventscheduledlg.h"

#include <algorithm>
#include <vector>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

constexpr size_t kBrightnessAt = 69;  // CFG_0: the display's brightness, bits 0-3
constexpr uint16_t kKeyEvent = 111;

}  // namespace

// Only builds the controls; the device is first asked in OnInitDialog. `working` is kept by
// reference and must outlive the dialog, while the live device is shared.
TzkSchedBrightness::TzkSchedBrightness(QWidget* parent, CTzk1000NetAppliance& working,
                                       std::shared_ptr<CTzk1000NetAppliance> live, uint8_t eventType)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live)), m_type(eventType)
{
    setWindowTitle(QStringLiteral("Event Schedule"));
    uikit::Form form(this);
    m_list = form.Add(new ReportList(this), IDC_LIST);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumWidth(700);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &TzkSchedBrightness::OnSelectionChanged);
    // A double click takes the same way as the Edit button, including that handler's check whether
    // Edit is enabled.
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { OnBnClickedEdit(); });
    uikit::Form buttons = form.Row();
    connect(buttons.Button(IDC_ADD, QStringLiteral("Add")), &QPushButton::clicked, this,
            &TzkSchedBrightness::OnBnClickedAdd);
    connect(buttons.Button(IDC_EDIT, QStringLiteral("Edit")), &QPushButton::clicked, this,
            &TzkSchedBrightness::OnBnClickedEdit);
    connect(buttons.Button(IDC_DELETE, QStringLiteral("Delete")), &QPushButton::clicked, this,
            &TzkSchedBrightness::OnBnClickedDelete);
    buttons.Stretch();
    buttons.Label(QStringLiteral("Times are local, 24-hour."));
    const std::pair<int, const char*> counts[] = {
        {IDC_TYPE_COUNT, "Total of these events:"}, {IDC_TOTAL, "Total events:"},
        {IDC_MAXIMUM, "Max of these events:"},      {IDC_ADDED, "Events added to save:"},
        {IDC_DELETED, "Events deleted to save:"},
    };
    // The counts in one column: their labels share the widest one's width and each edit is
    // as wide as the largest count it shows (a few digits), not the whole window.
    std::vector<QWidget*> labels;
    for (const auto& [id, label] : counts) {
        uikit::Form row = form.Row();
        labels.push_back(row.Label(QString::fromLatin1(label)));
        QLineEdit* edit = row.Edit(id);
        edit->setReadOnly(true);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
        row.Stretch();
    }
    uikit::SameWidth(labels);
    auto* state = form.Add(new QPlainTextEdit(this), IDC_STATE);
    state->setReadOnly(true);
    state->setMaximumHeight(70);
    form.OkCancel();
    Control(IDC_EDIT)->setEnabled(false);
    Control(IDC_DELETE)->setEnabled(false);
}

TzkSchedBrightness::~TzkSchedBrightness() = default;

bool TzkSchedBrightness::Changed() const
{
    // Comparing whole records rather than counting acts means that an edit set back to its old
    // values is no change. The id is part of a record, so a renumbering that alters ids does count
    // as one.
    return schedules::EventRecords(m_events) != m_opened;
}

// Runs the downloads and fills the window from them. When either download fails, Add, Edit, Delete
// and OK are switched off and stay off, because OnSelectionChanged returns early without
// m_downloaded; the list can then be looked at but neither changed nor sent.
void TzkSchedBrightness::OnInitDialog()
{
    for (const schedules::EventColumn& c : schedules::EventColumns(m_type))
        m_list->InsertColumn(m_list->GetColumnCount(), QString::fromLatin1(c.heading), ReportList::LVCFMT_LEFT, c.width);
    m_progress.Create(this, QStringLiteral("Updating Schedule..."), true);

    bool downloaded = DownloadScheduleStatus() == 1;
    if (downloaded) {
        // Starts false, so the legacy download is used as long as the read has not shown firmware
        // 5.15.15 or later, or announcement flag 5.
        bool eventsPerRequest = false;
        if (!clockconfig::ReadLive(*m_live, [&] {
                eventsPerRequest = IsFirmwareAtLeast(*m_live, 5, 15, 15) || m_live->HasAnnounceFlag5();
            }))
            Debug_Printf("%s - the device's firmware could not be read", "TzkSchedBrightness");
        downloaded = (eventsPerRequest ? DownloadEvents(false) : DownloadEventsLegacy()) == 1;
    }
    m_downloaded = downloaded;
    // The list shows what arrived, also after a failure.
    EventList* live = schedules::EventsOfType(*m_live, m_type);
    if (!clockconfig::ReadLive(*m_live, [&] { m_events.CloneFrom(*live); }))
        Debug_Printf("%s - the device's events could not be read", "TzkSchedBrightness");
    // Taken right after cloning and before any edit, since Changed measures against it.
    m_opened = schedules::EventRecords(m_events);
    if (!downloaded) {
        for (int id : {int{IDC_ADD}, int{IDC_DELETE}, int{IDC_EDIT}, int{uikit::IDC_OK}})
            Control(id)->setEnabled(false);
        uikit::MessageBox(this,
                          QStringLiteral("Unable to download event schedule status from device.  Scheduling function "
                                         "will not be available."),
                          QStringLiteral("Communication Error"),
                          uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    }
    FillList(false);

    setWindowTitle(QStringLiteral("Event Schedule - ") + QString::fromStdString(schedules::EventTypeName(m_type)));
    // The count comes from the device's status, not from the rows; from here on Add and Delete
    // keep it up to date, and it decides whether Add is enabled.
    m_count = m_status.CountOf(m_type);
    if (m_count >= schedules::kMaxEventsOfType)
        Control(IDC_ADD)->setEnabled(false);
    Control<QLineEdit>(IDC_TOTAL)->setText(QString::number(m_status.total));
    Control<QLineEdit>(IDC_MAXIMUM)->setText(QString::number(m_status.maximum));
    ShowCounts();
    Control<QPlainTextEdit>(IDC_STATE)->setPlainText(
        m_status.enabled ? QStringLiteral("The whole schedule is enabled.")
                         : QStringLiteral("WARNING:\nThe whole schedule is DISABLED.\nEnable it in Administrative Functions."));
}

// Returns 1 with m_status filled, or -1. On success the progress window stays up, because the
// event download goes on using it; on failure it is hidden here.
int TzkSchedBrightness::DownloadScheduleStatus()
{
    // One step for every look that finds no answer.
    m_progress.SetRange(0, schedules::kStatusRequests * schedules::kStatusLooks);
    m_progress.SetStep(1);
    m_progress.Show();
    if (!schedules::DownloadScheduleStatus(*m_live, [this] { m_progress.StepIt(); })) {
        m_progress.Hide();
        return -1;
    }
    // The header is copied out inside the read and decoded afterwards, so the device object is
    // held no longer than the copy takes.
    std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize> header{};
    if (!clockconfig::ReadLive(*m_live, [&] { header = m_live->EventScheduleHeader; })) {
        Debug_Printf("%s - the schedule status could not be read", "TzkSchedBrightness");
        m_progress.Hide();
        return -1;
    }
    m_status = schedules::ReadScheduleStatus(header);
    return 1;
}

// Clears the live list, requests the events and watches the list's count until it equals the count
// in m_status, so DownloadScheduleStatus must have succeeded before. Returns 1 when all have
// arrived, also when none were announced, and -1 when the tries run out; whatever came by then
// stays in the live list. The type must be 1, 2 or 3, as the list pointer is used unchecked.
int TzkSchedBrightness::DownloadEvents(bool legacy)
{
    EventList* live = schedules::EventsOfType(*m_live, m_type);
    bool flag5 = false;
    if (!clockconfig::ReadLive(*m_live, [&] {
            // Events left from an earlier download would otherwise be counted as arrivals.
            live->Clear();
            flag5 = m_live->HasAnnounceFlag5();
        })) {
        Debug_Printf("%s - the device's events could not be cleared", "TzkSchedBrightness");
        m_progress.Hide();
        return -1;
    }
    m_progress.SetRange(0, 320);
    m_progress.SetStep(1);
    m_progress.Show();
    const uint16_t expected = m_status.CountOf(m_type);
    // Nothing to ask for, and the last index of an empty schedule would wrap to 65535.
    if (expected == 0) {
        m_progress.DestroyWindow();
        return 1;
    }
    // The events wake nobody: the list's count says when they are all there.
    ReplyEvent waiter = ReplyEvent::Create();
    const uint16_t key = legacy ? CTzk1000NetAppliance::kKeyEventScheduleHeader : kKeyEvent;
    if (AddReplyWaiter(m_live->ReplyWaiters[key], *waiter.Get()) != 0)
        Debug_Printf("%s - the events cannot be awaited", "TzkSchedBrightness");
    // In this mode each new arrival ends the polling and leads to the next request, and the list
    // is kept between tries. With three events expected the count goes 0 to 1, a new request, 1 to
    // 2, a new request, then 3 ends the download. Otherwise there are four tries, each starting
    // from an empty list and polling its whole window.
    const bool oneTryPerEvent = !legacy && flag5;
    const int tries = legacy ? 4 : schedules::EventDownloadTries(flag5, expected);
    // A failed read yields the fallback. The polls pass the previous count, so such a read looks
    // like "nothing new" and not like an arrival.
    auto count = [&](size_t fallback) {
        size_t n = fallback;
        clockconfig::ReadLive(*m_live, [&] { n = live->Count(); });
        return n;
    };
    for (int attempt = 0; attempt < tries; ++attempt) {
        // A device answers every request with all its events from the first: what came of
        // an earlier try would be counted twice.
        if (attempt > 0 && !oneTryPerEvent && !clockconfig::ReadLive(*m_live, [&] { live->Clear(); }))
            Debug_Printf("%s - the device's events could not be cleared", "TzkSchedBrightness");
        // Counted before the request: a quick answer must count as the new event, or the
        // whole window would pass before the next request.
        size_t previous = count(0);
        const int rc = CV_RequestEvent(m_live.get(), m_type, schedules::LastEventIndex(expected));
        // A request that could not be sent is only logged; the polls still run, and the next try
        // sends again.
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - event request %d not sent (%d)", "TzkSchedBrightness", attempt + 1, rc);
        if (!legacy)
            Debug_Print(6, "checkWindow %d", kPolls);
        for (int poll = 1; poll <= kPolls; ++poll) {
            const size_t n = count(previous);
            if (!legacy)
                Debug_Print(6, "event_count %d", static_cast<int>(n));
            // Tested before the break below, so that the last event completes the download instead
            // of starting another request.
            if (n == expected) {
                waiter.Close();
                m_progress.DestroyWindow();
                return 1;
            }
            m_progress.StepIt();
            if (oneTryPerEvent && n != previous)
                break;
            previous = n;
            // No wait after the last look: kPolls looks span kPolls - 1 spacings.
            if (poll < kPolls)
                uikit::UiWait(schedules::EventPollSpacing());
        }
    }
    waiter.Close();
    m_progress.Hide();
    return -1;
}

// Rebuilds all rows from m_events. With `renumber` the events themselves get new ids, 0 upwards in
// list order: after deleting id 1 from 0, 1, 2, 3 the remaining 0, 2, 3 become 0, 1, 2. This has
// to happen before the sort, which orders the rows by id.
void TzkSchedBrightness::FillList(bool renumber)
{
    m_list->DeleteAllItems();
    std::vector<const CQVEvent*> rows;
    uint16_t number = 0;
    for (const auto& e : m_events) {
        if (e->Type != m_type)
            continue;
        if (renumber)
            e->Id = number++;
        rows.push_back(e.get());
    }
    // The rows stand in the order of their numbers.
    std::stable_sort(rows.begin(), rows.end(), [](const CQVEvent* a, const CQVEvent* b) { return a->Id < b->Id; });
    for (const CQVEvent* e : rows) {
        const std::vector<std::string> texts = schedules::EventRowTexts(*e);
        const int row = m_list->InsertItem(m_list->GetItemCount(), QString::fromLatin1(texts[0].c_str()));
        for (size_t c = 1; c < texts.size(); ++c)
            m_list->SetItemText(row, static_cast<int>(c), QString::fromLatin1(texts[c].c_str()));
        // The id ties the row to its event; SelectedEvent looks it up again, so ids must not
        // change without the rows being rebuilt.
        m_list->SetItemData(row, e->Id);
    }
    // Every column, the note too, as wide as its texts and all of them in view.
    m_list->WidenColumnsToFit();
}

// Points into m_events and holds until that event is deleted; null without a selection.
CQVEvent* TzkSchedBrightness::SelectedEvent() const
{
    const QList<int> rows = m_list->GetSelectedRows();
    if (rows.isEmpty())
        return nullptr;
    return m_events.FindEvent(static_cast<uint16_t>(m_list->GetItemData(rows.front())), m_type);
}

// Takes the low four bits of the brightness byte, so 0 to 15. The result stays 0 when the byte
// could not be read.
uint8_t TzkSchedBrightness::BrightnessNow() const
{
    uint8_t level = 0;
    if (!clockconfig::ReadLive(*m_live, [&] { level = m_live->Cfg0[kBrightnessAt] & 0x0F; }))
        Debug_Printf("%s - the device's brightness could not be read", "TzkSchedBrightness");
    return level;
}

void TzkSchedBrightness::ShowCounts()
{
    Control<QLineEdit>(IDC_TYPE_COUNT)->setText(QString::number(m_count));
    Control<QLineEdit>(IDC_ADDED)->setText(QString::number(m_added));
    Control<QLineEdit>(IDC_DELETED)->setText(QString::number(m_deleted));
}

void TzkSchedBrightness::OnSelectionChanged()
{
    if (!m_downloaded)
        return;
    const bool selected = !m_list->GetSelectedRows().isEmpty();
    Control(IDC_EDIT)->setEnabled(selected);
    Control(IDC_DELETE)->setEnabled(selected);
}

// The new event lives outside the list while it is edited. Only a clone of the editor's copy is
// added after OK, so cancelling leaves list and counts as they were.
void TzkSchedBrightness::OnBnClickedAdd()
{
    std::unique_ptr<CQVEvent> fresh = CreateScheduleEvent(m_type);
    if (!fresh)
        return;
    TzkSchedBrightnessSub editor(this, *fresh, m_type == kEventBrightness ? BrightnessNow() : 0);
    if (uikit::RunModal(editor) != uikit::IDOK)
        return;
    // Anything but 0 means that the event was not added, so the counts below must not move.
    if (m_events.AddEvent(editor.Event().Clone()) != 0) {
        Debug_Printf("%s - no id left for a new event", "TzkSchedBrightness");
        return;
    }
    FillList(false);
    ++m_added;
    ++m_count;
    if (m_count >= schedules::kMaxEventsOfType)
        Control(IDC_ADD)->setEnabled(false);
    ShowCounts();
}

void TzkSchedBrightness::OnBnClickedEdit()
{
    // Needed for the double click, which arrives here even while the button is disabled, for
    // instance after a failed download.
    if (!Control(IDC_EDIT)->isEnabled())
        return;
    if (CQVEvent* event = SelectedEvent()) {
        TzkSchedBrightnessSub editor(this, *event, m_type == kEventBrightness ? BrightnessNow() : 0);
        // The position is the event's place in m_events, which is how EventRecordName counts. It
        // is not the row: rows are sorted by id and may stand in another order.
        size_t position = 0;
        for (const auto& e : m_events) {
            if (e.get() == event)
                break;
            ++position;
        }
        editor.PlaceOn(schedules::EventRecordName(m_type, position));
        if (uikit::RunModal(editor) == uikit::IDOK) {
            // The editor's event is a copy, so its fields are brought back into the list's own
            // object; the id stays as it was, and with it the event's row number.
            schedules::CopyEventKeepingId(*event, editor.Event());
            FillList(false);
        }
    }
    Control(IDC_EDIT)->setEnabled(false);
    Control(IDC_DELETE)->setEnabled(false);
}

std::optional<uikit::WrittenBytes> TzkSchedBrightness::BytesWritten() const
{
    // An added or deleted event moves those behind it: any of the list's records, as long
    // as it can grow. An edit's bytes are the editor's, placed on the event it edits.
    const size_t longest = std::max({size_t{schedules::kMaxEventsOfType}, m_opened.size(), m_events.Count()}) + 1;
    const std::vector<uikit::RecordBytes> list = schedules::ScheduleListBytes(m_type, longest);
    return uikit::WrittenBytes{{IDC_ADD, list}, {IDC_DELETE, list}};
}

// False keeps the window open. Without a step set by SetOkStep, OK simply closes it.
bool TzkSchedBrightness::OnOK()
{
    return !m_okStep || m_okStep();
}

void TzkSchedBrightness::OnBnClickedDelete()
{
    if (CQVEvent* event = SelectedEvent()) {
        // `event` must not be used after this call. The remaining events are renumbered without a
        // gap, so rows and ids agree again.
        m_events.DeleteEvent(event);
        FillList(true);
        ++m_deleted;
        if (m_count > 0)
            --m_count;
        // Delete can bring the count back under the limit, so Add, switched off at 32, becomes
        // available again.
        if (m_count < schedules::kMaxEventsOfType)
            Control(IDC_ADD)->setEnabled(true);
        ShowCounts();
    }
    Control(IDC_EDIT)->setEnabled(false);
    Control(IDC_DELETE)->setEnabled(false);
}

namespace schedules {

// Runs the schedule window modally and returns its result. The upload happens inside the OK step,
// while the window is still open, so that a refused or unanswered upload returns there with the
// edits intact. The lists of `working` and `live` are written only after the window has closed
// with OK.
int OpenEventSchedule(QWidget* parent, CTzk1000NetAppliance& working,
                      const std::shared_ptr<CTzk1000NetAppliance>& live, uint8_t eventType,
                      WithoutPassword withoutPassword)
{
    // Also the check of the event type: the dialog and the code below use the lists of this type
    // without testing for null again.
    EventList* workingList = EventsOfType(working, eventType);
    if (!workingList || !live) {
        uikit::MessageBox(parent, QStringLiteral("Event List is NULL"), QStringLiteral("Programming Error"),
                          uikit::MB_OK | uikit::MB_ICONERROR);
        return uikit::IDCANCEL;
    }
    TzkSchedBrightness dialog(parent, working, live, eventType);
    // Tells apart three ways of closing with OK: nothing had changed, no password was given, or
    // the device took the upload. The return value is IDOK for all three.
    enum class Upload { Nothing, NoPassword, Sent } upload = Upload::Nothing;
    EventList& edited = dialog.Events();
    dialog.SetOkStep([&]() -> bool {
        // OK on the schedule as it was shown has nothing to send.
        if (!dialog.Changed())
            return true;
        trawlmark::PasswordField password;
        if (!trawlmark::GetDevicePassword(&dialog, live.get(), password.data(), CV_PASSWORD_FIELD_SIZE)) {
            // Without a password nothing is sent, yet the window closes as with OK; whether the
            // edits are kept is decided by `withoutPassword` after the dialog.
            upload = Upload::NoPassword;
            return true;
        }
        const auto* field = reinterpret_cast<const uint8_t*>(password.data());
        // The device takes an event without a word and refuses a wrong password: the
        // upload stops for the answer after the first request and after the last one.
        // Each of those waits ends on the device's answer to a status request sent after
        // the upload's request (see RefusalWatch::AwaitAnswer), never on the clock alone.
        trawlmark::RefusalWatch watch;
        watch.Arm(*live, "OpenEventSchedule");
        trawlmark::WriteAnswer answer = trawlmark::WriteAnswer::Taken;
        bool first = true;
        // Asked after each request whether the upload may go on. With three events the first waits
        // for an answer, so a wrong password stops the upload early; the second and third only
        // look whether a refusal has come in; the closing command, known by not being
        // kCmdSetEventBlock, waits again.
        const CTzk1000NetAppliance::UploadGoOn goOn = [&](uint16_t sent) {
            const bool last = sent != CTzk1000NetAppliance::kCmdSetEventBlock;
            if (first || last)
                answer = watch.AwaitAnswer(*live, CTzk1000NetAppliance::kKeyEventScheduleHeader,
                                           [&] { return CV_RequestEventSchedule(live.get()); }, "OpenEventSchedule");
            else if (watch.Refused())
                answer = trawlmark::WriteAnswer::Refused;
            first = false;
            return answer == trawlmark::WriteAnswer::Taken;
        };
        // About 100 ms per event on a worker; the wait holds every window's input until the
        // close request has gone (RunOffGuiThread waits with uikit::UiWait).
        RunOffGuiThread([&] {
            // With no events left there is no event record to send, so the schedule is committed
            // directly. Its request is then both the first and the last.
            if (edited.IsEmpty())
                working.CommitSchedule(field, eventType, goOn);
            else
                working.SendScheduleEvents(edited, field, eventType, goOn);
        });
        const std::string what = schedules::EventTypeName(eventType) + " event schedule";
        if (answer == trawlmark::WriteAnswer::Refused) {
            trawlmark::TellPasswordRefused(&dialog, *live, what);
            // Keeps the window open with the edited list, so that OK can be tried again; `upload`
            // is still Nothing, and a Cancel afterwards copies nothing.
            return false;
        }
        if (answer == trawlmark::WriteAnswer::Silent) {
            trawlmark::TellNoAnswer(&dialog, *live, what);
            return false;
        }
        upload = Upload::Sent;
        return true;
    });
    const int result = uikit::RunModal(dialog);
    if (result != uikit::IDOK)
        return result;
    // The edits then go into the working object only. The live list is left alone, since the
    // device never received them.
    if (upload == Upload::NoPassword && withoutPassword == WithoutPassword::TakeEditedList)
        workingList->CloneFrom(edited);
    if (upload != Upload::Sent)
        return result;
    // The live object now mirrors what the device took. A failure here is only logged, as the
    // upload itself is done, and the working list is updated all the same.
    if (!clockconfig::ReadLive(*live, [&] { EventsOfType(*live, eventType)->CloneFrom(edited); }))
        Debug_Printf("%s - the sent events could not be kept for the device", "OpenEventSchedule");
    workingList->CloneFrom(edited);
    return result;
}

}  // namespace schedules

// Gives no `withoutPassword`, so the default of OpenEventSchedule's declaration applies.
int OpenRelayEventSchedule(const clockconfig::LaunchContext& context)
{
    return schedules::OpenEventSchedule(context.parent, context.working, context.live, kEventRelay);
}
