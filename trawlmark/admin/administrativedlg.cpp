/*
 * Runs a panel of device functions over two objects: a live device that orders go through at once,
 * and a working copy that collects settings. A button click goes through the constructor's switch
 * to its handler; the time, password, reset and calibration handlers act through the live device,
 * while leap second, auxiliary control and OJN / UPH store their result in the working copy when
 * their window closes with OK. OnInitDialog works out the button states from both objects.
 * OpenAdministrative runs the panel, then hands the working copy's remembered password to the live
 * device unless OnSetPassword recorded a first-platform change.
 */
#include "trawlmark/admin/administrativedlg.h"

#include <array>
#include <vector>

#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/admin/auxcontroldlg.h"
#include "trawlmark/admin/clockhandsdlg.h"
#include "trawlmark/clockconfig/launcherbuttons.h"
#include "trawlmark/clockconfig/recordreads.h"
#include "trawlmark/admin/leapseconddlg.h"
#include "trawlmark/displays/kq1000testdlg.h"
#include "trawlmark/displays/uphmodedlg.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/timedate/settime.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using clockconfig::AdministrativeIds;

namespace {

// A new button needs three entries: its id and text here, a case in the constructor's switch (an
// id without one falls to default and does nothing), and a state in LayOutAdministrative.
const std::vector<clockconfig::LauncherButton> kAdminButtons = {
    {AdministrativeIds::IDC_SET_TIME, "Set Time/Date"},
    {AdministrativeIds::IDC_SET_PASSWORD, "Set Password"},
    {AdministrativeIds::IDC_REBOOT, "Reboot Device"},
    {AdministrativeIds::IDC_SET_DEFAULTS, "Set To Default Configuration"},
    {AdministrativeIds::IDC_LEAP_SECOND, "Leap Second Date"},
    {AdministrativeIds::IDC_AUX_CONTROL, "Auxiliary Control"},
    {AdministrativeIds::IDC_SCHEDULE, "Schedule of Events"},
    {AdministrativeIds::IDC_UPH_MODE, "OJN / UPH Mode"},
    {AdministrativeIds::IDC_KQ1000_TESTS, "KQ1000 Tests"},
    {AdministrativeIds::IDC_HAND_CALIBRATION, "Hand Calibration"},
};

constexpr size_t kEventSchedulesAt = 192;  // CFG_1: the device keeps event schedules


}  // namespace

// Keeps a reference to the working copy, so that object must outlive the dialog; the live device
// is shared and is held for as long as the dialog exists.
CTzk1000AdministrativeDlg::CTzk1000AdministrativeDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                     std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Administrative Functions"));
    uikit::Form form(this);
    clockconfig::AddLauncherButtons(form, kAdminButtons, [this](int id) {
        switch (id) {
        case IDC_SET_TIME: OnSetTime(); break;
        case IDC_SET_PASSWORD: OnSetPassword(); break;
        case IDC_REBOOT: OnReboot(); break;
        case IDC_SET_DEFAULTS: OnSetDefaults(); break;
        case IDC_LEAP_SECOND: OnLeapSecond(); break;
        case IDC_AUX_CONTROL: OnAuxControl(); break;
        case IDC_SCHEDULE: OnSchedule(); break;
        case IDC_UPH_MODE: OnUphMode(); break;
        case IDC_KQ1000_TESTS: OnKq1000Tests(); break;
        case IDC_HAND_CALIBRATION: OnHandCalibration(); break;
        default: break;
        }
    });
    clockconfig::AddCloseRow(this, form);
}

void CTzk1000AdministrativeDlg::OnInitDialog()
{
    clockconfig::AdminLiveFacts facts;
    // The facts are copied out in one locked read, so the layout below works without the lock. If
    // the read does not happen they keep their defaults (first platform, firmware 0.0.0, no
    // schedules), which leaves the schedule, OJN / UPH and KQ1000 buttons disabled while the
    // others still follow the working copy.
    if (!clockconfig::ReadLive(*m_live, [&] {
            facts.newerPlatform = m_live->IsTarnholm();
            facts.firmware = m_live->FirmwareVersion;
            facts.eventSchedules = m_live->Cfg1[kEventSchedulesAt] != 0;
        }))
        Debug_Printf("%s - the device's firmware could not be read", "CTzk1000AdministrativeDlg");
    // Every button here opens something of its own: all count as wired.
    clockconfig::ApplyLauncherStates(*this, clockconfig::LayOutAdministrative(m_working, facts),
                                     [](int) { return std::vector<clockconfig::SubDialog>{}; });
}

std::string CTzk1000AdministrativeDlg::WorkingName() const
{
    return m_working.DeviceName;
}

// Stays empty when the live device cannot be read; callers get no other sign of that.
std::string CTzk1000AdministrativeDlg::LiveName() const
{
    std::string name;
    clockconfig::ReadLive(*m_live, [&] { name = m_live->DeviceName; });
    return name;
}

void CTzk1000AdministrativeDlg::OnSetTime()
{
    // The buffer lives only for this call; without a password from the prompt nothing is sent.
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.text.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    // Sent through the live device, whose object hears the device's answer (a refused
    // password keeps the time dialog open).
    trawlmark::SetDeviceTime(this, m_live, password.text.data());
}

void CTzk1000AdministrativeDlg::OnSetPassword()
{
    // The live device's platform picks the path. This branch leaves m_passwordChanged false, so
    // OpenAdministrative still passes on the working copy's password, which is why the dialog is
    // given both objects.
    if (m_live->IsTarnholm()) {
        CTrhmPasswordChange dialog(this, m_live, &m_working, nullptr);
        uikit::RunModal(dialog);
        return;
    }
    // Forgets the live device's remembered password on OK, so the next request asks.
    if (trawlmark::RunFirstPlatformSetPassword(this, m_live) == uikit::IDOK)
        m_passwordChanged = true;
}

void CTzk1000AdministrativeDlg::ResetDevice(const std::string& question, const std::string& failureName,
                                            uint32_t action, const char* order)
{
    const int answer = uikit::MessageBox(this, QString::fromLatin1(question.c_str()),
                                         QString::fromLatin1(trawlmark::kResetTitle),
                                         uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    // No, Cancel and closing the box all end here; only an explicit Yes goes on.
    if (answer != uikit::IDYES)
        return;
    // Asked only after Yes, and before the reply events are reset, so backing out of the prompt
    // leaves the device's ready state as it was.
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.text.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    // The device counts as not ready until it has announced itself and sent its
    // configuration again.
    ReportUnsentRequest(this, "CTzk1000AdministrativeDlg", "The reset",
                        trawlmark::SendDeviceReset(m_live, failureName, action, order, password.text.data(),
                                                   [](CNetAppliance& d) { d.ResetReplyEvents(); }));
}

void CTzk1000AdministrativeDlg::OnReboot()
{
    const std::string name = WorkingName();
    ResetDevice(clockconfig::RebootQuestion(name), name, trawlmark::kDeviceActionRestart, trawlmark::kRebootOrder);
}

void CTzk1000AdministrativeDlg::OnSetDefaults()
{
    // The question names the device as the working copy has it, but a failed verification is
    // reported under the live device's name; the two differ when the name was edited and not yet
    // applied.
    ResetDevice(clockconfig::DefaultsQuestion(m_working.IsTarnholm(), m_working.FamilyId, WorkingName()), LiveName(),
                trawlmark::kDeviceActionFactoryDefaults, trawlmark::kDefaultsOrder);
}

void CTzk1000AdministrativeDlg::OnHandCalibration()
{
    CSetClockFaceKinetisDlg dialog(this, m_live);
    uikit::RunModal(dialog);
    // Called whatever way the window was closed, since the result of RunModal is not looked at: a
    // cancelled calibration has to be ended on the device too. The dialog must therefore still
    // exist after its modal run.
    dialog.EndCalibration();
}

void CTzk1000AdministrativeDlg::OnLeapSecond()
{
    // The dialog starts from a copy of the seven leap-second bytes; they go back into the working
    // copy only on OK, so Cancel needs no undo here.
    CTZK1000LeapSecondDateDlg dialog(this, m_working, clockconfig::LeapSecondFrom(m_working));
    if (uikit::RunModal(dialog) == uikit::IDOK)
        clockconfig::LeapSecondInto(dialog.Settings(), m_working);
}

void CTzk1000AdministrativeDlg::OnAuxControl()
{
    // Same pattern as the leap second, with the twelve auxiliary-control bytes of CFG_0.
    CAuxControlDlg dialog(this, m_working, clockconfig::AuxiliaryControlFrom(m_working));
    if (uikit::RunModal(dialog) == uikit::IDOK)
        clockconfig::AuxiliaryControlInto(dialog.Settings(), m_working);
}

void CTzk1000AdministrativeDlg::OnSchedule()
{
    // The result is ignored because nothing is copied back here; the dialog is handed both objects
    // itself.
    CScheduleEventsAdminDlg dialog(this, m_working, m_live);
    uikit::RunModal(dialog);
}

void CTzk1000AdministrativeDlg::OnUphMode()
{
    // The dialog is built inside the lambda so that it takes QvOjnUphMaster as it stands when
    // WithRecords calls it, not as it was when the button was clicked. The result is returned so
    // that WithRecords learns how the dialog ended.
    const auto run = [this] {
        CUPH_Mode dialog(this, m_working, m_working.QvOjnUphMaster);
        const int result = uikit::RunModal(dialog);
        if (result == uikit::IDOK)
            m_working.QvOjnUphMaster = dialog.Record();
        return result;
    };
    // Without a live device there is no source for the record, so the dialog works on what the
    // working copy already holds.
    if (!m_live)
        run();
    else
        clockconfig::WithRecords(this, m_working, *m_live, {CTzk1000NetAppliance::kKeyQvOjnUphMaster}, run);
}

void CTzk1000AdministrativeDlg::OnKq1000Tests()
{
    KQ1000_Test_Dlg dialog(this, m_live);
    uikit::RunModal(dialog);
}

int OpenAdministrative(const clockconfig::LaunchContext& context)
{
    CTzk1000AdministrativeDlg dialog(context.parent, context.working, context.live);
    const int result = uikit::RunModal(dialog);
    // Leaving without OK only skips the password hand-over. Settings confirmed in the windows
    // opened from the panel are already in the working copy and are not taken back here.
    if (result != uikit::IDOK)
        return result;
    // The working copy still holds the password remembered when the configuration
    // opened: after a first-platform change it would bring the old password back.
    if (dialog.FirstPlatformPasswordChanged())
        return result;
    // Taken from the working copy before the live device is locked, so the locked part does
    // nothing but store it.
    std::string password = context.working.GetPassword();
    if (!clockconfig::ReadLive(*context.live, [&] { context.live->SetPassword(password.c_str()); }))
        Debug_Printf("%s - the remembered password was not passed on", "OpenAdministrative");
    // Has to follow the ReadLive call, whose lambda reads this same string by reference; it runs
    // whether or not the hand-over succeeded.
    trawlmark::WipeText(password);
    return result;
}
