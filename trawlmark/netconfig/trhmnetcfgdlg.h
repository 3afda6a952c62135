// "Network Configuration" of a newer-platform device: the name and the three interfaces
// (the third is the SFP port) of its 902-byte network block.
//
// The dialog edits its own copy of the block, taken from the device object when it is
// constructed; only the name, the interfaces' DHCP bits and their five addresses are
// touched, every other byte passes through unchanged. After OK the caller copies Block()
// into its own device object; after Cancel nothing changes.
//
// When its OK leads to a write of the device's block (ReadAgainAtOk), OK first reads the
// device again and puts the person's acts, field by whole field, over what it holds then:
// a field nobody acted on takes the device's value, also one the device changed without a
// word while the window was open.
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

    using NetBlock = std::array<uint8_t, trawlmark::kTrhmNetCfgSize>;
    const NetBlock& Block() const { return m_block; }

    // OK goes on to a write of `live`'s block (it must outlive the dialog), which held
    // `opened` when the window took it. At OK the device is read again (a log-in under the
    // key its object holds, trawlmark::ReadForWrite) and the block becomes what it holds
    // then with the person's acts over it, each field whole; a field the person acted on
    // that the device changed too is asked about (No shows the device's value in its
    // control). OK is refused, the edits kept, when the device does not answer, its copies
    // never agree, or the person cancels a question. A device that refused the key (its
    // password changed from elsewhere) is written the window's block, which it refuses.
    void ReadAgainAtOk(CTarnholmNetAppliance& live, const NetBlock& opened);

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
    // What ReadAgainAtOk's OK does once the checks passed: false keeps the dialog open.
    bool OverWhatTheDeviceHolds();
    // Shows the block's value of the field the person chose to leave as the device holds
    // it, as the device's own (no act of the person's).
    void ShowDevicesValue(const uikit::RecordBytes& field);

    NetBlock m_block{};
    // The block as the dialog opened on it.
    NetBlock m_held{};
    CTarnholmNetAppliance* m_live = nullptr;
    // What the device held as the window opened (ReadAgainAtOk).
    NetBlock m_opened{};
    bool m_hasSfp = false;

    QLineEdit* m_name = nullptr;
    std::array<QCheckBox*, trawlmark::kTrhmNetInterfaceCount> m_dhcp{};
    std::array<std::array<IPv4AddressEdit*, trawlmark::kNetAddressCount>, trawlmark::kTrhmNetInterfaceCount> m_addresses{};
    std::array<QGroupBox*, trawlmark::kTrhmNetInterfaceCount> m_groups{};
    // The five address labels of each interface.
    std::array<std::vector<QWidget*>, trawlmark::kTrhmNetInterfaceCount> m_labels{};
};
