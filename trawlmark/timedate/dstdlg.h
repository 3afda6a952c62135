// "Daylight Saving Time Configuration": when daylight saving time starts and ends and by
// how much it shifts the clock, with the US/Canada and EU presets and the rule of the
// computer's own time zone.
//
// The dialog edits its own copy of the 41-byte rule it is given; after OK the opener
// copies Rule() back, after Cancel nothing changes. It sends nothing. The device it is
// given only decides which controls are offered. The opener, which keeps the rule in a
// record of its own, tells where the rule's bytes land there (PlaceBytes), so that the
// dialog can declare the record bytes each of its controls writes.
#pragma once

#include <array>
#include <optional>

#include "trawlmark/timedate/dstrule.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CNetAppliance;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace timedate {
class DstTimeFields;
}
namespace uikit {
class Form;
}

class CDstDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 133,
        IDC_BIAS_BACKGROUND = 1030,
        IDC_BIAS_NEGATIVE = 1031,
        IDC_START_BACKGROUND = 1032,
        IDC_END_BACKGROUND = 1033,
        IDC_BIAS_HOURS = 1034,
        IDC_BIAS_MINUTES = 1035,
        IDC_BIAS_SECONDS = 1036,
        IDC_START_HOURS = 1037,
        IDC_START_MINUTES = 1039,
        IDC_START_SECONDS = 1040,
        IDC_START_SPIN = 1041,
        IDC_END_HOURS = 1042,
        IDC_END_MINUTES = 1043,
        IDC_END_SECONDS = 1044,
        IDC_END_SPIN = 1045,
        IDC_US_CANADA = 1046,
        IDC_BIAS_SPIN = 1048,
        IDC_SYSTEM_SETTING = 1051,
        IDC_START_FIRST = 1052,  // 1052-1056: first ... last week
        IDC_START_ABSOLUTE = 1057,
        IDC_START_DAY_OF_WEEK = 1058,
        IDC_END_FIRST = 1059,    // 1059-1063
        IDC_END_ABSOLUTE = 1064,
        IDC_START_MONTH = 1065,
        IDC_START_DAY_OF_MONTH = 1066,
        IDC_END_DAY_OF_WEEK = 1067,
        IDC_END_MONTH = 1068,
        IDC_END_DAY_OF_MONTH = 1069,
        IDC_DISABLE = 1070,
        IDC_USE_UTC = 1166,
        IDC_EU = 1167,
        IDC_UTC_GROUP = 1176,
    };

    // `device`: the device being edited (read only, for the controls offered); `rule`:
    // the 41 bytes to start from (copied).
    CDstDlg(QWidget* parent, const CNetAppliance& device, const timedate::DstRule& rule);
    ~CDstDlg() override;

    const timedate::DstRule& Rule() const { return m_rule; }

    // Where the opener keeps the rule's bytes.
    void PlaceBytes(uikit::Placement rule) { m_placement = std::move(rule); }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // One transition's controls.
    struct Side {
        timedate::Transition which;
        QButtonGroup* radios = nullptr;  // ids 1-5 the weeks, 6 "Absolute"
        QComboBox* dayOfWeek = nullptr;
        QComboBox* month = nullptr;
        QLineEdit* dayOfMonth = nullptr;
        timedate::DstTimeFields* time = nullptr;
    };

    void BuildSide(uikit::Form& form, Side& side, const QString& title, int firstWeekId, int absoluteId, int dayOfWeekId, int monthId,
                   int dayOfMonthId, const std::array<int, 5>& timeIds);
    void Refresh();
    void RefreshSide(Side& side);
    void UpdateEnabling();
    void OnDisableClicked();
    void OnSideRadio(Side& side, int id);
    void OnUtcClicked(bool checked);
    void OnUsCanada();
    void OnEu();
    void OnSystemSetting();
    timedate::DstForm ReadForm() const;
    // The fields OK takes from the controls; every other keeps the rule's bytes.
    timedate::DstActs ReadActs() const;

    bool m_hidesUtc = false;
    std::optional<uikit::Placement> m_placement;
    // A preset rewrote the whole rule: OK then writes the block as the controls hold it.
    bool m_presetChosen = false;
    timedate::DstRule m_rule{};
    Side m_start{timedate::Transition::Start};
    Side m_end{timedate::Transition::End};
    timedate::DstTimeFields* m_bias = nullptr;
    QCheckBox* m_biasNegative = nullptr;
    QCheckBox* m_disable = nullptr;
    QCheckBox* m_useUtc = nullptr;
    QGroupBox* m_utcGroup = nullptr;
    QPushButton* m_usCanada = nullptr;
    QPushButton* m_eu = nullptr;
    QPushButton* m_system = nullptr;
};
