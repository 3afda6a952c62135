// "Sync Input": how a master clock uses the pulse on its SYNC_IN input - which time
// reference is aligned to it, whether it is required, which edge counts, what it marks and
// its nanosecond offset (syncinput.h). The dialog edits a copy of the whole CFG_1 section;
// every click stores into the copy and the controls are filled again from it. The opener
// copies the 218 bytes back after OK. Nothing is sent from here.
#pragma once

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/refinputs/syncinput.h"
#include "uikit/dialog.h"

class CSyncInputDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 238,
        IDC_HOUR = 1720,
        IDC_RISING_EDGE = 1205,
        IDC_NMEA = 1258,
        IDC_MANUAL_TIME = 1331,
        IDC_OFFSET = 1424,
        IDC_FALLING_EDGE = 1529,
        IDC_NENA = 1776,
        IDC_NTP = 1777,
        IDC_PULSE_REQUIRED = 1778,
        IDC_SECOND = 1792,
        IDC_MINUTE = 1793,
        IDC_PULSE_NOTE = 2169,
    };

    CSyncInputDlg(QWidget* parent, const CTzk1000NetAppliance& working);

    const clockconfig::Cfg1Copy& Cfg1() const { return m_cfg1; }

    // The source, pulse and edge boxes and radios write the flags byte, the period radios
    // the top-of byte, the offset its four bytes (CFG_1).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Fills every control from the copy.
    void Refresh();
    void Click(int id, bool checked);

    clockconfig::SyncInputCaps m_caps;
    clockconfig::Cfg1Copy m_cfg1{};
    QWidget* m_topOfGroup = nullptr;
    // Whether the edge radios show the stored edge (else neither is checked).
    bool m_edgeShown = true;
};

namespace clockconfig {

// The root dialog's "Sync Input": on OK the dialog's CFG_1 replaces the working copy's.
int OpenSyncInput(const LaunchContext& context);

}  // namespace clockconfig
