// The read-only summary of a device that the main window's "Properties" command shows:
// name, model, firmware, MAC address and IPv4 settings. OK closes it.
#pragma once

#include "uikit/dialog.h"

#include <memory>
#include <optional>

class CNetAppliance;
class QLabel;

class CNetDevPropertiesDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 147,
        IDC_NAME = 1004,
        IDC_MODEL = 1104,
        IDC_FIRMWARE = 1103,
        IDC_ETHERNET = 1117,
        IDC_IP = 1010,
        IDC_NETMASK = 1011,
        IDC_GATEWAY = 1012,
        IDC_DNS_1 = 1286,
        IDC_DNS_2 = 1287,
        IDC_DHCP = 1037,
    };

    // `device`: the live device (read under its mutex when the dialog opens).
    CNetDevPropertiesDlg(QWidget* parent, std::shared_ptr<CNetAppliance> device);

    QLabel* Dns1Label() const { return m_dns1Label; }
    QLabel* Dns2Label() const { return m_dns2Label; }
    // It shows what the device announced and writes nothing.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    void OnInitDialog() override;

private:
    std::shared_ptr<CNetAppliance> m_device;
    QLabel* m_dns1Label = nullptr;
    QLabel* m_dns2Label = nullptr;
};

// The "Properties" command: runs the dialog modally on the device. Its result.
int RunNetDevProperties(QWidget* parent, std::shared_ptr<CNetAppliance> device);
