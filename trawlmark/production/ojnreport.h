// The event-clock controller report, free of widgets: which devices get a row (by family
// and device id), the texts of each row, the address-and-port conflicts between rows, the
// clients of each generator, and the result line. The rows are read from copies of the
// device fields taken under the device-list mutex; everything after that works on the
// copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "trawlmark/assignments/assignlogic.h"

namespace production {

// The CFG_0 fields the report reads (least significant byte first; an address's first
// octet is its most significant byte).
constexpr size_t kCodeSignalAddress = 414;  // family 2051: its code-signal destination
constexpr size_t kCodeSignalPort = 418;
constexpr size_t kAssignedGenerator = 420;  // the id of the generator a device follows
constexpr size_t kRepeaterFlag = 426;
constexpr size_t kSecondAddress = 427;      // families 2067 and 2070: their destination
constexpr size_t kSecondPort = 431;

inline constexpr const char kOjnConflictLine[] = "WARNING: At least one IP-Port is in use by 2 or more OJNs.";
inline constexpr const char kOjnNoConflictLine[] = "There are no overlapping IPs-Ports.";

// What the report reads of one listed device.
struct OjnDevice {
    uint32_t familyId = 0;
    uint32_t deviceId = 0;
    corva::MacAddress mac{};
    std::string name;
    uint32_t codeSignalAddress = 0;
    uint16_t codeSignalPort = 0;
    uint32_t secondAddress = 0;
    uint16_t secondPort = 0;
    uint8_t repeater = 0;
    uint16_t assignedGenerator = 0;
};
// The fields from a master-clock object's CFG_0 (the caller holds its mutex).
void ReadOjnFields(corva::ConstByteSpan cfg0, OjnDevice& device);

// A generator's ID: MAC byte 4 x 256 + MAC byte 5.
uint16_t GeneratorId(const corva::MacAddress& mac);

struct OjnRow {
    std::string port, address, name, type, id, conflict, repeater, repId, clients;
    uint16_t keptPort = 0;  // the port compared for conflicts (0 with an empty Port)
};
// The device's row, or none for a device the report does not list.
std::optional<OjnRow> OjnRowOf(const OjnDevice& device);
// Marks "YES" in both rows of every pair with equal port and equal address text; true
// when any pair conflicts. Any number of rows.
bool MarkConflicts(std::vector<OjnRow>& rows);
const char* OjnResultLine(bool conflict);
// One line of the clients list: a device that follows a listed generator.
struct OjnClient {
    std::string name, type, genId;
};
// A listed device: what its row reads, and what its assignment dialog reads to tell which
// devices follow it (with its UPH master record, as the device object holds it: whether it
// is a UPH master is the assignment dialog's own rule, which also asks its kind and firmware).
struct OjnListedDevice {
    OjnDevice device;
    assignments::DeviceFacts facts;
    std::array<uint8_t, CTzk1000NetAppliance::kQvOjnUphMasterSize> uphMasterRecord{};
};
struct OjnReport {
    std::vector<OjnRow> rows;
    std::vector<OjnClient> clients;  // generator by generator, in row order
    bool conflict = false;
};
// The rows, their conflicts and each row's clients: the devices the generator's own
// assignment dialog lists as assigned to it (displays, repeaters, UPH slaves), counted in
// its "# Clients" and listed with its ID as their "Gen ID".
OjnReport BuildOjnReport(const std::vector<OjnListedDevice>& devices);

}  // namespace production
