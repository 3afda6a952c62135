// A Discover run of the main window, without widgets: what the settings hand to the
// workers, the progress text, and the run's states.
//
//   idle --Discover--> running --every started worker finished--> finished --next tick--> idle
//                                                                    (the drop happens here)
//
// The window ticks the run every 500 ms. A run ends only when every worker it started
// has finished: the list workers share their records with the next run, so a new run
// never starts while one of them still walks its list.
#pragma once

#include <cstdint>
#include <string>

#include "corvalink/workers.h"

// The four discovery settings (1 = on), as stored.
struct DiscoverySettings {
    uint32_t intMcastOnly = 0;
    uint32_t intEnableDirectBroadcasts = 0;
    uint32_t intEnableRangeExam = 0;
    uint32_t intEnableHosts = 0;
};

// What a Discover hands to the workers: the settings and the two switches.
DiscoveryOptions MakeDiscoveryOptions(const DiscoverySettings& settings, bool noMulticast, bool noBroadcast);

// A copy of one worker record's progress, taken on the UI thread.
struct WorkerProgress {
    uint32_t count = 0;
    uint32_t steps = 0;     // rounds (broadcast worker) or total (list workers)
    uint32_t interval = 0;  // milliseconds
    bool running = false;
    bool done = false;

    bool Finished() const { return !running || done; }
};
WorkerProgress ProgressOf(const BroadcastDiscoveryWorker& record);
template <typename List>
WorkerProgress ProgressOf(const ListDiscoveryWorker<List>& record)
{
    return {record.count.load(), record.total.load(), record.interval.load(), record.running.load(),
            record.done.load()};
}

// The status-bar text of a running discovery: the local progress, or the range sweep's
// when it runs and takes longer than the local run.
std::string DiscoveryProgressText(unsigned deviceCount, const WorkerProgress& broadcast, const WorkerProgress& ranges);
// The longest text DiscoveryProgressText gives: the range sweep's, at 100% with the
// largest device count.
std::string LongestDiscoveryProgressText();

class DiscoveryRunState {
public:
    enum class Tick {
        Idle,      // nothing to do
        Progress,  // show the progress text (the run may just have finished)
        Drop,      // the run has finished: drop the devices that did not answer, clear the text
    };

    bool InProgress() const { return inProgress_; }
    bool EndOfRun() const { return endOfRun_; }
    bool Idle() const { return !inProgress_ && !endOfRun_; }

    // Discover pressed (the caller has started the workers); `lostSoFar`: the library's
    // count of datagrams lost for a full receive buffer at that moment.
    void Started(uint32_t lostSoFar);
    // One 500 ms tick; `allFinished`: every worker of the run has finished.
    Tick OnTimer(bool allFinished);

    // At the drop: why the devices that did not answer must stay listed, or empty when
    // they may go. A device that was never asked, or whose answer may have been lost
    // before the program could read it, did not fail to answer. `notSent`: a worker could
    // not send its request; `lostNow`: the loss count now.
    std::string KeepUnansweredReason(bool notSent, uint32_t lostNow) const;

private:
    bool inProgress_ = false;
    bool endOfRun_ = false;
    uint32_t lostAtStart_ = 0;
};
