// A newer-platform device on a USB port, updated whole: the device simulator plays the
// device on a pseudo-terminal, the library opens the slave as a USB port (as a udev
// arrival would make it), finds the device with a discovery over the port, and the update
// state machine logs in and updates it, stepped every 10 ms as the production dialog
// steps it, with the port's receive pass between steps. The module files are Intel HEX
// made here by GNU objcopy and srec_cat from random bytes; the device must end holding
// every module byte for byte as those bytes lay out (gaps filled with 0xFF).
//
// The machine's clock is the steady clock plus an offset that the test moves on by 20 s
// whenever the line has been quiet for a second while the machine waits in a state whose
// time-out is a minute or more (or while the device restarts after completion), so that
// no run waits out a long time-out and a slow machine never jumps a short one.
#include <chrono>
#include <memory>
#include <ostream>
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
#include "flashwright/updatemachine_trh.h"
#include "machine_harness.h"
#include "update_support.h"

namespace {

using update_support::Bytes;
using std::chrono::milliseconds;

constexpr const char* kMacText = "02:51:0a:00:00:77";
const corva::MacAddress kMac = {0x02, 0x51, 0x0A, 0x00, 0x00, 0x77};
constexpr const char* kPassword = "Harbour light 3";
constexpr const char* kPasswordEscaped = "Harbour%20light%203";

// One run over the line: the simulator's fault switches; `evidence` names a count of the
// simulator's update status that must not be 0 afterwards (the fault did strike).
struct UsbCase {
    const char* name;
    std::string fault;
    std::string evidence = {};
};

void PrintTo(const UsbCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateOverUsb : public ::testing::TestWithParam<UsbCase> {
protected:
    void SetUp() override
    {
        testlog::Path();
        // --pty with --no-network: the simulator opens no socket at all.
        ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvupdusb-XXXXXX")) << devsim_.Error();
        dir_ = devsim_.Folder();
        // No address: a device on a port is reached by its frames alone.
        Sim(std::string("add mac=") + kMacText + " family=2072 device=7 platform=newer password=" +
            kPasswordEscaped + " pty=pty0");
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

    // Makes the three module files with the tools; the images they must decode to go to
    // `images_` (module order of the device: 12, 13, 14).
    void MakeModuleFiles(const std::string& folder)
    {
        std::string error;
        images_ = update_support::MakeModuleFiles(dir_, folder, {3000, 2501, 0x29000, 12}, error);
        ASSERT_EQ(error, "");
    }

    // The port arrives, as udev reports it; discovery over the port finds the device,
    // then its announcement is asked for again with its own event armed, as the dialog's
    // locate leaves the device.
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
                return CV_FindDevice(kMac.data(), d, "test") == 0 && d && d->IsTarnholm();
            },
            milliseconds(60000)))
            << "the device did not answer over the port";
        std::shared_ptr<CNetAppliance> d;
        ASSERT_EQ(CV_FindDevice(kMac.data(), d, "test"), 0);
        device_ = d;
        EXPECT_EQ(device_->Interface, port_);
        EXPECT_EQ(device_->Transport, TRANSPORT_KIND_USB);
        device_->ResetReplyEvents();
        ASSERT_EQ(CV_Discover(device_->Interface, CV_TRANSPORT_PORT, device_.get()), CV_SEND_OK);
        ASSERT_TRUE(e2e::PumpUntil([&] { return CUpdateStateMachine::IsReplyEventSet(*device_); }, milliseconds(60000)));
    }

    // Steps the machine every 10 ms with the receive pass in between, until it is final.
    void Run(milliseconds limit)
    {
        update_support::StepUntilFinal(*machine_, clock_, update_support::RestartDelayJumpMs, limit);
    }

    DevsimOnPty devsim_;
    std::string dir_, slave_;
    CNetInterface* port_ = nullptr;
    update_support::ShiftedClock clock_;
    std::shared_ptr<CNetAppliance> device_;
    std::unique_ptr<CUpdateStateMachine_Trh> machine_;
    std::vector<Bytes> images_;
};

TEST_P(UpdateOverUsb, TheDeviceEndsHoldingEveryModuleAsTheHexFilesDecode)
{
    const UsbCase& c = GetParam();
    machine_test::FirmwareFolder fw;
    MakeModuleFiles(fw.Path());
    ASSERT_EQ(images_.size(), 3u);
    const std::string mac = std::string(" mac=") + kMacText;
    // A block size that divides none of the images; requests repeated after 200 ms.
    Sim("update set" + mac + " modules=12:4,13:2,14:1 block=700 repeat=200");
    Sim("update fault" + mac + " drop=0 restart-at=off reboot-at=off badcrc=off silent=off");
    if (!c.fault.empty())
        Sim("update fault" + mac + " " + c.fault);

    Locate();
    ASSERT_TRUE(device_);
    ASSERT_EQ(device_->SetPassword(kPassword), CV_PASSWORD_OK);
    std::vector<std::string> log;
    machine_ = update_support::MakeMachine(device_, clock_, fw.Path(), &log);
    machine_->SetState(CLIENT_PROG_STATE_START_DEVICE);
    Run(milliseconds(60000));

    const std::string joined = update_support::JoinLines(log);
    const std::string status = Sim("update status" + mac);
    ASSERT_EQ(machine_->GetState(), CLIENT_PROG_STATE_COMPLETED)
        << PrgErrorSymbol(machine_->GetError()) << "\n"
        << joined << status;
    EXPECT_EQ(machine_->GetError(), PRG_ERR_SUCCESS);
    EXPECT_EQ(port_->errorCount, 0u);
    if (!c.evidence.empty()) {
        EXPECT_GT(update_support::StatusCount(status, c.evidence), 0) << "the fault never struck: " << status;
    }
    EXPECT_NE(joined.find("completed transfer of all modules"), std::string::npos) << joined;

    EXPECT_NE(status.find(" modules=3"), std::string::npos) << status;
    const char* const products[] = {"12", "13", "14"};
    for (size_t k = 0; k < images_.size(); ++k) {
        SCOPED_TRACE("module " + std::to_string(k + 1));
        const std::string file = dir_ + "/module" + std::to_string(k + 1) + ".bin";
        const std::string r = Sim("update module" + mac + " n=" + std::to_string(k + 1) + " path=" + file);
        EXPECT_NE(r.find(std::string(" product=") + products[k] + " "), std::string::npos) << r;
        EXPECT_NE(r.find(" result=ok "), std::string::npos) << r;
        const Bytes held = update_support::ReadFile(file);
        ASSERT_EQ(held.size(), images_[k].size());
        EXPECT_TRUE(held == images_[k]) << "the device holds other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Line, UpdateOverUsb,
    ::testing::Values(UsbCase{"Clean", ""}, UsbCase{"FivePercentLostAfterTheHandshake", "drop=5 seed=23", "dropped"}),
    [](const ::testing::TestParamInfo<UsbCase>& p) { return std::string(p.param.name); });

}  // namespace
