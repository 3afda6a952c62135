// Main-window discovery with many devices: N simulated devices on lan A answer one
// Discover of the real main window (offscreen, its timers and the reply thread as in the
// program). Reports, as ratios measured in the same run:
// - the time from Discover until the last device is shown in the tree against the time
//   from Discover until the simulator sent its last reply (the simulator's own clock:
//   its `stats` give the moment, on the machine's steady clock that both share);
// - the longest stall of the window: the largest gap between two ticks of a 10 ms timer
//   of the GUI thread from Discover until the last device is shown;
// - the program's resident memory (its /proc status) once the devices are listed.
// --stock-buffer runs it with the receive buffers a program without CAP_NET_ADMIN is
// given (the system's default of 212,992 bytes).
// --idle-seconds S measures instead the program's processor time (its /proc stat) over S
// seconds with nothing found, then over S seconds with the N devices listed.
//
// Runs inside the private test network (bench/mainwin_discovery.sh starts it):
//   tests/e2e/netns.sh run --prefix-a 20 --sim-args-a "--devices 500 --subnet-base 192.0.2.10
//       --prefix 20 --family 2048" -- build/bench/mainwin_discovery --devices 500
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/version.h"
#include "devsim_client.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "uikit/application.h"
#include "uikit/programstart.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a program without CAP_NET_ADMIN gets: the system's default receive buffer (the
// kernel doubles what is asked for).
constexpr int kStockReceiveBuffer = 212992;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int64_t SteadyUs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

size_t DeviceNodes(const CTrawlmarkDlg& dlg)
{
    size_t n = 0;
    for (const DeviceTreeNode& node : dlg.TreeModel().Nodes())
        n += node.kind == DeviceTreeNode::KIND_TREE && node.level == DeviceTreeNode::LEVEL_DEVICE;
    return n;
}

size_t ListedDevices()
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
    return lock ? CV_DeviceList.size() : 0;
}

// A number after `key` in a control reply, or 0.
int64_t Field(const std::string& reply, const std::string& key)
{
    const size_t at = reply.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::strtoll(reply.c_str() + at + key.size() + 2, nullptr, 10);
}

// A line of this process's /proc status ("VmRSS", "VmHWM") in MiB.
double StatusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(std::string(key) + ":", 0) == 0) {
            std::istringstream fields(line.substr(std::strlen(key) + 1));
            double kib = 0;
            fields >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

// User and system time of this process so far, in clock ticks (/proc/self/stat).
long long CpuTicks()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold blanks) start after its ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

double CpuPercentOver(int seconds)
{
    const long long before = CpuTicks();
    QElapsedTimer t;
    t.start();
    // An event loop that sleeps between the window's own events (QTest::qWait would wake
    // every few milliseconds itself).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const long long ticks = CpuTicks() - before;
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
           (static_cast<double>(t.elapsed()) / 1000.0);
}

// Sets every open socket's receive buffer to the system default; returns what the
// kernel granted the first one.
int UseStockBuffers()
{
    int granted = 0;
    for (const auto& record : CV_InterfaceList) {
        if (record->IsPort())
            continue;
        for (corva::UdpSocket& s : record->sockets) {
            if (!s.IsOpen())
                continue;
            const int ask = kStockReceiveBuffer / 2;
            ::setsockopt(s.Fd(), SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
            socklen_t len = sizeof granted;
            if (granted == 0)
                ::getsockopt(s.Fd(), SOL_SOCKET, SO_RCVBUF, &granted, &len);
        }
    }
    return granted;
}

// Waits (the window's events running, the thread asleep between them) until `done` or
// `limitMs`.
template <class Done>
bool RunUntil(Done done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    int devices = 500;
    int idleSeconds = 0;
    bool stockBuffer = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stock-buffer") == 0)
            stockBuffer = true;
    }
    if (devices < 1 || devices > 60000 || idleSeconds < 0 || idleSeconds > 600) {
        std::fprintf(stderr, "mainwin_discovery: --devices 1..60000 [--idle-seconds 1..600] [--stock-buffer]\n");
        return 64;
    }
    const char* simPath = std::getenv("QV_SIM_A");
    if (!std::getenv("QV_E2E_DIR") || !simPath) {
        std::fprintf(stderr, "mainwin_discovery: run it inside tests/e2e/netns.sh (see bench/mainwin_discovery.sh)\n");
        return 77;
    }
    devsim::Client sim;
    if (!sim.Connect(simPath)) {
        std::fprintf(stderr, "mainwin_discovery: no simulator at %s\n", simPath);
        return 70;
    }
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    uikit::ApplyCommonStyle(app);
    SetProductVersionInfo("Trawlmark", "bench");
    AppDataFolder = home.path().toStdString();
    CRegConfigTrawlmark settings;

    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (const int r = CV_Init(true, true); r != 0) {
        std::fprintf(stderr, "CV_Init: %d\n", r);
        return 70;
    }
    uikit::ProgramStart::EnableInterfacesForPolling();
    const int granted = stockBuffer ? UseStockBuffers() : 0;
    std::thread replies([] { Process_CV_Replies(); });

    int exitCode = 0;
    {
        CTrawlmarkDlg dlg;
        dlg.show();
        QTest::qWait(200);

        double idleEmpty = 0;
        if (idleSeconds > 0)
            idleEmpty = CpuPercentOver(idleSeconds);

        // The GUI thread's pulse: a 10 ms timer whose largest gap is the longest stall.
        Clock::time_point lastTick{};
        double longestStallMs = 0;
        double longestStallAtMs = 0;  // when it ended, from Discover
        Clock::time_point start{};
        bool measuring = true;
        Clock::time_point allShown{};
        Clock::time_point allListed{};
        size_t shown = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(10);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (measuring && lastTick != Clock::time_point{} && Ms(now - lastTick) > longestStallMs) {
                longestStallMs = Ms(now - lastTick);
                longestStallAtMs = Ms(now - start);
            }
            lastTick = now;
            if (measuring) {
                if (allListed == Clock::time_point{} && ListedDevices() >= static_cast<size_t>(devices))
                    allListed = now;
                shown = std::max(shown, DeviceNodes(dlg));
                if (shown >= static_cast<size_t>(devices)) {
                    allShown = now;
                    measuring = false;
                }
            }
        });

        const std::string before = sim.Command("stats");
        pulse.start();
        QTest::qWait(50);
        start = Clock::now();
        dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
        const double clickMs = Ms(Clock::now() - start);
        RunUntil([&] { return !measuring; }, 60000);
        RunUntil([&] { return dlg.RunState().Idle(); }, 60000);
        // Read once the run is over: the simulator's last send of the whole run.
        const std::string after = sim.Command("stats");
        pulse.stop();
        QTest::qWait(600);
        const size_t afterDrop = DeviceNodes(dlg);
        const unsigned listed = static_cast<unsigned>(CV_DeviceList.size());

        const int64_t lastSendUs = Field(after, "last-reply-us");
        const double sendMs = (static_cast<double>(lastSendUs) - static_cast<double>(SteadyUs(start))) / 1000.0;
        std::printf("devices simulated:                %d\n", devices);
        if (stockBuffer)
            std::printf("receive buffer:                   %d bytes (system default)\n", granted);
        std::printf("replies the simulator sent:       %lld\n",
                    static_cast<long long>(Field(after, "replies") - Field(before, "replies")));
        std::printf("devices in the tree (peak):       %zu (%.1f %%)\n", shown, 100.0 * shown / devices);
        std::printf("devices in the tree after drop:   %zu, listed %u\n", afterDrop, listed);
        std::printf("Discover -> simulator's last send: %.1f ms\n", sendMs);
        if (allShown != Clock::time_point{}) {
            const double shownMs = Ms(allShown - start);
            if (allListed != Clock::time_point{})
                std::printf("Discover -> last device listed:   %.1f ms\n", Ms(allListed - start));
            std::printf("Discover -> last device shown:    %.1f ms\n", shownMs);
            std::printf("ratio shown / sent:               %.2f\n", sendMs > 0 ? shownMs / sendMs : 0.0);
        } else {
            std::printf("Discover -> last device shown:    never (only %zu of %d)\n", shown, devices);
            exitCode = 1;
        }
        std::printf("longest GUI stall (10 ms timer):  %.1f ms, ending %.0f ms after Discover (its click took %.1f ms)\n",
                    longestStallMs, longestStallAtMs, clickMs);
        std::printf("resident memory:                  %.1f MiB (peak %.1f MiB)\n", StatusMiB("VmRSS"),
                    StatusMiB("VmHWM"));
        if (idleSeconds > 0) {
            const double idleListed = CpuPercentOver(idleSeconds);
            std::printf("idle CPU, nothing found:          %.2f %% of one core over %d s\n", idleEmpty, idleSeconds);
            std::printf("idle CPU, %u devices listed:    %.2f %% of one core over %d s\n", listed, idleListed,
                        idleSeconds);
        }
    }
    CV_ExitEvent.Set();
    replies.join();
    CV_Cleanup();
    return exitCode;
}
