#include "trawlmark/clockconfig/recordsbeingread.h"

namespace clockconfig {

RecordsBeingRead& RecordsBeingReadNow()
{
    static RecordsBeingRead reading;
    return reading;
}

bool IsBeingRead(const CTzk1000NetAppliance& live, uint16_t replyId)
{
    return RecordsBeingReadNow().count({&live, replyId}) != 0;
}

}  // namespace clockconfig
