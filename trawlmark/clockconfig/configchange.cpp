#include "trawlmark/clockconfig/configchange.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "corvalink/builders.h"
#include "corvalink/location.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/recordsbeingread.h"

namespace clockconfig {

namespace {

using Tzk = CTzk1000NetAppliance;
using Trh = CTarnholmNetAppliance;

// Bytes first..last (inclusive) of two records differ.
template <class Record>
bool BytesDiffer(const Record& a, const Record& b, size_t first, size_t last)
{
    if (last >= a.size() || first > last)
        return true;  // a table mistake: never hide it as "equal"
    return std::memcmp(a.data() + first, b.data() + first, last - first + 1) != 0;
}

template <class Record>
bool AllDiffer(const Record& a, const Record& b)
{
    return a != b;
}

const Trh& Newer(const Tzk& d)
{
    return static_cast<const Trh&>(d);
}

// The network settings held in the device object itself.
bool NetworkDiffers(const Tzk& w, const Tzk& l)
{
    return w.MacAddress != l.MacAddress || std::strcmp(w.DeviceName.c_str(), l.DeviceName.c_str()) != 0 ||
           w.IpAddress != l.IpAddress || w.Netmask != l.Netmask || w.Gateway != l.Gateway ||
           w.PrimaryDns != l.PrimaryDns || w.SecondaryDns != l.SecondaryDns || w.DhcpEnabled != l.DhcpEnabled;
}

// A section's bytes in a device object.
template <auto Member>
std::span<const uint8_t> Of(const Tzk& d)
{
    return d.*Member;
}

template <auto Member>
std::span<const uint8_t> NewerOf(const Tzk& d)
{
    return Newer(d).*Member;
}

template <size_t Index>
std::span<const uint8_t> UnicastOf(const Tzk& d)
{
    return Newer(d).PtpUnicast[Index];
}

template <size_t Index>
bool UnicastDiffers(const Tzk& w, const Tzk& l)
{
    return AllDiffer(Newer(w).PtpUnicast[Index], Newer(l).PtpUnicast[Index]);
}

template <size_t Index>
constexpr ChangeRow UnicastRow()
{
    return {CHANGE_TRHMPTPUNI_1 << Index, "TRHMPTPUNI", static_cast<uint16_t>(Trh::kKeyPtpUnicastFirst + Index),
            &UnicastDiffers<Index>, ChangeGate::NewerPlatform, &UnicastOf<Index>};
}

// `acted`: the person acted on a field of the row's record (the act recorder's word, which
// a window's own flag may not have caught up with: the 2059 values typed before the
// profiles window's first read of them).
bool GateOpen(ChangeGate gate, const Tzk& working, bool acted)
{
    switch (gate) {
    case ChangeGate::Always:
        return true;
    case ChangeGate::Profile2059:
        return IsFirmwareAtLeast(working, 5, 22, 4) && (working.Profile2059Edited != 0 || acted);
    case ChangeGate::NewerPlatform:
        return working.IsTarnholm();
    }
    return false;
}

}  // namespace

const std::vector<ChangeRow>& ChangeRows()
{
    using G = ChangeGate;
    static const std::vector<ChangeRow> rows = {
        {CHANGE_CFG_0, "CFG_0", Tzk::kKeySection0, [](const Tzk& w, const Tzk& l) { return !w.IsCfg0Equal(l); },
         G::Always, &Of<&Tzk::Cfg0>},
        {CHANGE_CFG_1, "CFG_1", Tzk::kKeySection0 + 1,
         [](const Tzk& w, const Tzk& l) { return !w.IsCfg1Equal(l); }, G::Always, &Of<&Tzk::Cfg1>},
        {CHANGE_CFG_2, "CFG_2", Tzk::kKeySection0 + 2,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.Cfg2, l.Cfg2); }, G::Always, &Of<&Tzk::Cfg2>},
        {CHANGE_CFG_3, "CFG_3", Tzk::kKeySection0 + 3,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.Cfg3, l.Cfg3); }, G::Always, &Of<&Tzk::Cfg3>},
        {CHANGE_TC_READ, "TC_READ", Tzk::kKeyTcRead, [](const Tzk& w, const Tzk& l) { return !w.IsTcReadEqual(l); },
         G::Always, &Of<&Tzk::TcRead>},
        {CHANGE_TC_GEN, "TC_GEN", Tzk::kKeyTcGen, [](const Tzk& w, const Tzk& l) { return !w.IsTcGenEqual(l); },
         G::Always, &Of<&Tzk::TcGen>},
        {CHANGE_NET_CFG, "NET_CFG", CV_REPLY_ANNOUNCEMENT, &NetworkDiffers, G::Always, nullptr},
        {CHANGE_PPO_CFG, "PPO", Tzk::kKeyPpoCfg,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.PpoCfg, l.PpoCfg, 2, 15); }, G::Always, &Of<&Tzk::PpoCfg>},
        {CHANGE_AUTH_KEYS, "AUTH_KEYS", Tzk::kKeyAuthKeys,
         [](const Tzk& w, const Tzk& l) { return !w.IsAuthKeysEqual(l); }, G::Always, &Of<&Tzk::AuthKeys>},
        {CHANGE_AUTH_SERVER, "AUTH_SERVER", Tzk::kKeyAuthServer,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.AuthServer, l.AuthServer); }, G::Always, &Of<&Tzk::AuthServer>},
        {CHANGE_AUTH_CLIENT, "AUTH_CLIENT", Tzk::kKeyAuthClient,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.AuthClient, l.AuthClient); }, G::Always, &Of<&Tzk::AuthClient>},
        {CHANGE_12ALPHA, "12ALPHA", Tzk::kKeyAlpha12,
         [](const Tzk& w, const Tzk& l) { return !w.Is12alphaEqual(l); }, G::Always, &Of<&Tzk::Alpha12>},
        {CHANGE_SNMP, "SNMP", Tzk::kKeySnmp, [](const Tzk& w, const Tzk& l) { return !w.IsSnmpEqual(l); },
         G::Always, &Of<&Tzk::Snmp>},
        {CHANGE_MISC_CFG, "PTP", Tzk::kKeyMiscCfg, [](const Tzk& w, const Tzk& l) { return !w.IsMiscCfgEqual(l); },
         G::Always, &Of<&Tzk::MiscCfg>},
        {CHANGE_UBLOX, "UBLOX", Tzk::kKeyUblox,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.Ublox, l.Ublox, 12, 17); }, G::Always, &Of<&Tzk::Ublox>},
        {CHANGE_QV_OJN_UPH_MASTER, "QV_OJN-UPH Master", Tzk::kKeyQvOjnUphMaster,
         [](const Tzk& w, const Tzk& l) { return !w.IsQvOjnUphMasterEqual(l); }, G::Always, &Of<&Tzk::QvOjnUphMaster>},
        {CHANGE_REF_PRIORITY, "REF_PRIORITY", Tzk::kKeyRefPriority,
         [](const Tzk& w, const Tzk& l) { return !w.IsRefPriorityEqual(l); }, G::Always, &Of<&Tzk::RefPriority>},
        {CHANGE_PTP_2059, "PTP_2059", Tzk::kKeyPtp2059,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.Ptp2059, l.Ptp2059, 0, 8); }, G::Profile2059, &Of<&Tzk::Ptp2059>},
        {CHANGE_IGMP_CFG, "IGMP_CFG", Tzk::kKeyIgmpCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.IgmpCfg, l.IgmpCfg); }, G::Always, &Of<&Tzk::IgmpCfg>},
        {CHANGE_TRHMQGATE_CFG, "TRHMQGATE_CFG", Trh::kKeyQgateCfg,
         [](const Tzk& w, const Tzk& l) { return !Newer(w).IsQgateEqual(Newer(l)); }, G::NewerPlatform, &NewerOf<&Trh::QgateCfg>},
        {CHANGE_TRHMNET_CFG, "TRHMNET_CFG", Trh::kKeyNetCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NetCfg, Newer(l).NetCfg); }, G::NewerPlatform, &NewerOf<&Trh::NetCfg>},
        {CHANGE_TRHMNTPCLIENT_CFG, "TRHMNTPCLIENT_CFG", Trh::kKeyNtpClientCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpClientCfg, Newer(l).NtpClientCfg); },
         G::NewerPlatform, &NewerOf<&Trh::NtpClientCfg>},
        {CHANGE_TRHMNTPSERVER_CFG, "TRHMNTPSERVER_CFG", Trh::kKeyNtpServerCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpServerCfg, Newer(l).NtpServerCfg); },
         G::NewerPlatform, &NewerOf<&Trh::NtpServerCfg>},
        {CHANGE_TRHMNTPAUTH_CLIENT, "TRHMNTPAUTH_CLIENT", Trh::kKeyNtpAuthClient,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpAuthClient, Newer(l).NtpAuthClient); },
         G::NewerPlatform, &NewerOf<&Trh::NtpAuthClient>},
        {CHANGE_TRHMNTPAUTH_SERVER, "TRHMNTPAUTH_SERVER", Trh::kKeyNtpAuthServer,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpAuthServer, Newer(l).NtpAuthServer); },
         G::NewerPlatform, &NewerOf<&Trh::NtpAuthServer>},
        {CHANGE_TRHMPTP_CFG, "TRHMPTP_CFG", Trh::kKeyPtpCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).PtpCfg, Newer(l).PtpCfg); }, G::NewerPlatform, &NewerOf<&Trh::PtpCfg>},
        {CHANGE_TRHMUSER2_CFG, "TRHMUSER2_CFG", Trh::kKeyUser2Cfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).User2Cfg, Newer(l).User2Cfg); },
         G::NewerPlatform, &NewerOf<&Trh::User2Cfg>},
        {CHANGE_TRHMREFPRI_CFG, "TRHMREFPRI_CFG", Trh::kKeyRefPriCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).RefPriCfg, Newer(l).RefPriCfg); },
         G::NewerPlatform, &NewerOf<&Trh::RefPriCfg>},
        UnicastRow<0>(), UnicastRow<1>(), UnicastRow<2>(), UnicastRow<3>(),
        UnicastRow<4>(), UnicastRow<5>(), UnicastRow<6>(), UnicastRow<7>(),
    };
    return rows;
}

const ChangeRow* ChangeRowOf(ConfigChangeMask bit)
{
    for (const ChangeRow& row : ChangeRows())
        if (row.bit == bit)
            return &row;
    return nullptr;
}

namespace {

constexpr const char* kCheckCaller = "fnIsConfigurationChanged";

// Takes the live object's mutex as the change check does; false (logged) when it cannot.
bool LockLive(std::unique_lock<corva::RecursiveTimedMutex>& lock, const MutexWait& wait, const char* caller)
{
    constexpr const char* kFailure = "%s - error obtaining device object mutex";
    const bool locked = wait ? wait(std::chrono::milliseconds(kLiveMutexWaitMs), [&lock] { return lock.try_lock(); })
                             : lock.try_lock_for(std::chrono::milliseconds(kLiveMutexWaitMs));
    if (!locked)
        corva::LogLockFailure(kFailure, caller);
    return locked;
}

bool IsNewer(const Tzk& d)
{
    return dynamic_cast<const Trh*>(&d) != nullptr;
}

// Whether the row applies to these objects: the newer platform's blocks only between
// newer-platform objects.
bool RowFits(const ChangeRow& row, std::initializer_list<const Tzk*> objects)
{
    if (row.gate != ChangeGate::NewerPlatform)
        return true;
    for (const Tzk* d : objects)
        if (!IsNewer(*d))
            return false;
    return true;
}

// A record of `d` for writing: one kept only once it comes (corva::DeviceRecord) is made
// here if it holds nothing yet, since read through its row it would be the shared zeros.
template <auto Member>
std::span<uint8_t> WritableOf(Tzk& d)
{
    return (d.*Member).Write();
}

template <auto... Members>
std::span<uint8_t> WritableRecord(const ChangeRow& row, Tzk& d)
{
    std::span<uint8_t> found;
    (void)((row.bytes == &Of<Members> && (found = WritableOf<Members>(d), true)) || ...);
    return found;
}

std::span<uint8_t> Writable(const ChangeRow& row, Tzk& d)
{
    const std::span<uint8_t> record =
        WritableRecord<&Tzk::Cfg0, &Tzk::Cfg1, &Tzk::Cfg2, &Tzk::Cfg3, &Tzk::TcRead, &Tzk::TcGen, &Tzk::PpoCfg,
                       &Tzk::AuthKeys, &Tzk::AuthServer, &Tzk::AuthClient, &Tzk::Alpha12, &Tzk::Snmp, &Tzk::MiscCfg,
                       &Tzk::Ublox, &Tzk::QvOjnUphMaster, &Tzk::RefPriority, &Tzk::Ptp2059, &Tzk::IgmpCfg>(row, d);
    if (!record.empty())
        return record;
    const std::span<const uint8_t> bytes = row.bytes(d);
    return {const_cast<uint8_t*>(bytes.data()), bytes.size()};  // an array member of `d`, which is not const
}

void CopyNetwork(Tzk& to, const Tzk& from)
{
    to.DeviceName = from.DeviceName;
    to.IpAddress = from.IpAddress;
    to.Netmask = from.Netmask;
    to.Gateway = from.Gateway;
    to.PrimaryDns = from.PrimaryDns;
    to.SecondaryDns = from.SecondaryDns;
    to.DhcpEnabled = from.DhcpEnabled;
}

void CopyRow(const ChangeRow& row, Tzk& to, const Tzk& from)
{
    if (!row.bytes) {
        CopyNetwork(to, from);
        return;
    }
    const std::span<const uint8_t> source = row.bytes(from);
    std::copy(source.begin(), source.end(), Writable(row, to).begin());
}

// Every byte of the row, not only those the comparison looks at.
bool RowEqual(const ChangeRow& row, const Tzk& a, const Tzk& b)
{
    if (!row.bytes)
        return !NetworkDiffers(a, b);
    const std::span<const uint8_t> x = row.bytes(a), y = row.bytes(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// The network fields in the layout the windows declare (record "NET").
std::array<uint8_t, kNetRecordSize> NetImage(const Tzk& d)
{
    std::array<uint8_t, kNetRecordSize> out{};
    std::memcpy(out.data(), d.DeviceName.data(), std::min(d.DeviceName.size(), kNetNameSize));
    const uint32_t addresses[] = {d.IpAddress, d.Netmask, d.Gateway, d.PrimaryDns, d.SecondaryDns};
    for (size_t f = 0; f < std::size(addresses); ++f)
        for (size_t b = 0; b < 4; ++b)
            out[kNetAddressesAt + 4 * f + b] = static_cast<uint8_t>(addresses[f] >> (24 - 8 * b));
    out[kNetDhcpAt] = d.DhcpEnabled;
    return out;
}

// One network field: where it lies in the image, and its copy from one object to another.
struct NetField {
    size_t at, size;
    void (*copy)(Tzk& to, const Tzk& from);
};

const std::vector<NetField>& NetFields()
{
    static const std::vector<NetField> fields = {
        {0, kNetNameSize, [](Tzk& t, const Tzk& f) { t.DeviceName = f.DeviceName; }},
        {kNetAddressesAt, 4, [](Tzk& t, const Tzk& f) { t.IpAddress = f.IpAddress; }},
        {kNetAddressesAt + 4, 4, [](Tzk& t, const Tzk& f) { t.Netmask = f.Netmask; }},
        {kNetAddressesAt + 8, 4, [](Tzk& t, const Tzk& f) { t.Gateway = f.Gateway; }},
        {kNetAddressesAt + 12, 4, [](Tzk& t, const Tzk& f) { t.PrimaryDns = f.PrimaryDns; }},
        {kNetAddressesAt + 16, 4, [](Tzk& t, const Tzk& f) { t.SecondaryDns = f.SecondaryDns; }},
        {kNetDhcpAt, 1, [](Tzk& t, const Tzk& f) { t.DhcpEnabled = f.DhcpEnabled; }},
    };
    return fields;
}

bool Overlaps(const uikit::RecordBytes& field, size_t at, size_t size)
{
    return field.IsWhole() || (field.at < at + size && at < field.at + field.size);
}

// Which bytes of the record of `row` are the person's: those of every field acted on, and
// those of every declared field in which `working` differs from `held` (a choice the act
// recorder does not follow); `asked` the same fields. Beside them, a byte no declared field
// holds in which `working` differs from `held` stays the person's (an edit of the working
// copy outside every window), but is never asked about: it is no field anybody acted on.
std::vector<bool> PersonsBytes(const ChangeRow& row, const Tzk& working, const Tzk& held,
                               const std::vector<uikit::ActedField>& acts, std::vector<bool>* asked = nullptr)
{
    const std::string name = RecordOf(row);
    std::span<const uint8_t> w, h;
    std::array<uint8_t, kNetRecordSize> netW{}, netH{};
    if (row.bytes) {
        w = row.bytes(working), h = row.bytes(held);
    } else {
        netW = NetImage(working), netH = NetImage(held);
        w = netW, h = netH;
    }
    return uikit::PersonsBytes(name, w, h, acts, asked);
}

// The person's fields of the network settings: acted on, or differing from `held`.
bool NetFieldMine(const NetField& f, const Tzk& w, const Tzk& h, const std::vector<uikit::ActedField>& acts)
{
    const bool differs = f.at == 0 ? std::strcmp(w.DeviceName.c_str(), h.DeviceName.c_str()) != 0
                                   : std::memcmp(NetImage(w).data() + f.at, NetImage(h).data() + f.at, f.size) != 0;
    bool declared = false;
    for (const uikit::ActedField& a : acts) {
        if (a.bytes.record != "NET" || !Overlaps(a.bytes, f.at, f.size))
            continue;
        if (a.acted || differs)
            return true;
        declared = true;
    }
    // Edited outside every window: the field stays the person's, as a record's byte does.
    return !declared && differs;
}

void RebaseNetwork(Tzk& w, Tzk& h, const Tzk& l, const std::vector<uikit::ActedField>& acts)
{
    for (const NetField& f : NetFields()) {
        if (!NetFieldMine(f, w, h, acts))
            f.copy(w, l);
        f.copy(h, l);
    }
}

// The device holds what the window does, as the row's comparison sees them: its record is
// the one held from now on, but for the bytes in which the working copy still differs from
// it (bytes the comparison does not look at: a text's bytes after its end, a field that
// counts only in another mode), where the held copy keeps what it held. A change the device
// made there is then no difference of the working copy's (it was counted as the person's
// and written back with the window's older bytes), and one the window made there is still
// told from the device's.
void HoldDevicesRecord(const ChangeRow& row, Tzk& held, const Tzk& working, const Tzk& live)
{
    if (!row.bytes) {
        CopyRow(row, held, live);
        return;
    }
    const std::span<uint8_t> h = Writable(row, held);
    const std::span<const uint8_t> w = row.bytes(working), l = row.bytes(live);
    for (size_t i = 0; i < h.size() && i < l.size(); ++i)
        if (i >= w.size() || w[i] == l[i])
            h[i] = l[i];
}

// Whether the person acted on a field of the row's record (the act recorder's fields): a
// value set, not a button clicked (a launcher whose window was left without a change, a
// preset, which counts by what it wrote).
bool ActedOn(const ChangeRow& row, const std::vector<uikit::ActedField>& acts)
{
    if (acts.empty())
        return false;
    const std::string name = RecordOf(row);
    return std::any_of(acts.begin(), acts.end(), [&name](const uikit::ActedField& a) {
        return a.acted && !a.button && a.bytes.record == name;
    });
}

// The change check, against `held` where it holds the row, else against `live`; a row
// whose record the person acted on (`acts`) counts whatever its bytes hold.
ConfigChangeMask Changed(Tzk& working, Tzk& live, HeldRecords* held, const MutexWait& wait,
                         const std::vector<uikit::ActedField>& acts)
{
    // The reply thread writes the live sections under this mutex; without it nothing of
    // them may be read, so this round reports no change and the next one tries again.
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    if (!LockLive(lock, wait, kCheckCaller))
        return 0;
    Tzk* copy = held ? held->copy.get() : nullptr;
    ConfigChangeMask mask = 0;
    for (const ChangeRow& row : ChangeRows()) {
        const bool acted = ActedOn(row, acts);
        if (!GateOpen(row.gate, working, acted) || !RowFits(row, {&working, &live}))
            continue;
        // A record being read is copied into the working copy as it arrives: until then
        // its empty copy there is nobody's change.
        if (IsBeingRead(live, row.waiterId))
            continue;
        const bool received = live.ReplyEvents[row.waiterId].IsSet();
        const Tzk* against = &live;
        if (copy && RowFits(row, {copy})) {
            if ((held->rows & row.bit) == 0 && received) {
                // Sent for the first time since the window opened: the working copy's
                // record, unchanged since then, held nothing of the device's.
                if (RowEqual(row, working, *copy)) {
                    CopyRow(row, working, live);
                    MarkHeldBy(working, row.waiterId);
                }
                CopyRow(row, *copy, live);
                held->rows |= row.bit;
            }
            if (held->rows & row.bit) {
                // The device holds what the window does (a window that wrote its record
                // itself, a person elsewhere who made the same change): nothing of it is
                // to write, and the device's record is the one held from now on.
                if (received && !row.differs(working, live))
                    HoldDevicesRecord(row, *copy, working, live);
                against = copy;
            }
        }
        // An act is the person's change also where it set the value held at opening, or
        // one the device held in between (the row's comparison then finds nothing): the
        // device may hold another value by now.
        if (received && (acted || row.differs(working, *against)))
            mask |= row.bit;
    }
    return mask;
}

}  // namespace

ConfigChangeMask IsConfigurationChanged(const CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                                        const MutexWait& wait)
{
    // Without a held copy nothing is written into the working copy.
    return Changed(const_cast<Tzk&>(working), live, nullptr, wait, {});
}

ConfigChangeMask IsConfigurationChanged(CTzk1000NetAppliance& working, CTzk1000NetAppliance& live, HeldRecords& held,
                                        const MutexWait& wait, const std::vector<uikit::ActedField>& acts)
{
    return Changed(working, live, &held, wait, acts);
}

HeldRecords TakeHeld(CTzk1000NetAppliance& live, const MutexWait& wait, CTzk1000NetAppliance* working)
{
    HeldRecords held;
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    if (!LockLive(lock, wait, "TakeHeld"))
        return held;
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(live.FamilyId, 0, &live, live.IsTarnholm() ? 1 : 0);
    auto* clock = dynamic_cast<Tzk*>(copy.get());
    if (!clock)
        return held;
    copy.release();
    held.copy.reset(clock);
    if (working)
        RegisterWorkingCopy(*working);
    for (const ChangeRow& row : ChangeRows()) {
        if (!RowFits(row, {&live, clock}) || IsBeingRead(live, row.waiterId) || !live.ReplyEvents[row.waiterId].IsSet())
            continue;
        held.rows |= row.bit;
        if (working && RowFits(row, {working})) {
            CopyRow(row, *working, live);
            MarkHeldBy(*working, row.waiterId);
        }
    }
    return held;
}

std::string RecordOf(const ChangeRow& row)
{
    if (!row.bytes)
        return "NET";
    const std::string section = row.section;
    if (section == "PPO")
        return "PPO_CFG";
    if (section == "PTP")
        return "MISC_CFG";
    if (section == "QV_OJN-UPH Master")
        return "QV_OJN-UPH_MASTER";
    if (section == "TRHMPTPUNI")
        return section + "_" + std::to_string(row.waiterId - Trh::kKeyPtpUnicastFirst + 1);
    return section;
}

void RebaseChanges(ConfigChangeMask rows, CTzk1000NetAppliance& working, HeldRecords& held,
                   const CTzk1000NetAppliance& live, const std::vector<uikit::ActedField>& acts)
{
    if (!held.copy)
        return;
    Tzk& h = *held.copy;
    for (const ChangeRow& row : ChangeRows()) {
        if ((rows & row.bit & held.rows) == 0 || !RowFits(row, {&working, &h, &live}))
            continue;
        if (!row.bytes) {
            RebaseNetwork(working, h, live, acts);
            continue;
        }
        const std::span<uint8_t> w = Writable(row, working), b = Writable(row, h);
        const std::span<const uint8_t> l = row.bytes(live);
        const std::vector<bool> mine = PersonsBytes(row, working, h, acts);
        for (size_t i = 0; i < mine.size() && i < l.size() && i < w.size(); ++i) {
            if (!mine[i])
                w[i] = l[i];
            b[i] = l[i];
        }
    }
}


std::vector<BothChanged> BothSidesChanged(ConfigChangeMask rows, const CTzk1000NetAppliance& working,
                                          const HeldRecords& held, const CTzk1000NetAppliance& live,
                                          const std::vector<uikit::ActedField>& acts)
{
    std::vector<BothChanged> out;
    if (!held.copy)
        return out;
    const Tzk& h = *held.copy;
    for (const ChangeRow& row : ChangeRows()) {
        if ((rows & row.bit & held.rows) == 0 || !RowFits(row, {&working, &h, &live}))
            continue;
        const std::string name = RecordOf(row);
        std::array<uint8_t, kNetRecordSize> netW{}, netH{}, netL{};
        std::span<const uint8_t> w, b, l;
        if (row.bytes) {
            w = row.bytes(working), b = row.bytes(h), l = row.bytes(live);
        } else {
            netW = NetImage(working), netH = NetImage(h), netL = NetImage(live);
            w = netW, b = netH, l = netL;
        }
        std::vector<bool> mine;
        PersonsBytes(row, working, h, acts, &mine);
        if (!row.bytes) {
            // The network fields are the person's whole or not at all.
            for (const NetField& f : NetFields())
                std::fill(mine.begin() + static_cast<std::ptrdiff_t>(f.at),
                          mine.begin() + static_cast<std::ptrdiff_t>(f.at + f.size),
                          NetFieldMine(f, working, h, acts));
        }
        std::vector<uikit::ActedField> cuts = acts;
        if (!row.bytes)
            for (const NetField& f : NetFields())
                cuts.push_back({{name, f.at, f.size}, {}});
        for (uikit::BothChangedField& f : uikit::ChangedOnBothSides(name, w, b, l, mine, cuts))
            out.push_back({std::move(f), row.bit});
    }
    return out;
}

void TakeDevicesValue(const BothChanged& field, CTzk1000NetAppliance& working, const CTzk1000NetAppliance& live)
{
    const ChangeRow* row = ChangeRowOf(field.row);
    if (!row)
        return;
    if (!row->bytes) {
        for (const NetField& f : NetFields())
            if (f.at < field.field.at + field.field.size && field.field.at < f.at + f.size)
                f.copy(working, live);
        return;
    }
    const std::span<uint8_t> w = Writable(*row, working);
    const std::span<const uint8_t> l = row->bytes(live);
    for (size_t i = field.field.at; i < field.field.at + field.field.size && i < w.size() && i < l.size(); ++i)
        w[i] = l[i];
}

void CopySections(ConfigChangeMask rows, CTzk1000NetAppliance& to, const CTzk1000NetAppliance& from)
{
    for (const ChangeRow& row : ChangeRows())
        if ((rows & row.bit) != 0 && RowFits(row, {&to, &from}))
            CopyRow(row, to, from);
}

}  // namespace clockconfig
