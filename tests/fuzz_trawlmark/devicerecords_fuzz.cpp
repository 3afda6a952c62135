// Trawlmark's readers of the device records the reply dispatcher keeps: the status record
// and its module blocks, the GNSS, PTP and relay status records, the newer platform's
// status records, the module table of CFG_1, the PTP record and data sets, the PTP block
// and unicast tables, the schedule status and event records, the relay features, the relay
// schedule records and the single relay entry of older firmware.
//
// Input: four set-up bytes, then records (fuzz_records.h), each one reply as stored: its
// first byte names the device record (below), the rest is copied into it from its start,
// cut to the record's size, the rest of the record staying as it was (the dispatcher checks
// lengths and copies into fixed records). Set-up: bytes 0-1 the family id (least
// significant byte first), byte 2 the firmware major version, byte 3 flags: bit 0 the
// older PTP pages, bit 1 an SFP port, bit 2 holdover known, bit 3 newer platform.
// Then every reader runs over the records once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "corvalink/relayrecords.h"
#include "corvalink/schedevents.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "fuzz_check.h"
#include "fuzz_records.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/ptp/ptpblock.h"
#include "trawlmark/ptp/ptpdatasets.h"
#include "trawlmark/relays/legacyrelayentry.h"
#include "trawlmark/relays/relayschedule.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/status/gnsspagetexts.h"
#include "trawlmark/status/pagetexts.h"
#include "trawlmark/status/relaypagetexts.h"
#include "trawlmark/status/statustexts.h"
#include "trawlmark/status/trhmpagetexts.h"

namespace {

using tzkstatus::Block;

// The foreign-master entry of reply 22, kept by the data-set viewer.
constexpr size_t kForeignMasterSize = 26;

struct Devices {
    explicit Devices(uint32_t family) : tzk(family), trh(family) {}
    CTzk1000NetAppliance tzk;
    CTarnholmNetAppliance trh;
    std::array<uint8_t, kForeignMasterSize> foreignMaster{};
    RelayScheduleMap relays;
    std::vector<std::unique_ptr<CQVEvent>> events;
};

// The record a stored reply goes into, by the reply's first byte.
std::span<uint8_t> RecordOf(Devices& d, uint8_t which)
{
    CTzk1000NetAppliance& t = d.tzk;
    CTarnholmNetAppliance& r = d.trh;
    switch (which % 26) {
    case 0: return t.StatusRecord;
    case 1: return t.AuthClient;
    case 2: return t.Record802C;
    case 3: return t.GnssStatus;
    case 4: return t.PtpStatus;
    case 5: return t.MiscCfg;
    case 6: return t.RelayStatus;
    case 7: return t.RelayFeatures;
    case 8: return t.Cfg1;
    case 9: return t.EventScheduleHeader;
    case 10: return t.LegacyRelayEntry;
    case 11: return r.Status215;
    case 12: return r.Status216;
    case 13: return r.Status217;
    case 14: return r.Status218;
    case 15: return r.Status219;
    case 16: return r.PtpCfg;
    case 17: return d.foreignMaster;
    default: return r.PtpUnicast[(which % 26) - 18];
    }
}

void ReadStatusPages(const CTzk1000NetAppliance& t, uint32_t family, uint8_t flags)
{
    const auto at = [&t](size_t offset, size_t size) { return Block(t.StatusRecord.data() + offset, size); };
    tzkstatus::NtpPageView(at(tzkstatus::kNtpBlock, tzkstatus::kNtpBlockSize), t.AuthClient, family);
    tzkstatus::SerialPageView(at(tzkstatus::kNmeaBlock, tzkstatus::kNmeaBlockSize), true, family);
    tzkstatus::SerialPageView(at(tzkstatus::kNenaBlock, tzkstatus::kNenaBlockSize), false, family);
    const tzkstatus::GpsView gps = tzkstatus::GpsPageView(at(tzkstatus::kGpsBlock1, tzkstatus::kGpsBlockSize), t.Record802C);
    for (const std::string& line : gps.receiverLines)
        FUZZ_CHECK(line.size() <= CTzk1000NetAppliance::kRecord802CSize);
    tzkstatus::TcrPageView(at(tzkstatus::kTcrBlock1, tzkstatus::kTcrBlockSize));
    tzkstatus::TcgPageView(at(tzkstatus::kTcgBlock1, tzkstatus::kTcgBlockSize));
    tzkstatus::TcgPageView(at(tzkstatus::kTcgBlock2, tzkstatus::kTcgBlockSize));
    tzkstatus::PpoPageView(at(tzkstatus::kPpoBlock1, tzkstatus::kPpoBlockSize));
    const tzkstatus::HsoFlags seen = tzkstatus::SeenOscillators({}, t.Cfg1);
    tzkstatus::HsoPageView(at(tzkstatus::kHsoBlock1, tzkstatus::kHsoBlockSize), seen, family, (flags & 4) != 0);
    tzkstatus::GnssStatusPageView(at(tzkstatus::kGpsBlock1, tzkstatus::kGpsBlockSize), t.GnssStatus);
    tzkstatus::GnssSatellitesPageView(t.GnssStatus);
    tzkstatus::PtpPageView(t.PtpStatus, t.MiscCfg);
    tzkstatus::StatusTimeText(tzkstatus::ReadStatusTime(t.StatusRecord.data() + tzkstatus::kGpsBlock1));

    const unsigned relayCount = t.RelayCount();
    const tzkstatus::RelayView relays = tzkstatus::RelayPageView(t.RelayStatus, relayCount);
    const size_t shown = std::min<unsigned>(relayCount, tzkstatus::kMaxStatusRelays);
    FUZZ_CHECK(relays.first.size() + relays.second.size() == shown);
}

void ReadNewerPlatformPages(const CTarnholmNetAppliance& r, uint8_t flags)
{
    const bool sfp = (flags & 2) != 0;
    tzkstatus::TrhmNetworkPageView(r.Status215, "model", sfp);
    tzkstatus::TrhmHsoPageView(r.Status216);
    tzkstatus::TrhmNtpPageView(r.Status217, sfp);
    tzkstatus::TrhmPtpPageView(r.Status218);
    tzkstatus::TrhmQgatePageView(r.Status219);
    for (size_t e = 0; e < CTarnholmNetAppliance::kStatus219EntryCount; ++e)
        tzkstatus::QgatePortSignalText(
            Block(r.Status219.data() + e * CTarnholmNetAppliance::kStatus219EntrySize,
                  CTarnholmNetAppliance::kStatus219EntrySize));
}

void ReadModuleTable(const CTzk1000NetAppliance& t)
{
    for (size_t slot = 0; slot < clockconfig::kModuleSlotCount; ++slot) {
        const uint8_t type = clockconfig::ModuleTypeAt(t.Cfg1, slot);
        FUZZ_CHECK(type == clockconfig::ModuleCode(t.Cfg1, slot) >> 8);
        if (const auto found = clockconfig::FindModule(t.Cfg1, type); found && !clockconfig::IsEmptyModule(type)) {
            FUZZ_CHECK(*found <= slot);
            FUZZ_CHECK(clockconfig::ModuleTypeAt(t.Cfg1, *found) == type);
        }
    }
}

void ReadPtpDataSets(const Devices& d, bool older)
{
    const corva::ConstByteSpan misc = d.tzk.MiscCfg;
    const corva::ConstByteSpan status = d.tzk.PtpStatus;
    reference::DefaultPageAtOpen(misc, older);
    reference::DefaultPageUpdate(misc, status);
    reference::ForeignMasterPage(d.foreignMaster, 1, older);
    reference::ParentPageUpdate(status);
    reference::ParentPageOld(misc);
    reference::CurrentPageUpdate(status);
    reference::CurrentPageOld(misc);
    reference::TimePropertiesAtOpen(misc, older);
    reference::TimePropertiesUpdate(status);
    reference::TimePropertiesOld(misc);
    reference::PortPageAtOpen(misc, older);
    reference::PortPageUpdate(misc, status);
    reference::HasPtpMarker(misc);

    // The newer platform's PTP block and unicast tables.
    const corva::ConstByteSpan block(d.trh.PtpCfg.data(), std::min(d.trh.PtpCfg.size(), reference::kPtpBlockSize));
    reference::PtpBlockProfile(block);
    const corva::MacAddress l2 = reference::ReversedL2(block, reference::ptpclock::kL2Address);
    FUZZ_CHECK(reference::ParseL2Text(reference::L2Text(l2)) == l2);
    for (const auto& table : d.trh.PtpUnicast) {
        namespace u = reference::ptpunicast;
        for (size_t server = 1; server <= u::kServerCount; ++server) {
            const size_t at = u::ServerOffset(server);
            const uint32_t kind = corva::le32(table, at + u::kKind);
            if (kind == u::kKindIpv4) {
                const uint32_t address = corva::le32(table, at + u::kAddress);
                FUZZ_CHECK(reference::ParseIpv4Text(reference::Ipv4Text(address)) == address);
            } else if (kind == u::kKindLayer2) {
                corva::MacAddress octets{};
                std::memcpy(octets.data(), table.data() + at + u::kAddress, octets.size());
                FUZZ_CHECK(reference::ParseL2Text(reference::L2Text(octets)) == octets);
            }
        }
    }
}

void ReadSchedules(Devices& d)
{
    CTzk1000NetAppliance& t = d.tzk;
    const schedules::ScheduleStatus status = schedules::ReadScheduleStatus(t.EventScheduleHeader);
    for (uint8_t type = 0; type < 5; ++type)
        FUZZ_CHECK(status.CountOf(type) == (type >= 1 && type <= 3 ? status.counts[type] : 0));
    for (const auto& event : d.events) {
        const std::vector<std::string> texts = schedules::EventRowTexts(*event);
        FUZZ_CHECK(texts.size() == schedules::EventColumns(event->Type).size());
        // What the list shows is what goes back: the record made of the event reads back
        // as the same event.
        ScheduleEventRecord record;
        event->ToRecord(record);
        const std::unique_ptr<CQVEvent> again = ParseScheduleEventRecord(record.bytes);
        FUZZ_CHECK(again && again->IsEqual(*event));
    }

    const unsigned relayCount = t.RelayCount();
    const unsigned eventsPerRelay = t.EventsPerRelay();
    relays::FeatureLimitText(relayCount, eventsPerRelay);
    relays::HasMinusZeroCountEvent(d.relays, eventsPerRelay);
    for (const auto& [number, record] : d.relays) {
        relays::EventCount(record, eventsPerRelay);
        for (size_t slot = 0; slot < relays::SlotsOf(record.EventType(), eventsPerRelay); ++slot) {
            relays::CountTimeText(relays::ReadCountEvent(record, slot));
            relays::UtcTimeText(relays::ReadUtcEvent(record, slot));
        }
    }
    // The editor's rows, for a controller of at most 64 relays (the feature set says).
    RelayScheduleMap records = d.relays;
    relays::RelayDescriptionMap descriptions;
    const unsigned shownRelays = std::min(relayCount, 64u);
    relays::RecordsToRows(records, shownRelays, eventsPerRelay, descriptions);

    const relays::LegacyEntry& legacy = t.LegacyRelayEntry;
    const relays::LegacyEntryForm form = relays::FormOf(legacy);
    FUZZ_CHECK(form.name.size() <= relays::kLegacyNameLength);
    relays::HasStoredEntry(legacy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t family = data[0] | (uint32_t{data[1]} << 8);
    const uint8_t flags = data[3];
    auto d = std::make_unique<Devices>(family);
    d->tzk.FirmwareVersion = {data[2], 0, 0};
    d->tzk.NewerPlatformFlag = (flags & 8) != 0;

    fuzz::Records records(data, size, 4, 4096);
    std::unique_ptr<uint8_t[]> record;
    size_t length = 0;
    while (records.Next(record, length)) {
        if (length == 0)
            continue;
        const uint8_t which = record[0];
        const uint8_t* payload = record.get() + 1;
        const size_t n = length - 1;
        if (which >= 0xF0) {
            // A relay's schedule record, kept by its relay number, or a schedule event reply.
            if (which & 1) {
                if (std::unique_ptr<CQVEvent> event = ParseScheduleEventRecord({payload, n}))
                    d->events.push_back(std::move(event));
            } else {
                IXARelayRecord relay;
                std::memcpy(relay.bytes.data(), payload, std::min(n, relay.bytes.size()));
                d->relays[relay.RelayNumber()] = relay;
            }
            continue;
        }
        const std::span<uint8_t> into = RecordOf(*d, which);
        std::memcpy(into.data(), payload, std::min(n, into.size()));
    }

    ReadStatusPages(d->tzk, family, flags);
    ReadNewerPlatformPages(d->trh, flags);
    ReadModuleTable(d->tzk);
    ReadPtpDataSets(*d, (flags & 1) != 0);
    ReadSchedules(*d);
    return 0;
}
