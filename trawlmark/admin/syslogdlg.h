// "Syslog Control": where a newer-platform device sends its syslog messages - on or off,
// the server's host name or address, its port and the network interface used - in a copy
// of the syslog block (syslogcfg.h). Edits go into the copy as they are made; the opener
// takes Block() back after OK. A port above 65535 is refused at OK (the dialog stays open
// with the text as typed) instead of being stored as its low 16 bits.
#pragma once

#include <array>
#include <cstdint>

#include "trawlmark/admin/syslogcfg.h"
#include "uikit/dialog.h"

class CTarnholmNetAppliance;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class CTrhmSyslogDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 350,
        IDC_SERVER_PORT = 1006,
        IDC_ENABLE_SYSLOG = 1165,
        IDC_SERVER_HOST = 1262,
        IDC_INTERFACE_1 = 2115,
        IDC_INTERFACE_2 = 2116,
        IDC_INTERFACE_3 = 2117,
    };
    static constexpr int kInterfaceIds[3] = {IDC_INTERFACE_1, IDC_INTERFACE_2, IDC_INTERFACE_3};

    // `working`: the working copy (its installed options); `block`: the syslog block to edit.
    CTrhmSyslogDlg(QWidget* parent, const CTarnholmNetAppliance& working,
                   const std::array<uint8_t, reference::kSyslogBlockSize>& block);

    const std::array<uint8_t, reference::kSyslogBlockSize>& Block() const { return m_block; }

    // The block is the whole of TRHMUSER2_CFG: each control writes its own field.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // The switch, the interface radio and which controls can be used, from the block.
    void Fill();
    void OnEnableClicked(bool checked);

    std::array<uint8_t, reference::kSyslogBlockSize> m_block{};
    bool m_hasSfp = false;
    QCheckBox* m_enable = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    std::array<QRadioButton*, 3> m_interfaces{};
};
