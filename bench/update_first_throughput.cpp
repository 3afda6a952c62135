// First-platform update throughput: one simulated first-platform device on lan A updated
// with a 1 MiB module (as Intel HEX records, whole records in blocks of at most 799
// characters) by the first-platform update state machine, stepped every 10 ms with the
// receive pass between steps. The device can take no more than one block a step, so the
// ceiling is blocks x 10 ms; with loss every lost datagram costs at least one repeat
// period of the device (a lost block or request is made good only when the device asks
// again), so the loss ceiling is blocks x 10 ms + datagrams lost x the repeat period. The
// download time, the blocks and the datagrams lost are the simulator's own (its clock from
// the first begin download to the end of module). The figures are each ceiling over the
// download time (1.00 = at the ceiling), once with no loss and, for each loss rate, once
// per seed; after each run the device's records are compared with the file's.
//
// Runs inside the private test network (bench/update_first_throughput.sh starts it):
//   tests/e2e/netns.sh run -- build/bench/update_first_throughput [--kib N] [--repeat MS]
//       [--loss P,...] [--seeds N,...]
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
#include "flashwright/updatemachine_first.h"

// After the library: zlib's typedef "intf" would be shadowed by its parameters.
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using bench_update::ParseList;
using update_support::Bytes;

constexpr const char* kIp = "192.0.2.71";
constexpr const char* kMacText = "02:51:0a:00:00:71";
const corva::MacAddress kMac = {0x02, 0x51, 0x0A, 0x00, 0x00, 0x71};
constexpr const char* kPassword = "Bench-71";
constexpr uint64_t kStepMs = 10;

long Field(const std::string& reply, const std::string& key)
{
    const size_t at = reply.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::strtol(reply.c_str() + at + key.size() + 2, nullptr, 10);
}

struct Result {
    std::string error;
    long blocks = 0, ms = 0, lost = 0;
    uint32_t resent = 0;
    bool identical = false;
};

class Bench {
public:
    Bench(devsim::Client& sim, std::string folder, std::string records)
        : sim_(sim), folder_(std::move(folder)), records_(std::move(records))
    {
    }

    bool Command(const std::string& line, std::string* reply = nullptr)
    {
        return bench_update::Command(sim_, "update_first_throughput", line, reply, 80, 200);
    }

    bool Locate()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        if (!device_) {
            CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr);
            while (Clock::now() < deadline && !device_) {
                CV_PollInterfaces();
                CV_WaitForTraffic(10);
                std::shared_ptr<CNetAppliance> d;
                if (CV_FindDevice(kMac.data(), d, "bench") == 0 && d)
                    device_ = d;
            }
            if (!device_)
                return false;
        }
        return device_->SetPassword(kPassword) == CV_PASSWORD_OK;
    }

    Result Run(double lossPercent, unsigned seed, int repeatMs)
    {
        Result res;
        const std::string mac = std::string(" mac=") + kMacText;
        char fault[96];
        std::snprintf(fault, sizeof fault, " drop=%.4f seed=%u", lossPercent, seed);
        if (!Command("update-first reset" + mac) ||
            !Command("update-first set" + mac + " modules=256:1 repeat=" + std::to_string(repeatMs)) ||
            !Command("update-first fault" + mac + fault)) {
            res.error = "simulator refused the set-up";
            return res;
        }
        if (!Locate()) {
            res.error = "device not found";
            return res;
        }
        update_support::ShiftedClock clock;
        CUpdateStateMachine_Freescale machine(device_);
        machine.SetClock(&clock);
        machine.Engineering = 1;
        machine.FirmwareFolder = folder_;
        machine.ProgrammingFlags = 7;
        uint32_t resent = 0;
        machine.SetState(CLIENT_PROG_STATE_START_DEVICE);
        // Only the 4 s after completion are jumped over: nothing is measured there.
        update_support::StepUntilFinal(
            machine, clock,
            [&](ClientProgState s) {
                if (s == CLIENT_PROG_STATE_PERFORM_DOWNLOAD)
                    resent = machine.RetryCount;
                return s == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY
                           ? CUpdateStateMachine_Freescale::kPostProgrammingDelayMs
                           : uint64_t{0};
            },
            std::chrono::minutes(10));
        if (machine.GetState() != CLIENT_PROG_STATE_COMPLETED) {
            res.error = PrgErrorSymbol(machine.GetError()) + " in " + ClientProgStateSymbol(machine.GetState());
            return res;
        }
        res.resent = resent;
        std::string module;
        if (!Command("update-first module" + mac + " index=0 records=0", &module)) {
            res.error = "no module in the simulator";
            return res;
        }
        res.blocks = Field(module, "blocks");
        res.ms = Field(module, "ms");
        res.lost = Field(module, "lost");
        // The records the device rebuilt: as many characters, the same CRC-32.
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x",
                      static_cast<unsigned>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(records_.data()),
                                                  static_cast<uInt>(records_.size()))));
        res.identical = Field(module, "chars") == static_cast<long>(records_.size()) &&
                        module.find(std::string(" records-crc=") + crc) != std::string::npos;
        return res;
    }

private:
    devsim::Client& sim_;
    std::string folder_;
    std::string records_;
    std::shared_ptr<CNetAppliance> device_;
};

}  // namespace

int main(int argc, char** argv)
{
    int kib = 1024;
    int repeatMs = 250;
    std::vector<double> seeds = {7, 11, 23};
    std::vector<double> losses = {0.0, 1.0};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0)
            kib = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeatMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seeds") == 0)
            seeds = ParseList(argv[i + 1]);
        else if (std::strcmp(argv[i], "--loss") == 0)
            losses = ParseList(argv[i + 1]);
    }
    if (kib < 1 || kib > 4096 || repeatMs < 10 || losses.empty() || seeds.empty()) {
        std::fprintf(stderr, "update_first_throughput: --kib 1..4096 --repeat MS (>= 10) --loss P,... --seeds N,...\n");
        return 64;
    }
    const char* simPath = std::getenv("QV_SIM_A");
    if (!simPath || !std::getenv("QV_E2E_DIR")) {
        std::fprintf(stderr, "update_first_throughput: run it inside the private test network\n");
        return 77;
    }

    const std::string folder = bench_update::MakeFolder("update_first_throughput", "/tmp/qv-firstbench-XXXXXX");
    if (folder.empty())
        return 70;
    update_support::WriteFile(folder + "/image.bin", update_support::RandomBytes(static_cast<size_t>(kib) * 1024, 71));
    if (update_support::RunTool({"objcopy", "-I", "binary", "-O", "ihex", folder + "/image.bin",
                                 folder + "/tzkPrimary.hex"}) != 0) {
        std::fprintf(stderr, "update_first_throughput: objcopy failed (binutils)\n");
        return 70;
    }
    const std::string records = update_support::RecordsOf(folder + "/tzkPrimary.hex");

    devsim::Client sim;
    if (!sim.Connect(simPath)) {
        std::fprintf(stderr, "update_first_throughput: no simulator at %s\n", simPath);
        return 70;
    }
    sim.Command(std::string("add ip=") + kIp + " mac=" + kMacText +
                " family=64 device=1 fw=5.14.38 bootloader=2.5.0 flags=1 password=" + kPassword);
    if (!bench_update::StartLibrary("update_first_throughput"))
        return 70;

    Bench bench(sim, folder, records);
    std::printf("update_first_throughput: %d KiB module (objcopy HEX, %zu characters of records), device repeat %d ms, "
                "step %llu ms\n",
                kib, records.size(), repeatMs, static_cast<unsigned long long>(kStepMs));
    std::printf("  %-6s %5s %7s %10s %11s %7s %6s %8s %12s %10s %10s\n", "loss", "seed", "blocks", "ceiling s",
                "download s", "ratio", "lost", "resent", "loss ceil s", "loss ratio", "identical");
    int failures = 0;
    for (double loss : losses) {
        for (double s : loss == 0.0 ? std::vector<double>{0} : seeds) {
            const unsigned seed = static_cast<unsigned>(s);
            const Result r = bench.Run(loss, seed, repeatMs);
            if (!r.error.empty() || r.ms <= 0) {
                std::printf("  %5.2f%% %5u run failed: %s\n", loss, seed, r.error.c_str());
                ++failures;
                continue;
            }
            const double ceiling = static_cast<double>(r.blocks) * kStepMs / 1000.0;
            const double download = r.ms / 1000.0;
            const double lossCeiling = ceiling + static_cast<double>(r.lost) * repeatMs / 1000.0;
            std::printf("  %5.2f%% %5u %7ld %10.2f %11.2f %7.2f %6ld %8u %12.2f %10.2f %10s\n", loss, seed, r.blocks,
                        ceiling, download, ceiling / download, r.lost, r.resent, lossCeiling, lossCeiling / download,
                        r.identical ? "yes" : "NO");
            failures += r.identical ? 0 : 1;
        }
    }
    std::printf("  ratio = (blocks x %llu ms) / download time; loss ratio = (blocks x %llu ms + lost x %d ms) / "
                "download time\n",
                static_cast<unsigned long long>(kStepMs), static_cast<unsigned long long>(kStepMs), repeatMs);
    CV_Cleanup();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return failures ? 1 : 0;
}
