#include "trawlmark/schedules/scheduleadmindlg.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

// Bit 0 of the event-schedule header's first byte: the whole schedule is enabled.
constexpr uint8_t kEnabledBit = 0x01;
constexpr size_t kWordSize = 4;  // the schedule word leads the status record

}  // namespace

CScheduleEventsAdminDlg::CScheduleEventsAdminDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                 std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Schedule of Events - Admin"));
    uikit::Form form(this);
    form.Field(QStringLiteral("Entire Schedule:")).Check(IDC_ENABLE, QStringLiteral("Enable"));
    const std::pair<int, const char*> counts[] = {
        {IDC_BRIGHTNESS, "Number of Brightness Events:"}, {IDC_COLOR, "Number of Color Events:"},
        {IDC_RELAY, "Number of Relay Events:"},           {IDC_TOTAL, "Total Events:"},
        {IDC_MAXIMUM, "Maximum Allowed:"},
    };
    for (const auto& [id, label] : counts)
        form.Field(QString::fromLatin1(label)).Edit(id)->setReadOnly(true);
    connect(form.Button(IDC_END_EVENT, QStringLiteral("End Any On-Going Event")), &QPushButton::clicked, this,
            &CScheduleEventsAdminDlg::OnEndEvent);
    form.OkCancel();
}

void CScheduleEventsAdminDlg::OnInitDialog()
{
    {
        // Asked before the window shows: the person sees that the device is being asked,
        // one step for every look that found no answer.
        CProgressWnd asking(parentWidget(), QStringLiteral("Reading the schedule status..."), true);
        asking.GoModal();
        asking.SetRange(0, schedules::kStatusRequests * schedules::kStatusLooks);
        asking.SetStep(1);
        m_statusRead = schedules::DownloadScheduleStatus(*m_live, [&asking] { asking.StepIt(); });
    }
    if (m_statusRead) {
        ShowStatus();
        return;
    }
    uikit::MessageBox(this,
                      QStringLiteral("Unable to download event schedule status from device.  State is unknown."),
                      QStringLiteral("Communication Error"),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

void CScheduleEventsAdminDlg::ShowStatus()
{
    std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize> header{};
    if (!clockconfig::ReadLive(*m_live, [&] { header = m_live->EventScheduleHeader; }))
        Debug_Printf("%s - the schedule status could not be read", "CScheduleEventsAdminDlg");
    const schedules::ScheduleStatus status = schedules::ReadScheduleStatus(header);
    Control<QCheckBox>(IDC_ENABLE)->setChecked(status.enabled);
    const std::pair<int, uint16_t> fields[] = {{IDC_MAXIMUM, status.maximum},
                                               {IDC_TOTAL, status.total},
                                               {IDC_BRIGHTNESS, status.CountOf(kEventBrightness)},
                                               {IDC_COLOR, status.CountOf(kEventColor)},
                                               {IDC_RELAY, status.CountOf(kEventRelay)}};
    for (const auto& [id, value] : fields)
        Control<QLineEdit>(id)->setText(QString::number(value));
}

void CScheduleEventsAdminDlg::OnEndEvent()
{
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.text.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    ReportUnsentRequest(this, "CScheduleEventsAdminDlg", "The end of the event",
                        CV_SendEndEvent(m_live.get(), password.text.data()));
}

bool CScheduleEventsAdminDlg::OnOK()
{
    const bool enabled = Control<QCheckBox>(IDC_ENABLE)->isChecked();
    const auto takeBox = [&] {
        if (enabled)
            m_working.EventScheduleHeader[0] |= kEnabledBit;
        else
            m_working.EventScheduleHeader[0] &= static_cast<uint8_t>(~kEnabledBit);
    };
    // Untouched, the box shows the device's own state (or none, when it could not be
    // read): the working copy takes that state and nothing is sent, even where the copy
    // never read the rest of the device's schedule word.
    if (!Acted(IDC_ENABLE)) {
        if (m_statusRead)
            takeBox();
        return true;
    }
    takeBox();
    // Once the operator has used the box, the whole 32-bit schedule word counts, not only
    // the enable bit: a working copy whose word differs from the device's in any bit is
    // written.
    bool sameWord = true;
    std::string name;
    if (!clockconfig::ReadLive(*m_live, [&] {
            sameWord = std::equal(m_live->EventScheduleHeader.begin(), m_live->EventScheduleHeader.begin() + kWordSize,
                                  m_working.EventScheduleHeader.begin());
            name = m_live->DeviceName;
        })) {
        Debug_Printf("%s - the device's schedule state could not be read, nothing sent", "CScheduleEventsAdminDlg");
        return true;
    }
    if (sameWord)
        return true;
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.text.data(), CV_PASSWORD_FIELD_SIZE))
        return true;
    // The window stays open, with the box as the person left it, when the device refused
    // the order; the verification names the refusal. What ends the wait is the device's
    // answer (the order's acknowledgement, or the answer to a status request sent behind
    // it, which comes after any refusal), never the clock alone.
    trawlmark::RefusalWatch watch;
    watch.Arm(*m_live, "CScheduleEventsAdminDlg");
    trawlmark::AddValidation(&m_working, m_live, trawlmark::VALIDATE_EVENT_SCHEDULE_CFG, kVerifyDelay, kVerifyInterval,
                             kVerifyTimeout,
                             StringPrintf("Device %s failed to accept change to event schedule management.",
                                          name.c_str()));
    const int rc = CV_SendEventScheduleState(m_live.get(), password.text.data(), enabled);
    ReportUnsentRequest(this, "CScheduleEventsAdminDlg", "The schedule state", rc);
    if (rc != CV_SEND_OK)
        return true;
    switch (watch.AwaitAnswer(*m_live, CTzk1000NetAppliance::kKeyEventScheduleHeader,
                              [this] { return CV_RequestEventSchedule(m_live.get()); }, "CScheduleEventsAdminDlg")) {
    case trawlmark::WriteAnswer::Taken:
        return true;
    case trawlmark::WriteAnswer::Refused:
        return false;
    case trawlmark::WriteAnswer::Silent:
        trawlmark::TellNoAnswer(this, *m_live, "change to event schedule management");
        return false;
    }
    return false;
}
