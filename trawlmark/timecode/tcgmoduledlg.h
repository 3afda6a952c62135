// "Time Code Generation": the settings of time-code generator A or B of a first-platform
// master clock, on a private copy of TC_GEN. The opener copies Record() (all 140 bytes)
// into the working copy after OK; Cancel leaves it as it was. The only thing sent from
// here is "Jam Sync Drop Frame" (request 61, at once, to the live device).
#pragma once

#include <array>
#include <memory>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/timecode/tcgen.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CTzkTcgModuleDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 167,
        IDC_CF_TIME_OFFSET = 1167,
        IDC_CF_TIME_QUALITY = 1168,
        IDC_CF_PARITY = 1169,
        IDC_CF_LEAP_SECOND = 1171,
        IDC_TYPE = 1236,
        IDC_CODED_EXPRESSION = 1239,
        IDC_ENCODING = 1240,
        IDC_LOCAL_TIME = 1258,
        IDC_UTC = 1259,
        IDC_CUSTOM = 1356,
        IDC_CUSTOM_SETTINGS = 1357,
        IDC_JAM_HOUR = 1424,
        IDC_SMPTE_BITS = 1478,
        IDC_DESIGNATION = 1485,
        IDC_ENCODING_LABEL = 1486,
        IDC_CODED_LABEL = 1487,
        IDC_CF_DAYLIGHT_SAVING = 1493,
        IDC_JAM_MINUTE = 1698,
        IDC_JAM_NOW = 1842,
    };
    // The five IEEE 1344 control-function boxes and the bits of byte 61 they stand for.
    static constexpr std::array<int, 5> kCfBoxIds = {IDC_CF_LEAP_SECOND, IDC_CF_DAYLIGHT_SAVING, IDC_CF_TIME_OFFSET,
                                                     IDC_CF_TIME_QUALITY, IDC_CF_PARITY};

    CTzkTcgModuleDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                     int generatorIndex, uint16_t moduleCode);

    const clockconfig::TcGenBytes& Record() const { return m_record; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    void Refresh();
    // Reads the controls into the private copy. A jam time out of range is refused with a
    // box only when `refuseJam` (OK); the clicks store the rest and leave the jam bytes.
    bool Store(bool refuseJam = false);

    void OnTypeChosen();
    void OnEncodingChosen();
    void OnCodedExpressionChosen(int index);
    void OnUtc();
    void OnLocalTime();
    void OnCustom();
    void OnCustomSettings();
    void OnJamSyncDropFrame();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void CheckTime(int which);
    // A choice of the time to generate made in answer to the person's choice of an
    // encoding or a type.
    void SetTimeRef(uint8_t timeRef);
    std::vector<std::string> SortedCodedExpressions(uint8_t format) const;

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    int m_g;
    bool m_basic;
    clockconfig::TcgDevice m_device;
    clockconfig::TcGenBytes m_stored{};  // as the working copy holds it
    clockconfig::TcGenBytes m_record{};  // the private copy, in the form the dialog edits
    clockconfig::TcgWritten m_written;
    int m_codedIndex = -1;

    QComboBox* m_type = nullptr;
    QLabel* m_codedLabel = nullptr;
    QComboBox* m_coded = nullptr;
    QLabel* m_encodingLabel = nullptr;
    QComboBox* m_encoding = nullptr;
    QLabel* m_designation = nullptr;
    QCheckBox* m_smpteBits = nullptr;
    std::array<QCheckBox*, 5> m_cf{};
    std::array<QRadioButton*, 3> m_time{};  // UTC, local time, custom
    QPushButton* m_customSettings = nullptr;
    QLineEdit* m_jamHour = nullptr;
    QComboBox* m_jamMinute = nullptr;
    QPushButton* m_jamNow = nullptr;
};

namespace clockconfig {
// Output Control's "Time Code Generator" / "Time Code Generator B" on the first platform:
// runs the dialog for context.generatorIndex and copies TC_GEN back on OK.
int OpenTcgModule(const LaunchContext& context);
}  // namespace clockconfig
