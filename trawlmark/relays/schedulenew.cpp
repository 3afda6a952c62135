#include "trawlmark/relays/schedulenew.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using relays::LegacyField;

namespace {

constexpr char kScheduleNewCaller[] = "CScheduleNew";
constexpr char kRecordName[] = "LEGACY_RELAY";
constexpr char kNoEntryText[] = "No schedule entry is yet stored.";
constexpr char kInvalidText[] = "ERROR: The hour is not valid.";
// The device's side of the question about an entry deleted while the window was open.
constexpr char kDeletedEntryText[] = "no entry (deleted)";
constexpr char kDefaultDuration[] = "3";

// The up-down control beside the time edits: only its arrows show; the time edit that has
// the focus (its buddy) shows the position.
class UpDownControl : public QSpinBox {
public:
    explicit UpDownControl(QWidget* parent) : QSpinBox(parent)
    {
        lineEdit()->hide();
        setFocusPolicy(Qt::NoFocus);  // the buddy keeps the focus while the arrows are used
        setFixedWidth(22);
        setRange(0, 0);
    }
};

QString Decimal(unsigned long value)
{
    return QString::number(value);
}

std::string Digits(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

}  // namespace

CScheduleNew::CScheduleNew(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Set Relay Schedule"));
    uikit::Form form(this);
    form.Field(QStringLiteral("Name:")).Edit(IDC_NAME)->setValidator(MakeLatin1Validator(this));
    form.Check(IDC_ACTIVE, QStringLiteral("Active"));
    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    {
        QLabel* label = form.Label(QStringLiteral("HH  :  MM  :  SS"));
        uikit::Form time = form.Row();
        const std::pair<int, LegacyField> edits[] = {
            {IDC_HOUR, LegacyField::Hour}, {IDC_MINUTE, LegacyField::Minute}, {IDC_SECOND, LegacyField::Second}};
        for (const auto& [id, field] : edits) {
            QLineEdit* edit = time.Edit(id);
            edit->setValidator(digitsOnly);
            edit->setMaximumWidth(40);
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textEdited, this, [this, field = field, edit] { OnTimeEdited(field, edit); });
            // The label names the time, one field, where a question about it names where
            // it is edited.
            if (field == LegacyField::Hour)
                label->setBuddy(edit);
        }
        auto* upDown = time.Add(new UpDownControl(time.Host()), IDC_UPDOWN);
        connect(upDown, &QSpinBox::valueChanged, this, &CScheduleNew::OnUpDown);
        time.Stretch();
    }
    {
        QLineEdit* duration = form.Field(QStringLiteral("Duration \nin Seconds:")).Edit(IDC_DURATION);
        duration->setValidator(digitsOnly);
        connect(duration, &QLineEdit::textEdited, this, [this, duration] { OnTimeEdited(LegacyField::Duration, duration); });
    }
    {
        uikit::Form row = form.Row();
        uikit::Form format = row.Group(QStringLiteral("Time Format"), IDC_FORMAT_GROUP);
        connect(format.Radio(IDC_12_HOUR, QStringLiteral("12 Hour")), &QRadioButton::clicked, this,
                &CScheduleNew::OnTimeFormat);
        connect(format.Radio(IDC_24_HOUR, QStringLiteral("24 Hour")), &QRadioButton::clicked, this,
                &CScheduleNew::OnTimeFormat);
        uikit::Form halfDay = row.Group(QString(), IDC_HALF_DAY_GROUP);
        halfDay.Radio(IDC_AM, QStringLiteral("AM"));
        halfDay.Radio(IDC_PM, QStringLiteral("PM"));
    }
    QLineEdit* message = form.Edit(IDC_MESSAGE);
    message->setReadOnly(true);
    message->setEnabled(false);
    form.Label(QStringLiteral("When 'Active' is checked then the relay will NOT signal loss of time reference."));
    form.OkCancel(QStringLiteral("Apply"), QStringLiteral("Cancel"));
}

void CScheduleNew::OnInitDialog()
{
    if (!ReadEntry()) {
        TellNotProvided();
        // Closed as cancelled: nothing is written or sent.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    if (!clockconfig::ReadLive(*m_live, [&] { m_entry = m_live->LegacyRelayEntry; }))
        Debug_Printf("%s - the device's relay entry could not be read", kScheduleNewCaller);
    m_opened = m_entry;
    m_entryStored = relays::HasStoredEntry(m_entry);
    const relays::LegacyEntryForm stored = relays::FormOf(m_entry);
    Control<QLineEdit>(IDC_NAME)->clear();
    Control<QCheckBox>(IDC_ACTIVE)->setChecked(stored.active);
    Control<QRadioButton>(IDC_12_HOUR)->setChecked(true);
    Control<QRadioButton>(IDC_AM)->setChecked(true);
    Control<QLineEdit>(IDC_DURATION)->setText(QString::fromLatin1(kDefaultDuration));
    ShowEntry();
}

bool CScheduleNew::ReadEntry(int* requests)
{
    CTzk1000NetAppliance& live = *m_live;
    return RequestUntilAnswered(live, CTzk1000NetAppliance::kKeyLegacyRelay, kTries,
                                std::chrono::milliseconds(kLooks * kLookMs),
                                [&live, requests] {
                                    if (requests)
                                        ++*requests;
                                    return CV_RequestLegacyRelayEntry(&live);
                                },
                                kScheduleNewCaller);
}

void CScheduleNew::TellNotProvided()
{
    std::string name;
    clockconfig::ReadLive(*m_live, [&] { name = m_live->DeviceName; });
    uikit::MessageBox(this, QString::fromLatin1(StringPrintf("Device %s failed to provide relay schedule.", name.c_str())),
                      QStringLiteral("Unexpected Error"),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

void CScheduleNew::ShowEntry()
{
    auto* message = Control<QLineEdit>(IDC_MESSAGE);
    if (!relays::HasStoredEntry(m_entry)) {
        message->setEnabled(true);
        message->setText(QString::fromLatin1(kNoEntryText));
        return;
    }
    const relays::LegacyEntryForm form = relays::FormOf(m_entry);
    for (int id : {IDC_ACTIVE, IDC_NAME, IDC_HOUR, IDC_MINUTE, IDC_SECOND, IDC_DURATION, IDC_12_HOUR, IDC_AM})
        ShowControl(id, form);
}

void CScheduleNew::ShowControl(int id, const relays::LegacyEntryForm& form)
{
    switch (id) {
    case IDC_ACTIVE: Control<QCheckBox>(IDC_ACTIVE)->setChecked(form.active); break;
    case IDC_NAME: Control<QLineEdit>(IDC_NAME)->setText(QString::fromLatin1(form.name)); break;
    case IDC_HOUR: Control<QLineEdit>(IDC_HOUR)->setText(Decimal(form.hour)); break;
    case IDC_MINUTE: Control<QLineEdit>(IDC_MINUTE)->setText(Decimal(form.minute)); break;
    case IDC_SECOND: Control<QLineEdit>(IDC_SECOND)->setText(Decimal(form.second)); break;
    case IDC_DURATION: Control<QLineEdit>(IDC_DURATION)->setText(Decimal(form.duration)); break;
    case IDC_12_HOUR:
    case IDC_24_HOUR:
        Control<QRadioButton>(form.twelveHour ? IDC_12_HOUR : IDC_24_HOUR)->setChecked(true);
        OnTimeFormat();
        break;
    case IDC_AM:
    case IDC_PM: Control<QRadioButton>(form.pm ? IDC_PM : IDC_AM)->setChecked(true); break;
    default: break;
    }
}

void CScheduleNew::OnTimeEdited(LegacyField field, QLineEdit* edit)
{
    if (const auto corrected = relays::CorrectedText(field, Digits(edit)))
        edit->setText(QString::fromStdString(*corrected));
    if (edit == m_buddy) {
        auto* upDown = Control<QSpinBox>(IDC_UPDOWN);
        const QSignalBlocker quiet(upDown);
        upDown->setValue(static_cast<int>(std::min(relays::NumberIn(Digits(edit)), relays::UpDownMaximum(field))));
    }
}

void CScheduleNew::OnTimeFocused(LegacyField field, QLineEdit* edit)
{
    m_buddy = edit;
    auto* upDown = Control<QSpinBox>(IDC_UPDOWN);
    const QSignalBlocker quiet(upDown);
    const unsigned long maximum = relays::UpDownMaximum(field);
    upDown->setRange(0, static_cast<int>(maximum));
    upDown->setValue(static_cast<int>(std::min(relays::NumberIn(Digits(edit)), maximum)));
}

bool CScheduleNew::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const std::pair<int, LegacyField> edits[] = {
            {IDC_HOUR, LegacyField::Hour}, {IDC_MINUTE, LegacyField::Minute}, {IDC_SECOND, LegacyField::Second}};
        for (const auto& [id, field] : edits) {
            auto* edit = Control<QLineEdit>(id);
            if (watched == edit)
                OnTimeFocused(field, edit);
        }
    }
    return uikit::Dialog::eventFilter(watched, event);
}

void CScheduleNew::OnUpDown(int position)
{
    if (m_buddy)
        m_buddy->setText(QString::fromStdString(relays::UpDownText(static_cast<unsigned long>(position))));
}

void CScheduleNew::OnTimeFormat()
{
    const bool twelveHour = Control<QRadioButton>(IDC_12_HOUR)->isChecked();
    Control<QRadioButton>(IDC_AM)->setEnabled(twelveHour);
    Control<QRadioButton>(IDC_PM)->setEnabled(twelveHour);
}

std::optional<uikit::WrittenBytes> CScheduleNew::BytesWritten() const
{
    using namespace relays;
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"LEGACY_RELAY", offset, size}; };
    const std::initializer_list<int> all = {IDC_NAME, IDC_ACTIVE, IDC_HOUR, IDC_MINUTE, IDC_SECOND, IDC_UPDOWN,
                                            IDC_DURATION, IDC_12_HOUR, IDC_24_HOUR, IDC_AM, IDC_PM};
    uikit::WrittenBytes map;
    if (!m_entryStored) {
        // A new entry: any act stores the whole of it as the fields show it.
        uikit::SameBytes(map, all, {at(0, std::tuple_size_v<LegacyEntry>)});
        return map;
    }
    map = {{IDC_NAME, {at(kNameAt, kNameWidth)}}, {IDC_ACTIVE, {at(kActiveAt, 1)}}, {IDC_DURATION, {at(kDurationAt, 4)}}};
    // The time of day is one value in every form: an act on its hour, minute or second (or
    // the arrows, which step whichever of them has the focus), its form or its half of the
    // day makes the whole time the person's, so that it is never written half the person's,
    // half the device's (a typed hour beside the device's "AM" is a time nobody chose).
    uikit::SameBytes(map, {IDC_HOUR, IDC_MINUTE, IDC_SECOND, IDC_UPDOWN, IDC_12_HOUR, IDC_24_HOUR, IDC_AM, IDC_PM},
                     TimeFields());
    return map;
}

bool CScheduleNew::OnOK()
{
    // An entry nobody touched goes back as the device keeps it; one acted on, even back to
    // what it showed, is the person's.
    m_edited = uikit::Acted(this);
    if (!m_edited)
        return true;
    relays::LegacyEntryForm form;
    form.name = Control<QLineEdit>(IDC_NAME)->text().left(static_cast<int>(relays::kLegacyNameLength)).toLatin1().toStdString();
    form.active = Control<QCheckBox>(IDC_ACTIVE)->isChecked();
    form.hour = relays::NumberIn(Digits(Control<QLineEdit>(IDC_HOUR)));
    form.minute = relays::NumberIn(Digits(Control<QLineEdit>(IDC_MINUTE)));
    form.second = relays::NumberIn(Digits(Control<QLineEdit>(IDC_SECOND)));
    form.duration = relays::NumberIn(Digits(Control<QLineEdit>(IDC_DURATION)));
    form.twelveHour = Control<QRadioButton>(IDC_12_HOUR)->isChecked();
    form.pm = !Control<QRadioButton>(IDC_AM)->isChecked();
    auto* message = Control<QLineEdit>(IDC_MESSAGE);
    relays::LegacyEntryActs acts;
    acts.active = Acted(IDC_ACTIVE);
    acts.name = Acted(IDC_NAME);
    acts.hour = Acted(IDC_HOUR);
    acts.minute = Acted(IDC_MINUTE);
    acts.second = Acted(IDC_SECOND);
    acts.duration = Acted(IDC_DURATION);
    acts.format = Acted(IDC_12_HOUR) || Acted(IDC_24_HOUR);
    acts.halfDay = Acted(IDC_AM) || Acted(IDC_PM);
    relays::LegacyEntry yours = m_entry;
    if (!relays::StoreActedEntry(form, acts, yours)) {
        message->setEnabled(true);
        message->setText(QString::fromLatin1(kInvalidText));
        Control<QLineEdit>(IDC_HOUR)->setFocus();
        return false;
    }
    message->clear();
    message->setEnabled(false);
    return OverWhatTheDeviceHolds(yours);
}

bool CScheduleNew::OverWhatTheDeviceHolds(relays::LegacyEntry yours)
{
    // What the device holds now decides the write, not what it sent when the window
    // opened: a change made on it since (its front panel, another program) may never have
    // been sent, and a copy from its address may have been damaged or forged on the way.
    bool notRead = false;
    const std::optional<relays::LegacyEntry> read = trawlmark::ReadUntilCopiesAgree<relays::LegacyEntry>(
        this, *m_live, {CTzk1000NetAppliance::kKeyLegacyRelay},
        [this, &notRead](int* requests) {
            notRead = !ReadEntry(requests);
            return !notRead;
        },
        [this, &notRead]() -> std::optional<relays::LegacyEntry> {
            relays::LegacyEntry found{};
            notRead = !clockconfig::ReadLive(*m_live, [&found, this] { found = m_live->LegacyRelayEntry; });
            return notRead ? std::nullopt : std::optional<relays::LegacyEntry>(found);
        },
        [this](const relays::LegacyEntry& found) { return found == m_opened; },
        [](const relays::LegacyEntry& before, const relays::LegacyEntry& found) { return before == found; });
    if (!read) {
        if (notRead)
            TellNotProvided();
        return false;
    }
    if (m_entryStored && !relays::HasStoredEntry(*read))
        return OverTheDeletedEntry(yours, *read);
    const std::vector<uikit::ActedField> fields = uikit::DeclaredFields(*this);
    const bool write = trawlmark::AskAboutEach<uikit::BothChangedField>(
        this, ChangedOnBothSides(yours, *read, fields), [&](const uikit::BothChangedField& field) {
            // The device's value (the whole time for a part of it), shown as the window's
            // own from now on, also when a later question is cancelled and the window stays.
            const bool time = !field.field.IsWhole() && relays::InTime(field.field.at);
            for (const uikit::RecordBytes& part : time ? TimeFields() : std::vector<uikit::RecordBytes>{field.field})
                for (relays::LegacyEntry* entry : {&yours, &m_entry, &m_opened})
                    displays::CopyField(part, *entry, *read);
            ShowDevicesValue(field.field);
            return true;
        });
    if (!write)
        return false;
    displays::RebaseSequence(kRecordName, yours, m_opened, *read, fields);
    m_entry = yours;
    return true;
}

namespace {

// The time of day as the window shows it: hour, minute and second, and the half of the day
// in 12-hour form.
std::string TimeText(const relays::LegacyEntry& entry)
{
    const relays::LegacyEntryForm form = relays::FormOf(entry);
    return StringPrintf("%02lu:%02lu:%02lu", form.hour, form.minute, form.second) +
           (form.twelveHour ? (form.pm ? " PM" : " AM") : "");
}

}  // namespace

bool CScheduleNew::OverTheDeletedEntry(const relays::LegacyEntry& yours, const relays::LegacyEntry& read)
{
    // Its fields nobody touched would come from the deletion (a duration of 0 stores no
    // entry): the person's acts would go into an entry that no longer exists, said nowhere.
    const relays::LegacyEntryForm form = relays::FormOf(yours);
    const std::string shown = "\"" + QString::fromLatin1(form.name.c_str()).toStdString() + "\" at " + TimeText(yours) +
                              " for " + std::to_string(form.duration) + " s" + (form.active ? "" : ", not active");
    const uikit::BothChangedField entry{{kRecordName, 0, yours.size()},
                                        windowTitle().toStdString() + ": the entry",
                                        std::vector<uint8_t>(yours.begin(), yours.end()),
                                        std::vector<uint8_t>(read.begin(), read.end()),
                                        shown,
                                        kDeletedEntryText};
    const int answer = trawlmark::AskWhichValue(this, entry);
    if (answer == uikit::IDYES) {
        m_entry = yours;
        return true;
    }
    if (answer != uikit::IDNO)
        return false;
    m_entry = m_opened = read;
    m_edited = false;
    return true;
}

std::vector<uikit::RecordBytes> CScheduleNew::TimeFields()
{
    std::vector<uikit::RecordBytes> out;
    for (const relays::ByteRun& run : relays::kTimeRuns)
        out.push_back({kRecordName, run.at, run.size});
    return out;
}

std::vector<uikit::BothChangedField> CScheduleNew::ChangedOnBothSides(const relays::LegacyEntry& yours,
                                                                      const relays::LegacyEntry& read,
                                                                      const std::vector<uikit::ActedField>& fields) const
{
    std::vector<bool> asked;
    uikit::PersonsBytes(kRecordName, yours, m_opened, fields, &asked);
    std::vector<uikit::BothChangedField> out =
        uikit::ChangedOnBothSides(kRecordName, yours, m_opened, read, asked, fields);
    if (!m_entryStored)
        return out;  // a new entry is one field, asked about whole
    // The time's runs are one question, with the whole time on both sides: the person's
    // answer then keeps it whole from one side.
    const auto inTime = [](const uikit::BothChangedField& f) {
        return !f.field.IsWhole() && relays::InTime(f.field.at);
    };
    out.erase(std::remove_if(out.begin(), out.end(), inTime), out.end());
    const bool personsTime =
        std::any_of(relays::kTimeRuns.begin(), relays::kTimeRuns.end(),
                    [&asked](const relays::ByteRun& r) { return r.at < asked.size() && asked[r.at]; });
    const std::vector<uint8_t> mine = relays::TimeBytes(yours), was = relays::TimeBytes(m_opened),
                               device = relays::TimeBytes(read);
    if (!personsTime || device == was || device == mine)
        return out;
    const auto hour = std::find_if(fields.begin(), fields.end(), [](const uikit::ActedField& f) {
        return !f.bytes.IsWhole() && f.bytes.at == relays::kHourAt && !f.where.empty();
    });
    // Named where the time is edited; its bytes, hour, minute and second first, stand for
    // the time in the question (its field the hour's run, which every time control writes).
    uikit::BothChangedField time{{kRecordName, relays::kHourAt, relays::kTimeRuns[0].size},
                                 hour != fields.end() ? hour->where : std::string(kRecordName),
                                 mine,
                                 device,
                                 TimeText(yours),
                                 TimeText(read)};
    const auto after = std::find_if(out.begin(), out.end(), [](const uikit::BothChangedField& f) {
        return !f.field.IsWhole() && f.field.at > relays::kHourAt;
    });
    out.insert(after, std::move(time));
    return out;
}

void CScheduleNew::ShowDevicesValue(const uikit::RecordBytes& field)
{
    const std::optional<uikit::WrittenBytes> map = BytesWritten();
    if (!map)
        return;
    const relays::LegacyEntryForm form = relays::FormOf(m_entry);
    const uikit::FillingControls filling(this);
    for (const uikit::ControlBytes& control : *map) {
        const bool overlaps = std::any_of(control.bytes.begin(), control.bytes.end(), [&field](const uikit::RecordBytes& b) {
            return b.IsWhole() || (b.at < field.at + field.size && field.at < b.at + b.size);
        });
        if (!overlaps)
            continue;
        ShowControl(control.control, form);
        uikit::ForgetActs(Control<QWidget>(control.control));
    }
}

int OpenLegacyRelayEntry(const clockconfig::LaunchContext& context)
{
    if (!context.live)
        return uikit::IDCANCEL;
    CScheduleNew dialog(context.parent, context.live);
    const int result = uikit::RunModal(dialog);
    if (result != uikit::IDOK || !dialog.Edited())
        return result;
    context.working.LegacyRelayEntry = dialog.Entry();
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(context.parent, context.live.get(), password.data(), CV_PASSWORD_FIELD_SIZE))
        return result;
    ReportUnsentRequest(context.parent, "OpenLegacyRelayEntry", "The relay schedule entry",
                        CV_SendLegacyRelayEntry(&context.working, context.working.LegacyRelayEntry.Read(), password.data()));
    return result;
}
