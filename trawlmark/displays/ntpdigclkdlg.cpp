/*
 * Runs the configuration window of an NTP clock on two copies: the working copy, changed by the
 * handlers as the user acts, and the held copy, against which changes are found. One timer
 * collects the controls and lights the Apply buttons on a difference, while another shows the live
 * device's status. Applying takes the entry being typed, collects and checks the rest, reads the
 * device again, settles conflicts and writes. The held copy follows the working copy only once the
 * device took the write. The live object is read under its mutex with a limited wait, so a busy
 * device does not hold the window.
 */
#include "trawlmark/displays/brightnessslider.h"
#include "trawlmark/displays/ntpdigclkdlg.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <tuple>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSlider>
#include <QTimer>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/platform/settings_store.h"
#include "trawlmark/displays/ntpdigclkadvanced.h"
#include "trawlmark/displays/userdisplaydigitcontrol.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/setclockface.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace displays;

namespace {

constexpr const char* kClockDlgCaller = "CNtpDigClkDlg";
constexpr std::chrono::milliseconds kFacePause{200};
constexpr char kDeviceBusyTitle[] = "Device Busy";
constexpr char kDeviceBusyText[] = "Device %s is busy. Nothing was written; please try again.";
constexpr uint8_t kFaceHeld = 1;
// The query pair and the multicast pair are two views of the same two server texts.
// UpdateNtpModeControls fills both pairs and enables at most one.
constexpr int kServerBoxes[] = {CNtpDigClkDlg::IDC_PRIMARY_QUERY, CNtpDigClkDlg::IDC_SECONDARY_QUERY,
                                CNtpDigClkDlg::IDC_PRIMARY_MULTICAST, CNtpDigClkDlg::IDC_SECONDARY_MULTICAST};
// Both edits show the one listen timeout of the working copy.
constexpr int kTimeoutEdits[] = {CNtpDigClkDlg::IDC_MULTICAST_TIMEOUT, CNtpDigClkDlg::IDC_BROADCAST_TIMEOUT};

// NtpServerChoices counts by the length of this array for both lists, so the secondary list must
// not be shorter.
const char* const kDefaultPrimary[] = {"time.nist.gov", "pool.ntp.org", "time.google.com"};
const char* const kDefaultSecondary[] = {"time-b.nist.gov", "0.pool.ntp.org", "time.cloudflare.com"};

// The face-mode byte and the motion coming back from the calibration dialog can hold other values;
// both are tested here before they are used as a mode.
bool FaceModeValid(uint8_t mode)
{
    return mode == kFaceSweep || mode == kFaceStep;
}

}  // namespace

// Creates the controls for all models; OnInitDialog hides those the clock at hand does not have.
// m_held is built from *m_live after `live` has been moved away, so m_live has to be declared
// before m_held in the class: members are initialised in order of declaration.
CNtpDigClkDlg::CNtpDigClkDlg(QWidget* parent, CNtpDigClock& working, std::shared_ptr<CNtpDigClock> live,
                             const char* password)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_held(HeldCopy(*m_live, working)),
      m_password(password)
{
    setWindowTitle(QStringLiteral("NTP Clock Configuration"));
    uikit::Form form(this);
    uikit::Form top = form.Row();
    uikit::Form ntp = top.Group(QStringLiteral("NTP"));
    {
        uikit::Form query = ntp.Group(QString());
        query.Check(IDC_QUERY, QStringLiteral("Query NTP server for time."));
        query.Check(IDC_DHCP_QUERY, QStringLiteral("Use NTP server(s) address  provided by DHCP server"));
        query.Field(QStringLiteral("Primary server:")).Combo(IDC_PRIMARY_QUERY);
        query.Field(QStringLiteral("Secondary server:")).Combo(IDC_SECONDARY_QUERY);
        uikit::Form multicast = ntp.Group(QString());
        multicast.Check(IDC_MULTICAST,
                        QStringLiteral("Listen for NTP via multicast address(s) (Class D 224-239.x.x.x)"));
        multicast.Check(IDC_DHCP_MULTICAST, QStringLiteral("Use NTP server(s) address  provided by DHCP server"));
        multicast.Field(QStringLiteral("Primary server:")).Combo(IDC_PRIMARY_MULTICAST);
        multicast.Field(QStringLiteral("Secondary server:")).Combo(IDC_SECONDARY_MULTICAST);
        uikit::Form mt = multicast.Field(QStringLiteral("Multicast timeout:"));
        mt.Edit(IDC_MULTICAST_TIMEOUT, 12);
        mt.Label(QStringLiteral("(minutes)"));
        uikit::Form broadcast = ntp.Group(QString());
        broadcast.Check(IDC_BROADCAST, QStringLiteral("Listen for NTP via broadcast address (255.255.255.255)"));
        uikit::Form bt = broadcast.Field(QStringLiteral("Broadcast timeout:"));
        bt.Edit(IDC_BROADCAST_TIMEOUT, 12);
        bt.Label(QStringLiteral("(minutes)"));
    }
    uikit::Form right = top.Group(QStringLiteral("Display"));
    {
        uikit::Form slider = right.Row();
        slider.Label(QStringLiteral("Dim"), IDC_DIM);
        m_brightness = slider.Add(displays::NewBrightnessSlider(this), IDC_BRIGHTNESS);
        slider.Label(QStringLiteral("Bright"), IDC_BRIGHT);
        uikit::Form radios = right.Row();
        uikit::Form time = radios.Group(QString());
        time.Radio(IDC_TIME_12, QStringLiteral("Time (12-hour)"));
        time.Radio(IDC_TIME_24, QStringLiteral("Time (24-hour)"));
        uikit::Form date = radios.Group(QString());
        date.Radio(IDC_DATE_MDY, QStringLiteral("Date (mm/dd/yy)"));
        date.Radio(IDC_DATE_DMY, QStringLiteral("Date (dd/mm/yy)"));
        date.Radio(IDC_DATE_YMD, QStringLiteral("Date (yy/mm/dd)"));
        right.Check(IDC_ALTERNATE, QStringLiteral("Alternate between Time/Date"));
        uikit::Form interval = right.Row();
        interval.Label(QStringLiteral("Alternate interval (seconds)"), IDC_ALTERNATE_LABEL);
        interval.Edit(IDC_ALTERNATE_INTERVAL, 10);
        uikit::Form zeros = right.Row();
        zeros.Radio(IDC_LEADING_ZEROS_OFF, QStringLiteral("Disable Leading Zeros"));
        zeros.Radio(IDC_LEADING_ZEROS_ON, QStringLiteral("Enable Leading Zeros"));
        uikit::Form dashes = right.Group(QString(), IDC_DASH_GROUP);
        dashes.Check(IDC_DASHES, QStringLiteral("Enable displaying dashes"));
        uikit::Form hours = dashes.Row();
        hours.Label(QStringLiteral("Hours to wait before displaying dashes (0-240)"), IDC_DASH_HOURS_LABEL);
        hours.Edit(IDC_DASH_HOURS, 3);
        right.Check(IDC_FACE_CORRECTION, QStringLiteral("Clock face time correction once an hour"));
        m_counter = right.Add(new shellctl::CStaticCounter(this), IDC_COUNTER);
        m_counter->setMinimumSize(240, 48);
        m_clock = right.Add(new CClockCtrl(this, false), IDC_CLOCK);
        m_clock->setMinimumSize(120, 120);
        m_statusLine = right.Label(QString(), IDC_STATUS_LINE);
    }
    {
        uikit::Form launchers = form.Row();
        launchers.Button(IDC_TIME_ZONE, QStringLiteral("&Time Zone"));
        launchers.Button(IDC_DST, QStringLiteral("&Daylight Saving Time"));
        launchers.Button(IDC_TELNET, QStringLiteral("Te&lnet Option"));
        launchers.Button(IDC_SERIAL, QStringLiteral("Serial Configuration"));
        launchers.Button(IDC_ADVANCED, QStringLiteral("&Advanced Settings"));
        launchers.Button(IDC_CALIBRATE, QStringLiteral("Calibrate Analog Clock"));
        launchers.Button(IDC_USER_DISPLAY, QStringLiteral("User Display Control"));
    }
    {
        uikit::Form buttons = form.Row();
        buttons.Stretch();
        std::tie(m_apply, m_applyAndClose) = AddApplyButtons(this, buttons, IDC_APPLY, [this] { OnBnClickedApply(); });
    }

    // The radios follow their own rules (one time and one date radio while alternating).
    for (int id : {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_LEADING_ZEROS_OFF,
                   IDC_LEADING_ZEROS_ON})
        Radio(id)->setAutoExclusive(false);
    // Connected to clicked rather than toggled: the handlers tick and untick radios with
    // setChecked, which does not emit clicked, so they do not set each other off.
    for (int id : {IDC_TIME_12, IDC_TIME_24})
        connect(Radio(id), &QRadioButton::clicked, this, [this, id] { OnTimeRadio(id); });
    for (int id : {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD})
        connect(Radio(id), &QRadioButton::clicked, this, [this, id] { OnDateRadio(id); });
    for (int id : {IDC_LEADING_ZEROS_OFF, IDC_LEADING_ZEROS_ON})
        connect(Radio(id), &QRadioButton::clicked, this, [this, id] { OnLeadingZeros(id); });
    connect(Box(IDC_ALTERNATE), &QCheckBox::clicked, this, &CNtpDigClkDlg::OnAlternate);
    connect(Box(IDC_QUERY), &QCheckBox::clicked, this, [this] { OnModeBox(IDC_QUERY, kModeQuery); });
    connect(Box(IDC_MULTICAST), &QCheckBox::clicked, this, [this] { OnModeBox(IDC_MULTICAST, kModeMulticast); });
    connect(Box(IDC_BROADCAST), &QCheckBox::clicked, this, [this] { OnModeBox(IDC_BROADCAST, kModeBroadcast); });
    for (int id : {IDC_DHCP_QUERY, IDC_DHCP_MULTICAST})
        connect(Box(id), &QCheckBox::clicked, this, [this, id] { OnDhcpBox(id); });
    connect(Box(IDC_DASHES), &QCheckBox::clicked, this,
            [this](bool ticked) { m_working.Sequence3[kCfg3Dashes] = ticked ? 1 : 0; });
    QLineEdit* hours = EditOf(IDC_DASH_HOURS);
    hours->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), hours));
    // The textEdited signal leaves out setText, so filling the edit in OnInitDialog does not count
    // as typing.
    connect(hours, &QLineEdit::textEdited, this, &CNtpDigClkDlg::OnDashHoursChanged);
    EditOf(IDC_ALTERNATE_INTERVAL)
        ->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    // No digit validator here, since a timeout may begin with the letter S for seconds. The text
    // is checked when the focus leaves the edit, which eventFilter watches for.
    for (int id : kTimeoutEdits)
        EditOf(id)->installEventFilter(this);
    for (int id : kServerBoxes) {
        QComboBox* combo = ComboOf(id);
        combo->setEditable(true);
        // Typing stops at the size of the server field in sequence 0, the same length
        // OnServerKillFocus cuts to.
        combo->lineEdit()->setMaxLength(static_cast<int>(kServerTextSize));
        const bool primary = id == IDC_PRIMARY_QUERY || id == IDC_PRIMARY_MULTICAST;
        // Filling an empty combo box also puts its first item into the edit line.
        // UpdateNtpModeControls replaces that with the clock's own server when the dialog opens.
        combo->addItems(NtpServerChoices(primary));
        // An editable combo box keeps the focus itself (its line edit only forwards to
        // it), so the focus changes are watched on the box.
        combo->installEventFilter(this);
    }
    connect(Control<QPushButton>(IDC_DST), &QPushButton::clicked, this, &CNtpDigClkDlg::OnDaylightSaving);
    connect(Control<QPushButton>(IDC_TIME_ZONE), &QPushButton::clicked, this, &CNtpDigClkDlg::OnTimeZone);
    connect(Control<QPushButton>(IDC_TELNET), &QPushButton::clicked, this,
            [this] { RunOnOwnCopy<CNtpDigClkDlg1>(); });
    connect(Control<QPushButton>(IDC_SERIAL), &QPushButton::clicked, this,
            [this] { RunOnOwnCopy<CNtpDigClkDlg3>(); });
    connect(Control<QPushButton>(IDC_ADVANCED), &QPushButton::clicked, this,
            [this] { RunOnOwnCopy<CNtpDigClkSet>(); });
    connect(Control<QPushButton>(IDC_CALIBRATE), &QPushButton::clicked, this,
            &CNtpDigClkDlg::OnBnClickedCalibrateAnalogClock);
    connect(Control<QPushButton>(IDC_USER_DISPLAY), &QPushButton::clicked, this,
            &CNtpDigClkDlg::OnUserDisplayControl);

    // Both timers are only created here. They start at the end of OnInitDialog, when the controls
    // hold the clock's values and the flags for shown controls are set.
    m_snapshotTimer = new QTimer(this);
    m_snapshotTimer->setInterval(kTimerMs);
    connect(m_snapshotTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerSnapshot); });
    m_changeTimer = new QTimer(this);
    m_changeTimer->setInterval(kTimerMs);
    connect(m_changeTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerChangeCheck); });
}

CNtpDigClkDlg::~CNtpDigClkDlg() = default;

QRadioButton* CNtpDigClkDlg::Radio(int id) const
{
    return Control<QRadioButton>(id);
}
QCheckBox* CNtpDigClkDlg::Box(int id) const
{
    return Control<QCheckBox>(id);
}
QLineEdit* CNtpDigClkDlg::EditOf(int id) const
{
    return Control<QLineEdit>(id);
}
QComboBox* CNtpDigClkDlg::ComboOf(int id) const
{
    return Control<QComboBox>(id);
}

// Decides from the model and firmware which controls are shown, then fills them from the working
// copy. m_alternateShown, m_dashesShown and m_faceCorrectionShown keep the decision for
// CollectControls, so that a hidden alternate, dashes or face-correction control writes nothing.
void CNtpDigClkDlg::OnInitDialog()
{
    const uint32_t id = m_working.DeviceId;
    m_analog = IsAnalogModel(id);
    const auto show = [this](int control, bool shown) {
        Control(control)->setVisible(shown);
        Control(control)->setEnabled(shown);
    };

    // 1. Brightness.
    m_brightness->setRange(kBrightnessMin, kBrightnessMax);
    // A byte outside the range appears at the nearest end of the slider; the byte itself is not
    // changed by that.
    m_brightness->setValue(m_working.Sequence0[kCfg0Brightness]);
    const bool brightness = id != kModelNoBrightness;
    show(IDC_BRIGHTNESS, brightness);
    Control(IDC_DIM)->setVisible(brightness);
    Control(IDC_BRIGHT)->setVisible(brightness);

    // 2./3. The model's and the firmware's controls.
    if (m_analog) {
        for (int c : {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_LEADING_ZEROS_OFF,
                      IDC_LEADING_ZEROS_ON, IDC_ALTERNATE, IDC_ALTERNATE_LABEL, IDC_ALTERNATE_INTERVAL})
            show(c, false);
        show(IDC_CALIBRATE, true);
        // Offered for a single model, the same one that has no brightness slider.
        m_faceCorrectionShown = id == kModelNoBrightness;
        for (int c : {IDC_DASHES, IDC_DASH_GROUP, IDC_DASH_HOURS, IDC_DASH_HOURS_LABEL})
            show(c, false);
    } else {
        show(IDC_CALIBRATE, false);
        // The firmware thresholds are separate: 1.9.14 for alternating, leading zeros and the
        // year-first date, 1.5.6 for the dashes, 1.6.0 for the hours before them. A clock at 1.5.8
        // therefore gets the dashes box without the hours edit.
        m_alternateShown = IsFirmwareAtLeast(m_working, 1, 9, 14);
        for (int c : {IDC_DATE_YMD, IDC_LEADING_ZEROS_OFF, IDC_LEADING_ZEROS_ON, IDC_ALTERNATE, IDC_ALTERNATE_LABEL,
                      IDC_ALTERNATE_INTERVAL})
            show(c, m_alternateShown);
        m_dashesShown = IsFirmwareAtLeast(m_working, 1, 5, 6);
        const bool hoursShown = IsFirmwareAtLeast(m_working, 1, 6, 0);
        show(IDC_DASHES, m_dashesShown);
        show(IDC_DASH_GROUP, m_dashesShown);
        show(IDC_DASH_HOURS, hoursShown);
        show(IDC_DASH_HOURS_LABEL, hoursShown);
        Box(IDC_DASHES)->setChecked(m_working.Sequence3[kCfg3Dashes] == 1);
        EditOf(IDC_DASH_HOURS)->setText(QString::number(m_working.Sequence3[kCfg3DashHours]));
    }
    show(IDC_FACE_CORRECTION, m_faceCorrectionShown);
    // The byte is an "off" flag, so 0 ticks the box.
    Box(IDC_FACE_CORRECTION)->setChecked(m_faceCorrectionShown && m_working.Sequence3[kCfg3FaceCorrectionOff] == 0);

    // 4. What the clock took from DHCP when the dialog opened.
    m_dhcp = InitialDhcpMemory(m_working);

    // 5. The user digit control.
    show(IDC_USER_DISPLAY, !m_analog && IsFirmwareAtLeast(m_working, 1, 9, 1));

    // 6. Display format.
    const uint32_t mode = ModeWord(m_working);
    Radio((mode & kModeLeadingZeros) ? IDC_LEADING_ZEROS_ON : IDC_LEADING_ZEROS_OFF)->setChecked(true);
    // A display mode outside the three cases leaves the time and date radios unticked, and the
    // byte stays as it is until the user clicks a format.
    switch (m_working.Sequence0[kCfg0DisplayMode]) {
    case kDisplayTime:
        TickTimeRadio();
        break;
    case kDisplayDate:
        TickDateRadio();
        break;
    case kDisplayAlternate:
        // The interval is filled in only in this mode. In the others the edit starts empty, and
        // CollectControls ignores it until something is typed there.
        Box(IDC_ALTERNATE)->setChecked(true);
        EditOf(IDC_ALTERNATE_INTERVAL)->setText(QString::number(m_working.Sequence3[kCfg3AlternateInterval]));
        TickTimeRadio();
        TickDateRadio();
        break;
    default:
        break;
    }

    // 7.
    UpdateNtpModeControls();

    // 8. The snapshot's control.
    m_counter->setVisible(!m_analog);
    m_clock->setVisible(m_analog);
    if (m_analog) {
        m_clock->dialHours = id == kModel24Hour ? 24 : 12;
        m_clock->SetTime(0, 0, 0);
    } else {
        m_counter->SetClockColors();
        m_counter->SetText(QStringLiteral(" "));
    }
    // The first ticks come one interval later. Until then a digital clock shows a blank counter
    // and an analog one its hands at zero.
    m_snapshotTimer->start();
    m_changeTimer->start();
}

// Works from the 24-hour bit of the working copy, which keeps the user's choice while only the
// date is displayed. That is how OnAlternate and OnDateRadio bring back a time radio that was
// cleared.
void CNtpDigClkDlg::TickTimeRadio()
{
    const bool h24 = (ModeWord(m_working) & kMode24Hour) != 0;
    Radio(IDC_TIME_24)->setChecked(h24);
    Radio(IDC_TIME_12)->setChecked(!h24);
}

void CNtpDigClkDlg::TickDateRadio()
{
    const uint32_t mode = ModeWord(m_working);
    // Year first wins if both date bits are set, and neither bit means month first. Only the
    // radios change here; a word with both bits set keeps them until a format is clicked.
    const int id = (mode & kModeYearFirst) ? IDC_DATE_YMD : (mode & kModeDayFirst) ? IDC_DATE_DMY : IDC_DATE_MDY;
    for (int r : {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD})
        Radio(r)->setChecked(r == id);
}

// Moves what the user did in the controls into the working copy. It runs on each change check and
// again before a write, so repeating it must give the same bytes. Servers, timeouts and dash hours
// are not collected here: their own handlers take them.
void CNtpDigClkDlg::CollectControls()
{
    auto& c0 = m_working.Sequence0;
    auto& c3 = m_working.Sequence3;
    uint32_t mode = ModeWord(m_working);
    // A level the slider cannot show stays as the clock has it until the person acts on
    // the slider.
    if (uikit::Acted(m_brightness))
        c0[kCfg0Brightness] = static_cast<uint8_t>(m_brightness->value());
    // The display format follows the radios and the alternate box only once the person
    // acted on one of them (the handlers of a click keep them in step): a mode they cannot
    // show as held (alternating on a clock that hides the box, both date bits set) stays.
    const int displayIds[] = {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD, IDC_ALTERNATE};
    const bool displayActed =
        std::any_of(std::begin(displayIds), std::end(displayIds), [this](int id) { return Acted(id); });
    // These tests run in sequence and the last match sets the display mode. With 24-hour, dd/mm/yy
    // and Alternate ticked, the mode goes from time to date to alternate, while the mode word
    // keeps both the 24-hour and the day-first bit. Testing Alternate earlier would lose it to the
    // date.
    if (displayActed && Radio(IDC_TIME_12)->isChecked()) {
        c0[kCfg0DisplayMode] = kDisplayTime;
        mode &= ~kMode24Hour;
    }
    if (displayActed && Radio(IDC_TIME_24)->isChecked()) {
        c0[kCfg0DisplayMode] = kDisplayTime;
        mode |= kMode24Hour;
    }
    if (displayActed && Radio(IDC_DATE_MDY)->isChecked()) {
        c0[kCfg0DisplayMode] = kDisplayDate;
        mode &= ~(kModeDayFirst | kModeYearFirst);
    }
    if (displayActed && Radio(IDC_DATE_YMD)->isChecked()) {
        c0[kCfg0DisplayMode] = kDisplayDate;
        mode = (mode | kModeYearFirst) & ~kModeDayFirst;
    }
    if (displayActed && Radio(IDC_DATE_DMY)->isChecked()) {
        c0[kCfg0DisplayMode] = kDisplayDate;
        mode = (mode | kModeDayFirst) & ~kModeYearFirst;
    }
    if (displayActed && m_alternateShown && Box(IDC_ALTERNATE)->isChecked())
        c0[kCfg0DisplayMode] = kDisplayAlternate;
    if (m_alternateShown && Acted(IDC_ALTERNATE_INTERVAL)) {
        // A number beyond the byte is kept at 255 here and refused whole before a write.
        const uint32_t typed =
            ReadWholeNumber(EditOf(IDC_ALTERNATE_INTERVAL)->text().toStdString()).value_or(0xFFFFFFFFu);
        // A text that gives no number arrives as 0xFFFFFFFF and is also kept as 255.
        c3[kCfg3AlternateInterval] = static_cast<uint8_t>(std::min<uint32_t>(typed, 255));
    }
    // A flag byte the box cannot show (neither 0 nor 1) stays as the clock has it until the
    // box is clicked.
    if (m_dashesShown && uikit::Acted(Box(IDC_DASHES)))
        c3[kCfg3Dashes] = Box(IDC_DASHES)->isChecked() ? 1 : 0;
    if (m_faceCorrectionShown && uikit::Acted(Box(IDC_FACE_CORRECTION)))
        c3[kCfg3FaceCorrectionOff] = Box(IDC_FACE_CORRECTION)->isChecked() ? 0 : 1;
    // Only switching on is handled here; OnLeadingZeros clears the bit at the click on the other
    // radio.
    if (Acted(IDC_LEADING_ZEROS_ON) && Radio(IDC_LEADING_ZEROS_ON)->isChecked())
        mode |= kModeLeadingZeros;
    SetModeWord(m_working, mode);
}

// Has to stay in step with the handlers: a control is listed with the bytes that its handler or
// CollectControls changes, in more than one record where needed. Controls that share bytes, such
// as the two boxes for the primary server, get the same list.
std::optional<uikit::WrittenBytes> CNtpDigClkDlg::BytesWritten() const
{
    const auto seq = [](int n, size_t at, size_t size) {
        return uikit::RecordBytes{"SEQ_" + std::to_string(n), at, size};
    };
    const uikit::RecordBytes modeWord = seq(0, kCfg0ModeWord, 4);
    const uikit::RecordBytes displayMode = seq(0, kCfg0DisplayMode, 1);
    const uikit::RecordBytes configuredServer = seq(3, kCfg3ConfiguredServer, 1);
    uikit::WrittenBytes map{
        {IDC_BRIGHTNESS, {seq(0, kCfg0Brightness, 1)}},
        {IDC_ALTERNATE, {displayMode}},
        {IDC_ALTERNATE_INTERVAL, {seq(3, kCfg3AlternateInterval, 1)}},
        {IDC_DASHES, {seq(3, kCfg3Dashes, 1)}},
        {IDC_DASH_HOURS, {seq(3, kCfg3DashHours, 1)}},
        {IDC_FACE_CORRECTION, {seq(3, kCfg3FaceCorrectionOff, 1)}},
        // The daylight-saving window: the rule and whether the clock keeps UTC.
        {IDC_DST, {seq(0, kCfg0DstFirstPart, kCfg0DstEnd - kCfg0DstFirstPart), seq(3, kCfg3DaylightSaving, 1)}},
        // The time-zone window: the offset and, under DHCP, whether the zone comes from it.
        {IDC_TIME_ZONE, {seq(0, kCfg0ZoneOffset, 4), seq(3, kCfg3DhcpZone, 1)}},
    };
    // A format radio sets the display mode and its bit of the mode word.
    uikit::SameBytes(map, {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD}, {displayMode, modeWord});
    uikit::SameBytes(map, {IDC_LEADING_ZEROS_ON, IDC_LEADING_ZEROS_OFF, IDC_QUERY, IDC_MULTICAST, IDC_BROADCAST},
                     {modeWord});
    uikit::SameBytes(map, {IDC_DHCP_QUERY, IDC_DHCP_MULTICAST}, {configuredServer});
    // A server typed or chosen also turns the DHCP server's option off.
    uikit::SameBytes(map, {IDC_PRIMARY_QUERY, IDC_PRIMARY_MULTICAST},
                     {seq(0, kCfg0PrimaryServer, kServerTextSize), configuredServer});
    uikit::SameBytes(map, {IDC_SECONDARY_QUERY, IDC_SECONDARY_MULTICAST},
                     {seq(0, kCfg0SecondaryServer, kServerTextSize), configuredServer});
    // One timeout of four bytes stands behind both edits.
    uikit::SameBytes(map, {IDC_MULTICAST_TIMEOUT, IDC_BROADCAST_TIMEOUT}, {seq(1, kCfg1ListenTimeout, 4)});
    return map;
}

// Redraws the NTP group from the working copy. Handlers change the bytes first and then call this,
// rather than setting the other controls themselves. It overwrites the server and timeout texts,
// so text not yet taken from those boxes is lost if it runs while someone is typing.
void CNtpDigClkDlg::UpdateNtpModeControls()
{
    const QString primary = QString::fromLatin1(ServerText(m_working, true).c_str());
    const QString secondary = QString::fromLatin1(ServerText(m_working, false).c_str());
    for (int id : {IDC_PRIMARY_QUERY, IDC_PRIMARY_MULTICAST})
        ComboOf(id)->setEditText(primary);
    for (int id : {IDC_SECONDARY_QUERY, IDC_SECONDARY_MULTICAST})
        ComboOf(id)->setEditText(secondary);
    const QString timeout = QString::fromStdString(TimeoutText(ListenTimeout(m_working)));
    for (int id : {IDC_MULTICAST_TIMEOUT, IDC_BROADCAST_TIMEOUT})
        EditOf(id)->setText(timeout);

    const uint32_t mode = ModeWord(m_working);
    const bool dhcp = m_working.DhcpEnabled != 0;
    const auto set = [this](std::initializer_list<int> ids, bool enabled) {
        for (int id : ids)
            Control(id)->setEnabled(enabled);
    };
    const auto tick = [this](std::initializer_list<int> ids, bool ticked) {
        for (int id : ids)
            Box(id)->setChecked(ticked);
    };
    const bool multicastKnown = IsFirmwareAtLeast(m_working, 1, 9, 4);
    // The order of the branches is the precedence when several mode bits are set: query, then
    // multicast, then broadcast. Multicast counts only from firmware 1.9.4; a clock at 1.9.3 with
    // just that bit set lands in the last branch and shows all three boxes unticked.
    if (mode & kModeQuery) {
        tick({IDC_QUERY}, true);
        tick({IDC_MULTICAST, IDC_BROADCAST}, false);
        set({IDC_PRIMARY_QUERY, IDC_SECONDARY_QUERY}, true);
        set({IDC_DHCP_QUERY}, dhcp);
        set({IDC_DHCP_MULTICAST, IDC_MULTICAST_TIMEOUT, IDC_BROADCAST_TIMEOUT, IDC_PRIMARY_MULTICAST,
             IDC_SECONDARY_MULTICAST},
            false);
    } else if ((mode & kModeMulticast) && multicastKnown) {
        tick({IDC_MULTICAST}, true);
        tick({IDC_QUERY, IDC_BROADCAST}, false);
        set({IDC_MULTICAST_TIMEOUT, IDC_PRIMARY_MULTICAST, IDC_SECONDARY_MULTICAST}, true);
        set({IDC_DHCP_MULTICAST}, dhcp);
        set({IDC_DHCP_QUERY, IDC_PRIMARY_QUERY, IDC_SECONDARY_QUERY, IDC_BROADCAST_TIMEOUT}, false);
    } else {
        const bool broadcast = (mode & kModeBroadcast) != 0;
        tick({IDC_BROADCAST}, broadcast);
        tick({IDC_QUERY, IDC_MULTICAST}, false);
        set({IDC_BROADCAST_TIMEOUT}, broadcast);
        set({IDC_DHCP_QUERY, IDC_DHCP_MULTICAST, IDC_PRIMARY_QUERY, IDC_SECONDARY_QUERY, IDC_PRIMARY_MULTICAST,
             IDC_SECONDARY_MULTICAST, IDC_MULTICAST_TIMEOUT},
            false);
        // Both DHCP boxes are disabled in this branch, so their ticks are not worked out again.
        return;
    }
    // One byte serves both boxes: 0 means the servers come from DHCP, and that counts only while
    // the clock has DHCP enabled.
    tick({IDC_DHCP_QUERY, IDC_DHCP_MULTICAST}, dhcp && m_working.Sequence3[kCfg3ConfiguredServer] == 0);
}

// The three mode boxes are plain check boxes and do not exclude each other. ModeAfterClick works
// out the new mode word from the clicked bit, and the redraw then brings the other two boxes into
// line.
void CNtpDigClkDlg::OnModeBox(int id, uint32_t bit)
{
    SetModeWord(m_working, ModeAfterClick(ModeWord(m_working), bit, Box(id)->isChecked()));
    UpdateNtpModeControls();
}

void CNtpDigClkDlg::OnDhcpBox(int id)
{
    // Stored inverted: a ticked box writes 0, an unticked one writes 1 for a server configured in
    // this dialog.
    m_working.Sequence3[kCfg3ConfiguredServer] = Box(id)->isChecked() ? 0 : 1;
    UpdateNtpModeControls();
}

void CNtpDigClkDlg::OnServerSetFocus(int id)
{
    // What the box takes on leaving is what the person did in it this time.
    uikit::ForgetActs(ComboOf(id));
}

void CNtpDigClkDlg::OnServerKillFocus(int id)
{
    // Typed or chosen, even the text it showed: an act on the box is the person's server
    // (and, as typing one does, it turns the DHCP-server option off).
    if (!uikit::Acted(ComboOf(id)))
        return;
    // Uses up the act, so a second call for the same entry, such as the focus leaving after
    // TakeFocusedEntry has run, does nothing.
    uikit::ForgetActs(ComboOf(id));
    const std::string text = ComboOf(id)->currentText().toLatin1().toStdString();
    const bool primary = id == IDC_PRIMARY_QUERY || id == IDC_PRIMARY_MULTICAST;
    SetServerText(m_working, primary, text.substr(0, kServerTextSize));
    const int dhcpBox = (id == IDC_PRIMARY_QUERY || id == IDC_SECONDARY_QUERY) ? IDC_DHCP_QUERY : IDC_DHCP_MULTICAST;
    // Either DHCP box stands for the same byte, so the one belonging to the edited pair is enough
    // to ask.
    if (Box(dhcpBox)->isChecked())
        m_working.Sequence3[kCfg3ConfiguredServer] = 1;
    UpdateNtpModeControls();
}

// Lets the change check light the Apply buttons while a server is still being typed. The working
// copy gets that text only when the box is left, so IsChanged alone would not notice it yet.
bool CNtpDigClkDlg::FocusedServerEdited() const
{
    // Read, not taken: taking it would rewrite the box under the caret while it is typed in.
    for (int id : kServerBoxes)
        if (ComboOf(id)->hasFocus() && uikit::Acted(ComboOf(id)))
            return true;
    return false;
}

// Returns false only for a timeout that was refused. The message has been shown by then, so the
// callers just stop.
bool CNtpDigClkDlg::TakeFocusedEntry()
{
    // Enter (Apply and Close) or Alt+A (Apply) leave the focus where it is: the box being
    // typed in is taken as if the user had left it, so what was typed is what goes out.
    for (int id : kServerBoxes)
        if (ComboOf(id)->hasFocus())
            OnServerKillFocus(id);
    for (int id : kTimeoutEdits)
        if (EditOf(id)->hasFocus())
            return OnTimeoutKillFocus(id);
    return true;
}

// Takes the text of a timeout edit into the working copy as seconds, or shows why it cannot. On
// success the redraw puts the value into both timeout edits in its standard form.
bool CNtpDigClkDlg::OnTimeoutKillFocus(int id)
{
    const std::string text = EditOf(id)->text().toStdString();
    const std::optional<uint32_t> seconds = ParseTimeout(text);
    if (!seconds) {
        // The message has to name the range of the unit that was typed. If " s9x" is refused, the
        // first character after the blanks is an s, so the full 32-bit range is named; for "9x" it
        // is the limit in minutes.
        const bool inSeconds = !text.empty() && (text.find_first_not_of(' ') != std::string::npos) &&
                               (text[text.find_first_not_of(' ')] == 'S' || text[text.find_first_not_of(' ')] == 's');
        uikit::MessageBox(this, QString::fromStdString(RangeMessage(0, inSeconds ? 0xFFFFFFFFu : kTimeoutMinutesMax)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_ICONERROR | uikit::kTopmostModal);
        // Puts the timeout of the working copy back in place of the refused text.
        UpdateNtpModeControls();
        return false;
    }
    SetListenTimeout(m_working, *seconds);
    UpdateNtpModeControls();
    return true;
}

void CNtpDigClkDlg::OnDashHoursChanged()
{
    // Hours on their way to a valid number ("24" of "241") are taken; a text outside the
    // range is left as typed for Apply to refuse, never replaced by another value.
    const std::string text = EditOf(IDC_DASH_HOURS)->text().toStdString();
    // While "241" is typed, the byte takes 24 and then stays there although the edit shows 241.
    // DashHoursAccepted is what keeps that 24 from being written unnoticed.
    if (!DashHoursRefusal(text))
        m_working.Sequence3[kCfg3DashHours] = static_cast<uint8_t>(ReadWholeNumber(text).value_or(0));
}

bool CNtpDigClkDlg::DashHoursAccepted()
{
    QLineEdit* edit = EditOf(IDC_DASH_HOURS);
    // An analog clock or one with older firmware has no hours edit, and its text must not block
    // Apply. isHidden looks at the edit's own state, so it does not depend on whether the window
    // is on screen.
    if (edit->isHidden())
        return true;
    const std::optional<std::string> refusal = DashHoursRefusal(edit->text().toStdString());
    if (!refusal)
        return true;
    uikit::MessageBox(this, QString::fromStdString(*refusal), QStringLiteral("Error"), uikit::MB_ICONERROR | uikit::kTopmostModal);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return false;
}

void CNtpDigClkDlg::OnTimeRadio(int id)
{
    // With exclusivity off, a click on a ticked radio unticks it. Ticking it again here makes such
    // a click harmless.
    Radio(id)->setChecked(true);
    Radio(id == IDC_TIME_12 ? IDC_TIME_24 : IDC_TIME_12)->setChecked(false);
    uint32_t mode = ModeWord(m_working);
    mode = id == IDC_TIME_24 ? (mode | kMode24Hour) : (mode & ~kMode24Hour);
    SetModeWord(m_working, mode);
    // While alternating, a time radio changes only the hour format: the display mode stays and the
    // date radio stays ticked beside it. Otherwise choosing a time format also means showing the
    // time alone.
    if (Box(IDC_ALTERNATE)->isChecked()) {
        TickDateRadio();
        return;
    }
    m_working.Sequence0[kCfg0DisplayMode] = kDisplayTime;
    for (int r : {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD})
        Radio(r)->setChecked(false);
}

void CNtpDigClkDlg::OnDateRadio(int id)
{
    for (int r : {IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD})
        Radio(r)->setChecked(r == id);
    // Both bits are cleared before one is set, so a click never leaves the two set together; month
    // first is the state with neither.
    uint32_t mode = ModeWord(m_working) & ~(kModeDayFirst | kModeYearFirst);
    if (id == IDC_DATE_DMY)
        mode |= kModeDayFirst;
    if (id == IDC_DATE_YMD)
        mode |= kModeYearFirst;
    SetModeWord(m_working, mode);
    // The mirror of OnTimeRadio: while alternating, the time radio stays ticked and the display
    // mode is left alone.
    if (Box(IDC_ALTERNATE)->isChecked()) {
        TickTimeRadio();
        return;
    }
    m_working.Sequence0[kCfg0DisplayMode] = kDisplayDate;
    for (int r : {IDC_TIME_12, IDC_TIME_24})
        Radio(r)->setChecked(false);
}

// Clears the five format radios and ticks them anew from the mode word. The format bits themselves
// are not touched, so switching alternation off and on again brings back the same hour and date
// format.
void CNtpDigClkDlg::OnAlternate()
{
    for (int r : {IDC_TIME_12, IDC_TIME_24, IDC_DATE_MDY, IDC_DATE_DMY, IDC_DATE_YMD})
        Radio(r)->setChecked(false);
    if (Box(IDC_ALTERNATE)->isChecked()) {
        m_working.Sequence0[kCfg0DisplayMode] = kDisplayAlternate;
        TickTimeRadio();
        TickDateRadio();
    } else {
        // Leaving alternation ends at the time display, whatever was shown before alternating.
        m_working.Sequence0[kCfg0DisplayMode] = kDisplayTime;
        TickTimeRadio();
    }
}

void CNtpDigClkDlg::OnLeadingZeros(int id)
{
    // Like the time and date radios, these two have exclusivity off, so the clicked one is ticked
    // again and its partner cleared by hand.
    Radio(id)->setChecked(true);
    Radio(id == IDC_LEADING_ZEROS_ON ? IDC_LEADING_ZEROS_OFF : IDC_LEADING_ZEROS_ON)->setChecked(false);
    const uint32_t mode = ModeWord(m_working);
    SetModeWord(m_working, id == IDC_LEADING_ZEROS_ON ? (mode | kModeLeadingZeros) : (mode & ~kModeLeadingZeros));
}

// Sees the events of the server boxes and the timeout edits before they do. Focus changes and
// other keys are passed on after being noted; only Enter in a server box is swallowed.
bool CNtpDigClkDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A box's own drop-down list takes the focus while it is open and gives it back: that
    // is neither entering nor leaving the box.
    const bool popup = (type == QEvent::FocusIn || type == QEvent::FocusOut) &&
                       static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && !popup) {
        for (int id : kTimeoutEdits)
            if (watched == EditOf(id) && type == QEvent::FocusOut)
                OnTimeoutKillFocus(id);
        for (int id : kServerBoxes) {
            if (watched != ComboOf(id))
                continue;
            if (type == QEvent::FocusIn)
                OnServerSetFocus(id);
            else
                OnServerKillFocus(id);
        }
    }
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool inServerBox = std::find_if(std::begin(kServerBoxes), std::end(kServerBoxes), [&](int id) {
                                     return watched == ComboOf(id);
                                 }) != std::end(kServerBoxes);
        if (inServerBox && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // An editable combo box keeps Enter to itself; here, as everywhere else in the
            // dialog, Enter presses "Apply and Close" once there is something to apply.
            OnTimer(kTimerChangeCheck);
            // The check just made need not wait for the next tick, so a server typed and followed
            // at once by Enter has already lit the button through FocusedServerEdited.
            if (m_applyAndClose->isEnabled())
                m_applyAndClose->click();
            // Swallowed even when the button is disabled, so the combo box does not act on Enter
            // by itself.
            return true;
        }
    }
    return uikit::Dialog::eventFilter(watched, event);
}

// ---- timers ----

void CNtpDigClkDlg::OnTimer(int timerId)
{
    // A tick waiting for the live object lets the window run; no tick starts inside it.
    if (m_inTick)
        return;
    // ApplyConfiguration holds the same flag while it reads and writes, so ticks are dropped then
    // as well.
    m_inTick = true;
    if (timerId == kTimerSnapshot) {
        TakeSnapshot();
    } else if (timerId == kTimerChangeCheck) {
        // Collected first, because IsChanged compares only the working copy and does not look at
        // the controls.
        CollectControls();
        OfferApply(IsChanged() || FocusedServerEdited(), m_live.get(), m_apply, m_applyAndClose);
    }
    m_inTick = false;
}

// The held copy moves on after each write the device took, so settings already written do not
// light Apply again.
bool CNtpDigClkDlg::IsChanged()
{
    return m_working.IsConfigurationDifferent(*m_held);
}

// Builds the texts and the time from the live status under the lock and draws them after it is
// released, so the mutex is not held during painting.
void CNtpDigClkDlg::TakeSnapshot()
{
    Snapshot s;
    {
        // Created without locking; UiLockWithin does the locking and gives up after
        // kLiveMutexWaitMs. A missed snapshot only leaves the old display until the next tick.
        std::unique_lock<corva::RecursiveTimedMutex> lock(m_live->Mutex, std::defer_lock);
        if (!uikit::UiLockWithin(lock, std::chrono::milliseconds(kLiveMutexWaitMs))) {
            Debug_Print(3, "%s - device object mutex not obtained, snapshot skipped", kClockDlgCaller);
            return;
        }
        // The status bytes come from the live object, but the model and firmware that tell how to
        // read them come from the working copy.
        s = BuildSnapshot(m_live->Status.data(), m_live->Status.size(), m_working.DeviceId,
                          IsFirmwareAtLeast(m_working, 1, 5, 0));
    }
    // The next status is asked for once the object is free again: the request takes its
    // mutex too, and would otherwise hold the window while the object is busy.
    CV_RequestStatus(m_live.get());
    m_statusLine->setText(QString::fromLatin1(s.statusLine.c_str()));
    if (m_analog) {
        m_clock->SetTime(s.hour, s.minute, s.second);
        // The whole dial is hidden while the status gives no position for the hands, so a made-up
        // time is not shown as the clock's.
        m_clock->setVisible(s.handsKnown);
        return;
    }
    m_counter->SetText(QString::fromLatin1(s.text.data(), static_cast<int>(s.text.size())));
}

// ---- entries and the write ----

bool CNtpDigClkDlg::ValidateEntries()
{
    // Reads the edit again instead of the stored byte, which CollectControls caps: 300 typed is
    // 255 in the working copy but reaches CheckEntries as 300. A text that gives no number is
    // passed as 0xFFFFFFFF.
    const uint32_t typed =
        ReadWholeNumber(EditOf(IDC_ALTERNATE_INTERVAL)->text().toStdString()).value_or(0xFFFFFFFFu);
    switch (CheckEntries(m_working, typed)) {
    case EntryProblem::ServerRequired:
        uikit::MessageBox(this, QString::fromLatin1(kServerRequiredText), QString::fromLatin1(kServerRequiredTitle),
                          uikit::MB_ICONERROR | uikit::kTopmostModal);
        return false;
    case EntryProblem::AlternateInterval:
        uikit::MessageBox(this, QString::fromLatin1(kAlternateText), QString::fromLatin1(kAlternateTitle), uikit::MB_ICONERROR | uikit::kTopmostModal);
        return false;
    case EntryProblem::None:
        break;
    }
    return true;
}

bool CNtpDigClkDlg::ResolvePassword(char* buffer, uint16_t size)
{
    return ResolveDevicePassword(this, *m_live, m_password, buffer, size);
}

// Reads the device's sequences again, asks if both sides changed, then rebases and writes. Returns
// true only if the device took the write. On any other outcome m_held stays as it was, so the next
// change check still finds the edits and can offer Apply again.
bool CNtpDigClkDlg::ApplyConfiguration()
{
    // No tick compares while the device is read again and written: Apply, put out by
    // the click, would otherwise be lit again by the act not yet written.
    const QScopedValueRollback<bool> noTick(m_inTick, true);
    // Four sequences are numbers 0 to 3; a clock for which sequence 3 is not written needs only
    // the first three.
    const auto read = ReadSequencesAgain(this, *m_live, *m_held, WritesSequence3(m_working) ? 4 : 3, kClockDlgCaller);
    if (!read)
        return false;
    // Every number, text, address and flag whole, the windows' opened from this one too.
    const std::vector<uikit::ActedField> fields = WindowFields(*this, m_acts);
    // False ends the attempt before anything has been sent.
    if (!AskAboutBothChanged(this, m_working, *m_held, *read, fields))
        return false;
    // Captured by reference below, `fields` and `read` are declared before `hooks` and so outlive
    // it. Keep that order.
    NtpApplyHooks hooks = DialogApplyHooks(this, m_live, m_password);
    // Runs as part of the write and not here, so that the working copy is rebased on the bytes
    // just read only when the write is really about to start.
    hooks.beforeWrite = [this, &fields, &read] {
        RebaseSequences(m_working, *m_held, *read, fields);
        return true;
    };
    const std::optional<trawlmark::WriteAnswer> answer = WriteSequences(m_working, *m_live, m_dhcp, hooks);
    // An empty answer compares unequal to Taken and so counts as not written, like a refusal.
    if (answer == trawlmark::WriteAnswer::Taken)
        m_held->CopyConfiguration(m_working);
    return answer == trawlmark::WriteAnswer::Taken;
}

void CNtpDigClkDlg::DisableApply()
{
    DisableApplyButtons(m_apply, m_applyAndClose);
}

void CNtpDigClkDlg::OnBnClickedApply()
{
    // Both tests can refuse, so they come before the buttons are put out. The focused entry goes
    // first, because taking it may change the working copy that the later steps use.
    if (!TakeFocusedEntry() || !DashHoursAccepted())
        return;
    // Put out before the write starts, so a second click cannot start another. If the entries are
    // refused or the write fails, the change check lights the buttons again while a difference
    // remains.
    DisableApply();
    CollectControls();
    if (ValidateEntries())
        ApplyConfiguration();
}

// Apply and Close: the same steps as Apply with one more server check, and the result decides
// whether the dialog may close.
bool CNtpDigClkDlg::OnOK()
{
    if (!TakeFocusedEntry() || !DashHoursAccepted())
        return false;
    // Query and multicast need a primary server unless it comes from DHCP. With the
    // configured-server byte at 1, a text of fewer than three characters, such as "ab", is
    // refused; with 0 the text does not matter.
    if ((Box(IDC_QUERY)->isChecked() || Box(IDC_MULTICAST)->isChecked()) &&
        m_working.Sequence3[kCfg3ConfiguredServer] == 1 && ServerText(m_working, true).size() < 3) {
        uikit::MessageBox(this, QString::fromLatin1(kApplyCloseServerText),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_ICONERROR | uikit::kTopmostModal);
        return false;
    }
    DisableApply();
    CollectControls();
    if (!ValidateEntries())
        return false;
    // Without a password, or with one the device refused, nothing was written: the dialog
    // stays open with the edits.
    return ApplyConfiguration();
}

// ---- launchers ----

template <class Dialog>
void CNtpDigClkDlg::RunOnOwnCopy()
{
    // The small dialog edits a copy of its own (the serial one stores a port as the person
    // switches to the other): only its accepted OK hands what it did to this window.
    CNtpDigClock copy(m_working.FamilyId);
    // The constructor gets only the family id, so the settings have to be copied in before the
    // dialog is built on the object.
    copy.CopyConfiguration(m_working);
    Dialog dialog(this, copy);
    // Nothing has to light Apply here: the next change check compares the working copy with the
    // held one and finds what the dialog changed.
    if (uikit::RunModal(dialog) == uikit::IDOK)
        m_working.CopyConfiguration(copy);
}

void CNtpDigClkDlg::OnDaylightSaving()
{
    // The rule as it was on opening, kept for the comparison below: a UTC flag that differs from
    // it was turned inside the dialog.
    const timedate::DstRule opened = DstRuleOf(m_working);
    CDstDlg dialog(this, m_working, opened);
    dialog.PlaceBytes(DstRulePlacement());
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    // "Use UTC" is the person's once they clicked it, or once a preset button they pressed
    // turned it (the dialog sets the box from the preset without an input on the box).
    const bool utcChosen = uikit::Acted(dialog.Control(CDstDlg::IDC_USE_UTC)) ||
                           dialog.Rule()[timedate::kDstUtcFlagAt] != opened[timedate::kDstUtcFlagAt];
    // Whether the UTC flag was chosen is passed separately from the rule, since the rule alone
    // does not tell an untouched flag from a chosen one.
    ApplyDstRule(m_working, dialog.Rule(), utcChosen);
}

void CNtpDigClkDlg::OnTimeZone()
{
    // Kept for the test after the dialog: with kNoDhcpChoice there was nothing to choose, and the
    // DHCP zone byte must stay as it is.
    const uint8_t choice = ZoneDhcpChoice(m_working);
    CTzDlg dialog(this, ZoneRuleOf(m_working), choice);
    dialog.PlaceBytes(ZoneRulePlacement(), ZoneDhcpBytes());
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    ApplyZoneRule(m_working, dialog.Rule());
    // Only a choice the dialog offered is taken.
    if (m_working.DhcpEnabled && choice != CTzDlg::kNoDhcpChoice)
        m_working.Sequence3[kCfg3DhcpZone] = dialog.DhcpFlag();
}

void CNtpDigClkDlg::OnUserDisplayControl()
{
    // Works on the working copy itself, not on a copy of its own, and gets the live object and
    // password because it writes to the clock without this window's Apply.
    CUserDisplayDigitControl dialog(this, m_working, m_live, m_password);
    uikit::RunModal(dialog);
    // The switch went to the clock from that window, written and answered there: it is no
    // edit of this window's configuration, for Apply to write again.
    m_held->Sequence3[kCfg3UserDigits] = m_working.Sequence3[kCfg3UserDigits];
}

// Talks to the clock at once, apart from Apply. The hands are held, the calibration dialog runs on
// the same settings, and a last command gives the hands a running mode again. That command is sent
// after Cancel too, or the hands would stay held.
void CNtpDigClkDlg::OnBnClickedCalibrateAnalogClock()
{
    CSetClockFace::Settings settings{};
    // The mode to return to after Cancel. A byte that is neither sweep nor step is replaced by
    // sweep, so the last command does not pass on an unknown mode.
    const uint8_t restore = FaceModeValid(m_working.Sequence3[kCfg3FaceMode]) ? m_working.Sequence3[kCfg3FaceMode]
                                                                              : uint8_t{kFaceSweep};
    settings[kFaceMotion] = kFaceHeld;
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    // Without a password the hands are not held, and nothing else is sent either.
    if (!ResolvePassword(password.data(), static_cast<uint16_t>(password.size())))
        return;
    // Used for each command of this function. It reads `settings` at the time of the call, so the
    // fields have to be set before it. The pause of 200 ms keeps the next command from following
    // immediately.
    const auto send = [&] {
        ReportUnsentRequest(this, kClockDlgCaller, "The clock-face command",
                            CV_SendClockFace(&m_working, password.data(), settings));
        uikit::UiWait(kFacePause);
    };
    send();
    CSetClockFace dialog(this);
    dialog.password = password;
    // The dialog leaves its result in this array: after it closes, kFaceMotion holds the chosen
    // mode and kFaceCalibrating tells whether calibration is still under way.
    dialog.settings = &settings;
    // The working copy outlives the modal dialog; the pointer owns nothing.
    dialog.device = std::shared_ptr<CNetAppliance>(std::shared_ptr<CNetAppliance>(), &m_working);
    const bool accepted = uikit::RunModal(dialog) == uikit::IDOK;
    // The dialog has its own copy of the password, wiped here. The local one is still needed for
    // the commands below and is wiped at the end.
    CV_WipeSecret("password", dialog.password.data(), dialog.password.size());
    if (accepted) {
        // Saved first, because the held value goes into the same field for the next command.
        const uint8_t chosen = settings[kFaceMotion];
        settings[kFaceMotion] = kFaceHeld;
        // If calibration is still under way, one more command goes out with the hands held. The
        // last command then clears the calibrating flag and sets the motion in one go.
        if (settings[kFaceCalibrating])
            send();
        const uint8_t mode = FaceModeValid(chosen) ? chosen : uint8_t{kFaceSweep};
        settings[kFaceMotion] = mode;
        // Also kept in the working copy, so the configuration agrees with the mode just sent.
        m_working.Sequence3[kCfg3FaceMode] = mode;
    } else {
        settings[kFaceMotion] = restore;
    }
    settings[kFaceCalibrating] = 0;
    send();
    if (accepted) {
        uikit::UiWait(kFacePause);
        ReportUnsentRequest(this, kClockDlgCaller, "The announcement request",
                            CV_Discover(nullptr, trawlmark::ValidationList::kAllTransports, &m_working));
    }
    CV_WipeSecret("password", password.data(), password.size());
}

namespace displays {

// Uses the password handed to the dialog if there is one that fits, and otherwise gets it through
// GetDevicePassword. The answer goes into `buffer`; on false there is no password and the callers
// send nothing.
bool ResolveDevicePassword(QWidget* dialog, CNetAppliance& live, const char* given, char* buffer, uint16_t size)
{
    // The length is bounded, so a text without a terminator within CV_PASSWORD_TEXT_MAX is not
    // read further. A null pointer counts as an empty password.
    const size_t length = given ? ::strnlen(given, CV_PASSWORD_TEXT_MAX) : 0;
    // Strictly greater, to leave room for the terminating zero: eight characters need a buffer of
    // at least nine.
    if (length > 0 && size > length) {
        // Zeroing the whole buffer terminates the text and leaves no earlier content behind it.
        std::memset(buffer, 0, size);
        std::memcpy(buffer, given, length);
        return true;
    }
    return trawlmark::GetDevicePassword(dialog, &live, buffer, size);
}

// Reply ids run on from the base, one for each sequence: a count of 3 gives base, base + 1 and
// base + 2. A count of zero or less gives an empty list.
std::vector<uint16_t> SequenceReplyIds(int count)
{
    std::vector<uint16_t> sequences;
    for (int n = 0; n < count; ++n)
        sequences.push_back(static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + n));
    return sequences;
}

// Runs `rebase` with the live object's mutex held, or not at all. On false the user has already
// been told that the device is busy, so the caller only has to stop.
bool UnderLiveMutex(QWidget* dialog, CNetAppliance& live, const char* caller, const std::function<void()>& rebase)
{
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    if (!uikit::UiLockWithin(lock, std::chrono::milliseconds(kRebaseWaitMs))) {
        Debug_Printf("%s - device object mutex not obtained, nothing written", caller);
        uikit::MessageBox(dialog,
                          QString::fromStdString(StringPrintf(kDeviceBusyText, live.DeviceName.c_str())),
                          QString::fromLatin1(kDeviceBusyTitle), uikit::MB_ICONERROR | uikit::kTopmostModal);
        return false;
    }
    // The lock ends with this function, so whatever needs the mutex has to happen inside `rebase`.
    rebase();
    return true;
}

// Joins the dialog's own fields with those collected from the windows opened from it, the dialog's
// first.
std::vector<uikit::ActedField> WindowFields(const uikit::Dialog& dialog, const uikit::ActedFields& inner)
{
    std::vector<uikit::ActedField> fields = uikit::DeclaredFields(dialog);
    fields.insert(fields.end(), inner.Fields().begin(), inner.Fields().end());
    return fields;
}

// Apply and Apply and Close begin disabled and are returned, since the change check has to light
// them later. Cancel is wired here and needs no further handling. The dialog is the context of the
// connections, so they end when it is destroyed.
std::pair<QPushButton*, QPushButton*> AddApplyButtons(uikit::Dialog* dialog, uikit::Form& row, int applyId,
                                                      const std::function<void()>& onApply)
{
    QPushButton* apply = row.Button(applyId, QStringLiteral("&Apply"));
    QPushButton* applyAndClose = row.Button(uikit::IDC_OK, QStringLiteral("&Apply and Close"));
    QPushButton* cancel = row.Button(uikit::IDC_CANCEL, QStringLiteral("&Cancel"));
    DisableApplyButtons(apply, applyAndClose);
    QObject::connect(apply, &QPushButton::clicked, dialog, onApply);
    QObject::connect(applyAndClose, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {apply, applyAndClose};
}

void OfferApply(bool changed, const CNetAppliance* live, QPushButton* apply, QPushButton* applyAndClose)
{
    // This only switches the buttons on. A change undone by hand leaves them lit until
    // DisableApplyButtons is called, and while CheckForValidation reports true for the device they
    // are left as they are.
    if (changed && !trawlmark::CheckForValidation(live)) {
        apply->setEnabled(true);
        applyAndClose->setEnabled(true);
    }
}

void DisableApplyButtons(QPushButton* apply, QPushButton* applyAndClose)
{
    apply->setEnabled(false);
    applyAndClose->setEnabled(false);
}

// Gathers what the write needs from a window: password, verification entries, pauses and the wait
// for an answer. The hooks share ownership of the live object, but hold the dialog and the
// password as plain pointers, so both must last as long as the hooks are used.
NtpApplyHooks DialogApplyHooks(QWidget* dialog, std::shared_ptr<CNetAppliance> live, const char* password)
{
    NtpApplyHooks hooks;
    hooks.password = [dialog, live, password](char* buffer, uint16_t size) {
        return ResolveDevicePassword(dialog, *live, password, buffer, size);
    };
    // Shared by the two hooks below, which outlive this function: addValidation collects entries
    // and writesSent releases them. Separate copies of the list would leave writesSent with
    // nothing to release.
    auto held = std::make_shared<std::vector<std::shared_ptr<trawlmark::ValidationEntry>>>();
    hooks.addValidation = [live, held](const CNetAppliance& expected, uint64_t bit, NtpVerificationTiming t,
                                       std::string text) {
        // An empty result means that no entry was added, so there is nothing to hold or release.
        if (auto entry = trawlmark::AddValidation(&expected, live, bit, t.delay, t.interval, t.timeout, std::move(text))) {
            trawlmark::HoldForWrites(entry);
            held->push_back(std::move(entry));
        }
    };
    hooks.writesSent = [held] {
        for (const auto& entry : *held)
            trawlmark::WritesSent(entry);
        // Emptied so that a later call does not release the same entries a second time.
        held->clear();
    };
    hooks.pause = [](std::chrono::milliseconds d) { uikit::UiWait(d); };
    // The device answers a sequence with the sequence, or refuses it; a late or lost
    // answer is found behind a status request, which every clock and server answers.
    hooks.answer = [](const trawlmark::RefusalWatch& watch, CNetAppliance& device) {
        return watch.AwaitAnswer(device, CV_REPLY_NTP_STATUS, [&device] { return CV_RequestStatus(&device); },
                                 "SendSequences");
    };
    return hooks;
}

QStringList NtpServerChoices(bool primary)
{
    // The settings file is read only when it may be: a pipe in its place would hold the
    // window for ever (the program names such a file at its start).
    const std::string file = corva::UserSettingsFileName("Quorvane", "Trawlmark");
    // A non-empty answer from RefusedSettingsFile means the file must not be opened; the list is
    // then empty, as when nothing is stored, and the defaults below are used.
    const QStringList stored = corva::RefusedSettingsFile(file).empty()
                                   ? QSettings(QFile::decodeName(file.c_str()), QSettings::IniFormat)
                                         .value(primary ? QStringLiteral("NtpClock/PrimaryServers")
                                                        : QStringLiteral("NtpClock/SecondaryServers"))
                                         .toStringList()
                                   : QStringList();
    // A stored list replaces the defaults and is not merged with them.
    if (!stored.isEmpty())
        return stored;
    QStringList defaults;
    const char* const* names = primary ? kDefaultPrimary : kDefaultSecondary;
    for (size_t i = 0; i < std::size(kDefaultPrimary); ++i)
        defaults << QString::fromLatin1(names[i]);
    return defaults;
}

// Ties the dialog to devices of the NtpClock kind. The last argument gives the number of sequences
// for a clock, 4 if sequence 3 is written and 3 if not, and has to follow the same rule as the
// read in ApplyConfiguration.
void InstallNtpClockDialog()
{
    InstallNtpDialog<CNtpDigClkDlg, CNtpDigClock>(trawlmark::DeviceDialogKind::NtpClock, kClockDlgCaller,
                                                  [](const CNtpDigClock& clock) { return WritesSequence3(clock) ? 4 : 3; });
}

}  // namespace displays
