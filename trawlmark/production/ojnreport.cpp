#include "trawlmark/production/ojnreport.h"

#include "corvalink/builders.h"

namespace production {

void ReadOjnFields(corva::ConstByteSpan cfg0, OjnDevice& d)
{
    d.codeSignalAddress = corva::le32(cfg0, kCodeSignalAddress);
    d.codeSignalPort = corva::le16(cfg0, kCodeSignalPort);
    d.assignedGenerator = corva::le16(cfg0, kAssignedGenerator);
    d.repeater = corva::u8(cfg0, kRepeaterFlag);
    d.secondAddress = corva::le32(cfg0, kSecondAddress);
    d.secondPort = corva::le16(cfg0, kSecondPort);
}

uint16_t GeneratorId(const corva::MacAddress& mac)
{
    return static_cast<uint16_t>(mac[4] * 256 + mac[5]);
}

std::optional<OjnRow> OjnRowOf(const OjnDevice& d)
{
    bool withPort = false;
    uint32_t address = 0;
    uint16_t port = 0;
    switch (d.familyId) {
    case 2067:
        if (d.deviceId == 8)
            return std::nullopt;
        withPort = d.deviceId == 1;
        address = d.secondAddress;
        port = d.secondPort;
        break;
    case 2051:
        withPort = true;
        address = d.codeSignalAddress;
        port = d.codeSignalPort;
        break;
    case 2070:
        withPort = d.deviceId == 1 || d.deviceId == 2;
        address = d.secondAddress;
        port = d.secondPort;
        break;
    default:
        return std::nullopt;
    }
    OjnRow row;
    row.port = withPort ? StringPrintf("%u", port) : std::string();
    row.address = CV_AddressToText(withPort ? address : 0);
    row.keptPort = withPort ? port : 0;
    row.name = d.name;
    row.type = d.deviceId == 1 ? "OJN" : "";
    row.id = StringPrintf("%u", GeneratorId(d.mac));
    row.conflict = "NO";
    if (d.repeater == 0) {
        row.repeater = "NO";
    } else {
        row.repeater = "YES";
        row.repId = StringPrintf("%u", d.assignedGenerator);
    }
    row.clients = "0";
    return row;
}

bool MarkConflicts(std::vector<OjnRow>& rows)
{
    bool conflict = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].keptPort == rows[j].keptPort && rows[i].address == rows[j].address) {
                rows[i].conflict = "YES";
                rows[j].conflict = "YES";
                conflict = true;
            }
        }
    }
    return conflict;
}

const char* OjnResultLine(bool conflict)
{
    return conflict ? kOjnConflictLine : kOjnNoConflictLine;
}

std::map<uint16_t, unsigned> CountClients(const std::vector<OjnDevice>& devices)
{
    std::map<uint16_t, unsigned> counts;
    for (const OjnDevice& d : devices)
        if ((d.familyId == 2067 || d.familyId == 2048) && d.assignedGenerator != 0)
            ++counts[d.assignedGenerator];
    return counts;
}

}  // namespace production
