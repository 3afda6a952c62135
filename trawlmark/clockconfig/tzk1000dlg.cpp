#include "trawlmark/clockconfig/tzk1000dlg.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <functional>
#include <string>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launcherbuttons.h"
#include "trawlmark/clockconfig/recordsbeingread.h"
#include "trawlmark/clockconfig/sectionapply.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit/controlid.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using clockconfig::ConfigChangeMask;

namespace {

constexpr char kChangedText[] = "Configuration changes have been made.  Discard the changes?";
constexpr char kChangedTitle[] = "Configuration Changed";
constexpr char kResetText[] =
    "Configuration changes have been applied that will cause the network and/or device to reset.\n\nThe "
    "configuration dialog will now close.  You will be able to access configuration again when the device "
    "reconnects.";
constexpr char kResetTitle[] = "Reset Required";
// The analog clocks, told when a configuration session opens and closes.
constexpr uint32_t kAnalogClockFamilies[] = {2054, 2055, 2066};

// The launchers of each group, in their order; their captions come from the panel.
constexpr int kLocalTimeLaunchers[] = {CTzk1000Dlg::IDC_DAYLIGHT_SAVING, CTzk1000Dlg::IDC_TIME_ZONE};
constexpr int kReferenceLaunchers[] = {CTzk1000Dlg::IDC_INPUT_CONTROL, CTzk1000Dlg::IDC_SYNC_INPUT,
                                       CTzk1000Dlg::IDC_REFERENCE_PRIORITIES, CTzk1000Dlg::IDC_PTP};
constexpr int kOptionLaunchers[] = {CTzk1000Dlg::IDC_NETWORK_CONFIGURATION, CTzk1000Dlg::IDC_OUTPUT_CONTROL,
                                    CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL, CTzk1000Dlg::IDC_DISPLAY_PROPERTIES,
                                    CTzk1000Dlg::IDC_ADMINISTRATIVE, CTzk1000Dlg::IDC_ASSIGNMENTS,
                                    CTzk1000Dlg::IDC_ALPHA_CONFIGURATION, CTzk1000Dlg::IDC_STATUS};
// The launchers whose dialogs the root dialog opens itself.
constexpr int kOwnLaunchers[] = {CTzk1000Dlg::IDC_DAYLIGHT_SAVING, CTzk1000Dlg::IDC_TIME_ZONE,
                                 CTzk1000Dlg::IDC_NETWORK_CONFIGURATION, CTzk1000Dlg::IDC_STATUS};
constexpr int kRelayLauncherFamily = 2069;
constexpr size_t kEventSchedulesAt = 192;  // CFG_1: the device keeps event schedules

bool IsOwnLauncher(int id)
{
    return std::find(std::begin(kOwnLaunchers), std::end(kOwnLaunchers), id) != std::end(kOwnLaunchers);
}

}  // namespace

CTzk1000Dlg::CTzk1000Dlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_held(clockconfig::TakeHeld(*m_live, nullptr, &working))
{
    uikit::Form form(this);
    {
        // A grid, the headings on one row and their texts under them: however wide the
        // device's lines grow (its modules, a newer device's installed options), the version
        // and the serial number stay under their own headings. They stand on the device's
        // own line, the first of its column, not beside the middle of its module lines.
        uikit::Form firmware = form.Group(QStringLiteral("Firmware"), IDC_FIRMWARE_GROUP);
        auto* grid = new QGridLayout;
        firmware.Layout()->addLayout(grid);
        const struct {
            const char* heading;
            int id;
        } kColumns[] = {{"Device", IDC_DEVICE_TEXT}, {"Version", IDC_VERSION_TEXT}, {"Serial\nNumber", IDC_SERIAL_TEXT}};
        for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
            grid->addWidget(new QLabel(QString::fromLatin1(kColumns[c].heading), firmware.Host()), 0, c,
                            Qt::AlignLeft | Qt::AlignBottom);
            grid->addWidget(uikit::SetControlId(new QLabel(firmware.Host()), kColumns[c].id), 1, c,
                            Qt::AlignLeft | Qt::AlignTop);
        }
    }
    const std::map<int, clockconfig::LauncherState> designed = clockconfig::DesignedLaunchers();
    const auto addLaunchers = [this, &designed](uikit::Form group, const auto& ids) {
        for (int id : ids) {
            QPushButton* button = group.Button(id, QString::fromStdString(designed.at(id).caption));
            button->hide();  // the panel shows it
            if (!IsOwnLauncher(id))
                connect(button, &QPushButton::clicked, this, [this, id] { OnLauncher(id); });
        }
    };
    addLaunchers(form.Group(QStringLiteral("Local Time Settings")), kLocalTimeLaunchers);
    addLaunchers(form.Group(QStringLiteral("Time Reference")), kReferenceLaunchers);
    addLaunchers(form.Group(QStringLiteral("Configurable Options")), kOptionLaunchers);
    {
        uikit::Form relay = form.Group(QStringLiteral("Relay Control"), IDC_RELAY_GROUP);
        QPushButton* schedule = relay.Button(IDC_RELAY_SCHEDULE, QString::fromStdString(designed.at(IDC_RELAY_SCHEDULE).caption));
        schedule->hide();
        connect(schedule, &QPushButton::clicked, this, [this] { OnLauncher(IDC_RELAY_SCHEDULE); });
        relay.Host()->hide();
    }
    {
        uikit::Form buttons = form.Row();
        buttons.Stretch();
        m_applyAndClose = buttons.Button(uikit::IDC_OK, QStringLiteral("Apply and Close"));
        m_applyAndClose->setDefault(true);
        QPushButton* cancel = buttons.Button(uikit::IDC_CANCEL, QStringLiteral("Cancel"));
        m_apply = buttons.Button(IDC_APPLY, QStringLiteral("Apply"));
        // The change timer enables them.
        m_applyAndClose->setEnabled(false);
        m_apply->setEnabled(false);
        connect(m_applyAndClose, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_apply, &QPushButton::clicked, this, &CTzk1000Dlg::OnBnClickedApply);
    }
    connect(Launcher(IDC_DAYLIGHT_SAVING), &QPushButton::clicked, this, &CTzk1000Dlg::OnDaylightSaving);
    connect(Launcher(IDC_TIME_ZONE), &QPushButton::clicked, this, &CTzk1000Dlg::OnTimeZone);
    connect(Launcher(IDC_NETWORK_CONFIGURATION), &QPushButton::clicked, this, &CTzk1000Dlg::OnNetworkConfiguration);
    connect(Launcher(IDC_STATUS), &QPushButton::clicked, this, [this] { RunStatusWindow(this, m_live); });

    m_changeTimer = new QTimer(this);
    m_changeTimer->setInterval(kChangeCheckMs);
    connect(m_changeTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerChangeCheck); });
    m_panelTimer = new QTimer(this);
    m_panelTimer->setInterval(kDevicePanelMs);
    connect(m_panelTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerDevicePanel); });
}

CTzk1000Dlg::~CTzk1000Dlg()
{
    clockconfig::ForgetWorkingCopy(m_working);
}

QPushButton* CTzk1000Dlg::Launcher(int id) const
{
    return Control<QPushButton>(id);
}

void CTzk1000Dlg::OnInitDialog()
{
    NotifyConfigSession(kSessionOpened);
    Launcher(IDC_ASSIGNMENTS)->hide();
    UpdateDevicePanel();
    m_panelTimer->start();
    m_changeTimer->start();
    m_ptpAccepted = false;
}

ConfigChangeMask CTzk1000Dlg::fnIsConfigurationChanged() const
{
    // The wait for the live object keeps the window painting; the change timer does not
    // start a second comparison inside it.
    m_comparing = true;
    const ConfigChangeMask mask = clockconfig::IsConfigurationChanged(
        m_working, *m_live, m_held,
        [](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
            return uikit::UiWaitFor(timeout, tryTake);
        },
        ActsNow());
    m_comparing = false;
    return mask;
}

void CTzk1000Dlg::OnTimer(int timerId)
{
    CheckSessionNotice();
    if (timerId == kTimerDevicePanel) {
        UpdateDevicePanel();
        return;
    }
    if (timerId != kTimerChangeCheck || m_comparing || m_applying)
        return;
    const bool verifying = trawlmark::CheckForValidation(m_live.get());
    if (m_heldAsWritten != 0 && !verifying && m_held.copy)
        HeldAsTheDeviceHolds();
    // Enables only: after an apply the buttons stay off until something differs again.
    if (fnIsConfigurationChanged() != 0 && !verifying) {
        m_apply->setEnabled(true);
        m_applyAndClose->setEnabled(true);
    }
}

clockconfig::LivePanelFacts CTzk1000Dlg::LiveFacts()
{
    m_liveFacts.newerPlatform = m_live->IsTarnholm();
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(m_live.get());
    if (!newer)
        return m_liveFacts;
    // The options come with the device's announcements on the reply thread; while its
    // mutex cannot be had the last options stand.
    clockconfig::ReadLive(*newer, [&] { m_liveFacts.options = {newer->TarnholmOptions[0], newer->TarnholmOptions[1]}; });
    return m_liveFacts;
}

void CTzk1000Dlg::UpdateDevicePanel()
{
    m_panel = clockconfig::BuildDevicePanel(m_working, LiveFacts(), ProductionMode);
    Control<QLabel>(IDC_DEVICE_TEXT)->setText(QString::fromLatin1(m_panel.deviceText));
    Control<QLabel>(IDC_VERSION_TEXT)->setText(QString::fromLatin1(m_panel.versionText));
    Control<QLabel>(IDC_SERIAL_TEXT)->setText(QString::fromLatin1(m_panel.serialText));
    setWindowTitle(QString::fromLatin1(m_panel.title));
    clockconfig::ApplyLauncherStates(*this, m_panel.launchers, [this](int id) { return LauncherDialogs(id); });
    Control(IDC_RELAY_GROUP)->setVisible(m_panel.relayGroupVisible && !Launcher(IDC_RELAY_SCHEDULE)->isHidden());
}

std::vector<clockconfig::SubDialog> CTzk1000Dlg::LauncherDialogs(int id) const
{
    using clockconfig::SubDialog;
    const uint32_t family = m_working.FamilyId;
    const bool newer = m_live->IsTarnholm();
    switch (id) {
    case IDC_INPUT_CONTROL: return {SubDialog::InputControl};
    case IDC_OUTPUT_CONTROL: return {SubDialog::OutputControl};
    case IDC_COMMUNICATIONS_CONTROL: return {SubDialog::MiscControl};
    case IDC_DISPLAY_PROPERTIES:
        if (family == 2054 || family == 2055 || family == 2066)
            return {SubDialog::AnalogDisplayProperties};
        if (family == 2048 || family == 2067 || family == 2070)
            return {SubDialog::NetworkDisplayProperties};
        return {SubDialog::DisplayProperties};
    case IDC_ADMINISTRATIVE: return {SubDialog::Administrative};
    case IDC_ASSIGNMENTS:
        if (family == 2051 || family == 2067 || family == 2070)
            return {SubDialog::Dy5Assign};
        return {SubDialog::Kq500Assign};
    case IDC_ALPHA_CONFIGURATION: return {SubDialog::AlphaConfig};
    case IDC_PTP: return {newer ? SubDialog::TrhmPtpCfg : SubDialog::PtpClassic};
    case IDC_SYNC_INPUT: return {SubDialog::SyncInput};
    case IDC_REFERENCE_PRIORITIES: return {newer ? SubDialog::TrhmRefPri : SubDialog::RefPriorityClassic};
    case IDC_RELAY_SCHEDULE: {
        // The event schedules or the legacy entry, as the device's CFG_1 says at the click.
        // The reply thread rewrites the live family and firmware with every announcement:
        // they are read under the device's mutex (while it cannot be had, the working
        // copy's stand).
        uint32_t liveFamily = family;
        bool eventSchedules = IsFirmwareAtLeast(m_working, 5, 6, 0);
        clockconfig::ReadLive(*m_live, [&] {
            liveFamily = m_live->FamilyId;
            eventSchedules = IsFirmwareAtLeast(*m_live, 5, 6, 0);
        });
        if (liveFamily == kRelayLauncherFamily)
            return {SubDialog::IxaRelaySchedule};
        if (eventSchedules)
            return {SubDialog::EventSchedule, SubDialog::LegacyRelayEntry};
        return {SubDialog::LegacyRelayEntry};
    }
    default: return {};
    }
}

void CTzk1000Dlg::OnLauncher(int id)
{
    if (id == IDC_OUTPUT_CONTROL) {
        OnOutputControl();
        return;
    }
    std::vector<clockconfig::SubDialog> dialogs = LauncherDialogs(id);
    if (dialogs.empty())
        return;
    clockconfig::SubDialog dialog = dialogs.front();
    if (dialogs.size() > 1) {
        // The relay schedule: event schedules when the device keeps them.
        bool eventSchedules = false;
        if (!clockconfig::ReadLive(*m_live, [&] { eventSchedules = m_live->Cfg1[kEventSchedulesAt] != 0; }))
            Debug_Printf("%s - the device's schedule support could not be read", "CTzk1000Dlg::OnLauncher");
        dialog = eventSchedules ? dialogs[0] : dialogs[1];
    }
    clockconfig::LaunchContext context = Context();
    bool closeRoot = false;
    if (dialog == clockconfig::SubDialog::PtpClassic) {
        context.ptpAccepted = &m_ptpAccepted;
        context.closeRoot = &closeRoot;
    }
    clockconfig::OpenSubDialog(dialog, context);
    // The device was told to set PTP to its defaults and reboot: this dialog closes as
    // accepted without applying. Whatever is pending would reach a device that is
    // resetting, and its verifications would wait for records the reset replaces; nor is
    // the session-closed notice sent.
    if (closeRoot)
        EndDialog(uikit::IDOK);
}

clockconfig::LaunchContext CTzk1000Dlg::Context()
{
    clockconfig::LaunchContext context{this, m_working, m_live};
    context.writeNow = SectionWriter();
    return context;
}

clockconfig::LaunchContext::SectionWriter CTzk1000Dlg::SectionWriter()
{
    return [this](ConfigChangeMask sections, std::vector<uikit::ActedField> openWindow,
                  const clockconfig::LaunchContext::VerificationTimingChange& timing) {
        return WriteSections(sections, std::move(openWindow), timing);
    };
}

void CTzk1000Dlg::OnOutputControl()
{
    clockconfig::OpenSubDialog(clockconfig::SubDialog::OutputControl, Context());
}

void CTzk1000Dlg::NotifyConfigSession(uint8_t operation)
{
    bool analog = false;
    for (uint32_t family : kAnalogClockFamilies)
        analog = analog || m_working.FamilyId == family;
    if (!analog)
        return;
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size())))
        return;
    const std::array<uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command{operation, 0, 0, 0, 0};
    if (operation == kSessionOpened)
        m_watchingSession = m_sessionWatch.Arm(*m_live, "NotifyConfigSession");
    const int rc = CV_SendClockFaceKinetis(&m_working, password.data(), command);
    OPENSSL_cleanse(password.data(), password.size());
    if (rc != CV_SEND_OK)
        Debug_Printf("%s - session notice %u was not sent (%d)", "NotifyConfigSession", operation, rc);
}

void CTzk1000Dlg::CheckSessionNotice()
{
    if (!m_watchingSession || !m_sessionWatch.Answered())
        return;
    m_watchingSession = false;
    // Told from the timer, which also ticks while a window opened from this one applies:
    // the box opens once no wait holds the input.
    if (m_sessionWatch.Refused())
        uikit::ShowOutsideWait([window = QPointer<CTzk1000Dlg>(this), live = m_live] {
            trawlmark::TellPasswordRefused(window, *live, {}, "configuration session notice");
        });
}

bool CTzk1000Dlg::ApplyConfiguration()
{
    return WriteSections(fnIsConfigurationChanged(), {}, {});
}

std::vector<uikit::ActedField> CTzk1000Dlg::ActsNow() const
{
    std::vector<uikit::ActedField> acts = m_acts.FieldsNow();
    acts.insert(acts.end(), m_openWindowActs.begin(), m_openWindowActs.end());
    return acts;
}

bool CTzk1000Dlg::WriteSections(ConfigChangeMask mask, std::vector<uikit::ActedField> openWindow,
                                const clockconfig::LaunchContext::VerificationTimingChange& timing)
{
    m_openWindowActs = std::move(openWindow);
    m_watchingSession = false;
    // The timer does not compare while the messages go out: the buttons stay as they are
    // until the apply is over.
    m_applying = true;
    m_passwordRefused = false;
    m_writeRefused = false;
    m_writeUnanswered = false;
    m_writeStopped = false;
    clockconfig::ApplyHooks hooks;
    hooks.password = [this](char* buffer, uint16_t size) {
        m_passwordRefused = !LoggedIn() || !trawlmark::GetDevicePassword(this, m_live.get(), buffer, size);
        return !m_passwordRefused;
    };
    // The verifications wait until the last section went.
    std::vector<std::shared_ptr<trawlmark::ValidationEntry>> held;
    // Each verification by its record bit: a section the device answered as taken tells
    // its own verification so.
    std::map<uint64_t, std::shared_ptr<trawlmark::ValidationEntry>> byRecord;
    hooks.addValidation = [this, &held, &byRecord, &timing](const CTzk1000NetAppliance& expected, uint64_t bit,
                                                            clockconfig::VerificationTiming t, std::string text) {
        if (timing)
            t = timing(t);
        if (auto entry = trawlmark::AddValidation(&expected, m_live, bit, t.delay, t.interval, t.timeout, std::move(text))) {
            for (const clockconfig::VerificationRow& row : clockconfig::VerificationRows())
                if (row.recordBit == bit && clockconfig::RefusedSectionName(row))
                    entry->section = clockconfig::RefusedSectionName(row);
            trawlmark::HoldForWrites(entry);
            byRecord[bit] = entry;
            held.push_back(std::move(entry));
        }
    };
    hooks.writesSent = [&held] {
        for (const auto& entry : held)
            trawlmark::WritesSent(entry);
        held.clear();
    };
    hooks.pause = [](std::chrono::milliseconds duration) { uikit::UiWait(duration); };
    // A device that takes a section answers with it; an answer that does not come is
    // looked for behind a discovery, which every device answers, and which a device that
    // resets on the write answers once it is back.
    hooks.answer = [](const trawlmark::RefusalWatch& watch, CTzk1000NetAppliance& device) {
        return watch.AwaitAnnouncement(device, "ApplyConfiguration");
    };
    hooks.refused = [this] { m_writeRefused = true; };
    hooks.unanswered = [this] { m_writeUnanswered = true; };
    // The edits go over the records as the device holds them now; what it held besides
    // them is not written back from the dialog's older copy.
    hooks.ask = [this](ConfigChangeMask sections) {
        m_writeStopped = !AskAboutBothChanged(sections);
        return !m_writeStopped;
    };
    hooks.beforeWrite = [this](ConfigChangeMask sections, const CTzk1000NetAppliance& live) {
        clockconfig::RebaseChanges(sections, m_working, m_held, m_read.copy ? *m_read.copy : live, ActsNow());
    };
    // A section the device took is what it holds now: as it answered with it (what it
    // stored), or as written when its answer was another.
    hooks.taken = [this, &byRecord](ConfigChangeMask section) {
        // Its answer came, or the answer to a request behind it with no refusal before:
        // once a later write goes out (an order given while the section is still being
        // verified), a refusal is not told as this section's, even when the section's own
        // answer was lost; until then it is.
        for (const clockconfig::VerificationRow& row : clockconfig::VerificationRows())
            if ((row.changed & section) != 0)
                if (auto it = byRecord.find(row.recordBit); it != byRecord.end())
                    trawlmark::WriteAnswered(it->second);
        const clockconfig::ChangeRow* row = clockconfig::ChangeRowOf(section);
        // Written: the person's acts on it are no longer to write over the device.
        if (row)
            m_acts.Forget(clockconfig::RecordOf(*row));
        if (!m_held.copy)
            return;
        const bool echoed = row && m_live->ReplyEvents.IsSet(row->waiterId);
        if (!echoed || !clockconfig::ReadLive(*m_live, [&] { clockconfig::CopySections(section, *m_held.copy, *m_live); })) {
            clockconfig::CopySections(section, *m_held.copy, m_working);
            m_heldAsWritten |= section;
        }
    };
    hooks.wait = [](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
        return uikit::UiWaitFor(timeout, tryTake);
    };
    const bool reset = clockconfig::ApplyConfiguration(mask, m_working, m_live, hooks);
    m_applying = false;
    m_openWindowActs.clear();
    return reset;
}

void CTzk1000Dlg::HeldAsTheDeviceHolds()
{
    // Section by section, once its record is in (sent again, or standing again as received
    // when the write was not confirmed).
    for (ConfigChangeMask bit = 1; bit != 0 && bit <= m_heldAsWritten; bit <<= 1) {
        const clockconfig::ChangeRow* row = clockconfig::ChangeRowOf(bit);
        if ((m_heldAsWritten & bit) == 0 || !row || !m_live->ReplyEvents.IsSet(row->waiterId))
            continue;
        if (clockconfig::ReadLive(*m_live, [&] { clockconfig::CopySections(bit, *m_held.copy, *m_live); }))
            m_heldAsWritten &= ~bit;
    }
}

bool CTzk1000Dlg::AskAboutBothChanged(ConfigChangeMask mask)
{
    // What the device holds now decides the write, not what it sent while the window was
    // open: a change made on it since (its front panel, another program) may never have
    // been sent, on either platform.
    m_read = {};
    const auto take = [this] {
        return clockconfig::TakeHeld(*m_live, [](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
            return uikit::UiWaitFor(timeout, tryTake);
        });
    };
    // A newer-platform device sends its records again at a log-in, under the key it holds.
    if (m_live->IsTarnholm() && !LoggedIn())
        return false;
    std::vector<uint16_t> sections;
    for (ConfigChangeMask bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (const clockconfig::ChangeRow* row = clockconfig::ChangeRowOf(bit); row && (mask & bit) != 0)
            sections.push_back(row->waiterId);
    // Two copies of the sections written decide: one read that finds what the window
    // held, or two reads that find the same.
    const auto same = [mask](const CTzk1000NetAppliance& a, const CTzk1000NetAppliance& b) {
        for (ConfigChangeMask bit = 1; bit != 0 && bit <= mask; bit <<= 1)
            if (const clockconfig::ChangeRow* row = clockconfig::ChangeRowOf(bit);
                row && (mask & bit) != 0 && row->differs(a, b))
                return false;
        return true;
    };
    std::optional<clockconfig::HeldRecords> read = trawlmark::ReadForWrite<clockconfig::HeldRecords>(
        this, *m_live, sections,
        [&take]() -> std::optional<clockconfig::HeldRecords> {
            clockconfig::HeldRecords found = take();
            if (!found.copy) {
                Debug_Printf("%s - device object mutex not obtained, nothing written", "ApplyConfiguration");
                return std::nullopt;
            }
            return found;
        },
        [this, &same](const clockconfig::HeldRecords& found) {
            return m_held.copy && found.copy && same(*m_held.copy, *found.copy);
        },
        [&same](const clockconfig::HeldRecords& before, const clockconfig::HeldRecords& found) {
            return before.copy && found.copy && same(*before.copy, *found.copy);
        },
        [this]() -> std::optional<clockconfig::HeldRecords> {
            if (!m_held.copy)
                return std::nullopt;
            return clockconfig::TakeHeld(*m_held.copy);
        });
    if (!read)
        return false;
    m_read = std::move(*read);
    if (!m_read.copy) {
        Debug_Printf("%s - device object mutex not obtained, nothing written", "ApplyConfiguration");
        return false;
    }
    const std::vector<clockconfig::BothChanged> both =
        clockconfig::BothSidesChanged(mask, m_working, m_held, *m_read.copy, ActsNow());
    return trawlmark::AskAboutEach<clockconfig::BothChanged>(this, both, [this](const clockconfig::BothChanged& field) {
        clockconfig::TakeDevicesValue(field, m_working, *m_read.copy);
        return true;
    });
}

bool CTzk1000Dlg::LoggedIn()
{
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(m_live.get());
    if (!newer || !newer->IsTarnholm() || newer->IsAuthenticated())
        return true;
    // A write it did not take may have gone under a key it no longer has (its password
    // changed meanwhile): the log-in, with a prompt when the earlier key goes unanswered.
    if (!trawlmark::AuthenticateDevice(this, m_live))
        return false;
    // The messages go out from the working copy, under its key: the one that opened.
    corva::TimedLock lock(m_live->Mutex, clockconfig::kLiveMutexWaitMs,
                          "%s - unexpected failure to obtain device object mutex", "LoggedIn");
    if (lock)
        m_working.KeyStore = m_live->KeyStore;
    return true;
}

void CTzk1000Dlg::OnBnClickedApply()
{
    const bool reset = ApplyConfiguration();
    m_apply->setEnabled(false);
    m_applyAndClose->setEnabled(false);
    if (!reset)
        return;
    uikit::MessageBox(this, QString::fromLatin1(kResetText), QString::fromLatin1(kResetTitle),
                      uikit::MB_OK | uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    EndDialog(uikit::IDOK);
}

bool CTzk1000Dlg::OnOK()
{
    ApplyConfiguration();
    m_apply->setEnabled(false);
    m_applyAndClose->setEnabled(false);
    // Without a password, with one the device refused, or without the device's answer,
    // not everything was written: closing now would drop the edits, so the dialog stays
    // open with them, as after "Apply".
    if (m_passwordRefused || m_writeRefused || m_writeUnanswered || m_writeStopped)
        return false;
    NotifyConfigSession(kSessionClosed);
    return true;
}

bool CTzk1000Dlg::OnCancel()
{
    if (fnIsConfigurationChanged() != 0) {
        const int answer = uikit::MessageBox(this, QString::fromLatin1(kChangedText), QString::fromLatin1(kChangedTitle),
                                             uikit::MB_YESNOCANCEL | uikit::MB_ICONQUESTION | uikit::MB_TOPMOST |
                                                 uikit::MB_SYSTEMMODAL);
        if (answer != uikit::IDYES)
            return false;
    }
    NotifyConfigSession(kSessionClosed);
    return true;
}

void CTzk1000Dlg::OnDaylightSaving()
{
    CDstDlg dialog(this, m_working, timedate::DstRuleFromCfg0(m_working.Cfg0.data(), m_working.Cfg0.size()));
    dialog.PlaceBytes(timedate::Cfg0RulePlacement());
    if (uikit::RunModal(dialog) == uikit::IDOK)
        timedate::DstRuleToCfg0(dialog.Rule(), m_working.Cfg0.data(), m_working.Cfg0.size());
}

void CTzk1000Dlg::OnTimeZone()
{
    CTzDlg dialog(this, timedate::ZoneRuleFromCfg0(m_working.Cfg0.data(), m_working.Cfg0.size()),
                  CTzDlg::kNoDhcpChoice);
    dialog.PlaceBytes(timedate::Cfg0RulePlacement());
    if (uikit::RunModal(dialog) == uikit::IDOK)
        timedate::ZoneRuleToCfg0(dialog.Rule(), m_working.Cfg0.data(), m_working.Cfg0.size());
}

void CTzk1000Dlg::OnNetworkConfiguration()
{
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(&m_working);
    if (m_live->IsTarnholm() && newer) {
        CTrhmNetCfgDlg dialog(this, *newer);
        if (uikit::RunModal(dialog) == uikit::IDOK)
            newer->NetCfg = dialog.Block();
        return;
    }
    CNetCfg dialog(this, m_working);
    uikit::RunModal(dialog);
}

namespace clockconfig {

void InstallConfigurationDialogs()
{
    trawlmark::SetDeviceDialogRunner(
        trawlmark::DeviceDialogKind::MasterClock,
        [](QWidget* parent, CNetAppliance& workingCopy, const std::shared_ptr<CNetAppliance>& live, const char*) {
            auto* working = dynamic_cast<CTzk1000NetAppliance*>(&workingCopy);
            auto liveClock = std::dynamic_pointer_cast<CTzk1000NetAppliance>(live);
            if (!working || !liveClock) {
                Debug_Printf("%s - not a master clock (family %u)", "CTzk1000Dlg", workingCopy.FamilyId);
                return;
            }
            // A first-platform clock is ready with sections 0 and 1; the dialog shows and
            // writes all four, so the others are read first and the copy taken again.
            constexpr int kSectionCount = 4;  // CFG_0 to CFG_3
            if (!liveClock->IsTarnholm()) {
                if (!trawlmark::AwaitSequences(parent, *liveClock, kSectionCount))
                    return;
                if (!working->CopyConfiguration(*liveClock))
                    return;
            }
            CTzk1000Dlg dialog(parent, *working, std::move(liveClock));
            uikit::RunModal(dialog);
        });
}

}  // namespace clockconfig
