// The relay schedule file import over arbitrary bytes (the first two choose the
// controller's relay count, 0-254 or 256 for 255, and events per relay, up to 5; the rest
// is the file): whatever a file holds, the import ends without a hang or a fault; an
// accepted file gives a record for every relay, each numbered as its relay, with no more
// events than the controller has room for; and what it gave exports again and imports back
// unchanged (the same records and descriptions), and a second export is byte for byte the
// first.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "trawlmark/relays/schedulefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned relayCount = data[0] == 0xFF ? relays::kMaxRelays : data[0];
    const unsigned eventsPerRelay = data[1] % (relays::kMaxEventsPerRelay + 1);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const relays::ScheduleImport in = relays::ReadScheduleFile(text, relayCount, eventsPerRelay);
    FUZZ_CHECK(in.status != relays::ImportStatus::SchemaBroken);
    if (in.status != relays::ImportStatus::Ok) {
        FUZZ_CHECK(in.records.empty());
        FUZZ_CHECK(in.status != relays::ImportStatus::Invalid || !in.log.empty());
        return 0;
    }
    FUZZ_CHECK(in.records.size() == relayCount);
    for (const auto& [relay, record] : in.records) {
        FUZZ_CHECK(relay < relayCount);
        FUZZ_CHECK(record.RelayNumber() == relay);
        FUZZ_CHECK(relays::EventCount(record, eventsPerRelay) <= eventsPerRelay);
    }
    const relays::ScheduleExport first = relays::BuildScheduleFile("fuzz", in.records, eventsPerRelay, in.descriptions);
    FUZZ_CHECK(first.ok);
    const relays::ScheduleImport again = relays::ReadScheduleFile(first.text, relayCount, eventsPerRelay);
    FUZZ_CHECK(again.status == relays::ImportStatus::Ok);
    FUZZ_CHECK(again.records == in.records);
    FUZZ_CHECK(again.descriptions == in.descriptions);
    const relays::ScheduleExport second =
        relays::BuildScheduleFile("fuzz", again.records, eventsPerRelay, again.descriptions);
    FUZZ_CHECK(second.ok && second.text == first.text);
    return 0;
}
