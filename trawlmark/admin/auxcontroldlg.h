// "Auxiliary Control": how a master clock is driven by an outside controller instead of
// its own reference: over the network (a multicast stream from a control source) or by
// time code under a remote-control unit. For family 2048 it assigns the device to a
// network injector. Edits a copy of CFG_0 bytes 414-425 that its opener takes back on OK.
#pragma once

#include "trawlmark/admin/adminrules.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CAuxControlDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 218,
        IDC_ADDRESS = 1622,
        IDC_PORT = 1424,
        IDC_TIMEOUT = 1150,
        IDC_SOURCE = 1151,
        IDC_ENCRYPTED = 1205,
        IDC_STANDARD = 1529,
        IDC_TIME_CODE = 1867,
    };

    CAuxControlDlg(QWidget* parent, const CTzk1000NetAppliance& working,
                   const clockconfig::AuxiliaryControlSettings& settings);

    const clockconfig::AuxiliaryControlSettings& Settings() const { return m_settings; }

    void OnTimeCodeControl(bool ticked);

    // Each field its bytes of CFG_0; the source id, the radios and the time-code box also
    // the mode byte they decide (the box also the source id it clears or gives back).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    bool NetworkFieldsEnabled() const;
    void ApplyEnabling();
    uint16_t Source() const;

    const CTzk1000NetAppliance& m_working;
    clockconfig::AuxiliaryControlSettings m_settings;
    clockconfig::AuxControlFlags m_flags;
    uint16_t m_rememberedSource = 0;
};
