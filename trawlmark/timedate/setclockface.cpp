/*
 * Edits the opener's clock-face record in place while the dialog is open. Typing and focus changes
 * go through StoreField, which writes only numbers within range, and the calibrate box and the
 * motion buttons write their own bytes. Forward sends the record at once with some bytes changed
 * for that one send; OK sends nothing, but checks the three numbers, stores them and returns the
 * operator's answer to a last question. The opener must fill in the device, the settings and the
 * password before the dialog runs.
 */
#include "trawlmark/timedate/setclockface.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <openssl/crypto.h>

#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/shell/shellhelpers.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "trawlmark/timedate/settimelogic.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace {

// Hours, minutes, seconds: their record byte and the first number past their range.
struct FaceField {
    size_t byte;
    unsigned limit;
};
// The order is that of the ids in the constructor, so one index picks the edit, its byte and its
// limit: index 1 is the minutes edit, byte 5, limit 60.
constexpr FaceField kFaceFields[3] = {{kFaceHours, 24}, {kFaceMinutes, 60}, {kFaceSeconds, 60}};

inline constexpr const char kCalibrateQuestion[] =
    "This feature is only to be used if your clock hands are out of alignment.\r\n\r\nWarning: Do not use this "
    "feature to set the clock hands to display the desired UTC or local time.\r\n\r\nTo configure the clock to "
    "display desired time:\r\n1. Configure the clock on the network to obtain UTC time via the NTP server.\r\n2.  "
    "Configure the clock to display the local time by entering the appropriate time zone and daylight saving time "
    "offsets for your region.\r\n\r\nConsult the user manual for details.\r\n\r\nContinue?";

unsigned Number(const QLineEdit* edit)
{
    return trawlmark::FieldNumber(edit->text().toLatin1().toStdString());
}

}  // namespace

CSetClockFace::CSetClockFace(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Manual Clockhands Calibration"));
    uikit::Form form(this);
    uikit::Form time = form.GroupRow(QStringLiteral("Enter the time shown on the face of the clock..."), IDC_TIME_GROUP);
    const int ids[3] = {IDC_HOURS, IDC_MINUTES, IDC_SECONDS};
    for (int i = 0; i < 3; ++i) {
        m_fields[i] = time.Edit(ids[i], 2);
        // The validator keeps out anything but digits and sets no upper bound; the range is
        // checked later, in StoreField and OnOK.
        m_fields[i]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_fields[i]));
        m_fields[i]->installEventFilter(this);
        // textEdited fires for typing only, so the setText calls in OnInitDialog and eventFilter
        // do not come back through here.
        connect(m_fields[i], &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
    }
    m_timeGroup = FindControl<QGroupBox>(this, IDC_TIME_GROUP);
    uikit::Form align = form.GroupRow(QStringLiteral("Seconds hand alignment..."), IDC_ALIGN_GROUP);
    m_forward = align.Button(IDC_FORWARD, QStringLiteral("Forward"));
    m_forwardLabel = align.Label(QString(), IDC_FORWARD_LABEL);
    m_alignGroup = FindControl<QGroupBox>(this, IDC_ALIGN_GROUP);
    m_calibrate = form.Check(IDC_CALIBRATE, QStringLiteral("Check to calibrate clock hands"));
    uikit::Form motion = form.Row();
    m_sweep = motion.Button(IDC_SWEEP, QStringLiteral("Sweep"));
    m_step = motion.Button(IDC_STEP, QStringLiteral("Step"));
    for (QPushButton* b : {m_sweep, m_step}) {
        b->setCheckable(true);
        b->setEnabled(false);
        b->hide();
    }
    form.OkCancel();

    // clicked does not fire for setChecked, so OnCalibrate can untick the box without running
    // itself again.
    connect(m_calibrate, &QCheckBox::clicked, this, &CSetClockFace::OnCalibrate);
    connect(m_forward, &QPushButton::clicked, this, &CSetClockFace::OnForward);
    connect(m_sweep, &QPushButton::clicked, this, [this] { OnMotion(kFaceSweep); });
    connect(m_step, &QPushButton::clicked, this, [this] { OnMotion(kFaceStep); });
}

CSetClockFace::~CSetClockFace()
{
    // A plain memset on a buffer about to die may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(password.data(), password.size());
}

void CSetClockFace::EnableEntry(bool enable)
{
    // The calibrate box is not in the list: it has to stay usable, as it is what unlocks the rest.
    for (QWidget* w : std::initializer_list<QWidget*>{m_fields[0], m_fields[1], m_fields[2], m_forward,
                                                      m_forwardLabel, m_timeGroup, m_alignGroup})
        w->setEnabled(enable);
}

void CSetClockFace::OnInitDialog()
{
    if (!Ready())
        return;
    EnableEntry(false);
    for (QLineEdit* field : m_fields)
        field->setText(QStringLiteral("0"));
    Settings& s = *settings;
    s[kFaceCalibrating] = 0;
    // Stays 0 for a device that is not a CNtpDigClock. 0 is neither sweep nor step, so the record
    // keeps the motion the opener put there, and the Sweep button shows as checked.
    uint8_t clockMode = 0;
    if (const auto* clock = dynamic_cast<const CNtpDigClock*>(device.get())) {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        clockMode = clock->Sequence3[6];
    }
    if (clockMode == kFaceSweep || clockMode == kFaceStep)
        s[kFaceMotion] = clockMode;
    m_sweep->setChecked(clockMode != kFaceStep);
    m_step->setChecked(clockMode == kFaceStep);
}

void CSetClockFace::OnCalibrate(bool checked)
{
    if (!Ready())
        return;
    if (!checked) {
        EnableEntry(false);
        (*settings)[kFaceCalibrating] = 0;
        return;
    }
    const int answer = uikit::MessageBox(this, QString::fromLatin1(kCalibrateQuestion),
                                         QStringLiteral("Calibrate Clock Hands"),
                                         uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    // The click has already ticked the box, so any answer but Yes must untick it. The calibrating
    // byte is still 0 at this point.
    if (answer != uikit::IDYES) {
        m_calibrate->setChecked(false);
        return;
    }
    EnableEntry(true);
    (*settings)[kFaceCalibrating] = 1;
}

void CSetClockFace::StoreField(int index)
{
    // A number out of range stays as typed in its field, for OK to refuse, and never reaches
    // the record ("Forward" sends it).
    const unsigned number = Number(m_fields[index]);
    // Typing 75 into the minutes stores 7 at the first key; 75 is not below 60, so the byte stays
    // 7.
    if (number < kFaceFields[index].limit)
        (*settings)[kFaceFields[index].byte] = static_cast<uint8_t>(number);
}

void CSetClockFace::OnFieldEdited(int index)
{
    if (!Ready())
        return;
    StoreField(index);
}

bool CSetClockFace::eventFilter(QObject* watched, QEvent* event)
{
    const bool focusIn = event->type() == QEvent::FocusIn;
    if (Ready() && (focusIn || event->type() == QEvent::FocusOut)) {
        for (int i = 0; i < 3; ++i) {
            if (watched != m_fields[i])
                continue;
            StoreField(i);
            // The text is rewritten as a plain number, 07 becoming 7. This comes before selectAll
            // because setText clears the selection.
            m_fields[i]->setText(QString::number(Number(m_fields[i])));
            if (focusIn)
                m_fields[i]->selectAll();
        }
    }
    return uikit::Dialog::eventFilter(watched, event);
}

void CSetClockFace::OnForward()
{
    if (!Ready())
        return;
    Settings& s = *settings;
    // The motion and calibrating bytes are only borrowed for this send. They are put back below
    // whatever the send returned, so the record again holds the operator's choices.
    const uint8_t motion = s[kFaceMotion];
    const uint8_t calibrating = s[kFaceCalibrating];
    s[kFaceMotion] = kFaceForwardStep;
    s[kFaceForward1] = 2;
    s[kFaceForward2] = 1;
    s[kFaceCalibrating] = 0;
    ReportUnsentRequest(this, "CSetClockFace", "The forward step",
                        CV_SendClockFace(device.get(), password.data(), s));
    s[kFaceMotion] = motion;
    s[kFaceCalibrating] = calibrating;
}

void CSetClockFace::OnMotion(uint8_t motion)
{
    if (!Ready())
        return;
    (*settings)[kFaceMotion] = motion;
    // A click toggles a checkable button by itself. Setting both makes them an exclusive pair and
    // keeps the clicked one down when it was already chosen.
    m_sweep->setChecked(motion == kFaceSweep);
    m_step->setChecked(motion == kFaceStep);
}

bool CSetClockFace::OnOK()
{
    if (!Ready())
        return true;
    // Read from the edits and not from the record, which never receives a number out of range and
    // so could not show the error.
    const unsigned h = Number(m_fields[0]), m = Number(m_fields[1]), s = Number(m_fields[2]);
    if (const std::optional<std::string> error = trawlmark::ClockFaceEntryError(h, m, s)) {
        uikit::MessageBox(this, QString::fromStdString(*error), QStringLiteral("Invalid Entry"), uikit::kTopmostModal);
        for (int i = 0; i < 3; ++i) {
            // Only the first bad field gets the focus: with 12, 75 and 80 it is the minutes.
            if (Number(m_fields[i]) >= kFaceFields[i].limit) {
                m_fields[i]->setFocus(Qt::OtherFocusReason);
                m_fields[i]->selectAll();
                break;
            }
        }
        return false;
    }
    for (int i = 0; i < 3; ++i)
        StoreField(i);
    const int answer = uikit::MessageBox(this, QString::fromStdString(trawlmark::ClockFaceConfirmation(h, m, s)),
                                         QStringLiteral("Verify Hand Position"),
                                         uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    // No and Cancel both return false, but the record already holds the numbers by then.
    return answer == uikit::IDYES;
}
