// The calibration monitor's "Assign Devices to Test", opened from the monitor's Assign button
// as the operator opens it, on an eligible master clock the simulator plays in this process.
// As it opens it asks each eligible device for its status; nothing else reaches a device.
// Untouched and closed with OK, Cancel or Escape, the monitor's assignment stays as it was
// (an assigned device stays assigned); a row clicked or the selections cleared, Tab, OK,
// and exactly that assignment changes.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/production/monitorcal.h"

namespace {

using namespace dialogtable;
using Assign = CMonitorCalAssign;
using Monitor = CMonitorCal;

// The status request a device answers with its status record.
constexpr int kStatusRequest = 5;

struct AssignRun {
    std::string name;
    bool assignedBefore = false;
    // What the operator does before the close (nothing: untouched).
    std::function<void(uitest::UserDriver&)> input;
    Close close = Close::Ok;
    bool assignedAfter = false;
    friend std::ostream& operator<<(std::ostream& os, const AssignRun& r) { return os << r.name; }
};

std::function<void(uitest::UserDriver&)> ClickedRow(int row)
{
    return [row](uitest::UserDriver& dialog) {
        dialog.ClickRow(Assign::IDC_LIST, row);
        dialog.Tab();
    };
}

const std::vector<AssignRun> kRuns = {
    {"UntouchedOk", false, nullptr, Close::Ok, false},
    {"UntouchedCancel", false, nullptr, Close::Cancel, false},
    {"UntouchedEscape", false, nullptr, Close::Escape, false},
    // The device assigned earlier shows selected and stays assigned.
    {"AssignedUntouchedOk", true, nullptr, Close::Ok, true},
    {"AssignedUntouchedCancel", true, nullptr, Close::Cancel, true},
    {"AssignedUntouchedEscape", true, nullptr, Close::Escape, true},
    {"AssignedTabbedThroughOk", true,
     [](uitest::UserDriver& dialog) {
         const int stops = static_cast<int>(dialog.Window().findChildren<QWidget*>().size());
         dialog.Tab(2 * stops);
     },
     Close::Ok, true},
    {"ListSelection_RowClickedOk", false, ClickedRow(0), Close::Ok, true},
    {"ListSelection_RowClickedCancel", false, ClickedRow(0), Close::Cancel, false},
    {"ListSelection_AssignedRowClickedOk", true, ClickedRow(0), Close::Ok, false},
    {"Button_ClearSelectionsOk", true,
     [](uitest::UserDriver& dialog) {
         dialog.Click(Assign::IDC_CLEAR);
         dialog.Tab();
     },
     Close::Ok, false},
};

std::string AssignRunName(const ::testing::TestParamInfo<AssignRun>& param)
{
    return testcases::TestName(param.param.name);
}

class AssignDevicesTable : public ::testing::TestWithParam<AssignRun> {};

TEST_P(AssignDevicesTable, KeepsOrChangesOnlyTheAssignment)
{
    const AssignRun& run = GetParam();
    SimBench sim(rooted::FamilyNamed("Master2063").id, 0, 0, nullptr, "", Delivery::ReplyThread);
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(sim.Live());
    ASSERT_TRUE(live) << "the device never became a master clock object";
    rooted::Boxes boxes({});
    Monitor monitor;
    uitest::UserDriver user(monitor);
    if (run.assignedBefore) {
        uitest::ModalScript script;
        script.Then(uitest::Driven([](uitest::UserDriver& dialog) {
            ClickedRow(0)(dialog);
            dialog.Ok();
        }));
        user.Click(Monitor::IDC_ASSIGN);
        ASSERT_EQ(monitor.AssignedDevices().size(), 1u) << "the earlier assignment did not take";
    }
    sim.WaitIdle();
    sim.ForgetHeard();
    {
        uitest::ModalScript script;
        script.Then(uitest::Driven([&run, &live](uitest::UserDriver& dialog) {
            auto* list = dialog.Control<CSortMFCListCtrl>(Assign::IDC_LIST);
            ASSERT_EQ(list->GetItemCount(), 1) << "the eligible device is not listed";
            EXPECT_EQ(list->GetItemText(0, 0).toStdString(), live->DeviceName);
            EXPECT_EQ(list->GetSelectedRows().size(), run.assignedBefore ? 1u : 0u);
            if (run.input)
                run.input(dialog);
            CloseWith(dialog, run.close);
        }));
        user.Click(Monitor::IDC_ASSIGN);
        EXPECT_EQ(script.DialogsRun(), 1);
    }
    const auto& assigned = monitor.AssignedDevices();
    if (run.assignedAfter) {
        ASSERT_EQ(assigned.size(), 1u);
        EXPECT_EQ(assigned[0], live);
    } else {
        EXPECT_TRUE(assigned.empty());
    }
    EXPECT_EQ(monitor.List()->GetItemCount(), run.assignedAfter ? 1 : 0);
    sim.WaitIdle();
    const std::vector<int> heard = sim.HeardCommands();
    EXPECT_FALSE(heard.empty()) << "the dialog asked the device for no status";
    for (int code : heard)
        EXPECT_EQ(code, kStatusRequest) << "the device heard more than status requests";
    user.Click(Monitor::IDC_EXIT);
}

INSTANTIATE_TEST_SUITE_P(CalibrationMonitor, AssignDevicesTable, ::testing::ValuesIn(kRuns), AssignRunName);

}  // namespace
