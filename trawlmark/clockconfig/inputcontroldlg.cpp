/*
 * Runs the launcher window for the time-reference inputs. The constructor builds the buttons
 * hidden; OnInitDialog lays them out from the working copy, asks the live device for its status
 * where the layout wants it, and then applies the button states. A click goes through a choice
 * function that yields either a refusal box or a dialog to open, and Open adds the settings that
 * particular dialogs need. The rules look at the working copy, while the receiver type and the
 * status traffic belong to the live object.
 */
#include "trawlmark/clockconfig/inputcontroldlg.h"

#include <chrono>
#include <string>
#include <vector>

#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/launcherbuttons.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using clockconfig::SubDialog;

namespace {

constexpr uint16_t kNewerStatusRequest = 221;  // its reply carries the receiver type

const std::vector<clockconfig::LauncherButton> kInputButtons = {
    {CTzk1000InputControlDlg::IDC_NTP_CLIENT, "NTP Client"},
    {CTzk1000InputControlDlg::IDC_TIME_CODE_READER, "Time Code Reader"},
    {CTzk1000InputControlDlg::IDC_GPS, "GPS/GNSS"},
    {CTzk1000InputControlDlg::IDC_NMEA_CLIENT, "NMEA Client"},
    {CTzk1000InputControlDlg::IDC_NENA_CLIENT, "NENA Client"},
    {CTzk1000InputControlDlg::IDC_DY5_REPEATER, "DY-5 Repeater"},
    {CTzk1000InputControlDlg::IDC_IXA_SETTINGS, "QV-IXA Settings"},
    {CTzk1000InputControlDlg::IDC_DY5_SERIAL_INPUT, "DY-5 Serial Input"},
    {CTzk1000InputControlDlg::IDC_ASCII_CAPTURE, "ASCII / SNMP Capture"},
};

// Every dialog the button may open on this device.
std::vector<SubDialog> DialogsOf(int id, const CTzk1000NetAppliance& working)
{
    using D = CTzk1000InputControlDlg;
    switch (id) {
    case D::IDC_NTP_CLIENT: return {working.IsTarnholm() ? SubDialog::TrhmNtpClient : SubDialog::NtpClient};
    case D::IDC_TIME_CODE_READER: return {SubDialog::TcrModule};
    // Which of the two opens is settled only at the click, by the receiver type, so both are
    // listed and the button shows only when both are wired.
    case D::IDC_GPS: return {SubDialog::GpsUbloxModule, SubDialog::GpsModule};
    case D::IDC_NMEA_CLIENT: return {SubDialog::NmeaInput};
    case D::IDC_NENA_CLIENT: return {SubDialog::NenaInput};
    case D::IDC_DY5_REPEATER: return {SubDialog::Dy5Repeater};
    case D::IDC_IXA_SETTINGS: return {SubDialog::IxaConfiguration};
    case D::IDC_DY5_SERIAL_INPUT: return {SubDialog::Dy5SerialSelect};
    case D::IDC_ASCII_CAPTURE: return {SubDialog::AsciiInput};
    default: return {};
    }
}

}  // namespace

CTzk1000InputControlDlg::CTzk1000InputControlDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                 std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Input Control"));
    uikit::Form form(this);
    clockconfig::AddLauncherButtons(form, kInputButtons, [this](int id) { OnInputButton(id); });
    clockconfig::AddCloseRow(this, form);
}

void CTzk1000InputControlDlg::OnInitDialog()
{
    // The buttons stay hidden until the last call below, so none is offered during the status
    // request, which can take 12 pauses of 250 ms, about 3 s. The request's result is not used
    // here: after a silent device the states are applied all the same.
    const clockconfig::InputControlLayout layout = clockconfig::LayOutInputControl(m_working);
    if (layout.warning)
        clockconfig::ShowBox(this, *layout.warning);
    if (layout.requestGnssStatus)
        RequestGnssStatus();
    clockconfig::ApplyLauncherStates(*this, layout.buttons, [this](int id) { return DialogsOf(id, m_working); });
}

bool CTzk1000InputControlDlg::RequestGnssStatus()
{
    const bool newer = m_live->IsTarnholm();
    const uint16_t replyId = newer ? kNewerStatusRequest : CTzk1000NetAppliance::kKeyStatus;
    // The waiter is registered before the first send, so that a quick reply is not missed. On the
    // newer platform the number of the command sent is also the key its reply is awaited under;
    // the other platform sends CV_RequestStatus and waits under kKeyStatus.
    const ReplyEvent event = ReplyEvent::Create();
    if (AddReplyWaiter(m_live->ReplyWaiters[replyId], *event.Get()) != 0)
        Debug_Printf("%s - the status reply cannot be awaited", "CTzk1000InputControlDlg");
    for (int attempt = 1; attempt <= kStatusTries; ++attempt) {
        const int rc = newer ? CV_SendCommand(m_live->Interface, m_live->Transport, m_live.get(), kNewerStatusRequest,
                                              nullptr, 0)
                             : CV_RequestStatus(m_live.get());
        // A failed send is logged and still uses up its attempt and its pause, so the loop keeps
        // its length whatever the sends return.
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - status request %d not sent (%d)", "CTzk1000InputControlDlg", attempt, rc);
        uikit::UiWait(std::chrono::milliseconds(kStatusPauseMs));
        // A reply that came during the last pause counts too: the device did answer.
        if (event.IsSet())
            return true;
    }
    // The name is copied out inside ReadLive and the box is shown after that returns, so the live
    // object is not held for as long as the operator leaves the box open.
    std::string name;
    clockconfig::ReadLive(*m_live, [&] { name = m_live->DeviceName; });
    clockconfig::ShowBox(this, clockconfig::NoStatusReplyBox(name));
    return false;
}

void CTzk1000InputControlDlg::OnInputButton(int id)
{
    // This button is handled apart because its choice also needs the receiver type, which OnGps
    // asks of the live object at each click.
    if (id == IDC_GPS) {
        OnGps();
        return;
    }
    const clockconfig::LaunchChoice choice = clockconfig::ChooseInputDialog(id, m_working);
    if (const auto* refusal = std::get_if<clockconfig::BoxContent>(&choice)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    // With the refusal handled, the choice has to hold a SubDialog; std::get throws on anything
    // else.
    Open(std::get<SubDialog>(choice));
}

void CTzk1000InputControlDlg::OnGps()
{
    const clockconfig::LaunchChoice choice = clockconfig::ChooseGnssDialog(m_working, m_live->GnssReceiverType());
    if (const auto* refusal = std::get_if<clockconfig::BoxContent>(&choice)) {
        clockconfig::ShowBox(this, *refusal);
        return;
    }
    Open(std::get<SubDialog>(choice));
}

void CTzk1000InputControlDlg::Open(SubDialog dialog)
{
    clockconfig::LaunchContext context{this, m_working, m_live};
    // Only these two dialogs are given direction 1; the others get the context's default.
    if (dialog == SubDialog::Dy5SerialSelect || dialog == SubDialog::AsciiInput)
        context.direction = 1;
    if (dialog == SubDialog::GpsModule)
        context.offsetSupported = clockconfig::GnssOffsetSupported(m_working);
    clockconfig::OpenSubDialog(dialog, context);
}

int OpenInputControl(const clockconfig::LaunchContext& context)
{
    CTzk1000InputControlDlg dialog(context.parent, context.working, context.live);
    // The dialog keeps a reference to the context's working copy; being modal and local to this
    // function, it is gone before the caller's context can be.
    return uikit::RunModal(dialog);
}
