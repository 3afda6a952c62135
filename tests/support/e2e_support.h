// Helpers of the end-to-end tests that run inside the private test network
// (tests/e2e/netns.sh): its environment, the simulators on its LANs, the host's
// interfaces and the receive pass.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/reception.h"
#include "devsim_client.h"

namespace e2e {

inline std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// True inside the private test network, with the simulators running.
inline bool InNetwork()
{
    return !Env("QV_E2E_DIR").empty() && !Env("QV_SIM_A").empty();
}

// Whether the simulators play far devices (tests/sim/README.md): answers up to seconds
// late, some acknowledgements lost, some refusals held until the next request. A test
// never needs to know, except to keep a fake clock from running ahead of the real one.
inline bool FarDevices()
{
    return !Env("QV_E2E_FAR_SEED").empty();
}

// Connects to the simulators of LANs a, b and c and runs each "add" line on the
// simulator of its LAN ('a', 'b' or 'c').
inline void AddSimDevices(const std::vector<std::pair<char, std::string>>& lines)
{
    devsim::Client sims[3];
    ASSERT_TRUE(sims[0].Connect(std::getenv("QV_SIM_A")));
    ASSERT_TRUE(sims[1].Connect(std::getenv("QV_SIM_B")));
    ASSERT_TRUE(sims[2].Connect(std::getenv("QV_SIM_C")));
    for (const auto& [lan, line] : lines) {
        const std::string r = sims[lan - 'a'].Command(line);
        ASSERT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
    }
}

// The simulator of LAN a, connected on first use (and again after a lost connection).
inline devsim::Client& SimA()
{
    static devsim::Client sim;
    if (!sim.Connected())
        sim.Connect(std::getenv("QV_SIM_A"));
    return sim;
}

// Runs a control line on the simulator of LAN a, expecting it to succeed; its reply.
inline std::string SimAOk(const std::string& line)
{
    const std::string r = SimA().Command(line);
    EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
    return r;
}

// A control line run on the simulator of LAN a when the scope ends, however it ends: the
// faults a test set, taken off again.
struct SimAOnExit {
    explicit SimAOnExit(std::string text) : line(std::move(text)) {}
    SimAOnExit(const SimAOnExit&) = delete;
    SimAOnExit& operator=(const SimAOnExit&) = delete;
    ~SimAOnExit() { SimAOk(line); }
    std::string line;
};

// The number after `key=` in a reply of devsim's `stats` (0 when it has none).
inline uint64_t SimStat(const std::string& stats, const std::string& key)
{
    const size_t at = stats.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::stoull(stats.substr(at + key.size() + 2));
}

// How many reboots the device `mac` of LAN a began since it was added. A test that asks
// whether a device rebooted compares counts: a reboot may be over before the test looks.
inline uint64_t RebootsOf(const std::string& mac)
{
    return SimStat(SimAOk("fault mac=" + mac), "reboots");
}

// The datagrams the library has taken in since it started: handed on (their answers seen
// by their waiters) or forgotten, or lost to a full receive buffer. Not merely read: a
// datagram read but not handed on yet (a busy machine) would still reach the waiters of a
// request sent after the count was taken, and pass for its answer.
inline uint64_t LibraryDatagramsIn()
{
    return uint64_t{CV_FinishedDatagramCount.load()} + CV_LostDatagramCount.load();
}

// Waits until the simulator of LAN a owes no answer any more (far devices answer seconds
// late) and the library has taken in every datagram it sent after `statsBefore` (its
// `stats` reply) beyond the `libraryBefore` datagrams (LibraryDatagramsIn) it held then:
// once it returns true, no answer to a request sent before can still arrive. The reply
// thread (or the caller's receive pass) does the reading.
inline bool SimAAnswersAllIn(const std::string& statsBefore, uint64_t libraryBefore,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string stats = SimAOk("stats");
        const uint64_t sent = SimStat(stats, "replies") - SimStat(statsBefore, "replies");
        // A datagram the system dropped on a full buffer is counted once asked for: no later
        // one may come to tell of it.
        CV_LearnLostDatagrams();
        if (SimStat(stats, "pending") == 0 &&
            LibraryDatagramsIn() - libraryBefore >= sent)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The device the device list holds under that MAC address (in either case), or null.
inline std::shared_ptr<CNetAppliance> FindByMac(std::string mac)
{
    for (char& ch : mac)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<std::shared_ptr<CNetAppliance>> all;
    CV_SnapshotDeviceList(all, "test");
    for (const auto& device : all) {
        // The reply thread rewrites the address with every announcement, under the mutex.
        std::lock_guard lock(device->Mutex);
        if (device->GetMacAddressText() == mac)
            return device;
    }
    return nullptr;
}

// A simulated device on LAN a: its address, MAC address and the rest of devsim's add
// line.
struct SimDevice {
    const char* ip;
    const char* mac;
    const char* add;
};

// Whether every one of `devices` (pointers to records with a `mac`) is in the device list
// and ready.
template <class Devices>
bool AllReady(const Devices& devices)
{
    for (const auto* d : devices) {
        auto device = FindByMac(d->mac);
        if (!device || !device->IsReady())
            return false;
    }
    return true;
}

// The addresses of those of `devices` (pointers to records with an `ip` and a `mac`) that
// are missing from the device list or not ready, each after a space.
template <class Devices>
std::string NotReady(const Devices& devices)
{
    std::string missing;
    for (const auto* d : devices) {
        auto device = FindByMac(d->mac);
        if (!device || !device->IsReady())
            missing += std::string(" ") + d->ip + (device ? " (not ready)" : "");
    }
    return missing;
}

// The host's interface record of that name, or null.
inline CNetInterface* FindInterface(const std::string& name)
{
    for (const auto& r : CV_InterfaceList)
        if (r->name == name)
            return r.get();
    return nullptr;
}

// Runs `fn` in a child process inside the named network namespace (one of the test
// network's); its exit status.
inline int InNamespace(const std::string& ns, const std::function<int()>& fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
            ::_exit(90);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Sends `datagrams` from `from` (an address of that namespace) to `to`:`port`: a group
// with a time-to-live of 1, a broadcast address with broadcasts allowed.
inline int SendFromNamespace(const std::string& ns, uint32_t from, uint32_t to, uint16_t port,
                             const std::vector<std::vector<uint8_t>>& datagrams)
{
    return InNamespace(ns, [&] {
        corva::UdpSocket s;
        if (!s.Open() || !s.SetBroadcast(true) || !s.Bind(from, 0))
            return 91;
        if ((to >> 28) == 0xE && (!s.SetMulticastInterface(from, 0) || !s.SetMulticastTimeToLive(1)))
            return 93;
        for (const auto& d : datagrams)
            if (s.SendTo(d.data(), d.size(), to, port) != static_cast<int>(d.size()))
                return 92;
        return 0;
    });
}

// Runs the receive pass until `done` holds or `limit` is up; whether `done` held.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        CV_PollInterfaces();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        CV_WaitForTraffic(10);
    }
}

// Receives like the reply thread until `enough` holds or `limit` is up, then for
// `settle` longer to catch anything that should not have come.
inline void PumpAndSettle(const std::function<bool()>& enough, std::chrono::milliseconds limit,
                          std::chrono::milliseconds settle)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        CV_WaitForTraffic(10);
        CV_PollInterfaces();
    }
    const auto end = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < end) {
        CV_WaitForTraffic(10);
        CV_PollInterfaces();
    }
}

// After a discovery: runs the receive pass until every one of `devices` is ready (see
// AllReady), then half a second longer. The discovery went out on several paths and is
// answered more than once; the late copies arrive now, so that none passes for an answer
// to a later request. Whether every device was found.
template <class Devices>
bool PumpUntilDiscovered(const Devices& devices)
{
    if (!PumpUntil([&] { return AllReady(devices); }, std::chrono::milliseconds(10000)))
        return false;
    PumpAndSettle([] { return false; }, std::chrono::milliseconds(0), std::chrono::milliseconds(500));
    return true;
}

}  // namespace e2e
