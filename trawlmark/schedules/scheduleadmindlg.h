// "Schedule of Events - Admin": whether a master clock's entire event schedule is enabled,
// how many brightness, colour and relay events it holds, their total and the most it
// allows; it also ends an event that is running.
//
// At opening the device is asked for its schedule status (request 110) up to three
// times, each followed by four looks 250 ms apart; the window keeps running meanwhile.
// OK writes a changed enable state at once (request 115), verified through the device's
// next status (from 1 s, every 2 s, for 10 s). OK sends nothing unless the operator used
// the box: untouched, it shows the device's own state (or, when the status could not be
// read, no state of the device, and writing it would switch the schedule by chance). A
// refused password keeps the window open (the verification's "Password Error" names it), and
// so does a device that answers nothing ("Communication Error"): OK closes the window only
// on the device's answer, however late it comes within the generous bound.
#pragma once

#include <memory>

#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CScheduleEventsAdminDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 246,
        IDC_ENABLE = 1144,
        IDC_BRIGHTNESS = 1146,
        IDC_COLOR = 1147,
        IDC_RELAY = 1148,
        IDC_TOTAL = 1149,
        IDC_MAXIMUM = 1150,
        IDC_END_EVENT = 1168,
    };
    static constexpr uint16_t kVerifyDelay = 1;
    static constexpr uint16_t kVerifyInterval = 2;
    static constexpr uint16_t kVerifyTimeout = 10;

    // `working`: the configuration's working copy; `live`: the device object of the list.
    CScheduleEventsAdminDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);

    bool StatusRead() const { return m_statusRead; }
    void OnEndEvent();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void ShowStatus();

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_statusRead = false;
};
