// The dialogs the master clock's configuration dialog opens for displays, schedules,
// relays and assignments, each on the simulated device families it depends on, opened by
// their launcher on a working copy as the configuration dialog opens them and driven by
// input events only: untouched, closed with OK, Cancel or Escape, the working copy stays
// byte for byte as it was and nothing is written; one edit per kind of field, Tab, OK, and
// the working copy holds exactly the values the edit names, nothing else changed.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>

#include "dialog_table.h"
#include "gui_app.h"
#include "random_acts.h"
#include "object_records.h"
#include "trawlmark_bench.h"
#include "underneath_checks.h"
#include "corvalink/location.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/analogdisplaydlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/relays/schedulenew.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/schedules/eventscheduledlg.h"

namespace {

using namespace dialogtable;
using clockconfig::SubDialog;

struct LauncherEntry {
    std::string name;
    uint32_t family = 0;
    bool newer = false;
    SubDialog dialog{};
    std::vector<Edit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
    int relays = 0;
    int eventsPerType = 0;
    // Sets the model's records before the discovery.
    std::function<void(devsim::DeviceModel&)> prepare;
    // Closes of the dialogs that OK opens in turn (a password prompt), in order.
    std::vector<Close> afterOk;
    // A fault the table found that is not mended yet: its runs are skipped with this.
    std::string openFault;
    // Records the dialog reads from the device on opening into the working copy (they
    // take the device's bytes, which the discovery had not brought).
    std::vector<std::string> readOnOpening;
    // On odd records, the bytes the odd fill must not take for the dialog to open and take OK.
    std::vector<RecordPatch> oddPatches = {};
    // Records an accepted OK with acts puts whole into the working copy, as the device holds
    // them with the person's acts (the discovery had not read them): what the acts changed
    // is judged against the device's bytes.
    std::vector<std::string> takenOnOk = {};
    // The button that writes the device where the dialog's OK does not (0: its OK).
    int writesWith = 0;
};

std::vector<LauncherEntry> LauncherEntries()
{
    std::vector<LauncherEntry> entries;
    const std::vector<Close> all = {Close::Ok, Close::Cancel, Close::Escape};
    using Digital = CTzkDisplayPropertiesDlg;
    using Network = CTzkJYUDisplayPropertiesDlg;
    using Analog = CAnalogDisplayPropertiesDlg;
    // The digital display: a slider, a radio of a group, a check box. Its brightness
    // level is bits 0-3 of CFG_0 69: the held 0 shows at the slider's lowest, 1, and one step
    // up writes 2.
    const std::vector<Edit> digitalEdits = {
        {"Slider_Brightness", Arrowed(Digital::IDC_BRIGHTNESS, Qt::Key_Right), {BitsSet("CFG_0", 69, 0x0F, 2)}},
        // The time radio also makes the display show the time (its format code).
        {"Radio_Time24", Clicked(Digital::IDC_TIME_24), {ByteIn("CFG_0", 71, 1), ByteIn("CFG_0", 72, 2)}},
        {"CheckBox_Dashes", Clicked(Digital::IDC_DASHES), {FlagFlipped("CFG_0", 82)}},
    };
    for (auto [name, family, newer, dialog, edits] :
         {std::tuple{"DisplayProperties_MasterClock2049", 2049u, false, SubDialog::DisplayProperties, digitalEdits},
          std::tuple{"DisplayProperties_MasterClock64", 64u, false, SubDialog::DisplayProperties, std::vector<Edit>{}},
          std::tuple{"DisplayProperties_NewerPlatform2072", 2072u, true, SubDialog::DisplayProperties,
                     std::vector<Edit>{}},
          std::tuple{"NetworkDisplayProperties_MasterClock2048", 2048u, false, SubDialog::NetworkDisplayProperties,
                     std::vector<Edit>{
                         // One step up from the held level 1.
                         {"Slider_Brightness", Arrowed(Network::IDC_BRIGHTNESS, Qt::Key_Right),
                          {BitsSet("CFG_0", 69, 0x0F, 2)}},
                         {"Radio_BlankDisplay", Clicked(Network::IDC_BLANK), {ByteIn("CFG_0", 88, 0xFF)}},
                     }},
          std::tuple{"AnalogDisplayProperties_MasterClock2054", 2054u, false, SubDialog::AnalogDisplayProperties,
                     std::vector<Edit>{
                         // The held 84, beyond the slider's 15, shows at its end: one step
                         // down writes 14.
                         {"Slider_Level", Arrowed(Analog::IDC_LEVEL, Qt::Key_Left), {ByteIn("CFG_0", 69, 14)}},
                         {"Radio_ThirdDwell", Clicked(Analog::IDC_THIRD), {ByteIn("CFG_0", 70, 3)}},
                     }}})
        entries.push_back({name, family, newer, dialog, edits, all});
    entries.push_back({"Dy5Assign_MasterClock2051", 2051, false, SubDialog::Dy5Assign, {}, all});
    // A generator of its own source that repeats another (device 1): its source at its own
    // offsets, and the slave list of its UPH master record.
    entries.push_back({"Dy5Assign_Generator2067", 2067, false, SubDialog::Dy5Assign, {}, all});
    entries.push_back({"Kq500Assign_MasterClock2049", 2049, false, SubDialog::Kq500Assign, {}, all});
    // The device's entry holds an hour the fields cannot show (25 in 24-hour form): OK
    // untouched keeps it; a typed hour is taken and sent at once.
    const auto relayEntry = [](uint8_t hour) {
        Bytes entry(45, 0);
        const char name[] = "bell";
        std::copy(name, name + 4, entry.begin() + 1);
        entry[33] = hour;
        entry[34] = 5;   // minute
        entry[36] = 30;  // duration, least significant byte first
        return entry;
    };
    const auto hour25 = [relayEntry](devsim::DeviceModel& model) {
        std::string error;
        EXPECT_TRUE(model.SetRecord("LEGACY_RELAY", 0, relayEntry(25), &error)) << error;
    };
    entries.push_back({"LegacyRelayEntry_MasterClock2049", 2049, false, SubDialog::LegacyRelayEntry,
                       // The working copy held no entry (the discovery does not read it): it
                       // takes the whole entry, the device only the hour.
                       {{"LineEdit_Hour", Typed(CScheduleNew::IDC_HOUR, "7"),
                         {Put("LEGACY_RELAY", 0, relayEntry(7))},
                         {23},
                         {ByteIn("LEGACY_RELAY", 33, 7)}}},
                       all, 0, 0, hour25, {}, {}, {}, {}, {"LEGACY_RELAY"}});
    // A row chosen with the keyboard and deleted: the other event goes back to the device.
    entries.push_back({"EventSchedule_MasterClock2049", 2049, false, SubDialog::EventSchedule,
                       {{"ListSelection_Delete",
                         [](uitest::UserDriver& user) {
                             user.ChooseRow(TzkSchedBrightness::IDC_LIST, 1);
                             user.Click(TzkSchedBrightness::IDC_DELETE);
                         },
                         {Sized("EVENT_3_0", ScheduleEventRecord::kSize)},
                         {112, 113},
                         // The header's counts of all events and of relay events, one less.
                         {LittleEndianIn("EVENT_HEADER", 6, 2, 5), LittleEndianIn("EVENT_HEADER", 12, 2, 1),
                          Sized("EVENT_3_1", kGone)}},
                        // The editor opened on a device's event and closed with OK untouched:
                        // the event, whatever its fields cannot show, stays as it was.
                        {"ListSelection_EditorUntouched",
                         [](uitest::UserDriver& user) {
                             uitest::ModalScript editor;
                             editor.Then(uitest::Driven([](uitest::UserDriver& child) { child.Ok(); }));
                             user.ChooseRow(TzkSchedBrightness::IDC_LIST, 1);
                             user.Click(TzkSchedBrightness::IDC_EDIT);
                             EXPECT_EQ(editor.DialogsRun(), 1);
                         },
                         {}}},
                       all, 0, 2, nullptr, {}, {}, {}, {},
                       // An OK with a change puts the whole schedule into the working copy.
                       {"EVENT_3_0", "EVENT_3_1"}});
    // A relay event at a time of day on "A Day Of Week" whose weekday (start byte 11) is 9,
    // a code no entry of the weekday list names.
    constexpr size_t kWeekdayAt = ScheduleEventRecord::kOccursAt + 11;
    const auto unknownWeekday = [](devsim::DeviceModel& model) {
        Bytes e(ScheduleEventRecord::kSize, 0);
        e[ScheduleEventRecord::kStatus] = 0x03;  // enabled, at a time of day
        e[ScheduleEventRecord::kOccurrenceUnit] = 4;  // once a day
        e[ScheduleEventRecord::kDateRule] = 2;  // a day of week
        e[ScheduleEventRecord::kOccursAt] = 6;  // 06:30:00
        e[ScheduleEventRecord::kOccursAt + 1] = 30;
        e[kWeekdayAt] = 9;
        const std::string note = "bell";
        std::copy(note.begin(), note.end(), e.begin() + ScheduleEventRecord::kNote);
        model.AddEvent(3, e);
    };
    entries.push_back({"EventScheduleUnknownWeekday_MasterClock2049", 2049, false, SubDialog::EventSchedule,
                       {{"Combo_SundayOverUnknownWeekday",
                         [](uitest::UserDriver& user) {
                             uitest::ModalScript editor;
                             editor.Then(uitest::Driven([](uitest::UserDriver& child) {
                                 auto* weekday = child.Control<QComboBox>(TzkSchedBrightnessSub::IDC_WEEKDAY);
                                 EXPECT_EQ(weekday->currentIndex(), -1) << "the list names the held weekday";
                                 child.ChooseComboRow(weekday, 0);
                                 EXPECT_EQ(weekday->currentText().toStdString(), "Sunday");
                                 child.Tab();
                                 child.Ok();
                             }));
                             user.ClickRow(TzkSchedBrightness::IDC_LIST, 0);
                             user.Click(TzkSchedBrightness::IDC_EDIT);
                             EXPECT_EQ(editor.DialogsRun(), 1);
                         },
                         // Sunday is weekday 0; the working copy, which held no events, takes
                         // the edited event as the device does.
                         {Sized("EVENT_3_0", ScheduleEventRecord::kSize), ByteIn("EVENT_3_0", kWeekdayAt, 0)},
                         {112, 113},
                         {ByteIn("EVENT_3_0", kWeekdayAt, 0)}}},
                       all, 0, 0, unknownWeekday, {}, {}, {}, {}, {"EVENT_3_0"}});
    entries.push_back({"IxaRelaySchedule_RelayController2069", 2069, false, SubDialog::IxaRelaySchedule, {},
                       {Close::Ok, Close::Escape}, 4});
    entries.push_back({"IxaConfiguration_RelayController2069", 2069, false, SubDialog::IxaConfiguration, {},
                       {Close::Cancel, Close::Escape}, 4, 0, nullptr, {}, {}, {"RELAY_CONFIG"}, {}, {},
                       CIXAConfiguration::IDC_SAVE});
    return entries;
}

const std::vector<LauncherEntry>& Entries()
{
    static const std::vector<LauncherEntry> entries = LauncherEntries();
    return entries;
}

// The model's record of that name.
Bytes Held(SimBench& bench, const std::string& name)
{
    const Bytes* b = bench.Model().Record(name);
    return b ? *b : Bytes{};
}

class LauncherTable : public ::testing::TestWithParam<TableRun<LauncherEntry>> {
protected:
    static void SetUpTestSuite() { clockconfig::InstallConfigurationDialogs(); }
};

TEST_P(LauncherTable, OpenedByItsLauncher)
{
    const TableRun<LauncherEntry>& run = GetParam();
    const LauncherEntry& entry = *run.entry;
    SCOPED_TRACE(Replay(run.odd));
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    if (!entry.openFault.empty() && (run.close == Close::Ok || !run.untouched))
        GTEST_SKIP() << "open fault: " << entry.openFault;
    ASSERT_TRUE(clockconfig::IsWired(entry.dialog));
    SimBench bench(SimIdentity(entry.family, entry.newer), entry.relays, entry.eventsPerType,
                   [&](devsim::DeviceModel& model) { PrepareRecords(run, model, entry.prepare); });
    AfterDiscovery(run, bench);
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench.Live());
    ASSERT_TRUE(live) << "the discovery made no master clock";
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(live->FamilyId, 0, live.get(), entry.newer ? 1 : 0);
    auto* working = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
    ASSERT_NE(working, nullptr);
    const Records heldBefore = bench.Held();
    const Records workingBefore = ObjectRecords(*working);
    bench.ForgetHeard();
    {
        uitest::ModalScript script;
        script.Then(DriveRun(run));
        if (run.close == Close::Ok)
            for (Close nested : entry.afterOk)
                script.Then(uitest::Driven([nested](uitest::UserDriver& user) { CloseWith(user, nested); }));
        clockconfig::LaunchContext context{nullptr, *working, live};
        clockconfig::OpenSubDialog(entry.dialog, context);
        EXPECT_EQ(script.DialogsRun(), 1 + (run.close == Close::Ok ? entry.afterOk.size() : 0));
    }
    uitest::Settle(20);
    Records workingAfter = ObjectRecords(*working);
    for (const std::string& name : entry.readOnOpening) {
        EXPECT_EQ(workingAfter[name], Held(bench, name)) << name << " is the device's";
        workingAfter[name] = workingBefore.at(name);
    }
    ExpectWritten(workingBefore, workingAfter, ExpectedChanges(run), "the working copy");
    const Edit* edit = run.untouched ? nullptr : &entry.edits[run.edit];
    EXPECT_EQ(bench.WritesHeard(), edit ? edit->writes : std::vector<int>{}) << "what the device heard";
    ExpectWritten(heldBefore, bench.Held(), edit ? edit->held : std::vector<Written>{}, "what the device holds");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LauncherTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<LauncherEntry>);

class LauncherActs : public LauncherTable {};

// Seeded random acts (1 to 20), then Cancel or Escape: the working copy and the device stay
// as they were and nothing is written. Or then OK: every byte that changed, in the working
// copy and on the device, belongs to a control acted on (each window's declared map); where
// OK refuses, Cancel changes nothing.
TEST_P(LauncherActs, ThenCloses)
{
    QV_SKIP_KNOWN_FAULT();
    const TableRun<LauncherEntry>& run = GetParam();
    const LauncherEntry& entry = *run.entry;
    SCOPED_TRACE(Replay(run.odd));
    const bool ok = run.close == Close::Ok;
    const auto offered = [&entry](Close c) {
        return std::find(entry.closes.begin(), entry.closes.end(), c) != entry.closes.end();
    };
    if (ok && (!offered(Close::Ok) || !entry.openFault.empty()))
        GTEST_SKIP() << "the dialog's OK is not run here";
    SimBench bench(SimIdentity(entry.family, entry.newer), entry.relays, entry.eventsPerType,
                   [&](devsim::DeviceModel& model) { PrepareRecords(run, model, entry.prepare); });
    AfterDiscovery(run, bench);
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench.Live());
    ASSERT_TRUE(live) << "the discovery made no master clock";
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(live->FamilyId, 0, live.get(), entry.newer ? 1 : 0);
    auto* working = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
    ASSERT_NE(working, nullptr);
    const Records heldBefore = bench.Held();
    Records workingBefore = ObjectRecords(*working);
    const Records liveBefore = ObjectRecords(*live);
    bench.ForgetHeard();
    rooted::Boxes boxes({}, true);
    RandomActs acts(ActsSeed(run.actsSeed, run.name));
    std::optional<std::vector<uikit::RecordBytes>> allowed;
    bool accepted = false;
    Records workingOpened;
    {
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            workingOpened = ObjectRecords(*working);
            acts.Play(user, acts.Count());
            ASSERT_TRUE(user.IsOpen()) << "an act closed the dialog";
            if (ok) {
                allowed = acts.AllowedBytes(user);
                acts.Note("OK");
                user.Ok();
                accepted = !user.IsOpen();
                if (!accepted)
                    acts.Note("OK refused: Cancel");
            }
            if (user.IsOpen()) {
                const bool escape = !RandomActs::HasCancel(user.Window()) || acts.ChooseEscape();
                acts.Note(escape ? "Escape" : "Cancel");
                escape ? user.Escape() : user.Cancel();
            }
        }));
        if (ok)
            for (Close nested : entry.afterOk)
                script.Then(uitest::Driven([nested, &accepted](uitest::UserDriver& user) {
                    ASSERT_TRUE(accepted);
                    CloseWith(user, nested);
                }));
        clockconfig::LaunchContext context{nullptr, *working, live};
        clockconfig::OpenSubDialog(entry.dialog, context);
    }
    uitest::Settle(20);
    if (run.readyOnly)
        CountFromOpening(workingBefore, workingOpened, liveBefore);
    Records workingAfter = ObjectRecords(*working);
    for (const std::string& name : entry.readOnOpening)
        workingAfter[name] = workingBefore.at(name);
    Records workingBaseline = workingBefore;
    for (const std::string& name : entry.takenOnOk) {
        const auto after = workingAfter.find(name);
        const auto before = workingBefore.find(name);
        const auto held = heldBefore.find(name);
        const bool taken = after != workingAfter.end() && (before == workingBefore.end() || after->second != before->second);
        if (accepted && taken && held != heldBefore.end())
            workingBaseline[name] = held->second;
    }
    if (!accepted) {
        ExpectWritten(workingBefore, workingAfter, {}, "the working copy");
        EXPECT_EQ(bench.WritesHeard(), std::vector<int>{}) << "what the device heard";
        ExpectWritten(heldBefore, bench.Held(), {}, "what the device holds");
    } else if (allowed) {
        const std::vector<Change> stray = Stray(Diff(workingBaseline, workingAfter), *allowed);
        EXPECT_TRUE(stray.empty()) << "bytes of the working copy no control acted on stands for changed:"
                                   << Describe(stray);
        const std::vector<Change> held = Stray(Diff(heldBefore, bench.Held()), *allowed);
        EXPECT_TRUE(held.empty()) << "bytes on the device no control acted on stands for changed:" << Describe(held);
    }
    PrintActsOnFailure(acts, run.actsSeed);
    if (accepted && !allowed)
        GTEST_SKIP() << "a window acted on declares no map of the bytes its controls write";
}

// Runs that fail on the fixed seed for reasons mended elsewhere or not yet understood, left
// out (DISABLED_) until then.
const std::map<std::string, std::string> kKnownActFaults = {
};

INSTANTIATE_TEST_SUITE_P(Dialogs, LauncherActs, ::testing::ValuesIn(ActRunsOf(Entries(), kKnownActFaults)),
                         RunName<LauncherEntry>);

// ---- a device that changes underneath ----

// The launchers that open an entry's dialog from the master clock's configuration dialog,
// as the person reaches it: the root dialog's button, and for the QV-IXA settings the
// button of "Input Control".
std::vector<int> RootPath(SubDialog dialog)
{
    switch (dialog) {
    case SubDialog::DisplayProperties:
    case SubDialog::NetworkDisplayProperties:
    case SubDialog::AnalogDisplayProperties: return {CTzk1000Dlg::IDC_DISPLAY_PROPERTIES};
    case SubDialog::Dy5Assign:
    case SubDialog::Kq500Assign: return {CTzk1000Dlg::IDC_ASSIGNMENTS};
    case SubDialog::IxaConfiguration:
        return {CTzk1000Dlg::IDC_INPUT_CONTROL, CTzk1000InputControlDlg::IDC_IXA_SETTINGS};
    default: return {CTzk1000Dlg::IDC_RELAY_SCHEDULE};
    }
}

// The dialogs that run over a device that changes underneath (UnderneathRunsOf), by name:
// every one but on the newer platform, for the reason UnderneathCases gives.
std::string UnderneathDialogOf(const LauncherEntry& e)
{
    return e.newer ? std::string() : e.name.substr(0, e.name.find('_'));
}
// The device of an entry's run through the root dialog: the entry's, with what makes the
// root dialog offer the entry's dialog: an announcement flag for the relay schedule's
// launcher (a device that announces none offers none), and the event schedules kept or not
// (CFG_1 byte 192) for the two the launcher chooses between; "Zizar Udevuvu Assignments" of
// this kind, which family 2049 does not offer, on family 2053.
rooted::Family UnderneathDevice(const LauncherEntry& entry)
{
    const bool kq500 = entry.dialog == SubDialog::Kq500Assign;
    rooted::Family device{entry.name, SimIdentity(kq500 ? 2053 : entry.family, entry.newer)};
    device.relays = entry.relays;
    device.eventsPerType = entry.eventsPerType;
    device.prepare = entry.prepare;
    constexpr size_t kEventSchedulesAt = 192;
    switch (entry.dialog) {
    case SubDialog::EventSchedule:
    case SubDialog::LegacyRelayEntry:
        device.patches.push_back({"CFG_1", kEventSchedulesAt, {entry.dialog == SubDialog::EventSchedule ? uint8_t{1} : uint8_t{0}}});
        [[fallthrough]];
    case SubDialog::IxaRelaySchedule: device.id.announceFlags |= 0x02; break;
    default: break;
    }
    return device;
}

class LauncherUnderneath : public LauncherTable {};

// Each dialog reached from the root dialog by its launcher, seeded random acts and OK while
// the device changes a field as the dialog opens and one to three more before Apply (one in
// two of the dialog's own or the acted fields, sent or never heard of; changes and second,
// different copies on the reads before the write), then the root dialog's Apply where it
// comes on. Whatever wrote (the dialog's OK, for the schedules and the QV-IXA settings, or
// Apply), every record of the device then holds, for each field acted on, the device's
// value or the person's whole, a field both changed was asked about (the real box, clicked)
// and holds the answer, and every other byte is the device's; a device whose copies never
// agreed is named and nothing is written; a write pressed never ends in silence. Replay with
// QV_SWEEP_SEED.
TEST_P(LauncherUnderneath, ThenApplyWritesEachFieldWholeFromOneSide)
{
    const TableRun<LauncherEntry>& run = GetParam();
    const LauncherEntry& entry = *run.entry;
    const rooted::Family family = UnderneathDevice(entry);
    rooted::DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    ActiveValidations validations;
    SimBench& sim = table.Sim();
    const uint64_t seed = run.actsSeed;
    RandomActs acts(ActsSeed(seed, run.name));
    SeededValues draws(ActsSeed(seed, run.name + " device"));
    BothChangedAnswers answers(draws.Below(2) == 0);
    UnderneathOutcome outcome;
    outcome.was = table.HeldBefore();
    outcome.deviceName = family.id.name;
    bool taken = false, offered = false, applied = false, wroteAtOk = false;
    std::string changes;
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            offered = rooted::Through(script, user, RootPath(entry.dialog), 0, [&](uitest::UserDriver& dialog) {
                // A window without Cancel: what its OK (or its own writes) took stays.
                const bool panel = !RandomActs::HasCancel(dialog.Window());
                sim.StartUnderneath(ActsSeed(seed, run.name + " model"), DeclaredFieldsOf(dialog.Window()));
                ChangeNoted(sim, changes);
                sim.WaitIdle();
                acts.Play(dialog, acts.Count());
                ASSERT_TRUE(dialog.IsOpen()) << "an act closed the dialog";
                outcome.acted = acts.AllowedBytes(dialog);
                if (!entry.writesWith) {
                    taken = OkAfterActs(acts, dialog) || panel;
                    return;
                }
                // Its own button writes; then the dialog is left.
                acts.Note("the button that writes");
                dialog.Click(entry.writesWith);
                sim.WaitIdle();
                taken = true;
                if (dialog.IsOpen()) {
                    acts.Note("Cancel");
                    dialog.Cancel();
                }
            });
        }
        sim.WaitIdle();
        wroteAtOk = WroteAny(sim);
        if (outcome.acted)
            sim.PreferUnderneath(AsFields(*outcome.acted));
        for (size_t n = 1 + draws.Below(3); n > 0; --n)
            ChangeNoted(sim, changes);
        sim.WaitIdle();
        outcome.mine = ObjectRecords(table.Working());
        const uikit::ModalHook previous = uikit::SetModalHook([](QDialog& window) {
            ADD_FAILURE() << "Apply opened " << window.metaObject()->className();
            return static_cast<int>(uikit::IDCANCEL);
        });
        applied = rooted::ApplyWhenLit(root, user, sim);
        uikit::SetModalHook(previous);
        if (applied)
            acts.Note("Apply");
    });
    ASSERT_TRUE(offered) << "the root dialog does not offer the dialog";
    sim.WaitIdle();
    outcome.pressed = taken && (applied || wroteAtOk);
    // The assignment dialogs read the device's section 0 for their write and write it over,
    // never through the configuration dialog's working copy.
    outcome.wroteItsOwnCopy = entry.dialog == SubDialog::Kq500Assign || entry.dialog == SubDialog::Dy5Assign;
    JudgeUnderneath(outcome, sim, changes, answers, acts, seed);
    if (outcome.pressed && !outcome.acted)
        GTEST_SKIP() << "a window acted on declares no map of the bytes its controls write";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LauncherUnderneath,
                         ::testing::ValuesIn(UnderneathRunsOf<LauncherEntry>(Entries(), UnderneathDialogOf)),
                         RunName<LauncherEntry>);

}  // namespace
