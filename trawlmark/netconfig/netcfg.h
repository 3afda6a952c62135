// "Network Configuration" of a first-platform device: its name, IPv4 address, netmask,
// gateway, DNS servers and DHCP use, with its MAC address and (when it has one) its IPv6
// link-local address shown read only.
//
// The dialog edits the device object it is given, a working copy of the caller's: OK
// writes the controls the person acted on straight into it, and every other field keeps
// what the device announced. An address is taken as its control holds it; OK is refused
// while an address the person edited holds an octet above 255.
//
// When its OK leads to a write of the device's network record (ReadAgainAtOk), OK first
// reads the device again and puts the person's acts, field by field, over what it holds
// then: a field nobody acted on takes the device's value, also one the device changed
// without a word while the window was open.
#pragma once

#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/dialog.h"

#include <array>
#include <cstdint>

#include "corvalink/netappliance.h"

class IPv4AddressEdit;
class QCheckBox;
class QLabel;
class QLineEdit;

class CNetCfg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 132,
        IDC_DEVICE_NAME = 1004,
        IDC_MAC_ADDRESS = 1006,
        IDC_IPV6_LABEL = 1650,
        IDC_IPV6_ADDRESS = 1007,
        IDC_DHCP = 1037,
        IDC_IP_ADDRESS = 1010,
        IDC_NETMASK = 1011,
        IDC_GATEWAY = 1012,
        IDC_PRIMARY_DNS = 1013,
        IDC_SECONDARY_DNS = 1014,
        IDC_PRIMARY_DNS_LABEL = 1288,
        IDC_SECONDARY_DNS_LABEL = 1289,
    };
    static constexpr int kAddressIds[trawlmark::kNetAddressCount] = {IDC_IP_ADDRESS, IDC_NETMASK, IDC_GATEWAY,
                                                                     IDC_PRIMARY_DNS, IDC_SECONDARY_DNS};

    // `device`: the working copy the dialog edits (it must outlive the dialog).
    CNetCfg(QWidget* parent, CNetAppliance& device);

    // Each control writes its own field, in the device object's network identity ("NET":
    // name in 33 bytes, the five addresses four bytes each in the order of the controls, the
    // DHCP flag) and, once the opener sends it, in the device's record ("NET_CFG": name in
    // 32 bytes, the addresses from byte 96, the DHCP flag at 116).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    using NetworkRecord = std::array<uint8_t, CV_NETWORK_RECORD_LENGTH>;
    // OK goes on to a write of `live`'s network record (it must outlive the dialog), which
    // held `opened` when the window took it. At OK the device is read again
    // (trawlmark::ReadUntilCopiesAgree) and the working copy becomes what it holds then with
    // the person's acts over it, each field whole; a field the person acted on that the
    // device changed too is asked about (No shows the device's value in its control). OK is
    // refused, the edits kept, when the device does not answer, its copies never agree, or
    // the person cancels a question.
    void ReadAgainAtOk(CNetAppliance& live, const NetworkRecord& opened);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnDhcpClicked(bool checked);
    void EnableAddresses(bool enable);
    // What ReadAgainAtOk's OK does once the acts are in the working copy: false keeps the
    // dialog open.
    bool OverWhatTheDeviceHolds();
    // Shows the working copy's value of the field the person chose to leave as the device
    // holds it, as the device's own (no act of the person's).
    void ShowDevicesValue(const uikit::RecordBytes& field);

    CNetAppliance& m_device;
    CNetAppliance* m_live = nullptr;
    NetworkRecord m_opened{};
    QLineEdit* m_name = nullptr;
    QLineEdit* m_mac = nullptr;
    QLabel* m_ipv6Label = nullptr;
    QLineEdit* m_ipv6 = nullptr;
    QCheckBox* m_dhcp = nullptr;
    std::array<IPv4AddressEdit*, trawlmark::kNetAddressCount> m_addresses{};
    QLabel* m_primaryDnsLabel = nullptr;
    QLabel* m_secondaryDnsLabel = nullptr;
};
