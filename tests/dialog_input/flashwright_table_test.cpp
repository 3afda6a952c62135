// Every dialog of the update program as an operator drives it, by input events only: the
// production dialog itself, the setup, device password and About dialogs it opens, and the
// "Database" dialog the start-up opens with -database. Untouched, closed with OK, Cancel or
// Escape, nothing the program holds or stores changes and nothing is sent; one edit per
// kind of field, Tab, OK, and exactly the values the edit names are held; a typed value the
// dialog refuses gives its message, keeps the dialog open and changes nothing.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "dialog_table.h"
#include "flashwright/aboutdlg.h"
#include "flashwright/databasesettingsdlg.h"
#include "flashwright/getpassworddlg.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "gui_app.h"
#include "uikit_script.h"

namespace {

using namespace dialogtable;
using Dlg = CTZKUpdateProductionDlg;
using Setup = CTZKUpdateUserSetupDlg;
using Database = CDatabaseSettingsDlg;

// What the program holds and stores, by name.
using Held = std::map<std::string, std::string>;

// An edit, or a typed value the dialog refuses: `refusal` is the message it gives (at OK,
// which keeps the dialog open, and the table cancels it; in the production dialog, at the
// button the input ends with). With `cancelled` the edit is closed with Cancel, not OK.
struct FlashEdit : Edit {
    std::string refusal;
    bool cancelled = false;
};

struct FlashEntry {
    std::string name;
    // Where the dialog opens: the start-up (before the production dialog), the production
    // dialog itself, or a dialog the production dialog opens.
    enum class Where { Startup, Production, Child } where = Where::Child;
    // What the operator does in the production dialog first (not part of the run).
    std::function<void(uitest::UserDriver&)> prepare;
    // The operator's input in the production dialog that opens the child dialog.
    std::function<void(uitest::UserDriver&, Dlg&)> open;
    std::vector<FlashEdit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
    // Settings stored before the run beyond the table's own (values the controls cannot
    // show as they are).
    std::function<void(CRegConfigTZKUpdate&)> stored = nullptr;
};

// The folder the stand-in folder browser picks.
const char* const kBrowsedFolder = "/srv/firmware-browsed";

// Ticks "firmware update" and runs Setup once with a typed folder, so that the entry opens
// Setup as on any later use.
void FolderChosenOnce(uitest::UserDriver& main)
{
    main.Click(Dlg::IDC_FIRMWARE_UPDATE);
    uitest::ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& setup) {
        setup.TypeInto(Setup::IDC_FOLDER, QStringLiteral("/srv/firmware"));
        setup.Tab();
        setup.Ok();
    }));
    main.Click(Dlg::IDC_SETUP);
    EXPECT_EQ(script.DialogsRun(), 1);
}

// Selects what stands in a line edit and deletes it, then Tab away.
std::function<void(uitest::UserDriver&)> Emptied(int id)
{
    return [id](uitest::UserDriver& user) {
        user.TypeInto(id, QString());
        user.Key(Qt::Key_Delete);
        user.Tab();
    };
}

// Keys typed into a control (any characters), then Tab away.
std::function<void(uitest::UserDriver&)> TypedText(int id, const QString& text)
{
    return [id, text](uitest::UserDriver& user) {
        user.TypeInto(id, text);
        user.Tab();
    };
}

// A password one character longer than the database server takes.
const std::string kPassword129Text = std::string(CDatabaseSettingsDlg::kPasswordMax, 'p') + "q";
const char* const kPassword129 = kPassword129Text.c_str();

// Types `address` into the production dialog's address and presses Locate.
std::function<void(uitest::UserDriver&)> Located(const char* address)
{
    return [address](uitest::UserDriver& user) {
        user.TypeInto(Dlg::IDC_IPADDRESS, QString::fromLatin1(address));
        user.Tab();
        user.Click(Dlg::IDC_LOCATE);
    };
}

std::vector<FlashEntry> FlashEntries()
{
    std::vector<FlashEntry> entries;
    using Where = FlashEntry::Where;
    entries.push_back(
        {"Production",
         Where::Production,
         nullptr,
         nullptr,
         {
             {{"LineEdit_Address", Typed(Dlg::IDC_IPADDRESS, "192.0.2.77"), {WholeText("AddressText", "192.0.2.77")}}},
             // Ticking it fills the family list, which then shows its prompt entry.
             {{"CheckBox_SetConfiguration", Clicked(Dlg::IDC_SET_CONFIGURATION),
               {WholeText("SetConfiguration", "1"), WholeText("Family", "-- select family --/0")}}},
             {{"CheckBox_FirmwareUpdate", Clicked(Dlg::IDC_FIRMWARE_UPDATE), {WholeText("FirmwareUpdate", "1")}}},
             {{"CheckBox_UsbConnection", Clicked(Dlg::IDC_USB_CONNECTION), {WholeText("UsbConnection", "1")}}},
             // An address that is not one device's: Locate refuses it and sends nothing; the
             // text stays as typed.
             {{"LineEdit_AddressBroadcast", Located("255.255.255.255"), {WholeText("AddressText", "255.255.255.255")}},
              "\"255.255.255.255\" is not the address of one device.  Enter the device's IPv4 address, for "
              "example 192.168.1.100."},
             {{"LineEdit_AddressDigitTooMany", Located("192.168.100.1000"), {WholeText("AddressText", "192.168.100.1000")}},
              "\"192.168.100.1000\" is not the address of one device.  Enter the device's IPv4 address, for "
              "example 192.168.1.100."},
             {{"LineEdit_AddressNotDotted", Located("hall-7"), {WholeText("AddressText", "hall-7")}},
              "\"hall-7\" is not the address of one device.  Enter the device's IPv4 address, for example "
              "192.168.1.100."},
             {{"ComboBox_Family",
               [](uitest::UserDriver& user) {
                   user.Click(Dlg::IDC_SET_CONFIGURATION);
                   user.ChooseComboRow(Dlg::IDC_FAMILY, 2);
                   user.Tab();
               },
               // Its third entry; the device list then shows its prompt entry.
               {dialogtable::Setup(WholeText("SetConfiguration", "1")), WholeText("Family", "HVL1000/2065"),
                WholeText("Device", "-- select device --/0")}}},
         },
         // The main window has no Cancel; Exit is its OK.
         {Close::Ok, Close::Escape}});
    entries.push_back(
        {"Setup",
         Where::Child,
         FolderChosenOnce,
         [](uitest::UserDriver& main, Dlg&) { main.Click(Dlg::IDC_SETUP); },
         {
             {{"EditableCombo_Folder", Typed(Setup::IDC_FOLDER, "/srv/other"),
               {WholeText("FirmwareFolder", "/srv/other"), WholeText("FolderText", "/srv/other")}}},
             // Only the text segment module: the programming flags 4 (engineering mode).
             {{"CheckBox_TextSegmentOnly", Clicked(Setup::IDC_TEXT_SEGMENT_ONLY), {WholeText("ProgrammingFlags", "4")}}},
             // A choice with no effect beyond the dialog.
             {{"CheckBox_AllWithTextSegments", Clicked(Setup::IDC_ALL_WITH_TEXT_SEGMENTS), {}}},
             // A browsed folder is also the next browser's start, saved at once.
             {{"Button_Browse", Clicked(Setup::IDC_BROWSE),
               {WholeText("FirmwareFolder", kBrowsedFolder), WholeText("FolderText", kBrowsedFolder),
                WholeText("LastFolder", kBrowsedFolder)}}},
             // Cancel keeps folder and flags; a browsed folder is the next browser's start
             // all the same.
             {{"EditableCombo_FolderCancelled", Typed(Setup::IDC_FOLDER, "/srv/other"), {}}, "", true},
             {{"CheckBox_TextSegmentOnlyCancelled", Clicked(Setup::IDC_TEXT_SEGMENT_ONLY), {}}, "", true},
             {{"Button_BrowseCancelled", Clicked(Setup::IDC_BROWSE), {WholeText("LastFolder", kBrowsedFolder)}}, "", true},
         }});
    entries.push_back({"DevicePassword",
                       Where::Child,
                       nullptr,
                       [](uitest::UserDriver& main, Dlg&) { main.Click(Dlg::IDC_DEVICE_PASSWORD); },
                       {
                           {{"LineEdit_Password", Typed(CGetPasswordDlg::IDC_PASSWORD, "Tern-9"),
                             {WholeText("DevicePassword", "Tern-9")}}},
                           {{"CheckBox_ShowPassword", Clicked(CGetPasswordDlg::IDC_SHOW_PASSWORD), {}}},
                           {{"LineEdit_PasswordCancelled", Typed(CGetPasswordDlg::IDC_PASSWORD, "Tern-9"), {}},
                            "",
                            true},
                           {{"LineEdit_PasswordNotLatin1",
                             TypedText(CGetPasswordDlg::IDC_PASSWORD, QStringLiteral("Tern\u20AC9")),
                             {}},
                            CGetPasswordDlg::kNotLatin1Text},
                           // An empty password confirmed with OK is the device password.
                           {{"LineEdit_PasswordEmptied", Emptied(CGetPasswordDlg::IDC_PASSWORD),
                             {WholeText("DevicePassword", "")}}},
                       }});
    // The About box from the window's system menu: the menu opened with a click, its item
    // chosen with the keyboard.
    entries.push_back({"About",
                       Where::Child,
                       nullptr,
                       [](uitest::UserDriver& main, Dlg& dlg) {
                           uitest::WhenShown choose([](QWidget& menu) {
                               QTest::keyClick(&menu, Qt::Key_Down);
                               QTest::keyClick(&menu, Qt::Key_Return);
                           });
                           main.Click(dlg.SystemMenuButton());
                       },
                       {},
                       {Close::Ok, Close::Escape}});
    entries.push_back(
        {"Database",
         Where::Startup,
         nullptr,
         nullptr,
         {
             {{"LineEdit_Server", Typed(Database::IDC_SERVER, "db-west.example"),
               {WholeText("DatabaseServer", "db-west.example")}}},
             {{"LineEdit_Port", Typed(Database::IDC_PORT, "3307"), {WholeText("DatabasePort", "3307")}}},
             {{"LineEdit_Account", Typed(Database::IDC_ACCOUNT, "line_two"), {WholeText("DatabaseAccount", "line_two")}}},
             {{"LineEdit_DatabaseName", Typed(Database::IDC_DATABASE, "product_b"),
               {WholeText("DatabaseName", "product_b")}}},
             {{"LineEdit_Password", Typed(Database::IDC_PASSWORD, "Sealed-8"), {WholeText("DatabasePassword", "Sealed-8")}}},
             {{"LineEdit_ServerCancelled", Typed(Database::IDC_SERVER, "db-west.example"), {}}, "", true},
             {{"LineEdit_PortOutOfRange", Typed(Database::IDC_PORT, "70000"), {}}, Database::kBadPortText},
             {{"LineEdit_PortZero", Typed(Database::IDC_PORT, "0"), {}}, Database::kBadPortText},
             // A digit too many is refused, not cut off into another port.
             {{"LineEdit_PortSixDigits", Typed(Database::IDC_PORT, "123456"), {}}, Database::kBadPortText},
             // A password longer than the server takes, or with a character the settings
             // cannot keep, is refused, not stored as another password.
             {{"LineEdit_PasswordTooLong", Typed(Database::IDC_PASSWORD, kPassword129), {}},
              Database::kLongPasswordText},
             {{"LineEdit_PasswordNotLatin1", TypedText(Database::IDC_PASSWORD, QStringLiteral("Sealed\u20AC7")), {}},
              Database::kNotLatin1Text},
             {{"LineEdit_AccountNotLatin1", TypedText(Database::IDC_ACCOUNT, QStringLiteral("line\u0142")), {}},
              Database::kNotLatin1Text},
             {{"LineEdit_ServerWithSpace", Typed(Database::IDC_SERVER, "db west"), {}}, Database::kBadServerText},
             {{"LineEdit_ServerEmpty", Emptied(Database::IDC_SERVER), {}}, Database::kNoServerText},
             {{"LineEdit_AccountEmpty", Emptied(Database::IDC_ACCOUNT), {}}, Database::kNoAccountText},
         }});
    // Stored settings the fields cannot show as they are: an account with spaces around it
    // (the dialog trims what it takes), a server name longer than the field's 255
    // characters, a database name longer than its 64. Untouched, OK keeps them; a typed
    // port is taken and nothing else changes.
    entries.push_back({"DatabaseOddSettings",
                       Where::Startup,
                       nullptr,
                       nullptr,
                       {{{"LineEdit_Port", Typed(Database::IDC_PORT, "3307"), {WholeText("DatabasePort", "3307")}}}},
                       {Close::Ok, Close::Cancel, Close::Escape},
                       [](CRegConfigTZKUpdate& s) {
                           s.strDatabaseAccount = " product_update ";
                           s.strDatabaseServer = "db-" + std::string(260, 'h') + ".example";
                           s.strDatabaseName = std::string(70, 'p');
                       }});
    return entries;
}

const std::vector<FlashEntry>& Entries()
{
    static const std::vector<FlashEntry> entries = FlashEntries();
    return entries;
}

// What the program holds, as records of text by name.
Records AsRecords(const Held& held)
{
    Records out;
    for (const auto& [name, value] : held)
        out[name] = Bytes(value.begin(), value.end());
    return out;
}

class FlashwrightTable : public ::testing::TestWithParam<TableRun<FlashEntry>> {
protected:
    void SetUp() override
    {
        Switches = TZKUpdateSwitches{};
        Switches.engineering = true;
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strLastFolder = "/srv";
        settings_->strPassword = "Kestrel-44";
        settings_->strDatabaseServer = "db-hall.example";
        settings_->intDatabasePort = 3306;
        settings_->strDatabaseAccount = "product_update";
        settings_->strDatabaseName = "product";
        settings_->strDatabasePassword = "Sealed-7";
        previousBrowser_ = Setup::SetFolderBrowser(
            [](QWidget*, const QString&, const QString&) { return QString::fromLatin1(kBrowsedFolder); });
        CV_InterfaceList.clear();
        CV_DestroyList();
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& copy) {
            ++sends_;
            return static_cast<int>(copy.bytes.size());
        };
    }
    void TearDown() override
    {
        dlg_.reset();
        CV_SendCopyInterceptor = nullptr;
        Setup::SetFolderBrowser(previousBrowser_);
        settings_.reset();
        Switches = TZKUpdateSwitches{};
    }

    Held Now() const
    {
        const CRegConfigTZKUpdate& s = *settings_;
        Held held = {
            {"LastFolder", s.strLastFolder},
            {"StoredDevicePassword", s.strPassword},
            {"DatabaseServer", s.strDatabaseServer},
            {"DatabasePort", std::to_string(s.intDatabasePort)},
            {"DatabaseAccount", s.strDatabaseAccount},
            {"DatabaseName", s.strDatabaseName},
            {"DatabasePassword", s.strDatabasePassword},
        };
        if (!dlg_)
            return held;
        const Dlg& d = *dlg_;
        held["FirmwareFolder"] = d.FirmwareFolder();
        held["ProgrammingFlags"] = std::to_string(d.ProgrammingFlags());
        held["DevicePassword"] = d.DevicePassword();
        held["TargetAddress"] = std::to_string(d.TargetAddress());
        held["AddressText"] = d.Control<QLineEdit>(Dlg::IDC_IPADDRESS)->text().toStdString();
        held["FolderText"] = d.Control<QLineEdit>(Dlg::IDC_FIRMWARE_FOLDER)->text().toStdString();
        const std::pair<const char*, int> boxes[] = {{"SetConfiguration", Dlg::IDC_SET_CONFIGURATION},
                                                     {"FirmwareUpdate", Dlg::IDC_FIRMWARE_UPDATE},
                                                     {"UsbConnection", Dlg::IDC_USB_CONNECTION},
                                                     {"Listener", Dlg::IDC_ZILOG_LISTENER},
                                                     {"Logging", Dlg::IDC_ENABLE_LOGGING}};
        for (const auto& [name, id] : boxes)
            held[name] = d.Control<QCheckBox>(id)->isChecked() ? "1" : "0";
        const production::ProductionChoices choices = d.CurrentChoices();
        held["Family"] = choices.familyText + "/" + std::to_string(choices.familyId);
        held["Device"] = choices.deviceText + "/" + std::to_string(choices.productId);
        held["DisplayType"] = choices.displayTypeText;
        std::ostringstream checked;
        for (int id : choices.checked)
            checked << id << ' ';
        held["Checked"] = checked.str();
        return held;
    }

    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::unique_ptr<Dlg> dlg_;
    Setup::FolderBrowser previousBrowser_;
    int sends_ = 0;
};

TEST_P(FlashwrightTable, DrivenAsAnOperator)
{
    const TableRun<FlashEntry>& run = GetParam();
    const FlashEntry& entry = *run.entry;
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    const FlashEdit* edit = run.untouched ? nullptr : &entry.edits[run.edit];
    const bool refused = edit && !edit->refusal.empty();
    const bool refusedAtOk = refused && entry.where != FlashEntry::Where::Production;

    if (entry.stored)
        entry.stored(*settings_);
    std::unique_ptr<uitest::UserDriver> main;
    if (entry.where != FlashEntry::Where::Startup) {
        dlg_ = std::make_unique<Dlg>();
        main = std::make_unique<uitest::UserDriver>(*dlg_);
        if (entry.prepare)
            entry.prepare(*main);
    }
    const Held before = Now();
    sends_ = 0;
    {
        uitest::MessageBoxRecorder boxes;
        if (refused)
            boxes.Expect(uikit::IDOK);
        const auto drive = [&](uitest::UserDriver& user) {
            if (run.untouched) {
                CloseWith(user, run.close);
                return;
            }
            edit->input(user);
            if (edit->cancelled) {
                user.Cancel();
                return;
            }
            user.Ok();
            if (!refusedAtOk)
                return;
            ASSERT_TRUE(user.IsOpen()) << "a refused value keeps the dialog open";
            user.Cancel();
        };
        switch (entry.where) {
        case FlashEntry::Where::Production:
            drive(*main);
            EXPECT_FALSE(main->IsOpen());
            break;
        case FlashEntry::Where::Startup: {
            uitest::ModalScript script;
            script.Then(uitest::Driven(drive));
            Database dialog(nullptr, *settings_);
            uikit::RunModal(dialog);
            EXPECT_EQ(script.DialogsRun(), 1);
            break;
        }
        case FlashEntry::Where::Child: {
            uitest::ModalScript script;
            script.Then(uitest::Driven(drive));
            entry.open(*main, *dlg_);
            EXPECT_EQ(script.DialogsRun(), 1);
            break;
        }
        }
        if (refused) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), edit->refusal);
        }
    }
    uitest::Settle(20);
    ExpectWritten(AsRecords(before), AsRecords(Now()), ExpectedChanges(run), "what the program holds and stores");
    EXPECT_EQ(sends_, 0) << "nothing is sent";
}

// The production database cannot be reached (no server set; a server on the loopback
// that refuses): the operator reads why, then how to point the program at the right
// database, and the program ends.
TEST_F(FlashwrightTable, AFailedConnectionTellsHowToChooseTheDatabase)
{
    struct Case {
        const char* server;
        uint32_t port;
        const char* why;
    };
    const Case cases[] = {{"", 3306, "no database server address is set"}, {"127.0.0.1", 1, "127.0.0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        Switches.engineering = false;
        settings_->strDatabaseServer = c.server;
        settings_->intDatabasePort = c.port;
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        boxes.Expect(uikit::IDOK);
        dlg_ = std::make_unique<Dlg>();
        uitest::UserDriver main(*dlg_, false);
        dlg_->show();
        uitest::Settle(20);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Database Problem");
        EXPECT_NE(boxes.Boxes()[0].text.toStdString().find(c.why), std::string::npos)
            << boxes.Boxes()[0].text.toStdString();
        EXPECT_EQ(boxes.Boxes()[1].title.toStdString(), "Database Error");
        EXPECT_EQ(boxes.Boxes()[1].text.toStdString(), std::string(ProductionDatabase::kConnectFailedText) + "\n\n" +
                                                           ProductionDatabase::kChooseDatabaseText);
        EXPECT_NE(boxes.Boxes()[1].text.indexOf(QStringLiteral("-database")), -1);
        EXPECT_FALSE(main.IsOpen()) << "the program ends";
        EXPECT_EQ(dlg_->Database(), nullptr);
        dlg_.reset();
    }
    EXPECT_EQ(sends_, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FlashwrightTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<FlashEntry>);

}  // namespace
