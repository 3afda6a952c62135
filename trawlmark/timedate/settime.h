// Setting a device's time and date by hand, for a device that is not locked to a time
// reference: SetDeviceTime asks for a UTC time with CSetTime or, for the time-code NTP
// server, with CSetTimeTc, and sends it from the dialog's "Set Now". Nothing is verified
// after sending; a first-platform device's answer is awaited (however late, behind a
// discovery sent after the write), so that a refused password keeps the dialog open and
// says that the time was not set, and a device that answers nothing keeps it open too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "corvalink/builders.h"
#include "trawlmark/timedate/settimelogic.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

#include <QString>

class CNetAppliance;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace shellctl {
class CDaysTimeEdit;
class CSpecialEdit;
}  // namespace shellctl

namespace trawlmark {

// The question before the time is asked, and its title.
inline constexpr const char kSetTimeDateTitle[] = "Set Time/Date";
inline constexpr const char kSetTimeDateQuestion[] =
    "This feature is only to be used to set the UTC time and date\r\nif the device is not locked to a reference "
    "and is free-wheeling.\r\n\r\nContinue?";
// A custom time or date with a field left blank.
inline constexpr const char kTimeAndDateRequired[] = "Both time and date are required.";

// How long the time-code server gets between its configuration and the time.
constexpr std::chrono::milliseconds kConfigurationToTimeDelay{200};

// The box of a refused password (its %s: the device's name).
inline constexpr const char kTimeRefusedTitle[] = "Password Error";
inline constexpr const char kTimeRefusedText[] =
    "Password authentication error on device %s\n\nThe device refused the password: the time was not set.";

// Shows the time dialog the device takes (owned by `parent`); its "Set Now" sends: for the
// time-code server first its configuration sequence 2 with the chosen reference-ignore
// mode, then after 200 ms the time. Sequence 2 is read again just before it goes, and goes
// as the server holds it then, with the mode the person chose (a mode the server changed
// too meanwhile is asked about); when the server does not answer that read, or its copies
// never agree, nothing is sent and the dialog stays. `password` is the 12-byte password field (empty for
// the newer platform). When the device refuses it, nothing more is sent, the box above is
// shown, the field is wiped and the dialog stays; its next "Set Now" asks for a password.
// When a first-platform device answers nothing, a "Communication Error" box says the time
// may not have been set, and the dialog stays.
void SetDeviceTime(QWidget* parent, const std::shared_ptr<CNetAppliance>& device, char* password);

}  // namespace trawlmark

// "Set Time and Date": the computer's UTC time, or a time and date typed in two masked edits.
class CSetTime : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 142,
        IDC_PC_CLOCK = 1059,
        IDC_CUSTOM = 1063,
        IDC_TIME = 1062,
        IDC_DATE = 1031,
    };

    explicit CSetTime(QWidget* parent);
    // The time is an order: no record byte is written.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

    // After OK: the time to send (UTC).
    CV_TimeRecord time;
    // Run by "Set Now" once the time is taken; false keeps the dialog open.
    std::function<bool()> send;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void EnableEdits(bool enable);

    QRadioButton* m_pcClock;
    QRadioButton* m_custom;
    shellctl::CDaysTimeEdit* m_time;
    shellctl::CDaysTimeEdit* m_date;
};

// "Set Time / Date" of the time-code NTP server: the computer's UTC time or typed fields,
// and whether the server takes the date or the year from its time reference.
class CSetTimeTc : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 163,
        IDC_PC_CLOCK = 1059,
        IDC_CUSTOM = 1063,
        IDC_HOURS = 1034,
        IDC_MINUTES = 1035,
        IDC_SECONDS = 1036,
        IDC_TIME_BACKGROUND = 1062,
        IDC_MONTH = 1037,
        IDC_DAY = 1039,
        IDC_YEAR = 1040,
        IDC_DATE_BACKGROUND = 1031,
        IDC_SPIN = 1038,
        IDC_IGNORE_DATE = 1159,
        IDC_IGNORE_YEAR = 1160,
    };

    CSetTimeTc(QWidget* parent, uint8_t mode);
    // The reference-ignore mode goes into the server's sequence 2; the time is an order.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    // After OK: the time to send (UTC) and the reference-ignore mode.
    CV_TimeRecord time;
    uint8_t mode;
    // Run by "Set Now" once the time and mode are taken; false keeps the dialog open.
    std::function<bool()> send;

    // Shows `deviceMode`, the server's own, as the mode (the person chose to keep the
    // server's over theirs): no act of the person's.
    void ShowDevicesMode(uint8_t deviceMode);

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnableFields(bool enable);
    void OnCustom();
    void OnIgnoreDate(bool checked);
    void OnIgnoreYear(bool checked);
    void OnFieldEdited(trawlmark::TcField field);
    void OnSpin(int position);
    QLineEdit* Field(trawlmark::TcField field) const;
    void SetField(trawlmark::TcField field, const QString& text);

    QRadioButton* m_pcClock;
    QRadioButton* m_custom;
    QLineEdit* m_hours;
    QLineEdit* m_minutes;
    QLineEdit* m_seconds;
    QLineEdit* m_timeBackground;
    shellctl::CSpecialEdit* m_month;
    shellctl::CSpecialEdit* m_day;
    shellctl::CSpecialEdit* m_year;
    shellctl::CSpecialEdit* m_dateBackground;
    QSpinBox* m_spin;
    QCheckBox* m_ignoreDate;
    QCheckBox* m_ignoreYear;
    trawlmark::TcField m_current = trawlmark::TcField::Hours;
    // Each field's last text that was not refused, in TcField order.
    std::array<QString, 6> m_accepted;
};
