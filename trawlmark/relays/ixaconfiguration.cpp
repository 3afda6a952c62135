#include "trawlmark/relays/ixaconfiguration.h"

#include <array>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

constexpr char kConfigurationCaller[] = "CIXAConfiguration";
constexpr size_t kAbortAt = 2;
constexpr size_t kResetAt = 3;
constexpr char kRecordName[] = "RELAY_CONFIG";
constexpr int kFinalPauseMs = 200;

// A byte a one-character field can show as its character: not zero, not a control code.
bool Showable(uint8_t c)
{
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

// Shows a control character in its one-character edit: the character, or, for one the
// field cannot show, an empty field naming the byte (a zero byte names nothing).
void ShowCharacter(QLineEdit& edit, uint8_t c)
{
    edit.setText(Showable(c) ? QString(QChar::fromLatin1(static_cast<char>(c))) : QString());
    edit.setPlaceholderText(Showable(c) || c == 0 ? QString() : QString::asprintf("0x%02X", c));
}

}  // namespace

CIXAConfiguration::CIXAConfiguration(QWidget* parent, CTzk1000NetAppliance& working,
                                     std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("QV-IXA Configuration"));
    uikit::Form form(this);
    QValidator* latin1 = MakeLatin1Validator(this);
    for (const auto& [label, id] : {std::pair{"Abort character:", IDC_ABORT}, std::pair{"Reset character:", IDC_RESET}}) {
        QLineEdit* edit = form.Field(QString::fromLatin1(label)).Edit(id, 1);
        edit->setValidator(latin1);
        edit->installEventFilter(this);
    }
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
    TellDownloadFailed();
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

bool CIXAConfiguration::RequestRecord(int* requests)
{
    const std::chrono::milliseconds wait(kDownloadWaitMs);
    return RequestUntilAnswered(*m_live, CTzk1000NetAppliance::kKeyRelayConfig,
                                TriesForLateAnswer(kDownloadTries, wait), wait,
                                [this, requests] {
                                    if (requests)
                                        ++*requests;
                                    return CV_RequestIxaConfig(m_live.get());
                                },
                                kConfigurationCaller);
}

void CIXAConfiguration::TellDownloadFailed()
{
    uikit::MessageBox(this,
                      QStringLiteral("Unable to download the QV-IXA configuration.  Check communication and retry the "
                                     "operation."),
                      QStringLiteral("Communication Error"), uikit::kTopmostModal | uikit::MB_ICONERROR);
}

bool CIXAConfiguration::Download()
{
    if (!RequestRecord())
        return false;
    if (!clockconfig::ReadLive(*m_live, [this] { m_working.RelayConfig = m_live->RelayConfig; }))
        Debug_Printf("%s - the device's configuration could not be read", kConfigurationCaller);
    m_read = m_working.RelayConfig;
    ShowCharacter(*Control<QLineEdit>(IDC_ABORT), m_working.RelayConfig[kAbortAt]);
    ShowCharacter(*Control<QLineEdit>(IDC_RESET), m_working.RelayConfig[kResetAt]);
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

std::optional<uikit::WrittenBytes> CIXAConfiguration::BytesWritten() const
{
    return uikit::WrittenBytes{{IDC_ABORT, {{kRecordName, kAbortAt, 1}}}, {IDC_RESET, {{kRecordName, kResetAt, 1}}}};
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

bool CIXAConfiguration::eventFilter(QObject* watched, QEvent* event)
{
    // A character typed into a field that holds one replaces it (the field takes one).
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (edit && !typed.isEmpty() && typed.at(0).isPrint() && !edit->hasSelectedText() && !edit->text().isEmpty())
            edit->selectAll();
    }
    return uikit::Dialog::eventFilter(watched, event);
}

CIXAConfiguration::Taken CIXAConfiguration::TakeHeldRecord()
{
    // The characters typed here; the other bytes are the device's as it holds them now,
    // not as the window read them: another person may have changed them meanwhile.
    std::optional<uint8_t> typed[2];
    const std::pair<int, size_t> edits[] = {{IDC_ABORT, kAbortAt}, {IDC_RESET, kResetAt}};
    for (size_t i = 0; i < std::size(edits); ++i) {
        const auto* edit = Control<QLineEdit>(edits[i].first);
        if (edit->isModified() && !edit->text().isEmpty())
            typed[i] = static_cast<uint8_t>(edit->text().at(0).toLatin1());
    }
    // What the device holds, not one datagram from its address: a second, different copy
    // of the record in one read, or a record other than the window read that no second
    // read confirms, is read again.
    using Record = std::array<uint8_t, CTzk1000NetAppliance::kRelayConfigSize>;
    bool notRead = false;
    const std::optional<Record> agreed = trawlmark::ReadUntilCopiesAgree<Record>(
        this, *m_live, {CTzk1000NetAppliance::kKeyRelayConfig},
        [this, &notRead](int* requests) {
            notRead = !RequestRecord(requests);
            return !notRead;
        },
        [this, &notRead]() -> std::optional<Record> {
            Record found{};
            notRead = !clockconfig::ReadLive(*m_live, [&found, this] { found = m_live->RelayConfig; });
            return notRead ? std::nullopt : std::optional<Record>(found);
        },
        [this](const Record& found) { return found == m_read; },
        [](const Record& before, const Record& found) { return before == found; });
    if (!agreed)
        return notRead ? Taken::NotRead : Taken::Stopped;
    const Record& device = *agreed;
    // A character typed here that the device changed too since the window read it: one of
    // the two is lost, so the person chooses (No keeps the device's, Cancel writes nothing).
    std::array<uint8_t, CTzk1000NetAppliance::kRelayConfigSize> yours = m_read;
    std::vector<uikit::ActedField> fields = uikit::DeclaredFields(*this);
    for (uikit::ActedField& field : fields)
        for (size_t i = 0; i < std::size(edits); ++i)
            if (field.bytes.at == edits[i].second) {
                field.acted = typed[i].has_value();
                if (typed[i])
                    yours[edits[i].second] = *typed[i];
            }
    std::vector<bool> asked;
    uikit::PersonsBytes(kRecordName, yours, m_read, fields, &asked);
    if (!trawlmark::AskAboutEach<uikit::BothChangedField>(
            this, uikit::ChangedOnBothSides(kRecordName, yours, m_read, device, asked, fields),
            [&](const uikit::BothChangedField& field) {
                for (size_t i = 0; i < std::size(edits); ++i)
                    if (field.field.at == edits[i].second)
                        typed[i].reset();
                return true;
            }))
        return Taken::Stopped;
    m_read = device;
    m_working.RelayConfig = device;
    for (size_t i = 0; i < std::size(edits); ++i) {
        if (typed[i])
            m_working.RelayConfig[edits[i].second] = *typed[i];
        else
            ShowCharacter(*Control<QLineEdit>(edits[i].first), m_working.RelayConfig[edits[i].second]);
    }
    return Taken::Taken;
}

void CIXAConfiguration::OnBnClickedSave()
{
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    switch (TakeHeldRecord()) {
    case Taken::Taken: break;
    case Taken::NotRead: TellDownloadFailed(); return;
    case Taken::Stopped: return;  // the copies never agreed, or the person chose to write nothing; the edits stay
    }
    // Watched from before the first write: a refused password is not sent again.
    trawlmark::RefusalWatch watch;
    watch.Arm(*m_live, kConfigurationCaller);
    RoundResult result = RoundResult::NotVerified;
    {
        CProgressWnd progress(this, QStringLiteral("Saving and verifying changes..."));
        progress.GoModal();
        progress.SetRange(0, kProgressEnd);
        for (int round = 1; round <= kSaveRounds && result == RoundResult::NotVerified; ++round)
            result = SaveRound(password.data(), progress, [&watch] { return watch.Refused(); });
        progress.SetPos(kProgressEnd);
        if (result != RoundResult::Refused)
            uikit::UiWait(std::chrono::milliseconds(kFinalPauseMs));
        progress.Hide();
    }
    if (result == RoundResult::Refused) {
        trawlmark::TellPasswordRefused(this, *m_live, "QV-IXA configuration");
        return;
    }
    if (result == RoundResult::Verified) {
        uikit::MessageBox(this, QStringLiteral("Changes saved successfully."), QStringLiteral("Success"), uikit::kTopmostModal);
        return;
    }
    uikit::MessageBox(this,
                      QStringLiteral("Unable to verify that the configuration changes were stored and saved correctly.  "
                                     "Check device communication and retry the save operation."),
                      QStringLiteral("Communication Error"), uikit::kTopmostModal | uikit::MB_ICONWARNING);
}

CIXAConfiguration::RoundResult CIXAConfiguration::SaveRound(const char* password, CProgressWnd& progress,
                                                            const std::function<bool()>& refused)
{
    const int rc = CV_SendIxaConfig(m_live.get(), m_working.RelayConfig, password);
    if (rc != CV_SEND_OK)
        Debug_Printf("%s - request 194 not sent (%d)", kConfigurationCaller, rc);
    // The device takes its time to store the characters before it is asked for them; its
    // refusal comes at once.
    for (int step = 0; step < kPauseSteps; ++step) {
        if (uikit::UiWaitFor(std::chrono::milliseconds(kPauseStepMs), refused))
            return RoundResult::Refused;
        progress.SetPos(progress.GetPos() + kPauseStepMs);
    }
    // Asked again every 200 ms for a second, and on while a late device may still answer:
    // the device answers in order, so once the read-back is in, any refusal of the write
    // is in too, and a write it refused is never sent again.
    const std::chrono::milliseconds wait(kReadBackWaitMs);
    if (!RequestUntilAnswered(*m_live, CTzk1000NetAppliance::kKeyRelayConfig,
                              TriesForLateAnswer(kReadBackMs / kReadBackWaitMs, wait), wait,
                              [this] { return CV_RequestIxaConfig(m_live.get()); },
                              kConfigurationCaller, [&progress] { progress.SetPos(progress.GetPos() + kReadBackWaitMs); }))
        return refused() ? RoundResult::Refused : RoundResult::NotVerified;
    bool same = false;
    if (!clockconfig::ReadLive(*m_live, [&] { same = m_live->RelayConfig == m_working.RelayConfig; }))
        Debug_Printf("%s - the device's configuration could not be read back", kConfigurationCaller);
    // A record that reads back the same after a refusal was not written: it held it before.
    if (refused())
        return RoundResult::Refused;
    return same ? RoundResult::Verified : RoundResult::NotVerified;
}

int OpenIxaConfiguration(const clockconfig::LaunchContext& context)
{
    if (!context.live)
        return uikit::IDCANCEL;
    CIXAConfiguration dialog(context.parent, context.working, context.live);
    return uikit::RunModal(dialog);
}
