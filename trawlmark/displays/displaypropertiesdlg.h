// "Display Properties" of the master clocks with a digital display (every family the root
// dialog sends neither to the clock face nor to the network display dialog): brightness,
// what the display shows and how, dashes after a reference failure, speaker and count-end
// flash, SMPTE frames, fractions of a second and, on colour models, the colour with its
// presets and the operator's custom colours.
//
// The dialog edits its own copy of CFG_0 bytes 66-119 and 414-425 (DisplaySettings);
// bytes without a control on this device are carried as they are. OK hands the copy to
// the opener, which puts it into the working copy; "Apply" puts it into the working copy
// and writes section 0 at once, as the root dialog's Apply does (displays::DisplayDialog).
// Every 250 ms the controls are collected and "Apply" is enabled while the copy differs
// from the live device and no verification of the device is pending.
#pragma once

#include <functional>
#include <memory>

#include "trawlmark/displays/displaydialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace clockconfig {
struct LaunchContext;
}
namespace displays {
class LedColorEditor;
}

class CTzkDisplayPropertiesDlg : public displays::DisplayDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 176,
        IDC_BRIGHTNESS_SCHEDULE = 1097,
        IDC_COLOR_SCHEDULE = 1136,
        IDC_ALTERNATE_OFF = 1166,
        IDC_SMPTE_FRAMES_ON = 1205,
        IDC_RAW_SMPTE_ON = 1206,
        IDC_TIME_24 = 1258,
        IDC_DELETE_CUSTOM = 1307,
        IDC_BRIGHTNESS = 1316,
        IDC_DASH_SECONDS = 1320,
        IDC_DASHES = 1321,
        IDC_AUTO = 1322,
        IDC_TIME_12 = 1326,
        IDC_DATE_MDY = 1327,
        IDC_DATE_DMY = 1328,
        IDC_LOCAL = 1331,
        IDC_DUAL = 1332,
        IDC_SAVE_CUSTOM = 1353,
        IDC_UTC = 1416,
        IDC_NO_DAY_OF_YEAR = 1417,
        IDC_DAY_OF_YEAR = 1418,
        IDC_LEADING_ZEROS_ON = 1419,
        IDC_LEADING_ZEROS_OFF = 1420,
        IDC_SPEAKER_ON = 1421,
        IDC_SPEAKER_OFF = 1422,
        IDC_FLASH_THREE = 1423,
        IDC_ALTERNATE_RATE = 1424,
        IDC_FLASH_INFINITE = 1425,
        IDC_DATE_YMD = 1516,
        IDC_DATE_TIME = 1517,
        IDC_TIME_DATE = 1518,
        IDC_ORDER_GROUP = 1519,
        IDC_ALTERNATE_ON = 1520,
        IDC_LEADING_ZEROS_GROUP = 1523,
        IDC_SMPTE_FRAMES_OFF = 1529,
        IDC_RAW_SMPTE_OFF = 1530,
        IDC_RED = 1557,
        IDC_GREEN = 1558,
        IDC_BLUE = 1559,
        IDC_LANGUAGE = 1628,
        IDC_RED_SLIDER = 1629,
        IDC_GREEN_SLIDER = 1630,
        IDC_BLUE_SLIDER = 1631,
        IDC_PSEUDO_IRIG = 1716,
        IDC_FRACTION_OFF = 1718,
        IDC_TENTHS = 1719,
        IDC_HUNDREDTHS = 1720,
        IDC_PRESETS = 1856,
        IDC_CUSTOMS = 1857,
    };

    CTzkDisplayPropertiesDlg(QWidget* parent, CTzk1000NetAppliance& working,
                             std::shared_ptr<CTzk1000NetAppliance> live);
    ~CTzkDisplayPropertiesDlg() override;

    void ShowSettings() override;
    void CollectControls() override;
    std::vector<FieldControls> Fields() const override;
    bool ValidateEntries() override;
    void OnTimer() override;

    // What the schedule buttons open: the event schedule list of `eventType` (1 brightness,
    // 2 colour) for the dialog's device. Tests put their own in; nullptr puts the list back.
    using ScheduleListOpener = std::function<void(QWidget* parent, CTzk1000NetAppliance& working,
                                                  const std::shared_ptr<CTzk1000NetAppliance>& live,
                                                  uint8_t eventType)>;
    static void SetScheduleListOpener(ScheduleListOpener opener);

protected:
    void OnInitDialog() override;

private:
    void SetupColorControls();
    void SetupScheduleButtons();
    void OnTimeRadio(int id);
    void OnDateRadio(int id);
    void OnDayOfYear(bool yes);
    void OnUtcOrLocal(int id);
    void OnDual();
    void OnAlternate(bool on);
    void OnAuto();
    void OnPair(int id, std::initializer_list<int> partners);
    void ShowAutoLabels(bool automatic);
    void RelabelOrder(bool dual);
    void CheckTimeRadio();
    void CheckDateRadio();
    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    void ShowControls(std::initializer_list<QWidget*> widgets, bool shown);
    QRadioButton* Radio(int id) const;

    displays::DisplayDevice m_device;
    displays::DisplayLayout m_layout;
    LedColorSetting m_color;
    displays::LedColorEditor* m_colorEditor = nullptr;

    QSlider* m_brightness = nullptr;
    QGroupBox* m_brightnessGroup = nullptr;
    QLabel* m_dimLabel = nullptr;
    QLabel* m_brightLabel = nullptr;
    QGroupBox* m_hourGroup = nullptr;
    QGroupBox* m_timeDisplayGroup = nullptr;
    QGroupBox* m_dateGroup = nullptr;
    QGroupBox* m_dayOfYearGroup = nullptr;
    QGroupBox* m_alternateGroup = nullptr;
    QGroupBox* m_dashesGroup = nullptr;
    QGroupBox* m_speakerGroup = nullptr;
    QGroupBox* m_flashGroup = nullptr;
    QGroupBox* m_languageGroup = nullptr;
    QGroupBox* m_framesGroup = nullptr;
    QGroupBox* m_rawGroup = nullptr;
    QGroupBox* m_fractionGroup = nullptr;
    QGroupBox* m_colorGroup = nullptr;
    QLabel* m_dashLabel = nullptr;
    bool m_inTick = false;
};

// The root dialog's "Display Properties" on a digital clock: on OK bytes 66-119 and
// 414-425 of the working copy's CFG_0 take the dialog's.
int OpenDisplayProperties(const clockconfig::LaunchContext& context);
