/*
 * Edits the leap-second settings: an enable switch, a polarity, a date and, where the device
 * offers it, a time reference. The settings bytes are the single source of truth: each handler
 * changes them first and then calls Refresh, which sets all the controls from them again. The date
 * picker has two special states, one for a record without a date and one for a stored date that is
 * not valid. In the first, the picker shows a proposal that reaches the record only through OnOK
 * or a change of date, and m_dateFromPicker marks this.
 */
#include "trawlmark/admin/leapseconddlg.h"

#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/bytefields.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

// The picker's range; the day before it stands for a stored date that is no date.
const QDate kFirstDate(1601, 1, 2);
// Lies one day before the normal minimum, so a person cannot pick it while a real date is shown.
const QDate kInvalidMarker(1601, 1, 1);
const QDate kLastDate(9999, 12, 31);

// The controls whose use counts as confirming a proposed date in OnOK.
constexpr int kFieldIds[] = {CTZK1000LeapSecondDateDlg::IDC_ENABLE, CTZK1000LeapSecondDateDlg::IDC_POSITIVE,
                             CTZK1000LeapSecondDateDlg::IDC_NEGATIVE, CTZK1000LeapSecondDateDlg::IDC_DATE,
                             CTZK1000LeapSecondDateDlg::IDC_UTC, CTZK1000LeapSecondDateDlg::IDC_LOCAL};

}  // namespace

CTZK1000LeapSecondDateDlg::CTZK1000LeapSecondDateDlg(QWidget* parent, const CTzk1000NetAppliance& working,
                                                     const LeapSecondSettings& settings)
    : uikit::Dialog(parent), m_working(working), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Leap Second"));
    uikit::Form form(this);
    QLabel* note = form.Label(QStringLiteral(
        "Manually enter the date of the next leap second. The leap second insertion/deletion always occurs at 11:59:59 "
        "p.m. on the date selected. Time is UTC unless option for Local appears."));
    note->setWordWrap(true);
    QCheckBox* enable = form.Check(IDC_ENABLE, QStringLiteral("Enable Leap Second"));
    uikit::Form polarity = form.GroupRow(QStringLiteral("Leap Second Polarity"));
    QRadioButton* positive = polarity.Radio(IDC_POSITIVE, QStringLiteral("Positive"));
    QRadioButton* negative = polarity.Radio(IDC_NEGATIVE, QStringLiteral("Negative"));
    m_date = form.Add(new QDateEdit, IDC_DATE);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("M/d/yyyy"));
    m_date->setDateRange(kFirstDate, kLastDate);
    uikit::Form reference = form.GroupRow(QStringLiteral("Leap Second Time Reference"), IDC_REFERENCE_GROUP);
    QRadioButton* utc = reference.Radio(IDC_UTC, QStringLiteral("UTC time"));
    QRadioButton* local = reference.Radio(IDC_LOCAL, QStringLiteral("Local Time"));
    reference.Host()->hide();
    form.OkCancel();

    // These handlers hang on clicked, which setChecked does not emit, so Refresh can set the boxes
    // and radios without calling them again.
    connect(enable, &QCheckBox::clicked, this, [this](bool on) {
        m_settings[LEAP_ENABLED] = on ? 1 : 0;
        Refresh();
    });
    connect(positive, &QRadioButton::clicked, this, [this] {
        m_settings[LEAP_NEGATIVE] = 0;
        Refresh();
    });
    connect(negative, &QRadioButton::clicked, this, [this] {
        m_settings[LEAP_NEGATIVE] = 1;
        Refresh();
    });
    connect(utc, &QRadioButton::clicked, this, [this] {
        m_settings[LEAP_LOCAL] = 0;
        Refresh();
    });
    connect(local, &QRadioButton::clicked, this, &CTZK1000LeapSecondDateDlg::OnLocalTime);
    connect(m_date, &QDateEdit::userDateChanged, this, &CTZK1000LeapSecondDateDlg::OnDateChanged);
}

void CTZK1000LeapSecondDateDlg::OnInitDialog()
{
    m_referenceOffered = LeapTimeReferenceOffered(m_working);
    {
        const QSignalBlocker block(m_date);
        // Gives Refresh the current year to propose when the record has no date. The blocker keeps
        // this from reaching OnDateChanged, which would store today's date in the record.
        m_date->setDate(QDate::currentDate());
    }
    Refresh();
}

void CTZK1000LeapSecondDateDlg::Refresh()
{
    // setDate and setMinimumDate can emit userDateChanged; unblocked, merely showing a date would
    // write it to the record and call Refresh again.
    const QSignalBlocker block(m_date);
    Control<QCheckBox>(IDC_ENABLE)->setChecked(m_settings[LEAP_ENABLED] != 0);
    Control<QRadioButton>(IDC_POSITIVE)->setChecked(m_settings[LEAP_NEGATIVE] == 0);
    Control<QRadioButton>(IDC_NEGATIVE)->setChecked(m_settings[LEAP_NEGATIVE] != 0);
    Control(IDC_REFERENCE_GROUP)->setVisible(m_referenceOffered);
    Control<QRadioButton>(IDC_UTC)->setChecked(m_settings[LEAP_LOCAL] == 0);
    Control<QRadioButton>(IDC_LOCAL)->setChecked(m_settings[LEAP_LOCAL] != 0);

    const int day = m_settings[LEAP_DAY];
    const int month = m_settings[LEAP_MONTH];
    const int year = corva::le16(m_settings, LEAP_YEAR);
    // All three parts must be 0 to mean no date. Something like day 0, month 6, year 2027 falls
    // through and is shown as invalid.
    if (day == 0 && month == 0 && year == 0) {
        // No date yet: 31 December of the year the picker shows, taken on OK.
        const int shown = m_date->date() == kInvalidMarker ? QDate::currentDate().year() : m_date->date().year();
        m_date->setMinimumDate(kFirstDate);
        m_date->setSpecialValueText(QString());
        m_date->setDate(QDate(shown, 12, 31));
        m_dateFromPicker = true;
        return;
    }
    const QDate stored(year, month, day);
    // 30 February fails isValid. A stored 1 January 1601 is a real date but equals the marker, so
    // the second test sends it down the invalid path as well.
    if (stored.isValid() && stored >= kFirstDate) {
        m_date->setMinimumDate(kFirstDate);
        // Qt shows the special text whenever the picker stands at its minimum, so it has to be
        // emptied or kFirstDate would be displayed as invalid.
        m_date->setSpecialValueText(QString());
        m_date->setDate(stored);
        return;
    }
    // A stored date that is no calendar date is shown as such and kept unless changed.
    m_date->setMinimumDate(kInvalidMarker);
    m_date->setSpecialValueText(QString::fromLatin1(kInvalidDateText));
    m_date->setDate(kInvalidMarker);
}

void CTZK1000LeapSecondDateDlg::OnLocalTime()
{
    // The click has already moved the radio, but LEAP_LOCAL changes only on Yes; No and Cancel
    // both count as declining.
    const int answer = uikit::MessageBox(
        this, QStringLiteral("Leap at local midnight is NOT STANDARD. Are you sure you want to do this?"),
        QStringLiteral("Verify Local Midnight"), uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    if (answer == uikit::IDYES) {
        m_settings[LEAP_LOCAL] = 1;
        Refresh();
        return;
    }
    // Declined: the radios show the stored choice again, and the click put back is no act.
    Refresh();
    uikit::ForgetActs(Control(IDC_LOCAL));
    uikit::ForgetActs(Control(IDC_UTC));
}

void CTZK1000LeapSecondDateDlg::ReadDate()
{
    const QDate date = m_date->date();
    // The marker only stands for an invalid stored date, so the record's own bytes are kept
    // instead of being replaced by 1 January 1601.
    if (date == kInvalidMarker)
        return;
    // The picker ends at the year 9999, so the casts lose nothing: 30 June 2027 is stored as day
    // 30, month 6 and year bytes EB 07.
    m_settings[LEAP_DAY] = static_cast<uint8_t>(date.day());
    m_settings[LEAP_MONTH] = static_cast<uint8_t>(date.month());
    corva::setLe16(m_settings, LEAP_YEAR, static_cast<uint16_t>(date.year()));
}

void CTZK1000LeapSecondDateDlg::OnDateChanged()
{
    // The record must take the new date before Refresh, which would otherwise put the old one back
    // into the picker.
    ReadDate();
    m_dateFromPicker = false;
    Refresh();
}

std::optional<uikit::WrittenBytes> CTZK1000LeapSecondDateDlg::BytesWritten() const
{
    const uikit::RecordBytes date{"CFG_1", kLeapSecondAt + LEAP_MONTH, 4};
    // While the date is only proposed, acting on any field makes OnOK store it too, so each
    // control then also lists the four bytes of month, day and year.
    const auto with = [this, &date](size_t at, size_t size) {
        std::vector<uikit::RecordBytes> bytes{{"CFG_1", kLeapSecondAt + at, size}};
        if (m_dateFromPicker)
            bytes.push_back(date);
        return bytes;
    };
    uikit::WrittenBytes map;
    uikit::SameBytes(map, {IDC_ENABLE}, with(LEAP_ENABLED, 1));
    uikit::SameBytes(map, {IDC_POSITIVE, IDC_NEGATIVE}, with(LEAP_NEGATIVE, 1));
    uikit::SameBytes(map, {IDC_UTC, IDC_LOCAL}, with(LEAP_LOCAL, 1));
    uikit::SameBytes(map, {IDC_DATE}, with(LEAP_MONTH, 4));
    return map;
}

bool CTZK1000LeapSecondDateDlg::OnOK()
{
    // A record without a date shows 31 December: that date is taken once the person acted
    // on the window (they confirm what it shows); an untouched OK keeps the record, no
    // leap second pending.
    const bool acted = std::any_of(std::begin(kFieldIds), std::end(kFieldIds), [this](int id) { return Acted(id); });
    // For example, ticking only the enable box on a record without a date stores 31 December of
    // the year shown along with the switch.
    if (m_dateFromPicker && acted)
        ReadDate();
    return true;
}
