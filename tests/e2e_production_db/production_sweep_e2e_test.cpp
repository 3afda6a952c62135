// Seeded production runs, each against the private production database server
// (tests/e2e/testdb.sh) and a simulated device in the private test network or on the
// simulator's USB port: the first or the newer platform, a new unit or a reworked one, one
// to three modules with or without the framework (first platform), the newer platform's
// configuration with or without its firmware, the device's datagrams lost both ways at
// 0-5 % by a seeded schedule of the simulator, a database fault at the first statement on a
// random table or at a later row the station writes into it (a slow statement, the
// station's session killed, the table held by another connection, a restart of the
// server; or an empty address pool, or a restart while the station is idle), and a box or
// dialog the person opens at a random moment. Every seed draws one run; after it:
// - the run ended (no run waits past its time-outs while the device asks);
// - the unit took at most one identity (one serial number, one row set of finished
//   products);
// - a run "Completed successfully" only over a unit the database records as the device
//   holds it;
// - every identity taken and not recorded as the device's is named in the run's result.
// QV_SWEEP_SEEDS (comma-separated) names the seeds; without it CI's few run. A failure
// names its seed, and the seed replays it (scripts/sweep-production runs new ones).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>
#include <vector>

#include "corvalink/usbports.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "flashwright/downloadcommands.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/updatemachine.h"
#include "flashwright/updatemachine_first.h"
#include "gui_app.h"
#include "production_dialog_steps.h"
#include "testdb.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit_script.h"
#include "update_support.h"

namespace {

using Dlg = CTZKUpdateProductionDlg;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kPassword = "Kestrel-44";
// The seeds CI runs.
constexpr const char* kCiSeeds = "11,37,41,58,299160743,912101982,593457461,3,36,53,33,7,67,166";

struct SimDevice {
    const char* ip;  // none: the device sits on the simulator's USB port
    const char* mac;
    bool newer;
    bool maker;  // the address is one of the maker's: a reworked unit
};
// The units, on the network and on the USB port (one sits there at a time, for its run):
// first platform new and reworked, newer platform new and reworked.
constexpr SimDevice kDevices[2][4] = {{{"192.0.2.70", "02:51:0a:00:00:70", false, false},
                                       {"192.0.2.71", "02:51:56:00:00:71", false, true},
                                       {"192.0.2.72", "02:51:0a:00:00:72", true, false},
                                       {"192.0.2.73", "02:51:56:00:00:73", true, true}},
                                      {{nullptr, "02:51:0a:00:00:80", false, false},
                                       {nullptr, "02:51:56:00:00:81", false, true},
                                       {nullptr, "02:51:0a:00:00:82", true, false},
                                       {nullptr, "02:51:56:00:00:83", true, true}}};
constexpr const char* kUsbPort = "usb";
// A late statement: the station's connection gives up after kLateTimeoutS without an
// answer; the trigger holds the statement kLateStatementS.
constexpr unsigned kLateTimeoutS = 2;
constexpr int kLateStatementS = 5;
// What a reworked newer-platform unit holds from its first run, and keeps.
constexpr const char* kNewerReworkSerial = "25001007";

std::string DeviceLine(const SimDevice& d)
{
    std::string line = std::string("add mac=") + d.mac + (d.ip ? std::string(" ip=") + d.ip : std::string(" pty=") + kUsbPort);
    if (d.newer)
        line += " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2";
    else
        line += " family=64 device=1 fw=5.14.38 bootloader=2.5.0 flags=1";
    if (d.newer && d.maker)
        line += std::string(" serial=") + kNewerReworkSerial;
    return line + " password=" + kPassword;
}

enum class DbFault { None, Slow, KilledSession, HeldTable, EmptyPool, Restart };
const char* DbFaultName(DbFault f)
{
    switch (f) {
    case DbFault::None: return "none";
    case DbFault::Slow: return "slow statement";
    case DbFault::KilledSession: return "killed session";
    case DbFault::HeldTable: return "table held by another connection";
    case DbFault::EmptyPool: return "empty address pool";
    case DbFault::Restart: return "server restart";
    }
    return "?";
}
enum class Act { None, StartClick, AboutBox, PasswordDialog };
const char* ActName(Act a)
{
    switch (a) {
    case Act::None: return "none";
    case Act::StartClick: return "Start clicked";
    case Act::AboutBox: return "About box";
    case Act::PasswordDialog: return "device password dialog";
    }
    return "?";
}
constexpr const char* kTables[] = {"pool_serial_number", "pool_mac", "products_mac"};

// One run, drawn from its seed.
struct Plan {
    uint32_t seed = 0;
    const SimDevice* device = nullptr;
    std::vector<std::string> modules;  // first platform: "fw", "256:1", "256:2"
    bool reworkRecorded = false;       // the reworked unit's address names an earlier unit
    bool lfLineEnds = false;
    int lossPercent = 0;
    DbFault fault = DbFault::None;
    int faultTable = 0;
    // 0: the table's first statement (a restart: while the station is idle before Start);
    // k: the k-th row the station writes into the table (a trigger stops it there).
    int faultAt = 0;
    Act act = Act::None;
    int actAtTick = 0;    // probe ticks (20 ms) after Start
    int actForTicks = 0;  // how long the box stays open
    bool newerFirmware = false;  // the newer platform's modules go too
    // First platform: the firmware its modules carry (it restarts into it after its
    // completion report), whether that report is lost, and whether its boot loader's
    // announcement carries the network block.
    std::string firmwareAfter;
    bool loseCompletion = false;
    bool networkBlock = true;
    // One of the station's statements ends only after its time-out (a trigger sleeps past
    // the short time-out these runs' connection has): the station cannot know it was done.
    bool lateStatement = false;

    bool Usb() const { return device->ip == nullptr; }

    static Plan Draw(uint32_t seed)
    {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        Plan p;
        p.seed = seed;
        const int kind = pick(3);
        p.device = &kDevices[0][kind];
        if (!p.device->newer) {
            const char* all[] = {"256:1", "256:2"};
            const int count = 1 + pick(2);
            if (pick(2))
                p.modules.push_back("fw");
            for (int i = 0; i < count; ++i)
                p.modules.push_back(all[i]);
            p.reworkRecorded = p.device->maker && pick(3) == 0;
            p.lfLineEnds = pick(2) == 1;
        }
        p.lossPercent = pick(6);
        const int fault = pick(6);
        p.fault = fault <= 1 ? DbFault::None : static_cast<DbFault>(fault - 1);
        p.faultTable = pick(3);
        p.act = static_cast<Act>(pick(4));
        p.actAtTick = 1 + pick(150);
        p.actForTicks = 1 + pick(25);
        // Drawn after the rest, so that a seed keeps the rest of the plan it had before these.
        const bool usb = pick(3) == 0;
        const bool newerRework = pick(3) == 0;
        p.newerFirmware = p.device->newer && pick(2) == 1;
        p.device = &kDevices[usb ? 1 : 0][kind == 2 && newerRework ? 3 : kind];
        if (pick(5) == 0)
            p.fault = DbFault::Restart;
        p.faultAt = pick(4);
        p.loseCompletion = !p.device->newer && pick(4) == 0;
        p.networkBlock = p.device->newer || pick(4) != 0;
        p.firmwareAfter = p.device->newer ? std::string() : "5.15." + std::to_string(seed % 200);
        p.lateStatement = pick(6) == 0;
        if (p.lateStatement) {
            p.fault = DbFault::None;
            p.faultTable = pick(3);
        }
        return p;
    }
    std::string Text() const
    {
        std::ostringstream s;
        s << "seed " << seed << ": " << (device->newer ? "newer platform" : "first platform")
          << (Usb() ? " on USB" : "") << (newerFirmware ? " with firmware" : "") << ", "
          << (device->maker ? (reworkRecorded ? "reworked unit (address recorded)" : "reworked unit") : "new unit");
        if (!modules.empty()) {
            s << ", modules";
            for (const std::string& m : modules)
                s << " " << m;
            s << (lfLineEnds ? " (LF)" : " (CR LF)");
        }
        if (!device->newer)
            s << ", firmware " << firmwareAfter << (loseCompletion ? " (completion report lost)" : "")
              << (networkBlock ? "" : ", boot loader without its network block");
        s << ", loss " << lossPercent << " %, database fault: " << DbFaultName(fault);
        if (lateStatement)
            s << ", a statement on " << kTables[faultTable] << " answered after its time-out";
        if (fault == DbFault::Restart && faultAt == 0)
            s << " while idle";
        else if (fault != DbFault::None && fault != DbFault::EmptyPool)
            s << " on " << kTables[faultTable]
              << (faultAt == 0 ? std::string(" at its first statement") : " at its written row " + std::to_string(faultAt));
        s << ", act: " << ActName(act);
        if (act != Act::None)
            s << " at tick " << actAtTick << " for " << actForTicks;
        return s.str();
    }
};

std::vector<uint32_t> Seeds()
{
    const char* named = std::getenv("QV_SWEEP_SEEDS");
    std::stringstream list(named && *named ? named : kCiSeeds);
    std::vector<uint32_t> seeds;
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty())
            seeds.push_back(static_cast<uint32_t>(std::stoul(item)));
    return seeds;
}

std::string EightDigits(uint32_t serial)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08u", serial);
    return text;
}

std::string MacTextOf(const std::string& hex)
{
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (i)
            text += ':';
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
    }
    return text;
}

uint32_t Le32Hex(const std::string& hex)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint32_t>(std::stoul(hex.substr(2 * static_cast<size_t>(i), 2), nullptr, 16));
    return v;
}

// What a device holds after its run: its serial number and MAC addresses as configured.
struct Held {
    bool configured = false;
    std::string serial;  // eight digits
    Strings macs;        // upper-case texts; a first-platform record's zero address is left out
};

class ProductionSweepE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork() || !testdb::Available())
            return;
        std::vector<std::pair<char, std::string>> lines;
        for (const SimDevice& d : kDevices[0])
            lines.push_back({'a', DeviceLine(d)});
        e2e::AddSimDevices(lines);
        // The USB port: a pseudo-terminal of the same simulator; a unit goes on it for its
        // run only, so that the search over the port finds that one.
        devsim::Client sim;
        ASSERT_TRUE(sim.Connect(std::getenv("QV_SIM_A")));
        const std::string link = "/tmp/qv-sweep-usb-" + std::to_string(::getpid());
        const std::string r = sim.Command(std::string("pty open id=") + kUsbPort + " link=" + link);
        ASSERT_TRUE(devsim::Client::IsOk(r)) << r;
        usbSlave_ = r.substr(r.rfind(' ') + 1);
    }

    static void TearDownTestSuite()
    {
        if (usbSlave_.empty())
            return;
        devsim::Client sim;
        if (sim.Connect(std::getenv("QV_SIM_A")))
            sim.Command(std::string("pty close id=") + kUsbPort);
        usbSlave_.clear();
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
        production_steps::StartLibrary(replyThread_, false);
        // The port is there before the dialog opens, as the udev monitor hands an arrival.
        ASSERT_FALSE(usbSlave_.empty());
        CV_HandleDeviceChange("add", usbSlave_);

        char folder[] = "/tmp/qv-sweepfw-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }

    void TearDown() override
    {
        dlg_.reset();
        if (!usbSlave_.empty())
            CV_HandleDeviceChange("remove", usbSlave_);
        production_steps::StopLibrary(replyThread_);
        settings_.reset();
        Switches = TZKUpdateSwitches{};
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = sim_.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    // The first platform's module files of family 64, made by objcopy from the seed's bytes.
    void WriteModules(const Plan& p)
    {
        struct File {
            const char* name;
            size_t size;
            uint32_t address;
        };
        for (const File& f : {File{"tzkRamBoot.hex", 2500, 0x1000}, File{"tzkPrimary.hex", 4000, 0x2000},
                              File{"tzkBoot.hex", 1500, 0x8000}}) {
            ASSERT_EQ(update_support::WriteModuleHex(folder_, folder_, f.name,
                                                     update_support::RandomBytes(f.size, p.seed + f.size), f.address),
                      "");
            if (!p.lfLineEnds)
                continue;
            const std::string path = folder_ + "/" + f.name;
            update_support::Bytes text;
            for (uint8_t c : update_support::ReadFile(path))
                if (c != '\r')
                    text.push_back(c);
            update_support::WriteFile(path, text);
        }
    }

    void PrepareDatabase(const Plan& p)
    {
        DropTriggers();
        admin_->Clear();
        if (p.fault != DbFault::EmptyPool) {
            Strings pool;
            for (int i = 1; i <= 6; ++i)
                pool.push_back("00:1B:C5:00:90:0" + std::to_string(i));
            admin_->AddFree(pool);
        }
        if (p.reworkRecorded)
            admin_->Exec(std::string("INSERT INTO products_mac (mac_address, generic_part_number, serial_number, "
                                     "`timestamp`) VALUES ('") +
                         p.device->mac + "', 'TZK1000', '25001005', '2025-01-01 08:00:00')");
        const bool atRow = p.faultAt > 0 && (p.fault == DbFault::Slow || p.fault == DbFault::KilledSession ||
                                             p.fault == DbFault::HeldTable || p.fault == DbFault::Restart);
        if (atRow) {
            // The station's k-th written row: slept over, or waiting for a lock the test
            // holds (released, the session killed, or the server restarted meanwhile).
            const std::string action = p.fault == DbFault::Slow
                                           ? "SET @qv_slept = SLEEP(2)"
                                           : "SET @qv_got = GET_LOCK('qv_sweep', 600), @qv_let = RELEASE_LOCK('qv_sweep')";
            const std::string counter = "@qv_written_" + std::to_string(p.seed);
            for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                admin_->Exec(std::string("CREATE TRIGGER qv_sweep_at_") + event + " BEFORE " + event + " ON " +
                             kTables[p.faultTable] + " FOR EACH ROW BEGIN SET " + counter + " = IFNULL(" + counter +
                             ", 0) + 1; IF " + counter + " = " + std::to_string(p.faultAt) + " THEN " + action +
                             "; END IF; END");
        } else if (p.lateStatement) {
            // The statement that takes the unit's number: the serial number's update, the
            // address's reservation, the finished product's row.
            const char* table = kTables[p.faultTable];
            const char* event = p.faultTable == 2 ? "INSERT" : "UPDATE";
            const char* which = p.faultTable == 0 ? "NEW.serial_number <> '1'" : "TRUE";
            admin_->Exec(std::string("CREATE TRIGGER qv_sweep_slow BEFORE ") + event + " ON " + table +
                         " FOR EACH ROW IF " + which + " THEN SET @qv_slept = SLEEP(" +
                         std::to_string(kLateStatementS) + "); END IF");
        } else if (p.fault == DbFault::Slow) {
            const char* table = kTables[p.faultTable];
            const char* event = p.faultTable == 1 ? "UPDATE" : "INSERT";
            admin_->Exec(std::string("CREATE TRIGGER qv_sweep_slow BEFORE ") + event + " ON " + table +
                         " FOR EACH ROW SET @qv_slept = SLEEP(2)");
        }
    }

    void DropTriggers()
    {
        for (const char* name : {"qv_sweep_slow", "qv_sweep_at_INSERT", "qv_sweep_at_UPDATE", "qv_sweep_at_DELETE"})
            admin_->Exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    }

    // The database server's restarts so far (tests/e2e/testdb.sh counts them).
    static int Restarts()
    {
        std::ifstream file(testdb::Env("QV_DB_RESTARTS"));
        int n = -1;
        file >> n;
        return n;
    }

    // Asks for a restart of the database server; the administrator's connection goes with it.
    static int AskRestart()
    {
        const int before = Restarts();
        ::kill(static_cast<pid_t>(std::atol(testdb::Env("QV_DB_RESTART_PID"))), SIGUSR1);
        return before;
    }

    void PrepareDevice(const Plan& p)
    {
        const std::string mac = std::string(" mac=") + p.device->mac;
        // A unit that restarted into its new firmware in an earlier run is back first.
        if (!p.Usb()) {
            EXPECT_TRUE(production_steps::RunEventsUntil(
                [&] { return update_support::ReplyField(Sim("fault" + mac), "rebooting") == "0"; },
                std::chrono::seconds(30)));
        }
        if (p.Usb())
            Sim(DeviceLine(*p.device));
        const std::string loss = " drop=" + std::to_string(p.lossPercent) + " seed=" + std::to_string(p.seed);
        if (p.device->newer) {
            Sim("update reset" + mac);
            Sim("received" + mac + " clear");
            Sim("update fault" + mac + loss);
            return;
        }
        Sim("update-first reset" + mac);
        std::string modules;
        for (const std::string& m : p.modules)
            modules += (modules.empty() ? "" : ",") + m;
        Sim("update-first set" + mac + " modules=" + modules + (p.device->maker ? " serial-invalid=1" : "") +
            " firmware-after=" + p.firmwareAfter + " network-block=" + (p.networkBlock ? "1" : "0"));
        Sim("update-first fault" + mac + loss + " lose-completion=" + (p.loseCompletion ? "1" : "0"));
    }

    // Opens the dialog, sets the run up and locates the device; whether it was found.
    bool OpenAndLocate(const Plan& p)
    {
        dlg_ = production_steps::Open(clock_);
        if (!dlg_->Database())
            return false;
        if (p.device->newer) {
            if (p.newerFirmware)
                production_steps::SetupWithFolder(*dlg_, folder_);
            C<QCheckBox>(Dlg::IDC_SET_CONFIGURATION)->click();
            production_steps::Choose(*C<QComboBox>(Dlg::IDC_FAMILY), QStringLiteral("HVL6000"));
        } else {
            production_steps::SetupWithFolder(*dlg_, folder_);
        }
        // The port is up all along: the dialog opens with " USB connection" ticked.
        if (C<QCheckBox>(Dlg::IDC_USB_CONNECTION)->isChecked() != p.Usb())
            C<QCheckBox>(Dlg::IDC_USB_CONNECTION)->click();
        if (!p.Usb())
            C<QLineEdit>(Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(p.device->ip));
        return production_steps::Locate(*dlg_) && dlg_->IsFound();
    }

    // The MAC address the unit answers to now: a new first-platform unit on the USB port
    // takes the one its configuration gives it, in upper case.
    std::string CurrentMac(const Plan& p)
    {
        std::string mac = p.device->mac;
        if (p.Usb()) {
            const std::string list = Sim("list");
            const std::string onPort = std::string(",pty=") + kUsbPort + ",";
            for (size_t at = list.find(" mac="); at != std::string::npos; at = list.find(" mac=", at + 1)) {
                const std::string entry = list.substr(at + 5, list.find(' ', at + 1) - (at + 5));
                if (entry.find(onPort) != std::string::npos)
                    mac = entry.substr(0, entry.find(','));
            }
        }
        std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::toupper(c); });
        return mac;
    }

    Held DeviceHolds(const Plan& p)
    {
        Held held;
        const std::string mac = std::string(" mac=") + CurrentMac(p);
        if (p.device->newer) {
            const std::string status = Sim("update status" + mac);
            const std::string hex = update_support::ReplyField(status, "config");
            if (hex.empty() || hex == "-")
                return held;
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            ProvisioningRecord record(DownloadForm::Newer);
            if (!record.Assign(bytes))
                return held;
            held.configured = true;
            // The device holds the record's numbers least significant byte first; the
            // record reads them most significant byte first.
            // A record's zero serial number and MAC addresses leave the device's own: a
            // reworked unit keeps its identity.
            const uint32_t serial = __builtin_bswap32(record.SerialNumber());
            held.serial = serial == 0 && p.device->maker ? kNewerReworkSerial : EightDigits(serial);
            for (size_t i = 0; i < record.MacCount(); ++i) {
                const std::string text = ProductionDatabase::MacText(record.MacAddressAt(i));
                if (!(p.device->maker && text == "00:00:00:00:00:00"))
                    held.macs.push_back(text);
            }
            return held;
        }
        const std::string status = Sim("update-first status" + mac);
        if (status.find(" configured=1") == std::string::npos)
            return held;
        const std::string config = Sim("update-first config" + mac);
        const std::string hex = config.substr(config.find("hex=") + 4);
        held.configured = true;
        held.serial = EightDigits(Le32Hex(hex.substr(2 * (8 + 15), 8)));
        const std::string recordMac = MacTextOf(hex.substr(2 * (8 + 8), 12));
        held.macs.push_back(recordMac == "00:00:00:00:00:00" ? CurrentMac(p) : recordMac);
        return held;
    }

    template <class W = QWidget>
    W* C(int id)
    {
        return production_steps::Control<W>(*dlg_, id);
    }

    Strings ActivityLines()
    {
        Strings lines;
        auto* list = C<QListWidget>(Dlg::IDC_ACTIVITY_LOG);
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }

    void RunPlan(const Plan& p);

    devsim::Client sim_;
    update_support::ShiftedClock clock_;
    std::optional<testdb::Admin> admin_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::string folder_;
    std::unique_ptr<Dlg> dlg_;
    static inline std::string usbSlave_;
};

void ProductionSweepE2e::RunPlan(const Plan& p)
{
    PrepareDatabase(p);
    PrepareDevice(p);
    if (!p.device->newer) {
        ASSERT_NO_FATAL_FAILURE(WriteModules(p));
    } else if (p.newerFirmware) {
        std::string error;
        fs::create_directories(folder_ + "/work");
        update_support::MakeModuleFiles(folder_ + "/work", folder_, {2100, 1901, 0x28c00, p.seed}, error);
        ASSERT_EQ(error, "");
    }
    // The station's connection of a late-statement run gives up after a short silence.
    struct ShortTimeOut {
        std::optional<ProductionDatabaseOpener> previous;
        explicit ShortTimeOut(bool on)
        {
            if (on)
                previous = SetProductionDatabaseOpener([]() -> std::unique_ptr<UpdateIdentityDatabase> {
                    auto db = std::make_unique<BackgroundProductionDatabase>([] {
                        ProductionDatabaseSettings s = ConfiguredDatabaseSettings();
                        s.readWriteTimeoutS = kLateTimeoutS;
                        return s;
                    });
                    if (!db->Open())
                        return nullptr;
                    return db;
                });
        }
        ~ShortTimeOut()
        {
            if (previous)
                SetProductionDatabaseOpener(*previous);
        }
    } shortTimeOut(p.lateStatement);
    ASSERT_TRUE(OpenAndLocate(p));
    dlg_->activateWindow();
    QApplication::setActiveWindow(dlg_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));

    // A restart while the station is idle: the connection the dialog opened is closed by
    // the server before the run's first call.
    if (p.fault == DbFault::Restart && p.faultAt == 0) {
        const int before = AskRestart();
        ASSERT_TRUE(production_steps::RunEventsUntil([&] { return Restarts() > before; }, std::chrono::minutes(2)))
            << "the database server did not restart";
        admin_.emplace();
    }
    const bool holdTable = p.fault == DbFault::KilledSession || p.fault == DbFault::HeldTable ||
                           (p.fault == DbFault::Restart && p.faultAt > 0);
    const std::string table = kTables[p.faultTable];
    auto letGo = [&] { admin_->Exec(p.faultAt == 0 ? "UNLOCK TABLES" : "DO RELEASE_LOCK('qv_sweep')"); };
    if (holdTable) {
        ASSERT_TRUE(admin_->Exec(p.faultAt == 0 ? "LOCK TABLES " + table + " WRITE"
                                                : std::string("DO GET_LOCK('qv_sweep', 10)")));
    }
    bool tableHeld = holdTable;
    int restartsBefore = -1;  // a restart asked for and not yet done
    // A statement in a trigger runs as the trigger's definer: the lock's waiter is named
    // by its state alone.
    const std::string stationWaits = "SELECT ID FROM information_schema.PROCESSLIST WHERE (USER = '" +
                                     testdb::ProgramSettings().account +
                                     "' AND STATE LIKE 'Waiting for table%') OR (STATE = 'User lock' AND ID <> "
                                     "CONNECTION_ID())";
    // The program's own dialogs run for real, as the person opens them.
    struct RealDialogs {
        uikit::ModalHook previous = uikit::SetModalHook(
            [](QDialog& d) { return d.exec() == QDialog::Accepted ? uikit::IDOK : uikit::IDCANCEL; });
        ~RealDialogs() { uikit::SetModalHook(previous); }
    } realDialogs;

    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);

    int tick = 0, heldTicks = 0;
    bool acted = false;
    QPointer<QWidget> box;
    int boxTicks = 0;
    uint32_t lastBlock = m->LastBlock;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++tick;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QTimer::singleShot(0, menu, [menu] {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            return;
        }
        // The database fault: a held table or lock is let go (or the waiting session
        // killed, or the server restarted) once the station's statement waits for it, a
        // few ticks later.
        if (restartsBefore >= 0 && Restarts() > restartsBefore) {
            admin_.emplace();
            restartsBefore = -1;
        }
        if (tableHeld) {
            const Strings waiting = admin_->Rows(stationWaits);
            if (!waiting.empty() && ++heldTicks > 10) {
                if (p.fault == DbFault::Restart) {
                    restartsBefore = AskRestart();
                } else {
                    if (p.fault == DbFault::KilledSession)
                        admin_->Exec("KILL " + waiting[0]);
                    letGo();
                }
                tableHeld = false;
            } else if (waiting.empty() && (m->IsFinal() || dlg_->UpdateMachine() != m)) {
                letGo();
                tableHeld = false;
            }
        }
        // The person's act, and any box (the act's, or the run's own "Database Problem"),
        // closed after a while as a person does.
        if (!acted && tick >= p.actAtTick && p.act != Act::None && dlg_->UpdateMachine() == m && !m->IsFinal() &&
            !QApplication::activeModalWidget()) {
            acted = true;
            QTimer::singleShot(0, dlg_.get(), [&] {
                if (p.act == Act::StartClick)
                    QTest::mouseClick(C<QPushButton>(Dlg::IDC_START), Qt::LeftButton);
                else if (p.act == Act::PasswordDialog)
                    QTest::mouseClick(C<QPushButton>(Dlg::IDC_DEVICE_PASSWORD), Qt::LeftButton);
                else
                    QTest::mouseClick(dlg_->SystemMenuButton(), Qt::LeftButton);
            });
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != dlg_.get()) {
            if (modal != box) {
                box = modal;
                boxTicks = 0;
            }
            if (++boxTicks >= p.actForTicks)
                QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
                    if (modal)
                        QTest::keyClick(modal, Qt::Key_Escape);
                });
        }
    });
    probe.start();
    // The machine's clock: a second with each block the device asks for; the device's
    // restart after its last module passes at once; and where a loss leaves both sides
    // waiting (the program for an answer that was lost, or a device that restarted after a
    // completion report that was lost), a tenth of the state's resend period for every
    // 300 ms in which the machine stays in its state, so that its resends and time-outs
    // come soon.
    ClientProgState seenState = m->GetState();
    auto seenSince = std::chrono::steady_clock::now();
    uint64_t pendingSince = 0;  // the machine's clock when it last began the download pending
    struct Waiting {
        ClientProgState state;
        uint64_t jumpMs;
    };
    const Waiting waitingStates[] = {
        {CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE, 2000}, {CLIENT_PROG_STATE_SEND_PENDING, 1000},
        {CLIENT_PROG_STATE_SEND_CONFIGURATION, 300}, {CLIENT_PROG_STATE_SEND_OPTIONS, 300},
        {CLIENT_PROG_STATE_WAIT_CONFIG, 300},       {CLIENT_PROG_STATE_WAIT_MODULE, 1000}};
    const bool ended = production_steps::RunEventsUntil(
        [&] {
            if (dlg_->UpdateMachine() != m)
                return true;
            if (m->GetState() == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY)
                clock_.offset += 1000;
            if (m->LastBlock != lastBlock) {
                lastBlock = m->LastBlock;
                clock_.offset += 1000;
            }
            const auto now = std::chrono::steady_clock::now();
            if (m->GetState() != seenState) {
                seenState = m->GetState();
                seenSince = now;
                if (seenState == CLIENT_PROG_STATE_SEND_PENDING)
                    pendingSince = clock_.now();
            } else if (now - seenSince >= std::chrono::milliseconds(300)) {
                seenSince = now;
                for (const Waiting& w : waitingStates)
                    if (w.state == seenState)
                        clock_.offset += w.jumpMs;
            }
            return m->IsFinal() && !tableHeld && restartsBefore < 0 && !QApplication::activeModalWidget();
        },
        std::chrono::minutes(10));
    probe.stop();
    if (restartsBefore >= 0) {
        production_steps::RunEventsUntil([&] { return Restarts() > restartsBefore; }, std::chrono::minutes(2));
        admin_.emplace();
    }
    if (tableHeld)
        letGo();
    // A late statement is done by the server after the run gave up on it: what it took
    // is in the database before the database is compared with the device.
    if (p.lateStatement) {
        EXPECT_TRUE(production_steps::RunEventsUntil(
            [&] {
                return admin_->Rows("SELECT ID FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep'").empty();
            },
            std::chrono::seconds(60)));
    }
    DropTriggers();
    ASSERT_TRUE(ended) << "the run waited past its time-outs: " << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(dlg_->UpdateMachine(), m) << "the run was replaced";

    // What the database and the device hold now.
    const Strings serials = admin_->Rows("SELECT serial_number FROM pool_serial_number WHERE serial_number <> '1'");
    const Strings products = admin_->Rows(
        "SELECT mac_address, serial_number FROM products_mac WHERE serial_number <> '25001005' ORDER BY mac_address");
    const Strings pool = admin_->Rows(
        "SELECT mac_address, serial_number FROM pool_mac WHERE serial_number IS NOT NULL ORDER BY mac_address");
    const Held held = DeviceHolds(p);
    const std::string result = m->GetErrorText();
    const Strings lines = ActivityLines();
    auto named = [&](const std::string& text) {
        if (result.find(text) != std::string::npos)
            return true;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };

    // One identity per unit and run.
    EXPECT_LE(serials.size(), 1u) << "the unit took more than one serial number";
    EXPECT_LE(products.size(), p.device->newer ? 3u : 1u) << ::testing::PrintToString(products);
    for (const std::string& row : products)
        EXPECT_EQ(row.substr(row.find('|') + 1), serials.empty() ? std::string("?") : serials.front())
            << "a finished product of another serial number than the one taken";

    // "Completed successfully" only over a unit the database records as the device holds it.
    const bool needsIdentity = !p.device->maker || !p.device->newer;
    bool recordedAsHeld = false;
    if (held.configured && !serials.empty() && held.serial == serials.front()) {
        Strings expected;
        for (const std::string& mac : held.macs)
            expected.push_back(mac + "|" + held.serial);
        std::sort(expected.begin(), expected.end());
        recordedAsHeld = products == expected;
    }
    if (m->GetState() == CLIENT_PROG_STATE_COMPLETED) {
        EXPECT_TRUE(held.configured) << "completed without a configuration on the device";
        if (needsIdentity) {
            EXPECT_TRUE(recordedAsHeld) << "completed over a unit the database does not record as the device holds "
                                           "it: device "
                                        << held.serial << " " << ::testing::PrintToString(held.macs) << ", products "
                                        << ::testing::PrintToString(products);
        }
    } else if (recordedAsHeld && needsIdentity) {
        // A failure over a unit that holds what the database records for it says so: it
        // names the identity, so that nobody runs the unit again for a second one.
        EXPECT_NE(result.find("serial number " + held.serial), std::string::npos)
            << "a failed run over a unit the database records as the device holds it does not say so: " << result;
        for (const std::string& mac : held.macs)
            EXPECT_NE(result.find(mac), std::string::npos)
                << "a failed run over a unit the database records as the device holds it does not say so: " << result;
    } else if (!recordedAsHeld) {
        // Every identity taken and not recorded as the device's is named.
        for (const std::string& serial : serials)
            EXPECT_TRUE(named(serial)) << "serial number " << serial << " taken and not named: " << result;
        for (const std::string& row : pool) {
            const std::string mac = row.substr(0, row.find('|'));
            EXPECT_TRUE(named(mac)) << "MAC address " << mac << " taken and not named: " << result;
        }
    }
    // A device silent after its last module (its completion report lost) is looked for
    // within the time a restart takes, not the configuration request's 400 s.
    if (m->GetError() == PRG_ERR_NO_VERIFICATION && !p.device->newer) {
        EXPECT_LE(m->EndTime - pendingSince, CUpdateStateMachine_Freescale::kRestartSilenceMs +
                                                 CUpdateStateMachine_Freescale::kRestartLookMs + 2000);
    }
    // A reworked newer-platform unit keeps the identity it holds and takes none.
    if (p.device->newer && p.device->maker) {
        EXPECT_TRUE(serials.empty() && pool.empty()) << "a reworked unit took a new identity";
        if (m->GetState() == CLIENT_PROG_STATE_COMPLETED) {
            EXPECT_EQ(held.serial, kNewerReworkSerial);
        }
    }
    // A completed firmware update left every module whole on the device.
    if (m->GetState() == CLIENT_PROG_STATE_COMPLETED && p.newerFirmware) {
        const std::string status = Sim(std::string("update status mac=") + p.device->mac);
        EXPECT_NE(status.find(" modules=3"), std::string::npos) << status;
        size_t whole = 0;
        for (size_t at = status.find(",result=ok,"); at != std::string::npos; at = status.find(",result=ok,", at + 1))
            ++whole;
        EXPECT_EQ(whole, 3u) << "completed with a module the device did not take whole: " << status;
    }
    // A first-platform unit on the USB port answers to the MAC address it holds (a new
    // unit to the one its configuration gave it, at once).
    if (p.Usb() && !p.device->newer && held.configured) {
        EXPECT_EQ(CurrentMac(p), held.macs.front()) << "the unit does not answer to the MAC address it holds";
    }
    // An address the pool gave the unit is the device's, or the run did not complete.
    if (m->GetState() == CLIENT_PROG_STATE_COMPLETED && !p.device->maker) {
        EXPECT_EQ(pool.size(), held.macs.size()) << ::testing::PrintToString(pool);
    }
}

TEST_F(ProductionSweepE2e, SeededRunsKeepDeviceAndDatabaseInStep)
{
    for (const uint32_t seed : Seeds()) {
        const Plan plan = Plan::Draw(seed);
        SCOPED_TRACE(plan.Text());
        std::fprintf(stderr, "sweep %s\n", plan.Text().c_str());
        RunPlan(plan);
        if (dlg_ && dlg_->UpdateMachine())
            std::fprintf(stderr, "sweep seed %u: %s\n", seed, dlg_->UpdateMachine()->GetErrorText().c_str());
        dlg_.reset();
        if (plan.Usb())
            Sim("remove mac=" + CurrentMac(plan));
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
