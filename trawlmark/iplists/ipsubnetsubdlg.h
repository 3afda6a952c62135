// "Edit Subnet": the routing prefix and the netmask of one subnet entry.
#pragma once

#include "trawlmark/iplists/ipaddresspairsubdlg.h"

inline constexpr AddressPairEntryTexts kSubnetEntryTexts{"Edit Subnet", "Routing Prefix", "Netmask"};

class IPSubnetSubDlg : public AddressPairEntryDlg<kSubnetEntryTexts> {
    Q_OBJECT
public:
    enum : int { IDD = 257 };
    using AddressPairEntryDlg::AddressPairEntryDlg;
};
