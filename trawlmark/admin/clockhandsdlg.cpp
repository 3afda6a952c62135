/*
 * Drives the hand calibration of a clock by sending one small command per button press.
 * OnInitDialog reads the clock's hand-drive mode and remembers it, the button handlers fill the
 * time or adjustment fields, and Send packs these with an operation code after asking for the
 * password. The controls alternate between two states: stopping the hands opens the position
 * entry, and setting them returns to the adjustment controls. The closing operation goes out once,
 * from EndCalibration or, failing that, from the destructor, with m_ended shared between them.
 */
#include "trawlmark/admin/clockhandsdlg.h"

#include <array>
#include <chrono>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"

using namespace clockconfig;

namespace {

// The slider runs from 0 to 200 and its centre stands for no adjustment: 130 is sent as +30 and 0
// as -100, so the result always fits in an int8_t.
constexpr int kSliderCentre = 100;
constexpr int8_t kSingleStep = 2;

// Pads each entry to two digits, so 7 is listed as "07"; the row index equals the value.
QComboBox* TwoDigitList(uikit::Form& row, int id, int count)
{
    QComboBox* list = row.Combo(id);
    for (int i = 0; i < count; ++i)
        list->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return list;
}

}  // namespace

CSetClockFaceKinetisDlg::CSetClockFaceKinetisDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live)
    : uikit::Dialog(parent), m_live(std::move(live))
{
    setWindowTitle(QStringLiteral("Set Clock Hands"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Current Hand Position"), IDC_POSITION_LABEL);
    {
        uikit::Form row = form.Row();
        // Left empty here because the hour texts depend on the device id, which OnInitDialog
        // reads.
        row.Combo(IDC_HOURS);
        TwoDigitList(row, IDC_MINUTES, 60);
        TwoDigitList(row, IDC_SECONDS, 60);
        connect(row.Button(IDC_SET_HANDS, QStringLiteral("Set Hands")), &QPushButton::clicked, this,
                &CSetClockFaceKinetisDlg::OnSetHands);
        connect(row.Button(IDC_STOP_HANDS, QStringLiteral("Stop Hands")), &QPushButton::clicked, this,
                &CSetClockFaceKinetisDlg::OnStopHands);
    }
    uikit::Form group = form.Group(QStringLiteral("Second Hand Adjustment"), IDC_ADJUSTMENT_GROUP);
    {
        uikit::Form labels = group.Row();
        labels.Label(QStringLiteral("-100%"), IDC_MINUS_LABEL);
        labels.Stretch();
        labels.Label(QStringLiteral("|"), IDC_CENTRE_LABEL);
        labels.Stretch();
        labels.Label(QStringLiteral("+100%"), IDC_PLUS_LABEL);
    }
    auto* slider = group.Add(new QSlider(Qt::Horizontal), IDC_SLIDER);
    slider->setRange(0, 2 * kSliderCentre);
    slider->setValue(kSliderCentre);
    group.Label(QStringLiteral("Percent of tick-to-tick spacing"), IDC_PERCENT_LABEL);
    {
        uikit::Form row = group.Row();
        connect(row.Button(IDC_STEP_BACK, QStringLiteral("< Single Step")), &QPushButton::clicked, this,
                [this] { OnStep(static_cast<int8_t>(-kSingleStep)); });
        connect(row.Button(IDC_SET_ADJUSTMENT, QStringLiteral("Set Adjustment")), &QPushButton::clicked, this,
                &CSetClockFaceKinetisDlg::OnSetAdjustment);
        connect(row.Button(IDC_STEP_FORWARD, QStringLiteral("Single Step >")), &QPushButton::clicked, this,
                [this] { OnStep(kSingleStep); });
    }
    uikit::Form buttons = form.Row();
    buttons.Stretch();
    QPushButton* close = buttons.Button(uikit::IDC_OK, QStringLiteral("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

CSetClockFaceKinetisDlg::~CSetClockFaceKinetisDlg()
{
    // A dialog that was never initialised has told the clock nothing, so it has nothing to close.
    if (!m_ended && IsInitialised()) {
        m_ended = true;
        Send(ClosingOperation(m_mode));
    }
}

void CSetClockFaceKinetisDlg::OnInitDialog()
{
    uint32_t deviceId = 0;
    uint8_t mode = 0;
    // Both locals start at 0, so if they are not filled the dialog still opens, with the hour
    // texts for device id 0 and mode 4.
    if (!ReadLive(*m_live, [&] {
            deviceId = m_live->DeviceId;
            mode = m_live->Cfg0[kHandModeAt];
        }))
        Debug_Printf("%s - the clock's mode could not be read", "CSetClockFaceKinetisDlg");
    auto* hours = Control<QComboBox>(IDC_HOURS);
    for (const std::string& text : HourTexts(deviceId))
        hours->addItem(QString::fromStdString(text));
    EnablePositionEntry(false);
    // Every mode other than 2 and 3 is treated as 4, which needs no command at opening but still
    // has its own closing operation.
    m_mode = (mode == 2 || mode == 3) ? mode : 4;
    if (m_mode != 4)
        Send(HANDS_END_OTHER);
}

// Exactly one of the two groups is enabled at a time; Stop Hands belongs to the adjustment group,
// so it is closed while a position is being entered.
void CSetClockFaceKinetisDlg::EnablePositionEntry(bool entry)
{
    for (int id : {IDC_POSITION_LABEL, IDC_HOURS, IDC_MINUTES, IDC_SECONDS, IDC_SET_HANDS})
        Control(id)->setEnabled(entry);
    for (int id : {IDC_ADJUSTMENT_GROUP, IDC_PERCENT_LABEL, IDC_MINUS_LABEL, IDC_PLUS_LABEL, IDC_CENTRE_LABEL,
                   IDC_SLIDER, IDC_SET_ADJUSTMENT, IDC_STEP_FORWARD, IDC_STEP_BACK, IDC_STOP_HANDS})
        Control(id)->setEnabled(!entry);
}

void CSetClockFaceKinetisDlg::Send(uint8_t operation)
{
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), CV_PASSWORD_FIELD_SIZE))
        return;
    // Every command carries all five bytes, so fields the operation does not concern go out with
    // their last values. A negative adjustment travels as two's complement: -2 becomes 254.
    const std::array<uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command{operation, m_hours, m_minutes, m_seconds,
                                                                  static_cast<uint8_t>(m_adjustment)};
    const int rc = CV_SendClockFaceKinetis(m_live.get(), password.data(), command);
    ReportUnsentRequest(this, "CSetClockFaceKinetisDlg", "The clock-hand command", rc);
}

void CSetClockFaceKinetisDlg::OnStopHands()
{
    Send(HANDS_STOP);
    EnablePositionEntry(true);
    for (int id : {IDC_HOURS, IDC_MINUTES, IDC_SECONDS})
        Control<QComboBox>(id)->setCurrentIndex(0);
}

void CSetClockFaceKinetisDlg::OnSetHands()
{
    // The value comes from the entry's text, not its row; toUInt reads "07" as 7 and gives 0 for
    // text that is no number.
    m_hours = static_cast<uint8_t>(Control<QComboBox>(IDC_HOURS)->currentText().toUInt());
    m_minutes = static_cast<uint8_t>(Control<QComboBox>(IDC_MINUTES)->currentText().toUInt());
    m_seconds = static_cast<uint8_t>(Control<QComboBox>(IDC_SECONDS)->currentText().toUInt());
    Send(HANDS_SET);
    EnablePositionEntry(false);
    Control<QSlider>(IDC_SLIDER)->setValue(kSliderCentre);
}

void CSetClockFaceKinetisDlg::OnSetAdjustment()
{
    auto* slider = Control<QSlider>(IDC_SLIDER);
    m_adjustment = static_cast<int8_t>(slider->value() - kSliderCentre);
    Send(HANDS_ADJUST);
    // Nothing is connected to the slider's value changes, so recentring it sends no second
    // command.
    slider->setValue(kSliderCentre);
}

void CSetClockFaceKinetisDlg::OnStep(int8_t adjustment)
{
    m_adjustment = adjustment;
    Send(HANDS_ADJUST);
}

void CSetClockFaceKinetisDlg::EndCalibration()
{
    if (m_ended || !IsInitialised())
        return;
    // Set before Send and the wait, both of which can let events run, so that neither a second
    // call nor the destructor sends the closing operation again.
    m_ended = true;
    Send(ClosingOperation(m_mode));
    uikit::UiWait(std::chrono::milliseconds(kEndPauseMs));
}
