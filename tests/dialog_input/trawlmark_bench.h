// What the configuration program's dialog tables share beyond dialog_table.h: the
// verification list a dialog's write queues its check on (a verification that fails fails
// the test), the device menu's commands on the bench's device, and the working copy the
// configuration dialog makes of a live device.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "corvalink/location.h"
#include "sim_bench.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/verification/verification.h"

namespace dialogtable {

// The active verification list while it lives.
class ActiveValidations {
public:
    ActiveValidations()
        : m_list([](const std::string& text, const std::string&) { ADD_FAILURE() << "verification: " << text; })
    {
        trawlmark::SetActiveValidationList(&m_list);
    }
    ~ActiveValidations() { trawlmark::SetActiveValidationList(nullptr); }
    ActiveValidations(const ActiveValidations&) = delete;
    ActiveValidations& operator=(const ActiveValidations&) = delete;
    trawlmark::ValidationList& List() { return m_list; }

private:
    trawlmark::ValidationList m_list;
};

// The device menu's commands acting on the bench's device, which holds its key already.
inline trawlmark::DeviceCommands CommandsOn(SimBench& bench, trawlmark::DeviceCommands::PasswordBuffer& password)
{
    trawlmark::DeviceCommands::Host host;
    host.selectedDevice = [&bench] { return bench.Live(); };
    host.authenticate = [] { return true; };
    host.password = &password;
    host.productionMode = [] { return false; };
    return trawlmark::DeviceCommands(host);
}

// A working copy of `live` as the configuration dialog makes it.
inline std::unique_ptr<CNetAppliance> WorkingCopyOf(CNetAppliance& live, bool newer = false)
{
    return CV_AllocateDeviceObject(live.FamilyId, 0, &live, newer ? 1 : 0);
}

}  // namespace dialogtable
