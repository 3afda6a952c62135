// Junk flood: N simulated devices on lan A answer a discovery while junk datagrams flood the
// host's reply ports on lan A: port 6163 alone, two ports at once (6163 and 6263, each
// datagram to the other), or all six of the adapter's sockets in turn. The reply loop runs
// on a thread of its own and the discovery is sent from another, as in the program. Tells
// whether the discovery went out, how many devices were listed by the time the flood ends
// against how many the simulator says answered (its own counters), and with the debug log
// on, the loss lines it wrote; a run without the flood is the reference
// (bench/junk_flood.sh runs them side by side, the senders' rate up to the machine's most).
// The junk rate is counted by the senders.
//
// Runs inside the private test network (bench/junk_flood.sh starts it):
//   build/bench/junk_flood [--devices N] [--seconds S] [--senders K] [--ports one|two|all]
//                          [--no-flood] [--logging]
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "uikit/programstart.h"

namespace {

using Clock = std::chrono::steady_clock;

// One figure of the simulator's `stats` line.
uint64_t SimStat(devsim::Client& sim, const char* name)
{
    const std::string r = sim.Command("stats");
    const std::string key = std::string(" ") + name + "=";
    const size_t at = r.find(key);
    return at == std::string::npos ? 0 : std::strtoull(r.c_str() + at + key.size(), nullptr, 10);
}

size_t Listed()
{
    std::vector<std::shared_ptr<CNetAppliance>> all;
    CV_SnapshotDeviceList(all, "bench");
    return all.size();
}

// The ports of the adapter's sockets that the flood takes in turn.
std::vector<uint16_t> FloodedPorts(const std::string& which)
{
    if (which == "one")
        return {CV_PORT_V1_UNICAST};
    if (which == "two")
        return {CV_PORT_V1_UNICAST, CV_PORT_V1_UNICAST2};
    std::vector<uint16_t> ports;
    for (const auto& r : CV_InterfaceList)
        if (r->name == "ethA")
            for (const corva::UdpSocket& s : r->sockets)
                if (s.IsOpen())
                    ports.push_back(s.LocalPort());
    return ports;
}

// A sender in lan A's namespace: junk to the host's `ports` in turn for `seconds`; writes
// how many datagrams it sent to `out`.
pid_t StartSender(const std::string& ns, uint32_t from, uint32_t to, const std::vector<uint16_t>& ports,
                  int seconds, int out)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
        ::_exit(90);
    corva::UdpSocket s;
    if (!s.Open() || !s.Bind(from, 0))
        ::_exit(91);
    const std::vector<uint8_t> junk(40, 0xEE);
    uint64_t sent = 0, tried = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
        for (int i = 0; i < 256; ++i, ++tried)
            sent += s.SendTo(junk.data(), junk.size(), to, ports[tried % ports.size()]) > 0;
    if (::write(out, &sent, sizeof sent) != sizeof sent)
        ::_exit(92);
    ::_exit(0);
}

// The log's loss lines: how many, and the datagrams they tell of, socket by socket.
std::string LossLines(const std::string& path)
{
    std::ifstream log(path);
    const std::string tail = " datagrams lost, socket receive buffer full, intf=";
    std::map<std::string, uint64_t> lost;
    uint64_t lines = 0;
    for (std::string line; std::getline(log, line);) {
        const size_t end = line.find(tail);
        const size_t at = line.rfind("warning: ", end);
        if (end == std::string::npos || at == std::string::npos)
            continue;
        ++lines;
        const size_t socket = line.find(", ", end + tail.size());
        const size_t socketEnd = line.find(" socket", socket);
        const std::string name = socket == std::string::npos || socketEnd == std::string::npos
                                     ? std::string("?")
                                     : line.substr(socket + 2, socketEnd - socket - 2);
        lost[name] += std::strtoull(line.c_str() + at + 9, nullptr, 10);
    }
    std::string text = std::to_string(lines) + " loss lines";
    for (const auto& [name, n] : lost)
        text += ", " + name + " " + std::to_string(n);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    int devices = 500, seconds = 6, senders = 3;
    std::string ports = "one";
    bool flood = true, logging = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--senders") == 0 && i + 1 < argc)
            senders = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--ports") == 0 && i + 1 < argc)
            ports = argv[++i];
        else if (std::strcmp(argv[i], "--no-flood") == 0)
            flood = false;
        else if (std::strcmp(argv[i], "--logging") == 0)
            logging = true;
    }
    if (devices < 1 || devices > 4000 || seconds < 2 || seconds > 30 || senders < 1 || senders > 8 ||
        (ports != "one" && ports != "two" && ports != "all")) {
        std::fprintf(stderr, "junk_flood: --devices 1..4000, --seconds 2..30, --senders 1..8, --ports one|two|all\n");
        return 64;
    }
    const char* simPath = std::getenv("QV_SIM_A");
    const char* lanA = std::getenv("QV_NS_LAN_A");
    if (!simPath || !lanA) {
        std::fprintf(stderr, "junk_flood: run it inside the private test network (bench/junk_flood.sh)\n");
        return 77;
    }
    for (const char* f : {"/proc/sys/net/ipv4/conf/all/rp_filter", "/proc/sys/net/ipv4/conf/ethA/rp_filter"})
        std::ofstream(f) << "0\n";
    std::string logPath;
    if (logging) {
        char tmpl[] = "/tmp/qv-junk-flood-log-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        logPath = tmpl;
        DebugLogLevel = 7;
        Debug_Init(tmpl, DEBUG_TO_FILE, "Trawlmark");
    }

    devsim::Client sim;
    if (!sim.Connect(simPath)) {
        std::fprintf(stderr, "junk_flood: no simulator at %s\n", simPath);
        return 70;
    }
    for (int i = 0; i < devices; ++i) {
        const int n = i + 1;  // 10.64.0.1 onwards
        char line[160];
        std::snprintf(line, sizeof line, "add ip=10.64.%d.%d mask=16 family=2048 device=%d burst=off", n / 250,
                      n % 250 + 1, n);
        if (!devsim::Client::IsOk(sim.Command(line))) {
            std::fprintf(stderr, "junk_flood: %s refused\n", line);
            return 70;
        }
    }
    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (CV_Init(true, true) != 0) {
        std::fprintf(stderr, "junk_flood: CV_Init failed\n");
        return 70;
    }
    uikit::ProgramStart::EnableInterfacesForPolling();
    const std::vector<uint16_t> flooded = FloodedPorts(ports);
    if (flooded.empty()) {
        std::fprintf(stderr, "junk_flood: no sockets on ethA\n");
        return 70;
    }
    std::thread replies([] { Process_CV_Replies(); });

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 70;
    std::vector<pid_t> children;
    uint32_t host = 0, from = 0;
    corva::TextToAddress("192.0.2.1", host);
    corva::TextToAddress("192.0.2.2", from);
    const auto start = Clock::now();
    if (flood)
        for (int k = 0; k < senders; ++k)
            children.push_back(StartSender(lanA, from, host, flooded, seconds, pipeFds[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood under way
    const uint64_t repliesBefore = SimStat(sim, "replies");
    sim.Command("mark");
    const int sent = CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr);
    // Listed by the flood's end (the same time without it).
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds) - std::chrono::milliseconds(100));
    const size_t found = Listed();
    const uint64_t answered = SimStat(sim, "answered");
    const uint64_t replied = SimStat(sim, "replies") - repliesBefore;
    uint64_t junk = 0;
    for (pid_t c : children) {
        int status = 0;
        ::waitpid(c, &status, 0);
        uint64_t n = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::read(pipeFds[0], &n, sizeof n) == sizeof n)
            junk += n;
    }
    CV_ExitEvent.Set();
    replies.join();
    CV_Cleanup();
    std::string losses = "log off";
    if (logging) {
        Debug_Close();
        losses = LossLines(logPath);
        std::remove(logPath.c_str());
    }
    const std::string what = flood ? "flood on " + std::to_string(flooded.size()) + " port(s)," : "no flood,";
    std::printf("junk_flood: %-19s %d sender(s), %-8s discovery %s; listed during the flood %4zu, the simulator "
                "says %4llu answered (%llu replies) of %d; junk %.0f datagrams/s; %s\n",
                what.c_str(), flood ? senders : 0, logging ? "log on:" : "log off:",
                sent == CV_SEND_OK ? "went out" : "NOT SENT", found, static_cast<unsigned long long>(answered),
                static_cast<unsigned long long>(replied), devices, junk / static_cast<double>(seconds),
                losses.c_str());
    return 0;
}
