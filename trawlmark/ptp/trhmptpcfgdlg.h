// "PTP - Precision Time Protocol" of a newer-platform device: PTP on or off, domain,
// priorities, one-step or two-step operation and the interfaces that run PTP, with the
// launchers of the port, unicast, miscellaneous and profile dialogs.
//
// The dialog works on its own copies of the working copy's PTP block, eight unicast
// tables and IGMP record. A sub-dialog's OK replaces the copy it edited (after the
// profiles the dialog shows the block again); the dialog's own OK hands all three to the
// caller, its Cancel discards everything, sub-dialogs' edits included. Nothing is sent
// from here: the root dialog's apply writes what changed.
//
// The interface 3 box is the SFP port's: it shows and edits its byte only with the SFP
// option. The IGMPv3 launcher edits the copy of the IGMP record (CIgmpV3CfgDlg).
#pragma once

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/ptp/ptpchecks.h"
#include "uikit/dialog.h"

class CTarnholmNetAppliance;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CTrhmPtpCfgDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 338,
        IDC_DOMAIN = 1797,
        IDC_PRIORITY1 = 1798,
        IDC_PRIORITY2 = 1799,
        IDC_SYNC_MODE = 1800,
        IDC_PTP_ENABLED = 1907,
        IDC_INTERFACE_1 = 2116,
        IDC_INTERFACE_2 = 1166,
        IDC_INTERFACE_3 = 1167,
        IDC_IGMPV3 = 2113,
        IDC_UNICAST = 2141,
        IDC_PORTS = 2111,
        IDC_MISC = 2114,
        IDC_PROFILES = 2115,
    };
    static constexpr int kInterfaceIds[reference::kPtpShownPorts] = {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3};

    // `working`: the root dialog's working copy (its records and options are read here;
    // it is not changed).
    CTrhmPtpCfgDlg(QWidget* parent, const CTarnholmNetAppliance& working);

    const reference::PtpBlock& Block() const { return m_block; }
    const reference::PtpUnicastTables& UnicastTables() const { return m_unicast; }
    const reference::IgmpRecord& Igmp() const { return m_igmp; }

    void OnPtpEnabled(bool checked);
    void OnIgmp();
    void OnUnicast();
    void OnPorts();
    void OnMisc();
    void OnProfiles();

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Shows the block in every control, then enables them.
    void Fill();
    // Enables the controls as PTP on or off and the SFP option say.
    void EnableControls();
    void OnInterfaceClicked(int port, bool checked);

    reference::PtpBlock m_block{};
    reference::PtpUnicastTables m_unicast{};
    reference::IgmpRecord m_igmp{};
    bool m_hasSfp = false;

    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_priority1 = nullptr;
    QLineEdit* m_priority2 = nullptr;
    QComboBox* m_syncMode = nullptr;
    QCheckBox* m_interfaces[reference::kPtpShownPorts] = {};
    QPushButton* m_launchers[5] = {};
};

// The root dialog's "Precision Time Protocol" launcher on a newer-platform device: runs
// CTrhmPtpCfgDlg on the context's working copy and, after OK, puts its PTP block, its
// eight unicast tables and its IGMP record into the working copy. The dialog's result
// (IDCANCEL, logged, for a working copy that is not a newer-platform object: nothing opens).
int OpenTrhmPtpCfg(const clockconfig::LaunchContext& context);
