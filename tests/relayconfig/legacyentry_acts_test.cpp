// "Set Relay Schedule" over an entry holding what its fields cannot show (an "Active" byte
// of 2, bytes after the name's end, a minute of 75, a byte 41 of 9, a form byte of 3), on a
// device the simulator plays, opened by its launcher and driven as a person drives it:
// Apply untouched sends nothing; one field acted on sends the entry with that field's
// bytes and every other byte as the device holds it. The time of day is one field with its
// form: a typed hour goes out with the form the window shows ("24 Hour" for the form byte
// 3), and the minute it cannot change (75) as the device holds it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_table.h"
#include "gui_app.h"
#include "object_records.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/relays/schedulenew.h"

namespace {

using namespace dialogtable;
using D = CScheduleNew;

Bytes OddEntry()
{
    Bytes entry(45, 0);
    entry[0] = 2;  // active, as the device keeps it
    const std::string name = "bell";
    std::copy(name.begin(), name.end(), entry.begin() + 1);
    entry[7] = 0x5A;  // after the name's end
    entry[33] = 14;
    entry[34] = 75;  // a minute no clock has
    entry[36] = 30;  // duration, least significant byte first
    entry[40] = 3;   // neither 12-hour (1) nor 24-hour (0)
    entry[41] = 9;
    return entry;
}

struct Row {
    std::string name;
    std::function<void(uitest::UserDriver&)> input;  // null: Apply untouched
    std::vector<Written> held;                         // what the device then holds anew
};

std::vector<Row> Rows()
{
    return {
        {"Untouched", nullptr, {}},
        {"HourTyped", Typed(D::IDC_HOUR, "7"), {ByteIn("LEGACY_RELAY", 33, 7), ByteIn("LEGACY_RELAY", 40, 0)}},
        {"ActiveClicked", Clicked(D::IDC_ACTIVE), {ByteIn("LEGACY_RELAY", 0, 0)}},
        {"DurationTyped", Typed(D::IDC_DURATION, "45"), {ByteIn("LEGACY_RELAY", 36, 45)}},
        // The up-down control writes its step into the time edit that has the focus: the
        // hour it writes there is the person's.
        {"HourStepped",
         [](uitest::UserDriver& user) {
             user.Click(D::IDC_HOUR);
             user.SpinUp(D::IDC_UPDOWN);
             user.Tab();
         },
         {ByteIn("LEGACY_RELAY", 33, 15), ByteIn("LEGACY_RELAY", 40, 0)}},
    };
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class LegacyEntryActs : public ::testing::TestWithParam<Row> {};

TEST_P(LegacyEntryActs, OnlyTheFieldActedOnReachesTheDevice)
{
    const Row& row = GetParam();
    SimBench bench(SimIdentity(2049), 0, 0, [](devsim::DeviceModel& model) {
        std::string error;
        EXPECT_TRUE(model.SetRecord("LEGACY_RELAY", 0, OddEntry(), &error)) << error;
    });
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench.Live());
    ASSERT_TRUE(live) << "the discovery made no master clock";
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(live->FamilyId, 0, live.get(), 0);
    auto* working = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
    ASSERT_NE(working, nullptr);
    const Records heldBefore = bench.Held();
    bench.ForgetHeard();
    {
        uitest::ModalScript script;
        script.Then(uitest::Driven([&row](uitest::UserDriver& user) {
            if (row.input)
                row.input(user);
            user.Ok();
            EXPECT_FALSE(user.IsOpen()) << "Apply refused what the device holds";
            if (user.IsOpen())
                user.Cancel();
        }));
        clockconfig::LaunchContext context{nullptr, *working, live};
        clockconfig::OpenSubDialog(clockconfig::SubDialog::LegacyRelayEntry, context);
    }
    uitest::Settle(20);
    EXPECT_EQ(bench.WritesHeard(), row.input ? std::vector<int>{23} : std::vector<int>{}) << "what the device heard";
    ExpectWritten(heldBefore, bench.Held(), row.held, "what the device holds");
}

std::string RowName(const ::testing::TestParamInfo<Row>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(OddEntry, LegacyEntryActs, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
