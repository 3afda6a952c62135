/*
 * Builds a report from a list of devices: one row per reportable device, one entry per client
 * assigned to it, and a flag for rows that clash. BuildOjnReport turns each device into a row
 * through OjnRowOf, skips those that give none, and adds the clients that FillDy5Lists assigns.
 * MarkConflicts runs last because it compares finished rows with each other. ReadOjnFields fills
 * the device fields that OjnRowOf reads, so it has to come first.
 */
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
    // Joins the last two bytes, high byte first: a MAC ending 01:02 gives 1 * 256 + 2 = 258.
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
    // Without a port the row keeps an empty port text, the text of address 0 and a keptPort of 0,
    // whatever the device reported.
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
        // Starting at i + 1 visits each pair once; both rows of a matching pair are marked, so
        // three equal rows all end as YES.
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

namespace {

const char* FollowerType(assignments::FollowerKind kind)
{
    switch (kind) {
    case assignments::FollowerKind::Display: return "Display";
    case assignments::FollowerKind::Repeater: return "Repeater";
    case assignments::FollowerKind::UphSlave: return "UPH Slave";
    }
    return "";
}

}  // namespace

OjnReport BuildOjnReport(const std::vector<OjnListedDevice>& devices)
{
    // Gathered in a pass of its own, so that every lookup below sees all listed devices, including
    // those that get no row.
    std::vector<assignments::DeviceFacts> facts;
    for (const OjnListedDevice& d : devices)
        facts.push_back(d.facts);
    OjnReport report;
    for (const OjnListedDevice& d : devices) {
        std::optional<OjnRow> row = OjnRowOf(d.device);
        if (!row)
            continue;
        const bool uphMaster = assignments::IsUphMaster(d.facts, d.uphMasterRecord);
        const assignments::Dy5Lists lists = assignments::FillDy5Lists(d.facts, uphMaster, facts);
        row->clients = StringPrintf("%zu", lists.assigned.size());
        // Reads row->id, so it must run before the row is moved into the report.
        for (const assignments::Dy5Item& client : lists.assigned)
            report.clients.push_back(OjnClient{client.text, FollowerType(client.kind), row->id});
        report.rows.push_back(std::move(*row));
    }
    report.conflict = MarkConflicts(report.rows);
    return report;
}

}  // namespace production
