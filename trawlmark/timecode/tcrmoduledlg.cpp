/*
 * Edits the time-code reader's byte record through a modal dialog. Refresh decodes the record into
 * the controls, and Store gathers the controls into one TcrChoices, with a flag for each value
 * telling whether the person acted on it, and lets StoreTcrRecord check and write them. Clicks on
 * the date, time reference and calibration buttons store at once, while typed numbers and the NASA
 * choice wait for the next Store, at the latest the one in OnOK. The edits collect in the dialog's
 * own record, which OpenTcrModule copies back after OK.
 */
#include "trawlmark/timecode/tcrmoduledlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/timecode/quietfill.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

// Runs parallel to m_nasaButtons, so Refresh and Store translate through the same table: button 1
// (DCLS) stands for code 2. Reordering one without the other would store the wrong code.
constexpr uint8_t kNasaCodes[3] = {4, 2, 0};

// Checks the button `which` of a set and clears its sisters (none for -1).
template <size_t N>
void CheckOne(const std::array<QRadioButton*, N>& buttons, int which)
{
    // setChecked does not emit clicked, the signal the handlers are connected to, so setting
    // buttons here cannot start another Store.
    for (size_t i = 0; i < N; ++i)
        buttons[i]->setChecked(static_cast<int>(i) == which);
}

}  // namespace

// The record is copied but the working appliance is kept by reference, so it must outlive the
// dialog. The shared pointer keeps the live appliance alive for as long as the dialog holds it.
CTzk1000TcrModuleDlg::CTzk1000TcrModuleDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live,
                                           const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent),
      m_live(std::move(live)),
      m_working(working),
      m_device(TcrDeviceOf(working)),
      m_record(working.TcRead)
{
    setWindowTitle(QStringLiteral("Time Code Reader"));
    uikit::Form form(this);
    {
        uikit::Form smpte = form.Group(QStringLiteral("SMPTE"));
        // The position in this list is the value stored in the date byte, and the control ids do
        // not follow that order. Time zone included is 2 and not included is 3, so the ids and
        // titles must move together.
        const int ids[4] = {IDC_DATE_IGNORE, IDC_DATE_LEITCH, IDC_DATE_309M_ZONE, IDC_DATE_309M_NO_ZONE};
        const char* const titles[4] = {
            "Ignore date on incoming time code.", "Date uses Leitch date encoding format.",
            "Date uses SMPTE 309M encoding.\r\n(Time Zone information is included).",
            "Date uses SMPTE 309M encoding.\r\n(Time Zone information is not included.)"};
        for (size_t i = 0; i < m_date.size(); ++i) {
            m_date[i] = smpte.Radio(ids[i], QString::fromLatin1(titles[i]));
            // An auto-exclusive radio button that is checked cannot be unchecked from code.
            // CheckOne has to be able to clear the whole set, for instance when the device offers
            // no date choice.
            m_date[i]->setAutoExclusive(false);
        }
    }
    m_ignoreIrig = form.Check(IDC_IGNORE_IRIG_DATE,
                              QStringLiteral("Ignore Day of Year and Year on incoming time code. (Time Code is IRIG-A, B "
                                             "or E with no Day Of Year and/or no IEEE 1344 year encoding)"));
    QCheckBox* yearOnly = form.Check(IDC_IRIG_YEAR_ONLY, QString());
    yearOnly->hide();
    yearOnly->setEnabled(false);
    {
        uikit::Form ref = form.GroupRow(QStringLiteral("Incoming Time Code"));
        // Here too the position is the stored value: 0 for UTC, 1 for local, 2 for custom.
        const int ids[3] = {IDC_UTC, IDC_LOCAL, IDC_CUSTOM};
        const char* const titles[3] = {"UTC", "Local", "Custom"};
        for (size_t i = 0; i < m_time.size(); ++i) {
            m_time[i] = ref.Radio(ids[i], QString::fromLatin1(titles[i]));
            m_time[i]->setAutoExclusive(false);
        }
        m_customSettings = ref.Button(IDC_CUSTOM_SETTINGS, QStringLiteral("Custom Settings"));
    }
    m_vitcLabel = form.Label(QStringLiteral("VITC Encoding..."), IDC_VITC_LABEL);
    m_vitc = form.Combo(IDC_VITC);
    // The label and list stay hidden until Refresh finds a nonzero VITC byte in the record. Until
    // then the list is empty and Store leaves the VITC choice at its default.
    m_vitcLabel->hide();
    m_vitc->hide();
    {
        m_calibration = new QGroupBox(QStringLiteral("Calibration"), this);
        form.Add(m_calibration);
        uikit::Form cal(new QVBoxLayout(m_calibration), m_calibration);
        uikit::Form modes = cal.Row();
        const int ids[3] = {IDC_CAL_AUTO, IDC_CAL_SAVED, IDC_CAL_MANUAL};
        const char* const titles[3] = {"Auto", "Saved", "Manual"};
        for (size_t i = 0; i < m_mode.size(); ++i) {
            m_mode[i] = modes.Radio(ids[i], QString::fromLatin1(titles[i]));
            m_mode[i]->setAutoExclusive(false);
        }
        m_seconds = cal.Field(QStringLiteral("Seconds before re-calibrating")).Edit(IDC_SECONDS, 11);
        m_calibrateNow = cal.Button(IDC_CALIBRATE_NOW, QStringLiteral("Calibrate Now"));
        m_currentGain = cal.Field(QStringLiteral("Current Gain")).Edit(IDC_CURRENT_GAIN, 11);
        // This shows what the record holds and is not read back by Store.
        m_currentGain->setReadOnly(true);
        m_manualGain = cal.Field(QStringLiteral("Manual Gain")).Edit(IDC_MANUAL_GAIN, 11);
    }
    {
        m_fraction = new QGroupBox(QStringLiteral("Fractional second time code offset"), this);
        form.Add(m_fraction, IDC_FRACTION_GROUP);
        uikit::Form fraction(new QVBoxLayout(m_fraction), m_fraction);
        m_nanoseconds = fraction.Field(QStringLiteral("Nanosecond offset:"), IDC_NANOSECONDS_LABEL)
                            .Edit(IDC_NANOSECONDS, 32);
    }
    {
        m_nasa = new QGroupBox(QStringLiteral("NASA 36 Decoding"), this);
        form.Add(m_nasa, IDC_NASA_GROUP);
        uikit::Form nasa(new QHBoxLayout(m_nasa), m_nasa);
        m_nasaButtons[0] = nasa.Radio(IDC_NASA_AM, QStringLiteral("AM Only"));
        m_nasaButtons[1] = nasa.Radio(IDC_NASA_DCLS, QStringLiteral("DCLS Only"));
        m_nasaButtons[2] = nasa.Radio(IDC_NASA_OFF, QStringLiteral("OFF"));
        // The buttons start disabled, and OnInitDialog then hides them, enables them or leaves
        // them visible but greyed.
        for (QRadioButton* b : m_nasaButtons)
            b->setEnabled(false);
    }
    form.OkCancel();

    // clicked fires for the person's clicks and not for setChecked, so Refresh can set these
    // buttons without storing anything. The index is captured by value because the loop variable
    // is gone by the time a click arrives.
    for (size_t i = 0; i < m_date.size(); ++i)
        connect(m_date[i], &QRadioButton::clicked, this, [this, i] { OnDate(static_cast<int>(i)); });
    for (size_t i = 0; i < m_time.size(); ++i)
        connect(m_time[i], &QRadioButton::clicked, this, [this, i] { OnTimeRef(static_cast<int>(i)); });
    for (size_t i = 0; i < m_mode.size(); ++i)
        connect(m_mode[i], &QRadioButton::clicked, this, [this, i] { OnCalibrationMode(static_cast<int>(i)); });
    connect(m_ignoreIrig, &QCheckBox::clicked, this, [this] { Store(); });
    connect(m_vitc, &QComboBox::activated, this, [this] { Store(); });
    connect(m_customSettings, &QPushButton::clicked, this, &CTzk1000TcrModuleDlg::OnCustomSettings);
    connect(m_calibrateNow, &QPushButton::clicked, this, &CTzk1000TcrModuleDlg::OnCalibrateNow);
}

// The firmware warning is only a notice: setup goes on and the dialog opens either way. The NASA
// group is settled here once, since it depends on the device and not on the record.
void CTzk1000TcrModuleDlg::OnInitDialog()
{
    if (m_device.oldFirmware)
        uikit::MessageBox(this,
                          QStringLiteral("Warning: the TZK1000/TZK5000 must be at least firmware version 2.4.0 to work "
                                         "properly with this version of Trawlmark.\r\n\r\nContact technical support "
                                         "for an update."),
                          QStringLiteral("Feature Unavailable"), uikit::MB_OK | uikit::kTopmostModal);
    if (TcrNasaHidden(m_device)) {
        m_nasa->hide();
        for (QRadioButton* b : m_nasaButtons)
            b->hide();
    } else if (TcrNasaEnabled(m_device)) {
        for (QRadioButton* b : m_nasaButtons)
            b->setEnabled(true);
    }
    Refresh();
}

void CTzk1000TcrModuleDlg::Refresh()
{
    // The offset is signed although it is read as an unsigned word: four bytes of FF show as -1,
    // not 4294967295.
    m_fraction->setVisible(m_device.fractional);
    m_fraction->setEnabled(m_device.fractional);
    // Each control is set to what the record holds; one that shows it already is not
    // touched, so that a refresh inside a handler of the person's act changes nothing
    // they did not choose, not even for a moment.
    if (m_device.fractional)
        ShowText(m_nanoseconds, QString::number(static_cast<int32_t>(corva::le32(m_record, kTcrNanoseconds))));

    if (m_record[kTcrVitc] != 0) {
        const QSignalBlocker block(m_vitc);
        // Refresh runs again on later clicks, so the list is filled only while empty or its
        // entries would double. Qt selects the first item added to an empty list, which is why the
        // index is set after the fill.
        if (m_vitc->count() == 0)
            for (const auto& [text, code] : TcrVitcEntries())
                m_vitc->addItem(QString::fromLatin1(text.c_str()), code);
        // A code with no entry gives -1, which leaves the list blank. Store then passes no code
        // from it.
        const int vitc = m_vitc->findData(m_record[kTcrVitc]);
        if (m_vitc->currentIndex() != vitc)
            m_vitc->setCurrentIndex(vitc);
        m_vitc->show();
        m_vitcLabel->show();
    }

    m_ignoreIrig->setChecked((m_record[kTcrIrigFlags] & kTcrIgnoreIrigDate) != 0);
    const uint8_t ref = m_record[kTcrTimeRef];
    // Any other value is shown as UTC: a byte of 7 checks button 0.
    CheckOne(m_time, ref == 1 || ref == 2 ? ref : 0);

    const bool dates = TcrDateOffered(m_device);
    for (QRadioButton* b : m_date)
        b->setEnabled(dates);
    const uint8_t date = m_record[kTcrDateDecoding];
    // With dates not offered, or a byte above 3, no button is checked, and Store then finds no
    // date to pass on.
    CheckOne(m_date, dates && date <= 3 ? date : -1);

    const bool calibration = TcrCalibrationAvailable(m_device, m_record);
    m_calibration->setEnabled(calibration);
    // The manual gain opens only when calibration is available and the mode is 2, so it is closed
    // first to cover the case where the block below is skipped.
    m_manualGain->setEnabled(false);
    if (calibration) {
        const uint8_t mode = m_record[kTcrCalibrationMode];
        for (size_t i = 0; i < m_mode.size(); ++i)
            m_mode[i]->setChecked(mode == i);
        m_manualGain->setEnabled(mode == 2);
        ShowText(m_seconds, QString::number(corva::le32(m_record, kTcrRecalibrateSeconds)));
        // Both gains are stored inverted, so a byte of 55 shows as 200 and a byte of 0 as 255. The
        // subtraction is done in int and cannot wrap.
        ShowText(m_currentGain, QString::number(255 - m_record[kTcrCurrentGain]));
        ShowText(m_manualGain, QString::number(255 - m_record[kTcrManualGain]));
    }

    if (TcrNasaStored(m_device)) {
        const uint8_t shown = TcrNasaShown(m_record[kTcrNasa36]);
        for (size_t i = 0; i < m_nasaButtons.size(); ++i)
            m_nasaButtons[i]->setChecked(kNasaCodes[i] == shown);
    }
}

// Reads every setting whatever triggered the call, so a click on one button also submits the
// numbers typed elsewhere. Returns false after showing the refusal box; the click handlers ignore
// that result, while OnOK passes it on.
bool CTzk1000TcrModuleDlg::Store()
{
    TcrChoices c;
    c.nanoseconds = EnteredText(m_nanoseconds->text());
    c.nanosecondsActed = uikit::Acted(m_nanoseconds);
    if (m_vitc->currentIndex() >= 0)
        c.vitc = static_cast<uint8_t>(m_vitc->currentData().toUInt());
    c.vitcActed = uikit::Acted(m_vitc);
    // Qt does not keep these buttons exclusive, so the first checked one wins. If none is checked
    // the choice stays negative.
    for (size_t i = 0; i < m_date.size(); ++i)
        if (m_date[i]->isChecked() && c.date < 0)
            c.date = static_cast<int>(i);
    c.dateActed = uikit::AnyActed(m_date);
    c.ignoreIrigDate = m_ignoreIrig->isChecked();
    c.ignoreIrigDateActed = uikit::Acted(m_ignoreIrig);
    // No button checked counts as UTC, matching how Refresh shows an unknown value.
    c.timeRef = m_time[0]->isChecked() ? 0 : m_time[1]->isChecked() ? 1 : m_time[2]->isChecked() ? 2 : 0;
    c.timeRefActed = uikit::AnyActed(m_time);
    for (size_t i = 0; i < m_mode.size(); ++i)
        if (m_mode[i]->isChecked() && c.calibrationMode < 0)
            c.calibrationMode = static_cast<int>(i);
    c.calibrationModeActed = uikit::AnyActed(m_mode);
    c.seconds = EnteredText(m_seconds->text());
    c.secondsActed = uikit::Acted(m_seconds);
    c.manualGain = EnteredText(m_manualGain->text());
    c.manualGainActed = uikit::Acted(m_manualGain);
    for (size_t i = 0; i < m_nasaButtons.size(); ++i)
        if (m_nasaButtons[i]->isChecked())
            c.nasa = kNasaCodes[i];
    c.nasaActed = uikit::Acted(m_nasa);
    const auto refusal = StoreTcrRecord(m_record, m_device, c);
    if (!refusal)
        return true;
    ShowRefusal(this, refusal->box);
    // Puts the person back in the field that was refused. Every field other than the first two
    // leads to the manual gain, so a new kind of refusal needs its own case here.
    QLineEdit* edit = refusal->field == TcrField::Nanoseconds ? m_nanoseconds
                      : refusal->field == TcrField::Seconds   ? m_seconds
                                                              : m_manualGain;
    edit->setFocus();
    edit->setSelection(0, 4);
    return false;
}

// Declares which bytes of the record each control can change. It has to agree with what Store
// writes, so a new setting needs an entry here as well. The read-only gain and "Calibrate Now"
// have none, since they change nothing in the record.
std::optional<uikit::WrittenBytes> CTzk1000TcrModuleDlg::BytesWritten() const
{
    const auto at = [](size_t byte, size_t size = 1) { return uikit::RecordBytes{"TC_READ", byte, size}; };
    uikit::WrittenBytes map{
        {IDC_NANOSECONDS, {at(kTcrNanoseconds, 4)}},
        {IDC_VITC, {at(kTcrVitc)}},
        {IDC_IGNORE_IRIG_DATE, {at(kTcrIrigFlags)}},
        // "Custom Settings" chooses the custom time as it opens its window, whose own
        // windows declare the offset's bytes.
        {IDC_CUSTOM_SETTINGS, {at(kTcrTimeRef)}},
        {IDC_SECONDS, {at(kTcrRecalibrateSeconds, 4)}},
        {IDC_MANUAL_GAIN, {at(kTcrManualGain)}},
    };
    // The buttons of a set are alternative values of one byte, so each of them declares that same
    // byte.
    uikit::SameBytes(map, {IDC_DATE_IGNORE, IDC_DATE_LEITCH, IDC_DATE_309M_ZONE, IDC_DATE_309M_NO_ZONE},
                     {at(kTcrDateDecoding)});
    uikit::SameBytes(map, {IDC_UTC, IDC_LOCAL, IDC_CUSTOM}, {at(kTcrTimeRef)});
    // "Manual" puts the manual gain to use: it is written with the mode.
    uikit::SameBytes(map, {IDC_CAL_AUTO, IDC_CAL_SAVED, IDC_CAL_MANUAL}, {at(kTcrCalibrationMode), at(kTcrManualGain)});
    uikit::SameBytes(map, {IDC_NASA_AM, IDC_NASA_DCLS, IDC_NASA_OFF}, {at(kTcrNasa36)});
    return map;
}

// This last Store picks up the typed numbers and the NASA choice, whose controls have no handler
// of their own.
bool CTzk1000TcrModuleDlg::OnOK() { return Store(); }

// The order matters. Refresh puts the date buttons back to the stored value, which undoes the
// click, and CheckOne then restores the choice for Store to read. With Refresh after CheckOne, the
// old date would be stored again.
void CTzk1000TcrModuleDlg::OnDate(int which)
{
    Refresh();
    CheckOne(m_date, which);
    Store();
}

void CTzk1000TcrModuleDlg::OnTimeRef(int which)
{
    // With UTC stored and Local clicked, this shows UTC again, CheckOne(1) moves the mark to
    // Local, and Store reads 1.
    Refresh();
    CheckOne(m_time, which);
    Store();
}

// Unlike the date and time handlers this one does not call Refresh, so numbers already typed into
// the calibration fields stay there for Store to read.
void CTzk1000TcrModuleDlg::OnCalibrationMode(int which)
{
    for (size_t i = 0; i < m_mode.size(); ++i)
        m_mode[i]->setChecked(static_cast<int>(i) == which);
    if (which == 2)
        uikit::MessageBox(this, QStringLiteral("Be sure to enter the manual gain you want to use."),
                          QStringLiteral("Input Needed"), uikit::MB_OK | uikit::MB_ICONWARNING | uikit::kTopmostModal);
    Store();
    // Follows the button clicked and not Store's result, so in manual mode the gain can be
    // corrected even after it was refused.
    m_manualGain->setEnabled(which == 2);
}

void CTzk1000TcrModuleDlg::OnCustomSettings()
{
    CheckOne(m_time, 2);
    Store();
    // The offset window gets a pointer into this dialog's record, not into the working copy, so
    // what it writes is dropped if this dialog is cancelled. The placement tells it where those
    // bytes lie within TC_READ.
    EditCustomOffset(this, m_working, m_record.data() + kTcrCustomOffset,
                     uikit::Placement::Linear("TC_READ", kTcrCustomOffset, CustomOffsetRule().size()));
}

// Without a password nothing is sent. The request gets the live appliance and the password but
// nothing from m_record, so edits not yet confirmed play no part in it.
void CTzk1000TcrModuleDlg::OnCalibrateNow()
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size())))
        return;
    const int rc = CV_SendTcrCalibrate(m_live.get(), password.data());
    // A plain memset on a buffer that is not read again may be optimised away; OPENSSL_cleanse is
    // not. It runs before the result is reported, so the password is gone by then.
    OPENSSL_cleanse(password.data(), password.size());
    ReportUnsentRequest(this, "CTzk1000TcrModuleDlg::OnCalibrateNow", "The calibration request", rc);
}

namespace clockconfig {

int OpenTcrModule(const LaunchContext& context)
{
    CTzk1000TcrModuleDlg dialog(context.parent, context.live, context.working);
    const int result = uikit::RunModal(dialog);
    // Clicks have already changed the dialog's record by now, so the copy has to stay behind this
    // test for Cancel to discard them.
    if (result == uikit::IDOK)
        context.working.TcRead = dialog.Record();
    return result;
}

}  // namespace clockconfig
