// "Programmable Pulse Output (PPO)": a master clock's pulse train - mode, initial level,
// the two intervals, the number of cycles - on a private copy of PPO_CFG (pulseoutput.h).
// A list selection or leaving the cycles edit stores the controls into the copy and fills
// them again from it, so an interval shows as the device's unit will keep it. OK stores
// and checks the intervals; the opener copies the 52 bytes back after OK. The trigger edge
// and debounce stay hidden and pass through unchanged. Nothing is sent from here.
#pragma once

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/refinputs/pulseoutput.h"
#include "uikit/dialog.h"

class CTzk1000PpoModuleDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 201,
        IDC_INTERVAL_1 = 1424,
        IDC_MODE = 1501,
        IDC_STATE = 1502,
        IDC_INTERVAL_2 = 1503,
        IDC_CYCLES = 1504,
        IDC_EDGE = 1507,
        IDC_DEBOUNCE = 1508,
        IDC_INTERVAL_1_LABEL = 1509,
        IDC_INTERVAL_2_LABEL = 1510,
        IDC_EDGE_LABEL = 1511,
        IDC_DEBOUNCE_LABEL = 1512,
        IDC_CYCLES_LABEL = 1513,
        IDC_LEVEL_1 = 1514,
        IDC_LEVEL_2 = 1515,
        IDC_HELP_TEXT = 1721,
        IDC_OVERRIDE = 1847,
    };

    CTzk1000PpoModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working);

    const clockconfig::PpoRecord& Record() const { return m_record; }

    // Fills the controls from the copy.
    void Refresh();
    // Reads the controls into the copy; false after the box of the first invalid entry.
    bool Store();

    // Each list and field its bytes of PPO_CFG; the mode also the cycles it clears.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void StoreAndRefresh();

    const CTzk1000NetAppliance& m_working;
    bool m_currentIdScheme;
    double m_unit;
    clockconfig::PpoRecord m_record{};
};

namespace clockconfig {

// The output control's "Programmable Pulse Output": on OK the dialog's copy replaces PPO_CFG.
int OpenPpoModule(const LaunchContext& context);

}  // namespace clockconfig
