#include "trawlmark/relays/ixaconfiguration.h"

#include <chrono>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

constexpr char kCaller[] = "CIXAConfiguration";
constexpr size_t kAbortAt = 2;
constexpr size_t kResetAt = 3;
constexpr int kFinalPauseMs = 200;
constexpr unsigned kBoxFlags = uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL;

// A control character as its one-character edit shows it (none for a zero byte).
QString CharacterText(uint8_t c)
{
    return c == 0 ? QString() : QString(QChar::fromLatin1(static_cast<char>(c)));
}

}  // namespace

CIXAConfiguration::CIXAConfiguration(QWidget* parent, CTzk1000NetAppliance& working,
                                     std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("QV-IXA Configuration"));
    uikit::Form form(this);
    QValidator* latin1 = MakeLatin1Validator(this);
    form.Field(QStringLiteral("Abort character:")).Edit(IDC_ABORT, 1)->setValidator(latin1);
    form.Field(QStringLiteral("Reset character:")).Edit(IDC_RESET, 1)->setValidator(latin1);
    uikit::Form buttons = form.Row();
    buttons.Stretch();
    QPushButton* save = buttons.Button(IDC_SAVE, QStringLiteral("Save"));
    QPushButton* close = buttons.Button(uikit::IDC_CANCEL, QStringLiteral("Close"));
    // Enter ends the dialog with OK (keyPressEvent), whichever button was last focused.
    save->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &CIXAConfiguration::OnBnClickedSave);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void CIXAConfiguration::OnInitDialog()
{
    if (Download())
        return;
    uikit::MessageBox(this,
                      QStringLiteral("Unable to download the QV-IXA configuration.  Check communication and retry the "
                                     "operation."),
                      QStringLiteral("Communication Error"), kBoxFlags | uikit::MB_ICONERROR);
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

bool CIXAConfiguration::Download()
{
    if (!RequestUntilAnswered(*m_live, CTzk1000NetAppliance::kKeyRelayConfig, kDownloadTries,
                              std::chrono::milliseconds(kDownloadWaitMs), [this] { return CV_RequestIxaConfig(m_live.get()); },
                              kCaller))
        return false;
    if (!clockconfig::ReadLive(*m_live, [this] { m_working.RelayConfig = m_live->RelayConfig; }))
        Debug_Printf("%s - the device's configuration could not be read", kCaller);
    Control<QLineEdit>(IDC_ABORT)->setText(CharacterText(m_working.RelayConfig[kAbortAt]));
    Control<QLineEdit>(IDC_RESET)->setText(CharacterText(m_working.RelayConfig[kResetAt]));
    return true;
}

void CIXAConfiguration::Store()
{
    const std::pair<int, size_t> edits[] = {{IDC_ABORT, kAbortAt}, {IDC_RESET, kResetAt}};
    for (const auto& [id, at] : edits) {
        const QString text = Control<QLineEdit>(id)->text();
        if (!text.isEmpty())
            m_working.RelayConfig[at] = static_cast<uint8_t>(text.at(0).toLatin1());
    }
}

bool CIXAConfiguration::OnOK()
{
    Store();
    return true;
}

void CIXAConfiguration::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            accept();
        event->accept();
        return;
    }
    uikit::Dialog::keyPressEvent(event);
}

void CIXAConfiguration::OnBnClickedSave()
{
    Store();
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    bool verified = false;
    {
        CProgressWnd progress(this, QStringLiteral("Saving and verifying changes..."));
        progress.GoModal();
        progress.SetRange(0, kProgressEnd);
        for (int round = 1; round <= kSaveRounds && !verified; ++round)
            verified = SaveRound(password.data(), progress);
        progress.SetPos(kProgressEnd);
        uikit::UiWait(std::chrono::milliseconds(kFinalPauseMs));
        progress.Hide();
    }
    if (verified) {
        uikit::MessageBox(this, QStringLiteral("Changes saved successfully."), QStringLiteral("Success"), kBoxFlags);
        return;
    }
    uikit::MessageBox(this,
                      QStringLiteral("Unable to verify that the configuration changes were stored and saved correctly.  "
                                     "Check device communication and retry the save operation."),
                      QStringLiteral("Communication Error"), kBoxFlags | uikit::MB_ICONWARNING);
}

bool CIXAConfiguration::SaveRound(const char* password, CProgressWnd& progress)
{
    const int rc = CV_SendIxaConfig(m_live.get(), m_working.RelayConfig, password);
    if (rc != CV_SEND_OK)
        Debug_Printf("%s - request 194 not sent (%d)", kCaller, rc);
    // The device takes its time to store the characters before it is asked for them.
    for (int step = 0; step < kPauseSteps; ++step) {
        uikit::UiWait(std::chrono::milliseconds(kPauseStepMs));
        progress.SetPos(progress.GetPos() + kPauseStepMs);
    }
    // Asked again every 200 ms for at most a second.
    if (!RequestUntilAnswered(*m_live, CTzk1000NetAppliance::kKeyRelayConfig, kReadBackMs / kReadBackWaitMs,
                              std::chrono::milliseconds(kReadBackWaitMs), [this] { return CV_RequestIxaConfig(m_live.get()); },
                              kCaller, [&progress] { progress.SetPos(progress.GetPos() + kReadBackWaitMs); }))
        return false;
    bool same = false;
    if (!clockconfig::ReadLive(*m_live, [&] { same = m_live->RelayConfig == m_working.RelayConfig; }))
        Debug_Printf("%s - the device's configuration could not be read back", kCaller);
    return same;
}

int OpenIxaConfiguration(const clockconfig::LaunchContext& context)
{
    if (!context.live)
        return uikit::IDCANCEL;
    CIXAConfiguration dialog(context.parent, context.working, context.live);
    return uikit::RunModal(dialog);
}
