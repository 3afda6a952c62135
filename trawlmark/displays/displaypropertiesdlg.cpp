/*
 * Edits the display part of CFG_0 in a dialog whose groups depend on the device's model. The
 * constructor builds the groups and wires the clicks; OnInitDialog then shows, hides and enables
 * them by the model's layout, fills them through ShowSettings and starts the timer. From then on
 * most clicks run a rule that adjusts related controls, after which CollectControls reads the
 * controls back into m_settings, as each timer tick does too. Some rules read m_settings
 * themselves, so it matters whether they run before or after a collection. Fields() ties the
 * controls to the bytes that an act on them may change.
 */
#include "trawlmark/displays/brightnessslider.h"
#include "trawlmark/displays/displaypropertiesdlg.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <vector>
#include <QTimer>

#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/ledcoloreditor.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/verification/verification.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace displays;
using PropertiesDlg = CTzkDisplayPropertiesDlg;

namespace {

constexpr const char* kPropertiesCaller = "CTzkDisplayPropertiesDlg";
constexpr const char* kRateRange = "Invalid alternate time/date frequency.  Valid range is 1 - 240 seconds.";
constexpr unsigned kRateMax = 240;

// The position in this list is the value stored in kLanguage, from 0 for English to 8 for Dutch,
// so reordering the names would change the meaning of stored bytes.
const char* const kLanguages[] = {"English", "Spanish", "French",    "German", "Russian",
                                  "Italian", "Portuguese", "Slovenian", "Dutch"};

constexpr std::initializer_list<int> kTimeRadios = {PropertiesDlg::IDC_TIME_12, PropertiesDlg::IDC_TIME_24};
constexpr std::initializer_list<int> kDateRadios = {PropertiesDlg::IDC_DATE_MDY, PropertiesDlg::IDC_DATE_DMY, PropertiesDlg::IDC_DATE_YMD};
constexpr std::initializer_list<int> kDayOfYearRadios = {PropertiesDlg::IDC_DAY_OF_YEAR, PropertiesDlg::IDC_NO_DAY_OF_YEAR};

void OpenScheduleList(QWidget* parent, CTzk1000NetAppliance& working,
                      const std::shared_ptr<CTzk1000NetAppliance>& live, uint8_t eventType)
{
    // The working copy takes the edited events even without a password.
    schedules::OpenEventSchedule(parent, working, live, eventType, schedules::WithoutPassword::TakeEditedList);
}

// The static is built on first use and returned by reference, so replacing its value affects every
// dialog of the process.
PropertiesDlg::ScheduleListOpener& TheScheduleListOpener()
{
    static PropertiesDlg::ScheduleListOpener opener = &OpenScheduleList;
    return opener;
}

}  // namespace

// An empty opener brings back OpenScheduleList, so the buttons have a function to call in either
// case.
void CTzkDisplayPropertiesDlg::SetScheduleListOpener(ScheduleListOpener opener)
{
    TheScheduleListOpener() = opener ? std::move(opener) : &OpenScheduleList;
}

// The true given to the base makes the dialog write CFG_0 bytes 414-425 as well as 66-119. m_color
// is the colour that the editor works with: ShowSettings loads it before the editor shows it, and
// CollectControls stores it after the editor has collected.
CTzkDisplayPropertiesDlg::CTzkDisplayPropertiesDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                   std::shared_ptr<CTzk1000NetAppliance> live)
    : DisplayDialog(parent, working, std::move(live), true),
      m_device(DisplayDeviceOf(working)),
      m_color(m_settings.Color())
{
    // All controls are created whatever the model, and unsuitable ones are merely hidden or
    // disabled. ShowSettings, CollectControls and Fields() rely on this when they look up a
    // control by its id without asking whether the model has it.
    uikit::Form form(this);
    uikit::Form columns = form.Row();
    uikit::Form left = columns.Group(QString());
    uikit::Form right = columns.Group(QString());

    {
        uikit::Form brightness = left.Group(QStringLiteral("Brightness"));
        // The cast is unchecked, so the host of a form made by Group() has to be the group box
        // itself.
        m_brightnessGroup = static_cast<QGroupBox*>(brightness.Host());
        uikit::Form slider = brightness.Row();
        m_dimLabel = slider.Label(QStringLiteral("Dim"));
        m_brightness = slider.Add(NewBrightnessSlider(m_brightnessGroup), IDC_BRIGHTNESS);
        m_brightLabel = slider.Label(QStringLiteral("Bright"));
        uikit::Form autoRow = brightness.Row();
        // Stays disabled until OnInitDialog finds kAutoAvailable in the stored brightness byte.
        autoRow.Check(IDC_AUTO, QStringLiteral("Auto"))->setEnabled(false);
        autoRow.Stretch();
        autoRow.Button(IDC_BRIGHTNESS_SCHEDULE, QStringLiteral("Schedule"));
    }
    {
        uikit::Form formats = left.Row();
        uikit::Form hours = formats.Group(QStringLiteral("Time Format"));
        m_hourGroup = static_cast<QGroupBox*>(hours.Host());
        hours.Radio(IDC_TIME_12, QStringLiteral("Time (12 hour)"));
        hours.Radio(IDC_TIME_24, QStringLiteral("Time (24 hour)"));
        uikit::Form dates = formats.Group(QStringLiteral("Date Format"));
        m_dateGroup = static_cast<QGroupBox*>(dates.Host());
        dates.Radio(IDC_DATE_MDY, QStringLiteral("Date (MM/DD/YY)"));
        dates.Radio(IDC_DATE_DMY, QStringLiteral("Date (DD/MM/YY)"));
        dates.Radio(IDC_DATE_YMD, QStringLiteral("Date (YY/MM/DD)"));
        dates.Radio(IDC_PSEUDO_IRIG, QStringLiteral("Pseudo IRIG"))->setVisible(false);
    }
    {
        uikit::Form shown = left.Row();
        uikit::Form display = shown.Group(QStringLiteral("Time Display"));
        m_timeDisplayGroup = static_cast<QGroupBox*>(display.Host());
        display.Radio(IDC_UTC, QStringLiteral("UTC"));
        display.Radio(IDC_LOCAL, QStringLiteral("Local"));
        // Dual, like the model-dependent groups hidden further down, appears only if OnInitDialog
        // finds it in the layout.
        display.Radio(IDC_DUAL, QStringLiteral("Dual"))->setVisible(false);
        uikit::Form order = shown.Group(QStringLiteral("Order"), IDC_ORDER_GROUP);
        order.Radio(IDC_DATE_TIME, QStringLiteral("Date / Time"));
        order.Radio(IDC_TIME_DATE, QStringLiteral("Time / Date"));
        Control(IDC_ORDER_GROUP)->setVisible(false);
        uikit::Form day = shown.Group(QStringLiteral("Day of Year"));
        m_dayOfYearGroup = static_cast<QGroupBox*>(day.Host());
        day.Radio(IDC_DAY_OF_YEAR, QStringLiteral("Day of Year"));
        day.Radio(IDC_NO_DAY_OF_YEAR, QStringLiteral("No Day of Year"));
    }
    {
        uikit::Form zeros = left.Group(QStringLiteral("Leading Zeros"), IDC_LEADING_ZEROS_GROUP);
        zeros.Radio(IDC_LEADING_ZEROS_ON, QStringLiteral("Leading Zeros On"));
        zeros.Radio(IDC_LEADING_ZEROS_OFF, QStringLiteral("Leading Zeros Off"));
        Control(IDC_LEADING_ZEROS_GROUP)->setVisible(false);
        uikit::Form alternate = left.Group(QStringLiteral("Alternate Time/Date"));
        m_alternateGroup = static_cast<QGroupBox*>(alternate.Host());
        alternate.Radio(IDC_ALTERNATE_ON, QStringLiteral("Alternate Time/Date On"));
        alternate.Radio(IDC_ALTERNATE_OFF, QStringLiteral("Alternate Time/Date Off"));
        uikit::Form rate = alternate.Field(QStringLiteral("Rate (seconds)"));
        rate.Edit(IDC_ALTERNATE_RATE, 3);
        m_alternateGroup->setVisible(false);
    }
    {
        uikit::Form dashes = left.Group(QStringLiteral("Reference Failure"));
        m_dashesGroup = static_cast<QGroupBox*>(dashes.Host());
        dashes.Check(IDC_DASHES, QStringLiteral("Enable dashes display"));
        uikit::Form seconds = dashes.Row();
        seconds.Edit(IDC_DASH_SECONDS, 8);
        m_dashLabel = seconds.Label(QStringLiteral("Seconds before dashes are displayed"));
    }
    {
        uikit::Form controllers = right.Row();
        uikit::Form speaker = controllers.Group(QStringLiteral("Speaker"));
        m_speakerGroup = static_cast<QGroupBox*>(speaker.Host());
        speaker.Radio(IDC_SPEAKER_ON, QStringLiteral("Enable"));
        speaker.Radio(IDC_SPEAKER_OFF, QStringLiteral("Disable"));
        uikit::Form flash = controllers.Group(QStringLiteral("Count-end Flash"));
        m_flashGroup = static_cast<QGroupBox*>(flash.Host());
        flash.Radio(IDC_FLASH_INFINITE, QStringLiteral("Infinite"));
        flash.Radio(IDC_FLASH_THREE, QStringLiteral("x3"));
        m_speakerGroup->setVisible(false);
        m_flashGroup->setVisible(false);
    }
    {
        uikit::Form language = right.Group(QStringLiteral("Day of Week Language"));
        m_languageGroup = static_cast<QGroupBox*>(language.Host());
        QComboBox* combo = language.Combo(IDC_LANGUAGE);
        for (const char* name : kLanguages)
            combo->addItem(QString::fromLatin1(name));
        m_languageGroup->setVisible(false);
    }
    {
        uikit::Form smpte = right.Row();
        uikit::Form frames = smpte.Group(QStringLiteral("Display SMPTE Frames"));
        m_framesGroup = static_cast<QGroupBox*>(frames.Host());
        frames.Radio(IDC_SMPTE_FRAMES_ON, QStringLiteral("On"));
        frames.Radio(IDC_SMPTE_FRAMES_OFF, QStringLiteral("Off"));
        uikit::Form raw = smpte.Group(QStringLiteral("Display Raw SMPTE"));
        m_rawGroup = static_cast<QGroupBox*>(raw.Host());
        raw.Radio(IDC_RAW_SMPTE_ON, QStringLiteral("On"));
        raw.Radio(IDC_RAW_SMPTE_OFF, QStringLiteral("Off"));
        m_framesGroup->setVisible(false);
        m_rawGroup->setVisible(false);
        uikit::Form fraction = right.Group(QStringLiteral("Display Fraction of Second"));
        m_fractionGroup = static_cast<QGroupBox*>(fraction.Host());
        fraction.Radio(IDC_FRACTION_OFF, QStringLiteral("Off"));
        fraction.Radio(IDC_TENTHS, QStringLiteral("Tenths"));
        fraction.Radio(IDC_HUNDREDTHS, QStringLiteral("Hundredths"));
        m_fractionGroup->setVisible(false);
    }
    {
        uikit::Form color = right.Group(QStringLiteral("Display Color"));
        m_colorGroup = static_cast<QGroupBox*>(color.Host());
        LedColorControls c;
        // The labels share the widest one's width, so that the lists and the three sliders
        // start and end together.
        std::vector<QWidget*> labels;
        // Adds a labelled row to the colour group and returns it for the caller's controls,
        // keeping the label for the SameWidth call below.
        const auto field = [&](const char* label) {
            uikit::Form row = color.Row();
            QLabel* text = row.Label(QString::fromLatin1(label));
            // A fixed horizontal policy keeps the row from stretching its label, which would spoil
            // the common width.
            text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            labels.push_back(text);
            return row;
        };
        c.presets = field("Color:").Combo(IDC_PRESETS);
        c.customs = field("Custom color:").Combo(IDC_CUSTOMS);
        const char* names[3] = {"Red:", "Green:", "Blue:"};
        // The ids are computed from the index, so the three slider ids and the three edit ids must
        // each be consecutive in the order red, green, blue.
        for (int i = 0; i < 3; ++i) {
            uikit::Form row = field(names[i]);
            c.sliders[i] = row.Add(new QSlider(Qt::Horizontal, m_colorGroup), IDC_RED_SLIDER + i);
            c.edits[i] = row.Edit(IDC_RED + i, 3);
        }
        uikit::SameWidth(labels);
        uikit::Form buttons = color.Row();
        c.save = buttons.Button(IDC_SAVE_CUSTOM, QStringLiteral("Save Custom Color"));
        c.remove = buttons.Button(IDC_DELETE_CUSTOM, QStringLiteral("Delete Custom Color"));
        buttons.Button(IDC_COLOR_SCHEDULE, QStringLiteral("Schedule"))->setEnabled(false);
        // Only SetupColorControls enables the group again, and only for a colour model.
        m_colorGroup->setEnabled(false);
        m_colorEditor = new LedColorEditor(this, c, m_color);
    }
    AddButtons(form);

    // Every radio follows the dialog's own rules, which may leave a group without a choice.
    for (QRadioButton* radio : findChildren<QRadioButton*>())
        radio->setAutoExclusive(false);
    // Runs the rule first and collects afterwards, so a rule still sees the m_settings from before
    // the click, and the collection sees the controls as the rule left them. The clicked signal is
    // used because setChecked doesn't emit it: a rule may change other buttons without starting
    // their rules.
    const auto clicked = [this](int id, auto handler) {
        connect(Control<QAbstractButton>(id), &QAbstractButton::clicked, this, [this, handler] {
            handler();
            CollectControls();
        });
    };
    for (int id : kTimeRadios)
        clicked(id, [this, id] { OnTimeRadio(id); });
    for (int id : kDateRadios)
        clicked(id, [this, id] { OnDateRadio(id); });
    clicked(IDC_DAY_OF_YEAR, [this] { OnDayOfYear(true); });
    clicked(IDC_NO_DAY_OF_YEAR, [this] { OnDayOfYear(false); });
    for (int id : {IDC_UTC, IDC_LOCAL})
        clicked(id, [this, id] { OnUtcOrLocal(id); });
    clicked(IDC_DUAL, [this] { OnDual(); });
    clicked(IDC_DATE_TIME, [this] { OnPair(IDC_DATE_TIME, {IDC_TIME_DATE}); });
    clicked(IDC_TIME_DATE, [this] { OnPair(IDC_TIME_DATE, {IDC_DATE_TIME}); });
    // The edit follows the tick at once; the collection after it then stores the seconds only if
    // the box is ticked.
    clicked(IDC_DASHES, [this] { Control(IDC_DASH_SECONDS)->setEnabled(Checked(IDC_DASHES)); });
    clicked(IDC_AUTO, [this] { OnAuto(); });
    const std::pair<int, int> pairs[] = {{IDC_SPEAKER_ON, IDC_SPEAKER_OFF},
                                         {IDC_FLASH_INFINITE, IDC_FLASH_THREE},
                                         {IDC_LEADING_ZEROS_ON, IDC_LEADING_ZEROS_OFF},
                                         {IDC_SMPTE_FRAMES_ON, IDC_SMPTE_FRAMES_OFF},
                                         {IDC_RAW_SMPTE_ON, IDC_RAW_SMPTE_OFF}};
    for (const auto& [a, b] : pairs) {
        clicked(a, [this, a, b] { OnPair(a, {b}); });
        clicked(b, [this, a, b] { OnPair(b, {a}); });
    }
    clicked(IDC_FRACTION_OFF, [this] { OnPair(IDC_FRACTION_OFF, {IDC_TENTHS, IDC_HUNDREDTHS}); });
    clicked(IDC_TENTHS, [this] { OnPair(IDC_TENTHS, {IDC_FRACTION_OFF, IDC_HUNDREDTHS}); });
    clicked(IDC_HUNDREDTHS, [this] { OnPair(IDC_HUNDREDTHS, {IDC_FRACTION_OFF, IDC_TENTHS}); });
    // Alternation redraws the formats from the copy rather than collecting them.
    connect(Radio(IDC_ALTERNATE_ON), &QRadioButton::clicked, this, [this] { OnAlternate(true); });
    connect(Radio(IDC_ALTERNATE_OFF), &QRadioButton::clicked, this, [this] { OnAlternate(false); });
    // The pattern admits digits and also an empty text, but sets no range, which is left to
    // ValidateEntries. Each validator has its edit as parent and is deleted with it.
    for (int id : {IDC_DASH_SECONDS, IDC_ALTERNATE_RATE}) {
        auto* edit = Control<QLineEdit>(id);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    // The opener is fetched at the time of the click, so one set after the dialog was built still
    // counts. The last argument is the event type: 1 for the brightness list, 2 for the colour
    // list.
    connect(Control<QPushButton>(IDC_BRIGHTNESS_SCHEDULE), &QPushButton::clicked, this,
            [this] { TheScheduleListOpener()(this, m_working, m_live, 1); });
    connect(Control<QPushButton>(IDC_COLOR_SCHEDULE), &QPushButton::clicked, this,
            [this] { TheScheduleListOpener()(this, m_working, m_live, 2); });
}

CTzkDisplayPropertiesDlg::~CTzkDisplayPropertiesDlg() = default;

QRadioButton* CTzkDisplayPropertiesDlg::Radio(int id) const
{
    return Control<QRadioButton>(id);
}

void CTzkDisplayPropertiesDlg::SetEnabled(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        Control(id)->setEnabled(enabled);
}

void CTzkDisplayPropertiesDlg::ShowControls(std::initializer_list<QWidget*> widgets, bool shown)
{
    for (QWidget* w : widgets)
        w->setVisible(shown);
}

// The layout must be known first, since the steps below and later ShowSettings and CollectControls
// depend on it.
void CTzkDisplayPropertiesDlg::OnInitDialog()
{
    m_layout = DisplayLayoutOf(m_device);

    // 1.-2. Brightness range; the controllers' speaker and count-end flash; the model
    // without time controls.
    m_brightness->setRange(1, 15);
    ShowControls({m_speakerGroup, m_flashGroup}, m_layout.speakerAndFlash);
    // Leading zeros are hidden here and may be shown again just below, so a model with both flags
    // set does show them. The disabled dashes box also makes DashSecondsAccepted pass the delay
    // without reading it.
    if (m_layout.hideTimeControls) {
        ShowControls({m_hourGroup, m_timeDisplayGroup, Control(IDC_LEADING_ZEROS_GROUP)}, false);
        Control(IDC_DASHES)->setEnabled(false);
    }
    // 3.-7. The groups of the model.
    if (m_layout.leadingZeros)
        Control(IDC_LEADING_ZEROS_GROUP)->setVisible(true);
    Control(IDC_DUAL)->setVisible(m_layout.dual);
    // A hidden group is still filled by ShowSettings and read by CollectControls. What protects
    // its stored bytes is that Settings() takes a field only after an act on one of the controls
    // that Fields() lists for it.
    m_alternateGroup->setVisible(m_layout.alternate);
    m_dayOfYearGroup->setVisible(m_layout.dayOfYear);
    ShowControls({m_framesGroup, m_rawGroup}, m_layout.smpte);
    // 8. Colour.
    SetupColorControls();
    // 9.-12. Fractions, language, dashes, date formats, the controllers' brightness.
    m_fractionGroup->setVisible(m_layout.fraction);
    m_languageGroup->setVisible(m_layout.language);
    if (!m_layout.dashes)
        m_dashesGroup->setVisible(false);
    if (!m_layout.dateFormat)
        m_dateGroup->setVisible(false);
    // Replaces the provisional upper limit of 15. The level itself is set later, in ShowSettings,
    // so that it meets the model's final range.
    m_brightness->setRange(1, m_layout.brightnessMax);
    // 13. Automatic brightness where the device has it.
    const uint8_t brightness = m_settings[kBrightness];
    auto* autoBox = Control<QCheckBox>(IDC_AUTO);
    // Without kAutoAvailable the box is disabled and also unticked, even if the byte has kAutoOn
    // set.
    autoBox->setEnabled((brightness & kAutoAvailable) != 0);
    autoBox->setChecked((brightness & kAutoAvailable) != 0 && (brightness & kAutoOn) != 0);
    // setChecked doesn't emit clicked, so OnAuto hasn't run and the labels have to be set here.
    ShowAutoLabels(autoBox->isChecked());
    // 14. Order of a dual-format model.
    Control(IDC_ORDER_GROUP)->setVisible(m_layout.order);
    // 15. Schedules.
    SetupScheduleButtons();
    // 16.
    ShowSettings();
    // The timer comes last because a tick collects whatever the controls show. Reading the live
    // device for the schedule buttons may let window events run, and a timer started before that
    // could collect controls that ShowSettings hadn't filled yet.
    StartTimer();
}

void CTzkDisplayPropertiesDlg::SetupColorControls()
{
    // The group then stays disabled from the constructor and the editor isn't set up, which is why
    // ShowSettings and CollectControls test the same flag before they use the editor.
    if (!m_layout.color)
        return;
    m_colorGroup->setEnabled(true);
    m_colorEditor->Setup();
}

void CTzkDisplayPropertiesDlg::SetupScheduleButtons()
{
    // These values stand when there is no live appliance: the brightness schedule can be opened,
    // the colour schedule can't. A failed read is only logged, and the buttons then follow
    // whatever the two flags hold.
    bool brightness = true;
    bool color = false;
    if (m_live && !clockconfig::ReadLive(*m_live, [&] {
            brightness = BrightnessScheduleEnabled(*m_live);
            color = ColorScheduleEnabled(*m_live);
        }))
        Debug_Printf("%s - the device's schedule support could not be read", kPropertiesCaller);
    auto* brightnessButton = Control<QPushButton>(IDC_BRIGHTNESS_SCHEDULE);
    auto* colorButton = Control<QPushButton>(IDC_COLOR_SCHEDULE);
    brightnessButton->setEnabled(brightness);
    colorButton->setEnabled(color);
}

// Only the captions change; the same slider and the same level bits serve both modes.
void CTzkDisplayPropertiesDlg::ShowAutoLabels(bool automatic)
{
    m_brightnessGroup->setTitle(automatic ? QStringLiteral("Brightness..... Sensitivity") : QStringLiteral("Brightness"));
    m_dimLabel->setText(automatic ? QStringLiteral("Low") : QStringLiteral("Dim"));
    m_brightLabel->setText(automatic ? QStringLiteral("High") : QStringLiteral("Bright"));
}

// The two order radios do double duty. With code 7 the second one is checked and reads "UTC /
// Local", with code 8 the first one, reading "Local / UTC"; outside dual mode they give the order
// of date and time.
void CTzkDisplayPropertiesDlg::RelabelOrder(bool dual)
{
    Radio(IDC_DATE_TIME)->setText(dual ? QStringLiteral("Local / UTC") : QStringLiteral("Date / Time"));
    Radio(IDC_TIME_DATE)->setText(dual ? QStringLiteral("UTC / Local") : QStringLiteral("Time / Date"));
}

// A stored value other than 1 or 2 leaves both radios clear, and CollectControls then keeps the
// byte as it is.
void CTzkDisplayPropertiesDlg::CheckTimeRadio()
{
    const uint8_t format = m_settings[kTimeFormat];
    CheckOnly(format == 1 ? IDC_TIME_12 : format == 2 ? IDC_TIME_24 : 0, kTimeRadios);
}

// Unlike the time, a date always gets a choice: a stored 0 is shown as MM/DD/YY and collected into
// m_settings as 1. Settings() still returns the stored 0 until a control listed for that field is
// acted on.
void CTzkDisplayPropertiesDlg::CheckDateRadio()
{
    const uint8_t format = m_settings[kDateFormat];
    CheckOnly(format == 2 ? IDC_DATE_DMY : format == 3 ? IDC_DATE_YMD : IDC_DATE_MDY, kDateRadios);
}

// Fills the controls from m_settings at opening, after Apply and from OnAlternate. The format code
// decides which of the time, date, order and alternation radios stand; the remaining controls
// mostly follow their own bytes.
void CTzkDisplayPropertiesDlg::ShowSettings()
{
    // 1.-2. Brightness and dashes.
    m_brightness->setValue(m_settings[kBrightness] & kBrightnessLevelMask);
    const bool dashes = m_settings[kDashes] != 0;
    Control<QCheckBox>(IDC_DASHES)->setChecked(dashes);
    Control(IDC_DASH_SECONDS)->setEnabled(dashes);
    Control<QLineEdit>(IDC_DASH_SECONDS)->setText(QString::number(ShownDashSeconds(m_settings.DashSeconds())));

    // 3. The format.
    const uint8_t code = m_settings[kFormatCode];
    // With the day of year on, it takes the place of the date, so codes 5 and 6 check a date radio
    // only when it is off.
    const bool dayOfYearOff = m_settings[kDayOfYear] == 0;
    auto* rate = Control<QLineEdit>(IDC_ALTERNATE_RATE);
    // Clearing the edit doesn't lose the stored rate: CollectControls reads the edit only while
    // alternation is on, and code 6 fills it again from kAlternateRate.
    const auto alternateOff = [&] {
        CheckOnly(IDC_ALTERNATE_OFF, {IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF});
        rate->setEnabled(false);
        rate->clear();
    };
    // Code 1 shows the time alone and 2 the date alone; 4 and 5 show both in either order, 6
    // alternates them, and 7 and 8 are the dual formats. With another code these radios stay as
    // they are.
    switch (code) {
    case 1:
        alternateOff();
        CheckOnly(0, kDateRadios);
        CheckTimeRadio();
        break;
    case 2:
        alternateOff();
        CheckOnly(0, kTimeRadios);
        CheckDateRadio();
        break;
    case 4:
        CheckOnly(IDC_TIME_DATE, {IDC_DATE_TIME, IDC_TIME_DATE});
        alternateOff();
        CheckTimeRadio();
        CheckOnly(0, kDateRadios);
        // Families 2049 and 2050 with bit 0x1000 in the device id show a date beside the day of
        // year, so a date radio is checked even when the day of year is on. OnDayOfYear makes the
        // same exception.
        if (dayOfYearOff || ((m_device.family == 2049 || m_device.family == 2050) && (m_device.deviceId & 0x1000u)))
            CheckDateRadio();
        break;
    case 5:
        CheckOnly(IDC_DATE_TIME, {IDC_DATE_TIME, IDC_TIME_DATE});
        CheckTimeRadio();
        if (dayOfYearOff)
            CheckDateRadio();
        break;
    case 6:
        CheckOnly(IDC_TIME_DATE, {IDC_DATE_TIME, IDC_TIME_DATE});
        CheckOnly(IDC_ALTERNATE_ON, {IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF});
        rate->setEnabled(true);
        rate->setText(QString::number(m_settings[kAlternateRate]));
        // An earlier dual format may have left the date radios disabled.
        SetEnabled(kDateRadios, true);
        CheckTimeRadio();
        if (dayOfYearOff)
            CheckDateRadio();
        break;
    case 7:
    case 8:
        CheckOnly(code == 7 ? IDC_TIME_DATE : IDC_DATE_TIME, {IDC_DATE_TIME, IDC_TIME_DATE});
        CheckTimeRadio();
        RelabelOrder(true);
        CheckOnly(IDC_DUAL, {IDC_DUAL, IDC_UTC, IDC_LOCAL});
        // Language, date and day of year can't be chosen in a dual format; OnUtcOrLocal enables
        // them again when the person leaves it.
        Control(IDC_LANGUAGE)->setEnabled(false);
        SetEnabled(kDateRadios, false);
        SetEnabled(kDayOfYearRadios, false);
        break;
    default: break;
    }

    // 4.-5. Language, day of year, UTC or local time.
    Control<QComboBox>(IDC_LANGUAGE)->setCurrentIndex(m_settings[kLanguage] < std::size(kLanguages) ? m_settings[kLanguage] : -1);
    const uint8_t dayOfYear = m_settings[kDayOfYear];
    CheckOnly(dayOfYear == 1 ? IDC_DAY_OF_YEAR : dayOfYear == 0 ? IDC_NO_DAY_OF_YEAR : 0, kDayOfYearRadios);
    // A dual format shows UTC and local time together, so neither radio stands. Otherwise a zone
    // byte other than 1 or 2 leaves the radios untouched.
    if (code == 7 || code == 8) {
        CheckOnly(0, {IDC_UTC, IDC_LOCAL});
        Control(IDC_DAY_OF_YEAR)->setEnabled(false);
    } else {
        const uint8_t zone = m_settings[kUtcOrLocal];
        if (zone == 1 || zone == 2)
            CheckOnly(zone == 1 ? IDC_UTC : IDC_LOCAL, {IDC_UTC, IDC_LOCAL});
    }

    // 6. The controllers.
    if (m_device.family == 512 || m_device.family == 1024 || m_device.family == 2053 || m_device.family == 2068) {
        // A byte other than 0 or 1 clears its pair, here and for the flash below, and
        // CollectControls then leaves that byte alone until one of the two is clicked.
        const uint8_t speaker = m_settings[kSpeaker];
        CheckOnly(speaker == 1 ? IDC_SPEAKER_ON : speaker == 0 ? IDC_SPEAKER_OFF : 0, {IDC_SPEAKER_ON, IDC_SPEAKER_OFF});
        const uint8_t flash = m_settings[kCountEndFlash];
        CheckOnly(flash == 1 ? IDC_FLASH_INFINITE : flash == 0 ? IDC_FLASH_THREE : 0,
                  {IDC_FLASH_INFINITE, IDC_FLASH_THREE});
    }

    // 7. Colour.
    if (m_layout.color) {
        // After Apply the settings may hold another colour than the editor shows, so m_color is
        // loaded again first.
        m_color = m_settings.Color();
        m_colorEditor->Show();
    }

    // 8.-10. Leading zeros, SMPTE, fractions.
    CheckOnly(m_settings[kLeadingZeros] == 0 ? IDC_LEADING_ZEROS_ON : IDC_LEADING_ZEROS_OFF,
              {IDC_LEADING_ZEROS_ON, IDC_LEADING_ZEROS_OFF});
    // On other devices both pairs are left without a choice, so their bits are kept. Raw SMPTE is
    // stored inverted, with 0 for on, as are the leading zeros above; CollectControls writes them
    // in the same sense.
    if ((m_device.family & 0x800u) != 0 && m_device.fw3_1) {
        CheckOnly((m_settings[kSubSecond] & kSmpteFrames) ? IDC_SMPTE_FRAMES_ON : IDC_SMPTE_FRAMES_OFF,
                  {IDC_SMPTE_FRAMES_ON, IDC_SMPTE_FRAMES_OFF});
        CheckOnly(m_settings[kRawSmpte] == 0 ? IDC_RAW_SMPTE_ON : IDC_RAW_SMPTE_OFF, {IDC_RAW_SMPTE_ON, IDC_RAW_SMPTE_OFF});
    }
    // If both bits are set, tenths win, and the next collection drops the hundredths bit from
    // m_settings.
    const uint8_t sub = m_settings[kSubSecond];
    CheckOnly((sub & kTenths) ? IDC_TENTHS : (sub & kHundredths) ? IDC_HUNDREDTHS : IDC_FRACTION_OFF,
              {IDC_FRACTION_OFF, IDC_TENTHS, IDC_HUNDREDTHS});
}

// Reads the controls into m_settings, the reverse of ShowSettings: after the wrapped clicks, on
// each tick, and before OK or Apply finishes. A radio group without a choice keeps its byte,
// whereas dashes and alternation are written as off when they aren't checked. Nothing is validated
// here, so m_settings may hold an entry that ValidateEntries will refuse.
void CTzkDisplayPropertiesDlg::CollectControls()
{
    // 1. Brightness: automatic on gives bits 7 and 6; the device's own bit 7 stays.
    uint8_t brightness = static_cast<uint8_t>(m_brightness->value());
    // Level 9 becomes 0xC9 with Auto ticked, 0x89 with it unticked on a device that has the
    // feature, and 0x09 on other devices.
    if (Checked(IDC_AUTO))
        brightness |= kAutoAvailable | kAutoOn;
    else if (m_settings[kBrightness] & kAutoAvailable)
        brightness |= kAutoAvailable;
    m_settings[kBrightness] = brightness;

    // 2. Dashes (unticked: the seconds stay as they are).
    if (Checked(IDC_DASHES)) {
        m_settings[kDashes] = 1;
        m_settings.SetDashSeconds(TypedNumber(Control<QLineEdit>(IDC_DASH_SECONDS)));
    } else {
        m_settings[kDashes] = 0;
    }

    // 3.-5. The format code from the order, the time and the date radios.
    uint8_t code = OrderFormatCode(m_device, Checked(IDC_DATE_TIME), Checked(IDC_DUAL));
    if (Checked(IDC_DAY_OF_YEAR))
        m_settings[kDayOfYear] = 1;
    else if (Checked(IDC_NO_DAY_OF_YEAR))
        m_settings[kDayOfYear] = 0;
    // 255 means that the order radios gave no format. A time choice then makes it 1, and a date
    // choice makes it 2 only if it is still 255, so with both checked the time wins.
    if (Checked(IDC_TIME_12) || Checked(IDC_TIME_24)) {
        m_settings[kTimeFormat] = Checked(IDC_TIME_12) ? 1 : 2;
        if (code == 255)
            code = 1;
    }
    if (Checked(IDC_DATE_YMD) || Checked(IDC_DATE_MDY) || Checked(IDC_DATE_DMY)) {
        m_settings[kDateFormat] = Checked(IDC_DATE_YMD) ? 3 : Checked(IDC_DATE_MDY) ? 1 : 2;
        if (code == 255)
            code = 2;
    }

    // 6. Leading zeros and language.
    if (Checked(IDC_LEADING_ZEROS_OFF))
        m_settings[kLeadingZeros] = 1;
    else if (Checked(IDC_LEADING_ZEROS_ON))
        m_settings[kLeadingZeros] = 0;
    // A stored language past the end of the list is shown as no selection, index -1, and so its
    // byte is kept.
    const int language = Control<QComboBox>(IDC_LANGUAGE)->currentIndex();
    if (language >= 0)
        m_settings[kLanguage] = static_cast<uint8_t>(language);

    // 7. Alternation.
    if (Checked(IDC_ALTERNATE_ON)) {
        // Alternation overrides the code found so far: a 4 from the order radios becomes 6.
        code = 6;
        m_settings[kAlternate] = 1;
        // The rate has one byte, so a typed 300 is held as 255 instead of wrapping round to 44.
        // ValidateEntries still refuses anything over 240 when the person presses OK or Apply.
        m_settings[kAlternateRate] = static_cast<uint8_t>(std::min(TypedNumber(Control<QLineEdit>(IDC_ALTERNATE_RATE)), 255u));
    } else {
        m_settings[kAlternate] = 0;
    }
    // Still 255 here means that no radio settled the format, and the stored code stays.
    if (code != 255)
        m_settings[kFormatCode] = code;

    // 8. UTC or local time, speaker, count-end flash.
    if (Checked(IDC_UTC))
        m_settings[kUtcOrLocal] = 1;
    else if (Checked(IDC_LOCAL))
        m_settings[kUtcOrLocal] = 2;
    if (Checked(IDC_SPEAKER_ON) || Checked(IDC_SPEAKER_OFF))
        m_settings[kSpeaker] = Checked(IDC_SPEAKER_ON) ? 1 : 0;
    if (Checked(IDC_FLASH_INFINITE) || Checked(IDC_FLASH_THREE))
        m_settings[kCountEndFlash] = Checked(IDC_FLASH_INFINITE) ? 1 : 0;

    // 9. Frames, fractions and raw SMPTE: a pair without a choice keeps its bits.
    uint8_t sub = m_settings[kSubSecond];
    if (Checked(IDC_SMPTE_FRAMES_ON) || Checked(IDC_SMPTE_FRAMES_OFF))
        sub = static_cast<uint8_t>((sub & ~kSmpteFrames) | (Checked(IDC_SMPTE_FRAMES_ON) ? kSmpteFrames : 0));
    if (Checked(IDC_FRACTION_OFF) || Checked(IDC_TENTHS) || Checked(IDC_HUNDREDTHS)) {
        // Both fraction bits are cleared before one is set, so tenths and hundredths can't stand
        // together, while the other bits of the byte survive.
        sub = static_cast<uint8_t>(sub & ~(kTenths | kHundredths));
        sub |= Checked(IDC_TENTHS) ? kTenths : Checked(IDC_HUNDREDTHS) ? kHundredths : 0;
    }
    m_settings[kSubSecond] = sub;
    if (Checked(IDC_RAW_SMPTE_ON) || Checked(IDC_RAW_SMPTE_OFF))
        m_settings[kRawSmpte] = Checked(IDC_RAW_SMPTE_ON) ? 0 : 1;

    // 10. Colour, on colour models only.
    if (m_layout.color) {
        // The editor collects first, so that m_color is current when SetColor stores it.
        m_colorEditor->Collect();
        m_settings.SetColor(m_color);
    }
}

// Settings() takes a field only if one of its listed controls was acted on, so when a rule checks
// a radio of another field, the control that triggers the rule must be listed under that field
// too, or the change is lost on OK. For example, a date radio may check "No Day of Year" through
// OnDateRadio and therefore stands under kDayOfYear. A rule that merely clears a group needs no
// entry, because a group without a choice keeps its byte.
std::vector<DisplayDialog::FieldControls> CTzkDisplayPropertiesDlg::Fields() const
{
    // The radios of what the display shows set each other by their rules: an act on one
    // reaches every byte that its rule or the format code takes from them.
    return {
        {kLevelField, {IDC_BRIGHTNESS}},
        {kAutoField, {IDC_AUTO}},
        {ByteField(kDashes), {IDC_DASHES}},
        {kDashSecondsField, {IDC_DASH_SECONDS}},
        {ByteField(kFormatCode),
         {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_DAY_OF_YEAR, IDC_NO_DAY_OF_YEAR,
          IDC_UTC, IDC_LOCAL, IDC_DUAL, IDC_DATE_TIME, IDC_TIME_DATE, IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF}},
        // Alternating shows the time and the date both: turning it on or off checks a radio of
        // each where none stood, and that choice is written with the act.
        {ByteField(kTimeFormat), {IDC_TIME_12, IDC_TIME_24, IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF}},
        {ByteField(kDateFormat),
         {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_UTC, IDC_LOCAL, IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF}},
        {ByteField(kDayOfYear), {IDC_DAY_OF_YEAR, IDC_NO_DAY_OF_YEAR, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD}},
        {ByteField(kUtcOrLocal), {IDC_UTC, IDC_LOCAL}},
        {ByteField(kLeadingZeros), {IDC_LEADING_ZEROS_ON, IDC_LEADING_ZEROS_OFF}},
        {ByteField(kAlternate), {IDC_ALTERNATE_ON, IDC_ALTERNATE_OFF}},
        {ByteField(kAlternateRate), {IDC_ALTERNATE_RATE, IDC_ALTERNATE_ON}},
        {ByteField(kSpeaker), {IDC_SPEAKER_ON, IDC_SPEAKER_OFF}},
        {ByteField(kLanguage), {IDC_LANGUAGE}},
        {ByteField(kCountEndFlash), {IDC_FLASH_INFINITE, IDC_FLASH_THREE}},
        {kFramesField, {IDC_SMPTE_FRAMES_ON, IDC_SMPTE_FRAMES_OFF}},
        {kFractionField, {IDC_FRACTION_OFF, IDC_TENTHS, IDC_HUNDREDTHS}},
        {ByteField(kRawSmpte), {IDC_RAW_SMPTE_ON, IDC_RAW_SMPTE_OFF}},
        {kColorCodeField, {IDC_PRESETS, IDC_CUSTOMS, IDC_RED_SLIDER, IDC_GREEN_SLIDER, IDC_BLUE_SLIDER, IDC_RED,
                           IDC_GREEN, IDC_BLUE}},
        {kColorValuesField, {IDC_PRESETS, IDC_CUSTOMS, IDC_RED_SLIDER, IDC_GREEN_SLIDER, IDC_BLUE_SLIDER, IDC_RED,
                             IDC_GREEN, IDC_BLUE}},
    };
}

bool CTzkDisplayPropertiesDlg::ValidateEntries()
{
    // The delay is checked first and a refusal ends the check, so the person sees one box at a
    // time.
    if (!DashSecondsAccepted(Control<QCheckBox>(IDC_DASHES), Control<QLineEdit>(IDC_DASH_SECONDS), uikit::kTopmostModal))
        return false;
    auto* rate = Control<QLineEdit>(IDC_ALTERNATE_RATE);
    // The rate matters only while alternating; an empty edit reads as 0 and is refused.
    if (Checked(IDC_ALTERNATE_ON)) {
        const uint32_t value = TypedNumber(rate);
        if (value < 1 || value > kRateMax)
            return RefuseEntry(rate, kRateRange, uikit::kTopmostModal);
    }
    return true;
}

void CTzkDisplayPropertiesDlg::OnTimer()
{
    // Reading the live device may wait, and the window's events run meanwhile.
    if (m_inTick)
        return;
    // Keeps out a second tick, and also the direct call from Apply, while this one is still
    // waiting for the live device.
    m_inTick = true;
    // The brightness slider, the language list and the two number edits have no click handler that
    // collects, so the tick is what picks up their changes.
    CollectControls();
    // The comparison is with the live device's CFG_0, not with the working copy, so values that
    // the device already holds don't enable Apply. Without a live appliance, or when the read
    // fails, the button keeps its present state.
    bool differs = false;
    if (m_live && clockconfig::ReadLive(*m_live, [&] { differs = Settings().DiffersFrom(m_live->Cfg0); }))
        m_apply->setEnabled(differs && !trawlmark::CheckForValidation(m_live.get()));
    m_inTick = false;
}

// Where time and date exclude each other, clearing the date radios leaves the collection that
// follows with the time alone. While alternating, both choices are needed and the dates stay.
void CTzkDisplayPropertiesDlg::OnTimeRadio(int id)
{
    CheckOnly(id, kTimeRadios);
    if (!Checked(IDC_ALTERNATE_ON) && TimeAndDateExclusive(m_device))
        CheckOnly(0, kDateRadios);
}

void CTzkDisplayPropertiesDlg::OnDateRadio(int id)
{
    const uint32_t f = m_device.family;
    const uint32_t deviceId = m_device.deviceId;
    const bool alternating = Checked(IDC_ALTERNATE_ON);
    // This device gives up the time for DD/MM/YY only, and does so even while alternating; its
    // other two date formats follow the general rule.
    const bool family64Seven = f == 64 && deviceId == 7 && m_device.formatRules == 0;
    if ((!alternating && TimeAndDateExclusive(m_device)) || (family64Seven && id == IDC_DATE_DMY))
        CheckOnly(0, kTimeRadios);
    // The first branch checks "No Day of Year", so the collection stores 0. It needs one of the
    // mask's bits in the device id: for family 2060, id 0x1000 matches and id 0x0004 doesn't. The
    // second branch only clears "Day of Year"; if that leaves the pair without a choice, the byte
    // is kept.
    if ((f == 128 || f == 2049 || f == 2050 || (f >= 2059 && f <= 2062)) && (deviceId & 0x81888u)) {
        CheckOnly(IDC_NO_DAY_OF_YEAR, kDayOfYearRadios);
    } else if (f == 2063 || f == 2072 || f == 64) {
        Radio(IDC_DAY_OF_YEAR)->setChecked(false);
    }
    // The radios aren't auto-exclusive, so the clicked one has to clear its neighbours itself.
    CheckOnly(id, {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_PSEUDO_IRIG});
}

void CTzkDisplayPropertiesDlg::OnDayOfYear(bool yes)
{
    CheckOnly(yes ? IDC_DAY_OF_YEAR : IDC_NO_DAY_OF_YEAR, kDayOfYearRadios);
    // Family 2049 with device id 0x1000 keeps its date radio when the day of year is chosen; with
    // id 0x0800 the date radios are cleared.
    const bool keepsDate = (m_device.family == 2049 || m_device.family == 2050) && (m_device.deviceId & 0x1000u);
    if (yes && !keepsDate)
        CheckOnly(0, kDateRadios);
}

void CTzkDisplayPropertiesDlg::OnUtcOrLocal(int id)
{
    CheckOnly(id, {IDC_UTC, IDC_LOCAL, IDC_DUAL});
    RelabelOrder(false);
    // This is still the code from before the click, since the wrapper collects after the rule. On
    // leaving a dual format it reads 7 or 8, which is how the controls disabled for that format
    // get enabled again.
    const uint8_t code = m_settings[kFormatCode];
    if (code == 6 || code == 7 || code == 8) {
        Control(IDC_LANGUAGE)->setEnabled(true);
        SetEnabled(kDateRadios, true);
        SetEnabled(kDayOfYearRadios, true);
        // Checks a date radio again from the stored format, which is why Fields() lists UTC and
        // Local under kDateFormat.
        CheckDateRadio();
    }
}

// Puts the controls in the state that ShowSettings gives them for codes 7 and 8. The collection
// that follows passes the order radios and Dual to OrderFormatCode to get the new code.
void CTzkDisplayPropertiesDlg::OnDual()
{
    CheckOnly(IDC_DUAL, {IDC_UTC, IDC_LOCAL, IDC_DUAL});
    RelabelOrder(true);
    Control(IDC_LANGUAGE)->setEnabled(false);
    SetEnabled(kDateRadios, false);
    SetEnabled(kDayOfYearRadios, false);
}

void CTzkDisplayPropertiesDlg::OnAlternate(bool on)
{
    // The copy is changed first because ShowSettings chooses the radios by this code: 6 checks On
    // and opens the rate, 1 checks Off and clears the dates. Collecting before that would read the
    // radios as they stood for the old format. The 1 is provisional, since the next tick works the
    // code out again from the radios.
    m_settings[kFormatCode] = on ? 6 : 1;
    m_settings[kAlternate] = on ? 1 : 0;
    ShowSettings();
}

void CTzkDisplayPropertiesDlg::OnAuto()
{
    ShowAutoLabels(Checked(IDC_AUTO));
}

void CTzkDisplayPropertiesDlg::OnPair(int id, std::initializer_list<int> partners)
{
    // Without auto-exclusion, a click on a radio that is already checked unchecks it; setting it
    // again keeps a choice in the group.
    Control<QAbstractButton>(id)->setChecked(true);
    for (int other : partners)
        Control<QAbstractButton>(other)->setChecked(false);
}

// Only OK copies the dialog's bytes back; after Cancel the working copy keeps what an earlier
// Apply left in it.
int OpenDisplayProperties(const clockconfig::LaunchContext& context)
{
    return OpenDisplayDialog<CTzkDisplayPropertiesDlg>(context);
}
