// "Time Code Reader": the time-code reader's settings on a private copy of TC_READ. The
// opener copies Record() into the working copy after OK; Cancel leaves it as it was. The
// only thing sent from here is "Calibrate Now" (request 43, at once, to the live device).
#pragma once

#include <array>
#include <memory>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/timecode/tcread.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CTzk1000TcrModuleDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 185,
        IDC_CAL_AUTO = 1205,
        IDC_NASA_GROUP = 1233,
        IDC_NASA_AM = 1234,
        IDC_NASA_DCLS = 1235,
        IDC_NASA_OFF = 1237,
        IDC_DATE_IGNORE = 1363,
        IDC_IRIG_YEAR_ONLY = 1364,
        IDC_IGNORE_IRIG_DATE = 1365,
        IDC_DATE_LEITCH = 1366,
        IDC_DATE_309M_NO_ZONE = 1370,
        IDC_UTC = 1386,
        IDC_LOCAL = 1387,
        IDC_CUSTOM = 1388,
        IDC_SECONDS = 1424,
        IDC_CAL_SAVED = 1529,
        IDC_CURRENT_GAIN = 1557,
        IDC_DATE_309M_ZONE = 1578,
        IDC_CUSTOM_SETTINGS = 1579,
        IDC_VITC = 1698,
        IDC_VITC_LABEL = 1699,
        IDC_CAL_MANUAL = 1703,
        IDC_CALIBRATE_NOW = 1705,
        IDC_MANUAL_GAIN = 1708,
        IDC_NANOSECONDS = 1832,
        IDC_FRACTION_GROUP = 1833,
        IDC_NANOSECONDS_LABEL = 1834,
    };

    CTzk1000TcrModuleDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live,
                         const CTzk1000NetAppliance& working);

    const clockconfig::TcReadBytes& Record() const { return m_record; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    void Refresh();
    bool Store();

    void OnDate(int which);
    void OnTimeRef(int which);
    void OnCalibrationMode(int which);
    void OnCustomSettings();
    void OnCalibrateNow();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    const CTzk1000NetAppliance& m_working;
    clockconfig::TcrDevice m_device;
    clockconfig::TcReadBytes m_record{};

    std::array<QRadioButton*, 4> m_date{};   // byte 13 = 0..3
    QCheckBox* m_ignoreIrig = nullptr;
    std::array<QRadioButton*, 3> m_time{};   // UTC, local, custom
    QPushButton* m_customSettings = nullptr;
    QLabel* m_vitcLabel = nullptr;
    QComboBox* m_vitc = nullptr;
    QGroupBox* m_calibration = nullptr;
    std::array<QRadioButton*, 3> m_mode{};   // auto, saved, manual
    QLineEdit* m_seconds = nullptr;
    QPushButton* m_calibrateNow = nullptr;
    QLineEdit* m_currentGain = nullptr;
    QLineEdit* m_manualGain = nullptr;
    QGroupBox* m_fraction = nullptr;
    QLineEdit* m_nanoseconds = nullptr;
    QGroupBox* m_nasa = nullptr;
    std::array<QRadioButton*, 3> m_nasaButtons{};  // AM only (4), DCLS only (2), OFF (0)
};

namespace clockconfig {
// Input Control's "Time Code Reader": runs the dialog and copies TC_READ back on OK.
int OpenTcrModule(const LaunchContext& context);
}  // namespace clockconfig
