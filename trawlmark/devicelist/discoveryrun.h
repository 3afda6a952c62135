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

    // Discover pressed (the caller has started the workers).
    void Started();
    // One 500 ms tick; `allFinished`: every worker of the run has finished.
    Tick OnTimer(bool allFinished);

private:
    bool inProgress_ = false;
    bool endOfRun_ = false;
};
