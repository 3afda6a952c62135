// "Network Configuration" of a newer-platform device: the name and the three interfaces
// (the third is the SFP port) of its 902-byte network block.
//
// The dialog edits its own copy of the block, taken from the device object when it is
// constructed; only the name, the interfaces' DHCP bits and their five addresses are
// touched, every other byte passes through unchanged. After OK the caller copies Block()
// into its own device object; after Cancel nothing changes.
#pragma once

#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/dialog.h"

#include <array>
#include <cstdint>
#include <vector>

class CTarnholmNetAppliance;
class IPv4AddressEdit;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QWidget;

class CTrhmNetCfgDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 330,
        IDC_DEVICE_NAME = 1004,
        // DHCP boxes of interfaces 1, 2, 3.
        IDC_DHCP_1 = 2052,
        IDC_DHCP_2 = 2054,
        IDC_DHCP_3 = 2053,
    };
    // The address controls, by interface (0-2) and field (address, netmask, gateway,
    // primary DNS, secondary DNS).
    static constexpr int kAddressIds[trawlmark::kTrhmNetInterfaceCount][trawlmark::kNetAddressCount] = {
        {1010, 1011, 1012, 1013, 1014},
        {1020, 1021, 1022, 1023, 1024},
        {1015, 1016, 1017, 1018, 1019},
    };
    static constexpr int kDhcpIds[trawlmark::kTrhmNetInterfaceCount] = {IDC_DHCP_1, IDC_DHCP_2, IDC_DHCP_3};

    // `device`: the caller's working copy (its block and installed options are read here;
    // it is not changed).
    CTrhmNetCfgDlg(QWidget* parent, const CTarnholmNetAppliance& device);

    const std::array<uint8_t, trawlmark::kTrhmNetCfgSize>& Block() const { return m_block; }

    // The group box of an interface (0-2), for tests.
    QGroupBox* InterfaceGroup(size_t interfaceIndex) const { return m_groups[interfaceIndex]; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Shows the block: the name, then each interface as its DHCP bit and the SFP option say.
    void RefreshControls();
    // Shows interface `i` (0-2) as its DHCP bit and the SFP option say.
    void ShowInterface(size_t i);
    void OnNameEdited(const QString& text);
    void OnDhcpClicked(size_t interfaceIndex, bool checked);
    void OnAddressEdited(size_t interfaceIndex, size_t field);

    std::array<uint8_t, trawlmark::kTrhmNetCfgSize> m_block{};
    // The block as the dialog opened on it.
    std::array<uint8_t, trawlmark::kTrhmNetCfgSize> m_held{};
    bool m_hasSfp = false;

    QLineEdit* m_name = nullptr;
    std::array<QCheckBox*, trawlmark::kTrhmNetInterfaceCount> m_dhcp{};
    std::array<std::array<IPv4AddressEdit*, trawlmark::kNetAddressCount>, trawlmark::kTrhmNetInterfaceCount> m_addresses{};
    std::array<QGroupBox*, trawlmark::kTrhmNetInterfaceCount> m_groups{};
    // The five address labels of each interface.
    std::array<std::vector<QWidget*>, trawlmark::kTrhmNetInterfaceCount> m_labels{};
};
