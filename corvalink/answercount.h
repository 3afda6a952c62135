// Which answers a request asks a device for, noted as the request goes out, so that a
// wait for an answer counts only the answer to its own request.
//
// A device answers its requests in the order they come. Every request sent to a device
// object, or to everybody, is noted on the listed object(s) it may reach, in its place
// among the requests sent to the device, for each reply it asks for: a discovery once for
// its whole burst (ReplyWaiterMap::NoteGroupRequest: a record's queue is made only when
// somebody waits for it, and starts with what the discoveries still owe on it), any other
// request on the queue of each reply it asks for (ReplyWaiterQueue::NoteRequest). A
// first-platform discovery asks for the announcement and for every record its burst may
// carry (BurstReplyIds), a newer-platform discovery for the announcement, a log-in for the
// records, a read for its record, and a write for an acknowledgement
// (CNetAppliance::Acknowledgements; a write answered with its record instead is noted by
// its sender, RefusalWatch::AwaitReplyOn; an event staged for a schedule, answered only
// when refused, for nothing). A request is rather noted for a reply that may not come than
// left out: a reply nobody noted would pass for the answer to a later request, while a
// reply noted and never sent is settled as soon as the device answers a request sent after
// it (CNetAppliance::SettleAnsweredBefore), and until then only makes a wait ask once more.
#pragma once

#include <cstdint>
#include <vector>

#include "corvalink/netappliance.h"

// The waiter keys of the replies `device` is asked for by `command` of its platform's
// kind (`newer`); `acknowledged` says that it is answered with an acknowledgement.
// Nothing for a discovery of the other platform's kind: the device does not answer it.
struct CV_AskedAnswers {
    std::vector<uint16_t> replyIds;
    bool acknowledged = false;
};
CV_AskedAnswers CV_AnswersAskedBy(const CNetAppliance& device, bool newer, uint16_t command);

// Notes `copies` copies of a request to `listed` itself (a listed object).
void CV_NoteRequestOn(CNetAppliance& listed, bool newer, uint16_t command, uint64_t copies);

// Notes `copies` copies of a request (`newer`: the newer platform's kind) going out: on
// the listed object of `device`'s MAC address (also when `device` is a working copy), or,
// when no listed object has it, on the listed objects at `device`'s address (a probe);
// without a device on every listed object (a request to everybody). True when it went to
// a listed object by its MAC address.
bool CV_NoteRequest(const CNetAppliance* device, bool newer, uint16_t command, uint64_t copies);

// One copy of a discovery that went to devices not listed yet: on `intf`, to everybody
// on its link (`toAll`: broadcast, multicast, a port's frame) or to `destination` alone.
struct CV_DiscoveryCopy {
    const CNetInterface* intf = nullptr;
    bool toAll = false;
    uint32_t destination = 0;
};
// Keeps the copies of a discovery (`newer`: the newer platform's kind) sent to devices
// not listed yet, for CV_NoteDiscoveriesBefore.
void CV_NoteUnlistedDiscovery(bool newer, const std::vector<CV_DiscoveryCopy>& copies);

// A device is first heard (on `intf`, from `address`) answering a discovery sent before
// its object existed or was heard: every copy of a discovery of its platform that could
// reach it, sent within the last CV_kDiscoveryAnswerWindowSeconds, may still be answered,
// and is noted on it, so that those late answers pass for no answer to a request sent to
// it from now on. At least one is noted: the one it answers now.
constexpr int CV_kDiscoveryAnswerWindowSeconds = 30;
void CV_NoteDiscoveriesBefore(CNetAppliance& heard, bool newer, const CNetInterface* intf, uint32_t address);

// The interfaces are gone (the library is closed): no answer to a discovery they sent can
// come any more, and an interface made later is another, whatever its address in memory.
void CV_ForgetUnlistedDiscoveries();
