// One adapter for tests whose sends the senders' copy hook takes (nothing leaves the
// machine): "ethA", 192.0.2.1/24, up and polled, and a device placed on its subnet.
#pragma once

#include <memory>

#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"

namespace testadapter {

// Empties the interface list and puts the adapter in it; the adapter.
inline CNetInterface* UseOneAdapter()
{
    CV_InterfaceList.clear();
    auto intf = std::make_unique<CNetInterface>();
    intf->name = intf->description = "ethA";
    intf->address = 0xC0000201;  // 192.0.2.1/24
    intf->netmask = 0xFFFFFF00;
    intf->hasAddress = true;
    intf->down = false;
    intf->up = true;
    intf->enabled = true;
    CV_InterfaceList.push_back(std::move(intf));
    return CV_InterfaceList.back().get();
}

// The device as last heard at 192.0.2.10 through the adapter.
inline void PlaceOnAdapter(CNetAppliance& device)
{
    device.Interface = CV_InterfaceList.empty() ? nullptr : CV_InterfaceList.back().get();
    device.Transport = TRANSPORT_KIND_SAME_SUBNET;
    device.IpAddress = 0xC000020A;
}

}  // namespace testadapter
