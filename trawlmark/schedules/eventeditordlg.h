// "Edit Scheduled Event": one brightness change, colour change or relay action of a master
// clock's event schedule. The editor works on its own copy of the event it is given; the
// event list copies the editor's event back after OK.
//
// The trigger (time of day or count), the occurrence unit, the date rule, the beginning
// and the end decide which controls can be used; OK refuses a colour event whose colour
// was not chosen in this run, an enabled duration of zero, a duration of more days than
// the record holds and a brightness change outside its range.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "corvalink/schedevents.h"
#include "uikit/dialog.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace shellctl {
class CDaysTimeEdit;
}

class TzkSchedBrightnessSub : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 241,
        IDC_TIME = 1062,
        IDC_FIXED = 1100,
        IDC_RELATIVE = 1101,
        IDC_ENABLED = 1105,
        IDC_NEW_LEVEL = 1106,
        IDC_DURATION_ENABLED = 1107,
        IDC_DURATION = 1108,
        IDC_ONCE = 1109,
        IDC_TRIGGER_TIME = 1110,
        IDC_TRIGGER_COUNT = 1111,
        IDC_SECOND = 1112,  // .. 1118 "Year"
        IDC_MINUTE = 1113,
        IDC_HOUR = 1114,
        IDC_DAY = 1115,
        IDC_WEEK = 1116,
        IDC_MONTH = 1117,
        IDC_YEAR = 1118,
        IDC_CHANGE_GROUP = 1125,
        IDC_SET_COLOR = 1137,
        IDC_DAY_OF_MONTH = 1138,
        IDC_WEEKDAY = 1139,
        IDC_MONTH_OF_YEAR = 1140,
        IDC_START_VALUE16 = 1141,
        IDC_IMMEDIATELY = 1151,
        IDC_BEGIN_ON_DATE = 1152,
        IDC_NEVER = 1153,
        IDC_END_ON_DATE = 1154,
        IDC_EVERY_DAY = 1155,
        IDC_DAY_OF_WEEK_RULE = 1156,
        IDC_DAY_OF_MONTH_RULE = 1157,
        IDC_DAY_OF_YEAR_RULE = 1158,
        IDC_BEGIN_TIME = 1159,
        IDC_END_TIME = 1161,
        IDC_DAY_OF_YEAR = 1163,
        IDC_BEGIN_MONTH = 1164,
        IDC_BEGIN_DAY = 1165,
        IDC_END_MONTH = 1166,
        IDC_END_DAY = 1167,
        IDC_SLIDER = 1171,
        IDC_LEVEL_NOW = 1172,
        IDC_AMOUNT = 1173,
        IDC_NOTE = 1174,
    };

    // `event`: the event to edit (copied); `brightnessNow`: the device's current
    // brightness level (brightness events).
    TzkSchedBrightnessSub(QWidget* parent, const CQVEvent& event, uint8_t brightnessNow = 0);
    ~TzkSchedBrightnessSub() override;

    // The edited event (after IDOK the caller copies it into its own).
    const CQVEvent& Event() const { return *m_event; }
    // The record the event stands as among the device's (schedules::EventRecordName), for
    // the map of the bytes each control writes; none for a new event, which the list's
    // "Add" writes whole.
    void PlaceOn(std::string record) { m_record = std::move(record); }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    // The handlers, as a click runs them.
    void OnTriggerTime();
    void OnTriggerCount();
    void OnUnit(int unit);
    void OnDateRule(int rule);
    void OnBegin(bool onDate);
    void OnEnd(bool onDate);
    void OnDurationEnabled();
    void OnChangeMode(bool relative);
    void OnSliderMoved();
    void OnLevelEdited();
    void OnBnClickedSetColor();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QRadioButton* Radio(int id) const;
    void EnableUnitAndRuleRadios(bool enable);
    void EnableDayControls(bool enable);
    void ApplyDateRule(int rule);
    // The beginning's or the end's radios and date: "On Date:" enables the month and the
    // day, and the first time (no date known) shows January 1.
    void SetDateSide(bool onDate, int onDateId, int otherwiseId, int monthId, int dayId, bool& known);
    void SetJanuaryFirst(int monthId, int dayId);
    void SetTimeMask(const char* mask);
    // What the controls give of the event, written into `e`.
    void ReadControls(CQVEvent& e);
    // Every field of `e` (the controls at OK) that nobody acted on goes back as it came: a
    // month or weekday no list names, an hour the mask cannot show, a unit or date rule no
    // radio stands for, status bits without a box, the spare values.
    void KeepUntouched(CQVEvent& e) const;
    // Whether the person acted on the control, or chose what brought its value in (a first
    // date of January 1).
    bool FieldActed(int id) const;
    bool AnyActed(std::initializer_list<int> ids) const;

    std::unique_ptr<CQVEvent> m_event;
    std::string m_record;
    // The event as it came: a field nobody acted on goes back as it came (uikit/acted.h).
    std::unique_ptr<CQVEvent> m_stored;
    uint8_t m_type = 0;
    uint8_t m_brightnessNow = 0;
    bool m_beginKnown = false;
    bool m_endKnown = false;
    bool m_dayOfYearKnown = false;
    bool m_colorChosen = false;
    // The month and day controls that show a first date the person's choice brought in.
    std::set<int> m_presented;

    shellctl::CDaysTimeEdit* m_time = nullptr;
    shellctl::CDaysTimeEdit* m_duration = nullptr;
    shellctl::CDaysTimeEdit* m_beginTime = nullptr;
    shellctl::CDaysTimeEdit* m_endTime = nullptr;
    QSlider* m_slider = nullptr;
};
