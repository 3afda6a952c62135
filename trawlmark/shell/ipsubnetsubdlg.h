// "Edit Subnet": the routing prefix and the netmask of one subnet entry.
#pragma once

#include "trawlmark/shell/ipaddresspairsubdlg.h"

class IPSubnetSubDlg : public IPAddressPairSubDlg {
    Q_OBJECT
public:
    enum : int { IDD = 257 };
    // Network-order address and mask; both zero opens it empty.
    explicit IPSubnetSubDlg(QWidget* parent, uint32_t address = 0, uint32_t mask = 0)
        : IPAddressPairSubDlg(parent, QStringLiteral("Edit Subnet"), QStringLiteral("Routing Prefix"),
                              QStringLiteral("Netmask"), address, mask)
    {
    }
};
