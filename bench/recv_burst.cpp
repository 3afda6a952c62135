// Receive burst: N simulated devices answer one multicast discovery at the same moment.
// How many replies one receive pass takes and at what rate, against a bare read loop on
// the same socket (the reference, measured in the same run), with the receive buffer the
// kernel granted, and what a smaller buffer loses.
//
// Runs inside the private test network (bench/recv_burst.sh starts it):
//   tests/e2e/netns.sh run --delay-ms 0 -- build/bench/recv_burst [--devices 2000]
//
// The devices sit on lan A, in 10.64.0.0/16 beside the lan's /24 (a /24 holds too few),
// so the host's reverse-path filter is switched off inside the private host namespace.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "devsim_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

CNetInterface* FindInterface(const char* name)
{
    for (const auto& r : CV_InterfaceList)
        if (r->name == name)
            return r.get();
    return nullptr;
}

std::vector<uint8_t> Discovery()
{
    std::vector<uint8_t> p(CV_HEADER_LENGTH, 0);
    CV_StandardHeader h;
    h.senderTag = CV_SenderTag;
    h.command = 1;
    h.familyId = 0xFFFFFFFFu;
    h.deviceId = 0xFFFFFFFFu;
    h.interfaceAddress = CV_MULTICAST_HEADER_ADDRESS;
    h.netmask = CV_MULTICAST_HEADER_NETMASK;
    CV_WriteStandardHeader(h, p);
    return p;
}

uint64_t SimReplies(devsim::Client& sim)
{
    const std::string r = sim.Command("stats");
    const size_t at = r.find("replies=");
    return at == std::string::npos ? 0 : std::strtoull(r.c_str() + at + 8, nullptr, 10);
}

// Sends one discovery and waits until the simulator has sent every reply and the kernel
// has queued what it will (the backlog stops growing).
bool BurstAndSettle(devsim::Client& sim, CNetInterface* intf, int devices)
{
    const uint64_t before = SimReplies(sim);
    const std::vector<uint8_t> d = Discovery();
    if (intf->SendMulticast(d.data(), d.size(), true) != static_cast<int>(d.size()))
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (SimReplies(sim) < before + static_cast<uint64_t>(devices)) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    corva::ReceiveBacklog last{}, now{};
    intf->sockets[CV_SOCKET_V1_MULTICAST].Backlog(last);
    for (int stable = 0; stable < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        intf->sockets[CV_SOCKET_V1_MULTICAST].Backlog(now);
        stable = now.used == last.used ? stable + 1 : 0;
        last = now;
    }
    return true;
}

struct Drain {
    uint32_t datagrams = 0;
    double ms = 0;
    uint32_t backlogBytes = 0;
};

// The reference: a bare loop that only takes datagrams off the socket.
Drain DrainBare(CNetInterface* intf)
{
    Drain r;
    corva::ReceiveBacklog b;
    intf->sockets[CV_SOCKET_V1_MULTICAST].Backlog(b);
    r.backlogBytes = b.used;
    corva::DatagramSource src;
    const auto start = Clock::now();
    while (intf->sockets[CV_SOCKET_V1_MULTICAST].ReceiveFrom(CV_ReceiveBuffer, CV_RECEIVE_BUFFER_SIZE, src) > 0)
        ++r.datagrams;
    r.ms = Ms(Clock::now() - start);
    return r;
}

// One receive pass of the library over every interface.
Drain DrainOnePass(CNetInterface* intf)
{
    Drain r;
    corva::ReceiveBacklog b;
    intf->sockets[CV_SOCKET_V1_MULTICAST].Backlog(b);
    r.backlogBytes = b.used;
    const uint32_t before = CV_MulticastReceiveCount;
    const auto start = Clock::now();
    CV_PollInterfaces();
    r.ms = Ms(Clock::now() - start);
    r.datagrams = CV_MulticastReceiveCount - before;
    return r;
}

void Report(const char* what, const Drain& d, int devices)
{
    std::printf("  %-34s %5u of %d replies, %8.3f ms, %9.0f replies/s, backlog %u bytes\n", what, d.datagrams,
                devices, d.ms, d.ms > 0 ? d.datagrams / (d.ms / 1000.0) : 0.0, d.backlogBytes);
}

// The reply thread's loop while the burst arrives: passes, largest pass, losses.
void Live(devsim::Client& sim, CNetInterface* intf, int devices)
{
    const uint32_t before = CV_MulticastReceiveCount;
    const uint64_t simBefore = SimReplies(sim);
    const std::vector<uint8_t> d = Discovery();
    const auto start = Clock::now();
    intf->SendMulticast(d.data(), d.size(), true);
    int passes = 0, busyPasses = 0;
    uint32_t largest = 0;
    auto lastReply = start;
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < std::chrono::milliseconds(500)) {
        CV_WaitForTraffic(10);
        const uint32_t n0 = CV_MulticastReceiveCount;
        CV_PollInterfaces();
        ++passes;
        const uint32_t n = CV_MulticastReceiveCount - n0;
        if (n > 0) {
            ++busyPasses;
            largest = n > largest ? n : largest;
            lastReply = quietSince = Clock::now();
        }
    }
    const uint32_t got = CV_MulticastReceiveCount - before;
    const uint64_t sent = SimReplies(sim) - simBefore;
    std::printf("  live reply loop: %u of %llu replies sent, %d passes with replies (largest %u), "
                "last reply after %.1f ms, lost %lld\n",
                got, static_cast<unsigned long long>(sent), busyPasses, largest, Ms(lastReply - start),
                static_cast<long long>(sent) - static_cast<long long>(got));
    (void)devices;
    (void)passes;
}

}  // namespace

int main(int argc, char** argv)
{
    int devices = 2000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
    }
    if (devices < 1 || devices > 60000) {
        std::fprintf(stderr, "recv_burst: --devices 1..60000\n");
        return 64;
    }
    const char* simPath = std::getenv("QV_SIM_A");
    if (!simPath) {
        std::fprintf(stderr, "recv_burst: run it inside the private test network (bench/recv_burst.sh)\n");
        return 77;
    }
    for (const char* f : {"/proc/sys/net/ipv4/conf/all/rp_filter", "/proc/sys/net/ipv4/conf/ethA/rp_filter"})
        std::ofstream(f) << "0\n";

    devsim::Client sim;
    if (!sim.Connect(simPath)) {
        std::fprintf(stderr, "recv_burst: no simulator at %s\n", simPath);
        return 70;
    }
    sim.Command("delay ms=0");
    const auto addStart = Clock::now();
    for (int i = 0; i < devices; ++i) {
        const int n = i + 1;  // 10.64.0.1 onwards
        char line[160];
        std::snprintf(line, sizeof line, "add ip=10.64.%d.%d mask=16 family=2048 device=%d burst=off", n / 250,
                      n % 250 + 1, n);
        const std::string r = sim.Command(line);
        if (!devsim::Client::IsOk(r)) {
            std::fprintf(stderr, "recv_burst: %s: %s\n", line, r.c_str());
            return 70;
        }
    }
    std::printf("recv_burst: %d devices on lan A (added in %.0f ms)\n", devices, Ms(Clock::now() - addStart));

    if (CV_Init(true, true) != 0) {
        std::fprintf(stderr, "recv_burst: CV_Init failed\n");
        return 70;
    }
    CNetInterface* intf = FindInterface("ethA");
    if (!intf) {
        std::fprintf(stderr, "recv_burst: no ethA\n");
        return 70;
    }
    corva::ReceiveBacklog cap;
    intf->sockets[CV_SOCKET_V1_MULTICAST].Backlog(cap);
    std::printf("receive buffer: %u bytes asked, %u granted (kernel accounting %u bytes)\n", CV_SOCKET_BUFFER_SIZE,
                intf->receiveBufferGranted[CV_SOCKET_V1_MULTICAST], cap.capacity);

    // Everything queued first, then drained: the reference loop, then one library pass.
    std::printf("burst queued, then drained:\n");
    if (!BurstAndSettle(sim, intf, devices))
        return 70;
    const Drain bare = DrainBare(intf);
    Report("reference (bare read loop)", bare, devices);
    if (!BurstAndSettle(sim, intf, devices))
        return 70;
    const Drain pass = DrainOnePass(intf);
    Report("one receive pass", pass, devices);
    const double bareRate = bare.ms > 0 ? bare.datagrams / bare.ms : 0;
    const double passRate = pass.ms > 0 ? pass.datagrams / pass.ms : 0;
    if (bareRate > 0)
        std::printf("  ratio pass/reference rate: %.2f\n", passRate / bareRate);
    std::printf("  largest backlog seen by the pass: %u bytes\n", intf->multicastBacklogMax.load());

    Live(sim, intf, devices);

    // What an ordinary user gets by default (net.core.rmem_max 212992 on most systems).
    uint32_t small = 212992;
    intf->sockets[CV_SOCKET_V1_MULTICAST].SetReceiveBuffer(small);
    intf->sockets[CV_SOCKET_V1_MULTICAST].ReceiveBufferSize(small);
    std::printf("with a %u-byte receive buffer:\n", small);
    if (!BurstAndSettle(sim, intf, devices))
        return 70;
    const Drain smallPass = DrainOnePass(intf);
    Report("one receive pass", smallPass, devices);
    Live(sim, intf, devices);

    CV_Cleanup();
    return 0;
}
