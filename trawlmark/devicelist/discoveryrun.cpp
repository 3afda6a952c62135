/*
 * Turns stored settings and worker records into plain values, builds the status text from them and
 * steps a run through its states. Text and states never touch a live worker: the caller copies the
 * progress first and passes in whether all workers have finished. Started must come before the
 * ticks of a run, because it also stores the loss count that the decision at the drop compares
 * against.
 */
#include "trawlmark/devicelist/discoveryrun.h"

#include <limits>

#include "corvalink/debuglog.h"

DiscoveryOptions MakeDiscoveryOptions(const DiscoverySettings& settings, bool noMulticast, bool noBroadcast)
{
    DiscoveryOptions options;
    options.noMulticast = noMulticast;
    options.noBroadcast = noBroadcast;
    // Any nonzero stored value counts as on, not just 1.
    options.multicastOnly = settings.intMcastOnly != 0;
    options.enableDirectBroadcasts = settings.intEnableDirectBroadcasts != 0;
    options.enableHosts = settings.intEnableHosts != 0;
    options.enableRangeExam = settings.intEnableRangeExam != 0;
    return options;
}

WorkerProgress ProgressOf(const BroadcastDiscoveryWorker& record)
{
    return {record.count.load(), record.rounds.load(), record.interval.load(), record.running.load(),
            record.done.load()};
}

namespace {
unsigned Percent(uint32_t count, uint32_t steps)
{
    if (steps == 0)
        return 0;
    // The product is formed in 64 bits: 50,000,000 * 100 would not fit in 32. Division rounds
    // down, so 25 of 40 steps shows 62.
    return static_cast<unsigned>(uint64_t{count} * 100u / steps);
}
}  // namespace

std::string DiscoveryProgressText(unsigned deviceCount, const WorkerProgress& broadcast, const WorkerProgress& ranges)
{
    std::string text;
    const uint64_t rangeLength = uint64_t{ranges.steps} * ranges.interval;
    const uint64_t localLength = uint64_t{broadcast.steps} * broadcast.interval;
    // Lengths are steps times milliseconds: 100 ranges steps of 20 ms (2000) against 5 rounds of
    // 1000 ms (5000) keep the local text. Equal lengths keep it too.
    if (ranges.running && rangeLength > localLength)
        StringFormat(text, "Discovering devices in defined IP address ranges, found %u devices, %u%% complete...",
                     deviceCount, Percent(ranges.count, ranges.steps));
    else
        StringFormat(text, "Discovering network devices on the local subnet, found %u devices, %u%% complete...",
                     deviceCount, Percent(broadcast.count, broadcast.steps));
    return text;
}

std::string LongestDiscoveryProgressText()
{
    // One step of 2 ms outlasts one of 1 ms, which selects the range text, and count equal to
    // steps gives 100%.
    const WorkerProgress local{1, 1, 1, true, false};
    const WorkerProgress ranges{1, 1, 2, true, false};
    return DiscoveryProgressText(std::numeric_limits<unsigned>::max(), local, ranges);
}

void DiscoveryRunState::Started(uint32_t lostSoFar)
{
    inProgress_ = true;
    endOfRun_ = false;
    lostAtStart_ = lostSoFar;
}

DiscoveryRunState::Tick DiscoveryRunState::OnTimer(bool allFinished)
{
    if (inProgress_) {
        if (allFinished) {
            endOfRun_ = true;
            inProgress_ = false;
        }
        // The tick that sees the finish still reports Progress; the drop waits for the next one.
        return Tick::Progress;
    }
    if (endOfRun_) {
        // Cleared before returning, so a run yields Drop once and later ticks are Idle.
        endOfRun_ = false;
        return Tick::Drop;
    }
    return Tick::Idle;
}

std::string DiscoveryRunState::KeepUnansweredReason(bool notSent, uint32_t lostNow) const
{
    // Tested first: when both causes apply, the unsent request is the one reported.
    if (notSent)
        return "Discover could not send its request: the network interfaces stayed busy. The devices found before "
               "are kept; press Discover to try again.";
    if (lostNow != lostAtStart_)
        return "Discover could not hear every answer: the network interfaces received more than the program could "
               "read, and datagrams were lost. The devices found before that did not answer are kept; press "
               "Discover to try again.";
    return {};
}
