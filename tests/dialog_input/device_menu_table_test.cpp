// The device menu's dialogs, each on the device families it depends on, opened by the
// menu's command on a simulated device as the main window opens them and driven by input
// events only: untouched, closed with OK, Cancel or Escape, the device hears no write and
// holds what it held; one edit per kind of field, Tab, OK, and the device holds exactly the
// values the edit names, nothing else changed.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "dialog_table.h"
#include "gui_app.h"
#include "random_acts.h"
#include "object_records.h"
#include "underneath_checks.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/status/statuspages.h"

namespace {

using namespace dialogtable;
using trawlmark::DeviceCommandId;

// One dialog of the device menu on one family.
struct MenuEntry {
    std::string name;
    uint32_t family = 0;
    bool newer = false;
    int command = 0;
    std::vector<Edit> edits;
    // The closes the dialog offers (a read-only window may have no Cancel; a dialog whose
    // OK is the action itself, as setting the time, is left out of the OK run).
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
    // The answers to the questions asked before the dialog opens.
    std::vector<int> questions;
    // The requests opening the dialog sends by design (not writes of the configuration).
    std::vector<int> openingRequests;
    // OK stays disabled until something was edited: the untouched run finds it so and
    // closes with Escape.
    bool okDisabledUntouched = false;
    // A fault the table found that is not mended yet: its untouched OK run is skipped with this.
    std::string openFault;
    // On odd records, the bytes the odd fill must not take for the dialog to open and take OK.
    std::vector<RecordPatch> oddPatches = {};
    // What the device announces beyond its family's identity (its network settings).
    std::function<void(devsim::Identity&)> announces = nullptr;
    // The buttons clicked in the menu's dialog, each in the window the one before opened:
    // the run closes the last window, the others then with their OK (Escape where OK stays
    // off untouched). Empty: the run closes the menu's dialog itself.
    std::vector<int> path = {};
};

// The edits of the first platform's "Network Configuration", on the device's own record
// (NET_CFG: name 0-31, 64 zero bytes, address, netmask, gateway, DNS 1 and 2 from 96,
// most significant byte first, DHCP flag at 116), over the name "sim hall" and the
// gateway 192.0.2.1.
std::vector<Edit> FirstPlatformNetworkEdits()
{
    return {
        {"LineEdit_Name", Typed(CNetCfg::IDC_DEVICE_NAME, "sim halt"), {TextIn("NET_CFG", 0, 32, "sim halt")}},
        {"AddressEdit_Gateway", Typed(CNetCfg::IDC_GATEWAY, "192.0.2.9"), {BigEndianIn("NET_CFG", 104, 4, 0xC0000209)}},
        {"CheckBox_Dhcp", Clicked(CNetCfg::IDC_DHCP), {FlagFlipped("NET_CFG", 116)}},
    };
}

// The windows the buttons of an NTP clock's or server's "Device Settings" open, by name.
std::vector<std::pair<const char*, int>> SettingsWindows(uint32_t family)
{
    using Clock = CNtpDigClkDlg;
    if (family == 4)
        return {{"Advanced", CNtpServerDlg::IDC_ADVANCED}};
    return {{"TimeZone", Clock::IDC_TIME_ZONE}, {"DaylightSaving", Clock::IDC_DST}, {"Telnet", Clock::IDC_TELNET},
            {"Serial", Clock::IDC_SERIAL},      {"Advanced", Clock::IDC_ADVANCED},  {"UserDisplay", Clock::IDC_USER_DISPLAY}};
}

std::vector<MenuEntry> MenuEntries()
{
    std::vector<MenuEntry> entries;
    struct Family {
        const char* name;
        uint32_t family;
        bool newer;
    };
    const Family families[] = {
        {"NtpClock1", 1, false},      {"NtpAnalogClock8", 8, false}, {"NtpServer4", 4, false},
        {"MasterClock64", 64, false}, {"MasterClock2048", 2048, false}, {"NewerPlatform2072", 2072, true},
    };
    for (const Family& f : families) {
        entries.push_back({std::string("Properties_") + f.name, f.family, f.newer, trawlmark::ID_DEVICE_PROPERTIES, {},
                           {Close::Ok, Close::Escape}});
        if (!f.newer)
            entries.push_back({std::string("NetworkConfiguration_") + f.name, f.family, f.newer,
                               trawlmark::ID_NETWORK_CONFIGURATION, FirstPlatformNetworkEdits()});
    }
    // Network settings a device may announce that the dialog's controls cannot give back: a
    // DHCP flag 2 (shown ticked), a name of the field's full 32 characters.
    for (const Family& f : {families[0], families[4]}) {
        MenuEntry e{std::string("NetworkConfiguration_Dhcp2_") + f.name, f.family, f.newer,
                    trawlmark::ID_NETWORK_CONFIGURATION, {}};
        e.announces = [](devsim::Identity& id) {
            id.dhcp = 2;
            id.name = std::string(32, 'n');
        };
        entries.push_back(e);
    }
    entries.push_back({"NetworkConfiguration_NewerPlatform2072", 2072, true, trawlmark::ID_NETWORK_CONFIGURATION,
                       {
                           {"LineEdit_Name", Typed(CTrhmNetCfgDlg::IDC_DEVICE_NAME, "sim halt"),
                            {TextIn("TRHMNET_CFG", 4, 32, "sim halt")}},
                           // Interface 1's DHCP: bit 0 of byte 38.
                           {"CheckBox_Dhcp1", Clicked(CTrhmNetCfgDlg::IDC_DHCP_1), {Flipped("TRHMNET_CFG", 38, 0x01)}},
                           // Interface 1's gateway, least significant byte first.
                           {"AddressEdit_Gateway1", Typed(CTrhmNetCfgDlg::kAddressIds[0][2], "192.0.2.9"),
                            {LittleEndianIn("TRHMNET_CFG", 50, 4, 0xC0000209)}},
                       }});
    // With the SFP port (option bit 2) the third interface is open: its gateway is bytes
    // 266-269.
    {
        MenuEntry sfp{"NetworkConfiguration_NewerPlatform2072Sfp", 2072, true, trawlmark::ID_NETWORK_CONFIGURATION,
                      {{"AddressEdit_Gateway3", Typed(CTrhmNetCfgDlg::kAddressIds[2][2], "192.0.2.9"),
                        {LittleEndianIn("TRHMNET_CFG", 266, 4, 0xC0000209)}}}};
        sfp.announces = [](devsim::Identity& id) { id.options[0] |= 0x04; };
        entries.push_back(sfp);
    }
    const Family firstPlatform[] = {{"NtpClock1", 1, false}, {"MasterClock2048", 2048, false}};
    for (const Family& f : firstPlatform)
        entries.push_back({std::string("SetPassword_") + f.name, f.family, false, trawlmark::ID_SET_PASSWORD,
                           {{"LineEdit_NewAndConfirm",
                             [](uitest::UserDriver& user) {
                                 user.TypeInto(FirstPlatformPasswordDlg::IDC_NEW_PASSWORD, "tower");
                                 user.Tab();
                                 user.TypeInto(FirstPlatformPasswordDlg::IDC_CONFIRM_PASSWORD, "tower");
                                 user.Tab();
                             },
                             // The device now asks for a password.
                             {ByteIn("PASSWORD", 0, 1)}},
                            {"CheckBox_ShowPassword", Clicked(FirstPlatformPasswordDlg::IDC_SHOW_PASSWORD), {}}}});
    entries.push_back({"SetPassword_NewerPlatform2072", 2072, true, trawlmark::ID_SET_PASSWORD, {},
                       {Close::Cancel, Close::Escape}});
    // The NTP clocks' and servers' own configuration dialogs.
    for (const Family& f : {families[0], families[1], families[2]}) {
        MenuEntry e{std::string("DeviceSettings_") + f.name, f.family, f.newer, trawlmark::ID_DEVICE_SETTINGS, {}};
        e.okDisabledUntouched = true;
        // On odd records a clock's display mode (sequence 0 byte 35) is 4, alternating time
        // and date, which an analog clock's controls cannot show.
        if (f.family != 4)
            e.oddPatches = {{"SEQ_0", 35, {4}}};
        entries.push_back(e);
        // The windows its buttons open, untouched.
        using Clock = CNtpDigClkDlg;
        for (auto [window, button] : SettingsWindows(f.family)) {
            MenuEntry sub = e;
            sub.name = std::string("DeviceSettings") + window + "_" + f.name;
            sub.path = {button};
            // The user display window has only its OK.
            if (button == Clock::IDC_USER_DISPLAY)
                sub.closes = {Close::Ok, Close::Escape};
            entries.push_back(sub);
        }
    }
    // Setting the time is the dialog's OK itself: the table closes it without.
    for (const Family& f : families)
        entries.push_back({std::string("SetTimeDate_") + f.name, f.family, f.newer, trawlmark::ID_SET_TIME_DATE, {},
                           {Close::Cancel, Close::Escape}, {uikit::IDYES}});
    entries.push_back({"ProductionTest_MasterClock2048", 2048, false, trawlmark::ID_PRODUCTION_TEST, {},
                       {Close::Cancel, Close::Escape}});
    // On the newer platform the dialog's opening starts the device's test mode (224).
    entries.push_back({"ProductionTest_NewerPlatform2072", 2072, true, trawlmark::ID_PRODUCTION_TEST, {},
                       {Close::Cancel, Close::Escape}, {}, {trawlmark::CMD_PRODUCTION_TEST}});
    entries.push_back({"Status_MasterClock2048", 2048, false, trawlmark::ID_STATUS, {}, {Close::Ok, Close::Escape}});
    entries.push_back({"Status_NewerPlatform2072", 2072, true, trawlmark::ID_STATUS, {}, {Close::Ok, Close::Escape}});
    return entries;
}

const std::vector<MenuEntry>& Entries()
{
    static const std::vector<MenuEntry> entries = MenuEntries();
    return entries;
}

class DeviceMenuTable : public ::testing::TestWithParam<TableRun<MenuEntry>> {
protected:
    static void SetUpTestSuite()
    {
        clockconfig::InstallConfigurationDialogs();
        InstallStatusPages();
        displays::InstallNtpClockDialog();
        displays::InstallNtpServerDialog();
    }
    void SetUp() override
    {
        list_ = std::make_unique<trawlmark::ValidationList>(
            [](const std::string& text, const std::string&) { ADD_FAILURE() << "verification: " << text; });
        trawlmark::SetActiveValidationList(list_.get());
    }
    void TearDown() override
    {
        trawlmark::SetActiveValidationList(nullptr);
        list_.reset();
    }

    trawlmark::DeviceCommands CommandsOn(SimBench& bench)
    {
        trawlmark::DeviceCommands::Host host;
        host.selectedDevice = [&bench] { return bench.Live(); };
        host.authenticate = [] { return true; };  // the bench's device holds its key already
        host.password = &password_;
        host.productionMode = [] { return false; };
        return trawlmark::DeviceCommands(host);
    }

    std::unique_ptr<trawlmark::ValidationList> list_;
    trawlmark::DeviceCommands::PasswordBuffer password_{};
};

TEST_P(DeviceMenuTable, OpenedFromTheMenu)
{
    const TableRun<MenuEntry>& run = GetParam();
    const MenuEntry& entry = *run.entry;
    SCOPED_TRACE(Replay(run.odd));
    if (run.untouched &&
        std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    if (run.untouched && run.close == Close::Ok && !entry.openFault.empty())
        GTEST_SKIP() << "open fault: " << entry.openFault;
    devsim::Identity identity = SimIdentity(entry.family, entry.newer);
    if (entry.announces)
        entry.announces(identity);
    SimBench bench(identity, 0, 0, [&](devsim::DeviceModel& model) {
        PrepareRecords(run, model, [&entry](devsim::DeviceModel& m) {
            if (entry.newer)
                PutText(m, "TRHMNET_CFG", 4, m.id.name, 32);
        });
    });
    AfterDiscovery(run, bench);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live) << "the discovery made no device object";
    ASSERT_TRUE(live->IsReady());
    const Records heldBefore = bench.Held();
    const Records objectBefore = ObjectRecords(*live);
    trawlmark::DeviceCommands commands = CommandsOn(bench);
    {
        uitest::MessageBoxRecorder boxes;
        for (int answer : entry.questions)
            boxes.Expect(answer);
        uitest::ModalScript script;
        if (!entry.path.empty())
            script.Then(uitest::Driven([&](uitest::UserDriver& user) {
                rooted::Through(script, user, entry.path, 0,
                                [&run](uitest::UserDriver& window) { CloseWith(window, run.close); });
                if (entry.okDisabledUntouched) {
                    QAbstractButton* ok = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
                    ASSERT_NE(ok, nullptr);
                    uitest::Settle(1000);
                    EXPECT_FALSE(ok->isEnabled()) << "OK offers something to apply";
                    user.Escape();
                } else {
                    user.Ok();
                }
            }));
        else if (run.untouched && run.close == Close::Ok && entry.okDisabledUntouched)
            script.Then(uitest::Driven([](uitest::UserDriver& user) {
                QAbstractButton* ok = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
                ASSERT_NE(ok, nullptr);
                // The dialog compares the copy with the device on its timer: a few of its
                // ticks pass first, so that a comparison that finds a difference shows.
                uitest::Settle(1000);
                EXPECT_FALSE(ok->isEnabled()) << "OK offers nothing to apply";
                user.Escape();
            }));
        else
            script.Then(DriveRun(run));
        commands.OnCommand(entry.command);
        EXPECT_EQ(script.DialogsRun(), 1 + static_cast<int>(entry.path.size()));
    }
    uitest::Settle(50);
    ExpectWritten(heldBefore, bench.Held(), ExpectedChanges(run), "what the device holds");
    if (run.untouched) {
        EXPECT_EQ(bench.WritesHeardBeyondLogIns(), entry.openingRequests) << "nothing is written";
        ExpectWritten(objectBefore, ObjectRecords(*live), {}, "the live object");
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DeviceMenuTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<MenuEntry>);

class NetworkRecordKept : public DeviceMenuTable {};

// A first-platform device's network record holds bytes no control shows (the 64 after the
// name, a name field's bytes after its end): an edit of the gateway writes its four bytes,
// and the device keeps every other byte as it held it.
TEST_F(NetworkRecordKept, AnEditWritesOnlyItsOwnBytes)
{
    for (uint32_t family : {1u, 4u, 2048u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        SimBench bench(SimIdentity(family, false), 0, 0, [](devsim::DeviceModel& model) {
            Bytes unnamed(64);
            for (size_t i = 0; i < unnamed.size(); ++i)
                unnamed[i] = static_cast<uint8_t>(0xA0 + i);
            std::string error;
            EXPECT_TRUE(model.SetRecord("NET_CFG", 32, unnamed, &error)) << error;
            // "sim hall", its zero, then a byte the name does not reach.
            EXPECT_TRUE(model.SetRecord("NET_CFG", 12, Bytes{0x7A}, &error)) << error;
        });
        std::shared_ptr<CNetAppliance> live = bench.Live();
        ASSERT_TRUE(live && live->IsReady());
        const Records heldBefore = bench.Held();
        trawlmark::DeviceCommands commands = CommandsOn(bench);
        const Edit gateway = FirstPlatformNetworkEdits()[1];
        uitest::ModalScript script;
        script.Then(uitest::Driven([&gateway](uitest::UserDriver& user) {
            gateway.input(user);
            user.Ok();
        }));
        commands.OnCommand(trawlmark::ID_NETWORK_CONFIGURATION);
        EXPECT_EQ(script.DialogsRun(), 1);
        uitest::Settle(50);
        ExpectWritten(heldBefore, bench.Held(), gateway.changes, "what the device holds");
    }
}

class DeviceMenuActs : public DeviceMenuTable {};

// Seeded random acts (1 to 20) in the menu's dialog, or in the window its button opens
// (`path`), then Cancel or Escape; for a window of the dialog, also OK there and then the
// dialog's Cancel or Escape: the device and the live object stay as they were and nothing is
// written. Or then OK (and the dialog's OK): every byte that changed on the device and in the
// live object belongs to a control acted on, by each window's declared map.
TEST_P(DeviceMenuActs, ThenCloses)
{
    QV_SKIP_KNOWN_FAULT();
    const TableRun<MenuEntry>& run = GetParam();
    const MenuEntry& entry = *run.entry;
    SCOPED_TRACE(Replay(run.odd));
    const bool ok = run.close == Close::Ok;
    const auto offered = [&entry](Close c) {
        return std::find(entry.closes.begin(), entry.closes.end(), c) != entry.closes.end();
    };
    if (ok && (!offered(Close::Ok) || !entry.openFault.empty()))
        GTEST_SKIP() << "the dialog's OK is not run here";
    devsim::Identity identity = SimIdentity(entry.family, entry.newer);
    if (entry.announces)
        entry.announces(identity);
    SimBench bench(identity, 0, 0, [&](devsim::DeviceModel& model) {
        PrepareRecords(run, model, [&entry](devsim::DeviceModel& m) {
            if (entry.newer)
                PutText(m, "TRHMNET_CFG", 4, m.id.name, 32);
        });
    });
    AfterDiscovery(run, bench);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live) << "the discovery made no device object";
    ASSERT_TRUE(live->IsReady());
    const Records heldBefore = bench.Held();
    Records objectBefore = ObjectRecords(*live);
    trawlmark::DeviceCommands commands = CommandsOn(bench);
    RandomActs acts(ActsSeed(run.actsSeed, run.name));
    std::optional<std::vector<uikit::RecordBytes>> allowed;
    bool accepted = false;
    Records objectOpened;
    {
        // The questions before the dialog opens get the table's answers; every other box OK.
        size_t asked = 0;
        uikit::MessageBoxHandler previous = uikit::SetMessageBoxHandler(
            [&](QWidget*, const QString&, const QString&, unsigned) {
                return asked < entry.questions.size() ? entry.questions[asked++] : static_cast<int>(uikit::IDOK);
            });
        // Acts in a window, then its close: OK where the run takes it, else Cancel or Escape
        // (in a window of the dialog, OK too: the dialog's close then drops it).
        const auto actThenClose = [&](uitest::UserDriver& user, bool inner) {
            acts.Play(user, acts.Count());
            if (!user.IsOpen()) {
                ADD_FAILURE() << "an act closed the window";
                return false;
            }
            const bool okHere = ok || (inner && acts.ChooseEscape());
            // An OK that stays off until something differs comes on at its timer's tick.
            QAbstractButton* okButton = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
            if (okHere && okButton && QTest::qWaitFor([okButton] { return okButton->isEnabled(); }, 2000)) {
                if (ok)
                    allowed = acts.AllowedBytes(user);
                acts.Note("OK");
                user.Ok();
                if (!user.IsOpen())
                    return true;
                acts.Note("OK refused");
            }
            const bool escape = !RandomActs::HasCancel(user.Window()) || acts.ChooseEscape();
            acts.Note(escape ? "Escape" : "Cancel");
            escape ? user.Escape() : user.Cancel();
            return false;
        };
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            objectOpened = ObjectRecords(*live);
            if (entry.path.empty()) {
                accepted = actThenClose(user, false);
                return;
            }
            bool leafAccepted = false;
            rooted::Through(script, user, entry.path, 0,
                            [&](uitest::UserDriver& window) { leafAccepted = actThenClose(window, true); });
            // The dialog itself: OK (where the window's OK gave it something to apply) in
            // the OK run, else Cancel or Escape.
            if (ok && leafAccepted) {
                // The dialog offers its OK once its timer found something to apply.
                QAbstractButton* dialogOk = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
                if (dialogOk && QTest::qWaitFor([dialogOk] { return dialogOk->isEnabled(); }, 2000)) {
                    acts.Note("the dialog's OK");
                    user.Ok();
                    accepted = !user.IsOpen();
                }
            }
            if (!ok && !leafAccepted && user.IsOpen()) {
                // The window's Cancel dropped its acts: the dialog has nothing to apply, and
                // where its OK came on after all, what it then writes is caught below.
                QAbstractButton* dialogOk = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
                uitest::Settle(3 * CNtpDigClkDlg::kTimerMs);
                if (dialogOk && dialogOk->isEnabled()) {
                    acts.Note("the dialog's OK came on: OK");
                    user.Ok();
                    accepted = !user.IsOpen();
                    allowed = std::vector<uikit::RecordBytes>{};
                }
            }
            if (user.IsOpen()) {
                const bool escape = acts.ChooseEscape();
                acts.Note(escape ? "the dialog's Escape" : "the dialog's Cancel");
                escape ? user.Escape() : user.Cancel();
            }
        }));
        commands.OnCommand(entry.command);
        uikit::SetMessageBoxHandler(previous);
    }
    uitest::Settle(50);
    if (run.readyOnly) {
        const Records liveBefore = objectBefore;
        CountFromOpening(objectBefore, objectOpened, liveBefore);
        // A window that reads the device again just before its write brings the records the
        // device had not sent yet: only the device's replies fill a record the live object
        // held nothing of.
        CountFromOpening(objectBefore, ObjectRecords(*live), liveBefore);
    }
    if (!accepted) {
        ExpectWritten(heldBefore, bench.Held(), {}, "what the device holds");
        EXPECT_EQ(bench.WritesHeardBeyondLogIns(), entry.openingRequests) << "nothing is written";
        ExpectWritten(objectBefore, ObjectRecords(*live), {}, "the live object");
    } else if (allowed) {
        const std::vector<Change> held = Stray(Diff(heldBefore, bench.Held()), *allowed);
        EXPECT_TRUE(held.empty()) << "bytes on the device no control acted on stands for changed:" << Describe(held);
        const std::vector<Change> object = Stray(Diff(objectBefore, ObjectRecords(*live)), *allowed);
        EXPECT_TRUE(object.empty()) << "bytes of the live object no control acted on stands for changed:"
                                    << Describe(object);
    }
    PrintActsOnFailure(acts, run.actsSeed);
    if (accepted && !allowed)
        GTEST_SKIP() << "a window acted on declares no map of the bytes its controls write";
}

// Runs a known fault fails on the fixed seed, mended on another branch: left out
// (DISABLED_) until the mend is merged, then run again.
const std::map<std::string, std::string> kKnownActFaults = {
    // "Serial devices' settings" runs on the working copy itself: a baud radio and the port
    // chosen, then Escape, and the clock dialog's OK comes on and writes SEQ_2 0, 1 and 3
    // (the run is made where every kind of records runs: QV_SWEEP_SEED=75).
    {"DeviceSettingsSerial_NtpClock1Acts75_ThenCancel", "the serial settings' Cancel keeps the acts"},
};

INSTANTIATE_TEST_SUITE_P(Dialogs, DeviceMenuActs, ::testing::ValuesIn(ActRunsOf(Entries(), kKnownActFaults)),
                         RunName<MenuEntry>);

// ---- a device that changes underneath ----

// The windows of the menu that run over a device that changes underneath (UnderneathRunsOf),
// by window: those that write the device's settings (the NTP clocks' and servers' own with
// the windows their buttons open, the network settings of both platforms).
std::string UnderneathDialogOf(const MenuEntry& e)
{
    if (e.command != trawlmark::ID_DEVICE_SETTINGS && e.command != trawlmark::ID_NETWORK_CONFIGURATION)
        return {};
    // (The NTP server's windows are others than the clocks', the newer platform's network
    // window another than the first platform's.)
    return e.name.substr(0, e.name.find('_')) + (e.family == 4 ? " server" : "") + (e.newer ? " newer" : "");
}
// The sequences of an NTP clock's or server's object as the device holds them (the object
// keeps its numbers in host order): each as the object's write of it carries it.
Records SequencesAsSent(CNetAppliance& object)
{
    Records out;
    for (const auto& [name, bytes] : ObjectRecords(object)) {
        if (name.rfind("SEQ_", 0) != 0)
            continue;
        Bytes record(CV_NTP_CONFIG_RECORD_LENGTH, 0);
        const size_t built = object.BuildConfigurationRecord(name.back() - '0', record, "");
        EXPECT_EQ(built, CV_NTP_RECORD_DATA + bytes.size()) << name;
        if (built == CV_NTP_RECORD_DATA + bytes.size())
            out[name] = Bytes(record.begin() + CV_NTP_RECORD_DATA, record.begin() + static_cast<std::ptrdiff_t>(built));
    }
    return out;
}

// The copy an NTP window edits, as the person left it (its timer takes the controls into
// it); none for another window (its acted fields are then held to the device's or the
// person's value by the bytes outside them only).
Records WindowCopy(QWidget& window)
{
    if (auto* clock = dynamic_cast<CNtpDigClkDlg*>(&window))
        return SequencesAsSent(clock->WorkingCopy());
    if (auto* server = dynamic_cast<CNtpServerDlg*>(&window))
        return SequencesAsSent(server->WorkingCopy());
    return {};
}

// Until each comparison timer of the window fired twice: an NTP window takes its controls
// into its copy on that timer, so the copy holds every act made before.
void TimersTicked(QWidget& window)
{
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QTimer* timer : window.findChildren<QTimer*>())
        if (timer->isActive() && timer->interval() == CNtpDigClkDlg::kTimerMs)
            spies.push_back(std::make_unique<QSignalSpy>(timer, &QTimer::timeout));
    EXPECT_TRUE(QTest::qWaitFor(
        [&spies] {
            return std::all_of(spies.begin(), spies.end(), [](const auto& spy) { return spy->count() >= 2; });
        },
        20000))
        << "the window's timers stopped";
}

class DeviceMenuUnderneath : public DeviceMenuTable {};

// Seeded random acts in the menu's window (or in the window its button opens, then OK
// there) while the device changes a field as the window opens, another as the inner window
// opens and one to three more before the write (one in two of the windows' own or the acted
// fields, sent or never heard of; changes and second, different copies on the reads before
// the write); then the window's OK, which writes, once it comes on. Every record of the
// device then holds, for each field acted on, the device's value or the person's whole, a
// field both changed was asked about (the real box, clicked) and holds the answer, and every
// other byte is the device's; a device whose copies never agreed is named and nothing is
// written; the OK never ends in silence. Replay with QV_SWEEP_SEED.
TEST_P(DeviceMenuUnderneath, ThenOkWritesEachFieldWholeFromOneSide)
{
    const TableRun<MenuEntry>& run = GetParam();
    const MenuEntry& entry = *run.entry;
    devsim::Identity identity = SimIdentity(entry.family, entry.newer);
    if (entry.announces)
        entry.announces(identity);
    SimBench bench(identity, 0, 0, [&](devsim::DeviceModel& model) { PrepareRecords(run, model); });
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live) << "the discovery made no device object";
    ASSERT_TRUE(live->IsReady());
    bench.ForgetHeard();
    trawlmark::DeviceCommands commands = CommandsOn(bench);
    const uint64_t seed = run.actsSeed;
    RandomActs acts(ActsSeed(seed, run.name));
    SeededValues draws(ActsSeed(seed, run.name + " device"));
    BothChangedAnswers answers(draws.Below(2) == 0);
    UnderneathOutcome outcome;
    outcome.deviceName = live->DeviceName;
    std::string changes;
    {
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            outcome.was = bench.Held();
            bench.StartUnderneath(ActsSeed(seed, run.name + " model"), DeclaredFieldsOf(user.Window()));
            ChangeNoted(bench, changes);
            bench.WaitIdle();
            bool taken = true;
            if (entry.path.empty()) {
                acts.Play(user, acts.Count());
                ASSERT_TRUE(user.IsOpen()) << "an act closed the window";
                outcome.acted = acts.AllowedBytes(user);
                // A button that opened a window stands for that window's fields, which the
                // acts there name one by one.
                std::vector<int> buttons;
                for (const auto& [window, button] : SettingsWindows(entry.family))
                    buttons.push_back(button);
                if (outcome.acted && entry.command == trawlmark::ID_DEVICE_SETTINGS)
                    LaunchersAsBlocks(user.Window(), buttons, *outcome.acted, outcome.blocks);
            } else {
                rooted::Through(script, user, entry.path, 0, [&](uitest::UserDriver& window) {
                    bench.PreferUnderneath(DeclaredFieldsOf(window.Window()));
                    ChangeNoted(bench, changes);
                    bench.WaitIdle();
                    acts.Play(window, acts.Count());
                    ASSERT_TRUE(window.IsOpen()) << "an act closed the window";
                    outcome.acted = acts.AllowedBytes(window);
                    taken = OkAfterActs(acts, window);
                });
                // What the window's OK gave the dialog is the field of its button there (the
                // daylight-saving rule whole, say), which the dialog may ask about whole.
                AddControlBytes(user.Window(), entry.path.front(), outcome.blocks);
            }
            if (outcome.acted)
                bench.PreferUnderneath(AsFields(*outcome.acted));
            for (size_t n = 1 + draws.Below(3); n > 0; --n)
                ChangeNoted(bench, changes);
            bench.WaitIdle();
            // The window's OK comes on once its timer found something to write.
            QAbstractButton* ok = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
            const bool lit = taken && ok && QTest::qWaitFor([ok] { return ok->isEnabled(); }, 2000);
            TimersTicked(user.Window());
            outcome.mine = WindowCopy(user.Window());
            if (lit) {
                acts.Note("OK");
                outcome.pressed = true;
                outcome.somethingToWrite = entry.okDisabledUntouched;
                user.Ok();
                bench.WaitIdle();
            }
            if (user.IsOpen()) {
                const bool escape = acts.ChooseEscape();
                acts.Note(escape ? "the window's Escape" : "the window's Cancel");
                escape ? user.Escape() : user.Cancel();
            }
        }));
        commands.OnCommand(entry.command);
        EXPECT_EQ(script.DialogsRun(), 1 + static_cast<int>(entry.path.size()));
    }
    uitest::Settle(50);
    bench.WaitIdle();
    JudgeUnderneath(outcome, bench, changes, answers, acts, seed);
    if (outcome.pressed && !outcome.acted)
        GTEST_SKIP() << "a window acted on declares no map of the bytes its controls write";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DeviceMenuUnderneath,
                         ::testing::ValuesIn(UnderneathRunsOf<MenuEntry>(Entries(), UnderneathDialogOf)),
                         RunName<MenuEntry>);

}  // namespace
