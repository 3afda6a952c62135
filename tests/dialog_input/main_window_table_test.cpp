// The main window's own dialogs (discovery options and its three list editors, the global
// password, the About box, the socket window) and the colour dialogs, opened as a person
// opens them: the main window shown, its buttons and its menu clicked, each child dialog
// opened from its parent's button, and driven by input events only. Untouched, closed with
// OK, Cancel or Escape, nothing the program keeps changes: the stored settings, the list
// and colour files, the interfaces' choices, the global password, the colour setting; one
// edit per kind of field, Tab, OK, and exactly the values the edit names are kept.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "dialog_table.h"
#include "gui_app.h"
#include "main_window_fixture.h"
#include "trawlmark/displays/colordlg.h"
#include "trawlmark/production/monitorcal.h"
#include "trawlmark/iplists/addresspairlistdlg.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/passwords/globalpassworddlg.h"
#include "trawlmark/iplists/ipaddresspairsubdlg.h"
#include "trawlmark/iplists/iphostlistdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "trawlmark/shell/trawlmarkswitches.h"

namespace {

namespace fs = std::filesystem;
using namespace dialogtable;

// ---- what the program keeps ----

Bytes BytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the private data folder (the program's folder: lists, custom colours),
// as "file/<path under it>".
void AddFiles(Records& out)
{
    const fs::path data = fs::path(uitest::TempHomeEnvironment::Root()) / "data";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const std::string name = fs::relative(it->path(), data).string();
        // The debug log tells what happened; it is not something a dialog keeps.
        if (name.find("debug") != std::string::npos || it->path().extension() == ".log")
            continue;
        out["file/" + name] = FileBytes(it->path());
    }
}

// The main window's state: the settings as the program stores them (saved now, as the
// program saves them at its exit; the protected password as the settings hold it, since
// its stored form differs at every save), the interfaces' choices, the global password.
Records MainWindowState(CRegConfigTrawlmark& settings)
{
    Records out;
    settings.Save();
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                     QStringLiteral("Trawlmark"));
    for (const QString& key : stored.allKeys())
        if (key != QLatin1String("strGlobalPasswordEnabled"))
            out["settings/" + key.toStdString()] = BytesOf(stored.value(key).toString().toStdString());
    out["settings/strGlobalPasswordEnabled"] = BytesOf(settings.strGlobalPasswordEnabled);
    AddFiles(out);
    for (const auto& intf : CV_InterfaceList)
        out["interface/" + intf->name] = {static_cast<uint8_t>(intf->enabled), static_cast<uint8_t>(intf->errorCount)};
    const trawlmark::GlobalPassword& global = trawlmark::TheGlobalPassword();
    out["global/enabled"] = {static_cast<uint8_t>(global.Enabled())};
    out["global/saved"] = {static_cast<uint8_t>(global.Saved())};
    out["global/text"] = BytesOf(global.Text());
    return out;
}

// Tab through every control twice, typing nothing, for OK: a control that takes a value
// when the focus merely passes it (a list that makes its first row current, a box that
// reads itself back on leaving) shows here.
Edit TabbedThrough()
{
    return {"TabbedThroughUntouched", [](uitest::UserDriver& user) {
                const int stops = static_cast<int>(user.Window().findChildren<QWidget*>().size());
                user.Tab(2 * stops);
            }, {}};
}

// ---- the main window's dialogs ----

// One step down from a dialog to the dialog its button opens, and how the person closes
// the parent once the child has closed.
struct Hop {
    int button = 0;
    Close after = Close::Cancel;
};

// The script of a run: down the hops (each parent's button clicked, the parent closed
// once its child has), then the run itself on the last dialog.
template <class Entry>
void ScriptDown(uitest::ModalScript& script, const std::vector<Hop>& hops, const TableRun<Entry>& run)
{
    for (const Hop& hop : hops)
        script.Then(uitest::Driven([hop](uitest::UserDriver& user) {
            user.Click(hop.button);
            CloseWith(user, hop.after);
        }));
    script.Then(DriveRun(run));
}

struct MainEntry {
    std::string name;
    // The clicks in the main window that open the first dialog.
    std::function<void(uitest::UserDriver&)> open;
    // From the first dialog down to the one the row is about.
    std::vector<Hop> hops;
    std::vector<Edit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
    bool production = false;
    // Puts into the device list what the dialog needs to open.
    std::function<void()> prepare;
    // Stores settings the dialog shows before the main window opens (values its controls
    // cannot show).
    std::function<void(CRegConfigTrawlmark&)> stored = nullptr;
};

const char* kListFolder = "file/Quorvane/Trawlmark/Trawlmark/";

std::string ListFile(const char* file)
{
    return std::string(kListFolder) + file;
}

// A list file as the program writes it: its heading, then one entry a line.
std::string ListText(const std::string& title, std::initializer_list<const char*> entries)
{
    std::string text = "#\n# " + title + "\n#\n\n";
    for (const char* entry : entries)
        text += std::string(entry) + "\n";
    return text;
}

std::function<void(uitest::UserDriver&)> Press(int id)
{
    return [id](uitest::UserDriver& main) { main.Click(id); };
}

// The system menu's button in the status bar, then the menu entry chosen with the keys.
std::function<void(uitest::UserDriver&)> FromSystemMenu(std::vector<Qt::Key> keys)
{
    return [keys](uitest::UserDriver& main) {
        auto* button = main.Window().findChild<QToolButton*>(QString::fromLatin1(CTrawlmarkDlg::kSystemMenuButton));
        ASSERT_NE(button, nullptr);
        uitest::WhenShown menu([keys](QWidget& shown) {
            ASSERT_NE(qobject_cast<QMenu*>(&shown), nullptr) << uitest::Describe(&shown);
            for (Qt::Key key : keys) {
                QTest::keyClick(&shown, key);
                uitest::Settle();
            }
        });
        main.Click(button);
        uitest::Settle(20);
    };
}

// The entry dialog of the subnet or range editor, opened by `button` (Add, or Edit on the
// row chosen with the keys), driven by `script`; then Tab away in the editor.
std::function<void(uitest::UserDriver&)> ThroughEntry(int row, int button,
                                                      std::function<void(uitest::UserDriver&)> script)
{
    return [row, button, script](uitest::UserDriver& editor) {
        uitest::ModalScript entry;
        entry.Then(uitest::Driven(script));
        if (row >= 0)
            editor.ChooseRow(AddressPairListDlg::IDC_LIST, row);
        editor.Click(button);
        EXPECT_EQ(entry.DialogsRun(), 1);
        editor.Tab();
    };
}

std::function<void(uitest::UserDriver&)> TypedPair(const char* first, const char* second)
{
    return [first, second](uitest::UserDriver& entry) {
        entry.TypeInto(IPAddressPairSubDlg::IDC_FIRST_ADDRESS, QString::fromLatin1(first));
        entry.Tab();
        entry.TypeInto(IPAddressPairSubDlg::IDC_SECOND_ADDRESS, QString::fromLatin1(second));
        entry.Tab();
        entry.Ok();
    };
}

// A row chosen with the keys, then Delete clicked.
std::function<void(uitest::UserDriver&)> Deleted(int list, int row, int button)
{
    return [list, row, button](uitest::UserDriver& editor) {
        editor.ChooseRow(list, row);
        editor.Click(button);
        editor.Tab();
    };
}

// The subnet or range editor's edits: `added` is the list file after the typed pair was
// added, `deleted` after the second entry was deleted.
std::vector<Edit> PairEditorEdits(const char* file, const char* first, const char* second, const std::string& added,
                                  const std::string& deleted)
{
    using L = AddressPairListDlg;
    return {
        {"LineEdit_AddedEntry", ThroughEntry(-1, L::IDC_ADD, TypedPair(first, second)), {WholeText(ListFile(file), added)}},
        {"ListSelection_Delete", Deleted(L::IDC_LIST, 1, L::IDC_DELETE), {WholeText(ListFile(file), deleted)}},
        TabbedThrough(),
        // The entry opened on a row and closed with OK untouched: the list stays as it was.
        {"ListSelection_EntryUntouched",
         ThroughEntry(1, L::IDC_EDIT, [](uitest::UserDriver& entry) { entry.Ok(); }),
         {}},
    };
}

// A code-signal generator in the device list, as a discovery lists it.
void ListAGenerator()
{
    auto d = std::make_shared<CNetAppliance>(2051);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0B, 0x00, 0x07};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceId = 1;
    d->FamilyGroupName = "VA5-VOR";
    d->ModelDescription = "DY5 Injector";
    d->DeviceName = "generator";
    d->IpAddress = CV_IPv4(192, 0, 2, 40);
    d->FirmwareVersion = {4, 3, 1};
    d->ResetReplyEvents();
    d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
    EXPECT_EQ(CV_InsertItem(d), 0);
}

const char* const kSubnets = "Trawlmark - IP Subnet Definitions";
const char* const kRanges = "Trawlmark - IP Address Range Definitions";
const char* const kHosts = "Trawlmark - Specific IP Address Host Definitions";

std::vector<MainEntry> MainEntries()
{
    using Options = CDiscoveryOptionsDlg;
    using Hosts = CIPHostListDlg;
    using Global = CGlobalPasswordDlg;
    std::vector<MainEntry> entries;
    entries.push_back({"DiscoveryOptions",
                       Press(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS),
                       {},
                       {
                           {"CheckBox_MulticastOnly", Clicked(Options::IDC_MCAST_ONLY), {WholeText("settings/intMcastOnly", "1")}},
                           {"CheckBox_Hosts", Clicked(Options::IDC_HOSTS), {WholeText("settings/intEnableHosts", "1")}},
                           // The second interface's mark, put on with the space bar.
                           {"ListSelection_InterfaceMark",
                            [](uitest::UserDriver& user) {
                                user.ChooseRow(Options::IDC_INTERFACES, 1);
                                user.Key(Qt::Key_Space);
                                user.Tab();
                            },
                            // Put back into use, it starts with no errors counted.
                            {Whole("interface/eth-b", {1, 0})}},
                           TabbedThrough(),
                       }});
    // The discovery switches stored as other values than 0 and 1 (a settings file edited by
    // hand or written by another version): untouched, or tabbed through, OK keeps them.
    entries.push_back({"DiscoveryOptionsOddSettings",
                       Press(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS),
                       {},
                       {TabbedThrough(),
                        // A click takes the box's state (off, where the stored 2 showed on).
                        {"CheckBox_MulticastOnly", Clicked(Options::IDC_MCAST_ONLY), {WholeText("settings/intMcastOnly", "0")}}},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       false,
                       nullptr,
                       [](CRegConfigTrawlmark& s) {
                           s.intMcastOnly = 2;
                           s.intEnableDirectBroadcasts = 0xFF;
                           s.intEnableRangeExam = 0xFFFFFFFF;
                           s.intEnableHosts = 7;
                       }});
    entries.push_back({"SubnetList", Press(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS),
                       {{Options::IDC_SUBNET_LIST, Close::Cancel}},
                       // A subnet is kept as its network and prefix length.
                       PairEditorEdits(CV_IPSUBNETS_FILE, "10.20.30.40", "255.255.0.0",
                                       ListText(kSubnets, {"10.1.0.0/16", "192.168.5.0/24", "10.20.0.0/16"}),
                                       ListText(kSubnets, {"10.1.0.0/16"}))});
    std::vector<Edit> rangeEdits = PairEditorEdits(
        CV_IPRANGES_FILE, "10.9.0.1", "10.9.0.200",
        ListText(kRanges, {"10.0.0.10, 10.0.0.20", "172.16.0.1, 172.16.0.9", "0.0.0.0, 10.0.0.5", "10.9.0.1, 10.9.0.200"}),
        ListText(kRanges, {"10.0.0.10, 10.0.0.20", "0.0.0.0, 10.0.0.5"}));
    // The third range starts at 0.0.0.0: its entry, opened and closed with OK untouched,
    // must not lose the end address.
    rangeEdits.push_back({"ListSelection_EntryUntouchedFromZero",
                          ThroughEntry(2, AddressPairListDlg::IDC_EDIT, [](uitest::UserDriver& entry) { entry.Ok(); }),
                          {}});
    entries.push_back({"RangeList", Press(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS),
                       {{Options::IDC_RANGE_LIST, Close::Cancel}},
                       rangeEdits});
    entries.push_back({"HostList",
                       Press(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS),
                       {{Options::IDC_HOST_LIST, Close::Cancel}},
                       {
                           // Add opens the new item's text for typing; Enter ends it.
                           {"LineEdit_AddedHost",
                            [](uitest::UserDriver& user) {
                                user.Click(Hosts::IDC_ADD);
                                user.Type(QStringLiteral("203.0.113.77"));
                                user.Enter();
                                user.Tab();
                            },
                            {WholeText(ListFile(CV_IPHOSTS_FILE), ListText(kHosts, {"192.0.2.5", "198.51.100.7", "203.0.113.77"}))}},
                           // Typed, then Save clicked while the item is still open for typing.
                           {"LineEdit_AddedHostSavedAtOnce",
                            [](uitest::UserDriver& user) {
                                user.Click(Hosts::IDC_ADD);
                                user.Type(QStringLiteral("203.0.113.78"));
                            },
                            {WholeText(ListFile(CV_IPHOSTS_FILE), ListText(kHosts, {"192.0.2.5", "198.51.100.7", "203.0.113.78"}))}},
                           // Escape ends the typing in the item, not the dialog: the item
                           // stays empty (an empty line, skipped at the next load).
                           {"LineEdit_AddedHostEscaped",
                            [](uitest::UserDriver& user) {
                                user.Click(Hosts::IDC_ADD);
                                user.Type(QStringLiteral("203.0.113.79"));
                                user.Escape();
                                ASSERT_TRUE(user.IsOpen()) << "Escape in the item closed the dialog";
                                auto* list = user.Control<QListWidget>(Hosts::IDC_LIST);
                                ASSERT_EQ(list->count(), 3);
                                EXPECT_EQ(list->item(2)->text(), QString());
                            },
                            {WholeText(ListFile(CV_IPHOSTS_FILE), ListText(kHosts, {"192.0.2.5", "198.51.100.7", ""}))}},
                           {"ListSelection_Delete", Deleted(Hosts::IDC_LIST, 1, Hosts::IDC_DELETE),
                            {WholeText(ListFile(CV_IPHOSTS_FILE), ListText(kHosts, {"192.0.2.5"}))}},
                       }});
    // The global password starts enabled and saved ("s3cret"), as restored at start-up.
    entries.push_back({"GlobalPassword",
                       Press(CTrawlmarkDlg::IDC_GLOBAL_PASSWORD),
                       {},
                       {
                           {"CheckBox_Enable", Clicked(Global::IDC_ENABLE), {Whole("global/enabled", {0})}},
                           {"CheckBox_Save", Clicked(Global::IDC_SAVE),
                            {Whole("global/saved", {0}), WholeText("settings/intGlobalPasswordSaved", "0")}},
                           {"LineEdit_Password", Typed(Global::IDC_PASSWORD, "gate 42"),
                            {WholeText("global/text", "gate 42"), WholeText("settings/strGlobalPasswordEnabled", "gate 42")}},
                           // 32 characters typed: OK refuses them once, with the limit, and
                           // keeps the dialog open; one erased, OK takes the 31.
                           {"LineEdit_PasswordTooLong",
                            [](uitest::UserDriver& user) {
                                user.TypeInto(Global::IDC_PASSWORD, QString(32, QLatin1Char('k')));
                                user.Tab();
                                {
                                    uitest::MessageBoxRecorder boxes;
                                    boxes.Expect(uikit::IDOK);
                                    user.Ok();
                                    ASSERT_EQ(boxes.Boxes().size(), 1u);
                                    EXPECT_EQ(boxes.Boxes()[0].text, "Password length may not exceed 31 characters.  "
                                                                     "Please enter a new password");
                                }
                                ASSERT_TRUE(user.IsOpen()) << "the refused password closed the dialog";
                                user.Click(Global::IDC_PASSWORD);
                                user.Key(Qt::Key_End);
                                user.Key(Qt::Key_Backspace);
                                user.Tab();
                            },
                            {WholeText("global/text", std::string(31, 'k')),
                             WholeText("settings/strGlobalPasswordEnabled", std::string(31, 'k'))}},
                           TabbedThrough(),
                       }});
    // The saved switch stored as 2: untouched, OK keeps it.
    entries.push_back({"GlobalPasswordOddSettings",
                       Press(CTrawlmarkDlg::IDC_GLOBAL_PASSWORD),
                       {},
                       {TabbedThrough()},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       false,
                       nullptr,
                       [](CRegConfigTrawlmark& s) { s.intGlobalPasswordSaved = 2; }});
    entries.push_back({"About", FromSystemMenu({Qt::Key_A}), {}, {}, {Close::Ok, Close::Escape}});
    entries.push_back({"AboutInProductionMode", FromSystemMenu({Qt::Key_A}), {}, {}, {Close::Ok, Close::Escape}, true});
    entries.push_back({"SocketUtilization", FromSystemMenu({Qt::Key_Down, Qt::Key_Return}), {}, {},
                       {Close::Ok, Close::Escape}, true});
    // The production buttons: the report reads the device list, the calibration monitor
    // opens once a device is listed (its test runs only from its own buttons).
    entries.push_back({"Dy5Report", Press(CTrawlmarkDlg::IDC_DY5_REPORT), {}, {}, {Close::Ok, Close::Escape}, true,
                       ListAGenerator});
    entries.push_back({"CalibrationTest", Press(CTrawlmarkDlg::IDC_CALIBRATION_TEST), {}, {},
                       {Close::Ok, Close::Escape}, true, ListAGenerator});
    return entries;
}

const std::vector<MainEntry>& Entries()
{
    static const std::vector<MainEntry> entries = MainEntries();
    return entries;
}

CNetInterface* AddInterface(const char* name, uint32_t address, bool enabled)
{
    auto record = std::make_unique<CNetInterface>();
    record->description = std::string("Ethernet ") + name;
    record->name = name;
    record->address = address;
    record->hasAddress = true;
    record->up = true;
    record->down = false;
    record->enabled = enabled;
    record->errorCount = 3;
    CNetInterface* raw = record.get();
    CV_InterfaceList.push_back(std::move(record));
    return raw;
}

class MainWindowTable : public uitest::MainWindowFixture,
                        public ::testing::WithParamInterface<TableRun<MainEntry>> {
protected:
    void SetUp() override
    {
        uitest::MainWindowFixture::SetUp();
        const fs::path data = fs::path(uitest::TempHomeEnvironment::Root()) / "data";
        std::error_code ec;
        fs::remove_all(data / "Quorvane", ec);
        // Host names are never looked up here: the lists hold addresses.
        CIPHostList::SetDefaultResolver([](const std::string&) { return std::optional<uint32_t>(); });
        // Two interfaces, the first polled, the second left out.
        AddInterface("eth-a", 0x0A000001, true);
        AddInterface("eth-b", 0xC0A80101, false);
        // Lists of two entries each, written by the program itself.
        CIPSubnetList subnets(AppDataFolder, "Trawlmark");
        subnets.AddSubnet(CV_IPv4(10, 1, 0, 0), CV_IPv4(255, 255, 0, 0));
        subnets.AddSubnet(CV_IPv4(192, 168, 5, 0), CV_IPv4(255, 255, 255, 0));
        ASSERT_EQ(subnets.Save(), CV_IPLIST_OK);
        CIPRangeList ranges(AppDataFolder, "Trawlmark");
        ranges.AddRange(CV_IPv4(10, 0, 0, 10), CV_IPv4(10, 0, 0, 20));
        ranges.AddRange(CV_IPv4(172, 16, 0, 1), CV_IPv4(172, 16, 0, 9));
        ranges.AddRange(CV_IPv4(0, 0, 0, 0), CV_IPv4(10, 0, 0, 5));
        ASSERT_EQ(ranges.Save(), CV_IPLIST_OK);
        CIPHostList hosts(AppDataFolder, "Trawlmark");
        hosts.AddHost("192.0.2.5");
        hosts.AddHost("198.51.100.7");
        ASSERT_EQ(hosts.Save(), CV_IPLIST_OK);
        // Direct broadcasts on, hosts off; a saved global password.
        settings_->intEnableDirectBroadcasts = 1;
        settings_->intGlobalPasswordSaved = 1;
        settings_->strGlobalPasswordEnabled = "s3cret";
        settings_->Save();
    }
    void TearDown() override
    {
        CV_InterfaceList.clear();
        CIPHostList::SetDefaultResolver({});
        ProductionMode = false;
        uitest::MainWindowFixture::TearDown();
    }
};

TEST_P(MainWindowTable, OpenedFromTheMainWindow)
{
    const TableRun<MainEntry>& run = GetParam();
    const MainEntry& entry = *run.entry;
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    ProductionMode = entry.production;
    if (entry.prepare)
        entry.prepare();
    if (entry.stored) {
        entry.stored(*settings_);
        settings_->Save();
    }
    // The calibration monitor asks devices for their status only once its test runs.
    const MonitorRequestHook previousHook = SetMonitorRequestHook(
        [](CTzk1000NetAppliance&) { ADD_FAILURE() << "a status request went out"; });
    CTrawlmarkDlg window;
    uitest::UserDriver main(window);
    const Records before = MainWindowState(*settings_);
    ASSERT_EQ(before.at("global/text"), BytesOf("s3cret")) << "the saved global password was not restored";
    {
        uitest::ModalScript script;
        ScriptDown(script, entry.hops, run);
        entry.open(main);
        EXPECT_EQ(script.DialogsRun(), static_cast<int>(entry.hops.size()) + 1);
    }
    uitest::Settle(20);
    SetMonitorRequestHook(previousHook);
    EXPECT_TRUE(main.IsOpen());
    ExpectWritten(before, MainWindowState(*settings_), ExpectedChanges(run), "what the program keeps");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, MainWindowTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<MainEntry>);

// ---- the colour dialogs ----

// The setting as its record holds it: the code, then red, green and blue, least
// significant byte first.
Bytes SettingBytes(const LedColorSetting& s)
{
    return {s.code,
            static_cast<uint8_t>(s.red),
            static_cast<uint8_t>(s.red >> 8),
            static_cast<uint8_t>(s.green),
            static_cast<uint8_t>(s.green >> 8),
            static_cast<uint8_t>(s.blue),
            static_cast<uint8_t>(s.blue >> 8)};
}

struct ColorEntry {
    std::string name;
    LedColorSetting held;
    // From the colour dialog down to the one the row is about.
    std::vector<Hop> hops;
    std::vector<Edit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
};

// The setting the owner holds afterwards.
Written Setting(const LedColorSetting& s)
{
    return Whole("setting", SettingBytes(s));
}

// A custom colour as the device holds it: red 500, which the channel's box and slider
// (0-400) cannot show, green 10, blue 20.
constexpr LedColorSetting kHeldCustom{kColorCustom, 500, 10, 20};

std::vector<ColorEntry> ColorEntries()
{
    std::vector<ColorEntry> entries;
    entries.push_back(
        {"LedColor_Custom",
         kHeldCustom,
         {},
         {
             // "Green": the code and all three channels.
             {"Combo_Preset", [](uitest::UserDriver& user) { user.ChooseComboRow(CColor::IDC_PRESETS, 1); user.Tab(); },
              {Setting({1, 0, 400, 0})}},
             // "Sky" (0, 200, 400) from the file.
             {"Combo_Custom", [](uitest::UserDriver& user) { user.ChooseComboRow(CColor::IDC_CUSTOMS, 0); user.Tab(); },
              {Setting({kColorCustom, 0, 200, 400})}},
             {"LineEdit_Green", Typed(CColor::IDC_GREEN, "123"), {Setting({kColorCustom, 500, 123, 20})}},
             // One step of the blue slider: blue only; red keeps the device's 500.
             {"Slider_Blue", Arrowed(CColor::IDC_BLUE_SLIDER, Qt::Key_Right), {Setting({kColorCustom, 500, 10, 21})}},
             // A red above 400 is refused with the range, and nothing is taken.
             {"LineEdit_RedOutOfRange",
              [](uitest::UserDriver& user) {
                  uitest::MessageBoxRecorder boxes;
                  boxes.Expect(uikit::IDOK);
                  user.TypeInto(CColor::IDC_RED, QStringLiteral("450"));
                  user.Tab();
                  ASSERT_EQ(boxes.Boxes().size(), 1u);
                  EXPECT_EQ(boxes.Boxes()[0].text, "Invalid Value. Must be in the range of 0-400.");
                  EXPECT_TRUE(uitest::UserDriver::HoldsFocus(user.Control(CColor::IDC_RED)))
                      << "the refused box keeps the focus";
                  EXPECT_EQ(user.Control<QLineEdit>(CColor::IDC_RED)->text(), "500");
              },
              {}},
             TabbedThrough(),
         }});
    // A preset whose channels the device holds otherwise than the table (it shows the
    // table's): kept unless edited.
    entries.push_back({"LedColor_Preset",
                       {3, 1, 2, 3},
                       {},
                       {
                           {"Combo_Preset_Fade",
                            [](uitest::UserDriver& user) {
                                user.ChooseComboText(CColor::IDC_PRESETS, QStringLiteral("Fade"));
                                user.Tab();
                            },
                            {Setting({kColorFade, 0, 0, 0})}},
                           TabbedThrough(),
                       }});
    // A code no entry of the combo names: kept unless a channel is typed.
    entries.push_back({"LedColor_UnknownCode",
                       {70, 1, 2, 3},
                       {},
                       {
                           // A typed channel makes the colour a custom one.
                           {"LineEdit_Green", Typed(CColor::IDC_GREEN, "77"), {Setting({kColorCustom, 1, 77, 3})}},
                           TabbedThrough(),
                       }});
    entries.push_back({"SaveCustomColor",
                       kHeldCustom,
                       {{CColor::IDC_SAVE_CUSTOM, Close::Cancel}},
                       {
                           // The typed name is saved with the setting's channels.
                           {"LineEdit_Name", Typed(CSaveCustomColor::IDC_NAME, "Dusk"),
                            {WholeText("file/Quorvane/Trawlmark/customcolors.cfg",
                                       ListText("Quorvane, Inc. - Trawlmark Custom Color Definitions",
                                                {"\"Sky\",0,200,400", "\"Rose\",400,70,26", "\"Dusk\",500,10,20"}))}},
                       },
                       // Its OK with the name the dialog opens with is the save itself.
                       {Close::Cancel, Close::Escape}});
    return entries;
}

const std::vector<ColorEntry>& ColorTableEntries()
{
    static const std::vector<ColorEntry> entries = ColorEntries();
    return entries;
}

class ColorTable : public ::testing::TestWithParam<TableRun<ColorEntry>> {
protected:
    void SetUp() override
    {
        AppDataFolder = uitest::TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        std::error_code ec;
        fs::remove_all(AppDataFolder, ec);
        ASSERT_EQ(SaveCustomColors({{"Sky", 0, 200, 400}, {"Rose", 400, 70, 26}}), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(AppDataFolder, ec);
    }
};

TEST_P(ColorTable, OpenedAsItsOwnersOpenIt)
{
    const TableRun<ColorEntry>& run = GetParam();
    const ColorEntry& entry = *run.entry;
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    // The owner's record, and what it takes over: the dialog edits a copy in place, and
    // the owner keeps the copy only after OK.
    LedColorSetting held = entry.held;
    const auto state = [&held] {
        Records out;
        out["setting"] = SettingBytes(held);
        AddFiles(out);
        return out;
    };
    const Records before = state();
    {
        uitest::ModalScript script;
        ScriptDown(script, entry.hops, run);
        LedColorSetting copy = held;
        CColor dialog(nullptr, &copy);
        if (uikit::RunModal(dialog) == uikit::IDOK)
            held = copy;
        EXPECT_EQ(script.DialogsRun(), static_cast<int>(entry.hops.size()) + 1);
    }
    ExpectWritten(before, state(), ExpectedChanges(run), "the setting and the colour file");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ColorTable, ::testing::ValuesIn(RunsOf(ColorTableEntries())), RunName<ColorEntry>);

}  // namespace
