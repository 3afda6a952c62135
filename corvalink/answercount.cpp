#include "corvalink/answercount.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>

#include "corvalink/commands.h"
#include "corvalink/devicelist.h"
#include "corvalink/platform/mutex.h"

namespace {

// Requests answered with the record of their own code (a read), whose waiter key is
// that code.
constexpr uint16_t kReads[] = {CMD_GET_STATUS,      CMD_GET_SCHEDULE,         CMD_GET_GNSS_STATUS,
                               CMD_GET_PTP_STATUS,  CMD_ECHO,                 CMD_GET_EVENT_SCHEDULE,
                               CMD_GET_EVENT,       CMD_GET_IXA_FEATURES,     CMD_GET_RELAY_SCHEDULES,
                               CMD_GET_IXA_STATUS,  CMD_GET_IXA_CONFIG};
constexpr uint16_t kNewerStatusFirst = 215;
constexpr uint16_t kNewerStatusLast = 223;

// The copies of discoveries sent lately to devices not listed yet (to everybody, or a
// probe of an address nobody listed holds).
struct UnlistedDiscovery {
    std::chrono::steady_clock::time_point sent;
    bool newer;
    CV_DiscoveryCopy copy;
};
std::mutex gUnlistedLock;
std::deque<UnlistedDiscovery> gUnlisted;

void PruneUnlisted(std::chrono::steady_clock::time_point now)
{
    const auto window = std::chrono::seconds(CV_kDiscoveryAnswerWindowSeconds);
    while (!gUnlisted.empty() && now - gUnlisted.front().sent > window)
        gUnlisted.pop_front();
}

}  // namespace

void CV_NoteRequestOn(CNetAppliance& device, bool newer, uint16_t command, uint64_t copies)
{
    const CV_AskedAnswers asked = CV_AnswersAskedBy(device, newer, command);
    const uint64_t sequence = device.NextRequestSequence();
    if (command == CMD_DISCOVER) {
        // Every discovery asks the device for the same records, most of which nobody
        // waits for: noted once for them all (a listed device is discovered again and
        // again).
        device.ReplyWaiters.NoteGroupRequest(asked.replyIds, copies, sequence);
    } else {
        for (uint16_t id : asked.replyIds)
            device.ReplyWaiters[id].NoteRequest(copies, sequence);
    }
    if (asked.acknowledged)
        device.Acknowledgements.NoteRequest(copies, sequence);
}

CV_AskedAnswers CV_AnswersAskedBy(const CNetAppliance& device, bool newer, uint16_t command)
{
    CV_AskedAnswers asked;
    if (command == CMD_DISCOVER && newer != device.IsTarnholm())
        return asked;  // only the device's own platform answers a discovery
    if (command == CMD_DISCOVER && device.IsTarnholm()) {
        // A newer-platform device sends its records after a log-in.
        asked.replyIds.push_back(CV_REPLY_ANNOUNCEMENT);
        return asked;
    }
    if (command == CMD_DISCOVER || command == CMD_AUTHENTICATE) {
        // A discovery brings the announcement and the records of the burst; a log-in
        // brings the records again, without the announcement.
        for (uint16_t id : device.BurstReplyIds())
            if (command == CMD_DISCOVER || id != CV_REPLY_ANNOUNCEMENT)
                asked.replyIds.push_back(id);
        return asked;
    }
    if (std::find(std::begin(kReads), std::end(kReads), command) != std::end(kReads) ||
        (command >= kNewerStatusFirst && command <= kNewerStatusLast)) {
        asked.replyIds.push_back(command);
        return asked;
    }
    // An event staged for a schedule is answered only when it is refused: that refusal,
    // the one answer it can bring, ends every wait of the writes it belongs to by itself.
    // Noted, the answer it never gets would be taken as owed, and the acknowledgement of
    // the request that closes the schedule would pass for that one's.
    if (command == CMD_SET_EVENT_BLOCK)
        return asked;
    asked.acknowledged = true;
    return asked;
}

bool CV_NoteRequest(const CNetAppliance* device, bool newer, uint16_t command, uint64_t copies)
{
    static const char* const kCaller = "CV_NoteRequest";
    if (device) {
        corva::MacAddress mac{};
        uint32_t address = 0;
        {
            corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            if (!lock)
                return false;
            mac = device->MacAddress;
            address = device->IpAddress;
        }
        std::shared_ptr<CNetAppliance> listed;
        if (CV_FindDevice(mac.data(), listed, kCaller) == 0 && listed) {
            CV_NoteRequestOn(*listed, newer, command, copies);
            return true;
        }
        // A device known only by its address: whichever listed object answers there.
        std::vector<std::shared_ptr<CNetAppliance>> all;
        CV_SnapshotDeviceList(all, kCaller);
        for (const auto& d : all) {
            corva::TimedLock lock(d->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            if (lock && d->IpAddress == address && address != 0) {
                lock.unlock();
                CV_NoteRequestOn(*d, newer, command, copies);
            }
        }
        return false;
    }
    std::vector<std::shared_ptr<CNetAppliance>> all;
    CV_SnapshotDeviceList(all, kCaller);
    for (const auto& d : all)
        CV_NoteRequestOn(*d, newer, command, copies);
    return false;
}

void CV_NoteUnlistedDiscovery(bool newer, const std::vector<CV_DiscoveryCopy>& copies)
{
    if (copies.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(gUnlistedLock);
    PruneUnlisted(now);
    for (const CV_DiscoveryCopy& copy : copies)
        gUnlisted.push_back({now, newer, copy});
}

void CV_NoteDiscoveriesBefore(CNetAppliance& heard, bool newer, const CNetInterface* intf, uint32_t address)
{
    uint64_t copies = 0;
    {
        std::lock_guard<std::mutex> guard(gUnlistedLock);
        PruneUnlisted(std::chrono::steady_clock::now());
        for (const UnlistedDiscovery& d : gUnlisted)
            if (d.newer == newer && d.copy.intf == intf && (d.copy.toAll || d.copy.destination == address))
                ++copies;
    }
    CV_NoteRequestOn(heard, newer, CMD_DISCOVER, std::max<uint64_t>(copies, 1));
}

void CV_ForgetUnlistedDiscoveries()
{
    std::lock_guard<std::mutex> guard(gUnlistedLock);
    gUnlisted.clear();
}
