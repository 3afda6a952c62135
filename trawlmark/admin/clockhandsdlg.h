// "Set Clock Hands": the hand calibration of an analog clock (families 2054, 2055, 2066).
// The operator stops the hands, enters where they stand, sets them, and fine-tunes the
// second hand's tick spacing or steps it by single ticks; every action goes to the clock
// at once as request 10. When the clock was in hand-drive mode 2 or 3 it is told at
// opening (operation 8); the calibration ends with the operation of that mode
// (EndCalibration, called by the opener after the dialog has closed) and a pause of 1 s.
#pragma once

#include <cstdint>
#include <memory>

#include "trawlmark/admin/adminrules.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CSetClockFaceKinetisDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 228,
        IDC_HOURS = 1698,
        IDC_MINUTES = 1699,
        IDC_SECONDS = 1700,
        IDC_SET_HANDS = 1723,
        IDC_STOP_HANDS = 1724,
        IDC_SET_ADJUSTMENT = 1725,
        IDC_POSITION_LABEL = 1726,
        IDC_ADJUSTMENT_GROUP = 1727,
        IDC_PERCENT_LABEL = 1728,
        IDC_MINUS_LABEL = 1729,
        IDC_PLUS_LABEL = 1730,
        IDC_CENTRE_LABEL = 1731,
        IDC_STEP_FORWARD = 1732,
        IDC_STEP_BACK = 1733,
        IDC_SLIDER = 1629,
    };
    static constexpr int kEndPauseMs = 1000;
    // CFG_0: the clock's hand-drive mode.
    static constexpr size_t kHandModeAt = 70;

    CSetClockFaceKinetisDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live);
    // Sends the closing operation without the pause when EndCalibration was not called.
    ~CSetClockFaceKinetisDlg() override;

    // The closing operation for the mode found at opening, then 1 s (the window keeps
    // running). Once.
    void EndCalibration();
    uint8_t Mode() const { return m_mode; }

    void OnStopHands();
    void OnSetHands();
    void OnSetAdjustment();
    void OnStep(int8_t adjustment);

protected:
    void OnInitDialog() override;

private:
    // Asks for the password and sends `operation` with the current fields.
    void Send(uint8_t operation);
    void EnablePositionEntry(bool entry);

    std::shared_ptr<CTzk1000NetAppliance> m_live;
    uint8_t m_hours = 0, m_minutes = 0, m_seconds = 0;
    int8_t m_adjustment = 0;
    uint8_t m_mode = 4;
    bool m_ended = false;
};
