// A first-platform device on a USB port, updated whole: the device simulator plays it on a
// pseudo-terminal, the library opens the slave as a USB port, finds the device with a
// discovery over the port, and the first-platform update state machine updates it, stepped
// every 10 ms with the port's receive pass between steps. The module files are Intel HEX
// made here by GNU objcopy; the device must end holding every module's records as the
// files have them, in blocks of at most 399 characters whose CRC covers 400 bytes.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/usbports.h"
#include "devsim_client.h"
#include "devsim_pty.h"
#include "e2e_support.h"
#include "flashwright/updatemachine_first.h"
#include "machine_first_harness.h"
#include "machine_harness.h"
#include "update_support.h"

namespace {

using update_support::Bytes;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr const char* kMacText = "02:51:0a:00:00:78";
const corva::MacAddress kMac = {0x02, 0x51, 0x0A, 0x00, 0x00, 0x78};
constexpr const char* kPassword = "Lantern-5";

using update_support::ReplyField;

class FirstPlatformOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvfirstusb-XXXXXX")) << devsim_.Error();
        dir_ = devsim_.Folder();
        Sim(std::string("add mac=") + kMacText + " family=64 device=7 fw=5.14.38 bootloader=2.5.0 flags=1 password=" +
            kPassword + " pty=pty0");
        slave_ = devsim_.Slave();
        ASSERT_FALSE(slave_.empty()) << "no link at " << devsim_.LinkPath();
    }

    void TearDown() override
    {
        machine_.reset();
        device_.reset();
        update_support::ClosePortsAndCleanup();
        if (!devsim_.Stop())
            ADD_FAILURE() << "devsim did not end on quit";
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = devsim_.client.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    void WriteModule(const std::string& folder, const std::string& name, const Bytes& bytes, uint32_t address)
    {
        ASSERT_EQ(update_support::WriteModuleHex(dir_, folder, name, bytes, address), "");
    }

    static std::string Records(const std::string& path) { return update_support::RecordsOf(path); }

    void Locate()
    {
        CV_HandleDeviceChange("add", slave_);
        {
            std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
            ASSERT_FALSE(CV_InterfaceList.empty());
            port_ = CV_InterfaceList.back().get();
            ASSERT_TRUE(port_->isUSB && port_->enabled) << "the port record was not opened";
        }
        ASSERT_EQ(CV_Discover(port_, CV_TRANSPORT_PORT, nullptr), CV_SEND_OK);
        ASSERT_TRUE(e2e::PumpUntil(
            [&] {
                std::shared_ptr<CNetAppliance> d;
                return CV_FindDevice(kMac.data(), d, "test") == 0 && d;
            },
            milliseconds(60000)))
            << "the device did not answer over the port";
        std::shared_ptr<CNetAppliance> d;
        ASSERT_EQ(CV_FindDevice(kMac.data(), d, "test"), 0);
        device_ = d;
        EXPECT_FALSE(device_->IsTarnholm());
        EXPECT_EQ(device_->Interface, port_);
    }

    // Starts an engineering run on the located device with the modules of `folder` (none:
    // provisioning only), its log lines into log_.
    void StartRun(const std::string& folder)
    {
        ASSERT_TRUE(device_);
        ASSERT_EQ(device_->SetPassword(kPassword), CV_PASSWORD_OK);
        machine_ = std::make_unique<CUpdateStateMachine_Freescale>(device_);
        machine_->SetClock(&clock_);
        machine_->Engineering = 1;
        machine_->FirmwareFolder = folder;
        machine_->ProvisioningOnly = folder.empty() ? 1 : 0;
        machine_->ProgrammingFlags = 7;
        machine_->LogCallback = [this](void*, const std::string& line) { log_.push_back(line); };
        machine_->SetState(CLIENT_PROG_STATE_START_DEVICE);
    }

    void Run(const std::string& folder)
    {
        ASSERT_NO_FATAL_FAILURE(StartRun(folder));
        update_support::StepUntilFinal(*machine_, clock_, update_support::RestartDelayJumpMs, milliseconds(60000));
    }

    DevsimOnPty devsim_;
    std::string dir_, slave_;
    CNetInterface* port_ = nullptr;
    update_support::ShiftedClock clock_;
    std::shared_ptr<CNetAppliance> device_;
    std::unique_ptr<CUpdateStateMachine_Freescale> machine_;
    std::vector<std::string> log_;
};

TEST_F(FirstPlatformOverUsb, EveryModuleArrivesRecordForRecordInBlocksOfAtMost399Characters)
{
    machine_test::FirmwareFolder fw;
    WriteModule(fw.Path(), "tzkRamBoot.hex", update_support::RandomBytes(2500, 5), 0x1000);
    WriteModule(fw.Path(), "tzkPrimary.hex", update_support::RandomBytes(7000, 6), 0x2000);
    const std::string mac = std::string(" mac=") + kMacText;
    Sim("update-first set" + mac + " modules=fw,256:1");

    Locate();
    ASSERT_TRUE(device_);
    Run(fw.Path());
    const std::string status = Sim("update-first status" + mac);
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_COMPLETED)
        << PrgErrorSymbol(machine_->GetError()) << "\n"
        << update_support::JoinLines(log_) << status;
    EXPECT_EQ(port_->errorCount, 0u);
    EXPECT_NE(status.find(" modules=2"), std::string::npos) << status;
    const char* const files[] = {"tzkRamBoot.hex", "tzkPrimary.hex"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(files[k]);
        const std::string r = Sim("update-first module" + mac + " index=" + std::to_string(k));
        EXPECT_EQ(ReplyField(r, "records"), Records(fw.Path() + "/" + files[k]));
        EXPECT_LE(std::stoul(ReplyField(r, "longest")), 399u);
        EXPECT_GT(std::stoul(ReplyField(r, "blocks")), 1u);
    }
}

// The device falls silent more than a minute after its module was loaded: the first
// silence of 20 s ends the run with "Never received a block download request", because the
// minute for a block request counts from the module's load; no second begin download goes
// out. The machine's clock moves on a second with each block the device asks for, and a
// second a step once the device has said it is silent: however slowly the device answers,
// the machine sees a silence only where the device keeps one.
TEST_F(FirstPlatformOverUsb, SilenceLateInAModuleEndsTheRunWithTheBlockRequestError)
{
    machine_test::FirmwareFolder fw;
    // About 140 blocks of 9 records over the port.
    WriteModule(fw.Path(), "tzkPrimary.hex", update_support::RandomBytes(20000, 7), 0x2000);
    const std::string mac = std::string(" mac=") + kMacText;
    Sim("update-first set" + mac + " modules=256:1");
    Sim("update-first fault" + mac + " silent-after=80");
    Locate();
    const size_t mark = testlog::Mark();
    ASSERT_NO_FATAL_FAILURE(StartRun(fw.Path()));
    uint64_t loadedAt = 0;
    auto lastBlock = machine_->LastBlock;
    bool silent = false;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(300000);
    while (!machine_->IsFinal() && std::chrono::steady_clock::now() < deadline) {
        e2e::PumpUntil([] { return false; }, milliseconds(10));
        machine_->Step();
        if (machine_->GetState() == CLIENT_PROG_STATE_SEND_READY && loadedAt == 0)
            loadedAt = clock_.now();
        if (machine_->GetState() != CLIENT_PROG_STATE_PERFORM_DOWNLOAD)
            continue;
        if (machine_->LastBlock != lastBlock) {
            lastBlock = machine_->LastBlock;
            clock_.offset += 1000;
        } else if (silent || (silent = ReplyField(Sim("update-first status" + mac), "silent") == "1")) {
            clock_.offset += 1000;
        }
    }
    const std::string status = Sim("update-first status" + mac);
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_FAILURE) << update_support::JoinLines(log_) << status;
    EXPECT_EQ(machine_->GetError(), PRG_ERR_NO_DL) << update_support::JoinLines(log_);
    EXPECT_EQ(ReplyField(status, "silent"), "1") << status;
    EXPECT_EQ(ReplyField(status, "blocks"), "80") << status;
    EXPECT_GT(machine_->EndTime - loadedAt, 80'000u) << "the silence came late in the module";
    const std::string name = device_->DeviceName;
    EXPECT_NE(std::find(log_.begin(), log_.end(), "Never received a block download request from " + name + "."),
              log_.end())
        << update_support::JoinLines(log_);
    // The one begin download of the module, and none after the silence.
    const std::string lines = testlog::Since(mark);
    size_t begins = 0;
    for (size_t at = lines.find(") begin download family ID = "); at != std::string::npos;
         at = lines.find(") begin download family ID = ", at + 1))
        ++begins;
    EXPECT_EQ(begins, 1u) << lines;
}

// The port unplugged in the middle of a module (the library closes it on the removal): the
// run's log says so at the next step, long before the run's time-out ends it.
TEST_F(FirstPlatformOverUsb, APortUnpluggedMidModuleIsLoggedWhenItGoesAway)
{
    machine_test::FirmwareFolder fw;
    WriteModule(fw.Path(), "tzkPrimary.hex", update_support::RandomBytes(20000, 7), 0x2000);
    const std::string mac = std::string(" mac=") + kMacText;
    Sim("update-first set" + mac + " modules=256:1");
    Locate();
    ASSERT_NO_FATAL_FAILURE(StartRun(fw.Path()));
    auto step = [&] {
        e2e::PumpUntil([] { return false; }, milliseconds(10));
        machine_->Step();
    };
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(30000);
    while (!machine_->IsFinal() && machine_->LastBlock < 5 && std::chrono::steady_clock::now() < deadline)
        step();
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_PERFORM_DOWNLOAD) << update_support::JoinLines(log_);

    const std::string gone = device_->DeviceName + " - the port " + slave_ +
                             " went away (unplugged?); nothing reaches the device through it until it is back.";
    EXPECT_EQ(std::count(log_.begin(), log_.end(), gone), 0) << "logged before the port went away";
    CV_HandleDeviceChange("remove", slave_);
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_FALSE(machine_->IsFinal()) << "the run should still wait for its time-out";
    EXPECT_EQ(std::count(log_.begin(), log_.end(), gone), 1) << update_support::JoinLines(log_);
}

// A new unit (its MAC address not the maker's) in a production run: over the port the
// station knows it by the MAC address the database gave it from the configuration on, and
// the device, given it, answers with it at once. Its options request and everything after
// must reach the run, two modules long, and the unit be found by its new address alone.
TEST_F(FirstPlatformOverUsb, ANewUnitIsFoundByTheMacAddressItIsGivenToTheEndOfItsRun)
{
    machine_test::FirmwareFolder fw;
    WriteModule(fw.Path(), "tzkPrimary.hex", update_support::RandomBytes(3000, 8), 0x2000);
    WriteModule(fw.Path(), "tzkBoot.hex", update_support::RandomBytes(1500, 9), 0x8000);
    Sim(std::string("update-first set mac=") + kMacText + " modules=256:1,256:2");
    Locate();
    ASSERT_TRUE(device_);
    machine_test::FakeFirstDatabase database;
    ASSERT_NO_FATAL_FAILURE(StartRun(fw.Path()));
    machine_->Engineering = 0;
    machine_->Database = &database;
    update_support::StepUntilFinal(*machine_, clock_, update_support::RestartDelayJumpMs, milliseconds(60000));

    const corva::MacAddress given = {0x02, 0x51, 0x56, 0x70, 0x00, 0x01};
    const std::string givenText = "02:51:56:70:00:01";
    const std::string list = Sim("list");
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_COMPLETED)
        << PrgErrorSymbol(machine_->GetError()) << "\n"
        << update_support::JoinLines(log_) << list;
    ASSERT_EQ(database.recorded.size(), 1u);
    EXPECT_EQ(database.recorded[0].mac, given);
    EXPECT_NE(list.find(" mac=" + givenText + ","), std::string::npos) << "the device took its address: " << list;
    const std::string status = Sim("update-first status mac=" + givenText);
    EXPECT_EQ(ReplyField(status, "modules"), "2") << status;
    std::shared_ptr<CNetAppliance> found;
    ASSERT_EQ(CV_FindDevice(given.data(), found, "test"), 0);
    EXPECT_EQ(found, device_) << "the unit's own object is found by its new address";
    ASSERT_EQ(CV_FindDevice(kMac.data(), found, "test"), 0);
    EXPECT_FALSE(found) << "nothing is known by the address it had";
}

TEST_F(FirstPlatformOverUsb, ProvisioningOnlyAbortsTheModuleAndResetsTheDevice)
{
    const std::string mac = std::string(" mac=") + kMacText;
    Locate();
    ASSERT_TRUE(device_);
    Run("");
    const std::string status = Sim("update-first status" + mac);
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_COMPLETED)
        << PrgErrorSymbol(machine_->GetError()) << "\n"
        << update_support::JoinLines(log_) << status;
    EXPECT_EQ(ReplyField(status, "aborts"), "1") << status;
    EXPECT_EQ(ReplyField(status, "configured"), "1") << status;
    EXPECT_EQ(ReplyField(status, "modules"), "0") << status;
}

}  // namespace
