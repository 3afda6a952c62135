#include "trawlmark/schedules/scheduleadmindlg.h"

#include <array>
#include <chrono>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/shell/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/shell/verification.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

// The event-schedule header: a 32-bit word (bit 0: the whole schedule enabled), then the
// maximum, the total and the brightness, colour and relay counts, 16 bits each,
// least significant byte first.
constexpr uint8_t kEnabledBit = 0x01;
constexpr size_t kMaximumAt = 4;
constexpr size_t kTotalAt = 6;
constexpr size_t kBrightnessAt = 8;
constexpr size_t kColorAt = 10;
constexpr size_t kRelayAt = 12;


}  // namespace

CScheduleEventsAdminDlg::CScheduleEventsAdminDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                 std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Schedule of Events - Admin"));
    uikit::Form form(this);
    QCheckBox* enable = form.Field(QStringLiteral("Entire Schedule:")).Check(IDC_ENABLE, QStringLiteral("Enable"));
    connect(enable, &QCheckBox::clicked, this, [this] { m_boxChanged = true; });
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
    m_statusRead = DownloadStatus();
    if (m_statusRead) {
        ShowStatus();
        return;
    }
    uikit::MessageBox(this,
                      QStringLiteral("Unable to download event schedule status from device.  State is unknown."),
                      QStringLiteral("Communication Error"),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

bool CScheduleEventsAdminDlg::DownloadStatus()
{
    ReplyEvent event = ReplyEvent::Create();
    if (AddReplyWaiter(m_live->ReplyWaiters[CTzk1000NetAppliance::kKeyEventScheduleHeader], *event.Get()) != 0)
        Debug_Printf("%s - the schedule status cannot be awaited", "CScheduleEventsAdminDlg");
    bool answered = false;
    for (int attempt = 1; attempt <= kTries && !answered; ++attempt) {
        const int rc = CV_RequestEventSchedule(m_live.get());
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - status request %d not sent (%d)", "CScheduleEventsAdminDlg", attempt, rc);
        for (int look = 0; look < kLooks && !answered; ++look) {
            if (look > 0)
                uikit::UiWait(std::chrono::milliseconds(kLookSpacingMs));
            answered = event.IsSet();
        }
    }
    event.Close();
    return answered;
}

void CScheduleEventsAdminDlg::ShowStatus()
{
    std::array<uint8_t, CTzk1000NetAppliance::kEventScheduleHeaderSize> header{};
    if (!clockconfig::ReadLive(*m_live, [&] { header = m_live->EventScheduleHeader; }))
        Debug_Printf("%s - the schedule status could not be read", "CScheduleEventsAdminDlg");
    Control<QCheckBox>(IDC_ENABLE)->setChecked((header[0] & kEnabledBit) != 0);
    const std::pair<int, size_t> fields[] = {{IDC_MAXIMUM, kMaximumAt},
                                             {IDC_TOTAL, kTotalAt},
                                             {IDC_BRIGHTNESS, kBrightnessAt},
                                             {IDC_COLOR, kColorAt},
                                             {IDC_RELAY, kRelayAt}};
    for (const auto& [id, at] : fields)
        Control<QLineEdit>(id)->setText(QString::number(corva::le16(header, at)));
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
    if (!m_statusRead && !m_boxChanged)
        return true;
    const bool enabled = Control<QCheckBox>(IDC_ENABLE)->isChecked();
    if (enabled)
        m_working.EventScheduleHeader[0] |= kEnabledBit;
    else
        m_working.EventScheduleHeader[0] &= static_cast<uint8_t>(~kEnabledBit);
    bool liveEnabled = false;
    std::string name;
    if (!clockconfig::ReadLive(*m_live, [&] {
            liveEnabled = (m_live->EventScheduleHeader[0] & kEnabledBit) != 0;
            name = m_live->DeviceName;
        })) {
        Debug_Printf("%s - the device's schedule state could not be read, nothing sent", "CScheduleEventsAdminDlg");
        return true;
    }
    if (liveEnabled == enabled)
        return true;
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.text.data(), CV_PASSWORD_FIELD_SIZE))
        return true;
    trawlmark::AddValidation(&m_working, m_live, trawlmark::VALIDATE_EVENT_SCHEDULE_CFG, kVerifyDelay, kVerifyInterval,
                             kVerifyTimeout,
                             StringPrintf("Device %s failed to accept change to event schedule management.",
                                          name.c_str()));
    ReportUnsentRequest(this, "CScheduleEventsAdminDlg", "The schedule state",
                        CV_SendEventScheduleState(m_live.get(), password.text.data(), enabled));
    return true;
}
