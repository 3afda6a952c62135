#include "trawlmark/clockconfig/configchange.h"

#include <cstring>
#include <mutex>

#include "corvalink/builders.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/recordsbeingread.h"

namespace clockconfig {

namespace {

using Tzk = CTzk1000NetAppliance;
using Trh = CTarnholmNetAppliance;

// Bytes first..last (inclusive) of two records differ.
template <size_t N>
bool BytesDiffer(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b, size_t first, size_t last)
{
    static_assert(N > 0);
    if (last >= N || first > last)
        return true;  // a table mistake: never hide it as "equal"
    return std::memcmp(a.data() + first, b.data() + first, last - first + 1) != 0;
}

template <size_t N>
bool AllDiffer(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b)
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

template <size_t Index>
bool UnicastDiffers(const Tzk& w, const Tzk& l)
{
    return AllDiffer(Newer(w).PtpUnicast[Index], Newer(l).PtpUnicast[Index]);
}

template <size_t Index>
constexpr ChangeRow UnicastRow()
{
    return {CHANGE_TRHMPTPUNI_1 << Index, "TRHMPTPUNI", static_cast<uint16_t>(Trh::kKeyPtpUnicastFirst + Index),
            &UnicastDiffers<Index>, ChangeGate::NewerPlatform};
}

bool GateOpen(ChangeGate gate, const Tzk& working)
{
    switch (gate) {
    case ChangeGate::Always:
        return true;
    case ChangeGate::Profile2059:
        return IsFirmwareAtLeast(working, 5, 22, 4) && working.Profile2059Edited != 0;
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
         G::Always},
        {CHANGE_CFG_1, "CFG_1", Tzk::kKeySection0 + 1,
         [](const Tzk& w, const Tzk& l) { return !w.IsCfg1Equal(l); }, G::Always},
        {CHANGE_CFG_2, "CFG_2", Tzk::kKeySection0 + 2,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.Cfg2, l.Cfg2); }, G::Always},
        {CHANGE_CFG_3, "CFG_3", Tzk::kKeySection0 + 3,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.Cfg3, l.Cfg3); }, G::Always},
        {CHANGE_TC_READ, "TC_READ", Tzk::kKeyTcRead, [](const Tzk& w, const Tzk& l) { return !w.IsTcReadEqual(l); },
         G::Always},
        {CHANGE_TC_GEN, "TC_GEN", Tzk::kKeyTcGen, [](const Tzk& w, const Tzk& l) { return !w.IsTcGenEqual(l); },
         G::Always},
        {CHANGE_NET_CFG, "NET_CFG", CV_REPLY_ANNOUNCEMENT, &NetworkDiffers, G::Always},
        {CHANGE_PPO_CFG, "PPO", Tzk::kKeyPpoCfg,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.PpoCfg, l.PpoCfg, 2, 15); }, G::Always},
        {CHANGE_AUTH_KEYS, "AUTH_KEYS", Tzk::kKeyAuthKeys,
         [](const Tzk& w, const Tzk& l) { return !w.IsAuthKeysEqual(l); }, G::Always},
        {CHANGE_AUTH_SERVER, "AUTH_SERVER", Tzk::kKeyAuthServer,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.AuthServer, l.AuthServer); }, G::Always},
        {CHANGE_AUTH_CLIENT, "AUTH_CLIENT", Tzk::kKeyAuthClient,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.AuthClient, l.AuthClient); }, G::Always},
        {CHANGE_12ALPHA, "12ALPHA", Tzk::kKeyAlpha12,
         [](const Tzk& w, const Tzk& l) { return !w.Is12alphaEqual(l); }, G::Always},
        {CHANGE_SNMP, "SNMP", Tzk::kKeySnmp, [](const Tzk& w, const Tzk& l) { return !w.IsSnmpEqual(l); },
         G::Always},
        {CHANGE_MISC_CFG, "PTP", Tzk::kKeyMiscCfg, [](const Tzk& w, const Tzk& l) { return !w.IsMiscCfgEqual(l); },
         G::Always},
        {CHANGE_UBLOX, "UBLOX", Tzk::kKeyUblox,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.Ublox, l.Ublox, 12, 17); }, G::Always},
        {CHANGE_QV_OJN_UPH_MASTER, "QV_OJN-UPH Master", Tzk::kKeyQvOjnUphMaster,
         [](const Tzk& w, const Tzk& l) { return !w.IsQvOjnUphMasterEqual(l); }, G::Always},
        {CHANGE_REF_PRIORITY, "REF_PRIORITY", Tzk::kKeyRefPriority,
         [](const Tzk& w, const Tzk& l) { return !w.IsRefPriorityEqual(l); }, G::Always},
        {CHANGE_PTP_2059, "PTP_2059", Tzk::kKeyPtp2059,
         [](const Tzk& w, const Tzk& l) { return BytesDiffer(w.Ptp2059, l.Ptp2059, 0, 8); }, G::Profile2059},
        {CHANGE_IGMP_CFG, "IGMP_CFG", Tzk::kKeyIgmpCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(w.IgmpCfg, l.IgmpCfg); }, G::Always},
        {CHANGE_TRHMQGATE_CFG, "TRHMQGATE_CFG", Trh::kKeyQgateCfg,
         [](const Tzk& w, const Tzk& l) { return !Newer(w).IsQgateEqual(Newer(l)); }, G::NewerPlatform},
        {CHANGE_TRHMNET_CFG, "TRHMNET_CFG", Trh::kKeyNetCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NetCfg, Newer(l).NetCfg); }, G::NewerPlatform},
        {CHANGE_TRHMNTPCLIENT_CFG, "TRHMNTPCLIENT_CFG", Trh::kKeyNtpClientCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpClientCfg, Newer(l).NtpClientCfg); },
         G::NewerPlatform},
        {CHANGE_TRHMNTPSERVER_CFG, "TRHMNTPSERVER_CFG", Trh::kKeyNtpServerCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpServerCfg, Newer(l).NtpServerCfg); },
         G::NewerPlatform},
        {CHANGE_TRHMNTPAUTH_CLIENT, "TRHMNTPAUTH_CLIENT", Trh::kKeyNtpAuthClient,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpAuthClient, Newer(l).NtpAuthClient); },
         G::NewerPlatform},
        {CHANGE_TRHMNTPAUTH_SERVER, "TRHMNTPAUTH_SERVER", Trh::kKeyNtpAuthServer,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).NtpAuthServer, Newer(l).NtpAuthServer); },
         G::NewerPlatform},
        {CHANGE_TRHMPTP_CFG, "TRHMPTP_CFG", Trh::kKeyPtpCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).PtpCfg, Newer(l).PtpCfg); }, G::NewerPlatform},
        {CHANGE_TRHMUSER2_CFG, "TRHMUSER2_CFG", Trh::kKeyUser2Cfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).User2Cfg, Newer(l).User2Cfg); },
         G::NewerPlatform},
        {CHANGE_TRHMREFPRI_CFG, "TRHMREFPRI_CFG", Trh::kKeyRefPriCfg,
         [](const Tzk& w, const Tzk& l) { return AllDiffer(Newer(w).RefPriCfg, Newer(l).RefPriCfg); },
         G::NewerPlatform},
        UnicastRow<0>(), UnicastRow<1>(), UnicastRow<2>(), UnicastRow<3>(),
        UnicastRow<4>(), UnicastRow<5>(), UnicastRow<6>(), UnicastRow<7>(),
    };
    return rows;
}

ConfigChangeMask IsConfigurationChanged(const CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                                        const MutexWait& wait)
{
    // The reply thread writes the live sections under this mutex; without it nothing of
    // them may be read, so this round reports no change and the next one tries again.
    constexpr const char* kFailure = "%s - error obtaining device object mutex";
    constexpr const char* kCaller = "fnIsConfigurationChanged";
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    if (wait) {
        if (!wait(std::chrono::milliseconds(kLiveMutexWaitMs), [&lock] { return lock.try_lock(); })) {
            corva::LogLockFailure(kFailure, kCaller);
            return 0;
        }
    } else if (!lock.try_lock_for(std::chrono::milliseconds(kLiveMutexWaitMs))) {
        corva::LogLockFailure(kFailure, kCaller);
        return 0;
    }
    const bool bothNewer = dynamic_cast<const Trh*>(&working) != nullptr && dynamic_cast<const Trh*>(&live) != nullptr;
    ConfigChangeMask mask = 0;
    for (const ChangeRow& row : ChangeRows()) {
        if (!GateOpen(row.gate, working))
            continue;
        if (row.gate == ChangeGate::NewerPlatform && !bothNewer)
            continue;
        // A record being read is copied into the working copy as it arrives: until then
        // its empty copy there is nobody's change.
        if (IsBeingRead(live, row.waiterId))
            continue;
        if (row.differs(working, live) && live.ReplyEvents[row.waiterId].IsSet())
            mask |= row.bit;
    }
    return mask;
}

}  // namespace clockconfig
