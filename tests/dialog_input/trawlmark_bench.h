// What the configuration program's dialog tables share beyond dialog_table.h: the
// verification list a dialog's write queues its check on (a verification that fails fails
// the test), the device menu's commands on the bench's device, and the working copy the
// configuration dialog makes of a live device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/location.h"
#include "sim_bench.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/verification/verification.h"

namespace dialogtable {

// The active verification list while it lives.
class ActiveValidations {
public:
    // `keepBoxes`: the boxes the list shows ("title: text") are kept for Shown(); otherwise
    // each fails the test.
    explicit ActiveValidations(bool keepBoxes = false)
        : m_list([this, keepBoxes](const std::string& text, const std::string& title) {
              if (keepBoxes)
                  m_shown.push_back(title + ": " + text);
              else
                  ADD_FAILURE() << "verification: " << text;
          })
    {
        trawlmark::SetActiveValidationList(&m_list);
    }
    ~ActiveValidations() { trawlmark::SetActiveValidationList(nullptr); }
    ActiveValidations(const ActiveValidations&) = delete;
    ActiveValidations& operator=(const ActiveValidations&) = delete;
    trawlmark::ValidationList& List() { return m_list; }
    const std::vector<std::string>& Shown() const { return m_shown; }

private:
    std::vector<std::string> m_shown;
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
