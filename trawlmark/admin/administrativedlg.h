// "Administrative Functions": the device actions of a master clock that reach it at once
// (its time, its password, a reboot, its factory configuration, the clock-hand
// calibration, the remote-keypad tests, the event schedule's state) and the rarely used
// settings that go into the working copy for the root dialog's Apply (leap second,
// auxiliary control, slave-display mode).
//
// A reboot or a factory reset is confirmed, then the device's reply events are re-armed
// and a verification of its announcement is queued (from 10 s, every 5 s, for 120 s)
// before request 8 goes out.
#pragma once

#include <memory>

#include "trawlmark/admin/adminrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CTzk1000AdministrativeDlg : public uikit::Dialog, public clockconfig::AdministrativeIds {
    Q_OBJECT
public:
    CTzk1000AdministrativeDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);

    // A first-platform password was changed here: the live device's remembered password
    // was forgotten and must not be set from the working copy again.
    bool FirstPlatformPasswordChanged() const { return m_passwordChanged; }

    void OnSetTime();
    void OnSetPassword();
    void OnReboot();
    void OnSetDefaults();
    void OnHandCalibration();
    void OnLeapSecond();
    void OnAuxControl();
    void OnSchedule();
    void OnUphMode();
    void OnKq1000Tests();

    // A panel of launchers: it writes nothing itself (the windows it opens declare theirs).
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    void OnInitDialog() override;

private:
    // The question for a reset (`question`), then on Yes and a password: reply events
    // re-armed, the announcement's verification queued with `failureName`, request 8.
    // `order` is what a refusal of the password names.
    void ResetDevice(const std::string& question, const std::string& failureName, uint32_t action,
                     const char* order);
    std::string WorkingName() const;
    std::string LiveName() const;

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_passwordChanged = false;
};

// The root dialog's "Administrative Functions" launcher. After OK the live device takes
// the working copy's remembered password, unless a first-platform password was changed.
int OpenAdministrative(const clockconfig::LaunchContext& context);
