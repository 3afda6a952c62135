/*
 * Edits one scheduled event in a dialog: the constructor clones the event twice and builds the
 * controls, and OnInitDialog then fills them from the event. The click handlers keep the controls
 * consistent with each other while the person works, and colour choices and the brightness mode go
 * straight into the working clone. OnOK reads the controls into that clone with ReadControls, then
 * lets KeepUntouched put back from the second clone whatever nobody acted on, so the order of
 * those two calls matters. After that it checks the duration and, for a brightness event, the
 * level or amount, and a refusal keeps the dialog open. BytesWritten separately tells which bytes
 * of the event's record each control writes.
 */
#include "trawlmark/displays/brightnessslider.h"
#include "trawlmark/schedules/eventeditordlg.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

#include "corvalink/bytefields.h"
#include "trawlmark/displays/colordlg.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace {

using D = TzkSchedBrightnessSub;

// The low byte of the event's status word, one bit per control.
constexpr uint32_t kEnabled = 0x01;
// The two trigger bits belong to one radio pair. They are separate bits, so a stored word can hold
// both or neither; OnInitDialog tests each on its own.
constexpr uint32_t kTriggerTime = 0x02;
constexpr uint32_t kTriggerCount = 0x04;
constexpr uint32_t kOnce = 0x08;
constexpr uint32_t kDurationOn = 0x10;
// A clear bit means "Immediately" here and "Never" for kEndsOnDate. The date itself may still be
// stored while its bit is clear.
constexpr uint32_t kBeginsOnDate = 0x20;
constexpr uint32_t kEndsOnDate = 0x40;

constexpr const char* kMaskTime = "hh : mm : ss";
// The letters also name the parts of the edit: KeepUntouched asks FieldActed for 'J', 'h', 'm' and
// 's'. Changing a letter here means changing it there too.
constexpr const char* kMaskDuration = "JJJ  hh : mm : ss";

// The position is the stored weekday, so Sunday is 0 and Saturday 6. Reordering the names would
// change what is written.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The position is the stored month less one: March is at index 2 and is stored as 3.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// The order is the stored code: index + 1 is the OccurrenceUnit, so second is 1, day is 4 and year
// is 7. OnInitDialog, OnUnit and ReadControls all count on it.
constexpr int kUnitIds[] = {D::IDC_SECOND, D::IDC_MINUTE, D::IDC_HOUR, D::IDC_DAY, D::IDC_WEEK, D::IDC_MONTH, D::IDC_YEAR};
// As with the units, index + 1 is the stored DateRule, 1 for every day up to 4 for a day of the
// year. 0 is left for no rule chosen.
constexpr int kRuleIds[] = {D::IDC_EVERY_DAY, D::IDC_DAY_OF_WEEK_RULE, D::IDC_DAY_OF_MONTH_RULE, D::IDC_DAY_OF_YEAR_RULE};

constexpr unsigned kBoxFlags = uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_SYSTEMMODAL;

// The colour setting inside a colour event's block: the code, then red, green and blue.
LedColorSetting ColorOf(const CQVEventColor& e)
{
    // Byte 0 is the code; each colour then takes two bytes, low byte first, at 1, 3 and 5. Bytes
    // 0x34 0x12 at offset 1 give a red of 0x1234. SetColor must keep the same layout.
    LedColorSetting s;
    s.code = e.ColorBlock[0];
    s.red = corva::le16(e.ColorBlock, 1);
    s.green = corva::le16(e.ColorBlock, 3);
    s.blue = corva::le16(e.ColorBlock, 5);
    return s;
}

void SetColor(CQVEventColor& e, const LedColorSetting& s)
{
    e.ColorBlock[0] = s.code;
    corva::setLe16(e.ColorBlock, 1, s.red);
    corva::setLe16(e.ColorBlock, 3, s.green);
    corva::setLe16(e.ColorBlock, 5, s.blue);
}

// Carries over the time of day alone. Day, month and weekday have controls of their own, and the
// duration is filled separately in OnInitDialog because it has days as well.
shellctl::DaysTimeValue TimeValue(const ScheduleTime& t)
{
    shellctl::DaysTimeValue v;
    v.hour = t.hour;
    v.minute = t.minute;
    v.second = t.second;
    return v;
}

QLineEdit* DayEdit(uikit::Form& form, int id)
{
    QLineEdit* edit = form.Edit(id, 3);
    // Whatever can be typed fits the day's byte, so nothing typed is ever cut.
    const QRegularExpression byte(QStringLiteral("[01]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5]"));
    // The pattern takes 0 to 255 and checks nothing about the calendar: 47 passes, 256 cannot be
    // typed. An edit left empty is read as 0 by toUInt.
    edit->setValidator(new QRegularExpressionValidator(byte, edit));
    return edit;
}

QComboBox* ListCombo(uikit::Form& form, int id, const char* const* items, size_t count)
{
    QComboBox* combo = form.Combo(id);
    for (size_t i = 0; i < count; ++i)
        combo->addItem(QString::fromLatin1(items[i]));
    return combo;
}

// Qt makes radio buttons of the same parent exclude each other by default. A group limits that to
// its own buttons, so choosing a trigger does not clear the beginning or the ending. The owner
// deletes the group.
QButtonGroup* Exclusive(QWidget* owner, std::initializer_list<QAbstractButton*> buttons)
{
    auto* group = new QButtonGroup(owner);
    for (QAbstractButton* b : buttons)
        group->addButton(b);
    return group;
}

}  // namespace

// Two clones are taken: m_event is worked on, m_stored stays as the event came and is what
// KeepUntouched compares with and restores from. The caller's event is never written here. Only
// the controls are built at this point; their values come in OnInitDialog.
TzkSchedBrightnessSub::TzkSchedBrightnessSub(QWidget* parent, const CQVEvent& event, uint8_t brightnessNow)
    : uikit::Dialog(parent),
      m_event(event.Clone()),
      m_stored(event.Clone()),
      m_type(event.Type),
      m_brightnessNow(brightnessNow)
{
    uikit::Form form(this);
    uikit::Form top = form.Row();
    top.Label(QStringLiteral("Occurs at \nTime or Count:"));
    m_time = top.Add(new shellctl::CDaysTimeEdit(this), IDC_TIME);
    top.Label(QStringLiteral("Time is local, 24-hour."));
    top.Check(IDC_ENABLED, QStringLiteral(" Enabled"));
    top.Check(IDC_ONCE, QStringLiteral("Activate Only Once"));

    uikit::Form trigger = form.Row();
    QRadioButton* byTime = trigger.Radio(IDC_TRIGGER_TIME, QStringLiteral("Trigger On Time Of Day"));
    QRadioButton* byCount = trigger.Radio(IDC_TRIGGER_COUNT, QStringLiteral("Trigger On Count"));
    Exclusive(this, {byTime, byCount});
    connect(byTime, &QRadioButton::clicked, this, &D::OnTriggerTime);
    connect(byCount, &QRadioButton::clicked, this, &D::OnTriggerCount);

    uikit::Form units = form.GroupRow(QStringLiteral("Occurs Once Per"));
    const char* const unitNames[] = {"Second", "Minute", "Hour", "Day", "Week", "Month", "Year"};
    auto* unitGroup = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        QRadioButton* r = units.Radio(kUnitIds[i], QString::fromLatin1(unitNames[i]));
        unitGroup->addButton(r);
        // The handlers are connected to clicked, which Qt emits for a person's click but not for
        // setChecked. Filling the dialog therefore runs none of them, and code that checks a radio
        // itself must also do what its handler would.
        connect(r, &QRadioButton::clicked, this, [this, i] { OnUnit(i + 1); });
        // Week, month and year are shown checked from a stored event but cannot be chosen.
        if (i >= 4)
            r->setVisible(false);
    }

    uikit::Form dates = form.Group(QStringLiteral("Occurs On Date"));
    auto* ruleGroup = new QButtonGroup(this);
    uikit::Form rule1 = dates.Row();
    ruleGroup->addButton(rule1.Radio(IDC_EVERY_DAY, QStringLiteral("Every Day")));
    uikit::Form rule2 = dates.Row();
    ruleGroup->addButton(rule2.Radio(IDC_DAY_OF_WEEK_RULE, QStringLiteral("A Day Of Week")));
    ListCombo(rule2, IDC_WEEKDAY, kWeekdays, 7);
    uikit::Form rule3 = dates.Row();
    ruleGroup->addButton(rule3.Radio(IDC_DAY_OF_MONTH_RULE, QStringLiteral("A Day Of Month")));
    DayEdit(rule3, IDC_DAY_OF_MONTH);
    uikit::Form rule4 = dates.Row();
    ruleGroup->addButton(rule4.Radio(IDC_DAY_OF_YEAR_RULE, QStringLiteral("A Day Of Year")));
    ListCombo(rule4, IDC_MONTH_OF_YEAR, kMonths, 12);
    DayEdit(rule4, IDC_DAY_OF_YEAR);
    rule4.Edit(IDC_START_VALUE16)->setVisible(false);
    // The handler gets the stored code, i + 1, not the control's id.
    for (int i = 0; i < 4; ++i)
        connect(Radio(kRuleIds[i]), &QRadioButton::clicked, this, [this, i] { OnDateRule(i + 1); });

    uikit::Form begin = form.GroupRow(QStringLiteral("Active Beginning"));
    QRadioButton* immediately = begin.Radio(IDC_IMMEDIATELY, QStringLiteral("Immediately"));
    QRadioButton* beginOnDate = begin.Radio(IDC_BEGIN_ON_DATE, QStringLiteral("On Date:"));
    Exclusive(this, {immediately, beginOnDate});
    ListCombo(begin, IDC_BEGIN_MONTH, kMonths, 12);
    DayEdit(begin, IDC_BEGIN_DAY);
    m_beginTime = begin.Add(new shellctl::CDaysTimeEdit(this), IDC_BEGIN_TIME);
    // The time edit is hidden but still filled and read, so the stored time of the beginning
    // passes through the dialog. The ending's edit works the same way.
    m_beginTime->setVisible(false);
    connect(immediately, &QRadioButton::clicked, this, [this] { OnBegin(false); });
    connect(beginOnDate, &QRadioButton::clicked, this, [this] { OnBegin(true); });

    uikit::Form end = form.GroupRow(QStringLiteral("Ending"));
    QRadioButton* never = end.Radio(IDC_NEVER, QStringLiteral("Never"));
    QRadioButton* endOnDate = end.Radio(IDC_END_ON_DATE, QStringLiteral("On Date:"));
    Exclusive(this, {never, endOnDate});
    ListCombo(end, IDC_END_MONTH, kMonths, 12);
    DayEdit(end, IDC_END_DAY);
    m_endTime = end.Add(new shellctl::CDaysTimeEdit(this), IDC_END_TIME);
    m_endTime->setVisible(false);
    connect(never, &QRadioButton::clicked, this, [this] { OnEnd(false); });
    connect(endOnDate, &QRadioButton::clicked, this, [this] { OnEnd(true); });

    uikit::Form duration = form.Row();
    duration.Label(QStringLiteral("Duration:"));
    connect(duration.Check(IDC_DURATION_ENABLED, QStringLiteral("Enabled")), &QCheckBox::clicked, this,
            &D::OnDurationEnabled);
    m_duration = duration.Add(new shellctl::CDaysTimeEdit(this), IDC_DURATION);

    uikit::Form change = form.Group(QStringLiteral("Change Properties"), IDC_CHANGE_GROUP);
    uikit::Form modes = change.Row();
    QRadioButton* fixed = modes.Radio(IDC_FIXED, QStringLiteral("Fixed Change"));
    QRadioButton* relative = modes.Radio(IDC_RELATIVE, QStringLiteral("Relative Change"));
    Exclusive(this, {fixed, relative});
    connect(fixed, &QRadioButton::clicked, this, [this] { OnChangeMode(false); });
    connect(relative, &QRadioButton::clicked, this, [this] { OnChangeMode(true); });
    // textEdited comes only from typing, not from setText. The slider can therefore write its
    // position into this edit without being moved back in return.
    connect(change.Field(QStringLiteral("New Brightness:")).Edit(IDC_NEW_LEVEL), &QLineEdit::textEdited, this,
            &D::OnLevelEdited);
    uikit::Form slider = change.Row();
    slider.Label(QStringLiteral("Dim"));
    m_slider = slider.Add(displays::NewBrightnessSlider(this), IDC_SLIDER);
    // QSlider holds any value set to this range, so a level outside 1 to 15 moves the handle to
    // the nearer end while the level edit keeps its own text.
    m_slider->setRange(1, 15);
    // Every move the person makes (a drag, a click on the groove, a key, the wheel) shows in
    // the level, which is what OK writes.
    connect(m_slider, &QSlider::actionTriggered, this, &D::OnSliderMoved);
    slider.Label(QStringLiteral("Bright"));
    change.Field(QStringLiteral("Brightness Now:")).Edit(IDC_LEVEL_NOW)->setReadOnly(true);
    change.Field(QStringLiteral("Amount:")).Edit(IDC_AMOUNT);
    connect(form.Button(IDC_SET_COLOR, QStringLiteral("Set Color")), &QPushButton::clicked, this,
            &D::OnBnClickedSetColor);

    uikit::Form note = form.Row();
    note.Label(QStringLiteral("Note:"));
    note.Edit(IDC_NOTE, static_cast<int>(ScheduleEventRecord::kNoteSize));
    note.Label(QStringLiteral("24 Characters Max"));
    form.OkCancel();
}

TzkSchedBrightnessSub::~TzkSchedBrightnessSub() = default;

QRadioButton* TzkSchedBrightnessSub::Radio(int id) const
{
    return Control<QRadioButton>(id);
}

// The value is taken before the mask changes and set again afterwards, so the time is shown anew
// through the new mask. Use this rather than SetMask once the edit holds a value.
void TzkSchedBrightnessSub::SetTimeMask(const char* mask)
{
    const shellctl::DaysTimeValue value = m_time->GetValue();
    m_time->SetMask(mask);
    m_time->SetValue(value);
}

void TzkSchedBrightnessSub::OnInitDialog()
{
    // The values shown come from m_event, which at this point still equals m_stored.
    const CQVEvent& e = *m_event;
    const uint32_t flags = e.Status;
    const std::string type = schedules::EventTypeName(m_type);
    setWindowTitle(QStringLiteral("Edit Scheduled Event - ") + QString::fromStdString(type));
    const bool brightness = m_type == kEventBrightness;
    Control(IDC_CHANGE_GROUP)->setVisible(brightness);
    Control(IDC_SET_COLOR)->setVisible(m_type == kEventColor);

    // Masks, then the values through them.
    m_time->SetMask(kMaskTime);
    m_beginTime->SetMask(kMaskTime);
    m_endTime->SetMask(kMaskTime);
    m_duration->SetMask(kMaskDuration);

    Control<QCheckBox>(IDC_ENABLED)->setChecked(flags & kEnabled);
    Control<QLineEdit>(IDC_NOTE)->setText(QString::fromLatin1(e.Note.c_str()));
    m_time->SetValue(TimeValue(e.OccursAt));
    // Both day edits start from the one stored day, and ReadControls later takes the edit of the
    // rule in force. A stored day of 0 is shown as 1.
    const QString startDay = QString::number(e.OccursAt.day == 0 ? 1u : unsigned{e.OccursAt.day});
    Control<QLineEdit>(IDC_DAY_OF_MONTH)->setText(startDay);
    Control<QLineEdit>(IDC_DAY_OF_YEAR)->setText(startDay);
    // A weekday of 7 or more selects nothing (-1). ReadControls would turn that into 0, Sunday,
    // and KeepUntouched then puts the stored code back unless the person picked a day.
    Control<QComboBox>(IDC_WEEKDAY)->setCurrentIndex(e.OccursAt.weekday < 7 ? e.OccursAt.weekday : -1);
    // Months 1 to 12 become indexes 0 to 11; anything else selects nothing, which ReadControls
    // reads as month 0. KeepUntouched restores the stored month if it was not acted on.
    Control<QComboBox>(IDC_MONTH_OF_YEAR)->setCurrentIndex(e.OccursAt.month >= 1 && e.OccursAt.month <= 12 ? e.OccursAt.month - 1 : -1);
    // This edit is hidden and not read back: ReadControls sets value16 to 0 and KeepUntouched
    // restores the stored number.
    Control<QLineEdit>(IDC_START_VALUE16)->setText(QString::number(e.OccursAt.value16));
    shellctl::DaysTimeValue duration;
    // The four duration bytes are days, hours, minutes and seconds in that order, the same order
    // as kDurationFields in KeepUntouched and the array built in ReadControls.
    duration.dayOfYear = e.Duration.bytes[0];
    duration.hour = e.Duration.bytes[1];
    duration.minute = e.Duration.bytes[2];
    duration.second = e.Duration.bytes[3];
    m_duration->SetValue(duration);

    // Beginning and end: a stored date is shown (and counts as known) even while unused.
    struct Side {
        uint32_t bit;
        const ScheduleTime& date;
        int onDate, otherwise, month, day;
        shellctl::CDaysTimeEdit* time;
        // A reference, so that the loop sets m_beginKnown or m_endKnown itself.
        bool& known;
    };
    const Side sides[] = {
        {kBeginsOnDate, e.Beginning, IDC_BEGIN_ON_DATE, IDC_IMMEDIATELY, IDC_BEGIN_MONTH, IDC_BEGIN_DAY, m_beginTime,
         m_beginKnown},
        {kEndsOnDate, e.Ending, IDC_END_ON_DATE, IDC_NEVER, IDC_END_MONTH, IDC_END_DAY, m_endTime, m_endKnown},
    };
    for (const Side& s : sides) {
        const bool onDate = (flags & s.bit) != 0;
        Radio(onDate ? s.onDate : s.otherwise)->setChecked(true);
        Control(s.month)->setEnabled(onDate);
        Control(s.day)->setEnabled(onDate);
        s.time->SetValue(TimeValue(s.date));
        // Day 0 with the bit clear counts as no stored date. The month and day then stay empty and
        // `known` stays false, so the first "On Date:" brings in January 1. A stored June 5 with
        // its bit clear is shown greyed and is known.
        if (onDate || s.date.day != 0) {
            Control<QComboBox>(s.month)->setCurrentIndex(s.date.month >= 1 && s.date.month <= 12 ? s.date.month - 1 : -1);
            Control<QLineEdit>(s.day)->setText(QString::number(s.date.day));
            s.known = true;
        }
    }

    // The date rule.
    if (e.DateRule >= 1 && e.DateRule <= 4) {
        // A rule outside 1 to 4 leaves all four radios unchecked. ReadControls then gives 0, and
        // KeepUntouched keeps the stored code until the person chooses a rule.
        Radio(kRuleIds[e.DateRule - 1])->setChecked(true);
        ApplyDateRule(e.DateRule);
        if (e.DateRule == 4)
            m_dayOfYearKnown = true;
    }

    if (brightness) {
        const auto& b = static_cast<const CQVEventBrightness&>(e);
        // Any mode other than 1 is shown as "Fixed Change". If nobody acts on the change, OnOK
        // writes the stored mode back as it came.
        const bool relative = b.ChangeMode == 1;
        Radio(relative ? IDC_RELATIVE : IDC_FIXED)->setChecked(true);
        Control<QLineEdit>(IDC_NEW_LEVEL)->setText(QString::number(b.FixedLevel));
        Control<QLineEdit>(IDC_AMOUNT)->setText(QString::number(b.RelativeChange));
        Control(IDC_AMOUNT)->setEnabled(relative);
        Control(IDC_NEW_LEVEL)->setEnabled(!relative);
        m_slider->setEnabled(!relative);
        Control<QLineEdit>(IDC_LEVEL_NOW)->setText(QString::number(m_brightnessNow));
        // The handle starts at the present brightness, not at the event's level. setValue does not
        // raise actionTriggered, so the level edit keeps the stored level.
        m_slider->setValue(m_brightnessNow);
    }
    // A relay event that occurs every second has no use of a duration here, so its controls are
    // greyed. OnUnit applies the same rule when the person changes the unit.
    if (m_type == kEventRelay && e.OccurrenceUnit == 1) {
        Control(IDC_DURATION_ENABLED)->setEnabled(false);
        m_duration->setEnabled(false);
    }

    if (flags & kTriggerTime) {
        Radio(IDC_TRIGGER_TIME)->setChecked(true);
        EnableUnitAndRuleRadios(true);
        Radio(IDC_IMMEDIATELY)->setEnabled(true);
        Radio(IDC_BEGIN_ON_DATE)->setEnabled(true);
        Radio(IDC_NEVER)->setEnabled(true);
        Radio(IDC_END_ON_DATE)->setEnabled(true);
    }
    if (flags & kTriggerCount) {
        // If both trigger bits are stored, this block runs last and its state stands: count is
        // checked, and the unit, rule, beginning and ending radios are greyed.
        Radio(IDC_TRIGGER_COUNT)->setChecked(true);
        EnableUnitAndRuleRadios(false);
        for (int id : {IDC_IMMEDIATELY, IDC_BEGIN_ON_DATE, IDC_NEVER, IDC_END_ON_DATE})
            Radio(id)->setEnabled(false);
        EnableDayControls(false);
    }
    Control<QCheckBox>(IDC_ONCE)->setChecked(flags & kOnce);
    Control<QCheckBox>(IDC_DURATION_ENABLED)->setChecked(flags & kDurationOn);

    // A code outside 1 to 7 is shown as "Second" so that one unit is always checked. The stored
    // code is still written back unless a unit or "Trigger On Count" was acted on.
    const uint8_t unit = e.OccurrenceUnit >= 1 && e.OccurrenceUnit <= 7 ? e.OccurrenceUnit : 1;
    Radio(kUnitIds[unit - 1])->setChecked(true);
    // The mask shows only the part that matters within the unit: nothing to set for a second, "ss"
    // within a minute, "mm : ss" within an hour. Longer units keep the full time set above.
    if (unit == 1)
        m_time->setEnabled(false);
    else if (unit == 2)
        SetTimeMask("ss");
    else if (unit == 3)
        SetTimeMask("mm : ss");
}

void TzkSchedBrightnessSub::EnableUnitAndRuleRadios(bool enable)
{
    for (int id : kUnitIds)
        Radio(id)->setEnabled(enable);
    for (int id : kRuleIds)
        Radio(id)->setEnabled(enable);
}

void TzkSchedBrightnessSub::EnableDayControls(bool enable)
{
    for (int id : {IDC_WEEKDAY, IDC_DAY_OF_MONTH, IDC_MONTH_OF_YEAR, IDC_DAY_OF_YEAR})
        Control(id)->setEnabled(enable);
}

void TzkSchedBrightnessSub::ApplyDateRule(int rule)
{
    // Everything is greyed first, so only the controls of the given rule end up enabled. Rule 1,
    // every day, leaves them all greyed.
    EnableDayControls(false);
    if (rule == 2)
        Control(IDC_WEEKDAY)->setEnabled(true);
    else if (rule == 3)
        Control(IDC_DAY_OF_MONTH)->setEnabled(true);
    else if (rule == 4) {
        Control(IDC_MONTH_OF_YEAR)->setEnabled(true);
        Control(IDC_DAY_OF_YEAR)->setEnabled(true);
    }
}

void TzkSchedBrightnessSub::OnTriggerTime()
{
    Radio(IDC_TRIGGER_TIME)->setChecked(true);
    m_time->setEnabled(true);
    Control(IDC_DURATION_ENABLED)->setEnabled(true);
    m_duration->setEnabled(true);
    for (int id : {IDC_IMMEDIATELY, IDC_BEGIN_ON_DATE, IDC_NEVER, IDC_END_ON_DATE})
        Radio(id)->setEnabled(true);
    // A side whose date is known goes back to "On Date:", the other to its default. Since true is
    // passed only for a known date, neither call can bring in January 1.
    OnBegin(m_beginKnown);
    OnEnd(m_endKnown);
    EnableUnitAndRuleRadios(true);
    // All day controls are enabled first and ApplyDateRule then narrows them to the checked rule.
    // With no rule checked they all stay enabled.
    EnableDayControls(true);
    for (int i = 0; i < 4; ++i)
        if (Radio(kRuleIds[i])->isChecked())
            ApplyDateRule(i + 1);
}

void TzkSchedBrightnessSub::OnTriggerCount()
{
    Radio(IDC_TRIGGER_COUNT)->setChecked(true);
    m_time->setEnabled(true);
    // These setChecked calls do not run OnBegin or OnEnd, so the date controls are greyed by hand
    // below. The known flags and the dates stay, which lets OnTriggerTime return to them.
    Radio(IDC_IMMEDIATELY)->setChecked(true);
    Radio(IDC_NEVER)->setChecked(true);
    for (int id : {IDC_IMMEDIATELY, IDC_BEGIN_ON_DATE, IDC_NEVER, IDC_END_ON_DATE})
        Radio(id)->setEnabled(false);
    for (int id : {IDC_BEGIN_MONTH, IDC_BEGIN_DAY, IDC_END_MONTH, IDC_END_DAY})
        Control(id)->setEnabled(false);
    // An event triggered by count is given the unit "Day", with the full time mask that goes with
    // it. KeepUntouched and BytesWritten both allow for this side effect.
    Radio(IDC_DAY)->setChecked(true);
    SetTimeMask(kMaskTime);
    EnableUnitAndRuleRadios(false);
    EnableDayControls(false);
}

void TzkSchedBrightnessSub::OnUnit(int unit)
{
    Radio(kUnitIds[unit - 1])->setChecked(true);
    const bool relay = m_type == kEventRelay;
    if (unit == 1) {
        m_time->setEnabled(false);
        if (relay) {
            Control(IDC_DURATION_ENABLED)->setEnabled(false);
            m_duration->setEnabled(false);
        }
        return;
    }
    // Indexed by the unit code. Unit 1 has returned above, so the two null entries are never used;
    // units 5 to 7 leave the time edit and its mask as they are.
    static const char* const kMasks[] = {nullptr, nullptr, "ss", "mm : ss", kMaskTime};
    if (unit <= 4) {
        m_time->setEnabled(true);
        SetTimeMask(kMasks[unit]);
    }
    // Undoes the greying that "Second" causes for a relay, but only while the time trigger is
    // chosen.
    if (relay && Radio(IDC_TRIGGER_TIME)->isChecked()) {
        Control(IDC_DURATION_ENABLED)->setEnabled(true);
        m_duration->setEnabled(true);
    }
}

void TzkSchedBrightnessSub::OnDateRule(int rule)
{
    ApplyDateRule(rule);
    // January 1 is brought in once at most. A date stored with this rule, or one the person has
    // typed since, is not overwritten when the rule is clicked again.
    if (rule == 4 && !m_dayOfYearKnown) {
        SetJanuaryFirst(IDC_MONTH_OF_YEAR, IDC_DAY_OF_YEAR);
        m_dayOfYearKnown = true;
    }
}

void TzkSchedBrightnessSub::OnBegin(bool onDate)
{
    SetDateSide(onDate, IDC_BEGIN_ON_DATE, IDC_IMMEDIATELY, IDC_BEGIN_MONTH, IDC_BEGIN_DAY, m_beginKnown);
}

void TzkSchedBrightnessSub::OnEnd(bool onDate)
{
    SetDateSide(onDate, IDC_END_ON_DATE, IDC_NEVER, IDC_END_MONTH, IDC_END_DAY, m_endKnown);
}

void TzkSchedBrightnessSub::SetDateSide(bool onDate, int onDateId, int otherwiseId, int monthId, int dayId, bool& known)
{
    // Needed when OnTriggerTime gets here through OnBegin or OnEnd, where nobody clicked this
    // radio.
    Radio(onDate ? onDateId : otherwiseId)->setChecked(true);
    Control(monthId)->setEnabled(onDate);
    Control(dayId)->setEnabled(onDate);
    // `known` is the caller's member, so a date survives switching to "Immediately" or "Never" and
    // back.
    if (onDate && !known) {
        SetJanuaryFirst(monthId, dayId);
        known = true;
    }
}

void TzkSchedBrightnessSub::SetJanuaryFirst(int monthId, int dayId)
{
    Control<QComboBox>(monthId)->setCurrentIndex(0);
    Control<QLineEdit>(dayId)->setText(QStringLiteral("1"));
    // Only a person's choice of a date brings this first date in: it is theirs.
    m_presented.insert(monthId);
    // Setting a control from code is not an act in itself. Without these entries KeepUntouched
    // would restore the stored month and day over the January 1 the person sees.
    m_presented.insert(dayId);
}

bool TzkSchedBrightnessSub::FieldActed(int id) const
{
    return Acted(id) || m_presented.count(id) != 0;
}

bool TzkSchedBrightnessSub::AnyActed(std::initializer_list<int> ids) const
{
    // Counts direct acts alone. For a month or day that January 1 may have filled, ask FieldActed
    // instead.
    return std::any_of(ids.begin(), ids.end(), [this](int id) { return Acted(id); });
}

// Expects `e` as ReadControls just filled it. Values that passed through a control may have been
// changed by it, so each one nobody acted on is replaced with the stored value. Both steps start
// over at every OK, so a refused attempt leaves no trace in these fields.
void TzkSchedBrightnessSub::KeepUntouched(CQVEvent& e) const
{
    using uikit::KeptUnlessActed;
    const CQVEvent& stored = *m_stored;
    const auto time = [](ScheduleTime& t, const ScheduleTime& kept, const shellctl::CDaysTimeEdit* edit) {
        // Each part is decided alone. If only the minute of 10:20:30 is edited to 25, the result
        // is 10:25:30 with the hour and second taken from the stored event.
        t.hour = KeptUnlessActed(kept.hour, t.hour, edit->FieldActed('h'));
        t.minute = KeptUnlessActed(kept.minute, t.minute, edit->FieldActed('m'));
        t.second = KeptUnlessActed(kept.second, t.second, edit->FieldActed('s'));
        // The spare values have no control.
        t.value32 = kept.value32;
        t.value16 = kept.value16;
    };
    time(e.OccursAt, stored.OccursAt, m_time);
    // The month asks FieldActed because January 1 may have been filled in for the person; the
    // weekday is never filled that way, so Acted is enough.
    e.OccursAt.month = KeptUnlessActed(stored.OccursAt.month, e.OccursAt.month, FieldActed(IDC_MONTH_OF_YEAR));
    e.OccursAt.weekday = KeptUnlessActed(stored.OccursAt.weekday, e.OccursAt.weekday, Acted(IDC_WEEKDAY));
    // The day is read from the edit of the date rule in force.
    const bool dayActed = (Radio(IDC_DAY_OF_MONTH_RULE)->isChecked() && FieldActed(IDC_DAY_OF_MONTH)) ||
                          (Radio(IDC_DAY_OF_YEAR_RULE)->isChecked() && FieldActed(IDC_DAY_OF_YEAR));
    e.OccursAt.day = KeptUnlessActed(stored.OccursAt.day, e.OccursAt.day, dayActed);

    const auto date = [&](ScheduleTime& t, const ScheduleTime& kept, int month, int day,
                          const shellctl::CDaysTimeEdit* edit) {
        time(t, kept, edit);
        t.month = KeptUnlessActed(kept.month, t.month, FieldActed(month));
        t.day = KeptUnlessActed(kept.day, t.day, FieldActed(day));
        // The beginning and the ending have no weekday control, so the stored one is kept in any
        // case.
        t.weekday = kept.weekday;
    };
    date(e.Beginning, stored.Beginning, IDC_BEGIN_MONTH, IDC_BEGIN_DAY, m_beginTime);
    date(e.Ending, stored.Ending, IDC_END_MONTH, IDC_END_DAY, m_endTime);

    static constexpr char kDurationFields[] = {'J', 'h', 'm', 's'};
    for (size_t i = 0; i < e.Duration.bytes.size(); ++i)
        e.Duration.bytes[i] =
            KeptUnlessActed(stored.Duration.bytes[i], e.Duration.bytes[i], m_duration->FieldActed(kDurationFields[i]));
    e.Duration.value = stored.Duration.value;

    // Each box or radio pair sets its bits; a trigger also sets the beginning and the end.
    const bool trigger = AnyActed({IDC_TRIGGER_TIME, IDC_TRIGGER_COUNT});
    // The mask of bits the person had a hand in. A trigger counts for the beginning and ending
    // bits too, because OnTriggerCount resets both pairs without a click on them.
    const uint32_t acted = uikit::ActedBit(Control(IDC_ENABLED), kEnabled) |
                           (trigger ? kTriggerTime | kTriggerCount | kBeginsOnDate | kEndsOnDate : 0) |
                           uikit::ActedBit(Control(IDC_ONCE), kOnce) |
                           uikit::ActedBit(Control(IDC_DURATION_ENABLED), kDurationOn) |
                           (AnyActed({IDC_IMMEDIATELY, IDC_BEGIN_ON_DATE}) ? kBeginsOnDate : 0) |
                           (AnyActed({IDC_NEVER, IDC_END_ON_DATE}) ? kEndsOnDate : 0);
    // Bits in `acted` come from the controls, the others from the stored word. With a stored low
    // byte of 0x83 and only "Activate Only Once" ticked, ReadControls gives 0x0B, `acted` is 0x08
    // and the result is 0x8B: the 0x80 no control shows is kept.
    e.Status = uikit::KeptBitsUnlessActed(stored.Status, e.Status, acted);
    e.DateRule = KeptUnlessActed(stored.DateRule, e.DateRule,
                                 AnyActed({IDC_EVERY_DAY, IDC_DAY_OF_WEEK_RULE, IDC_DAY_OF_MONTH_RULE, IDC_DAY_OF_YEAR_RULE}));
    // "Trigger On Count" chooses "Day".
    e.OccurrenceUnit = KeptUnlessActed(stored.OccurrenceUnit, e.OccurrenceUnit,
                                       AnyActed({IDC_SECOND, IDC_MINUTE, IDC_HOUR, IDC_DAY, IDC_WEEK, IDC_MONTH,
                                                 IDC_YEAR, IDC_TRIGGER_COUNT}));
    e.Note = KeptUnlessActed(stored.Note, e.Note, Acted(IDC_NOTE));
}

// Warns when the duration of a relay event is switched off. It is a notice only: the box stays
// unticked and OK is not held up.
void TzkSchedBrightnessSub::OnDurationEnabled()
{
    if (m_type != kEventRelay || Control<QCheckBox>(IDC_DURATION_ENABLED)->isChecked())
        return;
    uikit::MessageBox(this, QStringLiteral("If duration is 0 or not enabled then the relay will never de-energize."),
                      QStringLiteral("Warning"), kBoxFlags);
}

void TzkSchedBrightnessSub::OnChangeMode(bool relative)
{
    Radio(relative ? IDC_RELATIVE : IDC_FIXED)->setChecked(true);
    // The cast holds because the change group is visible for brightness events only. The mode goes
    // into the working clone at once; OnOK sets it again from the radios or restores the stored
    // one.
    static_cast<CQVEventBrightness&>(*m_event).ChangeMode = relative ? 1 : 0;
    Control(IDC_NEW_LEVEL)->setEnabled(!relative);
    m_slider->setEnabled(!relative);
    Control(IDC_AMOUNT)->setEnabled(relative);
}

void TzkSchedBrightnessSub::OnSliderMoved()
{
    // The position the move gives; the value follows once the signal is handled.
    Control<QLineEdit>(IDC_NEW_LEVEL)->setText(QString::number(m_slider->sliderPosition()));
}

void TzkSchedBrightnessSub::OnLevelEdited()
{
    bool ok = false;
    const int level = Control<QLineEdit>(IDC_NEW_LEVEL)->text().toInt(&ok);
    // Text that is not a number, an empty edit included, leaves the slider where it is. A typed 20
    // puts the handle at 15 but stays 20 in the edit, and it is the text that OnOK checks.
    if (ok) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(level);
    }
}

void TzkSchedBrightnessSub::OnBnClickedSetColor()
{
    // The button is shown for colour events only, which is what makes this cast valid.
    auto& color = static_cast<CQVEventColor&>(*m_event);
    // The colour dialog writes as it runs: Cancel leaves the event's colour as it was.
    LedColorSetting setting = ColorOf(color);
    CColor dialog(this, &setting);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    SetColor(color, setting);
    // Set on every OK of the colour dialog, also when the colour is the same as before. OnOK lets
    // no colour event through without it.
    m_colorChosen = true;
}

std::optional<uikit::WrittenBytes> TzkSchedBrightnessSub::BytesWritten() const
{
    using R = ScheduleEventRecord;
    uikit::WrittenBytes map;
    // Without a record there are no bytes to point at, so the map is empty.
    if (m_record.empty())
        return map;
    const auto at = [this](size_t offset, size_t size) { return uikit::RecordBytes{m_record, offset, size}; };
    // A time's hour, minute and second; its month and day (ScheduleTime's layout).
    const auto clock = [&at](size_t time) { return at(time, 3); };
    const auto month = [&at](size_t time) { return at(time + 7, 1); };
    const auto day = [&at](size_t time) { return at(time + 8, 1); };
    // The editor's part of the status word is its low byte.
    const uikit::RecordBytes status = at(R::kStatus, 1);
    // The three boxes share one byte with the trigger, beginning and ending radios, so each of
    // them is listed with the whole byte and not with its bit.
    uikit::SameBytes(map, {IDC_ENABLED, IDC_ONCE, IDC_DURATION_ENABLED}, {status});
    // "Trigger On Count" also chooses "Day".
    uikit::SameBytes(map, {IDC_TRIGGER_TIME, IDC_TRIGGER_COUNT}, {status, at(R::kOccurrenceUnit, 1)});
    uikit::SameBytes(map, {IDC_SECOND, IDC_MINUTE, IDC_HOUR, IDC_DAY, IDC_WEEK, IDC_MONTH, IDC_YEAR},
                     {at(R::kOccurrenceUnit, 1)});
    // A date rule reads the day from its own edit; "Day Of Year" brings in January 1 the
    // first time.
    uikit::SameBytes(map, {IDC_EVERY_DAY, IDC_DAY_OF_WEEK_RULE, IDC_DAY_OF_MONTH_RULE, IDC_DAY_OF_YEAR_RULE},
                     {at(R::kDateRule, 1), month(R::kOccursAt), day(R::kOccursAt)});
    // The time edit covers three bytes in a row; month, day and weekday sit at offsets 7, 8 and 11
    // of the same time and are listed under their own controls.
    map.push_back({IDC_TIME, {clock(R::kOccursAt)}});
    map.push_back({IDC_MONTH_OF_YEAR, {month(R::kOccursAt)}});
    map.push_back({IDC_WEEKDAY, {at(R::kOccursAt + 11, 1)}});
    uikit::SameBytes(map, {IDC_DAY_OF_MONTH, IDC_DAY_OF_YEAR}, {day(R::kOccursAt)});
    map.push_back({IDC_DURATION, {at(R::kDurationBytes, 4)}});
    // "On Date:" brings in January 1 the first time.
    for (const auto& [time, radios, monthId, dayId, timeId] :
         {std::tuple{R::kBeginning, std::pair{int{IDC_IMMEDIATELY}, int{IDC_BEGIN_ON_DATE}}, int{IDC_BEGIN_MONTH},
                     int{IDC_BEGIN_DAY}, int{IDC_BEGIN_TIME}},
          std::tuple{R::kEnding, std::pair{int{IDC_NEVER}, int{IDC_END_ON_DATE}}, int{IDC_END_MONTH}, int{IDC_END_DAY},
                     int{IDC_END_TIME}}}) {
        // The radios are listed with the month and day as well, since a click on "On Date:" can
        // change both.
        uikit::SameBytes(map, {radios.first, radios.second}, {status, month(time), day(time)});
        map.push_back({monthId, {month(time)}});
        map.push_back({dayId, {day(time)}});
        map.push_back({timeId, {clock(time)}});
    }
    map.push_back({IDC_NOTE, {at(R::kNote, R::kNoteSize)}});
    // The change a brightness or colour event makes: its action.
    uikit::SameBytes(map, {IDC_FIXED, IDC_RELATIVE, IDC_SLIDER, IDC_NEW_LEVEL, IDC_AMOUNT, IDC_SET_COLOR},
                     {at(R::kActionCode, 2), at(R::kActionData, CQVEventColor::kActionSize)});
    return map;
}

// Reads every control, greyed or hidden ones too, and sets values without a control to 0. The
// result is therefore not fit to store until KeepUntouched has run over it.
void TzkSchedBrightnessSub::ReadControls(CQVEvent& e)
{
    const shellctl::DaysTimeValue time = m_time->GetValue();
    e.OccursAt.hour = static_cast<uint8_t>(time.hour);
    e.OccursAt.minute = static_cast<uint8_t>(time.minute);
    e.OccursAt.second = static_cast<uint8_t>(time.second);
    e.OccursAt.value32 = 0;
    e.OccursAt.value16 = 0;
    e.OccursAt.month = static_cast<uint8_t>(Control<QComboBox>(IDC_MONTH_OF_YEAR)->currentIndex() + 1);
    e.OccursAt.weekday = static_cast<uint8_t>(std::max(0, Control<QComboBox>(IDC_WEEKDAY)->currentIndex()));
    // With the first two rules no day is read and the one already in the event stays.
    if (Radio(IDC_DAY_OF_MONTH_RULE)->isChecked())
        e.OccursAt.day = static_cast<uint8_t>(Control<QLineEdit>(IDC_DAY_OF_MONTH)->text().toUInt());
    else if (Radio(IDC_DAY_OF_YEAR_RULE)->isChecked())
        e.OccursAt.day = static_cast<uint8_t>(Control<QLineEdit>(IDC_DAY_OF_YEAR)->text().toUInt());

    auto readDate = [this](ScheduleTime& date, int month, int day, shellctl::CDaysTimeEdit* timeEdit) {
        const shellctl::DaysTimeValue t = timeEdit->GetValue();
        // Starts from an empty time, so the weekday and the spare values are cleared here and come
        // back from the stored event in KeepUntouched.
        date = ScheduleTime{};
        date.hour = static_cast<uint8_t>(t.hour);
        date.minute = static_cast<uint8_t>(t.minute);
        date.second = static_cast<uint8_t>(t.second);
        date.month = static_cast<uint8_t>(Control<QComboBox>(month)->currentIndex() + 1);
        date.day = static_cast<uint8_t>(Control<QLineEdit>(day)->text().toUInt());
    };
    readDate(e.Beginning, IDC_BEGIN_MONTH, IDC_BEGIN_DAY, m_beginTime);
    readDate(e.Ending, IDC_END_MONTH, IDC_END_DAY, m_endTime);

    const shellctl::DaysTimeValue d = m_duration->GetValue();
    // Limited before the cast so that the byte cannot wrap: 300 days would otherwise become 44.
    // OnOK looks at the edit's own value and refuses such a duration.
    e.Duration.bytes = {static_cast<uint8_t>(std::min(d.dayOfYear, schedules::kMaxDurationDays)),
                        static_cast<uint8_t>(d.hour), static_cast<uint8_t>(d.minute), static_cast<uint8_t>(d.second)};
    e.Duration.value = 0;

    uint32_t flags = 0;
    const std::pair<int, uint32_t> bits[] = {
        {IDC_ENABLED, kEnabled},          {IDC_TRIGGER_TIME, kTriggerTime},     {IDC_TRIGGER_COUNT, kTriggerCount},
        {IDC_ONCE, kOnce},                {IDC_DURATION_ENABLED, kDurationOn}, {IDC_BEGIN_ON_DATE, kBeginsOnDate},
        {IDC_END_ON_DATE, kEndsOnDate},
    };
    for (const auto& [id, bit] : bits)
        if (Control<QAbstractButton>(id)->isChecked())
            flags |= bit;
    // Only the low byte is the editor's; the rest of the word stays as the device had it.
    e.Status = (e.Status & ~uint32_t{0xFF}) | flags;
    e.DateRule = 0;
    // At most one rule is checked, and 0 remains when none is. The unit below is read in the same
    // way.
    for (int i = 3; i >= 0; --i)
        if (Radio(kRuleIds[i])->isChecked())
            e.DateRule = static_cast<uint8_t>(i + 1);
    e.OccurrenceUnit = 0;
    for (int i = 6; i >= 0; --i)
        if (Radio(kUnitIds[i])->isChecked())
            e.OccurrenceUnit = static_cast<uint8_t>(i + 1);
    e.Note = Control<QLineEdit>(IDC_NOTE)->text().left(static_cast<int>(ScheduleEventRecord::kNoteSize)).toLatin1().toStdString();
}

bool TzkSchedBrightnessSub::OnOK()
{
    // Comes before the check for an untouched event, so a colour event needs a colour chosen in
    // this window even if only its note was changed.
    if (m_type == kEventColor && !m_colorChosen) {
        uikit::MessageBox(this, QStringLiteral("Please choose a color before saving"), QStringLiteral("Need Color"),
                          kBoxFlags);
        return false;
    }
    // OK on an event nobody touched keeps it as it is, with what its fields cannot show (a
    // count beyond 366 days, a date outside 1970-2105, a code no list names).
    if (!m_colorChosen && !uikit::Acted(this))
        return true;
    // The device keeps the note as Latin-1 bytes: another character would become '?'.
    if (Acted(IDC_NOTE) && RefuseOutsideLatin1(this, Control<QLineEdit>(IDC_NOTE), QStringLiteral("The note"),
                                               QStringLiteral("Invalid Entry")))
        return false;
    // The order is fixed: KeepUntouched corrects what ReadControls read. The other way round, the
    // controls would overwrite the stored values again.
    ReadControls(*m_event);
    KeepUntouched(*m_event);
    // Collected rather than returned at once, so that a brightness event with a wrong duration
    // also has its level or amount checked in the same OK.
    bool refused = false;
    const bool durationOn = Control<QCheckBox>(IDC_DURATION_ENABLED)->isChecked();
    const shellctl::DaysTimeValue d = m_duration->GetValue();
    if (d.dayOfYear > schedules::kMaxDurationDays) {
        // One byte holds the days: a longer duration would go out as another one.
        uikit::MessageBox(this, QStringLiteral("The duration's days range extents are 0 to 255.  Please enter a value within that range."),
                          QStringLiteral("Invalid Entry"), kBoxFlags);
        refused = true;
    } else if (durationOn && d.dayOfYear == 0 && d.hour == 0 && d.minute == 0 && d.second == 0) {
        uikit::MessageBox(this, QStringLiteral("Duration enabled but fields are all zero. Cannot send."),
                          QStringLiteral("Invalid Entry"), kBoxFlags);
        refused = true;
    }
    if (m_type == kEventBrightness) {
        auto& b = static_cast<CQVEventBrightness&>(*m_event);
        // Only the edit of the chosen mode is read and checked; the greyed one may hold anything.
        const bool relative = Radio(IDC_RELATIVE)->isChecked();
        const QString text = Control<QLineEdit>(relative ? IDC_AMOUNT : IDC_NEW_LEVEL)->text().trimmed();
        const bool changeActed = relative ? AnyActed({IDC_FIXED, IDC_RELATIVE, IDC_AMOUNT})
                                          : AnyActed({IDC_FIXED, IDC_RELATIVE, IDC_NEW_LEVEL, IDC_SLIDER});
        if (!changeActed) {
            // The change as it came, also a level the edit shows but OK would refuse.
            const auto& stored = static_cast<const CQVEventBrightness&>(*m_stored);
            // Puts back all three values together, since the mode decides which of the other two
            // applies. A refused duration still keeps the dialog open.
            b.ChangeMode = stored.ChangeMode;
            b.FixedLevel = stored.FixedLevel;
            b.RelativeChange = stored.RelativeChange;
            return !refused;
        }
        int value = 0;
        if (!schedules::BrightnessValueValid(relative, text.toStdString(), value)) {
            uikit::MessageBox(this, QString::fromLatin1(schedules::BrightnessRangeText(relative)),
                              QStringLiteral("Invalid Entry"), kBoxFlags);
            return false;
        }
        // Only the value of the chosen mode is written; the other one keeps what the event already
        // has.
        b.ChangeMode = relative ? 1 : 0;
        if (relative)
            b.RelativeChange = static_cast<int8_t>(value);
        else
            b.FixedLevel = static_cast<uint8_t>(value);
    }
    return !refused;
}
