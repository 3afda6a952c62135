#include "trawlmark/clockconfig/tzk1000dlg.h"

#include <chrono>
#include <functional>
#include <string>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/sectionapply.h"
#include "trawlmark/shell/devicecommands.h"
#include "trawlmark/shell/netcfg.h"
#include "trawlmark/shell/passwords.h"
#include "trawlmark/shell/trhmnetcfgdlg.h"
#include "trawlmark/shell/verification.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/timedate/tzdlg.h"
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

struct LauncherSpec {
    int id;
    const char* text;
    bool available;  // its dialog exists in this program
};

}  // namespace

CTzk1000Dlg::CTzk1000Dlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    uikit::Form form(this);
    {
        uikit::Form firmware = form.Group(QStringLiteral("Firmware"), IDC_FIRMWARE_GROUP);
        uikit::Form headers = firmware.Row();
        headers.Label(QStringLiteral("Device"));
        headers.Label(QStringLiteral("Version"));
        headers.Label(QStringLiteral("Serial\nNumber"));
        uikit::Form texts = firmware.Row();
        texts.Label(QString(), IDC_DEVICE_TEXT);
        texts.Label(QString(), IDC_VERSION_TEXT);
        texts.Label(QString(), IDC_SERIAL_TEXT);
    }
    const auto addLaunchers = [this](uikit::Form group, std::initializer_list<LauncherSpec> specs) {
        for (const LauncherSpec& spec : specs) {
            QPushButton* button = group.Button(spec.id, QString::fromLatin1(spec.text));
            button->setVisible(spec.available);
        }
    };
    addLaunchers(form.Group(QStringLiteral("Local Time Settings")),
                 {{IDC_DAYLIGHT_SAVING, "Daylight Saving Time", true}, {IDC_TIME_ZONE, "Time Zone/Time Offset", true}});
    addLaunchers(form.Group(QStringLiteral("Time Reference")),
                 {{IDC_INPUT_CONTROL, "Input Control", false},
                  {IDC_SYNC_INPUT, "Sync Input", false},
                  {IDC_REFERENCE_PRIORITIES, "Reference Priorities", false},
                  {IDC_PTP, "Precision Time Protocol", false}});
    addLaunchers(form.Group(QStringLiteral("Configurable Options")),
                 {{IDC_NETWORK_CONFIGURATION, "Network Configuration", true},
                  {IDC_OUTPUT_CONTROL, "Output Control", false},
                  {IDC_COMMUNICATIONS_CONTROL, "Communications Control", false},
                  {IDC_DISPLAY_PROPERTIES, "Display Properties", false},
                  {IDC_ADMINISTRATIVE, "Administrative Functions", false},
                  {IDC_ASSIGNMENTS, "Zizar Udevuvu Assignments", false},
                  {IDC_ALPHA_CONFIGURATION, "Alpha Configuration", false},
                  {IDC_STATUS, "Status", true}});
    {
        uikit::Form relay = form.Group(QStringLiteral("Relay Control"), IDC_RELAY_GROUP);
        relay.Button(IDC_RELAY_SCHEDULE, QStringLiteral("View / Set Relay Schedule"))->hide();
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

CTzk1000Dlg::~CTzk1000Dlg() = default;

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
    const ConfigChangeMask mask =
        clockconfig::IsConfigurationChanged(m_working, *m_live, [](std::chrono::milliseconds timeout,
                                                                    const std::function<bool()>& tryTake) {
            return uikit::UiWaitFor(timeout, tryTake);
        });
    m_comparing = false;
    return mask;
}

void CTzk1000Dlg::OnTimer(int timerId)
{
    if (timerId == kTimerDevicePanel) {
        UpdateDevicePanel();
        return;
    }
    if (timerId != kTimerChangeCheck || m_comparing || m_applying)
        return;
    // Enables only: after an apply the buttons stay off until something differs again.
    if (fnIsConfigurationChanged() != 0 && !trawlmark::CheckForValidation(m_live.get())) {
        m_apply->setEnabled(true);
        m_applyAndClose->setEnabled(true);
    }
}

void CTzk1000Dlg::UpdateDevicePanel() {}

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
    const int rc = CV_SendClockFaceKinetis(&m_working, password.data(), command);
    OPENSSL_cleanse(password.data(), password.size());
    if (rc != CV_SEND_OK)
        Debug_Printf("%s - session notice %u was not sent (%d)", "NotifyConfigSession", operation, rc);
}

bool CTzk1000Dlg::ApplyConfiguration()
{
    // The timer does not compare while the messages go out: the buttons stay as they are
    // until the apply is over.
    m_applying = true;
    m_passwordRefused = false;
    const ConfigChangeMask mask = fnIsConfigurationChanged();
    clockconfig::ApplyHooks hooks;
    hooks.password = [this](char* buffer, uint16_t size) {
        m_passwordRefused = !trawlmark::GetDevicePassword(this, m_live.get(), buffer, size);
        return !m_passwordRefused;
    };
    hooks.addValidation = [this](const CTzk1000NetAppliance& expected, uint64_t bit,
                                 clockconfig::VerificationTiming t, std::string text) {
        trawlmark::AddValidation(&expected, m_live, bit, t.delay, t.interval, t.timeout, std::move(text));
    };
    hooks.pause = [](std::chrono::milliseconds duration) { uikit::UiWait(duration); };
    hooks.wait = [](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
        return uikit::UiWaitFor(timeout, tryTake);
    };
    const bool reset = clockconfig::ApplyConfiguration(mask, m_working, m_live, hooks);
    m_applying = false;
    return reset;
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
    // Without a password nothing was written: closing now would drop the edits without a
    // word, so the dialog stays open with them, as after "Apply".
    if (m_passwordRefused)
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
    if (uikit::RunModal(dialog) == uikit::IDOK)
        timedate::DstRuleToCfg0(dialog.Rule(), m_working.Cfg0.data(), m_working.Cfg0.size());
}

void CTzk1000Dlg::OnTimeZone()
{
    CTzDlg dialog(this, timedate::ZoneRuleFromCfg0(m_working.Cfg0.data(), m_working.Cfg0.size()),
                  CTzDlg::kNoDhcpChoice);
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
            CTzk1000Dlg dialog(parent, *working, std::move(liveClock));
            uikit::RunModal(dialog);
        });
}

}  // namespace clockconfig
