// The discovery workers, with every copy taken by the senders' copy hook: what each
// worker sends for a given list and options, how its probes are paced (waits counted,
// not timed), the range enumeration, and how workers start, stop and are joined.
#include <algorithm>
#include <ostream>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/packets.h"
#include "corvalink/workers.h"
#include "held_elsewhere.h"
#include "workers_support.h"

namespace {

using namespace workers_test;
using std::chrono::milliseconds;

std::vector<std::string> Repeat(const std::string& line, size_t n)
{
    return std::vector<std::string>(n, line);
}

// Takes the first list by value, so the caller's list is left as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------
// The broadcast worker.

struct BroadcastCase {
    // One row of switches with the result expected from them: the transport value and the kinds of
    // network copy that go out. Frames need no column because they are expected in every row.
    const char* name;
    bool multicastOnly, noMulticast, noBroadcast;
    CV_Transport transport;
    bool broadcast, multicast;  // which network copies go out
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const BroadcastCase& c, std::ostream* os)
{
    *os << c.name;
}

class BroadcastWorkerCopies : public WorkerTest, public ::testing::WithParamInterface<BroadcastCase> {};

// Calls the worker function directly on the test's thread. With the waits hooked, the full run of
// 80 rounds takes no real waiting time, and the timeline has a fixed order.
TEST_P(BroadcastWorkerCopies, SendsOneBurstThenWaitsEightyRounds)
{
    const BroadcastCase& c = GetParam();
    // The choice of transport is checked apart from the worker, so a failure shows whether the
    // choice or the sending is wrong.
    EXPECT_EQ(BroadcastWorkerTransport(c.multicastOnly, c.noMulticast, c.noBroadcast), c.transport);

    // Added after the fixture's interfaces, so its frame is expected last within each kind, after
    // the one of usb0.
    Port("tty0", false);  // the true serial port
    RecordWaits();
    BroadcastDiscoveryWorker record;
    DiscoveryOptions options;
    options.multicastOnly = c.multicastOnly;
    options.noMulticast = c.noMulticast;
    options.noBroadcast = c.noBroadcast;
    // Prepare puts the switches into the record; the worker function receives nothing but the
    // record.
    record.Prepare(options);
    EXPECT_EQ(BroadcastWorker(record), 0);

    // Standard requests, then newer-platform ones, each on every interface in list order.
    std::vector<std::string> expected;
    // The kind is the outer loop, so both network interfaces and both ports get the standard
    // request before any of them gets the newer one.
    for (const char* kind : {"standard", "newer"}) {
        const bool newer = kind[0] == 'n';
        for (const char* intf : {"ethA", "ethB"}) {
            const std::string prefix = std::string(intf) + " " + kind;
            if (c.broadcast)
                expected.push_back(prefix + " broadcast 255.255.255.255:" + (newer ? "6310" : "6163"));
            if (c.multicast)
                expected.push_back(prefix + (newer ? " multicast 224.0.1.239:6312" : " multicast 224.0.1.255:6172"));
        }
        // The two frames are expected whatever the switches say: even with multicast and broadcast
        // both off, four frames go out, two of each kind.
        expected.push_back(std::string("usb0 ") + kind + " frame");
        expected.push_back(std::string("tty0 ") + kind + " frame");
    }
    // The burst goes out once and is not repeated between waits. The 80 waits of 100 ms would last
    // 8 s outside the test.
    EXPECT_EQ(Timeline(), Concat(expected, Repeat("wait 100", 80)));
    EXPECT_EQ(record.count, 80u);
    // The running flag stays set after the end, so it says that a run was begun, not that one is
    // under way; done is what marks the end.
    EXPECT_TRUE(record.running);
    EXPECT_TRUE(record.done);
    EXPECT_FALSE(record.stopped);
}

// Compared with the first row, the value loses 0x04 where multicast is off (0x33) and 0x03 where
// broadcast is off (0x34); with both off 0x30 remains. When multicastOnly is set the other two
// switches have no effect, so the rows with and without them expect the same 0x34.
INSTANTIATE_TEST_SUITE_P(
    Options, BroadcastWorkerCopies,
    ::testing::Values(BroadcastCase{"Defaults", false, false, false, 0x37, true, true},
                      BroadcastCase{"NoMulticast", false, true, false, 0x33, true, false},
                      BroadcastCase{"NoBroadcast", false, false, true, 0x34, false, true},
                      BroadcastCase{"NoMulticastNoBroadcast", false, true, true, 0x30, false, false},
                      BroadcastCase{"MulticastOnlyOverridesSwitches", true, true, true, 0x34, false, true},
                      BroadcastCase{"MulticastOnly", true, false, false, 0x34, false, true}),
    [](const ::testing::TestParamInfo<BroadcastCase>& p) { return std::string(p.param.name); });

// The broadcast worker raises its count after a wait that ran to its end. Stopped at the third
// wait, it has recorded three waits but counted two.
TEST_F(WorkerTest, BroadcastWorkerStopsAtTheWaitThatSeesTheStopEvent)
{
    RecordWaits(3);
    BroadcastDiscoveryWorker record;
    record.Prepare({});
    BroadcastWorker(record);
    const auto timeline = Timeline();
    EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "wait 100"), 3);
    EXPECT_EQ(record.count, 2u);
    EXPECT_TRUE(record.done);
    EXPECT_TRUE(record.stopped);
}

// A discovery that cannot go out because the interface list stays busy past the sender's
// wait is marked in the record, so that the window can say so; nothing reached the
// network. The next start clears the mark, and a discovery that goes out never sets it.
TEST_F(WorkerTest, ADiscoveryThatCouldNotGoOutIsMarkedAndTheNextStartClearsIt)
{
    // Wait number 1 can come up only once in this test, since the numbering is not restarted
    // between the two runs. That does no harm: further waits are recorded without taking time.
    RecordWaits(1);
    BroadcastDiscoveryWorker record;
    record.Prepare({});
    // The worker runs inside the callback, so the mutex is held elsewhere for the whole of its
    // attempt to send.
    testsupport::WhileHeldElsewhere(CV_InterfaceListMutex, [&] { BroadcastWorker(record); });
    EXPECT_TRUE(record.notSent);
    EXPECT_EQ(CopyCount(), 0u) << "nothing went out";

    // Preparing alone clears the mark, before anything is sent, so the window does not show the
    // old failure during a new run.
    record.Prepare({});
    EXPECT_FALSE(record.notSent) << "a new run starts unmarked";
    BroadcastWorker(record);
    EXPECT_FALSE(record.notSent);
    EXPECT_GT(CopyCount(), 0u) << "the discovery went out";
}

// ---------------------------------------------------------------------------------
// The list workers.

TEST_F(WorkerTest, SubnetWorkerProbesEachDirectedBroadcastAddress)
{
    RecordWaits();
    SubnetDiscoveryWorker record;
    record.list.AddSubnet(Net("172.16.0.0"), Net("255.240.0.0"));
    record.list.AddSubnet(Net("203.0.113.7"), Net("255.255.255.0"));
    record.list.AddSubnet(Net("10.1.2.3"), Net("255.255.255.255"));
    record.list.AddSubnet(Net("0.0.0.0"), Net("255.255.255.255"));  // no target: never 0.0.0.0
    record.list.AddSubnet(Net("10.0.0.0"), Net("0.0.0.0"));         // /0: the limited broadcast
    // The mark limits the later search to what this run logged, so an equal line from an earlier
    // test cannot satisfy it.
    const size_t mark = testlog::Mark();
    EXPECT_EQ(SubnetBroadcastWorker(record), 0);

    // Five entries give four probes, and the skipped one leaves no wait behind either.
    EXPECT_EQ(Timeline(), ProbesOf({"172.31.255.255", "203.0.113.255", "10.1.2.3", "255.255.255.255"}));
    // Counted before each probe; the skipped entry is counted too, so count reaches total.
    EXPECT_EQ(countAtWait_, (std::vector<uint32_t>{1, 2, 3, 5}));
    EXPECT_EQ(record.count, 5u);
    EXPECT_TRUE(record.done);
    EXPECT_FALSE(record.stopped);
    EXPECT_NE(testlog::Since(mark).find("SubnetBroadcastWorker - subnet 0.0.0.0/32 has no broadcast address, not probed"),
              std::string::npos);
}

// Looks at the bytes instead of the timeline. One host on two interfaces with two kinds of request
// makes four copies, and copies_ keeps them in sending order: 0 and 1 are standard, 2 and 3 newer.
TEST_F(WorkerTest, EveryProbeIsTheDiscoveryRequestOfBothPlatforms)
{
    HostDiscoveryWorker record;
    record.list.AddHost("10.0.0.7");
    HostListWorker(record);
    // The worker has returned by now, so holding the mutex to the end of the test blocks no hook.
    std::lock_guard lock(mutex_);
    ASSERT_EQ(copies_.size(), 4u);
    for (size_t i : {0u, 1u}) {
        const auto h = CV_ReadStandardHeader(copies_[i]);
        // The header reader can come back empty, so this has to be an ASSERT: the lines below
        // dereference the result.
        ASSERT_TRUE(h);
        EXPECT_EQ(h->command, 1);
        EXPECT_EQ(h->familyId, 0xFFFFFFFFu);
        EXPECT_EQ(h->deviceId, 0xFFFFFFFFu);
        // A length equal to the header's means that the request has no payload.
        EXPECT_EQ(copies_[i].size(), CV_HEADER_LENGTH);
    }
    for (size_t i : {2u, 3u}) {
        const auto h = CV_ReadTarnholmHeader(copies_[i]);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->command, 1);
        EXPECT_EQ(copies_[i].size(), CV_HEADER_LENGTH);
    }
}

TEST_F(WorkerTest, HostWorkerSkipsHostsWithoutAnAddress)
{
    RecordWaits();
    HostDiscoveryWorker record;
    record.list.SetResolver([](const std::string& name) {
        return name == "clock.example" ? std::optional<uint32_t>(Net("192.0.2.99")) : std::nullopt;
    });
    record.list.AddHost("10.0.0.7");
    record.list.AddHost("nowhere.invalid");
    record.list.AddHost("clock.example");
    // This text parses as an address but is no usable target, so it is treated like a name that
    // cannot be resolved.
    record.list.AddHost("0.0.0.0");
    const size_t mark = testlog::Mark();
    EXPECT_EQ(HostListWorker(record), 0);

    EXPECT_EQ(Timeline(), ProbesOf({"10.0.0.7", "192.0.2.99"}));
    for (const std::string& line : Timeline())
        EXPECT_EQ(line.find("0.0.0.0:"), std::string::npos) << line;
    // Hosts are counted before they are probed, skipped ones included. The first wait sees 1, the
    // second sees 3 because host 2 was passed over, and host 4 raises the count to 4 without a
    // wait.
    EXPECT_EQ(countAtWait_, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(record.count, 4u);
    EXPECT_TRUE(record.done);
    const std::string log = testlog::Since(mark);
    EXPECT_NE(log.find("HostListWorker - host \"nowhere.invalid\" has no address, not probed"), std::string::npos);
    EXPECT_NE(log.find("HostListWorker - host \"0.0.0.0\" has no address, not probed"), std::string::npos);
}

// Looking up a name can take long, so the starting thread must not do it. The resolver is held
// back here, which makes a lookup during the start visible.
TEST_F(WorkerTest, HostNamesAreLookedUpByTheWorkerNeverByTheThreadThatStartsIt)
{
    RecordWaits();
    TempFolder folder;
    workers_.SetListLocation(folder.path(), "Trawlmark");
    {
        // This object only writes the file. The worker's own list reads it again when the worker
        // is started.
        CIPHostList file(folder.path(), "Trawlmark");
        for (const char* host : {"10.0.0.7", "slow.example", "nowhere.invalid"})
            file.AddHost(host);
        ASSERT_EQ(file.Save(), 0);
    }
    // A name server that answers only when the test lets it.
    std::atomic<bool> answer{false};
    std::mutex threadsMutex;
    std::set<std::thread::id> lookedUpOn;
    // The resolver refers to local variables of this test, so the worker has to be joined before
    // they go out of scope.
    workers_.hosts.list.SetResolver([&](const std::string& name) {
        {
            std::lock_guard lock(threadsMutex);
            lookedUpOn.insert(std::this_thread::get_id());
        }
        // The wait is bounded by the default limit of Eventually, so a test that fails before
        // releasing the answer does not leave the worker stuck for good.
        Eventually([&] { return answer.load(); });
        return name == "slow.example" ? std::optional<uint32_t>(Net("192.0.2.44")) : std::nullopt;
    });
    // Starting reloads the entries from the file but keeps the resolver that was set on the list.
    ASSERT_TRUE(StartHostListWorker(workers_.hosts));
    // Counted at once, while the name server has not answered anything yet.
    EXPECT_EQ(workers_.hosts.total, 3u);
    EXPECT_FALSE(workers_.hosts.done);
    answer = true;
    workers_.hosts.Join();

    EXPECT_EQ(Timeline(), ProbesOf({"10.0.0.7", "192.0.2.44"}));
    EXPECT_EQ(workers_.hosts.count, 3u);
    std::lock_guard lock(threadsMutex);
    // Both names were looked up on one and the same thread, and the next check shows that it is
    // not the one running the test.
    EXPECT_EQ(lookedUpOn.size(), 1u);
    EXPECT_EQ(lookedUpOn.count(std::this_thread::get_id()), 0u);
}

// Unlike the range worker, this one counts a host before its probe. The host whose wait is
// interrupted is therefore included: two probes, count 2.
TEST_F(WorkerTest, HostWorkerStopsAfterTheProbeWhoseWaitSeesTheStopEvent)
{
    RecordWaits(2);
    HostDiscoveryWorker record;
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        record.list.AddHost(host);
    HostListWorker(record);
    EXPECT_EQ(Timeline(), ProbesOf({"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(record.count, 2u);
    EXPECT_TRUE(record.done);
    EXPECT_TRUE(record.stopped);
}

// With nothing to probe there is no wait either, so the end is not delayed by an interval. The
// worker sets running itself when it is called without a start function.
TEST_F(WorkerTest, ListWorkerWithAnEmptyListIsDoneAtOnce)
{
    RecordWaits();
    RangeDiscoveryWorker record;
    RangeSweepWorker(record);
    EXPECT_TRUE(Timeline().empty());
    EXPECT_TRUE(record.running);
    EXPECT_TRUE(record.done);
    EXPECT_FALSE(record.stopped);
}

TEST_F(WorkerTest, RangeWorkerSweepsRangeByRangeCountingCompletedWaits)
{
    RecordWaits();
    RangeDiscoveryWorker record;
    record.list.AddRange(Net("192.168.1.250"), Net("192.168.2.3"));
    record.list.AddRange(Net("10.0.0.9"), Net("10.0.0.3"));  // ends below its start: nothing
    record.list.AddRange(Net("0.0.0.0"), Net("0.0.0.2"));    // 0.0.0.0 is never probed
    EXPECT_EQ(RangeSweepWorker(record), 0);

    const std::vector<std::string> targets = {"192.168.1.250", "192.168.1.251", "192.168.1.252", "192.168.1.253",
                                              "192.168.1.254", "192.168.2.0",   "192.168.2.1",   "192.168.2.2",
                                              "192.168.2.3",   "0.0.0.1",       "0.0.0.2"};
    EXPECT_EQ(Timeline(), ProbesOf(targets));
    // The expected counts are 0 to 10 for the eleven targets: the first wait is entered with
    // nothing counted yet.
    std::vector<uint32_t> before(targets.size());
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<uint32_t>(i);
    EXPECT_EQ(countAtWait_, before);  // raised after each wait, not before the probe
    // After the last wait the count equals the number of probes, so a finished sweep shows as
    // complete.
    EXPECT_EQ(record.count, targets.size());
    EXPECT_TRUE(record.done);
    EXPECT_FALSE(record.stopped);
}

TEST_F(WorkerTest, RangeWorkerDoesNotCountTheProbeTheStopEventInterrupts)
{
    RecordWaits(4);
    RangeDiscoveryWorker record;
    record.list.AddRange(Net("10.0.0.1"), Net("10.0.0.9"));
    record.list.AddRange(Net("10.0.1.1"), Net("10.0.1.9"));
    RangeSweepWorker(record);
    EXPECT_EQ(Timeline(), ProbesOf({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    EXPECT_EQ(record.count, 3u);
    EXPECT_TRUE(record.done);
    EXPECT_TRUE(record.stopped);
}

// ---------------------------------------------------------------------------------
// The range enumeration.

struct RangeCase {
    const char* name;
    const char* first;
    const char* last;
    uint64_t count;
    const char* firstAddress;  // "" when none
    const char* lastAddress;
};
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.first << " - " << c.last;
}

class RangeEnumeration : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeEnumeration, YieldsAscendingAddressesAndEnds)
{
    const RangeCase& c = GetParam();
    // Both ends are in network order, as the lists store them, and both belong to the range.
    const RangeEntry range{Net(c.first), Net(c.last)};
    std::vector<uint32_t> seen;
    constexpr size_t kCap = 200000;  // far above every case: a loop that never ends stops here
    // Returning false from the callback ends the enumeration, which is also how a sweep can be
    // broken off early.
    CV_ForEachRangeAddress(range, [&](uint32_t a) {
        seen.push_back(a);
        return seen.size() < kCap;
    });
    ASSERT_LT(seen.size(), kCap) << "the enumeration does not end";
    EXPECT_EQ(seen.size(), c.count);
    // The count is computed separately from the walk, so the two have to agree; otherwise a
    // worker's progress would not end at its total.
    EXPECT_EQ(CV_CountRangeAddresses(range), c.count);
    // An empty range has no first or last element, and calling front or back on an empty vector is
    // undefined.
    if (c.count) {
        EXPECT_EQ(NetText(seen.front()), c.firstAddress);
        EXPECT_EQ(NetText(seen.back()), c.lastAddress);
    }
    // Converted to host order first: on a little-endian machine, network-order integers do not
    // compare in address order. The strict comparison also rules out duplicates.
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT(ntohl(seen[i - 1]), ntohl(seen[i])) << NetText(seen[i]);
    for (uint32_t a : seen) {
        EXPECT_GE(ntohl(a), ntohl(range.first));
        EXPECT_LE(ntohl(a), ntohl(range.last));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeEnumeration,
    ::testing::Values(
        RangeCase{"AcrossAThirdOctet", "192.168.1.250", "192.168.2.3", 9, "192.168.1.250", "192.168.2.3"},
        RangeCase{"ZeroAddressesIncluded", "10.0.0.0", "10.0.1.10", 266, "10.0.0.0", "10.0.1.10"},
        RangeCase{"Single", "10.0.0.7", "10.0.0.7", 1, "10.0.0.7", "10.0.0.7"},
        RangeCase{"EndsAtOctet255", "10.0.0.250", "10.0.0.255", 6, "10.0.0.250", "10.0.0.255"},
        RangeCase{"ThirdAndFourthOctet255", "10.0.254.250", "10.0.255.255", 5 + 256, "10.0.254.250",
                  "10.0.255.255"},
        RangeCase{"AllOctets255", "255.255.255.250", "255.255.255.255", 6, "255.255.255.250", "255.255.255.255"},
        RangeCase{"Second255SkippedWhenNotLast", "10.255.0.0", "11.0.0.1", 2, "11.0.0.0", "11.0.0.1"},
        RangeCase{"EndBelowStartSameSubnet", "10.0.0.5", "10.0.0.3", 0, "", ""},
        RangeCase{"EndBelowStartThirdOctet", "10.0.1.0", "10.0.0.200", 0, "", ""},
        RangeCase{"EndBelowStartFirstOctet", "11.0.0.0", "10.255.255.255", 0, "", ""},
        RangeCase{"ClassBSweep", "10.1.0.0", "10.1.254.254", 65025, "10.1.0.0", "10.1.254.254"}),
    [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// Walking some four billion addresses would take far too long for a test or for the start of a
// worker, so the count has to come from arithmetic.
TEST(RangeCount, WholeAddressSpaceIsCountedWithoutVisitingAndLeavesOutZero)
{
    const RangeEntry all{Net("0.0.0.0"), Net("255.255.255.255")};
    // One term for each place where the address can first fall below the end: first octet under
    // 255, then second, then third, and finally 256 values for the last octet. The sum is
    // 4244897281. The ull suffix matters, because the products would overflow an int.
    const uint64_t n = 255ull * 255 * 255 * 255 + 255ull * 255 * 255 + 255ull * 255 + 256;
    EXPECT_EQ(CV_CountRangeAddresses(all), n);
    EXPECT_EQ(CV_CountRangeTargets(all), n - 1);
    EXPECT_EQ(CV_CountRangeTargets({Net("10.0.0.0"), Net("10.0.0.9")}), 10u);
}

// ---------------------------------------------------------------------------------
// Preparing and starting.

TEST_F(WorkerTest, PrepareRangeSweepReloadsTheListAndCountsItsTargets)
{
    TempFolder folder;
    {
        CIPRangeList file(folder.path(), "Trawlmark");
        file.AddRange(Net("10.0.0.0"), Net("10.0.1.10"));   // 266
        file.AddRange(Net("10.9.0.0"), Net("10.9.254.254")); // 65025
        file.AddRange(Net("10.0.0.9"), Net("10.0.0.1"));    // 0
        file.AddRange(Net("0.0.0.0"), Net("0.0.0.3"));      // 3: 0.0.0.0 is not probed
        ASSERT_EQ(file.Save(), 0);
    }
    RangeDiscoveryWorker record;
    record.list.SetFolder(folder.path());
    record.list.SetName("Trawlmark");
    record.list.AddRange(Net("1.1.1.1"), Net("1.1.1.1"));  // replaced by the reload
    // The fields are filled with leftovers of an imagined earlier run, so that one the preparation
    // forgets to reset shows up below.
    record.count = 7;
    record.interval = 5;
    record.done = true;
    record.stopped = true;
    record.running = true;

    PrepareRangeSweep(record);
    // The range that ends below its start stays in the list as an entry, although it adds nothing
    // to the total.
    EXPECT_EQ(record.list.Count(), 4u);
    // 266 + 65025 + 0 + 3 = 65294. The last range holds four addresses but only three targets.
    EXPECT_EQ(record.total, 266u + 65025u + 3u);
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(record.interval, CV_LIST_WORKER_INTERVAL_MS);
    EXPECT_FALSE(record.done);
    EXPECT_FALSE(record.stopped);
    EXPECT_FALSE(record.running);
    EXPECT_TRUE(record.IsFinished());  // idle: never started

    // Without a file: no targets.
    record.list.SetFolder(folder.path() + "/missing");
    PrepareRangeSweep(record);
    // A missing file empties the list instead of leaving the entries of the previous load, so an
    // old list is not swept by mistake.
    EXPECT_EQ(record.total, 0u);
    EXPECT_EQ(record.list.Count(), 0u);
}

TEST_F(WorkerTest, WorkerCountsAsRunningTheMomentItIsAskedToStart)
{
    // With the stop event set every worker ends at its first wait, often before the
    // starter looks: running must already be set when the start returns.
    CV_ExitEvent.Set();
    TempFolder folder;
    workers_.SetListLocation(folder.path(), "Trawlmark");
    {
        CIPRangeList file(folder.path(), "Trawlmark");
        file.AddRange(Net("10.0.0.1"), Net("10.0.0.2"));
        ASSERT_EQ(file.Save(), 0);
    }
    // Whether the worker or its starter gets ahead depends on scheduling, so the start is tried
    // many times. The loop also shows that a joined record can be started again.
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(StartBroadcastWorker(workers_.broadcast, {}));
        EXPECT_TRUE(workers_.broadcast.running);
        ASSERT_TRUE(StartRangeSweepWorker(workers_.ranges));
        EXPECT_TRUE(workers_.ranges.running);
        // The record must refer to the same event that ends the program. The pointer is tested
        // first, so a missing event fails the check instead of crashing it.
        EXPECT_TRUE(workers_.ranges.stopEvent && workers_.ranges.stopEvent->SameAs(CV_ExitEvent));
        // Joining before the next round matters: a start is refused while the previous worker is
        // still running.
        workers_.JoinAll();
        EXPECT_TRUE(workers_.broadcast.done && workers_.broadcast.stopped);
        EXPECT_TRUE(workers_.ranges.done && workers_.ranges.stopped);
        // Although a probe may have gone out, the range worker counts only after a completed wait,
        // and here no wait completes.
        EXPECT_EQ(workers_.ranges.count, 0u);
    }
}

TEST_F(WorkerTest, ExitEventEndsRunningWorkersPromptly)
{
    TempFolder folder;
    workers_.SetListLocation(folder.path(), "Trawlmark");
    {
        CIPRangeList ranges(folder.path(), "Trawlmark");
        ranges.AddRange(Net("10.0.0.0"), Net("10.0.254.254"));  // about 22 minutes at 50 a second
        ASSERT_EQ(ranges.Save(), 0);
        CIPHostList hosts(folder.path(), "Trawlmark");
        // At 50 probes a second, 200 entries last about 4 s, so the host and subnet workers are
        // still busy when the event is set shortly after the start.
        for (int i = 1; i <= 200; ++i)
            hosts.AddHost("10.1.0." + std::to_string(i % 250));
        ASSERT_EQ(hosts.Save(), 0);
        CIPSubnetList subnets(folder.path(), "Trawlmark");
        for (int i = 1; i <= 200; ++i)
            subnets.AddSubnet(Net(("10.2." + std::to_string(i) + ".0").c_str()), Net("255.255.255.0"));
        ASSERT_EQ(subnets.Save(), 0);
    }
    DiscoveryOptions options;
    options.enableDirectBroadcasts = options.enableHosts = options.enableRangeExam = true;
    // The result is the number of workers started: the broadcast worker, which has no enabling
    // switch here, and the three enabled ones.
    ASSERT_EQ(workers_.Start(options), 4);
    EXPECT_EQ(workers_.ranges.total, 65025u);
    EXPECT_EQ(workers_.hosts.total, 200u);
    EXPECT_EQ(workers_.subnets.total, 200u);
    EXPECT_FALSE(workers_.RunFinished());

    // Let every worker get going, then end the program.
    ASSERT_TRUE(Eventually([&] { return workers_.ranges.count >= 2 && workers_.hosts.count >= 2; }));
    CV_ExitEvent.Set();
    // Reads the flags while the threads are running; a join at this point would hide a worker that
    // is slow to stop.
    const auto allDone = [&] {
        return workers_.broadcast.done && workers_.subnets.done && workers_.hosts.done && workers_.ranges.done;
    };
    // Far below the 8 s of the broadcast worker, let alone the sweep's minutes.
    ASSERT_TRUE(Eventually(allDone, milliseconds(3000)));
    // The done flag is set by the worker itself, but the thread object still has to be joined.
    // Only after this is HasThread expected to be false.
    workers_.JoinAll();
    for (DiscoveryWorker* r : std::initializer_list<DiscoveryWorker*>{&workers_.broadcast, &workers_.subnets,
                                                                       &workers_.hosts, &workers_.ranges}) {
        // Together with done, stopped tells a run that was cut short from one that reached its
        // end.
        EXPECT_TRUE(r->stopped);
        EXPECT_FALSE(r->HasThread());
    }
    // Both counts stay below their full value, which shows that the workers were interrupted and
    // did not just happen to finish.
    EXPECT_LT(workers_.broadcast.count, 80u);
    EXPECT_LT(workers_.ranges.count, workers_.ranges.total);
    EXPECT_TRUE(workers_.RunFinished());
}

TEST_F(WorkerTest, RecordIsNotRebuiltUnderARunningWorker)
{
    TempFolder folder;
    workers_.SetListLocation(folder.path(), "Trawlmark");
    // Kept for the whole test because the same file is written a second time further down.
    CIPRangeList file(folder.path(), "Trawlmark");
    file.AddRange(Net("10.0.0.0"), Net("10.0.254.254"));
    ASSERT_EQ(file.Save(), 0);
    ASSERT_TRUE(StartRangeSweepWorker(workers_.ranges));
    ASSERT_TRUE(StartBroadcastWorker(workers_.broadcast, {}));

    // The file now holds two addresses. Had the refused start reloaded the list all the same, the
    // total would drop from 65025 to 2 under the running worker.
    file.Clear();
    file.AddRange(Net("10.0.0.1"), Net("10.0.0.2"));
    ASSERT_EQ(file.Save(), 0);
    const size_t mark = testlog::Mark();
    // A refused start returns false and must leave the record alone, since the running worker is
    // still reading its list and writing its count.
    EXPECT_FALSE(StartRangeSweepWorker(workers_.ranges));
    EXPECT_FALSE(StartBroadcastWorker(workers_.broadcast, {}));
    EXPECT_EQ(workers_.ranges.total, 65025u);
    EXPECT_EQ(workers_.ranges.list.Count(), 1u);
    EXPECT_FALSE(workers_.ranges.done);
    EXPECT_NE(testlog::Since(mark).find("RangeSweepWorker - the previous worker is still running, not restarted"),
              std::string::npos);

    // Once it has ended, the record takes the next run.
    CV_ExitEvent.Set();
    // Only the flags are awaited and nothing is joined, so the next start also has to cope with a
    // thread that has ended but was not joined.
    ASSERT_TRUE(Eventually([&] { return workers_.ranges.done && workers_.broadcast.done; }, milliseconds(3000)));
    // With the event still set, the new run would be stopped at its first wait and the count would
    // stay 0.
    CV_ExitEvent.ResetEvent();
    ASSERT_TRUE(StartRangeSweepWorker(workers_.ranges));
    EXPECT_EQ(workers_.ranges.total, 2u);
    workers_.ranges.Join();
    EXPECT_TRUE(workers_.ranges.done);
    // This run ended because its two targets were used up, so stopped stays false although the
    // previous run on the same record had set it.
    EXPECT_FALSE(workers_.ranges.stopped);
    EXPECT_EQ(workers_.ranges.count, 2u);
}

TEST_F(WorkerTest, ListWorkersWithoutAFileFinishAtOnceAndAreNotWaitedForByTheRun)
{
    TempFolder folder;
    workers_.SetListLocation(folder.path(), "Trawlmark");
    DiscoveryOptions options;
    options.enableDirectBroadcasts = options.enableHosts = true;
    // Three are started: the broadcast worker and the two enabled list workers. A missing file
    // does not keep a list worker from starting.
    ASSERT_EQ(workers_.Start(options), 3);
    workers_.subnets.Join();
    workers_.hosts.Join();
    for (const auto* r : {static_cast<const DiscoveryWorker*>(&workers_.subnets),
                          static_cast<const DiscoveryWorker*>(&workers_.hosts)}) {
        // An empty run still sets done, without which the run as a whole could not be seen as
        // finished.
        EXPECT_TRUE(r->done);
        EXPECT_FALSE(r->stopped);
        EXPECT_EQ(r->count, 0u);
    }
    EXPECT_EQ(workers_.subnets.total, 0u);
    // The range record never ran, the broadcast one still waits its rounds.
    EXPECT_TRUE(workers_.ranges.IsFinished());
    // Of the four records only the broadcast one is unfinished, and that is enough to keep the run
    // open.
    EXPECT_FALSE(workers_.RunFinished());
    // Cuts the remaining rounds of the broadcast worker short; otherwise the join would last up to
    // 8 s.
    CV_ExitEvent.Set();
    workers_.JoinAll();
    EXPECT_TRUE(workers_.RunFinished());
}

}  // namespace
