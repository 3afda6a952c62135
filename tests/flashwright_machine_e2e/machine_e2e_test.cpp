// A simulated newer-platform device on lan A is found by discovery and updated by the
// state machine over real sockets, stepped every 10 ms as the production dialog steps it;
// the receive pass runs on the test's thread between steps. The module files are Intel
// HEX made at test time by objcopy and srec_cat; the device ends holding every module
// byte for byte as they decode.
//
// The clock is the steady clock plus an offset that the test moves forward a second a
// step while the device restarts after completion, and, once the simulator says the
// device has fallen silent for good, by 20 s a step (100 s between modules, where the only
// time-out is 400 s) while the machine waits in a state whose time-out is a minute or
// more: no test waits for a long time-out, and however slowly the device answers, the
// machine sees a silence only where the device keeps one.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "flashwright/updatemachine_trh.h"
#include "machine_harness.h"
#include "update_support.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kIp = "192.0.2.61";
constexpr const char* kMacText = "02:51:0a:00:00:61";
const corva::MacAddress kMac = {0x02, 0x51, 0x0A, 0x00, 0x00, 0x61};
constexpr const char* kPassword = "Kestrel-44";

// One run: the simulator's fault switches, and how the run must end; `evidence` names a
// count of the simulator's update status that must not be 0 afterwards (the fault did
// strike), or is empty.
struct FaultCase {
    const char* name;
    std::string fault;
    ClientProgState state;
    PrgError error;
    std::string evidence = {};
    // At most this many repeats of the device's requests in the whole run (-1: any): a
    // lost datagram costs the device one repeat, and no more.
    long maxRepeats = -1;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class MachineE2e : public ::testing::TestWithParam<FaultCase> {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        testlog::Path();
        e2e::AddSimDevices({{'a', std::string("add ip=") + kIp + " mac=" + kMacText +
                                      " family=2072 device=7 platform=newer password=" + kPassword}});
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        ASSERT_TRUE(sim_.Connect(std::getenv("QV_SIM_A")));
        CV_EphemeralPorts = false;
        CV_UseSerialPort = false;
        ASSERT_EQ(CV_Init(true, true), 0);
    }
    void TearDown() override
    {
        machine_.reset();
        device_.reset();
        CV_Cleanup();
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = sim_.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    // Discovery, then the device's announcement again with its own event armed, as the
    // dialog's locate leaves the device.
    void Locate()
    {
        ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_OK);
        ASSERT_TRUE(e2e::PumpUntil(
            [&] {
                std::shared_ptr<CNetAppliance> d;
                return CV_FindDevice(kMac.data(), d, "test") == 0 && d && d->IsTarnholm();
            },
            milliseconds(60000)));
        std::shared_ptr<CNetAppliance> d;
        ASSERT_EQ(CV_FindDevice(kMac.data(), d, "test"), 0);
        device_ = d;
        device_->ResetReplyEvents();
        ASSERT_EQ(CV_Discover(device_->Interface, CV_TRANSPORT_UNICAST, device_.get()), CV_SEND_OK);
        ASSERT_TRUE(e2e::PumpUntil([&] { return CUpdateStateMachine::IsReplyEventSet(*device_); },
                                   milliseconds(60000)));
    }

    // How far a step moves the clock: never past a shorter time-out or period of the state
    // (the 20 s silence of a download, the 10 s restart delay), and over a long wait only
    // once the simulator has muted the device (`mayFallSilent`: the case has it fall
    // silent), which it stays until told otherwise.
    uint64_t JumpMs(ClientProgState state, bool mayFallSilent)
    {
        if (const uint64_t ms = update_support::RestartDelayJumpMs(state))
            return ms;
        if (!update_support::LongWait(state) || !mayFallSilent)
            return 0;
        if (!muted_)
            muted_ = update_support::ReplyField(Sim(std::string("update status mac=") + kMacText), "muted") == "1";
        if (!muted_)
            return 0;
        return state == CLIENT_PROG_STATE_WAIT_MODULE ? 100000 : 20000;
    }

    // Steps the machine every 10 ms with the receive pass in between, until it is final.
    void Run(milliseconds limit, bool mayFallSilent)
    {
        update_support::StepUntilFinal(
            *machine_, clock_, [&](ClientProgState s) { return JumpMs(s, mayFallSilent); }, limit);
    }

    devsim::Client sim_;
    bool muted_ = false;
    update_support::ShiftedClock clock_;
    std::shared_ptr<CNetAppliance> device_;
    std::unique_ptr<CUpdateStateMachine_Trh> machine_;
};

TEST_P(MachineE2e, ASimulatedDeviceIsUpdatedOrTheRunEndsWithTheDevicesError)
{
    const FaultCase& c = GetParam();
    machine_test::FirmwareFolder fw;
    const machine_test::Bytes text = machine_test::Pattern(3000, 7);
    const machine_test::Bytes boot = machine_test::Pattern(1200, 8);
    // The module files as the tools write them: objcopy (16-byte records, CR LF) and
    // srec_cat (long records, LF).
    fw.Write("text.bin", std::string(text.begin(), text.end()));
    fw.Write("boot.bin", std::string(boot.begin(), boot.end()));
    ASSERT_EQ(update_support::ToolError({"objcopy", "-I", "binary", "-O", "ihex", fw.Path() + "/text.bin",
                                         fw.Path() + "/JpxTextSegment_5.hex"}),
              "");
    ASSERT_EQ(update_support::ToolError({"srec_cat", fw.Path() + "/boot.bin", "-binary", "-offset", "0x100", "-o",
                                         fw.Path() + "/JpxBootloader_5.hex", "-intel", "-Output_Block_Size", "128"}),
              "");
    const std::string mac = std::string(" mac=") + kMacText;

    Sim("update reset" + mac);
    Sim("update set" + mac + " modules=12,14 block=512 repeat=100");
    Sim("update fault" + mac + " drop=0 restart-at=off reboot-at=off lose-end=off badcrc=off silent=off");
    if (!c.fault.empty())
        Sim("update fault" + mac + " " + c.fault);

    Locate();
    ASSERT_TRUE(device_);
    ASSERT_EQ(device_->SetPassword(kPassword), CV_PASSWORD_OK);
    std::vector<std::string> log;
    machine_ = update_support::MakeMachine(device_, clock_, fw.Path(), &log);
    machine_->SetState(CLIENT_PROG_STATE_START_DEVICE);
    Run(milliseconds(60000), c.fault.find("silent=") != std::string::npos);

    const std::string joined = update_support::JoinLines(log);
    const std::string status = Sim("update status" + mac);
    ASSERT_EQ(machine_->GetState(), c.state) << PrgErrorSymbol(machine_->GetError()) << "\n" << joined << status;
    EXPECT_EQ(machine_->GetError(), c.error) << PrgErrorSymbol(machine_->GetError());
    if (!c.evidence.empty()) {
        EXPECT_GT(update_support::StatusCount(status, c.evidence), 0) << "the fault never struck: " << status;
    }
    if (c.maxRepeats >= 0) {
        EXPECT_LE(update_support::StatusCount(status, "repeats"), c.maxRepeats) << status;
    }
    if (c.state != CLIENT_PROG_STATE_COMPLETED)
        return;

    EXPECT_NE(status.find("modules=2"), std::string::npos) << status;
    const std::pair<int, const machine_test::Bytes*> expected[] = {{1, &text}, {2, &boot}};
    for (const auto& [n, bytes] : expected) {
        const std::string r = Sim("update module" + mac + " n=" + std::to_string(n));
        const std::optional<std::string> got = update_support::ModuleHex(r);
        ASSERT_TRUE(got) << r;
        EXPECT_EQ(*got, update_support::Hex(*bytes)) << "module " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MachineE2e,
    ::testing::Values(FaultCase{"NoFault", "", CLIENT_PROG_STATE_COMPLETED, PRG_ERR_SUCCESS},
                      FaultCase{"FivePercentDroppedAfterTheHandshake", "drop=5 seed=11", CLIENT_PROG_STATE_COMPLETED,
                                PRG_ERR_SUCCESS, "dropped"},
                      // The first end of module 1 lost: the device asks past the end again
                      // and gets it again, one repeat later, not after the 400 s wait.
                      FaultCase{"FirstEndOfModuleOneLost", "lose-end=1", CLIENT_PROG_STATE_COMPLETED,
                                PRG_ERR_SUCCESS, "lost-ends", 3},
                      FaultCase{"ModuleRestartedAtBlockOne", "restart-at=3", CLIENT_PROG_STATE_COMPLETED,
                                PRG_ERR_SUCCESS, "restarts"},
                      // Block 1 asked for again right after it came: the same request as
                      // before, so the device's repeat (count raised) gets it re-sent.
                      FaultCase{"ModuleRestartedRightAfterBlockOne", "restart-at=1", CLIENT_PROG_STATE_COMPLETED,
                                PRG_ERR_SUCCESS, "restarts"},
                      FaultCase{"BlockCrcRefused", "badcrc=2", CLIENT_PROG_STATE_FAILURE, PRG_ERR_CRC_BLOCK},
                      FaultCase{"ImageCrcRefused", "badcrc=image", CLIENT_PROG_STATE_FAILURE, PRG_ERR_CRC_IMAGE},
                      FaultCase{"SilentMidModule", "silent=block:3", CLIENT_PROG_STATE_FAILURE, PRG_ERR_NO_DL},
                      // Silent after the last module instead of reporting completion: the
                      // 400 s wait for a module request or the report, and no success.
                      FaultCase{"SilentInsteadOfCompletion", "silent=completed", CLIENT_PROG_STATE_FAILURE,
                                PRG_ERR_NO_START_MSG}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
