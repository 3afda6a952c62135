// "Display Properties" of the network multifunction displays (family 2048) and the
// code-signal displays (families 2067 and 2070): the input the display follows, the
// count or event-time mode of code-signal input, the hold symbol, the default of the
// automatic input detection, the time and date formats, a time-zone indicator, sub-second
// digits and a colon flash before the display blanks after a reference failure.
//
// The dialog edits its own copy of CFG_0 bytes 66-119 (DisplaySettings). OK hands it to
// the opener, which puts bytes 66-119 into the working copy; "Apply" puts them into the
// working copy and writes section 0 at once, as the root dialog's Apply does
// (displays::DisplayDialog), and is enabled every 250 ms while no verification of the
// device is pending.
#pragma once

#include <initializer_list>
#include <memory>

#include "trawlmark/displays/displaydialog.h"

class CTzk1000NetAppliance;
class QGroupBox;
class QPushButton;
class QSlider;
class QTimer;

namespace clockconfig {
struct LaunchContext;
}

class CTzkJYUDisplayPropertiesDlg : public displays::DisplayDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 255,
        IDC_DASH_SECONDS = 1012,
        IDC_DY3 = 1013,
        IDC_DY5_RS422 = 1014,
        IDC_VA5_VOR = 1015,
        IDC_AUTO_DETECT = 1016,
        IDC_BLANK = 1017,
        IDC_HOLD_H = 1018,
        IDC_HOLD_ALTERNATING = 1019,
        IDC_DEFAULT_DY3 = 1034,
        IDC_DEFAULT_DY5 = 1035,
        IDC_TIME_DISPLAY_GROUP = 1036,
        IDC_COLON_FLASH = 1037,
        IDC_TIME_FORMAT_GROUP = 1038,
        IDC_TIME_12 = 1039,
        IDC_TIME_24 = 1040,
        IDC_LEADING_ZEROS_ON = 1041,
        IDC_LEADING_ZEROS_OFF = 1042,
        IDC_LEADING_ZEROS_GROUP = 1043,
        IDC_AUTO_DEFAULT_GROUP = 1044,
        IDC_TENTHS = 1046,
        IDC_HUNDREDTHS = 1048,
        IDC_SUBSECOND_OFF = 1049,
        IDC_HOLD_H_DASH = 1050,
        IDC_COUNT = 1051,
        IDC_EVENT_TIME = 1052,
        IDC_MODE_GROUP = 1053,
        IDC_HOLD_GROUP = 1054,
        IDC_DATE_MDY = 1055,
        IDC_DATE_DMY = 1056,
        IDC_DATE_YMD = 1057,
        IDC_INPUT_GROUP = 1058,
        IDC_TIME_OF_DAY = 1059,
        IDC_NASA_36 = 1236,
        IDC_BRIGHTNESS = 1316,
        IDC_LOCAL = 1331,
        IDC_UTC = 1416,
        IDC_IRIG_B1_NTP = 1524,
        IDC_SUBSECOND_GROUP = 1622,
        IDC_FAILURE_GROUP = 1625,
        IDC_DATE_FORMAT_GROUP = 1637,
        IDC_PSEUDO_IRIG = 1716,
        IDC_NO_INDICATOR = 1969,
        IDC_ZONE_INDICATOR = 1970,
    };

    CTzkJYUDisplayPropertiesDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                std::shared_ptr<CTzk1000NetAppliance> live);
    ~CTzkJYUDisplayPropertiesDlg() override;

    void ConfigureControls();
    void ShowSettings() override;
    void CollectControls() override;
    std::vector<FieldControls> Fields() const override;
    bool ValidateEntries() override;
    void OnTimer() override;

protected:
    void OnInitDialog() override;

private:
    void CollectFormat();
    void OnInputRadio(int id);
    void OnModeRadio(int id);
    void OnNasa();
    void CollectAndShow();
    void CheckFormatRadios();
    void SetAvailable(std::initializer_list<int> groupsAndControls, bool available);
    void SetShown(std::initializer_list<int> ids, bool shown);
    bool IsCodeSignalDisplay() const { return m_family == 2067 || m_family == 2070; }

    uint32_t m_family;
    uint32_t m_deviceId;
    bool m_zoneIndicator;  // newer platform or firmware 5.14.60 and later
    QSlider* m_brightness = nullptr;
};

// The root dialog's "Display Properties" on a network display (families 2048, 2067 and
// 2070): on OK bytes 66-119 of the working copy's CFG_0 take the dialog's.
int OpenNetworkDisplayProperties(const clockconfig::LaunchContext& context);
