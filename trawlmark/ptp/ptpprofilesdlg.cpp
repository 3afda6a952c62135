/*
 * Lets a person pick a PTP profile, look through each profile's parameters and enter the SMPTE
 * 2059 values for the device's record. Clicks on the radios and the interoperability box mostly
 * just raise flags, which the selection timer later takes up to turn the tabs, refill the lists
 * and check the port's intervals. A second timer keeps asking the device for its 2059 record until
 * an answer arrives, and then fills the page. OnInitDialog has to arm the reply event before it
 * starts the timers, and OnOK checks the entries before it writes the 2059 and jam bytes into
 * m_temp.
 */
#include "trawlmark/ptp/ptpprofilesdlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <openssl/crypto.h>

#include "corvalink/bytefields.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace reference;
namespace mp = reference::miscptp;

namespace {

// Column widths in pixels at 96 dpi; the list constructor scales them to the screen.
constexpr int kParameterWidth = 175;
constexpr int kRangeWidth = 60;
constexpr int kDefaultWidth = 50;
// One byte each, hour then minute. ShowValues gets them, OnOK writes them and BytesWritten names
// them, so all three rely on the same offsets.
constexpr size_t kJamHourAt = 62;    // in TC_GEN
constexpr size_t kJamMinuteAt = 63;
// The flags byte follows the two 32-bit numbers of the frame rate, which take bytes 0 to 7.
constexpr size_t kFlagsAt = 8;       // in PTP_2059
constexpr uint8_t kDropFrameBit = 0x01;
constexpr uint8_t kColorFrameBit = 0x02;

// A row's place in kPages is also its tab index and its index in m_lists, so rows and page
// constants have to be reordered together.
struct PageRow {
    const char* title;
    ClassicPtpProfile profile;
};
// In the order of the tabs; the first is the Select page.
constexpr PageRow kPages[CPtpProfilesDlg::kPageCount] = {
    {"Select Profile", -1},        {"No Profile", kClassicNoProfile}, {"E2E", kClassicDefaultE2e},
    {"P2P", kClassicDefaultP2p},   {"SMPTE 2059", kClassicSmpte2059}, {"AES 67", kClassicAes67},
};

// Finds the tab of a profile. The search starts at 1 because row 0 is the Select page, whose -1 is
// no profile to match; kClassicAes67, for instance, gives 5. A profile without a row falls back to
// the Select page.
int PageOf(ClassicPtpProfile profile)
{
    for (int i = 1; i < CPtpProfilesDlg::kPageCount; ++i)
        if (kPages[i].profile == profile)
            return i;
    return CPtpProfilesDlg::kPageSelect;
}

constexpr char kNoProfileSelectedText[] =
    "No profile is selected.  Choose on the \"Select Profile\" page the profile whose defaults are to be set.";

void Warn(QWidget* parent, const char* text, const char* title)
{
    uikit::MessageBox(parent, QString::fromLatin1(text), QString::fromLatin1(title), uikit::MB_OK | uikit::MB_ICONWARNING);
}

}  // namespace

// ---- the Select page ----

CPtpTabProfileDefaults::CPtpTabProfileDefaults(QWidget* parent) : CTabPageZmk(parent)
{
    uikit::Form form(this);
    // The loop below runs over m_radios and indexes this table with the same counter, so the table
    // needs a row for every slot of m_radios.
    const std::pair<ClassicPtpProfile, std::pair<int, const char*>> radios[] = {
        {kClassicNoProfile, {IDC_NO_PROFILE, "PTP Defaults (no profile)"}},
        {kClassicDefaultE2e, {IDC_E2E, "Delay Request-Response E2E"}},
        {kClassicDefaultP2p, {IDC_P2P, "Peer-to-Peer P2P"}},
        {kClassicSmpte2059, {IDC_SMPTE, "SMPTE 2110/SMPTE 2059-2"}},
        {kClassicAes67, {IDC_AES67, "AES media profile (AES67)"}},
    };
    for (size_t i = 0; i < m_radios.size(); ++i) {
        QRadioButton* radio = form.Radio(radios[i].second.first, QString::fromLatin1(radios[i].second.second));
        // An auto-exclusive group in Qt does not let its checked button be cleared. SelectProfile
        // must be able to clear them all for an unknown profile, so it does the exclusion itself.
        radio->setAutoExclusive(false);
        m_radios[i] = {radios[i].first, radio};
        // Qt emits clicked for the person's action but not for setChecked, so a selection made by
        // the program does not count as a choice. The profile is captured by value because the
        // loop moves on.
        connect(radio, &QRadioButton::clicked, this, [this, profile = radios[i].first] { OnProfileRadio(profile); });
    }
    interop = form.Check(IDC_INTEROP, QStringLiteral("AES67 - SMPTE 2059-2 Interoperability (AES-R16-2016)"));
    connect(interop, &QCheckBox::clicked, this, &CPtpTabProfileDefaults::OnBnClickedInterop);
    form.Label(QStringLiteral("Changing the profile will require a reboot of the device to take effect."));
    form.Stretch();
}

// Checks the radio of this profile and clears the others. Returns false when no radio stands for
// it, which leaves them all clear. It does not touch `selected`; the callers keep that in step.
bool CPtpTabProfileDefaults::SelectProfile(ClassicPtpProfile profile)
{
    bool found = false;
    for (auto& [number, radio] : m_radios) {
        const QSignalBlocker quiet(radio);
        radio->setChecked(number == profile);
        found = found || number == profile;
    }
    return found;
}

void CPtpTabProfileDefaults::OnProfileRadio(ClassicPtpProfile profile)
{
    // Without auto-exclusion a click on the radio already checked would uncheck it; this sets it
    // again and clears the rest.
    SelectProfile(profile);
    selected = profile;
    // The work is left to the dialog's selection timer: selectionChanged asks for the check of the
    // port, selectionPageDue for the turn to the profile's page. The second can be withdrawn by
    // OnTabChanged while the first stands.
    selectionChanged = true;
    selectionPageDue = true;
    chosen = true;
}

// Undoes a choice after a Cancel in the range box. selectionChanged is not raised, so putting the
// old profile back does not start another check.
void CPtpTabProfileDefaults::PutBack(ClassicPtpProfile profile)
{
    SelectProfile(profile);
    selected = profile;
    chosen = false;
    // The radios must count as untouched again, or the choice taken back would still pass for
    // something the person did.
    for (auto& [number, radio] : m_radios)
        uikit::ForgetActs(radio);
}

void CPtpTabProfileDefaults::OnBnClickedInterop(bool checked)
{
    interop->setChecked(checked);
    // Taken up by the selection timer, which refills the lists. The dialog's own handler for the
    // same click is connected later and so runs after this one, but both are done before a tick
    // can see the flag.
    interopChanged = true;
}

// ---- the profile pages ----

CPtpTabProfileList::CPtpTabProfileList(QWidget* parent, ClassicPtpProfile profile, int listId)
    : CTabPageZmk(parent), m_profile(profile)
{
    uikit::Form form(this);
    m_list = form.Add(new ReportList(this), listId);
    m_list->horizontalHeader()->setSectionsMovable(true);
    // At 120 dpi the scale is 1.25, so the widths 175, 60 and 50 become 218, 75 and 62; fractions
    // are cut off.
    const double scale = logicalDpiX() / 96.0;
    const auto scaled = [scale](int width) { return static_cast<int>(width * scale); };
    m_list->InsertColumn(0, QStringLiteral("Parameter"), ReportList::LVCFMT_LEFT, scaled(kParameterWidth));
    m_list->InsertColumn(1, QStringLiteral("Range"), ReportList::LVCFMT_CENTER, scaled(kRangeWidth));
    m_list->InsertColumn(2, QStringLiteral("Default"), ReportList::LVCFMT_CENTER, scaled(kDefaultWidth));
    form.Label(QStringLiteral("* Timescale: 0 = ARB (UTC)   1 = PTP (TAI)"));
    if (profile == kClassicSmpte2059 || profile == kClassicAes67)
        form.Label(QStringLiteral("** Range is LSI to LSI + 5  /  Default is LSI + 5"));
    // The list starts without the interoperability rows; the dialog calls Fill again for the 2059
    // and AES67 pages when interopChanged is raised.
    Fill(false);
}

void CPtpTabProfileList::Fill(bool interop)
{
    // Fill runs again whenever interoperability changes, so the old rows have to go first or the
    // new ones would be added to them.
    m_list->DeleteAllItems();
    int row = 0;
    for (const ProfileRow& r : ClassicProfileRows(m_profile, interop)) {
        m_list->InsertItem(row, QString::fromLatin1(r.parameter));
        m_list->SetItemText(row, 1, QString::fromStdString(r.range));
        m_list->SetItemText(row, 2, QString::fromStdString(r.defaultValue));
        ++row;
    }
}

CPtpTabProfile_2059::CPtpTabProfile_2059(QWidget* parent) : CPtpTabProfileList(parent, kClassicSmpte2059, IDC_LIST)
{
    // Continues in the layout the base constructor made, so that the group lands below the list.
    // The cast holds only while that layout is a box layout.
    auto* form = new uikit::Form(static_cast<QBoxLayout*>(layout()), this);
    uikit::Form group = form->Group(QStringLiteral("SMPTE-2059-2 management TLV parameters"));
    group.Label(QStringLiteral("Enter values in case this device becomes a grandmaster. "));
    uikit::Form rate = group.Field(QStringLiteral("Default Video Frame Rate"));
    m_numerator = rate.Edit(IDC_RATE_NUMERATOR, 10);
    rate.Label(QStringLiteral("/"));
    m_denominator = rate.Edit(IDC_RATE_DENOMINATOR, 10);
    QPushButton* rateHelp = rate.Button(IDC_RATE_HELP, QStringLiteral("?"));
    uikit::Form jam = group.Field(QStringLiteral("Time of the Daily Jam\n (needed for drop frame)"));
    m_hour = jam.Edit(IDC_JAM_HOUR, 3);
    jam.Label(QStringLiteral(":"));
    m_minute = jam.Edit(IDC_JAM_MINUTE, 3);
    QPushButton* jamHelp = jam.Button(IDC_JAM_HELP, QStringLiteral("?"));
    uikit::Form flags = group.Group(QStringLiteral("SMPTE ST 12-1 flags"));
    m_dropFrame = flags.Check(IDC_DROP_FRAME, QStringLiteral("Drop Frame"));
    m_colorFrame = flags.Check(IDC_COLOR_FRAME, QStringLiteral("Color Frame ID - In Use"));
    // Only the building helper goes here; the fields and buttons it made stay on the page and are
    // used from here on.
    delete form;
    connect(rateHelp, &QPushButton::clicked, this, [this] {
        uikit::MessageBox(this,
                          QStringLiteral("Enter the default video frame rate as a ratio: \n for 29.97 fps enter "
                                         "30000/1001 \n for 30 fps enter 30/1"),
                          QStringLiteral("Help"), uikit::MB_OK);
    });
    connect(jamHelp, &QPushButton::clicked, this, [this] {
        uikit::MessageBox(this,
                          QStringLiteral("Enter the time of the Daily Jam (needed for drop frame): hh:mm \n A value of "
                                         "00:00 means there is no Daily Jam \n Allowed values   hh: 00-23 mm: 00, 10, "
                                         "20, 30, 40, 50"),
                          QStringLiteral("Help"), uikit::MB_OK);
    });
}

// Reads bytes 0 to 8 of `ptp2059`, so the caller must pass at least nine. The jam time comes
// separately because it lives in another record.
void CPtpTabProfile_2059::ShowValues(const uint8_t* ptp2059, uint8_t jamHour, uint8_t jamMinute)
{
    // The values arrive while the page may already be in use: what the person typed or
    // ticked meanwhile stays.
    const auto show = [](QLineEdit* edit, uint32_t value) {
        if (!uikit::Acted(edit))
            edit->setText(QString::number(value));
    };
    const auto tick = [](QCheckBox* box, bool on) {
        if (!uikit::Acted(box))
            box->setChecked(on);
    };
    // Both numbers are little-endian: the bytes 30 75 00 00 show as 30000 and E9 03 00 00 as 1001,
    // the ratio for 29.97 fps.
    show(m_numerator, corva::le32(corva::ConstByteSpan(ptp2059, 8), 0));
    show(m_denominator, corva::le32(corva::ConstByteSpan(ptp2059, 8), 4));
    show(m_hour, jamHour);
    show(m_minute, jamMinute);
    tick(m_dropFrame, (ptp2059[kFlagsAt] & kDropFrameBit) != 0);
    tick(m_colorFrame, (ptp2059[kFlagsAt] & kColorFrameBit) != 0);
}

Smpte2059Entry CPtpTabProfile_2059::Entry() const
{
    // An entry the person emptied stands for 0 (a jam at 00:00 is "no Daily Jam"); one
    // that is empty because the device's values never came keeps the record's value.
    const auto bytes = [](const QLineEdit* e) {
        const std::string text = e->text().toLatin1().toStdString();
        return text.empty() && uikit::Acted(e) ? std::string("0") : text;
    };
    // The order is that of Smpte2059Entry's fields: numerator, denominator, hour, minute.
    return {bytes(m_numerator), bytes(m_denominator), bytes(m_hour), bytes(m_minute)};
}

// The mask of flag bits whose box the person has acted on, whichever way it now stands: with only
// Drop Frame clicked it is 0x01, with both 0x03. OnOK uses it while the device's values are still
// awaited.
uint8_t CPtpTabProfile_2059::ActedFlags() const
{
    return static_cast<uint8_t>(uikit::ActedBit(m_dropFrame, kDropFrameBit) | uikit::ActedBit(m_colorFrame, kColorFrameBit));
}

bool CPtpTabProfile_2059::DropFrame() const
{
    return m_dropFrame->isChecked();
}

bool CPtpTabProfile_2059::ColorFrame() const
{
    return m_colorFrame->isChecked();
}

// ---- the dialog ----

CPtpProfilesDlg::CPtpProfilesDlg(QWidget* parent, CTzk1000NetAppliance& temp, std::shared_ptr<CTzk1000NetAppliance> live,
                                 ClassicPtpProfile profile, bool profilesAccepted)
    : uikit::Dialog(parent),
      m_temp(temp),
      m_live(std::move(live)),
      m_openerProfile(profile),
      m_profilesAccepted(profilesAccepted),
      m_selectedProfile(profile)
{
    setWindowTitle(QStringLiteral("PTP Profiles"));
    uikit::Form form(this);
    m_profileNow = form.Field(QStringLiteral("Profile now in effect:")).Edit(IDC_PROFILE_NOW);
    m_profileNow->setReadOnly(true);
    m_tabs = form.Add(new CTabCtrlZmk(this), IDC_TABS);
    m_tabs->setMinimumSize(420, 420);
    m_select = new CPtpTabProfileDefaults(this);
    m_tabs->AddPage(QString::fromLatin1(kPages[kPageSelect].title), kPageSelect, {m_select, true});
    // The loop index serves as tab number, row of kPages and slot of m_lists alike. The 2059 page
    // is also kept in m_smpte under its own type, since its entry fields are needed later.
    for (int i = kPageNone; i < kPageCount; ++i) {
        CPtpTabProfileList* page = i == kPage2059 ? (m_smpte = new CPtpTabProfile_2059(this))
                                                  : new CPtpTabProfileList(this, kPages[i].profile, -1);
        m_lists[i] = page;
        m_tabs->AddPage(QString::fromLatin1(kPages[i].title), i, {page, true});
        // Pages stay hidden until ShowPage picks the one to show.
        page->hide();
    }
    uikit::Form buttons = form.Row();
    QPushButton* defaults = buttons.Button(IDC_SET_DEFAULTS, QStringLiteral("Set Selected Profile To Defaults"));
    connect(defaults, &QPushButton::clicked, this, &CPtpProfilesDlg::OnBnClickedSetDefaults);
    form.OkCancel();

    // The interoperability byte follows the person's click at once: an OK before the
    // selection timer's next tick takes it too.
    connect(m_select->interop, &QCheckBox::clicked, this, [this](bool checked) {
        m_interopOn = checked;
        m_temp.MiscCfg[mp::kInterop] = checked ? 1 : 0;
    });
    // The timers are only set up here. They start in OnInitDialog, once the password has been
    // asked for and the reply event armed.
    m_read2059 = new QTimer(this);
    m_read2059->setInterval(kRead2059Ms);
    connect(m_read2059, &QTimer::timeout, this, [this] { OnTimer(kTimerRead2059); });
    m_selection = new QTimer(this);
    m_selection->setInterval(kSelectionMs);
    connect(m_selection, &QTimer::timeout, this, [this] { OnTimer(kTimerSelection); });
    connect(m_tabs->TabBar(), &QTabBar::currentChanged, this, &CPtpProfilesDlg::OnTabChanged);
}

CPtpProfilesDlg::~CPtpProfilesDlg()
{
    // The password stays in memory for the whole life of the dialog because every repeated read
    // sends it. OPENSSL_cleanse is used since a compiler may drop a plain memset on memory that is
    // not read again.
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

void CPtpProfilesDlg::OnInitDialog()
{
    m_defaultsRequested = false;
    // The profile this device's record names, as the opener read it: an identifier no
    // entry names shows as such, never as the profile of a device opened before.
    m_profileNow->setText(QString::fromLatin1(ClassicPtpProfileName(m_openerProfile)));
    {
        const QSignalBlocker quiet(m_select->interop);
        m_select->interop->setChecked(m_temp.MiscCfg[mp::kInterop] != 0);
    }
    // The device's byte stays as it is (any value but 0 is on) until the person clicks the box.
    m_interopOn = m_temp.MiscCfg[mp::kInterop] != 0;
    m_select->selected = m_openerProfile;
    // An unknown profile does not stop the dialog: all radios stay clear, and "Set Selected
    // Profile To Defaults" is refused until one is chosen.
    if (!m_select->SelectProfile(m_select->selected))
        Warn(this, "Unknown profile", "Error");
    // A missing password is only logged; the read timer starts all the same.
    if (!trawlmark::GetDevicePassword(this, m_live.get(), m_password.data(), static_cast<uint16_t>(m_password.size())))
        Debug_Printf("%s - no password for the 2059 read", "CPtpProfilesDlg");
    // The event is this opening's: an answer to an earlier opening does not count, so the
    // device is asked again and what it holds now is shown.
    if (m_live->ArmReplyEvent(CTzk1000NetAppliance::kKeyPtpProfile) != 0)
        Debug_Printf("%s - the 2059 waiter could not be armed", "CPtpProfilesDlg");
    m_read2059->start();
    m_selection->start();
    ShowPage(kPageSelect);
}

void CPtpProfilesDlg::ShowPage(int index)
{
    // ActivatePage can raise currentChanged, which calls OnTabChanged. The flag marks the turn as
    // the program's own, so it is not mistaken for the person's; the rollback restores the
    // previous value on leaving.
    const QScopedValueRollback turning(m_showingPage, true);
    m_tabs->ActivatePage(index);
    for (int i = 0; i < kPageCount; ++i)
        if (QWidget* page = m_tabs->GetPage(i))
            page->setVisible(i == index);
}

void CPtpProfilesDlg::OnTabClick(int index)
{
    ShowPage(index);
}

void CPtpProfilesDlg::OnTabChanged()
{
    // The person's own turn of the tabs (a click, a key) after choosing a profile: the
    // selection timer's tick, which may come up to its interval later, or later still on
    // a busy machine, must not turn them back to the profile's page.
    if (!m_showingPage)
        m_select->selectionPageDue = false;
}

void CPtpProfilesDlg::OnBnClickedSetDefaults()
{
    // The defaults are those of the profile selected here; with none selected (the device's
    // identifier names no profile and nobody chose one) there are none to set.
    if (!IsPtpProfileWithDefaults(m_select->selected)) {
        Warn(this, kNoProfileSelectedText, "Set Selected Profile To Defaults");
        return;
    }
    // Only notes the wish; no byte of the record is changed here. OnInitDialog clears it at each
    // opening.
    m_defaultsRequested = true;
}

// Asks about the port parameters of m_temp that lie outside `bounds`; with none to list, no box
// appears. The caller passes in `prefix` what it has found out of range itself. OK requests the
// defaults, Cancel puts the opener's profile back.
void CPtpProfilesDlg::CheckPortParameters(const PortBounds& bounds, std::string prefix)
{
    const std::string list = OutOfRangePortParameters(m_temp.MiscCfg.data(), bounds, std::move(prefix));
    if (list.empty())
        return;
    const std::string text = list + "\nOK to set new profile to defaults." + "\nCancel to keep old profile.";
    const int answer = uikit::MessageBox(this, QString::fromLatin1(text.c_str()), QStringLiteral("Port Parameters Out Of Range:"),
                                         uikit::MB_OKCANCEL | uikit::MB_ICONWARNING);
    if (answer == uikit::IDOK) {
        m_defaultsRequested = true;
        return;
    }
    // Cancel keeps the old profile: the radio buttons show what they showed at opening.
    m_select->PutBack(m_openerProfile);
    m_profileNow->setText(m_rememberedNow);
}

void CPtpProfilesDlg::OnTimer(int timerId)
{
    // The byte holds a signed base-2 logarithm, so the cast matters: 0xFD is -3, not 253.
    const int logSync = static_cast<int8_t>(m_temp.MiscCfg[mp::kLogSync]);
    if (timerId == kTimerSelection) {
        // A choice may ask about the port (a box): not while a wait holds the input (the
        // other timer's read of the device), where the box would take no click; the next
        // tick looks at it.
        if (uikit::UiWaitInProgress())
            return;
        if (m_select->selectionChanged) {
            // Cleared before the work below, because the range box may wait for its answer while
            // the timer goes on ticking, and a flag still set would start the same check again.
            m_select->selectionChanged = false;
            // The text as it stood before this choice, for CheckPortParameters to restore on
            // Cancel.
            m_rememberedNow = m_profileNow->text();
            const ClassicPtpProfile profile = m_select->selected;
            const int page = PageOf(profile);
            if (m_select->selectionPageDue)
                ShowPage(page);
            m_select->selectionPageDue = false;
            // A profile without a page of its own is shown under the name for -1.
            m_profileNow->setText(QString::fromLatin1(ClassicPtpProfileName(page == kPageSelect ? -1 : profile)));
            std::string prefix;
            if (profile == kClassicDefaultE2e) {
                const int delay = static_cast<int8_t>(m_temp.MiscCfg[mp::kLogMinDelayRequest]);
                // Only E2E has this extra check, for 0 to 5: 5 passes, while 6 or the byte 0xFF,
                // read as -1, adds the parameter to the list.
                if (delay < 0 || delay > 5)
                    prefix = "Log Min Delay Request Interval \n";
            }
            // A profile for which no bounds are returned is not checked at all.
            if (const auto bounds = ClassicProfileBounds(profile, false, logSync))
                CheckPortParameters(*bounds, prefix);
        }
        // Comes after the selection on purpose: a Cancel there may have put another profile back,
        // so `selected` is read anew below.
        if (m_select->interopChanged) {
            m_select->interopChanged = false;
            m_lists[kPage2059]->Fill(m_interopOn);
            m_lists[kPageAes67]->Fill(m_interopOn);
            // The pages show the device's choice at opening; only the person's click checks
            // the port against it (an opening is no choice to set defaults for).
            const ClassicPtpProfile profile = m_select->selected;
            // Only these two profiles are affected by interoperability. The bounds are used
            // without a test, so ClassicProfileBounds has to return some for both.
            if (m_interopOn && uikit::Acted(m_select->interop) &&
                (profile == kClassicSmpte2059 || profile == kClassicAes67))
                CheckPortParameters(*ClassicProfileBounds(profile, true, logSync), {});
        }
        return;
    }
    if (timerId != kTimerRead2059)
        return;
    m_profile2059Edited = true;
    bool arrived = false;
    std::array<uint8_t, CTzk1000NetAppliance::kPtp2059Size> liveRecord{};
    // The event's state and the record are copied in one ReadLive call so that they belong
    // together; the page is filled from the copy afterwards.
    clockconfig::ReadLive(*m_live, [&] {
        arrived = m_live->ReplyEvents[CTzk1000NetAppliance::kKeyPtpProfile].IsSet();
        liveRecord = m_live->Ptp2059;
    });
    if (arrived) {
        // Once profiles have been accepted, m_temp holds the values accepted then, and showing the
        // device's would hide them. The jam time is taken from m_temp in either case.
        const auto& shown = m_profilesAccepted ? m_temp.Ptp2059.Read() : liveRecord;
        m_smpte->ShowValues(shown.data(), m_temp.TcGen[kJamHourAt], m_temp.TcGen[kJamMinuteAt]);
        // Beyond ending the polling, this tells OnOK that the values have been shown: it reads a
        // stopped timer as such, so the stop belongs after ShowValues.
        m_read2059->stop();
        return;
    }
    // Armed before the request goes out; arming afterwards could discard a quick answer. Until one
    // arrives, each tick arms and asks again.
    if (m_live->ArmReplyEvent(CTzk1000NetAppliance::kKeyPtpProfile) != 0)
        Debug_Printf("%s - the 2059 waiter could not be armed", "CPtpProfilesDlg");
    const auto* password = reinterpret_cast<const uint8_t*>(m_password.data());
    // The whole password buffer is sent, not just the characters in use.
    CV_SendRequest(m_live->Interface, m_live->Transport, m_live.get(), CV_StandardMagic.word1, CV_StandardMagic.word2,
                   CMD_PTP_PROFILE, 0, 0, password, m_password.size());
}

// Maps each control to the record bytes that acting on it can change. The entries for the 2059
// page mirror the writes in OnOK, so a change to one needs the same change in the other.
std::optional<uikit::WrittenBytes> CPtpProfilesDlg::BytesWritten() const
{
    // The profile's defaults: set by "Set Selected Profile To Defaults", and by the answer
    // OK to a profile chosen (or interoperability ticked) that the port's intervals do not fit.
    std::vector<uikit::RecordBytes> defaults;
    for (size_t at : kProfileDefaultBytes)
        defaults.push_back({"MISC_CFG", at, 1});
    // Choosing a profile can change its identifier and, through the range box, the default bytes
    // as well; ticking interoperability likewise adds its own byte to the defaults.
    std::vector<uikit::RecordBytes> profile = defaults;
    profile.push_back({"MISC_CFG", mp::kProfileId, mp::kProfileIdSize});
    std::vector<uikit::RecordBytes> interop = defaults;
    interop.push_back({"MISC_CFG", mp::kInterop, 1});
    uikit::WrittenBytes map{
        {IDC_SET_DEFAULTS, defaults},
        {CPtpTabProfileDefaults::IDC_INTEROP, interop},
        {CPtpTabProfile_2059::IDC_RATE_NUMERATOR, {{"PTP_2059", 0, 4}}},
        {CPtpTabProfile_2059::IDC_RATE_DENOMINATOR, {{"PTP_2059", 4, 4}}},
        {CPtpTabProfile_2059::IDC_JAM_HOUR, {{"TC_GEN", kJamHourAt, 1}}},
        {CPtpTabProfile_2059::IDC_JAM_MINUTE, {{"TC_GEN", kJamMinuteAt, 1}}},
    };
    // Both boxes share one byte, so each is listed with the whole of it.
    uikit::SameBytes(map, {CPtpTabProfile_2059::IDC_DROP_FRAME, CPtpTabProfile_2059::IDC_COLOR_FRAME},
                     {{"PTP_2059", kFlagsAt, 1}});
    uikit::SameBytes(map,
                     {CPtpTabProfileDefaults::IDC_NO_PROFILE, CPtpTabProfileDefaults::IDC_E2E, CPtpTabProfileDefaults::IDC_P2P,
                      CPtpTabProfileDefaults::IDC_SMPTE, CPtpTabProfileDefaults::IDC_AES67},
                     profile);
    return map;
}

bool CPtpProfilesDlg::OnOK()
{
    // The entries are checked before anything is written here, so a refusal leaves the 2059 and
    // jam bytes as they were and turns to the page with the entry at fault.
    const Smpte2059Check check = CheckSmpte2059Entry(m_smpte->Entry());
    if (!check.values) {
        uikit::MessageBox(this, QString::fromStdString(check.refusal), QStringLiteral("Invalid Entry"),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        ShowPage(kPage2059);
        return false;
    }
    m_selectedProfile = m_select->selected;
    // Until the device's 2059 values arrive the frame boxes show nothing it holds: only a
    // box the person ticked or unticked is taken, the other flags stay as they are.
    const bool shown2059 = !m_read2059->isActive();
    const uint8_t fromBoxes = shown2059 ? (kDropFrameBit | kColorFrameBit) : m_smpte->ActedFlags();
    uint8_t& flags = m_temp.Ptp2059[kFlagsAt];
    // Bits outside the mask keep the record's value: with flags 0x06, mask 0x01 and Drop Frame
    // ticked, the result is 0x07. The Color Frame bit stays set although its box was never filled.
    flags = uikit::KeptBitsUnlessActed<uint8_t>(
        flags, static_cast<uint8_t>((m_smpte->DropFrame() ? kDropFrameBit : 0) | (m_smpte->ColorFrame() ? kColorFrameBit : 0)),
        fromBoxes);
    const Smpte2059Values& v = *check.values;
    // A value that is absent leaves its bytes alone, as for a field still empty because the device
    // has not answered.
    if (v.numerator)
        corva::setLe32(m_temp.Ptp2059, 0, *v.numerator);
    if (v.denominator)
        corva::setLe32(m_temp.Ptp2059, 4, *v.denominator);
    if (v.hour)
        m_temp.TcGen[kJamHourAt] = *v.hour;
    if (v.minute)
        m_temp.TcGen[kJamMinuteAt] = *v.minute;
    // Stopped only now, because shown2059 above depends on whether this timer was still running.
    // After this no tick can change the record or open a box.
    m_read2059->stop();
    m_selection->stop();
    return true;
}
