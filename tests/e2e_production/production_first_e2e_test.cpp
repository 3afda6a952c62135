// The production dialog updating a simulated first-platform device in the private test
// network, as an operator does it: the firmware folder chosen in Setup (HEX files made by
// GNU objcopy at test time), the device located by its address, Start. The library's reply
// thread and the dialog's timers run for real; the machine's clock moves a second with each
// block the device asks for, and a second a pass only while a fault keeps the device quiet
// (and the simulator says so), so that the 20 s in which a device that lost its place is
// sent the begin download again pass quickly, and however slowly the device answers, the
// machine sees a silence only where the device keeps one. The simulator must end up
// holding every module's records as the files have them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "corvalink/interfaces.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/updatemachine.h"
#include "gui_app.h"
#include "production_dialog_steps.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "update_support.h"

namespace {

using Dlg = CTZKUpdateProductionDlg;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr const char* kPassword = "Osprey-17";

struct SimDevice {
    const char* ip;
    const char* mac;
    const char* firmware;
};
// From 5.14.38 (programming command, block numbers most significant byte first) and below
// 3.1.1 (device action 5, block numbers least significant byte first).
constexpr SimDevice kCurrent{"192.0.2.64", "02:51:0a:00:00:64", "5.14.38"};
constexpr SimDevice kOld{"192.0.2.65", "02:51:0a:00:00:65", "3.0.9"};

class FirstPlatformProductionE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        std::vector<std::pair<char, std::string>> lines;
        for (const SimDevice& d : {kCurrent, kOld})
            lines.push_back({'a', std::string("add ip=") + d.ip + " mac=" + d.mac + " family=64 device=1 fw=" +
                                      d.firmware + " bootloader=2.5.0 flags=1 password=" + kPassword});
        e2e::AddSimDevices(lines);
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        ASSERT_TRUE(sim_.Connect(std::getenv("QV_SIM_A")));
        for (const SimDevice& d : {kCurrent, kOld})
            Sim(std::string("update-first reset mac=") + d.mac);

        Switches = TZKUpdateSwitches{};
        Switches.engineering = true;
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strPassword = kPassword;
        ASSERT_NO_FATAL_FAILURE(production_steps::StartLibrary(replyThread_));

        char folder[] = "/tmp/qv-firstfw-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        // The framework of family 64, a module without address spaces and one with two.
        WriteModule("tzkRamBoot.hex", update_support::RandomBytes(3000, 1), 0x1000);
        WriteModule("tzkPrimary.hex", update_support::RandomBytes(9000, 2), 0x2000);
        k53_ = update_support::RandomBytes(6000, 3);
        WriteModule("JpxPrimary_4.hex", k53_, 0xC000);
    }

    void TearDown() override
    {
        dlg_.reset();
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

    void WriteModule(const std::string& name, const Bytes& bytes, uint32_t address)
    {
        ASSERT_EQ(update_support::WriteModuleHex(folder_, folder_, name, bytes, address), "");
    }

    // The records of a module file as a device must rebuild them: the text without its
    // line ends.
    std::string Records(const std::string& name) const
    {
        return update_support::RecordsOf((fs::path(folder_) / name).string());
    }

    // Setup with the folder, the device located by address, Start; the run stepped by the
    // dialog's timers until it ends. While a module downloads, the clock moves a second
    // with each block asked for, and a second a step of the machine while `quiet` says the
    // device keeps a silence. The machine, or null.
    CUpdateStateMachine* Run(const SimDevice& d,
                             const std::function<bool(CUpdateStateMachine&)>& quiet = [](CUpdateStateMachine&) {
                                 return false;
                             })
    {
        dlg_ = production_steps::Open(clock_);
        production_steps::SetupWithFolder(*dlg_, folder_);
        production_steps::Control<QLineEdit>(*dlg_, Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(d.ip));
        EXPECT_TRUE(production_steps::Locate(*dlg_));
        EXPECT_NE(dlg_->CurrentDevice(), nullptr);
        if (!dlg_->CurrentDevice())
            return nullptr;
        production_steps::Control<QPushButton>(*dlg_, Dlg::IDC_START)->click();
        CUpdateStateMachine* m = dlg_->UpdateMachine();
        EXPECT_NE(m, nullptr);
        if (!m)
            return nullptr;
        EXPECT_EQ(m->GetPlatform(), 1);
        uint32_t lastBlock = m->LastBlock;
        uint64_t movedAtStep = 0;
        const bool done = production_steps::RunToFinal(*m, clock_, [&] {
            if (m->GetState() != CLIENT_PROG_STATE_PERFORM_DOWNLOAD && m->GetState() != CLIENT_PROG_STATE_SEND_READY)
                return;
            if (m->LastBlock != lastBlock) {
                lastBlock = m->LastBlock;
                clock_.offset += 1000;
            } else if (m->StepTime != movedAtStep && quiet(*m)) {
                // Once per step: the machine sees each second of the silence.
                movedAtStep = m->StepTime;
                clock_.offset += 1000;
            }
        });
        EXPECT_TRUE(done) << ClientProgStateSymbol(m->GetState());
        return m;
    }

    // Module `index` as the simulator took it: "family=... records=...".
    std::string Module(const SimDevice& d, int index)
    {
        return sim_.Command(std::string("update-first module mac=") + d.mac + " index=" + std::to_string(index));
    }

    uitest::MessageBoxRecorder strayBoxes_;
    uitest::ModalScript strayDialogs_;
    devsim::Client sim_;
    update_support::ShiftedClock clock_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::string folder_;
    Bytes k53_;
    std::unique_ptr<Dlg> dlg_;
};

using update_support::ReplyField;

TEST_F(FirstPlatformProductionE2e, AnOperatorUpdatesFrameworkAndModulesRecordForRecord)
{
    for (const SimDevice& d : {kCurrent, kOld}) {
        SCOPED_TRACE(d.firmware);
        Sim(std::string("update-first set mac=") + d.mac + " modules=fw,371:7,256:1");
        CUpdateStateMachine* m = Run(d);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
        production_steps::ExpectCompletedView(*dlg_, *m);

        const std::string status = Sim(std::string("update-first status mac=") + d.mac);
        EXPECT_NE(status.find(" modules=3"), std::string::npos) << status;
        EXPECT_EQ(status.find("failure="), std::string::npos) << status;

        const std::string framework = Module(d, 0);
        EXPECT_EQ(ReplyField(framework, "framework"), "1");
        EXPECT_EQ(ReplyField(framework, "size"), "0");
        EXPECT_EQ(ReplyField(framework, "crc"), "00000000");
        EXPECT_EQ(ReplyField(framework, "records"), Records("tzkRamBoot.hex"));

        // Two address spaces: the whole 0x34000 + 0x40000 bytes, 0xFF where the file has none.
        Bytes image(0x74000, 0xFF);
        std::copy(k53_.begin(), k53_.end(), image.begin());
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x",
                      static_cast<unsigned>(crc32(crc32(0L, Z_NULL, 0), image.data(), static_cast<uInt>(image.size()))));
        const std::string k53 = Module(d, 1);
        EXPECT_EQ(ReplyField(k53, "size"), std::to_string(0x74000));
        EXPECT_EQ(ReplyField(k53, "crc"), crc);
        EXPECT_EQ(ReplyField(k53, "records"), Records("JpxPrimary_4.hex"));

        const std::string primary = Module(d, 2);
        EXPECT_EQ(ReplyField(primary, "records"), Records("tzkPrimary.hex"));
        for (const std::string& r : {framework, k53, primary})
            EXPECT_LE(std::stoul(ReplyField(r, "longest")), 799u);
        dlg_.reset();
    }
}

TEST_F(FirstPlatformProductionE2e, ADeviceThatLosesItsPlaceOrFallsSilentStillGetsCorrectModules)
{
    struct Case {
        const char* name;
        const char* fault;
    };
    for (const Case& c : {Case{"starts over at block 1", "restart-at=4"}, Case{"silent mid-module", "silent-after=4"}}) {
        SCOPED_TRACE(c.name);
        const std::string mac = std::string(" mac=") + kCurrent.mac;
        Sim("update-first reset" + mac);
        Sim("update-first set" + mac + " modules=256:1");
        Sim("update-first fault" + mac + " " + c.fault);
        // Either fault strikes once the device has taken block 4: it asks for nothing more
        // until a begin download comes (the restarted one), or until it is told to speak
        // again (the silent one, which says it is silent). The silent device is woken once
        // it has missed the begin download sent 20 s after its last request, and takes the
        // next one. The device is quiet from the fault until it asks for a block again.
        const bool silent = std::string(c.fault).rfind("silent", 0) == 0;
        bool struck = false;
        bool woken = false;
        uint32_t quietAt = 0;
        uint64_t quietSend = 0;
        CUpdateStateMachine* m = Run(kCurrent, [&](CUpdateStateMachine& run) {
            if (!struck) {
                if (run.LastBlock < 4)
                    return false;
                const std::string status = Sim("update-first status" + mac);
                struck = silent ? ReplyField(status, "silent") == "1" : ReplyField(status, "blocks") == "4";
                if (!struck)
                    return false;
                quietAt = run.LastBlock;
                quietSend = run.LastSendTime;
            }
            if (run.LastBlock != quietAt)
                return false;
            if (silent && !woken && run.LastSendTime != quietSend) {
                woken = true;
                Sim("update-first fault" + mac + " silent=off");
            }
            return true;
        });
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
        const std::string status = Sim(std::string("update-first status mac=") + kCurrent.mac);
        EXPECT_GE(std::stoul(ReplyField(status, "begins")), 2u) << status;
        EXPECT_EQ(ReplyField(Module(kCurrent, 0), "records"), Records("tzkPrimary.hex"));
        dlg_.reset();
    }
}

// A boot loader whose download announcement carries no network block still names the
// device's address in its header: the device keeps it, every download command reaches it
// and the update completes.
TEST_F(FirstPlatformProductionE2e, ABootLoaderWithoutItsNetworkBlockKeepsTheAddressAndTheUpdateCompletes)
{
    const std::string mac = std::string(" mac=") + kCurrent.mac;
    Sim("update-first set" + mac + " modules=256:1 network-block=0");
    CUpdateStateMachine* m = Run(kCurrent);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    EXPECT_EQ(ReplyField(Module(kCurrent, 0), "records"), Records("tzkPrimary.hex"));
    const std::string status = Sim("update-first status" + mac);
    EXPECT_EQ(ReplyField(status, "state"), "completed") << status;
    EXPECT_EQ(ReplyField(status, "modules"), "1") << status;
    Sim("update-first set" + mac + " network-block=1");
}

// The device's completion report is lost: the station looks for the device by its
// announcement after its restart, within the time a restart takes (the clock runs a
// second a step while the device is up and silent). New firmware with the identity it
// had completes the run; the firmware it ran before is a failure that says every module
// was sent and names the unit's identity.
TEST_F(FirstPlatformProductionE2e, ALostCompletionReportIsDecidedByTheAnnouncementAfterTheRestart)
{
    struct Case {
        const char* name;
        const char* firmwareAfter;
        ClientProgState end;
    };
    const std::string mac = std::string(" mac=") + kCurrent.mac;
    // The device keeps the firmware it restarted into: the new one comes last.
    for (const Case& c : {Case{"firmware it ran before", "5.14.38", CLIENT_PROG_STATE_FAILURE},
                          Case{"new firmware", "5.20.1", CLIENT_PROG_STATE_COMPLETED}}) {
        SCOPED_TRACE(c.name);
        Sim("update-first reset" + mac);
        Sim("update-first set" + mac + " modules=256:1 firmware-after=" + c.firmwareAfter);
        Sim("update-first fault" + mac + " lose-completion=1");
        const uint64_t rebootsBefore = std::stoull(ReplyField(Sim("fault" + mac), "reboots"));
        uint64_t steppedAt = 0;
        dlg_ = production_steps::Open(clock_);
        production_steps::SetupWithFolder(*dlg_, folder_);
        production_steps::Control<QLineEdit>(*dlg_, Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(kCurrent.ip));
        ASSERT_TRUE(production_steps::Locate(*dlg_));
        production_steps::Control<QPushButton>(*dlg_, Dlg::IDC_START)->click();
        CUpdateStateMachine* m = dlg_->UpdateMachine();
        ASSERT_NE(m, nullptr);
        const bool done = production_steps::RunToFinal(*m, clock_, [&] {
            if (m->GetState() != CLIENT_PROG_STATE_SEND_PENDING || m->StepTime == steppedAt)
                return;
            steppedAt = m->StepTime;
            // Once the device has completed and is back from its restart, each step of the
            // machine sees a second of the silence; the restart itself takes its real time.
            if (ReplyField(Sim("update-first status" + mac), "state") != "completed")
                return;
            const std::string fault = Sim("fault" + mac);
            if (ReplyField(fault, "rebooting") == "1" || std::stoull(ReplyField(fault, "reboots")) == rebootsBefore)
                return;
            clock_.offset += 1000;
        });
        ASSERT_TRUE(done) << ClientProgStateSymbol(m->GetState());
        EXPECT_EQ(m->GetState(), c.end) << m->GetErrorText();
        EXPECT_EQ(ReplyField(Module(kCurrent, 0), "records"), Records("tzkPrimary.hex"));
        // Within the time a restart takes, not the 400 s a configuration request may take.
        EXPECT_LT(m->EndTime - m->StartTime, 200'000u);
        if (c.end == CLIENT_PROG_STATE_FAILURE) {
            EXPECT_EQ(m->GetError(), PRG_ERR_NO_VERIFICATION) << PrgErrorSymbol(m->GetError());
            // Engineering mode gave the unit serial number 0; the address is the one it had.
            EXPECT_EQ(m->GetErrorText(),
                      "Every module was sent to the device, but it did not report the update complete and it "
                      "announced firmware 5.14.38, the version it ran before the update.  The unit should hold serial "
                      "number 00000000 and MAC address 02:51:0A:00:00:64.  Check the device's firmware version and "
                      "identity before running it again.");
        }
        dlg_.reset();
    }
    Sim("update-first reset" + mac);
}

TEST_F(FirstPlatformProductionE2e, ASkippedBlockFailsTheRun)
{
    Sim(std::string("update-first set mac=") + kCurrent.mac + " modules=256:1");
    Sim(std::string("update-first fault mac=") + kCurrent.mac + " skip-at=3");
    CUpdateStateMachine* m = Run(kCurrent);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m->GetError(), PRG_ERR_SEQUENCE_FAILURE) << PrgErrorSymbol(m->GetError());
    const std::string status = Sim(std::string("update-first status mac=") + kCurrent.mac);
    EXPECT_NE(status.find(" modules=0"), std::string::npos) << status;
}

}  // namespace
