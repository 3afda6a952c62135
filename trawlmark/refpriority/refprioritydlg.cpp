/*
 * Shows a clock's reference priorities and reported lock states, and lets the order and the 10 MHz
 * selection be edited. OpenReferencePriorityDlg gets the password, fetches a fresh record from the
 * live device into the working copy and runs the dialog, which edits its own copy, m_record.
 * OnInitDialog takes the order out into m_order, which the handlers change and ShowOrder displays.
 * OnOK puts back what the person acted on, and the opener then stores the record in the working
 * copy.
 */
#include "trawlmark/refpriority/refprioritydlg.h"

#include <chrono>
#include <mutex>

#include <openssl/crypto.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/platform/event.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace reference;

namespace {

constexpr int kPixelsPerInchDesigned = 96;
constexpr char kRefPriorityCaller[] = "OpenReferencePriorityDlg";
constexpr std::chrono::milliseconds kLiveCopyWait{1000};

// Asks `live` for its priorities and copies them into `working`; false when no answer came.
bool FetchReferencePriorities(CTzk1000NetAppliance& working, CTzk1000NetAppliance& live, const char* password)
{
    // Manual reset keeps the event set once the reply has come, so both loops and the check after
    // them see it. Without a reply the looks add up to 3 x 10 x 100 ms, about three seconds.
    corva::Event arrived(corva::Event::Reset::Manual, false);
    for (int round = 0; round < kFetchRounds && !arrived.IsSet(); ++round) {
        // The waiter is registered before the request goes out, so a quick reply cannot arrive
        // unnoticed between the two steps.
        AddReplyWaiter(live.ReplyWaiters[CTzk1000NetAppliance::kKeyRefPriority], arrived);
        const int rc = CV_SendTestCommand(&live, CMD_SET_MASTER_124, password);
        // A failed send is logged but does not end the round: the looks still space out the tries
        // and can catch a late reply to an earlier request.
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - request 124 was not sent to %s (%d)", kRefPriorityCaller, live.DeviceName.c_str(), rc);
        for (int look = 0; look < kFetchLooks && !arrived.IsSet(); ++look)
            uikit::UiWait(std::chrono::milliseconds(kFetchLookMs));
    }
    if (!arrived.IsSet())
        return false;
    // The reply thread may be storing a later answer: the record is copied whole.
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    // The lock is tried repeatedly for up to a second instead of blocking on the mutex. After a
    // successful try `lock` owns the mutex and frees it on return, after the copy.
    if (!uikit::UiWaitFor(kLiveCopyWait, [&lock] { return lock.try_lock(); })) {
        corva::LogLockFailure("%s - error obtaining device object mutex", kRefPriorityCaller);
        return false;
    }
    working.RefPriority = live.RefPriority;
    return true;
}

// A line of the device's own texts: their CR LF pairs as line breaks.
QString Shown(const std::string& text)
{
    return QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QPlainTextEdit* StateText(uikit::Form& form, int id, int lines)
{
    auto* edit = form.Add(new QPlainTextEdit(form.Host()), id);
    edit->setReadOnly(true);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 12);
    return edit;
}

}  // namespace

CReferencePriorityDlg::CReferencePriorityDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_working(working)
{
    {
        // The block ends the lock before the widgets are built; from here on the dialog works on
        // m_record.
        corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_record = working.RefPriority;
    }
    setWindowTitle(QStringLiteral("Reference Priorities"));
    uikit::Form form(this);
    uikit::Form columns = form.Row();
    {
        uikit::Form priorities = columns.Group(QStringLiteral("Priority"));
        for (size_t i = 0; i < kPriorityCount; ++i) {
            m_positions[i] = priorities.Field(QStringLiteral("%1").arg(i + 1)).Combo(IDC_PRIORITY_1 + static_cast<int>(i));
            // Each item carries its reference code as data, so ShowOrder and OnPriorityChosen need
            // not rely on its place in the list.
            for (const PrioritySource& source : PrioritySources())
                m_positions[i]->addItem(QString::fromLatin1(source.name), source.code);
            // Qt sends activated for a choice by the person, even when the same item is picked
            // again. The index is captured by value because the loop is over when the signal
            // comes.
            connect(m_positions[i], &QComboBox::activated, this, [this, i] { OnPriorityChosen(i); });
        }
        connect(priorities.Button(IDC_SET_DEFAULTS, QStringLiteral("Set To Defaults")), &QPushButton::clicked, this,
                &CReferencePriorityDlg::OnSetDefaults);
    }
    {
        uikit::Form state = columns.Group(QStringLiteral("Status"));
        m_status = state.Add(new QTableWidget(static_cast<int>(kPriorityCount), 2, state.Host()), IDC_STATUS_LIST);
        m_status->setHorizontalHeaderLabels({QStringLiteral("Reference"), QStringLiteral("Status")});
        m_status->verticalHeader()->hide();
        m_status->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_status->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_status->setShowGrid(true);
        m_status->horizontalHeader()->setSectionsMovable(true);
        const int dpi = logicalDpiX() > 0 ? logicalDpiX() : kPixelsPerInchDesigned;
        // The designed widths are for 96 dpi: a width of 100 becomes 150 at 144 dpi.
        for (int c = 0; c < 2; ++c)
            m_status->setColumnWidth(c, kStatusColumnWidths[c] * dpi / kPixelsPerInchDesigned);
        state.Label(QStringLiteral("Sync Input:"));
        // Three lines, because the longest text of SyncInputText has two line breaks.
        StateText(state, IDC_SYNC_INPUT_STATUS, 3);
        state.Label(QStringLiteral("Top of Second Source:"));
        StateText(state, IDC_TOP_OF_SECOND, 1);
        state.Label(QStringLiteral("Time Source:"));
        StateText(state, IDC_TIME_SOURCE, 1);
        state.Label(QString(), IDC_HSO_STATUS);
        state.Label(QString(), IDC_HOLDOVER);
    }
    {
        uikit::Form tenMhz = form.Group(QStringLiteral("10 MHz Source"));
        uikit::Form radios = tenMhz.Row();
        m_tenMhz[0] = radios.Radio(IDC_TEN_MHZ_AUTO, QStringLiteral("Auto"));
        m_tenMhz[1] = radios.Radio(IDC_TEN_MHZ_INTERNAL, QStringLiteral("Internal"));
        m_tenMhz[2] = radios.Radio(IDC_TEN_MHZ_EXTERNAL, QStringLiteral("External"));
        for (QRadioButton* radio : m_tenMhz)
            radio->setEnabled(false);
        StateText(tenMhz, IDC_TEN_MHZ_DETECTED, 2);
        StateText(tenMhz, IDC_TEN_MHZ_ACTUAL, 1);
    }
    form.OkCancel();
}

void CReferencePriorityDlg::OnInitDialog()
{
    const LoadedPriorities loaded = ReadPriorities(m_record);
    // m_record keeps the bytes as they came, even if m_order now holds the defaults; OnOK relies
    // on that difference.
    m_order = loaded.order;
    if (loaded.reset)
        // The lists show the defaults, yet OK keeps the device's order unless the person
        // chooses one: the notice says that, rather than that the defaults were set.
        uikit::MessageBox(this,
                          QStringLiteral("The device's priorities name a reference this list does not know, so the "
                                         "defaults are shown. The device keeps its priorities unless you change the "
                                         "order here."),
                          QStringLiteral("Data Error"), uikit::MB_OK | uikit::MB_ICONERROR);
    ShowOrder();
    FillStatus();
}

// The radio's index is also the stored value. The result is -1 when no radio is checked, as after
// a stored selection of 3 or more.
int CReferencePriorityDlg::CheckedTenMhz() const
{
    for (size_t i = 0; i < m_tenMhz.size(); ++i)
        if (m_tenMhz[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void CReferencePriorityDlg::FillStatus()
{
    uint8_t syncFlags = 0;
    std::string hso;
    {
        // The flags and the HSO line are read under one lock, so they describe the same state of
        // CFG_1.
        corva::TimedLock lock(m_working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        syncFlags = m_working.Cfg1[kSyncFlagsAt];
        hso = HsoStatusText(m_working.Cfg1);
    }
    Control<QLabel>(IDC_HSO_STATUS)->setText(Shown(hso));

    for (size_t i = 0; i < kPriorityCount; ++i) {
        m_status->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromLatin1(LockedSources()[i])));
        m_status->setItem(static_cast<int>(i), 1,
                          new QTableWidgetItem(QString::fromLatin1(LockStateText(m_record[kLockStateAt + i]))));
    }
    Control<QPlainTextEdit>(IDC_SYNC_INPUT_STATUS)
        ->setPlainText(Shown(SyncInputText(syncFlags, m_record[kExternalPpsLockAt], m_record[kGpsLockAt])));
    // One byte feeds two lines: with 14 the top-of-second line says External PPS, while the time
    // source line names the client, such as NENA for flags 0x01.
    const uint8_t current = m_record[kCurrentReferenceAt];
    Control<QPlainTextEdit>(IDC_TOP_OF_SECOND)->setPlainText(Shown(SourceText(current)));
    Control<QPlainTextEdit>(IDC_TIME_SOURCE)->setPlainText(Shown(TimeSourceText(current, syncFlags)));

    auto* detected = Control<QPlainTextEdit>(IDC_TEN_MHZ_DETECTED);
    auto* actual = Control<QPlainTextEdit>(IDC_TEN_MHZ_ACTUAL);
    if (m_working.FamilyId == kTenMhzFamily) {
        detected->setPlainText(Shown(TenMhzDetectedText(m_record[kTenMhzDetectedAt])));
        actual->setPlainText(Shown(TenMhzActualText(m_record[kTenMhzActualAt])));
        const uint8_t selection = m_record[kTenMhzSelectionAt];
        for (size_t i = 0; i < m_tenMhz.size(); ++i) {
            m_tenMhz[i]->setEnabled(true);
            // Qt does not let setChecked(false) clear the checked radio of an exclusive group.
            // With exclusivity off for the moment, a selection such as 5 can leave all three
            // unchecked.
            m_tenMhz[i]->setAutoExclusive(false);
            m_tenMhz[i]->setChecked(selection == i);
            m_tenMhz[i]->setAutoExclusive(true);
        }
    } else {
        detected->clear();
        actual->clear();
        // Auto is checked for display only: the radios stay disabled, and OnOK leaves the
        // selection byte as it came.
        m_tenMhz[0]->setChecked(true);
    }

    auto* holdover = Control<QLabel>(IDC_HOLDOVER);
    holdover->setVisible(ShowsHoldover(m_working));
    holdover->setText(ShowsHoldover(m_working) ? Shown(HoldoverText(m_record[kHoldoverAt])) : QString());
}

void CReferencePriorityDlg::ShowOrder()
{
    for (size_t i = 0; i < kPriorityCount; ++i) {
        const QSignalBlocker block(m_positions[i]);
        // findData gives -1, and so a blank list, for a code that is not offered; m_order avoids
        // this by holding listed codes only.
        m_positions[i]->setCurrentIndex(m_positions[i]->findData(m_order[i]));
    }
}

void CReferencePriorityDlg::OnPriorityChosen(size_t position)
{
    const QVariant chosen = m_positions[position]->currentData();
    if (!chosen.isValid())
        return;
    ChoosePriority(m_order, position, static_cast<uint8_t>(chosen.toUInt()));
    // Set even if the same item was picked again. After the "Data Error" box this accepts the
    // order on show, and OK then stores it.
    m_orderChosen = true;
    // One choice can shift several positions, so all seven lists are filled again.
    ShowOrder();
}

void CReferencePriorityDlg::OnSetDefaults()
{
    m_order = DefaultPriorityOrder();
    m_orderChosen = true;
    ShowOrder();
}

std::optional<uikit::WrittenBytes> CReferencePriorityDlg::BytesWritten() const
{
    // Each list, like the defaults button, is mapped to all seven bytes, because a single choice
    // can move sources in other positions as well.
    const uikit::RecordBytes order{"REF_PRIORITY", 0, kPriorityCount};
    uikit::WrittenBytes map{{IDC_SET_DEFAULTS, {order}}};
    for (size_t i = 0; i < kPriorityCount; ++i)
        map.push_back({IDC_PRIORITY_1 + static_cast<int>(i), {order}});
    uikit::SameBytes(map, {IDC_TEN_MHZ_AUTO, IDC_TEN_MHZ_INTERNAL, IDC_TEN_MHZ_EXTERNAL},
                     {{"REF_PRIORITY", kTenMhzSelectionAt, 1}});
    return map;
}

bool CReferencePriorityDlg::OnOK()
{
    // Left untouched, the device's bytes stay: an order it holds that the lists cannot show
    // (shown as the defaults, with the "Data Error" box) and a 10 MHz selection no radio
    // names, or one a family without the choice keeps.
    if (m_orderChosen) {
        for (size_t i = 0; i < kPriorityCount; ++i)
            m_record[i] = m_order[i];
    }
    const int tenMhz = CheckedTenMhz();
    // A checked radio is not enough: one is normally checked from the stored selection, and other
    // families show Auto whatever their byte holds.
    if (tenMhz >= 0 && uikit::AnyActed(m_tenMhz))
        m_record[kTenMhzSelectionAt] = static_cast<uint8_t>(tenMhz);
    return true;
}

int OpenReferencePriorityDlg(const clockconfig::LaunchContext& context)
{
    QWidget* parent = context.parent;
    CTzk1000NetAppliance& working = context.working;
    const std::shared_ptr<CTzk1000NetAppliance>& live = context.live;
    if (!live)
        return uikit::IDCANCEL;
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!trawlmark::GetDevicePassword(parent, live.get(), password.data(), static_cast<uint16_t>(password.size())))
        return uikit::IDCANCEL;
    const bool fetched = FetchReferencePriorities(working, *live, password.data());
    // The password is wiped right after its last use, whether or not the fetch succeeded. A plain
    // memset could be optimised away here, as the buffer is not read again.
    OPENSSL_cleanse(password.data(), password.size());
    if (!fetched) {
        uikit::MessageBox(parent, QStringLiteral("Device failed to provide reference priorities."),
                          QStringLiteral("Unexpected Error"), uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_SYSTEMMODAL);
        return uikit::IDCANCEL;
    }
    CReferencePriorityDlg dialog(parent, working);
    const int result = uikit::RunModal(dialog);
    // Cancel drops the edits, but the working copy keeps the record just fetched, which was stored
    // there before the dialog opened.
    if (result == uikit::IDOK)
        working.RefPriority = dialog.Record();
    return result;
}
