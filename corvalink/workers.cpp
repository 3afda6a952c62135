/*
 * Runs device discovery on background threads: one general request, beside paced single-address
 * probes to the subnets, hosts and ranges of three lists. A start function claims the record,
 * joining its finished thread, then fills in options or list and total, and launches. The worker
 * sends, counts and waits on that record until its work is done or the stop event is set. Both
 * threads share the record, so it is prepared only between claim and launch and must outlive the
 * thread. Nothing here sets the stop event; a join alone waits for the work to end.
 */
#include "corvalink/workers.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <system_error>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/netappliance.h"

// Manual reset: one set stops every worker waiting on it, and it stays set, so a worker launched
// before it is reset stops at its first wait.
corva::Event CV_ExitEvent(corva::Event::Reset::Manual, false);
CV_DiscoveryWaitHook CV_DiscoveryWaitInterceptor;

namespace {

constexpr int kLevelNotice = 2;
constexpr int kLevelDetail = 3;

// Waits one interval on the record's stop event; true when it was set.
bool WaitForStop(const DiscoveryWorker& record, uint32_t intervalMs)
{
    // A hook, when set, replaces the wait altogether: its true counts as a stop, and neither event
    // is looked at.
    if (CV_DiscoveryWaitInterceptor)
        return CV_DiscoveryWaitInterceptor(record, intervalMs);
    const corva::Event stop = record.stopEvent ? *record.stopEvent : CV_ExitEvent;
    return stop.Wait(intervalMs) == corva::WaitResult::Signalled;
}

// Stopped is written before done, so that whoever sees done also sees why.
int Finish(DiscoveryWorker& record, bool byStopEvent, const char* name)
{
    record.stopped = byStopEvent;
    record.done = true;
    Debug_Print(kLevelDetail, "%s - %s, count %u", name, byStopEvent ? "stopped" : "finished",
                static_cast<unsigned>(record.count.load()));
    return 0;
}

// The discovery request of both platforms, by `record`'s worker. A request that reaches
// nothing simply gets no answer; one that could not be sent at all for want of the
// interface list is marked in the record, for the window to tell.
void Discover(DiscoveryWorker& record, CV_Transport transport, const CNetAppliance* addressee)
{
    if (CV_Discover(nullptr, transport, addressee) == CV_SEND_NO_INTERFACE_LIST)
        record.notSent = true;
}

// One probe: the discovery request to one address (network order), carried by the
// temporary device object.
void Probe(DiscoveryWorker& record, CNetAppliance& addressee, uint32_t address, CV_Transport transport)
{
    // The device object holds its address in host order, while the lists and the range enumeration
    // deliver network order.
    addressee.IpAddress = ntohl(address);
    Discover(record, transport, &addressee);
}

std::array<int, 4> OctetsOf(uint32_t address)
{
    const uint32_t h = ntohl(address);
    return {static_cast<int>(h >> 24), static_cast<int>((h >> 16) & 0xFF), static_cast<int>((h >> 8) & 0xFF),
            static_cast<int>(h & 0xFF)};
}

uint32_t AddressOf(int a, int b, int c, int d)
{
    // The octets become unsigned before the shift, because an octet of 128 or more shifted by 24
    // does not fit a signed int.
    return htonl(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
                 static_cast<uint32_t>(d));
}

// The range enumeration as runs of the last octet: `run(a, b, c, d0, d1)` stands for
// a.b.c.d0 to a.b.c.d1. The counters are ints, so a bound of 255 ends its loop.
template <typename Run>
bool ForEachRangeRun(const RangeEntry& range, Run&& run)
{
    const std::array<int, 4> f = OctetsOf(range.first);
    const std::array<int, 4> l = OctetsOf(range.last);
    // Octets that the range's end does not bound stop at 254, so 255 turns up only where the range
    // itself names it.
    constexpr int kTop = 254;
    for (int a = f[0]; a <= l[0]; ++a) {
        const bool firstA = a == f[0];
        const bool lastA = a == l[0];
        const int b1 = lastA ? l[1] : kTop;
        for (int b = firstA ? f[1] : 0; b <= b1; ++b) {
            const bool firstB = firstA && b == f[1];
            const bool lastB = lastA && b == l[1];
            const int c1 = lastB ? l[2] : kTop;
            for (int c = firstB ? f[2] : 0; c <= c1; ++c) {
                const bool firstC = firstB && c == f[2];
                const bool lastC = lastB && c == l[2];
                const int d0 = firstC ? f[3] : 0;
                const int d1 = lastC ? l[3] : kTop;
                if (d0 <= d1 && !run(a, b, c, d0, d1))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

// ---- records ----

DiscoveryWorker::~DiscoveryWorker()
{
    Join();
}

void DiscoveryWorker::Join()
{
    // A record that never ran, or was joined before, has no joinable thread, so repeated joins do
    // no harm.
    if (thread_.joinable())
        thread_.join();
}

// Call this only while no worker runs on the record: it clears the very flags and counter that a
// worker reports through. The total is left alone and is set by the start functions.
void DiscoveryWorker::ResetProgress(uint32_t intervalMs)
{
    count = 0;
    interval = intervalMs;
    done = false;
    stopped = false;
    running = false;
    notSent = false;
}

BroadcastDiscoveryWorker::BroadcastDiscoveryWorker()
{
    interval = CV_BROADCAST_WORKER_INTERVAL_MS;
}

BroadcastDiscoveryWorker::~BroadcastDiscoveryWorker()
{
    // The join in the base destructor would come too late: the options and rounds that the worker
    // reads are members of this class and are gone by then.
    Join();
}

void BroadcastDiscoveryWorker::Prepare(const DiscoveryOptions& options)
{
    ResetProgress(CV_BROADCAST_WORKER_INTERVAL_MS);
    rounds = CV_BROADCAST_WORKER_ROUNDS;
    multicastOnly = options.multicastOnly;
    noMulticast = options.noMulticast;
    noBroadcast = options.noBroadcast;
}

// ---- range enumeration ----

bool CV_ForEachRangeAddress(const RangeEntry& range, const std::function<bool(uint32_t address)>& visit)
{
    // A false from `visit` ends its run and, passed on through the run's own result, the whole
    // enumeration.
    return ForEachRangeRun(range, [&](int a, int b, int c, int d0, int d1) {
        for (int d = d0; d <= d1; ++d)
            if (!visit(AddressOf(a, b, c, d)))
                return false;
        return true;
    });
}

uint64_t CV_CountRangeAddresses(const RangeEntry& range)
{
    uint64_t n = 0;
    ForEachRangeRun(range, [&](int, int, int, int d0, int d1) {
        n += static_cast<uint64_t>(d1 - d0 + 1);
        return true;
    });
    return n;
}

uint64_t CV_CountRangeTargets(const RangeEntry& range)
{
    uint64_t n = 0;
    ForEachRangeRun(range, [&](int a, int b, int c, int d0, int d1) {
        n += static_cast<uint64_t>(d1 - d0 + 1);
        if (a == 0 && b == 0 && c == 0 && d0 == 0)
            --n;  // 0.0.0.0 is never probed
        return true;
    });
    return n;
}

// ---- the workers ----

CV_Transport BroadcastWorkerTransport(bool multicastOnly, bool noMulticast, bool noBroadcast)
{
    constexpr CV_Transport kPorts = CV_TRANSPORT_PORT | CV_TRANSPORT_SECOND_UNICAST;  // USB and true serial
    // This option is tested first and wins: with multicastOnly and noMulticast both set, multicast
    // is still used. With noMulticast and noBroadcast alone, just the ports remain.
    if (multicastOnly)
        return kPorts | CV_TRANSPORT_MULTICAST;
    CV_Transport transport = kPorts;
    if (!noMulticast)
        transport |= CV_TRANSPORT_MULTICAST;
    if (!noBroadcast)
        transport |= CV_TRANSPORT_BROADCAST | CV_TRANSPORT_UNICAST;
    return transport;
}

int BroadcastWorker(BroadcastDiscoveryWorker& record)
{
    static const char* const kName = "BroadcastWorker";
    record.running = true;
    const CV_Transport transport =
        BroadcastWorkerTransport(record.multicastOnly, record.noMulticast, record.noBroadcast);
    Debug_Print(kLevelDetail, "%s - discovery with transport 0x%02X", kName, static_cast<unsigned>(transport));
    // The request goes out once; the rounds below send nothing more and only advance the count,
    // one per interval, until they run out or the stop event is set.
    Discover(record, transport, nullptr);

    record.count = 0;
    const uint32_t rounds = record.rounds;
    for (uint32_t i = 0; i < rounds; ++i) {
        if (WaitForStop(record, record.interval))
            return Finish(record, true, kName);
        ++record.count;
    }
    return Finish(record, false, kName);
}

int SubnetBroadcastWorker(SubnetDiscoveryWorker& record)
{
    static const char* const kName = "SubnetBroadcastWorker";
    record.running = true;
    CNetAppliance addressee;
    record.list.Rewind();
    SubnetEntry entry;
    while (record.list.Next(entry)) {
        // Counted before the checks, so that a skipped entry also moves the count towards the
        // total, which is the number of list entries.
        ++record.count;
        // A /32 entry targets the address itself, a /0 entry the limited broadcast.
        const uint32_t target = entry.network | ~entry.mask;
        if (target == 0) {
            Debug_Print(kLevelNotice, "%s - subnet %s has no broadcast address, not probed", kName,
                        entry.ToText().c_str());
            continue;
        }
        Probe(record, addressee, target, CV_SUBNET_WORKER_TRANSPORT);
        if (WaitForStop(record, record.interval))
            return Finish(record, true, kName);
    }
    return Finish(record, false, kName);
}

int HostListWorker(HostDiscoveryWorker& record)
{
    static const char* const kName = "HostListWorker";
    record.running = true;
    CNetAppliance addressee;
    record.list.Rewind();
    HostEntry entry;
    while (record.list.Next(entry)) {
        ++record.count;
        // The list was loaded without lookups: names are resolved here, on this thread,
        // so a slow name server holds up only this worker.
        if (!entry.HasAddress())
            entry = record.list.ResolvedEntry(entry.host);
        if (!entry.HasAddress()) {
            Debug_Print(kLevelNotice, "%s - host \"%.64s\" has no address, not probed", kName, entry.host.c_str());
            continue;
        }
        Probe(record, addressee, entry.address, CV_HOST_WORKER_TRANSPORT);
        if (WaitForStop(record, record.interval))
            return Finish(record, true, kName);
    }
    return Finish(record, false, kName);
}

int RangeSweepWorker(RangeDiscoveryWorker& record)
{
    static const char* const kName = "RangeSweepWorker";
    record.running = true;
    CNetAppliance addressee;
    record.list.Rewind();
    RangeEntry entry;
    bool stopped = false;
    while (!stopped && record.list.Next(entry)) {
        // The enumeration's result is not used; `stopped` carries the stop out of the lambda, ends
        // the outer loop and tells Finish the reason.
        CV_ForEachRangeAddress(entry, [&](uint32_t address) {
            if (address == 0) {
                Debug_Print(kLevelNotice, "%s - 0.0.0.0 is not probed", kName);
                return true;
            }
            Probe(record, addressee, address, CV_RANGE_WORKER_TRANSPORT);
            if (WaitForStop(record, record.interval)) {
                stopped = true;
                return false;
            }
            // Counted after the wait, unlike in the other list workers: a sweep stopped during the
            // wait after its third probe reports 2.
            ++record.count;
            return true;
        });
    }
    return Finish(record, stopped, kName);
}

void PrepareRangeSweep(RangeDiscoveryWorker& record)
{
    record.list.Load();
    record.ResetListProgress();
    uint64_t total = 0;
    for (const RangeEntry& range : record.list.Entries())
        total += CV_CountRangeTargets(range);
    // Summed in 64 bits and capped, because several large or overlapping ranges can exceed 32 bits
    // and a plain cast would wrap to a small total.
    record.total = static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
}

// ---- starting and joining ----

namespace corva::detail {

struct WorkerLauncher {
    // The record is free when its previous worker finished or never ran; its thread is
    // then joined (it has ended or is about to).
    static bool Claim(DiscoveryWorker& record, const char* name)
    {
        if (!record.IsFinished()) {
            Debug_Print(kLevelNotice, "%s - the previous worker is still running, not restarted", name);
            return false;
        }
        // Needed even though the worker has finished: assigning a new thread to a std::thread that
        // is still joinable terminates the program.
        record.Join();
        return true;
    }

    // Running is set before the thread exists, so that nobody ever takes a worker that
    // was asked to start for a finished one.
    template <typename Record>
    static bool Launch(Record& record, int (*worker)(Record&), const char* name)
    {
        record.stopEvent = CV_ExitEvent;
        record.running = true;
        try {
            // std::ref hands the thread this very record, so its progress shows to the caller. If
            // the constructor throws, thread_ stays empty and running is taken back, since no
            // worker will ever set done.
            record.thread_ = std::thread(worker, std::ref(record));
        } catch (const std::system_error& e) {
            record.running = false;
            Debug_Print(kLevelNotice, "%s - the worker thread could not be started: %s", name, e.what());
            return false;
        }
        return true;
    }
};

}  // namespace corva::detail

using corva::detail::WorkerLauncher;

bool StartBroadcastWorker(BroadcastDiscoveryWorker& record, const DiscoveryOptions& options)
{
    static const char* const kName = "BroadcastWorker";
    if (!WorkerLauncher::Claim(record, kName))
        return false;
    // Only after the claim, as a worker still running would be reading these fields.
    record.Prepare(options);
    return WorkerLauncher::Launch(record, &BroadcastWorker, kName);
}

bool StartSubnetBroadcastWorker(SubnetDiscoveryWorker& record)
{
    static const char* const kName = "SubnetBroadcastWorker";
    if (!WorkerLauncher::Claim(record, kName))
        return false;
    record.list.Load();
    record.ResetListProgress();
    record.total = static_cast<uint32_t>(record.list.Count());
    return WorkerLauncher::Launch(record, &SubnetBroadcastWorker, kName);
}

bool StartHostListWorker(HostDiscoveryWorker& record)
{
    static const char* const kName = "HostListWorker";
    if (!WorkerLauncher::Claim(record, kName))
        return false;
    // The caller is the window's thread: no name is looked up here.
    record.list.LoadUnresolved();
    record.ResetListProgress();
    record.total = static_cast<uint32_t>(record.list.Count());
    return WorkerLauncher::Launch(record, &HostListWorker, kName);
}

bool StartRangeSweepWorker(RangeDiscoveryWorker& record)
{
    static const char* const kName = "RangeSweepWorker";
    if (!WorkerLauncher::Claim(record, kName))
        return false;
    PrepareRangeSweep(record);
    return WorkerLauncher::Launch(record, &RangeSweepWorker, kName);
}

void JoinDiscoveryWorker(DiscoveryWorker& record)
{
    record.Join();
}

void DiscoveryWorkers::SetListLocation(const std::string& folder, const std::string& name)
{
    subnets.list.SetFolder(folder);
    subnets.list.SetName(name);
    hosts.list.SetFolder(folder);
    hosts.list.SetName(name);
    ranges.list.SetFolder(folder);
    ranges.list.SetName(name);
}

int DiscoveryWorkers::Start(const DiscoveryOptions& options)
{
    // Each worker starts independently: one that is switched off, still busy or fails to launch is
    // left out of the result, 0 to 4, and does not hold back the others.
    int started = StartBroadcastWorker(broadcast, options) ? 1 : 0;
    if (options.enableDirectBroadcasts && StartSubnetBroadcastWorker(subnets))
        ++started;
    if (options.enableHosts && StartHostListWorker(hosts))
        ++started;
    if (options.enableRangeExam && StartRangeSweepWorker(ranges))
        ++started;
    return started;
}

void DiscoveryWorkers::JoinAll()
{
    // Blocks until all four have ended. Set the stop event first for a quick return; otherwise
    // each worker goes through its whole list or all its rounds.
    broadcast.Join();
    subnets.Join();
    hosts.Join();
    ranges.Join();
}
