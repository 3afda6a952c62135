// Main-window discovery with many devices: N simulated devices on lan A answer one
// Discover of the real main window (its timers and the reply thread as in the program;
// offscreen, or on a display when QT_QPA_PLATFORM says so). Reports, as ratios measured in
// the same run:
// - the time from Discover until the last device is shown in the tree against the time
//   from Discover until the simulator sent the first answer of the last device to answer
//   (the simulator's own clock: its `stats` give the moment, on the machine's steady clock
//   that both share); the simulator's last send of all is reported beside it;
// - the stalls of the window: the gaps between two ticks of a 10 ms timer of the GUI thread
//   from Discover until the run has gone idle (the end-of-run drop included), each long one
//   with the GUI thread's processor time within it (the rest of the gap the thread was
//   waiting or kept off a processor: the machine's, reported apart);
// - the program's resident memory (its /proc status) once the devices are listed;
// - the machine's load average before and after the run.
// --stock-buffer runs it with the receive buffers a program without CAP_NET_ADMIN is
// granted on a system as installed (net.core.rmem_max 212,992 bytes), through the
// library's own handling of a smaller buffer than asked.
// --stock-buffer-unheld gives the sockets the same buffers only after they were opened with
// the whole 4 MiB, so that the library does not hold the rest: the reference for
// --stock-buffer.
// --wire-mbps N only labels the run: bench/mainwin_discovery.sh passes it to the simulator,
// which then sends its replies at that wire rate.
// --idle-seconds S measures besides the program's processor time (the scheduler's account
// of each thread) over S seconds with nothing found, then over S seconds with the N devices
// listed, each once the window has settled; beside each, what a thread that only wakes
// once a second costs on the machine at that moment (see CpuPercentOver).
//
// Runs inside the private test network (bench/mainwin_discovery.sh starts it):
//   tests/e2e/netns.sh run --prefix-a 20 --sim-args-a "--devices 500 --subnet-base 192.0.2.10
//       --prefix 20 --family 2048" -- build/bench/mainwin_discovery --devices 500
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/socket_reader.h"
#include "corvalink/reception.h"
#include "corvalink/version.h"
#include "bench_window.h"
#include "devsim_client.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "uikit/application.h"
#include "uikit/programstart.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a program without CAP_NET_ADMIN gets on a system as installed: its SO_RCVBUFFORCE
// is refused and its SO_RCVBUF is capped at net.core.rmem_max, 212,992 bytes by default
// (the kernel then keeps twice that, for its bookkeeping, as it does for every request).
constexpr int kStockRmemMax = 212992;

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

// One thread's processor time and its time runnable but waiting for a processor (ns,
// the scheduler's own account, not sampled at clock ticks), and how often it went to
// sleep (every voluntary switch is one wake-up later) or was preempted.
struct ThreadUse {
    std::string name;
    long long cpuNs = 0;
    long long waitNs = 0;
    long long sleeps = 0;
    long long preempted = 0;
    long long faults = 0;
};

std::map<int, ThreadUse> ThreadUses()
{
    std::map<int, ThreadUse> uses;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string dir = "/proc/self/task/" + entry.toStdString();
        ThreadUse use;
        std::ifstream comm(dir + "/comm");
        std::getline(comm, use.name);
        std::ifstream schedstat(dir + "/schedstat");
        schedstat >> use.cpuNs >> use.waitNs;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.sleeps = std::atoll(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                use.preempted = std::atoll(line.c_str() + std::strlen("nonvoluntary_ctxt_switches:"));
        }
        std::ifstream stat(dir + "/stat");
        std::string statLine;
        std::getline(stat, statLine);
        // Fields after the name in parentheses: state is the 3rd, minflt the 10th.
        if (const size_t close = statLine.rfind(')'); close != std::string::npos) {
            std::istringstream fields(statLine.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 10 && fields >> field; ++i)
                if (i == 10)
                    use.faults = std::atoll(field.c_str());
        }
        uses[entry.toInt()] = use;
    }
    return uses;
}

// Counts what the GUI thread is woken for: timer events by the timer's owner, and the
// other events by kind. Cheap, as it runs on the GUI thread inside the measurement: an
// event is counted by its receiver and kind, named only the first time it is seen. The
// counts are read by the sampling thread, under the lock.
class WakeCounter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Timer && type != QEvent::MetaCall && type != QEvent::SockAct &&
            type != QEvent::UpdateRequest)
            return false;
        const Key key{type == QEvent::Timer ? receiver : nullptr, type == QEvent::Timer ? receiver->metaObject() : nullptr,
                      type};
        std::lock_guard<std::mutex> lock(mutex_);
        Count& count = counts_[key];
        if (count.name.isEmpty()) {
            if (type == QEvent::Timer) {
                count.name = receiver->objectName();
                if (count.name.isEmpty())
                    count.name = QString::fromLatin1(receiver->metaObject()->className());
                count.name.prepend(QStringLiteral("timer "));
            } else {
                count.name = QStringLiteral("event %1").arg(static_cast<int>(type));
            }
        }
        ++count.n;
        return false;
    }
    // The counts so far, by name.
    std::map<QString, long long> Counts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<QString, long long> byName;
        for (const auto& [key, count] : counts_)
            byName[count.name] += count.n;
        return byName;
    }

private:
    using Key = std::tuple<const QObject*, const QMetaObject*, int>;
    struct Count {
        QString name;
        long long n = 0;
    };
    mutable std::mutex mutex_;
    std::map<Key, Count> counts_;
};

// The whole process's processor time (ns) and voluntary switches, the threads that ended
// included, less this thread's own.
std::pair<long long, long long> ProcessUseLessThisThread()
{
    timespec process{}, thread{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    rusage all{}, own{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &own);
    const auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    return {ns(process) - ns(thread), all.ru_nvcsw - own.ru_nvcsw};
}

// This thread's processor time (ns) and voluntary switches.
std::pair<long long, long long> OwnThreadUse()
{
    timespec thread{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    rusage own{};
    getrusage(RUSAGE_THREAD, &own);
    return {static_cast<long long>(thread.tv_sec) * 1000000000LL + thread.tv_nsec, own.ru_nvcsw};
}

// The process's processor time over `seconds` with the window's events running, as a
// percentage of one core, and per thread its share and wake-ups a second; the GUI
// thread's wake causes too. The figures are the difference of two snapshots that a
// sampling thread of the bench takes `seconds` apart while the GUI thread runs its
// events; only then does it end the GUI thread's wait. So nothing of the bench's own runs
// on the GUI thread within the measurement (a stop timer there would fire inside it and be
// counted as the window's wake-up), and the sampling thread itself is left out. That
// thread wakes once a second meanwhile and does nothing else, as the clock needs the
// window to: its own processor time is what one bare wake-up a second costs on this
// machine at the moment, the part of the window's figure no program can go below.
double CpuPercentOver(int seconds, const char* what)
{
    WakeCounter wakes;
    qApp->installEventFilter(&wakes);
    QEventLoop loop;
    std::map<int, ThreadUse> before, after;
    std::map<QString, long long> eventsBefore, eventsAfter;
    double elapsedS = 0;
    double bareNs = 0;
    long long bareSleeps = 0;
    std::atomic<int> samplerTid{0};
    std::pair<long long, long long> processBefore, processAfter;
    std::thread sampler([&] {
        pthread_setname_np(pthread_self(), "bench sampler");
        samplerTid = static_cast<int>(gettid());
        before = ThreadUses();
        eventsBefore = wakes.Counts();
        processBefore = ProcessUseLessThisThread();
        const Clock::time_point t0 = Clock::now();
        const auto [bareCpu0, bareSleeps0] = OwnThreadUse();
        for (int second = 1; second <= seconds; ++second)
            std::this_thread::sleep_until(t0 + std::chrono::seconds(second));
        const auto [bareCpu1, bareSleeps1] = OwnThreadUse();
        processAfter = ProcessUseLessThisThread();
        after = ThreadUses();
        eventsAfter = wakes.Counts();
        elapsedS = std::chrono::duration<double>(Clock::now() - t0).count();
        bareNs = static_cast<double>(bareCpu1 - bareCpu0);
        bareSleeps = bareSleeps1 - bareSleeps0;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // An event loop that sleeps between the window's own events (QTest::qWait would wake
    // every few milliseconds itself).
    loop.exec();
    sampler.join();
    qApp->removeEventFilter(&wakes);
    before.erase(samplerTid);
    after.erase(samplerTid);
    // The whole process, the threads that ended within the time included (their last wake
    // is one to end); the live threads' own figures follow.
    const long long allNs = processAfter.first - processBefore.first;
    const long long allSleeps = processAfter.second - processBefore.second;
    long long liveNs = 0;
    long long liveSleeps = 0;
    // The count as well as the rate: one wake-up more than the clock's seconds is a
    // rate of 1.00 once rounded.
    std::printf("  %s: the program %.3f %% of one core, %.2f wake-ups a second (%lld in %.1f s, every thread's);"
                " per thread:\n",
                what, 100.0 * static_cast<double>(allNs) / 1e9 / elapsedS, static_cast<double>(allSleeps) / elapsedS,
                allSleeps, elapsedS);
    for (const auto& [tid, use] : after) {
        const auto b = before.find(tid);
        const long long ns = use.cpuNs - (b != before.end() ? b->second.cpuNs : 0);
        const long long sleeps = use.sleeps - (b != before.end() ? b->second.sleeps : 0);
        liveNs += ns;
        liveSleeps += sleeps;
        std::printf("    %-16s %7.3f %%  %7.2f /s\n", (use.name + (tid == getpid() ? " (GUI)" : "")).c_str(),
                    100.0 * static_cast<double>(ns) / 1e9 / elapsedS, static_cast<double>(sleeps) / elapsedS);
    }
    std::printf("    %-16s %7.3f %%  %7.2f /s\n", "threads ended", 100.0 * static_cast<double>(allNs - liveNs) / 1e9 / elapsedS,
                static_cast<double>(allSleeps - liveSleeps) / elapsedS);
    std::printf("    GUI thread's events a second:");
    for (const auto& [who, n] : eventsAfter) {
        const auto b = eventsBefore.find(who);
        const long long count = n - (b != eventsBefore.end() ? b->second : 0);
        if (count > 0)
            std::printf(" %s %.2f;", who.toLatin1().constData(), static_cast<double>(count) / elapsedS);
    }
    std::printf("\n");
    std::printf("    a bare wake-up a second beside it (a thread that does nothing else): %.3f %% of one core,"
                " %.2f wake-ups a second\n",
                100.0 * bareNs / 1e9 / elapsedS, static_cast<double>(bareSleeps) / elapsedS);
    return 100.0 * static_cast<double>(allNs) / 1e9 / elapsedS;
}

// The receive buffer the first network socket was granted, and whether the library holds
// the rest of what it asked for.
std::pair<uint32_t, bool> GrantedBuffer()
{
    for (const auto& record : CV_InterfaceList)
        for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket)
            if (!record->IsPort() && record->sockets[socket].IsOpen())
                return {record->receiveBufferGranted[socket], record->sockets[socket].Held()};
    return {0, false};
}

// The UDP counters of this network namespace (/proc/net/snmp): datagrams delivered, and
// datagrams the kernel dropped for a full socket receive buffer.
struct UdpCounters {
    long long delivered = 0;
    long long bufferFull = 0;
};

UdpCounters ReadUdpCounters()
{
    std::ifstream in("/proc/net/snmp");
    std::string names, values, line;
    while (std::getline(in, line)) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        if (names.empty())
            names = line;
        else
            values = line;
    }
    std::istringstream n(names), v(values);
    UdpCounters c;
    std::string name, value;
    while (n >> name && v >> value) {
        if (name == "InDatagrams")
            c.delivered = std::atoll(value.c_str());
        else if (name == "RcvbufErrors")
            c.bufferFull = std::atoll(value.c_str());
    }
    return c;
}

// Packets the machine's network stack dropped before any socket, over every processor
// (/proc/net/softnet_stat: its input queue full).
long long BacklogDrops()
{
    std::ifstream in("/proc/net/softnet_stat");
    long long total = 0;
    std::string processed, dropped, line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> processed >> dropped)
            total += std::stoll(dropped, nullptr, 16);
    }
    return total;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A gap between two ticks of the GUI thread's pulse: how long, how much of it the thread
// spent on a processor, and when it ended (from Discover).
struct Gap {
    double wallMs = 0;
    double cpuMs = 0;
    double endMs = 0;
};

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
    // A timer that ends with this wait: a single-shot one would outlive it and fire in a
    // later measurement, counted as the window's wake-up.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    check.start();
    loop.exec();
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    int devices = 500;
    int idleSeconds = 0;
    int wireMbps = 0;
    bool stockBuffer = false;
    bool unheld = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stock-buffer") == 0)
            stockBuffer = true;
        else if (std::strcmp(argv[i], "--stock-buffer-unheld") == 0)
            unheld = true;
        else if (std::strcmp(argv[i], "--wire-mbps") == 0 && i + 1 < argc)
            wireMbps = std::atoi(argv[++i]);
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
    bench_window::Program program(argc, argv);

    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (stockBuffer)
        corva::UdpSocket::CapReceiveBuffers(kStockRmemMax);
    if (const int r = CV_Init(true, true); r != 0) {
        std::fprintf(stderr, "CV_Init: %d\n", r);
        return 70;
    }
    uikit::ProgramStart::EnableInterfacesForPolling();
    if (unheld) {
        for (const auto& record : CV_InterfaceList)
            for (corva::UdpSocket& s : record->sockets)
                if (!record->IsPort() && s.IsOpen() && !s.Held()) {
                    const int ask = kStockRmemMax;
                    ::setsockopt(s.Fd(), SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
                    s.ReceiveBufferSize(record->receiveBufferGranted[&s - record->sockets.data()]);
                }
    }
    const auto [granted, held] = GrantedBuffer();
    std::thread replies([] {
        pthread_setname_np(pthread_self(), "reply thread");
        Process_CV_Replies();
    });

    int exitCode = 0;
    {
        CTrawlmarkDlg dlg;
        dlg.show();
        QTest::qWait(200);
        // The window's start is over once the tree's first look at the (empty) list is
        // done: its timer then rests, and only the clock's runs.
        const auto settled = [&dlg] { return !dlg.Timer(2)->isActive(); };
        RunUntil(settled, 5000);

        // What the window holds before any device is found, to tell the devices' share.
        const double residentBeforeMiB = StatusMiB("VmRSS");
        double idleEmpty = 0;
        if (idleSeconds > 0)
            idleEmpty = CpuPercentOver(idleSeconds, "idle, nothing found");

        // The GUI thread's pulse: a 10 ms timer whose gaps are the window's stalls, from
        // Discover until the first tick after the run has gone idle (its drop done).
        Clock::time_point lastTick{};
        double lastTickCpuMs = 0;
        Clock::time_point start{};
        bool measuring = true;
        bool runMeasured = false;
        Gap longestUntilShown;
        std::vector<Gap> gaps;
        Clock::time_point allShown{};
        Clock::time_point allListed{};
        size_t shown = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(10);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            const double cpuMs = ThreadCpuMs();
            // Gaps count from Discover on: the moments before it are not the run's.
            if (!runMeasured && start != Clock::time_point{} && lastTick != Clock::time_point{} && lastTick >= start) {
                const Gap gap{Ms(now - lastTick), cpuMs - lastTickCpuMs, Ms(now - start)};
                gaps.push_back(gap);
                if (measuring && gap.wallMs > longestUntilShown.wallMs)
                    longestUntilShown = gap;
                if (dlg.RunState().Idle())
                    runMeasured = true;
            }
            lastTick = now;
            lastTickCpuMs = cpuMs;
            if (measuring) {
                if (allListed == Clock::time_point{} && ListedDevices() >= static_cast<size_t>(devices))
                    allListed = now;
                shown = std::max(shown, DeviceNodes(dlg));
            }
        });
        // The moment the last device item goes into the tree control (an item under a
        // product header), taken from the control's own model as it happens.
        size_t deviceRows = 0;
        auto* tree = dlg.Control<QTreeWidget>(CTrawlmarkDlg::IDC_DEVICE_TREE);
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex& parent, int first, int last) {
                             if (!measuring || !parent.isValid() || !parent.parent().isValid())
                                 return;
                             deviceRows += static_cast<size_t>(last - first + 1);
                             if (deviceRows >= static_cast<size_t>(devices)) {
                                 allShown = Clock::now();
                                 shown = std::max(shown, deviceRows);
                                 measuring = false;
                             }
                         });

        const std::string loadBefore = LoadAverage();
        const UdpCounters udpBefore = ReadUdpCounters();
        const long long backlogBefore = BacklogDrops();
        sim.Command("mark");
        const std::string before = sim.Command("stats");
        const std::map<int, ThreadUse> threadsBefore = ThreadUses();
        const uint32_t receivedBefore = CV_UnicastReceiveCount.load() + CV_MulticastReceiveCount.load();
        pulse.start();
        QTest::qWait(50);
        start = Clock::now();
        dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
        const double clickMs = Ms(Clock::now() - start);
        RunUntil([&] { return !measuring || runMeasured; }, 60000);
        RunUntil([&] { return runMeasured; }, 60000);
        // Read once the run is over: the simulator's last send of the whole run.
        const std::string after = sim.Command("stats");
        const std::map<int, ThreadUse> threadsAfter = ThreadUses();
        pulse.stop();
        QTest::qWait(600);
        const size_t afterDrop = DeviceNodes(dlg);
        const unsigned listed = static_cast<unsigned>(CV_DeviceList.size());

        const int64_t lastSendUs = Field(after, "last-reply-us");
        const double sendMs = (static_cast<double>(lastSendUs) - static_cast<double>(SteadyUs(start))) / 1000.0;
        const double firstAnswersMs =
            (static_cast<double>(Field(after, "first-reply-last-us")) - static_cast<double>(SteadyUs(start))) / 1000.0;
        std::printf("devices simulated:                %d\n", devices);
        std::printf("machine's load average:           %s before, %s after\n", loadBefore.c_str(),
                    LoadAverage().c_str());
        std::printf("receive buffer:                   %u bytes granted%s%s\n", granted,
                    stockBuffer || unheld ? " (capped as a stock net.core.rmem_max caps it)" : "",
                    held ? "; the library holds the rest of 4 MiB per socket" : "");
        if (wireMbps > 0)
            std::printf("simulator's pacing:               %d Mbit/s on the wire\n", wireMbps);
        std::printf("replies the simulator sent:       %lld\n",
                    static_cast<long long>(Field(after, "replies") - Field(before, "replies")));
        std::printf("replies the program read:         %u\n",
                    CV_UnicastReceiveCount.load() + CV_MulticastReceiveCount.load() - receivedBefore);
        std::printf("devices in the tree (peak):       %zu (%.1f %%)\n", shown, 100.0 * shown / devices);
        std::printf("devices in the tree after drop:   %zu, listed %u\n", afterDrop, listed);
        std::printf("devices that answered:            %lld\n", static_cast<long long>(Field(after, "answered")));
        const UdpCounters udpAfter = ReadUdpCounters();
        std::printf("datagrams lost:                   %lld at full socket buffers (this namespace), %lld before any"
                    " socket (the machine's input queues)\n",
                    udpAfter.bufferFull - udpBefore.bufferFull, BacklogDrops() - backlogBefore);
        std::printf("Discover -> last first answer sent: %.1f ms (last send of all %.1f ms)\n", firstAnswersMs, sendMs);
        if (allShown != Clock::time_point{}) {
            const double shownMs = Ms(allShown - start);
            if (allListed != Clock::time_point{})
                std::printf("Discover -> last device listed:   %.1f ms\n", Ms(allListed - start));
            std::printf("Discover -> last device shown:    %.1f ms\n", shownMs);
            std::printf("ratio shown / first answers sent: %.2f\n", firstAnswersMs > 0 ? shownMs / firstAnswersMs : 0.0);
        } else {
            std::printf("Discover -> last device shown:    never (only %zu of %d)\n", shown, devices);
            exitCode = 1;
        }
        // The stalls: the longest until the last device was shown, and over the whole run
        // until it went idle, each with the GUI thread's processor time within it.
        Gap longest;
        Gap mostCpu;
        for (const Gap& g : gaps) {
            if (g.wallMs > longest.wallMs)
                longest = g;
            if (g.cpuMs > mostCpu.cpuMs)
                mostCpu = g;
        }
        std::printf("longest GUI stall until shown:    %.1f ms (on a processor %.1f ms), ending %.0f ms after Discover"
                    " (its click took %.1f ms)\n",
                    longestUntilShown.wallMs, longestUntilShown.cpuMs, longestUntilShown.endMs, clickMs);
        std::printf("longest GUI stall until idle:     %.1f ms: on a processor %.1f ms, off it %.1f ms; ending %.0f ms"
                    " after Discover (run idle at %.0f ms)\n",
                    longest.wallMs, longest.cpuMs, longest.wallMs - longest.cpuMs, longest.endMs,
                    gaps.empty() ? 0.0 : gaps.back().endMs);
        std::printf("most GUI processor time in a gap: %.1f ms of a %.1f ms gap, ending %.0f ms after Discover\n",
                    mostCpu.cpuMs, mostCpu.wallMs, mostCpu.endMs);
        std::vector<Gap> longGaps;
        for (const Gap& g : gaps)
            if (g.wallMs >= 50)
                longGaps.push_back(g);
        std::sort(longGaps.begin(), longGaps.end(), [](const Gap& a, const Gap& b) { return a.wallMs > b.wallMs; });
        std::printf("GUI gaps of 50 ms or more:        %zu (ms: gap / on a processor / off it @ end)", longGaps.size());
        for (size_t i = 0; i < longGaps.size() && i < 8; ++i)
            std::printf("%s %.0f/%.1f/%.0f @%.0f", i ? ";" : "", longGaps[i].wallMs, longGaps[i].cpuMs,
                        longGaps[i].wallMs - longGaps[i].cpuMs, longGaps[i].endMs);
        std::printf("\n");
        for (const auto& record : CV_InterfaceList)
            if (!record->IsPort() && record->SocketsOpen())
                std::printf("largest backlog, %-14s   unicast %u, multicast %u bytes (the kernel's and the library's)\n",
                            record->name.c_str(), record->unicastBacklogMax.load(), record->multicastBacklogMax.load());
        const double residentMiB = StatusMiB("VmRSS");
        std::printf("resident memory:                  %.1f MiB (peak %.1f MiB); %.1f MiB before Discover, %.2f KiB"
                    " a device more\n",
                    residentMiB, StatusMiB("VmHWM"), residentBeforeMiB,
                    listed > 0 ? (residentMiB - residentBeforeMiB) * 1024.0 / listed : 0.0);
        std::printf("threads over the run (ms on a processor, ms waiting for one, sleeps, times preempted, page faults):\n");
        for (const auto& [tid, use] : threadsAfter) {
            // A thread that started during the run counts from nothing.
            const auto b = threadsBefore.find(tid);
            const ThreadUse was = b != threadsBefore.end() ? b->second : ThreadUse{};
            if (use.cpuNs - was.cpuNs < 1000000)
                continue;
            std::printf("  %-16s %7.1f %7.1f %6lld %5lld %6lld\n", (use.name + (tid == getpid() ? " (GUI)" : "")).c_str(),
                        static_cast<double>(use.cpuNs - was.cpuNs) / 1e6,
                        static_cast<double>(use.waitNs - was.waitNs) / 1e6, use.sleeps - was.sleeps,
                        use.preempted - was.preempted, use.faults - was.faults);
        }
        if (idleSeconds > 0) {
            RunUntil(settled, 5000);
            const double idleListed = CpuPercentOver(idleSeconds, "idle, devices listed");
            std::printf("idle CPU, nothing found:          %.2f %% of one core over %d s\n", idleEmpty, idleSeconds);
            std::printf("idle CPU, %u devices listed:    %.2f %% of one core over %d s\n", listed, idleListed,
                        idleSeconds);
        }
    }
    CV_ExitEvent.Set();
    replies.join();
    CV_Cleanup();
    corva::UdpSocket::CapReceiveBuffers(0);
    return exitCode;
}
