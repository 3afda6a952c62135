/*
 * Runs the two receiver dialogs, one with the nanosecond offset alone and one that also edits the
 * u-blox record. Each is filled from the working copy, and its OnOK checks the entries and keeps
 * the accepted values in members. The Open functions at the end run a dialog modally and copy
 * those members into the working copy only when it ends with IDOK. Reset to Defaults takes a way
 * of its own: it flags the record and ends the dialog with IDOK, without reading what the controls
 * hold.
 */
#include "trawlmark/refinputs/gnssreceiverdlg.h"

#include <utility>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/shell/stringtable.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

constexpr char kTitle[] = "GPS/GNSS receiver";
constexpr int kOffsetChars = 31;

// The controls of the u-blox dialog that answer a help request, with their help text.
using U = CTzk1000GpsUbloxModuleDlg;
// The constructor looks up each id listed here and installs a filter on the control, so an entry
// needs a control built in that dialog. Group boxes and labels are listed too, so that help also
// answers on them. The constellation boxes share one text, while each augmentation has its own.
constexpr std::pair<int, unsigned> kHelpIds[] = {
    {U::IDC_INTERFERENCE_GROUP, IDH_GNSS_INTERFERENCE},
    {U::IDC_INTERFERENCE_ENABLE, IDH_GNSS_INTERFERENCE},
    {U::IDC_INTERFERENCE_DISABLE, IDH_GNSS_INTERFERENCE},
    {U::IDC_OFFSET_LABEL, IDH_GNSS_OFFSET},
    {U::IDC_OFFSET, IDH_GNSS_OFFSET},
    {U::IDC_BROADBAND_LABEL, IDH_GNSS_BROADBAND},
    {U::IDC_BROADBAND, IDH_GNSS_BROADBAND},
    {U::IDC_CONTINUOUS_WAVE_LABEL, IDH_GNSS_CONTINUOUS_WAVE},
    {U::IDC_CONTINUOUS_WAVE, IDH_GNSS_CONTINUOUS_WAVE},
    {U::IDC_AUGMENTATION_GROUP, IDH_GNSS_AUGMENTATION},
    {U::IDC_DGPS, IDH_GNSS_DGPS},
    {U::IDC_QZSS, IDH_GNSS_QZSS},
    {U::IDC_IMES, IDH_GNSS_IMES},
    {U::IDC_SBAS, IDH_GNSS_SBAS},
    {U::IDC_CONSTELLATION_GROUP, IDH_GNSS_CONSTELLATIONS},
    {U::IDC_GPS, IDH_GNSS_CONSTELLATIONS},
    {U::IDC_GLONASS, IDH_GNSS_CONSTELLATIONS},
    {U::IDC_GALILEO, IDH_GNSS_CONSTELLATIONS},
    {U::IDC_BEIDOU, IDH_GNSS_CONSTELLATIONS},
    {U::IDC_SURVEY_IN, IDH_GNSS_SURVEY_IN},
};

// Shared by both dialogs so that the offset is entered the same way in each. The plain dialog
// keeps the returned edit; the u-blox dialog finds it again by its id.
QLineEdit* OffsetRow(uikit::Form& form, int labelId, int editId)
{
    uikit::Form row = form.Field(QStringLiteral("Nanosecond offset:"), labelId);
    QLineEdit* edit = row.Edit(editId, kOffsetChars);
    row.Label(QStringLiteral("ns"));
    return edit;
}

// Shows the working copy's offset, or leaves the edit empty and disabled without the feature.
void FillOffset(QLineEdit* edit, const CTzk1000NetAppliance& working, bool supported)
{
    // The text left empty without the feature is never refused at OK: ReadGnssOffset returns
    // before it reads the text.
    edit->setEnabled(supported);
    edit->setText(supported ? QString::number(GnssOffsetOf(working)) : QString());
}

}  // namespace

// ---- CTzk1000GpsModuleDlg ----

CTzk1000GpsModuleDlg::CTzk1000GpsModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working, bool offsetSupported)
    : uikit::Dialog(parent), m_working(working), m_offsetSupported(offsetSupported)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    uikit::Form form(this);
    m_offsetEdit = OffsetRow(form, IDC_OFFSET_LABEL, IDC_OFFSET);
    form.OkCancel();
}

void CTzk1000GpsModuleDlg::OnInitDialog() { FillOffset(m_offsetEdit, m_working, m_offsetSupported); }

// Must name the same four bytes that StoreGnssOffset writes, CFG_1 184 to 187.
std::optional<uikit::WrittenBytes> CTzk1000GpsModuleDlg::BytesWritten() const
{
    return uikit::WrittenBytes{{IDC_OFFSET, {{"CFG_1", kGnssOffsetAt, 4}}}};
}

// Only the offset is checked and kept here; OpenGpsModule stores it. After a refusal m_offset is
// empty. It is also empty after an accepted OK when the offset was not acted on, and then the
// clock's bytes stay as they are.
bool CTzk1000GpsModuleDlg::OnOK()
{
    if (auto refused = ReadGnssOffset(EnteredText(m_offsetEdit->text()), m_offsetSupported, uikit::Acted(m_offsetEdit),
                                      m_offset)) {
        ShowRefusal(this, *refused);
        return false;
    }
    return true;
}

// ---- CTzk1000GpsUbloxModuleDlg ----

CTzk1000GpsUbloxModuleDlg::CTzk1000GpsUbloxModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working,
                                                     bool offsetSupported)
    : uikit::Dialog(parent), m_working(working), m_offsetSupported(offsetSupported), m_record(UbloxRecordOf(working))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // Set while the window is still being built, because Qt hides a window whose flags change
    // after it is shown.
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    uikit::Form form(this);
    {
        uikit::Form group = form.Group(QStringLiteral("Interference Detection"), IDC_INTERFERENCE_GROUP);
        uikit::Form radios = group.Row();
        radios.Radio(IDC_INTERFERENCE_ENABLE, QStringLiteral("Enable"));
        radios.Radio(IDC_INTERFERENCE_DISABLE, QStringLiteral("Disable"));
        group.Field(QStringLiteral("Broadband jamming threshold (dB):"), IDC_BROADBAND_LABEL).Edit(IDC_BROADBAND);
        group.Field(QStringLiteral("Continuous wave jamming threshold (dB):"), IDC_CONTINUOUS_WAVE_LABEL)
            .Edit(IDC_CONTINUOUS_WAVE);
    }
    form.Check(IDC_SURVEY_IN, QStringLiteral("Survey-in (fixed, stationary operation)"));
    {
        uikit::Form group = form.GroupRow(QStringLiteral("GNSS Constellations"), IDC_CONSTELLATION_GROUP);
        group.Check(IDC_GPS, QStringLiteral("GPS"));
        group.Check(IDC_GLONASS, QStringLiteral("GLONASS"));
        group.Check(IDC_GALILEO, QStringLiteral("Galileo"));
        group.Check(IDC_BEIDOU, QStringLiteral("Beidou"));
    }
    {
        uikit::Form group = form.GroupRow(QStringLiteral("Augmentation"), IDC_AUGMENTATION_GROUP);
        group.Check(IDC_SBAS, QStringLiteral("SBAS"));
        group.Check(IDC_QZSS, QStringLiteral("QZSS"));
        group.Check(IDC_IMES, QStringLiteral("IMES"));
        group.Check(IDC_DGPS, QStringLiteral("D-GPS"));
    }
    OffsetRow(form, IDC_OFFSET_LABEL, IDC_OFFSET);
    form.Button(IDC_RESET_DEFAULTS, QStringLiteral("Reset to Defaults"));
    form.OkCancel();

    // Turning GPS on also checks QZSS; turning it off leaves the QZSS box alone, and CheckUblox
    // refuses QZSS without GPS. The signal is `clicked`, which setChecked does not emit, so
    // filling the dialog from a record with GPS but no QZSS shows it just as held.
    connect(Control<QCheckBox>(IDC_GPS), &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            Control<QCheckBox>(IDC_QZSS)->setChecked(true);
    });
    connect(Control<QPushButton>(IDC_RESET_DEFAULTS), &QPushButton::clicked, this,
            &CTzk1000GpsUbloxModuleDlg::OnResetDefaults);
    // Has to come after the form is built, since the controls are looked up by id.
    for (const auto& [id, help] : kHelpIds)
        Control(id)->installEventFilter(this);
}

// Shows the record copied at construction, not the working copy, apart from the offset, which lies
// in CFG_1.
void CTzk1000GpsUbloxModuleDlg::OnInitDialog()
{
    FillOffset(Control<QLineEdit>(IDC_OFFSET), m_working, m_offsetSupported);
    Control<QCheckBox>(IDC_SURVEY_IN)->setChecked(m_record[kUbloxSurveyInAt] != 0);
    // Any value other than 0 counts as enabled. When the person switches from Disable to Enable,
    // the threshold edits stay disabled for this visit; they open the next time, once OK has
    // stored 1 in the record.
    const bool interference = m_record[kUbloxInterferenceAt] != 0;
    Control<QRadioButton>(IDC_INTERFERENCE_ENABLE)->setChecked(interference);
    Control<QRadioButton>(IDC_INTERFERENCE_DISABLE)->setChecked(!interference);
    // Decided once: the radios do not change it later.
    for (int id : {IDC_BROADBAND, IDC_CONTINUOUS_WAVE})
        Control<QLineEdit>(id)->setEnabled(interference);
    Control<QLineEdit>(IDC_BROADBAND)->setText(QString::number(m_record[kUbloxBroadbandAt]));
    Control<QLineEdit>(IDC_CONTINUOUS_WAVE)->setText(QString::number(m_record[kUbloxContinuousWaveAt]));
    // The position in kGnssBoxIds is the bit number, so its order must follow UbloxGnssBits. A
    // byte of 0x21 has bits 0 and 5 set and checks GPS and QZSS.
    for (int bit = 0; bit < 8; ++bit)
        Control<QCheckBox>(kGnssBoxIds[bit])->setChecked((m_record[kUbloxGnssAt] >> bit) & 1);
}

// Several controls can stand for one byte: both radios name the interference byte, and all eight
// constellation and augmentation boxes name byte 16. The offsets here must stay in step with those
// CheckUblox writes.
std::optional<uikit::WrittenBytes> CTzk1000GpsUbloxModuleDlg::BytesWritten() const
{
    const auto at = [](size_t offset) { return uikit::RecordBytes{"UBLOX", offset, 1}; };
    uikit::WrittenBytes map{{IDC_OFFSET, {{"CFG_1", kGnssOffsetAt, 4}}},
                            {IDC_SURVEY_IN, {at(kUbloxSurveyInAt)}},
                            {IDC_BROADBAND, {at(kUbloxBroadbandAt)}},
                            {IDC_CONTINUOUS_WAVE, {at(kUbloxContinuousWaveAt)}}};
    uikit::SameBytes(map, {IDC_INTERFERENCE_ENABLE, IDC_INTERFERENCE_DISABLE}, {at(kUbloxInterferenceAt)});
    for (int id : kGnssBoxIds)
        map.push_back({id, {at(kUbloxGnssAt)}});
    return map;
}

// The offset is checked before the record, so its message comes first when both are wrong. If
// CheckUblox then refuses, m_offset already holds the new offset; the next OK reads it afresh, and
// a cancelled dialog stores nothing.
bool CTzk1000GpsUbloxModuleDlg::OnOK()
{
    if (auto refused = ReadGnssOffset(EnteredText(Control<QLineEdit>(IDC_OFFSET)->text()), m_offsetSupported,
                                      Acted(IDC_OFFSET), m_offset)) {
        ShowRefusal(this, *refused);
        return false;
    }
    UbloxEntries entries;
    entries.interferenceEnabled = Control<QRadioButton>(IDC_INTERFERENCE_ENABLE)->isChecked();
    // Either radio counts, since both set the same byte; the value itself comes from the Enable
    // radio alone.
    entries.interferenceActed = Acted(IDC_INTERFERENCE_ENABLE) || Acted(IDC_INTERFERENCE_DISABLE);
    entries.surveyIn = Control<QCheckBox>(IDC_SURVEY_IN)->isChecked();
    entries.surveyInActed = Acted(IDC_SURVEY_IN);
    entries.broadband = EnteredText(Control<QLineEdit>(IDC_BROADBAND)->text());
    entries.broadbandActed = Acted(IDC_BROADBAND);
    entries.continuousWave = EnteredText(Control<QLineEdit>(IDC_CONTINUOUS_WAVE)->text());
    entries.continuousWaveActed = Acted(IDC_CONTINUOUS_WAVE);
    // Collects two masks: what is checked, and which boxes were acted on. With 0x03 held and
    // Galileo clicked on, they become 0x07 and 0x04, and CheckUblox takes only the Galileo bit
    // from the first.
    for (int bit = 0; bit < 8; ++bit) {
        const auto mask = static_cast<uint8_t>(1u << bit);
        if (Control<QCheckBox>(kGnssBoxIds[bit])->isChecked())
            entries.gnss |= mask;
        entries.gnssActed |= uikit::ActedBit(Control(kGnssBoxIds[bit]), mask);
    }
    // Checked on a copy, because CheckUblox changes bytes before it can refuse a later one;
    // m_record stays whole for another try or a reset.
    UbloxRecord scratch = m_record;
    if (auto refused = CheckUblox(entries, scratch)) {
        ShowRefusal(this, *refused);
        return false;
    }
    m_record = scratch;
    return true;
}

void CTzk1000GpsUbloxModuleDlg::OnResetDefaults()
{
    // The rest of m_record is still as the dialog was opened with, since OnOK replaces it only
    // when it accepts. Clearing m_offset matters after an OK that passed the offset but failed a
    // later check: the offset read then would otherwise be stored.
    m_record[kUbloxResetAt] = 1;
    // Nothing typed is kept. The antenna cable delay is the clock's own setting, not the
    // receiver's: the offset the clock holds is stored back unchanged, so the next Apply
    // does not leave the clock uncompensated.
    m_offset.reset();
    // What was typed or chosen here is dropped with it: no act of this window is the
    // person's to write (the reset's flag is its record's own change).
    uikit::ForgetActs(this);
    uikit::MessageBox(this,
                      QStringLiteral("Configuration has been flagged to reset the GPS receiver configuration to default "
                                     "settings.\n\nThis change will take effect when configuration changes are next "
                                     "applied/saved.\n\nTo abort this process, Cancel configuration changes in the "
                                     "main Device Settings dialog window."),
                      QStringLiteral("Configuration Reset"), uikit::MB_OK);
    EndDialog(uikit::IDOK);
}

// Returning true ends the event here once help was shown; other events go on to the base dialog.
bool CTzk1000GpsUbloxModuleDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (ShowControlHelp(this, watched, event, kHelpIds))
        return true;
    return uikit::Dialog::eventFilter(watched, event);
}

namespace clockconfig {

// Returns the dialog's result to the caller. On any result but IDOK the working copy is untouched.
int OpenGpsModule(const LaunchContext& context)
{
    CTzk1000GpsModuleDlg dialog(context.parent, context.working, context.offsetSupported);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        StoreGnssOffset(context.working, dialog.Offset());
    return result;
}

// Unlike OpenGpsModule, it asks the working copy itself whether the offset is supported. The whole
// record is written back, which is how the reset flag reaches the working copy; the offset is
// written separately and only when the dialog holds one.
int OpenGpsUbloxModule(const LaunchContext& context)
{
    CTzk1000GpsUbloxModuleDlg dialog(context.parent, context.working, GnssOffsetSupported(context.working));
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK) {
        StoreUbloxRecord(dialog.Record(), context.working);
        StoreGnssOffset(context.working, dialog.Offset());
    }
    return result;
}

}  // namespace clockconfig
