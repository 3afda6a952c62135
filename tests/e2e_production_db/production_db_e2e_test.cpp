// Production runs as an operator makes them, in the private test network with a private
// production database server (tests/e2e/testdb.sh on the host namespace's loopback): the
// production dialog opens the database, a simulated newer-platform device that has no
// identity of the maker yet is located by address and provisioned, and its serial number
// and MAC addresses come from the database. Two stations at once are two processes of this
// binary (the disabled Station test, run by the parent), one with system-chosen ports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QSettings>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QToolButton>
#include <QPushButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/interfaces.h"
#include "database_settings_steps.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "flashwright/downloadcommands.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/updatemachine.h"
#include "gui_app.h"
#include "production_dialog_steps.h"
#include "testdb.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "update_support.h"

namespace machine_test_folder {
// A temporary firmware folder, removed with the object.
struct Folder {
    Folder()
    {
        char tmpl[] = "/tmp/qv-dbfw-XXXXXX";
        path = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};
}  // namespace machine_test_folder

namespace {

using Dlg = CTZKUpdateProductionDlg;
using Strings = std::vector<std::string>;

constexpr const char* kPassword = "Kestrel-44";
struct SimDevice {
    const char* ip;
    const char* mac;
};
// Not the maker's prefix: each unit needs a new identity.
constexpr SimDevice kUnit{"192.0.2.62", "02:51:0a:00:00:62"};
constexpr SimDevice kStations[2] = {{"192.0.2.63", "02:51:0a:00:00:63"}, {"192.0.2.64", "02:51:0a:00:00:64"}};
// A first-platform unit without an address of the maker.
constexpr SimDevice kFirstUnit{"192.0.2.66", "02:51:0a:00:00:66"};
// A reworked first-platform unit: an address of the maker that the finished products name.
constexpr SimDevice kReworked{"192.0.2.67", "02:51:56:00:00:67"};
constexpr const char* kReworkedMacText = "02:51:56:00:00:67";

std::optional<ProvisioningRecord> ConfigOf(const std::string& status)
{
    const size_t at = status.find(" config=");
    if (at == std::string::npos)
        return std::nullopt;
    const size_t from = at + 8;
    const std::string hex = status.substr(from, status.find(' ', from) - from);
    if (hex == "-" || hex.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    ProvisioningRecord record(DownloadForm::Newer);
    if (!record.Assign(bytes))
        return std::nullopt;
    return record;
}

// The device holds the record as it came over the wire, its 32-bit numbers least
// significant byte first; the record reads them most significant byte first.
uint32_t WireNumber(uint32_t asRead)
{
    return __builtin_bswap32(asRead);
}

// The serial number of today's first unit, YYDDD001.
uint32_t TodaysFirstSerial()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return static_cast<uint32_t>(((t.tm_year % 100) * 1000 + t.tm_yday + 1) * 1000 + 1);
}

std::string EightDigits(uint32_t serial)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08u", serial);
    return text;
}

// Lets the machine's long waits pass at once: the clock jumps while the machine waits for
// the device's options request or for its restart.
void SkipWaits(CUpdateStateMachine& m, update_support::ShiftedClock& clock)
{
    if (m.GetState() == CLIENT_PROG_STATE_SEND_CONFIGURATION)
        clock.offset += 200;
}

// The lines of the dialog's activity list.
Strings ActivityLines(Dlg& dlg)
{
    Strings lines;
    auto* list = production_steps::Control<QListWidget>(dlg, Dlg::IDC_ACTIVITY_LOG);
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

bool AnyLineHas(const Strings& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class ProductionDatabaseE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork() || !testdb::Available() || std::getenv("QV_STATION"))
            return;
        std::vector<std::pair<char, std::string>> lines;
        for (const SimDevice& d : {kUnit, kStations[0], kStations[1]})
            lines.push_back({'a', std::string("add ip=") + d.ip + " mac=" + d.mac +
                                      " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2 password=" +
                                      kPassword});
        for (const SimDevice& d : {kFirstUnit, kReworked})
            lines.push_back({'a', std::string("add ip=") + d.ip + " mac=" + d.mac +
                                      " family=64 device=1 fw=5.14.38 bootloader=2.5.0 flags=1 password=" + kPassword});
        e2e::AddSimDevices(lines);
    }

    void SetUp() override
    {
        if (!e2e::InNetwork() || !testdb::Available())
            GTEST_SKIP() << "runs inside the private test network with the test database (tests/e2e)";
        ASSERT_TRUE(sim_.Connect(std::getenv("QV_SIM_A")));
        admin_.emplace();
        Switches = TZKUpdateSwitches{};
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strPassword = kPassword;
        const ProductionDatabaseSettings db = testdb::ProgramSettings();
        settings_->strDatabaseServer = db.server;
        settings_->intDatabasePort = db.port;
        settings_->strDatabaseAccount = db.account;
        settings_->strDatabasePassword = db.password;
        settings_->strDatabaseName = db.database;
    }

    void TearDown() override
    {
        dlg_.reset();
        if (openerSet_)
            SetProductionDatabaseOpener(previousOpener_);
        production_steps::StopLibrary(replyThread_);
        settings_.reset();
        Switches = TZKUpdateSwitches{};
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = sim_.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }
    void ResetDevice(const SimDevice& d)
    {
        Sim(std::string("update reset mac=") + d.mac);
        Sim(std::string("received mac=") + d.mac + " clear");
    }
    std::optional<ProvisioningRecord> DeviceConfig(const SimDevice& d)
    {
        return ConfigOf(Sim(std::string("update status mac=") + d.mac));
    }

    void StartLibrary(bool randomPorts) { production_steps::StartLibrary(replyThread_, randomPorts); }

    // A firmware folder with the first platform's primary application, made by objcopy.
    void WriteFirstPrimary(const std::string& folder)
    {
        update_support::WriteFile(folder + "/primary.bin", update_support::RandomBytes(3000, 9));
        ASSERT_EQ(update_support::ToolError({"objcopy", "-I", "binary", "-O", "ihex", folder + "/primary.bin",
                                             folder + "/tzkPrimary.hex"}),
                  "");
    }

    // Opens the dialog, sets up the firmware folder, locates the first-platform unit `d`
    // and presses Start; the machine of the run.
    CUpdateStateMachine* StartFirstPlatformUpdate(const SimDevice& d, const std::string& folder)
    {
        dlg_ = production_steps::Open(clock_);
        if (!dlg_->Database())
            return nullptr;
        production_steps::SetupWithFolder(*dlg_, folder);
        C<QLineEdit>(Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(d.ip));
        if (!production_steps::Locate(*dlg_) || !dlg_->IsFound())
            return nullptr;
        C<QPushButton>(Dlg::IDC_START)->click();
        return dlg_->UpdateMachine();
    }

    // The reworked unit asks for a new serial number; its address stands in the finished
    // products as unit 25001005.
    void ReworkedUnitRecorded()
    {
        admin_->Clear();
        admin_->Exec(std::string("INSERT INTO products_mac (mac_address, generic_part_number, serial_number, "
                                 "`timestamp`) VALUES ('") +
                     kReworkedMacText + "', 'TZK1000', '25001005', '2025-01-01 08:00:00')");
        const std::string mac = std::string(" mac=") + kReworked.mac;
        Sim("update-first reset" + mac);
        Sim("update-first set" + mac + " modules=256:1 serial-invalid=1");
    }

    // What the dialog's MAC address and serial number fields show.
    std::pair<std::string, std::string> IdentityShown()
    {
        return {C<QLabel>(Dlg::IDC_MAC_ADDRESS)->text().toStdString(),
                C<QLabel>(Dlg::IDC_SERIAL_NUMBER)->text().toStdString()};
    }

    // The dialog's result text once the state text says the run failed.
    std::string FailureShown()
    {
        production_steps::RunEventsUntil(
            [&] { return C<QLabel>(Dlg::IDC_MACHINE_STATE)->text() == QStringLiteral("Failed"); },
            std::chrono::seconds(30));
        return C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->text().toStdString();
    }

    template <class W = QWidget>
    W* C(int id)
    {
        return production_steps::Control<W>(*dlg_, id);
    }

    // Opens the dialog, chooses HVL6000 with configuration only and locates `d`; whether
    // the dialog is connected and found it.
    bool LocateForProvisioning(const SimDevice& d)
    {
        dlg_ = production_steps::Open(clock_);
        if (!dlg_->Database())
            return false;
        C<QCheckBox>(Dlg::IDC_SET_CONFIGURATION)->click();
        production_steps::Choose(*C<QComboBox>(Dlg::IDC_FAMILY), QStringLiteral("HVL6000"));
        C<QLineEdit>(Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(d.ip));
        return production_steps::Locate(*dlg_) && dlg_->IsFound();
    }

    // LocateForProvisioning, then Start; the machine of the run.
    CUpdateStateMachine* StartProvisioning(const SimDevice& d)
    {
        if (!LocateForProvisioning(d))
            return nullptr;
        C<QPushButton>(Dlg::IDC_START)->click();
        return dlg_->UpdateMachine();
    }

    void ExpectProvisioned(const SimDevice& d, uint32_t serial, const Strings& macs)
    {
        const std::optional<ProvisioningRecord> record = DeviceConfig(d);
        ASSERT_TRUE(record) << "the device got no configuration";
        EXPECT_EQ(WireNumber(record->FamilyId()), 2072u);
        EXPECT_EQ(WireNumber(record->ProductId()), 1u);
        EXPECT_EQ(record->ProductFlag(), 2);
        EXPECT_EQ(WireNumber(record->SerialNumber()), serial);
        ASSERT_EQ(record->MacCount(), 3);
        Strings got;
        for (size_t i = 0; i < 3; ++i)
            got.push_back(ProductionDatabase::MacText(record->MacAddressAt(i)));
        EXPECT_EQ(got, macs);
    }

    // The dialog's database opens with statements that fail after kShortTimeOutS without
    // an answer, in place of the program's 30 s. The statement meant to go unanswered is
    // held by the server (HeldStatement) until the test lets it go; every other statement
    // of the run must still answer within that time on a busy machine, hence not one
    // second. Put back when the test ends.
    static constexpr unsigned kShortTimeOutS = 5;
    void ShortStatementTimeOut()
    {
        previousOpener_ = SetProductionDatabaseOpener([]() -> std::unique_ptr<UpdateIdentityDatabase> {
            auto db = std::make_unique<BackgroundProductionDatabase>([] {
                ProductionDatabaseSettings s = ConfiguredDatabaseSettings();
                s.readWriteTimeoutS = kShortTimeOutS;
                return s;
            });
            if (!db->Open())
                return nullptr;
            return db;
        });
        openerSet_ = true;
    }

    // What a trigger does to hold the station's statement: it waits for a lock that the
    // administrator's connection holds from HoldStatements until LetStatementsGo (or until
    // the server finds the station's connection gone). Its answer thus comes only after
    // the station gave up on it, however slow the machine.
    static constexpr const char* kHeldStatement =
        "SET @qv_got = GET_LOCK('qv_hold', 600), @qv_let = RELEASE_LOCK('qv_hold')";
    bool HoldStatements() { return admin_->Rows("SELECT GET_LOCK('qv_hold', 0)") == Strings{"1"}; }
    void LetStatementsGo() { admin_->Rows("SELECT RELEASE_LOCK('qv_hold')"); }

    // Runs the dialog's timers until the machine `m` is final, or the dialog has no longer
    // `m` as its machine (so `m` is never touched after the dialog deleted it).
    bool RunWhileMachineIs(CUpdateStateMachine* m, const std::function<void()>& watch = [] {})
    {
        return production_steps::RunEventsUntil(
            [&] {
                if (dlg_->UpdateMachine() != m)
                    return true;
                watch();
                return m->IsFinal();
            },
            std::chrono::seconds(90));
    }

    uitest::ModalScript strayDialogs_;
    ProductionDatabaseOpener previousOpener_;
    bool openerSet_ = false;
    devsim::Client sim_;
    update_support::ShiftedClock clock_;
    std::optional<testdb::Admin> admin_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::unique_ptr<Dlg> dlg_;
};

TEST_F(ProductionDatabaseE2e, ANewUnitGetsTodaysFirstSerialAndThreeAddressesFromThePool)
{
    uitest::MessageBoxRecorder strayBoxes;
    admin_->Clear();
    admin_->AddFree({"00:1B:C5:00:10:01", "00:1B:C5:00:10:02", "00:1B:C5:00:10:03", "00:1B:C5:00:10:04"});
    admin_->Exec("INSERT INTO pool_mac VALUES ('00:1B:C5:00:10:00', '25001001', '2025-01-01 08:00:00')");
    ResetDevice(kUnit);
    StartLibrary(false);

    CUpdateStateMachine* m = StartProvisioning(kUnit);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());

    const uint32_t serial = TodaysFirstSerial();
    char serialText[16];
    std::snprintf(serialText, sizeof serialText, "%08u", serial);
    ExpectProvisioned(kUnit, serial, {"00:1B:C5:00:10:01", "00:1B:C5:00:10:02", "00:1B:C5:00:10:03"});
    const std::string s = serialText;
    EXPECT_EQ(admin_->Rows("SELECT mac_address, serial_number FROM pool_mac ORDER BY mac_address"),
              (Strings{"00:1B:C5:00:10:00|25001001", "00:1B:C5:00:10:01|" + s, "00:1B:C5:00:10:02|" + s,
                       "00:1B:C5:00:10:03|" + s, "00:1B:C5:00:10:04|NULL"}));
    EXPECT_EQ(admin_->Rows("SELECT mac_address, generic_part_number, serial_number, port FROM products_mac ORDER BY "
                           "port"),
              (Strings{"00:1B:C5:00:10:01|TARNHOLM|" + s + "|1", "00:1B:C5:00:10:02|TARNHOLM|" + s + "|2",
                       "00:1B:C5:00:10:03|TARNHOLM|" + s + "|3"}));
}

TEST_F(ProductionDatabaseE2e, AFirstPlatformUnitWithoutAnAddressGetsOneAndASerialFromThePool)
{
    uitest::MessageBoxRecorder strayBoxes;
    admin_->Clear();
    admin_->AddFree({"00:1B:C5:00:30:01", "00:1B:C5:00:30:02"});
    const std::string mac = std::string(" mac=") + kFirstUnit.mac;
    Sim("update-first reset" + mac);
    Sim("update-first set" + mac + " modules=256:1");
    machine_test_folder::Folder folder;
    ASSERT_NO_FATAL_FAILURE(WriteFirstPrimary(folder.path));
    StartLibrary(false);

    CUpdateStateMachine* m = StartFirstPlatformUpdate(kFirstUnit, folder.path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());

    // The configuration the device took: the record behind the 8-byte guard pair, its MAC
    // address at 8 and its serial number, least significant byte first, at 15.
    const std::string config = Sim("update-first config" + mac);
    const std::string hex = config.substr(config.find("hex=") + 4);
    ASSERT_EQ(hex.size(), 59u * 2) << config;
    EXPECT_EQ(hex.substr(2 * (8 + 8), 12), "001bc5003001");
    const uint32_t serial = TodaysFirstSerial();
    char serialHex[16];
    std::snprintf(serialHex, sizeof serialHex, "%02x%02x%02x%02x", serial & 0xFF, (serial >> 8) & 0xFF,
                  (serial >> 16) & 0xFF, serial >> 24);
    EXPECT_EQ(hex.substr(2 * (8 + 15), 8), serialHex);
    char serialText[16];
    std::snprintf(serialText, sizeof serialText, "%08u", serial);
    const std::string s = serialText;
    EXPECT_EQ(admin_->Rows("SELECT mac_address, serial_number FROM pool_mac ORDER BY mac_address"),
              (Strings{"00:1B:C5:00:30:01|" + s, "00:1B:C5:00:30:02|NULL"}));
    EXPECT_EQ(admin_->Rows("SELECT mac_address, generic_part_number, serial_number FROM products_mac"),
              (Strings{"00:1B:C5:00:30:01|TZK1000|" + s}));
    // The identity fields show what the unit now holds: both new.
    EXPECT_EQ(IdentityShown(), std::make_pair(std::string("00:1B:C5:00:30:01"), s));
}

// A fresh station: no database settings at all. The installer types them into the
// "Database" dialog (shown and active, Tab from field to field, OK); the settings file
// then holds the server, port, account and database as text and the password only
// sealed, a new run of the program reads them back whole, and its production dialog
// connects and provisions a unit with a serial number and an address from the pool.
TEST_F(ProductionDatabaseE2e, SettingsTypedIntoTheDatabaseDialogLetAFreshStationAllocate)
{
    uitest::MessageBoxRecorder strayBoxes;
    settings_.reset();
    {
        QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                         QStringLiteral("TZKUpdate"));
        stored.clear();
        stored.sync();
    }
    settings_ = std::make_unique<CRegConfigTZKUpdate>();
    settings_->strPassword = kPassword;
    ASSERT_EQ(settings_->strDatabaseServer, "");
    ASSERT_EQ(settings_->strDatabasePassword, "");

    const ProductionDatabaseSettings db = testdb::ProgramSettings();
    {
        CDatabaseSettingsDlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        dbsettings_steps::TypeAll(dlg, {QString::fromStdString(db.server), QString::number(db.port),
                                        QString::fromStdString(db.account), QString::fromStdString(db.database),
                                        QString::fromStdString(db.password)});
        dbsettings_steps::ClickOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }

    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                   QStringLiteral("TZKUpdate"))
                             .fileName();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(db.password))) << "the password in clear in " << file.toStdString();
    EXPECT_TRUE(text.contains("strDatabasePassword")) << "the sealed password is stored";
    EXPECT_TRUE(text.contains(QByteArray::fromStdString("strDatabaseServer=" + db.server))) << text.toStdString();

    // The next run of the program reads what the dialog saved.
    settings_.reset();
    settings_ = std::make_unique<CRegConfigTZKUpdate>();
    EXPECT_EQ(settings_->DatabasePasswordResult(), CRegConfig::ProtectedResult::Loaded);
    EXPECT_EQ(settings_->strDatabaseServer, db.server);
    EXPECT_EQ(settings_->intDatabasePort, db.port);
    EXPECT_EQ(settings_->strDatabaseAccount, db.account);
    EXPECT_EQ(settings_->strDatabaseName, db.database);
    EXPECT_TRUE(settings_->strDatabasePassword == db.password) << "the password read back differs";

    admin_->Clear();
    admin_->AddFree({"00:1B:C5:00:40:01", "00:1B:C5:00:40:02", "00:1B:C5:00:40:03"});
    ResetDevice(kUnit);
    StartLibrary(false);
    CUpdateStateMachine* m = StartProvisioning(kUnit);
    ASSERT_NE(m, nullptr) << "the production dialog did not connect with the typed settings";
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    ExpectProvisioned(kUnit, TodaysFirstSerial(), {"00:1B:C5:00:40:01", "00:1B:C5:00:40:02", "00:1B:C5:00:40:03"});
    char serialText[16];
    std::snprintf(serialText, sizeof serialText, "%08u", TodaysFirstSerial());
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM products_mac WHERE serial_number = '" + std::string(serialText) + "'"),
              Strings{"3"});
}

TEST_F(ProductionDatabaseE2e, AnEmptyPoolIsReportedAndTheDeviceGetsNoConfiguration)
{
    admin_->Clear();
    ResetDevice(kUnit);
    StartLibrary(false);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    CUpdateStateMachine* m = StartProvisioning(kUnit);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {}));
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m->GetError(), PRG_ERR_MAC_SERIAL_ALLOC) << PrgErrorSymbol(m->GetError());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Database Problem"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), "GetUnusedMacAddressSeries -  SQL query returned no results");
    production_steps::RunEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(DeviceConfig(kUnit)) << "a configuration reached the device";
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM products_mac"), Strings{"0"});
}

// A reworked first-platform unit: its MAC address stands in the finished products as unit
// 25001005 and it asks for a new serial number. The serial number is taken, the database
// refuses to record it for that address, and the device gets it all the same (it needs one
// to go on); the run then never ends in success, and its result names what the device now
// holds that the database does not record.
TEST_F(ProductionDatabaseE2e, AReworkedUnitWhoseNewSerialIsNotRecordedNeverEndsInSuccess)
{
    const std::string mac = std::string(" mac=") + kReworked.mac;
    ReworkedUnitRecorded();
    machine_test_folder::Folder folder;
    ASSERT_NO_FATAL_FAILURE(WriteFirstPrimary(folder.path));
    StartLibrary(false);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    CUpdateStateMachine* m = StartFirstPlatformUpdate(kReworked, folder.path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE) << "a unit the database does not record ended in success";
    EXPECT_EQ(m->GetError(), PRG_ERR_MAC_SERIAL_ALLOC) << PrgErrorSymbol(m->GetError());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), std::string("A finalized device already exists in the product "
                                                               "database with MAC address ") +
                                                       kReworkedMacText + ".  Contact administrator.");

    const std::string s = EightDigits(TodaysFirstSerial());
    const std::string result = "The device now holds serial number " + s + " and MAC address " + kReworkedMacText +
                               ", which the production database does not record.  Contact administrator.";
    EXPECT_EQ(FailureShown(), result);
    EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), result)) << ::testing::PrintToString(ActivityLines(*dlg_));

    // The device took the serial number; the database holds it as used, not as this unit's.
    const std::string config = Sim("update-first config" + mac);
    const std::string hex = config.substr(config.find("hex=") + 4);
    const uint32_t serial = TodaysFirstSerial();
    char serialHex[16];
    std::snprintf(serialHex, sizeof serialHex, "%02x%02x%02x%02x", serial & 0xFF, (serial >> 8) & 0xFF,
                  (serial >> 16) & 0xFF, serial >> 24);
    EXPECT_EQ(hex.substr(2 * (8 + 15), 8), serialHex) << config;
    EXPECT_EQ(admin_->Rows("SELECT mac_address, serial_number FROM products_mac"),
              Strings{std::string(kReworkedMacText) + "|25001005"});
    EXPECT_EQ(admin_->Rows("SELECT serial_number FROM pool_serial_number"), Strings{s});
}

// A newer-platform unit whose run fails after its identity was taken: the device falls
// silent after its configuration, or the database fails on the second of the three
// addresses. What the database now holds for the unit (serial number, addresses recorded
// or reserved) is named in the failure's result and in the activity list, and the dialog
// does not show the new identity as the unit's: the device never confirmed it.
TEST_F(ProductionDatabaseE2e, AFailureAfterTheIdentityWasTakenNamesWhatTheDatabaseHolds)
{
    struct Case {
        const char* name;
        const char* deviceFault;  // an "update fault" of the device, or none
        bool failSecondRecord;    // the database refuses the finished product of port 2
        PrgError error;
        size_t boxes;
        Strings products;  // mac_address|port of the finished products left
        Strings pool;      // mac_address|serial_number ("S" for the unit's)
    };
    const Strings macs = {"00:1B:C5:00:50:01", "00:1B:C5:00:50:02", "00:1B:C5:00:50:03"};
    const Case cases[] = {
        {"device silent after its configuration", "silent=options", false, PRG_ERR_NO_OPTS_MSG, 0,
         {macs[0] + "|1", macs[1] + "|2", macs[2] + "|3"}, {macs[0] + "|S", macs[1] + "|S", macs[2] + "|S"}},
        {"database fails on the second address", nullptr, true, PRG_ERR_MAC_SERIAL_ALLOC, 1, {macs[0] + "|1"},
         {macs[0] + "|S", macs[1] + "|S", macs[2] + "|PENDING"}},
    };
    StartLibrary(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin_->Clear();
        admin_->Exec("DROP TRIGGER IF EXISTS qv_refuse_port_2");
        admin_->AddFree(macs);
        if (c.failSecondRecord)
            admin_->Exec("CREATE TRIGGER qv_refuse_port_2 BEFORE INSERT ON products_mac FOR EACH ROW "
                         "IF NEW.port = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk full'; END IF");
        ResetDevice(kUnit);
        if (c.deviceFault)
            Sim(std::string("update fault mac=") + kUnit.mac + " " + c.deviceFault);

        uitest::MessageBoxRecorder boxes;
        for (size_t i = 0; i < c.boxes; ++i)
            boxes.Expect();
        ASSERT_TRUE(LocateForProvisioning(kUnit));
        const auto shownBefore = IdentityShown();
        C<QPushButton>(Dlg::IDC_START)->click();
        CUpdateStateMachine* m = dlg_->UpdateMachine();
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [&] { SkipWaits(*m, clock_); }))
            << ClientProgStateSymbol(m->GetState());
        EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(m->GetError(), c.error) << PrgErrorSymbol(m->GetError());
        EXPECT_EQ(boxes.Boxes().size(), c.boxes);

        const std::string s = EightDigits(TodaysFirstSerial());
        const std::string named = "Serial number " + s + " and MAC addresses " + macs[0] + ", " + macs[1] + " and " +
                                  macs[2] + " are now recorded or reserved in the production database, but the "
                                  "device did not confirm that it holds them.  Contact administrator.";
        const std::string shown = FailureShown();
        EXPECT_NE(shown.find(named), std::string::npos) << shown;
        EXPECT_EQ(shown.rfind(PrgErrorText(c.error), 0), 0u) << shown;
        EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), named)) << ::testing::PrintToString(ActivityLines(*dlg_));
        EXPECT_EQ(IdentityShown(), shownBefore) << "the unconfirmed identity is shown as the unit's";

        Strings pool;
        for (std::string row : c.pool)
            pool.push_back(row.back() == 'S' ? row.substr(0, row.size() - 1) + s : row);
        EXPECT_EQ(admin_->Rows("SELECT mac_address, serial_number FROM pool_mac ORDER BY mac_address"), pool);
        EXPECT_EQ(admin_->Rows("SELECT mac_address, port FROM products_mac ORDER BY port"), c.products);
        admin_->Exec("DROP TRIGGER IF EXISTS qv_refuse_port_2");
        if (c.deviceFault)
            Sim(std::string("update fault mac=") + kUnit.mac + " silent=off");
        dlg_.reset();
    }
}

// A database server that stops answering in the middle of a unit's allocation: the window
// goes on (its timers keep firing, the activity list says it waits) instead of freezing
// until the connection's time-out, and once the server answers again the run completes
// with the unit recorded.
TEST_F(ProductionDatabaseE2e, AStoppedDatabaseServerNeverFreezesTheWindow)
{
    const pid_t server = static_cast<pid_t>(std::atoi(testdb::Env("QV_DB_PID")));
    ASSERT_GT(server, 0) << "testdb.sh names no server process";
    uitest::MessageBoxRecorder strayBoxes;
    admin_->Clear();
    admin_->AddFree({"00:1B:C5:00:60:01", "00:1B:C5:00:60:02", "00:1B:C5:00:60:03"});
    ResetDevice(kUnit);
    StartLibrary(false);
    CUpdateStateMachine* m = StartProvisioning(kUnit);
    ASSERT_NE(m, nullptr);

    // The server stops before the run's first statement. It goes on once the window has
    // said it waits for the database and then counted 20 beats of a timer of its own: a
    // window frozen in the database call counts none, and a helper thread lets the server
    // go on after a minute so that such a window fails instead of hanging.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::mutex resumeMutex;
    std::condition_variable resumeWanted;
    bool resumed = false;
    auto resume = [&] {
        std::lock_guard<std::mutex> lock(resumeMutex);
        if (!resumed)
            ::kill(server, SIGCONT);
        resumed = true;
        resumeWanted.notify_all();
    };
    std::thread fallback([&] {
        std::unique_lock<std::mutex> lock(resumeMutex);
        if (!resumeWanted.wait_for(lock, std::chrono::seconds(60), [&] { return resumed; })) {
            ::kill(server, SIGCONT);
            resumed = true;
        }
    });
    // The beats come from the window's own event loop, whichever loop runs it meanwhile.
    int beats = 0;
    int waitingAt = -1;
    int beatsWhileStopped = -1;
    QTimer beat;
    beat.setInterval(50);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        ++beats;
        if (beatsWhileStopped >= 0)
            return;
        if (waitingAt < 0 && AnyLineHas(ActivityLines(*dlg_), "Waiting for the production database to answer..."))
            waitingAt = beats;
        if (waitingAt >= 0 && beats - waitingAt >= 20) {
            beatsWhileStopped = beats - waitingAt;
            resume();
        }
    });
    beat.start();
    bool configuredWhileStopped = false;
    const bool final = production_steps::RunToFinal(*m, clock_, [&] {
        configuredWhileStopped = configuredWhileStopped ||
                                 (beatsWhileStopped < 0 && m->GetState() == CLIENT_PROG_STATE_SEND_CONFIGURATION);
    });
    resume();
    fallback.join();
    ASSERT_TRUE(final) << ClientProgStateSymbol(m->GetState());
    EXPECT_FALSE(configuredWhileStopped) << "the allocation did not wait for the stopped server";
    EXPECT_GE(beatsWhileStopped, 20) << "the window's timers stopped while the server did not answer";
    EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), "Waiting for the production database to answer..."));
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM products_mac WHERE serial_number = '" +
                           EightDigits(TodaysFirstSerial()) + "'"),
              Strings{"3"});
}

// While a run waits for the database (another connection holds the serial-number table,
// so the wait lasts until the test lets it go), the person clicks Locate and the window's
// close button. Both are answered at once: Locate is shown unavailable with the reason,
// and closing is refused in a box that says why. Nothing is held and replayed once the
// database answers: the run goes on to its end with the unit recorded and configured.
TEST_F(ProductionDatabaseE2e, ClicksDuringADatabaseWaitAreAnsweredAtOnceAndNeverReplayed)
{
    admin_->Clear();
    const Strings macs = {"00:1B:C5:00:80:01", "00:1B:C5:00:80:02", "00:1B:C5:00:80:03"};
    admin_->AddFree(macs);
    ResetDevice(kUnit);
    StartLibrary(false);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();  // the refused close
    ASSERT_TRUE(LocateForProvisioning(kUnit));
    dlg_->activateWindow();
    QApplication::setActiveWindow(dlg_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));

    ASSERT_TRUE(admin_->Exec("LOCK TABLES pool_serial_number WRITE"));
    auto* locate = C<QPushButton>(Dlg::IDC_LOCATE);
    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);

    // Once the window says it waits, the person clicks; then the table is let go.
    bool clicked = false, locateEnabled = true, visibleAfterClose = false;
    QString status;
    size_t boxesAtOnce = 0;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (clicked || !AnyLineHas(ActivityLines(*dlg_), "Waiting for the production database to answer..."))
            return;
        clicked = true;
        locateEnabled = locate->isEnabled();
        status = C<QLabel>(Dlg::IDC_SEARCH_STATUS)->text();
        QTest::mouseClick(locate, Qt::LeftButton);
        // The window's close button: the close the window system delivers to the window.
        dlg_->windowHandle()->close();
        boxesAtOnce = boxes.Boxes().size();
        visibleAfterClose = dlg_->isVisible();
        admin_->Exec("UNLOCK TABLES");
    });
    probe.start();
    const bool ended = RunWhileMachineIs(m);
    probe.stop();
    if (!clicked)
        admin_->Exec("UNLOCK TABLES");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(clicked) << "the run never waited for the database";

    EXPECT_FALSE(locateEnabled) << "Locate was offered while the run waited for the database";
    EXPECT_EQ(status.toStdString(), Dlg::kDatabaseWaitText);
    EXPECT_TRUE(visibleAfterClose) << "the window closed while the run waited for the database";
    ASSERT_EQ(boxesAtOnce, 1u) << "closing the window was not answered at once";
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), Dlg::kCloseDuringWaitText);

    // Nothing comes later: the run is still the dialog's and ends completed.
    production_steps::RunEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_EQ(dlg_->UpdateMachine(), m) << "a held Locate deleted the run after the database answered";
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_TRUE(locate->isEnabled()) << "Locate stayed unavailable after the wait";
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    ExpectProvisioned(kUnit, TodaysFirstSerial(), macs);
}

// Whether a label shows its whole text (nothing cut off at either end).
bool ShowsWholeText(const QLabel& label)
{
    const QRect room = label.contentsRect();
    const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label.fontMetrics().boundingRect(room, flags, label.text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// While a run waits for the database (another connection holds the serial numbers), the
// person opens a box or a dialog: the close refusal (the window's close button), the Start
// refusal, the device password dialog, the About box from the window's menu. The run goes
// on behind it as it does outside database waits: the database is let go once the box is
// up, and the run ends completed while the box is still open. The status line's reason is
// read whole.
TEST_F(ProductionDatabaseE2e, ABoxOrDialogOpenedDuringADatabaseWaitNeverHoldsTheRun)
{
    struct Case {
        const char* name;
        std::function<void()> open;
        bool dialog;  // a dialog of the program's own (run for real), else a message box
    };
    const Case cases[] = {
        {"close refusal", [&] { dlg_->windowHandle()->close(); }, false},
        {"Start refusal", [&] { QTest::mouseClick(C<QPushButton>(Dlg::IDC_START), Qt::LeftButton); }, false},
        {"device password dialog",
         [&] { QTest::mouseClick(C<QPushButton>(Dlg::IDC_DEVICE_PASSWORD), Qt::LeftButton); }, true},
        {"About box", [&] { QTest::mouseClick(dlg_->SystemMenuButton(), Qt::LeftButton); }, true},
    };
    const Strings macs = {"00:1B:C5:00:85:01", "00:1B:C5:00:85:02", "00:1B:C5:00:85:03"};
    StartLibrary(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin_->Clear();
        admin_->AddFree(macs);
        ResetDevice(kUnit);
        ASSERT_TRUE(LocateForProvisioning(kUnit));
        dlg_->activateWindow();
        QApplication::setActiveWindow(dlg_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
        if (c.dialog)
            strayDialogs_.Then([](QDialog& d) { return d.exec() == QDialog::Accepted ? uikit::IDOK : uikit::IDCANCEL; });
        ASSERT_TRUE(admin_->Exec("LOCK TABLES pool_serial_number WRITE"));
        C<QPushButton>(Dlg::IDC_START)->click();
        CUpdateStateMachine* m = dlg_->UpdateMachine();
        ASSERT_NE(m, nullptr);

        bool opened = false, boxSeen = false, unlocked = false, finalWhileOpen = false, statusWhole = false;
        // Once the probe has seen how the box and the run stood, it only closes the box: a
        // later look would see the box it is closing and take that for the program's doing.
        bool decided = false;
        std::string whatHappened = "the run never ended while the probe watched the open " + std::string(c.name);
        const auto decide = [&](bool good, const std::string& what) {
            decided = true;
            finalWhileOpen = good;
            whatHappened = what + " (run state " + ClientProgStateSymbol(m->GetState()) + ")";
        };
        QString status;
        QPointer<QWidget> box;
        std::chrono::steady_clock::time_point boxSince;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // The device's restart after its last module passes at once (the run's clock).
            if (m->GetState() == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY)
                clock_.offset += 1000;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // The menu's choice opens the box: outside this probe, which watches it.
                QTimer::singleShot(0, menu, [menu] {
                    QTest::keyClick(menu, Qt::Key_Down);
                    QTest::keyClick(menu, Qt::Key_Return);
                });
                return;
            }
            if (!opened) {
                if (!dlg_->WaitsForDatabase())
                    return;
                opened = true;
                QTimer::singleShot(0, dlg_.get(), c.open);
                return;
            }
            if (!boxSeen) {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == dlg_.get())
                    return;
                box = modal;
                boxSeen = true;
                QObject::connect(modal, &QObject::destroyed, &probe, [&] {
                    if (!decided)
                        decide(false, "the " + std::string(c.name) + " closed before the test closed it, " +
                                          (m->IsFinal() ? "after the run ended" : "before the run ended"));
                });
                boxSince = std::chrono::steady_clock::now();
                auto* label = C<QLabel>(Dlg::IDC_SEARCH_STATUS);
                status = label->text();
                statusWhole = ShowsWholeText(*label);
                unlocked = admin_->Exec("UNLOCK TABLES");
                return;
            }
            if (decided || !box)
                return;
            // The box goes once the run has ended, or after a generous bound when it holds
            // the run.
            const bool final = m->IsFinal();
            if (!box->isVisible()) {
                decide(false, "the " + std::string(c.name) + " was hidden before the test closed it, " +
                                  (final ? "once the run had ended" : "before the run ended"));
                return;
            }
            if (!final && std::chrono::steady_clock::now() - boxSince < std::chrono::seconds(30))
                return;
            decide(final, final ? "the run ended while the " + std::string(c.name) + " was open"
                                : "the run waited behind the open " + std::string(c.name));
            QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Escape); });
        });
        probe.start();
        const bool ended = RunWhileMachineIs(m, [&] {});
        production_steps::RunEventsUntil([&] { return !box || !box->isVisible(); }, std::chrono::seconds(5));
        probe.stop();
        if (!unlocked)
            admin_->Exec("UNLOCK TABLES");
        ASSERT_TRUE(ended);
        ASSERT_TRUE(boxSeen) << "no box or dialog came up";
        EXPECT_TRUE(finalWhileOpen) << whatHappened;
        EXPECT_EQ(status.toStdString(), Dlg::kDatabaseWaitText);
        EXPECT_TRUE(statusWhole) << "the status line's reason is cut off";
        EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << m->GetErrorText();
        ExpectProvisioned(kUnit, TodaysFirstSerial(), macs);
        EXPECT_TRUE(C<QPushButton>(Dlg::IDC_LOCATE)->isEnabled()) << "Locate stayed unavailable after the wait";
    }
}

// A run that has taken its identity and waits for the device is ended by Locate: the
// activity list names the serial number and the addresses the database now records.
// The device fell silent when its configuration came, so the search that follows finds
// nothing and says so. Locate is clicked only once the device is silent: the step that
// takes the identity in sends the configuration too, and a click right behind it would
// otherwise race the configuration to the device.
TEST_F(ProductionDatabaseE2e, ARunEndedByLocateAfterItsIdentityWasTakenNamesIt)
{
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();  // the silent device is not found
    admin_->Clear();
    const Strings macs = {"00:1B:C5:00:81:01", "00:1B:C5:00:81:02", "00:1B:C5:00:81:03"};
    admin_->AddFree(macs);
    ResetDevice(kUnit);
    Sim(std::string("update fault mac=") + kUnit.mac + " silent=options");
    StartLibrary(false);
    ASSERT_TRUE(LocateForProvisioning(kUnit));
    dlg_->activateWindow();
    QApplication::setActiveWindow(dlg_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunEventsUntil([&] { return m->IdentityAllocated != 0 || m->IsFinal(); },
                                                 std::chrono::seconds(30)));
    ASSERT_FALSE(m->IsFinal()) << PrgErrorSymbol(m->GetError());
    const std::string status = std::string("update status mac=") + kUnit.mac;
    ASSERT_TRUE(production_steps::RunEventsUntil(
        [&] { return update_support::ReplyField(Sim(status), "muted") == "1"; }, std::chrono::seconds(30)))
        << "the device never took its configuration: " << Sim(status);
    ASSERT_FALSE(m->IsFinal()) << PrgErrorSymbol(m->GetError());
    QTest::mouseClick(C<QPushButton>(Dlg::IDC_LOCATE), Qt::LeftButton);
    ASSERT_TRUE(production_steps::RunEventsUntil([&] { return !dlg_->IsSearching() && !boxes.Boxes().empty(); },
                                                 std::chrono::seconds(60)));
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), Dlg::kLocateFailureTitle);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), Dlg::kLocateFailureText);

    const std::string named = "Serial number " + EightDigits(TodaysFirstSerial()) + " and MAC addresses " + macs[0] +
                              ", " + macs[1] + " and " + macs[2] +
                              " are now recorded or reserved in the production database, but the device did not "
                              "confirm that it holds them.  Contact administrator.";
    EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), "the update was ended by the operator"))
        << ::testing::PrintToString(ActivityLines(*dlg_));
    EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), named)) << ::testing::PrintToString(ActivityLines(*dlg_));
    Sim(std::string("update fault mac=") + kUnit.mac + " silent=off");
}

// A reworked first-platform unit whose new serial number the database does not record,
// and whose download then fails: the failure names what the device now holds.
TEST_F(ProductionDatabaseE2e, AReworkedUnitWhoseNewSerialIsNotRecordedIsNamedInALaterFailure)
{
    const std::string mac = std::string(" mac=") + kReworked.mac;
    ReworkedUnitRecorded();
    Sim("update-first fault" + mac + " status=9@1");
    machine_test_folder::Folder folder;
    ASSERT_NO_FATAL_FAILURE(WriteFirstPrimary(folder.path));
    StartLibrary(false);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();  // the duplicate address
    CUpdateStateMachine* m = StartFirstPlatformUpdate(kReworked, folder.path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m->GetError(), PRG_ERR_CRC_BLOCK) << PrgErrorSymbol(m->GetError());
    const std::string named = "The device now holds serial number " + EightDigits(TodaysFirstSerial()) +
                              " and MAC address " + kReworkedMacText +
                              ", which the production database does not record.  Contact administrator.";
    const std::string shown = FailureShown();
    EXPECT_EQ(shown, std::string(PrgErrorText(PRG_ERR_CRC_BLOCK)) + ".  " + named);
    EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), named)) << ::testing::PrintToString(ActivityLines(*dlg_));
    // What the unit now holds: its own address and the new serial number.
    EXPECT_EQ(IdentityShown(), std::make_pair(std::string(kReworkedMacText), EightDigits(TodaysFirstSerial())));
}

// A first-platform primary module file that holds no data records (only its end record)
// is refused before any of it goes to the device, as the newer platform refuses it.
TEST_F(ProductionDatabaseE2e, AFirstPlatformModuleWithoutDataIsRefusedBeforeItIsSent)
{
    uitest::MessageBoxRecorder strayBoxes;
    admin_->Clear();
    admin_->AddFree({"00:1B:C5:00:82:01"});
    const std::string mac = std::string(" mac=") + kFirstUnit.mac;
    Sim("update-first reset" + mac);
    // The empty module is the second one the device would ask for.
    Sim("update-first set" + mac + " modules=256:1,256:2");
    machine_test_folder::Folder folder;
    ASSERT_NO_FATAL_FAILURE(WriteFirstPrimary(folder.path));
    const std::string endOnly = ":00000001FF\r\n";
    update_support::WriteFile(folder.path + "/tzkBoot.hex", update_support::Bytes(endOnly.begin(), endOnly.end()));
    StartLibrary(false);

    CUpdateStateMachine* m = StartFirstPlatformUpdate(kFirstUnit, folder.path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE) << "a module without data was sent";
    EXPECT_EQ(FailureShown(), "Firmware file tzkBoot.hex cannot be used: no data records");
    // Nothing of the download reached the device, not even its start: it never left its
    // application, took no configuration and no module.
    const std::string status = Sim("update-first status" + mac);
    EXPECT_EQ(status.rfind("ok state=idle ", 0), 0u) << status;
    for (const char* none : {" modules=0 ", " begins=0 ", " aborts=0 ", " configured=0"})
        EXPECT_NE(status.find(none), std::string::npos) << none << " in " << status;
    EXPECT_EQ(m->IdentityAllocated, 0) << "an identity was taken for a run that could not send its modules";
}

// The database stops answering while it reserves the unit's addresses (a trigger holds
// the reservation past the statement's time-out): the run says the database did not
// answer and names the address whose reservation was under way, which the server then
// reserves once it finishes. The next run connects again and completes.
TEST_F(ProductionDatabaseE2e, AReservationTheDatabaseDidNotAnswerIsNamedAndTheNextRunConnectsAgain)
{
    ShortStatementTimeOut();
    admin_->Clear();
    admin_->Exec("DROP TRIGGER IF EXISTS qv_slow_reservation");
    const Strings macs = {"00:1B:C5:00:83:01", "00:1B:C5:00:83:02", "00:1B:C5:00:83:03"};
    admin_->AddFree(macs);
    ASSERT_TRUE(admin_->Exec(std::string("CREATE TRIGGER qv_slow_reservation BEFORE UPDATE ON pool_mac FOR EACH ROW "
                                         "IF NEW.serial_number = 'PENDING' THEN ") +
                             kHeldStatement + "; END IF"));
    ASSERT_TRUE(HoldStatements());
    ResetDevice(kUnit);
    StartLibrary(false);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();  // the reservation's statement, and no box for the unlock that follows it
    CUpdateStateMachine* m = StartProvisioning(kUnit);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m->GetError(), PRG_ERR_MAC_SERIAL_ALLOC) << PrgErrorSymbol(m->GetError());
    const Strings lines = ActivityLines(*dlg_);
    EXPECT_FALSE(AnyLineHas(lines, "Out of MAC addresses")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(AnyLineHas(lines, "The production database did not answer while it reserved MAC address " + macs[0]))
        << ::testing::PrintToString(lines);
    const std::string s = EightDigits(TodaysFirstSerial());
    EXPECT_NE(FailureShown().find("Serial number " + s + " and MAC address " + macs[0] + " are now recorded or "
                                  "reserved"),
              std::string::npos);
    // One failure, one box: it names the statement the database did not answer.
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Boxes().back().text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString().find("4294967295"), std::string::npos)
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString().find("unlock_tables"), std::string::npos)
        << boxes.Boxes()[0].text.toStdString();
    // The server finishes the reservation the run named.
    LetStatementsGo();
    EXPECT_TRUE(production_steps::RunEventsUntil(
        [&] {
            return admin_->Rows("SELECT serial_number FROM pool_mac WHERE mac_address = '" + macs[0] + "'") ==
                   Strings{"PENDING"};
        },
        std::chrono::seconds(60)));

    // The next run: the same window, the database answering again.
    ASSERT_TRUE(admin_->Exec("DROP TRIGGER qv_slow_reservation"));
    admin_->Exec("UPDATE pool_mac SET serial_number = NULL");
    ResetDevice(kUnit);
    ASSERT_TRUE(production_steps::Locate(*dlg_));
    ASSERT_TRUE(dlg_->IsFound());
    C<QPushButton>(Dlg::IDC_START)->click();
    m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << m->GetErrorText();
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Boxes().back().text.toStdString();
    ExpectProvisioned(kUnit, TodaysFirstSerial() + 1, macs);
}

// The server finishes taking a serial number only after the station's statement time-out
// (a trigger holds the statement): the run cannot know whether the number was taken, and
// its failure names the one the statement carried, which the server then takes. Both
// platforms, and no address is reserved after it.
TEST_F(ProductionDatabaseE2e, ASerialNumberStatementWithoutAnAnswerNamesTheSerialItCarried)
{
    ShortStatementTimeOut();
    machine_test_folder::Folder folder;
    ASSERT_NO_FATAL_FAILURE(WriteFirstPrimary(folder.path));
    StartLibrary(false);
    for (const bool firstPlatform : {false, true}) {
        SCOPED_TRACE(firstPlatform ? "first platform" : "newer platform");
        admin_->Exec("DROP TRIGGER IF EXISTS qv_slow_serial");
        admin_->Clear();
        admin_->AddFree({"00:1B:C5:00:85:01", "00:1B:C5:00:85:02", "00:1B:C5:00:85:03"});
        ASSERT_TRUE(admin_->Exec(std::string("CREATE TRIGGER qv_slow_serial BEFORE UPDATE ON pool_serial_number "
                                             "FOR EACH ROW IF NEW.serial_number <> '1' THEN ") +
                                 kHeldStatement + "; END IF"));
        ASSERT_TRUE(HoldStatements());
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();  // the statement the database did not answer
        CUpdateStateMachine* m = nullptr;
        if (firstPlatform) {
            const std::string mac = std::string(" mac=") + kFirstUnit.mac;
            Sim("update-first reset" + mac);
            Sim("update-first set" + mac + " modules=256:1");
            m = StartFirstPlatformUpdate(kFirstUnit, folder.path);
        } else {
            ResetDevice(kUnit);
            m = StartProvisioning(kUnit);
        }
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
        EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(m->GetError(), PRG_ERR_MAC_SERIAL_ALLOC) << PrgErrorSymbol(m->GetError());
        const std::string serial = EightDigits(TodaysFirstSerial());
        EXPECT_EQ(FailureShown(), "Problem allocating serial number or MAC address.  Serial number " + serial +
                                      " may have been taken in the production database, which did not answer while "
                                      "it took it.  Contact administrator.");
        EXPECT_TRUE(AnyLineHas(ActivityLines(*dlg_), "The production database did not answer while it took serial "
                                                     "number " +
                                                         serial))
            << ::testing::PrintToString(ActivityLines(*dlg_));
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        // The server finishes the statement: the number the failure named is taken.
        LetStatementsGo();
        EXPECT_TRUE(production_steps::RunEventsUntil(
            [&] {
                return admin_->Rows("SELECT serial_number FROM pool_serial_number WHERE serial_number <> '1'") ==
                       Strings{serial};
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(admin_->Rows("SELECT mac_address FROM pool_mac WHERE serial_number IS NOT NULL"), Strings{});
        EXPECT_EQ(admin_->Rows("SELECT mac_address FROM products_mac"), Strings{});
    }
    admin_->Exec("DROP TRIGGER IF EXISTS qv_slow_serial");
}

// The server closes the station's connection: while the station is idle (a killed
// session, as the server's idle time-out and a restart do), or while the run's first
// statement waits for a table another station holds. The next call finds the connection
// gone (a ping before its first statement, or that statement's failure: it changed
// nothing) and connects again; no box, and each unit completes with its identity recorded.
TEST_F(ProductionDatabaseE2e, AConnectionTheServerClosedIsOpenedAgainByTheNextCall)
{
    struct Case {
        const char* name;
        bool whileWaitingForALock;
    };
    uitest::MessageBoxRecorder strayBoxes;
    admin_->Clear();
    Strings pool;
    for (int i = 1; i <= 6; ++i)
        pool.push_back("00:1B:C5:00:84:0" + std::to_string(i));
    admin_->AddFree(pool);
    StartLibrary(false);
    ASSERT_TRUE(LocateForProvisioning(kUnit));
    const std::string stationSessions =
        "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + testdb::ProgramSettings().account + "'";
    uint32_t serial = TodaysFirstSerial();
    for (const Case& c : {Case{"killed while idle", false}, Case{"killed while its first statement waits", true}}) {
        SCOPED_TRACE(c.name);
        ResetDevice(kUnit);
        ASSERT_TRUE(production_steps::Locate(*dlg_));
        ASSERT_TRUE(dlg_->IsFound());
        bool killed = false;
        QTimer probe;
        if (!c.whileWaitingForALock) {
            const Strings ids = admin_->Rows(stationSessions);
            ASSERT_EQ(ids.size(), 1u);
            ASSERT_TRUE(admin_->Exec("KILL " + ids[0]));
            killed = true;
        } else {
            // Another connection holds the serial numbers; once the station's lock waits
            // for them, its session is killed and the table let go.
            ASSERT_TRUE(admin_->Exec("LOCK TABLES pool_serial_number WRITE"));
            probe.setInterval(20);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (killed)
                    return;
                const Strings waiting =
                    admin_->Rows(stationSessions + " AND STATE LIKE 'Waiting for table%'");
                if (waiting.empty())
                    return;
                killed = true;
                admin_->Exec("KILL " + waiting[0]);
                admin_->Exec("UNLOCK TABLES");
            });
            probe.start();
        }
        C<QPushButton>(Dlg::IDC_START)->click();
        CUpdateStateMachine* m = dlg_->UpdateMachine();
        ASSERT_NE(m, nullptr);
        const bool final = production_steps::RunToFinal(*m, clock_, [] {});
        probe.stop();
        if (!killed)
            admin_->Exec("UNLOCK TABLES");
        ASSERT_TRUE(final) << ClientProgStateSymbol(m->GetState());
        EXPECT_TRUE(killed);
        EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << m->GetErrorText();
        EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM products_mac WHERE serial_number = '" + EightDigits(serial) + "'"),
                  Strings{"3"});
        ++serial;
    }
}

// Start-up with the database server stopped: a window says that the connection is being
// tried, and the production dialog opens once the server answers.
TEST_F(ProductionDatabaseE2e, StartUpWithTheServerStoppedShowsTheConnectionBeingTried)
{
    uitest::MessageBoxRecorder strayBoxes;
    const pid_t server = static_cast<pid_t>(std::atoi(testdb::Env("QV_DB_PID")));
    ASSERT_GT(server, 0) << "testdb.sh names no server process";
    StartLibrary(false);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    QString seen;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            for (QLabel* label : w->findChildren<QLabel*>())
                if (label->text().startsWith(QStringLiteral("Connecting to the production database")) && seen.isEmpty()) {
                    seen = label->text();
                    ::kill(server, SIGCONT);
                }
        }
    });
    probe.start();
    dlg_ = production_steps::Open(clock_);
    probe.stop();
    const ProductionDatabaseSettings db = testdb::ProgramSettings();
    EXPECT_EQ(seen.toStdString(), "Connecting to the production database at " + db.server + ", port " +
                                      std::to_string(db.port) + "...");
    EXPECT_NE(dlg_->Database(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == dlg_.get())
            continue;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            EXPECT_FALSE(label->text().startsWith(QStringLiteral("Connecting"))) << "the window stayed";
        }
    }
}

// No server at the address: the "Database Error" box stands in the screen's middle, as
// the "Database Problem" box before it, not at the corner of the window not yet shown.
TEST_F(ProductionDatabaseE2e, TheDatabaseErrorBoxStandsInTheScreensMiddle)
{
    settings_->intDatabasePort = 1;  // nothing listens there
    StartLibrary(false);
    std::vector<std::pair<QString, QPoint>> boxes;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes.emplace_back(box->windowTitle(), box->frameGeometry().center());
        box->accept();
    });
    probe.start();
    dlg_ = production_steps::Open(clock_);
    production_steps::RunEventsUntil([&] { return boxes.size() >= 2; }, std::chrono::seconds(30));
    probe.stop();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first.toStdString(), ProductionDatabase::kProblemTitle);
    EXPECT_EQ(boxes[1].first.toStdString(), ProductionDatabase::kConnectFailedTitle);
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    for (const auto& [title, centre] : boxes)
        EXPECT_LE((centre - middle).manhattanLength(), 4) << title.toStdString() << " stands off the middle";
}

TEST_F(ProductionDatabaseE2e, OnlyProductionModeConnects)
{
    uitest::MessageBoxRecorder strayBoxes;
    StartLibrary(false);
    const long before = admin_->Connections();
    Switches.engineering = true;
    dlg_ = production_steps::Open(clock_);
    EXPECT_EQ(dlg_->Database(), nullptr);
    dlg_.reset();
    EXPECT_EQ(admin_->Connections(), before);

    Switches.engineering = false;
    dlg_ = production_steps::Open(clock_);
    EXPECT_NE(dlg_->Database(), nullptr);
    EXPECT_EQ(admin_->Connections(), before + 1);
}

// One station of TwoStationsAtOnceNeverShareAnAddressOrSerial: provisions the device whose
// address QV_STATION_IP names, with system-chosen ports when QV_STATION_RANDOMPORT is 1.
TEST_F(ProductionDatabaseE2e, DISABLED_Station)
{
    const char* ip = std::getenv("QV_STATION_IP");
    ASSERT_NE(ip, nullptr);
    uitest::MessageBoxRecorder strayBoxes;
    const SimDevice& d = std::string(ip) == kStations[0].ip ? kStations[0] : kStations[1];
    StartLibrary(std::string(testdb::Env("QV_STATION_RANDOMPORT")) == "1");
    CUpdateStateMachine* m = StartProvisioning(d);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
}

TEST_F(ProductionDatabaseE2e, TwoStationsAtOnceNeverShareAnAddressOrSerial)
{
    admin_->Clear();
    Strings pool;
    for (int i = 1; i <= 6; ++i)
        pool.push_back("00:1B:C5:00:20:0" + std::to_string(i));
    admin_->AddFree(pool);
    for (const SimDevice& d : kStations)
        ResetDevice(d);

    QProcess stations[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_STATION"), QStringLiteral("1"));
        env.insert(QStringLiteral("QV_STATION_IP"), QString::fromLatin1(kStations[i].ip));
        env.insert(QStringLiteral("QV_STATION_RANDOMPORT"), i == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        stations[i].setProcessEnvironment(env);
        stations[i].setProcessChannelMode(QProcess::MergedChannels);
        stations[i].start(QStringLiteral("/proc/self/exe"),
                          {QStringLiteral("--gtest_filter=ProductionDatabaseE2e.DISABLED_Station"),
                           QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_brief=1")});
    }
    for (QProcess& p : stations) {
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }

    std::set<std::string> macs;
    std::set<uint32_t> serials;
    for (const SimDevice& d : kStations) {
        const std::optional<ProvisioningRecord> record = DeviceConfig(d);
        ASSERT_TRUE(record) << d.ip;
        ASSERT_EQ(record->MacCount(), 3) << d.ip;
        serials.insert(WireNumber(record->SerialNumber()));
        for (size_t i = 0; i < 3; ++i)
            macs.insert(ProductionDatabase::MacText(record->MacAddressAt(i)));
    }
    EXPECT_EQ(serials, (std::set<uint32_t>{TodaysFirstSerial(), TodaysFirstSerial() + 1}));
    EXPECT_EQ(macs, std::set<std::string>(pool.begin(), pool.end()));
    EXPECT_EQ(admin_->Rows("SELECT COUNT(DISTINCT mac_address), COUNT(DISTINCT serial_number) FROM products_mac"),
              Strings{"6|2"});
}

}  // namespace
