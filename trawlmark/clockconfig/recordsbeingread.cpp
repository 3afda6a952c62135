/*
 * Backs the change check with two static containers that last as long as the process: a set of
 * records being read, and the records each registered working copy holds. Both go by object
 * address, so a copy has to be forgotten before its address can serve another object.
 */
#include "trawlmark/clockconfig/recordsbeingread.h"

#include <map>

namespace clockconfig {

namespace {

std::map<const CTzk1000NetAppliance*, std::set<uint16_t>>& HeldByWorkingCopies()
{
    static std::map<const CTzk1000NetAppliance*, std::set<uint16_t>> held;
    return held;
}

}  // namespace

RecordsBeingRead& RecordsBeingReadNow()
{
    static RecordsBeingRead reading;
    return reading;
}

bool IsBeingRead(const CTzk1000NetAppliance& live, uint16_t replyId)
{
    return RecordsBeingReadNow().count({&live, replyId}) != 0;
}

void RegisterWorkingCopy(const CTzk1000NetAppliance& working)
{
    // Creates the entry or empties an old one: a registered copy starts out holding nothing, which
    // IsHeldBy reports as false, not as nullopt.
    HeldByWorkingCopies()[&working].clear();
}

void ForgetWorkingCopy(const CTzk1000NetAppliance& working)
{
    HeldByWorkingCopies().erase(&working);
}

void MarkHeldBy(const CTzk1000NetAppliance& working, uint16_t replyId)
{
    auto& copies = HeldByWorkingCopies();
    // A find, as operator[] would register the copy.
    if (const auto found = copies.find(&working); found != copies.end())
        found->second.insert(replyId);
}

std::optional<bool> IsHeldBy(const CTzk1000NetAppliance& working, uint16_t replyId)
{
    const auto& copies = HeldByWorkingCopies();
    const auto found = copies.find(&working);
    if (found == copies.end())
        return std::nullopt;
    return found->second.count(replyId) != 0;
}

}  // namespace clockconfig
