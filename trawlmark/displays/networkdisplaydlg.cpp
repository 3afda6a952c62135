/*
 * Edits a display's brightness, input, mode, formats and failure behaviour, held as bytes in
 * m_settings. ShowSettings draws the controls from that record and CollectControls writes them
 * back; a click on an input, mode or NASA control runs both through CollectAndShow, so the choices
 * on offer follow the new input at once. Family 2048 and the code-signal displays have their own
 * branches in both directions, while brightness, colon flash and blanking delay are common to
 * them. A group may stand without a choice, and for most groups that means the byte is kept as the
 * device has it.
 */
#include "trawlmark/displays/brightnessslider.h"
#include "trawlmark/displays/networkdisplaydlg.h"

#include <utility>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace displays;
using Dlg = CTzkJYUDisplayPropertiesDlg;

namespace {

// Input sources (byte 88).
enum : uint8_t {
    // kNasa36 belongs to a check box, not to a radio. A source that is not listed, such as 4,
    // checks no radio, and CollectControls then leaves the byte as it is unless the NASA box is
    // ticked.
    kAutoDetect = 0,
    kDy5Rs422 = 1,
    kDy3 = 2,
    kIrigB1Ntp = 3,
    kVa5Vor = 5,
    kPseudoIrig = 6,
    kNasa36 = 7,
    kBlank = 255,
};
// Format codes of the code-signal displays (byte 71).
constexpr uint8_t kCountCode = 15;
// Codes 1 (a time) and 2 (a date) are used by both kinds of display. A code-signal display also
// keeps its mode in this byte, where a network display has kCodeSignalMode for it.
constexpr uint8_t kEventTimeCode = 16;

// The input radios in the order collecting reads them, with their sources.
constexpr std::pair<int, uint8_t> kInputs[] = {
    {Dlg::IDC_VA5_VOR, kVa5Vor},       {Dlg::IDC_DY5_RS422, kDy5Rs422}, {Dlg::IDC_DY3, kDy3},
    {Dlg::IDC_PSEUDO_IRIG, kPseudoIrig}, {Dlg::IDC_IRIG_B1_NTP, kIrigB1Ntp}, {Dlg::IDC_AUTO_DETECT, kAutoDetect},
    {Dlg::IDC_BLANK, kBlank},
};
constexpr std::initializer_list<int> kInputRadios = {Dlg::IDC_VA5_VOR,     Dlg::IDC_DY5_RS422, Dlg::IDC_DY3,
                                                     Dlg::IDC_PSEUDO_IRIG, Dlg::IDC_IRIG_B1_NTP,
                                                     Dlg::IDC_AUTO_DETECT, Dlg::IDC_BLANK};

// The groups with their radios, as ShowSettings makes them available or not.
constexpr std::initializer_list<int> kSubSecondGroup = {Dlg::IDC_SUBSECOND_GROUP, Dlg::IDC_SUBSECOND_OFF, Dlg::IDC_TENTHS,
                                                   Dlg::IDC_HUNDREDTHS};
// The group lists include the frame's own id, so the title is greyed or hidden with its radios.
// The radio lists further down leave the frame out, because CheckOnly works on buttons.
constexpr std::initializer_list<int> kZerosGroup = {Dlg::IDC_LEADING_ZEROS_GROUP, Dlg::IDC_LEADING_ZEROS_ON,
                                               Dlg::IDC_LEADING_ZEROS_OFF};
constexpr std::initializer_list<int> kFormatsGroup = {Dlg::IDC_TIME_FORMAT_GROUP, Dlg::IDC_TIME_12, Dlg::IDC_TIME_24,
                                                 Dlg::IDC_DATE_FORMAT_GROUP, Dlg::IDC_DATE_MDY, Dlg::IDC_DATE_DMY,
                                                 Dlg::IDC_DATE_YMD};
constexpr std::initializer_list<int> kModeGroup = {Dlg::IDC_MODE_GROUP, Dlg::IDC_COUNT, Dlg::IDC_EVENT_TIME,
                                              Dlg::IDC_TIME_OF_DAY};
constexpr std::initializer_list<int> kAutoDefaultGroup = {Dlg::IDC_AUTO_DEFAULT_GROUP, Dlg::IDC_DEFAULT_DY3,
                                                     Dlg::IDC_DEFAULT_DY5};
constexpr std::initializer_list<int> kHoldGroup = {Dlg::IDC_HOLD_GROUP, Dlg::IDC_HOLD_H, Dlg::IDC_HOLD_H_DASH,
                                              Dlg::IDC_HOLD_ALTERNATING};
constexpr std::initializer_list<int> kTimeDisplayGroup = {Dlg::IDC_TIME_DISPLAY_GROUP, Dlg::IDC_UTC, Dlg::IDC_LOCAL};
constexpr std::initializer_list<int> kFailureGroup = {Dlg::IDC_FAILURE_GROUP, Dlg::IDC_COLON_FLASH, Dlg::IDC_DASH_SECONDS};
constexpr std::initializer_list<int> kIndicators = {Dlg::IDC_NO_INDICATOR, Dlg::IDC_ZONE_INDICATOR};

// The radios that choose one value together: a click checks one and unchecks the rest.
constexpr std::initializer_list<int> kFormatRadios = {Dlg::IDC_TIME_12, Dlg::IDC_TIME_24, Dlg::IDC_DATE_MDY,
                                                      Dlg::IDC_DATE_DMY, Dlg::IDC_DATE_YMD};
constexpr std::initializer_list<int> kModeRadios = {Dlg::IDC_COUNT, Dlg::IDC_EVENT_TIME, Dlg::IDC_TIME_OF_DAY};
constexpr std::initializer_list<int> kSubSecondRadios = {Dlg::IDC_SUBSECOND_OFF, Dlg::IDC_TENTHS, Dlg::IDC_HUNDREDTHS};
constexpr std::initializer_list<int> kZeroRadios = {Dlg::IDC_LEADING_ZEROS_ON, Dlg::IDC_LEADING_ZEROS_OFF};
constexpr std::initializer_list<int> kDefaultRadios = {Dlg::IDC_DEFAULT_DY3, Dlg::IDC_DEFAULT_DY5};
constexpr std::initializer_list<int> kHoldRadios = {Dlg::IDC_HOLD_H, Dlg::IDC_HOLD_H_DASH, Dlg::IDC_HOLD_ALTERNATING};
constexpr std::initializer_list<int> kZoneRadios = {Dlg::IDC_UTC, Dlg::IDC_LOCAL};
// The input and mode radios are absent because OnInputRadio and OnModeRadio call CheckOnly
// themselves before they collect.
constexpr std::initializer_list<int> kExclusiveGroups[] = {kFormatRadios, kZeroRadios, kDefaultRadios, kHoldRadios,
                                                           kZoneRadios,   kSubSecondRadios, kIndicators};

}  // namespace

// Family, device id and the firmware check for the zone indicator are read once here and steer the
// branches in the methods below. The constructor only builds and connects the controls; their
// values come in OnInitDialog.
CTzkJYUDisplayPropertiesDlg::CTzkJYUDisplayPropertiesDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                                         std::shared_ptr<CTzk1000NetAppliance> live)
    : DisplayDialog(parent, working, std::move(live), false),
      m_family(working.FamilyId),
      m_deviceId(working.DeviceId),
      m_zoneIndicator(IsFirmwareAtLeast(working, 5, 14, 60))
{
    uikit::Form form(this);
    uikit::Form columns = form.Row();
    uikit::Form left = columns.Group(QString());
    uikit::Form right = columns.Group(QString());
    {
        uikit::Form slider = left.Row();
        slider.Label(QStringLiteral("Dim"));
        m_brightness = slider.Add(displays::NewBrightnessSlider(this), IDC_BRIGHTNESS);
        slider.Label(QStringLiteral("Bright"));
        uikit::Form zone = left.Row();
        uikit::Form display = zone.Group(QStringLiteral("Time Display"), IDC_TIME_DISPLAY_GROUP);
        display.Radio(IDC_UTC, QStringLiteral("UTC"));
        display.Radio(IDC_LOCAL, QStringLiteral("Local"));
        uikit::Form indicator = zone.Group(QString());
        indicator.Radio(IDC_NO_INDICATOR, QStringLiteral("No Indicator"))->setEnabled(false);
        indicator.Radio(IDC_ZONE_INDICATOR, QStringLiteral("Show Zulu/Local"))->setEnabled(false);
        uikit::Form formats = left.Row();
        uikit::Form time = formats.Group(QStringLiteral("Time Format"), IDC_TIME_FORMAT_GROUP);
        time.Radio(IDC_TIME_12, QStringLiteral("Time (12 hour)"));
        time.Radio(IDC_TIME_24, QStringLiteral("Time (24 hour)"));
        uikit::Form zeros = formats.Group(QStringLiteral("Clock-mode zeroes"), IDC_LEADING_ZEROS_GROUP);
        zeros.Radio(IDC_LEADING_ZEROS_ON, QStringLiteral("Leading Zeros On"));
        zeros.Radio(IDC_LEADING_ZEROS_OFF, QStringLiteral("Leading Zeros Off"));
        uikit::Form dates = left.Group(QStringLiteral("Date Format"), IDC_DATE_FORMAT_GROUP);
        dates.Radio(IDC_DATE_MDY, QStringLiteral("Date (MM/DD/YY)"));
        dates.Radio(IDC_DATE_DMY, QStringLiteral("Date (DD/MM/YY)"));
        dates.Radio(IDC_DATE_YMD, QStringLiteral("Date (YY/MM/DD)"));
        uikit::Form sub = left.Group(QStringLiteral("Subsecond Display"), IDC_SUBSECOND_GROUP);
        sub.Radio(IDC_SUBSECOND_OFF, QStringLiteral("Off"));
        sub.Radio(IDC_TENTHS, QStringLiteral("Tenths"));
        sub.Radio(IDC_HUNDREDTHS, QStringLiteral("Hundredths"));
    }
    {
        // The inputs beside the mode, hold and default choices: stacked, the window would
        // be taller than a laptop's screen.
        uikit::Form options = right.Group(QStringLiteral("DY-x Options"));
        uikit::Form optionColumns = options.Row();
        uikit::Form inputs = optionColumns.Group(QString(), IDC_INPUT_GROUP);
        inputs.Radio(IDC_VA5_VOR, QStringLiteral("VA5-VOR Input"));
        inputs.Radio(IDC_DY5_RS422, QStringLiteral("DY5-RS422 Input"));
        inputs.Radio(IDC_DY3, QStringLiteral("DY3 Input"));
        inputs.Radio(IDC_PSEUDO_IRIG, QStringLiteral("Pseudo IRIG"));
        inputs.Radio(IDC_IRIG_B1_NTP, QStringLiteral("IRIG-B1 / NTP Input"));
        inputs.Radio(IDC_AUTO_DETECT, QStringLiteral("Auto-Detect Input"));
        inputs.Radio(IDC_BLANK, QStringLiteral("Blank Display"));
        inputs.Stretch();
        uikit::Form choices = optionColumns.Column();
        uikit::Form mode = choices.Group(QStringLiteral("DY-x mode"), IDC_MODE_GROUP);
        mode.Radio(IDC_COUNT, QStringLiteral("Count"));
        mode.Radio(IDC_EVENT_TIME, QStringLiteral("Event Time"));
        mode.Radio(IDC_TIME_OF_DAY, QStringLiteral("Time of Day"));
        uikit::Form hold = choices.Group(QStringLiteral("Hold Symbol"), IDC_HOLD_GROUP);
        hold.Radio(IDC_HOLD_H, QStringLiteral("H"));
        hold.Radio(IDC_HOLD_H_DASH, QStringLiteral("H -"));
        hold.Radio(IDC_HOLD_ALTERNATING, QStringLiteral("H / - Alternating"));
        choices.Check(IDC_NASA_36, QStringLiteral("Decode Only NASA 36 AM"));
        uikit::Form defaults = choices.Group(QStringLiteral("Auto-mode DY Default"), IDC_AUTO_DEFAULT_GROUP);
        defaults.Radio(IDC_DEFAULT_DY3, QStringLiteral("DY3"));
        defaults.Radio(IDC_DEFAULT_DY5, QStringLiteral("DY5"));
        uikit::Form failure =
            right.Group(QStringLiteral("IRIG-B1 / NTP Reference Failure Display Settings"), IDC_FAILURE_GROUP);
        failure.Check(IDC_COLON_FLASH, QStringLiteral("Enable colon flash"));
        uikit::Form seconds = failure.Row();
        QLineEdit* edit = seconds.Edit(IDC_DASH_SECONDS, 8);
        // Keeps out signs and letters but sets no range and accepts an empty box; ValidateEntries
        // has the entry judged.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        seconds.Label(QStringLiteral("Seconds delay before blank display"));
    }
    AddButtons(form);

    // ShowSettings leaves groups without a choice, which exclusive radios cannot do: each
    // group's click checks one and unchecks the others itself.
    for (QRadioButton* radio : findChildren<QRadioButton*>())
        radio->setAutoExclusive(false);
    // The lambda copies the initializer_list, which copies a pointer to the ids and not the ids
    // themselves. That works because the lists are constants at namespace scope; a list built
    // locally would be gone by the time of the click.
    for (const std::initializer_list<int>& group : kExclusiveGroups)
        for (int id : group)
            connect(Control<QRadioButton>(id), &QRadioButton::clicked, this, [this, id, group] { CheckOnly(id, group); });
    // clicked comes from the user and not from setChecked, so the checks ShowSettings makes do not
    // start these handlers again.
    for (int id : kInputRadios)
        connect(Control<QRadioButton>(id), &QRadioButton::clicked, this, [this, id] { OnInputRadio(id); });
    for (int id : kModeRadios)
        connect(Control<QRadioButton>(id), &QRadioButton::clicked, this, [this, id] { OnModeRadio(id); });
    connect(Control<QCheckBox>(IDC_NASA_36), &QCheckBox::clicked, this, &Dlg::OnNasa);
}

CTzkJYUDisplayPropertiesDlg::~CTzkJYUDisplayPropertiesDlg() = default;

// Greying a control does not clear its check, and CollectControls reads checks without asking
// whether a control is enabled or visible. A group that is unavailable can therefore still carry
// its value from the record and back.
void CTzkJYUDisplayPropertiesDlg::SetAvailable(std::initializer_list<int> ids, bool available)
{
    for (int id : ids)
        Control(id)->setEnabled(available);
}

void CTzkJYUDisplayPropertiesDlg::SetShown(std::initializer_list<int> ids, bool shown)
{
    for (int id : ids)
        Control(id)->setVisible(shown);
}

// The order matters: ConfigureControls hides the date group of a network display, and ShowSettings
// brings it back when the input allows formats. The other way round, a display set to show a date
// would open without its date radios.
void CTzkJYUDisplayPropertiesDlg::OnInitDialog()
{
    ConfigureControls();
    // The range must be set before ShowSettings sets the level, because a slider holds its value
    // within its range. A level of 0 appears as 1 and is collected as 1.
    m_brightness->setRange(1, 15);
    if (!IsCodeSignalDisplay())
        SetShown({IDC_TIME_OF_DAY}, false);
    ShowSettings();
    StartTimer();
}

// Settles by family, device id and firmware what is offered at all. ShowSettings changes the
// visibility of the formats group only, so whatever else is hidden here stays hidden while the
// dialog is open.
void CTzkJYUDisplayPropertiesDlg::ConfigureControls()
{
    if (m_family == 2048) {
        SetShown({IDC_DATE_FORMAT_GROUP, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD}, false);
        SetAvailable({IDC_DATE_FORMAT_GROUP, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD}, false);
        if (!IsFirmwareAtLeast(m_working, 3, 2, 0))
            SetShown({IDC_PSEUDO_IRIG}, false);
        // These two devices are left with VA5-VOR, IRIG-B1 / NTP, Auto-Detect and Blank.
        if (m_deviceId == 5 || m_deviceId == 6)
            SetShown({IDC_DY5_RS422, IDC_DY3, IDC_PSEUDO_IRIG}, false);
        SetShown({IDC_NASA_36}, IsFirmwareAtLeast(m_working, 5, 11, 0));
        SetAvailable(kIndicators, m_zoneIndicator);
    } else if (IsCodeSignalDisplay()) {
        // A code-signal display has no input to choose, so the frame goes together with its
        // radios.
        SetShown({IDC_NASA_36, IDC_INPUT_GROUP}, false);
        SetShown(kInputRadios, false);
        SetShown(kSubSecondGroup, false);
        SetShown(kHoldGroup, false);
        SetShown(kAutoDefaultGroup, false);
    }
}

// Time and date share one set of radios, so the format code decides which byte is looked at. Code
// 1 with time 2 and zone 1 checks "Time (24 hour)" and "UTC". Under code 2 a date byte other than
// 2 or 3 shows as MM/DD/YY. Any other code checks nothing.
void CTzkJYUDisplayPropertiesDlg::CheckFormatRadios()
{
    const uint8_t code = m_settings[kFormatCode];
    if (code == 1) {
        const uint8_t time = m_settings[kTimeFormat];
        if (time == 1 || time == 2)
            CheckOnly(time == 1 ? IDC_TIME_12 : IDC_TIME_24, kFormatRadios);
        const uint8_t zone = m_settings[kUtcOrLocal];
        if (zone == 1 || zone == 2)
            CheckOnly(zone == 1 ? IDC_UTC : IDC_LOCAL, kZoneRadios);
    } else if (code == 2) {
        const uint8_t date = m_settings[kDateFormat];
        CheckOnly(date == 2 ? IDC_DATE_DMY : date == 3 ? IDC_DATE_YMD : IDC_DATE_MDY, kFormatRadios);
    }
}

// Redraws everything from the record, so it can be called repeatedly. All groups are first greyed
// and all radios cleared; each branch then opens only what its input or mode can use. Without that
// reset, choices left from the previous input would stay open.
void CTzkJYUDisplayPropertiesDlg::ShowSettings()
{
    // 1. Nothing available and nothing chosen; the colon flash is only ever ticked here.
    for (std::initializer_list<int> ids : {kSubSecondGroup, kZerosGroup, kFormatsGroup, kModeGroup, kAutoDefaultGroup, kHoldGroup, kTimeDisplayGroup,
                                           kFailureGroup, kIndicators})
        SetAvailable(ids, false);
    for (QRadioButton* radio : findChildren<QRadioButton*>())
        radio->setChecked(false);
    // The input radios come back after "Decode Only NASA 36 AM" is cleared, so that
    // another input can be chosen again.
    SetAvailable(kInputRadios, true);

    // 2. Brightness and the blanking delay.
    m_brightness->setValue(m_settings[kBrightness] & kBrightnessLevelMask);
    // A zero byte does not untick the box. After a collect the two agree anyway, since the byte
    // was just written from the box.
    if (m_settings[kDashes] != 0)
        Control<QCheckBox>(IDC_COLON_FLASH)->setChecked(true);
    Control<QLineEdit>(IDC_DASH_SECONDS)->setText(QString::number(ShownDashSeconds(m_settings.DashSeconds())));

    // The time and date formats together: a network display hides its date group until
    // its input makes the formats available (a display set to show the date needs it).
    const auto formats = [this] {
        SetShown(kFormatsGroup, true);
        SetAvailable(kFormatsGroup, true);
    };
    const auto formatsHidden = [this] { SetShown(kFormatsGroup, false); };

    // 3. The network displays, by the input they follow.
    if (m_family == 2048) {
        // The mode radios have to be set before the switch, because the DY5 and VA5 case asks
        // whether Count is checked. 1 is Count and 0 is Event Time; another value checks neither.
        const uint8_t mode = m_settings[kCodeSignalMode];
        if (mode == 0 || mode == 1)
            CheckOnly(mode == 1 ? IDC_COUNT : IDC_EVENT_TIME, kModeRadios);
        const uint8_t source = m_settings[kInputSource];
        switch (source) {
        // Auto-detect opens the time formats as well as the mode and hold choices, and it is the
        // only input that offers the DY default. The sub-second digits stay greyed.
        case kAutoDetect:
            CheckOnly(IDC_AUTO_DETECT, kInputRadios);
            formats();
            for (std::initializer_list<int> ids : {kTimeDisplayGroup, kModeGroup, kZerosGroup, kHoldGroup, kAutoDefaultGroup, kFailureGroup, kIndicators})
                SetAvailable(ids, true);
            break;
        // In Count mode leading zeros and sub-second digits open as well; in Event Time both stay
        // greyed.
        case kDy5Rs422:
        case kVa5Vor:
            CheckOnly(source == kVa5Vor ? IDC_VA5_VOR : IDC_DY5_RS422, kInputRadios);
            SetAvailable(kModeGroup, true);
            SetAvailable(kHoldGroup, true);
            formatsHidden();
            if (Checked(IDC_COUNT)) {
                SetAvailable(kZerosGroup, true);
                SetAvailable(kSubSecondGroup, true);
                // Has to follow the line that enables the whole group, so that only Off and Tenths
                // remain to choose from.
                SetAvailable({IDC_HUNDREDTHS}, false);
            }
            break;
        // Mode and hold symbol are the only choices here; leading zeros and sub-second digits stay
        // greyed even in Count mode.
        case kDy3:
            CheckOnly(IDC_DY3, kInputRadios);
            SetAvailable(kModeGroup, true);
            SetAvailable(kHoldGroup, true);
            formatsHidden();
            break;
        // The one input for which Hundredths can be chosen. Mode, hold symbol and leading zeros
        // stay greyed.
        case kIrigB1Ntp:
            CheckOnly(IDC_IRIG_B1_NTP, kInputRadios);
            formats();
            for (std::initializer_list<int> ids : {kTimeDisplayGroup, kIndicators, kSubSecondGroup, kFailureGroup})
                SetAvailable(ids, true);
            break;
        case kPseudoIrig:
            CheckOnly(IDC_PSEUDO_IRIG, kInputRadios);
            SetAvailable(kHoldGroup, true);
            SetAvailable(kSubSecondGroup, true);
            SetAvailable({IDC_HUNDREDTHS}, false);
            formatsHidden();
            // Hundredths is not offered here, so either digit bit shows as Tenths. A record with
            // kHundredths set checks Tenths, and the next collect stores kTenths in its place.
            CheckOnly((m_settings[kSubSecond] & (kTenths | kHundredths)) ? IDC_TENTHS : IDC_SUBSECOND_OFF,
                      kSubSecondRadios);
            break;
        case kNasa36:
            Control<QCheckBox>(IDC_NASA_36)->setChecked(true);
            // While the NASA box is ticked no input radio is checked or open. Clearing the box is
            // the way back to them, through OnNasa.
            SetAvailable(kInputRadios, false);
            formats();
            break;
        case kBlank: CheckOnly(IDC_BLANK, kInputRadios); break;
        default: break;
        }
        // Runs even for inputs that hide the formats. With input DY3, format code 2 and date 3,
        // the hidden "Date (YY/MM/DD)" is checked, so CollectFormat writes 2 and 3 back. With
        // nothing checked it would write a 24-hour time instead.
        CheckFormatRadios();
        // The pseudo-IRIG case has already made its choice; running this for it would turn Tenths
        // back into Hundredths when only that bit is set.
        if (source != kPseudoIrig) {
            const uint8_t sub = m_settings[kSubSecond];
            CheckOnly((sub & kTenths) ? IDC_TENTHS : (sub & kHundredths) ? IDC_HUNDREDTHS : IDC_SUBSECOND_OFF,
                      kSubSecondRadios);
        }
        // 0 stands for DY5 and 1 for DY3. Any other value leaves both radios clear, and
        // CollectControls then keeps the byte.
        const uint8_t dyDefault = m_settings[kAutoDefault];
        if (dyDefault == 0 || dyDefault == 1)
            CheckOnly(dyDefault == 0 ? IDC_DEFAULT_DY5 : IDC_DEFAULT_DY3, kDefaultRadios);
        // The byte counts the other way from the label: 0 means leading zeros on.
        CheckOnly(m_settings[kLeadingZeros] == 0 ? IDC_LEADING_ZEROS_ON : IDC_LEADING_ZEROS_OFF,
                  kZeroRadios);
        const uint8_t hold = m_settings[kHoldSymbol];
        if (hold <= 2)
            CheckOnly(hold == 0 ? IDC_HOLD_H : hold == 1 ? IDC_HOLD_H_DASH : IDC_HOLD_ALTERNATING,
                      kHoldRadios);
        // In Count mode neither indicator is checked, and CollectControls then leaves the
        // indicator bit alone.
        if (mode == 0 || (mode == 3 && m_zoneIndicator))
            CheckOnly((m_settings[kSubSecond] & kZoneIndicator) ? IDC_ZONE_INDICATOR : IDC_NO_INDICATOR, kIndicators);
    }

    // 4. The code-signal displays.
    if (IsCodeSignalDisplay()) {
        SetAvailable(kModeGroup, true);
        SetAvailable(kFailureGroup, true);
        const uint8_t code = m_settings[kFormatCode];
        // Codes 1 and 2 both mean Time of Day, and the format radios tell them apart. For Count
        // and Event Time the formats and leading zeros stay greyed and unchecked.
        if (code == 1 || code == 2) {
            CheckOnly(IDC_TIME_OF_DAY, kModeRadios);
            formats();
            SetAvailable(kTimeDisplayGroup, true);
            CheckFormatRadios();
            SetAvailable(kZerosGroup, true);
            CheckOnly(m_settings[kLeadingZeros] == 0 ? IDC_LEADING_ZEROS_ON : IDC_LEADING_ZEROS_OFF,
                      kZeroRadios);
        } else if (code == kCountCode || code == kEventTimeCode) {
            CheckOnly(code == kCountCode ? IDC_COUNT : IDC_EVENT_TIME, kModeRadios);
        }
        // CheckFormatRadios shows the zone for code 1 only. A code-signal display shows it for
        // every code, so it is read again here.
        const uint8_t zone = m_settings[kUtcOrLocal];
        if (zone == 1 || zone == 2)
            CheckOnly(zone == 1 ? IDC_UTC : IDC_LOCAL, kZoneRadios);
    }
}

// A display shows either a time or a date, so the radio found also decides the format code. The
// byte of the other kind is left alone: choosing DD/MM/YY writes code 2 and date 2 and keeps the
// time format for later.
void CTzkJYUDisplayPropertiesDlg::CollectFormat()
{
    if (Checked(IDC_TIME_12) || Checked(IDC_TIME_24)) {
        m_settings[kFormatCode] = 1;
        m_settings[kTimeFormat] = Checked(IDC_TIME_12) ? 1 : 2;
    } else if (Checked(IDC_DATE_MDY) || Checked(IDC_DATE_DMY) || Checked(IDC_DATE_YMD)) {
        m_settings[kFormatCode] = 2;
        m_settings[kDateFormat] = Checked(IDC_DATE_MDY) ? 1 : Checked(IDC_DATE_DMY) ? 2 : 3;
    } else {
        // Reached when a code-signal display goes from Count to Time of Day: no format radio is
        // checked yet, so it starts as a 24-hour time, and the redraw shows that choice.
        m_settings[kFormatCode] = 1;
        m_settings[kTimeFormat] = 2;
    }
}

// Writes the controls into the record. For most choices an unchecked group leaves its byte alone,
// so a value the dialog cannot show is not replaced. Brightness joins the slider with the bit kept
// from the device: 0x8C with the slider moved to 5 becomes 0x85.
void CTzkJYUDisplayPropertiesDlg::CollectControls()
{
    // 1. The level with the device's own bit 7; bit 6 is not this dialog's.
    m_settings[kBrightness] =
        static_cast<uint8_t>(m_brightness->value() | (m_settings[kBrightness] & kAutoAvailable));

    const auto zeros = [this] {
        if (Checked(IDC_LEADING_ZEROS_ON) || Checked(IDC_LEADING_ZEROS_OFF))
            m_settings[kLeadingZeros] = Checked(IDC_LEADING_ZEROS_OFF) ? 1 : 0;
    };
    const auto zone = [this] {
        if (Checked(IDC_UTC) || Checked(IDC_LOCAL))
            m_settings[kUtcOrLocal] = Checked(IDC_UTC) ? 1 : 2;
    };

    // 2. The network displays.
    if (m_family == 2048) {
        // The first checked radio in the order of kInputs wins, and with none checked the source
        // stays as it was.
        for (const auto& [id, source] : kInputs) {
            if (Checked(id)) {
                m_settings[kInputSource] = source;
                break;
            }
        }
        // Comes after the loop so that the box outranks the radios. When the user ticks it, the
        // previous input's radio is still checked.
        if (Checked(IDC_NASA_36))
            m_settings[kInputSource] = kNasa36;
        CollectFormat();
        m_settings[kCodeSignalMode] = Checked(IDC_COUNT) ? 1 : 0;
        if (Checked(IDC_HOLD_H) || Checked(IDC_HOLD_H_DASH) || Checked(IDC_HOLD_ALTERNATING))
            m_settings[kHoldSymbol] = Checked(IDC_HOLD_H) ? 0 : Checked(IDC_HOLD_H_DASH) ? 1 : 2;
        if (Checked(IDC_DEFAULT_DY5) || Checked(IDC_DEFAULT_DY3))
            m_settings[kAutoDefault] = Checked(IDC_DEFAULT_DY5) ? 0 : 1;
        zeros();
        zone();
        // The indicator is one bit in the byte that also holds the sub-second digits. Only that
        // bit is replaced, and only where the firmware check allows it.
        if (m_zoneIndicator && (Checked(IDC_ZONE_INDICATOR) || Checked(IDC_NO_INDICATOR))) {
            const uint8_t rest = static_cast<uint8_t>(m_settings[kSubSecond] & ~kZoneIndicator);
            m_settings[kSubSecond] = static_cast<uint8_t>(rest | (Checked(IDC_ZONE_INDICATOR) ? kZoneIndicator : 0));
        }
    }

    // 3. The code-signal displays.
    if (IsCodeSignalDisplay()) {
        // With no mode checked, the format code is left as the device has it.
        if (Checked(IDC_COUNT))
            m_settings[kFormatCode] = kCountCode;
        else if (Checked(IDC_EVENT_TIME))
            m_settings[kFormatCode] = kEventTimeCode;
        else if (Checked(IDC_TIME_OF_DAY))
            CollectFormat();
        zone();
        zeros();
    }

    // 4. Every family: sub-second digits, colon flash, blanking delay.
    uint8_t sub = static_cast<uint8_t>(m_settings[kSubSecond] & ~(kSmpteFrames | kTenths | kHundredths));
    if (Checked(IDC_TENTHS))
        sub |= kTenths;
    else if (Checked(IDC_HUNDREDTHS))
        sub |= kHundredths;
    m_settings[kSubSecond] = sub;
    m_settings[kDashes] = Checked(IDC_COLON_FLASH) ? 1 : 0;
    m_settings.SetDashSeconds(TypedNumber(Control<QLineEdit>(IDC_DASH_SECONDS)));
}

// Collecting has to come first: ShowSettings begins by clearing all radios, so the user's click
// would be lost if the redraw ran before it.
void CTzkJYUDisplayPropertiesDlg::CollectAndShow()
{
    CollectControls();
    // What the rules made of the record is shown again: the person chose only the control
    // they clicked, not the radios the redraw checks.
    const uikit::FillingControls filling(this);
    ShowSettings();
}

std::vector<DisplayDialog::FieldControls> CTzkJYUDisplayPropertiesDlg::Fields() const
{
    // The mode decides which format radios count, and the inputs' rules check sub-second
    // radios: an act on one reaches every byte those rules take.
    const std::vector<int> format = {IDC_TIME_12,  IDC_TIME_24, IDC_DATE_MDY,   IDC_DATE_DMY,
                                     IDC_DATE_YMD, IDC_COUNT,   IDC_EVENT_TIME, IDC_TIME_OF_DAY};
    // Pairs each part of the record with the controls that can change it. The sub-second byte
    // appears twice, once for the indicator and once with a mask for its digits. VA5-VOR and the
    // NASA box are listed with the digits because clicking them checks Off for the user.
    return {
        {kLevelField, {IDC_BRIGHTNESS}},
        {ByteField(kInputSource), {IDC_VA5_VOR, IDC_DY5_RS422, IDC_DY3, IDC_PSEUDO_IRIG, IDC_IRIG_B1_NTP,
                                   IDC_AUTO_DETECT, IDC_BLANK, IDC_NASA_36}},
        {ByteField(kFormatCode), format},
        {ByteField(kTimeFormat), format},
        {ByteField(kDateFormat), format},
        {ByteField(kCodeSignalMode), {IDC_COUNT, IDC_EVENT_TIME, IDC_TIME_OF_DAY}},
        {ByteField(kHoldSymbol), {IDC_HOLD_H, IDC_HOLD_H_DASH, IDC_HOLD_ALTERNATING}},
        {ByteField(kAutoDefault), {IDC_DEFAULT_DY5, IDC_DEFAULT_DY3}},
        {ByteField(kLeadingZeros), {IDC_LEADING_ZEROS_ON, IDC_LEADING_ZEROS_OFF}},
        {ByteField(kUtcOrLocal), {IDC_UTC, IDC_LOCAL}},
        {kZoneIndicatorField, {IDC_ZONE_INDICATOR, IDC_NO_INDICATOR}},
        {DisplayField{kSubSecond, 1, kSmpteFrames | kTenths | kHundredths},
         {IDC_SUBSECOND_OFF, IDC_TENTHS, IDC_HUNDREDTHS, IDC_VA5_VOR, IDC_NASA_36}},
        {ByteField(kDashes), {IDC_COLON_FLASH}},
        {kDashSecondsField, {IDC_DASH_SECONDS}},
    };
}

void CTzkJYUDisplayPropertiesDlg::OnInputRadio(int id)
{
    // The previous input must be unchecked before collecting. With VA5-VOR and DY3 both checked,
    // the loop over kInputs would meet VA5-VOR first and ignore the click on DY3.
    CheckOnly(id, kInputRadios);
    // Choosing VA5-VOR sets the sub-second digits to Off in either mode, before CollectAndShow, so
    // the cleared bits reach the record. The other inputs carry the digits over: going from DY5 to
    // DY3 keeps Tenths.
    if (id == IDC_VA5_VOR) {
        if (Checked(IDC_COUNT)) {
            SetAvailable(kSubSecondGroup, true);
            SetAvailable({IDC_HUNDREDTHS}, false);
            CheckOnly(IDC_SUBSECOND_OFF, kSubSecondRadios);
            SetAvailable(kZerosGroup, true);
        } else {
            CheckOnly(IDC_SUBSECOND_OFF, kSubSecondRadios);
        }
    }
    CollectAndShow();
}

// The redraw is needed because the mode decides which groups open. With DY5 as input, a click on
// Count stores mode 1, and ShowSettings then opens leading zeros and Tenths.
void CTzkJYUDisplayPropertiesDlg::OnModeRadio(int id)
{
    CheckOnly(id, kModeRadios);
    CollectAndShow();
}

// Ticking the box turns the sub-second digits off. Clearing it must choose an input, since none is
// checked while NASA is on: without Auto-Detect the source would stay 7 and the redraw would tick
// the box again.
void CTzkJYUDisplayPropertiesDlg::OnNasa()
{
    if (Checked(IDC_NASA_36))
        CheckOnly(IDC_SUBSECOND_OFF, kSubSecondRadios);
    else
        CheckOnly(IDC_AUTO_DETECT, kInputRadios);
    CollectAndShow();
}

bool CTzkJYUDisplayPropertiesDlg::ValidateEntries()
{
    return DashSecondsAccepted(Control<QCheckBox>(IDC_COLON_FLASH), Control<QLineEdit>(IDC_DASH_SECONDS),
                               uikit::MB_ICONERROR | uikit::kTopmostModal);
}

void CTzkJYUDisplayPropertiesDlg::OnTimer()
{
    // m_live is tested first, so the validation check is not made without a live device; Apply is
    // then disabled.
    m_apply->setEnabled(m_live && !trawlmark::CheckForValidation(m_live.get()));
}

int OpenNetworkDisplayProperties(const clockconfig::LaunchContext& context)
{
    return OpenDisplayDialog<CTzkJYUDisplayPropertiesDlg>(context);
}
