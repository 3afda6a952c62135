// "SNMP Control": the SNMP agent of a master clock - start or stop order, community,
// contact, location, name, six trap receivers and, where the device offers it, the SNMPv3
// encryption mechanism. The community controls follow the device's firmware (commsctrl.h).
//
// The dialog edits a copy of the working copy's SNMP record: "ENABLE" and "DISABLE" store
// their order in it at once, and OK stores the fields the person acted on, checking only
// those. Only an OK that nothing refused hands the copy to the working copy: Cancel,
// Escape and a refused OK followed by Cancel leave the working copy as it was.
#pragma once

#include <array>

#include "corvalink/tzk1000.h"
#include "trawlmark/admin/commsctrl.h"
#include "uikit/dialog.h"

class IPv4AddressEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CSNMPControlDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 226,
        IDC_ENCRYPTION_LIST = 1096,
        IDC_ENCRYPTION_LABEL = 1095,
        IDC_TRAP_3 = 1145,
        IDC_COMMUNITY_LIST = 1219,
        IDC_V1V2_COMMUNITY_LABEL = 1221,
        IDC_CURRENT_COMMUNITY_LABEL = 1222,
        IDC_V1V2_ACCESS = 1223,
        IDC_UNSECURED_NOTE = 1224,
        IDC_COMMUNITY_2_LABEL = 1225,
        IDC_NAME = 1338,
        IDC_AGENT_STATUS = 1424,
        IDC_CONTACT = 1557,
        IDC_LOCATION = 1686,
        IDC_COMMUNITY = 1687,
        IDC_TRAP_1 = 1689,
        IDC_TRAP_2 = 1690,
        IDC_TRAP_4 = 1692,
        IDC_TRAP_5 = 1693,
        IDC_TRAP_6 = 1694,
        IDC_CURRENT_COMMUNITY = 1695,
        IDC_ENABLE = 1696,
        IDC_DISABLE = 1697,
    };
    static constexpr int kTrapIds[clockconfig::kSnmpTrapCount] = {IDC_TRAP_1, IDC_TRAP_2, IDC_TRAP_3,
                                                                   IDC_TRAP_4, IDC_TRAP_5, IDC_TRAP_6};

    // `working`: the root dialog's working copy, whose SNMP record the dialog edits.
    CSNMPControlDlg(QWidget* parent, CTzk1000NetAppliance& working);

    void OnEnable();
    void OnDisable();

    // Each field its bytes of the SNMP record; the v1/v2 box and the current community the
    // access byte. ENABLE and DISABLE are orders, no settings.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void ShowAgentButtons(uint8_t state);
    // What the fields hold now.
    clockconfig::SnmpEntries Entries() const;

    using Record = decltype(CTzk1000NetAppliance::Snmp)::Bytes;

    CTzk1000NetAppliance& m_working;
    Record m_record;
    clockconfig::SnmpForm m_form = clockconfig::SnmpForm::CommunityNumber;
    QLineEdit* m_status = nullptr;
    QPushButton* m_enable = nullptr;
    QPushButton* m_disable = nullptr;
    QLineEdit* m_contact = nullptr;
    QLineEdit* m_location = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_community = nullptr;
    QLineEdit* m_currentCommunity = nullptr;
    QCheckBox* m_v1v2Access = nullptr;
    QComboBox* m_encryption = nullptr;
    std::array<IPv4AddressEdit*, clockconfig::kSnmpTrapCount> m_traps{};
};
