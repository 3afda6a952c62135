/*
 * Asks for a UTC time and date in one of two dialogs and sends them to a device. SetDeviceTime
 * chooses the dialog: CSetTimeTc for servers that UsesTimeCodeDialog accepts, CSetTime for other
 * devices. On OK a dialog fills its time record and then calls its send callback, whose result
 * becomes the result of OK. The callbacks work through one TimeSender per dialog, which waits for
 * the device's answer and asks for the password again after a refusal. For a time-code server the
 * callback first merges and sends the reference mode, and sends the time only after that.
 */
#include "trawlmark/timedate/settime.h"

#include <optional>

#include <QCheckBox>
#include <QEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using trawlmark::TcField;

namespace {

// The constructor and OnOK both use these masks, so an entry is checked for completeness against
// the same pattern the control shows.
constexpr char kTimeMask[] = "hh : mm : ss";
constexpr char kDateMask[] = "MM / DD / YYYY";

std::string Text(const QLineEdit* edit)
{
    return edit->text().toLatin1().toStdString();
}

// Digits only, at most `length` of them.
QLineEdit* NumberField(QLineEdit* edit, int length)
{
    // The length also bounds the number: two digits give at most 99 and four at most 9999, so the
    // casts to uint8_t and uint16_t in CSetTimeTc::OnOK lose nothing. The pattern accepts an empty
    // text, which lets a field be cleared while typing.
    edit->setMaxLength(length);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

}  // namespace

// ---- CSetTime ----

CSetTime::CSetTime(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Set Time and Date"));
    uikit::Form form(this);
    m_pcClock = form.Radio(IDC_PC_CLOCK, QStringLiteral("UTC Time and Date from the PC clock"));
    m_custom = form.Radio(IDC_CUSTOM, QStringLiteral("Custom"));
    {
        uikit::Form row = form.Row();
        m_time = row.Add(new shellctl::CDaysTimeEdit(this), IDC_TIME);
        m_date = row.Add(new shellctl::CDaysTimeEdit(this), IDC_DATE);
    }
    m_time->SetMask(kTimeMask);
    m_date->SetMask(kDateMask);
    form.Label(QStringLiteral("Both time and date are required and willl be treated as UTC-referenced."));
    form.Label(QStringLiteral("The new time and date are applied the moment \"Set Now\" is clicked."))
        ->setTextFormat(Qt::PlainText);
    form.OkCancel(QStringLiteral("&Set Now"), QStringLiteral("&Cancel"));
    connect(m_pcClock, &QRadioButton::clicked, this, [this] { EnableEdits(false); });
    connect(m_custom, &QRadioButton::clicked, this, [this] { EnableEdits(true); });
}

void CSetTime::OnInitDialog()
{
    m_time->setText(QString::fromStdString(m_time->FormatText(nullptr)));
    m_date->setText(QString::fromStdString(m_date->FormatText(nullptr)));
    // setChecked does not fire clicked, so the edits have to be disabled by hand on the next line.
    m_pcClock->setChecked(true);
    EnableEdits(false);
}

void CSetTime::EnableEdits(bool enable)
{
    m_time->setEnabled(enable);
    m_date->setEnabled(enable);
}

bool CSetTime::OnOK()
{
    if (!m_custom->isChecked()) {
        // The clock is read at the press, not when the window opened, so time spent in the dialog
        // does not make the value old.
        time = trawlmark::TimeRecordFromUtc(std::chrono::system_clock::now());
        // Without a callback the dialog only fills the record and accepts. With one, its result
        // decides, so the record must be complete before this call.
        return !send || send();
    }
    // A field never typed in would otherwise go out as its lowest value (year 1).
    const shellctl::DaysTimeMask timeMask(kTimeMask), dateMask(kDateMask);
    // One incomplete control is enough to stop, and the time record has not been touched yet.
    if (!timeMask.IsComplete(Text(m_time)) || !dateMask.IsComplete(Text(m_date))) {
        uikit::MessageBox(this, QString::fromLatin1(trawlmark::kTimeAndDateRequired), windowTitle(),
                          uikit::MB_OK | uikit::MB_ICONWARNING);
        return false;
    }
    // Each control supplies only its own half: the date parts of t and the time parts of d are not
    // used.
    const shellctl::DaysTimeValue t = m_time->GetValue();
    const shellctl::DaysTimeValue d = m_date->GetValue();
    time = CV_TimeRecord{};
    time.year = static_cast<uint16_t>(d.year);
    time.month = static_cast<uint8_t>(d.month);
    time.day = static_cast<uint8_t>(d.day);
    time.hour = static_cast<uint8_t>(t.hour);
    time.minute = static_cast<uint8_t>(t.minute);
    time.second = static_cast<uint8_t>(t.second);
    time.milliseconds = 0;
    return !send || send();
}

// ---- CSetTimeTc ----

CSetTimeTc::CSetTimeTc(QWidget* parent, uint8_t referenceMode) : uikit::Dialog(parent), mode(referenceMode)
{
    setWindowTitle(QStringLiteral("Set Time / Date"));
    uikit::Form form(this);
    m_pcClock = form.Radio(IDC_PC_CLOCK, QStringLiteral("Use PC clock"));
    m_custom = form.Radio(IDC_CUSTOM, QStringLiteral("Custom"));
    uikit::Form row = form.Row();
    // The fields sit inside their background edits.
    m_timeBackground = row.Add(new QLineEdit(this), IDC_TIME_BACKGROUND);
    m_dateBackground = row.Add(new shellctl::CSpecialEdit(this), IDC_DATE_BACKGROUND);
    m_spin = row.Add(new QSpinBox(this), IDC_SPIN);
    // Without a focus policy the spin takes no focus from a click on its arrows, so the field
    // being stepped keeps it.
    m_spin->setFocusPolicy(Qt::NoFocus);
    m_spin->setFixedWidth(m_spin->sizeHint().height());
    for (QLineEdit* background : {m_timeBackground, static_cast<QLineEdit*>(m_dateBackground)}) {
        background->setReadOnly(true);
        background->installEventFilter(this);
        auto* inside = new QHBoxLayout(background);
        inside->setContentsMargins(2, 1, 2, 1);
    }
    // Relies on the loop above having given the background a QHBoxLayout, as layout() is cast to
    // that type unchecked. Adding the field makes it a child of the background edit, so it is
    // disabled along with it. The result is the widget passed in, which is why the casts back to
    // CSpecialEdit below are valid.
    auto place = [this](QLineEdit* background, QLineEdit* field, int id, int length) {
        uikit::SetControlId(field, id);
        static_cast<QHBoxLayout*>(background->layout())->addWidget(NumberField(field, length));
        field->installEventFilter(this);
        return field;
    };
    m_hours = place(m_timeBackground, new QLineEdit(this), IDC_HOURS, 2);
    m_minutes = place(m_timeBackground, new QLineEdit(this), IDC_MINUTES, 2);
    m_seconds = place(m_timeBackground, new QLineEdit(this), IDC_SECONDS, 2);
    m_month = static_cast<shellctl::CSpecialEdit*>(place(m_dateBackground, new shellctl::CSpecialEdit(this), IDC_MONTH, 2));
    m_day = static_cast<shellctl::CSpecialEdit*>(place(m_dateBackground, new shellctl::CSpecialEdit(this), IDC_DAY, 2));
    m_year = static_cast<shellctl::CSpecialEdit*>(place(m_dateBackground, new shellctl::CSpecialEdit(this), IDC_YEAR, 4));
    m_ignoreDate = form.Check(IDC_IGNORE_DATE, QStringLiteral("Ignore Date From Reference "));
    m_ignoreYear = form.Check(IDC_IGNORE_YEAR, QStringLiteral("Ignore Year From Reference  "));
    form.Label(QStringLiteral("Note: the time/date you are providing will be treated as UTC-referenced."));
    form.OkCancel(QStringLiteral("&Set Now"), QStringLiteral("&Cancel"));

    connect(m_pcClock, &QRadioButton::clicked, this, [this] { EnableFields(false); });
    connect(m_custom, &QRadioButton::clicked, this, &CSetTimeTc::OnCustom);
    connect(m_ignoreDate, &QCheckBox::clicked, this, &CSetTimeTc::OnIgnoreDate);
    connect(m_ignoreYear, &QCheckBox::clicked, this, &CSetTimeTc::OnIgnoreYear);
    // Only typing fires textEdited. Text set by the program goes through SetField and is not
    // tested by TypingRefusal.
    for (TcField f : {TcField::Hours, TcField::Minutes, TcField::Seconds, TcField::Month, TcField::Day, TcField::Year})
        connect(Field(f), &QLineEdit::textEdited, this, [this, f] { OnFieldEdited(f); });
    // valueChanged fires for changes made in code too, so code that sets the spin's range or value
    // must hold a QSignalBlocker, or OnSpin writes into the current field.
    connect(m_spin, &QSpinBox::valueChanged, this, &CSetTimeTc::OnSpin);
}

QLineEdit* CSetTimeTc::Field(TcField field) const
{
    switch (field) {
    case TcField::Hours:
        return m_hours;
    case TcField::Minutes:
        return m_minutes;
    case TcField::Seconds:
        return m_seconds;
    case TcField::Month:
        return m_month;
    case TcField::Day:
        return m_day;
    case TcField::Year:
        return m_year;
    }
    // Reached only for a value outside the named ones, so callers can use the result without a
    // null test.
    return m_hours;
}

void CSetTimeTc::OnInitDialog()
{
    m_timeBackground->setText(QStringLiteral("     :      :"));
    m_dateBackground->setText(QStringLiteral("     /     /"));
    m_pcClock->setChecked(true);
    // SetField also records the text as accepted, so a refused first key has something to go back
    // to.
    SetField(TcField::Hours, QStringLiteral("00"));
    SetField(TcField::Minutes, QStringLiteral("00"));
    SetField(TcField::Seconds, QStringLiteral("00"));
    SetField(TcField::Month, QStringLiteral("01"));
    SetField(TcField::Day, QStringLiteral("01"));
    SetField(TcField::Year, QStringLiteral("1992"));
    EnableFields(false);
    m_ignoreDate->setChecked(mode == trawlmark::kIgnoreDateFromReference);
    m_ignoreYear->setChecked(mode == trawlmark::kIgnoreYearFromReference);
    // A new range can move the spin's value, from 0 to 1 when the range starts at 1, and OnSpin
    // would then write that into the current field.
    const QSignalBlocker block(m_spin);
    const trawlmark::TcFieldRange range = trawlmark::SpinRange(m_current);
    m_spin->setRange(range.low, range.high);
}

void CSetTimeTc::EnableFields(bool enable)
{
    // The two Ignore boxes are left out, so the mode can be chosen with the PC clock as well.
    for (QWidget* w : std::initializer_list<QWidget*>{m_hours, m_minutes, m_seconds, m_month, m_day, m_year,
                                                      m_timeBackground, m_dateBackground, m_spin})
        w->setEnabled(enable);
}

void CSetTimeTc::OnCustom()
{
    // Runs for a click on Custom and again whenever the mode changes while Custom is chosen,
    // because the highlight of the date fields depends on the mode.
    EnableFields(false);
    const trawlmark::DateFieldHighlight blue = trawlmark::HighlightForMode(mode);
    const auto colour = [](shellctl::CSpecialEdit* edit, bool highlight) {
        if (highlight)
            edit->SetHighlightColors();
        else
            edit->SetNormalColors();
    };
    colour(m_month, blue.month);
    colour(m_day, blue.day);
    colour(m_year, blue.year);
    colour(m_dateBackground, blue.background);
    EnableFields(true);
}

void CSetTimeTc::OnIgnoreDate(bool checked)
{
    // At most one box may be ticked, since a single mode value stands for both. setChecked does
    // not fire clicked, so the other handler does not run and overwrite the mode.
    m_ignoreYear->setChecked(false);
    mode = checked ? trawlmark::kIgnoreDateFromReference : trawlmark::kTakeDateFromReference;
    // With the PC clock chosen the call is skipped, as OnCustom ends by enabling the fields.
    if (m_custom->isChecked())
        OnCustom();
}

void CSetTimeTc::OnIgnoreYear(bool checked)
{
    // Mirrors OnIgnoreDate: with Ignore Date ticked, ticking this box clears that one and the mode
    // becomes kIgnoreYearFromReference.
    m_ignoreDate->setChecked(false);
    mode = checked ? trawlmark::kIgnoreYearFromReference : trawlmark::kTakeDateFromReference;
    if (m_custom->isChecked())
        OnCustom();
}

void CSetTimeTc::OnFieldEdited(TcField field)
{
    QLineEdit* edit = Field(field);
    QString& accepted = m_accepted[static_cast<size_t>(field)];
    if (const std::optional<std::string> refusal = trawlmark::TypingRefusal(field, Text(edit))) {
        // Refused, not replaced by another value: the text before the key comes back.
        const int caret = std::max(edit->cursorPosition() - 1, 0);
        // setText moves the caret to the end, so its place is worked out beforehand. If 2 was
        // accepted and 29 is refused, the caret goes from 2 to 1, just after the restored 2. The
        // min keeps it inside an accepted text that is shorter.
        edit->setText(accepted);
        edit->setCursorPosition(std::min(caret, static_cast<int>(accepted.size())));
        // The old text is back before the box opens, so the refused one is not on show while the
        // message waits.
        uikit::MessageBox(this, QString::fromStdString(*refusal), QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                          uikit::MB_OK | uikit::MB_ICONWARNING);
        return;
    }
    // A text accepted here may still be unfinished; OnOK tests each field again with RangeError.
    accepted = edit->text();
}

void CSetTimeTc::SetField(TcField field, const QString& text)
{
    // Text and accepted copy must change together. With setText alone, the next refused key would
    // bring back an older text.
    Field(field)->setText(text);
    m_accepted[static_cast<size_t>(field)] = text;
}

void CSetTimeTc::OnSpin(int position)
{
    // Pads to two digits and cuts nothing: 7 becomes 07 and 1992 stays 1992.
    SetField(m_current, QString::asprintf("%02u", static_cast<unsigned>(position)));
}

bool CSetTimeTc::eventFilter(QObject* watched, QEvent* event)
{
    // The background only shows the separators, so a press on it goes to the current field.
    // Returning true keeps the event from the read-only edit.
    if (event->type() == QEvent::MouseButtonPress && (watched == m_timeBackground || watched == m_dateBackground)) {
        Field(m_current)->setFocus();
        return true;
    }
    for (TcField f : {TcField::Hours, TcField::Minutes, TcField::Seconds, TcField::Month, TcField::Day, TcField::Year}) {
        if (watched != Field(f))
            continue;
        if (event->type() == QEvent::FocusIn) {
            // The field becomes the spin's buddy: the spin takes its range and its number.
            m_current = f;
            // Without the blocker, moving from the year at 1992 to a month range ending at 12
            // would clamp the spin to 12, and OnSpin would write 12 into the month just entered.
            const QSignalBlocker block(m_spin);
            const trawlmark::TcFieldRange range = trawlmark::SpinRange(f);
            // The range has to come before the value, because setValue clamps to the range in
            // force: 1992 set under an upper limit of 59 would become 59.
            m_spin->setRange(range.low, range.high);
            m_spin->setValue(static_cast<int>(trawlmark::FieldNumber(Text(Field(f)))));
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A full field takes no more characters: a click selects it, as Tab does, so
            // what is typed next replaces it (once the click has placed the caret).
            QTimer::singleShot(0, Field(f), [edit = Field(f)] {
                // A part the person selected by dragging is kept.
                if (!edit->hasSelectedText())
                    edit->selectAll();
            });
        }
        break;
    }
    return uikit::Dialog::eventFilter(watched, event);
}

void CSetTimeTc::ShowDevicesMode(uint8_t deviceMode)
{
    // SetDeviceTime calls this when the merge settled on another mode than the dialog's. The mode,
    // the boxes and the colours all follow the device's value, so the next press starts from what
    // is shown.
    mode = deviceMode;
    {
        const uikit::FillingControls filling(this);
        m_ignoreDate->setChecked(mode == trawlmark::kIgnoreDateFromReference);
        m_ignoreYear->setChecked(mode == trawlmark::kIgnoreYearFromReference);
    }
    uikit::ForgetActs(m_ignoreDate);
    uikit::ForgetActs(m_ignoreYear);
    if (m_custom->isChecked())
        OnCustom();
}

std::optional<uikit::WrittenBytes> CSetTimeTc::BytesWritten() const
{
    uikit::WrittenBytes map;
    // Both boxes set the one mode byte, so their ids are declared together against the same entry.
    // It has to name the byte SetDeviceTime writes into Sequence2, since these declarations steer
    // the merge there.
    uikit::SameBytes(map, {IDC_IGNORE_DATE, IDC_IGNORE_YEAR},
                     {{"SEQ_" + std::to_string(trawlmark::kReferenceIgnoreSequence), trawlmark::kReferenceIgnoreByte, 1}});
    return map;
}

bool CSetTimeTc::OnOK()
{
    if (m_custom->isChecked()) {
        for (TcField f :
             {TcField::Hours, TcField::Minutes, TcField::Seconds, TcField::Month, TcField::Day, TcField::Year}) {
            // Stops at the first bad field and puts the person in it. The time record is filled
            // only after all six have passed.
            if (const std::optional<std::string> error = trawlmark::RangeError(f, Text(Field(f)))) {
                uikit::MessageBox(this, QString::fromStdString(*error), QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                                  uikit::MB_OK | uikit::MB_ICONWARNING);
                Field(f)->setFocus(Qt::OtherFocusReason);
                Field(f)->selectAll();
                return false;
            }
        }
        time = CV_TimeRecord{};
        time.hour = static_cast<uint8_t>(trawlmark::FieldNumber(Text(m_hours)));
        time.minute = static_cast<uint8_t>(trawlmark::FieldNumber(Text(m_minutes)));
        time.second = static_cast<uint8_t>(trawlmark::FieldNumber(Text(m_seconds)));
        time.month = static_cast<uint8_t>(trawlmark::FieldNumber(Text(m_month)));
        time.day = static_cast<uint8_t>(trawlmark::FieldNumber(Text(m_day)));
        time.year = static_cast<uint16_t>(trawlmark::FieldNumber(Text(m_year)));
        time.milliseconds = 0;
    } else if (m_pcClock->isChecked()) {
        time = trawlmark::TimeRecordFromUtc(std::chrono::system_clock::now());
    } else {
        // OnInitDialog checks the PC clock button, so this branch is for a dialog with neither
        // button checked.
        mode = trawlmark::kTakeDateFromReference;
        m_ignoreDate->setChecked(false);
    }
    // The callback reads the dialog's time and mode members, so both must be final by now.
    return !send || send();
}

// ---- SetDeviceTime ----

namespace trawlmark {

namespace {

constexpr const char* kSetTimeCaller = "SetDeviceTime";

// What one press of "Set Now" sends with the password in the field. False when the device
// refused the password: nothing was sent after the refused request, the person was told,
// and the password is forgotten so that the next press asks for it again.
class TimeSender {
public:
    TimeSender(QWidget* dialog, std::shared_ptr<CNetAppliance> device, char* password)
        : dialog_(dialog), device_(std::move(device)), password_(password)
    {
    }

    // Sends one request through `send` (the sender's result) and waits for the device's
    // answer: the reply `reply` when given, its acknowledgement, or else its answer to a
    // discovery sent behind it (RefusalWatch::AwaitAnnouncement), never a fixed time.
    // False when it refused the password or answered nothing (the person was told).
    bool Send(const char* what, std::optional<uint16_t> reply, const std::function<int(const char* password)>& send)
    {
        // The first press uses the password handed in; only a refusal leads to this question. If
        // it is cancelled, refused_ stays true and the next press asks again.
        if (refused_ && !GetDevicePassword(dialog_, device_.get(), password_, CV_PASSWORD_FIELD_SIZE))
            return false;
        refused_ = false;
        // An IsTarnholm device is not waited for: Send returns true as soon as the request has
        // been handed over.
        const bool answers = !device_->IsTarnholm();
        RefusalWatch refusal;
        // Armed before the request goes out, so that an answer arriving quickly is not missed.
        refusal.Arm(*device_, kSetTimeCaller);
        if (answers && reply)
            refusal.AwaitReplyOn(*device_, *reply, kSetTimeCaller);
        const int rc = send(password_);
        ReportUnsentRequest(dialog_, kSetTimeCaller, what, rc);
        // True here does not mean the request was sent: a failed send has been reported and also
        // ends up here. A caller that needs to know must keep the result itself, as SetDeviceTime
        // does with its sent flag.
        if (rc != CV_SEND_OK || !answers)
            return true;
        switch (refusal.AwaitAnnouncement(*device_, kSetTimeCaller)) {
        case WriteAnswer::Taken:
            return true;
        case WriteAnswer::Refused:
            Refused();
            return false;
        case WriteAnswer::Silent:
            TellNoAnswer(dialog_, *device_, what);
            return false;
        }
        return false;
    }

private:
    void Refused()
    {
        // The flag and the wipe belong together: once the buffer is wiped, the next Send must get
        // a new password before it can send anything.
        refused_ = true;
        CV_WipeSecret("password", password_, CV_PASSWORD_FIELD_SIZE);
        ForgetRefusedPassword(*device_);
        uikit::MessageBox(dialog_,
                          QString::fromLatin1(StringPrintf(kTimeRefusedText, device_->DeviceName.c_str())),
                          QString::fromLatin1(kTimeRefusedTitle), uikit::MB_OK | uikit::MB_ICONERROR);
    }

    QWidget* dialog_;
    std::shared_ptr<CNetAppliance> device_;
    // The caller's own buffer, not a copy. It must hold CV_PASSWORD_FIELD_SIZE bytes, as both the
    // password question and the wipe work on that length, and it must outlive the dialog.
    char* password_;
    // Survives from one press to the next, because the sender lives as long as the dialog it
    // serves.
    bool refused_ = false;
};

}  // namespace

void SetDeviceTime(QWidget* parent, const std::shared_ptr<CNetAppliance>& device, char* password)
{
    if (!device)
        return;
    bool timeCode = false;
    uint8_t mode = 0;
    // Null when the device is not a CNtpServer. timeCode then stays false, so server can be used
    // without a test wherever timeCode is true.
    auto server = std::dynamic_pointer_cast<CNtpServer>(device);
    {
        // The braces release the mutex before AwaitSequences and the dialog, which can both take
        // long.
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        timeCode = server && UsesTimeCodeDialog(device->FamilyId, device->DeviceId, device->FirmwareVersion[0],
                                                device->FirmwareVersion[1]);
    }
    // The mode travels in sequence 2, which goes out whole: it is read from the server
    // first when the program has not had it yet.
    if (timeCode && !trawlmark::AwaitSequences(parent, *device, kReferenceIgnoreSequence + 1))
        return;
    // What the server held as the window opened: the person's choice of mode is told from
    // a change the server made meanwhile against it.
    std::unique_ptr<CNtpServer> held;
    if (timeCode) {
        held = std::make_unique<CNtpServer>(server->FamilyId);
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        held->CopyConfiguration(*server);
        // Read from the snapshot and not from the live server, so the dialog opens with the same
        // mode that later comparisons start from.
        mode = held->Sequence2[kReferenceIgnoreByte];
    }
    // The returned function holds its own copy of the time. sendTime must therefore be called
    // inside the send callback, after OnOK has filled dialog.time.
    const auto sendTime = [device](const CV_TimeRecord& time) {
        return [device, time](const char* pw) { return CV_SendSetTime(device.get(), pw, time); };
    };
    if (!timeCode) {
        CSetTime dialog(parent);
        TimeSender sender(&dialog, device, password);
        // The callback refers to the dialog and the sender by reference. Both live in this block,
        // and RunModal returns only when the dialog is done.
        dialog.send = [&] { return sender.Send("The time", std::nullopt, sendTime(dialog.time)); };
        uikit::RunModal(dialog);
        return;
    }
    CSetTimeTc dialog(parent, mode);
    TimeSender sender(&dialog, device, password);
    dialog.send = [&] {
        // The mode goes out from a copy: the server's own object keeps what the server
        // holds until the server sends the sequence back. The sequence goes as the server
        // holds it when it goes, not as it was heard last (changed since without a word,
        // or damaged or forged on the way): it is read again, and the mode put over it
        // only where the person chose one.
        std::unique_ptr<CNtpServer> copy = std::make_unique<CNtpServer>(server->FamilyId);
        // Copied from held, so that the mode byte set next is the only place where copy and held
        // can differ. If the window opened with kTakeDateFromReference and Ignore Date was ticked,
        // held keeps the first value and copy has kIgnoreDateFromReference: that difference is the
        // person's choice.
        copy->CopyConfiguration(*held);
        copy->Sequence2[kReferenceIgnoreByte] = dialog.mode;
        const std::unique_ptr<CNtpServer> read =
            displays::ReadSequencesAgain(&dialog, *server, *held, kReferenceIgnoreSequence + 1, kSetTimeCaller);
        // Without a fresh reading there is nothing to merge with, so the press ends before
        // anything is written.
        if (!read)
            return false;
        const std::vector<uikit::ActedField> fields = uikit::DeclaredFields(dialog);
        if (!displays::AskAboutBothChanged(&dialog, *copy, *held, *read, fields))
            return false;
        // The question may have settled on the server's mode instead of the person's. The dialog
        // is brought into line before the send, so it shows the mode that goes out.
        if (copy->Sequence2[kReferenceIgnoreByte] != dialog.mode)
            dialog.ShowDevicesMode(copy->Sequence2[kReferenceIgnoreByte]);
        displays::RebaseSequences(*copy, *held, *read, fields);
        // Kept apart from Send's result, which is also true for a request that never left.
        bool sent = false;
        const uint16_t reply = static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + kReferenceIgnoreSequence);
        // A refusal or a silent device ends the press here, before the time is sent.
        if (!sender.Send("The reference mode", reply, [&](const char* pw) {
                const int rc = CV_SendConfiguration(copy.get(), pw, kReferenceIgnoreSequence);
                sent = rc == CV_SEND_OK;
                return rc;
            }))
            return false;
        // The time is not sent after a mode the device never got: it would be read in the
        // old mode.
        if (!sent)
            return true;
        // The server holds the sequence as written: a second "Set Now" (after a time that
        // went unanswered) tells the person's choices from the server's against it.
        held->CopyConfiguration(*copy);
        uikit::UiWait(kConfigurationToTimeDelay);
        // The time has no reply number of its own, so Send gets nullopt and relies on
        // AwaitAnnouncement alone. If this fails the mode has already been written, which is why
        // held was updated above.
        return sender.Send("The time", std::nullopt, sendTime(dialog.time));
    };
    uikit::RunModal(dialog);
}

}  // namespace trawlmark
