/*
 * Lets the operator put six digits, colons and a decimal point on one clock or on those a
 * broadcast reaches, and turn that control on or off in the clock. The display buttons build a
 * record and pass it to Send at once; the two groups differ only in transport. OnSwitch copies the
 * live clock under its mutex, changes one byte, writes sequence 3 and, once the clock has taken
 * it, brings the working copy and the button text into line.
 */
#include "trawlmark/displays/userdisplaydigitcontrol.h"

#include <chrono>
#include <mutex>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/platform/mutex.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace {

constexpr const char* kDigitControlCaller = "CUserDisplayDigitControl";
// The longest OnSwitch waits for the live clock's mutex before it logs the failure and gives up.
constexpr std::chrono::milliseconds kLiveMutexWait{250};
constexpr char kEnableText[] = "Enable User Control of Display Digits";
constexpr char kDisableText[] = "Disable User Control of Display Digits";

}  // namespace

// The working copy is held by reference and the password by pointer, so both must outlive the
// dialog.
CUserDisplayDigitControl::CUserDisplayDigitControl(QWidget* parent, CNtpDigClock& working,
                                                   std::shared_ptr<CNtpDigClock> live, const char* password)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live)), m_password(password)
{
    setWindowTitle(QStringLiteral("User Control of Digits on Display"));
    uikit::Form form(this);
    {
        uikit::Form row = form.Row();
        // The separators follow the second and fourth box, so the row reads like 12:34:56, with
        // the boxes at ids 1208 to 1213.
        for (int i = 0; i < 6; ++i) {
            m_digits[i] = row.Edit(IDC_DIGIT_1 + i, 2);
            m_digits[i]->setMaximumWidth(32);
            if (i == 1)
                row.Label(QStringLiteral(":"), 1216);
            if (i == 3)
                row.Label(QStringLiteral(":"), 1217);
        }
        row.Label(QStringLiteral("*"), 1218);
    }
    m_colons = form.Check(IDC_COLONS, QStringLiteral("Turn Colons On"));
    m_point = form.Check(IDC_DECIMAL_POINT, QStringLiteral("Turn decimal point on"));
    {
        uikit::Form unicast = form.GroupRow(QStringLiteral("Send to this clock only (unicast)"));
        connect(unicast.Button(IDC_UNICAST_DIGITS, QStringLiteral("Display Digits Below")), &QPushButton::clicked,
                this, [this] { OnDisplayDigits(kUnicast); });
        connect(unicast.Button(IDC_UNICAST_NORMAL, QStringLiteral("Normal Display")), &QPushButton::clicked, this,
                [this] { OnNormalDisplay(kUnicast); });
        uikit::Form broadcast = form.GroupRow(QStringLiteral("Broadcast to all clocks (broadcast)"));
        connect(broadcast.Button(IDC_BROADCAST_DIGITS, QStringLiteral("Display Digits Below")),
                &QPushButton::clicked, this, [this] { OnDisplayDigits(kBroadcast); });
        connect(broadcast.Button(IDC_BROADCAST_NORMAL, QStringLiteral("Normal Display")), &QPushButton::clicked,
                this, [this] { OnNormalDisplay(kBroadcast); });
    }
    m_switch = form.Button(IDC_SWITCH, QString::fromLatin1(kEnableText));
    connect(m_switch, &QPushButton::clicked, this, &CUserDisplayDigitControl::OnSwitch);
    uikit::Form buttons = form.Row();
    buttons.Stretch();
    QPushButton* ok = buttons.Button(uikit::IDC_OK, QStringLiteral("OK"));
    // OK just closes the dialog: the buttons above act when they are clicked.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CUserDisplayDigitControl::~CUserDisplayDigitControl() = default;

void CUserDisplayDigitControl::OnInitDialog()
{
    ShowSwitchText();
}

// Any byte other than 1 counts as off: 0 and 2 both give the Enable text, and OnSwitch then writes
// 1.
void CUserDisplayDigitControl::ShowSwitchText()
{
    m_switch->setText(QString::fromLatin1(m_working.Sequence3[displays::kCfg3UserDigits] == 1 ? kDisableText
                                                                                               : kEnableText));
}

void CUserDisplayDigitControl::Send(const displays::DisplayDigitRecord& record, CV_Transport transport)
{
    ReportUnsentRequest(this, kDigitControlCaller, "The display digits", CV_SendDisplayDigits(&m_working, transport, record));
}

void CUserDisplayDigitControl::OnDisplayDigits(CV_Transport transport)
{
    std::array<std::string, 6> boxes;
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = m_digits[i]->text().toLatin1().toStdString();
    const displays::DigitReading reading = displays::ReadDigits(boxes, m_colons->isChecked(), m_point->isChecked());
    // Every invalid box is named before the return, so the operator can correct them all in one
    // go.
    for (int box : reading.invalidBoxes)
        uikit::MessageBox(this, QStringLiteral("Invalid digit #%1").arg(box), QString(),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    if (!reading.invalidBoxes.empty())
        return;
    Send(reading.record, transport);
}

// The boxes are not read here, so an invalid digit does not stop the return to normal display.
void CUserDisplayDigitControl::OnNormalDisplay(CV_Transport transport)
{
    Send(displays::NormalDisplayRecord(), transport);
}

void CUserDisplayDigitControl::OnSwitch()
{
    const uint8_t wanted = m_working.Sequence3[displays::kCfg3UserDigits] == 1 ? 0 : 1;
    // The clock's sequence 3 as it holds it, with the switch alone changed: the clock
    // dialog's other edits go out with its own Apply.
    CNtpDigClock write(m_live->FamilyId);
    {
        std::unique_lock<corva::RecursiveTimedMutex> lock(m_live->Mutex, std::defer_lock);
        if (!uikit::UiLockWithin(lock, kLiveMutexWait)) {
            // Nothing was sent: the button still shows the switch as the clock has it.
            corva::LogLockFailure("%s - error obtaining device object mutex", kDigitControlCaller);
            return;
        }
        // The lock ends with this block, so this method does not hold it during the sends below.
        write.CopyConfiguration(*m_live);
    }
    // Must follow the copy, which would put the live clock's value back over it.
    write.Sequence3[displays::kCfg3UserDigits] = wanted;
    // Going from 1 to 0 sends the normal display first, before the outcome of the write is known.
    if (wanted == 0)
        Send(displays::NormalDisplayRecord(), kUnicast);
    const displays::NtpApplyHooks hooks = displays::DialogApplyHooks(this, m_live, m_password);
    if (displays::WriteSequence3(write, *m_live, hooks) != trawlmark::WriteAnswer::Taken)
        return;
    // Just this byte is copied back, so the clock dialog's other unsaved edits stay in the working
    // copy.
    m_working.Sequence3[displays::kCfg3UserDigits] = wanted;
    ShowSwitchText();
}
