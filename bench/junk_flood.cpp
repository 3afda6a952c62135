// Junk flood: N simulated devices on lan A answer a discovery while junk datagrams flood the
// host's reply port (6163) from lan A. How many devices the receive loop lists by the time
// the flood ends, with the debug log on (a line for every junk datagram) or off; a run
// without the flood is the reference (bench/junk_flood.sh runs the three side by side).
// The junk rate is counted by the senders, the replies by the simulator.
//
// Runs inside the private test network (bench/junk_flood.sh starts it):
//   build/bench/junk_flood [--devices N] [--seconds S] [--senders K] [--no-flood] [--logging]
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

uint64_t SimReplies(devsim::Client& sim)
{
    const std::string r = sim.Command("stats");
    const size_t at = r.find("replies=");
    return at == std::string::npos ? 0 : std::strtoull(r.c_str() + at + 8, nullptr, 10);
}

size_t Listed()
{
    std::vector<std::shared_ptr<CNetAppliance>> all;
    CV_SnapshotDeviceList(all, "bench");
    return all.size();
}

// A sender in lan A's namespace: junk to the host's reply port for `seconds`; writes how
// many datagrams it sent to `out`.
pid_t StartSender(const std::string& ns, uint32_t from, uint32_t to, int seconds, int out)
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
    uint64_t sent = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
        for (int i = 0; i < 256; ++i)
            sent += s.SendTo(junk.data(), junk.size(), to, CV_PORT_V1_UNICAST) > 0;
    if (::write(out, &sent, sizeof sent) != sizeof sent)
        ::_exit(92);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    int devices = 500, seconds = 6, senders = 3;
    bool flood = true, logging = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--senders") == 0 && i + 1 < argc)
            senders = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-flood") == 0)
            flood = false;
        else if (std::strcmp(argv[i], "--logging") == 0)
            logging = true;
    }
    if (devices < 1 || devices > 4000 || seconds < 2 || seconds > 30 || senders < 1 || senders > 8) {
        std::fprintf(stderr, "junk_flood: --devices 1..4000, --seconds 2..30, --senders 1..8\n");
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
            children.push_back(StartSender(lanA, from, host, seconds, pipeFds[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood under way
    const uint64_t repliesBefore = SimReplies(sim);
    CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr);
    // Listed by the flood's end (the same time without it).
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds) - std::chrono::milliseconds(100));
    const size_t found = Listed();
    const uint64_t answered = SimReplies(sim) - repliesBefore;
    uint64_t junk = 0;
    for (pid_t c : children) {
        int status = 0;
        ::waitpid(c, &status, 0);
        uint64_t sent = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::read(pipeFds[0], &sent, sizeof sent) == sizeof sent)
            junk += sent;
    }
    std::printf("junk_flood: %-22s %-8s devices listed during the flood: %4zu of %d (the simulator sent %llu "
                "replies); junk %.0f datagrams/s\n",
                flood ? "flood on port 6163," : "no flood (reference),", logging ? "log on:" : "log off:", found,
                devices, static_cast<unsigned long long>(answered), junk / static_cast<double>(seconds));
    CV_ExitEvent.Set();
    replies.join();
    CV_Cleanup();
    if (logging) {
        Debug_Close();
        std::remove(logPath.c_str());
    }
    return 0;
}
