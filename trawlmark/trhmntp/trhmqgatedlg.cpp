/*
 * Shows and edits the four signal ports of one Quillgate block, a page for each port. The dialog
 * takes a copy of the working copy's block under its lock and gives each page a span into that
 * copy, so a page's handlers change the dialog's block directly and OK has nothing to collect. A
 * choice goes through the record functions of the logic code, and Refill then rebuilds the
 * controls from the bytes. Apply stores the block in the working copy, calls the section writer
 * and reads the result back; OK leaves the copying to OpenTrhmQgate. The writer must be set before
 * Apply can write.
 */
#include "trawlmark/trhmntp/trhmqgatedlg.h"

#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/trhmntp/trhmfields.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/sectionapply.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace reference;

namespace {

// Two digits are enough for hours 0 to 23, but they still let 24 to 99 be typed; SetQgateJamHour
// refuses those.
constexpr int kJamHourDigits = 2;

// Rebuilds a drop-down from a list computed out of the port record. Signals stay blocked during
// the rebuild, so that clearing and adding entries is not reported as a change.
void FillList(QComboBox* combo, const QgateList& list)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& entry : list.entries)
        combo->addItem(FromLatin1(entry));
    // findText gives -1 when the text is not among the entries, so a stored value the list does
    // not offer appears as a blank field and not as some other entry.
    combo->setCurrentIndex(list.selected.empty() ? -1 : combo->findText(FromLatin1(list.selected), Qt::MatchExactly));
}

}  // namespace

// ---- port page ----

CTrhmQgateTabDlg::CTrhmQgateTabDlg(QWidget* parent, corva::ByteSpan port, size_t portAt,
                                   std::shared_ptr<CTarnholmNetAppliance> live, const CTarnholmNetAppliance& working)
    : CTabPageZmk(parent), m_port(port), m_portAt(portAt), m_live(std::move(live)), m_working(working)
{
    {
        // The braces release the device lock before any widget is built. The option bytes are read
        // just this once, so the signals offered stay the same for the life of the page.
        corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_options = working.TarnholmOptions[0];
        m_options2 = working.TarnholmOptions[1];
    }
    uikit::Form form(this);
    {
        uikit::Form row = form.Row();
        row.Label(QStringLiteral("Signal:"));
        m_signal = row.Combo(IDC_SIGNAL);
    }
    {
        uikit::Form row = form.Row();
        // Both labels start empty because their wording depends on the signal; Refill sets the
        // text and shows them with their lists.
        m_formatLabel = row.Label(QString(), IDC_FORMAT_LABEL);
        m_format = row.Combo(IDC_FORMAT);
    }
    {
        uikit::Form row = form.Row();
        m_detailLabel = row.Label(QString(), IDC_DETAIL_LABEL);
        m_detail = row.Combo(IDC_DETAIL);
    }
    m_controlHeading = form.Label(QStringLiteral("Control Functions"), IDC_CONTROL_HEADING);
    for (size_t b = 0; b < kQgateControlBoxCount; ++b) {
        m_controlBoxes[b] = form.Check(kControlBoxIds[b], QString::fromLatin1(kQgateControlBoxTitles[b]));
        // QCheckBox emits clicked for a user's click but not for setChecked, so Refill can set the
        // boxes without writing to the record. The index b picks the bit to change, so the order
        // of kControlBoxIds must match that of the titles and of the bits in the logic code.
        connect(m_controlBoxes[b], &QCheckBox::clicked, this,
                [this, b](bool checked) { SetQgateControlBit(m_port, b, checked); });
    }
    {
        uikit::Form jam = form.GroupRow(QStringLiteral("Drop Frame Jam"));
        jam.Label(QStringLiteral("Hour:"));
        m_jamHour = AddNumberEdit(jam, IDC_JAM_HOUR, NumberSign::Unsigned);
        m_jamHour->setMaxLength(kJamHourDigits);
        jam.Label(QStringLiteral("Minute:"));
        m_jamMinute = jam.Combo(IDC_JAM_MINUTE);
        // Editable only to show a stored minute as the device holds it; chosen from the list.
        m_jamMinute->setEditable(true);
        m_jamMinute->lineEdit()->setReadOnly(true);
        for (const char* minute : kQgateJamMinutes)
            m_jamMinute->addItem(QString::fromLatin1(minute));
        m_jamNow = jam.Button(IDC_JAM_NOW, QStringLiteral("Jam Sync Drop Frame"));
    }
    {
        uikit::Form when = form.GroupRow(QStringLiteral("Time to Generate"));
        // The exclusive group lets Refill check one radio button and have the others cleared by
        // Qt.
        auto* group = new QButtonGroup(this);
        const int ids[3] = {IDC_UTC, IDC_LOCAL_TIME, IDC_CUSTOM};
        const char* const titles[3] = {"UTC", "Local Time", "Custom"};
        // The position in these arrays is the value stored in the record: 0 for UTC, 1 for Local
        // Time, 2 for Custom. Reordering the titles would change what is written.
        for (size_t i = 0; i < 3; ++i) {
            m_timeToGenerate[i] = when.Radio(ids[i], QString::fromLatin1(titles[i]));
            group->addButton(m_timeToGenerate[i]);
            connect(m_timeToGenerate[i], &QRadioButton::clicked, this, [this, i] {
                SetQgateTimeToGenerate(m_port, static_cast<uint8_t>(i));
                // The refill is needed here because the choice decides whether the Custom Settings
                // button is visible.
                Refill();
            });
        }
        m_customSettings = when.Button(IDC_CUSTOM_SETTINGS, QStringLiteral("Custom Settings"));
    }
    form.Stretch();

    // The signals activated and textEdited come from the user's own input and not from
    // setCurrentIndex or setText, so Refill does not call these handlers again.
    connect(m_signal, &QComboBox::activated, this, &CTrhmQgateTabDlg::OnSignalChosen);
    connect(m_format, &QComboBox::activated, this, &CTrhmQgateTabDlg::OnFormatChosen);
    connect(m_detail, &QComboBox::activated, this, &CTrhmQgateTabDlg::OnDetailChosen);
    connect(m_jamHour, &QLineEdit::textEdited, this, &CTrhmQgateTabDlg::OnJamHourEdited);
    connect(m_jamMinute, &QComboBox::activated, this, &CTrhmQgateTabDlg::OnJamMinuteChosen);
    connect(m_jamNow, &QPushButton::clicked, this, &CTrhmQgateTabDlg::OnJamSyncDropFrame);
    connect(m_customSettings, &QPushButton::clicked, this, &CTrhmQgateTabDlg::OnCustomSettings);
}

// Lets the custom offset be edited directly in the port's bytes. The placement gives the same
// bytes by their position in the whole block, hence m_portAt is added there but not to the
// pointer, which already starts at this port. No refill follows, as Refill shows nothing of the
// offset.
void CTrhmQgateTabDlg::OnCustomSettings()
{
    clockconfig::EditCustomOffset(this, m_working, m_port.data() + kQgateCustomOffsetAt,
                                  uikit::Placement::Linear("TRHMQGATE_CFG", m_portAt + kQgateCustomOffsetAt,
                                                           clockconfig::CustomOffsetRule().size()));
}

// Works in two passes: it first hides, unchecks and empties what depends on the signal, then shows
// what the view of the current bytes asks for. Without the first pass, controls of the previous
// signal would remain after a change, such as the IRIG boxes under a waveform.
void CTrhmQgateTabDlg::Refill()
{
    const QgatePortView view = ViewOfQgatePort(m_port, m_options, m_options2);
    // The hour field is about to be overwritten with the record's value, so a refused entry is
    // gone. A typed 45, for instance, no longer holds up OK once another signal has been chosen.
    m_jamHourAccepted = true;
    for (QWidget* w : std::initializer_list<QWidget*>{m_formatLabel, m_format, m_detailLabel, m_detail, m_controlHeading})
        w->hide();
    for (QCheckBox* box : m_controlBoxes) {
        const QSignalBlocker block(box);
        box->setChecked(false);
        box->hide();
    }
    {
        const QSignalBlocker b1(m_jamHour), b2(m_jamMinute);
        m_jamHour->setText(FromLatin1(view.jamHour));
        // The index is cleared first because setCurrentIndex on an editable combo also replaces
        // its text. In the other order the stored minute would be wiped again.
        m_jamMinute->setCurrentIndex(-1);
        m_jamMinute->setEditText(FromLatin1(view.jamMinute));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_jamHour, m_jamMinute, m_jamNow})
        w->setEnabled(view.jamEnabled);
    m_format->clear();
    m_detail->clear();
    // Filled before the error test, so that a port with an invalid signal byte still offers the
    // signals; picking one overwrites that byte.
    FillList(m_signal, view.signalList);
    if (view.error) {
        // The program's name as title.
        uikit::MessageBox(this, QString::fromLatin1(kQgateErrorText), QString(), uikit::MB_OK);
        return;
    }
    // A list that is not marked as shown leaves its label and combo hidden, as the first pass left
    // them.
    const auto showList = [](QLabel* label, QComboBox* combo, const QgateList& list) {
        if (!list.shown)
            return;
        label->setText(FromLatin1(list.label));
        FillList(combo, list);
        label->show();
        combo->show();
    };
    showList(m_formatLabel, m_format, view.format);
    showList(m_detailLabel, m_detail, view.detail);
    m_controlHeading->setVisible(view.controlHeading);
    for (size_t b = 0; b < kQgateControlBoxCount; ++b) {
        if (!view.controlShown[b])
            continue;
        const QSignalBlocker block(m_controlBoxes[b]);
        // Box 0 serves both IRIG and SMPTE with different wording, so its title comes from the
        // view; the other boxes keep the titles given at construction.
        if (b == 0)
            m_controlBoxes[b]->setText(FromLatin1(view.firstBoxTitle));
        m_controlBoxes[b]->setChecked(view.controlChecked[b]);
        m_controlBoxes[b]->show();
    }
    // ViewOfQgatePort gives an index here for stored values 0 to 2 only, which keeps the array
    // access in range.
    if (view.timeToGenerate >= 0) {
        const QSignalBlocker block(m_timeToGenerate[static_cast<size_t>(view.timeToGenerate)]);
        m_timeToGenerate[static_cast<size_t>(view.timeToGenerate)]->setChecked(true);
    }
    m_customSettings->setVisible(m_port[kQgateTimeToGenerateAt] == 2);
}

// Passes the entry's text and not its index: the list is sorted and depends on the installed
// options, so an index does not identify a signal. The refill then brings up the lists and
// defaults belonging to the new signal.
void CTrhmQgateTabDlg::OnSignalChosen(int index)
{
    ChooseQgateSignal(m_port, Latin1(m_signal->itemText(index)));
    Refill();
}

void CTrhmQgateTabDlg::OnFormatChosen(int index)
{
    ChooseQgateFormat(m_port, Latin1(m_format->itemText(index)));
    Refill();
}

// A detail can change more than its own byte, so the whole page is refilled. IRIG expression 4,
// for example, also checks all five control boxes and selects Local Time.
void CTrhmQgateTabDlg::OnDetailChosen(int index)
{
    ChooseQgateDetail(m_port, Latin1(m_detail->itemText(index)));
    Refill();
}

// The page is not refilled here, since that would replace the text while it is being typed. When
// 25 is typed, the 2 is stored first; 25 is then refused and the record keeps 2 until a valid hour
// is entered.
void CTrhmQgateTabDlg::OnJamHourEdited(const QString& text)
{
    // A number the hour byte cannot take is kept in the field and refused at OK and Apply.
    m_jamHourAccepted = SetQgateJamHour(m_port, Latin1(text));
}

void CTrhmQgateTabDlg::OnJamMinuteChosen(int index)
{
    SetQgateJamMinute(m_port, Latin1(m_jamMinute->itemText(index)));
}

// Acts on the live device at once, apart from OK and Apply. The hour and minute on the page are
// not handed over with the call.
void CTrhmQgateTabDlg::OnJamSyncDropFrame()
{
    // The newer platform's request carries its own text, not a password.
    const int rc = CV_SendDropFrameNow(m_live.get(), "");
    if (rc == CV_SEND_OK)
        return;
    Debug_Printf("%s - drop frame jam not sent to %s (%d)", "CTrhmQgateTabDlg", m_live->DeviceName.c_str(), rc);
    uikit::MessageBox(this,
                      QStringLiteral("The drop frame jam could not be sent to device %1.")
                          .arg(QString::fromLatin1(m_live->DeviceName.c_str())),
                      QStringLiteral("Communication Error"), uikit::MB_OK | uikit::MB_ICONERROR | uikit::kTopmostModal);
}

// ---- dialog ----

CTrhmQgateDlg::CTrhmQgateDlg(QWidget* parent, std::shared_ptr<CTarnholmNetAppliance> live,
                             CTarnholmNetAppliance& working)
    : uikit::Dialog(parent), m_live(std::move(live)), m_working(working)
{
    {
        // The block is copied under the lock, which ends before the pages are built.
        corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_block = working.QgateCfg;
    }
    setWindowTitle(QStringLiteral("Quillgate Configuration"));
    uikit::Form form(this);
    m_tabs = form.Add(new CTabCtrlZmk(this), IDC_TAB);
    for (size_t p = 0; p < kPorts; ++p) {
        // The span refers to m_block itself, so the block must stay in place while the pages exist
        // and may only be assigned to, never moved elsewhere. The member m_live is passed because
        // the parameter live has already been moved from.
        m_pages[p] = std::make_unique<CTrhmQgateTabDlg>(
            m_tabs, corva::ByteSpan(m_block).subspan(QgatePortAt(p), kQgatePortSize), QgatePortAt(p), m_live, working);
        // Names the port in a question about one of its fields.
        m_pages[p]->setWindowTitle(QStringLiteral("Port %1").arg(p + 1));
    }
    {
        uikit::Form buttons = form.Row();
        buttons.Stretch();
        QPushButton* ok = buttons.Button(uikit::IDC_OK, QStringLiteral("OK"));
        ok->setDefault(true);
        QPushButton* cancel = buttons.Button(uikit::IDC_CANCEL, QStringLiteral("Cancel"));
        m_apply = buttons.Button(IDC_APPLY, QStringLiteral("Apply"));
        // Apply starts disabled, and only the timer's comparison with the live device enables it.
        m_apply->setEnabled(false);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_apply, &QPushButton::clicked, this, &CTrhmQgateDlg::OnBnClickedApply);
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(kApplyCheckMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerApply); });
}

// The pages are the dialog's, not the tab control's: they go with the dialog.
CTrhmQgateDlg::~CTrhmQgateDlg() = default;

// Adds and fills the pages, then sizes the tab control for the largest of them. Each page must be
// refilled before its size is asked for, because hidden controls do not count in the layout's size
// hint.
void CTrhmQgateDlg::OnInitDialog()
{
    QSize pageSize;
    for (size_t p = 0; p < kPorts; ++p) {
        m_tabs->AddPage(QStringLiteral("Port %1").arg(p + 1), static_cast<int>(p), {m_pages[p].get(), false});
        if (p > 0)
            m_pages[p]->hide();
        m_pages[p]->Refill();
        pageSize = pageSize.expandedTo(m_pages[p]->sizeHint());
    }
    m_tabs->setMinimumSize(pageSize.width() + 8, pageSize.height() + m_tabs->TabBar()->sizeHint().height() + 8);
    m_apply->setEnabled(false);
    m_timer->start();
}

// Compares the whole block with the live device's, so undoing a change by hand disables Apply
// again at a later tick. A refused jam hour does not reach the block and does not enable Apply by
// itself.
void CTrhmQgateDlg::OnTimer(int timerId)
{
    if (timerId != kTimerApply)
        return;
    bool differs = false;
    {
        // The reply thread stores the device's block under this lock; when it is busy the
        // next tick decides.
        corva::TimedLock lock(m_live->Mutex, 0, nullptr, nullptr);
        if (!lock)
            return;
        differs = m_live->QgateCfg != m_block;
    }
    // Until a pending verification ends, the live block may still be the old one; the second
    // condition keeps the same change from being applied twice meanwhile.
    m_apply->setEnabled(differs && !trawlmark::CheckForValidation(m_live.get()));
}

// Stops at the first port whose typed hour was refused. Its page is brought to the front before
// the message, so that the operator sees the field in question, and the field gets the focus once
// the message is closed.
bool CTrhmQgateDlg::JamHoursAccepted()
{
    for (size_t p = 0; p < kPorts; ++p) {
        if (m_pages[p]->JamHourAccepted())
            continue;
        m_tabs->ActivatePage(static_cast<int>(p));
        uikit::MessageBox(this, QString::fromStdString(StringPrintf(kQgateJamHourFormat, static_cast<unsigned>(p + 1))),
                          QString::fromLatin1(kQgateJamHourTitle), uikit::MB_OK | uikit::MB_ICONWARNING | uikit::kTopmostModal);
        m_pages[p]->JamHourEdit()->setFocus();
        return false;
    }
    return true;
}

void CTrhmQgateDlg::SetSectionWriter(clockconfig::LaunchContext::SectionWriter writer)
{
    m_writeNow = std::move(writer);
}

// The order matters: the jam hours are checked before the working copy is touched, the block is
// stored before the writer runs, and the result is read back after it.
void CTrhmQgateDlg::OnBnClickedApply()
{
    if (!JamHoursAccepted())
        return;
    if (!m_writeNow) {
        Debug_Printf("%s - no root dialog writes the Quillgate block of %s", "CTrhmQgateDlg",
                     m_working.DeviceName.c_str());
        return;
    }
    // The writer is handed the section's identifier and the window's fields but not the block, so
    // the new bytes have to be in the working copy before the call.
    m_working.QgateCfg = m_block;
    // Its verification keeps this window's own timing; the failure text is the section's.
    const auto timing = [](clockconfig::VerificationTiming t) {
        return clockconfig::OwnTimingUnlessReset({kVerifyDelay, kVerifyInterval, kVerifyTimeout}, t);
    };
    m_writeNow(clockconfig::CHANGE_TRHMQGATE_CFG, uikit::OpenWindowFields(*this), timing);
    // The pages show what the write left in the working copy: the person's acts over the
    // block the device held (its own changes kept), the device's value where the person
    // chose to keep it, or the window's block when nothing was written. The fill is no act
    // of the person's, though it runs inside the click.
    m_block = m_working.QgateCfg;
    {
        const uikit::FillingControls filling(this);
        for (const auto& page : m_pages)
            page->Refill();
    }
    // Apply stays off until the next timer tick has compared the blocks afresh.
    m_apply->setEnabled(false);
}

// Tells which bytes of the block an act on each control can change, so that the person's changes
// can be told from the device's. A handler that starts writing another byte needs its range here
// extended as well.
std::optional<uikit::WrittenBytes> CTrhmQgateDlg::BytesWritten() const
{
    using Page = CTrhmQgateTabDlg;
    // Each page has the same control ids: each page's controls are declared on their page,
    // with their own port's bytes, so that an act on one port is that port's alone.
    // A signal chosen sets its own defaults in bytes 1-5 and clears the jam time; a format
    // or a detail sets the bytes after the signal type and may set the time to generate.
    // The control bits are in byte 7 (under IRIG time code), the first box's in byte 5 under
    // SMPTE time code.
    constexpr size_t kControlBitsAt = 7, kSmpteFirstBoxAt = 5;
    uikit::WrittenBytes map;
    for (size_t p = 0; p < kPorts; ++p) {
        const QWidget* page = m_pages[p].get();
        // Turns a position within a port into one within the block; p is captured by value, so
        // each page's entries carry its own offset.
        const auto in = [p](size_t at, size_t size) {
            return std::vector<uikit::RecordBytes>{{"TRHMQGATE_CFG", QgatePortAt(p) + at, size}};
        };
        // With the signal at byte 1 and the time to generate at byte 8, the size is 7: a signal
        // covers bytes 1 to 7 and leaves the time out. Format and detail start one byte later with
        // the same size, so they cover bytes 2 to 8 and include it.
        map.push_back({Page::IDC_SIGNAL, in(kQgateSignalAt, kQgateTimeToGenerateAt - kQgateSignalAt), page});
        map.push_back({Page::IDC_FORMAT, in(kQgateSignalAt + 1, kQgateTimeToGenerateAt - kQgateSignalAt), page});
        map.push_back({Page::IDC_DETAIL, in(kQgateSignalAt + 1, kQgateTimeToGenerateAt - kQgateSignalAt), page});
        map.push_back({Page::IDC_JAM_HOUR, in(kQgateJamHourAt, 1), page});
        map.push_back({Page::IDC_JAM_MINUTE, in(kQgateJamMinuteAt, 1), page});
        for (int id : Page::kControlBoxIds)
            map.push_back({id, in(kControlBitsAt, 1), page});
        // Box 0 is entered a second time because its bit lies in byte 5 under SMPTE and in byte 7
        // under IRIG, and the map is built without looking at the signal.
        map.push_back({Page::kControlBoxIds[0], in(kSmpteFirstBoxAt, 1), page});
        for (int id : {Page::IDC_UTC, Page::IDC_LOCAL_TIME, Page::IDC_CUSTOM})
            map.push_back({id, in(kQgateTimeToGenerateAt, 1), page});
    }
    return map;
}

// The jam hour is all there is to check at OK, since the other controls offer fixed choices that
// are already in the block.
bool CTrhmQgateDlg::OnOK()
{
    return JamHoursAccepted();
}

int OpenTrhmQgate(QWidget* parent, std::shared_ptr<CTarnholmNetAppliance> live, CTarnholmNetAppliance& working,
                  clockconfig::LaunchContext::SectionWriter writeNow)
{
    CTrhmQgateDlg dialog(parent, std::move(live), working);
    dialog.SetSectionWriter(std::move(writeNow));
    const int result = uikit::RunModal(dialog);
    // Any other result leaves the working copy as it is, including a block that Apply has stored
    // there.
    if (result == uikit::IDOK)
        working.QgateCfg = dialog.Block();
    return result;
}

int OpenTrhmQgate(const clockconfig::LaunchContext& context)
{
    CTarnholmNetAppliance* working = NewerWorkingCopy(context, "OpenTrhmQgate");
    // The cast gives null when the live device is of another type. That, or a missing working
    // copy, is reported as a cancel, so the caller sees no change.
    auto live = std::dynamic_pointer_cast<CTarnholmNetAppliance>(context.live);
    if (!working || !live)
        return uikit::IDCANCEL;
    return OpenTrhmQgate(context.parent, std::move(live), *working, context.writeNow);
}
