// What the benches of one simulated master-clock object share: the library opened as the
// program opens it, its reply thread, a discovery, and the wait for the device to be ready.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/tzk1000.h"
#include "corvalink/workers.h"
#include "uikit/programstart.h"

namespace bench_network {

// The listed, ready master-clock object whose MAC address text is `macUpper`, or none.
inline std::shared_ptr<CTzk1000NetAppliance> FindReady(const char* macUpper)
{
    std::vector<std::shared_ptr<CNetAppliance>> all;
    CV_SnapshotDeviceList(all, "bench");
    for (const auto& device : all)
        if (device->GetMacAddressText() == macUpper && device->IsReady())
            return std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
    return nullptr;
}

// Opens the library on the fixed ports with its reply thread on `replies`, discovers on
// every adapter and waits up to 10 s for the device. False when the library did not open
// (`replies` then does not run); `device` stays empty when the device was not found.
inline bool StartAndFind(std::thread& replies, const char* macUpper, std::shared_ptr<CTzk1000NetAppliance>& device)
{
    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (CV_Init(true, true) != 0)
        return false;
    uikit::ProgramStart::EnableInterfacesForPolling();
    replies = std::thread([] { Process_CV_Replies(); });
    CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr);
    for (int i = 0; i < 200 && !device; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        device = FindReady(macUpper);
    }
    return true;
}

// Ends what StartAndFind started.
inline void Stop(std::thread& replies)
{
    CV_ExitEvent.Set();
    if (replies.joinable())
        replies.join();
    CV_Cleanup();
}

}  // namespace bench_network
