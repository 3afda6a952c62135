// The discovery workers: the threads that send the discovery requests of one Discover
// run while the reply thread takes the answers.
//
//   BroadcastWorker        every local subnet through all interfaces at once, one burst,
//                          then 80 waits of 100 ms (the length of a local run);
//   SubnetBroadcastWorker  the directed-broadcast address of each subnet of the subnet list;
//   HostListWorker         each host of the host list;
//   RangeSweepWorker       every address of every range of the range list.
//
// The list workers send one probe (the discovery request of both platforms, CV_Discover)
// every 20 ms, so a sweep covers at most 50 addresses a second.
//
// Every worker shares one record with the main window, which reads its counters and
// flags to show progress and to tell when the run is over. The shared fields are
// atomics; the rest of a record (the stop event, the list) belongs to the owner while no
// worker runs and to the worker while it runs.
//
// Life of a worker: a Start function prepares the record, marks it running and starts
// the thread, which the record keeps; the worker sets done (and stopped when the stop
// event ended it early) and returns. Every wait of a worker is a wait on the stop event
// (CV_ExitEvent), so setting it ends every worker within one interval. Threads are
// joined, never detached: the program's exit sets CV_ExitEvent and joins every record
// (JoinDiscoveryWorker) before the library's clean-up closes the interfaces; a record's
// destructor joins too.
//
// Addresses in the lists are in network order (iplists.h); the probes' addressee, a
// temporary device object, takes them as dotted-form numbers. No probe is ever sent to
// 0.0.0.0, which on this platform reaches this very host: such a target is logged and
// skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "corvalink/iplists.h"
#include "corvalink/platform/event.h"
#include "corvalink/senders.h"

// The program's stop event (manual reset, created not set): set once when the program
// exits, it ends the reply thread and every discovery worker.
extern corva::Event CV_ExitEvent;

constexpr uint32_t CV_BROADCAST_WORKER_ROUNDS = 80;
constexpr uint32_t CV_BROADCAST_WORKER_INTERVAL_MS = 100;
constexpr uint32_t CV_LIST_WORKER_INTERVAL_MS = 20;

// The list workers' transports: directed broadcasts as a further unicast copy, hosts and
// range addresses as plain unicast.
constexpr CV_Transport CV_SUBNET_WORKER_TRANSPORT = CV_TRANSPORT_SECOND_UNICAST;
constexpr CV_Transport CV_HOST_WORKER_TRANSPORT = CV_TRANSPORT_UNICAST;
constexpr CV_Transport CV_RANGE_WORKER_TRANSPORT = CV_TRANSPORT_UNICAST;

// The program's switches and discovery settings that decide what a Discover run sends.
struct DiscoveryOptions {
    bool noMulticast = false;             // NoMulticast (-nomulticast)
    bool noBroadcast = false;             // NoBroadcast (-nobroadcast)
    bool multicastOnly = false;           // intMcastOnly
    bool enableDirectBroadcasts = false;  // intEnableDirectBroadcasts: the subnet worker
    bool enableHosts = false;             // intEnableHosts: the host-list worker
    bool enableRangeExam = false;         // intEnableRangeExam: the range sweep
};

namespace corva::detail {
struct WorkerLauncher;
}

// What every worker record holds: progress and control.
class DiscoveryWorker {
public:
    DiscoveryWorker() = default;
    DiscoveryWorker(const DiscoveryWorker&) = delete;
    DiscoveryWorker& operator=(const DiscoveryWorker&) = delete;
    virtual ~DiscoveryWorker();

    // Written by the worker while it runs (by the owner only before a start), read by
    // the owner at any time.
    std::atomic<uint32_t> count{0};     // progress (waits or targets, by worker)
    std::atomic<uint32_t> interval{0};  // milliseconds of one wait
    std::atomic<bool> done{false};      // the worker has finished
    std::atomic<bool> stopped{false};   // ... because the stop event was set
    std::atomic<bool> running{false};   // a worker was started on this record
    // A discovery request of this run could not go out: the interface list stayed busy
    // past the sender's wait. Nothing of it reached the network, so the devices it should
    // have asked did not fail to answer.
    std::atomic<bool> notSent{false};
    // The event that ends the worker; empty until the first start (a worker then waits
    // on CV_ExitEvent). Changed by the owner only while no worker runs.
    std::optional<corva::Event> stopEvent;

    // True when no worker was started or the last one is done: the test the main window
    // applies to end a run. Never true for a worker that was asked to start and has not
    // finished, whether or not its thread has begun.
    bool IsFinished() const { return !running.load() || done.load(); }
    // True while a thread of this record has not been joined.
    bool HasThread() const { return thread_.joinable(); }
    // Waits for the record's thread, if any (without limit: set the stop event first to
    // end a worker early).
    void Join();

protected:
    // Count, done, stopped, running and notSent cleared; `intervalMs` set.
    void ResetProgress(uint32_t intervalMs);

private:
    friend struct corva::detail::WorkerLauncher;
    std::thread thread_;
};

// The broadcast worker's record.
class BroadcastDiscoveryWorker : public DiscoveryWorker {
public:
    BroadcastDiscoveryWorker();
    ~BroadcastDiscoveryWorker() override;

    std::atomic<uint32_t> rounds{CV_BROADCAST_WORKER_ROUNDS};  // number of waits
    std::atomic<bool> noMulticast{false};
    std::atomic<bool> noBroadcast{false};
    std::atomic<bool> multicastOnly{false};

    // The state a Discover gives the record before it starts the worker: count 0,
    // rounds 80, interval 100, flags clear, the option flags copied from `options`.
    void Prepare(const DiscoveryOptions& options);
};

// The record of a list worker: its progress and the list it walks. The owner sets the
// list's folder and name once; each start reloads the list from its file.
template <typename List>
class ListDiscoveryWorker : public DiscoveryWorker {
public:
    ListDiscoveryWorker() { interval = CV_LIST_WORKER_INTERVAL_MS; }
    ~ListDiscoveryWorker() override { Join(); }

    std::atomic<uint32_t> total{0};  // targets of this run
    List list;

    // Clears count, total and the flags, sets the interval to 20.
    void ResetListProgress()
    {
        ResetProgress(CV_LIST_WORKER_INTERVAL_MS);
        total = 0;
    }
};

using SubnetDiscoveryWorker = ListDiscoveryWorker<CIPSubnetList>;
using HostDiscoveryWorker = ListDiscoveryWorker<CIPHostList>;
using RangeDiscoveryWorker = ListDiscoveryWorker<CIPRangeList>;

// ---------------------------------------------------------------------------------
// The workers themselves: each runs on the calling thread until it is done or its stop
// event is set, and returns 0.

// The broadcast worker's transport: with multicast only 0x34 (ports and multicast);
// otherwise 0x30 (ports), plus 4 (multicast) unless noMulticast, plus 3 (broadcast and
// unicast) unless noBroadcast.
CV_Transport BroadcastWorkerTransport(bool multicastOnly, bool noMulticast, bool noBroadcast);

// Sets running, sends one discovery on every interface (CV_Discover without interface
// or device), then waits `rounds` times `interval` ms, counting completed waits.
int BroadcastWorker(BroadcastDiscoveryWorker& record);
// Probes the directed-broadcast address (network OR NOT mask) of each subnet of the
// list, counting each subnet before its probe.
int SubnetBroadcastWorker(SubnetDiscoveryWorker& record);
// Probes each host of the list by its stored address, counting each host before its
// probe. A host still without an address is resolved first, on the worker's thread; one
// that gives none (its name did not resolve) is counted, logged and skipped: it is never
// probed at 0.0.0.0.
int HostListWorker(HostDiscoveryWorker& record);
// Probes every address of every range of the list (CV_ForEachRangeAddress), counting
// each address after its completed wait.
int RangeSweepWorker(RangeDiscoveryWorker& record);

// Reloads the range list, clears the progress and sets total to the number of
// addresses RangeSweepWorker will probe (the total saturates at 0xFFFFFFFF).
void PrepareRangeSweep(RangeDiscoveryWorker& record);

// The addresses of one range, in ascending order, octet by octet: each octet starts at
// the first address's octet while every octet before it still equals the first
// address's, else at 0; it runs up to the last address's octet while every octet
// before it equals the last address's, else up to 254. So inside a range the value 255
// appears only where the last address has it, x.y.z.0 addresses are included, a range
// that ends at octet 255 ends after its last address (which is included), and a range
// whose first address lies above its last yields nothing. `visit` gets each address
// (network order) and returns false to stop the walk. Returns false when stopped.
bool CV_ForEachRangeAddress(const RangeEntry& range, const std::function<bool(uint32_t address)>& visit);
// The number of addresses CV_ForEachRangeAddress yields for `range`, counted without
// visiting them one by one.
uint64_t CV_CountRangeAddresses(const RangeEntry& range);
// The number of them a sweep probes (0.0.0.0 is never probed).
uint64_t CV_CountRangeTargets(const RangeEntry& range);

// ---------------------------------------------------------------------------------
// Starting and joining. Call these from the owner's thread only.
//
// A record serves one worker at a time: a start on a record whose worker has not
// finished changes nothing (logged) and answers false. Otherwise the previous thread is
// joined, the record prepared as a Discover prepares it, its stop event set to
// CV_ExitEvent, running set, and the worker started on a thread of its own; true. When
// the thread cannot be created, running is cleared again and the answer is false.

bool StartBroadcastWorker(BroadcastDiscoveryWorker& record, const DiscoveryOptions& options);
// Reloads the subnet list; total = the subnets loaded.
bool StartSubnetBroadcastWorker(SubnetDiscoveryWorker& record);
// Reloads the host list without looking names up (the worker does); total = the hosts
// loaded.
bool StartHostListWorker(HostDiscoveryWorker& record);
// PrepareRangeSweep, then the worker.
bool StartRangeSweepWorker(RangeDiscoveryWorker& record);

// Waits for the record's thread (see DiscoveryWorker::Join).
void JoinDiscoveryWorker(DiscoveryWorker& record);

// The four records of the main window.
struct DiscoveryWorkers {
    BroadcastDiscoveryWorker broadcast;
    SubnetDiscoveryWorker subnets;
    HostDiscoveryWorker hosts;
    RangeDiscoveryWorker ranges;

    // Folder and name of the three lists (the program's data folder and name).
    void SetListLocation(const std::string& folder, const std::string& name);
    // The workers of one Discover run: the broadcast worker always, each list worker
    // when its setting is on. Returns how many workers were started.
    int Start(const DiscoveryOptions& options);
    // The end-of-run test: the broadcast and range records are both finished (the
    // subnet and host workers are not waited for).
    bool RunFinished() const { return broadcast.IsFinished() && ranges.IsFinished(); }
    // Whether a worker of the run could not send a request (notSent).
    bool AnyNotSent() const { return broadcast.notSent || subnets.notSent || hosts.notSent || ranges.notSent; }
    // Joins every record's thread (set CV_ExitEvent first to end them early).
    void JoinAll();
};

// ---------------------------------------------------------------------------------
// Test seam: when set, every wait of a worker calls it instead of waiting on the stop
// event, with the record and the wait's length; it answers true for "the stop event was
// set". Set it only while no worker runs.
using CV_DiscoveryWaitHook = std::function<bool(const DiscoveryWorker& record, uint32_t intervalMs)>;
extern CV_DiscoveryWaitHook CV_DiscoveryWaitInterceptor;
