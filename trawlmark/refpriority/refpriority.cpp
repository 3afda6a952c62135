/*
 * Turns raw bytes of the priority record and of CFG_1 into an order of sources and into display
 * texts, with constant tables as its only lasting data. ReadPriorities checks the stored codes
 * against the table in PrioritySources, which also supplies the default order, and ChoosePriority
 * then rearranges that order in place. The text functions work apart from the order; those for the
 * sync input and the time source share ClientOf to name the client.
 */
#include "trawlmark/refpriority/refpriority.h"

#include <algorithm>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"

namespace reference {

namespace {

// Module codes of the HSO slot.
constexpr uint16_t kHsoEmpty = 1025;
constexpr uint16_t kHsoOven = 1026;
constexpr uint16_t kHsoRubidium = 1027;

// The clients that can synchronise to the pulse input, in the order they are looked for.
struct SyncClient {
    uint8_t bit;
    const char* client;  // in the sync input line
    const char* source;  // as time source
};
constexpr SyncClient kSyncClients[] = {
    {0x01, "NENA client", " NENA"},
    {0x02, "NMEA client", " NMEA 0183"},
    {0x08, "NTP client", " NTP"},
    {0x04, "True Time client", " True Time"},
    {0x10, "Manual time", " Manual Time"},
};

// The first matching row wins, so the table's order decides when several bits are set: flags 0x0C
// give the NTP client, because 0x08 stands before 0x04. Bit 0x80 matches no row. Null when no
// client bit is set.
const SyncClient* ClientOf(uint8_t syncFlags)
{
    for (const SyncClient& client : kSyncClients) {
        if (syncFlags & client.bit)
            return &client;
    }
    return nullptr;
}

bool IsLocked(uint8_t state)
{
    return state == 1 || state == 2;
}

}  // namespace

const std::array<PrioritySource, kPriorityCount>& PrioritySources()
{
    static const std::array<PrioritySource, kPriorityCount> sources = {{
        {REF_GPS, "GPS"},
        {REF_EXTERNAL_PPS, "External PPS"},
        {REF_TIME_CODE, "Time Code"},
        {REF_PTP, "PTP"},
        {REF_NTP, "NTP"},
        {REF_NMEA, "NMEA 0183"},
        {REF_NENA, "NENA"},
    }};
    return sources;
}

PriorityOrder DefaultPriorityOrder()
{
    PriorityOrder order{};
    for (size_t i = 0; i < kPriorityCount; ++i)
        order[i] = PrioritySources()[i].code;
    return order;
}

bool MayStandInPosition(uint8_t code)
{
    const auto& sources = PrioritySources();
    return std::any_of(sources.begin(), sources.end(), [code](const PrioritySource& s) { return s.code == code; });
}

LoadedPriorities ReadPriorities(corva::ConstByteSpan record)
{
    LoadedPriorities loaded;
    for (size_t i = 0; i < kPriorityCount; ++i) {
        const uint8_t code = corva::u8(record, i);
        if (!MayStandInPosition(code)) {
            // Codes already taken over are dropped too: 8, 14, 12 at the start gives the full
            // default order, not a mix.
            loaded.order = DefaultPriorityOrder();
            loaded.reset = true;
            return loaded;
        }
        loaded.order[i] = code;
    }
    return loaded;
}

void ChoosePriority(PriorityOrder& order, size_t position, uint8_t code)
{
    if (position >= kPriorityCount || order[position] == code)
        return;
    const auto found = std::find(order.begin(), order.end(), code);
    if (found != order.end()) {
        const size_t from = static_cast<size_t>(found - order.begin());
        if (from < position) {
            // The code moves down the list, so the entries after its old place step up first.
            // Choosing GPS at position 2 of GPS, External PPS, Time Code gives External PPS, Time
            // Code, GPS.
            for (size_t j = from; j < position; ++j)
                order[j] = order[j + 1];
        } else {
            // The code moves up the list. The loop runs backwards from the old place so that no
            // entry is overwritten before it is copied. Choosing NTP at position 1 of the default
            // order gives GPS, NTP, External PPS, Time Code, PTP, NMEA 0183, NENA.
            for (size_t j = from; j > position; --j)
                order[j] = order[j - 1];
        }
    }
    order[position] = code;
}

const std::array<const char*, kPriorityCount>& LockedSources()
{
    // Entry i names lock-state byte 9 + i. This order belongs to the record's layout, so a change
    // to the order in PrioritySources must not be carried over here.
    static const std::array<const char*, kPriorityCount> names = {"GPS", "External PPS", "Time Code", "PTP",
                                                                  "NTP", "NMEA 0183",    "NENA"};
    return names;
}

const char* LockStateText(uint8_t state)
{
    switch (state) {
    case 0:
        return "Not Locked";
    case 1:
        return "Locked";
    case 2:
        return "Locked & In Use";
    default:
        return "Undefined";
    }
}

std::string HsoStatusText(const clockconfig::Cfg1Bytes& cfg1)
{
    std::string text;
    for (size_t slot = 0; slot < clockconfig::kModuleSlotCount; ++slot) {
        // The breaks leave only the switch, so the later slots are still looked at and a later HSO
        // code replaces the text: 1026 followed by 1027 gives the Rubidium line. Other module
        // codes leave the text as it is.
        switch (clockconfig::ModuleCode(cfg1, slot)) {
        case kHsoEmpty:
            text = " HSO is not installed. \n It cannot act as a reference.";
            break;
        case kHsoOven:
            text = " Oven-Controlled HSO is installed.";
            break;
        case kHsoRubidium:
            text = " Rubidium HSO is installed.";
            break;
        default:
            break;
        }
    }
    return text;
}

std::string SyncInputText(uint8_t syncFlags, uint8_t externalPpsState, uint8_t gpsState)
{
    const SyncClient* client = ClientOf(syncFlags);
    const bool locked = IsLocked(externalPpsState);
    // The pulse rule is tested first, then the lock, then the client. Flags 0x82 with External PPS
    // locked say that the NMEA client is synchronised but does not require the pulse; flags 0x01
    // without a lock and with GPS state 2 give the NENA client and the remark about GPS PPS.
    if (syncFlags & kSyncPulseNotRequired) {
        if (!client)
            return " No client is sync'd to External PPS.";
        return std::string(" ") + client->client +
               (locked ? " is sync'd to External PPS\r\n but does not require it." : " is NOT sync'd to External PPS.");
    }
    if (locked) {
        if (!client)
            return " External PPS is present but no client uses it.";
        return std::string(" ") + client->client + " is sync'd to External PPS\r\n and requires it.";
    }
    if (!client)
        return " No client is set to sync to External PPS.";
    return std::string(" ") + client->client +
           (gpsState == 2 ? " requires External PPS\r\n but does not have it,\r\n perhaps because GPS PPS is in use."
                          : " requires External PPS\r\n but it is not supplied.");
}

std::string SourceText(uint8_t code)
{
    switch (code) {
    case REF_FAILURE:
        return " Ref Fail";
    case REF_OSCILLATOR:
        return " OSC";
    case REF_HSO:
        return " HS OSC";
    case REF_NTP:
        return " NTP";
    case REF_TIME_CODE:
        return " TCR";
    case REF_GPS:
        return " GPS";
    case REF_NMEA:
        return " NMEA 0183";
    case REF_NENA:
        return " NENA";
    case REF_UNKNOWN:
        return " Unknown";
    case REF_PTP:
        return " PTP";
    case REF_EXTERNAL_PPS:
        return " External PPS";
    default:
        return " Invalid";
    }
}

std::string TimeSourceText(uint8_t code, uint8_t syncFlags)
{
    if (code != REF_EXTERNAL_PPS)
        return SourceText(code);
    const SyncClient* client = ClientOf(syncFlags);
    return client ? client->source : " Error";
}

std::string TenMhzDetectedText(uint8_t detected)
{
    return detected ? " 10 MHz external input IS detected." : " 10 MHz external input NOT detected.\r\n It cannot be used.";
}

std::string TenMhzActualText(uint8_t actual)
{
    switch (actual) {
    case 0:
        return " Actual 10 MHz source undefined.";
    case 1:
        return " Actual 10 MHz source is INTERNAL.";
    case 2:
        return " Actual 10 MHz source is EXTERNAL.";
    default:
        return {};
    }
}

bool ShowsHoldover(const CTzk1000NetAppliance& device)
{
    return IsFirmwareAtLeast(device, 5, 22, 6);
}

std::string HoldoverText(uint8_t active)
{
    return active ? " HSO Holdover is active." : " HSO Holdover is NOT active.";
}

}  // namespace reference
