/*
 * Runs the launcher window for the clock's time outputs and edits the outage setting itself. The
 * buttons are laid out from the working copy and the live device's platform; a click goes through
 * OnOutputButton, which takes one of three special paths or lets ChooseOutputDialog decide, and
 * ends in OpenSubDialog with a LaunchContext. The opened dialogs share the working copy, and
 * nothing here undoes their changes on Cancel; the outage setting waits for OnOK. Truetime
 * differs: it edits a scratch copy that is checked before anything is taken over.
 */
#include "trawlmark/clockconfig/outputcontroldlg.h"

#include <array>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/location.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/clockconfig/launcherbuttons.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using clockconfig::SubDialog;

namespace {

// A button added here also needs a case in DialogsOf, which otherwise names no dialog for it.
const std::vector<clockconfig::LauncherButton> kOutputButtons = {
    {CTzk1000OutputControlDlg::IDC_NTP_SERVER, "NTP Server"},
    {CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR, "Time Code Generator"},
    {CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR_B, "Time Code Generator B"},
    {CTzk1000OutputControlDlg::IDC_NMEA, "NMEA"},
    {CTzk1000OutputControlDlg::IDC_NENA, "NENA"},
    {CTzk1000OutputControlDlg::IDC_TRUETIME, "Truetime/Kinemetrics"},
    {CTzk1000OutputControlDlg::IDC_PPO, "Programmable Pulse Output"},
    {CTzk1000OutputControlDlg::IDC_DY5_SERIAL_OUTPUT, "DY-5 Serial Output"},
};

// The dialog the button opens on this device (nothing for the setting's own controls).
std::vector<SubDialog> DialogsOf(int id, bool liveNewer)
{
    using D = CTzk1000OutputControlDlg;
    // Keep this in step with the click handlers: the list serves to show or hide the button, while
    // the handlers pick the dialog to open on their own.
    switch (id) {
    case D::IDC_NTP_SERVER: return {liveNewer ? SubDialog::TrhmNtpServer : SubDialog::NtpServer};
    case D::IDC_TIME_CODE_GENERATOR: return {liveNewer ? SubDialog::Qgate : SubDialog::TcgModule};
    case D::IDC_TIME_CODE_GENERATOR_B: return {SubDialog::TcgModule};
    case D::IDC_NMEA: return {SubDialog::NmeaOutput};
    case D::IDC_NENA: return {SubDialog::NenaOutput};
    case D::IDC_TRUETIME: return {SubDialog::TruetimeOutput};
    case D::IDC_PPO: return {SubDialog::PpoModule};
    case D::IDC_DY5_SERIAL_OUTPUT: return {SubDialog::Dy5SerialSelect};
    default: return {};
    }
}

std::array<uint8_t, 2> OptionBytes(const CTzk1000NetAppliance& live)
{
    // Zeros result both for a first-platform device, where the cast gives null, and when the read
    // callback does not run.
    const auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(&live);
    std::array<uint8_t, 2> options{};
    if (newer)
        clockconfig::ReadLive(*newer, [&] { options = {newer->TarnholmOptions[0], newer->TarnholmOptions[1]}; });
    return options;
}

}  // namespace

// The outage setting is decoded once, here, so a later change to CFG_0 in the working copy does
// not show in this window.
CTzk1000OutputControlDlg::CTzk1000OutputControlDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                   std::shared_ptr<CTzk1000NetAppliance> live, uint32_t word0,
                                                   uint32_t word1)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_settings(clockconfig::TimeDisseminationSettings::FromWords(word0, word1))
{
    setWindowTitle(QStringLiteral("Output Control"));
    uikit::Form form(this);
    clockconfig::AddLauncherButtons(form, kOutputButtons, [this](int id) { OnOutputButton(id); });
    uikit::Form outage = form.Group(QStringLiteral("Time Dissemination During Outage"));
    outage.Check(IDC_ALLOW_DURING_OUTAGE, QStringLiteral("Allow time server (NTP/IRIG/SMPTE) during reference outages."));
    uikit::Form duration = outage.Row();
    duration.Label(QStringLiteral("Duration time server is allowed:"));
    duration.Edit(IDC_OUTAGE_DURATION);
    duration.Label(QStringLiteral("seconds   (0 = forever)"));
    clockconfig::AddCloseRow(this, form);
}

void CTzk1000OutputControlDlg::OnInitDialog()
{
    // The platform comes from the live device, as it does in the click handlers, so the dialog
    // tested for wiring is the one a click opens.
    const bool liveNewer = m_live->IsTarnholm();
    const clockconfig::OutputControlLayout layout =
        clockconfig::LayOutOutputControl(m_working, liveNewer, OptionBytes(*m_live));
    clockconfig::ApplyLauncherStates(*this, layout.buttons, [liveNewer](int id) { return DialogsOf(id, liveNewer); });
    Control<QCheckBox>(IDC_ALLOW_DURING_OUTAGE)->setChecked(m_settings.allowDuringOutage);
    Control<QLineEdit>(IDC_OUTAGE_DURATION)->setText(QString::number(m_settings.durationSeconds));
}

std::optional<uikit::WrittenBytes> CTzk1000OutputControlDlg::BytesWritten() const
{
    // Each entry gives section, first byte and byte count: {"CFG_0", 1, 4} covers bytes 1 to 4.
    return uikit::WrittenBytes{{IDC_ALLOW_DURING_OUTAGE, {{"CFG_0", 0, 1}}}, {IDC_OUTAGE_DURATION, {{"CFG_0", 1, 4}}}};
}

bool CTzk1000OutputControlDlg::OnOK()
{
    // An untouched duration is not parsed, so its text cannot block OK and the value decoded at
    // opening stays.
    m_settings.durationActed = Acted(IDC_OUTAGE_DURATION);
    if (m_settings.durationActed) {
        const auto duration =
            clockconfig::ParseOutageDuration(Control<QLineEdit>(IDC_OUTAGE_DURATION)->text().toStdString());
        // A refused duration leaves before WriteTo, so the working copy keeps its old outage
        // setting.
        if (const auto* refusal = std::get_if<clockconfig::BoxContent>(&duration)) {
            clockconfig::ShowBox(this, *refusal);
            return false;
        }
        m_settings.durationSeconds = std::get<uint32_t>(duration);
    }
    m_settings.allowDuringOutage = Control<QCheckBox>(IDC_ALLOW_DURING_OUTAGE)->isChecked();
    m_settings.allowActed = Acted(IDC_ALLOW_DURING_OUTAGE);
    // Both values and both acted flags must be filled in by now; this is the one step that carries
    // them into the working copy.
    m_settings.WriteTo(m_working);
    return true;
}

void CTzk1000OutputControlDlg::OnOutputButton(int id)
{
    // These three need checks or a context of their own; the other buttons share the path below.
    switch (id) {
    case IDC_TIME_CODE_GENERATOR: OnTimeCodeGenerator(); return;
    case IDC_TIME_CODE_GENERATOR_B: OnTimeCodeGeneratorB(); return;
    case IDC_TRUETIME: OnTruetime(); return;
    default: break;
    }
    const clockconfig::LaunchChoice choice = clockconfig::ChooseOutputDialog(id, m_working, m_live->IsTarnholm());
    // The choice holds either a box or a dialog, so the refusal must be ruled out before std::get
    // asks for the dialog.
    if (const auto* refusal = std::get_if<clockconfig::BoxContent>(&choice)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    clockconfig::LaunchContext context{this, m_working, m_live};
    if (std::get<SubDialog>(choice) == SubDialog::NmeaOutput)
        context.nmeaMode = clockconfig::NmeaOutputMode(m_working);
    Open(std::get<SubDialog>(choice), context);
}

void CTzk1000OutputControlDlg::OnTimeCodeGenerator()
{
    // Checked at each click, because a dialog opened earlier may have changed the working copy.
    if (auto refusal = clockconfig::RefuseWithoutGenerator(m_working)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    if (m_live->IsTarnholm()) {
        clockconfig::LaunchContext context{this, m_working, m_live};
        Open(SubDialog::Qgate, context);
        return;
    }
    OpenGenerator(0);
}

void CTzk1000OutputControlDlg::OnTimeCodeGeneratorB()
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    const bool given =
        trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size()));
    // Only the returned flag matters here, so the password is wiped on both outcomes, before the
    // early return. OPENSSL_cleanse is not optimised away as a plain memset could be.
    OPENSSL_cleanse(password.data(), password.size());
    if (!given)
        return;
    // Comes after the password prompt, so a person who cancels the prompt sees no refusal box.
    if (auto refusal = clockconfig::RefuseWithoutGenerator(m_working)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    OpenGenerator(1);
}

void CTzk1000OutputControlDlg::OpenGenerator(int generatorIndex)
{
    clockconfig::LaunchContext context{this, m_working, m_live};
    context.generatorIndex = generatorIndex;
    // Both generators use the first matching slot. If slot 1 holds 02 01 at bytes 16-17, its code
    // is 0x0102, whose high byte 1 is the generator type.
    const auto slot = clockconfig::FindModule(m_working.Cfg1, clockconfig::MODULE_TC_GENERATOR);
    context.moduleCode = slot ? clockconfig::ModuleCode(m_working.Cfg1, *slot) : 0;
    Open(SubDialog::TcgModule, context);
}

void CTzk1000OutputControlDlg::OnTruetime()
{
    // The dialog edits a scratch copy; only a copy-back that passes the check reaches the
    // working copy.
    std::unique_ptr<CNetAppliance> copy =
        CV_AllocateDeviceObject(m_working.FamilyId, 0, &m_working, m_working.IsTarnholm() ? 1 : 0);
    // `copy` keeps ownership, so `scratch` is valid only until this method returns. The cast gives
    // null for a failed allocation as well as for another device type.
    auto* scratch = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
    if (!scratch) {
        Debug_Printf("%s - no copy of the working copy (family %u)", "CTzk1000OutputControlDlg::OnTruetime",
                     m_working.FamilyId);
        return;
    }
    clockconfig::LaunchContext context{this, *scratch, m_live};
    if (clockconfig::OpenSubDialog(SubDialog::TruetimeOutput, context) != uikit::IDOK)
        return;
    // The check runs on the scratch copy after the dialog's OK; a refusal drops the edits with it.
    if (auto refusal = clockconfig::CheckTruetimeCopyBack(*scratch)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    clockconfig::CopyTruetimeBack(*scratch, m_working);
}

void CTzk1000OutputControlDlg::Open(SubDialog dialog, clockconfig::LaunchContext& context)
{
    // 0 selects the output side of a dialog that the input launcher shares.
    if (dialog == SubDialog::Dy5SerialSelect)
        context.direction = 0;
    // Set at each opening, so the handlers that come through here need not pass the writer
    // themselves.
    context.writeNow = m_writeNow;
    clockconfig::OpenSubDialog(dialog, context);
}

int OpenOutputControl(const clockconfig::LaunchContext& context)
{
    // The duration's bytes 1-4 straddle the two words, three in the first and one in the second,
    // so the dialog needs both.
    const auto& cfg0 = context.working.Cfg0;
    CTzk1000OutputControlDlg dialog(context.parent, context.working, context.live, corva::le32(cfg0, 0),
                                    corva::le32(cfg0, 4));
    // Must come before RunModal, since clicks inside the modal run already hand the writer on.
    dialog.SetSectionWriter(context.writeNow);
    return uikit::RunModal(dialog);
}
