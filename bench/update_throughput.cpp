// Update throughput: one newer-platform device on lan A updated with a 1 MiB module by the
// update state machine, stepped every 10 ms as the production dialog's timer steps it,
// while a reply thread receives as the program's does. The download can go no faster
// than one block a step, so its ceiling is blocks x 10 ms. With loss, every lost
// datagram can cost no less than one repeat period of the device (a lost block, request
// or end of module is only made good when the device asks again), so the loss ceiling is
// blocks x 10 ms + datagrams lost x the repeat period. The download time and the
// datagrams lost are the simulator's own (its clock from the first begin download to the
// end of module, its count of datagrams lost both ways in that time). The figures are
// each ceiling over the download time (1.00 = at the ceiling), once with no loss and,
// for every loss rate, once per drop-schedule seed.
//
// Runs inside the private test network (bench/update_throughput.sh starts it):
//   tests/e2e/netns.sh run -- build/bench/update_throughput [--kib N] [--block N]
//       [--repeat MS] [--loss P,...] [--seeds N,N,N]
//
// The module file is an Intel HEX file made by objcopy from random bytes at run time;
// after each run the device's rebuilt module is compared with those bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../tests/support/update_support.h"
#include "bench_update.h"
#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "devsim_client.h"
#include "flashwright/updatemachine_trh.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using bench_update::ParseList;
using update_support::Bytes;

constexpr const char* kIp = "192.0.2.70";
constexpr const char* kMacText = "02:51:0a:00:00:70";
const corva::MacAddress kMac = {0x02, 0x51, 0x0A, 0x00, 0x00, 0x70};
constexpr const char* kPassword = "Bench-77";
constexpr uint64_t kStepMs = 10;
// The primary application's space starts here; the module is loaded at its start.
constexpr const char* kModuleAddress = "0x00028000";

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The reply thread of a program: every descriptor polled with a wait of at most 10 ms,
// each reply handled the moment it arrives.
class ReplyThread {
public:
    ReplyThread()
        : thread_([this] {
              while (!stop_.load()) {
                  CV_WaitForTraffic(10);
                  CV_PollInterfaces();
              }
          })
    {
    }
    ~ReplyThread()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Result {
    bool completed = false;
    std::string error;
    uint32_t blocks = 0;
    double downloadSeconds = 0;  // the simulator's clock: first begin download .. end of module
    long lost = -1;              // datagrams lost in that time, by the simulator's count
    double runSeconds = 0;       // start .. completion reported
    uint32_t resent = 0;         // blocks re-sent at the device's request
    uint32_t beginAgain = 0;     // begin download sent again after 20 s of silence
    long dropped = 0;
    long repeats = 0;
    bool identical = false;
};

class Bench {
public:
    Bench(devsim::Client& sim, std::string folder, std::string work, const Bytes& image)
        : sim_(sim), folder_(std::move(folder)), work_(std::move(work)), image_(image)
    {
    }

    bool Command(const std::string& line, std::string* reply = nullptr)
    {
        return bench_update::Command(sim_, "update_throughput", line, reply);
    }

    // Finds the device (discovery on first use), then asks for its announcement again
    // with its own event armed, as the dialog's locate leaves it.
    bool Locate()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        if (!device_) {
            CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr);
            while (Clock::now() < deadline) {
                std::shared_ptr<CNetAppliance> d;
                if (CV_FindDevice(kMac.data(), d, "bench") == 0 && d && d->IsTarnholm()) {
                    device_ = d;
                    break;
                }
                std::this_thread::sleep_for(milliseconds(10));
            }
            if (!device_)
                return false;
        }
        device_->ResetReplyEvents();
        while (Clock::now() < deadline) {
            CV_Discover(device_->Interface, CV_TRANSPORT_UNICAST, device_.get());
            for (int i = 0; i < 50; ++i) {
                if (CUpdateStateMachine::IsReplyEventSet(*device_))
                    return device_->SetPassword(kPassword) == CV_PASSWORD_OK;
                std::this_thread::sleep_for(milliseconds(10));
            }
        }
        return false;
    }

    Result Run(double lossPercent, unsigned seed)
    {
        Result res;
        const std::string mac = std::string(" mac=") + kMacText;
        char fault[160];
        std::snprintf(fault, sizeof fault,
                      " drop=%.4f seed=%u restart-at=off reboot-at=off lose-end=off badcrc=off silent=off",
                      lossPercent, seed);
        if (!Command("update reset" + mac) || !Command("update fault" + mac + fault))
            return res;
        if (!Locate()) {
            res.error = "device not found";
            return res;
        }

        // The steady clock; moved on only after the measured part (to let the 10 s restart
        // delay pass at once).
        update_support::ShiftedClock clock;
        auto machine = update_support::MakeMachine(device_, clock, folder_);

        const auto start = Clock::now();
        Clock::time_point downloadStart{}, completed{};
        ClientProgState previous = CLIENT_PROG_STATE_IDLE;
        ClientProgState lastBeforeEnd = CLIENT_PROG_STATE_IDLE;
        machine->SetState(CLIENT_PROG_STATE_START_DEVICE);
        // A timer of 10 ms that does not drift: step k is due at start + k x 10 ms.
        auto due = start;
        const auto limit = start + std::chrono::minutes(10);
        while (!machine->IsFinal() && Clock::now() < limit) {
            std::this_thread::sleep_until(due);
            due += milliseconds(kStepMs);
            machine->Step();
            const ClientProgState state = machine->GetState();
            if (state == previous)
                continue;
            if (state == CLIENT_PROG_STATE_PERFORM_DOWNLOAD && previous == CLIENT_PROG_STATE_SEND_READY) {
                if (downloadStart == Clock::time_point{})
                    downloadStart = Clock::now();
                else
                    ++res.beginAgain;
            }
            if (state == CLIENT_PROG_STATE_WAIT_MODULE) {
                res.blocks = static_cast<uint32_t>((image_.size() + machine->BlockSize - 1) / machine->BlockSize);
                res.resent = machine->RetryCount;
            }
            if (state == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY) {
                completed = Clock::now();
                // Past the measured part: the restart delay need not be waited out.
                clock.offset += UpdateStateMachineDelayMs();
            }
            if (!machine->IsFinal())
                lastBeforeEnd = state;
            previous = state;
        }
        res.completed = machine->GetState() == CLIENT_PROG_STATE_COMPLETED;
        if (!res.completed) {
            res.error = PrgErrorSymbol(machine->GetError()) + " after " + ClientProgStateSymbol(lastBeforeEnd);
            return res;
        }
        res.runSeconds = Seconds(completed - start);

        std::string status;
        Command("update status" + mac, &status);
        res.dropped = update_support::StatusCount(status, "dropped");
        res.repeats = update_support::StatusCount(status, "repeats");
        const long ms = ModuleCount(status, "ms");
        res.lost = ModuleCount(status, "lost");
        if (ms <= 0 || res.lost < 0) {
            res.completed = false;
            res.error = "no module time in the simulator's status: " + status;
            return res;
        }
        res.downloadSeconds = ms / 1000.0;
        const std::string file = work_ + "/held.bin";
        std::filesystem::remove(file);
        if (Command("update module" + mac + " n=1 path=" + file))
            res.identical = update_support::ReadFile(file) == image_;
        // The device restarts after the acknowledgement; let it come back.
        std::this_thread::sleep_for(milliseconds(300));
        return res;
    }

private:
    // A number of the first module's entry ("module=1,...,key=N,...") in the simulator's
    // update status, or -1.
    static long ModuleCount(const std::string& status, const std::string& key)
    {
        const size_t module = status.find(" module=1,");
        if (module == std::string::npos)
            return -1;
        const size_t end = status.find(' ', module + 1);
        const std::string entry = status.substr(module, end == std::string::npos ? std::string::npos : end - module);
        const size_t at = entry.find("," + key + "=");
        return at == std::string::npos ? -1 : std::strtol(entry.c_str() + at + key.size() + 2, nullptr, 10);
    }

    static uint64_t UpdateStateMachineDelayMs() { return CUpdateStateMachine_Trh::kPostProgrammingDelayMs + 1000; }

    devsim::Client& sim_;
    std::string folder_;
    std::string work_;
    const Bytes& image_;
    std::shared_ptr<CNetAppliance> device_;
    ReplyThread replies_;
};

}  // namespace

int main(int argc, char** argv)
{
    int kib = 1024;
    int block = 768;
    int repeatMs = 1000;
    std::vector<double> seeds = {7, 11, 23};
    std::vector<double> losses = {0.0, 1.0};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0)
            kib = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--block") == 0)
            block = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeatMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seeds") == 0)
            seeds = ParseList(argv[i + 1]);
        else if (std::strcmp(argv[i], "--loss") == 0)
            losses = ParseList(argv[i + 1]);
    }
    if (kib < 1 || kib > 1700 || block < 1 || block > 768 || repeatMs < 10 || losses.empty() || seeds.empty()) {
        std::fprintf(stderr,
                     "update_throughput: --kib 1..1700 --block 1..768 --repeat MS (>= 10) --loss P,... --seeds N,...\n");
        return 64;
    }
    const char* simPath = std::getenv("QV_SIM_A");
    if (!simPath || !std::getenv("QV_E2E_DIR")) {
        std::fprintf(stderr, "update_throughput: run it inside the private test network (bench/update_throughput.sh)\n");
        return 77;
    }

    // The module: random bytes, as an Intel HEX file made by objcopy.
    const std::string work = bench_update::MakeFolder("update_throughput", "/tmp/qv-updbench-XXXXXX");
    if (work.empty())
        return 70;
    const std::string folder = work + "/fw";
    std::filesystem::create_directory(folder);
    const Bytes image = update_support::RandomBytes(static_cast<size_t>(kib) * 1024, 7);
    update_support::WriteFile(work + "/module.bin", image);
    if (update_support::RunTool({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", kModuleAddress,
                 work + "/module.bin", folder + "/JpxPrimary_5.hex"}) != 0) {
        std::fprintf(stderr, "update_throughput: objcopy failed (binutils)\n");
        std::filesystem::remove_all(work);
        return 70;
    }

    devsim::Client sim;
    if (!sim.Connect(simPath)) {
        std::fprintf(stderr, "update_throughput: no simulator at %s\n", simPath);
        return 70;
    }
    if (!bench_update::StartLibrary("update_throughput"))
        return 70;
    Bench bench(sim, folder, work, image);
    const std::string mac = std::string(" mac=") + kMacText;
    bool ok = bench.Command(std::string("add ip=") + kIp + mac + " family=2072 device=7 platform=newer password=" +
                            kPassword) &&
              bench.Command("update set" + mac + " modules=13 block=" + std::to_string(block) +
                            " repeat=" + std::to_string(repeatMs) + " restart-ms=100");

    std::printf("update_throughput: %d KiB module (objcopy HEX), block %d, device repeat %d ms, step %llu ms\n", kib,
                block, repeatMs, static_cast<unsigned long long>(kStepMs));
    std::printf("  %-6s %5s %7s %10s %11s %7s %6s %12s %10s %9s %8s %8s %10s\n", "loss", "seed", "blocks", "ceiling s",
                "download s", "ratio", "lost", "loss ceil s", "loss ratio", "whole s", "resent", "begin+",
                "identical");
    double worstLossRatio = 0;
    for (const double loss : losses) {
        // Without loss one run tells it all; with loss, one per seed.
        const std::vector<double> runSeeds = loss > 0 ? seeds : std::vector<double>{seeds.front()};
        for (const double seedValue : runSeeds) {
            if (!ok)
                break;
            const unsigned seed = static_cast<unsigned>(seedValue);
            const Result r = bench.Run(loss, seed);
            if (!r.completed) {
                std::printf("  %5.2f%% %5u run failed: %s\n", loss, seed, r.error.c_str());
                ok = false;
                break;
            }
            const double ceiling = r.blocks * (kStepMs / 1000.0);
            const double lossCeiling = ceiling + static_cast<double>(r.lost) * (repeatMs / 1000.0);
            const double lossRatio = lossCeiling / r.downloadSeconds;
            if (loss > 0)
                worstLossRatio = worstLossRatio == 0 ? lossRatio : std::min(worstLossRatio, lossRatio);
            std::printf("  %5.2f%% %5u %7u %10.2f %11.2f %7.2f %6ld %12.2f %10.2f %9.2f %8u %8u %10s\n", loss, seed,
                        r.blocks, ceiling, r.downloadSeconds, ceiling / r.downloadSeconds, r.lost, lossCeiling,
                        lossRatio, r.runSeconds, r.resent, r.beginAgain, r.identical ? "yes" : "NO");
            ok = r.identical;
        }
    }
    std::printf("  ratio = (blocks x %llu ms) / download time; loss ratio = (blocks x %llu ms + lost x %d ms) / "
                "download time\n  (1.00 = at the ceiling; download time and lost datagrams by the simulator's clock "
                "and count; whole = start to the completion report)\n",
                static_cast<unsigned long long>(kStepMs), static_cast<unsigned long long>(kStepMs), repeatMs);
    if (worstLossRatio > 0)
        std::printf("  lowest loss ratio over the seeds: %.2f\n", worstLossRatio);
    CV_Cleanup();
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
