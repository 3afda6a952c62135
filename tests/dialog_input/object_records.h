// What a device object of the configuration program holds, as named byte records, so that
// a dialog test can say which bytes an edit changed: the network identity, each record of
// the object's kind, the schedule events and the relay schedules.
#pragma once

#include <cstring>
#include <string>

#include "corvalink/ntpdevices.h"
#include "corvalink/schedevents.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/schedules/eventschedule.h"
#include "sim_bench.h"

namespace dialogtable {

template <size_t N>
Bytes Of(const std::array<uint8_t, N>& a)
{
    return Bytes(a.begin(), a.end());
}
// Read's result goes on to the array overload above. That overload has to stay declared first,
// because argument-dependent lookup on a std::array of bytes does not search this namespace.
template <size_t N>
Bytes Of(const corva::DeviceRecord<N>& a)
{
    return Of(a.Read());
}

inline void PutWord(Bytes& b, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so 0xC0A80001 is appended as C0 A8 00 01. The index is signed
    // because the loop ends when it reaches -1.
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// "NET": name (33 bytes, zero-padded), address, netmask, gateway, primary and secondary
// DNS (big-endian), DHCP flag.
inline Bytes NetworkIdentity(const CNetAppliance& d)
{
    // The record is always 54 bytes: the name at 0, five 4-byte words from offset 33, and the DHCP
    // flag at 53.
    Bytes b(33, 0);
    // The copy is capped at the 33-byte field; a name that fills it leaves no zero at the end.
    std::memcpy(b.data(), d.DeviceName.data(), std::min<size_t>(d.DeviceName.size(), 33));
    for (uint32_t v : {d.IpAddress, d.Netmask, d.Gateway, d.PrimaryDns, d.SecondaryDns})
        PutWord(b, v);
    b.push_back(d.DhcpEnabled);
    return b;
}

// Named as the device's own (EVENT_<type>_<position>), so that one map covers both.
inline void AddEvents(Records& out, uint8_t type, const EventList& list)
{
    size_t i = 0;
    for (const auto& event : list) {
        ScheduleEventRecord record;
        event->ToRecord(record);
        // The position restarts at 0 on each call and follows list order. Removing the first of
        // three events therefore moves the other two to positions 0 and 1, and the name for
        // position 2 drops out of the map.
        out[schedules::EventRecordName(type, i++)] = Bytes(record.bytes.begin(), record.bytes.end());
    }
}

// The map holds copies of the bytes, so one taken before an edit can be compared with one taken
// after it. Which names appear depends on the object's dynamic type; NET is present for every
// object.
inline Records ObjectRecords(CNetAppliance& d)
{
    corva::TimedLock lock(d.Mutex, 1000, nullptr, nullptr);
    Records out;
    out["NET"] = NetworkIdentity(d);
    // A failed pointer cast gives null and skips the block. The tests are independent, not an else
    // chain, so an object matching several classes gets the records of each.
    if (auto* c = dynamic_cast<CNtpDigClock*>(&d)) {
        out["SEQ_0"] = Of(c->Sequence0);
        out["SEQ_1"] = Of(c->Sequence1);
        out["SEQ_2"] = Of(c->Sequence2);
        out["SEQ_3"] = Of(c->Sequence3);
    }
    if (auto* s = dynamic_cast<CNtpServer*>(&d)) {
        out["SEQ_0"] = Of(s->Sequence0);
        out["SEQ_1"] = Of(s->Sequence1);
        out["SEQ_2"] = Of(s->Sequence2);
    }
    if (auto* m = dynamic_cast<CTzk1000NetAppliance*>(&d)) {
        out["CFG_0"] = Of(m->Cfg0);
        out["CFG_1"] = Of(m->Cfg1);
        out["CFG_2"] = Of(m->Cfg2);
        out["CFG_3"] = Of(m->Cfg3);
        out["12ALPHA"] = Of(m->Alpha12);
        out["TC_READ"] = Of(m->TcRead);
        out["PPO_CFG"] = Of(m->PpoCfg);
        out["TC_GEN"] = Of(m->TcGen);
        out["AUTH_KEYS"] = Of(m->AuthKeys);
        out["AUTH_SERVER"] = Of(m->AuthServer);
        out["AUTH_CLIENT"] = Of(m->AuthClient);
        // Braces make this a one-byte record holding the value; parentheses would take the value
        // as a length.
        out["PTP_OPTION"] = Bytes{m->PtpOptionByte};
        out["SNMP"] = Of(m->Snmp);
        out["MISC_CFG"] = Of(m->MiscCfg);
        out["PTP_2059"] = Of(m->Ptp2059);
        out["IGMP_CFG"] = Of(m->IgmpCfg);
        out["UBLOX"] = Of(m->Ublox);
        out["TEXT_TABLE"] = Of(m->TextTable);
        out["EVENT_HEADER"] = Of(m->EventScheduleHeader);
        out["LEGACY_RELAY"] = Of(m->LegacyRelayEntry);
        out["QV_OJN-UPH_MASTER"] = Of(m->QvOjnUphMaster);
        out["QV_UPH"] = Of(m->QvUph);
        out["REF_PRIORITY"] = Of(m->RefPriority);
        out["RELAY_CONFIG"] = Of(m->RelayConfig);
        AddEvents(out, kEventBrightness, m->BrightnessEvents);
        AddEvents(out, kEventColor, m->ColorEvents);
        AddEvents(out, kEventRelay, m->RelayEvents);
    }
    if (auto* t = dynamic_cast<CTarnholmNetAppliance*>(&d)) {
        out["TRHMNET_CFG"] = Of(t->NetCfg);
        out["TRHMNTPCLIENT_CFG"] = Of(t->NtpClientCfg);
        out["TRHMNTPSERVER_CFG"] = Of(t->NtpServerCfg);
        out["TRHMPTP_CFG"] = Of(t->PtpCfg);
        out["TRHMUSER2_CFG"] = Of(t->User2Cfg);
        out["TRHMREFPRI_CFG"] = Of(t->RefPriCfg);
        out["TRHMQGATE_CFG"] = Of(t->QgateCfg);
        out["TRHMNTPAUTH_SERVER"] = Of(t->NtpAuthServer);
        out["TRHMNTPAUTH_CLIENT"] = Of(t->NtpAuthClient);
        // These names count from 1, unlike the event positions: PtpUnicast[0] becomes
        // TRHMPTPUNI_1.
        for (size_t k = 0; k < t->PtpUnicast.size(); ++k)
            out["TRHMPTPUNI_" + std::to_string(k + 1)] = Of(t->PtpUnicast[k]);
    }
    return out;
}

}  // namespace dialogtable
