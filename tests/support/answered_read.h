// A fake device of an offscreen test answering the read a window makes just before it
// writes (the announcement request, CV_Discover; on the newer platform the log-in before
// it too, CV_Authenticate), as the reply thread stores a device's answer: each record the
// request asks for comes once (its bytes are what the test put into the device object),
// counted and signalled as a reply from the device is. A newer-platform device opens the
// log-in (its success answer) and sends its encrypted records for it, and a copy of them
// with its announcement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvalink/answercount.h"
#include "corvalink/commands.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"

namespace testadapter {

// True when `sent` is a discovery of `device` (another device's is not its own); then
// the records a discovery in that form asks of it have come (none for the other
// platform's form, which a device ignores) and `*reads` counts one more read when there
// were any.
inline bool AnswerAsARead(CNetAppliance& device, const CV_OutgoingCopy& sent, int* reads = nullptr)
{
    std::optional<corva::MacAddress> to;
    uint16_t command = CMD_DISCOVER;
    if (sent.tarnholm) {
        if (const std::optional<CV_TarnholmHeader> h = CV_ReadTarnholmHeader(sent.bytes);
            h && (h->command == CMD_DISCOVER || (h->command == CMD_AUTHENTICATE && device.IsTarnholm()))) {
            to = h->mac;
            command = h->command;
        }
    } else if (const std::optional<CV_StandardHeader> h = CV_ReadStandardHeader(sent.bytes);
               h && h->command == CMD_DISCOVER) {
        to = h->mac;
    }
    if (!to || !std::equal(to->begin(), to->end(), device.GetMacAddress()))
        return false;
    std::vector<uint16_t> asked = CV_AnswersAskedBy(device, sent.tarnholm, command).replyIds;
    if (sent.tarnholm && device.IsTarnholm()) {
        const std::vector<uint16_t> records = CV_AnswersAskedBy(device, true, CMD_AUTHENTICATE).replyIds;
        if (command == CMD_DISCOVER)
            asked.insert(asked.end(), records.begin(), records.end());
        else
            asked.insert(asked.begin(), CTarnholmNetAppliance::kKeyAuthenticated);
    }
    if (reads && !asked.empty())
        ++*reads;
    for (uint16_t id : asked) {
        SignalReplyWaiters(device.ReplyWaiters, id);
        device.ReplyEvents.Set(id);
    }
    return true;
}

}  // namespace testadapter
