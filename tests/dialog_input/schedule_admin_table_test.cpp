// "Schedule of Events - Admin" on a simulated master clock, opened as the master clock's
// administration dialog opens it (the configuration's working copy and the live device),
// driven by input events only: untouched, closed with OK, Cancel or Escape, the working
// copy and the device stay as they were and nothing is written; the enable box clicked,
// Tab, OK: the working copy's enable bit and the device's change, by request 115; "End Any
// On-Going Event" sends request 116 and changes nothing held.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_table.h"
#include "gui_app.h"
#include "object_records.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark_bench.h"
#include "uikit/dialog.h"

namespace {

using namespace dialogtable;
using Admin = CScheduleEventsAdminDlg;

// An edit; on a device with a password, what the person does in the password prompt that
// the change raises.
struct AdminEdit : Edit {
    std::function<void(uitest::UserDriver&)> prompt;
};

struct AdminEntry {
    std::string name;
    uint32_t family = 0;
    std::vector<AdminEdit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
    // The model's schedule word (its first four bytes, least significant first) and this
    // many events of each type.
    std::array<uint8_t, 4> word{};
    int eventsPerType = 2;
    // The device's password (it asks for one); empty for none.
    std::string password;
    // What an untouched OK changes in the working copy: the box shows the device's state,
    // read on opening, and OK writes it into the copy (which had not read it); nothing is
    // sent.
    std::vector<Written> okTakesDeviceState;
};

std::vector<AdminEntry> AdminEntries()
{
    std::vector<AdminEntry> entries;
    const auto endEvent = [](uitest::UserDriver& user) {
        user.Click(Admin::IDC_END_EVENT);
        user.Tab();
    };
    // The schedule's state, bit 0 of the word.
    const std::vector<Written> on = {ByteIn("EVENT_HEADER", 0, 1)};
    const std::vector<Written> off = {ByteIn("EVENT_HEADER", 0, 0)};
    const std::vector<Written> none;
    for (const uint32_t family : {2049u, 2063u}) {
        const std::string clock = "MasterClock" + std::to_string(family);
        // On: the box shows it and OK puts it in the working copy; unticked, the device is
        // switched off and the copy's bit stays clear.
        entries.push_back({clock + "_ScheduleOn",
                           family,
                           {{"CheckBox_Enable", Clicked(Admin::IDC_ENABLE), none, {115}, off},
                            {"Button_EndEvent", endEvent, on, {116}, none}},
                           {Close::Ok, Close::Cancel, Close::Escape},
                           {1, 0, 0, 0},
                           2,
                           "",
                           on});
        entries.push_back({clock + "_ScheduleOff",
                           family,
                           {{"CheckBox_Enable", Clicked(Admin::IDC_ENABLE), on, {115}, on},
                            {"Button_EndEvent", endEvent, none, {116}, none}},
                           {Close::Ok, Close::Cancel, Close::Escape},
                           {0, 0, 0, 0},
                           2,
                           "",
                           none});
    }
    // A word with bits beyond the enable bit, which the working copy does not hold: the
    // untouched OK still sends nothing.
    entries.push_back({"MasterClock2049_WordWithOtherBits",
                       2049,
                       {{"CheckBox_Enable", Clicked(Admin::IDC_ENABLE), none, {115}, off}},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       {1, 0, 0x01, 0},
                       2,
                       "",
                       on});
    // A word whose every byte holds values the box cannot show beyond its one bit (bit 0
    // set): the untouched OK takes only the state and sends nothing.
    entries.push_back({"MasterClock2049_WordOdd",
                       2049,
                       {{"CheckBox_Enable", Clicked(Admin::IDC_ENABLE), none, {115}, {Flipped("EVENT_HEADER", 0, 0x01)}}},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       {0xFF, 0xFE, 0x02, 0x5A},
                       2,
                       "",
                       on});
    // A device with a password: the change asks for it; the prompt cancelled, nothing is
    // sent and the working copy keeps the new state.
    const auto typedPassword = [](uitest::UserDriver& prompt) {
        prompt.TypeInto(CGetPassword::IDC_PASSWORD, QStringLiteral("yard"));
        prompt.Tab();
        prompt.Ok();
    };
    const auto cancelled = [](uitest::UserDriver& prompt) { prompt.Escape(); };
    entries.push_back({"MasterClock2049_WithPassword",
                       2049,
                       {{{"CheckBox_Enable", Clicked(Admin::IDC_ENABLE), none, {115}, off}, typedPassword},
                        {{"CheckBox_EnablePromptCancelled", Clicked(Admin::IDC_ENABLE), none, {}, none}, cancelled},
                        {{"Button_EndEvent", endEvent, on, {116}, none}, typedPassword}},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       {1, 0, 0, 0},
                       2,
                       "yard",
                       on});
    return entries;
}

const std::vector<AdminEntry>& Entries()
{
    static const std::vector<AdminEntry> entries = AdminEntries();
    return entries;
}

class ScheduleAdminTable : public ::testing::TestWithParam<TableRun<AdminEntry>> {
protected:
    ActiveValidations validations_;
};

TEST_P(ScheduleAdminTable, OpenedByTheAdministrationDialog)
{
    const TableRun<AdminEntry>& run = GetParam();
    const AdminEntry& entry = *run.entry;
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    SimBench bench(SimIdentity(entry.family), 0, entry.eventsPerType, [&](devsim::DeviceModel& model) {
        std::string error;
        EXPECT_TRUE(model.SetRecord("EVENT_HEADER", 0, Bytes(entry.word.begin(), entry.word.end()), &error)) << error;
        if (!entry.password.empty()) {
            model.SetPassword(entry.password);
            model.id.deviceFlags |= 1u;  // the device announces that it asks for a password
        }
    });
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench.Live());
    ASSERT_TRUE(live) << "the discovery made no master clock";
    std::unique_ptr<CNetAppliance> copy = WorkingCopyOf(*live);
    auto* working = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
    ASSERT_NE(working, nullptr);
    const Records heldBefore = bench.Held();
    const Records workingBefore = ObjectRecords(*working);
    bench.ForgetHeard();
    {
        uitest::ModalScript script;
        script.Then(DriveRun(run));
        const AdminEdit* prompted = run.untouched ? nullptr : &entry.edits[run.edit];
        const bool prompts = prompted && prompted->prompt && !entry.password.empty();
        if (prompts)
            script.Then(uitest::Driven(prompted->prompt));
        Admin dialog(nullptr, *working, live);
        uikit::RunModal(dialog);
        EXPECT_EQ(script.DialogsRun(), prompts ? 2 : 1);
        EXPECT_TRUE(dialog.StatusRead()) << "the device answered the status request";
    }
    uitest::Settle(20);
    const Edit* edit = run.untouched ? nullptr : &entry.edits[run.edit];
    const std::vector<Written> expected =
        run.untouched ? (run.close == Close::Ok ? entry.okTakesDeviceState : std::vector<Written>{}) : edit->changes;
    ExpectWritten(workingBefore, ObjectRecords(*working), expected, "the working copy");
    EXPECT_EQ(bench.WritesHeard(), edit ? edit->writes : std::vector<int>{}) << "what the device heard";
    ExpectWritten(heldBefore, bench.Held(), edit ? edit->held : std::vector<Written>{}, "what the device holds");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ScheduleAdminTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<AdminEntry>);

}  // namespace
