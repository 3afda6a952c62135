// Status window refresh rate: one simulated first-platform master clock on lan A, the
// real status window (offscreen, its three timers, the reply thread as in the program).
// The main status is refreshed at most once per 200 ms tick, so 5 per second is the
// ceiling. Counted from outside: the main status requests the device heard and when, on
// devsim's own clock, with the device answering at once and with each reply 300 ms late.
// Each phase runs a fixed few seconds and stops by itself.
//
// Runs inside the private test network (bench/status_refresh.sh starts it).
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/tzk1000.h"
#include "corvalink/workers.h"
#include "bench_network.h"
#include "devsim_client.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "uikit/application.h"
#include "uikit/programstart.h"

namespace {

const char kMac[] = "02:51:c0:00:02:50";
const char kMacUpper[] = "02:51:C0:00:02:50";
constexpr int kPhaseMs = 5000;
constexpr double kCeilingPerSecond = 1000.0 / CTzkStatusDlg::kMainTickMs;

devsim::Client g_sim;

std::string Command(const std::string& line)
{
    const std::string r = g_sim.Command(line);
    if (!devsim::Client::IsOk(r))
        std::fprintf(stderr, "status_refresh: %s -> %s\n", line.c_str(), r.c_str());
    return r;
}

// Main status requests per second in what the device kept, on its own clock.
double MainRequestsPerSecond()
{
    std::istringstream entries(Command(std::string("received mac=") + kMac));
    std::string entry;
    std::vector<long long> times;
    while (entries >> entry) {
        const size_t at = entry.find("hex=");
        const size_t t = entry.rfind(",t=");
        if (at == std::string::npos || t == std::string::npos || entry.size() < at + 4 + 24)
            continue;
        if ((std::stoi(entry.substr(at + 4 + 20, 4), nullptr, 16) & 0x7FFF) == 5)
            times.push_back(std::stoll(entry.substr(t + 3)));
    }
    if (times.size() < 2)
        return 0;
    return (times.size() - 1) * 1000.0 / static_cast<double>(times.back() - times.front());
}

double RunPhase(CTzkStatusDlg& dialog)
{
    QTest::qWait(600);  // let the previous phase's replies settle
    Command(std::string("received mac=") + kMac + " clear");
    QTest::qWait(kPhaseMs);
    (void)dialog;
    return MainRequestsPerSecond();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QV_E2E_DIR") || !std::getenv("QV_SIM_A")) {
        std::fprintf(stderr, "status_refresh: run it inside tests/e2e/netns.sh (see bench/status_refresh.sh)\n");
        return 77;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    uikit::Application app(argc, argv);
    uikit::ApplyCommonStyle(app);
    if (!g_sim.Connect(std::getenv("QV_SIM_A")))
        return 1;
    Command(std::string("add ip=192.0.2.80 mac=") + kMac + " family=2052 device=1 name=bench-clock fw=5.20.0");

    std::thread replies;
    std::shared_ptr<CTzk1000NetAppliance> clock;
    if (!bench_network::StartAndFind(replies, kMacUpper, clock))
        return 1;
    int rc = 0;
    if (!clock) {
        std::fprintf(stderr, "status_refresh: the simulated clock was not discovered\n");
        rc = 1;
    } else {
        CTzkStatusDlg dialog(nullptr, clock);
        dialog.show();
        dialog.EnsureInit();
        Command(std::string("fault mac=") + kMac + " delay=0");
        const double atOnce = RunPhase(dialog);
        Command(std::string("fault mac=") + kMac + " delay=300");
        const double delayed = RunPhase(dialog);
        dialog.accept();
        std::printf("status_refresh: main refreshes per second, answered at once: %.2f/s = %.2f of the %.0f/s ceiling\n",
                    atOnce, atOnce / kCeilingPerSecond, kCeilingPerSecond);
        std::printf("status_refresh: main refreshes per second, replies 300 ms late: %.2f/s = %.2f of the %.0f/s ceiling\n",
                    delayed, delayed / kCeilingPerSecond, kCeilingPerSecond);
    }
    bench_network::Stop(replies);
    return rc;
}
