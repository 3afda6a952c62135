// "Input Control": the launcher of a master clock's time-reference inputs (NTP client,
// time-code reader, GPS/GNSS receiver, NMEA and NENA clients, code-signal repeater and
// serial input, relay-controller settings, ASCII capture). It shows the inputs the device
// has (controlrules.h), refuses what its firmware or current settings do not allow, and
// opens each input's dialog on the working copy through launchers.h. It sends nothing but
// a status request at opening when slot 0 holds a GPS/GNSS receiver, so that the
// "GPS/GNSS" button knows which receiver dialog to open.
#pragma once

#include <memory>

#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CTzk1000InputControlDlg : public uikit::Dialog, public clockconfig::InputControlIds {
    Q_OBJECT
public:
    // The status request at opening: up to this many sends, this far apart.
    static constexpr int kStatusTries = 12;
    static constexpr int kStatusPauseMs = 250;

    CTzk1000InputControlDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);

    // A click on one of the input buttons.
    void OnInputButton(int id);

    // A panel of launchers: it writes nothing itself (the windows it opens declare theirs).
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    void OnInitDialog() override;

private:
    // Sends the status request until the device answers or the tries run out; false (after
    // the "Communication Problem" box) when it never answered.
    bool RequestGnssStatus();
    void OnGps();
    void Open(clockconfig::SubDialog dialog);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
};

// The root dialog's "Input Control" launcher: the dialog on the context's working copy.
int OpenInputControl(const clockconfig::LaunchContext& context);
