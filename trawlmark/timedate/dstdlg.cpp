/*
 * Edits a daylight saving rule kept as a block of bytes. Refresh decodes the rule into the
 * controls; on OK, ReadForm collects their values, ReadActs collects which of them the person
 * touched, and ApplyActedDstForm merges the two into the rule. Presets, the UTC box and the choice
 * between a week and an absolute day write to the rule at once, while the other fields wait for
 * OK. The day and month lists must be filled before the first Refresh, or nothing could be
 * selected in them.
 */
#include "trawlmark/timedate/dstdlg.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeZone>

#include "corvalink/netappliance.h"
#include "trawlmark/timedate/dsttimefields.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace timedate;

namespace {

// Follows the five week buttons, whose group ids 1 to 5 are the week numbers the rule stores. The
// value must stay outside that range.
constexpr int kAbsoluteButton = 6;
constexpr int kDayOfMonthChars = 2;
// Position plus one is the stored week, so "Last" is 5.
const char* const kWeekNames[] = {"First", "Second", "Third", "Fourth", "Last"};
// The position is the stored day of the week, with Sunday as 0.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The position is the stored month less one, so March is at 2 and stored as 3.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

constexpr char kSystemPresetText[] =
    "Default to daylight saving time.  Daylight savings time shift reference is local time instead of UTC.";
constexpr char kSystemPresetTitle[] = "DST Reference";
constexpr char kInvalidEntryTitle[] = "Invalid Entry";
constexpr char kDayOfMonthText[] = "The day of the month must be between 1 and 31.";

// An index the list lacks leaves it blank instead of picking a wrong entry, and ReadForm takes
// blank to mean "keep what the rule holds". Month 13 arrives as index 12, which is not below the
// count of 12, so it becomes -1.
void SelectIndex(QComboBox* combo, int index)
{
    QSignalBlocker block(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// The rule is copied, so edits do not reach the caller's own. Whether the UTC choice is hidden is
// decided once from the device and applied on each UpdateEnabling.
CDstDlg::CDstDlg(QWidget* parent, const CNetAppliance& device, const DstRule& rule)
    : uikit::Dialog(parent), m_hidesUtc(HidesUtcChoice(device)), m_rule(rule)
{
    setWindowTitle(QStringLiteral("Daylight Saving Time Configuration"));
    uikit::Form form(this);

    {
        uikit::Form bias = form.Group(QStringLiteral("Daylight Bias"));
        m_bias = new DstTimeFields(bias, {IDC_BIAS_HOURS, IDC_BIAS_MINUTES, IDC_BIAS_SECONDS, IDC_BIAS_SPIN,
                                          IDC_BIAS_BACKGROUND});
        // Never shown: it only carries the sign of a negative bias through the dialog.
        m_biasNegative = bias.Check(IDC_BIAS_NEGATIVE, QStringLiteral("Bias is negative?"));
        m_biasNegative->hide();
        m_biasNegative->setEnabled(false);
    }
    m_disable = form.Check(IDC_DISABLE, QStringLiteral("Disable daylight time"));
    connect(m_disable, &QCheckBox::clicked, this, [this] { OnDisableClicked(); });
    {
        uikit::Form utc = form.Group(QStringLiteral("Time reference for daylight saving time shift"), IDC_UTC_GROUP);
        // Kept so that UpdateEnabling can disable and hide the whole frame. It is used there
        // without a null check, so the form's host has to be a QGroupBox.
        m_utcGroup = qobject_cast<QGroupBox*>(utc.Host());
        m_useUtc = utc.Check(IDC_USE_UTC, QStringLiteral("Use UTC instead of local time"));
        connect(m_useUtc, &QCheckBox::clicked, this, &CDstDlg::OnUtcClicked);
    }
    BuildSide(form, m_start, QStringLiteral("Daylight saving time start"), IDC_START_FIRST, IDC_START_ABSOLUTE,
              IDC_START_DAY_OF_WEEK, IDC_START_MONTH, IDC_START_DAY_OF_MONTH,
              {IDC_START_HOURS, IDC_START_MINUTES, IDC_START_SECONDS, IDC_START_SPIN, IDC_START_BACKGROUND});
    BuildSide(form, m_end, QStringLiteral("Daylight saving time end"), IDC_END_FIRST, IDC_END_ABSOLUTE,
              IDC_END_DAY_OF_WEEK, IDC_END_MONTH, IDC_END_DAY_OF_MONTH,
              {IDC_END_HOURS, IDC_END_MINUTES, IDC_END_SECONDS, IDC_END_SPIN, IDC_END_BACKGROUND});
    {
        uikit::Form presets = form.Row();
        m_usCanada = presets.Button(IDC_US_CANADA, QStringLiteral("&US/Canada Standard"));
        m_eu = presets.Button(IDC_EU, QStringLiteral("&EU standard"));
        m_system = presets.Button(IDC_SYSTEM_SETTING, QStringLiteral("Current &Windows Setting"));
        connect(m_usCanada, &QPushButton::clicked, this, &CDstDlg::OnUsCanada);
        connect(m_eu, &QPushButton::clicked, this, &CDstDlg::OnEu);
        connect(m_system, &QPushButton::clicked, this, &CDstDlg::OnSystemSetting);
    }
    form.OkCancel();
}

CDstDlg::~CDstDlg() = default;

// Builds one transition's controls for both start and end. The side is captured by reference in
// the click handler, which works because m_start and m_end are members of the dialog.
void CDstDlg::BuildSide(uikit::Form& form, Side& side, const QString& title, int firstWeekId, int absoluteId,
                        int dayOfWeekId, int monthId, int dayOfMonthId, const std::array<int, 5>& timeIds)
{
    uikit::Form group = form.Group(title);
    side.radios = new QButtonGroup(this);
    {
        uikit::Form weeks = group.Row();
        // The week buttons' control ids are counted up from the first one, so the five ids must be
        // consecutive: w = 4 gives firstWeekId + 4 and group id 5. BytesWritten relies on the same
        // run.
        for (int w = 0; w < 5; ++w)
            side.radios->addButton(weeks.Radio(firstWeekId + w, QString::fromLatin1(kWeekNames[w])), w + 1);
        side.radios->addButton(weeks.Radio(absoluteId, QStringLiteral("Absolute")), kAbsoluteButton);
    }
    {
        uikit::Form row = group.Row();
        side.dayOfWeek = row.Combo(dayOfWeekId);
        side.month = row.Combo(monthId);
        side.dayOfMonth = row.Edit(dayOfMonthId, kDayOfMonthChars);
    }
    side.time = new DstTimeFields(group, {timeIds[0], timeIds[1], timeIds[2], timeIds[3], timeIds[4]});
    // idClicked comes from the person's clicks only, so RefreshSide can check buttons without
    // writing to the rule through OnSideRadio.
    connect(side.radios, &QButtonGroup::idClicked, this, [this, &side](int id) { OnSideRadio(side, id); });
}

void CDstDlg::OnInitDialog()
{
    // The lists are filled before Refresh because SelectIndex compares with the number of entries;
    // on an empty list every index would come out as -1.
    for (Side* side : {&m_start, &m_end}) {
        for (const char* day : kDayNames)
            side->dayOfWeek->addItem(QString::fromLatin1(day));
        for (const char* month : kMonthNames)
            side->month->addItem(QString::fromLatin1(month));
    }
    Refresh();
}

// Redraws everything from the rule, replacing text that was typed but not yet applied. It runs at
// the start and after each preset.
void CDstDlg::Refresh()
{
    {
        QSignalBlocker block(m_disable);
        m_disable->setChecked(DaylightDisabled(m_rule));
    }
    {
        QSignalBlocker block(m_useUtc);
        m_useUtc->setChecked(m_rule[kDstUtcFlagAt] != 0);
    }
    const int32_t bias = DaylightBias(m_rule);
    // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
    // counterpart. A bias of -5400 gives 5400, shown as 1 hour, 30 minutes, 0 seconds, and the
    // hidden box keeps the minus sign.
    const uint32_t magnitude = bias < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(bias)) : static_cast<uint32_t>(bias);
    m_bias->SetTime(magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
    m_biasNegative->setChecked(bias < 0);
    RefreshSide(m_start);
    RefreshSide(m_end);
    // Has to come last, since it reads the "Disable" box set above.
    UpdateEnabling();
}

void CDstDlg::RefreshSide(Side& side)
{
    // The day field has two meanings: a day of the month when the absolute flag is set, otherwise
    // a week number from 1 to 5.
    const DstTransition t = ReadTransition(m_rule, side.which);
    // No radio at all for a week byte outside 1-5: the group must let go of its choice.
    side.radios->setExclusive(false);
    for (QAbstractButton* button : side.radios->buttons()) {
        QSignalBlocker block(button);
        button->setChecked(false);
    }
    // The day-of-month text is set only in the absolute form. In the week form the old text stays
    // in a field that UpdateEnabling greys out.
    if (t.absolute) {
        side.radios->button(kAbsoluteButton)->setChecked(true);
        side.dayOfMonth->setText(QString::number(t.day));
    } else if (t.day >= 1 && t.day <= kLastWeek) {
        side.radios->button(t.day)->setChecked(true);
    }
    // Exclusive again, so that the person's next click clears the button chosen before.
    side.radios->setExclusive(true);
    SelectIndex(side.dayOfWeek, t.dayOfWeek);
    // Lists count from 0 and months from 1: month 3 selects index 2, and month 0 gives -1, a blank
    // list.
    SelectIndex(side.month, t.month - 1);
    side.time->SetTime(t.hour, t.minute, t.second);
}

void CDstDlg::UpdateEnabling()
{
    const bool on = !m_disable->isChecked();
    m_bias->SetEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{m_usCanada, m_eu, m_system, m_useUtc, m_utcGroup})
        w->setEnabled(on);
    for (Side* side : {&m_start, &m_end}) {
        for (QAbstractButton* button : side->radios->buttons())
            button->setEnabled(on);
        side->month->setEnabled(on);
        side->time->SetEnabled(on);
        // Taken from the rule and not from the buttons, so whoever changes the form must write the
        // flag first, as OnSideRadio and the presets do. An absolute day opens the day of the
        // month and closes the day of the week.
        const bool absolute = ReadTransition(m_rule, side->which).absolute != 0;
        side->dayOfWeek->setEnabled(on && !absolute);
        side->dayOfMonth->setEnabled(on && absolute);
    }
    // Stays last because the loop above may just have enabled the EU button and the UTC box. On
    // such devices the two are hidden together.
    if (m_hidesUtc) {
        m_eu->setEnabled(false);
        m_eu->hide();
        m_useUtc->setEnabled(false);
        m_useUtc->hide();
        m_utcGroup->hide();
    }
}

// Changes only what is enabled. The rule keeps its bytes until OK, so unticking the box brings the
// same settings back.
void CDstDlg::OnDisableClicked()
{
    UpdateEnabling();
}

// Writes just the absolute flag now and leaves the other fields of the transition as they were;
// the week or day number is read on OK. The day fields can follow the flag directly, because these
// buttons can be clicked only while daylight time is enabled.
void CDstDlg::OnSideRadio(Side& side, int id)
{
    DstTransition t = ReadTransition(m_rule, side.which);
    t.absolute = id == kAbsoluteButton ? 1 : 0;
    WriteTransition(m_rule, side.which, t);
    side.dayOfWeek->setEnabled(!t.absolute);
    side.dayOfMonth->setEnabled(t.absolute != 0);
}

void CDstDlg::OnUtcClicked(bool checked)
{
    // ReadForm does not collect this flag, so this is where a click on the box reaches the rule.
    // Refresh shows any nonzero byte as ticked, but a click stores exactly 0 or 1.
    m_rule[kDstUtcFlagAt] = checked ? 1 : 0;
}

void CDstDlg::OnUsCanada()
{
    // Tells ReadActs to treat the whole rule as chosen, and keeps OnOK from leaving early as if
    // nothing had been touched. The handlers here only set it, so it still holds if fields are
    // edited afterwards.
    m_presetChosen = true;
    ApplyUsCanadaPreset(m_rule);
    Refresh();
}

// Can be clicked only on devices that offer the UTC choice, since UpdateEnabling hides the button
// on the others.
void CDstDlg::OnEu()
{
    m_presetChosen = true;
    ApplyEuPreset(m_rule);
    Refresh();
}

void CDstDlg::OnSystemSetting()
{
    m_presetChosen = true;
    // Works from this computer's own time zone and the present moment, so the result can differ
    // from one machine or date to another.
    ApplyZonePreset(m_rule, QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
    // Done before the message box, so the new settings are already visible while the box is open.
    Refresh();
    uikit::MessageBox(this, QString::fromLatin1(kSystemPresetText), QString::fromLatin1(kSystemPresetTitle),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

// Collects the values without judging them or changing the rule. Whether a value counts is settled
// by ReadActs, and the day of the month is checked in OnOK.
DstForm CDstDlg::ReadForm() const
{
    DstForm form;
    form.disabled = m_disable->isChecked();
    form.biasHours = m_bias->Value(DstTimeFields::Hours);
    form.biasMinutes = m_bias->Value(DstTimeFields::Minutes);
    form.biasSeconds = m_bias->Value(DstTimeFields::Seconds);
    form.biasNegative = m_biasNegative->isChecked();
    for (const Side* side : {&m_start, &m_end}) {
        DstForm::Side& out = side->which == Transition::Start ? form.start : form.end;
        const int checked = side->radios->checkedId();
        out.absolute = checked == kAbsoluteButton;
        // Week 0 stands for no week: it results both from "Absolute" (id 6) and from no button at
        // all, when checkedId returns -1.
        out.week = checked >= 1 && checked <= kLastWeek ? checked : 0;
        // A list with nothing chosen (the rule holds a value it has no entry for, such as
        // month 0 while daylight time is off) keeps what the rule holds.
        const DstTransition held = ReadTransition(m_rule, side->which);
        out.dayOfWeek = side->dayOfWeek->currentIndex() >= 0 ? side->dayOfWeek->currentIndex() : held.dayOfWeek;
        // Both branches give a month counted from 0, so the stored month is reduced by one to
        // match the list index. A held month of 0 travels as -1.
        out.month = side->month->currentIndex() >= 0 ? side->month->currentIndex() : held.month - 1;
        out.dayOfMonth = ReadNumber(side->dayOfMonth->text().toStdString());
        out.hour = side->time->Value(DstTimeFields::Hours);
        out.minute = side->time->Value(DstTimeFields::Minutes);
        out.second = side->time->Value(DstTimeFields::Seconds);
    }
    return form;
}

DstActs CDstDlg::ReadActs() const
{
    using uikit::Acted;
    DstActs acts;
    // Ticking "Disable" counts as choosing the whole rule, but unticking it does not. Ticked and
    // then unticked, the box leaves each field to its own flag.
    acts.whole = m_presetChosen || (Acted(m_disable) && m_disable->isChecked());
    // The bias is a single 32-bit number, so touching its spin, sign or any one of the three
    // fields marks all of it.
    acts.bias = Acted(m_bias->Spin()) || Acted(m_biasNegative);
    for (DstTimeFields::Field f : {DstTimeFields::Hours, DstTimeFields::Minutes, DstTimeFields::Seconds})
        acts.bias = acts.bias || Acted(m_bias->Edit(f));
    for (const Side* side : {&m_start, &m_end}) {
        DstActs::Side& out = side->which == Transition::Start ? acts.start : acts.end;
        // One flag covers all six buttons of a side, since weeks and "Absolute" set the same
        // bytes.
        out.form = uikit::AnyActed(side->radios->buttons());
        out.dayOfMonth = Acted(side->dayOfMonth);
        out.dayOfWeek = Acted(side->dayOfWeek);
        out.month = Acted(side->month);
        out.hour = Acted(side->time->Edit(DstTimeFields::Hours));
        out.minute = Acted(side->time->Edit(DstTimeFields::Minutes));
        out.second = Acted(side->time->Edit(DstTimeFields::Seconds));
    }
    return acts;
}

std::optional<uikit::WrittenBytes> CDstDlg::BytesWritten() const
{
    // Without a placement the rule's position in a larger record is unknown, so no map can be
    // given.
    if (!m_placement)
        return std::nullopt;
    const uikit::Placement& rule = *m_placement;
    const auto at = [&rule](size_t from, size_t size) { return rule.Of(from, size); };
    // The last edited offset is itself part of the block, hence the plus one: offsets 4 to 9 would
    // make 6 bytes.
    const size_t block = kDstEditedLast + 1 - kDstEditedFirst;
    uikit::WrittenBytes map;
    // A preset rewrites the whole block and sets the time reference; "Disable daylight time"
    // ticked clears the block.
    for (int preset : {IDC_US_CANADA, IDC_EU, IDC_SYSTEM_SETTING}) {
        std::vector<uikit::RecordBytes> bytes = at(kDstEditedFirst, block);
        // The UTC flag is appended as a range of its own, because the presets can set it as well
        // as the block.
        for (const uikit::RecordBytes& b : at(kDstUtcFlagAt, 1))
            bytes.push_back(b);
        map.push_back({preset, bytes});
    }
    map.push_back({IDC_DISABLE, at(kDstEditedFirst, block)});
    map.push_back({IDC_USE_UTC, at(kDstUtcFlagAt, 1)});
    uikit::SameBytes(map, {IDC_BIAS_HOURS, IDC_BIAS_MINUTES, IDC_BIAS_SECONDS, IDC_BIAS_SPIN, IDC_BIAS_NEGATIVE},
                     at(kDaylightBiasAt, sizeof(int32_t)));
    // Each transition: absolute flag (2 bytes), month, day of week, week or day of the
    // month, hour, minute, second.
    struct SideIds {
        size_t first;
        int firstWeek, absolute, dayOfWeek, month, dayOfMonth, hours, minutes, seconds, spin;
    };
    for (const SideIds& s : {SideIds{kDstStartAt, IDC_START_FIRST, IDC_START_ABSOLUTE, IDC_START_DAY_OF_WEEK,
                                     IDC_START_MONTH, IDC_START_DAY_OF_MONTH, IDC_START_HOURS, IDC_START_MINUTES,
                                     IDC_START_SECONDS, IDC_START_SPIN},
                             SideIds{kDstEndAt, IDC_END_FIRST, IDC_END_ABSOLUTE, IDC_END_DAY_OF_WEEK, IDC_END_MONTH,
                                     IDC_END_DAY_OF_MONTH, IDC_END_HOURS, IDC_END_MINUTES, IDC_END_SECONDS,
                                     IDC_END_SPIN}}) {
        // A week or "Absolute" sets the flag and the day byte, and an absolute day has no
        // day of week.
        std::vector<uikit::RecordBytes> form = at(s.first, 2);
        for (const uikit::RecordBytes& b : at(s.first + 3, 2))
            form.push_back(b);
        for (int w = 0; w < kLastWeek; ++w)
            map.push_back({s.firstWeek + w, form});
        map.push_back({s.absolute, form});
        map.push_back({s.month, at(s.first + 2, 1)});
        map.push_back({s.dayOfWeek, at(s.first + 3, 1)});
        map.push_back({s.dayOfMonth, at(s.first + 4, 1)});
        map.push_back({s.hours, at(s.first + 5, 1)});
        map.push_back({s.minutes, at(s.first + 6, 1)});
        map.push_back({s.seconds, at(s.first + 7, 1)});
        // The spin steps whichever of the three fields is current.
        map.push_back({s.spin, at(s.first + 5, 3)});
    }
    return map;
}

// Leaves early when nothing was touched, then checks the days, and only then writes. Returning
// false means a day was refused and its field has the focus.
bool CDstDlg::OnOK()
{
    const DstForm form = ReadForm();
    // Untouched, the rule stays as the device keeps it, even where the controls cannot
    // show it (a month or a day no list entry names); acted on, each field the person
    // left keeps its bytes too (ReadActs).
    if (!uikit::Acted(this) && !m_presetChosen)
        return true;
    const DstActs acts = ReadActs();
    // With daylight time off the days are not checked, so a bad day of the month cannot block OK.
    if (!form.disabled) {
        for (const Side* side : {&m_start, &m_end}) {
            const DstActs::Side& acted = side->which == Transition::Start ? acts.start : acts.end;
            // Only a day the person gave is checked: one the device holds stays as it is.
            if (!acts.whole && !acted.form && !acted.dayOfMonth)
                continue;
            if (!DayOfMonthValid(side->which == Transition::Start ? form.start : form.end)) {
                uikit::MessageBox(this, QString::fromLatin1(kDayOfMonthText), QString::fromLatin1(kInvalidEntryTitle),
                                  uikit::MB_OK | uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
                side->dayOfMonth->setFocus();
                return false;
            }
        }
    }
    // Reached only after both sides have passed, so a bad end day keeps the start's new values out
    // of the rule too. Fields that ReadActs did not mark keep their bytes.
    ApplyActedDstForm(m_rule, form, acts);
    return true;
}
