// What a Discover hands to the workers, the progress text and the run's states.
#include "trawlmark/devicelist/discoveryrun.h"

#include <gtest/gtest.h>

namespace {

TEST(DiscoveryOptionsTest, SettingsAndSwitchesReachTheWorkers)
{
    struct Case {
        DiscoverySettings settings;
        bool noMulticast, noBroadcast;
        DiscoveryOptions expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, false, false, {false, false, false, false, false, false}},
        {{1, 0, 0, 0}, false, false, {false, false, true, false, false, false}},
        {{0, 1, 0, 0}, false, false, {false, false, false, true, false, false}},
        {{0, 0, 1, 0}, false, false, {false, false, false, false, false, true}},
        {{0, 0, 0, 1}, false, false, {false, false, false, false, true, false}},
        {{0, 0, 0, 0}, true, false, {true, false, false, false, false, false}},
        {{0, 0, 0, 0}, false, true, {false, true, false, false, false, false}},
        // Multicast only leaves the list workers as their own settings say.
        {{1, 1, 1, 1}, true, true, {true, true, true, true, true, true}},
        {{7, 2, 0, 0}, false, false, {false, false, true, true, false, false}},  // any non-zero is on
    };
    for (const Case& c : cases) {
        const DiscoveryOptions o = MakeDiscoveryOptions(c.settings, c.noMulticast, c.noBroadcast);
        EXPECT_EQ(o.noMulticast, c.expected.noMulticast);
        EXPECT_EQ(o.noBroadcast, c.expected.noBroadcast);
        EXPECT_EQ(o.multicastOnly, c.expected.multicastOnly);
        EXPECT_EQ(o.enableDirectBroadcasts, c.expected.enableDirectBroadcasts);
        EXPECT_EQ(o.enableHosts, c.expected.enableHosts);
        EXPECT_EQ(o.enableRangeExam, c.expected.enableRangeExam);
    }
}

TEST(DiscoveryProgressTest, LocalProgress)
{
    const WorkerProgress local{40, 80, 100, true, false};
    EXPECT_EQ(DiscoveryProgressText(3, local, {}),
              "Discovering network devices on the local subnet, found 3 devices, 50% complete...");
    EXPECT_EQ(DiscoveryProgressText(0, {79, 80, 100, true, false}, {}),
              "Discovering network devices on the local subnet, found 0 devices, 98% complete...");
}

TEST(DiscoveryProgressTest, RangeProgressWhenTheSweepIsLonger)
{
    const WorkerProgress local{10, 80, 100, true, false};
    // 401 x 20 ms = 8.02 s > 8 s: the sweep's progress.
    EXPECT_EQ(DiscoveryProgressText(2, local, {100, 401, 20, true, false}),
              "Discovering devices in defined IP address ranges, found 2 devices, 24% complete...");
    // 400 x 20 ms = 8 s exactly: not longer, the local progress.
    EXPECT_EQ(DiscoveryProgressText(2, local, {100, 400, 20, true, false}),
              "Discovering network devices on the local subnet, found 2 devices, 12% complete...");
    // A sweep that did not run does not count, however long its last total was.
    EXPECT_EQ(DiscoveryProgressText(2, local, {100, 5000, 20, false, false}),
              "Discovering network devices on the local subnet, found 2 devices, 12% complete...");
}

TEST(DiscoveryProgressTest, NoDivisionByZero)
{
    EXPECT_EQ(DiscoveryProgressText(0, {5, 0, 100, true, false}, {}),
              "Discovering network devices on the local subnet, found 0 devices, 0% complete...");
}

TEST(DiscoveryRunStateTest, RunsThroughItsStates)
{
    using Tick = DiscoveryRunState::Tick;
    DiscoveryRunState run;
    EXPECT_TRUE(run.Idle());
    EXPECT_EQ(run.OnTimer(true), Tick::Idle);

    run.Started(0);
    EXPECT_TRUE(run.InProgress());
    EXPECT_EQ(run.OnTimer(false), Tick::Progress);
    EXPECT_EQ(run.OnTimer(false), Tick::Progress);
    EXPECT_TRUE(run.InProgress());
    // The tick that sees the workers finished still shows the text.
    EXPECT_EQ(run.OnTimer(true), Tick::Progress);
    EXPECT_FALSE(run.InProgress());
    EXPECT_TRUE(run.EndOfRun());
    // The next tick drops, then idles.
    EXPECT_EQ(run.OnTimer(false), Tick::Drop);
    EXPECT_TRUE(run.Idle());
    EXPECT_EQ(run.OnTimer(true), Tick::Idle);
}

// The devices that did not answer stay when the request could not go out, or when the
// library lost datagrams since Discover (the count may wrap; any change is a loss).
TEST(DiscoveryRunStateTest, KeepsTheUnansweredWhenNotSentOrAnswersWereLost)
{
    struct Case {
        uint32_t lostAtStart;
        bool notSent;
        uint32_t lostNow;
        const char* startsWith;  // empty: they may go
    } const cases[] = {
        {0, false, 0, ""},
        {7, false, 7, ""},
        {0, true, 0, "Discover could not send its request"},
        {0, true, 3, "Discover could not send its request"},
        {0, false, 1, "Discover could not hear every answer"},
        {0xFFFFFFFFu, false, 2, "Discover could not hear every answer"},
    };
    for (const Case& c : cases) {
        DiscoveryRunState run;
        run.Started(c.lostAtStart);
        const std::string reason = run.KeepUnansweredReason(c.notSent, c.lostNow);
        EXPECT_EQ(reason.rfind(c.startsWith, 0), 0u) << reason;
        EXPECT_EQ(reason.empty(), *c.startsWith == '\0') << reason;
    }
}

TEST(DiscoveryRunStateTest, WorkerRecordFinishedTest)
{
    EXPECT_TRUE((WorkerProgress{0, 0, 0, false, false}.Finished()));  // never started
    EXPECT_FALSE((WorkerProgress{0, 0, 0, true, false}.Finished()));  // running
    EXPECT_TRUE((WorkerProgress{0, 0, 0, true, true}.Finished()));    // done
}

}  // namespace
