/*
 * Shows a device's PTP data sets on six tabs and works on two objects: m_device, whose MiscCfg
 * fills the pages and takes the entries on OK, and m_live, whose status and foreign-master records
 * arrive in replies and are read through ReadLive. The base class builds, fills and stores the
 * pages. CPtpAdvDlg polls two reply events from timers and asks again; CPtpAdvDlg_OLD fetches one
 * entry for each new choice and waits for it. OpenPages has to run first in both, because it fills
 * the selector and resets the chosen index.
 */
#include "trawlmark/ptp/ptpadvdlg.h"

#include <QComboBox>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpdspages.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace reference;
namespace mp = reference::miscptp;
using Device = CTzk1000NetAppliance;

namespace {

constexpr int kDebugLevel = 3;

// The titles follow PageIndex, as do the page arrays in the constructor and in OnTabClick. A page
// moved in one place must move in all three, or a tab shows another tab's page.
const char* const kTabTitles[CPtpAdvDlgBase::kPageCount] = {"Default", "Foreign Master", "Parent",
                                                            "Current", "Time Properties", "Port"};

// This is a view and not a copy, so it must not outlive the array it was made from.
corva::ConstByteSpan Span(const std::array<uint8_t, Device::kMiscCfgSize>& misc)
{
    return corva::ConstByteSpan(misc.data(), misc.size());
}

// A page of the viewer's variant: the _OLD twin for older firmware.
template <class Newer, class Older>
Newer* NewPage(QWidget* parent, bool older)
{
    // The older page is returned through a pointer to the newer type, so each _OLD class has to
    // derive from its newer twin. The parent widget owns the page.
    if (older)
        return new Older(parent);
    return new Newer(parent);
}

}  // namespace

// ---- shared ----

CPtpAdvDlgBase::CPtpAdvDlgBase(QWidget* parent, Device& device, std::shared_ptr<Device> live, bool older)
    : uikit::Dialog(parent), m_device(device), m_live(std::move(live)), m_older(older)
{
    setWindowTitle(QStringLiteral("PTP Advanced"));
    uikit::Form form(this);
    form.Label(QStringLiteral("PTP Data Sets"));
    m_tabs = form.Add(new CTabCtrlZmk(this), IDC_TABS);
    m_tabs->setMinimumSize(440, 460);
    m_default = NewPage<CPtpDefaultDsDlg, CPtpDefaultDsDlg_OLD>(this, older);
    m_fmds = NewPage<CPtpFmdsDlg, CPtpFmdsDlg_OLD>(this, older);
    m_parent = NewPage<CPtpParentDS, CPtpParentDS_OLD>(this, older);
    m_current = NewPage<CPtpCurrentDsDlg, CPtpCurrentDsDlg_OLD>(this, older);
    m_time = NewPage<CPtpTimePropertiesDsDlg, CPtpTimePropertiesDsDlg_OLD>(this, older);
    m_port = NewPage<CPtpPortDsDlg, CPtpPortDsDlg_OLD>(this, older);
    QWidget* const pages[kPageCount] = {m_default, m_fmds, m_parent, m_current, m_time, m_port};
    for (int i = 0; i < kPageCount; ++i)
        if (m_tabs->AddPage(QString::fromLatin1(kTabTitles[i]), i, {pages[i], true}) > 0)
            pages[i]->hide();
    // Connected only after the pages are added: a tab bar reports a change when it gets its first
    // tab, and OnTabClick would then use m_selector while it is still null.
    connect(m_tabs->TabBar(), &QTabBar::currentChanged, this, &CPtpAdvDlgBase::OnTabClick);

    uikit::Form selector = form.Row();
    m_selectorLabel = selector.Label(QStringLiteral("Select Foreign Master Data Set (FMDS) to display\r\n"
                                                    "0 - this device\r\n1 (and above) - network grandmasters"),
                                     IDC_FMDS_LABEL);
    m_selector = selector.Combo(IDC_FMDS_SELECTOR);
    // Shown on the "Foreign Master" tab alone, but its room is kept on every tab: the tab row
    // and OK/Cancel stay where they are whichever tab is chosen.
    for (QWidget* w : {static_cast<QWidget*>(m_selectorLabel), static_cast<QWidget*>(m_selector)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    form.Label(QStringLiteral("NOTE: It is possible to enter PTP vales which are in conflict with each other. The "
                              "interoperability of values entered must be verified by the end user."))
        ->setWordWrap(true);
    form.OkCancel();
}

CPtpAdvDlgBase::~CPtpAdvDlgBase()
{
    // A plain fill of a buffer about to be destroyed may be optimized away; OPENSSL_cleanse is
    // made not to be.
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

void CPtpAdvDlgBase::OpenPages()
{
    const corva::ConstByteSpan misc = Span(m_device.MiscCfg);
    m_default->Apply(DefaultPageAtOpen(misc, m_older));
    // Only the older viewer takes the Parent and Current pages from MiscCfg. In the newer one they
    // are filled by UpdatePages from the status answer.
    if (m_older) {
        m_parent->Apply(ParentPageOld(misc));
        m_current->Apply(CurrentPageOld(misc));
    }
    m_time->FillAtOpen(misc);
    m_port->FillAtOpen(misc, IsFirmwareAtLeast(m_device, 5, 22, 4));

    // The entry count is one byte of the record. A count of 3 gives the choices 0, 1 and 2; a
    // count of 0 leaves the selector empty at index -1 while m_chosen is still 0.
    const int count = corva::u8(misc, dsmisc::kForeignMasterCount);
    m_selector->clear();
    for (int i = 0; i < count; ++i)
        m_selector->addItem(QString::number(i));
    m_selector->setCurrentIndex(count > 0 ? 0 : -1);
    m_chosen = 0;
    m_selector->hide();
    m_selectorLabel->hide();
    if (m_older)
        m_fmds->FillIndexes(count);
    m_tabs->ActivatePage(kPageDefault);
    // Called directly because the tab bar sends no change signal when the Default tab is already
    // the current one.
    OnTabClick(kPageDefault);
}

void CPtpAdvDlgBase::OnTabClick(int index)
{
    QWidget* pages[kPageCount] = {m_default, m_fmds, m_parent, m_current, m_time, m_port};
    for (int i = 0; i < kPageCount; ++i)
        pages[i]->setVisible(i == index);
    m_selector->setVisible(index == kPageFmds);
    m_selectorLabel->setVisible(index == kPageFmds);
}

bool CPtpAdvDlgBase::ObtainPassword()
{
    // The outcome is remembered in m_havePassword, which both viewers test before they send
    // request 45.
    m_havePassword =
        trawlmark::GetDevicePassword(this, m_live.get(), m_password.data(), static_cast<uint16_t>(m_password.size()));
    if (!m_havePassword)
        Debug_Printf("%s - no password: no foreign master data set is asked for", "CPtpAdvDlg");
    return m_havePassword;
}

std::optional<uikit::WrittenBytes> CPtpAdvDlgBase::BytesWritten() const
{
    using namespace dsid;
    const auto misc = [](size_t at, size_t size = 1) { return uikit::RecordBytes{"MISC_CFG", at, size}; };
    // The pages share their ids (the foreign-master selector's is the port page's delay
    // mechanism); the ids of fields shown read-only are never acted on.
    uikit::WrittenBytes map{
        {kField1557, {misc(mp::kDomain)}},
        {kField1338, {misc(mp::kPriority1)}},
        {kPriority2, {misc(mp::kPriority2)}},
        {kMasterUtcOffset, {misc(dsmisc::kMasterUtcOffset, 2)}},
        {kMasterTimescale, {misc(mp::kTimescale)}},
        {kLogAnnounce, {misc(mp::kLogAnnounce)}},
        {kReceiptTimeout, {misc(mp::kAnnounceReceiptTimeout)}},
        {kLogSync, {misc(mp::kLogSync)}},
        {kDelayMechanism, {misc(mp::kDelayMechanism)}},
        {kLogMinPdelayRequest, {misc(mp::kLogMinPdelayRequest)}},
    };
    // Each pair is two controls for one value, so acting on either of them names the same byte.
    uikit::SameBytes(map, {kSlaveOnlyTrue, kSlaveOnlyFalse}, {misc(mp::kSlaveOnly)});
    uikit::SameBytes(map, {kTwoStepTrue, kTwoStepFalse}, {misc(mp::kTwoStep)});
    uikit::SameBytes(map, {kMasterUtcValidTrue, kMasterUtcValidFalse}, {misc(dsmisc::kMasterUtcValid)});
    return map;
}

bool CPtpAdvDlgBase::OnOK()
{
    // Only these three pages hold entries to store; the other three contribute nothing. The pages
    // are read completely before the record is touched, and a refusal brings its own text and
    // title and returns false.
    PtpAdvEntries entries;
    m_default->ReadEntries(entries);
    m_time->ReadEntries(entries);
    m_port->ReadEntries(entries);
    auto& misc = m_device.MiscCfg;
    const std::optional<PtpAdvRefusal> refusal =
        StorePtpAdvEntries(corva::ByteSpan(misc.data(), misc.size()), entries, m_older);
    if (!refusal)
        return true;
    uikit::MessageBox(this, QString::fromStdString(refusal->text), QString::fromStdString(refusal->title),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    return false;
}

// ---- firmware 5.10 and later ----

CPtpAdvDlg::CPtpAdvDlg(QWidget* parent, Device& device, std::shared_ptr<Device> live)
    : CPtpAdvDlgBase(parent, device, std::move(live), false)
{
    // The position in this array is the timer id, so the order must match kTimerStatus,
    // kTimerStatusTimeout and kTimerFmds. The lambda takes id by value because the loop variable
    // is gone when the timer fires.
    const int periods[] = {kStatusMs, kStatusTimeoutMs, kFmdsMs};
    for (int id = 0; id < 3; ++id) {
        m_timers[id] = new QTimer(this);
        m_timers[id]->setInterval(periods[id]);
        connect(m_timers[id], &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
}

CPtpAdvDlg::~CPtpAdvDlg() = default;

void CPtpAdvDlg::OnInitDialog()
{
    OpenPages();
    // The timers already run while the password is being obtained. A foreign-master tick in that
    // time stops at the m_havePassword test, and the status does not need the password.
    for (QTimer* timer : m_timers)
        timer->start();
    RequestStatus();
    ObtainPassword();
}

void CPtpAdvDlg::done(int result)
{
    // Accepting and rejecting a QDialog both go through done, so stopping here keeps ticks from
    // updating pages of a closed dialog.
    for (QTimer* timer : m_timers)
        timer->stop();
    CPtpAdvDlgBase::done(result);
}

void CPtpAdvDlg::RequestStatus()
{
    // A new request gets a full time-out of its own. The waiter is armed before the request is
    // sent, because a quick answer could otherwise arrive with nobody waiting. Failures are only
    // logged: the time-out tick sends the request again.
    m_statusTimedOut = false;
    if (AddReplyWaiter(m_live->ReplyWaiters[Device::kKeyPtpStatus], m_statusEvent) != 0)
        Debug_Printf("%s - the status waiter could not be armed", "CPtpAdvDlg::RequestStatus");
    const int rc = CV_SendRequest(m_live->Interface, m_live->Transport, m_live.get(), CV_StandardMagic.word1,
                                  CV_StandardMagic.word2, CMD_GET_PTP_STATUS, 0, 0, nullptr, 0);
    if (rc < 0)
        Debug_Printf("%s - the status request could not be sent (%d)", "CPtpAdvDlg::RequestStatus", rc);
}

void CPtpAdvDlg::UpdatePages(bool blank)
{
    std::array<uint8_t, Device::kPtpStatusSize> status{};
    if (!blank && !clockconfig::ReadLive(*m_live, [&] { status = m_live->PtpStatus; }))
        return;  // the record is being written: the next answer shows
    // Blanking is passed on as an empty span. The Current page gets no separate flag, so the empty
    // span is all that tells it.
    const corva::ConstByteSpan live = blank ? corva::ConstByteSpan() : corva::ConstByteSpan(status.data(), status.size());
    const corva::ConstByteSpan misc = Span(m_device.MiscCfg);
    m_default->UpdateStatus(blank, misc, live);
    m_parent->UpdateStatus(blank, live);
    m_current->Apply(CurrentPageUpdate(live));
    m_time->UpdateStatus(blank, live);
    m_port->UpdateStatus(blank, misc, live);
}

void CPtpAdvDlg::OnTimer(int timerId)
{
    switch (timerId) {
    case kTimerStatus:
        if (m_statusEvent.IsSet()) {
            UpdatePages(false);
            // The event is manual-reset and has to be cleared by hand. This must come before the
            // next request, or the reset could wipe out the signal of a fast answer.
            m_statusEvent.ResetEvent();
            RequestStatus();
            m_statusTimedOut = false;
        }
        return;
    case kTimerStatusTimeout:
        // The first tick only sets the flag and the second one acts. As the timer runs freely, the
        // wait depends on when the request went out: sent 2.9 s after a tick it is given up after
        // 3.1 s, sent just after a tick after nearly 6 s.
        if (!m_statusTimedOut) {
            m_statusTimedOut = true;
            return;
        }
        UpdatePages(true);
        RequestStatus();
        m_statusTimedOut = false;
        Debug_Print(kDebugLevel, "timeout waiting to receive PTP status update");
        return;
    case kTimerFmds:
        break;
    default: return;
    }
    if (m_fmdsEvent.IsSet()) {
        // If the record cannot be read now, the event stays set and the next tick tries again
        // without a new request.
        std::array<uint8_t, Device::kRecord8016Size> entry{};
        if (!clockconfig::ReadLive(*m_live, [&] { entry = m_live->Record8016; }))
            return;
        // m_chosen is the index that was asked for. The selector may have moved since, and its new
        // choice is taken up only with the next request.
        m_fmds->ShowEntry(m_chosen, corva::ConstByteSpan(entry.data(), entry.size()));
        m_fmdsEvent.ResetEvent();
        m_fmdsTries = 0;
        m_fmdsOutstanding = false;
        return;
    }
    if (m_fmdsOutstanding) {
        // The sending tick counts as try 1, so the sixth try falls five ticks, or 2.5 s, later.
        // That tick only gives up; the one after it, at 3 s, sends again.
        if (++m_fmdsTries >= kFmdsTries) {
            Debug_Print(kDebugLevel, "timeout waiting to receive PTP FMDS index %u", m_chosen);
            m_fmdsTries = 0;
            m_fmdsOutstanding = false;
        }
        return;
    }
    if (!m_havePassword)
        return;  // no request 45 without the device's password
    // An empty selector has index -1, which becomes entry 0.
    m_chosen = static_cast<unsigned>(std::max(0, m_selector->currentIndex()));
    if (AddReplyWaiter(m_live->ReplyWaiters[Device::kKeyRecord8016], m_fmdsEvent) != 0)
        Debug_Printf("%s - the foreign master waiter could not be armed", "CPtpAdvDlg::OnTimer");
    const int rc = CV_SendPtpOption(m_live.get(), static_cast<uint8_t>(m_chosen), m_password.data());
    if (rc < 0)
        Debug_Printf("%s - request 45 could not be sent (%d)", "CPtpAdvDlg::OnTimer", rc);
    // Set even when the send failed, so the next attempt waits out the same tries instead of being
    // repeated on each tick.
    m_fmdsOutstanding = true;
    m_fmdsTries = 1;
}

// ---- older firmware ----

CPtpAdvDlg_OLD::CPtpAdvDlg_OLD(QWidget* parent, Device& device, std::shared_ptr<Device> live)
    : CPtpAdvDlgBase(parent, device, std::move(live), true)
{
    // The activated signal comes only from the user's own choice, so filling the selector or
    // setting it back in code starts no request.
    connect(m_selector, &QComboBox::activated, this, &CPtpAdvDlg_OLD::OnSelChangeFmds);
}

void CPtpAdvDlg_OLD::OnInitDialog()
{
    OpenPages();
    ShowFmds(0);
    ObtainPassword();
}

void CPtpAdvDlg_OLD::ShowFmds(unsigned index)
{
    std::array<uint8_t, Device::kRecord8016Size> entry{};
    // If the read fails, the zero-filled entry is what gets shown.
    clockconfig::ReadLive(*m_live, [&] { entry = m_live->Record8016; });
    m_fmds->ShowEntry(index, corva::ConstByteSpan(entry.data(), entry.size()));
}

void CPtpAdvDlg_OLD::OnSelChangeFmds(int index)
{
    if (index < 0 || static_cast<unsigned>(index) == m_chosen)
        return;
    if (!m_havePassword && !ObtainPassword()) {
        // Nothing was asked for: the selector goes back to the entry shown.
        m_selector->setCurrentIndex(static_cast<int>(m_chosen));
        return;
    }
    // The status is set back before the request goes out. A kValid left by the previous entry
    // would end the wait below at its first look and show old data under the new index.
    m_chosen = static_cast<unsigned>(index);
    // The reply thread writes the record under the device's mutex: so is the status cleared.
    if (!clockconfig::ReadLive(*m_live, [&] { m_live->Record8016[dsfmds::kStatus] = dsfmds::kNotYet; }))
        Debug_Printf("%s - the live entry could not be cleared", "CPtpAdvDlg_OLD::OnSelChangeFmds");
    m_fmds->ShowEntry(m_chosen, {});
    std::string name;
    clockconfig::ReadLive(*m_live, [&] { name = m_live->DeviceName; });
    trawlmark::AddValidation(nullptr, m_live, 0x1, 3, 1, 10,
                             "Device " + name + " failed to announce after the request for foreign master data set " +
                                 std::to_string(m_chosen) + ".");
    const int rc = CV_SendPtpOption(m_live.get(), static_cast<uint8_t>(m_chosen), m_password.data());
    // A failed send does not end the function: the wait normally runs out and the message box then
    // tells the user.
    if (rc < 0)
        Debug_Printf("%s - request 45 could not be sent (%d)", "CPtpAdvDlg_OLD::OnSelChangeFmds", rc);
    // Starting at kNotYet means that reads which fail throughout count as no answer.
    uint8_t state = dsfmds::kNotYet;
    // The first look at once, then every 100 ms: at most 100 looks.
    uikit::UiWaitFor(
        std::chrono::milliseconds(kLookMs * (kLooks - 1)),
        [&] {
            clockconfig::ReadLive(*m_live, [&] { state = m_live->Record8016[dsfmds::kStatus]; });
            return state != dsfmds::kNotYet;
        },
        std::chrono::milliseconds(kLookMs));
    // This covers both a wait that ran out, with the state still kNotYet, and an answer with any
    // status other than kValid.
    if (state != dsfmds::kValid) {
        uikit::MessageBox(this, QStringLiteral("Unexpected error retrieving FMDS data set."), QStringLiteral("Get FMDS Data"),
                          uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        return;
    }
    ShowFmds(m_chosen);
}
